// Bitmap definitions: the SWF bitmap tags (DefineBits with the movie's JPEGTables,
// DefineBitsJPEG2, DefineBitsJPEG3 with its zlib alpha plane, DefineBitsLossless and
// DefineBitsLossless2) and PNG and GIF picture files, made into bitmap records: a
// VisBitmapRecord head followed by the pixels, 2 bytes a pixel (RGB565 little-endian) or 3
// (alpha, then RGB565). The pixel offset is the head's size.
//
// Sizes are computed in 64 bits and refused (out of memory) when the heap could not give them;
// lossless bitmaps of width or height 0 are bad data; a colour index beyond the colour table
// gives black (alpha 0 in DefineBitsLossless2). A failed decode leaves the character
// registered but not loaded, never a half-made record.
#pragma once

#include <cstdint>

#include "qv_imageInfo.h"
#include "qva_parser.h"
#include "vis_types.h"

enum : uint16_t {
    QVA_BITMAP_TYPE_BITS = 261,
    QVA_BITMAP_TYPE_LOSSLESS = 275,
    QVA_BITMAP_TYPE_JPEG2 = 276,
    QVA_BITMAP_TYPE_JPEG3 = 290,
    QVA_BITMAP_TYPE_LOSSLESS2 = 291,
};

enum : uint32_t {
    QVA_PICTURE_PNG = 1,
    QVA_PICTURE_GIF = 2,
};

// What the picture-file functions are told of the picture.
struct PictureSource {
    uint32_t kind;        // QVA_PICTURE_PNG or QVA_PICTURE_GIF
    uint32_t depth;       // output pixel depth: 16
};

// Tag handlers: the character id on success (also when already loaded or only registered);
// -1, -11 or -40 on failure. The stream is at the tag body.
int32_t qva_parserImageDefineBits(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserImageDefineBitsJpeg2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserImageDefineBitsJpeg3(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserImageDefineBitsLossless(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
int32_t qva_parserImageDefineBitsLossless2(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
// The slot's JPEGTables handle (the body without its closing EOI), or -1 / -11.
int32_t qva_parserJpegTables(ParseContext* context, ByteStream* stream, uint32_t length);

// Picture files: bitmap 1 of a picture movie. 1 when made, already there or registered.
int32_t qva_parserImageFileDefine(ParseContext* context, ByteStream* stream, uint32_t offset,
                                  uint32_t dataLength, const PictureSource* source);
int32_t qva_parserImageFileProbe(ParseContext* context, ByteStream* stream, uint32_t offset,
                                 const PictureSource* source, PictureFileInfo* info);
int32_t qva_parserImageFileDecode(ParseContext* context, ByteStream* stream, uint32_t offset,
                                  const PictureSource* source, PictureFileInfo* info, uint8_t* pixels);
void qva_parserImageFileClose(ParseContext* context, ByteStream* stream, const PictureSource* source,
                              PictureFileInfo* info);

// Premultiplies 3-byte pixels {alpha, RGB565 low, high} in place.
void qva_parserImagePremultiply(uint8_t* pixels, uint32_t count);

// A picture file as a one-frame movie: bitmap 1 from the whole file (JPEG through the
// DefineBitsJPEG2 handler, PNG and GIF through the picture-file path). A picture that cannot
// be decoded is reported once as "Image Parsing Error" (-40) and gives 1; a memory shortage
// -11. Shape 2 fills the bitmap's rectangle with it and is placed at depth 1 (unless the
// definition is being parsed on first use); a bitmap that cannot be had for the shape gives -1.
int32_t qva_parserDecodeImageMovie(ParseContext* context, ByteStream* stream, uint32_t kind);
