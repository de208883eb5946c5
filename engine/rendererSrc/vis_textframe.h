// Text-field frame and quad outline.
//
// vis_drawQuadOutline strokes the closed outline of four points (the keyboard-focus rectangle,
// a field's border); vis_drawTextFieldFrame draws one device-font text field inside one visible
// rectangle: background, border, then the text through the text engine's field drawer, which
// hands each visible run to the host's text drawer in a TextDrawRecord.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "vis_types.h"

struct Actor;
struct ActorsPool;
struct EditSelection;
struct EditTextDefinition;

// One run of device text as the field drawer hands it to the host. The frame routine fills the
// renderer's part (pixels to bounds, rotation), the field drawer the rest.
struct TextDrawRecord {
    void* pixels;              // canvas frame
    int32_t width;             // canvas size in pixels
    int32_t height;
    uint8_t* alphaPlane;       // or null
    uint8_t reserved;          // 0
    int16_t clip[4];           // Rect16: the visible part being drawn
    int16_t bounds[4];         // Rect16: the field's world bounds
    int32_t x;                 // top-left of the run in screen pixels
    int32_t y;
    uint32_t color;            // RGB565
    int16_t rotation;          // whole degrees 0..359
    int32_t fontId;
    const void* text;          // zero-terminated
    int32_t count;
    int32_t encoding;          // 1 for 8-bit, 2 for 16-bit characters
    int32_t textLength;
    int32_t visibleCount;
    int32_t selectionStart;
    int32_t selectionEnd;
};

// Quad: p0, p1, p2, p3 as x, y pairs in whole pixels. Sides p0-p1, p1-p2, p2-p3, p3-p0, each a
// segment of the width (whole pixels) that starts its run. The last line's result.
int32_t vis_drawQuadOutline(VisCanvas* canvas, const int16_t* quad, uint16_t colour, int32_t width, uint8_t alpha,
                            const Rect16* clip, const VisClipSpans* clipSpans);

// Draws the field's background, border and text inside `visible`. The world colour transform's
// alpha terms are reset (device text and its frame are opaque). Always 1.
int32_t vis_drawTextFieldFrame(VisCanvas* canvas, const Rect16* visible, const EditTextDefinition* definition,
                               void* fieldLayout, EditSelection* selection, Actor* actor);

// The text engine's field drawer: fills the text part of the record and draws every visible run.
int32_t qv_fontDrawField(ActorsPool* pool, const EditTextDefinition* definition, Actor* actor, void* fieldLayout,
                         EditSelection* selection, int32_t colourTransformNeeded, TextDrawRecord* record);
