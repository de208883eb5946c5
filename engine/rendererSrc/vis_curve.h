// Active edges and curve stepping: the per-canvas pool of active-edge records, activation of
// edge definitions into the active list, per-row stepping of straight and quadratic edges,
// the per-row re-sort, the fixed-point quadratic solvers and square roots, and the blend of
// the translucent-line coverage mask into the frame.
//
// Units: edge definitions in 1/2^shift pixel; active-edge x in 16.16 pixels; the solvers work
// in 1/64 pixel with the curve parameter t in 1/256 (t = 256 is the curve's end).
#pragma once

#include <cstdint>

#include "vis_types.h"

// Allocates block 0 of the pool (70 records threaded into a free ring). When the block cannot
// be allocated the pool starts empty and the first vis_edgeAlloc allocates one.
void vis_edgePoolInit(VisCanvas* canvas);
// Frees every block; the pool is not used afterwards.
void vis_edgePoolFree(VisCanvas* canvas);
// A free record (fields not cleared), or null when 100 blocks are in use or a block cannot be
// allocated. The most recently released record is handed out first.
VisActiveEdge* vis_edgeAlloc(VisCanvas* canvas);
// Returns a record whose links are no longer used by an active list.
void vis_edgeRelease(VisCanvas* canvas, VisActiveEdge* edge);
// Activates a definition at `row` (its first row, or a later one when the scan starts inside
// the edge) and inserts it into the list in x order. 1 when activated or nothing to do (an edge
// that crosses no row from `row` on), 0 when no record is available.
int32_t vis_edgeActivate(VisCanvas* canvas, int32_t row, const VisEdgeDef* def, VisActiveList* list);
// Advances a straight edge by one row.
void vis_edgeStepLine(int32_t row, VisActiveEdge* edge);
// Advances a curved edge to the top of `row` and aims it at the next row's top.
void vis_edgeStepCurve(VisCanvas* canvas, int32_t row, VisActiveEdge* edge);
// Restores the list's order by the key 2 * xFixed + dx (x at the middle of the row); equal keys
// keep their order.
void vis_edgeSortActive(VisActiveList* list);

// The "other" coordinate of the quadratic (p0, c, p1) where its "solve" coordinate equals T.
// out is not written for a curve that is flat on the solve axis.
void vis_quadXAtY(int32_t T, int32_t cOther, int32_t cSolve, int32_t p0Other, int32_t p0Solve,
                  int32_t p1Other, int32_t p1Solve, int32_t* out);
// The points (0, 1 or 2) where a quadratic reaches T on its solve axis, relative to its start:
// u, a = control minus start (other, solve), w, b = end minus start, T = target minus start.
int32_t vis_quadRoots(int32_t u, int32_t a, int32_t w, int32_t b, int32_t T, int32_t* out1, int32_t* out2);
// Like vis_quadXAtY, rounded and with 64-bit intermediates, for the coverage of one edge pixel.
void vis_quadCoverageX(int32_t T, int32_t cOther, int32_t cSolve, int32_t p0Other, int32_t p0Solve,
                       int32_t p1Other, int32_t p1Solve, int32_t* out);
// floor(sqrt(v)).
uint32_t vis_sqrtFixed(uint32_t v);
// floor(sqrt(v * 4^n)): sqrt(v) with n extra fraction bits.
uint32_t vis_isqrt(uint32_t v, uint32_t n);

// Blends the translucent-line mask over the clip rectangle into the frame (and the alpha plane)
// with the run's colour. Neither allocates nor frees.
void vis_flushLineMask(VisCanvas* canvas, const Rect16* clip, uint16_t colour);

// The coverage blend of RGB565 values: green with the 8-bit weight f, red and blue together
// with the 6-bit weight f >> 2.
inline uint16_t vis_mix565(uint16_t d, uint16_t s, uint32_t f) {
    const int32_t dg = d & 0x07E0;
    const int32_t drb = d & 0xF81F;
    const int32_t g = (dg + ((static_cast<int32_t>(f) * ((s & 0x07E0) - dg)) >> 8)) & 0xFFE0;
    const int32_t rb = (drb + ((static_cast<int32_t>(f >> 2) * ((s & 0xF81F) - drb)) >> 6)) & ~0x07E0;
    return static_cast<uint16_t>(g | rb);
}
