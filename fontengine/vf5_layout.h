// The layout loop: turns a UTF-16 string into glyphs (cache, embedded strike
// or outline), adds their advances and, in drawing mode, hands each glyph to
// the current canvas's blitter.
#pragma once

#include <cstdint>

#include "vf5_library.h"
#include "vf5_size.h"
#include "vf5_slot.h"

inline constexpr std::int32_t kVf5LayoutDraw = 0;
inline constexpr std::int32_t kVf5LayoutMeasure = 1;

std::int32_t vf5_LayoutText(VF5_Library* lib, VF5_Size* size, std::int32_t x, std::int32_t y,
                            const std::uint16_t* text, std::int32_t n, std::int32_t mode);
std::int32_t vf5_ChooseRenderMode(const VF5_GlyphSlot* slot, std::uint32_t style);
