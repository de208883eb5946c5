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

constexpr uint16_t kShape = 1, kClip = 20, kButton = 10;

// A 40 x 40 shape, a sprite holding it and a button showing it in every state.
Movie stage(uint8_t version = 8)
{
    Movie m;
    m.version = version;
    m.add(setBackgroundColor({255, 255, 255, 255}))
        .add(defineShape(kShape, pixelRect(0, 0, 40, 40), box(0, 0, 40, 40, {220, 0, 0, 255})))
        .add(defineSprite(kClip, {placeObject(kShape, 1, Matrix::identity()), showFrame()}));
    swftest::ButtonRecord all;
    all.states = button::Up | button::Over | button::Down | button::HitTest;
    all.characterId = kShape;
    m.add(defineButton2(kButton, false, {all}, {}));
    return m;
}

void placeNamed(Movie& m, uint16_t id, uint16_t depth, const std::string& name, int32_t x, int32_t y)
{
    Place p = Place::character(id, depth, Matrix::translate(x * kTwips, y * kTwips));
    p.name = name;
    m.add(placeObject2(p));
}

// trace(this + " " + label)
Body traceThis(const std::string& label)
{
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
    call(a, "Selection", "addListener", {var("l")}).op(Action::Pop);
}

TEST(FocusScript, SetFocusRunsKillAndSetHandlersAndTheSelectionListeners)
{
    Movie m = stage();
    placeNamed(m, kClip, 1, "a", 10, 10);
    placeNamed(m, kButton, 2, "b", 100, 10);
    Assembler a;
    a.push("a").op(Action::GetVariable).push("tabEnabled").push(true).op(Action::SetMember);
    focusHandlers(a, "a");
    focusHandlers(a, "b");
    selectionListener(a);
    call(a, "Selection", "setFocus", {var("a")}).op(Action::Pop);
    trace(a, "set a");
    call(a, "Selection", "setFocus", {var("b")}).op(Action::Pop);
    // The focus again on the same actor: no events.
    call(a, "Selection", "setFocus", {var("b")}).op(Action::Pop);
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
        qva_actorsPoolSetFocus(p.pool(), c.focusDepth != 0 ? p.atDepth(c.focusDepth) : nullptr);
        p.frame();
        p.takeTraces();
        p.key(1, 'A');
        p.key(0, 'A');
        EXPECT_EQ(c.traces, p.takeTraces()) << "focus at depth " << c.focusDepth;
    }
}

}  // namespace
