// Hit tests of the drawing pass: a point against a mask's span table, against a shape's edge
// definitions with the even-odd rule, against a button's hit mask, or against a sprite (its
// hit area or its own shapes). They read what the last preparation left and allocate nothing;
// missing tables answer "outside".
#include <cstdint>
#include <cstring>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingSpans.h"
#include "qva_actorsPoolInternal.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_cache.h"
#include "vis_curve.h"
#include "vis_types.h"

namespace {

constexpr int32_t kSubPixel = 16;  // the shape-accurate test takes 1/16 pixel

// Saturates instead of wrapping. For example, 40,000,000 * 64 exceeds INT32_MAX and yields
// INT32_MAX.
int32_t clampToI32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Pieces a curved edge is cut into for the stroke test.
constexpr int32_t kCurvePieces = 8;

// Squared distance from (px, py) to the segment (ax, ay)-(bx, by).
double segmentDistance2(double px, double py, double ax, double ay, double bx, double by)
{
    // Projects the point onto the segment's line and clamps t to [0,1], so the nearest point stays
    // on the segment. A zero-length segment measures to its first end. For example, a = (0,0), b =
    // (10,0) and p = (15,3) give t = 1, so 25 + 9 = 34.
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = ax + t * dx - px;
    const double ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

// The strokes of one group: a point (1/16 pixel) within half the width its line is drawn with
// (a hairline counts as one pixel) plus half a pixel of a stroked edge hits. The even-odd test
// alone misses lines, which have no inside. Edges whose style is not among the group's line
// styles are not stroked, as in the drawing.
bool hitsStroke(const ShapeRenderRecord* rec, uint64_t roomAfterRecord, const VisLineStyle* lines,
                uint32_t lineCount, int32_t x, int32_t y)
{
    // Both ends are computed in 64 bits from the record's own start, so count times size cannot
    // wrap. Both must fit in the bytes left after this record.
    const uint64_t edgesEnd = uint64_t(rec->edgesOffset) + uint64_t(rec->edgeCount) * sizeof(ShapeEdge);
    const uint64_t changesEnd =
        uint64_t(rec->styleChangesOffset) + uint64_t(rec->styleChangeCount) * sizeof(StyleChange);
    if (rec->edgeCount == 0 || rec->styleChangeCount == 0 || edgesEnd > roomAfterRecord ||
        changesEnd > roomAfterRecord) {
        return false;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(rec);
    const auto* edges = reinterpret_cast<const ShapeEdge*>(base + rec->edgesOffset);
    const auto* changes = reinterpret_cast<const StyleChange*>(base + rec->styleChangesOffset);
    // Converts 1/16 pixel to pixels; for example, x = 168 becomes 10.5.
    const double px = static_cast<double>(x) / kSubPixel;
    const double py = static_cast<double>(y) / kSubPixel;
    uint32_t next = 0;
    // Each style change covers the edges from next up to its endIndex, clamped to edgeCount. An
    // endIndex below next covers no edges.
    for (uint32_t i = 0; i < rec->styleChangeCount && next < rec->edgeCount; ++i) {
        const uint32_t end = changes[i].endIndex < rec->edgeCount ? changes[i].endIndex : rec->edgeCount;
        const uint16_t style = changes[i].lineStyle;
        const bool stroked = style != kVisNoStyle && style < lineCount;
        const double width = stroked && lines[style].width > 0 ? lines[style].width : 1;
        // For example, width 4 reaches 2.5 pixels (6.25 squared). A zero width counts as 1 and
        // reaches 1.0.
        const double reach = width / 2 + 0.5;
        const double reach2 = reach * reach;
        for (; next < end; ++next) {
            const ShapeEdge& e = edges[next];
            if (!stroked || e.shift > 16) {
                continue;
            }
            // Edge coordinates carry shift fractional bits; for example, shift 4 turns x0 = 160
            // into 10.0.
            const double unit = static_cast<double>(int32_t{1} << e.shift);
            const double x0 = e.x0 / unit, y0 = e.y0 / unit, x1 = e.x1 / unit, y1 = e.y1 / unit;
            if (e.straight != 0) {
                if (segmentDistance2(px, py, x0, y0, x1, y1) <= reach2) {
                    return true;
                }
                continue;
            }
            const double cx = e.cx / unit, cy = e.cy / unit;
            double ax = x0, ay = y0;
            // Approximates the quadratic curve through control (cx,cy) with 8 chords. At k = 4 the
            // point is 0.25 start + 0.5 control + 0.25 end.
            for (int32_t k = 1; k <= kCurvePieces; ++k) {
                const double t = static_cast<double>(k) / kCurvePieces;
                const double u = 1 - t;
                const double bx = u * u * x0 + 2 * u * t * cx + t * t * x1;
                const double by = u * u * y0 + 2 * u * t * cy + t * t * y1;
                if (segmentDistance2(px, py, ax, ay, bx, by) <= reach2) {
                    return true;
                }
                ax = bx;
                ay = by;
            }
        }
    }
    return false;
}

}  // namespace

// Looks up the actor's span table in the cache and answers 1 when x lies inside any span of the
// row at y. The table holds its bounds, then per-row span counts and per-row offsets, all relative
// to the start of the handle.
int32_t qva_actorsPoolDrawingHitTestSpans(ActorsPool* pool, Actor* actor, int32_t x, int32_t y)
{
    if (actor->auxHandle == 0) {
        return 0;
    }
    const uint8_t* base = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->auxHandle));
    const uint32_t size = qva_cacheHandleSize(pool->cache, actor->auxHandle);
    if (base == nullptr || size < sizeof(VisClipSpans)) {
        return 0;
    }
    const VisClipSpans* table = reinterpret_cast<const VisClipSpans*>(base);
    const Rect16& b = table->bounds;
    // The bounds are inclusive on all four sides. A zero row-offset table means there are no rows,
    // so the answer is outside.
    if (x < b.x1 || x > b.x2 || y < b.y1 || y > b.y2 || table->rowOffsetsOffset == 0) {
        return 0;
    }
    // y is already inside the bounds, so the row is never negative. Offsets are kept in 64 bits,
    // so row times four cannot wrap before the size checks.
    const uint64_t row = static_cast<uint64_t>(y - b.y1);
    const uint64_t countAt = table->countsOffset + row * sizeof(uint32_t);
    const uint64_t offsetAt = table->rowOffsetsOffset + row * sizeof(uint32_t);
    if (countAt + sizeof(uint32_t) > size || offsetAt + sizeof(uint32_t) > size) {
        return 0;
    }
    const uint32_t count = *reinterpret_cast<const uint32_t*>(base + countAt);
    const uint32_t spansAt = *reinterpret_cast<const uint32_t*>(base + offsetAt);
    // The whole span array of this row must lie inside the handle before any span is read.
    if (static_cast<uint64_t>(spansAt) + static_cast<uint64_t>(count) * sizeof(VisClipSpan) > size) {
        return 0;
    }
    const VisClipSpan* spans = reinterpret_cast<const VisClipSpan*>(base + spansAt);
    for (uint32_t i = 0; i < count; ++i) {
        // Span ends are in 8-bit fixed point and compared in whole pixels. For example, x0 = 2560
        // and x1 = 3840 give 10 and 15, so x from 10 to 15 inclusive hits.
        if (x >= (spans[i].x0 >> 8) && x <= (spans[i].x1 >> 8)) {
            return 1;
        }
    }
    return 0;
}

// Even-odd test: counts the edges that cross row y left of x. Only edges with y strictly between
// yTop and yBottom count, so the division below always has a positive divisor. An edge passing
// through x itself hits at once.
int32_t qva_actorsPoolDrawingHitTestEdges(const VisEdgeDef* defs, uint32_t count, int32_t x, int32_t y)
{
    constexpr int32_t kCurveShift = 6;
    constexpr int32_t kCurveToFixed = 10;
    int32_t parity = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const VisEdgeDef& d = defs[i];
        if (!(d.yTop < y && y < d.yBottom)) {
            continue;
        }
        // Interior edges (a fill on both sides) separate two fills of the shape: no crossing.
        if (d.fillStyle0 != kVisNoStyle && d.fillStyle1 != kVisNoStyle) {
            continue;
        }
        int64_t xFixed;
        if (d.straight != 0) {
            // The slope is in 16.16. For example, xTop = 10, yTop = 0, xBottom = 20, yBottom = 10
            // at y = 5 gives slope 65536 and xFixed 15 * 65536, so xi = 15.
            const int64_t slope =
                ((static_cast<int64_t>(d.xBottom) - d.xTop) * 65536) / (static_cast<int64_t>(d.yBottom) - d.yTop);
            xFixed = static_cast<int64_t>(d.xTop) * 65536 + slope * (static_cast<int64_t>(y) - d.yTop);
        } else {
            int32_t xq = d.xTop;
            // Curve coordinates are scaled by 64 with saturation before vis_quadXAtY. The result
            // is scaled by another 1024, so 6 + 10 shifts reach the same 16.16 as straight edges.
            auto up = [](int32_t v) { return clampToI32(static_cast<int64_t>(v) * (int64_t{1} << kCurveShift)); };
            vis_quadXAtY(up(y), up(d.cx), up(d.cy), up(d.xTop), up(d.yTop), up(d.xBottom), up(d.yBottom), &xq);
            xFixed = static_cast<int64_t>(xq) * (int64_t{1} << kCurveToFixed);
        }
        // Adding 0x8000 before the shift rounds to the nearest pixel instead of truncating.
        const int64_t xi = (xFixed + 0x8000) >> 16;
        if (xi == x) {
            return 1;
        }
        if (xi < x) {
            parity ^= 1;
        }
    }
    return parity;
}

// Walks the render records group by group. For each group it tries the stroke test, then the
// even-odd test on the group's slice of edge definitions, then the same test shifted up and down
// by a line margin. Slices are packed with one spare slot after each group.
int32_t qva_actorsPoolDrawingHitTestShape(ActorsPool* pool, Actor* actor, int32_t x, int32_t y, uint32_t groupCount)
{
    if (actor->renderHandle == 0 || actor->edgeHandle == 0 || groupCount == 0) {
        return 0;
    }
    const ShapeRenderRecord* records =
        static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, actor->renderHandle));
    const VisEdgeDef* defs = static_cast<const VisEdgeDef*>(qva_cacheHandleData(pool->cache, actor->edgeHandle));
    if (records == nullptr || defs == nullptr) {
        return 0;
    }
    const uint32_t handleSize = qva_cacheHandleSize(pool->cache, actor->renderHandle);
    // Groups beyond what the render handle can hold are never read, whatever groupCount says.
    const uint32_t recordRoom = handleSize / sizeof(ShapeRenderRecord);
    uint32_t at = 0;
    for (uint32_t g = 0; g < groupCount && g < recordRoom; ++g) {
        // Record offsets are relative to the record itself, so the room is counted from record g.
        // For example, a 400-byte handle with 40-byte records gives 320 bytes of room for g = 2.
        const uint64_t roomAfterRecord = uint64_t(handleSize) - uint64_t(g) * sizeof(ShapeRenderRecord);
        uint32_t lineCount = 0;
        const VisLineStyle* lines = qva_actorsPoolDrawingGroupLines(pool, actor, g, &lineCount);
        if (lines != nullptr && hitsStroke(&records[g], roomAfterRecord, lines, lineCount, x, y)) {
            return 1;
        }
        const uint32_t n = records[g].header.defCount;
        if (n == 0) {
            continue;
        }
        // A slice that would pass edgeCapacity ends the whole test with 0, not just this group.
        if (static_cast<uint64_t>(at) + n + 1 > actor->edgeCapacity) {
            return 0;
        }
        if (qva_actorsPoolDrawingHitTestEdges(defs + at, n, x, y) != 0) {
            return 1;
        }
        // Lines give a little room above and below a thin outline.
        const int32_t k = records[g].maxLineWidth / 20;
        if (k != 0 && (qva_actorsPoolDrawingHitTestEdges(defs + at, n, x, y - k) != 0 ||
                       qva_actorsPoolDrawingHitTestEdges(defs + at, n, x, y + k) != 0)) {
            return 1;
        }
        at += n + 1;
    }
    return 0;
}

// Reads a header with two packed corners, x in the low 16 bits and y in the high 16 bits, both
// sign-extended. The header is followed by one bit per pixel, most significant bit first. Handles
// 0 and 0xFFFF both answer 0.
int32_t qva_actorsPoolHitButton(ActorsPool* pool, Actor* button, int32_t x, int32_t y)
{
    const uint16_t h = button->hitMaskHandle;
    if (h == 0 || h == 0xFFFF) {
        return 0;
    }
    const uint8_t* base = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, h));
    const uint32_t size = qva_cacheHandleSize(pool->cache, h);
    if (base == nullptr || size < sizeof(ButtonHitMask)) {
        return 0;
    }
    ButtonHitMask mask;
    std::memcpy(&mask, base, sizeof mask);
    const int32_t x1 = static_cast<int16_t>(mask.corner1 & 0xFFFF);
    const int32_t y1 = static_cast<int16_t>(mask.corner1 >> 16);
    const int32_t x2 = static_cast<int16_t>(mask.corner2 & 0xFFFF);
    const int32_t y2 = static_cast<int16_t>(mask.corner2 >> 16);
    if (x < x1 || x > x2 || y < y1 || y > y2) {
        return 0;
    }
    const uint64_t column = static_cast<uint64_t>(x - x1);
    // For example, corner (0,0), 4 bytes per row and the point (13,2) give byte 2 * 4 + 1 after
    // the header, and bit 7 - 5 = 2 of it.
    const uint64_t at = sizeof(ButtonHitMask) + static_cast<uint64_t>(y - y1) * mask.bytesPerRow + (column >> 3);
    // The row must be below rows, the byte column below bytesPerRow, and the byte inside the
    // handle.
    if (static_cast<uint64_t>(y - y1) >= mask.rows || (column >> 3) >= mask.bytesPerRow || at >= size) {
        return 0;
    }
    return (base[at] >> (7 - (column & 7))) & 1;
}

namespace {

// All four bounds are inclusive.
bool boundsContain(const Rect16& r, int32_t x, int32_t y)
{
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// The shape-accurate test of an actor at the pool's pointer (stage pixels, in 1/16 pixel).
int32_t shapeHitAtPointer(ActorsPool* pool, Actor* actor)
{
    // Tests at the pool's stored pointer, not at the x and y given to the callers, which only
    // select by bounds. For example, pointer (10,20) is tested at (160,320).
    return qv_vgiHitTestPoint(pool->vgi, actor, pool->pointerX * kSubPixel, pool->pointerY * kSubPixel, 1);
}

}  // namespace

// Three cases: a hit area set to nothing tests every clip with shapes, a hit area clip tests only
// that clip, and otherwise the sprite itself is tested.
int32_t qva_actorsPoolHitSprite(ActorsPool* pool, Actor* sprite, int32_t x, int32_t y)
{
    if (sprite->hasHitArea != 0) {
        if (sprite->hitArea == nullptr) {
            // A hit area set to nothing: any clip under the point with shapes there counts.
            int32_t result = 0;
            // Visits clips deepest first: each clip is followed by the deepest clip of its next
            // sibling, or by its parent once the siblings are done. The first shape hit returns 1;
            // otherwise the last tested result, or 0, is returned.
            Actor* a = qva_actorsPoolDeepestClip(pool, pool->clipList);
            while (a != nullptr) {
                Actor* next = a->clipNext != nullptr ? qva_actorsPoolDeepestClip(pool, a->clipNext) : a->parent;
                if (a->characterId != 0 && boundsContain(a->worldBounds, x, y)) {
                    result = shapeHitAtPointer(pool, a);
                    if (result == 1) {
                        return 1;
                    }
                }
                a = next;
            }
            return result;
        }
        Actor* area = sprite->hitArea;
        // The hit area must be a current clip whose bounds hold the point before its shapes are
        // tested.
        if (qv_scriptIsClipCurrent(area) == 0 || !boundsContain(area->worldBounds, x, y)) {
            return 0;
        }
        return shapeHitAtPointer(pool, area);
    }
    if (!boundsContain(sprite->worldBounds, x, y)) {
        return 0;
    }
    return shapeHitAtPointer(pool, sprite);
}
