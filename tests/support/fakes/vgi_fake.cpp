// Recording fake of the VG interface operations that the player calls.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the player services (engine/intModuleSrc/qv_vgInterface*.cpp) when they land.
#include <string>

#include "fake_log.h"
#include "swf_neighbours.h"

[[gnu::weak]] int32_t qv_vgiCallFrame(VgI*, Actor*, uint32_t frame)
{
    fake_record("callFrame " + std::to_string(frame));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiCallFrameLabel(VgI*, Actor*, const char* label)
{
    fake_record(std::string("callFrameLabel ") + label);
    return 1;
}

[[gnu::weak]] void qv_vgiRedrawAll(VgI* vgi)
{
    fake_record("redrawAll");
    if (vgi != nullptr && vgi->pool != nullptr) {
        vgi->pool->fullRedraw = 1;
    }
}

[[gnu::weak]] void qv_vgiUpdateDisplay(VgI*)
{
    fake_record("updateDisplay");
}

[[gnu::weak]] void qv_vgiSetMouseState(VgI*, uint32_t state)
{
    fake_record("setMouseState " + std::to_string(state));
}
