// Shared SWF record readers: tag header, RECT, MATRIX, CXFORM(WITHALPHA), FILTERLIST, and the
// unit conversions every definition reader applies (twips to pixels or 1/16 pixel, 8-bit
// channels to RGB565).
//
// The readers trust the stream: past its end they read zeros. Callers bound each tag by its
// length and re-synchronise to the tag end afterwards (the dispatcher does it for handlers).
// Field widths come from 5- or 4-bit counts, so no width read here exceeds 31 bits.
#pragma once

#include <cstdint>

#include "basic_types.h"
#include "qva_stream.h"

struct ActorsPool;
struct ParseContext;

// The tags that attach data to an earlier definition (button colour transforms and sounds, font
// info) parse that definition in parse mode 0: the guard sets it and puts the pool's mode back
// when the tag reader leaves.
class AttachmentParseMode {
public:
    explicit AttachmentParseMode(ActorsPool* pool);
    ~AttachmentParseMode();
    AttachmentParseMode(const AttachmentParseMode&) = delete;
    AttachmentParseMode& operator=(const AttachmentParseMode&) = delete;

private:
    ActorsPool* pool_;
    uint8_t mode_;
};
// The handle of the attachment already made for the id in the current slot (kind 1 colour
// transforms and font info, 0 button sounds); the stream is then moved to the tag end. 0 when
// there is none.
uint16_t qva_parserExistingAttachment(ParseContext* context, ByteStream* stream, uint32_t tagEnd, uint16_t id,
                                      int32_t kind);

// Tag code and short length (0..63) of the next tag header; the caller reads the u32 long
// length when the short one is 63.
uint32_t qva_parserReadTagHeader(ByteStream* stream, uint32_t* shortLength);
// Reads the code and the full length (short or long form) of the next tag header.
uint32_t qva_parserReadTagHeaderFull(ByteStream* stream, uint32_t* length);

// RECT into whole pixels {left, top, right, bottom}; starts at the current bit position and
// ends aligned.
void qva_parserReadRect(ByteStream* stream, Rect16* out);
// MATRIX (translation in 1/16 pixel); drops pending bits first, ends aligned. Returns the
// number of bits the record took in the file.
uint32_t qva_parserReadMatrix(ByteStream* stream, Matrix16* out);
void qva_parserSkipMatrix(ByteStream* stream);
void qva_parserReadCxformAlpha(ByteStream* stream, ColorXform* out);
void qva_parserReadCxform(ByteStream* stream, ColorXform* out);
// Reads past `count` FILTERLIST records (the count byte is already read). Returns 1.
int32_t qva_parserSkipFilterList(ParseContext* context, ByteStream* stream, uint32_t count);

// Unit conversions.
// Twips to whole pixels: truncate toward zero, then a remainder above 9 rounds up.
int32_t qva_parserTwipsToPixels(int32_t twips);
// Twips to 1/16 pixel for matrix translations: (t * 16) / 20 toward zero.
int32_t qva_parserTwipsToSixteenths(int32_t twips);
// Shape, morph and glyph coordinates: (v * 4) / 5 toward zero, out of 16-bit range -> +-32700.
int32_t qva_parserCoordToSixteenths(int32_t twips);
// Line widths: whole pixels truncated, 0 becomes 1.
int32_t qva_parserLineWidth(uint32_t twips);
// Linear elements of a gradient fill matrix (16.16): (v / 20) * factor, factor 128 linear, 64
// radial and focal; of a bitmap fill matrix: v / 20. Results wrap to 32 bits as stored.
int32_t qva_parserGradientElement(int32_t value, int32_t factor);
int32_t qva_parserBitmapElement(int32_t value);
// 8-bit channels to RGB565 by truncation.
uint16_t qva_parserRgb565(uint8_t r, uint8_t g, uint8_t b);
