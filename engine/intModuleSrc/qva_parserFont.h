// Fonts (DefineFont, DefineFont2, DefineFont3), font information (DefineFontInfo 1 and 2) and
// glyph decoding on demand.
//
//   FontDefinition  u16 type, u16 glyph count, u32 edge-count array offset, u32 change-count
//                   array offset, u32 font information (block offset for DefineFont2/3,
//                   DefineFontInfo handle for DefineFont), glyph source stream (null: the
//                   slot's own), u32[glyphs] SHAPE positions, u16[glyphs] edge counts,
//                   u8[glyphs] change counts, then for DefineFont2/3 the FontInfoBlock
//   FontInfoBlock   u16 flags, u8 language, u8 name length, u32 name offset, u32 code-table
//                   offset; DefineFont2/3 also u16 ascent, descent, leading and u32 advance
//                   offset; the name (room: length + 1 rounded up to even), the codes (u8 or
//                   u16 each), the advances (i16 each)
//
// Counts kept in 16 and 8 bits are checked by their users against the glyph buffer they are
// given; glyph indices of texts are checked against the glyph count by the drawing pass.
#pragma once

#include <cstdint>

#include "qva_parser.h"

struct FontDefinitionHead {
    uint16_t characterType;
    uint16_t glyphCount;
    uint32_t edgeCountsOffset;
    uint32_t changeCountsOffset;
    uint32_t info;
    ByteStream* glyphSource;
};
constexpr uint32_t QVA_FONT_HEAD_SIZE = sizeof(FontDefinitionHead);

struct FontInfoHead {
    uint16_t flags;
    uint8_t language;
    uint8_t nameLength;
    uint32_t nameOffset;
    uint32_t codesOffset;
};
struct FontInfoLayout {
    FontInfoHead head;
    uint16_t ascent;
    uint16_t descent;
    uint16_t leading;
    uint32_t advancesOffset;
};

int32_t qva_parserDefineFont(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                             uint16_t idOverride);
int32_t qva_parserDefineFont2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                              uint16_t idOverride);
int32_t qva_parserDefineFont3(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                              uint16_t idOverride);
int32_t qva_parserDefineFontInfo(ParseContext* context, ByteStream* stream, uint32_t length, uint8_t version2);

// Decodes one glyph SHAPE (stream at its position) into `buffer` of `bufferSize` bytes: two
// words left alone, an EdgeRun, room for `changeRoom` StyleChanges, the ShapeEdges. Returns
// the bytes used (to the end of the last edge), or -1 for a glyph with new styles or one that
// does not fit the buffer it was given.
int32_t qva_parserDecodeGlyphShape(uint32_t unused, ByteStream* stream, uint8_t* buffer, uint32_t bufferSize,
                                   uint32_t changeRoom);
constexpr uint32_t QVA_GLYPH_RUN_OFFSET = 8;

// Tag adapters (the handlers take an id override).
int32_t qva_parserDefineFontTag(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDefineFont2Tag(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDefineFont3Tag(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDefineFontInfoTag(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDefineFontInfo2Tag(ParseContext* context, ByteStream* stream, const TagCall* tag);
