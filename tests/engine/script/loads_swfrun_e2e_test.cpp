// loadVariables and loadMovie of local files from a movie's own code, played by the headless
// runner: the GetURL2 action queues the load, the next frame issues it, and the following
// frame's trace lines show what arrived.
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

// A file beside the movie (the runner plays it from the test's temporary folder, and relative
// URLs resolve against the movie's own URL); its name.
std::string tempFile(const std::string& name, const std::string& bytes)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string file = "loads_" + std::string(test->name()) + "_" + name;
    std::string path = ::testing::TempDir() + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return file;
}

// Sprite "a" on the root; frame 1 runs `first`, frame 2 nothing, frame 3 `third` and stops.
swftest::Movie movie(const Bytes& first, const Bytes& third)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    swftest::Place a = swftest::Place::character(1, 1);
    a.name = "a";
    m.add(swftest::placeObject2(a, 6));
    m.add(swftest::doAction(first)).add(swftest::showFrame());
    m.add(swftest::showFrame());
    m.add(swftest::doAction(third)).add(swftest::showFrame());
    return m;
}

void traceVar(Assembler& a, const std::string& name)
{
    a.push(name).op(Action::GetVariable).op(Action::Trace);
}

TEST(LoadsSwfrunE2e, LoadVariablesIntoAClipKeepsRecordLikeBytesAsText)
{
    std::string vars =
        tempFile("vars.txt", std::string("\x12\x13\x14\x0a=x&n=1&t=\x12\x13\x14\x0a&u=\x12\x13\x14\x08%41"));
    Assembler first;
    first.push(vars).push("_root.a").getURL2(0, true, true);
    Assembler third;
    traceVar(third, "_root.a.n");
    third.push("_root.a.t").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    traceVar(third, "_root.a.t");
    traceVar(third, "_root.a.u");
    third.op(Action::Stop);
    std::vector<std::string> lines = scripttest::swfrunTrace(movie(first.finish(), third.finish()), 4);
    // The newline byte of t ends a line of its own: an empty line follows.
    EXPECT_EQ((std::vector<std::string>{"1", "string", "\x12\x13\x14", "", "\x12\x13\x14\x08" "A"}), lines);
    std::remove((::testing::TempDir() + vars).c_str());
}

TEST(LoadsSwfrunE2e, LoadMovieIntoAClipRunsTheLoadedMovieThere)
{
    swftest::Movie child;
    child.version = 6;
    Assembler c;
    c.push("child in ").push("this").op(Action::GetVariable).op(Action::TargetPath).op(Action::Add2);
    c.op(Action::Trace).op(Action::Stop);
    child.add(swftest::doAction(c.finish())).add(swftest::showFrame());
    Bytes bytes = swftest::buildMovie(child);
    std::string path = tempFile("child.swf", std::string(bytes.begin(), bytes.end()));
    Assembler first;
    first.push(path).push("_root.a").getURL2(0, true, false);
    std::vector<std::string> lines = scripttest::swfrunTrace(movie(first.finish(), Assembler().op(Action::Stop).finish()), 4);
    EXPECT_EQ((std::vector<std::string>{"child in _level0.a"}), lines);
    std::remove((::testing::TempDir() + path).c_str());
}

}  // namespace
