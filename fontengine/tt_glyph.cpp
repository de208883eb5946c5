// Glyph outline loader (see tt_glyph.h).
//
// glyf entry (big-endian): i16 numberOfContours, i16 xMin, yMin, xMax, yMax, then
//   simple:    u16 endPtsOfContours[n], u16 instructionLength, instructions,
//              flags (bit 3 repeat: next byte is a count), x deltas, y deltas
//   composite: records of u16 flags, u16 glyphIndex, args (bit 0: two i16, else
//              two i8), then bit 3: F2Dot14 scale | bit 6: x, y scale |
//              bit 7: xscale, scale01, scale10, yscale; bit 5: more follow
#include "tt_glyph.h"

#include <cstring>

// Loads one glyph from the glyf table into a pool-allocated outline. LoadGlyph reads the glyph's
// bytes through the stream and parses the ten-byte header with a bounds-checked Reader, then
// passes simple glyphs to LoadSimple and composite glyphs to LoadComposite. LoadComposite calls
// LoadGlyph again for each component, and every call shares one LoadContext, so the whole tree
// counts against one load budget while depth is capped separately. While vf5_loader_flag is 0,
// each loaded component's offset and matrix are applied to the points under it. Short or malformed
// data gives an empty outline rather than null.
std::uint32_t vf5_loader_flag = 0;

namespace {

// Five i16 fields, numberOfContours and the bounding box; a glyph shorter than this returns with
// only its identity fields set.
constexpr std::uint32_t kGlyphHeaderBytes = 10;
constexpr std::uint8_t kFlagOnCurve = 0x01;
constexpr std::uint8_t kFlagXShort = 0x02;
constexpr std::uint8_t kFlagYShort = 0x04;
constexpr std::uint8_t kFlagRepeat = 0x08;
constexpr std::uint8_t kFlagXSame = 0x10;
constexpr std::uint8_t kFlagYSame = 0x20;
constexpr std::uint16_t kCompArgsWords = 0x0001;
constexpr std::uint16_t kCompScale = 0x0008;
constexpr std::uint16_t kCompMore = 0x0020;
constexpr std::uint16_t kCompXYScale = 0x0040;
constexpr std::uint16_t kCompTwoByTwo = 0x0080;
// Union of kCompScale, kCompXYScale and kCompTwoByTwo (0x08 | 0x40 | 0x80); if any of them is set,
// TransformPoints applies the matrix as well as the offset.
constexpr std::uint32_t kCompTransformMask = 0xC8;
// Starting value for the leftmost-point search; only a point with a smaller x becomes a candidate.
constexpr std::int32_t kOrientationStartX = 32768;
// F2Dot14 has 14 fraction bits and 16.16 has 16, so multiplying by 4 converts: 0x4000 (1.0)
// becomes 0x10000.
constexpr std::int32_t kF2Dot14To16Dot16 = 4;

// Shared by every LoadGlyph call under one tt_font_LoadGlyph; loads counts the glyphs visited and
// is checked against kTtMaxComponentLoads.
struct LoadContext {
  std::int32_t loads;
};

// Cursor over one glyph's bytes. After a read fails, ok stays false and every later read returns
// 0, so a parser can read several values and check ok once.
struct Reader {
  const std::uint8_t* p;
  std::uint32_t n;
  std::uint32_t pos;
  bool ok = true;
  // Written as n - pos >= k rather than pos + k <= n so that a large k cannot wrap the sum.
  bool has(std::uint32_t k) const { return ok && pos <= n && n - pos >= k; }
  std::uint8_t u8() {
    if (!has(1)) {
      ok = false;
      return 0;
    }
    return p[pos++];
  }
  std::uint16_t u16() {
    if (!has(2)) {
      ok = false;
      return 0;
    }
    std::uint16_t v = static_cast<std::uint16_t>((p[pos] << 8) | p[pos + 1]);
    pos += 2;
    return v;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
};

// Rebuilds the outline arrays with zero points and zero contours.
void MakeEmpty(VF5_Outline* o) {
  vf5_OutlineArrays(o, 0, 0, 0);
}

// MakeEmpty resets the whole outline, so the identity fields and the raw buffer are saved and put
// back; LoadGlyph still needs rawData afterwards so it can free it.
void ResetToEmpty(VF5_Outline* o) {
  std::uint32_t glyph = o->glyphIndex;
  tt_font* face = o->face;
  std::uint32_t upem = o->unitsPerEm;
  std::uint8_t* raw = o->rawData;
  std::uint32_t rawSize = o->rawSize;
  MakeEmpty(o);
  o->glyphIndex = glyph;
  o->face = face;
  o->unitsPerEm = upem;
  o->rawData = raw;
  o->rawSize = rawSize;
}

// Takes the leftmost point of any contour with three or more points and compares the angles to its
// previous and next neighbours on that contour, giving -1 or 1. It also gives 1 when there are no
// points or no such contour.
std::int32_t Orientation(const VF5_Outline* o) {
  if (o->pointCount < 1) return 1;
  std::int32_t best = -1, bestFirst = 0, bestLast = 0;
  std::int32_t minX = kOrientationStartX;
  std::int32_t first = 0;
  for (std::int32_t k = 0; k < o->contourCount; ++k) {
    std::int32_t last = o->contourEnds[k];
    if (last - first + 1 >= 3) {
      for (std::int32_t i = first; i <= last; ++i) {
        if (o->x[i] < minX) {
          minX = o->x[i];
          best = i;
          bestFirst = first;
          bestLast = last;
        }
      }
    }
    first = last + 1;
  }
  if (best < 0) return 1;
  // Neighbours wrap within the contour: at the contour's first point prev is its last point, and
  // at its last point next is its first.
  std::int32_t prev = best == bestFirst ? bestLast : best - 1;
  std::int32_t next = best == bestLast ? bestFirst : best + 1;
  VF5_Angle a = vf5_Atan2(vf5_WrapSub(o->x[prev], o->x[best]), vf5_WrapSub(o->y[prev], o->y[best]));
  VF5_Angle b = vf5_Atan2(vf5_WrapSub(o->x[next], o->x[best]), vf5_WrapSub(o->y[next], o->y[best]));
  return a > b ? -1 : 1;
}

// Called with the reader just past the header and contourCount >= 1; on any failure the outline is
// reset to empty.
void LoadSimple(VF5_Outline* o, Reader& r) {
  std::int32_t contours = o->contourCount;
  if (!r.has(2u * static_cast<std::uint32_t>(contours))) return ResetToEmpty(o);
  // Ends go into a temporary buffer first because the point count that sizes the outline arrays is
  // the last end plus one.
  std::int16_t* ends = static_cast<std::int16_t*>(vf5_AllocRaw(o->pool, contours * 2));
  if (ends == nullptr) return ResetToEmpty(o);
  std::int32_t prevEnd = -1;
  bool ascending = true;
  for (std::int32_t k = 0; k < contours; ++k) {
    std::int32_t e = r.u16();
    // An equal or smaller end is rejected; for example ends 3, 3 would describe an empty contour.
    if (e <= prevEnd) ascending = false;
    ends[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(e));
    prevEnd = e;
  }
  // Point indices are kept in signed 16 bits; contours must run forward.
  if (!ascending || prevEnd > INT16_MAX) {
    vf5_Free(o->pool, ends);
    return ResetToEmpty(o);
  }
  // For example, ends 3 and 9 give 10 points: contour 0 covers 0..3 and contour 1 covers 4..9.
  std::int32_t points = prevEnd + 1;
  std::uint32_t instructions = r.u16();
  if (!r.has(instructions)) {
    vf5_Free(o->pool, ends);
    return ResetToEmpty(o);
  }
  // Hinting instructions are skipped, not kept.
  r.pos += instructions;
  vf5_OutlineArrays(o, 1, points, contours);
  if (o->x == nullptr || o->y == nullptr || o->tags == nullptr || o->contourEnds == nullptr) {
    vf5_Free(o->pool, ends);
    return ResetToEmpty(o);
  }
  std::memcpy(o->contourEnds, ends, static_cast<std::size_t>(contours) * 2);
  vf5_Free(o->pool, ends);
  // Flags first (stored in tags, reduced to the on-curve bit at the end).
  for (std::int32_t i = 0; i < points && r.ok;) {
    std::uint8_t f = r.u8();
    o->tags[i++] = f;
    // A repeat flag is followed by a count of extra copies: flag 0x09 followed by 2 fills three
    // points. The inner loop stops at points, so a large count cannot write past the array.
    if (f & kFlagRepeat) {
      std::uint32_t count = r.u8();
      for (; count > 0 && i < points; --count) o->tags[i++] = f;
    }
  }
  // Deltas accumulate into absolute values. A short delta is one unsigned byte and the Same bit
  // marks it positive. Same without Short repeats the previous value. Neither bit means an i16
  // delta follows. Example: v 100, Short only, byte 20 gives 80.
  std::int32_t v = 0;
  for (std::int32_t i = 0; i < points && r.ok; ++i) {
    std::uint8_t f = o->tags[i];
    if (f & kFlagXShort) {
      std::int32_t d = r.u8();
      v = (f & kFlagXSame) ? v + d : v - d;
    } else if (!(f & kFlagXSame)) {
      v += r.i16();
    }
    o->x[i] = v;
  }
  // The same rules apply to y using the YShort and YSame bits, with the running value starting
  // again from 0.
  v = 0;
  for (std::int32_t i = 0; i < points && r.ok; ++i) {
    std::uint8_t f = o->tags[i];
    if (f & kFlagYShort) {
      std::int32_t d = r.u8();
      v = (f & kFlagYSame) ? v + d : v - d;
    } else if (!(f & kFlagYSame)) {
      v += r.i16();
    }
    o->y[i] = v;
  }
  if (!r.ok) return ResetToEmpty(o);  // the glyph's data runs short
  for (std::int32_t i = 0; i < points; ++i) o->tags[i] &= kFlagOnCurve;
  o->pointCount = points;
  // pointCount must be set first, because Orientation returns 1 when pointCount is below 1.
  o->orientation = Orientation(o);
}

// Forward declaration: LoadComposite and LoadGlyph call each other.
VF5_Outline* LoadGlyph(tt_font* face, VF5_Stream* stream, std::uint32_t g, std::int32_t depth, LoadContext* ctx);

// Adds records until one lacks kCompMore. A short record stops the loop but keeps the components
// already read, so a truncated composite loads partially instead of empty.
void LoadComposite(tt_font* face, VF5_Stream* stream, VF5_Outline* o, Reader& r, std::int32_t depth,
                   LoadContext* ctx) {
  o->composite = 1;
  std::uint16_t flags;
  do {
    if (!r.has(4)) return;
    flags = r.u16();
    std::uint16_t glyph = r.u16();
    std::uint32_t argBytes = (flags & kCompArgsWords) ? 4 : 2;
    // Only the first transform bit that is set counts, in the order scale, xy-scale, 2x2, which is
    // the same order the reads below use.
    std::uint32_t xformBytes = (flags & kCompScale) ? 2 : (flags & kCompXYScale) ? 4 : (flags & kCompTwoByTwo) ? 8 : 0;
    if (!r.has(argBytes + xformBytes)) return;  // keep the components read so far
    std::int32_t dx, dy;
    if (flags & kCompArgsWords) {
      dx = r.i16();
      dy = r.i16();
    } else {
      // Byte arguments are signed offsets.
      dx = static_cast<std::int8_t>(r.u8());
      dy = static_cast<std::int8_t>(r.u8());
    }
    VF5_Matrix m = {kVf5One, 0, 0, kVf5One, 0, 0};
    if (flags & kCompScale) {
      m.xx = m.yy = r.i16() * kF2Dot14To16Dot16;
    } else if (flags & kCompXYScale) {
      m.xx = r.i16() * kF2Dot14To16Dot16;
      m.yy = r.i16() * kF2Dot14To16Dot16;
    } else if (flags & kCompTwoByTwo) {
      std::int32_t xscale = r.i16() * kF2Dot14To16Dot16;
      std::int32_t scale01 = r.i16() * kF2Dot14To16Dot16;
      std::int32_t scale10 = r.i16() * kF2Dot14To16Dot16;
      std::int32_t yscale = r.i16() * kF2Dot14To16Dot16;
      // scale10 takes the second slot and scale01 the third, so TransformPoints computes x' =
      // x*xscale + y*scale10 and y' = x*scale01 + y*yscale.
      m = {xscale, scale10, scale01, yscale, 0, 0};
    }
    auto* c = static_cast<VF5_Component*>(vf5_Alloc(face->pool, sizeof(VF5_Component)));
    if (c == nullptr) return;
    c->glyphIndex = glyph;
    c->flags = flags;
    c->offsetX = dx;
    c->offsetY = dy;
    c->matrix = m;
    c->pool = face->pool;
    // Pushed onto the head, so the list runs newest first.
    c->next = o->components;
    o->components = c;
    o->componentCount += 1;
    // Past the depth or load limit the component is still recorded, but LoadGlyph is not called to
    // load its outline.
    if (depth + 1 < kTtMaxComponentDepth && ctx->loads < kTtMaxComponentLoads) {
      c->outline = LoadGlyph(face, stream, glyph, depth + 1, ctx);
    }
    if (c->outline != nullptr) {
      // The composite takes the orientation of the last component that loaded an outline.
      o->orientation = c->outline->orientation;
      // Applies c's own offset and matrix to its outline, descending through nested composites to
      // their simple outlines. Nested components were already moved during their own load, so the
      // innermost transforms are applied first.
      if (vf5_loader_flag == 0) tt_font_TransformComponent(c, c, 0);
    }
  } while (flags & kCompMore);
}

VF5_Outline* LoadGlyph(tt_font* face, VF5_Stream* stream, std::uint32_t g, std::int32_t depth, LoadContext* ctx) {
  // An out-of-range index returns null before a load is counted.
  if (face == nullptr || face->maxp == nullptr || g >= face->maxp->numGlyphs) return nullptr;
  // Counted before anything can fail, so a failing load still uses up budget.
  ctx->loads += 1;
  auto* o = static_cast<VF5_Outline*>(vf5_Alloc(face->pool, sizeof(VF5_Outline)));
  if (o == nullptr) return nullptr;
  std::int32_t length = 0;
  std::uint32_t offset = tt_font_GetGlyphLocation(face, stream, g, &length);
  o->glyphIndex = g & 0xFFFF;
  o->unitsPerEm = face->head->unitsPerEm;
  o->face = face;
  o->pool = face->pool;
  // Glyphs with no header, such as loca length 0, return with only the identity fields set.
  if (length < static_cast<std::int32_t>(kGlyphHeaderBytes)) return o;  // empty glyph
  o->rawData = static_cast<std::uint8_t*>(vf5_AllocRaw(face->pool, length));
  if (o->rawData == nullptr) return o;
  o->rawSize = static_cast<std::uint32_t>(length);
  std::memset(o->rawData, 0, o->rawSize);
  // The offset from loca is relative to the glyf table; if the seek or read fails, an outline with
  // no contours is returned.
  if (vf5_StreamSeek(stream, static_cast<std::int32_t>(face->glyfOffset + offset)) != 0 ||
      vf5_StreamRead(stream, length, o->rawData) != length) {
    vf5_Free(face->pool, o->rawData);
    o->rawData = nullptr;
    o->rawSize = 0;
    return o;
  }
  Reader r{o->rawData, o->rawSize, 0};
  o->contourCount = r.i16();
  o->xMin = r.i16();
  o->yMin = r.i16();
  o->xMax = r.i16();
  o->yMax = r.i16();
  if (o->contourCount >= 1) {
    LoadSimple(o, r);
  } else if (o->contourCount < 0) {
    LoadComposite(face, stream, o, r, depth, ctx);
  }  // 0 contours: an empty outline
  // Raw bytes are needed only while parsing; the result lives in the arrays and the components.
  vf5_Free(face->pool, o->rawData);
  o->rawData = nullptr;
  o->rawSize = 0;
  return o;
}

// The matrix is applied only when a transform flag is set, and the offset is always added
// afterwards. Example: an offset-only component with dx 50 moves x from 10 to 60.
void TransformPoints(const VF5_Component* c, VF5_Outline* o) {
  if (o == nullptr || o->x == nullptr || o->y == nullptr) return;
  const VF5_Matrix& m = c->matrix;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    std::int32_t x = o->x[i], y = o->y[i];
    if (c->flags & kCompTransformMask) {
      std::int32_t nx = vf5_WrapAdd(vf5_MulFix(x, m.xx), vf5_MulFix(y, m.xy));
      std::int32_t ny = vf5_WrapAdd(vf5_MulFix(x, m.yx), vf5_MulFix(y, m.yy));
      x = nx;
      y = ny;
    }
    o->x[i] = vf5_WrapAdd(x, c->offsetX);
    o->y[i] = vf5_WrapAdd(y, c->offsetY);
  }
}

}  // namespace

// A fresh context, so the load budget is counted per top-level glyph.
VF5_Outline* tt_font_LoadGlyph(tt_font* face, VF5_Stream* stream, std::uint32_t glyph) {
  LoadContext ctx{0};
  return LoadGlyph(face, stream, glyph, 0, &ctx);
}

// c supplies the transform and t is the component whose outline receives it. The recursion is
// bounded by depth and, at each level, by componentCount.
void tt_font_TransformComponent(VF5_Component* c, VF5_Component* t, std::int32_t depth) {
  if (c == nullptr || t == nullptr || t->outline == nullptr || depth > kTtMaxComponentDepth) return;
  VF5_Outline* o = t->outline;
  if (o->composite) {
    std::int32_t n = 0;
    for (VF5_Component* k = o->components; k != nullptr && n < o->componentCount; k = k->next, ++n) {
      tt_font_TransformComponent(c, k, depth + 1);
    }
    return;
  }
  TransformPoints(c, o);
}

// Adds to *contours and *points, which the caller must initialise. A composite adds the totals of
// its components, and a component with no outline adds nothing.
void tt_font_CountOutline(const VF5_Outline* o, std::int32_t* contours, std::int32_t* points) {
  if (o == nullptr) return;
  if (o->contourCount == -1 || o->composite) {
    std::int32_t n = 0;
    for (const VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      tt_font_CountOutline(c->outline, contours, points);
    }
    return;
  }
  if (o->contourCount > 0) *contours += o->contourCount;
  if (o->pointCount > 0) *points += o->pointCount;
}
