// Pictures: 565 expansion, PNG writer/reader round trips over every colour type, damaged PNGs,
// and the comparison's messages and output files.
#include "image_compare.h"
#include "test_paths.h"

#include <array>
#include <filesystem>

#include <gtest/gtest.h>

using namespace swftest;

namespace {

bool exists(const std::string& p) {
    return std::filesystem::exists(p);
}

// Deterministic sample of bitDepth bits for (x, y, channel).
uint32_t sampleAt(uint32_t x, uint32_t y, int c, int depth) {
    // The coordinates and the channel are mixed so that neighbouring samples and channels differ.
    // (x*y)%7 keeps the rows from being a plain ramp. The mask keeps depth bits, for example x=1,
    // y=2, c=0, depth 2: 37 + 202 + 0 + 2 = 241, and 241 & 3 = 1.
    uint32_t v = x * 37u + y * 101u + static_cast<uint32_t>(c) * 53u + (x * y) % 7u;
    return v & ((depth == 16 ? 0x10000u : 1u << depth) - 1);
}

// Packs samples MSB first into rows as the PNG layout wants.
Bytes packRows(uint32_t w, uint32_t h, int channels, int depth) {
    // Bits are rounded up to whole bytes, so 13 one-bit grey pixels need 2 bytes.
    size_t rowBytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
    // The rows start zeroed because the sub-byte path ORs the samples in.
    Bytes out(rowBytes * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                uint32_t v = sampleAt(x, y, c, depth);
                size_t n = static_cast<size_t>(x) * channels + c;
                uint8_t* row = &out[y * rowBytes];
                // 16-bit samples are stored high byte first.
                if (depth == 16) {
                    row[2 * n] = static_cast<uint8_t>(v >> 8);
                    row[2 * n + 1] = static_cast<uint8_t>(v);
                } else if (depth == 8) {
                    row[n] = static_cast<uint8_t>(v);
                } else {
                    // Sample n starts at bit n*depth counted from the most significant bit of the
                    // row. At depth 2, n=5 lands in byte 1 with shift 8-2-2 = 4.
                    size_t bit = n * depth;
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
                }
            }
    return out;
}

// This is the 8-bit value the decoder is expected to produce. 16-bit samples keep the high byte,
// and smaller depths scale the full range to 255, so a depth-2 value of 2 gives 2*255/3 = 170.
uint8_t scale8(uint32_t v, int depth) {
    if (depth == 16)
        return static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>(v * 255 / ((depth == 8 ? 256u : 1u << depth) - 1));
}

} // namespace

// 0x0010 has blue 16 of 31, and (16<<3)|(16>>2) = 0x84. 0x0400 has green 32 of 63, and
// (32<<2)|(32>>4) = 0x82. Replication keeps the top bits, so pack565 restores the original pixel.
TEST(Image565, ExpandsByBitReplication) {
    struct Case {
        uint16_t px;
        uint8_t r, g, b;
    } cases[] = {{0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0},    {0xF800, 255, 0, 0},
                 {0x07E0, 0, 255, 0},     {0x0010, 0, 0, 0x84}, {0x0400, 0, 0x82, 0}};
    for (const Case& c : cases) {
        uint8_t r, g, b;
        expand565(c.px, r, g, b);
        EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.r, c.g, c.b})) << std::hex << c.px;
        EXPECT_EQ(pack565(r, g, b), c.px);
    }
}

TEST(Image565, FrameWithPitchAndAlphaPlane) {
    // 3x2 frame in rows of 4 pixels; alpha plane in rows of 5 bytes.
    uint16_t px[8] = {0xF800, 0x07E0, 0x001F, 0xDEAD, 0xFFFF, 0x0000, 0x8410, 0xBEEF};
    uint8_t alpha[10] = {255, 128, 0, 9, 9, 1, 2, 3, 9, 9};
    // The fourth value is the pixel row pitch in bytes, 8 (four 16-bit pixels). The last value is
    // the alpha row pitch, 5. The fourth pixel and the last two alpha bytes of each row lie past
    // the width and must not appear in the image.
    Image img = imageFrom565({px, 3, 2, 8, alpha, 5});
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 2u);
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_EQ(img.at(2, 0)[2], 255);
    EXPECT_EQ(img.at(1, 0)[3], 128);
    EXPECT_EQ(img.at(0, 1)[0], 255) << "second row starts at the pitch";
    // px[6] = 0x8410 has red bits 10000, which expand to 0x84.
    EXPECT_EQ(img.at(2, 1)[0], 0x84);
    EXPECT_EQ(img.at(2, 1)[3], 3);
    // With no alpha plane the image is marked opaque and every alpha reads 255.
    Image opaque = imageFrom565({px, 3, 2, 8, nullptr, 0});
    EXPECT_FALSE(opaque.hasAlpha);
    EXPECT_EQ(opaque.at(1, 0)[3], 255);
}

TEST(Png, WriterAndReaderRoundTripRgbAndRgba) {
    for (bool alpha : {false, true}) {
        Image img(17, 9, alpha);
        for (uint32_t y = 0; y < img.height; ++y)
            for (uint32_t x = 0; x < img.width; ++x)
                img.set(x, y, static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 28),
                        static_cast<uint8_t>((x ^ y) * 9), alpha ? static_cast<uint8_t>(x * y) : 255);
        Bytes png = encodePng(img);
        ASSERT_GT(png.size(), 33u);
        // After the 8-byte signature come the IHDR length (4 bytes), type (4), width (4), height
        // (4) and bit depth, so byte 25 is the colour type. The signature plus the 25-byte IHDR
        // chunk make the 33 bytes. 2 is RGB and 6 is RGBA.
        EXPECT_EQ(png[25], alpha ? 6 : 2) << "colour type";
        Image back;
        std::string error;
        ASSERT_TRUE(decodePng(png, back, &error)) << error;
        EXPECT_EQ(back.hasAlpha, alpha);
        EXPECT_TRUE(compareImages(back, img).same);
    }
}

TEST(Png, ReaderHandlesEveryColourTypeDepthAndFilter) {
    struct Case {
        uint8_t colorType, depth;
    } cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                 {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // 13 x 10: Adam7 passes of uneven sizes; 3 x 3: passes without pixels; 1 x 1: one pass only.
    struct Size {
        uint32_t w, h;
    } sizes[] = {{13, 10}, {3, 3}, {1, 1}};
    for (const Size& size : sizes)
        for (uint8_t interlace : {0, 1})
            for (const Case& c : cases) {
                const uint32_t w = size.w, h = size.h;
                // Grey (0) and palette (3) have one channel, grey with alpha (4) has two, RGB (2)
                // has three and RGBA (6) has four.
                int channels = c.colorType == 2 ? 3 : c.colorType == 4 ? 2 : c.colorType == 6 ? 4 : 1;
                PngRaw p;
                p.width = w;
                p.height = h;
                p.colorType = c.colorType;
                p.bitDepth = c.depth;
                p.interlace = interlace;
                p.pixels = packRows(w, h, channels, c.depth);
                for (uint32_t y = 0; y < h; ++y)
                    p.filters.push_back(static_cast<uint8_t>(y % 5));
                p.idatChunkSize = 7; // many small IDAT chunks
                // The palette has 2^depth entries, so every sample is a valid index. Only the
                // first half get a tRNS alpha of i*2, which leaves the rest opaque.
                int entries = c.colorType == 3 ? 1 << c.depth : 0;
                for (int i = 0; i < entries; ++i) {
                    p.palette.insert(p.palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                       static_cast<uint8_t>(i * 3)});
                    if (i < entries / 2)
                        p.transparency.push_back(static_cast<uint8_t>(i * 2));
                }
                Image back;
                std::string error;
                ASSERT_TRUE(decodePng(encodePngRaw(p), back, &error))
                    << int(c.colorType) << "/" << int(c.depth) << ": " << error;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x) {
                        uint8_t want[4] = {0, 0, 0, 255};
                        uint32_t s0 = sampleAt(x, y, 0, c.depth);
                        switch (c.colorType) {
                        case 0:
                            want[0] = want[1] = want[2] = scale8(s0, c.depth);
                            break;
                        case 3:
                            want[0] = static_cast<uint8_t>(s0);
                            want[1] = static_cast<uint8_t>(255 - s0);
                            want[2] = static_cast<uint8_t>(s0 * 3);
                            // An index past the tRNS entries keeps alpha 255. At depth 8, i*3
                            // wraps modulo 256 both here and in the palette.
                            want[3] =
                                s0 < static_cast<uint32_t>(entries / 2) ? static_cast<uint8_t>(s0 * 2) : 255;
                            break;
                        case 4:
                            want[0] = want[1] = want[2] = scale8(s0, c.depth);
                            want[3] = scale8(sampleAt(x, y, 1, c.depth), c.depth);
                            break;
                        // RGB and RGBA scale every channel. RGB leaves want[3] at its opaque 255.
                        default:
                            for (int ch = 0; ch < channels; ++ch)
                                want[ch] = scale8(sampleAt(x, y, ch, c.depth), c.depth);
                        }
                        const uint8_t* got = back.at(x, y);
                        // ASSERT stops at the first wrong pixel, which keeps a broken case from
                        // printing one line per pixel.
                        ASSERT_EQ((std::array<int, 4>{got[0], got[1], got[2], got[3]}),
                                  (std::array<int, 4>{want[0], want[1], want[2], want[3]}))
                            << "type " << int(c.colorType) << " depth " << int(c.depth) << " interlace "
                            << int(interlace) << " size " << w << "x" << h << " at " << x << "," << y;
                    }
            }
}

TEST(Png, ColourKeyTransparency) {
    PngRaw p;
    p.width = 2;
    p.height = 1;
    p.colorType = 2;
    p.pixels = {10, 20, 30, 11, 20, 30};
    // An RGB tRNS chunk names one colour with two bytes per channel, here (10,20,30). The first
    // pixel matches and becomes transparent. The second differs only in red, 11, and stays opaque.
    p.transparency = {0, 10, 0, 20, 0, 30};
    Image back;
    ASSERT_TRUE(decodePng(encodePngRaw(p), back));
    EXPECT_TRUE(back.hasAlpha);
    EXPECT_EQ(back.at(0, 0)[3], 0);
    EXPECT_EQ(back.at(1, 0)[3], 255);
}

TEST(Png, DamagedFilesAreRefused) {
    PngRaw base;
    base.width = 4;
    base.height = 4;
    base.colorType = 3;
    base.bitDepth = 8;
    base.palette = {0, 0, 0, 255, 255, 255};
    base.pixels = Bytes(16, 1);
    Bytes good = encodePngRaw(base);
    Image img;
    ASSERT_TRUE(decodePng(good, img));

    // Each case copies the valid base and changes one thing, so each refusal has a single cause.
    auto with = [&](auto change) {
        PngRaw p = base;
        change(p);
        return encodePngRaw(p);
    };
    Bytes badCrc = good;
    // The IHDR chunk starts at 8, its 13 data bytes occupy 16..28 and its CRC occupies 29..32.
    badCrc[30] ^= 1; // inside the IHDR CRC
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"bad CRC", badCrc},
        {"unknown interlace", with([](PngRaw& p) { p.interlace = 2; })},
        {"bad filter", with([](PngRaw& p) {
             // Filter types stop at 4, so 5 is invalid.
             p.filters = {0, 5, 0, 0};
         })},
        {"index past palette", with([](PngRaw& p) { p.pixels[5] = 2; })},
        {"no palette", with([](PngRaw& p) { p.palette.clear(); })},
        {"zero width", with([](PngRaw& p) { p.width = 0; })},
        {"bad depth", with([](PngRaw& p) { p.bitDepth = 16; })},
        {"short data", with([](PngRaw& p) { p.pixels.resize(12); })},
        {"huge size", with([](PngRaw& p) {
             p.width = 8000;
             p.height = 8000;
         })},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodePng(c.data, img, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Every truncated prefix is refused.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decodePng(Bytes(good.begin(), good.begin() + n), img)) << "prefix " << n;
}

TEST(Compare, ToleranceAndMessages) {
    Image a(4, 3), b(4, 3);
    a.fill(100, 100, 100);
    b.fill(100, 100, 100);
    EXPECT_TRUE(compareImages(a, b).same);
    a.set(2, 1, 103, 100, 100);
    CompareResult strict = compareImages(a, b);
    EXPECT_FALSE(strict.same);
    EXPECT_EQ(strict.differing, 1u);
    EXPECT_EQ(strict.maxDelta, 3);
    // The message names the pixel and its colour as #RRGGBBAA: 103, 100, 100, 255 is #676464FF.
    EXPECT_NE(strict.message.find("(2,1)"), std::string::npos) << strict.message;
    EXPECT_NE(strict.message.find("#676464FF"), std::string::npos) << strict.message;
    // The tolerance is inclusive, so a difference of exactly 3 passes.
    EXPECT_TRUE(compareImages(a, b, 3).same);
    a.set(0, 0, 100, 100, 100, 90); // alpha counts too
    // An alpha of 90 against 255 exceeds the tolerance.
    EXPECT_FALSE(compareImages(a, b, 3).same);
    CompareResult size = compareImages(Image(4, 4), b);
    EXPECT_FALSE(size.same);
    EXPECT_NE(size.message.find("4x4"), std::string::npos);
}

TEST(Compare, QuantizedReferenceMatchesA565Rendering) {
    Image ref(2, 1);
    ref.set(0, 0, 0x7B, 0x3D, 0xC6);
    ref.set(1, 0, 255, 255, 255);
    uint16_t px[2] = {pack565(0x7B, 0x3D, 0xC6), 0xFFFF};
    Image rendered = imageFrom565({px, 2, 1, 0, nullptr, 0});
    // Packing and expanding 0x7B and 0xC6 restores them, but green 0x3D keeps only the six bits
    // 001111, which expand to 0x3C. quantizeTo565 applies the same round trip to the reference, so
    // the two then match.
    EXPECT_FALSE(compareImages(rendered, ref).same);
    EXPECT_TRUE(compareImages(rendered, quantizeTo565(ref)).same);
}

TEST(Compare, ReferenceMismatchWritesActualAndDiffPictures) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    Image ref(8, 8);
    ref.fill(0, 0, 255);
    std::string refPath = dir.file("shape.png");
    ASSERT_TRUE(writePng(refPath, ref));

    CompareResult same = compareWithReference(ref, refPath);
    EXPECT_TRUE(same.same) << same.message;
    // A match writes no pictures.
    EXPECT_FALSE(exists(dir.file("shape.actual.png")));

    Image actual = ref;
    actual.set(3, 5, 0, 0, 250);
    actual.set(6, 6, 255, 0, 0);
    // At (3,5), blue 250 against 255 is exactly within 5, so only (6,6) counts as differing.
    CompareResult r = compareWithReference(actual, refPath, CompareOptions::withTolerance(5));
    EXPECT_FALSE(r.same);
    EXPECT_EQ(r.differing, 1u);
    EXPECT_NE(r.message.find(refPath), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("shape.diff.png"), std::string::npos) << r.message;
    Image writtenActual, diff;
    ASSERT_TRUE(readPng(dir.file("shape.actual.png"), writtenActual));
    EXPECT_TRUE(compareImages(writtenActual, actual).same);
    ASSERT_TRUE(readPng(dir.file("shape.diff.png"), diff));
    EXPECT_EQ((std::array<int, 3>{diff.at(6, 6)[0], diff.at(6, 6)[1], diff.at(6, 6)[2]}),
              (std::array<int, 3>{255, 0, 0}))
        << "beyond the tolerance: red";
    EXPECT_EQ((std::array<int, 3>{diff.at(3, 5)[0], diff.at(3, 5)[1], diff.at(3, 5)[2]}),
              (std::array<int, 3>{255, 255, 0}))
        << "within the tolerance: yellow";
    EXPECT_EQ(diff.at(0, 0)[0], diff.at(0, 0)[1]) << "equal pixels: grey";

    // A match removes the stale pictures; a given output folder takes them instead.
    EXPECT_TRUE(compareWithReference(ref, refPath).same);
    EXPECT_FALSE(exists(dir.file("shape.actual.png")));
    EXPECT_FALSE(exists(dir.file("shape.diff.png")));
    std::filesystem::create_directory(dir.file("out"));
    // Tolerance 0, with the output folder as the second field.
    EXPECT_FALSE(compareWithReference(actual, refPath, {0, dir.file("out")}).same);
    EXPECT_TRUE(exists(dir.file("out/shape.diff.png")));
}

TEST(Compare, MissingReferenceWritesTheActualPictureForReview) {
    TempDir dir;
    Image img(2, 2);
    // A reference that is missing fails the compare and leaves the actual picture beside its path,
    // where it can be checked and kept.
    CompareResult r = compareWithReference(img, dir.file("new.png"));
    EXPECT_FALSE(r.same);
    EXPECT_NE(r.message.find("new.actual.png"), std::string::npos) << r.message;
    EXPECT_TRUE(exists(dir.file("new.actual.png")));
}

TEST(Compare, RelativeReferencesComeFromTheSourceTree) {
    // On failure the message prints the folder that sourcePath resolves against.
    EXPECT_TRUE(exists(sourcePath("tests/support/image_compare.h"))) << sourceDir();
}
