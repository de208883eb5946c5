// The engine allocator and its small-block heap.
//
// qv_knlMalloc / qv_knlFree are the engine's only allocation functions. Three fixed block
// sizes in front of the static-memory heap serve the many tiny records; when the static heap
// has no room the allocator purges the resource cache, retries, and then asks the host for
// another block, chained as a new region.
//
// Build option QV_ENGINE_MALLOC_HEAP=1 (the sanitizer flavour): qv_knlMalloc / qv_knlFree map
// straight onto malloc / free so that AddressSanitizer sees every engine record. The heap
// modules themselves still work and are tested directly in that flavour.
//
// Allocation-failure testing: EngineContext::allocTest (see KnlAllocTest in
// qv_knl_object.h). Set failNth to N to make the N-th allocation counted from then fail
// (sticky = 1: that one and every later one), or capBytes to refuse allocations that would
// lift the charged live bytes above the cap. A refused allocation returns null at once
// (no purge, no growth). liveBytes is kept in both flavours: the usable size of the static
// block or the class size of a small block; malloc_usable_size in the malloc flavour.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

constexpr uint32_t QV_SMALL_BLOCK_CLASSES = 3;

// One per engine instance; the three areas follow the record directly, in class order, in
// one allocation. Free blocks link through their first pointer-sized bytes (unaligned links
// are copied byte-wise, as a 28-byte class cannot keep 8-byte alignment).
struct SmallBlockHeap {
    uint8_t* freeHead[QV_SMALL_BLOCK_CLASSES]; // null ends a list
    uint8_t* lowest;                           // start of the class-1 area
    uint8_t* highest;                          // last byte of the class-3 area
    uint32_t blockSize[QV_SMALL_BLOCK_CLASSES];
    uint32_t blockCount[QV_SMALL_BLOCK_CLASSES];
    uint32_t areaSize[QV_SMALL_BLOCK_CLASSES];  // size x count
    uint8_t* areaStart[QV_SMALL_BLOCK_CLASSES];
};

// The classes of this system.
constexpr uint32_t QV_SMALL_BLOCK_SIZE1 = 8;
constexpr uint32_t QV_SMALL_BLOCK_SIZE2 = 16;
constexpr uint32_t QV_SMALL_BLOCK_SIZE3 = 28;
// Bytes added to a growth request: region header, sentinel, block bookkeeping, closing word.
constexpr uint32_t QV_KNL_GROWTH_SLACK = 60;

// Address of `size` bytes, or null when memory is out after purge and growth. `handle` must
// be the EngineHandle (the allocator reaches the context and the cache through it).
void* qv_knlMalloc(EngineHandle* handle, uint32_t size);
// Frees an address from qv_knlMalloc of the same instance; null: nothing.
void qv_knlFree(EngineHandle* handle, void* address);

// Creates the small-block heap of a context (memory from qv_knlMalloc with the context's
// handle). Null when any size or count is 0, a size is too small to hold a link, sizes are
// not ascending, the areas overflow 32 bits, or no memory.
SmallBlockHeap* qv_knlSmallBlockInit(EngineContext* context, uint32_t size1, uint32_t size2,
                                     uint32_t size3, uint32_t count1, uint32_t count2,
                                     uint32_t count3);
// A block of the class chosen by *size (<= size1: class 1, <= size2: class 2, else class 3),
// with *size replaced by the class size; null when that class is empty or *size exceeds the
// largest class (no larger class is tried).
void* qv_knlSmallBlockAlloc(SmallBlockHeap* heap, uint32_t* size);
// Pushes a block back on its class (chosen by address).
void qv_knlSmallBlockFree(SmallBlockHeap* heap, void* block);
// Frees the context's small-block heap allocation (the context's pointer is not cleared).
void qv_knlSmallBlockRelease(EngineContext* context);

// 1 when the address lies within the small-block areas (inclusive range).
int32_t qv_knlSmallBlockContains(const SmallBlockHeap* heap, const void* address);
// Free blocks on one class list (0 for a bad class).
uint32_t qv_knlSmallBlockFreeCount(const SmallBlockHeap* heap, uint32_t classIndex);
// Checks the free lists: each entry inside its class area on a block boundary, no cycle.
// QV_HEAP_OK or QV_HEAP_BAD_SMALL_BLOCKS; null heap is OK.
int32_t qv_knlSmallBlockCheck(const SmallBlockHeap* heap);
// The whole engine heap of an instance: the small-block heap and every static region.
int32_t qv_knlHeapCheck(const EngineHandle* handle);
