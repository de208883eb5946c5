// Behaviours that real movies rely on, each in a small movie built with the assembler and played
// by the headless runner: comparator sorts under a constant pool, member checks, removed clips,
// registered classes of placed clips, trace line ends, paths and XML documents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;
using swftest::PushValue;

namespace {

using Lines = std::vector<std::string>;

// One DoAction in frame 1, played for `frames` frames.
Lines runScript(uint8_t version, const std::function<void(Assembler&)>& program, int frames = 1, const std::string& tag = "")
{
    Assembler a;
    program(a);
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    for (int f = 1; f < frames; ++f) m.add(swftest::showFrame());
    return scripttest::swfrunTrace(m, frames, tag);
}

}  // namespace

// A comparator defined under a constant pool reads the pool on every call; the sort queues the
// comparator once per comparison, and the pool is shared, not handed over, each time.
TEST(MovieBehavioursE2eTest, ComparatorSortKeepsTheConstantPool)
{
    auto lines = runScript(7, [](Assembler& a) {
        a.constantPool({"a", "cmp ", "sort", "done"});
        a.pushConstant(0).push(2).push(1).push(3).push(3).op(Action::InitArray).op(Action::SetVariable);
        auto end = a.newLabel();
        a.defineFunction("", {"x", "y"}, end);
        a.pushConstant(1).push("x").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
        a.push(1).op(Action::Return);
        a.bind(end);
        a.push(1).pushConstant(0).op(Action::GetVariable).pushConstant(2).op(Action::CallMethod).op(Action::Pop);
        a.pushConstant(3).op(Action::Trace);
        a.pushConstant(0).op(Action::GetVariable).op(Action::Trace);
    }, 3);
    // A selection sort: three calls for three elements, all before the caller goes on.
    EXPECT_EQ(lines, (Lines{"cmp 3", "cmp 1", "cmp 1", "done", "2,3,1"}));
}

