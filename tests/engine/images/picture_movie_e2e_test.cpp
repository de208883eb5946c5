// Picture files opened as movies: a PNG, a JPEG and a GIF file each probe as their slot kind
// and decode, through the tag parser's picture path, into bitmap 1 of their slot; a damaged
// picture is reported once as "Image Parsing Error" and leaves the movie empty.
#include <gtest/gtest.h>

#include <cstring>

#include "../loader/parser_fixture.h"
#include "gif_test_util.h"
#include "image_compare.h"
#include "jpeg_writer.h"
#include "qva_parserImage.h"
#include "test_host_player.h"

namespace {

using swftest::Bytes;

class PictureMovieTest : public ParserTest {
protected:
    // Opens the file as the main movie of a cache, as the player does for any movie.
    void open(const std::string& name, const Bytes& file, uint32_t expectedKind)
    {
        testhost_writeFile(host, name, file);
        path = name;
        ASSERT_EQ(0, qva_cacheProbe(nullptrCache(), path.c_str(), &probe));
        ASSERT_EQ(expectedKind, probe.kind);
        timeline = qva_streamOpenFile(heap(), path.c_str(), probe.firstTagOffset);
        ASSERT_NE(nullptr, timeline);
        cache = qva_cacheCreate(heap(), timeline, path.c_str(), probe.kind, probe.version, probe.fileLength, 0, 0,
                                path.c_str(), 0);
        ASSERT_NE(nullptr, cache);
        pool = static_cast<ActorsPool*>(qv_knlMalloc(heap(), sizeof(ActorsPool)));
        std::memset(static_cast<void*>(pool), 0, sizeof(ActorsPool));
        pool->engine = heap();
        pool->cache = cache;
        context = qva_cacheCreateParseContext(heap(), cache, nullptr);
        ASSERT_NE(nullptr, context);
        context->pool = pool;
    }
    const VisBitmapRecord* bitmap1()
    {
        return static_cast<const VisBitmapRecord*>(qva_cacheGetCharacter(cache, 1, 0, context));
    }
    static const uint8_t* px(const VisBitmapRecord* r) { return reinterpret_cast<const uint8_t*>(r) + r->pixelOffset; }
};

TEST_F(PictureMovieTest, PngBecomesBitmapOne)
{
    swftest::Image img(40, 30, true);
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 200, x < 20 ? 255 : 128);
        }
    }
    open("picture.png", swftest::encodePng(img), QVA_SLOT_PNG);
    EXPECT_EQ(1, qva_parserDecodeImageMovie(context, timeline, QVA_SLOT_PNG));
    const VisBitmapRecord* b = bitmap1();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(QVA_BITMAP_TYPE_LOSSLESS2, b->type);
    EXPECT_EQ(QVA_BITMAP_TYPE_LOSSLESS2, qva_cacheCharacterType(cache, 1, 0));
    EXPECT_EQ(40, b->width);
    EXPECT_EQ(30, b->height);
    EXPECT_EQ(1, b->hasAlpha);
    const uint8_t* p = px(b);
    EXPECT_EQ(255, p[0]);
    EXPECT_EQ(swftest::pack565(0, 0, 200), p[1] | (p[2] << 8));
    // Alpha 128 is premultiplied.
    uint8_t one[3] = {128, 0, 0};
    uint16_t c = swftest::pack565(120, 0, 200);
    one[1] = static_cast<uint8_t>(c);
    one[2] = static_cast<uint8_t>(c >> 8);
    qva_parserImagePremultiply(one, 1);
    EXPECT_EQ(0, std::memcmp(one, p + 20 * 3, 3));
}

TEST_F(PictureMovieTest, JpegBecomesBitmapOne)
{
    swftest::Image img(32, 24);
    img.fill(250, 10, 10);
    Bytes jpeg = swftest::encodeJpeg(img, 90);
    open("picture.jpg", jpeg, QVA_SLOT_JPEG);
    EXPECT_EQ(1, qva_parserDecodeImageMovie(context, timeline, QVA_SLOT_JPEG));
    const VisBitmapRecord* b = bitmap1();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(QVA_BITMAP_TYPE_JPEG2, b->type);
    EXPECT_EQ(32, b->width);
    swftest::Image ref;
    ASSERT_TRUE(swftest::decodeJpeg(jpeg, ref));
    EXPECT_EQ(swftest::pack565(ref.rgba[0], ref.rgba[1], ref.rgba[2]), px(b)[0] | (px(b)[1] << 8));
}

TEST_F(PictureMovieTest, GifBecomesBitmapOne)
{
    imgtest::GifFrame f;
    f.width = 10;
    f.height = 6;
    f.minCodeSize = 2;
    f.indices.assign(60, 2);
    open("picture.gif", imgtest::gifFile(10, 6, {0, 0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9}, {f}), QVA_SLOT_GIF);
    EXPECT_EQ(1, qva_parserDecodeImageMovie(context, timeline, QVA_SLOT_GIF));
    const VisBitmapRecord* b = bitmap1();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(QVA_BITMAP_TYPE_LOSSLESS, b->type);
    EXPECT_EQ(0, b->hasAlpha);
    EXPECT_EQ(0x001F, px(b)[0] | (px(b)[1] << 8));
}

TEST_F(PictureMovieTest, DamagedPictureIsReportedOnceAndLeavesTheMovieEmpty)
{
    swftest::Image img(16, 16);
    img.fill(1, 2, 3);
    Bytes png = swftest::encodePng(img);
    png.resize(png.size() - 30);
    open("broken.png", png, QVA_SLOT_PNG);
    EXPECT_EQ(1, qva_parserDecodeImageMovie(context, timeline, QVA_SLOT_PNG));
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 1, 0));
    const auto& errors = testhost_player(host).errors;
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(-40, errors[0].first);
    EXPECT_EQ("Image Parsing Error", errors[0].second);
    testhost_playerForget(host);
}

} // namespace
