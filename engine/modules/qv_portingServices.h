// The porting-layer functions (qvwa_*) beyond memory and files: clock and timer, display,
// host services, sound and streams. The host implements them (the real host in host/, the
// test host and the headless runner's host on the desktop); the kernel services of
// qv_knlServices forward to them. Every call passes the instance's host context word first,
// except the two clock-record calls, which receive their record alone.
#pragma once

#include <cstdint>

#include "qv_porting.h"

struct FrameInfo;
struct FrameUpdate;

// Seconds and microseconds since 1970-01-01 00:00 UTC.
struct QvDateTime {
    uint32_t seconds;
    uint32_t microseconds;
};
// Offsets in minutes counted west of Greenwich (UTC+9 gives -540); daylight -60 while it adds
// an hour, else 0.
struct QvTimeZone {
    int32_t zoneOffset;
    int32_t daylightOffset;
};

// Clock and timer. The host sends event 1 (qvwi_sendEvent) when the one-shot timer fires.
uint32_t qvwa_knlGetTickCount(QvHostContext host);
void qvwa_knlSetTimer(QvHostContext host, uint32_t intervalMs);
void qvwa_knlCancelTimer(QvHostContext host);
void qvwa_knlGetDateTime(QvDateTime* record);
void qvwa_knlGetTimeZone(QvTimeZone* record);
int32_t qvwa_knlGetLocaleDateLength(QvHostContext host, int32_t form);
void qvwa_knlGetLocaleDate(QvHostContext host, int32_t form, char* buffer);
int32_t qvwa_knlGetLocaleTimeLength(QvHostContext host, int32_t form);
void qvwa_knlGetLocaleTime(QvHostContext host, int32_t form, char* buffer);

// Display: 1 with the record filled, 0 on failure. The update's result is ignored.
int32_t qvwa_disGetFrameInfo(QvHostContext host, FrameInfo* info);
int32_t qvwa_disUpdate(QvHostContext host, FrameUpdate* update);

// Host services.
void qvwa_knlPointerStateChanged(QvHostContext host, int32_t state);
void qvwa_knlSetHostOption(QvHostContext host, const char* name, const char* value);
int32_t qvwa_knlFsCommand2(QvHostContext host, const char* command, int32_t count,
                           const char* const* arguments);
int32_t qvwa_knlGetCapabilities(QvHostContext host, void* record);
int32_t qvwa_knlSetClipboard(QvHostContext host, const char* text);
void qvwa_knlTrace(QvHostContext host, const char* text);
void qvwa_knlReportError(QvHostContext host, int32_t code, const char* text);
void qvwa_knlDestroyNotify(QvHostContext host);
// The host's folder for downloaded files, or null (the engine then uses "swf_temp/").
const char* qvwa_knlGetTempDir(QvHostContext host);
int32_t qvwa_knlExternalRequest(QvHostContext host, int32_t op, uintptr_t a1, uintptr_t a2,
                                uintptr_t a3, uintptr_t a4);
void qvwa_knlExternalRelease(QvHostContext host, uintptr_t value);
int32_t qvwa_knlImeRequest(QvHostContext host, int32_t op, uintptr_t value);

// Sound and streams: host ids are 16-bit, 0 is a failure (ID calls) or "all" (pause, resume,
// stop). Format and play-parameter records are passed on untouched.
uint16_t qvwa_soundID(QvHostContext host);
void qvwa_soundPlay(QvHostContext host, const void* format, const void* params, const void* data,
                    uint32_t length, uint16_t hostId);
void qvwa_soundPause(QvHostContext host, uint16_t hostId);
void qvwa_soundResume(QvHostContext host, uint16_t hostId);
void qvwa_soundStop(QvHostContext host, uint16_t hostId);
void qvwa_soundSetVolume(QvHostContext host, int32_t volume);
void qvwa_soundSetPan(QvHostContext host, int32_t pan);
uint16_t qvwa_streamID(QvHostContext host);
void qvwa_streamPlay(QvHostContext host, const void* format, const void* data, uint32_t length,
                     uint16_t hostId, uint32_t flag);
void qvwa_streamPause(QvHostContext host, uint16_t hostId);
void qvwa_streamResume(QvHostContext host, uint16_t hostId);
void qvwa_streamStop(QvHostContext host, uint16_t hostId);
