// Glyph layout of embedded-font text fields: run fonts, wrapping, alignment, line breaks,
// passwords and the measuring walk, over the fonts of a played movie.
#include "outline_fixture.h"

namespace {

using namespace outline;

// Lays a text out in a box 0..right (twips) wide, from (0, 0).
struct Layout {
    Glyphs glyphs{64};
    Rect16 box{0, 0, 0, 100};

    Layout(ActorsPool* pool, const Paragraphs& p, int32_t rightTwips, uint16_t font = kFontF, uint8_t wrap = 1,
           uint8_t password = 0, int32_t leading = 0)
    {
        box.x2 = static_cast<int16_t>(rightTwips / kTwips);
        GlyphLayoutParams params{};
        params.defaultFontId = font;
        params.slot = 0;
        params.paragraphs = p.first;
        params.wordWrap = wrap;
        params.leading = leading;
        params.password = password;
        params.sixteenBit = 1;
        GlyphLayoutBox frame{&box, 0, 0, 0, 0, 0};
        qva_actorsPoolDrawingLayoutGlyphs(pool, &params, &frame, &glyphs.out);
    }
    uint32_t count() const { return glyphs.out.count; }
};

TEST(OutlineLayout, WrapsWordsAndKeepsOverflowingSpaces)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    ASSERT_NE(nullptr, pool);
    struct Case {
        const char* what;
        const char* text;
        int32_t right;
        std::vector<std::pair<int32_t, int32_t>> at;  // x, y of each glyph
    };
    const int32_t l2 = kLine + kAscent;
    const std::vector<Case> cases = {
        // A word longer than the line, without a space before it, wraps at each glyph that overflows.
        {"long word", "WWW", 1000, {{0, kAscent}, {0, l2}, {0, kLine + l2}}},
        // The space passing the right limit stays on the line; the next word wraps after it.
        {"space overflow",
         "aaaaa a",
         1000,
         {{0, kAscent}, {200, kAscent}, {400, kAscent}, {600, kAscent}, {800, kAscent}, {1000, kAscent}, {0, l2}}},
        // A word wraps at the last space before it, and its glyphs keep their spacing.
        {"word wrap", "ab ba", 1000, {{0, kAscent}, {200, kAscent}, {600, kAscent}, {0, l2}, {400, l2}}},
        // Two consecutive breaks move the next paragraph down by two lines.
        {"two breaks", "a\r\rb", 1000, {{0, kAscent}, {0, 2 * kLine + kAscent}}},
        // A single glyph wider than the line stays where it is.
        {"one wide glyph", "W", 400, {{0, kAscent}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paragraphs p(pool, c.text);
        Layout l(pool, p, c.right);
        ASSERT_EQ(c.at.size(), l.count());
        for (uint32_t i = 0; i < l.count(); ++i) {
            EXPECT_EQ(c.at[i].first, l.glyphs.x(i)) << i;
            EXPECT_EQ(c.at[i].second, l.glyphs.y(i)) << i;
        }
    }
}

TEST(OutlineLayout, LineStartsAndSpacesAreFlagged)
{
    Played played(movieWith(field(kFontF, 0, "")));
    Paragraphs p(played.pool(), "ab ba");
    Layout l(played.pool(), p, 1000);
    ASSERT_EQ(5u, l.count());
    const uint8_t expected[] = {QVA_GLYPH_LINE_START, 0, QVA_GLYPH_SPACE, QVA_GLYPH_LINE_START, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i], l.glyphs.flags[i]) << i;
    }
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0, 2, 1}),
              std::vector<int32_t>(l.glyphs.indices.begin(), l.glyphs.indices.begin() + 5));
    EXPECT_EQ(2, l.glyphs.lines[3]);
}

TEST(OutlineLayout, AlignmentUsesTheSlackOfEachLine)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    struct Case {
        int32_t align;
        const char* text;
        int32_t firstX;
    };
    const Case cases[] = {
        {QV_FONT_ALIGN_RIGHT, "aaaaa", 0},   // exactly as wide as the box: slack 0, not moved
        {QV_FONT_ALIGN_RIGHT, "aaaa", 200},  // slack 200
        {QV_FONT_ALIGN_CENTER, "aaa", 200},  // slack 400, half of it
        {QV_FONT_ALIGN_JUSTIFY, "aaa", 0},   // laid out as left
        {QV_FONT_ALIGN_RIGHT, "aaaaaa", 0},  // wider than the box (no wrap): negative slack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Paragraphs p(pool, c.text, kSize, c.align);
        Layout l(pool, p, 1000, kFontF, 0);
        ASSERT_GT(l.count(), 0u);
        EXPECT_EQ(c.firstX, l.glyphs.x(0));
        EXPECT_EQ(kAscent, l.glyphs.y(0));
    }
}

TEST(OutlineLayout, PasswordFieldsShowStarGlyphs)
{
    Played played(movieWith(field(kFontF, 0, "")));
    Paragraphs p(played.pool(), "ab b");
    Layout l(played.pool(), p, 2000, kFontF, 1, 1);
    ASSERT_EQ(4u, l.count());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(3, l.glyphs.indices[i]) << i;
        EXPECT_EQ(static_cast<int32_t>(i) * kAdvA, l.glyphs.x(i)) << i;
    }
}

TEST(OutlineLayout, RunFontsByNameNeedTheirBoldAndItalicStyle)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    // No bold "F": the run shows nothing.
    Paragraphs bold(pool, "ab", kSize, 0, "F", 1, 0);
    EXPECT_EQ(0u, Layout(pool, bold, 2000).count());
    // The italic "F" is font 3; the plain one is font 1, the first in id order.
    Paragraphs italic(pool, "ab", kSize, 0, "F", 0, 1);
    Layout li(pool, italic, 2000);
    ASSERT_EQ(2u, li.count());
    EXPECT_EQ(kFontFItalic, li.glyphs.fonts[0]);
    Paragraphs plain(pool, "ab", kSize, 0, "F", 0, 0);
    Layout lp(pool, plain, 2000);
    ASSERT_EQ(2u, lp.count());
    EXPECT_EQ(kFontF, lp.glyphs.fonts[0]);
    // An unknown name shows nothing either.
    Paragraphs unknown(pool, "ab", kSize, 0, "Nope", 0, 0);
    EXPECT_EQ(0u, Layout(pool, unknown, 2000).count());
}

TEST(OutlineLayout, DefineFont3MetricsAreTwentyTimesFiner)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    GlyphRunFont f2{};
    GlyphRunFont f3{};
    ASSERT_EQ(1, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, kFontF, 0, kSize * kTwips, 1, 0, 0, &f2));
    ASSERT_EQ(1, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, kFontG, 0, kSize * kTwips, 1, 0, 0, &f3));
    EXPECT_EQ(kAscent, f2.ascent);
    EXPECT_EQ(kDescent, f2.descent);
    EXPECT_EQ(kAscent / 20, f3.ascent);
    EXPECT_EQ(kDescent / 20, f3.descent);
    for (int32_t glyph = 0; glyph < 5; ++glyph) {
        EXPECT_EQ(qva_actorsPoolDrawingGlyphAdvance(&f2, glyph, kSize * kTwips) / 20,
                  qva_actorsPoolDrawingGlyphAdvance(&f3, glyph, kSize * kTwips))
            << glyph;
    }
    EXPECT_EQ(kAdvW, qva_actorsPoolDrawingGlyphAdvance(&f2, 4, kSize * kTwips));
}

TEST(OutlineLayout, FontsWithoutLayoutsAdvanceByTheirSize)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    GlyphRunFont old{};
    ASSERT_EQ(1, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, kFontOld, 0, 400, 1, 0, 0, &old));
    EXPECT_EQ(0, old.hasLayout);
    EXPECT_EQ(200, old.ascent);
    EXPECT_EQ(400, qva_actorsPoolDrawingGlyphAdvance(&old, 1, 400));
    // DefineFontInfo codes are 8-bit: 'b' is glyph 1, a character above 255 has no glyph.
    const uint16_t text[] = {'b', 0x162, 0};
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    int32_t left = 2;
    uint32_t ch = 0;
    EXPECT_EQ(1, qva_actorsPoolDrawingNextGlyph(&at, &left, &ch, &old, 1, 0));
    EXPECT_EQ(-1, qva_actorsPoolDrawingNextGlyph(&at, &left, &ch, &old, 1, 0));
    EXPECT_EQ(0x162u, ch);
    EXPECT_EQ(0, left);
    // The device font has no glyphs; an id that is no font is not found.
    GlyphRunFont device{};
    EXPECT_EQ(1, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, kFontDevice, 0, 400, 1, 0, 0, &device));
    EXPECT_EQ(0, device.glyphCount);
    EXPECT_EQ(0, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, kField, 0, 400, 1, 0, 0, &device));
    EXPECT_EQ(0, qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, 999, 0, 400, 1, 0, 0, &device));
}

TEST(OutlineLayout, EightBitTextReadsTwoByteCharacters)
{
    GlyphRunFont font{};
    const uint16_t codes[] = {'a', 0x8140, '*'};
    font.codes = reinterpret_cast<const uint8_t*>(codes);
    font.glyphCount = 3;
    font.wideCodes = 1;
    const uint8_t text[] = {'a', 0x81, 0x40, 0x81};
    const uint8_t* at = text;
    int32_t left = 4;
    uint32_t ch = 0;
    EXPECT_EQ(0, qva_actorsPoolDrawingNextGlyph(&at, &left, &ch, &font, 0, 0));
    EXPECT_EQ(1, qva_actorsPoolDrawingNextGlyph(&at, &left, &ch, &font, 0, 0));
    EXPECT_EQ(0x8140u, ch);
    // A lead byte at the very end is a character by itself.
    EXPECT_EQ(-1, qva_actorsPoolDrawingNextGlyph(&at, &left, &ch, &font, 0, 0));
    EXPECT_EQ(0x81u, ch);
    EXPECT_EQ(0, left);
    EXPECT_EQ(-1, qva_actorsPoolDrawingFindCode16(font.codes, 0, 'a'));
    EXPECT_EQ(-1, qva_actorsPoolDrawingFindCode8(nullptr, 0, 'a'));
}

TEST(OutlineLayout, NamesCompareUtf8WithUcs2)
{
    const uint8_t utf8[] = {'F', 0xC3, 0xA9, 'x'};  // "Féx"
    const uint16_t same[] = {'F', 0xE9, 'x'};
    const uint16_t other[] = {'F', 0xE8, 'x'};
    EXPECT_EQ(1, qva_actorsPoolDrawingNameEquals(same, 3, utf8, 4, 3));
    EXPECT_EQ(0, qva_actorsPoolDrawingNameEquals(other, 3, utf8, 4, 3));
    EXPECT_EQ(0, qva_actorsPoolDrawingNameEquals(same, 2, utf8, 4, 3));
}

TEST(OutlineMeasure, ScrollLimitsAndTextSize)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    // Four lines of 399 twips in a visible height of 800: lines 1 and 2 fit, scrolling to 3
    // shows the last two.
    Paragraphs p(pool, "a\rab\ra\rbbbbbb");
    GlyphLayoutParams params{};
    params.defaultFontId = kFontF;
    params.paragraphs = p.first;
    params.sixteenBit = 1;
    GlyphMeasure m{};
    qva_actorsPoolDrawingMeasureGlyphs(pool, &params, 1020, 0, 0, 800, 3, &m);
    EXPECT_EQ(4, m.lineCount);
    EXPECT_EQ(3, m.maxScroll);
    EXPECT_EQ(4 * kLine, m.textHeight);
    EXPECT_EQ(2 * kLine, m.scrollTop);
    // Without wrapping the widest line (2400) plus the right inset and 20 is the width.
    EXPECT_EQ(2420, m.textWidth);
    EXPECT_EQ(2420 - 1020, m.maxHScroll);
    // Wrapping at 1000: the last word wraps twice at its overflowing glyphs (two lines more).
    params.wordWrap = 1;
    qva_actorsPoolDrawingMeasureGlyphs(pool, &params, 1020, 0, 0, 800, 1, &m);
    EXPECT_EQ(6, m.lineCount);
    EXPECT_EQ(1020, m.textWidth);
    EXPECT_EQ(0, m.maxHScroll);
    EXPECT_EQ(0, m.scrollTop);
}

TEST(OutlineMeasure, MeasuringAndLayingOutWrapAlike)
{
    Played played(movieWith(field(kFontF, 0, "")));
    ActorsPool* pool = played.pool();
    const char* texts[] = {"ab ba ab ba", "WWW a W", "a  b   W ab", "bbbbbbbbbbbbbbbbbbbbbbbb"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Paragraphs p(pool, text);
        Layout l(pool, p, 1000);
        ASSERT_GT(l.count(), 0u);
        GlyphLayoutParams params{};
        params.defaultFontId = kFontF;
        params.paragraphs = p.first;
        params.sixteenBit = 1;
        params.wordWrap = 1;
        GlyphMeasure m{};
        qva_actorsPoolDrawingMeasureGlyphs(pool, &params, 1020, 0, 0, 100000, 1, &m);
        EXPECT_EQ(l.glyphs.lines[l.count() - 1], m.lineCount);
        EXPECT_EQ(l.glyphs.y(l.count() - 1) - kAscent + kLine, m.textHeight);
    }
}

TEST(OutlineLayout, CapacityBoundsTheGlyphs)
{
    Played played(movieWith(field(kFontF, 0, "")));
    Paragraphs p(played.pool(), "ab\rab\rab");
    Glyphs g(3);
    Rect16 box{0, 0, 100, 100};
    GlyphLayoutParams params{};
    params.defaultFontId = kFontF;
    params.paragraphs = p.first;
    params.sixteenBit = 1;
    GlyphLayoutBox frame{&box, 0, 0, 0, 0, 0};
    qva_actorsPoolDrawingLayoutGlyphs(played.pool(), &params, &frame, &g.out);
    EXPECT_EQ(3u, g.out.count);
    EXPECT_EQ(kLine + kAscent, g.y(2));
}

}  // namespace

namespace {

using namespace outline;

TEST(OutlineFieldBox, FourEdgesClockwiseInsideTheInsets)
{
    Played played(movieWith(field(kFontF, 0, "")));
    const Rect16 rect{0, 0, 10, 5};
    ShapeRenderRecord* box = qva_actorsPoolDrawingFieldBox(played.pool(), &rect, 1, 2, 1, 1, 7);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(1, box->hasFills);
    EXPECT_EQ(1, box->maxLineWidth);
    ASSERT_EQ(4u, box->edgeCount);
    const auto* edges = reinterpret_cast<const ShapeEdge*>(reinterpret_cast<uint8_t*>(box) + box->edgesOffset);
    const int32_t corners[5][2] = {{16, 16}, {128, 16}, {128, 64}, {16, 64}, {16, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i][0], edges[i].x0) << i;
        EXPECT_EQ(corners[i][1], edges[i].y0) << i;
        EXPECT_EQ(corners[i + 1][0], edges[i].x1) << i;
        EXPECT_EQ(corners[i + 1][1], edges[i].y1) << i;
        EXPECT_EQ((corners[i][0] + corners[i + 1][0]) / 2, edges[i].cx) << i;
        EXPECT_EQ(1, edges[i].straight);
    }
    StyleChange c;
    std::memcpy(&c, reinterpret_cast<uint8_t*>(box) + box->styleChangesOffset, sizeof(c));
    EXPECT_EQ(4u, c.endIndex);
    EXPECT_EQ(0xFFFF, c.fillStyle0);
    EXPECT_EQ(7, c.fillStyle1);
    EXPECT_EQ(0, c.lineStyle);
    qv_knlFree(played.heap(), box);
}

}  // namespace
