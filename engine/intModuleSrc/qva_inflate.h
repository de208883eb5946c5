// Inflate front: one small layer over zlib for compressed movie bodies, lossless bitmap pixels
// and JPEG3 alpha planes. zlib's memory comes from the engine heap through the callbacks given
// at creation; nothing is static, so several contexts may live at once.
//
// "Output full" protocol for callers that grow their buffer: on result 1 free the output,
// double the capacity, allocate again and rerun from call state 0. Callers must stop when the
// whole input was consumed without reaching the stream's end (a cut stream would otherwise
// double forever): qva_inflateTruncated tells that case apart.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

// Allocation callbacks: the engine allocator's signatures.
typedef void* (*InflateAllocFn)(EngineHandle* heap, uint32_t size);
typedef void (*InflateFreeFn)(EngineHandle* heap, void* address);

struct InflateStreamState;  // zlib's z_stream, kept between calls (private to the module)

struct InflateContext {
    EngineHandle* heap;
    InflateAllocFn alloc;
    InflateFreeFn free;
    uint8_t workAllocated;       // 1 while a kept stream and its zlib state exist
    InflateStreamState* stream;  // the stream kept after a result 1, else null
};

struct InflateJob {
    const uint8_t* input;
    uint32_t inputLength;
    uint32_t consumed;       // set by the call: total input consumed by the stream
    uint8_t* output;
    uint32_t capacity;
    uint32_t produced;       // set by the call: total output written by the stream
    uint32_t callState;      // 0 start; 1 continue; 2+ continue, a stop before the end fails
};

enum : int32_t {
    QVA_INFLATE_DONE = 0,
    QVA_INFLATE_MORE = 1,
    QVA_INFLATE_STOPPED = -1,
    QVA_INFLATE_CORRUPT = -2,
    QVA_INFLATE_NO_MEMORY = -3,
    QVA_INFLATE_FAILED = -4,
};

// Smallest output capacity the growing callers start from, so that doubling always makes
// progress.
constexpr uint32_t QVA_INFLATE_MIN_CAPACITY = 64;

// A context, or null when it cannot be allocated (the Part's failure value -3 has no room in a
// pointer result; callers treat null as out of memory).
InflateContext* qva_inflateCreate(EngineHandle* heap, InflateAllocFn alloc, InflateFreeFn free);
void qva_inflateDestroy(EngineHandle* heap, InflateContext* context);
int32_t qva_inflateChunk(InflateContext* context, InflateJob* job);
// The same with a flush mode that is not used.
int32_t qva_inflateChunkFlush(InflateContext* context, InflateJob* job, int32_t flush);
// 1 when a result-1 job consumed all of its input: the stream is cut short, and a bigger
// output buffer would not help.
int32_t qva_inflateTruncated(const InflateJob* job);

// Inflates input into a buffer grown from `capacity` (raised to QVA_INFLATE_MIN_CAPACITY) by
// doubling, printing the assertion line of `modulePath` per doubling. On 0 *out / *outLength
// hold the buffer (caller owns it) and the bytes produced. -11 when memory runs out (also a
// capacity that would leave 32 bits), -40 for corrupt or cut data.
int32_t qva_inflateGrow(EngineHandle* heap, const uint8_t* input, uint32_t inputLength,
                        uint32_t capacity, const char* modulePath, int32_t line, uint8_t** out,
                        uint32_t* outLength);
