// Byte rings: capacity limits, wrapping, back-copies and the bit reader.
#include <gtest/gtest.h>

#include <cstring>

#include "images_fixture.h"
#include "qv_ring.h"

namespace {

class RingTest : public ImagesTest {};

// Asking for 10 bytes still yields a 1024-byte ring. A put that fills it exactly succeeds, and one
// more byte is then refused without changing count.
TEST_F(RingTest, CapacityIsAtLeast1024AndAFullPutIsRefused)
{
    ByteRing* r = qv_ringCreate(heap(), 10);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1024u, r->capacity);
    std::vector<uint8_t> big(1024, 0x5A);
    EXPECT_EQ(1, qv_ringPut(r, big.data(), 1024));
    uint8_t one = 1;
    EXPECT_EQ(0, qv_ringPut(r, &one, 1));
    EXPECT_EQ(1024u, r->count);
    qv_ringFree(heap(), r);
}

TEST_F(RingTest, BytesWrapAroundTheEndInOrder)
{
    ByteRing* r = qv_ringCreate(heap(), 1024);
    ASSERT_NE(nullptr, r);
    std::vector<uint8_t> a(1000, 1);
    ASSERT_EQ(1, qv_ringPut(r, a.data(), 1000));
    // Putting and skipping 1000 bytes leaves both ends 24 bytes short of the buffer's end, so the
    // 48 bytes that follow split into 24 before the wrap and 24 after it.
    ASSERT_EQ(1, qv_ringSkip(r, 1000));
    uint8_t seq[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::vector<uint8_t> many;
    for (int i = 0; i < 6; ++i) {
        many.insert(many.end(), seq, seq + 8);
    }
    ASSERT_EQ(1, qv_ringPut(r, many.data(), 48));   // crosses the end of the buffer
    uint32_t be = 0, le = 0;
    // The big-endian read takes 11 22 33 44 in order; the little-endian read takes the next four,
    // 55 66 77 88, and reverses them.
    ASSERT_EQ(1, qv_ringGetU32BE(r, &be));
    ASSERT_EQ(1, qv_ringGetU32LE(r, &le));
    EXPECT_EQ(0x11223344u, be);
    EXPECT_EQ(0x88776655u, le);
    // Unget moves the read point back over the last four bytes, so the next read starts at 0x55
    // again. 48 put, 8 read, 4 returned and 4 read again leaves 40.
    EXPECT_EQ(1, qv_ringUnget(r, 4));
    uint8_t back[4];
    ASSERT_EQ(1, qv_ringGetBytes(r, back, 4));
    EXPECT_EQ(0x55, back[0]);
    uint8_t rest[41];
    EXPECT_EQ(0, qv_ringGetBytes(r, rest, 41));   // only 40 left: refused, nothing taken
    EXPECT_EQ(40u, r->count);
    qv_ringFree(heap(), r);
}

TEST_F(RingTest, CopyBackRepeatsShortDistances)
{
    ByteRing* r = qv_ringCreate(heap(), 1024);
    ASSERT_NE(nullptr, r);
    uint8_t a = 0x41;
    qv_ringPut(r, &a, 1);
    // A count of five at distance one: each byte is copied after the one before it was written, so
    // the single 0x41 fills all five places.
    EXPECT_EQ(1, qv_ringCopyBack(r, 5, 1));
    uint8_t out[6];
    ASSERT_EQ(1, qv_ringGetBytes(r, out, 6));
    for (uint8_t b : out) {
        EXPECT_EQ(0x41, b);
    }
    uint8_t ab[2] = {'a', 'b'};
    qv_ringPut(r, ab, 2);
    // Distance two over "ab" repeats the pair, giving "ab" followed by "ababa".
    EXPECT_EQ(1, qv_ringCopyBack(r, 5, 2));
    uint8_t got[7];
    ASSERT_EQ(1, qv_ringGetBytes(r, got, 7));
    EXPECT_EQ(0, std::memcmp(got, "abababa", 7));
    EXPECT_EQ(0, qv_ringCopyBack(r, 2000, 1));   // no room
    qv_ringFree(heap(), r);
}

TEST_F(RingTest, PeekBitsIsRepeatableAndDropsLeastSignificantFirst)
{
    ByteRing* r = qv_ringCreate(heap(), 1024);
    ASSERT_NE(nullptr, r);
    uint8_t b[2] = {0xB5, 0x01};   // 1011 0101, 0000 0001
    qv_ringPut(r, b, 2);
    uint32_t v1 = 0, v2 = 0;
    // Bits come from the least significant end of each byte. The low three bits of 0xB5 are 101,
    // which is 5, and a peek leaves them in place.
    ASSERT_EQ(1, qv_ringPeekBits(r, &v1, 3));
    ASSERT_EQ(1, qv_ringPeekBits(r, &v2, 3));
    EXPECT_EQ(5u, v1);
    EXPECT_EQ(v1, v2);
    qv_ringDropBits(r, 3);
    // After dropping three bits, bits 3..7 of 0xB5 give 0x16 and bit 0 of the next byte lands at
    // bit 5, so 0x16 + 0x20 = 0x36.
    ASSERT_EQ(1, qv_ringPeekBits(r, &v1, 6));   // bits 3..8: 10110 then 1
    EXPECT_EQ(0x36u, v1);
    EXPECT_EQ(0, qv_ringPeekBits(r, &v1, 14));    // 13 bits available
    // Reversing the five bits 11010 gives 01011.
    EXPECT_EQ(0x0Bu, qv_bitReverse(0x1A, 5));
    qv_ringFree(heap(), r);
}

TEST_F(RingTest, WrappedBufferIsNotFreedWithTheRing)
{
    uint8_t buffer[16] = {1, 2, 3};
    // The ring is laid over a caller's 16-byte buffer that holds 3 valid bytes; a content length
    // of 17, more than the buffer, gives null.
    ByteRing* r = qv_ringWrap(heap(), buffer, sizeof(buffer), 3);
    ASSERT_NE(nullptr, r);
    uint8_t x = 0;
    ASSERT_EQ(1, qv_ringGetByte(r, &x));
    EXPECT_EQ(1, x);
    EXPECT_EQ(1, qv_ringIsValid(r));
    qv_ringFree(heap(), r);   // the stack buffer must not be freed
    EXPECT_EQ(nullptr, qv_ringWrap(heap(), buffer, sizeof(buffer), 17));
}

} // namespace
