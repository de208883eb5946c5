// Embedded bitmap strikes (EBLC/EBDT, or their Apple twins bloc/bdat): the
// strike index is read at face open; glyph images are drawn into 1-bit
// VF5_Bitmaps on request.
//
// Outside input: counts are bounded by the table length (and 65535) before
// anything is allocated; image bits are read only when they lie inside the
// file; composite images nest to a limited depth and visit a bounded number of
// components; only EBLC version 2.0 is read.
#pragma once

#include <cstdint>

#include "tt_font.h"
#include "vf5_slot.h"

inline constexpr std::int32_t kTtMaxStrikeDepth = 8;
inline constexpr std::int32_t kTtMaxStrikeImages = 256;  // component images per glyph

struct tt_font_LineMetrics {
  std::int8_t ascender, descender;
  std::uint8_t widthMax;
  std::int8_t caretSlopeNumerator, caretSlopeDenominator, caretOffset, minOriginSB, minAdvanceSB, maxBeforeBL,
      minAfterBL, pad1, pad2;
};

struct tt_font_BigMetrics {
  std::uint8_t height, width;
  std::int8_t horiBearingX, horiBearingY;
  std::uint8_t horiAdvance;
  std::int8_t vertBearingX, vertBearingY;
  std::uint8_t vertAdvance;
};

struct tt_font_StrikeRange {
  std::uint16_t firstGlyphIndex, lastGlyphIndex;
  std::uint32_t additionalOffsetToIndexSubtable;
  std::uint16_t indexFormat, imageFormat;
  std::uint32_t imageDataOffset;
  std::uint32_t subtableOffset;  // absolute file offset
  std::uint32_t glyphCount;
  std::uint32_t imageSize;
  std::uint32_t* offsets;    // relative to EBDT (imageDataOffset added)
  std::uint16_t* glyphIds;   // formats 4 and 5
  tt_font_BigMetrics metrics;  // formats 2 and 5
};

struct tt_font_Strike {
  std::uint32_t indexSubTableArrayOffset, indexTablesSize, numberOfIndexSubTables, colorRef;
  tt_font_LineMetrics hori, vert;
  std::uint16_t startGlyphIndex, endGlyphIndex;
  std::uint8_t ppemX, ppemY, bitDepth;
  std::int8_t flags;
  tt_font_StrikeRange* ranges;
};

struct tt_font_StrikeInfo {
  std::uint16_t lineHeight;
  std::uint16_t averageWidth;
  std::uint32_t ppemY, ppemX, ppemY2;
};

struct tt_font_StrikeSet {
  std::uint32_t version;
  std::uint32_t strikeCount;
  tt_font_Strike* strikes;
  tt_font_StrikeInfo* infos;
  std::uint32_t infoCount;
  std::int32_t currentStrike;  // -1 for none
};

std::int32_t tt_font_LoadStrikes(tt_font* face);
VF5_Bitmap* tt_font_GetStrikeGlyph(tt_font* face, std::int32_t strikeIndex, std::uint32_t glyph);
void tt_font_FreeStrikes(tt_font* face);
// Strike whose ppem equals the size, or -1 (sizes above 255 or height 0 choose none).
std::int32_t tt_font_ChooseStrike(const tt_font* face, std::int32_t pixelWidth, std::int32_t pixelHeight);
// Loads one image (and its components) into bitmap at (x, y); false on any failure.
bool tt_font_LoadStrikeImage(tt_font* face, const tt_font_Strike* strike, const tt_font_StrikeRange* range,
                             std::uint32_t ebdtOffset, std::uint32_t imageOffset, std::int32_t x, std::int32_t y,
                             std::int32_t depth, VF5_Bitmap* bitmap, tt_font_BigMetrics* metrics);
// ORs rows of width bits into the bitmap at (x, y): byte-aligned rows ...
void tt_font_BlitBits(VF5_Bitmap* bitmap, std::int32_t x, std::int32_t y, const std::uint8_t* bits,
                      std::int32_t width, std::int32_t height);
// ... and bit-aligned rows (each row follows the previous one bit after bit).
void tt_font_BlitBitsSpare(VF5_Bitmap* bitmap, std::int32_t x, std::int32_t y, const std::uint8_t* bits,
                           std::int32_t width, std::int32_t height);
