/*
 * Parses the command first. For mount, it makes sure /mnt/sd exists, then asks the mount table
 * whether a card is already mounted. Only when none is, it tries the device nodes in order and
 * runs the first match's mount command through the shell. If the table still cannot be opened
 * after mounting /proc, that counts as no card. Umount is a single shell command.
 */
#include "sdmount.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t kMountPointMode = 0755;

struct SdDevice {
  const char* node;
  const char* command;
};

// Tried in order; the first node that exists is mounted.
const SdDevice kSdDevices[] = {
    {"/dev/mmcblk0p1", "mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcblk0p1 /mnt/sd"},
    {"/dev/mmcsd/disc0/part1",
     "mount -t vfat -o iocharset=utf8,noatime,async /dev/mmcsd/disc0/part1 /mnt/sd"},
    {"/dev/discs/disc0/part1",
     "mount -t vfat -o iocharset=utf8,noatime,async /dev/discs/disc0/part1 /mnt/sd"},
};

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

SdCommand sdmount_ParseCommand(int argc, char* const argv[]) {
  SdCommand command = kSdCommandNone;
  // Later arguments win: "mount umount" yields umount. Other words are ignored.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "mount") == 0) {
      command = kSdCommandMount;
    } else if (strcmp(argv[i], "umount") == 0) {
      command = kSdCommandUmount;
    }
  }
  return command;
}

bool sdmount_IsCardLine(const char* line) {
  // A prefix only: any path under these directories counts as a card.
  if (StartsWith(line, "/dev/mmcsd/") || StartsWith(line, "/dev/discs/")) {
    return true;
  }
  static const char kMmcNode[] = "/dev/mmcblk0p1";
  size_t length = sizeof(kMmcNode) - 1;
  if (strncmp(line, kMmcNode, length) != 0) {
    return false;
  }
  // The whole first field, not a longer node such as /dev/mmcblk0p10.
  char after = line[length];
  return after == '\0' || after == ' ' || after == '\t' || after == '\n';
}

bool sdmount_TableHasCard(FILE* table) {
  // Whole lines: a long line is one line, never a second "line" made of its tail.
  char* line = nullptr;
  size_t capacity = 0;
  bool found = false;
  // getline grows one buffer and reuses it for each line. It is freed once after the loop, also
  // when nothing was read.
  while (getline(&line, &capacity, table) >= 0) {
    if (sdmount_IsCardLine(line)) {
      found = true;
      break;
    }
  }
  free(line);
  return found;
}

void sdmount_MountSdIfNeeded(const SysOps& ops) {
  FILE* table = ops.openText(ops.ctx, "/proc/mounts");
  if (table == nullptr) {
    // /proc may not be mounted yet; mount it once and read the table again.
    ops.runShell(ops.ctx, "mount /proc");
    table = ops.openText(ops.ctx, "/proc/mounts");
  }
  if (table != nullptr) {
    bool mounted = sdmount_TableHasCard(table);
    ops.closeText(ops.ctx, table);
    if (mounted) {
      return;
    }
  }

  ops.changeDir(ops.ctx, "/usr/orvo");
  ops.print(ops.ctx, "Mount device...\n");
  for (const SdDevice& device : kSdDevices) {
    // Any kind of path counts. The first one found ends the loop even when its mount command
    // fails.
    if (ops.pathKind(ops.ctx, device.node) != kSysPathMissing) {
      ops.runShell(ops.ctx, device.command);
      return;
    }
  }
}

int sdmount_Main(const SysOps& ops, int argc, char* const argv[]) {
  SdCommand command = sdmount_ParseCommand(argc, argv);
  sysops_Printf(ops, "main() cmd=%d\n", static_cast<int>(command));
  if (command == kSdCommandMount) {
    // Anything but a directory, including a missing path, leads to mkdir, whose result is not
    // checked.
    if (ops.pathKind(ops.ctx, "/mnt/sd") != kSysPathDirectory) {
      ops.makeDir(ops.ctx, "/mnt/sd", kMountPointMode);
    }
    sdmount_MountSdIfNeeded(ops);
  } else if (command == kSdCommandUmount) {
    ops.runShell(ops.ctx, "umount /mnt/sd");
  }
  return 0;
}
