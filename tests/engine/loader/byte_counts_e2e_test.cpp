// Byte counts of the root movie, stored plain and compressed: the count is the size of the
// movie data, the same for both forms of one movie. A compressed movie's size is the length its
// header records for the inflated file (the buffer the body is inflated into, grown by doubling
// when the header claims too little), while reads stay within the bytes that really inflated; a
// plain movie's size is its file's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// One frame: trace(getBytesTotal() + " " + getBytesLoaded()).
swftest::Movie byteCountMovie()
{
    Assembler a;
    a.push(0).push("getBytesTotal").op(Action::CallFunction).push(" ").op(Action::Add2);
    a.push(0).push("getBytesLoaded").op(Action::CallFunction).op(Action::Add2).op(Action::Trace);
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    return m;
}

// Plays the file with the headless runner for one frame and gives its lines.
std::vector<std::string> play(const swftest::Bytes& file, const std::string& tag)
{
    const std::string path = ::testing::TempDir() + "byte_counts_" + tag + "_" + std::to_string(::getpid()) + ".swf";
    EXPECT_TRUE(swftest::writeFile(path, file));
    std::vector<std::string> lines;
    FILE* out = popen((std::string(SWFRUN_PATH) + " --frames 1 " + path + " 2>/dev/null").c_str(), "r");
    if (out == nullptr) {
        ADD_FAILURE() << "cannot run swfrun";
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(out);
    std::remove(path.c_str());
    return lines;
}

std::string counts(uint32_t n)
{
    return std::to_string(n) + " " + std::to_string(n);
}

TEST(ByteCountsE2eTest, APlainAndACompressedMovieCountTheSameBytes)
{
    const swftest::Movie m = byteCountMovie();
    const uint32_t size = static_cast<uint32_t>(swftest::buildMovie(m).size());
    const uint32_t body = size - 8;  // what inflates: everything after the 8-byte header
    struct Case {
        const char* name;
        bool compressed;
        std::optional<uint32_t> header;  // the FileLength written, when not the true one
        uint32_t expected;
    };
    const Case cases[] = {
        {"plain", false, std::nullopt, size},
        {"compressed", true, std::nullopt, size},
        // A plain file counts its own bytes, whatever its header claims.
        {"plain_overstated", false, size + 1000, size},
        {"plain_understated", false, size - 20, size},
        // A compressed header that claims more: the buffer of that length is the movie's data.
        {"compressed_overstated", true, size + 1000, size + 1000},
        // One that claims less than inflates: the buffer doubles until the body fits.
        {"compressed_understated", true, body - 5, 2 * (body - 5)},
    };
    for (const Case& c : cases) {
        swftest::Bytes file = swftest::buildMovie(m, swftest::MovieOptions{c.compressed, c.header});
        std::vector<std::string> lines = play(file, c.name);
        // A header that claims too little adds one assertion line per doubling before the trace.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(counts(c.expected), lines.back()) << c.name;
    }
}

}  // namespace
