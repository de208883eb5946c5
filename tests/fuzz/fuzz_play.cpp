#include "fuzz_play.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless_host.h"
#include "qvwi_engine.h"

namespace {

constexpr uint32_t kHeapSize = 10u * 1024u * 1024u;
// A small frame: the drawing code runs the same paths, with fewer pixels to fill.
constexpr int16_t kWidth = 160;
constexpr int16_t kHeight = 120;
constexpr uint32_t kEventFrame = 1;

struct Shared {
    HostFontState font{nullptr, 0, nullptr, 0};
    std::vector<uint8_t> heap;
    Shared()
    {
        HeadlessHost opener;
        if (headless_openFont(&opener, HEADLESS_DEFAULT_FONT)) {
            font = opener.font;
        }
        heap.resize(kHeapSize);
    }
};

Shared& shared()
{
    static Shared s;
    return s;
}

}  // namespace

void fuzz_playMovie(const uint8_t* data, size_t size, uint32_t frames, const char* baseUrl)
{
    Shared& s = shared();
    HeadlessHost host;
    host.width = kWidth;
    host.height = kHeight;
    // SWF_FUZZ_VERBOSE=1 shows what a replayed input does (trace lines and engine errors).
    static const bool verbose = std::getenv("SWF_FUZZ_VERBOSE") != nullptr;
    host.printTraces = verbose;
    host.errorOut = verbose ? stderr : nullptr;
    host.font = s.font;
    host.tempDir = std::string(fuzz_scratchFolder()) + "/";
    headless_prepareDisplay(&host);
    std::vector<uint8_t> movie(data, data + size);
    EngineHandle* handle = qvwi_createFromMemory(&host, movie.data(), static_cast<uint32_t>(movie.size()),
                                                 s.heap.data(), kHeapSize);
    if (handle != nullptr) {
        if (qvwi_intialize(handle, "", baseUrl != nullptr ? baseUrl : "") != 0) {
            qvwi_start(handle, 0, 0, kWidth, kHeight);
            for (uint32_t frame = 1; frame < frames && host.errors.empty(); ++frame) {
                if (!headless_fireTimer(&host)) {
                    break;
                }
                qvwi_sendEvent(handle, kEventFrame, 0, 0, 0);
            }
        }
        qvwi_destroy(handle);
    }
    // The font outlives the host: its current size may have changed.
    s.font = host.font;
}
