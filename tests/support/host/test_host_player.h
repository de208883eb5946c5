// The test host's player side: the porting-layer functions beyond memory and files (clock and
// timer, display, host services, sound), over a per-host record with a virtual clock, an RGB565
// frame, and logs of every timer arm, update, report, trace and sound call.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qv_knlServices.h"
#include "test_host.h"

struct TestPlayerHost {
    uint32_t clock = 1000;              // virtual milliseconds (the tick count)
    // Display.
    int16_t width = 320;
    int16_t height = 240;
    std::vector<uint16_t> pixels;
    int32_t frameInfoResult = 1;        // 0: the host's frame report fails
    bool nullPixels = false;
    // Timer.
    std::vector<uint32_t> timerArms;    // every interval armed, in order
    uint32_t timerCancels = 0;
    bool timerArmed = false;
    // Updates: each {box x, y, w, h, count, frame} and the rectangles.
    struct Update {
        FrameRect box;
        std::vector<FrameRect> rects;
        uint32_t frame;
    };
    std::vector<Update> updates;
    uint32_t updateCostMs = 0;          // the clock advances this much in each update (time a frame spends)
    std::vector<std::pair<int32_t, std::string>> errors;
    std::vector<std::string> traces;
    std::vector<std::string> soundLog;
    uint16_t nextSoundId = 0;
    uint16_t nextStreamId = 0;
    std::vector<int32_t> volumes;
    std::vector<int32_t> pans;
    std::string tempDir;                // empty: none
    uint32_t destroyNotices = 0;
    // External requests: each {op, name, argument kinds, argument texts or numbers as text}.
    struct ExternalRequest {
        int32_t op;
        std::string name;
        std::vector<uint32_t> kinds;
        std::vector<std::string> values;
    };
    std::vector<ExternalRequest> externalRequests;
    int32_t externalAnswer = 1;         // what every request answers
    void* externalResult = nullptr;     // an ExternalValue handed back by calls (op 2), or none
    uint32_t externalReleases = 0;
};

// The player-side record of a test host (made on first use, freed with testhost_playerForget).
TestPlayerHost& testhost_player(TestHost* host);
void testhost_playerForget(TestHost* host);
