// Static texts (DefineText, DefineText2) and edit texts (DefineEditText).
//
//   TextDefinition      u16 type, Rect16 bounds, Matrix16, u32 glyph total, u32 record count,
//                       u32 record-table offset, u32[records] record offsets, the records
//   TextRecordHead      flags, font id, colour and alpha, x and y offsets (1/16 pixel),
//                       height (twips), glyph count, glyph-entry offset; TextGlyphEntry[count]
//   EditTextDefinition  the head below, then the strings: font class name, variable name,
//                       initial text, each NUL-terminated
//
// Glyph and advance widths above 32 bits are refused; the edit text's strings are bounded by
// the tag and a string without its terminator fails the tag.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qva_parser.h"

struct TextDefinitionHead {
    uint16_t characterType;
    Rect16 bounds;
    Matrix16 matrix;
    uint32_t glyphTotal;
    uint32_t recordCount;
    uint32_t tableOffset;
};

struct TextRecordHead {
    uint16_t flags;
    uint16_t fontId;
    uint16_t colour;
    uint8_t alpha;
    int16_t xOffset;
    int16_t yOffset;
    uint16_t height;
    uint16_t glyphCount;
    uint32_t glyphsOffset;  // from the record
};

struct TextGlyphEntry {
    uint32_t index;
    int32_t advance;
};

struct EditTextDefinition {
    uint16_t characterType;
    uint16_t flags;
    Rect16 bounds;
    uint16_t fontId;
    uint16_t colour;
    uint8_t alpha;
    uint8_t zero;
    uint16_t maxLength;
    uint16_t alignment;
    uint16_t height;
    uint16_t leftMargin;
    uint16_t rightMargin;
    uint16_t indent;
    uint16_t leading;
    uint32_t classNameOffset;
    uint32_t variableOffset;
    uint32_t textOffset;
    uint8_t border;
    uint8_t background;
    uint16_t borderColour;      // RGB565, 0 after parsing
    uint16_t backgroundColour;  // RGB565, 0xFFFF (white) after parsing
    int32_t scroll;             // first visible line, 1-based
    int32_t maxscroll;
    int32_t hscroll;            // pixels
    int32_t maxhscroll;
    uint8_t bold;
    uint8_t italic;
    // Run-time state of the text-field engine (zero after parsing).
    uint8_t autoSize;           // 0 none, 1 left, 2 right, 3 center
    uint8_t condenseWhite;
    int16_t textWidth;          // measured text size, pixels
    int16_t textHeight;
    int32_t bottomScroll;
    int16_t worldWidth;         // the field's world box, pixels
    int16_t worldHeight;
    // Initial text format.
    uint16_t initAlignment;
    uint8_t initBold;
    uint16_t initColour;
    uint16_t initIndent;
    uint8_t initItalic;
    uint16_t initLeading;
    uint16_t initLeftMargin;
    uint16_t initRightMargin;
    uint16_t initHeight;
    uint16_t fontNameHandle;
};

// Puts the field's starting text format (the init* copies) back into its working fields.
inline void qva_parserEditTextRestoreFormat(EditTextDefinition* d)
{
    d->alignment = d->initAlignment;
    d->bold = d->initBold;
    d->colour = d->initColour;
    d->indent = d->initIndent;
    d->italic = d->initItalic;
    d->leading = d->initLeading;
    d->leftMargin = d->initLeftMargin;
    d->rightMargin = d->initRightMargin;
    d->height = d->initHeight;
}

int32_t qva_parserDefineText1(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineText2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineText(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                             uint16_t characterType);
int32_t qva_parserDefineEditText(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);

// The information block of a font record (inside it for DefineFont2/3, the attached
// DefineFontInfo block for DefineFont), its size in *size; null when there is none.
const uint8_t* qva_parserFontInfoBlock(ResourceCache* cache, const uint8_t* font, uint32_t fontSize,
                                       uint32_t* size);
