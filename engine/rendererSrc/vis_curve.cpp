// Active-edge pool, activation, stepping, sorting, quadratic solvers, square roots and the
// translucent-line mask blend.
//
// Straight edges step by a fixed 16.16 increment per row. Curves are solved again for every
// row and aimed at the exact curve position of the next row, so rounding never accumulates and
// an edge reaches its lower end point exactly at its last row.
#include "vis_curve.h"

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "vis_canvas.h"

namespace {

constexpr const char* kModule = "rendererSrc/vis_curve";
constexpr int kAssertNegativeDiscriminant = 714;
constexpr int kAssertNoRoot = 745;

constexpr int32_t kCurveFraction = 6; // the solvers work in 1/64 pixel
constexpr int32_t kFixedOne = 1 << 16;
constexpr int32_t kHalfFixed = 0x8000;
constexpr int32_t kTOne = 256; // curve parameter t = 256 is the curve's end
constexpr int32_t kTFineBits = 16;
constexpr int64_t kTFineOne = int64_t{1} << kTFineBits; // the scan converter's finer parameter

// Left shift with two's-complement wrap (the documented 32-bit result).
inline int32_t shl(int32_t v, int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << n);
}

inline int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A coordinate in 1/2^shift pixel converted to 1/64 pixel.
inline int32_t to64(int32_t v, int32_t shift) {
    return shift <= kCurveFraction ? shl(v, kCurveFraction - shift) : (v >> (shift - kCurveFraction));
}

// A coordinate in 1/2^shift pixel converted to 16.16.
inline int32_t toFixed(int32_t v, int32_t shift) {
    return shift <= 16 ? shl(v, 16 - shift) : (v >> (shift - 16));
}

inline int32_t roundFixed(int32_t xFixed) {
    return static_cast<int32_t>((static_cast<int64_t>(xFixed) + kHalfFixed) >> 16);
}

void threadBlock(VisCanvas* canvas, VisActiveEdge* block) {
    for (int i = 0; i < kVisEdgeBlockRecords; ++i) {
        block[i].next = &block[(i + 1) % kVisEdgeBlockRecords];
        block[i].prev = &block[(i + kVisEdgeBlockRecords - 1) % kVisEdgeBlockRecords];
    }
    canvas->edgeFreeList = &block[0];
    canvas->edgeFreeCount = kVisEdgeBlockRecords;
}

// The curve's x (1/64 pixel) at the top of `row`, on the curve with its end points snapped to
// their rows. `fallback` is kept when the curve is flat on y.
int32_t curveXAtRow(const VisEdgeDef* def, int32_t row, int32_t fallback) {
    const int32_t s = def->shift;
    int32_t x = fallback;
    vis_quadXAtY(shl(row, kCurveFraction), to64(def->cx, s), to64(def->cy, s), to64(def->xTop, s),
                 shl(def->yTop >> s, kCurveFraction), to64(def->xBottom, s),
                 shl(def->yBottom >> s, kCurveFraction), &x);
    return x;
}

// Range scaling of the solvers: 1, 2 or 4 depending on u, a and w.
int32_t rangeScale(int32_t u, int32_t a, int32_t w) {
    auto within = [](int32_t v, int32_t lim) { return v >= -lim && v <= lim; };
    if (within(u, 32768) && within(a, 32768) && within(w, 32768)) {
        return 1;
    }
    if (within(u, 65536) && within(a, 65536) && within(w, 65536)) {
        return 2;
    }
    return 4;
}

// A discriminant as the square-root helpers take it (32 bits; never negative for a curve that
// reaches its target, and clamped rather than wrapped when it is not).
uint32_t toRootArg(int64_t d) {
    if (d < 0) {
        return static_cast<uint32_t>(static_cast<uint64_t>(d)); // the low 32 bits, as documented
    }
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

// r(t): the other-axis offset of the curve at t, relative to its start.
int64_t curveOffset(int64_t t, int64_t w, int64_t u) {
    return (t * t * w + 2 * t * (kTOne - t) * u) >> 16;
}

// Integer square root of a 64-bit value by the digit-by-digit method.
uint64_t isqrt64(uint64_t v) {
    uint64_t result = 0;
    uint64_t bit = 1ull << 62;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (v >= result + bit) {
            v -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return result;
}

} // namespace

void vis_edgePoolInit(VisCanvas* canvas) {
    for (auto& block : canvas->edgeBlocks) {
        block = nullptr;
    }
    canvas->edgeBlockCount = 0;
    canvas->edgeFreeCount = 0;
    canvas->edgeFreeList = nullptr;
    auto* block = static_cast<VisActiveEdge*>(
        qv_knlMalloc(canvas->kernel, kVisEdgeBlockRecords * sizeof(VisActiveEdge)));
    if (block == nullptr) {
        return;
    }
    canvas->edgeBlocks[0] = block;
    canvas->edgeBlockCount = 1;
    threadBlock(canvas, block);
}

void vis_edgePoolFree(VisCanvas* canvas) {
    for (int i = 0; i < canvas->edgeBlockCount; ++i) {
        if (canvas->edgeBlocks[i] != nullptr) {
            qv_knlFree(canvas->kernel, canvas->edgeBlocks[i]);
            canvas->edgeBlocks[i] = nullptr;
        }
    }
    canvas->edgeBlockCount = 0;
    canvas->edgeFreeCount = 0;
    canvas->edgeFreeList = nullptr;
}

VisActiveEdge* vis_edgeAlloc(VisCanvas* canvas) {
    if (canvas->edgeFreeCount == 0) {
        if (canvas->edgeBlockCount >= kVisMaxEdgeBlocks) {
            return nullptr;
        }
        auto* block = static_cast<VisActiveEdge*>(
            qv_knlMalloc(canvas->kernel, kVisEdgeBlockRecords * sizeof(VisActiveEdge)));
        if (block == nullptr) {
            return nullptr;
        }
        canvas->edgeBlocks[canvas->edgeBlockCount++] = block;
        threadBlock(canvas, block);
    }
    VisActiveEdge* edge = canvas->edgeFreeList;
    --canvas->edgeFreeCount;
    if (canvas->edgeFreeCount == 0) {
        canvas->edgeFreeList = nullptr;
    } else {
        edge->prev->next = edge->next;
        edge->next->prev = edge->prev;
        canvas->edgeFreeList = edge->next;
    }
    return edge;
}

void vis_edgeRelease(VisCanvas* canvas, VisActiveEdge* edge) {
    VisActiveEdge* head = canvas->edgeFreeList;
    if (canvas->edgeFreeCount == 0 || head == nullptr) {
        edge->prev = edge;
        edge->next = edge;
    } else {
        edge->next = head;
        edge->prev = head->prev;
        head->prev->next = edge;
        head->prev = edge;
    }
    canvas->edgeFreeList = edge;
    ++canvas->edgeFreeCount;
}

int32_t vis_edgeActivate(VisCanvas* canvas, int32_t row, const VisEdgeDef* def, VisActiveList* list) {
    const int32_t s = def->shift;
    const int32_t firstRow = def->yTop >> s;
    const int32_t lastRow = def->yBottom >> s;
    if (def->straight != 0 && firstRow == lastRow) {
        return 1;
    }
    // An edge that ends at or above the row crosses nothing from here on; activating it would
    // leave a record that is never retired.
    if (lastRow <= row) {
        return 1;
    }
    VisActiveEdge* edge = vis_edgeAlloc(canvas);
    if (edge == nullptr) {
        return 0;
    }
    edge->straight = def->straight;
    edge->def = def;
    edge->fillStyle0 = def->fillStyle0;
    edge->fillStyle1 = def->fillStyle1;
    edge->lastRow = lastRow;
    edge->direction = static_cast<int8_t>(def->direction);
    edge->prev = nullptr;
    edge->next = nullptr;

    if (def->straight != 0) {
        const int64_t rows = lastRow - firstRow;
        const int64_t span = static_cast<int64_t>(def->xBottom) - def->xTop;
        const int64_t scaled = s <= 16 ? span * (int64_t{1} << (16 - s)) : span >> (s - 16);
        edge->dx = wrap32(scaled / rows);
        edge->xFixed = toFixed(def->xTop, s);
        if (row != firstRow) {
            edge->xFixed = wrap32(int64_t{edge->xFixed} + int64_t{edge->dx} * (row - firstRow));
        }
    } else {
        const int32_t xEnd = to64(def->xBottom, s);
        if (firstRow >= row) {
            edge->xFixed = toFixed(def->xTop, s);
        } else {
            edge->xFixed = shl(curveXAtRow(def, row, to64(def->xTop, s)), 10);
        }
        const int32_t next = (row + 1 >= lastRow) ? xEnd : curveXAtRow(def, row + 1, xEnd);
        edge->dx = static_cast<int32_t>(static_cast<uint32_t>(shl(next, 10)) - static_cast<uint32_t>(edge->xFixed));
    }
    edge->x = roundFixed(edge->xFixed);

    // Insert before the first edge whose xFixed is not smaller.
    VisActiveEdge* at = list->head;
    VisActiveEdge* before = nullptr;
    while (at != nullptr && at->xFixed < edge->xFixed) {
        before = at;
        at = at->next;
    }
    edge->prev = before;
    edge->next = at;
    if (at != nullptr) {
        at->prev = edge;
    }
    if (before != nullptr) {
        before->next = edge;
    } else {
        list->head = edge;
    }
    ++list->count;
    return 1;
}

void vis_edgeStepLine(int32_t /*row*/, VisActiveEdge* edge) {
    edge->xFixed = wrapAdd(edge->xFixed, edge->dx);
    edge->x = roundFixed(edge->xFixed);
}

void vis_edgeStepCurve(VisCanvas* /*canvas*/, int32_t row, VisActiveEdge* edge) {
    const VisEdgeDef* def = edge->def;
    edge->xFixed = wrapAdd(edge->xFixed, edge->dx);
    edge->x = roundFixed(edge->xFixed);
    const int32_t xEnd = to64(def->xBottom, def->shift);
    const int32_t target = (row + 1 >= edge->lastRow) ? xEnd : curveXAtRow(def, row + 1, xEnd);
    edge->dx = static_cast<int32_t>(static_cast<uint32_t>(shl(target, 10)) - static_cast<uint32_t>(edge->xFixed));
}

void vis_edgeSortActive(VisActiveList* list) {
    auto key = [](const VisActiveEdge* e) { return 2 * int64_t{e->xFixed} + e->dx; };
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        VisActiveEdge* e = list->head;
        while (e != nullptr && e->next != nullptr) {
            VisActiveEdge* n = e->next;
            if (key(e) > key(n)) {
                // Swap e and n: ... p e n q ... becomes ... p n e q ...
                VisActiveEdge* p = e->prev;
                VisActiveEdge* q = n->next;
                if (p != nullptr) {
                    p->next = n;
                } else {
                    list->head = n;
                }
                n->prev = p;
                n->next = e;
                e->prev = n;
                e->next = q;
                if (q != nullptr) {
                    q->prev = e;
                }
                exchanged = true;
                // e moved one place on; compare it with its new neighbour next.
            } else {
                e = n;
            }
        }
    }
}

void vis_quadXAtY(int32_t T, int32_t cOther, int32_t cSolve, int32_t p0Other, int32_t p0Solve,
                  int32_t p1Other, int32_t p1Solve, int32_t* out) {
    // Relative to the start point: the solve coordinate is 2at + At^2 with A = b - 2a.
    const int64_t a = int64_t{cSolve} - p0Solve;
    const int64_t b = int64_t{p1Solve} - p0Solve;
    const int64_t tr = int64_t{T} - p0Solve;
    const int64_t u = int64_t{cOther} - p0Other;
    const int64_t w = int64_t{p1Other} - p0Other;
    const int64_t A = b - 2 * a;
    if (a == 0 && A == 0) {
        return; // flat on the solve axis: no answer
    }
    // The parameter is solved to 1/65536 with the root written as Tr / (a +- sqrt(D)), which has
    // no difference of nearly equal terms. (A parameter in 1/256 steps, or the root taken as
    // (sqrt(D) - a) / A, puts rows whole pixels off the curve when the control point lies near
    // mid-height, where A is small.) On a curve monotonic in the solve axis, the sign of a is the
    // direction of travel and selects the root inside the curve.
    int64_t d = a * a + A * tr;
    if (d < 0) {
        d = 0; // target outside the curve's range: the nearest turning value
    }
    int32_t k = 16; // fraction bits of the square root, as many as 63 bits allow
    while (k > 0 && (d >> (62 - 2 * k)) != 0) {
        --k;
    }
    const int64_t root = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(d) << (2 * k)));
    const int64_t denominator = a >= 0 ? (a << k) + root : (a << k) - root;
    // 128-bit intermediates: the operands are differences of 32-bit values.
    using Wide = __int128;
    Wide t = denominator == 0 ? 0 : (static_cast<Wide>(tr) << (kTFineBits + k)) / denominator;
    t = t < 0 ? 0 : (t > kTFineOne ? kTFineOne : t);
    const Wide r = t * t * w + 2 * t * (kTFineOne - t) * u;
    *out = wrap32(static_cast<int64_t>((r + (Wide{1} << 31)) >> 32) + p0Other);
}

int32_t vis_quadRoots(int32_t u32, int32_t a32, int32_t w32, int32_t b32, int32_t T32, int32_t* out1,
                      int32_t* out2) {
    int64_t u = u32, a = a32, w = w32, b = b32, T = T32;
    const int32_t scale = rangeScale(u32, a32, w32);
    if (scale > 1) {
        const int sh = scale == 2 ? 1 : 2;
        u >>= sh;
        a >>= sh;
        w >>= sh;
        b >>= sh;
        T >>= sh;
    }
    const int64_t A = b - 2 * a;
    if (a == 0 && A == 0) {
        return 0;
    }
    if (A == 0) {
        const int64_t t = (T * 128) / a;
        *out1 = wrap32(curveOffset(t, w, u) * scale);
        return 1;
    }
    const int64_t absA = A < 0 ? -A : A;
    const uint32_t d = toRootArg(A * T + a * a);
    int64_t roots[2];
    if (a * a > absA * 131072) {
        const int64_t s = vis_isqrt(d, 4);
        roots[0] = ((-16 * a - s) * 16) / A;
        roots[1] = ((s - 16 * a) * 16) / A;
    } else {
        const int64_t s = vis_sqrtFixed(d);
        roots[0] = ((-a - s) * 256) / A;
        roots[1] = ((s - a) * 256) / A;
    }
    int32_t count = 0;
    for (int64_t t : roots) {
        if (t < 0 || t > kTOne) {
            continue;
        }
        const int32_t r = wrap32(curveOffset(t, w, u) * scale);
        if (count == 0) {
            *out1 = r;
        } else {
            *out2 = r;
        }
        ++count;
    }
    return count;
}

void vis_quadCoverageX(int32_t T, int32_t cOther, int32_t cSolve, int32_t p0Other, int32_t p0Solve,
                       int32_t p1Other, int32_t p1Solve, int32_t* out) {
    const int64_t a = int64_t{cSolve} - p0Solve;
    const int64_t b = int64_t{p1Solve} - p0Solve;
    const int64_t tr = int64_t{T} - p0Solve;
    const int64_t u = int64_t{cOther} - p0Other;
    const int64_t w = int64_t{p1Other} - p0Other;
    const int64_t A = b - 2 * a;
    if (a == 0 && A == 0) {
        return;
    }
    int64_t t;
    if (A == 0) {
        t = (tr * 128) / a;
    } else {
        const int64_t d = a * a + A * tr;
        if (d < 0) {
            QV_ASSERT(kModule, kAssertNegativeDiscriminant);
        }
        const int64_t s = vis_isqrt(static_cast<uint32_t>(static_cast<uint64_t>(d)), 2);
        t = ((s - 4 * a) * 64) / A;
        if (t < 0 || t > kTOne) {
            t = ((-4 * a - s) * 64) / A;
            if (t < 0 || t > kTOne) {
                QV_ASSERT(kModule, kAssertNoRoot);
            }
        }
    }
    *out = wrap32(((t * t * w + 2 * t * (kTOne - t) * u + kHalfFixed) >> 16) + p0Other);
}

uint32_t vis_sqrtFixed(uint32_t v) {
    // Restoring square root over the 16 result bits.
    uint32_t root = 0;
    uint32_t rem = 0;
    for (int i = 0; i < 16; ++i) {
        rem = (rem << 2) | (v >> 30);
        v <<= 2;
        const uint32_t trial = (root << 2) | 1u;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1u;
        }
    }
    return root;
}

uint32_t vis_isqrt(uint32_t v, uint32_t n) {
    // The same digit-by-digit method for 16 + n result bits: two bits of v, then zeros, are
    // shifted into the remainder per step.
    return static_cast<uint32_t>(isqrt64(static_cast<uint64_t>(v) << (2 * n)));
}

void vis_flushLineMask(VisCanvas* canvas, const Rect16* clip, uint16_t colour) {
    if (canvas->lineMask == nullptr || canvas->lineMaskMinX == nullptr || canvas->lineMaskMaxX == nullptr) {
        return;
    }
    const int32_t stride = clip->x2 - clip->x1 + 1;
    for (int32_t y = clip->y1; y <= clip->y2; ++y) {
        const int32_t r = y - clip->y1;
        const int32_t lo = canvas->lineMaskMinX[r] > clip->x1 ? canvas->lineMaskMinX[r] : clip->x1;
        const int32_t hi = canvas->lineMaskMaxX[r] < clip->x2 ? canvas->lineMaskMaxX[r] : clip->x2;
        if (lo > hi) {
            continue;
        }
        const uint8_t* mask = canvas->lineMask + r * stride;
        uint16_t* row = canvas->frame + static_cast<uint32_t>(y) * canvas->width;
        uint8_t* alphaRow =
            canvas->alphaPlane != nullptr ? canvas->alphaPlane + static_cast<uint32_t>(y) * canvas->width : nullptr;
        for (int32_t x = lo; x <= hi; ++x) {
            const uint8_t a = mask[x - clip->x1];
            if (a == 0) {
                continue;
            }
            row[x] = a == 255 ? colour : vis_mix565(row[x], colour, a);
            if (alphaRow != nullptr) {
                alphaRow[x] = vis_alphaRule(alphaRow[x], a);
            }
        }
    }
}
