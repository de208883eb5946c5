// A device-font text field's text, layout and drawing (module qv_font).
#pragma once

#include <cstdint>

#include "qv_font.h"

// The field's current text (its bound variable's value, its script-set text, or its initial
// text); null when none. *allocated = 1 when the caller frees the result.
char* qv_fontGetFieldText(ActorsPool* pool, Actor* field, const uint8_t* definition, int32_t* length,
                          uint8_t* allocated);
// Builds the field's default format, geometry, paragraphs and (when `layOut`) lines and metrics.
// The lines, or null when there is no text or on failure.
TextLine* qv_fontPrepareField(ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text,
                              HtmlParagraph** paragraphs, FieldGeometry* geometry, int32_t layOut);
// Characters on the lines that fit the available height, from the first visible line.
int32_t qv_fontVisibleCharCount(const TextLine* lines, int32_t firstLine, int32_t yOffset, int32_t availHeight,
                                int32_t absD);
// qv_fontDrawField is declared with the renderer's text-field frame (vis_textframe.h).

// The host's text drawer (the porting layer; host/porting_host.h has the same line): draws the
// record's run at its x, y in its colour with the font selected last. 1.
struct TextDrawRecord;
int32_t qvwa_fontDrawText(QvHostContext host, const TextDrawRecord* record);
