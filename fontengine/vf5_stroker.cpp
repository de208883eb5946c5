// Outline stroker (see vf5_stroker.h). Works in 26.6 with the engine's
// fixed-point and CORDIC operations.
#include "vf5_stroker.h"

#include <cstdint>
#include <cstring>

namespace {

// Every stroker routine returns 0 on success and 1 on failure.
constexpr std::int32_t kFail = 1;
constexpr std::int32_t kOk = 0;
// A curve piece is split while its tangent turns by at least this much, so each accepted piece
// turns by less than 30 degrees.
constexpr VF5_Angle kSplitAngle = 0x1E0000;  // 30 degrees
// Each conic split pushes 2 points; splitting stops once top + 4 would pass the stack size. The
// cubic stack does the same with 3 points and top + 6.
constexpr int kConicStack = 30;
constexpr int kCubicStack = 32;
// The stroke width is truncated to 16 bits and multiplied by this to give the radius. For example,
// width 3 gives radius 48.
constexpr std::int32_t kWidthToRadius = 16;
// Capacity grows by half plus 16 each step. From an empty border this goes 16, 40, 76.
constexpr std::uint32_t kGrowSlack = 16;

// Border 0 lies 90 degrees to the left of the travel direction and border 1 lies 90 degrees to the
// right.
VF5_Angle R(int side) { return side == 0 ? kVf5Angle90 : -kVf5Angle90; }

VF5_Vector Polar(std::int32_t length, VF5_Angle angle) {
  VF5_Vector v;
  vf5_VectorFromPolar(&v, length, angle);
  return v;
}
VF5_Vector Add(VF5_Vector a, VF5_Vector b) { return {vf5_WrapAdd(a.x, b.x), vf5_WrapAdd(a.y, b.y)}; }
VF5_Vector Sub(VF5_Vector a, VF5_Vector b) { return {vf5_WrapSub(a.x, b.x), vf5_WrapSub(a.y, b.y)}; }
// The sum is taken in 64 bits so large coordinates cannot overflow; the division truncates toward
// zero.
VF5_Vector Mid(VF5_Vector a, VF5_Vector b) {
  return {static_cast<std::int32_t>((static_cast<std::int64_t>(a.x) + b.x) / 2),
          static_cast<std::int32_t>((static_cast<std::int64_t>(a.y) + b.y) / 2)};
}
// A leg no longer than one unit on each axis gives no reliable direction, so the curve code uses a
// neighbouring leg's angle instead.
bool Small(VF5_Vector d) { return d.x >= -1 && d.x <= 1 && d.y >= -1 && d.y <= 1; }
VF5_Angle Atan(VF5_Vector d) { return vf5_Atan2(d.x, d.y); }
std::int32_t AbsAngle(VF5_Angle a) { return a < 0 ? vf5_WrapNeg(a) : a; }
VF5_Angle HalfSum(VF5_Angle a, VF5_Angle b) {
  return static_cast<VF5_Angle>((static_cast<std::int64_t>(a) + b) / 2);
}
VF5_Angle HalfAbsDiff(VF5_Angle a, VF5_Angle b) {
  std::int64_t d = static_cast<std::int64_t>(b) - a;
  return static_cast<VF5_Angle>((d < 0 ? -d : d) / 2);
}

VF5_Vector Centre(const VF5_Stroker* s) { return {s->centreX, s->centreY}; }

// Appends one point; it fails only when the border cannot grow.
std::int32_t Append(VF5_StrokeBorder* b, VF5_Vector p, std::uint8_t tag) {
  if (vf5_BorderGrow(b, 1) != kOk) return kFail;
  b->x[b->count] = p.x;
  b->y[b->count] = p.y;
  b->tags[b->count] = tag;
  b->count += 1;
  return kOk;
}

// Room for both points is reserved first, so the two Appends cannot fail. Clearing movable makes
// the next line-to append instead of replacing the curve's end point.
std::int32_t BorderConicTo(VF5_StrokeBorder* b, VF5_Vector control, VF5_Vector to) {
  if (vf5_BorderGrow(b, 2) != kOk) return kFail;
  Append(b, control, 0);
  Append(b, to, kVf5BorderOn);
  b->movable = 0;
  return kOk;
}

std::int32_t BorderCubicTo(VF5_StrokeBorder* b, VF5_Vector c1, VF5_Vector c2, VF5_Vector to) {
  if (vf5_BorderGrow(b, 3) != kOk) return kFail;
  Append(b, c1, kVf5BorderCubic);
  Append(b, c2, kVf5BorderCubic);
  Append(b, to, kVf5BorderOn);
  b->movable = 0;
  return kOk;
}

// Closes any open subpath on this border without reversing it, then records where the new one
// starts. The first point is appended as fixed.
std::int32_t BorderMoveTo(VF5_StrokeBorder* b, VF5_Vector to) {
  if (b->start >= 0) vf5_BorderClose(b, false);
  b->start = static_cast<std::int32_t>(b->count);
  b->movable = 0;
  return vf5_BorderLineTo(b, to, false);
}

// Rewinding keeps the arrays and their capacity for reuse.
void BorderRewind(VF5_StrokeBorder* b) {
  b->count = 0;
  b->start = -1;
  b->valid = 0;
  b->movable = 0;
}

void BorderFree(VF5_StrokeBorder* b) {
  vf5_Free(b->pool, b->x);
  vf5_Free(b->pool, b->y);
  vf5_Free(b->pool, b->tags);
  b->x = b->y = nullptr;
  b->tags = nullptr;
  b->count = b->capacity = 0;
}

// Places the first point of each border one radius to either side of the centre, perpendicular to
// the start direction. The angle is stored for the closing corner or the start cap.
std::int32_t SubpathStart(VF5_Stroker* s, VF5_Angle a) {
  VF5_Vector d = Polar(s->radius, a + kVf5Angle90);
  VF5_Vector c = Centre(s);
  if (BorderMoveTo(&s->borders[0], Add(c, d)) != kOk) return kFail;
  if (BorderMoveTo(&s->borders[1], Sub(c, d)) != kOk) return kFail;
  s->subpathAngle = a;
  s->firstPoint = 0;
  return kOk;
}

// Builds the inside of a corner. When miterLimit * cos(half turn) is below one (always the case
// with InitStroker's zero limit), the outgoing offset point is appended, since movable is cleared
// first. Otherwise the bisector point at radius / cos(half turn) replaces the previous segment's
// movable end point.
std::int32_t Inside(VF5_Stroker* s, int side, VF5_Angle turn) {
  VF5_StrokeBorder* b = &s->borders[side];
  VF5_Angle theta = turn == kVf5Angle180 ? R(side) : turn / 2;
  VF5_Angle phi = s->angleIn + theta;
  VF5_Fixed c = vf5_Cos(theta);
  VF5_Fixed sigma = vf5_MulFix(s->miterLimit, c);
  VF5_Vector p;
  if (sigma < kVf5One) {
    p = Add(Centre(s), Polar(s->radius, s->angleOut + R(side)));
    b->movable = 0;
  } else {
    p = Add(Centre(s), Polar(vf5_DivFix(s->radius, c), phi + R(side)));
  }
  return vf5_BorderLineTo(b, p, false);
}

// Builds the outside of a corner. Round joins add an arc covering the turn, which is a full 180
// degrees for a reversal. Miter joins past the limit get two clipped points at miterLimit * radius
// along the bisector. Every other case gets the single bisector point at radius / cos(half turn).
std::int32_t Outside(VF5_Stroker* s, int side, VF5_Angle turn) {
  VF5_StrokeBorder* b = &s->borders[side];
  VF5_Vector centre = Centre(s);
  if (s->lineJoin == kVf5JoinRound) {
    VF5_Angle sweep = turn == kVf5Angle180 ? -2 * R(side) : turn;
    if (vf5_BorderArcTo(b, centre, s->radius, s->angleIn + R(side), sweep) != kOk) return kFail;
    b->movable = 0;
    return kOk;
  }
  VF5_Angle theta = turn / 2;
  VF5_Angle phi = s->angleIn + theta + R(side);
  if (turn == kVf5Angle180) {
    theta = R(side);
    phi = s->angleIn;
  }
  VF5_Fixed c = vf5_Cos(theta);
  VF5_Fixed sigma = vf5_MulFix(s->miterLimit, c);
  if (s->lineJoin == kVf5JoinMiter && sigma < kVf5One) {
    VF5_Vector middle = Add(centre, Polar(vf5_MulFix(s->radius, s->miterLimit), phi));
    VF5_Fixed sine = vf5_Sin(theta);
    std::int32_t length = vf5_MulFix(s->radius, vf5_DivFix(kVf5One - sigma, sine < 0 ? -sine : sine));
    if (vf5_BorderLineTo(b, Add(middle, Polar(length, phi + R(side))), false) != kOk) return kFail;
    if (vf5_BorderLineTo(b, Add(middle, Polar(length, phi - R(side))), false) != kOk) return kFail;
  } else if (vf5_BorderLineTo(b, Add(centre, Polar(vf5_DivFix(s->radius, c), phi)), false) != kOk) {
    return kFail;
  }
  // The outgoing offset point is left movable, so the next line-to on this border overwrites it
  // instead of appending.
  return vf5_BorderLineTo(b, Add(centre, Polar(s->radius, s->angleOut + R(side))), true);
}

// The sign of the turn picks the inside border. For example, a +90 degree turn bends toward border
// 0, so border 0 gets the inside join and border 1 the outside join. A zero turn adds nothing.
std::int32_t ProcessCorner(VF5_Stroker* s) {
  VF5_Angle turn = vf5_AngleDiff(s->angleIn, s->angleOut);
  if (turn == 0) return kOk;
  int inside = turn < 0 ? 1 : 0;
  if (Inside(s, inside, turn) != kOk) return kFail;
  return Outside(s, 1 - inside, turn);
}

// Called for a curve's first accepted piece. It either starts the subpath in that piece's
// direction or joins the piece to the previous segment.
std::int32_t FirstArc(VF5_Stroker* s, VF5_Angle in) {
  if (s->firstPoint) return SubpathStart(s, in);
  s->angleOut = in;
  return ProcessCorner(s);
}

}  // namespace

// Caps an open end on border `side` at the centre, facing `angle` (butt caps add nothing).
std::int32_t vf5_StrokerCap(VF5_Stroker* s, VF5_Angle angle, int side) {
  // The cap is drawn on border `side` only; vf5_StrokerEndSubpath always passes border 0. A round
  // cap is a half-turn arc from this side's offset to the opposite one. A square cap adds the two
  // offset points pushed one radius ahead.
  VF5_StrokeBorder* b = &s->borders[side];
  VF5_Vector c = Centre(s);
  if (s->lineCap == kVf5CapRound) {
    s->angleIn = angle;
    s->angleOut = angle + kVf5Angle180;
    if (vf5_BorderArcTo(b, c, s->radius, angle + R(side), -2 * R(side)) != kOk) return kFail;
    b->movable = 0;
  } else if (s->lineCap == kVf5CapSquare) {
    VF5_Vector ahead = Polar(s->radius, angle);
    if (vf5_BorderLineTo(b, Add(Add(c, Polar(s->radius, angle + R(side))), ahead), false) != kOk) return kFail;
    if (vf5_BorderLineTo(b, Add(Add(c, Polar(s->radius, angle - R(side))), ahead), false) != kOk) return kFail;
  }
  return kOk;
}

namespace {

// Validates a border's subpaths and counts them (the counting step).
bool CountBorder(VF5_StrokeBorder* b, std::uint32_t* points, std::uint32_t* contours) {
  // Every point must lie between a Begin tag and an End tag, with no nested Begin. On any
  // violation, valid stays 0 and nothing is added to the totals. A border whose last subpath was
  // never closed also fails.
  bool inside = false;
  std::uint32_t n = 0;
  b->valid = 0;
  for (std::uint32_t i = 0; i < b->count; ++i) {
    std::uint8_t t = b->tags[i];
    if (t & kVf5BorderBegin) {
      if (inside) return false;
      inside = true;
    }
    if (!inside) return false;
    if (t & kVf5BorderEnd) {
      inside = false;
      n += 1;
    }
  }
  if (inside) return false;
  b->valid = 1;
  *points += b->count;
  *contours += n;
  return true;
}

// Appends at o->pointCount, so the caller must already have sized o's arrays for all exported
// points. Conic controls get tag 0, and each End point's index is recorded as a contour end.
void ExportBorder(const VF5_StrokeBorder* b, VF5_Outline* o) {
  for (std::uint32_t i = 0; i < b->count; ++i) {
    std::int32_t at = o->pointCount;
    o->x[at] = b->x[i];
    o->y[at] = b->y[i];
    std::uint8_t t = b->tags[i];
    o->tags[at] = (t & kVf5BorderOn) ? kVf5TagOn : (t & kVf5BorderCubic) ? kVf5TagCubic : 0;
    if (t & kVf5BorderEnd) o->contourEnds[o->contourCount++] = static_cast<std::int16_t>(at);
    o->pointCount += 1;
  }
}

// Zeroes the stroker and sets round caps, round joins and a zero miter limit. vf5_StrokerSet also
// rewinds both borders.
bool InitStroker(VF5_Stroker* s, VF5_Pool* pool, std::int32_t width) {
  std::memset(s, 0, sizeof *s);
  s->pool = pool;
  for (VF5_StrokeBorder& b : s->borders) {
    b.pool = pool;
    b.start = -1;
  }
  vf5_StrokerSet(s, static_cast<std::int32_t>(static_cast<std::uint16_t>(width)) * kWidthToRadius, kVf5CapRound,
                 kVf5JoinRound, 0);
  return true;
}

// Strokes a simple outline through a copy: parse its contours as closed, count the valid border
// points, resize the copy to those counts, export, and copy back into o. On any failure, o is left
// untouched and the result is kFail.
std::int32_t StrokeSimple(VF5_Outline* o, std::int32_t width, bool outerOnly) {
  if (o == nullptr || o->pointCount <= 0) return kFail;
  VF5_Pool* pool = o->pool;
  auto* s = static_cast<VF5_Stroker*>(vf5_Alloc(pool, sizeof(VF5_Stroker)));
  if (s == nullptr) return kFail;
  InitStroker(s, pool, width);
  auto* copy = static_cast<VF5_Outline*>(vf5_Alloc(pool, sizeof(VF5_Outline)));
  std::int32_t result = kFail;
  if (copy != nullptr) {
    copy->pool = pool;
    vf5_OutlineCopyNew(o, copy);
    std::uint32_t points = 0, contours = 0;
    bool arrays = copy->x != nullptr && copy->y != nullptr && copy->tags != nullptr &&
                  (copy->contourCount <= 0 || copy->contourEnds != nullptr);
    if (arrays && vf5_StrokerParseOutline(s, copy, 0) == kOk) {
      CountBorder(&s->borders[0], &points, &contours);
      CountBorder(&s->borders[1], &points, &contours);
      // Contour ends are stored as int16 by ExportBorder, so more contours than INT16_MAX are
      // refused.
      if (points > 0 && points <= static_cast<std::uint32_t>(INT32_MAX / 2) && contours <= INT16_MAX) {
        std::int32_t orientation = copy->orientation;
        // The copy's arrays are first set to zero sizes and then to the counted sizes, ready for
        // the export.
        vf5_OutlineArrays(copy, 0, 0, 0);
        vf5_OutlineArrays(copy, 1, static_cast<std::int32_t>(points), static_cast<std::int32_t>(contours));
        if (copy->x != nullptr && copy->y != nullptr && copy->tags != nullptr && copy->contourEnds != nullptr) {
          if (outerOnly) {
            // The outside border: border 0 for clockwise contours, else border 1.
            ExportBorder(&s->borders[orientation != 1 ? 1 : 0], copy);
            // The outside border is exported even if it failed validation, but then the counts are
            // reset. An invalid outside border therefore yields an empty result and kFail.
            if (!s->borders[orientation != 1 ? 1 : 0].valid) copy->pointCount = copy->contourCount = 0;
          } else {
            vf5_StrokerExport(s, copy);
          }
          // Only a non-empty result replaces o.
          if (copy->pointCount > 0) {
            vf5_OutlineCopyInto(copy, o);
            if (o->x == nullptr || o->y == nullptr || o->tags == nullptr || o->contourEnds == nullptr) {
              o->pointCount = 0;  // no room for the result: draw nothing rather than read null arrays
              o->contourCount = 0;
            }
            // The stroked outline is marked -1, which Sweep reads to negate cover and use 63 -
            // area.
            o->orientation = -1;
            result = kOk;
          }
        }
      }
    }
    vf5_OutlineFree(copy);
  }
  vf5_StrokerFree(s);
  return result;
}

// A leaf outline is stroked directly. A composite has each component's outline stroked in place,
// and its own bounding box grows to enclose each stroked component. The first failing component
// stops the walk, and components already stroked stay changed.
std::int32_t StrokeTree(VF5_Outline* o, std::int32_t width, std::int32_t depth, bool outer) {
  if (o == nullptr) return kFail;
  if (o->componentCount <= 0) return StrokeSimple(o, width, outer);
  // Composite nesting is bounded by the glyph loader; this guards a hand-made tree.
  if (depth > 64) return kFail;
  VF5_Component* c = o->components;
  // A component list shorter than componentCount simply ends the walk, and the call still
  // succeeds.
  for (std::int32_t i = 0; i < o->componentCount && c != nullptr; ++i, c = c->next) {
    if (c->outline == nullptr) return kFail;
    std::int32_t r = outer ? vf5_StrokeCompositeOuter(c->outline, width, depth + 1)
                           : vf5_StrokeComposite(c->outline, width, depth + 1);
    if (r != kOk) return r;
    VF5_Outline* co = c->outline;
    if (co->xMin < o->xMin) o->xMin = co->xMin;
    if (co->yMin < o->yMin) o->yMin = co->yMin;
    if (co->xMax > o->xMax) o->xMax = co->xMax;
    if (co->yMax > o->yMax) o->yMax = co->yMax;
    o->orientation = -1;
  }
  return kOk;
}

}  // namespace

// Ensures room for n more points. The count is summed in 64 bits, capacity grows in kGrowSlack
// steps, and the call fails above kVf5BorderMaxPoints. On failure, the old arrays and capacity
// stay as they were.
std::int32_t vf5_BorderGrow(VF5_StrokeBorder* b, std::uint32_t n) {
  std::uint64_t need = static_cast<std::uint64_t>(b->count) + n;
  if (need <= b->capacity) return kOk;
  std::uint64_t cap = b->capacity;
  while (cap < need) cap = cap + cap / 2 + kGrowSlack;
  if (cap > kVf5BorderMaxPoints) return kFail;
  auto* x = static_cast<std::int32_t*>(vf5_Alloc(b->pool, static_cast<std::int32_t>(cap * 4)));
  auto* y = static_cast<std::int32_t*>(vf5_Alloc(b->pool, static_cast<std::int32_t>(cap * 4)));
  auto* t = static_cast<std::uint8_t*>(vf5_Alloc(b->pool, static_cast<std::int32_t>(cap)));
  if (x == nullptr || y == nullptr || t == nullptr) {
    vf5_Free(b->pool, x);
    vf5_Free(b->pool, y);
    vf5_Free(b->pool, t);
    return kFail;
  }
  if (b->count > 0) {
    std::memcpy(x, b->x, b->count * 4u);
    std::memcpy(y, b->y, b->count * 4u);
    std::memcpy(t, b->tags, b->count);
  }
  vf5_Free(b->pool, b->x);
  vf5_Free(b->pool, b->y);
  vf5_Free(b->pool, b->tags);
  b->x = x;
  b->y = y;
  b->tags = t;
  b->capacity = static_cast<std::uint32_t>(cap);
  return kOk;
}

// If the last point is movable it is moved to `to`; otherwise `to` is appended. The new point's
// movable flag then decides whether the next line-to may replace it.
std::int32_t vf5_BorderLineTo(VF5_StrokeBorder* b, VF5_Vector to, bool movable) {
  if (b->movable && b->count > 0) {
    b->x[b->count - 1] = to.x;
    b->y[b->count - 1] = to.y;
  } else if (Append(b, to, kVf5BorderOn) != kOk) {
    return kFail;
  }
  b->movable = movable ? 1 : 0;
  return kOk;
}

// Approximates an arc with one cubic per step of at most 90 degrees. Each control arm has length
// radius * 4·sin θ / (3·cos θ + 0x30000), where θ is half the step, and points along the tangent
// at each end. The sign of the sweep picks the tangent side.
std::int32_t vf5_BorderArcTo(VF5_StrokeBorder* b, VF5_Vector centre, std::int32_t radius, VF5_Angle start,
                             VF5_Angle sweep) {
  VF5_Angle angle = start;
  VF5_Vector a = Add(centre, Polar(radius, angle));
  while (sweep != 0) {
    VF5_Angle step = sweep > kVf5Angle90 ? kVf5Angle90 : sweep < -kVf5Angle90 ? -kVf5Angle90 : sweep;
    VF5_Angle next = angle + step;
    VF5_Angle theta = AbsAngle(step) / 2;
    VF5_Vector pb = Add(centre, Polar(radius, next));
    std::int32_t length = vf5_MulDiv(radius, vf5_Sin(theta) * 4, vf5_Cos(theta) * 3 + 0x30000);
    VF5_Angle r = sweep >= 0 ? kVf5Angle90 : -kVf5Angle90;
    if (BorderCubicTo(b, Add(a, Polar(length, angle + r)), Add(pb, Polar(length, next - r)), pb) != kOk) return kFail;
    a = pb;
    angle = next;
    sweep -= step;
  }
  b->movable = 0;
  return kOk;
}

// A subpath holding only its move point is dropped. Otherwise the last point overwrites the start
// point and is removed. Reversal swaps the points after the start. For example, start 0 and count
// 5 leave points 0..3; point 4 becomes point 0, and reversal swaps 1 with 3.
void vf5_BorderClose(VF5_StrokeBorder* b, bool reverse) {
  if (b->start < 0) return;
  std::uint32_t start = static_cast<std::uint32_t>(b->start);
  if (b->count <= start + 1) {
    b->count = start;
  } else {
    b->x[start] = b->x[b->count - 1];
    b->y[start] = b->y[b->count - 1];
    b->count -= 1;
    if (reverse) {
      for (std::uint32_t i = start + 1, j = b->count - 1; i < j; ++i, --j) {
        std::int32_t tx = b->x[i], ty = b->y[i];
        std::uint8_t tt = b->tags[i];
        b->x[i] = b->x[j], b->y[i] = b->y[j], b->tags[i] = b->tags[j];
        b->x[j] = tx, b->y[j] = ty, b->tags[j] = tt;
      }
    }
    b->tags[start] |= kVf5BorderBegin;
    b->tags[b->count - 1] |= kVf5BorderEnd;
  }
  b->start = -1;
  b->movable = 0;
}

// Sets only the pools and the border start markers; radius, cap, join and miter limit come from
// vf5_StrokerSet.
VF5_Stroker* vf5_StrokerNew(VF5_Outline* outline) {
  if (outline == nullptr) return nullptr;
  auto* s = static_cast<VF5_Stroker*>(vf5_Alloc(outline->pool, sizeof(VF5_Stroker)));
  if (s == nullptr) return nullptr;
  s->pool = outline->pool;
  for (VF5_StrokeBorder& b : s->borders) {
    b.pool = outline->pool;
    b.start = -1;
  }
  return s;
}

// Changing the parameters also rewinds both borders, discarding any points already stroked.
void vf5_StrokerSet(VF5_Stroker* s, std::int32_t radius, std::int32_t cap, std::int32_t join, VF5_Fixed miterLimit) {
  if (s == nullptr) return;
  s->radius = radius;
  s->lineCap = cap;
  s->lineJoin = join;
  s->miterLimit = miterLimit;
  BorderRewind(&s->borders[0]);
  BorderRewind(&s->borders[1]);
}

// Takes the direction from the current centre to `to`. The segment either starts the subpath or
// forms a corner with the previous one. Both end offsets are left movable for the next corner or
// segment to adjust.
std::int32_t vf5_StrokerLineTo(VF5_Stroker* s, const VF5_Vector* to) {
  VF5_Vector c = Centre(s);
  VF5_Angle a = Atan(Sub(*to, c));
  VF5_Vector d = Polar(s->radius, a + kVf5Angle90);
  if (s->firstPoint) {
    if (SubpathStart(s, a) != kOk) return kFail;
  } else {
    s->angleOut = a;
    if (ProcessCorner(s) != kOk) return kFail;
  }
  if (vf5_BorderLineTo(&s->borders[0], Add(*to, d), true) != kOk) return kFail;
  if (vf5_BorderLineTo(&s->borders[1], Sub(*to, d), true) != kOk) return kFail;
  s->angleIn = a;
  s->centreX = to->x;
  s->centreY = to->y;
  return kOk;
}

// The curve is split at its midpoint with de Casteljau steps on a point stack. The first half is
// pushed on top, so pieces are stroked from start to end. Each piece's control point is offset
// along the bisector of its in and out tangents by radius / cos(half turn).
std::int32_t vf5_StrokerConicTo(VF5_Stroker* s, const VF5_Vector* control, const VF5_Vector* to) {
  VF5_Vector pts[kConicStack];
  std::int32_t top = 0;  // the arc is pts[top] (end), pts[top + 1] (control), pts[top + 2] (start)
  pts[0] = *to;
  pts[1] = *control;
  pts[2] = Centre(s);
  bool first = true;
  while (top >= 0) {
    VF5_Vector* arc = &pts[top];
    VF5_Angle in = 0, out = 0;
    // Once the stack is nearly full, the piece is stroked as it is. Its angles then stay 0.
    if (top + 4 < kConicStack) {
      VF5_Vector d1 = Sub(arc[1], arc[2]), d2 = Sub(arc[0], arc[1]);
      bool s1 = Small(d1), s2 = Small(d2);
      if (s1 && s2) {
        in = out = 0;
      } else if (s1) {
        in = out = Atan(d2);
      } else if (s2) {
        in = out = Atan(d1);
      } else {
        in = Atan(d1);
        out = Atan(d2);
      }
      if (AbsAngle(vf5_AngleDiff(in, out)) >= kSplitAngle) {
        arc[4] = arc[2];
        VF5_Vector b = arc[1];
        VF5_Vector a = arc[3] = Mid(arc[2], b);
        b = arc[1] = Mid(arc[0], b);
        arc[2] = Mid(a, b);
        top += 2;
        continue;
      }
    }
    if (first) {
      if (FirstArc(s, in) != kOk) return kFail;
      first = false;
    }
    VF5_Angle theta = vf5_AngleDiff(in, out) / 2;
    VF5_Angle phi = in + theta;
    std::int32_t length = vf5_DivFix(s->radius, vf5_Cos(theta));
    for (int side = 0; side < 2; ++side) {
      VF5_Vector ctrl = Add(arc[1], Polar(length, phi + R(side)));
      VF5_Vector end = Add(arc[0], Polar(s->radius, out + R(side)));
      if (BorderConicTo(&s->borders[side], ctrl, end) != kOk) return kFail;
    }
    top -= 2;
    // After the last piece, its out angle becomes the incoming direction for the next corner.
    if (top < 0) s->angleIn = out;
  }
  s->centreX = to->x;
  s->centreY = to->y;
  return kOk;
}

// Same scheme as the conic: halves at t = 1/2 with 3 points pushed per split. Each control point
// is offset along the bisector of its two neighbouring leg directions.
std::int32_t vf5_StrokerCubicTo(VF5_Stroker* s, const VF5_Vector* c1, const VF5_Vector* c2, const VF5_Vector* to) {
  VF5_Vector pts[kCubicStack];
  std::int32_t top = 0;  // pts[top] end, +1 second control, +2 first control, +3 start
  pts[0] = *to;
  pts[1] = *c2;
  pts[2] = *c1;
  pts[3] = Centre(s);
  bool first = true;
  while (top >= 0) {
    VF5_Vector* arc = &pts[top];
    VF5_Angle in = 0, mid = 0, out = 0;
    if (top + 6 < kCubicStack) {
      VF5_Vector d1 = Sub(arc[2], arc[3]), d2 = Sub(arc[1], arc[2]), d3 = Sub(arc[0], arc[1]);
      bool s1 = Small(d1), s2 = Small(d2), s3 = Small(d3);
      // A tiny first or last leg takes the middle leg's direction; if the middle leg is also tiny,
      // all three angles are 0.
      if (s1 || s3) {
        if (s2) {
          in = mid = out = 0;
        } else if (s1) {
          in = mid = Atan(d2);
          out = Atan(d3);
        } else {
          in = Atan(d1);
          mid = out = Atan(d2);
        }
      } else {
        in = Atan(d1);
        mid = Atan(d2);
        out = Atan(d3);
      }
      if (AbsAngle(vf5_AngleDiff(in, mid)) >= kSplitAngle || AbsAngle(vf5_AngleDiff(mid, out)) >= kSplitAngle) {
        arc[6] = arc[3];
        VF5_Vector c = Mid(arc[1], arc[2]);
        VF5_Vector a = arc[1] = Mid(arc[0], arc[1]);
        VF5_Vector b = arc[5] = Mid(arc[3], arc[2]);
        arc[2] = Mid(a, c);
        arc[4] = Mid(b, c);
        arc[3] = Mid(arc[2], arc[4]);
        top += 3;
        continue;
      }
    }
    if (first) {
      if (FirstArc(s, in) != kOk) return kFail;
      first = false;
    }
    VF5_Angle theta1 = HalfAbsDiff(in, mid), theta2 = HalfAbsDiff(mid, out);
    VF5_Angle phi1 = HalfSum(in, mid), phi2 = HalfSum(mid, out);
    std::int32_t length1 = vf5_DivFix(s->radius, vf5_Cos(theta1));
    std::int32_t length2 = vf5_DivFix(s->radius, vf5_Cos(theta2));
    for (int side = 0; side < 2; ++side) {
      VF5_Vector k1 = Add(arc[2], Polar(length1, phi1 + R(side)));
      VF5_Vector k2 = Add(arc[1], Polar(length2, phi2 + R(side)));
      VF5_Vector end = Add(arc[0], Polar(s->radius, out + R(side)));
      if (BorderCubicTo(&s->borders[side], k1, k2, end) != kOk) return kFail;
    }
    top -= 3;
    if (top < 0) s->angleIn = out;
  }
  s->centreX = to->x;
  s->centreY = to->y;
  return kOk;
}

// An open subpath gets an end cap, then border 1's points reversed onto border 0, then a start
// cap, closed as one contour. A closed subpath gets a line back to its start if needed and a
// closing corner. Border 0 is then closed reversed and border 1 forward, so the two contours wind
// opposite ways.
std::int32_t vf5_StrokerEndSubpath(VF5_Stroker* s) {
  if (s->open) {
    if (vf5_StrokerCap(s, s->angleIn, 0) != kOk) return kFail;
    VF5_StrokeBorder* left = &s->borders[0];
    VF5_StrokeBorder* right = &s->borders[1];
    std::int32_t start = right->start < 0 ? 0 : right->start;
    std::int32_t n = static_cast<std::int32_t>(right->count) - start;
    if (n > 0) {
      if (vf5_BorderGrow(left, static_cast<std::uint32_t>(n)) != kOk) return kFail;
      for (std::int32_t i = static_cast<std::int32_t>(right->count) - 1; i >= start; --i) {
        left->x[left->count] = right->x[i];
        left->y[left->count] = right->y[i];
        // The Begin and End tags are cleared so the moved points become part of border 0's single
        // contour.
        left->tags[left->count] = right->tags[i] & static_cast<std::uint8_t>(~(kVf5BorderBegin | kVf5BorderEnd));
        left->count += 1;
      }
    }
    right->count = static_cast<std::uint32_t>(start);
    left->movable = right->movable = 0;
    // The centre moves back to the subpath's start so the second cap is drawn there, facing back
    // along the start direction.
    s->centreX = s->subpathStartX;
    s->centreY = s->subpathStartY;
    if (vf5_StrokerCap(s, s->subpathAngle + kVf5Angle180, 0) != kOk) return kFail;
    vf5_BorderClose(left, false);
    return kOk;
  }
  if (s->centreX != s->subpathStartX || s->centreY != s->subpathStartY) {
    VF5_Vector start = {s->subpathStartX, s->subpathStartY};
    if (vf5_StrokerLineTo(s, &start) != kOk) return kFail;
  }
  s->angleOut = s->subpathAngle;
  if (ProcessCorner(s) != kOk) return kFail;
  vf5_BorderClose(&s->borders[0], true);
  vf5_BorderClose(&s->borders[1], false);
  return kOk;
}

// Contour points use tag bit 1 for on-curve and bit 2 for cubic control; anything else is a conic
// control. Runs of conic controls get implied on-points at their midpoints. A curve that runs past
// the last point closes back to the start. The borders are rewound first, so earlier strokes are
// discarded.
std::int32_t vf5_StrokerParseOutline(VF5_Stroker* s, const VF5_Outline* o, std::int32_t open) {
  if (s == nullptr || o == nullptr) return kFail;
  BorderRewind(&s->borders[0]);
  BorderRewind(&s->borders[1]);
  if (o->contourCount > 0 && (o->contourEnds == nullptr || o->x == nullptr || o->y == nullptr || o->tags == nullptr)) {
    return kFail;
  }
  auto pt = [&](std::int32_t i) { return VF5_Vector{o->x[i], o->y[i]}; };
  auto kind = [&](std::int32_t i) { return (o->tags[i] & 1) ? 1 : (o->tags[i] & 2) ? 2 : 0; };
  std::int32_t first = 0;
  for (std::int32_t c = 0; c < o->contourCount; ++c) {
    std::int32_t last = o->contourEnds[c];
    // An end index of first - 1 marks an empty contour. Such contours, and single-point ones, are
    // skipped; an end index that goes further back or past the point count fails.
    if (last < first - 1 || last >= o->pointCount) return kFail;
    std::int32_t next = last + 1;
    if (last <= first) {
      first = next;
      continue;
    }
    VF5_Vector start = pt(first);
    std::int32_t limit = last;
    std::int32_t i = first;
    std::int32_t tag = kind(first);
    if (tag == 2) return kFail;
    // A contour starting on a conic control starts at its last point if that is on-curve (and
    // stops walking before it). Otherwise it starts at the midpoint of its first and last points.
    if (tag == 0) {
      if (kind(last) == 1) {
        start = pt(last);
        limit = last - 1;
      } else {
        start = Mid(start, pt(last));
      }
      // The loop increments i before reading, so starting one early makes the first point be read
      // as a control.
      i = first - 1;  // the first point is then walked as a control point
    }
    s->firstPoint = 1;
    s->centreX = s->subpathStartX = start.x;
    s->centreY = s->subpathStartY = start.y;
    s->open = open ? 1 : 0;
    bool closed = false;
    while (i < limit && !closed) {
      i += 1;
      std::int32_t k = kind(i);
      if (k == 1) {
        VF5_Vector to = pt(i);
        if (vf5_StrokerLineTo(s, &to) != kOk) return kFail;
      } else if (k == 0) {
        VF5_Vector control = pt(i);
        for (;;) {
          if (i < limit) {
            i += 1;
            VF5_Vector v = pt(i);
            std::int32_t kk = kind(i);
            if (kk == 1) {
              if (vf5_StrokerConicTo(s, &control, &v) != kOk) return kFail;
              break;
            }
            if (kk != 0) return kFail;
            VF5_Vector middle = Mid(control, v);
            if (vf5_StrokerConicTo(s, &control, &middle) != kOk) return kFail;
            control = v;
            continue;
          }
          if (vf5_StrokerConicTo(s, &control, &start) != kOk) return kFail;
          closed = true;
          break;
        }
      } else {
        // A cubic needs two consecutive cubic controls; if the end point lies past the contour,
        // the curve ends at the start point.
        if (i + 1 > limit || kind(i + 1) != 2) return kFail;
        VF5_Vector v1 = pt(i), v2 = pt(i + 1);
        i += 2;
        if (i <= limit) {
          VF5_Vector v = pt(i);
          if (vf5_StrokerCubicTo(s, &v1, &v2, &v) != kOk) return kFail;
        } else {
          if (vf5_StrokerCubicTo(s, &v1, &v2, &start) != kOk) return kFail;
          closed = true;
        }
      }
    }
    if (vf5_StrokerEndSubpath(s) != kOk) return kFail;
    first = next;
  }
  return kOk;
}

// Counting also validates both borders and sets their valid flags, which vf5_StrokerExport relies
// on. A null stroker reports zeros, and the call always succeeds.
std::int32_t vf5_StrokerGetCounts(VF5_Stroker* s, std::uint32_t* points, std::uint32_t* contours) {
  std::uint32_t p = 0, c = 0;
  if (s != nullptr) {
    CountBorder(&s->borders[0], &p, &c);
    CountBorder(&s->borders[1], &p, &c);
  }
  if (points != nullptr) *points = p;
  if (contours != nullptr) *contours = c;
  return kOk;
}

// Exports only borders marked valid by a prior count, into arrays the caller has sized from those
// counts.
void vf5_StrokerExport(VF5_Stroker* s, VF5_Outline* o) {
  if (s == nullptr || o == nullptr) return;
  for (const VF5_StrokeBorder& b : s->borders) {
    if (b.valid) ExportBorder(&b, o);
  }
}

void vf5_StrokerFree(VF5_Stroker* s) {
  if (s == nullptr) return;
  BorderFree(&s->borders[0]);
  BorderFree(&s->borders[1]);
  vf5_Free(s->pool, s);
}

std::int32_t vf5_StrokeOne(VF5_Outline* o, std::int32_t width) { return StrokeSimple(o, width, false); }
std::int32_t vf5_StrokeOneOuter(VF5_Outline* o, std::int32_t width) { return StrokeSimple(o, width, true); }
std::int32_t vf5_StrokeComposite(VF5_Outline* o, std::int32_t width, std::int32_t depth) {
  return StrokeTree(o, width, depth, false);
}
std::int32_t vf5_StrokeCompositeOuter(VF5_Outline* o, std::int32_t width, std::int32_t depth) {
  return StrokeTree(o, width, depth, true);
}
// Top-level stroking starts at depth 0; the Outer variant keeps only each contour's outside
// border.
std::int32_t vf5_StrokeOutline(VF5_Outline* o, std::int32_t width) { return StrokeTree(o, width, 0, false); }
std::int32_t vf5_StrokeOutlineOuter(VF5_Outline* o, std::int32_t width) { return StrokeTree(o, width, 0, true); }
