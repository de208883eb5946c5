// Strokes under a mask stay inside it, in aliased as in anti-aliased drawing: thin lines,
// wide lines and the wedges at their corners are all clipped by the mask's spans.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "swf_writer.h"

#include "draw_played.h"

namespace {

using namespace swftest;
using drawtest::Played;

constexpr int32_t kTwips = 20;
constexpr uint16_t kWhite = 0xFFFF;
// The test host's screen; the stage has its size.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// The mask: a diamond, so that its bounds (which clip everything under it anyway) hold corners
// that only its spans keep clear.
constexpr int32_t kCentreX = 160;
constexpr int32_t kCentreY = 120;
constexpr int32_t kRadius = 60;
// Points of the strokes, in units of 5 pixels.
constexpr int32_t kStep = 5;

Shape polyline(uint16_t widthPx, Rgba c, const std::vector<std::pair<int32_t, int32_t>>& points)
{
    Shape s;
    s.lines = {LineStyle::of(static_cast<uint16_t>(widthPx * kTwips), c)};
    s.moveTo(points[0].first * kStep * kTwips, points[0].second * kStep * kTwips).setLine(1);
    for (size_t i = 1; i < points.size(); ++i) {
        s.lineTo(points[i].first * kStep * kTwips, points[i].second * kStep * kTwips);
    }
    return s;
}

Movie maskedStrokes()
{
    Movie m;
    m.frame = pixelRect(0, 0, kWidth, kHeight);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    Shape mask;
    mask.fills = {FillStyle::solid({0, 0, 0, 255})};
    mask.moveTo((kCentreX - kRadius) * kTwips, kCentreY * kTwips).setFill1(1);
    mask.lineTo(kCentreX * kTwips, (kCentreY - kRadius) * kTwips)
        .lineTo((kCentreX + kRadius) * kTwips, kCentreY * kTwips)
        .lineTo(kCentreX * kTwips, (kCentreY + kRadius) * kTwips)
        .lineTo((kCentreX - kRadius) * kTwips, kCentreY * kTwips);
    m.add(defineShape(1, pixelRect(0, 0, kWidth, kHeight), mask));
    // Thin diagonals across the whole stage.
    m.add(defineShape(2, pixelRect(0, 0, kWidth, kHeight),
                      polyline(1, {20, 20, 20, 255}, {{2, 2}, {62, 46}, {2, 46}, {62, 2}})));
    // A wide zigzag whose corners (each a change between x-major and y-major, so each gets a
    // wedge) lie inside the mask's bounds but outside the diamond.
    m.add(defineShape(3, pixelRect(0, 0, kWidth, kHeight),
                      polyline(8, {200, 20, 20, 255}, {{2, 40}, {21, 13}, {43, 15}, {42, 35}, {22, 34}})));
    Place p = Place::character(1, 1, Matrix::identity());
    p.clipDepth = 3;
    m.add(placeObject2(p))
        .add(placeObject(2, 2, Matrix::identity()))
        .add(placeObject(3, 3, Matrix::identity()))
        .add(showFrame());
    return m;
}

TEST(MaskedStrokes, StayInsideTheMaskInBothQualities)
{
    for (uint8_t quality : {0, 1}) {
        Played p(maskedStrokes());
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        pool->quality = quality;
        pool->fullRedraw = 1;
        ASSERT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
        const std::vector<uint16_t>& px = p.pixels();
        ASSERT_EQ(static_cast<size_t>(kWidth) * kHeight, px.size());
        uint32_t inside = 0;
        uint32_t outside = 0;
        std::pair<int32_t, int32_t> firstOutside{0, 0};
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (px[static_cast<size_t>(y) * kWidth + x] == kWhite) {
                    continue;
                }
                // Two pixels of slack for the anti-aliased fringe of the mask's edges.
                const int32_t dx = x >= kCentreX ? x - kCentreX : kCentreX - x;
                const int32_t dy = y >= kCentreY ? y - kCentreY : kCentreY - y;
                const bool inMask = dx + dy <= kRadius + 2;
                if (inMask) {
                    ++inside;
                } else if (outside++ == 0) {
                    firstOutside = {x, y};
                }
            }
        }
        EXPECT_EQ(0u, outside) << "quality " << int{quality} << ": the first at " << firstOutside.first << ","
                               << firstOutside.second;
        EXPECT_GT(inside, 100u) << "quality " << int{quality};
        pool->fullRedraw = 0;
    }
}

}  // namespace
