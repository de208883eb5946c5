// The drawing pass of the actors pool: dirty rectangles, rendering preparation, drawing.
//
// Dirty rectangles: every change on screen reports the screen rectangles it touched; the
// pool's list (at most 30 rectangles, pairwise neither touching nor overlapping) collects
// them for one frame and falls back to a full redraw when too many separate areas change.
// While the full-redraw flag is set the list is ignored and preparations add nothing.
#pragma once

#include <cstdint>

#include "qva_actorsPool.h"

constexpr const char* QVA_DRAWING_MODULE = "intModuleSrc/qva_actorsPoolDrawing";

// Packs a corner for qva_actorsPoolDrawingAddDirtyRect: x in the low 16 bits, y in the high.
inline uint32_t qva_actorsPoolDrawingCorner(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(x))) |
           (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

// Adds the rectangle (x1, y1)-(x2, y2), inclusive, each corner packed as above (signed).
void qva_actorsPoolDrawingAddDirtyRect(ActorsPool* pool, uint32_t corner1, uint32_t corner2);

// The empty bounds (32767, 32767, -32768, -32768) and the test for any empty rectangle.
inline void qva_actorsPoolDrawingSetEmptyRect(Rect16* r)
{
    *r = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
}
inline bool qva_actorsPoolDrawingRectIsEmpty(const Rect16* r)
{
    return r->x1 > r->x2 || r->y1 > r->y2;
}
// Adds a bounds rectangle to the dirty list; nothing for an empty one or while a full redraw is due.
void qva_actorsPoolDrawingAddDirtyBounds(ActorsPool* pool, const Rect16* r);

// Rendering preparation and the draw pass (built with their own Parts).
int32_t qva_actorsPoolDrawingMakeRendering(ActorsPool* pool, Actor* actor, int32_t flag);
int32_t qva_actorsPoolDrawingDraw(ActorsPool* pool, int32_t flag);

// ---------------------------------------------------------------------------------------------
// Rendering preparation, shape render records and the draw pass.

struct ShapeRenderRecord;
struct VisEdgeSetHeader;
struct ShapeEdge;
struct StyleSet;
struct VisEdgeDef;
struct VisLineStyle;

// Fraction bits of every prepared edge coordinate (1/16 pixel).
constexpr uint8_t QVA_EDGE_SHIFT = 4;
// A group's definition count and an actor's definition capacity are 16-bit fields: larger
// shapes are refused (the group draws nothing, or the preparation fails with -11).
constexpr uint32_t QVA_MAX_GROUP_DEFS = 0xFFFE;
constexpr uint32_t QVA_MAX_EDGE_DEFS = 0xFFFF;
// The draw pass's result for a shape the renderer could not fill.
constexpr int32_t QVA_DRAW_FILL_FAILED = -60;

// The actor's run-time definition, private edit-text definition, or its character from the
// cache (parsed on first use). Null when there is none.
const uint8_t* qva_actorsPoolDrawingDefinition(ActorsPool* pool, Actor* actor);

// Climbs to the highest ancestor whose matrix changed (or the actor) and walks from there.
int32_t qva_actorsPoolDrawingUpdate(ActorsPool* pool, Actor* actor, int32_t transformsOnly);
// Composes one actor's world transforms and, unless transformsOnly, rebuilds its renderer input.
int32_t qva_actorsPoolDrawingPrepareActor(ActorsPool* pool, Actor* actor, int32_t transformsOnly);

// Shape render records: 0, or -11 when a block cannot be allocated or the definition is lost.
int32_t qva_actorsPoolDrawingPrepareShape(ActorsPool* pool, Actor* actor, const void* definition);
void qva_actorsPoolDrawingPrepareFills(ActorsPool* pool, Actor* actor, const StyleSet* set,
                                       ShapeRenderRecord* record, uint32_t setOffset);
void qva_actorsPoolDrawingTransformEdges(const Actor* actor, ShapeRenderRecord* record, const ShapeEdge* edges,
                                         uint8_t shift);
// Stores the group's definition count in the header; count + 1 when nonzero, else 0.
uint32_t qva_actorsPoolDrawingCountEdgeDefs(ShapeRenderRecord* record, VisEdgeSetHeader* header);
int32_t qva_actorsPoolDrawingBuildEdges(ActorsPool* pool, Actor* actor, ShapeRenderRecord** records, uint32_t total,
                                        uint32_t groupCount, uint8_t noSort, uint8_t shift);
void qva_actorsPoolDrawingLineBounds(ActorsPool* pool, ShapeRenderRecord* record, Actor* actor, uint8_t shift);

// Draw pass pieces.
void qva_actorsPoolDrawingFillBackground(ActorsPool* pool);
// Draws a shape, morph or static-text actor into every dirty rectangle; under a clip layer
// (clipped 1) only inside its spans (a missing table hides the shape). Mode 0 fills and strokes
// every group (shapes, morphs); mode 1 only fills (glyphs). 0, or -60 when the renderer fails.
struct VisClipSpans;
constexpr uint8_t QVA_DRAW_MODE_SHAPE = 0;
constexpr uint8_t QVA_DRAW_MODE_TEXT = 1;
int32_t qva_actorsPoolDrawingDrawShape(ActorsPool* pool, Actor* actor, uint32_t groupCount,
                                       const VisClipSpans* clipSpans, uint8_t clipped, uint8_t mode);

// The draw pass's stack of clip layers (one pass long): a mask at a depth covers its following
// siblings up to its clip depth, a script mask one actor and its subtree, a text field's box the
// glyphs of its field. Nested layers carry the intersection of their tables, owned by the layer.
constexpr uint32_t QVA_MAX_CLIP_LAYERS = 64;
// Kinds: a mask actor's or a text field's box; a mask set by script (a clip's or the stage's).
constexpr int32_t QVA_LAYER_SCRIPT_MASK = 0;
constexpr int32_t QVA_LAYER_MASK = 1;

struct ClipLayer {
    VisClipSpans* spans;  // null: nothing under the layer is visible
    int32_t clipDepth;    // of the mask actor (0: popped at the next sibling)
    int32_t level;        // tree level of the walk at the push
    uint8_t ownsSpans;    // 1: an intersection or a field box, freed on pop
    int32_t kind;
};

struct ClipStack {
    ClipLayer layers[QVA_MAX_CLIP_LAYERS];
    uint32_t count;
};

// Pushes the mask actor's span table (intersected with the top layer's): 0, or -11 when the
// intersection cannot be allocated or the stack is full. An actor without a current table gives
// a layer that hides everything under it.
int32_t qva_actorsPoolDrawingPushClipLayer(ActorsPool* pool, Actor* actor, ClipStack* stack, int32_t level,
                                           int32_t kind);
void qva_actorsPoolDrawingPopClipLayer(ActorsPool* pool, ClipStack* stack);
// Pushes the box of an embedded-font text field (its group 0) as a layer of its own: 0 or -11.
int32_t qva_actorsPoolDrawingPushFieldClip(ActorsPool* pool, Actor* actor, ClipStack* stack, int32_t level);
// Draws an embedded-font text field: its glyph groups (and border) under the layers, the glyphs
// inside the field's box when it has a border. 0, -11 or -60.
int32_t qva_actorsPoolDrawingDrawOutlineField(ActorsPool* pool, Actor* actor, const uint8_t* definition,
                                              ClipStack* stack, int32_t level);
// Draws a device-font text field (unrotated only) into every dirty rectangle, clipped to the
// bounds of the given layer's table. 0, or the text-field frame's negative result.
struct EditSelection;
int32_t qva_actorsPoolDrawingDrawDeviceText(ActorsPool* pool, Actor* actor, const uint8_t* definition,
                                            EditSelection* selection, const ClipLayer* layer);

// Morph shapes (qva_actorsPoolDrawingMorph.cpp), shown at the actor's ratio (0 start, 65535 end)
// as one style group. The preparations give 0 or -11 (the mask variant also the span table
// builder's result).
struct Rect16;
int32_t qva_actorsPoolDrawingPrepareMorph(ActorsPool* pool, Actor* actor, const void* definition);
int32_t qva_actorsPoolDrawingPrepareMaskMorph(ActorsPool* pool, Actor* actor, const void* definition);
void qva_actorsPoolDrawingMorphFills(ActorsPool* pool, Actor* actor, const StyleSet* start, const StyleSet* end,
                                     ShapeRenderRecord* record);
void qva_actorsPoolDrawingMorphRect(ActorsPool* pool, const Rect16* start, const Rect16* end, Rect16* out,
                                    uint32_t ratio);
void qva_actorsPoolDrawingMorphEdges(const Actor* actor, ShapeRenderRecord* record, const ShapeEdge* start,
                                     const ShapeEdge* end, uint8_t shift);
// The line-style count of a morph definition (both halves have the same).
uint32_t qva_actorsPoolDrawingMorphLineCount(const void* definition);

// Static text (qva_actorsPoolDrawingText.cpp): one style group per glyph, filled with its text
// record's colour. 0 or -11; a missing font leaves its glyphs empty.
int32_t qva_actorsPoolDrawingPrepareStaticText(ActorsPool* pool, Actor* actor, const void* definition);

// Hit tests (qva_actorsPoolHit.cpp). 1 inside, 0 outside (also when a table is missing).
// Spans: x, y in screen pixels. Shape and edges: x, y in 1/16 screen pixel, even-odd rule; a
// point on an edge is inside.
int32_t qva_actorsPoolDrawingHitTestSpans(ActorsPool* pool, Actor* actor, int32_t x, int32_t y);
int32_t qva_actorsPoolDrawingHitTestShape(ActorsPool* pool, Actor* actor, int32_t x, int32_t y, uint32_t groupCount);
int32_t qva_actorsPoolDrawingHitTestEdges(const VisEdgeDef* defs, uint32_t count, int32_t x, int32_t y);
// The line styles group `group` of an actor is stroked with, as the last preparation left them
// (a morph's at its ratio), and their count; null and 0 when it has none.
const VisLineStyle* qva_actorsPoolDrawingGroupLines(ActorsPool* pool, Actor* actor, uint32_t group, uint32_t* count);
// A sprite against a display point (x, y in display pixels): with a hit area set by script, the
// hit-area clip (bounds, then shapes), or, when the hit area was set to nothing, any clip whose
// bounds hold the point and whose shapes lie under the pointer; otherwise the sprite's own
// bounds, then its shapes. The shape tests run at the pool's pointer. 1 hit, else 0.
int32_t qva_actorsPoolHitSprite(ActorsPool* pool, Actor* sprite, int32_t x, int32_t y);

// Span tables (qva_actorsPoolDrawingSpans.cpp). The actor's table goes to its auxiliary
// handle; 0 or -11. The intersection is a new engine-heap block (null: out of memory); a
// missing table gives a table without rows.
struct VisClipSpans;
int32_t qva_actorsPoolDrawingBuildSpanTable(ActorsPool* pool, Actor* actor, ShapeRenderRecord* records,
                                            uint32_t groupCount, uint8_t shift);
VisClipSpans* qva_actorsPoolDrawingIntersectSpans(ActorsPool* pool, const VisClipSpans* a, const VisClipSpans* b);
