// Outline decomposition: walks an outline as move/line/conic commands through
// a table of callbacks, transforming it on the way; and the extent callbacks
// that decide an outline's orientation from its leftmost point.
#pragma once

#include <cstdint>

#include "vf5_outline.h"

struct VF5_OutlineCallbacks {
  // Called once per glyph (and per component, nested 1); box in whole pixels.
  int (*beginGlyph)(void* context, std::uint32_t glyph, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                    std::int32_t yMax, std::int32_t nested);
  int (*beginContour)(void* context);
  int (*moveTo)(void* context, std::int32_t x, std::int32_t y);
  int (*lineTo)(void* context, std::int32_t x, std::int32_t y);
  int (*conicTo)(void* context, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y);
  // n carries no stable meaning (next contour's end index, or the contour count).
  int (*endContour)(void* context, std::int32_t n);
  int (*endGlyph)(void* context);
};

void vf5_DecomposeOutline(void* context, VF5_Outline* outline, const VF5_Matrix* matrix, std::int32_t dx,
                          std::int32_t dy, std::int32_t nested, const VF5_OutlineCallbacks* callbacks);
std::int32_t vf5_OutlineOrientation(VF5_Outline* outline);

int vf5_ExtentBeginGlyph(void* context, std::uint32_t glyph, std::int32_t xMin, std::int32_t yMin,
                         std::int32_t xMax, std::int32_t yMax, std::int32_t nested);
int vf5_ExtentBeginContour(void* context);
int vf5_ExtentMoveTo(void* context, std::int32_t x, std::int32_t y);
int vf5_ExtentLineTo(void* context, std::int32_t x, std::int32_t y);
int vf5_ExtentConicTo(void* context, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y);
int vf5_ExtentEndContour(void* context, std::int32_t n);
int vf5_ExtentEndGlyph(void* context);

extern const VF5_OutlineCallbacks vf5_extent_callbacks;
