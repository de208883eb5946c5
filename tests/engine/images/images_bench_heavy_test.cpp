// By hand: decode times of screen-sized pictures (320 x 240) through each decoder, printed
// for comparison between builds. Nothing is asserted beyond success.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
// Runs per measurement; the reported time is the mean.
constexpr int kRuns = 20;

swftest::Image screenPicture()
{
    // Channels come from x, y, (x * y) >> 6 and x + y, each truncated to 8 bits, so neighbouring
    // pixels differ.
    swftest::Image img(320, 240, true);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            img.set(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * y) >> 6),
                    static_cast<uint8_t>(x + y));
        }
    }
    return img;
}

// Mean steady-clock time of one call of run, in milliseconds.
template <typename F>
double millisecondsPerRun(F&& run)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        run();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kRuns;
}

class ImagesBench : public ImagesTest {};

TEST_F(ImagesBench, ScreenSizedPictures)
{
    swftest::Image img = screenPicture();
    Bytes png = swftest::encodePng(img);
    Bytes out(320 * 240 * 4);
    double pngMs = millisecondsPerRun([&] {
        ByteStream* s = qva_streamOpenMemory(heap(), png.data(), static_cast<uint32_t>(png.size()), 0);
        EXPECT_EQ(0, qv_pngDecode(heap(), s, 16, out.data()));
        qva_streamClose(s);
    });
    Bytes jpeg = swftest::encodeJpeg(img, 80);
    // One context serves every JPEG run and is freed once after the loop.
    ParseContext c;
    std::memset(&c, 0, sizeof(c));
    c.heap = heap();
    double jpegMs = millisecondsPerRun([&] {
        uint16_t w, h;
        uint32_t e;
        EXPECT_EQ(1, qva_parserJpegProbe(&c, jpeg.data(), static_cast<uint32_t>(jpeg.size()), 16, &w, &h, &e));
        EXPECT_EQ(1, qva_parserJpegDecode(&c, jpeg.data(), static_cast<uint32_t>(jpeg.size()), e, 16, out.data()));
    });
    qv_knlFree(heap(), c.jpegDecompress);
    qv_knlFree(heap(), c.jpegArena);
    qv_knlFree(heap(), c.jpegQuant0);
    qv_knlFree(heap(), c.jpegQuant1);
    imgtest::GifFrame f;
    f.width = 320;
    f.height = 240;
    // Index is the pixel's green value when its red value is 16 or more, else 0; since red is x,
    // the first 16 columns become index 0.
    for (uint32_t i = 0; i < 320 * 240; ++i) {
        f.indices.push_back(img.rgba[i * 4] & 0xF0 ? static_cast<uint8_t>(img.rgba[i * 4 + 1]) : 0);
    }
    Bytes pal;
    // 256 entries make tableBits give 7, and the default minCodeSize of 8 covers every index.
    for (int i = 0; i < 256; ++i) {
        pal.insert(pal.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 40});
    }
    Bytes gif = imgtest::gifFile(320, 240, pal, {f});
    double gifMs = millisecondsPerRun([&] {
        GifHolder holder{heap(), qva_streamOpenMemory(heap(), gif.data(), static_cast<uint32_t>(gif.size()), 0), nullptr};
        holder.decoder = qv_gifCreate(&holder);
        EXPECT_EQ(0, qv_gifDecodeImage(holder.decoder, 1, 0, 2, out.data()));
        qv_gifDestroy(holder.decoder);
        qva_streamClose(holder.stream);
    });
    // Times and encoded sizes are printed for comparison; nothing is asserted about them.
    std::printf("320x240 decode: PNG RGBA %.2f ms (%zu bytes), JPEG %.2f ms (%zu bytes), GIF %.2f ms (%zu bytes)\n",
                pngMs, png.size(), jpegMs, jpeg.size(), gifMs, gif.size());
}

} // namespace
