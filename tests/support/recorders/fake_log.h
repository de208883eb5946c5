// The call log of the tests' link-time wraps: the calls in order, and the results the tests
// choose for the wrapped calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeEngineState {
    std::vector<std::string> calls;
    // Display list and scripts: results of the stages the frame step checks.
    int32_t updateMovieClipResult = 0;
    int32_t clearKeepFlagsResult = 0;
    int32_t dispatchClipEventResult = 0;
    int32_t makeRenderingResult = 0;
    int32_t buttonActionsResult = 0;
    int32_t handleInputResult = 0;
    int32_t drawResult = 0;
    int32_t processRunResult = 1;
    // Dirty rectangles the drawing pass reports on its next preparation.
    std::vector<int16_t> nextDirty;   // x1, y1, x2, y2 per rectangle
    bool failPoolCreate = false;
    bool failScriptCreate = false;
    // Per-step work: milliseconds the fake clock advances in each rendering preparation.
    uint32_t drawCostMs = 0;
    uint32_t* clock = nullptr;        // the test's virtual clock, when it wants the cost charged
};

FakeEngineState& fake_state();
void fake_reset();
void fake_record(const std::string& call);
// How many recorded calls begin with the prefix.
size_t fake_count(const std::string& prefix);
