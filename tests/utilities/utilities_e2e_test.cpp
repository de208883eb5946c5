// The built programs run as processes, on the paths that are safe on any machine:
// menureturn under a temporary console root (its settings file and menu program are
// mapped there), and the argument checks of hotplugd and sdmount that start nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class UtilitiesProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = UTILITIES_PROGRAM_DIR;
    char pattern[] = "/tmp/utilities_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs a program with ORVO_ROOT set; returns its exit status, stdout in `out`.
  int Run(const std::string& program, const std::string& args, std::string* out) {
    fs::path outFile = root_ / "stdout.txt";
    std::string command = "ORVO_ROOT='" + root_.string() + "' '" + (programs_ / program).string() + "' " +
                          args + " > '" + outFile.string() + "' 2>&1";
    int status = std::system(command.c_str());
    *out = ReadAll(outFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path programs_;
  fs::path root_;
};

TEST_F(UtilitiesProcess, MenureturnMarksSettingsAndBecomesMenu) {
  fs::path orvo = root_ / "usr/orvo";
  fs::create_directories(orvo);
  std::ofstream(orvo / "common.ini") << "[main]\nlanguage=1\n";
  fs::path log = root_ / "menu.log";
  std::ofstream(orvo / "orvomenu") << "#!/bin/sh\npwd > '" << log.string() << "'\necho \"args=$#\" >> '"
                                   << log.string() << "'\nexit 0\n";
  fs::permissions(orvo / "orvomenu", fs::perms::owner_all);
  std::string out;
  EXPECT_EQ(Run("menureturn", "ignored words", &out), 0);
  std::string settings = ReadAll(orvo / "common.ini");
  EXPECT_NE(settings.find("extrun"), std::string::npos) << settings;
  EXPECT_NE(settings.find("language=1"), std::string::npos) << settings;
  EXPECT_EQ(ReadAll(log), fs::canonical(orvo).string() + "\nargs=0\n");
}

TEST_F(UtilitiesProcess, MenureturnWithoutMenuEndsWithZero) {
  std::string out;
  EXPECT_EQ(Run("menureturn", "", &out), 0);
}

TEST_F(UtilitiesProcess, ArgumentChecksThatStartNothing) {
  std::string out;
  EXPECT_EQ(Run("hotplugd", "", &out), 1);
  EXPECT_EQ(Run("hotplugd", "usb", &out), 1);
  EXPECT_EQ(Run("sdmount", "status", &out), 0);
  EXPECT_EQ(out, "main() cmd=2\n");
}

}  // namespace
