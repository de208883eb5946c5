// PNG decoder: the engine's own streaming implementation. File bytes flow through a byte ring
// into a chunk state machine, IDAT data through the engine's inflater (qv_pngInflate) into a
// second ring, and complete rows are unfiltered and converted straight into the caller's
// buffer, so memory use does not grow with the image.
//
// Output formats: 16 -> RGB565 little-endian (alpha byte first for grey+alpha and RGBA);
// 24 -> 8-bit R, G, B (alpha byte first likewise). Grey of depths 1, 2 and 4 and palette of
// depths 1 and 2 are not converted: the decode succeeds and writes nothing for them.
// Checked beyond the format's own rules: width and height must fit 16 bits (the caller sizes
// the output from the probe's 16-bit values) and be nonzero; a palette image needs PLTE before
// IDAT; a palette index beyond the palette gives black. CRCs and the zlib checksum are read
// and not compared.
#pragma once

#include <cstdint>

#include "qv_imageInfo.h"
#include "qv_pngInflate.h"
#include "qva_stream.h"

constexpr uint32_t QV_PNG_READ_BUFFER = 8192;
constexpr uint32_t QV_PNG_INPUT_RING = 8192;
constexpr uint32_t QV_PNG_INFLATED_RING_MAX = 36864;
constexpr uint32_t QV_PNG_PROBE_BYTES = 33;
constexpr uint32_t QV_PNG_PASSES = 7;

enum : int32_t {
    QV_PNG_OK = 0,
    QV_PNG_NO_MEMORY = -11,
    QV_PNG_BAD = -40,
};

// Results of qv_pngStep.
enum : int32_t {
    QV_PNG_STEP_COMPLETE = 1,
    QV_PNG_STEP_ERROR = -1,
    QV_PNG_STEP_NEED_INPUT = 2,
    QV_PNG_STEP_ROWS = 4,
    QV_PNG_STEP_HEADER = 5,
};

struct PngPaletteEntry {
    uint8_t r, g, b;
};

struct PngDecoder {
    uint32_t width, height;
    uint8_t bitDepth, colorType, compressionMethod, filterMethod, interlaceMethod;
    PngPaletteEntry* palette;
    uint32_t paletteCount;
    ByteRing* inputRing;
    ByteRing* inflatedRing;
    uint32_t state;            // 0 signature, 1 chunk header, 2 IHDR, 3 PLTE, 4 IDAT,
                               // 6 other chunk, 7 CRC, 8 error, 9 IEND
    uint32_t chunkLength;      // counted down while the chunk's data is consumed
    uint32_t chunkType;        // 0xFFFFFFFF before the first
    uint32_t crc;              // last CRC read (never compared)
    uint32_t bitsPerPixel;
    PngInflater* inflater;
    uint32_t passWidth[QV_PNG_PASSES];
    uint32_t passHeight[QV_PNG_PASSES];
    uint32_t passRowBytes[QV_PNG_PASSES];
    uint8_t filterBpp;
    uint8_t* output;
    uint64_t outputCursor;
    uint32_t rowBytes;
    uint32_t rowNumber;        // within the current pass (the image when not interlaced)
    uint32_t pass;
    uint8_t* previousRow;      // row bytes + 1 each
    uint8_t* currentRow;
    uint8_t outputFormat;      // 16 or 24
    EngineHandle* heap;
    uint8_t inputGiven, inflatedGiven;
    uint8_t rowsComplete;      // every row written
    uint8_t badFilter;         // a filter type above 4 was met
};

// Size and has-alpha into info (width and height are the IHDR values' low 16 bits); the
// stream is left at 0. 0, -11 or -40.
int32_t qv_pngProbe(EngineHandle* context, ByteStream* stream, PictureFileInfo* info);
// Decodes the whole file into output (width x height pixels of the format's size). 0, -11
// when the read buffer, the input ring or the decoder cannot be allocated, -40 otherwise.
int32_t qv_pngDecode(EngineHandle* context, ByteStream* stream, uint32_t format, uint8_t* output);

PngDecoder* qv_pngCreate(EngineHandle* heap, ByteRing* inputRing, ByteRing* inflatedRing);
void qv_pngSetOutput(PngDecoder* decoder, uint8_t* buffer, uint32_t format);
int32_t qv_pngStep(PngDecoder* decoder);
void qv_pngProcessRows(PngDecoder* decoder);
void qv_pngDestroy(PngDecoder* decoder);
// Bytes a pixel of the output for a colour type and format (0 when nothing is written).
uint32_t qv_pngPixelSize(uint8_t colorType, uint32_t format);
