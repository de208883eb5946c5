// Outline record operations: moves, transforms, synthetic slant and bold,
// copies and freeing (see vf5_outline.h).
#include "vf5_outline.h"

#include <cstring>

namespace {

// The forward shear adds floor(3y/16) to x: y = 100 adds 18, and y = -100 adds -19 because the
// shift rounds down.
constexpr std::int32_t kObliqueNumerator = 3;   // x += floor(3y / 16)
constexpr std::int32_t kObliqueDenominatorShift = 4;
// Corners whose half-turn cosine lies within plus or minus this value count as spikes and get no
// bisector offset.
constexpr VF5_Fixed kSpikeCosLimit = 16383;     // |cos(turn/2)| at most this: a spike

// Keeps the low 16 bits as a signed value, so 70000 becomes 4464.
std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The 64-bit product keeps 3y from overflowing. The backward shear negates before shifting, so y =
// 100 gives -19, and a forward pass followed by a backward pass moves that point by -1.
std::int32_t FloorShear(std::int32_t y, bool back) {
  std::int64_t t = static_cast<std::int64_t>(y) * kObliqueNumerator;
  if (back) t = -t;
  return static_cast<std::int32_t>(t >> kObliqueDenominatorShift);  // arithmetic: floor
}

// Only grows the parent's box; the parent's old bounds are never reset.
void WidenBox(VF5_Outline* parent, const VF5_Outline* child) {
  if (child->xMin < parent->xMin) parent->xMin = child->xMin;
  if (child->yMin < parent->yMin) parent->yMin = child->yMin;
  if (child->xMax > parent->xMax) parent->xMax = child->xMax;
  if (child->yMax > parent->yMax) parent->yMax = child->yMax;
}

// Box from the outline's own points; composites recurse into components and
// widen the parent's box after each one.
void RecomputeBox(VF5_Outline* o) {
  // A composite's own points are ignored. The walk stops at a null link or after componentCount
  // components, whichever comes first.
  if (o->components != nullptr) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      if (c->outline == nullptr) continue;
      RecomputeBox(c->outline);
      WidenBox(o, c->outline);
    }
    return;
  }
  // Empty outlines and outlines with missing arrays get the box -1..0 on both axes.
  if (o->pointCount < 1 || o->x == nullptr || o->y == nullptr) {
    o->xMin = o->yMin = -1;
    o->xMax = o->yMax = 0;
    return;
  }
  std::int32_t lx = o->x[0], hx = o->x[0], ly = o->y[0], hy = o->y[0];
  for (std::int32_t i = 1; i < o->pointCount; ++i) {
    if (o->x[i] < lx) lx = o->x[i];
    if (o->x[i] > hx) hx = o->x[i];
    if (o->y[i] < ly) ly = o->y[i];
    if (o->y[i] > hy) hy = o->y[i];
  }
  // Bounds are cut to the 16-bit box fields.
  o->xMin = Low16(lx);
  o->yMin = Low16(ly);
  o->xMax = Low16(hx);
  o->yMax = Low16(hy);
}

// Composites shear every component outline. Leaves shift each x by the shear of its own y and
// leave y unchanged.
void Shear(VF5_Outline* o, bool back) {
  if (o->components != nullptr) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      if (c->outline != nullptr) Shear(c->outline, back);
    }
  } else if (o->x != nullptr && o->y != nullptr) {
    for (std::int32_t i = 0; i < o->pointCount; ++i) o->x[i] = vf5_WrapAdd(o->x[i], FloorShear(o->y[i], back));
  }
}

// Offset of a point along its corner bisector (the emboldening rule).
// Returns false for a spike, which is not pushed out.
bool BisectorOffset(std::int32_t inX, std::int32_t inY, std::int32_t outX, std::int32_t outY,
                    std::int32_t orientation, VF5_Fixed strength, bool spikeTest, VF5_Vector* offset,
                    VF5_Fixed* cosHalf) {
  // a is the incoming edge's direction, t its difference to the outgoing edge's direction, and h
  // half of that; c = cos(h) is also returned through cosHalf.
  VF5_Angle a = vf5_Atan2(inX, inY);
  VF5_Angle t = vf5_AngleDiff(a, vf5_Atan2(outX, outY));
  VF5_Angle h = t / 2;
  VF5_Fixed c = vf5_Cos(h);
  *cosHalf = c;
  if (spikeTest && !(c < -kSpikeCosLimit || c > kSpikeCosLimit)) {
    *offset = {0, 0};
    return false;
  }
  // Dividing by cos(h) gives the miter length, so moving along the bisector normal by
  // strength/cos(h) offsets both adjacent edges by strength.
  VF5_Fixed length = vf5_DivFix(strength, c);
  // Orientation 1 adds 90 degrees to the bisector direction; any other orientation, including 0,
  // subtracts 90.
  VF5_Angle dir = orientation == 1 ? a + h + kVf5Angle90 : a + h - kVf5Angle90;
  vf5_VectorFromPolarRef(offset, &length, dir);
  return true;
}

// Each point moves by s on both axes plus its bisector offset. A spike still gets the plain shift,
// because its offset comes back zeroed.
void EmboldenSimple(VF5_Outline* o, std::int32_t s) {
  if (o->x == nullptr || o->y == nullptr || o->contourEnds == nullptr) return;
  std::int32_t first = 0;
  for (std::int32_t k = 0; k < o->contourCount; ++k) {
    std::int32_t last = o->contourEnds[k];
    // A contour end past the point array is clamped to the last point. A contour that ends before
    // its start is skipped without advancing first.
    if (last >= o->pointCount) last = o->pointCount - 1;
    if (last < first) continue;
    // prev carries the previous point's unmoved coordinates, and the first point is saved up
    // front. Each point is overwritten before its successor reads it, and before the last point
    // reads first as its next neighbour.
    std::int32_t firstX = o->x[first], firstY = o->y[first];
    std::int32_t prevX = o->x[last], prevY = o->y[last];
    for (std::int32_t i = first; i <= last; ++i) {
      std::int32_t curX = o->x[i], curY = o->y[i];
      std::int32_t nextX = i == last ? firstX : o->x[i + 1];
      std::int32_t nextY = i == last ? firstY : o->y[i + 1];
      VF5_Vector off;
      VF5_Fixed c;
      BisectorOffset(vf5_WrapSub(curX, prevX), vf5_WrapSub(curY, prevY), vf5_WrapSub(nextX, curX),
                     vf5_WrapSub(nextY, curY), o->orientation, s, true, &off, &c);
      o->x[i] = vf5_WrapAdd(vf5_WrapAdd(curX, s), off.x);
      o->y[i] = vf5_WrapAdd(vf5_WrapAdd(curY, s), off.y);
      prevX = curX;
      prevY = curY;
    }
    first = last + 1;
  }
}

// Components are emboldened and the parent's box is widened after each one; a leaf is emboldened
// and its box is recomputed from the moved points.
void EmboldenAny(VF5_Outline* o, std::int32_t s) {
  if (o->components != nullptr) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      if (c->outline == nullptr) continue;
      EmboldenAny(c->outline, s);
      WidenBox(o, c->outline);
    }
    return;
  }
  EmboldenSimple(o, s);
  RecomputeBox(o);
}

// Clamps to -limit..limit before narrowing to 32 bits: 2^40 with limit 131072 gives 131072.
std::int32_t Clamp64(std::int64_t v, std::int64_t limit) {
  if (v > limit) return static_cast<std::int32_t>(limit);
  if (v < -limit) return static_cast<std::int32_t>(-limit);
  return static_cast<std::int32_t>(v);
}

// Works on a 16.16 copy of the points, so every bisector is taken from unmoved coordinates;
// results are written back only after all contours are done. No spike test is made and there is no
// plain shift.
void EmboldenXYSimple(VF5_Outline* o, std::int32_t xs) {
  if (o->x == nullptr || o->y == nullptr || o->contourEnds == nullptr || o->pointCount < 1) return;
  auto* fixed = static_cast<std::int64_t*>(vf5_AllocRaw(o->pool, o->pointCount * 2 * static_cast<std::int32_t>(sizeof(std::int64_t))));
  // If the scratch allocation fails, the outline is left unchanged.
  if (fixed == nullptr) return;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    fixed[2 * i] = static_cast<std::int64_t>(o->x[i]) * 65536;
    fixed[2 * i + 1] = static_cast<std::int64_t>(o->y[i]) * 65536;
  }
  // Each offset component is clamped to |xs| in 16.16, at most kVf5Saturated: xs = -2 gives limit
  // 131072.
  std::int64_t limit = static_cast<std::int64_t>(xs < 0 ? -static_cast<std::int64_t>(xs) : xs) * 65536;
  if (limit > kVf5Saturated) limit = kVf5Saturated;
  VF5_Fixed strength = Clamp64(static_cast<std::int64_t>(xs) * 65536, kVf5Saturated);
  std::int32_t first = 0;
  for (std::int32_t k = 0; k < o->contourCount; ++k) {
    std::int32_t last = o->contourEnds[k];
    if (last >= o->pointCount) last = o->pointCount - 1;
    if (last < first) continue;
    for (std::int32_t i = first; i <= last; ++i) {
      // Neighbours wrap within the contour: the first point's previous neighbour is the last
      // point, and the last point's next neighbour is the first.
      std::int32_t p = i == first ? last : i - 1;
      std::int32_t n = i == last ? first : i + 1;
      VF5_Vector off;
      VF5_Fixed c;
      BisectorOffset(vf5_WrapSub(o->x[i], o->x[p]), vf5_WrapSub(o->y[i], o->y[p]), vf5_WrapSub(o->x[n], o->x[i]),
                     vf5_WrapSub(o->y[n], o->y[i]), o->orientation, strength, false, &off, &c);
      fixed[2 * i] += Clamp64(off.x, limit);
      fixed[2 * i + 1] += Clamp64(off.y, limit);
    }
    first = last + 1;
  }
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    // The arithmetic shift floors back to whole units, so -32768 (minus one half) becomes -1.
    o->x[i] = static_cast<std::int32_t>(static_cast<std::uint64_t>(fixed[2 * i] >> 16));
    o->y[i] = static_cast<std::int32_t>(static_cast<std::uint64_t>(fixed[2 * i + 1] >> 16));
  }
  vf5_Free(o->pool, fixed);
}

void EmboldenXYAny(VF5_Outline* o, std::int32_t xs) {
  if (o->components != nullptr) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      if (c->outline == nullptr) continue;
      EmboldenXYAny(c->outline, xs);
      WidenBox(o, c->outline);
    }
    return;
  }
  EmboldenXYSimple(o, xs);
  RecomputeBox(o);
}

// Coordinates are shifted left 6 and passed with the pixel size and unitsPerEm to vf5_MulDiv. The
// box goes through the same scaling and is cut to 16 bits, so large results wrap.
void ScaleSimple(VF5_Outline* o, std::int32_t pw, std::int32_t ph) {
  std::int32_t upem = static_cast<std::int32_t>(o->unitsPerEm);
  auto sx = [&](std::int32_t v) { return vf5_MulDiv(vf5_WrapShl(v, 6), pw, upem); };
  auto sy = [&](std::int32_t v) { return vf5_MulDiv(vf5_WrapShl(v, 6), ph, upem); };
  if (o->x != nullptr && o->y != nullptr) {
    for (std::int32_t i = 0; i < o->pointCount; ++i) {
      o->x[i] = sx(o->x[i]);
      o->y[i] = sy(o->y[i]);
    }
  }
  o->xMin = Low16(sx(o->xMin));
  o->yMin = Low16(sy(o->yMin));
  o->xMax = Low16(sx(o->xMax));
  o->yMax = Low16(sy(o->yMax));
}

}  // namespace

// Only the outline's own points move, with wrapping adds; the box and the components are left as
// they are.
void vf5_OutlineTranslate(VF5_Outline* o, std::int32_t dx, std::int32_t dy) {
  if (o == nullptr || o->x == nullptr || o->y == nullptr) return;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    o->x[i] = vf5_WrapAdd(o->x[i], dx);
    o->y[i] = vf5_WrapAdd(o->y[i], dy);
  }
}

// Each point is rotated in place; the box and the components are not updated.
void vf5_OutlineTransform(VF5_Outline* o, const VF5_Matrix* m) {
  if (o == nullptr || m == nullptr || o->x == nullptr || o->y == nullptr) return;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    std::int32_t x = o->x[i], y = o->y[i];
    vf5_PointRotateByMatrix(m, &x, &y);
    o->x[i] = x;
    o->y[i] = y;
  }
}

// A null matrix skips the offset as well; the offset is applied after the matrix.
void vf5_OutlineTransformMove(VF5_Outline* o, const VF5_Matrix* m, const VF5_Vector* offset) {
  if (m == nullptr) return;
  vf5_OutlineTransform(o, m);
  if (offset != nullptr) vf5_OutlineTranslate(o, offset->x, offset->y);
}

// The second argument is ignored; the box is recomputed from the sheared points.
void vf5_Oblique(VF5_Outline* o, std::int32_t /*unused*/) {
  if (o == nullptr) return;
  Shear(o, false);
  RecomputeBox(o);
}

void vf5_ObliqueBack(VF5_Outline* o, std::int32_t /*unused*/) {
  if (o == nullptr) return;
  Shear(o, true);
  RecomputeBox(o);
}

void vf5_Embolden(VF5_Outline* o, std::int32_t strength) {
  if (o == nullptr || strength == 0) return;
  EmboldenAny(o, strength);
}

// Only xStrength sets the offset. yStrength matters only in the test that skips the call when both
// strengths are zero.
void vf5_EmboldenXY(VF5_Outline* o, std::int32_t xStrength, std::int32_t yStrength) {
  if (o == nullptr || (xStrength == 0 && yStrength == 0)) return;
  EmboldenXYAny(o, xStrength);
}

// Composites scale each component and leave the parent's own box unscaled.
void vf5_OutlineScaleToPixels(VF5_Outline* o, std::int32_t pw, std::int32_t ph) {
  if (o == nullptr) return;
  if (o->components != nullptr) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      vf5_OutlineScaleToPixels(c->outline, pw, ph);
    }
    return;
  }
  ScaleSimple(o, pw, ph);
}

void vf5_OutlineComputeBox(VF5_Outline* o) {
  if (o == nullptr) return;
  RecomputeBox(o);
}

// With allocate set, x and y get n*8 bytes each, tags get n bytes and contourEnds get 2m bytes,
// all zeroed by vf5_Alloc; a zero count yields a null array. Bad sizes null the four pointers
// without freeing the old arrays. Without allocate, the arrays are freed and the whole record is
// cleared except its pool.
void vf5_OutlineArrays(VF5_Outline* o, int allocate, std::int32_t n, std::int32_t m) {
  if (o == nullptr) return;
  if (allocate) {
    // Computed in 64 bits so that a huge n is caught before the 32-bit size is taken.
    std::int64_t coordBytes = static_cast<std::int64_t>(n) * 2 * static_cast<std::int64_t>(sizeof(std::int32_t));
    if (n < 0 || m < 0 || coordBytes > INT32_MAX) {
      o->x = o->y = nullptr;
      o->tags = nullptr;
      o->contourEnds = nullptr;
      return;
    }
    o->x = static_cast<std::int32_t*>(vf5_Alloc(o->pool, static_cast<std::int32_t>(coordBytes)));
    o->y = static_cast<std::int32_t*>(vf5_Alloc(o->pool, static_cast<std::int32_t>(coordBytes)));
    o->tags = static_cast<std::uint8_t*>(vf5_Alloc(o->pool, n));
    o->contourEnds = static_cast<std::int16_t*>(vf5_Alloc(o->pool, m * static_cast<std::int32_t>(sizeof(std::int16_t))));
    return;
  }
  VF5_Pool* pool = o->pool;
  vf5_Free(pool, o->x);
  vf5_Free(pool, o->y);
  vf5_Free(pool, o->tags);
  vf5_Free(pool, o->contourEnds);
  std::memset(o, 0, sizeof *o);
  o->pool = pool;
}

// Gives d fresh, uninitialised arrays from s's pool and copies s's points and header into them.
// d's old arrays are not freed, and components, rawData, composite and cjkFlag are not copied.
// Negative counts are taken as 0, which allocates nothing.
void vf5_OutlineCopyNew(const VF5_Outline* s, VF5_Outline* d) {
  if (s == nullptr || d == nullptr) return;
  VF5_Pool* pool = s->pool;
  std::int32_t n = s->pointCount > 0 ? s->pointCount : 0;
  std::int32_t m = s->contourCount > 0 ? s->contourCount : 0;
  d->x = static_cast<std::int32_t*>(vf5_AllocRaw(pool, n * 4));
  d->y = static_cast<std::int32_t*>(vf5_AllocRaw(pool, n * 4));
  d->tags = static_cast<std::uint8_t*>(vf5_AllocRaw(pool, n));
  d->contourEnds = static_cast<std::int16_t*>(vf5_AllocRaw(pool, m * 2));
  if (d->x && s->x) std::memcpy(d->x, s->x, static_cast<std::size_t>(n) * 4);
  if (d->y && s->y) std::memcpy(d->y, s->y, static_cast<std::size_t>(n) * 4);
  if (d->tags && s->tags) std::memcpy(d->tags, s->tags, static_cast<std::size_t>(n));
  if (d->contourEnds && s->contourEnds) std::memcpy(d->contourEnds, s->contourEnds, static_cast<std::size_t>(m) * 2);
  d->glyphIndex = s->glyphIndex;
  d->face = s->face;
  d->unitsPerEm = s->unitsPerEm;
  d->contourCount = s->contourCount;
  d->xMin = s->xMin;
  d->yMin = s->yMin;
  d->xMax = s->xMax;
  d->yMax = s->yMax;
  d->pointCount = s->pointCount;
  d->componentCount = s->componentCount;
  d->orientation = s->orientation;
  d->spare = s->spare;
  d->pool = s->pool;
}

// The header fields are first copied from d into s. After the call both therefore hold d's old
// face, glyph index, box, component count, orientation, spare and pool; only the counts, points,
// tags and contour ends come from s. d's arrays are freed and reallocated at s's size.
void vf5_OutlineCopyInto(VF5_Outline* s, VF5_Outline* d) {
  if (s == nullptr || d == nullptr) return;
  s->face = d->face;
  s->glyphIndex = d->glyphIndex;
  s->unitsPerEm = d->unitsPerEm;
  s->xMin = d->xMin;
  s->yMin = d->yMin;
  s->xMax = d->xMax;
  s->yMax = d->yMax;
  s->componentCount = d->componentCount;
  s->orientation = d->orientation;
  s->spare = d->spare;
  s->pool = d->pool;
  vf5_OutlineArrays(d, 0, 0, 0);
  std::int32_t n = s->pointCount > 0 ? s->pointCount : 0;
  std::int32_t m = s->contourCount > 0 ? s->contourCount : 0;
  vf5_OutlineArrays(d, 1, n, m);
  d->pointCount = s->pointCount;
  d->contourCount = s->contourCount;
  if (d->x && s->x) std::memcpy(d->x, s->x, static_cast<std::size_t>(n) * 4);
  if (d->y && s->y) std::memcpy(d->y, s->y, static_cast<std::size_t>(n) * 4);
  if (d->tags && s->tags) std::memcpy(d->tags, s->tags, static_cast<std::size_t>(n));
  if (d->contourEnds && s->contourEnds) std::memcpy(d->contourEnds, s->contourEnds, static_cast<std::size_t>(m) * 2);
  d->face = s->face;
  d->glyphIndex = s->glyphIndex;
  d->unitsPerEm = s->unitsPerEm;
  d->xMin = s->xMin;
  d->yMin = s->yMin;
  d->xMax = s->xMax;
  d->yMax = s->yMax;
  d->componentCount = s->componentCount;
  d->orientation = s->orientation;
  d->spare = s->spare;
  d->pool = s->pool;
  // The box starts from d's previous bounds and only widens to cover the copied points.
  if (d->x == nullptr || d->y == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) {
    if (d->x[i] < d->xMin) d->xMin = Low16(d->x[i]);
    if (d->x[i] > d->xMax) d->xMax = Low16(d->x[i]);
    if (d->y[i] < d->yMin) d->yMin = Low16(d->y[i]);
    if (d->y[i] > d->yMax) d->yMax = Low16(d->y[i]);
  }
}

// A contourCount of -1 marks a composite, whose components are appended in turn. d's arrays are
// not grown, so they must already have room. Contour ends are shifted past d's last point: d
// ending at {4, 9} plus s ending at {3} gives a new end of 13.
void vf5_OutlineAppend(const VF5_Outline* s, VF5_Outline* d) {
  if (s == nullptr || d == nullptr) return;
  if (s->contourCount == -1) {
    std::int32_t n = 0;
    for (VF5_Component* c = s->components; c != nullptr && n < s->componentCount; c = c->next, ++n) {
      vf5_OutlineAppend(c->outline, d);
    }
    return;
  }
  if (s->contourCount <= 0 || s->contourEnds == nullptr) return;
  if (d->contourEnds == nullptr || d->x == nullptr || d->y == nullptr || d->tags == nullptr) return;
  std::int32_t base = d->contourCount > 0 ? d->contourEnds[d->contourCount - 1] + 1 : 0;
  for (std::int32_t k = 0; k < s->contourCount; ++k) {
    d->contourEnds[d->contourCount + k] = static_cast<std::int16_t>(s->contourEnds[k] + base);
  }
  for (std::int32_t i = 0; i < s->pointCount; ++i) {
    d->x[d->pointCount + i] = s->x[i];
    d->y[d->pointCount + i] = s->y[i];
    d->tags[d->pointCount + i] = s->tags[i];
  }
  d->contourCount = static_cast<std::int16_t>(d->contourCount + s->contourCount);
  d->pointCount += s->pointCount;
}

// Components are freed first, each with its outline, up to componentCount of them. Then the
// arrays, rawData and the record itself go back to o's pool.
void vf5_OutlineFree(VF5_Outline* o) {
  if (o == nullptr) return;
  VF5_Pool* pool = o->pool;
  VF5_Component* c = o->components;
  for (std::int32_t n = 0; c != nullptr && n < o->componentCount; ++n) {
    VF5_Component* next = c->next;
    vf5_ComponentFree(c);
    c = next;
  }
  vf5_Free(pool, o->contourEnds);
  vf5_Free(pool, o->tags);
  vf5_Free(pool, o->x);
  vf5_Free(pool, o->y);
  vf5_Free(pool, o->rawData);
  vf5_Free(pool, o);
}

// Frees the owned outline, then returns the component record to its own pool.
void vf5_ComponentFree(VF5_Component* c) {
  if (c == nullptr) return;
  vf5_OutlineFree(c->outline);
  vf5_Free(c->pool, c);
}
