// Fuzz target: a GIF file: its header and blocks scanned, then every frame (at most a few)
// decoded, with and without alpha.
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "qv_gif.h"
#include "qva_stream.h"

namespace {
constexpr uint64_t kMaxPixels = 1u << 20;
constexpr uint32_t kMaxFrames = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestEngine* e = fuzz_engine();
    // The stream reads from a writable block.
    std::vector<uint8_t> file(data, data + size);
    GifHolder holder{e->handle, qva_streamOpenMemory(e->handle, file.data(), static_cast<uint32_t>(file.size()), 0), nullptr};
    if (holder.stream == nullptr) {
        return 0;
    }
    holder.decoder = qv_gifCreate(&holder);
    if (holder.decoder != nullptr) {
        GifInfo info{};
        if (qv_gifGetInfo(holder.decoder, &info) == QV_GIF_OK && uint64_t(info.width) * info.height <= kMaxPixels) {
            std::vector<uint8_t> out(size_t(info.width) * info.height * 4 + 1);
            for (uint32_t n = 1; n <= info.imageCount && n <= kMaxFrames; ++n) {
                int32_t alpha = qv_gifHasControlExt(holder.decoder, n);
                if (alpha < 0) {
                    break;
                }
                qv_gifDecodeImage(holder.decoder, n, alpha == 1, 2, out.data());
            }
        }
        qv_gifDestroy(holder.decoder);
    }
    qva_streamClose(holder.stream);
    fuzz_engineCheck(e);
    return 0;
}
