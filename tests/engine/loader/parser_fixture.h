// A main movie in slot 0 as the player sets it up (probe, timeline stream at the first tag,
// cache, parse context over a zeroed actors pool), and a tag table whose DefineShape row
// stores the tag body as a definition: parsed on first use, like the shape reader does.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "swf_writer.h"
#include "vis_types.h"

// Stores the body after the id as the definition: u16 type 257, u16 length, the bytes.
inline int32_t storeBodyHandler(ParseContext* c, ByteStream* s, const TagCall* t)
{
    if (t->length < 2) {
        return QVA_ERR_DATA;
    }
    uint16_t id = qva_streamReadU16(s);
    if (qva_cacheIsFileId(id) == 0) {
        return QVA_ERR_DATA;
    }
    uint32_t rest = t->length - 2;
    if (qva_cacheIsLoaded(c->cache, id, c->currentSlot) != 0 || c->parseNow == 0) {
        qva_streamSeek(s, static_cast<int32_t>(rest), QVWA_SEEK_CUR);
        if (c->parseNow != 0) {
            return id;
        }
        int32_t r = qva_cacheRegisterCharacter(c->cache, id, c->currentSlot, QVA_CHAR_SHAPE, t->offset);
        return r < 0 ? r : (r == 0 ? static_cast<int32_t>(QVA_ERR_MEMORY) : static_cast<int32_t>(id));
    }
    auto* d = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_SHAPE, 4 + rest,
                                                           t->offset));
    if (d == nullptr) {
        return QVA_ERR_MEMORY;
    }
    uint16_t head[2] = {QVA_CHAR_SHAPE, static_cast<uint16_t>(rest)};
    std::memcpy(d, head, sizeof head);
    qva_streamRead(s, d + 4, rest);
    return id;
}

class ParserTest : public LoaderTest {
protected:
    void load(const swftest::Movie& m, bool compressed)
    {
        bytes = swftest::buildMovie(m, swftest::MovieOptions{compressed, std::nullopt});
        testhost_writeFile(host, "main.swf", bytes);
        path = "main.swf";
        ASSERT_EQ(0, qva_cacheProbe(nullptrCache(), path.c_str(), &probe));
        if (probe.memoryBuffer != nullptr) {
            timeline = qva_streamOpenMemory(heap(), probe.memoryBuffer, probe.dataLength, probe.firstTagOffset);
        } else {
            timeline = qva_streamOpenFile(heap(), path.c_str(), probe.firstTagOffset);
        }
        ASSERT_NE(nullptr, timeline);
        timeline->fileOrigin = probe.firstTagOffset;
        cache = qva_cacheCreate(heap(), timeline, path.c_str(), QVA_SLOT_SWF, probe.version, probe.fileLength, 0, 0,
                                path.c_str(), 0);
        ASSERT_NE(nullptr, cache);
        pool = static_cast<ActorsPool*>(qv_knlMalloc(heap(), sizeof(ActorsPool)));
        std::memset(static_cast<void*>(pool), 0, sizeof(ActorsPool));
        std::memset(static_cast<void*>(&canvas), 0, sizeof canvas);
        pool->canvas = &canvas;
        pool->engine = heap();
        pool->cache = cache;
        context = qva_cacheCreateParseContext(heap(), cache, nullptr);
        ASSERT_NE(nullptr, context);
        context->pool = pool;
        table.assign(qva_parserTagTable(), qva_parserTagTable() + QVA_PARSER_TAG_ROWS);
        table[2].handler = storeBodyHandler;
        context->tagTable = table.data();
    }
    // Parses from the first tag to the End tag; the results in order.
    std::vector<int32_t> walk(ByteStream* s, uint8_t mode)
    {
        pool->parseMode = mode;
        qva_streamSeek(s, 0, QVWA_SEEK_SET);
        std::vector<int32_t> out;
        for (int i = 0; i < 1000; ++i) {
            int32_t r = qva_parserParseTag(context, s);
            out.push_back(r);
            if (r <= 0) {
                break;
            }
        }
        pool->parseMode = 0;
        return out;
    }
    void TearDownLoad()
    {
        qva_cacheDestroyParseContext(context);
        qva_cacheDestroy(cache);
        qv_knlFree(heap(), pool);
        qv_knlFree(heap(), probe.memoryBuffer);
        context = nullptr;
        cache = nullptr;
        pool = nullptr;
        probe = {};
    }
    void TearDown() override
    {
        TearDownLoad();
        LoaderTest::TearDown();
    }
    ResourceCache* nullptrCache()
    {
        // The probe needs a cache only for its heap.
        probeCache.heap = heap();
        return &probeCache;
    }

    swftest::Bytes bytes;
    std::string path;
    MovieProbe probe = {};
    ResourceCache probeCache = {};
    ByteStream* timeline = nullptr;
    ResourceCache* cache = nullptr;
    ActorsPool* pool = nullptr;
    VisCanvas canvas;
    ParseContext* context = nullptr;
    std::vector<TagRow> table;
};
