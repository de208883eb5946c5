// GIF decoder: GIF87a and GIF89a through a ByteStream. Reads the header and logical screen
// descriptor, scans the blocks into a list of images and a list of extensions, and decodes one
// image's LZW data into the caller's screen-sized buffer as RGB565 (an alpha byte 0xFF in
// front of each written pixel when asked).
//
// Hostile files: the image is clipped to the logical screen; a colour index beyond the colour
// table gives black; a minimum code size above 11 fails; a code above the next free code (and
// a not-yet-defined code right after a clear) ends the data as if it were cut there. The LZW
// arrays grow by 2048 entries up to 10240 entries and fail beyond.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"
#include "qva_stream.h"

enum : int32_t {
    QV_GIF_OK = 0,
    QV_GIF_FAILED = -1,
    QV_GIF_NO_MEMORY = -11,
    QV_GIF_BAD = -40,
};

constexpr uint32_t QV_GIF_MIN_FILE = 16;
constexpr uint32_t QV_GIF_HEADER_END = 13;
constexpr uint32_t QV_GIF_LZW_GROWTH = 2048;
constexpr uint32_t QV_GIF_LZW_MAX_ENTRIES = 10240;
constexpr uint32_t QV_GIF_MAX_MIN_CODE_SIZE = 11;

// Packed-field selectors of qv_gifPackedField.
enum : uint32_t {
    QV_GIF_GCE_DISPOSAL = 10,
    QV_GIF_GCE_USER_INPUT = 11,
    QV_GIF_GCE_TRANSPARENT = 12,
    QV_GIF_GLOBAL_TABLE_FLAG = 20,
    QV_GIF_COLOR_RESOLUTION = 21,
    QV_GIF_SCREEN_SORT = 22,
    QV_GIF_GLOBAL_TABLE_SIZE = 23,
    QV_GIF_LOCAL_TABLE_FLAG = 30,
    QV_GIF_INTERLACE = 31,
    QV_GIF_IMAGE_SORT = 32,
    QV_GIF_LOCAL_TABLE_SIZE = 33,
};

struct GifDecoder;

// Made and freed by the caller (the picture-file probe and close).
struct GifHolder {
    EngineHandle* heap;
    ByteStream* stream;
    GifDecoder* decoder;
};

struct GifControlExt {
    uint8_t isGraphicControl;
    uint32_t offset;
    uint8_t blockSize;
    uint8_t packed;
    uint16_t delay;
    uint8_t transparentIndex;
    GifControlExt* next;
};

struct GifImage {
    uint16_t left, top, width, height;
    uint8_t packed;
    uint32_t localTableOffset;
    uint32_t localTableSize;   // entries; 0 when absent
    uint8_t minCodeSize;
    uint32_t dataOffset;       // the first sub-block's size byte
    uint32_t dataLength;       // the sum of the sub-block sizes
    uint32_t number;           // 1, 2, ... in file order
    GifControlExt* control;    // the last graphic control seen before this image, or null
    GifImage* next;
};

struct GifState {
    uint32_t fileSize;
    uint8_t signature[3];
    uint8_t version[3];
    uint16_t screenWidth, screenHeight;
    uint8_t packed, backgroundIndex, aspect;
    uint32_t globalTableOffset;
    uint32_t globalTableSize;
    uint32_t backgroundColor;   // never used
    uint32_t firstBlockOffset;
    uint32_t imageCount;
    GifImage* images;
    uint32_t extensionCount;
    GifControlExt* extensions;
    uint8_t scanned;
};

struct GifDecoder {
    GifHolder* holder;
    GifState* state;
    int32_t error;    // 0, -11 or -40
};

struct GifLzwTables {
    uint32_t capacity;
    uint16_t* prefix;
    uint8_t* stack;    // capacity + 1
    uint8_t* suffix;
};

struct GifInfo {
    uint16_t width, height;
    uint32_t imageCount;
};

GifDecoder* qv_gifCreate(GifHolder* holder);
int32_t qv_gifGetInfo(GifDecoder* decoder, GifInfo* info);
// 1 when image n has a graphic control extension, 0 when not, else the error (or -1).
int32_t qv_gifHasControlExt(GifDecoder* decoder, uint32_t n);
// Decodes image n (image 1 when n exceeds the count) into output, a buffer of screen width x
// screen height pixels of (alpha ? 1 : 0) + bytesPerColor bytes (bytesPerColor must be 2).
int32_t qv_gifDecodeImage(GifDecoder* decoder, uint32_t n, uint32_t alpha, uint32_t bytesPerColor,
                          uint8_t* output);
void qv_gifDestroy(GifDecoder* decoder);

uint32_t qv_gifPackedField(uint8_t b, uint32_t selector);
int32_t qv_gifRead(GifDecoder* decoder, void* buffer, uint32_t n);
int32_t qv_gifSeek(GifDecoder* decoder, int32_t offset, int32_t whence);
int32_t qv_gifTell(GifDecoder* decoder);
void* qv_gifAllocChecked(GifDecoder* decoder, uint32_t size);
int32_t qv_gifReadHeader(GifDecoder* decoder);
int32_t qv_gifScanBlocks(GifDecoder* decoder);
// Fills palette (256 RGB565 values) from the image's table, the global one or a grey ramp;
// returns the entry count, or 0 after recording an error.
uint32_t qv_gifPalette565(GifDecoder* decoder, const GifImage* image, uint16_t* palette);
int32_t qv_gifDecodeFrame(GifDecoder* decoder, uint32_t n, uint32_t alpha, uint8_t* output);
// LZW data -> pixels. 1 success, 0 failure (tables too large or no memory).
int32_t qv_gifLzwDecode(GifDecoder* decoder, const GifImage* image, const uint8_t* data,
                        uint32_t dataLength, const uint16_t* palette, uint32_t paletteCount,
                        int32_t transparent, uint32_t alpha, uint8_t* output);
