// Byte rings: fixed-capacity circular byte buffers with a least-significant-bit-first bit
// reader, used by the PNG decoder for file bytes and inflated data (the inflated ring is also
// the DEFLATE window, so no separate 32 KB window exists).
//
// Every operation that cannot be done completely does nothing and returns 0; otherwise 1.
// Rings are never reallocated.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

constexpr uint32_t QV_RING_MIN_CAPACITY = 1024;
constexpr uint32_t QV_RING_MAX_PEEK_BITS = 24;

struct ByteRing {
    uint8_t* data;
    uint32_t capacity;
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t count;       // bytes held
    uint8_t external;     // 1: the buffer belongs to the caller and is not freed with the ring
    uint32_t bitBuffer;   // bits taken from the ring and not yet used, oldest in bit 0
    uint32_t bitCount;
};

// Ring of capacity max(n, 1024) with an owned, zeroed buffer; null when out of memory.
ByteRing* qv_ringCreate(EngineHandle* heap, uint32_t n);
// Ring over a caller's buffer that already holds n bytes (n <= capacity); null on bad input.
ByteRing* qv_ringWrap(EngineHandle* heap, uint8_t* buffer, uint32_t capacity, uint32_t n);
// The same on an existing record: Init allocates an owned buffer (0 when out of memory).
int32_t qv_ringInit(EngineHandle* heap, ByteRing* ring, uint32_t n);
int32_t qv_ringInitWrap(ByteRing* ring, uint8_t* buffer, uint32_t capacity, uint32_t n);
// Frees the buffer unless external, then the ring; null: nothing.
void qv_ringFree(EngineHandle* heap, ByteRing* ring);
void qv_ringReset(ByteRing* ring);
int32_t qv_ringIsValid(const ByteRing* ring);
uint32_t qv_ringRoom(const ByteRing* ring);

int32_t qv_ringPut(ByteRing* ring, const uint8_t* bytes, uint32_t n);
int32_t qv_ringMove(ByteRing* destination, ByteRing* source, uint32_t n);
int32_t qv_ringGetByte(ByteRing* ring, uint8_t* out);
int32_t qv_ringGetBytes(ByteRing* ring, uint8_t* destination, uint32_t n);
int32_t qv_ringGetU32BE(ByteRing* ring, uint32_t* out);
int32_t qv_ringGetU32LE(ByteRing* ring, uint32_t* out);
int32_t qv_ringSkip(ByteRing* ring, uint32_t n);
// Gives back n bytes taken earlier (still in the buffer); refused when the room is below n.
int32_t qv_ringUnget(ByteRing* ring, uint32_t n);
// Appends n bytes, each copied from d positions before the write position (modulo capacity),
// one at a time so that d < n repeats the last d bytes. Refused when the room is below n or
// d is 0.
int32_t qv_ringCopyBack(ByteRing* ring, uint32_t n, uint32_t d);
// Low n bits (0..24) without dropping them; refused when fewer bits are available.
int32_t qv_ringPeekBits(ByteRing* ring, uint32_t* out, uint32_t n);
// Drops n bits already peeked (n <= bit count).
void qv_ringDropBits(ByteRing* ring, uint32_t n);
// Bits available: the bit buffer and the bytes held.
uint64_t qv_ringBitsAvailable(const ByteRing* ring);

int32_t qv_bitTest(uint32_t word, uint32_t n);
uint32_t qv_min2(uint32_t a, uint32_t b);
uint32_t qv_min3(uint32_t a, uint32_t b, uint32_t c);
// The low n bits of value in reverse order (n <= 32).
uint32_t qv_bitReverse(uint32_t value, uint32_t n);
