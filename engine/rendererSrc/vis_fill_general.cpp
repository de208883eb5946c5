// Scanline shape fill and span dispatch; anti-aliased spans and the accumulate mode; solid and
// gradient span members.
//
// Coverage of an anti-aliased edge pixel is exact area arithmetic on integers: each edge is
// taken as the straight segment across the row and followed pixel by pixel with a height step
// and an error term, like a line drawer; only the pixels the edges pass through go through
// the edge functions, whole pixels go through the interior loops.
#include "vis_fill_general.h"

#include <array>
#include <climits>
#include <cstring>

#include "qv_assert.h"
#include "qva_actorsPool.h"
#include "vis_canvas.h"
#include "vis_curve.h"

namespace {

// Span ends and slopes in anti-aliased mode use this unit, so x >> 8 is the pixel column and x &
// 255 the fraction inside it; the non-anti-aliased clipped path multiplies whole pixels by it to
// compare with clip spans.
constexpr int32_t kSub = 256;     // 1/256 pixel per pixel in span ends
constexpr int32_t kSubShift = 8;
// Full coverage: a weight of 255 stores the colour directly, and the accumulate coverage line
// saturates at this value.
constexpr uint32_t kFullCover = 255;
// vis_edgeCoverage shifts definition coordinates up by 6 - shift bits to reach this unit, and the
// row top is py * 64.
constexpr int32_t kCurveUnit = 64; // edge coverage works in 1/64 pixel
// Past this slope difference the crossing uses x1 >> 2, x0 >> 2, slope0 >> 2 and slope1 >> 2 over
// (slope0 - slope1) >> 4. Both the product and the divisor shrink by 16, so the quotient keeps
// about the same value.
constexpr int32_t kWideSlopeDiff = 2048; // beyond 8 pixels the crossing operands are scaled down
// Curve refinement runs only when an edge's run covers at least four pixels and the span end still
// carries a curved definition.
constexpr int32_t kRefineMinRun = 3;     // curve refinement for runs longer than this

// Gradient dither phases: interiors alternate between ramps A and B from this start.
constexpr uint8_t kDitherTable[128] = {
    1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0,
    1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0};

// Plain 32-bit helpers. abs32 of INT32_MIN is not representable, so callers must keep values
// inside the span and slope ranges.
inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t abs32(int32_t a) { return a < 0 ? -a : a; }
// Clamps a computed ramp position to the 256-entry colour and alpha ramps, for example -5 to 0 and
// 300 to 255.
inline int32_t clampIndex(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }
// T(a, b): the quotient truncated toward zero.
inline int32_t trunc64(int64_t a, int64_t b) { return static_cast<int32_t>(a / b); }

// Module name and line identifier handed to QV_ASSERT when a bitmap fill's bitmap cannot be looked
// up.
constexpr const char* kModule = "rendererSrc/vis_fill_general";
constexpr int32_t kLineMissingBitmap = 18675;
// Multipliers of 256 mean 1.0 in 8.8 fixed point and all adds are zero, so this transform changes
// no channel.
const ColorXform kIdentityCxform = {256, 256, 256, 256, 0, 0, 0, 0};

// The actor's world colour transform (the identity without an actor).
inline const ColorXform* actorCxform(const Actor* actor) {
    return actor != nullptr ? &actor->worldCxform : &kIdentityCxform;
}
// Key I of the bitmap members: no colour change, and no alpha change on pixels with their own
// alpha, except for a keyed translucent fill, whose members do not test the alpha part.
inline uint8_t bitmapIdentity(const ColorXform* cx, const VisBitmapRecord* record, uint8_t keyed, uint8_t opaque) {
    // Any red, green or blue multiplier or offset that is not neutral rules out the identity
    // members at once.
    if (cx->rMul != 256 || cx->gMul != 256 || cx->bMul != 256 || cx->rAdd != 0 || cx->gAdd != 0 || cx->bAdd != 0) {
        return 0;
    }
    // An alpha multiplier or offset matters only when the bitmap carries its own alpha. A keyed
    // translucent fill is exempt because its members never read the alpha part.
    if (record->hasAlpha != 0 && !(keyed != 0 && opaque == 0) && (cx->aMul != 256 || cx->aAdd != 0)) {
        return 0;
    }
    // Every channel is neutral for these members, so vis_bitmapMembers may pick the variants that
    // skip the colour transform.
    return 1;
}
// A sample matrix whose 2x2 part is within about 1 % of the identity (bitmap translation path).
constexpr int32_t kNearOneLow = 64881;
constexpr int32_t kNearOneHigh = 66191;
constexpr int32_t kNearZero = 655;
// Only the 2x2 part is tested; translation tx and ty play no part, so any shifted near-identity
// sample passes.
inline bool isNearIdentity(const Matrix16* m) {
    return m->a >= kNearOneLow && m->a <= kNearOneHigh && m->b >= -kNearZero && m->b <= kNearZero &&
           m->c >= -kNearZero && m->c <= kNearZero && m->d >= kNearOneLow && m->d <= kNearOneHigh;
}

// scale(p, f) of the accumulate updates: a factor of 255 leaves the pixel unchanged.
inline uint16_t accScale(uint16_t p, uint32_t f) { return f >= kFullCover ? p : vis_scale565(p, f); }

// Writes `count` pixels of one colour, two at a time where aligned; alpha bytes 255.
void fillOpaque(uint16_t* frameRow, uint8_t* alphaRow, int32_t a, int32_t b, uint16_t colour) {
    // Bounds are inclusive; b < a paints nothing, and a == b paints one pixel.
    if (b < a) {
        return;
    }
    uint16_t* p = frameRow + a;
    // Single pixels are written until the pointer is 4-byte aligned, then pairs are copied as one
    // 32-bit word. For example, a = 3 and b = 8 with an aligned row writes column 3, the pairs 4-5
    // and 6-7, and then column 8.
    int32_t n = b - a + 1;
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 3u) != 0) {
        *p++ = colour;
        --n;
    }
    // The colour is duplicated into both halves, so one memcpy writes two identical RGB565 pixels
    // whatever the byte order.
    const uint32_t pair = static_cast<uint32_t>(colour) | (static_cast<uint32_t>(colour) << 16);
    for (; n >= 2; n -= 2, p += 2) {
        std::memcpy(p, &pair, sizeof(pair));
    }
    if (n > 0) {
        *p = colour;
    }
    // Alpha bytes are set to opaque across the whole inclusive range, independent of the pairing
    // above.
    if (alphaRow != nullptr) {
        std::memset(alphaRow + a, 0xFF, static_cast<size_t>(b - a + 1));
    }
}

// Columns b down to a mixed with the colour by weight alpha; alpha bytes by the alpha rule.
void fillMix(uint16_t* frameRow, uint8_t* alphaRow, int32_t a, int32_t b, uint16_t colour, uint32_t alpha) {
    // Runs right to left over the inclusive range. Each pixel is independent, so the order does
    // not change the result.
    for (int32_t x = b; x >= a; --x) {
        frameRow[x] = vis_mix565(frameRow[x], colour, alpha);
        if (alphaRow != nullptr) {
            alphaRow[x] = vis_alphaRule(alphaRow[x], alpha);
        }
    }
}

// Direct edge pixel: weight w of colour k.
inline void paintWeighted(uint16_t* pixel, uint8_t* alphaByte, uint16_t k, uint32_t w) {
    // Full weight stores the colour exactly. vis_mix565 with f = 255 falls one step short: a green
    // difference of 32 gives (255 * 32) >> 8 = 31.
    if (w == kFullCover) {
        *pixel = k;
    } else {
        *pixel = vis_mix565(*pixel, k, w);
    }
    // The alpha plane is optional; when present, its byte is combined with the same weight the
    // colour used.
    if (alphaByte != nullptr) {
        *alphaByte = vis_alphaRule(*alphaByte, w);
    }
}

// rnd(t): a translation in 1/16 pixel rounded to whole pixels, halves away from zero.
inline int32_t roundSixteenth(int32_t t) { return t > 0 ? (t + 8) >> 4 : -((8 - t) >> 4); }

// Ramp index of an edge pixel (x, y) from the fill's inverse matrix.
int32_t gradientEdgeIndex(const VisCanvas* canvas, const VisGradient* fill, const Matrix16* m, int32_t x,
                          int32_t y) {
    // Pixel coordinates are taken to 1/16 pixel and offset by the matrix translation. The
    // multipliers lose their low four bits, so the products stay comparable with the 16.16 scale
    // of startWhole.
    const int64_t X = int64_t{m->tx} + 16 * int64_t{x};
    const int64_t Y = int64_t{m->ty} + 16 * int64_t{y};
    if (fill->radial == 0) {
        // The added 0x800000 is 128 in 16.16, so the linear index is the transformed position plus
        // 128, clamped to 0..255.
        return clampIndex((X * (m->a >> 4) + Y * (m->c >> 4) + 0x800000) >> 16);
    }
    // Radial fills take the transformed coordinates U and V and turn their 16.16 integer parts
    // into a distance through the hypot-table approximation.
    const int64_t U = X * (m->a >> 4) + Y * (m->c >> 4);
    const int64_t V = X * (m->b >> 4) + Y * (m->d >> 4);
    return clampIndex(vis_gradientDistance(canvas, static_cast<int32_t>(U >> 16), static_cast<int32_t>(V >> 16)));
}

// The squares of the indices 0 to 255 for the row walk, with bounds that no squared distance
// passes: index 0 holds the lowest value (every s, even a wrapped negative one, ends on 0 as the
// search from the guess does) and index 256 the highest (a sum of two squares never equals
// 2^63 - 1, which leaves 3 over 4), so that any s above 255 * 255 ends on 255.
constexpr std::array<int64_t, 257> makeWideSquares() {
    std::array<int64_t, 257> t{};
    // INT64_MIN at index 0 stops the downward search in writeRadialRow at 0 for every s, including
    // a wrapped negative one.
    t[0] = INT64_MIN;
    for (int64_t i = 1; i < 256; ++i) {
        t[static_cast<size_t>(i)] = i * i;
    }
    // INT64_MAX at index 256 stops the upward search at 255 for any s above 255 * 255.
    t[256] = INT64_MAX;
    return t;
}
// Built at compile time, so the row walk never touches canvas state to find its bounds.
constexpr std::array<int64_t, 257> kWideSquares = makeWideSquares();

// Walk state of the gradient interiors: ramp index per column, advanced left to right.
//
// Radial index: the search from a guess (the last index plus the last step) down while the
// squared distance s is below the square of the index, then up while it is above the next
// square. With squares strictly rising, that search ends on K, the largest index whose square
// is at most s, except when s is exactly K * K (K >= 1): then it ends on K when the guess is at
// least K and on K - 1 otherwise. The opaque rows (writeRadialRow) keep K from column to column
// (a step or two) and consult the guess only at exact squares; the other members search here.
struct GradientWalk {
    // Radial walks read the canvas square table and the distance approximation through this
    // pointer.
    const VisCanvas* canvas;
    // Set by finish from the fill; next() branches on it, while nextLinear assumes it is false.
    bool radial;
    // Linear accumulator in 16.16 with 128 already added; its integer part is the ramp index
    // before clamping.
    int64_t L;
    // Radial coordinates in 16.16, advanced by the matrix's a and b once per column.
    int64_t U;
    int64_t V;
    // Per-column steps: the first column of the matrix, m->a and m->b, added to L, U and V for
    // each step of one pixel to the right.
    int32_t a;
    int32_t b;
    int32_t prev;  // i' of the radial guess
    int32_t guess; // next radial guess

    // Whole-pixel start: the translation is rounded to whole pixels and the full 16.16 multipliers
    // are used. vis_spanGradient and both accumulate spans start here.
    void startWhole(const VisGradient* fill, const Matrix16* m, int32_t xStart, int32_t y) {
        const int64_t X = int64_t{xStart} + roundSixteenth(m->tx);
        const int64_t Y = int64_t{y} + roundSixteenth(m->ty);
        L = X * m->a + Y * m->c + 0x800000;
        U = X * m->a + Y * m->c;
        V = X * m->b + Y * m->d;
        finish(fill, m);
    }
    // Fine start in 1/16 pixel, the same arithmetic as gradientEdgeIndex; used by
    // vis_spanGradientAlpha.
    void startFine(const VisGradient* fill, const Matrix16* m, int32_t xStart, int32_t y) {
        const int64_t X = int64_t{m->tx} + 16 * int64_t{xStart};
        const int64_t Y = int64_t{m->ty} + 16 * int64_t{y};
        L = X * (m->a >> 4) + Y * (m->c >> 4) + 0x800000;
        U = X * (m->a >> 4) + Y * (m->c >> 4);
        V = X * (m->b >> 4) + Y * (m->d >> 4);
        finish(fill, m);
    }
    // Must run after L, U and V are set, because the radial guess is derived from the start U and
    // V.
    void finish(const VisGradient* fill, const Matrix16* m) {
        radial = fill->radial != 0;
        a = m->a;
        b = m->b;
        if (radial) {
            // The first guess is the approximate distance at the start column. Setting prev equal
            // to it makes the first predicted step zero.
            guess = static_cast<int32_t>(
                vis_gradientDistance(canvas, static_cast<int32_t>(U >> 16), static_cast<int32_t>(V >> 16)));
            prev = guess;
        }
    }
    // Each call returns the index for the current column and then advances one column to the
    // right.
    int32_t next() {
        if (!radial) {
            const int32_t i = clampIndex(L >> 16);
            L += a;
            return i;
        }
        const int64_t u = U >> 16;
        const int64_t v = V >> 16;
        // Squared integer distance; the searches find the index whose square brackets it.
        const int64_t s = u * u + v * v;
        const uint16_t* sq = canvas->squareTable;
        // The search starts from the clamped guess. A guess of 300, for example, starts at 255 and
        // walks down.
        int32_t i = clampIndex(guess);
        while (i > 0 && s < sq[i]) {
            --i;
        }
        while (i < 255 && s > sq[i + 1]) {
            ++i;
        }
        // Linear prediction: if the last two indices were 10 and 12, the next guess is 14.
        guess = i + (i - prev);
        prev = i;
        U += a;
        V += b;
        return i;
    }
    // The linear step alone (rows that know the kind).
    int32_t nextLinear() {
        const int32_t i = clampIndex(L >> 16);
        L += a;
        return i;
    }
};


// Writes the interior colours of columns xStart..xEnd-1: the dither phase p picks ramp A or B
// for the first column, and the columns alternate.
void writeLinearRow(GradientWalk& walk, const uint16_t* first, const uint16_t* second, uint16_t* frameRow,
                    int32_t xStart, int32_t xEnd) {
    // Columns alternate between the two ramps in pairs. An odd trailing column takes `first`, so
    // the phase of the next row's call still decides where the alternation starts.
    int32_t x = xStart;
    for (; x + 1 < xEnd; x += 2) {
        frameRow[x] = first[walk.nextLinear()];
        frameRow[x + 1] = second[walk.nextLinear()];
    }
    if (x < xEnd) {
        frameRow[x] = first[walk.nextLinear()];
    }
}

// The radial row with the walk's state in locals (GradientWalk::nextRadial step by step; the
// indices are kept 64 bits wide so that no step widens them).
void writeRadialRow(const GradientWalk& walk, const uint16_t* first, const uint16_t* second, uint16_t* frameRow,
                    int32_t xStart, int32_t xEnd) {
    // The walk's state is copied into locals, so the GradientWalk itself is left unchanged by the
    // row.
    const int64_t a = walk.a;
    const int64_t b = walk.b;
    int64_t U = walk.U;
    int64_t V = walk.V;
    // k is kept from column to column and the searches move it only a step or two. The guess is
    // used only to settle exact squares.
    int64_t k = clampIndex(walk.guess);
    int64_t prev = walk.prev;       // the last index (the start distance before the first column)
    int64_t beforePrev = walk.prev; // the one before it: the guess is prev + (prev - beforePrev)
    // GNU always_inline attribute on the lambda; the lambda captures and updates U, V, k, prev and
    // beforePrev by reference.
    const auto next = [&]() __attribute__((always_inline)) -> int64_t {
        const int64_t u = U >> 16;
        const int64_t v = V >> 16;
        const int64_t s = u * u + v * v;
        U += a;
        V += b;
        // The bounds of the wide table stop both loops inside it.
        while (kWideSquares[k + 1] <= s) {
            ++k;
        }
        while (kWideSquares[k] > s) {
            --k;
        }
        int64_t i = k;
        if (s == kWideSquares[k]) {
            // On an exact square K * K, K is kept when the predicted index is at least K and K - 1
            // is taken otherwise. This is where GradientWalk::next's guess-driven search would
            // stop, so both walks give the same indices.
            i = clampIndex(prev + (prev - beforePrev)) >= k ? k : k - 1;
        }
        beforePrev = prev;
        prev = i;
        return i;
    };
    // Pairs are written through pointers, first ramp then second, with a single trailing pixel
    // from the first ramp.
    uint16_t* pixel = frameRow + xStart;
    uint16_t* const end = frameRow + xEnd;
    for (; end - pixel >= 2; pixel += 2) {
        pixel[0] = first[next()];
        pixel[1] = second[next()];
    }
    if (pixel < end) {
        pixel[0] = first[next()];
    }
}

// The dither phase of one interior call: the counter advances once per call.
inline uint32_t ditherPhase(VisCanvas* canvas) {
    // The counter wraps through the 128-entry table. Callers take the phase before their
    // empty-span check, so every call advances it, even one with no columns.
    const uint32_t p = kDitherTable[canvas->ditherCounter & 127u];
    ++canvas->ditherCounter;
    return p;
}

// fillTable holds byte offsets into fillBase, one per fill index.
inline VisFillStyle* fillAt(uint8_t* fillBase, const uint32_t* fillTable, uint32_t fillCount, uint16_t index) {
    // An index at or past the fill count is no fill (defence beside the parser's check).
    if (index == kVisNoStyle || index >= fillCount) {
        return nullptr;
    }
    return reinterpret_cast<VisFillStyle*>(fillBase + fillTable[index]);
}

// One span end: x and slope are in 1/256 pixel in anti-aliased mode and in whole pixels otherwise.
// slope is the change in x across the row, and edge is the definition used for curve refinement
// (null when the end is a clip bound).
struct SpanEnd {
    int32_t x;
    int32_t slope;
    const VisEdgeDef* edge;
};

// Unlinks every active edge and returns it to the pool.
void releaseAll(VisCanvas* canvas, VisActiveList* list) {
    // Links are cleared before each release because vis_edgeRelease expects a record no longer
    // threaded into an active list; next is read first.
    VisActiveEdge* e = list->head;
    while (e != nullptr) {
        VisActiveEdge* n = e->next;
        e->prev = nullptr;
        e->next = nullptr;
        vis_edgeRelease(canvas, e);
        e = n;
    }
    list->head = nullptr;
    list->count = 0;
}

// Toggles a fill on the row's fill-style stack: unlinked wherever it lies when on it, else pushed.
void toggleFill(VisFillStyle** top, VisFillStyle* f) {
    // Entering a fill pushes it on top, and the top is what paint uses; leaving removes it from
    // wherever it lies. An overlapping region is therefore painted with the most recently entered
    // fill still on the stack.
    if (f->inStack == 1) {
        VisFillStyle** link = top;
        while (*link != nullptr && *link != f) {
            link = &(*link)->stackNext;
        }
        // When the flag says the fill is on the stack but the search misses it, the links are left
        // alone and only the fill's own fields are reset.
        if (*link == f) {
            *link = f->stackNext;
        }
        f->stackNext = nullptr;
        f->inStack = 0;
    } else {
        f->stackNext = *top;
        *top = f;
        f->inStack = 1;
    }
}

// Resolves the accumulation lines of row y into the frame.
void resolveAccum(VisCanvas* canvas, const Rect16* clip, uint16_t* frameRow, uint8_t* alphaRow) {
    // Only the columns widened by anti-aliased spans this row are visited: accumMinX..accumMaxX
    // intersected with the clip.
    const int32_t from = max32(clip->x1, canvas->accumMinX);
    const int32_t to = min32(clip->x2, canvas->accumMaxX);
    const uint16_t* acc = canvas->accumLine;
    const uint8_t* cov = canvas->coverageLine;
    const bool saturate = canvas->rowBitmapAlpha != 0;
    for (int32_t x = from; x <= to; ++x) {
        const uint32_t c = cov[x];
        // Zero coverage means no span touched the column, so the frame keeps its pixel.
        if (c == 0) {
            continue;
        }
        const uint16_t a = acc[x];
        // Full coverage replaces the pixel with the accumulated colour, which already sums to
        // about full weight.
        if (c == kFullCover) {
            frameRow[x] = a;
            if (alphaRow != nullptr) {
                alphaRow[x] = 0xFF;
            }
            continue;
        }
        // Partial coverage: the frame is scaled by the uncovered part 255 - c and the accumulated
        // colour is added. For example, c = 192 keeps about a quarter of the old pixel.
        const uint16_t p = vis_scale565(frameRow[x], kFullCover - c);
        // When a bitmap with its own alpha painted in this row, each channel is added and clamped
        // separately, so a sum cannot spill into the next channel's bits.
        if (saturate) {
            uint32_t r = (p & 0xF800u) + (a & 0xF800u);
            uint32_t g = (p & 0x07E0u) + (a & 0x07E0u);
            uint32_t b = (p & 0x001Fu) + (a & 0x001Fu);
            r = r > 0xF800u ? 0xF800u : r;
            g = g > 0x07E0u ? 0x07E0u : g;
            b = b > 0x001Fu ? 0x001Fu : b;
            frameRow[x] = static_cast<uint16_t>(r | g | b);
        } else {
            frameRow[x] = static_cast<uint16_t>(p + a);
        }
        if (alphaRow != nullptr) {
            alphaRow[x] = vis_alphaRule(alphaRow[x], c);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scanline shape fill

int32_t vis_fillShape(VisCanvas* canvas, const Rect16* clipIn, VisEdgeSetHeader* header, const VisEdgeDef* defs,
                      const uint16_t* order, const Actor* actor, uint32_t fillCount, const VisClipSpans* clipSpans,
                      uint8_t* fillBase, const uint32_t* fillTable, const Matrix16* fillMatrices) {
    // Returns 1 when the shape is done or has nothing to draw, and 0 when an edge record cannot be
    // had or a scanline fails; all active edges are released on every return after activation.
    if (header->defCount == 0) {
        return 1;
    }
    // Keep the clip inside the canvas, so that no row or column outside the frame is touched.
    Rect16 clip = *clipIn;
    clip.x1 = static_cast<int16_t>(max32(clip.x1, 0));
    clip.y1 = static_cast<int16_t>(max32(clip.y1, 0));
    clip.x2 = static_cast<int16_t>(min32(clip.x2, static_cast<int32_t>(canvas->width) - 1));
    clip.y2 = static_cast<int16_t>(min32(clip.y2, static_cast<int32_t>(canvas->height) - 1));
    if (clip.x1 > clip.x2) {
        return 1;
    }
    // Rows to scan are the clip rows that also lie in the edge set's vertical extent.
    const int32_t first = max32(clip.y1, header->minY);
    const int32_t last = min32(clip.y2, header->maxY);
    if (first > last) {
        return 1;
    }
    // A span table with empty bounds or no row offsets is ignored, and the rectangle alone clips.
    if (clipSpans != nullptr &&
        (clipSpans->bounds.x1 > clipSpans->bounds.x2 || clipSpans->bounds.y2 < clipSpans->bounds.y1 ||
         clipSpans->rowOffsetsOffset == 0)) {
        clipSpans = nullptr; // empty bounds, or a table without rows: clipped by the rectangle alone
    }
    // When every row to scan lies above the span table's first row, there is nothing left to draw.
    if (clipSpans != nullptr && last < clipSpans->bounds.y1) {
        return 1;
    }

    VisActiveList list{0, nullptr};
    const uint32_t defCount = header->defCount;
    // Every comparison in this loop uses the shift of the first ordered definition.
    const int32_t s = defs[order[0]].shift;
    uint32_t cursor = 0;
    // Pre-activates every definition whose top lies before the bottom of row `first`, which
    // includes edges that began above the clip. An edge is activated only when it reaches below
    // the top of `first`.
    while (cursor < defCount && order[cursor] < defCount &&
           int64_t{defs[order[cursor]].yTop} < (int64_t{first} + 1) * (int64_t{1} << s)) {
        const VisEdgeDef* def = &defs[order[cursor]];
        if (int64_t{def->yBottom} > int64_t{first} * (int64_t{1} << s) &&
            vis_edgeActivate(canvas, first, def, &list) == 0) {
            releaseAll(canvas, &list);
            // The cursor is saved even on failure, so the header records how far activation got.
            header->cursor = cursor;
            return 0;
        }
        ++cursor;
    }
    // vis_fillScanline continues activation from this cursor for edges that start at later rows.
    header->cursor = cursor;

    for (int32_t y = first; y <= last; ++y) {
        const VisClipSpan* clipRow = nullptr;
        uint32_t clipRowCount = 0;
        if (clipSpans != nullptr) {
            // An empty span list with count 0 marks a row outside the span table's bounds.
            // vis_fillSpanClipped returns at once for it, so such rows paint nothing.
            static const VisClipSpan kNoSpans[1] = {};
            clipRow = kNoSpans;
            if (y >= clipSpans->bounds.y1 && y <= clipSpans->bounds.y2) {
                const auto* base = reinterpret_cast<const uint8_t*>(clipSpans);
                const uint32_t index = static_cast<uint32_t>(y - clipSpans->bounds.y1);
                uint32_t count;
                uint32_t offset;
                // The count and offset tables are read with memcpy at byte offsets from the table
                // start, because they need not be aligned.
                std::memcpy(&count, base + clipSpans->countsOffset + index * 4, 4);
                std::memcpy(&offset, base + clipSpans->rowOffsetsOffset + index * 4, 4);
                clipRow = reinterpret_cast<const VisClipSpan*>(base + offset);
                clipRowCount = count;
            }
        }
        if (vis_fillScanline(canvas, &clip, y, &list, header, defs, order, actor, clipRow, clipRowCount,
                             fillCount, fillBase, fillTable, fillMatrices) != 1) {
            releaseAll(canvas, &list);
            return 0;
        }
    }
    releaseAll(canvas, &list);
    return 1;
}

int32_t vis_fillScanline(VisCanvas* canvas, const Rect16* clip, int32_t y, VisActiveList* list,
                         VisEdgeSetHeader* header, const VisEdgeDef* defs, const uint16_t* order, const Actor* actor,
                         const VisClipSpan* clipRow, uint32_t clipRowCount, uint32_t fillCount, uint8_t* fillBase,
                         const uint32_t* fillTable, const Matrix16* fillMatrices) {
    // antiAlias == 1 selects 1/256-pixel span ends and coverage; any other value paints whole
    // pixels.
    const bool aa = canvas->antiAlias == 1;
    // A canvas whose lines were never allocated cannot accumulate.
    const bool accumulateCandidate =
        fillCount > 1 && canvas->accumLine != nullptr && canvas->coverageLine != nullptr;
    // The accumulate lines are cleared each anti-aliased row. MinX = width - 1 and MaxX = 0 give
    // an empty range until spans widen it.
    if (aa && accumulateCandidate) {
        std::memset(canvas->accumLine, 0, canvas->width * sizeof(uint16_t));
        std::memset(canvas->coverageLine, 0, canvas->width);
        canvas->accumMaxX = 0;
        canvas->accumMinX = static_cast<int16_t>(canvas->width - 1);
    }
    // Reset per row; the bitmap case of vis_fillSpan sets it, and resolveAccum reads it.
    canvas->rowBitmapAlpha = 0;

    const uint32_t defCount = header->defCount;
    // Activates the definitions that start in this row, in order, and stops at the first whose top
    // row is not y.
    while (header->cursor < defCount && order[header->cursor] < defCount) {
        const VisEdgeDef* def = &defs[order[header->cursor]];
        if ((def->yTop >> def->shift) != y) {
            break;
        }
        if (vis_edgeActivate(canvas, y, def, list) == 0) {
            return 0;
        }
        ++header->cursor;
    }
    // Stepping can change the x order of active edges, and new edges were inserted at their top x;
    // painting needs left-to-right order.
    vis_edgeSortActive(list);

    // Accumulation is used only when there are at least three active edges in an anti-aliased row,
    // with several fills and both lines present.
    const uint8_t accumulate = (aa && accumulateCandidate && list->count >= 3) ? 1 : 0;
    uint16_t* frameRow = canvas->frame + static_cast<uint32_t>(y) * canvas->width;
    uint8_t* alphaRow =
        canvas->alphaPlane != nullptr ? canvas->alphaPlane + static_cast<uint32_t>(y) * canvas->width : nullptr;
    // lo and hi are the clip's left edge and one past its right edge, in span units.
    const int32_t lo = aa ? clip->x1 * kSub : clip->x1;
    const int32_t hi = aa ? (clip->x2 + 1) * kSub : clip->x2 + 1;

    VisFillStyle* top = nullptr;
    // The first edge paints nothing because the stack is still empty; start only becomes
    // meaningful once a fill is on it.
    SpanEnd start{-1, 0, nullptr};
    int32_t result = 1;
    // Paints the current top fill between two span ends. After a failure, later calls do nothing,
    // so the first failing result is kept.
    auto paint = [&](SpanEnd p, SpanEnd q) {
        if (top == nullptr || result != 1) {
            return;
        }
        if (aa) {
            // An end that stays left of the clip across the whole row is replaced by a vertical
            // end at the clip. Its null edge stops curve refinement there.
            if (max32(p.x, p.x + p.slope) < lo) {
                p = SpanEnd{lo, 0, nullptr};
            }
            if (min32(q.x, q.x + q.slope) > hi) {
                q = SpanEnd{hi, 0, nullptr};
            }
        } else {
            if (p.x < lo) {
                p = SpanEnd{lo, 0, nullptr};
            }
            if (q.x > hi) {
                q = SpanEnd{hi, 0, nullptr};
            }
        }
        if (clipRow != nullptr) {
            result = vis_fillSpanClipped(canvas, clip, actor, top, p.x, p.slope, q.x, q.slope, y, frameRow, alphaRow,
                                         clipRow, clipRowCount, accumulate, fillMatrices, p.edge, q.edge);
        } else {
            result = vis_fillSpan(canvas, clip, actor, top, p.x, p.slope, q.x, q.slope, y, frameRow, alphaRow,
                                  accumulate, fillMatrices, p.edge, q.edge);
        }
    };

    for (VisActiveEdge* e = list->head; e != nullptr && result == 1; e = e->next) {
        // xFixed and dx are 16.16; shifting by 8 gives 1/256 pixel. Non-anti-aliased rows use the
        // edge's whole-pixel x with no slope.
        const SpanEnd z = aa ? SpanEnd{e->xFixed >> 8, e->dx >> 8, e->def} : SpanEnd{e->x, 0, e->def};
        VisFillStyle* f0 = fillAt(fillBase, fillTable, fillCount, e->fillStyle0);
        VisFillStyle* f1 = fillAt(fillBase, fillTable, fillCount, e->fillStyle1);
        if (f0 == nullptr && f1 == nullptr) {
            continue; // no fill on either side: the edge changes nothing
        }
        // An edge with a fill on one side only: the span up to it is painted, then that fill is
        // entered or left.
        if (f0 == nullptr || f1 == nullptr) {
            paint(start, z);
            toggleFill(&top, f0 != nullptr ? f0 : f1);
        } else {
            // With fills on both sides, the direction decides which fill is toggled first. The
            // zero-width paint between the toggles uses the stack in its intermediate state.
            VisFillStyle* first = e->direction > 0 ? f1 : f0;
            VisFillStyle* second = e->direction > 0 ? f0 : f1;
            paint(start, z);
            toggleFill(&top, first);
            paint(z, z);
            toggleFill(&top, second);
        }
        start = z;
    }
    // An unbalanced row leaves nothing behind on the stack.
    while (top != nullptr) {
        VisFillStyle* n = top->stackNext;
        top->inStack = 0;
        top->stackNext = nullptr;
        top = n;
    }
    if (result != 1) {
        return result;
    }

    // Edges whose last row is y + 1 or earlier are unlinked (head and count kept in step) and
    // released; the rest are stepped to row y + 1.
    for (VisActiveEdge* e = list->head; e != nullptr;) {
        VisActiveEdge* n = e->next;
        if (e->lastRow <= y + 1) {
            if (e->prev != nullptr) {
                e->prev->next = e->next;
            } else {
                list->head = e->next;
            }
            if (e->next != nullptr) {
                e->next->prev = e->prev;
            }
            e->prev = nullptr;
            e->next = nullptr;
            vis_edgeRelease(canvas, e);
            --list->count;
        } else if (e->straight != 0) {
            vis_edgeStepLine(y + 1, e);
        } else {
            vis_edgeStepCurve(canvas, y + 1, e);
        }
        e = n;
    }

    // Accumulated colours are resolved after every span of the row has been added.
    if (aa && accumulate) {
        resolveAccum(canvas, clip, frameRow, alphaRow);
    }
    return 1;
}

int32_t vis_fillSpanClipped(VisCanvas* canvas, const Rect16* clip, const Actor* actor, VisFillStyle* fill,
                            int32_t x0, int32_t slope0, int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow,
                            uint8_t* alphaRow, const VisClipSpan* clipRow, uint32_t clipRowCount, uint8_t accumulate,
                            const Matrix16* fillMatrices, const VisEdgeDef* startEdge, const VisEdgeDef* endEdge) {
    // A row outside the span table, or one with no spans, paints nothing.
    if (clipRowCount == 0) {
        return 1;
    }
    const bool aa = canvas->antiAlias == 1;
    // Whole-pixel ends are scaled to 1/256 pixel for comparison with the span table, then scaled
    // back before painting.
    if (!aa) {
        x0 *= kSub;
        slope0 *= kSub;
        x1 *= kSub;
        slope1 *= kSub;
    }
    for (uint32_t i = 0; i < clipRowCount; ++i) {
        const VisClipSpan& span = clipRow[i];
        if (x0 > span.x1 || x1 < span.x0) {
            continue;
        }
        int32_t px0, ps0, px1, ps1;
        // When the shape's end lies inside the clip span it is kept, but its slope is shortened if
        // it would cross the span's start. For example, x0 = 1000, slope0 = -300 and span.x0 = 800
        // give ps0 = -200, ending at 800.
        if (x0 > span.x0) {
            px0 = x0;
            ps0 = slope0;
            if (x0 + slope0 < span.x0) {
                ps0 = span.x0 - x0;
                startEdge = nullptr;
            }
        } else {
            // Otherwise the clip span's own end and slope are used, with no edge definition to
            // refine.
            px0 = span.x0;
            ps0 = span.dx0;
            startEdge = nullptr;
        }
        // Mirror of the left end: the slope is clipped so the bottom stays at or left of span.x1.
        if (x1 < span.x1) {
            px1 = x1;
            ps1 = slope1;
            if (x1 + slope1 > span.x1) {
                ps1 = span.x1 - x1;
                endEdge = nullptr;
            }
        } else {
            px1 = span.x1;
            ps1 = span.dx1;
            endEdge = nullptr;
        }
        if (!aa) {
            px0 >>= kSubShift;
            ps0 >>= kSubShift;
            px1 >>= kSubShift;
            ps1 >>= kSubShift;
        }
        vis_fillSpan(canvas, clip, actor, fill, px0, ps0, px1, ps1, y, frameRow, alphaRow, accumulate, fillMatrices,
                     startEdge, endEdge);
    }
    return 1;
}

int32_t vis_fillSpan(VisCanvas* canvas, const Rect16* clip, const Actor* actor, VisFillStyle* fill, int32_t x0,
                     int32_t slope0, int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow, uint8_t* alphaRow,
                     uint8_t accumulate, const Matrix16* fillMatrices, const VisEdgeDef* startEdge,
                     const VisEdgeDef* endEdge) {
    // Non-anti-aliased spans are half-open [x0, x1); an empty or inverted one paints nothing.
    const bool aa = canvas->antiAlias == 1;
    if (!aa && x0 >= x1) {
        return 1;
    }
    const int32_t L = clip->x1;
    const int32_t R = clip->x2;
    switch (fill->kind) {
    case kVisFillSolid: {
        auto* solid = reinterpret_cast<VisSolidFill*>(fill);
        if (aa) {
            // Any sloped or fractional end needs edge coverage, so only spans whose two ends are
            // vertical and on pixel boundaries take the whole-pixel path.
            if (slope0 != 0 || slope1 != 0 || (x0 & (kSub - 1)) != 0 || (x1 & (kSub - 1)) != 0) {
                return vis_fillSpanAA(canvas, clip, L, R, x0, slope0, x1, slope1, y, frameRow, alphaRow,
                                      &solid->colour, &solid->alpha, nullptr, kVisSpanSolid, accumulate,
                                      fillMatrices, startEdge, endEdge);
            }
            // Whole-pixel vertical ends: no partial pixels.
            x0 = max32(x0, clip->x1 * kSub);
            // For example, x0 = 512 and x1 = 1280 become columns 2 up to 5 exclusive: pixels 2, 3
            // and 4.
            x1 = min32(x1, (clip->x2 + 1) * kSub);
            if (x0 > x1 || solid->alpha == 0) {
                return 1;
            }
            x0 >>= kSubShift;
            x1 >>= kSubShift;
        } else {
            // A span entirely outside the clip paints nothing; the others are clamped to the clip
            // as half-open columns.
            if (x0 > clip->x2 + 1 || x1 < clip->x1) {
                return 1;
            }
            x0 = max32(x0, clip->x1);
            x1 = min32(x1, clip->x2 + 1);
        }
        if (solid->alpha == 255) {
            fillOpaque(frameRow, alphaRow, x0, x1 - 1, solid->colour);
        } else {
            vis_spanSolid(frameRow + x0, alphaRow != nullptr ? alphaRow + x0 : nullptr, solid->colour, x1 - x0,
                          solid->alpha);
        }
        return 1;
    }
    case kVisFillGradient: {
        auto* gradient = reinterpret_cast<VisGradient*>(fill);
        if (aa) {
            return vis_fillSpanAA(canvas, clip, L, R, x0, slope0, x1, slope1, y, frameRow, alphaRow, gradient,
                                  nullptr, nullptr, kVisSpanGradient, accumulate, fillMatrices, startEdge, endEdge);
        }
        // The fill's matrix is looked up by index in the per-shape table.
        const Matrix16* matrix = &fillMatrices[gradient->matrixIndex];
        const int32_t a = max32(x0, clip->x1);
        const int32_t b = min32(x1, clip->x2 + 1);
        // Gradients with alpha in their ramp blend per pixel; the others store dithered ramp
        // colours.
        if (gradient->hasAlpha != 0) {
            vis_spanGradientAlpha(canvas, frameRow, alphaRow, gradient, a, b, y, matrix);
        } else {
            vis_spanGradient(canvas, frameRow, alphaRow, gradient, a, b, y, matrix);
        }
        return 1;
    }
    case kVisFillBitmap: {
        auto* bitmapFill = reinterpret_cast<VisBitmapFill*>(fill);
        uint8_t found = 0;
        VisBitmapRecord* record = vis_bitmapOfFill(canvas, bitmapFill, actor, &found);
        // A failed lookup fails the span, and vis_fillScanline then ends the shape with 0.
        if (found == 0) {
            QV_ASSERT(kModule, kLineMissingBitmap);
            return 0;
        }
        if (record == nullptr || record->width == 0 || record->height == 0) {
            return 1; // no bitmap named, or an empty one: nothing to paint
        }
        if (record->hasAlpha != 0) {
            // Makes resolveAccum saturate its channel sums for the rest of this row.
            canvas->rowBitmapAlpha = 1;
        }
        const Matrix16* matrix = &fillMatrices[bitmapFill->matrixIndex];
        const ColorXform* cx = actorCxform(actor);
        const uint8_t keyed = record->keyed != 0 ? 1 : 0;
        const uint8_t opaque = bitmapFill->alpha == 255 ? 1 : 0;
        // The identity members skip the colour transform, so they get a null transform.
        const uint8_t identity = bitmapIdentity(cx, record, keyed, opaque);
        // The final argument 0 asks for members that write directly rather than accumulate.
        const VisBitmapMembers members = vis_bitmapMembers(keyed, opaque, identity, 0);
        const ColorXform* memberCx = identity != 0 ? nullptr : cx;
        if (!aa) {
            members.span(canvas, frameRow, alphaRow, bitmapFill, record, max32(clip->x1, x0),
                         min32(clip->x2 + 1, x1), y, memberCx, matrix);
            return 1;
        }
        // Ends lying wholly outside the clip are replaced by vertical ends at the clip bound.
        if (max32(x0, x0 + slope0) < clip->x1 * kSub) {
            x0 = clip->x1 * kSub;
            slope0 = 0;
        }
        if (min32(x1, x1 + slope1) > (clip->x2 + 1) * kSub) {
            x1 = (clip->x2 + 1) * kSub;
            slope1 = 0;
        }
        // Vertical ends with an unrotated or near-identity sample matrix are drawn as whole
        // pixels, each end rounded to the nearest column. For example, x0 = 300 gives (428 >> 8) =
        // 1.
        if (slope0 == 0 && slope1 == 0 && (isNearIdentity(matrix) || basic_types_matrixIsAxisAligned(matrix) != 0)) {
            members.span(canvas, frameRow, alphaRow, bitmapFill, record, (x0 + 128) >> kSubShift,
                         (x1 + 128) >> kSubShift, y, memberCx, matrix);
            return 1;
        }
        return vis_fillSpanAA(canvas, clip, L, R, x0, slope0, x1, slope1, y, frameRow, alphaRow, bitmapFill, record,
                              actor, kVisSpanBitmap, accumulate, fillMatrices, startEdge, endEdge);
    }
    default:
        // Extents-only and unknown kinds paint nothing.
        return 1;
    }
}

// Returns 1 when the 1/256-pixel position of column x's left edge lies inside, inclusively, one of
// row y's clip spans; 0 with no table or outside its rows.
int32_t vis_clipSpansContain(const VisClipSpans* clipSpans, int32_t x, int32_t y) {
    if (clipSpans == nullptr || clipSpans->rowOffsetsOffset == 0 || y < clipSpans->bounds.y1 ||
        y > clipSpans->bounds.y2) {
        return 0;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(clipSpans);
    const uint32_t index = static_cast<uint32_t>(y - clipSpans->bounds.y1);
    uint32_t count;
    uint32_t offset;
    std::memcpy(&count, base + clipSpans->countsOffset + index * 4, 4);
    std::memcpy(&offset, base + clipSpans->rowOffsetsOffset + index * 4, 4);
    const auto* spans = reinterpret_cast<const VisClipSpan*>(base + offset);
    // The position is widened to 64 bits before the multiply, so large columns compare without
    // overflow.
    const int64_t px = int64_t{x} * kSub;
    for (uint32_t i = 0; i < count; ++i) {
        if (px >= spans[i].x0 && px <= spans[i].x1) {
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Anti-aliased spans

namespace {

// The painting pair of one anti-aliased span, chosen once per call.
struct AAPainter {
    // Painting context for one span. Only the members for its kind are filled in by
    // vis_fillSpanAA's selection step; the rest stay zero.
    VisCanvas* canvas;
    const Rect16* clip;
    uint16_t* frameRow;
    uint8_t* alphaRow;
    int32_t y;
    uint32_t kind;
    uint8_t accumulate;
    uint16_t colour;
    uint32_t alpha;
    // Line mode only: the coverage ceiling of the translucent-line mask. 255 means direct blending
    // without the mask.
    uint32_t cap;
    VisEdgeSolidFn solidEdge;
    const VisGradient* gradient;
    const Matrix16* matrix;
    VisEdgeGradientFn gradientEdge;
    VisSpanGradientFn gradientSpan;
    const VisBitmapFill* bitmapFill;
    const VisBitmapRecord* bitmap;
    const ColorXform* cxform;
    VisSpanBitmapFn bitmapSpan;
    VisEdgeBitmapFn bitmapEdge;

    // The mask is stored as rows as wide as the clip, indexed from the clip's top row; columns are
    // relative to clip->x1.
    uint8_t* maskRow() const {
        const int32_t stride = clip->x2 - clip->x1 + 1;
        return canvas->lineMask + (y - clip->y1) * stride;
    }

    // Paints one edge pixel of coverage c (1..255) with the selected member. Line mode is handled
    // inline below.
    void edge(int32_t x, uint32_t c) const {
        uint8_t* alphaByte = alphaRow != nullptr ? alphaRow + x : nullptr;
        switch (kind) {
        case kVisSpanSolid:
            solidEdge(canvas, x, static_cast<uint8_t>(c), colour, static_cast<uint8_t>(alpha), frameRow + x,
                      alphaByte);
            return;
        case kVisSpanGradient:
            gradientEdge(canvas, x, static_cast<uint8_t>(c), gradient, y, matrix, frameRow + x, alphaByte);
            return;
        case kVisSpanBitmap:
            bitmapEdge(canvas, x, static_cast<uint8_t>(c), bitmapFill, y, matrix, bitmap, cxform, frameRow + x,
                       alphaByte);
            return;
        default:
            break;
        }
        // Line mode.
        if (alpha == 255) {
            paintWeighted(frameRow + x, alphaByte, colour, c);
        } else if (cap == 255) {
            // Coverage and line alpha combine: c = 200 and alpha = 128 give a weight of 100.
            paintWeighted(frameRow + x, alphaByte, colour, (c * alpha) >> 8);
        } else {
            // Translucent lines with a cap add into the mask and saturate at the cap. For example,
            // 90 + 100 with a cap of 160 stores 160.
            uint8_t* m = maskRow() + (x - clip->x1);
            const uint32_t v = *m + ((c * alpha) >> 8);
            *m = static_cast<uint8_t>(v < cap ? v : cap);
        }
    }

    // Interior columns a..b are inclusive. Gradient and bitmap members take a half-open end, hence
    // b + 1.
    void interior(int32_t a, int32_t b) const {
        if (a > b) {
            return;
        }
        switch (kind) {
        case kVisSpanSolid:
            if (accumulate == 0) {
                if (alpha == 255) {
                    fillOpaque(frameRow, alphaRow, a, b, colour);
                } else {
                    fillMix(frameRow, alphaRow, a, b, colour, alpha);
                }
            } else {
                // In accumulate mode each pixel is added through the accumulate updates; an opaque
                // colour takes the full-weight update.
                for (int32_t x = b; x >= a; --x) {
                    if (alpha == 255) {
                        vis_accumFull(canvas, x, colour);
                    } else {
                        vis_accumPartial(canvas, x, colour, alpha, alpha * 255, 256, false);
                    }
                }
            }
            return;
        case kVisSpanGradient:
            gradientSpan(canvas, frameRow, alphaRow, gradient, a, b + 1, y, matrix);
            return;
        case kVisSpanBitmap:
            bitmapSpan(canvas, frameRow, alphaRow, bitmapFill, bitmap, a, b + 1, y, cxform, matrix);
            return;
        default:
            break;
        }
        if (alpha == 255) {
            fillOpaque(frameRow, alphaRow, a, b, colour);
        } else if (cap == 255) {
            fillMix(frameRow, alphaRow, a, b, colour, alpha);
        } else {
            uint8_t* m = maskRow() - clip->x1;
            for (int32_t x = a; x <= b; ++x) {
                // When alpha equals the cap, the pixel goes straight to the cap; otherwise alpha
                // is added and clamped.
                const uint32_t v = alpha == cap ? cap : m[x] + alpha;
                m[x] = static_cast<uint8_t>(v < cap ? v : cap);
            }
        }
    }
};

// One edge followed through its run of pixels in its direction of travel: per pixel the
// height step s (the part of the row during which the edge lies in the pixel, in 256ths) and
// the area term a (twice the slab's area left of the edge).
struct EdgeRun {
    // A run's count is at least 1. init divides only when count > 1, which needs |slope| > 0.
    int32_t count; // pixels in the run
    int32_t fs;    // fraction at the start pixel (top of the row)
    int32_t fe;    // fraction at the end pixel (bottom of the row)
    int32_t w;     // |slope|
    bool leftward;
    // q and r: a 256-wide pixel crossed at w per 256 of row height takes 65536 / w height units,
    // with remainder r. For example, w = 512 gives q = 128 and r = 0.
    int32_t q = 0;
    int32_t r = 0;
    // Error term carrying the remainder between middle pixels, so their steps alternate between q
    // and q + 1 and sum exactly.
    int32_t e = 0;
    int32_t H = 0; // steps so far (including the pixel last stepped)
    int32_t k = 0; // index of the next pixel

    void init() {
        if (count > 1) {
            q = 65536 / w;
            r = 65536 - q * w;
        }
    }
    // Steps to the next pixel; returns its area term, its step in *s.
    int32_t step(int32_t* s) {
        // Twice the area in 1/256 units squared; coverageOf turns it into 256ths of the pixel.
        int32_t a;
        int32_t st;
        // A single-pixel run spends the whole row height in the pixel, with a trapezoid area from
        // the two fractions.
        if (count == 1) {
            st = kSub;
            a = (fs + fe) * kSub;
        } else if (k == 0) {
            // First pixel: part is the distance to the pixel boundary in the travel direction
            // times 256. For example, fs = 64 moving right with w = 512 gives st = 96 and a = 320
            // * 96 = 30720, twice the 160-wide average over 96.
            const int32_t part = leftward ? fs * kSub : (kSub - fs) * kSub;
            st = part / w;
            a = leftward ? fs * st : (fs + kSub) * st;
            e = (part - st * w) - w;
        } else if (k == count - 1) {
            st = kSub - H;
            a = leftward ? (fe + kSub) * st : fe * st;
        } else {
            // Middle pixels: the edge crosses the full pixel width, so twice the area left of it
            // is 256 * st.
            e += r;
            if (e >= 0) {
                st = q + 1;
                e -= w;
            } else {
                st = q;
            }
            a = kSub * st;
        }
        ++k;
        H += st;
        *s = st;
        return a;
    }
};

// v is twice the covered area; >> 9 gives 256ths. Values past 256 are folded to 512 - c, which
// turns the right-edge form 512 * (256 + H) - a into 256 - H + a / 512. For example, a single
// pixel with fs = fe = 64 gives v = 98304, so c = 192.
inline int32_t coverageOf(int32_t v) {
    int32_t c = abs32(v >> 9);
    if (c > 256) {
        c = 512 - c;
    }
    return c;
}

// Only curved definitions can be refined; a null end, which is a clip bound, is never curved.
inline bool isCurve(const VisEdgeDef* def) { return def != nullptr && def->straight == 0; }

} // namespace

int32_t vis_fillSpanAA(VisCanvas* canvas, const Rect16* clip, int32_t L, int32_t R, int32_t x0, int32_t slope0,
                       int32_t x1, int32_t slope1, int32_t y, uint16_t* frameRow, uint8_t* alphaRow, const void* p1,
                       const void* p2, const void* p3, uint32_t kind, uint8_t accumulate,
                       const Matrix16* fillMatrices, const VisEdgeDef* startEdge, const VisEdgeDef* endEdge) {
    // 1. End correction.
    if (x0 + slope0 == x1 + slope1 + 1) {
        // When the left end's bottom lies one unit right of the right end's bottom, the left slope
        // is pulled back so the two ends meet.
        --slope0;
    }
    // 2. Edges crossing inside the row.
    auto cut = [&]() -> int32_t {
        // Crossing x of the two ends: c = (x1 * slope0 - x0 * slope1) / (slope0 - slope1), from
        // solving x0 + t * slope0 = x1 + t * slope1.
        const int32_t diff = slope0 - slope1;
        if (abs32(diff) > kWideSlopeDiff) {
            return trunc64(int64_t{x1 >> 2} * (slope0 >> 2) - int64_t{x0 >> 2} * (slope1 >> 2), diff >> 4);
        }
        return trunc64(int64_t{x1} * slope0 - int64_t{slope1} * x0, diff);
    };
    // The tops are in order but the bottoms cross: both bottoms are moved to the crossing. For
    // example, x0 = 0, slope0 = 512, x1 = 256 and slope1 = -256 give c = 170, so slope0 becomes
    // 170 and slope1 becomes -86.
    if (x0 < x1 && x1 + slope1 < x0 + slope0) {
        const int32_t c = cut();
        slope0 = c - x0;
        slope1 = c - x1;
    } else if (x0 >= x1 && x1 + slope1 <= x0 + slope0) {
        return 1;
    } else if (x0 > x1) {
        const int32_t c = cut();
        slope0 += x0 - c;
        slope1 += x1 - c;
        x0 = c;
        x1 = c;
    }
    // 3. Visibility.
    if (min32(x0, x0 + slope0) > (R + 1) * kSub || max32(x1, x1 + slope1) < L * kSub) {
        return 1;
    }
    // 4. Orientation: the left edge always moves rightwards.
    const uint8_t rightSide = slope1 >= 0 ? 1 : 0;
    uint8_t flip = 0;
    int32_t xsL = x0, xeL = x0 + slope0, xsR = x1, xeR = x1 + slope1;
    // A left end moving leftwards has both ends' top and bottom swapped, so the left run is always
    // walked rightwards; flip records this for refinement.
    if (slope0 < 0) {
        xsL = x0 + slope0;
        xeL = x0;
        xsR = x1 + slope1;
        xeR = x1;
        flip = 1;
    }
    const int32_t wL = xeL - xsL;
    int32_t wR = xeR - xsR;
    // Each end point is split into a pixel column (>> 8) and a fraction in 256ths (& 255).
    const int32_t psL = xsL >> kSubShift, fsL = xsL & (kSub - 1);
    const int32_t peL = xeL >> kSubShift, feL = xeL & (kSub - 1);
    const int32_t psR = xsR >> kSubShift, fsR = xsR & (kSub - 1);
    const int32_t peR = xeR >> kSubShift, feR = xeR & (kSub - 1);

    // 5. Selection.
    AAPainter painter{};
    painter.canvas = canvas;
    painter.clip = clip;
    painter.frameRow = frameRow;
    painter.alphaRow = alphaRow;
    painter.y = y;
    painter.kind = kind;
    painter.accumulate = accumulate;
    switch (kind) {
    case kVisSpanSolid:
    case kVisSpanLine:
        painter.colour = *static_cast<const uint16_t*>(p1);
        painter.alpha = *static_cast<const uint8_t*>(p2);
        // A fully transparent solid or line paints nothing.
        if (painter.alpha == 0) {
            return 1;
        }
        if (kind == kVisSpanLine) {
            painter.cap = *static_cast<const uint8_t*>(p3);
        } else if (painter.alpha == 255) {
            painter.solidEdge = accumulate != 0 ? vis_edgeSolidAccumOpaque : vis_edgeSolidOpaque;
        } else {
            painter.solidEdge = accumulate != 0 ? vis_edgeSolidAccumAlpha : vis_edgeSolidAlpha;
        }
        break;
    case kVisSpanGradient: {
        const auto* g = static_cast<const VisGradient*>(p1);
        painter.gradient = g;
        painter.matrix = &fillMatrices[g->matrixIndex];
        const bool radial = g->radial != 0;
        if (accumulate == 0) {
            if (g->hasAlpha == 0) {
                painter.gradientEdge = radial ? vis_edgeGradientRadialOpaque : vis_edgeGradientLinearOpaque;
                painter.gradientSpan = vis_spanGradient;
            } else {
                painter.gradientEdge = radial ? vis_edgeGradientRadialAlpha : vis_edgeGradientLinearAlpha;
                painter.gradientSpan = vis_spanGradientAlpha;
            }
        } else if (g->hasAlpha == 0) {
            painter.gradientEdge = radial ? vis_edgeGradientAccumRadialOpaque : vis_edgeGradientAccumLinearOpaque;
            painter.gradientSpan = vis_spanGradientAccum;
        } else {
            painter.gradientEdge = radial ? vis_edgeGradientAccumRadialAlpha : vis_edgeGradientAccumLinearAlpha;
            painter.gradientSpan = vis_spanGradientAccumAlpha;
        }
        break;
    }
    case kVisSpanBitmap: {
        painter.bitmapFill = static_cast<const VisBitmapFill*>(p1);
        painter.bitmap = static_cast<const VisBitmapRecord*>(p2);
        painter.matrix = &fillMatrices[painter.bitmapFill->matrixIndex];
        // For bitmap spans p3 carries the actor, and a null actor gives the identity transform.
        painter.cxform = actorCxform(static_cast<const Actor*>(p3));
        const uint8_t keyed = painter.bitmap->keyed != 0 ? 1 : 0;
        const uint8_t opaque = painter.bitmapFill->alpha == 255 ? 1 : 0;
        const VisBitmapMembers members = vis_bitmapMembers(
            keyed, opaque, bitmapIdentity(painter.cxform, painter.bitmap, keyed, opaque), accumulate);
        painter.bitmapSpan = members.span;
        painter.bitmapEdge = members.edge;
        break;
    }
    default:
        return 1;
    }

    // 6. Line-mode extents of the translucent-line mask.
    if (kind == kVisSpanLine && painter.alpha < 255 && painter.cap < 255) {
        // Widens this row's recorded extent of the line mask to cover both runs.
        const int32_t r = y - clip->y1;
        canvas->lineMaskMinX[r] = min32(canvas->lineMaskMinX[r], min32(psL, peL));
        canvas->lineMaskMaxX[r] = max32(canvas->lineMaskMaxX[r], max32(psR, peR));
    }
    // 7. Columns.
    const int32_t Lc = max32(L, clip->x1);
    const int32_t Rc = min32(R, clip->x2);
    if (accumulate != 0) {
        // Widens the columns resolveAccum will visit to include both edge runs.
        canvas->accumMinX = min32(canvas->accumMinX, min32(psL, peL));
        canvas->accumMaxX = max32(canvas->accumMaxX, max32(psR, peR));
    }
    // 8. Whole-pixel vertical ends: no edge pixels.
    if (fsL == 0 && fsR == 0 && wL == 0 && wR == 0) {
        // Both ends vertical and on pixel boundaries: only the interior columns psL..psR-1 are
        // painted.
        painter.interior(max32(Lc, psL), min32(Rc, psR - 1));
        return 1;
    }

    // 9. Edge pixels.
    const int32_t dirR = wR < 0 ? -1 : 1;
    if (wR < 0) {
        wR = -wR;
    }
    // A leftward right edge runs from maxR down to minR; minR and maxR bound its run either way.
    const int32_t minR = min32(psR, peR);
    const int32_t maxR = max32(psR, peR);
    EdgeRun left{peL - psL + 1, fsL, feL, wL, false};
    EdgeRun right{maxR - minR + 1, fsR, feR, wR, dirR < 0};
    left.init();
    right.init();
    const bool refineLeft = left.count > kRefineMinRun && isCurve(startEdge);
    const bool refineRight = right.count > kRefineMinRun && isCurve(endEdge);
    const int32_t limL = min32(xsL, xeL);
    const int32_t limR = max32(xsR, xeR);
    // Refinement uses the exact-corner form (mode 1) on the pixel nearest the edge's extreme x in
    // the row and the centre-sample form elsewhere. It falls back to the area coverage when
    // vis_edgeCoverage returns -1.
    auto refine = [&](int32_t c, bool leftEdge, int32_t x) {
        int32_t r;
        if (leftEdge) {
            r = vis_edgeCoverage(x, startEdge, y, flip, 1, x == ((limL + 128) >> 8) ? 1 : 0, limL);
        } else {
            r = vis_edgeCoverage(x, endEdge, y, rightSide, 0, x == ((limR + 128) >> 8) ? 1 : 0, limR);
        }
        return r >= 0 ? r : c;
    };
    auto emit = [&](int32_t x, int32_t c) {
        c = min32(c, 255);
        if (c > 0) {
            painter.edge(x, static_cast<uint32_t>(c));
        }
    };
    int32_t s;

    if (dirR > 0) {
        // A right end finishing exactly on a pixel boundary does not touch pixel maxR, so the run
        // stops one pixel earlier.
        const int32_t lastR = feR == 0 ? maxR - 1 : maxR;
        // The left run ends before the right run begins, so each edge is walked alone.
        if (peL < minR) {
            if (peL >= Lc) {
                for (int32_t x = psL; x <= peL; ++x) {
                    // Steps are taken before the clip tests, so pixels left of the clip still
                    // advance H and the error term.
                    const int32_t a = left.step(&s);
                    if (x > Rc) {
                        break;
                    }
                    if (x >= Lc) {
                        int32_t c = coverageOf(512 * left.H - a);
                        if (refineLeft) {
                            c = refine(c, true, x);
                        }
                        emit(x, c);
                    }
                }
            }
            // The right run is skipped when it starts past the clip or has no pixels once its
            // untouched end pixel is excluded.
            if (!(minR > Rc || lastR == minR - 1)) {
                for (int32_t x = minR; x <= lastR; ++x) {
                    const int32_t a = right.step(&s);
                    if (x > Rc) {
                        break;
                    }
                    if (x >= Lc) {
                        int32_t c = coverageOf(512 * (256 + right.H) - a);
                        if (refineRight) {
                            c = refine(c, false, x);
                        }
                        emit(x, c);
                    }
                }
            }
        } else {
            // The two runs overlap: one pass, both edges stepping where they cross the pixel.
            for (int32_t x = psL; x <= lastR; ++x) {
                int32_t aL = 0;
                int32_t aR = 0;
                int32_t HL = 256;
                int32_t HR = 0;
                if (x <= peL) {
                    aL = left.step(&s);
                    HL = left.H;
                }
                if (x >= minR) {
                    aR = right.step(&s);
                    HR = right.H;
                } 
                if (x > Rc) {
                    break;
                }
                if (x >= Lc) {
                    emit(x, coverageOf(aR + 512 * (HL - HR) - aL));
                }
            }
        }
    } else {
        // The right edge moves leftwards; a pixel shared by both edges is painted by the right run.
        const bool hold = peL == minR;
        int32_t heldA = 0;
        for (int32_t x = psL; x <= peL; ++x) {
            const int32_t a = left.step(&s);
            if (hold && x == peL) {
                heldA = a;
                break;
            }
            if (x > Rc) {
                break;
            }
            if (x >= Lc) {
                int32_t c = coverageOf(512 * left.H - a);
                if (refineLeft) {
                    c = refine(c, true, x);
                }
                emit(x, c);
            }
        }
        // A right run of one pixel starting on a pixel boundary adds no coverage and is skipped.
        if (right.count > 1 || fsR != 0) {
            // Walked right to left, its direction of travel. `before` is the height already spent,
            // and the fold in coverageOf turns 512 * (512 - before) - a into covered area.
            for (int32_t x = maxR; x >= minR; --x) {
                const int32_t before = right.H;
                const int32_t a = right.step(&s);
                if (x < Lc) {
                    break;
                }
                if (x <= Rc) {
                    const int32_t v = (hold && x == minR) ? 512 * (512 - before) - a + heldA
                                                          : 512 * (512 - before) - a;
                    int32_t c = coverageOf(v);
                    if (refineRight) {
                        c = refine(c, false, x);
                    }
                    emit(x, c);
                }
            }
        }
    }

    // 10. Interior.
    painter.interior(max32(Lc, peL + 1), min32(Rc, minR - 1));
    return 1;
}

int32_t vis_edgeCoverage(int32_t px, const VisEdgeDef* def, int32_t py, uint8_t side, uint8_t fromRight,
                         uint8_t mode, int32_t limit) {
    // -1 means no refinement: a straight edge, no edge, or definitions finer than 1/64 pixel.
    if (def == nullptr || def->straight != 0 || def->shift > 6) {
        return -1;
    }
    const int32_t k = 6 - def->shift;
    // The pixel-centre column in definition units. Only pixels whose centre lies inside the edge's
    // x range are refined.
    const int32_t centre = static_cast<int16_t>((px * kCurveUnit + 32) >> k);
    if (centre < min32(def->xTop, def->xBottom) || centre > max32(def->xTop, def->xBottom)) {
        return -1;
    }
    auto up = [k](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << k); };
    const int32_t rowTop = py * kCurveUnit;
    int32_t cy = INT32_MIN;
    if (mode == 0) {
        // x and y are passed swapped, so the solver finds the curve's y where its x equals the
        // pixel-centre column, in 1/64 pixel.
        vis_quadCoverageX(px * kCurveUnit + 32, up(def->cy), up(def->cx), up(def->yTop), up(def->xTop),
                          up(def->yBottom), up(def->xBottom), &cy);
        const int32_t d = cy - rowTop;
        if (d < 0 || d > kCurveUnit) {
            return -1;
        }
        // Depth of the curve into the row, scaled to coverage; side picks the filled part. For
        // example, d = 16 gives 63, or 192 with side set.
        const int32_t c = (d * 255) >> 6;
        return side != 0 ? 255 - c : c;
    }
    // Corner form: limit is the edge's extreme x in 1/256, taken to 1/64. w is its distance inside
    // the pixel from the chosen pixel boundary.
    const int32_t v = limit >> 2;
    const int32_t e = fromRight != 0 ? px * kCurveUnit + kCurveUnit : px * kCurveUnit;
    const int32_t w = fromRight != 0 ? e - v : v - e;
    if (w <= 0) {
        return -1;
    }
    vis_quadCoverageX(e, up(def->cy), up(def->cx), up(def->yTop), up(def->xTop), up(def->yBottom), up(def->xBottom),
                      &cy);
    if (cy < rowTop || cy > rowTop + kCurveUnit) {
        return -1;
    }
    const int32_t h = side != 0 ? rowTop + kCurveUnit - cy : cy - rowTop;
    // Triangle area h * w / 2 in 1/4096 pixel squared, scaled to 255. For example, h = w = 32
    // gives 31.
    return static_cast<int32_t>((int64_t{h} * w * 255) >> 13);
}

// ---------------------------------------------------------------------------------------------
// Accumulate updates

void vis_accumPartial(VisCanvas* canvas, int32_t x, uint16_t k, uint32_t c, uint32_t n, uint32_t Z,
                      bool minusOneAt256) {
    // The coverage line saturates at 255, but the unclamped sum t decides how the colours combine.
    uint16_t* acc = canvas->accumLine + x;
    uint8_t* cov = canvas->coverageLine + x;
    const uint32_t t = *cov + c;
    *cov = static_cast<uint8_t>(t < kFullCover ? t : kFullCover);
    // While the total stays within Z, the new colour is added at weight c. With minusOneAt256, a
    // total of exactly 256 adds one less.
    if (t <= Z) {
        const uint32_t weight = (minusOneAt256 && t == 256) ? c - 1 : c;
        *acc = static_cast<uint16_t>(*acc + accScale(k, weight));
    } else {
        // Old and new weights rescaled so that they add up to about 255.
        const uint32_t s = 65025u / t;
        // Past Z, both parts are rescaled by t. For example, cov = 200 and c = 100 give t = 300, s
        // = 216 and c1 = 85, roughly 169 + 85 = 254 of full weight.
        const uint32_t c1 = n / t;
        *acc = static_cast<uint16_t>(accScale(*acc, s) + accScale(k, c1));
    }
}

// A full-coverage write: an empty column takes the colour outright, and coverage becomes full.
void vis_accumFull(VisCanvas* canvas, int32_t x, uint16_t k) {
    uint16_t* acc = canvas->accumLine + x;
    uint8_t* cov = canvas->coverageLine + x;
    if (*cov == 0) {
        *acc = k;
    } else {
        // Old and new colours share full weight. For example, cov = 100 gives s = 183: about 72 of
        // old colour plus 183 of new.
        const uint32_t s = 65025u / (*cov + kFullCover);
        *acc = static_cast<uint16_t>(accScale(*acc, s) + accScale(k, s));
    }
    *cov = kFullCover;
}

// ---------------------------------------------------------------------------------------------
// Solid and gradient members

void vis_edgeSolidOpaque(VisCanvas* /*canvas*/, int32_t /*x*/, uint8_t coverage, uint16_t colour, uint8_t /*alpha*/,
                         uint16_t* pixel, uint8_t* alphaByte) {
    // Opaque solid edge: the coverage is the blend weight.
    paintWeighted(pixel, alphaByte, colour, coverage);
}

void vis_edgeSolidAlpha(VisCanvas* /*canvas*/, int32_t /*x*/, uint8_t coverage, uint16_t colour, uint8_t alpha,
                        uint16_t* pixel, uint8_t* alphaByte) {
    // Coverage times fill alpha, >> 8, is the blend weight.
    paintWeighted(pixel, alphaByte, colour, (uint32_t{coverage} * alpha) >> 8);
}

void vis_edgeSolidAccumOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t /*alpha*/,
                              uint16_t* /*pixel*/, uint8_t* /*alphaByte*/) {
    // n = coverage * 255 makes the rescale weight n / t the new pixel's share of 255.
    vis_accumPartial(canvas, x, colour, coverage, uint32_t{coverage} * 255, 256, true);
}

void vis_edgeSolidAccumAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, uint16_t colour, uint8_t alpha,
                             uint16_t* /*pixel*/, uint8_t* /*alphaByte*/) {
    // The coverage and alpha product serves both as the 8-bit weight n >> 8 and as the rescale
    // numerator.
    const uint32_t n = uint32_t{coverage} * alpha;
    vis_accumPartial(canvas, x, colour, n >> 8, n, 256, false);
}

void vis_edgeGradientRadialOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                  int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte) {
    // Edge pixels are not dithered; they always take ramp A at the pixel's own index.
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    paintWeighted(pixel, alphaByte, fill->rampA[i], coverage);
}

void vis_edgeGradientRadialAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                 int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte) {
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    // The ramp's alpha at this index scales the coverage.
    paintWeighted(pixel, alphaByte, fill->rampA[i], (uint32_t{coverage} * fill->alphaRamp[i]) >> 8);
}

void vis_edgeGradientLinearOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                  int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte) {
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    paintWeighted(pixel, alphaByte, fill->rampA[i], coverage);
}

void vis_edgeGradientLinearAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                 int32_t y, const Matrix16* matrix, uint16_t* pixel, uint8_t* alphaByte) {
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    paintWeighted(pixel, alphaByte, fill->rampA[i], (uint32_t{coverage} * fill->alphaRamp[i]) >> 8);
}

void vis_edgeGradientAccumRadialOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                       int32_t y, const Matrix16* matrix, uint16_t* /*pixel*/,
                                       uint8_t* /*alphaByte*/) {
    // Accumulates the ramp colour at full edge weight, like the opaque solid accumulate member.
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    vis_accumPartial(canvas, x, fill->rampA[i], coverage, uint32_t{coverage} * 255, 256, true);
}

void vis_edgeGradientAccumRadialAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                      int32_t y, const Matrix16* matrix, uint16_t* /*pixel*/,
                                      uint8_t* /*alphaByte*/) {
    // The ramp alpha at this index joins the coverage in both accumulate weights.
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    const uint32_t n = uint32_t{coverage} * fill->alphaRamp[i];
    vis_accumPartial(canvas, x, fill->rampA[i], n >> 8, n, 256, false);
}

void vis_edgeGradientAccumLinearOpaque(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                       int32_t y, const Matrix16* matrix, uint16_t* /*pixel*/,
                                       uint8_t* /*alphaByte*/) {
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    vis_accumPartial(canvas, x, fill->rampA[i], coverage, uint32_t{coverage} * 255, 256, true);
}

void vis_edgeGradientAccumLinearAlpha(VisCanvas* canvas, int32_t x, uint8_t coverage, const VisGradient* fill,
                                      int32_t y, const Matrix16* matrix, uint16_t* /*pixel*/,
                                      uint8_t* /*alphaByte*/) {
    const int32_t i = gradientEdgeIndex(canvas, fill, matrix, x, y);
    const uint32_t n = uint32_t{coverage} * fill->alphaRamp[i];
    vis_accumPartial(canvas, x, fill->rampA[i], n >> 8, n, 256, false);
}

void vis_spanGradient(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                      int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix) {
    // The phase is taken before the empty check, so even empty spans advance the dither counter.
    uint32_t p = ditherPhase(canvas);
    if (xStart >= xEnd) {
        return;
    }
    GradientWalk walk{};
    walk.canvas = canvas;
    walk.startWhole(fill, matrix, xStart, y);
    // Phase 1 starts the row on ramp A and phase 0 on ramp B.
    const uint16_t* first = p != 0 ? fill->rampA : fill->rampB;
    const uint16_t* second = p != 0 ? fill->rampB : fill->rampA;
    if (walk.radial) {
        writeRadialRow(walk, first, second, frameRow, xStart, xEnd);
    } else {
        writeLinearRow(walk, first, second, frameRow, xStart, xEnd);
    }
    // Opaque gradient columns mark the alpha plane as fully opaque.
    if (alphaRow != nullptr) {
        std::memset(alphaRow + xStart, 0xFF, static_cast<size_t>(xEnd - xStart));
    }
}

void vis_spanGradientAlpha(VisCanvas* canvas, uint16_t* frameRow, uint8_t* alphaRow, const VisGradient* fill,
                           int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix) {
    uint32_t p = ditherPhase(canvas);
    if (xStart >= xEnd) {
        return;
    }
    GradientWalk walk{};
    walk.canvas = canvas;
    // Fine start in 1/16 pixel, matching the edge members' indexing.
    walk.startFine(fill, matrix, xStart, y);
    for (int32_t x = xStart; x < xEnd; ++x) {
        const int32_t i = walk.next();
        // The dither phase flips every column, and the ramp alpha is the blend weight.
        const uint16_t k = p != 0 ? fill->rampA[i] : fill->rampB[i];
        p ^= 1u;
        paintWeighted(frameRow + x, alphaRow != nullptr ? alphaRow + x : nullptr, k, fill->alphaRamp[i]);
    }
}

void vis_spanGradientAccum(VisCanvas* canvas, uint16_t* /*frameRow*/, uint8_t* /*alphaRow*/, const VisGradient* fill,
                           int32_t xStart, int32_t xEnd, int32_t y, const Matrix16* matrix) {
    uint32_t p = ditherPhase(canvas);
    if (xStart >= xEnd) {
        return;
    }
    GradientWalk walk{};
    walk.canvas = canvas;
    walk.startWhole(fill, matrix, xStart, y);
    for (int32_t x = xStart; x < xEnd; ++x) {
        const int32_t i = walk.next();
        // Each column replaces the accumulator at full coverage, alternating ramps by phase.
        vis_accumFull(canvas, x, p != 0 ? fill->rampA[i] : fill->rampB[i]);
        p ^= 1u;
    }
}

void vis_spanGradientAccumAlpha(VisCanvas* canvas, uint16_t* /*frameRow*/, uint8_t* /*alphaRow*/,
                                const VisGradient* fill, int32_t xStart, int32_t xEnd, int32_t y,
                                const Matrix16* matrix) {
    uint32_t p = ditherPhase(canvas);
    if (xStart >= xEnd) {
        return;
    }
    GradientWalk walk{};
    walk.canvas = canvas;
    walk.startWhole(fill, matrix, xStart, y);
    for (int32_t x = xStart; x < xEnd; ++x) {
        const int32_t i = walk.next();
        const uint32_t alpha = fill->alphaRamp[i];
        // Z = 255 here, so any total above full coverage goes through the rescale.
        vis_accumPartial(canvas, x, p != 0 ? fill->rampA[i] : fill->rampB[i], alpha, alpha * 255, 255, false);
        p ^= 1u;
    }
}

// Blends `count` pixels at a constant weight; alpha 255 stores the colour directly.
void vis_spanSolid(uint16_t* pixel, uint8_t* alphaByte, uint16_t colour, int32_t count, uint8_t alpha) {
    for (int32_t i = 0; i < count; ++i) {
        paintWeighted(pixel + i, alphaByte != nullptr ? alphaByte + i : nullptr, colour, alpha);
    }
}

uint32_t vis_gradientDistance(const VisCanvas* canvas, int32_t u, int32_t v) {
    // Magnitudes are taken in unsigned arithmetic, so INT32_MIN negates without overflow.
    const uint32_t A = u < 0 ? 0u - static_cast<uint32_t>(u) : static_cast<uint32_t>(u);
    const uint32_t B = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    const uint32_t M = A > B ? A : B;
    const uint32_t m = A > B ? B : A;
    // At the origin the distance is 0, and the division is skipped.
    if (M == 0) {
        return 0;
    }
    // r is the ratio of the smaller to the larger magnitude, with 65536 standing for 1.0. For
    // example, u = 3 and v = 4 give r = 49152.
    uint32_t r = basic_types_fixedDiv(canvas, m, M);
    if (r > 65536u) {
        r = 65536u; // m <= M: the ratio never exceeds 1.0; keeps the table index in range
    }
    // r is split into a table index (r >> 10, 0..64) and a 10-bit fraction, then adjacent
    // hypot-table entries are interpolated linearly. The weights sum to 1024.
    const uint32_t j = r >> 10;
    const uint32_t f = r & 1023u;
    const uint64_t h =
        (uint64_t{canvas->hypotTable[j]} * (1024u - f) + uint64_t{canvas->hypotTable[j + 1]} * f) >> 14;
    // The interpolated factor is applied to the larger magnitude, so the distance scales with M.
    return static_cast<uint32_t>((uint64_t{M} * h) >> 16);
}
