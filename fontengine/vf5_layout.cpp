// Layout loop (see vf5_layout.h).
//
// Per character: map the code to a glyph; take the rendered glyph from the
// cache, or from the face's selected strike (never cached), or load, style
// and scan-convert its outline (cached); in drawing mode blit it at the pen,
// turned with the library's and the size's rotation.
#include "vf5_layout.h"

#include <cstdlib>

#include "tt_glyph.h"
#include "tt_strike.h"
#include "vf5_api.h"
#include "vf5_hooks.h"
#include "vf5_raster.h"

namespace {

// Strength handed to vf5_Embolden for the bold style; EmboldenSimple adds it to each coordinate
// and uses it as the base length of the bisector offset.
constexpr std::int32_t kEmboldenStrength = 32;
// vf5_Oblique ignores its second argument, so this value has no effect; the slant is always
// floor(3y/16).
constexpr std::int32_t kObliqueUnusedArg = 20;
constexpr std::int32_t kSmallSize = 17;
constexpr std::int32_t kLargeSize = 28;
// Used both to keep angleTerm positive and as the multiplier for the glyph index in the cache key:
// glyph 5 with library angle 90 and size angle 0 gives angleTerm 450 and key value 5*360+450 =
// 2250.
constexpr std::int32_t kAngleTermBase = 360;
// One-pixel offsets left, right, up and down; a strike bitmap drawn with the stroke style is
// blitted again at each one to thicken it.
constexpr std::int32_t kStrokeCopies[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace

// Grey when both sizes are at most kSmallSize or both exceed kLargeSize, when any effect bit is
// set, or when the auto-hinter set cjkFlag to 1; RGB otherwise. A missing size reads as 0x0 and
// gives grey; 20x20 with no effects gives RGB, and so does 20x30, since only the height exceeds
// 28.
std::int32_t vf5_ChooseRenderMode(const VF5_GlyphSlot* slot, std::uint32_t style) {
  std::int32_t w = slot->size != nullptr ? slot->size->width : 0;
  std::int32_t h = slot->size != nullptr ? slot->size->height : 0;
  if ((w <= kSmallSize && h <= kSmallSize) || (w > kLargeSize && h > kLargeSize)) return kVf5ModeGrey;
  if (style & kVf5StyleEffects) return kVf5ModeGrey;
  if (slot->outline != nullptr && slot->outline->cjkFlag == 1) return kVf5ModeGrey;
  return kVf5ModeRgb;
}

// Returns the number of characters processed in draw mode, the sum of advances truncated to 32
// bits in measure mode, and 0 for any other mode, for empty text or for a missing slot.
std::int32_t vf5_LayoutText(VF5_Library* lib, VF5_Size* size, std::int32_t x, std::int32_t y,
                            const std::uint16_t* text, std::int32_t n, std::int32_t mode) {
  tt_font* face = size->face;
  VF5_GlyphSlot* slot = face->slot;
  VF5_Canvas* canvas = lib->canvas;
  bool draw = mode == kVf5LayoutDraw && canvas != nullptr;
  std::uint32_t style = size->style;
  std::uint32_t color = (style & kVf5StyleEffects) ? lib->effectColor : lib->textColor;
  std::int32_t ascent = vf5_GetAscent(size, size->pixelHeight);
  std::int32_t upem = face->head->unitsPerEm;
  VF5_Matrix R = lib->rotation;
  vf5_MatrixMultiply(&R, &size->rotation);
  // Hinting runs only with a hinter and both hook entries. The unhinted path folds rotation R into
  // the scale matrix M, while the hinted path passes R to the hinted renderer.
  bool hinted = lib->hinter != nullptr && vf5_engine_hooks.autohint != nullptr &&
                vf5_engine_hooks.getHintedMetrics != nullptr;
  VF5_Matrix M = size->scale;
  if (!hinted) vf5_MatrixMultiply(&M, &R);
  // Unhinted strokes use half the effect parameter plus one: effectParam 6 gives width 4.
  std::int32_t strokeWidth = hinted ? size->effectParam : size->effectParam / 2 + 1;
  if (slot == nullptr || slot->size == nullptr) return 0;
  slot->size->width = size->pixelWidth;
  slot->size->height = size->pixelHeight;
  // The strike is chosen once per call; -1 skips the strike path for every character.
  std::int32_t strike = -1;
  if (face->useStrikes == 1 && face->strikes != nullptr) {
    strike = tt_font_ChooseStrike(face, size->pixelWidth, size->pixelHeight);
    face->strikes->currentStrike = strike;
  }
  if (text == nullptr || n < 1 || text[0] == 0) {
    lib->strikeStyle = 0;
    return 0;
  }
  if (hinted) vf5_loader_flag = 0;
  std::int32_t pen = x;
  std::int32_t count = 0;
  std::int64_t total = 0;
  std::uint32_t angleTerm =
      static_cast<std::uint32_t>(std::abs(lib->rotationAngle - size->angle + kAngleTermBase));
  do {
    std::uint32_t glyph = tt_font_CharToGlyph(face->cmap, text[count]);
    VF5_CacheKeyType key = vf5_CacheKey(size->cacheId, glyph * kAngleTermBase + angleTerm);
    VF5_Bitmap* bitmap = vf5_CacheFind(lib->glyphCache, key);
    VF5_Bitmap* owned = nullptr;  // made in this call, freed after use
    VF5_Outline* outline = nullptr;
    std::int32_t advance = 0;
    // Cache hits are drawn but not freed here. Strike glyphs are tracked in owned and never
    // cached. Outline glyphs are rendered, inserted into the cache and also tracked in owned.
    if (bitmap != nullptr) {
      advance = bitmap->advance;
    } else if (strike >= 0 && (owned = tt_font_GetStrikeGlyph(face, strike, glyph)) != nullptr) {
      bitmap = owned;
      advance = owned->advance;
      // Records the style of a strike glyph so the draw step can add stroke copies; it stays set
      // until the call ends.
      lib->strikeStyle = style;
    } else {
      outline = tt_font_LoadGlyph(face, face->stream, glyph);
      face->currentOutline = outline;
      if (outline != nullptr) {
        vf5_SlotSetOutline(slot, outline);
        if (hinted) {
          std::int32_t metrics[kVf5HintedMetricWords] = {};
          vf5_engine_hooks.autohint(face, slot, 0);
          vf5_engine_hooks.getHintedMetrics(face, metrics);
          // The hinted advance is 26.6, so the shift keeps whole pixels: 640 becomes 10.
          advance = metrics[kVf5HintedAdvanceWord] >> 6;
        } else {
          std::int32_t adv = 0;
          tt_font_GetMetric(face, glyph, &adv, nullptr);
          advance = vf5_MulDiv(adv, size->pixelWidth, upem);
        }
        // Slant comes before bold and both come before stroking, so the stroke follows the styled
        // outline.
        if (style & VF5_STYLE_ITALIC) vf5_Oblique(outline, kObliqueUnusedArg);
        if (style & VF5_STYLE_BOLD) vf5_Embolden(outline, kEmboldenStrength);
        // Stroking needs a nonzero effect parameter. STROKE wins over STROKE2, and a missing hook
        // leaves the plain glyph.
        if (size->effectParam != 0) {
          if ((style & VF5_STYLE_STROKE) && vf5_engine_hooks.strokeOutline != nullptr) {
            vf5_engine_hooks.strokeOutline(outline, strokeWidth);
          } else if ((style & VF5_STYLE_STROKE2) && vf5_engine_hooks.strokeOutlineOuter != nullptr) {
            vf5_engine_hooks.strokeOutlineOuter(outline, strokeWidth);
          }
        }
        vf5_SlotSetRenderMode(slot, vf5_ChooseRenderMode(slot, style));
        if (hinted) {
          vf5_RenderOutlineHinted(slot, outline, 0, &R);
        } else {
          vf5_RenderOutline(slot, outline, 0, &M, 0, 0);
        }
        vf5_SweepCells(slot);
        // The bitmap is detached from the slot so the next glyph's render does not reuse it.
        owned = slot->bitmap;
        slot->bitmap = nullptr;
        if (owned != nullptr) {
          // Storing the advance on the bitmap lets a later cache hit read it. The blurs run before
          // insertion, so cached bitmaps are already blurred.
          owned->advance = advance;
          if (style & VF5_STYLE_BLUR3) vf5_Blur3(owned);
          if (style & VF5_STYLE_BLUR5) vf5_Blur5(owned);
          vf5_CacheInsert(lib->glyphCache, key, owned);
        }
        bitmap = owned;
      }
    }
    if (draw && bitmap != nullptr && canvas->blitGlyph != nullptr) {
      // The pen offset along the baseline and up by the ascent is turned by R, then added to x and
      // subtracted from y. With R the identity, pen x+10 and ascent 12 give gx = x+10 and gy =
      // y+12.
      VF5_Vector v = {vf5_WrapSub(pen, x), vf5_WrapNeg(ascent)};
      vf5_VectorRotateByMatrix(&R, &v);
      std::int32_t gx = vf5_WrapAdd(x, v.x), gy = vf5_WrapSub(y, v.y);
      canvas->blitGlyph(lib, gx, gy, size->pixelHeight, 0, bitmap, color);
      if (owned != nullptr && strike >= 0 && (lib->strikeStyle & VF5_STYLE_STROKE)) {
        for (const auto& d : kStrokeCopies) {
          canvas->blitGlyph(lib, vf5_WrapAdd(gx, d[0]), vf5_WrapAdd(gy, d[1]), size->pixelHeight, 0, bitmap, color);
        }
      }
    }
    // Measuring never moves the pen. It sums advances in total, which is kept in 64 bits and
    // truncated on return.
    if (mode == kVf5LayoutDraw) pen = vf5_WrapAdd(pen, advance);
    vf5_BitmapFree(owned);
    vf5_OutlineFree(outline);
    // The outline was just freed, so the face and the slot must not keep pointing at it.
    face->currentOutline = nullptr;
    slot->outline = nullptr;
    count += 1;
    total += advance;
  } while (count < n && text[count] != 0);
  lib->strikeStyle = 0;
  if (mode == kVf5LayoutDraw) return count;
  if (mode == kVf5LayoutMeasure) return static_cast<std::int32_t>(total);
  return 0;
}
