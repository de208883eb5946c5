/*
 * Runs the splash sequence only through the SysOps slots. It waits for the GPIO device and reads
 * the picture selector from it, sends the fixed display requests to /dev/fb0, maps the frame
 * through /dev/mem and draws the chosen picture rotated. The GPIO descriptor stays open through
 * the hold, because the done request goes to it last. The mapping and the remaining descriptors
 * are released only after that.
 */
#include "fbsplash.h"

#include <fcntl.h>

#include "frame.h"

namespace {

constexpr unsigned kPanelSettleSeconds = 1;
constexpr unsigned kHoldSeconds = 2;

// Puts the values in a stack array so the slot gets a pointer and a count. The result is not
// checked.
void SendTwo(const SysOps& ops, int fb, int32_t a, int32_t b) {
  int32_t words[2] = {a, b};
  ops.ioctlWords(ops.ctx, fb, kFbRequestTwoWords, words, 2);
}

void SendThree(const SysOps& ops, int fb, int32_t a, int32_t b, int32_t c) {
  int32_t words[3] = {a, b, c};
  ops.ioctlWords(ops.ctx, fb, kFbRequestThreeWords, words, 3);
}

}  // namespace

int fbsplash_Run(const SysOps& ops, const SplashPictures& pictures) {
  ops.changeDir(ops.ctx, "/");
  ops.runShell(ops.ctx, "umount /mnt/nand");

  // The GPIO driver may not be ready yet; keep trying, with a short pause so the
  // wait does not spin.
  int gpio = ops.openFile(ops.ctx, "/dev/GPIO", O_RDONLY);
  while (gpio < 0) {
    sysops_Printf(ops, "Open %s failed\n", "gpio");
    ops.sleepMillis(ops.ctx, kGpioRetryMillis);
    gpio = ops.openFile(ops.ctx, "/dev/GPIO", O_RDONLY);
  }

  int fb = ops.openFile(ops.ctx, "/dev/fb0", O_RDWR);
  if (fb < 0) {
    ops.print(ops.ctx, "error: failed to open /dev/fb0\n");
  }

  // A selector that cannot be read counts as 0.
  int32_t selector = 0;
  ops.ioctlWords(ops.ctx, gpio, kGpioPictureSelector, &selector, 1);
  const uint16_t* picture = selector != 0 ? pictures.pictureA : pictures.pictureB;

  SendTwo(ops, fb, 1, 0);
  SendThree(ops, fb, 2, 0, 1);
  SendThree(ops, fb, 0, 0, 1);
  ops.sleepSeconds(ops.ctx, kPanelSettleSeconds);
  SendTwo(ops, fb, 6, 0);

  void* frame = nullptr;
  // A failed open or map leaves frame null, which skips drawing and unmapping but not the hold or
  // the done request.
  int mem = ops.openFile(ops.ctx, "/dev/mem", O_RDWR);
  if (mem < 0) {
    ops.print(ops.ctx, "mmap error\n");
  } else {
    frame = ops.mapMemory(ops.ctx, kFrameBytes, mem, kFramePhysicalAddress);
  }
  if (frame != nullptr) {
    frame_DrawRotated(static_cast<uint16_t*>(frame), picture);
  }

  ops.sleepSeconds(ops.ctx, kHoldSeconds);
  ops.ioctlWords(ops.ctx, gpio, kGpioSplashDone, nullptr, 0);
  ops.closeFile(ops.ctx, gpio);

  if (frame != nullptr) {
    ops.unmapMemory(ops.ctx, frame, kFrameBytes);
  }
  if (mem >= 0) {
    ops.closeFile(ops.ctx, mem);
  }
  if (fb >= 0) {
    ops.closeFile(ops.ctx, fb);
  }
  return 0;
}
