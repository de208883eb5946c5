// Sprites as masks: a sprite placed with a clip depth clips its covered siblings with the union
// of its descendants' shapes, the same as those shapes would as masks of their own.
#include <gtest/gtest.h>

#include "draw_pictures.h"

namespace {

using namespace drawtest;

Shape rect(Rgba c, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

Tag placeMask(uint16_t id, uint16_t depth, uint16_t clipDepth, const Matrix& m = Matrix::identity())
{
    Place p = Place::character(id, depth, m);
    p.clipDepth = clipDepth;
    return placeObject2(p);
}

// Two bars (ids 1 and 2) as the mask; a red and a blue square under it at depths 2 and 3; a
// green bar at depth 4 above the clip depth.
Movie maskedScene(bool spriteMask, int32_t maskShift)
{
    Movie m = whiteStage(64, 48);
    m.add(defineShape(1, pixelRect(0, 0, 64, 48), rect({0, 0, 0, 255}, 4, 6, 40, 10)))
        .add(defineShape(2, pixelRect(0, 0, 64, 48), rect({0, 0, 0, 255}, 20, 24, 40, 12)))
        .add(defineShape(3, pixelRect(0, 0, 64, 48), rect({220, 40, 40, 255}, 0, 0, 40, 48)))
        .add(defineShape(4, pixelRect(0, 0, 64, 48), rect({40, 40, 220, 255}, 30, 4, 34, 40)))
        .add(defineShape(5, pixelRect(0, 0, 64, 48), rect({40, 180, 40, 255}, 0, 20, 64, 4)));
    if (spriteMask) {
        m.add(defineSprite(10, {placeObject(1, 1, Matrix::identity()), placeObject(2, 2, Matrix::identity()),
                                showFrame()}));
        m.add(placeMask(10, 1, 4, Matrix::translate(maskShift * kTwips, 0)));
    } else {
        // The same two bars as one shape.
        Shape both = rect({0, 0, 0, 255}, 4, 6, 40, 10);
        both.rectangle(20 * kTwips, 24 * kTwips, 40 * kTwips, 12 * kTwips, 1);
        m.add(defineShape(11, pixelRect(0, 0, 64, 48), both));
        m.add(placeMask(11, 1, 4, Matrix::translate(maskShift * kTwips, 0)));
    }
    m.add(placeObject(3, 2, Matrix::identity()))
        .add(placeObject(4, 3, Matrix::identity()))
        .add(placeObject(5, 5, Matrix::identity()))
        .add(showFrame());
    return m;
}

TEST(SpriteMasks, ClipLikeTheirShapesAsOneMask)
{
    expectSamePictures(maskedScene(true, 0), 1, maskedScene(false, 0), 1, 64, 48, "sprite mask against shape mask");
}

TEST(SpriteMasks, AMovedSpriteMaskClipsAtItsNewPlace)
{
    Movie moved = maskedScene(true, 0);
    moved.add(placeObject2(Place::moveTo(1, Matrix::translate(-6 * kTwips, 0)))).add(showFrame());
    expectSamePictures(moved, 2, maskedScene(false, -6), 1, 64, 48, "sprite mask moved in frame 2");
}

}  // namespace
