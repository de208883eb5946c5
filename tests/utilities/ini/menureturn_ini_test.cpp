// menureturn against the real settings library, in a temporary console root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cfgstore.h"
#include "fake_sys.h"
#include "ini_ops.h"
#include "menureturn.h"

namespace {

namespace fs = std::filesystem;

class MenureturnIni : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/menureturn_ini_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ORVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVO_ROOT");
    fs::remove_all(root_);
  }
  // Main with the real INI slots; every other slot stays fake (no exec, no chdir).
  int RunMain(FakeSys& f) {
    SysOps ops = f.Ops();
    sysops_UseIniLibrary(ops);
    return menureturn_Main(ops);
  }
  fs::path Settings() const { return root_ / "usr/orvo/common.ini"; }

  fs::path root_;
};

TEST_F(MenureturnIni, WritesExtrunAndKeepsOtherSettings) {
  fs::create_directories(Settings().parent_path());
  std::ofstream(Settings()) << "[main]\nlanguage=2\nextrun=0\n[sound]\nvolume=7\n";
  FakeSys f;
  EXPECT_EQ(RunMain(f), 0);
  ASSERT_EQ(INI_Open(Settings().c_str()), 1);
  EXPECT_EQ(INI_ReadInt("main", "extrun", -1), 1);
  EXPECT_EQ(INI_ReadInt("main", "language", -1), 2);
  EXPECT_EQ(INI_ReadInt("sound", "volume", -1), 7);
  INI_Close();
}

TEST_F(MenureturnIni, CreatesMissingFile) {
  fs::create_directories(Settings().parent_path());
  FakeSys f;
  EXPECT_EQ(RunMain(f), 0);
  ASSERT_EQ(INI_Open(Settings().c_str()), 1);
  EXPECT_EQ(INI_ReadInt("main", "extrun", -1), 1);
  INI_Close();
}

// No /usr/orvo at all: the settings cannot be stored, and main still returns 0 so the
// menu program starts at exit.
TEST_F(MenureturnIni, UnwritableSettingsStillReturnZero) {
  FakeSys f;
  EXPECT_EQ(RunMain(f), 0);
  EXPECT_FALSE(fs::exists(Settings()));
  menureturn_Terminate(f.Ops());
  EXPECT_EQ(f.transcript, (std::vector<std::string>{"chdir /usr/orvo",
                                                    "execv /usr/orvo/orvomenu {/usr/orvo/orvomenu}"}));
}

}  // namespace
