// Recording fake of the VG interface operations that the player calls.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the player services (engine/intModuleSrc/qv_vgInterface*.cpp) when they land.
#include <string>

#include "fake_log.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "swf_neighbours.h"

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
