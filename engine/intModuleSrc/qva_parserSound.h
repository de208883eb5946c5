// Event sounds (DefineSound, StartSound), sound streams (SoundStreamHead 1 and 2,
// SoundStreamBlock) and the video tags, which are registered or read past only.
//
//   SoundDefinition  u16 type 269, SoundFormatRecord, u32 data length (tag length - 7),
//                    u32 data offset, the data as in the file
//
// The stream's state lives in its ByteStream (StreamSoundState). The first two blocks are
// started together: the first block's place in the timeline is noted (write index and byte
// count of the gathering fields) and both are read into one buffer of their joint size when
// the second arrives, so no block overflows the buffer and no buffer outlives a tag. Length
// subtractions are bounded by the tag.
#pragma once

#include <cstdint>

#include "qva_parser.h"

struct SoundFormatRecord {
    uint8_t format;
    uint8_t rate;
    uint8_t is16Bit;
    uint8_t stereo;
    uint32_t sampleCount;
    uint32_t zero[2];
};
struct SoundDefinitionHead {
    uint16_t characterType;
    SoundFormatRecord format;
    uint32_t dataLength;
    uint32_t dataOffset;
};

int32_t qva_parserDefineSound(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserStartSound(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserSoundStreamHead(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserSoundStreamBlockFirst(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserSoundStreamBlockNext(ParseContext* context, ByteStream* stream, uint32_t length);
int32_t qva_parserDefineVideoStream(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserVideoFrame(ParseContext* context, ByteStream* stream, uint32_t length);

constexpr uint32_t QVA_STREAM_STARTED = 1008;
constexpr uint32_t QVA_STREAM_BLOCKS_PER_ID = 21;
