// Timeline and clip-control tests: a writer-made movie played by a whole engine instance over
// the test host (real parser, display list and script engine), stepped frame by frame. The
// trace lines come from the host, the calls of player services not built yet from the
// recording fakes, and the display list and timeline state from the player's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "fake_log.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace vgitest {

constexpr uint32_t kHeapBytes = 0xA00000;

inline swftest::Tag square(uint16_t id)
{
    swftest::Shape s;
    s.fills.push_back(swftest::FillStyle::solid({255, 0, 0, 255}));
    s.rectangle(0, 0, 200, 200, 1);
    return swftest::defineShape(id, swftest::pixelRect(0, 0, 10, 10), s);
}

inline swftest::Tag place(uint16_t id, uint16_t depth, const char* name = nullptr)
{
    swftest::Place p = swftest::Place::character(id, depth);
    if (name != nullptr) {
        p.name = name;
    }
    return swftest::placeObject2(p);
}

inline swftest::Tag actions(const std::function<void(swftest::Assembler&)>& program)
{
    swftest::Assembler a;
    program(a);
    return swftest::doAction(a.finish());
}

inline swftest::Tag traceTag(const std::string& text)
{
    return actions([&](swftest::Assembler& a) { a.push(text).op(swftest::Action::Trace); });
}

}  // namespace vgitest

class VgiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        host = testhost_create();
        heap = std::malloc(vgitest::kHeapBytes);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            qvwi_destroy(handle);
        }
        std::free(heap);
        testhost_playerForget(host);
        testhost_destroy(host);
        fake_reset();
    }
    // Creates and starts the player: the first frame step has run.
    void start(const swftest::Movie& movie)
    {
        bytes = swftest::buildMovie(movie);
        handle = qvwi_createFromMemory(host, bytes.data(), static_cast<uint32_t>(bytes.size()), heap,
                                       vgitest::kHeapBytes);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
    }
    void tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
        }
    }
    ActorsPool* pool() const { return handle->player->pool; }
    VgI* vgi() const { return handle->player->vgi; }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    // Trace lines without their line ends.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (std::string t : traces()) {
            while (!t.empty() && t.back() == '\n') {
                t.pop_back();
            }
            out.push_back(t);
        }
        return out;
    }
    // The recorded fake calls that begin with one of the prefixes, in order.
    static std::vector<std::string> calls(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& c : fake_state().calls) {
            for (const std::string& p : prefixes) {
                if (c.compare(0, p.size(), p) == 0) {
                    out.push_back(c);
                    break;
                }
            }
        }
        return out;
    }
    // "depth" of each root child, first to last.
    std::string rootChildren() const
    {
        std::string out;
        for (Actor* a = pool()->rootFirst; a != nullptr; a = a->next) {
            out += (out.empty() ? "" : " ") + std::to_string(a->depth);
        }
        return out;
    }
    Actor* rootAt(int32_t depth) const
    {
        for (Actor* a = pool()->rootFirst; a != nullptr; a = a->next) {
            if (a->depth == depth) {
                return a;
            }
        }
        return nullptr;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes bytes;
    EngineHandle* handle = nullptr;
};
