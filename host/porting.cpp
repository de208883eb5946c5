// The porting layer as this console's host implements it: clock and timer, display, memory,
// files, host services, network stubs and sound ids. The engine calls these on the main thread
// while it is created and started, and on the SDL timer thread for every later frame step.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "audio_out.h"
#include "engine_calls.h"
#include "engine_report.h"
#include "host_state.h"
#include "input.h"
#include "overlay_ui.h"
#include "porting_host.h"
#include "qv_knlServices.h"
#include "qv_knl_object.h"

namespace {

// Milliseconds per second, used with kUsPerMs to turn a timeval into a millisecond count.
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kUsPerMs = 1000;
constexpr int32_t kSecondsPerMinute = 60;
// Daylight offset reported to the engine while daylight saving is in force, in minutes.
constexpr int32_t kDaylightMinutes = -60;
// The frame buffer holds 16-bit pixels, so a row is width * 2 bytes.
constexpr int32_t kBytesPerPixel16 = 2;
constexpr mode_t kTempDirMode = 0755;
// Event code passed to the engine's sendEvent on each engine-armed tick.
constexpr uint32_t kEngineTimerEvent = 1;

// Timer bookkeeping, written on whichever thread arms the timer.
std::atomic<int32_t> g_armedByEngine{0};
// Interval of the current arming in ms. HostTimerCallback clears it on entry, so if it is still 0
// after the frame step, nothing re-armed the timer during that tick.
std::atomic<uint32_t> g_armedInterval{0};
// Frame-step nesting and a refresh asked for inside it (timer thread or main thread under
// g_hostLock only).
int32_t g_engineCallDepth = 0;
// Set by HostRequestRefresh while g_engineCallDepth > 0 and consumed by HostEndEngineCall at depth
// 0.
int32_t g_refreshPending = 0;

// The idle tick runs the same callback. Because g_armedByEngine is 0 for it, that tick pumps
// events and redraws but sends the engine no timer event.
Uint32 IdleTickCallback(Uint32 interval) {
    return HostTimerCallback(interval);
}

}  // namespace

// ---- Clock and timer ----

uint32_t qvwa_knlGetTickCount(QvHostContext) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Wall-clock milliseconds, for example tv_sec 5 and tv_usec 2500 give 5002.
    uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * kMsPerSecond +
                  static_cast<uint64_t>(tv.tv_usec) / kUsPerMs;
    // Only the low 32 bits are returned, so the count wraps every 2^32 ms.
    return static_cast<uint32_t>(ms);
}

void qvwa_knlSetTimer(QvHostContext, uint32_t intervalMs) {
    // A zero interval becomes 1 ms, so the engine's request still fires on the next tick.
    if (intervalMs == 0) intervalMs = 1;
    // Any pending timer, such as the idle tick, is cancelled before the engine's one-shot is
    // armed, so only one callback is scheduled at a time.
    SDL_SetTimer(0, nullptr);
    // This tells HostTimerCallback that this tick must step the engine.
    g_armedByEngine = 1;
    g_armedInterval = intervalMs;
    SDL_SetTimer(intervalMs, HostTimerCallback);
}

void qvwa_knlCancelTimer(QvHostContext) {
    std::printf("qvwa_knlCancelTimer\n");
    g_armedByEngine = 0;
    g_armedInterval = 0;
    SDL_SetTimer(0, nullptr);
}

void qvwa_knlGetDateTime(QvDateTime* record) {
    if (record == nullptr) return;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    record->seconds = static_cast<uint32_t>(tv.tv_sec);
    record->microseconds = static_cast<uint32_t>(tv.tv_usec);
}

void qvwa_knlGetTimeZone(QvTimeZone* record) {
    if (record == nullptr) return;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff includes the daylight hour; the zone offset is counted without it.
    int32_t eastMinutes = static_cast<int32_t>(local.tm_gmtoff / kSecondsPerMinute);
    int32_t daylight = local.tm_isdst > 0 ? kDaylightMinutes : 0;
    record->daylightOffset = daylight;
    // Worked example: in a UTC+1 zone with daylight saving, tm_gmtoff is 7200, so eastMinutes is
    // 120 and daylight is -60, giving zoneOffset = -120 + 60 = -60. Without daylight saving, UTC+9
    // gives eastMinutes 540 and zoneOffset -540.
    record->zoneOffset = -eastMinutes - daylight;
}

// The locale date and time calls report a length of 0 and write nothing.
int32_t qvwa_knlGetLocaleDateLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleDate(QvHostContext, int32_t, char*) {}
int32_t qvwa_knlGetLocaleTimeLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleTime(QvHostContext, int32_t, char*) {}

// ---- Display ----

int32_t qvwa_disGetFrameInfo(QvHostContext host, FrameInfo* info) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    // Returns 0 without touching info when either pointer is null, and 1 once info is filled.
    if (info == nullptr || dev == nullptr) return 0;
    info->x = 0;
    info->y = 0;
    info->w = static_cast<int16_t>(dev->width);
    info->h = static_cast<int16_t>(dev->height);
    // The pitch is derived from the width: a 320-pixel row gives 640 bytes.
    info->pitch = static_cast<int16_t>(dev->width * kBytesPerPixel16);
    info->bitsPerPixel = HOST_SCREEN_BPP;
    info->pixels = static_cast<uint16_t*>(dev->framePixels);
    info->alphaPlane = nullptr;
    std::printf("qvwa_disGetFrameInfo pDisInfo->w = %d pDisInfo->h = %d\n", info->w, info->h);
    return 1;
}

int32_t qvwa_disUpdate(QvHostContext host, FrameUpdate*) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    if (dev == nullptr || dev->screen == nullptr) return 0;
    // The SDL screen is pointed at the engine's frame buffer, and then the overlay is drawn on top
    // of it. The FrameUpdate rectangle is not read, and the call always returns 0 once dev and
    // screen are set.
    dev->screen->pixels = dev->framePixels;
    RedrawOverlay();
    return 0;
}

// ---- Memory ----

void* qvwa_knlMalloc(QvHostContext, uint32_t size, uint32_t* granted) {
    std::printf("qvwa_knlMalloc(size=%u)\n", size);
    // A zero size is treated like a failed allocation: the result is null and granted is 0.
    void* block = size == 0 ? nullptr : std::malloc(size);
    if (block == nullptr) {
        std::printf("qvwa_knlMalloc Failed...............................\n");
        if (granted != nullptr) *granted = 0;
        return nullptr;
    }
    if (granted != nullptr) *granted = size;
    return block;
}

void qvwa_knlFree(QvHostContext, void* block) {
    if (block != nullptr) std::free(block);
}

// ---- Files ----

QvHostFile qvwa_fileOpen(QvHostContext, const char* path, uint32_t mode) {
    const char* how = nullptr;
    // The engine mode maps onto fopen modes. "w" and "w+" truncate, "r+" needs an existing file,
    // and an unknown mode returns null before the path is checked.
    switch (mode) {
        case QVWA_FILE_READ: how = "r"; break;
        case QVWA_FILE_WRITE: how = "w"; break;
        case QVWA_FILE_READ_WRITE: how = "r+"; break;
        case QVWA_FILE_CREATE:
        case QVWA_FILE_CREATE2: how = "w+"; break;
        default: return nullptr;
    }
    if (path == nullptr) return nullptr;
    return std::fopen(path, how);
}

int32_t qvwa_fileClose(QvHostContext, QvHostFile file) {
    if (file == nullptr) return -1;
    return std::fclose(static_cast<FILE*>(file));
}

int32_t qvwa_fileSeek(QvHostContext, QvHostFile file, int32_t offset, int32_t origin) {
    if (file == nullptr) return -1;
    // Any origin other than QVWA_SEEK_CUR or QVWA_SEEK_END is taken as SEEK_SET.
    int whence = origin == QVWA_SEEK_CUR ? SEEK_CUR : origin == QVWA_SEEK_END ? SEEK_END : SEEK_SET;
    return std::fseek(static_cast<FILE*>(file), offset, whence) == 0 ? 0 : -1;
}

int32_t qvwa_fileTell(QvHostContext, QvHostFile file) {
    if (file == nullptr) return -1;
    // A failing ftell gives -1, which is passed through unchanged.
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file)));
}

int32_t qvwa_fileRead(QvHostContext, QvHostFile file, void* buffer, uint32_t count) {
    if (file == nullptr || buffer == nullptr) return 0;
    // Returns the number of bytes actually transferred, which may be short at end of file. A null
    // file or buffer gives 0.
    return static_cast<int32_t>(std::fread(buffer, 1, count, static_cast<FILE*>(file)));
}

int32_t qvwa_fileWrite(QvHostContext, QvHostFile file, const void* buffer, uint32_t count) {
    if (file == nullptr || buffer == nullptr) return 0;
    return static_cast<int32_t>(std::fwrite(buffer, 1, count, static_cast<FILE*>(file)));
}

// Removes a file given by the engine (downloads under "swf_temp/"). The working folder is never
// changed (other threads resolve relative paths too): the parent folder is created in place when
// missing, and paths that climb out with ".." are refused.
int32_t qvwa_fileRemove(QvHostContext, const char* path) {
    if (path == nullptr) return 0;
    std::string p(path);
    size_t start = 0;
    // The path is split at each '/' and every segment is checked, including a trailing empty one.
    // For "swf_temp/../x", the second segment equals ".." and the call returns -1. A segment such
    // as "..." is allowed.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (p.compare(start, end - start, "..") == 0) return -1;
        start = end + 1;
    }
    size_t slash = p.rfind('/');
    // slash > 0 skips a path like "/x", whose parent part would be empty.
    if (slash != std::string::npos && slash > 0) {
        std::string dir = p.substr(0, slash);
        // mkdir creates only the last missing level. Deeper missing levels are left to the removal
        // below.
        if (mkdir(dir.c_str(), kTempDirMode) != 0 && errno != EEXIST) {
            // A missing deeper level: the removal below reports the failure.
        }
    }
    // std::remove returns 0 on success and nonzero on failure.
    return std::remove(path);
}

// A null temp directory is returned.
const char* qvwa_knlGetTempDir(QvHostContext) { return nullptr; }

// ---- Host services ----

void qvwa_knlPointerStateChanged(QvHostContext, int32_t) {}
void qvwa_knlSetHostOption(QvHostContext, const char*, const char*) {}
// No FSCommand2 command is supported on this console: 0 tells the script so.
int32_t qvwa_knlFsCommand2(QvHostContext, const char*, int32_t, const char* const*) { return 0; }
// The capability, clipboard and trace calls do nothing and report 0.
int32_t qvwa_knlGetCapabilities(QvHostContext, void*) { return 0; }
int32_t qvwa_knlSetClipboard(QvHostContext, const char*) { return 0; }
void qvwa_knlTrace(QvHostContext, const char*) {}
// The engine has stopped the movie (its frame step reports once and stops itself): the window
// stays on the last frame, so the report goes to standard error for a desktop user to see why.
void qvwa_knlReportError(QvHostContext, int32_t code, const char* text) {
    // The line is prefixed with "swfplay: " and ends with a newline, so each report stands on its
    // own line of standard error.
    const std::string line = "swfplay: " + HostEngineErrorLine(code, text) + "\n";
    std::fputs(line.c_str(), stderr);
}
void qvwa_knlDestroyNotify(QvHostContext) {}
// External and IME requests are accepted with 1 and otherwise ignored.
int32_t qvwa_knlExternalRequest(QvHostContext, int32_t, uintptr_t, uintptr_t, uintptr_t,
                                uintptr_t) {
    return 1;
}
void qvwa_knlExternalRelease(QvHostContext, uintptr_t) {}
int32_t qvwa_knlImeRequest(QvHostContext, int32_t, uintptr_t) { return 1; }

// ---- Network ----

int32_t qvwa_netResolve(QvHostContext, const char*, uint16_t, uint32_t* address) {
    if (address != nullptr) *address = 0;
    return QVWA_NET_RESOLVE_FAILED;
}
// A failed socket is returned as handle 0, with the status set to QVWA_NET_FAILED.
intptr_t qvwa_netSocket(QvHostContext, int32_t, int32_t* status) {
    if (status != nullptr) *status = QVWA_NET_FAILED;
    return 0;
}
int32_t qvwa_netConnect(QvHostContext, int32_t, intptr_t, uint32_t, uint16_t, uint32_t) {
    return QVWA_NET_FAILED;
}
int32_t qvwa_netSend(QvHostContext, intptr_t, const void*, uint32_t, uint32_t, int32_t* status) {
    if (status != nullptr) *status = QVWA_NET_FAILED;
    return 0;
}
int32_t qvwa_netRecv(QvHostContext, intptr_t, void*, uint32_t, uint32_t, int32_t* status) {
    if (status != nullptr) *status = QVWA_NET_FAILED;
    return 0;
}
void qvwa_netClose(QvHostContext, intptr_t) {}
void qvwa_netOpenLink(QvHostContext, const char*) {}
void qvwa_netGetUrl(QvHostContext, const char*, const char*, int32_t) {}
// No extra request-header line: nothing is written into the buffer.
int32_t qvwa_netGetHeaders(QvHostContext, char*, uint32_t) { return 0; }

// ---- Sound ids and calls ----

uint16_t qvwa_soundID(QvHostContext host) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    std::printf("qvwa_soundID\n");
    if (dev == nullptr) return 0;
    // Each call returns the next number of a per-device counter, so successive sounds get 1, 2, 3
    // and so on.
    return ++dev->soundIdCounter;
}

namespace {
// Rate codes are read from byte 1 of the sound format record. Only these two are played.
constexpr uint32_t kRateCode22k = 2;
constexpr uint32_t kRateCode44k = 3;
}  // namespace

void qvwa_soundPlay(QvHostContext, const void* format, const void*, const void* data,
                    uint32_t length, uint16_t) {
    if (format == nullptr || data == nullptr) return;
    const uint8_t* info = static_cast<const uint8_t*>(format);
    uint32_t rate = info[1];
    // A sound at any other rate is dropped without a report.
    if (rate != kRateCode22k && rate != kRateCode44k) return;
    // Whatever is playing is stopped first, so at most one sound plays at a time. The sound id
    // argument is not used.
    stop();
    SoundStart(static_cast<const uint8_t*>(data), static_cast<int32_t>(length));
}

// Pause and resume only log, and playback continues.
void qvwa_soundPause(QvHostContext, uint16_t) { std::printf("qvwa_soundPause\n"); }
void qvwa_soundResume(QvHostContext, uint16_t) { std::printf("qvwa_soundResume\n"); }
void qvwa_soundStop(QvHostContext, uint16_t) {
    std::printf("qvwa_soundStop\n");
    stop();
}
void qvwa_soundSetVolume(QvHostContext, int32_t) {}
void qvwa_soundSetPan(QvHostContext, int32_t) {}

uint16_t qvwa_streamID(QvHostContext host) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    std::printf("qvwa_streamID\n");
    if (dev == nullptr) return 0;
    // Stream ids come from their own counter. The stream calls below do nothing.
    return ++dev->streamIdCounter;
}
void qvwa_streamPlay(QvHostContext, const void*, const void*, uint32_t, uint16_t, uint32_t) {}
void qvwa_streamPause(QvHostContext, uint16_t) {}
void qvwa_streamResume(QvHostContext, uint16_t) {}
void qvwa_streamStop(QvHostContext, uint16_t) {}

// ---- Timer callback ----

Uint32 HostTimerCallback(Uint32) {
    // The one-shot is cancelled at once, and the callback returns 0, so a tick repeats only if
    // something re-arms it.
    SDL_SetTimer(0, nullptr);
    if (g_hostLock != nullptr) SDL_mutexP(g_hostLock);
    int32_t engineTick = g_armedByEngine;
    // The engine flag and interval are cleared before the frame step. If the engine calls
    // qvwa_knlSetTimer inside sendEvent, g_armedInterval is nonzero again at the idle check below.
    g_armedByEngine = 0;
    g_armedInterval = 0;
    // During teardown nothing is pumped or re-armed, so the ticks stop.
    if (g_tearingDown) {
        if (g_hostLock != nullptr) SDL_mutexV(g_hostLock);
        return 0;
    }
    int32_t popup = g_popupRequest;
    // A popup asked for since the last tick becomes the UI state and is drawn before events are
    // pumped, so the pump sees the new state.
    if (popup != 0) {
        g_popupRequest = 0;
        g_hostSettings.HostUiState = popup;
        RedrawOverlay();
    }
    PumpEvents();
    // The volume popup is redrawn on every tick so its show counter runs down even when the engine
    // draws nothing.
    if (OverlayVolumeShowing()) RedrawOverlay();
    int32_t state = g_hostSettings.HostUiState;
    // While the too-large or SD-ejected popup is up, the engine is not stepped. The idle tick
    // keeps running so the popup can still be answered.
    bool popupUp = state == UI_TOO_LARGE || state == UI_SD_EJECTED;
    if (engineTick && !popupUp && g_devInfo.hPexmo != nullptr && g_devInfo.quitFlag == 0) {
        // The frame step is bracketed so that a refresh asked for during it is deferred until it
        // returns.
        HostBeginEngineCall();
        g_engineCalls.sendEvent(g_devInfo.hPexmo, kEngineTimerEvent, 0, 0, 0);
        HostEndEngineCall();
    }
    // The engine stops arming the timer once its movie ends or fails; the host keeps ticking so
    // that the player can always be quit.
    if (g_armedInterval == 0 && g_devInfo.quitFlag == 0) HostArmIdleTick();
    if (g_hostLock != nullptr) SDL_mutexV(g_hostLock);
    return 0;
}

void HostArmIdleTick() {
    // The previous timer is cancelled first. Leaving g_armedByEngine at 0 marks this as a host
    // tick, and the interval is recorded so HostTimerInterval reports it.
    SDL_SetTimer(0, nullptr);
    g_armedByEngine = 0;
    g_armedInterval = HOST_IDLE_TICK_MS;
    SDL_SetTimer(HOST_IDLE_TICK_MS, IdleTickCallback);
}

int32_t HostTimerArmedByEngine() { return g_armedByEngine; }
uint32_t HostTimerInterval() { return g_armedInterval; }

void HostBeginEngineCall() { ++g_engineCallDepth; }

void HostEndEngineCall() {
    // The depth never drops below 0, even for an unmatched call.
    if (g_engineCallDepth > 0) --g_engineCallDepth;
    // At the outermost level, a deferred refresh runs once. The depth is raised around it, so a
    // refresh asked for during that refresh stays pending until the next HostEndEngineCall.
    if (g_engineCallDepth == 0 && g_refreshPending) {
        g_refreshPending = 0;
        if (g_devInfo.hPexmo != nullptr) {
            ++g_engineCallDepth;
            g_engineCalls.refresh(g_devInfo.hPexmo);
            --g_engineCallDepth;
        }
    }
}

void HostRequestRefresh() {
    if (g_devInfo.hPexmo == nullptr) return;
    // Inside a frame step the refresh is only flagged, so the engine is not re-entered. For
    // example, at depth 1 during sendEvent this sets the flag, and HostEndEngineCall then runs the
    // refresh at depth 0.
    if (g_engineCallDepth > 0) {
        g_refreshPending = 1;
        return;
    }
    ++g_engineCallDepth;
    g_engineCalls.refresh(g_devInfo.hPexmo);
    --g_engineCallDepth;
    // A refresh asked for during this refresh is run by HostEndEngineCall, which sees depth 0.
    if (g_refreshPending) HostEndEngineCall();
}
