// Hints and strokes glyphs of a real face, for the sanitizer sweeps: every
// glyph (heavy check) or a sample of glyphs and sizes (unit run).
#pragma once

#include <gtest/gtest.h>

#include "face_harness.h"
#include "tt_glyph.h"
#include "vf5_hinter.h"
#include "vf5_stroker.h"

// Hints glyphs first, first + step, ... at each size from the list, then
// strokes (both operations) a fresh hinted copy; returns the glyphs visited.
inline std::int32_t SweepFace(const char* path, std::uint32_t step, std::initializer_list<std::int32_t> sizes) {
  FaceHarness h;
  tt_font* f = h.Open(path);
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return 0;
  std::int32_t visited = 0;
  std::uint32_t glyphs = f->maxp->numGlyphs;
  for (std::int32_t px : sizes) {
    f->slot->size->width = f->slot->size->height = px;
    for (std::uint32_t g = 0; g < glyphs; g += step) {
      for (int pass = 0; pass < 3; ++pass) {
        VF5_Outline* o = tt_font_LoadGlyph(f, f->stream, g);
        if (o == nullptr) break;
        vf5_SlotSetOutline(f->slot, o);
        vf5_Autohint(f, f->slot, 0);
        std::int32_t m[8];
        EXPECT_EQ(vf5_GetHintedMetrics(f, m), 0);
        EXPECT_EQ(m[4] & 63, 0) << "glyph " << g << " at " << px << " px: advance on whole pixels";
        if (pass == 1) vf5_StrokeOutline(o, px / 4 + 1);
        if (pass == 2) vf5_StrokeOutlineOuter(o, px / 4 + 1);
        f->slot->outline = nullptr;
        vf5_OutlineFree(o);
      }
      visited += 1;
    }
  }
  return visited;
}
