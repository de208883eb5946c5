// Kernel services: forwards to the host's porting layer, the display frame, the sound and
// stream id maps with volume and pan, character-set conversions and the frame tick.
#include "qv_knlServices.h"

#include <cstring>

#include "basic_types.h"
#include "charset.h"
#include "qv_idx_list.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"

namespace {

// Result when the conversion wrote at most one unit; no buffer is handed back.
constexpr int32_t kConvertNone = -1;
// Result when the output size does not fit in 32 bits or the buffer cannot be allocated.
constexpr int32_t kConvertNoMemory = -11;
// An empty UTF-8 text converts to a buffer of this many zero bytes.
constexpr uint32_t kEmptyConversionSize = 4;
// Worst-case growth of CP949 to UTF-8 (a single byte can become three).
constexpr uint32_t kCp949ToUtf8Factor = 3;
// A 16-bit code unit takes at most three bytes in UTF-8, so n units need at most 3n + 1 bytes with
// the terminator.
constexpr uint32_t kUcs2Utf8Bytes = 3;
// Bytes below this are ASCII and stand for themselves in both UTF-8 and UCS-2.
constexpr uint32_t kAsciiLimit = 0x80;
// Keeps the low 16 bits, so an engine id of 0x10005 is handled as 5.
constexpr uint32_t kUnitMask = 0xFFFF;

// The engine handle of the object's context, or null when the object has no context; the maps and
// timers are allocated from it.
EngineHandle* handleOf(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    return context != nullptr ? context->handle : nullptr;
}

// Returns the address of the chosen map's head pointer, so callers can append to or unlink from
// the map in place, even when it is empty; null when the object has no context.
SoundIdMap** mapOf(const void* object, bool streams)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr) {
        return nullptr;
    }
    return streams ? &context->streamMap : &context->soundMap;
}

// The first entry with a matching engine id wins; 0 doubles as not found, so a host id of 0 cannot
// be told apart from a missing entry.
uint16_t mapToHost(const void* object, bool streams, uint16_t engineId)
{
    SoundIdMap** map = mapOf(object, streams);
    for (SoundIdMap* n = map != nullptr ? *map : nullptr; n != nullptr; n = n->next) {
        if (n->engineId == engineId) {
            return n->hostId;
        }
    }
    return 0;
}

// Reverse lookup by host id, again first match, 0 when absent.
uint16_t mapFromHost(const void* object, bool streams, uint16_t hostId)
{
    SoundIdMap** map = mapOf(object, streams);
    for (SoundIdMap* n = map != nullptr ? *map : nullptr; n != nullptr; n = n->next) {
        if (n->hostId == hostId) {
            return n->engineId;
        }
    }
    return 0;
}

// Appends at the tail without checking for an existing entry; lookups return the first match, so
// an older entry for the same engine id takes precedence. Returns 1 on success, 0 when there is no
// context, handle or memory.
int32_t mapAdd(const void* object, bool streams, uint16_t engineId, uint16_t hostId)
{
    SoundIdMap** map = mapOf(object, streams);
    EngineHandle* handle = handleOf(object);
    if (map == nullptr || handle == nullptr) {
        return 0;
    }
    auto* node = static_cast<SoundIdMap*>(qv_knlMalloc(handle, sizeof(SoundIdMap)));
    if (node == nullptr) {
        return 0;
    }
    node->engineId = engineId;
    node->hostId = hostId;
    node->next = nullptr;
    SoundIdMap** tail = map;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    return 1;
}

int32_t mapRemove(const void* object, bool streams, uint16_t hostId)
{
    SoundIdMap** map = mapOf(object, streams);
    EngineHandle* handle = handleOf(object);
    if (map == nullptr) {
        return 0;
    }
    // link walks the addresses of the next fields, so unlinking the head and unlinking a later
    // entry are the same assignment. Only the first entry with this host id goes.
    for (SoundIdMap** link = map; *link != nullptr; link = &(*link)->next) {
        if ((*link)->hostId == hostId) {
            SoundIdMap* node = *link;
            *link = node->next;
            qv_knlFree(handle, node);
            return 1;
        }
    }
    return 0;
}

// Frees the chain that starts at first (qv_knlSoundStop passes the map's head), then empties the
// map head so no freed entry stays reachable.
void mapFreeAll(const void* object, bool streams, SoundIdMap* first)
{
    EngineHandle* handle = handleOf(object);
    while (first != nullptr) {
        SoundIdMap* next = first->next;
        qv_knlFree(handle, first);
        first = next;
    }
    SoundIdMap** map = mapOf(object, streams);
    if (map != nullptr) {
        *map = nullptr;
    }
}

// The host id of an engine sound, asking the host for a new one the first time. 0: failure.
uint16_t hostIdFor(const void* object, bool streams, uint32_t engineId)
{
    // Example: the first play of engine id 7 asks the host for an id, say 12, and records 7 to 12;
    // later plays of 7 reuse 12 without asking. When the entry cannot be stored, 0 comes back and
    // nothing plays.
    QvHostContext host = qv_knlGetHostContext(object);
    uint16_t id = static_cast<uint16_t>(engineId & kUnitMask);
    uint16_t hostId = mapToHost(object, streams, id);
    if (hostId != 0) {
        return hostId;
    }
    hostId = streams ? qvwa_streamID(host) : qvwa_soundID(host);
    if (hostId == 0 || mapAdd(object, streams, id, hostId) == 0) {
        return 0;
    }
    return hostId;
}

typedef void (*HostIdOp)(QvHostContext, uint16_t);

// Pause / resume: engine id 0 means all (host id 0); an unknown id does nothing.
void forwardById(const void* object, bool streams, uint32_t engineId, HostIdOp op)
{
    // An id with no mapping returns here before the host is called, so the host only receives ids
    // it handed out, or 0.
    uint16_t id = static_cast<uint16_t>(engineId & kUnitMask);
    uint16_t hostId = 0;
    if (id != 0) {
        hostId = mapToHost(object, streams, id);
        if (hostId == 0) {
            return;
        }
    }
    op(qv_knlGetHostContext(object), hostId);
}

}  // namespace

// ---- forwards ----

int32_t qv_knlSetTimer(const void* object, uint32_t, uint32_t intervalMs, KnlFrameCallback,
                       uintptr_t)
{
    // Only the interval reaches the host, and the result is 1 whatever the host does.
    qvwa_knlSetTimer(qv_knlGetHostContext(object), intervalMs);
    return 1;
}

int32_t qv_knlCancelTimer(const void* object, uint32_t)
{
    qvwa_knlCancelTimer(qv_knlGetHostContext(object));
    return 1;
}

uint32_t qv_knlGetTickCount(const void* object)
{
    return qvwa_knlGetTickCount(qv_knlGetHostContext(object));
}

void qv_knlGetDateTime(QvDateTime* record)
{
    qvwa_knlGetDateTime(record);
}

void qv_knlGetTimeZone(QvTimeZone* record)
{
    qvwa_knlGetTimeZone(record);
}

int32_t qv_knlGetLocaleDateLength(EngineHandle* handle, int32_t form)
{
    return qvwa_knlGetLocaleDateLength(qv_knlGetHostContext(handle), form);
}

void qv_knlGetLocaleDate(EngineHandle* handle, int32_t form, char* buffer)
{
    qvwa_knlGetLocaleDate(qv_knlGetHostContext(handle), form, buffer);
}

int32_t qv_knlGetLocaleTimeLength(EngineHandle* handle, int32_t form)
{
    return qvwa_knlGetLocaleTimeLength(qv_knlGetHostContext(handle), form);
}

void qv_knlGetLocaleTime(EngineHandle* handle, char* buffer)
{
    // The host is always asked with form 0 here.
    qvwa_knlGetLocaleTime(qv_knlGetHostContext(handle), 0, buffer);
}

void qv_knlPointerStateChanged(EngineHandle* handle, int32_t state)
{
    qvwa_knlPointerStateChanged(qv_knlGetHostContext(handle), state);
}

void qv_knlSetHostOption(const void* object, const char* name, const char* value)
{
    qvwa_knlSetHostOption(qv_knlGetHostContext(object), name, value);
}

int32_t qv_knlFsCommand2(const void* object, const char* command, int32_t count,
                         const char* const* arguments)
{
    return qvwa_knlFsCommand2(qv_knlGetHostContext(object), command, count, arguments);
}

int32_t qv_knlGetCapabilities(const void* object, void* record)
{
    return qvwa_knlGetCapabilities(qv_knlGetHostContext(object), record);
}

int32_t qv_knlSetClipboard(EngineHandle* handle, const char* text)
{
    return qvwa_knlSetClipboard(qv_knlGetHostContext(handle), text);
}

void qv_knlReportError(EngineHandle* handle, int32_t code, const char* text)
{
    qvwa_knlReportError(qv_knlGetHostContext(handle), code, text);
}

void qv_knlTrace(EngineHandle* handle, const char* text)
{
    qvwa_knlTrace(qv_knlGetHostContext(handle), text);
}

int32_t qv_knlGetTempDir(EngineHandle* handle, char* buffer)
{
    // The buffer is zeroed first, so the copied text needs no terminator of its own and a 0 result
    // leaves an empty string; the buffer must hold QV_KNL_TEMP_DIR_SIZE bytes.
    std::memset(buffer, 0, QV_KNL_TEMP_DIR_SIZE);
    const char* dir = qvwa_knlGetTempDir(qv_knlGetHostContext(handle));
    if (dir == nullptr || dir[0] == '\0') {
        return 0;
    }
    // The host's text is outside data: measure within the buffer only.
    size_t length = strnlen(dir, QV_KNL_TEMP_DIR_SIZE);
    // A path that fills the whole buffer leaves no room for the terminator: with a size of 256, a
    // 256-byte path gives -1, while a 255-byte path is copied and byte 255 stays zero.
    if (length >= QV_KNL_TEMP_DIR_SIZE) {
        return -1;
    }
    std::memcpy(buffer, dir, length);
    return 1;
}

int32_t qv_knlExternalRequest(EngineHandle* handle, int32_t op, uintptr_t a1, uintptr_t a2,
                              uintptr_t a3, uintptr_t a4)
{
    return qvwa_knlExternalRequest(qv_knlGetHostContext(handle), op, a1, a2, a3, a4);
}

void qv_knlExternalRelease(EngineHandle* handle, uintptr_t value)
{
    qvwa_knlExternalRelease(qv_knlGetHostContext(handle), value);
}

int32_t qv_knlImeRequest(EngineHandle* handle, int32_t op, uintptr_t value)
{
    return qvwa_knlImeRequest(qv_knlGetHostContext(handle), op, value);
}

int32_t qv_displayGetFrameInfo(const void* object, FrameInfo* out)
{
    return qvwa_disGetFrameInfo(qv_knlGetHostContext(object), out);
}

int32_t qv_displayUpdate(EngineHandle* handle, FrameUpdate* update)
{
    return qvwa_disUpdate(qv_knlGetHostContext(handle), update);
}

void qv_knlFrameTick(EngineHandle* handle)
{
    // Plays one frame of the handle's player; a handle with no player is skipped.
    if (handle != nullptr && handle->player != nullptr) {
        swf_PlayFrame(handle->player, 0, 0);
    }
}

// ---- display frame ----

DisplayFrame* qv_displayFrameCreate(EngineContext* context)
{
    if (context == nullptr) {
        return nullptr;
    }
    // The frame comes from the context's heap and is zeroed, so every field but context starts at
    // zero; qv_displayFrameFree returns it through the same context's handle.
    auto* frame = static_cast<DisplayFrame*>(qv_knlMalloc(context->handle, sizeof(DisplayFrame)));
    if (frame == nullptr) {
        return nullptr;
    }
    std::memset(frame, 0, sizeof *frame);
    frame->context = context;
    return frame;
}

void qv_displayFrameFree(DisplayFrame* frame)
{
    if (frame != nullptr) {
        qv_knlFree(frame->context->handle, frame);
    }
}

int32_t qv_displayFrameGetInfo(DisplayFrame* frame, FrameInfo* out)
{
    if (frame == nullptr) {
        return 0;
    }
    return qv_displayGetFrameInfo(frame->context, out);
}

void qv_displayUpdatePartial(EngineHandle* handle)
{
    EngineContext* context = qv_knlGetContext(handle);
    if (context == nullptr) {
        return;
    }
    Rect16 box{context->dirtyBox[0], context->dirtyBox[1], context->dirtyBox[2],
               context->dirtyBox[3]};
    // The dirty box holds inclusive corners, so each size is the difference plus one: x1 10 and x2
    // 19 give a width of 10.
    FrameRect rect{box.x1, box.y1, static_cast<int16_t>(box.x2 - box.x1 + 1),
                   static_cast<int16_t>(box.y2 - box.y1 + 1)};
    // The update describes one rectangle and points at rect on this stack frame, so it is valid
    // only during the host call.
    FrameUpdate update{rect.x, rect.y, rect.w, rect.h, &rect, 1, 0};
    qv_displayUpdate(handle, &update);
    // The box is emptied only after the update has been sent, so the next frame gathers fresh
    // dirty area.
    std::memset(context->dirtyBox, 0, sizeof context->dirtyBox);
}

// ---- sound service ----

void qv_knlSoundPlay(const void* object, const void* format, const void* params,
                     const void* data, uint32_t length, uint32_t engineId)
{
    // Unlike pause and resume, play creates a mapping on first use through hostIdFor.
    uint16_t hostId = hostIdFor(object, false, engineId);
    if (hostId != 0) {
        qvwa_soundPlay(qv_knlGetHostContext(object), format, params, data, length, hostId);
    }
}

void qv_knlStreamPlay(const void* object, const void* format, const void* data, uint32_t length,
                      uint32_t engineId, uint32_t flag)
{
    uint16_t hostId = hostIdFor(object, true, engineId);
    if (hostId != 0) {
        qvwa_streamPlay(qv_knlGetHostContext(object), format, data, length, hostId, flag);
    }
}

void qv_knlSoundPause(const void* object, uint32_t engineId)
{
    forwardById(object, false, engineId, qvwa_soundPause);
}

void qv_knlSoundResume(const void* object, uint32_t engineId)
{
    forwardById(object, false, engineId, qvwa_soundResume);
}

void qv_knlSoundStop(const void* object, uint32_t engineId)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr) {
        return;
    }
    uint16_t id = static_cast<uint16_t>(engineId & kUnitMask);
    if (id == 0) {
        // Stopping every sound also frees the whole sound map, so the next play of any engine id
        // gets a fresh host id.
        mapFreeAll(object, false, context->soundMap);
        qvwa_soundStop(context->hostContext, 0);
        return;
    }
    uint16_t hostId = mapToHost(object, false, id);
    if (hostId == 0) {
        return;
    }
    // The mapping is dropped before the host is told to stop, so a later play of the same engine
    // id asks the host for a new id.
    mapRemove(object, false, hostId);
    qvwa_soundStop(context->hostContext, hostId);
}

void qv_knlStreamPause(const void* object, uint32_t engineId)
{
    forwardById(object, true, engineId, qvwa_streamPause);
}

void qv_knlStreamResume(const void* object, uint32_t engineId)
{
    forwardById(object, true, engineId, qvwa_streamResume);
}

void qv_knlStreamStop(const void* object, uint32_t engineId)
{
    uint16_t id = static_cast<uint16_t>(engineId & kUnitMask);
    if (id == 0) {
        // Stopping every stream keeps the map.
        qvwa_streamStop(qv_knlGetHostContext(object), 0);
        return;
    }
    uint16_t hostId = mapToHost(object, true, id);
    if (hostId == 0) {
        return;
    }
    mapRemove(object, true, hostId);
    qvwa_streamStop(qv_knlGetHostContext(object), hostId);
}

void qv_knlSetVolume(const void* object, int32_t volume)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr) {
        return;
    }
    // Example: a volume of -5 is kept as -5 and returned by qv_knlGetVolume, while the host gets
    // 0.
    context->volume = volume;
    // The kept value stays as set; the host only ever sees its range.
    int32_t sent = volume < 0 ? 0 : (volume > QV_KNL_VOLUME_MAX ? QV_KNL_VOLUME_MAX : volume);
    // Scales the clamped value from 0..QV_KNL_VOLUME_MAX to 0..(1 << QV_KNL_VOLUME_SHIFT): the
    // maximum sends exactly 1 << QV_KNL_VOLUME_SHIFT, and half the maximum about half of that.
    qvwa_soundSetVolume(context->hostContext, (sent << QV_KNL_VOLUME_SHIFT) / QV_KNL_VOLUME_MAX);
}

int32_t qv_knlGetVolume(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    return context != nullptr ? context->volume : 0;
}

void qv_knlSetPan(const void* object, int32_t pan)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr) {
        return;
    }
    context->pan = pan;
    // The host sees the pan clamped to QV_KNL_PAN_MIN..QV_KNL_PAN_MAX, while qv_knlGetPan returns
    // it as set, like the volume.
    int32_t sent = pan < QV_KNL_PAN_MIN ? QV_KNL_PAN_MIN : (pan > QV_KNL_PAN_MAX ? QV_KNL_PAN_MAX : pan);
    qvwa_soundSetPan(context->hostContext, sent);
}

int32_t qv_knlGetPan(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    return context != nullptr ? context->pan : 0;
}

uint16_t qv_knlSoundIdToHost(const void* object, uint16_t engineId)
{
    return mapToHost(object, false, engineId);
}

uint16_t qv_knlSoundIdFromHost(const void* object, uint16_t hostId)
{
    return mapFromHost(object, false, hostId);
}

int32_t qv_knlSoundIdAdd(const void* object, uint16_t engineId, uint16_t hostId)
{
    return mapAdd(object, false, engineId, hostId);
}

int32_t qv_knlSoundIdRemove(const void* object, uint16_t hostId)
{
    return mapRemove(object, false, hostId);
}

void qv_knlSoundIdFreeAll(const void* object, SoundIdMap* first)
{
    mapFreeAll(object, false, first);
}

uint16_t qv_knlStreamIdToHost(const void* object, uint16_t engineId)
{
    return mapToHost(object, true, engineId);
}

uint16_t qv_knlStreamIdFromHost(const void* object, uint16_t hostId)
{
    return mapFromHost(object, true, hostId);
}

int32_t qv_knlStreamIdAdd(const void* object, uint16_t engineId, uint16_t hostId)
{
    return mapAdd(object, true, engineId, hostId);
}

int32_t qv_knlStreamIdRemove(const void* object, uint16_t hostId)
{
    return mapRemove(object, true, hostId);
}

void qv_knlStreamIdFreeAll(const void* object, SoundIdMap* first)
{
    mapFreeAll(object, true, first);
}

// ---- character sets ----

namespace {

typedef int32_t (*ConvertFn)(uint8_t*, const uint8_t*);

// Converts a NUL-terminated text into a new buffer from handle, sized factor bytes per input byte
// plus one. *out is null unless 0 is returned; on success the caller owns the buffer.
int32_t convertCopy(EngineHandle* handle, const char* text, char** out, uint32_t factor,
                    ConvertFn convert)
{
    *out = nullptr;
    size_t length = text != nullptr ? std::strlen(text) : 0;
    // Null and empty texts both succeed with a buffer of zero bytes and no conversion.
    if (length == 0) {
        auto* empty = static_cast<char*>(qv_knlMalloc(handle, kEmptyConversionSize));
        if (empty == nullptr) {
            return kConvertNoMemory;
        }
        std::memset(empty, 0, kEmptyConversionSize);
        *out = empty;
        return 0;
    }
    // Example: 10 input bytes at factor 3 need 31 bytes. The 64-bit product is checked before it
    // is narrowed to the allocator's 32-bit size.
    uint64_t size = static_cast<uint64_t>(length) * factor + 1;
    if (size > UINT32_MAX) {
        return kConvertNoMemory;
    }
    auto* buffer = static_cast<uint8_t*>(qv_knlMalloc(handle, static_cast<uint32_t>(size)));
    if (buffer == nullptr) {
        return kConvertNoMemory;
    }
    int32_t written = convert(buffer, reinterpret_cast<const uint8_t*>(text));
    // A count of 0 or 1 counts as nothing converted: the buffer is freed and kConvertNone
    // returned.
    if (written <= 1) {
        qv_knlFree(handle, buffer);
        return kConvertNone;
    }
    *out = reinterpret_cast<char*>(buffer);
    return 0;
}

int32_t utf8ToCp949(uint8_t* dst, const uint8_t* src)
{
    return Utf8ToCp949(dst, src);
}

int32_t cp949ToUtf8(uint8_t* dst, const uint8_t* src)
{
    return Cp949ToUtf8(dst, src);
}

}  // namespace

int32_t qv_strUtf8ToCp949(EngineHandle* handle, const char* text, char** out)
{
    // Factor 1 gives an output buffer of the input's length plus one byte.
    return convertCopy(handle, text, out, 1, utf8ToCp949);
}

int32_t qv_strCp949ToUtf8(EngineHandle* handle, const char* text, char** out)
{
    return convertCopy(handle, text, out, kCp949ToUtf8Factor, cp949ToUtf8);
}

int32_t qv_charUcs2ToUtf8(char* out, uint32_t code)
{
    // Only the low 16 bits of the code are encoded; the number of bytes written is returned.
    return Utf8EncodeChar(reinterpret_cast<uint8_t*>(out), static_cast<uint16_t>(code & kUnitMask));
}

int32_t qv_charUtf8ToUcs2(uint16_t* out, const char* text)
{
    return Utf8DecodeChar(out, reinterpret_cast<const uint8_t*>(text));
}

// Builds a NUL-terminated UTF-8 copy of a zero-terminated UCS-2 text in a buffer from handle; *out
// stays null when the size overflows or memory runs out. A null text gives a one-byte empty
// string.
void qv_strUcs2ToUtf8(EngineHandle* handle, char** out, const uint16_t* text)
{
    *out = nullptr;
    uint32_t units = 0;
    while (text != nullptr && text[units] != 0) {
        ++units;
    }
    // Example: 2 units need at most 7 bytes, three per unit plus the terminator.
    uint64_t size = static_cast<uint64_t>(units) * kUcs2Utf8Bytes + 1;
    if (size > UINT32_MAX) {
        return;
    }
    auto* buffer = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(size)));
    if (buffer == nullptr) {
        return;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < units; ++i) {
        // Each unit's encoded length advances the write offset; the sizing above keeps it inside
        // the buffer.
        at += static_cast<uint32_t>(qv_charUcs2ToUtf8(buffer + at, text[i]));
    }
    buffer[at] = '\0';
    *out = buffer;
}

void qv_strUtf8ToUcs2(EngineHandle* handle, uint16_t** out, const char* text)
{
    *out = nullptr;
    // A null text converts like an empty one, giving a buffer that holds only the terminating
    // unit.
    const char* source = text != nullptr ? text : "";
    int32_t chars = basic_types_strCharCount(source, 1);
    if (chars < 0) {
        chars = 0;
    }
    // Two bytes per character plus the terminating unit. Every unit written below comes from
    // at least one source byte, so the units never outnumber the bytes; bound by those too.
    size_t bytes = std::strlen(source);
    // Example: "aé" is 3 bytes and 2 characters, so capacity is 3 and 8 bytes are allocated.
    uint64_t capacity = static_cast<uint64_t>(chars) > bytes ? chars : bytes;
    uint64_t size = capacity * sizeof(uint16_t) + sizeof(uint16_t);
    if (size > UINT32_MAX) {
        return;
    }
    auto* buffer = static_cast<uint16_t*>(qv_knlMalloc(handle, static_cast<uint32_t>(size)));
    if (buffer == nullptr) {
        return;
    }
    uint32_t at = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(source);
    // Stops at the source terminator or after capacity units, whichever comes first, so buffer[at]
    // below always lies inside the allocation.
    while (*p != 0 && at < capacity) {
        if (*p < kAsciiLimit) {
            // ASCII bytes are copied as one unit each, without decoding.
            buffer[at++] = *p++;
            continue;
        }
        uint16_t code = 0;
        int32_t used = Utf8DecodeChar(&code, p);
        // A sequence cut short by the NUL decodes to nothing and stops at the terminator.
        if (code == 0 || used <= 0) {
            p += used > 0 ? used : 0;
            break;
        }
        buffer[at++] = code;
        p += used;
    }
    buffer[at] = 0;
    *out = buffer;
}

// ---- timer list and deferred events ----

KnlTimer* qv_knlTimerCreate(const void* object, uint32_t id, uint32_t delayMs,
                            KnlTimerCallback callback, uintptr_t user)
{
    EngineHandle* handle = handleOf(object);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* timer = static_cast<KnlTimer*>(qv_knlMalloc(handle, sizeof(KnlTimer)));
    if (timer == nullptr) {
        return nullptr;
    }
    // The owner is kept for matching in remove and find and is passed back to the callback. The
    // timer is not queued until qv_knlTimerInsert.
    timer->owner = const_cast<void*>(object);
    timer->id = id;
    timer->callback = callback;
    timer->user = user;
    // The due tick wraps with the 32-bit clock; qv_knlTimerRun compares against it with a signed
    // difference.
    timer->dueTick = qv_knlGetTickCount(object) + delayMs;
    return timer;
}

int32_t qv_knlTimerInsert(const void* object, KnlTimer* timer)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->timers == nullptr || timer == nullptr) {
        return 0;
    }
    IndexedList* list = context->timers;
    int32_t count = qv_knlListCount(list);
    int32_t at = 0;
    // Finds the first timer due strictly later, so timers with equal due ticks fire in insertion
    // order. Example: due ticks 100, 200, 200, 300 and a new 200 give index 3, after both 200s.
    while (at < count) {
        auto* other = static_cast<KnlTimer*>(qv_idxListGet(list, at));
        if (other != nullptr && other->dueTick > timer->dueTick) {
            break;
        }
        ++at;
    }
    int32_t result = at == count ? qv_idxListAppend(list, timer) : qv_idxListInsertAt(list, timer, at);
    // The list's 0 for success becomes 1 here. On failure the result is 0 and the timer is not in
    // the list, so the caller still owns it.
    return result == 0 ? 1 : 0;
}

namespace {

// Linear scan for the first timer with this owner and id; -1 when none.
int32_t timerIndex(IndexedList* list, void* owner, uint32_t id)
{
    int32_t count = qv_knlListCount(list);
    for (int32_t i = 0; i < count; ++i) {
        auto* timer = static_cast<KnlTimer*>(qv_idxListGet(list, i));
        if (timer != nullptr && timer->owner == owner && timer->id == id) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int32_t qv_knlTimerRemove(const void* object, void* owner, uint32_t id)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->timers == nullptr) {
        return 0;
    }
    int32_t i = timerIndex(context->timers, owner, id);
    if (i < 0) {
        return 0;
    }
    // The payload is read before removal because removing frees only the list node; the timer
    // itself is freed next with the context's handle.
    void* timer = qv_idxListGet(context->timers, i);
    qv_idxListRemoveAt(context->timers, i);
    qv_knlFree(context->handle, timer);
    return 1;
}

KnlTimer* qv_knlTimerFind(const void* object, void* owner, uint32_t id)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->timers == nullptr) {
        return nullptr;
    }
    int32_t i = timerIndex(context->timers, owner, id);
    // The returned timer stays in the list, which still owns it; remove or firing frees it.
    return i < 0 ? nullptr : static_cast<KnlTimer*>(qv_idxListGet(context->timers, i));
}

int32_t qv_knlTimerRun(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->timers == nullptr) {
        return 0;
    }
    // Now is sampled once per run, so timers whose due tick lies after this sample wait for a
    // later run.
    uint32_t now = qv_knlGetTickCount(object);
    int32_t fired = 0;
    while (qv_knlListCount(context->timers) > 0) {
        auto* timer = static_cast<KnlTimer*>(qv_idxListGet(context->timers, 0));
        // Due when now has reached the due tick (wrapping clock: signed difference).
        if (timer == nullptr || static_cast<int32_t>(now - timer->dueTick) < 0) {
            break;
        }
        // The timer leaves the list before its callback runs, so the callback can insert or remove
        // timers without meeting this one; the timer is freed right after.
        qv_knlListTakeFirst(context->timers);
        if (timer->callback != nullptr) {
            timer->callback(timer->owner, timer->id, timer->user);
        }
        qv_knlFree(context->handle, timer);
        ++fired;
    }
    return fired;
}

int32_t qv_knlPostDeferredEvent(const void* object, KnlDeferredEvent* record)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->deferredEvents == nullptr || record == nullptr) {
        return 0;
    }
    // Events queue at the tail and dispatch takes them from the head, one per call, in posting
    // order. From here the queue owns the record: dispatch frees it with the context's handle.
    return qv_idxListAppend(context->deferredEvents, record) == 0 ? 1 : 0;
}

int32_t qv_knlDispatchDeferredEvent(const void* object)
{
    EngineContext* context = qv_knlGetContext(object);
    if (context == nullptr || context->deferredEvents == nullptr) {
        return 0;
    }
    auto* record = static_cast<KnlDeferredEvent*>(qv_knlListTakeFirst(context->deferredEvents));
    if (record == nullptr) {
        return 0;
    }
    // A record whose type is below QV_KNL_DEFERRED_MIN_TYPE, or whose handle has no player, is
    // only freed.
    if (record->event.type >= QV_KNL_DEFERRED_MIN_TYPE && record->handle != nullptr &&
        record->handle->player != nullptr) {
        swf_PlayerHandleEventSlot(record->handle, &record->event);
    }
    qv_knlFree(context->handle, record);
    // 1 means one record was taken and freed, whether or not it was delivered; 0 means the queue
    // was empty.
    return 1;
}
