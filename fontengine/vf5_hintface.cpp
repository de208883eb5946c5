// Auto-hinter face analysis: CJK glyph ranges and digit advances at face
// open, standard stem widths (on "o") and blue zones (on six sample strings)
// when the hinter meets a new face, and the per-size scaling that puts the
// x-height on a whole pixel. See vf5_hinter.h.
#include <cstdlib>

#include "tt_glyph.h"
#include "vf5_hinter.h"

namespace {

// Widths are measured at unit scale, so this default is in font units: a 2048-unit em gives 50 and
// a 1000-unit em gives 24 after the shift.
constexpr std::uint16_t kDigitZero = 0x30;
constexpr std::int32_t kDigitFirstSize = 8;
constexpr std::uint16_t kLetterO = 0x6F;
constexpr std::int32_t kDefaultWidthNumerator = 50;  // 50/2048 of the em
constexpr std::int32_t kDefaultWidthShift = 11;
// The edge distance threshold is the standard width divided by this, so a width of 50 gives 10.
constexpr std::int32_t kEdgeDistanceDivisor = 5;
constexpr std::int32_t kBlueSampleChars = 12;
constexpr std::int32_t kBlueFlatSlack = 5;
// Adding 40 and clearing the low six bits rounds a 26.6 value up only when its fraction is at
// least 24/64: 600 becomes 640, while 595 becomes 576.
constexpr std::int32_t kXHeightRoundUp = 40;  // rounds up from 24/64
constexpr std::int32_t kPixelMask = 63;
constexpr std::int32_t kXScaleShrink = 50;

struct CjkRange {
  std::uint16_t first, last;
};
// Inclusive first and last character codes, one range per slot of the face's cjkRanges table and
// in the same order.
constexpr CjkRange kCjkRanges[kTtCjkRanges] = {
    {0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}, {0x3000, 0x303F}, {0x3040, 0x309F}, {0x30A0, 0x30FF},
    {0x3100, 0x312F}, {0x3130, 0x318F}, {0x31A0, 0x31BF}, {0x31C0, 0x31EF}, {0x31F0, 0x31FF},
    {0x3200, 0x32FF}, {0x3300, 0x33FF}, {0x3400, 0x4DBF}, {0x4DC0, 0x4DFF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF},
};

struct BlueString {
  const char* text;
  bool top;
  std::uint32_t flags;
};
// Each entry gives up to twelve sample characters, whether the zone is measured at the glyphs'
// highest or lowest point, and the flags copied into the zone.
constexpr BlueString kBlueStrings[kVf5BlueZoneCount] = {
    {"THEZOCQS", true, kVf5BlueTop},
    {"HEZLOCUS", false, 0},
    {"fijkdbh", true, kVf5BlueTop},
    {"xzroesc", true, kVf5BlueTop | kVf5BlueXHeight},
    {"xzroesc", false, 0},
    {"pqgjy", false, 0},
};

// Sorts ascending in place; the callers take element count/2 as a median and, for widths, element
// 0 as the smallest.
void InsertionSort(std::int32_t* v, std::int32_t n) {
  for (std::int32_t i = 1; i < n; ++i) {
    std::int32_t x = v[i], j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      j -= 1;
    }
    v[j] = x;
  }
}

// Scale is set to one with no delta, so segment positions and the widths taken from them stay in
// font units. The outline is hung on the slot only while it is analysed and is detached before it
// is freed.
void MeasureWidths(VF5_Hinter* t, tt_font* face) {
  std::uint16_t glyph = tt_font_CharToGlyph(face->cmap, kLetterO);
  if (glyph == 0) return;
  VF5_Outline* o = tt_font_LoadGlyph(face, face->stream, glyph);
  if (o == nullptr) return;
  t->slot->outline = o;
  t->axis[0].scale = t->axis[1].scale = kVf5One;
  t->axis[0].delta = t->axis[1].delta = 0;
  t->scalerFlags = 0;
  if (vf5_LoadHintPoints(t) == kVf5HintOk) {
    for (std::int32_t dim = 0; dim < 2; ++dim) {
      // A failure in x also skips y, leaving that axis's widthCount as it was.
      if (vf5_ComputeSegments(t, dim) != kVf5HintOk) break;
      vf5_LinkSegmentsLatin(t, dim, o->unitsPerEm);
      VF5_AxisHints* axis = &t->axisHints[dim];
      VF5_AxisMetrics* m = &t->axis[dim];
      std::int32_t widths[kVf5MaxWidths];
      std::int32_t count = 0;
      for (std::int32_t i = 0; i < axis->segmentCount && count < kVf5MaxWidths; ++i) {
        VF5_HintSegment* s = &axis->segments[i];
        VF5_HintSegment* l = s->link;
        // Only mutually linked pairs count, and only from the later segment, so each stem is
        // recorded once.
        if (l != nullptr && l < s && l->link == s) widths[count++] = std::abs(s->pos - l->pos);
      }
      InsertionSort(widths, count);
      m->widthCount = count;
      // All three values start in font units; vf5_ScaleAxis later overwrites cur and fit with
      // scaled ones.
      for (std::int32_t i = 0; i < count; ++i) m->widths[i] = {widths[i], widths[i], widths[i]};
    }
  }
  t->slot->outline = nullptr;
  vf5_OutlineFree(o);
}

void MeasureBlues(VF5_Hinter* t, tt_font* face) {
  VF5_AxisMetrics* m = &t->axis[1];
  m->blueCount = 0;
  for (const BlueString& bs : kBlueStrings) {
    std::int32_t flats[kBlueSampleChars], rounds[kBlueSampleChars];
    std::int32_t flatCount = 0, roundCount = 0;
    for (std::int32_t c = 0; c < kBlueSampleChars && bs.text[c] != 0; ++c) {
      std::uint16_t glyph = tt_font_CharToGlyph(face->cmap, static_cast<std::uint8_t>(bs.text[c]));
      if (glyph == 0) continue;
      VF5_Outline* o = tt_font_LoadGlyph(face, face->stream, glyph);
      if (o == nullptr) continue;
      if (o->pointCount <= 0 || o->contourCount <= 0 || o->contourEnds == nullptr) {
        vf5_OutlineFree(o);
        continue;
      }
      t->slot->outline = o;
      std::int32_t best = -1, bestFirst = 0, bestLast = 0, first = 0;
      for (std::int32_t k = 0; k < o->contourCount; ++k) {
        std::int32_t end = o->contourEnds[k];
        // Points of the contours before the bad end are still searched.
        if (end < first || end >= o->pointCount) break;  // damaged ends: stop at the last good contour
        for (std::int32_t i = first; i <= end; ++i) {
          // Strict comparison keeps the first point found when several share the extreme height.
          if (best < 0 || (bs.top ? o->y[i] > o->y[best] : o->y[i] < o->y[best])) {
            best = i, bestFirst = first, bestLast = end;
          }
        }
        first = end + 1;
      }
      if (best >= 0) {
        std::int32_t ey = o->y[best], n = bestLast - bestFirst + 1;
        auto step = [&](std::int32_t i, std::int32_t d) {
          return bestFirst + ((i - bestFirst + d) % n + n) % n;
        };
        std::int32_t prev = step(best, -1);
        // Walks back past neighbours within 5 units of the extreme, such as 698 and 702 around
        // 700. The k and prev != best bounds stop the walk from circling a contour that is flat
        // all round, and a one-point contour leaves prev at best.
        for (std::int32_t k = 0; k < n && prev != best && std::abs(o->y[prev] - ey) <= kBlueFlatSlack; ++k) {
          prev = step(prev, -1);
        }
        std::int32_t next = step(best, 1);
        for (std::int32_t k = 0; k < n && next != best && std::abs(o->y[next] - ey) <= kBlueFlatSlack; ++k) {
          next = step(next, 1);
        }
        // A zone sample is flat only when both points that end the near-level run are on-curve;
        // otherwise it is counted as round.
        bool flat = (o->tags[prev] & kVf5TagOn) && (o->tags[next] & kVf5TagOn);
        if (flat) {
          flats[flatCount++] = ey;
        } else {
          rounds[roundCount++] = ey;
        }
      }
      t->slot->outline = nullptr;
      vf5_OutlineFree(o);
    }
    // A string with no usable glyph adds no zone, so blueCount can fall below six and zone indices
    // need not match kBlueStrings.
    if (flatCount == 0 && roundCount == 0) continue;
    InsertionSort(flats, flatCount);
    InsertionSort(rounds, roundCount);
    std::int32_t ref, shoot;
    if (flatCount == 0) {
      ref = shoot = rounds[roundCount / 2];
    } else if (roundCount == 0) {
      ref = shoot = flats[flatCount / 2];
    } else {
      ref = flats[flatCount / 2];
      shoot = rounds[roundCount / 2];
    }
    // An overshoot that does not lie beyond the reference collapses both to their mean: for a top
    // zone, ref 700 and shoot 690 both become 695.
    if (ref != shoot && (bs.top ? shoot <= ref : shoot >= ref)) ref = shoot = (ref + shoot) / 2;
    VF5_BlueZone& z = m->blues[m->blueCount++];
    z = {};
    z.ref[0] = ref;
    z.shoot[0] = shoot;
    z.flags = bs.flags;
  }
}

}  // namespace

void vf5_AutohintFaceInit(tt_font* face) {
  if (face == nullptr || face->cmap == nullptr) return;
  VF5_GlyphSlot* slot = face->slot;
  // Digit advances are measured once per face and need a slot with a size; the caller's size is
  // saved and put back afterwards.
  if (!face->digitsMeasured && slot != nullptr && slot->size != nullptr) {
    for (std::int32_t d = 0; d < kTtDigitCount; ++d) {
      face->digitGlyphs[d] = tt_font_CharToGlyph(face->cmap, static_cast<std::uint16_t>(kDigitZero + d));
    }
    for (std::int32_t& a : face->digitAdvances) a = 0;
    VF5_SizePair saved = *slot->size;
    for (std::int32_t size = kDigitFirstSize; size < kDigitFirstSize + kTtDigitSizes; ++size) {
      for (std::int32_t d = 0; d < kTtDigitCount; ++d) {
        slot->size->width = slot->size->height = size;
        VF5_Outline* o = tt_font_LoadGlyph(face, face->stream, face->digitGlyphs[d]);
        if (o == nullptr) continue;
        face->currentOutline = o;
        vf5_SlotSetOutline(slot, o);
        vf5_Autohint(face, slot, 0);
        std::int32_t metrics[8] = {};
        // Index 4 is horiAdvance in the VF5_HintedMetrics order, so each size keeps the widest
        // hinted digit advance.
        if (vf5_GetHintedMetrics(face, metrics) == kVf5HintOk && metrics[4] > face->digitAdvances[size - kDigitFirstSize]) {
          face->digitAdvances[size - kDigitFirstSize] = metrics[4];
        }
        slot->outline = nullptr;
        face->currentOutline = nullptr;
        vf5_OutlineFree(o);
      }
    }
    *slot->size = saved;
    face->digitsMeasured = 1;
  }
  // Runs only while no CJK range has been found; once any range maps, hasCjk stays set and later
  // calls skip the scan.
  if (!face->hasCjk) {
    for (std::int32_t r = 0; r < kTtCjkRanges; ++r) {
      const CjkRange& range = kCjkRanges[r];
      std::uint32_t found = tt_font_FirstMappedGlyph(face->cmap, range.first, range.last, true);
      if (found == 0) continue;
      face->cjkRanges[r][0] = static_cast<std::int32_t>(found);
      face->hasCjk = 1;
      std::uint32_t last = tt_font_FirstMappedGlyph(face->cmap, range.first, range.last, false);
      face->cjkRanges[r][1] = static_cast<std::int32_t>(last);
    }
  }
}

void vf5_AnalyseFace(VF5_Hinter* h, tt_font* face) {
  if (h == nullptr || face == nullptr || face->head == nullptr || face->cmap == nullptr) return;
  // A scratch hinter does the measuring so that the slot and tables of h are not disturbed; only
  // its unit count and axis metrics are copied back.
  auto* t = static_cast<VF5_Hinter*>(vf5_Alloc(h->pool, sizeof(VF5_Hinter)));
  if (t == nullptr) return;
  t->pool = h->pool;
  t->unitsPerEm = face->head->unitsPerEm;
  t->slot = vf5_SlotCreate(h->pool);
  if (t->slot == nullptr) {
    vf5_Free(h->pool, t);
    return;
  }
  MeasureWidths(t, face);
  for (VF5_AxisMetrics& m : t->axis) {
    // The standard width is the smallest measured width (the list is sorted), or the default when
    // none were found.
    m.standardWidth = m.widthCount > 0 ? m.widths[0].org
                                      : static_cast<std::int32_t>((t->unitsPerEm * kDefaultWidthNumerator) >> kDefaultWidthShift);
    m.edgeDistanceThreshold = m.standardWidth / kEdgeDistanceDivisor;
    m.scale = 0;
    m.delta = 0;
  }
  MeasureBlues(t, face);
  h->unitsPerEm = t->unitsPerEm;
  h->axis[0] = t->axis[0];
  h->axis[1] = t->axis[1];
  vf5_SlotFree(t->slot);
  vf5_HinterDestroy(t);
  h->slot = face->slot;
}

void vf5_ScaleAxis(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisMetrics* m = &h->axis[dim];
  VF5_Fixed scale = dim == 0 ? h->xScale : h->yScale;
  std::int32_t delta = dim == 0 ? h->xDelta : h->yDelta;
  // Nothing is recomputed when the input scale and delta match the last call and the stored
  // results are still those it wrote.
  if (scale == m->lastInScale && delta == m->lastInDelta && m->scale == m->lastScale && m->delta == m->lastDelta) {
    return;
  }
  m->lastInScale = scale;
  m->lastInDelta = delta;
  const VF5_AxisMetrics& y = h->axis[1];
  for (std::int32_t i = 0; i < y.blueCount && i < kVf5BlueZoneCount; ++i) {
    if (!(y.blues[i].flags & kVf5BlueXHeight)) continue;
    // The overshoot of the first x-height zone is scaled with the y scale for both axes.
    std::int32_t xh = vf5_MulFix(y.blues[i].shoot[0], h->yScale);
    std::int32_t fitted =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(vf5_WrapAdd(xh, kXHeightRoundUp)) & ~static_cast<std::uint32_t>(kPixelMask));
    if (xh != fitted) {
      if (dim == 0) {
        // x is changed only when the x-height was rounded down, by shrinking the scale by 1/50:
        // 65536 becomes 64226.
        if (fitted < xh) scale -= scale / kXScaleShrink;
      } else {
        // y is stretched by fitted/xh so the scaled x-height lands on the whole pixel.
        scale = vf5_MulDiv(scale, fitted, xh);
      }
    }
    break;
  }
  m->scale = scale;
  m->delta = delta;
  for (std::int32_t i = 0; i < m->widthCount && i < kVf5MaxWidths; ++i) {
    // Each width's cur and fit are reset to the scaled width, dropping any earlier fitting.
    m->widths[i].cur = m->widths[i].fit = vf5_MulFix(m->widths[i].org, scale);
  }
  m->lastScale = scale;
  m->lastDelta = delta;
}
