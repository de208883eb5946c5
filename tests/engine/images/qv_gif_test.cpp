// GIF decoder: placement, transparency, interlace, colour tables, LZW corner cases and broken
// files, against pictures made by the test's own writer.
#include <gtest/gtest.h>

#include "gif_test_util.h"
#include "image_compare.h"
#include "qv_gif.h"
#include "qva_stream.h"

namespace {

using imgtest::Bytes;
using imgtest::GifFrame;

// Gives the expected 565 pixel for palette entry i, which sits at bytes 3i to 3i+2.
uint16_t rgb565(const Bytes& pal, uint32_t i)
{
    return swftest::pack565(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
}

// Entry i is (i*60+10, 255-i*30, i*17) truncated to bytes, so entry 1 is (70, 225, 17).
// Neighbouring entries differ, so a wrong index shows.
Bytes palette(uint32_t n)
{
    Bytes p;
    for (uint32_t i = 0; i < n; ++i) {
        p.push_back(static_cast<uint8_t>(i * 60 + 10));
        p.push_back(static_cast<uint8_t>(255 - i * 30));
        p.push_back(static_cast<uint8_t>(i * 17));
    }
    return p;
}

// The minimum code size is 2 for up to 4 colours, otherwise 8. In each group of seven positions,
// the first three take i / 3, which gives repeated runs, and the other four take high LCG bits.
// All are taken modulo colours, and the same seed gives the same frame.
GifFrame frame(uint16_t w, uint16_t h, uint32_t colours, uint32_t seed)
{
    GifFrame f;
    f.width = w;
    f.height = h;
    f.minCodeSize = colours <= 4 ? 2 : 8;
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        f.indices.push_back(static_cast<uint8_t>((i % 7 < 3 ? i / 3 : seed >> 16) % colours));
    }
    return f;
}

class GifTest : public ImagesTest {
protected:
    struct Result {
        int32_t hasControl = 0;
        int32_t decode = 0;
        GifInfo info{};
        Bytes pixels;
    };
    // The picture-file path: probe for alpha, then decode image n into a cleared screen buffer.
    Result decode(const Bytes& file, uint32_t n = 1)
    {
        Result r;
        // The copy keeps the bytes alive and writable until the stream over them is closed.
        Bytes copy = file;
        GifHolder holder{heap(), qva_streamOpenMemory(heap(), copy.data(), static_cast<uint32_t>(copy.size()), 0), nullptr};
        holder.decoder = qv_gifCreate(&holder);
        EXPECT_NE(nullptr, holder.decoder);
        r.hasControl = qv_gifHasControlExt(holder.decoder, 1);
        if (qv_gifGetInfo(holder.decoder, &r.info) == QV_GIF_OK) {
            // Pixels are 2 bytes (565) without a control extension. They are 3 bytes, alpha first,
            // when image 1 has one. The zero fill leaves untouched pixels reading 0.
            uint32_t alpha = r.hasControl == 1 ? 1 : 0;
            r.pixels.assign(size_t(r.info.width) * r.info.height * (2 + alpha), 0);
            r.decode = qv_gifDecodeImage(holder.decoder, n, alpha, 2, r.pixels.data());
        } else {
            // When the info cannot be read, the decoder's error field is the result; BrokenFiles
            // compares it.
            r.decode = holder.decoder->error;
        }
        qv_gifDestroy(holder.decoder);
        qva_streamClose(holder.stream);
        return r;
    }
    static uint16_t pixelAt(const Result& r, uint32_t index, uint32_t size)
    {
        // Reads the last two bytes of a pixel's slot as a little-endian 565 value. With size 3,
        // index 510 reads bytes 1531 and 1532.
        const uint8_t* p = &r.pixels[size_t(index) * size + (size - 2)];
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
};

TEST_F(GifTest, PlainAndInterlacedImagesMatchTheirIndices)
{
    Bytes pal = palette(4);
    for (bool interlace : {false, true}) {
        // Height 17 places rows in all four interlace passes: rows 0, 8 and 16, then 4, then 2, 6,
        // 10 and 14, then the odd rows. Heights 1 to 9 leave later passes short or empty.
        for (uint16_t h : {1, 3, 5, 9, 17}) {
            GifFrame f = frame(13, h, 4, h);
            f.interlace = interlace;
            Result r = decode(imgtest::gifFile(13, h, pal, {f}));
            ASSERT_EQ(QV_GIF_OK, r.decode) << "height " << h;
            EXPECT_EQ(0, r.hasControl);
            for (uint32_t i = 0; i < f.indices.size(); ++i) {
                ASSERT_EQ(rgb565(pal, f.indices[i]), pixelAt(r, i, 2)) << "interlace " << interlace << " h " << h << " i " << i;
            }
        }
    }
}

TEST_F(GifTest, LongRunsAndTableResetsOfTheEncoder)
{
    // 256 colours, 120 x 100 of long patterns: codes grow to 12 bits and the writer clears.
    GifFrame f;
    f.width = 120;
    f.height = 100;
    for (uint32_t i = 0; i < 12000; ++i) {
        f.indices.push_back(static_cast<uint8_t>((i * i / 7 + i / 50) & 0xFF));
    }
    Bytes pal = palette(256);
    Result r = decode(imgtest::gifFile(120, 100, pal, {f}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    for (uint32_t i = 0; i < f.indices.size(); ++i) {
        ASSERT_EQ(rgb565(pal, f.indices[i]), pixelAt(r, i, 2)) << i;
    }
}

TEST_F(GifTest, OffsetTransparencyAndControlExtensions)
{
    Bytes pal = palette(4);
    GifFrame f = frame(4, 3, 4, 1);
    f.left = 10;
    f.top = 5;
    f.indices = {0, 1, 2, 3, 1, 1, 0, 0, 3, 2, 1, 0};
    f.control = true;
    f.transparentFlag = true;
    f.transparentIndex = 1;
    Result r = decode(imgtest::gifFile(100, 100, pal, {f}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(1, r.hasControl);
    // Pixel 511 holds index 1, the transparent one. Pixel 509 lies left of the image.
    EXPECT_EQ(0xFF, r.pixels[510 * 3]);                   // first pixel at 5 x 100 + 10
    EXPECT_EQ(rgb565(pal, 0), pixelAt(r, 510, 3));
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(0, r.pixels[511 * 3 + k]);               // transparent: left at 0
    }
    EXPECT_EQ(0, r.pixels[509 * 3]);

    f.transparentFlag = false;   // a control extension alone still means alpha
    r = decode(imgtest::gifFile(100, 100, pal, {f}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(1, r.hasControl);
    EXPECT_EQ(0xFF, r.pixels[511 * 3]);
}

TEST_F(GifTest, ColourTablesAndClipping)
{
    // No table at all: a grey ramp.
    GifFrame g = frame(2, 1, 256, 1);
    // With no table, the index is used as a grey level: 200 gives (200, 200, 200).
    g.indices = {200, 7};
    Result r = decode(imgtest::gifFile(2, 1, {}, {g}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(swftest::pack565(200, 200, 200), pixelAt(r, 0, 2));
    // A local table wins; an index past it is black.
    GifFrame l = frame(3, 1, 4, 1);
    l.localPalette = palette(2);
    l.indices = {1, 3, 0};
    r = decode(imgtest::gifFile(3, 1, palette(4), {l}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(rgb565(palette(2), 1), pixelAt(r, 0, 2));
    EXPECT_EQ(0, pixelAt(r, 1, 2));
    // An image reaching past the screen is clipped (the sanitizer watches the buffer).
    GifFrame c = frame(20, 20, 4, 9);
    // A 20 x 20 image at 90,90 on a 100 x 100 screen shows only 10 x 10. Screen pixel 99,99 is
    // image pixel 9,9, which is index 9 * 20 + 9 = 189.
    c.left = 90;
    c.top = 90;
    r = decode(imgtest::gifFile(100, 100, palette(4), {c}));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(rgb565(palette(4), c.indices[0]), pixelAt(r, 90 * 100 + 90, 2));
    EXPECT_EQ(rgb565(palette(4), c.indices[9 * 20 + 9]), pixelAt(r, 99 * 100 + 99, 2));
}

TEST_F(GifTest, SecondImageAndImageNumbersBeyondTheCount)
{
    GifFrame a = frame(2, 2, 4, 1), b = frame(2, 2, 4, 2);
    a.indices = {0, 0, 0, 0};
    b.indices = {3, 3, 3, 3};
    b.control = true;
    Bytes file = imgtest::gifFile(2, 2, palette(4), {a, b});
    Result r = decode(file, 2);
    EXPECT_EQ(0, r.hasControl);   // image 1 has none
    ASSERT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(rgb565(palette(4), 3), pixelAt(r, 0, 2));
    EXPECT_EQ(2u, r.info.imageCount);
    // Image 9 of 2 gives image 1's colour, palette entry 0; the status is not checked.
    r = decode(file, 9);
    EXPECT_EQ(rgb565(palette(4), 0), pixelAt(r, 0, 2));
}

TEST_F(GifTest, LzwCornerCases)
{
    GifFrame f = frame(8, 1, 4, 1);
    f.minCodeSize = 2;   // clear 4, end 5, first free code 6
    auto codes = [](std::vector<std::pair<uint32_t, uint32_t>> list) {
        imgtest::LzwBits w;
        for (auto& c : list) {
            w.put(c.first, c.second);
        }
        return w.out;
    };
    // a b, then 6 ("ab"), then 8 (not yet defined: "ab" + "a" = "aba").
    std::vector<Bytes> data = {codes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {8, 4}, {5, 4}})};
    Result r = decode(imgtest::gifFile(8, 1, palette(4), {f}, &data));
    ASSERT_EQ(QV_GIF_OK, r.decode);
    const uint32_t want[7] = {0, 1, 0, 1, 0, 1, 0};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rgb565(palette(4), want[i]), pixelAt(r, i, 2)) << i;
    }
    EXPECT_EQ(0, pixelAt(r, 7, 2));   // the image ended early: left as it was

    // An undefined code right after a clear ends the data; nothing is written.
    data = {codes({{4, 3}, {6, 3}, {0, 3}})};
    r = decode(imgtest::gifFile(8, 1, palette(4), {f}, &data));
    EXPECT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(0, pixelAt(r, 0, 2));

    // A code far above the next free one ends the data too.
    data = {codes({{4, 3}, {1, 3}, {7, 3}})};
    r = decode(imgtest::gifFile(8, 1, palette(4), {f}, &data));
    EXPECT_EQ(QV_GIF_OK, r.decode);
    EXPECT_EQ(rgb565(palette(4), 1), pixelAt(r, 0, 2));

    // Minimum code size 12 is refused.
    f.minCodeSize = 12;
    // With minimum code size 12 the clear code is 4096, written in 13 bits.
    data = {codes({{4096, 13}})};
    r = decode(imgtest::gifFile(8, 1, palette(4), {f}, &data));
    EXPECT_EQ(QV_GIF_BAD, r.decode);
}

TEST_F(GifTest, TableThatNeverClearsFailsPast10240Entries)
{
    GifFrame f;
    f.width = 200;
    f.height = 100;
    f.minCodeSize = 2;
    imgtest::LzwBits w;
    w.put(4, 3);
    // This tracks the decoder's next free code and width so the writer's bit widths stay in step.
    // The width stops growing at 12.
    uint32_t next = 6, size = 3;
    for (int i = 0; i < 11000; ++i) {
        w.put(0, size);
        // The first code after a clear adds no table entry. The other 10,999 codes each add one,
        // passing 10,240 well before 11,000 pixels fill the 20,000-pixel image.
        if (i > 0) {
            ++next;
            if (next >= (1u << size) && size < 12) {
                ++size;
            }
        }
    }
    std::vector<Bytes> data = {w.out};
    Result r = decode(imgtest::gifFile(200, 100, palette(4), {f}, &data));
    EXPECT_EQ(QV_GIF_FAILED, r.decode);
}

TEST_F(GifTest, BrokenFiles)
{
    Bytes good = imgtest::gifFile(4, 4, palette(4), {frame(4, 4, 4, 3)});
    Bytes notGif = good;
    notGif[3] = '9';
    Bytes badBlock = good;
    // 6 header bytes, 7 screen descriptor bytes and a 12-byte global table put the image
    // descriptor's introducer at offset 25.
    badBlock[13 + 12] = 0x2D;   // the image descriptor's introducer
    Bytes longSub = good;
    // 15 bytes hold the header, the screen descriptor and two table bytes.
    Bytes shortFile(good.begin(), good.begin() + 15);
    // A 4 x 4 screen with no global table, followed by the trailer 0x3B, so the file has no image
    // at all.
    Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B, 0, 0};
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
    } cases[] = {
        {"15 bytes", shortFile, QV_GIF_BAD},
        {"GIF9", notGif, QV_GIF_BAD},
        {"unknown block", badBlock, QV_GIF_BAD},
        {"no image", noImage, QV_GIF_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, decode(c.file).decode) << c.name;
    }
}

TEST_F(GifTest, PackedFieldSelectors)
{
    // Disposal is bits 2 to 4: 0x0C >> 2 = 3. Colour resolution is bits 4 to 6 plus one: 0x70
    // gives 8. The local table size is 2^(n+1): 7 gives 256. An unknown selector such as 99 gives
    // 0.
    EXPECT_EQ(3u, qv_gifPackedField(0x0C, QV_GIF_GCE_DISPOSAL));
    EXPECT_EQ(1u, qv_gifPackedField(0x02, QV_GIF_GCE_USER_INPUT));
    EXPECT_EQ(1u, qv_gifPackedField(0x81, QV_GIF_GLOBAL_TABLE_FLAG));
    EXPECT_EQ(8u, qv_gifPackedField(0x70, QV_GIF_COLOR_RESOLUTION));
    EXPECT_EQ(256u, qv_gifPackedField(0x07, QV_GIF_LOCAL_TABLE_SIZE));
    EXPECT_EQ(1u, qv_gifPackedField(0x40, QV_GIF_INTERLACE));
    EXPECT_EQ(1u, qv_gifPackedField(0x20, QV_GIF_IMAGE_SORT));
    EXPECT_EQ(0u, qv_gifPackedField(0xFF, 99));
}

} // namespace
