// ByteStream: bit fields, little-endian integers, string lengths, base offsets, null streams
// and the pending list, over both backends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "qva_stream.h"
#include "test_host.h"

namespace {

// Each test runs twice: with the parameter true it reads through a file-backed stream, and with
// false through a memory-backed one, so every expectation must hold for both backends.
class StreamTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        h = engine->handle;
    }
    // Every stream handed out by over is closed here before the leak and heap checks, because a
    // stream still open would count as leaked; tests therefore never close their own streams.
    void TearDown() override
    {
        for (ByteStream* s : open) {
            qva_streamClose(s);
        }
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    // A stream over the bytes: a file when the parameter is true, else memory.
    ByteStream* over(const std::vector<uint8_t>& bytes, uint32_t base = 0)
    {
        ByteStream* s;
        if (GetParam()) {
            // The name counts the streams opened so far, so each stream of a test gets its own
            // file, and the first one is s0.bin.
            std::string name = "s" + std::to_string(open.size()) + ".bin";
            testhost_writeFile(host, name, bytes);
            s = qva_streamOpenFile(h, name.c_str(), base);
        } else {
            // The memory backend reads the given buffer in place, so a copy lives in keep until
            // the fixture ends and stays valid while its stream is open.
            keep.push_back(bytes);
            s = qva_streamOpenMemory(h, keep.back().data(), static_cast<uint32_t>(bytes.size()), base);
        }
        EXPECT_NE(nullptr, s);
        open.push_back(s);
        return s;
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    EngineHandle* h = nullptr;
    std::vector<ByteStream*> open;
    std::vector<std::vector<uint8_t>> keep;
};

TEST_P(StreamTest, BitFieldsMostSignificantFirstWithLeftoversFirst)
{
    ByteStream* s = over({0xB5, 0x3C, 0xAA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF, 0x80, 0x00, 0x00,
                          0x00, 0x01, 0x02, 0x03, 0x04});
    // 0xB5 is 10110101: the first 3 bits are 101 = 5, and 7 more bits take the leftover 10101 plus
    // 00 from 0x3C, giving 1010100 = 0x54.
    EXPECT_EQ(5u, qva_streamReadBits(s, 3));
    EXPECT_EQ(0x54u, qva_streamReadBits(s, 7));
    // The 6 bits left of 0x3C are 111100, which as a signed field is -4.
    EXPECT_EQ(-4, qva_streamReadSignedBits(s, 6));
    // A width of 0 returns 0 and consumes nothing; the next bit is still the top bit of 0xAA.
    EXPECT_EQ(0u, qva_streamReadBits(s, 0));
    EXPECT_EQ(1u, qva_streamReadBits(s, 1));   // 0xAA: 1
    EXPECT_EQ(0x12u, qva_streamReadByte(s));   // a byte read drops the leftover bits
    EXPECT_EQ(0x3456789Au, qva_streamReadBits(s, 32));
    // The four bytes FF 80 00 00 are read as one field with its top bit set, so the signed result
    // is negative.
    EXPECT_EQ(static_cast<int32_t>(0xFF800000u), qva_streamReadSignedBits(s, 32));
    // A width above 32 from a bad file consumes every bit and keeps the low 32.
    EXPECT_EQ(0x01020304u, qva_streamReadBits(s, 40));
    // 17 is the input's full length, so the 40-bit read consumed the five bytes 00 01 02 03 04.
    EXPECT_EQ(17, qva_streamTell(s));
}

TEST_P(StreamTest, SkipBitsAcrossBytes)
{
    ByteStream* s = over({0xF0, 0x0F, 0xC3, 0x81, 0x7E});
    qva_streamSkipBits(s, 2);
    EXPECT_EQ(0x3u, qva_streamReadBits(s, 2));  // 11 of 11110000
    qva_streamSkipBits(s, 3);                   // inside the buffer
    // After 2 bits were skipped and 2 read, skipping 3 more leaves the last bit of 11110000, a 0.
    EXPECT_EQ(0u, qva_streamReadBits(s, 1));
    qva_streamSkipBits(s, 12);                  // 0x0F by a seek, then 4 bits of 0xC3
    // 0xC3 is 11000011; the skip used its top 1100, so 0011 = 3 remains.
    EXPECT_EQ(3u, qva_streamReadBits(s, 4));
    // A zero-bit skip moves nothing, so the next 8 bits are the whole byte 0x81.
    qva_streamSkipBits(s, 0);
    EXPECT_EQ(0x81u, qva_streamReadBits(s, 8));
    EXPECT_EQ(0x7Eu, qva_streamReadBits(s, 8));
}

TEST_P(StreamTest, LittleEndianIntegersAndZerosPastTheEnd)
{
    ByteStream* s = over({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
    // Bytes are taken lowest first: 01 02 gives 0x0201 and 03 04 05 gives 0x050403.
    EXPECT_EQ(0x0201u, qva_streamReadU16(s));
    EXPECT_EQ(0x050403u, qva_streamReadU24(s));
    EXPECT_EQ(0x09080706u, qva_streamReadU32(s));
    EXPECT_EQ(0x000Au, qva_streamReadU16(s));  // one byte left: it is the low byte
    // At the end, reads of every width return 0 instead of failing.
    EXPECT_EQ(0u, qva_streamReadU32(s));
    EXPECT_EQ(0u, qva_streamReadByte(s));
    EXPECT_EQ(0u, qva_streamReadBits(s, 17));
    uint8_t buf[4] = {9, 9, 9, 9};
    // A block read at the end reports 0 bytes read.
    EXPECT_EQ(0, qva_streamRead(s, buf, 4));
}

TEST_P(StreamTest, StringLengthLooksAheadWithoutMoving)
{
    // Layout: "abc" and a 0 at 0..3, 'x' plus 25 'q' at 4..29, a 0 at 30, then "end" at 31..33
    // with no terminator.
    std::vector<uint8_t> bytes = {'a', 'b', 'c', 0, 'x'};
    std::string longer(25, 'q');
    bytes.insert(bytes.end(), longer.begin(), longer.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), {'e', 'n', 'd'});
    ByteStream* s = over(bytes);
    // The length counts the bytes before the 0 and leaves the terminator out.
    EXPECT_EQ(3, qva_streamStringLength(s));
    EXPECT_EQ(0, qva_streamTell(s));
    qva_streamSeek(s, 4, QVWA_SEEK_SET);
    EXPECT_EQ(26, qva_streamStringLength(s));
    EXPECT_EQ(4, qva_streamTell(s));
    qva_streamSeek(s, 30, QVWA_SEEK_SET);
    // Starting on a terminator gives 0.
    EXPECT_EQ(0, qva_streamStringLength(s));
    qva_streamSeek(s, 31, QVWA_SEEK_SET);
    EXPECT_EQ(3, qva_streamStringLength(s));  // no terminator: bytes to the end
    EXPECT_EQ(31, qva_streamTell(s));
}

TEST_P(StreamTest, BaseOffsetShiftsAbsoluteSeeksAndPositions)
{
    // Each byte holds its own offset, so a value read shows where in the file the read happened.
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    ByteStream* s = over(bytes, 21);
    EXPECT_EQ(0, qva_streamTell(s));
    // With base 21, relative position 0 is absolute byte 21.
    EXPECT_EQ(21u, qva_streamReadByte(s));
    qva_streamSeek(s, 0, QVWA_SEEK_SET);
    EXPECT_EQ(0, qva_streamTell(s));
    EXPECT_EQ(21u, qva_streamReadByte(s));
    // After one byte the relative position is 1; 1 + 5 = 6, which is absolute 27.
    qva_streamSeek(s, 5, QVWA_SEEK_CUR);
    EXPECT_EQ(6, qva_streamTell(s));
    EXPECT_EQ(27u, qva_streamReadByte(s));
    qva_streamSetBase(s, 0);
    // 28 is 21 + 7: the relative position 7 now counts from 0.
    EXPECT_EQ(28, qva_streamTell(s));  // the position itself did not move
    // With base 0, 64 - 4 lands on absolute byte 60.
    qva_streamSeek(s, -4, QVWA_SEEK_END);
    EXPECT_EQ(60u, qva_streamReadByte(s));
}

TEST_P(StreamTest, MemoryPointerAndNullStreams)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    ByteStream* s = over(bytes);
    uint8_t buf[5];
    // Reading 5 bytes puts the position at 5 for the pointer checks.
    qva_streamRead(s, buf, 5);
    if (GetParam()) {
        // The file backend has no memory pointer, refuses new memory data with -2 and keeps its
        // file name.
        EXPECT_EQ(nullptr, qva_streamMemoryPointer(s));
        EXPECT_EQ(-2, qva_streamSetMemoryData(s, bytes.data()));
        EXPECT_STREQ("s0.bin", s->name);
    } else {
        ASSERT_NE(nullptr, qva_streamMemoryPointer(s));
        EXPECT_EQ(keep.back().data() + 5, qva_streamMemoryPointer(s));
        // Swapping the memory keeps the offset: the pointer stays 5 bytes into the new buffer.
        EXPECT_EQ(0, qva_streamSetMemoryData(s, bytes.data()));
        EXPECT_EQ(bytes.data() + 5, qva_streamMemoryPointer(s));
        EXPECT_EQ(nullptr, s->name);
    }
    // The owner turns it into a null stream: zeros, position 0, seeks do nothing.
    s->close(s->backend);
    s->backend = nullptr;
    s->nullStream = 1;
    uint8_t z[3] = {7, 7, 7};
    // A null stream reports 0 bytes read yet still zero-fills the buffer.
    EXPECT_EQ(0, qva_streamRead(s, z, 3));
    EXPECT_EQ(0, z[0] | z[1] | z[2]);
    EXPECT_EQ(0u, qva_streamReadU32(s));
    EXPECT_EQ(0u, qva_streamReadBits(s, 9));
    EXPECT_EQ(0, qva_streamSeek(s, 3, QVWA_SEEK_SET));
    EXPECT_EQ(0, qva_streamTell(s));
    EXPECT_EQ(0, qva_streamStringLength(s));
    EXPECT_EQ(nullptr, qva_streamMemoryPointer(s));
}

TEST_P(StreamTest, PendingListTakesTheFirstMatchingKey)
{
    ByteStream* s = over({0});
    // Each push returns 1; the keys are 5, 6 and 5 again.
    ASSERT_EQ(1, qva_streamPendingPush(s, h, 5, 50));
    ASSERT_EQ(1, qva_streamPendingPush(s, h, 6, 60));
    ASSERT_EQ(1, qva_streamPendingPush(s, h, 5, 51));
    // The latest push with key 5 comes out first: 51 was pushed after 50.
    EXPECT_EQ(51u, qva_streamPendingTake(s, h, 5));
    EXPECT_EQ(50u, qva_streamPendingTake(s, h, 5));
    // Key 5 has no entry left, so the take gives 0; the key-6 entry stays.
    EXPECT_EQ(0u, qva_streamPendingTake(s, h, 5));
    // Entries 6 and 7 are left on the list, and TearDown's leak check shows that closing frees
    // them.
    ASSERT_EQ(1, qva_streamPendingPush(s, h, 7, 70));
    // Close frees what is left.
}

TEST_P(StreamTest, OpeningFailsCleanlyAtEveryAllocation)
{
    std::vector<uint8_t> bytes = {1, 2, 3};
    testhost_writeFile(host, "f.bin", bytes);
    KnlAllocTest& t = engine->context->allocTest;
    // On each pass the nth allocation fails; count is reset so it counts from the open's first
    // allocation.
    for (uint32_t nth = 1;; ++nth) {
        t.count = 0;
        t.failNth = nth;
        ByteStream* s = GetParam() ? qva_streamOpenFile(h, "f.bin", 0)
                                   : qva_streamOpenMemory(h, bytes.data(), 3, 0);
        // Clearing failNth first lets the read and close below allocate normally.
        t.failNth = 0;
        if (s != nullptr) {
            // Success only from nth 3 on means the open made at least two allocations, each of
            // which failed without leaking.
            EXPECT_GT(nth, 2u);
            EXPECT_EQ(1u, qva_streamReadByte(s));
            qva_streamClose(s);
            break;
        }
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        // The loop fails the test if the open still fails at the tenth allocation.
        ASSERT_LT(nth, 10u);
    }
    if (GetParam()) {
        // Every file handle a failed open took was given back.
        EXPECT_EQ(host->fileOpens, host->fileCloses);
        EXPECT_EQ(nullptr, qva_streamOpenFile(h, "missing.bin", 0));
    }
}

// true becomes the File instance and false the Memory instance.
INSTANTIATE_TEST_SUITE_P(Backends, StreamTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

}  // namespace
