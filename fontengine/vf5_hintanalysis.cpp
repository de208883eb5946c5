// Auto-hinter glyph analysis: points with their directions, weak and
// inflection marks, segments along each axis, stem links (Latin and CJK
// rules) and edges. Positions are font units; see vf5_hinter.h.
#include <cstdlib>
#include <cstring>

#include "vf5_hinter.h"

namespace {

constexpr std::int32_t kDirMinorFactor = 12;   // a direction holds when 12 * |minor| < |major|
constexpr std::int32_t kWeakLineDivisor = 16;  // near-straight test of a point between two steps
// Contour pointer tables grow in steps of this many slots, so 5 contours get a capacity of 8.
constexpr std::int32_t kContourGranule = 4;
constexpr std::int32_t kPointSpare = 2;
// Starting segment score; a link is recorded only when its score is lower than the segment's
// current one.
constexpr std::int32_t kInitialScore = 32000;
// Latin linking scales with units per em: the overlap minimum is upem / 256 (at least 1) and the
// length term is upem * 6000 / 2048, so upem 2048 gives 8 and 6000.
constexpr std::int32_t kLinkLengthDivisor = 256;
constexpr std::int32_t kLinkScoreNumerator = 6000;
constexpr std::int32_t kLinkScoreDenominator = 2048;
constexpr std::int32_t kCjkMaxStemPixels = 192;  // three pixels, 26.6
// CJK segments must overlap by more than this many font units to be linked.
constexpr std::int32_t kCjkMinOverlap = 127;
constexpr std::int32_t kQuarterPixel = 16;
constexpr std::int32_t kPixel = 64;
constexpr std::int32_t kNoDistance = 65535;

std::int32_t Abs32(std::int32_t v) { return v < 0 ? vf5_WrapNeg(v) : v; }

template <typename T>
T* GrowCopy(VF5_Pool* pool, T* old, std::int32_t count, std::int32_t* capacity) {
  // The new capacity is old + old / 4 + 4, computed in 64 bits, so 0 becomes 4, 4 becomes 9 and 9
  // becomes 15. A byte size over INT32_MAX or a failed allocation returns nullptr and leaves the
  // old buffer and capacity with the caller. On success the first count elements are copied, the
  // old block is freed and the capacity is updated.
  std::int64_t want = static_cast<std::int64_t>(*capacity) + *capacity / 4 + 4;
  std::int64_t bytes = want * static_cast<std::int64_t>(sizeof(T));
  if (bytes > INT32_MAX) return nullptr;
  T* grown = static_cast<T*>(vf5_Alloc(pool, static_cast<std::int32_t>(bytes)));
  if (grown == nullptr) return nullptr;
  if (old != nullptr && count > 0) std::memcpy(grown, old, sizeof(T) * static_cast<std::size_t>(count));
  vf5_Free(pool, old);
  *capacity = static_cast<std::int32_t>(want);
  return grown;
}

// Compares magnitudes, so a direction and its opposite both count; elsewhere opposite directions
// are treated as negatives of each other, with a sum of zero.
bool AlongMajor(std::int8_t dir, std::int32_t major) { return std::abs(dir) == std::abs(major); }

// Sign of the turn at each point, from the nearest distinct neighbours.
std::int32_t TurnAt(const VF5_HintPoint* p, std::int32_t n) {
  // Skips up to n neighbours that coincide with p. If the walk returns to p, the whole contour
  // sits on one spot and the turn is 0.
  const VF5_HintPoint* a = p->prev;
  for (std::int32_t i = 0; i < n && a != p && a->fx == p->fx && a->fy == p->fy; ++i) a = a->prev;
  const VF5_HintPoint* b = p->next;
  for (std::int32_t i = 0; i < n && b != p && b->fx == p->fx && b->fy == p->fy; ++i) b = b->next;
  if (a == p || b == p) return 0;
  // The 64-bit cross product of the incoming and outgoing vectors gives the sign: in (1,0) then
  // out (0,1) yields +1, and a straight run yields 0.
  std::int64_t ix = p->fx - a->fx, iy = p->fy - a->fy, ox = b->fx - p->fx, oy = b->fy - p->fy;
  std::int64_t cross = ix * oy - iy * ox;
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// Every point from one turn through the next turn of opposite sign gets kVf5HintInflection. The
// first loop walks backwards to find a turning point, so a contour without one is left unmarked.
// The n forward steps then end back on that start point, which closes the loop.
void MarkInflections(VF5_HintPoint* first, std::int32_t n) {
  VF5_HintPoint* start = first;
  std::int32_t sign = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    sign = TurnAt(start, n);
    if (sign != 0) break;
    start = start->prev;
  }
  if (sign == 0) return;
  VF5_HintPoint* lastTurn = start;
  VF5_HintPoint* p = start->next;
  for (std::int32_t i = 0; i < n; ++i, p = p->next) {
    std::int32_t s = TurnAt(p, n);
    if (s == 0) continue;
    if (s == -sign) {
      for (VF5_HintPoint* q = lastTurn;; q = q->next) {
        q->flags |= kVf5HintInflection;
        if (q == p) break;
      }
    }
    lastTurn = p;
    sign = s;
  }
}

// Returns the length shared by the two [min, max] ranges, negative when they are apart: [0,100]
// and [50,200] give 50.
std::int32_t SegmentOverlap(const VF5_HintSegment* a, const VF5_HintSegment* b) {
  std::int32_t hi = a->max < b->max ? a->max : b->max;
  std::int32_t lo = a->min > b->min ? a->min : b->min;
  return hi - lo;
}

// Steps 4 to 7 of the edge rules: segments record their edges, edges take
// their link and serif edges and their round flag.
void FinishEdges(VF5_AxisHints* axis, bool cjk) {
  // Every segment learns its edge before the next loop reads s->serif->edge and s->link->edge,
  // which may belong to a later edge. The walk around each edge's segment ring is bounded by
  // segmentCount.
  for (std::int32_t e = 0; e < axis->edgeCount; ++e) {
    VF5_HintEdge* edge = &axis->edges[e];
    VF5_HintSegment* s = edge->first;
    for (std::int32_t k = 0; s != nullptr && k < axis->segmentCount; ++k) {
      s->edge = edge;
      if (s == edge->last) break;
      s = s->edgeNext;
    }
  }
  for (std::int32_t e = 0; e < axis->edgeCount; ++e) {
    VF5_HintEdge* edge = &axis->edges[e];
    std::int32_t round = 0, straight = 0;
    VF5_HintSegment* s = edge->first;
    for (std::int32_t k = 0; s != nullptr && k < axis->segmentCount; ++k) {
      // A serif counts only when its segment lies on another edge, and a serif takes precedence
      // over a link for the same segment.
      bool isSerif = s->serif != nullptr && s->serif->edge != nullptr && s->serif->edge != edge;
      if (isSerif) {
        VF5_HintEdge* prop = s->serif->edge;
        // Among several serifs, the nearest one in font units becomes the edge's serif.
        if (edge->serif == nullptr ||
            Abs32(s->pos - s->serif->pos) < Abs32(edge->fpos - edge->serif->fpos)) {
          edge->serif = prop;
        }
      } else if (s->link != nullptr && (cjk || s->link->edge != nullptr)) {
        VF5_HintEdge* prop = s->link->edge;
        if (edge->link == nullptr) {
          edge->link = prop;
        } else if (Abs32(s->pos - s->link->pos) < Abs32(edge->fpos - edge->link->fpos)) {
          edge->link = prop;
        }
      }
      if (s->flags & kVf5SegmentRound) {
        round += 1;
      } else {
        straight += 1;
      }
      if (s == edge->last) break;
      s = s->edgeNext;
    }
    // The edge is round when its round segments are at least as many as its straight ones: 2 and 2
    // gives round, 1 and 2 does not.
    edge->flags = (round > 0 && round >= straight) ? kVf5EdgeRound : 0;
    if (edge->link != nullptr && edge->serif != nullptr) edge->serif = nullptr;
  }
}

void AppendToEdge(VF5_HintEdge* edge, VF5_HintSegment* seg) {
  edge->last->edgeNext = seg;
  seg->edgeNext = edge->first;
  edge->last = seg;
}

// Creates an edge, kept in sorted position, that holds only seg. fpos stays in font units and opos
// is the scaled position; the multiply is skipped for a unit scale or a zero position. pos starts
// equal to opos until fitting moves it.
std::int32_t NewEdge(VF5_Hinter* h, VF5_AxisHints* axis, VF5_HintSegment* seg, VF5_Fixed scale, std::int8_t dir) {
  VF5_HintEdge* edge = nullptr;
  if (vf5_InsertEdge(h->pool, axis, seg->pos, &edge) != kVf5HintOk) return kVf5HintNoMemory;
  edge->fpos = seg->pos;
  edge->opos = (scale == kVf5One || seg->pos == 0) ? seg->pos : vf5_MulFix(seg->pos, scale);
  edge->pos = edge->opos;
  edge->dir = dir;
  edge->first = edge->last = seg;
  seg->edgeNext = seg;
  return kVf5HintOk;
}

}  // namespace

// Picks the dominant quadrant by comparing against the diagonals, then accepts it only if the
// major part exceeds 12 times the minor part. For example, (25,2) gives right because 24 < 25,
// (24,2) gives none, and (0,0) gives none.
std::int8_t vf5_Direction(std::int32_t dx, std::int32_t dy) {
  std::int64_t x = dx, y = dy, major, minor;
  std::int8_t dir;
  if (y < x) {
    if (y < -x) {
      dir = kVf5DirDown, major = y, minor = x;
    } else {
      dir = kVf5DirRight, major = x, minor = y;
    }
  } else if (y < -x) {
    dir = kVf5DirLeft, major = x, minor = y;
  } else {
    dir = kVf5DirUp, major = y, minor = x;
  }
  if (kDirMinorFactor * (minor < 0 ? -minor : minor) < (major < 0 ? -major : major)) return dir;
  return kVf5DirNone;
}

// Frees every table and zeroes the counts and axis hints; the hinter and its pool remain. A null
// hinter does nothing.
void vf5_HinterFreeTables(VF5_Hinter* h) {
  if (h == nullptr) return;
  vf5_Free(h->pool, h->points);
  vf5_Free(h->pool, h->contours);
  h->points = nullptr;
  h->contours = nullptr;
  h->pointCapacity = h->pointCount = h->contourCapacity = h->contourCount = 0;
  for (VF5_AxisHints& a : h->axisHints) {
    vf5_Free(h->pool, a.segments);
    vf5_Free(h->pool, a.edges);
    a = {};
  }
}

std::int32_t vf5_LoadHintPoints(VF5_Hinter* h) {
  VF5_Outline* o = h->slot != nullptr ? h->slot->outline : nullptr;
  h->pointXScale = h->axis[0].scale;
  h->pointXDelta = h->axis[0].delta;
  h->pointYScale = h->axis[1].scale;
  h->pointYDelta = h->axis[1].delta;
  h->pointCount = 0;
  h->contourCount = 0;
  // Axis 0 collects segments running up or down, which are positioned by x. Axis 1 collects
  // segments running left or right, which are positioned by y.
  h->axisHints[0].majorDir = kVf5DirUp;
  h->axisHints[1].majorDir = kVf5DirLeft;
  if (o == nullptr || o->pointCount <= 0 || o->contourCount <= 0 || o->x == nullptr || o->y == nullptr ||
      o->tags == nullptr || o->contourEnds == nullptr) {
    return kVf5HintNoPoints;
  }
  // The contour ends must be ascending and end at the last point; anything
  // else is a damaged glyph, which is then only scaled.
  std::int32_t prevEnd = -1;
  for (std::int32_t c = 0; c < o->contourCount; ++c) {
    if (o->contourEnds[c] <= prevEnd || o->contourEnds[c] >= o->pointCount) return kVf5HintNoPoints;
    prevEnd = o->contourEnds[c];
  }
  std::int32_t contours = (o->contourCount + kContourGranule - 1) / kContourGranule * kContourGranule;
  // Tables only grow, and a buffer that is already large enough is reused. The capacity is zeroed
  // before each allocation, so a failure leaves an empty table.
  if (contours > h->contourCapacity) {
    vf5_Free(h->pool, h->contours);
    h->contourCapacity = 0;
    h->contours = static_cast<VF5_HintPoint**>(
        vf5_Alloc(h->pool, static_cast<std::int32_t>(sizeof(VF5_HintPoint*) * static_cast<std::size_t>(contours))));
    if (h->contours == nullptr) return kVf5HintNoMemory;
    h->contourCapacity = contours;
  }
  std::int64_t points = static_cast<std::int64_t>(o->pointCount) + kPointSpare;
  if (points > h->pointCapacity) {
    vf5_Free(h->pool, h->points);
    h->pointCapacity = 0;
    std::int64_t bytes = points * static_cast<std::int64_t>(sizeof(VF5_HintPoint));
    h->points = bytes > INT32_MAX ? nullptr
                                  : static_cast<VF5_HintPoint*>(vf5_Alloc(h->pool, static_cast<std::int32_t>(bytes)));
    if (h->points == nullptr) return kVf5HintNoMemory;
    h->pointCapacity = static_cast<std::int32_t>(points);
  }
  h->pointCount = o->pointCount;
  h->contourCount = o->contourCount;
  for (std::int32_t i = 0; i < o->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    p = {};
    p.fx = static_cast<std::int16_t>(o->x[i]);
    p.fy = static_cast<std::int16_t>(o->y[i]);
    // x and y are the working positions; ix and iy keep the scaled, unhinted positions that
    // fitting measures movement from.
    p.ix = p.x = vf5_WrapAdd(vf5_MulFix(p.fx, h->pointXScale), h->pointXDelta);
    p.iy = p.y = vf5_WrapAdd(vf5_MulFix(p.fy, h->pointYScale), h->pointYDelta);
    // In the low two tag bits, 0 marks a conic control point, 2 a cubic one, and any other value
    // an on-curve point.
    std::uint8_t t = o->tags[i] & 3;
    p.flags = t == 0 ? kVf5HintConic : t == 2 ? kVf5HintCubic : 0;
  }
  std::int32_t first = 0;
  for (std::int32_t c = 0; c < o->contourCount; ++c) {
    std::int32_t end = o->contourEnds[c];
    h->contours[c] = &h->points[first];
    for (std::int32_t i = first; i <= end; ++i) {
      h->points[i].next = &h->points[i == end ? first : i + 1];
      h->points[i].prev = &h->points[i == first ? end : i - 1];
    }
    first = end + 1;
  }
  for (std::int32_t i = 0; i < h->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    p.inDir = vf5_Direction(p.fx - p.prev->fx, p.fy - p.prev->fy);
    p.outDir = vf5_Direction(p.next->fx - p.fx, p.next->fy - p.fy);
  }
  for (std::int32_t i = 0; i < h->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    // Points flagged kVf5HintControl are always weak, so strong alignment passes them by unless
    // they are inflections.
    if (p.flags & kVf5HintControl) {
      p.flags |= kVf5HintWeak;
      continue;
    }
    bool weak = false;
    // A point inside a straight run, or where the contour doubles back, is weak.
    if (p.inDir == p.outDir && p.inDir != kVf5DirNone) {
      weak = true;
    } else if (p.inDir == -p.outDir) {
      weak = true;
    } else if (p.inDir == kVf5DirNone && p.outDir == kVf5DirNone) {
      // When neither side has a clear direction, the point is weak if the two steps nearly line
      // up. For example, in (100,3) and out (100,-2) give a sum of 201 and parts of 205, and 201 /
      // 16 = 12 exceeds 4.
      std::int64_t ax = p.fx - p.prev->fx, ay = p.fy - p.prev->fy;
      std::int64_t bx = p.next->fx - p.fx, by = p.next->fy - p.fy;
      std::int64_t sum = std::llabs(ax + bx) + std::llabs(ay + by);
      std::int64_t parts = std::llabs(ax) + std::llabs(ay) + std::llabs(bx) + std::llabs(by);
      weak = sum / kWeakLineDivisor > parts - sum;
    }
    if (weak) p.flags |= kVf5HintWeak;
  }
  first = 0;
  for (std::int32_t c = 0; c < o->contourCount; ++c) {
    std::int32_t end = o->contourEnds[c];
    MarkInflections(&h->points[first], end - first + 1);
    first = end + 1;
  }
  return kVf5HintOk;
}

// Segments are maximal runs of points whose outgoing direction lies along the axis's major
// direction. u is the coordinate across the run (x for axis 0) and v the coordinate along it, both
// in font units.
std::int32_t vf5_ComputeSegments(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  axis->segmentCount = 0;
  std::int32_t major = axis->majorDir;
  for (std::int32_t i = 0; i < h->pointCount; ++i) {
    VF5_HintPoint& p = h->points[i];
    p.u = dim == 0 ? p.fx : p.fy;
    p.v = dim == 0 ? p.fy : p.fx;
  }
  for (std::int32_t c = 0; c < h->contourCount; ++c) {
    VF5_HintPoint* first = h->contours[c];
    std::int32_t n = 1;
    for (VF5_HintPoint* q = first->next; q != first && n <= h->pointCount; q = q->next) n += 1;
    VF5_HintPoint* start = first;
    // When the first point sits inside a run, start moves back to the run's beginning so the
    // contour's wrap does not split that run in two.
    if (AlongMajor(first->outDir, major) && AlongMajor(first->prev->outDir, major)) {
      for (std::int32_t k = 0; k < n && start->prev != first && AlongMajor(start->prev->outDir, major); ++k) {
        start = start->prev;
      }
    }
    VF5_HintSegment* seg = nullptr;
    std::int32_t minU = 0, maxU = 0;
    VF5_HintPoint* p = start;
    // The n + 1 steps bring p back to start, where any open segment is closed before the loop
    // breaks.
    for (std::int32_t i = 0; i <= n; ++i, p = p->next) {
      bool atStart = i > 0 && p == start;
      if (seg != nullptr) {
        if (p->u < minU) minU = p->u;
        if (p->u > maxU) maxU = p->u;
        // A run ends at the first point that leaves its direction; that point becomes last and its
        // u is included. pos is the midpoint of the u extent, so u values 100, 102 and 101 give
        // 101.
        if (atStart || p->outDir != seg->dir) {
          seg->pos = static_cast<std::int16_t>((minU + maxU) >> 1);
          seg->last = p;
          if ((seg->first->flags & kVf5HintControl) || (p->flags & kVf5HintControl)) seg->flags |= kVf5SegmentRound;
          VF5_HintPoint* f = seg->first;
          std::int32_t lo = f->v < p->v ? f->v : p->v, hi = f->v < p->v ? p->v : f->v;
          seg->min = static_cast<std::int16_t>(lo);
          seg->max = static_cast<std::int16_t>(hi);
          // The height adds half of each neighbour's continuation beyond the ends: v from 100 to
          // 300, with prev at 80 and next at 340, gives 200 + 10 + 20 = 230.
          std::int32_t height = hi - lo;
          if (f != p) {
            if (f->v < p->v) {
              if (f->prev->v < f->v) height += (f->v - f->prev->v) >> 1;
              if (p->next->v > p->v) height += (p->next->v - p->v) >> 1;
            } else {
              if (f->prev->v > f->v) height += (f->prev->v - f->v) >> 1;
              if (p->next->v < p->v) height += (p->v - p->next->v) >> 1;
            }
          }
          seg->height = static_cast<std::int16_t>(height);
          seg = nullptr;
        }
      }
      if (atStart) break;
      if (seg == nullptr && AlongMajor(p->outDir, major)) {
        if (axis->segmentCount >= axis->segmentCapacity) {
          // If growth fails, the segments found so far stay counted and the error is returned.
          VF5_HintSegment* grown = GrowCopy(h->pool, axis->segments, axis->segmentCount, &axis->segmentCapacity);
          if (grown == nullptr) return kVf5HintNoMemory;
          axis->segments = grown;
        }
        seg = &axis->segments[axis->segmentCount++];
        *seg = {};
        seg->dir = p->outDir;
        seg->first = seg->last = p;
        seg->score = kInitialScore;
        seg->contour = &h->contours[c];
        minU = maxU = p->u;
      }
    }
  }
  return kVf5HintOk;
}

// Pairs opposite-direction segments that overlap by at least lenThreshold. Each side keeps the
// partner with the lowest score, which is the distance plus lenScore / overlap. With upem 2048,
// distance 150 and overlap 300 score 150 + 20 = 170. A one-point segment never starts a pair but
// can be chosen as a partner.
void vf5_LinkSegmentsLatin(VF5_Hinter* h, std::int32_t dim, std::uint32_t upem) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  std::int32_t lenThreshold = static_cast<std::int32_t>(upem / kLinkLengthDivisor);
  if (lenThreshold < 1) lenThreshold = 1;
  std::int32_t lenScore =
      static_cast<std::int32_t>(static_cast<std::int64_t>(upem) * kLinkScoreNumerator / kLinkScoreDenominator);
  VF5_HintSegment* segs = axis->segments;
  std::int32_t n = axis->segmentCount;
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintSegment* s1 = &segs[i];
    if (s1->first == s1->last) continue;
    for (std::int32_t j = i + 1; j < n; ++j) {
      VF5_HintSegment* s2 = &segs[j];
      if (s1->dir + s2->dir != 0) continue;
      std::int32_t overlap = SegmentOverlap(s1, s2);
      if (overlap < lenThreshold) continue;
      std::int32_t score = std::abs(s2->pos - s1->pos) + lenScore / overlap;
      if (score < s1->score) {
        s1->score = score;
        s1->link = s2;
      }
      if (score < s2->score) {
        s2->score = score;
        s2->link = s1;
      }
    }
  }
  // A link that is not returned becomes a serif to the partner's own partner: if A links to B
  // while B links to C, A ends with serif C and no link.
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintSegment* s = &segs[i];
    if (s->link != nullptr && s->link->link != s) {
      s->serif = s->link->link;
      s->link = nullptr;
    }
  }
}

// A segment is round only if its first point or the point after it is a control point, and every
// consecutive pair up to last holds at least one control point. One-point segments are never
// round.
void vf5_ComputeRoundCJK(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  for (std::int32_t i = 0; i < axis->segmentCount; ++i) {
    VF5_HintSegment* s = &axis->segments[i];
    s->flags &= static_cast<std::uint8_t>(~kVf5SegmentRound);
    if (s->first == s->last) continue;
    VF5_HintPoint* q = s->first->next;
    if (!(s->first->flags & kVf5HintControl) && !(q->flags & kVf5HintControl)) continue;
    bool round = true;
    for (std::int32_t k = 0; q != s->last && k < h->pointCount; ++k, q = q->next) {
      if (!(q->flags & kVf5HintControl) && !(q->next->flags & kVf5HintControl)) {
        round = false;
        break;
      }
    }
    if (round && q == s->last) s->flags |= kVf5SegmentRound;
  }
}

void vf5_LinkSegmentsCJK(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  VF5_HintSegment* segs = axis->segments;
  std::int32_t n = axis->segmentCount;
  // Three pixels (26.6) are converted to font units by dividing by the axis scale.
  std::int32_t maxStem = vf5_DivFix(kCjkMaxStemPixels, h->axis[dim].scale);
  for (std::int32_t i = 0; i < n; ++i) {
    segs[i].score = kInitialScore;
    segs[i].length = 0;
    segs[i].link = segs[i].serif = nullptr;
    segs[i].linkCount = 0;
  }
  // Takes b as a's partner when d is under 9/8 of a's score and is either under 7/8 of it or
  // backed by a longer overlap. With score 100, d 80 always wins, d 100 wins only with more
  // overlap, and d 113 never wins.
  auto consider = [](VF5_HintSegment* a, VF5_HintSegment* b, std::int64_t d, std::int32_t overlap) {
    if (8 * d < 9 * static_cast<std::int64_t>(a->score) &&
        (8 * d < 7 * static_cast<std::int64_t>(a->score) || a->length < overlap)) {
      a->score = static_cast<std::int32_t>(d);
      a->length = overlap;
      a->link = b;
    }
  };
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintSegment* s1 = &segs[i];
    // Only major-direction segments start a pair, and the partner must lie at the same or a higher
    // position. Each accepted pair is offered to both sides.
    if (s1->first == s1->last || s1->dir != axis->majorDir) continue;
    for (std::int32_t j = 0; j < n; ++j) {
      VF5_HintSegment* s2 = &segs[j];
      if (s2 == s1 || s1->dir + s2->dir != 0) continue;
      std::int32_t d = s2->pos - s1->pos;
      if (d < 0) continue;
      std::int32_t overlap = SegmentOverlap(s1, s2);
      if (overlap <= kCjkMinOverlap) continue;
      consider(s1, s2, d, overlap);
      consider(s2, s1, d, overlap);
    }
  }
  // Enclosed stems: a thin stem inside a wider pair keeps only one of them.
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintSegment* s = &segs[i];
    VF5_HintSegment* l = s->link;
    // s must be the lower side of a mutual pair narrower than maxStem.
    if (l == nullptr || l->link != s || s->pos >= l->pos || s->score >= maxStem) continue;
    for (std::int32_t j = 0; j < n; ++j) {
      VF5_HintSegment* s2 = &segs[j];
      VF5_HintSegment* l2 = s2->link;
      if (s2 == s || l2 == nullptr || l2->link != s2 || s2 == l) continue;
      // The other mutual pair must enclose s..l without matching it exactly, and must be wider
      // than s but less than four times as wide.
      if (!(s2->pos <= s->pos && l2->pos >= l->pos) || (s2->pos == s->pos && l2->pos == l->pos)) continue;
      if (!(s->score < s2->score && static_cast<std::int64_t>(s2->score) < 4 * static_cast<std::int64_t>(s->score))) {
        continue;
      }
      // When s's overlap is under three times the outer pair's, the inner pair is unlinked.
      // Otherwise, links aimed at the outer pair become serifs of the inner pair.
      if (static_cast<std::int64_t>(s->length) < 3 * static_cast<std::int64_t>(s2->length)) {
        s->link = nullptr;
        l->link = nullptr;
        break;
      }
      for (std::int32_t k = 0; k < n; ++k) {
        if (segs[k].link == s2) {
          segs[k].link = nullptr;
          segs[k].serif = l;
        } else if (segs[k].link == l2) {
          segs[k].link = nullptr;
          segs[k].serif = s;
        }
      }
    }
  }
  // Counts incoming links and then drops those that are not returned. A dropped link becomes a
  // serif to the partner's partner when the partner is thin or this segment is under four times
  // its width; otherwise it stops counting.
  for (std::int32_t i = 0; i < n; ++i) {
    VF5_HintSegment* s = &segs[i];
    VF5_HintSegment* l = s->link;
    if (l == nullptr) continue;
    l->linkCount += 1;
    if (l->link != s) {
      s->link = nullptr;
      if (l->score < maxStem || static_cast<std::int64_t>(s->score) < 4 * static_cast<std::int64_t>(l->score)) {
        s->serif = l->link;
      } else {
        l->linkCount -= 1;
      }
    }
  }
}

// Inserts a zeroed edge in fpos order, after any edges with equal fpos. Growth reallocates the
// array and insertion shifts later edges, so pointers into edges are kept only after all
// insertions, as FinishEdges does.
std::int32_t vf5_InsertEdge(VF5_Pool* pool, VF5_AxisHints* axis, std::int32_t fpos, VF5_HintEdge** out) {
  if (axis->edgeCount >= axis->edgeCapacity) {
    VF5_HintEdge* grown = GrowCopy(pool, axis->edges, axis->edgeCount, &axis->edgeCapacity);
    if (grown == nullptr) return kVf5HintNoMemory;
    axis->edges = grown;
  }
  std::int32_t at = axis->edgeCount;
  while (at > 0 && axis->edges[at - 1].fpos > fpos) {
    axis->edges[at] = axis->edges[at - 1];
    at -= 1;
  }
  axis->edges[at] = {};
  axis->edgeCount += 1;
  *out = &axis->edges[at];
  return kVf5HintOk;
}

std::int32_t vf5_ComputeEdgesLatin(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  VF5_Fixed scale = h->axis[dim].scale;
  axis->edgeCount = 0;
  // On axis 0 a segment must be at least one pixel tall, measured in y font units; axis 1 has no
  // minimum.
  std::int32_t minHeight = dim == 0 ? vf5_DivFix(kPixel, h->axis[1].scale) : 0;
  // The threshold is capped at a quarter pixel once scaled, then converted back to font units.
  std::int32_t thr = vf5_MulFix(h->axis[dim].edgeDistanceThreshold, scale);
  if (thr > kQuarterPixel) thr = kQuarterPixel;
  thr = vf5_DivFix(thr, scale);
  for (std::int32_t i = 0; i < axis->segmentCount; ++i) {
    VF5_HintSegment* seg = &axis->segments[i];
    seg->edge = nullptr;
    seg->edgeNext = nullptr;
    if (seg->height < minHeight) continue;
    // Serif segments need one and a half times the minimum height.
    if (seg->serif != nullptr && 2 * static_cast<std::int64_t>(seg->height) < 3 * static_cast<std::int64_t>(minHeight)) {
      continue;
    }
    VF5_HintEdge* found = nullptr;
    // A segment joins the first edge found within thr, regardless of direction; otherwise it opens
    // an edge with direction 0.
    for (std::int32_t e = 0; e < axis->edgeCount; ++e) {
      if (std::abs(axis->edges[e].fpos - seg->pos) < thr) {
        found = &axis->edges[e];
        break;
      }
    }
    if (found != nullptr) {
      AppendToEdge(found, seg);
    } else if (NewEdge(h, axis, seg, scale, 0) != kVf5HintOk) {
      return kVf5HintNoMemory;
    }
  }
  FinishEdges(axis, false);
  return kVf5HintOk;
}

// Every segment is placed: it joins the nearest edge of its own direction within thr, or else
// opens a new edge with its direction.
std::int32_t vf5_ComputeEdgesCJK(VF5_Hinter* h, std::int32_t dim) {
  VF5_AxisHints* axis = &h->axisHints[dim];
  VF5_Fixed scale = h->axis[dim].scale;
  axis->edgeCount = 0;
  std::int32_t edt = h->axis[dim].edgeDistanceThreshold;
  // Keeps the raw threshold unless its scaled value exceeds a quarter pixel, in which case a
  // quarter pixel in font units is used.
  std::int32_t thr = vf5_MulFix(edt, scale) > kQuarterPixel ? vf5_DivFix(kQuarterPixel, scale) : edt;
  for (std::int32_t i = 0; i < axis->segmentCount; ++i) {
    VF5_HintSegment* seg = &axis->segments[i];
    seg->edge = nullptr;
    seg->edgeNext = nullptr;
  }
  for (std::int32_t i = 0; i < axis->segmentCount; ++i) {
    VF5_HintSegment* seg = &axis->segments[i];
    VF5_HintEdge* best = nullptr;
    std::int32_t bestDist = kNoDistance;
    for (std::int32_t e = 0; e < axis->edgeCount; ++e) {
      VF5_HintEdge* edge = &axis->edges[e];
      if (edge->dir != seg->dir) continue;
      std::int32_t d = std::abs(seg->pos - edge->fpos);
      if (d >= thr || d >= bestDist) continue;
      // An edge refuses a linked segment when any linked member's partner lies thr or more away
      // from this segment's partner.
      if (seg->link != nullptr) {
        bool refused = false;
        VF5_HintSegment* s = edge->first;
        for (std::int32_t k = 0; s != nullptr && k < axis->segmentCount; ++k) {
          if (s->link != nullptr && std::abs(s->link->pos - seg->link->pos) >= thr) {
            refused = true;
            break;
          }
          if (s == edge->last) break;
          s = s->edgeNext;
        }
        if (refused) continue;
      }
      best = edge;
      bestDist = d;
    }
    if (best != nullptr) {
      AppendToEdge(best, seg);
    } else if (NewEdge(h, axis, seg, scale, seg->dir) != kVf5HintOk) {
      return kVf5HintNoMemory;
    }
  }
  FinishEdges(axis, true);
  return kVf5HintOk;
}
