// Movie probe and loading: the SWF header (FWS plain, CWS compressed), picture signatures,
// loading a file into a new slot, finding it again by URL, making it the only movie, and the
// slot's release and unloading.
//
// SWF header: "FWS"/"CWS", u8 version, u32 FileLength (whole uncompressed file); then the
// frame RECT, u16 frame rate (8.8), u16 frame count, tags. In a CWS file everything from the
// RECT on is one zlib stream. Slot streams start at the first tag (their base offset).
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qva_cache.h"
#include "qva_inflate.h"
#include "qva_parser.h"
#include "qva_parserResource.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qva_cache";
// Bytes before the frame RECT: the three signature bytes, the version byte and the u32 FileLength.
// A CWS body is read from this offset on.
constexpr uint32_t kSwfHeaderBytes = 8;
constexpr uint32_t kFileAttributesCode = 69;
constexpr uint32_t kFileAttributesVersion = 8;
constexpr uint32_t kLongLength = 63;
// zlib's largest expansion is about 1032:1; a declared length beyond it is only a claim.
constexpr uint64_t kInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;
constexpr int32_t kProbeFailed = -1;

// Copies length bytes into a new NUL-terminated heap string. With length 0 nothing is read from
// text, so a null text gives an empty string. Returns null if the heap is out.
char* copyText(EngineHandle* heap, const char* text, size_t length)
{
    auto* copy = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) {
        if (length > 0) {
            std::memcpy(copy, text, length);
        }
        copy[length] = '\0';
    }
    return copy;
}

// The quotient is narrowed to 16 bits by the cast and then raised to QVA_CACHE_MIN_TABLE, so every
// slot gets at least the minimum table.
uint32_t tableCapacity(uint32_t fileLength, uint32_t bytesPerEntry)
{
    uint32_t n = static_cast<uint16_t>(fileLength / bytesPerEntry);
    return n < QVA_CACHE_MIN_TABLE ? QVA_CACHE_MIN_TABLE : n;
}

// Total bytes behind the stream, taken from whichever backend it uses. Returns 0 for a null stream
// or backend.
uint32_t streamSize(ByteStream* s)
{
    if (s == nullptr || s->backend == nullptr) {
        return 0;
    }
    if (s->backendType == QVA_STREAM_BACKEND_MEMORY) {
        return static_cast<MemStream*>(s->backend)->size;
    }
    return static_cast<FileRecord*>(s->backend)->fileSize;
}

// Inflates a CWS body: -1 on a failed inflate or memory shortage.
int32_t inflateBody(ResourceCache* cache, ByteStream* file, MovieProbe* out)
{
    EngineHandle* heap = cache->heap;
    uint32_t size = streamSize(file);
    uint32_t inputLength = size > kSwfHeaderBytes ? size - kSwfHeaderBytes : 0;
    // At least one byte is requested, so a file no longer than its header still gets a buffer.
    auto* input = static_cast<uint8_t*>(qv_knlMalloc(heap, inputLength == 0 ? 1 : inputLength));
    if (input == nullptr) {
        qva_streamClose(file);
        return kProbeFailed;
    }
    qva_streamSeek(file, kSwfHeaderBytes, QVWA_SEEK_SET);
    // got may be less than inputLength. Only the bytes actually read are passed to the inflater.
    int32_t got = qva_streamRead(file, input, inputLength);
    qva_streamClose(file);
    if (got < 0) {
        qv_knlFree(heap, input);
        return kProbeFailed;
    }
    uint64_t capacity = out->fileLength;
    uint64_t bound = static_cast<uint64_t>(inputLength) * kInflateRatio + kInflateSlack;
    if (capacity > bound) {
        capacity = bound;
    }
    if (capacity == 0) {
        capacity = 1;  // doubling from 0 would never grow
    }
    // The allocator takes a 32-bit size.
    if (capacity > 0xFFFFFFFFu) {
        capacity = 0xFFFFFFFFu;
    }
    InflateContext* context = qva_inflateCreate(heap, qv_knlMalloc, qv_knlFree);
    auto* output = static_cast<uint8_t*>(qv_knlMalloc(heap, static_cast<uint32_t>(capacity)));
    if (context == nullptr || output == nullptr) {
        qva_inflateDestroy(heap, context);
        qv_knlFree(heap, output);
        qv_knlFree(heap, input);
        return kProbeFailed;
    }
    InflateJob job = {input, static_cast<uint32_t>(got), 0, output, static_cast<uint32_t>(capacity), 0, 0};
    int32_t r = qva_inflateChunk(context, &job);
    bool doubled = false;
    // Each retry frees the old output and sets callState to 0. That makes qva_inflateChunk start a
    // fresh stream, so the whole body is inflated again from its start into the larger buffer.
    while (r == QVA_INFLATE_MORE) {
        // The whole input went in and the buffer still has room: the stream is cut short.
        if (qva_inflateTruncated(&job) != 0 || job.capacity > 0x7FFFFFFFu) {
            r = QVA_INFLATE_STOPPED;
            break;
        }
        qv_knlFree(heap, output);
        job.capacity *= 2;
        doubled = true;
        QV_ASSERT(kModule, __LINE__);
        output = static_cast<uint8_t*>(qv_knlMalloc(heap, job.capacity));
        if (output == nullptr) {
            r = QVA_INFLATE_NO_MEMORY;
            break;
        }
        job.output = output;
        job.callState = 0;
        r = qva_inflateChunk(context, &job);
    }
    qva_inflateDestroy(heap, context);
    qv_knlFree(heap, input);
    if (r != QVA_INFLATE_DONE) {
        qv_knlFree(heap, output);
        return kProbeFailed;
    }
    // When the first buffer was too small, fileLength becomes the final buffer size, not the exact
    // inflated size. Without doubling it keeps the header's value.
    if (doubled) {
        out->fileLength = job.capacity;  // the length that held the body
    }
    out->memoryBuffer = output;
    out->dataLength = job.produced;
    // sourceKind 1 marks that the movie's bytes live in memoryBuffer rather than the file.
    out->sourceKind = 1;
    return 0;
}

// Frees what a partly built slot may hold and zeroes it. Capacity returns to 0, so the slot counts
// as free again.
void clearSlot(ResourceCache* cache, MovieSlot* slot)
{
    EngineHandle* heap = cache->heap;
    qva_streamClose(slot->timeline);
    qva_streamClose(slot->actions);
    qv_knlFree(heap, slot->rootSprite);
    qv_knlFree(heap, slot->characters);
    qv_knlFree(heap, slot->memoryBuffer);
    qv_knlFree(heap, slot->path);
    qv_knlFree(heap, slot->url);
    std::memset(slot, 0, sizeof *slot);
}

}  // namespace

int32_t qva_cacheProbe(ResourceCache* cache, const char* path, MovieProbe* out)
{
    // out is zeroed before any check, so callers always see defined fields. frameRate starts at 1,
    // so a failed probe still reports a nonzero rate.
    std::memset(out, 0, sizeof *out);
    out->frameRate = 1;
    if (cache == nullptr) {
        return kProbeFailed;
    }
    ByteStream* s = qva_streamOpenFile(cache->heap, path, 0);
    if (s == nullptr || s->backend == nullptr) {
        qva_streamClose(s);
        return QVA_ERR_OPEN;
    }
    uint8_t sig[4] = {};
    // Four bytes hold the picture signatures and, for SWF, the three signature letters plus the
    // version byte.
    qva_streamRead(s, sig, sizeof sig);
    bool jpeg = sig[0] == 0xFF && sig[1] == 0xD8;
    bool png = sig[0] == 0x89 && sig[1] == 'P';
    bool gif = sig[0] == 'G' && sig[1] == 'I' && sig[2] == 'F';
    // Pictures have no SWF header. Their whole file is the data, and they are treated as a single
    // frame.
    if (jpeg || png || gif) {
        out->kind = jpeg ? QVA_SLOT_JPEG : (png ? QVA_SLOT_PNG : QVA_SLOT_GIF);
        out->fileLength = streamSize(s);
        out->dataLength = out->fileLength;
        out->frameCount = 1;
        qva_streamClose(s);
        return 0;
    }
    // Read right after the signature, at offset 4, before the SWF signature is confirmed.
    out->fileLength = qva_streamReadU32(s);
    bool compressed = sig[0] == 'C' && sig[1] == 'W' && sig[2] == 'S';
    bool plain = sig[0] == 'F' && sig[1] == 'W' && sig[2] == 'S';
    if (!compressed && !plain) {
        qva_streamClose(s);
        return kProbeFailed;
    }
    out->kind = QVA_SLOT_SWF;
    out->version = sig[3];
    if (compressed) {
        // After this the header offsets are gone. The memory stream below begins at the RECT, so
        // firstTagOffset for a CWS movie is counted inside the inflated body.
        int32_t r = inflateBody(cache, s, out);  // closes the file
        if (r < 0) {
            return r;
        }
        s = qva_streamOpenMemory(cache->heap, out->memoryBuffer, out->dataLength, 0);
        if (s == nullptr) {
            qv_knlFree(cache->heap, out->memoryBuffer);
            out->memoryBuffer = nullptr;
            return kProbeFailed;
        }
    } else {
        // A plain file stays open at offset 8, so the RECT is read in place and firstTagOffset is
        // an absolute file offset.
        out->dataLength = streamSize(s);
    }
    Rect16 frame;
    qva_parserReadRect(s, &frame);
    out->frameRate = qva_streamReadU16(s);
    out->frameCount = qva_streamReadU16(s);
    out->firstTagOffset = static_cast<uint32_t>(qva_streamTell(s));
    // In version 8 and later, a FileAttributes tag (code 69) directly after the header is consumed
    // here. Its flags go to fileAttributes, and the tag is skipped by moving firstTagOffset past
    // it.
    if (out->version >= kFileAttributesVersion) {
        uint32_t shortLength = 0;
        uint32_t code = qva_parserReadTagHeader(s, &shortLength);
        if (code == kFileAttributesCode) {
            // A short length of 63 means a u32 long length follows. It is read and dropped before
            // the flags.
            if (shortLength == kLongLength) {
                qva_streamReadU32(s);
            }
            out->fileAttributes = qva_streamReadU32(s);
            out->firstTagOffset = static_cast<uint32_t>(qva_streamTell(s));
        } else {
            qva_streamSeek(s, static_cast<int32_t>(out->firstTagOffset), QVWA_SEEK_SET);
        }
    }
    qva_streamClose(s);
    return 0;
}

// Flattens a probe into separate out-parameters. Every field is written even on failure, since
// qva_cacheProbe zeroes the record first. For a CWS file the caller receives ownership of
// memoryBuffer.
int32_t qva_cacheProbeFile(ResourceCache* cache, const char* path, uint32_t* sourceKind, uint32_t* kind,
                           uint8_t* version, uint32_t* fileLength, uint32_t* firstTagOffset, uint16_t* frameRate,
                           uint16_t* frameCount, uint32_t* fileAttributes, uint8_t** memoryBuffer)
{
    MovieProbe p;
    int32_t r = qva_cacheProbe(cache, path, &p);
    *sourceKind = p.sourceKind;
    *kind = p.kind;
    *version = p.version;
    *fileLength = p.fileLength;
    *firstTagOffset = p.firstTagOffset;
    *frameRate = p.frameRate;
    *frameCount = p.frameCount;
    *fileAttributes = p.fileAttributes;
    *memoryBuffer = p.memoryBuffer;
    return r;
}

// Probes the file and places it in the first free slot from 1 up, growing the array when none is
// free. It opens two streams over the data, sets up an empty character table and root sprite, and
// returns the slot index with useCount 1. Slot 0 is never chosen here.
int32_t qva_cacheLoadMovie(ResourceCache* cache, const char* path, const char* url)
{
    if (cache == nullptr || cache->slots == nullptr) {
        return QVA_ERR_OTHER;
    }
    uint32_t index = cache->slotCount;
    // A slot with capacity 0 is free. When none is, index stays at slotCount, which marks the
    // growth case below.
    for (uint32_t i = 1; i < cache->slotCount; ++i) {
        if (cache->slots[i].capacity == 0) {
            index = i;
            break;
        }
    }
    // Slot numbers are bytes: a 256th slot is refused rather than wrapped onto slot 0.
    if (index >= QVA_CACHE_MAX_SLOTS) {
        return QVA_ERR_MEMORY;
    }
    MovieProbe probe;
    int32_t r = qva_cacheProbe(cache, path, &probe);
    if (r < 0) {
        return r;
    }
    EngineHandle* heap = cache->heap;
    if (index == cache->slotCount) {
        // The array grows two entries at a time, up to the cap. For example, slotCount 1 becomes
        // 3, the new movie takes slot 1, and slot 2 stays zeroed and free.
        uint32_t count = cache->slotCount + 2u;
        if (count > QVA_CACHE_MAX_SLOTS) {
            count = QVA_CACHE_MAX_SLOTS;
        }
        auto* grown = static_cast<MovieSlot*>(qv_knlMalloc(heap, count * static_cast<uint32_t>(sizeof(MovieSlot))));
        if (grown == nullptr) {
            // The probe's inflated buffer has no owner yet and would be lost here.
            qv_knlFree(heap, probe.memoryBuffer);
            return QVA_ERR_MEMORY;
        }
        std::memset(grown, 0, count * sizeof(MovieSlot));
        std::memcpy(grown, cache->slots, cache->slotCount * sizeof(MovieSlot));
        qv_knlFree(heap, cache->slots);
        cache->slots = grown;
        cache->slotCount = static_cast<uint8_t>(count);
    }
    MovieSlot* slot = &cache->slots[index];
    std::memset(slot, 0, sizeof *slot);
    slot->sourceKind = probe.sourceKind;
    slot->fileLength = probe.fileLength;
    slot->dataLength = probe.dataLength;
    slot->memoryBuffer = probe.memoryBuffer;
    slot->inflated = probe.memoryBuffer != nullptr && probe.kind == QVA_SLOT_SWF ? 1 : 0;
    slot->path = copyText(heap, path, std::strlen(path));
    uint32_t first = probe.firstTagOffset;
    if (probe.memoryBuffer != nullptr) {
        // Timeline and actions are separate streams over the same bytes, so each keeps its own
        // position. Both start at the first tag.
        slot->timeline = qva_streamOpenMemory(heap, probe.memoryBuffer, probe.dataLength, first);
        slot->actions = qva_streamOpenMemory(heap, probe.memoryBuffer, probe.dataLength, first);
    } else {
        slot->timeline = qva_streamOpenFile(heap, path, first);
        slot->actions = qva_streamOpenFile(heap, path, first);
    }
    uint32_t capacity = tableCapacity(probe.fileLength, QVA_CACHE_BYTES_PER_ENTRY);
    slot->characters = static_cast<CharacterEntry*>(qv_knlMalloc(heap, capacity * static_cast<uint32_t>(sizeof(CharacterEntry))));
    slot->rootSprite = static_cast<SpriteDefinition*>(qv_knlMalloc(heap, sizeof(SpriteDefinition)));
    // Only the part before any '?' is stored. "a.swf?x=1" is kept as "a.swf" with length 5. A null
    // url becomes an empty string.
    const char* cut = url != nullptr ? std::strchr(url, '?') : nullptr;
    size_t urlLength = url == nullptr ? 0 : (cut != nullptr ? static_cast<size_t>(cut - url) : std::strlen(url));
    slot->url = copyText(heap, url, urlLength);
    if (slot->path == nullptr || slot->timeline == nullptr || slot->actions == nullptr ||
        slot->timeline->backend == nullptr || slot->actions->backend == nullptr || slot->characters == nullptr ||
        slot->rootSprite == nullptr || slot->url == nullptr) {
        // clearSlot also frees the probe's memoryBuffer, now held by the slot, and leaves the slot
        // free. A grown slotCount remains grown.
        clearSlot(cache, slot);
        return QVA_ERR_MEMORY;
    }
    // Zeroed entries are what qva_cacheUnloadSlot expects when it walks the table later.
    std::memset(slot->characters, 0, capacity * sizeof(CharacterEntry));
    slot->capacity = capacity;
    slot->growthStep = capacity;
    slot->rootSprite->characterType = QVA_CHAR_SPRITE;
    slot->rootSprite->stream = slot->timeline;
    slot->rootSprite->frameCount = probe.frameCount;
    slot->version = probe.version;
    slot->fileAttributes = probe.fileAttributes;
    slot->frameRate = probe.frameRate;
    slot->kind = probe.kind;
    slot->timeline->loadedMovieMark = 1;
    qva_streamSetBase(slot->timeline, first);
    qva_streamSetBase(slot->actions, first);
    // Bytecode is located by absolute position in the slot's own data: stream position plus
    // this origin.
    slot->timeline->fileOrigin = first;
    slot->actions->fileOrigin = first;
    ++slot->useCount;
    return static_cast<int32_t>(index);
}

// Returns the slot's fileLength only for a SWF held in memory, that is, an inflated CWS movie.
// Returns -1 otherwise or for an out-of-range slot.
int64_t qva_cacheInflatedLength(ResourceCache* cache, uint32_t slot)
{
    if (cache == nullptr || slot >= cache->slotCount) {
        return -1;
    }
    const MovieSlot* s = &cache->slots[slot];
    return s->inflated != 0 ? static_cast<int64_t>(s->fileLength) : -1;
}

// Returns the first slot from 1 up whose stored url matches exactly, or 0 when none does. 0 never
// means slot 0 was found. A match is compared against the stored url, which has its query part
// already cut.
int32_t qva_cacheFindSlot(ResourceCache* cache, const char* path, const char* url)
{
    if (cache == nullptr || url == nullptr) {
        return 0;
    }
    for (uint32_t i = 1; i < cache->slotCount; ++i) {
        MovieSlot* slot = &cache->slots[i];
        if (slot->capacity == 0 || slot->url == nullptr || std::strcmp(slot->url, url) != 0) {
            continue;
        }
        ByteStream* s = slot->timeline;
        // A matched timeline marked as a null stream is reattached to a freshly opened file and
        // rewound. That works only for a file backend. A memory-backed null stream, or a failed
        // open, reports no match.
        if (s != nullptr && s->nullStream != 0) {
            if (s->backendType != QVA_STREAM_BACKEND_FILE) {
                return 0;
            }
            FileRecord* file = qv_fileOpen(cache->heap, path != nullptr ? path : slot->path, QVWA_FILE_READ);
            if (file == nullptr) {
                return 0;
            }
            s->backend = file;
            s->nullStream = 0;
            qva_streamSeek(s, 0, QVWA_SEEK_SET);
        }
        return static_cast<int32_t>(i);
    }
    return 0;
}

// Makes the movie for url the only slot, reusing a loaded copy or loading it anew. The chosen slot
// is moved into a one-entry array, every other slot is unloaded, and the array replaces the old
// one. The parser is pointed at slot 0.
int32_t qva_cacheReplaceMain(ResourceCache* cache, const char* path, const char* url)
{
    if (cache == nullptr) {
        return QVA_ERR_OTHER;
    }
    // Queued releases name slot numbers that are about to disappear, so the queue is dropped
    // first.
    qv_knlFree(cache->heap, cache->pendingRelease);
    cache->pendingRelease = nullptr;
    cache->pendingCount = 0;
    int32_t index = qva_cacheFindSlot(cache, path, url);
    bool loaded = false;
    if (index == 0) {
        index = qva_cacheLoadMovie(cache, path, url);
        if (index < 0) {
            return index;
        }
        loaded = true;
    }
    // Every step that can fail comes before anything is unloaded, so a failure leaves the
    // main movie (and the player's stream over it) as it was.
    auto* single = static_cast<MovieSlot*>(qv_knlMalloc(cache->heap, sizeof(MovieSlot)));
    if (single == nullptr) {
        if (loaded) {
            // Only a slot loaded by this call is undone. A slot found already loaded is left as it
            // was.
            qva_cacheUnloadSlot(cache, &cache->slots[index]);
        }
        return QVA_ERR_MEMORY;
    }
    std::memcpy(single, &cache->slots[index], sizeof(MovieSlot));
    // The surviving movie now has exactly one user, whatever its count was before.
    single->useCount = 1;
    // Zeroing the source entry keeps the unload loop below from freeing the buffers and streams
    // that single now holds.
    std::memset(&cache->slots[index], 0, sizeof(MovieSlot));
    for (uint32_t i = 0; i < cache->slotCount; ++i) {
        if (cache->slots[i].capacity != 0 || cache->slots[i].timeline != nullptr) {
            qva_cacheUnloadSlot(cache, &cache->slots[i]);
        }
    }
    qv_knlFree(cache->heap, cache->slots);
    cache->slots = single;
    cache->slotCount = 1;
    if (cache->parser != nullptr) {
        cache->parser->currentSlot = 0;
    }
    return 0;
}

// Appends one slot number to the pending list by reallocating it one byte larger. The count is a
// byte, so 255 entries is the limit. Returns 1 on success.
int32_t qva_cacheQueueRelease(ResourceCache* cache, uint8_t slot)
{
    if (cache == nullptr || cache->pendingCount == 0xFF) {
        return QVA_ERR_MEMORY;
    }
    auto* grown = static_cast<uint8_t*>(qv_knlMalloc(cache->heap, cache->pendingCount + 1u));
    if (grown == nullptr) {
        return QVA_ERR_MEMORY;
    }
    if (cache->pendingCount > 0) {
        std::memcpy(grown, cache->pendingRelease, cache->pendingCount);
    }
    grown[cache->pendingCount] = slot;
    qv_knlFree(cache->heap, cache->pendingRelease);
    cache->pendingRelease = grown;
    ++cache->pendingCount;
    return 1;
}

// The list is detached before releasing. The loop works on its own copy, and anything queued
// meanwhile starts a fresh list.
void qva_cacheReleaseQueued(ResourceCache* cache)
{
    if (cache == nullptr) {
        return;
    }
    uint8_t* list = cache->pendingRelease;
    uint8_t count = cache->pendingCount;
    cache->pendingRelease = nullptr;
    cache->pendingCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        qva_cacheReleaseSlot(cache, list[i]);
    }
    qv_knlFree(cache->heap, list);
}

void qva_cacheReleaseSlot(ResourceCache* cache, uint8_t slot)
{
    // Slot 0 is the main movie: its stream is the player's, it is never released here.
    if (cache == nullptr || slot == 0 || slot >= cache->slotCount || cache->slots[slot].capacity == 0) {
        QV_ASSERT(kModule, __LINE__);
        return;
    }
    // A use count already at 0 is not decremented again. The slot is unloaded at once.
    MovieSlot* s = &cache->slots[slot];
    if (s->useCount > 0) {
        --s->useCount;
    }
    if (s->useCount == 0) {
        qva_cacheUnloadSlot(cache, s);
    }
}

// Frees per-entry labels and loaded records in both the static and dynamic character tables, then
// the slot's own buffers, streams, strings and lists. It finishes by zeroing the slot, so capacity
// 0 marks it free for reuse.
void qva_cacheUnloadSlot(ResourceCache* cache, MovieSlot* slot)
{
    if (cache == nullptr || slot == nullptr) {
        return;
    }
    EngineHandle* heap = cache->heap;
    CharacterEntry* tables[2] = {slot->characters, slot->dynamic};
    // A table with no allocation is walked for 0 entries, so a null table is never indexed.
    uint32_t counts[2] = {slot->characters != nullptr ? slot->capacity : 0,
                          slot->dynamic != nullptr ? slot->dynamicCapacity : 0u};
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t i = 0; i < counts[t]; ++i) {
            CharacterEntry* e = &tables[t][i];
            qva_cacheFreeLabelList(cache, e->labels);
            e->labels = nullptr;
            if (e->loaded != nullptr) {
                qva_cacheFreeRecord(cache, e->loaded);
                e->loaded = nullptr;
            }
        }
    }
    qv_knlFree(heap, slot->dynamic);
    qv_knlFree(heap, slot->memoryBuffer);
    qv_knlFree(heap, slot->characters);
    qv_knlFree(heap, slot->rootSprite);
    qva_streamClose(slot->timeline);
    qva_streamClose(slot->actions);
    qv_knlFree(heap, slot->path);
    qv_knlFree(heap, slot->url);
    // The JPEG tables handle is freed only while it still has data behind it.
    if (slot->jpegTables != 0 && qva_cacheHandleData(cache, slot->jpegTables) != nullptr) {
        qva_cacheFreeHandle(cache, slot->jpegTables);
    }
    qva_cacheFreeLabelList(cache, slot->rootLabels);
    qva_cacheFreeExportBlocks(cache, slot->firstExport);
    FontListNode* f = slot->fonts;
    while (f != nullptr) {
        FontListNode* next = f->next;
        qv_knlFree(heap, f);
        f = next;
    }
    InitActionNode* a = slot->initActions;
    while (a != nullptr) {
        InitActionNode* next = a->next;
        qv_knlFree(heap, a);
        a = next;
    }
    std::memset(slot, 0, sizeof *slot);
}
