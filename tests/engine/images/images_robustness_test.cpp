// Hostile pictures: every truncated prefix and every single-byte alteration of small PNG, GIF,
// JPEG (plain and MLS) and zlib inputs gives the decoder's error or success result, never a
// crash or an out-of-bounds access (the sanitizer flavour runs this).
#include <gtest/gtest.h>

#include <cstring>

#include "gif_test_util.h"
#include "image_compare.h"
#include "images_fixture.h"
#include "jpeg_writer.h"
#include "qv_gif.h"
#include "qv_jpeg.h"
#include "qv_png.h"
#include "qv_pngInflate.h"
#include "qva_parserJpeg.h"
#include "qva_stream.h"

namespace {

using imgtest::Bytes;

// Caps width times height, multiplied in uint64_t, at 1,048,576 pixels so that a damaged size
// field cannot make the test allocate a huge output buffer. For PNG and GIF that is at most about
// 3 MiB at 3 bytes per pixel.
constexpr uint64_t kMaxTestPixels = 1u << 20;   // larger damaged sizes are not decoded here

// Every prefix, then every byte replaced by its complement, by 0 and by 0xFF.
template <typename F>
void forEachDamage(const Bytes& good, F&& check)
{
    // Every strict prefix is tried, from the empty file up to one byte short; the whole file is
    // never passed as truncated. A 3-byte file gives prefixes of 0, 1 and 2 bytes.
    for (size_t n = 0; n < good.size(); ++n) {
        check(Bytes(good.begin(), good.begin() + static_cast<long>(n)), true);
    }
    // Each byte gets three replacements, with -1 standing for the complement. A replacement equal
    // to the original, such as 0 on a zero byte, is skipped, so every altered check differs from
    // good in exactly one byte.
    for (size_t i = 0; i < good.size(); ++i) {
        for (int v : {-1, 0x00, 0xFF}) {
            Bytes b = good;
            b[i] = v < 0 ? static_cast<uint8_t>(~b[i]) : static_cast<uint8_t>(v);
            if (b != good) {
                check(b, false);
            }
        }
    }
}

class RobustnessTest : public ImagesTest {};

TEST_F(RobustnessTest, Png)
{
    // A palette PNG of depth 4 with Adam7 interlace and nine bytes of palette, so three entries.
    // The pixel bytes from i * 37 give nibbles across 0..15.
    swftest::PngRaw raw;
    raw.width = 9;
    raw.height = 5;
    raw.colorType = 3;
    raw.bitDepth = 4;
    raw.interlace = 1;
    raw.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    raw.pixels.resize(raw.rowBytes() * 5);
    for (size_t i = 0; i < raw.pixels.size(); ++i) {
        raw.pixels[i] = static_cast<uint8_t>(i * 37);
    }
    raw.idatChunkSize = 20;
    Bytes good = swftest::encodePngRaw(raw);
    forEachDamage(good, [&](Bytes file, bool truncated) {
        // The stream is opened over this call's own copy. The probe and the decode then run in
        // turn on the same stream s.
        ByteStream* s = qva_streamOpenMemory(heap(), file.data(), static_cast<uint32_t>(file.size()), 0);
        PictureFileInfo info{};
        int32_t p = qv_pngProbe(heap(), s, &info);
        ASSERT_TRUE(p == QV_PNG_OK || p == QV_PNG_BAD);
        if (p == QV_PNG_OK && uint64_t(info.width) * info.height <= kMaxTestPixels) {
            Bytes out(size_t(info.width) * info.height * 3 + 1);
            int32_t r = qv_pngDecode(heap(), s, 16, out.data());
            EXPECT_TRUE(r == QV_PNG_OK || r == QV_PNG_BAD) << r;
            // The IEND chunk's CRC is not needed: shorter cuts fail.
            if (truncated && file.size() + 4 < good.size()) {
                EXPECT_EQ(QV_PNG_BAD, r) << file.size();
            }
        }
        qva_streamClose(s);
    });
}

TEST_F(RobustnessTest, Gif)
{
    imgtest::GifFrame f;
    f.width = 6;
    f.height = 5;
    f.left = 1;
    f.top = 1;
    f.minCodeSize = 2;
    f.interlace = true;
    f.control = true;
    f.transparentFlag = true;
    for (uint32_t i = 0; i < 30; ++i) {
        f.indices.push_back(static_cast<uint8_t>((i * 7 / 3) % 4));
    }
    Bytes good = imgtest::gifFile(8, 7, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {f});
    forEachDamage(good, [&](Bytes file, bool) {
        // The holder is built with a null decoder because qv_gifCreate takes the holder itself.
        // Its result is stored back before any other call.
        GifHolder holder{heap(), qva_streamOpenMemory(heap(), file.data(), static_cast<uint32_t>(file.size()), 0), nullptr};
        holder.decoder = qv_gifCreate(&holder);
        ASSERT_NE(nullptr, holder.decoder);
        // Alpha for image 1 is asked before the info. A negative answer skips decoding, and 1
        // selects output with an alpha byte per pixel.
        int32_t alpha = qv_gifHasControlExt(holder.decoder, 1);
        GifInfo info{};
        if (qv_gifGetInfo(holder.decoder, &info) == QV_GIF_OK && alpha >= 0 &&
            uint64_t(info.width) * info.height <= kMaxTestPixels) {
            // The buffer is 3 bytes per pixel plus one, which fits both the 2-byte and the 3-byte
            // pixel layouts.
            Bytes out(size_t(info.width) * info.height * 3 + 1);
            int32_t r = qv_gifDecodeImage(holder.decoder, 1, alpha == 1, 2, out.data());
            EXPECT_TRUE(r == QV_GIF_OK || r == QV_GIF_FAILED || r == QV_GIF_BAD || r == QV_GIF_NO_MEMORY) << r;
        }
        qv_gifDestroy(holder.decoder);
        qva_streamClose(holder.stream);
    });
}

class JpegRobustnessTest : public ImagesTest {
protected:
    void SetUp() override
    {
        ImagesTest::SetUp();
        // Zeroing makes every buffer field the parser never filled null when TearDown hands it to
        // qv_knlFree. The fields are freed only there, after all variants of a run.
        std::memset(&context, 0, sizeof(context));
        context.heap = heap();
    }
    void TearDown() override
    {
        qv_knlFree(heap(), context.jpegDecompress);
        qv_knlFree(heap(), context.jpegArena);
        qv_knlFree(heap(), context.jpegQuant0);
        qv_knlFree(heap(), context.jpegQuant1);
        ImagesTest::TearDown();
    }
    void run(const Bytes& good)
    {
        forEachDamage(good, [&](Bytes data, bool truncated) {
            uint16_t w = 0, h = 0;
            uint32_t e = 0;
            // A variant is skipped when the probe fails, its area passes kMaxTestPixels, or e
            // exceeds 8u << 20 (8,388,608). e is passed to the decode unchanged.
            if (!qva_parserJpegProbe(&context, data.data(), static_cast<uint32_t>(data.size()), 16, &w, &h, &e) ||
                uint64_t(w) * h > kMaxTestPixels || e > (8u << 20)) {
                return;
            }
            // The output has two bytes per pixel.
            Bytes out(size_t(w) * h * 2);
            int32_t r = qva_parserJpegDecode(&context, data.data(), static_cast<uint32_t>(data.size()), e, 16, out.data());
            ASSERT_TRUE(r == 0 || r == 1);
            // Cuts shorter than the good file by more than 16 bytes must return 0. For a 114-byte
            // MLS input, prefixes of up to 97 bytes must fail.
            if (truncated && data.size() < good.size() - 16) {
                ASSERT_EQ(0, r) << data.size();
            }
        });
    }
    ParseContext context;
};

TEST_F(JpegRobustnessTest, PlainAndMls)
{
    swftest::Image img(16, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), static_cast<uint8_t>((x ^ y) * 16));
        }
    }
    run(swftest::encodeJpeg(img, 75));
    // 18 header bytes are followed by 96 noise bytes. The whole buffer then goes through the same
    // damage as the plain JPEG.
    Bytes mls = {0xFF, 0xE1, 0x00, 0x10, 'M', 'L', 'S', 75, 0, 16, 0, 16, 0x22, 0x00, 0x11, 0x15, 0x11, 0x15};
    // Any bytes after the header are entropy data: noise must decode or fail cleanly.
    for (uint32_t i = 0; i < 96; ++i) {
        // The byte is i * 73 + 5 taken mod 256: 5, 78, 151, 224, then 41 for i = 4.
        mls.push_back(static_cast<uint8_t>(i * 73 + 5));
    }
    run(mls);
}

TEST_F(RobustnessTest, Inflater)
{
    Bytes good = imgtest::deflate(imgtest::mixedData(600, 5), 9);
    forEachDamage(good, [&](Bytes z, bool) {
        // Each variant gets a fresh inflater.
        PngInflater* f = qv_pngInflateCreate(heap(), nullptr, nullptr);
        ASSERT_NE(nullptr, f);
        // The whole damaged stream goes into the input ring at once.
        qv_ringPut(f->input, z.data(), static_cast<uint32_t>(z.size()));
        for (int guard = 0; guard < 100000; ++guard) {
            int32_t r = qv_pngInflateStep(f);
            // The output is discarded after every step; only termination and memory access are
            // checked, not the inflated bytes.
            qv_ringSkip(f->output, f->output->count);
            if (r == QV_PNG_INFLATE_NEED_INPUT || r == QV_PNG_INFLATE_FINISHED || r == QV_PNG_INFLATE_ERROR) {
                break;
            }
            // This fails the test if 99,999 steps pass with no terminal code, which catches a step
            // that makes no progress.
            ASSERT_LT(guard, 99999);
        }
        qv_pngInflateDestroy(f);
    });
}

} // namespace
