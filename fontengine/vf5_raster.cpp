// Scan converter (see vf5_raster.h). Coordinates are 26.6 with y up; a cell
// index is row * width + column inside the bitmap box, formed in 32 bits.
// Outside input: points are clamped to one pixel around the glyph box before
// walking, so the walk is bounded by the box and never indexes outside the
// cells; stretches that fall outside the box are dropped.
#include "vf5_raster.h"

#include <algorithm>
#include <cstring>

#include "tt_glyph.h"
#include "vf5_log.h"

// Turns glyph outlines into per-cell cover and area sums for the bitmap box of one slot. A
// top-level render call rotates the outline's box and vf5_RasterBegin sizes the bitmap and clears
// the cells. Contours are then walked into line and conic segments, and conics are subdivided into
// lines. Each line is split at every 64-unit row band and then at every column boundary, so
// AddCell always receives a stretch inside one cell. The pen (currentX, currentY) is shared state:
// each segment starts where the previous one ended, so a contour's segments must be issued in
// order after the pen is set to its start.
std::int16_t vf5_cover_cells[kVf5CellCount];
std::int16_t vf5_area_cells[kVf5CellCount];

namespace {

constexpr std::int32_t kCell = 64;
constexpr std::int32_t kFlatLimit = 64;    // conic second difference below this: flat
constexpr int kMaxConicDepth = 32;

// The sum is formed in 64 bits and cut to the low 16 bits, so an out-of-range total wraps; for
// example, 32767 + 1 gives -32768.
std::int16_t Add16(std::int16_t a, std::int64_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a + b));
}

// Average rounded toward plus infinity and summed in 64 bits so extreme coordinates cannot
// overflow: Mid(3, 4) is 4 and Mid(-3, -4) is -3.
std::int32_t Mid(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(a) + b + 1) >> 1);
}

// One stretch inside one cell; x relative to the x origin.
void AddCell(VF5_GlyphSlot* slot, std::int32_t row, std::int32_t col, std::int32_t xa, std::int32_t xb,
             std::int32_t dy) {
  const VF5_Bitmap* bm = slot->bitmap;
  // Stretches outside the bitmap are dropped silently, and so is everything when there is no
  // bitmap.
  if (bm == nullptr || row < 0 || row >= bm->rows || col < 0 || col >= bm->width) return;
  std::int64_t base = static_cast<std::int64_t>(kCell) * col;
  // The weight is the mean distance of the stretch's two ends from the cell's right edge, rounded
  // up. For example, column 2 (base 128) with xa 140 and xb 150 gives (52 + 42 + 1) >> 1 = 47, so
  // the area grows by 47 * dy.
  std::int64_t weight = ((kCell - (xa - base)) + (kCell - (xb - base)) + 1) >> 1;
  std::int32_t index = row * bm->width + col;
  vf5_cover_cells[index] = Add16(vf5_cover_cells[index], dy);
  vf5_area_cells[index] = Add16(vf5_area_cells[index], weight * dy);
}

// x may lie one cell left of the origin or one cell past the right column. The bounds are formed
// in 64 bits, so a large right value cannot overflow.
std::int32_t ClampX(const VF5_GlyphSlot* s, std::int32_t x) {
  std::int64_t lo = static_cast<std::int64_t>(s->xOrigin) - kCell;
  std::int64_t hi = static_cast<std::int64_t>(s->right) * kCell + kCell;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, lo, hi));
}

// y may lie one cell below the bottom row or one cell above the top row.
std::int32_t ClampY(const VF5_GlyphSlot* s, std::int32_t y) {
  std::int64_t lo = static_cast<std::int64_t>(s->bottom) * kCell - kCell;
  std::int64_t hi = static_cast<std::int64_t>(s->top) * kCell + kCell;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(y, lo, hi));
}

void ConicRecursive(VF5_GlyphSlot* slot, std::int32_t cx, std::int32_t cy, std::int32_t x2, std::int32_t y2,
                    int depth) {
  // The second half of each split is handled by looping rather than recursing, so there is one
  // stack frame per level. Depth still grows on each pass, so the cap of 32 holds.
  for (;;) {
    std::int32_t x0 = slot->currentX, y0 = slot->currentY;
    // This is the second difference of the control polygon; when it is below kFlatLimit on both
    // axes, the curve is treated as flat.
    std::int64_t ddx = static_cast<std::int64_t>(x0) + x2 - 2 * static_cast<std::int64_t>(cx);
    std::int64_t ddy = static_cast<std::int64_t>(y0) + y2 - 2 * static_cast<std::int64_t>(cy);
    if (ddx < 0) ddx = -ddx;
    if (ddy < 0) ddy = -ddy;
    if (std::max(ddx, ddy) < kFlatLimit || depth >= kMaxConicDepth) {
      // A flat or too-deep curve is drawn as a polyline through the midpoints of both control legs
      // to the end point.
      vf5_RasterLineTo(slot, Mid(x0, cx), Mid(y0, cy));
      vf5_RasterLineTo(slot, Mid(cx, x2), Mid(cy, y2));
      vf5_RasterLineTo(slot, x2, y2);
      return;
    }
    std::int32_t q1x = Mid(x0, cx), q1y = Mid(y0, cy);
    std::int32_t q2x = Mid(cx, x2), q2y = Mid(cy, y2);
    // De Casteljau split: (mx, my) lies on the curve, with q1 and q2 as the controls of the two
    // halves.
    std::int32_t mx = Mid(q1x, q2x), my = Mid(q1y, q2y);
    // The first half ends with a line to (mx, my), so the pen is at the split point when the loop
    // continues with control q2 toward the same end.
    ConicRecursive(slot, q1x, q1y, mx, my, depth + 1);
    cx = q2x;
    cy = q2y;
    ++depth;
  }
}

void RenderContours(VF5_GlyphSlot* slot, const VF5_Outline* o) {
  // If any of the point, tag or contour arrays is missing, nothing is rendered.
  if (o->x == nullptr || o->y == nullptr || o->tags == nullptr || o->contourEnds == nullptr) return;
  std::int32_t first = 0;
  for (std::int32_t k = 0; k < o->contourCount; ++k) {
    std::int32_t end = o->contourEnds[k];
    std::int32_t last = std::min(end, o->pointCount - 1);
    // A contour ending at index 0, or lying wholly past the point array, is skipped, but first
    // still advances past it.
    if (end == 0 || last < first) {
      first = std::max(first, last + 1);
      continue;
    }
    bool firstOn = o->tags[first] & kVf5TagOn;
    bool lastOn = o->tags[last] & kVf5TagOn;
    std::int32_t sx, sy, walkFrom;
    if (firstOn) {
      sx = o->x[first];
      sy = o->y[first];
      walkFrom = first + 1;
    } else if (!lastOn) {
      sx = static_cast<std::int32_t>((static_cast<std::int64_t>(o->x[first]) + o->x[last]) / 2);
      sy = static_cast<std::int32_t>((static_cast<std::int64_t>(o->y[first]) + o->y[last]) / 2);
      walkFrom = first;
    } else {
      sx = o->x[last];
      sy = o->y[last];
      walkFrom = first;
    }
    // The start is clamped like every later target, so the closing segment returns exactly to the
    // pen position set here.
    sx = ClampX(slot, sx);
    sy = ClampY(slot, sy);
    slot->currentX = sx;
    slot->currentY = sy;
    // prevOn starts true because the start point is always on-curve.
    bool prevOn = true;
    std::int32_t px = sx, py = sy;
    for (std::int32_t i = walkFrom; i <= last; ++i) {
      bool on = o->tags[i] & kVf5TagOn;
      std::int32_t x = o->x[i], y = o->y[i];
      // Two off-curve points in a row imply an on-curve point at their midpoint, which ends a
      // conic controlled by the earlier point.
      if (!on && !prevOn) {
        vf5_RasterConicTo(slot, px, py, Mid(px, x), Mid(py, y));
      } else if (on && prevOn) {
        vf5_RasterLineTo(slot, x, y);
      } else if (on) {
        // An on-curve point after an off-curve one ends a conic controlled by that off point. An
        // off point after an on point is only kept as the pending control.
        vf5_RasterConicTo(slot, px, py, x, y);
      }
      px = x;
      py = y;
      prevOn = on;
    }
    // Closing: a pending off-curve point becomes the control of a conic back to the start;
    // otherwise a straight line closes the contour.
    if (prevOn) {
      vf5_RasterLineTo(slot, sx, sy);
    } else {
      vf5_RasterConicTo(slot, px, py, sx, sy);
    }
    first = last + 1;
  }
}

void TopLevelBox(VF5_GlyphSlot* slot, VF5_Outline* o, const VF5_Matrix* m, bool* ok) {
  // The four corners of the outline's box are rotated by the matrix, and the axis-aligned box
  // around them becomes the raster box.
  std::int32_t xs[4] = {o->xMin, o->xMax, o->xMin, o->xMax};
  std::int32_t ys[4] = {o->yMax, o->yMax, o->yMin, o->yMin};
  for (int i = 0; i < 4; ++i) vf5_PointRotateByMatrix(m, &xs[i], &ys[i]);
  std::int32_t xMin = *std::min_element(xs, xs + 4), xMax = *std::max_element(xs, xs + 4);
  std::int32_t yMin = *std::min_element(ys, ys + 4), yMax = *std::max_element(ys, ys + 4);
  // The outline's stored box keeps only the low 16 bits of each value, but vf5_RasterBegin
  // receives the full 32-bit values.
  o->xMin = static_cast<std::int16_t>(static_cast<std::uint16_t>(xMin));
  o->yMin = static_cast<std::int16_t>(static_cast<std::uint16_t>(yMin));
  o->xMax = static_cast<std::int16_t>(static_cast<std::uint16_t>(xMax));
  o->yMax = static_cast<std::int16_t>(static_cast<std::uint16_t>(yMax));
  *ok = vf5_RasterBegin(slot, xMin, yMin, xMax, yMax);
}

}  // namespace

bool vf5_RasterBegin(VF5_GlyphSlot* slot, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                     std::int32_t yMax) {
  // xOrigin is xMin rounded down to a cell edge, so it equals left * 64 and column 0 starts there.
  // left and bottom round down and right and top round up, because arithmetic shifts floor
  // negative values.
  slot->xOrigin = xMin & ~(kCell - 1);
  slot->left = xMin >> 6;
  slot->bottom = yMin >> 6;
  slot->right = static_cast<std::int32_t>((static_cast<std::int64_t>(xMax) + 63) >> 6);
  slot->top = static_cast<std::int32_t>((static_cast<std::int64_t>(yMax) + 63) >> 6);
  slot->rows = slot->top - slot->bottom;
  vf5_BitmapFree(slot->bitmap);
  slot->bitmap = nullptr;
  // The width has one column more than right - left. For example, xMin -10 and xMax 130 give
  // xOrigin -64, left -1, right 3 and width 5.
  std::int64_t width = static_cast<std::int64_t>(slot->right) - slot->left + 1;
  std::int64_t cells = width * slot->rows;
  VF5_Bitmap* bm = nullptr;
  // Both the width and the cell count must fit the shared arrays. Otherwise no bitmap is
  // requested, and false is returned with slot->bitmap left null.
  if (width <= kVf5CellCount && cells <= kVf5CellCount) {
    bm = vf5_BitmapNew(slot->pool, slot->left, slot->top, static_cast<std::int32_t>(width), slot->rows,
                       slot->renderMode);
  }
  if (bm == nullptr) {
    vf5_DebugPrint("<VF5 Debug Message> More require Workmemory !!! \n");
    return false;
  }
  slot->bitmap = bm;
  // Only the first `cells` entries of each array are cleared, which covers every index this box
  // can form.
  if (cells > 0) {
    std::memset(vf5_cover_cells, 0, static_cast<std::size_t>(cells) * sizeof(std::int16_t));
    std::memset(vf5_area_cells, 0, static_cast<std::size_t>(cells) * sizeof(std::int16_t));
  }
  return true;
}

void vf5_RenderOutline(VF5_GlyphSlot* slot, VF5_Outline* o, std::int32_t nested, const VF5_Matrix* m,
                       std::int32_t dx, std::int32_t dy) {
  if (slot == nullptr || o == nullptr || m == nullptr) return;
  // Only the top-level call sets up the box and clears the cells; nested calls for components add
  // to the same cells.
  if (nested == 0) {
    bool ok;
    TopLevelBox(slot, o, m, &ok);
    if (!ok) return;
  }
  if (o->composite) {
    std::int32_t n = 0;
    // At most componentCount components are followed along the next links, so a longer or cyclic
    // chain is cut off.
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      if (vf5_loader_flag == 0) {
        // The loader has already moved the component's points into place:
        // composing its matrix and offset again would apply them twice.
        vf5_RenderOutline(slot, c->outline, 1, m, dx, dy);
        continue;
      }
      // The component's stored matrix and offset are overwritten with the values composed with the
      // parent's matrix.
      vf5_MatrixMultiply(&c->matrix, m);
      vf5_PointRotateByMatrix(m, &c->offsetX, &c->offsetY);
      // The parent offset is added only when flags equals exactly kVf5ComponentXYValues.
      if (c->flags == kVf5ComponentXYValues) {
        c->offsetX = vf5_WrapAdd(c->offsetX, dx);
        c->offsetY = vf5_WrapAdd(c->offsetY, dy);
      }
      vf5_RenderOutline(slot, c->outline, 1, &c->matrix, c->offsetX, c->offsetY);
    }
    return;
  }
  // A simple outline is transformed first and then shifted, so the offset itself is not
  // transformed here.
  vf5_OutlineTransform(o, m);
  vf5_OutlineTranslate(o, dx, dy);
  RenderContours(slot, o);
}

// This follows the same walk as vf5_RenderOutline, but every component gets the parent's matrix
// unchanged and no offset is applied.
void vf5_RenderOutlineHinted(VF5_GlyphSlot* slot, VF5_Outline* o, std::int32_t nested, const VF5_Matrix* m) {
  if (slot == nullptr || o == nullptr || m == nullptr) return;
  if (nested == 0) {
    bool ok;
    TopLevelBox(slot, o, m, &ok);
    if (!ok) return;
  }
  if (o->composite) {
    std::int32_t n = 0;
    for (VF5_Component* c = o->components; c != nullptr && n < o->componentCount; c = c->next, ++n) {
      vf5_RenderOutlineHinted(slot, c->outline, 1, m);
    }
    return;
  }
  vf5_OutlineTransform(o, m);
  RenderContours(slot, o);
}

void vf5_RasterLineTo(VF5_GlyphSlot* slot, std::int32_t x, std::int32_t y) {
  // The target is clamped first. Because the pen is always a clamped point, both ends stay inside
  // the box margin.
  x = ClampX(slot, x);
  y = ClampY(slot, y);
  std::int32_t x0 = slot->currentX - slot->xOrigin, y0 = slot->currentY;
  std::int32_t x1 = x - slot->xOrigin, y1 = y;
  std::int64_t dx = static_cast<std::int64_t>(x1) - x0, dy = static_cast<std::int64_t>(y1) - y0;
  // A band is y rounded down to a cell edge; a segment inside one band goes straight to the row
  // stage.
  std::int32_t band0 = y0 & ~(kCell - 1), band1 = y1 & ~(kCell - 1);
  // This is only called when the bands differ, so dy is never zero.
  auto xAt = [&](std::int32_t yb) {
    return static_cast<std::int32_t>(x0 + (static_cast<std::int64_t>(yb) - y0) * dx / dy);
  };
  if (band0 == band1) {
    vf5_RasterRowLine(slot, x0, y0, x1, y1);
  } else if (y0 < y1) {
    std::int32_t xa = x0, ya = y0;
    for (std::int32_t yb = band0 + kCell; yb <= band1; yb += kCell) {
      std::int32_t xb = xAt(yb);
      vf5_RasterRowLine(slot, xa, ya, xb, yb);
      xa = xb;
      ya = yb;
    }
    vf5_RasterRowLine(slot, xa, ya, x1, y1);
  } else {
    std::int32_t xa = x0, ya = y0;
    for (std::int32_t yb = band0; yb >= band1 + kCell; yb -= kCell) {
      std::int32_t xb = xAt(yb);
      vf5_RasterRowLine(slot, xa, ya, xb, yb);
      xa = xb;
      ya = yb;
    }
    vf5_RasterRowLine(slot, xa, ya, x1, y1);
  }
  // The pen keeps the absolute clamped x, not the value relative to the origin.
  slot->currentX = x;
  slot->currentY = y;
}

void vf5_RasterConicTo(VF5_GlyphSlot* slot, std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
  // The control and end points are clamped before subdivision; the start is the current pen
  // position.
  ConicRecursive(slot, ClampX(slot, cx), ClampY(slot, cy), ClampX(slot, x), ClampY(slot, y), 0);
}

void vf5_RasterRowLine(VF5_GlyphSlot* slot, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  // Horizontal pieces add neither cover nor area.
  if (y0 == y1) return;
  // Rows count down from the top, and the lower end picks the band, so a piece ending exactly on
  // the band's upper edge stays in its own row. For example, top 10 with y from 64 to 128 gives
  // row 8.
  auto rowOf = [&](std::int32_t ya, std::int32_t yb) { return slot->top - (std::min(ya, yb) >> 6) - 1; };
  std::int32_t c0 = x0 >> 6, c1 = x1 >> 6;
  if (c0 == c1) {
    AddCell(slot, rowOf(y0, y1), c0, x0, x1, y1 - y0);
    return;
  }
  std::int64_t dx = static_cast<std::int64_t>(x1) - x0, dy = static_cast<std::int64_t>(y1) - y0;
  auto yAt = [&](std::int32_t xb) {
    // This runs only when the columns differ, so dx is never zero.
    return static_cast<std::int32_t>(y0 + (static_cast<std::int64_t>(xb) - x0) * dy / dx);
  };
  std::int32_t xa = x0, ya = y0;
  // Each piece is credited to the column of its left end, so a piece ending exactly on a boundary
  // goes to the cell it lies in; zero-height pieces are skipped.
  auto emit = [&](std::int32_t xb, std::int32_t yb) {
    if (yb != ya) AddCell(slot, rowOf(ya, yb), std::min(xa, xb) >> 6, xa, xb, yb - ya);
    xa = xb;
    ya = yb;
  };
  // For example, x0 10 to x1 150 splits at 64 and 128 into columns 0, 1 and 2; going from 150 back
  // to 10 splits at 128 and 64 in the reverse order.
  if (x1 > x0) {
    for (std::int32_t xb = c0 * kCell + kCell; xb < x1; xb += kCell) emit(xb, yAt(xb));
  } else {
    for (std::int32_t xb = c0 * kCell; xb > x1; xb -= kCell) emit(xb, yAt(xb));
  }
  emit(x1, y1);
}
