// The engine allocator over the real heap: small-block classes, fall-through, cache purge,
// growth by a host block and its refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "test_host.h"

namespace {

class RealHeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(QV_ENGINE_MALLOC_HEAP) && QV_ENGINE_MALLOC_HEAP
        GTEST_SKIP() << "the engine allocator is mapped onto malloc in this flavour";
#endif
        host = testhost_create();
    }
    void TearDown() override
    {
        // A skipped test leaves engine and host null, so each teardown step checks its pointer
        // first.
        if (engine != nullptr) {
            EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
            EXPECT_EQ(0u, testhost_engineLeaked(engine));
            testhost_engineDestroy(engine);
        }
        if (host != nullptr) {
            // Checked after the engine is gone: every block the host handed over must have come
            // back.
            EXPECT_TRUE(host->liveBlocks.empty());
            testhost_destroy(host);
        }
    }
    bool inStatic(const void* p) const
    {
        // The static heap reports a non-zero size only for blocks it owns.
        return qv_staticMemBlockSize(engine->context->staticHeap, p) != 0;
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
};

TEST_F(RealHeapTest, SmallSizesComeFromTheirClassesLargerOnesFromTheStaticHeap)
{
    engine = testhost_engineCreate(host);
    ASSERT_NE(nullptr, engine);
    SmallBlockHeap* heap = engine->context->smallBlocks;
    // Creation sizing: n = heap / 10, counts n/44, 5n/132, n/132.
    uint32_t n = TESTHOST_DEFAULT_HEAP / 10;
    // n/44 equals 3n/132, so the three classes get block counts in the ratio 3 : 5 : 1.
    EXPECT_EQ(n / 44, heap->blockCount[0]);
    EXPECT_EQ(5 * n / 132, heap->blockCount[1]);
    EXPECT_EQ(n / 132, heap->blockCount[2]);
    struct Case {
        uint32_t size;
        int cls;  // -1: static heap
    };
    // Each allocation is charged its class size or its static block's usable bytes, and the
    // free takes the charge back.
    KnlAllocTest& t = engine->context->allocTest;
    // Class limits per these cases: 0 to 8 bytes class 0, 9 to 16 class 1, 17 to 28 class 2, and
    // 29 and up the static heap.
    for (Case c : {Case{0, 0}, Case{8, 0}, Case{9, 1}, Case{16, 1}, Case{17, 2}, Case{28, 2}, Case{29, -1},
                   Case{1001, -1}}) {
        const uint64_t before = t.liveBytes;
        auto* p = static_cast<uint8_t*>(qv_knlMalloc(engine->handle, c.size));
        ASSERT_NE(nullptr, p);
        if (c.cls < 0) {
            EXPECT_EQ(0, qv_knlSmallBlockContains(heap, p));
            EXPECT_TRUE(inStatic(p));
            EXPECT_EQ(before + qv_staticMemBlockSize(engine->context->staticHeap, p), t.liveBytes) << c.size;
        } else {
            EXPECT_GE(p, heap->areaStart[c.cls]) << c.size;
            EXPECT_LT(p, heap->areaStart[c.cls] + heap->areaSize[c.cls]) << c.size;
            EXPECT_EQ(before + heap->blockSize[c.cls], t.liveBytes) << c.size;
        }
        qv_knlFree(engine->handle, p);
        EXPECT_EQ(before, t.liveBytes) << c.size;
    }
}

TEST_F(RealHeapTest, AnExhaustedClassIsServedAndFreedByTheStaticHeap)
{
    engine = testhost_engineCreate(host, 14000);  // n = 1400: 31 blocks of 8 bytes
    ASSERT_NE(nullptr, engine);
    SmallBlockHeap* heap = engine->context->smallBlocks;
    std::vector<void*> smalls;
    for (uint32_t i = 0; i < heap->blockCount[0]; ++i) {
        smalls.push_back(qv_knlMalloc(engine->handle, 8));
        ASSERT_EQ(1, qv_knlSmallBlockContains(heap, smalls.back()));
    }
    uint32_t liveBefore = engine->context->staticHeap->liveCount;
    // Class 0 is exhausted, so this 8-byte request lands in the static heap as one more live block
    // there.
    void* spill = qv_knlMalloc(engine->handle, 8);
    ASSERT_NE(nullptr, spill);
    EXPECT_EQ(0, qv_knlSmallBlockContains(heap, spill));
    EXPECT_EQ(liveBefore + 1, engine->context->staticHeap->liveCount);
    // The free goes back to the static heap, not to class 0, whose free count stays 0.
    qv_knlFree(engine->handle, spill);
    EXPECT_EQ(liveBefore, engine->context->staticHeap->liveCount);
    EXPECT_EQ(0u, qv_knlSmallBlockFreeCount(heap, 0));
    for (void* p : smalls) {
        qv_knlFree(engine->handle, p);
    }
    EXPECT_EQ(heap->blockCount[0], qv_knlSmallBlockFreeCount(heap, 0));
}

// Fills the static heap of an engine without small blocks so that the next request needs growth.
std::vector<void*> fillHeap(EngineHandle* h)
{
    std::vector<void*> held;
    // Halving from 1024 down to 4 takes large pieces first and then the leftovers, until not even
    // 4 bytes can be served.
    for (uint32_t chunk = 1024; chunk >= 4; chunk /= 2) {
        while (void* p = qv_staticMemAlloc(h->context->staticHeap, chunk)) {
            held.push_back(p);
        }
    }
    return held;
}

TEST_F(RealHeapTest, GrowthAsksTheHostForTheRequestPlusSlackAndTheRegionGoesBackOnFree)
{
    // The false argument gives an engine without small-block classes, so each request goes to the
    // static heap, as fillHeap needs.
    engine = testhost_engineCreate(host, 4096, false);
    ASSERT_NE(nullptr, engine);
    std::vector<void*> held = fillHeap(engine->handle);
    void* p = qv_knlMalloc(engine->handle, 1000);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u, host->mallocCalls);
    // One host block of 1060 bytes for a 1000-byte request: 60 bytes beyond the request itself.
    EXPECT_EQ(1060u, host->lastMallocSize);
    EXPECT_EQ(1u, host->liveBlocks.size());
    EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
    qv_knlFree(engine->handle, p);
    // Freeing the only block in the added region hands the region back to the host at once.
    EXPECT_TRUE(host->liveBlocks.empty());
    for (uint32_t size : {1u, 3u, 4u, 4000u, 65536u}) {  // the slack serves every size
        void* q = qv_knlMalloc(engine->handle, size);
        EXPECT_NE(nullptr, q) << size;
        qv_knlFree(engine->handle, q);
    }
    // The held blocks are returned by hand so the leak check in TearDown passes.
    for (void* h : held) {
        qv_staticMemFree(engine->context->staticHeap, h);
    }
}

TEST_F(RealHeapTest, AHostThatGrantsNothingMakesTheAllocationFailWithoutARegion)
{
    engine = testhost_engineCreate(host, 4096, false);
    ASSERT_NE(nullptr, engine);
    std::vector<void*> held = fillHeap(engine->handle);
    host->grantOverride = 0;
    EXPECT_EQ(nullptr, qv_knlMalloc(engine->handle, 1000));
    // The region count stays 1: no region is added when the host grants nothing.
    EXPECT_EQ(1u, qv_staticMemRegionCount(engine->context->staticHeap));
    // A grant too small to lay out a region is handed back.
    host->grantOverride = 16;
    EXPECT_EQ(nullptr, qv_knlMalloc(engine->handle, 1000));
    EXPECT_EQ(1u, qv_staticMemRegionCount(engine->context->staticHeap));
    // The 16-byte grant went back to the host as well, so no host block stays live.
    EXPECT_TRUE(host->liveBlocks.empty());
    host->grantOverride = -1;
    // -1 restores normal grants; now the host malloc itself fails and the request still yields
    // null.
    host->failMallocAfter = 0;
    EXPECT_EQ(nullptr, qv_knlMalloc(engine->handle, 1000));
    for (void* h : held) {
        qv_staticMemFree(engine->context->staticHeap, h);
    }
}

struct PurgeProbe {
    EngineHandle* handle;
    std::vector<void*> evictable;
    int calls = 0;
};

// Purge callback: it frees the blocks it was given straight into the static heap and counts its
// calls; a second call finds the list empty.
void purge(void* arg)
{
    auto* probe = static_cast<PurgeProbe*>(arg);
    probe->calls++;
    for (void* p : probe->evictable) {
        qv_staticMemFree(probe->handle->context->staticHeap, p);
    }
    probe->evictable.clear();
}

TEST_F(RealHeapTest, TheCacheIsPurgedBeforeTheHeapGrows)
{
    engine = testhost_engineCreate(host, 4096, false);
    ASSERT_NE(nullptr, engine);
    std::vector<void*> held = fillHeap(engine->handle);
    PurgeProbe probe{engine->handle, {}, 0};
    // Give the purge something to evict: two of the held 1024-byte blocks.
    probe.evictable.assign(held.begin(), held.begin() + 2);
    held.erase(held.begin(), held.begin() + 2);
    engine->handle->cachePurge = purge;
    engine->handle->cachePurgeArg = &probe;
    void* p = qv_knlMalloc(engine->handle, 900);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, probe.calls);
    EXPECT_EQ(0u, host->mallocCalls);  // served after the purge, no growth
    qv_knlFree(engine->handle, p);
    // Nothing left to evict: purge, then growth.
    void* q = qv_knlMalloc(engine->handle, 5000);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(2, probe.calls);
    EXPECT_EQ(1u, host->mallocCalls);
    qv_knlFree(engine->handle, q);
    for (void* h : held) {
        qv_staticMemFree(engine->context->staticHeap, h);
    }
}

// Mixed sizes through every path (small classes, static heap, growth and region return),
// checked by the heap checker as it goes.
TEST_F(RealHeapTest, RandomTrafficThroughEveryPathKeepsTheHeapConsistent)
{
    engine = testhost_engineCreate(host, 64 * 1024);
    ASSERT_NE(nullptr, engine);
    std::vector<std::pair<uint8_t*, uint32_t>> live;
    uint32_t seed = 2024;
    // A linear congruential generator with a fixed seed, so each run replays the same traffic; the
    // low 8 bits of the state are dropped.
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 6000; ++i) {
        // Allocates when nothing is live and otherwise in 3 of 5 steps; the other steps free a
        // random live block.
        if (live.empty() || rnd() % 5 < 3) {
            // One request in four is up to 8999 bytes, which the static heap or growth serves; the
            // rest are under 40, and sizes 0 to 28 fit the small classes.
            uint32_t size = rnd() % 4 == 0 ? rnd() % 9000 : rnd() % 40;
            auto* p = static_cast<uint8_t*>(qv_knlMalloc(engine->handle, size));
            ASSERT_NE(nullptr, p) << i;
            // Each block is filled with its size's low byte and checked before its free, so an
            // overlap between blocks shows up as a mismatch.
            std::memset(p, static_cast<int>(size & 0xFF), size);
            live.emplace_back(p, size);
        } else {
            size_t k = rnd() % live.size();
            auto [p, size] = live[k];
            for (uint32_t j = 0; j < size; ++j) {
                ASSERT_EQ(static_cast<uint8_t>(size & 0xFF), p[j]) << i;  // nobody overwrote it
            }
            qv_knlFree(engine->handle, p);
            live.erase(live.begin() + static_cast<long>(k));
        }
        if (i % 200 == 0) {
            // The heap checker runs every 200 steps, starting at step 0.
            ASSERT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle)) << i;
        }
    }
    // Growth must have happened at least once during the run.
    EXPECT_GT(host->mallocCalls, 0u);
    for (auto [p, size] : live) {
        qv_knlFree(engine->handle, p);
    }
    EXPECT_EQ(1u, qv_staticMemRegionCount(engine->context->staticHeap));  // every added region went back
}

}  // namespace
