// Placement and timeline tests: a writer-made movie loaded as the player does (probe, timeline
// stream at the first tag, cache), a real actors pool bound to the parse context, and the
// recording fakes for the script calls. Every test ends with leak and heap checks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../loader/loader_fixture.h"
#include "actors_neighbours_fake.h"
#include "qv_resMovieClip.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qv_scriptActions.h"
#include "qv_scriptProcess.h"
#include "swf_writer.h"

namespace place {

using swftest::Bytes;
using swftest::Tag;

// Builds a shape tag with one solid red fill, drawn as a 200-unit square with fill style 1 (the
// only fill pushed) inside 10-pixel bounds, which at 20 twips a pixel is the same square.
inline Tag square(uint16_t id)
{
    swftest::Shape s;
    s.fills.push_back(swftest::FillStyle::solid({255, 0, 0, 255}));
    s.rectangle(0, 0, 200, 200, 1);
    return swftest::defineShape(id, swftest::pixelRect(0, 0, 10, 10), s);
}

}  // namespace place

class PlaceTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // Each test starts with empty fake records, and the fakes allocate from this test's heap
        // so that the leak and heap checks at teardown also cover them.
        actors_fakeReset();
        actors_fake().heap = heap();
    }
    void load(const swftest::Movie& m, bool compressed = false)
    {
        // The movie goes through the test host's file system, so loading takes the same probe path
        // as a real file.
        bytes = swftest::buildMovie(m, swftest::MovieOptions{compressed, std::nullopt});
        testhost_writeFile(host, "main.swf", bytes);
        ResourceCache probeCache = {};
        probeCache.heap = heap();
        ASSERT_EQ(0, qva_cacheProbe(&probeCache, "main.swf", &probe));
        // When the probe kept the movie in memory, the timeline reads that buffer; otherwise it
        // reads the file. Either way it starts at the first tag.
        if (probe.memoryBuffer != nullptr) {
            timeline = qva_streamOpenMemory(heap(), probe.memoryBuffer, probe.dataLength, probe.firstTagOffset);
        } else {
            timeline = qva_streamOpenFile(heap(), "main.swf", probe.firstTagOffset);
        }
        ASSERT_NE(nullptr, timeline);
        timeline->fileOrigin = probe.firstTagOffset;
        cache = qva_cacheCreate(heap(), timeline, "main.swf", QVA_SLOT_SWF, probe.version, probe.fileLength, 0, 0,
                                "main.swf", 0);
        ASSERT_NE(nullptr, cache);
        // A zeroed 320×240 frame of 16-bit pixels: 320 pixels × 2 bytes gives the pitch of 640.
        std::memset(&display, 0, sizeof display);
        pixels.assign(320 * 240, 0);
        display.w = 320;
        display.h = 240;
        display.pitch = 640;
        display.bitsPerPixel = 16;
        display.pixels = pixels.data();
        // The pool needs the cache and timeline first, and the parse context in turn needs the
        // pool, so this order is required.
        pool = qva_actorsPoolCreate(heap(), cache, timeline, &display);
        ASSERT_NE(nullptr, pool);
        pool->movieRect = {0, 0, 320, 240};
        context = qva_cacheCreateParseContext(heap(), cache, pool);
        ASSERT_NE(nullptr, context);
        script = qv_scriptCreateEngine(heap(), nullptr);
        ASSERT_NE(nullptr, script);
        // The engine is attached to the context so that actions met while parsing are queued with
        // it.
        context->script = script;
    }
    // Frees everything load() made, so that a test can load another movie.
    void unload()
    {
        // Torn down in reverse order of load(). The pointers and probe are then reset so that a
        // later load() starts afresh and TearDown after an explicit unload() finds nulls.
        if (pool != nullptr) {
            qva_actorsPoolDestroy(pool);
        }
        qva_cacheDestroyParseContext(context);
        if (script != nullptr) {
            qv_scriptDestroyEngine(script);
        }
        if (cache != nullptr) {
            qva_cacheDestroy(cache);
        }
        qv_knlFree(heap(), probe.memoryBuffer);
        pool = nullptr;
        context = nullptr;
        script = nullptr;
        cache = nullptr;
        timeline = nullptr;
        probe = {};
    }
    void TearDown() override
    {
        unload();
        LoaderTest::TearDown();
    }
    // Parses the root timeline up to the next ShowFrame or End; the last result.
    int32_t rootFrame()
    {
        int32_t r = 0;
        // A result of 1 or less ends the frame. The cap of 1000 tags only bounds the loop; the
        // frame counter moves on even if the cap is reached.
        for (int i = 0; i < 1000; ++i) {
            r = qva_parserParseTag(context, timeline);
            if (r <= 1) {
                break;
            }
        }
        ++pool->currentFrame;
        return r;
    }
    Actor* rootAt(int32_t depth) const
    {
        // Linear scan of the root list; the first actor at that depth wins, nullptr if none.
        for (Actor* a = pool->rootFirst; a != nullptr; a = a->next) {
            if (a->depth == depth) {
                return a;
            }
        }
        return nullptr;
    }
    static Actor* childAt(Actor* parent, int32_t depth)
    {
        for (Actor* a = parent->firstChild; a != nullptr; a = a->next) {
            if (a->depth == depth) {
                return a;
            }
        }
        return nullptr;
    }
    // "depth:id" of each child, first to last.
    static std::string children(Actor* parent)
    {
        std::string out;
        for (Actor* a = parent->firstChild; a != nullptr; a = a->next) {
            // For children at depths 1 and 2 with ids 5 and 7 this gives "1:5 2:7".
            out += (out.empty() ? "" : " ") + std::to_string(a->depth) + ":" + std::to_string(a->characterId);
        }
        return out;
    }
    int32_t advance(Actor* clip)
    {
        // The clip is made the current parent only while it advances, and the previous parent is
        // restored, so the caller's view of the pool is unchanged.
        Actor* saved = pool->currentParent;
        pool->currentParent = clip;
        int32_t r = qv_resMovieClipAdvance(pool, clip, 0);
        pool->currentParent = saved;
        return r;
    }
    // "start length" of every action block queued with the script engine.
    std::vector<std::string> blocks() const
    {
        std::vector<std::string> out;
        // Queue 1 is walked before queue 2, and levels in list order, so the strings come out in
        // queue order. Lists never set up have a null sentinel and are skipped.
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
                    // Only action blocks are reported; other kinds of queued context are ignored.
                    if (a->kind == kActionKindBlock) {
                        out.push_back(std::to_string(a->blockStart) + " " + std::to_string(a->length));
                    }
                }
            }
        }
        return out;
    }

    // Kept for the whole test so that a test can inspect the written bytes.
    swftest::Bytes bytes;
    MovieProbe probe = {};
    ByteStream* timeline = nullptr;
    ResourceCache* cache = nullptr;
    ActorsPool* pool = nullptr;
    ParseContext* context = nullptr;
    // Filled in by load(), which zeroes it before setting its fields.
    FrameInfo display;
    std::vector<uint16_t> pixels;
    ScriptEngineContext* script = nullptr;
};
