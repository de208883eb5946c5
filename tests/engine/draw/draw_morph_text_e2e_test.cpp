// Morph shapes and static text through the frame step: reviewed pictures, and pictures that must
// equal another movie's (a morph at ratio 0 and its start shape, a DefineFont3 text and the same
// text in a 20 times coarser DefineFont2 font, a colour change and a fresh movie with that colour).
#include <gtest/gtest.h>

#include <algorithm>

#include "draw_pictures.h"

namespace {

using namespace drawtest;

// Start: a square with a bulging top edge; end: a diamond (all straight). Fill red to blue,
// outline 1 pixel black to 3 pixels green.
Morph squareToDiamond()
{
    Morph m;
    m.id = 1;
    m.startBounds = pixelRect(0, 0, 28, 34);
    m.endBounds = pixelRect(0, 2, 28, 36);
    m.fills = {MorphFillStyle::solid({220, 30, 30, 255}, {30, 30, 220, 255})};
    MorphLineStyle line;
    line.startWidth = 20;
    line.endWidth = 60;
    line.startColor = {0, 0, 0, 255};
    line.endColor = {0, 160, 0, 255};
    m.lines = {line};
    m.startEdges.moveTo(2 * kTwips, 8 * kTwips).setFill1(1).setLine(1);
    m.startEdges.curveTo(14 * kTwips, 0, 26 * kTwips, 8 * kTwips)
        .lineTo(26 * kTwips, 32 * kTwips)
        .lineTo(2 * kTwips, 32 * kTwips)
        .lineTo(2 * kTwips, 8 * kTwips);
    m.endEdges.moveTo(14 * kTwips, 4 * kTwips);
    m.endEdges.lineTo(26 * kTwips, 20 * kTwips)
        .lineTo(14 * kTwips, 36 * kTwips)
        .lineTo(2 * kTwips, 20 * kTwips)
        .lineTo(14 * kTwips, 4 * kTwips);
    return m;
}

Tag placeMorph(uint16_t depth, uint16_t ratio, int32_t x, bool move = false)
{
    Place p;
    p.depth = depth;
    p.move = move;
    if (!move) {
        p.characterId = 1;
    }
    p.matrix = Matrix::translate(x * kTwips, 0);
    p.ratio = ratio;
    return placeObject2(p);
}

TEST(MorphPictures, RatiosZeroHalfAndOne)
{
    Movie m = whiteStage(96, 40);
    m.add(defineMorphShape(squareToDiamond()))
        .add(placeMorph(1, 0, 0))
        .add(placeMorph(2, 32768, 32))
        .add(placeMorph(3, 65535, 64))
        .add(showFrame());
    expectPicture(m, 1, 96, 40, "morph_ratios");
}

TEST(MorphPictures, RatioZeroIsTheStartShape)
{
    const Morph morph = squareToDiamond();
    Movie a = whiteStage(32, 40);
    a.add(defineMorphShape(morph)).add(placeMorph(1, 0, 0)).add(showFrame());
    Shape start = morph.startEdges;
    start.fills = {FillStyle::solid({220, 30, 30, 255})};
    start.lines = {LineStyle::of(20, {0, 0, 0, 255})};
    Movie b = whiteStage(32, 40);
    b.add(defineShape(1, morph.startBounds, start, 3)).add(placeObject(1, 1, Matrix::translate(0, 0))).add(showFrame());
    expectSamePictures(a, 1, b, 1, 32, 40, "morph at ratio 0 against its start shape");
}

TEST(MorphPictures, RatioStepsRedrawLikeAFreshMovie)
{
    // The ratio moves over four frames while a colour transform changes on the third: the
    // dirty-rectangle picture after each frame equals the morph placed fresh in that state.
    const uint16_t ratios[] = {0, 20000, 45000, 65535};
    for (int frames = 2; frames <= 4; ++frames) {
        Movie played = whiteStage(40, 40);
        played.add(defineMorphShape(squareToDiamond()));
        for (int k = 0; k < frames; ++k) {
            Place p;
            p.depth = 1;
            p.move = k != 0;
            if (k == 0) {
                p.characterId = 1;
            }
            p.matrix = Matrix::translate((2 + k) * kTwips, 0);
            p.ratio = ratios[k];
            if (k >= 2) {
                p.cxform = Cxform::multiply(128, 256, 256, 200);
            }
            played.add(placeObject2(p)).add(showFrame());
        }
        Movie fresh = whiteStage(40, 40);
        fresh.add(defineMorphShape(squareToDiamond()));
        Place p;
        p.depth = 1;
        p.characterId = 1;
        p.matrix = Matrix::translate((2 + frames - 1) * kTwips, 0);
        p.ratio = ratios[frames - 1];
        if (frames - 1 >= 2) {
            p.cxform = Cxform::multiply(128, 256, 256, 200);
        }
        fresh.add(placeObject2(p)).add(showFrame());
        expectSamePictures(played, frames, fresh, 1, 40, 40, "after frame " + std::to_string(frames));
    }
}

TEST(MorphPictures, FarApartFillTranslationsMeetHalfWay)
{
    // The start and end bitmap fills lie 2400 pixels either side of where the fill sits at
    // ratio one half: 32-bit interpolation products would wrap on the way.
    Bytes rgba;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t v = static_cast<uint8_t>(x < 4 ? 40 * y : 255 - 20 * x);
            rgba.insert(rgba.end(), {v, static_cast<uint8_t>(255 - v), 120, 255});
        }
    }
    const int32_t far = 2400 * kTwips;
    Morph morph;
    morph.id = 2;
    morph.startBounds = pixelRect(0, 0, 32, 32);
    morph.endBounds = pixelRect(0, 0, 32, 32);
    MorphFillStyle f;
    // Clipped: a wrapped product is off by a multiple of 4096 pixels, which a repeating 8-pixel
    // tile would hide.
    f.type = fill::ClippedBitmap;
    f.bitmapId = 1;
    f.startMatrix = Matrix::scale(kTwips, kTwips, 3 * kTwips - far, 5 * kTwips - far);
    f.endMatrix = Matrix::scale(kTwips, kTwips, 3 * kTwips + far, 5 * kTwips + far);
    morph.fills = {f};
    for (Shape* edges : {&morph.startEdges, &morph.endEdges}) {
        edges->rectangle(2 * kTwips, 2 * kTwips, 28 * kTwips, 28 * kTwips, 1);
    }
    morph.endEdges.records.front().fill1.reset();
    Movie a = whiteStage(32, 32);
    a.add(defineBitsLosslessRgba(1, 8, 8, rgba, 1)).add(defineMorphShape(morph));
    Place p = Place::character(2, 1);
    p.ratio = 32768;
    a.add(placeObject2(p)).add(showFrame());
    Shape still;
    still.fills = {FillStyle::bitmap(1, Matrix::scale(kTwips, kTwips, 3 * kTwips, 5 * kTwips), fill::ClippedBitmap)};
    still.rectangle(2 * kTwips, 2 * kTwips, 28 * kTwips, 28 * kTwips, 1);
    Movie b = whiteStage(32, 32);
    b.add(defineBitsLosslessRgba(1, 8, 8, rgba, 1))
        .add(defineShape(2, pixelRect(0, 0, 32, 32), still, 3))
        .add(placeObject(2, 1, Matrix::identity()))
        .add(showFrame());
    expectSamePictures(a, 1, b, 1, 32, 32, "morph bitmap fill half way");
}

TEST(MorphPictures, TranslucentGradientStaysTranslucentWhenOnlyTheRatioChanges)
{
    // The half-alpha transform comes with the placement; frame 2 changes the ratio alone.
    Morph morph = squareToDiamond();
    MorphFillStyle g;
    g.type = fill::Linear;
    g.startMatrix = Matrix::scale(28.0 * kTwips / 32768.0, 1.0, 14 * kTwips, 0);
    g.endMatrix = Matrix::scale(28.0 * kTwips / 32768.0, 1.0, 14 * kTwips, 0);
    g.gradient = {{0, {255, 0, 0, 255}, 0, {0, 200, 0, 255}}, {255, {0, 0, 255, 255}, 255, {255, 200, 0, 255}}};
    morph.fills = {g};
    auto base = [&]() {
        Movie m = whiteStage(40, 40);
        Shape bar;
        bar.fills = {FillStyle::solid({30, 30, 30, 255})};
        bar.rectangle(0, 16 * kTwips, 40 * kTwips, 6 * kTwips, 1);
        m.add(defineShape(5, pixelRect(0, 0, 40, 40), bar)).add(placeObject(5, 1, Matrix::identity()));
        m.add(defineMorphShape(morph));
        return m;
    };
    Movie played = base();
    Place first = Place::character(1, 2, Matrix::translate(4 * kTwips, 0));
    first.ratio = 0;
    first.cxform = Cxform::multiply(256, 256, 256, 128);
    played.add(placeObject2(first)).add(showFrame());
    Place step;
    step.move = true;
    step.depth = 2;
    step.ratio = 30000;
    played.add(placeObject2(step)).add(showFrame());
    Movie fresh = base();
    Place direct = first;
    direct.ratio = 30000;
    fresh.add(placeObject2(direct)).add(showFrame());
    // Within one step of a 5-bit channel: the gradient's dither phase differs after two frames.
    expectSamePictures(played, 2, fresh, 1, 40, 40, "gradient morph after a ratio step", 10);
}

// ---------------------------------------------------------------------------------------------
// Static text

// Glyphs on the 1024-unit square (scaled by `unit` for DefineFont3): a block, a triangle, a ring
// with a hole and an empty glyph.
Font glyphFont(uint16_t id, int32_t unit)
{
    Font f;
    f.id = id;
    f.name = "Blocks";
    Shape block;
    block.moveTo(0, -700 * unit).setFill1(1);
    block.lineTo(600 * unit, -700 * unit).lineTo(600 * unit, 0).lineTo(0, 0).lineTo(0, -700 * unit);
    Shape triangle;
    triangle.moveTo(300 * unit, -750 * unit).setFill1(1);
    triangle.lineTo(620 * unit, 0).lineTo(-20 * unit, 0).lineTo(300 * unit, -750 * unit);
    Shape ring;
    ring.moveTo(0, -700 * unit).setFill1(1);
    ring.lineTo(600 * unit, -700 * unit).lineTo(600 * unit, 0).lineTo(0, 0).lineTo(0, -700 * unit);
    ring.moveTo(180 * unit, -520 * unit).setFill1(0).setFill0(1);
    ring.lineTo(420 * unit, -520 * unit).lineTo(420 * unit, -180 * unit).lineTo(180 * unit, -180 * unit).lineTo(
        180 * unit, -520 * unit);
    Shape empty;
    f.glyphs = {block, triangle, ring, empty};
    f.codes = {'A', 'B', 'C', ' '};
    return f;
}

std::vector<TextRecord> twoColours(uint16_t fontId, uint32_t spaceIndex = 3)
{
    TextRecord first;
    first.fontId = fontId;
    first.height = 400;
    first.color = Rgba{220, 30, 30, 255};
    first.xOffset = 40;
    first.yOffset = 520;
    first.glyphs = {{0, 260}, {1, 260}, {spaceIndex, 160}, {2, 260}};
    TextRecord second;
    second.color = Rgba{30, 30, 220, 255};
    second.glyphs = {{2, 260}, {0, 260}};
    return {first, second};
}

Movie textMovie(const Tag& font, const std::vector<TextRecord>& records, const Matrix& m = Matrix::identity(),
                int version = 1)
{
    Movie movie = whiteStage(96, 32);
    movie.add(font)
        .add(defineText(2, pixelRect(0, 0, 96, 32), m, records, version))
        .add(placeObject(2, 1, Matrix::translate(0, 0)))
        .add(showFrame());
    return movie;
}

TEST(StaticTextPictures, DefineFont2TextInTwoColours)
{
    // Red block, triangle, space, ring; then in blue a ring and a block.
    expectPicture(textMovie(defineFont2(glyphFont(1, 1)), twoColours(1)), 1, 96, 32, "static_text");
}

TEST(StaticTextPictures, DefineText2AlphaAndTextMatrix)
{
    // Translucent colours (DefineText2) under a text matrix that scales by 1.5 and shifts.
    auto records = twoColours(1);
    records[0].color = Rgba{220, 30, 30, 128};
    expectPicture(textMovie(defineFont2(glyphFont(1, 1)), records, Matrix::scale(1.5, 1.0, -40, -100), 2), 1, 96, 32,
                  "static_text2_matrix");
}

// Pixels mostly covered by ink (some channel below half) and their bounding box.
struct Ink {
    int count = 0;
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
};

Ink inkOf(const Image& img)
{
    Ink ink;
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            if (p[0] < 128 || p[1] < 128 || p[2] < 128) {
                ++ink.count;
                ink.x1 = std::min<int>(ink.x1, x);
                ink.y1 = std::min<int>(ink.y1, y);
                ink.x2 = std::max<int>(ink.x2, x);
                ink.y2 = std::max<int>(ink.y2, y);
            }
        }
    }
    return ink;
}

TEST(StaticTextPictures, DefineFont3GlyphsAreTwentyTimesFiner)
{
    // The same text: glyphs drawn 20 times larger in a DefineFont3 font cover the same pixels as
    // in a DefineFont2 font (up to the rounding of the glyph scale, a part of a pixel along the
    // edges); glyphs of the DefineFont2 size in a DefineFont3 font come out 20 times smaller.
    Image font2;
    Image font3;
    Image font3Small;
    ASSERT_TRUE(renderMovie(textMovie(defineFont2(glyphFont(1, 1)), twoColours(1)), 1, 96, 32, font2));
    ASSERT_TRUE(renderMovie(textMovie(defineFont2(glyphFont(1, 20), 3), twoColours(1)), 1, 96, 32, font3));
    ASSERT_TRUE(renderMovie(textMovie(defineFont2(glyphFont(1, 1), 3), twoColours(1)), 1, 96, 32, font3Small));
    const Ink a = inkOf(font2);
    const Ink b = inkOf(font3);
    ASSERT_GT(a.count, 300);
    EXPECT_NEAR(b.count, a.count, a.count / 10);
    EXPECT_NEAR(b.x1, a.x1, 1);
    EXPECT_NEAR(b.y1, a.y1, 1);
    EXPECT_NEAR(b.x2, a.x2, 1);
    EXPECT_NEAR(b.y2, a.y2, 1);
    EXPECT_LT(inkOf(font3Small).count, a.count / 20);
}

TEST(StaticTextPictures, GlyphIndexPastTheFontDrawsNothing)
{
    // Index 200 in a font of four glyphs: drawn like the empty glyph, the pen still advances.
    expectSamePictures(textMovie(defineFont2(glyphFont(1, 1)), twoColours(1, 200)), 1,
                       textMovie(defineFont2(glyphFont(1, 1)), twoColours(1, 3)), 1, 96, 32,
                       "glyph index past the font");
}

TEST(StaticTextPictures, MissingFontDrawsNoGlyphs)
{
    Movie a = textMovie(defineFont2(glyphFont(1, 1)), twoColours(7));
    Movie b = whiteStage(96, 32);
    b.add(showFrame());
    expectSamePictures(a, 1, b, 1, 96, 32, "text whose font is not defined");
}

TEST(StaticTextPictures, ColourChangeAndMoveRedrawLikeAFreshMovie)
{
    // Frame 2 changes only the colour transform, frame 3 moves the text as well.
    const Cxform tint = Cxform::multiply(64, 256, 128, 256);
    for (int frames = 2; frames <= 3; ++frames) {
        Movie played = whiteStage(96, 32);
        played.add(defineFont2(glyphFont(1, 1)))
            .add(defineText(2, pixelRect(0, 0, 96, 32), Matrix::identity(), twoColours(1)))
            .add(placeObject(2, 1, Matrix::translate(0, 0)))
            .add(showFrame());
        Place recolour;
        recolour.move = true;
        recolour.depth = 1;
        recolour.cxform = tint;
        played.add(placeObject2(recolour)).add(showFrame());
        if (frames == 3) {
            played.add(placeObject2(Place::moveTo(1, Matrix::translate(3 * kTwips, 2 * kTwips)))).add(showFrame());
        }
        Movie fresh = whiteStage(96, 32);
        Place p = Place::character(2, 1, frames == 3 ? Matrix::translate(3 * kTwips, 2 * kTwips) : Matrix::identity());
        p.cxform = tint;
        fresh.add(defineFont2(glyphFont(1, 1)))
            .add(defineText(2, pixelRect(0, 0, 96, 32), Matrix::identity(), twoColours(1)))
            .add(placeObject2(p))
            .add(showFrame());
        expectSamePictures(played, frames, fresh, 1, 96, 32, "after frame " + std::to_string(frames));
    }
}

}  // namespace
