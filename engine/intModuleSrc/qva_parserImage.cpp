// Bitmap definitions (see qva_parserImage.h).
#include "qva_parserImage.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_gif.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_png.h"
#include "qva_actorsPool.h"
#include "qva_inflate.h"
#include "qva_parserJpeg.h"
#include "qva_parserShape.h"

namespace {

// Module name passed with __LINE__ to QV_ASSERT and to qva_inflateGrow when they report where in
// this file something happened.
constexpr const char* kModule = "intModuleSrc/qva_parserImage";
// Each bitmap record is one cache block: this header, then its pixels straight after it (see
// pixelsOf).
constexpr uint32_t kHeadSize = sizeof(VisBitmapRecord);
constexpr uint16_t kJpegFileId = 0xD8FF;   // FF D8 read as a little-endian id
constexpr uint16_t kPictureBitmapId = 1;
constexpr uint16_t kPictureShapeId = 2;
constexpr int32_t kPictureDepth = 1;
// Depth handed to the JPEG probe and decoder and to PNG decoding; the records built from it take 2
// bytes a pixel.
constexpr uint32_t kJpegDepth = 16;
constexpr uint32_t kIdBytes = 2;
constexpr uint32_t kLosslessHead = 7;      // id, format, width, height
// kLosslessHead plus the colour-count byte that only format 3 carries.
constexpr uint32_t kLosslessMappedHead = 8;
constexpr uint32_t kJpeg3Head = 6;         // id, alpha data offset
constexpr uint8_t kFormatMapped = 3;
constexpr uint8_t kFormat15 = 4;
constexpr uint8_t kFormat32 = 5;
// Short names for the error codes that every handler returns as negative values; a non-negative
// result is a character id or a success count.
constexpr int32_t kOther = QVA_ERR_OTHER;
constexpr int32_t kMemory = QVA_ERR_MEMORY;
constexpr int32_t kData = QVA_ERR_DATA;

// Packs 8-bit channels into 5-6-5 by keeping their top bits, e.g. r=0xFF, g=0x80, b=0x40 gives
// 0xF800 | 0x0400 | 0x0008 = 0xFC08.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Stores the 16-bit value low byte first, the order every pixel word in the records uses.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Moves the stream to the end of a tag body of `length` bytes when `consumed` of them have been
// read; it does nothing when consumed already reaches length.
void skipRest(ByteStream* stream, uint32_t length, uint32_t consumed)
{
    if (length > consumed) {
        qva_streamSeek(stream, static_cast<int32_t>(length - consumed), QVWA_SEEK_CUR);
    }
}

// A zero-byte read succeeds without touching the stream, so empty tag remainders never count as
// short reads.
bool readExact(ByteStream* stream, uint8_t* buffer, uint32_t n)
{
    return n == 0 || qva_streamRead(stream, buffer, n) == static_cast<int32_t>(n);
}

// Steps 1 to 3 shared by the tag handlers: 0 to go on decoding, else the handler's result.
int32_t commonStart(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset,
                    uint16_t type, uint16_t id)
{
    // Each early return first skips the rest of the body so the caller's stream ends up past this
    // tag; only the 0 result leaves it just after the id.
    if (qva_cacheIsFileId(id) == 0) {
        skipRest(stream, length, kIdBytes);
        return kData;   // not an id a file may define
    }
    // A definition already in the cache for this slot is not decoded again; the id alone is the
    // answer.
    if (qva_cacheIsLoaded(c->cache, id, c->currentSlot)) {
        skipRest(stream, length, kIdBytes);
        return id;
    }
    // When the parse is not meant to decode now, only the id, type and body offset are recorded so
    // the body can be read later; a registration result of 1 means success and becomes the id.
    if (!c->parseNow) {
        skipRest(stream, length, kIdBytes);
        int32_t r = qva_cacheRegisterCharacter(c->cache, id, c->currentSlot, type, offset);
        return r == 1 ? id : (r < 0 ? r : kOther);
    }
    // 0 tells the handler to decode; the stream is still just after the two id bytes.
    return 0;
}

// A bitmap record of w x h pixels; null when the size cannot be had (64-bit sums).
VisBitmapRecord* newBitmap(ParseContext* c, uint16_t id, uint16_t type, uint32_t w, uint32_t h,
                           uint8_t hasAlpha, uint32_t offset)
{
    // 2 bytes a pixel (5-6-5 colour) or 3 with alpha (alpha byte first); e.g. 100 x 50 with alpha
    // is 15000 bytes. The 64-bit product and the test below keep header plus pixels within 32
    // bits.
    uint64_t bytes = uint64_t(w) * h * (hasAlpha ? 3u : 2u);
    if (bytes > 0xFFFFFFFFu - kHeadSize) {
        return nullptr;
    }
    // The header and pixels share one cache block, so freeing the definition frees both.
    void* data = qva_cacheNewDefinition(c->cache, id, c->currentSlot, type,
                                        kHeadSize + static_cast<uint32_t>(bytes), offset);
    if (data == nullptr) {
        return nullptr;
    }
    VisBitmapRecord* rec = static_cast<VisBitmapRecord*>(data);
    std::memset(rec, 0, kHeadSize);
    rec->type = type;
    rec->pixels = nullptr;
    // Pixels are found by offset from the record rather than by the pointer, which is left null.
    rec->pixelOffset = kHeadSize;
    rec->pixelBytes = static_cast<uint32_t>(bytes);
    rec->width = static_cast<uint16_t>(w);
    rec->height = static_cast<uint16_t>(h);
    rec->keyed = 0;
    rec->hasAlpha = hasAlpha;
    return rec;
}

// Start of the pixel bytes that newBitmap placed right after the header.
uint8_t* pixelsOf(VisBitmapRecord* rec) { return reinterpret_cast<uint8_t*>(rec) + kHeadSize; }

// Drops a record whose pixels could not be made: the character stays registered.
void dropBitmap(ParseContext* c, uint16_t id, uint16_t type, uint32_t offset)
{
    // Registers the id, type and body offset again in the cache in place of the record whose
    // pixels failed.
    qva_cacheRegisterCharacter(c->cache, id, c->currentSlot, type, offset);
}

// Probes and decodes JPEG data into a new record of the type (2 bytes a pixel), or into a
// temporary buffer for DefineBitsJPEG3. Returns the id or an error.
int32_t decodeJpegRecord(ParseContext* c, uint16_t id, uint16_t type, const uint8_t* data,
                         uint32_t length, uint32_t offset)
{
    uint16_t w = 0, h = 0;
    uint32_t estimate = 0;
    // The probe gives the size and a figure `estimate` that the decode call takes back; a failed
    // probe creates no record.
    if (!qva_parserJpegProbe(c, data, length, kJpegDepth, &w, &h, &estimate)) {
        return kOther;
    }
    // No alpha: the record is 2 bytes a pixel, matching what the decoder writes at kJpegDepth.
    VisBitmapRecord* rec = newBitmap(c, id, type, w, h, 0, offset);
    if (rec == nullptr) {
        return kMemory;
    }
    // The character is pinned in the cache while the decoder writes into its pixels and unpinned
    // only once decoding succeeds.
    qva_cachePinCharacter(c->cache, id, c->currentSlot, 1);
    if (!qva_parserJpegDecode(c, data, length, estimate, kJpegDepth, pixelsOf(rec))) {
        dropBitmap(c, id, type, offset);
        return kData;
    }
    qva_cachePinCharacter(c->cache, id, c->currentSlot, 0);
    return id;
}

// Inflates exactly into out (capacity n): 0, -11 or -40 (output full included).
int32_t inflateOnce(ParseContext* c, const uint8_t* input, uint32_t inputLength, uint8_t* out, uint32_t n)
{
    // A fresh inflate context for each call, allocating from the parse heap; it is destroyed
    // before the result is examined.
    InflateContext* z = qva_inflateCreate(c->heap, qv_knlMalloc, qv_knlFree);
    if (z == nullptr) {
        return kMemory;
    }
    // All the input and an output of exactly n bytes handed over in one job, so one
    // qva_inflateChunk call must finish the stream.
    InflateJob job = {input, inputLength, 0, out, n, 0, 0};
    int32_t r = qva_inflateChunk(z, &job);
    qva_inflateDestroy(c->heap, z);
    // Only a finished stream counts; running out of memory maps to kMemory and every other state,
    // full output included, to kData.
    if (r == QVA_INFLATE_DONE) {
        return 0;
    }
    return r == QVA_INFLATE_NO_MEMORY ? kMemory : kData;
}

// The parts of a lossless bitmap head that sizing and conversion need, read by readLosslessHead.
struct LosslessHead {
    uint8_t format;
    uint32_t width, height;
    uint32_t colours;      // format 3: colour table entries
    uint32_t dataLength;   // zlib bytes
    // 64 bits so that large width and height products can be seen to exceed 32 bits before
    // anything is allocated.
    uint64_t expected;     // inflated bytes
};

// Reads the lossless head after the id; -40 for bad sizes, else 0. alphaTable: 4-byte entries.
int32_t readLosslessHead(ByteStream* stream, uint32_t length, bool alphaTable, LosslessHead* h)
{
    // The length here includes the two id bytes already read, so it is compared with the whole
    // 7-byte head.
    if (length < kLosslessHead) {
        return kData;
    }
    // Sides are 16-bit, so width and height stay below 65536 and the products below fit in 64
    // bits.
    h->format = qva_streamReadByte(stream);
    h->width = qva_streamReadU16(stream);
    h->height = qva_streamReadU16(stream);
    if (h->width == 0 || h->height == 0) {
        return kData;
    }
    uint32_t entry = alphaTable ? 4 : 3;
    // A format other than 3, 4 or 5 leaves dataLength and expected at the caller's zero values and
    // still returns 0; the handlers reject such formats themselves.
    if (h->format == kFormatMapped) {
        if (length < kLosslessMappedHead) {
            return kData;
        }
        // The stored byte is one less than the entry count, so colours runs from 1 to 256.
        h->colours = uint32_t(qva_streamReadByte(stream)) + 1;
        h->dataLength = length - kLosslessMappedHead;
        // Colour table, then one index byte a pixel with rows padded to multiples of 4; e.g. 16
        // colours without alpha, width 5, height 2 gives 48 + 2 * 8 = 64 bytes.
        h->expected = uint64_t(h->colours) * entry + uint64_t(h->height) * ((h->width + 3) & ~3u);
    } else if (h->format == kFormat15) {
        h->dataLength = length - kLosslessHead;
        // Two bytes a pixel with rows padded to an even number of pixels; width 3, height 2 gives
        // 2 * 4 * 2 = 16 bytes.
        h->expected = uint64_t(h->height) * ((h->width + 1) & ~1u) * 2;
    } else if (h->format == kFormat32) {
        h->dataLength = length - kLosslessHead;
        // Four bytes a pixel and no row padding.
        h->expected = uint64_t(h->height) * h->width * 4;
    }
    // Success says nothing of whether the format is one of the three known ones.
    return 0;
}

// Converts inflated lossless data into pixels (stopping at w x h pixels or the data's end).
void convertLossless(const LosslessHead& h, const uint8_t* in, uint64_t inLength, uint8_t* out, bool alpha)
{
    // Output is packed row after row with no padding: 2 bytes a pixel, or 3 with an alpha byte in
    // front; table entries are 3 bytes (RGB) or 4 (RGBA).
    const uint32_t size = alpha ? 3 : 2;
    const uint32_t entry = alpha ? 4 : 3;
    uint64_t pos = 0;
    // Any input shortfall returns at once and leaves the remaining output untouched, which the
    // callers have zeroed.
    if (h.format == kFormatMapped) {
        const uint8_t* table = in;
        uint64_t tableBytes = uint64_t(h.colours) * entry;
        if (tableBytes > inLength) {
            return;
        }
        // Index rows are padded to 4 bytes in the input, while the output row is exactly width
        // pixels.
        uint32_t stride = (h.width + 3) & ~3u;
        for (uint32_t y = 0; y < h.height; ++y) {
            for (uint32_t x = 0; x < h.width; ++x) {
                pos = tableBytes + uint64_t(y) * stride + x;
                if (pos >= inLength) {
                    return;
                }
                uint32_t i = in[pos];
                // Output offset uses the unpadded width, unlike `pos`, which uses the padded
                // stride.
                uint8_t* o = out + (uint64_t(y) * h.width + x) * size;
                if (i >= h.colours) {   // beyond the table: black (and transparent)
                    std::memset(o, 0, size);
                    continue;
                }
                // Table entries hold red, green, blue and, with alpha, alpha last; the output puts
                // alpha first and the 5-6-5 colour after it.
                const uint8_t* e = table + uint64_t(i) * entry;
                if (alpha) {
                    *o++ = e[3];
                }
                put16(o, rgb565(e[0], e[1], e[2]));
            }
        }
    } else if (h.format == kFormat15) {
        // Input rows hold an even number of 2-byte pixels.
        uint32_t stride = (h.width + 1) & ~1u;
        for (uint32_t y = 0; y < h.height; ++y) {
            for (uint32_t x = 0; x < h.width; ++x) {
                pos = (uint64_t(y) * stride + x) * 2;
                if (pos + 1 >= inLength) {
                    return;
                }
                // Input words are big-endian, unlike the little-endian words written out.
                uint32_t v = (uint32_t(in[pos]) << 8) | in[pos + 1];   // 0RRRRRGG GGGBBBBB
                uint32_t r5 = (v >> 10) & 0x1F, g5 = (v >> 5) & 0x1F, b5 = v & 0x1F;
                // Widens 5-bit green to the 6-bit field by shifting it one further; 0x7FFF (all
                // channels 31) becomes 0xF800 | 0x07C0 | 0x001F = 0xFFDF.
                put16(out + (uint64_t(y) * h.width + x) * size, static_cast<uint16_t>((r5 << 11) | (g5 << 6) | b5));
            }
        }
    } else {
        // Format 5: the first byte of each 4-byte pixel is the alpha when alpha is kept, else it
        // is dropped, and the next three are red, green, blue.
        uint64_t count = uint64_t(h.width) * h.height;
        // Stops at w x h pixels or at the last whole 4-byte pixel in the data, whichever comes
        // first.
        for (uint64_t i = 0; i < count && i * 4 + 3 < inLength; ++i) {
            const uint8_t* p = in + i * 4;
            uint8_t* o = out + i * size;
            if (alpha) {
                *o++ = p[0];
            }
            put16(o, rgb565(p[1], p[2], p[3]));
        }
    }
}

} // namespace

// DefineBits: JPEG data that relies on the slot's JPEGTables; the tables are placed in front of
// the tag data and the pair is decoded as one JPEG stream.
int32_t qva_parserImageDefineBits(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset)
{
    if (length < kIdBytes) {
        return kData;
    }
    uint16_t id = qva_streamReadU16(stream);
    int32_t early = commonStart(c, stream, length, offset, QVA_BITMAP_TYPE_BITS, id);
    if (early != 0) {
        return early;
    }
    uint16_t handle = 0, tablesLength = 0;
    // Tables are kept per slot by qva_parserJpegTables; a zero handle means none have been read.
    qva_cacheGetJpegTables(c->cache, c->currentSlot, &handle, &tablesLength);
    const uint8_t* tables = nullptr;
    if (handle != 0) {
        tables = static_cast<const uint8_t*>(qva_cacheHandleData(c->cache, handle));
        if (tables == nullptr) {
            return kOther;
        }
    } else {
        // The length is cleared so that a stale size without a handle never copies from a null
        // pointer.
        tablesLength = 0;   // a movie without JPEGTables: the data alone
    }
    uint32_t dataLength = length - kIdBytes;
    // The sum is done in 64 bits so that tables plus data can be seen to pass 32 bits before the
    // allocation.
    if (uint64_t(tablesLength) + dataLength > 0xFFFFFFFFu) {
        return kMemory;
    }
    uint32_t total = tablesLength + dataLength;
    // One byte is asked for when nothing is to be held, so a zero-size allocation is never
    // requested.
    uint8_t* buffer = static_cast<uint8_t*>(qv_knlMalloc(c->heap, total == 0 ? 1 : total));
    if (buffer == nullptr) {
        return kMemory;
    }
    if (tablesLength > 0) {
        std::memcpy(buffer, tables, tablesLength);
    }
    // The tag data goes right after the copied tables; a short read yields kData without decoding.
    int32_t result = readExact(stream, buffer + tablesLength, dataLength)
                         ? decodeJpegRecord(c, id, QVA_BITMAP_TYPE_BITS, buffer, total, offset)
                         : kData;
    qv_knlFree(c->heap, buffer);
    return result;
}

// DefineBitsJPEG2: a self-contained JPEG, or a whole JPEG file when called for a picture movie.
int32_t qva_parserImageDefineBitsJpeg2(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset)
{
    if (length < kIdBytes) {
        return kData;
    }
    uint16_t id = qva_streamReadU16(stream);
    // A real tag never carries this id, so it marks a raw JPEG file whose first two bytes were
    // read as the id.
    if (id == kJpegFileId) {
        // A whole JPEG file (a picture movie): the two bytes were its SOI.
        qva_streamSeek(stream, -int32_t(kIdBytes), QVWA_SEEK_CUR);
        // A picture movie's bitmap always takes id 1, the id pictureShape fills with.
        id = kPictureBitmapId;
        // 0 means decode now; 1 means the definition was deferred, answered with the id; any other
        // value is an error.
        int32_t d = qva_cacheDeferDefinition(c, stream, id, QVA_BITMAP_TYPE_JPEG2, length, offset);
        if (d != 0) {
            return d == 1 ? id : d;
        }
    } else {
        int32_t early = commonStart(c, stream, length, offset, QVA_BITMAP_TYPE_JPEG2, id);
        if (early != 0) {
            return early;
        }
    }
    // qva_parserDecodeImageMovie passes the file size plus two, so after seeking back this covers
    // the whole file.
    uint32_t dataLength = length - kIdBytes;
    uint8_t* buffer = static_cast<uint8_t*>(qv_knlMalloc(c->heap, dataLength == 0 ? 1 : dataLength));
    if (buffer == nullptr) {
        return kMemory;
    }
    int32_t result = readExact(stream, buffer, dataLength)
                         ? decodeJpegRecord(c, id, QVA_BITMAP_TYPE_JPEG2, buffer, dataLength, offset)
                         : kData;
    qv_knlFree(c->heap, buffer);
    return result;
}

// DefineBitsJPEG3: JPEG colour followed by zlib alpha, merged into a 3-byte-a-pixel record.
int32_t qva_parserImageDefineBitsJpeg3(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset)
{
    if (length < kIdBytes) {
        return kData;
    }
    uint16_t id = qva_streamReadU16(stream);
    int32_t early = commonStart(c, stream, length, offset, QVA_BITMAP_TYPE_JPEG3, id);
    if (early != 0) {
        return early;
    }
    if (length < kJpeg3Head) {
        return kData;
    }
    // Byte count of the JPEG part; the zlib alpha data fills the rest of the body after it.
    uint32_t jpegLength = qva_streamReadU32(stream);
    if (jpegLength > length - kJpeg3Head) {
        return kData;   // the alpha offset points past the tag
    }
    // Cannot underflow: jpegLength was just checked against length - kJpeg3Head.
    uint32_t alphaLength = length - kJpeg3Head - jpegLength;
    // Holds JPEG and alpha data together; the extra byte keeps the request non-zero when the body
    // is empty.
    uint8_t* body = static_cast<uint8_t*>(qv_knlMalloc(c->heap, length - kJpeg3Head + 1));
    if (body == nullptr) {
        return kMemory;
    }
    if (!readExact(stream, body, length - kJpeg3Head)) {
        qv_knlFree(c->heap, body);
        return kData;
    }
    uint16_t w = 0, h = 0;
    uint32_t estimate = 0;
    if (!qva_parserJpegProbe(c, body, jpegLength, kJpegDepth, &w, &h, &estimate)) {
        qv_knlFree(c->heap, body);
        return kOther;
    }
    // Up to 65535 x 65535 pixels, below 2^32; count * 2 is the colour buffer for the 2-byte
    // decoder output.
    uint32_t count = uint32_t(w) * h;   // 16-bit sides: fits
    VisBitmapRecord* rec = newBitmap(c, id, QVA_BITMAP_TYPE_JPEG3, w, h, 1, offset);
    // Record, colour and alpha are allocated in turn; any failure leaves the later pointers null
    // and ends in kMemory.
    uint8_t* colour = rec != nullptr ? static_cast<uint8_t*>(qv_knlMalloc(c->heap, count * 2)) : nullptr;
    uint8_t* alpha = colour != nullptr ? static_cast<uint8_t*>(qv_knlMalloc(c->heap, count)) : nullptr;
    int32_t result = id;
    if (alpha == nullptr) {
        result = kMemory;
    } else {
        // Pinned through the JPEG decode and the inflate; on success it is unpinned after the
        // pixels are merged.
        qva_cachePinCharacter(c->cache, id, c->currentSlot, 1);
        if (!qva_parserJpegDecode(c, body, jpegLength, estimate, kJpegDepth, colour)) {
            result = kData;
        } else {
            result = inflateOnce(c, body + jpegLength, alphaLength, alpha, count);
        }
        if (result == 0) {
            uint8_t* px = pixelsOf(rec);
            // Each output pixel is alpha, then the two bytes of the 5-6-5 colour, in the layout
            // newBitmap sized for hasAlpha.
            for (uint32_t i = 0; i < count; ++i) {
                px[3 * i] = alpha[i];
                px[3 * i + 1] = colour[2 * i];
                px[3 * i + 2] = colour[2 * i + 1];
            }
            qva_cachePinCharacter(c->cache, id, c->currentSlot, 0);
            result = id;
        }
    }
    // Any failure after the record was made re-registers the id instead of keeping half-made
    // pixels.
    if (result < 0 && rec != nullptr) {
        dropBitmap(c, id, QVA_BITMAP_TYPE_JPEG3, offset);
    }
    qv_knlFree(c->heap, alpha);
    qv_knlFree(c->heap, colour);
    qv_knlFree(c->heap, body);
    return result;
}

// DefineBitsLossless: formats 3, 4 and 5 without alpha, converted to 2 bytes a pixel.
int32_t qva_parserImageDefineBitsLossless(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset)
{
    if (length < kIdBytes) {
        return kData;
    }
    uint16_t id = qva_streamReadU16(stream);
    int32_t early = commonStart(c, stream, length, offset, QVA_BITMAP_TYPE_LOSSLESS, id);
    if (early != 0) {
        return early;
    }
    LosslessHead h{};
    if (readLosslessHead(stream, length, false, &h) != 0) {
        return kData;
    }
    // readLosslessHead accepts any format byte; the unknown ones are refused here.
    if (h.format != kFormatMapped && h.format != kFormat15 && h.format != kFormat32) {
        return kData;
    }
    // The inflated size is passed on as 32 bits, so larger heads are refused as memory errors.
    if (h.expected > 0xFFFFFFFFu) {
        return kMemory;
    }
    // The extra byte keeps the request non-zero when the tag holds no zlib data.
    uint8_t* z = static_cast<uint8_t*>(qv_knlMalloc(c->heap, h.dataLength + 1));
    if (z == nullptr) {
        return kMemory;
    }
    if (!readExact(stream, z, h.dataLength)) {
        qv_knlFree(c->heap, z);
        return kData;
    }
    uint8_t* data = nullptr;
    uint32_t produced = 0;
    // Inflation allocates `data` itself and reports the bytes it produced, which may be fewer than
    // expected.
    int32_t r = qva_inflateGrow(c->heap, z, h.dataLength, static_cast<uint32_t>(h.expected), kModule, __LINE__,
                                &data, &produced);
    qv_knlFree(c->heap, z);
    if (r != 0) {
        return r == kMemory ? kMemory : kData;
    }
    // The record is made only after inflation succeeds, so a failed inflate leaves no record to
    // drop.
    VisBitmapRecord* rec = newBitmap(c, id, QVA_BITMAP_TYPE_LOSSLESS, h.width, h.height, 0, offset);
    if (rec == nullptr) {
        qv_knlFree(c->heap, data);
        return kMemory;
    }
    qva_cachePinCharacter(c->cache, id, c->currentSlot, 1);
    // Zeroed first because conversion stops at the end of short data and leaves later pixels
    // unwritten: those show black.
    std::memset(pixelsOf(rec), 0, rec->pixelBytes);
    convertLossless(h, data, produced, pixelsOf(rec), false);
    qva_cachePinCharacter(c->cache, id, c->currentSlot, 0);
    qv_knlFree(c->heap, data);
    return id;
}

// DefineBitsLossless2: formats 3 and 5 with alpha, converted to 3 bytes a pixel.
int32_t qva_parserImageDefineBitsLossless2(ParseContext* c, ByteStream* stream, uint32_t length, uint32_t offset)
{
    if (length < kIdBytes) {
        return kData;
    }
    uint16_t id = qva_streamReadU16(stream);
    int32_t early = commonStart(c, stream, length, offset, QVA_BITMAP_TYPE_LOSSLESS2, id);
    if (early != 0) {
        return early;
    }
    LosslessHead h{};
    if (readLosslessHead(stream, length, true, &h) != 0) {
        return kData;
    }
    // Format 4 has no alpha form here: it fires an assert and is refused.
    if (h.format == kFormat15) {
        QV_ASSERT(kModule, __LINE__);
        return kOther;
    }
    if (h.format != kFormatMapped && h.format != kFormat32) {
        return kOther;
    }
    if (h.expected > 0xFFFFFFFFu) {
        return kMemory;
    }
    // Unlike DefineBitsLossless, the record comes first and inflation writes into a buffer of
    // exactly the expected size.
    VisBitmapRecord* rec = newBitmap(c, id, QVA_BITMAP_TYPE_LOSSLESS2, h.width, h.height, 1, offset);
    if (rec == nullptr) {
        return kMemory;
    }
    uint8_t* z = static_cast<uint8_t*>(qv_knlMalloc(c->heap, h.dataLength + 1));
    // expected fits 32 bits after the check above; a null `z` skips this allocation so both
    // failures end in kMemory.
    uint8_t* data = z != nullptr ? static_cast<uint8_t*>(qv_knlMalloc(c->heap, static_cast<uint32_t>(h.expected))) : nullptr;
    int32_t result = id;
    if (data == nullptr) {
        result = kMemory;
    } else if (!readExact(stream, z, h.dataLength)) {
        result = kData;
    } else {
        qva_cachePinCharacter(c->cache, id, c->currentSlot, 1);
        // The inflated stream must fill the buffer exactly; a short or long stream is a data
        // error.
        int32_t r = inflateOnce(c, z, h.dataLength, data, static_cast<uint32_t>(h.expected));
        if (r != 0) {
            result = r;
        } else {
            std::memset(pixelsOf(rec), 0, rec->pixelBytes);
            // The full expected size is passed as the data length, since inflateOnce succeeded
            // only with the buffer filled.
            convertLossless(h, data, h.expected, pixelsOf(rec), true);
            qva_cachePinCharacter(c->cache, id, c->currentSlot, 0);
        }
    }
    // Every failure path after the record exists re-registers the id.
    if (result < 0) {
        dropBitmap(c, id, QVA_BITMAP_TYPE_LOSSLESS2, offset);
    }
    qv_knlFree(c->heap, data);
    qv_knlFree(c->heap, z);
    return result;
}

// JPEGTables: the shared tables for DefineBits in this slot, kept in a cache handle without their
// last two bytes.
int32_t qva_parserJpegTables(ParseContext* c, ByteStream* stream, uint32_t length)
{
    uint16_t handle = 0, tablesLength = 0;
    qva_cacheGetJpegTables(c->cache, c->currentSlot, &handle, &tablesLength);
    // The first tables of a slot stay; a later tag is skipped and the existing handle returned.
    if (handle != 0) {
        skipRest(stream, length, 0);
        return handle;
    }
    // The body less its closing EOI; nothing is kept when no tables remain.
    if (length <= kIdBytes || length - kIdBytes > 0xFFFF) {
        skipRest(stream, length, 0);
        return kOther;
    }
    // The kept length must fit the 16-bit size stored with the handle; e.g. a 600-byte body keeps
    // 598 bytes.
    uint32_t keep = length - kIdBytes;
    handle = qva_cacheAllocHandle(c->cache, keep);
    if (handle == 0) {
        skipRest(stream, length, 0);
        return kMemory;
    }
    uint8_t* data = static_cast<uint8_t*>(qva_cacheHandleData(c->cache, handle));
    if (data == nullptr || !readExact(stream, data, keep)) {
        qva_cacheFreeHandle(c->cache, handle);
        return kOther;
    }
    // Skips the two closing bytes that were left out of the kept copy.
    skipRest(stream, kIdBytes, 0);
    // A positive handle is the success result.
    qva_cacheSetJpegTables(c->cache, c->currentSlot, handle, static_cast<uint16_t>(keep));
    return handle;
}

// Opens a PNG or GIF file for decoding and fills `info` with its size and whether it carries
// alpha.
int32_t qva_parserImageFileProbe(ParseContext* c, ByteStream* stream, uint32_t, const PictureSource* source,
                                 PictureFileInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    if (source->kind == QVA_PICTURE_PNG) {
        return qv_pngProbe(c->heap, stream, info);
    }
    if (source->kind != QVA_PICTURE_GIF) {
        return kOther;
    }
    // The GIF decoder is given this holder, which carries the heap and stream it reads through; it
    // outlives this call in info->gif.
    GifHolder* holder = static_cast<GifHolder*>(qv_knlMalloc(c->heap, sizeof(GifHolder)));
    if (holder == nullptr) {
        return kMemory;
    }
    holder->heap = c->heap;
    holder->stream = stream;
    holder->decoder = qv_gifCreate(holder);
    if (holder->decoder == nullptr) {
        qv_knlFree(c->heap, holder);
        return kMemory;
    }
    // The result (1 for alpha, another value for none, negative on failure) also decides the
    // record type later.
    int32_t alpha = qv_gifHasControlExt(holder->decoder, 1);
    GifInfo gi{};
    int32_t r = alpha < 0 ? alpha : qv_gifGetInfo(holder->decoder, &gi);
    if (r < 0) {
        qv_gifDestroy(holder->decoder);
        qv_knlFree(c->heap, holder);
        // Errors other than memory and kOther are reported as data errors.
        return r == kMemory ? kMemory : (r == kOther ? kOther : kData);
    }
    info->width = gi.width;
    info->height = gi.height;
    info->alphaKind = alpha == 1 ? QV_IMAGE_ALPHA : QV_IMAGE_ALPHA_NONE;
    // The holder and decoder now belong to `info` until qva_parserImageFileClose.
    info->gif = holder;
    return 0;
}

// Decodes a file opened by qva_parserImageFileProbe into `pixels`, sized from the probed width,
// height and alpha.
int32_t qva_parserImageFileDecode(ParseContext* c, ByteStream* stream, uint32_t, const PictureSource* source,
                                  PictureFileInfo* info, uint8_t* pixels)
{
    if (source->kind == QVA_PICTURE_PNG) {
        return qv_pngDecode(c->heap, stream, source->depth, pixels);
    }
    if (source->kind != QVA_PICTURE_GIF || info->gif == nullptr) {
        return kOther;
    }
    // 3 bytes a pixel with alpha, else 2, the layout of the record newBitmap made for the same
    // alpha choice.
    uint32_t size = info->alphaKind == QV_IMAGE_ALPHA ? 3 : 2;
    std::memset(pixels, 0, size_t(info->width) * info->height * size);
    int32_t r = qv_gifDecodeImage(info->gif->decoder, 1, info->alphaKind == QV_IMAGE_ALPHA, 2, pixels);
    // Results other than success, memory or data errors are folded into kOther.
    return r == 0 || r == kMemory || r == kData ? r : kOther;
}

// Releases what qva_parserImageFileProbe kept for a GIF and nulls the pointer, so a second call
// does nothing; PNG keeps nothing here.
void qva_parserImageFileClose(ParseContext* c, ByteStream*, const PictureSource* source, PictureFileInfo* info)
{
    if (source->kind == QVA_PICTURE_GIF && info->gif != nullptr) {
        qv_gifDestroy(info->gif->decoder);
        qv_knlFree(c->heap, info->gif);
        info->gif = nullptr;
    }
}

// Scales each 5-6-5 colour by its alpha byte in place; pixels are 3 bytes, alpha first, then the
// colour low byte first.
void qva_parserImagePremultiply(uint8_t* px, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, px += 3) {
        uint32_t a = px[0];
        if (a == 255) {
            continue;
        }
        // Fully opaque pixels keep their colour and fully transparent ones lose it.
        if (a == 0) {
            px[1] = px[2] = 0;
            continue;
        }
        // Each channel is widened to 8 bits, multiplied by alpha, divided by 256 and narrowed
        // back; 0xFFFF at alpha 128 gives red 15, green 31, blue 15, that is 0x7BEF.
        uint32_t c = uint32_t(px[1]) | (uint32_t(px[2]) << 8);
        uint32_t r5 = (((c >> 11) << 3) * a >> 8) >> 3;
        uint32_t g6 = ((((c >> 5) & 0x3F) << 2) * a >> 8) >> 2;
        uint32_t b5 = ((c & 0x1F) * a) >> 8;
        put16(px + 1, static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5));
    }
}

// Defines bitmap 1 of a picture movie from a PNG or GIF file: deferral, probe, record, decode,
// premultiply, close.
int32_t qva_parserImageFileDefine(ParseContext* c, ByteStream* stream, uint32_t offset, uint32_t dataLength,
                                  const PictureSource* source)
{
    // Nonzero means deferred (1) or failed; either way the file is not decoded now.
    int32_t d = qva_cacheDeferDefinition(c, stream, kPictureBitmapId, QVA_BITMAP_TYPE_LOSSLESS, dataLength, offset);
    if (d != 0) {
        return d;
    }
    PictureFileInfo info{};
    int32_t r = qva_parserImageFileProbe(c, stream, offset, source, &info);
    if (r != 0) {
        return r;
    }
    bool alpha = info.alphaKind == QV_IMAGE_ALPHA;
    // With alpha the record takes the DefineBitsLossless2 type and 3-byte pixels, else the
    // Lossless type and 2-byte pixels.
    uint16_t type = alpha ? QVA_BITMAP_TYPE_LOSSLESS2 : QVA_BITMAP_TYPE_LOSSLESS;
    if (info.width == 0 || info.height == 0) {
        qva_parserImageFileClose(c, stream, source, &info);
        return kData;
    }
    VisBitmapRecord* rec = newBitmap(c, kPictureBitmapId, type, info.width, info.height, alpha ? 1 : 0, offset);
    if (rec == nullptr) {
        qva_parserImageFileClose(c, stream, source, &info);
        return kMemory;
    }
    // Pixels that the decoder does not write (formats it leaves unconverted, rows missing from a
    // short file) show black, never old heap contents.
    std::memset(pixelsOf(rec), 0, rec->pixelBytes);
    // Pinned while the decoder writes into the record; on failure it is unpinned before the id is
    // re-registered.
    qva_cachePinCharacter(c->cache, kPictureBitmapId, c->currentSlot, 1);
    r = qva_parserImageFileDecode(c, stream, offset, source, &info, pixelsOf(rec));
    if (r != 0) {
        qva_cachePinCharacter(c->cache, kPictureBitmapId, c->currentSlot, 0);
        dropBitmap(c, kPictureBitmapId, type, offset);
        qva_parserImageFileClose(c, stream, source, &info);
        return r;
    }
    // Only records with alpha are premultiplied, after a successful decode.
    if (alpha) {
        qva_parserImagePremultiply(pixelsOf(rec), uint32_t(info.width) * info.height);
    }
    qva_cachePinCharacter(c->cache, kPictureBitmapId, c->currentSlot, 0);
    qva_parserImageFileClose(c, stream, source, &info);
    // 1 is both the success count and the bitmap's id.
    return 1;
}

namespace {

// Shape 2 of a picture movie: the bitmap's rectangle filled by bitmap 1, clipped, at one
// bitmap pixel a pixel. Laid out as the shape reader lays out a shape of one style set (see
// qva_parserShape.h): fill 0 names no bitmap, fill 1 names bitmap 1 and fills the inside of the
// four edges, which run clockwise from the origin. 0, -1 when bitmap 1 cannot be had, -11.
int32_t pictureShape(ParseContext* c)
{
    // Bitmap 1 must be in the cache already; its size sets the rectangle.
    const auto* bitmap = static_cast<const VisBitmapRecord*>(
        qva_cacheGetCharacter(c->cache, kPictureBitmapId, c->currentSlot, c));
    if (bitmap == nullptr) {
        return kOther;
    }
    int32_t w = bitmap->width;
    int32_t h = bitmap->height;
    constexpr uint32_t kFills = 2;
    constexpr uint32_t kEdges = 4;
    // The shape head is followed by a 4-byte offset to the style set, which starts at the next
    // multiple of 8.
    uint32_t set = qva_defAlign(QVA_SHAPE_HEAD_SIZE + 4, 8);
    // The fill table, one 4-byte offset a fill measured from the style set, follows the set
    // directly.
    uint32_t table = set + static_cast<uint32_t>(sizeof(StyleSet));
    uint32_t fillSize = qva_defAlign(sizeof(VisBitmapFill), 8);
    // Fill records start on an 8-byte boundary, each rounded up to 8 bytes.
    uint32_t fills = qva_defAlign(table + 4 * kFills, 8);
    uint32_t bitmapList = fills + kFills * fillSize;
    // One u16 a fill in the bitmap list; with two fills that is 4 bytes.
    uint32_t listsEnd = bitmapList + 2 * kFills;  // two bitmaps, no gradients: no padding
    uint32_t edges = qva_defAlign(listsEnd, 8);
    uint32_t changes = edges + kEdges * static_cast<uint32_t>(sizeof(ShapeEdge));
    uint32_t total = changes + static_cast<uint32_t>(sizeof(StyleChange));
    auto* block = static_cast<uint8_t*>(
        qva_cacheNewDefinition(c->cache, kPictureShapeId, c->currentSlot, QVA_CHAR_SHAPE, total, 0));
    if (block == nullptr) {
        return kMemory;
    }
    std::memset(block, 0, total);
    // The rectangle bounds are 16-bit, so sides above 32767 are capped there.
    auto clamp16 = [](int32_t v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v); };
    ShapeDefinitionHead head{QVA_CHAR_SHAPE, Rect16{0, 0, clamp16(w), clamp16(h)}, 1, QVA_SHAPE_HEAD_SIZE};
    std::memcpy(block, &head, sizeof head);
    // Stores the style set's offset just after the head.
    std::memcpy(block + QVA_SHAPE_HEAD_SIZE, &set, 4);

    StyleSet st{};
    st.fillCount = kFills;
    st.fillTableOffset = table - set;
    st.lineCount = 0;
    st.lineStylesOffset = listsEnd - set;
    st.bitmapCount = kFills;
    st.gradientCount = 0;
    st.bitmapListOffset = bitmapList - set;
    st.gradientListOffset = listsEnd - set;
    st.zero[0] = 4;
    st.zero[1] = 1;
    st.zero[2] = 0;
    // Edge and change offsets are measured from the edge run inside the style set, not from the
    // set's start.
    uint32_t run = set + static_cast<uint32_t>(offsetof(StyleSet, edges));
    st.edges.fillsUsed = 1;
    st.edges.maxLineWidth = 0;
    st.edges.edgeCount = kEdges;
    st.edges.changeCount = 1;
    st.edges.edgesOffset = edges - run;
    st.edges.changesOffset = changes - run;
    std::memcpy(block + set, &st, sizeof st);
    for (uint32_t i = 0; i < kFills; ++i) {
        uint32_t at = fills + i * fillSize;
        uint32_t entry = at - set;
        std::memcpy(block + table + 4 * i, &entry, 4);
        VisBitmapFill f{};
        f.head.kind = kVisFillBitmap;
        f.alpha = 255;
        f.clipped = 1;
        // Fill 0 carries the 0xFFFF bitmap id and fill 1 bitmap 1; each entry in the bitmap list
        // names its fill by index.
        f.bitmapId = i == 0 ? 0xFFFF : kPictureBitmapId;
        f.fillIndex = static_cast<uint16_t>(i);
        basic_types_matrixIdentity(&f.matrix);
        std::memcpy(block + at, &f, sizeof f);
        uint16_t index = static_cast<uint16_t>(i);
        std::memcpy(block + bitmapList + 2 * i, &index, 2);
    }
    // Sixteen units to a bitmap pixel: 100 x 50 pixels gives corners (0,0), (1600,0), (1600,800),
    // (0,800).
    int32_t x = 16 * w;
    int32_t y = 16 * h;
    const int32_t corners[kEdges + 1][2] = {{0, 0}, {x, 0}, {x, y}, {0, y}, {0, 0}};
    for (uint32_t i = 0; i < kEdges; ++i) {
        ShapeEdge e{};
        e.straight = 1;
        e.x0 = corners[i][0];
        e.y0 = corners[i][1];
        e.x1 = corners[i + 1][0];
        e.y1 = corners[i + 1][1];
        // Straight edges still store a control point, set to the midpoint; e.g. from (1600,0) to
        // (1600,800) it is (1600,400).
        e.cx = e.x0 + (e.x1 - e.x0) / 2;
        e.cy = e.y0 + (e.y1 - e.y0) / 2;
        std::memcpy(block + edges + i * sizeof(ShapeEdge), &e, sizeof e);
    }
    StyleChange change{};
    // One change covering edges 0 to 3: nothing on side 0, fill 1 on side 1, no line style.
    change.endIndex = kEdges;
    change.fillStyle0 = 0xFFFF;
    change.fillStyle1 = 1;
    change.lineStyle = 0xFFFF;
    std::memcpy(block + changes, &change, sizeof change);
    return 0;
}

}  // namespace

// Turns a whole JPEG, PNG or GIF file into a movie: bitmap 1, shape 2 filled by it and, when not
// decoding now, an actor of shape 2 at depth 1.
int32_t qva_parserDecodeImageMovie(ParseContext* c, ByteStream* stream, uint32_t kind)
{
    // The length a tag body would have with a two-byte id in front of the whole file.
    qva_streamSeek(stream, 0, QVWA_SEEK_END);
    int32_t size = qva_streamTell(stream);
    qva_streamSeek(stream, 0, QVWA_SEEK_SET);
    if (size < 0 || uint32_t(size) > 0xFFFFFFFFu - kIdBytes) {
        return kOther;
    }
    // File size plus 2, the length a tag body would have with an id in front; the JPEG path reads
    // the file's first two bytes as that id.
    uint32_t length = uint32_t(size) + kIdBytes;
    int32_t r = 0;
    // The JPEG file goes through DefineBitsJPEG2, which spots the FF D8 start and defines bitmap
    // 1.
    if (kind == QVA_SLOT_JPEG) {
        r = qva_parserImageDefineBitsJpeg2(c, stream, length, 0);
    } else if (kind == QVA_SLOT_PNG || kind == QVA_SLOT_GIF) {
        PictureSource source = {kind == QVA_SLOT_PNG ? QVA_PICTURE_PNG : QVA_PICTURE_GIF, kJpegDepth};
        r = qva_parserImageFileDefine(c, stream, 0, length, &source);
    } else {
        QV_ASSERT(kModule, __LINE__);
        // An unknown slot kind asserts and returns 0 with nothing defined.
        return 0;
    }
    if (r == kMemory) {
        return kMemory;
    }
    // Failures other than memory are reported and the call still returns 1.
    if (r < 0) {
        qv_knlReportError(c->heap, kData, "Image Parsing Error");
        return 1;
    }
    qva_streamSeek(stream, 0, QVWA_SEEK_SET);
    // Shape 2 is deferred or built like any definition: 0 means build it now, 1 means it was
    // deferred, negative is an error.
    r = qva_cacheDeferDefinition(c, stream, kPictureShapeId, QVA_CHAR_SHAPE, length, 0);
    if (r < 0) {
        return r;
    }
    // Shape 2 is built only when the deferral call asks for it now.
    if (r == 0) {
        r = pictureShape(c);
        if (r < 0) {
            return r;
        }
    }
    // Places the actor only when not decoding now; a missing pool or failed placement is a memory
    // error.
    if (c->parseNow == 0) {
        ActorImage image;
        std::memset(static_cast<void*>(&image), 0, sizeof image);
        image.characterId = kPictureShapeId;
        image.depth = kPictureDepth;
        image.scriptSeq = 0xFFFFFFFFu;
        basic_types_matrixIdentity(&image.matrix);
        // Bounds start with minimum above maximum, an empty rectangle.
        image.worldBounds = Rect16{32767, 32767, -32768, -32768};
        image.flags = QVA_ACTOR_MATRIX;
        image.slot = c->currentSlot;
        if (c->pool == nullptr || qva_actorsPoolPlaceActor(c->pool, &image, QVA_PLACE_STATE_CHILD) == nullptr) {
            return kMemory;
        }
    }
    return 1;
}
