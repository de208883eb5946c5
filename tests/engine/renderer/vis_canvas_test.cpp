// Canvas tables, lifecycle, frame and rectangle fills, RGB565 blends.
#include <gtest/gtest.h>

#include <cmath>

#include "render_test_util.h"

namespace {

using rtest::CanvasHarness;

// Gives each test a fresh 16 x 8 canvas through CanvasHarness; SetUp fails the test at once if the
// canvas cannot be created, so no test body runs on a half-built canvas.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.create(16, 8)); }
    CanvasHarness h;
};

// Each constant table is checked entry by entry against the formula it is built from. For the sine
// table, index i maps to i*90/64 whole degrees with integer division: i = 32 gives 45 degrees and
// floor(65536 * 0.70710678) = 46340.
TEST_F(CanvasTest, ConstantTablesFollowTheirFormulas) {
    const VisCanvas& c = h.canvas;
    const long double kPi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < kVisSineEntries; ++i) {
        const int deg = i * 90 / 64;
        // The tiny bias keeps exact values (30 degrees) from falling one below in floating point.
        long double v = std::floor(65536.0L * std::sin(deg * kPi / 180.0L) + 1e-9L);
        int expected = static_cast<int>(std::min(65535.0L, v));
        // Indices 15 and 45 are pinned to the fixed values the table holds rather than the
        // formula's result.
        if (i == 15) {
            expected = 23485;
        } else if (i == 45) {
            expected = 58392;
        }
        EXPECT_EQ(expected, c.sineTable[i]) << i;
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(i * i, c.squareTable[i]);
    }
    // The square table has one entry past 255, and it holds 65535 rather than 256 * 256.
    EXPECT_EQ(65535, c.squareTable[256]);
    for (int i = 0; i < 32; ++i) {
        // Five-bit channels widen to eight bits by i*255/31 with truncation: 31 gives 255 and 16
        // gives 4080/31 = 131.
        EXPECT_EQ(i * 255 / 31, c.red5To8[i]);
        EXPECT_EQ(i * 255 / 31, c.blue5To8[i]);
    }
    // Red and blue hold equal values but must be separate arrays, so a change to one cannot show
    // up in the other.
    EXPECT_NE(c.red5To8, c.blue5To8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(i * 255 / 63, c.green6To8[i]);
    }
    // The zero and one entries of reciprocal16 are capped at 65535, and reciprocal23[0] holds 2^23
    // itself instead of a division by zero.
    EXPECT_EQ(65535, c.reciprocal16[0]);
    EXPECT_EQ(65535, c.reciprocal16[1]);
    EXPECT_EQ(8388608u, c.reciprocal23[0]);
    // From 2 upward each entry is the truncated quotient, e.g. reciprocal16[3] = 65536/3 = 21845.
    for (int i = 2; i <= 512; ++i) {
        EXPECT_EQ(65536 / i, c.reciprocal16[i]);
    }
    for (int i = 1; i <= 512; ++i) {
        EXPECT_EQ(8388608u / i, c.reciprocal23[i]);
    }
    for (int i = 0; i <= 64; ++i) {
        // hypotTable[i] is sqrt(1 + (i/64)^2) in 20-bit fixed point, rounded: i = 64 gives
        // round(1048576 * 1.41421356) = 1482910.
        const double v = std::round(1048576.0 * std::sqrt(1.0 + (i / 64.0) * (i / 64.0)));
        EXPECT_EQ(static_cast<uint32_t>(v), c.hypotTable[i]) << i;
    }
    // The entry after 64 repeats entry 64, so a lookup one past the end of the range still finds
    // the largest value.
    EXPECT_EQ(c.hypotTable[64], c.hypotTable[65]);
    struct Band {
        int from, to;
        uint32_t step;
    };
    // The curve step table is constant over bands of its index; every index from 7 to 16, for
    // instance, holds 44, and larger indices hold smaller steps.
    const Band bands[] = {{0, 3, 108},  {4, 6, 66},   {7, 16, 44},  {17, 30, 32}, {31, 50, 23},
                          {51, 64, 17}, {65, 80, 12}, {81, 100, 9}, {101, 128, 6}};
    for (const Band& b : bands) {
        for (int d = b.from; d <= b.to; ++d) {
            EXPECT_EQ(b.step, c.curveStepTable[d]) << d;
        }
    }
}

// After creation anti-aliasing is on, the edge pool holds one block of 70 free records, no line
// mask is set, the dither counter is zero and both scan-line buffers exist.
TEST_F(CanvasTest, InitLeavesAntiAliasingOnAndThePoolWithOneBlock) {
    EXPECT_EQ(1, h.canvas.antiAlias);
    EXPECT_EQ(1, h.canvas.edgeBlockCount);
    EXPECT_EQ(70, h.canvas.edgeFreeCount);
    EXPECT_EQ(nullptr, h.canvas.lineMask);
    EXPECT_EQ(0u, h.canvas.ditherCounter);
    EXPECT_NE(nullptr, h.canvas.accumLine);
    EXPECT_NE(nullptr, h.canvas.coverageLine);
}

// vis_blend565 weights the first colour by w out of 255, so weight 0 returns the second colour and
// 255 the first; black over white at 128 gives 0x7BEF.
TEST(CanvasBlend, Blend565Examples) {
    EXPECT_EQ(0x1234, vis_blend565(0xFFFF, 0x1234, 0));
    EXPECT_EQ(0xFFFF, vis_blend565(0xFFFF, 0x1234, 255));
    EXPECT_EQ(0x7BEF, vis_blend565(0x0000, 0xFFFF, 128));
    // With both colours white the per-channel sum is clamped instead of wrapping into the next
    // channel.
    EXPECT_EQ(0xFFFF, vis_blend565(0xFFFF, 0xFFFF, 1)); // saturates
    // The raw form agrees for weights 1 to 254 and has no shortcuts at the ends.
    for (int w = 1; w < 255; w += 17) {
        EXPECT_EQ(vis_blend565(0x8410, 0x39E7, static_cast<uint8_t>(w)),
                  vis_blend565Raw(0x8410, 0x39E7, static_cast<uint8_t>(w)));
    }
    // At weight 0 the raw form does not return the second colour; it adds the two with saturation.
    EXPECT_EQ(0xFFFF, vis_blend565Raw(0xFFFF, 0x1234, 0)); // saturating sum at weight 0
    EXPECT_EQ(0x8410, vis_blend565Raw(0x8410, 0xFFFF, 255));
}

TEST(CanvasBlend, Scale565Examples) {
    // Scaling white by 255 drops each channel by one step, giving 0xF7DE rather than 0xFFFF.
    EXPECT_EQ(0xF7DE, vis_scale565(0xFFFF, 255));
    EXPECT_EQ(0x0000, vis_scale565(0xFFFF, 0));
    // Red and blue never carry into each other: pure blue and pure red scale on their own.
    EXPECT_EQ(0x000F, vis_scale565(0x001F, 128));
    EXPECT_EQ(0x7800, vis_scale565(0xF800, 128));
    EXPECT_EQ(0x03E0, vis_scale565(0x07E0, 128));
}

// The frame is written one element in, so the guard element before it and the tail after it show
// that exactly width * height pixels and alpha bytes change, for both one row and five rows.
TEST(CanvasFill, FrameFillPaintsEveryPixelAndAlphaByte) {
    for (uint16_t height : {1, 5}) {
        std::vector<uint16_t> frame(7 * 5 + 1, 0xAAAA);
        std::vector<uint8_t> alpha(7 * 5 + 1, 9);
        vis_fillFrame(frame.data() + 1, alpha.data(), 0x1234, 200, 7, height);
        for (size_t i = 0; i < frame.size(); ++i) {
            const bool inside = i >= 1 && i < 1u + 7u * height;
            EXPECT_EQ(inside ? 0x1234 : 0xAAAA, frame[i]) << height << " " << i;
        }
        for (size_t i = 0; i < 7u * 5; ++i) {
            EXPECT_EQ(i < 7u * height ? 200 : 9, alpha[i]);
        }
    }
    std::vector<uint16_t> frame(4, 0);
    // A null alpha plane is accepted and only the frame is painted.
    vis_fillFrame(frame.data(), nullptr, 0x0F0F, 1, 2, 2); // no alpha plane
    EXPECT_EQ(std::vector<uint16_t>(4, 0x0F0F), frame);
}

// Corners are inclusive and the area is clamped to the 10 x 8 buffers: {-3, -2, 40, 1} paints
// columns 0 to 9 of rows 0 and 1, while an inverted, all-zero or wholly outside rectangle paints
// nothing.
TEST(CanvasFill, RectFillPaintsInclusiveCornersClampedToTheBuffers) {
    struct Case {
        Rect16 rect;
        int x1, y1, x2, y2; // expected painted area, x2 < x1 for none
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, 0, 0, 1, 1},       // four pixels
        {{3, 2, 3, 5}, 3, 2, 3, 5},       // one column: a dirty strip is painted
        {{2, 4, 6, 4}, 2, 4, 6, 4},       // one row
        {{5, 5, 5, 5}, 5, 5, 5, 5},       // one pixel
        {{0, 0, 0, 0}, 1, 0, 0, 0},       // the all-zero rectangle is empty
        {{6, 2, 4, 3}, 1, 0, 0, 0},       // inverted
        {{-3, -2, 40, 1}, 0, 0, 9, 1},    // clamped to the buffers
        {{8, 6, 30, 30}, 8, 6, 9, 7},
        {{12, 0, 14, 3}, 1, 0, 0, 0},     // wholly outside
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> frame(10 * 8, 0);
        std::vector<uint8_t> alpha(10 * 8, 0);
        vis_fillRect(frame.data(), alpha.data(), 10, 8, &c.rect, 0xBEEF, 77);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool in = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
                EXPECT_EQ(in ? 0xBEEF : 0, frame[y * 10 + x]) << c.rect.x1 << "," << c.rect.y1 << " " << x << "," << y;
                EXPECT_EQ(in ? 77 : 0, alpha[y * 10 + x]);
            }
        }
    }
}

// Growing to 64 columns allocates two lines; when either allocation fails the resize returns 0 and
// the frame, alpha plane, width and accumulation line stay as they were.
TEST(CanvasLifecycle, ResizeFailureKeepsTheOldFrameAndLines) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(8, 4));
    uint16_t* oldAccum = h.canvas.accumLine;
    std::vector<uint16_t> bigger(64 * 4);
    KnlAllocTest& t = h.engine->context->allocTest;
    for (uint32_t nth : {1u, 2u}) { // either line failing
        // Resetting the counter makes failNth count from this resize's first allocation.
        t.count = 0;
        t.failNth = nth;
        EXPECT_EQ(0, vis_canvasResize(&h.canvas, bigger.data(), nullptr, 64, 4));
        EXPECT_EQ(h.frame.data(), h.canvas.frame);
        EXPECT_EQ(h.alpha.data(), h.canvas.alphaPlane);
        EXPECT_EQ(8u, h.canvas.width);
        EXPECT_EQ(oldAccum, h.canvas.accumLine);
    }
    // With failures off the resize succeeds and adopts the new frame with a null alpha plane.
    t.failNth = 0;
    ASSERT_EQ(1, vis_canvasResize(&h.canvas, bigger.data(), nullptr, 64, 4));
    EXPECT_EQ(bigger.data(), h.canvas.frame);
    EXPECT_EQ(nullptr, h.canvas.alphaPlane); // no alpha plane: nothing writes alpha bytes
    EXPECT_EQ(64u, h.canvas.width);
}

// After vis_canvasFree both line pointers are null and the engine reports no allocation still
// outstanding.
TEST(CanvasLifecycle, FreeReleasesEverythingTheCanvasOwns) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(8, 4));
    vis_canvasFree(&h.canvas);
    EXPECT_EQ(nullptr, h.canvas.accumLine);
    EXPECT_EQ(nullptr, h.canvas.coverageLine);
    EXPECT_EQ(0u, testhost_engineLeaked(h.engine));
    testhost_engineDestroy(h.engine);
    h.engine = nullptr;
}

// A second canvas on the same engine is attached while the second allocation fails; attach returns
// 0, and the later free must cope with a canvas holding only one of its lines.
TEST(CanvasLifecycle, AttachReportsALineThatCannotBeAllocated) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(8, 4));
    VisCanvas c{};
    vis_canvasInit(&c, h.engine->handle);
    h.engine->context->allocTest.count = 0;
    h.engine->context->allocTest.failNth = 2;
    EXPECT_EQ(0, vis_canvasAttach(&c, h.frame.data(), nullptr, 8, 4));
    h.engine->context->allocTest.failNth = 0;
    vis_canvasFree(&c); // releases whichever line was allocated
}

} // namespace
