// Buttons driven by pointer and key events: state transitions with their condition actions and
// state children, key conditions, stacking, buttons inside clips, the hit area, and drag.
#include <gtest/gtest.h>

#include <cstring>

#include "input_fixture.h"
#include "qv_vgInterfaceStage.h"
#include "qva_actorsPoolInput.h"
#include "qva_cache.h"

namespace {

using namespace inputtest;

// Shape ids for the button's four states, and the button's own id.
constexpr uint16_t kUp = 1, kOver = 2, kDown = 3, kHit = 4, kButton = 10;
// The RGB565 white of the stage background.
constexpr uint16_t kWhite = 0xFFFF;

// Shapes 1-4 (up red, over green, down blue, hit black and larger than the others) and a
// button whose every transition and the Enter key trace their names with a prefix.
void addButton(Movie& m, uint16_t id, const std::string& prefix, bool menu = false)
{
    // Each record shows one character at one depth in the states named by its bit mask.
    auto record = [](uint8_t states, uint16_t character, uint16_t depth) {
        swftest::ButtonRecord r;
        r.states = states;
        r.characterId = character;
        r.depth = depth;
        return r;
    };
    // Every transition here traces its own name behind the prefix, so a test sees exactly which
    // transitions ran and in what order.
    const std::pair<uint16_t, const char*> conditions[] = {
        {button::IdleToOverUp, "IdleToOverUp"},          {button::OverUpToIdle, "OverUpToIdle"},
        {button::OverUpToOverDown, "OverUpToOverDown"},  {button::OverDownToOverUp, "OverDownToOverUp"},
        {button::OverDownToOutDown, "OverDownToOutDown"}, {button::OutDownToOverDown, "OutDownToOverDown"},
        {button::OutDownToIdle, "OutDownToIdle"},         {button::IdleToOverDown, "IdleToOverDown"},
        {button::OverDownToIdle, "OverDownToIdle"},
    };
    std::vector<ButtonCondAction> actions;
    for (const auto& c : conditions) {
        actions.push_back({c.first, traceCode(prefix + c.second)});
    }
    // Key 13 has a condition of its own, which traces "key13".
    actions.push_back({button::keyCond(13), traceCode(prefix + "key13")});
    // The four records sit at depths 1 to 4, one state each, so the button's children show which
    // state is drawn.
    m.add(defineButton2(id, menu,
                        {record(button::Up, kUp, 1), record(button::Over, kOver, 2), record(button::Down, kDown, 3),
                         record(button::HitTest, kHit, 4)},
                        actions));
}

Movie buttonStage()
{
    Movie m;
    // The hit shape is 60 x 60 against 40 x 40 for the others, so a point can be inside the hit
    // area but outside every drawn shape.
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(kUp, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {220, 0, 0, 255})))
        .add(defineShape(kOver, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {0, 200, 0, 255})))
        .add(defineShape(kDown, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {0, 0, 220, 255})))
        .add(defineShape(kHit, pixelRect(0, 0, 60, 60), box(0, 0, 60, 60, {0, 0, 0, 255})));
    return m;
}

using Traces = std::vector<std::string>;
using Ids = std::vector<uint16_t>;

TEST(ButtonInput, PointerWalkThroughEveryStateRunsEachConditionAndShowsItsChildren)
{
    Movie m = buttonStage();
    addButton(m, kButton, "");
    // The button sits at pixel 100,100, so its hit area covers 100..159 and its drawn shapes cover
    // 100..139.
    m.add(placeObject(kButton, 1, Matrix::translate(100 * kTwips, 100 * kTwips))).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    Actor* b = p.atDepth(1);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(Ids{kUp}, childIds(b));
    // The hit shape is never drawn: inside the hit area, outside the up shape, the stage shows.
    EXPECT_EQ(kWhite, p.pixels()[150 * 320 + 150]);
    // Point 120,120 lies inside the up shape, so it is drawn.
    EXPECT_NE(kWhite, p.pixels()[120 * 320 + 120]);
    // Drops the traces the first frame produced, so each step sees only its own.
    p.takeTraces();
    // Each step sends one pointer event and gives the button state, traces and children expected
    // after it. Judged by the traces, kind 4 moves with no press, 1 presses, 3 moves while pressed
    // and 2 releases. The states read 0 idle, 1 over-up, 2 out-down and 3 over-down.
    struct Step {
        uint32_t kind;
        int32_t x, y;
        uint32_t state;
        Traces traces;
        Ids children;
    } steps[] = {
        {4, 150, 150, 1, {"IdleToOverUp"}, {kOver}},        // over through the hit area alone
        {1, 120, 120, 3, {"OverUpToOverDown"}, {kDown}},
        {3, 10, 10, 2, {"OverDownToOutDown"}, {kUp}},
        {3, 120, 120, 3, {"OutDownToOverDown"}, {kUp}},     // back in: the children stay up
        {2, 120, 120, 1, {"OverDownToOverUp"}, {kOver}},
        {4, 10, 10, 0, {"OverUpToIdle"}, {kUp}},
        {1, 10, 10, 0, {}, {kUp}},                          // pressed outside, dragged in: nothing
        {3, 120, 120, 0, {}, {kUp}},
        {2, 120, 120, 1, {"IdleToOverUp"}, {kOver}},
        {1, 120, 120, 3, {"OverUpToOverDown"}, {kDown}},
        {3, 10, 10, 2, {"OverDownToOutDown"}, {kUp}},
        {2, 10, 10, 0, {"OutDownToIdle"}, {kUp}},           // released outside
    };
    int i = 0;
    for (const Step& s : steps) {
        p.pointer(s.kind, s.x, s.y);
        // The step index goes into every failure message, so a broken transition can be found by
        // its position.
        EXPECT_EQ(s.state, b->buttonState) << "step " << i;
        EXPECT_EQ(s.traces, p.takeTraces()) << "step " << i;
        EXPECT_EQ(s.children, childIds(b)) << "step " << i;
        ++i;
    }
    // After the final release outside, nothing holds the pointer.
    EXPECT_EQ(0, p.pool()->pointerCaptured);
}

TEST(ButtonInput, KeyConditionRunsOnceOnKeyDownInTheParentTimeline)
{
    Movie m = buttonStage();
    addButton(m, kButton, "");
    m.add(placeObject(kButton, 1, Matrix::translate(100 * kTwips, 100 * kTwips))).add(showFrame());
    Played p(m);
    p.frame();
    p.takeTraces();
    // A key-down of 13 matches the key condition once.
    p.key(1, 13);
    EXPECT_EQ(Traces{"key13"}, p.takeTraces());
    // Releasing 13 and then pressing 27, which no condition names, must trace nothing.
    p.key(0, 13);
    p.key(1, 27);
    EXPECT_EQ(Traces{}, p.takeTraces());
}

TEST(ButtonInput, TopmostOfTwoOverlappingButtonsTakesThePointer)
{
    Movie m = buttonStage();
    addButton(m, kButton, "low:");
    addButton(m, kButton + 1, "top:");
    // The top button at depth 2 covers 110..169, so 120,120 lies inside both buttons.
    m.add(placeObject(kButton, 1, Matrix::translate(100 * kTwips, 100 * kTwips)))
        .add(placeObject(kButton + 1, 2, Matrix::translate(110 * kTwips, 110 * kTwips)))
        .add(showFrame());
    Played p(m);
    p.frame();
    p.takeTraces();
    p.pointer(4, 120, 120);
    p.pointer(1, 120, 120);
    // Only the depth 2 button traces, and the press makes it the capture actor.
    EXPECT_EQ((Traces{"top:IdleToOverUp", "top:OverUpToOverDown"}), p.takeTraces());
    EXPECT_EQ(3u, p.atDepth(2)->buttonState);
    EXPECT_EQ(0u, p.atDepth(1)->buttonState);
    EXPECT_EQ(p.atDepth(2), p.pool()->captureActor);
}

TEST(ButtonInput, ButtonInsideAClipUnderAPlainClipStillTracks)
{
    Movie m = buttonStage();
    addButton(m, kButton, "");
    // Sprite 20 holds the button. Sprite 21, a plain clip with a 100 x 100 shape and no handlers,
    // sits above it at depth 2 over 40..139 and covers the button at 50,60.
    m.add(defineSprite(20, {placeObject(kButton, 1, Matrix::identity()), showFrame()}))
        .add(defineShape(5, pixelRect(0, 0, 100, 100), box(0, 0, 100, 100, {200, 200, 0, 255})))
        .add(defineSprite(21, {placeObject(5, 1, Matrix::identity()), showFrame()}))
        .add(placeObject(20, 1, Matrix::translate(50 * kTwips, 60 * kTwips)))
        .add(placeObject(21, 2, Matrix::translate(40 * kTwips, 40 * kTwips)))
        .add(showFrame());
    Played p(m);
    p.frame();
    p.takeTraces();
    // Point 70,80 lies inside both clips, yet the button under the plain clip still goes over.
    p.pointer(4, 70, 80);
    EXPECT_EQ(Traces{"IdleToOverUp"}, p.takeTraces());
    // atDepth with a parent looks inside sprite 20 for the button at its depth 1.
    Actor* b = p.atDepth(1, p.atDepth(1));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1u, b->buttonState);
    // The hand shows over the button.
    EXPECT_EQ(QVA_MOUSE_HAND, p.pool()->mouseState & 0xF0);
    p.pointer(4, 200, 200);
    EXPECT_EQ(Traces{"OverUpToIdle"}, p.takeTraces());
    // Leaving both brings the arrow back; the cursor is the high nibble of mouseState.
    EXPECT_EQ(QVA_MOUSE_ARROW, p.pool()->mouseState & 0xF0);
}

TEST(ButtonInput, MenuButtonLetsThePointerGoAndTheNextMenuButtonGetsDragOver)
{
    Movie m = buttonStage();
    addButton(m, kButton, "a:", true);
    addButton(m, kButton + 1, "b:", true);
    // Button a spans x 0..59 and b spans 200..259, both at y 100..159, so x 120 is outside both.
    m.add(placeObject(kButton, 1, Matrix::translate(0, 100 * kTwips)))
        .add(placeObject(kButton + 1, 2, Matrix::translate(200 * kTwips, 100 * kTwips)))
        .add(showFrame());
    m.version = 8;
    Played p(m);
    p.frame();
    p.takeTraces();
    p.pointer(4, 20, 120);
    p.pointer(1, 20, 120);
    // Dragging out of a menu button ends its press at once. It goes to idle rather than out-down
    // and lets the capture go.
    p.pointer(3, 120, 120);
    EXPECT_EQ((Traces{"a:IdleToOverUp", "a:OverUpToOverDown", "a:OverDownToIdle"}), p.takeTraces());
    EXPECT_EQ(0, p.pool()->pointerCaptured);
    // With the pointer free, moving into menu button b while still pressed takes it straight from
    // idle to over-down.
    p.pointer(3, 220, 120);
    EXPECT_EQ(Traces{"b:IdleToOverDown"}, p.takeTraces());
    EXPECT_EQ(3u, p.atDepth(2)->buttonState);
}

TEST(ButtonInput, TransitionIntoOverPlaysTheButtonSound)
{
    Movie m = buttonStage();
    addButton(m, kButton, "");
    m.add(defineSound(7, SoundFormat{}, 10, Bytes(20, 1)))
        .add(defineButtonSound(kButton, {{0, {}}, {7, {}}}))
        .add(placeObject(kButton, 1, Matrix::translate(100 * kTwips, 100 * kTwips)))
        .add(showFrame());
    Played p(m);
    p.frame();
    TestPlayerHost& host = testhost_player(p.host());
    // Counts the sound log lines that begin "play "; rfind from position 0 only matches at the
    // start.
    auto plays = [&] {
        size_t n = 0;
        for (const std::string& line : host.soundLog) {
            n += line.rfind("play ", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    p.pointer(4, 120, 120);
    EXPECT_EQ(1u, plays());
    // Over to up has no sound in this button.
    p.pointer(4, 10, 10);
    EXPECT_EQ(1u, plays());
}

TEST(SpriteInput, ClipWithPointerEventsTracksLikeAButton)
{
    // Builds one clip action for the given event mask, which traces name when it runs.
    auto clip = [](uint32_t events, const char* name) {
        ClipAction a;
        a.events = events;
        a.actions = traceCode(name);
        return a;
    };
    Movie m = buttonStage();
    // The clip, a 40 x 40 shape at 100,100, gets handlers for each pointer event a button has.
    Place place = Place::character(30, 1, Matrix::translate(100 * kTwips, 100 * kTwips));
    place.clipActions = {clip(clipevent::RollOver, "over"),       clip(clipevent::RollOut, "out"),
                         clip(clipevent::Press, "press"),         clip(clipevent::Release, "release"),
                         clip(clipevent::DragOut, "dragOut"),     clip(clipevent::DragOver, "dragOver"),
                         clip(clipevent::ReleaseOutside, "outside")};
    m.add(defineSprite(30, {placeObject(kUp, 1, Matrix::identity()), showFrame()}))
        .add(placeObject2(place))
        .add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    // Each step gives the expected traces and the cursor in the high nibble of mouseState. The
    // hand shows while the pointer is over the clip, and the arrow once it leaves, even while
    // pressed.
    const struct {
        uint32_t kind;
        int32_t x, y;
        Traces traces;
        uint32_t cursor;
    } steps[] = {
        {4, 120, 120, {"over"}, QVA_MOUSE_HAND}, {1, 120, 120, {"press"}, QVA_MOUSE_HAND},
        {3, 10, 10, {"dragOut"}, QVA_MOUSE_ARROW}, {3, 120, 120, {"dragOver"}, QVA_MOUSE_HAND},
        {3, 10, 10, {"dragOut"}, QVA_MOUSE_ARROW}, {2, 10, 10, {"outside"}, QVA_MOUSE_ARROW},
        {4, 120, 120, {"over"}, QVA_MOUSE_HAND}, {1, 120, 120, {"press"}, QVA_MOUSE_HAND},
        {2, 120, 120, {"release"}, QVA_MOUSE_HAND}, {4, 10, 10, {"out"}, QVA_MOUSE_ARROW},
    };
    int i = 0;
    for (const auto& s : steps) {
        p.pointer(s.kind, s.x, s.y);
        EXPECT_EQ(s.traces, p.takeTraces()) << "step " << i;
        EXPECT_EQ(s.cursor, p.pool()->mouseState & 0xF0) << "step " << i;
        ++i;
    }
}

// A sprite made draggable by hand, the way a script's startDrag leaves the pool.
struct DragCase {
    // Non-zero puts the sprite's registration point at the pointer instead of keeping the
    // pointer's offset.
    uint8_t lockCentre;
    // Non-zero clamps the sprite's position to bounds.
    uint8_t constrained;
    Rect16 bounds;
    // The pointer's target. The fields after it are the expected sprite position and the pointer
    // position after clamping, all in pixels.
    int32_t toX, toY;
    int32_t spriteX, spriteY;
    int32_t pointerX, pointerY;
};

TEST(DragInput, DraggedClipFollowsThePointerWithinItsConstraint)
{
    // Each case starts with the sprite at 50,50 and the pointer at 60,60, an offset of 10. In case
    // two, the move to 90,70 would put the sprite at 80,60; the bounds hold x at 60, so the
    // pointer is moved back to 70 to keep the offset.
    const DragCase cases[] = {
        {0, 0, {}, 80, 90, 70, 80, 80, 90},                      // follows the delta
        {0, 1, {50, 50, 60, 200}, 90, 70, 60, 60, 70, 70},       // x held at 60: the pointer too
        {1, 0, {}, 200, 30, 200, 30, 200, 30},                   // the registration point at the pointer
        {1, 1, {0, 0, 100, 100}, 200, 50, 100, 50, 100, 50},     // the pointer is clamped first
    };
    for (const DragCase& c : cases) {
        Movie m = buttonStage();
        m.add(defineSprite(30, {placeObject(kUp, 1, Matrix::identity()), showFrame()}))
            .add(placeObject(30, 1, Matrix::translate(50 * kTwips, 50 * kTwips)))
            .add(showFrame());
        Played p(m);
        ActorsPool* pool = p.pool();
        ASSERT_NE(nullptr, pool);
        p.frame();
        p.pointer(4, 60, 60);
        Actor* s = p.atDepth(1);
        ASSERT_NE(nullptr, s);
        // The drag moves the sprite through a property cache, so one is allocated and built from
        // the current matrix before the drag starts.
        s->propertyHandle = qva_cacheAllocHandle(pool->cache, sizeof(PropertyCache));
        auto* props = static_cast<PropertyCache*>(qva_cacheHandleData(pool->cache, s->propertyHandle));
        qva_actorsPoolBuildPropertyCache(pool, s, props, &s->matrix, &s->cxform);
        s->scriptTransform = 1;
        // The drag state is written straight into the pool.
        pool->dragging = 1;
        pool->dragActor = s;
        pool->dragLockCenter = c.lockCentre;
        pool->dragConstrained = c.constrained;
        pool->dragBounds = c.bounds;
        p.pointer(4, c.toX, c.toY);
        EXPECT_EQ(c.spriteX, static_cast<int32_t>(props->x)) << c.toX << "," << c.toY;
        EXPECT_EQ(c.spriteY, static_cast<int32_t>(props->y));
        // The world matrix counts 16 units per pixel, so a sprite at x 70 has tx 1120.
        EXPECT_EQ(c.spriteX * 16, s->worldMatrix.tx);
        EXPECT_EQ(c.spriteY * 16, s->worldMatrix.ty);
        EXPECT_EQ(c.pointerX, pool->pointerX);
        EXPECT_EQ(c.pointerY, pool->pointerY);
    }
}

TEST(DragInput, DropTargetIsTheTopmostClipUnderThePointerOutsideTheDraggedOne)
{
    Movie m = buttonStage();
    m.add(defineSprite(30, {placeObject(kUp, 1, Matrix::identity()), showFrame()}))
        .add(defineSprite(31, {placeObject(kOver, 1, Matrix::identity()), showFrame()}))
        .add(placeObject(30, 1, Matrix::translate(50 * kTwips, 50 * kTwips)))
        .add(placeObject(31, 2, Matrix::translate(150 * kTwips, 150 * kTwips)))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    p.frame();
    p.pointer(4, 60, 60);
    Actor* dragged = p.atDepth(1);
    Actor* target = p.atDepth(2);
    ASSERT_NE(nullptr, dragged);
    ASSERT_NE(nullptr, target);
    dragged->propertyHandle = qva_cacheAllocHandle(pool->cache, sizeof(PropertyCache));
    auto* props = static_cast<PropertyCache*>(qva_cacheHandleData(pool->cache, dragged->propertyHandle));
    qva_actorsPoolBuildPropertyCache(pool, dragged, props, &dragged->matrix, &dragged->cxform);
    dragged->scriptTransform = 1;
    pool->dragging = 1;
    pool->dragActor = dragged;
    // The move of 100 pixels carries the dragged clip from 50,50 to 150,150. At 160,160 the
    // topmost clip under the pointer, other than the dragged one, is the target.
    p.pointer(4, 160, 160);
    EXPECT_EQ(target, dragged->dropTarget);
    p.pointer(4, 60, 60);
    // Back at 60,60 only the dragged clip is under the pointer, so there is no drop target.
    EXPECT_EQ(nullptr, dragged->dropTarget);
    // A drag whose clip lost its property cache ends.
    qva_cacheFreeHandle(pool->cache, dragged->propertyHandle);
    dragged->propertyHandle = 0;
    dragged->scriptTransform = 0;
    // The next move finds no property cache, ends the drag and clears both fields.
    p.pointer(4, 70, 70);
    EXPECT_EQ(0, pool->dragging);
    EXPECT_EQ(nullptr, pool->dragActor);
}

}  // namespace
