// Outline walk and orientation by the leftmost point (see vf5_decompose.h).
// A contour that starts off the curve is reported once and skipped.
#include "vf5_decompose.h"

#include "vf5_log.h"

namespace {

// Only a point with x below this is recorded; if no point qualifies, the direction stays 0 and
// counts as orientation 1.
constexpr std::int32_t kExtentStartX = 32767;

// Process-wide state of the extent callbacks (one orientation walk at a time).
std::int32_t g_extentMinX = kExtentStartX;
std::int32_t g_extentLastX = 0;
std::int32_t g_extentLastY = 0;
std::int32_t g_extentDirection = 0;

// Only an end strictly left of all earlier ends is recorded, so on a tie the first one stays. The
// direction is the rise y - fromY, or fromX - x for a horizontal segment: (10,5) to (3,5) gives 7.
void ExtentPoint(std::int32_t fromX, std::int32_t fromY, std::int32_t x, std::int32_t y) {
  if (x < g_extentMinX) {
    g_extentMinX = x;
    g_extentDirection = y == fromY ? vf5_WrapSub(fromX, x) : vf5_WrapSub(y, fromY);
  }
}

// Rounds half up through a 64-bit sum, so large coordinates cannot overflow: Midpoint(3, 6) is 5
// and Midpoint(-3, -6) is -4.
std::int32_t Midpoint(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(a) + b + 1) >> 1);
}

// Rotates only the two stored corners, each one independently, and writes the low 16 bits of each
// result back into the outline.
void TurnBox(VF5_Outline* o, const VF5_Matrix* m) {
  std::int32_t x0 = o->xMin, y0 = o->yMin, x1 = o->xMax, y1 = o->yMax;
  vf5_PointRotateByMatrix(m, &x0, &y0);
  vf5_PointRotateByMatrix(m, &x1, &y1);
  o->xMin = static_cast<std::int16_t>(static_cast<std::uint16_t>(x0));
  o->yMin = static_cast<std::int16_t>(static_cast<std::uint16_t>(y0));
  o->xMax = static_cast<std::int16_t>(static_cast<std::uint16_t>(x1));
  o->yMax = static_cast<std::int16_t>(static_cast<std::uint16_t>(y1));
}

}  // namespace

const VF5_OutlineCallbacks vf5_extent_callbacks = {vf5_ExtentBeginGlyph, vf5_ExtentBeginContour, vf5_ExtentMoveTo,
                                                   vf5_ExtentLineTo,     vf5_ExtentConicTo,      vf5_ExtentEndContour,
                                                   vf5_ExtentEndGlyph};

void vf5_DecomposeOutline(void* ctx, VF5_Outline* o, const VF5_Matrix* m, std::int32_t dx, std::int32_t dy,
                          std::int32_t nested, const VF5_OutlineCallbacks* cb) {
  if (o == nullptr || m == nullptr || cb == nullptr) return;
  std::int32_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  // Only the top level computes a box: the floor of the minimum and the ceiling of the maximum in
  // 26.6 units, so xMin -70 gives -2 and xMax 130 gives 3. Components get a zero box.
  if (nested == 0) {
    TurnBox(o, m);
    bx0 = o->xMin >> 6;
    by0 = o->yMin >> 6;
    bx1 = (o->xMax + 63) >> 6;
    by1 = (o->yMax + 63) >> 6;
  }
  cb->beginGlyph(ctx, o->glyphIndex & 0xFFFF, bx0, by0, bx1, by1, nested);
  // Component matrices and offsets are overwritten in place. Offsets move by dx, dy only when
  // flags equals kVf5ComponentXYValues exactly.
  if (o->composite) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      vf5_MatrixMultiply(&c->matrix, m);
      vf5_PointRotateByMatrix(m, &c->offsetX, &c->offsetY);
      if (c->flags == kVf5ComponentXYValues) {
        c->offsetX = vf5_WrapAdd(c->offsetX, dx);
        c->offsetY = vf5_WrapAdd(c->offsetY, dy);
      }
      vf5_DecomposeOutline(ctx, c->outline, &c->matrix, c->offsetX, c->offsetY, 1, cb);
    }
    cb->endGlyph(ctx);
    return;
  }
  // Points are transformed and translated in place, and the outline keeps the moved coordinates
  // afterwards.
  if (!(m->xx == kVf5One && m->yy == kVf5One)) vf5_OutlineTransform(o, m);
  if (dx != 0 || dy != 0) vf5_OutlineTranslate(o, dx, dy);
  bool walked = false;
  if (o->x != nullptr && o->y != nullptr && o->tags != nullptr && o->contourEnds != nullptr) {
    std::int32_t first = 0;
    for (std::int32_t k = 0; k < o->contourCount; ++k) {
      std::int32_t last = o->contourEnds[k];
      // The end index is clamped to the last point. An empty, zero-ended or backward contour is
      // skipped, and first never moves backwards.
      if (last >= o->pointCount) last = o->pointCount - 1;
      if (o->contourEnds[k] == 0 || last < first) {
        first = last + 1 > first ? last + 1 : first;
        continue;
      }
      // A contour's end is reported only when the next contour starts. The last contour gets the
      // contour count below.
      if (walked) cb->endContour(ctx, o->contourEnds[k]);
      if (!(o->tags[first] & kVf5TagOn)) {
        vf5_TracePrint("OFF_CURVE OF START_POINT IS NOT SUPPORTED YET .. ");
        first = last + 1;
        continue;
      }
      walked = true;
      cb->beginContour(ctx);
      cb->moveTo(ctx, o->x[first], o->y[first]);
      bool prevOn = true;
      std::int32_t px = o->x[first], py = o->y[first];
      // Two on points make a line, and an on point after an off one closes a conic. Two off points
      // imply an on point at their midpoint, and an off point after an on one is only remembered.
      // For example, on(0,0), off(10,0), off(20,10), on(20,20) give conics to (15,5) and (20,20).
      for (std::int32_t i = first + 1; i <= last; ++i) {
        bool on = o->tags[i] & kVf5TagOn;
        std::int32_t x = o->x[i], y = o->y[i];
        if (on && prevOn) {
          cb->lineTo(ctx, x, y);
        } else if (on) {
          cb->conicTo(ctx, px, py, x, y);
        } else if (!prevOn) {
          cb->conicTo(ctx, px, py, Midpoint(px, x), Midpoint(py, y));
        }
        px = x;
        py = y;
        prevOn = on;
      }
      if (prevOn) {
        cb->lineTo(ctx, o->x[first], o->y[first]);
      } else {
        cb->conicTo(ctx, px, py, o->x[first], o->y[first]);
      }
      first = last + 1;
    }
  }
  if (walked) cb->endContour(ctx, o->contourCount);
  cb->endGlyph(ctx);
}

std::int32_t vf5_OutlineOrientation(VF5_Outline* o) {
  if (o == nullptr) return 1;
  // A stored orientation is kept as it is (-1 stays -1).
  if (o->orientation != 0) return o->orientation;
  // Resets the shared minimum before the walk; each moveTo sets the pen.
  g_extentMinX = kExtentStartX;
  g_extentDirection = 0;
  VF5_Matrix identity = {kVf5One, 0, 0, kVf5One, 0, 0};
  vf5_DecomposeOutline(nullptr, o, &identity, 0, 0, 0, &vf5_extent_callbacks);
  o->orientation = g_extentDirection < 0 ? -1 : 1;
  return o->orientation;
}

int vf5_ExtentBeginGlyph(void*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return 0;
}
int vf5_ExtentBeginContour(void*) { return 0; }
int vf5_ExtentEndContour(void*, std::int32_t) { return 0; }
int vf5_ExtentEndGlyph(void*) { return 0; }

// A moveTo point is never a candidate, so a contour's first point is judged only as the end of its
// closing segment.
int vf5_ExtentMoveTo(void*, std::int32_t x, std::int32_t y) {
  g_extentLastX = x;
  g_extentLastY = y;
  return 0;
}

int vf5_ExtentLineTo(void*, std::int32_t x, std::int32_t y) {
  ExtentPoint(g_extentLastX, g_extentLastY, x, y);
  g_extentLastX = x;
  g_extentLastY = y;
  return 0;
}

// Both the control point and the end are candidates, and each is measured from the point before
// it.
int vf5_ExtentConicTo(void*, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
  ExtentPoint(g_extentLastX, g_extentLastY, cx, cy);
  ExtentPoint(cx, cy, x, y);
  g_extentLastX = x;
  g_extentLastY = y;
  return 0;
}
