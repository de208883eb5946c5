// Clip events and movie-clip update.
//
// One event becomes a short list of (event mask, handler kind) pairs; the mask selects the
// onClipEvent blocks of the clip's PlaceObject2 clip actions, the kind names the handler
// method the script runtime looks up on the clip's object.

#include <cstring>

#include "qv_assert.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parser.h"

namespace {

// Values passed to QV_ASSERT as its second argument where this file does not use __LINE__.
constexpr int32_t kLineEventClassZero = 4882;
constexpr int32_t kLineLoadKinds = 6080;
constexpr int32_t kLineOtherKinds = 6162;
constexpr int32_t kLineSendClipEvent = 6352;
// Event kind 13 yields the onData pair; kinds 10 and 11 are accepted by qva_actorsPoolOtherKinds
// but yield no pair.
constexpr uint32_t kEventTypeData = 13;
constexpr uint32_t kEventTypeIgnoredA = 10;
constexpr uint32_t kEventTypeIgnoredB = 11;
constexpr uint32_t kBlockEntryTableField = QVA_CLIP_BLOCK_ENTRIES_FIELD;
constexpr uint32_t kBlockFlagsField = QVA_CLIP_BLOCK_FLAGS_FIELD;
constexpr uint32_t kBlockLengthsField = QVA_CLIP_BLOCK_LENGTHS_FIELD;
// Only the low 8 bits of an event's value are compared with the key code byte of a KeyPress
// record.
constexpr uint32_t kKeyCodeMask = 0xFF;

// Appends one (mask, kind) pair in call order, which is the order the handlers are later queued
// in; pairs past QVA_EVENT_KIND_SLOTS are dropped without notice.
void add(ClipEventContext* c, uint32_t mask, int32_t kind)
{
    if (c->count < QVA_EVENT_KIND_SLOTS) {
        c->masks[c->count] = mask;
        c->kinds[c->count] = kind;
        ++c->count;
    }
}

// The key code a KeyPress record waits for: the first byte of its actions in the movie.
bool recordKeyCode(ActorsPool* pool, uint32_t position, uint8_t slot, uint8_t* out)
{
    MovieSlot* movie = qva_cacheGetSlot(pool->cache, slot);
    // The actions stream is preferred; the timeline stream is read only when the slot has no
    // actions stream.
    ByteStream* stream = movie != nullptr ? (movie->actions != nullptr ? movie->actions : movie->timeline) : nullptr;
    if (stream == nullptr) {
        return false;
    }
    int32_t saved = qva_streamTell(stream);
    bool ok = false;
    // When the seek fails, *out is left as it was and false is returned; a failed read writes 0
    // and also returns false.
    if (qva_streamSeek(stream, static_cast<int32_t>(position), QVWA_SEEK_SET) >= 0) {
        uint8_t byte = 0;
        ok = qva_streamRead(stream, &byte, 1) == 1;
        *out = byte;
    }
    // The stream goes back to where it was before this call, even after a failed seek, so other
    // readers of the shared stream keep their place.
    qva_streamSeek(stream, saved, QVWA_SEEK_SET);
    return ok;
}

// Queues the handler methods with a null target object; pairs of kind QVA_KIND_NONE only select
// clip actions, which the root does not have, so they are skipped. The first refused queue stops
// the loop, and pairs queued before it stay queued.
int32_t queueRootHandlers(ActorsPool* pool, ClipEventContext* c)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    for (uint32_t i = 0; i < c->count; ++i) {
        if (c->kinds[i] != QVA_KIND_NONE && qv_scriptQueueClipEvent(script, nullptr, c->event, c->kinds[i]) == 0) {
            return QVA_POOL_FAILED;
        }
    }
    return QVA_POOL_OK;
}

}  // namespace

// Only load, the four pointer kinds and unload have classes of their own; every other kind,
// including 0, falls into QVA_EVENT_CLASS_OTHER.
uint32_t qva_actorsPoolEventClass(uint32_t type)
{
    switch (type) {
    case QVA_EVENT_LOAD:
        return QVA_EVENT_CLASS_LOAD;
    case QVA_EVENT_PRESS:
    case QVA_EVENT_RELEASE:
    case QVA_EVENT_DRAG:
    case QVA_EVENT_MOVE:
        return QVA_EVENT_CLASS_POINTER;
    case QVA_EVENT_UNLOAD:
        return QVA_EVENT_CLASS_UNLOAD;
    case 0:
        QV_ASSERT(QVA_POOL_MODULE, kLineEventClassZero);
        return QVA_EVENT_CLASS_OTHER;
    default:
        return QVA_EVENT_CLASS_OTHER;
    }
}

// For a load event, the pairs come out in this order: initialize actions, construct actions, the
// constructor method (mask 0, so no clip actions run), then load actions together with onLoad.
void qva_actorsPoolLoadKinds(ClipEventContext* c)
{
    if (c->event->kind != QVA_EVENT_LOAD) {
        QV_ASSERT(QVA_POOL_MODULE, kLineLoadKinds);
        return;
    }
    add(c, QVA_CLIP_INITIALIZE, QVA_KIND_NONE);
    add(c, QVA_CLIP_CONSTRUCT, QVA_KIND_NONE);
    add(c, 0, QVA_KIND_CONSTRUCTOR);
    add(c, QVA_CLIP_LOAD, QVA_KIND_ON_LOAD);
}

// Press and release each get their own pair; drag, move and any other kind fall to the mouse-move
// pair.
void qva_actorsPoolPointerKinds(ClipEventContext* c)
{
    switch (c->event->kind) {
    case QVA_EVENT_PRESS:
        add(c, QVA_CLIP_MOUSE_DOWN, QVA_KIND_ON_MOUSE_DOWN);
        break;
    case QVA_EVENT_RELEASE:
        add(c, QVA_CLIP_MOUSE_UP, QVA_KIND_ON_MOUSE_UP);
        break;
    default:
        add(c, QVA_CLIP_MOUSE_MOVE, QVA_KIND_ON_MOUSE_MOVE);
        break;
    }
}

// An unknown kind asserts and adds no pair, so nothing is queued for it.
void qva_actorsPoolOtherKinds(ClipEventContext* c)
{
    switch (c->event->kind) {
    case QVA_EVENT_KEY_DOWN:
        add(c, QVA_CLIP_KEY_DOWN, QVA_KIND_ON_KEY_DOWN);
        break;
    case QVA_EVENT_KEY_UP:
        add(c, QVA_CLIP_KEY_UP, QVA_KIND_ON_KEY_UP);
        break;
    case QVA_EVENT_ENTER_FRAME:
        add(c, QVA_CLIP_ENTER_FRAME, QVA_KIND_ON_ENTER_FRAME);
        break;
    case QVA_EVENT_UNLOAD:
        add(c, QVA_CLIP_UNLOAD, QVA_KIND_ON_UNLOAD);
        break;
    case kEventTypeData:
        add(c, QVA_CLIP_DATA, QVA_KIND_ON_DATA);
        break;
    case kEventTypeIgnoredA:
    case kEventTypeIgnoredB:
        break;
    default:
        QV_ASSERT(QVA_POOL_MODULE, kLineOtherKinds);
        break;
    }
}

// Reads c->eventClass and c->event->kind, so both must be set first; it appends to c's list, so a
// second call adds to the pairs already there.
void qva_actorsPoolFillEventKinds(ClipEventContext* c)
{
    switch (c->eventClass) {
    case QVA_EVENT_CLASS_LOAD:
        qva_actorsPoolLoadKinds(c);
        break;
    case QVA_EVENT_CLASS_POINTER:
        qva_actorsPoolPointerKinds(c);
        break;
    default:
        qva_actorsPoolOtherKinds(c);
        break;
    }
}

// Queues every action block in the clip-actions block whose event flags share a bit with mask, and
// returns how many it queued. The block's byte 0 holds the record count (at most 255), and three
// 32-bit fields give the offsets of the entry, flags and length tables.
int32_t qva_actorsPoolRunClipActions(ClipEventContext* c, uint32_t mask)
{
    const uint8_t* block = c->actions;
    if (block == nullptr || mask == 0) {
        return 0;
    }
    ActorsPool* pool = c->pool;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    uint8_t count = block[0];
    uint32_t entries = qva_actorsPoolRead32(block + kBlockEntryTableField);
    uint32_t flagsAt = qva_actorsPoolRead32(block + kBlockFlagsField);
    uint32_t lengthsAt = qva_actorsPoolRead32(block + kBlockLengthsField);
    int32_t queued = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = qva_actorsPoolRead32(block + flagsAt + i * 4);
        if ((flags & mask) == 0) {
            continue;
        }
        uint32_t entryAt = qva_actorsPoolRead32(block + entries + i * 4);
        // Each entry holds the action position in the movie stream, followed by a 32-bit word of
        // which only the low byte, the slot, is kept.
        uint32_t position = qva_actorsPoolRead32(block + entryAt);
        uint8_t slot = static_cast<uint8_t>(qva_actorsPoolRead32(block + entryAt + 4));
        uint32_t length = qva_actorsPoolRead32(block + lengthsAt + i * 4);
        if ((flags & QVA_CLIP_KEY_PRESS) != 0) {
            uint8_t code = 0;
            uint32_t eventCode = c->event->value & kKeyCodeMask;
            // For example, an event value of 0x141 is compared as 0x41 with the record's first
            // byte; a record that does not match, cannot be read or has no bytes is skipped.
            if (!recordKeyCode(pool, position, slot, &code) || code != eventCode || length == 0) {
                continue;
            }
            // The actions follow the key code byte.
            ++position;
            --length;
        }
        // The queue mode comes from the mask, not from the record, and initialize takes precedence
        // over construct.
        int32_t mode = (mask & QVA_CLIP_INITIALIZE) != 0  ? QVA_QUEUE_INITIALIZE
                       : (mask & QVA_CLIP_CONSTRUCT) != 0 ? QVA_QUEUE_CONSTRUCT
                                                          : QVA_QUEUE_ORDINARY;
        uint8_t unload = c->eventClass == QVA_EVENT_CLASS_UNLOAD ? 1 : 0;
        // Stops at the first block the script engine refuses and returns 0, even when earlier
        // blocks were queued.
        if (qv_scriptQueueActionBlock(script, length, 1, c->timeline, mode, 1, unload, position, slot, nullptr) == 0) {
            return 0;
        }
        ++queued;
    }
    return queued;
}

// Runs each pair in list order: clip actions first, then, only when runMethods is 1, the handler
// method on the actor. Returns the number of queued action blocks.
int32_t qva_actorsPoolSendClipEvent(Actor* actor, ActorsPool* pool, PlayerEvent* event, uint8_t runMethods)
{
    if (actor == nullptr || pool == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, kLineSendClipEvent);
        return QVA_POOL_FAILED;
    }
    ClipEventContext c;
    std::memset(&c, 0, sizeof c);
    c.target = actor;
    c.timeline = actor;
    c.actions = actor->clipActions;
    c.event = event;
    c.pool = pool;
    c.eventClass = qva_actorsPoolEventClass(event->kind);
    c.runMethods = runMethods;
    qva_actorsPoolFillEventKinds(&c);
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    int32_t queued = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        queued += qva_actorsPoolRunClipActions(&c, c.masks[i]);
        if (c.kinds[i] != QVA_KIND_NONE && runMethods == 1 &&
            qv_scriptQueueClipEvent(script, actor, event, c.kinds[i]) == 0) {
            return QVA_POOL_FAILED;
        }
    }
    // Clears QVA_ACTOR_FIRST_FRAME only for load events, after all their handlers have been
    // queued.
    qva_actorsPoolClearFirstFrame(&c);
    return queued;
}

int32_t qva_actorsPoolSendRootEvent(ActorsPool* pool, PlayerEvent* event)
{
    if (pool == nullptr || event == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return QVA_POOL_FAILED;
    }
    // The root has no clip actions: a temporary record stands for it while the kinds are
    // matched, and its flags and button state go back to the pool afterwards.
    Actor root;
    // Only flags, button state and world bounds are copied in; flags and button state are written
    // back at the end, and the world bounds are not.
    std::memset(static_cast<void*>(&root), 0, sizeof root);
    root.flags = pool->rootFlags;
    root.buttonState = pool->rootButtonState;
    root.worldBounds = pool->rootWorldBounds;
    ClipEventContext c;
    std::memset(&c, 0, sizeof c);
    c.target = &root;
    c.event = event;
    c.pool = pool;
    c.eventClass = qva_actorsPoolEventClass(event->kind);
    qva_actorsPoolFillEventKinds(&c);
    if (event->kind == QVA_EVENT_LOAD) {
        // The data handler follows the load handlers.
        event->kind = kEventTypeData;
        c.eventClass = QVA_EVENT_CLASS_OTHER;
        qva_actorsPoolFillEventKinds(&c);
        event->kind = QVA_EVENT_LOAD;
        c.eventClass = QVA_EVENT_CLASS_LOAD;
    }
    int32_t result = queueRootHandlers(pool, &c);
    // On a load event this clears the first-frame flag on the temporary record, and the flag then
    // reaches pool->rootFlags through the write-back below.
    qva_actorsPoolClearFirstFrame(&c);
    pool->rootFlags = root.flags;
    pool->rootButtonState = root.buttonState;
    return result;
}

int32_t qva_actorsPoolDispatchClipEvent(ActorsPool* pool, uint32_t* event)
{
    if (pool == nullptr || event == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return QVA_POOL_FAILED;
    }
    // The caller's record may be a lone type word: work on a full record of our own.
    PlayerEvent record;
    // Every field other than kind is zero, so the event value is 0.
    std::memset(&record, 0, sizeof record);
    record.kind = *event;
    return qva_actorsPoolSendRootEvent(pool, &record);
}

int32_t qva_actorsPoolUpdateMovieClip(ActorsPool* pool, Actor* parent)
{
    Actor* head = parent != nullptr ? parent->clipChildren : pool->clipList;
    Actor* a = qva_actorsPoolDeepestClip(pool, head);
    // Stops on reaching parent, or on null when the walk started from the pool's clip list.
    while (a != nullptr && a != parent) {
        // The next clip is taken first: advancing may replace this one.
        Actor* next = a->clipNext != nullptr ? qva_actorsPoolDeepestClip(pool, a->clipNext) : a->parent;
        if (a->characterType == QVA_CHAR_SPRITE) {
            int32_t r = qva_actorsPoolAdvanceSprite(pool, a);
            if (r < 0) {
                return r;
            }
        }
        a = next;
    }
    // The root gets enter-frame only outside parse mode and once its first frame is over; a failed
    // queue is reported as QVA_POOL_NO_MEMORY.
    if (pool->parseMode == 0 && (pool->rootFlags & QVA_ACTOR_FIRST_FRAME) == 0) {
        PlayerEvent enterFrame;
        std::memset(&enterFrame, 0, sizeof enterFrame);
        enterFrame.kind = QVA_EVENT_ENTER_FRAME;
        if (qva_actorsPoolSendRootEvent(pool, &enterFrame) < 0) {
            return QVA_POOL_NO_MEMORY;
        }
    }
    return QVA_POOL_OK;
}

// Walks the actor tree depth first through firstChild and next. level counts how far the walk has
// gone down, so the climb back ends at the starting level instead of leaving the subtree.
int32_t qva_actorsPoolActivateNew(ActorsPool* pool, Actor* parent)
{
    Actor* a = parent != nullptr ? parent->firstChild : pool->rootFirst;
    int32_t level = 0;
    while (a != nullptr) {
        uint32_t type = a->characterType;
        bool visit = a->characterId != 0 || type == QVA_CHAR_SPRITE;
        bool button = type == QVA_CHAR_BUTTON || type == QVA_CHAR_BUTTON2;
        // The first-frame flag is cleared only after the sprite advance or the button placement
        // succeeds, so a failed actor is tried again on the next call.
        if (visit && (a->flags & QVA_ACTOR_FIRST_FRAME) != 0) {
            if (type == QVA_CHAR_SPRITE) {
                if (qva_actorsPoolAdvanceSprite(pool, a) < 0) {
                    return QVA_POOL_NO_MEMORY;
                }
                a->flags &= ~QVA_ACTOR_FIRST_FRAME;
            } else if (button) {
                if (qva_actorsPoolPlaceButtonChildren(pool, a, QVA_BUTTON_UP) < 0) {
                    return QVA_POOL_NO_MEMORY;
                }
                a->flags &= ~QVA_ACTOR_FIRST_FRAME;
            }
        }
        // The walk goes down only into visited sprites and buttons; children of any other actor
        // are not visited.
        if (visit && (type == QVA_CHAR_SPRITE || button) && a->firstChild != nullptr) {
            a = a->firstChild;
            ++level;
            continue;
        }
        // Climbs while the actor has no next sibling; reaching level 0 means the whole subtree
        // under parent is done.
        while (a != nullptr && a->next == nullptr) {
            if (level == 0) {
                return QVA_POOL_OK;
            }
            a = a->parent;
            --level;
        }
        if (a != nullptr) {
            a = a->next;
        }
    }
    return QVA_POOL_OK;
}

void qva_actorsPoolClearFirstFrame(ClipEventContext* c)
{
    if (c->eventClass == QVA_EVENT_CLASS_LOAD && c->target != nullptr) {
        c->target->flags &= ~QVA_ACTOR_FIRST_FRAME;
    }
}
