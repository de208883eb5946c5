// Routes the GPIO device of a SysOps table through the platform's device seam, so
// that on a desktop /dev/GPIO can be a file of answers (see devseam.h); on the console
// the seam passes every call to the real device.
#pragma once

#include "sysops.h"

// Replaces the open, close and ioctl slots: /dev/GPIO goes through the seam, every
// other path and descriptor to the slots that were there before.
void sysops_UseDeviceSeam(SysOps& ops);
