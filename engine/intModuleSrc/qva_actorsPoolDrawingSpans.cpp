// Span tables of masks: per pixel row the covered x intervals (1/256 pixel, with their change
// over the row), built from an actor's edge definitions with the even-odd rule and united over
// its style groups; intersections for nested masks.
//
// Table layout (one block): VisClipSpans header, u32 count per row, u32 span offset per row,
// then the spans. Rows outside the view get no spans.
#include <algorithm>
#include <cstring>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingSpans.h"
#include "qva_cache.h"
#include "vis_curve.h"
#include "vis_types.h"

namespace {

constexpr int32_t kCurveUnitShift = 6;   // curve solving in 1/64 pixel
constexpr int32_t kCurveToFixed = 10;    // 1/64 pixel to 16.16
constexpr int32_t kFixedToSpan = 8;      // 16.16 to 1/256 pixel
constexpr uint32_t kMaxRowCrossings = 4096;

struct Crossing {
    int32_t x;
    int32_t dx;
};

int32_t clampI32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

int64_t shiftUp(int32_t v, int32_t bits)
{
    return static_cast<int64_t>(v) * (int64_t{1} << bits);
}

// x of the curve at the top of `row`, 16.16.
int64_t curveX(const VisEdgeDef& d, int32_t row, int32_t shift)
{
    const int32_t toCurve = kCurveUnitShift - shift;
    auto c = [&](int32_t v) { return clampI32(toCurve >= 0 ? shiftUp(v, toCurve) : (v >> -toCurve)); };
    int32_t x = c(d.xTop);
    vis_quadXAtY(clampI32(shiftUp(row, kCurveUnitShift)), c(d.cx), c(d.cy), c(d.xTop), c(d.yTop), c(d.xBottom),
                 c(d.yBottom), &x);
    return shiftUp(x, kCurveToFixed);
}

// Crossings of one group's definitions with `row`, appended to `out` (at most `room`).
uint32_t rowCrossings(const VisEdgeDef* defs, uint32_t count, int32_t shift, int32_t row, Crossing* out, uint32_t n,
                      uint32_t room)
{
    for (uint32_t i = 0; i < count && n < room; ++i) {
        const VisEdgeDef& d = defs[i];
        const int32_t top = d.yTop >> shift;
        const int32_t bottom = d.yBottom >> shift;
        if (top > row || bottom <= row) {
            continue;
        }
        if ((d.fillStyle0 == kVisNoStyle) == (d.fillStyle1 == kVisNoStyle)) {
            continue;
        }
        int64_t x;
        int64_t dx;
        if (d.straight != 0) {
            const int64_t slope = shiftUp(d.xBottom - d.xTop, 16 - shift) / (static_cast<int64_t>(bottom) - top);
            x = shiftUp(d.xTop, 16 - shift) + slope * (row - top);
            dx = slope;
        } else {
            x = row == top ? shiftUp(d.xTop, 16 - shift) : curveX(d, row, shift);
            const int64_t x2 = row + 1 == bottom ? shiftUp(d.xBottom, 16 - shift) : curveX(d, row + 1, shift);
            dx = x2 - x;
        }
        out[n++] = {clampI32(x >> kFixedToSpan), clampI32(dx >> kFixedToSpan)};
    }
    return n;
}

// Unites the spans of one row (sorted by x0) in place; returns the new count.
uint32_t uniteRow(VisClipSpan* spans, uint32_t n)
{
    std::sort(spans, spans + n, [](const VisClipSpan& a, const VisClipSpan& b) {
        return a.x0 != b.x0 ? a.x0 < b.x0 : a.dx0 < b.dx0;
    });
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (out != 0 && spans[i].x0 <= spans[out - 1].x1) {
            VisClipSpan& m = spans[out - 1];
            if (spans[i].x1 > m.x1 || (spans[i].x1 == m.x1 && spans[i].dx1 > m.dx1)) {
                m.x1 = spans[i].x1;
                m.dx1 = spans[i].dx1;
            }
            continue;
        }
        spans[out++] = spans[i];
    }
    return out;
}

uint32_t* countsOf(uint8_t* base)
{
    return reinterpret_cast<uint32_t*>(base + sizeof(VisClipSpans));
}

// Orders two span starts: the smaller x0, on equal x0 the smaller dx0.
bool startsBefore(const VisClipSpan& a, const VisClipSpan& b)
{
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.dx0 < b.dx0;
}

// Unites two sorted lists of spans (each sorted by x0, spans of one list disjoint) and hands
// every resulting span to `emit` in order. Spans that touch are united; the union keeps the
// smaller x0 (on equal x0 the smaller dx0) and the greater x1 (on equal x1 the greater dx1).
template <typename A, typename B, typename Emit>
void uniteSorted(uint32_t na, A a, uint32_t nb, B b, Emit emit)
{
    uint32_t i = 0;
    uint32_t j = 0;
    bool open = false;
    VisClipSpan cur{};
    while (i < na || j < nb) {
        VisClipSpan c;
        if (j >= nb || (i < na && !startsBefore(b(j), a(i)))) {
            c = a(i++);
        } else {
            c = b(j++);
        }
        if (open && c.x0 <= cur.x1) {
            if (c.x1 > cur.x1 || (c.x1 == cur.x1 && c.dx1 > cur.dx1)) {
                cur.x1 = c.x1;
                cur.dx1 = c.dx1;
            }
            continue;
        }
        if (open) {
            emit(cur);
        }
        cur = c;
        open = true;
    }
    if (open) {
        emit(cur);
    }
}

// The part of a row that two meeting spans share. Each end is intersected at the top and at the
// bottom of the row: an end that takes only the top's greater x0 with its own slope can slant
// out of the other span within the row (a near-horizontal edge of an inner mask) and let a
// nested mask's content show outside the outer one. Ends that cross within the row meet in the
// middle.
VisClipSpan intersectSpan(const VisClipSpan& p, const VisClipSpan& q)
{
    const int64_t x0 = std::max(p.x0, q.x0);
    const int64_t x1 = std::min(p.x1, q.x1);
    int64_t end0 = std::max(int64_t{p.x0} + p.dx0, int64_t{q.x0} + q.dx0);
    int64_t end1 = std::min(int64_t{p.x1} + p.dx1, int64_t{q.x1} + q.dx1);
    if (end0 > end1) {
        end0 = end1 = (end0 + end1) / 2;
    }
    return VisClipSpan{clampI32(x0), clampI32(x1), clampI32(end0 - x0), clampI32(end1 - x1)};
}

}  // namespace

int32_t qva_actorsPoolDrawingRowSpans(const VisEdgeDef* defs, uint32_t count, uint8_t shift, int32_t row,
                                      VisClipSpan* spans, uint32_t* spanCount, SpanCrossing* work,
                                      uint32_t capacity, uint32_t room)
{
    if (shift > 16) {
        return QVA_ROW_DONE;
    }
    Crossing one[1];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (rowCrossings(defs + i, 1, shift, row, one, 0, 1) == 0) {
            continue;
        }
        if (n >= capacity) {
            return QVA_ROW_WORK_SHORT;
        }
        work[n++] = {one[0].x, one[0].dx, -1, -1};
    }
    // Even-odd: an open outline (odd count) adds nothing rather than inverted spans.
    if (n == 0 || (n & 1u) != 0) {
        return QVA_ROW_DONE;
    }
    const uint32_t existing = *spanCount;
    if (static_cast<uint64_t>(n) + existing > capacity) {
        return QVA_ROW_WORK_SHORT;
    }
    // Sorted by x, then dx: consecutive crossings pair up into the group's spans.
    std::sort(work, work + n, [](const SpanCrossing& l, const SpanCrossing& r) {
        return l.x != r.x ? l.x < r.x : l.dx < r.dx;
    });
    // The row's spans are copied behind the crossings so that the row can be rewritten from
    // its start; nothing is written before the room is known to suffice.
    VisClipSpan* old = reinterpret_cast<VisClipSpan*>(work + n);
    std::memcpy(old, spans, static_cast<size_t>(existing) * sizeof(VisClipSpan));
    auto pair = [&](uint32_t k) {
        return VisClipSpan{work[2 * k].x, work[2 * k + 1].x, work[2 * k].dx, work[2 * k + 1].dx};
    };
    auto kept = [&](uint32_t k) { return old[k]; };
    uint32_t needed = 0;
    uniteSorted(n / 2, pair, existing, kept, [&](const VisClipSpan&) { ++needed; });
    if (needed > room) {
        return QVA_ROW_ROOM_SHORT;
    }
    uint32_t out = 0;
    uniteSorted(n / 2, pair, existing, kept, [&](const VisClipSpan& s) { spans[out++] = s; });
    *spanCount = out;
    return QVA_ROW_DONE;
}

int32_t qva_actorsPoolDrawingBuildSpanTable(ActorsPool* pool, Actor* actor, ShapeRenderRecord* records,
                                            uint32_t groupCount, uint8_t shift)
{
    if ((actor->flags & QVA_ACTOR_SPANS_VALID) != 0 && (actor->flags & QVA_ACTOR_MATRIX) == 0) {
        return 0;
    }
    actor->flags |= QVA_ACTOR_SPANS_VALID;
    if (actor->edgeHandle == 0) {
        return 0;
    }
    ResourceCache* cache = pool->cache;
    const Rect16 bounds = actor->worldBounds;
    const int64_t rowCount = bounds.y2 >= bounds.y1 ? static_cast<int64_t>(bounds.y2) - bounds.y1 + 1 : 0;
    // Room: every crossing pair of every row, counted exactly in a first pass.
    const uint64_t headBytes = sizeof(VisClipSpans) + static_cast<uint64_t>(rowCount) * 2 * sizeof(uint32_t);
    Crossing* work = static_cast<Crossing*>(qv_knlMalloc(pool->engine, kMaxRowCrossings * sizeof(Crossing)));
    if (work == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    auto rowWork = [&](int32_t row, const VisEdgeDef* defs, const ShapeRenderRecord* recs) {
        uint32_t n = 0;
        uint32_t at = 0;
        for (uint32_t g = 0; g < groupCount; ++g) {
            const uint32_t c = recs[g].header.defCount;
            if (c == 0) {
                continue;
            }
            if (static_cast<uint64_t>(at) + c + 1 > actor->edgeCapacity) {
                break;
            }
            if (recs[g].hasFills != 0 && row >= recs[g].header.minY && row <= recs[g].header.maxY) {
                const uint32_t start = n;
                n = rowCrossings(defs + at, c, shift, row, work, n, kMaxRowCrossings);
                // Even-odd per group: an odd count (an open outline) adds nothing for it.
                if (((n - start) & 1u) != 0) {
                    n = start;
                } else {
                    std::sort(work + start, work + n, [](const Crossing& a, const Crossing& b) {
                        return a.x != b.x ? a.x < b.x : a.dx < b.dx;
                    });
                }
            }
            at += c + 1;
        }
        return n;
    };
    const VisEdgeDef* defs = static_cast<const VisEdgeDef*>(qva_cacheHandleData(cache, actor->edgeHandle));
    uint64_t spanRoom = 0;
    for (int64_t r = 0; r < rowCount; ++r) {
        const int32_t row = static_cast<int32_t>(bounds.y1 + r);
        if (row < pool->viewRect.y1 || row > pool->viewRect.y2) {
            continue;
        }
        spanRoom += rowWork(row, defs, records) / 2;
    }
    const uint64_t size = headBytes + spanRoom * sizeof(VisClipSpan);
    if (size > UINT32_MAX) {
        qv_knlFree(pool->engine, work);
        return QVA_POOL_NO_MEMORY;
    }
    if (actor->auxHandle == 0 || qva_cacheHandleSize(cache, actor->auxHandle) < size) {
        if (actor->auxHandle != 0) {
            qva_cacheFreeHandle(cache, actor->auxHandle);
            actor->auxHandle = 0;
        }
        actor->auxHandle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size));
        if (actor->auxHandle == 0) {
            qv_knlFree(pool->engine, work);
            return QVA_POOL_NO_MEMORY;
        }
    }
    uint8_t* base = static_cast<uint8_t*>(qva_cacheHandleData(cache, actor->auxHandle));
    records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    defs = static_cast<const VisEdgeDef*>(qva_cacheHandleData(cache, actor->edgeHandle));
    if (base == nullptr || records == nullptr || defs == nullptr) {
        qv_knlFree(pool->engine, work);
        return QVA_POOL_NO_MEMORY;
    }
    VisClipSpans* table = reinterpret_cast<VisClipSpans*>(base);
    table->bounds = bounds;
    table->countsOffset = sizeof(VisClipSpans);
    table->rowOffsetsOffset =
        rowCount != 0 ? static_cast<uint32_t>(sizeof(VisClipSpans) + rowCount * sizeof(uint32_t)) : 0;
    uint32_t* counts = countsOf(base);
    uint32_t* offsets = rowCount != 0 ? reinterpret_cast<uint32_t*>(base + table->rowOffsetsOffset) : nullptr;
    uint64_t at = headBytes;
    for (int64_t r = 0; r < rowCount; ++r) {
        const int32_t row = static_cast<int32_t>(bounds.y1 + r);
        counts[r] = 0;
        offsets[r] = static_cast<uint32_t>(at);
        if (row < pool->viewRect.y1 || row > pool->viewRect.y2) {
            continue;
        }
        const uint32_t n = rowWork(row, defs, records);
        VisClipSpan* spans = reinterpret_cast<VisClipSpan*>(base + at);
        uint32_t k = 0;
        // Crossings come sorted per group; pair them within each sorted run of the work list.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (at + (static_cast<uint64_t>(k) + 1) * sizeof(VisClipSpan) > size) {
                break;
            }
            spans[k++] = {work[i].x, work[i + 1].x, work[i].dx, work[i + 1].dx};
        }
        k = uniteRow(spans, k);
        counts[r] = k;
        at += static_cast<uint64_t>(k) * sizeof(VisClipSpan);
    }
    qv_knlFree(pool->engine, work);
    return 0;
}

VisClipSpans* qva_actorsPoolDrawingIntersectSpans(ActorsPool* pool, const VisClipSpans* a, const VisClipSpans* b)
{
    Rect16 bounds{QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    if (a != nullptr && b != nullptr) {
        bounds.x1 = std::max(a->bounds.x1, b->bounds.x1);
        bounds.y1 = std::max(a->bounds.y1, b->bounds.y1);
        bounds.x2 = std::min(a->bounds.x2, b->bounds.x2);
        bounds.y2 = std::min(a->bounds.y2, b->bounds.y2);
    }
    const bool rows = bounds.x1 <= bounds.x2 && bounds.y1 <= bounds.y2 && a->rowOffsetsOffset != 0 &&
                      b->rowOffsetsOffset != 0;
    const int64_t rowCount = rows ? static_cast<int64_t>(bounds.y2) - bounds.y1 + 1 : 0;
    auto rowOf = [](const VisClipSpans* t, int32_t y, uint32_t* n) {
        const uint8_t* base = reinterpret_cast<const uint8_t*>(t);
        const int64_t r = y - t->bounds.y1;
        *n = reinterpret_cast<const uint32_t*>(base + t->countsOffset)[r];
        return reinterpret_cast<const VisClipSpan*>(base +
                                                    reinterpret_cast<const uint32_t*>(base + t->rowOffsetsOffset)[r]);
    };
    uint64_t pairs = 0;
    for (int64_t r = 0; r < rowCount; ++r) {
        uint32_t na, nb;
        const VisClipSpan* sa = rowOf(a, static_cast<int32_t>(bounds.y1 + r), &na);
        const VisClipSpan* sb = rowOf(b, static_cast<int32_t>(bounds.y1 + r), &nb);
        for (uint32_t i = 0; i < na; ++i) {
            for (uint32_t j = 0; j < nb; ++j) {
                pairs += (sa[i].x0 <= sb[j].x1 && sb[j].x0 <= sa[i].x1) ? 1 : 0;
            }
        }
    }
    const uint64_t headBytes = sizeof(VisClipSpans) + static_cast<uint64_t>(rowCount) * 2 * sizeof(uint32_t);
    const uint64_t size = headBytes + pairs * sizeof(VisClipSpan);
    if (size > UINT32_MAX) {
        return nullptr;
    }
    uint8_t* base = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(size)));
    if (base == nullptr) {
        return nullptr;
    }
    VisClipSpans* out = reinterpret_cast<VisClipSpans*>(base);
    out->bounds = bounds;
    out->countsOffset = sizeof(VisClipSpans);
    out->rowOffsetsOffset =
        rowCount != 0 ? static_cast<uint32_t>(sizeof(VisClipSpans) + rowCount * sizeof(uint32_t)) : 0;
    uint64_t at = headBytes;
    for (int64_t r = 0; r < rowCount; ++r) {
        uint32_t na, nb;
        const VisClipSpan* sa = rowOf(a, static_cast<int32_t>(bounds.y1 + r), &na);
        const VisClipSpan* sb = rowOf(b, static_cast<int32_t>(bounds.y1 + r), &nb);
        uint32_t k = 0;
        VisClipSpan* spans = reinterpret_cast<VisClipSpan*>(base + at);
        for (uint32_t i = 0; i < na; ++i) {
            for (uint32_t j = 0; j < nb; ++j) {
                const VisClipSpan& p = sa[i];
                const VisClipSpan& q = sb[j];
                if (!(p.x0 <= q.x1 && q.x0 <= p.x1)) {
                    continue;
                }
                spans[k++] = intersectSpan(p, q);
            }
        }
        countsOf(base)[r] = k;
        reinterpret_cast<uint32_t*>(base + out->rowOffsetsOffset)[r] = static_cast<uint32_t>(at);
        at += static_cast<uint64_t>(k) * sizeof(VisClipSpan);
    }
    return out;
}

int32_t qva_actorsPoolDrawingMergeRectSpan(const Rect16* rect, int32_t row, VisClipSpan* spans, uint32_t* spanCount,
                                           SpanCrossing* work, uint32_t room)
{
    (void)work;
    // The bottom row is exclusive, as for edges. A row the rectangle misses is done (0 would
    // read as "work buffer too small" and make the caller grow it until it gives up).
    if (row < rect->y1 || row >= rect->y2) {
        return QVA_ROW_DONE;
    }
    const VisClipSpan added{rect->x1 * 256, rect->x2 * 256, 0, 0};
    const uint32_t existing = *spanCount;
    auto one = [&](uint32_t) { return added; };
    auto kept = [&](uint32_t k) { return spans[k]; };
    uint32_t needed = 0;
    uniteSorted(1, one, existing, kept, [&](const VisClipSpan&) { ++needed; });
    if (needed > room) {
        return QVA_ROW_ROOM_SHORT;
    }
    // The united spans never run ahead of the ones still to be read (one span in, at most one
    // more out, and only before the spans it does not meet), so the row is rewritten in place
    // from a copy of the spans that follow the insertion point.
    uint32_t firstMet = 0;
    while (firstMet < existing && spans[firstMet].x1 < added.x0) {
        ++firstMet;
    }
    uint32_t lastMet = firstMet;
    VisClipSpan merged = added;
    while (lastMet < existing && spans[lastMet].x0 <= merged.x1) {
        const VisClipSpan& s = spans[lastMet];
        if (startsBefore(s, merged)) {
            merged.x0 = s.x0;
            merged.dx0 = s.dx0;
        }
        if (s.x1 > merged.x1 || (s.x1 == merged.x1 && s.dx1 > merged.dx1)) {
            merged.x1 = s.x1;
            merged.dx1 = s.dx1;
        }
        ++lastMet;
    }
    const uint32_t tail = existing - lastMet;
    std::memmove(spans + firstMet + 1, spans + lastMet, static_cast<size_t>(tail) * sizeof(VisClipSpan));
    spans[firstMet] = merged;
    *spanCount = firstMet + 1 + tail;
    return QVA_ROW_DONE;
}

namespace {

int16_t clampI16(int64_t v)
{
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// A table that covers nothing (no rows), from the engine heap; null when out of memory.
VisClipSpans* emptyTable(ActorsPool* pool)
{
    auto* t = static_cast<VisClipSpans*>(qv_knlMalloc(pool->engine, sizeof(VisClipSpans)));
    if (t != nullptr) {
        t->bounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
        t->countsOffset = sizeof(VisClipSpans);
        t->rowOffsetsOffset = 0;
    }
    return t;
}

// The span table of a text field's box: the filled area of group 0 of its records, row by row
// (rows outside the view get none). The box is a plain outline, so the even-odd spans of its
// edges are the intervals between its left and right sides. Null when out of memory.
VisClipSpans* fieldBoxTable(ActorsPool* pool, const Actor* actor)
{
    ResourceCache* cache = pool->cache;
    const auto* records = actor->renderHandle != 0
                              ? static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle))
                              : nullptr;
    const auto* defs = actor->edgeHandle != 0
                           ? static_cast<const VisEdgeDef*>(qva_cacheHandleData(cache, actor->edgeHandle))
                           : nullptr;
    if (records == nullptr || defs == nullptr ||
        qva_cacheHandleSize(cache, actor->renderHandle) < sizeof(ShapeRenderRecord)) {
        return emptyTable(pool);
    }
    const uint32_t n = records[0].header.defCount;
    const uint8_t shift = defs[0].shift;
    if (n == 0 || n > kMaxRowCrossings || n + 1u > actor->edgeCapacity || shift > 16) {
        return emptyTable(pool);
    }
    int64_t top = INT64_MAX;
    int64_t bottom = INT64_MIN;
    int64_t left = INT64_MAX;
    int64_t right = INT64_MIN;
    for (uint32_t i = 0; i < n; ++i) {
        top = std::min<int64_t>({top, defs[i].yTop >> shift, defs[i].yBottom >> shift});
        bottom = std::max<int64_t>({bottom, defs[i].yTop >> shift, defs[i].yBottom >> shift});
        left = std::min<int64_t>({left, defs[i].xTop >> shift, defs[i].xBottom >> shift});
        right = std::max<int64_t>({right, defs[i].xTop >> shift, defs[i].xBottom >> shift});
    }
    top = std::max<int64_t>(top, pool->viewRect.y1);
    bottom = std::min<int64_t>(bottom, pool->viewRect.y2);
    if (top > bottom) {
        return emptyTable(pool);
    }
    const uint64_t rows = static_cast<uint64_t>(bottom - top + 1);
    const uint32_t perRow = n / 2 + 1;
    const uint64_t headBytes = sizeof(VisClipSpans) + rows * 2 * sizeof(uint32_t);
    const uint64_t size = headBytes + rows * perRow * sizeof(VisClipSpan);
    if (size > UINT32_MAX) {
        return nullptr;
    }
    const uint32_t workItems = n + perRow;
    auto* work = static_cast<SpanCrossing*>(qv_knlMalloc(pool->engine, workItems * sizeof(SpanCrossing)));
    auto* base = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(size)));
    if (work == nullptr || base == nullptr) {
        qv_knlFree(pool->engine, work);
        qv_knlFree(pool->engine, base);
        return nullptr;
    }
    auto* table = reinterpret_cast<VisClipSpans*>(base);
    table->bounds = {clampI16(left), clampI16(top), clampI16(right), clampI16(bottom)};
    table->countsOffset = sizeof(VisClipSpans);
    table->rowOffsetsOffset = static_cast<uint32_t>(sizeof(VisClipSpans) + rows * sizeof(uint32_t));
    uint64_t at = headBytes;
    for (uint64_t r = 0; r < rows; ++r) {
        uint32_t count = 0;
        auto* spans = reinterpret_cast<VisClipSpan*>(base + at);
        // Each row starts empty and holds at most one span per two crossings: the room and the
        // work buffer always suffice.
        qva_actorsPoolDrawingRowSpans(defs, n, shift, static_cast<int32_t>(top + static_cast<int64_t>(r)), spans,
                                      &count, work, workItems, perRow);
        countsOf(base)[r] = count;
        reinterpret_cast<uint32_t*>(base + table->rowOffsetsOffset)[r] = static_cast<uint32_t>(at);
        at += static_cast<uint64_t>(count) * sizeof(VisClipSpan);
    }
    qv_knlFree(pool->engine, work);
    return table;
}

}  // namespace

int32_t qva_actorsPoolDrawingPushFieldClip(ActorsPool* pool, Actor* actor, ClipStack* stack, int32_t level)
{
    if (stack->count >= QVA_MAX_CLIP_LAYERS) {
        return QVA_POOL_NO_MEMORY;
    }
    VisClipSpans* table = fieldBoxTable(pool, actor);
    if (table == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    if (stack->count != 0) {
        VisClipSpans* both = qva_actorsPoolDrawingIntersectSpans(pool, stack->layers[stack->count - 1].spans, table);
        qv_knlFree(pool->engine, table);
        if (both == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        table = both;
    }
    stack->layers[stack->count++] = ClipLayer{table, 0, level, 1, QVA_LAYER_MASK};
    return 0;
}
