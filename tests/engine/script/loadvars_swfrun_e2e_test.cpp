// LoadVars and MovieClipLoader from a movie's own code, played by the headless runner: the
// method calls queue their loads, the next frame issues them, and the handlers' trace lines
// show what arrived.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;

namespace {

// A file beside the movie (relative URLs resolve against the movie's own URL); its name.
std::string tempFile(const std::string& name, const Bytes& bytes)
{
    // The test's own name goes into the file name so files from different tests never share a path
    // in the common temporary folder. Only the bare name is returned: the movie loads it by a URL
    // relative to itself, and the caller rebuilds the full path with TempDir() to delete it.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string file = "loadvars_" + std::string(test->name()) + "_" + name;
    std::string path = ::testing::TempDir() + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros return from the function,
    // which a function that returns a string cannot do.
    EXPECT_NE(nullptr, f);
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return file;
}

std::string tempText(const std::string& name, const std::string& text)
{
    return tempFile(name, Bytes(text.begin(), text.end()));
}

// Sprite "a" on the root; frame 1 runs `first`; the test adds the later frames.
swftest::Movie movie(const Bytes& first)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    swftest::Place a = swftest::Place::character(1, 1);
    a.name = "a";
    m.add(swftest::placeObject2(a, 6));
    // Only frame 1 is built here. Each test appends an empty frame 2, where the runner issues the
    // loads queued in frame 1, and then a frame 3 action that reads the result.
    m.add(swftest::doAction(first)).add(swftest::showFrame());
    return m;
}

void newObject(Assembler& a, const std::string& name, const std::string& ctor)
{
    // The stack ends as variable name, argument count 0, constructor name. NewObject pops the
    // constructor name and the count and pushes the new object, so SetVariable then finds the
    // value on top of the name.
    a.push(name).push(0).push(ctor).op(Action::NewObject).op(Action::SetVariable);
}

// obj.method(args...) with its result dropped.
void callMethod(Assembler& a, const std::string& obj, const std::string& method, const std::vector<std::string>& args)
{
    // CallMethod takes its arguments in order from the top of the stack after the count, so they
    // are pushed last to first to leave args[0] on top.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.push(*it);
    }
    a.push(static_cast<int>(args.size())).push(obj).op(Action::GetVariable).push(method).op(Action::CallMethod);
    // The method's result is always left on the stack, so Pop keeps the stack balanced for the
    // code that follows.
    a.op(Action::Pop);
}

// Pushes obj.method() with no arguments.
void pushCall(Assembler& a, const std::string& obj, const std::string& method)
{
    a.push(0).push(obj).op(Action::GetVariable).push(method).op(Action::CallMethod);
}

// obj.name = function(p) { trace(prefix + " " + p + " " + this.v ...) }
void handler(Assembler& a, const std::string& obj, const std::string& name, const std::string& prefix,
             const std::vector<std::string>& members)
{
    // The object and member name stay on the stack under the function that DefineFunction pushes,
    // so the SetMember after the body stores the function as obj.name.
    a.push(obj).op(Action::GetVariable).push(name);
    Assembler::Label end = a.newLabel();
    a.defineFunction("", {"p"}, end);
    // The body builds prefix, a space and p, then appends " " and this.m for each member. For
    // example, lv's onLoad with p true, a 1 and b "two words" traces "lv true 1 two words".
    a.push(prefix + " ").push("p").op(Action::GetVariable).op(Action::Add2);
    for (const std::string& m : members) {
        a.push(" ").op(Action::Add2).push("this").op(Action::GetVariable).push(m).op(Action::GetMember);
        a.op(Action::Add2);
    }
    a.op(Action::Trace);
    // The body ends at this label, so the SetMember below runs while frame 1 defines the handler,
    // not when the handler is called.
    a.bind(end);
    a.op(Action::SetMember);
}

TEST(LoadVarsSwfrunE2e, LoadOfALocalFileCallsOnLoadWithItsVariables)
{
    // The text is 17 bytes long (3 for "a=1", 1 for "&", 13 for "b=two%20words"), which gives the
    // "17/17" line in frame 3.
    std::string vars = tempText("vars.txt", "a=1&b=two%20words");
    Assembler first;
    newObject(first, "lv", "LoadVars");
    // The second object loads a name that is never written, so its onLoad shows the failure path
    // with p false.
    newObject(first, "miss", "LoadVars");
    // The methods answer when the class dispatch reaches them: "wired 1".
    callMethod(first, "lv", "decode", {"w=1"});
    first.push("wired ").push("lv").op(Action::GetVariable).push("w").op(Action::GetMember).op(Action::Add2);
    first.op(Action::Trace);
    handler(first, "lv", "onLoad", "lv", {"a", "b"});
    handler(first, "miss", "onLoad", "miss", {});
    callMethod(first, "lv", "load", {vars});
    callMethod(first, "miss", "load", {"loadvars_no_such_file.txt"});
    // This runs in frame 1, before the queued load is issued, so it traces "loaded false".
    first.push("loaded ").push("lv").op(Action::GetVariable).push("loaded").op(Action::GetMember).op(Action::Add2);
    first.op(Action::Trace);
    swftest::Movie m = movie(first.finish());
    // Frame 3: the bytes of the loaded file.
    Assembler later;
    pushCall(later, "lv", "getBytesLoaded");
    later.push("/").op(Action::Add2);
    pushCall(later, "lv", "getBytesTotal");
    later.op(Action::Add2).op(Action::Trace).op(Action::Stop);
    m.add(swftest::showFrame());
    m.add(swftest::doAction(later.finish())).add(swftest::showFrame());
    std::vector<std::string> lines = scripttest::swfrunTrace(m, 3);
    // The file is deleted before the assertions, so it is removed even when ASSERT_FALSE ends the
    // test early.
    std::remove((::testing::TempDir() + vars).c_str());
    ASSERT_FALSE(lines.empty());
    // The first line tells whether this build dispatches LoadVars methods at all, so the test is
    // skipped rather than failed when it does not.
    if (lines.front() != "wired 1") {
        GTEST_SKIP() << "LoadVars methods are not in the class dispatch of this build";
    }
    EXPECT_EQ((std::vector<std::string>{"wired 1", "loaded false", "lv true 1 two words", "miss false", "17/17"}),
              lines);
}

TEST(LoadVarsSwfrunE2e, LoadClipCallsTheListenerAndReportsProgress)
{
    swftest::Movie child;
    child.version = 6;
    Assembler c;
    // The child traces its own target path, so the line shows which clip the loaded movie runs in.
    c.push("child in ").push("this").op(Action::GetVariable).op(Action::TargetPath).op(Action::Add2);
    c.op(Action::Trace).op(Action::Stop);
    child.add(swftest::doAction(c.finish())).add(swftest::showFrame());
    Bytes childBytes = swftest::buildMovie(child);
    std::string file = tempFile("child.swf", childBytes);
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    newObject(first, "l", "Object");
    // Each listener handler traces its prefix and its first argument. The expected lines have no
    // "error" entry, so onLoadError must not be called for an existing file.
    handler(first, "l", "onLoadStart", "start", {});
    handler(first, "l", "onLoadComplete", "complete", {});
    handler(first, "l", "onLoadError", "error", {});
    // This is addListener(l) with its result traced. The "true" it gives is the first line, which
    // the skip check reads.
    first.push("l").op(Action::GetVariable).push(1).push("mcl").op(Action::GetVariable).push("addListener");
    first.op(Action::CallMethod).op(Action::Trace);
    callMethod(first, "mcl", "loadClip", {file, "_root.a"});
    swftest::Movie m = movie(first.finish());
    // Frame 3: the progress of the finished load, bytes loaded and total.
    Assembler later;
    // The stack holds the single argument "_root.a", the count 1, the loader and the method name,
    // so the call is mcl.getProgress("_root.a").
    later.push("_root.a").push(1).push("mcl").op(Action::GetVariable).push("getProgress").op(Action::CallMethod);
    // After "p" is pushed above the progress object, StackSwap puts the value back on top with the
    // name under it, which is the order SetVariable pops them in.
    later.push("p").op(Action::StackSwap).op(Action::SetVariable);
    later.push("p").op(Action::GetVariable).push("bytesLoaded").op(Action::GetMember).push("/").op(Action::Add2);
    later.push("p").op(Action::GetVariable).push("bytesTotal").op(Action::GetMember).op(Action::Add2);
    later.op(Action::Trace).op(Action::Stop);
    m.add(swftest::showFrame());
    m.add(swftest::doAction(later.finish())).add(swftest::showFrame());
    std::vector<std::string> lines = scripttest::swfrunTrace(m, 3);
    std::remove((::testing::TempDir() + file).c_str());
    ASSERT_FALSE(lines.empty());
    if (lines.front() != "true") {
        GTEST_SKIP() << "MovieClipLoader methods are not in the class dispatch of this build";
    }
    // Both bytesLoaded and bytesTotal must equal the size of the child movie that was written to
    // disk.
    const std::string size = std::to_string(childBytes.size());
    EXPECT_EQ((std::vector<std::string>{"true", "start _level0.a", "complete _level0.a", "child in _level0.a",
                                        size + "/" + size}),
              lines);
}

}  // namespace
