// TextFormat objects, text-field events and the helpers of the text classes.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"

struct Actor;
struct TextFormatRec;
struct TextExtent;

// ---- TextFormat objects and text-field events ----
// Record -> the object's own properties; 1, 0 when a store or allocation fails.
int qv_scriptTextFormatToObject(ScriptEngineContext* engine, ScriptObject* object, const TextFormatRec* record);
// The object's own properties -> record (new text blocks the caller frees with the record);
// 1, 0 when an allocation or conversion fails.
int qv_scriptObjectToTextFormat(ScriptEngineContext* engine, ScriptObject* object, TextFormatRec* record);
int qv_scriptSetTextExtentFields(ScriptEngineContext* engine, ScriptObject* object, const TextExtent* extent);
// Event 0 onChanged, 1 onScroller: the field's own handler, then its listeners'. 1, or 0 when a
// call could not be started.
int qv_scriptOnTextFieldEvent(ScriptEngineContext* engine, Actor* field, int32_t event);
// Button-handler bits of the clip's script object and its __proto__ chain.
uint32_t qv_scriptClipHandlerBits(ScriptEngineContext* engine, Actor* clip);
// Own-property tests of a TextFormat object: a text; neither null nor undefined (its ToNumber or
// ToBoolean under the running version in *out when not null); and the test that fits the kind
// of a typed TextFormat ClipPropertyId (0 for any other id).
int qv_scriptTextFormatHasText(ScriptEngineContext* engine, ScriptObject* object, const char* name);
int qv_scriptTextFormatHasNumber(ScriptEngineContext* engine, ScriptObject* object, const char* name, double* out);
int qv_scriptTextFormatHasBoolean(ScriptEngineContext* engine, ScriptObject* object, const char* name, int* out);
int qv_scriptTextFormatHasProperty(ScriptEngineContext* engine, ScriptObject* object, int32_t index);

// ---- helpers of the text-class methods ----
// The word around `index` in an edit text (delimiters CR and blank); 1, or 0 without definition.
int qv_scriptWordBoundsAt(ScriptEngineContext* engine, Actor* field, int32_t index, int32_t* start, int32_t* end);
void qv_scriptClearTextExtent(TextExtent* extent);
// Clears the tab stops, target and url of a copied record (it owns none of them).
void qv_scriptClearTextFormatPointers(TextFormatRec* record);
// A TextSnapshot object over `length` bytes of text. Its native block is the text, a NUL, then
// one selection byte per text byte (1 selected), all clear; freed with the object. Null when
// out of memory.
ScriptObject* qv_scriptNewTextSnapshot(ScriptEngineContext* engine, const char* text, uint32_t length);
