// JPEG front: work-memory estimates, quality tables, decodes against libjpeg's own, the compact
// MLS form made from a libjpeg baseline stream, SWF marker orders and cut data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "image_compare.h"
#include "images_fixture.h"
#include "jpeg_writer.h"
#include "qv_jpeg.h"
#include "qva_parserJpeg.h"

namespace {

using imgtest::Bytes;

// Builds a colour picture with red rising across x, green rising down y and blue switching between
// 220 and 30 on an 8 by 8 checkerboard. The divisor falls back to 1 for a width or height of 1.
// For w = 37, x = 18 gives 18 * 255 / 36 = 127.
swftest::Image testPicture(uint32_t w, uint32_t h)
{
    swftest::Image img(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)), static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)),
                    static_cast<uint8_t>(((x / 8 + y / 8) & 1) ? 220 : 30));
        }
    }
    return img;
}

// Encodes a one-component greyscale JPEG through libjpeg into memory at quality 95. Every scanline
// is the same row: the left half of the columns is `left` and the rest is `right`, so w = 16 gives
// columns 0 to 7 and 8 to 15.
Bytes greyJpeg(uint32_t w, uint32_t h, uint8_t left, uint8_t right)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    // jpeg_set_defaults resets the quantisation tables, so the quality has to be set after it.
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(w);
    for (uint32_t x = 0; x < w; ++x) {
        row[x] = x < w / 2 ? left : right;
    }
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (c.next_scanline < h) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The output is copied before the buffer is freed, because jpeg_mem_dest's buffer belongs to
    // the caller and is released with free.
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

// The compact MLS form of a baseline three-component stream: its frame and scan header become
// the 18-byte APP1 "MLS" header; the entropy-coded data follows as it is.
Bytes toMls(const Bytes& jpeg, uint8_t quality)
{
    // Starts at 2 to step over SOI. Each segment is 0xFF, the marker, then a big-endian length
    // that counts its own two bytes, so the next marker is at i + 2 + len.
    size_t i = 2;
    uint8_t hv[3] = {}, tq[3] = {}, tdta[3] = {};
    uint16_t width = 0, height = 0;
    while (i + 4 <= jpeg.size()) {
        uint8_t m = jpeg[i + 1];
        uint32_t len = (uint32_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // SOF0 layout: precision at i+4, height at i+5, width at i+7, count at i+9, then three
        // bytes per component (id, sampling, table), which puts sampling at i+11+3c and Tq at
        // i+12+3c.
        if (m == 0xC0) {
            height = static_cast<uint16_t>((jpeg[i + 5] << 8) | jpeg[i + 6]);
            width = static_cast<uint16_t>((jpeg[i + 7] << 8) | jpeg[i + 8]);
            for (int c = 0; c < 3; ++c) {
                hv[c] = jpeg[i + 11 + 3 * c];
                tq[c] = jpeg[i + 12 + 3 * c];
            }
        }
        // In SOS the component count is at i+4, followed by id and Td/Ta pairs, so the table byte
        // is at i+6+2c.
        if (m == 0xDA) {
            for (int c = 0; c < 3; ++c) {
                tdta[c] = jpeg[i + 6 + 2 * c];
            }
            // The length 0x0010 covers itself, "MLS", quality, height, width and three two-byte
            // component entries (2+3+1+2+2+6 = 16), which makes the header 18 bytes. Height comes
            // before width.
            Bytes out = {0xFF, 0xE1, 0x00, 0x10, 'M', 'L', 'S', quality,
                         static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                         static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
            for (int c = 0; c < 3; ++c) {
                out.push_back(hv[c]);
                // Packs Tq into the high nibble, the DC table into bit 2 and the low bit of the AC
                // table into bit 0. A chroma component with Tq 1, Td 1, Ta 1 gives 0x15, as in the
                // hand-made header below.
                out.push_back(static_cast<uint8_t>((tq[c] << 4) | ((tdta[c] >> 4) << 2) | (tdta[c] & 1)));
            }
            // Everything after the SOS segment is entropy-coded data plus the final EOI, and it is
            // copied unchanged.
            out.insert(out.end(), jpeg.begin() + static_cast<long>(i + 2 + len), jpeg.end());
            return out;
        }
        i += 2 + len;
    }
    // No SOS segment was found.
    return {};
}

// Each test gets a zeroed ParseContext that holds the heap. TearDown releases the decoder, arena
// and quantisation buffers that the parser leaves in the context.
class JpegTest : public ImagesTest {
protected:
    void SetUp() override
    {
        ImagesTest::SetUp();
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
    // Probe then decode, as the bitmap handlers do. Empty on failure.
    Bytes decode(const Bytes& data, uint32_t depth, uint16_t* w = nullptr, uint16_t* h = nullptr)
    {
        uint16_t width = 0, height = 0;
        uint32_t estimate = 0;
        if (!qva_parserJpegProbe(&context, data.data(), static_cast<uint32_t>(data.size()), depth, &width, &height, &estimate)) {
            return {};
        }
        // Bytes per pixel come from the depth: 8 gives 1, up to 17 gives 2, up to 25 gives 3, and
        // anything more gives 4. A 37 x 21 image at depth 16 needs 1554 bytes.
        uint32_t bytes = depth == 8 ? 1 : depth <= 17 ? 2 : depth <= 25 ? 3 : 4;
        Bytes out(size_t(width) * height * bytes, 0);
        // The decode is handed the work-memory estimate that the probe returned.
        if (!qva_parserJpegDecode(&context, data.data(), static_cast<uint32_t>(data.size()), estimate, depth, out.data())) {
            return {};
        }
        // Both sizes are written together, so h must be non-null whenever w is given.
        if (w != nullptr) {
            *w = width;
            *h = height;
        }
        return out;
    }
    ParseContext context;
};

TEST_F(JpegTest, WorkMemoryEstimates)
{
    // Quality 50, height 0x003C = 60, width 0x0064 = 100, luma sampling 0x22 and chroma 0x11. The
    // fixed estimates pin the probe's formula, and depth 24 asks for 208 bytes more than depth 16.
    Bytes mls = {0xFF, 0xE1, 0x00, 0x10, 'M', 'L', 'S', 50, 0, 60, 0, 100, 0x22, 0x00, 0x11, 0x15, 0x11, 0x15};
    uint16_t w = 0, h = 0;
    uint32_t e = 0;
    ASSERT_EQ(1, qva_parserJpegProbe(&context, mls.data(), static_cast<uint32_t>(mls.size()), 16, &w, &h, &e));
    EXPECT_EQ(100, w);
    EXPECT_EQ(60, h);
    EXPECT_EQ(13948u, e);
    ASSERT_EQ(1, qva_parserJpegProbe(&context, mls.data(), static_cast<uint32_t>(mls.size()), 24, &w, &h, &e));
    EXPECT_EQ(14156u, e);
    // The width's high byte is already 0, so clearing the low byte gives width 0, which the probe
    // rejects.
    mls[11] = 0;   // width 0
    EXPECT_EQ(0, qva_parserJpegProbe(&context, mls.data(), static_cast<uint32_t>(mls.size()), 16, &w, &h, &e));

    Bytes big = swftest::encodeJpeg(testPicture(640, 480), 75);
    ASSERT_EQ(1, qva_parserJpegProbe(&context, big.data(), static_cast<uint32_t>(big.size()), 16, &w, &h, &e));
    EXPECT_EQ(640, w);
    EXPECT_EQ(35700u, e);

    // Bytes that form no JPEG and an empty buffer are both rejected.
    Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(0, qva_parserJpegProbe(&context, junk.data(), static_cast<uint32_t>(junk.size()), 16, &w, &h, &e));
    EXPECT_EQ(0, qva_parserJpegProbe(&context, junk.data(), 0, 16, &w, &h, &e));
}

TEST_F(JpegTest, QualityTables)
{
    JpegQuantTable q0, q1;
    JpegDefaultTables t{};
    t.quant[0] = &q0;
    t.quant[1] = &q1;
    uint8_t data[8] = {0, 0, 0, 0, 'M', 'L', 'S', '2'};
    // data[7] is the quality byte and is returned. '2' is 50, which leaves the base tables
    // unscaled: 16 and 99 at the luma ends and 17 at the start of chroma.
    ASSERT_EQ('2', qv_jpegQualityTables(&t, data, 8, 0));
    EXPECT_EQ(16, q0.entries[0]);
    EXPECT_EQ(99, q0.entries[63]);
    EXPECT_EQ(17, q1.entries[0]);
    EXPECT_EQ(0, q0.flag);
    // 'K' is 75, giving a scale of 200 - 150 = 50, so 16 becomes (800 + 50) / 100 = 8 and 99
    // becomes 50.
    data[7] = 'K';   // 75: halved with rounding
    qv_jpegQualityTables(&t, data, 8, 0);
    EXPECT_EQ(8, q0.entries[0]);
    EXPECT_EQ(6, q0.entries[1]);   // (11 x 50 + 50) / 100
    EXPECT_EQ(50, q0.entries[63]);
    data[7] = 30;   // scale 166
    qv_jpegQualityTables(&t, data, 8, 0);
    EXPECT_EQ((16 * 166 + 50) / 100, q0.entries[0]);
    data[7] = 100;
    // At quality 100 the scale is 0 and every entry is raised to the floor of 1. Quality 1 scales
    // by 5000 and every entry is capped at 255.
    qv_jpegQualityTables(&t, data, 8, 0);
    for (uint16_t v : q0.entries) {
        EXPECT_EQ(1, v);
    }
    data[7] = 1;
    qv_jpegQualityTables(&t, data, 8, 0);
    for (uint16_t v : q1.entries) {
        EXPECT_EQ(255, v);
    }
    data[7] = 0;   // below 1: as 1
    qv_jpegQualityTables(&t, data, 8, 0);
    EXPECT_EQ(255, q0.entries[0]);
    data[7] = 100;
    q0.entries[0] = 77;   // a matching previous quality leaves the tables alone
    qv_jpegQualityTables(&t, data, 8, 100);
    EXPECT_EQ(77, q0.entries[0]);

    // The last argument picks the table: 0 and 17 give tables, with 17 holding 162 values, and 2
    // gives none.
    const JpegHuffSpec* out = nullptr;
    EXPECT_NE(nullptr, qv_jpegDefaultHuffTable(nullptr, 1, 0, &out, 0));
    EXPECT_EQ(162u, qv_jpegDefaultHuffTable(nullptr, 0, 1, &out, 17)->valueCount);
    EXPECT_EQ(nullptr, qv_jpegDefaultHuffTable(nullptr, 0, 0, &out, 2));
}

TEST_F(JpegTest, DecodesLikeLibjpegAtEveryDepth)
{
    // 37 x 21 is not a multiple of the MCU size, so edge blocks are partial. libjpeg's own decode
    // is the reference.
    swftest::Image src = testPicture(37, 21);
    Bytes jpeg = swftest::encodeJpeg(src, 85);
    swftest::Image ref;
    ASSERT_TRUE(swftest::decodeJpeg(jpeg, ref));
    uint16_t w = 0, h = 0;
    Bytes d16 = decode(jpeg, 16, &w, &h);
    ASSERT_EQ(37u * 21 * 2, d16.size());
    Bytes d24 = decode(jpeg, 24);
    Bytes d32 = decode(jpeg, 32);
    ASSERT_FALSE(d24.empty());
    ASSERT_FALSE(d32.empty());
    for (uint32_t i = 0; i < 37u * 21; ++i) {
        const uint8_t* p = &ref.rgba[i * 4];
        uint16_t v = swftest::pack565(p[0], p[1], p[2]);
        // Depth 16 is RGB565 stored low byte first.
        ASSERT_EQ(v, d16[2 * i] | (d16[2 * i + 1] << 8)) << i;
        ASSERT_EQ(p[0], d24[3 * i]);
        ASSERT_EQ(p[2], d24[3 * i + 2]);
        ASSERT_EQ(p[2], d32[4 * i]);   // stored B, G, R
        ASSERT_EQ(p[0], d32[4 * i + 2]);
    }
}

TEST_F(JpegTest, MlsRoundTripGivesIdenticalPixels)
{
    // The entropy data is shared, so identical pixels need the quality byte to rebuild the same
    // tables the encoder used at that quality.
    for (int quality : {30, 50, 75, 90}) {
        Bytes jpeg = swftest::encodeJpeg(testPicture(100, 60), quality);
        Bytes mls = toMls(jpeg, static_cast<uint8_t>(quality));
        ASSERT_FALSE(mls.empty());
        Bytes a = decode(jpeg, 16), b = decode(mls, 16);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "quality " << quality;
        // Without its EOI the data ends at the end of the buffer.
        Bytes cutEoi(mls.begin(), mls.end() - 2);
        EXPECT_TRUE(decode(cutEoi, 16) == a);
    }
}

TEST_F(JpegTest, SwfMarkerOrders)
{
    swftest::Image src = testPicture(24, 16);
    Bytes whole = swftest::encodeJpeg(src, 80);
    Bytes want = decode(whole, 16);
    ASSERT_FALSE(want.empty());
    // A stray EOI before SOI must be skipped.
    Bytes eoiFirst = {0xFF, 0xD9};
    eoiFirst.insert(eoiFirst.end(), whole.begin(), whole.end());
    EXPECT_TRUE(decode(eoiFirst, 16) == want);

    swftest::JpegParts parts = swftest::encodeJpegAbbreviated(src, 80);
    Bytes withoutEoi(parts.tables.begin(), parts.tables.end() - 2);   // as JPEGTables is kept
    withoutEoi.insert(withoutEoi.end(), parts.image.begin(), parts.image.end());
    EXPECT_TRUE(decode(withoutEoi, 16) == want);
    Bytes withEoi = parts.tables;
    withEoi.insert(withEoi.end(), parts.image.begin(), parts.image.end());
    EXPECT_TRUE(decode(withEoi, 16) == want);
}

TEST_F(JpegTest, CutDataFails)
{
    Bytes jpeg = swftest::encodeJpeg(testPicture(64, 64), 80);
    // The cuts fall in the middle, 40 bytes from the end, and 10 bytes in, inside the headers.
    for (size_t cut : {jpeg.size() / 2, jpeg.size() - 40, size_t(10)}) {
        Bytes part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
        EXPECT_TRUE(decode(part, 16).empty()) << cut;
    }
    // The probe reads headers only; the decode of the cut data fails.
    Bytes part(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    uint16_t w, h;
    uint32_t e;
    ASSERT_EQ(1, qva_parserJpegProbe(&context, part.data(), static_cast<uint32_t>(part.size()), 16, &w, &h, &e));
    Bytes out(size_t(w) * h * 2);
    EXPECT_EQ(0, qva_parserJpegDecode(&context, part.data(), static_cast<uint32_t>(part.size()), e, 16, out.data()));
}

TEST_F(JpegTest, GreyImagesAtDepth16)
{
    // A 16 x 8 picture, white on the left half and black on the right. At depth 16 white is 0xFFFF
    // and column 15 is 0x0000. Depth 8 gives one byte per pixel.
    Bytes grey = greyJpeg(16, 8, 255, 0);
    Bytes out = decode(grey, 16);
    ASSERT_EQ(16u * 8 * 2, out.size());
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0xFF, out[1]);
    EXPECT_EQ(0x00, out[2 * 15]);
    EXPECT_EQ(0x00, out[2 * 15 + 1]);
    Bytes d8 = decode(grey, 8);
    ASSERT_EQ(16u * 8, d8.size());
    EXPECT_EQ(255, d8[0]);
}

TEST_F(JpegTest, IncrementalDecodeThroughTheChunkSource)
{
    Bytes jpeg = swftest::encodeJpeg(testPicture(40, 30), 80);
    Bytes whole = decode(jpeg, 16);
    ASSERT_FALSE(whole.empty());
    // The caller supplies the record, a 64 KiB arena and the table storage. qv_jpegStart reads the
    // header and returns the decompressor.
    std::vector<uint8_t> record(qv_jpegRecordSize());
    std::vector<uint8_t> arena(64 * 1024);
    JpegQuantTable q0, q1;
    JpegDefaultTables tables{};
    tables.quant[0] = &q0;
    tables.quant[1] = &q1;
    JpegIncrementalState state{};
    Bytes out(40 * 30 * 2);
    uint32_t w = 0, h = 0;
    int32_t error = 0;
    JpegDecompressor* d = qv_jpegStart(static_cast<uint32_t>(jpeg.size()), jpeg.data(), out.data(), arena.data(),
                                       static_cast<uint32_t>(arena.size()), &w, &h, &error, &tables, record.data(), 16,
                                       &state, heap());
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(40u, w);
    EXPECT_GT(state.consumed, 0u);   // the header came in chunks of 100 bytes
    // Four rows per call: 30 rows need 8 calls before status 3. The 100-call cap keeps a stuck
    // decoder from looping forever.
    for (int i = 0; i < 100 && state.status != 3; ++i) {
        qv_jpegReadRows(4, &error, d, 16, &state);
        ASSERT_EQ(0, error);
        ASSERT_NE(0u, state.status);
    }
    EXPECT_EQ(3u, state.status);
    EXPECT_EQ(30u, state.rowsDone);
    // qv_jpegFinish runs only after every row has been read, and it must not report an error.
    qv_jpegFinish(&error, d);
    EXPECT_EQ(0, error);
    EXPECT_TRUE(out == whole);

    // A start over nothing at all is an error, not a made-up image.
    d = qv_jpegStart(0, jpeg.data(), out.data(), arena.data(), static_cast<uint32_t>(arena.size()), &w, &h, &error,
                     &tables, record.data(), 16, &state, heap());
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(-1, error);
}

} // namespace
