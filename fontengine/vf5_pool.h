// Memory pools of the font engine: one system-heap block per pool, handed out
// first-fit with boundary tags, and a process-wide registry of live pools.
//
// Block layout inside a pool (offsets from the pool's block):
//   +0 prevFreeSize  i32  size of the block before when that one is free, else 0
//   +4 size          i32  bytes incl. header; positive free, negated in use
//   +8 next          u32  free blocks only: offset of the next free block
//  +12 prev          u32  free blocks only: offset of the previous free block
// The free list is circular through a separate head node of four words shaped
// like a free block; the link value kVf5PoolHeadLink stands for the head.
// Blocks are multiples of kVf5PoolGranule (8) bytes so that payloads suit
// records that hold 64-bit pointers. The area ends in a sentinel header whose
// size word is 0x80000000 (always in use, never merged).
#pragma once

#include <cstdint>

struct VF5_Pool;

using VF5_PoolInitFn = void (*)(VF5_Pool* pool, void* unused, std::uint32_t bytes);
using VF5_PoolReleaseFn = void (*)(VF5_Pool* pool);
using VF5_PoolNopFn = VF5_Pool* (*)(VF5_Pool* pool);
using VF5_PoolAllocFn = void* (*)(VF5_Pool* pool, std::uint32_t n);
using VF5_PoolReallocFn = void* (*)(VF5_Pool* pool, void* old, std::uint32_t n);
using VF5_PoolFreeFn = std::int32_t (*)(VF5_Pool* pool, void* p);

struct VF5_Pool {
  std::uint8_t* block;
  std::uint32_t blockSize;
  std::uint32_t ownsBlock;
  std::uint32_t tag;
  VF5_PoolInitFn init;
  VF5_PoolReleaseFn destroy;
  VF5_PoolNopFn nop;
  VF5_PoolAllocFn alloc;
  VF5_PoolAllocFn allocZeroed;
  VF5_PoolReallocFn realloc;
  VF5_PoolFreeFn free;
  std::int32_t* freeList;  // head node: {0, 0, next, prev}
  std::int32_t bytesInUse;
  std::int32_t peakBytesInUse;
  std::uint32_t allocRequests;
  std::uint32_t nodesExamined;
  std::uint32_t allocations;
  std::uint32_t frees;
};

inline constexpr std::uint32_t kVf5PoolDefaultBytes = 0x40000;  // a request of 0
inline constexpr std::uint32_t kVf5PoolGranule = 8;
inline constexpr std::uint32_t kVf5PoolHeaderBytes = 8;
inline constexpr std::uint32_t kVf5PoolMinPayload = 8;
inline constexpr std::uint32_t kVf5PoolSplitSlack = 16;  // split only above this spare
inline constexpr std::uint32_t kVf5PoolHeadLink = 0xFFFFFFFFu;
inline constexpr std::int32_t kVf5PoolSentinelSize = INT32_MIN;
// Largest usable area: block sizes are signed 32-bit words.
inline constexpr std::uint32_t kVf5PoolMaxArea = 0x7FFFFFF0u;
inline constexpr int kVf5PoolRegistrySlots = 100;

// Registry: index of the last occupied slot (-1 when empty) and the slots.
extern std::int32_t vf5_pool_count;
extern VF5_Pool* vf5_pool_registry[kVf5PoolRegistrySlots];

VF5_Pool* vf5_PoolCreate(std::uint32_t bytes, std::uint32_t tag);
void vf5_PoolDestroy(VF5_Pool* pool);
void vf5_PoolDestroyAll();

void* vf5_AllocRaw(VF5_Pool* pool, std::int32_t n);
void* vf5_Alloc(VF5_Pool* pool, std::int32_t n);
void vf5_Free(VF5_Pool* pool, void* p);

// The operations of each pool's table.
void vf5_PoolInit(VF5_Pool* pool, void* unused, std::uint32_t bytes);
void vf5_PoolRelease(VF5_Pool* pool);
VF5_Pool* vf5_PoolNop(VF5_Pool* pool);
void* vf5_PoolAlloc(VF5_Pool* pool, std::uint32_t n);
void* vf5_PoolAllocZeroed(VF5_Pool* pool, std::uint32_t n);
void* vf5_PoolRealloc(VF5_Pool* pool, void* old, std::uint32_t n);
std::int32_t vf5_PoolFreeBlock(VF5_Pool* pool, void* p);

// Bytes of pool taken by a request of n bytes (header included), or 0 when the
// request can never be met.
std::uint32_t vf5_PoolNeededSize(std::uint32_t n);
