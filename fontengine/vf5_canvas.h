// Render targets: a canvas wraps the caller's pixel buffer (row 0 at the top,
// rows packed at bytes-per-pixel x width) with a pixel format, a clip
// rectangle (right and bottom exclusive), an optional vertical colour
// gradient, and the glyph blitter and rectangle fill of its format.
#pragma once

#include <cstdint>

#include "vf5_pool.h"
#include "vf5_slot.h"

struct VF5_Library;

struct VF5_Rect {
  std::int32_t left, top, right, bottom;
};

// Glyph blitter: draws `bitmap` with its origin on the baseline at (x, y).
using VF5_BlitGlyphFn = void (*)(VF5_Library* lib, std::int32_t x, std::int32_t y, std::int32_t gradientHeight,
                                 std::int32_t gradientOffset, const VF5_Bitmap* bitmap, std::uint32_t color);
using VF5_FillRectFn = void (*)(VF5_Library* lib, const VF5_Rect* rect, std::uint32_t color, std::uint32_t unused);

inline constexpr std::uint32_t kVf5EffectGradient = 0x20;
inline constexpr std::int32_t kVf5FormatCount = 8;

struct VF5_Canvas {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  std::int32_t pitch;
  std::uint8_t* pixels;  // the caller's buffer
  std::uint8_t* plane;   // format 7 only, from the work pool
  std::uint32_t effectFlags;
  std::uint32_t gradientColor;
  std::int32_t format;
  std::int32_t clipLeft, clipTop, clipRight, clipBottom;
  VF5_BlitGlyphFn blitGlyph;
  VF5_FillRectFn fillRect;
  VF5_Pool* pool;
  VF5_Library* library;  // whose current canvas this may be (cleared on free)
};

std::int32_t vf5_CreateCanvas(VF5_Library* lib, std::int32_t width, std::int32_t height, std::int32_t format,
                              void* pixels);
void vf5_FreeCanvas(VF5_Canvas* canvas);
void vf5_SetClipRect(VF5_Canvas* canvas, std::int32_t left, std::int32_t top, std::int32_t right,
                     std::int32_t bottom);
void vf5_GetClipRect(const VF5_Canvas* canvas, VF5_Rect* out);
void vf5_SetCanvasPixels(VF5_Canvas* canvas, void* pixels);
void* vf5_GetCanvasPixels(const VF5_Canvas* canvas);
void vf5_SetCanvasPlane(VF5_Canvas* canvas, void* plane);
void* vf5_GetCanvasPlane(const VF5_Canvas* canvas);
void vf5_SetGradient(VF5_Library* lib, std::uint32_t on, std::uint32_t color);
void vf5_FillRect(VF5_Library* lib, const VF5_Rect* rect, std::uint32_t color, std::uint32_t unused);
void vf5_FillRectARGB(VF5_Library* lib, const VF5_Rect* rect, std::uint32_t color, std::uint32_t unused);
void vf5_SetRect(VF5_Rect* rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Glyph blitters, one per target packing.
void vf5_BlitGlyph16B(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                      std::uint32_t);
void vf5_BlitGlyph16(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                     std::uint32_t);
void vf5_BlitGlyph32(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                     std::uint32_t);
void vf5_BlitGlyphARGB(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                       std::uint32_t);
void vf5_BlitGlyph24(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                     std::uint32_t);
void vf5_BlitGlyph32Mono(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                         std::uint32_t);
void vf5_BlitGlyph24Mono(VF5_Library*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const VF5_Bitmap*,
                         std::uint32_t);
