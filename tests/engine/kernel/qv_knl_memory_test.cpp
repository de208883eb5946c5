// Small-block heap classes and the allocator's failure hooks (both flavours).
#include <gtest/gtest.h>

#include <vector>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

namespace {

// Each test gets a fresh host and engine; TearDown runs the kernel heap checker before destroying
// them, so a test that leaves the kernel heap inconsistent fails there.
class SmallBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host, TESTHOST_DEFAULT_HEAP, false);
        ASSERT_NE(nullptr, engine);
    }
    void TearDown() override
    {
        // The check has to come before testhost_engineDestroy, because the handle it reads is gone
        // afterwards.
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
};

TEST_F(SmallBlockTest, RequestSizesPickTheirClassAndReportTheClassSize)
{
    // Three classes of 8, 16 and 28 bytes, each with 40 blocks.
    SmallBlockHeap* heap = qv_knlSmallBlockInit(engine->context, 8, 16, 28, 40, 40, 40);
    ASSERT_NE(nullptr, heap);
    struct Case {
        uint32_t request;
        uint32_t granted;  // 0: refused
    };
    // A request goes to the smallest class that covers it, so 9 gets 16 and 17 gets 28. A request
    // of 0 still gets an 8-byte block, and 29 is larger than every class, so it is refused.
    const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 28}, {28, 28}, {29, 0}};
    for (const Case& c : cases) {
        uint32_t size = c.request;
        auto* p = static_cast<uint8_t*>(qv_knlSmallBlockAlloc(heap, &size));
        if (c.granted == 0) {
            EXPECT_EQ(nullptr, p);
            // On refusal the size in/out argument keeps the caller's request.
            EXPECT_EQ(c.request, size);
            continue;
        }
        ASSERT_NE(nullptr, p) << c.request;
        EXPECT_EQ(c.granted, size);
        // Maps the granted size back to its class index: 8 to 0, 16 to 1, 28 to 2.
        uint32_t cls = c.granted == 8 ? 0 : (c.granted == 16 ? 1 : 2);
        EXPECT_GE(p, heap->areaStart[cls]);
        EXPECT_LT(p, heap->areaStart[cls] + heap->areaSize[cls]);
        EXPECT_EQ(1, qv_knlSmallBlockContains(heap, p));
        qv_knlSmallBlockFree(heap, p);
    }
    EXPECT_EQ(heap->areaStart[0], heap->lowest);
    // The highest byte is the last byte of class 2's area: 28 bytes times 40 blocks, minus one.
    EXPECT_EQ(heap->areaStart[2] + 28 * 40 - 1, heap->highest);
    EXPECT_EQ(QV_HEAP_OK, qv_knlSmallBlockCheck(heap));
    qv_knlFree(engine->handle, heap);
}

TEST_F(SmallBlockTest, AnEmptyClassFallsThroughAndFreesGoBackByAddress)
{
    // Class 0 holds two blocks, and classes 1 and 2 hold one block each.
    SmallBlockHeap* heap = qv_knlSmallBlockInit(engine->context, 8, 16, 28, 2, 1, 1);
    ASSERT_NE(nullptr, heap);
    // Fresh blocks come in ascending address order.
    uint32_t s = 8;
    auto* a = static_cast<uint8_t*>(qv_knlSmallBlockAlloc(heap, &s));
    auto* b = static_cast<uint8_t*>(qv_knlSmallBlockAlloc(heap, &s));
    EXPECT_EQ(a + 8, b);
    EXPECT_EQ(nullptr, qv_knlSmallBlockAlloc(heap, &s));  // no larger class is tried
    // Both blocks of class 0 are taken, so its free count is zero.
    EXPECT_EQ(2u - 2u, qv_knlSmallBlockFreeCount(heap, 0));
    EXPECT_EQ(1u, qv_knlSmallBlockFreeCount(heap, 1));
    qv_knlSmallBlockFree(heap, a);
    EXPECT_EQ(1u, qv_knlSmallBlockFreeCount(heap, 0));
    // The block just freed is the one handed out next.
    EXPECT_EQ(a, qv_knlSmallBlockAlloc(heap, &s));
    qv_knlSmallBlockFree(heap, a);
    qv_knlSmallBlockFree(heap, b);
    EXPECT_EQ(QV_HEAP_OK, qv_knlSmallBlockCheck(heap));
    // A corrupted link is found by the checker.
    uint8_t* saved = heap->freeHead[1];
    // Three bytes into class 1's area lies off any block boundary. The head is restored before the
    // heap is freed, so the fixture's check still passes.
    heap->freeHead[1] = heap->areaStart[1] + 3;
    EXPECT_EQ(QV_HEAP_BAD_SMALL_BLOCKS, qv_knlSmallBlockCheck(heap));
    heap->freeHead[1] = saved;
    qv_knlFree(engine->handle, heap);
}

TEST_F(SmallBlockTest, BadClassParametersAreRefused)
{
    // Refused in turn are a null context, a zero block count, a 4-byte class, sizes in descending
    // order, and an oversized block count.
    EXPECT_EQ(nullptr, qv_knlSmallBlockInit(nullptr, 8, 16, 28, 1, 1, 1));
    EXPECT_EQ(nullptr, qv_knlSmallBlockInit(engine->context, 8, 16, 28, 0, 1, 1));
    EXPECT_EQ(nullptr, qv_knlSmallBlockInit(engine->context, 4, 16, 28, 1, 1, 1));
    EXPECT_EQ(nullptr, qv_knlSmallBlockInit(engine->context, 16, 8, 28, 1, 1, 1));
    EXPECT_EQ(nullptr, qv_knlSmallBlockInit(engine->context, 8, 16, 28, 1, 1, 0x10000000));
    // A refused init must leave no allocation behind.
    EXPECT_EQ(0u, testhost_engineLeaked(engine));
}

// TearDown also checks that the test leaked no allocation through the engine.
class AllocHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        engine = testhost_engineCreate(host);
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

TEST_F(AllocHookTest, TheNthAllocationFailsOnceOrFromThenOn)
{
    // These hook settings live in the engine context and act on every qv_knlMalloc through this
    // handle.
    KnlAllocTest& t = engine->context->allocTest;
    for (uint32_t sticky : {0u, 1u}) {
        // The counters are reset on each pass, so the third call of each pass is the one that
        // fails.
        t.count = 0;
        t.failures = 0;
        t.failNth = 3;
        t.sticky = sticky;
        std::vector<void*> got;
        for (int i = 0; i < 5; ++i) {
            got.push_back(qv_knlMalloc(engine->handle, 100));
        }
        EXPECT_NE(nullptr, got[0]);
        EXPECT_NE(nullptr, got[1]);
        EXPECT_EQ(nullptr, got[2]);
        EXPECT_EQ(sticky != 0, got[3] == nullptr);
        EXPECT_EQ(sticky != 0, got[4] == nullptr);
        // Sticky failure refuses calls three to five, giving 3 failures. Otherwise only the third
        // call fails, giving 1.
        EXPECT_EQ(sticky != 0 ? 3u : 1u, t.failures);
        // The null entries are passed to qv_knlFree as well, which accepts null, as the end of the
        // next-but-one test also shows.
        for (void* p : got) {
            qv_knlFree(engine->handle, p);
        }
    }
    // Cleared so that later allocations through this engine are not refused.
    t.failNth = 0;
}

TEST_F(AllocHookTest, TheCapRefusesWhatWouldPassItAndFreesGiveRoomBack)
{
    KnlAllocTest& t = engine->context->allocTest;
    // The cap is set relative to what is already live, so one 600-byte request fits but a second
    // one would pass the 1000-byte margin.
    t.capBytes = t.liveBytes + 1000;
    void* a = qv_knlMalloc(engine->handle, 600);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, qv_knlMalloc(engine->handle, 600));
    // A refusal by the cap is counted in the same failures counter as a hooked failure.
    EXPECT_EQ(1u, t.failures);
    qv_knlFree(engine->handle, a);
    void* b = qv_knlMalloc(engine->handle, 600);
    EXPECT_NE(nullptr, b);
    qv_knlFree(engine->handle, b);
    // Cleared before TearDown, as failNth is in the previous test.
    t.capBytes = 0;
}

TEST_F(AllocHookTest, SizesFromAFileNearTwoToTheThirtyTwoAreRefused)
{
    for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFC8u, 0xFFFFFFF0u}) {
        EXPECT_EQ(nullptr, qv_knlMalloc(engine->handle, n)) << n;
    }
    // Growth requests never wrapped into a tiny host block.
    EXPECT_TRUE(host->liveBlocks.empty());
    // A null handle yields null, and freeing a null pointer must change nothing the TearDown
    // checks see.
    EXPECT_EQ(nullptr, qv_knlMalloc(nullptr, 4));
    qv_knlFree(engine->handle, nullptr);
}

}  // namespace
