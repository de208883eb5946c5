// Morph shapes (DefineMorphShape, DefineMorphShape2), both stored as CharacterType 301.
//
//   MorphShapeDefinition  u16 type, Rect16 start and end bounds, the start and end StyleSet
//                         heads (zero[2] low 16 bits: total gradient stops), the start and end
//                         fill tables, the fills pair by pair (a gradient pair: start and end
//                         VisGradient, then the start and end stops), the shared index lists,
//                         the start and end VisLineStyles, the start and end ShapeEdges (same
//                         number), the StyleChanges both EdgeRuns point at
//
// The end shape stops at the start shape's edge count (the record has room for no more); a
// NewStyles record in the end shape has its style arrays read past.
#pragma once

#include <cstdint>

#include "qva_parser.h"

struct DefWriter;

// Per-pass state: the bounded writer of the shape reader (no block: measuring) and the two
// StyleSets' offsets.
struct MorphReadState {
    ParseContext* c;
    ByteStream* s;
    DefWriter* w;
    uint32_t startSet, endSet;
    uint32_t tagEnd;
    uint8_t bad;
};

int32_t qva_parserDefineMorphShape(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineMorphShape2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);

// Both sets' fill arrays from `at` (the two fill tables first); the offset behind the index
// lists. The Size twin measures.
uint32_t qva_parserReadMorphFillStyles(MorphReadState* state, uint32_t at);
uint32_t qva_parserMorphFillStyleSize(MorphReadState* state, uint32_t at);
// Both sets' line styles from `at` (form 301 short, 339 LINESTYLE2); the offset behind the
// end line styles.
uint32_t qva_parserReadMorphLineStyles(MorphReadState* state, uint32_t at, uint16_t form, uint8_t* maxWidth,
                                       uint32_t* count);
uint32_t qva_parserMorphLineStyleSize(MorphReadState* state, uint32_t at, uint16_t form);
// The end shape's edges (the start shape is read by the shape records reader): at most
// `endEdgeRoom` edges from `at`, the pen carried over from the start shape.
void qva_parserReadMorphEdges(MorphReadState* state, uint32_t at, uint32_t endEdgeRoom, int64_t penX, int64_t penY);
