// Variable, member, scope and path actions over movies built with the assembler and played
// by the headless runner, with their expected trace lines. The clip movie places sprite "a"
// on the root and sprite "b" inside it, so that target paths reach real display-list clips.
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

namespace {

// Runs `movie` for `frames` frames in the headless runner, hands `tag` through to it, and returns
// every trace line in the order it was printed.
std::vector<std::string> play(const swftest::Movie& movie, const std::string& tag, int frames = 1)
{
    return scripttest::swfrunTrace(movie, frames, tag);
}

// Sprite 2 ("b", empty) inside sprite 1 ("a"); sprite 1's own frame runs `inner` with "a" as
// its target; the root's frame runs `code` after both are placed.
swftest::Movie clipMovie(uint8_t version, const Bytes& code, const Bytes& inner = {})
{
    // Sprite 2 is defined before sprite 1 because sprite 1's only frame places character 2 under
    // the name "b".
    swftest::Movie m;
    m.version = version;
    m.add(swftest::defineSprite(2, {swftest::showFrame()}));
    std::vector<swftest::Tag> spriteTags;
    // Character 2 goes at depth 1 inside sprite 1.
    swftest::Place b = swftest::Place::character(2, 1);
    b.name = "b";
    spriteTags.push_back(swftest::placeObject2(b, version));
    // When `inner` is empty, sprite 1's frame gets no DoAction at all, so cases without `inner`
    // run no code with "a" as target.
    if (!inner.empty()) {
        spriteTags.push_back(swftest::doAction(inner));
    }
    spriteTags.push_back(swftest::showFrame());
    m.add(swftest::defineSprite(1, spriteTags));
    swftest::Place a = swftest::Place::character(1, 1);
    a.name = "a";
    // Sprite 1 is placed at root depth 1 as "a" before the root's DoAction, so `code` finds both
    // "a" and "a.b" already on the display list.
    m.add(swftest::placeObject2(a, version));
    m.add(swftest::doAction(code)).add(swftest::showFrame());
    return m;
}

void traceVar(Assembler& a, const char* name)
{
    // GetVariable takes the name as it stands, so a dotted, slashed or colon path is resolved too;
    // Trace prints the result's text.
    a.push(name).op(Action::GetVariable).op(Action::Trace);
}

void setVar(Assembler& a, const char* name, const char* value)
{
    // SetVariable pops the value first and the name beneath it, so the name has to be pushed
    // first.
    a.push(name).push(value).op(Action::SetVariable);
}

// An object {name: value} left on the stack.
void pushObject(Assembler& a, const std::string& name, const std::string& value)
{
    // InitObject pops the pair count (1) and then one value/name pair, and leaves the new object
    // on the stack for the caller to store or consume.
    a.push(name).push(value).push(1).op(Action::InitObject);
}

// Shared by the version 6 and version 7 cases. Each read below uses a name whose case differs from
// the stored one, so the two expected lists differ only where case folding matters.
void frameNamesCaseProgram(Assembler& a)
{
    // "Score" is read back as "score": version 6 traces "6" and version 7 traces "undefined".
    setVar(a, "Score", "6");
    traceVar(a, "score");
    // SetMember pops the value, the name and then the object, so `_global` is fetched first;
    // reading "gv" then finds it only under folding.
    a.push("_global").op(Action::GetVariable).push("Gv").push("g").op(Action::SetMember);
    traceVar(a, "gv");
    // The name "o" is pushed before the object so that SetVariable finds it beneath the value.
    a.push("o");
    pushObject(a, "Key", "k");
    a.op(Action::SetVariable);
    // Under folding, "KEY" overwrites "Key", so the next read traces "K2". From version 7 it is a
    // separate member and "Key" still traces "k".
    a.push("o").op(Action::GetVariable).push("KEY").push("K2").op(Action::SetMember);
    a.push("o").op(Action::GetVariable).push("Key").op(Action::GetMember).op(Action::Trace);
    auto end = a.newLabel();
    // The end label is bound right away, so "Fn" has an empty body. Only its name matters here:
    // version 6 reads it as "fn" and traces "[type Function]".
    a.defineFunction("Fn", {}, end);
    a.bind(end);
    traceVar(a, "fn");
    // Writing "fn" replaces the function under folding, so both "FN" and "fn" trace "stored". From
    // version 7 only the exact "fn" finds the value.
    setVar(a, "fn", "stored");
    traceVar(a, "FN");
    traceVar(a, "fn");
}

// One table row. `name` is both the test-name suffix and the runner tag, `version` goes into the
// movie header, `program` is the root frame code, and `expected` is the complete list of trace
// lines in order.
struct Case {
    const char* name;
    uint8_t version;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
    std::function<void(Assembler&)> inner;  // sprite "a"'s frame, when set
};

const std::vector<Case>& cases()
{
    // The table is a function-local static, so it is built once and the reference given to
    // ValuesIn stays valid for the whole run.
    static const std::vector<Case> table = {
        {"TargetPaths", 6, [](Assembler& a) {
             // Tracing a clip prints its dotted target path, so the dot and slash forms both print
             // "_level0.a.b".
             traceVar(a, "_root.a.b");
             traceVar(a, "/a/b");
             traceVar(a, "_level0");
             // TargetPath of the clip value gives "_level0.a". The empty name and a path through
             // the missing "nothing" clip both trace "undefined".
             a.push("_root.a").op(Action::GetVariable).op(Action::TargetPath).op(Action::Trace);
             a.push("").op(Action::GetVariable).op(Action::TargetPath).op(Action::Trace);
             traceVar(a, "_root.nothing.b");
         }, {"_level0.a.b", "_level0.a.b", "_level0", "_level0.a", "undefined", "undefined"}, nullptr},
        {"SlashDotAndColonVariablePaths", 6, [](Assembler& a) {
             // A slash path with a colon names variable "c" on clip a.b, so the dot path
             // "_root.a.b.c" reads the same slot and traces "slash".
             setVar(a, "/a/b:c", "slash");
             traceVar(a, "_root.a.b.c");
             setVar(a, "a.b.d", "dot");
             traceVar(a, "/a/b:d");
             // The mixed form "_root.a:e" stores "e" on clip a. Both "a.e" and "/:a.e" read it
             // back as "mixed".
             setVar(a, "_root.a:e", "mixed");
             traceVar(a, "a.e");
             traceVar(a, "/:a.e");
         }, {"slash", "dot", "mixed", "mixed"}, nullptr},
        {"LongPathPartsAndLastParts", 6, [](Assembler& a) {
             // A variable with a 70-character name holds clip "a": paths through it reach a.
             const std::string longName(70, 'L');
             // The variable named by 70 'L's gets the clip value of "a". Paths that start with
             // that name then walk into clip a.
             a.push(longName).push("a").op(Action::GetVariable).op(Action::SetVariable);
             setVar(a, (longName + ".x").c_str(), "through the long name");
             traceVar(a, "a.x");
             traceVar(a, (longName + ".x").c_str());
             // "b" exists under a but "nothing" does not, so this read traces "undefined".
             traceVar(a, (longName + ".b.nothing").c_str());
             // The colon form through the long name reaches the same "x" that the dot form stored.
             traceVar(a, (longName + ":x").c_str());
         }, {"through the long name", "through the long name", "undefined", "through the long name"}, nullptr},
        {"ParentPathFromAChild", 6, [](Assembler&) {},
         {"root x", "_level0", "_level0.a.b"}, [](Assembler& a) {
             // This runs in sprite a's frame. "/:x" stores on the root, and "../x" from a reads
             // that same variable.
             setVar(a, "/:x", "root x");
             traceVar(a, "../x");
             // ".." resolves to the root clip, traced as "_level0". "this.b" resolves from a to
             // its child and traces "_level0.a.b".
             a.push("..").op(Action::GetVariable).op(Action::Trace);
             a.push("this.b").op(Action::GetVariable).op(Action::Trace);
         }},
        {"WithShadowsTheTimeline", 6, [](Assembler& a) {
             setVar(a, "x", "timeline");
             // The object {x: "scope"} stays on the stack for With to pop as its scope object.
             pushObject(a, "x", "scope");
             auto end = a.newLabel();
             // The With block runs up to the `end` label. Inside it, names are looked up on the
             // scope object first.
             a.with(end);
             traceVar(a, "x");
             // "x" already exists on the scope object, so the write goes there, and the timeline's
             // x keeps "timeline" after the block.
             setVar(a, "x", "set in scope");
             traceVar(a, "x");
             a.bind(end);
             traceVar(a, "x");
         }, {"scope", "set in scope", "timeline"}, nullptr},
        {"NineNestedWithKeepEight", 6, [](Assembler& a) {
             std::vector<swftest::Assembler::Label> ends;
             for (int i = 1; i <= 9; ++i) {
                 // Each of the nine With blocks gets its own object {vi: "i"}. Expected: v1 and v8
                 // are found, but the ninth, innermost object is not searched, so v9 traces
                 // "undefined".
                 pushObject(a, "v" + std::to_string(i), std::to_string(i));
                 ends.push_back(a.newLabel());
                 a.with(ends.back());
             }
             traceVar(a, "v1");
             traceVar(a, "v8");
             traceVar(a, "v9");
             // All nine end labels are bound at the same offset, so every block has closed by the
             // last trace. With no scope objects left, "v1" traces "undefined".
             for (int i = 8; i >= 0; --i) {
                 a.bind(ends[static_cast<size_t>(i)]);
             }
             traceVar(a, "v1");
         }, {"1", "8", "undefined", "undefined"}, nullptr},
        {"UnderscoreNamesInFrameCode", 6, [](Assembler& a) {
             // Names that stand for clips, clip properties, and ordinary variables whose names
             // begin with '_'.
             setVar(a, "_mine", "mine");
             // "_level7x" is an ordinary variable, not a level, so setting it works like any other
             // name.
             setVar(a, "_level7x", "not a level");
             // Expected, in order: the two stored values, "_x" as "0", "_name" as "undefined",
             // "_root", "_level0" and "this" as "_level0", and "_parent" and "_levelz" as
             // "undefined".
             for (const char* n : {"_mine", "_level7x", "_x", "_name", "_root", "_level0", "_parent", "_levelz", "this"}) {
                 traceVar(a, n);
             }
         }, {"mine", "not a level", "0", "undefined", "_level0", "_level0", "undefined", "undefined", "_level0"}, nullptr},
        {"FrameCodeReadsGlobalBeforeTheTimeline", 6, [](Assembler& a) {
             setVar(a, "x", "timeline");
             // Both the timeline and `_global` now hold an "x".
             a.push("_global").op(Action::GetVariable).push("x").push("global").op(Action::SetMember);
             // A plain read from frame code traces "global", so `_global` is searched before the
             // timeline. Only "_root.x" reaches "timeline".
             traceVar(a, "x");
             traceVar(a, "_global.x");
             traceVar(a, "_root.x");
         }, {"global", "global", "timeline"}, nullptr},
        {"SetOfGlobalDotNameStoresOnTheTimeline", 6, [](Assembler& a) {
             // Setting by the name "_global.y" ends up as timeline variable "y": the plain read
             // traces "where", but the member of `_global` is "undefined".
             setVar(a, "_global.y", "where");
             traceVar(a, "y");
             a.push("_global").op(Action::GetVariable).push("y").op(Action::GetMember).op(Action::Trace);
         }, {"where", "undefined"}, nullptr},
        {"ArrayLengthFollowsDecimalIndexNames", 6, [](Assembler& a) {
             // The count (3) is pushed last. The elements go below it in reverse, so the array
             // holds 1, 2, 3 with length 3.
             a.push(3).push(2).push(1).push(3).op(Action::InitArray);
             // The decimal index name "10" makes the length 11.
             a.op(Action::PushDuplicate).push("10").push("ten").op(Action::SetMember);
             // Neither "010" nor the member named by 5.7 changes the length, so the trace is "11".
             a.op(Action::PushDuplicate).push("010").push("oct").op(Action::SetMember);
             a.op(Action::PushDuplicate).push(5.7).push("num").op(Action::SetMember);
             a.push("length").op(Action::GetMember).op(Action::Trace);
             // A one-element array with member "010" keeps length 1.
             a.push(1).push(1).op(Action::InitArray);
             a.op(Action::PushDuplicate).push("010").push("oct").op(Action::SetMember);
             a.push("length").op(Action::GetMember).op(Action::Trace);
         }, {"11", "1"}, nullptr},
        {"NumberMemberNamesAreTheirTexts", 6, [](Assembler& a) {
             // Whole numbers below a million name members by their digits; -0, fractions and
             // larger numbers by their general text.
             a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
             // Each number is stored under itself as both name and value. The member is then read
             // back by the text listed in the next loop, so -0 and 0 name two separate members.
             const double names[] = {7.0, -0.0, 0.0, 1.5, 999999.0, 1000000.0, 1e21};
             for (double n : names) {
                 a.push("o").op(Action::GetVariable).push(n).push(n).op(Action::SetMember);
             }
             for (const char* text : {"7", "-0", "0", "1.5", "999999", "1000000", "1e+21"}) {
                 a.push("o").op(Action::GetVariable).push(text).op(Action::GetMember).op(Action::Trace);
             }
             // On an empty array, a member named by the number 999999 counts as an index, so the
             // length becomes 1000000.
             a.push(0).op(Action::InitArray);
             a.op(Action::PushDuplicate).push(999999.0).push("last").op(Action::SetMember);
             a.push("length").op(Action::GetMember).op(Action::Trace);
         }, {"7", "-0", "0", "1.5", "999999", "1000000", "1e+21", "1000000"}, nullptr},
        {"TimelineAccessorsServeVariables", 6, [](Assembler& a) {
             // _root.addProperty("v", get, set) and ("u", a getter reading u itself): variable
             // reads and writes of those names call them; other names read the timeline.
             auto accessor = [&a](const char* name, const std::function<void(Assembler&)>& get,
                                  const std::function<void(Assembler&)>& set) {
                 set(a);
                 // The setter is built first and the getter second because call arguments are
                 // pushed last-first. Stack order before CallMethod is setter, getter, name, count
                 // 3, `_root`, "addProperty".
                 auto getEnd = a.newLabel();
                 a.defineFunction("", {}, getEnd);
                 get(a);
                 a.bind(getEnd);
                 a.push(name).push(3).push("_root").op(Action::GetVariable).push("addProperty");
                 // Pop drops addProperty's return value so nothing is left on the stack.
                 a.op(Action::CallMethod).op(Action::Pop);
             };
             // The getter of "v" traces "get" and returns "w". The setter traces "set " plus its
             // argument and stores the argument in "w".
             accessor("v", [](Assembler& b) {
                 b.push("get").op(Action::Trace);
                 b.push("w").op(Action::GetVariable).op(Action::Return);
             }, [](Assembler& b) {
                 auto end = b.newLabel();
                 b.defineFunction("", {"x"}, end);
                 b.push("set ").push("x").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
                 b.push("w").push("x").op(Action::GetVariable).op(Action::SetVariable);
                 b.bind(end);
             });
             // The expected list has a single "undefined" for "u", so reading u inside its own
             // getter does not call that getter again. Its setter slot is null.
             accessor("u", [](Assembler& b) { b.push("u").op(Action::GetVariable).op(Action::Return); },
                      [](Assembler& b) { b.pushNull(); });
             setVar(a, "plain", "timeline");
             traceVar(a, "v");
             // The write calls the setter, giving "set 4". The next read prints "get" and then
             // "4", which came through "w".
             a.push("v").push(4).op(Action::SetVariable);
             traceVar(a, "v");
             traceVar(a, "u");
             traceVar(a, "plain");
         }, {"get", "undefined", "set 4", "get", "4", "undefined", "timeline"}, nullptr},
        {"ResolveAnswersAMissingMember", 6, [](Assembler& a) {
             a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
             // `__resolve` on o is a function that returns "r:" plus the missing name, so reading
             // "foo" traces "r:foo".
             a.push("o").op(Action::GetVariable).push("__resolve");
             auto end = a.newLabel();
             a.defineFunction("", {"n"}, end);
             a.push("r:").push("n").op(Action::GetVariable).op(Action::Add2).op(Action::Return);
             a.bind(end);
             a.op(Action::SetMember);
             a.push("o").op(Action::GetVariable).push("foo").op(Action::GetMember).op(Action::Trace);
             // An own member is read directly, so "own" traces "kept" and does not go through
             // `__resolve`.
             a.push("o").op(Action::GetVariable).push("own").push("kept").op(Action::SetMember);
             a.push("o").op(Action::GetVariable).push("own").op(Action::GetMember).op(Action::Trace);
         }, {"r:foo", "kept"}, nullptr},
        {"FunctionsReadLocalsThenTimelineThenGlobal", 6, [](Assembler& a) {
             setVar(a, "x", "timeline");
             setVar(a, "y", "timeline y");
             a.push("_global").op(Action::GetVariable).push("x").push("global").op(Action::SetMember);
             a.push("_global").op(Action::GetVariable).push("z").push("global z").op(Action::SetMember);
             auto end = a.newLabel();
             a.defineFunction("f", {}, end);
             // DefineLocal makes "y" local to f, so f reads "local". Then "x" comes from the
             // timeline ahead of `_global`, and "z" is found only on `_global`.
             a.push("y").push("local").op(Action::DefineLocal);
             traceVar(a, "y");
             traceVar(a, "x");
             traceVar(a, "z");
             a.bind(end);
             // CallFunction pops the name and then the argument count (0). Pop discards f's return
             // value.
             a.push(0).push("f").op(Action::CallFunction).op(Action::Pop);
         }, {"local", "timeline", "global z"}, nullptr},
        // Frame code's own scope record (made by a function definition), _global, the timeline
        // and a member store: names fold case up to version 6 and compare exactly from 7.
        {"FrameNamesFoldCaseUpToVersion6", 6, frameNamesCaseProgram,
         {"6", "g", "K2", "[type Function]", "stored", "stored"}, nullptr},
        {"FrameNamesCompareExactlyFromVersion7", 7, frameNamesCaseProgram,
         {"undefined", "undefined", "k", "undefined", "undefined", "stored"}, nullptr},
        {"TextLengthAndStringMembers", 6, [](Assembler& a) {
             // A string's "length" is 3. An unknown string member and a member of a number both
             // trace "undefined".
             a.push("abc").push("length").op(Action::GetMember).op(Action::Trace);
             a.push("abc").push("nothing").op(Action::GetMember).op(Action::Trace);
             a.push(5).push("x").op(Action::GetMember).op(Action::Trace);
         }, {"3", "undefined", "undefined"}, nullptr},
        {"GetPropertyOfAnUnresolvedTargetIsUndefined", 6, [](Assembler& a) {
             // An unresolved target gives "undefined" for property index 0. The other two reads
             // trace "a" (index 13 via "/a") and "/a" (index 11 via the clip value).
             a.push("nowhere").push(0).op(Action::GetProperty).op(Action::Trace);
             a.push("/a").push(13).op(Action::GetProperty).op(Action::Trace);
             a.push("a").op(Action::GetVariable).push(11).op(Action::GetProperty).op(Action::Trace);
         }, {"undefined", "a", "/a"}, nullptr},
        {"DeleteRemovesOnlyOwnVariables", 6, [](Assembler& a) {
             setVar(a, "x", "here");
             // Delete2 of an existing timeline variable traces "true" and removes it, so the read
             // after it traces "undefined".
             a.push("x").op(Action::Delete2).op(Action::Trace);
             traceVar(a, "x");
             // The path "a.x" names nothing that exists, and Delete2 traces "false".
             a.push("a.x").op(Action::Delete2).op(Action::Trace);
         }, {"true", "undefined", "false"}, nullptr},
    };
    return table;
}

class VariablesE2e : public ::testing::TestWithParam<Case> {};

TEST_P(VariablesE2e, TracesMatch)
{
    const Case& c = GetParam();
    Assembler code;
    // The root code is always assembled. The sprite code is assembled only when the row sets
    // `inner`.
    c.program(code);
    Bytes inner;
    if (c.inner) {
        Assembler in;
        c.inner(in);
        // `inner` stays empty when unset, so clipMovie leaves sprite a's frame without code.
        inner = in.finish();
    }
    // The whole trace list must match, so both an extra line and a missing line fail the case.
    EXPECT_EQ(c.expected, play(clipMovie(c.version, code.finish(), inner), c.name));
}

// The test name comes from `Case::name`. gtest requires these names to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, VariablesE2e, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A variable that held a clip follows the clip that now has its path: sprite "a" is removed
// in frame 2 and placed again under the same name; in frame 3 (the old clip is freed by then)
// the variable reads the new clip's members.
TEST(VariablesE2eClips, AVariableOfARemovedClipFollowsTheNewClipOfThatPath)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    swftest::Place a = swftest::Place::character(1, 1);
    a.name = "a";
    Assembler first;
    // Frame 1 stores the clip value of "a" in variable "v" and marks that clip with "old".
    first.push("v").push("a").op(Action::GetVariable).op(Action::SetVariable);
    first.push("a").op(Action::GetVariable).push("marker").push("old").op(Action::SetMember);
    m.add(swftest::placeObject2(a, 6)).add(swftest::doAction(first.finish())).add(swftest::showFrame());
    // Frame 2 removes depth 1 and places character 1 there again under the same name "a".
    m.add(swftest::removeObject2(1)).add(swftest::placeObject2(a, 6)).add(swftest::showFrame());
    Assembler third;
    // Frame 3 marks the new clip. Reading through "v" then gives "new" and the path "_level0.a",
    // so v now reaches the new clip.
    third.push("a").op(Action::GetVariable).push("marker").push("new").op(Action::SetMember);
    third.push("v").op(Action::GetVariable).push("marker").op(Action::GetMember).op(Action::Trace);
    third.push("v").op(Action::GetVariable).op(Action::Trace);
    m.add(swftest::doAction(third.finish())).add(swftest::showFrame());
    // Three frames are needed so that frame 3's DoAction runs.
    EXPECT_EQ((std::vector<std::string>{"new", "_level0.a"}), play(m, "rebind", 3));
}

}  // namespace
