// Inflate front over zlib. zlib allocates through the context's callbacks (the engine heap).
#include "qva_inflate.h"

#include <zlib.h>

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"

// The z_stream is wrapped so it can be allocated and freed through the context's own callbacks.
struct InflateStreamState {
    z_stream z;
};

namespace {

constexpr uint64_t kMaxAlloc = 0xFFFFFFFFu;
constexpr int32_t kNoMemory = -11;
constexpr int32_t kBadData = -40;

// items * size is computed in 64 bits. Zero-byte and over-4-GiB requests are refused with Z_NULL,
// because the callback takes a 32-bit size.
voidpf zAlloc(voidpf opaque, uInt items, uInt size)
{
    auto* c = static_cast<InflateContext*>(opaque);
    uint64_t bytes = static_cast<uint64_t>(items) * size;
    if (bytes == 0 || bytes > kMaxAlloc) {
        return Z_NULL;
    }
    return c->alloc(c->heap, static_cast<uint32_t>(bytes));
}

void zFree(voidpf opaque, voidpf address)
{
    auto* c = static_cast<InflateContext*>(opaque);
    c->free(c->heap, address);
}

// inflateEnd is called only when inflateInit succeeded (workAllocated set). The state block itself
// is freed in every case.
void endStream(InflateContext* c)
{
    if (c->stream == nullptr) {
        return;
    }
    if (c->workAllocated != 0) {
        inflateEnd(&c->stream->z);
        c->workAllocated = 0;
    }
    c->free(c->heap, c->stream);
    c->stream = nullptr;
}

}  // namespace

InflateContext* qva_inflateCreate(EngineHandle* heap, InflateAllocFn alloc, InflateFreeFn free)
{
    if (alloc == nullptr || free == nullptr) {
        return nullptr;
    }
    auto* c = static_cast<InflateContext*>(alloc(heap, sizeof(InflateContext)));
    if (c == nullptr) {
        return nullptr;
    }
    // Zeroing leaves stream null and workAllocated 0, so the first chunk always initialises a new
    // stream.
    std::memset(c, 0, sizeof *c);
    c->heap = heap;
    c->alloc = alloc;
    c->free = free;
    return c;
}

// The context block is freed with the heap passed in, not the one stored in the context.
void qva_inflateDestroy(EngineHandle* heap, InflateContext* context)
{
    if (context == nullptr) {
        return;
    }
    endStream(context);
    context->free(heap, context);
}

// With callState 0 or no live stream, any old stream is ended and a new one starts at job->input
// and job->output. Otherwise the live stream takes job->input as further input and keeps writing
// after its earlier output. The stream is kept only while the result is QVA_INFLATE_MORE.
int32_t qva_inflateChunk(InflateContext* context, InflateJob* job)
{
    if (context == nullptr || job == nullptr) {
        return QVA_INFLATE_FAILED;
    }
    if (job->callState == 0 || context->stream == nullptr) {
        endStream(context);
        auto* s = static_cast<InflateStreamState*>(context->alloc(context->heap, sizeof(InflateStreamState)));
        if (s == nullptr) {
            return QVA_INFLATE_NO_MEMORY;
        }
        std::memset(s, 0, sizeof *s);
        s->z.zalloc = zAlloc;
        s->z.zfree = zFree;
        s->z.opaque = context;
        s->z.next_in = const_cast<Bytef*>(job->input);
        s->z.avail_in = job->inputLength;
        s->z.next_out = job->output;
        s->z.avail_out = job->capacity;
        int r = inflateInit(&s->z);
        if (r != Z_OK) {
            context->free(context->heap, s);
            return r == Z_MEM_ERROR ? QVA_INFLATE_NO_MEMORY : QVA_INFLATE_FAILED;
        }
        context->stream = s;
        context->workAllocated = 1;
    } else {
        context->stream->z.next_in = const_cast<Bytef*>(job->input);
        context->stream->z.avail_in = job->inputLength;
    }
    z_stream* z = &context->stream->z;
    int r = inflate(z, Z_NO_FLUSH);
    int32_t result;
    switch (r) {
    case Z_STREAM_END:
        result = QVA_INFLATE_DONE;
        break;
    case Z_OK:
    case Z_BUF_ERROR:
        // Z_BUF_ERROR, no progress possible, is treated like Z_OK. Whether that is MORE or STOPPED
        // depends only on callState.
        result = job->callState <= 1 ? QVA_INFLATE_MORE : QVA_INFLATE_STOPPED;
        break;
    case Z_DATA_ERROR:
        result = QVA_INFLATE_CORRUPT;
        break;
    case Z_MEM_ERROR:
        result = QVA_INFLATE_NO_MEMORY;
        break;
    default:
        result = QVA_INFLATE_FAILED;
        break;
    }
    // These are totals since the stream began, not counts for this call alone.
    job->consumed = static_cast<uint32_t>(z->total_in);
    job->produced = static_cast<uint32_t>(z->total_out);
    if (result != QVA_INFLATE_MORE) {
        endStream(context);
    }
    return result;
}

int32_t qva_inflateChunkFlush(InflateContext* context, InflateJob* job, int32_t flush)
{
    (void)flush;
    return qva_inflateChunk(context, job);
}

// Returns 1 when all input was consumed yet the output buffer still has room. The stream ended
// early rather than running out of space.
int32_t qva_inflateTruncated(const InflateJob* job)
{
    return job != nullptr && job->consumed >= job->inputLength && job->produced < job->capacity ? 1 : 0;
}

// Inflates a whole buffer, doubling the output from at least QVA_INFLATE_MIN_CAPACITY and
// restarting from the first input byte each time. Failures return -11 for memory (including a size
// past 32 bits) and -40 for anything else.
int32_t qva_inflateGrow(EngineHandle* heap, const uint8_t* input, uint32_t inputLength, uint32_t capacity,
                        const char* modulePath, int32_t line, uint8_t** out, uint32_t* outLength)
{
    *out = nullptr;
    *outLength = 0;
    if (capacity < QVA_INFLATE_MIN_CAPACITY) {
        capacity = QVA_INFLATE_MIN_CAPACITY;
    }
    InflateContext* c = qva_inflateCreate(heap, qv_knlMalloc, qv_knlFree);
    if (c == nullptr) {
        return kNoMemory;
    }
    auto* buffer = static_cast<uint8_t*>(qv_knlMalloc(heap, capacity));
    if (buffer == nullptr) {
        qva_inflateDestroy(heap, c);
        return kNoMemory;
    }
    InflateJob job = {input, inputLength, 0, buffer, capacity, 0, 0};
    int32_t r = qva_inflateChunk(c, &job);
    while (r == QVA_INFLATE_MORE) {
        // All input consumed with room left: the stream is cut short, not the buffer small.
        if (qva_inflateTruncated(&job) != 0) {
            r = QVA_INFLATE_STOPPED;
            break;
        }
        qv_knlFree(heap, buffer);
        buffer = nullptr;
        if (static_cast<uint64_t>(job.capacity) * 2 > 0xFFFFFFFFu) {
            qva_inflateDestroy(heap, c);
            return kNoMemory;
        }
        job.capacity *= 2;
        QV_ASSERT(modulePath, line);
        buffer = static_cast<uint8_t*>(qv_knlMalloc(heap, job.capacity));
        if (buffer == nullptr) {
            qva_inflateDestroy(heap, c);
            return kNoMemory;
        }
        job.output = buffer;
        job.callState = 0;
        r = qva_inflateChunk(c, &job);
    }
    qva_inflateDestroy(heap, c);
    if (r != QVA_INFLATE_DONE) {
        qv_knlFree(heap, buffer);
        return r == QVA_INFLATE_NO_MEMORY ? kNoMemory : kBadData;
    }
    *out = buffer;
    *outLength = job.produced;
    return 0;
}
