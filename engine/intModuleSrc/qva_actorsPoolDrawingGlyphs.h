// Edit-text fields drawn with the movie's embedded glyph outlines: the glyph layout and the
// per-glyph shape records.
//
// The layout walks a field's paragraphs and runs glyph by glyph: each run's font is found among
// the movie's fonts (by resolved character id, or by name with its bold and italic flags), each
// character is mapped to a glyph through the font's code table, glyphs advance by the font's
// advance table, lines wrap at spaces and finished lines are aligned and moved down by their
// ascent. Positions, advances, insets and sizes are in twips; boxes are in pixels.
//
// Fonts come from the movie: every code-table, advance-table and glyph index is checked against
// the font's glyph count and the size of its information block before it is read.
#pragma once

#include <cstdint>

#include "vis_types.h"

struct Actor;
struct ActorsPool;
struct ByteStream;
struct HtmlParagraph;
struct HtmlRun;
struct Rect16;
struct TextFieldFlags;
struct TextFormatRec;

// Builds the paragraphs of an UseOutlines field's text and lays its glyphs out. `html` is the
// field's HTML flag; `mode` 1 only measures. 0, or -11 when out of memory.
int32_t qva_actorsPoolDrawingPrepareOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text,
                                                int32_t html, int32_t mode);
int32_t qva_actorsPoolDrawingLayoutOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition,
                                               HtmlParagraph* paragraphs, TextFieldFlags* flags,
                                               TextFormatRec* defaultFormat, int32_t mode);

// The number of style groups (field records and glyphs) in an embedded-font field's shape-group
// block, read from the block itself; 0 when it has none. The draw pass draws that many.
uint32_t qva_actorsPoolDrawingOutlineGroupCount(ActorsPool* pool, const Actor* actor);

// ---------------------------------------------------------------------------------------------
// Glyph layout

// Glyph flags.
constexpr uint8_t QVA_GLYPH_SPACE = 0x01;       // a space: a break opportunity
constexpr uint8_t QVA_GLYPH_LINE_START = 0x02;  // the first glyph of a line

// A run's font as the layout reads it. The pointers lead into the font's cache record (fonts
// are never purged) or its DefineFontInfo block; they stay valid while the font is loaded.
struct GlyphRunFont {
    const uint8_t* definition;
    uint16_t characterId;
    uint16_t characterType;
    uint16_t glyphCount;
    const uint8_t* codes;     // glyphCount codes, u16 (wideCodes) or u8 each
    const uint8_t* advances;  // glyphCount i16 advances (1/1024 em), or null without a layout
    uint8_t wideCodes;
    uint8_t hasLayout;
    int32_t ascent;  // twips
    int32_t descent;
};

// The per-glyph outputs of a layout, each array `capacity` entries long. `lines` is optional:
// the line number (from 1) of each glyph.
struct GlyphLayoutOutput {
    uint16_t* fonts;
    HtmlRun** runs;
    int32_t* positions;  // x, y pairs
    uint8_t* flags;
    int32_t* indices;
    int32_t* lines;
    uint32_t capacity;
    uint32_t count;
};

// The walk's frame: the field box (pixels) and five offsets (twips): line start x =
// a + (box x1 + b) x 20 - c, right limit = box x2 x 20 - d, first pen y = box y1 x 20 + e.
struct GlyphLayoutBox {
    const Rect16* box;
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t e;
};

// The inputs shared by the layout and the measuring walk.
struct GlyphLayoutParams {
    uint16_t defaultFontId;
    uint8_t slot;
    HtmlParagraph* paragraphs;
    uint8_t wordWrap;
    int32_t indent;   // twips
    int32_t leading;  // twips
    uint8_t password;
    uint8_t sixteenBit;
};

// Lays the glyphs out; out->count is the number placed.
void qva_actorsPoolDrawingLayoutGlyphs(ActorsPool* pool, const GlyphLayoutParams* params, const GlyphLayoutBox* box,
                                       GlyphLayoutOutput* out);

struct GlyphMeasure {
    int32_t textWidth;  // twips
    int32_t textHeight;
    int32_t maxScroll;   // lines
    int32_t maxHScroll;  // twips, at least 0
    int32_t lineCount;
    int32_t scrollTop;  // top of line `scrollLine` from the first line's top (0 when none)
};
// The same walk without glyphs, with the box width W, the left and right insets and the visible
// height H (twips). `scrollLine` names the line whose top is reported.
void qva_actorsPoolDrawingMeasureGlyphs(ActorsPool* pool, const GlyphLayoutParams* params, int32_t boxWidth,
                                        int32_t leftInset, int32_t rightInset, int32_t visibleHeight,
                                        int32_t scrollLine, GlyphMeasure* out);

// The run's font: 1 found (out filled), 0 not found. `name` is the run's font name (8-bit, or
// UCS-2 with sixteen-bit text), `nameLength` in characters; size in twips.
int32_t qva_actorsPoolDrawingRunFont(ActorsPool* pool, const void* name, int32_t nameLength, uint16_t runFontId,
                                     uint16_t defaultFontId, uint8_t slot, int32_t size, uint8_t sixteenBit,
                                     uint8_t bold, uint8_t italic, GlyphRunFont* out);
// The first font of the slot, in character-id order, with that name, bold and italic. 1 found.
int32_t qva_actorsPoolDrawingFindFontByName(ActorsPool* pool, const void* name, int32_t nameLength, uint8_t sixteenBit,
                                            uint8_t bold, uint8_t italic, uint8_t slot, uint16_t* characterId,
                                            const uint8_t** definition);
// 1 when the UCS-2 name equals the UTF-8 name (lengths in characters; `utf8Bytes` bounds the
// UTF-8 text).
int32_t qva_actorsPoolDrawingNameEquals(const uint16_t* name16, int32_t length16, const uint8_t* utf8,
                                        int32_t utf8Bytes, int32_t utf8Chars);
// Reads one character at *text (consuming 1 or 2 bytes of 8-bit text, one unit of 16-bit text)
// and gives its glyph index in the font, or -1 when the font has none.
int32_t qva_actorsPoolDrawingNextGlyph(const uint8_t** text, int32_t* remaining, uint32_t* character,
                                       const GlyphRunFont* font, uint8_t sixteenBit, uint8_t password);
int32_t qva_actorsPoolDrawingFindCode8(const uint8_t* table, uint32_t count, uint32_t code);
int32_t qva_actorsPoolDrawingFindCode16(const uint8_t* table, uint32_t count, uint32_t code);
// (advance x size) >> 10 with a layout (DefineFont3 advances are 20 times finer), else size.
int32_t qva_actorsPoolDrawingGlyphAdvance(const GlyphRunFont* font, int32_t glyph, int32_t size);
// Scanning back from `index`: the last space of the line, or -1 when the line has none.
int32_t qva_actorsPoolDrawingFindBreak(const uint8_t* flags, int32_t index);
// Moves the line ending at `last` down by its ascent and, right or centred, across by its slack.
void qva_actorsPoolDrawingAlignLine(int32_t alignment, int32_t* positions, const uint8_t* flags, int32_t last,
                                    int32_t lineEnd, int32_t rightLimit, int32_t ascent);
void qva_actorsPoolDrawingShiftGlyphs(int32_t* positions, int32_t first, int32_t last, int32_t dx, int32_t dy);
// Characters of all runs (units of 16-bit text, bytes of 8-bit text).
int32_t qva_actorsPoolDrawingCountRunChars(const HtmlParagraph* paragraphs, uint8_t sixteenBit);

// ---------------------------------------------------------------------------------------------
// The field's box and colours

// A style-group description on the engine heap: the record, its four edges (local 1/16 pixel)
// and one StyleChange, offsets counted from the record. Null when out of memory.
ShapeRenderRecord* qva_actorsPoolDrawingFieldBox(ActorsPool* pool, const Rect16* rect, int32_t left, int32_t right,
                                                 int32_t top, int32_t bottom, uint16_t fillIndex);
constexpr uint32_t QVA_FIELD_BOX_EDGES = 4;
uint32_t qva_actorsPoolDrawingCountColours(HtmlRun* const* runs, uint32_t count);
// Writes the glyph colour styles and, with a border or background, the background style and
// the border line style behind them. `block` holds `room` bytes.
void qva_actorsPoolDrawingFieldColours(uint8_t* block, uint32_t room, const Actor* actor, const uint8_t* definition,
                                       HtmlRun* const* runs, uint32_t count);
void qva_actorsPoolDrawingSetGlyphFills(ActorsPool* pool, StyleChange* change, uint16_t fillIndex);

// Bytes of one colour style in a colour block.
constexpr uint32_t QVA_COLOUR_STYLE_SIZE = (sizeof(VisSolidFill) + 7) & ~7u;

// ---------------------------------------------------------------------------------------------
// Glyph records shared with static text (qva_actorsPoolDrawingText.cpp)

uint32_t qva_actorsPoolDrawingGlyphEdgeCount(const uint8_t* font, uint32_t glyph);
uint32_t qva_actorsPoolDrawingGlyphChangeCount(const uint8_t* font, uint32_t glyph);
uint32_t qva_actorsPoolDrawingGlyphOffset(const uint8_t* font, uint32_t glyph);
ByteStream* qva_actorsPoolDrawingGlyphStream(ActorsPool* pool, const Actor* actor, const uint8_t* font);
// Room of one glyph's record area (edges, style changes, one fill-table entry).
uint64_t qva_actorsPoolDrawingGlyphArea(uint32_t edges, uint32_t changes);
// Edge and change room of a glyph's record (fixed when its block was laid out).
uint32_t qva_actorsPoolDrawingGlyphEdgeRoom(const ShapeRenderRecord* r);
uint32_t qva_actorsPoolDrawingGlyphChangeRoom(const ShapeRenderRecord* r);
// Counts the glyph's edges and style changes in the stream as the font reader does.
bool qva_actorsPoolDrawingMeasureGlyph(ActorsPool* pool, ByteStream* s, uint32_t at, uint32_t* edges,
                                       uint32_t* changes);
struct GlyphDecodeBuffer {
    uint8_t* data;
    uint32_t size;
};
// Decodes one glyph into its record: counts, style changes with fill 0, and (moved) edges under
// the glyph matrix. The glyph gets no edges when anything does not fit.
void qva_actorsPoolDrawingDecodeGlyph(Actor* actor, ShapeRenderRecord* sr, ByteStream* s, uint32_t at,
                                      const GlyphDecodeBuffer* buffer, uint32_t changes, const Matrix16* glyphMatrix,
                                      bool moved);
