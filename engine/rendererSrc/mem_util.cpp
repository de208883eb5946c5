// Block pool: equal-sized elements carved from chunks of the engine heap. Each slot starts
// with a pointer back to its chunk, so a free never searches; chunk numbers are never reused,
// so an element's 16-bit index stays valid while it is allocated.
#include "mem_util.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"

namespace {

// Module name passed to QV_ASSERT; each kLine constant below is the code reported with it at one
// failure site.
const char* const kModule = "rendererSrc/mem_util";
constexpr int kLineBadParameters = 131;
constexpr int kLineCurrentOverfull = 163;
constexpr int kLineGrowthFailed = 195;
constexpr int kLineOverfull = 213;
constexpr int kLineNegativeCount = 228;

// Two words per slot is the least that can hold both the chunk back-pointer and the element, whose
// first word holds the free link while the element is free.
constexpr uint32_t kMinStride = 2;     // back-pointer plus room for the free link
constexpr uint32_t kMinParameter = 2;

uint8_t* readPointer(const uint8_t* at)
{
    uint8_t* p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void writePointer(uint8_t* at, const void* p)
{
    std::memcpy(at, &p, sizeof p);
}

// A slot is stride words: one for the back-pointer, then the element.
uint32_t slotBytes(const BlockPool* pool)
{
    return pool->stride * MEM_POOL_WORD;
}

// Every element address is a slot start plus one word, so the word just before it is the
// back-pointer written by makeChunk.
BlockPoolChunk* chunkOf(const void* element)
{
    return reinterpret_cast<BlockPoolChunk*>(readPointer(static_cast<const uint8_t*>(element) - MEM_POOL_WORD));
}

// A new chunk with its free list in ascending order; null when no memory or when its first
// index would pass the 16-bit range.
BlockPoolChunk* makeChunk(BlockPool* pool, uint32_t number)
{
    // Chunk number n covers indices n·perChunk onwards; for example, with perChunk 100, chunk 2
    // starts at index 200.
    uint64_t firstIndex = static_cast<uint64_t>(number) * pool->perChunk;
    if (firstIndex > MEM_POOL_MAX_INDEX) {
        return nullptr;
    }
    // The last chunk that fits is trimmed to the indices left below the limit, so mem_poolAt must
    // check each slot against capacity rather than perChunk.
    uint64_t room = MEM_POOL_MAX_INDEX + 1 - firstIndex;
    uint32_t capacity = static_cast<uint32_t>(room < pool->perChunk ? room : pool->perChunk);
    uint64_t bytes = sizeof(BlockPoolChunk) + static_cast<uint64_t>(slotBytes(pool)) * capacity;
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    auto* chunk = static_cast<BlockPoolChunk*>(qv_knlMalloc(pool->heap, static_cast<uint32_t>(bytes)));
    if (chunk == nullptr) {
        return nullptr;
    }
    chunk->number = number;
    chunk->used = 0;
    chunk->area = reinterpret_cast<uint8_t*>(chunk) + sizeof(BlockPoolChunk);
    chunk->prev = nullptr;
    chunk->next = nullptr;
    chunk->capacity = capacity;
    chunk->reserved = 0;
    uint8_t* slot = chunk->area;
    for (uint32_t k = 0; k < capacity; ++k, slot += slotBytes(pool)) {
        writePointer(slot, chunk);
        // The free link sits in the element's own first word and points at the next element, not
        // the next slot, so pop can hand out the list head directly.
        writePointer(slot + MEM_POOL_WORD, k + 1 < capacity ? slot + slotBytes(pool) + MEM_POOL_WORD : nullptr);
    }
    chunk->freeHead = chunk->area + MEM_POOL_WORD;
    return chunk;
}

// Callers must have checked that freeHead is non-null; an overfull count is only asserted, not
// prevented.
void* pop(BlockPoolChunk* chunk, int line)
{
    uint8_t* element = chunk->freeHead;
    chunk->freeHead = readPointer(element);
    chunk->used++;
    if (chunk->used > static_cast<int32_t>(chunk->capacity)) {
        QV_ASSERT(kModule, line);
    }
    return element;
}

}  // namespace

BlockPool* mem_poolCreate(EngineHandle* heap, uint32_t elementSize, uint32_t perChunk)
{
    // Too-small values are only reported, and creation still continues; only perChunk of zero is
    // refused, because mem_poolAt divides by it.
    if (elementSize < kMinParameter || perChunk < kMinParameter) {
        QV_ASSERT(kModule, kLineBadParameters);
    }
    if (perChunk == 0) {
        return nullptr;
    }
    auto* pool = static_cast<BlockPool*>(qv_knlMalloc(heap, sizeof(BlockPool)));
    if (pool == nullptr) {
        return nullptr;
    }
    // The quotient, plus one word for the back-pointer, plus one more when the size leaves a
    // remainder. For example, with a 4-byte word, a 10-byte element gives 2 + 2 = 4 words.
    uint32_t stride = elementSize / MEM_POOL_WORD + (elementSize % MEM_POOL_WORD == 0 ? 1 : 2);
    pool->stride = stride < kMinStride ? kMinStride : stride;
    pool->perChunk = perChunk;
    pool->heap = heap;
    pool->chunkCounter = 0;
    pool->first = makeChunk(pool, pool->chunkCounter);
    if (pool->first == nullptr) {
        qv_knlFree(heap, pool);
        return nullptr;
    }
    // The counter only grows, so a number whose chunk was freed is never handed out again.
    pool->chunkCounter++;
    pool->current = pool->first;
    return pool;
}

void* mem_poolAlloc(BlockPool* pool)
{
    if (pool == nullptr) {
        return nullptr;
    }
    // pool->current must be non-null; any pool from mem_poolCreate has one.
    BlockPoolChunk* chunk = pool->current;
    if (chunk->freeHead == nullptr) {
        BlockPoolChunk* found = nullptr;
        for (BlockPoolChunk* c = chunk->prev; c != nullptr && found == nullptr; c = c->prev) {
            if (c->freeHead != nullptr) {
                found = c;
            }
        }
        for (BlockPoolChunk* c = chunk->next; c != nullptr && found == nullptr; c = c->next) {
            if (c->freeHead != nullptr) {
                found = c;
            }
        }
        if (found == nullptr) {
            // A new chunk is linked right after current, so the list is in insertion order, not
            // number order, and first stays the head.
            found = makeChunk(pool, pool->chunkCounter);
            if (found == nullptr) {
                QV_ASSERT(kModule, kLineGrowthFailed);
                return nullptr;
            }
            pool->chunkCounter++;
            found->prev = chunk;
            found->next = chunk->next;
            if (chunk->next != nullptr) {
                chunk->next->prev = found;
            }
            chunk->next = found;
        }
        pool->current = found;
        chunk = found;
    }
    return pop(chunk, kLineOverfull);
}

void mem_poolFree(BlockPool* pool, void* element)
{
    if (pool == nullptr || element == nullptr) {
        return;
    }
    // The pool is only null-checked; the owning chunk comes from the element's back-pointer. Freed
    // elements are pushed on the head, so the next allocation reuses them first.
    BlockPoolChunk* chunk = chunkOf(element);
    writePointer(static_cast<uint8_t*>(element), chunk->freeHead);
    chunk->freeHead = static_cast<uint8_t*>(element);
    chunk->used--;
    if (chunk->used < 0) {
        QV_ASSERT(kModule, kLineNegativeCount);
    }
}

// Frees with the heap passed in, not pool->heap. Walking next from first reaches every chunk,
// since chunks are only inserted after an existing one.
void mem_poolDestroy(EngineHandle* heap, BlockPool* pool)
{
    if (pool == nullptr) {
        return;
    }
    BlockPoolChunk* chunk = pool->first;
    while (chunk != nullptr) {
        BlockPoolChunk* next = chunk->next;
        qv_knlFree(heap, chunk);
        chunk = next;
    }
    qv_knlFree(heap, pool);
}

// Assumes element is non-null and came from this pool.
uint16_t mem_poolIndexOf(BlockPool* pool, const void* element)
{
    const BlockPoolChunk* chunk = chunkOf(element);
    auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(element) - chunk->area - MEM_POOL_WORD);
    uint32_t slot = offset / slotBytes(pool);
    return static_cast<uint16_t>(chunk->number * pool->perChunk + slot);
}

void* mem_poolAt(BlockPool* pool, uint16_t index)
{
    if (pool == nullptr) {
        return nullptr;
    }
    uint32_t number = index / pool->perChunk;
    // The search is linear because numbers are not in list order; a freed chunk's number matches
    // nothing and gives null. A slot is returned whether or not it is allocated.
    for (BlockPoolChunk* c = pool->first; c != nullptr; c = c->next) {
        if (c->number == number) {
            uint32_t slot = index - number * pool->perChunk;
            return slot < c->capacity ? c->area + slot * slotBytes(pool) + MEM_POOL_WORD : nullptr;
        }
    }
    return nullptr;
}

// Never searches other chunks or grows; null when current is full.
void* mem_poolAllocFromCurrent(BlockPool* pool)
{
    if (pool == nullptr || pool->current->freeHead == nullptr) {
        return nullptr;
    }
    return pop(pool->current, kLineCurrentOverfull);
}

void mem_poolFreeEmptyChunks(BlockPool* pool)
{
    if (pool == nullptr) {
        return;
    }
    // The first chunk is kept even when empty, so every visited chunk has a non-null prev.
    BlockPoolChunk* c = pool->first->next;
    while (c != nullptr) {
        BlockPoolChunk* next = c->next;
        if (c->used == 0) {
            c->prev->next = next;
            if (next != nullptr) {
                next->prev = c->prev;
            }
            if (pool->current == c) {
                pool->current = pool->first;
            }
            qv_knlFree(pool->heap, c);
        }
        c = next;
    }
}

// n counts 32-bit words, not bytes.
void mem_fillWords(uint32_t* address, uint32_t value, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        address[i] = value;
    }
}
