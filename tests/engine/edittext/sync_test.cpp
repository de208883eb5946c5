// The synchronisation of a field's displayed text, 8-bit text of movies before SWF 6, and a
// field drawn by the frame step itself.
#include "edittext_fixture.h"
#include "swf_events.h"

using namespace edittext;
using swftest::edit::Border;
using swftest::edit::UseOutlines;

namespace {

TEST_F(EditTextTest, SyncReplacesTheDisplayedTextAndLetsTheNextWalkLayItOut)
{
    play({{"s", 0, 0, 100, 20, 0, "", "first"}});
    Actor* s = field("s");
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, prepare(s));
    setText(s, "second");
    s->flags &= ~static_cast<uint32_t>(QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM);
    // The measuring passes leave the displayed text as it was.
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, s, qva_actorsPoolEditDefinition(pool, s), 1));
    EXPECT_EQ("first", displayed(s));
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, s, qva_actorsPoolEditDefinition(pool, s), 0));
    EXPECT_EQ("second", displayed(s));
    EXPECT_EQ(1, s->hasPrivateCopy);
    EXPECT_NE(0u, s->flags & QVA_ACTOR_MATRIX);
    ASSERT_EQ(0, prepare(s));
    std::vector<DrawnRun> runs = draw(s);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("second", runs[0].text);
    // Unchanged text: mode 0 does nothing, mode 2 pulls the scroll values back.
    s->flags &= ~static_cast<uint32_t>(QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM);
    const uint16_t shown = s->textHandle;
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, s, qva_actorsPoolEditDefinition(pool, s), 0));
    EXPECT_EQ(shown, s->textHandle);
    definition(s)->scroll = 9;
    definition(s)->hscroll = 500;
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, s, qva_actorsPoolEditDefinition(pool, s), 2));
    EXPECT_EQ(definition(s)->maxscroll, definition(s)->scroll);
    EXPECT_EQ(definition(s)->maxhscroll, definition(s)->hscroll);
}

TEST_F(EditTextTest, AFieldWithoutSelectionBlockIsRefused)
{
    play({{"s", 0, 0, 100, 20, 0, "", "text"}});
    Actor* s = field("s");
    ASSERT_NE(nullptr, s);
    EditSelection* kept = s->selection;
    s->selection = nullptr;
    EXPECT_EQ(0, prepare(s));
    EXPECT_EQ(QVA_POOL_NO_MEMORY, qva_actorsPoolDrawingSyncEditText(pool, s, qva_actorsPoolEditDefinition(pool, s), 0));
    qva_actorsPoolSetSelection(pool, s, 2, 0, 0);
    s->selection = kept;
}

TEST_F(EditTextTest, EightBitTextCountsDoubleByteCharactersAsOne)
{
    // SWF 5: a, b, one two-byte character, c, d.
    play({{"e", 0, 0, 200, 20, 0, "", "ab\xB0\xA1" "cd"}}, {}, 5);
    Actor* e = field("e");
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(0, prepare(e));
    EXPECT_EQ(5, layout(e)->geometry->textLength);
    qva_actorsPoolSetSelection(pool, e, 2, 0, 0);
    EXPECT_EQ(5, e->selection->end);
    e->selection->start = 1;
    e->selection->end = 4;   // b, the two-byte character and c
    std::vector<DrawnRun> runs = draw(e);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(1, runs[0].encoding);
    EXPECT_EQ(6, runs[0].count);
    EXPECT_EQ(1, runs[0].selectionStart);
    EXPECT_EQ(5, runs[0].selectionEnd);
    CaretBox box;
    qva_actorsPoolCaretBox(&box, pool, e, 3);   // after the two-byte character: four bytes in
    EXPECT_EQ(kInset + 4 * kCharWidth, box.x);
}

TEST_F(EditTextTest, TheFrameStepDrawsABorderedFieldAndItsText)
{
    play({{"f", 20, 30, 100, 20, Border, "", "shown"}, {"u", 20, 80, 100, 20, Border, "undefinedVariable", ""}});
    g_editHost.runs.clear();
    Actor* f = field("f");
    ASSERT_NE(nullptr, f);
    f->flags |= QVA_ACTOR_MATRIX;
    pool->fullRedraw = 1;
    qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
    ASSERT_FALSE(g_editHost.runs.empty());
    const DrawnRun& r = g_editHost.runs.back();
    EXPECT_EQ("shown", r.text);
    EXPECT_EQ(20 + kInset, r.x);
    EXPECT_EQ(30 + kInset, r.y);
    // The border: the field's top-left corner is black on the host's frame.
    const std::vector<uint16_t>& pixels = testhost_player(host).pixels;
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(0x0000, pixels[30 * 320 + 20]);
    EXPECT_EQ(0xFFFF, pixels[40 * 320 + 90]);
    // A field bound to an undefined variable shows nothing but is framed all the same.
    for (const DrawnRun& run : g_editHost.runs) {
        EXPECT_LT(run.y, 80);
    }
    EXPECT_EQ(0x0000, pixels[80 * 320 + 20]);
    EXPECT_EQ(0xFFFF, pixels[90 * 320 + 90]);
}

TEST_F(EditTextTest, AnOutlineFieldIsLaidOutByTheEmbeddedFontLayoutInBothPasses)
{
    play({{"o", 0, 0, 100, 20, UseOutlines, "", "old"}});
    Actor* o = field("o");
    ASSERT_NE(nullptr, o);
    uint8_t* d = qva_actorsPoolEditDefinition(pool, o);
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, o, d, 0));
    const std::string shown = displayed(o);
    setText(o, "new");
    o->flags &= ~static_cast<uint32_t>(QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM);
    g_editHost.outlineLayouts.clear();
    // The measuring pass (mode 2 is passed on as 1) sees the new text, then the old one is back.
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, o, qva_actorsPoolEditDefinition(pool, o), 2));
    EXPECT_EQ(shown, displayed(o));
    ASSERT_EQ(0, qva_actorsPoolDrawingSyncEditText(pool, o, qva_actorsPoolEditDefinition(pool, o), 0));
    EXPECT_EQ("new", displayed(o));
    const std::vector<std::pair<std::string, int32_t>> expected{{"new", 1}, {"new", 0}};
    EXPECT_EQ(expected, g_editHost.outlineLayouts);
    // A failed layout is reported; a measuring pass puts the previous text back all the same.
    setText(o, "newer");
    g_editHost.outlineFailure = QVA_POOL_NO_MEMORY;
    EXPECT_EQ(QVA_POOL_NO_MEMORY, qva_actorsPoolDrawingSyncEditText(pool, o, qva_actorsPoolEditDefinition(pool, o), 1));
    EXPECT_EQ("new", displayed(o));
    g_editHost.outlineFailure = 0;
    // An outline field has no caret here.
    EXPECT_EQ(-1, qva_actorsPoolScrollToCaret(pool, o, 0));
    EXPECT_EQ(0, qva_actorsPoolCharAtPoint(pool, o, 0, 5, 5, nullptr));
}

}  // namespace
