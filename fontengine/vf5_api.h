// The font engine's library API: library lifetime, fonts and sizes, metrics,
// string measuring and drawing, colours and rotation. Text is UTF-16 (16-bit
// code units in machine order) with an explicit count; a 0 unit also ends it.
#pragma once

#include <cstdint>

#include "vf5_cache.h"
#include "vf5_canvas.h"
#include "vf5_library.h"
#include "vf5_size.h"

inline constexpr std::uint32_t kVf5DefaultTextColor = 0xFFFFFFFF;
inline constexpr std::uint32_t kVf5DefaultBoxColor = 0xFF000000;

VF5_Library* vf5_Init(std::int32_t total, std::int32_t cache, std::uint32_t unusedWord);
void vf5_Exit(VF5_Library* lib);
void vf5_DestroyAllPools();
std::int32_t vf5_LoadFont(VF5_Library* lib, const char* path);

std::int32_t vf5_GetAscent(const VF5_Size* size, std::int32_t h);
std::int32_t vf5_GetDescent(const VF5_Size* size, std::int32_t h);
std::int32_t vf5_GetLineGap(const VF5_Size* size, std::int32_t h);
std::int32_t vf5_GetLineHeight(const VF5_Size* size, std::int32_t h);
std::uint32_t vf5_GetGlyphIndex(const VF5_Size* size, std::uint16_t code);
// The hmtx advance as 16.16 pixels, scaled by the pixel height (not the width).
std::int32_t vf5_GetGlyphAdvance(const VF5_Size* size, std::uint32_t glyph);

std::int32_t vf5_StrLen16(const std::uint16_t* s);
std::int32_t vf5_StrBytes16(const std::uint16_t* s);
std::int32_t vf5_GetStringWidth(VF5_Library* lib, VF5_Size* size, const std::uint16_t* text, std::int32_t n);
std::int32_t vf5_GetFitLength(std::int32_t maxWidth, VF5_Library* lib, VF5_Size* size, const std::uint16_t* text,
                              std::int32_t n);
std::int32_t vf5_DrawString(VF5_Library* lib, VF5_Size* size, std::int32_t x, std::int32_t y,
                            const std::uint16_t* text, std::int32_t n);

void vf5_SetColor(VF5_Library* lib, std::uint32_t color);
std::uint32_t vf5_GetColor(VF5_Library* lib);
std::uint32_t vf5_GetBoxColor(VF5_Library* lib);
void vf5_SetBox(VF5_Library* lib, std::uint32_t color, std::uint32_t enabled);
void vf5_SetEffectColor(VF5_Library* lib, std::uint32_t color);
std::uint32_t vf5_GetEffectColor(VF5_Library* lib);
void vf5_SetRotation(VF5_Library* lib, std::int32_t degrees);
