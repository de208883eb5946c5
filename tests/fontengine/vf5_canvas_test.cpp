// Canvas formats, rectangle fill and the glyph blitters.
#include "vf5_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vf5_api.h"

namespace {

// Fixture that gives every test a fresh library and a zeroed 1024-byte buffer, which is more than
// any canvas drawn into it needs: 10×6 at 4 bytes is 240 bytes.
struct CanvasTest : ::testing::Test {
  VF5_Library* lib = vf5_Init(0x40000, 0, 0);
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(16 * 16 * 4, 0);
  // The library is shut down first and then every pool is destroyed, so each test starts from
  // empty pools.
  void TearDown() override {
    vf5_Exit(lib);
    vf5_DestroyAllPools();
  }
  // Allocates a glyph bitmap from the library's work pool. top counts rows above the baseline: as
  // the italic test shows, top 8 with 13 rows spans 8 rows above the baseline to 4 below it.
  VF5_Bitmap* Bitmap(std::int32_t mode, std::int32_t width, std::int32_t rows, std::int32_t top) {
    VF5_Bitmap* b = vf5_BitmapNew(lib->workPool, 0, top, width, rows, mode);
    return b;
  }
};

// Each row gives a format's bits per pixel and its pitch for a 10-pixel-wide canvas (10 × bits /
// 8, so 16 bits gives 20 bytes). It also says whether a glyph blitter and a rectangle filler are
// installed. Format 9 gets 0 bits, pitch 0 and neither entry.
TEST_F(CanvasTest, FormatsPitchesBlittersAndPlanes) {
  struct Case {
    std::int32_t format, bits, pitch;
    bool blit, fill;
  } cases[] = {{0, 8, 10, false, false},  {1, 16, 20, true, false}, {2, 32, 40, true, false},
               {3, 16, 20, true, false},  {4, 32, 40, true, true},  {5, 24, 30, true, false},
               {6, 32, 40, true, true},   {7, 16, 20, false, false}, {9, 0, 0, false, false}};
  for (const Case& c : cases) {
    // Pool use is recorded so the test can check that freeing the canvas returns the canvas record
    // and, for format 7, its plane.
    std::int32_t before = lib->workPool->bytesInUse;
    ASSERT_EQ(vf5_CreateCanvas(lib, 10, 6, c.format, buffer.data()), 0);
    VF5_Canvas* cv = lib->canvas;
    EXPECT_EQ(cv->bitsPerPixel, c.bits) << c.format;
    EXPECT_EQ(cv->pitch, c.pitch) << c.format;
    EXPECT_EQ(cv->blitGlyph != nullptr, c.blit) << c.format;
    EXPECT_EQ(cv->fillRect != nullptr, c.fill) << c.format;
    EXPECT_EQ(cv->plane != nullptr, c.format == 7) << c.format;
    VF5_Rect clip;
    // The clip rectangle's right and bottom are the last column and row, width − 1 = 9 and height
    // − 1 = 5.
    vf5_GetClipRect(cv, &clip);
    EXPECT_EQ(clip.right, 9);
    EXPECT_EQ(clip.bottom, 5);
    vf5_FreeCanvas(cv);
    // vf5_FreeCanvas also clears lib->canvas, so a later create starts from no canvas.
    EXPECT_EQ(lib->canvas, nullptr);
    EXPECT_EQ(lib->workPool->bytesInUse, before) << "record and plane returned, format " << c.format;
  }
  // A null buffer still creates the canvas (result 0) but prints this debug line to stdout.
  testing::internal::CaptureStdout();
  EXPECT_EQ(vf5_CreateCanvas(lib, 10, 6, 3, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<VF5 Debug Message> pVideoBuffer is NULL!!! \n");
  VF5_Bitmap* b = Bitmap(kVf5ModeGrey, 1, 1, 0);
  b->pixels[0] = 255;
  lib->canvas->blitGlyph(lib, 1, 1, 10, 0, b, 0xFFFFFFFF);  // no buffer: nothing written, no crash
  vf5_BitmapFree(b);
}

// One blitter check: a one-pixel source bitmap of the given mode is drawn at (1, 1) onto a canvas
// of the given format whose pixel there starts as target.
struct BlitCase {
  const char* what;
  VF5_BlitGlyphFn blit;
  std::int32_t format;
  std::int32_t mode;
  std::vector<std::uint8_t> source;  // one pixel (mode 6: one byte of bits)
  std::uint32_t target;              // the target pixel before
  std::uint32_t color;
  std::uint32_t want;                // the target pixel after
};

// Three-byte pixels are read most significant byte first, so bytes 10 20 30 read as 0x102030. Two-
// and four-byte pixels are read in host byte order through memcpy.
std::uint32_t ReadPixel(const std::uint8_t* p, std::int32_t bytes) {
  std::uint32_t v = 0;
  if (bytes == 3) return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  std::memcpy(&v, p, static_cast<std::size_t>(bytes));
  return v;
}

// Mirror of ReadPixel, so a value written and read back with the same byte count is unchanged.
void WritePixel(std::uint8_t* p, std::int32_t bytes, std::uint32_t v) {
  if (bytes == 3) {
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
    return;
  }
  std::memcpy(p, &v, static_cast<std::size_t>(bytes));
}

TEST_F(CanvasTest, BlitterMembersBySourceModeAndAlpha) {
  // Both bytes are 0xFF, so the value is the same whichever byte order the blitter reads.
  const std::vector<std::uint8_t> w565 = {0xFF, 0xFF};  // RGB565 white, either byte order
  // Cases worth tracing: at colour alpha 0x80, coverage 255 scales to 128, matching coverage 128
  // at full alpha (0x7BEF, about half of each 565 field). Full coverage blended onto a 32-bit
  // target gives 0xFE per channel, not 0xFF. 32Mono writes only coverage above 128. The 4444, 24
  // and 24Mono blitters skip a 565 source, while the 565 and ARGB blitters draw it.
  const BlitCase cases[] = {
      {"565 grey 255 on black, white", vf5_BlitGlyph16B, 3, 5, {255}, 0x0000, 0xFFFFFFFF, 0xFFFF},
      {"565 grey 128 on white, black", vf5_BlitGlyph16B, 3, 5, {128}, 0xFFFF, 0xFF000000, 0x7BEF},
      {"565 grey 255 at alpha 128 scales to 128", vf5_BlitGlyph16B, 3, 5, {255}, 0xFFFF, 0x80000000, 0x7BEF},
      {"565 grey 0 skipped", vf5_BlitGlyph16B, 3, 5, {0}, 0x1234, 0xFFFFFFFF, 0x1234},
      {"565 rgb coverage red only", vf5_BlitGlyph16B, 3, 1, {255, 0, 0}, 0x0000, 0xFFFFFFFF, 0xF800},
      {"565 bgr bytes read alike", vf5_BlitGlyph16B, 3, 2, {255, 0, 0}, 0x0000, 0xFFFFFFFF, 0xF800},
      {"565 from a 565 source", vf5_BlitGlyph16B, 3, 3, w565, 0x0000, 0xFFFFFFFF, 0xFFFF},
      {"565 mono bit writes the colour", vf5_BlitGlyph16B, 3, 6, {0x80}, 0x0000, 0xFF00FF00, 0x07E0},
      {"colour alpha 0 draws nothing", vf5_BlitGlyph16B, 3, 5, {255}, 0x0000, 0x00FFFFFF, 0x0000},
      {"4444 empty target takes the colour", vf5_BlitGlyph16, 1, 5, {255}, 0x0000, 0xFFFFFFFF, 0xFFFF},
      {"4444 blends and mixes alpha", vf5_BlitGlyph16, 1, 5, {128}, 0xF000, 0xFFFFFFFF, 0xF888},
      {"4444 skips a 565 source", vf5_BlitGlyph16, 1, 3, w565, 0x0000, 0xFFFFFFFF, 0x0000},
      {"4444 mono", vf5_BlitGlyph16, 1, 6, {0x80}, 0x0000, 0x80FF0000, 0x8F00},
      {"32 empty target: colour with coverage alpha", vf5_BlitGlyph32, 2, 5, {200}, 0x00000000, 0xFFFF0000, 0xC8FF0000},
      {"32 opaque target blends", vf5_BlitGlyph32, 2, 5, {255}, 0xFF000000, 0xFFFF0000, 0xFEFE0000},
      {"32 skips green 0", vf5_BlitGlyph32, 2, 1, {255, 0, 255}, 0x00000000, 0xFFFFFFFF, 0x00000000},
      {"ARGB blends an empty target too", vf5_BlitGlyphARGB, 4, 5, {255}, 0x00000000, 0xFFFFFFFF, 0xFEFEFEFE},
      {"ARGB rgb with green 0 still drawn", vf5_BlitGlyphARGB, 4, 1, {255, 0, 0}, 0x00000000, 0xFFFFFFFF, 0x00FE0000},
      {"ARGB from a 565 source", vf5_BlitGlyphARGB, 4, 3, w565, 0x00000000, 0xFFFFFFFF, 0xFEFEFEFE},
      {"ARGB mono keeps colour alpha", vf5_BlitGlyphARGB, 4, 6, {0x80}, 0x00000000, 0x80FF0000, 0x80FF0000},
      {"ARGB translucent: coverage 128, alpha 127", vf5_BlitGlyphARGB, 4, 5, {255}, 0xFF000000, 0x80FFFFFF, 0x7F7F7F7F},
      {"24 bytes blend", vf5_BlitGlyph24, 5, 5, {255}, 0x000000, 0xFFFFFFFF, 0xFEFEFE},
      {"24 mono", vf5_BlitGlyph24, 5, 6, {0x80}, 0x000000, 0xFF102030, 0x102030},
      {"24 skips a 565 source", vf5_BlitGlyph24, 5, 3, w565, 0x000000, 0xFFFFFFFF, 0x000000},
      {"32Mono leaves coverage 128", vf5_BlitGlyph32Mono, 4, 5, {128}, 0x00000000, 0xFFFFFFFF, 0x00000000},
      {"32Mono sets coverage 129", vf5_BlitGlyph32Mono, 4, 5, {129}, 0x00000000, 0xFF112233, 0x81112233},
      {"32Mono averages rgb", vf5_BlitGlyph32Mono, 4, 1, {200, 100, 100}, 0x00000000, 0xFF112233, 0x64112233},
      {"32Mono after alpha scaling", vf5_BlitGlyph32Mono, 4, 5, {255}, 0x00000000, 0x80112233, 0x00000000},
      {"32Mono draws no mono bits", vf5_BlitGlyph32Mono, 4, 6, {0x80}, 0x00000000, 0xFFFFFFFF, 0x00000000},
      {"24Mono", vf5_BlitGlyph24Mono, 5, 1, {200, 100, 100}, 0x000000, 0xFF112233, 0x112233},
      {"24Mono skips a 565 source", vf5_BlitGlyph24Mono, 5, 3, w565, 0x000000, 0xFF112233, 0x000000},
  };
  for (const BlitCase& c : cases) {
    // The buffer is cleared for every case, so bytes left by an earlier format cannot reach the
    // checks.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(vf5_CreateCanvas(lib, 4, 4, c.format, buffer.data()), 0);
    VF5_Canvas* cv = lib->canvas;
    std::int32_t bytes = cv->bitsPerPixel / 8;
    // Pixel (1, 1) is one row (pitch bytes) plus one pixel (bytes) in. For example, format 5 at
    // width 4 has pitch 12, so the pixel is at offset 15.
    std::uint8_t* target = buffer.data() + cv->pitch + bytes;  // pixel (1, 1)
    WritePixel(target, bytes, c.target);
    VF5_Bitmap* b = Bitmap(c.mode, 1, 1, 0);
    // Copies one byte for grey and mono, three for the rgb and bgr modes, and two for the 565
    // source.
    std::memcpy(b->pixels, c.source.data(), c.source.size());
    c.blit(lib, 1, 1, 4, 0, b, c.color);
    EXPECT_EQ(ReadPixel(target, bytes), c.want) << c.what;
    // Only the first pixel, (0, 0), is compared here.
    EXPECT_EQ(ReadPixel(buffer.data(), bytes), 0u) << c.what << ": nothing else written";
    vf5_BitmapFree(b);
    vf5_FreeCanvas(cv);
  }
}

// A 320×240 format-3 canvas uses 2 bytes per pixel, so its pitch is 640.
TEST_F(CanvasTest, ClipExcludesTheLastColumnAndRow) {
  std::vector<std::uint16_t> screen(320 * 240, 0);
  ASSERT_EQ(vf5_CreateCanvas(lib, 320, 240, 3, screen.data()), 0);
  EXPECT_EQ(lib->canvas->pitch, 640);
  VF5_Bitmap* b = Bitmap(kVf5ModeGrey, 4, 4, 0);
  std::memset(b->pixels, 0, static_cast<std::size_t>(b->pitch * b->rows));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) b->pixels[r * b->pitch + c] = 255;
  // A 4×4 glyph at (317, 237): columns up to 318 and rows 237–238 are written, while column 319
  // and row 239 stay zero. The canvas's last column and row are never drawn.
  lib->canvas->blitGlyph(lib, 317, 237, 10, 0, b, 0xFFFFFFFF);
  EXPECT_EQ(screen[237 * 320 + 318], 0xFFFF);
  EXPECT_EQ(screen[238 * 320 + 318], 0xFFFF);
  EXPECT_EQ(screen[237 * 320 + 319], 0) << "column 319 untouched";
  EXPECT_EQ(screen[239 * 320 + 318], 0) << "row 239 untouched";
  // At (−2, −2) the off-canvas part is clipped and the glyph still reaches pixel (0, 0).
  lib->canvas->blitGlyph(lib, -2, -2, 10, 0, b, 0xFFFFFFFF);
  EXPECT_EQ(screen[0], 0xFFFF);
  // No pixel is checked; the call only has to return with coordinates at the limits of int32.
  lib->canvas->blitGlyph(lib, INT32_MIN, INT32_MAX, 10, 0, b, 0xFFFFFFFF);  // far off: nothing
  vf5_BitmapFree(b);
}

// The mono bitmap has the top bit set in each of its 13 rows, so it is one column wide. Drawn at y
// 10 with top 8, it covers rows 2 to 14.
TEST_F(CanvasTest, MonoItalicAndBoldShifts) {
  std::vector<std::uint16_t> px(16 * 16, 0);
  ASSERT_EQ(vf5_CreateCanvas(lib, 16, 16, 3, px.data()), 0);
  VF5_Bitmap* b = Bitmap(kVf5ModeMono, 1, 13, 8);  // rows 8 above to 4 below the baseline
  for (int r = 0; r < 13; ++r) b->pixels[r * b->pitch] = 0x80;
  lib->strikeStyle = VF5_STYLE_ITALIC;
  // With italic, the x shift grows with the height above the baseline. Row 2 (8 above) lands at x
  // 7, row 7 (3 above) stays at x 5, and row 14 (4 below) moves to x 4.
  lib->canvas->blitGlyph(lib, 5, 10, 16, 0, b, 0xFFFFFFFF);
  EXPECT_EQ(px[2 * 16 + 7], 0xFFFF) << "8 above the baseline: 2 right";
  EXPECT_EQ(px[7 * 16 + 5], 0xFFFF) << "3 above: not moved";
  EXPECT_EQ(px[14 * 16 + 4], 0xFFFF) << "4 below: 1 left";
  std::fill(px.begin(), px.end(), 0);
  lib->strikeStyle = VF5_STYLE_BOLD;
  // Bold draws every set bit a second time one pixel to the right, so x 5 and x 6 are set and x 7
  // stays zero.
  lib->canvas->blitGlyph(lib, 5, 10, 16, 0, b, 0xFFFFFFFF);
  EXPECT_EQ(px[2 * 16 + 5], 0xFFFF);
  EXPECT_EQ(px[2 * 16 + 6], 0xFFFF) << "bold: written again one pixel right";
  EXPECT_EQ(px[2 * 16 + 7], 0);
  lib->strikeStyle = 0;
  vf5_BitmapFree(b);
}

TEST_F(CanvasTest, GradientRowsAndBoxFill) {
  std::vector<std::uint32_t> px(8 * 16, 0);
  ASSERT_EQ(vf5_CreateCanvas(lib, 8, 16, 4, px.data()), 0);
  // vf5_SetGradient with 1 sets the canvas's gradient effect flag and stores the gradient colour;
  // with 0 it clears the flag.
  vf5_SetGradient(lib, 1, 0x000000FF);
  EXPECT_EQ(lib->canvas->effectFlags, kVf5EffectGradient);
  VF5_Bitmap* b = Bitmap(kVf5ModeMono, 1, 11, 10);  // rows y-10 .. y
  for (int r = 0; r < 11; ++r) b->pixels[r * b->pitch] = 0x80;
  // The bitmap covers rows 2 to 12 and the gradient height is 10. The colour runs from the
  // gradient colour 0xFF0000FF ten rows above the anchor to plain red at the anchor. Row 7, five
  // rows up, mixes the two to 0x7F in both red and blue.
  lib->canvas->blitGlyph(lib, 1, 12, 10, 0, b, 0xFFFF0000);
  EXPECT_EQ(px[12 * 8 + 1], 0xFFFF0000u) << "at the anchor: the plain colour";
  EXPECT_EQ(px[2 * 8 + 1], 0xFF0000FFu) << "10 rows above: the gradient colour";
  EXPECT_EQ(px[7 * 8 + 1], 0xFF7F007Fu) << "halfway";
  // A gradient height of 0 gives the plain colour for this call even though the flag is still set.
  lib->canvas->blitGlyph(lib, 3, 12, 0, 0, b, 0xFFFF0000);
  EXPECT_EQ(px[2 * 8 + 3], 0xFFFF0000u) << "gradient height 0: plain colour";
  vf5_SetGradient(lib, 0, 0);
  EXPECT_EQ(lib->canvas->effectFlags, 0u);
  vf5_BitmapFree(b);

  // Box fill: only pixels with alpha are tinted, by their alpha.
  std::fill(px.begin(), px.end(), 0);
  px[1 * 8 + 1] = 0xFF204060;
  px[1 * 8 + 2] = 0x00204060;
  VF5_Rect r;
  vf5_SetRect(&r, 0, 0, 8, 8);
  // Per the expectation, each channel of a pixel with alpha becomes 2 × channel >> 8. For 0x20,
  // 0x40 and 0x60 that is 0 (2 × 0x60 = 192, and 192 >> 8 = 0), which leaves 0xFF000000.
  vf5_FillRect(lib, &r, 0xFF000000, 0);
  EXPECT_EQ(px[1 * 8 + 1], 0xFF000000u | ((2u * 0x20 >> 8) << 16) | ((2u * 0x40 >> 8) << 8) | (2u * 0x60 >> 8));
  EXPECT_EQ(px[1 * 8 + 2], 0x00204060u) << "alpha 0 stays as it is";
  vf5_FreeCanvas(lib->canvas);
  // Format 6 also reports a fillRect entry in the format test, yet vf5_FillRect leaves its pixels
  // unchanged.
  ASSERT_EQ(vf5_CreateCanvas(lib, 8, 16, 6, px.data()), 0);
  px[0] = 0xFF204060;
  vf5_FillRect(lib, &r, 0xFF000000, 0);
  EXPECT_EQ(px[0], 0xFF204060u) << "the fill entry serves format 4 only";
}

}  // namespace
