// Movies of shapes played by the headless runner and compared with reviewed reference pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image_compare.h"
#include "swf_writer.h"
#include "test_paths.h"

namespace {

using namespace swftest;

// An SWF pixel is 20 twips. Helpers take pixel values and multiply by this.
constexpr int32_t kTwips = 20;

// Plays the movie for `frames` frames and returns its last picture.
bool render(const Movie& movie, int frames, Image& out)
{
    // The movie and the picture are written into a temporary directory owned by `dir`.
    TempDir dir;
    const std::string swf = dir.file("m.swf");
    const std::string png = dir.file("m.png");
    if (!writeFile(swf, buildMovie(movie))) {
        return false;
    }
    // Runs the headless runner at 64x48 and discards its output. A failed write, a nonzero exit or
    // an unreadable PNG each make `render` return false.
    const std::string command = std::string(SWFRUN_PATH) + " --quiet --size 64x48 --frames " + std::to_string(frames) +
                                " --png " + png + " " + swf + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    return readPng(png, out);
}

void expectReference(const Movie& movie, int frames, const std::string& name)
{
    Image img;
    ASSERT_TRUE(render(movie, frames, img));
    // References are looked up by name under the source tree's ref directory.
    const CompareResult r = compareWithReference(img, sourcePath("tests/engine/draw/ref/" + name + ".png"));
    EXPECT_TRUE(r.same) << r.message;
}

// A 64x48 stage with a white background. `quality` is ignored.
Movie stage(uint8_t quality = 1)
{
    Movie m;
    m.frame = pixelRect(0, 0, 64, 48);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    (void)quality;
    return m;
}

// Takes pixels and uses fill style 1 for the rectangle.
Shape rectShape(Rgba c, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

Shape circleShape(FillStyle f, int32_t cx, int32_t cy, int32_t r)
{
    // Eight quadratic arcs; control points on the circumscribed octagon.
    Shape s;
    s.fills = {f};
    // k is tan 22.5° = √2 − 1, the octagon's half-side for a unit radius. The arcs end at the 45°
    // points (0.7071) and on the axes.
    const double k = 0.41421356;
    const double pts[8][4] = {{1, k, 0.70710678, 0.70710678}, {k, 1, 0, 1},  {-k, 1, -0.70710678, 0.70710678},
                              {-1, k, -1, 0},                  {-1, -k, -0.70710678, -0.70710678},
                              {-k, -1, 0, -1},                  {k, -1, 0.70710678, -0.70710678},
                              {1, -k, 1, 0}};
    // The radius in twips. Each point is truncated to whole twips by the casts.
    const int32_t R = r * kTwips;
    // The outline starts at the rightmost point, and the fill is set with that move so all eight
    // arcs carry it.
    s.moveTo((cx + r) * kTwips, cy * kTwips).setFill1(1);
    for (const auto& p : pts) {
        s.curveTo(cx * kTwips + static_cast<int32_t>(p[0] * R), cy * kTwips + static_cast<int32_t>(p[1] * R),
                  cx * kTwips + static_cast<int32_t>(p[2] * R), cy * kTwips + static_cast<int32_t>(p[3] * R));
    }
    return s;
}

TEST(DrawPictures, SolidRectangle)
{
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rectShape({200, 30, 30, 255}, 10, 8, 30, 20)))
        .add(placeObject(1, 1, Matrix::translate(0, 0)))
        .add(showFrame());
    expectReference(m, 1, "solid_rect");
}

TEST(DrawPictures, SolidRectangleOffPixelGrid)
{
    // Half-pixel edges show the anti-aliased span ends.
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rectShape({30, 30, 200, 255}, 10, 8, 30, 20)))
        .add(placeObject(1, 1, Matrix::scale(1.05, 1.0, 5, 7)))
        .add(showFrame());
    expectReference(m, 1, "solid_rect_aa");
}

TEST(DrawPictures, QuadraticCircle)
{
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), circleShape(FillStyle::solid({20, 140, 40, 255}), 32, 24, 18)))
        .add(placeObject(1, 1, Matrix::translate(0, 0)))
        .add(showFrame());
    expectReference(m, 1, "circle");
}

TEST(DrawPictures, ShapeWithHole)
{
    Shape s;
    s.fills = {FillStyle::solid({120, 60, 160, 255})};
    s.moveTo(8 * kTwips, 6 * kTwips).setFill1(1);
    s.lineTo(56 * kTwips, 6 * kTwips).lineTo(56 * kTwips, 42 * kTwips).lineTo(8 * kTwips, 42 * kTwips).lineTo(8 * kTwips, 6 * kTwips);
    // The inner square runs the other way round, so its inside has the fill on neither side.
    s.moveTo(20 * kTwips, 16 * kTwips).setFill1(0).setFill0(1);
    s.lineTo(44 * kTwips, 16 * kTwips).lineTo(44 * kTwips, 32 * kTwips).lineTo(20 * kTwips, 32 * kTwips).lineTo(20 * kTwips, 16 * kTwips);
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), s)).add(placeObject(1, 1, Matrix::translate(0, 0))).add(showFrame());
    expectReference(m, 1, "hole");
}

Gradient redBlue()
{
    Gradient g;
    g.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
    return g;
}

TEST(DrawPictures, LinearAndRadialGradients)
{
    // Gradient square -16384..16384 twips mapped onto 40 and 36 pixels.
    FillStyle lin = FillStyle::linear(Matrix::scale(40.0 * kTwips / 32768.0, 1.0, 20 * kTwips, 24 * kTwips), redBlue());
    FillStyle rad = FillStyle::radial(Matrix::scale(36.0 * kTwips / 32768.0, 36.0 * kTwips / 32768.0, 32 * kTwips, 24 * kTwips),
                                      redBlue());
    Shape a;
    a.fills = {lin};
    a.rectangle(0, 4 * kTwips, 40 * kTwips, 18 * kTwips, 1);
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), a, 2))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), circleShape(rad, 32, 30, 14), 2))
        .add(placeObject(1, 1, Matrix::translate(0, 0)))
        .add(placeObject(2, 2, Matrix::translate(0, 0)))
        .add(showFrame());
    expectReference(m, 1, "gradients");
}

TEST(DrawPictures, HalfAlphaColourTransform)
{
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rectShape({0, 0, 255, 255}, 4, 4, 36, 30)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), rectShape({255, 0, 0, 255}, 20, 14, 36, 30)))
        .add(placeObject(1, 1, Matrix::translate(0, 0)));
    Place p;
    p.depth = 2;
    p.characterId = 2;
    p.matrix = Matrix::translate(0, 0);
    // Multipliers are 8.8 fixed point: 256 keeps a channel and 128 halves alpha.
    p.cxform = Cxform::multiply(256, 256, 256, 128);
    m.add(placeObject2(p)).add(showFrame());
    expectReference(m, 1, "alpha50");
}

TEST(DrawPictures, MovingShapeOverTenFrames)
{
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rectShape({0, 120, 200, 255}, 0, 0, 12, 12)));
    m.add(placeObject(1, 1, Matrix::translate(2 * kTwips, 4 * kTwips))).add(showFrame());
    for (int f = 1; f < 10; ++f) {
        Place p;
        // A move keeps the character at depth 1 and only changes its matrix, by 5 and 3 pixels per
        // frame.
        p.move = true;
        p.depth = 1;
        p.matrix = Matrix::translate((2 + 5 * f) * kTwips, (4 + 3 * f) * kTwips);
        m.add(placeObject2(p)).add(showFrame());
    }
    expectReference(m, 10, "moving");
}

Tag placeMask(uint16_t id, uint16_t depth, uint16_t clipDepth)
{
    Place p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = Matrix::translate(0, 0);
    // The mask at `depth` clips the objects at deeper depths up to `clipDepth`.
    p.clipDepth = clipDepth;
    return placeObject2(p);
}

TEST(DrawPictures, MaskOverSeveralDepths)
{
    // The circle at depth 1 clips depths 2 and 3; the bar at depth 4 is drawn whole.
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), circleShape(FillStyle::solid({0, 0, 0, 255}), 32, 24, 16)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), rectShape({220, 40, 40, 255}, 0, 0, 40, 48)))
        .add(defineShape(3, pixelRect(0, 0, 64, 48), rectShape({40, 40, 220, 255}, 30, 10, 34, 28)))
        .add(defineShape(4, pixelRect(0, 0, 64, 48), rectShape({40, 180, 40, 255}, 0, 20, 64, 6)))
        .add(placeMask(1, 1, 3))
        .add(placeObject(2, 2, Matrix::translate(0, 0)))
        .add(placeObject(3, 3, Matrix::translate(0, 0)))
        .add(placeObject(4, 4, Matrix::translate(0, 0)))
        .add(showFrame());
    expectReference(m, 1, "mask");
}

TEST(DrawPictures, NestedMasks)
{
    // A circle masks a sprite whose own rectangle mask leaves only the left half: the red
    // fill shows where both masks cover.
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), circleShape(FillStyle::solid({0, 0, 0, 255}), 32, 24, 18)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), rectShape({0, 0, 0, 255}, 0, 0, 32, 48)))
        .add(defineShape(3, pixelRect(0, 0, 64, 48), rectShape({220, 40, 40, 255}, 0, 0, 64, 48)))
        .add(defineSprite(5, {placeMask(2, 1, 2), placeObject(3, 2, Matrix::translate(0, 0)), showFrame()}))
        .add(placeMask(1, 1, 2))
        .add(placeObject(5, 2, Matrix::translate(0, 0)))
        .add(showFrame());
    expectReference(m, 1, "nested_masks");
}

// Frame k (0-based) of a movie where shape 1 moves, shape 2 changes colour and shape 3 is
// removed after frame 2.
void addState(Movie& m, int k, bool update)
{
    Place a;
    a.depth = 1;
    // Without `update`, the characters are placed anew, which is the state a fresh one-frame movie
    // must draw. With it, the existing objects are moved.
    a.move = update;
    if (!update) {
        a.characterId = 1;
    }
    a.matrix = Matrix::translate((3 + 6 * k) * kTwips, (2 + 4 * k) * kTwips);
    m.add(placeObject2(a));
    Place b;
    b.depth = 2;
    b.move = update;
    if (!update) {
        b.characterId = 2;
    }
    b.matrix = Matrix::translate(30 * kTwips, 20 * kTwips);
    // Red is multiplied by 256 − 40k and blue by 60k. At k = 3 these are 136 and 180.
    b.cxform = Cxform::multiply(static_cast<int16_t>(256 - 40 * k), 256, static_cast<int16_t>(60 * k), 256);
    m.add(placeObject2(b));
    // Shape 3 is placed only when `k` is below 3, and it is removed when the played movie reaches
    // k = 3. A fresh frame with k ≥ 3 therefore never has it.
    if (k < 3 && !update) {
        m.add(placeObject(3, 3, Matrix::translate(10 * kTwips, 26 * kTwips)));
    }
    if (k == 3 && update) {
        m.add(removeObject2(3));
    }
}

Movie changingBase()
{
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rectShape({0, 120, 200, 255}, 0, 0, 12, 12)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), circleShape(FillStyle::solid({250, 200, 40, 255}), 0, 0, 10)))
        .add(defineShape(3, pixelRect(0, 0, 64, 48), rectShape({40, 160, 40, 255}, 0, 0, 20, 8)));
    return m;
}

TEST(DrawIncremental, DirtyRectangleRedrawEqualsAFreshFullRedraw)
{
    // Each length of the played movie is rendered, and so is a one-frame movie already in that
    // last state. The picture after the incremental redraws must match the fresh draw.
    for (int frames = 1; frames <= 6; ++frames) {
        Movie played = changingBase();
        for (int k = 0; k < frames; ++k) {
            addState(played, k, k != 0);
            played.add(showFrame());
        }
        Movie fresh = changingBase();
        addState(fresh, frames - 1, false);
        fresh.add(showFrame());
        Image a;
        Image b;
        ASSERT_TRUE(render(played, frames, a));
        ASSERT_TRUE(render(fresh, 1, b));
        const CompareResult r = compareImages(a, b);
        EXPECT_TRUE(r.same) << "after frame " << frames << ": " << r.message;
    }
}

}  // namespace
