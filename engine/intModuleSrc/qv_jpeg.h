// JPEG front over libjpeg (the IJG 6b interface of libjpeg62-turbo).
//
// What the front adds at the library's boundary:
// - SWF's irregular marker orders, by rewriting the data before the library sees it: a leading
//   EOI is dropped (data that begins FF D9 FF D8), a repeated SOI is dropped (JPEGTables
//   followed by image data, each with its own SOI), and an EOI before the frame header is
//   dropped.
// - The engine's compact stream form, which begins with an APP1 segment tagged "MLS" in place
//   of the frame header, the tables and the scan header: the front builds the SOF0, the DQT of
//   the quality rule, the standard Huffman tables of ITU T.81 Annex K.3 and the SOS in front of
//   the entropy-coded data.
// - Errors come back as return codes: the library's error exit long-jumps out of C-style
//   functions that hold no destructible objects. A premature end of data (only a warning in
//   the library) is an error here, so a cut image fails.
// - Rows are stored at the caller's pixel depth; RGB565 by truncation.
//
// Memory: libjpeg allocates its own working memory from the process heap; this module is the
// one place where engine code does so. The single work arena sized by the probe's estimate is
// kept as the accounting figure (and holds the output row); the front's records come from the
// engine heap.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

constexpr uint32_t QV_JPEG_CHUNK = 100;
constexpr uint32_t QV_JPEG_QUANT_ENTRIES = 64;

// A quantisation table: 64 entries in natural order and a flag word (0).
struct JpegQuantTable {
    uint16_t entries[QV_JPEG_QUANT_ENTRIES];
    uint16_t flag;
};

// A Huffman table in its file form: code counts per length 1..16 and the symbols.
struct JpegHuffSpec {
    uint8_t bits[17];      // bits[0] unused
    const uint8_t* values;
    uint32_t valueCount;
};

// The front's table set, filled for every decode.
struct JpegDefaultTables {
    JpegHuffSpec huff[4];            // luminance DC, chrominance DC, luminance AC, chrominance AC
    JpegQuantTable* quant[2];        // luminance, chrominance (buffers of the ParseContext)
    const uint8_t* naturalOrder;     // 64 entries plus 16 of 63
    uint8_t quality;
};

// {bytes consumed, status, rows done}; status 0 error, 1 progress, 2 no new data consumed or
// all consumed, 3 all rows done.
struct JpegIncrementalState {
    uint32_t consumed;
    uint32_t status;
    uint32_t rowsDone;
};

struct JpegDecompressor;   // the library's records and the front's state (qv_jpeg.cpp)

// Bytes of the decompress record (a ParseContext keeps one, allocated with these bytes).
uint32_t qv_jpegRecordSize();

// Starts a decode of data into output. The record is a block of qv_jpegRecordSize() bytes.
// Null with *error = -1 on any failure.
JpegDecompressor* qv_jpegStart(uint32_t length, const uint8_t* data, uint8_t* output,
                               uint8_t* arena, uint32_t arenaSize, uint32_t* width,
                               uint32_t* height, int32_t* error, JpegDefaultTables* tables,
                               void* record, uint32_t depth, JpegIncrementalState* incremental,
                               EngineHandle* heap);
// Up to rowCount further rows into the output; *error = -1 on a failure (and status 0).
void qv_jpegReadRows(uint32_t rowCount, int32_t* error, JpegDecompressor* decompressor,
                     uint32_t depth, JpegIncrementalState* incremental);
// The same after pointing the source at a new data address (data that arrives in parts).
void qv_jpegReadRowsFrom(uint32_t rowCount, const uint8_t* data, int32_t* error,
                         JpegDecompressor* decompressor, uint32_t depth,
                         JpegIncrementalState* incremental);
// Finishes (error -1 when the image is incomplete or a failure happened) and resets.
void qv_jpegFinish(int32_t* error, JpegDecompressor* decompressor);

// Header only: size and whether the image has several scans. 1, or 0 on failure.
int32_t qv_jpegReadInfo(EngineHandle* heap, const uint8_t* data, uint32_t length, void* record,
                        uint32_t* width, uint32_t* height, uint32_t* progressiveBlocks);

// Quality tables from the byte at data offset 7 (MLS); previous: a nonzero quality that needs
// no rebuild. Returns the quality byte.
uint8_t qv_jpegQualityTables(JpegDefaultTables* tables, const uint8_t* data, uint32_t length,
                             uint8_t previousQuality);
void qv_jpegScaleQuantTable(const uint16_t* base, int32_t scale, JpegQuantTable* out);
// Selector 0, 1, 16, 17: luminance DC, chrominance DC, luminance AC, chrominance AC; else null.
const JpegHuffSpec* qv_jpegDefaultHuffTable(JpegDecompressor* decompressor, uint32_t dcFlag,
                                            uint32_t tableNumber, const JpegHuffSpec** out,
                                            uint32_t selector);
void qv_jpegInstallDefaultTables(JpegDefaultTables* tables);
void qv_jpegSetArena(uint8_t* arena, uint32_t size, JpegDecompressor* decompressor);
void* qv_jpegArenaAlloc(uint32_t size, JpegDecompressor* decompressor);
uint8_t** qv_jpegArenaAllocRows(uint32_t rowSize, uint32_t rowCount, JpegDecompressor* decompressor);

// The data as the library is given it: SWF marker orders mended and an MLS header expanded.
// A buffer from the engine heap (*outLength bytes), or null when out of memory or too large.
uint8_t* qv_jpegRewrite(EngineHandle* heap, const uint8_t* data, uint32_t length,
                        const JpegDefaultTables* tables, uint32_t* outLength);

// Source managers (the library calls the fill, skip and term functions).
struct jpeg_decompress_struct;
void qv_jpegMemSource(JpegDecompressor* decompressor);
void qv_jpegChunkSource(JpegDecompressor* decompressor);
int qv_jpegFillWhole(jpeg_decompress_struct* cinfo);
int qv_jpegFillChunk(jpeg_decompress_struct* cinfo);
void qv_jpegSkipInput(jpeg_decompress_struct* cinfo, long count);
void qv_jpegTermSource(jpeg_decompress_struct* cinfo);
