// The sprite hit of pointer tracking: the sprite's own shapes under its bounds, or its hit area
// when a script gave it one (a clip, or nothing: then any clip with shapes under the pointer).
#include <gtest/gtest.h>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "swf_writer.h"

#include "draw_played.h"

namespace {

using namespace swftest;
using drawtest::Played;

constexpr int32_t kTwips = 20;

Shape square(int32_t x, int32_t y, int32_t w)
{
    Shape s;
    s.fills = {FillStyle::solid({200, 30, 30, 255})};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, w * kTwips, 1);
    return s;
}

// Sprite 10 at depth 1 holds a ring (40..120 with a hole at 60..100); sprite 11 at depth 2 a
// square at 200..260.
Movie twoSprites()
{
    Movie m;
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    Shape ring = square(40, 40, 80);
    ring.rectangle(60 * kTwips, 60 * kTwips, 40 * kTwips, 40 * kTwips, 1);
    m.add(defineShape(1, pixelRect(0, 0, 320, 240), ring))
        .add(defineShape(2, pixelRect(0, 0, 320, 240), square(200, 40, 60)))
        .add(defineSprite(10, {placeObject(1, 1, Matrix::identity()), showFrame()}))
        .add(defineSprite(11, {placeObject(2, 1, Matrix::identity()), showFrame()}))
        .add(placeObject(10, 1, Matrix::identity()))
        .add(placeObject(11, 2, Matrix::identity()))
        .add(showFrame());
    return m;
}

TEST(HitSprite, OwnShapesHitAreaClipAndEmptyHitArea)
{
    Played p(twoSprites());
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* ringSprite = p.atDepth(1);
    Actor* squareSprite = p.atDepth(2);
    ASSERT_NE(nullptr, ringSprite);
    ASSERT_NE(nullptr, squareSprite);
    squareSprite->scriptSeq = squareSprite->placeSeq;  // as the script runtime marks a live clip

    enum class Area { Own, Square, Nothing };
    struct Case {
        const char* what;
        Area area;
        int32_t x, y, hit;
    } cases[] = {
        {"on the ring", Area::Own, 45, 45, 1},
        {"in the hole, inside the bounds", Area::Own, 80, 80, 0},
        {"outside the bounds", Area::Own, 150, 150, 0},
        {"on the hit-area clip", Area::Square, 230, 70, 1},
        {"on its own ring with a hit area", Area::Square, 45, 45, 0},
        {"no hit area: any clip with shapes there", Area::Nothing, 230, 70, 1},
        {"no hit area: its own ring counts too", Area::Nothing, 45, 45, 1},
        {"no hit area: nothing under the point", Area::Nothing, 80, 80, 0},
    };
    for (const Case& c : cases) {
        ringSprite->hasHitArea = c.area == Area::Own ? 0 : 1;
        ringSprite->hitArea = c.area == Area::Square ? squareSprite : nullptr;
        pool->pointerX = static_cast<int16_t>(c.x);
        pool->pointerY = static_cast<int16_t>(c.y);
        EXPECT_EQ(c.hit, qva_actorsPoolHitSprite(pool, ringSprite, c.x, c.y)) << c.what;
    }

    // A hit-area clip that is no longer the clip the script named answers no.
    ringSprite->hasHitArea = 1;
    ringSprite->hitArea = squareSprite;
    squareSprite->scriptSeq = squareSprite->placeSeq + 1;
    pool->pointerX = 230;
    pool->pointerY = 70;
    EXPECT_EQ(0, qva_actorsPoolHitSprite(pool, ringSprite, 230, 70));
    ringSprite->hasHitArea = 0;
    ringSprite->hitArea = nullptr;
}

}  // namespace
