// Stroker allocation failure on the engine's real heap: a translucent run whose line mask does
// not fit returns 0 and leaves no buffer behind.
#include <gtest/gtest.h>

#include "render_test_util.h"
#include "stroke_test_util.h"
#include "vis_line.h"

namespace {

TEST(StrokersRealHeap, MaskThatDoesNotFitFailsCleanly) {
    rtest::CanvasHarness h;
    ASSERT_TRUE(h.create(1400, 1000, true, 1u << 20));
    const VisLineStyle styles[] = {{1, 255, 0xFFFF}, {1, 100, 0xFFFF}};
    h.host->failMallocAfter = static_cast<int32_t>(h.host->mallocCalls); // the heap cannot grow
    Rect16 clip = h.full();
    rtest::StrokeRecord r;
    r.line(16, 16, 1600, 16);
    r.style(0); // opaque: drawn
    r.line(16, 320, 1600, 480);
    r.style(1); // translucent: its 1.4 MB mask cannot come from the 1 MB heap
    EXPECT_EQ(0, vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 2, nullptr));
    EXPECT_EQ(nullptr, h.canvas.lineMask);
    EXPECT_EQ(nullptr, h.canvas.lineMaskMinX);
    EXPECT_EQ(nullptr, h.canvas.lineMaskMaxX);
    EXPECT_EQ(0xFFFF, h.px(50, 1)); // the opaque run drawn before stays
    // The heap is whole again: a small translucent stroke still works.
    Rect16 small{0, 0, 99, 99};
    EXPECT_EQ(1, vis_strokeShape(&h.canvas, &small, r.build(), nullptr, styles, 2, nullptr));
}

} // namespace
