// Pool allocator and pool registry.
#include "vf5_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_folder.h"

namespace {

// vf5_PoolDestroyAll must leave the registry empty: a count of -1 and a null slot 0.
struct PoolTest : ::testing::Test {
  void TearDown() override {
    vf5_PoolDestroyAll();
    EXPECT_EQ(vf5_pool_count, -1);
    EXPECT_EQ(vf5_pool_registry[0], nullptr);
  }
  // Each block starts with an 8-byte header: a 32-bit link at offset and a 32-bit signed size at
  // offset + 4. memcpy reads them without relying on alignment.
  static std::int32_t SizeAt(VF5_Pool* p, std::uint32_t offset) {
    std::int32_t v;
    std::memcpy(&v, p->block + offset + 4, 4);
    return v;
  }
  static std::int32_t PrevFreeAt(VF5_Pool* p, std::uint32_t offset) {
    std::int32_t v;
    std::memcpy(&v, p->block + offset, 4);
    return v;
  }
};

// Size 0 falls back to 262144 bytes. A 1000-byte pool keeps 8 bytes for the sentinel and makes one
// free block of 992 at offset 0. The sentinel holds INT32_MIN as its size and its own offset, 992,
// as its link.
TEST_F(PoolTest, CreationLaysOutOneFreeBlockAndTheSentinel) {
  VF5_Pool* zero = vf5_PoolCreate(0, 1);
  EXPECT_EQ(zero->blockSize, 262144u);
  VF5_Pool* p = vf5_PoolCreate(1000, 1);
  EXPECT_EQ(p->ownsBlock, 1u);
  EXPECT_EQ(SizeAt(p, 0), 992);
  EXPECT_EQ(PrevFreeAt(p, 0), 0);
  EXPECT_EQ(SizeAt(p, 992), INT32_MIN);
  EXPECT_EQ(PrevFreeAt(p, 992), 992);
  EXPECT_EQ(p->bytesInUse, 0);
  EXPECT_EQ(p->allocRequests, 0u);
}

// taken is the payload rounded up to 8, with a minimum of 8, plus the 8-byte header: 9 rounds to
// 16 for 24, and 100 rounds to 104 for 112.
TEST_F(PoolTest, RequestSizesRoundToTheGranule) {
  // Payloads are multiples of 8 bytes (records hold 64-bit pointers), at least 8.
  struct Case {
    std::uint32_t n, taken;
  } cases[] = {{1, 16}, {7, 16}, {8, 16}, {9, 24}, {16, 24}, {17, 32}, {100, 112}};
  for (const Case& c : cases) {
    EXPECT_EQ(vf5_PoolNeededSize(c.n), c.taken) << c.n;
    VF5_Pool* p = vf5_PoolCreate(1000, 1);
    void* a = vf5_AllocRaw(p, static_cast<std::int32_t>(c.n));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->bytesInUse, static_cast<std::int32_t>(c.taken)) << c.n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u);
    vf5_PoolDestroy(p);
  }
  // Rounding sizes this close to 2^31 would overflow, so 0 is returned to mean the request cannot
  // fit.
  EXPECT_EQ(vf5_PoolNeededSize(0x7FFFFFF0u), 0u) << "a request near 2^31 never fits";
  EXPECT_EQ(vf5_PoolNeededSize(0xFFFFFFFFu), 0u);
}

TEST_F(PoolTest, SplitsFromTheEndAndTakesWholeBlocksWithLittleSpare) {
  VF5_Pool* p = vf5_PoolCreate(1000, 1);
  // The 112 bytes are cut from the end of the free block: it shrinks to 880 at offset 0. The new
  // block starts at 880 and its payload at 888. A used block stores its size negated (-112) and
  // its own offset as its link.
  auto* a = static_cast<std::uint8_t*>(vf5_AllocRaw(p, 100));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SizeAt(p, 0), 880) << "the free block shrinks and keeps its place";
  EXPECT_EQ(a - p->block, 880 + 8) << "the new block lies just before the sentinel";
  EXPECT_EQ(SizeAt(p, 880), -112);
  EXPECT_EQ(PrevFreeAt(p, 880), 880);
  vf5_Free(p, a);
  EXPECT_EQ(SizeAt(p, 0), 992);

  // 976 bytes need 984: 8 to spare, so the whole block goes.
  void* whole = vf5_AllocRaw(p, 976);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(p->bytesInUse, 992);
  EXPECT_EQ(vf5_AllocRaw(p, 1), nullptr);
  EXPECT_EQ(p->allocRequests, 3u);
  EXPECT_EQ(p->allocations, 2u);
  EXPECT_EQ(p->peakBytesInUse, 992);
}

TEST_F(PoolTest, NeighboursMergeBackInAnyOrder) {
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  // All six orders of freeing three neighbours must merge back into the single 992-byte block,
  // whether neighbours are joined on the left or the right.
  for (const auto& order : orders) {
    VF5_Pool* p = vf5_PoolCreate(1000, 1);
    void* blocks[3] = {vf5_AllocRaw(p, 40), vf5_AllocRaw(p, 64), vf5_AllocRaw(p, 8)};
    for (int i : order) vf5_Free(p, blocks[i]);
    EXPECT_EQ(SizeAt(p, 0), 992);
    EXPECT_EQ(p->bytesInUse, 0);
    EXPECT_EQ(p->frees, 3u);
    void* all = vf5_AllocRaw(p, 976);
    EXPECT_NE(all, nullptr) << "one free block of the full size again";
    vf5_PoolDestroy(p);
  }
}

TEST_F(PoolTest, ZeroedAllocationAndRefusals) {
  VF5_Pool* p = vf5_PoolCreate(4096, 1);
  auto* raw = static_cast<std::uint8_t*>(vf5_AllocRaw(p, 64));
  std::memset(raw, 0xAB, 64);
  vf5_Free(p, raw);
  // vf5_Alloc zeroes the block even when it reuses memory filled with 0xAB.
  auto* z = static_cast<std::uint8_t*>(vf5_Alloc(p, 64));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  std::uint32_t requests = p->allocRequests;
  // Counts of 0 and -5 return before being counted, while INT32_MAX and 0x7FFFFFF9 are counted and
  // then fail, which accounts for the +2. A null pool gives null, and freeing null or into a null
  // pool leaves frees at 1.
  EXPECT_EQ(vf5_Alloc(p, 0), nullptr);
  EXPECT_EQ(vf5_AllocRaw(p, -5), nullptr);
  EXPECT_EQ(vf5_AllocRaw(p, INT32_MAX), nullptr);
  EXPECT_EQ(vf5_Alloc(p, 0x7FFFFFF9), nullptr);
  EXPECT_EQ(p->allocRequests, requests + 2) << "counts below 1 return before the pool is asked";
  EXPECT_EQ(vf5_Alloc(nullptr, 8), nullptr);
  EXPECT_EQ(vf5_AllocRaw(nullptr, 8), nullptr);
  vf5_Free(nullptr, z);
  vf5_Free(p, nullptr);
  EXPECT_EQ(p->frees, 1u);
}

TEST_F(PoolTest, ReallocCopiesTheSmallerOfOldAndNew) {
  VF5_Pool* p = vf5_PoolCreate(4096, 1);
  auto* old = static_cast<std::uint8_t*>(vf5_AllocRaw(p, 16));
  for (int i = 0; i < 16; ++i) old[i] = static_cast<std::uint8_t>(i + 1);
  // Growing from 16 to 64 keeps the 16 old bytes, and shrinking to 4 keeps the first 4. A failed
  // realloc returns null and the old block stays readable. realloc with null allocates fresh, and
  // nop returns its pool.
  auto* grown = static_cast<std::uint8_t*>(p->realloc(p, old, 64));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i + 1);
  auto* shrunk = static_cast<std::uint8_t*>(p->realloc(p, grown, 4));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shrunk[i], i + 1);
  EXPECT_EQ(p->realloc(p, shrunk, 100000), nullptr) << "failure leaves the old block";
  EXPECT_EQ(shrunk[3], 4);
  void* fresh = p->realloc(p, nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(p->nop(p), p);
}

TEST_F(PoolTest, RegistryParksTheLastPoolAndTakesItBack) {
  VF5_Pool* a = vf5_PoolCreate(2048, 1);
  VF5_Pool* b = vf5_PoolCreate(4096, 1);
  // vf5_pool_count is the index of the last used slot, so two pools give 1. Destroying a shifts b
  // down into slot 0.
  EXPECT_EQ(vf5_pool_count, 1);
  vf5_PoolDestroy(a);
  EXPECT_EQ(vf5_pool_count, 0);
  EXPECT_EQ(vf5_pool_registry[0], b) << "the second pool moves into slot 0";
  EXPECT_EQ(vf5_pool_registry[1], nullptr);

  // Destroying the only pool parks it: count -1, record still in slot 0 and still able to
  // allocate.
  vf5_PoolDestroy(b);  // the only one: parked, still usable
  EXPECT_EQ(vf5_pool_count, -1);
  EXPECT_EQ(vf5_pool_registry[0], b);
  EXPECT_NE(vf5_AllocRaw(b, 32), nullptr);

  // A create of the parked size returns the same record, reset to 0 bytes in use, and the count
  // goes back to 0.
  VF5_Pool* again = vf5_PoolCreate(4096, 1);
  EXPECT_EQ(again, b) << "a parked pool of the same size gives its record again";
  EXPECT_EQ(vf5_pool_count, 0);
  EXPECT_EQ(again->bytesInUse, 0);

  vf5_PoolDestroy(again);
  // A different size gets a new record in slot 1. The parked pool in slot 0 counts as registered
  // again, so the count is 1. Destroying null changes nothing.
  VF5_Pool* other = vf5_PoolCreate(8192, 1);
  EXPECT_NE(other, b);
  EXPECT_EQ(vf5_pool_count, 1) << "a parked pool of another size counts as registered again";
  EXPECT_EQ(vf5_pool_registry[0], b);
  EXPECT_EQ(vf5_pool_registry[1], other);

  vf5_PoolDestroy(nullptr);
  EXPECT_EQ(vf5_pool_count, 1);
}

TEST_F(PoolTest, DestroyAllReleasesAParkedPool) {
  VF5_Pool* a = vf5_PoolCreate(1024, 1);
  vf5_PoolDestroy(a);
  EXPECT_EQ(vf5_pool_registry[0], a);
  // DestroyAll also releases a parked pool, leaving slot 0 null and the count at -1.
  vf5_PoolDestroyAll();  // leak-checked by ASan in the sanitizer flavour
  EXPECT_EQ(vf5_pool_registry[0], nullptr);
  EXPECT_EQ(vf5_pool_count, -1);
}

}  // namespace
