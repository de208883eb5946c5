// fbsplash: unmounts the NAND data file system, then shows one of two built-in
// full-screen pictures straight in the frame memory after a fixed series of display
// driver requests, holds it two seconds and ends with GPIO request 2.
#pragma once

#include <cstdint>

#include "sysops.h"

// GPIO request that fills in an int: non-zero shows picture A, 0 picture B.
inline constexpr unsigned long kGpioPictureSelector = 12;
// GPIO request sent last, with no argument.
inline constexpr unsigned long kGpioSplashDone = 2;
// Display driver requests on /dev/fb0: two and three 32-bit values.
inline constexpr unsigned long kFbRequestTwoWords = 0x4008445a;
inline constexpr unsigned long kFbRequestThreeWords = 0x400c444d;
// Pause between tries to open /dev/GPIO.
inline constexpr unsigned kGpioRetryMillis = 100;

struct SplashPictures {
  const uint16_t* pictureA;  // shown when the selector is non-zero
  const uint16_t* pictureB;  // shown when it is 0
};

// The whole program; returns the exit status (0).
int fbsplash_Run(const SysOps& ops, const SplashPictures& pictures);
