// Library API, faces and sizes, glyph cache, canvases and the layout loop.
// There is no auto-hinter yet: glyphs are scaled and drawn unhinted here.
#include "vf5_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "face_harness.h"
#include "sfnt_writer.h"
#include "tt_strike.h"
#include "vf5_hooks.h"
#include "vf5_layout.h"

namespace {

using sfnt::Bytes;

// 'A' advances 400 units, 'B' 500 (4 and 5 pixels at 10 px, upem 1000).
std::vector<std::uint8_t> AdvanceFont() {
  sfnt::Writer w = sfnt::SmallFont();
  // Entries are (advance, lsb) for glyphs 0, 1 and 2. At upem 1000 and 10 px, glyph 1 ('A')
  // advances 4 px and glyph 2 ('B') 5 px.
  w.Set("hmtx", sfnt::Hmtx({{500, 0}, {400, 0}, {500, 0}}));
  return w.Build();
}

// Each test gets a library of 0xC8000 bytes, 0x80000 of them for the glyph cache. Teardown
// requires the pool count to return to -1 once every pool is destroyed.
struct LibTest : ::testing::Test {
  VF5_Library* lib = vf5_Init(0xC8000, 0x80000, 0);
  void TearDown() override {
    vf5_Exit(lib);
    vf5_DestroyAllPools();
    EXPECT_EQ(vf5_pool_count, -1);
  }
};

TEST(Vf5Init, RefusalsAndALibraryWithoutCache) {
  // Too small a total, and a zero total, are refused.
  EXPECT_EQ(vf5_Init(100, 100, 0), nullptr);
  EXPECT_EQ(vf5_Init(0, 0, 0), nullptr);
  // A zero cache share gives a library with no glyph cache.
  VF5_Library* lib = vf5_Init(819200, 0, 0);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->glyphCache, nullptr);
  EXPECT_EQ(lib->textColor, 0xFFFFFFFFu);
  EXPECT_EQ(lib->boxColor, 0xFF000000u);
  EXPECT_EQ(lib->sizeGrowth, 16);
  EXPECT_EQ(lib->faceGrowth, 8);
  EXPECT_EQ(lib->unhinted, 0u) << "the auto-hinter is connected";
  EXPECT_NE(lib->hinter, nullptr);
  // The rotation matrix starts as the identity, with xx = 1.0 in 16.16.
  EXPECT_EQ(lib->rotation.xx, 0x10000);
  vf5_Exit(lib);
  EXPECT_EQ(vf5_pool_count, -1) << "the work pool is parked";
  EXPECT_NE(vf5_pool_registry[0], nullptr);
  vf5_DestroyAllPools();
  EXPECT_EQ(vf5_pool_registry[0], nullptr);
  vf5_Exit(nullptr);
}

TEST_F(LibTest, HostSizedLibraryHasBothPools) {
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(lib->glyphCache, nullptr);
  // The work pool gets the total minus the cache share: 0xC8000 - 0x80000 = 0x48000.
  EXPECT_EQ(lib->workPool->blockSize, 0xC8000u - 0x80000u);
  EXPECT_EQ(lib->glyphCache->pool->blockSize, 0x80000u);
  EXPECT_EQ(vf5_pool_count, 1);
}

// Angles round to the nearest multiple of 90, with 45 rounding up: 134 gives 90, 135 gives 180,
// and 315 wraps to 0. The negative inputs here and 720 give 0.
TEST_F(LibTest, RotationTable) {
  struct Case {
    std::int32_t in, out;
  } cases[] = {{0, 0},     {44, 0},     {45, 90},  {134, 90}, {135, 180}, {224, 180},
               {225, 270}, {314, 270}, {315, 0},  {359, 0},  {-44, 0},   {-46, 0}, {720, 0}};
  for (const Case& c : cases) {
    vf5_SetRotation(lib, c.in);
    EXPECT_EQ(lib->rotationAngle, c.out) << c.in;
  }
  vf5_SetRotation(lib, 90);
  EXPECT_EQ(lib->rotation.xy, -0xFFFF) << "rotation of -90 degrees (sine one unit short)";
  EXPECT_EQ(lib->rotation.xx, 0);
}

TEST_F(LibTest, MetricsFitLengthAndStringWidth) {
  sfnt::TempFile file(AdvanceFont());
  std::int32_t id = vf5_LoadFont(lib, file.path.c_str());
  ASSERT_EQ(id, 0);
  VF5_Size* size = vf5_OpenSize(lib, id, 10, 10, 0, 0, 0);
  ASSERT_NE(size, nullptr);
  // Ascent 8 + descent 2 + gap 0 give vf5_GetLineHeight 10, while the size's own lineHeight field
  // holds 11.
  EXPECT_EQ(vf5_GetAscent(size, 10), 8);
  EXPECT_EQ(vf5_GetDescent(size, 10), 2);
  EXPECT_EQ(vf5_GetLineGap(size, 10), 0);
  EXPECT_EQ(vf5_GetLineHeight(size, 10), 10);
  EXPECT_EQ(size->lineHeight, 11);
  EXPECT_EQ(vf5_GetAscent(nullptr, 10), 0);
  EXPECT_EQ(vf5_GetGlyphIndex(size, 'A'), 1u);
  // Advances are 16.16 pixels: 400 × 10 / 1000 = 4 px, so 4 << 16.
  EXPECT_EQ(vf5_GetGlyphAdvance(size, 1), 4 << 16);

  const std::uint16_t aaa[] = {'A', 'A', 'A', 0};
  const std::uint16_t bbb[] = {'B', 'B', 'B', 0};
  // The result is in bytes of UTF-16 units. 'A' + 'A' reaches 8 px and a third would reach 12 >
  // 10, so two units give 4 bytes. For 'B', 5 + 5 = 10 equals the limit and still fits.
  EXPECT_EQ(vf5_GetFitLength(10, lib, size, aaa, 3), 4) << "two characters (bytes)";
  EXPECT_EQ(vf5_GetFitLength(10, lib, size, bbb, 3), 4) << "the second reaches exactly 10 and counts";
  EXPECT_EQ(vf5_GetFitLength(10, lib, size, aaa, 0), 0);
  EXPECT_EQ(vf5_GetFitLength(10, lib, size, nullptr, 3), 0);
  // Three 'A's of 4 px each make 12 px.
  EXPECT_EQ(vf5_GetStringWidth(lib, size, aaa, 3), 12);
  EXPECT_EQ(vf5_GetStringWidth(lib, size, aaa, 0), 0);
  // A null size gives -1, but null text gives 0.
  EXPECT_EQ(vf5_GetStringWidth(lib, nullptr, aaa, 3), -1);
  EXPECT_EQ(vf5_GetStringWidth(lib, size, nullptr, 3), 0);
  EXPECT_EQ(vf5_StrLen16(aaa), 3);
  // Two bytes per unit before the terminator.
  EXPECT_EQ(vf5_StrBytes16(aaa), 6);
  EXPECT_EQ(vf5_StrLen16(nullptr), 0);
}

TEST_F(LibTest, DrawStringWithoutCanvasCachesAndCounts) {
  sfnt::TempFile file(AdvanceFont());
  VF5_Size* size = vf5_OpenSize(lib, vf5_LoadFont(lib, file.path.c_str()), 20, 20, 0, 0, 0);
  const std::uint16_t text[] = {'A', 'B', 0, 'A'};
  // Drawing stops at the 0 unit and returns how many units it drew.
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, text, 4), 2) << "stops at the 0 unit";
  EXPECT_EQ(lib->glyphCache->count, 2) << "rendered and cached without a canvas";
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, text, 0), 0);
  EXPECT_EQ(vf5_DrawString(lib, nullptr, 0, 0, text, 1), -1);
  vf5_SetRotation(lib, 90);
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, text, 1), -1) << "rotation without a canvas";
}

TEST_F(LibTest, SecondDrawOfTheSameTextHitsTheCacheOnly) {
  VF5_Size* size = vf5_OpenSize(lib, vf5_LoadFont(lib, kDejaVuSans), 20, 20, 0, 0, 0);
  std::vector<std::uint16_t> pixels(64 * 32);
  ASSERT_EQ(vf5_CreateCanvas(lib, 64, 32, 3, pixels.data()), 0);
  const std::uint16_t text[] = {'a', 'b', 'a', 'c'};
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, text, 4), 4);
  // 'a', 'b', 'a', 'c' have three distinct glyphs, so there are three cache entries.
  EXPECT_EQ(lib->glyphCache->count, 3);
  // The allocation counters are saved so the second pass can be shown to allocate nothing.
  std::uint32_t workAllocations = lib->workPool->allocations;
  std::uint32_t cacheAllocations = lib->glyphCache->pool->allocations;
  std::vector<std::uint16_t> first = pixels;
  // Clearing the canvas makes the comparison below prove that the second pass drew everything
  // again.
  std::fill(pixels.begin(), pixels.end(), 0);
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, text, 4), 4);
  EXPECT_EQ(lib->workPool->allocations, workAllocations) << "no glyph loaded or rendered";
  EXPECT_EQ(lib->glyphCache->pool->allocations, cacheAllocations);
  EXPECT_EQ(pixels, first) << "the cached glyphs draw the same picture";
  vf5_FreeCanvas(lib->canvas);
  EXPECT_EQ(lib->canvas, nullptr) << "freeing the current canvas clears the library's pointer";
}

TEST_F(LibTest, CacheKeysKeepSizesGlyphsAndRotationsApart) {
  // NanumGothic has more than 8192 glyphs: with (position << 16) + glyph*360
  // keys, glyph 3296 of one size would meet other glyphs of the next sizes.
  std::int32_t id = vf5_LoadFont(lib, kNanumGothic);
  VF5_Size* a = vf5_OpenSize(lib, id, 12, 12, 0, 0, 0);
  VF5_Size* b = vf5_OpenSize(lib, id, 13, 13, 0, 0, 0);
  const std::uint16_t han[] = {0xD55C};
  vf5_GetStringWidth(lib, a, han, 1);
  std::int32_t before = lib->glyphCache->count;
  vf5_GetStringWidth(lib, b, han, 1);
  EXPECT_EQ(lib->glyphCache->count, before + 1) << "another size renders its own glyph";
  // Identical glyph-and-angle parts still give different keys when the cacheId differs.
  EXPECT_NE(vf5_CacheKey(a->cacheId, 3296 * 360 + 360), vf5_CacheKey(b->cacheId, 3296 * 360 + 360));
  // Removing a size does not let another size inherit its cache entries.
  std::uint32_t removedId = a->cacheId;
  // a's slot is removed, so b moves to index 0 and c is appended at index 1 with a new cacheId.
  vf5_ReleaseSize(lib, a);
  VF5_Size* c = vf5_OpenSize(lib, id, 14, 14, 0, 0, 0);
  EXPECT_NE(c->cacheId, removedId);
  EXPECT_EQ(vf5_GetSizeIndex(lib, c), 1);
}

TEST_F(LibTest, SizesAreSharedAndTheListGrows) {
  sfnt::TempFile file(AdvanceFont());
  std::int32_t id = vf5_LoadFont(lib, file.path.c_str());
  // Loading the same path again returns the existing id.
  EXPECT_EQ(vf5_LoadFont(lib, file.path.c_str()), id);
  VF5_Size* s = vf5_OpenSize(lib, id, 12, 12, 0, 0, 0);
  // Identical parameters return the same instance.
  EXPECT_EQ(vf5_OpenSize(lib, id, 12, 12, 0, 0, 0), s);
  VF5_Size* a10 = vf5_OpenSize(lib, id, 12, 12, 0, 10, 0);
  VF5_Size* a370 = vf5_OpenSize(lib, id, 12, 12, 0, 370, 0);
  EXPECT_NE(a10, a370);
  EXPECT_EQ(a370->angle, 0);
  EXPECT_EQ(a370, s) << "370 becomes 0, equal to the first";
  // The effect parameter is kept for style 0x05 and set to 0 for style 0x01.
  EXPECT_EQ(vf5_OpenSize(lib, id, 12, 12, 0x05, 0, 3)->effectParam, 3);
  EXPECT_EQ(vf5_OpenSize(lib, id, 12, 12, 0x01, 0, 3)->effectParam, 0);
  EXPECT_EQ(vf5_OpenSize(lib, 7, 12, 12, 0, 0, 0), nullptr) << "no such face";
  EXPECT_EQ(vf5_OpenSize(nullptr, id, 12, 12, 0, 0, 0), nullptr);

  std::vector<VF5_Size*> made;
  // Opens new sizes with style 0x80 until 17 exist, one more than the growth step of 16, so
  // capacity becomes 32.
  for (std::int32_t px = 1; lib->sizeCount < 17; ++px) made.push_back(vf5_OpenSize(lib, id, px, px, 0x80, 0, 0));
  EXPECT_EQ(lib->sizeCapacity, 32);
  for (std::int32_t i = 0; i < 17; ++i) EXPECT_EQ(vf5_GetSize(lib, i), lib->sizes[i]);
  // The list grows by moving pointers, so instances opened earlier keep their addresses.
  EXPECT_EQ(vf5_GetSize(lib, 0), s) << "the first instances stay valid";
  EXPECT_EQ(s->pixelWidth, 12);
  EXPECT_EQ(vf5_GetSize(lib, 17), nullptr);
  // vf5_FindSize matches on every parameter; angle 11 finds nothing.
  EXPECT_EQ(vf5_FindSize(lib, id, 12, 12, 0, 10, 0), a10);
  EXPECT_EQ(vf5_FindSize(lib, id, 12, 12, 0, 11, 0), nullptr);
}

TEST_F(LibTest, AFaceLivesWhileItHasSizes) {
  sfnt::TempFile file(AdvanceFont());
  std::int32_t id = vf5_LoadFont(lib, file.path.c_str());
  VF5_Size* a = vf5_OpenSize(lib, id, 12, 12, 0, 0, 0);
  VF5_Size* b = vf5_OpenSize(lib, id, 14, 14, 0, 0, 0);
  // Each open size holds a reference on its face.
  EXPECT_EQ(lib->faces[0]->sizeRefs, 2);
  vf5_ReleaseSize(lib, a);
  EXPECT_EQ(lib->faceCount, 1);
  vf5_ReleaseSize(lib, b);
  EXPECT_EQ(lib->faceCount, 0) << "freed with its last size";
  std::int32_t again = vf5_LoadFont(lib, file.path.c_str());
  EXPECT_NE(again, id) << "face ids are not handed out twice";
  EXPECT_NE(vf5_OpenSize(lib, again, 12, 12, 0, 0, 0), nullptr);
  // Releases every size of the face in one call.
  vf5_ReleaseFaceSizes(lib, again);
  EXPECT_EQ(lib->sizeCount, 0);
}

TEST_F(LibTest, FaceNamesAndLookups) {
  // The face is opened with 7 and 9, and lookups must repeat both values to match.
  std::int32_t id = vf5_OpenFont(lib, kDejaVuSans, 7, 9);
  char family[256], style[256];
  vf5_GetFaceNames(lib, 0, family, style);
  EXPECT_STREQ(family, "DejaVu Sans");
  EXPECT_EQ(vf5_FindFaceIndex(lib, family, style, 7, 9), 0);
  EXPECT_EQ(vf5_FindFaceIndex(lib, family, style, 7, 8), -1);
  VF5_Size* s = vf5_FindFace(lib, family, style, 7, 9);
  ASSERT_NE(s, nullptr);
  // vf5_FindFace returns a size record with pixel width 1.
  EXPECT_EQ(s->pixelWidth, 1);
  EXPECT_EQ(vf5_FindFace(lib, nullptr, style, 7, 9), nullptr);
  EXPECT_EQ(vf5_GetFaceList(lib)[0]->faceId, id);
  vf5_SetEmbeddedBitmaps(lib, id, 1);
  EXPECT_EQ(lib->faces[0]->useStrikes, 0u) << "no strike table";
  std::int32_t term = vf5_LoadFont(lib, kTerminus);
  vf5_SetEmbeddedBitmaps(lib, term, 1);
  // The second face has a strike table, so the flag is kept.
  EXPECT_EQ(lib->faces[1]->useStrikes, 1u);
  VF5_Size* rec = vf5_OpenFaceRecord(lib, kDejaVuSans);
  EXPECT_EQ(rec->face, lib->faces[0]);
  // A face record carries no pixel size.
  EXPECT_EQ(rec->pixelWidth, 0);
  vf5_CloseFaceRecord(lib, rec);
}

// Mode 5 is chosen at 16 and 17 px square and at 30; mode 1 from 18 to 28 and for the non-square
// 16 × 30. The BLUR3 and STROKE2 styles and the CJK flag force mode 5, while BOLD does not.
TEST_F(LibTest, RenderModeRule) {
  VF5_GlyphSlot* slot = vf5_SlotCreate(lib->workPool);
  VF5_Outline outline{};
  // The slot points at a stack outline, which is cleared again before vf5_SlotFree.
  slot->outline = &outline;
  struct Case {
    std::int32_t w, h;
    std::uint32_t style, cjk;
    std::int32_t mode;
  } cases[] = {{16, 16, 0, 0, 5}, {17, 17, 0, 0, 5},  {18, 18, 0, 0, 1}, {20, 20, 0, 0, 1},
               {28, 28, 0, 0, 1}, {30, 30, 0, 0, 5},  {16, 30, 0, 0, 1}, {20, 20, VF5_STYLE_BLUR3, 0, 5},
               {20, 20, VF5_STYLE_STROKE2, 0, 5}, {20, 20, VF5_STYLE_BOLD, 0, 1}, {20, 20, 0, 1, 5}};
  for (const Case& c : cases) {
    *slot->size = {c.w, c.h};
    outline.cjkFlag = c.cjk;
    EXPECT_EQ(vf5_ChooseRenderMode(slot, c.style), c.mode) << c.w << "x" << c.h << " style " << c.style;
  }
  slot->outline = nullptr;
  vf5_SlotFree(slot);
}

TEST_F(LibTest, StrikeGlyphsAreDrawnAndNeverCached) {
  std::int32_t id = vf5_LoadFont(lib, kTerminus);
  vf5_SetEmbeddedBitmaps(lib, id, 1);
  VF5_Size* size = vf5_OpenSize(lib, id, 16, 16, 0, 0, 0);
  std::vector<std::uint16_t> pixels(32 * 20);
  vf5_CreateCanvas(lib, 32, 20, 3, pixels.data());
  const std::uint16_t a[] = {'A'};
  EXPECT_EQ(vf5_DrawString(lib, size, 0, 0, a, 1), 1);
  // Strike bitmaps are drawn without a cache entry.
  EXPECT_EQ(lib->glyphCache->count, 0);
  // Drawing sets currentStrike to 2, the 16-pixel strike.
  EXPECT_EQ(lib->faces[0]->strikes->currentStrike, 2);
  EXPECT_EQ(lib->strikeStyle, 0u);
  // Ascent 13 at 16 px: the bitmap's top (12 above the baseline) lands on row
  // 1, so its row 3 (.#....#.) is canvas row 4.
  EXPECT_EQ(pixels[4 * 32 + 1], 0xFFFF) << "left stem of the letter";
  EXPECT_EQ(pixels[4 * 32 + 2], 0x0000);
  EXPECT_EQ(pixels[4 * 32 + 6], 0xFFFF);
  EXPECT_EQ(pixels[3 * 32 + 2], 0xFFFF) << "the top bar";
  // The width comes from the strike's advance of 8 px.
  EXPECT_EQ(vf5_GetStringWidth(lib, size, a, 1), 8);
  VF5_Size* odd = vf5_OpenSize(lib, id, 16, 0, 0, 0, 0);
  vf5_GetStringWidth(lib, odd, a, 1);
  EXPECT_EQ(lib->faces[0]->strikes->currentStrike, -1) << "height 0 selects no strike";
}

// Records the blitter calls of the layout loop.
struct BlitCall {
  std::int32_t x, y;
  std::uint32_t color;
};
std::vector<BlitCall> g_blits;
// Replaces the canvas's blitter and records only the position and colour of each call.
void RecordBlit(VF5_Library*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, const VF5_Bitmap*,
                std::uint32_t color) {
  g_blits.push_back({x, y, color});
}

TEST_F(LibTest, PenPositionsFollowTheRotation) {
  sfnt::TempFile file(AdvanceFont());
  VF5_Size* size = vf5_OpenSize(lib, vf5_LoadFont(lib, file.path.c_str()), 10, 10, 0, 0, 0);
  std::vector<std::uint16_t> px(64 * 64);
  const std::uint16_t aa[] = {'A', 'A'};
  struct Case {
    std::int32_t degrees;
    BlitCall first, second;
  } cases[] = {
      {0, {5, 7 + 8, 0}, {5 + 4, 7 + 8, 0}},       // (pen, Y + ascent)
      // Origin (W - y - 1, x) = (56, 5); the baseline lies 8 to the left and
      // the pen moves down the screen.
      {90, {56 - 8, 5, 0}, {56 - 8, 5 + 4, 0}},
  };
  for (const Case& c : cases) {
    vf5_SetRotation(lib, c.degrees);
    // A new canvas is made after each rotation change and freed at the end of that case.
    ASSERT_EQ(vf5_CreateCanvas(lib, 64, 64, 3, px.data()), 0);
    // Installed after creation so no pixels are drawn; only the positions are checked.
    lib->canvas->blitGlyph = RecordBlit;
    g_blits.clear();
    EXPECT_EQ(vf5_DrawString(lib, size, 5, 7, aa, 2), 2);
    ASSERT_EQ(g_blits.size(), 2u);
    EXPECT_EQ(g_blits[0].x, c.first.x) << c.degrees;
    EXPECT_EQ(g_blits[0].y, c.first.y) << c.degrees;
    EXPECT_EQ(g_blits[1].x, c.second.x) << c.degrees;
    EXPECT_EQ(g_blits[1].y, c.second.y) << c.degrees;
    vf5_FreeCanvas(lib->canvas);
  }
}

TEST_F(LibTest, EffectStylesUseTheEffectColourAndStrikesGetStrokeCopies) {
  std::int32_t id = vf5_LoadFont(lib, kTerminus);
  vf5_SetEmbeddedBitmaps(lib, id, 1);
  std::vector<std::uint16_t> px(64 * 64);
  ASSERT_EQ(vf5_CreateCanvas(lib, 64, 64, 3, px.data()), 0);
  lib->canvas->blitGlyph = RecordBlit;
  const std::uint16_t a[] = {'A'};
  VF5_Size* stroked = vf5_OpenSize(lib, id, 16, 16, VF5_STYLE_STROKE, 0, 0);
  g_blits.clear();
  vf5_DrawString(lib, stroked, 10, 10, a, 1);
  // The first call draws the glyph itself. The other four are offset one pixel left, right, up and
  // down.
  ASSERT_EQ(g_blits.size(), 5u) << "the strike glyph and four stroke copies";
  const std::int32_t dx[] = {0, -1, 1, 0, 0}, dy[] = {0, 0, 0, -1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_blits[i].x, g_blits[0].x + dx[i]);
    EXPECT_EQ(g_blits[i].y, g_blits[0].y + dy[i]);
    EXPECT_EQ(g_blits[i].color, 0u) << "effect colour, alpha 0 until set";
  }
  vf5_SetEffectColor(lib, 0xFF00FF00);
  VF5_Size* blurred = vf5_OpenSize(lib, id, 20, 21, VF5_STYLE_BLUR3, 0, 0);  // no strike: outline path
  g_blits.clear();
  vf5_DrawString(lib, blurred, 10, 10, a, 1);
  ASSERT_EQ(g_blits.size(), 1u) << "an empty outline glyph, drawn from the outline path";
  EXPECT_EQ(g_blits[0].color, 0xFF00FF00u);
  vf5_FreeCanvas(lib->canvas);
}

// A stand-in auto-hinter: scales the outline to 26.6 and reports its advance.
VF5_Hinter* FakeHinterCreate(VF5_Pool* pool) { return static_cast<VF5_Hinter*>(vf5_Alloc(pool, 8)); }
VF5_Pool* g_fakeHinterPool = nullptr;
void FakeHinterDestroy(VF5_Hinter* h) { vf5_Free(g_fakeHinterPool, h); }
std::int32_t g_hintedAdvance = 0;
std::int32_t g_autohintCalls = 0;
// Counts calls and records the advance in 26.6 as units × 64 × width / upem, e.g. 400 × 64 × 10 /
// 1000 = 256 (4 px). It then scales the outline to pixels.
std::int32_t FakeAutohint(tt_font* face, VF5_GlyphSlot* slot, std::uint32_t) {
  ++g_autohintCalls;
  std::int32_t adv = 0;
  tt_font_GetMetric(face, slot->outline->glyphIndex, &adv, nullptr);
  g_hintedAdvance = vf5_MulDiv(adv * 64, slot->size->width, face->head->unitsPerEm);
  vf5_OutlineScaleToPixels(slot->outline, slot->size->width, slot->size->height);
  return 0;
}
std::int32_t FakeMetrics(tt_font*, std::int32_t out[8]) {
  // Rounds to a whole pixel in 26.6: (256 + 32) & ~63 = 256 for 'A', and (320 + 32) & ~63 = 320
  // for 'B'.
  out[4] = (g_hintedAdvance + 32) & ~63;
  return 0;
}

TEST(Vf5Hinted, TheLayoutUsesTheHinterHooks) {
  // The real hook tables are saved and restored only after vf5_Exit and pool teardown, so no
  // library made with these hooks outlives them.
  const VF5_EngineHooks realHooks = vf5_engine_hooks;
  const tt_font_FaceInitHook realFaceInit = tt_font_faceInitHook;
  vf5_engine_hooks = {FakeHinterCreate, FakeHinterDestroy, FakeAutohint, FakeMetrics, nullptr, nullptr};
  tt_font_faceInitHook = nullptr;  // the face analysis belongs to the real hinter
  VF5_Library* lib = vf5_Init(0xC8000, 0x80000, 0);
  g_fakeHinterPool = lib->workPool;
  EXPECT_EQ(lib->unhinted, 0u);
  sfnt::TempFile file(AdvanceFont());
  VF5_Size* size = vf5_OpenSize(lib, vf5_LoadFont(lib, file.path.c_str()), 10, 10, 0, 0, 0);
  const std::uint16_t ab[] = {'A', 'B', 'A'};
  g_autohintCalls = 0;
  // Hinted advances of 4, 5 and 4 px.
  EXPECT_EQ(vf5_GetStringWidth(lib, size, ab, 3), 4 + 5 + 4) << "advances from the hinted metrics";
  EXPECT_EQ(g_autohintCalls, 2) << "the second A comes from the cache";
  std::vector<std::uint16_t> px(32 * 16);
  vf5_CreateCanvas(lib, 32, 16, 3, px.data());
  const std::uint16_t b[] = {'B'};
  vf5_DrawString(lib, size, 0, 0, b, 1);
  // B is a triangle from x 50 to 550 units at 10 px: about pixels 0 to 5.
  std::int32_t inked = 0;
  for (std::uint16_t p : px) inked += p != 0;
  EXPECT_GT(inked, 5);
  vf5_FreeCanvas(lib->canvas);
  vf5_Exit(lib);
  vf5_DestroyAllPools();
  vf5_engine_hooks = realHooks;
  tt_font_faceInitHook = realFaceInit;
}

// ---- Glyph cache ----------------------------------------------------------

TEST(Vf5Cache, FindInsertAndEviction) {
  // A 4096-byte cache pool, so about fifty copies of a small bitmap fill it.
  VF5_Pool* pool = vf5_PoolCreate(4096, 1);
  VF5_GlyphCache* c = vf5_CacheCreate(pool, 4096, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vf5_CacheFind(c, 1), nullptr);
  VF5_Pool* other = vf5_PoolCreate(65536, 1);
  // empty0 lives in another pool and fills the cache with small entries later.
  VF5_Bitmap* empty0 = vf5_BitmapNew(other, 0, 0, 0, 0, kVf5ModeGrey);  // small entries
  VF5_Bitmap* src = vf5_BitmapNew(pool, 1, 2, 3, 2, kVf5ModeGrey);
  src->pixels[0] = 9;
  src->advance = 7;
  // Insertion returns the key it stored.
  EXPECT_EQ(vf5_CacheInsert(c, 5, src), 5u);
  VF5_Bitmap* got = vf5_CacheFind(c, 5);
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, src) << "the cache keeps its own copy";
  EXPECT_EQ(got->pixels[0], 9);
  EXPECT_EQ(got->advance, 7);
  EXPECT_EQ(got->cacheKey, 5u);
  EXPECT_EQ(vf5_CacheFind(c, 6), nullptr);
  // A key built by vf5_CacheKey from size part 1 and glyph 5 is not plain key 5.
  EXPECT_EQ(vf5_CacheFind(c, vf5_CacheKey(1, 5)), nullptr) << "keys differing in the size part";
  // A null cache or a null bitmap gives kVf5CacheNoKey.
  EXPECT_EQ(vf5_CacheInsert(nullptr, 5, src), kVf5CacheNoKey);
  EXPECT_EQ(vf5_CacheInsert(c, 5, nullptr), kVf5CacheNoKey);

  // Fill the small pool: old entries go first, and the newest stay findable.
  for (std::uint32_t k = 10; k < 60; ++k) EXPECT_EQ(vf5_CacheInsert(c, k, src), k);
  EXPECT_EQ(vf5_CacheFind(c, 5), nullptr) << "the oldest was evicted";
  EXPECT_NE(vf5_CacheFind(c, 59), nullptr);
  EXPECT_LT(c->count, 50);
  // Adds empty entries until more than 30 exist, so the 30-entry eviction limit below can be seen.
  for (std::uint32_t k = 60; k < 100 && c->count <= 30; ++k) vf5_CacheInsert(c, k, empty0);

  // A bitmap too big for the pool empties the cache and gives up.
  VF5_Bitmap* big = vf5_BitmapNew(other, 0, 0, 100, 50, kVf5ModeGrey);
  ASSERT_NE(big, nullptr);
  std::int32_t before = c->count;
  ASSERT_GT(before, 30);
  // The first attempt evicts 30 entries and still returns the key.
  EXPECT_EQ(vf5_CacheInsert(c, 99, big), 99u);
  EXPECT_EQ(c->count, before - 30) << "at most 30 entries evicted for one insertion";
  EXPECT_EQ(vf5_CacheInsert(c, 99, big), 99u);
  EXPECT_EQ(c->count, 0) << "the last entry gone, the insertion gives up";
  EXPECT_EQ(c->oldest, nullptr);
  EXPECT_EQ(vf5_CacheInsert(c, 100, src), 100u) << "an emptied cache is usable";
  EXPECT_NE(vf5_CacheFind(c, 100), nullptr);

  VF5_Bitmap* empty = vf5_BitmapNew(pool, 0, 0, 0, 0, kVf5ModeGrey);
  EXPECT_EQ(vf5_CacheInsert(c, 101, empty), 101u);
  EXPECT_EQ(vf5_CacheFind(c, 101)->pixels, nullptr) << "no pixel copy for an empty bitmap";
  for (VF5_Bitmap* b : {src, big, empty, empty0}) vf5_BitmapFree(b);
  vf5_CacheDestroy(c);
  // Destroying the cache releases every copy it made in the pool.
  EXPECT_EQ(pool->bytesInUse, 0);
  vf5_PoolDestroyAll();
}

TEST(Vf5Cache, HandlerTable) {
  VF5_Pool* pool = vf5_PoolCreate(8192, 1);
  VF5_HandlerTable* t = vf5_HandlerTableCreate(pool);
  // A new table holds 16 handlers and grows to fit 20.
  EXPECT_EQ(t->capacity, 16);
  // An empty table, like an id with no handler (77 below), dispatches to 0.
  EXPECT_EQ(vf5_HandlerTableDispatch(t, nullptr, 1, nullptr, nullptr), 0);
  for (std::uint16_t id = 0; id < 20; ++id) {
    vf5_HandlerTableAdd(pool, t, id, [](void*, void*, void*, void* ctx) {
      return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(ctx));
    }, reinterpret_cast<void*>(static_cast<std::intptr_t>(100 + id)));
  }
  EXPECT_GE(t->capacity, 20);
  // Each handler returns its context as a number, so id 3 gives 103 and id 19 gives 119.
  EXPECT_EQ(vf5_HandlerTableDispatch(t, nullptr, 3, nullptr, nullptr), 103);
  EXPECT_EQ(vf5_HandlerTableDispatch(t, nullptr, 19, nullptr, nullptr), 119);
  EXPECT_EQ(vf5_HandlerTableDispatch(t, nullptr, 77, nullptr, nullptr), 0);
  vf5_HandlerTableFree(pool, t);
  EXPECT_EQ(pool->bytesInUse, 0);
  vf5_PoolDestroyAll();
}

}  // namespace
