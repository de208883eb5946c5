// Byte rings for the PNG decoder (see qv_ring.h).
#include "qv_ring.h"

#include <cstring>

#include "qv_knl_memory.h"

// Allocates the record, then its buffer through Init; if the buffer fails, the record is freed
// too.
ByteRing* qv_ringCreate(EngineHandle* heap, uint32_t n)
{
    ByteRing* ring = static_cast<ByteRing*>(qv_knlMalloc(heap, sizeof(ByteRing)));
    if (ring == nullptr) {
        return nullptr;
    }
    if (!qv_ringInit(heap, ring, n)) {
        qv_knlFree(heap, ring);
        return nullptr;
    }
    return ring;
}

int32_t qv_ringInit(EngineHandle* heap, ByteRing* ring, uint32_t n)
{
    std::memset(ring, 0, sizeof(*ring));
    // At least QV_RING_MIN_CAPACITY bytes: n = 100 gives 1024, n = 8192 stays 8192.
    uint32_t capacity = n < QV_RING_MIN_CAPACITY ? QV_RING_MIN_CAPACITY : n;
    ring->data = static_cast<uint8_t*>(qv_knlMalloc(heap, capacity));
    if (ring->data == nullptr) {
        return 0;
    }
    // Zeroed: a hostile back-reference may reach bytes never written.
    std::memset(ring->data, 0, capacity);
    ring->capacity = capacity;
    return 1;
}

// readIndex stays 0, so the held bytes are the first n of the buffer; writeIndex is n modulo
// capacity, so a full buffer gives 0.
int32_t qv_ringInitWrap(ByteRing* ring, uint8_t* buffer, uint32_t capacity, uint32_t n)
{
    if (ring == nullptr || buffer == nullptr || capacity == 0 || n > capacity) {
        return 0;
    }
    std::memset(ring, 0, sizeof(*ring));
    ring->data = buffer;
    ring->capacity = capacity;
    ring->count = n;
    ring->writeIndex = n % capacity;
    ring->external = 1;
    return 1;
}

ByteRing* qv_ringWrap(EngineHandle* heap, uint8_t* buffer, uint32_t capacity, uint32_t n)
{
    if (buffer == nullptr || capacity == 0 || n > capacity) {
        return nullptr;
    }
    ByteRing* ring = static_cast<ByteRing*>(qv_knlMalloc(heap, sizeof(ByteRing)));
    // The result of InitWrap is not checked; the same checks have already passed above.
    if (ring != nullptr) {
        qv_ringInitWrap(ring, buffer, capacity, n);
    }
    return ring;
}

void qv_ringFree(EngineHandle* heap, ByteRing* ring)
{
    if (ring == nullptr) {
        return;
    }
    if (!ring->external) {
        qv_knlFree(heap, ring->data);
    }
    qv_knlFree(heap, ring);
}

// Empties the ring and the bit reader; the old bytes stay in the buffer and are not zeroed again.
void qv_ringReset(ByteRing* ring)
{
    ring->count = 0;
    ring->readIndex = 0;
    ring->writeIndex = 0;
    ring->bitBuffer = 0;
    ring->bitCount = 0;
}

int32_t qv_ringIsValid(const ByteRing* ring)
{
    return ring != nullptr && ring->data != nullptr && ring->capacity != 0;
}

uint32_t qv_ringRoom(const ByteRing* ring) { return ring->capacity - ring->count; }

// Copies in at most two pieces, up to the buffer end and then from index 0: capacity 1024,
// writeIndex 1020 and n 10 copy 4 then 6 bytes, leaving writeIndex 6.
int32_t qv_ringPut(ByteRing* ring, const uint8_t* bytes, uint32_t n)
{
    if (qv_ringRoom(ring) < n) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    uint32_t first = qv_min2(n, ring->capacity - ring->writeIndex);
    std::memcpy(ring->data + ring->writeIndex, bytes, first);
    std::memcpy(ring->data, bytes + first, n - first);
    ring->writeIndex = (ring->writeIndex + n) % ring->capacity;
    ring->count += n;
    return 1;
}

// Byte by byte, since the two rings may wrap at different points.
int32_t qv_ringMove(ByteRing* destination, ByteRing* source, uint32_t n)
{
    if (source->count < n || qv_ringRoom(destination) < n) {
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        destination->data[destination->writeIndex] = source->data[source->readIndex];
        destination->writeIndex = (destination->writeIndex + 1) % destination->capacity;
        source->readIndex = (source->readIndex + 1) % source->capacity;
    }
    destination->count += n;
    source->count -= n;
    return 1;
}

int32_t qv_ringGetByte(ByteRing* ring, uint8_t* out) { return qv_ringGetBytes(ring, out, 1); }

int32_t qv_ringGetBytes(ByteRing* ring, uint8_t* destination, uint32_t n)
{
    if (ring->count < n) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    uint32_t first = qv_min2(n, ring->capacity - ring->readIndex);
    std::memcpy(destination, ring->data + ring->readIndex, first);
    std::memcpy(destination + first, ring->data, n - first);
    ring->readIndex = (ring->readIndex + n) % ring->capacity;
    ring->count -= n;
    return 1;
}

int32_t qv_ringGetU32BE(ByteRing* ring, uint32_t* out)
{
    uint8_t b[4];
    if (!qv_ringGetBytes(ring, b, 4)) {
        return 0;
    }
    *out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return 1;
}

int32_t qv_ringGetU32LE(ByteRing* ring, uint32_t* out)
{
    uint8_t b[4];
    if (!qv_ringGetBytes(ring, b, 4)) {
        return 0;
    }
    *out = (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
    return 1;
}

int32_t qv_ringSkip(ByteRing* ring, uint32_t n)
{
    if (ring->count < n) {
        return 0;
    }
    ring->readIndex = (ring->readIndex + n) % ring->capacity;
    ring->count -= n;
    return 1;
}

int32_t qv_ringUnget(ByteRing* ring, uint32_t n)
{
    if (qv_ringRoom(ring) < n) {
        return 0;
    }
    // Moves the read index back modulo capacity: capacity 1024, readIndex 2 and n 5 give readIndex
    // 1021.
    ring->readIndex = (ring->readIndex + ring->capacity - (n % ring->capacity)) % ring->capacity;
    ring->count += n;
    return 1;
}

int32_t qv_ringCopyBack(ByteRing* ring, uint32_t n, uint32_t d)
{
    if (qv_ringRoom(ring) < n || d == 0) {
        return 0;
    }
    // The copy starts d bytes behind the write index, wrapping: capacity 1024, writeIndex 3 and d
    // 5 give from = 1022. readIndex is left alone, so the copied bytes join the held count.
    uint32_t from = (ring->writeIndex + ring->capacity - (d % ring->capacity)) % ring->capacity;
    for (uint32_t i = 0; i < n; ++i) {
        ring->data[ring->writeIndex] = ring->data[from];
        ring->writeIndex = ring->writeIndex + 1 == ring->capacity ? 0 : ring->writeIndex + 1;
        from = from + 1 == ring->capacity ? 0 : from + 1;
    }
    ring->count += n;
    return 1;
}

uint64_t qv_ringBitsAvailable(const ByteRing* ring)
{
    return ring->bitCount + 8ull * ring->count;
}

// Whole bytes are moved into bitBuffer, low bits first, while too few bits are buffered. With n at
// most 24, bitCount starts at 23 or below before a byte is added, so it never passes 31 and each
// shift stays inside 32 bits.
int32_t qv_ringPeekBits(ByteRing* ring, uint32_t* out, uint32_t n)
{
    if (n > QV_RING_MAX_PEEK_BITS || qv_ringBitsAvailable(ring) < n) {
        return 0;
    }
    while (ring->bitCount < n) {
        uint8_t b = ring->data[ring->readIndex];
        ring->readIndex = ring->readIndex + 1 == ring->capacity ? 0 : ring->readIndex + 1;
        ring->count -= 1;
        ring->bitBuffer |= uint32_t(b) << ring->bitCount;
        ring->bitCount += 8;
    }
    *out = n == 0 ? 0 : ring->bitBuffer & (0xFFFFFFFFu >> (32 - n));
    return 1;
}

void qv_ringDropBits(ByteRing* ring, uint32_t n)
{
    if (n > ring->bitCount) {
        n = ring->bitCount;
    }
    // A full 32-bit shift is undefined, so n >= 32 clears the buffer directly.
    ring->bitBuffer = n >= 32 ? 0 : ring->bitBuffer >> n;
    ring->bitCount -= n;
}

int32_t qv_bitTest(uint32_t word, uint32_t n) { return n < 32 && ((word >> n) & 1u) != 0; }

uint32_t qv_min2(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t qv_min3(uint32_t a, uint32_t b, uint32_t c) { return qv_min2(qv_min2(a, b), c); }

// Reverses the bit order for the least-significant-bit-first reader: value 0b110 with n 3 gives
// 0b011; bits at or above n are ignored.
uint32_t qv_bitReverse(uint32_t value, uint32_t n)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < n && i < 32; ++i) {
        r = (r << 1) | ((value >> i) & 1u);
    }
    return r;
}
