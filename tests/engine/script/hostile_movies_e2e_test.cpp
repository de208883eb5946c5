// Small writer-made forms of movies that once crashed or hung the player under the fuzzers or
// the mutation sweep: each plays on in the headless runner with the results a sound movie gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

swftest::Place namedPlace(uint16_t id, uint16_t depth, const std::string& name)
{
    swftest::Place p = swftest::Place::character(id, depth);
    p.name = name;
    return p;
}

Assembler& traceTypeOf(Assembler& a, const std::string& path)
{
    return get(a, path).op(Action::TypeOf).op(Action::Trace);
}

// The timeline puts another sprite at a depth a sprite holds: the new instance gets a clip object
// of its own. (It shared the old one without a count, which went with the old record at the end
// of the frame, and the new clip's events ran with a freed `this`.)
TEST(HostileMoviesE2eTest, ASpriteReplacedOnTheTimelineGetsItsOwnClipObject)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    m.add(swftest::defineSprite(6, {swftest::showFrame()}));
    m.add(swftest::placeObject2(namedPlace(5, 1, "a"), 6)).add(swftest::showFrame());
    swftest::Place b = namedPlace(6, 1, "b");
    b.move = true;
    swftest::ClipAction enter;
    enter.events = swftest::clipevent::EnterFrame;
    Assembler e;
    traceValue(e, "enterFrame ", var("this._name"));
    enter.actions = e.finish();
    b.clipActions = {enter};
    m.add(swftest::placeObject2(b, 6));
    Assembler f2;
    traceTypeOf(f2, "a");
    traceTypeOf(f2, "b");
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    Assembler f3;
    traceValue(f3, "b is ", var("b._name"));
    f3.op(Action::Stop);
    m.add(swftest::doAction(f3.finish())).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 5, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"undefined", "movieclip", "enterFrame b", "b is b", "enterFrame b",
                                        "enterFrame b"}),
              run.lines);
}

}  // namespace
