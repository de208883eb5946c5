// Glyph slots, bitmaps, coverage sweep, conversion and blur (see vf5_slot.h).
#include "vf5_slot.h"

#include <cstring>

#include "vf5_raster.h"

namespace {

// Raw coverage is a 12-bit value, so 4095 is full coverage; anything above it is clamped there.
constexpr std::int32_t kRawFloor = 128;    // raw coverage below this counts as 0
constexpr std::int32_t kRawFull = 4095;
// In grey mode, values below 8 out of 255 are written as 0, so faint fringes vanish.
constexpr std::int32_t kGreyFloor = 8;

// Clamps a raw coverage sum to 0..4095 and zeroes anything below kRawFloor. For example, 100
// becomes 0, 2000 stays 2000 and 5000 becomes 4095; negative sums from reversed contours also
// become 0.
std::int32_t ClipRaw(std::int64_t raw) {
  if (raw < kRawFloor) return 0;
  if (raw > kRawFull) return kRawFull;
  return static_cast<std::int32_t>(raw);
}

// Stores the low 16 bits of w in host byte order; memcpy is used because pixel addresses in a row
// need not be 2-byte aligned.
void Put16(std::uint8_t* p, std::uint32_t w) {
  std::uint16_t v = static_cast<std::uint16_t>(w);
  std::memcpy(p, &v, sizeof v);
}

std::uint16_t Get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Turns the scan converter's area and cover cells into pixels, row by row. Cells are indexed row *
// width + col, and each pixel is the cell's own area plus 64 times the cover summed over the cells
// to its left. Besides the pixels, it writes the two row-end bytes that sit after each row's pixel
// data.
void Sweep(VF5_GlyphSlot* slot, VF5_Bitmap* bm) {
  // A slot with no outline is treated as orientation 1. Orientation -1, which StrokeSimple sets on
  // stroked outlines, negates the cover and uses 63 - area.
  std::int32_t orientation = slot->outline != nullptr && slot->outline->orientation == -1 ? -1 : 1;
  std::int64_t cells = static_cast<std::int64_t>(bm->width) * bm->rows;
  // An empty bitmap, or a cell grid larger than the cell arrays, leaves the bitmap untouched.
  if (bm->width < 1 || bm->rows < 1 || cells > kVf5CellCount) return;
  // vf5_SweepCells only calls this for grey, 565, RGB and BGR, so the fallback of 3 bytes covers
  // RGB and BGR.
  std::int32_t bpp = bm->mode == kVf5ModeGrey ? 1 : bm->mode == kVf5ModeRgb565 ? 2 : 3;
  for (std::int32_t row = 0; row < bm->rows; ++row) {
    std::uint8_t* line = bm->pixels + static_cast<std::int64_t>(row) * bm->pitch;
    std::uint8_t* ends = line + static_cast<std::int64_t>(bm->width) * bpp;
    // The row-end bytes live right after width * bpp pixel bytes, which vf5_BitmapPitch reserves.
    // ends[0] becomes the first covered column and ends[1] the last, and kVf5RowEndNone means none
    // was seen.
    ends[0] = kVf5RowEndNone;
    ends[1] = kVf5RowEndNone;
    std::int64_t sum = 0;
    std::int32_t prev = 0;
    for (std::int32_t col = 0; col < bm->width; ++col) {
      std::int32_t index = row * bm->width + col;
      std::int32_t area = vf5_area_cells[index];
      std::int32_t cover = vf5_cover_cells[index];
      if (orientation == -1) cover = -cover;
      // For example, area 32 with 10 units of cover to the left gives 32 + 640 = 672. With
      // orientation -1 the same cell gives 31 + 640.
      std::int64_t raw = orientation == 1 ? area + 64 * sum : (63 - area) + 64 * sum;
      std::int32_t v = ClipRaw(raw);
      std::uint8_t* px = line + static_cast<std::int64_t>(col) * bpp;
      // These are three tints of the clipped coverage: 255, 207 and 159 parts out of 4096. Full
      // coverage 4095 gives 254, 206 and 158; they shade subpixel edges unevenly.
      std::uint32_t a = static_cast<std::uint32_t>(v * 255) >> 12;
      std::uint32_t b = static_cast<std::uint32_t>(v * 207) >> 12;
      std::uint32_t t = static_cast<std::uint32_t>(v * 159) >> 12;
      std::uint32_t uv = static_cast<std::uint32_t>(v);
      switch (bm->mode) {
        case kVf5ModeRgb:
        case kVf5ModeBgr: {
          bool rgb = bm->mode == kVf5ModeRgb;
          // Cells with no cover change lie between edges, so all three channels get the same grey,
          // v >> 4 (4095 gives 255).
          if (cover == 0) {
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(uv >> 4);
          } else if ((cover < 0) == rgb) {
            px[0] = static_cast<std::uint8_t>(a);
            px[1] = static_cast<std::uint8_t>(b);
            px[2] = static_cast<std::uint8_t>(t);
          } else {
            px[0] = static_cast<std::uint8_t>(t);
            px[1] = static_cast<std::uint8_t>(b);
            px[2] = static_cast<std::uint8_t>(a);
          }
          break;
        }
        case kVf5ModeRgb565: {
          std::uint32_t w;
          if (cover < 0) {
            w = ((uv * 255 >> 4) & 0xF800) | ((uv * 243 >> 9) & ~31u) | (uv * 223 >> 15);
          } else if (cover == 0) {
            // Grey 565 packing takes 5 bits of red, 6 of green and 5 of blue from the 12-bit
            // value. For example, 4095 gives red 31, green 63 and blue 31, which is 0xFFFF.
            w = ((uv >> 6) << 5) | ((uv >> 7) << 11) | (uv >> 7);
          } else {
            w = ((uv * 243 >> 9) & ~31u) | ((uv * 223 >> 15) << 11) | ((uv * 0xFF000u) >> 27);
          }
          Put16(px, w);
          break;
        }
        case kVf5ModeGrey: {
          // Grey mode recomputes coverage at 8-bit scale instead of using v: 4 * sum + area / 16.
          // For example, sum 10 and area 32 give 42. The result replaces v, so the row-end
          // tracking below sees the grey value.
          std::int64_t g = orientation == 1 ? 4 * sum + (area >> 4) : 4 * sum + ((63 - area) >> 4);
          v = g >= 256 ? 255 : g >= kGreyFloor ? static_cast<std::int32_t>(g) : 0;
          px[0] = static_cast<std::uint8_t>(v);
          break;
        }
        default:
          break;
      }
      // ends[0] is set only on the first rising edge. ends[1] is rewritten at every falling edge,
      // so it holds the last run's final column; a run still covered at the row's end does not
      // update it.
      if (v != 0 && prev == 0 && ends[0] == kVf5RowEndNone) ends[0] = static_cast<std::uint8_t>(col);
      if (v == 0 && prev != 0) ends[1] = static_cast<std::uint8_t>(col - 1);
      // The cell's cover is added after its own pixel is computed, so it affects only the pixels
      // to its right.
      sum += cover;
      prev = v;
    }
  }
}

// Box blur. Each source sample is divided by divisor after adding bias, and that share is added to
// every pixel of a span-by-span square in a bitmap grown by grow on each side. The result then
// replaces bm's pixels and geometry in place. Modes other than grey, RGB and BGR are left
// unchanged.
void Blur(VF5_Bitmap* bm, std::int32_t grow, std::int32_t bias, std::int32_t divisor) {
  if (bm == nullptr || bm->pixels == nullptr) return;
  std::int32_t channels;
  if (bm->mode == kVf5ModeRgb || bm->mode == kVf5ModeBgr) {
    channels = 3;
  } else if (bm->mode == kVf5ModeGrey) {
    channels = 1;
  } else {
    return;  // blur is defined for the coverage modes only
  }
  std::int32_t span = 2 * grow + 1;
  // The grown bitmap starts grow pixels further left and grow pixels higher, since top counts
  // upward from the baseline.
  VF5_Bitmap* nb = vf5_BitmapNew(bm->pool, bm->left - grow, bm->top + grow, bm->width + 2 * grow,
                                 bm->rows + 2 * grow, bm->mode);
  // If allocation fails, bm is kept exactly as it was.
  if (nb == nullptr || nb->pixels == nullptr) {
    vf5_BitmapFree(nb);
    return;
  }
  for (std::int32_t r = 0; r < bm->rows; ++r) {
    const std::uint8_t* src = bm->pixels + static_cast<std::int64_t>(r) * bm->pitch;
    for (std::int32_t c = 0; c < bm->width; ++c) {
      for (std::int32_t ch = 0; ch < channels; ++ch) {
        std::uint8_t share = static_cast<std::uint8_t>((src[c * channels + ch] + bias) / divisor);
        if (share == 0) continue;
        for (std::int32_t dy = 0; dy < span; ++dy) {
          // Source pixel (r, c) spreads over destination rows r..r+2*grow and columns c..c+2*grow,
          // which centres it at (r+grow, c+grow) in the grown bitmap. Only the pixel bytes are
          // touched, not the row-end bytes.
          std::uint8_t* dst = nb->pixels + static_cast<std::int64_t>(r + dy) * nb->pitch;
          for (std::int32_t dx = 0; dx < span; ++dx) dst[(c + dx) * channels + ch] += share;
        }
      }
    }
  }
  // Only nb's header is freed; its pixel buffer is handed to bm, so callers holding bm keep a
  // valid pointer.
  vf5_Free(bm->pool, bm->pixels);
  bm->left = nb->left;
  bm->top = nb->top;
  bm->width = nb->width;
  bm->rows = nb->rows;
  bm->pitch = nb->pitch;
  // The pixels no longer match any cached glyph, so the cache key is cleared.
  bm->cacheKey = 0;
  bm->pixels = nb->pixels;
  vf5_Free(nb->pool, nb);
}

}  // namespace

// A new slot starts with a 20 by 20 size record and RGB rendering. If the size record cannot be
// allocated, the slot is freed and null is returned.
VF5_GlyphSlot* vf5_SlotCreate(VF5_Pool* pool) {
  auto* slot = static_cast<VF5_GlyphSlot*>(vf5_Alloc(pool, sizeof(VF5_GlyphSlot)));
  if (slot == nullptr) return nullptr;
  slot->size = vf5_NewSizeRecord(pool, kVf5SlotStartPixels, kVf5SlotStartPixels);
  if (slot->size == nullptr) {
    vf5_Free(pool, slot);
    return nullptr;
  }
  slot->renderMode = kVf5ModeRgb;
  slot->pool = pool;
  return slot;
}

// The bitmap, both work arrays and the size record are owned and freed here; the outline is not
// freed.
void vf5_SlotFree(VF5_GlyphSlot* slot) {
  if (slot == nullptr) return;
  vf5_BitmapFree(slot->bitmap);
  vf5_Free(slot->pool, slot->work1);
  vf5_Free(slot->pool, slot->work2);
  vf5_Free(slot->pool, slot->size);
  vf5_Free(slot->pool, slot);
}

void vf5_SlotSetRenderMode(VF5_GlyphSlot* slot, std::int32_t mode) {
  if (slot != nullptr) slot->renderMode = mode;
}

void vf5_SlotSetOutline(VF5_GlyphSlot* slot, VF5_Outline* outline) {
  if (slot != nullptr) slot->outline = outline;
}

// The slot's size record is overwritten and the slot's outline is rescaled to the new pixel size.
// A null slot, size or size record does nothing.
void vf5_SlotSetPixelSize(VF5_GlyphSlot* slot, const VF5_SizePair* size) {
  if (slot == nullptr || size == nullptr || slot->size == nullptr) return;
  *slot->size = *size;
  vf5_OutlineScaleToPixels(slot->outline, size->width, size->height);
}

VF5_SizePair* vf5_NewSizeRecord(VF5_Pool* pool, std::int32_t width, std::int32_t height) {
  auto* pair = static_cast<VF5_SizePair*>(vf5_Alloc(pool, sizeof(VF5_SizePair)));
  if (pair != nullptr) *pair = {width, height};
  return pair;
}

// Bgr32 and Mono bitmaps are never swept, and a slot without a bitmap or pixels is ignored.
void vf5_SweepCells(VF5_GlyphSlot* slot) {
  if (slot == nullptr || slot->bitmap == nullptr || slot->bitmap->pixels == nullptr) return;
  std::int32_t mode = slot->bitmap->mode;
  if (mode == kVf5ModeRgb || mode == kVf5ModeBgr || mode == kVf5ModeRgb565 || mode == kVf5ModeGrey) {
    Sweep(slot, slot->bitmap);
  }
}

// Byte-per-channel modes reserve kVf5RowEndBytes extra bytes per row, while mono packs 8 pixels
// per byte, rounded up, with no extras. For example, width 10 gives 32 bytes for RGB and 2 for
// mono.
std::int64_t vf5_BitmapPitch(std::int32_t mode, std::int32_t width) {
  std::int64_t w = width;
  switch (mode) {
    case kVf5ModeBgr32: return 4 * w + kVf5RowEndBytes;
    case kVf5ModeRgb:
    case kVf5ModeBgr: return 3 * w + kVf5RowEndBytes;
    case kVf5ModeRgb565: return 2 * w + kVf5RowEndBytes;
    case kVf5ModeGrey: return w + kVf5RowEndBytes;
    case kVf5ModeMono: return (w + 7) >> 3;
    default: return 0;
  }
}

VF5_Bitmap* vf5_BitmapNew(VF5_Pool* pool, std::int32_t left, std::int32_t top, std::int32_t width,
                          std::int32_t rows, std::int32_t mode) {
  std::int64_t pitch = vf5_BitmapPitch(mode, width);
  // Pitch and total size must fit in int32, because the pool allocator takes an int32 size.
  if (pitch > INT32_MAX || pitch < INT32_MIN) return nullptr;
  std::int64_t bytes = pitch * rows;
  if (bytes > INT32_MAX) return nullptr;
  auto* bm = static_cast<VF5_Bitmap*>(vf5_Alloc(pool, sizeof(VF5_Bitmap)));
  if (bm == nullptr) return nullptr;
  bm->mode = mode;
  bm->left = left;
  bm->top = top;
  bm->width = width;
  bm->rows = rows;
  bm->pitch = static_cast<std::int32_t>(pitch);
  bm->pool = pool;
  // A zero or negative width or row count gives a header with no pixel allocation, which the Sweep
  // and Blur guards accept.
  if (bytes > 0 && width > 0 && rows > 0) {
    bm->pixels = static_cast<std::uint8_t*>(vf5_Alloc(pool, static_cast<std::int32_t>(bytes)));
    if (bm->pixels == nullptr) {
      vf5_Free(pool, bm);
      return nullptr;
    }
  }
  return bm;
}

void vf5_BitmapFree(VF5_Bitmap* bm) {
  if (bm == nullptr) return;
  vf5_Free(bm->pool, bm->pixels);
  vf5_Free(bm->pool, bm);
}

// Copies the header and duplicates the pitch * rows pixel bytes into a new buffer. The cache key
// is cleared so the copy is not mistaken for the cached original. If the buffer cannot be
// allocated, the copy is freed and null is returned.
VF5_Bitmap* vf5_BitmapClone(const VF5_Bitmap* bm) {
  if (bm == nullptr) return nullptr;
  auto* c = static_cast<VF5_Bitmap*>(vf5_Alloc(bm->pool, sizeof(VF5_Bitmap)));
  if (c == nullptr) return nullptr;
  *c = *bm;
  c->cacheKey = 0;
  c->pixels = nullptr;
  std::int64_t bytes = static_cast<std::int64_t>(bm->pitch) * bm->rows;
  if (bm->pixels != nullptr && bytes > 0) {
    c->pixels = static_cast<std::uint8_t*>(vf5_AllocRaw(bm->pool, static_cast<std::int32_t>(bytes)));
    if (c->pixels == nullptr) {
      vf5_Free(bm->pool, c);
      return nullptr;
    }
    std::memcpy(c->pixels, bm->pixels, static_cast<std::size_t>(bytes));
  }
  return c;
}

// If the mode is unchanged, this returns a clone that keeps the cache key. Otherwise it builds a
// new bitmap and translates pixels from 565, grey or Bgr32 sources. For RGB, BGR or mono sources,
// or a mono target, the new bitmap is returned with its pixels not written.
VF5_Bitmap* vf5_BitmapConvert(const VF5_Bitmap* bm, std::int32_t mode) {
  if (bm == nullptr) return nullptr;
  if (bm->mode == mode) {
    VF5_Bitmap* c = vf5_BitmapClone(bm);
    if (c != nullptr) c->cacheKey = bm->cacheKey;
    return c;
  }
  VF5_Bitmap* nb = vf5_BitmapNew(bm->pool, bm->left, bm->top, bm->width, bm->rows, mode);
  if (nb == nullptr || nb->pixels == nullptr || bm->pixels == nullptr) return nb;
  auto bytesPer = [](std::int32_t m) -> std::int32_t {
    switch (m) {
      case kVf5ModeBgr32: return 4;
      case kVf5ModeRgb:
      case kVf5ModeBgr: return 3;
      case kVf5ModeRgb565: return 2;
      case kVf5ModeGrey: return 1;
      default: return 0;
    }
  };
  std::int32_t sb = bytesPer(bm->mode);
  std::int32_t db = bytesPer(mode);
  if (sb == 0 || db == 0) return nb;
  for (std::int32_t r = 0; r < bm->rows; ++r) {
    const std::uint8_t* s = bm->pixels + static_cast<std::int64_t>(r) * bm->pitch;
    std::uint8_t* d = nb->pixels + static_cast<std::int64_t>(r) * nb->pitch;
    for (std::int32_t c = 0; c < bm->width; ++c, s += sb, d += db) {
      if (bm->mode == kVf5ModeRgb565) {
        std::uint32_t w = Get16(s);
        // Each 565 field is widened to 8 bits with its low bits filled with ones. So 0xFFFF gives
        // 255, 255, 255, and 0 gives 7, 3, 7.
        std::uint32_t R = ((w >> 11) << 3) | 7, G = (((w >> 5) & 0x3F) << 2) | 3, B = ((w & 0x1F) << 3) | 7;
        if (mode == kVf5ModeBgr32) {
          // Bgr32 stores blue first with a zero fourth byte; RGB and BGR targets both receive red,
          // green, blue in that order.
          d[0] = static_cast<std::uint8_t>(B); d[1] = static_cast<std::uint8_t>(G); d[2] = static_cast<std::uint8_t>(R); d[3] = 0;
        } else if (mode == kVf5ModeRgb || mode == kVf5ModeBgr) {
          d[0] = static_cast<std::uint8_t>(R); d[1] = static_cast<std::uint8_t>(G); d[2] = static_cast<std::uint8_t>(B);
        } else if (mode == kVf5ModeGrey) {
          // Grey is the mean of the three channels, rounded by adding 1 before dividing by 3.
          d[0] = static_cast<std::uint8_t>((G + R + B + 1) / 3);
        }
      } else if (bm->mode == kVf5ModeGrey) {
        std::uint32_t y = s[0];
        if (mode == kVf5ModeBgr32) {
          d[0] = d[1] = d[2] = static_cast<std::uint8_t>(y); d[3] = 0;
        } else if (mode == kVf5ModeRgb || mode == kVf5ModeBgr) {
          d[0] = d[1] = d[2] = static_cast<std::uint8_t>(y);
        } else if (mode == kVf5ModeRgb565) {
          Put16(d, (((y >> 2) << 5) + ((y >> 3) << 11)) | (y >> 3));
        }
      } else if (bm->mode == kVf5ModeBgr32) {
        // In a Bgr32 source, b0 is blue, b1 green and b2 red.
        std::uint32_t b0 = s[0], b1 = s[1], b2 = s[2];
        if (mode == kVf5ModeRgb565) {
          Put16(d, ((b2 >> 3) << 11) | ((b1 >> 2) << 5) | (b0 >> 3));
        } else if (mode == kVf5ModeGrey) {
          d[0] = static_cast<std::uint8_t>((b1 + b2 + b0 + 1) / 3);
        } else if (mode == kVf5ModeRgb || mode == kVf5ModeBgr) {
          d[0] = static_cast<std::uint8_t>(b2); d[1] = static_cast<std::uint8_t>(b1); d[2] = static_cast<std::uint8_t>(b0);
        }
      }
    }
  }
  return nb;
}

// (255 + 4) / 9 = 28, and 9 shares of 28 total 252, so no 8-bit destination can wrap.
void vf5_Blur3(VF5_Bitmap* bitmap) { Blur(bitmap, 1, 4, 9); }
// (255 + 13) / 25 = 10, and 25 shares of 10 total 250, so the sums again stay within 8 bits.
void vf5_Blur5(VF5_Bitmap* bitmap) { Blur(bitmap, 2, 13, 25); }
