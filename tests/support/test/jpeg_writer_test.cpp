// JPEG data for the bitmap tags: complete and abbreviated streams, read back through libjpeg,
// and the JPEG3 tag's alpha plane.
#include "jpeg_writer.h"
#include "swf_writer.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace swftest;

namespace {

// Width and height must each be at least 2, because both are divided by one less than themselves.
Image gradient(uint32_t w, uint32_t h) {
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img.set(x, y, static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                    128);
    return img;
}

// Any 0xFF followed by the marker byte counts, wherever it lies in the stream.
bool hasMarker(const Bytes& b, uint8_t marker) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker)
            return true;
    return false;
}

constexpr uint8_t SOI = 0xD8, EOI = 0xD9, SOF0 = 0xC0, DHT = 0xC4, DQT = 0xDB;

} // namespace

TEST(Jpeg, CompleteStreamDecodesCloseToThePicture) {
    Image img = gradient(32, 16);
    Bytes jpg = encodeJpeg(img, 95);
    ASSERT_GT(jpg.size(), 4u);
    EXPECT_EQ((Bytes{jpg[0], jpg[1]}), (Bytes{0xFF, SOI}));
    EXPECT_EQ((Bytes{jpg[jpg.size() - 2], jpg.back()}), (Bytes{0xFF, EOI}));
    Image back;
    std::string error;
    ASSERT_TRUE(decodeJpeg(jpg, back, &error)) << error;
    // The tolerance of 16 absorbs JPEG loss at quality 95.
    CompareResult r = compareImages(back, img, 16);
    EXPECT_TRUE(r.same) << r.message;
}

TEST(Jpeg, AbbreviatedPairSplitsTablesFromTheImage) {
    Image img = gradient(24, 24);
    JpegParts parts = encodeJpegAbbreviated(img, 80);
    ASSERT_FALSE(parts.tables.empty());
    ASSERT_FALSE(parts.image.empty());
    EXPECT_TRUE(hasMarker(parts.tables, DQT));
    EXPECT_TRUE(hasMarker(parts.tables, DHT));
    EXPECT_FALSE(hasMarker(parts.tables, SOF0));
    EXPECT_TRUE(hasMarker(parts.image, SOF0));
    EXPECT_FALSE(hasMarker(parts.image, DQT));

    Image withTables, whole;
    std::string error;
    // The tables stream is given separately. Decoding at the same quality must give exactly the
    // pixels of the complete stream.
    ASSERT_TRUE(decodeJpeg(parts.image, withTables, &error, &parts.tables)) << error;
    ASSERT_TRUE(decodeJpeg(encodeJpeg(img, 80), whole));
    EXPECT_TRUE(compareImages(withTables, whole).same) << "same tables, same pixels";
    EXPECT_FALSE(decodeJpeg(parts.image, withTables, &error)) << "no tables: refused";
    EXPECT_FALSE(error.empty());
}

TEST(Jpeg, DamagedDataIsRefused) {
    Image img;
    std::string error;
    EXPECT_FALSE(decodeJpeg({}, img, &error));
    // Start and end markers with nothing between them hold no image.
    EXPECT_FALSE(decodeJpeg({0xFF, 0xD8, 0xFF, 0xD9}, img, &error));
    Bytes jpg = encodeJpeg(gradient(8, 8));
    EXPECT_FALSE(decodeJpeg(Bytes(jpg.begin(), jpg.begin() + 20), img, &error));
}

TEST(Jpeg, Jpeg3TagCarriesTheAlphaPlaneAfterTheImage) {
    Image img = gradient(4, 2);
    Bytes jpg = encodeJpeg(img);
    Bytes alpha = {0, 32, 64, 96, 128, 160, 192, 255};
    Tag t = defineBitsJpeg3(3, jpg, alpha);
    ASSERT_EQ(t.code, tag::DefineBitsJPEG3);
    // After two leading bytes comes a little-endian 32-bit offset equal to the JPEG length. The
    // JPEG data starts at 6 and the zlib-compressed alpha plane follows it, with one byte for each
    // of the 4x2 pixels.
    uint32_t offset = t.body[2] | t.body[3] << 8 | t.body[4] << 16 | static_cast<uint32_t>(t.body[5]) << 24;
    ASSERT_EQ(offset, jpg.size());
    EXPECT_TRUE(std::equal(jpg.begin(), jpg.end(), t.body.begin() + 6));
    Bytes plane(alpha.size());
    uLongf size = plane.size();
    const uint8_t* z = t.body.data() + 6 + offset;
    ASSERT_EQ(uncompress(plane.data(), &size, z, t.body.size() - 6 - offset), Z_OK);
    EXPECT_EQ(plane, alpha);
}
