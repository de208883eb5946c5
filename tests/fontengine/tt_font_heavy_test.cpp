// Whole-font sweeps (by hand: the `heavy` label): every glyph of each fixture
// font is loaded and scan-converted at several sizes, and every strike glyph of
// Terminus is decoded; under the sanitizer flavour this checks every read.
#include <gtest/gtest.h>

#include "face_harness.h"
#include "tt_glyph.h"
#include "tt_strike.h"
#include "vf5_raster.h"

namespace {

TEST(TtFontHeavy, EveryGlyphOfEveryFixtureFontRenders) {
  for (const char* path : {kDejaVuSans, kBandal, kGuseul, kNanumGothic, kTerminus}) {
    FaceHarness h;
    tt_font* f = h.Open(path);
    ASSERT_NE(f, nullptr) << path;
    std::int32_t upem = f->head->unitsPerEm;
    std::int64_t inked = 0;
    for (std::int32_t px : {8, 16, 38}) {
      VF5_Matrix scale = {vf5_MulDiv(0x400000, px, upem), 0, 0, vf5_MulDiv(0x400000, px, upem), 0, 0};
      for (std::uint32_t g = 0; g < f->maxp->numGlyphs; ++g) {
        VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, g);
        ASSERT_NE(o, nullptr);
        vf5_SlotSetOutline(f->slot, o);
        // Odd glyphs render grey and even ones RGB, so both modes see glyphs of every font.
        vf5_SlotSetRenderMode(f->slot, (g & 1) ? kVf5ModeGrey : kVf5ModeRgb);
        vf5_RenderOutline(f->slot, o, 0, &scale, 0, 0);
        vf5_SweepCells(f->slot);
        VF5_Bitmap* bm = f->slot->bitmap;
        if (bm != nullptr && bm->pixels != nullptr) {
          // Counts the nonzero bytes over pitch * rows. For each font checked below, the sum over
          // all three sizes must be positive.
          for (std::int32_t i = 0; i < bm->pitch * bm->rows; ++i) inked += bm->pixels[i] != 0;
        }
        // The bitmap is freed and the slot's pointers cleared before the outline is freed, so the
        // slot holds nothing that outlives this glyph.
        vf5_BitmapFree(f->slot->bitmap);
        f->slot->bitmap = nullptr;
        f->slot->outline = nullptr;
        vf5_OutlineFree(o);
      }
    }
    if (path != kTerminus) {
      EXPECT_GT(inked, 0) << path;
    }
  }
}

TEST(TtFontHeavy, EveryTerminusStrikeGlyphDecodes) {
  FaceHarness h;
  tt_font* f = h.Open(kTerminus);
  ASSERT_NE(f->strikes, nullptr);
  for (std::uint32_t s = 0; s < f->strikes->strikeCount; ++s) {
    std::int32_t decoded = 0;
    // Glyph 0 is skipped, so the count below expects numGlyphs - 1. Every other glyph must decode
    // in every strike, each with as many rows as the strike's ppemY.
    for (std::uint32_t g = 1; g < f->maxp->numGlyphs; ++g) {
      VF5_Bitmap* bm = tt_font_GetStrikeGlyph(f, static_cast<std::int32_t>(s), g);
      if (bm == nullptr) continue;
      ++decoded;
      EXPECT_EQ(bm->rows, f->strikes->strikes[s].ppemY);
      vf5_BitmapFree(bm);
    }
    EXPECT_EQ(decoded, static_cast<std::int32_t>(f->maxp->numGlyphs) - 1) << "strike " << s;
  }
}

}  // namespace
