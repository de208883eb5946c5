// The root timeline looping back and jumping with gotos: what each frame shows and which frame
// code and clip actions run, played by the headless runner.
#include <gtest/gtest.h>

#include "movieclip_script.h"
#include "swfrun_trace.h"

namespace {

using namespace swftest;
using namespace mcscript;
using Traces = std::vector<std::string>;

// trace(label + " " + <path>)
Bytes traceVar(const std::string& label, const std::string& path)
{
    // The path is looked up only when the frame's code runs, so a clip that is not on stage at
    // that moment traces as undefined.
    Assembler a;
    traceValue(a, label + " ", var(path));
    return a.finish();
}

// Places the sprite with an instance name so frame code can reach it by that name. Any clip
// actions go into the same PlaceObject2 record.
Tag namedSprite(uint16_t id, uint16_t depth, const std::string& name, std::vector<ClipAction> actions = {})
{
    Place p = Place::character(id, depth);
    p.name = name;
    p.clipActions = std::move(actions);
    return placeObject2(p);
}

TEST(TimelineGoto, LoopingBackPlacesAClipAgainInTheFramesThatShowIt)
{
    Movie m;
    m.version = 8;
    m.add(defineSprite(5, {showFrame()}))
        .add(doAction(traceVar("f1", "c")))
        .add(showFrame())
        .add(namedSprite(5, 1, "c"))
        .add(doAction(traceVar("f2", "c")))
        .add(showFrame())
        .add(doAction(traceVar("f3", "c")))
        .add(showFrame())
        .add(removeObject2(1))
        .add(doAction(traceVar("f4", "c")))
        .add(showFrame());
    // Frame 1 runs before c is placed. Frame 3 still sees c because no tag removes it until frame
    // 4, where removeObject2 comes before that frame's code.
    const Traces once = {"f1 undefined", "f2 _level0.c", "f3 _level0.c", "f4 undefined"};
    Traces twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Eight frames play the four-frame root timeline twice. The second pass must place c again in
    // frame 2 and lose it in frame 4, so the traces repeat exactly.
    EXPECT_EQ(twice, scripttest::swfrunTrace(m, 8));
}

TEST(TimelineGoto, ASpritePlacedAndRemovedInSkippedFramesRunsNothing)
{
    Assembler jump;
    jump.gotoFrame(3);
    Movie m;
    m.version = 8;
    m.add(defineSprite(6, {doAction(traceBlock("s runs")), showFrame()}))
        .add(doAction(jump.finish()))
        .add(showFrame())
        .add(namedSprite(6, 2, "s"))
        .add(showFrame())
        .add(removeObject2(2))
        .add(showFrame())
        .add(doAction(traceVar("f4", "s")))
        .add(showFrame());
    // Only frame 4's line may appear. The goto skips the frames that place and remove s, so the
    // sprite's own frame code ("s runs") never runs and s is undefined when frame 4 reads it.
    EXPECT_EQ((Traces{"f4 undefined"}), scripttest::swfrunTrace(m, 3));
}

// Frame 3 shows a sprite with an onClipEvent(load) block and runs its own code; frame 1 either
// plays on or stops and leaves the jump to an interval callback.
Movie intervalMovie(bool jumpFromInterval)
{
    Assembler start;
    if (jumpFromInterval) {
        // Builds i = setInterval(callback, 10). "i" and 10 go under the function literal, and the
        // call pops the function as its first argument and 10 as its second. SetVariable then
        // stores the returned id in i.
        start.push("i").push(10);
        function(start, [](Assembler& f) {
            get(f, "i");
            // The callback clears its own timer before jumping, so the goto happens once rather
            // than on every tick.
            f.push(1).push("clearInterval").op(Action::CallFunction).op(Action::Pop);
            f.gotoFrame(2);
        });
        start.push(2).push("setInterval").op(Action::CallFunction).op(Action::SetVariable);
        // Stopping on frame 1 means frame 3 can be reached only through the interval's goto.
        start.op(Action::Stop);
    }
    ClipAction load;
    load.events = clipevent::Load;
    load.actions = traceBlock("t load");
    Movie m;
    m.version = 8;
    m.add(defineSprite(7, {doAction(traceBlock("t frame")), showFrame()}))
        .add(doAction(start.finish()))
        .add(showFrame())
        .add(showFrame())
        .add(namedSprite(7, 1, "t", {load}))
        .add(doAction(traceBlock("f3")))
        .add(showFrame());
    return m;
}

TEST(TimelineGoto, AGotoFromAnIntervalRunsTheTargetFrameAsPlayingIntoItDoes)
{
    // Plain playing sets the order the jumped run must match: the load event of t, then t's first
    // frame code, then the root's frame 3 code.
    const Traces played = scripttest::swfrunTrace(intervalMovie(false), 3, "_played");
    EXPECT_EQ((Traces{"t load", "t frame", "f3"}), played);
    // The jumped run gets five frames so that the 10 ms interval can fire before the comparison.
    EXPECT_EQ(played, scripttest::swfrunTrace(intervalMovie(true), 5, "_jumped"));
}

}  // namespace
