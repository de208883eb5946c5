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

struct StyleSet;

int32_t qva_parserDefineMorphShape(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineMorphShape2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
