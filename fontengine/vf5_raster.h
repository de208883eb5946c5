// Anti-aliased scan converter: accumulates, per pixel cell of a glyph box, the
// signed cover (vertical extent of the edges crossing it) and area (the part
// of the cell right of those edges); vf5_SweepCells turns them into pixels.
#pragma once

#include <cstdint>

#include "vf5_fixed.h"
#include "vf5_outline.h"
#include "vf5_slot.h"

// Cells shared by every slot: one per pixel of the glyph box being rendered.
inline constexpr std::int32_t kVf5CellCount = 1 << 20;
extern std::int16_t vf5_cover_cells[kVf5CellCount];
extern std::int16_t vf5_area_cells[kVf5CellCount];

void vf5_RenderOutline(VF5_GlyphSlot* slot, VF5_Outline* outline, std::int32_t nested, const VF5_Matrix* matrix,
                       std::int32_t dx, std::int32_t dy);
void vf5_RenderOutlineHinted(VF5_GlyphSlot* slot, VF5_Outline* outline, std::int32_t nested,
                             const VF5_Matrix* matrix);
void vf5_RasterLineTo(VF5_GlyphSlot* slot, std::int32_t x, std::int32_t y);
void vf5_RasterConicTo(VF5_GlyphSlot* slot, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y);
void vf5_RasterRowLine(VF5_GlyphSlot* slot, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// Sets the slot's geometry and bitmap for a box in 26.6 and clears its cells;
// false (no bitmap) when the box is too large or memory runs out.
bool vf5_RasterBegin(VF5_GlyphSlot* slot, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                     std::int32_t yMax);
