// Fonts, font information, glyph decoding, static texts and edit texts.
#include <gtest/gtest.h>

#include <string>

#include "defs_fixture.h"
#include "qva_parserFont.h"
#include "qva_parserText.h"

using namespace swftest;

namespace {

// One style change (fill 1), then three straight edges; the tests below expect exactly three edges
// and one change per glyph.
Shape glyphSquare()
{
    Shape g;
    g.setFill1(1).straight(100, 0).straight(0, 100).straight(-100, 0);
    return g;
}

// Two identical square glyphs; the second code, 0x4E00, does not fit in a byte.
Font twoGlyphFont(uint16_t id)
{
    Font f;
    f.id = id;
    f.name = "Serif";
    f.glyphs = {glyphSquare(), glyphSquare()};
    f.codes = {'A', 0x4E00};
    f.bold = true;
    return f;
}

class FontTextTest : public DefsTest {
protected:
    // Walk results are dropped; tests that check them call walkAll themselves.
    void play(Movie m)
    {
        loadMovie(m);
        walkAll();
    }
    // When the record is missing, the expectation fails and a zeroed head is returned, so callers
    // read a glyph count of 0 instead of crashing.
    FontDefinitionHead fontHead(uint16_t id)
    {
        FontDefinitionHead h{};
        uint8_t* d = get(id);
        EXPECT_NE(nullptr, d);
        if (d != nullptr) {
            std::memcpy(&h, d, sizeof h);
        }
        return h;
    }
};

TEST_F(FontTextTest, DefineFontCountsGlyphEdgesAndDecodesAGlyph)
{
    Movie m;
    m.add(defineFont(twoGlyphFont(3)));
    play(m);
    uint8_t* d = get(3);
    ASSERT_NE(nullptr, d);
    FontDefinitionHead h = fontHead(3);
    ASSERT_EQ(2, h.glyphCount);
    EXPECT_EQ(3, at<uint16_t>(d, h.edgeCountsOffset));
    EXPECT_EQ(1, d[h.changeCountsOffset]);
    // Decoding: the buffer head, the EdgeRun, one StyleChange, three edges.
    uint32_t glyphAt = at<uint32_t>(d, QVA_FONT_HEAD_SIZE);
    qva_streamSeek(timeline, static_cast<int32_t>(glyphAt), QVWA_SEEK_SET);
    // Exact size for one change and three edges; the decoder must report using all of it.
    std::vector<uint8_t> buffer(QVA_GLYPH_RUN_OFFSET + sizeof(EdgeRun) + sizeof(StyleChange) + 3 * sizeof(ShapeEdge));
    int32_t used = qva_parserDecodeGlyphShape(0, timeline, buffer.data(), static_cast<uint32_t>(buffer.size()), 1);
    EXPECT_EQ(static_cast<int32_t>(buffer.size()), used);
    EdgeRun run = at<EdgeRun>(buffer.data(), QVA_GLYPH_RUN_OFFSET);
    EXPECT_EQ(3u, run.edgeCount);
    EXPECT_EQ(1u, run.changeCount);
    EXPECT_EQ(1, run.fillsUsed);
    // changesOffset is relative to the run, not to the buffer start. The change ends at edge index
    // 3. The glyph's fill style 1 reads back as 0, and the unset fill 0 and line style read back
    // as 0xFFFF.
    StyleChange c = at<StyleChange>(buffer.data(), QVA_GLYPH_RUN_OFFSET + run.changesOffset);
    EXPECT_EQ(3u, c.endIndex);
    EXPECT_EQ(0xFFFF, c.fillStyle0);
    EXPECT_EQ(0, c.fillStyle1);
    EXPECT_EQ(0xFFFF, c.lineStyle);
    // A buffer one edge short is refused, not overrun.
    qva_streamSeek(timeline, static_cast<int32_t>(glyphAt), QVWA_SEEK_SET);
    EXPECT_EQ(-1, qva_parserDecodeGlyphShape(0, timeline, buffer.data(), static_cast<uint32_t>(buffer.size()) - 1, 1));
}

TEST_F(FontTextTest, DefineFontWithFirstOffsetBelowTwoHasNoGlyphs)
{
    // Raw body: font id 5, then a first u16 offset of 0 or 1; both must give zero glyphs.
    for (uint8_t first : {0, 1}) {
        Movie m;
        m.add(rawTag(tag::DefineFont, {5, 0, first, 0}));
        play(m);
        EXPECT_EQ(0, fontHead(5).glyphCount);
        TearDownLoad();
    }
}

// The second DefineFontInfo names the same font as "Other" but is ignored: the attachment keeps
// "Serif". Its codes are u16, with 0x4E00 second. The font head's info field holds the same
// handle.
TEST_F(FontTextTest, FontInfoAttachesOnceWithItsCodes)
{
    Font f = twoGlyphFont(3);
    Movie m;
    m.add(defineFont(f)).add(defineFontInfo(f));
    Font other = f;
    other.name = "Other";
    m.add(defineFontInfo(other));
    play(m);
    uint16_t handle = qva_cacheGetAttachment(cache, 3, 0, 1);
    ASSERT_NE(0, handle);
    auto* info = static_cast<const uint8_t*>(qva_cacheHandleData(cache, handle));
    FontInfoHead fi = at<FontInfoHead>(info, 0);
    EXPECT_STREQ("Serif", reinterpret_cast<const char*>(info + fi.nameOffset));
    EXPECT_EQ(0x4E00, at<uint16_t>(info, fi.codesOffset + 2));
    EXPECT_EQ(handle, static_cast<uint16_t>(fontHead(3).info));
}

namespace {
// Hooks for wrapping the real row-13 handler: the wrapper calls it, then records the pool's parse
// mode.
TagHandler g_realFontInfo = nullptr;
std::vector<uint8_t> g_modesAfterFontInfo;
int32_t fontInfoRecordingMode(ParseContext* c, ByteStream* s, const TagCall* tag)
{
    int32_t r = g_realFontInfo(c, s, tag);
    g_modesAfterFontInfo.push_back(c->pool->parseMode);
    return r;
}
}  // namespace

TEST_F(FontTextTest, FontInfoPutsTheParseModeBackOnEveryPath)
{
    // Attached, already attached, and naming no font: each reader leaves the walk's mode as it was.
    Font f = twoGlyphFont(3);
    Font missing = twoGlyphFont(9);
    Movie m;
    m.add(defineFont(f)).add(defineFontInfo(f)).add(defineFontInfo(f)).add(defineFontInfo(missing));
    // Only after loading is the table row swapped, so the walk below goes through the wrapper.
    loadMovie(m);
    g_realFontInfo = table[13].handler;
    table[13].handler = fontInfoRecordingMode;
    g_modesAfterFontInfo.clear();
    // The walk runs in seek mode. All three tags must leave it there: the first attaches, the
    // second repeats it, and the third names missing font 9.
    walk(timeline, QVA_PARSE_SEEK);
    EXPECT_EQ((std::vector<uint8_t>{QVA_PARSE_SEEK, QVA_PARSE_SEEK, QVA_PARSE_SEEK}), g_modesAfterFontInfo);
}

// A 255-byte name is kept whole with its NUL, so the codes start at least 256 bytes after it. The
// second glyph's edge count is still 3.
TEST_F(FontTextTest, DefineFont2KeepsLongNameWideCodesAndAdvances)
{
    Font f = twoGlyphFont(4);
    f.name = std::string(255, 'n');
    f.layout = FontLayout{};
    f.layout->ascent = 800;
    f.layout->advances = {500, -20};
    Movie m;
    m.add(defineFont2(f));
    play(m);
    uint8_t* d = get(4);
    ASSERT_NE(nullptr, d);
    FontDefinitionHead h = fontHead(4);
    const uint8_t* info = d + h.info;
    FontInfoLayout fi = at<FontInfoLayout>(info, 0);
    EXPECT_EQ(255, fi.head.nameLength);
    EXPECT_EQ(std::string(255, 'n'), std::string(reinterpret_cast<const char*>(info + fi.head.nameOffset)));
    EXPECT_GE(fi.head.codesOffset, fi.head.nameOffset + 256);
    EXPECT_EQ(0x4E00, at<uint16_t>(info, fi.head.codesOffset + 2));
    EXPECT_EQ(800, fi.ascent);
    EXPECT_EQ(-20, at<int16_t>(info, fi.advancesOffset + 2));
    EXPECT_EQ(3, at<uint16_t>(d, h.edgeCountsOffset + 2));
    EXPECT_EQ(4, qva_cacheFindFontByName(cache, std::string(255, 'n').c_str(), 0));
    // Parsed again after a purge, the font is listed once.
    qva_cachePurge(cache);
    ASSERT_NE(nullptr, get(4));
    MovieSlot* slot = qva_cacheGetSlot(cache, 0);
    ASSERT_NE(nullptr, slot->fonts);
    EXPECT_EQ(nullptr, slot->fonts->next);
}

// Both text versions store scaled values: xOffset -25 becomes -20, advances 213 and -5 become 170
// and -4, and translation 20 becomes 16. Colour is packed 5-6-5, so red 255 gives 0xF800. Version
// 1 forces alpha to 255, while version 2 keeps 128. The second record sets no font or colour, so
// its colour and alpha stay 0. The glyph total is 2 + 1 = 3.
TEST_F(FontTextTest, StaticTextConvertsOffsetsAndAdvances)
{
    for (int version : {1, 2}) {
        TextRecord r1;
        r1.fontId = 3;
        r1.color = Rgba{255, 0, 0, 128};
        r1.xOffset = -25;
        r1.glyphs = {{1, 213}, {0, -5}};
        TextRecord r2;
        r2.glyphs = {{1, 20}};
        Movie m;
        m.add(defineFont(twoGlyphFont(3)));
        m.add(defineText(7, pixelRect(0, 0, 10, 10), Matrix::translate(20, 0), {r1, r2}, version));
        play(m);
        uint8_t* d = get(7);
        ASSERT_NE(nullptr, d);
        TextDefinitionHead h = at<TextDefinitionHead>(d, 0);
        EXPECT_EQ(version == 1 ? QVA_CHAR_TEXT : QVA_CHAR_TEXT2, h.characterType);
        EXPECT_EQ(3u, h.glyphTotal);
        ASSERT_EQ(2u, h.recordCount);
        EXPECT_EQ(16, h.matrix.tx);
        uint32_t o1 = at<uint32_t>(d, h.tableOffset), o2 = at<uint32_t>(d, h.tableOffset + 4);
        TextRecordHead t1 = at<TextRecordHead>(d, o1), t2 = at<TextRecordHead>(d, o2);
        EXPECT_EQ(3, t1.fontId);
        EXPECT_EQ(-20, t1.xOffset);
        EXPECT_EQ(0xF800, t1.colour);
        EXPECT_EQ(version == 1 ? 255 : 128, t1.alpha);
        EXPECT_EQ(240, t1.height);
        TextGlyphEntry g0 = at<TextGlyphEntry>(d, o1 + t1.glyphsOffset);
        TextGlyphEntry g1 = at<TextGlyphEntry>(d, o1 + t1.glyphsOffset + sizeof g0);
        EXPECT_EQ(1u, g0.index);
        EXPECT_EQ(170, g0.advance);
        EXPECT_EQ(-4, g1.advance);
        EXPECT_EQ(0, t2.colour);
        EXPECT_EQ(0, t2.alpha);
        EXPECT_EQ(1, t2.glyphCount);
        TearDownLoad();
    }
}

TEST_F(FontTextTest, TextFieldWiderThan32BitsIsRefused)
{
    // Raw DefineText body: id, bounds, matrix, a glyph-bit width of 33, an advance width of 8,
    // then the end byte. The 33-bit width must make the first walk result QVA_ERR_DATA.
    BitWriter w;
    w.u16(7);
    writeRect(w, pixelRect(0, 0, 1, 1));
    writeMatrix(w, Matrix::identity());
    w.u8(33);
    w.u8(8);
    w.u8(0);
    Movie m;
    m.add(rawTag(tag::DefineText, w.data()));
    loadMovie(m);
    std::vector<int32_t> r = walkAll();
    EXPECT_EQ(QVA_ERR_DATA, r[0]);
}

// One edit-text case: movie version, flags added to Border, and layout inputs, then the expected
// stored values.
struct EditCase {
    uint8_t version;
    uint16_t extraFlags;
    uint16_t left;
    uint16_t indent;
    int16_t leading;
    uint16_t wantLeft, wantIndent, wantLeading, wantAlign;
    uint8_t wantBold;
};

TEST_F(FontTextTest, EditTextLayoutLimitsHtmlAlignmentAndFontStyle)
{
    // Margin 14400, indent -14400 and leading -7200 are kept; one step past each zeroes all three.
    // With HTML, bold is 0, and alignment is 0 under version 7 but 2 under version 8.
    const EditCase cases[] = {
        {8, 0, 14400, static_cast<uint16_t>(-14400), -7200, 14400, static_cast<uint16_t>(-14400),
         static_cast<uint16_t>(-7200), 2, 1},
        {8, 0, 14401, static_cast<uint16_t>(-14401), -7201, 0, 0, 0, 2, 1},
        {7, edit::Html, 10, 0, 0, 10, 0, 0, 0, 0},
        {8, edit::Html, 10, 0, 0, 10, 0, 0, 2, 0},
    };
    for (const EditCase& c : cases) {
        Movie m;
        m.version = c.version;
        m.add(defineFont2(twoGlyphFont(3)));
        EditText e;
        e.id = 9;
        e.flags = static_cast<uint16_t>(edit::Border | c.extraFlags);
        e.fontId = 3;
        e.layout = EditText::Layout{2, c.left, 0, c.indent, c.leading};
        e.variableName = "v";
        e.initialText = "hi";
        m.add(defineEditText(e));
        play(m);
        uint8_t* d = get(9);
        ASSERT_NE(nullptr, d);
        EditTextDefinition t = at<EditTextDefinition>(d, 0);
        EXPECT_EQ(c.wantLeft, t.leftMargin);
        EXPECT_EQ(c.wantIndent, t.indent);
        EXPECT_EQ(c.wantLeading, t.leading);
        EXPECT_EQ(c.wantAlign, t.alignment);
        EXPECT_EQ(c.wantBold, t.bold);
        EXPECT_EQ(1, t.border);
        EXPECT_STREQ("v", reinterpret_cast<const char*>(d + t.variableOffset));
        EXPECT_STREQ("hi", reinterpret_cast<const char*>(d + t.textOffset));
        ASSERT_NE(0, t.fontNameHandle);
        EXPECT_STREQ("Serif", static_cast<const char*>(qva_cacheHandleData(cache, t.fontNameHandle)));
        // Each case frees the font-name handle before the next load.
        qva_cacheFreeHandle(cache, t.fontNameHandle);
        TearDownLoad();
    }
}

// Version 7 HTML without a layout still takes bold from DefineFontInfo, and italic stays 0.
TEST_F(FontTextTest, HtmlEditTextWithoutLayoutKeepsTheFontStyle)
{
    Movie m;
    m.version = 7;
    m.add(defineFont(twoGlyphFont(3))).add(defineFontInfo(twoGlyphFont(3)));
    EditText e;
    e.id = 9;
    e.flags = edit::Html;
    e.fontId = 3;
    e.variableName = "v";
    m.add(defineEditText(e));
    play(m);
    uint8_t* d = get(9);
    ASSERT_NE(nullptr, d);
    EditTextDefinition t = at<EditTextDefinition>(d, 0);
    EXPECT_EQ(1, t.bold);  // DefineFontInfo's bold bit is 0x02
    EXPECT_EQ(0, t.italic);
    ASSERT_NE(0, t.fontNameHandle);
    qva_cacheFreeHandle(cache, t.fontNameHandle);
}

// With a font class and no font id, the font id and the name handle stay 0. The empty variable
// name takes only its NUL, so the text starts one byte after it.
TEST_F(FontTextTest, EditTextWithClassAndNoFontAndEmptyVariable)
{
    EditText e;
    e.id = 9;
    e.fontClass = "MyFont";
    e.variableName = "";
    e.initialText = "x";
    Movie m;
    m.add(defineEditText(e));
    play(m);
    uint8_t* d = get(9);
    ASSERT_NE(nullptr, d);
    EditTextDefinition t = at<EditTextDefinition>(d, 0);
    EXPECT_EQ(0, t.fontId);
    EXPECT_EQ(0, t.fontNameHandle);
    EXPECT_STREQ("MyFont", reinterpret_cast<const char*>(d + t.classNameOffset));
    EXPECT_EQ(t.variableOffset + 1, t.textOffset);
    EXPECT_STREQ("x", reinterpret_cast<const char*>(d + t.textOffset));
}

// Without the terminator the string runs to the tag's end, and the first walk result must be
// QVA_ERR_DATA.
TEST_F(FontTextTest, EditTextStringWithoutTerminatorFails)
{
    EditText e;
    e.id = 9;
    e.variableName = "abc";
    Tag t = defineEditText(e);
    t.body.pop_back();  // the variable name's NUL
    Movie m;
    m.add(t);
    loadMovie(m);
    EXPECT_EQ(QVA_ERR_DATA, walkAll()[0]);
}

}  // namespace
