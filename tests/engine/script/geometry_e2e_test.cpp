// Rectangle, Point, Matrix and ColorTransform methods called from movies.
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

// Numbers are always pushed as doubles, not as integers.
PushValue N(double d) { return PushValue::doubleValue(d); }
// A leading \x01 byte marks the text as a variable name; pushArgs strips the mark and reads the
// variable.
PushValue V(const char* variable) { return PushValue::string(std::string("\x01") + variable); }

// Pushes the arguments last first; a V("name") argument is the variable's value.
void pushArgs(Assembler& a, const std::vector<PushValue>& args)
{
    // Arguments are pushed last first, followed by their count. For {N(10), N(5)}, the pushes are
    // 5, 10, then 2.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        // Only a type 0 push whose text starts with the mark is read as a variable. Other texts,
        // such as "1" in the contains case, are pushed as text.
        if (it->type == 0 && !it->text.empty() && it->text[0] == '\x01') {
            a.push(it->text.substr(1)).op(Action::GetVariable);
        } else {
            a.push(*it);
        }
    }
    a.push(static_cast<int32_t>(args.size()));
}

// variable = new flash.geom.<className>(args...)
void make(Assembler& a, const char* variable, const char* className, const std::vector<PushValue>& args)
{
    // The variable name is pushed first, so it sits below the new object when SetVariable runs.
    a.push(variable);
    pushArgs(a, args);
    // The global flash, then its member geom, is the object that NewMethod looks up the class name
    // on; the arguments and their count sit below.
    a.push("flash").op(Action::GetVariable).push("geom").op(Action::GetMember);
    a.push(className).op(Action::NewMethod).op(Action::SetVariable);
}

// trace(subject.method(args...)); subject "flash.geom.X" names the class itself
void traceCall(Assembler& a, const char* subject, const char* method, const std::vector<PushValue>& args)
{
    pushArgs(a, args);
    std::string s = subject;
    // An rfind at position 0 is a prefix test, and substr(11) drops the 11 characters of
    // "flash.geom.": "flash.geom.Point" gives "Point".
    if (s.rfind("flash.geom.", 0) == 0) {
        a.push("flash").op(Action::GetVariable).push("geom").op(Action::GetMember).push(s.substr(11)).op(
            Action::GetMember);
    } else {
        a.push(subject).op(Action::GetVariable);
    }
    a.push(method).op(Action::CallMethod).op(Action::Trace);
}

void trace(Assembler& a, const char* variable)
{
    a.push(variable).op(Action::GetVariable).op(Action::Trace);
}

// name becomes the test's name, program writes the frame's actions, and expected lists the trace
// lines in order.
struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"RectangleContainsExcludesTheFarEdges", [](Assembler& a) {
             make(a, "r", "Rectangle", {N(0), N(0), N(10), N(10)});
             traceCall(a, "r", "contains", {N(10), N(5)});
             traceCall(a, "r", "contains", {N(0), N(0)});
             traceCall(a, "r", "contains", {PushValue::string("1"), PushValue::string("1")}); },
         {"false", "true", "undefined"}},
        {"RectangleIntersectionAndUnion", [](Assembler& a) {
             make(a, "r", "Rectangle", {N(0), N(0), N(10), N(10)});
             make(a, "t", "Rectangle", {N(10), N(0), N(5), N(5)});
             make(a, "u", "Rectangle", {N(5), N(5), N(10), N(10)});
             make(a, "e", "Rectangle", {});
             traceCall(a, "r", "intersection", {V("t")});
             traceCall(a, "r", "intersects", {V("t")});
             traceCall(a, "r", "intersection", {V("u")});
             traceCall(a, "r", "union", {V("u")});
             traceCall(a, "e", "union", {V("e")});
             traceCall(a, "r", "union", {}); },
         {"(x=0, y=0, w=0, h=0)", "false", "(x=5, y=5, w=5, h=5)", "(x=0, y=0, w=15, h=15)",
          "(x=0, y=0, w=0, h=0)", "undefined"}},
        {"RectangleInflateOffsetEmpty", [](Assembler& a) {
             make(a, "r", "Rectangle", {N(1), N(2), N(3), N(4)});
             traceCall(a, "r", "inflate", {N(1), N(2)});
             trace(a, "r");
             traceCall(a, "r", "offset", {N(10), N(10)});
             trace(a, "r");
             traceCall(a, "r", "isEmpty", {});
             traceCall(a, "r", "setEmpty", {});
             traceCall(a, "r", "isEmpty", {}); },
         {"undefined", "(x=0, y=0, w=5, h=8)", "undefined", "(x=10, y=10, w=5, h=8)", "false", "undefined", "true"}},
        {"PointMethods", [](Assembler& a) {
             // (3,4) has length 5, so normalize(2) scales it by 2/5 to (1.2,1.6). The zero point
             // stays at length 0. The distance from (0,0) to (6,8) is 10, and interpolating
             // halfway between them gives (3,4).
             make(a, "p", "Point", {N(3), N(4)});
             traceCall(a, "p", "normalize", {N(2)});
             trace(a, "p");
             a.push("p").op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Trace);
             make(a, "z", "Point", {N(0), N(0)});
             traceCall(a, "z", "normalize", {N(2)});
             a.push("z").op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Trace);
             traceCall(a, "flash.geom.Point", "polar", {N(0), N(1)});
             make(a, "q", "Point", {N(6), N(8)});
             traceCall(a, "flash.geom.Point", "distance", {V("z"), V("q")});
             traceCall(a, "flash.geom.Point", "interpolate", {V("q"), V("z"), N(0.5)});
             traceCall(a, "q", "subtract", {V("q")}); },
         {"undefined", "(x=1.2, y=1.6)", "2", "undefined", "0", "(x=0, y=0)", "10", "(x=3, y=4)", "(x=0, y=0)"}},
        {"PolarWithANegativeLengthFailsTheCall", [](Assembler& a) {
             // A negative length stops the script at polar, so "after" is never traced.
             a.push("before").op(Action::Trace);
             traceCall(a, "flash.geom.Point", "polar", {N(-1), N(0)});
             a.push("after").op(Action::Trace); },
         {"before"}},
        // Negated zero coefficients print as "-0", as every negative zero does.
        {"MatrixInvertScaleTransform", [](Assembler& a) {
             // Inverting scale 2 with translation (10,20) gives 0.5 and (-5,-10). s has
             // determinant 1*4-2*2=0, and invert leaves it as the identity. scale(2,3), then
             // translate(1,1), maps (1,1) to (3,4), while deltaTransformPoint skips the
             // translation and gives (2,3).
             make(a, "m", "Matrix", {N(2), N(0), N(0), N(2), N(10), N(20)});
             traceCall(a, "m", "invert", {});
             trace(a, "m");
             make(a, "s", "Matrix", {N(1), N(2), N(2), N(4), N(0), N(0)});
             traceCall(a, "s", "invert", {});
             trace(a, "s");
             make(a, "t", "Matrix", {});
             traceCall(a, "t", "scale", {N(2), N(3)});
             traceCall(a, "t", "translate", {N(1), N(1)});
             make(a, "p", "Point", {N(1), N(1)});
             traceCall(a, "t", "transformPoint", {V("p")});
             traceCall(a, "t", "deltaTransformPoint", {V("p")}); },
         {"undefined", "(a=0.5, b=-0, c=-0, d=0.5, tx=-5, ty=-10)", "undefined",
          "(a=1, b=0, c=0, d=1, tx=0, ty=0)", "undefined", "undefined", "(x=3, y=4)", "(x=2, y=3)"}},
        {"MatrixBoxes", [](Assembler& a) {
             // A gradient box as wide and tall as 1638.4 gives a=d=1, with tx and ty at half the
             // size, 819.2. With the text "1" as rotation, createBox yields an unrotated box with
             // tx and ty 0.
             make(a, "m", "Matrix", {});
             traceCall(a, "m", "createGradientBox", {N(1638.4), N(1638.4), N(0), N(0), N(0)});
             trace(a, "m");
             traceCall(a, "m", "createBox", {N(2), N(3), PushValue::string("1"), N(5), N(6)});
             trace(a, "m"); },
         {"undefined", "(a=1, b=0, c=-0, d=1, tx=819.2, ty=819.2)", "undefined",
          "(a=2, b=0, c=-0, d=3, tx=0, ty=0)"}},
        {"ColorTransformConcat", [](Assembler& a) {
             // concat multiplies the red multipliers, 2*3=6, and adds d's offset scaled by c's
             // multiplier to c's offset: 10+2*5=20.
             make(a, "c", "ColorTransform", {N(2), N(1), N(1), N(1), N(10), N(0), N(0), N(0)});
             make(a, "d", "ColorTransform", {N(3), N(1), N(1), N(1), N(5), N(0), N(0), N(0)});
             traceCall(a, "c", "concat", {V("d")});
             a.push("c").op(Action::GetVariable).push("redMultiplier").op(Action::GetMember).op(Action::Trace);
             a.push("c").op(Action::GetVariable).push("redOffset").op(Action::GetMember).op(Action::Trace); },
         {"undefined", "6", "20"}},
    };
    return table;
}

class GeometryMethods : public ::testing::TestWithParam<Case> {};

// Each case plays as the single frame of a SWF 8 movie, and every traced line is compared in
// order.
TEST_P(GeometryMethods, TracesTheExpectedLines)
{
    const Case& c = GetParam();
    Assembler a;
    c.program(a);
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    EXPECT_EQ(scripttest::swfrunTrace(m, 1), c.expected);
}

// Each instance is named after its Case::name.
INSTANTIATE_TEST_SUITE_P(Table, GeometryMethods, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
