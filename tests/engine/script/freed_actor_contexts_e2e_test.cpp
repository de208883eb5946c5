// Contexts that reach a clip freed before they run: every queued block, clip event, handler call
// and focus event waits on its clip's list, and freeing the clip turns each waiting one into a
// context that the run loop skips. Played by the sanitizer build, a context that reached the freed
// record stops the runner with a report, so the trace lines fall short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

swftest::Tag stopFrameScript(const std::string& text)
{
    Assembler a;
    trace(a, text).op(Action::Stop);
    return swftest::doAction(a.finish());
}

// A 40-pixel square at the stage's top-left corner: the hit area of the buttons below.
swftest::Tag squareShape(uint16_t id)
{
    swftest::Shape s;
    s.fills = {swftest::FillStyle::solid({255, 0, 0, 255})};
    s.rectangle(0, 0, 800, 800, 1);
    return swftest::defineShape(id, swftest::pixelRect(0, 0, 40, 40), s);
}

// Plays the movie with recorded input (a JSON array of events) and returns its trace lines.
std::vector<std::string> traceWithInput(const swftest::Movie& movie, int frames, const std::string& input)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string base = ::testing::TempDir() + "freed_" + test->name() + "_" + std::to_string(::getpid());
    const std::string inputPath = base + ".json";
    FILE* f = std::fopen(inputPath.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f == nullptr) {
        return {};
    }
    std::fputs(input.c_str(), f);
    std::fclose(f);
    swftest::SwfrunRun run = swftest::swfrunPlay(movie, frames, "", false, "--input " + inputPath);
    std::remove(inputPath.c_str());
    return run.lines;
}

// A button whose up state holds a sprite that gives itself an onEnterFrame handler; frame 3
// removes the button (freed at once while the sprite waits on the removed list). The handler
// runs through the frame of the removal and never after.
TEST(FreedActorContextsE2eTest, SpriteInAButtonStateStopsWithTheButton)
{
    swftest::Movie m;
    m.version = 6;
    Assembler handler;
    setHandler(handler, "this", "onEnterFrame", [](Assembler& b) { trace(b, "enterFrame"); });
    m.add(swftest::defineSprite(2, {swftest::doAction(handler.finish()), swftest::showFrame()}));
    swftest::ButtonRecord up;
    up.states = swftest::button::Up | swftest::button::HitTest;
    up.characterId = 2;
    m.add(swftest::defineButton2(3, false, {up}, {}));
    m.add(swftest::placeObject2(swftest::Place::character(3, 1)));
    m.add(swftest::doAction(traceBlock("frame 1"))).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 2"))).add(swftest::showFrame());
    m.add(swftest::removeObject2(1)).add(swftest::doAction(traceBlock("frame 3"))).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 4"))).add(swftest::showFrame());
    m.add(stopFrameScript("frame 5")).add(swftest::showFrame());
    EXPECT_EQ((std::vector<std::string>{"frame 1", "enterFrame", "frame 2", "enterFrame", "frame 3", "frame 4",
                                        "frame 5"}),
              scripttest::swfrunTrace(m, 6));
}

// A button with roll and drag actions; frame 2 removes it and goes back to frame 1, which places
// it again under the resting pointer. Its roll-over events, queued by the button tracking after the
// frame's scripts ran, wait until the next frame removes the button again.
TEST(FreedActorContextsE2eTest, ButtonUnderThePointerRemovedAndPlacedAgain)
{
    swftest::Movie m;
    m.version = 6;
    m.add(squareShape(1));
    swftest::ButtonRecord rec;
    rec.states = swftest::button::Up | swftest::button::Over | swftest::button::Down | swftest::button::HitTest;
    rec.characterId = 1;
    std::vector<swftest::ButtonCondAction> actions;
    for (auto [cond, text] : {std::pair<uint16_t, const char*>{swftest::button::IdleToOverUp, "rollOver"},
                              {swftest::button::OverUpToIdle, "rollOut"},
                              {swftest::button::OutDownToOverDown, "dragOver"},
                              {swftest::button::OverDownToOutDown, "dragOut"}}) {
        actions.push_back({cond, traceBlock(text)});
    }
    m.add(swftest::defineButton2(2, false, {rec}, actions));
    m.add(swftest::placeObject2(swftest::Place::character(2, 1)));
    m.add(swftest::doAction(traceBlock("frame 1"))).add(swftest::showFrame());
    Assembler back;
    trace(back, "frame 2").gotoFrame(0).op(Action::Play);
    m.add(swftest::removeObject2(1)).add(swftest::doAction(back.finish())).add(swftest::showFrame());
    const std::string input = R"([{"type": "MouseMove", "pos": [10, 10]}, {"type": "Wait"}, {"type": "Wait"}])";
    // Each step from the second on plays frame 2, whose script goes back and plays frame 1.
    std::vector<std::string> expected = {"frame 1", "frame 2", "frame 1"};
    for (int step = 3; step <= 6; ++step) {
        expected.insert(expected.end(), {"rollOver", "frame 2", "frame 1"});
    }
    EXPECT_EQ(expected, traceWithInput(m, 6, input));
}

// Frame 1 makes clip c with a text field t that has focus handlers, gives t the focus (queueing
// its onSetFocus) and removes c in the same script; frame 2 traces. The field is freed with its
// parent's tree before its event runs.
swftest::Movie focusedChildMovie(const Body& remove)
{
    swftest::Movie m;
    m.version = 7;
    Assembler a;
    call(a, "_root", "createEmptyMovieClip", {text("c"), number(1)}).op(Action::Pop);
    call(a, "c", "createTextField", {text("t"), number(1), number(0), number(0), number(100), number(20)})
        .op(Action::Pop);
    setHandler(a, "c.t", "onSetFocus", [](Assembler& b) { trace(b, "setFocus"); });
    setHandler(a, "c.t", "onKillFocus", [](Assembler& b) { trace(b, "killFocus"); });
    call(a, "Selection", "setFocus", {var("c.t")}).op(Action::Pop);
    remove(a);
    trace(a, "removed");
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    m.add(stopFrameScript("frame 2")).add(swftest::showFrame());
    return m;
}

TEST(FreedActorContextsE2eTest, FocusEventsOfAFieldFreedWithItsParentAreSkipped)
{
    struct Case {
        const char* name;
        Body remove;
    };
    const Case cases[] = {
        {"removeMovieClip", [](Assembler& a) { call(a, "c", "removeMovieClip").op(Action::Pop); }},
        {"createEmptyMovieClip_at_its_depth",
         [](Assembler& a) { call(a, "_root", "createEmptyMovieClip", {text("d"), number(1)}).op(Action::Pop); }},
        {"unloadMovie", [](Assembler& a) { call(a, "c", "unloadMovie").op(Action::Pop); }},
        {"removeTextField", [](Assembler& a) { call(a, "c.t", "removeTextField").op(Action::Pop); }},
        {"createTextField_at_its_depth",
         [](Assembler& a) {
             call(a, "c", "createTextField", {text("u"), number(1), number(0), number(0), number(9), number(9)})
                 .op(Action::Pop);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((std::vector<std::string>{"removed", "frame 2"}),
                  scripttest::swfrunTrace(focusedChildMovie(c.remove), 2, c.name))
            << c.name;
    }
}

// Frame code queued for a clip that is removed before the queue runs does not run: frame 1's
// script jumps to frame 2, which removes the sprite its own placement just queued code for.
TEST(FreedActorContextsE2eTest, FrameCodeOfAClipRemovedBeforeItRunsIsSkipped)
{
    for (uint8_t version : {5, 7}) {
        swftest::Movie m;
        m.version = version;
        m.add(swftest::defineSprite(2, {swftest::doAction(traceBlock("S runs")), swftest::showFrame()}));
        Assembler a;
        a.gotoFrame(1).op(Action::Stop);
        traceValue(a, "s=", var("s"));
        m.add(swftest::doAction(a.finish()));
        swftest::Place p = swftest::Place::character(2, 1);
        p.name = "s";
        m.add(swftest::placeObject2(p, version)).add(swftest::showFrame());
        m.add(swftest::removeObject2(1)).add(swftest::showFrame());
        // undefined reads as the empty text before version 7
        const std::string gone = version < 7 ? "s=" : "s=undefined";
        EXPECT_EQ((std::vector<std::string>{gone}), scripttest::swfrunTrace(m, 2, std::to_string(version)))
            << "SWF " << int(version);
    }
}

}  // namespace
