// Embedded bitmap strikes: Terminus's 1-bit strikes, and synthetic strikes of
// every index format (1-5) and image format (1, 2, 5-9) from the sfnt writer.
#include "tt_strike.h"

#include <gtest/gtest.h>

#include <vector>

#include "face_harness.h"
#include "sfnt_writer.h"
#include "tt_glyph.h"

namespace {

using sfnt::Bytes;

// Copies pitch × rows bytes, so comparisons include the padding bits at the end of each row: a
// 9-pixel-wide 1-bit row with pitch 2 contributes 2 bytes.
std::vector<std::uint8_t> Pixels(const VF5_Bitmap* bm) {
  return std::vector<std::uint8_t>(bm->pixels, bm->pixels + bm->pitch * bm->rows);
}

// Checks the kTerminus face: its nine square 1-bit strikes, strike choice by exact size, one
// letter's metrics and pixels, lookups that must fail, and outlines that load empty.
TEST(TtStrike, TerminusStrikesAndAPinnedLetter) {
  FaceHarness h;
  tt_font* f = h.Open(kTerminus);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->strikes, nullptr);
  const std::uint8_t sizes[] = {12, 14, 16, 18, 20, 22, 24, 28, 32};
  ASSERT_EQ(f->strikes->strikeCount, 9u);
  for (std::uint32_t s = 0; s < 9; ++s) {
    EXPECT_EQ(f->strikes->strikes[s].ppemX, sizes[s]);
    EXPECT_EQ(f->strikes->strikes[s].ppemY, sizes[s]);
    EXPECT_EQ(f->strikes->strikes[s].bitDepth, 1);
    // Each exact size maps back to its own index, so the choice matches both ppemX and ppemY.
    EXPECT_EQ(tt_font_ChooseStrike(f, sizes[s], sizes[s]), static_cast<std::int32_t>(s));
  }
  // tt_font_ChooseStrike only returns an index: after the loop last chose index 8, currentStrike
  // still reads 0.
  EXPECT_EQ(f->strikes->currentStrike, 0);
  // Axes that differ, a zero height and a width past every strike all give -1 rather than the
  // nearest strike.
  EXPECT_EQ(tt_font_ChooseStrike(f, 12, 13), -1);
  EXPECT_EQ(tt_font_ChooseStrike(f, 16, 0), -1);
  EXPECT_EQ(tt_font_ChooseStrike(f, 256, 16), -1);
  // infos[2] belongs to the 16-pixel strike, the third in the size table.
  EXPECT_EQ(f->strikes->infos[2].lineHeight, 17);
  EXPECT_EQ(f->strikes->infos[2].averageWidth, 8);

  // By the size table this is index 2.
  std::int32_t s16 = tt_font_ChooseStrike(f, 16, 16);
  VF5_Bitmap* a = tt_font_GetStrikeGlyph(f, s16, tt_font_CharToGlyph(f->cmap, 'A'));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mode, kVf5ModeMono);
  EXPECT_EQ(a->width, 8);
  EXPECT_EQ(a->rows, 16);
  // Eight mono pixels fit in one byte, so each row takes one byte; top 12 is the height of the
  // bitmap's first row above the baseline.
  EXPECT_EQ(a->pitch, 1);
  EXPECT_EQ(a->left, 0);
  EXPECT_EQ(a->top, 12);
  EXPECT_EQ(a->advance, 8);
  // ..####.. / .#....#. x4 / .######. / .#....#. x4, blank rows around it.
  std::vector<std::uint8_t> want = {0x00, 0x00, 0x3C, 0x42, 0x42, 0x42, 0x42, 0x7E,
                                    0x42, 0x42, 0x42, 0x42, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Pixels(a), want);
  vf5_BitmapFree(a);

  // The first and last sizes carry a letter too; glyph 0 is never looked up.
  for (std::int32_t s : {0, 8}) {
    // 62 is passed directly as a glyph index. At 12 px and 32 px it comes back sizes[s] rows tall
    // and half as wide (6 and 16 pixels).
    VF5_Bitmap* b = tt_font_GetStrikeGlyph(f, s, 62);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rows, sizes[s]);
    EXPECT_EQ(b->width, sizes[s] / 2);
    vf5_BitmapFree(b);
  }
  // Glyph 0, strike 9 (one past the last), strike -1 and a glyph outside every range all return
  // nullptr rather than a bitmap.
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, s16, 0), nullptr);
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, 9, 62), nullptr);
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, -1, 62), nullptr);
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, s16, 5000), nullptr);

  // Its glyf and loca tables are nearly empty: every outline loads empty.
  for (std::uint32_t g = 0; g < f->maxp->numGlyphs; g += 97) {
    VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, g);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pointCount, 0);
    vf5_OutlineFree(o);
  }
}

// The 9 x 2 test image: row 0 has columns 0 and 8, row 1 columns 1 to 7.
const std::vector<std::uint8_t> kByteAligned = {0x80, 0x80, 0x7F, 0x00};
// The same 18 pixels with no row padding: row 0's 9 bits are followed directly by row 1's, so rows
// cross byte boundaries.
const std::vector<std::uint8_t> kBitAligned = {0x80, 0xBF, 0x80};  // 18 bits
// Small metrics in EBDT order: height 2, width 9, bearingX 0xFF read as signed -1, bearingY 5,
// advance 10. These are the values the format test expects for glyphs 1 to 6.
const std::vector<std::uint8_t> kSmall = {2, 9, 0xFF, 5, 10};    // bearingX -1
// Big metrics add three zero bytes for the vertical bearings and the vertical advance.
const std::vector<std::uint8_t> kBig = {2, 9, 0xFF, 5, 10, 0, 0, 0};

// One glyph per index subtable; glyph is written as both the first and the last glyph of that
// subtable's range.
struct SubtableSpec {
  std::uint16_t glyph;
  std::uint16_t indexFormat, imageFormat;
  std::vector<std::uint8_t> image;  // EBDT bytes of the glyph's image
};

// Builds one strike: an EBLC index with one subtable per spec, and EBDT image data. The version,
// bitDepth and format4Count fields let tests corrupt the index.
struct StrikeFont {
  std::vector<SubtableSpec> subs;
  std::uint32_t version = 0x00020000;
  std::uint8_t bitDepth = 1;
  std::uint32_t format4Count = 1;  // numGlyphs written for index format 4

  // EBDT is written first, so each image's offset is known when the index subtables that point at
  // it are built.
  void Add(sfnt::Writer& w) const {
    Bytes ebdt;
    // The EBDT header takes 4 bytes, so the first image offset is 4.
    ebdt.u32(0x00020000);
    std::vector<std::uint32_t> at;
    for (auto& s : subs) {
      at.push_back(static_cast<std::uint32_t>(ebdt.size()));
      ebdt.raw(s.image);
    }
    Bytes tables;  // index subtables, placed after the subtable array
    std::vector<std::uint32_t> subOffset;
    // The subtable array follows the 8-byte EBLC header and the single 48-byte size record.
    std::uint32_t arrayStart = 8 + 48;
    // Each array entry is 8 bytes (first glyph, last glyph, u32 offset). Subtable offsets count
    // from the array start, so the first subtable sits at arrayBytes.
    std::uint32_t arrayBytes = 8 * static_cast<std::uint32_t>(subs.size());
    for (std::size_t i = 0; i < subs.size(); ++i) {
      const SubtableSpec& s = subs[i];
      subOffset.push_back(arrayBytes + static_cast<std::uint32_t>(tables.size()));
      std::uint32_t size = static_cast<std::uint32_t>(s.image.size());
      // Every index subtable starts with its index format, image format and the offset of its
      // image data in EBDT.
      tables.u16(s.indexFormat).u16(s.imageFormat).u32(at[i]);
      switch (s.indexFormat) {
        // Format 1 stores the glyph's start and end as u32 offsets (0 and size) within the image
        // data. Format 3 stores the same as u16.
        case 1: tables.u32(0).u32(size); break;
        case 3: tables.u16(0).u16(size); break;
        // Format 2 gives one image size and one set of big metrics for the whole range. That is
        // why image format 5 data (glyph 3) carries no metrics of its own.
        case 2: tables.u32(size).raw(kBig); break;
        // Format 4 holds a glyph count, then (glyph, offset) pairs closed by a 0xFFFF entry whose
        // offset marks the end. format4Count can claim more pairs than the one written.
        case 4: tables.u32(format4Count).u16(s.glyph).u16(0).u16(0xFFFF).u16(size); break;
        // Format 5 holds the image size, shared big metrics, a glyph count of 1 and that glyph's
        // id; the last u16 pads.
        case 5: tables.u32(size).raw(kBig).u32(1).u16(s.glyph).u16(0); break;
      }
    }
    Bytes eblc;
    eblc.u32(version).u32(1);
    // Size record fields: subtable array offset, total index bytes, subtable count, and a zero
    // colour reference.
    eblc.u32(arrayStart).u32(arrayBytes + static_cast<std::uint32_t>(tables.size())).u32(static_cast<std::uint32_t>(subs.size())).u32(0);
    // Two 12-byte line-metric records (horizontal, vertical), all zero.
    eblc.zeros(24);  // line metrics
    // Glyph range 1 to 20, ppem 12 × 12, the chosen bit depth, and flags 1.
    eblc.u16(1).u16(20).u8(12).u8(12).u8(bitDepth).u8(1);
    for (std::size_t i = 0; i < subs.size(); ++i) eblc.u16(subs[i].glyph).u16(subs[i].glyph).u32(subOffset[i]);
    eblc.raw(tables.b);
    w.Set("EBLC", eblc);
    w.Set("EBDT", ebdt);
    // 21 glyphs, so every index up to 20 in the strike's range is a valid glyph.
    w.Set("maxp", sfnt::Maxp(21));
  }
};

// Appends the parts in order.
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Ten glyphs, one per subtable, covering index formats 1 to 5 and image formats 1, 2 and 5 to 9.
// Glyphs 1 to 6 all decode to the same 9 × 2 image.
StrikeFont AllFormats() {
  StrikeFont sf;
  sf.subs = {
      {1, 1, 1, Cat({kSmall, kByteAligned})},
      {2, 3, 2, Cat({kSmall, kBitAligned})},
      {3, 2, 5, kBitAligned},
      {4, 4, 6, Cat({kBig, kByteAligned})},
      {5, 5, 5, kBitAligned},
      {6, 1, 7, Cat({kBig, kBitAligned})},
      // Composite of glyph 1 at (0, 0) and glyph 2 at (1, 2) in a 10 x 4 box.
      {7, 1, 8, Cat({{4, 10, 0, 4, 11}, {0}, {0, 2}, {0, 1, 0, 0}, {0, 2, 1, 2}})},
      // Composite whose component reaches outside its 9 x 2 box.
      {8, 1, 9, Cat({kBig, {0, 1}, {0, 1, 1, 0}})},
      // Composite that refers to itself.
      {9, 1, 8, Cat({kSmall, {0}, {0, 1}, {0, 9, 0, 0}})},
      // Image bits cut short by the end of the file.
      {10, 1, 1, Cat({{200, 200, 0, 0, 1}, {0xFF}})},
  };
  return sf;
}

TEST(TtStrike, EveryIndexAndImageFormat) {
  sfnt::Writer w = sfnt::SmallFont();
  AllFormats().Add(w);
  sfnt::TempFile file(w.Build());
  FaceHarness h;
  tt_font* f = h.Open(file.path);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->strikes, nullptr);
  // The only strike, 12 × 12, is index 0.
  EXPECT_EQ(tt_font_ChooseStrike(f, 12, 12), 0);
  for (std::uint32_t g = 1; g <= 6; ++g) {
    VF5_Bitmap* bm = tt_font_GetStrikeGlyph(f, 0, g);
    ASSERT_NE(bm, nullptr) << "glyph " << g;
    EXPECT_EQ(bm->width, 9) << g;
    EXPECT_EQ(bm->rows, 2) << g;
    // The pitch is 2 even for bit-aligned sources, so decoding repacks every row to a byte
    // boundary.
    EXPECT_EQ(bm->pitch, 2) << g;
    EXPECT_EQ(bm->left, -1) << "signed bearing, glyph " << g;
    EXPECT_EQ(bm->top, 5) << g;
    EXPECT_EQ(bm->advance, 10) << g;
    EXPECT_EQ(Pixels(bm), kByteAligned) << "glyph " << g;
    vf5_BitmapFree(bm);
  }
  VF5_Bitmap* comp = tt_font_GetStrikeGlyph(f, 0, 7);
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->width, 10);
  EXPECT_EQ(comp->rows, 4);
  EXPECT_EQ(comp->left, 0);
  EXPECT_EQ(comp->top, 4);
  EXPECT_EQ(comp->advance, 11);
  // Rows 0 and 1 are glyph 1 as is. Rows 2 and 3 are glyph 2 moved one column right, so columns 0
  // and 8 become 1 and 9 (0x40, 0x40), and columns 1 to 7 become 2 to 8 (0x3F, 0x80).
  std::vector<std::uint8_t> want = {0x80, 0x80, 0x7F, 0x00, 0x40, 0x40, 0x3F, 0x80};
  EXPECT_EQ(Pixels(comp), want);
  vf5_BitmapFree(comp);
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, 0, 8), nullptr) << "a component outside the box fails the glyph";
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, 0, 9), nullptr) << "self-reference stops at the depth limit";
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, 0, 10), nullptr) << "image bits past the end of the file";
  // Glyph 11 lies inside the strike's 1 to 20 range but inside no subtable's range.
  EXPECT_EQ(tt_font_GetStrikeGlyph(f, 0, 11), nullptr) << "no range holds the glyph";
}

TEST(TtStrike, BrokenIndexesLeaveTheFaceWithoutStrikes) {
  struct Case {
    const char* what;
    StrikeFont font;
    bool hasStrikes;
  };
  StrikeFont v1 = AllFormats();
  v1.version = 0x00010000;
  StrikeFont hugeCount = AllFormats();
  hugeCount.format4Count = 0xFFFFFFFF;
  StrikeFont tooMany = AllFormats();
  tooMany.format4Count = 40000;  // below 65535 but past the table
  StrikeFont badFormat = AllFormats();
  badFormat.subs[0].indexFormat = 6;
  StrikeFont depth2 = AllFormats();
  depth2.bitDepth = 2;
  // Each case changes one field of the full font. Only bit depth 2 keeps a strike table, and even
  // then glyph 1 comes back nullptr.
  Case cases[] = {{"version 1.0", v1, false},
                  {"format-4 count past 65535", hugeCount, false},
                  {"format-4 count past the table", tooMany, false},
                  {"index format 6", badFormat, false},
                  {"bit depth 2 (index fine, images refused)", depth2, true}};
  for (Case& c : cases) {
    sfnt::Writer w = sfnt::SmallFont();
    c.font.Add(w);
    sfnt::TempFile file(w.Build());
    FaceHarness h;
    tt_font* f = h.Open(file.path);
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->strikes != nullptr, c.hasStrikes) << c.what;
    if (f->strikes != nullptr) {
      EXPECT_EQ(tt_font_GetStrikeGlyph(f, 0, 1), nullptr) << c.what;
    }
  }
}

// Cuts EBLC at every third length from empty upward. Opening must still succeed, and any index
// that still loads must answer lookups of glyphs 0 to 12.
TEST(TtStrike, EveryTruncationOfTheStrikeIndex) {
  sfnt::Writer base = sfnt::SmallFont();
  AllFormats().Add(base);
  const std::vector<std::uint8_t> eblc = base.tables[sfnt::Tag("EBLC")];
  int loaded = 0;
  for (std::size_t n = 0; n <= eblc.size(); n += 3) {
    sfnt::Writer w = base;
    Bytes cut;
    cut.b.assign(eblc.begin(), eblc.begin() + static_cast<std::ptrdiff_t>(n));
    w.Set("EBLC", cut);
    sfnt::TempFile file(w.Build());
    FaceHarness h(1u << 20);
    tt_font* f = h.Open(file.path);
    ASSERT_NE(f, nullptr);
    if (f->strikes == nullptr) continue;
    ++loaded;
    for (std::uint32_t g = 0; g <= 12; ++g) vf5_BitmapFree(tt_font_GetStrikeGlyph(f, 0, g));
  }
  // At least one cut must leave a loadable strike table.
  EXPECT_GE(loaded, 1);
}

}  // namespace
