// A real engine instance over a writer-made movie, started on the test host, for the tests of
// the clip services: the display list, the resource cache and the VG interface are the
// player's own. Shared pieces: a square shape, a sprite holding it, and lookups by depth.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace vgitest {

using namespace swftest;

constexpr uint32_t kHeap = 0xA00000;
constexpr int32_t kTwips = 20;
constexpr int32_t kSub = 16;   // 1/16 pixel

// A filled square of `size` pixels at (x, y).
inline Shape box(int32_t x, int32_t y, int32_t size, Rgba c = {200, 30, 30, 255})
{
    Shape s;
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, size * kTwips, size * kTwips, 1);
    return s;
}

inline Tag square(uint16_t id, int32_t x, int32_t y, int32_t size, Rgba c = {200, 30, 30, 255})
{
    return defineShape(id, pixelRect(x, y, size, size), box(x, y, size, c));
}

inline Tag placeNamed(uint16_t id, uint16_t depth, const std::string& name, const Matrix& m = Matrix::identity())
{
    Place p = Place::character(id, depth, m);
    p.name = name;
    return placeObject2(p);
}

inline Movie stage(int width = 320, int height = 240)
{
    Movie m;
    m.version = 8;
    m.frame = pixelRect(0, 0, width, height);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    return m;
}

// One engine instance over a movie, started (its first frame played and drawn).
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

    bool ok() const { return pool() != nullptr && vgi() != nullptr; }
    ActorsPool* pool() const { return handle_ != nullptr && handle_->player != nullptr ? handle_->player->pool : nullptr; }
    VgI* vgi() const { return handle_ != nullptr && handle_->player != nullptr ? handle_->player->vgi : nullptr; }
    const std::vector<uint16_t>& pixels() { return testhost_player(host_).pixels; }
    const std::vector<std::string>& traces() { return testhost_player(host_).traces; }
    void frame() { qvwi_sendEvent(handle_, SWF_EVENT_TIMER, 0, 0, 0); }
    KnlAllocTest& allocTest() { return handle_->context->allocTest; }
    EngineHandle* heap() const { return handle_; }
    TestHost* host() const { return host_; }

    Actor* atDepth(int32_t depth, Actor* parent = nullptr) const
    {
        for (Actor* a = first(parent); a != nullptr; a = a->next) {
            if (a->depth == depth) {
                return a;
            }
        }
        return nullptr;
    }
    Actor* first(Actor* parent) const { return parent != nullptr ? parent->firstChild : pool()->rootFirst; }
    // Stored depths of the children of a parent (null: the root), first to last, and the
    // links checked both ways on the way.
    std::vector<int32_t> depths(Actor* parent = nullptr) const
    {
        std::vector<int32_t> out;
        Actor* prev = nullptr;
        for (Actor* a = first(parent); a != nullptr; a = a->next) {
            EXPECT_EQ(prev, a->prev) << "broken back link at depth " << a->depth;
            out.push_back(a->depth);
            prev = a;
        }
        EXPECT_EQ(prev, parent != nullptr ? parent->lastChild : pool()->rootLast);
        return out;
    }
    std::string nameOf(const Actor* a) const
    {
        if (a == nullptr || a->nameHandle == 0) {
            return "";
        }
        return static_cast<const char*>(qva_cacheHandleData(pool()->cache, a->nameHandle));
    }

private:
    Bytes bytes_;
    TestHost* host_ = nullptr;
    void* heap_ = nullptr;
    EngineHandle* handle_ = nullptr;
};

}  // namespace vgitest
