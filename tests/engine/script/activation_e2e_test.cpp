// A call's arguments object end to end: it is made only when something in the call asks for
// `arguments`, and then it is the object a call made at once would have had (its elements,
// length, callee, caller and prototype as they were at the call), however the name is reached:
// by a plain read, a computed name, a delete or store, a case variant, a parameter, enumeration,
// or an inner function that reads it after the call ended.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// A named DefineFunction whose body the callback writes.
void define(Assembler& a, const char* name, const std::vector<std::string>& params,
            const std::function<void(Assembler&)>& body)
{
    auto end = a.newLabel();
    a.defineFunction(name, params, end);
    body(a);
    a.bind(end);
}

// Traces arguments.<member>.
void traceArgumentsMember(Assembler& a, const char* member)
{
    a.push("arguments").op(Action::GetVariable).push(member).op(Action::GetMember).op(Action::Trace);
}

const std::vector<scripttest::ProgramCase>& cases()
{
    static const std::vector<scripttest::ProgramCase> table = {
        {"ElementsLengthCalleeAndCaller", {6, 7}, [](Assembler& a) {
             define(a, "f", {"a", "b"}, [](Assembler& b) {
                 traceArgumentsMember(b, "length");
                 b.push("arguments").op(Action::GetVariable).push(1).op(Action::GetMember).op(Action::Trace);
                 b.push("arguments").op(Action::GetVariable).push("callee").op(Action::GetMember);
                 b.push("f").op(Action::GetVariable).op(Action::StrictEquals).op(Action::Trace);
                 traceArgumentsMember(b, "caller");
             });
             a.push("x").push(1).push(2).push("f").op(Action::CallFunction).op(Action::Pop); },
         {"2", "x", "true", "null"}},
        {"ComputedName", {6, 7}, [](Assembler& a) {
             define(a, "g", {}, [](Assembler& b) {
                 b.push("argu").push("ments").op(Action::Add2).op(Action::GetVariable);
                 b.push("length").op(Action::GetMember).op(Action::Trace);
             });
             a.push(9).push(8).push(7).push(3).push("g").op(Action::CallFunction).op(Action::Pop); },
         {"3"}},
        {"PrototypeIsTheArrayOfTheCall", {6, 7}, [](Assembler& a) {
             // var before = _global.Array; _global.Array = 1;
             // trace(arguments.__proto__ === before); _global.Array = before;
             define(a, "h", {}, [](Assembler& b) {
                 b.push("before").push("_global").op(Action::GetVariable).push("Array").op(Action::GetMember);
                 b.op(Action::DefineLocal);
                 b.push("_global").op(Action::GetVariable).push("Array").push(1).op(Action::SetMember);
                 b.push("arguments").op(Action::GetVariable).push("__proto__").op(Action::GetMember);
                 b.push("before").op(Action::GetVariable).op(Action::StrictEquals).op(Action::Trace);
                 b.push("_global").op(Action::GetVariable).push("Array").push("before").op(Action::GetVariable);
                 b.op(Action::SetMember);
             });
             a.push(0).push("h").op(Action::CallFunction).op(Action::Pop); },
         {"true"}},
        {"InnerFunctionAfterTheCallEnded", {6, 7}, [](Assembler& a) {
             // function outer(a, b, c) { return function () { trace(arguments.length); }; }
             // The inner function has no arguments of its own and reads the outer call's.
             define(a, "outer", {"a", "b", "c"}, [](Assembler& b) {
                 auto end = b.newLabel();
                 b.defineFunction2("", 4, swftest::fn2::SuppressArguments, {}, end);
                 traceArgumentsMember(b, "length");
                 b.bind(end);
                 b.op(Action::Return);
             });
             a.push(0);
             a.push(3).push(2).push(1).push(3).push("outer").op(Action::CallFunction);
             a.pushUndefined().op(Action::CallMethod).op(Action::Pop); },
         {"3"}},
        {"DeletedThenAssigned", {6, 7}, [](Assembler& a) {
             define(a, "d", {"a"}, [](Assembler& b) {
                 b.push("arguments").op(Action::Delete2).op(Action::Trace);
                 b.push("arguments").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
                 b.push("arguments").push(5).op(Action::SetVariable);
                 b.push("arguments").op(Action::GetVariable).op(Action::Trace);
             });
             a.push(1).push(1).push("d").op(Action::CallFunction).op(Action::Pop); },
         {"true", "undefined", "5"}},
        {"ParameterNamedArguments", {6, 7}, [](Assembler& a) {
             define(a, "p", {"arguments"}, [](Assembler& b) {
                 b.push("arguments").op(Action::GetVariable).op(Action::Trace);
             });
             a.push("own").push(1).push("p").op(Action::CallFunction).op(Action::Pop); },
         {"own"}},
        {"NameInOtherCase", {6}, [](Assembler& a) {
             define(a, "c", {}, [](Assembler& b) {
                 b.push("ARGUMENTS").op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Trace);
             });
             a.push(2).push(1).push(2).push("c").op(Action::CallFunction).op(Action::Pop); },
         {"2"}},
        {"Enumerated", {6, 7}, [](Assembler& a) {
             define(a, "e", {"a", "b"}, [](Assembler& b) {
                 auto top = b.newLabel();
                 auto done = b.newLabel();
                 b.push("arguments").op(Action::GetVariable).op(Action::Enumerate2);
                 b.bind(top).storeRegister(0).pushNull().op(Action::Equals2).ifTrue(done);
                 b.pushRegister(0).op(Action::Trace).jump(top);
                 b.bind(done);
             });
             a.push("y").push("x").push(2).push("e").op(Action::CallFunction).op(Action::Pop); },
         {"1", "0"}},
        {"NameOnAJumpTarget", {6, 7}, [](Assembler& a) {
             // The name comes from the concatenation when the jump lands between the Push
             // before the read and the read itself.
             define(a, "j", {}, [](Assembler& b) {
                 auto read = b.newLabel();
                 b.push("argu").push("ments").op(Action::Add2).jump(read);
                 b.push("x");
                 b.bind(read).op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Trace);
             });
             a.push(4).push(1).push("j").op(Action::CallFunction).op(Action::Pop); },
         {"1"}},
        {"NameFromARegister", {6, 7}, [](Assembler& a) {
             define(a, "r", {}, [](Assembler& b) {
                 b.push("argu").push("ments").op(Action::Add2).storeRegister(1).op(Action::Pop);
                 b.pushRegister(1).op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Trace);
             });
             a.push(4).push(5).push(2).push("r").op(Action::CallFunction).op(Action::Pop); },
         {"2"}},
        {"NameFromTheDefiningPool", {6, 7}, [](Assembler& a) {
             a.constantPool({"arguments", "length"});
             define(a, "k", {}, [](Assembler& b) {
                 b.pushConstant(0).op(Action::GetVariable).pushConstant(1).op(Action::GetMember).op(Action::Trace);
             });
             a.push(3).push(1).push("k").op(Action::CallFunction).op(Action::Pop); },
         {"1"}},
        {"StoreByAComputedName", {6, 7}, [](Assembler& a) {
             // arguments = 5 through a computed name stays a local of the call.
             define(a, "s", {}, [](Assembler& b) {
                 b.push("argu").push("ments").op(Action::Add2).push(5).op(Action::SetVariable);
                 b.push("argu").push("ments").op(Action::Add2).op(Action::GetVariable).op(Action::Trace);
             });
             a.push(0).push("s").op(Action::CallFunction).op(Action::Pop);
             a.push("argu").push("ments").op(Action::Add2).op(Action::GetVariable).op(Action::Trace); },
         {"5", "undefined"}},
        {"UnreadArgumentsLeaveTheCallAlone", {6, 7}, [](Assembler& a) {
             // A call that never names arguments, with an object and a text passed to it.
             define(a, "u", {"o", "t"}, [](Assembler& b) {
                 b.push("o").op(Action::GetVariable).push("k").op(Action::GetMember);
                 b.push("t").op(Action::GetVariable).op(Action::Add2).op(Action::Return);
             });
             a.push("r").push("!").push("k").push("v").push(1).op(Action::InitObject);
             a.push(2).push("u").op(Action::CallFunction).op(Action::SetVariable);
             a.push("r").op(Action::GetVariable).op(Action::Trace); },
         {"v!"}},
    };
    return table;
}

}  // namespace

TEST(ActivationE2eTest, ArgumentsObjectTable)
{
    scripttest::expectProgramTable(cases());
}

// A call's locals compare names as the movie's version says: case folded up to 6, exact from 7.
TEST(ActivationE2eTest, LocalNamesFollowTheMoviesCaseRule)
{
    for (uint8_t v : {6, 7}) {
        std::vector<std::string> lines = scripttest::traceProgram(v, [](Assembler& a) {
            define(a, "f", {"p"}, [](Assembler& b) {
                b.push("a").push(1).op(Action::DefineLocal);
                b.push("A").op(Action::GetVariable).op(Action::Trace);
                b.push("P").op(Action::GetVariable).op(Action::Trace);
            });
            a.push(5).push(1).push("f").op(Action::CallFunction).op(Action::Pop);
        });
        const std::vector<std::string> expected =
            v < 7 ? std::vector<std::string>{"1", "5"} : std::vector<std::string>{"undefined", "undefined"};
        EXPECT_EQ(lines, expected) << "SWF " << int(v);
    }
}

// A method that __resolve supplies gets the arguments of the original call, however many.
TEST(ActivationE2eTest, ResolvedMethodGetsTheArgumentsOfTheCall)
{
    for (uint8_t v : {6, 7}) {
        std::vector<std::string> lines = scripttest::traceProgram(v, [](Assembler& a) {
            a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
            // o.__resolve = function (n) { return function (a, b) { trace(n + a + b); }; };
            a.push("o").op(Action::GetVariable).push("__resolve");
            auto outerEnd = a.newLabel();
            a.defineFunction("", {"n"}, outerEnd);
            auto innerEnd = a.newLabel();
            a.defineFunction("", {"a", "b"}, innerEnd);
            a.push("n").op(Action::GetVariable).push("a").op(Action::GetVariable).op(Action::Add2);
            a.push("b").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
            a.bind(innerEnd);
            a.op(Action::Return);
            a.bind(outerEnd);
            a.op(Action::SetMember);
            // o.foo(1, 2) and o.bar(1, 2, ..., 10)
            a.push(2).push(1).push(2).push("o").op(Action::GetVariable).push("foo").op(Action::CallMethod);
            a.op(Action::Pop);
            for (int i = 10; i >= 1; --i) a.push(i);
            a.push(10).push("o").op(Action::GetVariable).push("bar").op(Action::CallMethod).op(Action::Pop);
        });
        EXPECT_EQ(lines, (std::vector<std::string>{"foo12", "bar12"})) << "SWF " << int(v);
    }
}
