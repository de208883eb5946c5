// TrueType file reader: reads a font file whole into memory, its table
// directory and the tables the engine uses, maps UTF-16 code units to glyphs
// through the Windows Unicode BMP (3,1) format-4 map, locates glyph outlines,
// reads horizontal metrics and names. All values big-endian.
//
// Outside input: every table is bounded by the file, and the loca, hmtx,
// left-side-bearing and cmap reads by their tables; out of range gives glyph
// 0, an empty glyph or metric 0. A font without head, maxp, hhea or cmap, or
// with unitsPerEm 0, is refused at open.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vf5_library.h"
#include "vf5_outline.h"
#include "vf5_pool.h"
#include "vf5_slot.h"

struct tt_font_StrikeSet;

struct VF5_Stream {
  std::FILE* file;
  std::uint8_t* buffer;  // whole file (system heap); null when it could not be had
  std::int32_t size;
  std::int32_t position;
};

struct tt_font_OffsetTable {
  std::uint32_t sfntVersion;
  std::uint16_t numTables, searchRange, entrySelector, rangeShift;
};

struct tt_font_DirEntry {
  std::uint32_t tag, checkSum, offset, length;
};

struct tt_font_EncodingRecord {
  std::uint16_t platformID, encodingID;
  std::uint32_t offset;
};

struct tt_font_CmapRecord {
  std::uint16_t version, numTables;
  tt_font_EncodingRecord* encodings;
  std::uint32_t subtableOffset;
  std::uint8_t* subtable;          // whole format-4 subtable, or null
  std::uint32_t subtableLength;    // bytes held in subtable
  std::uint16_t* startCodes;       // native copies, made on the first lookup
  std::uint16_t* endCodes;
  // 1 when every segment is non-empty and lies wholly below the next (set with the native
  // copies): a code the binary search misses is then in no segment.
  std::uint8_t segmentsOrdered;
  std::uint16_t numGlyphs;
  VF5_Pool* pool;
};

struct tt_font_MaxpRecord {
  std::uint32_t version;
  std::uint16_t numGlyphs, maxPoints, maxContours, maxCompositePoints, maxCompositeContours, maxZones,
      maxTwilightPoints, maxStorage, maxFunctionDefs, maxInstructionDefs, maxStackElements, maxSizeOfInstructions,
      maxComponentElements, maxComponentDepth;
};

struct tt_font_HeadRecord {
  std::uint32_t version, fontRevision, checkSumAdjustment, magicNumber;
  std::uint16_t flags, unitsPerEm;
  std::uint8_t created[8], modified[8];
  std::int16_t xMin, yMin, xMax, yMax;
  std::uint16_t macStyle, lowestRecPPEM;
  std::int16_t fontDirectionHint, indexToLocFormat, glyphDataFormat;
};

struct tt_font_HheaRecord {
  std::uint32_t version;
  std::int16_t ascender, descender, lineGap;
  std::uint16_t advanceWidthMax;
  std::int16_t minLeftSideBearing, minRightSideBearing, xMaxExtent, caretSlopeRise, caretSlopeRun, caretOffset;
  std::int16_t reserved[4];
  std::int16_t metricDataFormat;
  std::uint16_t numberOfHMetrics;
};

struct tt_font_NameRecord {
  std::uint16_t platformID, encodingID, languageID, nameID, length;
  std::uint32_t offset;  // absolute file offset of the string
  std::uint8_t* bytes;   // loaded on first use
};

struct tt_font_NameTable {
  std::uint16_t format, count, stringOffset;
  tt_font_NameRecord* records;
};

inline constexpr std::uint16_t kTtOs2Missing = 0xFFFF;  // OS/2 version of a font without OS/2

struct tt_font_Os2Record {
  std::uint16_t version;
  std::int16_t xAvgCharWidth;
  std::uint16_t usWeightClass, usWidthClass;
  std::int16_t fsType;
  std::uint8_t achVendID[4];
  std::uint16_t fsSelection;
  std::int16_t sTypoAscender, sTypoDescender;
  std::uint32_t ulCodePageRange1, ulCodePageRange2;
};

inline constexpr int kTtDigitCount = 10;
inline constexpr int kTtDigitSizes = 29;  // pixel sizes 8 to 36
inline constexpr int kTtCjkRanges = 19;

struct tt_font {
  tt_font_OffsetTable* offsetTable;
  std::int32_t tableCount;
  tt_font_DirEntry* directory;
  tt_font_CmapRecord* cmap;
  tt_font_MaxpRecord* maxp;
  tt_font_HeadRecord* head;
  tt_font_HheaRecord* hhea;
  tt_font_NameTable* name;
  tt_font_Os2Record* os2;
  void* spare;
  std::uint32_t glyfOffset, locaOffset, hmtxOffset;
  std::uint32_t lsbOffset;
  std::uint32_t ebdtOffset, eblcOffset;
  // Byte lengths of glyf, loca and hmtx, cut to the file: the bounds of the
  // glyph location and metric reads.
  std::uint32_t glyfLength, locaLength, hmtxLength;
  VF5_Outline* currentOutline;
  VF5_GlyphSlot* slot;
  VF5_Stream* stream;
  char* path;
  std::int32_t sizeRefs;
  std::int32_t faceId;
  char* familyName;
  char* styleName;
  std::uint32_t userData1, userData2;
  std::uint32_t styleFlags;
  VF5_Hinter* hinter;
  // Per-face hinting data, filled at open by the face analysis.
  std::uint32_t digitsMeasured;
  std::uint32_t hasCjk;
  std::uint32_t digitGlyphs[kTtDigitCount];
  std::int32_t digitAdvances[kTtDigitSizes];
  std::int32_t cjkRanges[kTtCjkRanges][2];
  tt_font_StrikeSet* strikes;
  std::uint32_t useStrikes;
  VF5_Pool* pool;
};

// Face analysis run by tt_font_Open once the face is complete (the
// auto-hinter's vf5_AutohintFaceInit). Null runs none; tests replace it.
using tt_font_FaceInitHook = void (*)(tt_font* face);
extern tt_font_FaceInitHook tt_font_faceInitHook;

constexpr std::uint32_t tt_font_Tag(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

VF5_Stream* vf5_StreamOpen(VF5_Pool* pool, const char* path);
void vf5_StreamClose(VF5_Stream* stream);
std::int32_t vf5_StreamRead(VF5_Stream* stream, std::int32_t count, void* destination);
std::int32_t vf5_StreamSeek(VF5_Stream* stream, std::int32_t offset);
std::int32_t vf5_StreamTell(VF5_Stream* stream);
std::uint32_t vf5_StreamReadU32(VF5_Stream* stream);
std::uint16_t vf5_StreamReadU16(VF5_Stream* stream);
std::int16_t vf5_StreamReadI16(VF5_Stream* stream);
std::uint8_t vf5_StreamReadU8(VF5_Stream* stream);
void vf5_StreamRead8(VF5_Stream* stream, std::uint8_t out[8]);

tt_font* tt_font_Open(VF5_Library* library, const char* path);
void tt_font_Close(VF5_Library* library, tt_font* face);
std::uint16_t tt_font_CharToGlyph(tt_font_CmapRecord* cmap, std::uint16_t code);
// The glyph of the first code from `first` up to `last` (upward) or from `last` down to `first`
// that tt_font_CharToGlyph maps to a glyph of at least 1, or 0 when none does. Codes outside
// every segment are skipped without a lookup when the segments are ordered.
std::uint16_t tt_font_FirstMappedGlyph(tt_font_CmapRecord* cmap, std::uint32_t first, std::uint32_t last,
                                       bool upward);
std::uint32_t tt_font_GetGlyphLocation(tt_font* face, VF5_Stream* stream, std::uint32_t glyph,
                                       std::int32_t* length);
std::int32_t tt_font_GetMetric(tt_font* face, std::uint32_t glyph, std::int32_t* advance,
                               std::int32_t* leftSideBearing);
std::uint32_t tt_font_FindTable(tt_font* face, VF5_Stream* stream, std::uint32_t tag);
char* tt_font_GetName(tt_font* face, std::uint16_t nameId);
std::uint32_t tt_font_GetTableOffset(tt_font* face, std::uint32_t tag);
void tt_font_GetFaceNames(tt_font* face);
// Table readers used by tt_font_Open: the (3,1) format-4 map (false when the
// cmap table is missing or memory runs out) and the name records.
bool tt_font_ReadCmap(tt_font* face);
void tt_font_ReadName(tt_font* face);
// Directory length of a table cut to the file (0 when absent).
std::uint32_t tt_font_GetTableLength(tt_font* face, std::uint32_t tag);
