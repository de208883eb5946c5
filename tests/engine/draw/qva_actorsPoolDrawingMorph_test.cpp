// Morph interpolation: bounds and edges at a ratio, with start and end far apart.
#include <gtest/gtest.h>

#include <cstddef>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "vis_types.h"

namespace {

TEST(MorphRect, InterpolatesEachSideWithoutWrapping)
{
    struct Case {
        Rect16 start, end;
        uint32_t ratio;
        Rect16 expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 20}, {100, 200, 110, 220}, 0, {0, 0, 10, 20}},
        {{0, 0, 10, 20}, {100, 200, 110, 220}, 32768, {50, 100, 60, 120}},
        // The fraction tops out at 65535 / 65536: the end less at most one unit.
        {{0, 0, 10, 20}, {100, 200, 110, 220}, 65535, {99, 199, 109, 219}},
        // Differences past 32767 overflow a 32-bit product.
        {{-30000, -30000, -30000, -30000}, {30000, 30000, 30000, 30000}, 65535, {29999, 29999, 29999, 29999}},
        {{30000, 0, 0, 0}, {-30000, 0, 0, 0}, 49152, {-15000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rect16 out{};
        qva_actorsPoolDrawingMorphRect(nullptr, &c.start, &c.end, &out, c.ratio);
        EXPECT_EQ(out.x1, c.expected.x1) << c.ratio;
        EXPECT_EQ(out.y1, c.expected.y1) << c.ratio;
        EXPECT_EQ(out.x2, c.expected.x2) << c.ratio;
        EXPECT_EQ(out.y2, c.expected.y2) << c.ratio;
    }
}

struct Block {
    ShapeRenderRecord record;
    ShapeEdge edges[3];
};

TEST(MorphEdges, CurveWhenEitherHalfBendsAndFarPointsStayExact)
{
    Actor actor{};
    actor.worldMatrix = {65536, 0, 0, 65536, 16 * 16, 0};  // 16 pixels to the right
    actor.ratio = 32768;
    Block b{};
    b.record.edgeCount = 3;
    b.record.edgesOffset = offsetof(Block, edges);
    // {straight, shift, x0, y0, cx, cy, x1, y1} in 1/16 pixel.
    const ShapeEdge start[3] = {{0, 0, 0, 0, 80, -40, 160, 0},
                                {1, 0, 0, 0, 80, 0, 160, 0},
                                {1, 0, -400000, 0, 0, 0, 400000, 0}};
    const ShapeEdge end[3] = {{1, 0, 0, 160, 80, 160, 160, 160},
                              {1, 0, 0, 160, 80, 240, 160, 320},
                              {1, 0, 400000, 0, 0, 0, -400000, 0}};
    qva_actorsPoolDrawingMorphEdges(&actor, &b.record, start, end, 4);
    EXPECT_EQ(b.edges[0].straight, 0);  // a start curve paired with an end line stays a curve
    EXPECT_EQ(b.edges[1].straight, 1);
    EXPECT_EQ(b.edges[0].y0, 80);
    EXPECT_EQ(b.edges[0].cy, 60);
    EXPECT_EQ(b.edges[0].x0, 256);
    EXPECT_EQ(b.edges[1].y1, 160);
    EXPECT_EQ(b.edges[1].shift, 4);
    // 800000 apart: half way is the middle, not a wrapped product.
    EXPECT_EQ(b.edges[2].x0, 256);
    EXPECT_EQ(b.edges[2].x1, 256);
}

}  // namespace
