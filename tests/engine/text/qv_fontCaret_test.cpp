// Caret, scroll and hit positions over a laid-out field: line tops and first indices with the
// empty lines of extra breaks, bottomScroll, the caret of an index, the index under a point,
// and character-to-byte positions of 8-bit text.
#include "text_fixture.h"

namespace {

class CaretTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        g_textFakeHost.charWidth = 10;
        format = newFormat();
        format->size = 10;
        selection = EditSelection{0, 0, 0};
        actor.selection = &selection;
        actor.worldBounds = {100, 50, 299, 149};
        definition = EditTextDefinition{};
        definition.scroll = 1;   // scroll
        definition.hscroll = 0;   // hscroll
    }
    void TearDown() override
    {
        if (actor.renderHandle != 0) {
            auto* f = static_cast<FieldLayout*>(qva_cacheHandleData(cache, actor.renderHandle));
            qv_fontFreeFieldLayout(heap(), f);
            qva_cacheFreeHandle(cache, actor.renderHandle);
            actor.renderHandle = 0;
        }
        freeFormat(format);
        TextTest::TearDown();
    }
    // Lays the text out into the actor's field layout (8-bit below version 6).
    FieldLayout* lay(const std::string& text, int32_t width = 200, uint8_t wordWrap = 1)
    {
        if (actor.renderHandle == 0) {
            actor.renderHandle = qva_cacheAllocHandle(cache, sizeof(FieldLayout));
            actor.fieldLayout = 1;
        }
        auto* f = static_cast<FieldLayout*>(qva_cacheHandleData(cache, actor.renderHandle));
        qv_fontFreeFieldLayout(heap(), f);
        f->geometry = static_cast<FieldGeometry*>(qv_knlMalloc(heap(), sizeof(FieldGeometry)));
        std::memset(f->geometry, 0, sizeof *f->geometry);
        f->geometry->leftInset = 2;
        f->geometry->topInset = 3;
        f->geometry->availWidth = static_cast<int16_t>(width);
        f->geometry->availHeight = 100;
        TextFieldFlags flags{};
        flags.sixteenBit = pool.swfVersion >= 6 ? 1 : 0;
        std::vector<uint16_t> w = wide(text);
        const void* t = flags.sixteenBit ? static_cast<const void*>(w.data()) : text.c_str();
        uint8_t multiline = 1;
        EXPECT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), t, static_cast<int32_t>(text.size()), &flags, format,
                                             nullptr, &f->paragraphs, &multiline));
        EXPECT_EQ(1, qv_fontLayoutText(context(), heap(), 0, 10, nullptr, f->paragraphs,
                                       flags.sixteenBit ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT, width, 1,
                                       wordWrap, 0, 0, &f->lines, &actor.worldMatrix));
        return f;
    }
    const uint8_t* def() const { return reinterpret_cast<const uint8_t*>(&definition); }
    CaretPosition caret(int32_t index)
    {
        auto* f = static_cast<FieldLayout*>(qva_cacheHandleData(cache, actor.renderHandle));
        CaretPosition c;
        qv_fontCaretPosition(&c, &pool, &actor, def(), f->lines, index);
        return c;
    }
    int32_t hit(int32_t x, int32_t y, int32_t mode = 0)
    {
        auto* f = static_cast<FieldLayout*>(qva_cacheHandleData(cache, actor.renderHandle));
        const TextRun* run = nullptr;
        return qv_fontCharAtPoint(&pool, &actor, def(), f, mode, x, y, &run);
    }

    TextFormatRec* format = nullptr;
    EditSelection selection{};
    EditTextDefinition definition{};
};

TEST_F(CaretTest, LinesWithExtraBreaksHaveEmptyLines)
{
    format->leading = 2;
    FieldLayout* f = lay("ab\n\n\ncd\nef");   // "ab" + 3 breaks: two empty lines follow it
    struct Case {
        int32_t line;
        int32_t top;
        int32_t start;
    };
    const Case cases[] = {{1, 0, 0}, {2, 12, 3}, {3, 24, 4}, {4, 36, 5}, {5, 48, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.top, qv_fontLineTop(f->lines, c.line, 0x10000));
        EXPECT_EQ(c.start, qv_fontLineStartIndex(f->lines, c.line));
    }
    // bottomScroll: the last line whose bottom fits.
    EXPECT_EQ(5, qv_fontBottomLine(f->lines, 1, 100, 0x10000));
    EXPECT_EQ(3, qv_fontBottomLine(f->lines, 1, 34, 0x10000));
    EXPECT_EQ(4, qv_fontBottomLine(f->lines, 2, 34, 0x10000));
}

TEST_F(CaretTest, CaretOfAnIndex)
{
    format->indent = 5;
    lay("ab\ncd");
    struct Case {
        int32_t index;
        int16_t x, y, line;
    };
    // x = leftInset 2 + line x; y = topInset 3 + line top.
    const Case cases[] = {
        {0, 2 + 5, 3, 1},        // the indent of the paragraph's first line
        {1, 2 + 5 + 10, 3, 1},
        {2, 2 + 5 + 20, 3, 1},   // the end of a line with a break
        {3, 2 + 5, 13, 2},
        {5, 2 + 5 + 20, 13, 2},  // the end of the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CaretPosition p = caret(c.index);
        EXPECT_EQ(c.x, p.x);
        EXPECT_EQ(c.y, p.y);
        EXPECT_EQ(c.line, p.line);
        EXPECT_EQ(10, p.height);
    }
    EXPECT_EQ(QV_FONT_NO_POSITION, caret(-1).x);
    EXPECT_EQ(QV_FONT_NO_POSITION, caret(9).x);
    actor.selection = nullptr;
    EXPECT_EQ(QV_FONT_NO_POSITION, caret(0).y);
}

TEST_F(CaretTest, CaretFollowsAlignmentAndScroll)
{
    lay("ab\ncd\nef");
    FieldLayout* f = static_cast<FieldLayout*>(qva_cacheHandleData(cache, actor.renderHandle));
    f->lines->align = QV_FONT_ALIGN_RIGHT;          // room 200, line 20 wide
    f->lines->next->align = QV_FONT_ALIGN_CENTER;
    EXPECT_EQ(2 + 200 - 20 - 1, caret(0).x);
    EXPECT_EQ(2 + 90, caret(3).x);
    definition.scroll = 2;                          // scrolled one line down
    definition.hscroll = 4;
    EXPECT_EQ(3 + 10 - 10, caret(3).y);
    EXPECT_EQ(2 + 92 - 4, caret(3).x);        // the room grows by hscroll
}

TEST_F(CaretTest, IndexUnderAPoint)
{
    lay("abc\n");
    // Field pixels: px = x - 100 - 2, py = y - 50 - 3.
    struct Case {
        int32_t x, y, mode, index;
    };
    const Case cases[] = {
        {102 + 0, 53 + 5, 0, 0},
        {102 + 14, 53 + 5, 0, 1},    // left of the middle of b
        {102 + 16, 53 + 5, 0, 2},    // right of its middle: the index after it
        {102 + 16, 53 + 5, 1, 1},    // the character under the point
        {102 + 25, 53 + 5, 1, 2},
        {102 + 80, 53 + 5, 1, -1},   // past the text of the line
        {102 + 80, 53 + 5, 0, 3},
        {102 + 5, 53 + 40, 0, 4},    // below the last line, which ends with a break
        {90, 40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(c.index, hit(c.x, c.y, c.mode));
    }
    lay("ab\ncd");
    EXPECT_EQ(4, hit(102 + 10, 53 + 15));       // second line
    EXPECT_EQ(4, hit(102 + 10, 53 + 60));       // below: the last line is used
}

class CaretEightBitTest : public CaretTest {
protected:
    uint8_t version() const override { return 5; }
};

TEST_F(CaretEightBitTest, CharactersToBytes)
{
    FieldLayout* f = lay("a\xB0\xA1" "b\ncd", 200, 0);
    struct Case {
        int32_t chars, bytes;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        EXPECT_EQ(c.bytes, qv_fontCharToByte(f->lines, c.chars));
    }
    EXPECT_EQ(-1, qv_fontCharToByte(nullptr, 0));
    EXPECT_EQ(2, qv_fontCharCount8("\xB0\xA1" "c", 3));
    EXPECT_EQ(2, qv_fontCharCount8("a\xB0", 2));   // a lead byte at the end counts alone
    // The caret of character 2 (after the double-byte one) stands after three bytes.
    EXPECT_EQ(2 + 30, caret(2).x);
}

}  // namespace
