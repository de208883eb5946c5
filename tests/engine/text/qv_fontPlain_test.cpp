// HTML to plain text: tags dropped, <br>, <p> (but the first), <sbr> and <tab> to characters,
// entities decoded (kept as written when white space is condensed), colours read.
#include "text_fixture.h"

namespace {

class PlainTest : public TextTest {};

// Only the second <p> gives a line feed, so "<p>a</p><p>b</p>" becomes "a\nb". The self-closing
// <br/> and <BR /> give nothing, while <sbr/> and <sbr > do. &nbsp; becomes a blank but &copy;
// stays as written.
TEST_F(PlainTest, StripsTagsAndDecodesEntities)
{
    struct Case {
        std::string html;
        uint8_t condense;
        std::string plain;
    };
    const Case cases[] = {
        {"<p>a</p><p>b</p>", 0, "a\nb"},
        {"<P ALIGN=\"center\">a</P><p align=\"left\">b</p>", 0, "a\nb"},
        {"a<br>b<BR>c", 0, "a\nb\nc"},
        {"a<br/>b<BR />c", 0, "abc"},
        {"a<sbr/>b<sbr >c<sbrx>d", 0, "a\nb\ncd"},
        {"<b>bold</b> <i>it</i> <u>u</u>", 0, "bold it u"},
        {"<font face=\"Arial\" size=\"12\" color=\"#FF0000\">red</font>", 0, "red"},
        {"a<tab>b<TAB>c", 0, "a\tb\tc"},
        {"<textformat leftmargin=\"10\">x</textformat>", 0, "x"},
        {"&lt;a&gt; &amp; &quot;q&quot;&nbsp;&copy;", 0, "<a> & \"q\" &copy;"},
        {"a   b\t\r\nc", 1, "a b c"},
        {"  a", 1, "a"},
        {"&lt; x", 1, "&lt; x"},
        {"<p>unclosed <b", 0, "unclosed "},
        {"<", 0, ""},
    };
    // With condensing on, runs of blanks, tabs and breaks become one blank, leading ones are
    // dropped, and entities stay undecoded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        uint8_t allocated = 0;
        char* plain = qv_fontStripHtml(heap(), c.html.c_str(), c.condense, &allocated);
        ASSERT_NE(nullptr, plain);
        EXPECT_EQ(1, allocated);
        EXPECT_EQ(c.plain, std::string(plain));
        // In every case here the output is no longer than its input.
        EXPECT_LE(std::strlen(plain), c.html.size());
        qv_knlFree(heap(), plain);
    }
}

// Empty input and a failed allocation both give back the caller's own pointer with allocated 0, so
// the caller frees only when allocated is 1.
TEST_F(PlainTest, EmptyTextOrNoMemoryReturnsTheInput)
{
    uint8_t allocated = 1;
    const char* empty = "";
    EXPECT_EQ(empty, qva_actorsPoolDrawingStripHtml(&pool, nullptr, empty, &allocated));
    EXPECT_EQ(0, allocated);
    const char* text = "<b>x</b>";
    failAllocation(1);
    EXPECT_EQ(text, qva_actorsPoolDrawingStripHtml(&pool, nullptr, text, &allocated));
    failAllocation(0);
    EXPECT_EQ(0, allocated);
}

TEST_F(PlainTest, ColourDigits)
{
    struct Case {
        const char* text;
        uint32_t rgb;
    };
    // Six hex digits make RRGGBB. Missing digits read as 0 ("12" is 0x120000), and non-hex digits
    // read as 0 too ("zz00AB").
    const Case cases[] = {{"FF0000", 0xFF0000}, {"00ff7f", 0x00FF7F}, {"12", 0x120000}, {"zz00AB", 0x0000AB},
                          {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.rgb, qv_htmlTextParseColor(c.text));
    }
}

}  // namespace
