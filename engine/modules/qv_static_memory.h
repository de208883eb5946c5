// Static-memory heap: turns host blocks into a best-fit heap with boundary tags.
//
// The first block is the root region and lives as long as the instance; further blocks
// (obtained from the host when the heap runs out) are chained behind it as extra regions and
// go back to the host as soon as their last allocation is freed.
//
// Region layout (all offsets are byte offsets from the region start, kept in 32 bits):
//   StaticMemRegion header, padded to QV_STATIC_MEM_FIRST_BLOCK bytes
//   the blocks
//   one closing word at the end of the (4-byte rounded) region: bit 31 set (it reads as an
//   in-use size, so the last block never merges up); the low bits hold an added region's place
//   in the chain, and in the root the place the next added region takes
// Block layout (16 bytes of bookkeeping per block):
//   +0  size word: whole block size in bytes, multiple of 4, bit 31 set while in use
//   +4, +8 index links (0xFFFFFFFF for none; free blocks only)
//   +12 the caller's bytes (the address an allocation returns); a free block keeps its place
//       in the free list there (see qv_static_memory.cpp)
//   last word: closing tag = offset of the block's size word
// Blocks are therefore only 4-byte aligned, as on the console.
//
// The regions are tried in chain order (the root, then the added regions in the order they
// came). The added regions are indexed by address in a tree whose nodes are their headers, each
// node knowing the largest free block below it, so that the region of an address and the first
// region in chain order with room for a request are found without a walk of every region.
#pragma once

#include <cstdint>

#include "qv_porting.h"

// Header of a region; the region occupies the whole host block.
struct StaticMemRegion {
    uint32_t liveCount;         // allocations currently handed out from this region
    uint32_t regionSize;        // bytes (rounded down to a multiple of 4)
    QvHostContext hostContext;  // passed to qvwa_knlFree when the region is given back
    StaticMemRegion* lower;     // added regions: index children (lower and higher addresses);
    StaticMemRegion* higher;    // root: `lower` is the top of the index, `higher` unused
    uint32_t freeTop;           // offset of the top of the region's free-block index, or NONE
    uint32_t mark;              // added regions: largest free block in the index below them;
                                // root: the next free-list place number
};

// Offset of a region's first block: the header with room for 16 bytes beyond its four leading
// words (a region keeps the bookkeeping of a header of four words and a 16-byte sentinel).
constexpr uint32_t QV_STATIC_MEM_FIRST_BLOCK = static_cast<uint32_t>(8 + 2 * sizeof(void*) + 16);
static_assert(sizeof(StaticMemRegion) <= QV_STATIC_MEM_FIRST_BLOCK, "region header too large");

// Bookkeeping bytes per block (size word, two links, closing tag).
constexpr uint32_t QV_STATIC_MEM_BLOCK_OVERHEAD = 16;
// A block whose best fit leaves more than this is split.
constexpr uint32_t QV_STATIC_MEM_SPLIT_THRESHOLD = 128;
// End-of-list / no-tag marker.
constexpr uint32_t QV_STATIC_MEM_NONE = 0xFFFFFFFFu;
// Bytes a fresh region spends besides its one free block: header and closing word.
constexpr uint32_t QV_STATIC_MEM_REGION_OVERHEAD = QV_STATIC_MEM_FIRST_BLOCK + 4;

// Lays out a fresh region; the block becomes the root. 1, or 0 when the block is null or
// cannot be laid out (too small, too large, not pointer-aligned).
int32_t qv_staticMemInit(void* block, uint32_t size, QvHostContext hostContext);
// Lays out the block as a fresh region and appends it to the chain. 1, or 0.
int32_t qv_staticMemAddRegion(StaticMemRegion* root, void* block, uint32_t size,
                              QvHostContext hostContext);
// n usable bytes (rounded up to a multiple of 4), or null when no region has room, for a
// null root, or when the rounded size does not fit 32 bits.
void* qv_staticMemAlloc(StaticMemRegion* root, uint32_t n);
// As qv_staticMemAlloc; on success *usable gets the block's usable bytes (block size - 16).
void* qv_staticMemAllocUsable(StaticMemRegion* root, uint32_t n, uint32_t* usable);
// Frees an allocation. Null address or root: nothing. An address in no region, a block that
// is already free, or a broken closing tag prints the assertion line and changes nothing.
void qv_staticMemFree(StaticMemRegion* root, void* address);
// As qv_staticMemFree; the usable bytes of the block freed, 0 when nothing was freed.
uint32_t qv_staticMemFreeUsable(StaticMemRegion* root, void* address);
// Gives every region after the root back to the host; the root stays.
void qv_staticMemRelease(StaticMemRegion* root);

// Usable bytes of a live allocation (block size - 16), 0 when the address is not a live block.
uint32_t qv_staticMemBlockSize(StaticMemRegion* root, const void* address);
// Regions in the heap, the root included (0 for a null root).
uint32_t qv_staticMemRegionCount(const StaticMemRegion* root);

// Results of qv_staticMemCheck.
enum : int32_t {
    QV_HEAP_OK = 0,
    QV_HEAP_BAD_REGION = -1,      // region header, closing word or region index broken
    QV_HEAP_BAD_SIZE = -3,        // block size not a multiple of 4, too small, past the end
    QV_HEAP_BAD_TAG = -4,         // closing tag does not point at its block
    QV_HEAP_ADJACENT_FREE = -5,   // two free neighbours that should have merged
    QV_HEAP_BAD_FREE_LIST = -6,   // broken links, a used block listed, a free block missing
    QV_HEAP_BAD_LIVE_COUNT = -7,  // live count differs from the used blocks
    QV_HEAP_BAD_SMALL_BLOCKS = -8 // small-block heap free lists broken
};
// Walks every region: tags, sizes, the free-block index, live counts, the region index. QV_HEAP_OK or the
// first fault found. A null root is OK.
int32_t qv_staticMemCheck(const StaticMemRegion* root);
