// Input as scripts see it: focus events from Selection.setFocus and the focus commands, key
// handlers of the focused button or clip, handler methods of buttons and clips tracking the
// pointer, and the drop target of a dragged clip.
#include <gtest/gtest.h>

#include "../script/movieclip_script.h"
#include "input_fixture.h"

namespace {

using namespace inputtest;
using namespace mcscript;

using Traces = std::vector<std::string>;

// Character ids shared by every test: stage defines them, and the tests place kClip and kButton by
// these same ids, so the two must agree.
constexpr uint16_t kShape = 1, kClip = 20, kButton = 10;

// A 40 x 40 shape, a sprite holding it and a button showing it in every state.
Movie stage(uint8_t version = 8)
{
    Movie m;
    m.version = version;
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(kShape, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {220, 0, 0, 255})))
        .add(defineSprite(kClip, {placeObject(kShape, 1, Matrix::identity()), showFrame()}));
    // One record carries all four states, including HitTest, so the button shows the same 40 x 40
    // square in every state and a pointer inside that square hits it.
    swftest::ButtonRecord all;
    all.states = button::Up | button::Over | button::Down | button::HitTest;
    all.characterId = kShape;
    m.add(defineButton2(kButton, false, {all}, {}));
    return m;
}

// Pixel positions are scaled by kTwips into matrix units, so x = 100 becomes a translation of
// 2000. The name lets scripts reach the instance, and it shows in traces as _level0.<name>.
void placeNamed(Movie& m, uint16_t id, uint16_t depth, const std::string& name, int32_t x, int32_t y)
{
    Place p = Place::character(id, depth, Matrix::translate(x * kTwips, y * kTwips));
    p.name = name;
    m.add(placeObject2(p));
}

// trace(this + " " + label)
Body traceThis(const std::string& label)
{
    // The label is captured by value because the returned Body outlives the reference argument.
    // Add2 joins the object's string form with the label, giving text such as "_level0.a
    // onSetFocus".
    return [label](Assembler& a) {
        get(a, "this").push(" " + label).op(Action::Add2).op(Action::Trace);
    };
}

// obj.onSetFocus and obj.onKillFocus trace the object and the event.
void focusHandlers(Assembler& a, const std::string& object)
{
    setHandler(a, object, "onSetFocus", traceThis("onSetFocus"));
    setHandler(a, object, "onKillFocus", traceThis("onKillFocus"));
}

// A Selection listener tracing "focus <old> -> <new>".
void selectionListener(Assembler& a)
{
    // The listener is a plain object stored in variable l. Its onSetFocus receives oldFocus and
    // newFocus as named parameters (the last argument to setHandler) and joins "focus ", old, " ->
    // " and new with three Add2 steps. A null focus reads as "null" in the expected traces.
    newObject(a, "l");
    setHandler(
        a, "l", "onSetFocus",
        [](Assembler& f) {
            f.push("focus ");
            get(f, "oldFocus");
            f.op(Action::Add2).push(" -> ").op(Action::Add2);
            get(f, "newFocus");
            f.op(Action::Add2).op(Action::Trace);
        },
        {"oldFocus", "newFocus"});
    // The result of addListener is popped so the stack stays balanced for the code that follows.
    call(a, "Selection", "addListener", {var("l")}).op(Action::Pop);
}

TEST(FocusScript, SetFocusRunsKillAndSetHandlersAndTheSelectionListeners)
{
    Movie m = stage();
    placeNamed(m, kClip, 1, "a", 10, 10);
    placeNamed(m, kButton, 2, "b", 100, 10);
    Assembler a;
    // Sets a.tabEnabled to true before any focus call. The button b gets no such setting.
    a.push("a").op(Action::GetVariable).push("tabEnabled").push(true).op(Action::SetMember);
    focusHandlers(a, "a");
    focusHandlers(a, "b");
    selectionListener(a);
    // Focus goes to a, then to b, then to b a second time, then to null. The "set a" trace runs
    // straight after the first call, which is why it leads the expected list even though the first
    // handler output comes after it.
    call(a, "Selection", "setFocus", {var("a")}).op(Action::Pop);
    trace(a, "set a");
    call(a, "Selection", "setFocus", {var("b")}).op(Action::Pop);
    // The focus again on the same actor: no events.
    call(a, "Selection", "setFocus", {var("b")}).op(Action::Pop);
    // This argument body pushes null, so the call clears the focus; the pool check at the end
    // relies on it.
    call(a, "Selection", "setFocus", {[](Assembler& x) { x.pushNull(); }}).op(Action::Pop);
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    // The handlers are queued: they run after the frame's own code, in the order of the moves.
    EXPECT_EQ((Traces{"set a", "_level0.a onSetFocus", "focus null -> _level0.a", "_level0.a onKillFocus",
                      "_level0.b onSetFocus", "focus _level0.a -> _level0.b", "_level0.b onKillFocus",
                      "focus _level0.b -> null"}),
              p.takeTraces());
    // After setFocus(null), the pool must hold no focused actor.
    EXPECT_EQ(nullptr, p.pool()->focusActor);
}


TEST(KeyScript, OnlyTheFocusedButtonOrClipGetsItsKeyHandlers)
{
    Movie m = stage();
    placeNamed(m, kButton, 1, "b", 10, 10);
    placeNamed(m, kButton, 2, "c", 100, 10);
    placeNamed(m, kClip, 3, "s", 200, 10);
    Assembler a;
    for (const char* name : {"b", "c", "s"}) {
        setHandler(a, name, "onKeyDown", traceThis("onKeyDown"));
        setHandler(a, name, "onKeyUp", traceThis("onKeyUp"));
    }
    // Script focus on b is set up here, but the cases below move the focus themselves. The first
    // frame's traces are dropped, so each case starts from an empty log.
    call(a, "Selection", "setFocus", {var("b")}).op(Action::Pop);
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    const struct {
        int32_t focusDepth;  // 0: no focus
        Traces traces;
    } cases[] = {
        {1, {"_level0.b onKeyDown", "_level0.b onKeyUp"}},
        {3, {"_level0.s onKeyDown", "_level0.s onKeyUp"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        // Focus is set directly in the pool, bypassing Selection. A depth of 0 maps to nullptr.
        // The extra frame and takeTraces discard any output of the focus change before the keys
        // are sent.
        qva_actorsPoolSetFocus(p.pool(), c.focusDepth != 0 ? p.atDepth(c.focusDepth) : nullptr);
        p.frame();
        p.takeTraces();
        // Played::key shifts 'A' into the second byte of the parameter. A press then a release
        // must give exactly the focused object's onKeyDown and onKeyUp, and nothing when no object
        // is focused. c, at depth 2, is never focused, so its handlers must never show.
        p.key(1, 'A');
        p.key(0, 'A');
        EXPECT_EQ(c.traces, p.takeTraces()) << "focus at depth " << c.focusDepth;
    }
}

// Pointer handler methods of the named clips (onPress, onRelease, onReleaseOutside, onDragOut,
// onDragOver, onRollOver, onRollOut) trace the clip and the event.
void pointerHandlers(Assembler& a, const std::string& object)
{
    for (const char* h : {"onPress", "onRelease", "onReleaseOutside", "onDragOut", "onDragOver", "onRollOver",
                          "onRollOut"}) {
        setHandler(a, object, h, traceThis(h));
    }
}

// The tests send only kinds 1, 2 and 4. A move made while the button is held arrives as a plain
// move (4), so the engine has to work out the drag from the earlier press.
struct PointerStep {
    uint32_t kind;  // 1 press, 2 release, 4 move (what the host sends, pressed or not)
    int32_t x, y;
    Traces traces;
};

// Each step sends one pointer event followed by one frame (see Played::pointer), then compares
// every trace written since the previous step. The index i names the failing step in the message.
void playSteps(Played& p, const std::vector<PointerStep>& steps)
{
    int i = 0;
    for (const PointerStep& s : steps) {
        p.pointer(s.kind, s.x, s.y);
        EXPECT_EQ(s.traces, p.takeTraces()) << "step " << i;
        ++i;
    }
}

TEST(PointerScript, HostMovesWhilePressedDragOutAndReleaseOutside)
{
    Movie m = stage();
    placeNamed(m, kButton, 1, "b", 100, 100);
    placeNamed(m, kClip, 2, "s", 200, 100);
    Assembler a;
    pointerHandlers(a, "b");
    pointerHandlers(a, "s");
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    // b covers 100..140 and s covers 200..240 on both axes, so 120,120 is inside b, 220,120 is
    // inside s, and 10,10 and 50,50 are over neither. The last move, after the release outside,
    // must fire no roll-out, because the pointer had already left s as a drag-out.
    playSteps(p, {{4, 120, 120, {"_level0.b onRollOver"}},
                  {1, 120, 120, {"_level0.b onPress"}},
                  {4, 10, 10, {"_level0.b onDragOut"}},
                  {4, 120, 120, {"_level0.b onDragOver"}},
                  {4, 10, 10, {"_level0.b onDragOut"}},
                  {2, 10, 10, {"_level0.b onReleaseOutside"}},
                  {4, 220, 120, {"_level0.s onRollOver"}},
                  {1, 220, 120, {"_level0.s onPress"}},
                  {4, 10, 10, {"_level0.s onDragOut"}},
                  {2, 10, 10, {"_level0.s onReleaseOutside"}},
                  {4, 50, 50, {}}});
}

TEST(PointerScript, PressAndReleaseWithoutAMoveFirstHitWhatIsUnderThem)
{
    Movie m = stage();
    placeNamed(m, kClip, 1, "s", 100, 100);
    placeNamed(m, kButton, 2, "b", 200, 100);
    Assembler a;
    pointerHandlers(a, "s");
    pointerHandlers(a, "b");
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    // The pointer first goes where the press is, as a pen touching down does.
    playSteps(p, {{1, 120, 120, {"_level0.s onRollOver", "_level0.s onPress"}},
                  {2, 120, 120, {"_level0.s onRelease"}},
                  {1, 220, 120, {"_level0.s onRollOut", "_level0.b onRollOver", "_level0.b onPress"}},
                  {2, 10, 10, {"_level0.b onDragOut", "_level0.b onReleaseOutside"}}});
}

TEST(PointerScript, MenuClipsPassThePressOnAndTheNextGetsDragOver)
{
    Movie m = stage();
    placeNamed(m, kClip, 1, "m1", 100, 100);
    placeNamed(m, kClip, 2, "m2", 200, 100);
    Assembler a;
    for (const char* name : {"m1", "m2"}) {
        pointerHandlers(a, name);
        get(a, name).push("trackAsMenu").push(true).op(Action::SetMember);
    }
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    // The pressed move from m1 to m2 gives m1 a drag-out and m2 a drag-over. The release over m2
    // then counts as m2's onRelease, even though the press was made on m1.
    playSteps(p, {{4, 120, 120, {"_level0.m1 onRollOver"}},
                  {1, 120, 120, {"_level0.m1 onPress"}},
                  {4, 220, 120, {"_level0.m1 onDragOut", "_level0.m2 onDragOver"}},
                  {2, 220, 120, {"_level0.m2 onRelease"}}});
}

TEST(DragScript, DraggedClipFollowsThePenAndReadsTheClipUnderItAsItsDropTarget)
{
    Movie m = stage();
    placeNamed(m, kClip, 1, "target", 200, 100);
    // d sits at depth 2, above target at depth 1, so at the drop both clips cover the pen's
    // position.
    placeNamed(m, kClip, 2, "d", 100, 100);
    Assembler a;
    setHandler(a, "d", "onPress", [](Assembler& f) { call(f, "this", "startDrag").op(Action::Pop); });
    // The drag is stopped before _x and _droptarget are read; the handler traces them as _x + " "
    // + _droptarget.
    setHandler(a, "d", "onRelease", [](Assembler& f) {
        call(f, "this", "stopDrag").op(Action::Pop);
        get(f, "this").push("_x").op(Action::GetMember).push(" ").op(Action::Add2);
        get(f, "this").push("_droptarget").op(Action::GetMember).op(Action::Add2).op(Action::Trace);
    });
    a.op(Action::Stop);
    m.add(doAction(a.finish())).add(showFrame());
    Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    p.takeTraces();
    // The press at 110,110 and the 100 px move right take d from x = 100 to 200. _droptarget names
    // the clip beneath d in slash form, "/target", not d itself.
    playSteps(p, {{4, 110, 110, {}}, {1, 110, 110, {}}, {4, 210, 110, {}}, {2, 210, 110, {"200 /target"}}});
}

}  // namespace
