// The drawing pass of the actors pool: morph shapes.
//
// A morph actor shows its definition at its ratio (0 the start shape, 65535 the end shape).
// Its renderer input is one style group: the shape-group block holds the record, the
// interpolated screen-space edges, the start shape's StyleChanges, the inverse fill matrices and
// the fill table; the auxiliary block holds the interpolated, colour-transformed fills (each at
// full size, gradients followed by their stops) and then the line styles. In clip-layer mode the
// block holds no fill part and the auxiliary handle holds the span table instead.
//
// Interpolation is v = s + (((e - s) * r) >> 16). The product is formed in 64 bits: a 32-bit one
// wraps once start and end lie more than 2048 pixels apart. When the two halves of a definition
// disagree on their edge count the smaller count is used, so that no edge pairs with nothing.
#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qva_parserShape.h"

namespace {

constexpr uint32_t kAlign = 8;
constexpr int32_t kRatioShift = 16;
// The start style set follows the type and the two bounds, on an 8-byte boundary; the end set
// follows it.
constexpr uint32_t kStartSetOffset = (sizeof(uint16_t) + 2 * sizeof(Rect16) + kAlign - 1) & ~(kAlign - 1);
constexpr uint32_t kStartBoundsOffset = sizeof(uint16_t);
constexpr uint32_t kEndBoundsOffset = kStartBoundsOffset + sizeof(Rect16);

uint32_t alignUp(uint64_t v)
{
    return static_cast<uint32_t>((v + kAlign - 1) & ~static_cast<uint64_t>(kAlign - 1));
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

int32_t lerp(int32_t s, int32_t e, uint32_t r)
{
    return clamp32(s + (((static_cast<int64_t>(e) - s) * static_cast<int64_t>(r)) >> kRatioShift));
}

int32_t clampAlpha(int32_t alpha, const ColorXform* cx)
{
    const int32_t a = cx->aAdd + ((alpha * cx->aMul) >> 8);
    return a < 0 ? 0 : (a > 255 ? 255 : a);
}

const StyleSet* startSet(const uint8_t* def)
{
    return reinterpret_cast<const StyleSet*>(def + kStartSetOffset);
}

const StyleSet* endSet(const uint8_t* def)
{
    return reinterpret_cast<const StyleSet*>(def + kStartSetOffset + sizeof(StyleSet));
}

const uint8_t* fillAt(const StyleSet* set, uint32_t index)
{
    uint32_t off;
    std::memcpy(&off, reinterpret_cast<const uint8_t*>(set) + set->fillTableOffset + 4u * index, sizeof(off));
    return reinterpret_cast<const uint8_t*>(set) + off;
}

const ShapeEdge* setEdges(const StyleSet* set)
{
    return reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(&set->edges) + set->edges.edgesOffset);
}

const StyleChange* setChanges(const StyleSet* set)
{
    return reinterpret_cast<const StyleChange*>(reinterpret_cast<const uint8_t*>(&set->edges) +
                                                set->edges.changesOffset);
}

uint32_t pairedEdgeCount(const uint8_t* def)
{
    const uint32_t a = startSet(def)->edges.edgeCount;
    const uint32_t b = endSet(def)->edges.edgeCount;
    return a < b ? a : b;
}

uint32_t matrixFillCount(const StyleSet* set)
{
    return static_cast<uint32_t>(set->bitmapCount) + set->gradientCount;
}

// Room of one fill in the fill block: gradients carry their stops behind them.
uint32_t blockFillSize(const VisFillStyle* f)
{
    switch (f->kind) {
    case kVisFillGradient:
        return alignUp(sizeof(VisGradient) +
                       static_cast<uint64_t>(reinterpret_cast<const VisGradient*>(f)->stopCount) *
                           sizeof(VisGradientStop));
    case kVisFillBitmap:
        return alignUp(sizeof(VisBitmapFill));
    default:
        return alignUp(sizeof(VisSolidFill));
    }
}

uint64_t fillPartSize(const StyleSet* set)
{
    uint64_t size = 0;
    for (uint32_t i = 0; i < set->fillCount; ++i) {
        size += blockFillSize(reinterpret_cast<const VisFillStyle*>(fillAt(set, i)));
    }
    return size;
}

// A fill matrix at the ratio. The shared interpolation forms the translations with a 32-bit
// product; here they are formed in 64 bits like every other interpolated value.
void lerpMatrix(Matrix16* out, const Matrix16* s, const Matrix16* e, uint32_t r)
{
    basic_types_matrixInterpolate(out, s, e, static_cast<int32_t>(r));
    out->tx = lerp(s->tx, e->tx, r);
    out->ty = lerp(s->ty, e->ty, r);
}

// The shape-group block of the first preparation; with fills false (clip-layer mode) no
// matrices and no fill table. The record takes its flags and counts from the start set.
int32_t allocateGroup(ActorsPool* pool, Actor* actor, const uint8_t** def, bool fills)
{
    const StyleSet* s = startSet(*def);
    const uint32_t edges = pairedEdgeCount(*def);
    const uint32_t changes = s->edges.changeCount;
    const uint32_t matrices = fills ? matrixFillCount(s) : 0;
    const uint32_t fillCount = fills ? s->fillCount : 0;
    const uint64_t head = alignUp(sizeof(ShapeRenderRecord));
    const uint64_t edgeBytes = alignUp(static_cast<uint64_t>(edges) * sizeof(ShapeEdge));
    const uint64_t changeBytes = alignUp(static_cast<uint64_t>(changes) * sizeof(StyleChange));
    const uint64_t matrixBytes = alignUp(static_cast<uint64_t>(matrices) * sizeof(Matrix16));
    const uint64_t tableBytes = alignUp(static_cast<uint64_t>(fillCount) * sizeof(uint32_t));
    const uint64_t size = head + edgeBytes + changeBytes + matrixBytes + tableBytes;
    if (size > UINT32_MAX) {
        return QVA_POOL_NO_MEMORY;
    }
    const uint16_t h = qva_cacheAllocHandle(pool->cache, static_cast<uint32_t>(size));
    if (h == 0) {
        return QVA_POOL_NO_MEMORY;
    }
    actor->renderHandle = h;
    *def = qva_actorsPoolDrawingDefinition(pool, actor);
    auto* rec = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, h));
    if (*def == nullptr || rec == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return QVA_POOL_NO_MEMORY;
    }
    s = startSet(*def);
    rec->hasFills = s->edges.fillsUsed;
    rec->maxLineWidth = s->edges.maxLineWidth;
    rec->edgeCount = edges;
    rec->styleChangeCount = changes;
    rec->fillCount = fillCount;
    rec->edgesOffset = static_cast<uint32_t>(head);
    rec->styleChangesOffset = static_cast<uint32_t>(head + edgeBytes);
    rec->matricesOffset = static_cast<uint32_t>(head + edgeBytes + changeBytes);
    rec->fillTableOffset = static_cast<uint32_t>(head + edgeBytes + changeBytes + matrixBytes);
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + rec->styleChangesOffset, setChanges(s),
                static_cast<size_t>(changes) * sizeof(StyleChange));
    return 0;
}

// Interpolated bounds and fresh definitions of the interpolated edges; world bounds rebuilt.
int32_t rebuildEdges(ActorsPool* pool, Actor* actor, const uint8_t* def, ShapeRenderRecord** rec, uint8_t noSort)
{
    qva_actorsPoolDrawingMorphEdges(actor, *rec, setEdges(startSet(def)), setEdges(endSet(def)), QVA_EDGE_SHIFT);
    const uint32_t total = qva_actorsPoolDrawingCountEdgeDefs(*rec, &(*rec)->header) + 1;
    qva_actorsPoolDrawingSetEmptyRect(&actor->worldBounds);
    if (qva_actorsPoolDrawingBuildEdges(pool, actor, rec, total, 1, noSort, QVA_EDGE_SHIFT) < 0) {
        return QVA_POOL_NO_MEMORY;
    }
    return 0;
}

// The local bounds: the interpolated bounds under the actor's own local matrix.
void setLocalBounds(Actor* actor, const Rect16* interpolated)
{
    basic_types_matrixTransformRect(&actor->matrix, interpolated, &actor->bounds);
    actor->ownBounds = *interpolated;
}

void interpolatedBounds(ActorsPool* pool, const Actor* actor, const uint8_t* def, Rect16* out)
{
    Rect16 a;
    Rect16 b;
    std::memcpy(&a, def + kStartBoundsOffset, sizeof(a));
    std::memcpy(&b, def + kEndBoundsOffset, sizeof(b));
    qva_actorsPoolDrawingMorphRect(pool, &a, &b, out, actor->ratio);
}

}  // namespace

void qva_actorsPoolDrawingMorphRect(ActorsPool* pool, const Rect16* start, const Rect16* end, Rect16* out,
                                    uint32_t ratio)
{
    (void)pool;
    auto one = [ratio](int16_t s, int16_t e) { return static_cast<int16_t>(lerp(s, e, ratio)); };
    Rect16 r;
    r.x1 = one(start->x1, end->x1);
    r.y1 = one(start->y1, end->y1);
    r.x2 = one(start->x2, end->x2);
    r.y2 = one(start->y2, end->y2);
    *out = r;
}

void qva_actorsPoolDrawingMorphEdges(const Actor* actor, ShapeRenderRecord* record, const ShapeEdge* start,
                                     const ShapeEdge* end, uint8_t shift)
{
    ShapeEdge* out = reinterpret_cast<ShapeEdge*>(reinterpret_cast<uint8_t*>(record) + record->edgesOffset);
    const uint32_t r = actor->ratio;
    for (uint32_t i = 0; i < record->edgeCount; ++i) {
        const ShapeEdge& s = start[i];
        const ShapeEdge& e = end[i];
        ShapeEdge m{};
        // A curve stays a curve when either half bends.
        m.straight = (s.straight != 0 && e.straight != 0) ? 1 : 0;
        m.shift = shift;
        m.x0 = lerp(s.x0, e.x0, r);
        m.y0 = lerp(s.y0, e.y0, r);
        m.cx = lerp(s.cx, e.cx, r);
        m.cy = lerp(s.cy, e.cy, r);
        m.x1 = lerp(s.x1, e.x1, r);
        m.y1 = lerp(s.y1, e.y1, r);
        out[i] = m;
    }
    // The world transform works in place: each edge is read whole before it is written.
    qva_actorsPoolDrawingTransformEdges(actor, record, out, shift);
}

void qva_actorsPoolDrawingMorphFills(ActorsPool* pool, Actor* actor, const StyleSet* start, const StyleSet* end,
                                     ShapeRenderRecord* record)
{
    uint8_t* block = actor->auxHandle != 0 ? static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, actor->auxHandle))
                                           : nullptr;
    if (block == nullptr) {
        return;
    }
    const ColorXform* cx = &actor->worldCxform;
    const uint32_t r = actor->ratio;
    auto colour = [&](uint16_t s, uint16_t e) {
        return basic_types_cxformApply565(basic_types_lerp565(s, e, static_cast<int32_t>(r)), cx);
    };
    auto alpha = [&](int32_t s, int32_t e) { return static_cast<uint8_t>(clampAlpha(lerp(s, e, r), cx)); };

    const uint32_t lineCount = start->lineCount < end->lineCount ? start->lineCount : end->lineCount;
    const auto* startLines =
        reinterpret_cast<const VisLineStyle*>(reinterpret_cast<const uint8_t*>(start) + start->lineStylesOffset);
    const auto* endLines =
        reinterpret_cast<const VisLineStyle*>(reinterpret_cast<const uint8_t*>(end) + end->lineStylesOffset);
    auto* lines = reinterpret_cast<VisLineStyle*>(block + record->lineStylesOffset);
    for (uint32_t i = 0; i < lineCount; ++i) {
        lines[i].width = static_cast<uint16_t>(lerp(startLines[i].width, endLines[i].width, r));
        lines[i].colour = colour(startLines[i].colour, endLines[i].colour);
        lines[i].alpha = alpha(startLines[i].alpha, endLines[i].alpha);
    }

    auto* table = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(record) + record->fillTableOffset);
    auto* matrices = reinterpret_cast<Matrix16*>(reinterpret_cast<uint8_t*>(record) + record->matricesOffset);
    const uint32_t matrixLimit = matrixFillCount(start);
    uint32_t j = 0;
    uint32_t offset = 0;
    auto inverse = [&](const Matrix16* fillMatrix) -> uint8_t {
        const uint32_t index = j++;
        if (index < matrixLimit) {
            Matrix16 product;
            basic_types_matrixMultiply(&product, fillMatrix, &actor->worldMatrix);
            basic_types_matrixInvertLinear(&matrices[index], &product);
        }
        return static_cast<uint8_t>(index);
    };
    for (uint32_t i = 0; i < record->fillCount; ++i) {
        const auto* s = reinterpret_cast<const VisFillStyle*>(fillAt(start, i));
        const auto* e = reinterpret_cast<const VisFillStyle*>(fillAt(end, i));
        table[i] = offset;
        auto* d = reinterpret_cast<VisFillStyle*>(block + offset);
        d->inStack = 0;
        d->kind = s->kind;
        d->stackNext = nullptr;
        // The end fill of a pair has the start fill's kind (the reader writes them together);
        // a pair that disagrees is painted with its start values.
        const bool paired = e->kind == s->kind;
        if (s->kind == kVisFillSolid) {
            const auto* ss = reinterpret_cast<const VisSolidFill*>(s);
            const auto* es = paired ? reinterpret_cast<const VisSolidFill*>(e) : ss;
            auto* ds = reinterpret_cast<VisSolidFill*>(d);
            ds->fillIndex = ss->fillIndex;
            ds->colour = colour(ss->colour, es->colour);
            ds->alpha = alpha(ss->alpha, es->alpha);
        } else if (s->kind == kVisFillGradient) {
            const auto* sg = reinterpret_cast<const VisGradient*>(s);
            const auto* eg = paired ? reinterpret_cast<const VisGradient*>(e) : sg;
            auto* dg = reinterpret_cast<VisGradient*>(d);
            dg->radial = sg->radial;
            dg->stopCount = sg->stopCount;
            dg->fillIndex = sg->fillIndex;
            // In the fill block the stops follow the gradient itself.
            dg->stopsOffset = sizeof(VisGradient);
            lerpMatrix(&dg->matrix, &sg->matrix, &eg->matrix, r);
            dg->matrixIndex = inverse(&dg->matrix);
            const uint32_t stops = sg->stopCount < eg->stopCount ? sg->stopCount : eg->stopCount;
            const auto* ss = reinterpret_cast<const VisGradientStop*>(reinterpret_cast<const uint8_t*>(sg) + sg->stopsOffset);
            const auto* es = reinterpret_cast<const VisGradientStop*>(reinterpret_cast<const uint8_t*>(eg) + eg->stopsOffset);
            auto* ds = reinterpret_cast<VisGradientStop*>(reinterpret_cast<uint8_t*>(dg) + dg->stopsOffset);
            for (uint32_t k = 0; k < stops; ++k) {
                ds[k].colour = colour(ss[k].colour, es[k].colour);
                ds[k].ratio = static_cast<uint8_t>(lerp(ss[k].ratio, es[k].ratio, r));
                ds[k].alpha = alpha(ss[k].alpha, es[k].alpha);
            }
            dg->stopCount = static_cast<uint8_t>(stops);
            // A colour transform that changes alpha keeps the alpha ramp on every later
            // preparation too, not only on the one where the transform changed: a ratio step
            // alone must not turn a translucent gradient opaque.
            const bool cxAlpha = cx->aMul != 256 || cx->aAdd != 0;
            dg->hasAlpha = (sg->hasAlpha != 0 || (actor->flags & QVA_ACTOR_CXFORM) != 0 || cxAlpha) ? 1 : 0;
            if (dg->hasAlpha != 0) {
                qva_parserBuildGradientRampAlpha(pool->canvas, dg);
            } else {
                qva_parserBuildGradientRamp(pool->canvas, dg);
                std::memset(dg->alphaRamp, 255, sizeof(dg->alphaRamp));
            }
        } else if (s->kind == kVisFillBitmap) {
            const auto* sb = reinterpret_cast<const VisBitmapFill*>(s);
            const auto* eb = paired ? reinterpret_cast<const VisBitmapFill*>(e) : sb;
            auto* db = reinterpret_cast<VisBitmapFill*>(d);
            if (db->copied != 1) {
                std::memcpy(reinterpret_cast<uint8_t*>(db) + sizeof(VisFillStyle),
                            reinterpret_cast<const uint8_t*>(sb) + sizeof(VisFillStyle),
                            sizeof(VisBitmapFill) - sizeof(VisFillStyle));
                db->copied = 1;
            }
            lerpMatrix(&db->matrix, &sb->matrix, &eb->matrix, r);
            db->matrixIndex = inverse(&db->matrix);
            db->alpha = alpha(sb->alpha, eb->alpha);
        }
        offset += blockFillSize(s);
    }
}

int32_t qva_actorsPoolDrawingPrepareMorph(ActorsPool* pool, Actor* actor, const void* definition)
{
    ResourceCache* cache = pool->cache;
    const uint8_t* def = static_cast<const uint8_t*>(definition);
    const bool fresh = actor->renderHandle == 0;
    if (fresh) {
        const int32_t r = allocateGroup(pool, actor, &def, true);
        if (r < 0) {
            return r;
        }
    }
    if (actor->auxHandle == 0) {
        const StyleSet* s = startSet(def);
        const uint64_t fills = fillPartSize(s);
        const uint64_t size = fills + alignUp(static_cast<uint64_t>(s->lineCount) * sizeof(VisLineStyle));
        if (size > UINT32_MAX) {
            return QVA_POOL_NO_MEMORY;
        }
        const uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size == 0 ? kAlign : size));
        if (h == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->auxHandle = h;
        def = qva_actorsPoolDrawingDefinition(pool, actor);
        auto* rec = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
        if (def == nullptr || rec == nullptr) {
            QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
            return QVA_POOL_NO_MEMORY;
        }
        rec->lineStylesOffset = static_cast<uint32_t>(fills);
    }
    auto* rec = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    if (rec == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    Rect16 bounds;
    interpolatedBounds(pool, actor, def, &bounds);
    qva_actorsPoolDrawingMorphFills(pool, actor, startSet(def), endSet(def), rec);
    if (!fresh && (actor->flags & (QVA_ACTOR_MATRIX | QVA_ACTOR_RATIO)) == 0) {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
        return 0;
    }
    if (rebuildEdges(pool, actor, def, &rec, 0) < 0) {
        return QVA_POOL_NO_MEMORY;
    }
    setLocalBounds(actor, &bounds);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    return 0;
}

int32_t qva_actorsPoolDrawingPrepareMaskMorph(ActorsPool* pool, Actor* actor, const void* definition)
{
    ResourceCache* cache = pool->cache;
    const uint8_t* def = static_cast<const uint8_t*>(definition);
    if (actor->renderHandle == 0) {
        const int32_t r = allocateGroup(pool, actor, &def, false);
        if (r < 0) {
            return r;
        }
    }
    auto* rec = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, actor->renderHandle));
    if (rec == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    Rect16 bounds;
    interpolatedBounds(pool, actor, def, &bounds);
    if (rebuildEdges(pool, actor, def, &rec, 1) < 0) {
        return QVA_POOL_NO_MEMORY;
    }
    if ((actor->flags & QVA_ACTOR_MATRIX) != 0) {
        setLocalBounds(actor, &bounds);
    }
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    if (actor->clipDepth != 0 && !qva_actorsPoolDrawingRectIsEmpty(&actor->worldBounds)) {
        return qva_actorsPoolDrawingBuildSpanTable(pool, actor, rec, 1, QVA_EDGE_SHIFT);
    }
    return 0;
}

uint32_t qva_actorsPoolDrawingMorphLineCount(const void* definition)
{
    return startSet(static_cast<const uint8_t*>(definition))->lineCount;
}
