// Removed clips end to end: what a clip's removal leaves behind (children made by its unload
// handler, the keyboard focus) and what takes its place at its depth, in movies played by the
// headless runner. Standard error is read too: no assertion line may appear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

constexpr int kVersion = 7;

std::vector<std::string> play(const swftest::Movie& m, int frames)
{
    swftest::SwfrunRun run = swftest::swfrunPlay(m, frames, "", true);
    EXPECT_EQ(run.status, 0);
    return run.lines;
}

// --- children made under a removed clip ---------------------------------------------------

// Sprite 5 (one empty frame, exported as "Sym") is placed as "s" on frame 1 with an unload
// block that makes something under the clip and keeps it in _root.r; frame 1 also keeps the
// clip itself in _root.q. Frame 2 removes it; frame 3 traces both references, so the child's
// reference can be compared with that of a removed clip.
swftest::Movie unloadChildMovie(const Body& makeChild)
{
    swftest::Movie m;
    m.version = kVersion;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    m.add(swftest::exportAssets({{5, "Sym"}}));
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    Assembler unload;
    get(unload, "_root").push("r");
    makeChild(unload);
    unload.op(Action::SetMember);
    swftest::ClipAction onUnload;
    onUnload.events = swftest::clipevent::Unload;
    onUnload.actions = unload.finish();
    p.clipActions = {onUnload};
    m.add(swftest::placeObject2(p, kVersion));
    Assembler f1;
    get(f1, "_root").push("q");
    get(f1, "s");
    f1.op(Action::SetMember);
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
    m.add(swftest::removeObject2(1)).add(swftest::showFrame());
    Assembler f3;
    traceValue(f3, "r=", var("_root.r"));
    traceValue(f3, "q=", var("_root.q"));
    m.add(swftest::doAction(f3.finish())).add(swftest::showFrame());
    return m;
}

// Whatever the unload handler made under the clip goes with it when the removed clips are
// freed: the reference reads as the removed clip's own, nothing dangles, leaks or asserts.
TEST(RemovedClipsE2eTest, ChildrenMadeByTheUnloadHandlerGoWithTheClip)
{
    struct Case {
        const char* name;
        Body makeChild;
    };
    const std::vector<Case> cases = {
        {"createEmptyMovieClip",
         [](Assembler& a) { call(a, "this", "createEmptyMovieClip", {text("c"), number(1)}); }},
        {"createTextField",
         [](Assembler& a) {
             call(a, "this", "createTextField", {text("t"), number(1), number(0), number(0), number(40), number(20)});
             a.op(Action::Pop);
             get(a, "this.t");
         }},
        {"attachMovie", [](Assembler& a) { call(a, "this", "attachMovie", {text("Sym"), text("a"), number(1)}); }},
        {"a drawing in a new child",
         [](Assembler& a) {
             call(a, "this", "createEmptyMovieClip", {text("d"), number(2)});
             a.op(Action::Pop);
             call(a, "this.d", "lineStyle", {number(2), number(0xFF0000)}).op(Action::Pop);
             call(a, "this.d", "lineTo", {number(30), number(30)}).op(Action::Pop);
             get(a, "this.d");
         }},
        {"a drawing on the clip itself",
         [](Assembler& a) {
             call(a, "this", "lineStyle", {number(2), number(0xFF0000)}).op(Action::Pop);
             call(a, "this", "beginFill", {number(0xFF)}).op(Action::Pop);
             call(a, "this", "lineTo", {number(30), number(30)}).op(Action::Pop);
             call(a, "this", "lineTo", {number(0), number(30)}).op(Action::Pop);
             call(a, "this", "endFill").op(Action::Pop);
             get(a, "this");
         }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = play(unloadChildMovie(c.makeChild), 4);
        if (lines.size() != 2) {
            ADD_FAILURE() << c.name << ": " << ::testing::PrintToString(lines);
            continue;
        }
        EXPECT_EQ(lines[0].substr(2), lines[1].substr(2)) << c.name;
    }
}

// --- the focus of a removed clip -------------------------------------------------------------

// Frame 1 adds a Selection listener that traces what it hears, makes something (`make`) and
// gives it the focus; frame 2 removes it (`remove`); frame 3 traces the focus.
swftest::Movie focusMovie(const Body& make, const Body& remove)
{
    swftest::Movie m;
    m.version = kVersion;
    Assembler f1;
    newObject(f1, "l");
    setHandler(
        f1, "l", "onSetFocus",
        [](Assembler& b) {
            b.push("old=");
            get(b, "o");
            b.op(Action::Add2).push(" new=").op(Action::Add2);
            get(b, "n");
            b.op(Action::Add2).op(Action::Trace);
        },
        {"o", "n"});
    call(f1, "Selection", "addListener", {var("l")}).op(Action::Pop);
    make(f1);
    call(f1, "Selection", "setFocus", {var("it")}).op(Action::Pop);
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
    Assembler f2;
    remove(f2);
    trace(f2, "removed");
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    Assembler f3;
    traceValue(f3, "focus=", [](Assembler& a) { call(a, "Selection", "getFocus"); });
    m.add(swftest::doAction(f3.finish())).add(swftest::showFrame());
    return m;
}

// The Selection listeners hear the focus leave what is removed while it holds it. A removed text
// field has lost its script object before its focus is cleared, so they hear null for it.
TEST(RemovedClipsE2eTest, RemovingTheFocusedClipTellsTheSelectionListeners)
{
    struct Case {
        const char* name;
        Body make;
        Body remove;
        const char* lost;  // what the listeners hear when the focus leaves it
    };
    const std::vector<Case> cases = {
        {"sprite",
         [](Assembler& a) {
             call(a, "_root", "createEmptyMovieClip", {text("it"), number(2)}).op(Action::Pop);
             get(a, "it").push("focusEnabled").push(true).op(Action::SetMember);
         },
         [](Assembler& a) { call(a, "it", "removeMovieClip").op(Action::Pop); }, "old=_level0.it new=null"},
        {"text field",
         [](Assembler& a) {
             call(a, "_root", "createTextField", {text("it"), number(2), number(0), number(0), number(50), number(20)})
                 .op(Action::Pop);
         },
         [](Assembler& a) { call(a, "it", "removeTextField").op(Action::Pop); }, "old=null new=null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((std::vector<std::string>{"old=null new=_level0.it", "removed", c.lost, "focus=null"}),
                  play(focusMovie(c.make, c.remove), 3))
            << c.name;
    }
}

// --- a sprite placed at the depth of another ----------------------------------------------

// One-frame sprite A (id 5) is placed at depth 1 on frame 1; two-frame sprite B (id 6), whose
// frames trace their number, is placed as "b1" at `depth` on frame 1 (same frame) or frame 2.
swftest::Movie replacedMovie(bool sameFrame, uint16_t depth)
{
    swftest::Movie m;
    m.version = kVersion;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    std::vector<swftest::Tag> frames;
    for (const char* label : {"B frame 1: ", "B frame 2: "}) {
        Assembler a;
        traceValue(a, label, var("_currentframe"));
        frames.push_back(swftest::doAction(a.finish()));
        frames.push_back(swftest::showFrame());
    }
    m.add(swftest::defineSprite(6, frames));
    m.add(swftest::placeObject2(swftest::Place::character(5, 1), kVersion));
    swftest::Place b = swftest::Place::character(6, depth);
    b.name = "b1";
    if (!sameFrame) {
        m.add(swftest::doAction(traceBlock("root 1"))).add(swftest::showFrame());
    }
    m.add(swftest::placeObject2(b, kVersion));
    for (int i = 0; i < 3; ++i) {
        Assembler a;
        traceValue(a, "root b1 at ", var("b1._currentframe"));
        m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    }
    Assembler last;
    last.op(Action::Stop);
    m.add(swftest::doAction(last.finish())).add(swftest::showFrame());
    return m;
}

// A sprite that takes the depth of a one-frame sprite plays as it would at a free depth.
TEST(RemovedClipsE2eTest, ASpriteReplacingAStoppedOnePlaysItsFrames)
{
    const std::vector<std::string> played = {"B frame 1: 1", "root b1 at 1", "B frame 2: 2", "root b1 at 2",
                                             "B frame 1: 1", "root b1 at 1", "B frame 2: 2"};
    for (bool sameFrame : {false, true}) {
        std::vector<std::string> expected = played;
        if (sameFrame) {
            expected.push_back("B frame 1: 1");
        } else {
            expected.insert(expected.begin(), "root 1");
        }
        for (uint16_t depth : {2, 1}) {
            EXPECT_EQ(play(replacedMovie(sameFrame, depth), 5), expected)
                << (sameFrame ? "same frame" : "next frame") << ", depth " << depth;
        }
    }
}

}  // namespace
