// Shared fixture of the text-engine tests: an engine instance over the test host with a text
// extent cache, a resource cache of one movie of a chosen SWF version, and a bare actors pool
// record (no script engine: the running version is the pool's own). Device-font calls go to
// the link-time wraps of text_wraps.cpp, whose metrics the tests set: line height =
// selected size, every character charWidth pixels wide. Every test ends with a leak check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "test_host.h"

struct TextFakeHost {
    int32_t size = 12;
    uint32_t style = 0;
    int32_t charWidth = 0;
    int32_t nextId = 0;
    int32_t failSelect = 0;
    int32_t failMeasure = 0;
    uint32_t measures = 0;
    uint32_t selects = 0;
    uint32_t releases = 0;
};
extern TextFakeHost g_textFakeHost;

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_textFakeHost = TextFakeHost{};
        fake_reset();
        host = testhost_create();
        engine = testhost_engineCreate(host, 4u << 20);
        ASSERT_NE(nullptr, engine);
        textCache = static_cast<TextCache*>(qv_knlMalloc(heap(), sizeof(TextCache)));
        ASSERT_NE(nullptr, textCache);
        qv_fontCacheInit(textCache);
        engine->context->textCache = textCache;
        makeCache(version());
    }
    void TearDown() override
    {
        dropCache();
        qv_fontCacheFree(heap(), textCache);
        qv_knlFree(heap(), textCache);
        engine->context->textCache = nullptr;
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    virtual uint8_t version() const { return 8; }
    EngineHandle* heap() const { return engine->handle; }
    EngineContext* context() const { return engine->context; }

    // A resource cache of one movie of the version and a pool record over it.
    void makeCache(uint8_t swfVersion)
    {
        dropCache();
        movie[3] = swfVersion;
        cache = qva_cacheCreate(heap(), nullptr, "", QVA_SLOT_SWF, swfVersion, 0, 0, 1, movie, sizeof movie);
        ASSERT_NE(nullptr, cache);
        std::memset(static_cast<void*>(&pool), 0, sizeof pool);
        pool.engine = heap();
        pool.cache = cache;
        pool.swfVersion = swfVersion;
        std::memset(static_cast<void*>(&actor), 0, sizeof actor);
        basic_types_matrixIdentity(&actor.worldMatrix);
        basic_types_matrixIdentity(&actor.matrix);
    }
    void dropCache()
    {
        if (cache != nullptr) {
            if (actor.fontNameHandle != 0) {
                qva_cacheFreeHandle(cache, actor.fontNameHandle);
                actor.fontNameHandle = 0;
            }
            qva_cacheDestroy(cache);
            cache = nullptr;
        }
    }

    // Makes the nth engine allocation from now fail (0: none fail).
    void failAllocation(uint32_t nth)
    {
        context()->allocTest.failNth = nth;
        context()->allocTest.count = 0;
        context()->allocTest.sticky = 0;
    }
    // A heap format record, initialised.
    TextFormatRec* newFormat()
    {
        auto* f = static_cast<TextFormatRec*>(qv_knlMalloc(heap(), sizeof(TextFormatRec)));
        qv_fontInitFormat(f);
        return f;
    }
    void freeFormat(TextFormatRec* f)
    {
        qv_fontFreeFormat(heap(), f);
        qv_knlFree(heap(), f);
    }
    char* heapText(const char* s)
    {
        size_t n = std::strlen(s) + 1;
        auto* c = static_cast<char*>(qv_knlMalloc(heap(), static_cast<uint32_t>(n)));
        std::memcpy(c, s, n);
        return c;
    }

    // 16-bit form of an ASCII text (zero-terminated).
    static std::vector<uint16_t> wide(const std::string& s)
    {
        std::vector<uint16_t> out(s.begin(), s.end());
        out.push_back(0);
        return out;
    }
    static std::string narrow(const void* text, int32_t count, bool sixteen)
    {
        std::string out;
        const auto* b = static_cast<const uint8_t*>(text);
        for (int32_t i = 0; i < count; ++i) {
            if (sixteen) {
                uint16_t u = 0;
                std::memcpy(&u, b + 2 * i, 2);
                out.push_back(static_cast<char>(u));
            } else {
                out.push_back(static_cast<char>(b[i]));
            }
        }
        return out;
    }

    uint8_t movie[16] = {'F', 'W', 'S', 8};
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    TextCache* textCache = nullptr;
    ResourceCache* cache = nullptr;
    ActorsPool pool;
    Actor actor;
};
