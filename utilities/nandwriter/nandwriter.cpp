#include "nandwriter.h"

#include <fcntl.h>

namespace {

const char kImagePath[] = "/mnt/sd/lumo_ubifs.img";

// Steps whose failure ends the sequence, in order.
const char* const kEraseCommands[] = {
    "/usr/sbin/flash_eraseall /dev/mtd1",
    "/usr/sbin/flash_eraseall /dev/mtd2",
};
const char* const kFormatCommands[] = {
    "/usr/sbin/ubiformat -y /dev/mtd1 -f /mnt/sd/lumo_ubifs.img",
    "/usr/sbin/ubiformat /dev/mtd2",
};

int Fail(const SysOps& ops) {
  ops.print(ops.ctx, "Work Fail...\n");
  ops.runShell(ops.ctx, "sleep 1");
  ops.runShell(ops.ctx, "/usr/orvo/lumo_fail_img");
  return kNandWriteFailed;
}

// The image must be there and readable before the flash is erased: a missing card
// file must not leave the console with empty NAND.
bool ImageReadable(const SysOps& ops) {
  int fd = ops.openFile(ops.ctx, kImagePath, O_RDONLY);
  if (fd < 0) {
    return false;
  }
  ops.closeFile(ops.ctx, fd);
  return true;
}

}  // namespace

int nandwriter_Run(const SysOps& ops) {
  ops.runShell(ops.ctx, "date");
  ops.runShell(ops.ctx, "/usr/orvo/loading &");
  if (!ImageReadable(ops)) {
    return Fail(ops);
  }
  for (const char* command : kEraseCommands) {
    if (ops.runShell(ops.ctx, command) != 0) {
      return Fail(ops);
    }
  }
  ops.runShell(ops.ctx, "sleep 2");
  for (const char* command : kFormatCommands) {
    if (ops.runShell(ops.ctx, command) != 0) {
      return Fail(ops);
    }
  }
  ops.runShell(ops.ctx, "sleep 2");
  ops.print(ops.ctx, "Copy Contents ...\n");
  ops.runShell(ops.ctx, "/usr/orvo/verify_lumo_sd.sh");
  ops.print(ops.ctx, "Work Complete~!!!\n");
  ops.runShell(ops.ctx, "/usr/orvo/lumo_write_img");
  ops.runShell(ops.ctx, "date");
  return 0;
}
