// A movie played in-process by a real engine instance on the test host, for tests that look at
// the display list and the canvas between frames.
#pragma once

#include <cstdlib>
#include <vector>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace drawtest {

// One engine instance over a movie, started (its first frame played and drawn).
class Played {
public:
    static constexpr uint32_t kHeap = 0xA00000;

    explicit Played(const swftest::Movie& m) : bytes_(swftest::buildMovie(m))
    {
        host_ = testhost_create();
        heap_ = std::malloc(kHeap);
        handle_ = qvwi_createFromMemory(host_, bytes_.data(), static_cast<uint32_t>(bytes_.size()), heap_, kHeap);
        if (handle_ != nullptr && qvwi_intialize(handle_, "", "") == 1) {
            qvwi_start(handle_, 0, 0, 0, 0);
        }
    }
    ~Played()
    {
        if (handle_ != nullptr) {
            qvwi_destroy(handle_);
        }
        std::free(heap_);
        testhost_playerForget(host_);
        testhost_destroy(host_);
    }
    Played(const Played&) = delete;
    Played& operator=(const Played&) = delete;

    ActorsPool* pool() const
    {
        return handle_ != nullptr && handle_->player != nullptr ? handle_->player->pool : nullptr;
    }
    const std::vector<uint16_t>& pixels() { return testhost_player(host_).pixels; }
    void frame() { qvwi_sendEvent(handle_, SWF_EVENT_TIMER, 0, 0, 0); }
    KnlAllocTest& allocTest() { return handle_->context->allocTest; }
    Actor* atDepth(int32_t depth, Actor* parent = nullptr) const
    {
        for (Actor* a = parent != nullptr ? parent->firstChild : pool()->rootFirst; a != nullptr; a = a->next) {
            if (a->depth == depth) {
                return a;
            }
        }
        return nullptr;
    }

private:
    swftest::Bytes bytes_;
    TestHost* host_ = nullptr;
    void* heap_ = nullptr;
    EngineHandle* handle_ = nullptr;
};

}  // namespace drawtest
