// Glyph slots (the raster context of one face), glyph bitmaps in the engine's
// pixel modes, the coverage sweep from the scan converter's cells, pixel-mode
// conversion and the two blur effects.
#pragma once

#include <cstdint>

#include "vf5_outline.h"
#include "vf5_pool.h"

// Pixel modes of a VF5_Bitmap.
inline constexpr std::int32_t kVf5ModeBgr32 = 0;   // 4 bytes: blue, green, red, 0
inline constexpr std::int32_t kVf5ModeRgb = 1;     // 3 bytes, edges tinted RGB
inline constexpr std::int32_t kVf5ModeBgr = 2;     // 3 bytes, edges tinted BGR
inline constexpr std::int32_t kVf5ModeRgb565 = 3;  // one 16-bit word
inline constexpr std::int32_t kVf5ModeGrey = 5;    // 8-bit coverage
inline constexpr std::int32_t kVf5ModeMono = 6;    // 1 bit, MSB first
inline constexpr std::int32_t kVf5RowEndBytes = 2;  // first/last covered column
inline constexpr std::uint8_t kVf5RowEndNone = 255;

struct VF5_Bitmap {
  std::uint32_t cacheKey;
  std::int32_t mode;
  std::int32_t left;  // pixels right of the pen
  std::int32_t top;   // pixels above the baseline
  std::int32_t width;
  std::int32_t rows;
  std::int32_t pitch;
  std::int32_t advance;
  VF5_Pool* pool;
  std::uint8_t* pixels;  // pitch * rows bytes, row 0 at the top; null when empty
};

struct VF5_SizePair {
  std::int32_t width;
  std::int32_t height;
};

struct VF5_GlyphSlot {
  VF5_SizePair* size;
  VF5_Outline* outline;  // not owned
  VF5_Bitmap* bitmap;    // owned
  std::int32_t currentX;
  std::int32_t currentY;
  std::int32_t xOrigin;
  std::int32_t left;
  std::int32_t bottom;
  std::int32_t right;
  std::int32_t top;
  std::int32_t rows;
  void* work1;  // owned work arrays (freed with the slot)
  void* work2;
  std::int32_t renderMode;
  VF5_Pool* pool;
  // Left and right side-bearing changes made by the auto-hinter (26.6).
  std::int32_t lsbDelta;
  std::int32_t rsbDelta;
};

inline constexpr std::int32_t kVf5SlotStartPixels = 20;

VF5_GlyphSlot* vf5_SlotCreate(VF5_Pool* pool);
void vf5_SlotFree(VF5_GlyphSlot* slot);
void vf5_SlotSetRenderMode(VF5_GlyphSlot* slot, std::int32_t mode);
void vf5_SlotSetOutline(VF5_GlyphSlot* slot, VF5_Outline* outline);
void vf5_SlotSetPixelSize(VF5_GlyphSlot* slot, const VF5_SizePair* size);
VF5_SizePair* vf5_NewSizeRecord(VF5_Pool* pool, std::int32_t width, std::int32_t height);
void vf5_SweepCells(VF5_GlyphSlot* slot);

// Bytes per row of a bitmap of this mode and width (0 for unknown modes).
std::int64_t vf5_BitmapPitch(std::int32_t mode, std::int32_t width);
VF5_Bitmap* vf5_BitmapNew(VF5_Pool* pool, std::int32_t left, std::int32_t top, std::int32_t width,
                          std::int32_t rows, std::int32_t mode);
void vf5_BitmapFree(VF5_Bitmap* bitmap);
VF5_Bitmap* vf5_BitmapClone(const VF5_Bitmap* bitmap);
VF5_Bitmap* vf5_BitmapConvert(const VF5_Bitmap* bitmap, std::int32_t mode);
void vf5_Blur3(VF5_Bitmap* bitmap);
void vf5_Blur5(VF5_Bitmap* bitmap);
