// bootprep: runs once at boot. Reads the SD-card state, probes the battery driver
// when no card is in, shows the boot picture in the frame memory, attaches and
// mounts the NAND file systems, loads the clock drivers and sets the system clock.
#pragma once

#include <cstdint>

#include "sysops.h"

// GPIO request that fills in an int: 0 no card, non-zero a card is present.
inline constexpr unsigned long kGpioSdCardState = 9;
// Printed SD-card state when the GPIO driver cannot be asked.
inline constexpr int32_t kSdStateUnknown = -1;

// The boot picture into a mapped frame (see frame_DrawRotated).
void bootprep_DrawBootImage(uint16_t* frame, const uint16_t* picture);

// The main sequence; returns the exit status (0, or 1 when the battery driver is
// missing while no card is in). `picture` is the 320 x 240 boot picture.
int bootprep_Run(const SysOps& ops, const uint16_t* picture);

// The alternative mount sequence straight from the NAND block device; the main
// sequence does not run it.
void bootprep_MountNandMtd(const SysOps& ops);
