// Outline stroker: offset borders of a segment, corner joins, closed and open
// subpaths with caps, border growth, and the stroke operations' failures.
#include "vf5_stroker.h"

#include <gtest/gtest.h>

#include <vector>

#include "outline_builder.h"

namespace {

// The fixture gives each test its own pool. TearDown frees the stroker, then the outline, and
// checks that the pool has no bytes in use before the pools are destroyed, so anything a test
// allocates must be owned by s or outline.
struct StrokerTest : ::testing::Test {
  VF5_Pool* pool = vf5_PoolCreate(1u << 20, 1);
  VF5_Outline* outline = nullptr;
  VF5_Stroker* s = nullptr;
  void TearDown() override {
    vf5_StrokerFree(s);
    vf5_OutlineFree(outline);
    EXPECT_EQ(pool->bytesInUse, 0);
    vf5_PoolDestroyAll();
  }
  // Start builds the one-segment outline (0,0)-(640,0) and a stroker with round joins, then sets
  // firstPoint to 1 so tests can call vf5_StrokerLineTo and vf5_StrokerCap directly without
  // parsing. A failed ASSERT here returns only from Start, not from the test.
  void Start(std::int32_t radius, std::int32_t cap = kVf5CapRound) {
    outline = MakeOutline(pool, {{{0, 0}, {640, 0}}});
    s = vf5_StrokerNew(outline);
    ASSERT_NE(s, nullptr);
    vf5_StrokerSet(s, radius, cap, kVf5JoinRound, 0);
    s->firstPoint = 1;
  }
  // CubicTags counts the border points tagged kVf5BorderCubic, which tells arcs from joins and
  // caps apart from plain points.
  static std::int32_t CubicTags(const VF5_StrokeBorder& b) {
    std::int32_t n = 0;
    for (std::uint32_t i = 0; i < b.count; ++i) n += (b.tags[i] & kVf5BorderCubic) ? 1 : 0;
    return n;
  }
  // Area returns twice the signed area by the shoelace formula, with the last point wrapping to
  // the first. The products are taken in 64 bits because coordinate times coordinate can exceed 32
  // bits. A positive sign means counterclockwise with y up: for example,
  // (0,0),(640,0),(640,640),(0,640) gives 819200.
  static std::int64_t Area(const VF5_StrokeBorder& b) {
    std::int64_t a = 0;
    for (std::uint32_t i = 0; i < b.count; ++i) {
      std::uint32_t j = (i + 1) % b.count;
      a += static_cast<std::int64_t>(b.x[i]) * b.y[j] - static_cast<std::int64_t>(b.x[j]) * b.y[i];
    }
    return a;
  }
};

// With radius 64 along +x, border 0 lies at y=+64, left of travel, and border 1 lies at y=-64.
TEST_F(StrokerTest, ASegmentGetsOneBorderOnEachSide) {
  Start(64);
  VF5_Vector to{640, 0};
  ASSERT_EQ(vf5_StrokerLineTo(s, &to), 0);
  for (int side = 0; side < 2; ++side) {
    const VF5_StrokeBorder& b = s->borders[side];
    ASSERT_EQ(b.count, 2u);
    for (std::uint32_t i = 0; i < b.count; ++i) EXPECT_EQ(b.y[i], side == 0 ? 64 : -64);
    EXPECT_EQ(b.x[0], 0);
    EXPECT_EQ(b.x[1], 640);
  }
  // Going straight on adds no join points: the movable end point moves.
  VF5_Vector further{1280, 0};
  ASSERT_EQ(vf5_StrokerLineTo(s, &further), 0);
  EXPECT_EQ(s->borders[0].count, 2u);
  EXPECT_EQ(s->borders[0].x[1], 1280);
  // A left turn of 90 degrees: one cubic of 90 degrees on the outside (right) border.
  VF5_Vector up{1280, 640};
  // The turn from +x to +y ends the outside border at 1280+64=1344, the right offset of the upward
  // segment. The one cubic contributes two tagged control points, hence the count of 2.
  ASSERT_EQ(vf5_StrokerLineTo(s, &up), 0);
  EXPECT_EQ(CubicTags(s->borders[1]), 2);
  EXPECT_EQ(CubicTags(s->borders[0]), 0) << "the inside border gets a plain point";
  EXPECT_EQ(s->borders[1].x[s->borders[1].count - 1], 1280 + 64);
}

// The contour (0,0),(0,640),(640,640),(640,0) runs clockwise with y up.
TEST_F(StrokerTest, AClosedSquareGivesTwoClosedBordersOfOppositeDirections) {
  outline = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  s = vf5_StrokerNew(outline);
  vf5_StrokerSet(s, 64, kVf5CapRound, kVf5JoinRound, 0);
  ASSERT_EQ(vf5_StrokerParseOutline(s, outline, 0), 0);
  std::uint32_t points = 0, contours = 0;
  // One contour is reported per border, and the point count is the sum of both borders.
  EXPECT_EQ(vf5_StrokerGetCounts(s, &points, &contours), 0);
  EXPECT_EQ(contours, 2u);
  EXPECT_EQ(points, s->borders[0].count + s->borders[1].count);
  for (const VF5_StrokeBorder& b : s->borders) {
    // Each border must hold more than the square's four corners, since the round joins add arc
    // points.
    ASSERT_GT(b.count, 4u);
    EXPECT_TRUE(b.valid);
    EXPECT_TRUE(b.tags[0] & kVf5BorderBegin);
    EXPECT_TRUE(b.tags[b.count - 1] & kVf5BorderEnd);
  }
  // The input runs clockwise (negative area with y up); border 1 keeps that
  // direction and border 0, the outside, is reversed.
  EXPECT_GT(Area(s->borders[0]), 0);
  EXPECT_LT(Area(s->borders[1]), 0);
}

// One stroker is reused for every cap kind, with vf5_StrokerSet called before each parse. The last
// argument, 1, strokes the path open, so its ends get caps.
TEST_F(StrokerTest, SquareAndRoundCapsOnAnOpenPath) {
  outline = MakeOutline(pool, {{{0, 0}, {640, 0}}});
  s = vf5_StrokerNew(outline);
  for (std::int32_t cap : {kVf5CapSquare, kVf5CapRound, kVf5CapButt}) {
    vf5_StrokerSet(s, 64, cap, kVf5JoinRound, 0);
    ASSERT_EQ(vf5_StrokerParseOutline(s, outline, 1), 0);
    const VF5_StrokeBorder& b = s->borders[0];
    std::int32_t minX = b.x[0], maxX = b.x[0];
    for (std::uint32_t i = 0; i < b.count; ++i) {
      minX = std::min(minX, b.x[i]);
      maxX = std::max(maxX, b.x[i]);
    }
    // Square and round caps reach one radius past each end, 640+64=704 and 0-64=-64, while butt
    // stays at 0..640.
    EXPECT_EQ(maxX, cap == kVf5CapButt ? 640 : 704) << cap;
    EXPECT_EQ(minX, cap == kVf5CapButt ? 0 : -64) << cap;
    EXPECT_EQ(s->borders[1].count, 0u) << "the right border is folded into the left one";
    EXPECT_EQ(CubicTags(b) > 0, cap == kVf5CapRound) << cap;
  }
}

// A cap on its own: square adds the two corners one radius ahead, round an arc that turns
// the stroke around, butt nothing.
TEST_F(StrokerTest, CapEndsTheBorderByItsKind) {
  // Each round frees the previous stroker and outline because Start overwrites both. In the first
  // round they are still nullptr.
  for (std::int32_t cap : {kVf5CapSquare, kVf5CapRound, kVf5CapButt}) {
    vf5_StrokerFree(s);
    vf5_OutlineFree(outline);
    Start(64, cap);
    // Setting the centre to (640,0) draws the cap at the segment's far end.
    s->centreX = 640;
    s->centreY = 0;
    ASSERT_EQ(vf5_StrokerCap(s, 0, 0), 0) << cap;
    const VF5_StrokeBorder& b = s->borders[0];
    EXPECT_EQ(s->borders[1].count, 0u) << cap;
    if (cap == kVf5CapButt) {
      EXPECT_EQ(b.count, 0u);
    } else if (cap == kVf5CapSquare) {
      // The square cap's corners sit at x=640+64=704, y=±64, with 1 unit allowed for rounding.
      ASSERT_EQ(b.count, 2u);
      EXPECT_NEAR(b.x[0], 704, 1);
      EXPECT_NEAR(b.y[0], 64, 1);
      EXPECT_NEAR(b.x[1], 704, 1);
      EXPECT_NEAR(b.y[1], -64, 1);
    } else {
      EXPECT_GT(CubicTags(b), 0);
      // The round cap turns the direction from 0 to kVf5Angle180 and ends on the other side at
      // (640,-64), with movable cleared.
      EXPECT_EQ(s->angleIn, 0);
      EXPECT_EQ(s->angleOut, kVf5Angle180);
      EXPECT_EQ(b.movable, 0);
      EXPECT_NEAR(b.x[b.count - 1], 640, 1);
      EXPECT_NEAR(b.y[b.count - 1], -64, 1);
    }
  }
}

// Growth adds half the capacity plus 16. From 0, asking for 1 gives 0+0+16=16. From 16, asking for
// 17 gives 16+8+16=40.
TEST_F(StrokerTest, BordersGrowByHalfPlus16) {
  outline = MakeOutline(pool, {{{0, 0}, {1, 1}}});
  s = vf5_StrokerNew(outline);
  VF5_StrokeBorder& b = s->borders[0];
  ASSERT_EQ(vf5_BorderGrow(&b, 1), 0);
  EXPECT_EQ(b.capacity, 16u);
  ASSERT_EQ(vf5_BorderGrow(&b, 17), 0);
  EXPECT_EQ(b.capacity, 40u);
  // A request above kVf5BorderMaxPoints returns 1 and leaves the capacity at 40.
  EXPECT_EQ(vf5_BorderGrow(&b, kVf5BorderMaxPoints + 1), 1) << "growth is bounded";
  EXPECT_EQ(b.capacity, 40u);
}

TEST_F(StrokerTest, StrokeOperationsReplaceTheGlyphOrLeaveItOnFailure) {
  outline = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // Width 4 on the 0..640 square gives two contours with orientation -1 and a box reaching about
  // -64 and 704.
  ASSERT_EQ(vf5_StrokeOutline(outline, 4), 0);
  EXPECT_EQ(outline->contourCount, 2);
  EXPECT_EQ(outline->orientation, -1);
  EXPECT_LE(outline->xMin, -64 + 1);
  EXPECT_GE(outline->xMax, 704 - 1);
  vf5_OutlineFree(outline);

  outline = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // The outer-only stroke keeps one contour, whose leftmost x is exactly -64.
  ASSERT_EQ(vf5_StrokeOutlineOuter(outline, 4), 0);
  EXPECT_EQ(outline->contourCount, 1) << "the outside border only";
  std::int32_t minX = outline->x[0];
  for (std::int32_t i = 0; i < outline->pointCount; ++i) minX = std::min(minX, outline->x[i]);
  EXPECT_EQ(minX, -64);
  vf5_OutlineFree(outline);

  // Width 0: both borders collapse onto the contour.
  outline = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // With width 0, every point lies on one of the square's four sides.
  ASSERT_EQ(vf5_StrokeOutline(outline, 0), 0);
  for (std::int32_t i = 0; i < outline->pointCount; ++i) {
    bool onSquare = outline->x[i] == 0 || outline->x[i] == 640 || outline->y[i] == 0 || outline->y[i] == 640;
    EXPECT_TRUE(onSquare) << outline->x[i] << "," << outline->y[i];
  }
  vf5_OutlineFree(outline);

  // A contour that starts with a cubic control point fails and stays as it was.
  outline = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // The copy in xs lets the test check that the failed calls return 1 and leave the points
  // untouched.
  outline->tags[0] = kVf5TagCubic;
  std::vector<std::int32_t> xs(outline->x, outline->x + 4);
  EXPECT_EQ(vf5_StrokeOutline(outline, 4), 1);
  EXPECT_EQ(vf5_StrokeOutlineOuter(outline, 4), 1);
  EXPECT_EQ(outline->pointCount, 4);
  EXPECT_EQ(std::vector<std::int32_t>(outline->x, outline->x + 4), xs);
  // A conic followed by a cubic control, and contour ends past the points, fail too.
  outline->tags[0] = kVf5TagOn;
  outline->tags[1] = 0;
  outline->tags[2] = kVf5TagCubic;
  EXPECT_EQ(vf5_StrokeOutline(outline, 4), 1);
  outline->tags[1] = outline->tags[2] = kVf5TagOn;
  // The contour end 9 points past the four points. It is set back to 3 before TearDown frees the
  // outline.
  outline->contourEnds[0] = 9;
  EXPECT_EQ(vf5_StrokeOutline(outline, 4), 1);
  outline->contourEnds[0] = 3;
  // A null outline also returns 1.
  EXPECT_EQ(vf5_StrokeOutline(nullptr, 4), 1);
}

// Every component comes out as two contours with orientation -1, and the composite's box widens to
// xMin at most -60 and yMax at least 700, about 640+64.
TEST_F(StrokerTest, CurvesAndCompositesAreStroked) {
  // A circle-like contour of conics, a conic whose control equals its start,
  // and a cubic; a composite strokes each component and widens its box.
  outline = MakeComposite(pool);
  VF5_Outline* round = MakeOutline(pool, {{{0, 320}, {0, 640, false}, {320, 640}, {640, 640, false},
                                           {640, 320}, {640, 0, false}, {320, 0}, {0, 0, false}}});
  VF5_Outline* degenerate = MakeOutline(pool, {{{0, 0}, {0, 0, false}, {640, 640}, {640, 0}}});
  VF5_Outline* cubic = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // Tagging points 1 and 2 as cubic makes them the two controls of one cubic.
  cubic->tags[1] = cubic->tags[2] = kVf5TagCubic;
  AddComponent(outline, round);
  AddComponent(outline, degenerate);
  AddComponent(outline, cubic);
  ASSERT_EQ(vf5_StrokeOutline(outline, 4), 0);
  for (VF5_Component* c = outline->components; c != nullptr; c = c->next) {
    EXPECT_EQ(c->outline->orientation, -1);
    EXPECT_EQ(c->outline->contourCount, 2);
  }
  EXPECT_EQ(outline->orientation, -1);
  EXPECT_LE(outline->xMin, -60);
  EXPECT_GE(outline->yMax, 700);
}

}  // namespace
