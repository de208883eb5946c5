// Engine events: key translation, the input ring and the player's event operation.
#include "swf_events.h"

#include <cstring>

#include "qv_knlServices.h"
#include "swfPlayer.h"

namespace {

struct KeyMapping {
    uint8_t virtualKey;
    uint8_t code;
};

// Button key codes by virtual key; every other key keeps its character.
constexpr KeyMapping kKeyTable[] = {
    {8, 8},   {9, 18},  {13, 13}, {27, 19}, {33, 16}, {34, 17}, {35, 4},
    {36, 3},  {37, 1},  {38, 14}, {39, 2},  {40, 15}, {45, 5},  {46, 6},
};
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == 14, "one row per mapped key");

constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kWordMask = 0xFFFF;
constexpr uint32_t kFocusSet = 1;
constexpr uint32_t kFocusClear = 2;
constexpr uint32_t kFocusNext = 3;
constexpr uint32_t kFocusPrevious = 4;

uint16_t advance(uint16_t index)
{
    return static_cast<uint16_t>((index + 1) % SWF_EVENT_QUEUE_SIZE);
}

bool isPointer(uint32_t kind)
{
    return kind >= SWF_QUEUE_POINTER_DOWN && kind <= SWF_QUEUE_POINTER_MOVE;
}

bool isMove(uint32_t kind)
{
    return kind == SWF_QUEUE_POINTER_DRAG || kind == SWF_QUEUE_POINTER_MOVE;
}

int32_t queueKind(PlayerComponent* player, uint32_t kind, uint32_t value)
{
    PlayerEvent e{};
    e.kind = kind;
    e.value = value;
    return swf_EventQueuePut(&player->queue, &e);
}

}  // namespace

uintptr_t swf_eventPackPoint(int32_t x, int32_t y)
{
    return static_cast<uintptr_t>(static_cast<uint16_t>(x)) |
           static_cast<uintptr_t>(static_cast<uint16_t>(y)) << 16;
}

PlayerEventPoint swf_eventPoint(uintptr_t value)
{
    return PlayerEventPoint{static_cast<int16_t>(static_cast<uint16_t>(value & kWordMask)),
                            static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & kWordMask))};
}

uint32_t swf_TranslateKey(uint32_t keyWord)
{
    uint32_t w = keyWord & kWordMask;
    uint32_t virtualKey = w >> 8;
    uint32_t c = w & kByteMask;
    for (const KeyMapping& m : kKeyTable) {
        if (m.virtualKey == virtualKey) {
            c = m.code;
            break;
        }
    }
    return (w << 8) + c;
}

void swf_EventQueueInit(EventQueue* queue)
{
    queue->head = 0;
    queue->tail = 0;
    queue->lastPointer = SWF_EVENT_NO_POINTER;
    queue->pointerCount = 0;
}

int32_t swf_EventQueuePut(EventQueue* queue, const PlayerEvent* event)
{
    if (advance(queue->head) == queue->tail) {
        return 0;
    }
    PlayerEvent& slot = queue->entries[queue->head];
    switch (event->kind) {
    case SWF_QUEUE_KEY_DOWN:
    case SWF_QUEUE_KEY_UP:
        slot.kind = event->kind;
        slot.value = event->value;
        std::memcpy(slot.text, event->text, SWF_EVENT_TEXT_SIZE);
        break;
    case SWF_QUEUE_POINTER_DOWN:
    case SWF_QUEUE_POINTER_UP:
    case SWF_QUEUE_POINTER_DRAG:
    case SWF_QUEUE_POINTER_MOVE:
        if (queue->pointerCount != 0 && isMove(event->kind) && queue->lastPointer < SWF_EVENT_QUEUE_SIZE &&
            isMove(queue->entries[queue->lastPointer].kind)) {
            queue->entries[queue->lastPointer].point = event->point;
            return 1;
        }
        slot.kind = event->kind;
        slot.point = event->point;
        queue->pointerCount += 1;
        queue->lastPointer = queue->head;
        break;
    case SWF_QUEUE_CALL:
    case SWF_QUEUE_VALUE:
        slot.kind = event->kind;
        slot.value = event->value;
        break;
    case SWF_QUEUE_FOCUS_NEXT:
    case SWF_QUEUE_FOCUS_PREVIOUS:
        slot.kind = event->kind;
        break;
    default:
        return 1;
    }
    queue->head = advance(queue->head);
    return 1;
}

int32_t swf_EventQueueGet(EventQueue* queue, PlayerEvent* out)
{
    if (queue->head == queue->tail) {
        return 0;
    }
    const PlayerEvent& slot = queue->entries[queue->tail];
    std::memset(out, 0, sizeof *out);
    out->kind = slot.kind;
    if (slot.kind == SWF_QUEUE_KEY_DOWN || slot.kind == SWF_QUEUE_KEY_UP) {
        out->value = slot.value;
        std::memcpy(out->text, slot.text, SWF_EVENT_TEXT_SIZE);
    } else if (slot.kind == SWF_QUEUE_CALL || slot.kind == SWF_QUEUE_VALUE) {
        out->value = slot.value;
    } else if (isPointer(slot.kind)) {
        out->point = slot.point;
        queue->pointerCount -= 1;
    }
    queue->tail = advance(queue->tail);
    return 1;
}

namespace {

// Position of an offset from the tail, or -1 when it is not inside the queued entries.
int32_t queuePosition(const EventQueue* queue, uint32_t offset)
{
    uint32_t used = (queue->head + SWF_EVENT_QUEUE_SIZE - queue->tail) % SWF_EVENT_QUEUE_SIZE;
    if (offset >= used) {
        return -1;
    }
    return static_cast<int32_t>((queue->tail + offset) % SWF_EVENT_QUEUE_SIZE);
}

}  // namespace

int32_t swf_EventQueuePeek(const EventQueue* queue, uint32_t offset, PlayerEvent* out)
{
    // Measured from the tail, so that a wrapped ring is still read in order.
    int32_t position = queuePosition(queue, offset);
    if (position < 0) {
        return 0;
    }
    const PlayerEvent& slot = queue->entries[position];
    std::memset(out, 0, sizeof *out);
    out->kind = slot.kind;
    if (slot.kind == SWF_QUEUE_KEY_DOWN || slot.kind == SWF_QUEUE_KEY_UP) {
        out->value = slot.value;
    } else {
        out->point = slot.point;
    }
    return 1;
}

int32_t swf_EventQueueRemove(EventQueue* queue, uint32_t offset)
{
    int32_t position = queuePosition(queue, offset);
    if (position < 0) {
        return 0;
    }
    if (isPointer(queue->entries[position].kind) && queue->pointerCount > 0) {
        queue->pointerCount -= 1;
    }
    // Every entry from the position back to the tail moves one place toward the position.
    int32_t at = position;
    while (at != queue->tail) {
        int32_t before = at == 0 ? SWF_EVENT_QUEUE_SIZE - 1 : at - 1;
        queue->entries[at] = queue->entries[before];
        at = before;
    }
    queue->tail = advance(queue->tail);
    queue->lastPointer = SWF_EVENT_NO_POINTER;
    return 1;
}

int32_t swf_HandleEvent(PlayerComponent* player, const EngineEvent* event)
{
    if (player == nullptr || event == nullptr) {
        return 0;
    }
    bool playing = player->playState == SWF_STATE_PLAYING;
    bool stopped = player->playState == SWF_STATE_STOPPED;
    switch (event->type) {
    case SWF_EVENT_KEY_DOWN:
    case SWF_EVENT_KEY_UP: {
        if (!playing) {
            return 0;
        }
        PlayerEvent e{};
        e.kind = event->type == SWF_EVENT_KEY_DOWN ? SWF_QUEUE_KEY_DOWN : SWF_QUEUE_KEY_UP;
        e.value = swf_TranslateKey(event->code);
        const char* text = reinterpret_cast<const char*>(event->value);
        if (text != nullptr) {
            size_t n = strnlen(text, SWF_EVENT_TEXT_SIZE - 1);
            std::memcpy(e.text, text, n);
        }
        return swf_EventQueuePut(&player->queue, &e);
    }
    case SWF_EVENT_POINTER: {
        if (!playing) {
            return 0;
        }
        PlayerEvent e{};
        e.kind = event->code & kByteMask;
        e.point = swf_eventPoint(event->value);
        swf_EventQueuePut(&player->queue, &e);
        return 1;
    }
    case SWF_EVENT_VALUE:
        if (!playing) {
            return 0;
        }
        return queueKind(player, SWF_QUEUE_VALUE, static_cast<uint32_t>(event->value));
    case SWF_EVENT_FOCUS: {
        uint32_t command = event->code & kWordMask;
        if (command == kFocusSet && player->pool != nullptr) {
            qva_actorsPoolFocusCommand(player->pool, 1);
        } else if (command == kFocusClear && player->pool != nullptr) {
            qva_actorsPoolSetFocus(player->pool, nullptr);
        } else if (command == kFocusNext) {
            return queueKind(player, SWF_QUEUE_FOCUS_NEXT, 0);
        } else if (command == kFocusPrevious) {
            return queueKind(player, SWF_QUEUE_FOCUS_PREVIOUS, 0);
        }
        return 1;
    }
    case SWF_EVENT_SOUND_DONE: {
        if (stopped) {
            return 0;
        }
        if (player->pool != nullptr) {
            SoundInstance* s = qva_actorsPoolFindSoundByInstance(
                player->pool, static_cast<uint16_t>(event->value & kWordMask));
            if (s != nullptr && s->owner != nullptr) {
                qv_scriptOnSoundComplete(player->script, s->owner);
            }
        }
        return 1;
    }
    case SWF_EVENT_STREAM_DONE:
        if (stopped) {
            return 0;
        }
        if (player->pool != nullptr) {
            qva_actorsPoolFindStreamByInstance(player->pool, static_cast<uint16_t>(event->value & kWordMask));
        }
        return 1;
    case SWF_EVENT_LOAD_PROGRESS:
    case SWF_EVENT_LOAD_DONE:
        // Load requests come from the HTTP client and the player services, which are not
        // part of this build yet: no request can be found.
        return stopped ? 0 : 0;
    default:
        return 1;
    }
}
