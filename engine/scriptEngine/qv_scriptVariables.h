// Variable, member and scope actions; variable paths; clip objects and target paths;
// global functions and interval timers.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"

struct PropertySlot;

// ---- variable, member and scope actions (each pops its operands, pushes its result;
// 1, or 0 on an allocation failure) ----
int qv_actionGetVariable(ScriptEngineContext* engine);
int qv_actionSetVariable(ScriptEngineContext* engine);
int qv_actionGetMember(ScriptEngineContext* engine);
int qv_actionSetMember(ScriptEngineContext* engine);
int qv_actionGetProperty(ScriptEngineContext* engine);
int qv_actionSetProperty(ScriptEngineContext* engine);
int qv_actionWith(ScriptEngineContext* engine, ActionContext* context);
int qv_actionEnumerate(ScriptEngineContext* engine);
int qv_actionEnumerate2(ScriptEngineContext* engine);
int qv_actionTargetPath(ScriptEngineContext* engine);
// 1 and the clip the target value names, or 0.
int qv_actionResolveTarget(ScriptEngineContext* engine, ScriptValue target, Actor** clip);
// Pushes the member `name` of `object` (the full GetMember rules); originName is the name the
// object was fetched by, or null. 1, or 0 on failure.
int qv_scriptProcessGetMember(ScriptEngineContext* engine, ScriptValue object, ScriptValue name,
                              const char* originName);

// ---- variable paths ----
int qv_scriptPathStep(ScriptEngineContext* engine, const char* path, const char** rest, Actor** clip);
int qv_scriptResolveClipName(ScriptEngineContext* engine, const char* name, Actor** clip, Actor* start);
PropertySlot* qv_scriptFindVariable(ScriptEngineContext* engine, const char* path, uint8_t* inScope);
int qv_scriptDeleteVariable(ScriptEngineContext* engine, const char* path);
ScriptFunction* qv_scriptFindGlobalClass(ScriptEngineContext* engine, const char* dottedName);

// ---- clip objects and target paths (qv_scriptGetClipObject, qv_scriptIsClipCurrent,
// qv_scriptClipTargetPath and qv_scriptResolveTargetClip are declared in qv_scriptEngine.h) ----
// Turns a queued clip event into a call of the clip's handler of that event (or runs the
// registered class constructor): 1 ready to run or nothing to run, 0 failure.
int qv_scriptInvokeClipEvent(ScriptEngineContext* engine, ActionContext* context);
void qv_scriptMarkClipCurrent(Actor* clip);
int qv_scriptIsClipLive(Actor* clip);
char* qv_scriptClipTargetPathChecked(ScriptEngineContext* engine, Actor* clip);
int qv_scriptResolvePath(ScriptEngineContext* engine, Actor* start, const char* path, ScriptValue* out,
                         int variableMode, int colonMode);
int qv_scriptWalkPath(ScriptEngineContext* engine, Actor* start, const char* path, int syntax, ScriptValue* out,
                      int variableMode);
int qv_scriptResolveClipPath(ScriptEngineContext* engine, const char* path, Actor** clip);
int qv_scriptSplitTargetVariable(ScriptEngineContext* engine, const char* text, const char** rest, Actor** clip);
int qv_scriptResolveVarPath(ScriptEngineContext* engine, Actor* start, const char* path, ScriptObject** object,
                            char** name);
int qv_scriptRenameClipProperty(ScriptEngineContext* engine, Actor* clip, const char* newName);
int qv_scriptIsRootName(ScriptEngineContext* engine, const char* name);
int qv_scriptIsLevelName(const char* name, int32_t* level);
void qv_scriptRebindClipSlot(ScriptEngineContext* engine, PropertySlot* slot);
int qv_scriptValueToClip(ScriptEngineContext* engine, ScriptValue value, Actor** clip);
int qv_scriptValueToTargetClip(ScriptEngineContext* engine, ScriptValue value, Actor** clip);
int32_t qv_scriptPropertyIndex(ScriptEngineContext* engine, const char* name);
int qv_scriptPropertyApplies(int32_t characterType, int32_t index);
ScriptValue qv_scriptGetClipProperty(ScriptEngineContext* engine, Actor* clip, int32_t index);
double qv_scriptNormalizeAngle(double degrees);
void qv_scriptMatrixToScaleRotation(const int32_t matrix[4], double* xScale, double* yScale, double* yAngle,
                                    double* xAngle);
void qv_scriptScaleRotationToMatrix(int32_t matrix[4], double xScale, double yScale, double yAngle,
                                    double xAngle);
int qv_scriptSetTextOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, const char* text);
int qv_scriptSetNumberOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, int32_t value);
int qv_scriptSetBoolOrNull(ScriptEngineContext* engine, ScriptObject* object, const char* name, uint32_t value);
// A stored "_level0..." target path resolved again from the root in variable mode.
int qv_scriptWalkPathFromRoot(ScriptEngineContext* engine, const char* targetPath, ScriptValue* out);
// Releases a value a path or member read handed out (texts, numbers, new objects); a
// function, always held elsewhere, is left alone.
void qv_scriptDropValue(ScriptEngineContext* engine, ScriptValue value);
// Keeps a clip's script object in step with the display list (mode 0 placed, 1 name binding
// withdrawn, 2 removed). 1 done or nothing to do, 0 allocation failure.
int qv_scriptSyncClipObject(ScriptEngineContext* engine, Actor* clip, int32_t mode);

// ---- player services (declared with the VG interface) ----
// Applies a script value to a clip property (the value stays the caller's). 1, or 0 when
// the heap is exhausted.
int qv_scriptSetClipProperty(ScriptEngineContext* engine, Actor* clip, int32_t id, ScriptValue value);

// ---- global functions and interval timers ----
// A timer made by setInterval or setTimeout (engine heap); the run loop fires it.
struct IntervalTimer {
    int32_t kind;            // 0 call a function, 1 call it once, 2 call a method found by name
    uint32_t id;
    uint32_t start;          // ms: host ticks less the player's paused time
    uint32_t interval;       // ms, at least 1
    uint32_t firedCount;
    ScriptObject* thisObject;   // with a reference, or null
    ScriptFunction* function;   // with a count, or null until a kind-2 method is found
    ScriptValue* args;          // owned copies, or null
    ScriptEngineContext* engine;
    uint16_t argCount;
    char* methodName;           // kind 2 until the method is found, else null
};
using ScriptGlobalFn = ScriptValue (*)(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptGlobalFn qv_scriptFindGlobalFunction(const char* name, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalBoolean(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalIsFinite(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalIsNaN(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalParseFloat(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalParseInt(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalEscape(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalUnescape(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalSetInterval(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalClearInterval(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalSetTimeout(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalClearTimeout(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalUpdateAfterEvent(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptGlobalArray(uint32_t argc, ScriptValue* args, ScriptEngineContext* engine);
ScriptValue qv_scriptClearIntervalById(uint32_t id, ScriptEngineContext* engine);
ScriptFunction* qv_scriptSuperConstructor(ScriptEngineContext* engine, ScriptFunction* function);
int qv_scriptFunctionIsA(ScriptEngineContext* engine, ScriptFunction* function, ScriptFunction* other);
ScriptValue qv_scriptRegisterAt(ScriptEngineContext* engine, ScriptValue* registers, uint32_t index,
                                uint32_t count);
// Frees every IntervalTimer of a list (a null list: the engine's cleared timers).
void qv_scriptFreeTimerList(ScriptEngineContext* engine, TypedList* list);
