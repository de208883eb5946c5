// Glyph outline loading from the glyf table: simple glyphs become contours of
// points, composite glyphs a list of components (newest first) whose outlines
// are already moved into the composite's space.
//
// Outside input: numberOfContours 0 is an empty outline; flag and coordinate
// reads are bounded by the glyph's data (a short glyph loads empty); composite
// nesting is limited in depth and in the number of glyphs one load may visit.
#pragma once

#include <cstdint>

#include "tt_font.h"
#include "vf5_outline.h"

// Composite nesting below this depth only (fonts need a handful of levels).
inline constexpr std::int32_t kTtMaxComponentDepth = 16;
// Glyphs one top-level load may visit, so that wide self-referencing
// composites stay bounded.
inline constexpr std::int32_t kTtMaxComponentLoads = 1024;

// Process-wide: while 0 (always, in this system) the loader applies each
// component's transform to the points under it.
extern std::uint32_t vf5_loader_flag;

VF5_Outline* tt_font_LoadGlyph(tt_font* face, VF5_Stream* stream, std::uint32_t glyph);
void tt_font_TransformComponent(VF5_Component* component, VF5_Component* target, std::int32_t depth);
void tt_font_CountOutline(const VF5_Outline* outline, std::int32_t* contours, std::int32_t* points);
