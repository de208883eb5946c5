// Test host, player side: the porting layer's clock, timer, display, services and sound over a
// per-host record.
#include "test_host_player.h"

#include "swfPlayer.h"

#include <map>
#include <memory>

#include "qv_portingServices.h"

namespace {

std::map<const void*, std::unique_ptr<TestPlayerHost>>& registry()
{
    // Keyed by the host context word. testhost_player looks up by TestHost pointer, so both reach
    // one record when that pointer is the context the engine was given.
    static std::map<const void*, std::unique_ptr<TestPlayerHost>> hosts;
    return hosts;
}

TestPlayerHost& stateOf(QvHostContext host)
{
    // operator[] inserts an empty pointer for an unknown host, which is then filled with a default
    // record, so any porting call creates the record.
    std::unique_ptr<TestPlayerHost>& p = registry()[host];
    if (!p) {
        p = std::make_unique<TestPlayerHost>();
    }
    return *p;
}

}  // namespace

TestPlayerHost& testhost_player(TestHost* host)
{
    return stateOf(host);
}

void testhost_playerForget(TestHost* host)
{
    // Erasing destroys the record, so references from testhost_player dangle afterwards; a later
    // call on the same host starts a fresh default record.
    registry().erase(host);
}

uint32_t qvwa_knlGetTickCount(QvHostContext host)
{
    // The clock moves only when a test sets it or qvwa_disUpdate adds updateCostMs; it starts at
    // 1000.
    return stateOf(host).clock;
}

void qvwa_knlSetTimer(QvHostContext host, uint32_t intervalMs)
{
    TestPlayerHost& s = stateOf(host);
    // An interval of 0 is logged as 1. Arming again while armed just logs another entry.
    s.timerArms.push_back(intervalMs == 0 ? 1 : intervalMs);
    s.timerArmed = true;
}

void qvwa_knlCancelTimer(QvHostContext host)
{
    TestPlayerHost& s = stateOf(host);
    s.timerCancels++;
    s.timerArmed = false;
}

void qvwa_knlGetDateTime(QvDateTime* record)
{
    // Date and time zone are fixed at zero, so output that depends on the date is the same in each
    // run.
    record->seconds = 0;
    record->microseconds = 0;
}

void qvwa_knlGetTimeZone(QvTimeZone* record)
{
    record->zoneOffset = 0;
    record->daylightOffset = 0;
}

int32_t qvwa_knlGetLocaleDateLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleDate(QvHostContext, int32_t, char*) {}
int32_t qvwa_knlGetLocaleTimeLength(QvHostContext, int32_t) { return 0; }
void qvwa_knlGetLocaleTime(QvHostContext, int32_t, char*) {}

int32_t qvwa_disGetFrameInfo(QvHostContext host, FrameInfo* info)
{
    TestPlayerHost& s = stateOf(host);
    // With frameInfoResult 0 the call fails and leaves info untouched.
    if (s.frameInfoResult == 0) {
        return 0;
    }
    // The buffer is sized to width*height on every call, and a changed size may move it, so a
    // pixel pointer from an earlier call is not reused. At 320x240 that is 76800 pixels with a
    // pitch of 640 bytes.
    s.pixels.resize(static_cast<size_t>(s.width) * s.height);
    *info = FrameInfo{};
    info->w = s.width;
    info->h = s.height;
    info->pitch = static_cast<int16_t>(s.width * 2);
    info->bitsPerPixel = 16;
    info->pixels = s.nullPixels ? nullptr : s.pixels.data();
    return 1;
}

int32_t qvwa_disUpdate(QvHostContext host, FrameUpdate* update)
{
    TestPlayerHost::Update u;
    u.box = FrameRect{update->x, update->y, update->w, update->h};
    // The engine's count rectangles are copied into the log entry.
    u.rects.assign(update->rects, update->rects + update->count);
    u.frame = update->frame;
    TestPlayerHost& s = stateOf(host);
    s.updates.push_back(u);
    // Each update costs updateCostMs of virtual time: with 16, the clock reads 1016 after the
    // first update from 1000.
    s.clock += s.updateCostMs;
    return 0;
}

void qvwa_knlPointerStateChanged(QvHostContext, int32_t) {}
void qvwa_knlSetHostOption(QvHostContext, const char*, const char*) {}
int32_t qvwa_knlFsCommand2(QvHostContext, const char*, int32_t, const char* const*) { return 0; }
int32_t qvwa_knlGetCapabilities(QvHostContext, void*) { return 0; }
int32_t qvwa_knlSetClipboard(QvHostContext, const char*) { return 0; }

void qvwa_knlTrace(QvHostContext host, const char* text)
{
    // Kept as swfrun prints it: one line per trace, the engine's line end taken off.
    std::string line = text != nullptr ? text : "";
    // Only one trailing newline is removed: "a\n\n" is kept as "a\n".
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    stateOf(host).traces.push_back(line);
}

void qvwa_knlReportError(QvHostContext host, int32_t code, const char* text)
{
    stateOf(host).errors.emplace_back(code, text != nullptr ? text : "");
}

void qvwa_knlDestroyNotify(QvHostContext host)
{
    stateOf(host).destroyNotices++;
}

const char* qvwa_knlGetTempDir(QvHostContext host)
{
    TestPlayerHost& s = stateOf(host);
    // The pointer stays valid only while tempDir is unchanged. An empty tempDir reports no folder.
    return s.tempDir.empty() ? nullptr : s.tempDir.c_str();
}

// Op 2 (call): a1 name, a2 the ExternalValue array, a3 its count, a4 where the result goes.
// Op 3 (announce a callback): a1 name.
int32_t qvwa_knlExternalRequest(QvHostContext host, int32_t op, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4)
{
    TestPlayerHost& s = stateOf(host);
    // The name is recorded for every op, and a null a1 becomes empty.
    TestPlayerHost::ExternalRequest r{op, a1 != 0 ? reinterpret_cast<const char*>(a1) : "", {}, {}};
    if (op == 2) {
        const auto* values = reinterpret_cast<const ExternalValue*>(a2);
        for (uintptr_t i = 0; values != nullptr && i < a3; ++i) {
            r.kinds.push_back(values[i].kind);
            if (values[i].kind == SWF_EXTERNAL_NUMBER) {
                // Numbers are written with std::to_string, which gives six decimals: 1.5 is
                // recorded as "1.500000".
                r.values.push_back(std::to_string(values[i].number));
            } else if (values[i].kind == SWF_EXTERNAL_OBJECT || values[i].kind == SWF_EXTERNAL_STRING) {
                r.values.push_back(values[i].text != nullptr ? values[i].text : "");
            } else {
                // Other kinds keep their entry in kinds with an empty text, so kinds and values
                // stay the same length.
                r.values.push_back("");
            }
        }
        // The result pointer is stored only for op 2 and only when a4 is non-null. Every op
        // answers externalAnswer.
        if (a4 != 0) {
            *reinterpret_cast<void**>(a4) = s.externalResult;
        }
    }
    s.externalRequests.push_back(r);
    return s.externalAnswer;
}

void qvwa_knlExternalRelease(QvHostContext host, uintptr_t)
{
    stateOf(host).externalReleases++;
}
int32_t qvwa_knlImeRequest(QvHostContext, int32_t, uintptr_t) { return 1; }

uint16_t qvwa_soundID(QvHostContext host)
{
    TestPlayerHost& s = stateOf(host);
    s.soundLog.push_back("soundID");
    // Ids are pre-incremented from 0, so the first is 1; after 65535 the counter wraps to 0.
    return ++s.nextSoundId;
}

void qvwa_soundPlay(QvHostContext host, const void*, const void*, const void*, uint32_t length, uint16_t hostId)
{
    // Logged as "play <id> <length>", for example "play 1 4096". It goes in one log with the
    // stream calls, so a test can check their order.
    stateOf(host).soundLog.push_back("play " + std::to_string(hostId) + " " + std::to_string(length));
}

void qvwa_soundPause(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("pause " + std::to_string(id)); }
void qvwa_soundResume(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("resume " + std::to_string(id)); }
void qvwa_soundStop(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("stop " + std::to_string(id)); }
void qvwa_soundSetVolume(QvHostContext host, int32_t volume) { stateOf(host).volumes.push_back(volume); }
void qvwa_soundSetPan(QvHostContext host, int32_t pan) { stateOf(host).pans.push_back(pan); }

uint16_t qvwa_streamID(QvHostContext host)
{
    TestPlayerHost& s = stateOf(host);
    s.soundLog.push_back("streamID");
    // Stream ids are counted apart from sound ids but share soundLog.
    return ++s.nextStreamId;
}

void qvwa_streamPlay(QvHostContext host, const void*, const void*, uint32_t length, uint16_t hostId, uint32_t flag)
{
    stateOf(host).soundLog.push_back("streamPlay " + std::to_string(hostId) + " " + std::to_string(length) + " " +
                                     std::to_string(flag));
}

void qvwa_streamPause(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("streamPause " + std::to_string(id)); }
void qvwa_streamResume(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("streamResume " + std::to_string(id)); }
void qvwa_streamStop(QvHostContext host, uint16_t id) { stateOf(host).soundLog.push_back("streamStop " + std::to_string(id)); }
