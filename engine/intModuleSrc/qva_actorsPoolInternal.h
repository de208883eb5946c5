// Shared by the actors pool's source files only: the neighbour operations the pool calls
// whose modules do not declare them in a header of their own yet, the definition fields the
// pool reads, and small helpers of the pool's files.
#pragma once

#include <cstdint>

#include "qva_actorsPool.h"

struct ScriptEngineContext;

// ---- script runtime ----
// 0 on failure. Mode 0 placed, 1 name binding withdrawn (sprite), 2 removed.
int qv_scriptSyncClipObject(ScriptEngineContext* engine, Actor* clip, int32_t mode);
// 0 on failure: queues an action block read from the movie at `start` for a clip.
int qv_scriptQueueActionBlock(ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip,
                              int32_t levelChoice, uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone,
                              uint32_t start, uint8_t slot,
                              ByteStream* codeSource);
// 0 on failure: queues a handler call (kind -2: the registered class constructor).
int qv_scriptQueueClipEvent(ScriptEngineContext* engine, Actor* clip, void* keyRecord, int32_t kind);
// An owned text of the variable's value on the nearest movie clip, or null.
char* qv_scriptGetVariableTextNotObject(ScriptEngineContext* engine, Actor* clip, const char* name);
int qv_scriptSetClipVariable(ScriptEngineContext* engine, Actor* clip, const char* name, const char* text);
// Scales and axis angles (degrees) of the 2x2 part {a, b, c, d} (16.16).
void qv_scriptMatrixToScaleRotation(const int32_t* abcd, double* xScale, double* yScale, double* yAngle,
                                    double* xAngle);
// ---- timeline stepping ----
int32_t qv_resMovieClipAdvance(ActorsPool* pool, Actor* sprite, int32_t sendEvents);
// ---- player services ----
void qv_vgiFreeTextRuns(EngineHandle* engine, Actor* actor);

// The script engine of a pool (through its ParseContext), or null.
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);
// The edit-text definition an actor shows (own copy or the cache's), or null.
uint8_t* qva_actorsPoolEditDefinition(ActorsPool* pool, Actor* actor);
// The variable name of an edit-text definition, or null when it names none.
const char* qva_actorsPoolEditVariable(const uint8_t* definition);
// Adds a Rect16 to the dirty rectangles.
void qva_actorsPoolDirtyRect(ActorsPool* pool, const Rect16* rect);
uint16_t qva_actorsPoolRead16(const uint8_t* p);
uint32_t qva_actorsPoolRead32(const uint8_t* p);

// ---- text engine ----
// Releases a TextFormatRec's owned texts (the record stays).
void qv_fontFreeFormat(EngineHandle* heap, TextFormatRec* record);
// Frees the lines, paragraphs and buffers a device-font field's layout record holds (the
// handle itself is the caller's).
void qv_fontFreeFieldLayout(EngineHandle* heap, void* layout);
// ---- script bitmaps ----
// Takes an actor out of a bitmap object's user list; 0 when it was not there.
int qv_scriptBitmapRemoveUser(ScriptEngineContext* engine, void* bitmapObject, Actor* actor);

// A text field's listener record.
struct TextFieldListeners {
    TypedList list;
    void* value;            // ScriptValue, released with the record
};

// Places a button's state children for a state (record order, mode 2). 0 or -11.
int32_t qva_actorsPoolPlaceButtonChildren(ActorsPool* pool, Actor* button, uint32_t state);
// Advances a sprite one frame with currentParent set to it (the stepping's result).
int32_t qva_actorsPoolAdvanceSprite(ActorsPool* pool, Actor* sprite);
int32_t qva_actorsPoolDrawingBuildContainerSpans(ActorsPool* pool, Actor* container, uint8_t shift);
int32_t qva_actorsPoolDrawingBuildHitMask(ActorsPool* pool, Actor* button, const VisClipSpans* clipSpans, uint8_t clipped);
int32_t qva_actorsPoolDrawingPrepareButtonHitArea(ActorsPool* pool, Actor* button);
int32_t qva_actorsPoolHitButton(ActorsPool* pool, Actor* button, int32_t x, int32_t y);
int32_t qva_actorsPoolDrawingPrepareMaskText(ActorsPool* pool, Actor* actor, const void* textDefinition);
