// Scanline shape fill, span dispatch, anti-aliased spans with the accumulate mode, and the
// solid and gradient span members.
//
// vis_fillShape scans one style group row by row; on each row the active edges are walked in
// x order while a stack of fill styles (threaded through the fills) tracks which fill is on
// top; the span between two crossings is painted through vis_fillSpan (or vis_fillSpanClipped
// under a clip layer). With anti-aliasing, span ends carry the edge's crossing over the whole
// row in 1/256 pixel and vis_fillSpanAA shades the partially covered pixels. On rows with three
// or more crossings of a multi-fill group the partial pixels are summed in the canvas's
// accumulation lines and resolved once per row, so that fills meeting at an edge leave no seam.
//
// Renderer operations return 1 for success and 0 for failure.
#pragma once

#include <cstdint>

#include "vis_types.h"

// Span modes of vis_fillSpanAA.
enum VisSpanKind : uint32_t {
    kVisSpanSolid = 0,    // p1 colour (u16*), p2 alpha (u8*)
    kVisSpanGradient = 1, // p1 the VisGradient
    kVisSpanBitmap = 2,   // p1 the VisBitmapFill, p2 the bitmap record, p3 the actor
    kVisSpanLine = 3,     // p1 colour (u16*), p2 alpha (u8*), p3 cap (u8*)
};

// Fills one style group. 1 done (also when nothing lies in the clip), 0 when no active-edge
// record is available (every active edge is released again; rows already drawn stay).
int32_t vis_fillShape(VisCanvas* canvas, const Rect16* clip, VisEdgeSetHeader* header, const VisEdgeDef* defs,
                      const uint16_t* order, const Actor* actor, uint32_t fillCount, const VisClipSpans* clipSpans,
                      uint8_t* fillBase, const uint32_t* fillTable, const Matrix16* fillMatrices);
// One row of vis_fillShape.
int32_t vis_fillScanline(VisCanvas* canvas, const Rect16* clip, int32_t y, VisActiveList* list,
                         VisEdgeSetHeader* header, const VisEdgeDef* defs, const uint16_t* order, const Actor* actor,
                         const VisClipSpan* clipRow, uint32_t clipRowCount, uint32_t fillCount, uint8_t* fillBase,
                         const uint32_t* fillTable, const Matrix16* fillMatrices);
// Cuts a span by the row's clip spans and paints every piece. Returns 1.
int32_t vis_fillSpanClipped(VisCanvas* canvas, const Rect16* clip, const Actor* actor, VisFillStyle* fill,
                            int32_t x0, int32_t slope0, int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow,
                            uint8_t* alphaRow, const VisClipSpan* clipRow, uint32_t clipRowCount, uint8_t accumulate,
                            const Matrix16* fillMatrices, const VisEdgeDef* startEdge, const VisEdgeDef* endEdge);
// Paints one span x0 <= x < x1 of row y with the fill (x in pixels, or in 1/256 pixel with
// slopes under anti-aliasing). 1, or 0 when a bitmap fill's bitmap cannot be found.
int32_t vis_fillSpan(VisCanvas* canvas, const Rect16* clip, const Actor* actor, VisFillStyle* fill, int32_t x0,
                     int32_t slope0, int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow, uint8_t* alphaRow,
                     uint8_t accumulate, const Matrix16* fillMatrices, const VisEdgeDef* startEdge,
                     const VisEdgeDef* endEdge);
// 1 when pixel x of row y lies inside a span of the row (x * 256 within [x0, x1] inclusive).
int32_t vis_clipSpansContain(const VisClipSpans* clipSpans, int32_t x, int32_t y);

// Paints one span of one row with anti-aliased ends: the left edge crosses the row from x0 to
// x0 + slope0, the right edge from x1 to x1 + slope1 (1/256 pixel). Columns L..R, limited to
// the clip's columns. Always 1.
int32_t vis_fillSpanAA(VisCanvas* canvas, const Rect16* clip, int32_t L, int32_t R, int32_t x0, int32_t slope0,
                       int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow, uint8_t* alphaRow, const void* p1,
                       const void* p2, const void* p3, uint32_t kind, uint8_t accumulate,
                       const Matrix16* fillMatrices, const VisEdgeDef* startEdge, const VisEdgeDef* endEdge);
// Coverage 0..255 of pixel (px, py) by a curved definition, or -1 when the definition is null
// or straight or the curve does not cross the pixel as required.
int32_t vis_edgeCoverage(int32_t px, const VisEdgeDef* def, int32_t py, uint8_t side, uint8_t fromRight,
                         uint8_t mode, int32_t limit);

// Solid edge pixels (coverage 1..255).
void vis_edgeSolidOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t alpha,
                         uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeSolidAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t alpha,
                        uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeSolidAccumOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t alpha,
                              uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeSolidAccumAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t alpha,
                             uint16_t* pixel, uint8_t* alphaByte);

// Gradient edge pixels (not dithered; ramp A).
void vis_edgeGradientRadialOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                  int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientRadialAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                 int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientLinearOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                  int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientLinearAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                 int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientAccumRadialOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                       int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientAccumRadialAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                      int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientAccumLinearOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                       int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeGradientAccumLinearAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                      int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);

// Gradient interiors: columns xStart <= x < xEnd of row y, dithered between ramps A and B.
void vis_spanGradient(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                      int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix);
void vis_spanGradientAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                           int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix);
void vis_spanGradientAccum(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                           int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix);
void vis_spanGradientAccumAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                                int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix);

// count pixels of a solid colour blended by alpha (nothing when count < 1).
void vis_spanSolid(uint16_t* pixel, uint8_t* alphaByte, uint16_t colour, int32_t count, uint8_t alpha);
// Approximation of sqrt(u^2 + v^2) through the canvas tables.
uint32_t vis_gradientDistance(const VisCanvas* canvas, int32_t u, int32_t v);

// The two accumulate updates of column x with colour k (exposed for the bitmap members).
// Partial: weight c, rescale numerator n, limit Z; minusOneAt256 takes c - 1 when the sum is
// exactly 256.
void vis_accumPartial(VisCanvas* canvas, int32_t x, uint16_t k, uint32_t c, uint32_t n, uint32_t Z,
                      bool minusOneAt256);
void vis_accumFull(VisCanvas* canvas, int32_t x, uint16_t k);

// Bitmap members, one per colour key (Keyed), opaque fill (Opaque, else Alpha) and identity
// colour transform (no Cxform), direct or accumulate (Accum). Interiors paint xStart <= x < xEnd
// of row y; edge members paint one pixel with a coverage of 1 to 255. The bitmap record's
// pixel pointer must be set. The members with an identity transform do not read cx.
void vis_spanBitmapOpaque(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapKeyedOpaque(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapOpaqueCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapKeyedAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapKeyedOpaqueCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAlphaCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapKeyedAlphaCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumOpaque(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumKeyedOpaque(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumOpaqueCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumKeyedAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumKeyedOpaqueCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumAlphaCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_spanBitmapAccumKeyedAlphaCxform(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
    const VisBitmapRecord* bitmap, int32_t xStart, int32_t xEnd, int32_t y, const ColorXform* cx, const Matrix16* matrix);
void vis_edgeBitmapOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapKeyedOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapOpaqueCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapKeyedAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapKeyedOpaqueCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAlphaCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapKeyedAlphaCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumKeyedOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumOpaqueCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumKeyedAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumKeyedOpaqueCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumAlphaCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);
void vis_edgeBitmapAccumKeyedAlphaCxform(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,
    const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte);

// The span and edge members of a bitmap span, chosen by K, O, I and the mode.
struct VisBitmapMembers {
    VisSpanBitmapFn span;
    VisEdgeBitmapFn edge;
};
// keyed, opaque, identity as 0/1; accumulate selects the accumulate members.
VisBitmapMembers vis_bitmapMembers(uint8_t keyed, uint8_t opaque, uint8_t identity, uint8_t accumulate);
// The bitmap record of a bitmap fill, its pixel pointer set: the fill's run-time record, or the
// bitmap character from the resource cache. *found is 0 when the fill has a bitmap id whose
// record is missing or is not a bitmap; null with *found 1 when the fill names no bitmap.
VisBitmapRecord* vis_bitmapOfFill(VisCanvas* canvas, const VisBitmapFill* fill, const Actor* actor, uint8_t* found);
