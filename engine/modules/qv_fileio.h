// Buffered file I/O, memory streams and media-type sniffing.
//
// FileRecord: a buffered file over the host's plain file calls, with a 4 KB window that keeps
// 2 KB of already-read data behind the current position, so that the parser's small backward
// seeks cost no host call. MemStream: the same interface over a memory block. Both are
// backends of ByteStream (qva_stream.h).
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

enum : uint32_t {
    QV_FILE_KIND = 3,
    QV_MEMSTREAM_KIND = 4,
};

// Bytes of the path field (the path and its terminator).
constexpr uint32_t QV_FILE_PATH_FIELD = 512;
// Window size and the look-behind kept after each refill.
constexpr uint32_t QV_FILE_WINDOW_SIZE = 4096;
constexpr uint32_t QV_FILE_WINDOW_BEHIND = 2048;
// Buffer allocated by qv_memStreamOpen without bytes and size 0, and the growth of an append.
constexpr uint32_t QV_MEMSTREAM_DEFAULT_SIZE = 512;

// Media types of qv_fileGetMediaType.
enum : int32_t {
    QV_MEDIA_SWF = 1,
    QV_MEDIA_JPEG = 7,
    QV_MEDIA_PNG = 8,
    QV_MEDIA_GIF = 9,
    QV_MEDIA_UNKNOWN = 10,
};
// Source kinds of qv_fileGetMediaType.
enum : int32_t {
    QV_MEDIA_SOURCE_PATH = 0,
    QV_MEDIA_SOURCE_BYTES = 1,
};

struct FileRecord {
    uint32_t kind;                   // 3
    EngineHandle* handle;
    uint32_t openMode;               // QVWA_FILE_* (the host's meaning)
    char path[QV_FILE_PATH_FIELD];   // without any "file://" prefix
    uint32_t fileSize;               // measured at open
    uint32_t requestedPosition;      // the last position a seek asked for
    QvHostFile hostFile;
    uint8_t* window;                 // owned, QV_FILE_WINDOW_SIZE bytes
    uint32_t windowOffset;           // current position relative to the window's first byte
    uint32_t windowFill;             // valid bytes in the window
    uint32_t windowBase;             // file position of the window's first byte
};

struct MemStream {
    uint32_t kind;       // 4
    EngineHandle* handle;
    uint32_t mode;       // 1 when made by qva_streamOpenMemory
    uint32_t size;
    uint32_t position;
    uint8_t* data;
    uint8_t owned;       // 1: the stream allocated the data and frees it on close
};

// Opens a file; a "file://" prefix (any case) is dropped. Null when the path does not fit the
// path field, or the record, the host file or the window cannot be had.
FileRecord* qv_fileOpen(EngineHandle* handle, const char* path, uint32_t mode);
void qv_fileClose(FileRecord* record);
// Origin 0 start, 1 current, 2 end; the target is clamped to 0..size. Never touches the host.
// Returns 0.
int32_t qv_fileSeek(FileRecord* record, int32_t offset, int32_t origin);
int32_t qv_fileTell(FileRecord* record);
// Bytes read (short at the end of the file), or -1 when the host read fails.
int32_t qv_fileRead(FileRecord* record, void* buffer, uint32_t n);
// Writes at the current position and moves it on by n; the window is emptied. Bytes written.
int32_t qv_fileWrite(FileRecord* record, const void* bytes, uint32_t n);
int32_t qv_fileRemove(EngineHandle* handle, const char* path);
// The fifth stream operation: -1.
int32_t qv_fileUnsupported(void* backend);

// With bytes: used in place (not owned). Without: a buffer of size bytes (512 when 0) is
// allocated and owned; the recorded size stays as given. Null when no memory.
MemStream* qv_memStreamOpen(EngineHandle* handle, uint8_t* bytes, uint32_t size,
                            uint32_t mode);
int32_t qv_memStreamRead(MemStream* stream, void* buffer, uint32_t n);
// The new position, clamped to 0..size.
int32_t qv_memStreamSeek(MemStream* stream, int32_t offset, int32_t origin);
int32_t qv_memStreamTell(MemStream* stream);
// data + position; null for a null record or one of another kind.
uint8_t* qv_memStreamData(MemStream* stream);
void qv_memStreamClose(MemStream* stream);
int32_t qv_memStreamUnsupported(void* backend);
int32_t qv_memStreamSetData(MemStream* stream, uint8_t* bytes);
// Appends n bytes at the position, growing the buffer when position + n reaches the size.
// 0, or -1 when no memory or the size would leave 32 bits.
int32_t qv_memStreamAppend(MemStream* stream, const uint8_t* bytes, uint32_t n);

// Tells SWF (plain or compressed), JPEG, PNG and GIF apart by the first bytes. Kind 0: source
// is a path; kind 1: source is `length` bytes in memory (fewer than 3 bytes: unknown).
int32_t qv_fileGetMediaType(EngineHandle* handle, const void* source, int32_t sourceKind,
                            uint32_t length);
