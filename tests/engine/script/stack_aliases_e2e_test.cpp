// One new object (or function) that nothing holds yet, present twice on the operand stack: an
// action that takes both copies and lets go of one first must not free the object under the
// other. Damaged movies make such code (a constructor that leaves `this` behind, a name pushed
// as an object); the releases of an action wait until the action is done. Played by the
// headless runner: a freed record read again aborts the sanitizer flavour, so the exit status
// is checked with the trace lines, up to the engine's teardown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_play.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// A new object that no variable holds, twice on the stack.
void freshObjectTwice(Assembler& a)
{
    a.push(0).push("Object").op(Action::NewObject).op(Action::PushDuplicate);
}

void traceTypeOfVariable(Assembler& a, const char* name)
{
    a.push(name).op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
}

struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

TEST(StackAliasesE2eTest, AnActionTakingTwoCopiesOfOneNewObjectKeepsItAliveToTheEnd)
{
    const std::vector<Case> cases = {
        {"Add2", [](Assembler& a) { freshObjectTwice(a); a.op(Action::Add2).op(Action::Trace); }, {"0"}},
        {"StringAdd", [](Assembler& a) { freshObjectTwice(a); a.op(Action::StringAdd).op(Action::Trace); },
         {"[object Object][object Object]"}},
        {"Equals2", [](Assembler& a) { freshObjectTwice(a); a.op(Action::Equals2).op(Action::Trace); }, {"true"}},
        {"StrictEquals", [](Assembler& a) { freshObjectTwice(a); a.op(Action::StrictEquals).op(Action::Trace); },
         {"true"}},
        {"InstanceOf", [](Assembler& a) { freshObjectTwice(a); a.op(Action::InstanceOf).op(Action::Trace); },
         {"false"}},
        {"SetVariable named by the object itself",
         [](Assembler& a) {
             freshObjectTwice(a);
             a.op(Action::SetVariable);
             traceTypeOfVariable(a, "[object Object]");
         },
         {"object"}},
        {"DefineLocal named by the object itself",
         [](Assembler& a) {
             auto end = a.newLabel();
             a.defineFunction("f", {}, end);
             freshObjectTwice(a);
             a.op(Action::DefineLocal);
             traceTypeOfVariable(a, "[object Object]");
             a.bind(end);
             a.push(0).push("f").op(Action::CallFunction).op(Action::Pop);
         },
         {"object"}},
        {"a constructor that leaves this behind",
         [](Assembler& a) {
             // function F() { this.x = 1; <this left on the stack> }
             auto ctorEnd = a.newLabel();
             a.defineFunction2("F", 3, swftest::fn2::PreloadThis, {}, ctorEnd);
             a.pushRegister(1).push("x").push(1).op(Action::SetMember).pushRegister(1);
             a.bind(ctorEnd);
             // function g() { var o = new F(); }: the leftover becomes the local's name
             auto gEnd = a.newLabel();
             a.defineFunction("g", {}, gEnd);
             a.push("o").push(0).push("F").op(Action::NewObject).op(Action::DefineLocal);
             traceTypeOfVariable(a, "o");
             a.bind(gEnd);
             a.push(0).push("g").op(Action::CallFunction).op(Action::Pop);
             // kept until the teardown
             a.push("kept").push(0).push("F").op(Action::NewObject).op(Action::SetVariable);
         },
         {"undefined"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Assembler a;
        c.program(a);
        a.push("done").op(Action::Trace).op(Action::Stop);
        swftest::Movie m;
        m.version = 8;
        m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
        const swftest::SwfrunRun run = swftest::swfrunPlay(m, 2, std::to_string(n++), true);
        std::vector<std::string> expected = c.expected;
        expected.push_back("done");
        EXPECT_EQ(expected, run.lines) << c.name;
        EXPECT_EQ(0, run.status) << c.name;
    }
}

}  // namespace
