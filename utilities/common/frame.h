// The display's frame memory and the built-in pictures written into it.
//
// Pictures are landscape, 320 x 240 RGB565, rows of 320 pixels top to bottom. The
// panel's frame is portrait, 240 x 320, rows of 240 pixels; it lives in physical
// memory at 0x2a00000 and is reached by mapping /dev/mem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

inline constexpr int32_t kPictureWidth = 320;
inline constexpr int32_t kPictureHeight = 240;
inline constexpr size_t kPicturePixels = static_cast<size_t>(kPictureWidth) * kPictureHeight;
inline constexpr size_t kFrameBytes = kPicturePixels * sizeof(uint16_t);  // 153,600
inline constexpr off_t kFramePhysicalAddress = 0x2a00000;
inline constexpr int32_t kFrameWidth = kPictureHeight;   // 240
inline constexpr int32_t kFrameHeight = kPictureWidth;   // 320

// Copies a picture into the frame turned a quarter: frame pixel (row i, column j)
// takes picture pixel (row j, column 319 - i), so the picture's right-most column
// becomes the frame's top row. Nothing is cleared first.
void frame_DrawRotated(uint16_t* frame, const uint16_t* picture);

// The built-in pictures, made at build time from the PNG files under utilities/art/.
extern const uint16_t kBootPicture[kPicturePixels];
extern const uint16_t kSplashPictureA[kPicturePixels];
extern const uint16_t kSplashPictureB[kPicturePixels];
