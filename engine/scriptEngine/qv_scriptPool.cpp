// Record pools of the script runtime: see qv_scriptPool.h.
#include "qv_scriptPool.h"

#include <cstring>

namespace {

constexpr size_t kMarkSize = sizeof(uintptr_t);

size_t slotBytes(const BlockPool* pool) { return static_cast<size_t>(pool->stride) * MEM_POOL_WORD; }

uintptr_t readMark(const uint8_t* element) {
    uintptr_t w;
    std::memcpy(&w, element, sizeof w);
    return w;
}

}  // namespace

BlockPool* qv_scriptPoolCreate(EngineHandle* heap, size_t recordSize, uint32_t perChunk) {
    return mem_poolCreate(heap, static_cast<uint32_t>(recordSize + kMarkSize), perChunk);
}

void* qv_scriptPoolAlloc(BlockPool* pool) {
    if (!pool) return nullptr;
    uint8_t* element = static_cast<uint8_t*>(mem_poolAlloc(pool));
    if (!element) return nullptr;
    size_t recordBytes = slotBytes(pool) - MEM_POOL_WORD - kMarkSize;
    std::memset(element + kMarkSize, 0, recordBytes);
    uintptr_t mark = kScriptPoolMark;
    std::memcpy(element, &mark, sizeof mark);
    return element + kMarkSize;
}

void* qv_scriptPoolAllocUncleared(BlockPool* pool) {
    if (!pool) return nullptr;
    uint8_t* element = static_cast<uint8_t*>(mem_poolAlloc(pool));
    if (!element) return nullptr;
    uintptr_t mark = kScriptPoolMark;
    std::memcpy(element, &mark, sizeof mark);
    return element + kMarkSize;
}

void qv_scriptPoolFree(BlockPool* pool, void* record) {
    if (!pool || !record) return;
    mem_poolFree(pool, static_cast<uint8_t*>(record) - kMarkSize);
}

namespace {

// 1 when the element lies in the chunk at a slot start and is marked in use, 0 when it lies
// in the chunk but is not a live record, -1 when it lies outside the chunk.
int chunkHolds(const BlockPoolChunk* c, uintptr_t element, size_t slot) {
    uintptr_t area = reinterpret_cast<uintptr_t>(c->area);
    uintptr_t off = element - area;  // wraps above the chunk's size when element < area
    if (element < area || off >= static_cast<uintptr_t>(c->capacity) * slot) return -1;
    // The element begins one back-pointer word into its slot.
    if (off % slot != MEM_POOL_WORD) return 0;
    return readMark(reinterpret_cast<const uint8_t*>(element)) == kScriptPoolMark ? 1 : 0;
}

}  // namespace

int qv_scriptPoolHolds(const BlockPool* pool, const void* p, size_t) {
    if (!pool || !p) return 0;
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (addr < kMarkSize) return 0;
    uintptr_t element = addr - kMarkSize;
    size_t slot = slotBytes(pool);
    // Most records live in the first chunk (long-lived ones) or in the chunk allocations come
    // from now (short-lived ones): those two are asked before the walk.
    int r = chunkHolds(pool->first, element, slot);
    if (r >= 0) return r;
    if (pool->current != pool->first) {
        r = chunkHolds(pool->current, element, slot);
        if (r >= 0) return r;
    }
    for (const BlockPoolChunk* c = pool->first->next; c; c = c->next) {
        if (c == pool->current) continue;
        r = chunkHolds(c, element, slot);
        if (r >= 0) return r;
    }
    return 0;
}

void qv_scriptPoolForEach(BlockPool* pool, void (*fn)(void* record, void* arg), void* arg) {
    if (!pool) return;
    size_t slot = slotBytes(pool);
    for (BlockPoolChunk* c = pool->first; c; c = c->next) {
        for (uint32_t i = 0; i < c->capacity; ++i) {
            uint8_t* element = c->area + i * slot + MEM_POOL_WORD;
            if (readMark(element) == kScriptPoolMark) fn(element + kMarkSize, arg);
        }
    }
}
