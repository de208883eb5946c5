// Active-edge pool, activation, stepping, sorting, quadratic solvers, square roots and the
// translucent-line mask blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "render_test_util.h"

namespace {

using rtest::CanvasHarness;

// Gives each test a 32 x 32 canvas whose edge pool starts with one block of 70 records.
class EdgePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.create(32, 32)); }
    CanvasHarness h;
};

// The first 70 allocations drain the initial block and the 71st adds a second block, leaving 69
// free; releasing all 71 brings the free count to 140 while the block count stays 2.
TEST_F(EdgePoolTest, GrowsByBlocksOf70AndNeverShrinks) {
    std::vector<VisActiveEdge*> taken;
    for (int i = 0; i < 70; ++i) {
        taken.push_back(vis_edgeAlloc(&h.canvas));
        ASSERT_NE(nullptr, taken.back());
    }
    EXPECT_EQ(1, h.canvas.edgeBlockCount);
    EXPECT_EQ(0, h.canvas.edgeFreeCount);
    taken.push_back(vis_edgeAlloc(&h.canvas)); // the 71st opens a second block
    ASSERT_NE(nullptr, taken.back());
    EXPECT_EQ(2, h.canvas.edgeBlockCount);
    EXPECT_EQ(69, h.canvas.edgeFreeCount);
    for (VisActiveEdge* e : taken) {
        vis_edgeRelease(&h.canvas, e);
    }
    EXPECT_EQ(140, h.canvas.edgeFreeCount);
    EXPECT_EQ(2, h.canvas.edgeBlockCount);
}

// Release puts a record at the front of the free list, so b, released last, is handed out first.
TEST_F(EdgePoolTest, ReleasedRecordsAreReusedLastInFirstOut) {
    VisActiveEdge* a = vis_edgeAlloc(&h.canvas);
    VisActiveEdge* b = vis_edgeAlloc(&h.canvas);
    vis_edgeRelease(&h.canvas, a);
    vis_edgeRelease(&h.canvas, b);
    EXPECT_EQ(b, vis_edgeAlloc(&h.canvas));
    EXPECT_EQ(a, vis_edgeAlloc(&h.canvas));
}

// Each definition spans rows 0 to 10 at shift 4, so every activation takes one record; 7000 of
// them fill 100 blocks of 70, and the next one returns 0 without changing the list count.
TEST_F(EdgePoolTest, SevenThousandActiveEdgesExhaustThePool) {
    VisEdgeDef def{};
    def.straight = 1;
    def.direction = 1;
    def.yTop = 0;
    def.yBottom = 16 * 10;
    def.shift = 4;
    def.fillStyle0 = 0;
    def.fillStyle1 = kVisNoStyle;
    VisActiveList list{0, nullptr};
    for (int i = 0; i < 7000; ++i) {
        ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 0, &def, &list)) << i;
    }
    EXPECT_EQ(100, h.canvas.edgeBlockCount);
    EXPECT_EQ(0, vis_edgeActivate(&h.canvas, 0, &def, &list));
    EXPECT_EQ(7000, list.count);
    // The next pointer is read before the record goes back to the pool.
    for (VisActiveEdge* e = list.head; e != nullptr;) {
        VisActiveEdge* n = e->next;
        vis_edgeRelease(&h.canvas, e);
        e = n;
    }
    EXPECT_EQ(7000, h.canvas.edgeFreeCount);
}

// With the first block used up the next allocation needs a new block; when that allocation fails
// the call returns null and the block count stays at 1.
TEST_F(EdgePoolTest, ABlockThatCannotBeAllocatedFailsTheActivation) {
    std::vector<VisActiveEdge*> taken;
    for (int i = 0; i < 70; ++i) {
        taken.push_back(vis_edgeAlloc(&h.canvas));
    }
    h.engine->context->allocTest.count = 0;
    h.engine->context->allocTest.failNth = 1;
    EXPECT_EQ(nullptr, vis_edgeAlloc(&h.canvas));
    EXPECT_EQ(1, h.canvas.edgeBlockCount);
    h.engine->context->allocTest.failNth = 0;
    for (VisActiveEdge* e : taken) {
        vis_edgeRelease(&h.canvas, e);
    }
}

// Builds a straight edge with direction 1, style 0 on one side and no style on the other;
// coordinates are in units of 1 << shift per pixel.
VisEdgeDef straightDef(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shift) {
    VisEdgeDef d{};
    d.straight = 1;
    d.direction = 1;
    d.xTop = x0, d.yTop = y0, d.xBottom = x1, d.yBottom = y1;
    d.shift = shift;
    d.fillStyle0 = 0;
    d.fillStyle1 = kVisNoStyle;
    return d;
}

TEST_F(EdgePoolTest, StraightEdgeActivationAndStepping) {
    const VisEdgeDef d = straightDef(0, 16, 32, 48, 4);
    VisActiveList list{0, nullptr};
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 1, &d, &list));
    VisActiveEdge* e = list.head;
    EXPECT_EQ(0x10000, e->dx);
    EXPECT_EQ(0, e->x);
    EXPECT_EQ(3, e->lastRow);
    EXPECT_EQ(1, e->direction);
    vis_edgeStepLine(2, e);
    EXPECT_EQ(1, e->x);

    // The same edge activated at row 2 (the scan starts below its top).
    VisActiveList list2{0, nullptr};
    // Activated at row 2 the edge starts one row below its top, so xFixed already holds 1.0.
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 2, &d, &list2));
    EXPECT_EQ(0x10000, list2.head->xFixed);
    vis_edgeRelease(&h.canvas, list.head);
    vis_edgeRelease(&h.canvas, list2.head);

    // End points in one row: no record is taken. An edge that ended above the row neither.
    const uint16_t before = h.canvas.edgeFreeCount;
    const VisEdgeDef flat = straightDef(0, 16, 32, 16, 4);
    VisEdgeDef flatCurve = straightDef(0, 16, 32, 16, 4);
    flatCurve.straight = 0;
    VisActiveList list3{0, nullptr};
    // Flat straight and flat curved edges with both ends in row 1 still report success; the full
    // edge, whose last row is 3, is activated at row 5, below its end.
    EXPECT_EQ(1, vis_edgeActivate(&h.canvas, 1, &flat, &list3));
    EXPECT_EQ(1, vis_edgeActivate(&h.canvas, 1, &flatCurve, &list3));
    EXPECT_EQ(1, vis_edgeActivate(&h.canvas, 5, &d, &list3));
    EXPECT_EQ(nullptr, list3.head);
    EXPECT_EQ(before, h.canvas.edgeFreeCount);
}

// At shift 6 this curve runs from pixel (0, 0) to (1, 1), so the step toward row 1 is a whole
// pixel and row 1 is its last; the definition's direction 255 comes back as -1.
TEST_F(EdgePoolTest, CurveActivationAimsAtTheNextRow) {
    VisEdgeDef d{};
    d.straight = 0;
    d.direction = 255;
    d.xTop = 0, d.yTop = 0, d.cx = 64, d.cy = 0, d.xBottom = 64, d.yBottom = 64;
    d.shift = 6;
    d.fillStyle0 = 0;
    d.fillStyle1 = kVisNoStyle;
    VisActiveList list{0, nullptr};
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 0, &d, &list));
    EXPECT_EQ(0, list.head->xFixed);
    EXPECT_EQ(0x10000, list.head->dx);
    EXPECT_EQ(1, list.head->lastRow);
    EXPECT_EQ(-1, list.head->direction);
    vis_edgeRelease(&h.canvas, list.head);
}

// Activation inserts each edge before the first one whose x is equal or larger, so c, tied with a
// at x 10, lands in front of it, and b at x 2 heads the list.
TEST_F(EdgePoolTest, ActivationInsertsInXOrderAndSortKeepsTies) {
    VisActiveList list{0, nullptr};
    const VisEdgeDef a = straightDef(160, 0, 160, 160, 4);  // x 10, vertical
    const VisEdgeDef b = straightDef(32, 0, 32, 160, 4);    // x 2
    const VisEdgeDef c = straightDef(160, 0, 160, 160, 4);  // same as a: goes in front of it
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 0, &a, &list));
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 0, &b, &list));
    ASSERT_EQ(1, vis_edgeActivate(&h.canvas, 0, &c, &list));
    ASSERT_EQ(3, list.count);
    EXPECT_EQ(&b, list.head->def);
    EXPECT_EQ(&c, list.head->next->def);
    EXPECT_EQ(&a, list.head->next->next->def);
    // Equal keys keep their order; a descending pair is exchanged and the head follows.
    vis_edgeSortActive(&list);
    EXPECT_EQ(&c, list.head->next->def);
    // Moving b to x 20 makes it the largest; the sort must move it to the tail, make c the new
    // head with a null prev, and relink every prev pointer.
    list.head->xFixed = 20 << 16;
    vis_edgeSortActive(&list);
    EXPECT_EQ(&c, list.head->def);
    EXPECT_EQ(&a, list.head->next->def);
    EXPECT_EQ(&b, list.head->next->next->def);
    EXPECT_EQ(nullptr, list.head->prev);
    EXPECT_EQ(list.head->next, list.head->next->next->prev);
    for (VisActiveEdge* e = list.head; e != nullptr;) {
        VisActiveEdge* n = e->next;
        vis_edgeRelease(&h.canvas, e);
        e = n;
    }
}

// vis_sqrtFixed returns the floor square root of a 32-bit value; vis_isqrt(v, n) returns the floor
// square root of v << 2n, so (2, 4) is floor(sqrt(512)) = 22. The random values check the bound r
// * r <= v < (r + 1) * (r + 1).
TEST(QuadSolvers, SquareRoots) {
    EXPECT_EQ(65535u, vis_sqrtFixed(0xFFFFFFFFu));
    EXPECT_EQ(22u, vis_isqrt(2, 4));
    EXPECT_EQ(0u, vis_sqrtFixed(0));
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t v = rng();
        const uint64_t r = vis_sqrtFixed(v);
        EXPECT_TRUE(r * r <= v && (r + 1) * (r + 1) > v) << v;
        const uint32_t n = i % 2 == 0 ? 4 : 2;
        const uint64_t big = static_cast<uint64_t>(v) << (2 * n);
        const uint64_t s = vis_isqrt(v, n);
        EXPECT_TRUE(s * s <= big && (s + 1) * (s + 1) > big) << v;
    }
}

TEST(QuadSolvers, RootsOfACurveReachingTheTargetTwice) {
    // Start (0,0), control (100, 200), end (200, 0) on the solve axis: y reaches 50 twice.
    int32_t o1 = 0, o2 = 0;
    ASSERT_EQ(2, vis_quadRoots(100, 200, 200, 0, 50, &o1, &o2));
    // First root (-a - sqrt(D)) / A with A = -400: the larger t comes first.
    EXPECT_GT(o1, o2);
    EXPECT_NEAR(170.7, o1, 1.5); // x = 200 t at t = (1 +- sqrt(0.5)) / 2
    EXPECT_NEAR(29.3, o2, 1.5);
    // The return value is the number of roots; a curve with no change along the solve axis has
    // none.
    EXPECT_EQ(0, vis_quadRoots(5, 0, 10, 0, 3, &o1, &o2)); // flat on the solve axis
    ASSERT_EQ(1, vis_quadRoots(0, 50, 0, 100, 25, &o1, &o2)); // linear in t
}

// The x of the snapped curve (1/64 pixel units) at solve value T, in double precision.
double referenceX(double x0, double y0, double cx, double cy, double x1, double y1, double T) {
    double lo = 0, hi = 1;
    // Which half to keep depends on whether y grows or shrinks from start to end.
    const bool down = y1 >= y0;
    for (int i = 0; i < 80; ++i) {
        const double t = (lo + hi) / 2;
        const double y = (1 - t) * (1 - t) * y0 + 2 * t * (1 - t) * cy + t * t * y1;
        if ((y < T) == down) {
            lo = t;
        } else {
            hi = t;
        }
    }
    const double t = (lo + hi) / 2;
    return (1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * cx + t * t * x1;
}

// Curves are built at shift 4 with ends on whole rows, while the solver works in 1/64 pixel, so
// coordinates are scaled by 4 and rows by 64.
TEST_F(EdgePoolTest, CurveSteppingFollowsTheCurveAndEndsAtItsEndPoint) {
    // Random curves, monotonic in y, up to 100 pixels in each direction.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> rows(0, 200);
    std::uniform_int_distribution<int32_t> heights(1, 100);
    std::uniform_int_distribution<int32_t> offsets(-100 * 16, 100 * 16);
    double worst = 0;
    for (int n = 0; n < 5000; ++n) {
        VisEdgeDef d{};
        d.straight = 0;
        d.direction = 1;
        d.shift = 4;
        d.fillStyle0 = 0;
        d.fillStyle1 = kVisNoStyle;
        const int32_t top = rows(rng), height = heights(rng);
        d.yTop = top * 16;
        d.yBottom = (top + height) * 16;
        // Keeping the control y between the end points makes every curve monotonic in y.
        d.cy = std::uniform_int_distribution<int32_t>(d.yTop, d.yBottom)(rng);
        d.xTop = 1600 + offsets(rng);
        d.xBottom = 1600 + offsets(rng);
        d.cx = 1600 + offsets(rng);
        const double x0 = d.xTop * 4.0, cx = d.cx * 4.0, x1 = d.xBottom * 4.0;
        const double y0 = top * 64.0, cy = d.cy * 4.0, y1 = (top + height) * 64.0;
        VisActiveList list{0, nullptr};
        ASSERT_EQ(1, vis_edgeActivate(&h.canvas, top, &d, &list));
        VisActiveEdge* e = list.head;
        for (int32_t row = top + 1; row < top + height; ++row) {
            vis_edgeStepCurve(&h.canvas, row, e);
            // Each step lands exactly on the solver's answer for the row: nothing accumulates.
            int32_t solved = 0;
            vis_quadXAtY(row * 64, d.cx * 4, d.cy * 4, d.xTop * 4, top * 64, d.xBottom * 4, (top + height) * 64,
                         &solved);
            // The solver's 1/64-pixel result shifted left 10 is 16.16 fixed point, the unit of
            // xFixed.
            ASSERT_EQ(solved << 10, e->xFixed) << n << " row " << row;
            // xFixed / 1024 is in 1/64 pixel; dividing the difference by 64 gives the error in
            // pixels.
            const double err = std::fabs(e->xFixed / 1024.0 - referenceX(x0, y0, cx, cy, x1, y1, row * 64.0)) / 64.0;
            worst = std::max(worst, err);
        }
        // After the last row's step the edge stands exactly on its end point.
        EXPECT_EQ(d.xBottom << 12, static_cast<int32_t>(static_cast<uint32_t>(e->xFixed) + e->dx)) << n;
        vis_edgeRelease(&h.canvas, e);
    }
    // Across all 5000 curves the worst error stays within 1/64 pixel, the solver's own unit.
    EXPECT_LE(worst, 1.0 / 64); // pixels
}

TEST(QuadSolvers, ControlPointNearMidHeightStaysOnTheCurve) {
    // A = b - 2a = 4 (1/64 pixel): the root is nearly linear in the target.
    int32_t x = 0;
    vis_quadXAtY(100, 640, 100, 0, 0, 0, 204, &x); // x = 2 t (1 - t) 640 where y(t) = 200t + 4t^2 = 100
    // The positive root of 4t^2 + 200t - 100 = 0 gives the exact t for y = 100.
    const double t = (-200 + std::sqrt(200.0 * 200 + 16 * 100)) / 8;
    EXPECT_NEAR(2 * t * (1 - t) * 640, x, 1.0);
}

TEST(QuadSolvers, CoverageSolverRoundsAndMatchesTheStraightCase) {
    // A "curve" whose control point lies on the chord is a straight line: y at x.
    int32_t y = 0;
    vis_quadCoverageX(32, 50, 32, 0, 0, 100, 64, &y); // x = 32 of a line from (0,0) to (64,100)
    EXPECT_NEAR(50, y, 1);
}

// The 8 x 4 canvas has clip columns 1 to 6 and rows 1 to 2, so the mask is 6 x 2 and is indexed
// from the clip's corner: mask[1] is column 2 of row 1. minX 7 and maxX 0 mark each row's extent
// empty; the frame is black and every alpha byte is 200.
class LineMaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.create(8, 4));
        clip = Rect16{1, 1, 6, 2};
        mask.assign(6 * 2, 0);
        minX.assign(2, 7);
        maxX.assign(2, 0);
        h.canvas.lineMask = mask.data();
        h.canvas.lineMaskMinX = minX.data();
        h.canvas.lineMaskMaxX = maxX.data();
        for (auto& p : h.frame) {
            p = 0x0000;
        }
        for (auto& a : h.alpha) {
            a = 200;
        }
    }
    // The mask pointers refer to this fixture's vectors and are cleared before those vectors go
    // away.
    void TearDown() override {
        h.canvas.lineMask = nullptr;
        h.canvas.lineMaskMinX = nullptr;
        h.canvas.lineMaskMaxX = nullptr;
    }
    CanvasHarness h;
    Rect16 clip{};
    std::vector<uint8_t> mask;
    std::vector<int32_t> minX, maxX;
};

// With every row's extent empty the flush changes no pixel and no alpha byte.
TEST_F(LineMaskTest, UntouchedRowsChangeNothing) {
    const auto before = h.frame;
    vis_flushLineMask(&h.canvas, &clip, 0xFFFF);
    EXPECT_EQ(before, h.frame);
    EXPECT_EQ(std::vector<uint8_t>(32, 200), h.alpha);
}

TEST_F(LineMaskTest, BlendsEachPixelOnceAndSkipsGaps) {
    // Row 1: pixels 2 (128), 3 (gap, 0), 4 (255), 5 (100); extent 2..5.
    mask[1] = 128;
    mask[3] = 255;
    mask[4] = 100;
    minX[0] = 2;
    maxX[0] = 5;
    // Flushing white: 128 mixes, 0 leaves the pixel and its alpha of 200 alone, 255 writes white
    // with alpha 255, and 100 gives alpha 100 + (155 * 200 >> 8) = 100 + 121 = 221.
    vis_flushLineMask(&h.canvas, &clip, 0xFFFF);
    EXPECT_EQ(vis_mix565(0x0000, 0xFFFF, 128), h.px(2, 1));
    EXPECT_EQ(0x0000, h.px(3, 1));
    EXPECT_EQ(200, h.ab(3, 1));
    EXPECT_EQ(0xFFFF, h.px(4, 1));
    EXPECT_EQ(255, h.ab(4, 1));
    EXPECT_EQ(vis_mix565(0x0000, 0xFFFF, 100), h.px(5, 1));
    EXPECT_EQ(100 + (155 * 200 >> 8), h.ab(5, 1)); // 221
    EXPECT_EQ(221, h.ab(5, 1));
    EXPECT_EQ(0x0000, h.px(1, 1));
}

// At weight 128 the mix gives 0x7BEF in either argument order; weight 0 keeps the first colour.
TEST(Mix565, Examples) {
    EXPECT_EQ(0x7BEF, vis_mix565(0x0000, 0xFFFF, 128));
    EXPECT_EQ(0x7BEF, vis_mix565(0xFFFF, 0x0000, 128));
    EXPECT_EQ(0x1234, vis_mix565(0x1234, 0xFFFF, 0));
}

} // namespace
