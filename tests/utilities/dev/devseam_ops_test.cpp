// The GPIO device through the platform's device seam: a file of answers under a
// temporary console root stands in for /dev/GPIO; everything else stays on the fake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

#include "bootprep.h"
#include "devseam_ops.h"
#include "fake_sys.h"
#include "fbsplash.h"

namespace {

namespace fs = std::filesystem;

class DeviceSeamOps : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/utilities_seam_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dev");
    setenv("ORVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVO_ROOT");
    fs::remove_all(root_);
  }
  void Answers(const std::string& lines) { std::ofstream(root_ / "dev/GPIO") << lines; }

  fs::path root_;
};

TEST_F(DeviceSeamOps, BootprepReadsCardStateFromSeam) {
  for (const char* answer : {"9=1\n", "9=0\n"}) {
    SCOPED_TRACE(answer);
    Answers(answer);
    FakeSys f;
    f.openFailures["/dev/pollux_batt"] = -1;
    SysOps ops = f.Ops();
    sysops_UseDeviceSeam(ops);
    std::vector<uint16_t> picture = PositionPicture(3);
    int status = bootprep_Run(ops, picture.data());
    bool card = answer[2] == '1';
    EXPECT_EQ(status, card ? 0 : 1);
    EXPECT_EQ(f.output.substr(0, 8), card ? "sd_in=1\n" : "sd_in=0\n");
    // The GPIO device never reached the fake; the battery driver did.
    EXPECT_TRUE(f.Lines("open /dev/GPIO").empty());
    EXPECT_EQ(f.Lines("open /dev/pollux_batt").size(), card ? 0u : 1u);
    EXPECT_TRUE(f.Lines("ioctl").empty());
  }
}

TEST_F(DeviceSeamOps, FbsplashSelectorAndFinalRequest) {
  Answers("12=5\n");
  FakeSys f;
  SysOps ops = f.Ops();
  sysops_UseDeviceSeam(ops);
  std::vector<uint16_t> a = PositionPicture(0xA0), b = PositionPicture(0xB0);
  EXPECT_EQ(fbsplash_Run(ops, SplashPictures{a.data(), b.data()}), 0);
  std::vector<uint16_t> expected(kPicturePixels, 0);
  frame_DrawRotated(expected.data(), a.data());
  EXPECT_EQ(f.frame, expected);
  // Only the display requests reach the fake; the GPIO ones went to the seam.
  EXPECT_EQ(f.Lines("ioctl").size(), 4u);
  EXPECT_EQ(f.Lines("open /dev/fb0").size(), 1u);
}

}  // namespace
