/*
 * Copies a landscape picture into the portrait frame, walking frame rows and reading picture
 * columns from right to left.
 */
#include "frame.h"

void frame_DrawRotated(uint16_t* frame, const uint16_t* picture) {
  for (int32_t i = 0; i < kFrameHeight; ++i) {
    uint16_t* row = frame + static_cast<size_t>(i) * kFrameWidth;
    for (int32_t j = 0; j < kFrameWidth; ++j) {
      row[j] = picture[static_cast<size_t>(j) * kPictureWidth + (kPictureWidth - 1 - i)];
    }
  }
}
