// A frame script that never ends (`while (true) {}` as a compiler writes it) is stopped by the
// action limit of its context: the assertion line is printed, the rest of that block is skipped
// and the movie plays on with its next frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

TEST(RunawayLoopE2eTest, WhileTrueEndsAtTheActionLimitAndTheMoviePlaysOn)
{
    Assembler first;
    first.push("before").op(Action::Trace);
    // while (true) {}: the condition is tested on every turn, as compilers emit it.
    auto top = first.newLabel();
    auto done = first.newLabel();
    first.bind(top).push(true).op(Action::Not).ifTrue(done).jump(top).bind(done);
    first.push("not reached").op(Action::Trace);
    Assembler second;
    second.push("frame 2").op(Action::Trace).op(Action::Stop);
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(second.finish())).add(swftest::showFrame());
    EXPECT_EQ(scripttest::swfrunTrace(m, 3),
              (std::vector<std::string>{"before", "QV_ASSERT(scriptEngine/qv_scriptProcess,963)", "frame 2"}));
}

}  // namespace
