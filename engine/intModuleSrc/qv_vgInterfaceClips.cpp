// Player services: clips that scripts create, duplicate and remove, and their depths.
//
// Script depths are stored with 16384 added, so that every timeline depth (1 and up) sorts
// below script depth 0 and a clip's stored depth says whether a script may remove it. A new
// clip is handed to the display list as an ActorImage placed under the chosen parent in
// script mode: an occupant of the depth is replaced.
//
// A VgI without a pool (a script engine made without a player) gets each operation's
// nothing-done answer.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parser.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
constexpr uint32_t kNoScriptSeq = 0xFFFFFFFFu;
constexpr int32_t kRootDepth = -QVA_SCRIPT_DEPTH_BASE;
// swapDepths keeps a target depth inside these limits.
constexpr int32_t kLowestSwapDepth = -QVA_SCRIPT_DEPTH_BASE;
constexpr int32_t kLowDepthTarget = 29;
constexpr int32_t kHighestSwapDepth = 0x107A4000;
constexpr int32_t kHighDepthTarget = 0x107A8000;
// How each creating operation marks its clip.
constexpr uint8_t kByDuplicate = 1;
constexpr uint8_t kByAttach = 2;
constexpr uint8_t kByCreateEmpty = 4;
constexpr uint32_t kNewClipFlags = QVA_ACTOR_NAME | QVA_ACTOR_MATRIX;   // 0x24
constexpr uint32_t kChangedFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;  // 0x0C
constexpr uint32_t kDrawnShapeType = QVA_CHAR_SHAPE3;
constexpr uint32_t kClipActionRecordSize = 20;
constexpr uint32_t kClipActionHeadSize = 24;
constexpr uint16_t kHandleLast = 0xFFFE;
constexpr uint8_t kEventFailedBit = 0x80;

Actor** firstOf(ActorsPool* pool, Actor* parent)
{
    return parent != nullptr ? &parent->firstChild : &pool->rootFirst;
}

Actor** lastOf(ActorsPool* pool, Actor* parent)
{
    return parent != nullptr ? &parent->lastChild : &pool->rootLast;
}

// d + 16384, kept inside 32 bits for any script number.
int32_t storedDepth(int32_t d)
{
    const int64_t s = static_cast<int64_t>(d) + QVA_SCRIPT_DEPTH_BASE;
    return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

uint8_t slotOf(ActorsPool* pool, Actor* clip)
{
    return clip != nullptr ? clip->slot : pool->rootSlot;
}

// A new cache handle holding a copy of the text; 0 when out of memory.
uint16_t nameHandle(ResourceCache* cache, const char* name)
{
    const size_t n = std::strlen(name) + 1;
    if (n > UINT32_MAX) {
        return 0;
    }
    const uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(n));
    void* data = h != 0 ? qva_cacheHandleData(cache, h) : nullptr;
    if (data == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(cache, h);
        }
        return 0;
    }
    std::memcpy(data, name, n);
    return h;
}

void emptyImage(ActorImage* image)
{
    std::memset(static_cast<void*>(image), 0, sizeof *image);
    image->scriptSeq = kNoScriptSeq;
    basic_types_cxformIdentity(&image->cxform);
    basic_types_cxformIdentity(&image->worldCxform);
    qva_actorsPoolDrawingSetEmptyRect(&image->worldBounds);
}

// Places the image under `parent` in script mode, the pool's placement parent restored after.
// On failure a name the image still holds, and that no actor took, is given back.
Actor* placeUnder(ActorsPool* pool, Actor* parent, ActorImage* image)
{
    const uint16_t name = image->nameHandle;
    const int32_t depth = image->depth;
    Actor* savedParent = pool->currentParent;
    pool->currentParent = parent;
    Actor* actor = qva_actorsPoolPlaceActor(pool, image, QVA_PLACE_SCRIPT);
    pool->currentParent = savedParent;
    if (actor == nullptr && name != 0) {
        bool taken = false;
        for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
            taken = taken || (a->depth == depth && a->nameHandle == name);
        }
        if (!taken) {
            qva_cacheFreeHandle(pool->cache, name);
        }
    }
    return actor;
}

// A handle holding a byte copy of another; 0 when out of memory or the source has no data.
uint16_t copyHandle(ResourceCache* cache, uint16_t source)
{
    const void* from = qva_cacheHandleData(cache, source);
    const uint32_t size = qva_cacheHandleSize(cache, source);
    if (from == nullptr || size == 0) {
        return 0;
    }
    const uint16_t h = qva_cacheAllocHandle(cache, size);
    void* to = h != 0 ? qva_cacheHandleData(cache, h) : nullptr;
    if (to == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(cache, h);
        }
        return 0;
    }
    // The allocation may have moved nothing, but fetch the source again to be sure.
    from = qva_cacheHandleData(cache, source);
    if (from == nullptr) {
        qva_cacheFreeHandle(cache, h);
        return 0;
    }
    std::memcpy(to, from, size);
    return h;
}

// Copies a clip-action block: 20 bytes per record and a 24-byte head.
uint8_t* copyClipActions(ActorsPool* pool, const uint8_t* block)
{
    const uint32_t size = kClipActionRecordSize * block[0] + kClipActionHeadSize;
    auto* copy = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, size));
    if (copy != nullptr) {
        std::memcpy(copy, block, size);
    }
    return copy;
}

// The duplicate starts from the source's record with everything it owns or shares with the
// display list taken out: each handle, block and link below belongs to the source alone.
void clearOwned(Actor* image)
{
    image->next = nullptr;
    image->prev = nullptr;
    image->parent = nullptr;
    image->firstChild = nullptr;
    image->lastChild = nullptr;
    image->clipChildren = nullptr;
    image->clipNext = nullptr;
    image->clipPrev = nullptr;
    image->removedNext = nullptr;
    image->hidden = 0;
    image->stopped = 0;
    image->currentFrame = 0;
    image->streamPos = 0;
    image->placeSeq = 0;
    image->scriptSeq = kNoScriptSeq;
    std::memset(&image->actionContexts, 0, sizeof image->actionContexts);
    std::memset(&image->textRuns, 0, sizeof image->textRuns);
    uint16_t* handles[] = {&image->nameHandle,        &image->auxHandle,        &image->renderHandle,
                           &image->textHandle,        &image->edgeHandle,       &image->propertyHandle,
                           &image->drawnShapeHandle,  &image->scriptTextHandle, &image->ownDefinitionHandle,
                           &image->privateCopyHandle, &image->fontNameHandle,   &image->restrictHandle,
                           &image->buttonHitHandle,   &image->hitMaskHandle,    &image->ownTextHandle,
                           &image->initialTextHandle, &image->variableNameHandle};
    for (uint16_t* h : handles) {
        *h = 0;
    }
    image->edgeCapacity = 0;
    image->hasDrawnShape = 0;
    image->hasScriptText = 0;
    image->ownDefinition = 0;
    image->hasPrivateCopy = 0;
    image->hasOwnText = 0;
    image->newHitArea = 0;
    image->clipActions = nullptr;
    image->scriptObject = nullptr;
    image->listeners = nullptr;
    image->selection = nullptr;
    image->textFormat = nullptr;
    image->newTextFormat = nullptr;
    image->textFormatAux = nullptr;
    image->htmlRuns = nullptr;
    image->bitmapObject = nullptr;
    image->moreBitmaps = nullptr;
    image->loaderOwner = nullptr;
    image->hitArea = nullptr;
    image->hasHitArea = 0;
    image->dropTarget = nullptr;
    image->focusNext = nullptr;
    image->mask = nullptr;
    image->maskee = nullptr;
    image->maskRemoved = 0;
    image->unloaded = 0;
    image->destroyed = 0;
    image->ownsSlot = 0;
    image->holdsLoadedMovie = 0;
    image->loadStarted = 0;
    image->depthSwapped = 0;
}

// The drawing of a clip drawn on by script lives in a run-time shape as its first child; the
// duplicate gets its own copy as its only child.
bool copyDrawing(ActorsPool* pool, Actor* source, Actor* clip)
{
    Actor* shape = source->firstChild;
    if (shape == nullptr || shape->hasDrawnShape == 0 || shape->drawnShapeHandle == 0) {
        return true;
    }
    ActorImage image;
    emptyImage(&image);
    image.flags = kChangedFlags;
    basic_types_matrixIdentity(&image.matrix);
    image.characterType = kDrawnShapeType;
    image.depth = kRootDepth;
    image.slot = clip->slot;
    image.hasDrawnShape = 1;
    image.drawnShapeHandle = copyHandle(pool->cache, shape->drawnShapeHandle);
    if (image.drawnShapeHandle == 0) {
        return false;
    }
    const uint16_t handle = image.drawnShapeHandle;
    Actor* copy = placeUnder(pool, clip, &image);
    if (copy == nullptr) {
        bool taken = clip->firstChild != nullptr && clip->firstChild->drawnShapeHandle == handle;
        if (!taken) {
            qva_cacheFreeHandle(pool->cache, handle);
        }
        return false;
    }
    // The copy is the duplicate's only child: a fresh instance of the character has no other.
    if (clip->firstChild != copy || clip->lastChild != copy) {
        for (Actor* a = clip->firstChild; a != nullptr;) {
            Actor* next = a->next;
            if (a != copy) {
                qva_actorsPoolRemoveActor(pool, a);
            }
            a = next;
        }
    }
    copy->next = nullptr;
    copy->prev = nullptr;
    copy->parent = clip;
    clip->firstChild = copy;
    clip->lastChild = copy;
    // The copy draws the source's bitmap fills: it holds them as the source does.
    if (qv_vgiHoldCopiedBitmaps(pool, shape, copy) == 0) {
        qva_actorsPoolRemoveActor(pool, copy);
        return false;
    }
    return true;
}

// Exchanges the places of two siblings in their list, adjacent or not.
void exchangePlaces(ActorsPool* pool, Actor* parent, Actor* a, Actor* b)
{
    if (a->next == b || b->next == a) {
        Actor* first = a->next == b ? a : b;
        Actor* second = first == a ? b : a;
        Actor* before = first->prev;
        Actor* after = second->next;
        second->prev = before;
        second->next = first;
        first->prev = second;
        first->next = after;
        if (before != nullptr) {
            before->next = second;
        } else {
            *firstOf(pool, parent) = second;
        }
        if (after != nullptr) {
            after->prev = first;
        } else {
            *lastOf(pool, parent) = first;
        }
        return;
    }
    Actor* aPrev = a->prev;
    Actor* aNext = a->next;
    Actor* bPrev = b->prev;
    Actor* bNext = b->next;
    a->prev = bPrev;
    a->next = bNext;
    b->prev = aPrev;
    b->next = aNext;
    if (aPrev != nullptr) {
        aPrev->next = b;
    } else {
        *firstOf(pool, parent) = b;
    }
    if (aNext != nullptr) {
        aNext->prev = b;
    } else {
        *lastOf(pool, parent) = b;
    }
    if (bPrev != nullptr) {
        bPrev->next = a;
    } else {
        *firstOf(pool, parent) = a;
    }
    if (bNext != nullptr) {
        bNext->prev = a;
    } else {
        *lastOf(pool, parent) = a;
    }
}

void exchangeDepths(ActorsPool* pool, Actor* parent, Actor* a, Actor* b)
{
    const int32_t d = a->depth;
    a->depth = b->depth;
    b->depth = d;
    a->depthSwapped = 1;
    b->depthSwapped = 1;
    exchangePlaces(pool, parent, a, b);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &a->worldBounds);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &b->worldBounds);
}

}  // namespace

Actor* qv_vgiAttachMovie(VgI* vgi, Actor* parent, const char* exportName, const char* newName, int32_t depth)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    if (exportName == nullptr || newName == nullptr) {
        return nullptr;
    }
    const uint8_t slot = slotOf(pool, parent);
    const uint16_t id = qva_cacheFindExport(vgi->cache, exportName, slot);
    if (id == 0) {
        return nullptr;
    }
    ActorImage image;
    emptyImage(&image);
    image.characterId = id;
    image.characterType = qva_cacheCharacterType(vgi->cache, id, slot);
    image.depth = storedDepth(depth);
    image.createdByScript = kByAttach;
    image.slot = slot;
    image.flags = kNewClipFlags;
    basic_types_matrixIdentity(&image.matrix);
    if (pool->parser != nullptr) {
        pool->parser->currentSlot = slot;
    }
    image.nameHandle = nameHandle(vgi->cache, newName);
    if (image.nameHandle == 0) {
        return nullptr;
    }
    // The first frame stays pending: it runs when new actors are activated.
    return placeUnder(pool, parent, &image);
}

Actor* qv_vgiCreateEmptyMovieClip(VgI* vgi, Actor* parent, const char* name, int32_t depth)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    if (name == nullptr) {
        return nullptr;
    }
    ActorImage image;
    emptyImage(&image);
    image.depth = storedDepth(depth);
    image.createdByScript = kByCreateEmpty;
    image.stopped = 1;
    image.slot = slotOf(pool, parent);
    image.flags = kNewClipFlags;
    basic_types_matrixIdentity(&image.matrix);
    basic_types_matrixIdentity(&image.worldMatrix);
    image.nameHandle = nameHandle(vgi->cache, name);
    if (image.nameHandle == 0) {
        return nullptr;
    }
    Actor* clip = placeUnder(pool, parent, &image);
    if (clip != nullptr) {
        clip->flags &= ~static_cast<uint32_t>(QVA_ACTOR_FIRST_FRAME);
    }
    return clip;
}

Actor* qv_vgiDuplicateMovieClip(VgI* vgi, Actor* source, const char* newName, int32_t depth)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    if (source == nullptr || newName == nullptr) {
        return nullptr;
    }
    // Pending drawing commands become shapes first, so that the copy carries the drawing;
    // the command lists are then discarded.
    if (pool->drawings != nullptr) {
        if (qv_vgiFlushDrawings(vgi) == 0) {
            return nullptr;
        }
        qva_actorsPoolFreeDrawings(pool);
    }
    ActorImage image = *source;
    clearOwned(&image);
    image.depth = storedDepth(depth);
    image.createdByScript = kByDuplicate;
    image.flags = source->flags | QVA_ACTOR_NAME;
    if (source->clipActions != nullptr) {
        image.clipActions = copyClipActions(pool, source->clipActions);
        if (image.clipActions == nullptr) {
            return nullptr;
        }
        image.flags |= QVA_ACTOR_CLIP_ACTIONS;
    }
    image.flags |= kChangedFlags;
    if (source->scriptTransform != 0 && source->propertyHandle != 0) {
        image.propertyHandle = copyHandle(vgi->cache, source->propertyHandle);
        if (image.propertyHandle == 0) {
            qv_knlFree(pool->engine, image.clipActions);
            return nullptr;
        }
    } else {
        image.scriptTransform = 0;
    }
    image.nameHandle = nameHandle(vgi->cache, newName);
    if (image.nameHandle == 0) {
        qv_knlFree(pool->engine, image.clipActions);
        if (image.propertyHandle != 0) {
            qva_cacheFreeHandle(vgi->cache, image.propertyHandle);
        }
        return nullptr;
    }
    uint8_t* actions = image.clipActions;
    const uint16_t property = image.propertyHandle;
    Actor* clip = placeUnder(pool, source->parent, &image);
    if (clip == nullptr) {
        // What the image still holds, no actor took.
        if (image.clipActions == actions && actions != nullptr) {
            bool taken = false;
            for (Actor* a = *firstOf(pool, source->parent); a != nullptr; a = a->next) {
                taken = taken || a->clipActions == actions;
            }
            if (!taken) {
                qv_knlFree(pool->engine, actions);
            }
        }
        if (property != 0) {
            bool taken = false;
            for (Actor* a = *firstOf(pool, source->parent); a != nullptr; a = a->next) {
                taken = taken || a->propertyHandle == property;
            }
            if (!taken && property >= 1 && property <= kHandleLast) {
                qva_cacheFreeHandle(vgi->cache, property);
            }
        }
        return nullptr;
    }
    if (!copyDrawing(pool, source, clip)) {
        return nullptr;
    }
    clip->flags &= ~static_cast<uint32_t>(QVA_ACTOR_FIRST_FRAME);
    return clip;
}

int32_t qv_vgiRemoveMovieClip(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr || clip->depth < QVA_SCRIPT_DEPTH_BASE) {
        return 1;
    }
    if (pool->rootMask == clip) {
        pool->rootMask = nullptr;
    }
    // Decided before the removal, which clears the character id of the record it keeps. Only a
    // sprite's record outlives its removal (it waits on the removed list): a script-made text
    // field, also character 0 in slot 0, is freed at once and gets no event.
    const bool ownUnload = clip->characterType == QVA_CHAR_SPRITE &&
                           (clip->holdsLoadedMovie != 0 || (clip->characterId == 0 && clip->slot == 0));
    Actor* savedParent = pool->currentParent;
    pool->currentParent = clip->parent;
    qva_actorsPoolRemoveAtDepth(pool, clip->depth);
    pool->currentParent = savedParent;
    if (!ownUnload) {
        return 1;
    }
    PlayerEvent unload;
    std::memset(&unload, 0, sizeof unload);
    unload.kind = QVA_EVENT_UNLOAD;
    const int32_t r = qva_actorsPoolSendClipEvent(clip, pool, &unload, 1);
    return (static_cast<uint32_t>(r) & kEventFailedBit) != 0 ? 0 : 1;
}

Actor* qv_vgiFindChildByName(VgI* vgi, Actor* parent, const char* name, uint32_t* kind)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    if (name == nullptr) {
        return nullptr;
    }
    for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
        if (a->nameHandle == 0) {
            continue;
        }
        const char* text = static_cast<const char*>(qva_cacheHandleData(vgi->cache, a->nameHandle));
        if (text == nullptr) {
            QV_ASSERT(kModule, __LINE__);
            return nullptr;
        }
        if (std::strcmp(text, name) == 0) {
            if (kind != nullptr) {
                *kind = a->characterType;
            }
            return a;
        }
    }
    return nullptr;
}

int32_t qv_vgiGetDepth(VgI*, Actor* clip)
{
    if (clip == nullptr) {
        return kRootDepth;
    }
    return static_cast<int32_t>(static_cast<int64_t>(clip->depth) - QVA_SCRIPT_DEPTH_BASE);
}

int32_t qv_vgiSwapDepths(VgI* vgi, Actor* clip, Actor* other, int32_t depth, int32_t byClip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    if (clip == nullptr || clip->unloaded != 0 || (other != nullptr && other->unloaded != 0)) {
        return 0;
    }
    Actor* parent = clip->parent;
    if (byClip != 0) {
        if (other == nullptr || other == clip) {
            return 1;
        }
        if (other->parent != parent) {
            return 0;
        }
        exchangeDepths(pool, parent, clip, other);
        return 1;
    }
    int32_t target;
    if (depth < kLowestSwapDepth) {
        target = kLowDepthTarget;
    } else if (depth > kHighestSwapDepth) {
        target = kHighDepthTarget;
    } else {
        target = depth + QVA_SCRIPT_DEPTH_BASE;
    }
    if (target == clip->depth) {
        return 1;
    }
    for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
        if (a != clip && a->depth == target) {
            exchangeDepths(pool, parent, clip, a);
            return 1;
        }
    }
    clip->depth = target;
    clip->depthSwapped = 1;
    Actor* after = nullptr;
    for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
        if (a != clip && a->depth < target) {
            after = a;
        }
    }
    const bool inPlace = after != nullptr ? clip->prev == after : clip->prev == nullptr;
    if (!inPlace) {
        // Out of the list, then in behind `after` (to the front when there is none).
        if (clip->prev != nullptr) {
            clip->prev->next = clip->next;
        } else {
            *firstOf(pool, parent) = clip->next;
        }
        if (clip->next != nullptr) {
            clip->next->prev = clip->prev;
        } else {
            *lastOf(pool, parent) = clip->prev;
        }
        Actor* before = after != nullptr ? after->next : *firstOf(pool, parent);
        clip->prev = after;
        clip->next = before;
        if (after != nullptr) {
            after->next = clip;
        } else {
            *firstOf(pool, parent) = clip;
        }
        if (before != nullptr) {
            before->prev = clip;
        } else {
            *lastOf(pool, parent) = clip;
        }
        qva_actorsPoolDrawingAddDirtyBounds(pool, &clip->worldBounds);
    }
    return 1;
}

int32_t qv_vgiGetInstanceAtDepth(VgI* vgi, Actor* parent, int32_t depth, ScriptObject** out)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    const int32_t stored = storedDepth(depth);
    for (Actor* a = *firstOf(vgi->pool, parent); a != nullptr; a = a->next) {
        if (a->depth == stored) {
            if (out != nullptr) {
                *out = a->scriptObject;
            }
            return 1;
        }
    }
    return 0;
}

int32_t qv_vgiGetNextHighestDepth(VgI* vgi, Actor* parent)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    Actor* last = *lastOf(vgi->pool, parent);
    if (last == nullptr) {
        return 0;
    }
    const int64_t next = static_cast<int64_t>(last->depth) - (QVA_SCRIPT_DEPTH_BASE - 1);
    return next < 0 ? 0 : static_cast<int32_t>(next);
}

int32_t qv_vgiGetSwfVersion(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    return qva_cacheSlotVersion(vgi->cache, slotOf(vgi->pool, clip));
}
