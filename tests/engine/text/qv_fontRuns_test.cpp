// Styled paragraphs and runs: plain text cut at CR and LF (CR LF is two breaks) and at format
// ranges; ranges and the field format applied to paragraphs built elsewhere.
#include "text_fixture.h"

namespace {

// The field format has size 12, colour 0x0000FF and right alignment. The ranges list holds range
// pointers that the fixture frees itself in TearDown before destroying the list.
class RunsTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        field = newFormat();
        field->size = 12;
        field->color = 0x0000FF;
        field->alignCode = QV_FONT_ALIGN_RIGHT;
        // An ASSERT in SetUp stops the test before any range is added if the list cannot be set
        // up.
        ASSERT_EQ(1, typed_list_init(heap(), &ranges));
    }
    void TearDown() override
    {
        for (TypedListNode* n = ranges.sentinel->next; n != ranges.sentinel; n = n->next) {
            qv_fontFreeFormatRange(heap(), static_cast<TextFormatRange*>(n->data));
        }
        typed_list_destroy(&ranges);
        freeFormat(field);
        TextTest::TearDown();
    }
    // Ranges are appended in call order, which decides overlaps: a later range wins.
    TextFormatRange* addRange(int32_t begin, int32_t end)
    {
        TextFormatRange* r = qv_fontNewFormatRange(&pool, begin, end);
        typed_list_append(&ranges, r);
        return r;
    }
    // "text|text/breaks" per paragraph, runs joined by "|", e.g. "ab/2 cd/0".
    std::string describe(const HtmlParagraph* p, bool sixteen) const
    {
        std::string out;
        for (; p != nullptr; p = p->next) {
            if (!out.empty()) out += " ";
            std::string runs;
            for (const HtmlRun* r = p->runs; r != nullptr; r = r->next) {
                if (r != p->runs) runs += "|";
                // Runs carry no count, so the length comes from qv_fontStrLen in the run's
                // encoding.
                runs += narrow(r->text, qv_fontStrLen(r->text, sixteen ? 1 : 0), sixteen);
            }
            out += runs + "/" + std::to_string(p->breaks);
        }
        return out;
    }
    // multiline comes back 1 for texts with breaks; for texts without breaks, the cases start it
    // at 0 and expect it unchanged.
    HtmlParagraph* build(const std::string& text, bool sixteen, TypedList* withRanges, uint8_t* multiline)
    {
        TextFieldFlags flags{};
        flags.sixteenBit = sixteen ? 1 : 0;
        std::vector<uint16_t> w = wide(text);
        const void* t = sixteen ? static_cast<const void*>(w.data()) : text.c_str();
        HtmlParagraph* p = nullptr;
        EXPECT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), t, static_cast<int32_t>(text.size()), &flags, field,
                                             withRanges, &p, multiline));
        return p;
    }

    TextFormatRec* field = nullptr;
    TypedList ranges{};
};

TEST_F(RunsTest, PlainTextBreaksIntoParagraphs)
{
    struct Case {
        std::string text;
        std::string expected;
        uint8_t multiline;
    };
    // CR LF counts twice on one paragraph ("ab/2"). A run of breaks stays on the paragraph before
    // it, so "\n\n" is one empty paragraph with two breaks.
    const Case cases[] = {
        {"ab\r\ncd", "ab/2 cd/0", 1},
        {"\rab", "/1 ab/0", 1},          // a leading break: one empty run first
        {"", "/0", 0},
        {"abc", "abc/0", 0},
        {"a\n\n\nb\r", "a/3 b/1", 1},
        {"\n\n", "/2", 1},
    };
    for (bool sixteen : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(sixteen) + " [" + c.text + "]");
            uint8_t multiline = 0;
            // multiline starts at 0 so the expectation checks only what the builder writes.
            HtmlParagraph* p = build(c.text, sixteen, nullptr, &multiline);
            EXPECT_EQ(c.expected, describe(p, sixteen));
            EXPECT_EQ(c.multiline, multiline);
            for (HtmlParagraph* q = p; q != nullptr; q = q->next) {
                EXPECT_EQ(QV_FONT_ALIGN_RIGHT, q->align);
                EXPECT_EQ(12, q->runs->size);
                EXPECT_EQ(0x001F, q->runs->colour);
                // Each run gets a format record of its own rather than the field's pointer.
                EXPECT_NE(field, q->runs->format);
            }
            qv_fontFreeParagraphs(heap(), p);
        }
    }
}

TEST_F(RunsTest, RangesCutRunsAndGiveTheirOwnFormat)
{
    // [1, 3) cuts "bc" out of "abcd", giving three runs.
    TextFormatRange* r = addRange(1, 3);
    r->format->size = 20;
    r->format->alignCode = QV_FONT_ALIGN_CENTER;
    // Positions count the break as one character: "ef" starts at 5, where the second range does.
    TextFormatRange* second = addRange(5, 7);
    second->format->alignCode = QV_FONT_ALIGN_CENTER;
    uint8_t multiline = 0;
    HtmlParagraph* p = build("abcd\nef", false, &ranges, &multiline);
    EXPECT_EQ("a|bc|d/1 ef/0", describe(p, false));
    ASSERT_NE(nullptr, p);
    const HtmlRun* b = p->runs->next;
    EXPECT_EQ(20, b->size);
    EXPECT_EQ(QV_FONT_UNSET, b->format->leading);   // the range's own format, not merged
    EXPECT_EQ(12, p->runs->size);
    // The first paragraph keeps the field's alignment; only the paragraph holding the second range
    // takes centre alignment.
    EXPECT_EQ(QV_FONT_ALIGN_RIGHT, p->align);
    EXPECT_EQ(QV_FONT_ALIGN_CENTER, p->next->align);
    EXPECT_EQ(QV_FONT_UNSET, p->next->runs->format->size);
    qv_fontFreeParagraphs(heap(), p);
}

TEST_F(RunsTest, OddRangesCutSafelyAndTheLastSetWins)
{
    struct R {
        int32_t begin, end, size;
    };
    struct Case {
        const char* name;
        std::vector<R> ranges;
        std::string expected;
        std::vector<uint16_t> sizes;   // run sizes in order (12: the field's)
    };
    // -5..2 covers "ab"; 3..1 and 3..3 cut nothing; 2..1000 stops at the text's end. With [1,4) at
    // 20 and [2,5) at 30, "b" is 20 and "c", "d" and "e" are 30, yet the cut at 4 still splits
    // "cd" from "e".
    const Case cases[] = {
        {"starts before the text", {{-5, 2, 20}}, "ab|cdef/0", {20, 12}},
        {"reversed: empty", {{3, 1, 20}}, "abcdef/0", {12}},
        {"runs past the end", {{2, 1000, 20}}, "ab|cdef/0", {12, 20}},
        {"overlapping: the later one wins", {{1, 4, 20}, {2, 5, 30}}, "a|b|cd|e|f/0", {12, 20, 30, 30, 12}},
        {"empty range", {{3, 3, 20}}, "abcdef/0", {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const R& r : c.ranges) {
            addRange(r.begin, r.end)->format->size = r.size;
        }
        uint8_t multiline = 0;
        HtmlParagraph* p = build("abcdef", false, &ranges, &multiline);
        EXPECT_EQ(c.expected, describe(p, false));
        std::vector<uint16_t> sizes;
        for (const HtmlRun* run = p != nullptr ? p->runs : nullptr; run != nullptr; run = run->next) {
            sizes.push_back(run->size);
        }
        EXPECT_EQ(c.sizes, sizes);
        qv_fontFreeParagraphs(heap(), p);
        // Ranges are freed and cleared per case, so the next case starts with none and TearDown
        // finds the list empty.
        for (TypedListNode* n = ranges.sentinel->next; n != ranges.sentinel; n = n->next) {
            qv_fontFreeFormatRange(heap(), static_cast<TextFormatRange*>(n->data));
        }
        typed_list_clear(&ranges);
    }
}

TEST_F(RunsTest, ApplyRangesMergesIntoTheRunsFormat)
{
    uint8_t multiline = 0;
    // The paragraphs are built without ranges first, so qv_fontApplyFormatRanges does all the
    // cutting.
    HtmlParagraph* p = build("abcd", false, nullptr, &multiline);
    TextFormatRange* r = addRange(1, 3);
    r->format->bold = 1;
    r->format->alignCode = QV_FONT_ALIGN_CENTER;
    TextFieldFlags flags{};
    ASSERT_EQ(1, qv_fontApplyFormatRanges(&pool, heap(), 8, &p, &flags, field, &ranges));
    EXPECT_EQ("a|bc|d/0", describe(p, false));
    const HtmlRun* bc = p->runs->next;
    // The range's bold is merged onto the run, while the runs outside it keep bold unset.
    EXPECT_EQ(1, bc->bold);
    EXPECT_EQ(12, bc->size);                  // merged: the run's own size stays
    EXPECT_EQ(QV_FONT_UNSET_BYTE, p->runs->bold);
    EXPECT_EQ(QV_FONT_ALIGN_RIGHT, p->align); // the first run's alignCode
    qv_fontFreeParagraphs(heap(), p);
}

// The run's own format differs from the field in size, colour, link and underline, so each
// expectation shows which side won.
TEST_F(RunsTest, ApplyWithoutRangesTakesTheFieldFormat)
{
    uint8_t multiline = 0;
    TextFormatRec* own = newFormat();
    own->size = 30;
    own->color = 0xFF0000;
    own->url = heapText("http://a");
    own->underline = 1;
    HtmlParagraph* p = nullptr;
    TextFieldFlags flags{};
    ASSERT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), "x", 1, &flags, own, nullptr, &p, &multiline));
    field->leading = 4;
    field->align = heapText("center");
    // With a format object: the field format, keeping the link and a non-zero colour.
    flags.noFormatObject = 0;
    ASSERT_EQ(1, qv_fontApplyFormatRanges(&pool, heap(), 8, &p, &flags, field, nullptr));
    // Size 30 gives way to the field's 12.
    EXPECT_EQ(12, p->runs->size);
    EXPECT_EQ(0xF800, p->runs->colour);
    EXPECT_STREQ("http://a", p->runs->format->url);
    EXPECT_EQ(1, p->runs->underline);
    // The field's align code decides the paragraph, not its align text "center".
    EXPECT_EQ(QV_FONT_ALIGN_RIGHT, p->align);
    qv_fontFreeParagraphs(heap(), p);

    // Without one: only the unset paragraph values are filled; the align code from version 8.
    for (uint8_t version : {7, 8}) {
        SCOPED_TRACE(version);
        // The paragraph is rebuilt each round because the previous one was freed. Size 30 stays,
        // while the unset leading takes the field's 4.
        ASSERT_EQ(1, qv_fontTextToParagraphs(&pool, heap(), "x", 1, &flags, own, nullptr, &p, &multiline));
        flags.noFormatObject = 1;
        ASSERT_EQ(1, qv_fontApplyFormatRanges(&pool, heap(), version, &p, &flags, field, nullptr));
        EXPECT_EQ(30, p->runs->size);
        EXPECT_EQ(4, p->runs->format->leading);
        // The run's align text is "right", matching the field's align code rather than the field's
        // align text "center".
        EXPECT_STREQ("right", p->runs->format->align);
        EXPECT_EQ(version >= 8 ? QV_FONT_ALIGN_RIGHT : 0, p->runs->format->alignCode);
        EXPECT_EQ(version >= 8 ? QV_FONT_ALIGN_RIGHT : 0, p->align);
        qv_fontFreeParagraphs(heap(), p);
    }
    freeFormat(own);
}

TEST_F(RunsTest, AllocationFailuresLeaveNothing)
{
    addRange(1, 2);
    // Each of the first 30 allocations fails in turn, first while building, then, counting again
    // from 1, while applying the ranges. A failed build must leave p null, and whatever survives
    // is freed so the leak check in TearDown sees nothing.
    for (uint32_t nth = 1; nth <= 30; ++nth) {
        SCOPED_TRACE(nth);
        TextFieldFlags flags{};
        HtmlParagraph* p = nullptr;
        uint8_t multiline = 0;
        failAllocation(nth);
        int32_t rc = qv_fontTextToParagraphs(&pool, heap(), "ab\ncd", 5, &flags, field, &ranges, &p, &multiline);
        failAllocation(0);
        if (rc == 0) {
            EXPECT_EQ(nullptr, p);
        }
        if (rc == 1) {
            failAllocation(nth);
            rc = qv_fontApplyFormatRanges(&pool, heap(), 8, &p, &flags, field, &ranges);
            failAllocation(0);
        }
        qv_fontFreeParagraphs(heap(), p);
    }
}

}  // namespace
