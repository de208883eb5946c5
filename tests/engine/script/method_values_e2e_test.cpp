// Method values called as members of another object: the called name goes to the native
// methods of the receiver's class, and when that class has no such method the generic
// fallbacks of a method call answer by that name. The object the value was read from is left
// alone (it is used only by a bare-name call and by call or apply without a this).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// Leaves a.b.c... on the stack: the first name a variable, the rest members.
void path(Assembler& a, const std::vector<const char*>& names)
{
    a.push(names[0]).op(Action::GetVariable);
    for (size_t i = 1; i < names.size(); ++i) a.push(names[i]).op(Action::GetMember);
}

// object.member = the value the callback leaves on the stack.
template <typename Value>
void store(Assembler& a, const char* object, const char* member, Value value)
{
    a.push(object).op(Action::GetVariable).push(member);
    value();
    a.op(Action::SetMember);
}

// object.method(args...) with its result left on the stack.
void callMember(Assembler& a, const char* object, const char* method, const std::vector<double>& args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<double>(args.size())).push(object).op(Action::GetVariable).push(method);
    a.op(Action::CallMethod);
}

TEST(MethodValuesE2eTest, AMethodValueAsAMemberAnswersByTheReceiversClass)
{
    using scripttest::ProgramCase;
    scripttest::expectProgramTable({
        {"a Math method under another name on a plain object does nothing",
         {6, 7, 8},
         [](Assembler& a) {
             // o = {}; o.m = Math.abs; trace(o.m(-4));
             a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
             store(a, "o", "m", [&] { path(a, {"Math", "abs"}); });
             callMember(a, "o", "m", {-4});
             a.op(Action::Trace);
         },
         {"undefined"}},
        {"a Matrix method on a plain object changes neither it nor the Matrix constructor",
         {8},
         [](Assembler& a) {
             // f = {tx: 5}; f.translate = flash.geom.Matrix.prototype.translate; f.translate(200, 400);
             a.push("f").push("tx").push(5).push(1).op(Action::InitObject).op(Action::SetVariable);
             store(a, "f", "translate", [&] { path(a, {"flash", "geom", "Matrix", "prototype", "translate"}); });
             callMember(a, "f", "translate", {200, 400});
             a.op(Action::Pop);
             // trace(f.tx); trace(flash.geom.Matrix.tx);
             path(a, {"f", "tx"});
             a.op(Action::Trace);
             path(a, {"flash", "geom", "Matrix", "tx"});
             a.op(Action::Trace);
         },
         {"5", "undefined"}},
        {"toString put back on Object.prototype falls back to the generic toString",
         {6, 7},
         [](Assembler& a) {
             // bk = Object.prototype.toString; Object.prototype.toString = bk;
             a.push("bk");
             path(a, {"Object", "prototype", "toString"});
             a.op(Action::SetVariable);
             path(a, {"Object", "prototype"});
             a.push("toString").push("bk").op(Action::GetVariable).op(Action::SetMember);
             // trace(new Number(10).toString(2)); trace({}.toString());
             a.push(2).push(1).push(10).push(1).push("Number").op(Action::NewObject);
             a.push("toString").op(Action::CallMethod).op(Action::Trace);
             a.push(0).push(0).op(Action::InitObject).push("toString").op(Action::CallMethod).op(Action::Trace);
             // o = {}; o.toString = Math.abs; trace(o.toString());
             a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
             store(a, "o", "toString", [&] { path(a, {"Math", "abs"}); });
             callMember(a, "o", "toString", {});
             a.op(Action::Trace);
         },
         {"1010", "[object Object]", "[object Object]"}},
        {"an Array method under its own name on another array works on that array",
         {6, 7},
         [](Assembler& a) {
             // src = ["s"]; b = ["w"]; b.push = src.push; b.push("y"); trace(b); trace(src);
             a.push("src").push("s").push(1).op(Action::InitArray).op(Action::SetVariable);
             a.push("b").push("w").push(1).op(Action::InitArray).op(Action::SetVariable);
             store(a, "b", "push", [&] { path(a, {"src", "push"}); });
             a.push("y").push(1).push("b").op(Action::GetVariable).push("push").op(Action::CallMethod).op(Action::Pop);
             path(a, {"b"});
             a.op(Action::Trace);
             path(a, {"src"});
             a.op(Action::Trace);
         },
         {"w,y", "s"}},
        {"a bare-name call of a method value whose object no longer has the method answers undefined",
         {6, 7},
         [](Assembler& a) {
             // f = Math.abs; f.prototype = {}; trace(f(-3)); trace("after");
             a.push("f");
             path(a, {"Math", "abs"});
             a.op(Action::SetVariable);
             store(a, "f", "prototype", [&] { a.push(0).op(Action::InitObject); });
             a.push(-3).push(1).push("f").op(Action::CallFunction).op(Action::Trace);
             a.push("after").op(Action::Trace);
         },
         {"undefined", "after"}},
    });
}

// A root timeline method stored on a plain object and called there leaves the stopped root
// where it is (a movie that did this in its first frames replayed its timeline without end).
TEST(MethodValuesE2eTest, ARootTimelineMethodOnAPlainObjectLeavesTheRootAlone)
{
    struct Case {
        const char* method;
        std::vector<double> args;
    };
    const Case cases[] = {{"play", {}}, {"gotoAndPlay", {3}}, {"gotoAndStop", {3}}, {"nextFrame", {}}};
    for (const Case& c : cases) {
        swftest::Movie m;
        m.version = 7;
        Assembler first;
        // trace("frame 1"); stop(); x = {}; x.m = _root.<method>; x.m(args...);
        first.push("frame 1").op(Action::Trace).op(Action::Stop);
        first.push("x").push(0).op(Action::InitObject).op(Action::SetVariable);
        store(first, "x", "m", [&] { path(first, {"_root", c.method}); });
        callMember(first, "x", "m", c.args);
        first.op(Action::Pop);
        m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
        for (const char* line : {"frame 2", "frame 3"}) {
            Assembler a;
            a.push(line).op(Action::Trace);
            m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
        }
        EXPECT_EQ((std::vector<std::string>{"frame 1"}), scripttest::swfrunTrace(m, 4, c.method)) << c.method;
    }
}

}  // namespace
