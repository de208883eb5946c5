// Engine events and the input queue.
//
// Everything from outside reaches the engine as an EngineEvent: the host's frame timer, keys,
// the pen, socket activity, download progress and completion, finished sounds, focus commands
// and values. Input is not acted on at once: it goes into the player's EventQueue, a fixed ring
// that the frame step drains, so scripts and the display list see input only between frames.
#pragma once

#include <cstdint>

struct PlayerComponent;
struct EngineHandle;

// Host event types.
enum : uint32_t {
    SWF_EVENT_TIMER = 1,
    SWF_EVENT_KEY_DOWN = 10,
    SWF_EVENT_KEY_UP = 12,
    SWF_EVENT_POINTER = 20,
    SWF_EVENT_SOCKET_FIRST = 50,
    SWF_EVENT_SOCKET_LAST = 54,
    SWF_EVENT_LOAD_PROGRESS = 80,
    SWF_EVENT_LOAD_DONE = 81,
    SWF_EVENT_SOUND_DONE = 100,
    SWF_EVENT_STREAM_DONE = 200,
    SWF_EVENT_FOCUS = 7000,
    SWF_EVENT_VALUE = 8000,
};

// The event record a caller builds on its stack for one call.
struct EngineEvent {
    uint32_t type;
    uintptr_t value;      // key text pointer; pointer x/y (swf_eventPoint); sound id; total bytes
    uint32_t code;        // key word, pointer action, focus command; loaded bytes
    uint32_t loadKind;    // LoadKind (load events)
    uint8_t failed;       // load completion: non-zero when the load failed
    const char* localPath;
    const char* url;
    void* owner;          // the requesting script object
    int32_t status;       // HTTP status (load completion)
};

// Queue kinds.
enum : uint32_t {
    SWF_QUEUE_POINTER_DOWN = 1,
    SWF_QUEUE_POINTER_UP = 2,
    SWF_QUEUE_POINTER_DRAG = 3,
    SWF_QUEUE_POINTER_MOVE = 4,
    SWF_QUEUE_KEY_DOWN = 5,
    SWF_QUEUE_KEY_UP = 6,
    SWF_QUEUE_STAGE_RESIZE = 11,
    SWF_QUEUE_CALL = 14,
    SWF_QUEUE_VALUE = 15,
    SWF_QUEUE_FOCUS_NEXT = 44,
    SWF_QUEUE_FOCUS_PREVIOUS = 45,
};

constexpr uint32_t SWF_EVENT_TEXT_SIZE = 32;
constexpr uint16_t SWF_EVENT_QUEUE_SIZE = 46;
constexpr uint16_t SWF_EVENT_NO_POINTER = 0xFFFF;

struct PlayerEventPoint {
    int16_t x;
    int16_t y;
};

// One queue entry.
struct PlayerEvent {
    uint32_t kind;
    union {
        uint32_t value;
        PlayerEventPoint point;   // pointer kinds 1 to 4
    };
    char text[SWF_EVENT_TEXT_SIZE];   // key kinds, NUL-terminated
};

// Empty when head = tail, full when (head + 1) mod 46 = tail: at most 45 events.
struct EventQueue {
    uint16_t head;
    uint16_t tail;
    PlayerEvent entries[SWF_EVENT_QUEUE_SIZE];
    uint16_t lastPointer;    // entry of the newest queued pointer event
    uint16_t pointerCount;   // pointer events (kinds 1 to 4) in the queue
};

// The pointer coordinates of a host pointer event, packed into EngineEvent::value.
uintptr_t swf_eventPackPoint(int32_t x, int32_t y);
PlayerEventPoint swf_eventPoint(uintptr_t value);

// (w << 8) + c: c the button key code of the virtual key (high byte of w), or the character
// (low byte) for keys without one.
uint32_t swf_TranslateKey(uint32_t keyWord);

void swf_EventQueueInit(EventQueue* queue);
// 0 when full (the event is dropped), else 1. Pointer moves coalesce into the newest pointer
// entry when that is a move too.
int32_t swf_EventQueuePut(EventQueue* queue, const PlayerEvent* event);
// 0 when empty, else 1 with the oldest entry copied out.
int32_t swf_EventQueueGet(EventQueue* queue, PlayerEvent* out);
int32_t swf_EventQueuePeek(const EventQueue* queue, uint32_t offset, PlayerEvent* out);
int32_t swf_EventQueueRemove(EventQueue* queue, uint32_t offset);

// Download progress (80) and completion (81) from the HTTP client: 1 handled, 0 when the
// request is not found (or the player stopped, or memory ran out).
int32_t swf_HandleLoadProgress(PlayerComponent* player, const EngineEvent* event);
int32_t swf_HandleLoadDone(PlayerComponent* player, const EngineEvent* event);

// The player's event operation: 1 handled or ignored, 0 refused, or the queue's put result.
int32_t swf_HandleEvent(PlayerComponent* player, const EngineEvent* event);
