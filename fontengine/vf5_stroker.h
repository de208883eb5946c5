// Outline stroker: traces two offset curves ("borders") at a fixed radius on
// either side of every contour, joins them at corners, caps open ends and
// exports the result as an outline. Used for the two stroke text effects.
//
// Bounds: border arrays stop growing at kVf5BorderMaxPoints points, curve
// subdivision uses fixed stacks, and contour ends that are not ascending or
// run past the points fail the stroke (the outline is then left unchanged).
#pragma once

#include <cstdint>

#include "vf5_fixed.h"
#include "vf5_outline.h"
#include "vf5_pool.h"

// Border tags.
inline constexpr std::uint8_t kVf5BorderOn = 1;
inline constexpr std::uint8_t kVf5BorderCubic = 2;
inline constexpr std::uint8_t kVf5BorderBegin = 4;
inline constexpr std::uint8_t kVf5BorderEnd = 8;
inline constexpr std::uint32_t kVf5BorderMaxPoints = 1u << 22;

inline constexpr std::int32_t kVf5CapButt = 0, kVf5CapRound = 1, kVf5CapSquare = 2;
inline constexpr std::int32_t kVf5JoinRound = 0, kVf5JoinBevel = 1, kVf5JoinMiter = 2;

struct VF5_StrokeBorder {
  std::uint32_t count;
  std::uint32_t capacity;
  std::int32_t* x;
  std::int32_t* y;
  std::uint8_t* tags;
  std::uint8_t movable;
  std::int32_t start;
  std::uint8_t valid;
  VF5_Pool* pool;
};

struct VF5_Stroker {
  VF5_Angle angleIn, angleOut;
  std::int32_t centreX, centreY;
  std::uint8_t firstPoint;
  std::uint8_t open;
  VF5_Angle subpathAngle;
  std::int32_t subpathStartX, subpathStartY;
  std::int32_t lineCap;
  std::int32_t lineJoin;
  VF5_Fixed miterLimit;
  std::int32_t radius;
  VF5_StrokeBorder borders[2];
  VF5_Pool* pool;
};

std::int32_t vf5_StrokeOutline(VF5_Outline* outline, std::int32_t width);
std::int32_t vf5_StrokeOutlineOuter(VF5_Outline* outline, std::int32_t width);
std::int32_t vf5_StrokeOne(VF5_Outline* outline, std::int32_t width);
std::int32_t vf5_StrokeOneOuter(VF5_Outline* outline, std::int32_t width);
std::int32_t vf5_StrokeComposite(VF5_Outline* outline, std::int32_t width, std::int32_t depth);
std::int32_t vf5_StrokeCompositeOuter(VF5_Outline* outline, std::int32_t width, std::int32_t depth);
VF5_Stroker* vf5_StrokerNew(VF5_Outline* outline);
void vf5_StrokerSet(VF5_Stroker* stroker, std::int32_t radius, std::int32_t cap, std::int32_t join, VF5_Fixed miterLimit);
std::int32_t vf5_StrokerParseOutline(VF5_Stroker* stroker, const VF5_Outline* outline, std::int32_t open);
std::int32_t vf5_StrokerLineTo(VF5_Stroker* stroker, const VF5_Vector* to);
std::int32_t vf5_StrokerConicTo(VF5_Stroker* stroker, const VF5_Vector* control, const VF5_Vector* to);
std::int32_t vf5_StrokerCubicTo(VF5_Stroker* stroker, const VF5_Vector* c1, const VF5_Vector* c2, const VF5_Vector* to);
std::int32_t vf5_StrokerCap(VF5_Stroker* stroker, VF5_Angle angle, int side);
std::int32_t vf5_StrokerEndSubpath(VF5_Stroker* stroker);
std::int32_t vf5_StrokerGetCounts(VF5_Stroker* stroker, std::uint32_t* points, std::uint32_t* contours);
void vf5_StrokerExport(VF5_Stroker* stroker, VF5_Outline* outline);
void vf5_StrokerFree(VF5_Stroker* stroker);
// Border primitives.
std::int32_t vf5_BorderGrow(VF5_StrokeBorder* border, std::uint32_t n);
std::int32_t vf5_BorderLineTo(VF5_StrokeBorder* border, VF5_Vector to, bool movable);
std::int32_t vf5_BorderArcTo(VF5_StrokeBorder* border, VF5_Vector centre, std::int32_t radius, VF5_Angle start,
                             VF5_Angle sweep);
void vf5_BorderClose(VF5_StrokeBorder* border, bool reverse);
