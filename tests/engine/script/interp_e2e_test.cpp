// Movies built with the assembler, played by the headless runner (swfrun over the headless
// host), with their expected trace lines.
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
using swftest::Bytes;
using swftest::PushValue;

namespace {

// Plays the movie for `frames` frames and returns its trace lines.
std::vector<std::string> play(const swftest::Movie& movie, int frames = 1)
{
    // Uses one frame by default; tests that need more frames pass the count.
    return scripttest::swfrunTrace(movie, frames);
}

// Builds a movie of the given version with a single DoAction followed by a ShowFrame, so the code
// runs once when that frame is shown.
swftest::Movie oneFrame(uint8_t version, const Bytes& code)
{
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(code)).add(swftest::showFrame());
    return m;
}

// One table row: a name for failure messages, the SWF versions to play it in, a program that
// writes its actions into a fresh Assembler, and the expected trace lines.
struct Case {
    const char* name;
    std::vector<uint8_t> versions;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

// Applies `op` to the values pushed just before it and traces the result, so each pair of pushes
// plus traceOp adds one trace line.
void traceOp(Assembler& a, Action op)
{
    a.op(op).op(Action::Trace);
}

const std::vector<Case>& cases()
{
    // The table is a function-local static, built once on the first call and shared by every later
    // call.
    static const std::vector<Case> table = {
        {"DivideByZeroBeforeSwf5", {4}, [](Assembler& a) { a.push(1).push(0); traceOp(a, Action::Divide);
             a.push(0).push(0); traceOp(a, Action::Divide); }, {"#ERROR#", "NaN"}},
        {"DivideByZeroFromSwf5", {5, 7}, [](Assembler& a) { a.push(1).push(0); traceOp(a, Action::Divide);
             a.push(-1).push(0); traceOp(a, Action::Divide); a.push(0).push(0); traceOp(a, Action::Divide); },
         {"Infinity", "-Infinity", "NaN"}},
        {"UndefinedAndNullInSwf7", {7}, [](Assembler& a) {
             // In SWF 7, undefined plus 1 gives NaN with both Add and Add2, and null plus 1 with
             // Add traces 1.
             a.pushUndefined().push(1); traceOp(a, Action::Add);
             a.pushNull().push(1); traceOp(a, Action::Add);
             a.pushNull().push(1); traceOp(a, Action::Subtract);
             a.pushUndefined().push(1); traceOp(a, Action::Add2); }, {"NaN", "1", "NaN", "NaN"}},
        {"UndefinedCountsAsANumberBeforeSwf7", {6}, [](Assembler& a) {
             // Before SWF 7, undefined counts as 0 as a number and as an empty text, so
             // undefined+1 traces 1.
             a.pushUndefined().push(1); traceOp(a, Action::Add);
             a.pushUndefined().op(Action::ToString).op(Action::Trace);
             a.pushUndefined().op(Action::ToNumber).op(Action::Trace); }, {"1", "", "0"}},
        {"StringAndNumberOperators", {6}, [](Assembler& a) {
             // "abc"-1 is NaN, while Add takes "abc" as a number (0+1 gives 1). Add2 joins as soon
             // as one operand is a text, in push order: 300 and "150" give "300150".
             a.push("abc").push(1); traceOp(a, Action::Subtract);
             a.push("abc").push(1); traceOp(a, Action::Add);
             a.push("ab").push("cd"); traceOp(a, Action::StringAdd);
             a.push(300).push("150"); traceOp(a, Action::Add2);
             a.push(1).push(2); traceOp(a, Action::Add2);
             a.push(7).push(3); traceOp(a, Action::Modulo); }, {"NaN", "1", "abcd", "300150", "3", "1"}},
        {"DuplicateSwapAndCastKeepTextsOfTheirOwn", {7}, [](Assembler& a) {
             // Duplicated, swapped and cast values each get their own text. After StackSwap,
             // "under" is on top and is traced first. Casting a text with String passes it
             // through.
             a.push("dup").op(Action::PushDuplicate).op(Action::Trace).op(Action::Trace);
             a.push("under").push("over").op(Action::StackSwap).op(Action::Trace).op(Action::Trace);
             a.push("String").op(Action::GetVariable).push("cast").op(Action::CastOp).op(Action::Trace); },
         {"dup", "dup", "under", "over", "cast"}},
        {"StringEqualsPushesNumbers", {5}, [](Assembler& a) {
             // StringEquals pushes the numbers 1 and 0, not booleans.
             a.push("a").push("a"); traceOp(a, Action::StringEquals);
             a.push("a").push("b"); traceOp(a, Action::StringEquals); }, {"1", "0"}},
        {"Shifts", {6}, [](Assembler& a) {
             // -1>>>0 traces -1, not 4294967295. -1>>>1 gives 2147483647. The shift count of 33
             // acts as 1, so 1<<33 is 2. -8>>1 keeps the sign and gives -4.
             a.push(-1).push(0); traceOp(a, Action::BitURShift);
             a.push(-1).push(1); traceOp(a, Action::BitURShift);
             a.push(1).push(33); traceOp(a, Action::BitLShift);
             a.push(-8).push(1); traceOp(a, Action::BitRShift); }, {"-1", "2147483647", "2", "-4"}},
        {"ToIntegerSaturates", {5}, [](Assembler& a) {
             // ToInteger clamps to the 32-bit range: 3e10 gives 2147483647, -3e10 gives
             // -2147483648, Infinity gives 0, and -2.7 is cut toward zero to -2.
             a.push(3e10); traceOp(a, Action::ToInteger);
             a.push(-3e10); traceOp(a, Action::ToInteger);
             a.push(PushValue::doubleValue(1.0 / 0.0)); traceOp(a, Action::ToInteger);
             a.push(-2.7); traceOp(a, Action::ToInteger); }, {"2147483647", "-2147483648", "0", "-2"}},
        {"UnknownCodesAreSkipped", {6}, [](Assembler& a) {
             // An unknown one-byte code is skipped, and so is an unknown code of 0x80 or above
             // whose five data bytes are passed over by their length, so the trace after them
             // still runs.
             a.op(static_cast<uint8_t>(0x16)).raw(0x90, Bytes{0x26, 0x26, 0x26, 0x26, 0x26});
             a.push("after").op(Action::Trace); }, {"after"}},
        {"LooseAndStrictEquality", {6}, [](Assembler& a) {
             // Loose equality counts 0.1+0.2 as equal to 0.3 but not 1 as equal to 1.0015 or to
             // "1.0005"; true=="1" is false, false=="0" and undefined==null are true, and
             // NaN===NaN is true.
             a.push(0.1).push(0.2).op(Action::Add2).push(0.3); traceOp(a, Action::Equals2);
             a.push(1).push(1.0015); traceOp(a, Action::Equals2);
             a.push(1).push("1.0005"); traceOp(a, Action::Equals2);
             a.push(true).push("1"); traceOp(a, Action::Equals2);
             a.push(false).push("0"); traceOp(a, Action::Equals2);
             a.pushUndefined().pushNull(); traceOp(a, Action::Equals2);
             a.push(PushValue::doubleValue(0.0 / 0.0)).push(PushValue::doubleValue(0.0 / 0.0));
             traceOp(a, Action::StrictEquals); },
         {"true", "false", "false", "false", "true", "true", "true"}},
        {"TypeOfAndComparisons", {7}, [](Assembler& a) {
             // In SWF 7, undefined<1 traces undefined, undefined>1 traces false, and StringGreater
             // finds "b" greater than "a".
             a.push(1); traceOp(a, Action::TypeOf);
             a.push("x"); traceOp(a, Action::TypeOf);
             a.pushUndefined(); traceOp(a, Action::TypeOf);
             a.pushUndefined().push(1); traceOp(a, Action::Less2);
             a.pushUndefined().push(1); traceOp(a, Action::Greater);
             a.push("b").push("a"); traceOp(a, Action::StringGreater); },
         {"number", "string", "undefined", "undefined", "false", "true"}},
        {"ConstantPoolAndRegisters", {6}, [](Assembler& a) {
             // Pool index 1 gives "one", and an index past the two-entry pool gives undefined. A
             // register keeps its value after the stack copy is popped; register 200 was never set
             // and reads undefined.
             a.constantPool({"zero", "one"}).pushConstant(1).op(Action::Trace);
             a.push(PushValue::constant8(9)).op(Action::Trace);
             a.push("kept").storeRegister(2).op(Action::Pop).pushRegister(2).op(Action::Trace);
             a.pushRegister(200).op(Action::Trace); }, {"one", "undefined", "kept", "undefined"}},
        // Every operand kind of Push, an unknown type (only its type byte is read, the next byte
        // is the next operand's type), a constant without a pool, and a text whose terminator
        // lies beyond the record (it runs on into the next action's bytes).
        {"PushOperandsOfEveryKind", {6}, [](Assembler& a) {
             // The pushes of true and null are traced in reverse order, null first. Without a
             // constant pool, constant16 gives the text "constant_pool bad!!!".
             a.push(PushValue::floatValue(2.5f)).op(Action::Trace);
             a.push(PushValue::integerValue(-7)).op(Action::Trace);
             a.push(PushValue::doubleValue(0.25)).op(Action::Trace);
             a.push(PushValue::boolean(true)).push(PushValue::null()).op(Action::Trace).op(Action::Trace);
             a.push(PushValue::constant16(3)).op(Action::Trace);
             // Type 10 is unknown, so only its byte is read, and 5 with 0 then reads as the
             // boolean false; the two traces give false and then undefined.
             a.raw(0x96, Bytes{10, 5, 0}).op(Action::Trace).op(Action::Trace);
             // The text has no terminator inside its record, so its characters run on into the
             // next action's bytes.
             a.push(PushValue::raw(0, Bytes{'a', 'b'})).op(Action::Trace); },
         {"2.5", "-7", "0.25", "null", "true", "constant_pool bad!!!", "false", "undefined", "ab&"}},
        // Texts joined with texts, numbers, booleans and objects; arithmetic on numbers, texts
        // and results of earlier arithmetic.
        {"ConcatenationAndArithmeticOperands", {6}, [](Assembler& a) {
             // A text joined with 1.5, true or an empty Array gives "n1.5", "truet" and "["; "4"-2
             // is 2; (2*3+4)%5 is 0; "9" incremented and then decremented twice is 8; 1e308+1e308
             // overflows to Infinity.
             a.push("n").push(1.5); traceOp(a, Action::Add2);
             a.push(true).push("t"); traceOp(a, Action::Add2);
             a.push(1).push("a"); traceOp(a, Action::StringAdd);
             a.push("[").push(0).push("Array").op(Action::NewObject); traceOp(a, Action::Add2);
             a.push("4").push(2); traceOp(a, Action::Subtract);
             a.push(2).push(3).op(Action::Multiply).push(4).op(Action::Add2).push(5); traceOp(a, Action::Modulo);
             a.push("9").op(Action::Increment).op(Action::Decrement).op(Action::Decrement).op(Action::Trace);
             a.push(1e308).push(1e308); traceOp(a, Action::Add2); },
         {"n1.5", "truet", "1a", "[", "2", "0", "8", "Infinity"}},
        {"JumpsAndBranches", {5}, [](Assembler& a) {
             // true takes the branch over "not reached". jumpOffset(30000) lands past the end of
             // the block, which ends the block, so "after the block" is never traced.
             auto skip = a.newLabel();
             a.push(true).ifTrue(skip).push("not reached").op(Action::Trace).bind(skip);
             a.push("reached").op(Action::Trace);
             a.jumpOffset(30000).push("after the block").op(Action::Trace); }, {"reached"}},
        // Reads and writes made before any accessor exists skip the accessor search; an
        // accessor method stored later (in another case, SWF 6 names fold) is found by the
        // reads and writes after it.
        {"AccessorMethodStoredAfterPlainReads", {6}, [](Assembler& a) {
             // g returns "got"; s traces "set " followed by its argument.
             auto end = a.newLabel(), setEnd = a.newLabel();
             a.defineFunction("g", {}, end).push("got").op(Action::Return).bind(end);
             a.defineFunction("s", {"v"}, setEnd).push("set ").push("v").op(Action::GetVariable)
                 .op(Action::Add2).op(Action::Trace).bind(setEnd);
             // This read of y happens before any accessor exists, so it takes the plain path.
             a.push("y").op(Action::GetVariable).op(Action::Pop);
             // __GET__y and __Set__w differ in case, and SWF 6 folds names, so both are found as
             // accessors. The later read of y then calls g, and setting w to 2 calls s.
             a.push("__GET__y").push("g").op(Action::GetVariable).op(Action::SetVariable);
             a.push("__Set__w").push("s").op(Action::GetVariable).op(Action::SetVariable);
             a.push("y").op(Action::GetVariable).op(Action::Trace);
             a.push("w").push(2).op(Action::SetVariable); }, {"got", "set 2"}},
    };
    // Returns the static table by reference, so the cases are not copied.
    return table;
}

}  // namespace

// Each case is played in each of its versions with a fresh Assembler, so labels and pools never
// carry over between runs; the message names the case and the version.
TEST(InterpE2eTest, TraceTable)
{
    for (const Case& c : cases()) {
        for (uint8_t v : c.versions) {
            Assembler a;
            c.program(a);
            EXPECT_EQ(play(oneFrame(v, a.finish())), c.expected) << c.name << " in SWF " << int(v);
        }
    }
}

TEST(InterpE2eTest, InitActionsRunBeforeTheFrameActions)
{
    Assembler frame;
    frame.push("frame").op(Action::Trace);
    Assembler init;
    init.push("init").op(Action::Trace);
    swftest::Movie m;
    m.version = 6;
    // The init action comes after the frame action in the file, yet "init" is traced first.
    m.add(swftest::doAction(frame.finish())).add(swftest::doInitAction(1, init.finish())).add(swftest::showFrame());
    EXPECT_EQ(play(m), (std::vector<std::string>{"init", "frame"}));
}

// The block jumps to itself forever. The engine stops it at the action limit with an assertion
// line, and the next DoAction in the same frame still runs.
TEST(InterpE2eTest, RunawayLoopEndsAtTheActionLimitAndTheNextBlockRuns)
{
    Assembler loop;
    auto top = loop.newLabel();
    loop.bind(top).jump(top);
    Assembler next;
    next.push("next").op(Action::Trace);
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::doAction(loop.finish())).add(swftest::doAction(next.finish())).add(swftest::showFrame());
    EXPECT_EQ(play(m), (std::vector<std::string>{"QV_ASSERT(scriptEngine/qv_scriptProcess,963)", "next"}));
}

TEST(InterpE2eTest, NestedTryBlocksPassAnExceptionOutwards)
{
    Assembler a;
    // The outer catch stores the caught value in register 0 and the inner one in register 1, and
    // pushRegister reads them back.
    Assembler::TrySpec outer{a.newLabel(), a.newLabel(), a.newLabel(), 0, "e"};
    a.tryBlock(outer);
    {
        Assembler::TrySpec inner{a.newLabel(), a.newLabel(), a.newLabel(), 1, "e"};
        a.tryBlock(inner);
        // The throw skips the trace and the jump after it, and control goes to the inner catch.
        a.push("boom").op(Action::Throw).push("not reached").op(Action::Trace).jump(inner.finallyStart);
        a.bind(inner.catchStart).pushRegister(1).op(Action::Trace);
        a.pushRegister(1).op(Action::Throw);  // the caught value again: it goes on outwards
        a.bind(inner.finallyStart).push("inner finally").op(Action::Trace);
        a.bind(inner.end);
        // Never runs, because the rethrow leaves the inner try after its finally block.
        a.push("not reached either").op(Action::Trace).jump(outer.finallyStart);
    }
    // Register 0 holds the value rethrown from the inner catch, so "boom" is traced a second time.
    a.bind(outer.catchStart).push("outer caught").op(Action::Trace).pushRegister(0).op(Action::Trace);
    a.bind(outer.finallyStart).push("outer finally").op(Action::Trace);
    a.bind(outer.end).push("after").op(Action::Trace);
    EXPECT_EQ(play(oneFrame(7, a.finish())), (std::vector<std::string>{"boom", "inner finally", "outer caught",
                                                                       "boom", "outer finally", "after"}));
}

// A different value thrown inside a catch body is dropped, and the catch goes on. The later
// uncaught throw ends only this block, so the next DoAction still runs.
TEST(InterpE2eTest, AnotherValueThrownInACatchIsDroppedAndAnUncaughtOneEndsOnlyItsBlock)
{
    Assembler a;
    Assembler::TrySpec t{a.newLabel(), a.newLabel(), a.newLabel(), 2, "e"};
    a.tryBlock(t);
    a.push("first").op(Action::Throw);
    a.bind(t.catchStart).push("other").op(Action::Throw).push("catch goes on").op(Action::Trace);
    a.bind(t.finallyStart).bind(t.end).push("handled").op(Action::Trace);
    a.push("uncaught").op(Action::Throw).push("not reached").op(Action::Trace);
    Assembler next;
    next.push("next block").op(Action::Trace);
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::doAction(next.finish())).add(swftest::showFrame());
    EXPECT_EQ(play(m), (std::vector<std::string>{"catch goes on", "handled", "next block"}));
}

namespace {

// function name(x in register 1) { body }
void define2(Assembler& a, const char* name, const std::function<void(Assembler&)>& body)
{
    // A DefineFunction2 with two registers and no preload flags; parameter x goes to register 1.
    auto end = a.newLabel();
    a.defineFunction2(name, 2, 0, {{1, "x"}}, end);
    body(a);
    a.bind(end);
}

void callByName(Assembler& a, const char* name, int args)
{
    // The argument count and then the name are pushed on top of any arguments already on the
    // stack, in the order CallFunction pops them.
    a.push(args).push(name).op(Action::CallFunction);
}

}  // namespace

// a calls b, which calls c; each result returns to its caller's stack. A function with an empty
// body returns undefined.
TEST(InterpE2eTest, ThreeNestedCallsResumeTheirCallersWithTheResults)
{
    Assembler a;
    define2(a, "c", [](Assembler& b) {
        // Register 1 holds x, so c traces "c got arg".
        b.push("c got ").pushRegister(1).op(Action::StringAdd).op(Action::Trace).push("from c").op(Action::Return);
    });
    define2(a, "b", [](Assembler& b) {
        b.push("b").op(Action::Trace).push("arg");
        callByName(b, "c", 1);
        b.op(Action::Return);
    });
    define2(a, "a", [](Assembler& b) {
        callByName(b, "b", 0);
        b.push(" via a").op(Action::StringAdd).op(Action::Return);
    });
    define2(a, "none", [](Assembler&) {});
    callByName(a, "a", 0);
    a.op(Action::Trace);
    callByName(a, "none", 0);
    a.op(Action::Trace);
    EXPECT_EQ(play(oneFrame(7, a.finish())),
              (std::vector<std::string>{"b", "c got arg", "from c via a", "undefined"}));
}

// r calls itself without end. The depth limit ends the whole run, so, unlike the action limit, the
// next DoAction's trace never appears.
TEST(InterpE2eTest, RunawayRecursionEndsAtTheDepthLimit)
{
    Assembler a;
    define2(a, "r", [](Assembler& b) {
        callByName(b, "r", 0);
        b.op(Action::Return);
    });
    callByName(a, "r", 0);
    a.push("not reached").op(Action::Trace);
    Assembler next;
    next.push("dropped with the run").op(Action::Trace);
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::doAction(next.finish())).add(swftest::showFrame());
    EXPECT_EQ(play(m), (std::vector<std::string>{"QV_ASSERT(scriptEngine/qv_scriptProcess,649)",
                                                "Script depth limit reached; the script ends."}));
}

TEST(InterpE2eTest, EachFrameRunsItsOwnBlock)
{
    Assembler one;
    one.push("one").op(Action::Trace);
    Assembler two;
    two.push("two").op(Action::Trace);
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::doAction(one.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(two.finish())).add(swftest::showFrame());
    // The movie loops: the third frame is the first again.
    EXPECT_EQ(play(m, 3), (std::vector<std::string>{"one", "two", "one"}));
}

TEST(InterpE2eTest, ArrayAndObjectLiterals)
{
    Assembler a;
    std::string expected;
    // The values go on from 75 down to 1, leaving 1 on top, so InitArray takes 1 first and the
    // array joins as "1,2,…,75".
    for (int i = 75; i >= 1; --i) {
        a.push(i);
    }
    for (int i = 1; i <= 75; ++i) {
        expected += (i > 1 ? "," : "") + std::to_string(i);
    }
    a.push(75).op(Action::InitArray).op(Action::Trace);
    // A count beyond the stack depth takes only what is there.
    a.push("only").push(1000).op(Action::InitArray).op(Action::Trace);
    a.push("k").push("v").push(1).op(Action::InitObject).op(Action::Trace);
    // A property count of 100000 on a nearly empty stack still makes an object and traces "[object
    // Object]".
    a.push(100000).op(Action::InitObject).op(Action::Trace);
    EXPECT_EQ(play(oneFrame(7, a.finish())),
              (std::vector<std::string>{expected, "only", "[object Object]", "[object Object]"}));
}
