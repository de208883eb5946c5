// Engine events: key translation, the input ring and the player's event operation.
#include "swf_events.h"

#include <cstring>

#include "qv_knlServices.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"
#include "typed_list.h"

namespace {

// One row of the key table: the virtual key, matched against the high byte of the key word, and
// the code that replaces the character byte.
struct KeyMapping {
    uint8_t virtualKey;
    uint8_t code;
};

// Button key codes by virtual key; every other key keeps its character.
constexpr KeyMapping kKeyTable[] = {
    {8, 8},   {9, 18},  {13, 13}, {27, 19}, {33, 16}, {34, 17}, {35, 4},
    {36, 3},  {37, 1},  {38, 14}, {39, 2},  {40, 15}, {45, 5},  {46, 6},
};
// swf_TranslateKey scans the table row by row, so this pins the row count at 14; adding or
// dropping a row means changing the assertion too.
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == 14, "one row per mapped key");

constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kWordMask = 0xFFFF;
// Commands carried in the low 16 bits of a focus event's code.
constexpr uint32_t kFocusSet = 1;
constexpr uint32_t kFocusClear = 2;
constexpr uint32_t kFocusNext = 3;
constexpr uint32_t kFocusPrevious = 4;

// Steps a ring index and wraps to 0 at SWF_EVENT_QUEUE_SIZE, so index SWF_EVENT_QUEUE_SIZE - 1 is
// followed by 0.
uint16_t advance(uint16_t index)
{
    return static_cast<uint16_t>((index + 1) % SWF_EVENT_QUEUE_SIZE);
}

// Assumes the pointer kinds form one contiguous range from SWF_QUEUE_POINTER_DOWN to
// SWF_QUEUE_POINTER_MOVE.
bool isPointer(uint32_t kind)
{
    return kind >= SWF_QUEUE_POINTER_DOWN && kind <= SWF_QUEUE_POINTER_MOVE;
}

// The two kinds that swf_EventQueuePut may merge into an already queued entry.
bool isMove(uint32_t kind)
{
    return kind == SWF_QUEUE_POINTER_DRAG || kind == SWF_QUEUE_POINTER_MOVE;
}

// Queues a zeroed event with only kind and value set, and passes on the result of
// swf_EventQueuePut, which is 0 when the ring is full.
int32_t queueKind(PlayerComponent* player, uint32_t kind, uint32_t value)
{
    PlayerEvent e{};
    e.kind = kind;
    e.value = value;
    return swf_EventQueuePut(&player->queue, &e);
}

}  // namespace

// x goes in the low 16 bits and y in the next 16, each cut to 16 bits. For example, x = -1 and y =
// 2 give 0x0002FFFF, which swf_eventPoint turns back into (-1, 2).
uintptr_t swf_eventPackPoint(int32_t x, int32_t y)
{
    return static_cast<uintptr_t>(static_cast<uint16_t>(x)) |
           static_cast<uintptr_t>(static_cast<uint16_t>(y)) << 16;
}

// Sign-extends each half through int16_t, so coordinates outside the int16_t range do not survive
// a round trip.
PlayerEventPoint swf_eventPoint(uintptr_t value)
{
    return PlayerEventPoint{static_cast<int16_t>(static_cast<uint16_t>(value & kWordMask)),
                            static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & kWordMask))};
}

// Only the low 16 bits of keyWord are used: the high byte is the virtual key and the low byte the
// character. The result is that 16-bit word shifted up a byte with the (possibly mapped) character
// added below it. For example, 0x4161, with no row for 0x41, gives 0x416100 + 0x61 = 0x416161.
uint32_t swf_TranslateKey(uint32_t keyWord)
{
    uint32_t w = keyWord & kWordMask;
    uint32_t virtualKey = w >> 8;
    uint32_t c = w & kByteMask;
    // The first matching row wins; a key with no row keeps its own character byte.
    for (const KeyMapping& m : kKeyTable) {
        if (m.virtualKey == virtualKey) {
            c = m.code;
            break;
        }
    }
    return (w << 8) + c;
}

// The ring is empty when head equals tail, and the no-pointer marker stops the first move from
// merging into anything.
void swf_EventQueueInit(EventQueue* queue)
{
    queue->head = 0;
    queue->tail = 0;
    queue->lastPointer = SWF_EVENT_NO_POINTER;
    queue->pointerCount = 0;
}

// The ring keeps one slot free, so it holds at most SWF_EVENT_QUEUE_SIZE - 1 entries. It returns 0
// and drops the event only when the ring is full.
int32_t swf_EventQueuePut(EventQueue* queue, const PlayerEvent* event)
{
    if (advance(queue->head) == queue->tail) {
        return 0;
    }
    // The slot at head is filled in place, but head advances only after the switch, so a merged or
    // unknown event leaves the slot unqueued.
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
        // A burst of moves costs one slot: when the most recent queued pointer entry is still a
        // move or drag, only its point is overwritten and its kind stays as first queued. A
        // non-zero pointerCount means that entry has not been taken yet, because swf_EventQueueGet
        // removes entries in order. The bound check keeps out the no-pointer marker.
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
        // Focus commands carry no data; swf_EventQueueGet reads only their kind back.
        slot.kind = event->kind;
        break;
    // Unknown kinds are reported as accepted but are not queued.
    default:
        return 1;
    }
    queue->head = advance(queue->head);
    return 1;
}

// Takes the oldest entry and returns 0 when the ring is empty. The output is zeroed, then only the
// fields that belong to its kind are copied.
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
        // Taking a pointer entry lowers the count, and at zero swf_EventQueuePut stops merging
        // moves.
        queue->pointerCount -= 1;
    }
    queue->tail = advance(queue->tail);
    return 1;
}

namespace {

// Position of an offset from the tail, or -1 when it is not inside the queued entries.
int32_t queuePosition(const EventQueue* queue, uint32_t offset)
{
    // The number of queued entries, with wrap. For example, tail at SWF_EVENT_QUEUE_SIZE - 3 and
    // head at 2 give (2 + SWF_EVENT_QUEUE_SIZE - (SWF_EVENT_QUEUE_SIZE - 3)) %
    // SWF_EVENT_QUEUE_SIZE = 5.
    uint32_t used = (queue->head + SWF_EVENT_QUEUE_SIZE - queue->tail) % SWF_EVENT_QUEUE_SIZE;
    if (offset >= used) {
        return -1;
    }
    return static_cast<int32_t>((queue->tail + offset) % SWF_EVENT_QUEUE_SIZE);
}

}  // namespace

// Reads an entry without taking it; offset 0 is the oldest. Key kinds give their value (not their
// text), and every other kind gives its point.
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

// Closes the gap by moving each older entry one step forward and then advancing the tail. For
// example, with tail 3 and position 5, entry 5 takes entry 4 and entry 4 takes entry 3, and the
// tail becomes 4.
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
        // Steps backwards around the ring, so index 0 is followed by the last slot.
        int32_t before = at == 0 ? SWF_EVENT_QUEUE_SIZE - 1 : at - 1;
        queue->entries[at] = queue->entries[before];
        at = before;
    }
    queue->tail = advance(queue->tail);
    // Entries have moved, so the recorded index of the last pointer entry may be stale; clearing
    // it stops a following move from merging into the wrong slot.
    queue->lastPointer = SWF_EVENT_NO_POINTER;
    return 1;
}

// Turns one engine event into a queued entry or a direct action, and returns 0 when the event is
// refused. Key, pointer and value events are accepted only while playing. Sound and load events
// are refused only when stopped, so a paused player still handles them. Focus commands do not
// depend on the play state.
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
        // The event's value carries a pointer to the key's text. At most SWF_EVENT_TEXT_SIZE - 1
        // bytes are copied into the zeroed buffer, so the copy stays terminated.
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
        // The low byte of the code is used directly as the queue kind. Unlike keys, the result is
        // 1 even when the full ring dropped the event.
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
        // Set and clear act on the actors pool at once and need it to exist; without a pool they
        // are ignored and still return 1.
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
            // Uses the low 16 bits of the value as the sound instance; a completion callback goes
            // out only when the sound has an owning script object.
            SoundInstance* s = qva_actorsPoolFindSoundByInstance(
                player->pool, static_cast<uint16_t>(event->value & kWordMask));
            if (s != nullptr && s->owner != nullptr) {
                qv_scriptOnSoundComplete(player->script, static_cast<ScriptObject*>(s->owner));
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
        // Load events go to their handlers unless the player is stopped.
        return stopped ? 0 : swf_HandleLoadProgress(player, event);
    case SWF_EVENT_LOAD_DONE:
        return stopped ? 0 : swf_HandleLoadDone(player, event);
    default:
        return 1;
    }
}

// ---- load events ----

namespace {

// LoadKind values the events act on.
enum : uint32_t {
    kLoadMovie0 = 0, kLoadMovie2 = 2,
    kLoadVars3 = 3, kLoadVars5 = 5,
    kLoadVarsObject = 6, kLoadVarsObject10 = 10, kLoadVarsObject12 = 12,
    kLoadSound = 13,
    kXmlLoad = 14, kXmlSendAndLoad = 15,
    kMovieClipLoader = 16,
    kImportedMovie = 19,
};
// Kinds whose completion needs no action: loadDone returns 1 for them at once.
constexpr uint32_t kNothingKinds[] = {7, 8, 9, 17, 18};
// States written to a request when its load ends, before any callback runs.
constexpr uint8_t kStateRetry = 1;
constexpr uint8_t kStateDone = 2;
constexpr uint8_t kStreamedSoundInfo = 0x80;
constexpr uint32_t kSoundInfoWords = 4;
constexpr uint32_t kPlayParameterWords = 5;
constexpr uint32_t kPlayParameterLast = 20;
constexpr char kSwfExtension[] = ".swf";

// The script object that owns a load (kinds other than 19).
ScriptObject* ownerObject(const LoadRequest* request)
{
    // Kind 19 hands this same pointer to the parser instead of treating it as a script object.
    return static_cast<ScriptObject*>(request->owner);
}

bool inRange(uint32_t kind, uint32_t low, uint32_t high)
{
    return kind >= low && kind <= high;
}

bool isVarsObjectKind(uint32_t kind)
{
    // True for kinds 6, 10, 11 and 12.
    return kind == kLoadVarsObject || inRange(kind, kLoadVarsObject10, kLoadVarsObject12);
}

// Walks the waiting targets without taking them off.
template <typename Fn>
void forEachTarget(PlayerComponent* player, LoadRequest* request, Fn fn)
{
    // The count is read once and the list is left unchanged, so every progress event reaches the
    // same targets again. A path that does not resolve to a clip is skipped.
    TypedList* targets = &request->targets;
    uint32_t count = typed_list_count(targets);
    for (uint32_t i = 0; i < count; ++i) {
        auto* path = static_cast<const char*>(typed_list_getAt(targets, static_cast<int32_t>(i)));
        Actor* clip = nullptr;
        if (path != nullptr && qv_scriptResolveLoadTarget(player->script, path, &clip) != 0) {
            fn(clip);
        }
    }
}

// Takes every waiting target off, hands each resolved clip to fn, frees each path.
template <typename Fn>
void takeTargets(PlayerComponent* player, LoadRequest* request, Fn fn)
{
    // Always takes the first item, by seeking to 0 before reading, until the list is empty. Each
    // path is freed on the engine heap, whether or not it resolved to a clip.
    TypedList* targets = &request->targets;
    while (typed_list_count(targets) != 0) {
        typed_list_seek(targets, 0, 0);
        auto* path = static_cast<char*>(typed_list_next(targets));
        typed_list_removeItem(targets, path);
        Actor* clip = nullptr;
        if (path != nullptr && qv_scriptResolveLoadTarget(player->script, path, &clip) != 0) {
            fn(clip);
        }
        qv_knlFree(player->handle, path);
    }
}

// A loaded movie's URL query ("movie.swf?a=1") becomes variables of the clip.
void decodeQuery(PlayerComponent* player, Actor* clip, const char* url)
{
    // Only URLs containing ".swf" anywhere qualify, and the text after the first '?' is decoded.
    // For example, "movie.swf?a=1" gives "a=1".
    if (url == nullptr || std::strstr(url, kSwfExtension) == nullptr) {
        return;
    }
    const char* query = std::strchr(url, '?');
    if (query != nullptr) {
        qv_scriptDecodeUrlVarsIntoClip(player->script, clip, query + 1);
    }
}

void loadMovieInto(PlayerComponent* player, LoadRequest* request, Actor* clip)
{
    qv_vgiLoadMovie(player->vgi, clip, request->localPath, request->url);
    decodeQuery(player, clip, request->url);
}

// Only a download file that the engine itself made in its temporary folder may be deleted.
bool isOwnDownload(PlayerComponent* player, const LoadRequest* request)
{
    // Without the downloaded flag or a local path, the file is not treated as the engine's own and
    // is left in place.
    if (request->downloaded == 0 || request->localPath == nullptr) {
        return false;
    }
    // A zero size or a failed allocation also counts as not own, so the file is never removed in
    // those cases.
    uint32_t size = qva_actorsPoolTempFileNameSize(player->pool);
    if (size == 0) {
        return false;
    }
    auto* name = static_cast<char*>(qv_knlMalloc(player->handle, size));
    if (name == nullptr) {
        return false;
    }
    std::memset(name, 0, size);
    qva_actorsPoolTempFileName(player->pool, request->requestId, name);
    // Compared up to the name buffer's size, against the temporary file name the pool builds for
    // this request's id.
    bool same = std::strncmp(name, request->localPath, size) == 0;
    qv_knlFree(player->handle, name);
    return same;
}

int32_t loadFailed(PlayerComponent* player, LoadRequest* request, const EngineEvent* event)
{
    // Each branch tells the waiting scripts or clips that the load failed. The XML and movie kinds
    // also drop the request from the pool. The result is always 0.
    request->state = kStateRetry;
    uint32_t kind = request->kind;
    ScriptEngineContext* script = player->script;
    if (inRange(kind, kLoadVars3, kLoadVars5)) {
        takeTargets(player, request, [&](Actor* clip) {
            qv_vgiSendLoadedEvent(player->vgi, clip, 1);
            qv_scriptDecodeUrlVarsIntoClip(script, clip, nullptr);
        });
    } else if (isVarsObjectKind(kind)) {
        qv_scriptOnHttpLoaded(script, ownerObject(request), nullptr, event->status);
    } else if (kind == kLoadSound) {
        qv_scriptCallOnLoad(script, ownerObject(request), 0);
    } else if (kind == kXmlLoad || kind == kXmlSendAndLoad) {
        qv_scriptOnSendAndLoadReply(script, ownerObject(request), nullptr, event->status);
        // The reply is sent first, while the request is still valid, and only then is it removed.
        qva_actorsPoolRemoveRequest(player->pool, request);
    } else if (inRange(kind, kLoadMovie0, kLoadMovie2)) {
        qva_actorsPoolRemoveRequest(player->pool, request);
    } else if (kind == kMovieClipLoader) {
        takeTargets(player, request,
                    [&](Actor* clip) { qv_scriptOnLoadError(script, ownerObject(request), clip, event->failed); });
        // The download is deleted only after every target has been told of the error.
        if (isOwnDownload(player, request)) {
            qv_fileRemove(player->handle, request->localPath);
        }
    }
    return 0;
}

// Calls onLoad(1) and then plays the downloaded file as a sound instance owned by the request's
// owner. It returns 0 only when the parameter block cannot be allocated, and onLoad has already
// run by then.
int32_t playDownloadedSound(PlayerComponent* player, LoadRequest* request)
{
    qv_scriptCallOnLoad(player->script, ownerObject(request), 1);
    uint16_t instance = qva_actorsPoolGetSoundInstance(player->pool, 0, request->owner, 0);
    auto* params = static_cast<uintptr_t*>(qv_knlMalloc(player->handle, kPlayParameterWords * sizeof(uintptr_t)));
    if (params == nullptr) {
        return 0;
    }
    std::memset(params, 0, kPlayParameterWords * sizeof(uintptr_t));
    params[kPlayParameterWords - 1] = kPlayParameterLast;
    uintptr_t info[kSoundInfoWords] = {};
    uint8_t first = kStreamedSoundInfo;
    // Only the first byte of the first word gets the flag; the last word carries the file path.
    std::memcpy(&info[0], &first, 1);
    info[kSoundInfoWords - 1] = reinterpret_cast<uintptr_t>(request->localPath);
    qv_knlSoundPlay(player->handle, info, params, nullptr, 0, instance);
    qv_knlFree(player->handle, params);
    return 1;
}

int32_t loadDone(PlayerComponent* player, LoadRequest* request, const EngineEvent* event)
{
    request->state = kStateDone;
    uint32_t kind = request->kind;
    ScriptEngineContext* script = player->script;
    if (inRange(kind, kLoadMovie0, kLoadMovie2)) {
        takeTargets(player, request, [&](Actor* clip) { loadMovieInto(player, request, clip); });
        return 1;
    }
    if (inRange(kind, kLoadVars3, kLoadVars5)) {
        // The file is read once and shared by all targets, then freed after the last one.
        char* text = qv_vgiReadFile(player->handle, request->localPath);
        takeTargets(player, request, [&](Actor* clip) {
            qv_vgiSendLoadedEvent(player->vgi, clip, 1);
            qv_scriptDecodeUrlVarsIntoClip(script, clip, text);
        });
        qv_knlFree(player->handle, text);
        return 1;
    }
    if (isVarsObjectKind(kind)) {
        char* text = qv_vgiReadFile(player->handle, request->localPath);
        qv_scriptOnHttpLoaded(script, ownerObject(request), text, event->status);
        qv_knlFree(player->handle, text);
        return 1;
    }
    for (uint32_t k : kNothingKinds) {
        if (kind == k) {
            return 1;
        }
    }
    if (kind == kLoadSound) {
        return playDownloadedSound(player, request);
    }
    if (kind == kXmlLoad || kind == kXmlSendAndLoad) {
        char* text = qv_vgiReadFile(player->handle, request->localPath);
        // The event's status is passed only when the reply text could be read; otherwise 0 is
        // passed.
        int32_t r = qv_scriptOnSendAndLoadReply(script, ownerObject(request), text, text != nullptr ? event->status : 0);
        qva_actorsPoolRemoveRequest(player->pool, request);
        qv_knlFree(player->handle, text);
        return r;
    }
    if (kind == kMovieClipLoader) {
        takeTargets(player, request, [&](Actor* clip) {
            qv_scriptOnLoadComplete(script, ownerObject(request), clip);
            loadMovieInto(player, request, clip);
        });
        return 1;
    }
    if (kind == kImportedMovie) {
        // The owner pointer passes to the parser and is cleared, so the request no longer refers
        // to it.
        int32_t r = qva_parserLoadImportedMovie(player->parser, request->localPath, request->owner);
        request->owner = nullptr;
        return r;
    }
    // Kinds not handled above return 0.
    return 0;
}

}  // namespace

// Only kinds 0 to 2, 14, 16 and 18 are looked up; any other kind returns 1 with no action. A
// tracked kind with no matching request returns 0. Kind 18 has no branch below, so it only returns
// 1.
int32_t swf_HandleLoadProgress(PlayerComponent* player, const EngineEvent* event)
{
    if (player->pool == nullptr) {
        return 0;
    }
    uint32_t kind = event->loadKind;
    bool tracked = inRange(kind, kLoadMovie0, kLoadMovie2) || kind == kXmlLoad || kind == kMovieClipLoader ||
                   kind == 18;
    if (!tracked) {
        return 1;
    }
    LoadRequest* request = qva_actorsPoolFindRequest(player->pool, event->owner, event->url, kind);
    if (request == nullptr) {
        return 0;
    }
    if (inRange(kind, kLoadMovie0, kLoadMovie2) || kind == kXmlLoad) {
        int32_t flag = kind == kXmlLoad ? 1 : 0;
        forEachTarget(player, request, [&](Actor* clip) { qv_vgiSendLoadedEvent(player->vgi, clip, flag); });
    } else if (kind == kMovieClipLoader) {
        // The flag is read before the walk, so every target of one event gets the same callback:
        // onLoadStart on the first progress event, and onLoadProgress with the event's code and
        // value after that.
        bool started = request->started != 0;
        forEachTarget(player, request, [&](Actor* clip) {
            if (!started) {
                qv_scriptOnLoadStart(player->script, ownerObject(request), clip);
            } else {
                qv_scriptOnLoadProgress(player->script, ownerObject(request), clip, event->code,
                                        static_cast<uint32_t>(event->value));
            }
        });
        request->started = 1;
    }
    return 1;
}

int32_t swf_HandleLoadDone(PlayerComponent* player, const EngineEvent* event)
{
    if (player->pool == nullptr) {
        return 0;
    }
    LoadRequest* request = qva_actorsPoolFindRequest(player->pool, event->owner, event->url, event->loadKind);
    if (request == nullptr) {
        return 0;
    }
    // A non-empty local path that differs from the stored one replaces it with an engine-heap
    // copy. If the copy cannot be allocated, 0 is returned, the old path is kept and the load is
    // not finished.
    if (event->localPath != nullptr && event->localPath[0] != '\0' &&
        (request->localPath == nullptr || std::strcmp(event->localPath, request->localPath) != 0)) {
        size_t n = std::strlen(event->localPath);
        auto* copy = static_cast<char*>(qv_knlMalloc(player->handle, static_cast<uint32_t>(n + 1)));
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, event->localPath, n + 1);
        qv_knlFree(player->handle, request->localPath);
        request->localPath = copy;
    }
    // The event's failed field alone decides between the failure and completion handlers.
    return event->failed != 0 ? loadFailed(player, request, event) : loadDone(player, request, event);
}
