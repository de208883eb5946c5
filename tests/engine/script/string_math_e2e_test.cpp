// String, Math and Number methods called from movies (CallMethod on texts and numbers, the
// Math object and the String constructor), with their expected trace lines. Played by the
// headless runner.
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

// The version chosen here sets the text mode and some method rules: lastIndexOf(undefined), for
// example, traces 3 in SWF 6 and -1 in SWF 7.
std::vector<std::string> play(const Bytes& code, uint8_t version)
{
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(code)).add(swftest::showFrame());
    return scripttest::swfrunTrace(m, 1);
}

using Pusher = std::function<void(Assembler&)>;

// Each Pusher waits until traceCall runs it, so a subject can be a literal text, a global read by
// name such as Math or String, or a number.
Pusher text(const std::string& s)
{
    return [s](Assembler& a) { a.push(s); };
}
Pusher variable(const std::string& name)
{
    return [name](Assembler& a) { a.push(name).op(Action::GetVariable); };
}
Pusher number(double d)
{
    return [d](Assembler& a) { a.push(d); };
}

// Traces subject.method(args...).
void traceCall(Assembler& a, const Pusher& subject, const char* method, const std::vector<PushValue>& args)
{
    // Pushed in reverse so the first argument lies nearest the count: {I(1), I(2)} pushes 2, then
    // 1, then the count 2.
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    // The count goes above the arguments and below the subject and the method name, in the order
    // CallMethod pops them.
    a.push(static_cast<int32_t>(args.size()));
    subject(a);
    a.push(method).op(Action::CallMethod).op(Action::Trace);
}

// Each helper picks the kind of PushValue, so I(1) is pushed as an integer and D(-0.5) as a
// double.
PushValue S(const std::string& s) { return PushValue::string(s); }
PushValue I(int32_t i) { return PushValue::integerValue(i); }
PushValue D(double d) { return PushValue::doubleValue(d); }

// An array result is traced as its text: the elements joined by commas.
void traceSplit(Assembler& a, const std::string& subject, const std::vector<PushValue>& args)
{
    // Splitting the Hangul text at "" traces the three syllables with a comma between each.
    traceCall(a, text(subject), "split", args);
}

struct Case {
    const char* name;
    // Each listed version plays the program in a separate movie, and every version must trace the
    // same expected lines.
    std::vector<uint8_t> versions;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

// Each syllable takes three bytes in UTF-8, yet length traces 3, so positions and counts go by
// characters and not by bytes.
const std::string kGa = "\xEA\xB0\x80", kNa = "\xEB\x82\x98", kDa = "\xEB\x8B\xA4";
const std::string kHangul = kGa + kNa + kDa;
// The same three syllables in the double-byte code page of SWF 5 movies.
const std::string kHangulCp = "\xB0\xA1\xB3\xAA\xB4\xD9";

const std::vector<Case>& cases()
{
    // A function-local static, built on the first call and shared by every later one.
    static const std::vector<Case> table = {
        {"HangulInUtf8", {6, 7}, [](Assembler& a) {
             traceCall(a, text(kHangul), "charAt", {I(1)});
             traceCall(a, text(kHangul), "charCodeAt", {I(1)});
             traceCall(a, text(kHangul), "indexOf", {S(kDa)});
             traceCall(a, text(kHangul), "lastIndexOf", {S(kDa)});
             // substr(-2) counts from the end and gives the last two syllables; substring(2, 0)
             // below swaps its bounds and gives the first two.
             traceCall(a, text(kHangul), "substr", {I(-2)});
             traceCall(a, text(kHangul), "slice", {I(1), I(2)});
             traceCall(a, text(kHangul), "substring", {I(2), I(0)});
             traceSplit(a, kHangul, {S("")}); },
         {kNa, "45208", "2", "2", kNa + kDa, kNa, kGa + kNa, kGa + "," + kNa + "," + kDa}},
        // SWF 5 texts are double-byte; the runner prints them as UTF-8.
        {"HangulInDoubleByteText", {5}, [](Assembler& a) {
             traceCall(a, text(kHangulCp), "charAt", {I(1)});
             traceCall(a, text(kHangulCp), "charCodeAt", {I(1)});
             // The two-byte search text is found at character 2, just as in UTF-8 mode.
             traceCall(a, text(kHangulCp), "indexOf", {S("\xB4\xD9")});
             traceCall(a, text(kHangulCp), "substr", {I(-2)}); },
         {kNa, "45994", "2", kNa + kDa}},
        {"AsciiMethods", {6, 7}, [](Assembler& a) {
             // A number argument traces -1 even though the text "1" is at position 1.
             traceCall(a, text("a1"), "indexOf", {I(1)});
             // An empty search text matches at the start position, so this traces 2.
             traceCall(a, text("abc"), "indexOf", {S(""), I(2)});
             traceCall(a, text("abcabc"), "lastIndexOf", {S("abc")});
             // The match must end by position 3, so the copy at 3 is skipped and this traces 0.
             traceCall(a, text("abcabc"), "lastIndexOf", {S("abc"), I(3)});
             traceCall(a, text("hello"), "substr", {I(-2)});
             // A negative length counts from the character count: 5 + (-1) = 4 characters from
             // position 1 gives "ello".
             traceCall(a, text("hello"), "substr", {I(1), I(-1)});
             // slice(1, -1) ends at 5 - 1 = 4, giving "ell".
             traceCall(a, text("hello"), "slice", {I(1), I(-1)});
             traceCall(a, text("hello"), "substring", {I(3), I(1)});
             traceCall(a, text("MiXeD"), "toUpperCase", {});
             traceCall(a, text("MiXeD"), "toLowerCase", {});
             // The number argument is converted to text, so this traces "ab1c".
             traceCall(a, text("ab"), "concat", {I(1), S("c")}); },
         {"-1", "2", "3", "0", "lo", "ello", "ell", "el", "MIXED", "mixed", "ab1c"}},
        {"SplitWithLimits", {6, 7}, [](Assembler& a) {
             traceSplit(a, "a,b,c", {S(",")});
             // The limit 2 keeps only "a" and "b"; the limit 0 below gives an empty array, which
             // traces as an empty line.
             traceSplit(a, "a,b,c", {S(","), I(2)});
             // The trailing separator leaves an empty last element, so the joined text keeps its
             // final comma.
             traceSplit(a, "a,b,", {S(",")});
             traceSplit(a, "a,b,c", {S(","), I(0)});
             // An undefined separator traces "undefined" instead of an array.
             traceSplit(a, "a,b,c", {PushValue::undefined()}); },
         {"a,b,c", "a,b", "a,b,", "", "undefined"}},
        {"LastIndexOfUndefinedBySwfVersion", {6}, [](Assembler& a) {
             traceCall(a, text("abc"), "lastIndexOf", {PushValue::undefined()}); }, {"3"}},
        {"LastIndexOfUndefinedFromSwf7", {7}, [](Assembler& a) {
             traceCall(a, text("abc"), "lastIndexOf", {PushValue::undefined()}); }, {"-1"}},
        {"HangulLengthInUtf8", {6, 7}, [](Assembler& a) {
             a.push(kHangul).push("length").op(Action::GetMember).op(Action::Trace); }, {"3"}},
        {"HangulLengthInDoubleByteText", {5}, [](Assembler& a) {
             a.push(kHangulCp).push("length").op(Action::GetMember).op(Action::Trace); }, {"3"}},
        {"FromCharCode", {6, 7}, [](Assembler& a) {
             traceCall(a, variable("String"), "fromCharCode", {I(72), I(105)});
             traceCall(a, variable("String"), "fromCharCode", {I(0xAC00)}); }, {"Hi", kGa}},
        {"MathNaNChecksAndMinMaxOrder", {7}, [](Assembler& a) {
             // NaN wins in max, and with "0e999" the result depends on the order: max(3, "0e999")
             // traces 3 and max("0e999", 3) traces NaN, while min behaves the other way round.
             traceCall(a, variable("Math"), "max", {D(0.0 / 0.0), I(3)});
             traceCall(a, variable("Math"), "max", {I(3), S("0e999")});
             traceCall(a, variable("Math"), "max", {S("0e999"), I(3)});
             traceCall(a, variable("Math"), "min", {I(3), S("0e999")});
             traceCall(a, variable("Math"), "min", {S("0e999"), I(3)});
             // In SWF 7, abs of undefined or "" traces NaN; the SWF 6 case below gives 0 for
             // undefined.
             traceCall(a, variable("Math"), "abs", {PushValue::undefined()});
             traceCall(a, variable("Math"), "abs", {S("")});
             // ceil(-0.5) traces 0, round(-2.5) traces -2, and pow with a single argument traces
             // undefined.
             traceCall(a, variable("Math"), "ceil", {D(-0.5)});
             traceCall(a, variable("Math"), "round", {D(-2.5)});
             traceCall(a, variable("Math"), "pow", {I(2)}); },
         {"NaN", "3", "NaN", "NaN", "3", "NaN", "NaN", "0", "-2", "undefined"}},
        {"MathUndefinedBeforeSwf7", {6}, [](Assembler& a) {
             traceCall(a, variable("Math"), "abs", {PushValue::undefined()}); }, {"0"}},
        {"NumberToStringRadix", {6, 7}, [](Assembler& a) {
             // A radix of 0 or 37 falls back to decimal, giving 255; -255 in base 16 keeps its
             // sign as "-ff".
             traceCall(a, number(255), "toString", {I(16)});
             traceCall(a, number(-255), "toString", {I(16)});
             traceCall(a, number(255), "toString", {I(2)});
             traceCall(a, number(255), "toString", {I(0)});
             traceCall(a, number(255), "toString", {I(37)});
             traceCall(a, number(12.5), "toString", {}); },
         {"ff", "-ff", "11111111", "255", "255", "12.5"}},
    };
    return table;
}

TEST(StringMathE2eTest, TraceTable)
{
    for (const Case& c : cases()) {
        for (uint8_t v : c.versions) {
            // Names the case and the version, so a failed run shows which of them it was.
            SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(v));
            // A new Assembler for each version, so each movie gets its own freshly assembled copy
            // of the program.
            Assembler a;
            c.program(a);
            EXPECT_EQ(c.expected, play(a.finish(), v));
        }
    }
}

}  // namespace
