// Placement tags: PlaceObject, PlaceObject2 and PlaceObject3 become an ActorImage that the
// actors pool places, moves or replaces by depth; the clip-event actions of PlaceObject2/3
// become a clip-action block owned by the actor that receives it.
//
// Handlers return 0 on success, -11 when memory runs out (a failed placement included) and
// -1 when an instance name cannot be read.
#pragma once

#include <cstdint>

#include "qva_parser.h"

// Clip-action block layout (read by the actors pool): u8 count at 0, u32 event-flag union at
// 1, u32 offsets of the entry-offset, flag and length tables at 5, 9 and 13; the tables start
// at 24; entries of 8 bytes {u32 action position in the movie, u32 slot} follow them.
constexpr uint32_t QVA_CLIP_TABLE_START = 24;
constexpr uint32_t QVA_CLIP_BYTES_PER_RECORD = 20;
// The count is one byte: a longer list keeps its first 255 records.
constexpr uint32_t QVA_CLIP_MAX_RECORDS = 255;

int32_t qva_parserPlaceObject(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserPlaceObject2(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserPlaceObject3(ParseContext* context, ByteStream* stream, uint32_t length);

// CLIPEVENTFLAGS: a u16 below SWF 6 (the current slot's version), else two u16 (low half first).
uint32_t qva_parserReadClipEventFlags(ParseContext* context, ByteStream* stream);
// CLIPACTIONS into a new block (engine heap, freed with qv_knlFree), or null when memory runs
// out. Records are read up to the zero flags word or the end of the stream's data.
uint8_t* qva_parserReadClipActions(ParseContext* context, ByteStream* stream);
// The same, never reading past the stream position `end` (a record whose data would run past
// it ends the list).
uint8_t* qva_parserReadClipActionsTo(ParseContext* context, ByteStream* stream, int64_t end);
// A new handle holding the NUL-terminated string ahead in the stream; a negative string length
// is returned as it is; 0 when the handle cannot be made.
int32_t qva_parserReadName(ParseContext* context, ByteStream* stream);
