// Clip properties set through scripts and read back: a movie places sprite "a" (a 10-pixel
// square) and a text field "t" bound to the variable "tv", then runs one frame of code per
// case; the trace lines show what the bridge accepted, converted or ignored.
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

swftest::Movie propsMovie(uint8_t version, const swftest::Bytes& code)
{
    swftest::Movie m;
    m.version = version;
    swftest::Shape square;
    square.fills.push_back(swftest::FillStyle::solid({255, 0, 0, 255}));
    square.rectangle(0, 0, 200, 200, 1);
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 10, 10), square, 1));
    m.add(swftest::defineSprite(2, {swftest::placeObject2(swftest::Place::character(1, 1), version),
                                    swftest::showFrame()}));
    swftest::EditText field;
    field.id = 3;
    field.bounds = swftest::pixelRect(0, 0, 100, 20);
    field.fontClass = "_sans";  // a device font: no embedded font needed
    field.variableName = "tv";
    field.initialText = "start";
    m.add(swftest::defineEditText(field));
    swftest::Place a = swftest::Place::character(2, 1, swftest::Matrix::translate(400, 0));
    a.name = "a";
    m.add(swftest::placeObject2(a, version));
    swftest::Place t = swftest::Place::character(3, 2);
    t.name = "t";
    m.add(swftest::placeObject2(t, version));
    m.add(swftest::doAction(code)).add(swftest::showFrame());
    return m;
}

// clip.name = value, the value pushed by `push`.
void setMember(Assembler& as, const char* clip, const char* name, const std::function<void(Assembler&)>& push)
{
    as.push(clip).op(Action::GetVariable).push(name);
    push(as);
    as.op(Action::SetMember);
}

void traceMember(Assembler& as, const char* clip, const char* name)
{
    as.push(clip).op(Action::GetVariable).push(name).op(Action::GetMember).op(Action::Trace);
}

struct Case {
    const char* name;
    const char* clip;
    const char* property;
    std::vector<std::function<void(Assembler&)>> values;  // set in turn, each followed by a trace
    std::vector<std::string> expected;
};

auto num(double d)
{
    return [d](Assembler& as) { as.push(d); };
}
auto str(const char* s)
{
    return [s](Assembler& as) { as.push(s); };
}
auto boolean(bool b)
{
    return [b](Assembler& as) { as.push(b); };
}
auto undef()
{
    return [](Assembler& as) { as.pushUndefined(); };
}
auto nan()
{
    return [](Assembler& as) { as.push(0.0).push(0.0).op(Action::Divide); };
}

class BridgeCases : public ::testing::TestWithParam<Case> {};

TEST_P(BridgeCases, SetThenRead)
{
    const Case& c = GetParam();
    Assembler as;
    for (const auto& v : c.values) {
        setMember(as, c.clip, c.property, v);
        traceMember(as, c.clip, c.property);
    }
    EXPECT_EQ(c.expected, scripttest::swfrunTrace(propsMovie(8, as.finish()), 1));
}

const Case kCases[] = {
    {"NumbersAndNumericTexts", "a", "_x", {num(10), str("12.5"), boolean(true), str("abc"), nan(), num(-0.03)},
     {"10", "12.5", "12.5", "12.5", "12.5", "0"}},
    {"ScalesInPercent", "a", "_xscale", {num(50), str("200"), undef()}, {"50", "200", "200"}},
    {"AlphaClampsTheMultiplier", "a", "_alpha", {num(150), num(-20), num(100)}, {"150", "-20", "100"}},
    {"RotationNormalised", "a", "_rotation", {num(270), num(-190)}, {"-90", "170"}},
    {"VisibleFromTextsByTheirNumber", "a", "_visible", {str("0"), str("1"), num(0), str("true")},
     {"false", "true", "false", "false"}},
    {"TabIndexNegativeOrUndefinedIsUnset", "a", "tabIndex", {num(4), num(-3), str("7"), undef()},
     {"4", "undefined", "7", "undefined"}},
    {"TextColorFromHexadecimalTextAsDrawn", "t", "textColor", {str("0xFF0000"), str("red"), num(255)},
     {"16252928", "16252928", "248"}},
    {"TypeTakesOnlyExactTexts", "t", "type", {str("dynamic"), num(1), str("Input"), str("input")},
     {"dynamic", "dynamic", "dynamic", "input"}},
};

INSTANTIATE_TEST_SUITE_P(Props, BridgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BridgeE2e, RenamingAClipMovesItsNameInTheParent)
{
    Assembler as;
    setMember(as, "a", "_name", str("renamed"));
    as.push("renamed").op(Action::GetVariable).push("_name").op(Action::GetMember).op(Action::Trace);
    as.push("a").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    // The bound variable holds what the field shows, and the field's text writes it.
    as.push("tv").op(Action::GetVariable).op(Action::Trace);
    setMember(as, "t", "text", str("from field"));
    as.push("tv").op(Action::GetVariable).op(Action::Trace);
    setMember(as, "t", "text", num(5));
    as.push("tv").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    // SetProperty by number, on a target path.
    as.push("/renamed").push(0).push(33).op(Action::SetProperty);
    as.push("/renamed").push(0).op(Action::GetProperty).op(Action::Trace);
    EXPECT_EQ((std::vector<std::string>{"renamed", "undefined", "start", "from field", "string", "33"}),
              scripttest::swfrunTrace(propsMovie(8, as.finish()), 1));
}

// scroll and maxscroll of a value read through a variable that a text field shows answer the
// field's properties; the same text under a name no field shows is only a text.
TEST(BridgeE2e, ScrollOfAVariableShownByAFieldIsTheFields)
{
    Assembler as;
    traceMember(as, "tv", "scroll");
    traceMember(as, "tv", "maxscroll");
    setMember(as, "tv", "scroll", num(1));
    traceMember(as, "t", "scroll");
    as.push("other").push("start").op(Action::SetVariable);
    traceMember(as, "other", "scroll");
    traceMember(as, "other", "length");
    EXPECT_EQ((std::vector<std::string>{"1", "1", "1", "undefined", "5"}),
              scripttest::swfrunTrace(propsMovie(8, as.finish()), 1));
}

TEST(BridgeE2e, QualityTextsCompareExactly)
{
    Assembler as;
    for (const char* q : {"high", "LOW", "BEST"}) {
        setMember(as, "a", "_quality", str(q));
        traceMember(as, "a", "_quality");
    }
    setMember(as, "a", "_highquality", num(0));
    traceMember(as, "a", "_highquality");
    EXPECT_EQ((std::vector<std::string>{"HIGH", "LOW", "HIGH", "0"}),
              scripttest::swfrunTrace(propsMovie(8, as.finish()), 1));
}

}  // namespace
