// Masks made of a sprite's shapes, played by the headless runner and compared with a reviewed
// reference picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_compare.h"
#include "swf_writer.h"
#include "test_paths.h"

namespace {

using namespace swftest;

constexpr int32_t kTwips = 20;

bool render(const Movie& movie, int frames, Image& out)
{
    TempDir dir;
    const std::string swf = dir.file("m.swf");
    const std::string png = dir.file("m.png");
    if (!writeFile(swf, buildMovie(movie))) {
        return false;
    }
    const std::string command = std::string(SWFRUN_PATH) + " --quiet --size 64x48 --frames " + std::to_string(frames) +
                                " --png " + png + " " + swf + " >/dev/null";
    return std::system(command.c_str()) == 0 && readPng(png, out);
}

Shape rect(Rgba c, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

Shape triangle(int32_t x, int32_t y, int32_t size)
{
    Shape s;
    s.fills = {FillStyle::solid({0, 0, 0, 255})};
    s.moveTo(x * kTwips, y * kTwips).setFill1(1);
    s.lineTo((x + size) * kTwips, y * kTwips).lineTo(x * kTwips, (y + size) * kTwips).lineTo(x * kTwips, y * kTwips);
    return s;
}

Tag placeMask(uint16_t id, uint16_t depth, uint16_t clipDepth, const Matrix& m)
{
    Place p = Place::character(id, depth, m);
    p.clipDepth = clipDepth;
    return placeObject2(p);
}

TEST(MaskPictures, SpriteMaskOverSeveralDepths)
{
    // Sprite 10 is the mask: a triangle at the top left, a bar on the right and, inside a
    // nested sprite, a small square at the bottom; it is moved 2 pixels right. It clips the
    // red and blue rectangles at depths 2 and 3; the green bar at depth 4 is drawn whole.
    Movie m;
    m.frame = pixelRect(0, 0, 64, 48);
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(1, pixelRect(0, 0, 64, 48), triangle(2, 2, 30)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), rect({0, 0, 0, 255}, 40, 0, 14, 48)))
        .add(defineShape(3, pixelRect(0, 0, 64, 48), rect({0, 0, 0, 255}, 10, 36, 10, 10)))
        .add(defineShape(4, pixelRect(0, 0, 64, 48), rect({220, 40, 40, 255}, 0, 0, 64, 30)))
        .add(defineShape(5, pixelRect(0, 0, 64, 48), rect({40, 40, 220, 255}, 0, 24, 64, 24)))
        .add(defineShape(6, pixelRect(0, 0, 64, 48), rect({40, 180, 40, 255}, 0, 8, 64, 4)))
        .add(defineSprite(9, {placeObject(3, 1, Matrix::identity()), showFrame()}))
        .add(defineSprite(10, {placeObject(1, 1, Matrix::identity()), placeObject(2, 2, Matrix::identity()),
                               placeObject(9, 3, Matrix::identity()), showFrame()}))
        .add(placeMask(10, 1, 3, Matrix::translate(2 * kTwips, 0)))
        .add(placeObject(4, 2, Matrix::identity()))
        .add(placeObject(5, 3, Matrix::identity()))
        .add(placeObject(6, 4, Matrix::identity()))
        .add(showFrame());
    Image img;
    ASSERT_TRUE(render(m, 1, img));
    const CompareResult r = compareWithReference(img, sourcePath("tests/engine/draw/ref/hit_sprite_mask.png"));
    EXPECT_TRUE(r.same) << r.message;
}

}  // namespace
