// Buttons (DefineButton, DefineButton2) and their attachments (DefineButtonCxform,
// DefineButtonSound); SOUNDINFO reading shared with StartSound.
//
//   ButtonDefinition   u16 type, u16 record count, u16 action-table offset (0: none),
//                      u16 colour-transform handle, u16 sound handle, u8 ButtonFlags, then
//                      ButtonRecord[count] (qva_actorsPool.h) and the action table
//   ButtonActionTable  u8 block count, u32 entry-table, condition and length offsets, then
//                      u32[n] entry offsets, u16[n] conditions, u16[n] lengths (without the
//                      final ActionEnd), entries {u32 absolute movie offset, u32 slot}
//   ButtonSoundBlock   u16[4] sound ids, u32[4] SoundInfo offsets, the SoundInfo records
//
// Lengths read from the file (CondActionSize, the action list) are bounded by the bytes the
// tag has left. A DefineButton2 record whose flags byte has no state bits is kept as a record
// with its flags alone.
#pragma once

#include <cstdint>

#include "qva_parser.h"

struct ButtonActionTableHead {
    uint8_t count;
    uint32_t entryTableOffset;
    uint32_t conditionsOffset;
    uint32_t lengthsOffset;
};
struct ButtonActionEntry {
    uint32_t movieOffset;
    uint32_t slot;
};

struct SoundInfoRecord {
    uint32_t inPoint;
    uint32_t outPoint;
    uint16_t loopCount;
    uint8_t noMultiple;
    uint8_t envelopeCount;
    uint32_t envelopeBytes;
    uint32_t envelopeOffset;  // from the record
};

struct ButtonSoundBlock {
    uint16_t soundIds[4];
    uint32_t infoOffsets[4];
};

int32_t qva_parserDefineButton(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineButton2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserDefineButtonCxform(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserDefineButtonSound(ParseContext* context, ByteStream* stream, uint32_t length);
// With a record (room for its envelope behind it): reads one SOUNDINFO into it and returns 0.
// Without: reads past it and returns the room its record needs.
int32_t qva_parserReadSoundInfo(ByteStream* stream, SoundInfoRecord* record);
