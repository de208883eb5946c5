// Lines, strokes and bitmap fills through the frame step, compared with reviewed pictures:
// line stars at 1, 3 and 8 pixels opaque and translucent, a wide closed polyline with corners,
// a translucent stroke crossing itself, and bitmap fills repeated and clipped under a
// translation, a 2x scale, a 30-degree rotation and a flip, opaque and with alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_pictures.h"

namespace {

using namespace drawtest;

// Eight spokes from (cx, cy) of length r pixels, in line style 1.
void addStar(Shape& s, int32_t cx, int32_t cy, int32_t r)
{
    for (int k = 0; k < 8; ++k) {
        const double a = k * 3.14159265358979 / 4 + 0.2;
        s.moveTo(cx * kTwips, cy * kTwips).setLine(1);
        s.lineTo(static_cast<int32_t>((cx + r * std::cos(a)) * kTwips),
                 static_cast<int32_t>((cy + r * std::sin(a)) * kTwips));
    }
}

TEST(LinePictures, StarsAtOneThreeAndEightPixelsOpaqueAndTranslucent)
{
    Movie m = whiteStage(120, 80);
    const uint16_t widths[] = {1, 3, 8};
    uint16_t id = 1;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col, ++id) {
            Shape s;
            s.lines = {LineStyle::of(static_cast<uint16_t>(widths[col] * kTwips),
                                     row == 0 ? Rgba{20, 40, 160, 255} : Rgba{200, 20, 20, 128})};
            addStar(s, 20 + 40 * col, 20 + 40 * row, 15);
            m.add(defineShape(id, pixelRect(0, 0, 120, 80), s, 3)).add(placeObject(id, id, Matrix::identity()));
        }
    }
    // A bar under the translucent row shows what the strokes blend with.
    Shape bar;
    bar.fills = {FillStyle::solid({40, 160, 40, 255})};
    bar.rectangle(0, 56 * kTwips, 120 * kTwips, 8 * kTwips, 1);
    m.add(defineShape(10, pixelRect(0, 0, 120, 80), bar)).add(placeObject(10, 0, Matrix::identity()));
    m.add(showFrame());
    expectPicture(m, 1, 120, 80, "line_stars");
}

TEST(LinePictures, WideClosedPolylineWithCorners)
{
    // A closed zigzag at 7 pixels: sharp and blunt corners, and the closing corner.
    Shape s;
    s.lines = {LineStyle::of(7 * kTwips, {30, 30, 30, 255})};
    const int32_t pts[][2] = {{10, 40}, {25, 8}, {40, 34}, {58, 10}, {70, 40}, {40, 44}};
    s.moveTo(pts[0][0] * kTwips, pts[0][1] * kTwips).setLine(1);
    for (int i = 1; i < 6; ++i) {
        s.lineTo(pts[i][0] * kTwips, pts[i][1] * kTwips);
    }
    s.lineTo(pts[0][0] * kTwips, pts[0][1] * kTwips);
    Movie m = whiteStage(80, 52);
    m.add(defineShape(1, pixelRect(0, 0, 80, 52), s)).add(placeObject(1, 1, Matrix::identity())).add(showFrame());
    expectPicture(m, 1, 80, 52, "wide_polyline");
}

TEST(LinePictures, TranslucentStrokeCrossingItself)
{
    // A bow tie drawn in one translucent path: where the path crosses itself the colour is
    // laid down once, not twice.
    Shape s;
    s.lines = {LineStyle::of(6 * kTwips, {20, 20, 200, 128})};
    s.moveTo(8 * kTwips, 8 * kTwips).setLine(1);
    s.lineTo(56 * kTwips, 40 * kTwips).lineTo(56 * kTwips, 8 * kTwips).lineTo(8 * kTwips, 40 * kTwips).lineTo(
        8 * kTwips, 8 * kTwips);
    Movie m = whiteStage(64, 48);
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), s, 3)).add(placeObject(1, 1, Matrix::identity())).add(showFrame());
    expectPicture(m, 1, 64, 48, "translucent_stroke");
}

// An 8 x 8 bitmap: four coloured quadrants with a dark diagonal; with alpha the right half is
// half transparent.
Tag checkerBitmap(uint16_t id, bool alpha)
{
    Bytes rgba;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t r = x < 4 ? 230 : 30, g = y < 4 ? 200 : 60, b = (x < 4) != (y < 4) ? 220 : 40;
            if (x == y) {
                r = g = b = 20;
            }
            const uint8_t a = alpha && x >= 4 ? 128 : 255;
            rgba.insert(rgba.end(), {r, g, b, a});
        }
    }
    return defineBitsLosslessRgba(id, 8, 8, rgba, alpha ? 2 : 1);
}

Movie bitmapFills(bool alpha)
{
    // Columns: translated, 2x, rotated 30 degrees, flipped; rows: repeated, clipped. Each cell is
    // a 32 x 32 square; the bitmap (one pixel = 20 twips) sits inside it.
    Movie m = whiteStage(160, 80);
    m.add(checkerBitmap(1, alpha));
    const double c = std::cos(3.14159265358979 / 6) * kTwips;
    const double sn = std::sin(3.14159265358979 / 6) * kTwips;
    uint16_t id = 2;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col, ++id) {
            const int32_t x0 = (4 + 40 * col) * kTwips;
            const int32_t y0 = (4 + 40 * row) * kTwips;
            Matrix fm;
            switch (col) {
            case 0:
                fm = Matrix::scale(kTwips, kTwips, x0 + 5 * kTwips, y0 + 3 * kTwips);
                break;
            case 1:
                fm = Matrix::scale(2 * kTwips, 2 * kTwips, x0 + 4 * kTwips, y0 + 4 * kTwips);
                break;
            case 2:
                fm = Matrix::full(c, sn, -sn, c, x0 + 16 * kTwips, y0 + 6 * kTwips);
                break;
            default:
                fm = Matrix::scale(-2 * kTwips, 2 * kTwips, x0 + 28 * kTwips, y0 + 4 * kTwips);
                break;
            }
            Shape s;
            s.fills = {FillStyle::bitmap(1, fm, row == 0 ? fill::RepeatingBitmap : fill::ClippedBitmap)};
            s.rectangle(x0, y0, 32 * kTwips, 32 * kTwips, 1);
            m.add(defineShape(id, pixelRect(0, 0, 160, 80), s, 3)).add(placeObject(id, id, Matrix::identity()));
        }
    }
    m.add(showFrame());
    return m;
}

TEST(BitmapFillPictures, RepeatedAndClippedUnderFourTransforms)
{
    expectPicture(bitmapFills(false), 1, 160, 80, "bitmap_fills");
}

TEST(BitmapFillPictures, RepeatedAndClippedWithAlpha)
{
    expectPicture(bitmapFills(true), 1, 160, 80, "bitmap_fills_alpha");
}

}  // namespace
