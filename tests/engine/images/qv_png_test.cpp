// PNG decoder: every colour type and depth, plain and interlaced, fed one byte at a time and
// through a stream, against pixels worked out here from the writer's source rows; chunk rules
// and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "image_compare.h"
#include "png_test_util.h"
#include "qv_png.h"
#include "qva_stream.h"

namespace {

using imgtest::Bytes;

// Sample i (of `channels` per pixel) of pixel x in a packed row.
uint32_t sampleAt(const uint8_t* row, uint32_t depth, uint32_t channels, uint32_t x, uint32_t c)
{
    // Bit offset of the sample. At depth 2 with one channel, x = 5 gives bit 10, which is byte 1
    // with shift 8 - 2 - 2 = 4.
    uint64_t bit = (uint64_t(x) * channels + c) * depth;
    if (depth == 16) {
        // 16-bit samples are big-endian, so the first byte of the pair is the high one and is all
        // the decoder keeps.
        return row[bit / 8];   // the high byte
    }
    if (depth == 8) {
        return row[bit / 8];
    }
    uint32_t shift = 8 - depth - (bit % 8);
    // Samples below 8 bits are packed most significant first and masked to `depth` bits.
    return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

// The decoder's output worked out from the source rows; untouched bytes keep `fill`.
Bytes expected(const swftest::PngRaw& raw, uint32_t format, uint8_t fill)
{
    // qv_pngPixelSize gives the bytes per output pixel for the colour type and format, which is 16
    // (565) or 24 (RGB).
    uint32_t size = qv_pngPixelSize(raw.colorType, format);
    Bytes out(size_t(raw.width) * raw.height * size, fill);
    // For greyscale of depth 1, 2 or 4 the expected output is the untouched buffer, all `fill`.
    bool converted = !(raw.colorType == 0 && raw.bitDepth < 8);
    if (!converted) {
        return out;
    }
    // Channels per colour type: 2 has three, 4 has two, 6 has four, and palette and grey have one.
    uint32_t channels = raw.colorType == 2 ? 3 : raw.colorType == 4 ? 2 : raw.colorType == 6 ? 4 : 1;
    for (uint32_t y = 0; y < raw.height; ++y) {
        // The source rows lie back to back, rowBytes each, with no filter byte.
        const uint8_t* row = &raw.pixels[y * raw.rowBytes()];
        for (uint32_t x = 0; x < raw.width; ++x) {
            uint8_t r, g, b, a = 255;
            bool alpha = raw.colorType == 4 || raw.colorType == 6;
            if (raw.colorType == 3) {
                uint32_t i = sampleAt(row, raw.bitDepth, 1, x, 0);
                // An index with no full palette entry gives black.
                bool in = i * 3 + 2 < raw.palette.size();
                r = in ? raw.palette[i * 3] : 0;
                g = in ? raw.palette[i * 3 + 1] : 0;
                b = in ? raw.palette[i * 3 + 2] : 0;
            } else if (raw.colorType == 0 || raw.colorType == 4) {
                r = g = b = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 0));
                if (alpha) {
                    a = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 1));
                }
            } else {
                r = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 0));
                g = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 1));
                b = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 2));
                if (alpha) {
                    a = static_cast<uint8_t>(sampleAt(row, raw.bitDepth, channels, x, 3));
                }
            }
            uint8_t* o = &out[(size_t(y) * raw.width + x) * size];
            // An alpha byte, when present, comes before the colour. 565 values are written low
            // byte first.
            if (alpha) {
                *o++ = a;
            }
            if (format == 16) {
                uint16_t v = swftest::pack565(r, g, b);
                o[0] = static_cast<uint8_t>(v & 0xFF);
                o[1] = static_cast<uint8_t>(v >> 8);
            } else {
                o[0] = r;
                o[1] = g;
                o[2] = b;
            }
        }
    }
    return out;
}

swftest::PngRaw makeRaw(uint32_t w, uint32_t h, uint8_t type, uint8_t depth, uint8_t interlace, uint32_t seed)
{
    swftest::PngRaw raw;
    raw.width = w;
    raw.height = h;
    raw.colorType = type;
    raw.bitDepth = depth;
    raw.interlace = interlace;
    raw.pixels.resize(raw.rowBytes() * h);
    uint32_t s = seed;
    for (uint8_t& p : raw.pixels) {
        // A linear congruential step; taking bits 16 to 23 fills the pixels with varied bytes.
        s = s * 1103515245u + 12345u;
        p = static_cast<uint8_t>(s >> 16);
    }
    if (type == 3) {
        // A palette of 2^depth entries. i * 37 wraps at depth 8.
        for (uint32_t i = 0; i < (1u << depth); ++i) {
            raw.palette.push_back(static_cast<uint8_t>(i * 37));
            raw.palette.push_back(static_cast<uint8_t>(255 - i * 11));
            raw.palette.push_back(static_cast<uint8_t>(i * 5 + 3));
        }
    }
    return raw;
}

class PngTest : public ImagesTest {
protected:
    // Feeds the file one byte at a time through qv_pngStep; returns the last step result.
    int32_t feedBytewise(const Bytes& file, uint32_t format, uint8_t* output)
    {
        PngDecoder* d = qv_pngCreate(heap(), nullptr, nullptr);
        EXPECT_NE(nullptr, d);
        qv_pngSetOutput(d, output, format);
        int32_t r = QV_PNG_STEP_NEED_INPUT;
        for (size_t i = 0; i <= file.size(); ++i) {
            // Before each new byte the decoder is stepped until it asks for input; ROWS and HEADER
            // mean progress, so stepping goes on.
            do {
                r = qv_pngStep(d);
            } while (r == QV_PNG_STEP_ROWS || r == QV_PNG_STEP_HEADER);
            // Stops on completion or error. The pass with i == file.size() only steps after the
            // last byte has been given.
            if (r != QV_PNG_STEP_NEED_INPUT || i == file.size()) {
                break;
            }
            qv_ringPut(d->inputRing, &file[i], 1);
        }
        qv_pngDestroy(d);
        return r;
    }
    int32_t decodeStream(const Bytes& file, uint32_t format, uint8_t* output)
    {
        Bytes copy = file;
        // The stream is opened over a copy because it takes a non-const pointer.
        ByteStream* s = qva_streamOpenMemory(heap(), copy.data(), static_cast<uint32_t>(copy.size()), 0);
        int32_t r = qv_pngDecode(heap(), s, format, output);
        qva_streamClose(s);
        return r;
    }
    int32_t probe(const Bytes& file, PictureFileInfo* info)
    {
        Bytes copy = file;
        ByteStream* s = qva_streamOpenMemory(heap(), copy.data(), static_cast<uint32_t>(copy.size()), 0);
        int32_t r = qv_pngProbe(heap(), s, info);
        // Probing must leave the stream at position 0, so that decoding can start from the top.
        EXPECT_EQ(0, qva_streamTell(s));
        qva_streamClose(s);
        return r;
    }
};

TEST_F(PngTest, EveryColourTypeAndDepthPlainAndInterlacedBytewiseAndStreamed)
{
    struct Pair {
        uint8_t type, depth;
    } pairs[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                 {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    uint32_t seed = 3;
    for (const Pair& p : pairs) {
        for (uint8_t interlace = 0; interlace <= 1; ++interlace) {
            for (uint32_t format : {16u, 24u}) {
                swftest::PngRaw raw = makeRaw(11, 9, p.type, p.depth, interlace, seed++);
                raw.filters = {0, 1, 2, 3, 4};
                // 37-byte IDAT chunks make the compressed data cross chunk boundaries.
                raw.idatChunkSize = 37;
                Bytes file = swftest::encodePngRaw(raw);
                Bytes want = expected(raw, format, 0xCD);
                Bytes got(want.size(), 0xCD);
                SCOPED_TRACE(testing::Message() << "type " << int(p.type) << " depth " << int(p.depth)
                                                << " interlace " << int(interlace) << " format " << format);
                EXPECT_EQ(QV_PNG_STEP_COMPLETE, feedBytewise(file, format, got.data()));
                EXPECT_TRUE(got == want);
                Bytes streamed(want.size(), 0xCD);
                EXPECT_EQ(QV_PNG_OK, decodeStream(file, format, streamed.data()));
                EXPECT_TRUE(streamed == want);
            }
        }
    }
}

TEST_F(PngTest, LargeImagesPassThroughFullRings)
{
    for (uint8_t interlace = 0; interlace <= 1; ++interlace) {
        // 300 x 200 RGBA is over 240,000 filtered bytes, so the rings fill and drain many times.
        // Every seventh byte is zeroed.
        swftest::PngRaw raw = makeRaw(300, 200, 6, 8, interlace, 99);
        for (size_t i = 0; i < raw.pixels.size(); i += 7) {
            raw.pixels[i] = 0;   // some runs, so back-references occur
        }
        Bytes file = swftest::encodePngRaw(raw);
        Bytes want = expected(raw, 16, 0);
        Bytes got(want.size(), 0);
        EXPECT_EQ(QV_PNG_OK, decodeStream(file, 16, got.data()));
        EXPECT_TRUE(got == want) << "interlace " << int(interlace);
    }
}

TEST_F(PngTest, ProbeReportsSizeAlphaAndLow16Bits)
{
    PictureFileInfo info{};
    swftest::PngRaw raw = makeRaw(40, 30, 6, 8, 0, 1);
    ASSERT_EQ(QV_PNG_OK, probe(swftest::encodePngRaw(raw), &info));
    EXPECT_EQ(40, info.width);
    EXPECT_EQ(30, info.height);
    EXPECT_EQ(QV_IMAGE_ALPHA, info.alphaKind);

    Bytes wide = imgtest::pngSignature();
    // The width 70000 is 0x11170. The probe reports only its low 16 bits, 0x1170 = 4464.
    Bytes h = imgtest::ihdr(70000, 1, 8, 2);
    wide.insert(wide.end(), h.begin(), h.end());
    ASSERT_EQ(QV_PNG_OK, probe(wide, &info));
    EXPECT_EQ(4464, info.width);
    EXPECT_EQ(QV_IMAGE_ALPHA_NONE, info.alphaKind);
    // The decoder refuses what the caller could not size.
    Bytes file = imgtest::pngFile(imgtest::ihdr(70000, 1, 8, 2), {}, Bytes(1 + 210000, 0));
    Bytes out(4464 * 2);
    EXPECT_EQ(QV_PNG_BAD, decodeStream(file, 16, out.data()));

    // 32 bytes stop short of the end of the IHDR chunk.
    Bytes shortFile(wide.begin(), wide.begin() + 32);
    EXPECT_EQ(QV_PNG_BAD, probe(shortFile, &info));
}

TEST_F(PngTest, GreyAndAlphaLayouts)
{
    // Grey 0x10 in format 16: low byte 0x82, high byte 0x10.
    Bytes file = imgtest::pngFile(imgtest::ihdr(1, 1, 8, 0), {}, Bytes{0, 0x10});
    uint8_t out[3] = {0, 0, 0xEE};
    ASSERT_EQ(QV_PNG_OK, decodeStream(file, 16, out));
    EXPECT_EQ(0x82, out[0]);
    EXPECT_EQ(0x10, out[1]);
    EXPECT_EQ(0xEE, out[2]);
    // RGBA in format 16: alpha first, three bytes a pixel.
    Bytes rgba = imgtest::pngFile(imgtest::ihdr(1, 1, 8, 6), {}, Bytes{0, 0xFF, 0xFF, 0xFF, 0x80});
    uint8_t o2[3] = {};
    ASSERT_EQ(QV_PNG_OK, decodeStream(rgba, 16, o2));
    EXPECT_EQ(0x80, o2[0]);
    EXPECT_EQ(0xFF, o2[1]);
    EXPECT_EQ(0xFF, o2[2]);
}

TEST_F(PngTest, ChunkRulesAndDamagedFiles)
{
    const Bytes rows = {0, 1, 2, 3, 0, 4, 5, 6};   // 1 x 2 RGB
    const Bytes head = imgtest::ihdr(1, 2, 8, 2);
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
    };
    Bytes iendLong = imgtest::pngFile(head, {}, rows);
    // IEND is the last 12 bytes, so size - 9 is the low byte of its length field.
    iendLong[iendLong.size() - 9] = 1;   // IEND length 1
    Bytes cut = imgtest::pngFile(head, {}, rows);
    // Taking 20 bytes off removes IEND and the last 8 bytes of IDAT.
    cut.resize(cut.size() - 20);   // inside IDAT
    Bytes secondIhdr = imgtest::pngFile(head, {head}, rows);
    const Case cases[] = {
        {"lower-case unknown chunk skipped", imgtest::pngFile(head, {imgtest::pngChunk("quIx", {1, 2, 3})}, rows), QV_PNG_OK},
        {"tEXt skipped", imgtest::pngFile(head, {imgtest::pngChunk("tEXt", {'a', 0, 'b'})}, rows), QV_PNG_OK},
        {"upper-case unknown chunk", imgtest::pngFile(head, {imgtest::pngChunk("QUIX", {1})}, rows), QV_PNG_BAD},
        {"IEND with a length", iendLong, QV_PNG_BAD},
        {"cut inside IDAT", cut, QV_PNG_BAD},
        {"filter type 5", imgtest::pngFile(head, {}, Bytes{5, 1, 2, 3, 0, 4, 5, 6}), QV_PNG_BAD},
        {"a second IHDR", secondIhdr, QV_PNG_BAD},
        {"PLTE length not a multiple of 3", imgtest::pngFile(head, {imgtest::pngChunk("PLTE", {1, 2})}, rows), QV_PNG_BAD},
        {"depth 16 palette", imgtest::pngFile(imgtest::ihdr(1, 2, 16, 3), {}, rows), QV_PNG_BAD},
        {"interlace 2", imgtest::pngFile(imgtest::ihdr(1, 2, 8, 2, 2), {}, rows), QV_PNG_BAD},
        {"width 0", imgtest::pngFile(imgtest::ihdr(0, 2, 8, 2), {}, rows), QV_PNG_BAD},
        {"palette image without PLTE", imgtest::pngFile(imgtest::ihdr(2, 1, 8, 3), {}, Bytes{0, 0, 0}), QV_PNG_BAD},
        {"too little image data", imgtest::pngFile(head, {}, Bytes{0, 1, 2, 3}), QV_PNG_OK},
    };
    for (const Case& c : cases) {
        uint8_t out[64] = {};
        EXPECT_EQ(c.result, decodeStream(c.file, 16, out)) << c.name;
    }
    // Rows complete before the cut are written.
    Bytes big = imgtest::pngFile(imgtest::ihdr(64, 64, 8, 0), {}, [] {
        Bytes r;
        for (int y = 0; y < 64; ++y) {
            r.push_back(0);
            for (int x = 0; x < 64; ++x) {
                r.push_back(static_cast<uint8_t>(x * 4 + y));
            }
        }
        return r;
    }());
    big.resize(big.size() / 2);
    Bytes out(64 * 64 * 2, 0xAB);
    EXPECT_EQ(QV_PNG_BAD, decodeStream(big, 16, out.data()));
    EXPECT_NE(0xAB, out[0]);
    EXPECT_EQ(0xAB, out.back());
}

TEST_F(PngTest, PaletteEdgeCases)
{
    // Depths 1 and 2 decode like the deeper palettes, with rows that end inside a byte.
    for (uint8_t depth : {1, 2}) {
        // A width of 9 at depth 1 or 2 makes rows end partway through a byte.
        swftest::PngRaw raw = makeRaw(9, 4, 3, depth, 0, 5);
        Bytes out(9 * 4 * 2, 0x77);
        EXPECT_EQ(QV_PNG_OK, decodeStream(swftest::encodePngRaw(raw), 16, out.data()));
        EXPECT_TRUE(out == expected(raw, 16, 0x77)) << "depth " << int(depth);
    }
    // A two-colour picture of depth 1: 0b10100000 gives white, black, white.
    Bytes two = imgtest::pngFile(imgtest::ihdr(3, 1, 1, 3), {imgtest::pngChunk("PLTE", {0, 0, 0, 255, 255, 255})},
                                 Bytes{0, 0xA0});
    uint8_t px[6] = {};
    ASSERT_EQ(QV_PNG_OK, decodeStream(two, 16, px));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF}), Bytes(px, px + 6));
    // An index beyond a two-entry palette is black.
    Bytes file = imgtest::pngFile(imgtest::ihdr(3, 1, 8, 3), {imgtest::pngChunk("PLTE", {255, 255, 255, 0, 0, 255})},
                                  Bytes{0, 1, 0, 200});
    uint8_t o[6] = {};
    ASSERT_EQ(QV_PNG_OK, decodeStream(file, 16, o));
    EXPECT_EQ(0x1F, o[0]);
    EXPECT_EQ(0x00, o[1]);
    EXPECT_EQ(0xFF, o[2]);
    EXPECT_EQ(0xFF, o[3]);
    EXPECT_EQ(0x00, o[4]);
    EXPECT_EQ(0x00, o[5]);
}

TEST_F(PngTest, InterlacedThreeByThreeSkipsEmptyPasses)
{
    // In Adam7 at 3 x 3, passes 2 and 3 start at x = 4 and y = 4, so they hold no pixels and must
    // be skipped.
    swftest::PngRaw raw = makeRaw(3, 3, 2, 8, 1, 42);
    Bytes want = expected(raw, 24, 0);
    Bytes got(want.size(), 0);
    EXPECT_EQ(QV_PNG_STEP_COMPLETE, feedBytewise(swftest::encodePngRaw(raw), 24, got.data()));
    EXPECT_TRUE(got == want);
}

} // namespace
