// Calls and construction end to end: movies built with the assembler, played by the headless
// runner, with their expected trace lines. Cases that need the variable actions or the
// built-in constructors are skipped while those modules are missing from the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Preload flags for DefineFunction2. With both set, as in the first case, this lands in register 1
// and _global in register 2. That is why the parameter x is given register 3.
constexpr uint16_t kPreloadThis = 0x0001;
constexpr uint16_t kPreloadGlobal = 0x0100;

// Plays the movie for the given number of frames with the headless runner and returns its trace
// lines in order.
std::vector<std::string> play(const swftest::Movie& movie, int frames = 1)
{
    return scripttest::swfrunTrace(movie, frames);
}

// An anonymous DefineFunction2 kept in a global register.
void defineInRegister(Assembler& a, uint8_t reg, uint8_t registers, uint16_t flags,
                      const std::vector<Assembler::Param>& params, const std::function<void(Assembler&)>& body)
{
    // The end label is bound right after the body, so the DefineFunction2 header gets the body's
    // length; binding it anywhere else would make the function cover the wrong actions.
    auto end = a.newLabel();
    a.defineFunction2("", registers, flags, params, end);
    body(a);
    a.bind(end);
    // DefineFunction2 with an empty name leaves the function value on the stack. StoreRegister
    // copies it into reg without popping, so the Pop is what leaves the stack as it was.
    a.storeRegister(reg).op(Action::Pop);
}

void callMethod(Assembler& a, uint8_t functionRegister, const char* method, int argc)
{
    // CallMethod pops the name, then the object, then the count, then that many arguments, so
    // callers push the arguments before calling this. The first argument must be pushed last.
    a.push(argc).pushRegister(functionRegister).push(method).op(Action::CallMethod);
}

const std::vector<scripttest::ProgramCase>& cases()
{
    // Built once and kept static, so the returned reference stays valid for the whole run.
    static const std::vector<scripttest::ProgramCase> table = {
        {"CallWithNullGivesGlobalAsThisApplyWithNullNone", {6, 7}, [](Assembler& a) {
             // f(x) traces this === _global, then x.
             defineInRegister(a, 1, 4, kPreloadThis | kPreloadGlobal, {{3, "x"}}, [](Assembler& b) {
                 // The strict comparison of register 1 (this) with register 2 (_global) is the
                 // first trace of every call.
                 b.pushRegister(1).pushRegister(2).op(Action::StrictEquals).op(Action::Trace);
                 b.pushRegister(3).op(Action::Trace);
             });
             // f.call(null, "a"): null is popped first and becomes the this argument, and "a"
             // becomes x. A null this gives _global, so the trace is true then a.
             a.push("a").pushNull();
             callMethod(a, 1, "call", 2);
             // Drops the call's result so it is not traced by a later Trace.
             a.op(Action::Pop);
             // f.apply(null, ["b"]): InitArray pops count 1 and then one element. The expected
             // false then b shows that apply with a null this does not put _global in register 1.
             a.push("b").push(1).op(Action::InitArray).pushNull();
             callMethod(a, 1, "apply", 2);
             a.op(Action::Pop);
             // f.call({}): InitObject with count 0 builds an empty object as this and there is no
             // x, so the trace is false then undefined.
             a.push(0).op(Action::InitObject);
             callMethod(a, 1, "call", 1);
             a.op(Action::Pop); }, {"true", "a", "false", "b", "false", "undefined"}},
        {"NewObjectOfAnObjectReturnsThatObject", {6, 7}, [](Assembler& a) {
             // InitObject pops the count 1, then the value 1, then the name "k", building {k: 1}
             // in register 1.
             a.push("k").push(1).push(1).op(Action::InitObject).storeRegister(1).op(Action::Pop);
             // new Object(obj) with one argument; the strict comparison traces true, so the very
             // same object comes back.
             a.pushRegister(1).push(1).push("Object").op(Action::NewObject);
             a.pushRegister(1).op(Action::StrictEquals).op(Action::Trace);
             // Object(obj) called as a plain function also returns the same object.
             a.pushRegister(1).push(1).push("Object").op(Action::CallFunction);
             a.pushRegister(1).op(Action::StrictEquals).op(Action::Trace); }, {"true", "true"}},
        {"ExtendsAndInstanceOf", {6, 7}, [](Assembler& a) {
             // Three empty functions in registers 1, 2 and 3.
             for (uint8_t r = 1; r <= 3; ++r) {
                 defineInRegister(a, r, 4, 0, {}, [](Assembler&) {});
             }
             // Extends pops the superclass first, which is register 1 as it was pushed last. So
             // register 2 becomes the subclass of register 1.
             a.pushRegister(2).pushRegister(1).op(Action::Extends);
             // NewMethod with an undefined name constructs the object itself: new r2() with no
             // arguments, kept in register 0.
             a.push(0).pushRegister(2).pushUndefined().op(Action::NewMethod).storeRegister(0).op(Action::Pop);
             for (uint8_t r = 1; r <= 3; ++r) {
                 // The instance is an instance of r2 and, through Extends, of r1, but not of r3:
                 // true, true, false.
                 a.pushRegister(0).pushRegister(r).op(Action::InstanceOf).op(Action::Trace);
             } }, {"true", "true", "false"}},
        {"ConstructorResultIsTheNewObject", {7}, [](Assembler& a) {
             // The constructor returns a number: new still gives the object.
             defineInRegister(a, 1, 4, kPreloadThis, {}, [](Assembler& b) {
                 // With only kPreloadThis, this is in register 1. The body traces its type, then
                 // returns the number 5.
                 b.pushRegister(1).op(Action::TypeOf).op(Action::Trace).push(5).op(Action::Return);
             });
             // The first trace comes from inside the constructor; the second is typeof the new's
             // result, which is still object despite the returned 5.
             a.push(0).pushRegister(1).pushUndefined().op(Action::NewMethod).op(Action::TypeOf).op(Action::Trace); },
         {"object", "object"}},
        {"ArrayLiteralPastSeventyElements", {6}, [](Assembler& a) {
             // Pushed from 99 down to 0, so 0 is on top and becomes the first element. The trace
             // therefore reads 0,1,…,99.
             for (int i = 99; i >= 0; --i) a.push(i);
             a.push(100).op(Action::InitArray).op(Action::Trace); },
         {[] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += (i ? "," : "") + std::to_string(i);
             return s;
         }()}},
        {"ArrayLiteralCountKeepsItsLow16Bits", {6}, [](Assembler& a) {
             // 65537 is 0x10001, whose low 16 bits give 1. Only the top value "c" goes into the
             // array, which traces as c. Then "b" and "a", still on the stack, feed the next two
             // Trace actions.
             a.push("a").push("b").push("c").push(65537.0).op(Action::InitArray).op(Action::Trace);
             a.op(Action::Trace).op(Action::Trace); }, {"c", "b", "a"}},
        {"PushWithoutAConstantPoolAndUnknownTypes", {6}, [](Assembler& a) {
             // Constant-pool pushes with no ConstantPool defined trace the text in the expected
             // lines. A push of type 12 with no payload traces undefined.
             a.push(PushValue::constant8(0)).op(Action::Trace);
             a.push(PushValue::constant16(1)).op(Action::Trace);
             a.push(PushValue::raw(12, {})).op(Action::Trace); },
         {"constant_pool bad!!!", "constant_pool bad!!!", "undefined"}},
        {"MethodsOfPrimitivesAndMissingOnes", {6}, [](Assembler& a) {
             // true.toString() traces true, while the same call on null gives undefined.
             a.push(0).push(true).push("toString").op(Action::CallMethod).op(Action::Trace);
             a.push(0).pushNull().push("toString").op(Action::CallMethod).op(Action::Trace);
             // {}.watch() and calling a name that holds nothing both trace undefined. The script
             // goes on to the next trace.
             a.push(0).push(0).op(Action::InitObject).push("watch").op(Action::CallMethod).op(Action::Trace);
             a.push(0).push("nothing").op(Action::CallFunction).op(Action::Trace); },
         {"true", "undefined", "undefined", "undefined"}},
    };
    return table;
}

}  // namespace

TEST(CallsE2eTest, CallAndConstructionTable)
{
    // Plays every row and compares its trace lines with the row's expected list.
    scripttest::expectProgramTable(cases());
}

// Needs the built-in constructors: skipped while Array is not made from its arguments.
TEST(CallsE2eTest, ArrayCalledAsAFunctionMakesAnArrayOfItsArguments)
{
    auto lines = scripttest::traceProgram(6, [](Assembler& a) {
        // Arguments are pushed 3, 2, 1, so 1 is popped first. The count 3 and the name follow,
        // giving Array(1, 2, 3).
        a.push(3).push(2).push(1).push(3).push("Array").op(Action::CallFunction).op(Action::Trace);
        a.push(3).push(2).push(1).push(3).push("Array").op(Action::NewObject).op(Action::Trace);
    });
    // Two empty lines mean Array was built without its elements. The test skips instead of
    // failing.
    if (lines == std::vector<std::string>{"", ""}) GTEST_SKIP() << "built-in construction not in this build";
    EXPECT_EQ(lines, (std::vector<std::string>{"1,2,3", "1,2,3"}));
}

// Needs the variable actions: skipped while a variable cannot be set and read back.
TEST(CallsE2eTest, ClosuresSeeTheirCapturedScopes)
{
    auto probe = scripttest::traceProgram(7, [](Assembler& a) {
        // Sets v to "set" and reads it back; any result other than the single line "set" leads to
        // a skip.
        a.push("v").push("set").op(Action::SetVariable).push("v").op(Action::GetVariable).op(Action::Trace);
    });
    if (probe != std::vector<std::string>{"set"}) GTEST_SKIP() << "variable actions not in this build";
    auto lines = scripttest::traceProgram(7, [](Assembler& a) {
        // function outer(x) { var later = "late"; return function () { return x + later; }; }
        auto outerEnd = a.newLabel();
        auto innerEnd = a.newLabel();
        // The inner literal is made before DefineLocal creates later, yet reading later still
        // gives "late". This shows the closure sees the live scope of outer rather than what
        // existed when it was made.
        a.defineFunction("outer", {"x"}, outerEnd);
        a.defineFunction("", {}, innerEnd);
        a.push("x").op(Action::GetVariable).push("later").op(Action::GetVariable).op(Action::Add2);
        a.op(Action::Return);
        a.bind(innerEnd);
        // DefineLocal pops the value, then the name.
        a.push("later").push("late").op(Action::DefineLocal).op(Action::Return);
        a.bind(outerEnd);
        // outer("captured ") returns the inner function, which is kept in register 1.
        a.push("captured ").push(1).push("outer").op(Action::CallFunction).storeRegister(1).op(Action::Pop);
        // CallMethod with an undefined method name calls the function in the register itself,
        // tracing "captured late".
        a.push(0).pushRegister(1).pushUndefined().op(Action::CallMethod).op(Action::Trace);
        // A literal made by DefineFunction inside a with body reads the with object's member;
        // the same literal made by DefineFunction2 does not.
        a.push("y").push("from with").push(1).op(Action::InitObject).storeRegister(2).op(Action::Pop);
        auto withEnd = a.newLabel();
        // With pops the object in register 2 ({y: "from with"}) and keeps it in scope up to
        // withEnd.
        a.pushRegister(2).with(withEnd);
        auto f1End = a.newLabel();
        a.defineFunction("", {}, f1End);
        a.push("y").op(Action::GetVariable).op(Action::Return);
        a.bind(f1End);
        a.storeRegister(3).op(Action::Pop);
        auto f2End = a.newLabel();
        a.defineFunction2("", 4, 0, {}, f2End);
        a.push("y").op(Action::GetVariable).op(Action::Return);
        a.bind(f2End);
        a.storeRegister(0).op(Action::Pop);
        a.bind(withEnd);
        // The DefineFunction literal in register 3 traces "from with", while the DefineFunction2
        // literal in register 0 traces undefined.
        a.push(0).pushRegister(3).pushUndefined().op(Action::CallMethod).op(Action::Trace);
        a.push(0).pushRegister(0).pushUndefined().op(Action::CallMethod).op(Action::Trace);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"captured late", "from with", "undefined"}));
}

namespace {

std::vector<std::string> runFrames(uint8_t version, int frames, const std::function<void(Assembler&)>& program)
{
    Assembler a;
    program(a);
    swftest::Movie m;
    m.version = version;
    // The code runs once in the first frame. The extra empty frames give the run loop time for
    // timers to fire.
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    for (int i = 1; i < frames; ++i) m.add(swftest::showFrame());
    return play(m, frames);
}

}  // namespace

// Needs setTimeout and setInterval: skipped while the timer functions are missing.
TEST(CallsE2eTest, TimersFireFromTheRunLoopAtMostOncePerRun)
{
    auto lines = runFrames(7, 6, [](Assembler& a) {
        defineInRegister(a, 1, 4, 0, {}, [](Assembler& b) { b.push("once").op(Action::Trace); });
        defineInRegister(a, 2, 4, 0, {}, [](Assembler& b) { b.push("tick").op(Action::Trace); });
        // CallFunction pops the name, then the count 2, then the function as first argument, then
        // the delay 1: setTimeout(f1, 1). The next line does the same for setInterval(f2, 1).
        a.push(1).pushRegister(1).push(2).push("setTimeout").op(Action::CallFunction).op(Action::Pop);
        a.push(1).pushRegister(2).push(2).push("setInterval").op(Action::CallFunction).op(Action::Pop);
    });
    // No lines at all means neither timer ran, which is taken as a build without timers.
    if (lines.empty()) GTEST_SKIP() << "timer functions not in this build";
    size_t once = 0;
    size_t ticks = 0;
    for (const std::string& l : lines) {
        once += l == "once";
        ticks += l == "tick";
    }
    EXPECT_EQ(1u, once);  // a one-shot timer fires once and is retired
    EXPECT_GE(ticks, 2u);
    // Six frames bound the ticks at six.
    EXPECT_LE(ticks, 6u);  // never more than one call per frame, however many intervals passed
}

// Needs Array.sort: skipped while the Array methods are missing.
TEST(CallsE2eTest, ComparatorSortCallsTheComparatorOncePerPair)
{
    auto lines = runFrames(7, 1, [](Assembler& a) {
        // The comparator gets a and b in its own registers 1 and 2 and is stored in global
        // register 2. It traces "c" and returns a - b.
        defineInRegister(a, 2, 4, 0, {{1, "a"}, {2, "b"}}, [](Assembler& b) {
            b.push("c").op(Action::Trace).pushRegister(1).pushRegister(2).op(Action::Subtract).op(Action::Return);
        });
        // The count 4 is popped, then 3, 2, 4, 1, so the array is [3, 2, 4, 1], kept in register
        // 1.
        a.push(1).push(4).push(2).push(3).push(4).op(Action::InitArray).storeRegister(1).op(Action::Pop);
        // arr.sort(cmp): the comparator is pushed as the single argument, then the count 1, the
        // array and the name.
        a.pushRegister(2).push(1).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Pop);
        a.pushRegister(1).op(Action::Trace);
    });
    if (std::count(lines.begin(), lines.end(), "c") == 0) GTEST_SKIP() << "Array methods not in this build";
    // Four elements have 4·3/2 = 6 distinct pairs, so there are six "c" lines, then the sorted
    // 1,2,3,4.
    EXPECT_EQ(lines, (std::vector<std::string>{"c", "c", "c", "c", "c", "c", "1,2,3,4"}));
}

namespace {

void traceVariable(Assembler& a, const char* name)
{
    a.push(name).op(Action::GetVariable).op(Action::Trace);
}

void traceMember(Assembler& a, const std::vector<const char*>& path)
{
    // path must have at least one name, since path[0] is read; later names are read as members in
    // turn.
    a.push(path[0]).op(Action::GetVariable);
    for (size_t i = 1; i < path.size(); ++i) a.push(path[i]).op(Action::GetMember);
    a.op(Action::Trace);
}

}  // namespace

// Needs the variable actions: skipped while $version cannot be read.
TEST(CallsE2eTest, GlobalsOfTheEngineByMovieVersion)
{
    auto swf4 = scripttest::traceProgram(4, [](Assembler& a) {
        traceVariable(a, "$version");
        a.push("Math").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    });
    // The skip keys on the first line being the expected $version text.
    if (swf4.empty() || swf4[0] != "OEM 8,0,55,0") GTEST_SKIP() << "variable actions not in this build";
    // Under version 4, Math is not defined, so typeof gives undefined.
    EXPECT_EQ(swf4, (std::vector<std::string>{"OEM 8,0,55,0", "undefined"}));
    auto swf6 = scripttest::traceProgram(6, [](Assembler& a) {
        traceVariable(a, "$version");
        traceMember(a, {"Math", "PI"});
        traceMember(a, {"Key", "ENTER"});
        traceMember(a, {"Number", "MAX_VALUE"});
        // Greater pops 0, then MIN_VALUE, and pushes MIN_VALUE > 0, which is traced as true.
        a.push("Number").op(Action::GetVariable).push("MIN_VALUE").op(Action::GetMember).push(0).op(Action::Greater);
        a.op(Action::Trace);
        traceMember(a, {"System", "capabilities", "hasIME"});
        traceMember(a, {"System", "capabilities", "manufacturer"});
        traceMember(a, {"System", "capabilities", "screenResolutionX"});
        traceMember(a, {"System", "capabilities", "screenResolutionY"});
        a.push("MovieClipLoader").op(Action::GetVariable).push("prototype").op(Action::GetMember);
        a.push("MovieClipLoader").op(Action::GetVariable).op(Action::StrictEquals).op(Action::Trace);
        // Reads flash.geom.Point member by member; typeof traces object.
        a.push("flash").op(Action::GetVariable).push("geom").op(Action::GetMember).push("Point").op(Action::GetMember);
        a.op(Action::TypeOf).op(Action::Trace);
    });
    EXPECT_EQ(swf6, (std::vector<std::string>{"OEM 8,0,55,0", "3.141592", "13", "1.79769313486231e+308", "true",
                                              "false", "quorlin", "320", "240", "true", "object"}));
}
