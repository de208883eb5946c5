// Behaviours that real movies rely on, each in a small movie built with the assembler and played
// by the headless runner: comparator sorts under a constant pool, member checks, removed clips,
// registered classes of placed clips, trace line ends, paths and XML documents.
#include <gtest/gtest.h>

#include <cstring>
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

using Lines = std::vector<std::string>;

// One DoAction in frame 1, played for `frames` frames.
Lines runScript(uint8_t version, const std::function<void(Assembler&)>& program, int frames = 1, const std::string& tag = "")
{
    Assembler a;
    program(a);
    swftest::Movie m;
    m.version = version;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    for (int f = 1; f < frames; ++f) m.add(swftest::showFrame());
    return scripttest::swfrunTrace(m, frames, tag);
}

}  // namespace

// A comparator defined under a constant pool reads the pool on every call; the sort queues the
// comparator once per comparison, and the pool is shared, not handed over, each time.
TEST(MovieBehavioursE2eTest, ComparatorSortKeepsTheConstantPool)
{
    auto lines = runScript(7, [](Assembler& a) {
        a.constantPool({"a", "cmp ", "sort", "done"});
        a.pushConstant(0).push(2).push(1).push(3).push(3).op(Action::InitArray).op(Action::SetVariable);
        auto end = a.newLabel();
        a.defineFunction("", {"x", "y"}, end);
        a.pushConstant(1).push("x").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
        a.push(1).op(Action::Return);
        a.bind(end);
        a.push(1).pushConstant(0).op(Action::GetVariable).pushConstant(2).op(Action::CallMethod).op(Action::Pop);
        a.pushConstant(3).op(Action::Trace);
        a.pushConstant(0).op(Action::GetVariable).op(Action::Trace);
    }, 3);
    // A selection sort: three calls for three elements, all before the caller goes on.
    EXPECT_EQ(lines, (Lines{"cmp 3", "cmp 1", "cmp 1", "done", "2,3,1"}));
}

namespace {

// Helpers of the trace tables: variables, members and method calls by name.
void setVar(Assembler& a, const char* name, const std::function<void(Assembler&)>& value)
{
    a.push(name);
    value(a);
    a.op(Action::SetVariable);
}
void getVar(Assembler& a, const char* name) { a.push(name).op(Action::GetVariable); }
// Calls holder.method(args...) where holder is a variable or a dotted path given as text.
void callOn(Assembler& a, const char* holder, const char* method, const std::vector<PushValue>& args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<int32_t>(args.size()));
    getVar(a, holder);
    a.push(method).op(Action::CallMethod);
}
void traceCall(Assembler& a, const char* holder, const char* method, const std::vector<PushValue>& args)
{
    callOn(a, holder, method, args);
    a.op(Action::Trace);
}
// A function literal returning a constant text.
void returning(Assembler& a, const char* text)
{
    auto end = a.newLabel();
    a.defineFunction("", {}, end);
    a.push(text).op(Action::Return);
    a.bind(end);
}
PushValue S(const std::string& s) { return PushValue::string(s); }

struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    Lines expected;
    int frames = 1;
};

void runTable(const std::vector<Case>& table, std::initializer_list<uint8_t> versions = {6, 7})
{
    for (const Case& c : table) {
        for (uint8_t version : versions) {
            EXPECT_EQ(runScript(version, c.program, c.frames, std::string("_") + c.name + std::to_string(version)),
                      c.expected)
                << c.name << " in version " << int(version);
        }
    }
}

}  // namespace

// hasOwnProperty answers for own members only: not for missing names, natives of a clip or of a
// prototype, nor for values that __resolve supplies; addProperty works on every object, arrays too.
TEST(MovieBehavioursE2eTest, OwnMembersTable)
{
    runTable({
        {"MissingAndPresent", [](Assembler& a) {
             setVar(a, "o", [](Assembler& b) { b.push(0).op(Action::InitObject); });
             traceCall(a, "o", "hasOwnProperty", {S("zzz")});
             getVar(a, "o");
             a.push("k").push(1).op(Action::SetMember);
             traceCall(a, "o", "hasOwnProperty", {S("k")});
             traceCall(a, "o", "hasOwnProperty", {});
         }, {"false", "true", "false"}},
        {"ClipNatives", [](Assembler& a) {
             traceCall(a, "this", "hasOwnProperty", {S("_x")});
             setVar(a, "p", [](Assembler& b) {
                 b.push("MovieClip").op(Action::GetVariable).push("prototype").op(Action::GetMember);
             });
             traceCall(a, "p", "hasOwnProperty", {S("focusEnabled")});
         }, {"false", "false"}},
        {"ResolvedValuesAreNotStored", [](Assembler& a) {
             setVar(a, "o", [](Assembler& b) { b.push(0).op(Action::InitObject); });
             getVar(a, "o");
             a.push("__resolve");
             returning(a, "found");
             a.op(Action::SetMember);
             getVar(a, "o");
             a.push("foo").op(Action::GetMember).op(Action::Trace);
             traceCall(a, "o", "hasOwnProperty", {S("foo")});
         }, {"found", "false"}},
        {"AddPropertyOnArray", [](Assembler& a) {
             setVar(a, "arr", [](Assembler& b) { b.push(0).op(Action::InitArray); });
             a.pushNull();
             returning(a, "got");
             a.push("p").push(3);
             getVar(a, "arr");
             a.push("addProperty").op(Action::CallMethod).op(Action::Trace);
             getVar(a, "arr");
             a.push("p").op(Action::GetMember).op(Action::Trace);
         }, {"true", "got"}},
    });
}

// A sprite removed by removeMovieClip waits on the removed list until the frame's scripts ran: the
// script that removed it still sees a movie clip with its path; later its object is a
// removed-clip object (typeof "object", no path).
TEST(MovieBehavioursE2eTest, RemovedClipObjectsTable)
{
    runTable({
        {"CreatedThenRemoved", [](Assembler& a) {
             setVar(a, "c", [](Assembler& b) {
                 b.push(0).push("ci").push(2).push("this").op(Action::GetVariable);
                 b.push("createEmptyMovieClip").op(Action::CallMethod);
             });
             getVar(a, "c");
             a.op(Action::TypeOf).op(Action::Trace);
             callOn(a, "c", "removeMovieClip", {});
             a.op(Action::Pop);
             getVar(a, "c");
             a.op(Action::TypeOf).op(Action::Trace);
             getVar(a, "c");
             a.op(Action::Trace);
             setVar(a, "later", [](Assembler& b) {
                auto end = b.newLabel();
                b.defineFunction("", {}, end);
                getVar(b, "c");
                b.op(Action::TypeOf).op(Action::Trace);
                getVar(b, "c");
                b.op(Action::Trace);
                b.bind(end);
             });
             a.push(3).push("later").op(Action::GetVariable).push(2).push("setTimeout").op(Action::CallFunction).op(Action::Pop);
         }, {"movieclip", "movieclip", "_level0.ci", "object", "[object Object]"}, 3},
    });
}

// A clip placed by the timeline in the frame whose DoInitAction registers its class: the init
// code runs first, then the class's constructor for the clip, then the frame's DoAction.
TEST(MovieBehavioursE2eTest, RegisteredClassOfAPlacedClipRunsBeforeTheFrameCode)
{
    for (uint8_t version : {6, 7}) {
        Assembler frame;
        frame.push("frame").op(Action::Trace);
        Assembler init;
        init.push("C");
        auto end = init.newLabel();
        init.defineFunction("", {}, end);
        init.push("ctor ").push("this").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
        init.bind(end);
        init.op(Action::SetVariable);
        init.push("C").op(Action::GetVariable).push("S").push(2).push("Object").op(Action::GetVariable);
        init.push("registerClass").op(Action::CallMethod).op(Action::Pop);
        init.push("init").op(Action::Trace);
        swftest::Movie m;
        m.version = version;
        swftest::Place p = swftest::Place::character(1, 1);
        p.name = "a";
        m.add(swftest::defineSprite(1, {swftest::showFrame()}))
            .add(swftest::exportAssets({{1, "S"}}))
            .add(swftest::doAction(frame.finish()))
            .add(swftest::placeObject2(p))
            .add(swftest::doInitAction(1, init.finish()))
            .add(swftest::showFrame());
        EXPECT_EQ(scripttest::swfrunTrace(m, 1, std::to_string(version)), (Lines{"init", "ctor _level0.a", "frame"}))
            << "version " << int(version);
    }
}

// Every trace ends its own line: a text that ends with a line end gives an empty line after it.
TEST(MovieBehavioursE2eTest, TraceLineEnds)
{
    runTable({
        {"TextEndingInALineEnd", [](Assembler& a) {
             a.push("a\n").op(Action::Trace).push("b").op(Action::Trace);
             a.push("").op(Action::Trace).push("c\nd").op(Action::Trace);
         }, {"a", "", "b", "", "c", "d"}},
    });
}

// A LoadVars object as text: its variables text with every byte other than a letter, a digit,
// "=" or "&" written as "%" and two uppercase hexadecimal digits.
TEST(MovieBehavioursE2eTest, LoadVarsTextIsEscaped)
{
    runTable({
        {"Escaped", [](Assembler& a) {
             setVar(a, "lv", [](Assembler& b) { b.push(0).push("LoadVars").op(Action::NewObject); });
             getVar(a, "lv");
             a.push("name").push("J. Doe-\x7f\xc3\xa9").op(Action::SetMember);
             getVar(a, "lv");
             a.push("n").push(5).op(Action::SetMember);
             getVar(a, "lv");
             a.op(Action::ToString).op(Action::Trace);
             traceCall(a, "lv", "toString", {});
         }, {"name=J%2E%2BDoe%2D%7F%C3%A9&n=5", "name=J%2E%2BDoe%2D%7F%C3%A9&n=5"}},
    });
}

// Slash paths may step up with ".." between their segments, also after a leading "/".
TEST(MovieBehavioursE2eTest, SlashPathsWithParentSteps)
{
    auto clips = [](Assembler& a) {
        setVar(a, "c1", [](Assembler& b) {
            b.push(1).push("clip1").push(2).push("this").op(Action::GetVariable);
            b.push("createEmptyMovieClip").op(Action::CallMethod);
        });
        setVar(a, "c2", [](Assembler& b) {
            b.push(1).push("clip2").push(2).push("c1").op(Action::GetVariable);
            b.push("createEmptyMovieClip").op(Action::CallMethod);
        });
        getVar(a, "c1");
        a.push("x").push("one").op(Action::SetMember);
        getVar(a, "c2");
        a.push("val").push("two").op(Action::SetMember);
    };
    runTable({
        {"Paths", [clips](Assembler& a) {
             clips(a);
             for (const char* path : {"/clip1/clip2:val", "/clip1/../clip1/clip2/../clip2:val", "/clip1/clip2/..:x",
                                      "clip1/clip2/../clip2:val", "/clip1/clip2/../../clip1:x", "/clip1/../../clip1:x"}) {
                 getVar(a, path);
                 a.op(Action::Trace);
             }
         }, {"two", "two", "one", "two", "one", "undefined"}},
    });
}

// SetTarget2 with a clip object makes that clip the target until the next SetTarget.
TEST(MovieBehavioursE2eTest, SetTargetToAClipObject)
{
    runTable({
        {"ClipObject", [](Assembler& a) {
             setVar(a, "c", [](Assembler& b) {
                 b.push(1).push("tc").push(2).push("this").op(Action::GetVariable);
                 b.push("createEmptyMovieClip").op(Action::CallMethod);
             });
             getVar(a, "c");
             a.push("v").push("inside").op(Action::SetMember);
             setVar(a, "v", [](Assembler& b) { b.push("outside"); });
             getVar(a, "c");
             a.op(Action::SetTarget2);
             getVar(a, "v");
             a.op(Action::Trace);
             a.push("").push(11).op(Action::GetProperty).op(Action::Trace);
             a.setTarget("");
             getVar(a, "v");
             a.op(Action::Trace);
         }, {"inside", "/tc", "outside"}},
    });
}

// SetTarget "_root" (or "/") names the root: timeline actions then work on the main timeline.
TEST(MovieBehavioursE2eTest, SetTargetToTheRoot)
{
    for (const char* root : {"_root", "/", "_level0"}) {
        Assembler first;
        first.setTarget(root).gotoFrame(1).setTarget("");
        first.push("after").op(Action::Trace);
        Assembler second;
        second.push("frame 2").op(Action::Trace).op(Action::Stop);
        swftest::Movie m;
        m.version = 6;
        m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
        m.add(swftest::doAction(second.finish())).add(swftest::showFrame());
        EXPECT_EQ(scripttest::swfrunTrace(m, 1, std::to_string(std::strlen(root))), (Lines{"after", "frame 2"})) << root;
    }
}
