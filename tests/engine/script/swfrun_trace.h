// Plays a movie with the headless runner (swfrun) and returns its trace lines: the shared
// driver of the script end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "swf_writer.h"

namespace scripttest {

// The movie is written to a temporary file named after the running test (and `tag`, for tests
// that play several movies at once), played for `frames` frames, and removed again.
inline std::vector<std::string> swfrunTrace(const swftest::Movie& movie, int frames = 1, const std::string& tag = "")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name() + tag;
    for (char& c : name) {
        c = c == '/' ? '_' : c;  // parameterised tests are named "Suite/Test/Param"
    }
    const std::string path = ::testing::TempDir() + "script_e2e_" + name + ".swf";
    EXPECT_TRUE(swftest::writeFile(path, swftest::buildMovie(movie)));
    const std::string command = std::string(SWFRUN_PATH) + " --frames " + std::to_string(frames) + " " + path;
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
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

}  // namespace scripttest
