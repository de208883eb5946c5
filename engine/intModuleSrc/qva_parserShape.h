// Shape definitions (DefineShape 1-4) and gradient ramps.
//
// A shape becomes one ShapeDefinition block on the engine heap, built in two passes over its
// tag (measure, then fill one zeroed block); inner arrays are reached by byte offsets:
//
//   ShapeDefinition  u16 type, Rect16 bounds, u16 set count, u32 set-table offset (16),
//                    u32[sets] StyleSet offsets, the sets, ShapeEdge[all], StyleChange[all]
//   StyleSet         head (below) with its EdgeRun, u32[fills] FillStyle offsets (from the
//                    set), the fills (VisSolidFill / VisGradient + stops / VisBitmapFill),
//                    u16 bitmap and gradient index lists, VisLineStyle[lines]
//
// The fill, line, edge and change records are the renderer's own (vis_types.h). Two notes on
// them: a line style's alpha is the u16 of VisLineStyle (one record type per thing), and each
// StyleSet and each fill starts on an 8-byte boundary because fills hold a pointer-sized work
// field. Style indices read from the file that are at or past the set's count become 0xFFFF,
// so the renderer never indexes past a style table. The EdgeRun's maximum line width is kept
// in 8 bits (a wider line contributes its low byte): it is a hint, never an index.
#pragma once

#include <cstdint>

#include "qva_parser.h"
#include "vis_types.h"

constexpr const char* QVA_RESOURCE_MODULE = "intModuleSrc/qva_parserResource";

struct EdgeRun {
    uint8_t fillsUsed;
    uint8_t maxLineWidth;
    uint32_t edgeCount;
    uint32_t changeCount;
    uint32_t edgesOffset;    // from the EdgeRun
    uint32_t changesOffset;  // from the EdgeRun
};

struct StyleSet {
    uint32_t fillCount;
    uint32_t fillTableOffset;   // from the set
    uint32_t lineCount;
    uint32_t lineStylesOffset;  // from the set
    uint16_t bitmapCount;
    uint16_t gradientCount;
    uint32_t bitmapListOffset;
    uint32_t gradientListOffset;
    uint32_t zero[3];           // morphs: zero[2] low 16 bits = total gradient stops
    EdgeRun edges;
};

struct ShapeDefinitionHead {
    uint16_t characterType;
    Rect16 bounds;
    uint16_t setCount;
    uint32_t setTableOffset;
};

constexpr uint32_t QVA_SHAPE_HEAD_SIZE = sizeof(ShapeDefinitionHead);

// Bounded byte writer shared by the definition readers: with a null base it only measures;
// every write outside the block is dropped, so a second pass can never write past the first.
struct DefWriter {
    uint8_t* base;
    uint32_t capacity;
    uint32_t used;          // high-water mark
    uint8_t overflow;       // a write or offset did not fit
};
void qva_defPut(DefWriter* w, uint64_t offset, const void* bytes, uint32_t n);
void qva_defPut8(DefWriter* w, uint64_t offset, uint8_t v);
void qva_defPut16(DefWriter* w, uint64_t offset, uint16_t v);
void qva_defPut32(DefWriter* w, uint64_t offset, uint32_t v);
uint32_t qva_defAlign(uint32_t offset, uint32_t to);

// Per-pass state of one shape's reading.
struct ShapeReadState {
    ParseContext* context;
    ByteStream* stream;
    DefWriter* out;
    uint32_t tagEnd;           // stream position of the tag end
    uint16_t characterType;
    uint8_t alpha;             // colours carry alpha
    uint8_t version;           // SWF version of the slot
    uint32_t setCount;
    uint32_t setCapacity;      // sets the block has room for (fill pass)
    uint32_t fillCount;        // counts of the style arrays read last
    uint32_t lineCount;
    uint32_t edgeTotal;        // edges and changes written so far (all sets)
    uint32_t changeTotal;
    uint32_t edgesBase;        // area offsets (fill pass)
    uint32_t changesBase;
    uint32_t nextSet;          // where the next set's head goes
    uint32_t tableEntry;       // next style-set table entry
    uint8_t bad;               // read past the tag
    uint32_t edgeCapacity;     // records the block has room for (fill pass)
    uint32_t changeCapacity;
    uint8_t glyph;             // glyph decoding: one EdgeRun at glyphRun, no new style sets
    uint32_t glyphRun;
    int64_t penX;              // pen at the end record (twips)
    int64_t penY;
};

// Tag handlers.
int32_t qva_parserDefineShape(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineShape2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineShape3(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineShape4(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineShapeRecord(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                                    uint16_t characterType, uint8_t alpha);

// Style arrays of the set at `set` (offset in the writer). ReadFillStyles returns the offset
// behind the fills and index lists; ReadLineStyles writes at `at` and returns the offset
// behind the line styles. The Size twins measure (null writer base).
uint32_t qva_parserReadFillStyles(ShapeReadState* st, uint32_t set);
uint32_t qva_parserReadLineStyles(ShapeReadState* st, uint32_t set, uint32_t at, uint8_t* maxWidth);
uint32_t qva_parserFillStyleSize(ShapeReadState* st);
uint32_t qva_parserLineStyleSize(ShapeReadState* st);
// SHAPERECORDs of a shape (from NumFillBits on) into the current set; new sets as NewStyles
// records say. Measures when the writer has no base. Returns 0, or -1 past the tag end.
int32_t qva_parserShapeRecords(ShapeReadState* st, uint32_t set);
int32_t qva_parserShapeRecordsSize(ShapeReadState* st, uint32_t set);

// One gradient fill's ramps from its stops (at least one stop; none gives zeros).
void qva_parserBuildGradientRamp(const VisCanvas* canvas, VisGradient* fill);
void qva_parserBuildGradientRampAlpha(const VisCanvas* canvas, VisGradient* fill);

// Shared with the morph, font and text readers.
uint8_t qva_parserReadFillType(ByteStream* stream);
void qva_parserConvertFillMatrix(Matrix16* m, int32_t factor);  // factor 0: bitmap
int32_t qva_parserShapeId(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                          uint16_t type, uint16_t* id);
// Reads the id (or takes the override) and defers as the cache says: 0 to parse now, else the
// handler's result (the id, or a failure).
int32_t qva_parserDeferId(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset, uint16_t type,
                          uint16_t idOverride, uint16_t* id);
