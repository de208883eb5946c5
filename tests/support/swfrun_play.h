// Plays a writer-made movie with the headless runner (swfrun) and returns what it printed, line
// by line, with its exit status: the shared driver of the end-to-end tests that run swfrun.
// The including test target defines SWFRUN_PATH.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "swf_writer.h"

namespace swftest {

struct SwfrunRun {
    std::vector<std::string> lines;
    int status = -1;  // as pclose gives it
};

// The movie is written to a temporary file named after the running test, `tag` (for tests that
// play several movies) and the process (two build folders may run the same test at once),
// played for `frames` frames, and removed again. `withErrors` adds standard error to the lines;
// `options` are further runner options (such as recorded input).
inline SwfrunRun swfrunPlay(const Movie& movie, int frames, const std::string& tag = "", bool withErrors = false,
                            const std::string& options = "")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name() + tag;
    for (char& c : name) {
        c = c == '/' ? '_' : c;  // parameterised tests are named "Suite/Test/Param"
    }
    const std::string path = ::testing::TempDir() + "swfrun_" + name + "_" + std::to_string(::getpid()) + ".swf";
    EXPECT_TRUE(writeFile(path, buildMovie(movie)));
    std::string command = std::string(SWFRUN_PATH) + " --frames " + std::to_string(frames) + " " +
                          (options.empty() ? "" : options + " ") + path;
    if (withErrors) {
        command += " 2>&1";
    }
    SwfrunRun run;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    std::string line;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        if (c == '\n') {
            run.lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    run.status = pclose(out);
    std::remove(path.c_str());
    return run;
}

}  // namespace swftest
