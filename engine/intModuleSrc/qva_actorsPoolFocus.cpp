// Keyboard focus and tab order.
//
// One actor holds the focus: an edit text, a button or a button-like sprite. The host's focus
// commands walk a chain rebuilt from the display list each time: the candidates with a tabIndex
// in ascending index, or, when none has one, every candidate in reading order (x + 6 y of its
// world bounds). Equal keys keep the walk order, which is topmost first.
#include <cstring>

#include "qv_assert.h"
#include "qv_scriptEngine.h"
#include "qv_scriptListeners.h"
#include "qv_scriptProcess.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInput.h"
#include "qva_actorsPoolInternal.h"
#include "vis_textframe.h"

namespace {

constexpr int32_t kLineNoSelection = 13700;
constexpr uint16_t kEditReadOnly = 0x0008;
constexpr uint32_t kReadingRowWeight = 6;
constexpr uint8_t kSelectionFromPointer = 0;
constexpr uint8_t kSelectionAll = 2;
constexpr uint16_t kFocusColour = 0xFFE0;
constexpr int32_t kFocusWidth = 5;
constexpr uint8_t kOpaque = 255;
constexpr uint8_t kFocusRectLast = 254;
// Listener calls go to the base level of the current action queue, as input broadcasts do.
constexpr int32_t kListenerLevel = 1;

enum : int32_t { kCommandFirst = 1, kCommandClear = 2, kCommandPrevious = 3, kCommandNext = 4 };

bool isButton(const Actor* a)
{
    return a->characterType == QVA_CHAR_BUTTON || a->characterType == QVA_CHAR_BUTTON2;
}
bool isSprite(const Actor* a) { return a->characterType == QVA_CHAR_SPRITE; }
bool isEditText(const Actor* a) { return a->characterType == QVA_CHAR_EDIT_TEXT; }

bool isCandidate(ActorsPool* pool, Actor* a)
{
    if (isSprite(a)) {
        return (a->tabEnabled != 0 && a->tabIndex != QVA_UNSET_TAB_INDEX) ||
               (a->clipActions != nullptr && a->clipActions[0] != 0);
    }
    if (isButton(a)) {
        return a->tabEnabled != 0;
    }
    if (isEditText(a)) {
        const uint8_t* def = qva_actorsPoolEditDefinition(pool, a);
        uint16_t flags = def != nullptr ? qva_actorsPoolRead16(def + QVA_EDIT_FLAGS_FIELD) : kEditReadOnly;
        return a->tabEnabled != 0 && (flags & kEditReadOnly) == 0;
    }
    return false;
}

uint32_t readingKey(const Actor* a)
{
    return static_cast<uint32_t>(static_cast<int32_t>(a->worldBounds.x1)) +
           kReadingRowWeight * static_cast<uint32_t>(static_cast<int32_t>(a->worldBounds.y1));
}

// Inserts after every entry whose key is not above the new one.
template <typename Key>
void insertOrdered(Actor** head, Actor* node, Key key)
{
    Actor** at = head;
    while (*at != nullptr && key(*at) <= key(node)) {
        at = &(*at)->focusNext;
    }
    node->focusNext = *at;
    *at = node;
}

void markSelection(Actor* a, uint8_t mode)
{
    if (isEditText(a) && a->selection != nullptr) {
        a->selection->mode = mode;
    }
}

// The script object of an actor for a listener argument: null for no actor.
// A button or text field being removed has already lost its object: the listeners get null.
ScriptValue focusArgument(ScriptEngineContext* script, Actor* a)
{
    ScriptObject* o = a != nullptr && a->scriptObject != nullptr ? qv_scriptGetClipObject(script, a) : nullptr;
    return o != nullptr ? static_cast<ScriptValue>(o) : qv_scriptNull();
}

// Queues onSetFocus(old, new) on every Selection listener that has the handler as its own
// member. The calls are tagged as set-focus events of the new actor. False when a call could not
// be queued.
bool callSelectionListeners(ScriptEngineContext* script, Actor* old, Actor* actor)
{
    TypedList* list = &script->listenerLists[LISTENER_SELECTION];
    if (list->sentinel == nullptr || typed_list_isEmpty(list)) {
        return true;
    }
    if (script->currentQueue == nullptr) {
        script->currentQueue = &script->queue2;
    }
    ScriptValue args[2] = {focusArgument(script, old), focusArgument(script, actor)};
    // The calls are only queued, so the list cannot change while it is walked.
    const uint32_t count = typed_list_count(list);
    for (uint32_t i = 0; i < count; ++i) {
        auto* listener = static_cast<ScriptObject*>(typed_list_getAt(list, static_cast<int32_t>(i)));
        ScriptValue handler = qv_scriptGetOwnProperty(script, listener, "onSetFocus");
        if (qv_scriptValueType(script, handler) != VT_FUNCTION) {
            continue;
        }
        ActionContext* call = qv_scriptInvokeFunction(script, kListenerLevel, kActionKindMethod,
                                                      static_cast<ScriptFunction*>(handler), listener, nullptr, 2,
                                                      args, 1);
        if (call == nullptr) {
            return false;
        }
        call->clipEventKind = QVA_KIND_ON_SET_FOCUS;
        call->eventClip = actor;
    }
    return true;
}

void focusOrClear(ActorsPool* pool, Actor* target)
{
    if (target != nullptr) {
        markSelection(target, kSelectionAll);
    }
    qva_actorsPoolSetFocus(pool, target);
}

}  // namespace

Actor* qva_actorsPoolBuildFocusChain(ActorsPool* pool)
{
    if (pool == nullptr || pool->rootHidden != 0 || pool->rootFirst == nullptr) {
        return nullptr;
    }
    Actor* reading = nullptr;
    Actor* indexed = nullptr;
    // Candidates below `excludeLevel` are ignored until the walk climbs back to it.
    int32_t excludeLevel = -1;
    Actor* a = pool->rootLast;
    int32_t level = 0;
    while (a != nullptr) {
        bool descend = false;
        bool visited = (a->characterId != 0 || isSprite(a) || isEditText(a)) && a->hidden == 0;
        if (visited) {
            if ((excludeLevel < 0 || level <= excludeLevel) && isCandidate(pool, a)) {
                a->focusNext = nullptr;
                if (a->tabIndex != QVA_UNSET_TAB_INDEX) {
                    reading = nullptr;
                    insertOrdered(&indexed, a, [](const Actor* n) { return static_cast<uint32_t>(n->tabIndex); });
                } else if (indexed == nullptr) {
                    insertOrdered(&reading, a, readingKey);
                }
            }
            descend = !isButton(a) && a->lastChild != nullptr;
        }
        if (descend) {
            // tabChildren false on a clip keeps its descendants out of the order.
            if (excludeLevel < 0 && a->tabChildren == 0) {
                excludeLevel = level;
            }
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
            if (level == excludeLevel) {
                excludeLevel = -1;
            }
        }
        if (a != nullptr) {
            a = a->prev;
        }
    }
    return indexed != nullptr ? indexed : reading;
}

void qva_actorsPoolSetFocus(ActorsPool* pool, Actor* actor)
{
    if (pool == nullptr) {
        return;
    }
    Actor* old = pool->focusActor;
    const bool changed = old != actor;
    pool->focusByKey = actor != nullptr ? 1 : 0;
    if (changed) {
        ScriptEngineContext* script = qva_actorsPoolScript(pool);
        if (script != nullptr) {
            if (old != nullptr && qv_scriptQueueClipEvent(script, old, nullptr, QVA_KIND_ON_KILL_FOCUS) == 0) {
                return;
            }
            if (actor != nullptr && qv_scriptQueueClipEvent(script, actor, nullptr, QVA_KIND_ON_SET_FOCUS) == 0) {
                return;
            }
            if (!callSelectionListeners(script, old, actor)) {
                return;
            }
        }
        if (old != nullptr) {
            const bool live = qv_scriptIsClipLive(old) != 0;
            if (isEditText(old)) {
                if (old->selection == nullptr) {
                    QV_ASSERT(QVA_POOL_MODULE, kLineNoSelection);
                } else {
                    old->selection->start = -1;
                    old->selection->end = -1;
                }
            } else if (isButton(old)) {
                old->buttonState = QVA_BUTTON_UP;
                if (live) {
                    qva_actorsPoolSetButtonState(pool, old, QVA_BUTTON_OVER);
                }
            }
            if (live) {
                qva_actorsPoolDrawingAddDirtyBounds(pool, &old->worldBounds);
            }
        }
    }
    if (actor == nullptr) {
        pool->focusActor = nullptr;
        return;
    }
    if (changed) {
        pool->focusActor = actor;
        // The new focus is redrawn too, so that its frame reaches the screen.
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
        markSelection(actor, kSelectionFromPointer);
        if (isButton(actor) && actor->buttonState == QVA_BUTTON_UP) {
            actor->buttonState = QVA_BUTTON_OVER;
            qva_actorsPoolSetButtonState(pool, actor, QVA_BUTTON_UP);
        }
    }
}

void qva_actorsPoolFocusCommand(ActorsPool* pool, int32_t command)
{
    if (pool == nullptr) {
        return;
    }
    if (command == kCommandClear) {
        qva_actorsPoolSetFocus(pool, nullptr);
        return;
    }
    if (command != kCommandFirst && command != kCommandPrevious && command != kCommandNext) {
        return;
    }
    Actor* head = qva_actorsPoolBuildFocusChain(pool);
    if (head == nullptr) {
        qva_actorsPoolSetFocus(pool, nullptr);
        return;
    }
    Actor* focus = pool->focusActor;
    Actor* last = head;
    bool inChain = false;
    for (Actor* n = head; n != nullptr; n = n->focusNext) {
        last = n;
        inChain = inChain || n == focus;
    }
    if (command == kCommandFirst) {
        qva_actorsPoolSetFocus(pool, head);
        return;
    }
    if (command == kCommandNext) {
        if (focus == nullptr) {
            focusOrClear(pool, head);
        } else if (!inChain) {
            qva_actorsPoolSetFocus(pool, nullptr);
        } else {
            focusOrClear(pool, focus->focusNext != nullptr ? focus->focusNext : head);
        }
        return;
    }
    // Previous.
    if (focus == head) {
        focusOrClear(pool, last);
        return;
    }
    if (focus == nullptr) {
        focusOrClear(pool, last);
        return;
    }
    for (Actor* n = head; n != nullptr; n = n->focusNext) {
        if (n->focusNext == focus) {
            focusOrClear(pool, n);
            return;
        }
    }
    qva_actorsPoolSetFocus(pool, nullptr);
}

void qva_actorsPoolDrawingDrawFocusRect(ActorsPool* pool)
{
    Actor* a = pool->focusActor;
    if (pool->focusByKey == 0 || a == nullptr || pool->canvas == nullptr || !qv_scriptIsClipCurrent(a) ||
        a->hidden != 0 || !(isButton(a) || isSprite(a))) {
        return;
    }
    const bool wanted = (a->focusRect >= 1 && a->focusRect <= kFocusRectLast) ||
                        (a->focusRect == QVA_UNSET_BYTE && pool->rootFocusRect != 0);
    const Rect16& b = a->worldBounds;
    if (!wanted || qva_actorsPoolDrawingRectIsEmpty(&b)) {
        return;
    }
    const int16_t quad[8] = {b.x1, b.y1, b.x2, b.y1, b.x2, b.y2, b.x1, b.y2};
    const Rect16 frame{0, 0, static_cast<int16_t>(pool->canvas->width - 1), static_cast<int16_t>(pool->canvas->height - 1)};
    Rect16 clip;
    basic_types_rectIntersect(&clip, &b, &frame);
    vis_drawQuadOutline(pool->canvas, quad, kFocusColour, kFocusWidth, kOpaque, &clip, nullptr);
}
