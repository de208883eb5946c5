// Edit-text fields drawn with the movie's embedded glyph outlines: the glyph layout and the
// per-glyph shape records.
#pragma once

#include <cstdint>

struct Actor;
struct ActorsPool;
struct HtmlParagraph;
struct TextFieldFlags;
struct TextFormatRec;

// Builds the paragraphs of an UseOutlines field's text and lays its glyphs out. `html` is the
// field's HTML flag; `mode` 1 only measures. 0, or -11 when out of memory.
int32_t qva_actorsPoolDrawingPrepareOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition,
                                                const char* text, int32_t html, int32_t mode);
int32_t qva_actorsPoolDrawingLayoutOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition,
                                               HtmlParagraph* paragraphs, TextFieldFlags* flags,
                                               TextFormatRec* defaultFormat, int32_t mode);
