// Hit tests against edge definitions (even-odd rule, 1/16 pixel).
#include <gtest/gtest.h>

#include <vector>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "vis_types.h"

namespace {

VisEdgeDef vertical(int32_t x, int32_t yTop, int32_t yBottom, uint16_t f0, uint16_t f1)
{
    VisEdgeDef d{};
    d.straight = 1;
    d.direction = 1;
    d.xTop = x;
    d.xBottom = x;
    d.cx = x;
    d.yTop = yTop;
    d.yBottom = yBottom;
    d.cy = (yTop + yBottom) / 2;
    d.fillStyle0 = f0;
    d.fillStyle1 = f1;
    d.shift = 4;
    return d;
}

// A 20-pixel square (0..320 in 1/16 pixel) with a 10-pixel hole (80..240): only the vertical
// edges cross a horizontal line.
std::vector<VisEdgeDef> squareWithHole()
{
    return {vertical(0, 0, 320, kVisNoStyle, 0), vertical(320, 0, 320, 0, kVisNoStyle),
            vertical(80, 80, 240, 0, kVisNoStyle), vertical(240, 80, 240, kVisNoStyle, 0)};
}

TEST(HitTestEdges, HoleRingOutlineAndRows)
{
    const std::vector<VisEdgeDef> defs = squareWithHole();
    struct Case {
        int32_t x, y, inside;
    } cases[] = {
        {160, 160, 0},  // in the hole
        {40, 160, 1},   // in the ring
        {280, 160, 1},  // ring, right side
        {0, 160, 1},    // on the outer outline
        {80, 160, 1},   // on the hole's outline
        {400, 160, 0},  // right of the shape
        {-16, 160, 0},  // left of the shape
        {40, 0, 0},     // on the top row: no edge is crossed there
        {40, 320, 0},   // on the bottom row
        {160, 40, 1},   // above the hole
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), static_cast<uint32_t>(defs.size()), c.x, c.y),
                  c.inside)
            << c.x << "," << c.y;
    }
}

TEST(HitTestEdges, InteriorEdgesBetweenTwoFillsAreNoCrossing)
{
    std::vector<VisEdgeDef> defs = {vertical(0, 0, 320, kVisNoStyle, 0), vertical(160, 0, 320, 0, 1),
                                    vertical(320, 0, 320, 1, kVisNoStyle)};
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 3, 240, 100), 1);
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 3, 80, 100), 1);
}

TEST(HitTestEdges, SlantedAndCurvedEdges)
{
    // Triangle-like strip: left edge from (0,0) to (320,320), right edge vertical at 320.
    VisEdgeDef slant{};
    slant.straight = 1;
    slant.direction = 1;
    slant.xTop = 0;
    slant.yTop = 0;
    slant.xBottom = 320;
    slant.yBottom = 320;
    slant.fillStyle0 = kVisNoStyle;
    slant.fillStyle1 = 0;
    std::vector<VisEdgeDef> defs = {slant, vertical(320, 0, 320, 0, kVisNoStyle)};
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 2, 200, 160), 1);
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 2, 160, 160), 1);  // on the slant
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 2, 100, 160), 0);
    // A curve bulging left, (320,0) to (320,320) through control (0,160): at mid height x = 160.
    VisEdgeDef curve = vertical(320, 0, 320, kVisNoStyle, 0);
    curve.straight = 0;
    curve.cx = 0;
    curve.cy = 160;
    defs = {curve, vertical(480, 0, 320, 0, kVisNoStyle)};
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 2, 200, 160), 1);
    EXPECT_EQ(qva_actorsPoolDrawingHitTestEdges(defs.data(), 2, 100, 160), 0);
}

TEST(HitTestShape, MissingHandlesAreOutside)
{
    ActorsPool pool{};
    Actor actor{};
    EXPECT_EQ(qva_actorsPoolDrawingHitTestShape(&pool, &actor, 0, 0, 1), 0);
    EXPECT_EQ(qva_actorsPoolDrawingHitTestSpans(&pool, &actor, 0, 0), 0);
}

}  // namespace
