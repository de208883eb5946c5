// The HTML text reader of text fields (module qv_font): a small HTML subset to styled
// paragraphs and runs.
#pragma once

#include <cstdint>

#include "qv_font.h"


// 1 with the list filled from `first` (zeroed by the reader); 0 for an empty or missing text or
// a failed allocation (nothing left allocated, `first` zeroed).
int32_t qv_htmlTextParse(ActorsPool* context, EngineHandle* heap, const char* text, HtmlParagraph* first,
                         TextFieldFlags* flags, const TextFormatRec* fieldFormat);
// Normalised length; `out` holds at least length + 2000 bytes.
int32_t qv_htmlTextNormalize(const char* text, int32_t length, char* out, int32_t capacity, uint8_t condenseWhite);
// Stores a run's text: UTF-8 to UCS-2 for 16-bit fields, else a copy. 1, or 0 when out of memory.
int32_t qv_htmlTextSetRunText(EngineHandle* heap, HtmlRun* run, const char* text, int32_t length,
                              uint8_t sixteenBit);
// A zeroed paragraph linked after *current, which becomes current; null when out of memory.
HtmlParagraph* qv_htmlTextAppendParagraph(EngineHandle* heap, HtmlParagraph** current);
