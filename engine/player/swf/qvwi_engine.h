// The engine entry points: the only way a host reaches an engine instance. Creation,
// initialisation, start and destruction are done here; every other entry point forwards to one
// slot of the player component's operation table with the player first.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"
#include "swfPlayer.h"

// What qvwi_getMovieInfo fills (room for 28 words, all cleared first).
constexpr uint32_t QVWI_MOVIE_INFO_WORDS = 28;
constexpr uint32_t QVWI_MOVIE_INFO_KIND = 17;
struct MovieInfo {
    uint32_t kind;            // 17
    uint32_t version;         // SWF version in the low byte
    int32_t stageWidth;       // x2 of the frame RECT
    int32_t stageHeight;      // y2 of the frame RECT
    uint32_t frameCount;
    uint32_t movieLength;     // of the main movie slot
    int32_t frameInterval;    // milliseconds (1 when the rate is 0)
    uint32_t rest[QVWI_MOVIE_INFO_WORDS - 7];
};

// Source of qvwi_getMovieInfo: kind 0 file (path), 1 memory (bytes, count).
struct MovieSource {
    uint32_t kind;
    const void* source;
    uint32_t byteCount;
};

// The CP949 message of a failed host frame report at initialisation.
extern const char QVWI_MSG_FRAME_INFO[];
constexpr int32_t QVWI_CODE_FRAME_INFO = -70;

EngineHandle* qvwi_createFromMemory(QvHostContext host, const uint8_t* bytes, uint32_t byteCount,
                                    void* heap, uint32_t heapSize);
EngineHandle* qvwi_createFromFile(QvHostContext host, const char* path, void* heap,
                                  uint32_t heapSize);
int32_t qvwi_intialize(EngineHandle* handle, const char* first, const char* second);
int32_t qvwi_start(EngineHandle* handle, int32_t x, int32_t y, int32_t width, int32_t height);
void qvwi_stop(EngineHandle* handle);
void qvwi_destroy(EngineHandle* handle);
int32_t qvwi_getPreferredSize(EngineHandle* handle, Rect16* out);
int32_t qvwi_setVariable(EngineHandle* handle, const char* name, const char* value,
                         const char* target);
int32_t qvwi_setVariableSplit(EngineHandle* handle, const char* target, const char* name,
                              const char* value, const char* separator, uint8_t flag);
int32_t qvwi_sendEvent(EngineHandle* handle, uint32_t type, uintptr_t p1, uintptr_t p2,
                       uintptr_t p3);
uint8_t qvwi_callFrame(EngineHandle* handle, const char* target, const char* label,
                       uint16_t frame, uint8_t useLabel);
uint8_t qvwi_sendExtendedEvent(EngineHandle* handle, uint16_t count, const char* const* arguments);
int32_t qvwi_displayChanged(EngineHandle* handle);
int32_t qvwi_refresh(EngineHandle* handle);
int32_t qvwi_setLoop(EngineHandle* handle, int32_t flag);
int32_t qvwi_setBackgroundColor(EngineHandle* handle, uint8_t r, uint8_t g, uint8_t b);
int32_t qvwi_sendControl8(EngineHandle* handle);
int32_t qvwi_rotate(EngineHandle* handle, double degrees);
int32_t qvwi_zoom(EngineHandle* handle, double xScale, double yScale);
int32_t qvwi_scroll(EngineHandle* handle, double dx, double dy);
int32_t qvwi_resetView(EngineHandle* handle);
void qvwi_pause(EngineHandle* handle);
void qvwi_resume(EngineHandle* handle);
uint8_t qvwi_callFunction(EngineHandle* handle, const char* name, const ExternalValue* arguments,
                          int32_t count, ExternalValue** result);
void qvwi_freeExternalValues(EngineHandle* handle, ExternalValue* values);
void qvwi_setBackgroundAlpha(EngineHandle* handle, uint32_t alpha);
// Marks every edit text for a new layout and drops its cached layout.
void qvwi_resetTextLayout(EngineHandle* handle);
void qvwi_getMovieInfo(QvHostContext host, const MovieSource* source, void* heap,
                       uint32_t heapSize, MovieInfo* out);
