// The porting layer functions that the engine kernel calls. The host implements them
// (the real host in host/, the test host in tests/support/host). Every call passes the
// instance's host context word first; the engine never looks inside it.
#pragma once

#include <cstdint>

// The opaque host context word given at instance creation.
typedef void* QvHostContext;
// A host file value (the host's buffered file stream).
typedef void* QvHostFile;

// Memory: a host block of `size` bytes, with the usable size written to *granted
// (0 and null on failure or for size 0).
void* qvwa_knlMalloc(QvHostContext host, uint32_t size, uint32_t* granted);
// Gives a block from qvwa_knlMalloc (or the instance's first block) back; null is ignored.
void qvwa_knlFree(QvHostContext host, void* block);

// Host file modes passed to qvwa_fileOpen.
enum : uint32_t {
    QVWA_FILE_READ = 1,
    QVWA_FILE_WRITE = 2,
    QVWA_FILE_READ_WRITE = 3,
    QVWA_FILE_CREATE = 4,
    QVWA_FILE_CREATE2 = 5,
};
// Seek origins of qvwa_fileSeek: 1 current, 2 end, anything else the start.
enum : int32_t {
    QVWA_SEEK_SET = 0,
    QVWA_SEEK_CUR = 1,
    QVWA_SEEK_END = 2,
};

// Opens a file; null for an unknown mode or a file that cannot be opened.
QvHostFile qvwa_fileOpen(QvHostContext host, const char* path, uint32_t mode);
int32_t qvwa_fileClose(QvHostContext host, QvHostFile file);
// 0 on success, -1 on failure.
int32_t qvwa_fileSeek(QvHostContext host, QvHostFile file, int32_t offset, int32_t origin);
// The file position, or negative on failure.
int32_t qvwa_fileTell(QvHostContext host, QvHostFile file);
// Bytes read / written.
int32_t qvwa_fileRead(QvHostContext host, QvHostFile file, void* buffer, uint32_t count);
int32_t qvwa_fileWrite(QvHostContext host, QvHostFile file, const void* buffer, uint32_t count);
// Removes a file (one directory level is created/entered by the host); the host's result.
int32_t qvwa_fileRemove(QvHostContext host, const char* path);
