// Player services: the script drawing API of movie clips.
//
// Each drawing call only records a command in the clip's DrawingApiRecord (kept by the actors
// pool). Once per frame, when the rendering is made, every record is turned into one run-time
// shape definition of the DefineShape3 kind, placed as the clip's child at stored depth -16384
// (below every other child), and drawn like any shape of a movie. Commands accumulate until
// clear(): each flush rebuilds the whole drawing of every record.
//
// A path holds at most one fill: a fill command on a path that already began one starts a new
// path, and so does a point after endFill. Coordinates are whole pixels; the shape stores them
// in 1/16 pixel, kept within +-32700.
//
// Recording and flushing are all-or-nothing for the pool: an allocation failure frees every
// drawing record (shapes already placed stay) and the operation answers 0.
#pragma once

#include <cstdint>

#include "basic_types.h"

struct VgI;
struct Actor;
struct ActorsPool;
struct DrawingApiRecord;
struct DrawingPath;
struct DrawCommand;
typedef Actor ActorImage;

// Gradient kinds of qv_vgiBeginGradientFill.
enum : int32_t {
    QV_DRAW_GRADIENT_RADIAL = 0,
    QV_DRAW_GRADIENT_LINEAR = 1,
};

// Recording. A null clip is the root. 1 done, 0 allocation failure (all drawings freed).
// rgb is 0xRRGGBB; alphas are percent (0..100); ratios 0..255; the gradient matrix maps the
// 256-unit gradient square (a..d 16.16, tx/ty 1/16 pixel); the bitmap reference is the pixel
// record the renderer reads.
int32_t qv_vgiBeginFill(VgI* vgi, Actor* clip, uint32_t rgb, int32_t alpha);
int32_t qv_vgiBeginGradientFill(VgI* vgi, Actor* clip, int32_t type, uint32_t count, const uint32_t* colours,
                                const uint32_t* alphas, const uint32_t* ratios, const Matrix16* matrix);
int32_t qv_vgiBeginBitmapFill(VgI* vgi, Actor* clip, void* bitmap, const Matrix16* matrix, int32_t repeat);
int32_t qv_vgiLineStyle(VgI* vgi, Actor* clip, uint8_t thickness, uint32_t rgb, uint8_t alpha);
int32_t qv_vgiMoveTo(VgI* vgi, Actor* clip, int32_t x, int32_t y);
int32_t qv_vgiLineTo(VgI* vgi, Actor* clip, int32_t x, int32_t y);
int32_t qv_vgiCurveTo(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t anchorX, int32_t anchorY);
// 0 also when the clip has no drawing.
int32_t qv_vgiEndFill(VgI* vgi, Actor* clip);
// Frees the clip's drawing and removes its shape at once. Always 1.
int32_t qv_vgiClear(VgI* vgi, Actor* clip);
// moveTo (3), lineTo (4) or curveTo (5); the control point is 0, 0 for the first two.
int32_t qv_vgiAddDrawPoint(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t x, int32_t y,
                           uint32_t kind);

// Building blocks: a zeroed path linked behind `current` (which becomes the record's current
// path when it was the last), null when there is no current path or no memory; a command node
// of the kind appended to the path, its data still null, or null when out of memory.
DrawingPath* qv_vgiNewDrawingPath(VgI* vgi, DrawingApiRecord* record, DrawingPath* current);
DrawCommand* qv_vgiAddDrawCommand(VgI* vgi, DrawingPath* path, uint32_t kind);

// Rebuilds and places the shape of every record when any drawing changed since the last
// flush. 1, or 0 on failure (all drawing records freed).
int32_t qv_vgiFlushDrawings(VgI* vgi);
// Writes the record's shape definition into a new cache handle kept in the image
// (drawnShapeHandle). 1, or 0 on failure.
int32_t qv_vgiBuildDrawingShape(VgI* vgi, ActorImage* image, DrawingApiRecord* record);

// ---- script-side forwarders (live check; 1 when the clip is no longer live) ----
int32_t qv_scriptVgiBeginFill(VgI* vgi, Actor* clip, uint32_t rgb, int32_t alpha);
int32_t qv_scriptVgiBeginGradientFill(VgI* vgi, Actor* clip, int32_t type, uint32_t count, const uint32_t* colours,
                                      const uint32_t* alphas, const uint32_t* ratios, const Matrix16* matrix);
int32_t qv_scriptVgiBeginBitmapFill(VgI* vgi, Actor* clip, void* bitmap, const Matrix16* matrix, int32_t repeat);
int32_t qv_scriptVgiClear(VgI* vgi, Actor* clip);
int32_t qv_scriptVgiCurveTo(VgI* vgi, Actor* clip, int32_t controlX, int32_t controlY, int32_t anchorX,
                            int32_t anchorY);
int32_t qv_scriptVgiEndFill(VgI* vgi, Actor* clip);
int32_t qv_scriptVgiLineStyle(VgI* vgi, Actor* clip, uint8_t thickness, uint32_t rgb, uint8_t alpha);
int32_t qv_scriptVgiLineTo(VgI* vgi, Actor* clip, int32_t x, int32_t y);
int32_t qv_scriptVgiMoveTo(VgI* vgi, Actor* clip, int32_t x, int32_t y);

// Counts of bitmap fills: a drawing shape holds one count and one user entry on each BitmapData
// object its fills name; a drawing record holds those of fills still waiting for their shape.
// The beginBitmapFill native's count: taken once per object while the record waits. 1, or 0
// when memory runs out (every drawing is then freed, as on any recording failure).
int32_t qv_vgiHoldPendingBitmap(ActorsPool* pool, DrawingApiRecord* record, void* object);
// Gives back the counts (and one empty user entry each) of the fills waiting in a record.
void qv_vgiDropPendingBitmaps(ActorsPool* pool, DrawingApiRecord* record);
// The release of a shape's counts, its user entries taken out; with the shape's drawing still
// there (`stays`), the counts go back to it for the next flush. The number of user entries
// that were not found.
int32_t qv_vgiReleaseShapeBitmaps(ActorsPool* pool, Actor* shape, DrawingApiRecord* stays);
// The copy of a drawing shape takes a count and a user entry of its own on each bitmap the
// source holds. 0 when memory runs out (the copy holds what it took; its release gives it back).
int32_t qv_vgiHoldCopiedBitmaps(ActorsPool* pool, const Actor* source, Actor* copy);
