// Fuzz target: the JPEG front of the bitmap parser (plain JPEG, the console's MLS form, SWF's
// split tables and erroneous headers): probed at 16 and 32 bits and decoded when the size is sane.
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "qva_parser.h"
#include "qva_parserJpeg.h"

namespace {
constexpr uint64_t kMaxPixels = 1u << 20;
constexpr uint32_t kMaxWork = 8u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestEngine* e = fuzz_engine();
    for (uint32_t depth : {16u, 32u}) {
        ParseContext context;
        std::memset(&context, 0, sizeof(context));
        context.heap = e->handle;
        uint16_t w = 0;
        uint16_t h = 0;
        uint32_t estimate = 0;
        if (qva_parserJpegProbe(&context, data, static_cast<uint32_t>(size), depth, &w, &h, &estimate) &&
            uint64_t(w) * h <= kMaxPixels && estimate <= kMaxWork) {
            std::vector<uint8_t> out(size_t(w) * h * 4 + 1);
            qva_parserJpegDecode(&context, data, static_cast<uint32_t>(size), estimate, depth, out.data());
        }
        qv_knlFree(e->handle, context.jpegDecompress);
        qv_knlFree(e->handle, context.jpegArena);
        qv_knlFree(e->handle, context.jpegQuant0);
        qv_knlFree(e->handle, context.jpegQuant1);
    }
    fuzz_engineCheck(e);
    return 0;
}
