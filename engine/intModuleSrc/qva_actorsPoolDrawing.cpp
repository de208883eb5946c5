// The drawing pass of the actors pool: the dirty-rectangle list.
//
// Rectangles are screen pixels with inclusive corners. After every insertion the stored
// rectangles neither overlap nor touch: a new rectangle swallows every stored one it meets
// (touching counts), and the scan restarts until nothing more merges. Thirty separate areas
// are the most the list keeps; one more turns the frame into a full redraw.
#include "qva_actorsPoolDrawing.h"

#include <cstring>

#include "qva_actorsPool.h"
#include "qva_actorsPoolInput.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qv_assert.h"
#include "qva_cache.h"
#include "qv_knl_memory.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_parserShape.h"
#include "qva_parserText.h"
#include "vis_canvas.h"
#include "vis_fill_general.h"
#include "vis_line.h"
#include "vis_textframe.h"

namespace {

int32_t lowHalf(uint32_t corner)
{
    return static_cast<int16_t>(static_cast<uint16_t>(corner & 0xFFFF));
}

int32_t highHalf(uint32_t corner)
{
    return static_cast<int16_t>(static_cast<uint16_t>(corner >> 16));
}

}  // namespace

void qva_actorsPoolDrawingAddDirtyBounds(ActorsPool* pool, const Rect16* r)
{
    if (pool->fullRedraw != 0 || qva_actorsPoolDrawingRectIsEmpty(r)) {
        return;
    }
    qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(r->x1, r->y1),
                                      qva_actorsPoolDrawingCorner(r->x2, r->y2));
}

void qva_actorsPoolDrawingAddDirtyRect(ActorsPool* pool, uint32_t corner1, uint32_t corner2)
{
    if (pool->dirtyCount >= QVA_DIRTY_MAX) {
        pool->fullRedraw = 1;
        return;
    }
    int32_t x1 = lowHalf(corner1);
    int32_t y1 = highHalf(corner1);
    int32_t x2 = lowHalf(corner2);
    int32_t y2 = highHalf(corner2);
    const Rect16& view = pool->viewRect;
    if (view.x1 > x2 || view.y1 > y2 || view.x2 < x1 || view.y2 < y1) {
        return;
    }
    int32_t width = pool->display != nullptr ? pool->display->w : 0;
    int32_t height = pool->display != nullptr ? pool->display->h : 0;
    if (x1 < 0) {
        x1 = 0;
    }
    if (y1 < 0) {
        y1 = 0;
    }
    if (x2 >= width) {
        x2 = width - 1;
    }
    if (y2 >= height) {
        y2 = height - 1;
    }
    bool merged = true;
    while (merged) {
        merged = false;
        uint32_t i = 0;
        while (i < pool->dirtyCount) {
            const Rect16& r = pool->dirtyRects[i];
            if (r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2) {
                x1 = r.x1 < x1 ? r.x1 : x1;
                y1 = r.y1 < y1 ? r.y1 : y1;
                x2 = r.x2 > x2 ? r.x2 : x2;
                y2 = r.y2 > y2 ? r.y2 : y2;
                for (uint32_t j = i + 1; j < pool->dirtyCount; ++j) {
                    pool->dirtyRects[j - 1] = pool->dirtyRects[j];
                }
                --pool->dirtyCount;
                merged = true;
                continue;
            }
            ++i;
        }
    }
    pool->dirtyRects[pool->dirtyCount] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                                          static_cast<int16_t>(y2)};
    ++pool->dirtyCount;
}

// ---------------------------------------------------------------------------------------------
// Rendering preparation and the draw pass.
//
// The walk prepares actors in tree order without recursion (level counter and the sibling and
// parent links); change flags travel upwards through 0x1000 so that parents recompute their
// bounds only when something below them changed. The draw pass paints the background into the
// dirty rectangles and then every visible shape once per dirty rectangle, clipped to it.


namespace {

// Flags an actor keeps once the walk has handled it.
constexpr uint32_t kKeptAfterWalk = 0x11860e0;
constexpr uint32_t kChangeBits = QVA_ACTOR_MATRIX | QVA_ACTOR_DESCENDANT_CHANGED;
constexpr uint16_t kTypeShape1 = 257;
constexpr uint16_t kTypeShape2 = 277;
constexpr uint16_t kTypeShape3 = 287;
constexpr uint16_t kTypeShape4 = 338;
constexpr uint16_t kTypeButton1 = 262;
constexpr uint16_t kTypeButton2 = 289;
constexpr uint16_t kTypeSprite = 294;
constexpr uint16_t kTypeEditText = 292;
constexpr uint16_t kTypeText1 = 266;
constexpr uint16_t kTypeText2 = 288;
constexpr uint16_t kTypeMorph = 301;
constexpr uint16_t kTypeMorph2 = 339;
constexpr uint8_t kWideLine = 4;
constexpr uint16_t kUseOutlines = 0x100;     // DefineEditText: drawn with the embedded glyphs
constexpr int32_t kSyncMeasure = 2;          // synchronisation modes of an embedded-font field
constexpr int32_t kSyncText = 0;
constexpr uint32_t kFieldFrameGroup = 1;     // background and border; group 0 is the text box
constexpr double kUprightAngle = 0.01;       // device text is drawn only this close to upright

bool isShapeType(uint32_t t)
{
    return t == kTypeShape1 || t == kTypeShape2 || t == kTypeShape3 || t == kTypeShape4;
}

bool isMorphType(uint32_t t)
{
    return t == kTypeMorph || t == kTypeMorph2;
}

bool isStaticTextType(uint32_t t)
{
    return t == kTypeText1 || t == kTypeText2;
}

void markParent(ActorsPool* pool, Actor* actor)
{
    if (actor->parent != nullptr) {
        actor->parent->flags |= QVA_ACTOR_DESCENDANT_CHANGED;
    } else {
        pool->rootFlags |= QVA_ACTOR_DESCENDANT_CHANGED;
    }
}

void clearFlags(Actor* actor, int32_t transformsOnly)
{
    if (transformsOnly == 0) {
        actor->flags &= kKeptAfterWalk;
    }
}

// Edit text, on every walk: embedded-font fields are synchronised (measured, then laid out
// when the text changed), device-font fields prepared.
int32_t prepareEditText(ActorsPool* pool, Actor* actor, const uint8_t* def)
{
    uint8_t* field = const_cast<uint8_t*>(def);
    if ((reinterpret_cast<const EditTextDefinition*>(def)->flags & kUseOutlines) == 0) {
        return qva_actorsPoolDrawingPrepareDeviceText(pool, actor, field);
    }
    const int32_t r = qva_actorsPoolDrawingSyncEditText(pool, actor, field, kSyncMeasure);
    if (r < 0) {
        return r;
    }
    // The measuring pass may have given the field its private definition, or let the cache
    // purge the old one.
    field = const_cast<uint8_t*>(qva_actorsPoolDrawingDefinition(pool, actor));
    return field != nullptr ? qva_actorsPoolDrawingSyncEditText(pool, actor, field, kSyncText) : 0;
}

void composeCxform(Actor* actor, const ColorXform* local, const ColorXform* parent)
{
    basic_types_cxformConcat(&actor->worldCxform, local, parent);
    actor->flags |= QVA_ACTOR_CXFORM | QVA_ACTOR_CXFORM_SET;
    if (basic_types_cxformIsIdentity(&actor->worldCxform) != 0) {
        actor->flags &= ~static_cast<uint32_t>(QVA_ACTOR_CXFORM_SET);
    }
}

}  // namespace

int32_t qva_actorsPoolDrawingPrepareActor(ActorsPool* pool, Actor* actor, int32_t transformsOnly)
{
    bool changed = false;
    if (actor->alwaysPrepare == 0) {
        const Matrix16* localMatrix = &actor->matrix;
        const ColorXform* localCxform = &actor->cxform;
        if (actor->scriptTransform != 0) {
            const PropertyCache* pc =
                actor->propertyHandle != 0
                    ? static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle))
                    : nullptr;
            if (pc == nullptr) {
                QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
                return -1;
            }
            localMatrix = &pc->matrix;
            localCxform = &pc->cxform;
        }
        Actor* parent = actor->parent;
        if (parent == nullptr) {
            if ((actor->flags & QVA_ACTOR_INTERNAL) != 0) {
                actor->worldMatrix = *localMatrix;
            } else {
                basic_types_matrixMultiply(&actor->worldMatrix, localMatrix, &pool->rootProperties.matrix);
                basic_types_matrixAppend(&actor->worldMatrix, &pool->fitMatrix);
            }
            if (((pool->rootFlags | actor->flags) & QVA_ACTOR_MATRIX) != 0) {
                actor->flags |= QVA_ACTOR_MATRIX;
                changed = true;
            }
            if ((pool->rootFlags & QVA_ACTOR_CXFORM) != 0 || (actor->flags & QVA_ACTOR_CXFORM) != 0 ||
                ((pool->rootFlags & QVA_ACTOR_CXFORM_SET) != 0 && (actor->flags & QVA_ACTOR_CXFORM_SET) == 0)) {
                composeCxform(actor, localCxform, &pool->rootProperties.cxform);
                changed = true;
            }
        } else {
            if (((parent->flags | actor->flags) & QVA_ACTOR_MATRIX) != 0) {
                basic_types_matrixMultiply(&actor->worldMatrix, localMatrix, &parent->worldMatrix);
                actor->flags |= QVA_ACTOR_MATRIX;
                changed = true;
            }
            if ((parent->flags & QVA_ACTOR_CXFORM) != 0 || (actor->flags & QVA_ACTOR_CXFORM) != 0 ||
                ((parent->flags & QVA_ACTOR_CXFORM_SET) != 0 && (actor->flags & QVA_ACTOR_CXFORM_SET) == 0)) {
                composeCxform(actor, localCxform, &parent->worldCxform);
                changed = true;
            }
            if ((parent->flags & QVA_ACTOR_CLIP_DEPTH) != 0) {
                actor->flags |= QVA_ACTOR_CLIP_DEPTH;
            }
            if ((parent->flags & QVA_ACTOR_MATRIX) != 0) {
                parent->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
            }
        }
        if ((actor->flags & QVA_ACTOR_MATRIX) != 0) {
            actor->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
        }
        if ((actor->flags & QVA_ACTOR_RATIO) != 0 || actor->characterType == kTypeEditText) {
            changed = true;
        }
        if (!changed) {
            return 0;
        }
    }
    if (transformsOnly != 0) {
        return 0;
    }
    const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, actor);
    if (def == nullptr) {
        return 0;
    }
    uint16_t type;
    std::memcpy(&type, def, sizeof(type));
    if (isShapeType(type)) {
        return qva_actorsPoolDrawingPrepareShape(pool, actor, def);
    }
    const bool maskMode = (actor->flags & QVA_ACTOR_CLIP_DEPTH) != 0;
    if (type == kTypeButton1 || type == kTypeButton2) {
        return (actor->flags & QVA_ACTOR_MATRIX) != 0 ? qva_actorsPoolDrawingPrepareButtonHitArea(pool, actor) : 0;
    }
    if (isMorphType(type)) {
        return maskMode ? qva_actorsPoolDrawingPrepareMaskMorph(pool, actor, def)
                        : qva_actorsPoolDrawingPrepareMorph(pool, actor, def);
    }
    if (isStaticTextType(type)) {
        return maskMode ? qva_actorsPoolDrawingPrepareMaskText(pool, actor, def)
                        : qva_actorsPoolDrawingPrepareStaticText(pool, actor, def);
    }
    if (type == kTypeEditText) {
        return prepareEditText(pool, actor, def);
    }
    return 0;
}

int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor* start, int32_t transformsOnly)
{
    // Script drawings become shapes before the list is prepared. A failed flush has dropped
    // the drawings (their last shapes stay); the frame goes on.
    if (start == nullptr && pool->vgi != nullptr) {
        qv_vgiFlushDrawings(pool->vgi);
    }
    Actor* actor = start != nullptr ? start : pool->rootFirst;
    if (actor == nullptr) {
        return 0;
    }
    int32_t level = 0;
    for (;;) {
        const int32_t r = qva_actorsPoolDrawingPrepareActor(pool, actor, transformsOnly);
        if (r < 0) {
            return r;
        }
        // The start actor's parent learns of the change too, so that its bounds (the root's
        // among them) are recomputed by the next walk that covers it.
        if ((actor->flags & (QVA_ACTOR_MATRIX | QVA_ACTOR_DESCENDANT_CHANGED | QVA_ACTOR_RATIO)) != 0) {
            markParent(pool, actor);
        }
        if (actor->firstChild != nullptr) {
            actor = actor->firstChild;
            ++level;
            continue;
        }
        if ((actor->characterType == kTypeButton1 || actor->characterType == kTypeButton2 ||
             actor->characterType == kTypeSprite) &&
            (actor->flags & QVA_ACTOR_MATRIX) != 0) {
            qva_actorsPoolDrawingSetEmptyRect(&actor->bounds);
            qva_actorsPoolDrawingSetEmptyRect(&actor->worldBounds);
        }
        for (;;) {
            if (level == 0) {
                clearFlags(actor, transformsOnly);
                if (start != nullptr) {
                    return 0;
                }
                if (actor->next != nullptr) {
                    actor = actor->next;
                    break;
                }
                if ((pool->rootFlags & kChangeBits) != 0) {
                    qva_actorsPoolChildrenBounds(pool, nullptr);
                }
                if (transformsOnly == 0) {
                    pool->rootFlags &= kKeptAfterWalk;
                }
                return 0;
            }
            if (actor->next != nullptr) {
                if ((actor->flags & kChangeBits) != 0) {
                    markParent(pool, actor);
                }
                clearFlags(actor, transformsOnly);
                actor = actor->next;
                break;
            }
            clearFlags(actor, transformsOnly);
            --level;
            actor = actor->parent;
            if ((actor->flags & kChangeBits) != 0) {
                qva_actorsPoolChildrenBounds(pool, actor);
                markParent(pool, actor);
                actor->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
            }
            // A mask container clips with the union of its prepared descendants.
            if ((actor->flags & QVA_ACTOR_CLIP_DEPTH) != 0 && transformsOnly == 0) {
                const int32_t r = qva_actorsPoolDrawingBuildContainerSpans(pool, actor, QVA_EDGE_SHIFT);
                if (r != 0) {
                    return r;
                }
            }
            if (start != nullptr && level == 0) {
                clearFlags(actor, transformsOnly);
                return 0;
            }
        }
    }
}

int32_t qva_actorsPoolDrawingUpdate(ActorsPool* pool, Actor* actor, int32_t transformsOnly)
{
    // Reads and hit tests see the drawings made so far: they become shapes first (a walk of
    // the whole list flushes for itself).
    if (actor != nullptr && pool->vgi != nullptr && qv_vgiFlushDrawings(pool->vgi) == 0) {
        return -1;
    }
    Actor* from = actor;
    for (Actor* a = actor; a != nullptr; a = a->parent) {
        if ((a->flags & QVA_ACTOR_MATRIX) != 0) {
            from = a;
        }
    }
    return qva_actorsPoolDrawingMakeRendering(pool, from, transformsOnly);
}

void qva_actorsPoolDrawingFillBackground(ActorsPool* pool)
{
    VisCanvas* canvas = pool->canvas;
    if (canvas == nullptr || canvas->frame == nullptr) {
        return;
    }
    if (pool->fullRedraw != 0) {
        vis_fillFrame(canvas->frame, canvas->alphaPlane, pool->backgroundDrawn, pool->backgroundAlpha,
                      static_cast<uint16_t>(canvas->width), static_cast<uint16_t>(canvas->height));
        return;
    }
    const Rect16 frame{0, 0, static_cast<int16_t>(canvas->width - 1), static_cast<int16_t>(canvas->height - 1)};
    for (uint32_t i = 0; i < pool->dirtyCount; ++i) {
        Rect16 r;
        basic_types_rectIntersect(&r, &pool->dirtyRects[i], &frame);
        vis_fillRect(canvas->frame, canvas->alphaPlane, static_cast<uint16_t>(canvas->width),
                     static_cast<uint16_t>(canvas->height), &r, pool->backgroundDrawn, pool->backgroundAlpha);
    }
}

namespace {

// The part of the bounds to draw for one drawing rectangle; false when nothing is left.
bool visibleRect(const ActorsPool* pool, const Rect16* bounds, const Rect16* drawRect, Rect16* out)
{
    Rect16 r = *bounds;
    if (pool->fullRedraw == 0) {
        if (r.x1 > drawRect->x2 || r.x2 < drawRect->x1 || r.y1 > drawRect->y2 || r.y2 < drawRect->y1) {
            return false;
        }
        basic_types_rectIntersect(&r, &r, drawRect);
    }
    const Rect16& v = pool->viewRect;
    if (r.x1 > v.x2 || r.x2 < v.x1 || r.y1 > v.y2 || r.y2 < v.y1 || r.x1 > r.x2 || r.y1 > r.y2) {
        return false;
    }
    basic_types_rectIntersect(&r, &r, &v);
    *out = r;
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

}  // namespace

namespace {

// Line styles of group g of a shape or morph definition (glyphs have none).
uint32_t groupLineCount(const uint8_t* def, uint32_t g)
{
    uint16_t type;
    std::memcpy(&type, def, sizeof(type));
    if (isMorphType(type)) {
        return qva_actorsPoolDrawingMorphLineCount(def);
    }
    if (!isShapeType(type)) {
        return 0;
    }
    uint32_t setOffset;
    std::memcpy(&setOffset, def + reinterpret_cast<const ShapeDefinitionHead*>(def)->setTableOffset + 4u * g,
                sizeof(setOffset));
    return reinterpret_cast<const StyleSet*>(def + setOffset)->lineCount;
}

}  // namespace

const VisLineStyle* qva_actorsPoolDrawingGroupLines(ActorsPool* pool, Actor* actor, uint32_t group, uint32_t* count)
{
    *count = 0;
    const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, actor);
    if (def == nullptr || actor->renderHandle == 0) {
        return nullptr;
    }
    const auto* records =
        static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, actor->renderHandle));
    const uint32_t recordBytes = qva_cacheHandleSize(pool->cache, actor->renderHandle);
    if (records == nullptr || (uint64_t(group) + 1) * sizeof(ShapeRenderRecord) > recordBytes) {
        return nullptr;
    }
    const uint32_t n = groupLineCount(def, group);
    const uint32_t at = records[group].lineStylesOffset;
    // Styles made for the drawing (colour-transformed, a morph's at its ratio) live in the
    // auxiliary block; without one the definition's own styles are drawn.
    const uint8_t* base = def;
    if (actor->auxHandle != 0) {
        base = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, actor->auxHandle));
        if (base == nullptr ||
            uint64_t(at) + uint64_t(n) * sizeof(VisLineStyle) > qva_cacheHandleSize(pool->cache, actor->auxHandle)) {
            return nullptr;
        }
    }
    *count = n;
    return reinterpret_cast<const VisLineStyle*>(base + at);
}

namespace {

// The clip of a run of groups: the layer's table, or none (clipped 0).
struct GroupClip {
    const VisClipSpans* spans;
    uint8_t clipped;
};

constexpr uint32_t kNoFramedGroup = UINT32_MAX;

// The drawing rectangle of one clip for one dirty rectangle; false when nothing is visible (a
// layer without a table, or one whose table has no rows, hides everything under it).
bool clippedRect(const ActorsPool* pool, const Actor* actor, const Rect16* drawRect, const GroupClip& c, Rect16* out)
{
    if (c.clipped != 0 && (c.spans == nullptr || c.spans->rowOffsetsOffset == 0)) {
        return false;
    }
    if (!visibleRect(pool, &actor->worldBounds, drawRect, out)) {
        return false;
    }
    if (c.clipped != 0) {
        const Rect16& cb = c.spans->bounds;
        if (out->x1 > cb.x2 || out->x2 < cb.x1 || out->y1 > cb.y2 || out->y2 < cb.y1) {
            return false;
        }
        basic_types_rectIntersect(out, out, &cb);
    }
    return true;
}

// Fills (and in mode 0 strokes) groups first..groupCount - 1 of an actor into every dirty
// rectangle. The framed group (a text field's border and background) is drawn under its own
// clip and stroked in either mode.
int32_t drawGroups(ActorsPool* pool, Actor* actor, uint32_t first, uint32_t groupCount, const GroupClip& clip,
                   uint32_t framed, const GroupClip& frameClip, uint8_t mode)
{
    const Rect16& wb = actor->worldBounds;
    const Rect16& v = pool->viewRect;
    if (wb.x1 > v.x2 || wb.x2 < v.x1 || wb.y1 > v.y2 || wb.y2 < v.y1 || wb.x1 > wb.x2) {
        return 0;
    }
    if (pool->dirtyCount == 0 && pool->fullRedraw == 0) {
        return 0;
    }
    if (actor->renderHandle == 0 || actor->edgeHandle == 0) {
        return 0;
    }
    uint8_t* fillBase = actor->auxHandle != 0 ? static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, actor->auxHandle))
                                              : const_cast<uint8_t*>(qva_actorsPoolDrawingDefinition(pool, actor));
    if (fillBase == nullptr) {
        return QVA_DRAW_FILL_FAILED;
    }
    ShapeRenderRecord* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, actor->renderHandle));
    VisEdgeDef* defs = static_cast<VisEdgeDef*>(qva_cacheHandleData(pool->cache, actor->edgeHandle));
    const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, actor);
    if (records == nullptr || defs == nullptr || def == nullptr) {
        return QVA_DRAW_FILL_FAILED;
    }
    const uint16_t* order = reinterpret_cast<const uint16_t*>(defs + actor->edgeCapacity);
    const uint32_t rectCount = pool->fullRedraw != 0 ? 1 : pool->dirtyCount;
    for (uint32_t d = 0; d < rectCount; ++d) {
        Rect16 main;
        Rect16 frame;
        const bool mainVisible = clippedRect(pool, actor, &pool->dirtyRects[d], clip, &main);
        const bool frameVisible =
            framed != kNoFramedGroup && clippedRect(pool, actor, &pool->dirtyRects[d], frameClip, &frame);
        if (!mainVisible && !frameVisible) {
            continue;
        }
        uint32_t at = 0;
        for (uint32_t g = 0; g < groupCount; ++g) {
            ShapeRenderRecord* rec = &records[g];
            const bool isFrame = g == framed;
            const bool visible = isFrame ? frameVisible : mainVisible;
            if (g >= first && visible) {
                const Rect16* r = isFrame ? &frame : &main;
                const VisClipSpans* spans = isFrame ? frameClip.spans : clip.spans;
                uint8_t* recBytes = reinterpret_cast<uint8_t*>(rec);
                const Matrix16* matrices = reinterpret_cast<const Matrix16*>(recBytes + rec->matricesOffset);
                if (rec->hasFills != 0 && rec->header.defCount != 0) {
                    if (static_cast<uint64_t>(at) + rec->header.defCount + 1 > actor->edgeCapacity) {
                        return QVA_DRAW_FILL_FAILED;
                    }
                    const int32_t res = vis_fillShape(pool->canvas, r, &rec->header, defs + at, order + at, actor,
                                                      rec->fillCount, spans, fillBase,
                                                      reinterpret_cast<const uint32_t*>(recBytes + rec->fillTableOffset),
                                                      matrices);
                    if (res <= 0) {
                        return QVA_DRAW_FILL_FAILED;
                    }
                }
                // A text field's frame group has one line style: the border.
                uint32_t lineCount = 0;
                if (rec->styleChangeCount != 0) {
                    lineCount = isFrame ? 1 : (mode == QVA_DRAW_MODE_SHAPE ? groupLineCount(def, g) : 0);
                }
                if (lineCount != 0) {
                    const VisLineStyle* lines = reinterpret_cast<const VisLineStyle*>(fillBase + rec->lineStylesOffset);
                    const int32_t res =
                        rec->maxLineWidth > kWideLine
                            ? vis_strokeShapeWide(pool->canvas, r, rec, spans, lines, lineCount, matrices)
                            : vis_strokeShape(pool->canvas, r, rec, spans, lines, lineCount, matrices);
                    if (res != 1) {
                        return QVA_DRAW_FILL_FAILED;
                    }
                }
            }
            if (rec->header.defCount != 0) {
                at += rec->header.defCount + 1u;
            }
        }
    }
    return 0;
}

const ClipLayer* topLayer(const ClipStack* stack)
{
    return stack->count != 0 ? &stack->layers[stack->count - 1] : nullptr;
}

GroupClip clipOf(const ClipLayer* layer)
{
    return layer != nullptr ? GroupClip{layer->spans, 1} : GroupClip{nullptr, 0};
}

}  // namespace

int32_t qva_actorsPoolDrawingDrawShape(ActorsPool* pool, Actor* actor, uint32_t groupCount,
                                       const VisClipSpans* clipSpans, uint8_t clipped, uint8_t mode)
{
    return drawGroups(pool, actor, 0, groupCount, GroupClip{clipSpans, clipped}, kNoFramedGroup, GroupClip{}, mode);
}

void qva_actorsPoolDrawingPopClipLayer(ActorsPool* pool, ClipStack* stack)
{
    if (stack->count == 0) {
        return;
    }
    ClipLayer& top = stack->layers[--stack->count];
    if (top.ownsSpans != 0 && top.spans != nullptr) {
        qv_knlFree(pool->engine, top.spans);
    }
}

int32_t qva_actorsPoolDrawingPushClipLayer(ActorsPool* pool, Actor* actor, ClipStack* stack, int32_t level,
                                           int32_t kind)
{
    if (stack->count >= QVA_MAX_CLIP_LAYERS) {
        return QVA_POOL_NO_MEMORY;
    }
    VisClipSpans* own = nullptr;
    if (actor->auxHandle != 0 && (actor->flags & QVA_ACTOR_SPANS_VALID) != 0) {
        own = static_cast<VisClipSpans*>(qva_cacheHandleData(pool->cache, actor->auxHandle));
    }
    ClipLayer layer{own, actor->clipDepth, level, 0, kind};
    if (stack->count != 0) {
        layer.spans = qva_actorsPoolDrawingIntersectSpans(pool, stack->layers[stack->count - 1].spans, own);
        if (layer.spans == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        layer.ownsSpans = 1;
    }
    stack->layers[stack->count++] = layer;
    return 0;
}

int32_t qva_actorsPoolDrawingDrawOutlineField(ActorsPool* pool, Actor* actor, const uint8_t* definition,
                                              ClipStack* stack, int32_t level)
{
    const uint32_t groups = qva_actorsPoolDrawingOutlineGroupCount(pool, actor);
    if (groups == 0) {
        return 0;
    }
    const auto* field = reinterpret_cast<const EditTextDefinition*>(definition);
    if (field->border == 0) {
        return drawGroups(pool, actor, 0, groups, clipOf(topLayer(stack)), kNoFramedGroup, GroupClip{},
                          QVA_DRAW_MODE_TEXT);
    }
    // The glyphs stay inside the field's box (group 0); the frame (group 1: background and
    // border) is clipped only by the layers the field lies under.
    const GroupClip under = clipOf(topLayer(stack));
    const int32_t pushed = qva_actorsPoolDrawingPushFieldClip(pool, actor, stack, level);
    if (pushed != 0) {
        return pushed;
    }
    const int32_t result = drawGroups(pool, actor, kFieldFrameGroup, groups, clipOf(topLayer(stack)),
                                      kFieldFrameGroup, under, QVA_DRAW_MODE_TEXT);
    qva_actorsPoolDrawingPopClipLayer(pool, stack);
    return result;
}

int32_t qva_actorsPoolDrawingDrawDeviceText(ActorsPool* pool, Actor* actor, const uint8_t* definition,
                                            EditSelection* selection, const ClipLayer* layer)
{
    // Device fonts draw upright text only.
    const Matrix16& m = actor->worldMatrix;
    const int32_t abcd[4] = {m.a, m.b, m.c, m.d};
    double xScale = 0;
    double yScale = 0;
    double yAngle = 0;
    double xAngle = 0;
    qv_scriptMatrixToScaleRotation(abcd, &xScale, &yScale, &yAngle, &xAngle);
    if (yAngle < -kUprightAngle || yAngle > kUprightAngle) {
        return 0;
    }
    void* layout = actor->renderHandle != 0 && actor->fieldLayout != 0
                       ? qva_cacheHandleData(pool->cache, actor->renderHandle)
                       : nullptr;
    if (layout == nullptr || (pool->dirtyCount == 0 && pool->fullRedraw == 0)) {
        return 0;
    }
    const GroupClip clip = clipOf(layer);
    const auto* field = reinterpret_cast<const EditTextDefinition*>(definition);
    const uint32_t rectCount = pool->fullRedraw != 0 ? 1 : pool->dirtyCount;
    for (uint32_t d = 0; d < rectCount; ++d) {
        Rect16 r;
        if (!clippedRect(pool, actor, &pool->dirtyRects[d], clip, &r)) {
            continue;
        }
        const int32_t res = vis_drawTextFieldFrame(pool->canvas, &r, field, layout, selection, actor);
        if (res < 0) {
            return res;
        }
    }
    return 0;
}

namespace {

// Edit text in the draw pass. Embedded-font fields draw their glyph groups; device-font fields
// are drawn by the host's fonts, which cannot follow a mask's outline, so not under a mask.
// A field that is itself a mask draws nothing; with a clip depth it masks with no area (a text
// field has no span table), as a mask without a table does.
int32_t drawEditText(ActorsPool* pool, Actor* actor, const uint8_t* def, ClipStack* stack, int32_t level)
{
    if ((actor->flags & QVA_ACTOR_CLIP_DEPTH) != 0) {
        if (actor->clipDepth == 0) {
            return 0;
        }
        // Its auxiliary handle holds colours, never a span table: the layer gets none.
        Actor noArea{};
        noArea.clipDepth = actor->clipDepth;
        return qva_actorsPoolDrawingPushClipLayer(pool, &noArea, stack, level, QVA_LAYER_MASK);
    }
    const ClipLayer* top = topLayer(stack);
    Rect16 r;
    if (!clippedRect(pool, actor, &pool->viewRect, clipOf(top), &r) || actor->renderHandle == 0) {
        return 0;
    }
    if (actor->selection == nullptr) {
        QV_ASSERT(QVA_DRAWING_MODULE, __LINE__);
        return 0;
    }
    if ((reinterpret_cast<const EditTextDefinition*>(def)->flags & kUseOutlines) != 0) {
        return actor->fieldLayout == 0 ? qva_actorsPoolDrawingDrawOutlineField(pool, actor, def, stack, level) : 0;
    }
    for (uint32_t i = 0; i < stack->count; ++i) {
        if (stack->layers[i].kind == QVA_LAYER_MASK) {
            return 0;
        }
    }
    return qva_actorsPoolDrawingDrawDeviceText(pool, actor, def, actor->selection, top);
}

}  // namespace

int32_t qva_actorsPoolDrawingDraw(ActorsPool* pool, int32_t withBackground)
{
    if (pool->canvas == nullptr) {
        return 0;
    }
    pool->canvas->antiAlias = pool->quality != 0 ? 1 : 0;
    if (withBackground != 0) {
        qva_actorsPoolDrawingFillBackground(pool);
    }
    if (pool->rootFirst == nullptr || pool->rootHidden != 0) {
        return 0;
    }
    int32_t result = 0;
    int32_t firstFailure = 0;
    auto note = [&](int32_t r) {
        result = r;
        if (r < 0 && firstFailure == 0) {
            firstFailure = r;
        }
    };
    ClipStack stack{};
    Actor* actor = pool->rootFirst;
    int32_t level = 0;
    while (actor != nullptr) {
        bool enter = false;
        if (actor->characterId != 0 || actor->hasDrawnShape != 0 || actor->ownDefinition != 0 ||
            actor->firstChild != nullptr) {
            if (actor->hasOpaqueBackground != 0) {
                Rect16 r;
                const uint32_t n = pool->fullRedraw != 0 ? 1 : pool->dirtyCount;
                const uint32_t c = actor->opaqueBackground;
                const uint16_t colour = static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) |
                                                              ((c >> 3) & 0x001F));
                // Filled inside each dirty rectangle only: beyond them the content is not
                // redrawn in this pass, so a wider fill would leave it covered.
                for (uint32_t i = 0; i < n; ++i) {
                    if (visibleRect(pool, &actor->worldBounds, &pool->dirtyRects[i], &r)) {
                        vis_fillRect(pool->canvas->frame, pool->canvas->alphaPlane,
                                     static_cast<uint16_t>(pool->canvas->width),
                                     static_cast<uint16_t>(pool->canvas->height), &r, colour, 255);
                    }
                }
            }
            if (actor->hidden == 0) {
                const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, actor);
                const bool maskMode = (actor->flags & QVA_ACTOR_CLIP_DEPTH) != 0;
                // Masks set by script: the stage mask clips every actor, a clip's mask clips the
                // clip and its subtree. Their layers go with the next sibling (clip depth 0).
                if (pool->rootMask != nullptr && !maskMode) {
                    note(qva_actorsPoolDrawingPushClipLayer(pool, pool->rootMask, &stack, level, QVA_LAYER_SCRIPT_MASK));
                }
                if (actor->mask != nullptr && !maskMode && (def == nullptr || actor->characterType == kTypeSprite)) {
                    note(qva_actorsPoolDrawingPushClipLayer(pool, actor->mask, &stack, level, QVA_LAYER_SCRIPT_MASK));
                }
                if (def != nullptr) {
                    uint16_t type;
                    std::memcpy(&type, def, sizeof(type));
                    uint32_t groups = 0;
                    uint8_t mode = QVA_DRAW_MODE_SHAPE;
                    if (isShapeType(type)) {
                        groups = reinterpret_cast<const ShapeDefinitionHead*>(def)->setCount;
                    } else if (isMorphType(type)) {
                        groups = 1;
                    } else if (isStaticTextType(type)) {
                        groups = reinterpret_cast<const TextDefinitionHead*>(def)->glyphTotal;
                        mode = QVA_DRAW_MODE_TEXT;
                    }
                    const bool drawable = isShapeType(type) || isMorphType(type) || isStaticTextType(type);
                    const ClipLayer* top = stack.count != 0 ? &stack.layers[stack.count - 1] : nullptr;
                    if (type == kTypeButton1 || type == kTypeButton2) {
                        const int32_t r = qva_actorsPoolDrawingBuildHitMask(
                            pool, actor, top != nullptr ? top->spans : nullptr, top != nullptr ? 1 : 0);
                        note(r);
                        if (r < 0) {
                            break;
                        }
                    }
                    if (drawable && maskMode) {
                        if (actor->clipDepth != 0) {
                            note(qva_actorsPoolDrawingPushClipLayer(pool, actor, &stack, level, QVA_LAYER_MASK));
                        }
                    } else if (groups != 0) {
                        note(qva_actorsPoolDrawingDrawShape(pool, actor, groups, top != nullptr ? top->spans : nullptr,
                                                            top != nullptr ? 1 : 0, mode));
                    } else if (type == kTypeEditText) {
                        note(drawEditText(pool, actor, def, &stack, level));
                    }
                }
                enter = actor->firstChild != nullptr && !maskMode;
                // A mask container: its children only make its table, which clips its siblings.
                if (actor->firstChild != nullptr && maskMode && actor->clipDepth != 0) {
                    note(qva_actorsPoolDrawingPushClipLayer(pool, actor, &stack, level, QVA_LAYER_MASK));
                }
                // A timeline whose mask shape was removed: while it holds nothing it hides what it
                // covered, on every pass, so that a redraw of any part of the frame shows the same
                // as a full one. Its byte clears once it has children again.
                if (actor->maskRemoved != 0) {
                    if (actor->firstChild != nullptr) {
                        actor->maskRemoved = 0;
                    } else {
                        Actor empty{};
                        empty.clipDepth = actor->clipDepth;
                        note(qva_actorsPoolDrawingPushClipLayer(pool, &empty, &stack, level, QVA_LAYER_MASK));
                    }
                }
            }
        }
        if (enter) {
            actor = actor->firstChild;
            ++level;
            continue;
        }
        while (actor != nullptr && actor->next == nullptr) {
            if (level == 0) {
                actor = nullptr;
                break;
            }
            --level;
            actor = actor->parent;
            while (stack.count != 0 && stack.layers[stack.count - 1].level > level) {
                qva_actorsPoolDrawingPopClipLayer(pool, &stack);
            }
        }
        if (actor != nullptr) {
            Actor* next = actor->next;
            while (stack.count != 0 && stack.layers[stack.count - 1].level == level &&
                   (stack.layers[stack.count - 1].clipDepth == 0 ||
                    stack.layers[stack.count - 1].clipDepth < next->depth)) {
                qva_actorsPoolDrawingPopClipLayer(pool, &stack);
            }
            actor = next;
        }
    }
    while (stack.count != 0) {
        qva_actorsPoolDrawingPopClipLayer(pool, &stack);
    }
    qva_actorsPoolDrawingDrawFocusRect(pool);
    // A failure early in the pass stays the pass's result even when later shapes draw.
    return firstFailure != 0 ? firstFailure : result;
}
