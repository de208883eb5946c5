// Records shared by the vector renderer and the drawing pass.
//
// The drawing pass (display list) writes shape render records, edge definitions, fill styles
// and span tables; the renderer only reads them, except for the scanline fill's work fields
// (the head byte and head word of each fill style, back at 0 after every row, and the cursor
// of the edge-set header). Everything here is a plain record; the layouts are fixed because
// the preparation stores fills back to back and addresses them by byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basic_types.h"

struct EngineHandle;
struct ResourceCache;
struct ParseContext;
struct Actor;

// ---------------------------------------------------------------------------------------------
// Edges

// One y-monotonic piece of a shape outline with a fill on at least one side.
// Coordinates are in 1/2^shift pixel (shift 4 for every preparation); yTop and yBottom lie on
// whole rows. A group's definitions are followed by a sentinel whose yTop is kVisEdgeSentinelY.
struct VisEdgeDef {
    uint8_t straight;  // 1 straight, 0 quadratic curve
    uint8_t direction; // 1 when drawn top to bottom, 255 when reversed (read as a signed byte)
    int32_t xTop;
    int32_t yTop;
    int32_t xBottom;
    int32_t yBottom;
    int32_t cx;
    int32_t cy;
    uint16_t fillStyle0; // kVisNoStyle for none
    uint16_t fillStyle1;
    uint8_t shift;
};

constexpr int32_t kVisEdgeSentinelY = 0x7fffffff;
constexpr uint16_t kVisNoStyle = 0xFFFF;

// An edge crossing the rows being scanned; records come from the canvas's edge pool.
struct VisActiveEdge {
    uint8_t straight;
    const VisEdgeDef* def;
    int32_t lastRow;   // first row the edge no longer crosses
    int32_t direction; // +1 or -1
    uint16_t fillStyle0;
    uint16_t fillStyle1;
    VisActiveEdge* prev;
    VisActiveEdge* next;
    int32_t x;      // (xFixed + 0x8000) >> 16
    int32_t dx;     // 16.16 change of x to the top of the next row
    int32_t xFixed; // 16.16 x at the top of the current row
};

// The active edges of one shape fill, in x order; null-terminated at both ends.
struct VisActiveList {
    uint16_t count;
    VisActiveEdge* head;
};

// The edge-set header inside a shape render record.
struct VisEdgeSetHeader {
    uint16_t reserved;
    uint16_t defCount;
    uint32_t cursor; // work field of the scanline fill
    int16_t minX;
    int16_t minY;
    int16_t maxX;
    int16_t maxY;
};

// ---------------------------------------------------------------------------------------------
// Shape render records

struct ShapeEdge {
    uint8_t straight;
    uint8_t shift;
    int32_t x0;
    int32_t y0;
    int32_t cx;
    int32_t cy;
    int32_t x1;
    int32_t y1;
};

struct StyleChange {
    uint32_t endIndex;
    uint16_t fillStyle0;
    uint16_t fillStyle1;
    uint16_t lineStyle;
    uint16_t reserved;
};

struct VisLineStyle {
    uint16_t width; // whole pixels
    uint16_t alpha; // 0 to 255
    uint16_t colour; // RGB565
};

// One style group of an actor's shape; offsets are bytes from the start of this record
// except lineStylesOffset and the fill table entries, which count from the fill base.
struct ShapeRenderRecord {
    uint8_t hasFills;
    uint8_t maxLineWidth;
    uint32_t edgeCount;
    uint32_t styleChangeCount;
    uint32_t edgesOffset;
    uint32_t styleChangesOffset;
    VisEdgeSetHeader header;
    uint32_t fillCount;
    uint32_t fillTableOffset;
    uint32_t lineStylesOffset;
    uint32_t matricesOffset;
};

// ---------------------------------------------------------------------------------------------
// Fill styles

enum VisFillKind : uint32_t {
    kVisFillSolid = 0,
    kVisFillGradient = 1,
    kVisFillBitmap = 2,
    kVisFillExtents = 3, // extents only: nothing is painted
};

// The common head of every fill style. inStack and stackNext are work fields of the scanline
// fill (the fill-style stack of a row is threaded through the fills themselves); the parser and
// the preparation leave them 0.
struct VisFillStyle {
    uint8_t inStack;
    uint32_t kind;
    VisFillStyle* stackNext;
};

struct VisSolidFill {
    VisFillStyle head;
    uint8_t alpha;
    uint16_t fillIndex;
    uint16_t colour; // RGB565
};

constexpr int kVisRampSize = 256;

// Gradient fill; its stops (VisGradientStop) follow at stopsOffset from the fill's start in a
// shape definition; colour-transformed copies carry no stops.
struct VisGradient {
    VisFillStyle head;
    uint8_t radial;   // nonzero: index = distance from the centre
    uint8_t hasAlpha; // 1: the members with the alpha ramp paint it
    uint8_t stopCount;
    uint8_t matrixIndex;
    uint16_t fillIndex;
    uint32_t stopsOffset;
    Matrix16 matrix;
    uint16_t rampA[kVisRampSize];    // RGB565, channels truncated
    uint8_t alphaRamp[kVisRampSize]; // all 255 without alpha
    uint16_t rampB[kVisRampSize];    // RGB565, channels rounded to the nearest step
};

struct VisGradientStop {
    uint8_t alpha;
    uint8_t ratio;
    uint16_t colour;
};

struct VisBitmapFill {
    VisFillStyle head;
    uint8_t alpha;
    uint8_t clipped; // 1 clipped, 0 repeating
    uint8_t copied;  // used only in the colour-transformed block
    uint8_t matrixIndex;
    uint16_t bitmapId; // 0xFFFF for none
    uint16_t fillIndex;
    Matrix16 matrix;       // bitmap pixels to shape space
    uint8_t runTimeBitmap; // 1: runTimeBitmapRef names the bitmap record directly
    void* runTimeBitmapRef;
};

// The bitmap record as the renderer reads it (bitmap definitions and the run-time bitmaps of
// BitmapData share this head).
struct VisBitmapRecord {
    uint16_t type; // CharacterType
    const uint8_t* pixels; // set at draw time to the record's address plus pixelOffset
    uint32_t pixelOffset;
    uint32_t pixelBytes;
    uint16_t width; // also the row stride in pixels
    uint16_t height;
    uint16_t keyColour;
    uint8_t keyed;
    uint8_t hasAlpha; // 3 bytes per pixel: alpha, colour low byte, colour high byte (premultiplied)
};

// ---------------------------------------------------------------------------------------------
// Clip spans

// A clip layer's span table: one engine-heap block, offsets from its start.
// counts (u32 per row) and rowOffsets (u32 per row) follow the header; spans are VisClipSpan.
struct VisClipSpans {
    Rect16 bounds; // rows bounds.y1 .. bounds.y2
    uint32_t countsOffset; // always sizeof(VisClipSpans)
    uint32_t rowOffsetsOffset; // 0: a table without rows
};

// [x0, x1] at the row's top, each end moving by its slope across the row; 1/256 pixel.
struct VisClipSpan {
    int32_t x0;
    int32_t x1;
    int32_t dx0;
    int32_t dx1;
};

// ---------------------------------------------------------------------------------------------
// Canvas

constexpr int kVisEdgeBlockRecords = 70;
constexpr int kVisMaxEdgeBlocks = 100;

// The render target: an RGB565 frame with an optional alpha plane, the constant tables and the
// per-canvas working storage. The owner reserves the record; vis_canvasInit fills it.
struct VisCanvas {
    const uint16_t* sineTable;      // 65 entries
    const uint16_t* squareTable;    // 257 entries
    const uint8_t* red5To8;         // 32 entries
    const uint8_t* green6To8;       // 64 entries
    const uint8_t* blue5To8;        // 32 entries
    const uint16_t* reciprocal16;   // 513 entries, 65536 / i
    const uint32_t* reciprocal23;   // 513 entries, 2^23 / i
    const uint32_t* hypotTable;     // 66 entries
    const uint32_t* curveStepTable; // 129 entries
    EngineHandle* kernel;           // allocation context of every buffer the canvas owns
    ResourceCache* resourceCache;
    ParseContext* parseContext;
    uint8_t* alphaPlane; // null when the frame has none
    uint16_t* frame;
    uint32_t width; // also the row pitch of frame and alphaPlane
    uint32_t height;
    VisActiveEdge* edgeFreeList;
    VisActiveEdge* edgeBlocks[kVisMaxEdgeBlocks];
    uint8_t edgeBlockCount;
    uint16_t edgeFreeCount;
    uint16_t* accumLine;
    uint8_t* coverageLine;
    int32_t accumMinX;
    int32_t accumMaxX;
    uint8_t rowBitmapAlpha;
    uint8_t antiAlias; // 1 on, 0 off
    uint8_t* lineMask;
    int32_t* lineMaskMinX;
    int32_t* lineMaskMaxX;
    uint32_t ditherCounter;
};

// ---------------------------------------------------------------------------------------------
// Span function types (solid and gradient members; the bitmap members follow the same scheme)

using VisEdgeSolidFn = void (*)(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour,
                                uint8_t alpha, uint16_t* pixel, uint8_t* alphaByte);
using VisEdgeGradientFn = void (*)(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                   int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte);
using VisSpanGradientFn = void (*)(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow,
                                   const VisGradient* fill, int32_t xStart, int32_t xEnd, int32_t y,
                                   const Matrix16* matrix);
using VisEdgeBitmapFn = void (*)(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill,
                                 int32_t y, const Matrix16* matrix, const VisBitmapRecord* bitmap,
                                 const ColorXform* cxform, uint16_t* pixel, uint8_t* alphaByte);
using VisSpanBitmapFn = void (*)(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow,
                                 const VisBitmapFill* fill, const VisBitmapRecord* bitmap, int32_t xStart,
                                 int32_t xEnd, int32_t y, const ColorXform* cxform, const Matrix16* matrix);
