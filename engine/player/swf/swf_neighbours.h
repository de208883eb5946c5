// What the player component calls of the subsystems it drives: the display list (actors
// pool), the tag parser, the script engine, the class library, the VG interface and the HTTP
// client. Subsystems with a header are included; the operations of those still being built
// are declared here with the arguments their owners document, and move to the owners' headers
// when they land.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qv_knl_object.h"
#include "qv_vgInterface.h"
#include "qva_cache.h"
#include "qva_stream.h"
#include "swf_events.h"
#include "vis_canvas.h"

struct ScriptEngineContext;
struct SoundInstance;
struct LoadRequest;

// ---- display list ----
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"

// Pool flag: the first-frame clip events are pending.
constexpr uint32_t SWF_POOL_FIRST_FRAME_PENDING = 0x2000;
// Clip event kind of the first-frame load event.
constexpr uint32_t SWF_CLIP_EVENT_LOAD = 7;
// A display-list result with this bit set is a failure.
constexpr int32_t SWF_RESULT_FAILED_BIT = 0x80;
// The pointer-state bits that make the frame step ask for state 0x10.
constexpr uint32_t SWF_MOUSE_STATE_BITS = 0x20 | 0x40;
constexpr uint32_t SWF_MOUSE_STATE_SET = 0x10;
// Scale mode "no scale": a display change is told to scripts as a stage resize.
constexpr uint32_t SWF_SCALE_NONE = 3;

// ---- tag parser ----
#include "qva_parser.h"

// ---- script engine ----
// Pending loads and the load callbacks (queueing, issuing, MovieClipLoader, LoadVars, XML and
// sound completion).
#include "qv_scriptLoads.h"

ScriptEngineContext* qv_scriptCreateEngine(EngineHandle* handle, VgI* vgi);
void qv_scriptDestroyEngine(ScriptEngineContext* script);
int32_t qv_scriptProcessRun(ScriptEngineContext* script, int32_t a, int32_t b);
void qv_scriptHandleInputEvent(ScriptEngineContext* script, PlayerEvent* event);
struct TypedList;
// A null list stands for the engine's cleared (finished) timers.
void qv_scriptFreeTimerList(ScriptEngineContext* script, TypedList* list);
int32_t qv_scriptHostSetVariable(ScriptEngineContext* script, const char* target, char* name,
                                 char* value);
int32_t qv_scriptHostSetVariableSplit(ScriptEngineContext* script, char* name, char* value,
                                      const char* separator, const char* target, uint8_t flag);
int32_t qv_scriptResolveTargetClip(ScriptEngineContext* script, const char* target, Actor** out);
int32_t qv_scriptResolveLoadTarget(ScriptEngineContext* script, const char* path, Actor** out);

// ---- class library (ExternalInterface) ----
#include "qv_scriptExternal.h"
#include "qv_scriptSystem.h"
void qv_scriptDecodeUrlVarsIntoClip(ScriptEngineContext* script, Actor* clip, const char* text);

// ---- VG interface operations: qv_vgInterface.h ----

// ---- HTTP client ----
void qv_httpInitSockets(EngineContext* context);
void qv_httpCloseAllSockets(EngineHandle* handle, void* sockets, QvHostContext host);
void qv_httpFreeAllRequests(EngineHandle* handle, void* requests);
int32_t qv_httpOnSocketEvent(EngineHandle* handle, uint32_t type, uintptr_t p1, uintptr_t p2, uintptr_t p3);

// ---- imported movies (tag parser) ----
int32_t qva_parserLoadImportedMovie(ParseContext* parser, const char* localPath, void* importBlock);

