// Lines, wide lines, corner wedges and the shape strokers: the worked figures of each drawing
// method, translucent runs composed in the mask and blended once, and the style-run walk.
#include <gtest/gtest.h>

#include "render_test_util.h"
#include "stroke_test_util.h"
#include "vis_line.h"

namespace {

using rtest::CanvasHarness;
using rtest::StrokeRecord;

constexpr int32_t kPx = 65536;
constexpr uint16_t kWhite = 0xFFFF;

int32_t fx(double v) {
    return static_cast<int32_t>(v * kPx);
}

struct LineCase {
    const char* name;
    double x0, y0, x1, y1;
    uint32_t width;
    uint8_t straight;
    // Expected alpha-plane bytes (the coverage over an empty pixel) at a few pixels.
    std::vector<std::tuple<int, int, int>> expect;
};

TEST(Lines, WorkedCoveragesOfBlocksAndCoveredRectangles) {
    const std::vector<LineCase> cases = {
        {"straight horizontal is a solid block",
         10.5,
         5,
         20.5,
         5,
         1,
         1,
         {{9, 5, 0}, {10, 5, 255}, {15, 5, 255}, {20, 5, 255}, {21, 5, 0}, {15, 4, 0}, {15, 6, 0}}},
        {"horizontal curve step has partial ends",
         10.5,
         5,
         20.5,
         5,
         1,
         0,
         {{9, 5, 0}, {10, 5, 127}, {11, 5, 255}, {20, 5, 255}, {21, 5, 127}, {22, 5, 0}}},
        {"vertical curve step at 7.25",
         7.25,
         3,
         7.25,
         9,
         1,
         0,
         {{7, 3, 191}, {8, 3, 63}, {7, 6, 191}, {8, 6, 63}, {7, 9, 191}, {8, 9, 63}, {6, 6, 0}, {9, 6, 0}}},
        {"a point is a column of width pixels",
         12,
         8,
         12,
         8,
         5,
         1,
         {{12, 5, 0}, {12, 6, 255}, {12, 10, 255}, {12, 11, 0}, {11, 8, 0}, {13, 8, 0}}},
        {"straight vertical width 3",
         20.7,
         2,
         20.7,
         6,
         3,
         1,
         {{18, 4, 0}, {19, 4, 255}, {21, 4, 255}, {22, 4, 0}, {20, 2, 255}, {20, 6, 255}, {20, 7, 0}}},
    };
    for (const auto& c : cases) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(40, 20));
        Rect16 clip = h.full();
        vis_drawLine(&h.canvas, &clip, fx(c.x0), fx(c.y0), fx(c.x1), fx(c.y1), kWhite, c.width, c.straight,
                     nullptr, nullptr);
        for (const auto& [x, y, a] : c.expect) {
            EXPECT_EQ(a, h.ab(x, y)) << c.name << " at " << x << "," << y;
        }
    }
}

TEST(Lines, BandExtentsAndExtraRows) {
    struct Case {
        int dx, dy;
        uint32_t width;
        int32_t L, extra;
    };
    const Case cases[] = {
        {10, 20, 1, 284, 0}, {10, 20, 6, 1706, 0}, {20, 10, 1, 568, 0}, {20, 10, 6, 3412, 3}};
    for (const auto& c : cases) {
        int32_t extra = -1;
        EXPECT_EQ(c.L, vis_lineBandExtent(c.dx * kPx, c.dy * kPx, c.width, &extra)) << c.dx << "," << c.dy;
        EXPECT_EQ(c.extra, extra) << c.dx << "," << c.dy << " width " << c.width;
    }
    // 64-bit intermediates: a long wide segment gives a sane extent, not a wrapped one.
    int32_t extra = 0;
    const int32_t L = vis_lineBandExtent(3000 * kPx, 2000 * kPx, 255, &extra);
    EXPECT_GT(L, 255 * 256);
    EXPECT_LT(L, 3 * 255 * 256);
}

TEST(Lines, BandCoversItsRowsWithThePixelsOfTheSegment) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(40, 40));
    Rect16 clip = h.full();
    EXPECT_EQ(
        0, vis_drawLine(&h.canvas, &clip, fx(5.5), fx(5), fx(15.5), fx(25), kWhite, 1, 1, nullptr, nullptr));
    int rowsTouched = 0;
    for (int y = 0; y < 40; ++y) {
        int sum = 0;
        for (int x = 0; x < 40; ++x) {
            sum += h.ab(x, y);
        }
        if (sum > 0) {
            ++rowsTouched;
            // About 284/256 of a pixel of coverage per row.
            EXPECT_NEAR(sum, 284, 40) << "row " << y;
        }
    }
    EXPECT_EQ(21, rowsTouched);
}

TEST(Lines, AliasedThickLinesRunAcrossTheMinorAxis) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(30, 20));
    h.canvas.antiAlias = 0;
    Rect16 clip = h.full();
    EXPECT_EQ(1,
              vis_drawLine(&h.canvas, &clip, fx(2), fx(10), fx(12), fx(10), kWhite, 3, 1, nullptr, nullptr));
    for (int x = 2; x <= 12; ++x) {
        EXPECT_EQ(0, h.ab(x, 8));
        EXPECT_EQ(255, h.ab(x, 9));
        EXPECT_EQ(255, h.ab(x, 10));
        EXPECT_EQ(255, h.ab(x, 11));
        EXPECT_EQ(0, h.ab(x, 12));
    }
    EXPECT_EQ(0, h.ab(13, 10));
    // Clipped at the clip rectangle: a line leaving the canvas writes only inside.
    Rect16 small{5, 0, 9, 19};
    EXPECT_EQ(0,
              vis_drawLine(&h.canvas, &small, fx(7), fx(-30), fx(7), fx(50), 0x1234, 1, 1, nullptr, nullptr));
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(0x1234, h.px(7, y));
    }
}

// A thick aliased line drawn into a clip rectangle (a redrawn area) paints inside it exactly what
// the same line drawn whole paints there, also where its centre runs outside the rectangle but
// its runs reach in: a wide line crossing the edge of a redrawn area keeps its pixels there.
TEST(Lines, ThickAliasedLinesKeepTheirRunsThatReachIntoTheClipFromOutside) {
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        uint32_t width;
        Rect16 clip;
        bool translucentToo; // the translucent walk starts from an exact crossing: same phase
    };
    const Case cases[] = {
        {"45 degrees leaving the right edge", 2, 38, 38, 2, 6, {0, 0, 19, 39}, true},
        {"shallow leaving the top", 0, 36, 39, 16, 7, {0, 25, 39, 39}, true},
        {"vertical just right of the clip", 13, 3, 13, 30, 8, {0, 0, 9, 39}, true},
        {"horizontal just below the clip", 3, 23, 35, 23, 5, {0, 0, 39, 21}, true},
        {"shallow, both ends outside", -10, 12, 50, 30, 7, {10, 0, 29, 39}, false},
    };
    for (const auto& c : cases) {
        CanvasHarness whole;
        CanvasHarness part;
        ASSERT_TRUE(whole.create(40, 40));
        ASSERT_TRUE(part.create(40, 40));
        whole.canvas.antiAlias = 0;
        part.canvas.antiAlias = 0;
        Rect16 all = whole.full();
        vis_drawLine(&whole.canvas, &all, fx(c.x0), fx(c.y0), fx(c.x1), fx(c.y1), kWhite, c.width, 1, nullptr,
                     nullptr);
        vis_drawLine(&part.canvas, &c.clip, fx(c.x0), fx(c.y0), fx(c.x1), fx(c.y1), kWhite, c.width, 1,
                     nullptr, nullptr);
        int painted = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool in = x >= c.clip.x1 && x <= c.clip.x2 && y >= c.clip.y1 && y <= c.clip.y2;
                EXPECT_EQ(in ? whole.ab(x, y) : 0, part.ab(x, y)) << c.name << " at " << x << "," << y;
                painted += part.ab(x, y) != 0;
            }
        }
        EXPECT_GT(painted, 0) << c.name;
        // A translucent style goes the same way through the stroker's line mask (whose clipping
        // keeps the crossing's fraction, so a segment cut at both ends may walk one pixel off).
        if (!c.translucentToo) {
            continue;
        }
        const VisLineStyle style[] = {{static_cast<uint16_t>(c.width), 128, kWhite}};
        CanvasHarness wholeT;
        CanvasHarness partT;
        ASSERT_TRUE(wholeT.create(40, 40));
        ASSERT_TRUE(partT.create(40, 40));
        wholeT.canvas.antiAlias = 0;
        partT.canvas.antiAlias = 0;
        StrokeRecord r;
        r.line(static_cast<int32_t>(c.x0 * 16), static_cast<int32_t>(c.y0 * 16), static_cast<int32_t>(c.x1 * 16),
               static_cast<int32_t>(c.y1 * 16));
        r.style(0);
        ASSERT_EQ(1, vis_strokeShape(&wholeT.canvas, &all, r.build(), nullptr, style, 1, nullptr));
        ASSERT_EQ(1, vis_strokeShape(&partT.canvas, &c.clip, r.build(), nullptr, style, 1, nullptr));
        for (int y = c.clip.y1; y <= c.clip.y2; ++y) {
            for (int x = c.clip.x1; x <= c.clip.x2; ++x) {
                EXPECT_EQ(wholeT.px(x, y), partT.px(x, y)) << c.name << " translucent at " << x << "," << y;
            }
        }
    }
}

TEST(Lines, NothingIsDrawnForWidthOrAlphaZeroButTheOrientationIsReturned) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(30, 20));
    Rect16 clip = h.full();
    for (int aa = 0; aa <= 1; ++aa) {
        h.canvas.antiAlias = static_cast<uint8_t>(aa);
        EXPECT_EQ(1, vis_drawLineAA(&h.canvas, &clip, fx(1), fx(1), fx(20), fx(5), kWhite, 0, 255, 1, nullptr,
                                    nullptr));
        EXPECT_EQ(0, vis_drawLineAA(&h.canvas, &clip, fx(1), fx(1), fx(5), fx(15), kWhite, 4, 0, 1, nullptr,
                                    nullptr));
        // Rejected outside the clip rectangle.
        EXPECT_EQ(1, vis_drawLine(&h.canvas, &clip, fx(-90), fx(-50), fx(-40), fx(-45), kWhite, 2, 1, nullptr,
                                  nullptr));
    }
    for (uint16_t p : h.frame) {
        ASSERT_EQ(0, p);
    }
    for (uint8_t a : h.alpha) {
        ASSERT_EQ(0, a);
    }
}

TEST(Lines, ClipSpansWithoutRowTableRejectBlocksButLeaveBandsUnclipped) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(30, 30));
    Rect16 clip = h.full();
    VisClipSpans noRows{{0, 0, 29, 29}, sizeof(VisClipSpans), 0};
    vis_drawLine(&h.canvas, &clip, fx(2), fx(4), fx(20), fx(4), kWhite, 1, 1, &noRows, nullptr);
    EXPECT_EQ(0, h.ab(10, 4));
    vis_drawLine(&h.canvas, &clip, fx(2), fx(10), fx(20), fx(20), kWhite, 1, 1, &noRows, nullptr);
    int sum = 0;
    for (uint8_t a : h.alpha) {
        sum += a;
    }
    EXPECT_GT(sum, 255 * 10);
    // A span table with no span on a row: the band writes nothing there.
    CanvasHarness g;
    ASSERT_TRUE(g.create(30, 30));
    rtest::SpanTable spans;
    std::vector<std::vector<VisClipSpan>> rows(30);
    for (int y = 0; y < 30; ++y) {
        if (y != 15) {
            rows[y].push_back(VisClipSpan{0, 29 * 256, 0, 0});
        }
    }
    spans.build(0, 0, 29, 29, rows);
    vis_drawLine(&g.canvas, &clip, fx(2), fx(10), fx(20), fx(20), kWhite, 1, 1, spans.get(), nullptr);
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(0, g.ab(x, 15));
    }
    int sum14 = 0;
    for (int x = 0; x < 30; ++x) {
        sum14 += g.ab(x, 14);
    }
    EXPECT_GT(sum14, 200);
}

// ---------------------------------------------------------------------------------------------
// Strokers

TEST(CurveFlatness, StepTable) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(4, 4));
    struct Case {
        int32_t x0, y0, cx, cy, x1, y1;
        int32_t step;
    };
    // dev = max(|mid x - cx|, |mid y - cy|) of the raw coordinates.
    const Case cases[] = {
        {0, 0, 1, 1, 2, 0, 256}, // chord 2, dev 1: flat
        {0, 0, 1, 3, 2, 0, 108}, // chord 2 but dev 3 > chord
        {0, 0, 50, 0, 100, 0, 108},    {0, 0, 50, 3, 100, 0, 108}, {0, 0, 50, 4, 100, 0, 66},
        {0, 0, 50, 10, 100, 0, 44},    {0, 0, 50, 16, 100, 0, 44}, {0, 0, 50, 17, 100, 0, 32},
        {0, 0, 50, 64, 100, 0, 17},    {0, 0, 50, 128, 100, 0, 6}, {0, 0, 50, 129, 100, 0, 20},
        {0, 0, 50, -5000, 100, 0, 20},
    };
    for (const auto& c : cases) {
        ShapeEdge e{0, 4, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1};
        EXPECT_EQ(c.step, vis_curveFlatness(&h.canvas, &e)) << c.cy;
    }
}

// Sum of alpha-plane bytes of a stroke over an empty canvas.
int coverageSum(const CanvasHarness& h) {
    int s = 0;
    for (uint8_t a : h.alpha) {
        s += a;
    }
    return s;
}

TEST(Strokers, StyleRunsWalkTheirEdges) {
    const VisLineStyle styles[] = {{1, 255, kWhite}, {1, 255, 0x001F}};
    struct Case {
        const char* name;
        std::vector<uint16_t> runStyles; // one straight edge per run
        std::vector<uint16_t> expectColours;
    };
    const Case cases[] = {
        {"two runs", {0, 1}, {kWhite, 0x001F}},
        {"unstroked run", {0xFFFF, 1}, {0, 0x001F}},
        {"index past the count", {7, 0}, {0, kWhite}},
    };
    for (const auto& c : cases) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(30, 30));
        Rect16 clip = h.full();
        StrokeRecord r;
        for (size_t i = 0; i < c.runStyles.size(); ++i) {
            const int32_t y = static_cast<int32_t>(5 + 10 * i) * 16;
            r.line(2 * 16, y, 25 * 16, y);
            r.style(c.runStyles[i]);
        }
        EXPECT_EQ(1, vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 2, nullptr)) << c.name;
        for (size_t i = 0; i < c.expectColours.size(); ++i) {
            EXPECT_EQ(c.expectColours[i], h.px(10, static_cast<int>(5 + 10 * i))) << c.name << " run " << i;
        }
    }
    // Two style changes with the same end index: only the first style is used.
    CanvasHarness h;
    ASSERT_TRUE(h.create(30, 30));
    Rect16 clip = h.full();
    StrokeRecord r;
    r.line(2 * 16, 5 * 16, 25 * 16, 5 * 16);
    r.style(1);
    r.style(0);
    r.line(2 * 16, 15 * 16, 25 * 16, 15 * 16);
    r.style(0);
    EXPECT_EQ(1, vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 2, nullptr));
    EXPECT_EQ(0x001F, h.px(10, 5));
    EXPECT_EQ(kWhite, h.px(10, 15));
    // A record without edges draws nothing and succeeds.
    StrokeRecord empty;
    EXPECT_EQ(1, vis_strokeShape(&h.canvas, &clip, empty.build(), nullptr, styles, 2, nullptr));
}

TEST(Strokers, EachTranslucentRunIsBlendedOnce) {
    const VisLineStyle styles[] = {{3, 128, kWhite}};
    CanvasHarness h;
    ASSERT_TRUE(h.create(40, 40));
    Rect16 clip = h.full();
    StrokeRecord r;
    // One run: two crossing lines; the crossing stays at the style's alpha.
    r.line(5 * 16, 20 * 16, 35 * 16, 20 * 16);
    r.line(20 * 16, 5 * 16, 20 * 16, 35 * 16);
    r.style(0);
    // A second run of the same style over the first line: blended a second time.
    r.line(5 * 16, 20 * 16, 12 * 16, 20 * 16);
    r.style(0);
    EXPECT_EQ(1, vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 1, nullptr));
    EXPECT_EQ(128, h.ab(20, 20));                   // crossing of one run: once
    EXPECT_EQ(128, h.ab(25, 20));                   // first run only
    EXPECT_EQ(128 + (127 * 128 >> 8), h.ab(8, 20)); // both runs: twice
    EXPECT_EQ(nullptr, h.canvas.lineMask);
    EXPECT_EQ(nullptr, h.canvas.lineMaskMinX);
    EXPECT_EQ(nullptr, h.canvas.lineMaskMaxX);
}

TEST(Strokers, CurvesAreFlattenedIntoStepsEndingOnWholeRows) {
    const VisLineStyle styles[] = {{1, 255, kWhite}};
    CanvasHarness h;
    ASSERT_TRUE(h.create(60, 60));
    Rect16 clip = h.full();
    StrokeRecord r;
    r.curve(5 * 16, 50 * 16, 30 * 16, -20 * 16, 55 * 16, 50 * 16);
    r.style(0);
    EXPECT_EQ(1, vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 1, nullptr));
    // The apex of the curve lies at y = 15, x = 30.
    int top = 60;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (h.ab(x, y) > 64) {
                top = std::min(top, y);
            }
        }
    }
    EXPECT_NEAR(15, top, 1);
    EXPECT_GT(h.ab(30, 15), 64);
    EXPECT_GT(h.ab(5, 49) + h.ab(5, 50) + h.ab(6, 49), 200);
}

TEST(Strokers, MaskAllocationFailureReturnsZeroAndFreesTheRun) {
    CanvasHarness h;
    ASSERT_TRUE(h.create(1400, 1000, true, 1u << 20));
    const VisLineStyle styles[] = {{1, 100, kWhite}};
    // A mask of 1.4 MB cannot come from a 1 MB heap, unless the heap maps onto malloc (the
    // sanitizer flavour), where the allocation succeeds.
    Rect16 clip = h.full();
    StrokeRecord r;
    r.line(16, 16, 160, 160);
    r.style(0);
    const int32_t result = vis_strokeShape(&h.canvas, &clip, r.build(), nullptr, styles, 1, nullptr);
    EXPECT_TRUE(result == 0 || result == 1);
    EXPECT_EQ(nullptr, h.canvas.lineMask);
}

// ---------------------------------------------------------------------------------------------
// Wide lines and wedges

TEST(WideLines, SameOrientationDrawsNoWedge) {
    CanvasHarness a, b;
    ASSERT_TRUE(a.create(40, 40));
    ASSERT_TRUE(b.create(40, 40));
    Rect16 clip = a.full();
    EXPECT_EQ(1, vis_drawWideLine(&a.canvas, &clip, fx(5), fx(20), fx(30), fx(22), kWhite, 6, 1, 1, 1, 1,
                                  nullptr, nullptr));
    EXPECT_EQ(1,
              vis_drawLine(&b.canvas, &clip, fx(5), fx(20), fx(30), fx(22), kWhite, 6, 1, nullptr, nullptr));
    EXPECT_EQ(a.frame, b.frame);
}

TEST(WideLines, TurnGetsAWedgeInTheOuterNotch) {
    // Width 6 going right, then down from its end: the wedge fills the upper right notch.
    CanvasHarness h;
    ASSERT_TRUE(h.create(40, 40));
    Rect16 clip = h.full();
    EXPECT_EQ(1, vis_drawWideLine(&h.canvas, &clip, fx(5), fx(10), fx(25), fx(10), kWhite, 6, -1, 1, 1, 1,
                                  nullptr, nullptr));
    CanvasHarness plain;
    ASSERT_TRUE(plain.create(40, 40));
    vis_drawLine(&plain.canvas, &clip, fx(5), fx(10), fx(25), fx(10), kWhite, 6, 1, nullptr, nullptr);
    vis_drawLine(&plain.canvas, &clip, fx(25), fx(10), fx(25), fx(30), kWhite, 6, 1, nullptr, nullptr);
    EXPECT_EQ(0, vis_drawWideLine(&h.canvas, &clip, fx(25), fx(10), fx(25), fx(30), kWhite, 6, 1, 1, 1, 1,
                                  nullptr, nullptr));
    // The outer notch right of the horizontal line's end, above and beside the corner, is
    // reached only by the wedge (a 45-degree edge from (25, 8) to (28, 11)).
    EXPECT_EQ(0, plain.ab(26, 9));
    EXPECT_EQ(0, plain.ab(28, 11));
    EXPECT_NEAR(128, h.ab(26, 9), 2);
    EXPECT_NEAR(128, h.ab(28, 11), 2);
    // Nothing left of the vertical line below the horizontal one changed.
    for (int y = 15; y < 30; ++y) {
        for (int x = 0; x < 22; ++x) {
            ASSERT_EQ(plain.ab(x, y), h.ab(x, y)) << x << "," << y;
        }
    }
}

TEST(WideLines, WedgeRows) {
    struct Case {
        const char* name;
        double x, y, size;
        int dirX, dirY;
        std::vector<std::tuple<int, int, int>> expect; // x, y, alpha byte
    };
    const Case cases[] = {
        // Above, whole size: its top lies on a row boundary, so the first row gets alpha 0.
        {"above right",
         10,
         10,
         3,
         1,
         -1,
         {{10, 8, 0}, {10, 9, 255}, {11, 9, 128}, {12, 9, 0}, {12, 10, 128}, {12, 11, 255}, {13, 11, 128}}},
        {"below left, half row", 10, 10.5, 3, 0, 1, {{9, 10, 127}, {9, 11, 255}, {7, 11, 0}, {11, 11, 0}}},
    };
    for (const auto& c : cases) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(30, 30));
        Rect16 clip = h.full();
        EXPECT_EQ(0, vis_fillCornerWedge(&h.canvas, &clip, fx(c.x), fx(c.y), fx(c.size), kWhite, 255, c.dirX,
                                         c.dirY, nullptr));
        for (const auto& [x, y, a] : c.expect) {
            EXPECT_NEAR(a, h.ab(x, y), 2) << c.name << " at " << x << "," << y;
        }
    }
}

TEST(WideLines, AliasedRejectedSegmentDrawsNoWedgeAntiAliasedOneDoes) {
    for (int aa = 0; aa <= 1; ++aa) {
        CanvasHarness h;
        ASSERT_TRUE(h.create(40, 40));
        h.canvas.antiAlias = static_cast<uint8_t>(aa);
        Rect16 clip{0, 0, 39, 39};
        Rect16 narrow{0, 0, 39, 39};
        // Start inside, the segment itself outside a clip column band: use a clip that rejects it.
        narrow.x1 = 30;
        vis_drawWideLine(&h.canvas, &narrow, fx(32), fx(20), fx(32), fx(35), kWhite, 8, 1, 1, 1, 1, nullptr,
                         nullptr);
        (void)clip;
        int sum = coverageSum(h);
        EXPECT_GT(sum, 0) << "aa " << aa; // the segment itself is inside here
        CanvasHarness g;
        ASSERT_TRUE(g.create(40, 40));
        g.canvas.antiAlias = static_cast<uint8_t>(aa);
        Rect16 left{0, 0, 15, 39};
        vis_drawWideLine(&g.canvas, &left, fx(20), fx(20), fx(20), fx(35), kWhite, 8, 1, -1, 1, 1, nullptr,
                         nullptr);
        // Both: the segment's centre is within reach of the clip (half the width anti-aliased,
        // the runs' reach aliased), so it is kept; its runs stay right of the clip, but the wedge
        // at its start (x 20, leg to the left) reaches into it.
        EXPECT_GT(coverageSum(g), 0) << "aa " << aa;
        if (aa == 0) {
            // Aliased and beyond the runs' reach: rejected, and no wedge.
            CanvasHarness f;
            ASSERT_TRUE(f.create(40, 40));
            f.canvas.antiAlias = 0;
            vis_drawWideLine(&f.canvas, &left, fx(30), fx(20), fx(30), fx(35), kWhite, 8, 1, -1, 1, 1, nullptr,
                             nullptr);
            EXPECT_EQ(0, coverageSum(f));
        }
    }
}

TEST(WideLines, ClosedContourGetsAWedgeAtItsStart) {
    const VisLineStyle styles[] = {{6, 255, kWhite}, {4, 255, kWhite}};
    auto square = [](StrokeRecord& r, uint16_t style) {
        r.line(10 * 16, 10 * 16, 30 * 16, 10 * 16);
        r.line(30 * 16, 10 * 16, 30 * 16, 30 * 16);
        r.line(30 * 16, 30 * 16, 10 * 16, 30 * 16);
        r.line(10 * 16, 30 * 16, 10 * 16, 10 * 16);
        r.style(style);
    };
    CanvasHarness wide, thin, narrow;
    ASSERT_TRUE(wide.create(40, 40));
    ASSERT_TRUE(thin.create(40, 40));
    ASSERT_TRUE(narrow.create(40, 40));
    Rect16 clip = wide.full();
    StrokeRecord a, b, c;
    square(a, 0);
    square(b, 0);
    square(c, 1);
    EXPECT_EQ(1, vis_strokeShapeWide(&wide.canvas, &clip, a.build(), nullptr, styles, 2, nullptr));
    EXPECT_EQ(1, vis_strokeShape(&thin.canvas, &clip, b.build(), nullptr, styles, 2, nullptr));
    EXPECT_EQ(1, vis_strokeShapeWide(&narrow.canvas, &clip, c.build(), nullptr, styles, 2, nullptr));
    // The outer notches of all four corners, the start corner by the closing join included.
    const std::pair<int, int> notches[] = {{9, 9}, {31, 9}, {31, 31}, {9, 31}};
    for (const auto& [x, y] : notches) {
        EXPECT_EQ(0, thin.ab(x, y)) << x << "," << y;
        EXPECT_GT(wide.ab(x, y), 64) << x << "," << y;
    }
    // Width 4 in a wide record: no wedges; the same picture as the thin stroker at width 4.
    CanvasHarness thin4;
    ASSERT_TRUE(thin4.create(40, 40));
    StrokeRecord d;
    square(d, 1);
    vis_strokeShape(&thin4.canvas, &clip, d.build(), nullptr, styles, 2, nullptr);
    EXPECT_EQ(thin4.frame, narrow.frame);
}

} // namespace
