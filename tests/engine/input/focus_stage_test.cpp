// Keyboard focus and tab order through the host's focus commands, the focus rectangle the
// drawing pass frames the focused button with, the clearing press of older movies, and the
// stage services (fit by scale mode, stage size, pointer state, capabilities).
#include <gtest/gtest.h>

#include <cstring>

#include "input_fixture.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceStage.h"
#include "qva_actorsPoolInput.h"

namespace {

using namespace inputtest;

// RGB565 yellow of the focus outline, and the command numbers p.focus hands to the host's focus
// command.
constexpr uint16_t kFocusYellow = 0xFFE0;
constexpr uint32_t kFocusFirst = 1, kFocusClear = 2, kFocusForward = 3, kFocusBack = 4;

// A 20 x 20 button (id 10) placed at each position, depths 1, 2, 3...
Movie buttons(const std::vector<std::pair<int32_t, int32_t>>& at, uint8_t version = 10)
{
    Movie m;
    m.version = version;
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(1, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {220, 0, 0, 255})));
    swftest::ButtonRecord up;
    // A single record serves all four states, so the button looks the same in each and its hit
    // area is its shape.
    up.states = button::Up | button::Over | button::Down | button::HitTest;
    up.characterId = 1;
    m.add(defineButton2(10, false, {up}, {}));
    uint16_t depth = 1;
    for (const auto& p : at) {
        // Each placement takes the next depth, so a position's index in the list plus one is its
        // depth.
        m.add(placeObject(10, depth++, Matrix::translate(p.first * kTwips, p.second * kTwips)));
    }
    m.add(showFrame());
    return m;
}

// Returns 0 when nothing has focus.
int32_t focusedDepth(ActorsPool* pool) { return pool->focusActor != nullptr ? pool->focusActor->depth : 0; }

TEST(FocusInput, ReadingOrderAndTheCommandsThatWalkIt)
{
    // Keys 70, 160 and 250: depth 1, then 2, then 3, whatever the stacking.
    Played p(buttons({{100, 10}, {10, 40}, {10, 10}}));
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    // The steps show a chain of 3, 1, 2: the button at 10,10, then 100,10 on the same row, then
    // 10,40 below. Forward and back wrap at both ends, and back with nothing focused lands on the
    // last button, depth 2.
    struct Step {
        uint32_t command;
        int32_t depth;
    } steps[] = {{kFocusFirst, 3}, {kFocusForward, 1}, {kFocusForward, 2}, {kFocusForward, 3},
                 {kFocusBack, 2},  {kFocusBack, 1},    {kFocusBack, 3},    {kFocusClear, 0},
                 {kFocusBack, 2}};
    for (const Step& s : steps) {
        p.focus(s.command);
        EXPECT_EQ(s.depth, focusedDepth(p.pool())) << "command " << s.command;
    }
    // The focused button shows its over state; the one it left is up again.
    p.focus(kFocusBack);
    // Back from depth 2 moves focus to depth 1, which shows over (state 1), while depth 2 returns
    // to up (0).
    EXPECT_EQ(1u, p.atDepth(1)->buttonState);
    EXPECT_EQ(0u, p.atDepth(2)->buttonState);
}

TEST(FocusInput, TabIndexOrdersTheChainAndLeavesOutTheOthers)
{
    Played p(buttons({{10, 10}, {100, 10}, {10, 40}, {200, 200}}));
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    p.frame();
    // One indexed button: the chain is that button alone.
    p.atDepth(3)->tabIndex = 2;
    Actor* head = qva_actorsPoolBuildFocusChain(pool);
    ASSERT_EQ(p.atDepth(3), head);
    EXPECT_EQ(nullptr, head->focusNext);
    // Equal indices: the one higher in the display list first; then ascending index.
    p.atDepth(1)->tabIndex = 5;
    p.atDepth(2)->tabIndex = 2;
    std::vector<int32_t> order;
    for (Actor* a = qva_actorsPoolBuildFocusChain(pool); a != nullptr; a = a->focusNext) {
        order.push_back(a->depth);
    }
    // Indices 2, 2 and 5 give the order 3, 2, 1.
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), order);
    // Hidden and tab-disabled actors are not candidates.
    p.atDepth(3)->hidden = 1;
    p.atDepth(2)->tabEnabled = 0;
    order.clear();
    for (Actor* a = qva_actorsPoolBuildFocusChain(pool); a != nullptr; a = a->focusNext) {
        order.push_back(a->depth);
    }
    EXPECT_EQ((std::vector<int32_t>{1}), order);
}

TEST(FocusInput, ClipWithoutTabChildrenHidesItsButtons)
{
    Movie m = buttons({});
    // Drops the showFrame that buttons() appended, so the sprite and the placements join the same
    // frame.
    m.tags.pop_back();
    m.add(defineSprite(20, {placeObject(10, 1, Matrix::identity()), showFrame()}))
        .add(placeObject(20, 1, Matrix::translate(50 * kTwips, 50 * kTwips)))
        .add(placeObject(10, 2, Matrix::translate(150 * kTwips, 50 * kTwips)))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    p.frame();
    auto chain = [&] {
        std::vector<Actor*> out;
        for (Actor* a = qva_actorsPoolBuildFocusChain(pool); a != nullptr; a = a->focusNext) {
            out.push_back(a);
        }
        return out;
    };
    Actor* inner = p.atDepth(1, p.atDepth(1));
    // The button inside sprite 20 comes before the stage button at depth 2.
    EXPECT_EQ((std::vector<Actor*>{inner, p.atDepth(2)}), chain());
    // Clearing tabChildren on the sprite removes its button from the chain, leaving only the stage
    // button.
    p.atDepth(1)->tabChildren = 0;
    EXPECT_EQ((std::vector<Actor*>{p.atDepth(2)}), chain());
}

TEST(FocusInput, CommandFramesTheFocusedButtonAndAPointerEventStopsIt)
{
    Played p(buttons({{100, 100}}));
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    p.frame();
    // Reads the 565 pixel at x,y of the 320-pixel-wide display.
    auto at = [&](int32_t x, int32_t y) { return p.pixels()[y * 320 + x]; };
    EXPECT_NE(kFocusYellow, at(120, 101));
    p.focus(kFocusFirst);
    // A full redraw makes the next frame repaint the whole stage, outline included.
    pool->fullRedraw = 1;
    p.frame();
    EXPECT_EQ(1, pool->focusByKey);
    // A five-pixel outline inside the bounds, none in the middle or outside.
    EXPECT_EQ(kFocusYellow, at(120, 101));
    EXPECT_EQ(kFocusYellow, at(101, 120));
    EXPECT_NE(kFocusYellow, at(120, 120));
    // y 97 lies above the button's 100..139 bounds.
    EXPECT_NE(kFocusYellow, at(120, 97));
    // _focusrect false on the button: no frame.
    p.atDepth(1)->focusRect = 0;
    pool->fullRedraw = 1;
    p.frame();
    EXPECT_NE(kFocusYellow, at(120, 101));
    // Restores the unset value before the pointer check.
    p.atDepth(1)->focusRect = QVA_UNSET_BYTE;
    // Any pointer event, even a move off the button, ends focus set by key.
    p.pointer(4, 5, 5);
    EXPECT_EQ(0, pool->focusByKey);
}

TEST(FocusInput, PressOnEmptyStageClearsTheFocusUpToVersion8)
{
    const struct {
        uint8_t version;
        int32_t depthAfter;
    } cases[] = {{8, 0}, {9, 1}};
    for (const auto& c : cases) {
        Played p(buttons({{100, 100}}, c.version));
        ASSERT_NE(nullptr, p.pool());
        p.frame();
        p.focus(kFocusFirst);
        // A move alone leaves focus at depth 1 in both versions; only the press differs.
        p.pointer(4, 5, 5);
        EXPECT_EQ(1, focusedDepth(p.pool()));
        p.pointer(1, 5, 5);
        EXPECT_EQ(c.depthAfter, focusedDepth(p.pool())) << "version " << int(c.version);
        // A press the button takes keeps it in every version.
        p.focus(kFocusFirst);
        p.pointer(4, 110, 110);
        p.pointer(1, 110, 110);
        EXPECT_EQ(1, focusedDepth(p.pool()));
    }
}

// The stage services over a movie of a given size on the 320 x 240 display.
TEST(StageServices, ScaleModesFitTheMovieAndSetTheStageSize)
{
    const struct {
        int32_t w, h;
        int32_t mode;
        int32_t a, d;
        int32_t stageW, stageH;
    } cases[] = {
        {640, 480, 1, 32768, 32768, 640, 480}, {640, 480, 0, 32768, 32768, 640, 480},
        {640, 480, 3, 65536, 65536, 320, 240}, {320, 480, 1, 32768, 32768, 320, 480},
        {320, 480, 2, 65536, 65536, 320, 480}, {320, 480, 0, 65536, 32768, 320, 480},
    };
    for (const auto& c : cases) {
        Movie m;
        m.frame = pixelRect(0, 0, c.w, c.h);
        m.add(showFrame());
        Played p(m);
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        ASSERT_NE(nullptr, pool->vgi);
        p.frame();
        // Cleared so the check proves the mode change itself asks for a full redraw.
        pool->fullRedraw = 0;
        EXPECT_EQ(1, qv_vgiSetStageScaleMode(pool->vgi, c.mode));
        EXPECT_EQ(c.mode, qv_vgiGetStageScaleMode(pool->vgi));
        EXPECT_EQ(1, pool->fullRedraw);
        EXPECT_EQ(c.a, pool->fitMatrix.a) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(c.d, pool->fitMatrix.d);
        EXPECT_EQ(c.stageW, qv_vgiGetStageWidth(pool->vgi));
        EXPECT_EQ(c.stageH, qv_vgiGetStageHeight(pool->vgi));
    }
}

TEST(StageServices, AlignmentMovesTheFittedMovie)
{
    Movie m;
    m.frame = pixelRect(0, 0, 160, 240);
    m.add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    // Show-all at scale 1 leaves the view 0..159: left 0, right (320 - 159 - 1) * 16, centred half.
    const struct {
        int32_t align;
        int32_t tx;
    } cases[] = {{4, 0}, {5, 160 * 16}, {8, 80 * 16}, {3, 160 * 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(1, qv_vgiSetStageAlign(pool->vgi, c.align));
        EXPECT_EQ(c.align, qv_vgiGetStageAlign(pool->vgi));
        EXPECT_EQ(c.tx, pool->fitMatrix.tx) << "align " << c.align;
    }
}

TEST(StageServices, PointerStateMenuFlagAndCapabilities)
{
    Movie m;
    m.add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    VgI* vgi = pool->vgi;
    // From the initial state, each nibble of the set value replaces the matching nibble only when
    // it is non-zero. 0x20 keeps the low 1 and gives 0x21; 0x02 then gives 0x22; 0x00 changes
    // nothing; 0x41 replaces both.
    pool->mouseState = QVA_MOUSE_INITIAL;
    const struct {
        uint32_t set;
        uint32_t after;
    } states[] = {{0x20, 0x21}, {0x02, 0x22}, {0x00, 0x22}, {0x41, 0x41}};
    for (const auto& s : states) {
        EXPECT_EQ(1, qv_vgiSetMouseState(vgi, s.set));
        EXPECT_EQ(s.after, pool->mouseState) << s.set;
    }
    for (int32_t flag : {1, 2, 0}) {
        EXPECT_EQ(1, qv_vgiSetShowMenu(vgi, flag));
        EXPECT_EQ(flag, qv_vgiGetShowMenu(vgi));
    }
    CapabilitiesRecord caps;
    // Filling the record with 0x5A first means every field checked must have been written by the
    // call.
    std::memset(&caps, 0x5A, sizeof caps);
    EXPECT_EQ(1, qv_vgiSetCapabilities(vgi, &caps));
    EXPECT_STREQ("quorlin", caps.manufacturer);
    EXPECT_STREQ("ko", caps.language);
    EXPECT_STREQ("7", caps.version);
    EXPECT_STREQ("", caps.serverString);
    EXPECT_EQ(320, caps.screenResolutionX);
    EXPECT_EQ(240, caps.screenResolutionY);
    EXPECT_EQ(1, caps.avHardwareDisable);
    EXPECT_EQ(0, caps.hasMouse);
    EXPECT_EQ(1u, caps.softKeyCount);
}

TEST(FocusInput, PressOnAFieldFocusesItUnlessItIgnoresThePointer)
{
    // Read-only fields are never in the tab order; a press still focuses them unless they are
    // also not selectable, which makes them ignore the pointer altogether.
    const struct {
        uint16_t flags;
        bool inChain;
        bool focusedByPress;
        uint32_t cursor;
    } cases[] = {{0, true, true, QVA_MOUSE_TEXT}, {0x0008, false, true, QVA_MOUSE_TEXT},
                 {0x1008, false, false, QVA_MOUSE_ARROW}};
    for (const auto& c : cases) {
        Movie m;
        EditText e;
        e.id = 5;
        e.bounds = pixelRect(0, 0, 80, 20);
        e.flags = c.flags;
        e.variableName = "v";
        m.add(defineEditText(e)).add(placeObject(5, 1, Matrix::translate(100 * kTwips, 100 * kTwips))).add(showFrame());
        Played p(m);
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        p.frame();
        Actor* field = p.atDepth(1);
        ASSERT_NE(nullptr, field);
        // Device-text fields get their bounds from the text preparation; stand in for it.
        field->worldBounds = {100, 100, 180, 120};
        // The chain holds just the field when it is a candidate, and nothing otherwise.
        EXPECT_EQ(c.inChain ? field : nullptr, qva_actorsPoolBuildFocusChain(pool)) << c.flags;
        p.pointer(4, 120, 110);
        EXPECT_EQ(c.cursor, pool->mouseState & 0xF0) << c.flags;
        p.pointer(1, 120, 110);
        EXPECT_EQ(c.focusedByPress ? field : nullptr, pool->focusActor) << c.flags;
        p.pointer(2, 120, 110);
        // After the release nothing holds the pointer, whichever case.
        EXPECT_EQ(0, pool->pointerCaptured);
    }
}

TEST(FocusInput, FocusedClipIsFramedInTheNextFrameWithoutAFullRedraw)
{
    Movie m;
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(1, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {220, 0, 0, 255})))
        .add(defineSprite(20, {placeObject(1, 1, Matrix::identity()), showFrame()}));
    Place place = Place::character(20, 1, Matrix::translate(100 * kTwips, 100 * kTwips));
    ClipAction press;
    press.events = clipevent::Press;
    press.actions = traceCode("press");
    // The only possible focus target on stage is this clip with a Press handler; the first focus
    // command picks it.
    place.clipActions = {press};
    m.add(placeObject2(place)).add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    p.frame();
    p.focus(kFocusFirst);
    EXPECT_EQ(p.atDepth(1), pool->focusActor);
    // The outline is checked straight after the command, with no fullRedraw set and no further
    // frame call.
    EXPECT_EQ(kFocusYellow, p.pixels()[101 * 320 + 120]);
    EXPECT_NE(kFocusYellow, p.pixels()[120 * 320 + 120]);
}

}  // namespace
