// What the player component calls of the subsystems it drives: the display list (actors
// pool), the tag parser, the script engine and the VG interface. Where a subsystem's own
// header exists it is used; until then the operations are declared here with the arguments
// their owners document, and the display list's record is given with the fields the player
// reads and writes, under the owners' field names. A subsystem's header replaces its block
// here as soon as it lands.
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
#if __has_include("qva_actorsPool.h")
#include "qva_actorsPool.h"
#else
struct Actor;

// The event-sound and stream-sound instances the player stops, pauses and resumes.
struct SoundInstance {
    void* owner;
    uint16_t instance;
    SoundInstance* next;
};

struct ActorsPool {
    EngineHandle* engine;
    ByteStream* movieStream;
    uint16_t frameCount;
    uint8_t swfVersion;
    uint8_t frameRateFrac;
    uint8_t frameRateInt;
    uint8_t rootStopped;
    uint8_t rootSlot;
    FrameInfo* display;
    ResourceCache* cache;
    ParseContext* parser;
    VgI* vgi;
    uint32_t currentFrame;
    Actor* rootFirst;
    VisCanvas* canvas;
    uint16_t backgroundDrawn;
    uint16_t backgroundColor;
    uint8_t backgroundAlpha;
    Rect16 movieRect;
    Rect16* dirtyRects;
    uint8_t dirtyCount;
    uint8_t fullRedraw;
    uint8_t parseMode;
    uint32_t rootFlags;
    SoundInstance* sounds;
    SoundInstance* streamSounds;
    Matrix16 fitMatrix;
    uint32_t scaleMode;
    uint8_t cursorSet;
    uint32_t mouseState;
    uint8_t buttonsPending;
    PlayerEvent lastPointerEvent;
    Actor* pendingLoadInitTarget;
    uint8_t pendingLoadInit;
    uint8_t streamSoundActive;
    uint8_t fullyParsed;
    uint32_t pauseTick;
    uint32_t pausedTime;
};

ActorsPool* qva_actorsPoolCreate(EngineHandle* handle, ResourceCache* cache, ByteStream* stream,
                                 FrameInfo* display);
void qva_actorsPoolDestroy(ActorsPool* pool);
void qva_actorsPoolFreeRegisteredClasses(ActorsPool* pool);
int32_t qva_actorsPoolUpdateMovieClip(ActorsPool* pool, Actor* clip);
int32_t qva_actorsPoolRewind(ActorsPool* pool, Actor* clip, uint32_t frame);
int32_t qva_actorsPoolClearKeepFlags(ActorsPool* pool, Actor* actor);
int32_t qva_actorsPoolDispatchClipEvent(ActorsPool* pool, uint32_t* eventRecord);
void qva_actorsPoolFreeRemoved(ActorsPool* pool);
int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor* actor, int32_t flag);
int32_t qv_actorPoolLoadEventButtonActions(ActorsPool* pool, PlayerEvent* lastPointer,
                                           ScriptEngineContext* script);
int32_t qva_actorsPoolHandleInput(ActorsPool* pool, PlayerEvent* event,
                                  ScriptEngineContext* script);
int32_t qva_actorsPoolDrawingDraw(ActorsPool* pool, int32_t flag);
void qva_actorsPoolFitStage(ActorsPool* pool);
void qva_actorsPoolMarkChanged(ActorsPool* pool, Actor* actor);
SoundInstance* qva_actorsPoolFindSoundByInstance(ActorsPool* pool, uint16_t instance);
SoundInstance* qva_actorsPoolFindStreamByInstance(ActorsPool* pool, uint16_t instance);
void qva_actorsPoolFocusCommand(ActorsPool* pool, int32_t command);
void qva_actorsPoolSetFocus(ActorsPool* pool, Actor* actor);
#endif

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
#if __has_include("qva_parser.h")
#include "qva_parser.h"
#else
ParseContext* qva_cacheCreateParseContext(EngineHandle* heap, ResourceCache* cache,
                                          ActorsPool* pool);
void qva_cacheDestroyParseContext(ParseContext* context);
int32_t qva_parserParseTag(ParseContext* context, ByteStream* stream);
#endif

// ---- script engine ----
ScriptEngineContext* qv_scriptCreateEngine(EngineHandle* handle, VgI* vgi);
void qv_scriptDestroyEngine(ScriptEngineContext* script);
void qv_scriptIssuePendingLoads(ScriptEngineContext* script, int32_t flag);
int32_t qv_scriptProcessRun(ScriptEngineContext* script, int32_t a, int32_t b);
void qv_scriptOnLoadInit(ScriptEngineContext* script, Actor* target, int32_t flag);
void qv_scriptHandleInputEvent(ScriptEngineContext* script, PlayerEvent* event);
void qv_scriptFreeTimerList(ScriptEngineContext* script, void* list);
void qv_scriptFlushSharedObjectsAtExit(ScriptEngineContext* script);
int32_t qv_scriptHostSetVariable(ScriptEngineContext* script, const char* target, char* name,
                                 char* value);
int32_t qv_scriptHostSetVariableSplit(ScriptEngineContext* script, char* name, char* value,
                                      const char* separator, const char* target, uint8_t flag);
int32_t qv_scriptResolveTargetClip(ScriptEngineContext* script, const char* target, Actor** out);
int32_t qv_scriptSendExtendedEvent(ScriptEngineContext* script, Actor* target, uint16_t count,
                                   const char* const* arguments, uint8_t flag);
void qv_scriptOnSoundComplete(ScriptEngineContext* script, void* sound);
int32_t qv_scriptResolveLoadTarget(ScriptEngineContext* script, const char* path, Actor** out);
void qv_scriptOnLoadStart(ScriptEngineContext* script, void* loader, Actor* clip);
void qv_scriptOnLoadProgress(ScriptEngineContext* script, void* loader, Actor* clip, uint32_t loaded,
                             uint32_t total);
void qv_scriptOnLoadError(ScriptEngineContext* script, void* loader, Actor* clip, uint8_t failure);
void qv_scriptOnLoadComplete(ScriptEngineContext* script, void* loader, Actor* clip);
void qv_scriptOnHttpLoaded(ScriptEngineContext* script, void* object, const char* text, int32_t status);
void qv_scriptCallOnLoad(ScriptEngineContext* script, void* object, int32_t success);
int32_t qv_scriptOnSendAndLoadReply(ScriptEngineContext* script, void* object, const char* text,
                                    int32_t status);

// ---- class library (ExternalInterface) ----
struct ExternalValue;
// A callback registered with ExternalInterface.addCallback.
struct ExternalCallback {
    char* name;
    void* thisObject;
    void* function;
    ExternalCallback* next;
};
ExternalCallback* qv_externalFindCallback(ScriptEngineContext* script, const char* name);
void qv_externalFreeValues(ScriptEngineContext* script, ExternalValue* values, int32_t count);
void qv_scriptDecodeUrlVarsIntoClip(ScriptEngineContext* script, Actor* clip, const char* text);

// ---- VG interface operations ----
int32_t qv_vgiCallFrame(VgI* vgi, Actor* clip, uint32_t frame);
int32_t qv_vgiCallFrameLabel(VgI* vgi, Actor* clip, const char* label);
void qv_vgiRedrawAll(VgI* vgi);
void qv_vgiUpdateDisplay(VgI* vgi);
void qv_vgiSetMouseState(VgI* vgi, uint32_t state);
void qv_vgiSendLoadedEvent(VgI* vgi, Actor* clip, int32_t flag);
int32_t qv_vgiLoadMovie(VgI* vgi, Actor* clip, const char* localPath, const char* url);
// The file's bytes as a pooled text ending in two NULs, or null.
char* qv_vgiReadFile(EngineHandle* handle, const char* path);

// ---- imported movies (tag parser) ----
int32_t qva_parserLoadImportedMovie(ParseContext* parser, const char* localPath, void* importBlock);

