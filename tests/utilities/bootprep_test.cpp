/*
 * Tests bootprep_Run and its drawing and mount helpers against FakeSys, whose Ops() record each
 * system call as a text line in f.transcript and whose f.frame stands in for the mapped display
 * memory. Each boot test sets the GPIO card answer and any open or mapping failure, runs
 * bootprep_Run, and compares the whole transcript, the return status, and often the frame.
 * Expected transcripts are built from a fixed head, the shared kMountTail and a fixed end, joined
 * with Join.
 */
#include <gtest/gtest.h>

#include "bootprep.h"
#include "fake_sys.h"

namespace {

using Lines = std::vector<std::string>;

// The mount commands bootprep_Run issues whenever it reaches mounting; seven of the eight lines
// start with "system", which UnknownCardStateSkipsBatteryProbe counts.
const Lines kMountTail = {
    "system ubiattach /dev/ubi_ctrl -m 2",
    "sleep 1",
    "system mount -t ubifs ubi1_0 /mnt/ubifs",
    "system losetup /dev/loop7 /mnt/ubifs/vfat.img",
    "system mount -t vfat -o iocharset=utf8 /dev/loop7 /mnt/nand",
    "system insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-core.ko",
    "system insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-pollux_m41t80.ko",
    "system hwclock --hctosys",
};

Lines Join(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Expected frame for a picture: frame_DrawRotated draws into a zeroed buffer, so it matches
// f.frame only if the fake frame also starts at zero.
std::vector<uint16_t> Rotated(const std::vector<uint16_t>& picture) {
  std::vector<uint16_t> frame(kPicturePixels, 0);
  frame_DrawRotated(frame.data(), picture.data());
  return frame;
}

TEST(Bootprep, CardPresentSkipsBatteryAndDrawsPicture) {
  FakeSys f;
  f.ioctlAnswers[kGpioSdCardState] = {1};
  f.openFailures["/dev/pollux_batt"] = -1;  // missing, but never asked for
  std::vector<uint16_t> picture = PositionPicture(5);
  EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 0);
  // File descriptors come from the fake's counter and are never reused, so /dev/GPIO gets 3 and
  // /dev/mem gets 4 here; the 153600-byte mapping is 320 by 240 pixels of two bytes. The ioctl
  // line shows the word sent (0), since the fake logs it before writing the answer.
  Lines expected = Join({"open /dev/GPIO O_RDONLY", "ioctl 3 0x9 {0}", "print sd_in=1\n", "close 3",
                         "sync", "open /dev/mem O_RDWR", "mmap 153600 4 0x2a00000"},
                        kMountTail);
  expected = Join(expected, {"munmap 153600", "close 4", "sync"});
  EXPECT_EQ(f.transcript, expected);
  EXPECT_EQ(f.frame, Rotated(picture));
}

TEST(Bootprep, NoCardProbesBatteryFirst) {
  FakeSys f;
  f.ioctlAnswers[kGpioSdCardState] = {0};
  std::vector<uint16_t> picture = PositionPicture(1);
  EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 0);
  // The battery open takes fd 4, so /dev/mem moves to 5, and the battery probe with its sync comes
  // before the GPIO close.
  Lines expected = Join({"open /dev/GPIO O_RDONLY", "ioctl 3 0x9 {0}", "print sd_in=0\n",
                         "open /dev/pollux_batt O_RDWR|O_NONBLOCK", "close 4", "sync", "close 3", "sync",
                         "open /dev/mem O_RDWR", "mmap 153600 5 0x2a00000"},
                        kMountTail);
  expected = Join(expected, {"munmap 153600", "close 5", "sync"});
  EXPECT_EQ(f.transcript, expected);
}

TEST(Bootprep, MissingBatteryWithoutCardStopsBeforeMounting) {
  FakeSys f;
  f.ioctlAnswers[kGpioSdCardState] = {0};
  f.openFailures["/dev/pollux_batt"] = -1;
  std::vector<uint16_t> picture = PositionPicture(1);
  EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 1);
  EXPECT_EQ(f.transcript,
            (Lines{"open /dev/GPIO O_RDONLY", "ioctl 3 0x9 {0}", "print sd_in=0\n",
                   "open /dev/pollux_batt O_RDWR|O_NONBLOCK", "print open battery driver failed\n"}));
  // The transcript ends at the failure message, and status 1 comes with no mount command at all.
  EXPECT_TRUE(f.Lines("system").empty());
}

TEST(Bootprep, DevMemFailingSkipsPictureButMounts) {
  FakeSys f;
  f.ioctlAnswers[kGpioSdCardState] = {1};
  f.openFailures["/dev/mem"] = -1;
  std::vector<uint16_t> picture = PositionPicture(1);
  EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 0);
  // With /dev/mem refused there is no mmap, munmap or close for it, but the mounts and the final
  // sync still run and the frame stays all zero.
  Lines expected = Join({"open /dev/GPIO O_RDONLY", "ioctl 3 0x9 {0}", "print sd_in=1\n", "close 3",
                         "sync", "open /dev/mem O_RDWR", "print open(/dev/mem) fail!!\n"},
                        kMountTail);
  expected.push_back("sync");
  EXPECT_EQ(f.transcript, expected);
  EXPECT_EQ(f.frame, std::vector<uint16_t>(kPicturePixels, 0));
}

TEST(Bootprep, RefusedMappingClosesMemSilentlyAndMounts) {
  FakeSys f;
  f.ioctlAnswers[kGpioSdCardState] = {1};
  f.mapFails = true;
  std::vector<uint16_t> picture = PositionPicture(1);
  EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 0);
  // The mmap is logged, returns null, and fd 4 is closed at once with no message printed.
  Lines expected = Join({"open /dev/GPIO O_RDONLY", "ioctl 3 0x9 {0}", "print sd_in=1\n", "close 3",
                         "sync", "open /dev/mem O_RDWR", "mmap 153600 4 0x2a00000", "close 4"},
                        kMountTail);
  expected.push_back("sync");
  EXPECT_EQ(f.transcript, expected);
  EXPECT_EQ(f.frame, std::vector<uint16_t>(kPicturePixels, 0));
}

// Without an answer from the GPIO driver the state is unknown (-1), which is not
// "no card": the battery is not probed and the mounts run.
TEST(Bootprep, UnknownCardStateSkipsBatteryProbe) {
  struct Case {
    const char* name;
    bool openFails;
    bool ioctlFails;
  } cases[] = {{"open fails", true, false}, {"request fails", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys f;
    if (c.openFails) {
      f.openFailures["/dev/GPIO"] = -1;
    }
    if (c.ioctlFails) {
      // The queued 0 is still written into the word, so this case checks that a failed request is
      // not read as "no card"; the battery open is set to fail so a wrong probe would show as
      // status 1.
      f.ioctlResult[kGpioSdCardState] = -1;
      f.ioctlAnswers[kGpioSdCardState] = {0};
    }
    f.openFailures["/dev/pollux_batt"] = -1;
    std::vector<uint16_t> picture = PositionPicture(1);
    EXPECT_EQ(bootprep_Run(f.Ops(), picture.data()), 0);
    EXPECT_EQ(f.output, "sd_in=-1\n");
    EXPECT_TRUE(f.Lines("open /dev/pollux_batt").empty());
    EXPECT_EQ(f.Lines("system").size(), 7u);
    // When the open fails, no ioctl is logged at all.
    EXPECT_EQ(f.Lines("ioctl").size(), c.openFails ? 0u : 1u);
  }
}

TEST(Bootprep, BootImageTurnsRightColumnIntoTopRow) {
  std::vector<uint16_t> picture(kPicturePixels, 0);
  // The picture is 320 wide and 240 high; the frame below is 240 wide and 320 high.
  auto at = [&](int row, int column) -> uint16_t& { return picture[row * 320 + column]; };
  at(0, 319) = 0x1111;
  at(239, 0) = 0x2222;
  at(0, 0) = 0x3333;
  at(239, 319) = 0x4444;
  at(100, 50) = 0x5555;
  std::vector<uint16_t> frame(kPicturePixels, 0xFFFF);
  bootprep_DrawBootImage(frame.data(), picture.data());
  auto frameAt = [&](int row, int column) { return frame[row * 240 + column]; };
  // Picture pixel (row, column) lands at frame (319 - column, row): (0, 319) goes to (0, 0), and
  // (100, 50) goes to (269, 100).
  EXPECT_EQ(frameAt(0, 0), 0x1111);
  EXPECT_EQ(frameAt(319, 239), 0x2222);
  EXPECT_EQ(frameAt(319, 0), 0x3333);
  EXPECT_EQ(frameAt(0, 239), 0x4444);
  EXPECT_EQ(frameAt(319 - 50, 100), 0x5555);
  // Every frame pixel was written (nothing left from before).
  for (uint16_t v : frame) {
    // 0xFFFF works as a marker only because no picture pixel holds that value.
    ASSERT_NE(v, 0xFFFF);
  }
}

TEST(Bootprep, BuiltInBootPictureIsDrawn) {
  // The embedded picture is not blank: the art has more than one colour.
  bool varied = false;
  // Stops at the first pixel that differs from pixel 0.
  for (size_t i = 1; i < kPicturePixels && !varied; ++i) {
    varied = kBootPicture[i] != kBootPicture[0];
  }
  EXPECT_TRUE(varied);
}

TEST(Bootprep, MountNandMtdSequence) {
  FakeSys f;
  bootprep_MountNandMtd(f.Ops());
  // Mounts /dev/mtdblock2 directly, with none of the UBI or loop steps, and then loads the same
  // RTC modules and sets the clock as the end of kMountTail.
  EXPECT_EQ(f.transcript,
            (Lines{"system mount -t vfat -o iocharset=utf8 /dev/mtdblock2 /mnt/nand",
                   "system insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-core.ko",
                   "system insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-pollux_m41t80.ko",
                   "system hwclock --hctosys"}));
}

}  // namespace
