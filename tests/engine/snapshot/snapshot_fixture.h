// A player over the test host for movies the test builds: tags of frame 1, then each later
// frame's tags; every frame is played by one timer tick. The engine's script objects are
// reachable for the checks that look at what is still alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"
#include "vhashtable.h"

namespace snapshot {

constexpr uint32_t kHeapSize = 0xA00000;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        heap = std::malloc(kHeapSize);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            qvwi_destroy(handle);
            handle = nullptr;
        }
        std::free(heap);
        testhost_playerForget(host);
        testhost_destroy(host);
    }
    // Loads and starts the movie, then plays `ticks` frames.
    void start(const swftest::Movie& m, int ticks = 1)
    {
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        for (int i = 0; i < ticks; ++i) {
            tick();
        }
    }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    ScriptEngineContext* e() { return handle->player->script; }
    KnlAllocTest& allocTest() { return handle->context->allocTest; }

    // Live script objects that have an own property of this name.
    int liveObjectsWith(const char* property)
    {
        struct Scan {
            const char* name;
            int found;
        } scan{property, 0};
        qv_scriptPoolForEach(
            e()->objectPool,
            [](void* record, void* arg) {
                auto* o = static_cast<ScriptObject*>(record);
                auto* s = static_cast<Scan*>(arg);
                if (o->props.buckets != nullptr && vhashtable_Lookup(&o->props, s->name) != nullptr) {
                    ++s->found;
                }
            },
            &scan);
        return scan.found;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
};

}  // namespace snapshot
