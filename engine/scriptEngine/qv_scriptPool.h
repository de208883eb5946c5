// Record pools of the script runtime (objects, number records, functions).
//
// Each element is an in-use word followed by the record. The word is 1 while the
// record is alive; the block pool overwrites it with its free link when the element
// is returned, so a sweep and the record predicate can tell live records from free
// elements and from any other memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mem_util.h"

// The in-use mark of a live record's element.
constexpr uintptr_t kScriptPoolMark = 1;

// A pool whose elements hold records of recordSize bytes, or null.
BlockPool* qv_scriptPoolCreate(EngineHandle* heap, size_t recordSize, uint32_t perChunk);
// A zeroed record marked in use, or null.
void* qv_scriptPoolAlloc(BlockPool* pool);
// A record marked in use whose bytes the caller writes in full (not zeroed), or null.
void* qv_scriptPoolAllocUncleared(BlockPool* pool);
// Returns a record's element to its pool.
void qv_scriptPoolFree(BlockPool* pool, void* record);
// 1 when p is the start of a live record of this pool. Reads nothing outside the
// pool's own chunks. The unused parameter keeps call sites uniform.
int qv_scriptPoolHolds(const BlockPool* pool, const void* p, size_t unused);
// qv_scriptPoolHolds with the pool's first chunk asked in line: most records live there, and
// the value kind of every operand asks this.
inline int qv_scriptPoolHoldsQuick(const BlockPool* pool, const void* p) {
    if (!pool || !p) return 0;
    const BlockPoolChunk* c = pool->first;
    uintptr_t slot = static_cast<uintptr_t>(pool->stride) * MEM_POOL_WORD;
    // The element (the in-use word) begins one back-pointer word into its slot.
    uintptr_t off = reinterpret_cast<uintptr_t>(p) - sizeof(uintptr_t) - reinterpret_cast<uintptr_t>(c->area);
    if (reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(c->area) + sizeof(uintptr_t) ||
        off >= static_cast<uintptr_t>(c->capacity) * slot) {
        return qv_scriptPoolHolds(pool, p, 0);
    }
    if (off % slot != MEM_POOL_WORD) return 0;
    uintptr_t mark;
    std::memcpy(&mark, static_cast<const uint8_t*>(p) - sizeof(uintptr_t), sizeof mark);
    return mark == kScriptPoolMark;
}
// Calls fn on every live record, chunk by chunk.
void qv_scriptPoolForEach(BlockPool* pool, void (*fn)(void* record, void* arg), void* arg);
