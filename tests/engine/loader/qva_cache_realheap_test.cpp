// The resource cache on the engine's real heap: when the heap cannot hold every definition,
// the allocator's purge evicts the ones not in use, and they are parsed again, equal, when
// asked for.
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace {

using swftest::Bytes;

class SmallHeap : public ParserTest {
protected:
    uint32_t heapSize() const override { return 512u * 1024u; }
};

Bytes blob(uint16_t id, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(id * 31 + i);
    }
    return b;
}

TEST_F(SmallHeap, DefinitionsArePurgedUnderPressureAndParsedAgain)
{
    constexpr uint16_t kCount = 40;
    constexpr size_t kSize = 16 * 1024;
    swftest::Movie m;
    for (uint16_t id = 1; id <= kCount; ++id) {
        Bytes body = {static_cast<uint8_t>(id), 0};
        Bytes b = blob(id, kSize);
        body.insert(body.end(), b.begin(), b.end());
        m.add(swftest::rawTag(2, body));
    }
    m.add(swftest::showFrame());
    load(m, false);
    engine->handle->cachePurge = qva_cachePurgeHook;
    engine->handle->cachePurgeArg = cache;
    host->failMallocAfter = static_cast<int32_t>(host->mallocCalls);  // no growth: purge or fail
    walk(timeline, QVA_PARSE_NORMAL);

    for (uint16_t id = 1; id <= kCount; ++id) {
        auto* d = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, id, 0, context));
        ASSERT_NE(nullptr, d) << id;
        ASSERT_EQ(0, std::memcmp(d + 4, blob(id, kSize).data(), kSize)) << id;
    }
    // 40 x 16 KB do not fit in 512 KB: the first ones went.
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 1, 0));
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, kCount, 0));
    auto* again = static_cast<uint8_t*>(qva_cacheGetCharacter(cache, 1, 0, context));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, std::memcmp(again + 4, blob(1, kSize).data(), kSize));
    // A pinned definition stays through every purge.
    ASSERT_EQ(1, qva_cachePinCharacter(cache, 1, 0, 1));
    for (uint16_t id = 2; id <= kCount; ++id) {
        ASSERT_NE(nullptr, qva_cacheGetCharacter(cache, id, 0, context));
    }
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 1, 0));
    engine->handle->cachePurge = nullptr;
    host->failMallocAfter = -1;
}

}  // namespace
