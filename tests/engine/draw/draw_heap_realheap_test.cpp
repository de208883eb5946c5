// Drawing in a heap that cannot grow: a movie that shows ever new masked shapes holds more
// definitions over its run than the 10 MB heap takes, but only a few at a time. The allocator
// must evict the definitions nothing shows any more (also those that were shown at an earlier
// eviction), so the movie plays to its end without running out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "as_assembler.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace {

using namespace swftest;

constexpr int32_t kTwips = 20;
constexpr uint32_t kHeap = 10u * 1024u * 1024u;

// A filled star of `points` spikes around (cx, cy), radii in pixels.
Shape star(int points, int32_t cx, int32_t cy, int32_t outer, int32_t inner, Rgba colour)
{
    Shape s;
    s.fills = {FillStyle::solid(colour)};
    for (int i = 0; i <= 2 * points; ++i) {
        const double angle = 3.14159265358979 * i / points;
        const int32_t r = (i % 2 == 0 ? outer : inner) * kTwips;
        const int32_t x = cx * kTwips + static_cast<int32_t>(std::lround(r * std::cos(angle)));
        const int32_t y = cy * kTwips + static_cast<int32_t>(std::lround(r * std::sin(angle)));
        if (i == 0) {
            s.moveTo(x, y).setFill1(1);
        } else {
            s.lineTo(x, y);
        }
    }
    return s;
}

// Every frame replaces `perFrame` of the `shown` masked shapes on stage with new ones: a star
// mask (clip depth) over a star of its own, each a definition of its own (about 5 KB parsed).
// The last frame traces "end".
Movie masksMovie(int frames, int perFrame, int shown)
{
    Movie m;
    m.add(setBackgroundColor({255, 255, 255, 255}));
    uint16_t id = 1;
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < perFrame; ++k) {
            const int n = f * perFrame + k;
            const int place = n % shown;
            const auto depth = static_cast<uint16_t>(2 * place + 1);
            if (n >= shown) {
                m.add(removeObject2(depth)).add(removeObject2(static_cast<uint16_t>(depth + 1)));
            }
            const int32_t cx = 20 + (place * 37) % 280;
            const int32_t cy = 20 + (place * 53) % 200;
            Place mask = Place::character(id, depth, Matrix::identity());
            mask.clipDepth = static_cast<uint16_t>(depth + 1);
            m.add(defineShape(id, pixelRect(0, 0, 320, 240), star(100, cx, cy, 40, 15, {0, 0, 0, 255})))
                .add(defineShape(static_cast<uint16_t>(id + 1), pixelRect(0, 0, 320, 240),
                                 star(100, cx, cy, 30, 25, {static_cast<uint8_t>(n), 90, 200, 255})))
                .add(placeObject2(mask))
                .add(placeObject2(Place::character(static_cast<uint16_t>(id + 1), static_cast<uint16_t>(depth + 1),
                                                   Matrix::identity())));
            id = static_cast<uint16_t>(id + 2);
        }
        if (f == frames - 1) {
            Assembler end;
            end.push("end").op(Action::Trace);
            m.add(doAction(end.finish()));
        }
        m.add(showFrame());
    }
    return m;
}

TEST(DrawingHeap, ManyMaskedShapesOverTimePlayToTheEndInATenMegabyteHeap)
{
    constexpr int kFrames = 90;
    const Bytes bytes = buildMovie(masksMovie(kFrames, 20, 60));
    TestHost* host = testhost_create();
    void* heap = std::malloc(kHeap);
    EngineHandle* handle = qvwi_createFromMemory(host, bytes.data(), static_cast<uint32_t>(bytes.size()), heap, kHeap);
    ASSERT_NE(nullptr, handle);
    host->failMallocAfter = static_cast<int32_t>(host->mallocCalls);  // the heap cannot grow
    ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
    qvwi_start(handle, 0, 0, 0, 0);
    TestPlayerHost& player = testhost_player(host);
    for (int f = 1; f < kFrames && player.errors.empty(); ++f) {
        qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
    }
    EXPECT_TRUE(player.errors.empty()) << "engine error " << player.errors.front().first;
    EXPECT_EQ(std::vector<std::string>{"end"}, player.traces);
    qvwi_destroy(handle);
    std::free(heap);
    testhost_playerForget(host);
    testhost_destroy(host);
}

}  // namespace
