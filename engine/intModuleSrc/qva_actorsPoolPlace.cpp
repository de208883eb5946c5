// Placement by depth, removal and rewind.
//
// Children of a parent (or the root actors) are a doubly linked sibling list in ascending
// signed depth. Buttons and sprites are also on their parent's clip list, newest first.
// Removed sprites are not freed at once: their records wait on the removed list until the
// frame's scripts ran, so queued actions may still name them.
//
// Placement recurses: placing a sprite runs its first frame, which places its children, and
// placing a button places its state children. A movie can make that circular (a sprite that
// places its own id, an imported sprite bound under the id it places) or merely very deep, so
// timeline and state-child placements are refused when their definition is already an ancestor
// or when too many are in progress; a refused placement builds nothing.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parser.h"
#include "qv_vgInterfaceDraw.h"

// A text field's listener record with the listeners' references (qva_actorsPool.cpp).
void qva_actorsPoolFreeListeners(ActorsPool* pool, Actor* actor);

namespace {

// Codes passed with QVA_POOL_MODULE to QV_ASSERT: a replaced actor with no character to derive a
// type from, an edit text that already has a selection record, and a bitmap that did not list the
// actor as a user.
constexpr int32_t kLineNoCharacter = 1976;
constexpr int32_t kLineSelectionExists = 1584;
constexpr int32_t kLineBitmapUser = 3099;
// Holds "instance" plus the decimal instance counter and its terminator: 8 + at most 10 digits for
// a uint32_t + 1 = 19 bytes, so snprintf never truncates.
constexpr uint32_t kNameBufferSize = 24;
// Slot versions above this let a button take its definition's track-as-menu flag; sprites in slots
// at or below it always track as menu.
constexpr uint8_t kTrackAsMenuVersion = 5;
// freeMarkedHandle frees handles 1 through this value, so 0xFFFF is skipped as a marker.
constexpr uint16_t kHandleLast = 0xFFFE;
constexpr uint32_t kCharMorph2 = 339;
// The modes given to qv_scriptSyncClipObject: placed, name binding withdrawn (sprites at removal),
// removed.
constexpr int32_t kSyncPlaced = 0;
constexpr int32_t kSyncDetached = 1;
constexpr int32_t kSyncRemoved = 2;

// The two button character types; their state children are placed from the definition's records.
bool isButton(uint32_t type)
{
    return type == QVA_CHAR_BUTTON || type == QVA_CHAR_BUTTON2;
}

// Buttons and sprites: the only types kept on a clip list and the only ones that place children,
// so the only ones the ancestor check in qva_actorsPoolPlacementRefused looks at.
bool isClip(uint32_t type)
{
    return isButton(type) || type == QVA_CHAR_SPRITE;
}

// Types whose old world bounds ReleaseActor marks dirty when an actor with a character id goes.
bool drawsDirectly(uint32_t type)
{
    switch (type) {
    case QVA_CHAR_SHAPE:
    case QVA_CHAR_TEXT:
    case QVA_CHAR_SHAPE2:
    case QVA_CHAR_SHAPE3:
    case QVA_CHAR_TEXT2:
    case QVA_CHAR_EDIT_TEXT:
    case QVA_CHAR_MORPH:
    case QVA_CHAR_SHAPE4:
    case kCharMorph2:
        return true;
    default:
        return false;
    }
}

// A null parent stands for the root: its child list and clip list live in the pool itself.
Actor** firstOf(ActorsPool* pool, Actor* parent)
{
    return parent != nullptr ? &parent->firstChild : &pool->rootFirst;
}

Actor** lastOf(ActorsPool* pool, Actor* parent)
{
    return parent != nullptr ? &parent->lastChild : &pool->rootLast;
}

Actor** clipHeadOf(ActorsPool* pool, Actor* parent)
{
    return parent != nullptr ? &parent->clipChildren : &pool->clipList;
}

void freeHandle(ResourceCache* cache, uint16_t* handle)
{
    // Zero means no handle; the word is reset after the free, so a second call on the same field
    // does nothing.
    if (*handle != 0) {
        qva_cacheFreeHandle(cache, *handle);
        *handle = 0;
    }
}

// Handles 0 and 0xFFFF are markers, not blocks.
void freeMarkedHandle(ResourceCache* cache, uint16_t* handle)
{
    // The word is reset even when it held a marker, so the actor ends with no hit data either way.
    if (*handle >= 1 && *handle <= kHandleLast) {
        qva_cacheFreeHandle(cache, *handle);
    }
    *handle = 0;
}

// Keeps the parent's (or the root's) first and last words right when the actor is at either end;
// the parent and clip links are left alone.
void unlinkSiblings(ActorsPool* pool, Actor* actor)
{
    Actor* parent = actor->parent;
    if (actor->prev != nullptr) {
        actor->prev->next = actor->next;
    } else {
        *firstOf(pool, parent) = actor->next;
    }
    if (actor->next != nullptr) {
        actor->next->prev = actor->prev;
    } else {
        *lastOf(pool, parent) = actor->prev;
    }
    actor->next = nullptr;
    actor->prev = nullptr;
}

void clipListRemove(ActorsPool* pool, Actor* actor)
{
    Actor** head = clipHeadOf(pool, actor->parent);
    // An actor with no clipPrev that is not the head is not on the list: the head is left as it
    // is, so a second removal (RemoveActor, then ReleaseActor through DestroyActor) does nothing.
    if (actor->clipPrev != nullptr) {
        actor->clipPrev->clipNext = actor->clipNext;
    } else if (*head == actor) {
        *head = actor->clipNext;
    }
    if (actor->clipNext != nullptr) {
        actor->clipNext->clipPrev = actor->clipPrev;
    }
    actor->clipNext = nullptr;
    actor->clipPrev = nullptr;
}

// Pushes at the head, which keeps the clip list newest first; the list is the one of the actor's
// current parent.
void clipListPush(ActorsPool* pool, Actor* actor)
{
    Actor** head = clipHeadOf(pool, actor->parent);
    actor->clipPrev = nullptr;
    actor->clipNext = *head;
    if (*head != nullptr) {
        (*head)->clipPrev = actor;
    }
    *head = actor;
}

// Appends at the tail, so FreeRemoved, walking from the head, also reaches sprites appended while
// it runs.
void appendRemoved(ActorsPool* pool, Actor* actor)
{
    actor->removedNext = nullptr;
    if (pool->removedLast != nullptr) {
        pool->removedLast->removedNext = actor;
    } else {
        pool->removedFirst = actor;
    }
    pool->removedLast = actor;
}

// A released actor loses the focus as any focus change does: its kill-focus event is queued and
// the Selection listeners hear onSetFocus. A listener call that cannot be made leaves the focus
// field set; the actor is going either way.
void clearFocusOf(ActorsPool* pool, Actor* actor)
{
    // The focus field is cleared after the call as well, since a listener call that fails leaves
    // it set.
    if (pool->focusActor == actor) {
        qva_actorsPoolSetFocus(pool, nullptr);
        pool->focusActor = nullptr;
        pool->focusByKey = 0;
    }
}

// Places the button's state children for a state, in record order.
int32_t placeButtonChildren(ActorsPool* pool, Actor* button, uint32_t state)
{
    // No definition in the cache leaves the button without state children but is not an error.
    const uint8_t* definition = static_cast<const uint8_t*>(
        qva_cacheGetCharacter(pool->cache, button->characterId, button->slot, pool->parser));
    if (definition == nullptr) {
        return QVA_POOL_OK;
    }
    uint16_t count = qva_actorsPoolRead16(definition + QVA_BUTTON_COUNT_FIELD);
    // Only the low two bits of the state choose the mask; records whose state flags miss that bit
    // are not shown in this state.
    uint8_t bit = QVA_BUTTON_STATE_MASK[state & 3];
    Actor* savedParent = pool->currentParent;
    // Set so that placeActor links the state children under the button; every exit below puts the
    // saved parent back.
    pool->currentParent = button;
    for (uint16_t i = 0; i < count; ++i) {
        ButtonRecord record;
        // Copied out of the definition bytes rather than read in place, since the record at this
        // offset need not be aligned for ButtonRecord.
        std::memcpy(&record, definition + QVA_BUTTON_RECORDS_FIELD + i * sizeof(ButtonRecord), sizeof record);
        if ((record.stateFlags & bit) == 0) {
            continue;
        }
        ActorImage image;
        std::memset(static_cast<void*>(&image), 0, sizeof image);
        image.flags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;
        image.characterId = record.characterId;
        image.depth = record.depth;
        image.matrix = record.matrix;
        image.cxform = record.cxform;
        image.slot = button->slot;
        image.worldBounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
        image.scriptSeq = 0xFFFFFFFFu;
        // Checked here as well as in qva_actorsPoolPlaceActor because that call returns null both
        // for a refusal and for a failure: a refused record is skipped, while a null from the
        // placement itself ends with QVA_POOL_NO_MEMORY.
        if (qva_actorsPoolPlacementRefused(pool, &image, QVA_PLACE_STATE_CHILD) != 0) {
            continue;
        }
        if (qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_STATE_CHILD) == nullptr) {
            pool->currentParent = savedParent;
            return QVA_POOL_NO_MEMORY;
        }
        // The placement may have purged the definition: fetch it again.
        definition = static_cast<const uint8_t*>(
            qva_cacheGetCharacter(pool->cache, button->characterId, button->slot, pool->parser));
        // The count was read once before the loop; when the definition is gone the remaining
        // records are dropped and the children placed so far stay, with QVA_POOL_OK.
        if (definition == nullptr) {
            break;
        }
    }
    pool->currentParent = savedParent;
    return QVA_POOL_OK;
}

// Runs one step of the sprite's timeline (sending its events) with the sprite as currentParent, so
// whatever the frame places lands under it; the caller's parent is restored afterwards.
int32_t advanceSprite(ActorsPool* pool, Actor* sprite)
{
    Actor* savedParent = pool->currentParent;
    pool->currentParent = sprite;
    int32_t r = qv_resMovieClipAdvance(pool, sprite, 1);
    pool->currentParent = savedParent;
    return r;
}

}  // namespace

// Exported for the pool's other files (declared in the pool's internal header).
int32_t qva_actorsPoolPlaceButtonChildren(ActorsPool* pool, Actor* button, uint32_t state)
{
    return placeButtonChildren(pool, button, state);
}

int32_t qva_actorsPoolAdvanceSprite(ActorsPool* pool, Actor* sprite)
{
    return advanceSprite(pool, sprite);
}

int32_t qva_actorsPoolPlacementRefused(const ActorsPool* pool, const ActorImage* image, uint8_t mode)
{
    // Script placements are never refused and are not counted in placeNesting.
    if (mode == QVA_PLACE_SCRIPT) {
        return 0;
    }
    // Caps the recursion of timeline and state-child placements: each sprite frame or button state
    // placed inside another placement raises the nesting by one.
    if (pool->placeNesting >= QVA_MAX_PLACE_NESTING) {
        return 1;
    }
    // A timeline image without a character only moves the actor at its depth.
    if (mode == QVA_PLACE_TIMELINE && (image->flags & QVA_ACTOR_HAS_CHARACTER) == 0) {
        return 0;
    }
    const uint16_t id = image->characterId;
    // Only ids for which qva_cacheIsFileId answers non-zero are checked against the ancestors.
    if (qva_cacheIsFileId(id) == 0) {
        return 0;
    }
    // Only sprites and buttons place children, so only they can contain themselves.
    for (const Actor* a = pool->currentParent; a != nullptr; a = a->parent) {
        if (a->characterId == id && a->slot == image->slot && isClip(a->characterType)) {
            return 1;
        }
    }
    return 0;
}

namespace {

Actor* placeActor(ActorsPool* pool, ActorImage* image, uint8_t mode)
{
    // Children of an internal actor are internal too.
    Actor* parent = pool->currentParent;
    if (parent != nullptr && (parent->flags & QVA_ACTOR_INTERNAL) != 0) {
        image->flags |= QVA_ACTOR_INTERNAL;
    }
    image->parent = parent;
    Actor* first = *firstOf(pool, parent);
    Actor* actor = nullptr;
    // An empty list: the new actor becomes both its first and last entry.
    if (first == nullptr) {
        image->next = nullptr;
        image->prev = nullptr;
        if (qva_actorsPoolNewActor(pool, &actor, image) < 0) {
            return nullptr;
        }
        *firstOf(pool, parent) = actor;
        *lastOf(pool, parent) = actor;
        return qva_actorsPoolInitActor(pool, actor) < 0 ? nullptr : actor;
    }
    Actor* smaller = nullptr;
    // The whole list is scanned, without stopping at a larger depth, so that an equal depth
    // anywhere is found; in the ascending list `smaller` ends as the last actor with a smaller
    // depth.
    for (Actor* s = first; s != nullptr; s = s->next) {
        // A depth already in use is replaced or updated in place, except for state children, which
        // may share a depth; a new state child then goes before the earlier ones at its depth.
        if (s->depth == image->depth && mode != QVA_PLACE_STATE_CHILD) {
            Actor* slot = s;
            if (qva_actorsPoolReplaceAtDepth(pool, &slot, image, mode) < 0) {
                return nullptr;
            }
            return slot;
        }
        if (s->depth < image->depth) {
            smaller = s;
        }
    }
    image->next = nullptr;
    image->prev = nullptr;
    if (qva_actorsPoolNewActor(pool, &actor, image) < 0) {
        return nullptr;
    }
    // Example: depths 1, 3, 7 and a new depth 5 give smaller = 3, so the actor goes between 3 and
    // 7; a new depth 0 finds no smaller actor and becomes the head.
    if (smaller != nullptr) {
        actor->prev = smaller;
        actor->next = smaller->next;
        if (smaller->next != nullptr) {
            smaller->next->prev = actor;
        } else {
            *lastOf(pool, parent) = actor;
        }
        smaller->next = actor;
    } else {
        actor->next = first;
        first->prev = actor;
        *firstOf(pool, parent) = actor;
    }
    // A failed initialisation leaves the actor linked.
    return qva_actorsPoolInitActor(pool, actor) < 0 ? nullptr : actor;
}

}  // namespace

Actor* qva_actorsPoolPlaceActor(ActorsPool* pool, ActorImage* image, uint8_t mode)
{
    if (qva_actorsPoolPlacementRefused(pool, image, mode) != 0) {
        return nullptr;
    }
    // Script placements bypass the nesting count.
    if (mode == QVA_PLACE_SCRIPT) {
        return placeActor(pool, image, mode);
    }
    // The count brackets the whole placement, including the sprite frame or button states placed
    // from qva_actorsPoolInitActor, so nested placements see it raised.
    ++pool->placeNesting;
    Actor* actor = placeActor(pool, image, mode);
    --pool->placeNesting;
    return actor;
}

int32_t qva_actorsPoolReplaceAtDepth(ActorsPool* pool, Actor** slot, ActorImage* image, uint8_t mode)
{
    Actor* actor = *slot;
    ResourceCache* cache = pool->cache;
    // The low byte of the image's flags, taken before this function changes them.
    uint32_t f = image->flags & 0xFF;
    // Set on actors kept by a rewind: they keep their character, name, clip depth and clip actions
    // against the timeline until qva_actorsPoolClearKeepFlags.
    bool kept = (actor->flags & QVA_ACTOR_KEPT) != 0;
    bool replace = false;
    if (mode == QVA_PLACE_TIMELINE) {
        // An actor whose depth was swapped is not touched by the timeline: the image's clip
        // actions and name handle are freed here, since the image owns them and nothing else will
        // take them.
        if (actor->depthSwapped != 0) {
            qv_knlFree(pool->engine, image->clipActions);
            image->clipActions = nullptr;
            freeHandle(cache, &image->nameHandle);
            return QVA_POOL_OK;
        }
        // The timeline replaces the character only when its image carries one and the actor is not
        // kept; script placements always replace; other modes only update.
        replace = !kept && (f & QVA_ACTOR_HAS_CHARACTER) != 0;
    } else if (mode == QVA_PLACE_SCRIPT) {
        replace = true;
    }
    if (replace) {
        if (actor->firstChild != nullptr) {
            qva_actorsPoolDestroyTree(pool, actor->firstChild);
            actor->firstChild = nullptr;
            actor->lastChild = nullptr;
            actor->clipChildren = nullptr;
        }
        // Ids 0 and 0xFFFF have no cached character, so the type comes from what the image
        // carries: a script-made empty clip is a sprite, a drawn shape a shape, an own definition
        // an edit text.
        if (image->characterId != 0 && image->characterId != 0xFFFF) {
            image->characterType = qva_cacheCharacterType(cache, image->characterId, image->slot);
        } else if (image->createdByScript != 0 && image->hasDrawnShape == 0 && image->ownDefinition == 0) {
            image->characterType = QVA_CHAR_SPRITE;
        } else if (image->hasDrawnShape != 0) {
            image->characterType = QVA_CHAR_SHAPE;
        } else if (image->ownDefinition != 0) {
            image->characterType = QVA_CHAR_EDIT_TEXT;
        } else {
            QV_ASSERT(QVA_POOL_MODULE, kLineNoCharacter);
        }
        if (pool->fullRedraw == 0) {
            qva_actorsPoolDirtyRect(pool, &actor->worldBounds);
        }
        // With keepCopy set a sprite comes back as a fresh record in its place while the old one
        // goes to the removed list; other types come back as the same record.
        actor = qva_actorsPoolReleaseActor(pool, actor, 1);
        if (actor == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        *slot = actor;
        if (mode == QVA_PLACE_SCRIPT) {
            // The image's bytes from the removedNext offset to the end of Actor overwrite the
            // actor's; the fields before that offset stay the actor's.
            constexpr size_t kFrom = offsetof(Actor, removedNext);
            Actor saved = *actor;
            std::memcpy(reinterpret_cast<uint8_t*>(actor) + kFrom, reinterpret_cast<const uint8_t*>(image) + kFrom,
                        sizeof(Actor) - kFrom);
            // Tree and clip links stay the actor's.
            actor->parent = saved.parent;
            actor->firstChild = saved.firstChild;
            actor->lastChild = saved.lastChild;
            actor->clipChildren = saved.clipChildren;
            actor->removedNext = nullptr;
            // Cleared so that qva_actorsPoolInitActor makes new ones: it allocates a selection
            // only when none is set, and it initialises the text-run list only when the list has
            // no sentinel.
            actor->selection = nullptr;
            std::memset(&actor->textRuns, 0, sizeof actor->textRuns);
            actor->actionContexts = saved.actionContexts;
            // The action contexts list belongs to the record; a record without one gets a new list
            // here, and a failure leaves the list zeroed.
            if (actor->actionContexts.sentinel == nullptr &&
                typed_list_init(pool->engine, &actor->actionContexts) == 0) {
                std::memset(&actor->actionContexts, 0, sizeof actor->actionContexts);
                return QVA_POOL_NO_MEMORY;
            }
            actor->flags |= QVA_ACTOR_MATRIX;
            return qva_actorsPoolInitActor(pool, actor);
        }
        actor->characterId = image->characterId;
        actor->slot = image->slot;
        actor->characterType = image->characterType;
        // The new character plays from its first frame, whatever the old one had reached (a
        // one-frame sprite ends stopped).
        actor->stopped = 0;
        // Carried into the actor's flags below, so the new character's transform counts as
        // changed.
        image->flags |= QVA_ACTOR_MATRIX;
    }
    // Once a script has set the actor's transform the timeline no longer moves, recolours or
    // morphs it.
    if (actor->scriptTransform == 0) {
        if ((f & QVA_ACTOR_MATRIX) != 0) {
            if (basic_types_matrixEqual(&image->matrix, &actor->matrix) == 0) {
                actor->matrix = image->matrix;
            } else if (!replace) {
                image->flags &= ~QVA_ACTOR_MATRIX;
            }
        }
        if ((f & QVA_ACTOR_CXFORM) != 0) {
            if (basic_types_cxformEqual(&image->cxform, &actor->cxform) != 0 && !replace) {
                image->flags &= ~QVA_ACTOR_CXFORM;
            }
            // The colour transform is copied whenever the image carries one, equal or not; only
            // the flag depends on the comparison.
            actor->cxform = image->cxform;
        }
        // A ratio not in the image resets the morph ratio to 0.
        actor->ratio = (f & QVA_ACTOR_RATIO) != 0 ? image->ratio : 0;
    }
    if ((f & QVA_ACTOR_NAME) != 0) {
        // Ownership of the name handle moves out of the image either way: the actor takes it, or a
        // kept actor keeps its own and the image's is freed; the image word is cleared so it is
        // not freed twice.
        if (!kept) {
            freeHandle(cache, &actor->nameHandle);
            actor->nameHandle = image->nameHandle;
        } else {
            freeHandle(cache, &image->nameHandle);
        }
        image->nameHandle = 0;
    }
    if ((f & QVA_ACTOR_CLIP_DEPTH) != 0) {
        if (!kept) {
            actor->clipDepth = image->clipDepth;
        } else {
            image->flags &= ~QVA_ACTOR_CLIP_DEPTH;
        }
    }
    if ((f & QVA_ACTOR_CLIP_ACTIONS) != 0) {
        if (!kept) {
            qv_knlFree(pool->engine, actor->clipActions);
            actor->clipActions = image->clipActions;
        } else {
            qv_knlFree(pool->engine, image->clipActions);
        }
        image->clipActions = nullptr;
    }
    // The actor keeps only its QVA_ACTOR_KEEP_ON_UPDATE bits and takes all of the image's flags,
    // including the changes made above.
    actor->flags = (actor->flags & QVA_ACTOR_KEEP_ON_UPDATE) | image->flags;
    if (replace) {
        return qva_actorsPoolInitActor(pool, actor);
    }
    return QVA_POOL_OK;
}

int32_t qva_actorsPoolInitActor(ActorsPool* pool, Actor* actor)
{
    ResourceCache* cache = pool->cache;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    Actor* parent = actor->parent;
    uint32_t type = actor->characterType;
    // Placed while the parent's frame 0 is still current: frame 0, not one before it.
    uint32_t parentFrame = parent != nullptr ? parent->currentFrame : 0;
    actor->placedFrame = parent != nullptr ? (parentFrame > 0 ? parentFrame - 1 : 0) : pool->currentFrame;
    if (isClip(type)) {
        clipListPush(pool, actor);
    }
    if (isClip(type) || type == QVA_CHAR_EDIT_TEXT || type == QVA_CHAR_VIDEO) {
        // Clips, edit texts and videos get a sequence number from the pool's running counter.
        actor->placeSeq = ++pool->placeSeq;
        // An actor with no name gets "instance" followed by the next instance number, e.g.
        // "instance7" in a 10-byte handle; a failed allocation still uses up the number.
        if (actor->nameHandle == 0) {
            ++pool->instanceCounter;
            char name[kNameBufferSize];
            int n = std::snprintf(name, sizeof name, "instance%" PRIu32, pool->instanceCounter);
            uint16_t handle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(n) + 1);
            if (handle == 0) {
                return QVA_POOL_NO_MEMORY;
            }
            std::memcpy(qva_cacheHandleData(cache, handle), name, static_cast<size_t>(n) + 1);
            actor->nameHandle = handle;
        }
    }
    actor->loadInitTarget = nullptr;
    actor->loadInitPending = 0;
    bool skipPending = false;
    if (isButton(type)) {
        // The button's script object is synchronised before its state children are placed.
        if (qv_scriptSyncClipObject(script, actor, kSyncPlaced) == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        actor->hasParentClip = 1;
        actor->parentClip = parent;
        // With parseMode 0 the state children are rebuilt now; otherwise the button is marked for
        // its first frame and does not request a button pass.
        if (pool->parseMode == 0) {
            if (actor->firstChild != nullptr) {
                qva_actorsPoolDestroyTree(pool, actor->firstChild);
                actor->firstChild = nullptr;
                actor->lastChild = nullptr;
                actor->clipChildren = nullptr;
            }
            if (actor->characterId != 0) {
                const uint8_t* definition = static_cast<const uint8_t*>(
                    qva_cacheGetCharacter(cache, actor->characterId, actor->slot, pool->parser));
                if (definition != nullptr) {
                    bool menu = (definition[QVA_BUTTON_FLAGS_FIELD] & QVA_BUTTON_TRACK_AS_MENU) != 0;
                    actor->trackAsMenu = (menu && qva_cacheSlotVersion(cache, actor->slot) > kTrackAsMenuVersion) ? 1 : 0;
                }
                // Places the children of the current buttonState; a refused record is skipped,
                // only a failed placement makes this fail.
                if (placeButtonChildren(pool, actor, actor->buttonState) < 0) {
                    return QVA_POOL_NO_MEMORY;
                }
            }
        } else {
            actor->flags |= QVA_ACTOR_FIRST_FRAME;
            skipPending = true;
        }
    } else if (type == QVA_CHAR_EDIT_TEXT) {
        uint8_t savedMode = pool->parseMode;
        // The definition is fetched with parseMode 0 and the pool's mode is restored straight
        // after.
        pool->parseMode = 0;
        const uint8_t* definition = qva_actorsPoolEditDefinition(pool, actor);
        pool->parseMode = savedMode;
        if (definition == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        if (actor->selection != nullptr) {
            QV_ASSERT(QVA_POOL_MODULE, kLineSelectionExists);
        } else {
            actor->selection = static_cast<EditSelection*>(qv_knlMalloc(pool->engine, sizeof(EditSelection)));
            if (actor->selection == nullptr) {
                return QVA_POOL_NO_MEMORY;
            }
            actor->selection->start = -1;
            actor->selection->end = -1;
            actor->selection->mode = 0;
        }
        actor->hasParentClip = 1;
        actor->parentClip = parent;
        const char* variable = qva_actorsPoolEditVariable(definition);
        // A bound variable with no value on the clip gets the field's initial text (empty when the
        // definition has no text offset); an existing value is left as it is and only its owned
        // text copy is freed.
        if (variable != nullptr && (actor->flags & QVA_ACTOR_INTERNAL) == 0 && script != nullptr) {
            char* current = qv_scriptGetVariableTextNotObject(script, actor, variable);
            if (current == nullptr) {
                uint32_t textOffset = qva_actorsPoolRead32(definition + QVA_EDIT_TEXT_FIELD);
                const char* initial = textOffset != 0 ? reinterpret_cast<const char*>(definition + textOffset) : "";
                qv_scriptSetClipVariable(script, actor, variable, initial);
            } else {
                qv_knlFree(pool->engine, current);
            }
        }
        if (actor->textRuns.sentinel == nullptr && typed_list_init(pool->engine, &actor->textRuns) == 0) {
            std::memset(&actor->textRuns, 0, sizeof actor->textRuns);
            return QVA_POOL_NO_MEMORY;
        }
        if (qv_scriptSyncClipObject(script, actor, kSyncPlaced) == 0) {
            return QVA_POOL_NO_MEMORY;
        }
    } else if (type == QVA_CHAR_SPRITE) {
        actor->flags |= QVA_ACTOR_FIRST_FRAME;
        actor->streamPos = 0;
        actor->currentFrame = 0;
        actor->dropTarget = nullptr;
        actor->mask = nullptr;
        actor->maskee = nullptr;
        actor->hasParentClip = 1;
        // The opposite of the button rule: sprites track as menu only in slots of version 5 or
        // below.
        actor->trackAsMenu = qva_cacheSlotVersion(cache, actor->slot) <= kTrackAsMenuVersion ? 1 : 0;
        actor->parentClip = parent;
        if (qv_scriptSyncClipObject(script, actor, kSyncPlaced) == 0) {
            return QVA_POOL_NO_MEMORY;
        }
        // Only a sprite with a character id runs its first frame here; a script-made empty clip
        // (id 0) has no timeline.
        if (pool->parseMode == 0 && actor->characterId != 0) {
            if (advanceSprite(pool, actor) < 0) {
                return QVA_POOL_NO_MEMORY;
            }
        }
    }
    // A clip placed after a pointer event was recorded, while nothing holds the pointer, asks for
    // a new button-tracking pass, since it may now be under the pointer.
    if (isClip(type) && !skipPending && pool->lastPointerEvent.kind != 0 && pool->pointerCaptured == 0) {
        pool->buttonsPending = 1;
    }
    // Tab and focus settings start unset.
    actor->tabChildren = QVA_UNSET_BYTE;
    actor->focusRect = QVA_UNSET_BYTE;
    actor->tabEnabled = QVA_UNSET_BYTE;
    actor->tabIndex = QVA_UNSET_TAB_INDEX;
    return QVA_POOL_OK;
}

int32_t qva_actorsPoolRemoveAtDepth(ActorsPool* pool, int32_t depth)
{
    // Looks only among the children of currentParent, stops at the first match, and leaves kept
    // actors in place; a missing depth is not an error.
    for (Actor* a = *firstOf(pool, pool->currentParent); a != nullptr; a = a->next) {
        if (a->depth == depth) {
            if ((a->flags & QVA_ACTOR_KEPT) == 0) {
                qva_actorsPoolRemoveActor(pool, a);
            }
            break;
        }
    }
    return QVA_POOL_OK;
}

int32_t qva_actorsPoolRemoveActor(ActorsPool* pool, Actor* actor)
{
    if (actor->firstChild != nullptr) {
        qva_actorsPoolDestroyTree(pool, actor->firstChild);
    }
    actor->firstChild = nullptr;
    actor->lastChild = nullptr;
    actor->clipChildren = nullptr;
    Actor* parent = actor->parent;
    // Taken before the unlink, which would make the parent's child words null.
    bool only = parent != nullptr && parent->firstChild == actor && parent->lastChild == actor;
    if (isClip(actor->characterType)) {
        clipListRemove(pool, actor);
    }
    unlinkSiblings(pool, actor);
    if (only) {
        // A parent left with no children is marked with QVA_ACTOR_MATRIX.
        parent->flags |= QVA_ACTOR_MATRIX;
    }
    qva_actorsPoolDestroyActor(pool, actor);
    return QVA_POOL_OK;
}

void qva_actorsPoolDestroyTree(ActorsPool* pool, Actor* first)
{
    if (first == nullptr) {
        return;
    }
    // Iterative post-order walk: it goes down first children, destroys actors that have none, and
    // climbs to the parent once a chain is used up; that parent has no children left and is
    // destroyed next, except the parent of `first`, where the walk stops.
    Actor* top = first->parent;
    Actor* a = first;
    // Example: B with a child C, then its sibling D, under A: C is destroyed, the walk climbs to B
    // and destroys it, then D, then stops at A, which stays.
    while (a != nullptr) {
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            continue;
        }
        Actor* next = a->next;
        Actor* parent = a->parent;
        // The chain is consumed from its head: detach the actor so that destroying it leaves
        // the remaining siblings alone; the parent's child words end up null.
        if (isClip(a->characterType)) {
            clipListRemove(pool, a);
        }
        a->prev = nullptr;
        a->next = nullptr;
        if (next != nullptr) {
            next->prev = nullptr;
        }
        *firstOf(pool, parent) = next;
        if (next == nullptr) {
            *lastOf(pool, parent) = nullptr;
        }
        qva_actorsPoolDestroyActor(pool, a);
        // `first` and every sibling after it are destroyed, not only `first`.
        a = next != nullptr ? next : (parent != top ? parent : nullptr);
    }
}

int32_t qva_actorsPoolDestroyActor(ActorsPool* pool, Actor* actor)
{
    // keepCopy 0: no copy is made; a sprite record is placed on the removed list by the release.
    qva_actorsPoolReleaseActor(pool, actor, 0);
    // The sprite's owned slot is queued for release rather than freed at once.
    if (actor->characterType == QVA_CHAR_SPRITE && actor->ownsSlot != 0) {
        qva_cacheQueueRelease(pool->cache, actor->ownedSlot);
        actor->ownsSlot = 0;
    }
    actor->destroyed = 1;
    actor->characterId = 0;
    // A sprite record stays on the removed list until qva_actorsPoolFreeRemoved frees it; 0 tells
    // the caller the record still exists.
    if (actor->characterType == QVA_CHAR_SPRITE) {
        return 0;
    }
    actor->flags = 0;
    // Also catches an actor that is its parent's only child (no prev or next but still the head).
    if (actor->next != nullptr || actor->prev != nullptr || *firstOf(pool, actor->parent) == actor) {
        unlinkSiblings(pool, actor);
    }
    // Only sprites run clip actions, but a damaged PlaceObject2 can give any character a
    // table; the actor owns it whatever it is.
    qv_knlFree(pool->engine, actor->clipActions);
    actor->clipActions = nullptr;
    qva_cacheFreeActor(pool->cache, actor);
    // 1: the record was handed back to the cache.
    return 1;
}

Actor* qva_actorsPoolReleaseActor(ActorsPool* pool, Actor* actor, uint8_t keepCopy)
{
    ResourceCache* cache = pool->cache;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    uint32_t type = actor->characterType;
    // Releasing the actor that holds the pointer ends the capture and asks for a new button pass.
    if (pool->captureActor == actor) {
        pool->buttonsPending = 1;
        pool->pointerCaptured = 0;
        pool->captureActor = nullptr;
    }
    if (isButton(type)) {
        qv_scriptSyncClipObject(script, actor, kSyncRemoved);
        actor->placeSeq = 0;
    } else if (type == QVA_CHAR_EDIT_TEXT) {
        // Every variable the field was bound to lets it go (a binding can sit on any object the
        // variable's path named).
        qv_scriptForgetBoundField(script, actor);
        // The text runs are freed first; the list itself is destroyed only if that left a
        // sentinel, and then zeroed so a later release sees no list.
        if (actor->textRuns.sentinel != nullptr) {
            qv_vgiFreeTextRuns(pool->engine, actor);
            if (actor->textRuns.sentinel != nullptr) {
                typed_list_destroy(&actor->textRuns);
            }
            std::memset(&actor->textRuns, 0, sizeof actor->textRuns);
        }
        TextFormatRec** formats[] = {&actor->textFormat, &actor->newTextFormat};
        for (TextFormatRec** f : formats) {
            if (*f != nullptr) {
                qv_fontFreeFormat(pool->engine, *f);
                qv_knlFree(pool->engine, *f);
                *f = nullptr;
            }
        }
        qv_scriptSyncClipObject(script, actor, kSyncRemoved);
        actor->placeSeq = 0;
    } else if (type == QVA_CHAR_SPRITE) {
        // A sprite only loses its name binding here; its script object is synchronised as removed
        // when qva_actorsPoolFreeRemoved frees the record.
        qv_scriptSyncClipObject(script, actor, kSyncDetached);
        if (pool->dragActor == actor) {
            pool->dragActor = nullptr;
            basic_types_rectClear(&pool->dragBounds);
            pool->dragConstrained = 0;
            pool->dragLockCenter = 0;
            pool->dragging = 0;
            pool->dragPending = 0;
        }
    }
    // The masked actor stops pointing at this one as its mask.
    if (actor->maskee != nullptr) {
        actor->maskee->mask = nullptr;
    }
    if (pool->rootMask == actor) {
        pool->rootMask = nullptr;
    }
    clearFocusOf(pool, actor);
    // A bitmap instance shows a picture of its own without a character id, so the redraw of
    // removed characters below misses it (a drawn shape is redrawn as its handle goes).
    const bool ownPicture = actor->characterId == 0 && actor->drawnShapeHandle == 0 &&
                            (actor->ownDefinitionHandle != 0 || actor->bitmapObject != nullptr);
    const bool drawnShape = actor->drawnShapeHandle != 0;
    freeHandle(cache, &actor->auxHandle);
    if (actor->renderHandle != 0) {
        // The render handle's data is treated as a field layout only when fieldLayout is set.
        void* layout = actor->fieldLayout != 0 ? qva_cacheHandleData(cache, actor->renderHandle) : nullptr;
        if (layout != nullptr) {
            qv_fontFreeFieldLayout(pool->engine, layout);
        }
        freeHandle(cache, &actor->renderHandle);
    }
    actor->fieldLayout = 0;
    // A sprite keeps its name handle: the removed record frees it in qva_actorsPoolFreeRemoved,
    // and a copy starts with none.
    if (type != QVA_CHAR_SPRITE) {
        freeHandle(cache, &actor->nameHandle);
    }
    freeHandle(cache, &actor->textHandle);
    freeHandle(cache, &actor->edgeHandle);
    actor->edgeCapacity = 0;
    freeHandle(cache, &actor->propertyHandle);
    actor->scriptTransform = 0;
    if (actor->drawnShapeHandle != 0) {
        if (pool->fullRedraw == 0) {
            qva_actorsPoolDirtyRect(pool, &actor->worldBounds);
        }
        freeHandle(cache, &actor->drawnShapeHandle);
    }
    actor->hasDrawnShape = 0;
    freeHandle(cache, &actor->scriptTextHandle);
    actor->hasScriptText = 0;
    freeHandle(cache, &actor->ownDefinitionHandle);
    actor->ownDefinition = 0;
    freeHandle(cache, &actor->privateCopyHandle);
    actor->hasPrivateCopy = 0;
    // These two can hold marker values, so they go through freeMarkedHandle.
    freeMarkedHandle(cache, &actor->buttonHitHandle);
    freeMarkedHandle(cache, &actor->hitMaskHandle);
    freeHandle(cache, &actor->fontNameHandle);
    freeHandle(cache, &actor->restrictHandle);
    // A bitmap fill still waiting for its shape gives back its count and its empty user entry.
    DrawingApiRecord* drawing = qva_actorsPoolGetDrawing(pool, actor, nullptr, 0);
    if (drawing != nullptr && script != nullptr) {
        qv_vgiDropPendingBitmaps(pool, drawing);
    }
    qva_actorsPoolRemoveDrawing(pool, actor);
    actor->mask = nullptr;
    actor->maskee = nullptr;
    if (actor->selection != nullptr) {
        qv_knlFree(pool->engine, actor->selection);
        actor->selection = nullptr;
    }
    // A second removal for actors that qva_actorsPoolRemoveActor already took off the clip list;
    // the guard in clipListRemove makes it do nothing.
    if (isClip(type)) {
        clipListRemove(pool, actor);
    }
    Actor* result = actor;
    // A sprite returns null unless a copy is asked for; the original record always goes to the
    // removed list.
    if (type == QVA_CHAR_SPRITE) {
        result = nullptr;
        if (keepCopy != 0) {
            Actor* copy = qva_cacheNewActor(cache);
            if (copy == nullptr) {
                return nullptr;
            }
            // The copy starts as the whole record, then drops the per-record resources that stay
            // with the original or were freed above.
            std::memcpy(static_cast<void*>(copy), actor, sizeof(Actor));
            copy->selection = nullptr;
            copy->hitMaskHandle = 0;
            copy->listeners = nullptr;
            copy->loadInitTarget = nullptr;
            copy->buttonHitHandle = 0;
            copy->clipNext = nullptr;
            copy->clipPrev = nullptr;
            copy->removedNext = nullptr;
            std::memset(&copy->textRuns, 0, sizeof copy->textRuns);
            // The copy needs its own action contexts list; on failure the copy goes back to the
            // cache and null is returned.
            if (typed_list_init(pool->engine, &copy->actionContexts) == 0) {
                std::memset(&copy->actionContexts, 0, sizeof copy->actionContexts);
                qva_cacheFreeActor(cache, copy);
                return nullptr;
            }
            // The copy takes the sprite's place in the tree.
            if (copy->prev != nullptr) {
                copy->prev->next = copy;
            } else {
                *firstOf(pool, copy->parent) = copy;
            }
            if (copy->next != nullptr) {
                copy->next->prev = copy;
            } else {
                *lastOf(pool, copy->parent) = copy;
            }
            // The children move to the copy, and the original loses its tree links, so the removed
            // record holds none of the tree.
            for (Actor* c = copy->firstChild; c != nullptr; c = c->next) {
                c->parent = copy;
            }
            actor->next = nullptr;
            actor->prev = nullptr;
            actor->firstChild = nullptr;
            actor->lastChild = nullptr;
            actor->clipChildren = nullptr;
            copy->placeSeq = 0;
            // The removed record keeps the clip object (and drops it when it is freed); the new
            // instance makes its own when it is initialised.
            copy->scriptObject = nullptr;
            copy->classFunction = nullptr;
            copy->nameHandle = 0;
            copy->clipActions = nullptr;
            result = copy;
        }
        appendRemoved(pool, actor);
    }
    // An actor without a character id triggers neither the redraw nor the unload event.
    if (actor->characterId != 0) {
        if (drawsDirectly(type)) {
            if (pool->fullRedraw == 0) {
                qva_actorsPoolDirtyRect(pool, &actor->worldBounds);
            }
        } else if (type == QVA_CHAR_SPRITE && (actor->flags & QVA_ACTOR_INTERNAL) == 0 && pool->freeingRemoved == 0) {
            PlayerEvent unload;
            std::memset(&unload, 0, sizeof unload);
            unload.kind = QVA_EVENT_UNLOAD;
            // The unload event goes to the original record, which is now on the removed list while
            // any copy holds its place in the tree.
            if (qva_actorsPoolSendClipEvent(actor, pool, &unload, 1) < 0) {
                return nullptr;
            }
        }
    }
    if (ownPicture && pool->fullRedraw == 0) {
        qva_actorsPoolDirtyRect(pool, &actor->worldBounds);
    }
    if (actor->bitmapObject != nullptr || actor->moreBitmaps != nullptr) {
        // A drawing shape taken away while its drawing stays (the bitmap disposed) hands its
        // counts back to the drawing: the next flush draws the same fills again and takes them.
        DrawingApiRecord* stays = drawnShape ? qva_actorsPoolGetDrawing(pool, actor->parent, nullptr, 0) : nullptr;
        // Each user entry the release could not find is reported by one assertion.
        for (int32_t missing = qv_vgiReleaseShapeBitmaps(pool, actor, stays); missing > 0; --missing) {
            QV_ASSERT(QVA_POOL_MODULE, kLineBitmapUser);
        }
    }
    // The listener record and the listeners' references go last, for every type.
    qva_actorsPoolFreeListeners(pool, actor);
    return result;
}

void qva_actorsPoolFreeRemoved(ActorsPool* pool)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    Actor* a = pool->removedFirst;
    // Makes qva_actorsPoolReleaseActor skip unload events for sprites destroyed by this walk.
    pool->freeingRemoved = 1;
    while (a != nullptr) {
        // A removed clip is still live for its unload handler, which may have made children or
        // a drawing under it after it left the tree. They go with it: no script runs before the
        // records are freed, so the children get no unload event of their own; removed sprites
        // among them join the end of this list and are freed by this walk.
        if (a->firstChild != nullptr) {
            qva_actorsPoolDestroyTree(pool, a->firstChild);
            a->firstChild = nullptr;
            a->lastChild = nullptr;
            a->clipChildren = nullptr;
        }
        qva_actorsPoolRemoveDrawing(pool, a);
        // Read after the subtree is destroyed, because that can append sprites to the list behind
        // this one.
        Actor* next = a->removedNext;
        // The clip object that qva_actorsPoolReleaseActor only detached is synchronised as removed
        // now.
        qv_scriptSyncClipObject(script, a, kSyncRemoved);
        qv_knlFree(pool->engine, a->clipActions);
        a->clipActions = nullptr;
        a->placeSeq = 0;
        a->prev = nullptr;
        a->clipNext = nullptr;
        a->clipPrev = nullptr;
        freeHandle(pool->cache, &a->nameHandle);
        freeHandle(pool->cache, &a->fontNameHandle);
        a->scriptObject = nullptr;
        a->classFunction = nullptr;
        a->removedNext = nullptr;
        a->flags = 0;
        qva_cacheFreeActor(pool->cache, a);
        a = next;
    }
    pool->freeingRemoved = 0;
    // Every record was freed, so the list is emptied; a new removal starts a fresh list.
    pool->removedFirst = nullptr;
    pool->removedLast = nullptr;
}

int32_t qva_actorsPoolClearKeepFlags(ActorsPool* pool, Actor* parent)
{
    // Only the direct children of `parent` lose the flag.
    for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
        a->flags &= ~QVA_ACTOR_KEPT;
    }
    return QVA_POOL_OK;
}

int32_t qva_actorsPoolRewind(ActorsPool* pool, Actor* parent, uint32_t frame)
{
    // `next` is saved before each step because the removal unlinks and frees the actor.
    Actor* a = *firstOf(pool, parent);
    while (a != nullptr) {
        Actor* next = a->next;
        // Script-made actors go when their depth is below QVA_SCRIPT_DEPTH_BASE; timeline actors
        // go when placed after the target frame. Example, rewinding to frame 2: placedFrame 3 is
        // removed, placedFrame 2 stays and is marked kept.
        bool remove = a->createdByScript != 0 ? a->depth < QVA_SCRIPT_DEPTH_BASE : a->placedFrame > frame;
        if (remove) {
            qva_actorsPoolRemoveActor(pool, a);
        } else {
            // Kept actors are skipped by qva_actorsPoolRemoveAtDepth and keep their character in
            // qva_actorsPoolReplaceAtDepth until their flags are cleared.
            a->flags |= QVA_ACTOR_KEPT;
        }
        a = next;
    }
    return QVA_POOL_OK;
}

// Moves the actor to the end of its sibling list; its depth is not changed.
void qva_actorsPoolMoveToTop(ActorsPool* pool, Actor* actor)
{
    Actor* parent = actor->parent;
    unlinkSiblings(pool, actor);
    Actor** last = lastOf(pool, parent);
    actor->prev = *last;
    actor->next = nullptr;
    if (*last != nullptr) {
        (*last)->next = actor;
    } else {
        *firstOf(pool, parent) = actor;
    }
    *last = actor;
    // A clip also moves to the head of its clip list, where the newest clips sit.
    if (isClip(actor->characterType)) {
        clipListRemove(pool, actor);
        clipListPush(pool, actor);
    }
}

// Follows the head of each clip list, the newest clip child at each level, down to a clip with
// none; a null clip gives null.
Actor* qva_actorsPoolDeepestClip(ActorsPool* pool, Actor* clip)
{
    (void)pool;
    Actor* a = clip;
    while (a != nullptr && a->clipChildren != nullptr) {
        a = a->clipChildren;
    }
    return a;
}
