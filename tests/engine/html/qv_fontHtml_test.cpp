// The HTML text reader: normalising into XML, paragraphs and runs from p, font, b, i, u, a, br
// and soft breaks, entities, 8-bit and 16-bit fields, hostile texts and failed allocations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_font.h"
#include "qv_fontHtml.h"
#include "qv_gxml.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "test_host.h"

namespace {

// An engine instance over the test host, a resource cache of one movie of a chosen SWF version
// and a bare actors pool record over it (no script engine: the running version is the pool's
// own). The field format: size 12, blue, not bold, right-aligned. Every test ends with a leak
// check.
class HtmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        host = testhost_create();
        engine = testhost_engineCreate(host, 4u << 20);
        ASSERT_NE(nullptr, engine);
        makeCache(8);
        field = static_cast<TextFormatRec*>(qv_knlMalloc(heap(), sizeof(TextFormatRec)));
        ASSERT_NE(nullptr, field);
        qv_fontInitFormat(field);
        field->size = 12;
        field->color = 0x0000FF;
        field->bold = 0;
        field->alignCode = QV_FONT_ALIGN_RIGHT;
    }
    void TearDown() override
    {
        qv_fontFreeFormat(heap(), field);
        qv_knlFree(heap(), field);
        dropCache();
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    EngineHandle* heap() const { return engine->handle; }
    EngineContext* context() const { return engine->context; }

    void makeCache(uint8_t swfVersion)
    {
        dropCache();
        movie[3] = swfVersion;
        cache = qva_cacheCreate(heap(), nullptr, "", QVA_SLOT_SWF, swfVersion, 0, 0, 1, movie, sizeof movie);
        ASSERT_NE(nullptr, cache);
        std::memset(static_cast<void*>(&pool), 0, sizeof pool);
        pool.engine = heap();
        pool.cache = cache;
        pool.swfVersion = swfVersion;
    }
    void dropCache()
    {
        if (cache != nullptr) {
            qva_cacheDestroy(cache);
            cache = nullptr;
        }
    }
    // Makes the nth engine allocation from now fail (0: none fail).
    void failAllocation(uint32_t nth)
    {
        context()->allocTest.failNth = nth;
        context()->allocTest.count = 0;
        context()->allocTest.sticky = 0;
        context()->allocTest.failures = 0;
    }
    static std::string narrow(const void* text, int32_t count, bool sixteen)
    {
        std::string out;
        const auto* b = static_cast<const uint8_t*>(text);
        for (int32_t i = 0; i < count; ++i) {
            if (sixteen) {
                uint16_t u = 0;
                std::memcpy(&u, b + 2 * i, 2);
                out.push_back(static_cast<char>(u));
            } else {
                out.push_back(static_cast<char>(b[i]));
            }
        }
        return out;
    }

    // Reads `text`; 1 with first filled, else 0.
    int32_t parse(const std::string& text)
    {
        return qv_htmlTextParse(&pool, heap(), text.c_str(), &first, &flags, field);
    }
    void release()
    {
        qv_htmlTextFreeRuns(first.runs, heap());
        qv_htmlTextFreeParagraphs(first.next, heap());
        std::memset(&first, 0, sizeof first);
    }
    bool sixteen() const { return flags.sixteenBit != 0; }
    static std::string runText(const HtmlRun* r, bool sixteen)
    {
        return r->text == nullptr ? "" : narrow(r->text, qv_fontStrLen(r->text, sixteen ? 1 : 0), sixteen);
    }
    // "run|run/breaks" per paragraph, e.g. "ab|c/2 d/0".
    std::string describe() const
    {
        std::string out;
        for (const HtmlParagraph* p = &first; p != nullptr; p = p->next) {
            if (!out.empty()) out += " ";
            for (const HtmlRun* r = p->runs; r != nullptr; r = r->next) {
                if (r != p->runs) out += "|";
                out += runText(r, sixteen());
            }
            out += "/" + std::to_string(p->breaks);
        }
        return out;
    }
    const HtmlRun* runAt(int32_t paragraph, int32_t index) const
    {
        const HtmlParagraph* p = &first;
        for (int32_t i = 0; p != nullptr && i < paragraph; ++i) p = p->next;
        const HtmlRun* r = p != nullptr ? p->runs : nullptr;
        for (int32_t i = 0; r != nullptr && i < index; ++i) r = r->next;
        return r;
    }
    static std::string normalize(const std::string& text, uint8_t condense, int32_t capacity = -1)
    {
        auto length = static_cast<int32_t>(text.size());
        if (capacity < 0) capacity = length + 2000;
        std::vector<char> out(static_cast<size_t>(capacity) + 1, 0);
        int32_t n = qv_htmlTextNormalize(text.c_str(), length, out.data(), capacity, condense);
        return std::string(out.data(), static_cast<size_t>(n));
    }

    uint8_t movie[16] = {'F', 'W', 'S', 8};
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    ResourceCache* cache = nullptr;
    ActorsPool pool;
    TextFormatRec* field = nullptr;
    TextFieldFlags flags{0, 0, 1, 0, 0, 0, 1, 1};
    HtmlParagraph first{};
};

TEST_F(HtmlTest, NormaliserMakesWellFormedXml)
{
    struct Case {
        const char* text;
        uint8_t condense;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 0, "<p>abc</p>"},
        {"a\nb\r\nc", 0, "<p>a<sbr/>b<sbr/><sbr/>c</p>"},
        {"a\tb", 0, "<p>a    b</p>"},
        {"<p>a</p><P>b</P>", 0, "<p><p>a<sbr/></p><P>b<sbr/></P></p>"},
        {"a<br>b<BR>c<Br>d", 0, "<p>a<br/>b<BR/>c<Br/>d</p>"},
        // Break tags already closed, or with attributes, stay well formed.
        {"a<br/>b<br />c<br clear=\"all\">d", 0, "<p>a<br/>b<br />c<br clear=\"all\"/>d</p>"},
        // Other names that begin like br or p are left alone.
        {"<bro>x</bro></pre>", 0, "<p><bro>x</bro></pre></p>"},
        // Markup is copied as written: a line feed or tab inside a tag is no break.
        {"<font\nsize=\"3\"\tcolor=\"#00FF00\">x</font>", 0, "<p><font\nsize=\"3\"\tcolor=\"#00FF00\">x</font></p>"},
        {"  a \t\n b  ", 1, "<p>a b </p>"},
        {" \t\n ", 1, "<p></p>"},
        {"a\rb", 1, "<p>a<sbr/>b</p>"},
        {"<b>a</b>  <i> b</i>", 1, "<p><b>a</b> <i> b</i></p>"},
        {"", 0, "<p></p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, normalize(c.text, c.condense));
    }
    EXPECT_EQ("<p></p>", normalize("abc", 0, 18));
    EXPECT_EQ("", normalize("abc", 0, 6));
}

TEST_F(HtmlTest, NormaliserNeverWritesPastItsCapacity)
{
    const std::string text = "a\n<br></p>\tb\r" + std::string(40, '\n');
    for (int32_t capacity = 0; capacity < 300; ++capacity) {
        SCOPED_TRACE(capacity);
        std::vector<char> out(static_cast<size_t>(capacity) + 64, '#');
        int32_t n = qv_htmlTextNormalize(text.c_str(), static_cast<int32_t>(text.size()), out.data(), capacity, 0);
        EXPECT_LE(n, capacity);
        for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) {
            ASSERT_EQ('#', out[i]);
        }
        if (capacity >= 7) {
            // Cut short or not, the result still closes its paragraph.
            EXPECT_EQ("</p>", std::string(out.data() + n - 4, 4));
        }
    }
}

TEST_F(HtmlTest, ParagraphsAndBreaks)
{
    struct Case {
        const char* text;
        uint8_t version;
        uint8_t multiline;
        const char* expected;
        uint8_t multilineAfter;
    };
    const Case cases[] = {
        {"abc", 8, 0, "abc/0", 0},
        {"hello\nworld", 8, 0, "hello/1 world/0", 1},
        // Two paragraphs: the first ends in the soft break and the paragraph end.
        {"<p>a</p><p>b</p>", 8, 1, "a/2 b/1", 1},
        {"<p>a</p><p>b</p>", 6, 0, "a/2 b/1", 1},
        // A single-line field of SWF 7 joins its paragraphs and ignores br.
        {"<p>a</p><p>b</p>", 7, 0, "a|b/1", 1},
        {"a<br>b", 7, 0, "a|b/0", 0},
        {"a<br>b", 7, 1, "a/1 b/0", 1},
        {"a<br>b", 6, 0, "a/1 b/0", 1},
        {"a<sbr/>b", 7, 0, "a/1 b/0", 1},
        {"a<br><br>b", 8, 1, "a/2 b/0", 1},
        // An empty paragraph element adds a break; text outside any paragraph element (after an
        // early close) is a paragraph of its own and sets the first paragraph's breaks to 1.
        {"x</p><p/>y", 8, 1, "x/1 y/1", 1},
        {"a</p>b", 8, 1, "a/1 b/1", 1},
        // Unknown elements are transparent.
        {"<span>x<q>y</q></span>", 8, 0, "x|y/0", 0},
        // A paragraph inside a non-wrapping paragraph reads as its content.
        {"<p>a</p>b", 8, 1, "a/1 b/0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " v" + std::to_string(c.version) + " m" + std::to_string(c.multiline));
        makeCache(c.version);
        flags.sixteenBit = c.version >= 6 ? 1 : 0;
        flags.multiline = c.multiline;
        ASSERT_EQ(1, parse(c.text));
        EXPECT_EQ(c.expected, describe());
        EXPECT_EQ(c.multilineAfter, flags.multiline);
        release();
    }
}

TEST_F(HtmlTest, FontElementsGiveRunsTheirOwnFormat)
{
    ASSERT_EQ(1, parse("<font size=\"20\" color=\"#FF0000\">red</font>"));
    const HtmlRun* red = runAt(0, 0);
    ASSERT_NE(nullptr, red);
    EXPECT_EQ("red", runText(red, true));
    EXPECT_EQ(20, red->size);
    EXPECT_EQ(0xF800, red->colour);
    EXPECT_EQ(0xFF0000u, red->format->color);
    EXPECT_NE(field, red->format);
    release();

    // Nested styles inherit; leaving an element returns to the outer format. Names and
    // attribute names are read without case; the last of a name wins.
    ASSERT_EQ(1, parse("<FONT SIZE=\"20\" face=\"Arial\" Face=\"Sans\"><b>x</b>y<font size=\"0\" color=\"#00ff00\">"
                       "g</font></FONT>z<u>u</u><i>i</i>"));
    EXPECT_EQ("x|y|g|z|u|i/0", describe());
    const HtmlRun* x = runAt(0, 0);
    const HtmlRun* y = runAt(0, 1);
    const HtmlRun* g = runAt(0, 2);
    const HtmlRun* z = runAt(0, 3);
    EXPECT_EQ(1, x->bold);
    EXPECT_EQ(20, x->size);
    EXPECT_EQ(0, y->bold);
    EXPECT_EQ(20, y->size);
    EXPECT_EQ(20, g->size);              // size 0 leaves the inherited size
    EXPECT_EQ(0x07E0, g->colour);
    EXPECT_EQ(12, z->size);
    EXPECT_EQ(0x001F, z->colour);
    ASSERT_NE(nullptr, y->face);
    EXPECT_EQ(4, y->format->fontNameLength);
    EXPECT_EQ(std::string("Sans"), narrow(y->face, 4, true));
    EXPECT_EQ(1, runAt(0, 4)->underline);
    EXPECT_EQ(1, runAt(0, 5)->italic);
    release();

    // 8-bit fields keep the face as bytes; the run's alignCode is its paragraph's.
    makeCache(5);
    flags.sixteenBit = 0;
    ASSERT_EQ(1, parse("<p align=\"CENTER\"><font face=\"Mono\">m</font></p>"));
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, first.align);
    ASSERT_NE(nullptr, runAt(0, 0));
    EXPECT_STREQ("Mono", static_cast<const char*>(runAt(0, 0)->face));
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, runAt(0, 0)->format->alignCode);
    release();
}

TEST_F(HtmlTest, LinksTakeTheirHrefAndAreUnderlined)
{
    struct Case {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"<a href=\"http://a\">link</a>", "http://a"},
        {"<a href=\"http://a\" target=\"_blank\">link</a>", "http://a"},
        {"<a target=\"_self\" HREF=\"http://b\">link</a>", "http://b"},
        {"<a name=\"x\" rel=\"http://c\">link</a>", "http://c"},   // no href: the last attribute
        {"<a>link</a>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(1, parse(c.text));
        const HtmlRun* r = runAt(0, 0);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ("link", runText(r, true));
        EXPECT_EQ(1, r->underline);
        EXPECT_EQ(1, r->format->underline);
        if (c.url == nullptr) {
            EXPECT_EQ(nullptr, r->format->url);
        } else {
            EXPECT_STREQ(c.url, r->format->url);
        }
        release();
    }
    // Content of a link inherits its link.
    ASSERT_EQ(1, parse("<a href=\"u\">a<b>b</b></a>"));
    EXPECT_STREQ("u", runAt(0, 1)->format->url);
    EXPECT_EQ(1, runAt(0, 1)->underline);
    release();
}

TEST_F(HtmlTest, EntitiesAndCharacterForms)
{
    // The XML parser decodes &amp; first; the reader then decodes the HTML entities.
    ASSERT_EQ(1, parse("a&amp;lt;b&nbsp;c&gt;&quot;&amp;amp;&bogus;"));
    EXPECT_EQ("a<b c>\"&&bogus;/0", describe());
    release();

    // 16-bit fields get UCS-2 text from UTF-8.
    ASSERT_EQ(1, parse("\xC3\xA9\xE4\xB8\xAD"));
    const auto* wide = static_cast<const uint16_t*>(runAt(0, 0)->text);
    EXPECT_EQ(0x00E9, wide[0]);
    EXPECT_EQ(0x4E2D, wide[1]);
    EXPECT_EQ(0, wide[2]);
    release();

    // 8-bit fields keep the bytes.
    flags.sixteenBit = 0;
    ASSERT_EQ(1, parse("\xB0\xA1x"));
    EXPECT_STREQ("\xB0\xA1x", static_cast<const char*>(runAt(0, 0)->text));
    release();
}

TEST_F(HtmlTest, EmptyTextsAndCondensedBlanks)
{
    first.breaks = 5;
    EXPECT_EQ(0, parse(""));
    EXPECT_EQ(nullptr, first.runs);
    EXPECT_EQ(0, first.breaks);
    EXPECT_EQ(0, qv_htmlTextParse(&pool, heap(), nullptr, &first, &flags, field));

    flags.condenseWhite = 1;
    ASSERT_EQ(1, parse("  \n\t "));
    EXPECT_EQ("/0", describe());
    ASSERT_NE(nullptr, first.runs);
    EXPECT_EQ(12, first.runs->size);
    EXPECT_EQ(nullptr, first.runs->next);
    release();

    ASSERT_EQ(1, parse("  a \n  b  "));
    EXPECT_EQ("a b /0", describe());
    release();
}

TEST_F(HtmlTest, LongTextsAreNotCutShort)
{
    // Each line feed grows by five bytes in the normalised text: far beyond length + 2000.
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "x\n";
    text += "end";
    flags.multiline = 1;
    ASSERT_EQ(1, parse(text));
    int32_t paragraphs = 0;
    const HtmlParagraph* last = &first;
    for (const HtmlParagraph* p = &first; p != nullptr; p = p->next) {
        ++paragraphs;
        last = p;
    }
    EXPECT_EQ(1501, paragraphs);
    EXPECT_EQ("end", runText(last->runs, true));
    release();
}

TEST_F(HtmlTest, FontTagWithoutElementCopiesTheInheritedFormat)
{
    HtmlRun* run = qv_fontNewRun(&pool, heap(), nullptr, 0, &flags, nullptr);
    ASSERT_NE(nullptr, run);
    HtmlParagraph paragraph{};
    paragraph.align = QV_FONT_ALIGN_CENTER;
    ASSERT_EQ(1, qv_htmlTextFontTag(&pool, heap(), nullptr, &paragraph, run, &flags, field));
    EXPECT_EQ(12, run->size);
    EXPECT_EQ(0x001F, run->colour);
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, run->format->alignCode);
    EXPECT_EQ(QV_FONT_ALIGN_RIGHT, field->alignCode);   // the inherited format is not touched
    qv_htmlTextFreeRuns(run, heap());
}

TEST_F(HtmlTest, WalkHandsBackTheLastNodeAndParagraph)
{
    char text[] = "<p>a<sbr/><b>b<i>c</i></b></p>";
    GxmlNode* document = qv_gxmlNewDocument(heap());
    ASSERT_NE(nullptr, document);
    qv_gxmlSetIgnoreWhite(document, 0);
    qv_gxmlParse(nullptr, document, text, static_cast<int32_t>(std::strlen(text)), 1,
                 static_cast<uint32_t>(std::strlen(text)));
    GxmlNode* p = document->firstChild;
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1, parse("x"));   // a first paragraph with one run "x"
    HtmlParagraph* current = &first;
    HtmlRun* run = nullptr;
    uint8_t multiline = 0;
    GxmlNode* last = qv_htmlTextWalk(&pool, heap(), p, &current, &run, &flags, field, &multiline, 0, 8);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(GXML_TEXT, last->kind);
    EXPECT_STREQ("c", last->text);
    EXPECT_EQ(first.next, current);
    // The b element takes a run of its own in the first paragraph before its text breaks.
    EXPECT_EQ("x|a|/1 b|c/0", describe());
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(1, run->italic);
    EXPECT_EQ(1, run->bold);
    EXPECT_EQ(1, multiline);
    // An element without content is its own last node.
    GxmlNode* sbr = p->firstChild->next;
    EXPECT_EQ(sbr, qv_htmlTextWalk(&pool, heap(), sbr, &current, &run, &flags, field, &multiline, 0, 8));
    qv_gxmlFreeNode(document);
    release();
}

TEST_F(HtmlTest, HostileTextsGiveAResultOrNothing)
{
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<b><font size=\"1\">";
    deep += "x";
    std::string wideNest;
    for (int i = 0; i < 2000; ++i) wideNest += "<i>y</i>";
    const std::string cases[] = {
        "<b><i>unclosed",
        deep,
        wideNest,
        "<font face=\"" + std::string(100000, 'A') + "\">big</font>",
        "<font color=\"" + std::string(70000, 'f') + "\" size=\"" + std::string(50, '9') + "\">c</font>",
        "<font color=\"\" size=\"-3\">c</font><font color=\"#\">d</font><font face>e</font>",
        "\xFF\xFE\xC3\x28\xE2\x82\xF0\x9F\x98",
        "\xE4\xB8",
        "<",
        "<<<>>>",
        ">x<",
        "&",
        "&amp",
        "</p></p></p>",
        "<p",
        "<br",
        "a<br",
        "</",
        "<p><p><p><p>",
        "<?xml version=\"1.0\"?><!-- c --><![CDATA[<b>x</b>]]>y",
        "<!--",
        "<![CDATA[x",
        "<a href=\"x",
        "<a href='x' href='y'>dup</a>",
        "<font size=3 color=red>bare</font>",
        "<p align=\"right\"></p><p align>x</p>",
        std::string("a\0b", 3),
        std::string(5000, '\r'),
        std::string(3000, '\t'),
    };
    for (uint8_t sixteen : {0, 1}) {
        for (uint8_t condense : {0, 1}) {
            for (const std::string& text : cases) {
                SCOPED_TRACE(std::to_string(sixteen) + std::to_string(condense) + " " + text.substr(0, 40));
                flags.sixteenBit = sixteen;
                flags.condenseWhite = condense;
                flags.multiline = 1;
                int32_t rc = parse(text);
                if (rc == 0) {
                    EXPECT_EQ(nullptr, first.runs);
                    EXPECT_EQ(nullptr, first.next);
                    continue;
                }
                EXPECT_EQ(1, rc);
                ASSERT_NE(nullptr, first.runs);
                // Every run is readable to its terminator.
                for (const HtmlParagraph* p = &first; p != nullptr; p = p->next) {
                    EXPECT_GE(p->breaks, 0);
                    for (const HtmlRun* r = p->runs; r != nullptr; r = r->next) {
                        ASSERT_NE(nullptr, r->text);
                        ASSERT_NE(nullptr, r->format);
                        (void)qv_fontStrLen(r->text, sixteen);
                    }
                }
                release();
            }
        }
    }
}

TEST_F(HtmlTest, FailedAllocationsLeaveNothingAndReportFailure)
{
    const std::string text =
        "<p align=\"center\"><font face=\"Arial\" size=\"20\" color=\"#FF0000\">a&nbsp;b</font><br>"
        "<b>c</b><i>d</i><u>e</u><a href=\"http://x\">f</a></p><p>g\nh</p>i";
    flags.multiline = 1;
    ASSERT_EQ(1, parse(text));
    const std::string expected = describe();
    release();
    bool sawFailure = true;
    for (uint32_t nth = 1; sawFailure && nth < 2000; ++nth) {
        SCOPED_TRACE(nth);
        flags.multiline = 1;
        failAllocation(nth);
        int32_t rc = parse(text);
        sawFailure = context()->allocTest.failures > 0;
        failAllocation(0);
        if (rc == 0) {
            EXPECT_TRUE(sawFailure);
            EXPECT_EQ(nullptr, first.runs);
            EXPECT_EQ(nullptr, first.next);
        } else {
            // A success is never a partial result.
            EXPECT_EQ(expected, describe());
        }
        release();
    }
    EXPECT_FALSE(sawFailure);
}

}  // namespace
