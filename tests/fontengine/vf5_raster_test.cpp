// Scan converter cells, coverage sweep, pixel-mode conversion and blur.
#include "vf5_raster.h"

#include <gtest/gtest.h>

#include <cstring>

#include "outline_builder.h"
#include "vf5_slot.h"

namespace {

struct RasterTest : ::testing::Test {
  // Each test gets a 4 MiB pool and one glyph slot. TearDown frees the slot first, so the pool
  // check sees every bitmap released.
  VF5_Pool* pool = vf5_PoolCreate(1 << 22, 1);
  VF5_GlyphSlot* slot = vf5_SlotCreate(pool);
  VF5_Matrix id = {kVf5One, 0, 0, kVf5One, 0, 0};
  void TearDown() override {
    vf5_SlotFree(slot);
    EXPECT_EQ(pool->bytesInUse, 0);
    vf5_PoolDestroyAll();
  }
  // Cell arrays are row-major with one entry per bitmap column, so index = row * width + col.
  std::int32_t Cell(const std::int16_t* cells, std::int32_t row, std::int32_t col) {
    return cells[row * slot->bitmap->width + col];
  }
  // Row steps by pitch, which can be wider than the pixel data. The spare bytes hold per-row data
  // such as the first and last covered columns.
  std::uint8_t* Row(std::int32_t r) { return slot->bitmap->pixels + r * slot->bitmap->pitch; }
};

TEST_F(RasterTest, SlotStartsAt20PixelsInMode1) {
  EXPECT_EQ(slot->size->width, 20);
  EXPECT_EQ(slot->size->height, 20);
  EXPECT_EQ(slot->renderMode, 1);
}

TEST_F(RasterTest, VerticalLineAndFlatLineCells) {
  // The box is 0..320 by 0..64 in 26.6 units, which is five cells in one row.
  ASSERT_TRUE(vf5_RasterBegin(slot, 0, 0, 64 * 5, 64));
  slot->currentX = 64 * 3 + 16;
  slot->currentY = 0;
  // x = 208 lies 16 units into column 3. Going up 64 adds cover 64 and area (64 - 16) * 64 = 48 *
  // 64, and the pen ends at the target.
  vf5_RasterLineTo(slot, 64 * 3 + 16, 64);
  EXPECT_EQ(Cell(vf5_cover_cells, 0, 3), 64);
  EXPECT_EQ(Cell(vf5_area_cells, 0, 3), 48 * 64);
  EXPECT_EQ(slot->currentX, 64 * 3 + 16);
  EXPECT_EQ(slot->currentY, 64);

  vf5_RasterLineTo(slot, 10, 64);  // y0 = y1: nothing added
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Cell(vf5_cover_cells, 0, c), 0);
    EXPECT_EQ(Cell(vf5_area_cells, 0, c), 0);
  }
  // A stretch crossing a whole cell horizontally adds 32 * dy to its area.
  vf5_RasterRowLine(slot, 32, 0, 32 + 128, 64);
  EXPECT_EQ(Cell(vf5_cover_cells, 0, 1), 32);
  EXPECT_EQ(Cell(vf5_area_cells, 0, 1), 32 * 32);
}

TEST_F(RasterTest, SquareOfOrientationOneFillsItsTwoByTwoCells) {
  // The 128-unit square covers 2 x 2 cells. The bitmap gets one spare column, and top is the row
  // count above the baseline, 2.
  VF5_Outline* sq = MakeOutline(pool, {{{0, 0}, {0, 128}, {128, 128}, {128, 0}}}, 1);
  vf5_SlotSetOutline(slot, sq);
  vf5_SlotSetRenderMode(slot, kVf5ModeGrey);
  vf5_RenderOutline(slot, sq, 0, &id, 0, 0);
  ASSERT_NE(slot->bitmap, nullptr);
  EXPECT_EQ(slot->bitmap->width, 3) << "one spare column";
  EXPECT_EQ(slot->bitmap->rows, 2);
  EXPECT_EQ(slot->bitmap->left, 0);
  EXPECT_EQ(slot->bitmap->top, 2);
  for (int r = 0; r < 2; ++r) {
    // Raw coverage of each covered cell is area + 64 * S = 4096.
    std::int64_t s = 0;
    for (int c = 0; c < 3; ++c) {
      // Raw coverage is the cell's area plus 64 times the cover summed from cells to its left: 64
      // * 64 = 4096 for a full cell.
      std::int64_t raw = Cell(vf5_area_cells, r, c) + 64 * s;
      EXPECT_EQ(raw, c < 2 ? 4096 : 0) << r << "," << c;
      s += Cell(vf5_cover_cells, r, c);
    }
  }
  vf5_SweepCells(slot);
  for (int r = 0; r < 2; ++r) {
    // Full cells sweep to grey 255. Bytes 3 and 4, past the 3-pixel width, hold the first (0) and
    // last (1) covered columns.
    EXPECT_EQ(Row(r)[0], 255);
    EXPECT_EQ(Row(r)[1], 255);
    EXPECT_EQ(Row(r)[2], 0);
    EXPECT_EQ(Row(r)[3], 0) << "first covered column";
    EXPECT_EQ(Row(r)[4], 1) << "last covered column";
  }
  vf5_OutlineFree(sq);
}

TEST_F(RasterTest, SweepModesOnTheSameSquare) {
  // Half-covered left column (x from 32), full right column.
  for (std::int32_t mode : {kVf5ModeRgb, kVf5ModeBgr, kVf5ModeRgb565}) {
    VF5_Outline* sq = MakeOutline(pool, {{{32, 0}, {32, 64}, {128, 64}, {128, 0}}}, 1);
    vf5_SlotSetOutline(slot, sq);
    vf5_SlotSetRenderMode(slot, mode);
    vf5_RenderOutline(slot, sq, 0, &id, 0, 0);
    ASSERT_NE(slot->bitmap, nullptr);
    vf5_SweepCells(slot);
    const std::uint8_t* px = Row(0);
    if (mode == kVf5ModeRgb565) {
      std::uint16_t w;
      // Full column 1 has no own cover and v is capped at 4095. Green takes v >> 6 in bits 5..10,
      // red and blue take v >> 7 in bits 11..15 and 0..4.
      std::memcpy(&w, px + 2, 2);  // full cell, own cover 0: v = 4095
      EXPECT_EQ(w, ((4095 >> 6) << 5) | ((4095 >> 7) << 11) | (4095 >> 7));
    } else {
      // Column 1 is full with no own cover: grey 4095 >> 4 = 255 everywhere.
      EXPECT_EQ(px[3], 255);
      EXPECT_EQ(px[4], 255);
      EXPECT_EQ(px[5], 255);
      // Column 0 holds the upward edge (own cover > 0): tinted by mode.
      std::int32_t v = 2048;
      // Column 0 is half covered, so v = 2048, and its own cover is positive. The tints scale v by
      // 255, 207 and 159, then shift right by 12. RGB stores them low first; BGR reverses the
      // order.
      std::uint8_t a = v * 255 >> 12, b = v * 207 >> 12, t = v * 159 >> 12;
      if (mode == kVf5ModeRgb) {
        EXPECT_EQ(px[0], t);
        EXPECT_EQ(px[1], b);
        EXPECT_EQ(px[2], a);
      } else {
        EXPECT_EQ(px[0], a);
        EXPECT_EQ(px[1], b);
        EXPECT_EQ(px[2], t);
      }
    }
    vf5_OutlineFree(sq);
  }
}

TEST_F(RasterTest, GreyThresholdsAndRowEnds) {
  // Four runs of coverage in one row: a thin sliver (raw 100 -> 0), then a
  // wider one (raw 128 -> 8), then full cells from column 2 to 5.
  ASSERT_TRUE(vf5_RasterBegin(slot, 0, 0, 64 * 8 - 1, 63));
  // The pixel buffer is replaced with pitch width + 2 so the row has room for its first and last
  // bytes. The outline is set so the sweep can read its orientation.
  slot->bitmap->mode = kVf5ModeGrey;
  vf5_Free(pool, slot->bitmap->pixels);
  slot->bitmap->pitch = slot->bitmap->width + 2;
  slot->bitmap->pixels = static_cast<std::uint8_t*>(vf5_Alloc(pool, slot->bitmap->pitch));
  VF5_Outline o{};
  o.orientation = 1;
  slot->outline = &o;
  std::int32_t w = slot->bitmap->width;
  vf5_area_cells[0] = 100;
  vf5_area_cells[1] = 128;
  vf5_area_cells[2] = 64 * 64;  // then cover carries the run on
  vf5_cover_cells[2] = 64;
  vf5_cover_cells[6] = -64;  // a downward edge on column 6's left side
  vf5_area_cells[6] = -64 * 64;
  // Raw 100 sweeps to 0 rather than 100 >> 4, while 128 gives 8. Cover 64 from column 2 makes
  // columns 3..5 raw 4096. Column 6's area of -4096 cancels the carried 64 * 64.
  vf5_SweepCells(slot);
  const std::uint8_t* px = Row(0);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 8);
  for (int c = 2; c <= 5; ++c) EXPECT_EQ(px[c], 255) << c;
  EXPECT_EQ(px[6], 0);
  EXPECT_EQ(px[w], 1) << "first";
  EXPECT_EQ(px[w + 1], 5) << "last";
}

TEST_F(RasterTest, ModeOneEdgeTints) {
  ASSERT_TRUE(vf5_RasterBegin(slot, 0, 0, 63, 127));
  ASSERT_EQ(slot->bitmap->rows, 2);
  VF5_Outline o{};
  o.orientation = 1;
  slot->outline = &o;
  // Negative own cover with v = 4095 gives tints 4095 * 255, 207 and 159, shifted right by 12:
  // 254, 206, 158.
  vf5_cover_cells[0] = -1;  // own cover < 0 and v = 4095
  vf5_area_cells[0] = 4095;
  vf5_SweepCells(slot);
  EXPECT_EQ(Row(0)[0], 254);
  EXPECT_EQ(Row(0)[1], 206);
  EXPECT_EQ(Row(0)[2], 158);
  EXPECT_EQ(Row(0)[6], 0) << "first covered column";
  // Row 1 has no covered cell, so its first and last bytes both stay 255.
  EXPECT_EQ(Row(1)[6], 255) << "an empty row keeps first = 255";
  EXPECT_EQ(Row(1)[7], 255) << "and last = 255";
}

TEST_F(RasterTest, AllOffCurveContourAndFlatConic) {
  // A contour of off-curve points only: a chain of conics through midpoints.
  VF5_Outline* round = MakeOutline(
      pool, {{{320, 0, false}, {0, 0, false}, {0, 640, false}, {640, 640, false}, {640, 0, false}}}, 1);
  round->xMin = 0;
  round->yMin = 0;
  round->xMax = 640;
  round->yMax = 640;
  vf5_SlotSetOutline(slot, round);
  vf5_SlotSetRenderMode(slot, kVf5ModeGrey);
  vf5_RenderOutline(slot, round, 0, &id, 0, 0);
  ASSERT_NE(slot->bitmap, nullptr);
  vf5_SweepCells(slot);
  EXPECT_EQ(Row(5)[5], 255) << "the middle is inside";
  EXPECT_EQ(Row(0)[0], 0) << "the corner is outside the curve";
  vf5_OutlineFree(round);

  // A conic whose control is its chord's middle: three lines at once.
  ASSERT_TRUE(vf5_RasterBegin(slot, 0, 0, 640, 640));
  slot->currentX = 0;
  slot->currentY = 0;
  // The control point (64, 64) is the chord's middle, so the curve is straight, and the pen must
  // still end at (128, 128).
  vf5_RasterConicTo(slot, 64, 64, 128, 128);
  EXPECT_EQ(slot->currentX, 128);
  EXPECT_EQ(slot->currentY, 128);
}

TEST_F(RasterTest, HugeOrFarOffGlyphsStayInsideTheCells) {
  // A glyph box of more than 2^20 cells is refused with the work-memory line.
  testing::internal::CaptureStdout();
  // 70000 / 64 is about 1094 cells a side, about 1.2 million cells, above 2^20. The request is
  // refused with the work-memory line and no bitmap is made.
  EXPECT_FALSE(vf5_RasterBegin(slot, 0, 0, 70000, 70000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<VF5 Debug Message> More require Workmemory !!! \n");
  EXPECT_EQ(slot->bitmap, nullptr);

  // Points far outside their stated box are clamped: no write outside.
  VF5_Outline* liar = MakeOutline(pool, {{{-30000, -30000}, {0, 30000}, {30000, -30000}}}, 1);
  liar->xMin = 0;
  liar->yMin = 0;
  liar->xMax = 64;
  liar->yMax = 64;
  vf5_SlotSetOutline(slot, liar);
  vf5_SlotSetRenderMode(slot, kVf5ModeGrey);
  vf5_RenderOutline(slot, liar, 0, &id, 0, 0);
  ASSERT_NE(slot->bitmap, nullptr);
  vf5_SweepCells(slot);
  vf5_OutlineFree(liar);
}

TEST_F(RasterTest, CompositeRendersEachComponentOnce) {
  VF5_Outline* parent = MakeComposite(pool);
  parent->xMin = 0;
  parent->yMin = 0;
  parent->xMax = 256;
  parent->yMax = 64;
  AddComponent(parent, MakeOutline(pool, {{{0, 0}, {0, 64}, {64, 64}, {64, 0}}}, 1));
  AddComponent(parent, MakeOutline(pool, {{{192, 0}, {192, 64}, {256, 64}, {256, 0}}}, 1));
  parent->orientation = 1;
  vf5_SlotSetOutline(slot, parent);
  vf5_SlotSetRenderMode(slot, kVf5ModeGrey);
  // The hinted path renders each component once: columns 0 and 3 are full and column 1 is empty.
  vf5_RenderOutlineHinted(slot, parent, 0, &id);
  vf5_SweepCells(slot);
  const std::uint8_t* a = Row(0);
  std::uint8_t hinted[5] = {a[0], a[1], a[2], a[3], a[4]};
  EXPECT_EQ(hinted[0], 255);
  EXPECT_EQ(hinted[1], 0);
  EXPECT_EQ(hinted[3], 255);
  // Unhinted: the loader has already placed component points, so a stored
  // component offset must not move them a second time.
  parent->components->offsetX = 1000;
  parent->components->flags = kVf5ComponentXYValues;
  parent->xMin = 0;
  parent->yMin = 0;
  parent->xMax = 256;
  parent->yMax = 64;
  vf5_RenderOutline(slot, parent, 0, &id, 0, 0);
  vf5_SweepCells(slot);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Row(0)[c], hinted[c]) << c;
  vf5_OutlineFree(parent);
}

TEST_F(RasterTest, BlurSpreadsOnePixel) {
  for (int radius : {3, 5}) {
    VF5_Bitmap* bm = vf5_BitmapNew(pool, 4, 7, 1, 1, kVf5ModeGrey);
    bm->pixels[0] = 255;
    bm->advance = 9;
    if (radius == 3) {
      vf5_Blur3(bm);
    } else {
      vf5_Blur5(bm);
    }
    // Each side grows by radius / 2, so left moves left and top moves up by that much. Pitch is
    // the new width + 2, and advance is unchanged.
    std::int32_t grow = radius / 2;
    EXPECT_EQ(bm->width, radius);
    EXPECT_EQ(bm->rows, radius);
    EXPECT_EQ(bm->left, 4 - grow);
    EXPECT_EQ(bm->top, 7 + grow);
    EXPECT_EQ(bm->pitch, radius + 2);
    EXPECT_EQ(bm->advance, 9);
    for (int r = 0; r < radius; ++r)
      for (int c = 0; c < radius; ++c) EXPECT_EQ(bm->pixels[r * bm->pitch + c], radius == 3 ? 28 : 10);
    vf5_BitmapFree(bm);
  }
  VF5_Bitmap* rgb = vf5_BitmapNew(pool, 0, 0, 2, 1, kVf5ModeRgb);
  rgb->pixels[0] = 255;
  rgb->pixels[4] = 90;
  // RGB channels blur separately: red 255 gives 28 in each pixel it reaches, and pixel 1's green
  // of 90 gives 90 / 9 = 10.
  vf5_Blur3(rgb);
  EXPECT_EQ(rgb->pixels[0], 28);
  EXPECT_EQ(rgb->pixels[1], 0);
  EXPECT_EQ(rgb->pixels[3 * 1 + 0], 28);
  EXPECT_EQ(rgb->pixels[3 * 1 + 1], 10);
  vf5_BitmapFree(rgb);
}

TEST_F(RasterTest, BitmapPitchesAndConversion) {
  VF5_Bitmap* mono = vf5_BitmapNew(pool, 0, 0, 9, 2, kVf5ModeMono);
  // Mono packs 8 pixels per byte, so 9 pixels need 2 bytes. Mode 4 gets pitch 0 and no pixels, and
  // a size whose pixel bytes overflow gives null.
  EXPECT_EQ(mono->pitch, 2);
  EXPECT_NE(mono->pixels, nullptr);
  VF5_Bitmap* four = vf5_BitmapNew(pool, 0, 0, 9, 2, 4);
  EXPECT_EQ(four->pitch, 0);
  EXPECT_EQ(four->pixels, nullptr);
  EXPECT_EQ(vf5_BitmapNew(pool, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, kVf5ModeRgb), nullptr);

  VF5_Bitmap* grey = vf5_BitmapNew(pool, 1, 2, 2, 1, kVf5ModeGrey);
  grey->pixels[0] = 200;
  grey->pixels[1] = 8;
  grey->cacheKey = 77;
  // Converting to the same mode keeps the cache key and the pixels.
  VF5_Bitmap* same = vf5_BitmapConvert(grey, kVf5ModeGrey);
  EXPECT_EQ(same->cacheKey, 77u);
  EXPECT_EQ(same->pixels[0], 200);
  VF5_Bitmap* w565 = vf5_BitmapConvert(grey, kVf5ModeRgb565);
  std::uint16_t w;
  std::memcpy(&w, w565->pixels, 2);
  // Grey 200 packs as green 200 >> 2 in bits 5..10 with red and blue 200 >> 3.
  EXPECT_EQ(w, (((200 >> 2) << 5) + ((200 >> 3) << 11)) | (200 >> 3));
  VF5_Bitmap* back = vf5_BitmapConvert(w565, kVf5ModeGrey);
  // On the way back each channel is widened with its low bits set to 1, then averaged with
  // rounding: (G + R + B + 1) / 3.
  std::uint32_t R = ((w >> 11) << 3) | 7, G = (((w >> 5) & 63) << 2) | 3, B = ((w & 31) << 3) | 7;
  EXPECT_EQ(back->pixels[0], (G + R + B + 1) / 3);
  VF5_Bitmap* bgr32 = vf5_BitmapConvert(grey, kVf5ModeBgr32);
  // Four bytes per pixel plus 2 spare give pitch 10. Pixel 1 starts at byte 4, and byte 7, its
  // fourth byte, is 0.
  EXPECT_EQ(bgr32->pitch, 4 * 2 + 2);
  EXPECT_EQ(bgr32->pixels[4], 8);
  EXPECT_EQ(bgr32->pixels[7], 0);
  VF5_Bitmap* rgb = vf5_BitmapConvert(bgr32, kVf5ModeRgb);
  EXPECT_EQ(rgb->pixels[0], 200);
  // A clone copies the geometry and pixels but clears the cache key to 0.
  VF5_Bitmap* clone = vf5_BitmapClone(grey);
  EXPECT_EQ(clone->cacheKey, 0u);
  EXPECT_EQ(clone->left, 1);
  EXPECT_EQ(clone->pixels[1], 8);
  for (VF5_Bitmap* b : {mono, four, grey, same, w565, back, bgr32, rgb, clone}) vf5_BitmapFree(b);
}

}  // namespace
