// Clip event handlers end to end: handler functions stored on clips (onLoad, onEnterFrame,
// onUnload) run beside the compiled onClipEvent blocks, in movies played by the headless runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

swftest::ClipAction clipAction(uint32_t events, const char* text)
{
    swftest::ClipAction c;
    c.events = events;
    c.actions = traceBlock(text);
    return c;
}

// Sprite 5 (two frames) placed as "s" with onClipEvent blocks for load, enterFrame and unload;
// frame 1's script gives it handler functions for the same events; frame 3 removes it.
swftest::Movie handlerMovie(int version)
{
    swftest::Movie m;
    m.version = version;
    m.add(swftest::defineSprite(5, {swftest::showFrame(), swftest::showFrame()}));
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    p.clipActions = {clipAction(swftest::clipevent::Load, "block load"),
                     clipAction(swftest::clipevent::EnterFrame, "block enterFrame"),
                     clipAction(swftest::clipevent::Unload, "block unload")};
    m.add(swftest::placeObject2(p, version));
    Assembler a;
    setHandler(a, "s", "onLoad", [](Assembler& b) { trace(b, "fn load"); });
    setHandler(a, "s", "onEnterFrame", [](Assembler& b) { trace(b, "fn enterFrame"); });
    setHandler(a, "s", "onUnload", [](Assembler& b) { trace(b, "fn unload"); });
    trace(a, "frame 1");
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 2"))).add(swftest::showFrame());
    m.add(swftest::removeObject2(1)).add(swftest::doAction(traceBlock("frame 3"))).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 4"))).add(swftest::showFrame());
    return m;
}

// The load event is over before frame 1's script stores onLoad; from then on each event runs
// its compiled block first and the handler function after it, until the clip is removed. In the
// frame that removes it, the enterFrame block queued before the removal is skipped (a removed
// clip's code runs only for unload), while the handler call still runs.
TEST(ClipEventE2eTest, HandlerFunctionsRunAfterTheClipEventBlocks)
{
    EXPECT_EQ((std::vector<std::string>{"block load", "frame 1", "block enterFrame", "fn enterFrame", "frame 2",
                                        "fn enterFrame", "block unload", "fn unload", "frame 3", "frame 4"}),
              scripttest::swfrunTrace(handlerMovie(6), 4));
}

// A handler that is not a function runs nothing.
TEST(ClipEventE2eTest, AHandlerThatIsNoFunctionRunsNothing)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    m.add(swftest::placeObject2(p, 6));
    Assembler a;
    get(a, "s").push("onEnterFrame").push(5).op(Action::SetMember);
    trace(a, "frame 1");
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 2"))).add(swftest::showFrame());
    EXPECT_EQ((std::vector<std::string>{"frame 1", "frame 2"}), scripttest::swfrunTrace(m, 2));
}

// Frame 1 gives every clip an onLoad function (MovieClip.prototype.onLoad), defines Cls with an
// onLoad of its own and, when asked, registers it for "Sym"; frame 2 places sprite 5, exported
// as "Sym" when asked.
swftest::Movie registeredMovie(bool exportIt, bool registerIt)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    if (exportIt) {
        m.add(swftest::exportAssets({{5, "Sym"}}));
    }
    Assembler a;
    auto end = a.newLabel();
    a.defineFunction("Cls", {}, end);
    a.bind(end);
    get(a, "Cls").push("prototype").op(Action::GetMember).push("onLoad");
    function(a, [](Assembler& b) { trace(b, "class onLoad"); });
    a.op(Action::SetMember);
    get(a, "MovieClip").push("prototype").op(Action::GetMember).push("onLoad");
    function(a, [](Assembler& b) { trace(b, "clip onLoad"); });
    a.op(Action::SetMember);
    if (registerIt) {
        call(a, "Object", "registerClass", {text("Sym"), var("Cls")}).op(Action::Pop);
    }
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    m.add(swftest::placeObject2(p, 6)).add(swftest::showFrame());
    return m;
}

TEST(ClipEventE2eTest, AnExportedSymbolRunsOnLoadOnlyWithARegisteredClass)
{
    const struct {
        bool exportIt, registerIt;
        std::vector<std::string> lines;
    } cases[] = {
        // The root's own load event finds the prototype's onLoad first in every case.
        {true, true, {"clip onLoad", "class onLoad"}},
        {true, false, {"clip onLoad"}},
        {false, false, {"clip onLoad", "clip onLoad"}},
    };
    for (const auto& c : cases) {
        std::string tag = std::string(c.exportIt ? "e" : "") + (c.registerIt ? "r" : "");
        EXPECT_EQ(c.lines, scripttest::swfrunTrace(registeredMovie(c.exportIt, c.registerIt), 3, tag)) << tag;
    }
}

// A function defined on the root timeline and stored as a child's onEnterFrame: `this` is the
// child in every version; unqualified names resolve in the child's timeline in SWF 5 and in the
// defining (root) timeline from SWF 6.
TEST(ClipEventE2eTest, TheHandlersTimelineFollowsTheVersionRule)
{
    for (int version : {5, 6}) {
        swftest::Movie m;
        m.version = version;
        m.add(swftest::defineSprite(5, {swftest::showFrame()}));
        swftest::Place p = swftest::Place::character(5, 1);
        p.name = "s";
        m.add(swftest::placeObject2(p, version));
        Assembler a;
        a.push("who").push("root").op(Action::SetVariable);
        get(a, "s").push("who").push("child").op(Action::SetMember);
        setHandler(a, "s", "onEnterFrame", [](Assembler& b) {
            traceValue(b, "this ", [](Assembler& c) { get(c, "this").push("who").op(Action::GetMember); });
            traceValue(b, "name ", var("who"));
            get(b, "this").push("onEnterFrame").pushUndefined().op(Action::SetMember);
        });
        m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
        m.add(swftest::showFrame());
        std::vector<std::string> expected = {"this child", version == 5 ? "name child" : "name root"};
        EXPECT_EQ(expected, scripttest::swfrunTrace(m, 2, std::to_string(version))) << "version " << version;
    }
}

}  // namespace
