// Player services: a clip's place on the stage. startDrag and stopDrag and the drag update
// after every script run, the dotted _level0 path of a clip, bounds, world position and bytes
// loaded, hitTest against a clip or a point, and setMask.
//
// The display list keeps the drag state, the mask links and the span tables; the pointer
// handling of the display list moves a dragged clip on every pointer event. A clip that serves
// as a mask draws nothing: it and its descendants are in clip-layer mode (ActorFlags 0x40) and
// keep none of the renderer input of drawn actors, which the preparation builds again as spans.
//
// A VgI without a pool (a script engine made without a player) gets each operation's
// nothing-done answer.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_http.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserShape.h"
#include "qva_parserText.h"
#include "qva_stream.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
constexpr int32_t kSubpixels = 16;
constexpr int32_t kHalfPixel = 8;
constexpr uint8_t kSubpixelShift = 4;
constexpr int32_t kPropX = 0;
constexpr int32_t kPropY = 1;
constexpr uint32_t kTypeMorph2 = 339;
constexpr uint16_t kHandleLast = 0xFFFE;
// Flags that make the preparation rebuild an actor's renderer input.
constexpr uint32_t kRebuildFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;

const char* nameOf(ResourceCache* cache, const Actor* a)
{
    return static_cast<const char*>(qva_cacheHandleData(cache, a->nameHandle));
}

bool isShape(uint32_t t)
{
    return t == QVA_CHAR_SHAPE || t == QVA_CHAR_SHAPE2 || t == QVA_CHAR_SHAPE3 || t == QVA_CHAR_SHAPE4;
}

bool isMask(const Actor* a)
{
    return (a->flags & QVA_ACTOR_CLIP_DEPTH) != 0;
}

bool inRect(const Rect16& r, int32_t x, int32_t y)
{
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// Marks an actor changed so that the next preparation sees it.
void markChanged(Actor* a)
{
    a->flags |= QVA_ACTOR_MATRIX;
}

void freeHandle(ResourceCache* cache, uint16_t* h)
{
    if (*h >= 1 && *h <= kHandleLast) {
        qva_cacheFreeHandle(cache, *h);
    }
    *h = 0;
}

// Bytes a load target's request can tell: a local file by its size, a remote load by what the
// HTTP client has received (total: the announced size, else what arrived, else -1).
int32_t requestBytes(VgI* vgi, Actor* clip, bool loaded)
{
    LoadRequest* request = qva_actorsPoolFindRequestByTarget(vgi->pool, clip);
    if (request == nullptr || request->url == nullptr) {
        return -1;
    }
    if (qv_vgiIsHttpUrl(request->url) == 0) {
        return qv_vgiFileSize(vgi->kernel, request->localPath != nullptr ? request->localPath : request->url);
    }
    const int32_t got = qv_httpGetBytesLoaded(vgi->kernel, request->requestId);
    if (loaded) {
        return got;
    }
    const int32_t total = qv_httpGetBytesTotal(vgi->kernel, request->requestId);
    if (total != 0) {
        return total;
    }
    return got != 0 ? got : -1;
}

// The walk of hitTest's shape test over one actor: 1 hit, 0 no hit, -1 a definition missing.
int32_t hitActor(ActorsPool* pool, Actor* a, int32_t x, int32_t y, int32_t sx, int32_t sy)
{
    const uint32_t t = a->characterType;
    if (t == QVA_CHAR_EDIT_TEXT) {
        return inRect(a->worldBounds, sx, sy) ? 1 : 0;
    }
    const bool drawn = a->hasDrawnShape != 0;
    if (!drawn && !isShape(t) && t != QVA_CHAR_MORPH && t != kTypeMorph2 && t != QVA_CHAR_TEXT &&
        t != QVA_CHAR_TEXT2) {
        return 0;
    }
    const uint8_t* def = qva_actorsPoolDrawingDefinition(pool, a);
    if (def == nullptr) {
        return -1;
    }
    uint32_t groups = 1;
    if (drawn || isShape(t)) {
        groups = reinterpret_cast<const ShapeDefinitionHead*>(def)->setCount;
    } else if (t == QVA_CHAR_TEXT || t == QVA_CHAR_TEXT2) {
        groups = reinterpret_cast<const TextDefinitionHead*>(def)->glyphTotal;
    }
    return qva_actorsPoolDrawingHitTestShape(pool, a, x, y, groups);
}

// A mask and the mask of that mask (if any) must both hold the point.
bool inMask(ActorsPool* pool, Actor* mask, int32_t sx, int32_t sy)
{
    if (qva_actorsPoolDrawingHitTestSpans(pool, mask, sx, sy) == 0) {
        return false;
    }
    if (mask->mask != nullptr && qva_actorsPoolDrawingHitTestSpans(pool, mask->mask, sx, sy) == 0) {
        QV_ASSERT(kModule, __LINE__);
        return false;
    }
    return true;
}

// The masks above a clip: the clip layers of its own and its ancestors' levels that cover
// them, the stage mask, and the clip's own script mask.
bool passesMasks(ActorsPool* pool, Actor* clip, int32_t sx, int32_t sy)
{
    for (Actor* level = clip; level != nullptr; level = level->parent) {
        for (Actor* s = level->prev; s != nullptr; s = s->prev) {
            if (isMask(s) && s->clipDepth != 0 && s->depth < level->depth && s->clipDepth >= level->depth &&
                !inMask(pool, s, sx, sy)) {
                return false;
            }
        }
    }
    if (pool->rootMask != nullptr && !inMask(pool, pool->rootMask, sx, sy)) {
        return false;
    }
    return clip->mask == nullptr || inMask(pool, clip->mask, sx, sy);
}

// Depth-first over the content below `first` (and its siblings): the first shape hit wins.
int32_t hitContent(ActorsPool* pool, Actor* first, int32_t x, int32_t y, int32_t sx, int32_t sy)
{
    Actor* a = first;
    Actor* top = first != nullptr ? first->parent : nullptr;
    while (a != nullptr) {
        bool enter = false;
        Actor* next = a->next;
        if (isMask(a) && a->clipDepth != 0) {
            if (qva_actorsPoolDrawingHitTestSpans(pool, a, sx, sy) == 0) {
                // Outside the mask: nothing it covers can be hit.
                while (next != nullptr && next->depth <= a->clipDepth) {
                    next = next->next;
                }
            }
        } else if (a->mask != nullptr) {
            enter = inMask(pool, a->mask, sx, sy) && a->firstChild != nullptr;
        } else if (a->firstChild != nullptr) {
            enter = true;
        } else {
            const int32_t r = hitActor(pool, a, x, y, sx, sy);
            if (r != 0) {
                return r > 0 ? 1 : 0;
            }
        }
        if (enter) {
            a = a->firstChild;
            continue;
        }
        if (next != nullptr) {
            a = next;
            continue;
        }
        // Climb to the next sibling of an ancestor below the starting level.
        a = a->parent;
        while (a != nullptr && a != top && a->next == nullptr) {
            a = a->parent;
        }
        a = (a != nullptr && a != top) ? a->next : nullptr;
    }
    return 0;
}

// Sets or clears clip-layer mode on a clip and its whole subtree and drops the renderer input
// each one kept, so that the next preparation builds spans (or drawn shapes) again.
void setMaskFlag(ActorsPool* pool, Actor* clip, int32_t flag)
{
    ResourceCache* cache = pool->cache;
    Actor* a = clip;
    while (a != nullptr) {
        if (flag != 0) {
            a->flags |= QVA_ACTOR_CLIP_DEPTH;
        } else {
            a->flags &= ~static_cast<uint32_t>(QVA_ACTOR_CLIP_DEPTH);
        }
        a->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
        a->flags |= kRebuildFlags;
        // An edit text keeps its field layout behind its shape-group handle: the text engine
        // owns that one.
        if (a->characterType != QVA_CHAR_EDIT_TEXT) {
            freeHandle(cache, &a->auxHandle);
            freeHandle(cache, &a->renderHandle);
            freeHandle(cache, &a->edgeHandle);
            a->edgeCapacity = 0;
        }
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            continue;
        }
        while (a != nullptr && a != clip && a->next == nullptr) {
            a = a->parent;
        }
        a = (a != nullptr && a != clip) ? a->next : nullptr;
    }
}

void stopMasking(ActorsPool* pool, Actor* mask)
{
    setMaskFlag(pool, mask, 0);
    markChanged(mask);
}

}  // namespace

int32_t qv_vgiStartDrag(VgI* vgi, Actor* clip, uint8_t lockCentre, const Rect16* constraint)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    if (pool->dragging != 0 && pool->dragActor == clip) {
        return 1;
    }
    pool->dragPending = 1;
    pool->dragging = 1;
    pool->dragActor = clip;
    if (clip != nullptr) {
        clip->dropTarget = nullptr;
    }
    pool->dragLockCenter = lockCentre;
    if (constraint != nullptr) {
        pool->dragBounds = *constraint;
        pool->dragConstrained = 1;
    } else {
        pool->dragBounds = {0, 0, 0, 0};
        pool->dragConstrained = 0;
    }
    return 1;
}

int32_t qv_vgiStopDrag(VgI* vgi)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    pool->dragActor = nullptr;
    pool->dragBounds = {0, 0, 0, 0};
    pool->dragConstrained = 0;
    pool->dragLockCenter = 0;
    pool->dragging = 0;
    pool->dragPending = 0;
    return 1;
}

int32_t qv_vgiUpdateDrag(VgI* vgi)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    Actor* clip = pool->dragActor;
    if (pool->dragging == 0 || pool->dragPending == 0) {
        return 1;
    }
    // A removed clip stays the drag's target but is no longer moved.
    if (clip != nullptr && qv_scriptIsClipCurrent(clip) == 0) {
        return 1;
    }
    PropertyValue x{};
    PropertyValue y{};
    if (pool->dragLockCenter != 0) {
        Matrix16 parent;
        qva_actorsPoolGetWorldMatrix(pool, clip, &parent, 0);
        int64_t px = pool->pointerX;
        int64_t py = pool->pointerY;
        if (pool->dragConstrained != 0) {
            // The rectangle is in the parent's pixels: its corners go to the stage.
            int32_t x1 = pool->dragBounds.x1 * kSubpixels;
            int32_t y1 = pool->dragBounds.y1 * kSubpixels;
            int32_t x2 = pool->dragBounds.x2 * kSubpixels;
            int32_t y2 = pool->dragBounds.y2 * kSubpixels;
            basic_types_matrixTransformPoint32(&parent, &x1, &y1);
            basic_types_matrixTransformPoint32(&parent, &x2, &y2);
            const int64_t left = x1 / kSubpixels;
            const int64_t top = y1 / kSubpixels;
            const int64_t right = x2 / kSubpixels;
            const int64_t bottom = y2 / kSubpixels;
            px = px < left ? left : px;
            px = px > right ? right : px;
            py = py < top ? top : py;
            py = py > bottom ? bottom : py;
        }
        Matrix16 inverse;
        basic_types_matrixInvert(&inverse, &parent);
        inverse.tx = 0;
        inverse.ty = 0;
        const int64_t dx = (px - parent.tx / kSubpixels) * kSubpixels;
        const int64_t dy = (py - parent.ty / kSubpixels) * kSubpixels;
        int32_t lx = static_cast<int32_t>(dx < INT32_MIN ? INT32_MIN : (dx > INT32_MAX ? INT32_MAX : dx));
        int32_t ly = static_cast<int32_t>(dy < INT32_MIN ? INT32_MIN : (dy > INT32_MAX ? INT32_MAX : dy));
        basic_types_matrixTransformPoint32(&inverse, &lx, &ly);
        x.number = static_cast<double>(lx) / kSubpixels;
        y.number = static_cast<double>(ly) / kSubpixels;
    } else {
        x.number = qva_actorsPoolGetProperty(pool, clip, kPropX);
        y.number = qva_actorsPoolGetProperty(pool, clip, kPropY);
    }
    qv_vgiSetProperty(vgi, clip, &x, kPropX);
    qv_vgiSetProperty(vgi, clip, &y, kPropY);
    pool->dragPending = 0;
    return 1;
}

uint32_t qv_vgiTargetPathLength(ActorsPool* pool, Actor* clip)
{
    if (clip == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    uint64_t length = 0;
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        if (a->nameHandle == 0) {
            QV_ASSERT(kModule, __LINE__);
            continue;
        }
        const char* name = nameOf(pool->cache, a);
        if (name == nullptr) {
            return 0;
        }
        length += std::strlen(name) + 1;
    }
    return length > UINT32_MAX / 2 ? UINT32_MAX / 2 : static_cast<uint32_t>(length);
}

uint32_t qv_vgiWriteTargetPath(ActorsPool* pool, Actor* clip, char* buffer, uint32_t bufferSize)
{
    if (clip == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        return 0;
    }
    if (buffer == nullptr || bufferSize == 0) {
        return 0;
    }
    uint32_t at = bufferSize - 1;
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        if (a->nameHandle == 0) {
            continue;
        }
        const char* name = nameOf(pool->cache, a);
        if (name == nullptr) {
            break;
        }
        const size_t n = std::strlen(name);
        // A buffer shorter than the path keeps only its tail: nothing is written before it.
        if (n + 1 > at) {
            break;
        }
        at -= static_cast<uint32_t>(n);
        std::memcpy(buffer + at, name, n);
        buffer[--at] = '.';
    }
    return bufferSize - 1 - at;
}

int32_t qv_vgiGetScreenBounds(VgI* vgi, Actor* clip, Rect16* out)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (qva_actorsPoolDrawingUpdate(pool, clip, 0) < 0) {
        return 0;
    }
    *out = clip != nullptr ? clip->worldBounds : pool->rootWorldBounds;
    return 1;
}

int32_t qv_vgiGetWorldX(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    return clip != nullptr ? clip->worldMatrix.tx : vgi->pool->rootProperties.matrix.tx;
}

int32_t qv_vgiGetWorldY(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    return clip != nullptr ? clip->worldMatrix.ty : vgi->pool->rootProperties.matrix.ty;
}

int32_t qv_vgiGetBytesTotal(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (clip != nullptr && clip->firstChild == nullptr) {
        return 0;
    }
    if (clip != nullptr && clip->characterId == 0) {
        return requestBytes(vgi, clip, false);
    }
    ByteStream* stream = nullptr;
    if (clip == nullptr) {
        // An inflated root counts its recorded length; its stream reads only what inflated.
        const int64_t inflated = qva_cacheInflatedLength(vgi->cache, pool->rootSlot);
        if (inflated >= 0) {
            return inflated > INT32_MAX ? INT32_MAX : static_cast<int32_t>(inflated);
        }
        stream = qva_cacheSlotStream(vgi->cache, pool->rootSlot);
    } else {
        const auto* sprite = static_cast<const SpriteDefinition*>(
            qva_cacheGetCharacter(vgi->cache, clip->characterId, clip->slot, pool->parser));
        stream = sprite != nullptr && sprite->characterType == QVA_CHAR_SPRITE ? sprite->stream : nullptr;
    }
    if (stream == nullptr) {
        return -1;
    }
    const int32_t saved = qva_streamTell(stream);
    qva_streamSeek(stream, 0, QVWA_SEEK_END);
    const int64_t total = static_cast<int64_t>(qva_streamTell(stream)) + stream->baseOffset;
    qva_streamSeek(stream, saved, QVWA_SEEK_SET);
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t qv_vgiGetBytesLoaded(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    int32_t n;
    if (clip != nullptr && clip->characterId == 0) {
        n = requestBytes(vgi, clip, true);
    } else {
        n = qv_vgiGetBytesTotal(vgi, clip);
    }
    return n < 0 ? 0 : n;
}

int32_t qv_vgiHitTestClip(VgI* vgi, Actor* clip, Actor* other)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr || other == nullptr || clip == other) {
        return 1;
    }
    if (qva_actorsPoolDrawingUpdate(pool, clip, 0) < 0 || qva_actorsPoolDrawingUpdate(pool, other, 0) < 0) {
        return 0;
    }
    const Rect16& a = clip->worldBounds;
    const Rect16& b = other->worldBounds;
    return (a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2) ? 1 : 0;
}

int32_t qv_vgiHitTestPoint(VgI* vgi, Actor* clip, int32_t x, int32_t y, int32_t shapeFlag)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (qva_actorsPoolDrawingUpdate(pool, clip, 0) < 0) {
        return 0;
    }
    const int64_t moved = y >= 0 ? static_cast<int64_t>(y) + kHalfPixel : static_cast<int64_t>(y) - kHalfPixel;
    int32_t px = x;
    int32_t py = static_cast<int32_t>(moved < INT32_MIN ? INT32_MIN : (moved > INT32_MAX ? INT32_MAX : moved));
    Matrix16 m;
    basic_types_matrixMultiply(&m, &pool->rootProperties.matrix, &pool->fitMatrix);
    basic_types_matrixTransformPoint32(&m, &px, &py);
    const int32_t sx = px >> kSubpixelShift;
    const int32_t sy = py >> kSubpixelShift;
    const Rect16& bounds = clip != nullptr ? clip->worldBounds : pool->rootWorldBounds;
    const bool inside = inRect(bounds, sx, sy);
    if (shapeFlag == 0 || !inside) {
        return inside ? 1 : 0;
    }
    if (clip != nullptr) {
        if (!passesMasks(pool, clip, sx, sy)) {
            return 0;
        }
        if (clip->characterType != QVA_CHAR_SPRITE) {
            const int32_t r = hitActor(pool, clip, px, py, sx, sy);
            return r > 0 ? 1 : 0;
        }
        return hitContent(pool, clip->firstChild, px, py, sx, sy);
    }
    if (pool->rootMask != nullptr && !inMask(pool, pool->rootMask, sx, sy)) {
        return 0;
    }
    return hitContent(pool, pool->rootFirst, px, py, sx, sy);
}

void qv_vgiSetMaskFlag(VgI* vgi, Actor* clip, int32_t flag)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return;
    }
    if (clip != nullptr) {
        setMaskFlag(vgi->pool, clip, flag);
    }
}

int32_t qv_vgiSetMask(VgI* vgi, Actor* clip, Actor* mask)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    if (mask == nullptr) {
        return qv_vgiClearMask(vgi, clip);
    }
    if (clip != nullptr) {
        if (mask->maskee == clip && clip->mask == mask) {
            return 1;
        }
        bool hasFlag = false;
        if (mask->maskee != nullptr) {
            mask->maskee->mask = nullptr;
            hasFlag = true;
        }
        if (mask->mask != nullptr) {
            Actor* own = mask->mask;
            stopMasking(pool, own);
            own->maskee = nullptr;
            mask->mask = nullptr;
        }
        if (clip->maskee != nullptr) {
            stopMasking(pool, clip);
            clip->maskee->mask = nullptr;
            clip->maskee = nullptr;
        }
        if (clip->mask != nullptr && clip->mask != mask) {
            Actor* previous = clip->mask;
            stopMasking(pool, previous);
            previous->maskee = nullptr;
        }
        if (!hasFlag) {
            setMaskFlag(pool, mask, 1);
        }
        markChanged(mask);
        clip->mask = mask;
        mask->maskee = clip;
        return 1;
    }
    if (pool->rootMask == mask) {
        return 1;
    }
    const bool hadMaskee = mask->maskee != nullptr;
    if (mask->maskee != nullptr) {
        mask->maskee->mask = nullptr;
        mask->maskee = nullptr;
    }
    if (mask->mask != nullptr) {
        Actor* own = mask->mask;
        stopMasking(pool, own);
        own->maskee = nullptr;
        mask->mask = nullptr;
    }
    if (pool->rootMask != nullptr) {
        stopMasking(pool, pool->rootMask);
    }
    if (!hadMaskee) {
        setMaskFlag(pool, mask, 1);
    }
    markChanged(mask);
    pool->rootMask = mask;
    return 1;
}

int32_t qv_vgiClearMask(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr) {
        return 1;
    }
    if (clip->mask != nullptr) {
        Actor* mask = clip->mask;
        mask->maskee = nullptr;
        stopMasking(pool, mask);
        qva_actorsPoolDrawingAddDirtyBounds(pool, &clip->worldBounds);
        clip->mask = nullptr;
    } else if (clip->maskee != nullptr) {
        Actor* masked = clip->maskee;
        masked->mask = nullptr;
        stopMasking(pool, clip);
        qva_actorsPoolDrawingAddDirtyBounds(pool, &masked->worldBounds);
        clip->maskee = nullptr;
    }
    return 1;
}
