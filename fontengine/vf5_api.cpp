// Library API (see vf5_api.h).
#include "vf5_api.h"

#include "tt_glyph.h"
#include "vf5_hinter.h"
#include "vf5_hooks.h"
#include "vf5_stroker.h"
#include "vf5_layout.h"

// vf5_Init calls hinterCreate and vf5_Exit calls hinterDestroy only when the entry is non-null;
// with no hinter made, vf5_Init sets unhinted to 1.
VF5_EngineHooks vf5_engine_hooks = {
    vf5_HinterCreate,     vf5_HinterDestroy,  vf5_Autohint,
    vf5_GetHintedMetrics, vf5_StrokeOutline,  vf5_StrokeOutlineOuter,
};

namespace {

constexpr std::uint32_t kPoolTag = 1;
constexpr std::int32_t kRightAngle = 90;
constexpr std::uint32_t kFullTurn = 360;

// Font units per em from the face's head table; every metric below divides by it, so s->face and
// its head table must be present.
std::int32_t Upem(const VF5_Size* s) { return s->face->head->unitsPerEm; }

}  // namespace

// Splits total between the two pools: total 1000000 with cache 200000 gives a work pool of 800000
// and a cache pool of 200000. The work share must fall between 1 and INT32_MAX or nothing is
// created. A cache below 1 means no glyph cache. The library struct itself lives in the work pool.
VF5_Library* vf5_Init(std::int32_t total, std::int32_t cache, std::uint32_t /*unusedWord*/) {
  std::int64_t work = static_cast<std::int64_t>(total) - cache;
  if (work < 1 || work > INT32_MAX) return nullptr;
  VF5_Pool* workPool = vf5_PoolCreate(static_cast<std::uint32_t>(work), kPoolTag);
  VF5_Pool* cachePool = cache >= 1 ? vf5_PoolCreate(static_cast<std::uint32_t>(cache), kPoolTag) : nullptr;
  // On failure both pools made so far are destroyed, so a null return leaves nothing behind.
  auto* lib = static_cast<VF5_Library*>(vf5_Alloc(workPool, sizeof(VF5_Library)));
  if (lib == nullptr) {
    if (cachePool != nullptr) vf5_PoolDestroy(cachePool);
    vf5_PoolDestroy(workPool);
    return nullptr;
  }
  lib->workPool = workPool;
  if (cachePool != nullptr) {
    lib->glyphCache = vf5_CacheCreate(cachePool, static_cast<std::uint32_t>(cache), 0);
    // A failed cache leaves the library running without one; its pool is destroyed here.
    if (lib->glyphCache == nullptr) {
      vf5_PoolDestroy(cachePool);
    } else {
      lib->cachePool = cachePool;
    }
  }
  lib->sizeGrowth = kVf5SizeGrowth;
  lib->faceGrowth = kVf5FaceGrowth;
  lib->textColor = kVf5DefaultTextColor;
  lib->boxColor = kVf5DefaultBoxColor;
  lib->hinter = vf5_engine_hooks.hinterCreate != nullptr ? vf5_engine_hooks.hinterCreate(workPool) : nullptr;
  vf5_RotationMatrix(&lib->rotation, 0);
  lib->unhinted = lib->hinter == nullptr ? 1 : 0;
  return lib;
}

// Order matters: sizes and faces go first, then the arrays that listed them, the hinter, the cache
// before its pool, then the canvas and handler table. The library struct and the work pool that
// holds it go last, so nothing is freed from a pool already gone.
void vf5_Exit(VF5_Library* lib) {
  if (lib == nullptr) return;
  // Removing from the last index down keeps the indices still to be visited valid.
  for (std::int32_t i = lib->sizeCount - 1; i >= 0; --i) vf5_RemoveSize(lib, i);
  while (lib->faceCount > 0) {
    tt_font* f = lib->faces[lib->faceCount - 1];
    std::int32_t before = lib->faceCount;
    tt_font_Close(lib, f);
    if (lib->faceCount == before) break;  // not listed: nothing more to do
  }
  VF5_Pool* work = lib->workPool;
  vf5_Free(work, lib->sizes);
  vf5_Free(work, lib->faces);
  if (lib->hinter != nullptr && vf5_engine_hooks.hinterDestroy != nullptr) vf5_engine_hooks.hinterDestroy(lib->hinter);
  if (lib->glyphCache != nullptr) {
    vf5_CacheDestroy(lib->glyphCache);
    vf5_PoolDestroy(lib->cachePool);
  }
  if (lib->canvas != nullptr) vf5_FreeCanvas(lib->canvas);
  vf5_HandlerTableFree(work, lib->handlerTable);
  vf5_Free(work, lib);
  vf5_PoolDestroy(work);
}

void vf5_DestroyAllPools() { vf5_PoolDestroyAll(); }

std::int32_t vf5_LoadFont(VF5_Library* lib, const char* path) { return vf5_OpenFont(lib, path, 0, 0); }

// Rounds to nearest: ascender 1638, h 24 and upem 2048 give (39312 + 1024) / 2048 = 19.
std::int32_t vf5_GetAscent(const VF5_Size* s, std::int32_t h) {
  if (s == nullptr) return 0;
  std::int64_t upem = Upem(s);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(s->face->hhea->ascender) * h + upem / 2) / upem);
}

// The hhea descender is negative below the baseline, so subtracting it yields a positive rounded
// depth: descender -410, h 24 and upem 2048 give (1024 + 9840) / 2048 = 5.
std::int32_t vf5_GetDescent(const VF5_Size* s, std::int32_t h) {
  if (s == nullptr) return 0;
  std::int64_t upem = Upem(s);
  return static_cast<std::int32_t>((upem / 2 - static_cast<std::int64_t>(s->face->hhea->descender) * h) / upem);
}

std::int32_t vf5_GetLineGap(const VF5_Size* s, std::int32_t h) {
  if (s == nullptr) return 0;
  std::int64_t upem = Upem(s);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(s->face->hhea->lineGap) * h + upem / 2) / upem);
}

// Each term is rounded on its own before the sum.
std::int32_t vf5_GetLineHeight(const VF5_Size* s, std::int32_t h) {
  if (s == nullptr) return 0;
  return vf5_GetAscent(s, h) + vf5_GetDescent(s, h) + vf5_GetLineGap(s, h);
}

std::uint32_t vf5_GetGlyphIndex(const VF5_Size* s, std::uint16_t code) {
  if (s == nullptr || s->face == nullptr) return 0;
  return tt_font_CharToGlyph(s->face->cmap, code);
}

// The font-unit advance becomes 16.16 before it is scaled by pixelHeight / upem: advance 1024 at
// pixel height 16 and upem 2048 gives 8.0 pixels.
std::int32_t vf5_GetGlyphAdvance(const VF5_Size* s, std::uint32_t glyph) {
  if (s == nullptr || s->face == nullptr) return 0;
  std::int32_t adv = 0;
  tt_font_GetMetric(s->face, glyph, &adv, nullptr);
  return vf5_MulDiv(vf5_WrapShl(adv, 16), s->pixelHeight, Upem(s));
}

std::int32_t vf5_StrLen16(const std::uint16_t* s) {
  if (s == nullptr) return 0;
  std::int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

std::int32_t vf5_StrBytes16(const std::uint16_t* s) { return 2 * vf5_StrLen16(s); }

// -1 means no library or size, and null text measures 0; otherwise layout runs in measure mode at
// origin (0, 0).
std::int32_t vf5_GetStringWidth(VF5_Library* lib, VF5_Size* size, const std::uint16_t* text, std::int32_t n) {
  if (lib == nullptr || size == nullptr) return -1;
  if (text == nullptr) return 0;
  return vf5_LayoutText(lib, size, 0, 0, text, n, kVf5LayoutMeasure);
}

// Measures each unit alone and sums the widths, counting units until the next would pass maxWidth;
// a unit landing exactly on it still counts. Widths 8, 8, 8 with maxWidth 20 reach 8 and 16, then
// 24 stops the loop, so 4 bytes are returned.
std::int32_t vf5_GetFitLength(std::int32_t maxWidth, VF5_Library* lib, VF5_Size* size, const std::uint16_t* text,
                              std::int32_t n) {
  if (n < 1 || text == nullptr) return 0;
  std::int64_t total = 0;
  std::int32_t counted = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t w = vf5_GetStringWidth(lib, size, text + i, 1);
    total += w;
    if (total > maxWidth) break;
    ++counted;
    if (total == maxWidth) break;
  }
  return 2 * counted;
}

std::int32_t vf5_DrawString(VF5_Library* lib, VF5_Size* size, std::int32_t x, std::int32_t y,
                            const std::uint16_t* text, std::int32_t n) {
  if (lib == nullptr || size == nullptr) return -1;
  // Rotated drawing maps coordinates through the canvas size, so it needs a canvas.
  if (lib->rotationAngle != 0 && lib->canvas == nullptr) return -1;
  if (text == nullptr) return 0;
  std::int32_t X = x, Y = y;
  // Maps (x, y) into canvas space for the quarter turn: on a 320 x 240 canvas at 90 degrees, (10,
  // 20) becomes (299, 10).
  if (lib->canvas != nullptr) {
    std::int32_t W = lib->canvas->width, H = lib->canvas->height;
    switch (lib->rotationAngle) {
      case 90: X = W - y - 1; Y = x; break;
      case 180: X = W - x - 1; Y = H - y - 1; break;
      case 270: X = y; Y = H - x - 1; break;
      default: break;
    }
  }
  // The box is filled before the text so the glyphs land on top. It spans the measured width and
  // one line height at the size's pixel height, and only canvas formats with a fill routine get
  // it.
  if (lib->boxEnabled != 0 && lib->canvas != nullptr && lib->canvas->fillRect != nullptr) {
    std::int32_t width = vf5_LayoutText(lib, size, X, Y, text, n, kVf5LayoutMeasure);
    std::int32_t lh = vf5_GetLineHeight(size, size->pixelHeight);
    VF5_Rect box = {X, Y, X + width, Y + lh};
    lib->canvas->fillRect(lib, &box, lib->boxColor, 0);
  }
  return vf5_LayoutText(lib, size, X, Y, text, n, kVf5LayoutDraw);
}

// These accessors don't check lib, so it must be non-null.
void vf5_SetColor(VF5_Library* lib, std::uint32_t color) { lib->textColor = color; }
std::uint32_t vf5_GetColor(VF5_Library* lib) { return lib->textColor; }
std::uint32_t vf5_GetBoxColor(VF5_Library* lib) { return lib->boxColor; }
void vf5_SetBox(VF5_Library* lib, std::uint32_t color, std::uint32_t enabled) {
  lib->boxColor = color;
  lib->boxEnabled = enabled;
}
void vf5_SetEffectColor(VF5_Library* lib, std::uint32_t color) { lib->effectColor = color; }
std::uint32_t vf5_GetEffectColor(VF5_Library* lib) { return lib->effectColor; }

// Rounds to the nearest quarter turn, truncating toward zero: 100 gives 145 / 90 = 1, so 90, and
// 350 gives 360, which wraps to 0. A negative result, such as -90 from -200, is huge as unsigned
// and also becomes 0. The matrix gets the negated angle in 16.16 degrees.
void vf5_SetRotation(VF5_Library* lib, std::int32_t degrees) {
  if (lib == nullptr) return;
  std::int32_t q = static_cast<std::int32_t>((static_cast<std::int64_t>(degrees) + 45) / kRightAngle);
  std::int32_t a = kRightAngle * q;
  if (static_cast<std::uint32_t>(a) >= kFullTurn) a = 0;
  lib->rotationAngle = a;
  vf5_RotationMatrix(&lib->rotation, -a * 65536);
}
