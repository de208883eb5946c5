// Record pools of the script runtime (objects, number records, functions).
//
// Each element is an in-use word followed by the record. The word is 1 while the
// record is alive; the block pool overwrites it with its free link when the element
// is returned, so a sweep and the record predicate can tell live records from free
// elements and from any other memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mem_util.h"

// The in-use mark of a live record's element.
constexpr uintptr_t kScriptPoolMark = 1;

// A pool whose elements hold records of recordSize bytes, or null.
BlockPool* qv_scriptPoolCreate(EngineHandle* heap, size_t recordSize, uint32_t perChunk);
// A zeroed record marked in use, or null.
void* qv_scriptPoolAlloc(BlockPool* pool);
// Returns a record's element to its pool.
void qv_scriptPoolFree(BlockPool* pool, void* record);
// 1 when p is the start of a live record of this pool. Reads nothing outside the
// pool's own chunks. The unused parameter keeps call sites uniform.
int qv_scriptPoolHolds(const BlockPool* pool, const void* p, size_t unused);
// Calls fn on every live record, chunk by chunk.
void qv_scriptPoolForEach(BlockPool* pool, void (*fn)(void* record, void* arg), void* arg);
