// BlockPool: a pool of equal-sized elements carved from chunks allocated from the engine
// heap as the pool grows. Elements are handed out and taken back in constant time, and an
// element can be turned into a 16-bit index and back (the resource cache's handle ids).
//
// A slot is one pointer-sized back-pointer to its chunk followed by the element, rounded up
// to whole pointer-sized words: stride = size / W + 1 words when W divides the size, else
// size / W + 2 (W = sizeof(void*)), so elements stay pointer-aligned. A free element's first
// word links to the next free element of its chunk.
//
// Indices are 16-bit: an allocation whose index would pass 65535 fails instead of aliasing a
// live element.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

constexpr uint32_t MEM_POOL_WORD = static_cast<uint32_t>(sizeof(void*));
// Highest element index a pool hands out.
constexpr uint32_t MEM_POOL_MAX_INDEX = 0xFFFF;

struct BlockPoolChunk {
    uint32_t number;            // chunk number, never reused
    int32_t used;               // elements handed out
    uint8_t* area;              // the element area (first slot)
    uint8_t* freeHead;          // first free element, null when none
    BlockPoolChunk* prev;
    BlockPoolChunk* next;
    uint32_t capacity;          // slots in use by this chunk (fewer than elements per chunk
                                // only where the 16-bit index range ends)
    uint32_t reserved;
};

struct BlockPool {
    uint32_t stride;            // pointer-sized words per slot
    uint32_t perChunk;          // elements per chunk
    uint32_t chunkCounter;      // the number the next chunk gets
    BlockPoolChunk* first;
    BlockPoolChunk* current;
    EngineHandle* heap;
};

// Pool or null (record or first chunk not allocated, elements per chunk 0, or the chunk size
// leaves 32 bits). Element size or count below 2 prints the assertion line and goes on.
BlockPool* mem_poolCreate(EngineHandle* heap, uint32_t elementSize, uint32_t perChunk);
void* mem_poolAlloc(BlockPool* pool);
void mem_poolFree(BlockPool* pool, void* element);
void mem_poolDestroy(EngineHandle* heap, BlockPool* pool);
// chunk number x elements per chunk + the element's slot number, as 16 bits.
uint16_t mem_poolIndexOf(BlockPool* pool, const void* element);
// The element of an index, or null when no chunk has its number.
void* mem_poolAt(BlockPool* pool, uint16_t index);
void* mem_poolAllocFromCurrent(BlockPool* pool);
void mem_poolFreeEmptyChunks(BlockPool* pool);
void mem_fillWords(uint32_t* address, uint32_t value, uint32_t n);
