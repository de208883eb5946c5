/*
 * Tests nandwriter_Run's sequence of shell commands: a check that the image opens, the erase and
 * format of mtd1 and mtd2, the verify script, and the success or failure picture. kHead is the
 * common start, in which the image is opened as descriptor 3 and closed before anything is erased.
 * kFailTail is how every failure ends.
 */
#include <gtest/gtest.h>

#include "fake_sys.h"
#include "nandwriter.h"

namespace {

using Lines = std::vector<std::string>;

const char kErase1[] = "/usr/sbin/flash_eraseall /dev/mtd1";
const char kErase2[] = "/usr/sbin/flash_eraseall /dev/mtd2";
const char kFormat1[] = "/usr/sbin/ubiformat -y /dev/mtd1 -f /mnt/sd/lumo_ubifs.img";
const char kFormat2[] = "/usr/sbin/ubiformat /dev/mtd2";

const Lines kHead = {"system date", "system /usr/orvo/loading &", "open /mnt/sd/lumo_ubifs.img O_RDONLY",
                     "close 3"};
const Lines kFailTail = {"print Work Fail...\n", "system sleep 1", "system /usr/orvo/lumo_fail_img"};

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Nandwriter, Success) {
  FakeSys f;
  EXPECT_EQ(nandwriter_Run(f.Ops()), 0);
  EXPECT_EQ(f.transcript, Join(kHead, {std::string("system ") + kErase1, std::string("system ") + kErase2,
                                       "system sleep 2", std::string("system ") + kFormat1,
                                       std::string("system ") + kFormat2, "system sleep 2",
                                       "print Copy Contents ...\n", "system /usr/orvo/verify_lumo_sd.sh",
                                       "print Work Complete~!!!\n", "system /usr/orvo/lumo_write_img",
                                       "system date"}));
}

// A failing step ends the sequence and exits 1, whatever the failure picture returns.
TEST(Nandwriter, FailureAtEachStep) {
  // A nonzero status from any erase or format command stops the sequence. The "sleep 2" between
  // the erases and the formats therefore appears only when a format fails.
  struct Case {
    const char* failing;
    Lines ran;  // the commands after the image check, up to the failing one
  } cases[] = {
      {kErase1, {kErase1}},
      {kErase2, {kErase1, kErase2}},
      {kFormat1, {kErase1, kErase2, "sleep 2", kFormat1}},
      {kFormat2, {kErase1, kErase2, "sleep 2", kFormat1, kFormat2}},
  };
  // The exit status is 1 whether the failure picture returns 0 or 256.
  for (int failPictureStatus : {0, 256}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.failing);
      FakeSys f;
      f.commandStatus[c.failing] = 256;
      f.commandStatus["/usr/orvo/lumo_fail_img"] = failPictureStatus;
      EXPECT_EQ(nandwriter_Run(f.Ops()), 1);
      Lines expected = kHead;
      for (const std::string& command : c.ran) {
        expected.push_back("system " + command);
      }
      EXPECT_EQ(f.transcript, Join(expected, kFailTail));
    }
  }
}

// When the image does not open, nothing is erased and there is no close; the sequence goes
// straight to the failure tail.
TEST(Nandwriter, MissingImageErasesNothing) {
  FakeSys f;
  f.openFailures["/mnt/sd/lumo_ubifs.img"] = -1;
  EXPECT_EQ(nandwriter_Run(f.Ops()), 1);
  EXPECT_EQ(f.transcript, Join({"system date", "system /usr/orvo/loading &",
                                "open /mnt/sd/lumo_ubifs.img O_RDONLY"},
                               kFailTail));
}

// A nonzero verify status is ignored: the run still prints both messages, shows the success
// picture once and returns 0.
TEST(Nandwriter, FailingVerifyDoesNotStop) {
  FakeSys f;
  f.commandStatus["/usr/orvo/verify_lumo_sd.sh"] = 1;
  EXPECT_EQ(nandwriter_Run(f.Ops()), 0);
  EXPECT_EQ(f.output, "Copy Contents ...\nWork Complete~!!!\n");
  EXPECT_EQ(f.Lines("system /usr/orvo/lumo_write_img").size(), 1u);
}

}  // namespace
