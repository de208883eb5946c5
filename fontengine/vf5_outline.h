// Glyph outlines: contours of on/off-curve points (26.6 pixels after scaling,
// font units straight after loading), a box, an orientation, and for a
// composite glyph a list of components that own outlines of their own.
#pragma once

#include <cstdint>

#include "vf5_fixed.h"
#include "vf5_pool.h"

struct tt_font;
struct VF5_Outline;

// Component flags value meaning "offsets are x and y values".
inline constexpr std::uint32_t kVf5ComponentXYValues = 2;
// Tag bit 0: on-curve point. The stroker also writes kVf5TagCubic.
inline constexpr std::uint8_t kVf5TagOn = 1;
inline constexpr std::uint8_t kVf5TagCubic = 2;

struct VF5_Component {
  std::uint32_t glyphIndex;
  std::uint32_t flags;
  std::int32_t offsetX;
  std::int32_t offsetY;
  VF5_Matrix matrix;
  VF5_Component* next;
  VF5_Outline* outline;  // owned
  VF5_Pool* pool;
};

struct VF5_Outline {
  std::uint32_t glyphIndex;
  tt_font* face;
  std::uint32_t unitsPerEm;
  std::uint8_t* rawData;
  std::uint32_t rawSize;
  std::int16_t contourCount;
  std::int16_t xMin, yMin, xMax, yMax;
  std::uint32_t composite;
  std::int32_t pointCount;
  std::int16_t* contourEnds;
  std::uint8_t* tags;
  std::int32_t* x;
  std::int32_t* y;
  std::int32_t componentCount;
  VF5_Component* components;
  std::int32_t orientation;  // 1, -1, or 0 for an empty glyph
  std::uint32_t spare;
  std::uint32_t cjkFlag;  // set by the auto-hinter, read by the layout loop
  VF5_Pool* pool;
};

void vf5_OutlineTranslate(VF5_Outline* outline, std::int32_t dx, std::int32_t dy);
void vf5_OutlineTransform(VF5_Outline* outline, const VF5_Matrix* matrix);
void vf5_OutlineTransformMove(VF5_Outline* outline, const VF5_Matrix* matrix, const VF5_Vector* offset);
void vf5_Oblique(VF5_Outline* outline, std::int32_t unused = 0);
void vf5_ObliqueBack(VF5_Outline* outline, std::int32_t unused = 0);
void vf5_Embolden(VF5_Outline* outline, std::int32_t strength);
void vf5_EmboldenXY(VF5_Outline* outline, std::int32_t xStrength, std::int32_t yStrength);
void vf5_OutlineScaleToPixels(VF5_Outline* outline, std::int32_t pixelWidth, std::int32_t pixelHeight);
void vf5_OutlineComputeBox(VF5_Outline* outline);
void vf5_OutlineArrays(VF5_Outline* outline, int allocate, std::int32_t pointCount, std::int32_t contourCount);
void vf5_OutlineCopyNew(const VF5_Outline* source, VF5_Outline* destination);
void vf5_OutlineCopyInto(VF5_Outline* source, VF5_Outline* destination);
void vf5_OutlineAppend(const VF5_Outline* source, VF5_Outline* destination);
void vf5_OutlineFree(VF5_Outline* outline);
void vf5_ComponentFree(VF5_Component* component);
