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
                              uint32_t start, uint8_t slot);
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

// ---- definition fields the pool reads (offsets from the definition's first field) ----
// ButtonDefinition: u16 type, u16 record count, u16 action table offset, u16 colour-transform
// handle, u16 sound handle, u8 ButtonFlags (0x01 track as menu), then the records.
constexpr uint32_t QVA_BUTTON_COUNT_FIELD = 2;
constexpr uint32_t QVA_BUTTON_FLAGS_FIELD = 10;
constexpr uint32_t QVA_BUTTON_RECORDS_FIELD = 12;
constexpr uint8_t QVA_BUTTON_TRACK_AS_MENU = 0x01;
// ButtonRecord.
struct ButtonRecord {
    uint16_t depth;
    uint16_t characterId;
    Matrix16 matrix;
    ColorXform cxform;
    uint8_t stateFlags;     // 0x01 up, 0x02 over, 0x04 down, 0x08 hit test
};
// The state byte bit that shows a record in each button state (up, over, pressed outside, down).
constexpr uint8_t QVA_BUTTON_STATE_MASK[4] = {0x01, 0x02, 0x01, 0x04};

// EditTextDefinition: u16 type, u16 flags, Rect16 bounds, ..., u32 font-class name offset,
// u32 variable name offset, u32 initial text offset (0: none).
constexpr uint32_t QVA_EDIT_FLAGS_FIELD = 2;
constexpr uint32_t QVA_EDIT_BOUNDS_FIELD = 4;
constexpr uint32_t QVA_EDIT_USE_OUTLINES_FIELD = 2;   // flags word, bit 0x0100
constexpr uint16_t QVA_EDIT_FLAG_USE_OUTLINES = 0x0100;
constexpr uint32_t QVA_EDIT_VARIABLE_FIELD = 36;
constexpr uint32_t QVA_EDIT_TEXT_FIELD = 40;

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
