// SharedObject files through movies: what flush writes next to the movie, what a later movie
// reads back with getLocal, and names that could leave the movie's folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// Wraps the program in a one-frame, version 8 movie and returns its trace lines. Each play builds
// a new movie, so data passes between plays only through the .sol file on disk.
std::vector<std::string> play(const std::function<void(Assembler&)>& program)
{
    Assembler a;
    program(a);
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    return scripttest::swfrunTrace(m, 1);
}

// so = SharedObject.getLocal(name)
void getLocal(Assembler& a, const std::string& name)
{
    // The stack for CallMethod holds the argument, its count 1, the SharedObject object and then
    // the method name. "so" is pushed underneath, so SetVariable stores the result in it.
    a.push("so").push(name).push(1).push("SharedObject").op(Action::GetVariable).push("getLocal");
    a.op(Action::CallMethod).op(Action::SetVariable);
}

// so.data.<member> = value (pushed by the caller's lambda)
void setData(Assembler& a, const char* member, const std::function<void(Assembler&)>& value)
{
    // The pushes leave so.data and the member name on the stack, the lambda adds the value, and
    // SetMember takes all three.
    a.push("so").op(Action::GetVariable).push("data").op(Action::GetMember).push(member);
    value(a);
    a.op(Action::SetMember);
}

// Traces so.data.member, or so.data.member.sub when sub is given.
void traceData(Assembler& a, const char* member, const char* sub = nullptr)
{
    a.push("so").op(Action::GetVariable).push("data").op(Action::GetMember).push(member).op(Action::GetMember);
    if (sub != nullptr) a.push(sub).op(Action::GetMember);
    a.op(Action::Trace);
}

void traceCall(Assembler& a, const char* method)
{
    // The 0 is the argument count, so the method is called with no arguments and its result is
    // traced.
    a.push(0).push("so").op(Action::GetVariable).push(method).op(Action::CallMethod).op(Action::Trace);
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // A missing file yields an empty vector; the test after clear relies on that.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SharedObjectE2e, FlushWritesTheLayoutAndALaterMovieReadsItBack)
{
    const std::string sol = ::testing::TempDir() + "leadsol.sol";  // next to the movie
    // A file left from an earlier run would preload data and change the size traced below.
    std::remove(sol.c_str());
    auto first = play([](Assembler& a) {
        getLocal(a, "leadsol");
        setData(a, "x", [](Assembler& b) { b.push(1); });
        traceCall(a, "getSize");
        traceCall(a, "flush");
    });
    // The traced size, 42, equals the length of the expected file. That file's byte 5 is 0x24
    // (36), its length less 6.
    EXPECT_EQ((std::vector<std::string>{"42", "true"}), first);
    const std::vector<uint8_t> expected = {
        0x00, 0xBF, 0x00, 0x00, 0x00, 0x24, 'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x07, 'l', 'e', 'a', 'd', 's', 'o', 'l', 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00};
    EXPECT_EQ(expected, readFile(sol));

    auto second = play([](Assembler& a) {
        getLocal(a, "leadsol");
        traceData(a, "x");
        setData(a, "b", [](Assembler& b) { b.push(false); });
        setData(a, "s", [](Assembler& b) { b.push("text"); });
        setData(a, "v", [](Assembler& b) { b.push("a").push(1).push(2).op(Action::InitArray); });
        traceCall(a, "flush");
    });
    EXPECT_EQ((std::vector<std::string>{"1", "true"}), second);

    // This movie sees both members written by the second, alongside x written by the first.
    auto third = play([](Assembler& a) {
        getLocal(a, "leadsol");
        traceData(a, "x");
        traceData(a, "b");
        traceData(a, "s");
        traceData(a, "v");
        traceData(a, "v", "length");
        traceCall(a, "clear");
        traceData(a, "x");
    });
    EXPECT_EQ((std::vector<std::string>{"1", "false", "text", "1,a", "2", "undefined", "undefined"}), third);
    EXPECT_TRUE(readFile(sol).empty()) << "clear deletes the file";
}

TEST(SharedObjectE2e, NamesThatCouldLeaveTheMoviesFolderGiveNull)
{
    // Each name gets its own getLocal followed by a trace of so, giving one line per name.
    auto lines = play([](Assembler& a) {
        for (const char* name : {"../up", "a/b", "c:\\x", ""}) {
            getLocal(a, name);
            a.push("so").op(Action::GetVariable).op(Action::Trace);
        }
    });
    EXPECT_EQ((std::vector<std::string>{"null", "null", "null", "null"}), lines);
}

TEST(SharedObjectE2e, DamagedFilesLoadAsFarAsTheyGoAndNeverCrash)
{
    const std::string sol = ::testing::TempDir() + "leaddamaged.sol";
    // Header length 4 bytes too small: the member is read, then the file is deleted.
    std::vector<uint8_t> file = {
        0x00, 0xBF, 0x00, 0x00, 0x00, 0x28 - 4, 'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x0B, 'l', 'e', 'a', 'd', 'd', 'a', 'm', 'a', 'g', 'e', 'd', 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00};
    // The damaged file is written before the movie opens it.
    std::ofstream(sol, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    auto lines = play([](Assembler& a) {
        getLocal(a, "leaddamaged");
        traceData(a, "x");
    });
    EXPECT_EQ((std::vector<std::string>{"1"}), lines);
    // The damaged file was deleted; the flush when the movie ended wrote it anew, whole.
    std::vector<uint8_t> rewritten = file;
    // For this 46-byte file, byte 5 becomes 40 (0x28): the value before it was lowered by 4.
    rewritten[5] = static_cast<uint8_t>(file.size() - 6);
    EXPECT_EQ(rewritten, readFile(sol));
    // Every truncation: the members before the cut are kept and the movie runs on.
    file[5] = static_cast<uint8_t>(file.size() - 6);
    // Cuts at 0, 3, 6 up to 45 give 16 truncated files. Each is written with trunc and played by a
    // fresh movie.
    for (size_t cut = 0; cut < file.size(); cut += 3) {
        std::ofstream(sol, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(cut));
        auto out = play([](Assembler& a) {
            getLocal(a, "leaddamaged");
            a.push("done").op(Action::Trace);
        });
        // ASSERT stops at the first cut that produces no lines at all, since out.back() below
        // would then have nothing to read.
        ASSERT_FALSE(out.empty()) << "cut at " << cut;
        EXPECT_EQ("done", out.back()) << "cut at " << cut;
    }
    std::remove(sol.c_str());
}

TEST(SharedObjectE2e, AnArrayCountPastTheWritersLimitStopsTheRead)
{
    const std::string sol = ::testing::TempDir() + "leadcount.sol";
    // x = 1, then an array "a" claiming 0x3A3A3A3A elements with none there.
    std::vector<uint8_t> file = {
        0x00, 0xBF, 0x00, 0x00, 0x00, 0x00, 'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x09, 'l', 'e', 'a', 'd', 'c', 'o', 'u', 'n', 't', 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00,
        0x00, 0x01, 'a', 0x08, 0x3A, 0x3A, 0x3A, 0x3A};
    // For this 52-byte file, byte 5 becomes 46.
    file[5] = static_cast<uint8_t>(file.size() - 6);
    std::ofstream(sol, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    auto lines = play([](Assembler& a) {
        getLocal(a, "leadcount");
        traceData(a, "x");
        traceData(a, "a", "length");
        a.push("done").op(Action::Trace);
    });
    // x is read before the array count, so its value survives while "a" is never set.
    EXPECT_EQ((std::vector<std::string>{"1", "undefined", "done"}), lines);
    std::remove(sol.c_str());
}

}  // namespace
