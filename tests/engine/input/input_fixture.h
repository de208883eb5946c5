// Movies with buttons played by a real engine instance on the test host, driven through the
// engine's event entry point (pointer, key and focus events), one event per frame so that the
// queue never merges two moves.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace inputtest {

using namespace swftest;

constexpr uint32_t kHeap = 0xA00000;
constexpr int32_t kTwips = 20;

inline Shape box(int32_t x, int32_t y, int32_t w, int32_t h, Rgba c)
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

inline Bytes traceCode(const std::string& text)
{
    Assembler a;
    a.push(text).op(Action::Trace);
    return a.finish();
}

class Played {
public:
    explicit Played(const Movie& m) : bytes_(buildMovie(m))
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

    EngineHandle* handle() const { return handle_; }
    TestHost* host() const { return host_; }
    ActorsPool* pool() const
    {
        return handle_ != nullptr && handle_->player != nullptr ? handle_->player->pool : nullptr;
    }
    void frame() { qvwi_sendEvent(handle_, SWF_EVENT_TIMER, 0, 0, 0); }
    // One pointer event (1 press, 2 release, 3 move pressed, 4 move), then a frame.
    void pointer(uint32_t kind, int32_t x, int32_t y)
    {
        qvwi_sendEvent(handle_, SWF_EVENT_POINTER, kind, static_cast<uintptr_t>(x), static_cast<uintptr_t>(y));
        frame();
    }
    void key(uint32_t down, uint32_t virtualKey)
    {
        qvwi_sendEvent(handle_, down != 0 ? SWF_EVENT_KEY_DOWN : SWF_EVENT_KEY_UP, virtualKey << 8, 0, 0);
        frame();
    }
    void focus(uint32_t command)
    {
        qvwi_sendEvent(handle_, SWF_EVENT_FOCUS, command, 0, 0);
        frame();
    }
    // The trace lines written since the last call.
    std::vector<std::string> takeTraces()
    {
        std::vector<std::string> out;
        out.swap(testhost_player(host_).traces);
        return out;
    }
    const std::vector<uint16_t>& pixels() { return testhost_player(host_).pixels; }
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
    Bytes bytes_;
    TestHost* host_ = nullptr;
    void* heap_ = nullptr;
    EngineHandle* handle_ = nullptr;
};

// The character ids of a button's children, in order.
inline std::vector<uint16_t> childIds(const Actor* button)
{
    std::vector<uint16_t> ids;
    for (const Actor* c = button->firstChild; c != nullptr; c = c->next) {
        ids.push_back(c->characterId);
    }
    return ids;
}

}  // namespace inputtest
