// Masks set by script are drawn: a clip's mask clips the clip and its subtree, the stage mask
// clips every actor, and clearing a mask shows the clip whole again.
#include <gtest/gtest.h>

#include "vgi_fixture.h"
namespace {
using namespace vgitest;
// Sprite 2, placed as "a" at (100, 50), draws two 10-pixel squares, covering (100..110, 50..60)
// and (120..130, 70..80); "m" at depth 2 covers only the first, and "n" at depth 3 sits in the
// stage corner.
Movie maskMovie()
{
    Movie m = stage();
    Shape two = box(0, 0, 10);
    two.rectangle(20 * kTwips, 20 * kTwips, 10 * kTwips, 10 * kTwips, 1);
    m.add(square(1, 0, 0, 10))
        .add(defineShape(3, pixelRect(0, 0, 30, 30), two))
        .add(defineSprite(5, {placeObject2(Place::character(1, 1)), showFrame()}))
        .add(defineSprite(2, {placeObject2(Place::character(3, 1)), showFrame()}))
        .add(placeNamed(2, 1, "a", Matrix::translate(100 * kTwips, 50 * kTwips)))
        .add(placeNamed(5, 2, "m", Matrix::translate(100 * kTwips, 50 * kTwips)))
        .add(placeNamed(5, 3, "n"))
        .add(showFrame());
    return m;
}
// Reads one RGB565 pixel of the 320-pixel-wide stage; 0xFFFF is the white background, so any other
// value means a clip painted there.
uint16_t px(Played& p, int x, int y) { return p.pixels()[static_cast<size_t>(y) * 320 + x]; }
TEST(VgiMaskDraw, ClipAndStageMasksClipWhatIsDrawn)
{
    Played p(maskMovie());
    ASSERT_TRUE(p.ok());
    p.frame();
    EXPECT_NE(0xFFFF, px(p, 125, 75));
    EXPECT_NE(0xFFFF, px(p, 5, 5));
    // With "m" as the mask of "a", (105, 55) lies inside the mask and (125, 75) outside it, while
    // "n" at (5, 5) is not under "a" and stays drawn.
    ASSERT_EQ(1, qv_vgiSetMask(p.vgi(), p.atDepth(1), p.atDepth(2)));
    p.pool()->fullRedraw = 1;
    p.frame();
    EXPECT_NE(0xFFFF, px(p, 105, 55));
    EXPECT_EQ(0xFFFF, px(p, 125, 75));
    EXPECT_NE(0xFFFF, px(p, 5, 5));
    ASSERT_EQ(1, qv_vgiClearMask(p.vgi(), p.atDepth(1)));
    p.pool()->fullRedraw = 1;
    p.frame();
    EXPECT_NE(0xFFFF, px(p, 125, 75));
    // A null clip puts the mask on the stage, so now "n" at (5, 5) is clipped away too.
    ASSERT_EQ(1, qv_vgiSetMask(p.vgi(), nullptr, p.atDepth(2)));
    p.pool()->fullRedraw = 1;
    p.frame();
    EXPECT_NE(0xFFFF, px(p, 105, 55));
    EXPECT_EQ(0xFFFF, px(p, 125, 75));
    EXPECT_EQ(0xFFFF, px(p, 5, 5));
}
}  // namespace
