// Auto-hinter: hinting one glyph (simple or composite), stem widths, edge
// fitting for Latin and CJK glyphs, strong and weak point alignment, side
// bearings and hinted metrics. See vf5_hinter.h.
#include "vf5_hinter.h"

#include <cstdlib>

#include "tt_glyph.h"

namespace {

constexpr std::int32_t kPixel = 64;
constexpr std::int32_t kHalfPixel = 32;
constexpr std::int32_t kPixelMask = 63;
constexpr std::uint32_t kHintFlagsLatin = 6;
constexpr std::uint32_t kHintFlagsCjk = 0;
// In 26.6 units: when the first edge's scaled position is under 24, or the last edge lies under 24
// from the right phantom, that side moves 8 outward before rounding.
constexpr std::int32_t kSideNear = 24;
constexpr std::int32_t kSideNudge = 8;
// Latin stems wider than this (26.6) are placed by rounding an edge; narrower stems are centred.
constexpr std::int32_t kWideStem = 95;
// Centre candidates are c - 32 and c + 32 for stems up to a pixel wide, and c - 38 and c + 26 for
// wider stems.
constexpr std::int32_t kNarrowCentreLow = 32, kNarrowCentreHigh = 32;
constexpr std::int32_t kWideCentreLow = 38, kWideCentreHigh = 26;
// An unlinked Latin edge follows its serif only when their scaled positions are closer than this.
constexpr std::int32_t kSerifReach = 80;
// Three stems count as evenly spaced when twice the middle stem's offset from midway is at most 7.
constexpr std::int32_t kEqualStemSlack = 7;
constexpr std::int32_t kMaxStemShift = 14;
// Shared digit advances apply from 8 through 36 ppem and are indexed by ppem - 8.
constexpr std::int32_t kDigitFirstSize = 8;
constexpr std::uint32_t kDigitSizeSpan = 28;
constexpr std::int32_t kMaxCompositeDepth = kTtMaxComponentDepth;

// These work on unsigned bits in 26.6. Round64 rounds halves up (95 to 64, 96 to 128, -28 to 0),
// Floor64 clears the fraction (-1 to -64), and Ceil64 adds 63 first (1 to 64).
std::int32_t Round64(std::int32_t v) { return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) + kHalfPixel) & ~static_cast<std::uint32_t>(kPixelMask)); }
std::int32_t Floor64(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & ~static_cast<std::uint32_t>(kPixelMask)); }
std::int32_t Ceil64(std::int32_t v) { return Floor64(vf5_WrapAdd(v, kPixelMask)); }
std::int32_t Abs32(std::int32_t v) { return v < 0 ? vf5_WrapNeg(v) : v; }

std::uint16_t TouchFlag(std::int32_t dim) { return dim == 0 ? kVf5HintTouchX : kVf5HintTouchY; }

// 16.16 scale from pixels per em: ppem * 64 * 65536 / upem, rounded.
VF5_Fixed PpemScale(std::int32_t ppem, std::uint32_t upem) {
  // A zero upem, or a result beyond kVf5Saturated, saturates; 16 ppem at upem 2048 gives 32768,
  // which is one half in 16.16.
  if (upem == 0) return kVf5Saturated;
  std::int64_t num = static_cast<std::int64_t>(ppem) * kPixel * kVf5One;
  bool negative = num < 0;
  std::int64_t q = ((negative ? -num : num) + upem / 2) / upem;
  if (q > kVf5Saturated) return negative ? -kVf5Saturated : kVf5Saturated;
  return static_cast<VF5_Fixed>(negative ? -q : q);
}

std::int32_t& Coord(VF5_HintPoint& p, std::int32_t dim) { return dim == 0 ? p.x : p.y; }
std::int32_t Initial(const VF5_HintPoint& p, std::int32_t dim) { return dim == 0 ? p.ix : p.iy; }
std::int32_t Font(const VF5_HintPoint& p, std::int32_t dim) { return dim == 0 ? p.fx : p.fy; }

// Moves every point of every segment of an edge (first to last point).
template <typename Fn>
void ForEdgePoints(VF5_AxisHints* axis, VF5_HintEdge* edge, std::int32_t pointLimit, Fn fn) {
  VF5_HintSegment* s = edge->first;
  // Both rings are bounded, segments by segmentCount and points by pointLimit.
  for (std::int32_t k = 0; s != nullptr && k < axis->segmentCount; ++k) {
    VF5_HintPoint* p = s->first;
    for (std::int32_t i = 0; p != nullptr && i < pointLimit; ++i) {
      fn(*p);
      if (p == s->last) break;
      p = p->next;
    }
    if (s == edge->last) break;
    s = s->edgeNext;
  }
}

// When the point table matches the outline, ix and iy already hold the scaled positions. Otherwise
// the outline is scaled in place with the same axis scale and delta.
void ScalePointsOnly(VF5_Hinter* h, VF5_Outline* o) {
  if (h->pointCount == o->pointCount && h->points != nullptr) {
    for (std::int32_t i = 0; i < o->pointCount; ++i) {
      o->x[i] = h->points[i].ix;
      o->y[i] = h->points[i].iy;
    }
    return;
  }
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    o->x[i] = vf5_WrapAdd(vf5_MulFix(o->x[i], h->axis[0].scale), h->axis[0].delta);
    o->y[i] = vf5_WrapAdd(vf5_MulFix(o->y[i], h->axis[1].scale), h->axis[1].delta);
  }
}

std::int16_t Clamp16(std::int32_t v) {
  return static_cast<std::int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

}  // namespace

VF5_Hinter* vf5_HinterCreate(VF5_Pool* pool) {
  if (pool == nullptr) return nullptr;
  auto* h = static_cast<VF5_Hinter*>(vf5_Alloc(pool, sizeof(VF5_Hinter)));
  if (h == nullptr) return nullptr;
  h->pool = pool;
  return h;
}

void vf5_HinterDestroy(VF5_Hinter* h) {
  if (h == nullptr) return;
  vf5_HinterFreeTables(h);
  vf5_Free(h->pool, h);
}

void vf5_SetLoaderFlag(std::uint32_t value) { vf5_loader_flag = value; }

std::int32_t vf5_GetHintedMetrics(tt_font* face, std::int32_t out[8]) {
  VF5_Hinter* h = face != nullptr ? face->hinter : nullptr;
  // Reports the metrics of the glyph last hinted on this face.
  if (h == nullptr || h->slot == nullptr || out == nullptr) return kVf5HintNoSlot;
  const VF5_HintedMetrics& m = h->metrics;
  const std::int32_t words[8] = {m.width, m.height, m.horiBearingX, m.horiBearingY,
                                 m.horiAdvance, m.vertBearingX, m.vertBearingY, m.vertAdvance};
  for (int i = 0; i < 8; ++i) out[i] = words[i];
  return kVf5HintOk;
}

// Creates the face's hinter on first use. A glyph counts as CJK when its index lies inside one of
// the face's ranges, bounds inclusive; pairs whose bounds are both zero are skipped.
std::int32_t vf5_Autohint(tt_font* face, VF5_GlyphSlot* slot, std::uint32_t) {
  if (face == nullptr) return kVf5HintNoHinter;
  VF5_Hinter* h = face->hinter;
  if (h == nullptr) {
    h = vf5_HinterCreate(face->pool);
    if (h == nullptr) return kVf5HintNoHinter;
    face->hinter = h;
  }
  if (slot == nullptr || slot->outline == nullptr) return kVf5HintNoSlot;
  VF5_Outline* o = slot->outline;
  h->cjk = 0;
  if (face->hasCjk) {
    for (const auto& r : face->cjkRanges) {
      if (r[0] == 0 && r[1] == 0) continue;
      if (static_cast<std::int64_t>(r[0]) <= o->glyphIndex && o->glyphIndex <= static_cast<std::int64_t>(r[1])) {
        h->cjk = 1;
        break;
      }
    }
  }
  o->cjkFlag = h->cjk;
  if (o->componentCount < 0) return kVf5HintBadComponents;
  if (o->componentCount == 0) return vf5_HintOutline(h, face, slot, 0);
  return vf5_HintComposite(h, face, slot, o, 0);
}

// Hints each component (nested composites recursively), then calls vf5_HintOutline on the parent
// in mode 1, which moves no points and takes metrics from the combined box. slot->outline points
// to each component in turn and is restored to the parent before that last call.
std::int32_t vf5_HintComposite(VF5_Hinter* h, tt_font* face, VF5_GlyphSlot* slot, VF5_Outline* parent,
                               std::int32_t depth) {
  if (depth >= kMaxCompositeDepth) return kVf5HintBadComponents;
  // The parent's loaded box is in font units; it becomes the union of the
  // components' fitted boxes (26.6) instead of mixing the two units.
  bool first = true;
  VF5_Component* c = parent->components;
  for (std::int32_t i = 0; i < parent->componentCount && c != nullptr; ++i, c = c->next) {
    VF5_Outline* co = c->outline;
    if (co == nullptr) continue;
    if (co->componentCount < 0) return kVf5HintBadComponents;
    if (co->componentCount > 0) {
      vf5_HintComposite(h, face, slot, co, depth + 1);
    } else {
      slot->outline = co;
      vf5_HintOutline(h, face, slot, 0);
    }
    if (first) {
      parent->xMin = co->xMin, parent->yMin = co->yMin, parent->xMax = co->xMax, parent->yMax = co->yMax;
      first = false;
    } else {
      if (co->xMin < parent->xMin) parent->xMin = co->xMin;
      if (co->yMin < parent->yMin) parent->yMin = co->yMin;
      if (co->xMax > parent->xMax) parent->xMax = co->xMax;
      if (co->yMax > parent->yMax) parent->yMax = co->yMax;
    }
  }
  if (first) parent->xMin = parent->yMin = parent->xMax = parent->yMax = 0;
  slot->outline = parent;
  return vf5_HintOutline(h, face, slot, 1);
}

// Scales one outline, hints it in mode 0, places the phantom points, snaps the box to pixels and
// fills h->metrics. Face analysis reruns only when the face changes.
std::int32_t vf5_HintOutline(VF5_Hinter* h, tt_font* face, VF5_GlyphSlot* slot, std::int32_t mode) {
  if (slot == nullptr || slot->outline == nullptr) return kVf5HintNoSlot;
  VF5_Outline* o = slot->outline;
  h->slot = slot;
  if (h->face != face) {
    vf5_AnalyseFace(h, face);
    h->face = face;
  }
  std::int32_t xppem = slot->size != nullptr ? slot->size->width : 0;
  std::int32_t yppem = slot->size != nullptr ? slot->size->height : 0;
  h->xScale = PpemScale(xppem, o->unitsPerEm);
  h->yScale = PpemScale(yppem, o->unitsPerEm);
  h->xDelta = h->yDelta = 0;
  // CJK glyphs use the plain ppem scales; otherwise vf5_ScaleAxis sets each axis, and the hinter's
  // scales are read back from the axes.
  if (h->cjk) {
    h->axis[0].scale = h->xScale, h->axis[0].delta = h->xDelta;
    h->axis[1].scale = h->yScale, h->axis[1].delta = h->yDelta;
  } else {
    vf5_ScaleAxis(h, 0);
    vf5_ScaleAxis(h, 1);
  }
  h->xScale = h->axis[0].scale, h->xDelta = h->axis[0].delta;
  h->yScale = h->axis[1].scale, h->yDelta = h->axis[1].delta;

  std::int32_t advance = 0, lsb = 0;
  tt_font_GetMetric(face, o->glyphIndex, &advance, &lsb);
  h->fAdvance = advance;
  h->fLsb = lsb;
  h->fxMin = o->xMin, h->fyMin = o->yMin, h->fxMax = o->xMax, h->fyMax = o->yMax;
  h->fWidth = o->xMax - o->xMin;
  h->fHeight = o->yMax - o->yMin;
  h->fHoriBearingX = o->xMin;
  h->fHoriBearingY = o->yMax;
  h->fVertAdvance = face->hhea != nullptr ? face->hhea->ascender - face->hhea->descender : 0;
  // The vertical origin sits half the glyph width to the left, with the leftover vertical advance
  // split evenly above and below.
  h->fVertBearingX = (o->xMin - o->xMax) / 2;
  h->fVertBearingY = (h->fVertAdvance - h->fHeight) / 2;

  // The left phantom starts at the x delta and the right phantom at the scaled advance.
  h->lsbPhantom = h->xDelta;
  h->rsbPhantom = vf5_WrapAdd(vf5_MulFix(advance, h->xScale), h->xDelta);
  // Latin sets kVf5ScalerNoY, so vf5_HintGlyph never analyses or fits y.
  h->scalerFlags = h->cjk ? kVf5ScalerRoundSides : kVf5ScalerNoY;
  h->hintFlags = h->cjk ? kHintFlagsCjk : kHintFlagsLatin;

  std::int32_t result = kVf5HintOk;
  h->axisHints[0].edgeCount = h->axisHints[1].edgeCount = 0;
  if (mode == 0 && o->pointCount > 0) result = vf5_HintGlyph(h, o);

  VF5_AxisHints* ax = &h->axisHints[0];
  // The side bearings follow the outer edges: each side's shift, nudged outward when near, is
  // rounded and pushed one more pixel if it would reach the edge. Example: opos 20 moved to pos 0
  // gives left -20, nudged to -28, rounded to 0, then -64; lsbDelta is -36.
  if (!h->cjk && ax->edgeCount > 1) {
    VF5_HintEdge* e1 = &ax->edges[0];
    VF5_HintEdge* e2 = &ax->edges[ax->edgeCount - 1];
    std::int32_t left = e1->pos - e1->opos;
    if (e1->opos < kSideNear) left -= kSideNudge;
    std::int32_t newLeft = Round64(left);
    if (e1->opos >= 1 && newLeft >= e1->pos) newLeft -= kPixel;
    std::int32_t rd = h->rsbPhantom - e2->opos;
    std::int32_t right = rd + e2->pos;
    if (rd < kSideNear) right += kSideNudge;
    std::int32_t newRight = Round64(right);
    if (rd > 0 && newRight <= e2->pos) newRight += kPixel;
    h->lsbPhantom = newLeft;
    h->rsbPhantom = newRight;
    slot->lsbDelta = newLeft - left;
    slot->rsbDelta = newRight - right;
  } else {
    // Otherwise both phantoms round to whole pixels, and the deltas keep the rounding error.
    std::int32_t l = Round64(h->lsbPhantom), r = Round64(h->rsbPhantom);
    slot->lsbDelta = l - h->lsbPhantom;
    slot->rsbDelta = r - h->rsbPhantom;
    h->lsbPhantom = l;
    h->rsbPhantom = r;
  }

  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  if (mode == 0) {
    if (h->lsbPhantom != 0) {
      for (std::int32_t i = 0; i < o->pointCount; ++i) o->x[i] = vf5_WrapSub(o->x[i], h->lsbPhantom);
    }
    if (o->pointCount > 0) {
      xMin = xMax = o->x[0];
      yMin = yMax = o->y[0];
      for (std::int32_t i = 1; i < o->pointCount; ++i) {
        if (o->x[i] < xMin) xMin = o->x[i];
        if (o->x[i] > xMax) xMax = o->x[i];
        if (o->y[i] < yMin) yMin = o->y[i];
        if (o->y[i] > yMax) yMax = o->y[i];
      }
    }
  } else {
    xMin = o->xMin, yMin = o->yMin, xMax = o->xMax, yMax = o->yMax;
  }
  // The slot keeps the exact box, while the outline's box is floored and ceiled to pixels and
  // clamped to 16 bits.
  slot->left = xMin, slot->bottom = yMin, slot->right = xMax, slot->top = yMax;
  xMin = Floor64(xMin), yMin = Floor64(yMin), xMax = Ceil64(xMax), yMax = Ceil64(yMax);
  o->xMin = Clamp16(xMin), o->yMin = Clamp16(yMin), o->xMax = Clamp16(xMax), o->yMax = Clamp16(yMax);

  VF5_HintedMetrics& m = h->metrics;
  m.width = xMax - xMin;
  m.height = yMax - yMin;
  m.horiBearingX = xMin;
  m.horiBearingY = yMax;
  // The font-unit offsets from the horizontal bearings are scaled, added to the pixel box and
  // floored.
  m.vertBearingX = Floor64(vf5_WrapAdd(vf5_MulFix(h->fVertBearingX - h->fHoriBearingX, h->xScale), xMin));
  m.vertBearingY = Floor64(vf5_WrapAdd(vf5_MulFix(h->fVertBearingY - h->fHoriBearingY, h->yScale), yMax));
  m.horiAdvance = advance != 0 ? Round64(h->rsbPhantom - h->lsbPhantom) : 0;
  m.vertAdvance = Round64(vf5_MulFix(h->fVertAdvance, h->yScale));

  // When ppem is below 8, the unsigned subtraction wraps and the test fails. A glyph in the digit
  // index range must also equal one of the listed digits to take the shared advance.
  if (mode == 0 && face->digitsMeasured && static_cast<std::uint32_t>(xppem - kDigitFirstSize) <= kDigitSizeSpan &&
      o->glyphIndex >= face->digitGlyphs[0] && o->glyphIndex <= face->digitGlyphs[kTtDigitCount - 1]) {
    for (std::uint32_t g : face->digitGlyphs) {
      if (g == o->glyphIndex) {
        m.horiAdvance = face->digitAdvances[xppem - kDigitFirstSize];
        break;
      }
    }
  }
  return result;
}

// A load or allocation failure clears the edges and leaves the outline only scaled.
std::int32_t vf5_HintGlyph(VF5_Hinter* h, VF5_Outline* o) {
  std::int32_t r = vf5_LoadHintPoints(h);
  if (r != kVf5HintOk) {
    ScalePointsOnly(h, o);
    return r;
  }
  auto analyse = [&](std::int32_t dim) -> std::int32_t {
    if (vf5_ComputeSegments(h, dim) != kVf5HintOk) return kVf5HintNoMemory;
    if (!h->cjk) {
      vf5_LinkSegmentsLatin(h, dim, o->unitsPerEm);
      return vf5_ComputeEdgesLatin(h, dim);
    }
    vf5_ComputeRoundCJK(h, dim);
    vf5_LinkSegmentsCJK(h, dim);
    return vf5_ComputeEdgesCJK(h, dim);
  };
  bool fitX = !(h->scalerFlags & kVf5ScalerNoX), fitY = !(h->scalerFlags & kVf5ScalerNoY);
  if ((fitX && analyse(0) != kVf5HintOk) || (fitY && analyse(1) != kVf5HintOk)) {
    h->axisHints[0].edgeCount = h->axisHints[1].edgeCount = 0;
    ScalePointsOnly(h, o);
    return kVf5HintNoMemory;
  }
  // Edges are fitted first, because MoveEdgePoints touches the points that strong and weak
  // alignment then steer by. Latin fits edges only on x, and an axis without edges leaves strong
  // alignment idle.
  for (std::int32_t dim = 0; dim < 2; ++dim) {
    if ((dim == 0 && !fitX) || (dim == 1 && !fitY)) continue;
    if (h->cjk) {
      vf5_FitEdgesCJK(h, dim);
    } else if (dim == 0) {
      vf5_FitEdgesLatin(h, dim);
    }
    vf5_AlignStrongPoints(h, dim);
    vf5_AlignWeakPoints(h, dim);
  }
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    const VF5_HintPoint& p = h->points[i];
    o->x[i] = p.x;
    o->y[i] = p.y;
    o->tags[i] = (p.flags & kVf5HintConic) ? 0 : (p.flags & kVf5HintCubic) ? kVf5TagCubic : kVf5TagOn;
  }
  return kVf5HintOk;
}

// Works in 26.6. Round stems up to 79 snap to 64, and other stems grow to at least 56. Near the
// standard width, within 39, a stem takes that width (at least 48). Above 191 it rounds to a
// pixel. Otherwise the fraction changes: 10..31 becomes 10, 32..53 becomes 54, and other values
// are kept. For example, 100 becomes 118.
std::int32_t vf5_StemWidthLatin(VF5_Hinter* h, std::int32_t dim, std::int32_t dist, std::uint32_t baseFlags,
                                std::uint32_t) {
  const VF5_AxisMetrics& axis = h->axis[dim];
  bool negative = dist < 0;
  std::int32_t d = Abs32(dist);
  if (baseFlags & kVf5EdgeRound) {
    if (d <= 79) d = 64;
  } else if (d < 56) {
    d = 56;
  }
  if (axis.widthCount > 0) {
    std::int32_t w = axis.widths[0].fit;
    if (std::abs(d - w) <= 39) {
      d = w > 48 ? w : 48;
    } else if (d > 191) {
      d = Round64(d);
    } else {
      std::int32_t f = d & kPixelMask, b = d - f;
      if (f <= 9) {
      } else if (f <= 31) {
        d = b + 10;
      } else if (f <= 53) {
        d = b + 54;
      }
    }
  }
  return negative ? -d : d;
}

std::int32_t vf5_StemWidth(VF5_Hinter*, std::int32_t, std::int32_t dist, std::uint32_t, std::uint32_t) { return dist; }

// Centres a CJK stem of scaled width w on its original centre plus offset, then shifts it by at
// most 14 so its sides sit better against pixel boundaries. The threshold t depends on the axis
// and on whether both edges are round. The returned shift becomes the offset for later x stems.
std::int32_t vf5_AlignStem(VF5_HintEdge* e1, VF5_HintEdge* e2, std::int32_t offset, std::int32_t dim) {
  bool bothRound = (e1->flags & kVf5EdgeRound) && (e2->flags & kVf5EdgeRound);
  std::int32_t t = bothRound ? (dim == 0 ? 49 : 55) : (dim == 0 ? 59 : 61);
  std::int32_t w = e2->opos - e1->opos;
  std::int32_t centre = offset + (e1->opos + e2->opos) / 2;
  std::int32_t start = centre - w / 2;
  std::int32_t end = start + w;
  std::int32_t a = start & kPixelMask, b = end & kPixelMask, da = kPixel - a;
  std::int32_t s = 0;
  // Example: opos 100 and 160, offset 0, x axis, not round, gives w 60, a 36, b 32, da 28 and t
  // 59. Then r is 5, up is 23 and down is -27, so s 23 is clamped to 14 and the stem spans
  // 114..174.
  if (a == 0 || b == 0) {
    s = 0;
  } else if (t >= w) {
    s = w <= b ? 0 : (b >= da ? da : -b);
  } else if (t <= 63 && (t <= da || t <= a || t <= kPixel - b || t <= b)) {
    s = 0;
  } else {
    std::int32_t m = w % kPixel;
    std::int32_t r = 0;
    bool haveR = true;
    if (m > 31) {
      r = kPixel - t;
    } else if (b > m && da > m) {
      r = m;
    } else {
      haveR = false;
    }
    if (haveR) {
      std::int32_t up = (t - da <= da - r) ? da - t : da - r;
      std::int32_t down = (t - b >= b - r) ? r - b : t - b;
      s = std::abs(up) <= std::abs(down) ? up : down;
    }
  }
  if (s < -kMaxStemShift) s = -kMaxStemShift;
  if (s > kMaxStemShift) s = kMaxStemShift;
  if (e1->opos < e2->opos) {
    e1->pos = start + s;
    e2->pos = start + s + w;
  } else {
    e1->pos = start + s + w;
    e2->pos = start + s;
  }
  return s;
}

namespace {

// Rounds the centre, offers two candidates and picks the nearer one, with ties going to the upper
// candidate. For w 50 and centre 100 this gives c 128, candidates 96 and 160, and 96 is chosen.
void CentreCandidates(std::int32_t w, std::int32_t centre, std::int32_t* chosen) {
  std::int32_t c = Round64(centre);
  std::int32_t lo = w <= kPixel ? c - kNarrowCentreLow : c - kWideCentreLow;
  std::int32_t hi = w <= kPixel ? c + kNarrowCentreHigh : c + kWideCentreHigh;
  *chosen = std::abs(lo - centre) < std::abs(hi - centre) ? lo : hi;
}

// In absolute mode points are set to the edge position; otherwise their initial position is
// shifted by the edge's move. Touched points are skipped by strong alignment and steer weak
// alignment.
void MoveEdgePoints(VF5_Hinter* h, std::int32_t dim, bool absolute) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  std::uint16_t touch = TouchFlag(dim);
  for (std::int32_t e = 0; e < axis->edgeCount; ++e) {
    VF5_HintEdge* edge = &axis->edges[e];
    std::int32_t shift = edge->pos - edge->opos;
    ForEdgePoints(axis, edge, h->pointCount, [&](VF5_HintPoint& p) {
      if (absolute) {
        Coord(p, dim) = edge->pos;
      } else {
        Coord(p, dim) = vf5_WrapAdd(Initial(p, dim), shift);
      }
      p.flags |= touch;
    });
  }
}

// Three stems of equal spacing stay equally spaced.
void EqualStems(VF5_AxisHints* axis, bool cjk) {
  std::int32_t i0, i1, i2;
  // Only 6 or 12 edges qualify, using edges 0, 2, 4 or 1, 5, 9. The third stem moves (with its
  // link, and with edges 8 and 11 when there are 12) so the middle stem sits midway. For example,
  // positions 64, 192 and 256 give moved 64, and the third stem goes to 320.
  if (axis->edgeCount == 6) {
    i0 = 0, i1 = 2, i2 = 4;
  } else if (axis->edgeCount == 12) {
    i0 = 1, i1 = 5, i2 = 9;
  } else {
    return;
  }
  VF5_HintEdge* edges = axis->edges;
  VF5_HintEdge *e0 = &edges[i0], *e1 = &edges[i1], *e2 = &edges[i2];
  if (cjk && (e0->link != e0 + 1 || e1->link != e1 + 1 || e2->link != e2 + 1)) return;
  std::int64_t spread = 2 * static_cast<std::int64_t>(e1->opos) - e2->opos - e0->opos;
  if ((spread < 0 ? -spread : spread) > kEqualStemSlack) return;
  std::int32_t moved = 2 * e1->pos - e0->pos - e2->pos;
  e2->pos += moved;
  if (e2->link != nullptr) {
    e2->link->pos += moved;
    e2->link->flags |= kVf5EdgeFitted;
  }
  if (axis->edgeCount == 12) {
    edges[8].pos += moved;
    edges[11].pos += moved;
  }
  e2->flags |= kVf5EdgeFitted;
}

}  // namespace

// The first linked edge becomes the anchor, rounded if wide or centred if narrow. Later stems keep
// their offset from the anchor's move and are then rounded or centred, or are placed w below a
// partner that is already fitted, never below the previous edge.
void vf5_FitEdgesLatin(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  VF5_HintEdge* edges = axis->edges;
  std::int32_t n = axis->edgeCount;
  VF5_HintEdge* anchor = nullptr;
  std::int32_t unlinked = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintEdge* e = &edges[i];
    if (e->flags & kVf5EdgeFitted) continue;
    VF5_HintEdge* l = e->link;
    if (l == nullptr) {
      unlinked += 1;
      continue;
    }
    std::int32_t len = l->opos - e->opos;
    if (anchor != nullptr) {
      std::int32_t org = anchor->pos + (e->opos - anchor->opos);
      std::int32_t centre = org + (len >> 1);
      std::int32_t w = vf5_StemWidthLatin(h, dim, len, e->flags, l->flags);
      if (l->flags & kVf5EdgeFitted) {
        e->pos = l->pos - w;
      } else if (w > kWideStem) {
        std::int32_t p1 = Round64(org), p2 = Round64(org + len) - w;
        std::int32_t d1 = std::abs(p1 + (w >> 1) - centre), d2 = std::abs(p2 + (w >> 1) - centre);
        e->pos = d1 < d2 ? p1 : p2;
        l->pos = e->pos + w;
      } else {
        std::int32_t chosen;
        CentreCandidates(w, centre, &chosen);
        e->pos = chosen - w / 2;
        l->pos = chosen + w / 2;
      }
      e->flags |= kVf5EdgeFitted;
      l->flags |= kVf5EdgeFitted;
      if (i > 0 && e->pos < edges[i - 1].pos) e->pos = edges[i - 1].pos;
    } else {
      std::int32_t w = vf5_StemWidthLatin(h, dim, len, e->flags, l->flags);
      if (w > kWideStem) {
        e->pos = Round64(e->opos);
      } else {
        std::int32_t chosen;
        CentreCandidates(w, e->opos + (len >> 1), &chosen);
        e->pos = chosen - w / 2;
      }
      e->flags |= kVf5EdgeFitted;
      l->pos = e->pos + w;
      anchor = e;
    }
  }
  EqualStems(axis, false);
  // Unlinked edges follow a close serif; otherwise they become the anchor, or interpolate between
  // the fitted edges on either side, or keep a rounded offset from the anchor. The result is
  // clamped between fitted neighbours.
  if (anchor == nullptr || unlinked > 0) {
    for (std::int32_t i = 0; i < n; ++i) {
      VF5_HintEdge* e = &edges[i];
      if (e->flags & kVf5EdgeFitted) continue;
      VF5_HintEdge* s = e->serif;
      if (s != nullptr && std::abs(s->opos - e->opos) < kSerifReach) {
        e->pos = s->pos + (e->opos - s->opos);
      } else if (anchor == nullptr) {
        e->pos = Round64(e->opos);
        anchor = e;
      } else {
        VF5_HintEdge* before = nullptr;
        VF5_HintEdge* after = nullptr;
        for (std::int32_t k = i - 1; k >= 0; --k) {
          if (edges[k].flags & kVf5EdgeFitted) {
            before = &edges[k];
            break;
          }
        }
        for (std::int32_t k = i + 1; k < n; ++k) {
          if (edges[k].flags & kVf5EdgeFitted) {
            after = &edges[k];
            break;
          }
        }
        if (before != nullptr && after != nullptr) {
          e->pos = before->pos + vf5_MulDiv(e->opos - before->opos, after->pos - before->pos,
                                            after->opos - before->opos);
        } else {
          e->pos = anchor->pos + Round64(e->opos - anchor->opos);
        }
      }
      e->flags |= kVf5EdgeFitted;
      if (i > 0 && e->pos < edges[i - 1].pos) e->pos = edges[i - 1].pos;
      if (i + 1 < n && (edges[i + 1].flags & kVf5EdgeFitted) && e->pos > edges[i + 1].pos) e->pos = edges[i + 1].pos;
    }
  }
  MoveEdgePoints(h, dim, true);
}

// An edge linked to an earlier edge keeps its original distance to it; each stem's lower edge goes
// through vf5_AlignStem. On x the first stem's shift becomes the offset for later stems, while on
// y the offset stays 0.
void vf5_FitEdgesCJK(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  VF5_HintEdge* edges = axis->edges;
  std::int32_t n = axis->edgeCount;
  VF5_HintEdge* anchor = nullptr;
  std::int32_t offset = 0;
  std::int32_t unlinked = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintEdge* e = &edges[i];
    if (e->flags & kVf5EdgeFitted) continue;
    VF5_HintEdge* l = e->link;
    if (l == nullptr) {
      unlinked += 1;
      continue;
    }
    if (l < e) {
      e->pos = l->pos + (e->opos - l->opos);
      e->flags |= kVf5EdgeFitted;
      continue;
    }
    if (dim == 0 && anchor == nullptr) {
      offset = vf5_AlignStem(e, l, 0, dim);
    } else {
      vf5_AlignStem(e, l, offset, dim);
    }
    e->flags |= kVf5EdgeFitted;
    l->flags |= kVf5EdgeFitted;
    anchor = e;
  }
  if (dim == 0) EqualStems(axis, true);
  // Unlinked edges follow their serif first. The rest interpolate by font position between fitted
  // neighbours, or offset from the single neighbour found; they are not marked fitted, and without
  // a neighbour they keep their position.
  if (unlinked > 0) {
    for (std::int32_t i = 0; i < n; ++i) {
      VF5_HintEdge* e = &edges[i];
      if ((e->flags & kVf5EdgeFitted) || e->serif == nullptr) continue;
      e->pos = e->serif->pos + (e->opos - e->serif->opos);
      e->flags |= kVf5EdgeFitted;
      unlinked -= 1;
    }
    if (unlinked > 0) {
      for (std::int32_t i = 0; i < n; ++i) {
        VF5_HintEdge* e = &edges[i];
        if (e->flags & kVf5EdgeFitted) continue;
        VF5_HintEdge* before = nullptr;
        VF5_HintEdge* after = nullptr;
        for (std::int32_t k = i - 1; k >= 0 && before == nullptr; --k) {
          if (edges[k].flags & kVf5EdgeFitted) before = &edges[k];
        }
        for (std::int32_t k = i + 1; k < n && after == nullptr; ++k) {
          if (edges[k].flags & kVf5EdgeFitted) after = &edges[k];
        }
        if (before != nullptr && after != nullptr) {
          e->pos = before->pos + vf5_MulDiv(e->fpos - before->fpos, after->pos - before->pos, after->fpos - before->fpos);
        } else if (after != nullptr) {
          e->pos = after->pos + (e->opos - after->opos);
        } else if (before != nullptr) {
          e->pos = before->pos + (e->opos - before->opos);
        }
      }
    }
  }
  MoveEdgePoints(h, dim, false);
}

// Untouched strong points outside the outer edges keep their distance to the nearer outer edge,
// and points on an edge take its position. Points between edges interpolate in font units: edges
// at 100 and 200 fitted to 320 and 650 send 150 to 485.
void vf5_AlignStrongPoints(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  std::int32_t n = axis->edgeCount;
  if (n <= 0) return;
  VF5_HintEdge* edges = axis->edges;
  std::uint16_t touch = TouchFlag(dim);
  VF5_HintEdge* firstEdge = &edges[0];
  VF5_HintEdge* lastEdge = &edges[n - 1];
  for (std::int32_t i = 0; i < h->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    if (p.flags & touch) continue;
    if ((p.flags & kVf5HintWeak) && !(p.flags & kVf5HintInflection)) continue;
    std::int32_t u = Font(p, dim), o = Initial(p, dim);
    std::int32_t out;
    if (u <= firstEdge->fpos) {
      out = firstEdge->pos - (firstEdge->opos - o);
    } else if (u >= lastEdge->fpos) {
      out = lastEdge->pos + (o - lastEdge->opos);
    } else {
      std::int32_t lo = 0, hi = n - 1;
      VF5_HintEdge* exact = nullptr;
      while (lo <= hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        if (edges[mid].fpos == u) {
          exact = &edges[mid];
          break;
        }
        if (edges[mid].fpos < u) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
      if (exact != nullptr) {
        out = exact->pos;
      } else {
        // edges[hi] lies just below u, edges[lo] just above (0 <= hi < lo < n).
        VF5_HintEdge* below = &edges[hi];
        VF5_HintEdge* above = &edges[lo];
        // The factor is cached on the lower edge, where 0 means it has not been computed; new
        // edges start zeroed.
        if (below->scale == 0) below->scale = vf5_DivFix(above->pos - below->pos, above->fpos - below->fpos);
        out = below->pos + vf5_MulFix(u - below->fpos, below->scale);
      }
    }
    Coord(p, dim) = out;
    p.flags |= touch;
  }
}

// u holds the current position and v the initial one. A contour with no touched point stays put,
// one touched point shifts the whole contour, and otherwise each run between touched points is
// interpolated by v.
void vf5_AlignWeakPoints(VF5_Hinter* h, std::int32_t dim) {
  std::uint16_t touch = TouchFlag(dim);
  for (std::int32_t i = 0; i < h->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    p.u = Coord(p, dim);
    p.v = Initial(p, dim);
  }
  // Points outside the pair's range take the nearer end's shift. With pp moving from 100 to 110
  // and qq from 200 to 230, v 150 goes to 170 and v 250 goes to 280.
  auto place = [](VF5_HintPoint* pp, VF5_HintPoint* qq, VF5_HintPoint* x) {
    std::int32_t v = x->v;
    if (pp->v == qq->v) {
      x->u = v <= pp->v ? v + (pp->u - pp->v) : v + (qq->u - qq->v);
      return;
    }
    VF5_HintPoint* lo = pp->v < qq->v ? pp : qq;
    VF5_HintPoint* hi = pp->v < qq->v ? qq : pp;
    if (v <= lo->v) {
      x->u = v + (lo->u - lo->v);
    } else if (v >= hi->v) {
      x->u = v + (hi->u - hi->v);
    } else {
      x->u = pp->u + vf5_MulDiv(v - pp->v, qq->u - pp->u, qq->v - pp->v);
    }
  };
  for (std::int32_t c = 0; c < h->contourCount; ++c) {
    VF5_HintPoint* first = h->contours[c];
    std::int32_t n = 1;
    for (VF5_HintPoint* q = first->next; q != first && n <= h->pointCount; q = q->next) n += 1;
    VF5_HintPoint* t0 = nullptr;
    std::int32_t touched = 0;
    VF5_HintPoint* q = first;
    for (std::int32_t k = 0; k < n; ++k, q = q->next) {
      if (q->flags & touch) {
        if (t0 == nullptr) t0 = q;
        touched += 1;
      }
    }
    if (touched == 0) continue;
    if (touched == 1) {
      std::int32_t shift = t0->u - t0->v;
      q = first;
      for (std::int32_t k = 0; k < n; ++k, q = q->next) {
        if (q != t0) q->u = q->v + shift;
      }
      continue;
    }
    VF5_HintPoint* pp = t0;
    // Walks from one touched point to the next until it returns to t0.
    for (std::int32_t guard = 0; guard < n; ++guard) {
      VF5_HintPoint* qq = pp->next;
      std::int32_t k = 0;
      while (!(qq->flags & touch) && k < n) {
        qq = qq->next;
        k += 1;
      }
      for (VF5_HintPoint* x = pp->next; x != qq; x = x->next) place(pp, qq, x);
      pp = qq;
      if (pp == t0) break;
    }
  }
  for (std::int32_t i = 0; i < h->pointCount; ++i) Coord(h->points[i], dim) = h->points[i].u;
}
