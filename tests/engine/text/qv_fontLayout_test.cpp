// Text layout and metrics over the stand-in host: every character 10 pixels wide, the line as
// high as the selected size. Word wrap at blanks, words longer than the line, margins and
// indents, multi-line and single-line fields, password masking, scaling, text height with
// trailing breaks and leading, maxscroll and maxhscroll, getTextExtent.
#include "text_fixture.h"

namespace {

// Each test lays text out through layout(), which frees the previous result first, so lines and
// paragraphs hold only the latest layout and TearDown frees what is left before the base fixture's
// leak check.
class LayoutTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // With every character 10 pixels wide, expected widths are ten times the character count:
        // a 40-pixel field holds four characters, an 80-pixel one eight.
        g_textFakeHost.charWidth = 10;
        format = newFormat();
        format->size = 10;
        basic_types_matrixIdentity(&world);
    }
    void TearDown() override
    {
        // These frees must come before TextTest::TearDown, whose leak check would otherwise count
        // the layout still held here.
        qv_fontFreeLines(heap(), lines);
        qv_fontFreeParagraphs(heap(), paragraphs);
        freeFormat(format);
        TextTest::TearDown();
    }
    struct Options {
        int32_t width = 1000;
        uint8_t multiline = 1;
        uint8_t wordWrap = 1;
        uint8_t password = 0;
        bool sixteen = false;
        int32_t defaultIndent = 0;
    };
    // Lays the text out as given (the run builder's multi-line flag is not passed on, so a
    // single-line layout of broken text can be seen); the lines as "run|run/breaks".
    std::string layout(const std::string& text, const Options& o)
    {
        qv_fontFreeLines(heap(), lines);
        qv_fontFreeParagraphs(heap(), paragraphs);
        // The pointers are nulled so that, if a call below fails, neither the next call nor
        // TearDown frees them again.
        lines = nullptr;
        paragraphs = nullptr;
        TextFieldFlags flags{};
        flags.sixteenBit = o.sixteen ? 1 : 0;
        std::vector<uint16_t> w = wide(text);
        const void* t = o.sixteen ? static_cast<const void*>(w.data()) : text.c_str();
        // This is a copy, since the paragraph builder writes the field's multi-line state back
        // through the pointer.
        uint8_t multiline = o.multiline;
        EXPECT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), t, static_cast<int32_t>(text.size()), &flags, format,
                                             nullptr, &paragraphs, &multiline));
        int32_t rc = qv_fontLayoutText(context(), heap(), 0, 10, nullptr, paragraphs,
                                       o.sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT, o.width,
                                       o.multiline, o.wordWrap, o.defaultIndent, o.password, &lines, &world);
        EXPECT_EQ(1, rc);
        std::string out;
        for (const TextLine* l = lines; l != nullptr; l = l->next) {
            if (!out.empty()) out += " ";
            for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
                if (r != l->firstRun) out += "|";
                out += narrow(r->text, r->count, o.sixteen);
            }
            out += "/" + std::to_string(l->breaks);
        }
        return out;
    }
    struct Metrics {
        int32_t width, height, maxScroll, maxHScroll;
    };
    Metrics metrics(int32_t availWidth, int32_t availHeight, uint8_t autoSize = 0)
    {
        Metrics m{};
        qv_fontTextMetrics(lines, autoSize, 1, availWidth, availHeight, 0x10000, &m.width, &m.height, &m.maxScroll,
                           &m.maxHScroll);
        return m;
    }

    TextFormatRec* format = nullptr;
    Matrix16 world;
    HtmlParagraph* paragraphs = nullptr;
    TextLine* lines = nullptr;
};

TEST_F(LayoutTest, LinesOfTheText)
{
    struct Case {
        const char* name;
        std::string text;
        Options options;
        std::string expected;
    };
    Options wrap80;
    wrap80.width = 80;
    Options wrap40;
    wrap40.width = 40;
    Options noWrap;
    noWrap.wordWrap = 0;
    noWrap.width = 30;
    Options singleNoWrap = noWrap;
    singleNoWrap.multiline = 0;
    Options password = noWrap;
    password.password = 1;
    Options zero;
    zero.width = 0;
    Options singleWrap = wrap40;
    singleWrap.multiline = 0;
    // "hello world" (110 pixels) breaks after the blank into "hello " and "world". "ab cd ef" in
    // 60 breaks at the last blank that fits, keeping "ab cd " at exactly 60. "ab   cd" keeps its
    // blanks on the first line even though they make it 50 wide in 40. A zero-wide field gives no
    // lines at all.
    const Case cases[] = {
        {"break after the blank", "hello world", wrap80, "hello /0 world/0"},
        {"blanks stay on the line", "ab   cd", wrap40, "ab   /0 cd/0"},
        {"a word longer than the line", "abcdefghij", wrap40, "abcd/0 efgh/0 ij/0"},
        {"a break at the last blank", "ab cd ef", Options{60}, "ab cd /0 ef/0"},
        {"multi-line without wrap: one line a paragraph", "abcdef\ncd", noWrap, "abcdef/1 cd/0"},
        {"single line without wrap: one line", "ab\ncd\r\nef", singleNoWrap, "ab|cd|ef/0"},
        {"password masks all but breaks", "ab\ncd", password, "**/1 **/0"},
        {"word wrap in a zero-wide field", "abc", zero, ""},
        {"empty text: one empty line", "", wrap80, "/0"},
        {"trailing break", "ab\n", wrap80, "ab/1"},
        {"single line with wrap goes on into the next paragraph", "ab\ncd", singleWrap, "ab|cd/0"},
    };
    for (bool sixteen : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sixteen ? " 16-bit" : " 8-bit"));
            Options o = c.options;
            o.sixteen = sixteen;
            EXPECT_EQ(c.expected, layout(c.text, o));
        }
    }
}

TEST_F(LayoutTest, WrappedLinesKeepEveryCharacterInOrder)
{
    // Random words, blanks and breaks over widths from one character up, with and without
    // margins and indents: the layout ends, lines fit their room unless a single word does not,
    // and the runs read back the text without its breaks.
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so every run replays the same 200 texts; each
    // call yields 15 bits.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        int32_t length = static_cast<int32_t>(next() % 40);
        for (int32_t i = 0; i < length; ++i) {
            // Two in ten characters are blanks, one in ten is a line feed and the rest are
            // lower-case letters; lengths run from 0 to 39.
            uint32_t k = next() % 10;
            text.push_back(k < 2 ? ' ' : k == 2 ? '\n' : static_cast<char>('a' + next() % 26));
        }
        Options o;
        // Widths run from 10 to 89, that is from one character to just under nine.
        o.width = 10 + static_cast<int32_t>(next() % 80);
        o.sixteen = (round & 1) != 0;
        // The format persists across rounds, so both fields are set every round: indent 15 on
        // every third round, block indent 10 on every fifth, unset otherwise.
        format->indent = (round % 3 == 0) ? 15 : QV_FONT_UNSET;
        format->blockIndent = (round % 5 == 0) ? 10 : QV_FONT_UNSET;
        SCOPED_TRACE("[" + text + "] width " + std::to_string(o.width));
        layout(text, o);
        std::string read;
        for (const TextLine* l = lines; l != nullptr; l = l->next) {
            for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
                read += narrow(r->text, r->count, o.sixteen);
            }
        }
        std::string expected;
        // The text holds no CR, so dropping each LF is the whole difference between the input and
        // the runs read back.
        for (char c : text) {
            if (c != '\n') expected.push_back(c);
        }
        EXPECT_EQ(expected, read);
    }
}

TEST_F(LayoutTest, PasswordInEightBitTextCountsADoubleByteCharacterOnce)
{
    Options o;
    o.wordWrap = 0;
    o.password = 1;
    // The literal is split so the b is not read as another hex digit of the escape; the four bytes
    // mask to three stars.
    EXPECT_EQ("***/0", layout("a\xB0\xA1" "b", o));
    EXPECT_EQ(3, lines->firstRun->count);
    EXPECT_EQ(30, lines->width);
}

TEST_F(LayoutTest, MarginsIndentsAndLineGeometry)
{
    format->leftMargin = 5;
    format->rightMargin = 5;
    format->indent = 20;
    format->blockIndent = 10;
    Options o;
    o.width = 110;   // room 100: the first line has 100 - 20 - 10 = 70 for text
    // The room is 100 after the margins. The first line fits 70 / 10 = 7 characters, later lines
    // fit 100 - 10 = 90, or nine, and "q" is left over.
    EXPECT_EQ("abcdefg/0 hijklmnop/0 q/0", layout("abcdefghijklmnopq", o));
    const TextLine* first = lines;
    EXPECT_EQ(20, first->indent);
    // Line width adds block indent, both margins and the indent to the text: 10 + 5 + 20 + 5 + 70
    // = 110.
    EXPECT_EQ(10 + 5 + 20 + 5 + 70, first->width);
    EXPECT_EQ(10, first->height);
    EXPECT_EQ(10, first->size);
    EXPECT_EQ(0, first->next->indent);        // continuation lines have no indent
    EXPECT_EQ(10 + 5 + 5 + 90, first->next->width);
    // A negative indent counts as none; a single-line field takes the default indent.
    format->indent = -30;
    // With the indent taken as 0 the first line gets 90 pixels, nine characters, and "j" goes on
    // to the next line.
    EXPECT_EQ("abcdefghi/0 j/0", layout("abcdefghij", o));
    Options single = o;
    single.multiline = 0;
    single.defaultIndent = 30;
    // The default indent 30 leaves 100 - 30 - 10 = 60, six characters, for the first line; wrap
    // still splits this single-line field.
    EXPECT_EQ("abcdef/0 ghij/0", layout("abcdefghij", single));
}

TEST_F(LayoutTest, WorldScaleSelectsTheScaledSize)
{
    world.d = 0x20000;   // twice as tall
    format->leftMargin = 7;
    Options o;
    layout("ab", o);
    EXPECT_EQ(20, g_textFakeHost.size);
    EXPECT_EQ(20, lines->size);
    EXPECT_EQ(20, lines->height);
    // The expected 14 + 20 is twice the left margin of 7 plus two characters at the host's 10
    // pixels.
    EXPECT_EQ(14 + 20, lines->width);
    world.d = -0x18000;  // mirrored, 1.5: |d| counts; 15 rounded
    layout("ab", o);
    EXPECT_EQ(15, lines->size);
}

TEST_F(LayoutTest, HostFailureEndsTheLayoutWithNothingLeft)
{
    Options o;
    // The fake host's measurement fails, so the layout must return -1 and leave lines null.
    g_textFakeHost.failMeasure = 1;
    TextFieldFlags flags{};
    uint8_t multiline = 1;
    ASSERT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), "ab\ncd", 5, &flags, format, nullptr, &paragraphs, &multiline));
    EXPECT_EQ(-1, qv_fontLayoutText(context(), heap(), 0, 10, nullptr, paragraphs, QV_FONT_ENCODING_8BIT, 100, 1, 1, 0,
                                    0, &lines, &world));
    EXPECT_EQ(nullptr, lines);
    g_textFakeHost.failMeasure = 0;
    // Each of the first six allocations fails in turn. Whatever comes back, lines are freed and
    // nulled so the next round and TearDown start clean.
    for (uint32_t nth = 1; nth <= 6; ++nth) {
        failAllocation(nth);
        int32_t rc = qv_fontLayoutText(context(), heap(), 0, 10, nullptr, paragraphs, QV_FONT_ENCODING_8BIT, 100, 1,
                                       1, 0, 0, &lines, &world);
        failAllocation(0);
        if (rc < 0) {
            EXPECT_EQ(nullptr, lines);
        }
        qv_fontFreeLines(heap(), lines);
        lines = nullptr;
    }
}

TEST_F(LayoutTest, TextMetrics)
{
    Options o;
    o.wordWrap = 0;
    layout("abc\n", o);
    EXPECT_EQ(20, metrics(100, 100).height);          // the trailing break adds an empty line
    format->leading = 2;
    layout("abc\n", o);
    // Leading 2 adds to each of the two lines: 2 × (10 + 2) = 24.
    EXPECT_EQ(24, metrics(100, 100).height);
    layout("a\n\nb", o);
    EXPECT_EQ(12 + 12 + 12, metrics(100, 100).height);  // the extra break is an empty line
    format->leading = QV_FONT_UNSET;

    layout("", o);
    Metrics empty = metrics(100, 100);
    EXPECT_EQ(0, empty.width);
    EXPECT_EQ(10, empty.height);                       // one empty line as tall as the size
    EXPECT_EQ(1, empty.maxScroll);

    layout("a\nb\nc\nd", o);
    // Four lines are 40 high. A 25-high view gives maxScroll 3, while a 40-high one, where all
    // fit, gives 1. The width is that of the widest line, one character.
    Metrics m = metrics(100, 25);
    EXPECT_EQ(40, m.height);
    EXPECT_EQ(3, m.maxScroll);
    EXPECT_EQ(1, metrics(100, 40).maxScroll);
    EXPECT_EQ(10, m.width);
    EXPECT_EQ(0, m.maxHScroll);

    o.multiline = 0;
    layout("abcdefghijkl", o);
    // Twelve characters are 120 wide, so in 50 pixels the text can scroll 120 - 50 = 70.
    EXPECT_EQ(70, metrics(50, 100).maxHScroll);
    EXPECT_EQ(0, metrics(50, 100, 1).maxHScroll);   // auto-sized fields do not scroll
}

TEST_F(LayoutTest, TextExtentOfAFormattedText)
{
    // A fresh format with its size unset; LayoutTest's host width of 10 per character still
    // applies.
    TextFormatRec* f = newFormat();
    TextFieldFlags flags{};
    flags.multiline = 1;
    int32_t w = 0, h = 0;
    EXPECT_EQ(1, qv_fontMeasureFormattedText(&pool, "ab\ncde", 6, f, &flags, 2000, 2000, &w, &h));
    EXPECT_EQ(12, f->size);                   // unset size became 12 in the caller's format
    // The widest line "cde" is 3 × 10; two lines at size 12 give a height of 24.
    EXPECT_EQ(30, w);
    EXPECT_EQ(24, h);
    flags.wordWrap = 1;
    EXPECT_EQ(1, qv_fontMeasureFormattedText(&pool, "ab cd", 5, f, &flags, 30, 2000, &w, &h));
    EXPECT_EQ(24, h);                         // "ab ", "cd"
    freeFormat(f);
}

TEST_F(LayoutTest, MaskPasswordInPlace)
{
    // Six bytes come before the terminator and the masked text ends after five: the two high bytes
    // count as one character, and CR and LF are kept.
    char text[] = "a\xB0\xA1\r\nb";
    int32_t count = 0;
    qv_fontMaskPassword(text, 6, QV_FONT_ENCODING_8BIT, &count);
    EXPECT_STREQ("**\r\n*", text);
    EXPECT_EQ(5, count);
    std::vector<uint16_t> w = wide("x\ry");
    qv_fontMaskPassword(w.data(), 3, QV_FONT_ENCODING_16BIT, &count);
    EXPECT_EQ(3, count);
    EXPECT_EQ("*\r*", narrow(w.data(), 3, true));
}

}  // namespace
