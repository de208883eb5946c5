// Recording fake of the drawing pass (module qva_actorsPoolDrawing: rendering preparation and
// the draw) that the frame step calls; the dirty-rectangle list of that module is real.
// Weak, so the real functions win when they land.
#include <string>

#include "fake_log.h"
#include "qva_actorsPool.h"

[[gnu::weak]] int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor*, int32_t flag)
{
    fake_record("makeRendering " + std::to_string(flag));
    FakeEngineState& s = fake_state();
    if (s.clock != nullptr) {
        *s.clock += s.drawCostMs;
    }
    size_t n = s.nextDirty.size() / 4;
    if (n > QVA_DIRTY_MAX) {
        n = QVA_DIRTY_MAX;
    }
    for (size_t i = 0; i < n; ++i) {
        pool->dirtyRects[i] = Rect16{s.nextDirty[4 * i], s.nextDirty[4 * i + 1], s.nextDirty[4 * i + 2],
                                     s.nextDirty[4 * i + 3]};
    }
    if (n != 0) {
        pool->dirtyCount = static_cast<uint8_t>(n);
        s.nextDirty.clear();
    }
    return s.makeRenderingResult;
}

[[gnu::weak]] int32_t qva_actorsPoolDrawingDraw(ActorsPool*, int32_t)
{
    fake_record("draw");
    return fake_state().drawResult;
}
