// TrueType reader and glyph loader over real Debian fonts and over synthetic
// fonts from the sfnt writer, well-formed and broken.
#include "tt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "face_harness.h"
#include "sfnt_writer.h"
#include "tt_glyph.h"
#include "vf5_raster.h"

namespace {

using sfnt::Bytes;

// Sums over the simple outlines at the leaves of a component tree. minX and maxX keep their start
// values if no point is seen.
struct Totals {
  std::int32_t contours = 0, points = 0;
  std::int64_t sumX = 0, sumY = 0;
  std::int32_t minX = INT32_MAX, maxX = INT32_MIN;
};

// A composite adds nothing of its own, and its contourCount is not summed. Only leaves count, and
// their points are taken as loaded, already moved by their components.
void Walk(const VF5_Outline* o, Totals& t) {
  if (o == nullptr) return;
  if (o->composite) {
    for (const VF5_Component* c = o->components; c != nullptr; c = c->next) Walk(c->outline, t);
    return;
  }
  t.contours += o->contourCount;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    t.points += 1;
    t.sumX += o->x[i];
    t.sumY += o->y[i];
    t.minX = std::min(t.minX, o->x[i]);
    t.maxX = std::max(t.maxX, o->x[i]);
  }
}

std::uint16_t Glyph(tt_font* f, std::uint16_t code) { return tt_font_CharToGlyph(f->cmap, code); }

// Cases repeat paths, and the harness hands back the face already open for a path, so five
// distinct paths leave faceCount at 5. A code the map lacks gives glyph 0.
TEST(TtFont, PinnedGlyphIndicesOfSampledCharacters) {
  FaceHarness h;
  struct Case {
    const char* path;
    std::uint16_t code, glyph;
  } cases[] = {
      {kDejaVuSans, 'A', 36},     {kDejaVuSans, 'a', 68},      {kDejaVuSans, '0', 19},   {kDejaVuSans, 'o', 82},
      {kDejaVuSans, ' ', 3},      {kDejaVuSans, '~', 97},      {kDejaVuSans, 0xD55C, 0}, {kDejaVuSans, 0x01C4, 390},
      {kBandal, 'A', 36},         {kBandal, '0', 19},          {kBandal, 0xD55C, 11012}, {kBandal, 0xAE00, 936},
      {kBandal, 0xAC00, 424},     {kGuseul, 'A', 0},           {kGuseul, 'a', 0},        {kGuseul, '0', 0},
      {kGuseul, 'o', 0},          {kGuseul, 0xD55C, 18165},    {kGuseul, 0xAE00, 8089},  {kGuseul, 0xAC00, 7577},
      {kGuseul, ' ', 3},          {kNanumGothic, 'A', 34},     {kNanumGothic, 0xD55C, 3296},
      {kNanumGothic, 0xAC00, 1086}, {kTerminus, 'A', 62},      {kTerminus, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    tt_font* f = h.Open(c.path);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(Glyph(f, c.code), c.glyph) << c.path << " U+" << std::hex << c.code;
  }
  EXPECT_EQ(h.lib.faceCount, 5) << "a path already open gives the same face";
  // faces[3] is the fourth distinct path in order of first use. 20138 is past the 8192 mark the
  // message names.
  EXPECT_EQ(h.lib.faces[3]->maxp->numGlyphs, 20138) << "NanumGothic has more than 8192 glyphs";
}

TEST(TtFont, TablesNamesAndMetricsOfRealFonts) {
  FaceHarness h;
  tt_font* dv = h.Open(kDejaVuSans);
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(dv->head->unitsPerEm, 2048);
  EXPECT_EQ(dv->head->indexToLocFormat, 1);
  EXPECT_EQ(dv->hhea->ascender, 1901);
  EXPECT_EQ(dv->hhea->descender, -483);
  EXPECT_EQ(dv->maxp->numGlyphs, 6253);
  EXPECT_EQ(dv->os2->xAvgCharWidth, 1038);
  EXPECT_STREQ(dv->familyName, "DejaVu Sans");
  // The first face opened gets id 0, and no size has taken a reference to it yet.
  EXPECT_EQ(dv->faceId, 0);
  EXPECT_EQ(dv->sizeRefs, 0);
  ASSERT_NE(dv->slot, nullptr);
  std::int32_t adv = -1, lsb = -1;
  // GetMetric returns the advance and also writes the advance and the left bearing through the
  // pointers.
  EXPECT_EQ(tt_font_GetMetric(dv, 36, &adv, &lsb), 1401);
  EXPECT_EQ(lsb, 16);

  tt_font* nanum = h.Open(kNanumGothic);
  EXPECT_STREQ(nanum->familyName, "NanumGothic");
  EXPECT_STREQ(nanum->styleName, "Regular");
  // A glyph past numberOfHMetrics takes the last advance and its own bearing.
  ASSERT_GT(20137, nanum->hhea->numberOfHMetrics);
  EXPECT_EQ(tt_font_GetMetric(nanum, 20137, &adv, &lsb), 940);
  EXPECT_EQ(lsb, 734);
  // The second face this harness opened gets id 1.
  EXPECT_EQ(nanum->faceId, 1);
}

TEST(TtFont, SimpleAndNestedCompositeGlyphsMatchTheirFlattenedPoints) {
  FaceHarness h;
  tt_font* dv = h.Open(kDejaVuSans);
  // Glyph 36 is 'A', as pinned above.
  VF5_Outline* a = tt_font_LoadGlyph(dv, dv->stream, 36);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->composite, 0u);
  EXPECT_EQ(a->contourCount, 2);
  EXPECT_EQ(a->pointCount, 11);
  EXPECT_EQ(a->contourEnds[0], 2);
  EXPECT_EQ(a->contourEnds[1], 10);
  EXPECT_EQ(a->x[0], 700);
  EXPECT_EQ(a->y[0], 1294);
  EXPECT_EQ(a->tags[0], 1);
  EXPECT_EQ(a->orientation, 1) << "TrueType outer contours run clockwise";
  EXPECT_EQ(a->unitsPerEm, 2048u);
  EXPECT_EQ(a->rawData, nullptr) << "raw bytes are freed after parsing";
  vf5_OutlineFree(a);

  // Expected totals come from an independent reader (fontTools' flattening).
  struct Case {
    const char* path;
    std::uint32_t glyph;
    std::int32_t contours, points;
    std::int64_t sumX, sumY;
    std::int32_t minX, maxX;
    // -1 in contours or components, and INT32_MAX in minX, leave that total unchecked.
    std::int32_t components;
  } cases[] = {
      {kDejaVuSans, 390, 4, 35, 52516, 33504, 201, 2768, 2},  // U+01C4: Zcaron (itself composite) + D
      {kDejaVuSans, 171, 3, 32, 22062, 20413, 113, 1151, 2},  // eacute
      {kBandal, 425, -1, 20, 6200, 3980, INT32_MAX, INT32_MIN, 2},  // U+AC01: jamo + U+AC00 (composite)
      {kBandal, 11012, -1, 38, 8900, 10140, INT32_MAX, INT32_MIN, -1},
      {kNanumGothic, 3296, -1, 112, 49755, 40359, INT32_MAX, INT32_MIN, -1},
  };
  for (const Case& c : cases) {
    tt_font* f = h.Open(c.path);
    VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, c.glyph);
    ASSERT_NE(o, nullptr);
    Totals t;
    // Walk sums the leaves. CountOutline below must reach the same point count on its own.
    Walk(o, t);
    if (c.contours >= 0) {
      EXPECT_EQ(t.contours, c.contours) << c.glyph;
    }
    EXPECT_EQ(t.points, c.points) << c.glyph;
    EXPECT_EQ(t.sumX, c.sumX) << c.glyph;
    EXPECT_EQ(t.sumY, c.sumY) << c.glyph;
    if (c.minX != INT32_MAX) {
      EXPECT_EQ(t.minX, c.minX);
      EXPECT_EQ(t.maxX, c.maxX);
    }
    if (c.components >= 0) {
      EXPECT_EQ(o->componentCount, c.components);
    }
    std::int32_t cc = 0, pc = 0;
    tt_font_CountOutline(o, &cc, &pc);
    EXPECT_EQ(pc, c.points);
    vf5_OutlineFree(o);
  }

  // The composite list is newest first, and a nested component's points were
  // moved by the inner component, then by the outer one.
  VF5_Outline* dz = tt_font_LoadGlyph(dv, dv->stream, 390);
  // Components come newest first: the last one in the file (39) heads the list, followed by the
  // nested composite 319, placed at x 1457.
  ASSERT_NE(dz->components, nullptr);
  EXPECT_EQ(dz->components->glyphIndex, 39u) << "D, the last component in the file, heads the list";
  ASSERT_NE(dz->components->next, nullptr);
  EXPECT_EQ(dz->components->next->glyphIndex, 319u);
  EXPECT_EQ(dz->components->next->offsetX, 1457);
  EXPECT_EQ(dz->components->next->outline->composite, 1u);
  vf5_OutlineFree(dz);
  // numGlyphs is 6253, so 6253 is the first index out of range, and it loads nothing.
  EXPECT_EQ(tt_font_LoadGlyph(dv, dv->stream, 6253), nullptr) << "glyph index not below numGlyphs";
}

TEST(TtFont, HookRunsOnTheCompleteFaceBeforeItIsListed) {
  // Statics, so that the capture-less hook lambda can reach them.
  static tt_font* seen = nullptr;
  static std::uint16_t glyphOfA = 0;
  const tt_font_FaceInitHook realFaceInit = tt_font_faceInitHook;
  // The hook records the face, maps 'A' through it and sets a flag. This shows the cmap is ready
  // when the hook runs, and that what the hook changes stays on the listed face.
  tt_font_faceInitHook = [](tt_font* face) {
    seen = face;
    glyphOfA = tt_font_CharToGlyph(face->cmap, 'A');
    face->digitsMeasured = 1;
  };
  {
    // The harness lives in an inner block, so it is gone before the real hook is put back.
    FaceHarness h;
    tt_font* f = h.Open(kBandal);
    EXPECT_EQ(seen, f);
    EXPECT_EQ(glyphOfA, 36);
    EXPECT_EQ(f->digitsMeasured, 1u);
    seen = nullptr;
    // Opening the same path again returns the same face without calling the hook, so seen stays
    // null.
    EXPECT_EQ(h.Open(kBandal), f);
    EXPECT_EQ(seen, nullptr) << "a face already open is not analysed again";
  }
  // Restored so that later tests in this process get the real face analysis.
  tt_font_faceInitHook = realFaceInit;
}

TEST(TtFont, FacesAreSharedForTheWholePathOnly) {
  // a.path is a prefix of bak, and bak is opened first, so a lookup that matched only a prefix
  // would hand bak's face back for a.path.
  sfnt::TempFile a(sfnt::SmallFont().Build());
  std::string bak = a.path + ".bak";
  // A byte-for-byte copy through the stream buffers.
  std::ofstream(bak, std::ios::binary) << std::ifstream(a.path, std::ios::binary).rdbuf();
  FaceHarness h;
  tt_font* longer = h.Open(bak);
  tt_font* plain = h.Open(a.path);
  EXPECT_NE(longer, plain);
  EXPECT_EQ(h.Open(a.path), plain);
  EXPECT_EQ(h.lib.faceCount, 2);
  // TempFile removes only a.path, so the copy is removed here.
  std::remove(bak.c_str());
}

TEST(TtFont, FaceListGrowsByEight) {
  sfnt::TempFile a(sfnt::SmallFont().Build());
  std::vector<std::string> copies;
  // Nine copies, one more than eight, so the face list has to grow once.
  for (int i = 0; i < 9; ++i) {
    copies.push_back(a.path + "." + std::to_string(i));
    std::ofstream(copies.back(), std::ios::binary) << std::ifstream(a.path, std::ios::binary).rdbuf();
  }
  FaceHarness h;
  for (int i = 0; i < 9; ++i) {
    tt_font* f = h.Open(copies[i]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->faceId, i);
  }
  EXPECT_EQ(h.lib.faceCapacity, 16);
  // Closing a face moves the later ones down; ids are not renumbered.
  tt_font* third = h.lib.faces[3];
  tt_font_Close(&h.lib, h.lib.faces[2]);
  EXPECT_EQ(h.lib.faceCount, 8);
  EXPECT_EQ(h.lib.faces[2], third);
  EXPECT_EQ(third->faceId, 3);
  // Removed by hand, because TempFile owns only a.path.
  for (auto& c : copies) std::remove(c.c_str());
}

// Map, glyph and metric reads of the small synthetic font.
TEST(TtFont, SyntheticFontMapsLoadsAndMeasures) {
  sfnt::Writer w = sfnt::SmallFont();
  // Segments: ro = 0 with delta, a glyphIdArray segment (with a 0 entry), an
  // idRangeOffset 0xFFFF segment, and one whose delta lands on numGlyphs.
  w.Set("cmap", sfnt::Cmap4({{0x41, 0x42, static_cast<std::int16_t>(1 - 0x41), 0},
                             {0x50, 0x52, 0x10, 8},
                             {0x60, 0x60, 0, 0xFFFF},
                             {0x70, 0x70, static_cast<std::int16_t>(3 - 0x70), 0},
                             {0xFFFF, 0xFFFF, 1, 0}},
                            {0xFFF2, 0, 0xFFF1}));
  // Two full pairs and one bare bearing, with hhea below saying 2 pairs. Glyph 2 takes the bare
  // bearing -7, and glyph 3 lies past the table.
  w.Set("hmtx", sfnt::Hmtx({{500, 0}, {600, -5}}, {-7}));
  w.Set("hhea", sfnt::Hhea(800, -200, 0, 2));
  sfnt::TempFile file(w.Build());
  FaceHarness h;
  tt_font* f = h.Open(file.path);
  ASSERT_NE(f, nullptr);
  struct Case {
    std::uint16_t code, glyph;
  } cases[] = {{0x41, 1}, {0x42, 2}, {0x40, 0}, {0x43, 0}, {0x50, 2} /* (0xFFF2 + 0x10) mod 65536 */,
               {0x51, 0} /* a 0 entry stays 0 */, {0x52, 1}, {0x60, 0}, {0x70, 0} /* equals numGlyphs */,
               {0x00, 0}, {0xFFFE, 0}};
  // Worked for 0x50: segCountX2 is 10, so idRangeOffset[1] sits at byte 48, and 48 + 8 = 56 is the
  // first glyphIdArray entry. That entry is 0xFFF2, and adding delta 0x10 wraps to 2. 0x52 reads
  // 0xFFF1 and gives 1. 0x70 gives 3, which is not below numGlyphs, so 0.
  for (const Case& c : cases) EXPECT_EQ(Glyph(f, c.code), c.glyph) << std::hex << c.code;

  std::int32_t adv = 0, lsb = 0;
  EXPECT_EQ(tt_font_GetMetric(f, 1, &adv, &lsb), 600);
  EXPECT_EQ(lsb, -5) << "left side bearings are signed";
  EXPECT_EQ(tt_font_GetMetric(f, 2, &adv, &lsb), 600) << "past numberOfHMetrics: the last advance";
  EXPECT_EQ(lsb, -7);
  EXPECT_EQ(tt_font_GetMetric(f, 3, &adv, &lsb), 600);
  EXPECT_EQ(lsb, 0) << "past the hmtx table: 0";

  // Glyph 1 is SmallFont's square, with x from 100 to 500.
  VF5_Outline* sq = tt_font_LoadGlyph(f, f->stream, 1);
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(sq->pointCount, 4);
  EXPECT_EQ(sq->orientation, 1);
  EXPECT_EQ(sq->xMax, 500);
  vf5_OutlineFree(sq);
  // Glyph 0 has a zero-length loca span. It still loads as an outline, with no points and
  // orientation 0.
  VF5_Outline* empty = tt_font_LoadGlyph(f, f->stream, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->pointCount, 0);
  EXPECT_EQ(empty->contourCount, 0);
  EXPECT_EQ(empty->orientation, 0);
  vf5_OutlineFree(empty);
  EXPECT_EQ(f->os2->version, 1);
}

// The character map read with every rule spelled out one code at a time: the binary search,
// then the scan in table order, segments with idRangeOffset 0xFFFF passed over.
std::uint16_t ReferenceGlyph(const tt_font_CmapRecord* c, std::uint32_t code) {
  // u16 reads as 0 any field that would run past subtableLength, so no read leaves the subtable.
  const std::uint8_t* b = c->subtable;
  auto u16 = [&](std::uint32_t at) -> std::uint32_t {
    return at + 2 <= c->subtableLength ? static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]) : 0;
  };
  std::uint32_t segX2 = u16(6), n = segX2 / 2;
  // 16 bytes of header and pad, then endCode, startCode and idDelta at segX2 bytes each, then
  // idRangeOffset at 2n: two segments need 32 bytes.
  if (n == 0 || 16 + 3 * segX2 + 2 * n > c->subtableLength) return 0;
  auto end = [&](std::uint32_t i) { return u16(14 + 2 * i); };
  auto start = [&](std::uint32_t i) { return u16(16 + segX2 + 2 * i); };
  auto ro = [&](std::uint32_t i) { return u16(16 + 3 * segX2 + 2 * i); };
  std::int64_t found = -1;
  // Binary search on startCode: a code below start(mid) goes left, anything else goes right. The
  // search stops at a segment that also ends at or past the code and whose idRangeOffset is not
  // 0xFFFF.
  for (std::uint32_t lo = 0, hi = n; hi > lo && found < 0;) {
    std::uint32_t mid = (lo + hi) / 2;
    if (code < start(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
      if (code <= end(mid) && ro(mid) != 0xFFFF) found = mid;
    }
  }
  // The scan in table order catches what the search misses when segments overlap or are out of
  // order.
  for (std::uint32_t i = 0; i < n && found < 0; ++i) {
    if (start(i) <= code && code <= end(i) && ro(i) != 0xFFFF) found = i;
  }
  if (found < 0) return 0;
  std::uint32_t i = static_cast<std::uint32_t>(found);
  // idDelta is read unsigned, and adding it modulo 65536 gives the same result as a signed add.
  std::uint32_t delta = u16(16 + 2 * segX2 + 2 * i), glyph;
  if (ro(i) == 0) {
    glyph = (code + delta) & 0xFFFF;
  } else {
    // idRangeOffset counts from its own entry. The sum is 64-bit so that a large offset cannot
    // wrap before the bounds check.
    std::uint64_t at = 16 + 3 * segX2 + 2 * i + ro(i) + 2 * (code - start(i));
    if (at + 2 > c->subtableLength) return 0;
    std::uint32_t g = u16(static_cast<std::uint32_t>(at));
    glyph = g == 0 ? 0 : (g + delta) & 0xFFFF;
  }
  // A result at or past numGlyphs maps to 0.
  return glyph < c->numGlyphs ? static_cast<std::uint16_t>(glyph) : 0;
}

// Random maps, ordered (the shortcuts apply) and with overlapping or unsorted segments (they do
// not): every code maps as the rules say, and the first mapped glyph of a code range, upward and
// downward, is the one a probe of every code finds.
TEST(TtFont, RandomMapsAgreeWithTheRulesCodeByCode) {
  // A fixed seed, so a failure names its round and code and replays the same maps.
  std::mt19937 random(20261217);
  for (int round = 0; round < 8; ++round) {
    const bool ordered = round % 2 == 0;
    std::vector<sfnt::Segment> segs;
    std::vector<std::uint16_t> ids;
    std::uint32_t next = random() % 64;
    const int count = 2 + static_cast<int>(random() % 40);
    for (int k = 0; k < count && next < 0xF000; ++k) {
      // Ordered rounds start each segment past the previous end, so segments stay sorted and
      // apart. Other rounds place a segment anywhere below 0xF000.
      const std::uint32_t start = ordered ? next + random() % 2000 : random() % 0xF000;
      // Spans are mostly under 8 codes, and one time in four up to 599.
      const std::uint32_t end = start + random() % (random() % 4 == 0 ? 600 : 8);
      next = end + 1;
      sfnt::Segment seg{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end),
                        static_cast<std::int16_t>(random() % 3 == 0 ? 0 : 1 - static_cast<std::int32_t>(start)), 0};
      // One kind in six gets idRangeOffset 0xFFFF. Another uses the glyphIdArray when the span is
      // under 64 codes. The rest use the delta alone.
      const std::uint32_t kind = random() % 6;
      if (kind == 0) {
        seg.rangeOffset = 0xFFFF;
      } else if (kind == 1 && end - start < 64) {
        // Entries of the glyphIdArray, some 0; fixed below once the count is known.
        seg.rangeOffset = static_cast<std::uint16_t>(ids.size() + 1);
        for (std::uint32_t c = start; c <= end; ++c) ids.push_back(static_cast<std::uint16_t>(random() % 4 == 0 ? 0 : random() % 700));
      }
      segs.push_back(seg);
    }
    // The closing 0xFFFF segment, with delta 1, maps 0xFFFF to 0.
    segs.push_back({0xFFFF, 0xFFFF, 1, 0});
    // idRangeOffset counts bytes from its own entry to the segment's first glyphIdArray entry.
    const std::uint32_t n = static_cast<std::uint32_t>(segs.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      if (segs[i].rangeOffset != 0 && segs[i].rangeOffset != 0xFFFF) {
        // Entry i is 2 * (n - i) bytes from the start of the array, plus 2 bytes per earlier
        // entry. With n 5, i 1 and first entry 0 this gives 8, as in the synthetic font test.
        segs[i].rangeOffset = static_cast<std::uint16_t>(2 * (n - i) + 2 * (segs[i].rangeOffset - 1));
      }
    }
    sfnt::Writer w = sfnt::SmallFont();
    // With 600 glyphs, array entries from 600 to 699, and delta results at or past 600, must map
    // to 0.
    w.Set("maxp", sfnt::Maxp(600));
    w.Set("cmap", sfnt::Cmap4(segs, ids));
    sfnt::TempFile file(w.Build());
    FaceHarness h;
    tt_font* f = h.Open(file.path);
    ASSERT_NE(f, nullptr);
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
      // All 65536 codes are compared, and ASSERT stops at the first mismatch.
      ASSERT_EQ(Glyph(f, static_cast<std::uint16_t>(code)), ReferenceGlyph(f->cmap, code))
          << "round " << round << " code " << std::hex << code;
    }
    // The engine's own ordering flag must agree with how the round built its segments.
    EXPECT_EQ(ordered, f->cmap->segmentsOrdered == 1) << round;
    for (int k = 0; k < 40; ++k) {
      std::uint32_t first = random() % 0x10000, last = std::min<std::uint32_t>(0xFFFF, first + random() % 5000);
      // The first range of each round is the whole code space.
      if (k == 0) first = 0, last = 0xFFFF;
      for (bool upward : {true, false}) {
        std::uint16_t probe = 0;
        // The probe walks code by code from the chosen end and stops at the first nonzero glyph,
        // or gives 0 if there is none.
        for (std::uint32_t j = 0; j <= last - first && probe == 0; ++j) {
          probe = ReferenceGlyph(f->cmap, upward ? first + j : last - j);
        }
        ASSERT_EQ(tt_font_FirstMappedGlyph(f->cmap, first, last, upward), probe)
            << "round " << round << std::hex << " " << first << ".." << last << (upward ? " up" : " down");
      }
    }
  }
}

TEST(TtFont, GlyphDataForms) {
  using sfnt::Component;
  // Glyph 1: flags with the repeat bit and short coordinates (x short, bit 4
  // clear: moves left). Glyph 2: a square. Glyphs 3-6: composites.
  Bytes repeat;
  repeat.i16(1).i16(0).i16(0).i16(100).i16(100).u16(3).u16(0);
  // Flags: 0x01 on curve, 0x02/0x04 one-byte x/y, 0x10/0x20 positive, and 0x08 repeat with count
  // 2, so three points share this flag.
  repeat.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x08).u8(2);  // three points, +x +y short
  // The sign bits are clear, so the fourth x and y are subtracted.
  repeat.u8(0x01 | 0x02 | 0x04);                              // fourth: -x -y short
  repeat.u8(10).u8(20).u8(30).u8(5).u8(1).u8(2).u8(3).u8(4);
  Bytes square = sfnt::SimpleGlyph({{{0, 0, true}, {0, 10, true}, {10, 10, true}, {10, 0, true}}});
  Bytes reversed = sfnt::SimpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}});
  Bytes xyScale = sfnt::CompositeGlyph({{2, 5, 7, 0x40, {0x2000, -0x4000}}});           // x*0.5, y*-1
  Bytes twoByTwo = sfnt::CompositeGlyph({{2, 0, 0, 0x80, {0, 0x4000, 0, 0}}});         // (x,y)->(0,x)
  Bytes bytesArgs = sfnt::CompositeGlyph({{2, 0xDB, 0x7F, 0, {}, true}});              // -37, +127
  Bytes two = sfnt::CompositeGlyph({{2, 0, 0}, {7, 100, 0}});
  Bytes nested = sfnt::CompositeGlyph({{3, 1000, 0}});
  sfnt::Writer w = sfnt::SmallFont();
  w.Set("maxp", sfnt::Maxp(9));
  // Nine blobs, matching maxp 9. Glyph indices follow the order of the list.
  sfnt::GlyfLoca(w, {Bytes{}, repeat, square, xyScale, twoByTwo, bytesArgs, two, reversed, nested});
  sfnt::TempFile file(w.Build());
  FaceHarness h;
  tt_font* f = h.Open(file.path);
  ASSERT_NE(f, nullptr);
  auto load = [&](std::uint32_t g) { return tt_font_LoadGlyph(f, f->stream, g); };

  VF5_Outline* r = load(1);
  ASSERT_EQ(r->pointCount, 4);
  // x bytes 10, 20, 30, 5 give 10, 30, 60 and 60 - 5 = 55. y bytes 1, 2, 3, 4 give 1, 3, 6 and 6 -
  // 4 = 2.
  const std::int32_t wantX[] = {10, 30, 60, 55}, wantY[] = {1, 3, 6, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r->x[i], wantX[i]) << i;
    EXPECT_EQ(r->y[i], wantY[i]) << i;
    EXPECT_EQ(r->tags[i], 1);
  }
  vf5_OutlineFree(r);

  VF5_Outline* s = load(3);
  ASSERT_NE(s->components, nullptr);
  VF5_Outline* in = s->components->outline;
  // Point 2 of the square is (10, 10): x becomes 10 * 0.5 + 5 = 10, and y becomes 10 * -1 + 7 =
  // -3.
  EXPECT_EQ(in->x[2], 5 + 5) << "x scaled by 0.5 then moved";
  EXPECT_EQ(in->y[2], -10 + 7);
  // The matrix holds 16.16 values: 0.5 is 0x8000 and -1 is -0x10000.
  EXPECT_EQ(s->components->matrix.xx, 0x8000);
  EXPECT_EQ(s->components->matrix.yy, -0x10000);
  vf5_OutlineFree(s);

  VF5_Outline* t = load(4);
  in = t->components->outline;
  EXPECT_EQ(in->x[3], 0);
  EXPECT_EQ(in->y[3], 10) << "(10, 0) -> (0, 10)";
  // The second xform value becomes matrix.yx, so x feeds y and the new x is 0.
  EXPECT_EQ(t->components->matrix.yx, 0x10000);
  vf5_OutlineFree(t);

  VF5_Outline* b = load(5);
  EXPECT_EQ(b->components->offsetX, -37);
  EXPECT_EQ(b->components->offsetY, 127);
  // Point 0, at (0, 0), is moved by the signed byte offsets.
  EXPECT_EQ(b->components->outline->x[0], -37);
  vf5_OutlineFree(b);

  VF5_Outline* pair = load(6);
  EXPECT_EQ(pair->componentCount, 2);
  EXPECT_EQ(pair->components->glyphIndex, 7u) << "the second component heads the list";
  EXPECT_EQ(pair->orientation, -1) << "the orientation of the last component in the file";
  // Point 1 of glyph 7 is (10, 0), and the offset of 100 makes its x 110.
  EXPECT_EQ(pair->components->outline->x[1], 110);
  vf5_OutlineFree(pair);

  VF5_Outline* n = load(8);
  VF5_Outline* inner = n->components->outline->components->outline;
  EXPECT_EQ(inner->x[2], 5 + 5 + 1000) << "moved by the inner component, then the outer one";
  vf5_OutlineFree(n);
}

// Each broken font either is refused at open, or maps and loads to glyph 0 /
// empty outlines; the sanitizer flavour checks that nothing reads outside.
TEST(TtFont, MalformedFontsAreRefusedOrDrawnEmpty) {
  enum Open { kRefused, kOpens };
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    Open open;
    bool mapsNothing;        // every code gives glyph 0
    std::int32_t emptyFrom;  // glyphs from here load with no points (-1: not checked)
  };
  // Builds SmallFont with one change applied, so each case breaks exactly one thing.
  auto with = [](auto change) {
    sfnt::Writer w = sfnt::SmallFont();
    change(w);
    return w.Build();
  };
  std::vector<Case> cases;
  // SmallFont(0) writes unitsPerEm 0 into head.
  cases.push_back({"unitsPerEm 0", sfnt::SmallFont(0).Build(), kRefused, false, -1});
  for (const char* t : {"head", "maxp", "hhea", "cmap"}) {
    cases.push_back({std::string("no ") + t, with([t](sfnt::Writer& w) { w.Remove(t); }), kRefused, false, -1});
  }
  // A head table of only four bytes.
  cases.push_back({"short head", with([](sfnt::Writer& w) { w.Set("head", Bytes().u32(0x10000)); }), kRefused, false, -1});
  cases.push_back({"no OS/2 or name", with([](sfnt::Writer& w) {
                     w.Remove("OS/2");
                     w.Remove("name");
                   }),
                   kOpens, false, -1});
  // segCountX2 0x7FFE claims arrays far longer than the subtable, so no code may map.
  cases.push_back({"segCountX2 past the subtable", with([](sfnt::Writer& w) {
                     w.Set("cmap", sfnt::Cmap4({{0x41, 0x42, -0x40, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 0x7FFE));
                   }),
                   kOpens, true, -1});
  // Length 0xFFFF runs past the table. The font must still open, and no mapping result is required
  // either way.
  cases.push_back({"subtable length past the table", with([](sfnt::Writer& w) {
                     w.Set("cmap", sfnt::Cmap4({{0x41, 0x42, -0x40, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, -1, 0xFFFF));
                   }),
                   kOpens, false, -1});
  // idRangeOffset 0x7000 points past the subtable, and the closing segment maps to 0, so every
  // code gives 0.
  cases.push_back({"glyphIdArray past the subtable", with([](sfnt::Writer& w) {
                     w.Set("cmap", sfnt::Cmap4({{0x41, 0x42, 0, 0x7000}, {0xFFFF, 0xFFFF, 1, 0}}));
                   }),
                   kOpens, true, -1});
  // The only record is (3, 10), and every code is expected to give 0.
  cases.push_back({"only a (3,10) map", with([](sfnt::Writer& w) {
                     w.Set("cmap", sfnt::Cmap4({{0x41, 0x42, -0x40, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, -1, -1, 3, 10));
                   }),
                   kOpens, true, -1});
  cases.push_back({"loca shorter than numGlyphs", with([](sfnt::Writer& w) {
                     w.Set("maxp", sfnt::Maxp(40));
                     // Two loca entries for 40 glyphs: glyph 0 spans 0 to 0, and no later glyph
                     // has an entry, so every glyph from 1 on must load empty.
                     w.Set("loca", Bytes().u32(0).u32(0));
                   }),
                   kOpens, false, 1});
  cases.push_back({"loca past glyf", with([](sfnt::Writer& w) {
                     // Glyph 0 spans 0 to 0, while glyphs 1 and 2 reach far past glyf, so both
                     // must load empty.
                     w.Set("loca", Bytes().u32(0).u32(0).u32(0x7FFFFF00).u32(0xFFFFFFF0));
                   }),
                   kOpens, false, 1});
  cases.push_back({"hmtx shorter than numberOfHMetrics", with([](sfnt::Writer& w) {
                     w.Set("hhea", sfnt::Hhea(800, -200, 0, 3000));
                     // numberOfHMetrics 3000 over an hmtx of two bytes. GetMetric is called below
                     // for every glyph.
                     w.Set("hmtx", Bytes().u16(500));
                   }),
                   kOpens, false, -1});
  cases.push_back({"name header past its table",
                   with([](sfnt::Writer& w) { w.Set("name", Bytes().u16(0).u16(5000).u16(6)); }), kOpens, false, -1});
  {
    std::vector<std::uint8_t> b = sfnt::SmallFont().Build();
    // Keeps the 12-byte header and three of the eight directory entries.
    b.resize(12 + 16 * 3);
    cases.push_back({"directory past the file", b, kRefused, false, -1});
  }
  {
    std::vector<std::uint8_t> b = sfnt::SmallFont().Build();
    std::uint32_t n = (b[4] << 8) | b[5];
    // Byte 8 of an entry is the high byte of its offset, after tag and checksum, so 0x7F puts
    // every offset at 0x7F000000 or more.
    for (std::uint32_t e = 0; e < n; ++e) b[12 + 16 * e + 8] = 0x7F;  // offsets near 2^31
    cases.push_back({"table offsets past the file", b, kRefused, false, -1});
  }
  // Glyph 1 names itself, and glyph 2 names itself four times.
  Bytes selfRef = sfnt::CompositeGlyph({{1, 1, 1}});
  Bytes wideSelfRef = sfnt::CompositeGlyph({{2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}});
  Bytes truncatedFlags;
  // endPtsOfContours 40 asks for 41 points, but only two flag bytes follow.
  truncatedFlags.i16(1).i16(0).i16(0).i16(10).i16(10).u16(40).u16(0).u8(1).u8(1);
  Bytes zeroContours;
  // Zero contours and an instructionLength of 0.
  zeroContours.i16(0).i16(0).i16(0).i16(10).i16(10).u16(0);
  Bytes descending;
  // Two contours whose end indices fall, 5 then 2.
  descending.i16(2).i16(0).i16(0).i16(10).i16(10).u16(5).u16(2).u16(0);
  Bytes hugeInstructions;
  // instructionLength 0xFFFF, far past the glyph's data.
  hugeInstructions.i16(1).i16(0).i16(0).i16(10).i16(10).u16(0).u16(0xFFFF);
  Bytes truncatedComposite;
  // Flags 0x0021 ask for 16-bit offsets and more components, but only one byte follows the glyph
  // index.
  truncatedComposite.i16(-1).i16(0).i16(0).i16(0).i16(0).u16(0x0021).u16(1).u8(3);
  // Glyphs 3 to 7 must load empty. The self-referring glyphs 1 and 2 only have to load.
  cases.push_back({"hostile glyph data", with([&](sfnt::Writer& w) {
                     w.Set("maxp", sfnt::Maxp(8));
                     sfnt::GlyfLoca(w, {Bytes{}, selfRef, wideSelfRef, truncatedFlags, zeroContours, descending,
                                        hugeInstructions, truncatedComposite});
                   }),
                   kOpens, false, 3});

  {
    // Points far outside the box the glyph states, and a small upem that
    // scales them further: the scan converter must stay inside its cells.
    Bytes wild = sfnt::SimpleGlyph({{{-32000, -32000, true}, {32000, 0, true}, {0, 32000, false}},
                                    {{-32768, 32767, false}, {32767, -32768, false}, {5, 5, true}}});
    // Overwrites xMin, yMin, xMax and yMax (bytes 2 to 9) with 0, 0, 10, 10, a box far smaller
    // than the points.
    for (std::size_t at = 2; at < 10; at += 2) wild.put16(at, at == 2 || at == 4 ? 0 : 10);
    cases.push_back({"wild coordinates", with([&](sfnt::Writer& w) {
                       w.Set("head", sfnt::Head(16, 1));
                       sfnt::GlyfLoca(w, {Bytes{}, wild, wild});
                     }),
                     kOpens, false, -1});
  }

  for (Case& c : cases) {
    sfnt::TempFile file(c.bytes);
    FaceHarness h;
    tt_font* f = h.Open(file.path);
    // Refused fonts stop here. Fonts that open are mapped, loaded, rendered and measured glyph by
    // glyph.
    EXPECT_EQ(f != nullptr, c.open == kOpens) << c.what;
    if (f == nullptr) continue;
    for (std::uint32_t code : {0x00u, 0x41u, 0x42u, 0x50u, 0x7FFFu, 0xFFFFu}) {
      std::uint16_t g = Glyph(f, static_cast<std::uint16_t>(code));
      if (c.mapsNothing) {
        EXPECT_EQ(g, 0) << c.what << " " << code;
      }
    }
    for (std::uint32_t g = 0; g < f->maxp->numGlyphs; ++g) {
      VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, g);
      // Even broken glyph data must give an outline, never null.
      ASSERT_NE(o, nullptr) << c.what << " glyph " << g;
      std::int32_t cc = 0, pc = 0;
      tt_font_CountOutline(o, &cc, &pc);
      if (c.emptyFrom >= 0 && g >= static_cast<std::uint32_t>(c.emptyFrom)) {
        EXPECT_EQ(pc, 0) << c.what << " glyph " << g << " loads empty";
      }
      // Scan-convert it at 38 px as the unhinted pipeline would.
      std::int32_t factor = vf5_MulDiv(0x400000, 38, f->head->unitsPerEm);
      VF5_Matrix scale = {factor, 0, 0, factor, 0, 0};
      vf5_SlotSetOutline(f->slot, o);
      vf5_SlotSetRenderMode(f->slot, (g & 1) ? kVf5ModeGrey : kVf5ModeRgb);
      // Anything the renderer prints for these glyphs is captured and dropped.
      testing::internal::CaptureStdout();
      vf5_RenderOutline(f->slot, o, 0, &scale, 0, 0);
      testing::internal::GetCapturedStdout();
      vf5_SweepCells(f->slot);
      // The slot's bitmap and pointers are cleared before the outline is freed, so the next glyph
      // starts from an empty slot.
      vf5_BitmapFree(f->slot->bitmap);
      f->slot->bitmap = nullptr;
      f->slot->outline = nullptr;
      vf5_OutlineFree(o);
      std::int32_t adv = 0, lsb = 0;
      // Reads the metric of every glyph, which reaches past hmtx in the short-hmtx case.
      tt_font_GetMetric(f, g, &adv, &lsb);
    }
  }
}

TEST(TtFont, EveryTruncatedPrefixOfASmallFont) {
  std::vector<std::uint8_t> whole = sfnt::SmallFont().Build();
  int opened = 0;
  // Every length from 0 up to one byte short of the whole font.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    sfnt::TempFile file(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    FaceHarness h(1u << 18);
    tt_font* f = h.Open(file.path);
    if (f == nullptr) continue;
    ++opened;
    Glyph(f, 'A');
    for (std::uint32_t g = 0; g < f->maxp->numGlyphs; ++g) vf5_OutlineFree(tt_font_LoadGlyph(f, f->stream, g));
  }
  // At least one prefix must open, so the load path is reached and not only refusal.
  EXPECT_GT(opened, 0);
}

TEST(TtFont, NameChoiceAndConversion) {
  struct Rec {
    std::uint16_t platform, encoding, language, id;
    std::vector<std::uint8_t> bytes;
  };
  auto utf16 = [](std::initializer_list<std::uint16_t> chars) {
    Bytes b;
    for (auto c : chars) b.u16(c);
    return b.b;
  };
  // A format-0 table: stringOffset is 6 + 12 per record, each record's offset counts from there,
  // and strings follow in record order.
  auto nameTable = [](const std::vector<Rec>& recs) {
    Bytes t, strings;
    t.u16(0).u16(static_cast<std::uint32_t>(recs.size())).u16(6 + 12 * static_cast<std::uint32_t>(recs.size()));
    for (auto& r : recs) {
      t.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.id).u16(static_cast<std::uint32_t>(r.bytes.size()));
      t.u16(static_cast<std::uint32_t>(strings.size()));
      strings.raw(r.bytes);
    }
    return t.raw(strings.b);
  };
  // 0xE9 lies outside ASCII, and the expected name shows it as '?'.
  std::vector<std::uint8_t> mac = {'M', 'a', 'c', 0xE9};
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    const char* want;
  } cases[] = {
      {"Windows English beats Macintosh English",
       {{1, 0, 0, 1, mac}, {3, 1, 0x409, 1, utf16({'W', 'i', 'n'})}},
       "Win"},
      {"Macintosh English beats Windows Korean",
       {{3, 1, 0x412, 1, utf16({'K'})}, {1, 0, 0, 1, mac}},
       "Mac?"},
      {"Windows Korean alone: ASCII one byte, Korean two",
       {{3, 1, 0x412, 1, utf16({'A', 0xD55C, 'B'})}},
       "A\xD5\x5C" "B"},
      {"Windows UCS-4", {{3, 10, 0x409, 1, {0, 0, 0, 'X', 0, 1, 0xF6, 0x00}}}, "X?"},
      {"Unicode platform last", {{0, 3, 0, 1, utf16({'U'})}}, "U"},
      {"typographic family first", {{3, 1, 0x409, 1, utf16({'F'})}, {3, 1, 0x409, 16, utf16({'T'})}}, "T"},
      {"no name", {{3, 1, 0x409, 4, utf16({'F'})}}, nullptr},
  };
  // Expected: a Windows English name beats Macintosh English, which beats Windows Korean. In a
  // Korean-only name, U+D55C comes out as the two bytes D5 5C. In UCS-4, a value above 0xFFFF
  // becomes '?'. Name id 16 beats id 1. A table with neither leaves familyName null.
  for (const Case& c : cases) {
    sfnt::Writer w = sfnt::SmallFont();
    w.Set("name", nameTable(c.recs));
    sfnt::TempFile file(w.Build());
    FaceHarness h;
    tt_font* f = h.Open(file.path);
    ASSERT_NE(f, nullptr);
    if (c.want == nullptr) {
      EXPECT_EQ(f->familyName, nullptr) << c.what;
    } else {
      ASSERT_NE(f->familyName, nullptr) << c.what;
      EXPECT_STREQ(f->familyName, c.want) << c.what;
    }
  }
  // A record whose string runs outside the table is never chosen.
  sfnt::Writer w = sfnt::SmallFont();
  Bytes t = nameTable({{3, 1, 0x409, 1, utf16({'W'})}});
  // Offset 6 + 8 is the first record's length field, after platform, encoding, language and name
  // id.
  t.put16(6 + 8, 200);  // length far past the table
  w.Set("name", t);
  sfnt::TempFile file(w.Build());
  FaceHarness h;
  tt_font* f = h.Open(file.path);
  EXPECT_EQ(f->familyName, nullptr);
}

std::string ReadLog() {
  // Reads the engine log, vf5.debug.txt, from the current folder.
  std::ifstream in("vf5.debug.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TtFontDeathTest, BadLocaFormatEndsTheProcessAtTheFirstGlyphLoad) {
  // The hinter's face analysis loads glyphs at open; the reader alone is tested here.
  const tt_font_FaceInitHook realFaceInit = tt_font_faceInitHook;
  tt_font_faceInitHook = nullptr;
  for (std::int32_t format : {2, -1}) {
    sfnt::Writer w = sfnt::SmallFont();
    w.Set("head", sfnt::Head(1000, format));
    sfnt::TempFile file(w.Build());
    FaceHarness h;
    tt_font* f = h.Open(file.path);
    ASSERT_NE(f, nullptr) << "the format is checked at glyph lookup, not at open";
    // The load runs in a child process. An exit status keeps only its low eight bits, hence the
    // mask.
    EXPECT_EXIT(tt_font_LoadGlyph(f, f->stream, 1), ::testing::ExitedWithCode(773 & 255), "");
    // The format is logged as eight hex digits, so -1 appears as FFFFFFFF.
    const char* want = format == 2 ? "Invalid indexToLocFormat = 00000002 \n" : "Invalid indexToLocFormat = FFFFFFFF \n";
    // The child wrote the log file before exiting, and the parent reads it from the same folder.
    EXPECT_NE(ReadLog().find(want), std::string::npos) << want;
  }
  tt_font_faceInitHook = realFaceInit;
}

TEST(TtFontDeathTest, AFontFileThatCannotBeOpenedEndsTheProcess) {
  FaceHarness h;
  // Opening a path that does not exist ends the process with the same status as a bad loca format.
  EXPECT_EXIT(h.Open("/nonexistent/HYUni_KVT_B_V1.01.ttf"), ::testing::ExitedWithCode(773 & 255), "");
  EXPECT_NE(ReadLog().find("<VF5 Exit Message> TTF Font File Open ERROR!!! \n"), std::string::npos);
}

}  // namespace
