// Native properties, method values and built-in construction end to end: movies built with
// the assembler, played by the headless runner, with their expected trace lines. Skipped
// while the variable and member actions are missing from the build.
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

namespace {

bool memberActionsBuilt()
{
    static const bool built = scripttest::traceProgram(7, [](Assembler& a) {
        a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
        a.push("o").op(Action::GetVariable).push("k").push("set").op(Action::SetMember);
        a.push("o").op(Action::GetVariable).push("k").op(Action::GetMember).op(Action::Trace);
    }) == std::vector<std::string>{"set"};
    return built;
}

// new <name>(args...) stored in a variable.
void construct(Assembler& a, const char* variable, const char* className, const std::vector<double>& args)
{
    a.push(variable);
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.push(*it);
    }
    a.push(static_cast<double>(args.size())).push(className).op(Action::NewObject).op(Action::SetVariable);
}

// new flash.geom.<className>(args...) stored in a variable, as compilers write it.
void constructGeom(Assembler& a, const char* variable, const char* className, const std::vector<double>& args)
{
    a.push(variable);
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.push(*it);
    }
    a.push(static_cast<double>(args.size())).push("flash").op(Action::GetVariable).push("geom").op(Action::GetMember);
    a.push(className).op(Action::NewMethod).op(Action::SetVariable);
}

void traceMember(Assembler& a, const char* variable, const char* member)
{
    a.push(variable).op(Action::GetVariable).push(member).op(Action::GetMember).op(Action::Trace);
}

void traceTypeOfMember(Assembler& a, const char* variable, const char* member)
{
    a.push(variable).op(Action::GetVariable).push(member).op(Action::GetMember).op(Action::TypeOf).op(Action::Trace);
}

void setMember(Assembler& a, const char* variable, const char* member, double value)
{
    a.push(variable).op(Action::GetVariable).push(member).push(value).op(Action::SetMember);
}

// for (k in variable) trace(k);
void traceEnumeration(Assembler& a, const char* variable)
{
    auto loop = a.newLabel();
    auto done = a.newLabel();
    a.push(variable).op(Action::GetVariable).op(Action::Enumerate2);
    a.bind(loop);
    a.storeRegister(0).pushNull().op(Action::Equals2).ifTrue(done);
    a.pushRegister(0).op(Action::Trace).jump(loop);
    a.bind(done);
}

TEST(NativeE2eTest, ArrayLengthIsTruncatedAndMethodValuesFollowTheVersion)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    for (uint8_t version : {5, 6}) {
        auto lines = scripttest::traceProgram(version, [](Assembler& a) {
            a.push("a").push(3).push(2).push(1).push(3).op(Action::InitArray).op(Action::SetVariable);
            traceMember(a, "a", "length");
            setMember(a, "a", "length", 5.7);
            traceMember(a, "a", "length");
            traceTypeOfMember(a, "a", "sortOn");
            traceTypeOfMember(a, "a", "push");
            traceTypeOfMember(a, "a", "isNaN");
            traceTypeOfMember(a, "a", "noSuchName");
        });
        std::vector<std::string> expected = {"3", "5", version >= 6 ? "function" : "undefined", "function",
                                             "function", "undefined"};
        EXPECT_EQ(expected, lines) << "version " << int(version);
    }
}

TEST(NativeE2eTest, NativeNamesAreExactAndClipPropertyNamesFoldCaseInEveryVersion)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    for (uint8_t version : {6, 7}) {
        auto lines = scripttest::traceProgram(version, [](Assembler& a) {
            a.push("a").push(3).push(2).push(1).push(3).op(Action::InitArray).op(Action::SetVariable);
            traceMember(a, "a", "LENGTH");
            a.push("_root").op(Action::GetVariable).push("_X").op(Action::GetMember).op(Action::Trace);
            a.push("_root").op(Action::GetVariable).push("_x").op(Action::GetMember).op(Action::Trace);
        });
        // "LENGTH" is no native name of an Array in any version; "_X" is the clip's _x in both.
        std::vector<std::string> expected = {"undefined", "0", "0"};
        EXPECT_EQ(expected, lines) << "version " << int(version);
    }
}

TEST(NativeE2eTest, OwnPropertiesAndScriptFunctionsWinOverNatives)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    auto lines = scripttest::traceProgram(7, [](Assembler& a) {
        // Stage.width = 7 is not a native write: it is stored and read back.
        setMember(a, "Stage", "width", 7);
        traceMember(a, "Stage", "width");
        // a.push = function () { trace("mine"); }; a.push(1);
        a.push("a").push(0).op(Action::InitArray).op(Action::SetVariable);
        auto end = a.newLabel();
        a.push("a").op(Action::GetVariable).push("push");
        a.defineFunction("", {}, end);
        a.push("mine").op(Action::Trace);
        a.bind(end);
        a.op(Action::SetMember);
        a.push(1).push(1).push("a").op(Action::GetVariable).push("push").op(Action::CallMethod).op(Action::Pop);
        traceMember(a, "a", "length");
    });
    EXPECT_EQ((std::vector<std::string>{"7", "mine", "0"}), lines);
}

TEST(NativeE2eTest, GeometryObjectsComputeTheirDerivedValues)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    auto lines = scripttest::traceProgram(8, [](Assembler& a) {
        constructGeom(a, "p", "Point", {3});
        traceMember(a, "p", "y");
        setMember(a, "p", "y", 4);
        traceMember(a, "p", "length");
        constructGeom(a, "r", "Rectangle", {10, 10, 20, 20});
        traceMember(a, "r", "right");
        constructGeom(a, "c", "ColorTransform", {});
        setMember(a, "c", "rgb", 0x123456);
        traceMember(a, "c", "blueOffset");
        traceMember(a, "c", "rgb");
    });
    EXPECT_EQ((std::vector<std::string>{"undefined", "5", "30", "86", "1193046"}), lines);
}

TEST(NativeE2eTest, ForInListsTheNamesOfBuiltInObjects)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    auto lines = scripttest::traceProgram(7, [](Assembler& a) {
        a.push("a").push("y").push("x").push(2).op(Action::InitArray).op(Action::SetVariable);
        setMember(a, "a", "extra", 1);
        traceEnumeration(a, "a");
        construct(a, "f", "TextFormat", {});
        traceEnumeration(a, "f");
    });
    // Names come back in the reverse of their pushing: an Array's newest first.
    std::vector<std::string> expected = {"extra", "1", "0"};
    for (const char* n : {"letterSpacing", "kerning", "display", "bullet", "tabStops", "blockIndent", "leading",
                          "indent", "rightMargin", "leftMargin", "align", "underline", "italic", "bold", "target",
                          "url", "color", "size", "font", "getTextExtent"}) {
        expected.push_back(n);
    }
    EXPECT_EQ(expected, lines);
}

}  // namespace

namespace {

// function (v) { <body> } stored as member `member` of variable `variable`.
void defineMethod(Assembler& a, const char* variable, const char* member, const std::vector<std::string>& params,
                  const std::function<void(Assembler&)>& body)
{
    auto end = a.newLabel();
    a.push(variable).op(Action::GetVariable).push(member);
    a.defineFunction("", params, end);
    body(a);
    a.bind(end);
    a.op(Action::SetMember);
}

TEST(NativeE2eTest, AccessorsThatAssignTheirOwnPropertyEnd)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    // An addProperty setter assigning its own property stores it instead of calling itself.
    auto lines = scripttest::traceProgram(7, [](Assembler& a) {
        a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
        defineMethod(a, "o", "s", {"v"}, [](Assembler& b) {
            b.push("this").op(Action::GetVariable).push("p").push("v").op(Action::GetVariable).op(Action::SetMember);
            b.push("set").op(Action::Trace);
        });
        defineMethod(a, "o", "g", {}, [](Assembler& b) {
            b.push("this").op(Action::GetVariable).push("p").op(Action::GetMember).op(Action::Return);
        });
        a.push("o").op(Action::GetVariable).push("s").op(Action::GetMember);
        a.push("o").op(Action::GetVariable).push("g").op(Action::GetMember);
        a.push("p").push(3).push("o").op(Action::GetVariable).push("addProperty").op(Action::CallMethod);
        a.op(Action::Trace);
        setMember(a, "o", "p", 5);
        traceMember(a, "o", "p");
        a.push("end").op(Action::Trace);
    });
    EXPECT_EQ((std::vector<std::string>{"true", "set", "5", "end"}), lines);

    // A __set__ method assigning its own property calls itself until the depth limit ends
    // the script; the player goes on.
    lines = scripttest::traceProgram(7, [](Assembler& a) {
        a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
        defineMethod(a, "o", "__set__q", {"v"}, [](Assembler& b) {
            b.push("this").op(Action::GetVariable).push("q").push("v").op(Action::GetVariable).op(Action::SetMember);
        });
        setMember(a, "o", "q", 1);
        a.push("not reached").op(Action::Trace);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Script depth limit reached; the script ends.", lines.back());
}

}  // namespace

// A method value taken from a built-in object and called on its own runs the native method; a
// method call through a member sends the called name to the receiver's class instead.
TEST(NativeE2eTest, MethodValuesCalledOnTheirOwnRunTheirNative)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    for (uint8_t version : {6, 7}) {
        auto lines = scripttest::traceProgram(version, [](Assembler& a) {
            // f = Math.abs; trace(f(-3));
            a.push("f").push("Math").op(Action::GetVariable).push("abs").op(Action::GetMember).op(Action::SetVariable);
            a.push(-3).push(1).push("f").op(Action::CallFunction).op(Action::Trace);
            // g = "abc".toUpperCase; trace(g());
            a.push("g").push("abc").push("toUpperCase").op(Action::GetMember).op(Action::SetVariable);
            a.push(0).push("g").op(Action::CallFunction).op(Action::Trace);
            // o = {}; o.m = f; trace(o.m(-4)): Object has no method m, so undefined.
            a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
            a.push("o").op(Action::GetVariable).push("m").push("f").op(Action::GetVariable).op(Action::SetMember);
            a.push(-4).push(1).push("o").op(Action::GetVariable).push("m").op(Action::CallMethod).op(Action::Trace);
            // (Math.max)(2, 9), the value itself called.
            a.push(9).push(2).push(2).push("Math").op(Action::GetVariable).push("max").op(Action::GetMember);
            a.pushUndefined().op(Action::CallMethod).op(Action::Trace);
            // an Array's push taken off it keeps its array.
            a.push("arr").push(0).op(Action::InitArray).op(Action::SetVariable);
            a.push("p").push("arr").op(Action::GetVariable).push("push").op(Action::GetMember).op(Action::SetVariable);
            a.push("x").push(1).push("p").op(Action::CallFunction).op(Action::Trace);
            a.push("arr").op(Action::GetVariable).op(Action::Trace);
            // Stored on another array under another name, the called name goes to the Array class,
            // which has no method q: nothing is pushed anywhere.
            a.push("b").push("w").push(1).op(Action::InitArray).op(Action::SetVariable);
            a.push("b").op(Action::GetVariable).push("q").push("p").op(Action::GetVariable).op(Action::SetMember);
            a.push("y").push(1).push("b").op(Action::GetVariable).push("q").op(Action::CallMethod).op(Action::Trace);
            a.push("b").op(Action::GetVariable).op(Action::Trace);
            a.push("arr").op(Action::GetVariable).op(Action::Trace);
        });
        EXPECT_EQ((std::vector<std::string>{"3", "ABC", "undefined", "9", "1", "x", "undefined", "w", "x"}), lines)
            << "version " << int(version);
    }
}

// call and apply of a method value: on the this they give, by its class; on the object the value
// was read from only when there is no this (apply with null). call turns null into _global, whose
// class has no abs.
TEST(NativeE2eTest, MethodValuesRunThroughCallAndApply)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    auto lines = scripttest::traceProgram(7, [](Assembler& a) {
        auto method = [&a](const char* object, const char* name) {
            a.push(object).op(Action::GetVariable).push(name).op(Action::GetMember);
        };
        // Math.max.apply(null, [1, 5, 3])
        a.push(3).push(5).push(1).push(3).op(Action::InitArray).pushNull().push(2);
        method("Math", "max");
        a.push("apply").op(Action::CallMethod).op(Action::Trace);
        // Math.abs.call(null, -3)
        a.push(-3).pushNull().push(2);
        method("Math", "abs");
        a.push("call").op(Action::CallMethod).op(Action::Trace);
        // Math.abs.call(Math, -3)
        a.push(-3).push("Math").op(Action::GetVariable).push(2);
        method("Math", "abs");
        a.push("call").op(Action::CallMethod).op(Action::Trace);
        // "abc".toUpperCase.call("xyz")
        a.push("xyz").push(1).push("abc").push("toUpperCase").op(Action::GetMember);
        a.push("call").op(Action::CallMethod).op(Action::Trace);
    });
    EXPECT_EQ((std::vector<std::string>{"5", "undefined", "3", "XYZ"}), lines);
}

namespace {

// name = [items...] (item 0 first).
void arrayVariable(Assembler& a, const char* name, const std::vector<const char*>& items)
{
    a.push(name);
    for (auto it = items.rbegin(); it != items.rend(); ++it) a.push(*it);
    a.push(static_cast<double>(items.size())).op(Action::InitArray).op(Action::SetVariable);
}

// object.name (left on the stack).
void methodValue(Assembler& a, const char* object, const char* name)
{
    a.push(object).op(Action::GetVariable).push(name).op(Action::GetMember);
}

}  // namespace

// A method value where the runtime queues a call runs its native when the call is reached: as
// a sort comparator (no this: the object it was read from), as onEnterFrame (on the clip, else
// the object it was read from), as an interval callback without an object and as the method
// an interval calls on an object (on that object); a native that queues script calls of its own
// waits for them like a caller.
TEST(NativeE2eTest, MethodValuesRunWhereTheRuntimeQueuesTheCall)
{
    if (!memberActionsBuilt()) GTEST_SKIP() << "member actions not in this build";
    swftest::Movie m;
    m.version = 7;
    Assembler first;
    {
        Assembler& a = first;
        // a = [3, 1, 2]; trace(a.sort(Math.min)); trace(a);
        arrayVariable(a, "a", {"3", "1", "2"});
        methodValue(a, "Math", "min");
        a.push(1).push("a").op(Action::GetVariable).push("sort").op(Action::CallMethod).op(Action::Trace);
        a.push("a").op(Action::GetVariable).op(Action::Trace);
        // A script comparator that returns nothing moves nothing: trace(a.sort(function () {}));
        auto end = a.newLabel();
        a.defineFunction("", {}, end);
        a.bind(end);
        a.push(1).push("a").op(Action::GetVariable).push("sort").op(Action::CallMethod).op(Action::Trace);
        // q = [...]; _root.onEnterFrame = q.pop;
        arrayVariable(a, "q", {"1", "2", "3", "4", "5", "6"});
        a.push("_root").op(Action::GetVariable).push("onEnterFrame");
        methodValue(a, "q", "pop");
        a.op(Action::SetMember);
        // r = [...]; setInterval(r.pop, 10);
        arrayVariable(a, "r", {"1", "2", "3", "4", "5", "6"});
        a.push(10);
        methodValue(a, "r", "pop");
        a.push(2).push("setInterval").op(Action::CallFunction).op(Action::Pop);
        // s = [...]; t = [...]; t.m = s.pop; setInterval(t, "m", 10);
        arrayVariable(a, "s", {"x", "y"});
        arrayVariable(a, "t", {"1", "2", "3", "4", "5", "6"});
        a.push("t").op(Action::GetVariable).push("m");
        methodValue(a, "s", "pop");
        a.op(Action::SetMember);
        a.push(10).push("m").push("t").op(Action::GetVariable).push(3).push("setInterval");
        a.op(Action::CallFunction).op(Action::Pop);
        // A native that queues script calls: w = [...]; setInterval(w.sort, 10, function (x, y) { return x - y; });
        arrayVariable(a, "w", {"3", "1", "2"});
        auto compare = a.newLabel();
        a.defineFunction("", {"x", "y"}, compare);
        a.push("x").op(Action::GetVariable).push("y").op(Action::GetVariable).op(Action::Subtract).op(Action::Return);
        a.bind(compare);
        a.push(10);
        methodValue(a, "w", "sort");
        a.push(3).push("setInterval").op(Action::CallFunction).op(Action::Pop);
    }
    Assembler last;
    for (const char* name : {"q", "r", "s", "t", "w"}) last.push(name).op(Action::GetVariable).op(Action::Trace);
    m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
    m.add(swftest::showFrame());
    m.add(swftest::doAction(last.finish())).add(swftest::showFrame());
    auto lines = scripttest::swfrunTrace(m, 3);
    EXPECT_EQ((std::vector<std::string>{"2,3,1", "2,3,1", "2,3,1", "1,2,3,4", "1,2,3,4,5", "x,y", "1,2,3,4,5",
                                         "1,2,3"}),
              lines);
}
