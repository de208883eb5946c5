// The parser over the real actors pool, made in the player's order (cache, pool, parse
// context): a three-frame movie is parsed to its end, the background colour reaches the pool's
// canvas side, a RemoveObject of an empty depth is harmless, and everything comes down clean.
#include <gtest/gtest.h>

#include <vector>

#include "parser_fixture.h"

namespace {

using swftest::Bytes;

TEST_F(LoaderTest, ThreeFramesThroughTheRealPool)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({0x00, 0xFF, 0x00}));
    m.add(swftest::removeObject(1, 3));
    m.add(swftest::showFrame());
    m.add(swftest::removeObject2(4));
    m.add(swftest::showFrame());
    m.add(swftest::frameLabel("last"));
    m.add(swftest::showFrame());
    for (bool compressed : {false, true}) {
        Bytes file = swftest::buildMovie(m, swftest::MovieOptions{compressed, std::nullopt});
        testhost_writeFile(host, "main.swf", file);
        ResourceCache probeCache = {};
        probeCache.heap = heap();
        MovieProbe p;
        ASSERT_EQ(0, qva_cacheProbe(&probeCache, "main.swf", &p));
        ByteStream* timeline = p.memoryBuffer != nullptr
                                   ? qva_streamOpenMemory(heap(), p.memoryBuffer, p.dataLength, p.firstTagOffset)
                                   : qva_streamOpenFile(heap(), "main.swf", p.firstTagOffset);
        ResourceCache* cache =
            qva_cacheCreate(heap(), timeline, "main.swf", QVA_SLOT_SWF, p.version, p.fileLength, 0, 0, "main.swf", 0);
        ASSERT_NE(nullptr, cache);
        std::vector<uint16_t> pixels(32 * 24);
        FrameInfo display = {0, 0, 32, 24, 64, 16, pixels.data(), nullptr, 0};
        ActorsPool* pool = qva_actorsPoolCreate(heap(), cache, timeline, &display);
        ASSERT_NE(nullptr, pool);
        ParseContext* context = qva_cacheCreateParseContext(heap(), cache, pool);
        ASSERT_NE(nullptr, context);
        EXPECT_EQ(context, pool->parser);
        EXPECT_EQ(context, cache->parser);
        std::vector<int32_t> tags;
        for (int32_t r = 1; r > 0 && tags.size() < 20;) {
            r = qva_parserParseTag(context, timeline);
            tags.push_back(r);
        }
        EXPECT_EQ((std::vector<int32_t>{9, 5, 1, 28, 1, 43, 1, 0}), tags);
        EXPECT_EQ(0x07E0, pool->backgroundDrawn);
        qva_cacheDestroyParseContext(context);
        EXPECT_EQ(nullptr, cache->parser);
        qva_actorsPoolDestroy(pool);
        qva_cacheDestroy(cache);
        qv_knlFree(heap(), p.memoryBuffer);
    }
}

}  // namespace
