// Auto-hinter: directions and weak points, segments, links and edges (Latin
// and CJK), stem widths, CJK stem placement, x-height snapping, CJK ranges,
// digit advances, the fallback standard width, and a sample sweep over real
// faces.
#include "vf5_hinter.h"

#include <gtest/gtest.h>

#include <vector>

#include "face_harness.h"
#include "hint_sweep.h"
#include "outline_builder.h"
#include "sfnt_writer.h"
#include "tt_glyph.h"
#include "vf5_api.h"

namespace {

// Fixture with its own pool, hinter and slot. TearDown frees the outline, slot and hinter, then
// expects the pool back at zero bytes. A test that loads a second outline must therefore free the
// first.
struct HinterTest : ::testing::Test {
  VF5_Pool* pool = vf5_PoolCreate(1u << 20, 1);
  VF5_Hinter* h = vf5_HinterCreate(pool);
  VF5_GlyphSlot* slot = vf5_SlotCreate(pool);
  VF5_Outline* outline = nullptr;
  void TearDown() override {
    vf5_OutlineFree(outline);
    vf5_SlotFree(slot);
    vf5_HinterDestroy(h);
    EXPECT_EQ(pool->bytesInUse, 0);
    vf5_PoolDestroyAll();
  }
  // Loads the outline's points with a scale of ppem pixels at 1000 units.
  void Load(const std::vector<std::vector<OutlinePoint>>& contours, std::int32_t ppem = 20) {
    outline = MakeOutline(pool, contours);
    slot->outline = outline;
    h->slot = slot;
    // Converts 1000-unit coordinates to 26.6 pixels as a 16.16 factor: 20 × 64 × 65536 / 1000 =
    // 83886. At 20 px one pixel is 50 units.
    VF5_Fixed scale = ppem * 64 * 65536 / 1000;
    h->axis[0].scale = h->axis[1].scale = scale;
    // Segments closer than 10 units fall into one edge.
    h->axis[0].edgeDistanceThreshold = h->axis[1].edgeDistanceThreshold = 10;
    ASSERT_EQ(vf5_LoadHintPoints(h), 0);
  }
};

// The minor component may be at most 8 per 100 of the major one. (100, 8) points right, while
// (100, 9), the diagonal and the zero step hold no direction.
TEST(Vf5HintDirection, StepsHoldADirectionOnlyWhenTheMinorPartIsSmall) {
  struct Case {
    std::int32_t dx, dy;
    std::int8_t dir;
  } cases[] = {{100, 8, kVf5DirRight}, {100, 9, kVf5DirNone}, {-100, 8, kVf5DirLeft}, {8, 100, kVf5DirUp},
               {8, -100, kVf5DirDown}, {0, 0, kVf5DirNone},  {100, 100, kVf5DirNone}};
  for (const Case& c : cases) EXPECT_EQ(vf5_Direction(c.dx, c.dy), c.dir) << c.dx << "," << c.dy;
}

TEST_F(HinterTest, WeakPointsAreControlsAndPointsOnStraightRuns) {
  // 0 corner, 1 between two steps right, 2 corner, 3 conic control, 4 corner.
  Load({{{0, 0}, {100, 0}, {200, 0}, {200, 100, false}, {0, 200}}});
  // Point 0 closes the run from (0, 200) and opens the rightward run, so it is a corner, not weak.
  EXPECT_FALSE(h->points[0].flags & kVf5HintWeak);
  EXPECT_TRUE(h->points[1].flags & kVf5HintWeak) << "between (100,0) and (100,0)";
  EXPECT_FALSE(h->points[2].flags & kVf5HintWeak) << "a corner between right and up";
  EXPECT_TRUE(h->points[3].flags & kVf5HintWeak) << "every conic control";
  EXPECT_EQ(h->points[3].flags & kVf5HintControl, kVf5HintConic);
  EXPECT_EQ(h->points[1].inDir, kVf5DirRight);
  // ix is the point's x scaled into 26.6 by the x axis scale.
  EXPECT_EQ(h->points[1].ix, vf5_MulFix(100, h->axis[0].scale));
}

TEST_F(HinterTest, LatinSegmentsLinkIntoOneStemWithTwoEdges) {
  // A stem from x 100 to 200; the contour starts inside its left run.
  Load({{{100, 300}, {100, 700}, {200, 700}, {200, 0}, {100, 0}}});
  ASSERT_EQ(vf5_ComputeSegments(h, 0), 0);
  VF5_AxisHints& ax = h->axisHints[0];
  // The left run wraps from (100, 0) through the start to (100, 700), yet it still yields a single
  // segment.
  ASSERT_EQ(ax.segmentCount, 2) << "the left run gives one segment, not two";
  vf5_LinkSegmentsLatin(h, 0, 1000);
  EXPECT_EQ(ax.segments[0].link, &ax.segments[1]);
  EXPECT_EQ(ax.segments[1].link, &ax.segments[0]);
  std::int16_t positions[] = {ax.segments[0].pos, ax.segments[1].pos};
  // The positions are 100 and 200 in either order, so checking their sum covers both.
  EXPECT_EQ(positions[0] + positions[1], 300);
  ASSERT_EQ(vf5_ComputeEdgesLatin(h, 0), 0);
  ASSERT_EQ(ax.edgeCount, 2);
  EXPECT_EQ(ax.edges[0].fpos, 100);
  EXPECT_EQ(ax.edges[1].fpos, 200);
  EXPECT_EQ(ax.edges[0].link, &ax.edges[1]);
  EXPECT_EQ(ax.edges[0].opos, vf5_MulFix(100, h->axis[0].scale));
  // In x, a run shorter than one pixel (50 units at 20 px) makes no edge.
  ASSERT_EQ(vf5_ComputeSegments(h, 0), 0);
  for (std::int32_t i = 0; i < ax.segmentCount; ++i) ax.segments[i].height = 49;
  ASSERT_EQ(vf5_ComputeEdgesLatin(h, 0), 0);
  EXPECT_EQ(ax.edgeCount, 0);
}

TEST_F(HinterTest, NearbySegmentsShareAnEdgeThatKeepsTheFirstPosition) {
  // Two upward runs 3 units apart; the threshold is 10 units.
  Load({{{100, 0}, {100, 400}, {150, 450}, {103, 500}, {103, 900}, {300, 900}, {300, 0}}});
  ASSERT_EQ(vf5_ComputeSegments(h, 0), 0);
  vf5_LinkSegmentsLatin(h, 0, 1000);
  ASSERT_EQ(vf5_ComputeEdgesLatin(h, 0), 0);
  VF5_AxisHints& ax = h->axisHints[0];
  ASSERT_EQ(ax.edgeCount, 2);
  EXPECT_EQ(ax.edges[0].fpos, 100);
  EXPECT_NE(ax.edges[0].first, ax.edges[0].last) << "both runs in the first edge";
}

TEST_F(HinterTest, CjkLinkingNeedsAnOverlapAbove127Units) {
  for (std::int32_t height : {127, 128}) {
    // The previous outline is freed before loading, which keeps the pool balance that TearDown
    // checks.
    vf5_OutlineFree(outline);
    // A rectangle whose two vertical sides overlap over its full height; 127 does not link them,
    // 128 does.
    Load({{{100, 0}, {100, height}, {300, height}, {300, 0}}});
    ASSERT_EQ(vf5_ComputeSegments(h, 0), 0);
    vf5_ComputeRoundCJK(h, 0);
    vf5_LinkSegmentsCJK(h, 0);
    VF5_AxisHints& ax = h->axisHints[0];
    ASSERT_EQ(ax.segmentCount, 2);
    EXPECT_EQ(ax.segments[0].link != nullptr, height == 128) << height;
  }
  // Both directions of a CJK glyph get edges.
  for (std::int32_t dim = 0; dim < 2; ++dim) {
    ASSERT_EQ(vf5_ComputeSegments(h, dim), 0);
    vf5_LinkSegmentsCJK(h, dim);
    ASSERT_EQ(vf5_ComputeEdgesCJK(h, dim), 0);
    EXPECT_EQ(h->axisHints[dim].edgeCount, 2) << dim;
    EXPECT_NE(h->axisHints[dim].edges[0].link, nullptr) << dim;
  }
}

TEST_F(HinterTest, LatinStemWidthsAgainstAStandardWidthOf96) {
  struct Case {
    std::int32_t dist;
    bool round;
    std::int32_t want;
  } cases[] = {{160, false, 182}, {100, false, 96}, {40, true, 96}, {40, false, 56}, {-160, false, -182},
               {300, false, 320}};
  h->axis[0].widthCount = 1;
  h->axis[0].widths[0] = {96, 96, 96};
  for (const Case& c : cases) {
    // Against a standard width of 96: 100 snaps to 96, 160 gives 182, 300 gives 320, and −160
    // mirrors 160. A distance of 40 gives 56, unless the round flag raises it to 96.
    EXPECT_EQ(vf5_StemWidthLatin(h, 0, c.dist, c.round ? kVf5EdgeRound : 0, 0), c.want) << c.dist;
  }
  h->axis[0].widthCount = 0;
  EXPECT_EQ(vf5_StemWidthLatin(h, 0, 100, 0, 0), 100) << "without standard widths";
  // With no standard width, the Latin width keeps the distance, and vf5_StemWidth returns it
  // unchanged.
  EXPECT_EQ(vf5_StemWidth(h, 0, 77, 0, 0), 77) << "CJK widths stay";
}

TEST(Vf5AlignStem, ShiftsAStemSoItsEdgesCoverTheirPixels) {
  VF5_HintEdge e1{}, e2{};
  e1.opos = 100;
  e2.opos = 200;
  // The stem at 100–200 moves by −3 to 97–197, and the shift is the return value.
  EXPECT_EQ(vf5_AlignStem(&e1, &e2, 0, 0), -3);
  EXPECT_EQ(e1.pos, 97);
  EXPECT_EQ(e2.pos, 197);
  // Two round edges in y use a lower coverage threshold (55): no shift here.
  e1.flags = e2.flags = kVf5EdgeRound;
  EXPECT_EQ(vf5_AlignStem(&e1, &e2, 0, 1), 0);
  e1.flags = e2.flags = 0;
  // A stem already starting on a pixel boundary stays.
  e1.opos = 128;
  e2.opos = 200;
  EXPECT_EQ(vf5_AlignStem(&e1, &e2, 0, 0), 0);
  EXPECT_EQ(e1.pos, 128);
  EXPECT_EQ(e2.pos, 200);
}

TEST_F(HinterTest, TheXHeightIsSnappedToAWholePixel) {
  struct Case {
    std::int32_t shoot;
    VF5_Fixed wantX, wantY;
  } cases[] = {{600, 0x10000, vf5_MulDiv(0x10000, 640, 600)},
               {599, 0x10000 - 0x10000 / 50, vf5_MulDiv(0x10000, 576, 599)},
               {640, 0x10000, 0x10000}};
  for (const Case& c : cases) {
    *h = {};
    h->pool = pool;
    h->axis[1].blueCount = 2;
    h->axis[1].blues[0].flags = kVf5BlueTop;
    h->axis[1].blues[0].shoot[0] = 9999;  // not the x-height zone
    h->axis[1].blues[1].flags = kVf5BlueTop | kVf5BlueXHeight;
    h->axis[1].blues[1].shoot[0] = c.shoot;
    h->axis[0].widthCount = 1;
    h->axis[0].widths[0].org = 100;
    h->xScale = h->yScale = 0x10000;
    // At scale 1 the x-height shoot of 600 goes up to 640 (10 px): y scales by 640/600 and x
    // stays. 599 goes down to 576 (9 px): y scales by 576/599 and x loses a fiftieth. 640 is
    // already whole and stays.
    vf5_ScaleAxis(h, 0);
    vf5_ScaleAxis(h, 1);
    EXPECT_EQ(h->axis[0].scale, c.wantX) << c.shoot;
    EXPECT_EQ(h->axis[1].scale, c.wantY) << c.shoot;
    // The fitted standard width follows the x scale that vf5_ScaleAxis chose.
    EXPECT_EQ(h->axis[0].widths[0].fit, vf5_MulFix(100, c.wantX));
  }
}

// Hints one character of a face at a size; returns the hinted advance (26.6).
std::int32_t HintChar(tt_font* f, std::uint16_t code, std::int32_t px, VF5_Outline** keep = nullptr) {
  // Sets both pixel sizes before loading, so the glyph is scaled and hinted at px.
  f->slot->size->width = f->slot->size->height = px;
  VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, tt_font_CharToGlyph(f->cmap, code));
  EXPECT_NE(o, nullptr);
  if (o == nullptr) return -1;
  vf5_SlotSetOutline(f->slot, o);
  EXPECT_EQ(vf5_Autohint(f, f->slot, 0), 0);
  std::int32_t m[8] = {};
  EXPECT_EQ(vf5_GetHintedMetrics(f, m), 0);
  // The slot is detached first, so it never points at the outline after it is freed. With keep,
  // the caller owns the outline and must free it.
  f->slot->outline = nullptr;
  if (keep != nullptr) {
    *keep = o;
  } else {
    vf5_OutlineFree(o);
  }
  // m[4] of vf5_GetHintedMetrics is the hinted advance in 26.6.
  return m[4];
}

TEST(Vf5HintFace, BandalHangulBlockIsACjkRange) {
  FaceHarness harness;
  tt_font* f = harness.Open(kBandal);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hasCjk, 1u);
  std::int32_t first = tt_font_CharToGlyph(f->cmap, 0xAC00), last = tt_font_CharToGlyph(f->cmap, 0xD7A3);
  ASSERT_GT(first, 0);
  // Range 15 holds the first and last glyph index of the Hangul syllables U+AC00 to U+D7A3.
  EXPECT_EQ(f->cjkRanges[15][0], first);
  EXPECT_EQ(f->cjkRanges[15][1], last);
  // A glyph at the range's first index is CJK; Bandal builds its syllables
  // from components, each fitted in both directions.
  f->slot->size->width = f->slot->size->height = 16;
  VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, static_cast<std::uint32_t>(first));
  ASSERT_NE(o, nullptr);
  vf5_SlotSetOutline(f->slot, o);
  EXPECT_EQ(vf5_Autohint(f, f->slot, 0), 0);
  EXPECT_EQ(o->cjkFlag, 1u);
  EXPECT_EQ(f->hinter->cjk, 1u);
  vf5_OutlineFree(o);
  o = tt_font_LoadGlyph(f, f->stream, static_cast<std::uint32_t>(first));
  ASSERT_NE(o, nullptr);
  // For a composite glyph, the first component's outline is hinted on its own.
  VF5_Outline* part = o->componentCount > 0 ? o->components->outline : o;
  ASSERT_GT(part->pointCount, 0);
  vf5_SlotSetOutline(f->slot, part);
  EXPECT_EQ(vf5_HintOutline(f->hinter, f, f->slot, 0), 0);
  // Hinting the CJK component sets the round-sides scaler flag and gives edges in both axes.
  EXPECT_EQ(f->hinter->scalerFlags, kVf5ScalerRoundSides);
  EXPECT_GT(f->hinter->axisHints[0].edgeCount, 0);
  EXPECT_GT(f->hinter->axisHints[1].edgeCount, 0);
  vf5_OutlineFree(o);
  // One glyph below a range's first glyph is not CJK (unless another range holds it).
  std::uint32_t below = static_cast<std::uint32_t>(first) - 1;
  bool inOther = false;
  // A range holding zero at both ends is skipped. The glyph below is tested only if no other range
  // contains it.
  for (const auto& r : f->cjkRanges) inOther |= (r[0] != 0 || r[1] != 0) && r[0] <= (std::int32_t)below && (std::int32_t)below <= r[1];
  if (!inOther) {
    o = tt_font_LoadGlyph(f, f->stream, below);
    ASSERT_NE(o, nullptr);
    vf5_SlotSetOutline(f->slot, o);
    vf5_Autohint(f, f->slot, 0);
    EXPECT_EQ(o->cjkFlag, 0u);
    vf5_OutlineFree(o);
  }
  f->slot->outline = nullptr;
}

TEST(Vf5HintFace, DejaVuHasNoCjkRangeAndLatinStemsOnItsH) {
  FaceHarness harness;
  tt_font* f = harness.Open(kDejaVuSans);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->digitsMeasured, 1u);
  VF5_Outline* o = nullptr;
  std::int32_t advance = HintChar(f, 'H', 12, &o);
  // The hinted advance is a whole number of pixels (low six bits zero).
  EXPECT_EQ(advance & 63, 0);
  VF5_Hinter* h = f->hinter;
  EXPECT_GT(h->axis[0].widthCount, 0) << "standard widths measured on 'o'";
  EXPECT_GT(h->axis[1].blueCount, 3);
  VF5_AxisHints& ax = h->axisHints[0];
  ASSERT_EQ(ax.edgeCount, 4) << "two vertical stems";
  EXPECT_EQ(ax.edges[0].link, &ax.edges[1]);
  EXPECT_EQ(ax.edges[2].link, &ax.edges[3]);
  for (std::int32_t e = 0; e < 4; ++e) EXPECT_TRUE(ax.edges[e].flags & kVf5EdgeFitted);
  EXPECT_EQ(h->axisHints[1].edgeCount, 0) << "y is not fitted for Latin glyphs";
  EXPECT_EQ(o->cjkFlag, 0u);
  EXPECT_EQ(o->xMin & 63, 0) << "the box is rounded to whole pixels";
  EXPECT_EQ(o->yMax & 63, 0);
  vf5_OutlineFree(o);
  // A space has no points: its advance is its scaled advance, rounded.
  std::int32_t space = HintChar(f, ' ', 12);
  std::int32_t units = 0;
  tt_font_GetMetric(f, tt_font_CharToGlyph(f->cmap, ' '), &units, nullptr);
  // At 12 px and 2048 units the scale is 12 × 64 × 65536 / 2048 = 24576. Less a fiftieth (491)
  // that is 24085. Adding 32 and masking with ~63 rounds the result to a whole pixel.
  EXPECT_EQ(space, (vf5_MulFix(units, vf5_MulDiv(12 * 64, 65536, 2048) - vf5_MulDiv(12 * 64, 65536, 2048) / 50) + 32) & ~63)
      << "a space keeps its scaled advance (x scale less a fiftieth when the x-height rounds down)";
}

TEST(Vf5HintFace, GuseulFallsBackToTheDefaultStandardWidth) {
  FaceHarness harness;
  tt_font* f = harness.Open(kGuseul);
  ASSERT_NE(f, nullptr);
  // With no 'o' to measure, both axes fall back to defaults.
  ASSERT_EQ(tt_font_CharToGlyph(f->cmap, 'o'), 0) << "Guseul has no 'o'";
  HintChar(f, 0xAC00, 16);
  std::int32_t upem = f->head->unitsPerEm;
  for (const VF5_AxisMetrics& m : f->hinter->axis) {
    EXPECT_EQ(m.widthCount, 0);
    // The default width is upem × 50 / 2048, and the edge threshold is a fifth of it; for upem
    // 2048 that is 50 and 10.
    EXPECT_EQ(m.standardWidth, upem * 50 >> 11);
    EXPECT_EQ(m.edgeDistanceThreshold, (upem * 50 >> 11) / 5);
  }
}

// Digits '0' to '9' as glyphs 1 to 10: '0' 600 units wide, '1' 400, others 500.
std::vector<std::uint8_t> DigitFont() {
  sfnt::Writer w = sfnt::SmallFont();
  w.Set("maxp", sfnt::Maxp(11));
  w.Set("hhea", sfnt::Hhea(800, -200, 0, 11));
  // The segment maps 0x30–0x39 with delta 1 − 0x30 to glyphs 1 to 10. The 0xFFFF segment ends the
  // format-4 table.
  w.Set("cmap", sfnt::Cmap4({{0x30, 0x39, static_cast<std::int16_t>(1 - 0x30), 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  std::vector<std::pair<std::uint16_t, std::int16_t>> hmtx = {{500, 0}};
  // Glyph 0 is empty, with advance 500.
  std::vector<sfnt::Bytes> glyphs = {sfnt::Bytes{}};
  for (int d = 0; d < 10; ++d) {
    std::int32_t adv = d == 0 ? 600 : d == 1 ? 400 : 500;
    hmtx.push_back({static_cast<std::uint16_t>(adv), 50});
    // Each digit is two boxes: an outer one inset 50 units from its advance and an inner one inset
    // 120.
    glyphs.push_back(sfnt::SimpleGlyph({{{50, 0, true}, {50, 700, true}, {adv - 50, 700, true}, {adv - 50, 0, true}},
                                        {{120, 100, true}, {adv - 120, 100, true}, {adv - 120, 600, true}, {120, 600, true}}}));
  }
  w.Set("hmtx", sfnt::Hmtx(hmtx));
  sfnt::GlyfLoca(w, glyphs);
  return w.Build();
}

TEST(Vf5HintFace, DigitsShareTheWidestAdvanceFrom8To36Pixels) {
  sfnt::TempFile file(DigitFont());
  FaceHarness harness;
  tt_font* f = harness.Open(file.path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->digitsMeasured, 1u);
  EXPECT_EQ(f->digitGlyphs[0], 1u);
  EXPECT_EQ(f->digitGlyphs[9], 10u);
  std::int32_t at12[10], at37[10];
  for (int d = 0; d < 10; ++d) {
    at12[d] = HintChar(f, static_cast<std::uint16_t>('0' + d), 12);
    at37[d] = HintChar(f, static_cast<std::uint16_t>('0' + d), 37);
  }
  // digitAdvances is indexed from 8 px, so 12 px reads entry 4, and all ten digits must take that
  // advance.
  for (int d = 0; d < 10; ++d) EXPECT_EQ(at12[d], f->digitAdvances[12 - 8]) << d;
  EXPECT_GE(at12[0], 7 * 64);
  // At 37 px each digit keeps its own advance: '0' (600) and '2' (500) both stay wider than '1'
  // (400).
  EXPECT_GT(at37[0], at37[1]) << "no shared advance past 36 pixels";
  EXPECT_GT(at37[2], at37[1]);
}

TEST(Vf5HintFace, TextThroughTheApiIsHinted) {
  VF5_Library* lib = vf5_Init(0xC8000, 0x80000, 0);
  ASSERT_NE(lib, nullptr);
  std::int32_t id = vf5_LoadFont(lib, kDejaVuSans);
  VF5_Size* size = vf5_OpenSize(lib, id, 12, 12, 0, 0, 0);
  ASSERT_NE(size, nullptr);
  const std::uint16_t text[] = {'H', 'i', 'l', 'l'};
  EXPECT_GT(vf5_GetStringWidth(lib, size, text, 4), 0);
  // Measuring text through the API analyses the face with the library's hinter and links the two
  // both ways.
  EXPECT_EQ(lib->hinter->face, lib->faces[0]) << "the library's hinter analysed the face";
  EXPECT_EQ(lib->faces[0]->hinter, lib->hinter);
  vf5_Exit(lib);
  vf5_DestroyAllPools();
}

TEST(Vf5HintFace, ResultsWithoutHinterOrSlot) {
  VF5_Pool* pool = vf5_PoolCreate(1u << 16, 1);
  tt_font face{};
  face.pool = pool;
  // The face has no hinter, so Autohint creates one in face.pool and then returns 2 for the null
  // slot.
  EXPECT_EQ(vf5_Autohint(&face, nullptr, 0), 2) << "a hinter is made, then the slot is missing";
  ASSERT_NE(face.hinter, nullptr);
  std::int32_t m[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // With no slot, GetHintedMetrics returns 2 and leaves m untouched.
  EXPECT_EQ(vf5_GetHintedMetrics(&face, m), 2);
  EXPECT_EQ(m[4], 5) << "output untouched";
  vf5_HinterDestroy(face.hinter);
  tt_font bare{};
  VF5_Pool* tiny = vf5_PoolCreate(64, 1);
  bare.pool = tiny;
  // A 64-byte pool cannot hold a hinter, so Autohint returns 7.
  EXPECT_EQ(vf5_Autohint(&bare, nullptr, 0), 7) << "no room for a hinter";
  EXPECT_EQ(vf5_HinterCreate(nullptr), nullptr);
  vf5_SetLoaderFlag(0);
  // vf5_SetLoaderFlag writes the global vf5_loader_flag.
  EXPECT_EQ(vf5_loader_flag, 0u);
  vf5_PoolDestroyAll();
}

TEST(Vf5HintSweepSample, DejaVuAndBandalHintAndStrokeCleanly) {
  // A sample from each face at three sizes must return a positive count from SweepFace.
  EXPECT_GT(SweepFace(kDejaVuSans, 97, {8, 13, 38}), 0);
  EXPECT_GT(SweepFace(kBandal, 211, {9, 16, 38}), 0);
}

}  // namespace
