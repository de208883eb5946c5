// Static text placed as a mask: its glyph outlines clip the layers it covers.
#include <gtest/gtest.h>

#include "draw_pictures.h"

namespace {

using namespace drawtest;

// One glyph: a block 600 x 700 units on the 1024-unit square.
Font blockFont()
{
    Font f;
    f.id = 1;
    f.name = "Block";
    Shape block;
    block.moveTo(0, -700).setFill1(1);
    block.lineTo(600, -700).lineTo(600, 0).lineTo(0, 0).lineTo(0, -700);
    f.glyphs = {block};
    f.codes = {'A'};
    return f;
}

TEST(TextMaskPictures, GlyphsOfAMaskTextClipTheLayersBelow)
{
    // Two blocks 20 px high (about 11.7 x 13.7 px each) at x 2 and x 32, baseline y 26;
    // the green bar under them shows only inside the glyphs.
    TextRecord r;
    r.fontId = 1;
    r.height = 400;
    r.color = Rgba{0, 0, 0, 255};
    r.xOffset = 40;
    r.yOffset = 520;
    r.glyphs = {{0, 600}, {0, 600}};
    Shape bar;
    bar.fills = {FillStyle::solid({40, 180, 40, 255})};
    bar.rectangle(0, 0, 96 * kTwips, 32 * kTwips, 1);
    Place mask = Place::character(2, 1, Matrix::identity());
    mask.clipDepth = 2;
    Movie m = whiteStage(96, 32);
    m.add(defineFont2(blockFont()))
        .add(defineText(2, pixelRect(0, 0, 96, 32), Matrix::identity(), {r}))
        .add(defineShape(3, pixelRect(0, 0, 96, 32), bar))
        .add(placeObject2(mask))
        .add(placeObject(3, 2, Matrix::identity()))
        .add(showFrame());
    Image img;
    ASSERT_TRUE(renderMovie(m, 1, 96, 32, img));
    struct Probe {
        uint32_t x, y;
        bool green;
    };
    const Probe probes[] = {{8, 19, true}, {38, 19, true}, {22, 19, false}, {60, 5, false}, {8, 29, false}};
    for (const Probe& p : probes) {
        const uint8_t* px = img.at(p.x, p.y);
        const bool green = px[1] > 150 && px[0] < 100;
        const bool white = px[0] > 240 && px[1] > 240 && px[2] > 240;
        EXPECT_TRUE(p.green ? green : white) << p.x << "," << p.y << ": " << int(px[0]) << " " << int(px[1]) << " "
                                             << int(px[2]);
    }
}

}  // namespace
