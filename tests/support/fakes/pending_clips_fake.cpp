// Recording fakes of the player services that the clip services call and that are being built
// now: the clip property setter (the drag update sets _x and _y through it). Weak: the real
// definition replaces it once it lands. Like the setter, it moves the clip: the position goes
// into the clip's own matrix (whole pixels to 1/16) and the clip is marked moved.
#include <cstdint>
#include <string>

#include "fake_log.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"

[[gnu::weak]] int32_t qv_vgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    constexpr int32_t kX = 0;
    constexpr int32_t kY = 1;
    constexpr double kSubpixels = 16.0;
    fake_record("setProperty " + std::to_string(id) + " " + std::to_string(value->number));
    if (id != kX && id != kY) {
        return 1;
    }
    const auto v = static_cast<int32_t>(value->number * kSubpixels);
    Matrix16* m = clip != nullptr ? &clip->matrix : &vgi->pool->rootProperties.matrix;
    (id == kX ? m->tx : m->ty) = v;
    if (clip != nullptr) {
        clip->flags |= QVA_ACTOR_MATRIX;
    } else {
        vgi->pool->rootFlags |= QVA_ACTOR_MATRIX;
    }
    return 1;
}
