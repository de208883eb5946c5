// Device-font field preparation and drawing: the runs handed to the host (position, colour,
// text, selection), the bound variable, autoSize, scrolling over empty break lines, onScroller,
// and allocation failures.
#include "edittext_fixture.h"

using namespace edittext;
using swftest::edit::Border;
using swftest::edit::Multiline;
using swftest::edit::WordWrap;

namespace {

TEST_F(EditTextTest, APlainFieldDrawsItsTextAtTheInsetOrigin)
{
    play({{"t", 10, 20, 100, 20, 0, "", "hello"}});
    Actor* t = field("t");
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, prepare(t));
    EXPECT_EQ("hello", displayed(t));
    ASSERT_NE(nullptr, layout(t));
    const FieldGeometry* g = layout(t)->geometry;
    EXPECT_EQ(kInset, g->leftInset);
    EXPECT_EQ(kInset, g->topInset);
    EXPECT_EQ(5 * kCharWidth, g->textWidth);
    EXPECT_EQ(kLineHeight, g->textHeight);
    std::vector<DrawnRun> runs = draw(t);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(t->worldBounds.x1 + kInset, runs[0].x);
    EXPECT_EQ(t->worldBounds.y1 + kInset, runs[0].y);
    EXPECT_EQ("hello", runs[0].text);
    EXPECT_EQ(0xF800u, runs[0].colour);
    EXPECT_EQ(2, runs[0].encoding);
    EXPECT_EQ(5, runs[0].textLength);
    EXPECT_EQ(5, runs[0].visibleCount);
    EXPECT_EQ(-1, runs[0].selectionStart);
    EXPECT_EQ(-1, runs[0].selectionEnd);
    // A colour transform that drops red and adds full blue reaches the host's colour.
    t->worldCxform = {0, 256, 256, 256, 0, 0, 255, 0};
    runs = draw(t, 1);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(0x001Fu, runs[0].colour);
    // An unchanged field is not laid out again.
    const uint16_t handleBefore = t->renderHandle;
    ASSERT_EQ(0, prepare(t));
    EXPECT_EQ(handleBefore, t->renderHandle);
}

TEST_F(EditTextTest, ABoundFieldFollowsItsVariable)
{
    play({{"u", 0, 30, 100, 20, Border, "notSet", ""}, {"v", 0, 0, 100, 20, 0, "myVar", "init"}});
    Actor* u = field("u");
    ASSERT_NE(nullptr, u);
    // Undefined: nothing to show, but the bordered field keeps a layout record for its frame.
    ASSERT_EQ(0, prepare(u));
    EXPECT_EQ("", displayed(u));
    ASSERT_NE(nullptr, layout(u));
    EXPECT_TRUE(draw(u).empty());
    // The placed field gave its variable the initial text.
    Actor* v = field("v");
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(0, prepare(v));
    std::vector<DrawnRun> runs = draw(v);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("init", runs[0].text);
    setVariable("myVar", "one");
    ASSERT_EQ(0, prepare(v));
    runs = draw(v);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("one", runs[0].text);
    setVariable("myVar", "three");
    ASSERT_EQ(0, prepare(v));
    runs = draw(v);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("three", runs[0].text);
    // The field is on the variable's binding list once.
    PropertySlot* slot = vhashtable_Lookup(&engine->root->props, "myVar");
    ASSERT_NE(nullptr, slot);
    ASSERT_NE(nullptr, slot->boundFields);
    EXPECT_EQ(1u, typed_list_count(slot->boundFields));
    EXPECT_EQ(1, typed_list_find(slot->boundFields, v));
}

TEST_F(EditTextTest, AutoSizeKeepsItsEdgeWhileTheTextGrows)
{
    const struct {
        uint8_t autoSize;
        const char* kept;
    } cases[] = {{1, "left"}, {2, "right"}, {3, "centre"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        play({{"a", 50, 40, 100, 30, 0, "", ""}});
        Actor* a = field("a");
        ASSERT_NE(nullptr, a);
        own(a)->autoSize = c.autoSize;
        ASSERT_EQ(0, prepare(a));
        const Rect16 box = a->worldBounds;
        for (const char* text : {"abc", "abcdefghij"}) {
            setText(a, text);
            ASSERT_EQ(0, prepare(a));
            const int32_t width = static_cast<int32_t>(std::strlen(text)) * kCharWidth + 2 * kInset;
            EXPECT_EQ(width, a->worldBounds.x2 - a->worldBounds.x1 + 1) << text;
            EXPECT_EQ(2 * kInset + kLineHeight, a->worldBounds.y2 - a->worldBounds.y1 + 1) << text;
            EXPECT_EQ(box.y1, a->worldBounds.y1);
            if (c.autoSize == 1) {
                EXPECT_EQ(box.x1, a->worldBounds.x1) << text;
            } else if (c.autoSize == 2) {
                EXPECT_EQ(box.x2, a->worldBounds.x2) << text;
            } else {
                const int32_t centre = box.x1 + ((box.x2 - box.x1 + 1 - width) >> 1);
                EXPECT_EQ(centre, a->worldBounds.x1) << text;
            }
            EXPECT_EQ(a->worldBounds.x2 - a->worldBounds.x1, definition(a)->worldWidth);
            // The text is drawn inside the new box.
            std::vector<DrawnRun> runs = draw(a);
            ASSERT_EQ(1u, runs.size());
            EXPECT_EQ(a->worldBounds.x1 + kInset, runs[0].x);
        }
        TearDown();
        handle = nullptr;
        heap = nullptr;
        host = nullptr;
    }
}

TEST_F(EditTextTest, ScrollingIntoEmptyBreakLinesLowersTheNextLine)
{
    // Line 1 "aa" ends with three breaks: lines 2 and 3 are empty, line 4 is "bb".
    const struct {
        int32_t scroll;
        const char* first;
        int32_t lowered;
        int32_t visible;
    } cases[] = {
        {1, "aa", 0, 10},                  // aa, its break, two empty lines, bb, its break, cc
        {2, "bb", 2 * kLineHeight, 5},     // both empty lines above bb
        {3, "bb", kLineHeight, 5},         // the remainder of the empty lines
        {4, "bb", 0, 5},
        {5, "cc", 0, 2},
    };
    play({{"m", 0, 0, 100, 100, Multiline, "", "aa\r\r\rbb\rcc"}});
    Actor* m = field("m");
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(0, prepare(m));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scroll);
        definition(m)->scroll = c.scroll;
        std::vector<DrawnRun> runs = draw(m);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(c.first, runs[0].text);
        EXPECT_EQ(m->worldBounds.y1 + kInset + c.lowered, runs[0].y);
        EXPECT_EQ(c.visible, runs[0].visibleCount);
    }
}

TEST_F(EditTextTest, ASelectionIsSplitOverTheRunsItCovers)
{
    play({{"s", 0, 0, 200, 20, 0, "", "abcdefghijkl"}});
    Actor* s = field("s");
    ASSERT_NE(nullptr, s);
    // Characters 5 to 11 carry a format of their own: two runs of 5 and 7 characters.
    if (s->textRuns.sentinel == nullptr) {
        ASSERT_NE(0, typed_list_init(pool->engine, &s->textRuns));
    }
    TextFormatRange* range = qv_fontNewFormatRange(pool, 5, 12);
    ASSERT_NE(nullptr, range);
    range->format->color = 0x0000FF;
    ASSERT_NE(0, typed_list_append(&s->textRuns, range));
    s->flags |= QVA_ACTOR_MATRIX;   // a new format is laid out with the next preparation
    ASSERT_EQ(0, prepare(s));
    const struct {
        int32_t start, end;
        int32_t first[2], second[2];
    } cases[] = {
        {2, 10, {2, 5}, {0, 5}},
        {10, 2, {2, 5}, {0, 5}},     // a selection dragged backwards
        {6, 8, {-1, -1}, {1, 3}},
        {0, 5, {0, 5}, {-1, -1}},
        {4, 4, {-1, -1}, {-1, -1}},  // a caret selects nothing
        {-1, -1, {-1, -1}, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        s->selection->start = c.start;
        s->selection->end = c.end;
        std::vector<DrawnRun> runs = draw(s);
        ASSERT_EQ(2u, runs.size());
        EXPECT_EQ("abcde", runs[0].text);
        EXPECT_EQ("fghijkl", runs[1].text);
        EXPECT_EQ(0x001Fu, runs[1].colour);
        EXPECT_EQ(runs[0].x + 5 * kCharWidth, runs[1].x);
        EXPECT_EQ(c.first[0], runs[0].selectionStart);
        EXPECT_EQ(c.first[1], runs[0].selectionEnd);
        EXPECT_EQ(c.second[0], runs[1].selectionStart);
        EXPECT_EQ(c.second[1], runs[1].selectionEnd);
    }
}

TEST_F(EditTextTest, OnScrollerIsSentOnceWhenMaxscrollChanges)
{
    // 16 pixels of text height show one line.
    play({{"o", 0, 0, 100, 19, Multiline, "lines", ""}});
    Actor* o = field("o");
    ASSERT_NE(nullptr, o);
    setVariable("lines", "one");
    ASSERT_EQ(0, prepare(o));
    EXPECT_TRUE(g_editHost.scrollerEvents.empty());
    EXPECT_EQ(1, definition(o)->maxscroll);
    setVariable("lines", "1\r2\r3\r4");
    ASSERT_EQ(0, prepare(o));
    ASSERT_EQ(1u, g_editHost.scrollerEvents.size());
    EXPECT_EQ(o, g_editHost.scrollerEvents[0]);
    EXPECT_EQ(4, definition(o)->maxscroll);
    EXPECT_EQ(4 * kLineHeight, definition(o)->textHeight);
    // Only the first line fits.
    std::vector<DrawnRun> runs = draw(o);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("1", runs[0].text);
    // The same text again: no layout, no event.
    ASSERT_EQ(0, prepare(o));
    o->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, prepare(o));
    EXPECT_EQ(1u, g_editHost.scrollerEvents.size());
    // Scroll past the new end is pulled back when the text shrinks.
    definition(o)->scroll = 4;
    setVariable("lines", "1\r2");
    ASSERT_EQ(0, prepare(o));
    EXPECT_EQ(2, definition(o)->maxscroll);
    EXPECT_EQ(2, definition(o)->scroll);
    EXPECT_EQ(2u, g_editHost.scrollerEvents.size());
    // A send that fails leaves the field to be laid out by the next walk, without a second event.
    g_editHost.scrollerAnswer = 0;
    setVariable("lines", "1\r2\r3");
    ASSERT_EQ(0, prepare(o));
    EXPECT_EQ(3u, g_editHost.scrollerEvents.size());
    g_editHost.scrollerAnswer = 1;
    ASSERT_EQ(0, prepare(o));
    EXPECT_EQ(3u, g_editHost.scrollerEvents.size());
    EXPECT_EQ(3, definition(o)->maxscroll);
    EXPECT_EQ(3 * kLineHeight, layout(o)->geometry->textHeight);
}

TEST_F(EditTextTest, AWordWrappedFieldBreaksBetweenWordsAndStopsAtItsHeight)
{
    // 60 pixels wide: 56 for text, nine characters.
    play({{"w", 0, 0, 59, 31, Multiline | WordWrap, "", "hello world again"}});
    Actor* w = field("w");
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(0, prepare(w));
    std::vector<DrawnRun> runs = draw(w);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("hello ", runs[0].text);
    EXPECT_EQ("world ", runs[1].text);
    EXPECT_EQ(runs[0].y + kLineHeight, runs[1].y);
    EXPECT_EQ(12, runs[0].visibleCount);
    EXPECT_EQ(2, definition(w)->maxscroll);
}

TEST_F(EditTextTest, AllocationFailuresLeaveTheFieldUsable)
{
    play({{"f", 0, 0, 100, 40, Multiline | Border, "", "one\rtwo three"}});
    Actor* f = field("f");
    ASSERT_NE(nullptr, f);
    EngineContext* context = handle->context;
    for (uint32_t nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE(nth);
        f->flags |= QVA_ACTOR_MATRIX;
        context->allocTest.failNth = nth;
        context->allocTest.count = 0;
        context->allocTest.sticky = 0;
        const int32_t r = prepare(f);
        context->allocTest.failNth = 0;
        EXPECT_TRUE(r == 0 || r == QVA_POOL_NO_MEMORY) << r;
    }
    f->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, prepare(f));
    std::vector<DrawnRun> runs = draw(f);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("one", runs[0].text);
    EXPECT_EQ("two three", runs[1].text);
}

}  // namespace

namespace {

TEST_F(EditTextTest, AnHtmlFieldDrawsItsStyledRunsAndCountsItsPlainText)
{
    play({{"h", 0, 0, 200, 20, swftest::edit::Html, "", "<b>bold</b> plain"}});
    Actor* h = field("h");
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(0, prepare(h));
    EXPECT_EQ("<b>bold</b> plain", displayed(h));
    EXPECT_EQ(10, layout(h)->geometry->textLength);
    h->selection->start = 2;
    h->selection->end = 6;
    std::vector<DrawnRun> runs = draw(h);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("bold", runs[0].text);
    EXPECT_EQ(" plain", runs[1].text);
    EXPECT_EQ(runs[0].x + 4 * kCharWidth, runs[1].x);
    EXPECT_EQ(2, runs[0].selectionStart);
    EXPECT_EQ(4, runs[0].selectionEnd);
    EXPECT_EQ(0, runs[1].selectionStart);
    EXPECT_EQ(2, runs[1].selectionEnd);
}

}  // namespace

namespace {

TEST_F(EditTextTest, AlignedLinesStartWhereTheirRoomLeavesThem)
{
    // 101 pixels wide: 97 of room for a 30-pixel line.
    FieldSpec base{"a", 0, 0, 100, 20, 0, "", "hello"};
    const struct {
        int32_t align;
        int32_t x;
    } cases[] = {{0, 0}, {1, 97 - 30 - 1}, {2, (97 - 30) >> 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        FieldSpec spec = base;
        spec.align = c.align;
        play({spec});
        Actor* a = field("a");
        ASSERT_NE(nullptr, a);
        ASSERT_EQ(0, prepare(a));
        ASSERT_EQ(97, layout(a)->geometry->availWidth);
        std::vector<DrawnRun> runs = draw(a);
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ(a->worldBounds.x1 + kInset + c.x, runs[0].x);
        TearDown();
        handle = nullptr;
        heap = nullptr;
        host = nullptr;
    }
}

}  // namespace
