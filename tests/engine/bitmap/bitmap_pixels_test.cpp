// BitmapData pixel stores and operations on real buffers of a real engine instance: the pixel
// formats, clipping, the operations' edge cases, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../vgi/vgi_fixture.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qva_actorsPoolInternal.h"

namespace {

// Copies exactly record.pixelBytes bytes, so an empty bitmap gives an empty vector.
std::vector<uint8_t> bytesOf(const BitmapBuffer* b)
{
    const uint8_t* p = qv_bitmapPixels(b);
    return std::vector<uint8_t>(p, p + b->record.pixelBytes);
}

PixelRect rect(int16_t x, int16_t y, uint16_t w, uint16_t h) { return PixelRect{x, y, w, h}; }

}  // namespace

class BitmapPixelsTest : public VgiPlayerTest {
protected:
    void SetUp() override
    {
        // A one-frame movie is started so that a script engine and its allocation context exist
        // for the buffers.
        VgiPlayerTest::SetUp();
        swftest::Movie m;
        m.add(swftest::showFrame());
        start(m);
        eng = qva_actorsPoolScript(pool());
        ASSERT_NE(nullptr, eng);
    }
    void TearDown() override
    {
        // Buffers are freed before the base teardown, while the engine's allocation context still
        // exists.
        for (BitmapBuffer* b : made) {
            qv_knlFree(eng->allocCtx, b);
        }
        VgiPlayerTest::TearDown();
    }
    // Each buffer made is kept in made for TearDown. A failed create is reported and returns null.
    BitmapBuffer* filled(int32_t w, int32_t h, bool transparent, uint32_t argb)
    {
        BitmapBuffer* b = qv_bitmapCreateFilled(eng, w, h, transparent ? 1 : 0, argb);
        EXPECT_NE(nullptr, b);
        if (b != nullptr) {
            made.push_back(b);
        }
        return b;
    }
    // Stored ARGB of each pixel of a row.
    std::vector<uint32_t> row(const BitmapBuffer* b, int32_t y)
    {
        std::vector<uint32_t> out;
        const uint32_t size = qv_bitmapPixelSize(b);
        for (int32_t x = 0; x < b->record.width; ++x) {
            // Pixel (x, y) starts at (y * width + x) * pixel size. Unpacking follows hasAlpha,
            // giving each stored pixel as ARGB without un-premultiplying.
            out.push_back(qv_bitmapUnpackPixel(qv_bitmapPixels(b) + (y * b->record.width + x) * size, b->record.hasAlpha));
        }
        return out;
    }
    KnlAllocTest& allocTest() { return eng->allocCtx->context->allocTest; }

    ScriptEngineContext* eng = nullptr;
    std::vector<BitmapBuffer*> made;
};

TEST_F(BitmapPixelsTest, LayoutAndStoredFormats)
{
    BitmapBuffer* t = filled(2, 2, true, 0x80FF0000);
    EXPECT_EQ(QV_BITMAP_KIND_TRANSPARENT, t->record.type);
    // A transparent pixel takes three bytes: 2 x 2 x 3 = 12.
    EXPECT_EQ(12u, t->record.pixelBytes);
    EXPECT_EQ(qv_bitmapPixels(t), t->record.pixels);
    EXPECT_EQ(qv_bitmapPixels(t), reinterpret_cast<const uint8_t*>(&t->record) + t->record.pixelOffset)
        << "the renderer finds the pixels from the record";
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80}),
              bytesOf(t));

    BitmapBuffer* o = filled(3, 1, false, 0x00FFFFFF);
    EXPECT_EQ(QV_BITMAP_KIND_OPAQUE, o->record.type);
    // An opaque pixel takes two bytes, and the fill's alpha of 0 is not stored.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), bytesOf(o)) << "alpha ignored";
    // White kept as 5-6-5 reads back as 0xF8FCF8; the low bits are not copied up to fill the gap.
    EXPECT_EQ(0xF8FCF8u, qv_bitmapGetPixel(o, 2, 0)) << "low bits are not filled in";

    // Sizes from scripts are bounded; empty bitmaps are fine.
    EXPECT_EQ(nullptr, qv_bitmapCreate(eng, -1, 5, 1));
    // A height one past QV_BITMAP_MAX_SIZE is refused, as is a negative width.
    EXPECT_EQ(nullptr, qv_bitmapCreate(eng, 5, QV_BITMAP_MAX_SIZE + 1, 0));
    // A width of 0 gives a buffer with no pixel bytes, and any read answers 0.
    BitmapBuffer* empty = filled(0, 7, true, 0);
    EXPECT_EQ(0u, empty->record.pixelBytes);
    EXPECT_EQ(0u, qv_bitmapGetPixel32(empty, 0, 0));
}

TEST_F(BitmapPixelsTest, PixelArithmetic)
{
    // Each channel times alpha / 255: 0xFF x 128 / 255 = 0x80, 0x80 x 128 / 255 = 0x40, and 0x40 x
    // 128 / 255 = 0x20.
    EXPECT_EQ(0x80804020u, qv_bitmapPremultiply(0x80FF8040));
    // Back up, each channel is times 255 / alpha: 0x40 x 255 / 128 = 127.5, kept as 0x7F, and 0x20
    // gives 63.75, kept as 0x3F.
    EXPECT_EQ(0x80FF7F3Fu, qv_bitmapUnpremultiply(0x80804020)) << "truncation";
    EXPECT_EQ(0u, qv_bitmapUnpremultiply(0x00FFFFFF));
    EXPECT_EQ(0x10FFFFFFu, qv_bitmapUnpremultiply(0x10F8FCF8)) << "stored channels above alpha stay in range";

    struct Case {
        uint32_t in;
        ColorXform cx;
        uint32_t out;
    };
    // The cases read the fields as four multipliers (red, green, blue, alpha, with 256 as one) and
    // then four offsets. The last case gives red 0x80 x 128 / 256 = 0x40 and green 0x40 x 512 /
    // 256 = 0x80.
    const ColorXform minus100{256, 256, 256, 256, -100, 0, 0, 0};
    const Case cases[] = {
        {0xFF320000, minus100, 0xFF000000},                            // red 50 - 100: 0
        {0xFFC80000, minus100, 0xFF640000},                            // red 200 - 100: 100
        {0x80102030, {256, 256, 256, 256, 0, 250, 0, 200}, 0xFF10FF30}, // pushed above 255: 255
        {0xFF804020, {128, 512, 0, 256, 0, 0, 0, 0}, 0xFF408000},       // multipliers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, qv_bitmapApplyColorTransform(c.in, &c.cx)) << std::hex << c.in;
    }

    // Stored colours lose their low bits; reads un-premultiply.
    BitmapBuffer* t = filled(1, 1, true, 0);
    qv_bitmapSetPixel32(eng, t, 0, 0, 0xFF123456);
    // 4279252048 is 0xFF103450: red 0x12 keeps five bits as 0x10, green 0x34 keeps six bits
    // unchanged, and blue 0x56 keeps five bits as 0x50.
    EXPECT_EQ(4279252048u, qv_bitmapGetPixel32(t, 0, 0));
    qv_bitmapSetPixel32(eng, t, 0, 0, 0x00123456);
    EXPECT_EQ(0u, qv_bitmapGetPixel32(t, 0, 0)) << "alpha 0 reads as 0";
    qv_bitmapSetPixel32(eng, t, 0, 0, 0x80FF0000);
    // Full red at alpha 128 survives the premultiply and un-premultiply round trip exactly.
    EXPECT_EQ(0x80FF0000u, qv_bitmapGetPixel32(t, 0, 0));
    // setPixel keeps the stored alpha.
    qv_bitmapSetPixel(eng, t, 0, 0, 0x0000FF);
    // The blue set by setPixel comes back at the alpha 0x80 already stored.
    EXPECT_EQ(0x800000FFu, qv_bitmapGetPixel32(t, 0, 0));
    EXPECT_EQ(0x0000FFu, qv_bitmapGetPixel(t, 0, 0));
    qv_bitmapSetPixel(eng, t, 5, 0, 0xFFFFFF);
    EXPECT_EQ(0u, qv_bitmapGetPixel(t, 5, 0)) << "outside: nothing, and reads 0";
}

TEST_F(BitmapPixelsTest, FillRectClipsToTheBitmap)
{
    struct Case {
        PixelRect r;
        int32_t x0, y0, x1, y1;  // the filled pixels, inclusive; x0 > x1 for none
    };
    const Case cases[] = {
        {rect(-5, -5, 10, 10), 0, 0, 4, 4},
        {rect(6, 7, 10, 10), 6, 7, 7, 7},
        {rect(2, 3, 1, 2), 2, 3, 2, 4},
        {rect(8, 0, 1, 1), 1, 0, 0, 0},     // starts at the width: nothing
        {rect(-20, 0, 10, 10), 1, 0, 0, 0}, // ends before the bitmap
        {rect(0, 0, 0, 5), 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BitmapBuffer* b = filled(8, 8, false, 0xFFFFFF);
        // Each case fills a fresh 8 x 8 white bitmap so that pixels from earlier cases cannot
        // show.
        qv_bitmapFillRect(eng, b, &c.r, 0xFF0000);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const bool in = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                // 0xF80000 is red as stored and 0xF8FCF8 is white as stored. For rect(6, 7, 10,
                // 10), the fill is clipped to x 6 to 7 and y 7 alone.
                ASSERT_EQ(in ? 0xF80000u : 0xF8FCF8u, qv_bitmapGetPixel(b, x, y))
                    << c.r.x << "," << c.r.y << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(BitmapPixelsTest, ColorBoundsScrollFloodFillAndThreshold)
{
    BitmapBuffer* b = filled(8, 6, true, 0xFFFFFFFF);
    qv_bitmapSetPixel32(eng, b, 3, 4, 0xFF00FF00);
    PixelRect out{};
    // With find 1, the rectangle bounds the pixels whose masked value equals the colour.
    qv_bitmapGetColorBoundsRect(eng, b, 0xFFFFFFFF, 0xFF00FF00, 1, &out);
    EXPECT_EQ("3 4 1 1", std::to_string(out.x) + " " + std::to_string(out.y) + " " + std::to_string(out.width) +
                             " " + std::to_string(out.height));
    // With find 0, it bounds the pixels whose value differs from the colour, here the one green
    // pixel at x 3.
    qv_bitmapGetColorBoundsRect(eng, b, 0xFFFFFFFF, 0xFFFFFFFF, 0, &out);
    EXPECT_EQ(3, out.x);
    EXPECT_EQ(1, out.width) << "the pixels that differ";
    qv_bitmapGetColorBoundsRect(eng, b, 0xFFFFFFFF, 0xFF0000FF, 1, &out);
    EXPECT_EQ(0, out.x + out.y + out.width + out.height) << "no match: the empty rectangle";

    // scroll (dx, dy) on p q r s.
    struct ScrollCase {
        int32_t dx, dy;
        std::vector<uint32_t> after;
    };
    // These values are already in stored form, so the rows compare exactly after the scroll.
    const uint32_t p = 0xFF000000, q = 0xFFF80000, r = 0xFF00FC00, s = 0xFF0000F8;
    // A shift of 2 moves p q to x 2 and 3 and leaves the old p q at the left. A shift of -1 leaves
    // s at the right. Shifts of the full width, down on a single row, zero and INT32_MIN change
    // nothing.
    const ScrollCase scrolls[] = {
        {2, 0, {p, q, p, q}}, {-1, 0, {q, r, s, s}}, {4, 0, {p, q, r, s}}, {0, 1, {p, q, r, s}}, {0, 0, {p, q, r, s}},
        {INT32_MIN, 0, {p, q, r, s}},
    };
    for (const ScrollCase& c : scrolls) {
        BitmapBuffer* line = filled(4, 1, false, 0);
        const uint32_t colours[] = {p, q, r, s};
        for (int32_t x = 0; x < 4; ++x) {
            qv_bitmapSetPixel32(eng, line, x, 0, colours[x]);
        }
        EXPECT_EQ(QV_BITMAP_DONE, qv_bitmapScroll(eng, line, c.dx, c.dy));
        EXPECT_EQ(c.after, row(line, 0)) << c.dx << "," << c.dy;
    }

    // Flood fill: the same colour changes nothing; a wall bounds the area; a whole large
    // bitmap fills without running out of stack.
    BitmapBuffer* f = filled(5, 3, false, 0xFFFFFF);
    const std::vector<uint8_t> before = bytesOf(f);
    // Filling with the colour already there must leave the bytes alone.
    qv_bitmapFloodFill(eng, f, 0, 0, 0xFFFFFF);
    EXPECT_EQ(before, bytesOf(f));
    const PixelRect wall = rect(2, 0, 1, 3);
    qv_bitmapFillRect(eng, f, &wall, 0x000000);
    // Starting right of the black column at x 2, the fill reaches x 3 and 4 on every row but not
    // the left side.
    qv_bitmapFloodFill(eng, f, 4, 1, 0xFF0000);
    EXPECT_EQ((std::vector<uint32_t>{0xFFF8FCF8, 0xFFF8FCF8, 0xFF000000, 0xFFF80000, 0xFFF80000}), row(f, 2));
    // Start points one pixel outside on each side are passed, with no check of the result.
    qv_bitmapFloodFill(eng, f, -1, 0, 0xFF0000);
    qv_bitmapFloodFill(eng, f, 5, 0, 0xFF0000);
    // 60000 pixels from one seed: the fill has to reach the whole buffer.
    BitmapBuffer* big = filled(300, 200, true, 0);
    qv_bitmapFloodFill(eng, big, 150, 100, 0xFF00FF00);
    PixelRect all{};
    // With find 0, the width is 0 when no pixel differs from the fill colour.
    qv_bitmapGetColorBoundsRect(eng, big, 0xFFFFFFFF, 0xFF00FF00, 0, &all);
    EXPECT_EQ(0, all.width) << "every pixel filled";

    // threshold: only the six operations; the count of pixels set.
    BitmapBuffer* th = filled(4, 1, true, 0xFF000000);
    qv_bitmapSetPixel32(eng, th, 1, 0, 0xFF808080);
    const PixelRect whole = rect(0, 0, 4, 1);
    // Starting count at 99 shows that the "===" call writes 0 rather than leaving the count as it
    // was.
    uint32_t count = 99;
    EXPECT_EQ(QV_BITMAP_DONE, qv_bitmapThreshold(eng, th, th, &whole, 0, 0, "===", 0, 0xFFFF0000, 0xFFFFFFFF, 0, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0xFF808080u, qv_bitmapGetPixel32(th, 1, 0));
    // The test is on the red channel alone under mask 0x00FF0000. Red 0x80 is greater than 0x40,
    // so only pixel 1 takes 0xFFFF0000, stored as 0xFFF80000.
    qv_bitmapThreshold(eng, th, th, &whole, 0, 0, ">", 0x00400000, 0xFFFF0000, 0x00FF0000, 0, &count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ((std::vector<uint32_t>{0xFF000000, 0xFFF80000, 0xFF000000, 0xFF000000}), row(th, 0));
    // copySource: pixels that fail the test take the source's.
    BitmapBuffer* src = filled(4, 1, false, 0x0000FF);
    // Pixel 1 equals 0xFFF80000 and becomes green. With copySource 1, the others take the opaque
    // blue source, stored as 0xFF0000F8.
    qv_bitmapThreshold(eng, th, src, &whole, 0, 0, "==", 0xFFF80000, 0xFF00FF00, 0xFFFFFFFF, 1, &count);
    EXPECT_EQ((std::vector<uint32_t>{0xFF0000F8, 0xFF00FC00, 0xFF0000F8, 0xFF0000F8}), row(th, 0));
}

TEST_F(BitmapPixelsTest, MergeCopyChannelCopyPixelsAndHitTest)
{
    const PixelRect one = rect(0, 0, 1, 1);
    const uint32_t none[4] = {0, 0, 0, 0}, full[4] = {255, 255, 255, 255};
    BitmapBuffer* d = filled(1, 1, false, 0x102030);
    BitmapBuffer* s = filled(1, 1, false, 0xF0E0D0);
    const uint32_t d0 = row(d, 0)[0], s0 = row(s, 0)[0];
    qv_bitmapMerge(eng, d, s, &one, 0, 0, none);
    EXPECT_EQ(d0, row(d, 0)[0]) << "multipliers 0 leave the destination";
    qv_bitmapMerge(eng, d, s, &one, 0, 0, full);
    uint8_t expect[2];
    // Per channel: source times 255, plus destination, shifted down by 8.
    auto mix = [](uint32_t a, uint32_t b, uint32_t sh) { return ((((a >> sh) & 255) * 255 + ((b >> sh) & 255)) >> 8) << sh; };
    // The expected colour is packed and unpacked in the two-byte form, so it loses the same low
    // bits as the stored pixel.
    qv_bitmapPackPixel2(mix(s0, d0, 16) | mix(s0, d0, 8) | mix(s0, d0, 0), expect);
    EXPECT_EQ(qv_bitmapUnpackPixel2(expect), row(d, 0)[0]) << "(s x 255 + d) >> 8";

    // copyChannel: red into the alpha of an opaque bitmap changes nothing; into a transparent
    // one it sets the stored alpha; an unknown source channel writes 0.
    BitmapBuffer* red = filled(1, 1, false, 0xFF0000);
    BitmapBuffer* opaque = filled(1, 1, false, 0x00FF00);
    const std::vector<uint8_t> kept = bytesOf(opaque);
    // Channel 1 is copied into channel 8; on an opaque bitmap, which stores no alpha, the bytes
    // stay the same.
    EXPECT_EQ(QV_BITMAP_DONE, qv_bitmapCopyChannel(eng, opaque, red, &one, 0, 0, 1, 8));
    EXPECT_EQ(kept, bytesOf(opaque));
    BitmapBuffer* clear = filled(1, 1, true, 0x00000000);
    qv_bitmapCopyChannel(eng, clear, red, &one, 0, 0, 1, 8);
    // Red reads 0xF8 from the 565 store, and that value ends up in the first stored byte of the
    // transparent pixel.
    EXPECT_EQ(0xF8u, bytesOf(clear)[0]);
    // Source channel 3 is none of the channels, so 0 is written into channel 2, and the green
    // field reads 0.
    qv_bitmapCopyChannel(eng, opaque, red, &one, 0, 0, 3, 2);
    EXPECT_EQ(0u, (row(opaque, 0)[0] >> 8) & 255);
    qv_bitmapCopyChannel(eng, opaque, red, &one, 0, 0, 1, 5);
    EXPECT_EQ(0u, (row(opaque, 0)[0] >> 8) & 255) << "unknown destination channel: nothing";

    // copyPixels within one bitmap reads what was there before.
    BitmapBuffer* strip = filled(4, 1, false, 0);
    qv_bitmapSetPixel32(eng, strip, 0, 0, 0xFFF80000);
    qv_bitmapSetPixel32(eng, strip, 1, 0, 0xFF00FC00);
    const PixelRect first3 = rect(0, 0, 3, 1);
    // The copy reads the original pixels, so red and green move right one place: red, red, green,
    // black. A pixel-by-pixel copy in place would repeat red across the row.
    qv_bitmapCopyPixels(eng, strip, strip, &first3, 1, 0, nullptr, 0, 0, 0);
    EXPECT_EQ((std::vector<uint32_t>{0xFFF80000, 0xFFF80000, 0xFF00FC00, 0xFF000000}), row(strip, 0));
    // Opaque into transparent: alpha 255. With an alpha bitmap (opaque, 2-byte pixels, read in
    // its own format) the merged source keeps its alpha.
    BitmapBuffer* glass = filled(2, 2, true, 0);
    BitmapBuffer* colour = filled(2, 2, true, 0x800000FF);
    BitmapBuffer* alphaMap = filled(1, 1, false, 0);
    const PixelRect two = rect(0, 0, 2, 2);
    // An opaque source written into a transparent bitmap comes in at alpha 255.
    qv_bitmapCopyPixels(eng, glass, red, &one, 1, 1, nullptr, 0, 0, 0);
    EXPECT_EQ(0xFFF80000u, qv_bitmapGetPixel32(glass, 1, 1));
    qv_bitmapCopyPixels(eng, glass, colour, &two, 0, 0, alphaMap, 0, 0, 1);
    // The mask keeps alpha and the upper blue bits, so the check allows for the low bits lost in
    // storage.
    EXPECT_EQ(0x800000FFu & 0xFF0000F0u, qv_bitmapGetPixel32(glass, 0, 0) & 0xFF0000F0u);
    // The alpha bitmap is 1 x 1, so the merge reaches only (0, 0), and the red at (1, 1) stays.
    EXPECT_EQ(0xFFF80000u, qv_bitmapGetPixel32(glass, 1, 1)) << "cut to the 1 x 1 alpha bitmap";

    // hitTest.
    BitmapBuffer* spot = filled(4, 4, true, 0);
    qv_bitmapSetPixel32(eng, spot, 1, 1, 0xFFFF0000);
    const BitmapPoint at{10, 10};
    const BitmapPoint inside{11, 11}, outside{20, 20}, empty{10, 10};
    // spot sits at (10, 10), so the point (11, 11) falls on its opaque pixel (1, 1). The point
    // (10, 10) falls on clear pixel (0, 0), which is not above threshold 0.
    EXPECT_EQ(1, qv_bitmapHitTest(spot, at, 0, nullptr, 255, &inside, nullptr, nullptr));
    EXPECT_EQ(0, qv_bitmapHitTest(spot, at, 0, nullptr, 255, &outside, nullptr, nullptr)) << "outside, threshold 0";
    EXPECT_EQ(0, qv_bitmapHitTest(spot, at, 0, nullptr, 255, &empty, nullptr, nullptr));
    // An opaque bitmap hits anywhere in its rectangle, even at threshold 255.
    EXPECT_EQ(1, qv_bitmapHitTest(red, at, 255, nullptr, 255, &at, nullptr, nullptr)) << "opaque: its rectangle";
    const PixelRect near = rect(13, 13, 5, 5), far = rect(14, 10, 5, 5);
    // near meets spot's area only at (13, 13), a clear pixel, and still answers 1. far starts at x
    // 14, one past spot's last column, and answers 0.
    EXPECT_EQ(1, qv_bitmapHitTest(spot, at, 0, nullptr, 255, nullptr, &near, nullptr));
    EXPECT_EQ(0, qv_bitmapHitTest(spot, at, 0, nullptr, 255, nullptr, &far, nullptr));
    const BitmapPoint over{11, 11}, off{12, 12};
    // red placed at (11, 11) overlaps spot's opaque pixel (1, 1). At (12, 12) it covers only a
    // clear pixel.
    EXPECT_EQ(1, qv_bitmapHitTest(spot, at, 255, &over, 255, nullptr, nullptr, red));
    EXPECT_EQ(0, qv_bitmapHitTest(spot, at, 255, &off, 255, nullptr, nullptr, red));
    EXPECT_EQ(0, qv_bitmapHitTest(spot, at, 255, nullptr, 255, nullptr, nullptr, red)) << "no second point";
}

TEST_F(BitmapPixelsTest, ColorTransformAndClone)
{
    BitmapBuffer* b = filled(2, 1, true, 0x80FF0000);
    const PixelRect left = rect(0, 0, 1, 1);
    const ColorXform half{256, 256, 256, 128, 0, 0, 0, 0};
    // The alpha multiplier 128 halves alpha 0x80 to 0x40, and only the left pixel is inside the
    // rectangle.
    qv_bitmapColorTransform(eng, b, &left, &half);
    EXPECT_EQ(0x40FF0000u, qv_bitmapGetPixel32(b, 0, 0));
    EXPECT_EQ(0x80FF0000u, qv_bitmapGetPixel32(b, 1, 0));
    // An opaque bitmap darkens where the alpha goes down.
    BitmapBuffer* o = filled(1, 1, false, 0xFFFFFF);
    qv_bitmapColorTransform(eng, o, &left, &half);
    EXPECT_EQ(0x78u, qv_bitmapGetPixel(o, 0, 0) >> 16) << "0xF8 x 127 / 255, five bits kept";

    BitmapBuffer* clone = qv_bitmapClone(eng, b);
    ASSERT_NE(nullptr, clone);
    made.push_back(clone);
    EXPECT_EQ(bytesOf(b), bytesOf(clone));
    // A clone starts with no dependents and is not marked disposed.
    EXPECT_EQ(nullptr, clone->dependents);
    EXPECT_EQ(0u, clone->disposed);
}

// Out of memory in clone, copyPixels, copyChannel, scroll or threshold changes no pixel.
TEST_F(BitmapPixelsTest, AllocationFailuresChangeNothing)
{
    BitmapBuffer* b = filled(6, 4, true, 0xFF102030);
    qv_bitmapSetPixel32(eng, b, 0, 0, 0xFFFFFFFF);
    const PixelRect whole = rect(0, 0, 6, 4);
    uint32_t count = 0;
    using Step = std::function<int32_t()>;
    const std::vector<std::pair<std::string, Step>> steps = {
        {"clone", [&] { BitmapBuffer* c = qv_bitmapClone(eng, b); if (c) { qv_knlFree(eng->allocCtx, c); } return c ? 1 : QV_BITMAP_NO_MEMORY; }},
        {"copyPixels", [&] { return qv_bitmapCopyPixels(eng, b, b, &whole, 1, 1, nullptr, 0, 0, 0); }},
        {"copyChannel", [&] { return qv_bitmapCopyChannel(eng, b, b, &whole, 1, 0, 1, 4); }},
        {"scroll", [&] { return qv_bitmapScroll(eng, b, 1, 1); }},
        {"threshold", [&] { return qv_bitmapThreshold(eng, b, b, &whole, 1, 0, "<", 0, 0, 0xFFFFFFFF, 1, &count); }},
    };
    for (const auto& [name, step] : steps) {
        const std::vector<uint8_t> before = bytesOf(b);
        allocTest().count = 0;
        // failNth 1 fails the first allocation each step makes, so every step must report
        // QV_BITMAP_NO_MEMORY.
        allocTest().failNth = 1;
        const int32_t r = step();
        allocTest().failNth = 0;
        EXPECT_EQ(QV_BITMAP_NO_MEMORY, r) << name;
        EXPECT_EQ(before, bytesOf(b)) << name;
        // Run again with no failure set, each step answers 1; the clone step maps a successful
        // clone to 1 itself.
        EXPECT_EQ(1, step()) << name << " works again";
    }
}
