// Picture files opened as movies: a PNG, a JPEG and a GIF file each probe as their slot kind
// and decode, through the tag parser's picture path, into bitmap 1 of their slot and shape 2
// at depth 1, which the drawing pass fills with the picture; a damaged picture is reported
// once as "Image Parsing Error" and leaves the movie empty.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../loader/parser_fixture.h"
#include "gif_test_util.h"
#include "image_compare.h"
#include "jpeg_writer.h"
#include "qv_scriptActions.h"
#include "qv_scriptProcess.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_parserImage.h"
#include "qva_parserShape.h"
#include "test_host_player.h"
#include "test_paths.h"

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
    // The picture's frame placed shape 2 on this bare display list: it goes before the pool.
    void TearDown() override
    {
        if (pool != nullptr) {
            qva_actorsPoolDestroyTree(pool, pool->rootFirst);
            qva_actorsPoolFreeRemoved(pool);
        }
        ParserTest::TearDown();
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

// Low-depth pictures, 20 x 60, every row the same packed row: each pixel of bitmap 1 must be
// the expected colour of its column.
class LowDepthPngTest : public PictureMovieTest {
protected:
    void check(uint8_t type, uint8_t depth, const Bytes& palette, const Bytes& row, const uint16_t* columns)
    {
        swftest::PngRaw raw;
        raw.width = 20;
        raw.height = 60;
        raw.colorType = type;
        raw.bitDepth = depth;
        raw.palette = palette;
        for (uint32_t y = 0; y < raw.height; ++y) {
            raw.pixels.insert(raw.pixels.end(), row.begin(), row.begin() + raw.rowBytes());
        }
        open("low.png", swftest::encodePngRaw(raw), QVA_SLOT_PNG);
        ASSERT_EQ(1, qva_parserDecodeImageMovie(context, timeline, QVA_SLOT_PNG));
        const VisBitmapRecord* b = bitmap1();
        ASSERT_NE(nullptr, b);
        const uint8_t* p = px(b);
        for (uint32_t i = 0; i < raw.width * raw.height; ++i) {
            ASSERT_EQ(columns[i % raw.width % 4], p[2 * i] | (p[2 * i + 1] << 8)) << "pixel " << i;
        }
    }
    const uint16_t red = swftest::pack565(255, 0, 0);
    const uint16_t green = swftest::pack565(0, 255, 0);
    const uint16_t blue = swftest::pack565(0, 0, 255);
};

// A two-colour palette of depth 1: 0b01010101 alternates its entries.
TEST_F(LowDepthPngTest, PaletteOfDepthOne)
{
    const uint16_t columns[4] = {red, blue, red, blue};
    check(3, 1, {255, 0, 0, 0, 0, 255}, {0x55, 0x55, 0x50}, columns);
}

// A four-colour palette of depth 2: 0b00011011 gives entries 0, 1, 2, 3.
TEST_F(LowDepthPngTest, PaletteOfDepthTwo)
{
    const uint16_t columns[4] = {red, green, blue, 0xFFFF};
    check(3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, {0x1B, 0x1B, 0x1B, 0x1B, 0x1B}, columns);
}

// Grey of depth 2 is not converted: its pixels are black, never what the heap held before.
TEST_F(LowDepthPngTest, UnconvertedGreyIsBlack)
{
    const uint16_t columns[4] = {0, 0, 0, 0};
    check(0, 2, {}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, columns);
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

// A picture file as the movie of a real display list: its one frame places shape 2, which the
// drawing pass fills with the picture.
class PictureDrawTest : public LoaderTest {
protected:
    void open(const std::string& name, const Bytes& file, uint32_t kind, int16_t w, int16_t h)
    {
        testhost_writeFile(host, name, file);
        ResourceCache probeCache = {};
        probeCache.heap = heap();
        ASSERT_EQ(0, qva_cacheProbe(&probeCache, name.c_str(), &probe));
        ASSERT_EQ(kind, probe.kind);
        timeline = qva_streamOpenFile(heap(), name.c_str(), probe.firstTagOffset);
        ASSERT_NE(nullptr, timeline);
        cache = qva_cacheCreate(heap(), timeline, name.c_str(), probe.kind, probe.version, probe.fileLength, 0, 0,
                                name.c_str(), 0);
        ASSERT_NE(nullptr, cache);
        std::memset(&display, 0, sizeof display);
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        display.w = w;
        display.h = h;
        display.pitch = static_cast<int16_t>(2 * w);
        display.bitsPerPixel = 16;
        display.pixels = pixels.data();
        pool = qva_actorsPoolCreate(heap(), cache, timeline, &display);
        ASSERT_NE(nullptr, pool);
        pool->movieRect = {0, 0, w, h};
        context = qva_cacheCreateParseContext(heap(), cache, pool);
        ASSERT_NE(nullptr, context);
        script = qv_scriptCreateEngine(heap(), nullptr);
        ASSERT_NE(nullptr, script);
        context->script = script;
    }
    // Frees what open() made, so that a test can open another picture.
    void close()
    {
        if (pool != nullptr) {
            qva_actorsPoolDestroy(pool);
        }
        qva_cacheDestroyParseContext(context);
        if (script != nullptr) {
            qv_scriptDestroyEngine(script);
        }
        if (cache != nullptr) {
            qva_cacheDestroy(cache);
        }
        qv_knlFree(heap(), probe.memoryBuffer);
        pool = nullptr;
        context = nullptr;
        script = nullptr;
        cache = nullptr;
        timeline = nullptr;
        probe = {};
    }
    void TearDown() override
    {
        close();
        LoaderTest::TearDown();
    }
    // The frame: shape 2 alone at depth 1, a rectangle of the picture's size filled by bitmap 1.
    void expectShapeTwo(int16_t w, int16_t h)
    {
        ASSERT_EQ(1, qva_parserParseTag(context, timeline));
        Actor* a = pool->rootFirst;
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(nullptr, a->next);
        EXPECT_EQ(2, a->characterId);
        EXPECT_EQ(1, a->depth);
        EXPECT_EQ(QVA_CHAR_SHAPE, a->characterType);
        EXPECT_EQ(QVA_CHAR_SHAPE, qva_cacheCharacterType(cache, 2, 0));
        const auto* head = static_cast<const ShapeDefinitionHead*>(qva_cacheGetCharacter(cache, 2, 0, context));
        ASSERT_NE(nullptr, head);
        EXPECT_EQ(0, head->bounds.x1);
        EXPECT_EQ(w, head->bounds.x2);
        EXPECT_EQ(h, head->bounds.y2);
        ASSERT_EQ(1, head->setCount);
    }
    // Draws the whole display list into the frame.
    swftest::Image draw()
    {
        EXPECT_LE(0, qva_actorsPoolDrawingMakeRendering(pool, nullptr, 0));
        EXPECT_LE(0, qva_actorsPoolDrawingDraw(pool, 1));
        return swftest::imageFrom565({pixels.data(), static_cast<uint32_t>(display.w),
                                      static_cast<uint32_t>(display.h), static_cast<uint32_t>(display.pitch), nullptr,
                                      0});
    }
    void expectReference(const swftest::Image& img, const std::string& name)
    {
        const swftest::CompareResult r =
            swftest::compareWithReference(img, swftest::sourcePath("tests/engine/images/ref/" + name + ".png"));
        EXPECT_TRUE(r.same) << r.message;
    }

    MovieProbe probe = {};
    ByteStream* timeline = nullptr;
    ResourceCache* cache = nullptr;
    ActorsPool* pool = nullptr;
    ParseContext* context = nullptr;
    ScriptEngineContext* script = nullptr;
    FrameInfo display;
    std::vector<uint16_t> pixels;
};

// Four colour bands and a diagonal, so that a flipped, shifted or scaled picture shows.
swftest::Image bands(uint32_t w, uint32_t h)
{
    swftest::Image img(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t band = static_cast<uint8_t>(x * 4 / w);
            const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
            const uint8_t* c = x == y ? colours[3] : colours[band % 3];
            img.set(x, y, c[0], c[1], c[2], 255);
        }
    }
    return img;
}

TEST_F(PictureDrawTest, PngMovieShowsThePicture)
{
    swftest::Image img = bands(40, 30);
    open("picture.png", swftest::encodePng(img), QVA_SLOT_PNG, 40, 30);
    expectShapeTwo(40, 30);
    swftest::Image shown = draw();
    // Exactly the picture, as a 565 frame holds it.
    swftest::CompareResult same = swftest::compareImages(shown, swftest::quantizeTo565(img));
    EXPECT_TRUE(same.same) << same.message;
    expectReference(shown, "picture_png");
}

TEST_F(PictureDrawTest, GifAndJpegMoviesPlaceShapeTwo)
{
    imgtest::GifFrame f;
    f.width = 10;
    f.height = 6;
    f.minCodeSize = 2;
    f.indices.assign(60, 2);
    open("picture.gif", imgtest::gifFile(10, 6, {0, 0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9}, {f}), QVA_SLOT_GIF, 10,
         6);
    expectShapeTwo(10, 6);
    draw();
    uint8_t r = 0, g = 0, b = 0;
    swftest::expand565(pixels[5 * 10 + 9], r, g, b);
    EXPECT_EQ(0, r);
    EXPECT_EQ(255, b);
}

TEST_F(PictureDrawTest, JpegMoviePlacesShapeTwo)
{
    swftest::Image img(32, 24);
    img.fill(250, 10, 10);
    open("picture.jpg", swftest::encodeJpeg(img, 90), QVA_SLOT_JPEG, 32, 24);
    expectShapeTwo(32, 24);
    draw();
    uint8_t r = 0, g = 0, b = 0;
    swftest::expand565(pixels[12 * 32 + 16], r, g, b);
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 40);
}

// Cut and altered picture files still make a movie of one frame: the picture and its shape, or
// a reported error and nothing placed; drawing it never reads outside the bitmap.
TEST_F(PictureDrawTest, DamagedPictureFilesPlayWithoutFaults)
{
    imgtest::GifFrame f;
    f.width = 10;
    f.height = 6;
    f.minCodeSize = 2;
    f.indices.assign(60, 1);
    swftest::Image jpegImage(16, 8);
    jpegImage.fill(10, 200, 30);
    const struct {
        const char* name;
        Bytes file;
        uint32_t kind;
    } pictures[] = {
        {"p.png", swftest::encodePng(bands(12, 9)), QVA_SLOT_PNG},
        {"p.gif", imgtest::gifFile(10, 6, {0, 0, 0, 255, 255, 255}, {f}), QVA_SLOT_GIF},
        {"p.jpg", swftest::encodeJpeg(jpegImage, 80), QVA_SLOT_JPEG},
    };
    std::mt19937 random(1217);
    for (const auto& p : pictures) {
        std::vector<Bytes> variants;
        // The kind is known from the first bytes: cuts keep them.
        for (size_t n = 4; n < p.file.size(); n += 1 + n / 8) {
            variants.emplace_back(p.file.begin(), p.file.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (int i = 0; i < 40; ++i) {
            Bytes b = p.file;
            b[4 + random() % (b.size() - 4)] = static_cast<uint8_t>(random());
            variants.push_back(b);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(std::string(p.name) + " variant " + std::to_string(v));
            open(p.name, variants[v], p.kind, 16, 12);
            int32_t r = qva_parserParseTag(context, timeline);
            EXPECT_TRUE(r == 1 || r == QVA_ERR_MEMORY) << r;
            Actor* a = pool->rootFirst;
            if (a != nullptr) {
                EXPECT_EQ(2, a->characterId);
                EXPECT_EQ(1, qva_cacheIsLoaded(cache, 1, 0));
            }
            draw();
            close();
            testhost_playerForget(host);
        }
    }
}

} // namespace
