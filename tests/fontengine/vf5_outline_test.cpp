// Outline transforms, synthetic styles, copies and decomposition.
#include "vf5_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline_builder.h"
#include "vf5_decompose.h"

namespace {

// Every test gets a 1 MiB pool. TearDown requires bytesInUse to be back at 0, so each test must
// free every outline it makes before all pools are destroyed.
struct OutlineTest : ::testing::Test {
  VF5_Pool* pool = vf5_PoolCreate(1 << 20, 1);
  void TearDown() override {
    EXPECT_EQ(pool->bytesInUse, 0) << "every outline freed";
    vf5_PoolDestroyAll();
  }
};

// Each x gains floor(3 * y / 16): 64 gives 12, -1 gives floor(-3/16) = -1, and 160 gives 30, so 10
// becomes 40. y is left alone and the x box is recomputed to -1..100. ObliqueBack subtracts the
// same amounts, returning 12 to 0 and 40 to 10.
TEST_F(OutlineTest, ObliqueShearsByThreeSixteenthsOfY) {
  VF5_Outline* o = MakeOutline(pool, {{{0, 64}, {0, -1}, {100, 0}, {10, 160}}});
  vf5_Oblique(o, 20);
  EXPECT_EQ(o->x[0], 12);
  EXPECT_EQ(o->x[1], -1) << "floor(-3/16)";
  EXPECT_EQ(o->x[2], 100);
  EXPECT_EQ(o->x[3], 40);
  EXPECT_EQ(o->y[3], 160);
  EXPECT_EQ(o->xMin, -1);
  EXPECT_EQ(o->xMax, 100);
  vf5_ObliqueBack(o);
  EXPECT_EQ(o->x[0], 0);
  EXPECT_EQ(o->x[3], 10);
  vf5_OutlineFree(o);
}

TEST_F(OutlineTest, EmboldenMovesPointsOutwardsAndBy_s_s) {
  // Strength 0 leaves everything alone.
  VF5_Outline* sq = MakeOutline(pool, {{{0, 0}, {0, 640}, {640, 640}, {640, 0}}});
  // With strength 0 every point and box edge keeps its value.
  vf5_Embolden(sq, 0);
  EXPECT_EQ(sq->x[1], 0);
  EXPECT_EQ(sq->yMax, 640);

  // One-point contour: turn 0, offset of length s at +90 degrees (orientation 1)
  // or -90 degrees (orientation -1), plus (s, s).
  VF5_Outline* dot = MakeOutline(pool, {{{100, 100}}}, 1);
  // With orientation 1, the offset (0, 32) plus the shift (32, 32) moves (100, 100) to (132, 164).
  // With orientation -1 the offset is (0, -32), so y ends at 100 + 32 - 32 = 100.
  vf5_Embolden(dot, 32);
  EXPECT_EQ(dot->x[0], 132);
  EXPECT_EQ(dot->y[0], 164);
  VF5_Outline* dotNeg = MakeOutline(pool, {{{100, 100}}}, -1);
  vf5_Embolden(dotNeg, 32);
  EXPECT_EQ(dotNeg->x[0], 132);
  EXPECT_EQ(dotNeg->y[0], 100);

  // A spike (turn near 180 degrees) is only moved by (s, s).
  VF5_Outline* spike = MakeOutline(pool, {{{0, 0}, {1000, 10}, {0, 20}}});
  // The apex at (1000, 10) turns by almost 180 degrees, so it gets only the shift: (1016, 26).
  vf5_Embolden(spike, 16);
  EXPECT_EQ(spike->x[1], 1016);
  EXPECT_EQ(spike->y[1], 26);

  // Empty outline: box becomes (-1, -1, 0, 0).
  VF5_Outline* empty = MakeOutline(pool, {});
  vf5_Embolden(empty, 32);
  EXPECT_EQ(empty->xMin, -1);
  EXPECT_EQ(empty->yMin, -1);
  EXPECT_EQ(empty->xMax, 0);
  EXPECT_EQ(empty->yMax, 0);
  // Obliquing an empty outline leaves its (-1, -1, 0, 0) box as it is.
  vf5_Oblique(empty);
  EXPECT_EQ(empty->xMin, -1);

  // A square grows on every side and the whole moves by (s, s).
  vf5_Embolden(sq, 32);
  // Each side moves out by 32, so the width becomes 640 + 64 within rounding. The (32, 32) shift
  // then brings the lower corner back near 0.
  EXPECT_NEAR(sq->xMax - sq->xMin, 640 + 64, 1);
  EXPECT_NEAR(sq->yMax - sq->yMin, 640 + 64, 1);
  EXPECT_NEAR(sq->xMin, 0, 1);
  EXPECT_NEAR(sq->yMin, 0, 1);
  for (VF5_Outline* o : {sq, dot, dotNeg, spike, empty}) vf5_OutlineFree(o);
}

// The parent box is grown by the union of the emboldened components and is never reset, so the
// preset xMin of -500 stays. 308 and 108 are the components' right and top edges plus 8, checked
// only as lower bounds.
TEST_F(OutlineTest, CompositeBoxIsTheUnionAfterEmbolden) {
  VF5_Outline* parent = MakeComposite(pool);
  parent->xMin = -500;
  parent->yMin = 0;
  parent->xMax = 10;
  parent->yMax = 10;
  AddComponent(parent, MakeOutline(pool, {{{0, 0}, {0, 100}, {100, 100}, {100, 0}}}));
  AddComponent(parent, MakeOutline(pool, {{{200, 0}, {200, 50}, {300, 50}, {300, 0}}}));
  vf5_Embolden(parent, 8);
  EXPECT_EQ(parent->xMin, -500) << "the parent's box is widened, not reset";
  EXPECT_GE(parent->xMax, 308);
  EXPECT_GE(parent->yMax, 108);
  vf5_OutlineFree(parent);
}

TEST_F(OutlineTest, TransformsAndScaling) {
  VF5_Outline* o = MakeOutline(pool, {{{64, 0}, {0, 128}, {-64, -64}}});
  VF5_Matrix id = {kVf5One, 0, 0, kVf5One, 0, 0};
  vf5_OutlineTransform(o, &id);
  EXPECT_EQ(o->x[1], 0);
  EXPECT_EQ(o->y[1], 128);
  VF5_Matrix rot;
  // 0x5A0000 is 90 in 16.16 fixed point. (64, 0) goes to (0, 64) and (0, 128) goes to (-128, 0).
  vf5_RotationMatrix(&rot, 0x5A0000);
  vf5_OutlineTransform(o, &rot);  // counter-clockwise quarter turn
  EXPECT_EQ(o->x[0], 0);
  EXPECT_EQ(o->y[0], 64);
  EXPECT_EQ(o->x[1], -128);
  EXPECT_EQ(o->y[1], 0);
  VF5_Vector off = {3, -4};
  // With the identity matrix, TransformMove only adds the offset: (0, 64) becomes (3, 60).
  // Translate(-3, 4) then undoes it.
  vf5_OutlineTransformMove(o, &id, &off);
  EXPECT_EQ(o->x[0], 3);
  EXPECT_EQ(o->y[0], 60);
  vf5_OutlineTranslate(o, -3, 4);
  EXPECT_EQ(o->x[0], 0);
  // A null outline or a null matrix must return without touching anything.
  vf5_OutlineTransform(nullptr, &id);
  vf5_OutlineTransform(o, nullptr);

  VF5_Outline* s = MakeOutline(pool, {{{0, 0}, {1000, 500}}});
  s->unitsPerEm = 1000;
  // At 1000 units per em, x scales by 20/1000 and y by 10/1000, then by 64: 1000 becomes 1280 and
  // 500 becomes 320. The box is updated too.
  vf5_OutlineScaleToPixels(s, 20, 10);  // font units to 26.6
  EXPECT_EQ(s->x[1], 20 * 64);
  EXPECT_EQ(s->y[1], 5 * 64);
  EXPECT_EQ(s->xMax, 20 * 64);
  vf5_OutlineFree(o);
  vf5_OutlineFree(s);
}

TEST_F(OutlineTest, CopiesAndAppend) {
  VF5_Outline* a = MakeOutline(pool, {{{0, 0}, {10, 10, false}, {20, 0}}});
  a->glyphIndex = 7;
  auto* b = static_cast<VF5_Outline*>(vf5_Alloc(pool, sizeof(VF5_Outline)));
  // CopyNew fills a bare record from the pool with the source's glyph index, points and tags. The
  // off-curve point keeps tag 0.
  vf5_OutlineCopyNew(a, b);
  EXPECT_EQ(b->glyphIndex, 7u);
  EXPECT_EQ(b->pointCount, 3);
  EXPECT_EQ(b->tags[1], 0);
  EXPECT_EQ(b->x[2], 20);

  VF5_Outline* dst = MakeOutline(pool, {{{-100, -100}, {-50, -50}}});
  dst->glyphIndex = 99;
  // CopyInto replaces the points but keeps the destination's glyph index. Its box is the union of
  // the old box and the new points, giving -100..20.
  vf5_OutlineCopyInto(a, dst);
  EXPECT_EQ(dst->glyphIndex, 99u) << "the destination keeps its identity";
  EXPECT_EQ(dst->pointCount, 3);
  EXPECT_EQ(dst->xMin, -100) << "its old box grows to cover the new points";
  EXPECT_EQ(dst->xMax, 20);

  VF5_Outline* room = MakeOutline(pool, {{{0, 0}, {1, 1}}});
  // Freeing this outline leaves a gap in the pool before the next record is allocated.
  vf5_OutlineFree(room);
  auto* big = static_cast<VF5_Outline*>(vf5_Alloc(pool, sizeof(VF5_Outline)));
  big->pool = pool;
  vf5_OutlineArrays(big, 1, 6, 2);
  // The second append puts a's three points after the first three and shifts their contour end by
  // 3, so the ends are 2 and 5. x[5] is a's last x, 20.
  vf5_OutlineAppend(a, big);
  vf5_OutlineAppend(a, big);
  EXPECT_EQ(big->contourCount, 2);
  EXPECT_EQ(big->pointCount, 6);
  EXPECT_EQ(big->contourEnds[0], 2);
  EXPECT_EQ(big->contourEnds[1], 5);
  EXPECT_EQ(big->x[5], 20);
  std::int32_t before = pool->bytesInUse;
  // Asking for zero sizes releases the arrays back to the pool. The record and its pool link
  // remain, and the point count drops to 0.
  vf5_OutlineArrays(big, 0, 0, 0);
  EXPECT_LT(pool->bytesInUse, before);
  EXPECT_EQ(big->pool, pool);
  EXPECT_EQ(big->pointCount, 0);
  for (VF5_Outline* o : {a, b, dst, big}) vf5_OutlineFree(o);
}

// Records the callback sequence as text.
struct Recorder {
  std::vector<std::string> calls;
};

// Each callback casts its context to Recorder, appends one text line and returns 0. beginGlyph
// records only its last argument, the nesting level.
VF5_OutlineCallbacks RecordingCallbacks() {
  VF5_OutlineCallbacks cb;
  cb.beginGlyph = [](void* c, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t nested) {
    static_cast<Recorder*>(c)->calls.push_back("begin glyph " + std::to_string(nested));
    return 0;
  };
  cb.beginContour = [](void* c) {
    static_cast<Recorder*>(c)->calls.push_back("begin contour");
    return 0;
  };
  cb.moveTo = [](void* c, std::int32_t x, std::int32_t y) {
    static_cast<Recorder*>(c)->calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    return 0;
  };
  cb.lineTo = [](void* c, std::int32_t x, std::int32_t y) {
    static_cast<Recorder*>(c)->calls.push_back("line " + std::to_string(x) + "," + std::to_string(y));
    return 0;
  };
  cb.conicTo = [](void* c, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
    static_cast<Recorder*>(c)->calls.push_back("conic " + std::to_string(cx) + "," + std::to_string(cy) + " " +
                                               std::to_string(x) + "," + std::to_string(y));
    return 0;
  };
  cb.endContour = [](void* c, std::int32_t) {
    static_cast<Recorder*>(c)->calls.push_back("end contour");
    return 0;
  };
  cb.endGlyph = [](void* c) {
    static_cast<Recorder*>(c)->calls.push_back("end glyph");
    return 0;
  };
  return cb;
}

// A closed contour ends with a line back to its first point. Between two off-curve points an
// on-curve midpoint is implied, so (0, 64) and (64, 64) give the end point (32, 64). A contour
// that ends off-curve closes with a conic back to its start.
TEST_F(OutlineTest, DecompositionCallbackOrder) {
  VF5_OutlineCallbacks cb = RecordingCallbacks();
  VF5_Matrix id = {kVf5One, 0, 0, kVf5One, 0, 0};
  struct Case {
    const char* what;
    std::vector<std::vector<OutlinePoint>> contours;
    std::vector<std::string> want;
  } cases[] = {
      {"no contours", {}, {"begin glyph 0", "end glyph"}},
      {"three on-curve points",
       {{{0, 0}, {0, 64}, {64, 64}}},
       {"begin glyph 0", "begin contour", "move 0,0", "line 0,64", "line 64,64", "line 0,0", "end contour",
        "end glyph"}},
      {"on off off on",
       {{{0, 0}, {0, 64, false}, {64, 64, false}, {64, 0}}},
       {"begin glyph 0", "begin contour", "move 0,0", "conic 0,64 32,64", "conic 64,64 64,0", "line 0,0",
        "end contour", "end glyph"}},
      {"two contours",
       {{{0, 0}, {0, 10}, {10, 10}}, {{20, 0}, {30, 0, false}}},
       {"begin glyph 0", "begin contour", "move 0,0", "line 0,10", "line 10,10", "line 0,0", "end contour",
        "begin contour", "move 20,0", "conic 30,0 20,0", "end contour", "end glyph"}},
  };
  for (auto& c : cases) {
    VF5_Outline* o = MakeOutline(pool, c.contours);
    Recorder r;
    // The trailing zero arguments and the identity matrix leave the coordinates as they are.
    vf5_DecomposeOutline(&r, o, &id, 0, 0, 0, &cb);
    EXPECT_EQ(r.calls, c.want) << c.what;
    vf5_OutlineFree(o);
  }
}

TEST_F(OutlineTest, DecompositionWalksComponentsNested) {
  VF5_OutlineCallbacks cb = RecordingCallbacks();
  VF5_Matrix id = {kVf5One, 0, 0, kVf5One, 0, 0};
  VF5_Outline* parent = MakeComposite(pool);
  AddComponent(parent, MakeOutline(pool, {{{0, 0}, {0, 10}, {10, 10}}}));
  AddComponent(parent, MakeOutline(pool, {}));
  Recorder r;
  // The parent opens at level 0. Each component opens at level 1, in the order added, and closes
  // before the next one starts. The empty component gets only its begin and end.
  vf5_DecomposeOutline(&r, parent, &id, 0, 0, 0, &cb);
  std::vector<std::string> want = {"begin glyph 0", "begin glyph 1", "end glyph",    "begin glyph 1",
                                   "begin contour", "move 0,0",      "line 0,10",    "line 10,10",
                                   "line 0,0",      "end contour",   "end glyph",    "end glyph"};
  EXPECT_EQ(r.calls, want);
  vf5_OutlineFree(parent);
}

TEST_F(OutlineTest, DecompositionSkipsAContourStartingOffTheCurve) {
  VF5_OutlineCallbacks cb = RecordingCallbacks();
  VF5_Matrix id = {kVf5One, 0, 0, kVf5One, 0, 0};
  // The first contour starts off-curve, so it is skipped after the trace message. Its calls never
  // appear, and the second contour follows the parent's begin glyph directly.
  VF5_Outline* o = MakeOutline(pool, {{{0, 0, false}, {0, 10}, {10, 10}}, {{20, 0}, {20, 10}, {30, 10}}});
  Recorder r;
  testing::internal::CaptureStdout();
  vf5_DecomposeOutline(&r, o, &id, 0, 0, 0, &cb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OFF_CURVE OF START_POINT IS NOT SUPPORTED YET .. ");
  ASSERT_GE(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[1], "begin contour");
  EXPECT_EQ(r.calls[2], "move 20,0");
  vf5_OutlineFree(o);
}

TEST_F(OutlineTest, OrientationFromTheLeftmostPoint) {
  struct Case {
    const char* what;
    std::vector<OutlinePoint> points;
    std::int32_t want;
  } cases[] = {
      {"clockwise diamond", {{64, 0}, {0, 64}, {64, 128}, {128, 64}}, 1},
      {"counter-clockwise diamond", {{64, 0}, {128, 64}, {64, 128}, {0, 64}}, -1},
      {"leftmost reached moving left, clockwise", {{64, 0}, {0, 0}, {0, 64}, {64, 64}}, 1},
      {"leftmost reached moving left, counter-clockwise", {{64, 64}, {0, 64}, {0, 0}, {64, 0}}, 1},
  };
  for (auto& c : cases) {
    // Passing 0 leaves the orientation unset, so it is computed from the leftmost point and stored
    // in the outline.
    VF5_Outline* o = MakeOutline(pool, {c.points}, 0);
    EXPECT_EQ(vf5_OutlineOrientation(o), c.want) << c.what;
    EXPECT_EQ(o->orientation, c.want);
    vf5_OutlineFree(o);
  }
  VF5_Outline* set = MakeOutline(pool, {{{64, 0}, {128, 64}, {64, 128}, {0, 64}}}, -1);
  // A non-zero stored orientation is returned without looking at the points, even though this
  // diamond would compute to -1 in the unset case above.
  EXPECT_EQ(vf5_OutlineOrientation(set), -1) << "a stored orientation is returned as it is";
  EXPECT_EQ(set->orientation, -1);
  vf5_OutlineFree(set);
}

}  // namespace
