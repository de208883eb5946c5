// The drawing pass of the actors pool: shape render records and edge building.
//
// A shape actor keeps three blocks in cache handles: the shape-group block (one
// ShapeRenderRecord per style set, then per group its screen-space ShapeEdges, its StyleChanges,
// its inverse fill matrices and its fill table), the colour-transformed fill block (only once
// the world colour transform is not the identity) and the VisEdgeDefs (all groups, each ended
// by a sentinel, followed by the order area sorted by top row). Every allocation may purge
// parsed definitions, so the definition and the handles' data are fetched again after each one.
//
// Geometry is computed in 64 bits: translations shifted into 1/4096 pixel and large scales
// leave 32 bits long before the coordinates themselves do.
#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qva_parserShape.h"

namespace {

// Turns a shape definition into the per-frame render data of one actor. PrepareShape lays out the
// records once, fills the colour block when a colour transform is set, and has PrepareFills set up
// each style set's fill table and inverse fill matrices. When the matrix changed it has
// TransformEdges map the edges to screen space and CountEdgeDefs size the output. BuildEdges then
// has buildGroup cut the edges into row-monotonic definitions with y-sorted order indices,
// collecting world bounds and dirty areas on the way. Handle data is read again after each
// allocation and never held across one.
constexpr uint32_t kFillAlign = 8;
// Highest row roundRow lets through; a rounded row above it is pinned to 0x7fffffff minus one row
// step.
constexpr int32_t kRowPin = 0x7ffffff7;
// Fraction bits of the screen-space edges PrepareShape builds; the same value goes to
// TransformEdges, BuildEdges and the span table.
constexpr int32_t kShift = QVA_EDGE_SHIFT;

// Rounds up to a multiple of kFillAlign, e.g. 13 → 16 and 16 → 16, then narrows the result to 32
// bits.
uint32_t alignUp(uint64_t v)
{
    return static_cast<uint32_t>((v + kFillAlign - 1) & ~static_cast<uint64_t>(kFillAlign - 1));
}

// Reads the index-th 32-bit entry of the style-set table with memcpy, since the table need not be
// aligned. The entry is an offset from the start of the definition; it is returned through
// setOffset because fill and line-style offsets inside a set are relative to the set.
const StyleSet* styleSetAt(const uint8_t* def, uint32_t index, uint32_t* setOffset)
{
    const ShapeDefinitionHead* head = reinterpret_cast<const ShapeDefinitionHead*>(def);
    uint32_t off;
    std::memcpy(&off, def + head->setTableOffset + 4u * index, sizeof(off));
    *setOffset = off;
    return reinterpret_cast<const StyleSet*>(def + off);
}

// Offset of the index-th fill, relative to the start of the set, not of the definition.
uint32_t fillOffsetAt(const StyleSet* set, uint32_t index)
{
    uint32_t off;
    std::memcpy(&off, reinterpret_cast<const uint8_t*>(set) + set->fillTableOffset + 4u * index, sizeof(off));
    return off;
}

// The edge and change offsets count from the set's edges member, not from the set itself.
const ShapeEdge* setEdges(const StyleSet* set)
{
    return reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(&set->edges) + set->edges.edgesOffset);
}

const StyleChange* setChanges(const StyleSet* set)
{
    return reinterpret_cast<const StyleChange*>(reinterpret_cast<const uint8_t*>(&set->edges) +
                                                set->edges.changesOffset);
}

// Bitmap and gradient fills each need one inverse matrix slot; solid fills need none.
uint32_t matrixFillCount(const StyleSet* set)
{
    return static_cast<uint32_t>(set->bitmapCount) + set->gradientCount;
}

// Size of one fill in the colour-transformed block (gradients without their stops).
uint32_t blockFillSize(uint32_t kind)
{
    // Any kind other than gradient or bitmap is sized as a solid fill. PrepareShape and
    // PrepareFills both step through the block with this, so their offsets agree.
    switch (kind) {
    case kVisFillGradient:
        return alignUp(sizeof(VisGradient));
    case kVisFillBitmap:
        return alignUp(sizeof(VisBitmapFill));
    default:
        return alignUp(sizeof(VisSolidFill));
    }
}

// a = aAdd + alpha·aMul/256, saturated to 0..255. For example, alpha 200, aMul 128 and aAdd 10
// give 10 + 100 = 110.
int32_t clampAlpha(int32_t alpha, const ColorXform* cx)
{
    int32_t a = cx->aAdd + ((alpha * cx->aMul) >> 8);
    return a < 0 ? 0 : (a > 255 ? 255 : a);
}

int16_t clamp16(int64_t v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Saturates the corners to 16 bits. An empty target is replaced outright rather than joined, so
// its placeholder coordinates never widen the union.
void mergeBounds(Rect16* into, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    Rect16 r{clamp16(x1), clamp16(y1), clamp16(x2), clamp16(y2)};
    if (qva_actorsPoolDrawingRectIsEmpty(into)) {
        *into = r;
        return;
    }
    basic_types_rectUnionInto(into, &r);
}

// Rounds a row to the nearest multiple of 2^shift, with halves going up: shift 4 gives 23 → 16 and
// 24 → 32. A shift of 0 or less returns y unchanged.
int32_t roundRow(int32_t y, int32_t shift)
{
    if (shift <= 0) {
        return y;
    }
    const int64_t half = int64_t{1} << (shift - 1);
    int64_t r = ((static_cast<int64_t>(y) + half) >> shift) << shift;
    if (r > kRowPin) {
        r = int64_t{0x7fffffff} - (int64_t{1} << shift);
    }
    return static_cast<int32_t>(r);
}

// Local bounds from the definition's bounds and the actor's (or its script's) matrix.
int32_t setLocalBounds(ActorsPool* pool, Actor* actor, const uint8_t* def)
{
    // A script-set transform, when its property cache data is present, replaces the placed matrix.
    // Otherwise the placed matrix is used. The function always returns 0.
    const Matrix16* m = &actor->matrix;
    if (actor->scriptTransform != 0 && actor->propertyHandle != 0) {
        const PropertyCache* pc =
            static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        if (pc != nullptr) {
            m = &pc->matrix;
        }
    }
    const ShapeDefinitionHead* head = reinterpret_cast<const ShapeDefinitionHead*>(def);
    basic_types_matrixTransformRect(m, &head->bounds, &actor->bounds);
    actor->ownBounds = head->bounds;
    return 0;
}

}  // namespace

// Picks the definition to draw from, checked in this order: the drawn shape, the actor's own
// definition, the private copy, then the parsed character. The first present handle wins. It
// returns null only when none of these apply and characterId is 0. The result points into cache
// data and must be fetched again after any allocation.
const uint8_t* qva_actorsPoolDrawingDefinition(ActorsPool* pool, Actor* actor)
{
    if (actor->hasDrawnShape != 0 && actor->drawnShapeHandle != 0) {
        return static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->drawnShapeHandle));
    }
    if (actor->ownDefinition != 0 && actor->ownDefinitionHandle != 0) {
        return static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->ownDefinitionHandle));
    }
    // A placed text field that a script changed draws from its private copy.
    if (actor->hasPrivateCopy != 0 && actor->privateCopyHandle != 0) {
        return static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->privateCopyHandle));
    }
    if (actor->characterId == 0) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, actor->characterId, actor->slot, pool->parser));
}

// Maps each of the record's edgeCount source edges through the world matrix into the record's own
// edge area, tagging every output edge with shift. Control points are mapped even for straight
// edges.
void qva_actorsPoolDrawingTransformEdges(const Actor* actor, ShapeRenderRecord* record, const ShapeEdge* edges,
                                         uint8_t shift)
{
    ShapeEdge* out = reinterpret_cast<ShapeEdge*>(reinterpret_cast<uint8_t*>(record) + record->edgesOffset);
    const Matrix16& m = actor->worldMatrix;
    // The linear terms lose 4 bits so that, after the final shift by 12, a coefficient of 65536
    // leaves a coordinate unchanged. For example, x = 100 with m.a = 65536 gives a = 4096 and
    // (100·4096 + 2048) >> 12 = 100.
    const int64_t a = m.a >> 4;
    const int64_t b = m.b >> 4;
    const int64_t c = m.c >> 4;
    const int64_t d = m.d >> 4;
    // Scaled by 2^(shift+8) here and divided by 4096 in point, the translation lands as
    // m.tx·2^(shift−4) in edge units.
    const int64_t tx = static_cast<int64_t>(m.tx) * (int64_t{1} << (shift + 8));
    const int64_t ty = static_cast<int64_t>(m.ty) * (int64_t{1} << (shift + 8));
    // Adding 2048 before the shift rounds to nearest. Results saturate at 32 bits instead of
    // wrapping.
    auto point = [&](int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
        *ox = clamp32((x * a + y * c + tx + 2048) >> 12);
        *oy = clamp32((x * b + y * d + ty + 2048) >> 12);
    };
    for (uint32_t i = 0; i < record->edgeCount; ++i) {
        const ShapeEdge& e = edges[i];
        ShapeEdge t{};
        t.straight = e.straight;
        t.shift = shift;
        point(e.x0, e.y0, &t.x0, &t.y0);
        point(e.cx, e.cy, &t.cx, &t.cy);
        point(e.x1, e.y1, &t.x1, &t.y1);
        out[i] = t;
    }
}

// Counts the definitions buildGroup can produce from the record's screen-space edges and stores
// that count in header->defCount. It returns the count plus one for the group's sentinel, or 0
// when nothing is to be drawn. Checked edge by edge, the count is never below what buildGroup
// writes, because buildGroup skips flat and unfilled edges.
uint32_t qva_actorsPoolDrawingCountEdgeDefs(ShapeRenderRecord* record, VisEdgeSetHeader* header)
{
    const ShapeEdge* edges =
        reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(record) + record->edgesOffset);
    uint64_t count = 0;
    for (uint32_t i = 0; i < record->edgeCount; ++i) {
        const ShapeEdge& e = edges[i];
        const int32_t y0 = roundRow(e.y0, e.shift);
        const int32_t y1 = roundRow(e.y1, e.shift);
        if (e.straight != 0) {
            count += y0 != y1 ? 1 : 0;
            continue;
        }
        // Rounding moves the endpoints onto row boundaries, and the control row moves by half the
        // sum of both moves. With shift 4, y0 = 20 → 16 and y1 = 40 → 48 move cy by (−4 + 8) >> 1
        // = 2.
        const int64_t cy = e.cy + ((static_cast<int64_t>(y0) - e.y0 + (static_cast<int64_t>(y1) - e.y1)) >> 1);
        // A control row strictly above or strictly below both endpoints means the curve turns in
        // y, so buildGroup splits it into two halves. Flat curves are still counted as one.
        count += ((cy < y0 && cy < y1) || (cy > y0 && cy > y1)) ? 2 : 1;
    }
    // A count past the u16 field is refused rather than wrapped: the group draws nothing.
    if (count > QVA_MAX_GROUP_DEFS) {
        count = 0;
    }
    header->defCount = static_cast<uint16_t>(count);
    // The extra slot is for the sentinel that BuildEdges writes after the group's definitions.
    return count != 0 ? static_cast<uint32_t>(count) + 1 : 0;
}

// Bounds of a group that yields no edge definitions: all endpoints, plus control points of curves,
// shifted down to pixels and merged into the world bounds.
void qva_actorsPoolDrawingLineBounds(ActorsPool* pool, ShapeRenderRecord* record, Actor* actor, uint8_t shift)
{
    const ShapeEdge* edges =
        reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(record) + record->edgesOffset);
    if (record->edgeCount == 0) {
        return;
    }
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    auto enter = [&](int64_t x, int64_t y) {
        minX = x < minX ? x : minX;
        maxX = x > maxX ? x : maxX;
        minY = y < minY ? y : minY;
        maxY = y > maxY ? y : maxY;
    };
    for (uint32_t i = 0; i < record->edgeCount; ++i) {
        enter(edges[i].x0, edges[i].y0);
        enter(edges[i].x1, edges[i].y1);
        if (edges[i].straight == 0) {
            enter(edges[i].cx, edges[i].cy);
        }
    }
    // Line width widens the box unless the pool excludes lines from bounds. For example,
    // maxLineWidth 5 grows each side by 5/2 + 1 = 3.
    int64_t grow = 0;
    if (pool->boundsWithoutLines == 0 && record->maxLineWidth != 0) {
        grow = (record->maxLineWidth >> 1) + 1;
    }
    mergeBounds(&actor->worldBounds, (minX >> shift) - grow, (minY >> shift) - grow, (maxX >> shift) + grow,
                (maxY >> shift) + grow);
}

namespace {

// Appends definitions to one group's slice of the edge buffer and tracks the group's extent in
// edge units. Writes past limit are silently dropped, so count never exceeds limit.
struct EdgeWriter {
    VisEdgeDef* defs;
    uint32_t count;
    uint32_t limit;
    uint8_t shift;
    int64_t minX, minY, maxX, maxY;

    void enterX(int64_t x)
    {
        minX = x < minX ? x : minX;
        maxX = x > maxX ? x : maxX;
    }
    void enterY(int64_t y)
    {
        minY = y < minY ? y : minY;
        maxY = y > maxY ? y : maxY;
    }
    // Direction 1 marks an edge whose source ran downwards, and 255 one that ran upwards. The top
    // point always has the smaller row.
    void put(uint8_t straight, uint8_t direction, int32_t xt, int32_t yt, int32_t xb, int32_t yb, int32_t cx,
             int32_t cy, uint16_t f0, uint16_t f1)
    {
        if (count >= limit) {
            return;
        }
        VisEdgeDef& d = defs[count++];
        d = VisEdgeDef{};
        d.straight = straight;
        d.direction = direction;
        d.xTop = xt;
        d.yTop = yt;
        d.xBottom = xb;
        d.yBottom = yb;
        d.cx = cx;
        d.cy = cy;
        d.fillStyle0 = f0;
        d.fillStyle1 = f1;
        d.shift = shift;
    }
};

// Interpolates in 1/256 steps with an arithmetic shift, so results round towards minus infinity.
// For example, p = 0, q = 512 and t = 128 give 256.
int32_t lerp(int32_t p, int32_t q, int64_t t)
{
    return clamp32(p + (((static_cast<int64_t>(q) - p) * t) >> 8));
}

// Turns one record's screen-space edges into row-monotonic definitions, each carrying the fill
// styles active for its edge. It requires edgeCount > 0, because the bounds are seeded from the
// first edge.
void buildGroup(ShapeRenderRecord* record, EdgeWriter* w)
{
    const ShapeEdge* edges =
        reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(record) + record->edgesOffset);
    const StyleChange* changes =
        reinterpret_cast<const StyleChange*>(reinterpret_cast<const uint8_t*>(record) + record->styleChangesOffset);
    const uint32_t changeCount = record->styleChangeCount;
    uint16_t f0 = kVisNoStyle, f1 = kVisNoStyle, line = kVisNoStyle;
    uint32_t nextChange = 0;
    uint32_t ci = 0;
    if (changeCount != 0) {
        f0 = changes[0].fillStyle0;
        f1 = changes[0].fillStyle1;
        line = changes[0].lineStyle;
    }
    const int32_t shift = w->shift;
    // The seed point joins the bounds even if the first edge is not drawn.
    w->minY = w->maxY = roundRow(edges[0].y0, shift);
    w->minX = w->maxX = edges[0].x0;
    for (uint32_t i = 0; i < record->edgeCount; ++i) {
        // A change applies to edges below its endIndex. At each boundary, changes that already
        // ended are skipped and the next one takes over. After the last change, its styles stay in
        // force.
        if (i == nextChange && changeCount != 0) {
            while (ci < changeCount && changes[ci].endIndex <= i) {
                ++ci;
            }
            if (ci < changeCount) {
                f0 = changes[ci].fillStyle0;
                f1 = changes[ci].fillStyle1;
                line = changes[ci].lineStyle;
                nextChange = changes[ci].endIndex;
            } else {
                nextChange = UINT32_MAX;
            }
        }
        const ShapeEdge& e = edges[i];
        const int32_t y0 = roundRow(e.y0, shift);
        const int32_t y1 = roundRow(e.y1, shift);
        const int32_t cy =
            clamp32(e.cy + ((static_cast<int64_t>(y0) - e.y0 + (static_cast<int64_t>(y1) - e.y1)) >> 1));
        // An edge with no fill on either side adds nothing to the fill output. It only counts
        // towards bounds when it is stroked.
        if (f0 == kVisNoStyle && f1 == kVisNoStyle) {
            if (line != kVisNoStyle) {
                w->enterX(e.x0);
                w->enterX(e.x1);
                w->enterY(y0);
                w->enterY(y1);
                if (e.straight == 0) {
                    w->enterX(e.cx);
                    w->enterY(cy);
                }
            }
            continue;
        }
        if (e.straight != 0) {
            w->enterX(e.x0);
            w->enterX(e.x1);
            w->enterY(y0);
            w->enterY(y1);
            // A straight edge flat after rounding adds bounds but no definition.
            if (y1 > y0) {
                w->put(1, 1, e.x0, y0, e.x1, y1, e.cx, cy, f0, f1);
            } else if (y1 < y0) {
                w->put(1, 255, e.x1, y1, e.x0, y0, e.cx, cy, f0, f1);
            }
            continue;
        }
        uint8_t dir;
        int32_t tx, ty, bx, by;
        // The endpoints are ordered top first, so ty ≤ by; dir records whether that reversed the
        // source direction.
        if (y1 >= y0) {
            dir = 1;
            tx = e.x0, ty = y0, bx = e.x1, by = y1;
        } else {
            dir = 255;
            tx = e.x1, ty = y1, bx = e.x0, by = y0;
        }
        w->enterX(tx);
        w->enterX(e.cx);
        w->enterX(bx);
        w->enterY(ty);
        w->enterY(by);
        const int32_t cx = e.cx;
        // A control row between the endpoints makes the curve monotonic in y, so it is emitted
        // whole unless it is flat.
        if (ty <= cy && cy <= by) {
            if (ty != by) {
                w->put(0, dir, tx, ty, bx, by, cx, cy, f0, f1);
            }
            continue;
        }
        // With y(t) = ty(1−t)² + 2cy·t(1−t) + by·t², the turning point lies at t = D/A. For
        // example, ty = 0, cy = −100 and by = 100 give D = 100 and A = 300.
        const int64_t A = static_cast<int64_t>(ty) + by - 2 * static_cast<int64_t>(cy);
        const int64_t D = static_cast<int64_t>(ty) - cy;
        const int64_t absD = D < 0 ? -D : D;
        const int64_t absA = A < 0 ? -A : A;
        // The split is made only when D/A lies strictly between 0 and 1. Otherwise the curve goes
        // out unsplit.
        if (D * A <= 0 || absD >= absA) {
            if (ty != by) {
                w->put(0, dir, tx, ty, bx, by, cx, cy, f0, f1);
            }
            continue;
        }
        // t is in 1/256 units; the example gives t = 25600/300 = 85, then p01y = p12y = sy = −34
        // by de Casteljau.
        const int64_t t = (D * 256) / A;
        const int32_t p01x = lerp(tx, cx, t);
        const int32_t p12x = lerp(cx, bx, t);
        const int32_t sx = lerp(p01x, p12x, t);
        int32_t p01y = lerp(ty, cy, t);
        int32_t p12y = lerp(cy, by, t);
        int32_t sy = lerp(p01y, p12y, t);
        // The split row is snapped to the row grid, and both middle control rows move by half the
        // snap so the halves keep their shape.
        if (shift > 0) {
            const int64_t half = int64_t{1} << (shift - 1);
            const int32_t r = clamp32(((static_cast<int64_t>(sy) + half) >> shift) << shift);
            const int32_t diff = static_cast<int32_t>((static_cast<int64_t>(r) - sy) >> 1);
            p01y = clamp32(static_cast<int64_t>(p01y) + diff);
            p12y = clamp32(static_cast<int64_t>(p12y) + diff);
            sy = r;
        }
        // Maps 1 to 255 and 255 to 1.
        const uint8_t rev = static_cast<uint8_t>(256 - dir);
        // The half from the top endpoint to the split. Its control row is clamped at the split row
        // so it stays monotonic. In the example, ty = 0 > sy = −34, so it runs reversed, from (sx,
        // −34) down to (tx, 0).
        if (ty < sy) {
            w->put(0, dir, tx, ty, sx, sy, p01x, p01y < sy ? p01y : sy, f0, f1);
            w->enterY(sy);
        } else if (ty > sy) {
            w->put(0, rev, sx, sy, tx, ty, p01x, p01y > sy ? p01y : sy, f0, f1);
            w->enterY(sy);
        }
        // The half from the split to the bottom endpoint, with its control row clamped the same
        // way. In the example, by = 100 > sy, so it keeps dir.
        if (by > sy) {
            w->put(0, dir, sx, sy, bx, by, p12x, p12y > sy ? p12y : sy, f0, f1);
            w->enterY(sy);
        } else if (by < sy) {
            w->put(0, rev, bx, by, sx, sy, p12x, p12y < sy ? p12y : sy, f0, f1);
            w->enterY(sy);
        }
    }
}

// Shell sort of index entries by yTop over fixed gaps. Equal rows may change order. order needs n
// + 1 slots, because the slot after the last index receives n.
void sortOrder(const VisEdgeDef* defs, uint16_t* order, uint32_t n)
{
    static constexpr uint32_t kGaps[] = {209, 109, 41, 19, 5, 1};
    for (uint32_t i = 0; i < n; ++i) {
        order[i] = static_cast<uint16_t>(i);
    }
    for (uint32_t g : kGaps) {
        for (uint32_t i = g; i < n; ++i) {
            const uint16_t v = order[i];
            uint32_t j = i;
            while (j >= g && defs[order[j - g]].yTop > defs[v].yTop) {
                order[j] = order[j - g];
                j -= g;
            }
            order[j] = v;
        }
    }
    // The terminating entry equals the group's definition count.
    order[n] = static_cast<uint16_t>(n);
}

}  // namespace

// Rebuilds every group's edge definitions into the actor's edge handle. The buffer holds total
// definitions, followed by an order area of total 16-bit indices unless noSort is set. Each group
// takes its definitions plus a sentinel. Groups without fills, or whose counted defCount is 0,
// only add line bounds. Returns QVA_POOL_NO_MEMORY when total is above the limit or allocation
// fails, otherwise 0.
int32_t qva_actorsPoolDrawingBuildEdges(ActorsPool* pool, Actor* actor, ShapeRenderRecord** records, uint32_t total,
                                        uint32_t groupCount, uint8_t noSort, uint8_t shift)
{
    ResourceCache* cache = pool->cache;
    if (total > QVA_MAX_EDGE_DEFS) {
        return QVA_POOL_NO_MEMORY;
    }
    // The buffer is only replaced when it is too small or missing. The caller's record pointer is
    // then read again and written back through records.
    if (actor->edgeCapacity < total || actor->edgeHandle == 0) {
        if (actor->edgeHandle != 0) {
            qva_cacheFreeHandle(cache, actor->edgeHandle);
            actor->edgeHandle = 0;
            actor->edgeCapacity = 0;
        }
        if (total != 0) {
            const uint64_t size = static_cast<uint64_t>(total) * sizeof(VisEdgeDef) +
                                  (noSort != 0 ? 0 : static_cast<uint64_t>(total) * sizeof(uint16_t));
            const uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size));
            if (h == 0) {
                return QVA_POOL_NO_MEMORY;
            }
            actor->edgeHandle = h;
            actor->edgeCapacity = static_cast<uint16_t>(total);
        }
        *records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
        if (*records == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
    }
    VisEdgeDef* defs =
        actor->edgeHandle != 0 ? static_cast<VisEdgeDef*>(qva_cacheHandleData(cache, actor->edgeHandle)) : nullptr;
    // The order area starts after edgeCapacity definitions, which matches the allocation's layout.
    uint16_t* order = defs != nullptr ? reinterpret_cast<uint16_t*>(defs + actor->edgeCapacity) : nullptr;
    uint32_t used = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        ShapeRenderRecord* rec = &(*records)[g];
        if (rec->edgeCount == 0) {
            rec->header.defCount = 0;
            continue;
        }
        // A group with fills but a zero counted defCount, or no buffer at all, falls back to line
        // bounds and reports no definitions.
        if (rec->hasFills == 0 || rec->header.defCount == 0 || defs == nullptr) {
            rec->header.defCount = 0;
            qva_actorsPoolDrawingLineBounds(pool, rec, actor, shift);
            continue;
        }
        EdgeWriter w{};
        w.defs = defs + used;
        // One slot is held back so the sentinel always fits after the group's definitions.
        w.limit = actor->edgeCapacity > used + 1 ? actor->edgeCapacity - used - 1 : 0;
        w.shift = shift;
        buildGroup(rec, &w);
        // The sentinel closes the group even when it wrote nothing. In that case used does not
        // advance, and the next group starts over it.
        VisEdgeDef& sentinel = w.defs[w.count];
        sentinel = VisEdgeDef{};
        sentinel.yTop = kVisEdgeSentinelY;
        sentinel.yBottom = kVisEdgeSentinelY;
        rec->header.defCount = static_cast<uint16_t>(w.count);
        rec->header.cursor = 0;
        rec->header.minX = clamp16(w.minX >> shift);
        rec->header.minY = clamp16(w.minY >> shift);
        rec->header.maxX = clamp16(w.maxX >> shift);
        rec->header.maxY = clamp16(w.maxY >> shift);
        int64_t grow = 0;
        if (pool->boundsWithoutLines == 0 && rec->maxLineWidth != 0) {
            grow = (rec->maxLineWidth >> 1) + 1;
        }
        mergeBounds(&actor->worldBounds, (w.minX >> shift) - grow, (w.minY >> shift) - grow,
                    (w.maxX >> shift) + grow, (w.maxY >> shift) + grow);
        // Order indices are relative to the group's own first definition.
        if (noSort == 0 && w.count != 0) {
            sortOrder(w.defs, order + used, w.count);
        }
        // The extra slot skips the sentinel.
        if (w.count != 0) {
            used += w.count + 1;
        }
    }
    return 0;
}

// Sets up one style set's fill table, inverse fill matrices and line-style location. Without the
// colour block, table entries and lineStylesOffset are offsets into the definition. With it, they
// are offsets into the block, and the fills and line styles are copied there with the world colour
// transform applied. It expects PrepareShape to have placed table[0] and lineStylesOffset in the
// block.
void qva_actorsPoolDrawingPrepareFills(ActorsPool* pool, Actor* actor, const StyleSet* set, ShapeRenderRecord* record,
                                       uint32_t setOffset)
{
    // setOffset is the set's offset in the definition, so this recovers the definition's start.
    uint8_t* defBase = reinterpret_cast<uint8_t*>(const_cast<StyleSet*>(set)) - setOffset;
    uint8_t* block = actor->auxHandle != 0 ? static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, actor->auxHandle))
                                           : nullptr;
    const ColorXform* cx = &actor->worldCxform;
    uint32_t* table = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(record) + record->fillTableOffset);
    Matrix16* matrices = reinterpret_cast<Matrix16*>(reinterpret_cast<uint8_t*>(record) + record->matricesOffset);
    const VisLineStyle* lines =
        reinterpret_cast<const VisLineStyle*>(reinterpret_cast<const uint8_t*>(set) + set->lineStylesOffset);
    // In the block the group's fills come first from table[0], then its line styles.
    uint32_t blockOffset = block != nullptr && record->fillCount != 0 ? table[0] : 0;
    if (block != nullptr) {
        VisLineStyle* out = reinterpret_cast<VisLineStyle*>(block + record->lineStylesOffset);
        for (uint32_t i = 0; i < set->lineCount; ++i) {
            out[i].width = lines[i].width;
            out[i].colour = basic_types_cxformApply565(lines[i].colour, cx);
            out[i].alpha = static_cast<uint16_t>(clampAlpha(lines[i].alpha, cx));
        }
    } else {
        // The offset is measured from the definition's start, like the fill table entries below.
        record->lineStylesOffset = setOffset + set->lineStylesOffset;
    }
    uint32_t j = 0;
    const uint32_t matrixLimit = matrixFillCount(set);
    for (uint32_t i = 0; i < record->fillCount; ++i) {
        // Set-relative fill offset turned into a definition-relative one.
        const uint32_t defOffset = setOffset + fillOffsetAt(set, i);
        VisFillStyle* src = reinterpret_cast<VisFillStyle*>(defBase + defOffset);
        const uint32_t kind = src->kind;
        if (block == nullptr) {
            table[i] = defOffset;
        } else {
            table[i] = blockOffset;
            VisFillStyle* dst = reinterpret_cast<VisFillStyle*>(block + blockOffset);
            // The block entry's stack links are reset on every pass.
            dst->inStack = 0;
            dst->kind = kind;
            dst->stackNext = nullptr;
        }
        if (kind == kVisFillSolid) {
            if (block != nullptr) {
                const VisSolidFill* s = reinterpret_cast<const VisSolidFill*>(src);
                VisSolidFill* d = reinterpret_cast<VisSolidFill*>(block + blockOffset);
                d->fillIndex = s->fillIndex;
                d->colour = basic_types_cxformApply565(s->colour, cx);
                d->alpha = static_cast<uint8_t>(clampAlpha(s->alpha, cx));
            }
        } else if (kind == kVisFillBitmap || kind == kVisFillGradient) {
            const Matrix16* fm = kind == kVisFillBitmap ? &reinterpret_cast<VisBitmapFill*>(src)->matrix
                                                         : &reinterpret_cast<VisGradient*>(src)->matrix;
            // Slot j holds the inverse of the linear part of the fill matrix times the world
            // matrix. Slots are taken in fill order, counting bitmaps and gradients only.
            if (j < matrixLimit) {
                Matrix16 product;
                basic_types_matrixMultiply(&product, fm, &actor->worldMatrix);
                basic_types_matrixInvertLinear(&matrices[j], &product);
            }
            if (kind == kVisFillBitmap) {
                VisBitmapFill* s = reinterpret_cast<VisBitmapFill*>(src);
                if (block != nullptr) {
                    VisBitmapFill* d = reinterpret_cast<VisBitmapFill*>(block + blockOffset);
                    // The bitmap body is copied from the definition only once. Afterwards only the
                    // matrix index and the transformed alpha are refreshed.
                    if (d->copied == 0) {
                        std::memcpy(reinterpret_cast<uint8_t*>(d) + sizeof(VisFillStyle),
                                    reinterpret_cast<const uint8_t*>(s) + sizeof(VisFillStyle),
                                    sizeof(VisBitmapFill) - sizeof(VisFillStyle));
                        d->copied = 1;
                    }
                    d->matrixIndex = static_cast<uint8_t>(j);
                    d->alpha = static_cast<uint8_t>(clampAlpha(s->alpha, cx));
                } else {
                    // Without a block, the matrix index is written into the definition itself.
                    s->matrixIndex = static_cast<uint8_t>(j);
                }
            } else {
                VisGradient* s = reinterpret_cast<VisGradient*>(src);
                if (block != nullptr) {
                    VisGradient* d = reinterpret_cast<VisGradient*>(block + blockOffset);
                    d->radial = s->radial;
                    d->stopCount = s->stopCount;
                    d->fillIndex = s->fillIndex;
                    // Block gradients carry transformed ramps but no stops, as blockFillSize
                    // leaves room for none.
                    d->stopsOffset = 0;
                    d->matrix = s->matrix;
                    d->hasAlpha = 1;
                    d->matrixIndex = static_cast<uint8_t>(j);
                    for (int k = 0; k < kVisRampSize; ++k) {
                        d->rampA[k] = basic_types_cxformApply565(s->rampA[k], cx);
                        d->rampB[k] = basic_types_cxformApply565(s->rampB[k], cx);
                        d->alphaRamp[k] = static_cast<uint8_t>(clampAlpha(s->alphaRamp[k], cx));
                    }
                } else {
                    s->matrixIndex = static_cast<uint8_t>(j);
                }
            }
            ++j;
        }
        if (block != nullptr) {
            // Other fill kinds get only their header written, but still take a slot of
            // blockFillSize.
            blockOffset += blockFillSize(kind);
        }
    }
}

// Prepares an actor's shape for drawing from the definition passed in. On first use it lays out
// the record block. Before and after rebuilding it adds world bounds to the dirty area. It
// rebuilds edges when the matrix moved, or recounts and rebuilds when only the colour transform
// changed. Clip masks also rebuild their span table. Returns 0 or QVA_POOL_NO_MEMORY.
int32_t qva_actorsPoolDrawingPrepareShape(ActorsPool* pool, Actor* actor, const void* definition)
{
    ResourceCache* cache = pool->cache;
    const uint8_t* def = static_cast<const uint8_t*>(definition);
    const uint32_t setCount = reinterpret_cast<const ShapeDefinitionHead*>(def)->setCount;
    const bool fresh = actor->renderHandle == 0;
    if (fresh) {
        // The layout is the records, then per set its edges, style changes, fill matrices and fill
        // table, each area aligned to 8 bytes.
        uint64_t size = alignUp(static_cast<uint64_t>(setCount) * sizeof(ShapeRenderRecord));
        for (uint32_t s = 0; s < setCount; ++s) {
            uint32_t so;
            const StyleSet* set = styleSetAt(def, s, &so);
            size += alignUp(static_cast<uint64_t>(set->edges.edgeCount) * sizeof(ShapeEdge));
            size += alignUp(static_cast<uint64_t>(set->edges.changeCount) * sizeof(StyleChange));
            size += alignUp(static_cast<uint64_t>(matrixFillCount(set)) * sizeof(Matrix16));
            size += alignUp(static_cast<uint64_t>(set->fillCount) * sizeof(uint32_t));
        }
        if (size > UINT32_MAX) {
            return QVA_POOL_NO_MEMORY;
        }
        const uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size));
        if (h == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->renderHandle = h;
        // The definition pointer is fetched again after the allocation.
        def = qva_actorsPoolDrawingDefinition(pool, actor);
        if (def == nullptr) {
            QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
            return QVA_POOL_NO_MEMORY;
        }
        ShapeRenderRecord* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, h));
        uint64_t at = alignUp(static_cast<uint64_t>(setCount) * sizeof(ShapeRenderRecord));
        for (uint32_t s = 0; s < setCount; ++s) {
            uint32_t so;
            const StyleSet* set = styleSetAt(def, s, &so);
            ShapeRenderRecord& r = records[s];
            // Area offsets are stored relative to each record's own address. For example, with 2
            // sets, record 1 sits at one record size, so its edgesOffset is the aligned block
            // start minus that size.
            const uint64_t base = static_cast<uint64_t>(s) * sizeof(ShapeRenderRecord);
            r.hasFills = set->edges.fillsUsed;
            r.maxLineWidth = set->edges.maxLineWidth;
            r.edgeCount = set->edges.edgeCount;
            r.styleChangeCount = set->edges.changeCount;
            r.fillCount = set->fillCount;
            r.edgesOffset = static_cast<uint32_t>(at - base);
            at += alignUp(static_cast<uint64_t>(r.edgeCount) * sizeof(ShapeEdge));
            r.styleChangesOffset = static_cast<uint32_t>(at - base);
            // Style changes are copied once here. The edge area is left for TransformEdges to
            // fill.
            std::memcpy(reinterpret_cast<uint8_t*>(records) + at, setChanges(set),
                        static_cast<size_t>(r.styleChangeCount) * sizeof(StyleChange));
            at += alignUp(static_cast<uint64_t>(r.styleChangeCount) * sizeof(StyleChange));
            r.matricesOffset = static_cast<uint32_t>(at - base);
            at += alignUp(static_cast<uint64_t>(matrixFillCount(set)) * sizeof(Matrix16));
            r.fillTableOffset = static_cast<uint32_t>(at - base);
            at += alignUp(static_cast<uint64_t>(r.fillCount) * sizeof(uint32_t));
        }
    }
    const bool mask = (actor->flags & QVA_ACTOR_CLIP_DEPTH) != 0;
    // The colour block is built once, for non-mask actors whose colour transform is set.
    if (!mask && actor->auxHandle == 0 && (actor->flags & QVA_ACTOR_CXFORM_SET) != 0) {
        uint64_t size = 0;
        for (uint32_t s = 0; s < setCount; ++s) {
            uint32_t so;
            const StyleSet* set = styleSetAt(def, s, &so);
            for (uint32_t i = 0; i < set->fillCount; ++i) {
                const VisFillStyle* f =
                    reinterpret_cast<const VisFillStyle*>(reinterpret_cast<const uint8_t*>(set) + fillOffsetAt(set, i));
                size += blockFillSize(f->kind);
            }
            size += alignUp(static_cast<uint64_t>(set->lineCount) * sizeof(VisLineStyle));
        }
        if (size > UINT32_MAX) {
            return QVA_POOL_NO_MEMORY;
        }
        // With no fills or line styles, 8 bytes are still allocated so auxHandle becomes nonzero
        // and the block is not sized again.
        const uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size == 0 ? kFillAlign : size));
        if (h == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->auxHandle = h;
        def = qva_actorsPoolDrawingDefinition(pool, actor);
        ShapeRenderRecord* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
        if (def == nullptr || records == nullptr) {
            QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
            return QVA_POOL_NO_MEMORY;
        }
        uint32_t at = 0;
        for (uint32_t s = 0; s < setCount; ++s) {
            uint32_t so;
            const StyleSet* set = styleSetAt(def, s, &so);
            ShapeRenderRecord& r = records[s];
            uint32_t* table = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&r) + r.fillTableOffset);
            if (r.fillCount != 0) {
                // Each group's fills start at table[0] in the block, and its line styles follow
                // them.
                table[0] = at;
            }
            for (uint32_t i = 0; i < set->fillCount; ++i) {
                const VisFillStyle* f =
                    reinterpret_cast<const VisFillStyle*>(reinterpret_cast<const uint8_t*>(set) + fillOffsetAt(set, i));
                at += blockFillSize(f->kind);
            }
            r.lineStylesOffset = at;
            at += alignUp(static_cast<uint64_t>(set->lineCount) * sizeof(VisLineStyle));
        }
    }
    // The old world bounds are marked dirty before anything is rebuilt.
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    ShapeRenderRecord* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    if (records == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    // A fresh actor counts as moved, so its edges are always transformed on first use.
    const bool moved = fresh || (actor->flags & QVA_ACTOR_MATRIX) != 0;
    uint64_t total = 0;
    for (uint32_t s = 0; s < setCount; ++s) {
        uint32_t so;
        const StyleSet* set = styleSetAt(def, s, &so);
        if (!mask) {
            qva_actorsPoolDrawingPrepareFills(pool, actor, set, &records[s], so);
        } else {
            // Masks draw no fills, so only the line styles are pointed at the definition.
            records[s].lineStylesOffset = so + set->lineStylesOffset;
        }
        if (moved) {
            qva_actorsPoolDrawingTransformEdges(actor, &records[s], setEdges(set), kShift);
            // Each group reserves its counted definitions, one sentinel and one more slot. The
            // else branch reserves the same amount from the stored defCount.
            total += qva_actorsPoolDrawingCountEdgeDefs(&records[s], &records[s].header) + 1;
        } else {
            // For example, a stored defCount of 5 reserves 7 slots, and 0 reserves 1.
            total += records[s].header.defCount != 0 ? records[s].header.defCount + 2u : 1u;
        }
    }
    // With neither the matrix nor the colour transform changed, the existing edge definitions are
    // kept as they are.
    if (!moved && (actor->flags & QVA_ACTOR_CXFORM) == 0) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
        if (mask && actor->clipDepth != 0) {
            return qva_actorsPoolDrawingBuildSpanTable(pool, actor, records, setCount, kShift);
        }
        return 0;
    }
    if (!moved) {
        // Colour only: the edges are unchanged, but their definitions and bounds are rebuilt
        // from the kept screen-space edges.
        total = 0;
        // BuildEdges overwrote defCount with the number it actually wrote, or 0 for line-only
        // groups. The counts are taken again before rebuilding.
        for (uint32_t s = 0; s < setCount; ++s) {
            total += qva_actorsPoolDrawingCountEdgeDefs(&records[s], &records[s].header) + 1;
        }
    }
    if (total > QVA_MAX_EDGE_DEFS) {
        return QVA_POOL_NO_MEMORY;
    }
    // The world bounds are collected afresh by BuildEdges.
    qva_actorsPoolDrawingSetEmptyRect(&actor->worldBounds);
    const int32_t r = qva_actorsPoolDrawingBuildEdges(pool, actor, &records, static_cast<uint32_t>(total), setCount,
                                                      0, kShift);
    if (r < 0) {
        return QVA_POOL_NO_MEMORY;
    }
    // BuildEdges may have allocated, so the definition pointer is fetched again before the local
    // bounds are computed from it.
    def = qva_actorsPoolDrawingDefinition(pool, actor);
    if (def == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return QVA_POOL_NO_MEMORY;
    }
    setLocalBounds(pool, actor, def);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    // The span table is built from records read again after BuildEdges.
    if (mask && actor->clipDepth != 0) {
        records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
        if (records == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        return qva_actorsPoolDrawingBuildSpanTable(pool, actor, records, setCount, kShift);
    }
    return 0;
}
