// Reference pictures of strokes and bitmap fills drawn straight through the renderer: line stars
// at widths 1, 3 and 8 (opaque and translucent, with and without anti-aliasing), a wide closed
// polyline with corner wedges, a translucent self-overlapping stroke, and bitmap fills repeated
// and clipped under translation, 2x scale, 30-degree rotation and a horizontal flip.
#include <gtest/gtest.h>

#include <cmath>

#include "image_compare.h"
#include "render_scenes.h"
#include "stroke_test_util.h"
#include "vis_line.h"

namespace {

using rtest::CanvasHarness;
using rtest::StrokeRecord;

// Draws strokes and bitmap fills straight into a canvas harness and compares each finished picture
// with a stored PNG. Coordinates are built in pixels and turned into sixteenths by u16. Shapes go
// into a StrokeRecord, or an EdgeSet plus FillSet, and are drawn through vis_strokeShape,
// vis_strokeShapeWide or rtest::fill with the whole canvas as the clip. Each test makes a fresh
// harness and paints its background first, since translucent paint blends with whatever is already
// there; later draws in the same test land on top of earlier ones.
constexpr double kPi = 3.14159265358979323846;

swftest::Image picture(CanvasHarness& h) {
    swftest::Frame565 f;
    f.pixels = h.frame.data();
    f.width = h.width;
    f.height = h.height;
    return swftest::imageFrom565(f);
}

void expectReference(CanvasHarness& h, const char* name) {
    const auto r =
        swftest::compareWithReference(picture(h), std::string("tests/engine/renderer/ref/") + name + ".png");
    EXPECT_TRUE(r.same) << r.message;
}

// Pixels to sixteenths of a pixel, rounded to nearest: 2.5 px gives 40 and -20 px gives -320.
int32_t u16(double px) {
    return static_cast<int32_t>(std::lround(px * 16));
}

// Vertical stripes, so that translucent paint shows what lies under it.
void stripes(CanvasHarness& h) {
    // Stripes are 6 pixels wide and chosen by the parity of x/6, so columns 0 to 5 are dark and 6
    // to 11 light; every alpha byte is set to 255.
    for (uint32_t y = 0; y < h.height; ++y) {
        for (uint32_t x = 0; x < h.width; ++x) {
            h.px(x, y) = ((x / 6) % 2 == 0) ? rtest::rgb565(40, 40, 60) : rtest::rgb565(200, 200, 170);
            h.ab(x, y) = 255;
        }
    }
}

// Widths above 4 use the wide stroker, so the star widths 1 and 3 and the zigzag's 3 take
// vis_strokeShape, while 7, 8 and 10 take vis_strokeShapeWide.
int32_t stroke(CanvasHarness& h, StrokeRecord& r, const VisLineStyle& style) {
    Rect16 clip = h.full();
    const ShapeRenderRecord* rec = r.build();
    return style.width > 4 ? vis_strokeShapeWide(&h.canvas, &clip, rec, nullptr, &style, 1, nullptr)
                           : vis_strokeShape(&h.canvas, &clip, rec, nullptr, &style, 1, nullptr);
}

void drawStars(CanvasHarness& h) {
    stripes(h);
    // Each column of stars has one width; row 0 is opaque and row 1 has alpha 128.
    const uint32_t widths[] = {1, 3, 8};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 3; ++i) {
            // Centres fall at x 40, 120, 200 and y 40, 120, and each ray is 32 pixels long, so
            // every star stays inside its own 80 x 80 cell of the 240 x 160 canvas.
            const double cx = 40 + 80 * i, cy = 40 + 80 * row;
            StrokeRecord r;
            const int rays = 12;
            for (int k = 0; k < rays; ++k) {
                // The 0.1 radian offset turns every ray away from the exact horizontal and
                // vertical.
                const double a = 2 * kPi * k / rays + 0.1;
                r.line(u16(cx), u16(cy), u16(cx + 32 * std::cos(a)), u16(cy + 32 * std::sin(a)));
            }
            r.style(0);
            const VisLineStyle style{static_cast<uint16_t>(widths[i]),
                                     static_cast<uint16_t>(row == 0 ? 255 : 128),
                                     row == 0 ? rtest::rgb565(230, 60, 40) : rtest::rgb565(20, 90, 240)};
            ASSERT_EQ(1, stroke(h, r, style));
        }
    }
}

TEST(StrokePictures, LineStarAntiAliased) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(240, 160));
    drawStars(h);
    expectReference(h, "line_star_aa");
}

TEST(StrokePictures, LineStarAliased) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(240, 160));
    h.canvas.antiAlias = 0;
    drawStars(h);
    expectReference(h, "line_star_aliased");
}

void polyline(StrokeRecord& r, const std::vector<std::pair<double, double>>& pts, bool closed) {
    // n points give n - 1 segments when open, and one more when closed, where the modulo joins the
    // last point back to the first. With 6 closed points, i runs 0 to 5 and i = 5 joins pts[5] to
    // pts[0]. An empty list draws nothing either way.
    for (size_t i = 0; i + 1 < pts.size() + (closed ? 1 : 0); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        r.line(u16(a.first), u16(a.second), u16(b.first), u16(b.second));
    }
}

TEST(StrokePictures, WideClosedPolylineWithCorners) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(240, 120));
    stripes(h);
    // Two copies sit 120 pixels apart: the left one is opaque and the right one has alpha 160.
    // Width 10 sends both through the wide stroker.
    for (int i = 0; i < 2; ++i) {
        const double ox = 120 * i;
        StrokeRecord r;
        polyline(
            r, {{ox + 20, 20}, {ox + 100, 25}, {ox + 70, 60}, {ox + 100, 100}, {ox + 20, 95}, {ox + 40, 58}},
            true);
        r.style(0);
        const VisLineStyle style{10, static_cast<uint16_t>(i == 0 ? 255 : 160), rtest::rgb565(250, 200, 30)};
        ASSERT_EQ(1, stroke(h, r, style));
    }
    expectReference(h, "wide_polyline");
}

TEST(StrokePictures, TranslucentSelfOverlappingStroke) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(240, 120));
    stripes(h);
    // A loop of curves crossing itself, and a zigzag that doubles back over itself.
    StrokeRecord r;
    // Consecutive curves share the points (100,60) and (60,95), so the three form one connected
    // chain.
    r.curve(u16(20), u16(100), u16(60), u16(-20), u16(100), u16(60));
    r.curve(u16(100), u16(60), u16(120), u16(90), u16(60), u16(95));
    r.curve(u16(60), u16(95), u16(10), u16(90), u16(40), u16(20));
    r.style(0);
    // Both strokes use alpha 128, so the reference records how the overlapping parts of a single
    // stroke combine over the stripes.
    const VisLineStyle wide{7, 128, rtest::rgb565(250, 40, 200)};
    ASSERT_EQ(1, stroke(h, r, wide));
    StrokeRecord z;
    polyline(z, {{130, 20}, {230, 60}, {140, 60}, {220, 20}, {180, 110}, {170, 10}}, false);
    z.style(0);
    const VisLineStyle thin{3, 128, rtest::rgb565(30, 230, 90)};
    ASSERT_EQ(1, stroke(h, z, thin));
    expectReference(h, "translucent_overlap");
}

// ---------------------------------------------------------------------------------------------
// Bitmap fills

// A 16 x 12 picture: a colour ramp with a dark frame and a light cross, so that orientation,
// scale and the tile edges are visible.
rtest::BitmapRecord testBitmap(bool withAlpha) {
    const uint16_t w = 16, h = 12;
    std::vector<uint16_t> px;
    std::vector<std::pair<uint8_t, uint16_t>> pa;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The ramp is r = x*16 (0..240), g = y*21 (0..231) and b = 255 - x*8 (255..135). Row 0
            // and column 0 are overwritten with dark 20, and column 4 and row 3 with light 250.
            int r = x * 16, g = y * 21, b = 255 - x * 8;
            if (x == 0 || y == 0) {
                r = g = b = 20;
            } else if (x == 4 || y == 3) {
                r = g = b = 250;
            }
            const uint16_t c = rtest::rgb565(r, g, b);
            px.push_back(c);
            // Alpha rises with x from 40 at x = 0 to 255 at x = 15, and the colour is
            // premultiplied by it. At x = 0, a dark 20 channel becomes 20*40/255 = 3.
            const int a = withAlpha ? 40 + (x * 215) / 15 : 255;
            pa.emplace_back(static_cast<uint8_t>(a), rtest::rgb565(r * a / 255, g * a / 255, b * a / 255));
        }
    }
    rtest::BitmapRecord b;
    if (withAlpha) {
        b.makeAlpha(w, h, pa);
    } else {
        b.make565(w, h, px);
    }
    return b;
}

// The sample matrix of a bitmap placed at (ox, oy) with scale s, rotation deg and an optional
// horizontal flip: the inverse of the placement, translation negated.
Matrix16 sampleMatrix(double ox, double oy, double s, double deg, bool flip) {
    // The scale and rotation entries are 16.16 values (65536 is 1.0) divided by s, so s = 2 gives
    // a = 32768, half a texel per canvas pixel. Flip negates a and c. The translation is in
    // sixteenths and negated: ox = 29.5 gives tx = -472.
    const double t = deg * kPi / 180;
    const double fx = flip ? -1 : 1;
    Matrix16 m{};
    m.a = static_cast<int32_t>(std::lround(fx * std::cos(t) / s * 65536));
    m.c = static_cast<int32_t>(std::lround(fx * std::sin(t) / s * 65536));
    m.b = static_cast<int32_t>(std::lround(-std::sin(t) / s * 65536));
    m.d = static_cast<int32_t>(std::lround(std::cos(t) / s * 65536));
    m.tx = static_cast<int32_t>(std::lround(-ox * 16));
    m.ty = static_cast<int32_t>(std::lround(-oy * 16));
    return m;
}

void drawBitmapCells(CanvasHarness& h, bool withAlpha) {
    rtest::paintBackground(h, true);
    rtest::BitmapRecord bmp = testBitmap(withAlpha);
    struct Cell {
        double s, deg;
        bool flip;
        double dx, dy;
    };
    // The four cells hold a fractional offset (5.5, 3.25), a 2x scale, a 30 degree rotation and a
    // horizontal flip, each placed relative to its own 80 pixel cell.
    const Cell cells[] = {
        {1, 0, false, 5.5, 3.25}, {2, 0, false, 2, 2}, {1, 30, false, 8, 0}, {1, 0, true, 20, 2}};
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 4; ++i) {
            const double x0 = 80 * i, y0 = 80 * row;
            rtest::EdgeSet edges;
            rtest::FillSet fills;
            fills.reserve(1024);
            // The fill alpha of the last cell of each row is 160.
            fills.add(rtest::bitmapFill(bmp.get(), row == 1, i == 3 && withAlpha ? 160 : 255));
            const Cell& c = cells[i];
            fills.matrices.push_back(sampleMatrix(x0 + 24 + c.dx, y0 + 20 + c.dy, c.s, c.deg, c.flip));
            // A circle of radius 34 around the cell centre bounds the fill, clipping the repeated
            // bitmap to a disc.
            edges.circle(x0 + 40, y0 + 40, 34, 0xFFFF, 0);
            edges.finish();
            Rect16 clip = h.full();
            ASSERT_EQ(1, rtest::fill(h, edges, fills, clip));
        }
    }
}

TEST(BitmapPictures, RepeatedAndClippedOpaque) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(320, 160));
    drawBitmapCells(h, false);
    expectReference(h, "bitmap_fills");
}

TEST(BitmapPictures, RepeatedAndClippedWithAlpha) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(320, 160));
    drawBitmapCells(h, true);
    expectReference(h, "bitmap_fills_alpha");
}

} // namespace
