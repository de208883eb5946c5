// Static-memory heap: best fit, split threshold, coalescing, extra regions, refused sizes
// and the detection of bad frees. The heap checker runs after every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv_porting.h"
#include "qv_static_memory.h"
#include "test_host.h"

namespace {

constexpr uint32_t kOverhead = QV_STATIC_MEM_BLOCK_OVERHEAD;

class StaticMemTest : public ::testing::Test {
protected:
    void SetUp() override { host = testhost_create(); }
    void TearDown() override
    {
        if (root != nullptr) {
            EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
            qv_staticMemRelease(root);
        }
        EXPECT_TRUE(host->liveBlocks.empty() || rootIsHostBlock);
        for (void* b : blocks) {
            std::free(b);
        }
        testhost_destroy(host);
    }
    // A root region of exactly `size` bytes.
    StaticMemRegion* makeRoot(uint32_t size)
    {
        void* b = std::aligned_alloc(16, (size + 15) / 16 * 16);
        blocks.push_back(b);
        EXPECT_EQ(1, qv_staticMemInit(b, size, host));
        root = static_cast<StaticMemRegion*>(b);
        return root;
    }
    // An extra region obtained from the host, as the allocator's growth step does.
    StaticMemRegion* addRegion(uint32_t size)
    {
        uint32_t granted = 0;
        void* b = qvwa_knlMalloc(host, size, &granted);
        EXPECT_EQ(1, qv_staticMemAddRegion(root, b, granted, host));
        return static_cast<StaticMemRegion*>(b);
    }
    static bool inside(const StaticMemRegion* r, const void* p)
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto s = reinterpret_cast<uintptr_t>(r);
        return a >= s && a < s + r->regionSize;
    }

    TestHost* host = nullptr;
    StaticMemRegion* root = nullptr;
    std::vector<void*> blocks;
    bool rootIsHostBlock = false;
};

TEST_F(StaticMemTest, FreshRegionHoldsOneFreeBlockOfTheRestAndRejectsBadBlocks)
{
    const uint32_t size = 4096;
    makeRoot(size);
    // The whole free block can be taken by one request, and nothing more.
    uint32_t whole = size - QV_STATIC_MEM_REGION_OVERHEAD - kOverhead;
    void* p = qv_staticMemAlloc(root, whole);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(whole, qv_staticMemBlockSize(root, p));
    EXPECT_EQ(nullptr, qv_staticMemAlloc(root, 0));
    qv_staticMemFree(root, p);
    EXPECT_EQ(0u, root->liveCount);
    EXPECT_EQ(nullptr, qv_staticMemAlloc(root, whole + 1));

    EXPECT_EQ(0, qv_staticMemInit(nullptr, size, host));
    alignas(16) uint8_t tiny[32];
    EXPECT_EQ(0, qv_staticMemInit(tiny, sizeof tiny, host));
    EXPECT_EQ(0, qv_staticMemAddRegion(nullptr, tiny, sizeof tiny, host));
    EXPECT_EQ(nullptr, qv_staticMemAlloc(nullptr, 4));
    qv_staticMemFree(nullptr, p);
}

TEST_F(StaticMemTest, OneToFourBytesTakeATwentyByteBlock)
{
    makeRoot(4096);
    for (uint32_t n : {1u, 2u, 3u, 4u}) {
        auto* a = static_cast<uint8_t*>(qv_staticMemAlloc(root, n));
        auto* b = static_cast<uint8_t*>(qv_staticMemAlloc(root, n));
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        // Split blocks come from the top of the free block, one below the other.
        EXPECT_EQ(20, a - b) << n;
        EXPECT_EQ(4u, qv_staticMemBlockSize(root, a));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 4);
        qv_staticMemFree(root, a);
        qv_staticMemFree(root, b);
    }
    EXPECT_EQ(0u, root->liveCount);
}

TEST_F(StaticMemTest, BestFitLeavingOneHundredTwentyEightTakesTheWholeBlockButOneThirtyTwoSplits)
{
    const uint32_t n = 100;
    const uint32_t need = n + kOverhead;
    struct Case {
        uint32_t rest;
        uint32_t expectUsable;
    };
    for (Case c : {Case{128, need + 128 - kOverhead}, Case{132, n}, Case{124, need + 124 - kOverhead}}) {
        makeRoot(QV_STATIC_MEM_REGION_OVERHEAD + need + c.rest);
        void* p = qv_staticMemAlloc(root, n);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.expectUsable, qv_staticMemBlockSize(root, p)) << c.rest;
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
        qv_staticMemFree(root, p);
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
    }
}

TEST_F(StaticMemTest, NeighboursMergeInEitherFreeOrder)
{
    for (bool upperFirst : {true, false}) {
        makeRoot(8192);
        void* x = qv_staticMemAlloc(root, 200);
        void* a = qv_staticMemAlloc(root, 300);
        void* b = qv_staticMemAlloc(root, 400);
        void* y = qv_staticMemAlloc(root, 200);
        ASSERT_TRUE(x && a && b && y);
        ASSERT_GT(a, b);  // b lies just below a
        qv_staticMemFree(root, upperFirst ? a : b);
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
        qv_staticMemFree(root, upperFirst ? b : a);
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
        // One free block of the summed size: an exact request lands where b was.
        void* m = qv_staticMemAlloc(root, 300 + kOverhead + 400);
        EXPECT_EQ(b, m) << upperFirst;
        EXPECT_EQ(300 + kOverhead + 400, qv_staticMemBlockSize(root, m));
        qv_staticMemFree(root, m);
        qv_staticMemFree(root, x);
        qv_staticMemFree(root, y);
        // Everything merged back into one block.
        uint32_t whole = 8192 - QV_STATIC_MEM_REGION_OVERHEAD - kOverhead;
        void* all = qv_staticMemAlloc(root, whole);
        EXPECT_NE(nullptr, all);
        qv_staticMemFree(root, all);
    }
}

TEST_F(StaticMemTest, AmongEqualBestFitsTheFirstInTheFreeListWins)
{
    makeRoot(8192);
    void* p = qv_staticMemAlloc(root, 500);
    void* sep1 = qv_staticMemAlloc(root, 8);
    void* q = qv_staticMemAlloc(root, 500);
    void* sep2 = qv_staticMemAlloc(root, 8);
    qv_staticMemFree(root, p);
    qv_staticMemFree(root, q);  // pushed in front of p
    EXPECT_EQ(q, qv_staticMemAlloc(root, 500));
    EXPECT_EQ(p, qv_staticMemAlloc(root, 500));
    // sep1 merges into the free q below it; a split hands out the top part, where sep1 was.
    qv_staticMemFree(root, q);
    qv_staticMemFree(root, sep1);
    EXPECT_EQ(sep1, qv_staticMemAlloc(root, 8));
    for (void* v : {p, sep1, sep2}) {
        qv_staticMemFree(root, v);
    }
}

TEST_F(StaticMemTest, ExtraRegionServesWhatTheRootCannotAndGoesBackOnItsLastFree)
{
    makeRoot(1024);
    StaticMemRegion* second = addRegion(4096);
    EXPECT_EQ(1u, host->liveBlocks.size());
    void* small = qv_staticMemAlloc(root, 64);
    EXPECT_TRUE(inside(root, small));  // the root is tried first
    void* big = qv_staticMemAlloc(root, 2000);
    ASSERT_NE(nullptr, big);
    EXPECT_TRUE(inside(second, big));
    void* big2 = qv_staticMemAlloc(root, 100 + 1024);
    EXPECT_TRUE(inside(second, big2));
    qv_staticMemFree(root, big);
    EXPECT_EQ(1u, host->liveBlocks.size());
    qv_staticMemFree(root, big2);
    EXPECT_EQ(0u, host->liveBlocks.size());  // last free: back to the host at once
    EXPECT_EQ(nullptr, root->next);
    qv_staticMemFree(root, small);  // the root never goes back
    EXPECT_EQ(0u, root->liveCount);
    EXPECT_NE(nullptr, qv_staticMemAlloc(root, 64));
    qv_staticMemRelease(root);
    root = nullptr;
}

TEST_F(StaticMemTest, ReleaseGivesEveryExtraRegionBack)
{
    makeRoot(1024);
    addRegion(2048);
    addRegion(2048);
    ASSERT_NE(nullptr, qv_staticMemAlloc(root, 1500));
    EXPECT_EQ(2u, host->liveBlocks.size());
    qv_staticMemRelease(root);
    EXPECT_EQ(0u, host->liveBlocks.size());
    EXPECT_EQ(nullptr, root->next);
    root = nullptr;
}

TEST_F(StaticMemTest, SizesWhoseRoundingOverflowsAreRefused)
{
    makeRoot(4096);
    for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFF0u, 0x80000000u, 0x7FFFFFF0u}) {
        EXPECT_EQ(nullptr, qv_staticMemAlloc(root, n)) << n;
    }
    EXPECT_EQ(0u, root->liveCount);
}

TEST_F(StaticMemTest, BadFreesAreDetectedAndChangeNothing)
{
    makeRoot(4096);
    auto* a = static_cast<uint8_t*>(qv_staticMemAlloc(root, 40));
    auto* b = static_cast<uint8_t*>(qv_staticMemAlloc(root, 40));
    qv_staticMemFree(root, a);
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(root), reinterpret_cast<uint8_t*>(root) + 4096);
    auto unchanged = [&] {
        return std::memcmp(before.data(), root, before.size()) == 0;
    };

    testing::internal::CaptureStdout();
    qv_staticMemFree(root, a);  // already free
    EXPECT_EQ("QV_ASSERT(modules/qv_static_memory,679)\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(unchanged());

    int local = 0;
    testing::internal::CaptureStdout();
    qv_staticMemFree(root, &local);  // in no region
    qv_staticMemFree(root, reinterpret_cast<uint8_t*>(root) + 8);  // inside the header
    EXPECT_EQ("QV_ASSERT(modules/qv_static_memory,680)\nQV_ASSERT(modules/qv_static_memory,680)\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(unchanged());

    // Break b's closing tag (its last word, just below a's block).
    uint8_t* tag = b + 40;
    uint32_t saved;
    std::memcpy(&saved, tag, 4);
    uint32_t broken = saved + 4;
    std::memcpy(tag, &broken, 4);
    EXPECT_EQ(QV_HEAP_BAD_TAG, qv_staticMemCheck(root));
    std::memcpy(before.data() + (tag - reinterpret_cast<uint8_t*>(root)), &broken, 4);
    testing::internal::CaptureStdout();
    qv_staticMemFree(root, b);
    EXPECT_EQ("QV_ASSERT(modules/qv_static_memory,678)\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(unchanged());
    std::memcpy(tag, &saved, 4);
    qv_staticMemFree(root, b);
    EXPECT_EQ(0u, root->liveCount);
}

TEST_F(StaticMemTest, CheckerFindsBrokenLinksAndCounts)
{
    makeRoot(4096);
    void* a = qv_staticMemAlloc(root, 40);
    void* b = qv_staticMemAlloc(root, 40);
    qv_staticMemFree(root, a);
    ASSERT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
    root->liveCount++;
    EXPECT_EQ(QV_HEAP_BAD_LIVE_COUNT, qv_staticMemCheck(root));
    root->liveCount--;
    // a's prev-free link: the word just below the caller's bytes.
    auto* prevLink = static_cast<uint8_t*>(a) - 4;
    uint32_t saved;
    std::memcpy(&saved, prevLink, 4);
    uint32_t bad = saved + 16;
    std::memcpy(prevLink, &bad, 4);
    EXPECT_EQ(QV_HEAP_BAD_FREE_LIST, qv_staticMemCheck(root));
    std::memcpy(prevLink, &saved, 4);
    qv_staticMemFree(root, b);
}

// Random traffic against the checker.
TEST_F(StaticMemTest, RandomTrafficKeepsTheHeapConsistent)
{
    makeRoot(64 * 1024);
    std::vector<void*> live;
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 4000; ++i) {
        if (live.empty() || rnd() % 3 != 0) {
            void* p = qv_staticMemAlloc(root, rnd() % 700);
            if (p != nullptr) {
                live.push_back(p);
            }
        } else {
            size_t k = rnd() % live.size();
            qv_staticMemFree(root, live[k]);
            live.erase(live.begin() + static_cast<long>(k));
        }
        if (i % 97 == 0) {
            ASSERT_EQ(QV_HEAP_OK, qv_staticMemCheck(root)) << i;
        }
    }
    for (void* p : live) {
        qv_staticMemFree(root, p);
    }
    EXPECT_EQ(0u, root->liveCount);
    uint32_t whole = 64 * 1024 - QV_STATIC_MEM_REGION_OVERHEAD - kOverhead;
    void* all = qv_staticMemAlloc(root, whole);
    EXPECT_NE(nullptr, all);
    qv_staticMemFree(root, all);
}

// The block the whole-list walk takes for n bytes: regions in chain order; in each, the
// smallest free block that fits, the first in list order among equals; the caller's address
// as the split would give it. Null when no region has room.
void* walkedChoice(StaticMemRegion* root, uint32_t n)
{
    const uint32_t need = ((n + 3u) & ~3u) + kOverhead;
    for (StaticMemRegion* r = root; r != nullptr; r = r->next) {
        auto* base = reinterpret_cast<uint8_t*>(r);
        auto word = [base](uint32_t off) {
            uint32_t v;
            std::memcpy(&v, base + off, sizeof v);
            return v;
        };
        uint32_t best = QV_STATIC_MEM_NONE;
        uint32_t bestSize = 0;
        for (uint32_t b = word(sizeof(StaticMemRegion) + 4); b != QV_STATIC_MEM_NONE; b = word(b + 4)) {
            const uint32_t size = word(b) & 0x7FFFFFFFu;
            if (size >= need && (best == QV_STATIC_MEM_NONE || size < bestSize)) {
                best = b;
                bestSize = size;
            }
        }
        if (best != QV_STATIC_MEM_NONE) {
            const uint32_t rest = bestSize - need;
            return base + best + (rest > QV_STATIC_MEM_SPLIT_THRESHOLD ? rest : 0) + 12;
        }
    }
    return nullptr;
}

TEST_F(StaticMemTest, EveryAllocationTakesTheBlockTheWholeListWalkTakes)
{
    // Traffic of a few recurring sizes (exact fits, ties among equal blocks) and odd ones, over a
    // root and an extra region, until the heap is fragmented into hundreds of free blocks.
    makeRoot(48 * 1024);
    addRegion(16 * 1024);
    std::vector<void*> live;
    uint32_t seed = 31;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const uint32_t common[] = {1, 8, 12, 20, 28, 40, 64, 100, 132, 200};
    int exact = 0;
    for (int i = 0; i < 20000; ++i) {
        if (live.empty() || rnd() % 5 < 3) {
            const uint32_t n = rnd() % 4 != 0 ? common[rnd() % 10] : rnd() % 900;
            void* expected = walkedChoice(root, n);
            void* p = qv_staticMemAlloc(root, n);
            ASSERT_EQ(expected, p) << "step " << i << ", " << n << " bytes";
            if (p != nullptr) {
                exact += qv_staticMemBlockSize(root, p) == ((n + 3u) & ~3u) ? 1 : 0;
                live.push_back(p);
            }
        } else {
            const size_t k = rnd() % live.size();
            qv_staticMemFree(root, live[k]);
            live.erase(live.begin() + static_cast<long>(k));
        }
        if (i % 997 == 0) {
            ASSERT_EQ(QV_HEAP_OK, qv_staticMemCheck(root)) << i;
        }
    }
    EXPECT_GT(exact, 1000);
    for (void* p : live) {
        qv_staticMemFree(root, p);
    }
}

}  // namespace
