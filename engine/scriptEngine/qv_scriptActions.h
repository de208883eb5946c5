// Action dispatch of the interpreter and the handlers of the operators, the Push action and
// the engine's lifecycle, queueing and run-loop operations.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"

struct EngineHandle;
struct VgI;

// Engine lifecycle.
ScriptEngineContext* qv_scriptCreateEngine(EngineHandle* handle, VgI* vgi);
int qv_scriptInitGlobals(ScriptEngineContext* engine);
void qv_scriptTeardown(ScriptEngineContext* engine);
void qv_scriptDestroyEngine(ScriptEngineContext* engine);

// Queues.
int qv_scriptQueueCreate(ScriptEngineContext* engine, ActionQueue* queue);
void qv_scriptQueueFree(ScriptEngineContext* engine, ActionQueue* queue);
int qv_scriptQueueActionBlock(ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip,
                              int32_t mode, uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone,
                              uint32_t blockStart, uint8_t slot,
                              ByteStream* codeSource);
int qv_scriptQueueInitActionBlock(ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip,
                                  uint32_t blockStart);
int qv_scriptQueueClipEvent(ScriptEngineContext* engine, Actor* clip, void* keyRecord, int32_t kind);
// Lists a clip whose loaded movie awaits its onLoadInit call (the timeline calls it at the end
// of the clip's first advance). 1, or 0 when memory ran out.
int qv_scriptQueueLoadInit(ScriptEngineContext* engine, Actor* clip);
// Starts the onLoadInit call of every listed clip that is still current and empties the list;
// the run loop calls it once every level is done. 1 when at least one call was queued.
int qv_scriptDeliverLoadInit(ScriptEngineContext* engine);

// Contexts and the run loop.
int qv_scriptProcessGrowLevels(ScriptEngineContext* engine, ActionQueue* queue);
int qv_scriptProcessClearLevel(ScriptEngineContext* engine, ContextLevel* level);
// Starts / ends the comparison sort whose state a level holds. The state holds the comparator,
// the array and its elements until the sort ends, so a comparator written inline in the call
// (held by nothing else) lives through all its calls.
void qv_scriptProcessBeginSort(ScriptEngineContext* engine, ContextLevel* level, ScriptFunction* comparator,
                               ScriptObject* array);
void qv_scriptProcessEndSort(ScriptEngineContext* engine, ContextLevel* level);
int qv_scriptResetContext(ActionContext* context);
void qv_scriptFreeContext(ScriptEngineContext* engine, ActionContext* context);
void qv_scriptProcessFreeArgs(ScriptEngineContext* engine, uint32_t count, ScriptValue* args, ScriptValue a,
                              ScriptValue b);
// Runs the queue (0 the first, 1 the second) until every level is empty. 1, or 0 on failure.
int32_t qv_scriptProcessRun(ScriptEngineContext* engine, int32_t queueSelector, int32_t popAll);

// One action of the running context; 1 to go on, 0 on failure (ends the run).
int qv_scriptProcessDoAction(ScriptEngineContext* engine, uint8_t code, uint32_t length, ActionContext* context);
// Number of entries of the action-code table (codes 0x04 to 0x9F).
constexpr uint32_t kActionTableSize = 156;
// The handler name of a table entry (for reports and tests), or null for the default.
const char* qv_scriptActionName(uint8_t code);

// Operators.
int qv_actionPush(ScriptEngineContext* engine, uint32_t length, ActionContext* context);
int qv_actionAdd2(ScriptEngineContext* engine);
int qv_actionLess2(ScriptEngineContext* engine);
int qv_actionGreater(ScriptEngineContext* engine);
int qv_actionStringGreater(ScriptEngineContext* engine);
int qv_actionEquals2(ScriptEngineContext* engine);
int qv_actionCastOp(ScriptEngineContext* engine);
int qv_actionStringLength(ScriptEngineContext* engine);
int qv_actionStringExtract(ScriptEngineContext* engine);
int qv_actionMBStringExtract(ScriptEngineContext* engine);
int qv_actionCharToAscii(ScriptEngineContext* engine);
int qv_actionMBCharToAscii(ScriptEngineContext* engine);
int qv_actionMBAsciiToChar(ScriptEngineContext* engine);
int qv_scriptLooseEquals(ScriptEngineContext* engine, ScriptValue x, ScriptValue y);

// Function definition (the body is copied and the defining block passes over it), literals and
// try blocks of the running context. 1, or 0 on failure.
int qv_actionDefineFunction(ScriptEngineContext* engine, ActionContext* context);
int qv_actionDefineFunction2(ScriptEngineContext* engine, ActionContext* context);
int qv_actionInitArray(ScriptEngineContext* engine);
int qv_actionInitObject(ScriptEngineContext* engine);
int qv_actionTry(ScriptEngineContext* engine);

// Function calls and construction (each pops its operands and pushes its result, or queues
// the script function whose context delivers it; 1, or 0 on failure).
int qv_actionCallFunction(ScriptEngineContext* engine);
int qv_actionCallMethod(ScriptEngineContext* engine);
int qv_actionNewObject(ScriptEngineContext* engine);
int qv_actionNewMethod(ScriptEngineContext* engine);
int qv_actionExtends(ScriptEngineContext* engine);
int qv_actionCall(ScriptEngineContext* engine);
// Clip-control actions (each pops its operands; 1, or 0 when a goto, play, load, unload,
// browser request or FS command failed, or memory ran out).
int qv_actionGotoFrame2(ScriptEngineContext* engine);
int qv_actionGetURL2(ScriptEngineContext* engine);
int qv_actionCloneSprite(ScriptEngineContext* engine);
int qv_actionRemoveSprite(ScriptEngineContext* engine);
int qv_actionStartDrag(ScriptEngineContext* engine);
int qv_actionFSCommand2(ScriptEngineContext* engine);
// The Call action: runs the actions of a frame (a number, or a text path ending in a frame
// number or a label) without moving the timeline.
int qv_actionCallFrame(ScriptEngineContext* engine);
// Methods called on a function value (its own and Function.prototype's, call and apply), or,
// with constructorForm 1, on a built-in constructor object.
NativeCallResult qv_scriptCallFunctionValue(ScriptEngineContext* engine, ScriptValue function, const char* name,
                                            uint32_t argc, ScriptValue* args, ScriptValue* out,
                                            uint8_t constructorForm);
// Calling one of the callable built-in objects (classes 213 to 228); Math.sqrt is the one that
// answers. 1, or 0 on failure.
int qv_actionCallSqrtObject(ScriptEngineContext* engine, int32_t classId, uint32_t argc, ScriptValue* args,
                            ScriptValue* out);
