// Fuzz target: a whole movie (FWS or CWS) loaded and played for five frames.
#include "fuzz_play.h"
#include "fuzz_target.h"

namespace {
constexpr uint32_t kFrames = 5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_playMovie(data, size, kFrames);
    return 0;
}
