// Recording fakes of the functions that the buttons, pointer input, focus and text-field frame
// call and that other modules are building now (the clip handler bits of the script runtime,
// the shape-accurate point test of the player services). Weak:
// each real definition replaces its fake once it lands.
#include <string>

#include "fake_log.h"
#include "qv_vgInterface.h"
#include "qva_actorsPoolInput.h"
#include "vis_textframe.h"

namespace {
// A point test answers with the actor's world bounds against the point (1/16 pixel).
bool inBounds(const Actor* a, int32_t x, int32_t y)
{
    constexpr int32_t kSub = 16;
    return a != nullptr && x / kSub >= a->worldBounds.x1 && x / kSub <= a->worldBounds.x2 &&
           y / kSub >= a->worldBounds.y1 && y / kSub <= a->worldBounds.y2;
}
}  // namespace

