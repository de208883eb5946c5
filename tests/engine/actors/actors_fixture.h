// Shared fixture of the actors-pool tests: an engine instance over the test host, a resource
// cache over a small in-memory movie, a parse context with a real script engine, and a pool bound to a 320x240 display.
// Every test ends with leak and heap checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "actors_neighbours_fake.h"
#include "qv_knl_memory.h"
#include "qv_static_memory.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qv_scriptActions.h"
#include "qv_scriptProcess.h"
#include "test_host.h"

class ActorsTest : public ::testing::Test {
protected:
    static constexpr int16_t kWidth = 320;
    static constexpr int16_t kHeight = 240;

    void SetUp() override
    {
        actors_fakeReset();
        host = testhost_create();
        engine = testhost_engineCreate(host, 8u << 20);
        ASSERT_NE(nullptr, engine);
        actors_fake().heap = engine->handle;
        pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        std::memset(&display, 0, sizeof display);
        display.w = kWidth;
        display.h = kHeight;
        display.pitch = kWidth * 2;
        display.bitsPerPixel = 16;
        display.pixels = pixels.data();
        cache = qva_cacheCreate(heap(), nullptr, "", QVA_SLOT_SWF, version(), 0, 0, 1, movie, sizeof movie);
        ASSERT_NE(nullptr, cache);
        std::memset(&parser, 0, sizeof parser);
        parser.heap = heap();
        parser.cache = cache;
        script = qv_scriptCreateEngine(heap(), nullptr);
        ASSERT_NE(nullptr, script);
        parser.script = script;
        cache->parser = &parser;
        pool = qva_actorsPoolCreate(heap(), cache, nullptr, &display);
        ASSERT_NE(nullptr, pool);
        parser.pool = pool;
        pool->movieRect = {0, 0, kWidth, kHeight};
        ASSERT_EQ(1, qva_actorsPoolBindParser(pool, &parser));
    }
    void TearDown() override
    {
        if (pool != nullptr) {
            qva_actorsPoolDestroy(pool);
        }
        if (script != nullptr) {
            qv_scriptDestroyEngine(script);
        }
        qva_cacheDestroy(cache);
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        EXPECT_EQ(QV_HEAP_OK, qv_knlHeapCheck(engine->handle));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
    }
    virtual uint8_t version() const { return 8; }
    EngineHandle* heap() const { return engine->handle; }

    // Registers a definition of a kind under an id (zeroed data of `size` bytes); a sprite gets
    // at least a whole timeline record, zeroed: a timeline without frames.
    uint8_t* define(uint16_t id, uint16_t type, uint32_t size = 16)
    {
        if (type == QVA_CHAR_SPRITE && size < sizeof(SpriteDefinition)) {
            size = sizeof(SpriteDefinition);
        }
        auto* data = static_cast<uint8_t*>(qva_cacheNewDefinition(cache, id, 0, type, size, 0));
        EXPECT_NE(nullptr, data);
        std::memset(data, 0, size);
        std::memcpy(data, &type, sizeof type);
        return data;
    }
    // A timeline placement image of a character at a depth.
    static ActorImage image(uint16_t id, int32_t depth, uint32_t flags = QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX)
    {
        ActorImage i;
        std::memset(static_cast<void*>(&i), 0, sizeof i);
        i.flags = flags;
        i.depth = depth;
        i.characterId = id;
        basic_types_matrixIdentity(&i.matrix);
        i.worldBounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
        i.scriptSeq = 0xFFFFFFFFu;
        return i;
    }
    Actor* place(uint16_t id, int32_t depth, uint8_t mode = QVA_PLACE_TIMELINE)
    {
        ActorImage i = image(id, depth);
        return qva_actorsPoolPlaceActor(pool, &i, mode);
    }
    // Depths of the children of a parent (root when null), first to last.
    std::vector<int32_t> depths(Actor* parent = nullptr) const
    {
        std::vector<int32_t> out;
        for (Actor* a = parent != nullptr ? parent->firstChild : pool->rootFirst; a != nullptr; a = a->next) {
            out.push_back(a->depth);
        }
        return out;
    }
    std::string nameOf(const Actor* a) const
    {
        if (a->nameHandle == 0) {
            return "";
        }
        return static_cast<const char*>(qva_cacheHandleData(cache, a->nameHandle));
    }
    size_t logCount(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& s : actors_fake().log) {
            n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // What the script engine holds queued, sorted: "block start length unload u" of action
    // blocks, "event kind" of clip events.
    std::vector<std::string> queued() const
    {
        std::vector<std::string> out;
        for (ActionQueue* q : {&script->queue1, &script->queue2}) {
            TypedList& levels = q->levels;
            if (levels.sentinel == nullptr) {
                continue;
            }
            for (TypedListNode* n = levels.sentinel->next; n != levels.sentinel; n = n->next) {
                auto* level = static_cast<ContextLevel*>(n->data);
                if (level->contexts.sentinel == nullptr) {
                    continue;
                }
                // The level keeps spare records after its `count` queued ones.
                uint32_t used = 0;
                for (TypedListNode* c = level->contexts.sentinel->next;
                     c != level->contexts.sentinel && used < level->count; c = c->next, ++used) {
                    auto* a = static_cast<ActionContext*>(c->data);
                    if (a->kind == kActionKindBlock) {
                        out.push_back("block " + std::to_string(a->blockStart) + " " + std::to_string(a->length) +
                                      " unload " + std::to_string(a->runWhenClipGone));
                    } else if (a->kind == kActionKindClipEvent) {
                        out.push_back("event " + std::to_string(a->clipEventKind));
                    }
                }
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    uint8_t movie[16] = {'F', 'W', 'S', 8};
    ScriptEngineContext* script = nullptr;
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    ResourceCache* cache = nullptr;
    ParseContext parser;
    FrameInfo display;
    std::vector<uint16_t> pixels;
    ActorsPool* pool = nullptr;
};
