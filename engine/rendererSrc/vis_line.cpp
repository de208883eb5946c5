// Lines, wide lines with corner wedges, and the shape strokers.
//
// An anti-aliased segment is drawn by one of three methods: axis-parallel straight edges as
// solid blocks of whole pixels (so that the outlines of rectangles stay crisp), near-vertical and
// horizontal curve steps as a rectangle with 1/16-pixel edge coverage, and every other segment
// as a band of constant horizontal extent per row whose ends go through the anti-aliased span
// (line mode). Translucent strokes write coverage capped at the line alpha into the canvas's
// line mask, so overlapping parts of one stroke never darken; the stroker blends the mask once
// per run of a style.
//
// Intermediate products that can leave 32 bits (band extents, clipping crossings, curve
// weights) are formed in 64 bits.
#include "vis_line.h"

#include <algorithm>
#include <cstring>

#include "basic_types.h"
#include "qv_knl_memory.h"
#include "vis_canvas.h"
#include "vis_curve.h"
#include "vis_fill_general.h"

namespace {

// Turns segments and shape outlines into pixels on a VisCanvas. vis_drawLine and vis_drawLineAA
// clip a segment, then send it to Bresenham runs when the canvas is not anti-aliased, or else to a
// solid block, a covered rectangle or the per-row band that emits spans through vis_fillSpanAA.
// The wide-line entry points draw the same segment and, when its orientation differs from the
// previous segment's orientation passed in by the caller, fill a triangular corner wedge at its
// start. The Stroker walks a ShapeRenderRecord's edges in style runs, flattening curves into short
// segments and carrying each segment's orientation and direction into the next call. For a
// translucent style it allocates the canvas's line mask and row extents before the run, and
// flushes and frees them before the next style is loaded.
constexpr int32_t kOne = 65536; // one pixel in 16.16
// Half a pixel in 16.16; added before a shift by 16 so that the shift rounds to the nearest pixel
// instead of flooring.
constexpr int32_t kHalf = 32768;
constexpr int32_t kSub = 256; // one pixel in 1/256
// Full coverage and full alpha; a pixel weight of exactly this value stores the colour without
// blending.
constexpr uint32_t kOpaque = 255;
constexpr int32_t kNarrow = 4096;        // a curve step narrower than 1/16 pixel is a covered rectangle
constexpr int32_t kSmallProduct = 32766; // clipping quotients through the reciprocal table below this
constexpr uint32_t kWideLimit = 4;       // lines wider than this get corner wedges
constexpr int32_t kFlat = 256;           // vis_curveFlatness: draw as one line
// vis_curveFlatness reads the step table only for control-point deviations up to this value;
// larger deviations get kSteepStep.
constexpr int32_t kMaxTableDev = 128;
constexpr int32_t kSteepStep = 20;
// Largest edge shift a record may carry: run rejects larger ones, and curve sampling shifts
// coordinates up by kMaxShift - shift to a common 1/64-pixel grid.
constexpr int32_t kMaxShift = 6;
constexpr int32_t kFarAway = -128 * kOne; // the wide stroker's first point connects to nothing

// Clip outcode bits. Above and Below exclude each other, as do Right and Left, so two ends sharing
// a bit lie beyond the same edge and can be rejected at once.
enum Outcode : uint32_t { kAbove = 1, kBelow = 2, kRight = 4, kLeft = 8 };

inline int64_t abs64(int64_t v) {
    return v < 0 ? -v : v;
}
// Arithmetic shift floors toward minus infinity: -kHalf (half a pixel left of 0) gives pixel -1,
// not 0.
inline int32_t floorPx(int64_t v) {
    return static_cast<int32_t>(v >> 16);
}
// Keeps the low 32 bits through an unsigned cast, so the narrowing is modular: 0x100000005 becomes
// 5.
inline int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint64_t>(v));
}
// Rounds a 16.16 y to the nearest whole row with halves going down the screen: 1.5 px (98304)
// gives row 2 (131072), 1.49 px gives row 1.
inline int64_t roundRow(int64_t y) {
    return ((y + kHalf) >> 16) << 16;
}
inline int32_t min32(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t max32(int32_t a, int32_t b) {
    return a > b ? a : b;
}
// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 truncates to -3 and becomes -4. b must not be 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Writes one pixel of a line with coverage c (0 .. 255): opaque lines paint the frame, translucent
// ones raise the mask byte (capped at the alpha) and widen the row's extent.
struct LinePainter {
    VisCanvas* canvas;
    // The mask is laid out over this rectangle: rows from y1, columns from x1, one byte per pixel,
    // the same size openMask allocates.
    const Rect16* clip;
    uint16_t colour;
    uint32_t alpha;

    // Only a translucent stroke with an open mask goes through the mask; without one, translucent
    // pixels blend straight into the frame, so overlaps of one stroke add up.
    bool toMask() const { return alpha < kOpaque && canvas->lineMask != nullptr; }

    void pixel(int32_t x, int32_t y, uint32_t c, bool solid) const {
        if (toMask()) {
            // The index is valid only for x, y inside the clip rectangle; every caller in the file
            // keeps its pixels there before calling.
            const int32_t stride = clip->x2 - clip->x1 + 1;
            const int32_t r = y - clip->y1;
            uint8_t* m = canvas->lineMask + r * stride + (x - clip->x1);
            // Solid pixels set the byte to the alpha; edge pixels add their coverage to what is
            // there, then the sum is capped. With alpha 128, a byte of 100 and coverage 60 gives
            // 160, stored as 128, so repeated edges never exceed the alpha.
            const uint32_t v = solid ? alpha : *m + c;
            *m = static_cast<uint8_t>(v < alpha ? v : alpha);
            // Per-row extent of touched columns, so the flush scans only those; openMask starts
            // min at the right edge and max at 0, so the first write sets both.
            canvas->lineMaskMinX[r] = min32(canvas->lineMaskMinX[r], x);
            canvas->lineMaskMaxX[r] = max32(canvas->lineMaskMaxX[r], x);
            return;
        }
        // Opaque, or translucent without a mask: straight into the frame with the weight.
        const uint32_t w = alpha >= kOpaque ? c : (solid ? alpha : c);
        const size_t at = static_cast<size_t>(y) * canvas->width + static_cast<size_t>(x);
        uint16_t* p = canvas->frame + at;
        *p = w == kOpaque ? colour : vis_mix565(*p, colour, w);
        // The alpha plane, when the canvas has one, is updated at the same index with the same
        // weight.
        if (canvas->alphaPlane != nullptr) {
            uint8_t* a = canvas->alphaPlane + at;
            *a = w == kOpaque ? static_cast<uint8_t>(kOpaque) : vis_alphaRule(*a, w);
        }
    }
};

// Both tests are needed: the clip rectangle itself may reach past the canvas or below zero.
bool insideCanvas(const VisCanvas* canvas, const Rect16* clip, int32_t x, int32_t y) {
    return x >= clip->x1 && x <= clip->x2 && y >= clip->y1 && y <= clip->y2 && x >= 0 && y >= 0 &&
           static_cast<uint32_t>(x) < canvas->width && static_cast<uint32_t>(y) < canvas->height;
}

// ---------------------------------------------------------------------------------------------
// Aliased thick line

uint32_t outcodeAliased(const Rect16* clip, int32_t x, int32_t y) {
    uint32_t c = 0;
    if (y > clip->y2) {
        c |= kBelow;
    } else if (y < clip->y1) {
        c |= kAbove;
    }
    if (x > clip->x2) {
        c |= kRight;
    } else if (x < clip->x1) {
        c |= kLeft;
    }
    return c;
}

// a + product / delta, the quotient through the reciprocal table while the product is small.
int32_t crossing(const VisCanvas* canvas, int32_t a, int64_t product, int64_t delta) {
    // A zero delta means the segment runs parallel to this edge; the start value is returned
    // unchanged and no division is made.
    if (delta == 0) {
        return a;
    }
    int64_t q;
    // Small products and 32-bit deltas go through basic_types_fixedDivSigned, whose result is
    // shifted down by 16 to match the whole-pixel quotient of the other branch; anything larger
    // divides directly in 64 bits, truncating toward zero.
    if (product >= -32767 && product <= kSmallProduct && delta >= INT32_MIN && delta <= INT32_MAX) {
        q = basic_types_fixedDivSigned(canvas, static_cast<int32_t>(product), static_cast<int32_t>(delta)) >>
            16;
    } else {
        q = product / delta;
    }
    return wrap32(a + q);
}

// Clips the whole-pixel segment; false when it is rejected.
bool clipAliased(const VisCanvas* canvas, const Rect16* clip, int32_t* x0, int32_t* y0, int32_t* x1,
                 int32_t* y1) {
    // Moves one outside end per pass to its crossing with the edge its outcode names. Example with
    // clip 0..99 by 0..99 and segment (-10, 50) to (50, 50): c0 is kLeft, dx is 60 and dy is 0, so
    // x becomes 0 and y is 50 + 10 * 0 / 60 = 50, giving the start (0, 50).
    uint32_t c0 = outcodeAliased(clip, *x0, *y0);
    uint32_t c1 = outcodeAliased(clip, *x1, *y1);
    // After integer rounding a moved end can still fall outside, so the pass count is capped at 8;
    // the final test then rejects the segment.
    for (int guard = 0; (c0 | c1) != 0 && guard < 8; ++guard) {
        if ((c0 & c1) != 0) {
            return false;
        }
        // The first end is moved while it is outside; after that, the second.
        const bool first = c0 != 0;
        const uint32_t code = first ? c0 : c1;
        const int64_t dx = int64_t{*x1} - *x0;
        const int64_t dy = int64_t{*y1} - *y0;
        int32_t x;
        int32_t y;
        // Above and below are handled before left and right; the other coordinate comes from the
        // line through both current ends.
        if ((code & (kAbove | kBelow)) != 0) {
            y = (code & kAbove) != 0 ? clip->y1 : clip->y2;
            x = crossing(canvas, *x0, (int64_t{y} - *y0) * dx, dy);
        } else {
            x = (code & kRight) != 0 ? clip->x2 : clip->x1;
            y = crossing(canvas, *y0, (int64_t{x} - *x0) * dy, dx);
        }
        if (first) {
            *x0 = x, *y0 = y;
            c0 = outcodeAliased(clip, x, y);
        } else {
            *x1 = x, *y1 = y;
            c1 = outcodeAliased(clip, x, y);
        }
    }
    return (c0 | c1) == 0;
}

// The Bresenham walk with runs across the minor axis whose length follows the width. Under a
// mask (clip spans) only the pixels inside it are written, as for every other stroke and fill;
// otherwise a masked shape's outline would show whole in aliased drawing.
void bresenham(const VisCanvas* canvas, const LinePainter& paint, const VisClipSpans* clipSpans, int32_t x0,
               int32_t y0, int32_t x1, int32_t y1, uint32_t width) {
    const int32_t dx = x1 - x0;
    const int32_t dy = y1 - y0;
    const int32_t adx = dx < 0 ? -dx : dx;
    const int32_t ady = dy < 0 ? -dy : dy;
    // Ties go y-major, so a 45-degree line steps one row per run.
    const bool yMajor = ady >= adx;
    const int32_t major = yMajor ? ady : adx;
    const int32_t minor = yMajor ? adx : ady;
    const int32_t majorStep = (yMajor ? dy : dx) < 0 ? -1 : 1;
    const int32_t minorStep = (yMajor ? dx : dy) < 0 ? -1 : 1;
    int32_t runStart = 0;
    int32_t runLength = 1;
    // s is minor / major in 8.8, so s * s / 2 is 16.16 and v is (1 + s*s/2) * width + 0.5.
    // runLength is v rounded down and runStart is minus half of it, which centres the run. Width 4
    // at slope 0 gives v = 294912, length 4, runs n-2..n+1; width 4 at 45 degrees (s = 256) gives
    // v = 425984, length 6, start -3.
    if (width > 1) {
        const int64_t s = basic_types_fixedDivSigned(canvas, 2 * minor, 2 * major) >> 8;
        const int64_t v = (((s * s) >> 1) + kOne) * int64_t{width} + kHalf;
        runStart = -static_cast<int32_t>(v >> 17);
        runLength = static_cast<int32_t>(v >> 16);
    }
    int32_t m = yMajor ? y0 : x0;
    int32_t n = yMajor ? x0 : y0;
    // Classic Bresenham decision term: the minor coordinate steps whenever it is not negative,
    // then it is pulled back by 2 * major.
    int32_t err = 2 * minor - major;
    for (int32_t i = 0; i <= major; ++i, m += majorStep) {
        // One run across the minor axis at major position m.
        int32_t lo = n + runStart;
        int32_t hi = lo + runLength - 1;
        // Runs whose major position lies outside the clip are skipped whole; the others are cut to
        // the clip's minor range before any pixel is written.
        const Rect16* clip = paint.clip;
        if (yMajor) {
            if (m >= clip->y1 && m <= clip->y2) {
                lo = max32(lo, clip->x1);
                hi = min32(hi, clip->x2);
                for (int32_t x = lo; x <= hi; ++x) {
                    // Each pixel is tested against the clip spans separately, since a run may
                    // cross span boundaries.
                    if (clipSpans == nullptr || vis_clipSpansContain(clipSpans, x, m) != 0) {
                        paint.pixel(x, m, kOpaque, true);
                    }
                }
            }
        } else if (m >= clip->x1 && m <= clip->x2) {
            lo = max32(lo, clip->y1);
            hi = min32(hi, clip->y2);
            for (int32_t y = lo; y <= hi; ++y) {
                if (clipSpans == nullptr || vis_clipSpansContain(clipSpans, m, y) != 0) {
                    paint.pixel(m, y, kOpaque, true);
                }
            }
        }
        if (err >= 0) {
            n += minorStep;
            err -= 2 * major;
        }
        err += 2 * minor;
    }
}

// How far a run of a thick aliased line reaches across the minor axis from the centre: a run is
// at most 1.5 widths long (the secant of a 45-degree slope, rounded), so three quarters of the
// width plus rounding. 0 for width 1.
int32_t aliasedReach(uint32_t width) {
    // Width is capped before the multiply so width * 3 stays within 32 bits. Width 8 reaches 8 * 3
    // / 4 + 2 = 8 pixels.
    return width <= 1 ? 0 : static_cast<int32_t>(std::min<uint32_t>(width, 65535) * 3 / 4 + 2);
}

// The rectangle a thick aliased line's centre is clipped to: the clip rectangle widened by the
// reach of its runs. Clipping the centre to the clip rectangle itself would drop the runs whose
// centre lies just outside but whose pixels reach in, so a wide line crossing the edge of a
// redrawn area would lose a notch there. Width 1 keeps the rectangle as it is.
Rect16 aliasedCentreClip(const Rect16* clip, uint32_t width) {
    const int32_t reach = aliasedReach(width);
    // Saturates to the int16 range so that the widened rectangle still fits Rect16: x2 = 32760
    // with reach 20 becomes 32767.
    auto widen = [](int32_t v) {
        return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(v, INT16_MIN), INT16_MAX));
    };
    return Rect16{widen(clip->x1 - reach), widen(clip->y1 - reach), widen(clip->x2 + reach),
                  widen(clip->y2 + reach)};
}

// The aliased line on whole pixels: the centre clipped to the widened rectangle, then Bresenham
// with every run cut to the clip rectangle. *drawn tells whether anything was left to draw.
int32_t aliasedLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    uint16_t colour, uint32_t width, uint32_t alpha, const VisClipSpans* clipSpans, bool* drawn) {
    // Ends floored to whole pixels.
    int32_t X0 = x0 >> 16, Y0 = y0 >> 16, X1 = x1 >> 16, Y1 = y1 >> 16;
    const Rect16 centreClip = aliasedCentreClip(clip, width);
    // The centre is clipped to the widened rectangle only; bresenham cuts each run to the real
    // clip through the painter's clip.
    const bool inside = clipAliased(canvas, &centreClip, &X0, &Y0, &X1, &Y1);
    const int32_t adx = X1 > X0 ? X1 - X0 : X0 - X1;
    const int32_t ady = Y1 > Y0 ? Y1 - Y0 : Y0 - Y1;
    // Orientation result, 1 for x-major and 0 otherwise, from the deltas clipAliased left behind;
    // it is returned even when nothing is drawn, so callers can keep tracking orientation.
    const int32_t r = ady < adx ? 1 : 0;
    *drawn = inside && width != 0 && alpha != 0;
    if (*drawn) {
        bresenham(canvas, LinePainter{canvas, clip, colour, alpha}, clipSpans, X0, Y0, X1, Y1, width);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Anti-aliased line

struct AAEnds {
    int64_t x0, y0, x1, y1;
};

// Clips against the clip rectangle widened by h; false when rejected. The y values are whole
// rows on entry; a moved end keeps its exact crossing.
bool clipWidened(const Rect16* clip, int64_t h, AAEnds* e) {
    // The clip edges in 16.16, as the ends are.
    const int64_t cx1 = int64_t{clip->x1} << 16, cx2 = int64_t{clip->x2} << 16;
    const int64_t cy1 = int64_t{clip->y1} << 16, cy2 = int64_t{clip->y2} << 16;
    // An end counts as outside only when it lies more than h beyond an edge; h is half the width,
    // or more for aliased runs, so for width 3 it is 1.5 px. y is rounded to its row first. Bits
    // in done are masked off, so an edge that has been handled once is never tried again for that
    // end.
    auto outcode = [&](int64_t x, int64_t y, uint32_t done) {
        const int64_t yr = roundRow(y);
        uint32_t c = 0;
        if (cy2 < yr - h) {
            c |= kBelow;
        } else if (cy1 > yr + h) {
            c |= kAbove;
        }
        if (cx2 < x - h) {
            c |= kRight;
        } else if (cx1 > x + h) {
            c |= kLeft;
        }
        return c & ~done;
    };
    uint32_t done0 = 0, done1 = 0;
    uint32_t c0 = outcode(e->x0, e->y0, 0);
    uint32_t c1 = outcode(e->x1, e->y1, 0);
    // Each pass marks one new bit done for one end, at most four per end, so the loop ends; an end
    // left outside is no longer counted.
    while ((c0 | c1) != 0) {
        if ((c0 & c1) != 0) {
            return false;
        }
        const bool first = c0 != 0;
        const uint32_t code = first ? c0 : c1;
        // The lowest set bit is handled first: above, below, right, left.
        uint32_t bit = kAbove;
        while ((code & bit) == 0) {
            bit <<= 1;
        }
        const int64_t dx = e->x1 - e->x0;
        const int64_t dy = e->y1 - e->y0;
        int64_t nx;
        int64_t ny;
        bool within;
        if (bit == kAbove || bit == kBelow) {
            const int64_t t = bit == kAbove ? cy1 - h : cy2 + h;
            // dx / den is the slope times 256, and (t - y0) is split into a shift by 4 before and
            // after the multiply to keep the product in range. With dy = 10 px, dx = 5 px and t -
            // y0 = 4 px: den = 2560, dx / den = 128, (262144 >> 4) * 128 >> 4 = 131072, so x moves
            // 2 px.
            const int64_t den = dy >> 8;
            nx = den != 0 ? e->x0 + ((((t - e->y0) >> 4) * (dx / den)) >> 4)
                          : e->x0 + (((t - e->y0) * dx) >> 8);
            ny = t;
            // The crossing is used only when it lies between the two ends; otherwise the end stays
            // put but the edge is still marked done.
            within = !(nx < e->x0 && nx < e->x1) && !(nx > e->x0 && nx > e->x1);
        } else {
            const int64_t t = bit == kRight ? cx2 + h : cx1 - h;
            const int64_t den = dx >> 8;
            ny = den != 0 ? e->y0 + ((((t - e->x0) >> 4) * (dy / den)) >> 4)
                          : e->y0 + (((t - e->x0) * dy) >> 8);
            nx = t;
            within = !(ny < e->y0 && ny < e->y1) && !(ny > e->y0 && ny > e->y1);
        }
        if (first) {
            done0 |= bit;
            if (within) {
                e->x0 = nx, e->y0 = ny;
            }
            c0 = outcode(e->x0, e->y0, done0);
        } else {
            done1 |= bit;
            if (within) {
                e->x1 = nx, e->y1 = ny;
            }
            c1 = outcode(e->x1, e->y1, done1);
        }
    }
    return true;
}

// Fills whole pixels from colLo to colHi and rowLo to rowHi, both ends inclusive, at full
// coverage, so axis-parallel straight edges have no soft border.
void solidBlock(const VisCanvas* canvas, const LinePainter& paint, const VisClipSpans* clipSpans,
                int32_t colLo, int32_t colHi, int32_t rowLo, int32_t rowHi) {
    const Rect16* clip = paint.clip;
    colLo = max32(colLo, clip->x1);
    colHi = min32(colHi, clip->x2);
    rowLo = max32(rowLo, clip->y1);
    rowHi = min32(rowHi, clip->y2);
    for (int32_t y = rowLo; y <= rowHi; ++y) {
        for (int32_t x = colLo; x <= colHi; ++x) {
            if (!insideCanvas(canvas, clip, x, y)) {
                continue;
            }
            if (clipSpans != nullptr && vis_clipSpansContain(clipSpans, x, y) == 0) {
                continue;
            }
            paint.pixel(x, y, kOpaque, true);
        }
    }
}

// The rectangle [L, R + 1) x [T, B + 1) with 1/16-pixel coverage at its borders.
void coveredRect(const VisCanvas* canvas, const LinePainter& paint, const VisClipSpans* clipSpans, int64_t L,
                 int64_t R, int64_t T, int64_t B) {
    // Whole pixel of each border; the right and bottom coverage falls in the pixel after cr and
    // rb, matching the half-open rectangle.
    const int32_t cl = floorPx(L), cr = floorPx(R), rt = floorPx(T), rb = floorPx(B);
    // Coverages in sixteenths. fl is the part of L's pixel right of L: L = 10.25 px gives (65536 -
    // 16384) >> 12 = 12. fr is the part of R's pixel past R, drawn in column cr + 1: R = 20.5 px
    // gives 8. A border on a whole pixel gives fl = 16 but fr = 0.
    const uint32_t fl = static_cast<uint32_t>((kOne - (L & 0xFFFF)) >> 12);
    const uint32_t fr = static_cast<uint32_t>((R & 0xFFFF) >> 12);
    const uint32_t ft = static_cast<uint32_t>((kOne - (T & 0xFFFF)) >> 12);
    const uint32_t fb = static_cast<uint32_t>((B & 0xFFFF) >> 12);
    const uint32_t a = paint.alpha;
    auto put = [&](int32_t x, int32_t y, uint32_t c, bool solid) {
        if (!insideCanvas(canvas, paint.clip, x, y)) {
            return;
        }
        if (clipSpans != nullptr && vis_clipSpansContain(clipSpans, x, y) == 0) {
            return;
        }
        paint.pixel(x, y, c, solid);
    };
    // Corners multiply two sixteenths, hence >> 8; edges use one, hence >> 4. With alpha 255, ft
    // 12 and fl 12 the corner gets 255 * 144 >> 8 = 143.
    put(cl, rt, (a * ft * fl) >> 8, false);
    put(cr + 1, rt, (a * ft * fr) >> 8, false);
    for (int32_t y = rt + 1; y <= rb; ++y) {
        put(cr + 1, y, (a * fr) >> 4, false);
    }
    put(cr + 1, rb + 1, (a * fb * fr) >> 8, false);
    put(cl, rb + 1, (a * fb * fl) >> 8, false);
    for (int32_t x = cl + 1; x <= cr; ++x) {
        put(x, rb + 1, (a * fb) >> 4, false);
    }
    for (int32_t x = cl + 1; x <= cr; ++x) {
        put(x, rt, (a * ft) >> 4, false);
    }
    for (int32_t y = rt + 1; y <= rb; ++y) {
        put(cl, y, (a * fl) >> 4, false);
    }
    // Interior pixels are solid: in a mask they set the byte to the alpha rather than adding to
    // it.
    for (int32_t y = rt + 1; y <= rb; ++y) {
        for (int32_t x = cl + 1; x <= cr; ++x) {
            put(x, y, a, true);
        }
    }
}

// The spans [x0, x1] of a clip-span row, or 0 spans.
uint32_t clipRowSpans(const VisClipSpans* spans, int32_t y, const VisClipSpan** row) {
    // Rows outside the span bounds have no spans, so nothing on them is drawn.
    if (y < spans->bounds.y1 || y > spans->bounds.y2) {
        return 0;
    }
    // Counts and row offsets are tables of 4-byte entries, one per row, at offsets from the start
    // of the VisClipSpans block; memcpy reads them without assuming alignment. Each row's spans
    // also start at an offset from that base.
    const auto* base = reinterpret_cast<const uint8_t*>(spans);
    const uint32_t index = static_cast<uint32_t>(y - spans->bounds.y1);
    uint32_t count;
    uint32_t offset;
    std::memcpy(&count, base + spans->countsOffset + index * 4, 4);
    std::memcpy(&offset, base + spans->rowOffsetsOffset + index * 4, 4);
    *row = reinterpret_cast<const VisClipSpan*>(base + offset);
    return count;
}

// Result of bandExtent.
struct BandExtent {
    int64_t L; // 8.8 pixels
    // Integer quotient of the x-major division, kept so that the extra rows can be derived from
    // it.
    int64_t q;
    // Fraction of that division in 1/256, with fewer true bits when the remainder is large.
    int64_t g;
};

// A and B are dx squared and dy squared on the same scale (pixels times 16). The y-major extent is
// 2 * (A + B) * width / (A + 2B) in 8.8; a vertical line of width 3 gives 768, 3 px. The x-major
// branch divides by (B + 2A), then scales by E / D. Example with dx = 2 px, dy = 1 px, width 1: N
// = 2560, den = 2304, q = 1, r = 256, g = 28, L = 568, about 2.22 px.
BandExtent bandExtent(int64_t D, int64_t E, int64_t adx, int64_t ady, uint32_t width) {
    const int64_t A = (E >> 4) * (E >> 4);
    const int64_t B = (ady >> 12) * (ady >> 12);
    const int64_t N = 2 * (A + B) * int64_t{width};
    BandExtent out{0, 0, 0};
    (void)adx;
    if (D >= E) {
        const int64_t den = A + 2 * B;
        if (den == 0) {
            return out;
        }
        out.L = (N / den) * 256 + ((N % den) << 8) / den;
        return out;
    }
    const int64_t den = B + 2 * A;
    const int64_t q = N / den;
    const int64_t r = N % den;
    int k = 0;
    // Finds the largest shift k, from 8 down to 1, for which r << k stays below 2^31: r below 2^23
    // allows 8, r below 2^30 allows only 1.
    for (int bits = 23, kk = 8; kk >= 1; ++bits, --kk) {
        if (r < (int64_t{1} << bits)) {
            k = kk;
            break;
        }
    }
    const int64_t g = k > 0 ? ((r << k) / den) << (8 - k) : 0;
    const int64_t e = g * E / D;
    int64_t integer = q * E / D + (e >> 8);
    int64_t fraction = (((q * E) % D) << 8) / D + (e % 256);
    // Carries whole pixels out of the fraction so that it stays within 0..255.
    if (fraction > 255) {
        integer += fraction >> 8;
        fraction &= 255;
    }
    out.L = integer * 256 + fraction;
    out.q = q;
    out.g = g;
    return out;
}

// Draws a sloped segment as one span per row: the left edge moves by the slope each row, and the
// right edge stays L (8.8) to its right. Each edge goes to vis_fillSpanAA with its move across the
// row in 1/256 pixel.
void band(VisCanvas* canvas, const Rect16* clip, const AAEnds& e, uint16_t colour, uint32_t width,
          uint8_t alpha, const VisClipSpans* clipSpans, const Matrix16* fillMatrices, int32_t minXpx,
          int32_t maxXpx) {
    int64_t xTop = e.x0, yTop = e.y0, xBot = e.x1, yBot = e.y1;
    // Orders the ends top to bottom by row.
    if (roundRow(e.y1) <= roundRow(e.y0)) {
        xTop = e.x1, yTop = e.y1, xBot = e.x0, yBot = e.y0;
    }
    const int64_t dx = xBot - xTop;
    const int64_t ady = abs64(yBot - yTop);
    const int64_t adx = abs64(dx);
    // D and E are |dy| and |dx| in 1/256 pixel. The caller sends other pieces on a single row
    // elsewhere; a band with no rows draws nothing.
    const int64_t D = ady >> 8;
    const int64_t E = adx >> 8;
    const int64_t s = dx < 0 ? -1 : 1;
    if (D == 0) {
        return;
    }
    const BandExtent ext = bandExtent(D, E, adx, ady, width);
    const int64_t L = ext.L;
    // H is half of one row's x move in 8.8. The left edge starts half the extent left of the top
    // end, less half a row's move, plus half a pixel (128).
    const int64_t H = (E * 128 * s) / D;
    int64_t left = (xTop >> 8) - (L >> 1) - H + 128;
    // step is the floor of the 8.8 move per row and rem its remainder; error collects rem and adds
    // one unit when it reaches 0. E = 100, D = 300 gives step 85 and rem 100, so the moves run 85,
    // 85, 86: 256 per three rows, exactly 100/300 of a pixel per row.
    const int64_t step = floorDiv(s * E * 256, D);
    const int64_t rem = s * E * 256 - step * D;
    int64_t error = -D;
    int64_t firstRow = yTop >> 16;
    int64_t lastRow = yBot >> 16;
    const bool xMajor = D < E;
    // x-major bands are lengthened by n rows at both ends and start n steps earlier. With dx = 2
    // px, dy = 1 px and width 8: q = 8, g = 227, (227 + 2048) >> 1 = 1137, plus 64 minus 128 gives
    // 1073, so n = 4 and left moves back 4 * 512.
    if (xMajor) {
        const int64_t n = (((ext.g + ext.q * 256) >> 1) + (D * 128) / E - 128) >> 8;
        if (n > 0) {
            firstRow -= n;
            lastRow += n;
            left -= n * step;
        }
    }
    // Without a row table, or without clip spans, each row is drawn whole.
    const bool spans = clipSpans != nullptr && clipSpans->rowOffsetsOffset != 0;
    uint8_t a = alpha;
    const uint8_t cap = canvas->lineMask != nullptr ? alpha : static_cast<uint8_t>(kOpaque);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        // Advances the error term before the row, so d is this row's x move.
        error += rem;
        int64_t d = step;
        if (error >= 0) {
            d = step + 1;
            error -= D;
        }
        const int64_t right = left + L;
        if (row >= clip->y1 && row <= clip->y2) {
            int32_t colLo = clip->x1;
            int32_t colHi = clip->x2;
            // The added rows reach past the segment's ends, so on x-major bands the columns are
            // cut to the pixel columns of the unclipped ends wherever an edge crosses them.
            if (xMajor) {
                if (std::min(left, left + d) < int64_t{minXpx} * kSub) {
                    colLo = max32(colLo, minXpx);
                }
                if (std::max(right, right + d) > int64_t{maxXpx} * kSub) {
                    colHi = min32(colHi, maxXpx);
                }
            }
            const int32_t y = static_cast<int32_t>(row);
            uint16_t* frameRow = canvas->frame + static_cast<size_t>(y) * canvas->width;
            uint8_t* alphaRow = canvas->alphaPlane != nullptr
                                    ? canvas->alphaPlane + static_cast<size_t>(y) * canvas->width
                                    : nullptr;
            auto paint = [&](int64_t x0, int64_t s0, int64_t x1, int64_t s1) {
                vis_fillSpanAA(canvas, clip, colLo, colHi, wrap32(x0), wrap32(s0), wrap32(x1), wrap32(s1), y,
                               frameRow, alphaRow, &colour, &a, &cap, kVisSpanLine, 0, fillMatrices, nullptr,
                               nullptr);
            };
            // One span for the whole row.
            if (!spans) {
                paint(left, d, right, d);
            } else {
                const VisClipSpan* rowSpans = nullptr;
                const uint32_t count = clipRowSpans(clipSpans, y, &rowSpans);
                // Each clip span is intersected with the band, in the same 1/256-pixel units.
                // Where a span end cuts the band, that edge is vertical (move 0); where the band's
                // own edge remains, it keeps its move d, taken as the distance to the span end
                // when the edge finishes its row short of it.
                for (uint32_t i = 0; i < count; ++i) {
                    const int64_t s0 = rowSpans[i].x0;
                    const int64_t s1 = rowSpans[i].x1;
                    if (!(left <= s1 && s0 <= right)) {
                        continue;
                    }
                    int64_t ax, as, bx, bs;
                    if (s0 >= left) {
                        ax = s0, as = 0;
                    } else {
                        ax = left, as = left + d < s0 ? s0 - left : d;
                    }
                    if (right < s1) {
                        bx = right, bs = s1 < right + d ? s1 - right : d;
                    } else {
                        bx = s1, bs = 0;
                    }
                    paint(ax, as, bx, bs);
                }
            }
        }
        // Moves to the next row's left edge.
        left += d;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segments

int32_t vis_drawLineAA(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint16_t colour, uint32_t width, uint8_t alpha, uint8_t straight,
                       const VisClipSpans* clipSpans, const Matrix16* fillMatrices) {
    // Without anti-aliasing the segment becomes Bresenham runs, which reach further than half the
    // width on slopes: the centre is kept as far out as the runs reach (see aliasedCentreClip).
    int64_t h = int64_t{width} * kHalf;
    // Without anti-aliasing, the aliased run reach replaces half the width when it is larger.
    if (canvas->antiAlias != 1) {
        h = std::max<int64_t>(h, int64_t{aliasedReach(width)} << 16);
    }
    // y values start on whole rows, as clipWidened expects.
    AAEnds e{x0, roundRow(y0), x1, roundRow(y1)};
    // Pixel columns of the unclipped ends; band uses them to square off x-major ends.
    const int32_t minXpx = min32(x0, x1) >> 16;
    const int32_t maxXpx = max32(x0, x1) >> 16;
    const bool inside = clipWidened(clip, h, &e);
    // Re-round after clipping; a moved end's x follows its row.
    const int64_t y0r = roundRow(e.y0), y1r = roundRow(e.y1);
    // Clipping may leave a moved end between rows, so each y is rounded again and x shifted along
    // the slope by the same amount. With dx = 4 px, dy = 8 px and y0 moved to 3.25 px, d0 = -16384
    // and x0 moves by 256 * -16384 / 512 = -8192, which is -0.125 px.
    const int64_t den = (e.y1 - e.y0) >> 10;
    if (y0r != y1r && den != 0) {
        const int64_t slope = (e.x1 - e.x0) >> 10;
        const int64_t d0 = y0r - e.y0, d1 = y1r - e.y1;
        e.x0 += slope * d0 / den;
        e.x1 += slope * d1 / den;
    }
    e.y0 = y0r;
    e.y1 = y1r;
    const int64_t adx = abs64(e.x1 - e.x0);
    const int64_t ady = abs64(e.y1 - e.y0);
    int32_t result;
    // A visible piece at least two rows tall reports its own orientation; shorter or rejected
    // pieces report that of the unclipped segment, so a thin clipped sliver keeps the whole
    // segment's orientation.
    if (inside && ady >= 2 * kOne) {
        result = ady < adx ? 1 : 0;
    } else {
        const int64_t udx = abs64(int64_t{x1} - x0), udy = abs64(int64_t{y1} - y0);
        result = udy < udx ? 1 : 0;
    }
    // Nothing is drawn, but callers still get the orientation.
    if (!inside || width == 0 || alpha == 0) {
        return result;
    }
    const LinePainter paint{canvas, clip, colour, alpha};
    // The translucent path can reach here on a canvas without anti-aliasing, so its pixels take
    // the Bresenham runs too.
    if (canvas->antiAlias != 1) {
        bresenham(canvas, paint, clipSpans, floorPx(e.x0), floorPx(e.y0), floorPx(e.x1), floorPx(e.y1), width);
        return result;
    }
    // Width 5 covers 5 rows or columns starting half (2) before the centre: yr-2..yr+2; width 4
    // covers yr-2..yr+1; widths 0 and 1 cover one.
    const int32_t half = static_cast<int32_t>(width / 2);
    const int32_t rows = width <= 1 ? 1 : static_cast<int32_t>(width);
    // Straight horizontal edges become solid blocks so rectangle outlines stay crisp.
    if (straight != 0 && ady == 0) {
        const int32_t yr = floorPx(e.y0);
        const int32_t top = width <= 1 ? yr : yr - half;
        solidBlock(canvas, paint, clipSpans, floorPx(std::min(e.x0, e.x1)), floorPx(std::max(e.x0, e.x1)),
                   top, top + rows - 1);
        return result;
    }
    if (straight != 0 && adx == 0) {
        const int32_t xc = floorPx(e.x0);
        const int32_t leftCol = width <= 1 ? xc : xc - half;
        solidBlock(canvas, paint, clipSpans, leftCol, leftCol + rows - 1, floorPx(std::min(e.y0, e.y1)),
                   floorPx(std::max(e.y0, e.y1)));
        return result;
    }
    const int64_t cx1 = int64_t{clip->x1} << 16, cx2 = int64_t{clip->x2} << 16;
    const int64_t cy1 = int64_t{clip->y1} << 16, cy2 = int64_t{clip->y2} << 16;
    // A curve step narrower than kNarrow becomes a covered rectangle. For width 3 at x0 = 10.5 px,
    // L = 9.0 and R = 11.0, so [L, R + 1) covers 3 pixels; after clamping, L > R means it lies
    // wholly outside.
    if (straight == 0 && adx < kNarrow && ady != 0) {
        const int64_t T = std::max(std::min(e.y0, e.y1), cy1);
        const int64_t B = std::min(std::max(e.y0, e.y1), cy2);
        int64_t L, R;
        // Width 1 gives a zero-width rectangle whose coverage is split between two columns: x =
        // 10.25 px puts 12/16 in column 10 and 4/16 in column 11.
        if (width <= 1) {
            L = R = std::min(std::max(e.x0, cx1), cx2);
        } else {
            L = e.x0 - int64_t{width} * kHalf;
            R = L + (int64_t{width} - 1) * kOne;
            L = std::max(L, cx1);
            R = std::min(R, cx2);
            if (L > R) {
                return result;
            }
        }
        coveredRect(canvas, paint, clipSpans, L, R, T, B);
        return result;
    }
    // Horizontal curve steps get the same treatment with rows and columns swapped.
    if (straight == 0 && ady == 0) {
        const int64_t L = std::max(std::min(e.x0, e.x1), cx1);
        const int64_t R = std::min(std::max(e.x0, e.x1), cx2);
        int64_t T, B;
        if (width <= 1) {
            T = B = std::min(e.y0, cy2);
        } else {
            T = e.y0 - int64_t{width} * kHalf;
            B = T + (int64_t{width} - 1) * kOne;
            T = std::max(T, cy1);
            B = std::min(B, cy2);
            if (T > B) {
                return result;
            }
        }
        coveredRect(canvas, paint, clipSpans, L, R, T, B);
        return result;
    }
    // Every remaining segment is drawn as a band.
    band(canvas, clip, e, colour, width, alpha, clipSpans, fillMatrices, minXpx, maxXpx);
    return result;
}

int32_t vis_drawLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     uint16_t colour, uint32_t width, uint8_t straight, const VisClipSpans* clipSpans,
                     const Matrix16* fillMatrices) {
    // Opaque entry point: the anti-aliased path at alpha 255, or whole-pixel runs; the drawn flag
    // is not needed here.
    if (canvas->antiAlias == 1) {
        return vis_drawLineAA(canvas, clip, x0, y0, x1, y1, colour, width, static_cast<uint8_t>(kOpaque),
                              straight, clipSpans, fillMatrices);
    }
    bool drawn = false;
    return aliasedLine(canvas, clip, x0, y0, x1, y1, colour, width, kOpaque, clipSpans, &drawn);
}

// ---------------------------------------------------------------------------------------------
// Wide lines and wedges

namespace {

// Half the thickness of a segment along its minor axis (16.16), from its slope.
int32_t wedgeSize(int64_t DX, int64_t DY, int32_t xMajor, uint32_t width) {
    const int64_t major = xMajor == 1 ? DX : DY;
    const int64_t minor = xMajor == 1 ? DY : DX;
    // s is minor / major in 8.8; for a major delta of 15 or less the division is skipped. t is s
    // squared over 2 in 16.16, capped at half from a slope of 1 up. Width 8 gives 4 px when
    // horizontal and (32768 + 65536) * 8 >> 1 = 6 px at 45 degrees.
    const int64_t s = major <= 15 ? minor << 4 : (minor << 4) / (major >> 4);
    const int64_t t = s <= 255 ? (s * s) >> 1 : kHalf;
    return wrap32(((t + kOne) * int64_t{width}) >> 1);
}

// The corner wedge, its rows kept inside the clip spans when there are any (a stroke under a
// mask keeps its joins inside the mask too).
int32_t cornerWedge(VisCanvas* canvas, const Rect16* clip, int32_t x, int32_t y, int32_t size, uint16_t colour,
                    uint8_t alpha, int32_t dirX, int32_t dirY, const Matrix16* fillMatrices,
                    const VisClipSpans* clipSpans);

// The wedge points back against travel on the axis the new segment's orientation changes, and
// keeps the previous direction on the other. After a y-major segment, a new one heading right gets
// dirX -1 and the previous dirY.
void wedgeDirections(int32_t prevXMajor, int32_t prevDirX, int32_t prevDirY, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1, int32_t* dirX, int32_t* dirY) {
    if (prevXMajor == 0) {
        *dirX = x1 >= x0 ? -1 : 1;
        *dirY = prevDirY;
    } else {
        *dirX = prevDirX;
        *dirY = y1 >= y0 ? -1 : 1;
    }
}

// Draws one segment of a connected wide stroke, then fills the wedge at its start when its
// orientation differs from the previous segment's.
int32_t wideLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint16_t colour, uint32_t width, uint8_t alpha, int32_t prevXMajor, int32_t prevDirX,
                 int32_t prevDirY, uint8_t straight, const VisClipSpans* clipSpans,
                 const Matrix16* fillMatrices) {
    int32_t dirX;
    int32_t dirY;
    if (canvas->antiAlias == 1) {
        const int32_t r = vis_drawLineAA(canvas, clip, x0, y0, x1, y1, colour, width, alpha, straight,
                                         clipSpans, fillMatrices);
        // Same orientation as the previous segment: the two bands already meet without a gap.
        if (r == prevXMajor) {
            return r;
        }
        // Wedge size comes from this segment's own slope and orientation.
        const int32_t size = wedgeSize(abs64(int64_t{x1} - x0), abs64(int64_t{y1} - y0), r, width);
        wedgeDirections(prevXMajor, prevDirX, prevDirY, x0, y0, x1, y1, &dirX, &dirY);
        cornerWedge(canvas, clip, x0, y0, size, colour, alpha, dirX, dirY, fillMatrices, clipSpans);
        return r;
    }
    bool drawn = false;
    const int32_t r = aliasedLine(canvas, clip, x0, y0, x1, y1, colour, width, alpha, clipSpans, &drawn);
    // No wedge when the segment was not drawn.
    if (!drawn || r == prevXMajor) {
        return r;
    }
    // Whole-pixel deltas of the clipped segment decide the slope, as the Bresenham runs did.
    int32_t X0 = x0 >> 16, Y0 = y0 >> 16, X1 = x1 >> 16, Y1 = y1 >> 16;
    const Rect16 centreClip = aliasedCentreClip(clip, width);
    // Clipped again because aliasedLine keeps its clipped ends to itself; the same rectangle gives
    // the same deltas the runs used.
    clipAliased(canvas, &centreClip, &X0, &Y0, &X1, &Y1);
    const int32_t adx = X1 > X0 ? X1 - X0 : X0 - X1;
    const int32_t ady = Y1 > Y0 ? Y1 - Y0 : Y0 - Y1;
    const int32_t major = r == 1 ? adx : ady;
    const int32_t minor = r == 1 ? ady : adx;
    const int64_t s = basic_types_fixedDivSigned(canvas, 2 * minor, 2 * major) >> 8;
    // The run length formula of bresenham, shifted down by 17 to take half of it in whole pixels;
    // the wedge sits on the start's whole pixel.
    const int64_t size = ((((s * s) >> 1) + kOne) * int64_t{width} + kHalf) >> 17;
    wedgeDirections(prevXMajor, prevDirX, prevDirY, x0, y0, x1, y1, &dirX, &dirY);
    cornerWedge(canvas, clip, (x0 >> 16) * kOne, (y0 >> 16) * kOne, wrap32(size << 16), colour, alpha, dirX, dirY,
                fillMatrices, clipSpans);
    return r;
}

} // namespace

// Translucent wide segment.
int32_t vis_drawWideLineAA(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, uint16_t colour, uint32_t width, uint8_t alpha, int32_t prevXMajor,
                           int32_t prevDirX, int32_t prevDirY, uint8_t straight,
                           const VisClipSpans* clipSpans, const Matrix16* fillMatrices) {
    return wideLine(canvas, clip, x0, y0, x1, y1, colour, width, alpha, prevXMajor, prevDirX, prevDirY,
                    straight, clipSpans, fillMatrices);
}

// Opaque wide segment.
int32_t vis_drawWideLine(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, uint16_t colour, uint32_t width, int32_t prevXMajor, int32_t prevDirX,
                         int32_t prevDirY, uint8_t straight, const VisClipSpans* clipSpans,
                         const Matrix16* fillMatrices) {
    return wideLine(canvas, clip, x0, y0, x1, y1, colour, width, static_cast<uint8_t>(kOpaque), prevXMajor,
                    prevDirX, prevDirY, straight, clipSpans, fillMatrices);
}

// Public wedge fill, without clip spans.
int32_t vis_fillCornerWedge(VisCanvas* canvas, const Rect16* clip, int32_t x, int32_t y, int32_t size,
                            uint16_t colour, uint8_t alpha, int32_t dirX, int32_t dirY,
                            const Matrix16* fillMatrices) {
    return cornerWedge(canvas, clip, x, y, size, colour, alpha, dirX, dirY, fillMatrices, nullptr);
}

namespace {

// Fills a right-angled triangle with legs of size (16.16) at (x, y). For dirY < 0 the rows run up
// from the row below y and widen by one pixel per row toward dirX; otherwise they run down from y
// and narrow by one pixel per row. The first and last rows are scaled by their covered fraction.
// Always returns 0.
int32_t cornerWedge(VisCanvas* canvas, const Rect16* clip, int32_t x, int32_t y, int32_t size, uint16_t colour,
                    uint8_t alpha, int32_t dirX, int32_t dirY, const Matrix16* fillMatrices,
                    const VisClipSpans* clipSpans) {
    // Clip intersected with the canvas; an empty result or zero alpha draws nothing.
    const int32_t colLo = max32(clip->x1, 0);
    const int32_t colHi = min32(clip->x2, static_cast<int32_t>(canvas->width) - 1);
    const int32_t CY1 = max32(clip->y1, 0);
    const int32_t CY2 = min32(clip->y2, static_cast<int32_t>(canvas->height) - 1);
    if (colLo > colHi || CY1 > CY2 || alpha == 0) {
        return 0;
    }
    // The line alpha caps the span writes while a mask is open; otherwise 255.
    const uint8_t cap = canvas->lineMask != nullptr ? alpha : static_cast<uint8_t>(kOpaque);
    // One row: edges in 16.16 with their moves across the row in whole pixels.
    auto row = [&](int32_t k, uint32_t rowAlpha, int64_t e0, int32_t m0, int64_t e1, int32_t m1) {
        if (k < CY1 || k > CY2 || rowAlpha == 0) {
            return;
        }
        uint8_t a = static_cast<uint8_t>(rowAlpha);
        uint16_t* frameRow = canvas->frame + static_cast<size_t>(k) * canvas->width;
        uint8_t* alphaRow = canvas->alphaPlane != nullptr
                                ? canvas->alphaPlane + static_cast<size_t>(k) * canvas->width
                                : nullptr;
        auto span = [&](int32_t lo, int32_t hi) {
            vis_fillSpanAA(canvas, clip, lo, hi, wrap32(e0 >> 8), m0 * kSub, wrap32(e1 >> 8), m1 * kSub, k, frameRow,
                           alphaRow, &colour, &a, &cap, kVisSpanLine, 0, fillMatrices, nullptr, nullptr);
        };
        if (clipSpans == nullptr) {
            span(colLo, colHi);
            return;
        }
        if (clipSpans->rowOffsetsOffset == 0) {
            return;  // a mask without a table hides everything under it
        }
        // The columns whose left edge lies in a span, as vis_clipSpansContain counts them.
        const VisClipSpan* rowSpans = nullptr;
        const uint32_t count = clipRowSpans(clipSpans, k, &rowSpans);
        for (uint32_t i = 0; i < count; ++i) {
            // Span ends are in 1/256 pixel: lo is the ceiling of x0 / 256 through floorDiv and hi
            // the floor of x1 / 256, so a span of 300..1000 covers columns 2 and 3.
            const int64_t lo = std::max<int64_t>(colLo, -floorDiv(-int64_t{rowSpans[i].x0}, kSub));
            const int64_t hi = std::min<int64_t>(colHi, int64_t{rowSpans[i].x1} >> 8);
            if (lo <= hi) {
                span(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
            }
        }
    };
    const int64_t X = x;
    const int64_t Y = y;
    const int64_t S = size;
    const int64_t top16 = int64_t{CY1} << 16;
    const int64_t bottom16 = int64_t{CY2} << 16;
    if (dirY < 0) {
        // b is the top of the row below y's row, and the triangle reaches up from it by S.
        const int64_t b = ((Y >> 16) + 1) << 16;
        const int64_t top = b - S;
        if ((top >> 16) > CY2) {
            return 0;
        }
        const int64_t start = std::max(top, top16);
        const int32_t first = floorPx(start);
        const int32_t last = min32(floorPx(Y) + 1, CY2);
        for (int32_t k = first; k <= last; ++k) {
            const int64_t n = k - first;
            const uint32_t a =
                k == first ? static_cast<uint32_t>((alpha * ((-start) & 0xFFFF)) >> 16) : alpha;
            if (dirX < 1) {
                row(k, a, X - n * kOne, -1, X, 0);
            } else {
                row(k, a, X, 0, X + n * kOne, 1);
            }
        }
        return 0;
    }
    // A wedge starting below the clip rows is not drawn.
    if (floorPx(Y) > CY2) {
        return 0;
    }
    const int64_t bottom = Y + S;
    const int64_t start = std::max(Y, top16);
    const int64_t end = std::min(bottom, bottom16);
    if (end < start) {
        return 0; // wholly above the clip rows
    }
    const int32_t first = floorPx(start);
    // ft is the covered part of the first row and fb that of the row after last; those rows take
    // the scaled alpha.
    const uint32_t ft = static_cast<uint32_t>((-start) & 0xFFFF);
    const int32_t last = floorPx(end);
    const uint32_t fb = static_cast<uint32_t>(end & 0xFFFF);
    if (dirX < 1) {
        row(first, (alpha * ft) >> 16, X - S, 1, X, 0);
        row(last + 1, (alpha * fb) >> 16, X, 1, X, 0);
        for (int32_t k = first + 1; k <= last; ++k) {
            row(k, alpha, X - S + int64_t{k - first} * kOne, 1, X, 0);
        }
    } else {
        // Right-pointing wedges start at the right edge of x's pixel.
        const int64_t c = ((X >> 16) + 1) << 16;
        row(first, (alpha * ft) >> 16, c, 0, c + S, -1);
        row(last + 1, (alpha * fb) >> 16, c, 0, c, -1);
        for (int32_t k = first + 1; k <= last; ++k) {
            row(k, alpha, c, 0, c + S - int64_t{k - first} * kOne, -1);
        }
    }
    return 0;
}

} // namespace

// Same extent and extra rows as band computes, for callers outside the file. The extent is 8.8;
// both results are 0 when the segment has no rows.
int32_t vis_lineBandExtent(int32_t adx, int32_t ady, uint32_t width, int32_t* extraRows) {
    const int64_t D = int64_t{ady} >> 8;
    const int64_t E = int64_t{adx} >> 8;
    *extraRows = 0;
    if (D == 0) {
        return 0;
    }
    const BandExtent ext = bandExtent(D, E, adx, ady, width);
    if (D < E) {
        const int64_t n = (((ext.g + ext.q * 256) >> 1) + (D * 128) / E - 128) >> 8;
        *extraRows = n > 0 ? static_cast<int32_t>(n) : 0;
    }
    return wrap32(ext.L);
}

// ---------------------------------------------------------------------------------------------
// Strokers

int32_t vis_curveFlatness(const VisCanvas* canvas, const ShapeEdge* edge) {
    // chord is the larger axis delta of the ends and dev the larger axis distance of the control
    // point from the chord's midpoint, in edge units.
    const int64_t chord = std::max(abs64(int64_t{edge->x0} - edge->x1), abs64(int64_t{edge->y0} - edge->y1));
    const int64_t dev = std::max(abs64(((int64_t{edge->x0} + edge->x1) >> 1) - edge->cx),
                                 abs64(((int64_t{edge->y0} + edge->y1) >> 1) - edge->cy));
    // Tiny curves with no more bend than their length are drawn as one line.
    if (chord <= 2 && dev <= chord) {
        return kFlat;
    }
    if (dev > kMaxTableDev) {
        return kSteepStep;
    }
    // dev is 0..128 here, so the table is read at 129 entries at most.
    return static_cast<int32_t>(canvas->curveStepTable[dev]);
}

namespace {

struct Point {
    int32_t x;
    int32_t y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// The stroke of one record: the style-run walk shared by both strokers.
struct Stroker {
    VisCanvas* canvas;
    const Rect16* clip;
    const VisClipSpans* clipSpans;
    const Matrix16* fillMatrices;
    bool wide;
    // up() brings edge coordinates to 16.16 by this shift; run sets it from the record.
    uint32_t shiftUp = 12; // 16 - shift
    int32_t shift = 4;
    // Current style.
    uint32_t width = 0;
    uint16_t colour = 0;
    uint8_t alpha = 255;
    // True while a mask is open for the current style; closeMask flushes and frees only then.
    bool pending = false;
    // Wide stroker state.
    Point lastEnd{kFarAway, kFarAway};
    // -1 matches neither orientation.
    int32_t lastXMajor = -1;
    int32_t lastDirX = 1;
    int32_t lastDirY = 1;
    // The first point of the current contour with its orientation and directions; closingJoin
    // joins back to it when the contour returns there.
    bool startRecorded = false;
    Point start{0, 0};
    int32_t startXMajor = -1;
    int32_t startDirX = 1;
    int32_t startDirY = 1;

    // The shift is done unsigned, so negative coordinates shift without signed overflow. With
    // shift 4, 10 becomes 10 << 12 = 40960, which is 0.625 px.
    int32_t up(int32_t v) const { return static_cast<int32_t>(static_cast<uint32_t>(v) << shiftUp); }

    bool openMask() {
        const uint32_t w = static_cast<uint32_t>(clip->x2 - clip->x1 + 1);
        const uint32_t rows = static_cast<uint32_t>(clip->y2 - clip->y1 + 1);
        EngineHandle* k = canvas->kernel;
        // Mask and row-extent arrays sized to the clip rectangle, since the painter indexes the
        // mask by it. On any failed allocation all three are released and run returns 0.
        auto* mask = static_cast<uint8_t*>(qv_knlMalloc(k, w * rows));
        auto* minX = static_cast<int32_t*>(qv_knlMalloc(k, rows * 4));
        auto* maxX = static_cast<int32_t*>(qv_knlMalloc(k, rows * 4));
        if (mask == nullptr || minX == nullptr || maxX == nullptr) {
            qv_knlFree(k, mask);
            qv_knlFree(k, minX);
            qv_knlFree(k, maxX);
            return false;
        }
        std::memset(mask, 0, size_t{w} * rows);
        // The min extents start at the canvas's last column and the max extents at 0, so the first
        // pixel written in a row sets both.
        const int32_t startMin = static_cast<int16_t>(static_cast<uint16_t>(canvas->width - 1));
        for (uint32_t r = 0; r < rows; ++r) {
            minX[r] = startMin;
            maxX[r] = 0;
        }
        canvas->lineMask = mask;
        canvas->lineMaskMinX = minX;
        canvas->lineMaskMaxX = maxX;
        pending = true;
        return true;
    }

    void closeMask() {
        if (!pending) {
            return;
        }
        // Flushes with the current colour, so this must run before run loads the next style's
        // colour.
        vis_flushLineMask(canvas, clip, colour);
        qv_knlFree(canvas->kernel, canvas->lineMask);
        qv_knlFree(canvas->kernel, canvas->lineMaskMinX);
        qv_knlFree(canvas->kernel, canvas->lineMaskMaxX);
        canvas->lineMask = nullptr;
        canvas->lineMaskMinX = nullptr;
        canvas->lineMaskMaxX = nullptr;
        pending = false;
    }

    // Opaque lines go through vis_drawLine, which picks aliased or anti-aliased; translucent ones
    // always go through vis_drawLineAA.
    int32_t thin(Point a, Point b, uint8_t straight) {
        if (alpha == kOpaque) {
            return vis_drawLine(canvas, clip, a.x, a.y, b.x, b.y, colour, width, straight, clipSpans,
                                fillMatrices);
        }
        return vis_drawLineAA(canvas, clip, a.x, a.y, b.x, b.y, colour, width, alpha, straight, clipSpans,
                              fillMatrices);
    }

    // One line of the wide stroker; returns its orientation and updates the connection state.
    int32_t line(Point a, Point b, uint8_t straight, int32_t dirX, int32_t dirY) {
        int32_t r;
        // A wide line with wedges is drawn only when this line starts where the previous one ended
        // and the width exceeds kWideLimit; otherwise it is a plain line.
        if (wide && a == lastEnd && width > kWideLimit) {
            r = alpha == kOpaque
                    ? vis_drawWideLine(canvas, clip, a.x, a.y, b.x, b.y, colour, width, lastXMajor, lastDirX,
                                       lastDirY, straight, clipSpans, fillMatrices)
                    : vis_drawWideLineAA(canvas, clip, a.x, a.y, b.x, b.y, colour, width, alpha, lastXMajor,
                                         lastDirX, lastDirY, straight, clipSpans, fillMatrices);
        } else {
            r = thin(a, b, straight);
        }
        // Connection state is updated on both paths, so the next line can join to this one.
        lastXMajor = r;
        lastDirX = dirX;
        lastDirY = dirY;
        lastEnd = b;
        return r;
    }

    void record(Point p, int32_t r, int32_t dirX, int32_t dirY) {
        // Only the first line of a contour is kept.
        if (!startRecorded) {
            startRecorded = true;
            start = p;
            startXMajor = r;
            startDirX = dirX;
            startDirY = dirY;
        }
    }

    void closingJoin(Point end, int64_t DX, int64_t DY) {
        // Nothing happens unless the contour has come back to its start; the recorded start is
        // then cleared so the next contour records its own.
        if (!startRecorded || !(end == start)) {
            return;
        }
        // A wedge joins the last line to the first only when their orientations differ. It is
        // sized by the last line's deltas, takes the last line's direction on one axis and the
        // start's reversed direction on the other.
        if (width > kWideLimit && lastXMajor != startXMajor) {
            const int32_t size = wedgeSize(DX, DY, lastXMajor, width);
            const int32_t dirX = lastXMajor == 0 ? -startDirX : lastDirX;
            const int32_t dirY = lastXMajor == 0 ? lastDirY : -startDirY;
            cornerWedge(canvas, clip, start.x, start.y, size, colour, alpha, dirX, dirY, fillMatrices, clipSpans);
        }
        startRecorded = false;
    }

    void edge(const ShapeEdge& e) {
        const Point p0{up(e.x0), up(e.y0)};
        const Point p1{up(e.x1), up(e.y1)};
        // Straight edges draw directly; on the wide stroker they also take part in the joins.
        if (e.straight != 0) {
            if (!wide) {
                thin(p0, p1, 1);
                return;
            }
            const int32_t dirX = e.x1 > e.x0 ? 1 : -1;
            const int32_t dirY = e.y1 > e.y0 ? 1 : -1;
            const int32_t r = line(p0, p1, 1, dirX, dirY);
            record(p0, r, dirX, dirY);
            closingJoin(p1, abs64(int64_t{p1.x} - p0.x), abs64(int64_t{p1.y} - p0.y));
            return;
        }
        const int32_t step = vis_curveFlatness(canvas, &e);
        Point prev = p0;
        // Smallest and largest of the three y values in 16.16; wide samples at or beyond them are
        // skipped.
        const int32_t yLo = up(std::min({e.y0, e.cy, e.y1}));
        const int32_t yHi = up(std::max({e.y0, e.cy, e.y1}));
        const int32_t k = kMaxShift - shift;
        auto fine = [k](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << k); };
        if (step < kFlat) {
            // Samples t from step to 255 in 1/256. The three weights sum to 65536 >> shift, so the
            // weighted sum of coordinates with shift fractional bits is 16.16: with shift 4 at t =
            // 128 they are 1024, 2048 and 1024. y is then rounded to a whole row.
            for (int32_t t = step; t <= 255; t += step) {
                const int64_t w0 = (int64_t{256 - t} * (256 - t)) >> shift;
                const int64_t w1 = (int64_t{2} * t * (256 - t)) >> shift;
                const int64_t w2 = (int64_t{t} * t) >> shift;
                const int32_t y = wrap32(((w0 * e.y0 + w1 * e.cy + w2 * e.y1 + kHalf) >> 16) << 16);
                const int64_t xe = w0 * e.x0 + w1 * e.cx + w2 * e.x1;
                int32_t r1 = 0;
                int32_t r2 = 0;
                const int32_t fx0 = fine(e.x0), fy0 = fine(e.y0);
                // The row's x comes from vis_quadRoots on the 1/64-pixel grid, relative to p0; its
                // results are used as x offsets times 1024 to reach 16.16.
                const int32_t count = vis_quadRoots(fine(e.cx) - fx0, fine(e.cy) - fy0, fine(e.x1) - fx0,
                                                    fine(e.y1) - fy0, (y >> 10) - fy0, &r1, &r2);
                // A sampled row the curve does not reach gives no point.
                if (count <= 0) {
                    continue;
                }
                int64_t x = int64_t{p0.x} + int64_t{r1} * 1024;
                if (count >= 2) {
                    const int64_t xb = int64_t{p0.x} + int64_t{r2} * 1024;
                    // With two crossings, the one nearer xe, the curve's x at t, is taken.
                    if (abs64(xb - xe) <= abs64(x - xe)) {
                        x = xb;
                    }
                }
                const Point p{wrap32(x), y};
                if (!wide) {
                    // A repeated point draws nothing.
                    if (!(p == prev)) {
                        thin(prev, p, 0);
                        prev = p;
                    }
                    continue;
                }
                // Wide curves take one point per new row and skip the rows at or beyond yLo and
                // yHi.
                if (p.y == prev.y || p.y <= yLo || p.y >= yHi) {
                    continue;
                }
                const int32_t dirX = p.x > prev.x ? 1 : -1;
                const int32_t dirY = p.y > prev.y ? 1 : -1;
                const int32_t r = line(prev, p, 0, dirX, dirY);
                record(prev, r, dirX, dirY);
                prev = p;
            }
        }
        // The last piece always ends on p1, so consecutive edges meet exactly.
        if (!wide) {
            if (!(prev == p1)) {
                thin(prev, p1, 0);
            }
            return;
        }
        if (!(prev == p1)) {
            line(prev, p1, 0, p1.x > prev.x ? 1 : -1, p1.y > prev.y ? 1 : -1);
        }
        // Joins back to the contour's start using the last line's deltas.
        closingJoin(p1, abs64(int64_t{lastEnd.x} - prev.x), abs64(int64_t{lastEnd.y} - prev.y));
    }

    // Returns 1 when the record is done or there is nothing to draw, and 0 when a style's mask
    // cannot be allocated. The first edge's shift applies to all edges.
    int32_t run(const ShapeRenderRecord* rec, const VisLineStyle* styles, uint32_t styleCount) {
        const uint32_t n = rec->edgeCount;
        if (n == 0 || clip->x1 > clip->x2 || clip->y1 > clip->y2) {
            return 1;
        }
        const auto* base = reinterpret_cast<const uint8_t*>(rec);
        const auto* edges = reinterpret_cast<const ShapeEdge*>(base + rec->edgesOffset);
        const auto* changes = reinterpret_cast<const StyleChange*>(base + rec->styleChangesOffset);
        shift = edges[0].shift;
        if (shift > kMaxShift) {
            return 1;
        }
        shiftUp = static_cast<uint32_t>(16 - shift);
        uint32_t next = 0;
        for (uint32_t i = 0; i < rec->styleChangeCount && next < n; ++i) {
            // Each change ends its run at endIndex, clamped to the edge count; runs follow on from
            // one another.
            const uint32_t end = changes[i].endIndex < n ? changes[i].endIndex : n;
            if (end <= next) {
                continue; // an empty run: its style is never used
            }
            const uint16_t index = changes[i].lineStyle;
            if (index == kVisNoStyle || index >= styleCount) {
                next = end; // edges that are not stroked
                continue;
            }
            // The previous style's mask is flushed with its own colour before the new colour
            // overwrites it.
            closeMask();
            const VisLineStyle& style = styles[index];
            width = style.width;
            // Style alpha is clamped to 255; anything below that needs a mask.
            alpha = static_cast<uint8_t>(style.alpha > kOpaque ? kOpaque : style.alpha);
            colour = style.colour;
            if (alpha < kOpaque && !openMask()) {
                // Styles before this one have already been flushed; the remaining edges are not
                // drawn.
                return 0;
            }
            for (; next < end; ++next) {
                edge(edges[next]);
            }
        }
        // Flushes the last translucent style, if there is one.
        closeMask();
        return 1;
    }
};

} // namespace

int32_t vis_strokeShape(VisCanvas* canvas, const Rect16* clip, const ShapeRenderRecord* record,
                        const VisClipSpans* clipSpans, const VisLineStyle* lineStyles,
                        uint32_t lineStyleCount, const Matrix16* fillMatrices) {
    // Thin stroker: every segment is a plain line, with no joins.
    Stroker s{canvas, clip, clipSpans, fillMatrices, false};
    return s.run(record, lineStyles, lineStyleCount);
}

int32_t vis_strokeShapeWide(VisCanvas* canvas, const Rect16* clip, const ShapeRenderRecord* record,
                            const VisClipSpans* clipSpans, const VisLineStyle* lineStyles,
                            uint32_t lineStyleCount, const Matrix16* fillMatrices) {
    // Wide stroker: connected segments wider than kWideLimit get corner wedges, and closed
    // contours get a closing join.
    Stroker s{canvas, clip, clipSpans, fillMatrices, true};
    return s.run(record, lineStyles, lineStyleCount);
}
