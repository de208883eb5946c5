// Static-memory heap: best fit, split threshold, coalescing, extra regions, refused sizes
// and the detection of bad frees. The heap checker runs after every test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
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
    EXPECT_EQ(1u, qv_staticMemRegionCount(root));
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
    EXPECT_EQ(1u, qv_staticMemRegionCount(root));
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
    // a's second index link: the word just below the caller's bytes.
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

// The heap as the rules describe it, kept apart from the heap's own bookkeeping: per region
// its free blocks in free-list order (a block freed with no free neighbour goes to the front,
// one that absorbs its upper neighbour takes that one's place, splits and merges into a lower
// neighbour keep the place), each allocation the whole-list walk's choice.
class ListModel {
public:
    void addRegion(StaticMemRegion* r)
    {
        const uint32_t first = QV_STATIC_MEM_FIRST_BLOCK;
        regions.push_back(Region{reinterpret_cast<uint8_t*>(r), r->regionSize, regions.empty(), 0,
                                 {{first, r->regionSize - QV_STATIC_MEM_REGION_OVERHEAD}}, {}});
    }
    // Regions in chain order; in each, the smallest free block that fits, the first in list
    // order among equals. Null when no region has room.
    void* alloc(uint32_t n)
    {
        const uint32_t need = ((n + 3u) & ~3u) + kOverhead;
        for (Region& g : regions) {
            auto best = g.list.end();
            for (auto it = g.list.begin(); it != g.list.end(); ++it) {
                if (it->size >= need && (best == g.list.end() || it->size < best->size)) {
                    best = it;
                }
            }
            if (best == g.list.end()) {
                continue;
            }
            uint32_t block = best->offset;
            uint32_t size = best->size;
            if (size - need > QV_STATIC_MEM_SPLIT_THRESHOLD) {
                best->size = size - need;
                block += size - need;
                size = need;
            } else {
                g.list.erase(best);
            }
            g.used[block] = size;
            ++g.live;
            return g.base + block + 12;
        }
        return nullptr;
    }
    size_t regionCount() const { return regions.size(); }
    uint32_t usable(void* p)
    {
        for (Region& g : regions) {
            auto it = g.used.find(offsetIn(g, p));
            if (it != g.used.end()) {
                return it->second - kOverhead;
            }
        }
        return 0;
    }
    void free(void* p)
    {
        for (size_t k = 0; k < regions.size(); ++k) {
            Region& g = regions[k];
            auto u = g.used.find(offsetIn(g, p));
            if (u == g.used.end()) {
                continue;
            }
            const uint32_t block = u->first;
            uint32_t size = u->second;
            g.used.erase(u);
            if (--g.live == 0 && !g.root) {
                regions.erase(regions.begin() + static_cast<long>(k));  // back to the host
                return;
            }
            auto at = [&g](auto pred) { return std::find_if(g.list.begin(), g.list.end(), pred); };
            auto next = at([&](const Free& f) { return f.offset == block + size; });
            bool mergedNext = next != g.list.end();
            if (mergedNext) {
                size += next->size;
                *next = Free{block, size};
            }
            auto prev = at([&](const Free& f) { return f.offset + f.size == block; });
            if (prev != g.list.end()) {
                prev->size += size;
                if (mergedNext) {
                    g.list.erase(at([&](const Free& f) { return f.offset == block; }));
                }
            } else if (!mergedNext) {
                g.list.insert(g.list.begin(), Free{block, size});
            }
            return;
        }
        ADD_FAILURE() << "freeing a block the model does not hold";
    }

private:
    struct Free {
        uint32_t offset;
        uint32_t size;
    };
    struct Region {
        uint8_t* base;
        uint32_t size;
        bool root;
        uint32_t live;
        std::vector<Free> list;
        std::map<uint32_t, uint32_t> used;  // block offset -> block size
    };
    static uint32_t offsetIn(const Region& g, void* p)
    {
        auto* b = static_cast<uint8_t*>(p);
        return b >= g.base + 12 && b < g.base + g.size ? static_cast<uint32_t>(b - g.base - 12) : 0;
    }
    std::vector<Region> regions;
};

TEST_F(StaticMemTest, EveryAllocationTakesTheBlockTheWholeListWalkTakes)
{
    // Traffic of a few recurring sizes (exact fits, ties among equal blocks) and odd ones, over a
    // root and an extra region, until the heap is fragmented into hundreds of free blocks. The
    // second run keeps the heap's list-place numbers close to running out, so that they are
    // numbered again many times on the way.
    for (bool numbersRunOut : {false, true}) {
        SCOPED_TRACE(numbersRunOut ? "numbers running out" : "plain");
        makeRoot(48 * 1024);
        ListModel model;
        model.addRegion(root);
        model.addRegion(addRegion(16 * 1024));
        std::vector<void*> live;
        uint32_t seed = 31;
        auto rnd = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        const uint32_t common[] = {1, 8, 12, 20, 28, 40, 64, 100, 132, 200};
        int exact = 0;
        for (int i = 0; i < 20000; ++i) {
            if (numbersRunOut && i % 50 == 0) {
                // The next number the root hands out, lowered to just above 0 (never raised:
                // the numbers in use lie above it).
                root->mark = std::min(root->mark, 3u);
            }
            if (live.empty() || rnd() % 5 < 3) {
                const uint32_t n = rnd() % 4 != 0 ? common[rnd() % 10] : rnd() % 900;
                void* expected = model.alloc(n);
                void* p = qv_staticMemAlloc(root, n);
                ASSERT_EQ(expected, p) << "step " << i << ", " << n << " bytes";
                if (p != nullptr) {
                    ASSERT_EQ(model.usable(p), qv_staticMemBlockSize(root, p)) << "step " << i;
                    exact += qv_staticMemBlockSize(root, p) == ((n + 3u) & ~3u) ? 1 : 0;
                    live.push_back(p);
                }
            } else {
                const size_t k = rnd() % live.size();
                model.free(live[k]);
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
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
        qv_staticMemRelease(root);
        root = nullptr;
    }
}

TEST_F(StaticMemTest, WithManyRegionsEveryAllocationTakesTheRegionAndBlockTheChainWalkTakes)
{
    // A small root and, whenever nothing has room, a new region as the allocator's growth adds
    // one: mostly sized for the one request (the regions this system makes), some with room to
    // spare, so that many regions hold free blocks and the earliest in the chain must win over
    // better fits further on. Hundreds of regions live at once and go back as they empty. The
    // second run makes the regions' chain places run out again and again.
    for (bool placesRunOut : {false, true}) {
        SCOPED_TRACE(placesRunOut ? "places running out" : "plain");
        makeRoot(8 * 1024);
        ListModel model;
        model.addRegion(root);
        std::vector<void*> live;
        uint32_t seed = 77;
        auto rnd = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        const uint32_t common[] = {1, 8, 20, 40, 64, 100, 132, 200, 480, 1000};
        const uint32_t spare[] = {0, 0, 0, 0, 8, 64, 200, 700, 3000};
        uint32_t grown = 0;
        size_t most = 0;
        for (int i = 0; i < 30000; ++i) {
            if (placesRunOut && i % 40 == 0) {
                // The place the next added region takes, raised to the last there is (never
                // lowered: the places in use lie below it).
                uint8_t* closing = reinterpret_cast<uint8_t*>(root) + root->regionSize - 4;
                uint32_t word = 0x80000000u | 0x7FFFFFFFu;
                std::memcpy(closing, &word, 4);
            }
            if (live.empty() || rnd() % 8 < 5 - (live.size() > 900 ? 2 : 0)) {
                const uint32_t n = rnd() % 3 != 0 ? common[rnd() % 10] : rnd() % 2500;
                void* expected = model.alloc(n);
                void* p = qv_staticMemAlloc(root, n);
                ASSERT_EQ(expected, p) << "step " << i << ", " << n << " bytes";
                if (p == nullptr) {
                    model.addRegion(addRegion(((n + 3u) & ~3u) + 60 + spare[rnd() % 9]));
                    ++grown;
                    expected = model.alloc(n);
                    p = qv_staticMemAlloc(root, n);
                    ASSERT_EQ(expected, p) << "step " << i << ", " << n << " bytes after growth";
                    ASSERT_NE(nullptr, p);
                }
                ASSERT_EQ(model.usable(p), qv_staticMemBlockSize(root, p)) << "step " << i;
                live.push_back(p);
            } else {
                const size_t k = rnd() % live.size();
                model.free(live[k]);
                qv_staticMemFree(root, live[k]);
                live.erase(live.begin() + static_cast<long>(k));
            }
            most = std::max<size_t>(most, qv_staticMemRegionCount(root));
            if (i % 1999 == 0) {
                ASSERT_EQ(QV_HEAP_OK, qv_staticMemCheck(root)) << i;
                ASSERT_EQ(model.regionCount(), qv_staticMemRegionCount(root)) << i;
            }
        }
        EXPECT_GT(grown, 1000u);
        EXPECT_GT(most, 200u);
        for (void* p : live) {
            model.free(p);
            qv_staticMemFree(root, p);
        }
        EXPECT_EQ(1u, qv_staticMemRegionCount(root));
        EXPECT_EQ(QV_HEAP_OK, qv_staticMemCheck(root));
        qv_staticMemRelease(root);
        root = nullptr;
    }
}

}  // namespace
