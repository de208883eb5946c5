// The drawing pass of the actors pool: dirty rectangles, rendering preparation, drawing.
//
// Dirty rectangles: every change on screen reports the screen rectangles it touched; the
// pool's list (at most 30 rectangles, pairwise neither touching nor overlapping) collects
// them for one frame and falls back to a full redraw when too many separate areas change.
// While the full-redraw flag is set the list is ignored and preparations add nothing.
#pragma once

#include <cstdint>

struct ActorsPool;
struct Actor;

constexpr const char* QVA_DRAWING_MODULE = "intModuleSrc/qva_actorsPoolDrawing";

// Packs a corner for qva_actorsPoolDrawingAddDirtyRect: x in the low 16 bits, y in the high.
inline uint32_t qva_actorsPoolDrawingCorner(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(x))) |
           (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

// Adds the rectangle (x1, y1)-(x2, y2), inclusive, each corner packed as above (signed).
void qva_actorsPoolDrawingAddDirtyRect(ActorsPool* pool, uint32_t corner1, uint32_t corner2);

// Rendering preparation and the draw pass (built with their own Parts).
int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor* actor, int32_t flag);
int32_t qva_actorsPoolDrawingDraw(ActorsPool* pool, int32_t flag);
