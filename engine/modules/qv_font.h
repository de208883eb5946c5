// The text engine of text fields over the host's device fonts (module qv_font).
//
// Text formats (TextFormatRec, ranges of them, the field's default format), the text-extent
// cache that spares host measurements, styled paragraphs and runs built from plain text, the
// line layout with word wrap and its metrics, HTML source to plain text, and the mappings
// between character indices, lines and pixels of a laid-out field.
//
// Text is 8-bit (movies of SWF version 5 and lower: one byte a character, a byte of 0x80 or
// above begins a two-byte character; lengths and offsets in bytes) or 16-bit (UCS-2 from
// version 6; lengths in characters). The host is told which by an encoding of 1 or 2.
//
// Every record lives on the engine heap. Failures: null, 0 or -1 as each function says; an
// allocation failure never leaves a half-built record behind. Engine thread only.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qv_knl_object.h"
#include "typed_list.h"

struct ActorsPool;
struct Actor;

constexpr const char* QV_FONT_MODULE = "modules/qv_font";

// Unset values of a TextFormatRec.
constexpr int32_t QV_FONT_UNSET = 0x0FFFFFFF;
constexpr uint8_t QV_FONT_UNSET_BYTE = 0xFF;

// Encodings passed to the host.
enum : int32_t {
    QV_FONT_ENCODING_8BIT = 1,
    QV_FONT_ENCODING_16BIT = 2,
};

// Host style bits.
enum : uint32_t {
    QV_FONT_STYLE_ITALIC = 1,
    QV_FONT_STYLE_BOLD = 2,
    QV_FONT_STYLE_UNDERLINE = 4,
};

// Alignment codes of formats, paragraphs and lines.
enum : int32_t {
    QV_FONT_ALIGN_LEFT = 0,
    QV_FONT_ALIGN_RIGHT = 1,
    QV_FONT_ALIGN_CENTER = 2,
    QV_FONT_ALIGN_JUSTIFY = 3,  // drawn as left
};

// DefineEditText flag word.
enum : uint16_t {
    QV_EDIT_HAS_FONT = 0x0001,
    QV_EDIT_HAS_MAX_LENGTH = 0x0002,
    QV_EDIT_HAS_TEXT_COLOR = 0x0004,
    QV_EDIT_READ_ONLY = 0x0008,
    QV_EDIT_PASSWORD = 0x0010,
    QV_EDIT_MULTILINE = 0x0020,
    QV_EDIT_WORD_WRAP = 0x0040,
    QV_EDIT_HAS_TEXT = 0x0080,
    QV_EDIT_USE_OUTLINES = 0x0100,
    QV_EDIT_HTML = 0x0200,
    QV_EDIT_WAS_STATIC = 0x0400,
    QV_EDIT_BORDER = 0x0800,
    QV_EDIT_NO_SELECT = 0x1000,
    QV_EDIT_HAS_LAYOUT = 0x2000,
    QV_EDIT_AUTO_SIZE = 0x4000,
    QV_EDIT_HAS_FONT_CLASS = 0x8000,
};

// ---------------------------------------------------------------------------------------------
// Text formats
// ---------------------------------------------------------------------------------------------

// The character and paragraph attributes of a piece of text. A 32-bit field holding
// QV_FONT_UNSET, a byte field holding 0xFF and a null pointer are unset. The record owns its
// five texts and the tab-stop array. Font names made here are allocated with
// 2 x fontNameLength + 2 zeroed bytes whatever their form, so that a copy in either form
// (chosen by the running movie's version) stays inside the block.
struct TextFormatRec {
    char* align;              // "left", "right" or "center"
    int32_t alignCode;        // QV_FONT_ALIGN_*
    int32_t blockIndent;      // pixels
    uint8_t bold;
    uint8_t bullet;
    uint32_t color;           // 0xRRGGBB
    void* font;               // 8-bit or UCS-2 name, zero-terminated
    int32_t fontId;           // embedded font character id, 0 none
    int16_t fontNameLength;   // characters
    int32_t indent;
    uint8_t italic;
    int32_t leading;
    int32_t leftMargin;
    int32_t rightMargin;
    int32_t size;
    int32_t tabStopCount;
    int32_t* tabStops;
    char* target;
    uint8_t underline;
    char* url;
    uint8_t kerning;
    int32_t letterSpacing;
};

// A format scripts attached to the characters begin .. end-1 of a field's plain text.
struct TextFormatRange {
    int32_t begin;
    int32_t end;
    TextFormatRec* format;    // owned
};

// Built for each preparation of a field and handed to the layout and the run builders.
struct TextFieldFlags {
    uint8_t autoSize;         // 0 none, 1 left, 2 right, 3 center
    uint8_t condenseWhite;
    uint8_t html;
    uint8_t multiline;        // set by the plain-text run builder when the text breaks
    uint8_t wordWrap;
    uint8_t password;
    uint8_t sixteenBit;       // SWF version 6 or higher
    uint8_t noFormatObject;
};

// Sets every field to its unset value.
void qv_fontInitFormat(TextFormatRec* record);
// Releases the owned texts and tab stops (the record stays).
void qv_fontFreeFormat(EngineHandle* heap, TextFormatRec* record);
// destination := source with every text duplicated (font in the running movie's form). A failed
// allocation leaves that pointer null and ends the copy: 0; else 1.
int32_t qv_fontCopyFormat(ActorsPool* context, TextFormatRec* destination, const TextFormatRec* source);
// Every field set in the source replaces the destination's. 0 when an allocation failed (what
// was merged so far stays), else 1.
int32_t qv_fontMergeFormat(ActorsPool* context, TextFormatRec* destination, const TextFormatRec* source);
// Fills every unset field of the destination from the source; alignCode follows the align text.
int32_t qv_fontCompleteFormat(ActorsPool* context, TextFormatRec* destination, const TextFormatRec* source);
// A new range with an all-unset format; null when an allocation fails.
TextFormatRange* qv_fontNewFormatRange(ActorsPool* context, int32_t begin, int32_t end);
void qv_fontFreeFormatRange(EngineHandle* heap, TextFormatRange* range);
// The field's effective default format into `out` (an initialised record; its owned data is
// replaced). `definition` is the field's EditTextDefinition (its own copy when it has one).
void qv_fontFormatFromEditText(ActorsPool* context, const uint8_t* definition, Actor* actor, TextFormatRec* out);
// The field's font name as a new heap text (8-bit, or UCS-2 when sixteenBit), its length in
// characters through *length; null on failure (and for a DefineFont without its info block).
void* qv_fontGetFontName(ActorsPool* pool, Actor* actor, const uint8_t* definition, uint8_t sixteenBit,
                         int16_t* length);
// The version of the movie whose code runs (the pool's own when no script runs).
uint8_t qv_fontRunningVersion(ActorsPool* pool);
// 0xRRGGBB -> RGB565 and back (0xFFFF gives 0xFFFFFF).
uint16_t qv_fontRgbTo565(uint32_t rgb);
uint32_t qv_font565ToRgb(uint16_t colour);

// ---------------------------------------------------------------------------------------------
// Text extent cache
// ---------------------------------------------------------------------------------------------

constexpr uint16_t QV_FONT_CACHE_CAPACITY = 20;

enum : uint8_t {
    QV_FONT_ENTRY_VALID = 1,
    QV_FONT_ENTRY_BITMAP = 2,
};

struct TextCacheEntry {
    uint8_t* text;            // owned bytes
    uint8_t* face;            // owned bytes
    uint32_t style;
    uint16_t size;
    uint16_t faceLength;      // bytes
    uint16_t textLength;      // bytes
    uint16_t bitmapWidth;
    uint16_t bitmapHeight;
    uint16_t widthLimit;
    uint8_t* bitmap;          // owned, or null
    uint16_t fittedBytes;
    uint16_t width;
    uint16_t height;
    uint8_t flags;            // QV_FONT_ENTRY_*
    TextCacheEntry* next;     // toward the tail
    TextCacheEntry* prev;     // toward the head
};

// One per engine instance (EngineContext::textCache).
struct TextCache {
    uint16_t count;
    uint16_t capacity;
    const uint8_t* currentFace;   // not owned: the selecting caller's text
    uint32_t currentStyle;
    uint16_t currentSize;
    uint16_t currentFaceLength;   // bytes
    TextCacheEntry* head;         // oldest
    TextCacheEntry* tail;         // newest
};

// Empties a cache record: count 0, capacity 20. Non-zero on success.
int32_t qv_fontCacheInit(TextCache* cache);
// Frees every entry (walking from the tail); the record stays.
void qv_fontCacheFree(EngineHandle* heap, TextCache* cache);
// Selects a host font: 1 with the id in *fontId, -1 when the host refuses. The face stays the
// caller's and must outlive the measurements that follow. Release with qv_fontRelease.
int32_t qv_fontSelect(EngineContext* context, int32_t zero, int32_t size, uint32_t style, const void* face,
                      int32_t faceLength, int32_t encoding, int32_t* fontId);
void qv_fontRelease(EngineContext* context, int32_t fontId);
// The cached measure of `length` characters: fitted characters within the width limit, the
// width of the whole text and the line height. 1 or more on success, the host's failure
// otherwise. A fitted count is never above the length.
int32_t qv_fontMeasureText(EngineContext* context, int32_t fontId, const void* text, int32_t length,
                           int32_t encoding, int32_t widthLimit, int32_t* fitted, int32_t* width, int32_t* height);
// The two halves of the measure, against the current font of the header. Lookup: 1 on a hit.
int32_t qv_fontCacheLookup(TextCache* cache, const void* text, int32_t length, int32_t encoding,
                           int32_t widthLimit, int32_t* fittedBytes, int32_t* width, int32_t* height);
void qv_fontCacheStore(EngineHandle* heap, TextCache* cache, const void* text, int32_t length, int32_t encoding,
                       int32_t widthLimit, int32_t fittedBytes, int32_t width, int32_t height);
// A rendered text kept with its entry (made when missing): `height` rows of `width` RGB565
// pixels, read from rows `pitch` bytes apart. 1 when kept; 0 when the cache is full of bitmaps,
// out of memory, or the sizes are bad.
constexpr int32_t QV_FONT_BITMAP_PIXEL_BYTES = 2;
int32_t qv_fontCacheStoreBitmap(EngineHandle* heap, TextCache* cache, const void* text, int32_t length,
                                int32_t encoding, const uint8_t* bitmap, int32_t pitch, int32_t width, int32_t height);
// Finds a kept bitmap of the text in the current font: its size out, its rows copied into rows
// `pitch` bytes apart when the pitch holds a row; the entry moves to the tail. 1 when found.
int32_t qv_fontCacheLookupBitmap(TextCache* cache, const void* text, int32_t length, int32_t encoding,
                                 uint8_t* bitmap, int32_t pitch, int32_t* width, int32_t* height);

// ---------------------------------------------------------------------------------------------
// Styled paragraphs and runs
// ---------------------------------------------------------------------------------------------

struct HtmlRun {
    void* text;               // owned, zero-terminated
    void* face;               // the format's font (not owned)
    uint16_t size;            // low 16 bits of the format's size
    uint16_t colour;          // RGB565
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    TextFormatRec* format;    // owned
    HtmlRun* next;
};

struct HtmlParagraph {
    HtmlRun* runs;
    uint16_t align;
    int16_t breaks;           // line breaks that end the paragraph
    HtmlParagraph* next;
};

// A run with a copy of `length` bytes of text (zero-padded for its form) and of the format.
HtmlRun* qv_fontNewRun(ActorsPool* context, EngineHandle* heap, const void* text, int32_t length,
                       const TextFieldFlags* flags, const TextFormatRec* format);
// Plain text to paragraphs: every CR and every LF is a break (CR LF is two). `ranges` is the
// field's TypedList of TextFormatRange (null or empty: none). Sets *multiline to 1 when the
// text breaks. 1, or 0 when an allocation fails (nothing is left).
int32_t qv_fontTextToParagraphs(ActorsPool* context, EngineHandle* heap, const void* text, int32_t length,
                                const TextFieldFlags* flags, const TextFormatRec* format, TypedList* ranges,
                                HtmlParagraph** paragraphs, uint8_t* multiline);
// Applies a field's ranges, or its default format, to paragraphs the HTML reader built. 1, or 0
// when an allocation fails (the paragraphs are freed and *paragraphs is null).
int32_t qv_fontApplyFormatRanges(ActorsPool* context, EngineHandle* heap, uint8_t version,
                                 HtmlParagraph** paragraphs, const TextFieldFlags* flags,
                                 const TextFormatRec* fieldFormat, TypedList* ranges);
void qv_fontFreeParagraphs(EngineHandle* heap, HtmlParagraph* paragraphs);
void qv_htmlTextFreeParagraphs(HtmlParagraph* paragraphs, EngineHandle* heap);
void qv_htmlTextFreeRuns(HtmlRun* runs, EngineHandle* heap);

// ---------------------------------------------------------------------------------------------
// Text layout
// ---------------------------------------------------------------------------------------------

struct TextRun {
    HtmlRun* source;
    const void* face;         // the run's own face, else the default
    const void* text;         // into source->text at the run's first character
    TextRun* next;
    uint16_t count;           // characters (bytes for 8-bit text)
    uint16_t width;
    uint16_t height;
    uint16_t size;            // scaled font size
};

struct TextLine {
    TextRun* firstRun;
    TextRun* lastRun;
    TextLine* next;
    uint16_t width;
    uint16_t height;
    uint16_t size;
    uint16_t indent;
    int16_t align;
    int16_t breaks;
};

// The inputs of one layout.
struct TextLayoutParams {
    EngineContext* context;
    EngineHandle* heap;
    int32_t defaultSize;
    const void* defaultFace;
    int32_t encoding;
    int32_t width;
    uint8_t multiline;
    uint8_t wordWrap;
    uint8_t password;
    int32_t defaultIndent;
    Matrix16 world;
};

constexpr int32_t QV_FONT_NO_LIMIT = 4096;

// Lays out all paragraphs: 1 with the lines in *lines, or -1 (nothing left allocated).
int32_t qv_fontLayoutText(EngineContext* context, EngineHandle* heap, int32_t zero, int32_t defaultSize,
                          const void* defaultFace, HtmlParagraph* paragraphs, int32_t encoding, int32_t width,
                          uint8_t multiline, uint8_t wordWrap, int32_t defaultIndent, uint8_t password,
                          TextLine** lines, const Matrix16* world);
// One line from (paragraph, run, offset); advances the three to the next line's start (both
// null: done). *line is null when no line was made. 1, or -1 on a host or memory failure.
int32_t qv_fontLayoutLine(const TextLayoutParams* params, HtmlParagraph** paragraph, HtmlRun** run,
                          int32_t offset, int32_t* newOffset, TextLine** line);
void qv_fontFreeLines(EngineHandle* heap, TextLine* lines);
// absD is |d| of the world matrix (16.16).
void qv_fontTextMetrics(const TextLine* lines, uint8_t autoSize, uint8_t wordWrap, int32_t availWidth,
                        int32_t availHeight, int32_t absD, int32_t* textWidth, int32_t* textHeight,
                        int32_t* maxScroll, int32_t* maxHScroll);
// TextFormat.getTextExtent: width and height of a text in a format (unset size becomes 12 in
// the caller's format). 1, or -1 on failure.
int32_t qv_fontMeasureFormattedText(ActorsPool* context, const void* text, int32_t length, TextFormatRec* format,
                                    const TextFieldFlags* flags, int32_t width, int32_t height, int32_t* outWidth,
                                    int32_t* outHeight);
int32_t qv_fontStrLen(const void* text, uint8_t sixteenBit);
// Every character but CR and LF becomes "*", in place (a two-byte 8-bit character becomes one);
// zero-terminated; *count = characters.
void qv_fontMaskPassword(void* text, int32_t length, int32_t encoding, int32_t* count);
void qv_fontGetMetrics(EngineHandle* heap, int32_t fontId, int32_t* ascent, int32_t* descent);
// Width of characters begin .. end-1 of a laid-out run (its font selected and released); -1 on
// a host failure.
int32_t qv_fontMeasureRunRange(EngineContext* context, const TextRun* run, int32_t begin, int32_t end,
                               int32_t encoding, int32_t absD);
// Scaling by |d| (16.16): sizes rounded, margins truncated.
int32_t qv_fontScaleSize(int32_t size, int32_t absD);
int32_t qv_fontScaleMargin(int32_t value, int32_t absD);
// Style bits of a run's format.
uint32_t qv_fontRunStyle(const HtmlRun* run);

// ---------------------------------------------------------------------------------------------
// A device-font field's laid-out state (kept in the actor's renderHandle)
// ---------------------------------------------------------------------------------------------

struct FieldGeometry {
    int16_t leftInset;
    int16_t rightInset;
    int16_t topInset;
    int16_t bottomInset;
    int16_t fullWidth;
    int16_t fullHeight;
    int16_t availWidth;
    int16_t availHeight;
    int16_t textWidth;
    int16_t textHeight;
    int32_t textLength;
};

struct FieldLayout {
    TextLine* lines;
    HtmlParagraph* paragraphs;  // the lines point into them
    FieldGeometry* geometry;    // owned copy
    void* workBuffer;           // owned, or null
};

// Frees the lines, paragraphs, geometry copy and work buffer of a layout record (the record
// itself is the caller's handle).
void qv_fontFreeFieldLayout(EngineHandle* heap, void* layout);

// ---------------------------------------------------------------------------------------------
// HTML to plain text
// ---------------------------------------------------------------------------------------------

// The plain text of an HTML field's source. *allocated = 1 when the result is a new heap text
// the caller frees; 0 when the input itself is returned (empty text, or no memory).
char* qva_actorsPoolDrawingStripHtml(ActorsPool* pool, const uint8_t* definition, const char* text,
                                     uint8_t* allocated);
// The scanner itself, with the field's condenseWhite (blanks, tabs, CR and LF become one blank;
// entities stay as written).
char* qv_fontStripHtml(EngineHandle* heap, const char* text, uint8_t condenseWhite, uint8_t* allocated);
// Six hexadecimal digits (missing or other characters count 0) to 0xRRGGBB.
uint32_t qv_htmlTextParseColor(const char* text);

// ---------------------------------------------------------------------------------------------
// Caret, scroll and hit positions
// ---------------------------------------------------------------------------------------------

constexpr int16_t QV_FONT_NO_POSITION = -1;   // 0xFFFF

struct CaretPosition {
    int16_t x;
    int16_t y;
    int16_t height;
    int16_t line;
    int16_t width;
    int16_t reserved[3];
};

// Lines are numbered from 1; a line with b > 1 breaks is followed by b - 1 empty lines.
int32_t qv_fontLineTop(const TextLine* lines, int32_t lineNumber, int32_t absD);
int32_t qv_fontLineStartIndex(const TextLine* lines, int32_t lineNumber);
int32_t qv_fontBottomLine(const TextLine* lines, int32_t scrollLine, int32_t availHeight, int32_t absD);
int32_t qv_fontCharToByte(const TextLine* lines, int32_t charIndex);
int32_t qv_fontCharCount8(const void* text, int32_t bytes);
void qv_fontCaretPosition(CaretPosition* out, ActorsPool* pool, Actor* actor, const uint8_t* definition,
                          const TextLine* lines, int32_t index);
// Mode 0: nearest caret index; mode 1: the character under the point, -1 past a run's text.
int32_t qv_fontCharAtPoint(ActorsPool* pool, Actor* actor, const uint8_t* definition, const FieldLayout* layout,
                           int32_t mode, int32_t x, int32_t y, const TextRun** run);

// ---------------------------------------------------------------------------------------------
// The host's device-font calls (the porting layer; host/porting_host.h has the same lines)
// ---------------------------------------------------------------------------------------------

int32_t qvwa_fontSelect(QvHostContext host, const char* name, int16_t size, uint32_t style, uint32_t a,
                        uint32_t b, uint32_t c);
void qvwa_fontRelease(QvHostContext host, int32_t fontId);
int32_t qvwa_fontMeasureText(QvHostContext host, const char* name, const uint16_t* text, int32_t count,
                             int32_t mode, int16_t limit, uint16_t* fit, uint16_t* width, uint16_t* lineHeight);
void qvwa_fontGetMetrics(QvHostContext host, int32_t* ascent, int32_t* descent);
