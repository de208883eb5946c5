// Fuzz target: a PNG file probed and, when its size is sane, decoded to 16 and 24 bits.
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "qv_png.h"
#include "qva_stream.h"

namespace {
constexpr uint64_t kMaxPixels = 1u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestEngine* e = fuzz_engine();
    // The stream reads from a writable block.
    std::vector<uint8_t> file(data, data + size);
    for (uint32_t format : {16u, 24u}) {
        ByteStream* s = qva_streamOpenMemory(e->handle, file.data(), static_cast<uint32_t>(file.size()), 0);
        if (s == nullptr) {
            break;
        }
        PictureFileInfo info{};
        if (qv_pngProbe(e->handle, s, &info) == QV_PNG_OK && uint64_t(info.width) * info.height <= kMaxPixels) {
            std::vector<uint8_t> out(size_t(info.width) * info.height * 4 + 1);
            qv_pngDecode(e->handle, s, format, out.data());
        }
        qva_streamClose(s);
    }
    fuzz_engineCheck(e);
    return 0;
}
