// Canvases, rectangle fill and glyph blitters (see vf5_canvas.h).
//
// Every blitter shares one frame: colour alpha 0 draws nothing; the glyph box
// (x + left, y - top, width x rows) is clipped; each row may take a vertical
// gradient colour; then each source pixel is read by the bitmap's mode and
// written by the member's packing. Blends divide by 256 (shifts), as on the
// console.
#include "vf5_canvas.h"

#include <cstring>

#include "vf5_library.h"
#include "vf5_log.h"

namespace {

// Bits of lib->strikeStyle, read only on Blit's 1-bit path: italic shears the rows, and bold draws
// each set bit twice.
constexpr std::uint32_t kStyleBold = 0x01;
constexpr std::uint32_t kStyleItalic = 0x02;

struct FormatRow {
  std::int32_t bitsPerPixel;
  std::int32_t bytesPerPixel;
  VF5_BlitGlyphFn blit;
  VF5_FillRectFn fill;
};

// Indexed by canvas format number. Formats 4 and 6 get the ARGB blitter and the only fill routine,
// and formats 0 and 7 get no blitter. vf5_CreateCanvas also gives format 7 an extra plane buffer.
constexpr FormatRow kFormats[kVf5FormatCount] = {
    {8, 1, nullptr, nullptr},
    {16, 2, vf5_BlitGlyph16, nullptr},
    {32, 4, vf5_BlitGlyph32, nullptr},
    {16, 2, vf5_BlitGlyph16B, nullptr},
    {32, 4, vf5_BlitGlyphARGB, vf5_FillRectARGB},
    {24, 3, vf5_BlitGlyph24, nullptr},
    {32, 4, vf5_BlitGlyphARGB, vf5_FillRectARGB},
    {16, 2, nullptr, nullptr},
};
static_assert(sizeof kFormats / sizeof kFormats[0] == kVf5FormatCount);

struct Rgb {
  std::uint32_t r, g, b;
};

// Coverage of one source pixel: the three channel values and the "grey"
// (green, or the single coverage) used for alpha.
struct Cover {
  std::uint32_t r, g, b;
};

// memcpy keeps 16- and 32-bit pixel access valid at any alignment, in machine byte order.
std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(std::uint8_t* p, std::uint32_t v) {
  std::uint16_t w = static_cast<std::uint16_t>(v);
  std::memcpy(p, &w, 2);
}
std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Widens 5-6-5 to 8 bits, filling the low bits with ones: 0xFFFF gives 255, 255, 255, and 0 gives
// 7, 3, 7.
Cover From565(std::uint32_t w) {
  return {((w >> 8) & 0xF8) | 7, ((w & 0x7E0) >> 3) | 3, ((w & 0x1F) << 3) | 7};
}

// Per-member pixel writer. `skip` says whether a pixel of this coverage is
// left alone; `blend` writes a covered pixel; `solid` writes a set bit.
struct Member {
  std::int32_t bytesPerPixel;
  // Blit returns at once for a mode outside 0..6 or one marked false.
  bool modes[7];  // source modes drawn
  bool skipOnGreen;  // skip when green/grey coverage is 0 (else when all are 0)
  void (*blend)(std::uint8_t* p, Cover s, Cover raw, Rgb c, std::uint32_t alpha);
  void (*solid)(std::uint8_t* p, Rgb c, std::uint32_t alpha);
  // When set, Blit passes a pixel to blend only if its coverage level exceeds 128.
  bool mono;  // threshold writer without blending
};

// A weighted sum without the division: callers shift right by 8 (or by 12 to keep 4 bits),
// dividing by 256. Full cover s = 255 with c = 200 gives 51000 >> 8 = 199.
std::uint32_t Mix(std::uint32_t s, std::uint32_t target, std::uint32_t c) { return (255 - s) * target + s * c; }

// Each Mix result is about 16 bits wide, so masking tr with 0xF800 already places red's top 5
// bits. Full white gives 65025, whose top bits fill every field.
void Blend565(std::uint8_t* p, Cover s, Cover, Rgb c, std::uint32_t) {
  std::uint32_t d = Load16(p);
  Cover t = From565(d);
  std::uint32_t tr = Mix(s.r, t.r, c.r), tg = Mix(s.g, t.g, c.g), tb = Mix(s.b, t.b, c.b);
  Store16(p, (tr & 0xF800) | ((tg >> 5) & 0x7E0) | (tb >> 11));
}
void Solid565(std::uint8_t* p, Rgb c, std::uint32_t) { Store16(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

// A fully transparent destination takes the text colour, with raw green coverage as its alpha.
// Otherwise the old nibbles widen with 0xF, blend, and the 16-bit results shift right by 12 to 4
// bits. Alpha mixes the old and text alpha by raw coverage, so full coverage at alpha 255 yields
// 65025 >> 12 = 15.
void Blend4444(std::uint8_t* p, Cover s, Cover raw, Rgb c, std::uint32_t alpha) {
  std::uint32_t d = Load16(p);
  std::uint32_t a4 = d >> 12;
  if (a4 == 0) {
    Store16(p, ((raw.g >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
    return;
  }
  std::uint32_t r8 = (((d >> 8) & 0xF) << 4) | 0xF, g8 = (((d >> 4) & 0xF) << 4) | 0xF, b8 = ((d & 0xF) << 4) | 0xF;
  std::uint32_t nr = Mix(s.r, r8, c.r) >> 12, ng = Mix(s.g, g8, c.g) >> 12, nb = Mix(s.b, b8, c.b) >> 12;
  std::uint32_t na = ((255 - raw.g) * (a4 << 4) + raw.g * alpha) >> 12;
  Store16(p, (na << 12) | (nr << 8) | (ng << 4) | nb);
}
void Solid4444(std::uint8_t* p, Rgb c, std::uint32_t alpha) {
  Store16(p, ((alpha >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
}

std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// Works like Blend4444 at 8 bits: a transparent destination is overwritten, not blended.
void Blend32(std::uint8_t* p, Cover s, Cover raw, Rgb c, std::uint32_t alpha) {
  std::uint32_t d = Load32(p);
  std::uint32_t ta = d >> 24;
  if (ta == 0) {
    Store32(p, Pack(raw.g, c.r, c.g, c.b));
    return;
  }
  std::uint32_t r = Mix(s.r, (d >> 16) & 0xFF, c.r) >> 8, g = Mix(s.g, (d >> 8) & 0xFF, c.g) >> 8,
                b = Mix(s.b, d & 0xFF, c.b) >> 8;
  Store32(p, Pack(((255 - raw.g) * ta + raw.g * alpha) >> 8, r, g, b));
}
// Unlike Blend32, it blends even into a transparent destination, whose alpha then becomes raw.g *
// alpha >> 8.
void BlendArgb(std::uint8_t* p, Cover s, Cover raw, Rgb c, std::uint32_t alpha) {
  std::uint32_t d = Load32(p);
  std::uint32_t ta = d >> 24;
  std::uint32_t r = Mix(s.r, (d >> 16) & 0xFF, c.r) >> 8, g = Mix(s.g, (d >> 8) & 0xFF, c.g) >> 8,
                b = Mix(s.b, d & 0xFF, c.b) >> 8;
  Store32(p, Pack(((255 - raw.g) * ta + raw.g * alpha) >> 8, r, g, b));
}
void Solid32(std::uint8_t* p, Rgb c, std::uint32_t alpha) { Store32(p, Pack(alpha, c.r, c.g, c.b)); }

// There is no alpha channel here: only the three bytes are mixed, with red going into the first.
void Blend24(std::uint8_t* p, Cover s, Cover, Rgb c, std::uint32_t) {
  p[0] = static_cast<std::uint8_t>(Mix(s.r, p[0], c.r) >> 8);
  p[1] = static_cast<std::uint8_t>(Mix(s.g, p[1], c.g) >> 8);
  p[2] = static_cast<std::uint8_t>(Mix(s.b, p[2], c.b) >> 8);
}
void Solid24(std::uint8_t* p, Rgb c, std::uint32_t) {
  p[0] = static_cast<std::uint8_t>(c.r);
  p[1] = static_cast<std::uint8_t>(c.g);
  p[2] = static_cast<std::uint8_t>(c.b);
}

// Mono writers don't mix with the destination; Blit's threshold decides which pixels they write.
void Mono32(std::uint8_t* p, Cover, Cover raw, Rgb c, std::uint32_t) { Store32(p, Pack(raw.g, c.r, c.g, c.b)); }
void Mono24(std::uint8_t* p, Cover, Cover, Rgb c, std::uint32_t) { Solid24(p, c, 0); }

//                                   modes:  0      1     2     3      4      5     6
constexpr Member k565 = {2, {false, true, true, true, false, true, true}, false, Blend565, Solid565, false};
// k4444 and k32 skip a pixel whose green coverage is 0; the other members skip it only when all
// three channels are 0.
constexpr Member k4444 = {2, {false, true, true, false, false, true, true}, true, Blend4444, Solid4444, false};
constexpr Member k32 = {4, {false, true, true, false, false, true, true}, true, Blend32, Solid32, false};
constexpr Member kArgb = {4, {false, true, true, true, false, true, true}, false, BlendArgb, Solid32, false};
constexpr Member k24 = {3, {false, true, true, false, false, true, true}, false, Blend24, Solid24, false};
constexpr Member k32Mono = {4, {false, true, true, true, false, true, false}, false, Mono32, nullptr, true};
constexpr Member k24Mono = {3, {false, true, true, false, false, true, false}, false, Mono24, nullptr, true};

// Saturates the 64-bit glyph origin to the int32 range.
std::int32_t Clamp(std::int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

// With the gradient effect on and gh nonzero, d = y + go - row (at least 0) weights the gradient
// colour against the plain one over gh rows. With gh 10, go 0, y 100 and row 95, d is 5: plain
// white against gradient red gives r = (5*255 + 5*255) / 10 = 255 and g = (5*255) / 10 = 127. The
// row at y + go keeps the plain colour.
Rgb RowColour(const VF5_Canvas* cv, Rgb plain, std::int32_t row, std::int32_t y, std::int32_t gh, std::int32_t go) {
  if (!(cv->effectFlags & kVf5EffectGradient) || gh == 0) return plain;
  std::int64_t d = static_cast<std::int64_t>(y) + go - row;
  if (d < 0) d = 0;
  Rgb gc = {(cv->gradientColor >> 16) & 0xFF, (cv->gradientColor >> 8) & 0xFF, cv->gradientColor & 0xFF};
  auto mix = [&](std::uint32_t g, std::uint32_t c) {
    return static_cast<std::uint32_t>((d * g + (gh - d) * static_cast<std::int64_t>(c)) / gh) & 0xFF;
  };
  return {mix(gc.r, plain.r), mix(gc.g, plain.g), mix(gc.b, plain.b)};
}

// Clips the glyph box to the canvas, then draws it by the member's rules. Coordinates are widened
// to 64 bits so a large bitmap offset can't overflow before clipping.
void Blit(const Member& m, VF5_Library* lib, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
          const VF5_Bitmap* bm, std::uint32_t color) {
  std::uint32_t alpha = color >> 24;
  if (alpha == 0 || lib == nullptr || bm == nullptr || bm->pixels == nullptr) return;
  VF5_Canvas* cv = lib->canvas;
  if (cv == nullptr || cv->pixels == nullptr) return;
  if (bm->mode < 0 || bm->mode > 6 || !m.modes[bm->mode]) return;
  Rgb plain = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
  std::int32_t left0 = Clamp(static_cast<std::int64_t>(x) + bm->left);
  std::int32_t top0 = Clamp(static_cast<std::int64_t>(y) - bm->top);
  std::int64_t right0 = static_cast<std::int64_t>(left0) + bm->width;
  std::int64_t bottom0 = static_cast<std::int64_t>(top0) + bm->rows;
  // The clip rectangle is the caller's; it never reaches past the buffer.
  std::int32_t clipL = cv->clipLeft < 0 ? 0 : cv->clipLeft;
  std::int32_t clipT = cv->clipTop < 0 ? 0 : cv->clipTop;
  std::int32_t clipR = cv->clipRight > cv->width ? cv->width : cv->clipRight;
  std::int32_t clipB = cv->clipBottom > cv->height ? cv->height : cv->clipBottom;
  std::int32_t rowFrom = top0 > clipT ? top0 : clipT;
  std::int32_t rowTo = static_cast<std::int32_t>(bottom0 < clipB ? bottom0 : clipB);
  bool opaque = alpha == 255;
  // Below full alpha, coverage is scaled by alpha and rounded up: 255 at alpha 128 gives (32640 +
  // 255) >> 8 = 128.
  auto scale = [&](std::uint32_t s) { return opaque ? s : (s * alpha + 255) >> 8; };
  // 1-bit rows are read most significant bit first. Columns aren't pre-clipped, because italic and
  // bold move pixels sideways, so each target column is checked. Italic shifts a row right by (y -
  // row) / 4, which is 2 pixels for a row 8 above y. Bold's second pass lands one pixel to the
  // right.
  if (bm->mode == kVf5ModeMono) {
    for (std::int32_t row = rowFrom; row < rowTo; ++row) {
      Rgb c = RowColour(cv, plain, row, y, gh, go);
      const std::uint8_t* src = bm->pixels + static_cast<std::int64_t>(row - top0) * bm->pitch;
      std::int64_t shift = (lib->strikeStyle & kStyleItalic) ? (static_cast<std::int64_t>(y) - row) / 4 : 0;
      int passes = (lib->strikeStyle & kStyleBold) ? 2 : 1;
      for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t col = 0; col < bm->width; ++col) {
          if (!(src[col >> 3] & (0x80 >> (col & 7)))) continue;
          std::int64_t tx = static_cast<std::int64_t>(left0) + col + shift + pass;
          if (tx < clipL || tx >= clipR) continue;
          std::uint8_t* p = cv->pixels + static_cast<std::int64_t>(row) * cv->pitch + tx * m.bytesPerPixel;
          m.solid(p, c, alpha);
        }
      }
    }
    return;
  }
  std::int32_t colFrom = left0 > clipL ? left0 : clipL;
  std::int32_t colTo = static_cast<std::int32_t>(right0 < clipR ? right0 : clipR);
  for (std::int32_t row = rowFrom; row < rowTo; ++row) {
    Rgb c = RowColour(cv, plain, row, y, gh, go);
    const std::uint8_t* src = bm->pixels + static_cast<std::int64_t>(row - top0) * bm->pitch;
    std::uint8_t* dst = cv->pixels + static_cast<std::int64_t>(row) * cv->pitch;
    for (std::int32_t col = colFrom; col < colTo; ++col) {
      std::int32_t sc = col - left0;
      Cover raw;
      // RGB and BGR take three bytes per pixel and 5-6-5 takes two; any other mode reads one grey
      // byte used for all three channels.
      switch (bm->mode) {
        case kVf5ModeRgb:
        case kVf5ModeBgr: raw = {src[sc * 3], src[sc * 3 + 1], src[sc * 3 + 2]}; break;
        case kVf5ModeRgb565: raw = From565(Load16(src + sc * 2)); break;
        default: raw = {src[sc], src[sc], src[sc]}; break;
      }
      if (m.skipOnGreen ? raw.g == 0 : (raw.r | raw.g | raw.b) == 0) continue;
      Cover s = {scale(raw.r), scale(raw.g), scale(raw.b)};
      if (m.mono) {
        // Grey 200 at alpha 255 passes; at alpha 128 it scales to 100 and is skipped.
        std::uint32_t level = bm->mode == kVf5ModeGrey ? s.g : (s.r + s.g + s.b) / 3;
        if (level <= 128) continue;
      }
      // blend receives both the alpha-scaled coverage and the raw one, which some writers use as
      // the new alpha.
      m.blend(dst + static_cast<std::int64_t>(col) * m.bytesPerPixel, s, raw, c, alpha);
    }
  }
}

}  // namespace

// Returns 0 on success and 1 when there is no library or no memory. An unknown format gets a zero
// row: no pitch and no blitter. A pitch beyond int32 becomes 0. A null buffer only logs a message;
// the canvas is still made and installed as lib->canvas.
std::int32_t vf5_CreateCanvas(VF5_Library* lib, std::int32_t width, std::int32_t height, std::int32_t format,
                              void* pixels) {
  if (lib == nullptr) return 1;
  auto* cv = static_cast<VF5_Canvas*>(vf5_Alloc(lib->workPool, sizeof(VF5_Canvas)));
  if (cv == nullptr) return 1;
  FormatRow row = format >= 0 && format < kVf5FormatCount ? kFormats[format] : FormatRow{0, 0, nullptr, nullptr};
  std::int64_t pitch = static_cast<std::int64_t>(row.bytesPerPixel) * width;
  cv->width = width;
  cv->height = height;
  cv->bitsPerPixel = row.bitsPerPixel;
  cv->pitch = pitch > INT32_MAX || pitch < 0 ? 0 : static_cast<std::int32_t>(pitch);
  cv->format = format;
  cv->blitGlyph = row.blit;
  cv->fillRect = row.fill;
  cv->pool = lib->workPool;
  cv->library = lib;
  if (pixels == nullptr) {
    vf5_DebugPrint("<VF5 Debug Message> pVideoBuffer is NULL!!! \n");
  } else {
    cv->pixels = static_cast<std::uint8_t*>(pixels);
    std::int64_t planeBytes = static_cast<std::int64_t>(width) * height;
    if (format == 7 && planeBytes > 0 && planeBytes <= INT32_MAX) {
      cv->plane = static_cast<std::uint8_t*>(vf5_Alloc(lib->workPool, static_cast<std::int32_t>(planeBytes)));
    }
  }
  cv->clipLeft = 0;
  cv->clipTop = 0;
  // The default clip ends at width - 1 and height - 1, which Blit and FillRectARGB treat as
  // exclusive bounds.
  cv->clipRight = width - 1;
  cv->clipBottom = height - 1;
  lib->canvas = cv;
  return 0;
}

void vf5_FreeCanvas(VF5_Canvas* cv) {
  if (cv == nullptr) return;
  // The library must not keep pointing at a freed canvas.
  if (cv->library != nullptr && cv->library->canvas == cv) cv->library->canvas = nullptr;
  vf5_Free(cv->pool, cv->plane);
  vf5_Free(cv->pool, cv);
}

// The rectangle is stored as given; Blit and FillRectARGB clamp it to the buffer when drawing.
void vf5_SetClipRect(VF5_Canvas* cv, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (cv == nullptr) return;
  cv->clipLeft = left;
  cv->clipTop = top;
  cv->clipRight = right;
  cv->clipBottom = bottom;
}

void vf5_GetClipRect(const VF5_Canvas* cv, VF5_Rect* out) {
  if (cv == nullptr || out == nullptr) return;
  *out = {cv->clipLeft, cv->clipTop, cv->clipRight, cv->clipBottom};
}

// These don't check cv, so it must be non-null.
void vf5_SetCanvasPixels(VF5_Canvas* cv, void* pixels) { cv->pixels = static_cast<std::uint8_t*>(pixels); }
void* vf5_GetCanvasPixels(const VF5_Canvas* cv) { return cv->pixels; }
void vf5_SetCanvasPlane(VF5_Canvas* cv, void* plane) { cv->plane = static_cast<std::uint8_t*>(plane); }
void* vf5_GetCanvasPlane(const VF5_Canvas* cv) { return cv->plane; }

// Turning the gradient on replaces every effect flag with the gradient alone, and 0 clears them
// all.
void vf5_SetGradient(VF5_Library* lib, std::uint32_t on, std::uint32_t color) {
  if (lib == nullptr || lib->canvas == nullptr) return;
  if (on == 0) {
    lib->canvas->effectFlags = 0;
    return;
  }
  lib->canvas->gradientColor = color;
  lib->canvas->effectFlags = kVf5EffectGradient;
}

// Only format 4 fills; any other format ignores the call.
void vf5_FillRect(VF5_Library* lib, const VF5_Rect* rect, std::uint32_t color, std::uint32_t unused) {
  if (lib != nullptr && lib->canvas != nullptr && lib->canvas->format == 4) vf5_FillRectARGB(lib, rect, color, unused);
}

// Intersects rect with the clip and the buffer, with right and bottom exclusive. The colour's
// alpha A shrinks to A * 255 >> 8, and each pixel's weight is its own alpha times that value, >>
// 8: opaque colour over an opaque pixel gives 254, then weight 253. Pixels with alpha 0 stay
// untouched; all others end fully opaque.
void vf5_FillRectARGB(VF5_Library* lib, const VF5_Rect* rect, std::uint32_t color, std::uint32_t) {
  if (lib == nullptr || rect == nullptr || lib->canvas == nullptr || lib->canvas->pixels == nullptr) return;
  VF5_Canvas* cv = lib->canvas;
  std::int32_t l = rect->left > cv->clipLeft ? rect->left : cv->clipLeft;
  std::int32_t t = rect->top > cv->clipTop ? rect->top : cv->clipTop;
  std::int32_t r = rect->right < cv->clipRight ? rect->right : cv->clipRight;
  std::int32_t b = rect->bottom < cv->clipBottom ? rect->bottom : cv->clipBottom;
  if (l < 0) l = 0;
  if (t < 0) t = 0;
  if (r > cv->width) r = cv->width;
  if (b > cv->height) b = cv->height;
  // An empty column range just skips the inner loop.
  if (t >= b) return;
  std::uint32_t A = color >> 24;
  if (A == 0) return;
  std::uint32_t a = (A * 255) >> 8;
  for (std::int32_t row = t; row < b; ++row) {
    std::uint8_t* line = cv->pixels + static_cast<std::int64_t>(row) * cv->pitch;
    for (std::int32_t col = l; col < r; ++col) {
      std::uint8_t* p = line + static_cast<std::int64_t>(col) * 4;
      std::uint32_t d = Load32(p);
      std::uint32_t m = ((d >> 24) * a) >> 8;
      if (m == 0) continue;
      auto ch = [&](int shift) {
        return (((255 - m) * ((d >> shift) & 0xFF) + m * ((color >> shift) & 0xFF)) >> 8) & 0xFF;
      };
      Store32(p, Pack(0xFF, ch(16), ch(8), ch(0)));
    }
  }
}

void vf5_SetRect(VF5_Rect* rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (rect != nullptr) *rect = {left, top, right, bottom};
}

// Format 3's 16-bit blitter writes 5-6-5 pixels, while format 1's, vf5_BlitGlyph16 below, writes
// 4-4-4-4.
void vf5_BlitGlyph16B(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                      const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k565, l, x, y, gh, go, b, c);
}
void vf5_BlitGlyph16(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                     const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k4444, l, x, y, gh, go, b, c);
}
void vf5_BlitGlyph32(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                     const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k32, l, x, y, gh, go, b, c);
}
void vf5_BlitGlyphARGB(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                       const VF5_Bitmap* b, std::uint32_t c) {
  Blit(kArgb, l, x, y, gh, go, b, c);
}
void vf5_BlitGlyph24(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                     const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k24, l, x, y, gh, go, b, c);
}
// The mono variants aren't in the format table; they threshold coverage instead of blending.
void vf5_BlitGlyph32Mono(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                         const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k32Mono, l, x, y, gh, go, b, c);
}
void vf5_BlitGlyph24Mono(VF5_Library* l, std::int32_t x, std::int32_t y, std::int32_t gh, std::int32_t go,
                         const VF5_Bitmap* b, std::uint32_t c) {
  Blit(k24Mono, l, x, y, gh, go, b, c);
}
