/*
 * Tests fbsplash_Run against FakeSys and compare two things: the transcript of calls and the fake
 * frame it leaves behind. Descriptors come from FakeSys::nextFd in opening order, so /dev/GPIO is
 * 3, /dev/fb0 is 4 and /dev/mem is 5 when all three open, and the ioctl and close lines use those
 * numbers. Pictures supplies two position-coded pictures, and Rotated turns one into the frame
 * expected after it is drawn. A frame comparison therefore shows both which picture was chosen and
 * that it was rotated.
 */
#include <gtest/gtest.h>

#include "fake_sys.h"
#include "fbsplash.h"

namespace {

using Lines = std::vector<std::string>;

// Builds the expected frame from a zeroed buffer, like FakeSys::frame, using the same
// frame_DrawRotated the program draws with.
std::vector<uint16_t> Rotated(const std::vector<uint16_t>& picture) {
  std::vector<uint16_t> frame(kPicturePixels, 0);
  frame_DrawRotated(frame.data(), picture.data());
  return frame;
}

// View returns raw pointers into a and b, so a Pictures object must outlive any fbsplash_Run call
// that is given its View.
struct Pictures {
  std::vector<uint16_t> a = PositionPicture(0xA000);
  std::vector<uint16_t> b = PositionPicture(0x0B00);
  SplashPictures View() const { return SplashPictures{a.data(), b.data()}; }
};

// Two scripted open failures produce two "Open gpio failed" and 100 ms rounds before the third
// open succeeds. The mmap length 153600 is 320 × 240 pixels × 2 bytes, and selector 7 picks
// picture A.
TEST(Fbsplash, FullSequenceWithGpioRetries) {
  FakeSys f;
  f.openFailures["/dev/GPIO"] = 2;
  f.ioctlAnswers[kGpioPictureSelector] = {7};
  Pictures pictures;
  EXPECT_EQ(fbsplash_Run(f.Ops(), pictures.View()), 0);
  EXPECT_EQ(f.transcript, (Lines{
                              "chdir /",
                              "system umount /mnt/nand",
                              "open /dev/GPIO O_RDONLY",
                              "print Open gpio failed\n",
                              "msleep 100",
                              "open /dev/GPIO O_RDONLY",
                              "print Open gpio failed\n",
                              "msleep 100",
                              "open /dev/GPIO O_RDONLY",
                              "open /dev/fb0 O_RDWR",
                              "ioctl 3 0xc {0}",
                              "ioctl 4 0x4008445a {1, 0}",
                              "ioctl 4 0x400c444d {2, 0, 1}",
                              "ioctl 4 0x400c444d {0, 0, 1}",
                              "sleep 1",
                              "ioctl 4 0x4008445a {6, 0}",
                              "open /dev/mem O_RDWR",
                              "mmap 153600 5 0x2a00000",
                              "sleep 2",
                              "ioctl 3 0x2",
                              "close 3",
                              "munmap 153600",
                              "close 5",
                              "close 4",
                          }));
  EXPECT_EQ(f.frame, Rotated(pictures.a));
}

// Only a selector word of 0 shows B; every nonzero word tried here, including -1, shows A.
TEST(Fbsplash, SelectorPicksPicture) {
  struct Case {
    int32_t selector;
    bool wantA;
  } cases[] = {{0, false}, {7, true}, {1, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    FakeSys f;
    f.ioctlAnswers[kGpioPictureSelector] = {c.selector};
    Pictures pictures;
    fbsplash_Run(f.Ops(), pictures.View());
    EXPECT_EQ(f.frame, Rotated(c.wantA ? pictures.a : pictures.b));
  }
}

// A selector request that fails leaves the answer 0: picture B.
TEST(Fbsplash, FailedSelectorShowsB) {
  FakeSys f;
  f.ioctlResult[kGpioPictureSelector] = -1;
  Pictures pictures;
  fbsplash_Run(f.Ops(), pictures.View());
  EXPECT_EQ(f.frame, Rotated(pictures.b));
}

// fb0 never opens, so it takes no descriptor and /dev/mem gets 4 instead of 5. The run still
// returns 0 after printing the error.
TEST(Fbsplash, MissingFramebufferGoesOn) {
  FakeSys f;
  f.openFailures["/dev/fb0"] = -1;
  f.ioctlAnswers[kGpioPictureSelector] = {0};
  Pictures pictures;
  EXPECT_EQ(fbsplash_Run(f.Ops(), pictures.View()), 0);
  EXPECT_EQ(f.output, "error: failed to open /dev/fb0\n");
  // The display requests still go out (to the failed descriptor), in order.
  EXPECT_EQ(f.Lines("ioctl -1"), (Lines{"ioctl -1 0x4008445a {1, 0}", "ioctl -1 0x400c444d {2, 0, 1}",
                                        "ioctl -1 0x400c444d {0, 0, 1}", "ioctl -1 0x4008445a {6, 0}"}));
  EXPECT_EQ(f.frame, Rotated(pictures.b));
  EXPECT_EQ(f.transcript.back(), "close 4");  // /dev/mem
}

// Frame memory can be missing in two ways, and both leave the frame all zero while the GPIO
// request 0x2 and the closes still run. A failed open prints "mmap error" and has no descriptor 5
// to close. A refused map prints nothing but still closes 5.
TEST(Fbsplash, NoFrameMemorySkipsCopyOnly) {
  struct Case {
    const char* name;
    bool openFails;
    Lines tail;
    const char* output;
  } cases[] = {
      {"open fails", true,
       {"open /dev/mem O_RDWR", "print mmap error\n", "sleep 2", "ioctl 3 0x2", "close 3", "close 4"},
       "mmap error\n"},
      {"map refused", false,
       {"open /dev/mem O_RDWR", "mmap 153600 5 0x2a00000", "sleep 2", "ioctl 3 0x2", "close 3", "close 5",
        "close 4"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys f;
    if (c.openFails) {
      f.openFailures["/dev/mem"] = -1;
    } else {
      f.mapFails = true;
    }
    Pictures pictures;
    EXPECT_EQ(fbsplash_Run(f.Ops(), pictures.View()), 0);
    // Only the tail is compared, because everything before the /dev/mem open matches the full
    // sequence.
    Lines tail(f.transcript.end() - static_cast<long>(c.tail.size()), f.transcript.end());
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(f.output, c.output);
    EXPECT_EQ(f.frame, std::vector<uint16_t>(kPicturePixels, 0));
  }
}

// The threshold is kPicturePixels / 2, which is 38400 of the 76800 pixels.
TEST(Fbsplash, BuiltInPicturesDiffer) {
  size_t differing = 0;
  for (size_t i = 0; i < kPicturePixels; ++i) {
    differing += kSplashPictureA[i] != kSplashPictureB[i];
  }
  EXPECT_GT(differing, kPicturePixels / 2);
}

}  // namespace
