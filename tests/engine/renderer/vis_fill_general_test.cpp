// Scanline fill, span dispatch, anti-aliased coverage, the accumulate mode, the line mode and
// the solid and gradient members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "render_test_util.h"

namespace {

using rtest::CanvasHarness;
using rtest::EdgeSet;
using rtest::FillSet;

// Coverages handed to the edge function of an opaque solid span: painted over an alpha plane of
// zeros, each alpha byte becomes the coverage (255 for interior pixels).
class CoverageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.create(320, 4)); }
    // Paints row 1 with an opaque white solid span between a left edge at x0 and a right edge at
    // x1 (1/256 pixel), each moving by s0 or s1 over the row, cut to columns [L, R]; returns the
    // non-zero alpha bytes by column.
    std::map<int, int> coverages(int32_t x0, int32_t s0, int32_t x1, int32_t s1, int32_t L = 0, int32_t R = 319) {
        // The alpha plane is cleared first, so each byte read back is the coverage of this call
        // alone.
        std::fill(h.alpha.begin(), h.alpha.end(), 0);
        const Rect16 clip = h.full();
        const uint16_t colour = 0xFFFF;
        const uint8_t alpha = 255;
        EXPECT_EQ(1, vis_fillSpanAA(&h.canvas, &clip, L, R, x0, s0, x1, s1, 1, &h.px(0, 1), &h.ab(0, 1), &colour,
                                    &alpha, nullptr, kVisSpanSolid, 0, nullptr, nullptr, nullptr));
        std::map<int, int> out;
        for (int x = 0; x < 320; ++x) {
            if (h.ab(x, 1) != 0) {
                out[x] = h.ab(x, 1);
            }
        }
        return out;
    }
    // Sets columns from to to, inclusive, to value on top of the given map, so a case can list its
    // interior run and its edge pixels together.
    static std::map<int, int> run(int from, int to, int value, std::map<int, int> m = {}) {
        for (int x = from; x <= to; ++x) {
            m[x] = value;
        }
        return m;
    }
    CanvasHarness h;
};

TEST_F(CoverageTest, WorkedCoverages) {
    struct Case {
        int32_t x0, s0, x1, s1;
        std::map<int, int> expected;
    };
    const Case cases[] = {
        {2688, 0, 5248, 0, run(11, 19, 255, {{10, 128}, {20, 128}})},
        {2560, 0, 5120, 0, run(10, 19, 255)},
        {2560, 512, 5120, 0, run(12, 19, 255, {{10, 64}, {11, 192}})},
        {2560, 512, 5120, -512, run(12, 17, 255, {{10, 64}, {11, 192}, {18, 192}, {19, 64}})},
        {2624, 256, 5184, 256, run(12, 19, 255, {{10, 72}, {11, 248}, {20, 184}, {21, 8}})},
        {2600, 40, 2700, 20, {{10, 90}}},
        {2600, 40, 2700, -20, {{10, 70}}},
        {2600, -40, 2700, 20, {{10, 130}}},
        {2600, 300, 3050, -100, {{10, 77}, {11, 173}}},
        // Crossing inside the row: cut at 1618, the triangle spread over the row's height.
        // Pixel 6 gets 128 by the area arithmetic (the true area of the triangle there).
        {1324, 680, 1733, -263, {{5, 76}, {6, 128}}},
        {3000, 100, 3000, 100, {}}, // identical ends
        {3000, 100, 2000, 50, {}},  // nothing between the edges
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, coverages(c.x0, c.s0, c.x1, c.s1)) << c.x0 << " " << c.s0 << " " << c.x1 << " " << c.s1;
    }
}

TEST_F(CoverageTest, CoveragesAddUpToTheAreaBetweenTheEdges) {
    // Random spans whose edges do not cross inside the row: the coverages handed out (interior
    // pixels count as a whole pixel) add up to the trapezoid's area, each edge pixel within
    // the truncation of its 256ths.
    std::mt19937 rng(99);
    // Left edges between 10 and 20 pixels, slopes up to about 3.5 pixels a row either way, widths
    // up to about 9 pixels.
    std::uniform_int_distribution<int32_t> start(2560, 5120), slope(-900, 900), width(0, 2400);
    int checked = 0;
    for (int n = 0; n < 4000; ++n) {
        const int32_t x0 = start(rng), s0 = slope(rng);
        const int32_t x1 = x0 + width(rng);
        const int32_t s1 = slope(rng);
        // A case is skipped unless the bottom right end lies at least one 256th right of the
        // bottom left end.
        if (x1 + s1 < x0 + s0 + 1) {
            continue; // crossing edges are cut, not measured by area
        }
        const std::map<int, int> c = coverages(x0, s0, x1, s1);
        double sum = 0;
        int edgePixels = 0;
        for (const auto& [x, v] : c) {
            // A 255 flanked by two 255s counts as a whole pixel, 256, so interior pixels do not
            // add one 256th of error each.
            const bool interior = v == 255 && c.count(x - 1) != 0 && c.count(x + 1) != 0 && c.at(x - 1) == 255 &&
                                  c.at(x + 1) == 255;
            sum += interior ? 256 : v;
            edgePixels += interior ? 0 : 1;
        }
        // The trapezoid's area in 256ths of a pixel: the mean of the top width and the bottom
        // width.
        const double area = ((x1 - x0) + (x1 + s1 - x0 - s0)) / 2.0; // 1/256 pixel x pixel rows
        // Each edge pixel may lose up to one 256th to truncation, plus one for the total.
        ASSERT_NEAR(area, sum, 1.0 * edgePixels + 1) << x0 << " " << s0 << " " << x1 << " " << s1;
        ++checked;
    }
    // Enough random cases must pass the skip for the check to mean something.
    EXPECT_GT(checked, 1000);
}

TEST_F(CoverageTest, ColumnsOutsideLRAreNotPaintedAndCoveragesStayTheSame) {
    // The edge pixels keep the values of the unclipped span (64, 192): L = 11 drops column 10 and
    // R = 15 drops 16 to 19, without changing the rest.
    EXPECT_EQ(run(12, 19, 255, {{11, 192}}), coverages(2560, 512, 5120, 0, 11, 319));
    EXPECT_EQ(run(12, 15, 255, {{10, 64}, {11, 192}}), coverages(2560, 512, 5120, 0, 0, 15));
    EXPECT_EQ((std::map<int, int>{}), coverages(2560, 512, 5120, 0, 30, 319));
}

TEST_F(CoverageTest, AlphaZeroPaintsNothingInAnyMode) {
    const Rect16 clip = h.full();
    const uint16_t colour = 0xFFFF;
    const uint8_t alpha = 0, cap = 100;
    std::vector<uint8_t> mask(320 * 4, 0);
    // Extents start inverted, minimum 319 and maximum 0, so any painted column would move them.
    std::vector<int32_t> minX(4, 319), maxX(4, 0);
    h.canvas.lineMask = mask.data();
    h.canvas.lineMaskMinX = minX.data();
    h.canvas.lineMaskMaxX = maxX.data();
    for (uint32_t kind : {uint32_t{kVisSpanSolid}, uint32_t{kVisSpanLine}}) {
        // Both the solid and the line kind run at alpha 0; the cap is only given for the line kind
        // to read.
        vis_fillSpanAA(&h.canvas, &clip, 0, 319, 2600, 40, 5000, 0, 1, &h.px(0, 1), &h.ab(0, 1), &colour, &alpha, &cap,
                       kind, 0, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(std::vector<uint8_t>(320 * 4, 0), h.alpha);
    EXPECT_EQ(std::vector<uint8_t>(320 * 4, 0), mask);
    EXPECT_EQ(319, minX[1]);
    // The line mask pointers are cleared before the local vectors go out of scope, so the canvas
    // is not left pointing at them.
    h.canvas.lineMask = nullptr;
    h.canvas.lineMaskMinX = nullptr;
    h.canvas.lineMaskMaxX = nullptr;
}

TEST_F(CoverageTest, LineModeMaskIsCappedAndExtentsWiden) {
    const Rect16 clip{0, 0, 319, 3};
    std::vector<uint8_t> mask(320 * 4, 0);
    std::vector<int32_t> minX(4, 319), maxX(4, 0);
    h.canvas.lineMask = mask.data();
    h.canvas.lineMaskMinX = minX.data();
    h.canvas.lineMaskMaxX = maxX.data();
    // A value below the cap is planted where the span passes, to show that adding coverage stops
    // at the cap.
    mask[320 * 1 + 12] = 100;
    const uint16_t colour = 0xFFFF;
    const uint8_t alpha = 128, cap = 128;
    // The span runs from 10.5 to 16.0 pixels in line mode at alpha 128.
    vis_fillSpanAA(&h.canvas, &clip, 0, 319, 2688, 0, 4096, 0, 1, &h.px(0, 1), &h.ab(0, 1), &colour, &alpha, &cap,
                   kVisSpanLine, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(128, mask[320 + 12]); // never above the cap
    EXPECT_EQ(64, mask[320 + 10]);  // half a pixel at alpha 128
    EXPECT_EQ(128, mask[320 + 15]);
    EXPECT_EQ(0, mask[320 + 16]);
    EXPECT_EQ(10, minX[1]);
    EXPECT_EQ(16, maxX[1]);
    EXPECT_EQ(std::vector<uint16_t>(320 * 4, 0), h.frame); // nothing goes to the frame
    h.canvas.lineMask = nullptr;
    h.canvas.lineMaskMinX = nullptr;
    h.canvas.lineMaskMaxX = nullptr;
}

TEST_F(CoverageTest, EdgeCoverageOfACurveAtTheColumnCentre) {
    // A curve (1/64 pixel, shift 6) crossing column 0's centre at y = 32 (the row's middle).
    VisEdgeDef d{};
    d.straight = 0;
    d.shift = 6;
    d.xTop = 0, d.yTop = 0, d.cx = 32, d.cy = 32, d.xBottom = 64, d.yBottom = 64;
    // The two calls differ only in their fourth argument and give 127 and 128.
    EXPECT_EQ(127, vis_edgeCoverage(0, &d, 0, 0, 0, 0, 0));
    EXPECT_EQ(128, vis_edgeCoverage(0, &d, 0, 1, 0, 0, 0));
    EXPECT_EQ(-1, vis_edgeCoverage(5, &d, 0, 0, 0, 0, 0)); // column outside the curve
    // A straight edge, a column the curve does not reach, and a null edge all give -1.
    d.straight = 1;
    EXPECT_EQ(-1, vis_edgeCoverage(0, &d, 0, 0, 0, 0, 0));
    EXPECT_EQ(-1, vis_edgeCoverage(0, nullptr, 0, 0, 0, 0, 0));
}

TEST_F(CoverageTest, AccumulateUpdates) {
    h.canvas.accumLine[5] = 0;
    h.canvas.coverageLine[5] = 0;
    // The arguments after the column are coverage, colour and alpha; the two null pointers go
    // unused in accumulate mode.
    vis_edgeSolidAccumOpaque(&h.canvas, 5, 128, 0xF800, 255, nullptr, nullptr);
    EXPECT_EQ(128, h.canvas.coverageLine[5]);
    EXPECT_EQ(vis_scale565(0xF800, 128), h.canvas.accumLine[5]);
    // 128 + 128 would pass 255, so coverage stops at 255 and the old colour is kept at scale 254
    // (65025 / 256) while the new one takes 127.
    vis_edgeSolidAccumOpaque(&h.canvas, 5, 128, 0x001F, 255, nullptr, nullptr);
    EXPECT_EQ(255, h.canvas.coverageLine[5]);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0xF800, 128) + vis_scale565(0x001F, 127)), h.canvas.accumLine[5]);

    h.canvas.accumLine[6] = 0x4208;
    h.canvas.coverageLine[6] = 200;
    // 200 + 200: the old colour is scaled by 65025 / 400 = 162 and the new one by 127, and
    // coverage stops at 255.
    vis_edgeSolidAccumOpaque(&h.canvas, 6, 200, 0xFFFF, 255, nullptr, nullptr);
    EXPECT_EQ(255, h.canvas.coverageLine[6]);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0x4208, 162) + vis_scale565(0xFFFF, 127)), h.canvas.accumLine[6]);

    // Full updates of the gradient interior: a fresh column takes the colour, a covered one
    // scales both by 65025 / (100 + 255) = 183.
    h.canvas.coverageLine[7] = 0;
    vis_accumFull(&h.canvas, 7, 0x1234);
    EXPECT_EQ(0x1234, h.canvas.accumLine[7]);
    EXPECT_EQ(255, h.canvas.coverageLine[7]);
    h.canvas.accumLine[8] = 0x8410;
    h.canvas.coverageLine[8] = 100;
    vis_accumFull(&h.canvas, 8, 0x4208);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0x8410, 183) + vis_scale565(0x4208, 183)), h.canvas.accumLine[8]);
}

TEST(SolidMembers, EdgePixelsAndRuns) {
    uint16_t p = 0x0000;
    uint8_t a = 0;
    // The arguments are column, coverage, colour and alpha, then the frame pixel and alpha byte to
    // write.
    vis_edgeSolidOpaque(nullptr, 0, 255, 0xABCD, 255, &p, &a);
    EXPECT_EQ(0xABCD, p);
    EXPECT_EQ(255, a);
    p = 0;
    a = 0;
    vis_edgeSolidOpaque(nullptr, 0, 128, 0xFFFF, 255, &p, &a);
    EXPECT_EQ(vis_mix565(0, 0xFFFF, 128), p);
    EXPECT_EQ(128, a);
    p = 0;
    a = 0;
    // Full coverage at alpha 128 leaves 127 in the alpha byte, not 128.
    vis_edgeSolidAlpha(nullptr, 0, 255, 0xFFFF, 128, &p, &a);
    EXPECT_EQ(127, a);

    std::vector<uint16_t> row(4, 0x1111);
    std::vector<uint8_t> alpha(4, 50);
    // The fourth argument is a pixel count; 0 and -3 write nothing.
    vis_spanSolid(row.data(), alpha.data(), 0xFFFF, 0, 255);
    vis_spanSolid(row.data(), alpha.data(), 0xFFFF, -3, 255);
    EXPECT_EQ(std::vector<uint16_t>(4, 0x1111), row);
    // Two pixels starting at index 1 take the colour and alpha 255; the neighbours keep theirs.
    vis_spanSolid(row.data() + 1, alpha.data() + 1, 0xFFFF, 2, 255);
    EXPECT_EQ((std::vector<uint16_t>{0x1111, 0xFFFF, 0xFFFF, 0x1111}), row);
    EXPECT_EQ((std::vector<uint8_t>{50, 255, 255, 50}), alpha);
    // With a null alpha row the colour is still blended at alpha 128.
    vis_spanSolid(row.data(), nullptr, 0x0000, 1, 128);
    EXPECT_EQ(vis_mix565(0x1111, 0, 128), row[0]);
}

class GradientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.create(64, 4));
        g = rtest::gradient(false, false, 0);
        // Ramp A holds the index itself and ramp B 0x1000 plus the index, so each pixel shows both
        // which ramp and which index it came from; the alpha ramp is opaque throughout.
        for (int i = 0; i < 256; ++i) {
            g.rampA[i] = static_cast<uint16_t>(i);
            g.rampB[i] = static_cast<uint16_t>(0x1000 + i);
            g.alphaRamp[i] = 255;
        }
    }
    CanvasHarness h;
    VisGradient g{};
};

TEST_F(GradientTest, RadialDistanceExamples) {
    struct Case {
        int32_t u, v;
        uint32_t d;
    };
    // Exact on the axes and for (3, 4); one below the true length for (30, 40) and (200, 150);
    // (255, 255) gives 360; the sign of u does not matter, as (-60, 80) gives 99.
    const Case cases[] = {{3, 4, 5},     {30, 40, 49},   {200, 150, 249}, {255, 255, 360}, {-60, 80, 99},
                          {100, 0, 100}, {0, 100, 100}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.d, vis_gradientDistance(&h.canvas, c.u, c.v)) << c.u << "," << c.v;
    }
}

TEST_F(GradientTest, DitherPhaseAlternatesRampsAndRepeatsEvery128Spans) {
    // An all-zero matrix makes every pixel's index 128, so only the ramp chosen per column varies.
    const Matrix16 m{0, 0, 0, 0, 0, 0}; // every pixel index 128
    // Which ramp begins each of the first eight spans, in order.
    const uint8_t expectedFirst[8] = {1, 0, 1, 1, 0, 0, 0, 1};
    std::vector<bool> phases;
    for (int span = 0; span < 256; ++span) {
        vis_spanGradient(&h.canvas, &h.px(0, 0), &h.ab(0, 0), &g, 0, 3, 0, &m);
        const bool startsOnA = h.px(0, 0) == 128;
        EXPECT_EQ(startsOnA, h.px(1, 0) != 128); // the columns alternate
        EXPECT_EQ(startsOnA, h.px(2, 0) == 128);
        if (span < 8) {
            EXPECT_EQ(expectedFirst[span] == 1, startsOnA) << span;
        }
        phases.push_back(startsOnA);
    }
    // Phases repeat with period 128 spans, and the counter advances once per span.
    EXPECT_TRUE(std::equal(phases.begin(), phases.begin() + 128, phases.begin() + 128));
    EXPECT_EQ(256u, h.canvas.ditherCounter);
    // An empty span still advances the counter.
    vis_spanGradient(&h.canvas, &h.px(0, 0), nullptr, &g, 5, 5, 0, &m);
    EXPECT_EQ(257u, h.canvas.ditherCounter);
}

TEST_F(GradientTest, LinearIndexRoundsTheTranslationAndPadsOutside) {
    struct Case {
        int32_t tx;
        uint16_t index;
    };
    // a = 1.0: the index is the pixel's gradient x plus 128; tx in 1/16 pixel rounds half away.
    const Case cases[] = {{8, 129}, {7, 128}, {-7, 128}, {-8, 127}, {16 * 300, 255}, {-16 * 300, 0}};
    for (const Case& c : cases) {
        const Matrix16 m{65536, 0, 0, 65536, c.tx, 0};
        h.canvas.ditherCounter = 0; // phase 1: ramp A first
        vis_spanGradient(&h.canvas, &h.px(0, 0), &h.ab(0, 0), &g, 0, 1, 0, &m);
        EXPECT_EQ(c.index, h.px(0, 0)) << c.tx;
        EXPECT_EQ(255, h.ab(0, 0));
    }
}

TEST_F(GradientTest, AlphaInteriorWithOpaqueRampWritesTheColour) {
    const Matrix16 m{65536, 0, 0, 65536, 0, 0};
    h.canvas.ditherCounter = 0;
    // The first pixel takes ramp A at index 128 and the second ramp B at 129, as the columns
    // alternate.
    vis_spanGradientAlpha(&h.canvas, &h.px(0, 0), &h.ab(0, 0), &g, 0, 4, 0, &m);
    EXPECT_EQ(128, h.px(0, 0));
    EXPECT_EQ(0x1000 + 129, h.px(1, 0));
    EXPECT_EQ(255, h.ab(3, 0));
    // Index 130 falls on column 2, which uses ramp A again, so it blends 130 at alpha 128 over a
    // cleared pixel.
    g.alphaRamp[130] = 128;
    h.canvas.ditherCounter = 0;
    h.px(2, 0) = 0;
    h.ab(2, 0) = 0;
    vis_spanGradientAlpha(&h.canvas, &h.px(0, 0), &h.ab(0, 0), &g, 0, 4, 0, &m);
    EXPECT_EQ(vis_mix565(0, 130, 128), h.px(2, 0));
    EXPECT_EQ(128, h.ab(2, 0));
}

TEST_F(GradientTest, RadialInteriorMatchesThePerPixelDistance) {
    // Radial interior indexes search from a guess; they must equal the distance rounded down
    // to the square table, pixel by pixel.
    g.radial = 1;
    const Matrix16 m = rtest::radialMatrix(20.3, 1.7, 30.0);
    h.canvas.ditherCounter = 0;
    vis_spanGradient(&h.canvas, &h.px(0, 1), nullptr, &g, 0, 64, 1, &m);
    // The start is rounded from 1/16 pixel to whole pixels, halves away from zero, for positive
    // and non-positive translations apart.
    int64_t X = 0 + ((m.tx + 8) >> 4), Y = 1 + ((m.ty + 8) >> 4);
    if (m.tx <= 0) {
        X = -((8 - m.tx) >> 4);
    }
    if (m.ty <= 0) {
        Y = 1 - ((8 - m.ty) >> 4);
    }
    for (int x = 0; x < 64; ++x) {
        const int64_t U = (X + x) * m.a + Y * m.c, V = (X + x) * m.b + Y * m.d;
        // The squared distance uses whole parts of u and v, then floor of its square root capped
        // at 255.
        const int64_t s = (U >> 16) * (U >> 16) + (V >> 16) * (V >> 16);
        int expected = static_cast<int>(std::floor(std::sqrt(static_cast<double>(s))));
        expected = std::min(expected, 255);
        const uint16_t got = h.px(x, 1) & 0xFF;
        // Where s is an exact square the search may stop on either neighbour.
        EXPECT_NEAR(expected, got, 1) << x;
    }
}

// The radial interior index as a search from a guess, column by column: down while the squared
// distance is below the index's square, up while it is above the next square, the next guess
// being the index plus its last step.
// fine: the start from the matrix in 1/16 pixel (the members with an alpha ramp).
std::vector<int> referenceRadialRow(const VisCanvas* canvas, const Matrix16& m, int32_t xStart, int32_t xEnd,
                                    int32_t y, bool fine = false) {
    // Rounds 1/16 pixel to whole pixels with halves away from zero: 8 gives 1, 7 gives 0, -8 gives
    // -1.
    const auto rnd = [](int32_t t) { return t > 0 ? (t + 8) >> 4 : -((8 - t) >> 4); };
    int64_t X = int64_t{xStart} + rnd(m.tx), Y = int64_t{y} + rnd(m.ty);
    int64_t U = X * m.a + Y * m.c, V = X * m.b + Y * m.d;
    // The fine start keeps X and Y in 1/16 pixel and shifts the matrix entries down by 4, so U and
    // V land on the same 16.16 scale.
    if (fine) {
        X = int64_t{m.tx} + 16 * int64_t{xStart};
        Y = int64_t{m.ty} + 16 * int64_t{y};
        U = X * (m.a >> 4) + Y * (m.c >> 4);
        V = X * (m.b >> 4) + Y * (m.d >> 4);
    }
    const int64_t u0 = U >> 16, v0 = V >> 16;
    // The first guess is the approximate distance at the span's start.
    int64_t guess = vis_gradientDistance(canvas, static_cast<int32_t>(u0), static_cast<int32_t>(v0));
    int64_t prev = guess;
    std::vector<int> row;
    for (int32_t x = xStart; x < xEnd; ++x) {
        const int64_t u = U >> 16, v = V >> 16, s = u * u + v * v;
        int64_t i = std::clamp<int64_t>(guess, 0, 255);
        // Steps down while the index's square exceeds the distance, then up while the next square
        // is below it; on an exact square both loops stop, so the guess decides which neighbour is
        // kept.
        while (i > 0 && s < i * i) {
            --i;
        }
        while (i < 255 && s > (i + 1) * (i + 1)) {
            ++i;
        }
        // prev starts equal to the first guess; after indices 10 then 13 the next guess is 16.
        guess = i + (i - prev);
        prev = i;
        row.push_back(static_cast<int>(i));
        U += m.a;
        V += m.b;
    }
    return row;
}

TEST_F(GradientTest, RadialInteriorEqualsTheGuessedSearchColumnByColumn) {
    // Random matrices and spans, with steps from a fraction of an index to several a column;
    // exact squares (where the guess decides between two indices) come up many times.
    g.radial = 1;
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int round = 0; round < 3000; ++round) {
        // Matrix entries from 2^2 to 2^14, turned by up to 3.2 radians either way, with
        // translations up to 300 pixels.
        const double scale = std::pow(2.0, 2.0 + 6.0 * (unit(random) + 1.0));
        const double turn = unit(random) * 3.2;
        Matrix16 m{static_cast<int32_t>(std::cos(turn) * scale), static_cast<int32_t>(std::sin(turn) * scale),
                   static_cast<int32_t>(-std::sin(turn) * scale), static_cast<int32_t>(std::cos(turn) * scale),
                   static_cast<int32_t>(unit(random) * 16 * 300), static_cast<int32_t>(unit(random) * 16 * 300)};
        if (round % 7 == 0) {
            m.a = 65536 * (1 + round % 3); // whole steps: exact squares on every axis column
            m.b = 0;
        }
        // Starts from 0 to 31 and lengths from 0 to 32, so spans stay within the 64 columns,
        // including empty ones.
        const int32_t xStart = static_cast<int32_t>(random() % 32);
        const int32_t xEnd = xStart + static_cast<int32_t>(random() % 33);
        const int32_t y = static_cast<int32_t>(random() % 4);
        h.canvas.ditherCounter = 0; // phase 1: ramp A on the first column
        vis_spanGradient(&h.canvas, &h.px(0, y), nullptr, &g, xStart, xEnd, y, &m);
        const std::vector<int> expected = referenceRadialRow(&h.canvas, m, xStart, xEnd, y);
        for (int32_t x = xStart; x < xEnd; ++x) {
            // Even offsets from the span start take ramp A and odd ones ramp B, as counter 0
            // starts on A.
            const uint16_t ramp = (x - xStart) % 2 == 0 ? 0 : 0x1000;
            ASSERT_EQ(ramp + expected[x - xStart], h.px(x, y)) << "round " << round << " column " << x;
        }
        // The member with an alpha ramp (opaque here: it writes the colour) walks the same way.
        h.canvas.ditherCounter = 0;
        vis_spanGradientAlpha(&h.canvas, &h.px(0, y), nullptr, &g, xStart, xEnd, y, &m);
        const std::vector<int> fine = referenceRadialRow(&h.canvas, m, xStart, xEnd, y, true);
        for (int32_t x = xStart; x < xEnd; ++x) {
            const uint16_t ramp = (x - xStart) % 2 == 0 ? 0 : 0x1000;
            ASSERT_EQ(ramp + fine[x - xStart], h.px(x, y)) << "alpha member, round " << round << " column " << x;
        }
    }
}

TEST_F(GradientTest, AccumInteriorUsesTheFullUpdate) {
    // Index 128 everywhere; column 1 is fresh, column 2 already holds coverage 100.
    const Matrix16 m{0, 0, 0, 0, 0, 0};
    std::fill(h.canvas.coverageLine, h.canvas.coverageLine + 64, 0);
    h.canvas.coverageLine[2] = 100;
    h.canvas.accumLine[2] = 0x8410;
    h.canvas.ditherCounter = 0;
    vis_spanGradientAccum(&h.canvas, nullptr, nullptr, &g, 1, 3, 0, &m);
    // Column 1 takes ramp A's colour outright; column 2 takes ramp B's at 0x1000 + 128, and both
    // colours are scaled by 183.
    EXPECT_EQ(128, h.canvas.accumLine[1]);
    EXPECT_EQ(255, h.canvas.coverageLine[1]);
    EXPECT_EQ(static_cast<uint16_t>(vis_scale565(0x8410, 183) + vis_scale565(0x1000 + 128, 183)),
              h.canvas.accumLine[2]);
}

// ---------------------------------------------------------------------------------------------
// Scanline fill

class ScanlineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.create(40, 12)); }
    CanvasHarness h;
};

// Vertical edge at pixel x from row y0 to y1 (whole pixels).
void vline(EdgeSet& s, int x, int y0, int y1, uint16_t f0, uint16_t f1, bool down = true) {
    // Whole pixels become 1/16 pixel units; drawing upward swaps the ends and keeps the styles,
    // which reverses the edge's direction.
    if (down) {
        s.line(x * 16, y0 * 16, x * 16, y1 * 16, f0, f1);
    } else {
        s.line(x * 16, y1 * 16, x * 16, y0 * 16, f0, f1);
    }
}

TEST_F(ScanlineTest, NothingToDraw) {
    EdgeSet empty;
    empty.finish();
    FillSet fills;
    fills.add(rtest::solid(0xFFFF));
    // An empty edge set still returns 1.
    EXPECT_EQ(1, rtest::fill(h, empty, fills, h.full()));
    EdgeSet s;
    vline(s, 2, 2, 6, kVisNoStyle, 0);
    vline(s, 8, 2, 6, 0, kVisNoStyle);
    s.finish();
    // The shape lies in rows 2 to 5 and the clip covers rows 8 to 11, so nothing is painted.
    EXPECT_EQ(1, rtest::fill(h, s, fills, Rect16{0, 8, 39, 11}));
    EXPECT_EQ(std::vector<uint16_t>(40 * 12, 0), h.frame);
}

TEST_F(ScanlineTest, SharedMiddleEdgeSplitsTwoFillsWhateverItsDirection) {
    for (uint8_t aa : {0, 1}) {
        for (bool down : {true, false}) {
            std::fill(h.frame.begin(), h.frame.end(), 0);
            h.canvas.antiAlias = aa;
            FillSet fills;
            fills.reserve(256);
            fills.add(rtest::solid(0x0001));
            fills.add(rtest::solid(0x1111));
            fills.add(rtest::solid(0x2222));
            EdgeSet s;
            vline(s, 2, 1, 5, kVisNoStyle, 1);
            // Direction +1 (drawn down) with fillStyle0 = 2, fillStyle1 = 1; drawn up gives -1.
            vline(s, 10, 1, 5, 2, 1, down);
            vline(s, 20, 1, 5, 2, kVisNoStyle);
            s.finish();
            ASSERT_EQ(1, rtest::fill(h, s, fills, h.full()));
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const uint16_t expected =
                        (y >= 1 && y < 5) ? (x >= 2 && x < 10 ? 0x1111 : (x >= 10 && x < 20 ? 0x2222 : 0)) : 0;
                    ASSERT_EQ(expected, h.px(x, y)) << int(aa) << down << " " << x << "," << y;
                }
            }
            // After the fill no style is left marked as on the stack.
            for (uint32_t i = 0; i < fills.count(); ++i) {
                EXPECT_EQ(0, fills.at<VisFillStyle>(i)->inStack);
            }
        }
    }
}

TEST_F(ScanlineTest, OverlappingAndUnbalancedFills) {
    h.canvas.antiAlias = 0;
    FillSet fills;
    fills.reserve(256);
    fills.add(rtest::solid(0x1111));
    fills.add(rtest::solid(0x2222));
    EdgeSet s;
    vline(s, 2, 0, 2, kVisNoStyle, 0);  // enter fill 0
    vline(s, 5, 0, 2, kVisNoStyle, 1);  // enter fill 1 above it
    vline(s, 8, 0, 2, 1, kVisNoStyle);  // leave fill 1: fill 0 shows again
    vline(s, 11, 0, 2, 0, kVisNoStyle); // leave fill 0
    // Column 14 enters fill 0 on row 0 only and is never left, yet the expected row stays 0 from
    // column 11 on.
    vline(s, 14, 0, 1, kVisNoStyle, 0); // row 0 only: fill 0 entered and never left
    s.finish();
    ASSERT_EQ(1, rtest::fill(h, s, fills, h.full()));
    for (int x = 0; x < 20; ++x) {
        const uint16_t expected = x >= 2 && x < 5 ? 0x1111 : x >= 5 && x < 8 ? 0x2222 : x >= 8 && x < 11 ? 0x1111 : 0;
        EXPECT_EQ(expected, h.px(x, 0)) << x;
        EXPECT_EQ(expected, h.px(x, 1)) << x;
    }
    EXPECT_EQ(0, fills.at<VisFillStyle>(0)->inStack);
    EXPECT_EQ(nullptr, fills.at<VisFillStyle>(0)->stackNext);
}

TEST_F(ScanlineTest, AliasedSpansRoundAndAreCutToTheClip) {
    h.canvas.antiAlias = 0;
    FillSet fills;
    fills.add(rtest::solid(0xFFFF));
    EdgeSet s;
    s.line(3 * 16 + 2, 0, 3 * 16 + 2, 32, kVisNoStyle, 0); // x 3.125
    // Edges at 3.125 and 3.375 pixels fall in the same pixel, so the span between them is empty.
    s.line(3 * 16 + 6, 0, 3 * 16 + 6, 32, 0, kVisNoStyle); // x 3.375: same pixel, nothing
    s.line(5 * 16, 0, 5 * 16, 32, kVisNoStyle, 0);
    s.line(30 * 16, 0, 30 * 16, 32, 0, kVisNoStyle);
    s.finish();
    // The span from 5 to 30 is cut to columns 8 to 20, inclusive of 20.
    ASSERT_EQ(1, rtest::fill(h, s, fills, Rect16{8, 0, 20, 11}));
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(x >= 8 && x <= 20 ? 0xFFFF : 0, h.px(x, 0)) << x;
        EXPECT_EQ(x >= 8 && x <= 20 ? 255 : 0, h.ab(x, 1)) << x;
    }
}

TEST_F(ScanlineTest, FillIndexPastTheCountBitmapAndExtentsFillsPaintNothing) {
    // A bitmap kind with no bitmap, an extents kind and kind 9, each with edges naming fill 7
    // beyond the count; none paints, in either mode.
    for (uint32_t kind : {uint32_t{kVisFillBitmap}, uint32_t{kVisFillExtents}, uint32_t{9}}) {
    FillSet fills;
    fills.reserve(512);
    VisBitmapFill bitmap{};
    bitmap.head.kind = kind;
    bitmap.alpha = 255;
    bitmap.bitmapId = 0xFFFF;
    fills.add(bitmap);
    EdgeSet s;
    vline(s, 2, 0, 4, kVisNoStyle, 0);
    vline(s, 10, 0, 4, 0, kVisNoStyle);
    vline(s, 12, 0, 4, kVisNoStyle, 7); // no such fill
    vline(s, 20, 0, 4, 7, kVisNoStyle);
    s.finish();
    for (uint8_t aa : {0, 1}) {
        h.canvas.antiAlias = aa;
        // The same edge set is filled twice, so its cursor is rewound each time.
        s.header.cursor = 0;
        EXPECT_EQ(1, rtest::fill(h, s, fills, h.full()));
        EXPECT_EQ(std::vector<uint16_t>(40 * 12, 0), h.frame);
    }
    }
}

TEST_F(ScanlineTest, ClipSpansWithEmptyBoundsAreIgnored) {
    h.canvas.antiAlias = 0;
    FillSet fills;
    fills.add(rtest::solid(0xFFFF));
    EdgeSet s;
    vline(s, 2, 0, 4, kVisNoStyle, 0);
    vline(s, 10, 0, 4, 0, kVisNoStyle);
    s.finish();
    rtest::SpanTable empty;
    // The bounds' x1 of 5 exceeds their x2 of 4, and the shape is drawn as if no clip spans were
    // given.
    empty.build(5, 0, 4, 3, {{}, {}, {}, {}}); // x1 > x2
    ASSERT_EQ(1, rtest::fill(h, s, fills, h.full(), empty.get()));
    EXPECT_EQ(0xFFFF, h.px(2, 0));
    EXPECT_EQ(0xFFFF, h.px(9, 3));
    // Real spans cut the spans of the shape: only [4, 6] of row 1 is drawn there.
    std::fill(h.frame.begin(), h.frame.end(), 0);
    rtest::SpanTable spans;
    // One span on row 1 from 4.0 to 6.0 pixels; columns 4 and 5 are drawn, 6 is not.
    spans.build(0, 1, 39, 1, {{{4 * 256, 6 * 256, 0, 0}}});
    s.header.cursor = 0;
    ASSERT_EQ(1, rtest::fill(h, s, fills, Rect16{0, 1, 39, 1}, spans.get()));
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(x >= 4 && x < 6 ? 0xFFFF : 0, h.px(x, 1)) << x;
    }
}

TEST_F(ScanlineTest, SharedDiagonalEdgeLeavesNoBackgroundSeam) {
    std::fill(h.frame.begin(), h.frame.end(), 0xF800); // red background
    FillSet fills;
    fills.reserve(256);
    fills.add(rtest::solid(0x001F));
    // The diagonal is shared by two fills of the same blue; any red left on a pixel would show
    // through along the cut.
    fills.add(rtest::solid(0x001F));
    EdgeSet s;
    // Square 2..30 x 1..11 cut by its diagonal: fill 0 below-left, fill 1 above-right.
    s.line(2 * 16, 1 * 16, 2 * 16, 11 * 16, 0, kVisNoStyle);
    s.line(30 * 16, 1 * 16, 30 * 16, 11 * 16, kVisNoStyle, 1);
    s.line(2 * 16, 1 * 16, 30 * 16, 11 * 16, 0, 1);
    s.finish();
    ASSERT_EQ(1, rtest::fill(h, s, fills, h.full()));
    for (int y = 1; y < 11; ++y) {
        for (int x = 2; x < 30; ++x) {
            EXPECT_EQ(0, h.px(x, y) & 0xF800) << x << "," << y; // no red shows through
            EXPECT_EQ(255, h.ab(x, y)) << x << "," << y;
        }
    }
}

TEST_F(ScanlineTest, PoolExhaustedMidShapeFailsAndReturnsEveryRecord) {
    h.canvas.antiAlias = 0;
    FillSet fills;
    fills.add(rtest::solid(0xFFFF));
    EdgeSet s;
    vline(s, 1, 0, 10, kVisNoStyle, 0);
    vline(s, 2, 0, 10, 0, kVisNoStyle);
    // Forty pairs of edges all begin on row 5, so the fill needs more edge records there.
    for (int i = 0; i < 40; ++i) { // 80 edges starting on row 5: more than one block holds
        vline(s, 3 + i % 30, 5, 10, kVisNoStyle, 0);
        vline(s, 3 + i % 30, 5, 10, 0, kVisNoStyle);
    }
    s.finish();
    const uint16_t before = h.canvas.edgeFreeCount;
    // The allocation counter is reset and failNth set to 1, so the first allocation during the
    // fill fails.
    h.engine->context->allocTest.count = 0;
    h.engine->context->allocTest.failNth = 1;
    EXPECT_EQ(0, rtest::fill(h, s, fills, h.full()));
    // failNth goes back to 0 before anything else allocates.
    h.engine->context->allocTest.failNth = 0;
    // Every edge record taken from the free pool is returned even though the fill fails.
    EXPECT_EQ(before, h.canvas.edgeFreeCount);
    for (int y = 0; y < 5; ++y) {
        // Rows drawn before the failure stay painted; row 5, where the allocation failed, is not.
        EXPECT_EQ(0xFFFF, h.px(1, y)) << y; // rows above stay painted
    }
    EXPECT_EQ(0, h.px(1, 5));
}

TEST(ClipSpans, ContainTestsInclusiveEnds) {
    rtest::SpanTable t;
    // Row 4 holds spans 2 to 5 and 10 to 12; row 5 has none.
    t.build(0, 4, 30, 5, {{{2 * 256, 5 * 256, 0, 0}, {10 * 256, 12 * 256, 0, 0}}, {}});
    EXPECT_EQ(1, vis_clipSpansContain(t.get(), 5, 4)); // x * 256 equal to x1
    EXPECT_EQ(1, vis_clipSpansContain(t.get(), 2, 4));
    EXPECT_EQ(0, vis_clipSpansContain(t.get(), 6, 4));
    EXPECT_EQ(1, vis_clipSpansContain(t.get(), 11, 4));
    EXPECT_EQ(0, vis_clipSpansContain(t.get(), 3, 5)); // row without spans
    EXPECT_EQ(0, vis_clipSpansContain(t.get(), 3, 3)); // outside the rows
    EXPECT_EQ(0, vis_clipSpansContain(t.get(), 3, 6));
    rtest::SpanTable noRows = t;
    const uint32_t zero = 0;
    // With the row offset field zeroed the table reports no rows, so nothing is contained.
    std::memcpy(noRows.bytes.data() + offsetof(VisClipSpans, rowOffsetsOffset), &zero, 4);
    EXPECT_EQ(0, vis_clipSpansContain(noRows.get(), 3, 4));
}

TEST_F(CoverageTest, ClippedSpanStartsWithTheClipSpansOwnSlope) {
    rtest::SpanTable t;
    // One clip span on row 1 from 11.0, its start moving one pixel right over the row.
    t.build(0, 1, 319, 1, {{{11 * 256, 16 * 256, 256, 0}}});
    // Points at the one clip span inside the table's bytes.
    const auto* row = reinterpret_cast<const VisClipSpan*>(t.bytes.data() + sizeof(VisClipSpans) + 8);
    VisSolidFill fill = rtest::solid(0xFFFF);
    const Rect16 clip = h.full();
    std::fill(h.alpha.begin(), h.alpha.end(), 0);
    // The shape spans 10 to 20 pixels, but the clip span's moving start leaves column 11 half
    // covered (128), columns 12 to 15 full and 16 onward empty.
    EXPECT_EQ(1, vis_fillSpanClipped(&h.canvas, &clip, nullptr, &fill.head, 2560, 0, 5120, 0, 1, &h.px(0, 1),
                                     &h.ab(0, 1), row, 1, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, h.ab(10, 1));
    EXPECT_EQ(128, h.ab(11, 1));
    EXPECT_EQ(255, h.ab(12, 1));
    EXPECT_EQ(255, h.ab(15, 1));
    EXPECT_EQ(0, h.ab(16, 1));
}

} // namespace
