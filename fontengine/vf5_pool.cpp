// First-fit pool allocator with boundary tags and the pool registry.
#include "vf5_pool.h"

#include <cstdlib>
#include <cstring>

#include "vf5_log.h"

// Index of the last registered pool, or -1 when none is registered; at -1, slot 0 may still hold a
// parked pool.
std::int32_t vf5_pool_count = -1;
VF5_Pool* vf5_pool_registry[kVf5PoolRegistrySlots] = {};

namespace {

// The free-list head lives in freeList words 2 and 3 (next, prev); a link equal to
// kVf5PoolHeadLink refers to the head instead of to a block offset.
constexpr std::uint32_t kHeadWordNext = 2;
constexpr std::uint32_t kHeadWordPrev = 3;

std::int32_t ReadWord(const VF5_Pool* pool, std::uint32_t offset) {
  std::int32_t v;
  std::memcpy(&v, pool->block + offset, sizeof v);
  return v;
}

void WriteWord(VF5_Pool* pool, std::uint32_t offset, std::int32_t v) {
  std::memcpy(pool->block + offset, &v, sizeof v);
}

// Header words of the block at offset b.
std::int32_t PrevFree(const VF5_Pool* pool, std::uint32_t b) { return ReadWord(pool, b); }
// Word 0 of a block holds the size of the free block just before it, or 0 when that neighbour is
// in use; freeing uses it to merge backward.
void SetPrevFree(VF5_Pool* pool, std::uint32_t b, std::int32_t v) { WriteWord(pool, b, v); }
// Word 1 is positive for a free block and negated for a used one, so a used 64-byte block stores
// -64. Free blocks keep their next and prev links in words 2 and 3.
std::int32_t SizeWord(const VF5_Pool* pool, std::uint32_t b) { return ReadWord(pool, b + 4); }
void SetSizeWord(VF5_Pool* pool, std::uint32_t b, std::int32_t v) { WriteWord(pool, b + 4, v); }

std::uint32_t NextOf(const VF5_Pool* pool, std::uint32_t link) {
  if (link == kVf5PoolHeadLink) return static_cast<std::uint32_t>(pool->freeList[kHeadWordNext]);
  return static_cast<std::uint32_t>(ReadWord(pool, link + 8));
}
std::uint32_t PrevOf(const VF5_Pool* pool, std::uint32_t link) {
  if (link == kVf5PoolHeadLink) return static_cast<std::uint32_t>(pool->freeList[kHeadWordPrev]);
  return static_cast<std::uint32_t>(ReadWord(pool, link + 12));
}
void SetNext(VF5_Pool* pool, std::uint32_t link, std::uint32_t v) {
  if (link == kVf5PoolHeadLink) {
    pool->freeList[kHeadWordNext] = static_cast<std::int32_t>(v);
  } else {
    WriteWord(pool, link + 8, static_cast<std::int32_t>(v));
  }
}
void SetPrev(VF5_Pool* pool, std::uint32_t link, std::uint32_t v) {
  if (link == kVf5PoolHeadLink) {
    pool->freeList[kHeadWordPrev] = static_cast<std::int32_t>(v);
  } else {
    WriteWord(pool, link + 12, static_cast<std::int32_t>(v));
  }
}

// Joins b's two neighbours, either of which may be the head, so b drops out of the circular list.
void Unlink(VF5_Pool* pool, std::uint32_t b) {
  std::uint32_t n = NextOf(pool, b);
  std::uint32_t p = PrevOf(pool, b);
  SetNext(pool, p, n);
  SetPrev(pool, n, p);
}

void AppendAtTail(VF5_Pool* pool, std::uint32_t b) {
  std::uint32_t tail = PrevOf(pool, kVf5PoolHeadLink);
  SetNext(pool, b, kVf5PoolHeadLink);
  SetPrev(pool, b, tail);
  SetNext(pool, tail, b);
  SetPrev(pool, kVf5PoolHeadLink, b);
}

std::uint32_t UsableArea(std::uint32_t blockSize) {
  std::uint32_t area = blockSize & ~(kVf5PoolGranule - 1);
  return area > kVf5PoolMaxArea ? kVf5PoolMaxArea : area;
}

// First fit: walks the free list from the head and takes the first block whose size covers the
// rounded request. Returns null when no block fits or the request is too large.
void* TakeBlock(VF5_Pool* pool, std::uint32_t n) {
  pool->allocRequests += 1;
  std::uint32_t needed = vf5_PoolNeededSize(n);
  if (needed == 0 || pool->freeList == nullptr) return nullptr;
  std::uint32_t b = NextOf(pool, kVf5PoolHeadLink);
  while (b != kVf5PoolHeadLink) {
    pool->nodesExamined += 1;
    if (SizeWord(pool, b) >= static_cast<std::int32_t>(needed)) break;
    b = NextOf(pool, b);
  }
  if (b == kVf5PoolHeadLink) return nullptr;
  std::int32_t size = SizeWord(pool, b);
  std::uint32_t given;
  std::uint32_t out;
  // The sizes are unsigned here, and the subtraction cannot wrap because the chosen block is at
  // least needed. For example, a free block of 256 with needed 64 and a slack below 192 keeps 192
  // bytes in place and hands out the last 64.
  if (static_cast<std::uint32_t>(size) - needed > kVf5PoolSplitSlack) {
    // Cut from the end so the free block keeps its place in the list.
    std::int32_t rest = size - static_cast<std::int32_t>(needed);
    SetSizeWord(pool, b, rest);
    out = b + static_cast<std::uint32_t>(rest);
    // The handed-out block records its free predecessor's size so that a later free can merge into
    // it, and the block after it is marked as having a used predecessor.
    SetPrevFree(pool, out, rest);
    SetSizeWord(pool, out, -static_cast<std::int32_t>(needed));
    SetPrevFree(pool, out + needed, 0);
    given = needed;
  } else {
    // Too little would be left to split, so the whole block is taken, with up to
    // kVf5PoolSplitSlack bytes to spare.
    Unlink(pool, b);
    SetSizeWord(pool, b, -size);
    SetPrevFree(pool, b + static_cast<std::uint32_t>(size), 0);
    out = b;
    given = static_cast<std::uint32_t>(size);
  }
  pool->bytesInUse += static_cast<std::int32_t>(given);
  if (pool->bytesInUse > pool->peakBytesInUse) pool->peakBytesInUse = pool->bytesInUse;
  pool->allocations += 1;
  return pool->block + out + kVf5PoolHeaderBytes;
}

void FatalPoolInit() { vf5_FatalPrint("<VF5 Exit Message> Pool Memory Init Failed!!! \n"); }

}  // namespace

// Rounds the request up to the granule, raises it to the minimum payload and adds the header. The
// arithmetic is 64-bit, so n near 2^32 cannot wrap; 0 means the request can never fit.
std::uint32_t vf5_PoolNeededSize(std::uint32_t n) {
  std::uint64_t payload = (static_cast<std::uint64_t>(n) + kVf5PoolGranule - 1) & ~std::uint64_t{kVf5PoolGranule - 1};
  if (payload < kVf5PoolMinPayload) payload = kVf5PoolMinPayload;
  std::uint64_t needed = payload + kVf5PoolHeaderBytes;
  // A request near 2^31 would turn negative in the signed size words.
  if (needed > kVf5PoolMaxArea) return 0;
  return static_cast<std::uint32_t>(needed);
}

// Lays the usable area out as one free block at offset 0, followed by a sentinel header whose
// PrevFree lets a free of the last block merge backward. With too little room no free block is
// made and every allocation fails. Failing to allocate the block or the head is fatal.
void vf5_PoolInit(VF5_Pool* pool, void* /*unused*/, std::uint32_t bytes) {
  if (pool == nullptr) return;
  pool->blockSize = bytes == 0 ? kVf5PoolDefaultBytes : bytes;
  pool->block = static_cast<std::uint8_t*>(std::malloc(pool->blockSize));
  pool->freeList = static_cast<std::int32_t*>(std::calloc(4, sizeof(std::int32_t)));
  if (pool->block == nullptr || pool->freeList == nullptr) FatalPoolInit();
  pool->ownsBlock = 1;
  pool->freeList[kHeadWordNext] = static_cast<std::int32_t>(kVf5PoolHeadLink);
  pool->freeList[kHeadWordPrev] = static_cast<std::int32_t>(kVf5PoolHeadLink);
  std::uint32_t area = UsableArea(pool->blockSize);
  if (area < kVf5PoolHeaderBytes) return;  // no room even for the sentinel
  std::uint32_t sentinel = area - kVf5PoolHeaderBytes;
  if (sentinel >= kVf5PoolHeaderBytes + kVf5PoolMinPayload) {
    SetPrevFree(pool, 0, 0);
    SetSizeWord(pool, 0, static_cast<std::int32_t>(sentinel));
    AppendAtTail(pool, 0);
    SetPrevFree(pool, sentinel, static_cast<std::int32_t>(sentinel));
  } else {
    SetPrevFree(pool, sentinel, 0);
  }
  SetSizeWord(pool, sentinel, kVf5PoolSentinelSize);
}

// Frees the block if the pool owns it, then the head array and the record itself, so the pointer
// is dead afterwards.
void vf5_PoolRelease(VF5_Pool* pool) {
  if (pool == nullptr) return;
  if (pool->ownsBlock) std::free(pool->block);
  std::free(pool->freeList);
  std::free(pool);
}

VF5_Pool* vf5_PoolNop(VF5_Pool* pool) { return pool; }

void* vf5_PoolAlloc(VF5_Pool* pool, std::uint32_t n) { return TakeBlock(pool, n); }

// Only the n requested bytes are cleared, not the rounding slack.
void* vf5_PoolAllocZeroed(VF5_Pool* pool, std::uint32_t n) {
  void* p = TakeBlock(pool, n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

// Always moves the data: a new block is taken, min(old payload, n) bytes are copied and the old
// block is freed. On failure, old is left untouched.
void* vf5_PoolRealloc(VF5_Pool* pool, void* old, std::uint32_t n) {
  void* p = TakeBlock(pool, n);
  if (p == nullptr) return nullptr;
  if (old == nullptr) return p;
  std::uint32_t b = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(old) - pool->block) - kVf5PoolHeaderBytes;
  std::uint32_t oldPayload = static_cast<std::uint32_t>(-SizeWord(pool, b)) - kVf5PoolHeaderBytes;
  std::memcpy(p, old, oldPayload < n ? oldPayload : n);
  vf5_PoolFreeBlock(pool, old);
  return p;
}

// Merges backward through PrevFree, keeping the earlier block's place in the list, or else appends
// b at the tail; it then absorbs a successor whose size word is positive (free). A used 64 after a
// free 192 becomes a 256-byte free block, and 384 bytes if a free 128 follows. Returns the merged
// size.
std::int32_t vf5_PoolFreeBlock(VF5_Pool* pool, void* p) {
  pool->frees += 1;
  std::uint32_t b = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - pool->block) - kVf5PoolHeaderBytes;
  std::int32_t size = -SizeWord(pool, b);
  pool->bytesInUse -= size;
  std::uint32_t freeBlock;
  std::int32_t freeSize;
  std::int32_t before = PrevFree(pool, b);
  if (before != 0) {
    freeBlock = b - static_cast<std::uint32_t>(before);
    freeSize = before + size;
    SetSizeWord(pool, freeBlock, freeSize);
  } else {
    freeBlock = b;
    freeSize = size;
    SetSizeWord(pool, b, size);
    AppendAtTail(pool, b);
  }
  std::uint32_t after = freeBlock + static_cast<std::uint32_t>(freeSize);
  std::int32_t afterSize = SizeWord(pool, after);
  if (afterSize > 0) {
    Unlink(pool, after);
    freeSize += afterSize;
    SetSizeWord(pool, freeBlock, freeSize);
  }
  // The following block's PrevFree gets the merged size, ready for the next backward merge.
  SetPrevFree(pool, freeBlock + static_cast<std::uint32_t>(freeSize), freeSize);
  return freeSize;
}

// Registers a new pool at index vf5_pool_count. If none is registered but one is parked in slot 0,
// a request of the same block size reuses that record with a fresh block. Any other size keeps the
// parked pool and registers the new pool in slot 1.
VF5_Pool* vf5_PoolCreate(std::uint32_t bytes, std::uint32_t tag) {
  vf5_pool_count += 1;
  VF5_Pool* pool = nullptr;
  if (vf5_pool_count == 0 && vf5_pool_registry[0] != nullptr) {
    VF5_Pool* parked = vf5_pool_registry[0];
    if (parked->blockSize == bytes) {
      // Take the parked record again; its old block and head node go back.
      if (parked->ownsBlock) std::free(parked->block);
      std::free(parked->freeList);
      pool = parked;
    } else {
      vf5_pool_count = 1;  // the parked pool counts as registered again
    }
  }
  if (vf5_pool_count >= kVf5PoolRegistrySlots) FatalPoolInit();  // the engine uses two
  if (pool == nullptr) pool = static_cast<VF5_Pool*>(std::malloc(sizeof(VF5_Pool)));
  if (pool == nullptr) FatalPoolInit();
  // The record is cleared before the hooks are set, so a reused record's counters start from zero.
  std::memset(pool, 0, sizeof *pool);
  pool->init = vf5_PoolInit;
  pool->destroy = vf5_PoolRelease;
  pool->nop = vf5_PoolNop;
  pool->alloc = vf5_PoolAlloc;
  pool->allocZeroed = vf5_PoolAllocZeroed;
  pool->realloc = vf5_PoolRealloc;
  pool->free = vf5_PoolFreeBlock;
  pool->tag = tag;
  pool->init(pool, nullptr, bytes);
  vf5_pool_registry[vf5_pool_count] = pool;
  return pool;
}

// When only one pool is registered, it is parked instead of destroyed: the count goes to -1 and
// the record stays in slot 0, whichever pool is passed. Otherwise the matching entry is released
// and the later entries shift down.
void vf5_PoolDestroy(VF5_Pool* pool) {
  if (vf5_pool_count == 0) {
    vf5_pool_count = -1;  // the last pool is parked, not destroyed
    return;
  }
  if (pool == nullptr || vf5_pool_count < 0) return;
  for (std::int32_t i = 0; i <= vf5_pool_count; ++i) {
    if (vf5_pool_registry[i] != pool) continue;
    pool->destroy(pool);
    for (std::int32_t j = i; j < vf5_pool_count; ++j) vf5_pool_registry[j] = vf5_pool_registry[j + 1];
    vf5_pool_registry[vf5_pool_count] = nullptr;
    vf5_pool_count -= 1;
    return;
  }
}

// Releases the parked pool when nothing is registered, otherwise every registered pool, and leaves
// the registry empty.
void vf5_PoolDestroyAll() {
  if (vf5_pool_count == -1) {
    if (vf5_pool_registry[0] != nullptr) vf5_pool_registry[0]->destroy(vf5_pool_registry[0]);
    vf5_pool_registry[0] = nullptr;
    return;
  }
  for (std::int32_t i = 0; i <= vf5_pool_count; ++i) {
    if (vf5_pool_registry[i] != nullptr) vf5_pool_registry[i]->destroy(vf5_pool_registry[i]);
    vf5_pool_registry[i] = nullptr;
  }
  vf5_pool_count = -1;
}

// Counts below 1 and a null pool return null, a null pool with a debug message; the memory is not
// cleared.
void* vf5_AllocRaw(VF5_Pool* pool, std::int32_t n) {
  if (n < 1) return nullptr;
  if (pool == nullptr) {
    vf5_DebugPrint("<VF5 Debug Message> pMemory is NULL!!! \n");
    return nullptr;
  }
  return pool->alloc(pool, static_cast<std::uint32_t>(n));
}

// Same checks as vf5_AllocRaw, but the requested bytes come back zeroed.
void* vf5_Alloc(VF5_Pool* pool, std::int32_t n) {
  if (n < 1) return nullptr;
  if (pool == nullptr) {
    vf5_DebugPrint("<VF5 Debug Message> pMemory is NULL!!! ( 0x%x ) \n", vf5_LogPtr(pool));
    return nullptr;
  }
  return pool->allocZeroed(pool, static_cast<std::uint32_t>(n));
}

// A null pool or pointer is ignored. Any other pointer must come from this pool, since its header
// is found by its offset from the pool's block.
void vf5_Free(VF5_Pool* pool, void* p) {
  if (pool == nullptr || p == nullptr) return;
  pool->free(pool, p);
}
