// Builds VF5_Outline records by hand for the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "vf5_outline.h"
#include "vf5_pool.h"

struct OutlinePoint {
  std::int32_t x, y;
  bool on = true;
};

// Packs every contour into one run of points and stores each contour's last point index in
// contourEnds: contours of 4 and 3 points give n = 7 and contourEnds {3, 6}. The arrays are sized
// by vf5_OutlineArrays before the loop writes into them, and the box is computed only once all
// points are in.
inline VF5_Outline* MakeOutline(VF5_Pool* pool, const std::vector<std::vector<OutlinePoint>>& contours,
                                std::int32_t orientation = 1) {
  auto* o = static_cast<VF5_Outline*>(vf5_Alloc(pool, sizeof(VF5_Outline)));
  o->pool = pool;
  std::int32_t n = 0;
  for (auto& c : contours) n += static_cast<std::int32_t>(c.size());
  vf5_OutlineArrays(o, 1, n, static_cast<std::int32_t>(contours.size()));
  std::int32_t i = 0;
  for (std::size_t k = 0; k < contours.size(); ++k) {
    for (auto& p : contours[k]) {
      o->x[i] = p.x;
      o->y[i] = p.y;
      o->tags[i] = p.on ? kVf5TagOn : 0;
      ++i;
    }
    o->contourEnds[k] = static_cast<std::int16_t>(i - 1);
  }
  o->pointCount = n;
  o->contourCount = static_cast<std::int16_t>(contours.size());
  o->orientation = orientation;
  o->unitsPerEm = 1000;
  vf5_OutlineComputeBox(o);
  return o;
}

// Makes `child` a component of a composite outline `parent` (new head).
inline void AddComponent(VF5_Outline* parent, VF5_Outline* child) {
  // The new component is pushed at the head, so adding A and then B leaves the list as B, A. Its
  // matrix is the identity in kVf5One units, with no offset.
  auto* c = static_cast<VF5_Component*>(vf5_Alloc(parent->pool, sizeof(VF5_Component)));
  c->pool = parent->pool;
  c->outline = child;
  c->matrix = {kVf5One, 0, 0, kVf5One, 0, 0};
  c->next = parent->components;
  parent->components = c;
  parent->componentCount += 1;
  parent->composite = 1;
  parent->contourCount = -1;
}

inline VF5_Outline* MakeComposite(VF5_Pool* pool) {
  auto* o = static_cast<VF5_Outline*>(vf5_Alloc(pool, sizeof(VF5_Outline)));
  o->pool = pool;
  o->composite = 1;
  o->contourCount = -1;
  return o;
}
