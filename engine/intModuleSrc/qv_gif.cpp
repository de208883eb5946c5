// GIF decoder (see qv_gif.h).
#include "qv_gif.h"

#include <cstring>

#include "qv_knl_memory.h"

namespace {

// Introducer bytes that the block scan dispatches on. 0xF9 is the only extension label whose
// fields are parsed; every other extension is skipped.
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
// Bounds the stack arrays used for palettes and the size of the grey ramp. A table-size field
// cannot exceed 256 entries (1 << 8).
constexpr uint32_t kMaxColors = 256;
constexpr uint32_t kScreenDescriptorBytes = 7;
constexpr uint32_t kImageDescriptorBytes = 9;
// Zeroed bytes allocated past the gathered image data in qv_gifDecodeFrame.
constexpr uint32_t kDataSlack = 3;
// The LZW code width starts at minCodeSize + 1 and stops growing at 12 bits.
constexpr uint32_t kMaxCodeBits = 12;
// Marks "no previous code", both at the start of the data and after each clear code.
constexpr uint32_t kNoCode = 0xFFFFFFFFu;

// Little-endian 16-bit read. For example, bytes 0x40 0x01 give 320.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

EngineHandle* heapOf(GifDecoder* d) { return d->holder->heap; }

// Frees every node of both lists and zeroes the counts but keeps the state record itself, so a
// rescan starts from empty lists.
void freeLists(GifDecoder* d)
{
    GifState* s = d->state;
    while (s->images != nullptr) {
        GifImage* next = s->images->next;
        qv_knlFree(heapOf(d), s->images);
        s->images = next;
    }
    while (s->extensions != nullptr) {
        GifControlExt* next = s->extensions->next;
        qv_knlFree(heapOf(d), s->extensions);
        s->extensions = next;
    }
    s->imageCount = 0;
    s->extensionCount = 0;
}

void freeState(GifDecoder* d)
{
    // Does nothing when there is no state. Clearing d->state lets ensureHeader read the header
    // again, but only while no error is recorded.
    if (d->state != nullptr) {
        freeLists(d);
        qv_knlFree(heapOf(d), d->state);
        d->state = nullptr;
    }
}

// Records a bad file and fails.
int32_t bad(GifDecoder* d)
{
    // Keeps the first recorded error, so an earlier QV_GIF_NO_MEMORY is not replaced by
    // QV_GIF_BAD. The recorded code is what the caller returns.
    if (d->error == 0) {
        d->error = QV_GIF_BAD;
    }
    return d->error;
}

int32_t ensureHeader(GifDecoder* d)
{
    // The header is read lazily, once per state. A failed read leaves state null with the error
    // set, so later calls return that error instead of retrying.
    if (d->state != nullptr) {
        return QV_GIF_OK;
    }
    if (d->error != 0) {
        return d->error;
    }
    return qv_gifReadHeader(d);
}

int32_t ensureScan(GifDecoder* d)
{
    int32_t r = ensureHeader(d);
    if (r != QV_GIF_OK) {
        return r;
    }
    if (!d->state->scanned) {
        r = qv_gifScanBlocks(d);
        // Set before r is checked, so a failed scan is not repeated and keeps whatever partial
        // lists it built.
        d->state->scanned = 1;
        if (r != QV_GIF_OK) {
            return r;
        }
    }
    // Any error recorded so far, including one from an earlier decode, makes this and every later
    // scanning call fail with it.
    if (d->error != 0) {
        return d->error;
    }
    return d->state->imageCount > 0 ? QV_GIF_OK : QV_GIF_FAILED;
}

// Skips sub-blocks up to the terminating size 0; the sum of their sizes in *total.
bool skipSubBlocks(GifDecoder* d, uint32_t* total)
{
    // Each sub-block is a size byte followed by that many bytes. For example, sizes 255, 10, 0
    // give *total = 265 and leave the stream just past the 0.
    uint32_t sum = 0;
    for (;;) {
        uint8_t size = 0;
        if (qv_gifRead(d, &size, 1) != 1) {
            return false;
        }
        if (size == 0) {
            break;
        }
        // qv_gifSeek checks where it lands, so a sub-block running past the end of the file fails
        // here.
        if (qv_gifSeek(d, size, QVWA_SEEK_CUR) < 0) {
            return false;
        }
        sum += size;
    }
    if (total != nullptr) {
        *total = sum;
    }
    return true;
}

// Next row of an interlaced image: the four passes, each passed over when it has no row.
bool nextInterlacedRow(uint32_t* y, uint32_t* pass, uint32_t height)
{
    // With a height of 5 the rows come out as 0, 4, 2, 1, 3. After row 3, 3 + 2 = 5 exceeds the
    // last pass, so the function returns false.
    static constexpr uint8_t kStart[4] = {0, 4, 2, 1};
    static constexpr uint8_t kStep[4] = {8, 8, 4, 2};
    *y += kStep[*pass];
    while (*y >= height) {
        *pass += 1;
        if (*pass >= 4) {
            return false;
        }
        *y = kStart[*pass];
    }
    return true;
}

// Capacity is left as it is. growTables sets it again after installing the new arrays.
void freeTables(EngineHandle* heap, GifLzwTables* t)
{
    qv_knlFree(heap, t->prefix);
    qv_knlFree(heap, t->suffix);
    qv_knlFree(heap, t->stack);
    t->prefix = nullptr;
    t->suffix = nullptr;
    t->stack = nullptr;
}

// Grows the arrays by 2048 entries, copying their contents. 0 past 10240 or out of memory.
int32_t growTables(GifDecoder* d, GifLzwTables* t)
{
    // Starting from capacity 0, successive calls give 2048, 4096 and so on up to 10240; the next
    // would be 12288 and is refused. Past the maximum no error is recorded. On an allocation
    // failure, qv_gifAllocChecked has already recorded QV_GIF_NO_MEMORY, and t is left unchanged.
    uint32_t capacity = t->capacity + QV_GIF_LZW_GROWTH;
    if (capacity > QV_GIF_LZW_MAX_ENTRIES) {
        return 0;
    }
    // prefix holds 2 bytes per entry. stack has one extra byte so that a chain as long as the
    // table plus its literal fits.
    uint16_t* prefix = static_cast<uint16_t*>(qv_gifAllocChecked(d, capacity * 2));
    uint8_t* suffix = static_cast<uint8_t*>(qv_gifAllocChecked(d, capacity));
    uint8_t* stack = static_cast<uint8_t*>(qv_gifAllocChecked(d, capacity + 1));
    if (prefix == nullptr || suffix == nullptr || stack == nullptr) {
        qv_knlFree(heapOf(d), prefix);
        qv_knlFree(heapOf(d), suffix);
        qv_knlFree(heapOf(d), stack);
        return 0;
    }
    // Zero-filled so that entries not yet defined read as 0 instead of leftover heap bytes.
    std::memset(prefix, 0, capacity * 2);
    std::memset(suffix, 0, capacity);
    std::memset(stack, 0, capacity + 1);
    if (t->capacity > 0) {
        std::memcpy(prefix, t->prefix, t->capacity * 2);
        std::memcpy(suffix, t->suffix, t->capacity);
        std::memcpy(stack, t->stack, t->capacity + 1);
    }
    freeTables(heapOf(d), t);
    t->prefix = prefix;
    t->suffix = suffix;
    t->stack = stack;
    t->capacity = capacity;
    return 1;
}

} // namespace

uint32_t qv_gifPackedField(uint8_t b, uint32_t selector)
{
    // Pulls one field out of a packed byte. The size fields encode 2^(n+1) entries: b & 7 = 0
    // gives 2 entries, and 7 gives 256. Colour resolution is stored minus one. An unknown selector
    // gives 0.
    switch (selector) {
    case QV_GIF_GCE_DISPOSAL:
        return (b & 0x1C) >> 2;
    case QV_GIF_GCE_USER_INPUT:
        return (b & 2) >> 1;
    case QV_GIF_GCE_TRANSPARENT:
        return b & 1;
    case QV_GIF_GLOBAL_TABLE_FLAG:
    case QV_GIF_LOCAL_TABLE_FLAG:
        return b >> 7;
    case QV_GIF_COLOR_RESOLUTION:
        return ((b & 0x70) >> 4) + 1;
    case QV_GIF_SCREEN_SORT:
        return (b & 8) >> 3;
    case QV_GIF_GLOBAL_TABLE_SIZE:
    case QV_GIF_LOCAL_TABLE_SIZE:
        return 1u << ((b & 7) + 1);
    case QV_GIF_INTERLACE:
        return (b & 0x40) >> 6;
    case QV_GIF_IMAGE_SORT:
        return (b & 0x20) >> 5;
    default:
        return 0;
    }
}

int32_t qv_gifRead(GifDecoder* d, void* buffer, uint32_t n)
{
    // A short read counts as a bad file: QV_GIF_BAD is recorded and -1 returned, so callers only
    // test for < 0.
    int32_t got = qva_streamRead(d->holder->stream, buffer, n);
    if (got != int32_t(n)) {
        bad(d);
        return -1;
    }
    return got;
}

int32_t qv_gifSeek(GifDecoder* d, int32_t offset, int32_t whence)
{
    ByteStream* s = d->holder->stream;
    // The absolute target is computed in 64 bits from the start, the current position or the end.
    // A target outside 0..INT32_MAX fails before the stream is moved. On success the absolute
    // position is returned.
    int64_t target = offset;
    if (whence == QVWA_SEEK_CUR) {
        target += qva_streamTell(s);
    } else if (whence == QVWA_SEEK_END) {
        if (qva_streamSeek(s, 0, QVWA_SEEK_END) < 0) {
            bad(d);
            return -1;
        }
        target += qva_streamTell(s);
    }
    if (target < 0 || target > INT32_MAX) {
        bad(d);
        return -1;
    }
    // The seek's own result is not consulted. The position check below decides success instead.
    qva_streamSeek(s, static_cast<int32_t>(target), QVWA_SEEK_SET);
    // The stream clamps at its end: landing elsewhere is a failed seek.
    if (qva_streamTell(s) != target) {
        bad(d);
        return -1;
    }
    return static_cast<int32_t>(target);
}

int32_t qv_gifTell(GifDecoder* d)
{
    // A negative position records a bad file and is returned unchanged for the caller to test.
    int32_t position = qva_streamTell(d->holder->stream);
    if (position < 0) {
        bad(d);
    }
    return position;
}

void* qv_gifAllocChecked(GifDecoder* d, uint32_t size)
{
    // On failure this records QV_GIF_NO_MEMORY unconditionally, replacing any earlier error code.
    void* p = qv_knlMalloc(heapOf(d), size);
    if (p == nullptr) {
        d->error = QV_GIF_NO_MEMORY;
    }
    return p;
}

GifDecoder* qv_gifCreate(GifHolder* holder)
{
    // Nothing is read here: the header and block scan are deferred to the first query. Returns
    // null when the heap cannot supply the record.
    GifDecoder* d = static_cast<GifDecoder*>(qv_knlMalloc(holder->heap, sizeof(GifDecoder)));
    if (d != nullptr) {
        d->holder = holder;
        d->state = nullptr;
        d->error = 0;
    }
    return d;
}

int32_t qv_gifReadHeader(GifDecoder* d)
{
    // The state is installed before any reading so that every failure path can release it through
    // freeState.
    GifState* s = static_cast<GifState*>(qv_gifAllocChecked(d, sizeof(GifState)));
    if (s == nullptr) {
        return d->error;
    }
    std::memset(s, 0, sizeof(*s));
    d->state = s;
    int32_t end = qv_gifSeek(d, 0, QVWA_SEEK_END);
    uint8_t b[kScreenDescriptorBytes];
    // Requires a file of at least QV_GIF_MIN_FILE (16) bytes. A failed seek to the end gives -1
    // and also fails here.
    if (end < int32_t(QV_GIF_MIN_FILE) || qv_gifSeek(d, 0, QVWA_SEEK_SET) < 0) {
        bad(d);
        freeState(d);
        return d->error;
    }
    s->fileSize = uint32_t(end);
    uint8_t sig[6];
    // Only the first four bytes "GIF8" are checked. The next two signature bytes are stored as
    // read.
    if (qv_gifRead(d, sig, 6) < 0 || std::memcmp(sig, "GIF8", 4) != 0 ||
        qv_gifRead(d, b, kScreenDescriptorBytes) < 0) {
        bad(d);
        freeState(d);
        return d->error;
    }
    std::memcpy(s->signature, sig, 3);
    std::memcpy(s->version, sig + 3, 3);
    s->screenWidth = le16(b);
    s->screenHeight = le16(b + 2);
    s->packed = b[4];
    s->backgroundIndex = b[5];
    s->aspect = b[6];
    s->firstBlockOffset = QV_GIF_HEADER_END;
    if (qv_gifPackedField(s->packed, QV_GIF_GLOBAL_TABLE_FLAG)) {
        s->globalTableOffset = QV_GIF_HEADER_END;
        s->globalTableSize = qv_gifPackedField(s->packed, QV_GIF_GLOBAL_TABLE_SIZE);
        // The global table follows the 13-byte header. For example, 256 entries put the first
        // block at 13 + 768 = 781.
        s->firstBlockOffset = QV_GIF_HEADER_END + 3 * s->globalTableSize;
    }
    return QV_GIF_OK;
}

int32_t qv_gifScanBlocks(GifDecoder* d)
{
    // Rebuilds both lists from the first block. Each pass reads one block, then takes the stream
    // position as the next expected offset. The walk stops at the trailer, at the end of the file,
    // or when the stream is not where the last block left it. An unknown introducer fails as a bad
    // file.
    GifState* s = d->state;
    freeLists(d);
    GifImage* lastImage = nullptr;
    GifControlExt* lastExt = nullptr;
    GifControlExt* pending = nullptr;
    uint32_t expected = s->firstBlockOffset;
    if (qv_gifSeek(d, int32_t(expected), QVWA_SEEK_SET) < 0) {
        return d->error;
    }
    while (expected < s->fileSize && uint32_t(qv_gifTell(d)) == expected) {
        uint8_t introducer = 0;
        if (qv_gifRead(d, &introducer, 1) < 0) {
            return d->error;
        }
        if (introducer == kTrailer) {
            break;
        }
        if (introducer == kExtension) {
            uint8_t head[2];
            if (qv_gifRead(d, head, 2) < 0) {
                return d->error;
            }
            GifControlExt* e = static_cast<GifControlExt*>(qv_gifAllocChecked(d, sizeof(GifControlExt)));
            if (e == nullptr) {
                return d->error;
            }
            std::memset(e, 0, sizeof(*e));
            e->offset = expected;
            e->blockSize = head[1];
            (lastExt != nullptr ? lastExt->next : s->extensions) = e;
            lastExt = e;
            s->extensionCount += 1;
            // Only a graphic control block of at least 4 bytes is parsed: its first four bytes are
            // read and the rest of the fixed block skipped. Other extensions are skipped whole,
            // then their sub-blocks.
            if (head[0] == kGraphicControlLabel && head[1] >= 4) {
                uint8_t g[4];
                if (qv_gifRead(d, g, 4) < 0 || qv_gifSeek(d, head[1] - 4, QVWA_SEEK_CUR) < 0) {
                    return d->error;
                }
                e->isGraphicControl = 1;
                e->packed = g[0];
                e->delay = le16(g + 1);
                e->transparentIndex = g[3];
                // The pending control goes to the next image only. A second one before that image
                // replaces it.
                pending = e;
            } else if (qv_gifSeek(d, head[1], QVWA_SEEK_CUR) < 0) {
                return d->error;
            }
            if (!skipSubBlocks(d, nullptr)) {
                return d->error;
            }
        } else if (introducer == kImageDescriptor) {
            uint8_t b[kImageDescriptorBytes];
            if (qv_gifRead(d, b, kImageDescriptorBytes) < 0) {
                return d->error;
            }
            GifImage* img = static_cast<GifImage*>(qv_gifAllocChecked(d, sizeof(GifImage)));
            if (img == nullptr) {
                return d->error;
            }
            std::memset(img, 0, sizeof(*img));
            img->left = le16(b);
            img->top = le16(b + 2);
            img->width = le16(b + 4);
            img->height = le16(b + 6);
            img->packed = b[8];
            // Offset after the introducer and the 9 descriptor bytes. For example, an image at 781
            // with a 32-entry local table has its table at 791, its code-size byte at 887 and its
            // data at 888.
            uint32_t position = expected + 1 + kImageDescriptorBytes;
            if (qv_gifPackedField(img->packed, QV_GIF_LOCAL_TABLE_FLAG)) {
                img->localTableOffset = position;
                img->localTableSize = qv_gifPackedField(img->packed, QV_GIF_LOCAL_TABLE_SIZE);
                position += 3 * img->localTableSize;
                if (qv_gifSeek(d, int32_t(position), QVWA_SEEK_SET) < 0) {
                    qv_knlFree(heapOf(d), img);
                    return d->error;
                }
            }
            // The position check confirms the stream sits right after the code-size byte where the
            // offsets predict.
            if (qv_gifRead(d, &img->minCodeSize, 1) < 0 || uint32_t(qv_gifTell(d)) != position + 1) {
                qv_knlFree(heapOf(d), img);
                return bad(d);
            }
            img->dataOffset = position + 1;
            if (!skipSubBlocks(d, &img->dataLength)) {
                qv_knlFree(heapOf(d), img);
                return d->error;
            }
            // An image is numbered only once it has been scanned completely, so numbers run 1, 2,
            // ... without gaps. A failed image is freed and never listed.
            s->imageCount += 1;
            img->number = s->imageCount;
            img->control = pending;
            pending = nullptr;
            (lastImage != nullptr ? lastImage->next : s->images) = img;
            lastImage = img;
        } else {
            return bad(d);
        }
        int32_t here = qv_gifTell(d);
        if (here < 0) {
            return d->error;
        }
        expected = uint32_t(here);
    }
    return s->imageCount > 0 ? QV_GIF_OK : QV_GIF_FAILED;
}

// Reads the header only. imageCount stays 0 until a call that scans, such as qv_gifHasControlExt
// or qv_gifDecodeImage.
int32_t qv_gifGetInfo(GifDecoder* d, GifInfo* info)
{
    int32_t r = ensureHeader(d);
    if (r != QV_GIF_OK) {
        return r;
    }
    info->width = d->state->screenWidth;
    info->height = d->state->screenHeight;
    info->imageCount = d->state->imageCount;
    return QV_GIF_OK;
}

static GifImage* findImage(GifDecoder* d, uint32_t n)
{
    // Linear search by number. Returns null for 0 or for a number past the count.
    for (GifImage* i = d->state->images; i != nullptr; i = i->next) {
        if (i->number == n) {
            return i;
        }
    }
    return nullptr;
}

int32_t qv_gifHasControlExt(GifDecoder* d, uint32_t n)
{
    // Scan errors are returned unchanged. An unknown image number gives QV_GIF_FAILED (-1).
    int32_t r = ensureScan(d);
    if (r != QV_GIF_OK) {
        return r;
    }
    GifImage* img = findImage(d, n);
    if (img == nullptr) {
        return QV_GIF_FAILED;
    }
    return img->control != nullptr ? 1 : 0;
}

uint32_t qv_gifPalette565(GifDecoder* d, const GifImage* image, uint16_t* palette)
{
    // A local table takes precedence over the global one. With neither, 256 grey levels are used.
    // palette must hold 256 entries.
    uint32_t offset = 0;
    uint32_t count = 0;
    if (image->localTableSize > 0) {
        offset = image->localTableOffset;
        count = image->localTableSize;
    } else if (d->state->globalTableSize > 0) {
        offset = d->state->globalTableOffset;
        count = d->state->globalTableSize;
    }
    uint8_t rgb[3 * kMaxColors];
    if (count == 0) {
        count = kMaxColors;
        for (uint32_t i = 0; i < kMaxColors; ++i) {
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
        }
    } else if (qv_gifSeek(d, int32_t(offset), QVWA_SEEK_SET) < 0 || qv_gifRead(d, rgb, 3 * count) < 0) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // Packs to RGB565: red's top 5 bits, green's top 6, blue's top 5. For example, (255, 128,
        // 0) gives high = 0xF8 | 4 = 0xFC and low = 0x00, which is 0xFC00.
        uint8_t low = static_cast<uint8_t>(((g << 3) & 0xE0) | (b >> 3));
        uint8_t high = static_cast<uint8_t>((r & 0xF8) | (g >> 5));
        palette[i] = static_cast<uint16_t>(low | (high << 8));
    }
    return count;
}

int32_t qv_gifLzwDecode(GifDecoder* d, const GifImage* image, const uint8_t* data,
                        uint32_t dataLength, const uint16_t* palette, uint32_t paletteCount,
                        int32_t transparent, uint32_t alpha, uint8_t* output)
{
    // Codes are read least-significant bit first. Each pixel lands at its image offset plus
    // left/top, clipped to the logical screen. A written pixel is an optional 0xFF then RGB565 low
    // byte, high byte. Transparent or clipped pixels leave the caller's bytes untouched.
    GifState* s = d->state;
    uint32_t minSize = image->minCodeSize;
    // At the limit of 11, clear is 2048 and codes start at 12 bits, the maximum width.
    if (minSize > QV_GIF_MAX_MIN_CODE_SIZE) {
        bad(d);
        return 0;
    }
    GifLzwTables t = {0, nullptr, nullptr, nullptr};
    if (!growTables(d, &t)) {
        return 0;
    }
    // For minSize 2: clear = 4, end = 5, the first free entry is 6, and codes are 3 bits wide
    // until next reaches 8.
    const uint32_t clear = 1u << minSize;
    const uint32_t end = clear + 1;
    uint32_t next = clear + 2;
    uint32_t size = minSize + 1;
    uint32_t previous = kNoCode;
    const uint64_t totalBits = uint64_t(dataLength) * 8;
    uint64_t bitPosition = 0;
    const uint64_t totalPixels = uint64_t(image->width) * image->height;
    uint64_t produced = 0;
    const uint32_t pixelSize = (alpha ? 1 : 0) + 2;
    const bool interlaced = qv_gifPackedField(image->packed, QV_GIF_INTERLACE) != 0;
    uint32_t x = 0, y = 0, pass = 0;
    int32_t result = 1;
    for (;;) {
        // Running out of bits is not an error. Pixels never reached keep the caller's contents and
        // the result stays 1.
        if (produced >= totalPixels || bitPosition + size > totalBits) {
            break;
        }
        uint32_t code = 0;
        for (uint32_t i = 0; i < size; ++i, ++bitPosition) {
            // For example, with a width of 3 and a first byte of 0x8C, bits 0–2 give code 4 and
            // bits 3–5 give code 1.
            code |= uint32_t((data[bitPosition >> 3] >> (bitPosition & 7)) & 1u) << i;
        }
        // Resetting next makes older entries unreachable without clearing them.
        if (code == clear) {
            size = minSize + 1;
            next = clear + 2;
            previous = kNoCode;
            continue;
        }
        if (code == end) {
            break;
        }
        // A code beyond the next free one, or an undefined code with no previous string,
        // cannot be expanded: the data ends there.
        if (code > next || (code >= next && previous == kNoCode) || code == end) {
            break;
        }
        uint32_t depth = 0;
        // A code equal to next is previous's string plus its own first byte, so previous is
        // expanded and one extra pixel is added below.
        uint32_t c = code >= next ? previous : code;
        bool ok = true;
        // Follows the prefix chain, pushing suffixes, until a literal below clear is reached. The
        // stack grows when a chain is longer than the tables.
        while (c >= clear) {
            if (c == clear || c == end || c >= next) {
                ok = false;   // a chain through an undefined entry
                break;
            }
            if (depth >= t.capacity && !growTables(d, &t)) {
                result = 0;
                break;
            }
            t.stack[depth++] = t.suffix[c];
            c = t.prefix[c];
        }
        if (!ok || result == 0) {
            break;
        }
        if (depth >= t.capacity && !growTables(d, &t)) {
            result = 0;
            break;
        }
        t.stack[depth++] = static_cast<uint8_t>(c);
        uint8_t first = static_cast<uint8_t>(c);
        // The stack holds the string last pixel first; an undefined code repeats its first.
        uint32_t extra = code >= next ? 1 : 0;
        // Each code after the first since a clear defines one entry: previous's string plus the
        // first byte of this one.
        if (previous != kNoCode) {
            if (next >= t.capacity && !growTables(d, &t)) {
                result = 0;
                break;
            }
            t.prefix[next] = static_cast<uint16_t>(previous);
            t.suffix[next] = first;
            next += 1;
            // The width grows when next reaches 2^size, for example to 4 bits at next = 8, and is
            // capped at 12.
            if (next >= (1u << size) && size < kMaxCodeBits) {
                size += 1;
            }
        }
        for (uint32_t k = 0; k < depth + extra && produced < totalPixels; ++k) {
            // The stack is popped in reverse so the string's first pixel comes out first. The
            // extra pixel repeats the first byte.
            uint8_t index = k < depth ? t.stack[depth - 1 - k] : first;
            uint32_t ox = uint32_t(image->left) + x;
            uint32_t oy = uint32_t(image->top) + y;
            // transparent is -1 when there is no transparent index, and no byte value equals it.
            if (int32_t(index) != transparent && ox < s->screenWidth && oy < s->screenHeight) {
                uint8_t* out = output + (uint64_t(oy) * s->screenWidth + ox) * pixelSize;
                // An index past the table gives 0, which is black.
                uint16_t color = index < paletteCount ? palette[index] : 0;
                if (alpha) {
                    *out++ = 0xFF;
                }
                out[0] = static_cast<uint8_t>(color & 0xFF);
                out[1] = static_cast<uint8_t>(color >> 8);
            }
            produced += 1;
            if (++x >= image->width) {
                x = 0;
                if (interlaced) {
                    if (!nextInterlacedRow(&y, &pass, image->height)) {
                        // Past the last interlaced row, marking all pixels produced ends both
                        // loops.
                        produced = totalPixels;
                    }
                } else {
                    y += 1;
                }
            }
        }
        previous = code;
    }
    // The tables are released on every exit. result is 0 only when table growth failed.
    freeTables(heapOf(d), &t);
    return result;
}

int32_t qv_gifDecodeFrame(GifDecoder* d, uint32_t n, uint32_t alpha, uint8_t* output)
{
    // Gathers the image's sub-blocks into one contiguous buffer and hands it to the LZW decoder.
    // Returns 0 when the image, palette, buffer or any read fails; the error is recorded by the
    // failing call.
    GifImage* img = findImage(d, n);
    if (img == nullptr) {
        return 0;
    }
    uint16_t palette[kMaxColors];
    uint32_t count = qv_gifPalette565(d, img, palette);
    if (count == 0) {
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(qv_gifAllocChecked(d, img->dataLength + kDataSlack));
    if (data == nullptr) {
        return 0;
    }
    std::memset(data, 0, img->dataLength + kDataSlack);
    uint32_t filled = 0;
    bool ok = qv_gifSeek(d, int32_t(img->dataOffset), QVWA_SEEK_SET) >= 0;
    while (ok) {
        uint8_t size = 0;
        if (qv_gifRead(d, &size, 1) < 0) {
            ok = false;
            break;
        }
        if (size == 0) {
            break;
        }
        // Guards the buffer: the file now holds more data than the scan counted.
        if (size > img->dataLength - filled) {
            bad(d);   // more than the scan counted
            ok = false;
            break;
        }
        if (qv_gifRead(d, data + filled, size) < 0) {
            ok = false;
            break;
        }
        filled += size;
    }
    int32_t result = 0;
    if (ok) {
        int32_t transparent = -1;
        // The transparent index applies only when the attached control's transparency bit is set.
        if (img->control != nullptr && qv_gifPackedField(img->control->packed, QV_GIF_GCE_TRANSPARENT)) {
            transparent = img->control->transparentIndex;
        }
        result = qv_gifLzwDecode(d, img, data, filled, palette, count, transparent, alpha, output);
    }
    qv_knlFree(heapOf(d), data);
    return result;
}

int32_t qv_gifDecodeImage(GifDecoder* d, uint32_t n, uint32_t alpha, uint32_t bytesPerColor,
                          uint8_t* output)
{
    // Scans first if needed. Only 2 bytes per colour are accepted.
    int32_t r = ensureScan(d);
    if (r != QV_GIF_OK) {
        return r;
    }
    if (bytesPerColor != 2 || output == nullptr) {
        return QV_GIF_FAILED;
    }
    // An out-of-range n falls back to the first image. For example, n = 0 or n = 5 of 3 images
    // decodes image 1.
    if (n == 0 || n > d->state->imageCount) {
        n = 1;
    }
    if (qv_gifDecodeFrame(d, n, alpha, output) == 1) {
        return QV_GIF_OK;
    }
    // A decode that failed without recording an error, such as table growth past its limit, gives
    // QV_GIF_FAILED.
    return d->error != 0 ? d->error : QV_GIF_FAILED;
}

void qv_gifDestroy(GifDecoder* d)
{
    // Frees the state, both lists and the decoder itself. The holder and its stream belong to the
    // caller.
    if (d == nullptr) {
        return;
    }
    freeState(d);
    qv_knlFree(heapOf(d), d);
}
