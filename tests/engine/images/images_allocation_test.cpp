// Allocation failure: each decoder, with its N-th engine allocation refused (N = 1, 2, ...
// until a decode succeeds), returns its error result and leaves nothing allocated.
#include <gtest/gtest.h>

#include <cstring>

#include "gif_test_util.h"
#include "image_compare.h"
#include "images_fixture.h"
#include "jpeg_writer.h"
#include "qv_gif.h"
#include "qv_png.h"
#include "qva_parserJpeg.h"
#include "qva_stream.h"

namespace {

using imgtest::Bytes;

// Drives the engine's allocation-test hook so that a chosen allocation is refused.
class AllocationTest : public ImagesTest {
protected:
    KnlAllocTest& hook() { return engine->context->allocTest; }
    // Counters are cleared so that each run counts allocations from its own first one.
    void arm(uint32_t n)
    {
        hook().failNth = n;
        hook().sticky = 0;
        hook().count = 0;
        hook().failures = 0;
    }
    // A failNth of zero turns refusal off.
    void disarm() { hook().failNth = 0; }
    // Runs decode(N) for N = 1.. until it succeeds with no refusal; every run must free all.
    template <typename F>
    void sweep(const char* name, F&& decode, std::initializer_list<int32_t> allowed)
    {
        // The baseline is taken once, so anything the fixture already holds is not counted as a
        // leak.
        uint64_t before = testhost_engineLeaked(engine);
        for (uint32_t n = 1; n < 400; ++n) {
            arm(n);
            int32_t r = decode();
            // Read before disarming; a run with no refusal made fewer than n allocations and is
            // the final, successful run.
            bool refused = hook().failures > 0;
            disarm();
            EXPECT_EQ(before, testhost_engineLeaked(engine)) << name << " N=" << n;
            if (!refused) {
                EXPECT_EQ(0, r) << name;
                // Success at n means the decode needs n - 1 allocations, so this demands at least
                // three refusal points were exercised.
                EXPECT_GT(n, 3u) << name << ": too few allocations were refused";
                return;
            }
            bool ok = false;
            for (int32_t a : allowed) {
                ok = ok || a == r;
            }
            // Each refused run must return one of the listed error codes.
            EXPECT_TRUE(ok) << name << " N=" << n << " result " << r;
        }
        ADD_FAILURE() << name << ": never succeeded";
    }
};

TEST_F(AllocationTest, EveryDecoderFreesEverythingOnRefusal)
{
    // A 20 x 10 interlaced palette PNG of two entries with every pixel set to index 1.
    swftest::PngRaw raw;
    raw.width = 20;
    raw.height = 10;
    raw.colorType = 3;
    raw.bitDepth = 8;
    raw.interlace = 1;
    raw.palette = {1, 2, 3, 4, 5, 6};
    raw.pixels.assign(200, 1);
    Bytes png = swftest::encodePngRaw(raw);
    Bytes out(20 * 10 * 4);
    sweep("png", [&] {
        // Opening the stream can itself be refused, so that case reports the decoder's own
        // no-memory code, which is in the allowed list.
        ByteStream* s = qva_streamOpenMemory(heap(), png.data(), static_cast<uint32_t>(png.size()), 0);
        if (s == nullptr) {
            return int32_t(QV_PNG_NO_MEMORY);
        }
        int32_t r = qv_pngDecode(heap(), s, 16, out.data());
        qva_streamClose(s);
        return r;
    }, {QV_PNG_NO_MEMORY, QV_PNG_BAD});

    imgtest::GifFrame f;
    f.width = 8;
    f.height = 4;
    f.minCodeSize = 2;
    f.control = true;
    f.indices.assign(32, 1);
    Bytes gif = imgtest::gifFile(8, 4, {0, 0, 0, 9, 9, 9, 1, 1, 1, 2, 2, 2}, {f});
    sweep("gif", [&] {
        GifHolder holder{heap(), qva_streamOpenMemory(heap(), gif.data(), static_cast<uint32_t>(gif.size()), 0), nullptr};
        if (holder.stream == nullptr) {
            return int32_t(QV_GIF_NO_MEMORY);
        }
        holder.decoder = qv_gifCreate(&holder);
        int32_t r = QV_GIF_NO_MEMORY;
        if (holder.decoder != nullptr) {
            r = qv_gifDecodeImage(holder.decoder, 1, 1, 2, out.data());
            qv_gifDestroy(holder.decoder);
        }
        qva_streamClose(holder.stream);
        return r;
    }, {QV_GIF_NO_MEMORY, QV_GIF_FAILED});

    swftest::Image img(16, 16);
    img.fill(9, 99, 199);
    Bytes jpeg = swftest::encodeJpeg(img, 70);
    sweep("jpeg", [&] {
        ParseContext c;
        std::memset(&c, 0, sizeof(c));
        c.heap = heap();
        uint16_t w = 0, h = 0;
        uint32_t e = 0;
        // Probe fills e, which decode then takes; failure of either gives -1.
        int32_t r = qva_parserJpegProbe(&c, jpeg.data(), static_cast<uint32_t>(jpeg.size()), 16, &w, &h, &e) &&
                            qva_parserJpegDecode(&c, jpeg.data(), static_cast<uint32_t>(jpeg.size()), e, 16, out.data())
                        ? 0
                        : -1;
        // These run after every attempt, success or failure, so buffers left in the context are
        // returned before the leak check.
        qv_knlFree(heap(), c.jpegDecompress);
        qv_knlFree(heap(), c.jpegArena);
        qv_knlFree(heap(), c.jpegQuant0);
        qv_knlFree(heap(), c.jpegQuant1);
        return r;
    }, {-1});
}

} // namespace
