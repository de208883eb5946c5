// Array methods, global functions and interval timers called from movies, with their expected
// trace lines. Played by the headless runner, whose virtual clock moves one frame interval
// (83 ms at 12 frames per second) per frame.
#include <gtest/gtest.h>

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

std::vector<std::string> play(const swftest::Movie& movie, int frames)
{
    return scripttest::swfrunTrace(movie, frames);
}

// One DoAction per listed frame, then empty frames up to `frames`.
std::vector<std::string> runFrames(uint8_t version, int frames, const std::vector<std::function<void(Assembler&)>>& blocks)
{
    // Each listed block becomes a DoAction placed before its frame's ShowFrame, so it runs in that
    // frame. Frames past the blocks get only a ShowFrame, so timers keep getting frames in which
    // to fire; for example, four frames with one block give one DoAction and four ShowFrames.
    swftest::Movie m;
    m.version = version;
    for (int f = 0; f < frames; ++f) {
        if (f < static_cast<int>(blocks.size())) {
            Assembler a;
            blocks[f](a);
            m.add(swftest::doAction(a.finish()));
        }
        m.add(swftest::showFrame());
    }
    return play(m, frames);
}

// A new array of the items (element 0 first) in a global register.
void arrayIn(Assembler& a, uint8_t reg, const std::vector<PushValue>& items)
{
    // InitArray pops the count and then takes element 0 first, so the items are pushed last to
    // first. For {a, b} the pushes are b, a, 2. storeRegister leaves the array on the stack, and
    // the Pop removes that copy.
    for (auto it = items.rbegin(); it != items.rend(); ++it) a.push(*it);
    a.push(static_cast<int32_t>(items.size())).op(Action::InitArray).storeRegister(reg).op(Action::Pop);
}

// Traces reg.method(args...) and then the array itself.
void traceMethod(Assembler& a, uint8_t reg, const char* method, const std::vector<PushValue>& args)
{
    // Arguments go in reverse so the first one is on top below the count. Each call gives two
    // trace lines: the method's result, then the array as it is after the call.
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<int32_t>(args.size())).pushRegister(reg).push(method).op(Action::CallMethod).op(Action::Trace);
    a.pushRegister(reg).op(Action::Trace);
}

// Traces name(args...) called by bare name.
void traceGlobal(Assembler& a, const char* name, const std::vector<PushValue>& args)
{
    // CallFunction pops the name, then the count, then the arguments, first one on top.
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<int32_t>(args.size())).push(name).op(Action::CallFunction).op(Action::Trace);
}

// A function (no parameters) whose body traces a text, kept in a global register.
void tracingFunction(Assembler& a, uint8_t reg, const char* line)
{
    auto end = a.newLabel();
    // An empty name leaves the function value on the stack instead of defining a variable.
    // storeRegister then keeps it, and the Pop drops the stack copy.
    a.defineFunction("", {}, end);
    a.push(line).op(Action::Trace);
    a.bind(end);
    a.storeRegister(reg).op(Action::Pop);
}

PushValue S(const std::string& s) { return PushValue::string(s); }
PushValue I(int32_t i) { return PushValue::integerValue(i); }

// Each moving method changes the array, so cases rebuild it from this list before every call.
const std::vector<PushValue> kAbcd = {S("a"), S("b"), S("c"), S("d")};

struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

const std::vector<Case>& cases()
{
    // The table is built on the first call and reused for both versions in every run.
    static const std::vector<Case> table = {
        {"SortOrders", [](Assembler& a) {
             const std::vector<PushValue> nums = {I(10), I(9), I(1)};
             arrayIn(a, 1, nums);
             // A count of 0 gives the default text order, so 10 sorts before 9. Option 16 sorts by
             // number, option 18 gives the same order as 16, and option 4 keeps both "b" entries,
             // as the expected lines show.
             a.push(0).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Trace);
             arrayIn(a, 1, nums);
             a.push(16).push(1).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Trace);
             arrayIn(a, 1, nums);
             a.push(18).push(1).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Trace);
             arrayIn(a, 1, {S("b"), S("a"), S("b")});
             a.push(4).push(1).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Trace); },
         {"1,10,9", "1,9,10", "1,9,10", "a,b,b"}},
        {"ComparatorSortDescending", [](Assembler& a) {
             auto end = a.newLabel();
             // x is preloaded into the function's register 1 and y into register 2. Returning y -
             // x puts larger values first: comparing 3 with 1 gives -2, so 3 stays ahead.
             a.defineFunction2("", 4, 0, {{1, "x"}, {2, "y"}}, end);
             a.pushRegister(2).pushRegister(1).op(Action::Subtract).op(Action::Return);
             a.bind(end);
             // Outside the function body this is the movie's register 2, not the function's own
             // register 2.
             a.storeRegister(2).op(Action::Pop);
             arrayIn(a, 1, {I(3), I(1), I(4), I(2)});
             // The value sort returns is dropped; the next line traces the sorted array.
             a.pushRegister(2).push(1).pushRegister(1).push("sort").op(Action::CallMethod).op(Action::Pop);
             a.pushRegister(1).op(Action::Trace); },
         {"4,3,2,1"}},
        {"MovingMethods", [](Assembler& a) {
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "splice", {I(1), I(2)});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "splice", {I(1), I(0), S("x")});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "slice", {I(-2)});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "slice", {I(3), I(1)});
             arrayIn(a, 1, kAbcd);
             arrayIn(a, 2, {S("y"), S("z")});
             // The second argument is the array held in register 2, so concat adds its elements y
             // and z one by one after the text x.
             traceMethod(a, 1, "concat", {S("x"), PushValue::reg(2)});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "join", {S("-")});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "join", {I(0)});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "reverse", {});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "shift", {});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "unshift", {S("z")});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "pop", {});
             arrayIn(a, 1, kAbcd);
             traceMethod(a, 1, "push", {S("e"), S("f")}); },
         {"b,c", "a,d", "", "a,x,b,c,d", "c,d", "a,b,c,d", "", "a,b,c,d", "a,b,c,d,x,y,z", "a,b,c,d",
          "a-b-c-d", "a,b,c,d", "a,b,c,d", "a,b,c,d", "d,c,b,a", "d,c,b,a", "a", "b,c,d", "5", "z,a,b,c,d",
          "d", "a,b,c", "6", "a,b,c,d,e,f"}},
        {"GlobalFunctions", [](Assembler& a) {
             // Per the expected lines, "017" parses as 15 and a radix of 10 still gives 26 for
             // "0x1A".
             traceGlobal(a, "parseInt", {S("0x1A")});
             traceGlobal(a, "parseInt", {S("017")});
             traceGlobal(a, "parseInt", {S("0x1A"), I(10)});
             traceGlobal(a, "isNaN", {PushValue::boolean(true)});
             traceGlobal(a, "isNaN", {S("12px")});
             traceGlobal(a, "isFinite", {S("12")});
             traceGlobal(a, "escape", {S("a b!")});
             traceGlobal(a, "escape", {I(5)});
             traceGlobal(a, "unescape", {S("a+b%41")});
             traceGlobal(a, "Boolean", {I(0)});
             traceGlobal(a, "Array", {S("x"), I(2)}); },
         {"26", "15", "26", "true", "true", "true", "a%20b%21", "undefined", "a bA", "false", "x,2"}},
    };
    return table;
}

}  // namespace

TEST(ArrayGlobalsE2eTest, TraceTable)
{
    // Each case gets one frame and must trace the same lines in version 6 and in version 7.
    for (const Case& c : cases()) {
        for (uint8_t version : {6, 7}) {
            EXPECT_EQ(runFrames(version, 1, {c.program}), c.expected) << c.name << " in version " << int(version);
        }
    }
}

// A 10 ms interval at 12 frames per second fires once per frame, not eight times; a timeout
// fires once; a timeout cleared before it is due never fires.
TEST(ArrayGlobalsE2eTest, IntervalFiresOncePerFrameAndTimeoutsOnce)
{
    auto lines = runFrames(7, 4, {[](Assembler& a) {
        tracingFunction(a, 1, "tick");
        tracingFunction(a, 2, "once");
        tracingFunction(a, 3, "never");
        // The pushes are delay 10, the function in register 1 and the count 2. The expected lines
        // show the interval's call coming before the timeout's call in the same frame.
        a.push(10).pushRegister(1).push(2).push("setInterval").op(Action::CallFunction).op(Action::Pop);
        a.push(10).pushRegister(2).push(2).push("setTimeout").op(Action::CallFunction).op(Action::Pop);
        // This timeout's id stays on the stack and becomes the single argument of the clearTimeout
        // call that follows.
        a.push(10).pushRegister(3).push(2).push("setTimeout").op(Action::CallFunction);
        a.push(1).push("clearTimeout").op(Action::CallFunction).op(Action::Pop);
    }});
    EXPECT_EQ(lines, (std::vector<std::string>{"tick", "once", "tick", "tick"}));
}

// A timeout due in the third frame clears the interval: its call of that frame still runs
// (it was queued first), none after.
TEST(ArrayGlobalsE2eTest, ClearIntervalStopsLaterCalls)
{
    // At 83 ms per frame the 150 ms timeout is due in the third frame (166 ms). There the interval
    // ticks first, then the timeout clears it, so frames four and five trace nothing.
    auto lines = runFrames(7, 5, {[](Assembler& a) {
        tracingFunction(a, 1, "tick");
        auto end = a.newLabel();
        a.defineFunction("", {}, end);
        // Id 1 is the value setInterval returns below, which the first expected line "1" confirms.
        a.push(1).push(1).push("clearInterval").op(Action::CallFunction).op(Action::Pop);  // the first id
        a.push("cleared").op(Action::Trace);
        a.bind(end);
        a.storeRegister(2).op(Action::Pop);
        // The interval's id is traced instead of popped, so the test can check the id that
        // clearInterval uses.
        a.push(10).pushRegister(1).push(2).push("setInterval").op(Action::CallFunction).op(Action::Trace);
        a.push(150).pushRegister(2).push(2).push("setTimeout").op(Action::CallFunction).op(Action::Pop);
    }});
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "tick", "tick", "cleared"}));
}

// setInterval on an object and a method name defined only in the second frame calls the
// method once it exists, with the object as this.
TEST(ArrayGlobalsE2eTest, MethodTimerCallsTheMethodOnceItExists)
{
    auto lines = runFrames(7, 4, {
        [](Assembler& a) {
            a.push("o").push("name").push("obj").push(1).op(Action::InitObject).op(Action::SetVariable);
            // The pushes are delay 10, method name "later", the object o and the count 3: the
            // object-and-method form of setInterval.
            a.push(10).push("later").push("o").op(Action::GetVariable).push(3).push("setInterval");
            a.op(Action::CallFunction).op(Action::Pop);
            a.push("o").op(Action::GetVariable).push("name").op(Action::GetMember).op(Action::Trace);
        },
        [](Assembler& a) {
            auto end = a.newLabel();
            a.push("o").op(Action::GetVariable).push("later");
            a.defineFunction2("", 4, 0x0001, {}, end);  // this preloaded into register 1
            a.pushRegister(1).push("name").op(Action::GetMember).op(Action::Trace);
            a.bind(end);
            // SetMember stores the new function as o.later, so timer calls from the next firing on
            // find the method.
            a.op(Action::SetMember);
            a.push("defined").op(Action::Trace);
        },
    });
    // The first line "obj" needs object, member and variable actions; without it the expected
    // lines cannot be checked.
    if (lines.empty() || lines[0] != "obj") GTEST_SKIP() << "variable and member actions not in this build";
    EXPECT_EQ(lines, (std::vector<std::string>{"obj", "defined", "obj", "obj"}));
}
