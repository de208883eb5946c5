// Every font-engine test process works in a fresh temporary folder of its
// own: the engine's log, vf5.debug.txt, is created in the current folder and
// truncated by the first message of each process, so test processes run side
// by side (ctest -j) must never share one. One folder per process (not per
// test) because the engine keeps the log file open once written; under CTest
// every test is a process of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vf5_test {

class LogFolderEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::error_code ec;
    home_ = std::filesystem::current_path(ec);
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vf5test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    if (chdir(folder_.c_str()) != 0) folder_.clear();
  }
  void TearDown() override {
    if (folder_.empty()) return;
    if (chdir(home_.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path home_;
  std::string folder_;
};

// One registration per test program, whichever of its files include this.
inline testing::Environment* const kLogFolderEnvironment =
    testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

}  // namespace vf5_test
