// Buffered files over the host's file calls, memory streams, and media-type sniffing.
//
// The file window: 4096 bytes; after every refill the current position sits 2048 bytes into
// it, so backward seeks of up to 2048 bytes cost no host call. Seeks never touch the host;
// a read that does not fit the window goes to the host once for the caller's bytes and once
// for the refill.
#include "qv_fileio.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_porting.h"

namespace {

// Module path and line number printed by QV_ASSERT for an unknown seek origin.
const char* const kModule = "modules/qv_fileio";
constexpr int kLineBadOrigin = 265;

// "FILE" is matched without regard to case, while "://" must match exactly; 7 is the length of the
// whole prefix.
constexpr char kSchemeName[] = "FILE";
constexpr size_t kSchemeNameLength = 4;
constexpr char kSchemeSeparator[] = "://";
constexpr size_t kSchemeLength = 7;  // "file://"

// Bytes the sniffer looks at, and the fewest it needs.
constexpr uint32_t kSniffBytes = 4;
constexpr uint32_t kSniffMinimum = 3;

QvHostContext hostOf(const FileRecord* record)
{
    return qv_knlGetHostContext(record->handle);
}

// Uppercases ASCII letters only.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The path without a "file://" prefix in any case.
const char* stripScheme(const char* path)
{
    for (size_t i = 0; i < kSchemeNameLength; ++i) {
        if (upper(path[i]) != kSchemeName[i]) {
            return path;
        }
    }
    return std::strncmp(path + kSchemeNameLength, kSchemeSeparator, kSchemeLength - kSchemeNameLength) == 0
               ? path + kSchemeLength
               : path;
}

// Places the window so that `position` lies 2048 bytes into it (or at it, near the start).
void anchor(FileRecord* record, uint32_t position)
{
    // For example, position 5000 gives base 2952 and offset 2048, while position 1000 gives base 0
    // and offset 1000. Setting windowFill to 0 empties the window, so the next read goes to the
    // host.
    if (position < QV_FILE_WINDOW_BEHIND) {
        record->windowBase = 0;
        record->windowOffset = position;
    } else {
        record->windowBase = position - QV_FILE_WINDOW_BEHIND;
        record->windowOffset = QV_FILE_WINDOW_BEHIND;
    }
    record->windowFill = 0;
}

// The logical file position, which holds even while the window is empty.
uint32_t position(const FileRecord* record)
{
    return record->windowBase + record->windowOffset;
}

}  // namespace

// Strips the scheme, copies the path into the record, opens the host file, learns the size by
// seeking to the end and back, and then allocates the window. Any failure releases what was
// already taken and returns null.
FileRecord* qv_fileOpen(EngineHandle* handle, const char* path, uint32_t mode)
{
    if (handle == nullptr || path == nullptr) {
        return nullptr;
    }
    const char* plain = stripScheme(path);
    size_t length = std::strlen(plain);
    // A path that does not fit the field is refused rather than cut.
    if (length >= QV_FILE_PATH_FIELD) {
        return nullptr;
    }
    auto* record = static_cast<FileRecord*>(qv_knlMalloc(handle, sizeof(FileRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    // Zeroing starts the window empty at position 0.
    std::memset(record, 0, sizeof *record);
    record->kind = QV_FILE_KIND;
    record->handle = handle;
    record->openMode = mode;
    std::memcpy(record->path, plain, length + 1);
    QvHostContext host = hostOf(record);
    record->hostFile = qvwa_fileOpen(host, record->path, mode);
    if (record->hostFile == nullptr) {
        qv_knlFree(handle, record);
        return nullptr;
    }
    int32_t size = -1;
    // A file whose size cannot be learned is not opened: the size stays -1 and no window is
    // allocated.
    if (qvwa_fileSeek(host, record->hostFile, 0, QVWA_SEEK_END) == 0) {
        size = qvwa_fileTell(host, record->hostFile);
    }
    if (size >= 0 && qvwa_fileSeek(host, record->hostFile, 0, QVWA_SEEK_SET) != 0) {
        size = -1;
    }
    record->window = size >= 0 ? static_cast<uint8_t*>(qv_knlMalloc(handle, QV_FILE_WINDOW_SIZE)) : nullptr;
    if (record->window == nullptr) {
        qvwa_fileClose(host, record->hostFile);
        qv_knlFree(handle, record);
        return nullptr;
    }
    record->fileSize = static_cast<uint32_t>(size);
    return record;
}

void qv_fileClose(FileRecord* record)
{
    if (record == nullptr) {
        return;
    }
    qv_knlFree(record->handle, record->window);
    qvwa_fileClose(hostOf(record), record->hostFile);
    qv_knlFree(record->handle, record);
}

// Clamps the target to 0..fileSize without calling the host, and always returns 0. For example,
// with fileSize 10000, SEEK_END -20000 gives 0. An unknown origin prints the assertion line and
// seeks to 0.
int32_t qv_fileSeek(FileRecord* record, int32_t offset, int32_t origin)
{
    if (record == nullptr) {
        return 0;
    }
    int64_t target;
    switch (origin) {
    case QVWA_SEEK_SET:
        target = offset;
        break;
    case QVWA_SEEK_CUR:
        target = static_cast<int64_t>(position(record)) + offset;
        break;
    case QVWA_SEEK_END:
        target = static_cast<int64_t>(record->fileSize) + offset;
        break;
    default:
        QV_ASSERT(kModule, kLineBadOrigin);
        target = 0;
        break;
    }
    if (target < 0) {
        target = 0;
    }
    if (target > record->fileSize) {
        target = record->fileSize;
    }
    auto t = static_cast<uint32_t>(target);
    record->requestedPosition = t;
    // A target inside the filled window only moves the offset. For example, with base 2952 and
    // fill 4096, target 3000 gives offset 48, while target 8000 re-anchors at base 5952 with the
    // window empty.
    if (t >= record->windowBase && t - record->windowBase < record->windowFill) {
        record->windowOffset = t - record->windowBase;
    } else {
        anchor(record, t);
    }
    return 0;
}

int32_t qv_fileTell(FileRecord* record)
{
    return record != nullptr ? static_cast<int32_t>(position(record)) : 0;
}

// Served from the window when all n bytes are there. Otherwise the host seeks to the logical
// position, reads the caller's bytes directly, re-anchors at the host's new position, and refills
// the window around it. The result may be a short count, and it is -1 when the host seek or read
// fails.
int32_t qv_fileRead(FileRecord* record, void* buffer, uint32_t n)
{
    if (record == nullptr || buffer == nullptr || n == 0) {
        return 0;
    }
    // After an anchor the offset can exceed a fill of 0, and this test sends such reads to the
    // host.
    if (record->windowOffset <= record->windowFill && record->windowFill - record->windowOffset >= n) {
        std::memcpy(buffer, record->window + record->windowOffset, n);
        record->windowOffset += n;
        return static_cast<int32_t>(n);
    }
    QvHostContext host = hostOf(record);
    uint32_t start = position(record);
    if (qvwa_fileSeek(host, record->hostFile, static_cast<int32_t>(start), QVWA_SEEK_SET) != 0) {
        return -1;
    }
    int32_t count = qvwa_fileRead(host, record->hostFile, buffer, n);
    if (count < 0) {
        anchor(record, start);
        return -1;
    }
    int32_t told = qvwa_fileTell(host, record->hostFile);
    // If the host cannot report its position, it is taken to be start + count.
    uint32_t now = told >= 0 ? static_cast<uint32_t>(told) : start + static_cast<uint32_t>(count);
    anchor(record, now);
    // The caller's bytes were delivered: a failed refill only leaves the window empty.
    if (qvwa_fileSeek(host, record->hostFile, static_cast<int32_t>(record->windowBase), QVWA_SEEK_SET) != 0) {
        return count;
    }
    // For example, after a read ending at 6000 the window covers 3952 onward, so a following read
    // at 6000 is served from offset 2048. The fill is short near the end of the file.
    int32_t fill = qvwa_fileRead(host, record->hostFile, record->window, QV_FILE_WINDOW_SIZE);
    record->windowFill = fill > 0 ? static_cast<uint32_t>(fill) : 0;
    return count;
}

// Writes go straight to the host at the logical position and extend fileSize when they reach past
// it. A failed host seek or write counts as 0 bytes written.
int32_t qv_fileWrite(FileRecord* record, const void* bytes, uint32_t n)
{
    if (record == nullptr || bytes == nullptr) {
        return 0;
    }
    QvHostContext host = hostOf(record);
    uint32_t start = position(record);
    int32_t written = 0;
    if (qvwa_fileSeek(host, record->hostFile, static_cast<int32_t>(start), QVWA_SEEK_SET) == 0) {
        written = qvwa_fileWrite(host, record->hostFile, bytes, n);
    }
    if (written < 0) {
        written = 0;
    }
    uint32_t end = start + static_cast<uint32_t>(written);
    if (end > record->fileSize) {
        record->fileSize = end;
    }
    // The window's bytes no longer match the file: empty it.
    anchor(record, end);
    return written;
}

int32_t qv_fileRemove(EngineHandle* handle, const char* path)
{
    return qvwa_fileRemove(qv_knlGetHostContext(handle), path);
}

int32_t qv_fileUnsupported(void* /*backend*/)
{
    return -1;
}

// Wraps the caller's bytes without owning them, or allocates `size` bytes (the default size when
// `size` is 0) and owns them; `size` is stored as given.
MemStream* qv_memStreamOpen(EngineHandle* handle, uint8_t* bytes, uint32_t size, uint32_t mode)
{
    auto* stream = static_cast<MemStream*>(qv_knlMalloc(handle, sizeof(MemStream)));
    if (stream == nullptr) {
        return nullptr;
    }
    stream->kind = QV_MEMSTREAM_KIND;
    stream->handle = handle;
    stream->mode = mode;
    stream->size = size;
    stream->position = 0;
    stream->data = bytes;
    stream->owned = 0;
    if (bytes == nullptr) {
        stream->data = static_cast<uint8_t*>(qv_knlMalloc(handle, size != 0 ? size : QV_MEMSTREAM_DEFAULT_SIZE));
        if (stream->data == nullptr) {
            qv_knlFree(handle, stream);
            return nullptr;
        }
        stream->owned = 1;
    }
    return stream;
}

int32_t qv_memStreamRead(MemStream* stream, void* buffer, uint32_t n)
{
    if (stream == nullptr || buffer == nullptr || stream->data == nullptr || stream->position >= stream->size) {
        return 0;
    }
    uint32_t left = stream->size - stream->position;
    uint32_t k = n < left ? n : left;
    std::memcpy(buffer, stream->data + stream->position, k);
    stream->position += k;
    return static_cast<int32_t>(k);
}

// Clamps to 0..size, leaves the position alone for an unknown origin, and returns the new
// position, whereas qv_fileSeek always returns 0.
int32_t qv_memStreamSeek(MemStream* stream, int32_t offset, int32_t origin)
{
    if (stream == nullptr) {
        return 0;
    }
    int64_t target = stream->position;
    if (origin == QVWA_SEEK_SET) {
        target = offset;
    } else if (origin == QVWA_SEEK_CUR) {
        target += offset;
    } else if (origin == QVWA_SEEK_END) {
        target = static_cast<int64_t>(stream->size) + offset;
    }
    if (target < 0) {
        target = 0;
    }
    if (target > stream->size) {
        target = stream->size;
    }
    stream->position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(stream->position);
}

int32_t qv_memStreamTell(MemStream* stream)
{
    return stream != nullptr ? static_cast<int32_t>(stream->position) : 0;
}

// The bytes at the current position; null for a record of another kind.
uint8_t* qv_memStreamData(MemStream* stream)
{
    if (stream == nullptr || stream->kind != QV_MEMSTREAM_KIND || stream->data == nullptr) {
        return nullptr;
    }
    return stream->data + stream->position;
}

void qv_memStreamClose(MemStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    // Caller-supplied bytes are left to the caller.
    if (stream->owned != 0) {
        qv_knlFree(stream->handle, stream->data);
    }
    qv_knlFree(stream->handle, stream);
}

int32_t qv_memStreamUnsupported(void* /*backend*/)
{
    return -1;
}

// Swaps the data pointer only; the size and ownership stay as they were.
int32_t qv_memStreamSetData(MemStream* stream, uint8_t* bytes)
{
    if (stream != nullptr) {
        stream->data = bytes;
    }
    return 0;
}

int32_t qv_memStreamAppend(MemStream* stream, const uint8_t* bytes, uint32_t n)
{
    if (stream == nullptr || bytes == nullptr) {
        return -1;
    }
    uint64_t end = static_cast<uint64_t>(stream->position) + n;
    // An append ending exactly at `size` also grows the buffer. For example, position 500, size
    // 512 and n = 100 give end 600, and the buffer becomes 600 + QV_MEMSTREAM_DEFAULT_SIZE bytes
    // long.
    if (end >= stream->size) {
        // Grow past the end of what is appended (an append may be larger than the usual
        // 512-byte step); the recorded size follows the buffer so the bytes can be read back.
        uint64_t grown = end + QV_MEMSTREAM_DEFAULT_SIZE;
        // Refuses sizes that do not fit in u32.
        if (grown > UINT32_MAX) {
            return -1;
        }
        auto* data = static_cast<uint8_t*>(qv_knlMalloc(stream->handle, static_cast<uint32_t>(grown)));
        if (data == nullptr) {
            return -1;
        }
        // Zeroes the new buffer so bytes past the copied data read as 0.
        std::memset(data, 0, static_cast<size_t>(grown));
        if (stream->data != nullptr) {
            std::memcpy(data, stream->data, stream->size);
        }
        if (stream->owned != 0) {
            qv_knlFree(stream->handle, stream->data);
        }
        stream->data = data;
        stream->owned = 1;
        stream->size = static_cast<uint32_t>(grown);
    }
    std::memcpy(stream->data + stream->position, bytes, n);
    stream->position += n;
    return 0;
}

// Looks at up to 4 leading bytes of a file path or a byte buffer and needs at least 3 of them. It
// reports SWF for "FWS" or "CWS", JPEG for FF D8, PNG for 0x89 'P', and GIF for "GIF"; anything
// else is unknown.
int32_t qv_fileGetMediaType(EngineHandle* handle, const void* source, int32_t sourceKind, uint32_t length)
{
    if (handle == nullptr || source == nullptr) {
        return QV_MEDIA_UNKNOWN;
    }
    uint8_t head[kSniffBytes] = {};
    uint32_t got = 0;
    if (sourceKind == QV_MEDIA_SOURCE_PATH) {
        FileRecord* f = qv_fileOpen(handle, static_cast<const char*>(source), QVWA_FILE_READ);
        if (f == nullptr) {
            return QV_MEDIA_UNKNOWN;
        }
        qv_fileSeek(f, 0, QVWA_SEEK_SET);
        int32_t n = qv_fileRead(f, head, kSniffBytes);
        got = n > 0 ? static_cast<uint32_t>(n) : 0;
        qv_fileClose(f);
    } else if (sourceKind == QV_MEDIA_SOURCE_BYTES) {
        // A buffer shorter than 4 bytes contributes only `length` bytes.
        got = length < kSniffBytes ? length : kSniffBytes;
        std::memcpy(head, source, got);
    } else {
        return QV_MEDIA_UNKNOWN;
    }
    if (got < kSniffMinimum) {
        return QV_MEDIA_UNKNOWN;
    }
    if ((head[0] == 'F' || head[0] == 'C') && head[1] == 'W' && head[2] == 'S') {
        return QV_MEDIA_SWF;
    }
    if (head[0] == 0xFF && head[1] == 0xD8) {
        return QV_MEDIA_JPEG;
    }
    if (head[0] == 0x89 && head[1] == 'P') {
        return QV_MEDIA_PNG;
    }
    if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
        return QV_MEDIA_GIF;
    }
    return QV_MEDIA_UNKNOWN;
}
