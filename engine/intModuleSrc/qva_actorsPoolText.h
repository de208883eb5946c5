// Edit-text fields in the display list: device-font preparation and synchronisation, the
// displayed text, and the caret, selection and scrolling of device-font fields.
#pragma once

#include <cstdint>

struct Actor;
struct ActorsPool;

// Per-walk preparation of a device-font field: 0, or -11 when out of memory.
int32_t qva_actorsPoolDrawingPrepareDeviceText(ActorsPool* pool, Actor* actor, uint8_t* definition);
// Brings a field's displayed text in step with its variable, script text or initial text.
// Mode 0 after a text change; 1 and 2 are the measuring passes of embedded-font fields (2 also
// only re-clamps the scroll values when the text did not change). 0, -11, or the embedded-font
// layout's failure.
int32_t qva_actorsPoolDrawingSyncEditText(ActorsPool* pool, Actor* actor, uint8_t* definition, int32_t mode);
// Frees a field's layout records, whichever kind made them (a device-font FieldLayout, or the
// glyph records, colours and edges of an embedded-font field): the kind is the one the actor
// recorded when the records were made, never the definition's current flag, which a script may
// have switched since.
void qva_actorsPoolDrawingDropFieldRecords(ActorsPool* pool, Actor* actor);
// Replaces the displayed text (a copy of `text`); the new handle, or 0.
uint16_t qva_actorsPoolDrawingSetDisplayedText(ActorsPool* pool, Actor* actor, const char* text);
// Characters of a field's text as its caret and selection count them: the plain text of an HTML
// field, UTF-8 characters from SWF 6, 8-bit characters (a byte of 0x80 or above begins a
// two-byte one) before.
int32_t qva_actorsPoolFieldCharCount(ActorsPool* pool, Actor* actor, const uint8_t* definition, const char* text);

// Caret, selection and scrolling (device-font fields only).
struct CaretBox {
    int16_t x;
    int16_t y;
    int16_t height;
    int16_t line;
    int16_t width;
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};
void qva_actorsPoolCaretBox(CaretBox* out, ActorsPool* pool, Actor* field, int32_t index);
int32_t qva_actorsPoolBottomLine(ActorsPool* pool, Actor* field, const uint8_t* definition);
int32_t qva_actorsPoolCharAtPoint(ActorsPool* pool, Actor* field, int32_t mode, int32_t x, int32_t y,
                                  const void** run);
int32_t qva_actorsPoolScrollToCaret(ActorsPool* pool, Actor* field, int32_t index);
// Modes: 0 caret from the pointer, 1 range (clamped), 2 all, 3 caret at the start, 4 at the end.
void qva_actorsPoolSetSelection(ActorsPool* pool, Actor* field, int32_t mode, int32_t a, int32_t b);
void qva_actorsPoolRefreshSelection(ActorsPool* pool, Actor* field);
// The caret and selection following the pointer on a selectable field whose tracker state is
// not 0: event type 1 press (a second press within 499 ms selects a word), 2 release (a caret
// on a link opens it), 3 move while pressed (drags the selection end), 4 move.
void qva_actorsPoolPointerSelection(ActorsPool* pool, Actor* field, uint32_t type);
