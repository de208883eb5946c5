// The row builders behind every span table: one pixel row of one style group's edge
// definitions (even-odd rule), or one rectangle, merged into the spans a row already holds.
//
// Callers own the row's span array, its count and a work buffer of 16-byte items. Both
// builders leave the row untouched when they answer "too small", so the caller can grow the
// buffer (result 0: double the work buffer) or the table (result 2: more span room) and call
// again with the same row.
#pragma once

#include <cstdint>

#include "vis_types.h"

// A crossing of an edge with the row being built: x and its change over the row in 1/256
// pixel, and the links of the work list sorted by x, then dx (indexes, -1 = none).
struct SpanCrossing {
    int32_t x;
    int32_t dx;
    int32_t prev;
    int32_t next;
};
static_assert(sizeof(SpanCrossing) == sizeof(VisClipSpan), "work items also hold a row's spans");

enum : int32_t {
    QVA_ROW_WORK_SHORT = 0,  // the work buffer is too small
    QVA_ROW_DONE = 1,
    QVA_ROW_ROOM_SHORT = 2,  // the row needs more span room
};

// Merges the spans of `row` of one group (definitions in units of 1 << shift per pixel) into
// the row's `spans` (*spanCount of them, sorted, disjoint). `room` is how many spans the row
// may hold in all.
int32_t qva_actorsPoolDrawingRowSpans(const VisEdgeDef* defs, uint32_t count, uint8_t shift, int32_t row,
                                      VisClipSpan* spans, uint32_t* spanCount, SpanCrossing* work,
                                      uint32_t capacity, uint32_t room);
// Merges [x1, x2] of the rectangle into the row when y1 <= row < y2 (else 0, nothing done).
int32_t qva_actorsPoolDrawingMergeRectSpan(const Rect16* rect, int32_t row, VisClipSpan* spans, uint32_t* spanCount,
                                           SpanCrossing* work, uint32_t room);

// The head of a button's hit mask; the rows of bits follow it.
struct ButtonHitMask {
    uint32_t corner1;      // x1 low 16 bits, y1 high
    uint32_t corner2;      // x2, y2
    uint16_t bytesPerRow;  // (x2 - x1 + 8) >> 3
    uint16_t rows;         // y2 - y1 + 1
};
