// sdmount: mounts the SD card's first partition on /mnt/sd unless a card is already
// mounted ("mount"), or unmounts it ("umount"). It exits 0 in every case: the
// scripts that run it read the mount table, not its status.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sysops.h"

enum SdCommand : int32_t {
  kSdCommandMount = 0,
  kSdCommandUmount = 1,
  kSdCommandNone = 2,
};

// The last "mount" or "umount" among the arguments (argv[1..]); none without one.
SdCommand sdmount_ParseCommand(int argc, char* const argv[]);

// True when one mount-table line shows a mounted card: it begins "/dev/mmcsd/" or
// "/dev/discs/", or its first field is "/dev/mmcblk0p1".
bool sdmount_IsCardLine(const char* line);

// True when the mount table already holds a card (reads the stream to its end or
// to the first card line).
bool sdmount_TableHasCard(FILE* table);

// Mounts the card unless the mount table shows one already.
void sdmount_MountSdIfNeeded(const SysOps& ops);

// The whole program; returns the exit status (0).
int sdmount_Main(const SysOps& ops, int argc, char* const argv[]);
