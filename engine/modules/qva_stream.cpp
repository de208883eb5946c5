// ByteStream over a buffered file or a memory block. Bit fields are read most significant bit
// first; the bit buffer keeps the unread low bits of the last byte and is dropped by every
// byte-level read and seek.
#include "qva_stream.h"

#include <cstring>

#include "qv_knl_memory.h"

namespace {

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kMaxBits = 32;

// Mask of the low `bits` bits, for example lowMask(3) = 7. The branch for 32 and above avoids a
// 32-bit shift by 32, which C++ leaves undefined, and yields 0xFFFFFFFF instead.
uint32_t lowMask(uint32_t bits)
{
    return bits >= kMaxBits ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// The file adapters cast the opaque backend back to a FileRecord. newStream stores them as
// function pointers, so the stream code reaches the backend without knowing its type.
int32_t fileRead(void* backend, void* buffer, uint32_t n)
{
    return qv_fileRead(static_cast<FileRecord*>(backend), buffer, n);
}

int32_t fileSeek(void* backend, int32_t offset, int32_t origin)
{
    return qv_fileSeek(static_cast<FileRecord*>(backend), offset, origin);
}

void fileClose(void* backend)
{
    qv_fileClose(static_cast<FileRecord*>(backend));
}

int32_t fileTell(void* backend)
{
    return qv_fileTell(static_cast<FileRecord*>(backend));
}

// The memory adapters do the same for a MemStream backend.
int32_t memRead(void* backend, void* buffer, uint32_t n)
{
    return qv_memStreamRead(static_cast<MemStream*>(backend), buffer, n);
}

int32_t memSeek(void* backend, int32_t offset, int32_t origin)
{
    return qv_memStreamSeek(static_cast<MemStream*>(backend), offset, origin);
}

void memClose(void* backend)
{
    qv_memStreamClose(static_cast<MemStream*>(backend));
}

int32_t memTell(void* backend)
{
    return qv_memStreamTell(static_cast<MemStream*>(backend));
}

// Allocates a stream, zeroes it and installs the adapter table for the backend type. Any type
// other than the file type gets the memory table. The backend pointer stays null, and the caller
// fills it in.
ByteStream* newStream(EngineHandle* handle, uint32_t backendType)
{
    auto* s = static_cast<ByteStream*>(qv_knlMalloc(handle, sizeof(ByteStream)));
    if (s == nullptr) {
        return nullptr;
    }
    // Clears the file origin and the sound-stream state too, so a sound block ahead of any
    // sound head reads zeros rather than garbage.
    std::memset(s, 0, sizeof *s);
    s->kind = QVA_STREAM_KIND;
    s->handle = handle;
    s->backendType = backendType;
    if (backendType == QVA_STREAM_BACKEND_FILE) {
        s->read = fileRead;
        s->seek = fileSeek;
        s->close = fileClose;
        s->tell = fileTell;
        s->unsupported = qv_fileUnsupported;
    } else {
        s->read = memRead;
        s->seek = memSeek;
        s->close = memClose;
        s->tell = memTell;
        s->unsupported = qv_memStreamUnsupported;
    }
    return s;
}

// Seeks the backend; absolute targets beyond 32 bits are clamped (the backend clamps again to
// its data).
int32_t backendSeek(ByteStream* s, int64_t offset, int32_t origin)
{
    // qva_streamSeek adds the unsigned base to the offset in 64 bits, so a target can exceed
    // INT32_MAX. For example, a base of 0x7FFFFFF0 plus an offset of 0x20 is clamped to INT32_MAX
    // before the 32-bit backend call.
    if (offset > INT32_MAX) {
        offset = INT32_MAX;
    }
    if (offset < INT32_MIN) {
        offset = INT32_MIN;
    }
    return s->seek(s->backend, static_cast<int32_t>(offset), origin);
}

// Reads n (<= 4) bytes little-endian; missing bytes count as 0.
uint32_t readLittle(ByteStream* s, uint32_t n)
{
    // The bytes start at zero, so bytes a short read never fills stay 0 in the result; n must be
    // at most 4.
    uint8_t bytes[4] = {};
    qva_streamRead(s, bytes, n);
    uint32_t v = 0;
    // Builds the value from the last byte down, so byte 0 is least significant. For example, bytes
    // 0x34 0x12 with n = 2 give 0x12, then 0x1234.
    for (uint32_t i = n; i > 0; --i) {
        v = (v << kBitsPerByte) | bytes[i - 1];
    }
    return v;
}

}  // namespace

// Opens the file and keeps a copy of the path. If either the open or the name allocation fails,
// the stream is freed and null is returned. A nonzero base makes stream position 0 the file's byte
// at baseOffset.
ByteStream* qva_streamOpenFile(EngineHandle* handle, const char* path, uint32_t baseOffset)
{
    if (path == nullptr) {
        return nullptr;
    }
    ByteStream* s = newStream(handle, QVA_STREAM_BACKEND_FILE);
    if (s == nullptr) {
        return nullptr;
    }
    s->backend = qv_fileOpen(handle, path, QVWA_FILE_READ);
    size_t length = std::strlen(path);
    // The name is allocated only after a successful open, so a null name covers both failures in
    // the check below.
    s->name = s->backend != nullptr ? static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(length + 1)))
                                    : nullptr;
    if (s->name == nullptr) {
        if (s->backend != nullptr) {
            qv_fileClose(static_cast<FileRecord*>(s->backend));
        }
        qv_knlFree(handle, s);
        return nullptr;
    }
    std::memcpy(s->name, path, length + 1);
    s->baseOffset = baseOffset;
    if (baseOffset != 0) {
        backendSeek(s, baseOffset, QVWA_SEEK_SET);
    }
    return s;
}

// Wraps the caller's bytes in a memory backend, passing the mode value 1 as is. A backend that
// fails to open frees the stream, and the base works as for files.
ByteStream* qva_streamOpenMemory(EngineHandle* handle, uint8_t* bytes, uint32_t length, uint32_t baseOffset)
{
    ByteStream* s = newStream(handle, QVA_STREAM_BACKEND_MEMORY);
    if (s == nullptr) {
        return nullptr;
    }
    constexpr uint32_t kMemoryStreamMode = 1;
    s->backend = qv_memStreamOpen(handle, bytes, length, kMemoryStreamMode);
    if (s->backend == nullptr) {
        qv_knlFree(handle, s);
        return nullptr;
    }
    s->baseOffset = baseOffset;
    if (baseOffset != 0) {
        backendSeek(s, baseOffset, QVWA_SEEK_SET);
    }
    return s;
}

// The backend is closed only when this is not a null stream. The name, the pending list and the
// stream itself are then freed with the stream's own handle.
void qva_streamClose(ByteStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    if (stream->nullStream == 0 && stream->backend != nullptr) {
        stream->close(stream->backend);
    }
    stream->backend = nullptr;
    qv_knlFree(stream->handle, stream->name);
    qva_streamPendingFree(stream, stream->handle);
    qv_knlFree(stream->handle, stream);
}

int32_t qva_streamRead(ByteStream* stream, void* buffer, uint32_t n)
{
    if (stream == nullptr || buffer == nullptr) {
        return 0;
    }
    // Every byte-level read drops the bit buffer, so a later bit read starts at the next byte
    // boundary.
    stream->bitCount = 0;
    // A null stream or a missing backend zero-fills the buffer and reports 0 bytes.
    if (stream->nullStream != 0 || stream->backend == nullptr) {
        std::memset(buffer, 0, n);
        return 0;
    }
    return stream->read(stream->backend, buffer, n);
}

uint8_t qva_streamReadByte(ByteStream* stream)
{
    uint8_t b = 0;
    // A short read or an error gives 0, the same value as a real zero byte.
    if (qva_streamRead(stream, &b, 1) < 1) {
        return 0;
    }
    return b;
}

uint16_t qva_streamReadU16(ByteStream* stream)
{
    return static_cast<uint16_t>(readLittle(stream, 2));
}

uint32_t qva_streamReadU24(ByteStream* stream)
{
    return readLittle(stream, 3);
}

uint32_t qva_streamReadU32(ByteStream* stream)
{
    return readLittle(stream, 4);
}

// Reads n bits, most significant first. For example, with 3 buffered bits 0b101 and n = 5, the
// result is first 0b10100 with 2 bits missing. A next byte 0b11xxxxxx supplies 0b11, so the result
// is 0b10111, and the byte's low 6 bits become the buffer with a count of 6.
uint32_t qva_streamReadBits(ByteStream* stream, uint32_t n)
{
    if (stream == nullptr || n == 0) {
        return 0;
    }
    // Skipping the leading n - 32 bits first means the value returned is the field's last 32 bits.
    if (n > kMaxBits) {
        // A width from a bad file: the high bits would leave the result anyway.
        qva_streamSkipBits(stream, n - kMaxBits);
        n = kMaxBits;
    }
    uint32_t c = stream->bitCount;
    uint32_t b = stream->bitBuffer;
    // Enough bits are buffered, so it takes the top n of them. For example, a buffer of 0b110101
    // with a count of 6 and n = 2 returns 0b11 and leaves 0b0101 with a count of 4.
    if (n <= c) {
        c -= n;
        stream->bitCount = static_cast<uint8_t>(c);
        stream->bitBuffer = static_cast<uint8_t>(b & lowMask(c));
        return (b >> c) & lowMask(n);
    }
    // 64 bits: n - c may be 32 when the buffer is empty.
    uint64_t result = static_cast<uint64_t>(b & lowMask(c)) << (n - c);
    uint32_t missing = n - c;
    while (missing > 0) {
        // Past the end, ReadByte gives 0, so the missing bits read as zeros.
        uint32_t byte = qva_streamReadByte(stream);  // clears the bit count
        if (missing >= kBitsPerByte) {
            missing -= kBitsPerByte;
            result |= static_cast<uint64_t>(byte) << missing;
        } else {
            uint32_t left = kBitsPerByte - missing;
            result |= byte >> left;
            stream->bitBuffer = static_cast<uint8_t>(byte & lowMask(left));
            stream->bitCount = static_cast<uint8_t>(left);
            missing = 0;
        }
    }
    return static_cast<uint32_t>(result);
}

// Sign-extends an n-bit field. For example, n = 4 and v = 0b1010 set every bit above bit 3, giving
// -6. With n of 0 or 32 or more, v is returned unchanged.
int32_t qva_streamReadSignedBits(ByteStream* stream, uint32_t n)
{
    uint32_t v = qva_streamReadBits(stream, n);
    if (n == 0 || n >= kMaxBits) {
        return static_cast<int32_t>(v);
    }
    if ((v >> (n - 1)) & 1u) {
        v |= ~lowMask(n);
    }
    return static_cast<int32_t>(v);
}

// Uses the buffered bits first, then skips whole bytes with a relative backend seek, then reads
// one byte for any remainder and keeps its unread low bits. For example, a count of 3 and n = 20
// leave 17 bits: a seek of 2 bytes, then one byte read with 7 bits kept.
void qva_streamSkipBits(ByteStream* stream, uint32_t n)
{
    if (stream == nullptr) {
        return;
    }
    uint32_t c = stream->bitCount;
    if (c > 0) {
        if (n <= c) {
            c -= n;
            stream->bitCount = static_cast<uint8_t>(c);
            stream->bitBuffer = static_cast<uint8_t>(stream->bitBuffer & lowMask(c));
            return;
        }
        n -= c;
        stream->bitCount = 0;
        stream->bitBuffer = 0;
    }
    // Without a backend, no seek is made; the remainder read then yields a zero byte.
    if (n / kBitsPerByte > 0 && stream->nullStream == 0 && stream->backend != nullptr) {
        backendSeek(stream, n / kBitsPerByte, QVWA_SEEK_CUR);
    }
    uint32_t rest = n % kBitsPerByte;
    if (rest != 0) {
        uint8_t byte = qva_streamReadByte(stream);
        uint32_t left = kBitsPerByte - rest;
        stream->bitBuffer = static_cast<uint8_t>(byte & lowMask(left));
        stream->bitCount = static_cast<uint8_t>(left);
    }
}

// Measures the string ahead without consuming it. It reads chunks until a zero byte, the end of
// data or an error, then seeks back by every byte read. The length is the count of bytes before
// the zero, or all bytes read when no zero appears; an error is returned after the seek back.
int32_t qva_streamStringLength(ByteStream* stream)
{
    if (stream == nullptr) {
        return 0;
    }
    uint8_t chunk[QVA_STREAM_STRING_CHUNK];
    int64_t total = 0;
    int64_t length = -1;
    int32_t error = 0;
    while (length < 0) {
        int32_t got = qva_streamRead(stream, chunk, QVA_STREAM_STRING_CHUNK);
        if (got < 0) {
            error = got;
            break;
        }
        if (got == 0) {
            length = total;
            break;
        }
        for (int32_t i = 0; i < got; ++i) {
            if (chunk[i] == 0) {
                length = total + i;
                break;
            }
        }
        total += got;
        if (stream->nullStream != 0) {
            break;
        }
    }
    // The seek back restores the position. The reads have already cleared the bit buffer, as any
    // byte read does.
    if (stream->nullStream == 0 && stream->backend != nullptr && total > 0) {
        backendSeek(stream, -total, QVWA_SEEK_CUR);
    }
    if (error < 0) {
        return error;
    }
    // Clamps the 64-bit count into 0..INT32_MAX.
    return static_cast<int32_t>(length < 0 ? 0 : (length > INT32_MAX ? INT32_MAX : length));
}

// An absolute seek is relative to the base, and the sum is computed in 64 bits so it cannot wrap
// before backendSeek clamps it. The bit buffer is dropped even when there is no backend to seek.
int32_t qva_streamSeek(ByteStream* stream, int32_t offset, int32_t origin)
{
    if (stream == nullptr) {
        return 0;
    }
    stream->bitCount = 0;
    stream->bitBuffer = 0;
    if (stream->nullStream != 0 || stream->backend == nullptr) {
        return 0;
    }
    int64_t target = offset;
    if (origin == QVWA_SEEK_SET) {
        target += stream->baseOffset;
    }
    return backendSeek(stream, target, origin);
}

int32_t qva_streamTell(ByteStream* stream)
{
    if (stream == nullptr || stream->nullStream != 0 || stream->backend == nullptr) {
        return 0;
    }
    // The difference is taken unsigned and then reinterpreted, so a position before the base reads
    // as negative. For example, a tell of 10 with a base of 16 gives -6.
    return static_cast<int32_t>(static_cast<uint32_t>(stream->tell(stream->backend)) - stream->baseOffset);
}

// Moves only the base used by later absolute seeks and tells; the current position is unchanged.
void qva_streamSetBase(ByteStream* stream, uint32_t offset)
{
    if (stream != nullptr) {
        stream->baseOffset = offset;
    }
}

// Returns the backend's data pointer only for a memory stream that is not a null stream.
uint8_t* qva_streamMemoryPointer(ByteStream* stream)
{
    if (stream == nullptr || stream->nullStream != 0 || stream->backendType != QVA_STREAM_BACKEND_MEMORY) {
        return nullptr;
    }
    return qv_memStreamData(static_cast<MemStream*>(stream->backend));
}

// Returns -2 when the stream has no memory backend; otherwise it returns the backend's own result.
int32_t qva_streamSetMemoryData(ByteStream* stream, uint8_t* bytes)
{
    constexpr int32_t kNotMemory = -2;
    if (stream == nullptr || stream->backendType != QVA_STREAM_BACKEND_MEMORY || stream->backend == nullptr) {
        return kNotMemory;
    }
    return qv_memStreamSetData(static_cast<MemStream*>(stream->backend), bytes);
}

// Prepends a key/value node, so a duplicate key shadows older nodes with that key. Returns 1 on
// success, or 0 when the stream is null or the allocation fails.
int32_t qva_streamPendingPush(ByteStream* stream, EngineHandle* handle, uint32_t key, uint32_t value)
{
    if (stream == nullptr) {
        return 0;
    }
    auto* node = static_cast<StreamPendingNode*>(qv_knlMalloc(handle, sizeof(StreamPendingNode)));
    if (node == nullptr) {
        return 0;
    }
    node->key = key;
    node->value = value;
    node->next = stream->pending;
    stream->pending = node;
    return 1;
}

// Removes the most recently pushed node with the key and returns its value. A missing key also
// returns 0, the same as a stored 0.
uint32_t qva_streamPendingTake(ByteStream* stream, EngineHandle* handle, uint32_t key)
{
    if (stream == nullptr) {
        return 0;
    }
    // Walking the links by pointer unlinks the head and inner nodes the same way.
    for (StreamPendingNode** link = &stream->pending; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            StreamPendingNode* node = *link;
            uint32_t value = node->value;
            *link = node->next;
            qv_knlFree(handle, node);
            return value;
        }
    }
    return 0;
}

// Frees every node with the given handle and leaves the list empty.
void qva_streamPendingFree(ByteStream* stream, EngineHandle* handle)
{
    if (stream == nullptr) {
        return;
    }
    StreamPendingNode* node = stream->pending;
    while (node != nullptr) {
        StreamPendingNode* next = node->next;
        qv_knlFree(handle, node);
        node = next;
    }
    stream->pending = nullptr;
}

// Clears only the list head; unlike qva_streamPendingFree, it frees no node.
void qva_streamPendingReset(ByteStream* stream)
{
    if (stream != nullptr) {
        stream->pending = nullptr;
    }
}
