// nandwriter: rewrites the console's NAND flash from the image /mnt/sd/lumo_ubifs.img:
// erases both flash partitions, formats the first from the image and the second
// empty, runs the verify script and shows a success or failure picture.
#pragma once

#include "sysops.h"

// Exit status after a failed step (the image missing, an erase or a format failing).
inline constexpr int kNandWriteFailed = 1;

// The whole program; returns 0 after success, kNandWriteFailed after a failure.
int nandwriter_Run(const SysOps& ops);
