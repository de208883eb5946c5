// Auto-hinter: fits glyph outlines to the pixel grid by analysing their shape
// (no font instructions are run). A glyph's points are copied into hinter
// records, grouped into segments (straight runs along one axis), linked into
// stems and gathered into edges; the edges are moved to good pixel positions
// and the points follow. CJK glyphs are fitted in both directions, every other
// glyph only in x, with its y scale nudged so the face's x-height is whole.
//
// Outside input: every walk over points, contours and segments is bounded by
// the counts read from the glyph; contour ends that are not ascending or run
// past the points end the glyph's analysis (it is then only scaled).
#pragma once

#include <cstdint>

#include "tt_font.h"
#include "vf5_fixed.h"
#include "vf5_outline.h"
#include "vf5_pool.h"
#include "vf5_slot.h"

// Point flags.
inline constexpr std::uint16_t kVf5HintConic = 0x1;
inline constexpr std::uint16_t kVf5HintCubic = 0x2;
inline constexpr std::uint16_t kVf5HintControl = kVf5HintConic | kVf5HintCubic;
inline constexpr std::uint16_t kVf5HintTouchX = 0x40;
inline constexpr std::uint16_t kVf5HintTouchY = 0x80;
inline constexpr std::uint16_t kVf5HintWeak = 0x100;
inline constexpr std::uint16_t kVf5HintInflection = 0x200;

// Direction codes.
inline constexpr std::int8_t kVf5DirRight = 1;
inline constexpr std::int8_t kVf5DirLeft = -1;
inline constexpr std::int8_t kVf5DirUp = 2;
inline constexpr std::int8_t kVf5DirDown = -2;
inline constexpr std::int8_t kVf5DirNone = 4;

inline constexpr std::uint8_t kVf5SegmentRound = 0x1;
inline constexpr std::uint8_t kVf5EdgeRound = 0x1;
inline constexpr std::uint8_t kVf5EdgeFitted = 0x4;

inline constexpr std::int32_t kVf5MaxWidths = 16;
inline constexpr std::int32_t kVf5BlueZoneCount = 6;
inline constexpr std::uint32_t kVf5BlueTop = 0x2;
inline constexpr std::uint32_t kVf5BlueXHeight = 0x4;

inline constexpr std::uint32_t kVf5ScalerNoX = 0x1;
inline constexpr std::uint32_t kVf5ScalerNoY = 0x2;
inline constexpr std::uint32_t kVf5ScalerRoundSides = 0x4;

// Results of the hinting operations.
inline constexpr std::int32_t kVf5HintOk = 0;
inline constexpr std::int32_t kVf5HintBadComponents = 1;
inline constexpr std::int32_t kVf5HintNoSlot = 2;
inline constexpr std::int32_t kVf5HintNoPoints = 4;
inline constexpr std::int32_t kVf5HintNoMemory = 5;
inline constexpr std::int32_t kVf5HintNoHinter = 7;

struct VF5_HintEdge;

struct VF5_HintPoint {
  std::uint16_t flags;
  std::int8_t inDir;
  std::int8_t outDir;
  std::int32_t ix, iy;  // initial (scaled) position, 26.6
  std::int16_t fx, fy;  // font units
  std::int32_t x, y;    // current position, 26.6
  std::int32_t u, v;    // work values
  VF5_HintPoint* next;
  VF5_HintPoint* prev;
};

struct VF5_HintSegment {
  std::uint8_t flags;
  std::int8_t dir;
  std::int16_t pos;
  std::int16_t min, max;
  std::int16_t height;
  VF5_HintEdge* edge;
  VF5_HintSegment* edgeNext;
  VF5_HintSegment* link;
  VF5_HintSegment* serif;
  std::int32_t linkCount;
  std::int32_t score;
  std::int32_t length;
  VF5_HintPoint* first;
  VF5_HintPoint* last;
  VF5_HintPoint** contour;
};

struct VF5_HintEdge {
  std::int16_t fpos;
  std::int32_t opos;  // initial, 26.6
  std::int32_t pos;   // fitted, 26.6
  std::uint8_t flags;
  std::int8_t dir;
  std::int32_t scale;  // interpolation scale to the next edge, 16.16
  VF5_HintEdge* link;
  VF5_HintEdge* serif;
  VF5_HintSegment* first;
  VF5_HintSegment* last;
};

struct VF5_AxisHints {
  std::int32_t segmentCount, segmentCapacity;
  VF5_HintSegment* segments;
  std::int32_t edgeCount, edgeCapacity;
  VF5_HintEdge* edges;
  std::int32_t majorDir;
};

struct VF5_StemWidth {
  std::int32_t org;  // font units
  std::int32_t cur;  // 26.6
  std::int32_t fit;  // 26.6
};

struct VF5_BlueZone {
  std::int32_t ref[3];    // initial (font units), scaled, fitted
  std::int32_t shoot[3];  // the same for the overshoot
  std::uint32_t flags;
};

struct VF5_AxisMetrics {
  VF5_Fixed scale;
  std::int32_t delta;
  std::int32_t widthCount;
  VF5_StemWidth widths[kVf5MaxWidths];
  std::int32_t edgeDistanceThreshold;
  std::int32_t standardWidth;
  std::int32_t blueCount;
  VF5_BlueZone blues[kVf5BlueZoneCount];
  std::int32_t lastInScale, lastInDelta;
  std::int32_t lastScale, lastDelta;
};

struct VF5_HintedMetrics {
  std::int32_t width, height, horiBearingX, horiBearingY, horiAdvance, vertBearingX, vertBearingY, vertAdvance;
};

struct VF5_Hinter {
  std::uint32_t cjk;
  tt_font* face;
  VF5_GlyphSlot* slot;
  VF5_Fixed xScale, yScale;
  std::int32_t xDelta, yDelta;
  std::uint32_t unitsPerEm;
  VF5_AxisMetrics axis[2];
  VF5_Fixed pointXScale;
  std::int32_t pointXDelta;
  VF5_Fixed pointYScale;
  std::int32_t pointYDelta;
  std::int32_t pointCapacity, pointCount;
  VF5_HintPoint* points;
  std::int32_t contourCapacity, contourCount;
  VF5_HintPoint** contours;
  VF5_AxisHints axisHints[2];
  std::uint32_t scalerFlags;
  std::uint32_t hintFlags;
  std::int32_t lsbPhantom, rsbPhantom;
  // Font-unit metrics of the glyph being hinted.
  std::int32_t fxMin, fyMin, fxMax, fyMax;
  std::int32_t fAdvance, fLsb;
  std::int32_t fWidth, fHeight, fHoriBearingX, fHoriBearingY, fVertBearingX, fVertBearingY, fVertAdvance;
  VF5_HintedMetrics metrics;
  VF5_Pool* pool;
};

static_assert(sizeof(VF5_HintedMetrics) == 8 * sizeof(std::int32_t));

// --- Hinting a glyph and fitting its edges ---
VF5_Hinter* vf5_HinterCreate(VF5_Pool* pool);
void vf5_HinterDestroy(VF5_Hinter* hinter);
std::int32_t vf5_Autohint(tt_font* face, VF5_GlyphSlot* slot, std::uint32_t unused);
std::int32_t vf5_HintComposite(VF5_Hinter* hinter, tt_font* face, VF5_GlyphSlot* slot, VF5_Outline* outline,
                               std::int32_t depth);
std::int32_t vf5_HintOutline(VF5_Hinter* hinter, tt_font* face, VF5_GlyphSlot* slot, std::int32_t mode);
std::int32_t vf5_HintGlyph(VF5_Hinter* hinter, VF5_Outline* outline);
std::int32_t vf5_GetHintedMetrics(tt_font* face, std::int32_t out[8]);
void vf5_SetLoaderFlag(std::uint32_t value);
// Stem widths (26.6 distance, sign kept) for Latin and CJK glyphs.
std::int32_t vf5_StemWidthLatin(VF5_Hinter* hinter, std::int32_t dim, std::int32_t dist, std::uint32_t baseFlags,
                                std::uint32_t stemFlags);
std::int32_t vf5_StemWidth(VF5_Hinter* hinter, std::int32_t dim, std::int32_t dist, std::uint32_t baseFlags,
                           std::uint32_t stemFlags);
std::int32_t vf5_AlignStem(VF5_HintEdge* e1, VF5_HintEdge* e2, std::int32_t offset, std::int32_t dim);
void vf5_FitEdgesLatin(VF5_Hinter* hinter, std::int32_t dim);
void vf5_FitEdgesCJK(VF5_Hinter* hinter, std::int32_t dim);
void vf5_AlignStrongPoints(VF5_Hinter* hinter, std::int32_t dim);
void vf5_AlignWeakPoints(VF5_Hinter* hinter, std::int32_t dim);

// --- Face analysis, blue zones, stem widths, digit advances ---
void vf5_AutohintFaceInit(tt_font* face);
void vf5_AnalyseFace(VF5_Hinter* hinter, tt_font* face);
void vf5_ScaleAxis(VF5_Hinter* hinter, std::int32_t dim);

// --- Glyph analysis ---
std::int8_t vf5_Direction(std::int32_t dx, std::int32_t dy);
std::int32_t vf5_LoadHintPoints(VF5_Hinter* hinter);
std::int32_t vf5_ComputeSegments(VF5_Hinter* hinter, std::int32_t dim);
void vf5_LinkSegmentsLatin(VF5_Hinter* hinter, std::int32_t dim, std::uint32_t unitsPerEm);
void vf5_ComputeRoundCJK(VF5_Hinter* hinter, std::int32_t dim);
void vf5_LinkSegmentsCJK(VF5_Hinter* hinter, std::int32_t dim);
std::int32_t vf5_ComputeEdgesLatin(VF5_Hinter* hinter, std::int32_t dim);
std::int32_t vf5_ComputeEdgesCJK(VF5_Hinter* hinter, std::int32_t dim);
std::int32_t vf5_InsertEdge(VF5_Pool* pool, VF5_AxisHints* axis, std::int32_t fpos, VF5_HintEdge** out);
// Returns the hinter's tables (points, contours, segments, edges) to its pool.
void vf5_HinterFreeTables(VF5_Hinter* hinter);
