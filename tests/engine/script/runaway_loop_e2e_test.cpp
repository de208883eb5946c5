// A frame script that never ends (`while (true) {}` as a compiler writes it) is stopped by the
// action limit of its context: the assertion line is printed, the rest of that block is skipped
// and the movie plays on with its next frames. The actions of the functions it calls count toward
// the same limit, so a loop of calls ends as soon; and so does the building of long texts, so a
// loop whose every pass makes a longer text ends in seconds rather than running for hours.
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

// Plays `first` (which traces "before" and then loops) as frame 1 and a frame 2 that traces n:
// frame 1 must end at the action limit with its one assertion line; n as frame 2 read it, or -1.
long nAfterTheLimit(Assembler& first)
{
    first.push("not reached").op(Action::Trace);
    Assembler second;
    second.push("frame 2 n=").push("n").op(Action::GetVariable).op(Action::Add2).op(Action::Trace).op(Action::Stop);
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(second.finish())).add(swftest::showFrame());
    std::vector<std::string> lines = scripttest::swfrunTrace(m, 3);
    EXPECT_EQ(3u, lines.size());
    if (lines.size() != 3u || lines[2].rfind("frame 2 n=", 0) != 0) {
        return -1;
    }
    EXPECT_EQ("before", lines[0]);
    EXPECT_EQ("QV_ASSERT(scriptEngine/qv_scriptProcess,963)", lines[1]);
    return std::stol(lines[2].substr(10));
}

// function f() { var i = 0; while (i < 10) { i++; } n++; } n = 0; while (true) { f(); }: each pass
// runs a few actions of its own and some sixty in f. The loop ends when the two together reach the
// limit, with one assertion line; frame 2 then shows how many calls ran.
TEST(RunawayLoopE2eTest, ALoopOfCallsEndsAtTheLimitOfTheCallingScript)
{
    Assembler first;
    auto fEnd = first.newLabel();
    first.defineFunction("f", {}, fEnd);
    first.push("i").push(0).op(Action::DefineLocal);
    auto inner = first.newLabel();
    auto innerDone = first.newLabel();
    first.bind(inner).push("i").op(Action::GetVariable).push(10).op(Action::Less2).op(Action::Not).ifTrue(innerDone);
    first.push("i").push("i").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable).jump(inner);
    first.bind(innerDone);
    first.push("n").push("n").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    first.bind(fEnd);
    first.push("n").push(0).op(Action::SetVariable);
    first.push("before").op(Action::Trace);
    auto top = first.newLabel();
    auto done = first.newLabel();
    first.bind(top).push(true).op(Action::Not).ifTrue(done);
    first.push(0).push("f").op(Action::CallFunction).op(Action::Pop).jump(top).bind(done);
    // Each call runs at least sixty actions of f, so the limit allows at most 10,000,000 / 60 calls.
    const long calls = nAfterTheLimit(first);
    EXPECT_GT(calls, 10000);
    EXPECT_LE(calls, 10000000 / 60);
}

// n = 0; s = " "; while (n < 100000) { n++; s = s + " "; }: every pass copies the text and builds
// one a byte longer, so the loop's time grows with the square of its passes (a member lookup by
// such a name, o[s], hashes it as well). Its fifteen-odd actions a pass would reach the limit only
// after 600,000 passes, so without a count of the text bytes built the loop stops itself at
// 100,000 (after building five billion bytes) and traces "not reached". With every 256 bytes of a
// text built counting as an action, the limit ends it after some 65,000 passes. (The natives that
// build texts count the same way; their tests check it without the cost of a loop.)
TEST(RunawayLoopE2eTest, ALoopThatGrowsATextEndsAtTheLimitBeforeItsOwnEnd)
{
    constexpr int32_t kPassCap = 100000;
    Assembler first;
    first.push("n").push(0).op(Action::SetVariable);
    first.push("s").push(" ").op(Action::SetVariable);
    first.push("before").op(Action::Trace);
    auto top = first.newLabel();
    auto done = first.newLabel();
    first.bind(top).push("n").op(Action::GetVariable).push(kPassCap).op(Action::Less2).op(Action::Not).ifTrue(done);
    first.push("n").push("n").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    first.push("s").push("s").op(Action::GetVariable).push(" ").op(Action::Add2).op(Action::SetVariable);
    first.jump(top).bind(done);
    const long passes = nAfterTheLimit(first);
    EXPECT_GT(passes, 1000);
    EXPECT_LT(passes, kPassCap);
}

}  // namespace
