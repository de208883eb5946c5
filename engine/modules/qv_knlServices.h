// Kernel services: the engine's side of the porting layer. Thin forwards that find an
// instance's host context word and call the host's qvwa_* operation with it first, and the
// few services that keep engine state between those calls: the display frame with the host's
// FrameInfo, the sound and stream id maps with the global volume and pan, the character-set
// conversions over the host's converters, and the frame tick.
//
// "object" arguments accept the EngineHandle or the EngineContext (resolved through the kind
// tag); "handle" arguments must be the EngineHandle (they allocate with it).
#pragma once

#include <cstdint>

#include "qv_knl_object.h"
#include "qv_portingServices.h"
#include "swf_events.h"

// ---- records ----

// One changed rectangle handed to the host: w = x2 - x1 + 1, h = y2 - y1 + 1.
struct FrameRect {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};

// What the engine hands the host after drawing (engine memory, freed after the call).
struct FrameUpdate {
    int16_t x;            // bounding box of all rectangles
    int16_t y;
    int16_t w;
    int16_t h;
    FrameRect* rects;
    uint16_t count;
    uint32_t frame;       // the pool's current frame number
};

// The engine's copy of the host's frame description; one per instance.
struct DisplayFrame {
    EngineContext* context;
    FrameInfo info;       // all zero until initialisation
    void* altOps[2];      // used only by an alternative constructor nothing calls
};

// One engine id / host id pair of the sound or stream map; appended at the end.
struct SoundIdMap {
    uint16_t engineId;
    uint16_t hostId;
    SoundIdMap* next;
};

// A timer of the kernel's timer list (nothing in this system fills the list).
typedef void (*KnlTimerCallback)(void* owner, uint32_t id, uintptr_t user);
struct KnlTimer {
    void* owner;
    uint32_t id;
    KnlTimerCallback callback;
    uintptr_t user;
    uint32_t dueTick;
};

// The frame step's timer callback type (the callback value given to qv_knlSetTimer).
typedef void (*KnlFrameCallback)(PlayerComponent* player, uint32_t a, uint32_t b);

// Volume kept 0..100 and sent to the host as (v << 15) / 100; pan kept, sent clamped.
constexpr int32_t QV_KNL_VOLUME_MAX = 100;
constexpr int32_t QV_KNL_VOLUME_SHIFT = 15;
constexpr int32_t QV_KNL_PAN_MIN = -100;
constexpr int32_t QV_KNL_PAN_MAX = 100;
// The size of the buffer qv_knlGetTempDir fills (a text of this length or more is refused).
constexpr uint32_t QV_KNL_TEMP_DIR_SIZE = 256;
// Deferred events of this type or above go to the event operation.
constexpr uint32_t QV_KNL_DEFERRED_MIN_TYPE = 6000;

// ---- forwards ----

// Returns 1; id, callback and user stay here: the host sends event 1 when the timer fires.
int32_t qv_knlSetTimer(const void* object, uint32_t id, uint32_t intervalMs,
                       KnlFrameCallback callback, uintptr_t user);
int32_t qv_knlCancelTimer(const void* object, uint32_t id);
// Milliseconds, wrapping at 32 bits, from the object's host (a null or unknown object asks
// with a null host context).
uint32_t qv_knlGetTickCount(const void* object);
void qv_knlGetDateTime(QvDateTime* record);
void qv_knlGetTimeZone(QvTimeZone* record);
int32_t qv_knlGetLocaleDateLength(EngineHandle* handle, int32_t form);
void qv_knlGetLocaleDate(EngineHandle* handle, int32_t form, char* buffer);
int32_t qv_knlGetLocaleTimeLength(EngineHandle* handle, int32_t form);
void qv_knlGetLocaleTime(EngineHandle* handle, char* buffer);
void qv_knlPointerStateChanged(EngineHandle* handle, int32_t state);
void qv_knlSetHostOption(const void* object, const char* name, const char* value);
int32_t qv_knlFsCommand2(const void* object, const char* command, int32_t count,
                         const char* const* arguments);
int32_t qv_knlGetCapabilities(const void* object, void* record);
int32_t qv_knlSetClipboard(EngineHandle* handle, const char* text);
void qv_knlReportError(EngineHandle* handle, int32_t code, const char* text);
void qv_knlTrace(EngineHandle* handle, const char* text);
// Fills buffer (QV_KNL_TEMP_DIR_SIZE bytes) with the host's folder: 1 when filled, 0 when the
// host offers none, -1 when its text is QV_KNL_TEMP_DIR_SIZE bytes or longer (buffer emptied).
int32_t qv_knlGetTempDir(EngineHandle* handle, char* buffer);
int32_t qv_knlExternalRequest(EngineHandle* handle, int32_t op, uintptr_t a1, uintptr_t a2,
                              uintptr_t a3, uintptr_t a4);
void qv_knlExternalRelease(EngineHandle* handle, uintptr_t value);
int32_t qv_knlImeRequest(EngineHandle* handle, int32_t op, uintptr_t value);
// 0 means failure.
int32_t qv_displayGetFrameInfo(const void* object, FrameInfo* out);
int32_t qv_displayUpdate(EngineHandle* handle, FrameUpdate* update);

// Runs the frame step of the handle's player (nothing without a player).
void qv_knlFrameTick(EngineHandle* handle);

// ---- display frame ----

DisplayFrame* qv_displayFrameCreate(EngineContext* context);
void qv_displayFrameFree(DisplayFrame* frame);
int32_t qv_displayFrameGetInfo(DisplayFrame* frame, FrameInfo* out);
// Hands the context's dirty box to the host as a one-rectangle update and clears it.
void qv_displayUpdatePartial(EngineHandle* handle);

// ---- sound service (engine ids are the display list's instance numbers; 0 = all) ----

void qv_knlSoundPlay(const void* object, const void* format, const void* params,
                     const void* data, uint32_t length, uint32_t engineId);
void qv_knlStreamPlay(const void* object, const void* format, const void* data, uint32_t length,
                      uint32_t engineId, uint32_t flag);
void qv_knlSoundPause(const void* object, uint32_t engineId);
void qv_knlSoundResume(const void* object, uint32_t engineId);
void qv_knlSoundStop(const void* object, uint32_t engineId);
void qv_knlStreamPause(const void* object, uint32_t engineId);
void qv_knlStreamResume(const void* object, uint32_t engineId);
void qv_knlStreamStop(const void* object, uint32_t engineId);
void qv_knlSetVolume(const void* object, int32_t volume);
int32_t qv_knlGetVolume(const void* object);
void qv_knlSetPan(const void* object, int32_t pan);
int32_t qv_knlGetPan(const void* object);

uint16_t qv_knlSoundIdToHost(const void* object, uint16_t engineId);
uint16_t qv_knlSoundIdFromHost(const void* object, uint16_t hostId);
int32_t qv_knlSoundIdAdd(const void* object, uint16_t engineId, uint16_t hostId);
int32_t qv_knlSoundIdRemove(const void* object, uint16_t hostId);
void qv_knlSoundIdFreeAll(const void* object, SoundIdMap* first);
uint16_t qv_knlStreamIdToHost(const void* object, uint16_t engineId);
uint16_t qv_knlStreamIdFromHost(const void* object, uint16_t hostId);
int32_t qv_knlStreamIdAdd(const void* object, uint16_t engineId, uint16_t hostId);
int32_t qv_knlStreamIdRemove(const void* object, uint16_t hostId);
void qv_knlStreamIdFreeAll(const void* object, SoundIdMap* first);

// ---- character sets (results are engine-heap copies the caller frees) ----

// 0 with the copy in *out; -1 when the converter converted nothing (*out null); -11 no memory.
int32_t qv_strUtf8ToCp949(EngineHandle* handle, const char* text, char** out);
int32_t qv_strCp949ToUtf8(EngineHandle* handle, const char* text, char** out);
int32_t qv_charUcs2ToUtf8(char* out, uint32_t code);
int32_t qv_charUtf8ToUcs2(uint16_t* out, const char* text);
void qv_strUcs2ToUtf8(EngineHandle* handle, char** out, const uint16_t* text);
void qv_strUtf8ToUcs2(EngineHandle* handle, uint16_t** out, const char* text);

// ---- timer list and deferred events (part of the interface; nothing here calls them) ----

KnlTimer* qv_knlTimerCreate(const void* object, uint32_t id, uint32_t delayMs,
                            KnlTimerCallback callback, uintptr_t user);
int32_t qv_knlTimerInsert(const void* object, KnlTimer* timer);
int32_t qv_knlTimerRemove(const void* object, void* owner, uint32_t id);
KnlTimer* qv_knlTimerFind(const void* object, void* owner, uint32_t id);
// Fires every timer due at the current tick, in due order, and removes it. The count fired.
int32_t qv_knlTimerRun(const void* object);
// A deferred record: word 0 free for the poster, word 1 the handle, then the event. Records are
// engine-heap blocks; the list frees them after dispatch.
struct KnlDeferredEvent {
    uintptr_t word0;
    EngineHandle* handle;
    EngineEvent event;
};
int32_t qv_knlPostDeferredEvent(const void* object, KnlDeferredEvent* record);
// Takes the first record; passes its event on when its type is QV_KNL_DEFERRED_MIN_TYPE or
// above. 1 when a record was taken, 0 when the list was empty.
int32_t qv_knlDispatchDeferredEvent(const void* object);
