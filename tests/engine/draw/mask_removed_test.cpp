// A mask sprite whose timeline removes its only shape hides what it masked, on every frame
// while it stays empty, and the picture drawn through dirty rectangles equals a full redraw.
#include <gtest/gtest.h>

#include <vector>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "swf_writer.h"

#include "draw_played.h"

namespace {

using namespace swftest;
using drawtest::Played;

constexpr int32_t kTwips = 20;
constexpr int32_t kWidth = 320;  // the test host's screen
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;

Shape rect(Rgba c, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

// Sprite 10, a mask over depths 2..3: its diamond (centre 160,120) is there in its frame 1 and
// removed in frame 2; frames 3..5 are empty, then it loops. Under it a red rectangle; above the
// mask's range a green square moves by each frame, so that frames redraw parts of the red.
Movie maskLosesItsShape(int frames)
{
    Movie m;
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    Shape diamond;
    diamond.fills = {FillStyle::solid({0, 0, 0, 255})};
    diamond.moveTo(100 * kTwips, 120 * kTwips).setFill1(1);
    diamond.lineTo(160 * kTwips, 60 * kTwips)
        .lineTo(220 * kTwips, 120 * kTwips)
        .lineTo(160 * kTwips, 180 * kTwips)
        .lineTo(100 * kTwips, 120 * kTwips);
    m.add(defineShape(1, pixelRect(0, 0, 320, 240), diamond))
        .add(defineShape(2, pixelRect(0, 0, 320, 240), rect({255, 0, 0, 255}, 40, 40, 240, 160)))
        .add(defineShape(3, pixelRect(0, 0, 320, 240), rect({0, 200, 0, 255}, 0, 0, 20, 20)))
        .add(defineSprite(10, {placeObject(1, 1, Matrix::identity()), showFrame(), removeObject2(1), showFrame(),
                               showFrame(), showFrame(), showFrame()}));
    Place mask = Place::character(10, 1, Matrix::identity());
    mask.clipDepth = 3;
    m.add(placeObject2(mask)).add(placeObject(2, 2, Matrix::identity()));
    for (int k = 0; k < frames; ++k) {
        Place square;
        square.depth = 5;
        square.move = k != 0;
        square.characterId = k == 0 ? 3 : 0;
        square.matrix = Matrix::translate((60 + 30 * k) * kTwips, 100 * kTwips);
        m.add(placeObject2(square)).add(showFrame());
    }
    return m;
}

uint16_t at(const std::vector<uint16_t>& px, int32_t x, int32_t y)
{
    return px[static_cast<size_t>(y) * kWidth + x];
}

TEST(MaskRemoved, HidesTheMaskedWhileEmptyAndRedrawsLikeAFullRedraw)
{
    constexpr int kFrames = 7;
    Played p(maskLosesItsShape(kFrames));
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    for (int frame = 1; frame <= kFrames; ++frame) {
        if (frame > 1) {
            p.frame();
        }
        const std::vector<uint16_t> incremental = p.pixels();
        pool->fullRedraw = 1;
        ASSERT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
        pool->fullRedraw = 0;
        const std::vector<uint16_t>& full = p.pixels();
        ASSERT_EQ(full.size(), incremental.size());
        size_t differ = 0;
        for (size_t i = 0; i < full.size(); ++i) {
            differ += full[i] != incremental[i] ? 1 : 0;
        }
        EXPECT_EQ(0u, differ) << "frame " << frame << ": pixels that differ from a full redraw";
        // Only the sprite's frame 1 (movie frames 1 and 6) holds the diamond.
        const bool masked = frame == 1 || frame == 6;
        EXPECT_EQ(masked ? kRed : kWhite, at(full, 160, 140)) << "frame " << frame << ": inside the diamond";
        EXPECT_EQ(kWhite, at(full, 60, 60)) << "frame " << frame << ": outside the diamond";
    }
}

}  // namespace
