// Bitmap fills: sampling paths and their bounds, repeat tiling on every side of the origin, clip
// mode, the worked figures of the direct, accumulate and edge members, every member combination
// through the selection table, and the dispatch of bitmap fills in the scanline fill.
#include <gtest/gtest.h>

#include "render_test_util.h"
#include "stroke_test_util.h"

namespace {

using rtest::BitmapRecord;
using rtest::CanvasHarness;

// Multipliers of 256 and adds of 0; the clip-mode test expects the span to show the raw index
// values through it, so the samples pass unchanged.
constexpr ColorXform kIdentity{256, 256, 256, 256, 0, 0, 0, 0};

// A bitmap whose pixel value encodes its column and row: (row << 8) | column.
BitmapRecord indexBitmap(uint16_t w, uint16_t h) {
    // The size is computed in size_t, so w * h is not formed in 16 bits; pixels are stored
    // row-major with stride w.
    std::vector<uint16_t> px(static_cast<size_t>(w) * h);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t x = 0; x < w; ++x) {
            // The row goes in the high byte and the column in the low byte, so row 1, column 2
            // reads 0x0102; columns up to 255 fit, which covers the widest bitmap here (200).
            px[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((y << 8) | x);
        }
    }
    BitmapRecord b;
    b.make565(w, h, px);
    // Reaching 0xFFFF would need row 255 and column 255, and every bitmap built here is smaller,
    // so keyed members draw every sample of these bitmaps.
    b.get()->keyColour = 0xFFFF; // no sample has it
    return b;
}

// A row of frame pixels filled with a marker value (0xEEEE by default) and alpha bytes of 7, so a
// test can tell which pixels a member wrote.
struct Row {
    std::vector<uint16_t> frame;
    std::vector<uint8_t> alpha;
    explicit Row(size_t n, uint16_t fill = 0xEEEE) : frame(n, fill), alpha(n, 7) {}
};

// One pixel of an opaque untransformed span in repeat or clip mode.
uint16_t sampleAt(VisBitmapRecord* bmp, const Matrix16& m, bool clipped, int32_t x, int32_t y) {
    // Repeat or clip is chosen by the flag; no fill alpha is passed, unlike the three-argument
    // calls elsewhere.
    VisBitmapFill f = rtest::bitmapFill(bmp, clipped);
    Row r(512);
    // The row holds 512 pixels and the pointer sits at its middle, so any x from -256 to 255
    // indexes inside the vector.
    uint16_t* frameRow = r.frame.data() + 256; // columns -256 .. 255
    // The keyed opaque member paints the single pixel [x, x + 1) of row y with no canvas (direct
    // mode) and no colour transform; since no index sample equals the key colour, the pixel always
    // receives the sample.
    vis_spanBitmapKeyedOpaque(nullptr, frameRow, r.alpha.data() + 256, &f, bmp, x, x + 1, y, nullptr, &m);
    return frameRow[x];
}

// The matrices bracket a window of 655 around 65536 for a and around 0 for b: inside it the
// translation path takes column = x; one step outside, the axis-aligned or general path scales the
// position.
TEST(BitmapSampling, PathBounds) {
    BitmapRecord b = indexBitmap(200, 2);
    struct Case {
        Matrix16 m;
        uint16_t expect;
    };
    const Case cases[] = {
        {{64881, 0, 0, 65536, 0, 0}, 100}, // translation path: column = x
        {{64880, 0, 0, 65536, 0, 0}, 99},  // axis-aligned: (100 a + a/2) >> 16
        {{66191, 0, 0, 65536, 0, 0}, 100},
        {{66192, 0, 0, 65536, 0, 0}, 101},
        {{65536, 655, 0, 65536, 0, 0}, 100},            // skew 655: still a translation
        {{65536, 656, 0, 65536, 0, 0}, (1 << 8) | 100}, // general path: v grows by b
    };
    for (const auto& c : cases) {
        // On failure the message names the a and b entries of the case.
        EXPECT_EQ(c.expect, sampleAt(b.get(), c.m, false, 100, 0)) << c.m.a << " " << c.m.b;
    }
}

TEST(BitmapSampling, TranslationRoundsHalvesAwayFromZero) {
    BitmapRecord b = indexBitmap(64, 1);
    // At x = 10, tx is in 1/16 pixel: 8 (half a pixel) gives column 11, 7 gives 10, -8 gives 9, -7
    // gives 10, 24 (1.5) gives 12 and -24 gives 8.
    const std::pair<int32_t, uint16_t> cases[] = {{8, 11}, {7, 10}, {-8, 9}, {-7, 10}, {24, 12}, {-24, 8}};
    for (const auto& [tx, expect] : cases) {
        EXPECT_EQ(expect, sampleAt(b.get(), Matrix16{65536, 0, 0, 65536, tx, 0}, false, 10, 0)) << tx;
    }
}

TEST(BitmapSampling, RepeatTilesLeftOfAndAboveTheOrigin) {
    BitmapRecord b = indexBitmap(4, 3);
    // txp = -1: pixel 0 samples column 3; y + typ = -1 samples the last row.
    EXPECT_EQ(0x0003, sampleAt(b.get(), Matrix16{65536, 0, 0, 65536, -16, 0}, false, 0, 0));
    // ty = -16 is one pixel up, so row 0 samples row -1, which tiles to row 2 of the three rows:
    // 0x0200.
    EXPECT_EQ(0x0200, sampleAt(b.get(), Matrix16{65536, 0, 0, 65536, 0, -16}, false, 0, 0));
    // At x = -10 and y = -8, repeat tiling takes -10 mod 4 = 2 and -8 mod 3 = 1, hence 0x0102.
    EXPECT_EQ(0x0102, sampleAt(b.get(), Matrix16{65536, 0, 0, 65536, 0, 0}, false, -10, -8));
    // Axis-aligned and general paths tile the same way far left and above.
    EXPECT_EQ(0x0003, sampleAt(b.get(), Matrix16{2 * 65536, 0, 0, 2 * 65536, 0, 0}, false, -1, -2) & 0xFF);
    // An identity, a vertical scale of 2 and a matrix with non-zero b and c; on row -7, above the
    // origin, every sample they produce must stay inside the 4 x 3 bitmap.
    for (const Matrix16& m : {Matrix16{65536, 0, 0, 65536, 0, 0}, Matrix16{65536, 0, 0, 131072, 0, 0},
                              Matrix16{56756, 32768, -32768, 56756, 0, 0}}) {
        VisBitmapFill f = rtest::bitmapFill(b.get(), false);
        Row r(40);
        vis_spanBitmapOpaque(nullptr, r.frame.data(), r.alpha.data(), &f, b.get(), 0, 40, -7, nullptr, &m);
        for (uint16_t p : r.frame) {
            EXPECT_LT(p & 0xFF, 4);
            EXPECT_LT(p >> 8, 3);
        }
    }
    // 3 w + 2 pixels from a tile start: three periods, then columns 0 and 1 (block copies).
    VisBitmapFill f = rtest::bitmapFill(b.get(), false);
    Row r(20);
    // tx = 32 and ty = 16 shift by two pixels right and one down, so x = 2 samples column (2 + 2)
    // % 4 = 0 of row 1; the span [2, 16) is 14 pixels, three periods of 4 plus 2.
    const Matrix16 m{65536, 0, 0, 65536, 16 * 2, 16};
    vis_spanBitmapOpaque(nullptr, r.frame.data(), r.alpha.data(), &f, b.get(), 2, 16, 0, nullptr, &m);
    for (int x = 2; x < 16; ++x) {
        EXPECT_EQ(0x0100 | ((x + 2) % 4), r.frame[x]) << x;
        EXPECT_EQ(255, r.alpha[x]);
    }
    // Pixels just outside [2, 16) keep the marker on both sides.
    EXPECT_EQ(0xEEEE, r.frame[16]);
    EXPECT_EQ(0xEEEE, r.frame[1]);
}

TEST(BitmapSampling, ClipModeTranslation) {
    BitmapRecord b = indexBitmap(4, 2);
    // Runs one member in clip mode over the span [0, 6) of row 0, the translation given in whole
    // pixels and scaled to 1/16 pixel units.
    auto run = [&](VisSpanBitmapFn fn, int32_t tx, int32_t ty) {
        VisBitmapFill f = rtest::bitmapFill(b.get(), true);
        Row r(6);
        const Matrix16 m{65536, 0, 0, 65536, tx * 16, ty * 16};
        fn(nullptr, r.frame.data(), r.alpha.data(), &f, b.get(), 0, 6, 0, &kIdentity, &m);
        return r;
    };
    for (VisSpanBitmapFn fn : {vis_spanBitmapOpaque, vis_spanBitmapKeyedOpaque, vis_spanBitmapAlpha}) {
        const Row r = run(fn, 0, 0);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(x, r.frame[x]);
        }
        // Columns 4 and 5 lie right of the 4-pixel bitmap; the opaque member and the other two
        // differ there.
        if (fn == vis_spanBitmapOpaque) {
            EXPECT_EQ(3, r.frame[4]); // the last column repeats to the end of the span
            EXPECT_EQ(3, r.frame[5]);
            EXPECT_EQ(255, r.alpha[5]);
        } else {
            EXPECT_EQ(0xEEEE, r.frame[4]);
            EXPECT_EQ(0xEEEE, r.frame[5]);
            EXPECT_EQ(7, r.alpha[5]);
        }
        // tx = -2 makes x = 0 and 1 sample columns -2 and -1, which clip mode leaves unpainted; x
        // = 2 to 5 take columns 0 to 3.
        const Row s = run(fn, -2, 0);
        EXPECT_EQ(0xEEEE, s.frame[0]);
        EXPECT_EQ(0xEEEE, s.frame[1]);
        for (int x = 2; x < 6; ++x) {
            EXPECT_EQ(x - 2, s.frame[x]);
        }
        // Row y + typ = h: nothing; a span starting at the bitmap's right edge: nothing, and
        // never the pixel before the span.
        const Row t = run(fn, 0, 2);
        // Both cases leave all six pixels on the marker for each of the three members, including
        // the opaque one that extends the last column in the untranslated run.
        const Row u = run(fn, 6, 0);
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(0xEEEE, t.frame[x]);
            EXPECT_EQ(0xEEEE, u.frame[x]);
        }
    }
}

TEST(BitmapSampling, ClipModeAxisAlignedRowsDifferBetweenDirectAndAccumulate) {
    BitmapRecord b = indexBitmap(4, 8);
    VisBitmapFill f = rtest::bitmapFill(b.get(), true);
    CanvasHarness h;
    ASSERT_TRUE(h.create(8, 1));
    // Scale 2: direct samples row 0 at y 0, accumulate row 1 (pixel centre).
    const Matrix16 half{32768, 0, 0, 131072, 0, 0};
    Row r(8);
    vis_spanBitmapOpaque(&h.canvas, r.frame.data(), r.alpha.data(), &f, b.get(), 0, 4, 0, nullptr, &half);
    EXPECT_EQ(0x0000, r.frame[0] & 0xFF00);
    // The accumulate lines are zeroed so that the accumulate member starts from an empty pixel and
    // writes the sample as it is.
    std::fill(h.canvas.accumLine, h.canvas.accumLine + 8, 0);
    std::fill(h.canvas.coverageLine, h.canvas.coverageLine + 8, 0);
    vis_spanBitmapAccumOpaque(&h.canvas, nullptr, nullptr, &f, b.get(), 0, 4, 0, nullptr, &half);
    // Only the row byte is compared; the pixel-centre rule gives 0.5 x 2 = row 1.
    EXPECT_EQ(0x0100, h.canvas.accumLine[0] & 0xFF00);
    // A vertical flip with ty + 16 y = -80: the truncated quotient 5, minus 1.
    const Matrix16 flip{65536, 0, 0, -65536, -80, -80};
    Row s(8);
    // tx = -80 shifts x = 5 onto column 0, so the row byte alone tells which row the flip chose.
    vis_spanBitmapAlpha(&h.canvas, s.frame.data(), s.alpha.data(), &f, b.get(), 5, 6, 0, nullptr, &flip);
    EXPECT_EQ(0x0400, s.frame[5] & 0xFF00);
}

TEST(BitmapSampling, SubPixelSwitchInTheGeneralPath) {
    // Clip mode, general path: small positions use the sub-pixel start (tx in 1/16 pixel counts),
    // huge ones the whole-pixel form; both stay inside the bitmap.
    BitmapRecord b = indexBitmap(16, 16);
    VisBitmapFill f = rtest::bitmapFill(b.get(), true);
    // b and c non-zero send this through the general path; tx = 7 and ty = 3 are fractions of a
    // pixel.
    const Matrix16 rot{56756, 32768, -32768, 56756, 7, 3};
    Row r(64);
    vis_spanBitmapKeyedOpaque(nullptr, r.frame.data(), r.alpha.data(), &f, b.get(), 0, 64, 5, nullptr, &rot);
    int drawn = 0;
    for (uint16_t p : r.frame) {
        if (p != 0xEEEE) {
            ++drawn;
            EXPECT_LT(p & 0xFF, 16);
            EXPECT_LT(p >> 8, 16);
        }
    }
    // More than five samples must land in the bitmap, so the check above is not met trivially by
    // an unpainted row.
    EXPECT_GT(drawn, 5);
    // Translations near the int32 limits; no pixel need be drawn, but any that is must still come
    // from inside the 16 x 16 bitmap.
    const Matrix16 far{56756, 32768, -32768, 56756, 0x7FFFFFF0, -0x7FFFFFF0};
    Row s(64);
    vis_spanBitmapKeyedOpaque(nullptr, s.frame.data(), s.alpha.data(), &f, b.get(), 0, 64, 5, nullptr, &far);
    for (uint16_t p : s.frame) {
        if (p != 0xEEEE) {
            EXPECT_LT(p & 0xFF, 16);
            EXPECT_LT(p >> 8, 16);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel figures

TEST(BitmapMembers, DirectFigures) {
    BitmapRecord white;
    // A one-pixel bitmap makes the sampled value the same for every matrix.
    white.make565(1, 1, {0xFFFF});
    // The third argument is the fill's alpha; 128 makes the span blend half of the sample over the
    // frame.
    VisBitmapFill half = rtest::bitmapFill(white.get(), false, 128);
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    Row r(2, 0x0000);
    // Frame colour 0 and alpha byte 0, so the results are the plain mix and the fill alpha itself.
    r.alpha[0] = 0;
    vis_spanBitmapAlpha(nullptr, r.frame.data(), r.alpha.data(), &half, white.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(vis_mix565(0, 0xFFFF, 128), r.frame[0]);
    EXPECT_EQ(128, r.alpha[0]);
    // Transform with aMul = aAdd = 0: the members without key I draw nothing.
    const ColorXform gone{256, 256, 256, 0, 0, 0, 0, 0};
    Row s(2, 0x1234);
    VisBitmapFill opaque = rtest::bitmapFill(white.get(), false);
    // Each of the four transform members paints the same two pixels in turn; pixel 0 must come
    // through all of them unchanged, marker alpha included.
    for (VisSpanBitmapFn fn : {vis_spanBitmapOpaqueCxform, vis_spanBitmapAlphaCxform,
                               vis_spanBitmapKeyedOpaqueCxform, vis_spanBitmapKeyedAlphaCxform}) {
        fn(nullptr, s.frame.data(), s.alpha.data(), &opaque, white.get(), 0, 2, 0, &gone, &id);
    }
    EXPECT_EQ(0x1234, s.frame[0]);
    EXPECT_EQ(7, s.alpha[0]);
    // A three-byte sample of alpha 0 leaves the frame pixel unchanged.
    BitmapRecord clear;
    clear.makeAlpha(1, 1, {{0, 0x0000}});
    Row t(1, 0x5555);
    VisBitmapFill cf = rtest::bitmapFill(clear.get(), false);
    vis_spanBitmapAlpha(nullptr, t.frame.data(), t.alpha.data(), &cf, clear.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(0x5555, t.frame[0]);
}

// The edge members take the canvas, column, coverage, fill, row, matrix, bitmap, colour transform
// and pointers to one frame pixel and its alpha byte.
TEST(BitmapMembers, EdgeFigures) {
    BitmapRecord white;
    white.make565(1, 1, {0xFFFF});
    BitmapRecord translucent;
    translucent.makeAlpha(1, 1, {{128, 0x7BEF}});
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    struct Case {
        VisEdgeBitmapFn fn;
        VisBitmapRecord* bmp;
        uint8_t fa;
        uint16_t dst;
        uint8_t cov;
        uint16_t pixel;
        uint8_t alpha;
    };
    // Alpha starts at 0 in every case and ends at the combined weight: coverage 255 gives 255,
    // coverage 128 gives 128, fill alpha 128 at coverage 128 gives 64, and a sample of alpha 128
    // halves each of those.
    const Case cases[] = {
        {vis_edgeBitmapOpaque, white.get(), 255, 0, 255, 0xFFFF, 255},
        {vis_edgeBitmapOpaque, white.get(), 255, 0, 128, 0x7BEF, 128},
        {vis_edgeBitmapOpaque, white.get(), 255, 0, 254, 0xF7DE, 254},
        {vis_edgeBitmapAlpha, white.get(), 128, 0, 255, 0x7BEF, 128},
        {vis_edgeBitmapAlpha, white.get(), 128, 0, 128, 0x39E7, 64},
        {vis_edgeBitmapOpaque, translucent.get(), 255, 0xFFFF, 255, 0xF7DE, 128},
        {vis_edgeBitmapOpaque, translucent.get(), 255, 0xFFFF, 128, 0xF7DE, 64},
    };
    for (const auto& c : cases) {
        VisBitmapFill f = rtest::bitmapFill(c.bmp, false, c.fa);
        uint16_t p = c.dst;
        uint8_t a = 0;
        c.fn(nullptr, 0, c.cov, &f, 0, &id, c.bmp, nullptr, &p, &a);
        EXPECT_EQ(c.pixel, p) << "cov " << int(c.cov);
        EXPECT_EQ(c.alpha, a) << "cov " << int(c.cov);
    }
    // Alpha 0 sample: frame unchanged, alpha byte follows the rule with weight 0.
    BitmapRecord clear;
    clear.makeAlpha(1, 1, {{0, 0}});
    VisBitmapFill f = rtest::bitmapFill(clear.get(), false);
    uint16_t p = 0x1234;
    uint8_t a = 255;
    // Even with weight 0 the alpha byte moves from 255 to 254, so the alpha update is not skipped
    // when the colour is.
    vis_edgeBitmapOpaque(nullptr, 0, 200, &f, 0, &id, clear.get(), nullptr, &p, &a);
    EXPECT_EQ(0x1234, p);
    EXPECT_EQ(254, a);
    // Clip mode: u = w or v = -1 writes nothing, also in accumulate mode.
    CanvasHarness h;
    ASSERT_TRUE(h.create(4, 1));
    VisBitmapFill cf = rtest::bitmapFill(white.get(), true);
    p = 0x1234;
    // Column 1 is u = w of the one-pixel bitmap, and the next call passes row -1; in clip mode
    // neither writes the frame pixel.
    vis_edgeBitmapOpaque(&h.canvas, 1, 255, &cf, 0, &id, white.get(), nullptr, &p, &a);
    vis_edgeBitmapOpaque(&h.canvas, 0, 255, &cf, -1, &id, white.get(), nullptr, &p, &a);
    EXPECT_EQ(0x1234, p);
    // A coverage of 9 is planted so that any write by the accumulate edge member would show; it is
    // given null frame and alpha pointers, as it writes only the canvas lines.
    h.canvas.coverageLine[1] = 9;
    vis_edgeBitmapAccumOpaque(&h.canvas, 1, 255, &cf, 0, &id, white.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(9, h.canvas.coverageLine[1]);
}

TEST(BitmapMembers, AccumulateFolding) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(4, 1));
    BitmapRecord white;
    white.make565(1, 1, {0xFFFF});
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    VisBitmapFill f = rtest::bitmapFill(white.get(), false);
    // Zeroes the first four columns of both accumulate lines so each block below starts from empty
    // pixels.
    auto reset = [&] {
        std::fill(h.canvas.accumLine, h.canvas.accumLine + 4, 0);
        std::fill(h.canvas.coverageLine, h.canvas.coverageLine + 4, 0);
    };
    // Edge members: 128 + 128.
    reset();
    // The first half-covered white sample writes scale(white, 128) = 0x7BEF and coverage 128.
    vis_edgeBitmapAccumOpaque(&h.canvas, 0, 128, &f, 0, &id, white.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(0x7BEF, h.canvas.accumLine[0]);
    EXPECT_EQ(128, h.canvas.coverageLine[0]);
    // A second 128 would make 256; the coverage stops at 255, the stored colour is scaled by 254
    // and the new sample by 127, giving 0xEFBD.
    vis_edgeBitmapAccumOpaque(&h.canvas, 0, 128, &f, 0, &id, white.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0x7BEF, 254) + vis_scale565(0xFFFF, 127)),
              h.canvas.accumLine[0]);
    EXPECT_EQ(0xEFBD, h.canvas.accumLine[0]);
    EXPECT_EQ(255, h.canvas.coverageLine[0]);
    // Interior members: an opaque sample on an empty pixel sets the colour; a second one folds
    // with k = 127.
    reset();
    BitmapRecord grey;
    grey.make565(1, 1, {0x8410});
    VisBitmapFill g = rtest::bitmapFill(grey.get(), false);
    vis_spanBitmapAccumOpaque(&h.canvas, nullptr, nullptr, &g, grey.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(0x8410, h.canvas.accumLine[0]);
    EXPECT_EQ(255, h.canvas.coverageLine[0]);
    vis_spanBitmapAccumOpaque(&h.canvas, nullptr, nullptr, &f, white.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0x8410, 127) + vis_scale565(0xFFFF, 127)),
              h.canvas.accumLine[0]);
    // Two weights of 128: the coverage reaches 255.
    reset();
    // Fill alpha 128 on an opaque white sample makes weight 128 per pass, so two passes reach the
    // 255 limit.
    VisBitmapFill half = rtest::bitmapFill(white.get(), false, 128);
    vis_spanBitmapAccumAlpha(&h.canvas, nullptr, nullptr, &half, white.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(128, h.canvas.coverageLine[0]);
    vis_spanBitmapAccumAlpha(&h.canvas, nullptr, nullptr, &half, white.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(255, h.canvas.coverageLine[0]);
    // A three-byte sample of alpha 0 adds weight 0 and colour 0.
    reset();
    BitmapRecord clear;
    clear.makeAlpha(1, 1, {{0, 0}});
    VisBitmapFill cf = rtest::bitmapFill(clear.get(), false);
    // Accumulating a fully transparent sample leaves both lines at zero.
    vis_spanBitmapAccumOpaque(&h.canvas, nullptr, nullptr, &cf, clear.get(), 0, 1, 0, nullptr, &id);
    EXPECT_EQ(0, h.canvas.coverageLine[0]);
    EXPECT_EQ(0, h.canvas.accumLine[0]);
}

// Every (K, O, I, mode) combination: the selection table names the right member, keyed members
// skip key-colour samples, direct members paint the frame and accumulate members the lines.
TEST(BitmapMembers, AllMemberCombinations) {
    struct Named {
        VisSpanBitmapFn span;
        VisEdgeBitmapFn edge;
    };
    // Indexed by keyed * 4 + opaque * 2 + identity, then accumulate * 8.
    const Named expected[16] = {
        {vis_spanBitmapAlphaCxform, vis_edgeBitmapAlphaCxform},
        {vis_spanBitmapAlpha, vis_edgeBitmapAlpha},
        {vis_spanBitmapOpaqueCxform, vis_edgeBitmapOpaqueCxform},
        {vis_spanBitmapOpaque, vis_edgeBitmapOpaque},
        {vis_spanBitmapKeyedAlphaCxform, vis_edgeBitmapKeyedAlphaCxform},
        {vis_spanBitmapKeyedAlpha, vis_edgeBitmapKeyedAlpha},
        {vis_spanBitmapKeyedOpaqueCxform, vis_edgeBitmapKeyedOpaqueCxform},
        {vis_spanBitmapKeyedOpaque, vis_edgeBitmapKeyedOpaque},
        {vis_spanBitmapAccumAlphaCxform, vis_edgeBitmapAccumAlphaCxform},
        {vis_spanBitmapAccumAlpha, vis_edgeBitmapAccumAlpha},
        {vis_spanBitmapAccumOpaqueCxform, vis_edgeBitmapAccumOpaqueCxform},
        {vis_spanBitmapAccumOpaque, vis_edgeBitmapAccumOpaque},
        {vis_spanBitmapAccumKeyedAlphaCxform, vis_edgeBitmapAccumKeyedAlphaCxform},
        {vis_spanBitmapAccumKeyedAlpha, vis_edgeBitmapAccumKeyedAlpha},
        {vis_spanBitmapAccumKeyedOpaqueCxform, vis_edgeBitmapAccumKeyedOpaqueCxform},
        {vis_spanBitmapAccumKeyedOpaque, vis_edgeBitmapAccumKeyedOpaque},
    };
    const ColorXform tint{128, 256, 256, 256, 0, 0, 40, 0};
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    for (int alphaFlag = 0; alphaFlag <= 1; ++alphaFlag) {
        BitmapRecord b;
        const uint16_t key = 0x07E0;
        if (alphaFlag != 0) {
            // In both bitmaps column 0 holds the key colour and column 1 another colour; in the
            // three-byte form column 1 has alpha 200.
            b.makeAlpha(2, 1, {{255, key}, {200, 0x8000}});
        } else {
            b.make565(2, 1, {key, 0xF800});
        }
        b.get()->keyColour = key;
        b.get()->keyed = 1;
        for (int i = 0; i < 16; ++i) {
            // Index bits: bit 2 keyed, bit 1 opaque, bit 0 identity, bit 3 accumulate, matching
            // the table order.
            const uint8_t K = (i >> 2) & 1, O = (i >> 1) & 1, I = i & 1, accum = (i >> 3) & 1;
            const VisBitmapMembers m = vis_bitmapMembers(K, O, I, accum);
            ASSERT_EQ(expected[i].span, m.span) << i;
            ASSERT_EQ(expected[i].edge, m.edge) << i;
            // Non-opaque members get fill alpha 160 so their blend differs from the opaque ones.
            VisBitmapFill f = rtest::bitmapFill(b.get(), false, O != 0 ? 255 : 160);
            const ColorXform* cx = I != 0 ? nullptr : &tint;
            // A fresh harness and zeroed lines for every combination keep one member's writes from
            // counting for the next.
            CanvasHarness h;
            ASSERT_TRUE(h.create(4, 1));
            std::fill(h.canvas.accumLine, h.canvas.accumLine + 4, 0);
            std::fill(h.canvas.coverageLine, h.canvas.coverageLine + 4, 0);
            Row r(4, 0x0011);
            // The span covers columns 0 and 1; the edge calls at x = 2 and 3 tile back to columns
            // 0 (the key) and 1 in repeat mode, with coverage 200.
            m.span(&h.canvas, r.frame.data(), r.alpha.data(), &f, b.get(), 0, 2, 0, cx, &id);
            m.edge(&h.canvas, 2, 200, &f, 0, &id, b.get(), cx, &r.frame[2], &r.alpha[2]); // column 0: key
            m.edge(&h.canvas, 3, 200, &f, 0, &id, b.get(), cx, &r.frame[3], &r.alpha[3]); // column 1
            const std::string what =
                "member " + std::to_string(i) + " alpha flag " + std::to_string(alphaFlag);
            // Accumulate members leave the frame on its marker; the key columns get coverage only
            // when the member is not keyed, and the other columns always do.
            if (accum != 0) {
                for (int x = 0; x < 4; ++x) {
                    EXPECT_EQ(0x0011, r.frame[x]) << what;
                }
                EXPECT_EQ(K != 0 ? 0 : 1, h.canvas.coverageLine[0] != 0 ? 1 : 0) << what;
                EXPECT_EQ(K != 0 ? 0 : 1, h.canvas.coverageLine[2] != 0 ? 1 : 0) << what;
                EXPECT_NE(0, h.canvas.coverageLine[1]) << what;
                EXPECT_NE(0, h.canvas.coverageLine[3]) << what;
            } else {
                // Direct members leave a key pixel (colour and alpha byte) untouched only when
                // keyed, always paint column 1, and never touch the coverage line.
                EXPECT_EQ(K != 0, r.frame[0] == 0x0011 && r.alpha[0] == 7) << what;
                EXPECT_EQ(K != 0, r.frame[2] == 0x0011 && r.alpha[2] == 7) << what;
                EXPECT_NE(0x0011, r.frame[1]) << what;
                EXPECT_NE(0x0011, r.frame[3]) << what;
                for (int x = 0; x < 4; ++x) {
                    EXPECT_EQ(0, h.canvas.coverageLine[x]) << what;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch through the scanline fill

struct BitmapScene {
    rtest::EdgeSet edges;
    rtest::FillSet fills;
};

// Adds the one fill at index 0 with its matrix, and a rectangle from (x0, y0) to (x1, y1) in
// pixels bounded by style 0 on one side.
void rectangleScene(BitmapScene& s, VisBitmapFill fill, const Matrix16& m, double x0, double y0, double x1,
                    double y1) {
    s.fills.reserve(1024);
    s.fills.add(fill);
    s.fills.matrices.push_back(m);
    s.edges.polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 0xFFFF, 0);
    s.edges.finish();
}

TEST(BitmapDispatch, FillsShapesAndReportsMissingBitmaps) {
    BitmapRecord b = indexBitmap(4, 4);
    for (int aa = 0; aa <= 1; ++aa) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(20, 20));
        h.canvas.antiAlias = static_cast<uint8_t>(aa);
        BitmapScene s;
        // A translation of -32 is two pixels to the left and up, so pixel (2, 2) samples column 0,
        // row 0 and the pattern restarts every four pixels.
        rectangleScene(s, rtest::bitmapFill(b.get(), false), Matrix16{65536, 0, 0, 65536, -32, -32}, 2, 2, 12,
                       12);
        Rect16 clip = h.full();
        // The fill returns 1 when it completes.
        ASSERT_EQ(1, rtest::fill(h, s.edges, s.fills, clip));
        for (int y = 2; y < 12; ++y) {
            for (int x = 2; x < 12; ++x) {
                ASSERT_EQ(((((y - 2) % 4)) << 8) | ((x - 2) % 4), h.px(x, y))
                    << x << "," << y << " aa " << aa;
            }
        }
        // The pixels just right of and below the rectangle stay at 0.
        EXPECT_EQ(0, h.px(12, 5));
        EXPECT_EQ(0, h.px(5, 12));
    }
    struct Case {
        const char* name;
        uint16_t type;
        uint16_t width;
        bool noBitmap;
        int32_t result;
    };
    // Each case breaks one thing about the bitmap; only the wrong type makes the fill return 0,
    // and none paints a pixel.
    const Case cases[] = {
        {"not a bitmap type", 294, 4, false, 0},
        {"width 0", 275, 0, false, 1},
        {"no bitmap named", 275, 4, true, 1},
    };
    for (const auto& c : cases) {
        BitmapRecord r = indexBitmap(4, 4);
        r.get()->type = c.type;
        r.get()->width = c.width;
        VisBitmapFill f = rtest::bitmapFill(r.get(), false);
        if (c.noBitmap) {
            // Clears both the run-time pointer and the id, so the fill names no bitmap by either.
            f.runTimeBitmap = 0;
            f.bitmapId = 0xFFFF;
        }
        CanvasHarness h;
        ASSERT_TRUE(h.create(20, 20));
        BitmapScene s;
        rectangleScene(s, f, Matrix16{65536, 0, 0, 65536, 0, 0}, 2, 2, 12, 12);
        Rect16 clip = h.full();
        EXPECT_EQ(c.result, rtest::fill(h, s.edges, s.fills, clip)) << c.name;
        for (uint16_t p : h.frame) {
            ASSERT_EQ(0, p) << c.name;
        }
    }
}

} // namespace
