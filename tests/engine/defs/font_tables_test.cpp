// DefineFont2/3 tables: glyphless fonts (device fonts) with and without a code-table offset,
// code tables as wide as the wide-codes flag says, and code-table offsets outside the tag.
#include <gtest/gtest.h>

#include <string>

#include "defs_fixture.h"
#include "qva_parserFont.h"

using namespace swftest;

namespace {

constexpr uint16_t kFontId = 3;
constexpr uint16_t kShapeId = 8;

// Body bytes before the offset table: id, flags, language, name length, name, glyph count.
size_t offsetTableAt(const Font& f) { return 2 + 3 + f.name.size() + 2; }

// The writer always puts a code-table offset; a glyphless font as movies write it has none.
Tag withoutCodeTableOffset(const Font& f, int version)
{
    Tag t = defineFont2(f, version);
    auto at = t.body.begin() + static_cast<std::ptrdiff_t>(offsetTableAt(f));
    t.body.erase(at, at + 2);
    return t;
}

Shape square()
{
    Shape g;
    g.setFill1(1).straight(100, 0).straight(0, 100).straight(-100, 0);
    return g;
}

class FontTablesTest : public DefsTest {
protected:
    // Every tag read: the font, the shape, the frame, the end.
    static std::vector<int32_t> walkedToTheEnd(uint16_t fontCode)
    {
        return {fontCode, tag::DefineShape, tag::ShowFrame, 0};
    }
    // Loads the font tag followed by a shape and a frame; the walk's results (tag codes).
    std::vector<int32_t> play(const Tag& font)
    {
        Movie m;
        m.add(font);
        Shape s;
        s.fills = {FillStyle::solid({1, 2, 3, 255})};
        s.rectangle(0, 0, 100, 100, 1, 0);
        m.add(defineShape(kShapeId, pixelRect(0, 0, 5, 5), s, 1));
        m.add(showFrame());
        loadMovie(m);
        return walkAll();
    }
    FontInfoLayout info(uint8_t* d)
    {
        FontDefinitionHead h = at<FontDefinitionHead>(d, 0);
        return at<FontInfoLayout>(d + h.info, 0);
    }
};

TEST_F(FontTablesTest, GlyphlessFontLoadsAndTheMovieGoesOn)
{
    // The 19-byte device font of a real movie: wide codes, no layout, name "_typewriter".
    const Bytes corpus = {0x03, 0x00, 0x04, 0x01, 0x0c, '_', 't', 'y', 'p', 'e', 'w',
                          'r', 'i', 't', 'e', 'r', 0x00, 0x00, 0x00};
    struct Case {
        const char* name;
        int version;
        bool layout;
        bool codeOffset;
    };
    const Case cases[] = {
        {"font2, no layout, no offset", 2, false, false}, {"font2, no layout, offset", 2, false, true},
        {"font2, layout, no offset", 2, true, false},     {"font2, layout, offset", 2, true, true},
        {"font3, layout, no offset", 3, true, false},     {"font3, layout, offset", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Font f;
        f.id = kFontId;
        f.name = "Dev";
        if (c.layout) {
            f.layout = FontLayout{};
            f.layout->ascent = 900;
            f.layout->descent = 200;
            f.layout->leading = 40;
        }
        Tag t = c.codeOffset ? defineFont2(f, c.version) : withoutCodeTableOffset(f, c.version);
        EXPECT_EQ(walkedToTheEnd(t.code), play(t));
        uint8_t* d = get(kFontId);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(0, at<FontDefinitionHead>(d, 0).glyphCount);
        FontInfoLayout fi = info(d);
        if (c.layout) {
            EXPECT_EQ(900, fi.ascent);
            EXPECT_EQ(200, fi.descent);
            EXPECT_EQ(40, fi.leading);
        }
        EXPECT_EQ(kFontId, qva_cacheFindFontByName(cache, "Dev", 0));
        EXPECT_NE(nullptr, get(kShapeId));
        TearDownLoad();
    }
    EXPECT_EQ(walkedToTheEnd(tag::DefineFont2), play(rawTag(tag::DefineFont2, corpus)));
    EXPECT_EQ(kFontId, qva_cacheFindFontByName(cache, "_typewriter", 0));
}

TEST_F(FontTablesTest, CodesAreAsWideAsTheFlagSays)
{
    for (int version : {2, 3}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (wide ? " wide" : " narrow"));
            Font f;
            f.id = kFontId;
            f.name = "TestFont";
            f.glyphs = {square(), square(), square()};
            f.codes = {'a', 'b', static_cast<uint16_t>(wide ? 0x4E00 : 'c')};
            f.wideCodes = wide;
            f.layout = FontLayout{};
            f.layout->ascent = 800;
            f.layout->descent = 100;
            f.layout->leading = 60;
            f.layout->advances = {500, 600, -7};
            f.layout->kerning = {{'a', 'b', -3}};
            Tag t = defineFont2(f, version);
            EXPECT_EQ(walkedToTheEnd(t.code), play(t));
            uint8_t* d = get(kFontId);
            ASSERT_NE(nullptr, d);
            const uint8_t* ib = d + at<FontDefinitionHead>(d, 0).info;
            FontInfoLayout fi = info(d);
            if (wide) {
                EXPECT_EQ('a', at<uint16_t>(ib, fi.head.codesOffset));
                EXPECT_EQ('b', at<uint16_t>(ib, fi.head.codesOffset + 2));
                EXPECT_EQ(0x4E00, at<uint16_t>(ib, fi.head.codesOffset + 4));
            } else {
                EXPECT_EQ('a', ib[fi.head.codesOffset]);
                EXPECT_EQ('b', ib[fi.head.codesOffset + 1]);
                EXPECT_EQ('c', ib[fi.head.codesOffset + 2]);
            }
            EXPECT_EQ(800, fi.ascent);
            EXPECT_EQ(100, fi.descent);
            EXPECT_EQ(60, fi.leading);
            EXPECT_EQ(500, at<int16_t>(ib, fi.advancesOffset));
            EXPECT_EQ(600, at<int16_t>(ib, fi.advancesOffset + 2));
            EXPECT_EQ(-7, at<int16_t>(ib, fi.advancesOffset + 4));
            TearDownLoad();
        }
    }
}

TEST_F(FontTablesTest, CodeTableOffsetOutsideTheTagIsRefused)
{
    Font f;
    f.id = kFontId;
    f.name = "F";
    f.glyphs = {square()};
    f.codes = {'a'};
    f.layout = FontLayout{};
    // One glyph, narrow offsets: the code-table offset is the table's second u16.
    const size_t codeOffsetAt = offsetTableAt(f) + 2;
    for (uint16_t forged : {uint16_t{0}, uint16_t{3}, uint16_t{0x7FFF}}) {
        SCOPED_TRACE(forged);
        Tag t = defineFont2(f, 3);
        t.body[codeOffsetAt] = static_cast<uint8_t>(forged);
        t.body[codeOffsetAt + 1] = static_cast<uint8_t>(forged >> 8);
        std::vector<int32_t> r = play(t);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(QVA_ERR_DATA, r[0]);
        TearDownLoad();
    }
}

}  // namespace
