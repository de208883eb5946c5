// Static-memory heap: turns host blocks into a best-fit heap with boundary tags.
//
// The first block is the root region and lives as long as the instance; further blocks
// (obtained from the host when the heap runs out) are chained behind it as extra regions and
// go back to the host as soon as their last allocation is freed.
//
// Region layout (all offsets are byte offsets from the region start, kept in 32 bits):
//   StaticMemRegion header (sizeof(StaticMemRegion) bytes)
//   16-byte sentinel block heading the free-block index: size 16, index root, next order
//       number, closing tag 0xFFFFFFFF
//   the blocks
//   one closing word 0xFFFFFFFF at the end of the (4-byte rounded) region
// Block layout (16 bytes of bookkeeping per block):
//   +0  size word: whole block size in bytes, multiple of 4, bit 31 set while in use
//   +4, +8 index links (0xFFFFFFFF for none; free blocks only)
//   +12 the caller's bytes (the address an allocation returns); a free block keeps its place
//       in the free list there (see qv_static_memory.cpp)
//   last word: closing tag = offset of the block's size word
// Blocks are therefore only 4-byte aligned, as on the console.
#pragma once

#include <cstdint>

#include "qv_porting.h"

// Header of a region; the region occupies the whole host block.
struct StaticMemRegion {
    uint32_t liveCount;        // allocations currently handed out from this region
    uint32_t regionSize;       // bytes (rounded down to a multiple of 4)
    StaticMemRegion* next;     // next region, or null
    QvHostContext hostContext; // passed to qvwa_knlFree when the region is given back
};

// Bookkeeping bytes per block (size word, two links, closing tag).
constexpr uint32_t QV_STATIC_MEM_BLOCK_OVERHEAD = 16;
// A block whose best fit leaves more than this is split.
constexpr uint32_t QV_STATIC_MEM_SPLIT_THRESHOLD = 128;
// Size of the free-list sentinel block.
constexpr uint32_t QV_STATIC_MEM_SENTINEL_SIZE = 16;
// End-of-list / no-tag marker.
constexpr uint32_t QV_STATIC_MEM_NONE = 0xFFFFFFFFu;
// Bytes a fresh region spends besides its one free block: header, sentinel, closing word.
constexpr uint32_t QV_STATIC_MEM_REGION_OVERHEAD =
    static_cast<uint32_t>(sizeof(StaticMemRegion)) + QV_STATIC_MEM_SENTINEL_SIZE + 4;

// Lays out a fresh region; the block becomes the root. 1, or 0 when the block is null or
// cannot be laid out (too small, too large, not pointer-aligned).
int32_t qv_staticMemInit(void* block, uint32_t size, QvHostContext hostContext);
// Lays out the block as a fresh region and appends it to the chain. 1, or 0.
int32_t qv_staticMemAddRegion(StaticMemRegion* root, void* block, uint32_t size,
                              QvHostContext hostContext);
// n usable bytes (rounded up to a multiple of 4), or null when no region has room, for a
// null root, or when the rounded size does not fit 32 bits.
void* qv_staticMemAlloc(StaticMemRegion* root, uint32_t n);
// Frees an allocation. Null address or root: nothing. An address in no region, a block that
// is already free, or a broken closing tag prints the assertion line and changes nothing.
void qv_staticMemFree(StaticMemRegion* root, void* address);
// Gives every region after the root back to the host; the root stays.
void qv_staticMemRelease(StaticMemRegion* root);

// Usable bytes of a live allocation (block size - 16), 0 when the address is not a live block.
uint32_t qv_staticMemBlockSize(StaticMemRegion* root, const void* address);

// Results of qv_staticMemCheck.
enum : int32_t {
    QV_HEAP_OK = 0,
    QV_HEAP_BAD_REGION = -1,      // region header or closing word broken
    QV_HEAP_BAD_SENTINEL = -2,
    QV_HEAP_BAD_SIZE = -3,        // block size not a multiple of 4, too small, past the end
    QV_HEAP_BAD_TAG = -4,         // closing tag does not point at its block
    QV_HEAP_ADJACENT_FREE = -5,   // two free neighbours that should have merged
    QV_HEAP_BAD_FREE_LIST = -6,   // broken links, a used block listed, a free block missing
    QV_HEAP_BAD_LIVE_COUNT = -7,  // live count differs from the used blocks
    QV_HEAP_BAD_SMALL_BLOCKS = -8 // small-block heap free lists broken
};
// Walks every region: tags, sizes, the free-block index, live counts. QV_HEAP_OK or the
// first fault found. A null root is OK.
int32_t qv_staticMemCheck(const StaticMemRegion* root);
