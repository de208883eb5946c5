// Headless host: the porting layer over the process heap, stdio, a memory frame buffer and a
// virtual clock.
#include "headless_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset.h"
#include "engine_report.h"
#include "qv_font.h"
#include "qv_knlServices.h"
#include "qv_portingServices.h"

namespace {

constexpr int16_t kBitsPerPixel = 16;
constexpr uint32_t kUtf8PerCp949Byte = 3;

// The engine's context word is the HeadlessHost record it was created with; a null context casts
// to a null host.
HeadlessHost* hostOf(QvHostContext context)
{
    return static_cast<HeadlessHost*>(context);
}

// Error texts are CP949; standard error gets UTF-8.
std::string toUtf8(const char* cp949)
{
    // The buffer allows three UTF-8 bytes per CP949 byte plus two spare, e.g. 10 bytes of text get
    // 32 bytes; it starts zero-filled, so the string ends at the first zero byte the conversion
    // leaves.
    size_t n = std::strlen(cp949);
    std::vector<uint8_t> out(n * kUtf8PerCp949Byte + 2);
    Cp949ToUtf8(out.data(), reinterpret_cast<const uint8_t*>(cp949));
    return std::string(reinterpret_cast<const char*>(out.data()));
}

}  // namespace

void headless_prepareDisplay(HeadlessHost* host)
{
    // The product is taken in size_t so two int16 sides cannot overflow; 320x240 gives 76800
    // pixels.
    size_t count = static_cast<size_t>(host->width) * static_cast<size_t>(host->height);
    host->pixels.assign(count, 0);
    // Without alpha the plane stays empty, which qvwa_disGetFrameInfo reports as a null alpha
    // pointer; calling again clears both buffers to zero.
    host->alpha.assign(host->withAlpha ? count : 0, 0);
}

bool headless_openFont(HeadlessHost* host, const char* path)
{
    // Closing first lets a second call replace the font that is already open.
    DeviceFontClose(&host->font);
    return DeviceFontOpen(&host->font, path);
}

void headless_closeFont(HeadlessHost* host)
{
    DeviceFontClose(&host->font);
}

bool headless_fireTimer(HeadlessHost* host)
{
    if (!host->timerArmed) {
        return false;
    }
    // The timer is one-shot: each fire disarms it, so the next frame waits until the engine arms
    // it again through qvwa_knlSetTimer.
    host->timerArmed = false;
    host->clock = host->timerDue;
    return true;
}

// ---- memory ----

void* qvwa_knlMalloc(QvHostContext context, uint32_t size, uint32_t* granted)
{
    // A zero size never reaches malloc and grants 0 bytes.
    void* block = size != 0 ? std::malloc(size) : nullptr;
    if (granted != nullptr) {
        *granted = block != nullptr ? size : 0;
    }
    HeadlessHost* host = hostOf(context);
    if (host != nullptr && block != nullptr) {
        // The size is kept per block so qvwa_knlFree can subtract it; heapGrowth is the bytes held
        // now and heapGrowthPeak the most held at once.
        host->heapBlocks.emplace(block, size);
        host->heapGrowth += size;
        host->heapGrowthPeak = std::max(host->heapGrowthPeak, host->heapGrowth);
    }
    return block;
}

void qvwa_knlFree(QvHostContext context, void* block)
{
    HeadlessHost* host = hostOf(context);
    if (host != nullptr && block != nullptr) {
        auto it = host->heapBlocks.find(block);
        // A block that was not recorded, such as one allocated with a null context, is still freed
        // but leaves the counters alone.
        if (it != host->heapBlocks.end()) {
            host->heapGrowth -= it->second;
            host->heapBlocks.erase(it);
        }
    }
    std::free(block);
}

// ---- files ----

QvHostFile qvwa_fileOpen(QvHostContext, const char* path, uint32_t mode)
{
    // The table is indexed by mode itself; the range check keeps mode within the named constants,
    // and its last two entries open the same way.
    static const char* const kModes[] = {nullptr, "rb", "wb", "r+b", "w+b", "w+b"};
    if (path == nullptr || mode < QVWA_FILE_READ || mode > QVWA_FILE_CREATE2) {
        return nullptr;
    }
    return std::fopen(path, kModes[mode]);
}

int32_t qvwa_fileClose(QvHostContext, QvHostFile file)
{
    return std::fclose(static_cast<FILE*>(file));
}

int32_t qvwa_fileSeek(QvHostContext, QvHostFile file, int32_t offset, int32_t origin)
{
    // Any origin other than current or end seeks from the start.
    int whence = origin == QVWA_SEEK_CUR ? SEEK_CUR : (origin == QVWA_SEEK_END ? SEEK_END : SEEK_SET);
    return std::fseek(static_cast<FILE*>(file), offset, whence) == 0 ? 0 : -1;
}

int32_t qvwa_fileTell(QvHostContext, QvHostFile file)
{
    // ftell's long is narrowed to 32 bits; its -1 on failure passes through.
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file)));
}

int32_t qvwa_fileRead(QvHostContext, QvHostFile file, void* buffer, uint32_t count)
{
    // Returns the bytes actually read, fewer at end of file or on error.
    return static_cast<int32_t>(std::fread(buffer, 1, count, static_cast<FILE*>(file)));
}

int32_t qvwa_fileWrite(QvHostContext, QvHostFile file, const void* buffer, uint32_t count)
{
    return static_cast<int32_t>(std::fwrite(buffer, 1, count, static_cast<FILE*>(file)));
}

int32_t qvwa_fileRemove(QvHostContext, const char* path)
{
    return path != nullptr ? std::remove(path) : -1;
}

// ---- clock and timer ----

uint32_t qvwa_knlGetTickCount(QvHostContext context)
{
    // The virtual clock starts at 1 and moves only when a timer fires.
    return context != nullptr ? hostOf(context)->clock : 0;
}

void qvwa_knlSetTimer(QvHostContext context, uint32_t intervalMs)
{
    HeadlessHost* host = hostOf(context);
    host->timerArmed = true;
    // A zero interval becomes 1 so the clock still advances; clock 1000 with interval 33 gives due
    // time 1033.
    host->timerDue = host->clock + (intervalMs == 0 ? 1 : intervalMs);
}

void qvwa_knlCancelTimer(QvHostContext context)
{
    // With the timer cancelled, headless_fireTimer returns false and the runner stops.
    hostOf(context)->timerArmed = false;
}

namespace {
// The date functions receive no host context: the runner's fixed clock is process-wide.
uint32_t g_epochSeconds = 1700000000;
}

void headless_setEpoch(uint32_t seconds)
{
    g_epochSeconds = seconds;
}

void qvwa_knlGetDateTime(QvDateTime* record)
{
    // The date never advances, even while the virtual clock does.
    record->seconds = g_epochSeconds;
    record->microseconds = 0;
}

void qvwa_knlGetTimeZone(QvTimeZone* record)
{
    // Both offsets zero: the reported date is UTC.
    record->zoneOffset = 0;
    record->daylightOffset = 0;
}

// Locale date and time texts have zero length and nothing is written.
int32_t qvwa_knlGetLocaleDateLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleDate(QvHostContext, int32_t, char*) {}
int32_t qvwa_knlGetLocaleTimeLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleTime(QvHostContext, int32_t, char*) {}

// ---- display ----

int32_t qvwa_disGetFrameInfo(QvHostContext context, FrameInfo* info)
{
    HeadlessHost* host = hostOf(context);
    // Before headless_prepareDisplay there is no buffer and the call answers 0.
    if (host->pixels.empty()) {
        return 0;
    }
    *info = FrameInfo{};
    info->w = host->width;
    info->h = host->height;
    // Pitch is bytes per row, two per 16-bit pixel: 320 pixels give 640.
    info->pitch = static_cast<int16_t>(host->width * 2);
    info->bitsPerPixel = kBitsPerPixel;
    info->pixels = host->pixels.data();
    info->alphaPlane = host->alpha.empty() ? nullptr : host->alpha.data();
    return 1;
}

int32_t qvwa_disUpdate(QvHostContext context, FrameUpdate*)
{
    // The pixels are already in the host buffer; an update is only counted.
    hostOf(context)->updates++;
    return 0;
}

// ---- host services ----

void qvwa_knlPointerStateChanged(QvHostContext, int32_t) {}
// Host options, commands, capabilities and clipboard get fixed answers and change nothing.
void qvwa_knlSetHostOption(QvHostContext, const char*, const char*) {}
int32_t qvwa_knlFsCommand2(QvHostContext, const char*, int32_t, const char* const*) { return 0; }
int32_t qvwa_knlGetCapabilities(QvHostContext, void*) { return 0; }
int32_t qvwa_knlSetClipboard(QvHostContext, const char*) { return 0; }

void qvwa_knlTrace(QvHostContext context, const char* text)
{
    // The engine hands trace text over in CP949 with its own line end; standard output gets
    // UTF-8, one line per trace.
    HeadlessHost* host = hostOf(context);
    // A null text is traced as an empty line.
    std::string line = toUtf8(text != nullptr ? text : "");
    // One trailing newline is dropped so the printed "\n" yields exactly one line per trace.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    // Traces are kept even when printing is off.
    host->traces.push_back(line);
    if (host->printTraces) {
        std::fprintf(host->traceOut, "%s\n", line.c_str());
        std::fflush(host->traceOut);
    }
}

void qvwa_knlReportError(QvHostContext context, int32_t code, const char* text)
{
    HeadlessHost* host = hostOf(context);
    const char* message = text != nullptr ? text : "";
    // The message is stored as the engine gave it, unconverted; the runner stops playing once this
    // list is not empty.
    host->errors.emplace_back(code, message);
    // A null errorOut records errors without printing them.
    if (host->errorOut != nullptr) {
        std::fprintf(host->errorOut, "swfrun: %s\n", HostEngineErrorLine(code, message).c_str());
    }
}

void qvwa_knlDestroyNotify(QvHostContext) {}

const char* qvwa_knlGetTempDir(QvHostContext context)
{
    const HeadlessHost* host = hostOf(context);
    // An empty tempDir answers null.
    return host->tempDir.empty() ? nullptr : host->tempDir.c_str();
}

// External and IME requests are answered with 1 and do nothing.
int32_t qvwa_knlExternalRequest(QvHostContext, int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }
void qvwa_knlExternalRelease(QvHostContext, uintptr_t) {}
int32_t qvwa_knlImeRequest(QvHostContext, int32_t, uintptr_t) { return 1; }

// ---- sound (recorded) ----

uint16_t qvwa_soundID(QvHostContext context)
{
    HeadlessHost* host = hostOf(context);
    // Ids run from 1 and wrap from 65535 back to 1, never giving 0.
    host->nextSoundId = static_cast<uint16_t>(host->nextSoundId + 1 == 0 ? 1 : host->nextSoundId + 1);
    return host->nextSoundId;
}

void qvwa_soundPlay(QvHostContext context, const void*, const void*, const void*, uint32_t length, uint16_t id)
{
    // Each call leaves one text line, "play ID LENGTH", in the sound log.
    hostOf(context)->soundLog.push_back("play " + std::to_string(id) + " " + std::to_string(length));
}

void qvwa_soundPause(QvHostContext context, uint16_t id) { hostOf(context)->soundLog.push_back("pause " + std::to_string(id)); }
void qvwa_soundResume(QvHostContext context, uint16_t id) { hostOf(context)->soundLog.push_back("resume " + std::to_string(id)); }
void qvwa_soundStop(QvHostContext context, uint16_t id) { hostOf(context)->soundLog.push_back("stop " + std::to_string(id)); }
void qvwa_soundSetVolume(QvHostContext, int32_t) {}
void qvwa_soundSetPan(QvHostContext, int32_t) {}

uint16_t qvwa_streamID(QvHostContext context)
{
    HeadlessHost* host = hostOf(context);
    host->nextStreamId = static_cast<uint16_t>(host->nextStreamId + 1 == 0 ? 1 : host->nextStreamId + 1);
    return host->nextStreamId;
}

void qvwa_streamPlay(QvHostContext context, const void*, const void*, uint32_t length, uint16_t id, uint32_t flag)
{
    // The end-of-stream call carries no host context.
    if (context == nullptr) {
        return;
    }
    hostOf(context)->soundLog.push_back("streamPlay " + std::to_string(id) + " " + std::to_string(length) + " " +
                                        std::to_string(flag));
}

void qvwa_streamPause(QvHostContext, uint16_t) {}
void qvwa_streamResume(QvHostContext, uint16_t) {}
void qvwa_streamStop(QvHostContext, uint16_t) {}

// ---- device fonts (the console's calls over the same service) ----

int32_t qvwa_fontSelect(QvHostContext context, const char*, int16_t size, uint32_t style, uint32_t, uint32_t, uint32_t)
{
    // Without a context selection fails with -1.
    if (context == nullptr) {
        return -1;
    }
    HeadlessHost* host = hostOf(context);
    DeviceFontSelect(&host->font, size, style);
    // Handles count up from 1 and are never reused, since fontRelease does nothing.
    return ++host->fontCounter;
}

void qvwa_fontRelease(QvHostContext, int32_t) {}

int32_t qvwa_fontMeasureText(QvHostContext context, const char*, const uint16_t* text, int32_t count, int32_t,
                             int16_t limit, uint16_t* fit, uint16_t* width, uint16_t* lineHeight)
{
    // Without a context the measure runs over an empty font state.
    HostFontState none{nullptr, 0, nullptr, 0};
    DeviceFontMeasure(context != nullptr ? &hostOf(context)->font : &none, text, count, limit, fit, width, lineHeight);
    return 1;
}

// As on the console: the engine's values stay as it set them.
void qvwa_fontGetMetrics(QvHostContext, int32_t*, int32_t*) {}

int32_t qvwa_fontDrawText(QvHostContext context, const TextDrawRecord* record)
{
    // Without a context nothing is drawn and 1 is returned.
    return context != nullptr ? DeviceFontDrawRecord(&hostOf(context)->font, record) : 1;
}
