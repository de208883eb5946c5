// The HTML text reader of text fields (module qv_font): a small HTML subset to styled
// paragraphs and runs.
//
// The text is first normalised into well-formed XML (wrapped in "<p>", "<br>" closed, line
// breaks and paragraph ends made into soft breaks "<sbr/>"), parsed by the engine's XML parser
// and its element tree walked. Read: p (align), font (face, size, color), b, i, u, a (link),
// br, sbr and the entities nbsp, lt, gt, amp, quot; every other element is transparent.
#pragma once

#include <cstdint>

#include "qv_font.h"

struct GxmlNode;

// 1 with the list filled from `first` (zeroed by the reader); 0 for an empty or missing text or
// a failed allocation (nothing left allocated, `first` zeroed). May set flags->multiline.
int32_t qv_htmlTextParse(ActorsPool* context, EngineHandle* heap, const char* text, HtmlParagraph* first,
                         TextFieldFlags* flags, const TextFormatRec* fieldFormat);
// Normalised length; never writes past `capacity` (a text that does not fit is cut short, a
// capacity of 18 or less gives "<p></p>", below 7 nothing). The result is zero-terminated when
// there is room. The caller gives at least length + 2000 bytes.
int32_t qv_htmlTextNormalize(const char* text, int32_t length, char* out, int32_t capacity, uint8_t condenseWhite);
// Walks the content of one element into the paragraph list. *paragraph is the current paragraph
// (non-null) and *run the current run (null: none yet); on return they are the paragraph the
// walk ended in and its last run. `multilineFlag` is the flags byte that breaks set; `multiline`
// the field's own multi-line flag; `version` the running movie's SWF version. Returns the last
// node processed (the element itself when it has no content), or null when an allocation failed
// (what was made so far stays linked into the list, which the caller frees).
GxmlNode* qv_htmlTextWalk(ActorsPool* context, EngineHandle* heap, GxmlNode* element, HtmlParagraph** paragraph,
                          HtmlRun** run, const TextFieldFlags* flags, const TextFormatRec* inherited,
                          uint8_t* multilineFlag, uint8_t multiline, uint8_t version);
// The run's format becomes a copy of `inherited` with the font element's face, size and color
// (element null: none), its alignCode the paragraph's align; the run's face, size, colour and
// style bytes follow. 1, or 0 when an allocation failed.
int32_t qv_htmlTextFontTag(ActorsPool* context, EngineHandle* heap, GxmlNode* element, HtmlParagraph* paragraph,
                           HtmlRun* run, const TextFieldFlags* flags, const TextFormatRec* inherited);
// Stores a run's text: UTF-8 to UCS-2 for 16-bit fields, else a copy. 1, or 0 when out of memory.
int32_t qv_htmlTextSetRunText(EngineHandle* heap, HtmlRun* run, const char* text, int32_t length,
                              uint8_t sixteenBit);
// A zeroed paragraph linked after *current, which becomes current; null when out of memory.
HtmlParagraph* qv_htmlTextAppendParagraph(EngineHandle* heap, HtmlParagraph** current);
