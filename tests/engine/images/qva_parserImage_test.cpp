// Bitmap definitions through the tag parser and the cache: lossless formats with their padding
// rules, JPEGTables + DefineBits, JPEG2, JPEG3 with an alpha plane, hostile lengths, and
// picture files made into bitmap 1.
#include <gtest/gtest.h>

#include <cstring>

#include "../loader/parser_fixture.h"
#include "gif_test_util.h"
#include "image_compare.h"
#include "jpeg_writer.h"
#include "qva_parserImage.h"

namespace {

using swftest::Bytes;

// Runs a list of tags through the parser with the image tag handlers installed, and keeps each
// tag's result for the checks.
class ImageTagTest : public ParserTest {
protected:
    void loadTags(const std::vector<swftest::Tag>& tags)
    {
        swftest::Movie m;
        for (const auto& tg : tags) {
            m.add(tg);
        }
        m.add(swftest::showFrame());
        load(m, false);
        // The handlers go into the table after load and before walk, so the walk sends each image
        // tag to its own parser. The tables tag uses the length-only wrapper; the bitmap tags use
        // the wrapper that also passes an offset.
        table[6].handler = qva_tagWithLengthOffset<qva_parserImageDefineBits>;
        table[8].handler = qva_tagWithLength<qva_parserJpegTables>;
        table[20].handler = qva_tagWithLengthOffset<qva_parserImageDefineBitsLossless>;
        table[21].handler = qva_tagWithLengthOffset<qva_parserImageDefineBitsJpeg2>;
        table[35].handler = qva_tagWithLengthOffset<qva_parserImageDefineBitsJpeg3>;
        table[36].handler = qva_tagWithLengthOffset<qva_parserImageDefineBitsLossless2>;
        results = walk(timeline, 0);
    }
    // Returns the cached record for id, or null when the tag failed and nothing was cached.
    const VisBitmapRecord* bitmap(uint16_t id)
    {
        return static_cast<const VisBitmapRecord*>(qva_cacheGetCharacter(cache, id, 0, context));
    }
    // Pixels start pixelOffset bytes past the record's start; at16 reads pixel i as a
    // little-endian 16-bit value.
    static const uint8_t* px(const VisBitmapRecord* r) { return reinterpret_cast<const uint8_t*>(r) + r->pixelOffset; }
    static uint16_t at16(const VisBitmapRecord* r, uint32_t i) { return static_cast<uint16_t>(px(r)[2 * i] | (px(r)[2 * i + 1] << 8)); }
    std::vector<int32_t> results;
};

TEST_F(ImageTagTest, LosslessFormatsAndPaddingRules)
{
    // Format 3, w = 5: rows of 8 index bytes, 3 padding bytes skipped.
    Bytes mapped = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Bytes rows = {0, 1, 2, 1, 0, 9, 9, 9, 2, 2, 1, 1, 0, 9, 9, 9};
    mapped.insert(mapped.end(), rows.begin(), rows.end());
    // Format 4, w = 3: 0x7FFF white, 0x03E0 full green, 0x7C00 red, then a padding pixel.
    Bytes pix15 = {0x7F, 0xFF, 0x03, 0xE0, 0x7C, 0x00, 0x12, 0x34};
    Bytes rgba = {10, 20, 30, 255, 200, 100, 50, 128};
    loadTags({swftest::defineBitsLossless(1, 3, 5, 2, mapped, 3), swftest::defineBitsLossless(2, 4, 3, 1, pix15),
              swftest::defineBitsLosslessRgba(3, 2, 1, rgba, 1), swftest::defineBitsLosslessRgba(4, 2, 1, rgba, 2)});
    const VisBitmapRecord* b = bitmap(1);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(QVA_BITMAP_TYPE_LOSSLESS, b->type);
    EXPECT_EQ(sizeof(VisBitmapRecord), b->pixelOffset);
    EXPECT_EQ(5u * 2 * 2, b->pixelBytes);
    EXPECT_EQ(0, b->hasAlpha);
    const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F;
    // Row one indexes 0 1 2 1 0 and row two 2 2 1 1 0, so the table's red, green and blue come out
    // as RGB565 in that order. pixelBytes is 5 x 2 pixels at 2 bytes each.
    const uint16_t want[10] = {red, green, blue, green, red, blue, blue, green, green, red};
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(want[i], at16(b, i)) << i;
    }
    b = bitmap(2);
    ASSERT_NE(nullptr, b);
    // 15-bit channels widen to 565 by shifting green left one place, so 31 becomes 62 rather than
    // 63. White reads 0xFFDF, and full green reads 0x07C0, not 0x07E0. The fourth pixel, 0x1234,
    // only pads the row to an even width.
    EXPECT_EQ(0xFFDF, at16(b, 0));
    EXPECT_EQ(0x07C0, at16(b, 1));
    EXPECT_EQ(0xF800, at16(b, 2));
    b = bitmap(3);
    ASSERT_NE(nullptr, b);
    // Bitmap 3 goes through the tag without alpha, so only the colour of the first RGBA pixel is
    // kept, as 565.
    EXPECT_EQ(swftest::pack565(10, 20, 30), at16(b, 0));
    b = bitmap(4);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(QVA_BITMAP_TYPE_LOSSLESS2, b->type);
    EXPECT_EQ(1, b->hasAlpha);
    // With alpha each pixel takes three bytes, alpha first and then the 565 colour. Two pixels
    // make 6 bytes, and px[3] is the second pixel's alpha.
    EXPECT_EQ(6u, b->pixelBytes);
    EXPECT_EQ(255, px(b)[0]);
    EXPECT_EQ(128, px(b)[3]);   // as stored (the writer premultiplied)
}

TEST_F(ImageTagTest, Lossless2ColourMappedWithAlphaAndIndicesBeyondTheTable)
{
    // Two RGBA table entries: opaque red, then blue at alpha 128.
    Bytes table = {255, 0, 0, 255, 0, 0, 255, 128};
    Bytes rows = {0, 1, 7, 0};   // w = 3, padded to 4; index 7 is beyond the two colours
    table.insert(table.end(), rows.begin(), rows.end());
    loadTags({swftest::defineBitsLossless(5, 3, 3, 1, table, 2, 2)});
    const VisBitmapRecord* b = bitmap(5);
    ASSERT_NE(nullptr, b);
    const uint8_t* p = px(b);
    EXPECT_EQ(255, p[0]);
    EXPECT_EQ(0xF800, p[1] | (p[2] << 8));
    EXPECT_EQ(128, p[3]);
    // Table pixels read as alpha then colour. The blue entry keeps 0x001F at alpha 128, so table
    // colours are not scaled by alpha on this path.
    EXPECT_EQ(0x001F, p[4] | (p[5] << 8));
    // The pixel for index 7 comes out all zero: alpha and colour both 0.
    EXPECT_EQ(0, p[6] | p[7] | p[8]);
}

TEST_F(ImageTagTest, LosslessGrowsItsBufferAndRefusesBadHeads)
{
    // More data than the computed size: the buffer doubles and the decode succeeds.
    Bytes big(4 * 64, 0x44);
    // Bitmap 6 asks for 2 x 2 pixels yet carries 256 bytes. Bitmaps 7 to 9 each break one rule of
    // the head and must leave nothing cached.
    loadTags({swftest::defineBitsLossless(6, 5, 2, 2, big), swftest::defineBitsLossless(7, 5, 0, 2, Bytes(16, 1)),
              swftest::defineBitsLossless(8, 9, 2, 2, Bytes(16, 1)), swftest::defineBitsLossless(9, 4, 2, 2, Bytes(8, 1), 0, 2)});
    const VisBitmapRecord* b = bitmap(6);
    ASSERT_NE(nullptr, b);
    // The last of the four pixels is still the uniform 0x44 grey, so the oversized data decoded in
    // full.
    EXPECT_EQ(swftest::pack565(0x44, 0x44, 0x44), at16(b, 3));
    EXPECT_EQ(nullptr, bitmap(7));   // width 0
    EXPECT_EQ(nullptr, bitmap(8));   // unknown format
    EXPECT_EQ(nullptr, bitmap(9));   // format 4 in DefineBitsLossless2
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 7, 0));
}

TEST_F(ImageTagTest, JpegTagsAndTables)
{
    swftest::Image img(20, 12);
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 20; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 12), static_cast<uint8_t>(y * 20), 90);
        }
    }
    // The same 20 x 12 gradient is encoded twice at quality 80. One encoding is split into tables
    // and image data; the other is a whole stream, whose decoding is the reference for every tag.
    swftest::JpegParts parts = swftest::encodeJpegAbbreviated(img, 80);
    Bytes whole = swftest::encodeJpeg(img, 80);
    swftest::Image ref;
    ASSERT_TRUE(swftest::decodeJpeg(whole, ref));
    Bytes alpha(20 * 12);
    for (size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = static_cast<uint8_t>(i);
    }
    // A second tables tag, from a quality 20 encoding, follows the first; the length check shows
    // that only the first is kept.
    Bytes otherTables = swftest::encodeJpegAbbreviated(img, 20).tables;
    // Bitmap 1 needs the stored tables to decode its abbreviated data, bitmap 2 is self-contained,
    // and bitmap 3 adds one alpha byte per pixel counting from 0 to 239.
    loadTags({swftest::jpegTables(parts.tables), swftest::jpegTables(otherTables), swftest::defineBits(1, parts.image),
              swftest::defineBitsJpeg2(2, whole), swftest::defineBitsJpeg3(3, whole, alpha)});
    uint16_t handle = 0, length = 0;
    qva_cacheGetJpegTables(cache, 0, &handle, &length);
    EXPECT_EQ(parts.tables.size() - 2, length);   // the first tables, without their EOI
    for (uint16_t id : {1, 2, 3}) {
        const VisBitmapRecord* b = bitmap(id);
        ASSERT_NE(nullptr, b) << id;
        EXPECT_EQ(20, b->width);
        EXPECT_EQ(12, b->height);
        // With alpha the pixel is alpha then colour, so in either layout the colour sits in the
        // last two bytes.
        uint32_t size = b->hasAlpha ? 3 : 2;
        for (uint32_t i = 0; i < 240; ++i) {
            const uint8_t* r = &ref.rgba[i * 4];
            const uint8_t* p = px(b) + i * size;
            ASSERT_EQ(swftest::pack565(r[0], r[1], r[2]), p[size - 2] | (p[size - 1] << 8)) << id << " " << i;
            if (b->hasAlpha) {
                ASSERT_EQ(alpha[i], p[0]);
            }
        }
    }
    EXPECT_EQ(QVA_BITMAP_TYPE_BITS, bitmap(1)->type);
    EXPECT_EQ(QVA_BITMAP_TYPE_JPEG2, bitmap(2)->type);
    EXPECT_EQ(QVA_BITMAP_TYPE_JPEG3, bitmap(3)->type);
}

TEST_F(ImageTagTest, HostileJpegTags)
{
    swftest::Image img(8, 8);
    img.fill(10, 200, 30);
    Bytes whole = swftest::encodeJpeg(img, 80);
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    swftest::Tag jpeg3 = swftest::defineBitsJpeg3(3, whole, Bytes(64, 1));
    jpeg3.body[2] = 0xFF;   // alpha data offset far past the tag
    jpeg3.body[5] = 0x7F;
    swftest::Tag bigAlpha = swftest::defineBitsJpeg3(4, whole, Bytes(65, 1));   // one byte more than 8 x 8
    swftest::Tag shortTables = swftest::jpegTables(Bytes{0xFF});
    loadTags({swftest::defineBits(5, whole), swftest::defineBitsJpeg2(1, cut), swftest::defineBitsJpeg2(2, Bytes{1, 2, 3}),
              jpeg3, bigAlpha, shortTables});
    // The one-byte tables tag was added last, so its result is the last one walked.
    EXPECT_EQ(QVA_ERR_OTHER, results.back());   // tables of one byte are not kept
    // The direct call below mimics a parse made on first use, after rewinding the timeline.
    context->parseNow = 1;   // as the cache parses on first use
    qva_streamSeek(timeline, 0, QVWA_SEEK_SET);
    std::vector<uint8_t> body = {0x00, 0xC0, 1, 2, 3};   // id 0xC000: not a file id
    ByteStream* s = qva_streamOpenMemory(heap(), body.data(), static_cast<uint32_t>(body.size()), 0);
    // The id is rejected with a data error, yet the stream ends at 5, the length passed, so the
    // whole body is consumed even on failure.
    EXPECT_EQ(QVA_ERR_DATA, qva_parserImageDefineBitsJpeg2(context, s, 5, 0));
    EXPECT_EQ(5, qva_streamTell(s));
    qva_streamClose(s);
    context->parseNow = 0;
    // The cut stream, the three junk bytes, the far alpha offset and the 65-byte alpha plane each
    // leave no bitmap.
    EXPECT_EQ(nullptr, bitmap(1));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 1, 0));   // no half-made record stays
    EXPECT_EQ(nullptr, bitmap(2));
    EXPECT_EQ(nullptr, bitmap(3));
    EXPECT_EQ(nullptr, bitmap(4));
    uint16_t handle = 0, length = 0;
    qva_cacheGetJpegTables(cache, 0, &handle, &length);
    // Handle 0 means no tables were stored.
    EXPECT_EQ(0, handle);
    ASSERT_NE(nullptr, bitmap(5));   // no tables: its own data alone
}

TEST(ImagePremultiply, Examples)
{
    // Three pixels, each alpha then little-endian 565: 0xFFFF at alpha 128, 0x1234 at alpha 0 and
    // 0x1234 at alpha 255.
    uint8_t px[9] = {128, 0xFF, 0xFF, 0, 0x34, 0x12, 255, 0x34, 0x12};
    qva_parserImagePremultiply(px, 3);
    // At alpha 128 each channel roughly halves: red 31 to 15, green 63 to 31, blue 31 to 15, so
    // (15 << 11) | (31 << 5) | 15 = 0x7BEF. Alpha 0 clears the colour and alpha 255 leaves it
    // unchanged.
    EXPECT_EQ(0x7BEF, px[1] | (px[2] << 8));
    EXPECT_EQ(0, px[4] | px[5]);
    EXPECT_EQ(0x1234, px[7] | (px[8] << 8));
}

} // namespace
