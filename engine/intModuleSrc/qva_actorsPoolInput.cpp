// Buttons, pointer input and drag.
//
// A pointer event is pressed when its type is odd (1 press, 3 move with the pointer down). A
// tracker turns the pointer into a new button state (0 up, 1 over, 2 pressed outside, 3 down);
// the old and new state select one of nine transitions, which gives a button its condition bit
// and handler kind, a sprite its clip-event flag. The actor that takes a press owns the pointer
// (captureActor) until the capture check lets it go; it sees every pointer event first.
#include "qva_actorsPoolInput.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserButton.h"
#include "qva_parserSound.h"

namespace {

constexpr int32_t kLineCapturedKind = 8680;
constexpr int32_t kLineLeaveKind = 5715;
// Event kinds above this are dropped by qva_actorsPoolHandleInput once the two focus kinds have
// been handled.
constexpr uint32_t kLastKeyEventType = 13;
constexpr uint32_t kFocusNextKind = 44;
constexpr uint32_t kFocusPreviousKind = 45;
constexpr int32_t kFocusCommandPrevious = 3;
constexpr int32_t kFocusCommandNext = 4;
// Movies of this version or lower lose the text focus on a press that no actor took.
constexpr uint8_t kLastVersionClearingFocus = 8;
// Inclusive bounds of the button-like range tested by inButtonRange.
constexpr uint32_t kButtonLikeLow = 0x400;
constexpr uint32_t kButtonLikeHigh = 0x20000;
// A key code keeps only its low seven bits in a condition mask: (code & 0xFF) << 9 is masked with
// 0xFE00, so code 0x41 gives 0x8200, while code 0x80 shifts to 0x10000 and is dropped to 0.
constexpr uint32_t kKeyCodeMask = 0xFF;
constexpr uint32_t kKeyShift = 9;
constexpr uint32_t kKeyMask = 0xFE00;
// The low nine bits of a condition hold pointer transitions; runConditionActions matches pointer
// masks only against these bits.
constexpr uint32_t kTransitionBits = 0x1FF;
constexpr uint32_t kMenuLastKind = 4;
// Transition index 7, which buttons and sprites run only on the actor that held the capture when
// the event began.
constexpr uint32_t kReleaseOutside = 7;
// Edit-text flags: a field with both set is skipped by its tracker, and kEditNoSelect alone stops
// pointer selection.
constexpr uint16_t kEditReadOnly = 0x0008;
constexpr uint16_t kEditNoSelect = 0x1000;
// Stage pointer coordinates are whole pixels, while hit tests and matrix translations use 1/16
// pixel, so 5 pixels become 80.
constexpr int32_t kSubPixel = 16;
// Matrix16 linear terms are 16.16 fixed point, so 0x10000 is a scale of 1.
constexpr int32_t kFixedShift = 16;
// Byte offset, inside a button definition, of the 16-bit offset to its condition-action table.
constexpr uint32_t kActionTableField = 4;
constexpr uint32_t kActionTableHeadSize = sizeof(ButtonActionTableHead);
// Button sound slots by transition of the visible state.
enum : uint32_t { kSoundOverUpToIdle = 0, kSoundIdleToOverUp = 1, kSoundOverUpToOverDown = 2,
                  kSoundOverDownToOverUp = 3 };

bool isButton(const Actor* a)
{
    return a->characterType == QVA_CHAR_BUTTON || a->characterType == QVA_CHAR_BUTTON2;
}
bool isSprite(const Actor* a) { return a->characterType == QVA_CHAR_SPRITE; }
bool isEditText(const Actor* a) { return a->characterType == QVA_CHAR_EDIT_TEXT; }
bool isPointer(const PlayerEvent* e) { return e->kind >= QVA_EVENT_PRESS && e->kind <= QVA_EVENT_MOVE; }
// Key events count as not pressed, so a tracker that reads one sees the pointer up.
uint32_t pressedOf(const PlayerEvent* e) { return isPointer(e) ? (e->kind & 1) : 0; }

// Appends one entry (mask plus handler kind); once QVA_EVENT_KIND_SLOTS entries are held, further
// ones are dropped without notice.
void push(ClipEventContext* c, uint32_t mask, int32_t kind)
{
    if (c->count < QVA_EVENT_KIND_SLOTS) {
        c->masks[c->count] = mask;
        c->kinds[c->count] = kind;
        ++c->count;
    }
}

// A missing definition, or one whose leading 16-bit type is not a button type, gives null, which
// callers treat as no button or as out of memory.
const uint8_t* buttonDefinition(ActorsPool* pool, Actor* button)
{
    const auto* def = static_cast<const uint8_t*>(
        qva_cacheGetCharacter(pool->cache, button->characterId, button->slot, pool->parser));
    if (def == nullptr) {
        return nullptr;
    }
    uint16_t type = qva_actorsPoolRead16(def);
    return type == QVA_CHAR_BUTTON || type == QVA_CHAR_BUTTON2 ? def : nullptr;
}

// A value in the button-like range (a press, release, roll or drag handler is present).
bool inButtonRange(uint32_t v) { return v >= kButtonLikeLow && v <= kButtonLikeHigh; }

// Union of a sprite's clip-action event bits, read from its clip-action block, or 0 when it has
// none.
uint32_t clipActionUnion(const Actor* a)
{
    return a->clipActions != nullptr ? qva_actorsPoolRead32(a->clipActions + QVA_CLIP_BLOCK_UNION_FIELD) : 0;
}

// A sprite behaves as a button when either its clip actions or its script handler bits fall in the
// button-like range. Only such sprites take the pointer, show the hand cursor and can occlude in
// qva_actorsPoolHitUnoccluded.
bool spriteIsButtonLike(ActorsPool* pool, Actor* sprite)
{
    return inButtonRange(clipActionUnion(sprite)) ||
           inButtonRange(qv_scriptClipHandlerBits(qva_actorsPoolScript(pool), sprite));
}

bool boundsContain(const Rect16& r, int32_t x, int32_t y)
{
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// Shape-accurate test of an actor at the pool's pointer (stage coordinates, 1/16 pixel).
int32_t shapeHitAtPointer(ActorsPool* pool, Actor* actor)
{
    // pointerX and pointerY are whole pixels, so they are scaled by kSubPixel before the hit test.
    return qv_vgiHitTestPoint(pool->vgi, actor, pool->pointerX * kSubPixel, pool->pointerY * kSubPixel, 1);
}


// New state of a button-like actor for a pointer event, given its hit.
uint32_t newStateFor(uint32_t old, uint32_t hit, uint32_t pressed, bool menu)
{
    // Worked: code = hit + 2 * pressed, so 0 is up, 1 over, 2 pressed off the actor and 3 pressed
    // on it. A menu actor maps code 2 to up and keeps the rest. Any other actor pressed off it
    // keeps up or over but otherwise becomes pressed outside, so a down button dragged off goes to
    // 2. A press that began off it and slides on (old up, code 3) stays up.
    uint32_t code = (hit != 0 ? 1 : 0) + 2 * pressed;
    if (menu) {
        return code == 2 ? QVA_BUTTON_UP : code;
    }
    if (code == 2) {
        return old <= QVA_BUTTON_OVER ? old : QVA_BUTTON_PRESSED_OUTSIDE;
    }
    if (code == QVA_BUTTON_DOWN && old == QVA_BUTTON_UP) {
        return QVA_BUTTON_UP;
    }
    return code;
}

// A tracked actor with a non-zero new state takes the pointer.
int32_t takePointer(ActorsPool* pool, Actor* actor, PlayerEvent* event, InputTrack* track)
{
    // Capture is held only while the pointer is pressed. pressTaken makes every actor tracked
    // later in the same walk compute the up state. A different previous holder is walked out to up
    // through qva_actorsPoolLeaveCapture, and its result is returned.
    pool->pointerCaptured = static_cast<uint8_t>(pressedOf(event));
    Actor* previous = pool->captureActor;
    pool->captureActor = actor;
    track->pressTaken = 1;
    if (previous != nullptr && previous != actor) {
        return qva_actorsPoolLeaveCapture(previous, pool, event, track);
    }
    return 0;
}

void setCursor(ActorsPool* pool, uint32_t shape)
{
    // Only the first call after cursorSet was cleared changes the cursor; since the walk goes
    // topmost first, the topmost hit actor picks the shape.
    if (pool->cursorSet == 0) {
        qv_vgiSetMouseState(pool->vgi, shape);
        pool->cursorSet = 1;
    }
}

// The condition-action table of a button definition, or null.
const uint8_t* actionTable(const uint8_t* def, ButtonActionTableHead* head)
{
    // A zero offset means the definition has no table.
    uint16_t at = qva_actorsPoolRead16(def + kActionTableField);
    if (at == 0) {
        return nullptr;
    }
    // Copying the head out places no alignment demand on the definition bytes.
    std::memcpy(head, def + at, kActionTableHeadSize);
    return def + at;
}

// Runs the button's condition actions for one entry mask: pointer masks queue every record that
// shares a transition bit; a key mask records the first matching key record for after the walk.
int32_t runConditionActions(ActorsPool* pool, Actor* button, const uint8_t* def, uint32_t mask, InputTrack* track)
{
    ButtonActionTableHead head;
    const uint8_t* table = actionTable(def, &head);
    if (table == nullptr) {
        return 0;
    }
    int32_t queued = 0;
    // Each record is read through three parallel arrays in the table (conditions, lengths, entry
    // offsets), all indexed by i.
    for (uint32_t i = 0; i < head.count; ++i) {
        uint16_t condition = qva_actorsPoolRead16(table + head.conditionsOffset + 2 * i);
        uint16_t length = qva_actorsPoolRead16(table + head.lengthsOffset + 2 * i);
        uint32_t entryAt = qva_actorsPoolRead32(table + head.entryTableOffset + 4 * i);
        ButtonActionEntry entry;
        std::memcpy(&entry, table + entryAt, sizeof entry);
        // A key mask has no transition bits, so it only takes this branch. The first record whose
        // key bits equal the mask ends the walk, whether or not an earlier button already recorded
        // its key action.
        if ((mask & kKeyMask) != 0) {
            if ((condition & kKeyMask) == mask) {
                // Only the first key action found across the whole actor walk is kept;
                // qv_actorPoolLoadEventButtonActions queues it after the walk.
                if (track->keyActionFound == 0) {
                    track->keyActionFound = 1;
                    track->keyTimeline = button->parent;
                    track->keyLength = length;
                    track->keyPosition = entry.movieOffset;
                    track->keySlot = static_cast<uint8_t>(entry.slot);
                }
                return queued;
            }
            continue;
        }
        // A pointer mask may carry several transition bits; every record sharing any of them is
        // queued, in table order.
        if ((condition & mask & kTransitionBits) != 0) {
            if (qv_scriptQueueActionBlock(qva_actorsPoolScript(pool), length, 1, button->parent, QVA_QUEUE_ORDINARY,
                                          1, 0, entry.movieOffset, static_cast<uint8_t>(entry.slot), nullptr) == 0) {
                // The caller checks this result with < 0 and stops the event.
                return QVA_POOL_FAILED;
            }
            ++queued;
        }
    }
    return queued;
}

// Plays a button's transition sound for a change of the visible state.
void playButtonSound(ActorsPool* pool, const uint8_t* def, uint32_t oldState, uint32_t newState)
{
    uint32_t slot;
    // Only these four changes of state have sounds; a change into or out of pressed outside plays
    // nothing.
    if (oldState == QVA_BUTTON_UP && newState == QVA_BUTTON_OVER) {
        slot = kSoundIdleToOverUp;
    } else if (oldState == QVA_BUTTON_OVER && newState == QVA_BUTTON_UP) {
        slot = kSoundOverUpToIdle;
    } else if (oldState == QVA_BUTTON_OVER && newState == QVA_BUTTON_DOWN) {
        slot = kSoundOverUpToOverDown;
    } else if (oldState == QVA_BUTTON_DOWN && newState == QVA_BUTTON_OVER) {
        slot = kSoundOverDownToOverUp;
    } else {
        return;
    }
    // A zero handle means the button has no sound block.
    uint16_t handle = qva_actorsPoolRead16(def + QVA_BUTTON_SOUND_FIELD);
    if (handle == 0) {
        return;
    }
    const auto* block = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, handle));
    if (block == nullptr || qva_cacheHandleSize(pool->cache, handle) < sizeof(ButtonSoundBlock)) {
        return;
    }
    ButtonSoundBlock sounds;
    std::memcpy(&sounds, block, sizeof sounds);
    uint16_t id = sounds.soundIds[slot];
    // A zero id means there is no sound for this change. The slot's info record must fit inside
    // the block.
    if (id == 0 || sounds.infoOffsets[slot] + sizeof(SoundInfoRecord) > qva_cacheHandleSize(pool->cache, handle)) {
        return;
    }
    const auto* sound = static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, id, pool->rootSlot, pool->parser));
    if (sound == nullptr || qva_actorsPoolRead16(sound) != QVA_CHAR_SOUND) {
        return;
    }
    SoundDefinitionHead head;
    std::memcpy(&head, sound, sizeof head);
    // A zero instance means the sound cannot be played, so nothing is started.
    uint16_t instance = qva_actorsPoolGetSoundInstance(pool, id, nullptr, 0);
    if (instance == 0) {
        return;
    }
    // The definition may have moved while the instance was recorded: fetch both again.
    sound = static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, id, pool->rootSlot, pool->parser));
    block = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, handle));
    if (sound == nullptr || block == nullptr) {
        return;
    }
    qv_knlSoundPlay(pool->engine, sound + offsetof(SoundDefinitionHead, format), block + sounds.infoOffsets[slot],
                    sound + head.dataOffset, head.dataLength, instance);
}

// Kind of a button's transition: menu buttons have kinds for 1-4, 8 and 9; other buttons for 1-6,
// and for 7 only on the actor that held the capture when the event began.
int32_t buttonKind(uint32_t t, bool menu, bool releaseOutsideAllowed)
{
    if (menu) {
        // Worked: for a menu actor, t = 5, 6 or 7 gives QVA_KIND_NONE; for other actors, t = 8 or
        // 9 gives none.
        return (t <= kMenuLastKind || t >= 8) ? QVA_TRANSITION_KIND[t] : QVA_KIND_NONE;
    }
    if (t == kReleaseOutside) {
        return releaseOutsideAllowed ? QVA_TRANSITION_KIND[t] : QVA_KIND_NONE;
    }
    return t < kReleaseOutside ? QVA_TRANSITION_KIND[t] : QVA_KIND_NONE;
}

// Runs a button's entries (condition actions, then the handler kind), then, for pointer events,
// stores the new state and switches the state children.
int32_t runButtonEntries(ActorsPool* pool, Actor* button, ClipEventContext* c, InputTrack* track, bool pointer)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    for (uint32_t i = 0; i < c->count; ++i) {
        // Disabled buttons and key-up events skip condition actions but still queue their handler
        // kinds.
        if (button->disabled == 0 && c->event->kind != QVA_EVENT_KEY_UP) {
            const uint8_t* def = buttonDefinition(pool, button);
            if (def != nullptr && runConditionActions(pool, button, def, c->masks[i], track) < 0) {
                return QVA_POOL_FAILED;
            }
        }
        if (c->kinds[i] != QVA_KIND_NONE && qv_scriptQueueClipEvent(script, button, c->event, c->kinds[i]) == 0) {
            return QVA_POOL_FAILED;
        }
    }
    // Key events leave the state and children alone and return the number of entries.
    if (!pointer) {
        return static_cast<int32_t>(c->count);
    }
    uint32_t old = button->buttonState;
    uint32_t now = c->newState;
    button->buttonState = now;
    // Children are rebuilt only when the old and new states map to different state masks, so two
    // states with the same look change nothing.
    if (QVA_BUTTON_STATE_MASK[old & 3] != QVA_BUTTON_STATE_MASK[now & 3]) {
        // A disabled button is forced back to up. If it was not already up, its children switch
        // from the old look to the up look.
        if (button->disabled != 0) {
            button->buttonState = QVA_BUTTON_UP;
            if (old != QVA_BUTTON_UP && qva_actorsPoolSetButtonState(pool, button, old) < 0) {
                return QVA_POOL_NO_MEMORY;
            }
        } else if (c->count != 0 && (old != QVA_BUTTON_PRESSED_OUTSIDE || button->trackAsMenu != 0)) {
            if (qva_actorsPoolSetButtonState(pool, button, old) < 0) {
                return QVA_POOL_NO_MEMORY;
            }
        }
    }
    return static_cast<int32_t>(c->count);
}

void initContext(ClipEventContext* c, ActorsPool* pool, PlayerEvent* event, InputTrack* track)
{
    // Every field not set here starts at zero until the tracker fills target, timeline,
    // definition, actions or newState.
    std::memset(c, 0, sizeof *c);
    c->event = event;
    c->pool = pool;
    c->eventClass = qva_actorsPoolEventClass(event->kind);
    c->keyAction = track;
    c->runMethods = 1;
}

// Runs a sprite's entries: its clip actions and the handler kind of each.
int32_t runSpriteEntries(ActorsPool* pool, Actor* sprite, ClipEventContext* c)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    int32_t queued = 0;
    for (uint32_t i = 0; i < c->count; ++i) {
        // Clip actions run for each entry mask before that entry's handler kind is queued. The
        // return value counts entries, not queued actions.
        queued += qva_actorsPoolRunClipActions(c, c->masks[i]);
        if (c->kinds[i] != QVA_KIND_NONE && qv_scriptQueueClipEvent(script, sprite, c->event, c->kinds[i]) == 0) {
            return QVA_POOL_FAILED;
        }
    }
    return static_cast<int32_t>(c->count);
}

// Runs an edit text's entries: the handler kinds; a press gives an unfocused field the focus.
int32_t runEditEntries(ActorsPool* pool, Actor* field, ClipEventContext* c)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    for (uint32_t i = 0; i < c->count; ++i) {
        if (c->kinds[i] != QVA_KIND_NONE && qv_scriptQueueClipEvent(script, field, c->event, c->kinds[i]) == 0) {
            return QVA_POOL_FAILED;
        }
        // A press on a field that lacks the focus gives it the focus after its handler is queued.
        if (c->kinds[i] == QVA_KIND_ON_PRESS && pool->focusActor != field) {
            qva_actorsPoolSetFocus(pool, field);
        }
    }
    return static_cast<int32_t>(c->count);
}

int32_t trackerOf(Actor* actor, ActorsPool* pool, PlayerEvent* event, InputTrack* track, int32_t line)
{
    if (isButton(actor)) {
        return qva_actorsPoolButtonEvent(actor, pool, event, track);
    }
    if (isEditText(actor)) {
        return qva_actorsPoolEditTextEvent(actor, pool, event, track);
    }
    if (isSprite(actor)) {
        return qva_actorsPoolSpriteEvent(actor, pool, event, track);
    }
    // Reached only for an actor that is none of the three types; the line tag identifies the
    // caller.
    QV_ASSERT(QVA_POOL_MODULE, line);
    return 0;
}

// The actor and all its ancestors are visible.
bool chainVisible(const Actor* actor)
{
    // Walks up through the parents. Any hidden ancestor makes the chain invisible, which makes
    // qva_actorsPoolCaptureCheck release the capture.
    for (const Actor* a = actor; a != nullptr; a = a->parent) {
        if (a->hidden != 0) {
            return false;
        }
    }
    return true;
}

bool considered(const Actor* a)
{
    // Actors with no character id are skipped unless they are sprites or edit texts. Hidden actors
    // are skipped with their whole subtree, since the walk never descends into them.
    return (a->characterId != 0 || isSprite(a) || isEditText(a)) && a->hidden == 0;
}

void endDrag(ActorsPool* pool)
{
    // Clears every drag field, so qva_actorsPoolHandleInput stops calling qva_actorsPoolDragMove.
    pool->dragActor = nullptr;
    std::memset(&pool->dragBounds, 0, sizeof pool->dragBounds);
    pool->dragConstrained = 0;
    pool->dragLockCenter = 0;
    pool->dragging = 0;
    pool->dragPending = 0;
}

// The linear part of m applied to (x, y).
void applyLinear(const Matrix16* m, double x, double y, double* ox, double* oy)
{
    *ox = (m->a * x + m->c * y) / (1 << kFixedShift);
    *oy = (m->b * x + m->d * y) / (1 << kFixedShift);
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t truncate(double v)
{
    // NaN compares unequal to itself and becomes 0. Values beyond the int32 range saturate, so 3e9
    // gives 2147483647.
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t qva_actorsPoolHandleInput(ActorsPool* pool, PlayerEvent* event, ScriptEngineContext* script)
{
    (void)script;
    if (pool == nullptr || event == nullptr) {
        return 0;
    }
    // Host focus moves arrive as queued kinds of their own.
    if (event->kind == kFocusNextKind || event->kind == kFocusPreviousKind) {
        qva_actorsPoolFocusCommand(pool, event->kind == kFocusNextKind ? kFocusCommandNext : kFocusCommandPrevious);
        return 0;
    }
    if (event->kind > kLastKeyEventType) {
        return 0;
    }
    if (isPointer(event)) {
        Matrix16 inverse;
        // The event point is in display coordinates. Inverting the fit matrix gives the stage
        // point that pointerX and pointerY hold, and dx, dy are the move since the last pointer
        // event.
        basic_types_matrixInvert(&inverse, &pool->fitMatrix);
        Point16 display{event->point.x, event->point.y};
        Point16 stage{};
        basic_types_matrixTransformPoint(&inverse, &stage, &display);
        int32_t dx = stage.x - pool->pointerX;
        int32_t dy = stage.y - pool->pointerY;
        pool->pointerX = stage.x;
        pool->pointerY = stage.y;
        // During a drag the clip follows the pointer delta. qva_actorsPoolDragMove may clamp the
        // pointer, so the event is rewritten to the clamped point in display coordinates, and
        // every later hit test sees that point.
        if (pool->dragging != 0) {
            qva_actorsPoolDragMove(pool, dx, dy);
            Point16 moved{pool->pointerX, pool->pointerY};
            Point16 back{};
            basic_types_matrixTransformPoint(&pool->fitMatrix, &back, &moved);
            event->point.x = back.x;
            event->point.y = back.y;
            // The drop target is cleared so the actor walk can choose it again for this position.
            if (pool->dragActor != nullptr) {
                pool->dragActor->dropTarget = nullptr;
            }
        }
    }
    if (event->kind == QVA_EVENT_PRESS || event->kind == QVA_EVENT_RELEASE) {
        // A press or release carries its own position: the buttons first follow the pointer
        // there (rolling over or out, dragging over or out), so that the press or release lands
        // on what is under it even when no move came before it.
        PlayerEvent move = *event;
        move.kind = event->kind == QVA_EVENT_PRESS ? QVA_EVENT_MOVE : QVA_EVENT_DRAG;
        // An error in this pre-pass stops the event before any clip event is sent.
        int32_t moved = qv_actorPoolLoadEventButtonActions(pool, &move, script);
        if (moved < 0) {
            return moved;
        }
    }
    // Sprites get clip events in clip-list order. Each entry starts at its deepest clip and climbs
    // through parents until an actor with a clipNext is reached, whose deepest clip comes next.
    Actor* a = qva_actorsPoolDeepestClip(pool, pool->clipList);
    while (a != nullptr) {
        Actor* next = a->clipNext != nullptr ? qva_actorsPoolDeepestClip(pool, a->clipNext) : a->parent;
        if (isSprite(a)) {
            int32_t r = qva_actorsPoolSendClipEvent(a, pool, event, 1);
            if (r < 0) {
                return r;
            }
        }
        a = next;
    }
    // The root timeline gets the event after every sprite on the list; the button trackers run
    // last.
    int32_t r = qva_actorsPoolSendRootEvent(pool, event);
    if (r < 0) {
        return r;
    }
    return qv_actorPoolLoadEventButtonActions(pool, event, script);
}

int32_t qv_actorPoolLoadEventButtonActions(ActorsPool* pool, PlayerEvent* event, ScriptEngineContext* script)
{
    (void)script;
    if (pool == nullptr || event == nullptr) {
        return QVA_POOL_FAILED;
    }
    const bool pointer = isPointer(event);
    if (pointer) {
        // Any pointer event ends focus navigation by key.
        pool->focusByKey = 0;
    }
    InputTrack track;
    std::memset(&track, 0, sizeof track);
    // capturedAtStart records whether the pointer was held before this walk. It allows release
    // outside on the holder and keeps the holder from being tracked a second time in the walk.
    track.capturedAtStart = pool->pointerCaptured;
    track.trackByHitTest = 1;
    if (pool->rootHidden == 0) {
        // The captured actor sees the event first.
        if (pool->pointerCaptured != 0 && pool->captureActor != nullptr && pointer) {
            Actor* captured = pool->captureActor;
            // When the holder's tracker fails, the capture is kept, so the next event still goes
            // to the holder first.
            if (trackerOf(captured, pool, event, &track, kLineCapturedKind) < 0) {
                pool->pointerCaptured = 1;
                return QVA_POOL_FAILED;
            }
            uint8_t hit = 0;
            uint32_t state = 0;
            // The tracker may have moved the capture, so the check uses the current holder. A
            // result of 0 releases the capture, a positive result keeps it with the hit and state
            // the check computed, and a negative result is an error.
            int32_t check = pool->captureActor != nullptr
                                ? qva_actorsPoolCaptureCheck(pool->captureActor, pool, event, &hit, &state)
                                : 0;
            if (check < 0) {
                pool->pointerCaptured = 1;
                return QVA_POOL_FAILED;
            }
            if (check == 0) {
                pool->pointerCaptured = 0;
            } else {
                track.trackByHitTest = 0;
                track.capturedHit = hit;
                track.capturedState = state;
            }
        }
        // Topmost first; the drop target is the topmost sprite under the pointer outside the
        // dragged clip.
        Actor* dragged = pool->dragging != 0 ? pool->dragActor : nullptr;
        bool insideDragged = false;
        bool dropFound = false;
        Actor* a = pool->rootLast;
        int32_t level = 0;
        while (a != nullptr) {
            bool descend = false;
            if (considered(a)) {
                // insideDragged stays true from the dragged clip until the walk climbs back out of
                // it, so nothing inside it becomes its own drop target.
                if (a == dragged) {
                    insideDragged = true;
                }
                // Trackers run only while the pointer is not captured. A holder captured at the
                // start is skipped because it already ran, and once an actor takes a pressed
                // pointer, the actors after it in this walk are not tracked.
                if ((isButton(a) || isEditText(a) || isSprite(a)) &&
                    !(a == pool->captureActor && track.capturedAtStart != 0) && pool->pointerCaptured == 0) {
                    if (trackerOf(a, pool, event, &track, kLineCapturedKind) < 0) {
                        pool->pointerCaptured = 1;
                        return QVA_POOL_FAILED;
                    }
                }
                // Buttons are leaves for the walk. Other actors descend into their children,
                // topmost (lastChild) first, and a masked actor is entered for a pointer event
                // only when the point lies in its mask spans.
                if (!isButton(a) && a->lastChild != nullptr) {
                    descend = a->mask == nullptr || !pointer ||
                              qva_actorsPoolDrawingHitTestSpans(pool, a->mask, event->point.x, event->point.y) != 0;
                }
            }
            if (descend) {
                a = a->lastChild;
                ++level;
                continue;
            }
            // The walk climbs while it stands on the bottom-most sibling. level counts how far
            // below the root list it is, and reaching the bottom of the root list ends the walk.
            while (a != nullptr && a->prev == nullptr) {
                if (level == 0) {
                    a = nullptr;
                    break;
                }
                a = a->parent;
                --level;
                if (a == dragged) {
                    insideDragged = false;
                } else if (isSprite(a) && dragged != nullptr && !dropFound && !insideDragged && pointer &&
                           shapeHitAtPointer(pool, a) != 0) {
                    dragged->dropTarget = a;
                    dropFound = true;
                }
            }
            if (a != nullptr) {
                a = a->prev;
            }
        }
        // The key action recorded during the walk is queued once, after every tracker has run.
        if (track.keyActionFound != 0 &&
            qv_scriptQueueActionBlock(qva_actorsPoolScript(pool), track.keyLength, 1, track.keyTimeline,
                                      QVA_QUEUE_ORDINARY, 1, 0, track.keyPosition, track.keySlot, nullptr) == 0) {
            return QVA_POOL_FAILED;
        }
    }
    // Old movies clear the text focus when a press lands on nothing that took the pointer.
    if (pool->swfVersion <= kLastVersionClearingFocus && event->kind == QVA_EVENT_PRESS && track.pressTaken == 0) {
        qva_actorsPoolSetFocus(pool, nullptr);
    }
    return QVA_POOL_OK;
}

int32_t qva_actorsPoolButtonEvent(Actor* button, ActorsPool* pool, PlayerEvent* event, InputTrack* track)
{
    // Without a button definition, the button ignores this event.
    const uint8_t* def = buttonDefinition(pool, button);
    if (def == nullptr) {
        return 0;
    }
    ClipEventContext c;
    initContext(&c, pool, event, track);
    c.target = button;
    c.timeline = button->parent;
    c.definition = const_cast<uint8_t*>(def);
    const bool pointer = isPointer(event);
    const bool menu = button->trackAsMenu != 0;
    if (pointer) {
        const uint32_t pressed = pressedOf(event);
        const uint32_t old = button->buttonState;
        uint32_t hit = 0;
        uint32_t now;
        // The state comes from one of three sources: an earlier actor took the press, so this one
        // falls to up; a hit test at the event point; or the state the capture check computed.
        if (track->pressTaken != 0) {
            now = QVA_BUTTON_UP;
        } else if (track->trackByHitTest != 0) {
            hit = static_cast<uint32_t>(qva_actorsPoolHitButton(pool, button, event->point.x, event->point.y));
            now = newStateFor(old, hit, pressed, menu);
        } else {
            now = track->capturedState;
            hit = track->capturedHit;
        }
        // Any non-up state takes the pointer, which also marks the press as taken for the actors
        // tracked after this one.
        if (now != QVA_BUTTON_UP && takePointer(pool, button, event, track) < 0) {
            return QVA_POOL_FAILED;
        }
        c.newState = now;
        if (button->disabled == 0) {
            // Old and new state index a 4x4 table, so old over (1) to down (3) reads entry 7. The
            // transition picks the condition mask and, through buttonKind, the handler kind; a
            // transition with no condition bits pushes nothing.
            uint32_t t = QVA_TRANSITION_INDEX[(old & 3) * 4 + (now & 3)];
            if (hit != 0 && button->noHandCursor == 0) {
                setCursor(pool, QVA_MOUSE_HAND);
            }
            if (QVA_TRANSITION_CONDITION[t] != 0) {
                // Release outside is allowed only for the actor that held the capture when the
                // event began and still holds it.
                bool releaseOutside = track->capturedAtStart != 0 && pool->captureActor == button;
                push(&c, QVA_TRANSITION_CONDITION[t], buttonKind(t, menu, releaseOutside));
            }
        }
    } else if (event->kind == QVA_EVENT_KEY_DOWN || event->kind == QVA_EVENT_KEY_UP) {
        // Worked: key code 0x41 gives mask 0x8200. Key down and key up push the same mask with
        // different handler kinds.
        uint32_t mask = ((event->value & kKeyCodeMask) << kKeyShift) & kKeyMask;
        push(&c, mask, event->kind == QVA_EVENT_KEY_DOWN ? QVA_KIND_ON_KEY_DOWN : QVA_KIND_ON_KEY_UP);
    }
    return runButtonEntries(pool, button, &c, track, pointer);
}

int32_t qva_actorsPoolSpriteEvent(Actor* sprite, ActorsPool* pool, PlayerEvent* event, InputTrack* track)
{
    ClipEventContext c;
    initContext(&c, pool, event, track);
    c.target = sprite;
    c.timeline = sprite;
    c.actions = sprite->clipActions;
    if (isPointer(event)) {
        const uint32_t pressed = pressedOf(event);
        const uint32_t old = sprite->buttonState;
        // Only button-like sprites take the pointer and show the hand cursor. Other sprites still
        // track a state, so their clip-event flags fire.
        const bool buttonLike = spriteIsButtonLike(pool, sprite);
        const bool menu = sprite->trackAsMenu != 0;
        uint32_t hit = 0;
        uint32_t now;
        if (track->pressTaken != 0) {
            now = QVA_BUTTON_UP;
        } else if (track->trackByHitTest != 0) {
            hit = static_cast<uint32_t>(qva_actorsPoolHitSprite(pool, sprite, event->point.x, event->point.y));
            now = newStateFor(old, hit, pressed, menu);
        } else {
            now = track->capturedState;
            hit = track->capturedHit;
        }
        if (now != QVA_BUTTON_UP && buttonLike && takePointer(pool, sprite, event, track) < 0) {
            return QVA_POOL_FAILED;
        }
        if (sprite->disabled == 0) {
            uint32_t t = QVA_TRANSITION_INDEX[(old & 3) * 4 + (now & 3)];
            if (hit != 0 && sprite->noHandCursor == 0 && buttonLike) {
                setCursor(pool, QVA_MOUSE_HAND);
            }
            if (QVA_TRANSITION_SPRITE_FLAG[t] != 0) {
                bool releaseOutside = buttonLike && track->capturedAtStart != 0 && pool->captureActor == sprite;
                push(&c, QVA_TRANSITION_SPRITE_FLAG[t], buttonKind(t, menu, releaseOutside));
            }
        }
        // The new state is stored after the entries run, and it is stored even when they fail and
        // the error is returned.
        int32_t r = runSpriteEntries(pool, sprite, &c);
        sprite->buttonState = now;
        return r;
    }
    if (event->kind == QVA_EVENT_KEY_DOWN) {
        // A key down reaches the sprite's key-press clip actions with no handler kind. Other
        // events push nothing, so runSpriteEntries returns 0.
        push(&c, QVA_CLIP_KEY_PRESS, QVA_KIND_NONE);
    }
    return runSpriteEntries(pool, sprite, &c);
}

int32_t qva_actorsPoolEditTextEvent(Actor* field, ActorsPool* pool, PlayerEvent* event, InputTrack* track)
{
    if (!isPointer(event)) {
        return 0;
    }
    const uint8_t* def = qva_actorsPoolEditDefinition(pool, field);
    uint16_t flags = def != nullptr ? qva_actorsPoolRead16(def + QVA_EDIT_FLAGS_FIELD) : 0;
    // A field that is both read-only and unselectable ignores the pointer entirely.
    if ((flags & kEditReadOnly) != 0 && (flags & kEditNoSelect) != 0) {
        return 0;
    }
    ClipEventContext c;
    initContext(&c, pool, event, track);
    c.target = field;
    c.timeline = field->parent;
    const uint32_t pressed = pressedOf(event);
    const uint32_t old = field->buttonState;
    uint32_t hit = 0;
    uint32_t now;
    if (track->pressTaken != 0) {
        now = QVA_BUTTON_UP;
    } else if (track->trackByHitTest != 0) {
        // The shape test at the pool pointer runs only when the event point lies inside the
        // field's world bounds.
        hit = boundsContain(field->worldBounds, event->point.x, event->point.y)
                  ? static_cast<uint32_t>(shapeHitAtPointer(pool, field))
                  : 0;
        now = newStateFor(old, hit, pressed, false);
    } else {
        now = track->capturedState;
        hit = track->capturedHit;
    }
    // A field going to up while it still holds the capture sets pressTaken from capturedAtStart. A
    // field captured before this event therefore keeps the actors tracked after it from taking the
    // release.
    if (now != QVA_BUTTON_UP || old != QVA_BUTTON_UP) {
        if (now != QVA_BUTTON_UP) {
            if (takePointer(pool, field, event, track) < 0) {
                return QVA_POOL_FAILED;
            }
        } else if (pool->captureActor == field) {
            track->pressTaken = track->capturedAtStart;
        }
    }
    if (field->disabled == 0) {
        if (hit != 0) {
            setCursor(pool, QVA_MOUSE_TEXT);
        }
        // Edit texts use the transition's handler kind as both mask and kind, and t = 0 means no
        // transition. Kinds for t below 7 run, t = 7 runs only while the pointer is pressed, and
        // higher transitions are pushed with no handler kind.
        uint32_t t = QVA_TRANSITION_INDEX[(old & 3) * 4 + (now & 3)];
        int32_t kind = QVA_TRANSITION_KIND[t];
        if (t != 0) {
            int32_t runKind = t < kReleaseOutside ? kind : (t == kReleaseOutside && pressed != 0 ? kind : QVA_KIND_NONE);
            push(&c, static_cast<uint32_t>(kind), runKind);
        }
    }
    int32_t r = runEditEntries(pool, field, &c);
    field->buttonState = now;
    // Selection follows the pointer whenever the field is not up, unless the field is
    // unselectable.
    if (now != QVA_BUTTON_UP && (flags & kEditNoSelect) == 0) {
        qva_actorsPoolPointerSelection(pool, field, event->kind);
    }
    return r;
}

int32_t qva_actorsPoolLeaveCapture(Actor* actor, ActorsPool* pool, PlayerEvent* event, InputTrack* track)
{
    // An actor already up has nothing to leave.
    const uint32_t old = actor->buttonState;
    if (old == QVA_BUTTON_UP) {
        return 0;
    }
    ClipEventContext c;
    initContext(&c, pool, event, track);
    c.target = actor;
    c.newState = QVA_BUTTON_UP;
    // Index (old & 3) * 4 is the transition from the old state to up, so leaving pressed outside
    // (2) reads entry 8.
    const uint32_t t = QVA_TRANSITION_INDEX[(old & 3) * 4];
    if (isButton(actor)) {
        c.timeline = actor->parent;
        if (actor->disabled == 0 && QVA_TRANSITION_CONDITION[t] != 0) {
            push(&c, QVA_TRANSITION_CONDITION[t], buttonKind(t, actor->trackAsMenu != 0, false));
        }
        // Passing pointer = true makes runButtonEntries store the up state and rebuild the
        // children. A non-negative entry count is reported as 0.
        int32_t r = runButtonEntries(pool, actor, &c, track, true);
        return r < 0 ? r : 0;
    }
    if (isEditText(actor)) {
        c.timeline = actor->parent;
        if (actor->disabled == 0 && t != 0) {
            int32_t kind = QVA_TRANSITION_KIND[t];
            push(&c, static_cast<uint32_t>(kind), t < kReleaseOutside ? kind : QVA_KIND_NONE);
        }
        int32_t r = runEditEntries(pool, actor, &c);
        actor->buttonState = QVA_BUTTON_UP;
        return r < 0 ? r : 0;
    }
    if (isSprite(actor)) {
        c.timeline = actor;
        c.actions = actor->clipActions;
        if (actor->disabled == 0 && QVA_TRANSITION_SPRITE_FLAG[t] != 0) {
            push(&c, QVA_TRANSITION_SPRITE_FLAG[t], buttonKind(t, actor->trackAsMenu != 0, false));
        }
        int32_t r = runSpriteEntries(pool, actor, &c);
        actor->buttonState = QVA_BUTTON_UP;
        return r < 0 ? r : 0;
    }
    QV_ASSERT(QVA_POOL_MODULE, kLineLeaveKind);
    return 0;
}

int32_t qva_actorsPoolCaptureCheck(Actor* actor, ActorsPool* pool, PlayerEvent* event, uint8_t* hit, uint32_t* state)
{
    *hit = 0;
    *state = 0;
    const uint32_t pressed = pressedOf(event);
    // Capture needs the actor and its ancestors visible, the root shown and the pointer pressed,
    // so a release always ends the capture.
    if (!chainVisible(actor) || pool->rootHidden != 0 || pressed == 0) {
        return 0;
    }
    // Only an unoccluded hit counts, and an error from the test is passed back.
    int32_t h = qva_actorsPoolHitUnoccluded(actor, pool, event);
    if (h < 0) {
        return h;
    }
    const uint32_t code = (h != 0 ? 1 : 0) + 2 * pressed;
    const uint8_t hitByte = h != 0 ? 1 : 0;
    // A menu holder keeps the capture only while the pointer is on it, with state code 3 (down).
    if (actor->trackAsMenu != 0) {
        if (code == 2) {
            return 0;
        }
        *hit = hitByte;
        *state = code;
        return 1;
    }
    // Off the actor and pressed: an up actor releases the capture, an over actor stays over, and
    // any other state becomes pressed outside.
    if (code == 2) {
        if (actor->buttonState == QVA_BUTTON_UP) {
            return 0;
        }
        *hit = hitByte;
        *state = actor->buttonState == QVA_BUTTON_OVER ? QVA_BUTTON_OVER : QVA_BUTTON_PRESSED_OUTSIDE;
        return 1;
    }
    // On the actor while it is up, the hit value is returned, with hit and state left at zero.
    if (actor->buttonState == QVA_BUTTON_UP) {
        return h;
    }
    *hit = hitByte;
    *state = code;
    return 1;
}

// Returns the actor's own hit test, or 0 when a button, or a button-like sprite, with children
// lies above it in drawing order and is hit at the same point.
int32_t qva_actorsPoolHitUnoccluded(Actor* actor, ActorsPool* pool, PlayerEvent* event)
{
    const int32_t x = event->point.x;
    const int32_t y = event->point.y;
    int32_t hit = 0;
    if (isButton(actor)) {
        if (buttonDefinition(pool, actor) != nullptr) {
            hit = qva_actorsPoolHitButton(pool, actor, x, y);
        }
    } else if (isSprite(actor)) {
        hit = qva_actorsPoolHitSprite(pool, actor, x, y);
    }
    if (hit == 0 || pool->rootHidden != 0) {
        return hit;
    }
    Actor* a = pool->rootLast;
    int32_t level = 0;
    // The walk runs topmost first and stops on reaching the actor, so only actors above it are
    // checked. It uses the same descend and climb rules as the main walk, but with no mask tests.
    while (a != nullptr && a != actor) {
        bool descend = false;
        if ((a->characterId != 0 || isSprite(a)) && a->hidden == 0) {
            int32_t above = 0;
            if (isButton(a)) {
                above = qva_actorsPoolHitButton(pool, a, x, y);
            } else if (isSprite(a) && spriteIsButtonLike(pool, a)) {
                above = qva_actorsPoolHitSprite(pool, a, x, y);
            }
            // Only an actor above with children occludes; a hit on a childless one is ignored.
            if (above != 0 && a->firstChild != nullptr) {
                return 0;
            }
            descend = !isButton(a) && a->lastChild != nullptr;
        }
        if (descend) {
            a = a->lastChild;
            ++level;
            continue;
        }
        while (a != nullptr && a->prev == nullptr) {
            if (level == 0) {
                a = nullptr;
                break;
            }
            a = a->parent;
            --level;
        }
        if (a != nullptr) {
            a = a->prev;
        }
    }
    return hit;
}

// Switches a button's children from the look of oldState to the look of its current buttonState.
// Records shown in both looks keep their child, other children are removed, the sound for the
// change plays, and then the records of the new look are placed in record order. Returns
// QVA_POOL_NO_MEMORY when the definition is gone or when an allocation or placement fails.
int32_t qva_actorsPoolSetButtonState(ActorsPool* pool, Actor* button, uint32_t oldState)
{
    const uint8_t* def = buttonDefinition(pool, button);
    if (def == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    const uint32_t count = qva_actorsPoolRead16(def + QVA_BUTTON_COUNT_FIELD);
    const uint32_t newState = button->buttonState;
    const uint8_t newBit = QVA_BUTTON_STATE_MASK[newState & 3];
    const uint8_t oldBit = QVA_BUTTON_STATE_MASK[oldState & 3];
    // kept[i] holds the child matched to record i. Each record matches at most one child, and each
    // child matches at most one record.
    Actor** kept = nullptr;
    if (count != 0) {
        kept = static_cast<Actor**>(qv_knlMalloc(pool->engine, count * static_cast<uint32_t>(sizeof(Actor*))));
        if (kept == nullptr) {
            return QVA_POOL_NO_MEMORY;
        }
        std::memset(kept, 0, count * sizeof(Actor*));
    }
    auto recordAt = [](const uint8_t* d, uint32_t i) {
        ButtonRecord r;
        std::memcpy(&r, d + QVA_BUTTON_RECORDS_FIELD + i * sizeof(ButtonRecord), sizeof r);
        return r;
    };
    // Children shown in both states stay; the others go.
    Actor* child = button->firstChild;
    while (child != nullptr) {
        Actor* next = child->next;
        bool keep = false;
        for (uint32_t i = 0; i < count; ++i) {
            ButtonRecord r = recordAt(def, i);
            if (kept[i] == nullptr && (r.stateFlags & newBit) != 0 && (r.stateFlags & oldBit) != 0 &&
                r.characterId == child->characterId && r.depth == child->depth) {
                kept[i] = child;
                keep = true;
                break;
            }
        }
        if (!keep) {
            qva_actorsPoolRemoveActor(pool, child);
            // The definition is fetched again after each removal, because cached data may move,
            // before the next record is read.
            def = buttonDefinition(pool, button);
            if (def == nullptr) {
                qv_knlFree(pool->engine, kept);
                return QVA_POOL_NO_MEMORY;
            }
        }
        child = next;
    }
    playButtonSound(pool, def, oldState, newState);
    def = buttonDefinition(pool, button);
    if (def == nullptr) {
        qv_knlFree(pool->engine, kept);
        return QVA_POOL_NO_MEMORY;
    }
    // Placement goes under currentParent, so the button becomes the parent for the loop. The saved
    // value is restored after the loop, also on failure.
    Actor* savedParent = pool->currentParent;
    pool->currentParent = button;
    int32_t result = QVA_POOL_OK;
    for (uint32_t i = 0; i < count; ++i) {
        ButtonRecord r = recordAt(def, i);
        if (kept[i] != nullptr) {
            // Kept children are moved to the top in record order rather than placed again.
            qva_actorsPoolMoveToTop(pool, kept[i]);
            continue;
        }
        if ((r.stateFlags & newBit) == 0) {
            continue;
        }
        ActorImage image;
        std::memset(static_cast<void*>(&image), 0, sizeof image);
        image.flags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;
        image.characterId = r.characterId;
        image.depth = r.depth;
        image.matrix = r.matrix;
        image.cxform = r.cxform;
        // Only the QVA_CHAR_BUTTON type reads a separate color-transform block. Entry i replaces
        // the record's transform when the block holds at least i + 1 entries.
        if (qva_actorsPoolRead16(def) == QVA_CHAR_BUTTON) {
            uint16_t cx = qva_actorsPoolRead16(def + QVA_BUTTON_CXFORM_FIELD);
            const auto* block = cx != 0 ? static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, cx)) : nullptr;
            if (block != nullptr && (i + 1) * sizeof(ColorXform) <= qva_cacheHandleSize(pool->cache, cx)) {
                std::memcpy(&image.cxform, block + i * sizeof(ColorXform), sizeof(ColorXform));
            }
        }
        image.slot = button->slot;
        qva_actorsPoolDrawingSetEmptyRect(&image.worldBounds);
        image.scriptSeq = 0xFFFFFFFFu;
        if (qva_actorsPoolPlacementRefused(pool, &image, QVA_PLACE_STATE_CHILD) != 0) {
            continue;  // a button shown inside itself
        }
        if (qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_STATE_CHILD) == nullptr) {
            result = QVA_POOL_NO_MEMORY;
            break;
        }
        // Placing an actor may move cached data, so the definition is fetched again before the
        // next record.
        def = buttonDefinition(pool, button);
        if (def == nullptr) {
            result = QVA_POOL_NO_MEMORY;
            break;
        }
    }
    pool->currentParent = savedParent;
    qv_knlFree(pool->engine, kept);
    return result;
}

int32_t qva_actorsPoolDragMove(ActorsPool* pool, int32_t dx, int32_t dy)
{
    // A null drag actor drags the root, whose properties live in the pool.
    Actor* actor = pool->dragActor;
    PropertyCache* props = nullptr;
    if (actor != nullptr) {
        // A clip that is no longer live, or has no property handle, ends the drag and reports no
        // move.
        if (!qv_scriptIsClipLive(actor) || actor->propertyHandle == 0) {
            endDrag(pool);
            return 0;
        }
        props = static_cast<PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        if (props == nullptr) {
            endDrag(pool);
            return 0;
        }
    } else {
        props = &pool->rootProperties;
    }
    Matrix16 parent;
    // Moves are made in the space of the clip's world matrix; pointer deltas are mapped through
    // the inverse of its linear part.
    qva_actorsPoolGetWorldMatrix(pool, actor, &parent, 0);
    Matrix16 inverse;
    basic_types_matrixInvertLinear(&inverse, &parent);
    // Worked for a free drag with an identity matrix: x at 95, dx 10 and an x2 bound of 100 clamp
    // x to 100. The applied move is 5, so pointerX ends 5 less than the raw pointer.
    if (pool->dragLockCenter == 0) {
        double lx = 0;
        double ly = 0;
        applyLinear(&inverse, dx, dy, &lx, &ly);
        int32_t x = truncate(props->x + lx);
        int32_t y = truncate(props->y + ly);
        if (pool->dragConstrained != 0) {
            x = clampInt(x, pool->dragBounds.x1, pool->dragBounds.x2);
            y = clampInt(y, pool->dragBounds.y1, pool->dragBounds.y2);
            // The pointer keeps to the move actually applied.
            double sx = 0;
            double sy = 0;
            applyLinear(&parent, x - props->x, y - props->y, &sx, &sy);
            pool->pointerX = static_cast<int16_t>(clampInt(pool->pointerX - dx + truncate(sx), INT16_MIN, INT16_MAX));
            pool->pointerY = static_cast<int16_t>(clampInt(pool->pointerY - dy + truncate(sy), INT16_MIN, INT16_MAX));
        }
        // props holds whole pixels, while the matrix translation holds 1/16 pixel.
        props->matrix.tx = x * kSubPixel;
        props->matrix.ty = y * kSubPixel;
        props->x = x;
        props->y = y;
    } else {
        // Center lock: the pointer is clamped to the drag bounds mapped through the matrix. The
        // clip's position becomes the pointer, less the matrix translation, mapped through the
        // inverse linear part.
        int32_t px = pool->pointerX;
        int32_t py = pool->pointerY;
        if (pool->dragConstrained != 0) {
            Rect16 limits;
            basic_types_matrixTransformRect(&parent, &pool->dragBounds, &limits);
            px = clampInt(px, limits.x1, limits.x2);
            py = clampInt(py, limits.y1, limits.y2);
            pool->pointerX = static_cast<int16_t>(px);
            pool->pointerY = static_cast<int16_t>(py);
        }
        double lx = 0;
        double ly = 0;
        applyLinear(&inverse, px - parent.tx / static_cast<double>(kSubPixel),
                    py - parent.ty / static_cast<double>(kSubPixel), &lx, &ly);
        props->matrix.tx = truncate(lx * kSubPixel);
        props->matrix.ty = truncate(ly * kSubPixel);
        props->x = lx;
        props->y = ly;
    }
    // Returns 1 when a move was applied; for an actor, returns 0 when the drawing update fails.
    if (actor == nullptr) {
        pool->rootScriptTransform = 1;
        qva_actorsPoolMarkChanged(pool, nullptr);
        return 1;
    }
    actor->scriptTransform = 1;
    actor->flags |= QVA_ACTOR_MATRIX;
    return qva_actorsPoolDrawingUpdate(pool, actor, 0) >= 0 ? 1 : 0;
}
