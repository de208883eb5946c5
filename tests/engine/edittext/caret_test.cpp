// Caret, selection and scrolling of device-font fields: script selections clamped and scrolled
// into view, the caret box, the pointer (press, double press, drag, release on a link).
#include "edittext_fixture.h"
#include "swf_events.h"

using namespace edittext;
using swftest::edit::Html;
using swftest::edit::Multiline;
using swftest::edit::NoSelect;

namespace {

// Pointer event kinds, passed as the kind argument to qva_actorsPoolPointerSelection and
// qvwi_sendEvent: press 1, release 2, drag 3, move 4.
enum : uint32_t { kPress = 1, kRelease = 2, kDrag = 3, kMove = 4 };

// Adds helpers that put the pool's pointer over a character and write a selection directly, so the
// tests can set states that qva_actorsPoolSetSelection would clamp.
class CaretTest : public EditTextTest {
protected:
    // The pointer over the left part of character `index` of a single-line field.
    void pointAt(Actor* a, int32_t index)
    {
        // Left edge of the field in world space, plus the inset, plus index character widths, plus
        // 1 pixel so the point falls inside character index and not on the boundary before it.
        // Index 7 gives x1 + kInset + 7 * kCharWidth + 1. The pool keeps the pointer as 16-bit
        // values.
        pool->pointerX = static_cast<int16_t>(a->worldBounds.x1 + kInset + index * kCharWidth + 1);
        // Half a line below the inset, in the middle of the first line.
        pool->pointerY = static_cast<int16_t>(a->worldBounds.y1 + kInset + kLineHeight / 2);
    }
    void select(Actor* a, int32_t start, int32_t end)
    {
        // Written straight into the selection with no clamping, so -1, -1 can stand for a field
        // with no caret.
        a->selection->start = start;
        a->selection->end = end;
    }
};

TEST_F(CaretTest, SetSelectionClampsTheRangeAndScrollsToItsEnd)
{
    // 41 pixels wide: 37 for the text, six characters visible.
    play({{"c", 0, 0, 40, 20, 0, "", "0123456789"}, {"h", 0, 30, 100, 20, Html, "", "<b>ab</b><br>cd"}});
    Actor* c = field("c");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, prepare(c));
    // The hscroll and maxhscroll numbers below depend on this 37-pixel text width.
    ASSERT_EQ(37, layout(c)->geometry->availWidth);
    // Mode 1 with 3 and 100: the start stays 3 and the end is clamped to the text length of 10.
    qva_actorsPoolSetSelection(pool, c, 1, 3, 100);
    EXPECT_EQ(3, c->selection->start);
    EXPECT_EQ(10, c->selection->end);
    EXPECT_EQ(1, c->selection->mode);
    // The caret at x 62 lies 25 pixels past the text area: the excess and 20 pixels more, as far
    // as maxhscroll (60 - 37 + 20 = 43) lets it.
    EXPECT_EQ(43, definition(c)->maxhscroll);
    EXPECT_EQ(43, definition(c)->hscroll);
    std::vector<DrawnRun> runs = draw(c);
    ASSERT_EQ(1u, runs.size());
    // The run is drawn shifted left by the 43 pixels of hscroll.
    EXPECT_EQ(kInset - 43, runs[0].x);
    EXPECT_EQ(3, runs[0].selectionStart);
    EXPECT_EQ(10, runs[0].selectionEnd);

    const struct {
        int32_t mode, a, b, start, end;
    } modes[] = {{2, 0, 0, 0, 10}, {3, 5, 6, 0, 0}, {4, 0, 0, 10, 10}, {1, -4, 7, 0, 7}, {7, 12, -3, 12, -3}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        qva_actorsPoolSetSelection(pool, c, m.mode, m.a, m.b);
        EXPECT_EQ(m.start, c->selection->start);
        EXPECT_EQ(m.end, c->selection->end);
    }
    // Mode 0 only records the mode: the caret follows the pointer at the next refresh.
    qva_actorsPoolSetSelection(pool, c, 0, 1, 1);
    EXPECT_EQ(0, c->selection->mode);
    // The -3 left by the mode 7 row is still there, so mode 0 did not touch the range.
    EXPECT_EQ(-3, c->selection->end);
    // All of an HTML field counts the characters without its tags.
    Actor* h = field("h");
    ASSERT_NE(nullptr, h);
    qva_actorsPoolSetSelection(pool, h, 2, 0, 0);
    EXPECT_EQ(0, h->selection->start);
    // "<b>ab</b><br>cd" counts a, b, the line break, c and d: five characters.
    EXPECT_EQ(5, h->selection->end);
}

TEST_F(CaretTest, TheCaretScrollsSidewaysAndDownIntoView)
{
    play({{"c", 0, 0, 40, 20, 0, "", "0123456789"}, {"m", 0, 40, 100, 31, Multiline, "", "a\rb\rc\rd\re"}});
    Actor* c = field("c");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, prepare(c));
    // Left of the text area: the caret's x less 20 pixels, never below 0.
    const struct {
        int32_t hscroll, index, expected;
    } left[] = {{40, 5, 12}, {10, 0, 0}, {0, 3, 0}};
    for (const auto& l : left) {
        SCOPED_TRACE(l.index);
        definition(c)->hscroll = l.hscroll;
        EXPECT_EQ(0, qva_actorsPoolScrollToCaret(pool, c, l.index));
        EXPECT_EQ(l.expected, definition(c)->hscroll);
    }
    // A caret past the text gives no position.
    EXPECT_EQ(-1, qva_actorsPoolScrollToCaret(pool, c, 11));

    Actor* m = field("m");
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(0, prepare(m));
    // Five lines, with two visible at a time, give maxscroll 4.
    EXPECT_EQ(4, definition(m)->maxscroll);
    EXPECT_EQ(2, qva_actorsPoolBottomLine(pool, m, qva_actorsPoolEditDefinition(pool, m)));
    qva_actorsPoolSetSelection(pool, m, 4, 0, 0);   // the caret after "e", on line 5
    EXPECT_EQ(4, definition(m)->scroll);
    EXPECT_EQ(5, qva_actorsPoolBottomLine(pool, m, qva_actorsPoolEditDefinition(pool, m)));
    std::vector<DrawnRun> runs = draw(m);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("d", runs[0].text);
    EXPECT_EQ("e", runs[1].text);
    qva_actorsPoolSetSelection(pool, m, 3, 0, 0);
    EXPECT_EQ(1, definition(m)->scroll);
}

TEST_F(CaretTest, TheCaretBoxStandsAtTheCharacterInsideTheField)
{
    play({{"c", 30, 20, 100, 20, 0, "", "hello"}});
    Actor* c = field("c");
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, prepare(c));
    CaretBox box;
    // "hello" has five characters, so index 6 has no position. The box reports height -1 and an
    // empty horizontal span.
    qva_actorsPoolCaretBox(&box, pool, c, 6);   // past the text: no box
    EXPECT_EQ(-1, box.height);
    EXPECT_GT(box.x1, box.x2);
    qva_actorsPoolCaretBox(&box, pool, c, 3);
    // x and y are relative to the field, while x1, x2 and y2 are in world space.
    EXPECT_EQ(kInset + 3 * kCharWidth, box.x);
    EXPECT_EQ(kInset, box.y);
    EXPECT_EQ(kLineHeight, box.height);
    EXPECT_EQ(1, box.line);
    EXPECT_EQ(c->worldBounds.x1 + box.x, box.x1);
    // The caret box is 1 pixel wide.
    EXPECT_EQ(box.x1 + 1, box.x2);
    EXPECT_EQ(c->worldBounds.y1 + kInset + kLineHeight, box.y2);
}

TEST_F(CaretTest, ASecondPressWithin499MillisecondsSelectsTheWord)
{
    play({{"d", 0, 0, 200, 20, 0, "", "hello world foo"}});
    Actor* d = field("d");
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, prepare(d));
    // An identity fit (65536 is 1.0 in 16.16 fixed point) with no offset, so pointAt coordinates
    // reach the field unchanged.
    ASSERT_EQ(65536, pool->fitMatrix.a);
    ASSERT_EQ(0, pool->fitMatrix.tx);
    pool->focusActor = d;
    const struct {
        uint32_t gap;
        int32_t start, end;
        size_t wordQueries;
    } cases[] = {{450, 6, 11, 1}, {600, 7, 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        g_editHost.wordQueries.clear();
        // Clears the selection and the pending click, so the first press of each case counts as a
        // single press.
        select(d, -1, -1);
        d->clickPending = 0;
        pointAt(d, 7);
        clock() = 5000;
        qva_actorsPoolPointerSelection(pool, d, kPress);
        EXPECT_EQ(7, d->selection->start);
        EXPECT_EQ(7, d->selection->end);
        EXPECT_EQ(1, d->clickPending);
        clock() = 5100;
        qva_actorsPoolPointerSelection(pool, d, kRelease);
        EXPECT_EQ(5100u, d->lastPressTime);
        clock() = 5000 + c.gap;
        qva_actorsPoolPointerSelection(pool, d, kPress);
        EXPECT_EQ(c.start, d->selection->start);
        EXPECT_EQ(c.end, d->selection->end);
        EXPECT_EQ(c.wordQueries, g_editHost.wordQueries.size());
    }
}

TEST_F(CaretTest, DraggingMovesTheSelectionEndAndMovesDisarmTheDoubleClick)
{
    play({{"d", 0, 0, 200, 20, 0, "", "hello world"}});
    Actor* d = field("d");
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(0, prepare(d));
    pool->focusActor = d;
    pointAt(d, 2);
    qva_actorsPoolPointerSelection(pool, d, kPress);
    pointAt(d, 8);
    qva_actorsPoolPointerSelection(pool, d, kDrag);
    EXPECT_EQ(2, d->selection->start);
    EXPECT_EQ(8, d->selection->end);
    // Dragging clears the pending click that the press set.
    EXPECT_EQ(0, d->clickPending);
    d->clickPending = 1;
    qva_actorsPoolPointerSelection(pool, d, kMove);
    EXPECT_EQ(0, d->clickPending);
    // A field without the focus keeps its selection while the pointer drags over it.
    pool->focusActor = nullptr;
    pointAt(d, 4);
    qva_actorsPoolPointerSelection(pool, d, kDrag);
    // Without focus the drag leaves the end at 8.
    EXPECT_EQ(8, d->selection->end);
}

TEST_F(CaretTest, AReleaseOnACaretOverALinkOpensItOnce)
{
    play({{"l", 0, 0, 200, 20, 0, "", "hello world"}});
    Actor* l = field("l");
    ASSERT_NE(nullptr, l);
    // The run list is initialised only if the field has none yet.
    if (l->textRuns.sentinel == nullptr) {
        ASSERT_NE(0, typed_list_init(pool->engine, &l->textRuns));
    }
    // A format range over characters 0 to 5, which is "hello", carrying the link.
    TextFormatRange* range = qv_fontNewFormatRange(pool, 0, 5);
    ASSERT_NE(nullptr, range);
    const char url[] = "http://example.test/";
    // sizeof url includes the terminating zero, so the copy is a complete C string.
    range->format->url = static_cast<char*>(qv_knlMalloc(pool->engine, sizeof url));
    std::memcpy(range->format->url, url, sizeof url);
    ASSERT_NE(0, typed_list_append(&l->textRuns, range));
    l->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, prepare(l));
    pool->focusActor = l;
    const struct {
        int32_t start, end, over;
        size_t links;
    } cases[] = {{2, 2, 2, 1}, {0, 3, 2, 0}, {8, 8, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        g_editHost.links.clear();
        select(l, c.start, c.end);
        pointAt(l, c.over);
        qva_actorsPoolPointerSelection(pool, l, kRelease);
        ASSERT_EQ(c.links, g_editHost.links.size());
        if (c.links != 0) {
            EXPECT_EQ(url, g_editHost.links[0]);
        }
    }
}

TEST_F(CaretTest, APressOnASelectableFieldPlacesTheCaretThroughTheTracker)
{
    play({{"p", 0, 0, 200, 20, 0, "", "hello world"}, {"n", 0, 40, 200, 20, NoSelect, "", "hello world"}});
    for (const char* name : {"p", "n"}) {
        SCOPED_TRACE(name);
        Actor* a = field(name);
        ASSERT_NE(nullptr, a);
        ASSERT_EQ(0, prepare(a));
        const int32_t x = a->worldBounds.x1 + kInset + 4 * kCharWidth + 1;
        const int32_t y = a->worldBounds.y1 + kInset + 3;
        for (uint32_t kind : {kMove, kPress, kRelease}) {
            // Each pointer event goes through the player's event entry point and is followed by a
            // timer event before the next one is sent.
            qvwi_sendEvent(handle, SWF_EVENT_POINTER, kind, static_cast<uintptr_t>(x), static_cast<uintptr_t>(y));
            qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
        }
        if (std::strcmp(name, "p") == 0) {
            EXPECT_EQ(4, a->selection->start);
            EXPECT_EQ(4, a->selection->end);
        } else {
            // The NoSelect field gets no caret, so its end stays -1.
            EXPECT_EQ(-1, a->selection->end);
        }
    }
}

}  // namespace
