// ByteStream: the byte and bit reader every parser reads through.
//
// Little-endian integers, bit fields (most significant bit first), byte runs and texts, with
// seeks relative to a base offset; the data comes from a buffered file or a memory block
// through one table of operations. Reads past the end deliver what there is; multi-byte
// readers see zero bytes in place of missing ones.
#pragma once

#include <cstdint>

#include "qv_fileio.h"

enum : uint32_t {
    QVA_STREAM_KIND = 2,
    QVA_STREAM_BACKEND_FILE = 0,
    QVA_STREAM_BACKEND_MEMORY = 1,
};

// Operation slots; each takes the backend record first.
typedef int32_t (*StreamReadOp)(void* backend, void* buffer, uint32_t n);
typedef int32_t (*StreamSeekOp)(void* backend, int32_t offset, int32_t origin);
typedef void (*StreamCloseOp)(void* backend);
typedef int32_t (*StreamTellOp)(void* backend);
typedef int32_t (*StreamUnsupportedOp)(void* backend);

// Sound-stream state of the timeline read through this stream; the sound-stream handlers
// alone read and write it. Cleared at opening.
struct StreamSoundState {
    uint8_t playbackRate;
    uint8_t playback16Bit;
    uint8_t playbackStereo;
    uint8_t compression;
    uint8_t streamRate;
    uint8_t stream16Bit;
    uint8_t streamStereo;
    uint32_t samplesPerBlock;
    uint16_t latencySeek;
    uint16_t streamId;
    uint16_t mp3SampleCount;
    uint16_t mp3SeekSamples;
    uint32_t headWord;            // set to 0 with the head
    uint32_t blockDispatchCount;  // sound blocks seen by the tag dispatcher
    uint32_t writeIndex;          // into the gathering buffer
    uint32_t blocksGathered;
    uint32_t bytesGathered;
    uint8_t* gatherBuffer;        // engine-heap block owned while blocks are gathered
    uint32_t blocksPlayed;        // since the stream id last changed
};

// A {key, value} pair that travels with a stream.
struct StreamPendingNode {
    uint32_t key;
    uint32_t value;
    StreamPendingNode* next;
};

struct ByteStream {
    uint32_t kind;               // 2
    EngineHandle* handle;
    uint32_t backendType;        // 0 file, 1 memory
    void* backend;               // FileRecord or MemStream
    uint32_t baseOffset;         // added to absolute seeks, subtracted from positions
    uint32_t fileOrigin;         // set by the owner; never read by the stream
    uint8_t bitCount;            // bits left in the bit buffer (0..8)
    uint8_t bitBuffer;           // its low bitCount bits are unread
    uint16_t loadedMovieMark;
    StreamReadOp read;
    StreamSeekOp seek;
    StreamCloseOp close;
    StreamTellOp tell;
    StreamUnsupportedOp unsupported;
    StreamSoundState sound;
    char* name;                  // owned copy of the path (file streams)
    uint8_t nullStream;          // non-zero: no backend, reads give zeros
    StreamPendingNode* pending;
    // Set by the owner on a timeline stream whose action blocks lie in another stream (a
    // sprite bound from an imported movie): the script engine reads their bytecode from there.
    ByteStream* codeSource;
};

// Chunk size of the string-length look-ahead.
constexpr uint32_t QVA_STREAM_STRING_CHUNK = 10;

ByteStream* qva_streamOpenFile(EngineHandle* handle, const char* path, uint32_t baseOffset);
ByteStream* qva_streamOpenMemory(EngineHandle* handle, uint8_t* bytes, uint32_t length,
                                 uint32_t baseOffset);
void qva_streamClose(ByteStream* stream);

int32_t qva_streamRead(ByteStream* stream, void* buffer, uint32_t n);
uint8_t qva_streamReadByte(ByteStream* stream);
uint16_t qva_streamReadU16(ByteStream* stream);
uint32_t qva_streamReadU24(ByteStream* stream);
uint32_t qva_streamReadU32(ByteStream* stream);
// n bits (0..32), most significant bit first; a larger n (a bad file) consumes all n bits
// and returns the low 32.
uint32_t qva_streamReadBits(ByteStream* stream, uint32_t n);
// The same bits sign-extended from bit n - 1 (n = 0 gives 0).
int32_t qva_streamReadSignedBits(ByteStream* stream, uint32_t n);
void qva_streamSkipBits(ByteStream* stream, uint32_t n);
// Bytes before the next NUL (or to the end); the position does not change. Negative on a
// read error.
int32_t qva_streamStringLength(ByteStream* stream);

int32_t qva_streamSeek(ByteStream* stream, int32_t offset, int32_t origin);
int32_t qva_streamTell(ByteStream* stream);
void qva_streamSetBase(ByteStream* stream, uint32_t offset);
// Memory streams: the byte at the current position; null for file streams.
uint8_t* qva_streamMemoryPointer(ByteStream* stream);
// 0 after pointing a memory stream at other bytes; -2 for a file stream.
int32_t qva_streamSetMemoryData(ByteStream* stream, uint8_t* bytes);

int32_t qva_streamPendingPush(ByteStream* stream, EngineHandle* handle, uint32_t key,
                              uint32_t value);
uint32_t qva_streamPendingTake(ByteStream* stream, EngineHandle* handle, uint32_t key);
void qva_streamPendingFree(ByteStream* stream, EngineHandle* handle);
void qva_streamPendingReset(ByteStream* stream);
