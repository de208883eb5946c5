// PNG decoder (see qv_png.h).
#include "qv_png.h"

#include <cstring>

#include "qv_knl_memory.h"

namespace {

constexpr uint32_t kSignature1 = 0x89504E47u;
constexpr uint32_t kSignature2 = 0x0D0A1A0Au;
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
constexpr uint32_t kAncillaryBit = 1u << 29;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr uint32_t kMaxDimension = 0xFFFF;
constexpr uint32_t kMatchLengthMax = 258;
constexpr uint8_t kFilterMax = 4;

// Packs the four type letters big-endian, so a constant matches the type word read with readU32BE
// or qv_ringGetU32BE; for "IHDR", 'I' lands in the top byte.
constexpr uint32_t chunkCode(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kIHDR = chunkCode("IHDR");
constexpr uint32_t kPLTE = chunkCode("PLTE");
constexpr uint32_t kIDAT = chunkCode("IDAT");
constexpr uint32_t kIEND = chunkCode("IEND");
constexpr uint32_t kKnownAncillary[] = {
    chunkCode("bKGD"), chunkCode("cHRM"), chunkCode("gAMA"), chunkCode("hIST"), chunkCode("iCCP"),
    chunkCode("iTXt"), chunkCode("pHYs"), chunkCode("sBIT"), chunkCode("sPLT"), chunkCode("sRGB"),
    chunkCode("tEXt"), chunkCode("tIME"), chunkCode("tRNS"), chunkCode("zTXt")};

// Adam7: x step, y step, x start, y start.
constexpr uint8_t kAdam7[QV_PNG_PASSES][4] = {{8, 8, 0, 0}, {8, 8, 4, 0}, {4, 8, 0, 4}, {4, 4, 2, 0},
                                              {2, 4, 0, 2}, {2, 2, 1, 0}, {1, 2, 0, 1}};

// Big-endian, as PNG stores every multi-byte integer; p must have four readable bytes.
uint32_t readU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Allows only the colour type and bit depth pairs listed here; any other type, such as 1, 5 or 7,
// returns false, and readIhdr then fails.
bool validPair(uint8_t type, uint8_t depth)
{
    switch (type) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false;
    }
}

// Writes a 565 pixel low byte first: byte 0 holds the low 3 of green's 6 bits over blue's top 5,
// and byte 1 holds red's top 5 over green's high 3. White (255, 255, 255) gives FF FF; g = 0x40
// gives 00 in byte 0 and 02 in byte 1.
void put565(uint8_t* out, uint8_t r, uint8_t g, uint8_t b)
{
    out[0] = static_cast<uint8_t>((((g >> 2) << 5) & 0xE0) | (b >> 3));
    out[1] = static_cast<uint8_t>((r & 0xF8) | (g >> 5));
}

// Returns the neighbour closest to a + b - c, with ties going to a, then b. Example a=10, b=20,
// c=15: p=15, pa=5, pb=5, pc=0, so c is returned.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    int32_t p = int32_t(a) + b - c;
    int32_t pa = p > a ? p - a : a - p;
    int32_t pb = p > b ? p - b : b - p;
    int32_t pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Unfilters row[1..n] (row[0] is the filter type) against prev[1..n].
void unfilter(uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t bpp)
{
    // Filter type 0, None, falls to the default case and leaves the bytes as they are; types above
    // 4 never arrive because qv_pngProcessRows rejects them first.
    uint8_t type = row[0];
    uint8_t* x = row + 1;
    const uint8_t* b = prev + 1;
    for (uint32_t i = 0; i < n; ++i) {
        // The left neighbours a and c count as zero for the first bpp bytes. bpp is at least 1, so
        // at sub-byte depths the left neighbour is the previous byte.
        uint8_t a = i >= bpp ? x[i - bpp] : 0;
        uint8_t c = i >= bpp ? b[i - bpp] : 0;
        switch (type) {
        case 1:
            x[i] = static_cast<uint8_t>(x[i] + a);
            break;
        case 2:
            x[i] = static_cast<uint8_t>(x[i] + b[i]);
            break;
        case 3:
            // The sum is taken in 32 bits so a + b, up to 510, does not wrap before halving.
            x[i] = static_cast<uint8_t>(x[i] + ((uint32_t(a) + b[i]) >> 1));
            break;
        case 4:
            x[i] = static_cast<uint8_t>(x[i] + paeth(a, b[i], c));
            break;
        default:
            break;
        }
    }
}

// Writes pixel i of an unfiltered row at image position (x, y).
void writePixel(PngDecoder* d, const uint8_t* data, uint32_t i, uint32_t x, uint32_t y)
{
    // Size is 0 for any output format other than 16 or 24, and then nothing is written.
    uint32_t size = qv_pngPixelSize(d->colorType, d->outputFormat);
    if (size == 0) {
        return;
    }
    // Output rows are packed width pixels apart with no padding; the offset is computed in 64
    // bits.
    uint8_t* out = d->output + (uint64_t(y) * d->width + x) * size;
    // With 16-bit samples the index is doubled, so only the first, most significant byte of each
    // sample is used.
    uint32_t sampleBytes = d->bitDepth == 16 ? 2 : 1;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool alpha = false;
    switch (d->colorType) {
    case 0:
        // Grey below 8 bits returns before writing, so those output pixels keep whatever the
        // buffer held.
        if (d->bitDepth < 8) {
            return;   // not converted
        }
        r = g = b = data[i * sampleBytes];
        break;
    case 2:
        r = data[i * 3 * sampleBytes];
        g = data[(i * 3 + 1) * sampleBytes];
        b = data[(i * 3 + 2) * sampleBytes];
        break;
    case 3: {
        uint32_t index = 0;
        if (d->bitDepth == 8) {
            index = data[i];
        } else {
            // Depths 4, 2 and 1 pack several indices a byte, the leftmost pixel in the high bits.
            const uint32_t depth = d->bitDepth;
            const uint32_t perByte = 8 / depth;
            // Example depth 2: perByte is 4 and pixel i=5 sits in byte 1 with shift 8 - 2*2 = 4,
            // which selects bits 5..4.
            const uint32_t shift = 8 - depth * (i % perByte + 1);
            index = (data[i / perByte] >> shift) & ((1u << depth) - 1);
        }
        // r, g and b stay 0 when the index is past the palette.
        if (index < d->paletteCount) {   // beyond the palette: black
            r = d->palette[index].r;
            g = d->palette[index].g;
            b = d->palette[index].b;
        }
        break;
    }
    case 4:
        r = g = b = data[i * 2 * sampleBytes];
        a = data[(i * 2 + 1) * sampleBytes];
        alpha = true;
        break;
    case 6:
        r = data[i * 4 * sampleBytes];
        g = data[(i * 4 + 1) * sampleBytes];
        b = data[(i * 4 + 2) * sampleBytes];
        a = data[(i * 4 + 3) * sampleBytes];
        alpha = true;
        break;
    default:
        return;
    }
    // The alpha byte comes first, then the colour, so the sizes match qv_pngPixelSize: A,R,G,B for
    // 24 and A plus two 565 bytes for 16.
    if (alpha) {
        *out++ = a;
    }
    if (d->outputFormat == 16) {
        put565(out, r, g, b);
    } else {
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
}

// Exchanges the buffers without copying, so the row just unfiltered becomes the previous row of
// the next unfilter.
void swapRows(PngDecoder* d)
{
    uint8_t* t = d->previousRow;
    d->previousRow = d->currentRow;
    d->currentRow = t;
}

// Parses the 13 IHDR bytes and, on success, sets the row sizes, the Adam7 pass sizes and two
// zeroed row buffers of rowBytes + 1 bytes, the extra byte being the filter type.
bool readIhdr(PngDecoder* d, const uint8_t* p)
{
    d->width = readU32BE(p);
    d->height = readU32BE(p + 4);
    d->bitDepth = p[8];
    d->colorType = p[9];
    d->compressionMethod = p[10];
    d->filterMethod = p[11];
    d->interlaceMethod = p[12];
    if (d->compressionMethod != 0 || d->filterMethod != 0 || d->interlaceMethod > 1 ||
        !validPair(d->colorType, d->bitDepth)) {
        return false;
    }
    // The caller sizes its buffer from 16-bit dimensions: larger images are refused.
    if (d->width == 0 || d->height == 0 || d->width > kMaxDimension || d->height > kMaxDimension) {
        return false;
    }
    // Types 2, 4 and 6 have 3, 2 and 4 channels; grey (0) and palette (3) have one.
    uint32_t channels = d->colorType == 2 ? 3 : (d->colorType == 4 ? 2 : (d->colorType == 6 ? 4 : 1));
    d->bitsPerPixel = channels * d->bitDepth;
    // Whole bytes per pixel, never below 1: RGB at 16 bits is 48 bits, so 6; a palette at depth 4
    // gives 1.
    d->filterBpp = static_cast<uint8_t>(d->bitsPerPixel < 8 ? 1 : d->bitsPerPixel / 8);
    // Rounds up to whole bytes: width 3 at 4 bits is 12 bits, so 2 bytes.
    d->rowBytes = static_cast<uint32_t>((uint64_t(d->width) * d->bitsPerPixel + 7) / 8);
    for (uint32_t p7 = 0; p7 < QV_PNG_PASSES; ++p7) {
        const uint8_t* a = kAdam7[p7];
        // Counts the x values start, start+step, ... below width. Width 10 in pass 1 (step 8,
        // start 4): 9/8 = 1 and 9%8 = 1 < 4, so 1 column (x=4). In pass 0: 1 + 1 = 2 (x=0, 8). The
        // earlier zero check keeps width - 1 from wrapping.
        d->passWidth[p7] = (d->width - 1) / a[0] + ((d->width - 1) % a[0] >= a[2] ? 1 : 0);
        d->passHeight[p7] = (d->height - 1) / a[1] + ((d->height - 1) % a[1] >= a[3] ? 1 : 0);
        d->passRowBytes[p7] = static_cast<uint32_t>((uint64_t(d->passWidth[p7]) * d->bitsPerPixel + 7) / 8);
    }
    // When only one allocation succeeds, that buffer stays in the record for qv_pngDestroy to
    // free.
    d->previousRow = static_cast<uint8_t*>(qv_knlMalloc(d->heap, d->rowBytes + 1));
    d->currentRow = static_cast<uint8_t*>(qv_knlMalloc(d->heap, d->rowBytes + 1));
    if (d->previousRow == nullptr || d->currentRow == nullptr) {
        return false;
    }
    // Zeroing previousRow makes the first row's upper neighbours zero, as filtering expects.
    std::memset(d->previousRow, 0, d->rowBytes + 1);
    std::memset(d->currentRow, 0, d->rowBytes + 1);
    return true;
}

bool startInflater(PngDecoder* d)
{
    // The estimate is every row's bytes plus its filter byte, with twice the filter bytes allowed
    // when interlaced; it is capped at QV_PNG_INFLATED_RING_MAX.
    uint64_t estimate = uint64_t(d->rowBytes) * d->height + uint64_t(d->height) * (d->interlaceMethod ? 2 : 1);
    uint32_t capacity = estimate < QV_PNG_INFLATED_RING_MAX ? uint32_t(estimate) : QV_PNG_INFLATED_RING_MAX;
    // A whole row and one longest match must fit, or the inflater and the row reader would
    // wait on each other forever on very wide images.
    if (capacity < d->rowBytes + 1 + kMatchLengthMax) {
        capacity = d->rowBytes + 1 + kMatchLengthMax;
    }
    // An inflated ring given to qv_pngCreate is used as it is; one is created only when none
    // exists.
    if (d->inflatedRing == nullptr) {
        d->inflatedRing = qv_ringCreate(d->heap, capacity);
        if (d->inflatedRing == nullptr) {
            return false;
        }
    }
    // The inflater gets its own input ring, no larger than the decoder's, and feedIdat moves IDAT
    // bytes into it.
    ByteRing* inflaterInput = qv_ringCreate(d->heap, qv_min2(d->inputRing->capacity, QV_PNG_INPUT_RING));
    if (inflaterInput == nullptr) {
        return false;
    }
    d->inflater = qv_pngInflateCreate(d->heap, inflaterInput, d->inflatedRing);
    if (d->inflater == nullptr) {
        qv_ringFree(d->heap, inflaterInput);
        return false;
    }
    d->inflater->inputGiven = 0;   // the inflater owns its input ring
    return true;
}

// Critical chunks must have their exact lengths; unknown types are accepted only when the
// ancillary bit is set, so an unknown critical chunk fails the image.
bool acceptedChunk(uint32_t type, uint32_t length)
{
    if (length > kMaxChunkLength) {
        return false;
    }
    if (type == kIHDR) {
        return length == kIhdrLength;
    }
    if (type == kPLTE) {
        return length % 3 == 0;
    }
    if (type == kIEND) {
        return length == 0;
    }
    if (type == kIDAT) {
        return true;
    }
    for (uint32_t known : kKnownAncillary) {
        if (type == known) {
            return true;
        }
    }
    // Bit 29 is bit 5 of the first type letter, set for a lowercase letter: "vpAg" is accepted and
    // "XYZW" is refused.
    return (type & kAncillaryBit) != 0;
}

// Drops up to the rest of the current chunk; true when all of it is gone.
bool dropChunk(PngDecoder* d)
{
    // Drops only the bytes already buffered; state 6 calls this again on each step until
    // chunkLength reaches 0.
    uint32_t n = qv_min2(d->chunkLength, d->inputRing->count);
    qv_ringSkip(d->inputRing, n);
    d->chunkLength -= n;
    return d->chunkLength == 0;
}

void freeInflater(PngDecoder* d)
{
    if (d->inflater != nullptr) {
        // The inflated ring stays the decoder's.
        d->inflater->outputGiven = 1;
        qv_pngInflateDestroy(d->inflater);
        d->inflater = nullptr;
    }
}

// Feeds the current IDAT chunk: 1 done, 0 stop with *result set.
bool feedIdat(PngDecoder* d, int32_t* result)
{
    // Each pass moves as many chunk bytes as the chunk, the buffered input and the inflater's room
    // allow, then runs one inflate step.
    for (;;) {
        ByteRing* in = d->inflater->input;
        uint32_t n = qv_min3(d->chunkLength, d->inputRing->count, qv_ringRoom(in));
        qv_ringMove(in, d->inputRing, n);
        d->chunkLength -= n;
        int32_t r = qv_pngInflateStep(d->inflater);
        switch (r) {
        case QV_PNG_INFLATE_NEED_INPUT:
            // The chunk is used up: the caller reads its CRC, and a following IDAT continues the
            // same deflate stream with the same inflater.
            if (d->chunkLength == 0) {
                return true;
            }
            // The chunk has bytes left but none are buffered, so the caller must supply more.
            if (d->inputRing->count == 0) {
                *result = QV_PNG_STEP_NEED_INPUT;
                return false;
            }
            break;
        case QV_PNG_INFLATE_BLOCK_DONE:
            break;
        // The inflated ring is full, so rows are drained; state stays 4, and the next qv_pngStep
        // resumes feeding the same chunk.
        case QV_PNG_INFLATE_OUTPUT_FULL:
            qv_pngProcessRows(d);
            *result = d->badFilter ? QV_PNG_STEP_ERROR : QV_PNG_STEP_ROWS;
            return false;
        case QV_PNG_INFLATE_FINISHED:
            qv_pngProcessRows(d);
            if (d->badFilter) {
                *result = QV_PNG_STEP_ERROR;
                return false;
            }
            // The rest of the chunk (the stream's checksum) is dropped.
            d->state = 6;
            return true;
        default:
            *result = QV_PNG_STEP_ERROR;
            return false;
        }
    }
}

} // namespace

// Output bytes per pixel: 2 for format 16 or 3 for 24, plus one for colour types 4 and 6. RGBA at
// 24 gives 4; any other format gives 0.
uint32_t qv_pngPixelSize(uint8_t colorType, uint32_t format)
{
    if (format != 16 && format != 24) {
        return 0;
    }
    bool alpha = colorType == 4 || colorType == 6;
    return (format == 16 ? 2 : 3) + (alpha ? 1 : 0);
}

// Reads the first QV_PNG_PROBE_BYTES from offset 0. The signature and a first chunk of IHDR with
// length 13 must be there; width, height and alpha (from the colour type) are then reported. A
// short read gives QV_PNG_BAD, and the stream is rewound to 0 in every case.
int32_t qv_pngProbe(EngineHandle* context, ByteStream* stream, PictureFileInfo* info)
{
    ByteRing* ring = qv_ringCreate(context, QV_PNG_PROBE_BYTES);
    if (ring == nullptr) {
        return QV_PNG_NO_MEMORY;
    }
    uint8_t b[QV_PNG_PROBE_BYTES];
    qva_streamSeek(stream, 0, 0);
    int32_t got = qva_streamRead(stream, b, QV_PNG_PROBE_BYTES);
    int32_t result = QV_PNG_BAD;
    if (got == int32_t(QV_PNG_PROBE_BYTES) && qv_ringPut(ring, b, QV_PNG_PROBE_BYTES)) {
        uint32_t w[4] = {};
        for (uint32_t& v : w) {
            qv_ringGetU32BE(ring, &v);
        }
        if (w[0] == kSignature1 && w[1] == kSignature2 && w[2] == kIhdrLength && w[3] == kIHDR) {
            uint32_t width = 0, height = 0;
            uint8_t depthType[2] = {};
            qv_ringGetU32BE(ring, &width);
            qv_ringGetU32BE(ring, &height);
            // depthType[0] is the bit depth and depthType[1] the colour type.
            qv_ringGetBytes(ring, depthType, 2);
            // Cut to 16 bits here without a check; readIhdr refuses larger images when the file is
            // decoded.
            info->width = static_cast<uint16_t>(width);
            info->height = static_cast<uint16_t>(height);
            info->alphaKind = (depthType[1] == 4 || depthType[1] == 6) ? QV_IMAGE_ALPHA : QV_IMAGE_ALPHA_NONE;
            result = QV_PNG_OK;
        }
    }
    qv_ringFree(context, ring);
    qva_streamSeek(stream, 0, 0);
    return result;
}

// Returns a zeroed decoder. Rings passed in are borrowed and the Given flags record that, so
// qv_pngDestroy frees only the rings the decoder made; a null inflated ring is created later in
// startInflater.
PngDecoder* qv_pngCreate(EngineHandle* heap, ByteRing* inputRing, ByteRing* inflatedRing)
{
    PngDecoder* d = static_cast<PngDecoder*>(qv_knlMalloc(heap, sizeof(PngDecoder)));
    if (d == nullptr) {
        return nullptr;
    }
    std::memset(d, 0, sizeof(*d));
    d->heap = heap;
    d->chunkType = kNoChunk;
    d->inputGiven = inputRing != nullptr;
    d->inflatedGiven = inflatedRing != nullptr;
    d->inflatedRing = inflatedRing;
    d->inputRing = inputRing != nullptr ? inputRing : qv_ringCreate(heap, QV_PNG_INPUT_RING);
    if (d->inputRing == nullptr) {
        qv_knlFree(heap, d);
        return nullptr;
    }
    return d;
}

void qv_pngSetOutput(PngDecoder* d, uint8_t* buffer, uint32_t format)
{
    d->output = buffer;
    d->outputFormat = static_cast<uint8_t>(format);
}

// Takes complete filtered rows from the inflated ring, unfilters them and writes their pixels. It
// stops when a row is not fully buffered, and pass and rowNumber let the next call carry on.
void qv_pngProcessRows(PngDecoder* d)
{
    ByteRing* ring = d->inflatedRing;
    if (ring == nullptr || d->badFilter) {
        return;
    }
    while (!d->rowsComplete) {
        uint32_t bytes = d->rowBytes;
        uint32_t rows = d->height;
        if (d->interlaceMethod) {
            // Skips Adam7 passes with no pixels, which carry no rows or filter bytes; a 1x1 image
            // has pixels only in pass 0.
            while (d->pass < QV_PNG_PASSES && (d->passWidth[d->pass] == 0 || d->passHeight[d->pass] == 0)) {
                d->pass += 1;
            }
            if (d->pass >= QV_PNG_PASSES) {
                d->rowsComplete = 1;
                break;
            }
            bytes = d->passRowBytes[d->pass];
            rows = d->passHeight[d->pass];
        }
        // A row needs its filter byte and all its data bytes in the ring.
        if (ring->count < bytes + 1) {
            return;
        }
        qv_ringGetBytes(ring, d->currentRow, bytes + 1);
        if (d->currentRow[0] > kFilterMax) {
            d->badFilter = 1;
            return;
        }
        unfilter(d->currentRow, d->previousRow, bytes, d->filterBpp);
        if (d->output != nullptr) {
            if (d->interlaceMethod) {
                const uint8_t* a = kAdam7[d->pass];
                // Image row of the pass row: y start plus row times step; pass 6, row 2 gives 1 +
                // 2*2 = 5.
                uint32_t y = a[3] + d->rowNumber * a[1];
                for (uint32_t i = 0; i < d->passWidth[d->pass]; ++i) {
                    writePixel(d, d->currentRow + 1, i, a[2] + i * a[0], y);
                }
            } else {
                for (uint32_t i = 0; i < d->width; ++i) {
                    writePixel(d, d->currentRow + 1, i, i, d->rowNumber);
                }
                d->outputCursor += uint64_t(d->width) * qv_pngPixelSize(d->colorType, d->outputFormat);
            }
        }
        d->rowNumber += 1;
        // More rows in this image or pass: the row just finished becomes the previous row.
        if (d->rowNumber < rows) {
            swapRows(d);
            continue;
        }
        if (!d->interlaceMethod) {
            d->rowsComplete = 1;
            break;
        }
        d->pass += 1;
        d->rowNumber = 0;
        // Each pass starts with a zero previous row; clearing all rowBytes + 1 bytes covers every
        // pass width.
        std::memset(d->previousRow, 0, d->rowBytes + 1);
    }
    // Data past the last row is dropped, or a full ring would stall the inflater for ever.
    qv_ringSkip(ring, ring->count);
}

// Runs states 0 signature, 1 chunk header, 2 IHDR, 3 PLTE, 4 IDAT, 6 dropping a chunk, 7 CRC, 9
// IEND and 8 error. It loops across transitions and returns when input runs short, before reading
// any part of a field.
int32_t qv_pngStep(PngDecoder* d)
{
    ByteRing* in = d->inputRing;
    uint8_t b[kIhdrLength];
    for (;;) {
        switch (d->state) {
        case 0: {
            uint32_t s1 = 0, s2 = 0;
            if (in->count < 8) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            qv_ringGetU32BE(in, &s1);
            qv_ringGetU32BE(in, &s2);
            // A wrong signature sets state 8, and the next pass of the loop returns the error.
            if (s1 != kSignature1 || s2 != kSignature2) {
                d->state = 8;
                break;
            }
            d->state = 1;
            break;
        }
        case 1:
            if (in->count < 8) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            qv_ringGetU32BE(in, &d->chunkLength);
            qv_ringGetU32BE(in, &d->chunkType);
            if (!acceptedChunk(d->chunkType, d->chunkLength)) {
                d->state = 8;
                break;
            }
            // Every other accepted chunk, the ancillary ones included, goes to state 6 to be
            // dropped.
            d->state = d->chunkType == kIEND ? 9
                     : d->chunkType == kIHDR ? 2
                     : d->chunkType == kPLTE ? 3
                     : d->chunkType == kIDAT ? 4
                                             : 6;
            break;
        case 2:
            if (in->count < kIhdrLength) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            qv_ringGetBytes(in, b, kIhdrLength);
            // The whole IHDR has been read, so nothing is left to drop before the CRC.
            d->chunkLength = 0;
            // A second IHDR would leak the first one's buffers and inflater.
            if (d->inflater != nullptr || d->previousRow != nullptr || !readIhdr(d, b) ||
                !startInflater(d)) {
                d->state = 8;
                break;
            }
            d->state = 7;
            // Returns at once so the caller can use the dimensions before any rows; the next call
            // starts at state 7.
            return QV_PNG_STEP_HEADER;
        case 3: {
            // PLTE is read only once the whole chunk is buffered.
            if (in->count < d->chunkLength) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            // A later PLTE replaces the earlier one.
            if (d->palette != nullptr) {
                qv_knlFree(d->heap, d->palette);
                d->palette = nullptr;
                d->paletteCount = 0;
            }
            // A zero-length PLTE leaves no palette, and an IDAT of a type 3 image is then refused.
            uint32_t count = d->chunkLength / 3;
            if (count > 0) {
                d->palette = static_cast<PngPaletteEntry*>(
                    qv_knlMalloc(d->heap, count * uint32_t(sizeof(PngPaletteEntry))));
                if (d->palette == nullptr) {
                    d->state = 8;
                    break;
                }
                for (uint32_t i = 0; i < count; ++i) {
                    uint8_t rgb[3];
                    qv_ringGetBytes(in, rgb, 3);
                    d->palette[i] = PngPaletteEntry{rgb[0], rgb[1], rgb[2]};
                }
                d->paletteCount = count;
            }
            d->chunkLength = 0;
            d->state = 7;
            break;
        }
        case 4: {
            if (d->inflater == nullptr || (d->colorType == 3 && d->paletteCount == 0)) {
                d->state = 8;   // IDAT before IHDR, or a palette image without PLTE
                break;
            }
            int32_t result = 0;
            if (!feedIdat(d, &result)) {
                if (result == QV_PNG_STEP_ERROR) {
                    d->state = 8;
                    break;
                }
                return result;
            }
            // feedIdat sets state 6 when the stream ends, and that must not be overwritten.
            if (d->state == 4) {
                d->state = 7;
            }
            break;
        }
        case 6:
            if (!dropChunk(d)) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            d->state = 7;
            break;
        case 7:
            if (in->count < 4) {
                return QV_PNG_STEP_NEED_INPUT;
            }
            // The four CRC bytes are read into crc, then the next chunk header follows.
            qv_ringGetU32BE(in, &d->crc);
            d->state = 1;
            break;
        case 9:
            // IEND is accepted only once the deflate stream has finished.
            if (d->inflater == nullptr || !qv_pngInflateDone(d->inflater)) {
                d->state = 8;
                break;
            }
            freeInflater(d);
            return QV_PNG_STEP_COMPLETE;
        // State 8, or any unknown state, returns an error and leaves state 8, so later calls
        // return the error again.
        default:
            d->state = 8;
            return QV_PNG_STEP_ERROR;
        }
    }
}

// Frees the inflater with its input ring, the rings the decoder created, the palette and the row
// buffers; null is ignored.
void qv_pngDestroy(PngDecoder* d)
{
    if (d == nullptr) {
        return;
    }
    freeInflater(d);
    if (!d->inflatedGiven) {
        qv_ringFree(d->heap, d->inflatedRing);
    }
    if (!d->inputGiven) {
        qv_ringFree(d->heap, d->inputRing);
    }
    qv_knlFree(d->heap, d->palette);
    qv_knlFree(d->heap, d->previousRow);
    qv_knlFree(d->heap, d->currentRow);
    qv_knlFree(d->heap, d);
}

// Decodes a whole stream into output. It reads through a heap buffer into the input ring and steps
// until COMPLETE, ERROR or the end of the data; only COMPLETE returns QV_PNG_OK.
int32_t qv_pngDecode(EngineHandle* context, ByteStream* stream, uint32_t format, uint8_t* output)
{
    uint8_t* buffer = static_cast<uint8_t*>(qv_knlMalloc(context, QV_PNG_READ_BUFFER));
    if (buffer == nullptr) {
        return QV_PNG_NO_MEMORY;
    }
    PngDecoder* d = qv_pngCreate(context, nullptr, nullptr);
    if (d == nullptr) {
        qv_knlFree(context, buffer);
        return QV_PNG_NO_MEMORY;
    }
    qv_pngSetOutput(d, output, format);
    int32_t last = 0;   // no step yet
    int32_t result = QV_PNG_BAD;
    for (;;) {
        // Reading no more than the ring's room lets qv_ringPut take every byte read.
        uint32_t room = qv_min2(qv_ringRoom(d->inputRing), QV_PNG_READ_BUFFER);
        int32_t got = room > 0 ? qva_streamRead(stream, buffer, room) : 0;
        // A negative count or one above room counts as end of data.
        if (got < 0 || uint32_t(got) > room) {
            got = 0;
        }
        qv_ringPut(d->inputRing, buffer, uint32_t(got));
        // End of data stops the loop only after a NEED_INPUT step or before any step; after HEADER
        // or ROWS the steps go on without new bytes. The final qv_pngProcessRows writes rows
        // already inflated, so a cut image keeps them while still returning BAD.
        if (got == 0 && (last == QV_PNG_STEP_NEED_INPUT || last == 0)) {
            qv_pngProcessRows(d);
            break;
        }
        last = qv_pngStep(d);
        if (last == QV_PNG_STEP_COMPLETE) {
            result = QV_PNG_OK;
            break;
        }
        if (last == QV_PNG_STEP_ERROR) {
            break;
        }
    }
    qv_pngDestroy(d);
    qv_knlFree(context, buffer);
    return result;
}
