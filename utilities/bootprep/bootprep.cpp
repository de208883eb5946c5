/*
 * Boot-time setup that works only through the SysOps callbacks, so every file, ioctl, mapping and
 * shell action can be redirected. bootprep_Run reads the SD-card state over GPIO and probes the
 * battery driver only when the state is 0. It then draws the boot picture into mapped frame memory
 * if it can, attaches UBI, waits, mounts the NAND volumes, and runs the clock commands.
 * bootprep_MountNandMtd shares only the clock step.
 */
#include "bootprep.h"

#include <fcntl.h>

#include "frame.h"

namespace {

// Run in this order: each command uses what the previous one mounted or attached.
const char* const kMountNandCommands[] = {
    "mount -t ubifs ubi1_0 /mnt/ubifs",
    "losetup /dev/loop7 /mnt/ubifs/vfat.img",
    "mount -t vfat -o iocharset=utf8 /dev/loop7 /mnt/nand",
};

// The RTC core module is loaded before the chip driver, and hwclock comes after both.
const char* const kClockCommands[] = {
    "insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-core.ko",
    "insmod /lib/modules/2.6.24/kernel/drivers/rtc/rtc-pollux_m41t80.ko",
    "hwclock --hctosys",
};

// The UBI device needs a moment after attaching before its volume mounts.
constexpr unsigned kAttachSettleSeconds = 1;

// Results of the shell commands are ignored, so a failing command does not stop the rest.
void RunClockCommands(const SysOps& ops) {
  for (const char* command : kClockCommands) {
    ops.runShell(ops.ctx, command);
  }
}

}  // namespace

void bootprep_DrawBootImage(uint16_t* frame, const uint16_t* picture) {
  frame_DrawRotated(frame, picture);
}

int bootprep_Run(const SysOps& ops, const uint16_t* picture) {
  // A GPIO driver that cannot be asked leaves the state unknown (-1): not "no card",
  // so the battery probe is skipped and the mounts go on.
  int32_t sdState = kSdStateUnknown;
  int gpio = ops.openFile(ops.ctx, "/dev/GPIO", O_RDONLY);
  if (gpio >= 0) {
    int32_t answer = 0;
    if (ops.ioctlWords(ops.ctx, gpio, kGpioSdCardState, &answer, 1) >= 0) {
      sdState = answer;
    }
  }
  sysops_Printf(ops, "sd_in=%d\n", static_cast<int>(sdState));

  // Only a definite 0 triggers the battery probe. The unknown state -1 and any card-present value
  // skip it.
  if (sdState == 0) {
    int battery = ops.openFile(ops.ctx, "/dev/pollux_batt", O_RDWR | O_NONBLOCK);
    if (battery < 0) {
      ops.print(ops.ctx, "open battery driver failed\n");
      // Returns before any mount or clock command runs.
      return 1;
    }
    ops.closeFile(ops.ctx, battery);
    ops.syncDisks(ops.ctx);
  }

  if (gpio >= 0) {
    ops.closeFile(ops.ctx, gpio);
  }
  ops.syncDisks(ops.ctx);

  // A failed open or mapping only costs the picture; the mounts still go on.
  void* frame = nullptr;
  int mem = ops.openFile(ops.ctx, "/dev/mem", O_RDWR);
  if (mem < 0) {
    ops.print(ops.ctx, "open(/dev/mem) fail!!\n");
  } else {
    frame = ops.mapMemory(ops.ctx, kFrameBytes, mem, kFramePhysicalAddress);
    if (frame == nullptr) {
      ops.closeFile(ops.ctx, mem);
      // Reset so the cleanup below does not close the descriptor a second time.
      mem = -1;
    }
  }

  if (frame != nullptr) {
    bootprep_DrawBootImage(static_cast<uint16_t*>(frame), picture);
  }

  ops.runShell(ops.ctx, "ubiattach /dev/ubi_ctrl -m 2");
  ops.sleepSeconds(ops.ctx, kAttachSettleSeconds);
  for (const char* command : kMountNandCommands) {
    ops.runShell(ops.ctx, command);
  }
  RunClockCommands(ops);

  // The frame stays mapped while the mount commands run and is released only afterwards.
  if (frame != nullptr) {
    ops.unmapMemory(ops.ctx, frame, kFrameBytes);
  }
  if (mem >= 0) {
    ops.closeFile(ops.ctx, mem);
  }
  ops.syncDisks(ops.ctx);
  return 0;
}

// Mounts the vfat volume straight from the block device, without the UBI attach or the loop
// device.
void bootprep_MountNandMtd(const SysOps& ops) {
  ops.runShell(ops.ctx, "mount -t vfat -o iocharset=utf8 /dev/mtdblock2 /mnt/nand");
  RunClockCommands(ops);
}
