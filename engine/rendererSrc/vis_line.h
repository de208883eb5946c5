// Lines and strokes: single segments of any width (anti-aliased or aliased, opaque or into the
// translucent-line mask), wide segments with corner wedges at changes of orientation, and the
// two shape strokers that cut outlines into segments and compose translucent runs.
//
// Coordinates of segments are 16.16 pixels; widths whole pixels. Every line call returns the
// segment's orientation: 1 x-major, 0 y-major.
#pragma once

#include <cstdint>

#include "vis_types.h"

// One segment of colour and alpha. Alpha below 255 writes the translucent-line mask when the
// canvas has one (the strokers open it), else blends straight into the frame. straight is 1 for
// a whole straight edge of a shape, 0 for one step of a flattened curve.
int32_t vis_drawLineAA(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint16_t colour, uint32_t width, uint8_t alpha, uint8_t straight,
                       const VisClipSpans* clipSpans, const Matrix16* fillMatrices);
// An opaque segment: vis_drawLineAA with alpha 255 under anti-aliasing, else an aliased thick
// line (clip spans are not consulted).
int32_t vis_drawLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     uint16_t colour, uint32_t width, uint8_t straight, const VisClipSpans* clipSpans,
                     const Matrix16* fillMatrices);

// A segment connected to the previous one (its orientation prevXMajor, -1 for none, and its
// directions +1/-1), with a corner wedge at its start when the orientation changes.
int32_t vis_drawWideLineAA(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, uint16_t colour, uint32_t width, uint8_t alpha, int32_t prevXMajor,
                           int32_t prevDirX, int32_t prevDirY, uint8_t straight,
                           const VisClipSpans* clipSpans, const Matrix16* fillMatrices);
int32_t vis_drawWideLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, uint16_t colour, uint32_t width, int32_t prevXMajor, int32_t prevDirX,
                         int32_t prevDirY, uint8_t straight, const VisClipSpans* clipSpans,
                         const Matrix16* fillMatrices);
// A right isosceles triangle with legs of `size` (16.16) at the corner (x, y): dirX < 1 puts the
// horizontal leg left of the corner, dirY < 0 the wedge above it. Returns 0 (callers ignore it).
int32_t vis_fillCornerWedge(VisCanvas* canvas, const Rect16* clip, int32_t x, int32_t y, int32_t size,
                            uint16_t colour, uint8_t alpha, int32_t dirX, int32_t dirY,
                            const Matrix16* fillMatrices);

// Strokes a render record's edges with its line styles (lineStyleCount entries; a style index
// at or past the count strokes nothing). vis_strokeShape serves records whose widest line is at
// most 4 pixels, vis_strokeShapeWide the others. 1 done, 0 when the translucent-line mask
// cannot be allocated (lines drawn before stay).
int32_t vis_strokeShape(VisCanvas* canvas, const Rect16* clip, const ShapeRenderRecord* record,
                        const VisClipSpans* clipSpans, const VisLineStyle* lineStyles,
                        uint32_t lineStyleCount, const Matrix16* fillMatrices);
int32_t vis_strokeShapeWide(VisCanvas* canvas, const Rect16* clip, const ShapeRenderRecord* record,
                            const VisClipSpans* clipSpans, const VisLineStyle* lineStyles,
                            uint32_t lineStyleCount, const Matrix16* fillMatrices);
// The horizontal extent of a band segment on one row (1/256 pixel) for deltas |dx|, |dy| in 16.16
// and a width; *extraRows gets the rows an x-major band is widened by above and below.
int32_t vis_lineBandExtent(int32_t adx, int32_t ady, uint32_t width, int32_t* extraRows);
// The step of the curve parameter (1/256) for flattening a quadratic edge, or 256 when the curve
// is flat enough to draw as one line.
int32_t vis_curveFlatness(const VisCanvas* canvas, const ShapeEdge* edge);
