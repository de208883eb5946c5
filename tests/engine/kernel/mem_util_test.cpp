// Block pool: strides from the real word size, chunk growth and reuse, 16-bit indices.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "mem_util.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

namespace {

constexpr uint32_t W = MEM_POOL_WORD;

// Each test gets a host and an engine with a 4 MiB heap (4u << 20); TearDown requires nothing
// still charged and a passing heap check, so every pool a test creates must be destroyed.
class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host, 4u << 20);
        ASSERT_NE(nullptr, engine);
    }
    void TearDown() override
    {
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
};

TEST_F(BlockPoolTest, StrideIsTheElementInWholeWordsPlusTheBackPointer)
{
    // On the console (W = 4): 88 -> 23, 4 -> 2, 6 -> 3.
    for (uint32_t size : {88u, 4u, 6u, 8u, 2u, 1u}) {
        BlockPool* pool = mem_poolCreate(engine->handle, size, 3);
        ASSERT_NE(nullptr, pool);
        // Whole words of the element, plus one for the back pointer and one more for a partial
        // word: W = 4 gives 88 -> 22 + 1 = 23 and 6 -> 1 + 2 = 3.
        uint32_t expected = size / W + (size % W == 0 ? 1 : 2);
        EXPECT_EQ(expected < 2 ? 2 : expected, pool->stride) << size;
        // Elements sit on whole words of their chunk, one stride apart.
        auto* a = static_cast<uint8_t*>(mem_poolAlloc(pool));
        auto* b = static_cast<uint8_t*>(mem_poolAlloc(pool));
        EXPECT_EQ(0u, static_cast<uint32_t>(a - pool->first->area) % W);
        // For 88 bytes with W = 4 the second element starts 23 * 4 = 92 bytes after the first.
        EXPECT_EQ(pool->stride * W, static_cast<uint32_t>(b - a));
        std::memset(a, 0xAB, size);  // the whole element is usable
        std::memset(b, 0xCD, size);
        EXPECT_EQ(1u, mem_poolIndexOf(pool, b));
        mem_poolDestroy(engine->handle, pool);
    }
    if (W == 4) {
        BlockPool* pool = mem_poolCreate(engine->handle, 88, 500);
        EXPECT_EQ(23u, pool->stride);
        mem_poolDestroy(engine->handle, pool);
    }
}

TEST_F(BlockPoolTest, ThirdAllocationMakesChunkOneAndAFreedElementOfChunkZeroIsReused)
{
    BlockPool* pool = mem_poolCreate(engine->handle, 16, 2);
    ASSERT_NE(nullptr, pool);
    void* a = mem_poolAlloc(pool);
    void* b = mem_poolAlloc(pool);
    EXPECT_EQ(pool->first, pool->current);
    void* c = mem_poolAlloc(pool);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1u, pool->current->number);
    EXPECT_EQ(2u, pool->chunkCounter);
    void* d = mem_poolAlloc(pool);
    // An index is the chunk number times the elements per chunk plus the slot: d is slot 1 of
    // chunk 1, so 1 * 2 + 1 = 3.
    EXPECT_EQ(3u, mem_poolIndexOf(pool, d));
    mem_poolFree(pool, a);
    EXPECT_EQ(a, mem_poolAlloc(pool));  // current chunk 1 is full: chunk 0 serves
    // Chunk 0 is now current, and a and b fill it again, so allocating from the current chunk
    // alone yields null.
    EXPECT_EQ(0u, pool->current->number);
    EXPECT_EQ(nullptr, mem_poolAllocFromCurrent(pool));
    mem_poolFree(pool, b);
    EXPECT_EQ(b, mem_poolAllocFromCurrent(pool));
    // Empty chunks after the first can be dropped; their numbers are not reused.
    mem_poolFree(pool, c);
    mem_poolFree(pool, d);
    mem_poolFreeEmptyChunks(pool);
    EXPECT_EQ(nullptr, pool->first->next);
    void* e = mem_poolAlloc(pool);
    // Chunk 0 is full, so a new chunk is made and numbered 2 from the counter, not the dropped 1;
    // e gets 2 * 2 + 0 = 4.
    EXPECT_EQ(2u, pool->current->number);
    EXPECT_EQ(4u, mem_poolIndexOf(pool, e));
    EXPECT_EQ(nullptr, mem_poolAt(pool, 2));  // chunk 1 is gone
    EXPECT_EQ(e, mem_poolAt(pool, 4));
    // A double free drives the count negative and is reported.
    mem_poolFree(pool, e);
    testing::internal::CaptureStdout();
    mem_poolFree(pool, e);
    EXPECT_EQ("QV_ASSERT(rendererSrc/mem_util,228)\n", testing::internal::GetCapturedStdout());
    // a and b are still handed out here; the pool must release their chunk anyway, or the leak
    // check in TearDown fails.
    mem_poolDestroy(engine->handle, pool);
}

TEST_F(BlockPoolTest, HandleIdsIndexTenThousandAndStopAtTheSixteenBitRange)
{
    BlockPool* pool = mem_poolCreate(engine->handle, 4, 10000);
    ASSERT_NE(nullptr, pool);
    std::vector<void*> all;
    for (uint32_t i = 0; i <= 10000; ++i) {
        all.push_back(mem_poolAlloc(pool));
    }
    EXPECT_EQ(10000u, mem_poolIndexOf(pool, all[10000]));
    EXPECT_EQ(all[10000], mem_poolAt(pool, 10000));
    EXPECT_EQ(all[9999], mem_poolAt(pool, 9999));
    EXPECT_EQ(all[0], mem_poolAt(pool, 0));
    // Runs until indices 0 through 65535 exist; those past 59999 sit in chunk 6, which spans 60000
    // to 69999.
    while (all.size() <= MEM_POOL_MAX_INDEX) {
        void* p = mem_poolAlloc(pool);
        ASSERT_NE(nullptr, p) << all.size();
        all.push_back(p);
    }
    // Index 65536 would alias index 0: refused.
    testing::internal::CaptureStdout();
    // Chunk 6 still has 4464 free slots, but the next index exceeds the 16-bit range, so the pool
    // reports it and returns null.
    EXPECT_EQ(nullptr, mem_poolAlloc(pool));
    EXPECT_EQ("QV_ASSERT(rendererSrc/mem_util,195)\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(65535u, mem_poolIndexOf(pool, all.back()));
    EXPECT_EQ(all.back(), mem_poolAt(pool, 65535));
    std::set<uint16_t> seen;
    for (void* p : all) {
        seen.insert(mem_poolIndexOf(pool, p));
    }
    EXPECT_EQ(65536u, seen.size());
    // A freed slot in the last chunk is handed out again.
    mem_poolFree(pool, all[60000]);
    EXPECT_EQ(all[60000], mem_poolAlloc(pool));
    mem_poolDestroy(engine->handle, pool);
}

TEST_F(BlockPoolTest, CreationRefusesZeroPerChunkAndReportsTinyParameters)
{
    testing::internal::CaptureStdout();
    // Zero elements per chunk gives null; the 1-byte, one-per-chunk pool prints the same report
    // yet is still created.
    EXPECT_EQ(nullptr, mem_poolCreate(engine->handle, 8, 0));
    BlockPool* pool = mem_poolCreate(engine->handle, 1, 1);
    EXPECT_EQ("QV_ASSERT(rendererSrc/mem_util,131)\nQV_ASSERT(rendererSrc/mem_util,131)\n",
              testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, pool);
    void* a = mem_poolAlloc(pool);
    void* b = mem_poolAlloc(pool);
    EXPECT_NE(a, b);
    mem_poolDestroy(engine->handle, pool);
    // No memory for the first chunk: null without a leak.
    engine->context->allocTest.count = 0;
    // The second engine allocation now fails; whatever the first one took must be given back for
    // the leak check in TearDown to pass.
    engine->context->allocTest.failNth = 2;
    EXPECT_EQ(nullptr, mem_poolCreate(engine->handle, 8, 4));
    engine->context->allocTest.failNth = 0;
    uint32_t words[5] = {};
    // Only the given count of 32-bit words is written: four are filled and the fifth stays
    // untouched.
    mem_fillWords(words, 0xDEADBEEF, 4);
    EXPECT_EQ(0xDEADBEEFu, words[3]);
    EXPECT_EQ(0u, words[4]);
}

}  // namespace
