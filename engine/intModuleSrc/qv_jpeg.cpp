// JPEG front over libjpeg (see qv_jpeg.h).
#include "qv_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "qv_knl_memory.h"

namespace {

// Every marker is 0xFF followed by a code byte. These are the codes the rewrite acts on.
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kSOF0 = 0xC0;
constexpr uint8_t kDHT = 0xC4;
constexpr uint8_t kDQT = 0xDB;
constexpr uint8_t kRST0 = 0xD0;
constexpr uint8_t kRST7 = 0xD7;
constexpr uint8_t kTEM = 0x01;
// The smallest APP1 length accepted as this header. 2 + 16 bytes makes up the 18 header bytes.
constexpr uint32_t kMlsMinSegment = 16;
constexpr uint32_t kMlsHeaderBytes = 18;   // marker, length, "MLS", quality, size, components
constexpr uint32_t kMlsComponents = 3;
// Offset of the quality byte that qv_jpegQualityTables reads. It is read from any input, not only
// from these headers.
constexpr uint32_t kQualityOffset = 7;
// The rewrite buffer is the input length plus this. The generated segments take 2 (SOI) + 138 (two
// DQT) + 19 (SOF0) + 432 (four DHT) + 14 (SOS) = 605 bytes, against the 18 header bytes they
// replace.
constexpr uint32_t kMaxRewriteGrowth = 1024;   // the segments an MLS header stands for fit
constexpr int32_t kErr = -1;

// ITU T.81 Tables K.1 and K.2, natural order.
constexpr uint16_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Zig-zag position -> natural index, with 16 entries of 63 behind for corrupt run lengths.
constexpr uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// ITU T.81 Annex K.3.
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumaAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChromaAcValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Each entry holds 17 counts (index 0 unused, since the writer copies bits + 1), the value list
// and its length. The order is luma DC, chroma DC, luma AC, chroma AC, matching class/id bytes
// 0x00, 0x01, 0x10, 0x11.
const JpegHuffSpec kStandardHuff[4] = {
    {{0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcValues, 12},
    {{0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcValues, 12},
    {{0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kLumaAcValues, 162},
    {{0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kChromaAcValues, 162},
};

// Precomputed quality tables for the common qualities 30, 50 and 75 (equal to the rule).
struct QualityCache {
    // Key of the cache entry. tables[0] is luma and tables[1] is chroma.
    uint8_t quality;
    JpegQuantTable tables[2];
};

constexpr int32_t qualityScale(uint32_t q)
{
    // Below 50 the scale is 5000/q; from 50 on it is 200 - 2q. So q = 30 gives 166, 50 gives 100
    // and 75 gives 50. q = 0 gives 5000, and q > 100 gives 0, which clamps every entry to 1.
    if (q < 1) {
        return 5000;
    }
    if (q > 100) {
        return 0;
    }
    return q < 50 ? int32_t(5000 / q) : int32_t(200 - 2 * q);
}

constexpr JpegQuantTable scaledTable(const uint16_t* base, int32_t scale)
{
    JpegQuantTable t{};
    for (uint32_t i = 0; i < QV_JPEG_QUANT_ENTRIES; ++i) {
        // Rounded percentage clamped to 1..255. For example, base 16 gives (800 + 50)/100 = 8 at q
        // = 75 and (2656 + 50)/100 = 27 at q = 30.
        int64_t v = (int64_t(base[i]) * scale + 50) / 100;
        t.entries[i] = static_cast<uint16_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
    }
    t.flag = 0;
    return t;
}

constexpr QualityCache kQualityCache[3] = {
    {30, {scaledTable(kLumaQuant, qualityScale(30)), scaledTable(kChromaQuant, qualityScale(30))}},
    {50, {scaledTable(kLumaQuant, qualityScale(50)), scaledTable(kChromaQuant, qualityScale(50))}},
    {75, {scaledTable(kLumaQuant, qualityScale(75)), scaledTable(kChromaQuant, qualityScale(75))}},
};

} // namespace

struct JpegErrorManager {
    // pub comes first so the library's err pointer can be cast back. jump points at the jmp_buf of
    // whichever caught function ran last; each one rebinds it.
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
};

struct JpegSource {
    // pub comes first so cinfo->src can be cast back. position minus the library's buffered bytes
    // is the count of bytes the library has consumed.
    jpeg_source_mgr pub;
    const uint8_t* data;
    uint32_t length;
    uint32_t position;      // bytes handed to the library
    uint8_t chunk[QV_JPEG_CHUNK];
    uint8_t eoi[2];
    uint8_t delivered;      // some data was handed over
    uint8_t fakeEoi;        // the data ran out and an EOI was made up
};

struct JpegDecompressor {
    // Lives inside the caller's record and holds one decode from start to finish. Library memory
    // aside, everything it owns is the rewritten copy.
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    JpegSource source;
    EngineHandle* heap;
    uint8_t* output;
    uint8_t* arena;
    uint32_t arenaSize;
    uint32_t arenaUsed;
    uint8_t* row;
    uint8_t* rewritten;     // the data as the library reads it (engine heap)
    uint32_t rewrittenLength;
    uint32_t width, height;
    uint32_t rowsDone;
    uint8_t created;        // the library's decompressor exists
    uint8_t failed;
};

namespace {

// Record blocks from the engine heap are only 4-byte aligned: the record sits at the first
// 16-byte boundary inside its block.
constexpr uint32_t kRecordAlign = 16;

JpegDecompressor* alignRecord(void* block)
{
    // Rounds up to the next 16-byte boundary. For example, a block at 0x1004 puts the record at
    // 0x1010. qv_jpegRecordSize adds 16 so the record still fits.
    uintptr_t p = reinterpret_cast<uintptr_t>(block);
    p = (p + kRecordAlign - 1) & ~uintptr_t(kRecordAlign - 1);
    return reinterpret_cast<JpegDecompressor*>(p);
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    JpegErrorManager* e = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Never returns to the library. It long-jumps to the frame that last stored jump.
    std::longjmp(*e->jump, 1);
}

// Warnings of a premature end are errors here: a cut image must fail.
void emitMessage(j_common_ptr cinfo, int level)
{
    // A negative level is a warning. Only these two warnings are escalated; every other message is
    // dropped without output.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        errorExit(cinfo);
    }
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

void destroyLibrary(JpegDecompressor* d)
{
    // The flags make this idempotent. The caller's record, arena and output are untouched.
    if (d->created) {
        jpeg_destroy_decompress(&d->cinfo);
        d->created = 0;
    }
    if (d->rewritten != nullptr) {
        qv_knlFree(d->heap, d->rewritten);
        d->rewritten = nullptr;
    }
}

// Appends helpers for the rewrite.
struct Writer {
    // Writes with no bounds checks. The rewrite sizes the buffer at the input length + 1024, which
    // covers both of its paths.
    uint8_t* p;
    uint32_t n;
    void byte(uint32_t b) { p[n++] = static_cast<uint8_t>(b); }
    void u16(uint32_t v)
    {
        byte(v >> 8);
        byte(v & 0xFF);
    }
    void bytes(const uint8_t* s, uint32_t k)
    {
        std::memcpy(p + n, s, k);
        n += k;
    }
};

bool markerHasLength(uint8_t m)
{
    // Standalone markers (SOI, EOI, TEM and RST0–RST7) carry no length field.
    return !(m == kSOI || m == kEOI || m == kTEM || (m >= kRST0 && m <= kRST7));
}

void writeMlsSegments(Writer& w, const uint8_t* data, const JpegDefaultTables* tables)
{
    // Builds a baseline stream from the 18-byte header: two 8-bit quantisation tables, an 8-bit
    // three-component SOF0, the four standard Huffman tables, and an SOS over all three
    // components. Byte pairs from offset 12 give each component a copied sampling byte and a
    // selector byte.
    const uint8_t* comp = data + 12;
    w.byte(kMarker);
    w.byte(kSOI);
    for (uint32_t t = 0; t < 2; ++t) {
        w.byte(kMarker);
        w.byte(kDQT);
        w.u16(2 + 1 + QV_JPEG_QUANT_ENTRIES);
        w.byte(t);
        for (uint32_t k = 0; k < QV_JPEG_QUANT_ENTRIES; ++k) {
            // Tables are stored in natural order and written in zig-zag order, with values capped
            // at 255 for 8-bit precision.
            uint16_t v = tables->quant[t]->entries[kNaturalOrder[k]];
            w.byte(v > 255 ? 255 : v);
        }
    }
    w.byte(kMarker);
    w.byte(kSOF0);
    w.u16(8 + 3 * kMlsComponents);
    w.byte(8);
    w.bytes(data + 8, 4);   // height, width
    w.byte(kMlsComponents);
    for (uint32_t c = 0; c < kMlsComponents; ++c) {
        w.byte(c + 1);
        w.byte(comp[2 * c]);
        // Bit 4 of the selector byte picks quantisation table 0 or 1.
        w.byte((comp[2 * c + 1] >> 4) & 1);
    }
    static constexpr uint8_t kClassId[4] = {0x00, 0x01, 0x10, 0x11};
    for (uint32_t t = 0; t < 4; ++t) {
        const JpegHuffSpec& h = tables->huff[t];
        w.byte(kMarker);
        w.byte(kDHT);
        w.u16(2 + 1 + 16 + h.valueCount);
        w.byte(kClassId[t]);
        w.bytes(h.bits + 1, 16);
        w.bytes(h.values, h.valueCount);
    }
    w.byte(kMarker);
    w.byte(kSOS);
    w.u16(6 + 2 * kMlsComponents);
    w.byte(kMlsComponents);
    for (uint32_t c = 0; c < kMlsComponents; ++c) {
        uint8_t sel = comp[2 * c + 1];
        w.byte(c + 1);
        // Bit 2 of the selector picks the DC table (high nibble) and bit 0 the AC table (low
        // nibble).
        w.byte((((sel >> 2) & 1) << 4) | (sel & 1));
    }
    // Spectral range 0..63 with no successive approximation, as a single baseline scan needs.
    w.byte(0);
    w.byte(63);
    w.byte(0);
}

} // namespace

// Includes 16 bytes of slack so alignRecord can move the record to a 16-byte boundary.
uint32_t qv_jpegRecordSize() { return uint32_t(sizeof(JpegDecompressor)) + kRecordAlign; }

void qv_jpegScaleQuantTable(const uint16_t* base, int32_t scale, JpegQuantTable* out)
{
    // Same rule as scaledTable, applied at run time for qualities outside the cache.
    for (uint32_t i = 0; i < QV_JPEG_QUANT_ENTRIES; ++i) {
        int64_t v = (int64_t(base[i]) * scale + 50) / 100;
        out->entries[i] = static_cast<uint16_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
    }
    out->flag = 0;
}


uint8_t qv_jpegQualityTables(JpegDefaultTables* tables, const uint8_t* data, uint32_t length,
                             uint8_t previousQuality)
{
    // Data shorter than 8 bytes gives quality 0. That gives a scale of 5000, which clamps every
    // entry to 255.
    uint8_t q = length > kQualityOffset ? data[kQualityOffset] : 0;
    // A repeat of the previous nonzero quality keeps the tables already filled in.
    if (previousQuality != 0 && q == previousQuality) {
        return q;
    }
    // 30, 50 and 75 come from tables made at compile time; they equal the rule's results.
    for (const QualityCache& c : kQualityCache) {
        if (c.quality == q) {
            *tables->quant[0] = c.tables[0];
            *tables->quant[1] = c.tables[1];
            tables->quality = q;
            return q;
        }
    }
    qv_jpegScaleQuantTable(kLumaQuant, qualityScale(q), tables->quant[0]);
    qv_jpegScaleQuantTable(kChromaQuant, qualityScale(q), tables->quant[1]);
    tables->quality = q;
    return q;
}

const JpegHuffSpec* qv_jpegDefaultHuffTable(JpegDecompressor*, uint32_t, uint32_t,
                                            const JpegHuffSpec** out, uint32_t selector)
{
    // Selectors are class << 4 | id: 0 and 1 are DC, 16 and 17 are AC. Any other selector gives
    // null.
    const JpegHuffSpec* t = nullptr;
    switch (selector) {
    case 0:
        t = &kStandardHuff[0];
        break;
    case 1:
        t = &kStandardHuff[1];
        break;
    case 16:
        t = &kStandardHuff[2];
        break;
    case 17:
        t = &kStandardHuff[3];
        break;
    default:
        break;
    }
    if (out != nullptr) {
        *out = t;
    }
    return t;
}

void qv_jpegInstallDefaultTables(JpegDefaultTables* tables)
{
    // Copies the four specs, whose value arrays stay shared, and the order table. The quantisation
    // tables are filled separately by qv_jpegQualityTables.
    for (uint32_t i = 0; i < 4; ++i) {
        tables->huff[i] = kStandardHuff[i];
    }
    tables->naturalOrder = kNaturalOrder;
}

void qv_jpegSetArena(uint8_t* arena, uint32_t size, JpegDecompressor* d)
{
    d->arena = arena;
    // With no arena the size is 0, so every arena allocation fails.
    d->arenaSize = arena != nullptr ? size : 0;
    d->arenaUsed = 0;
}

void* qv_jpegArenaAlloc(uint32_t size, JpegDecompressor* d)
{
    // Bump allocation rounded up to 4 bytes, so 10 takes 12. The rounding is done in 64 bits, and
    // arenaUsed never exceeds arenaSize, so the subtraction cannot wrap. Nothing is freed until
    // qv_jpegSetArena resets the arena.
    uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    if (d->arena == nullptr || rounded > d->arenaSize - d->arenaUsed) {
        return nullptr;
    }
    void* p = d->arena + d->arenaUsed;
    d->arenaUsed += static_cast<uint32_t>(rounded);
    return p;
}

uint8_t** qv_jpegArenaAllocRows(uint32_t rowSize, uint32_t rowCount, JpegDecompressor* d)
{
    uint64_t pointers = uint64_t(rowCount) * sizeof(uint8_t*);
    if (pointers > 0xFFFFFFFFu) {
        return nullptr;
    }
    // Pointer arrays want pointer alignment: round the bump position first.
    uint32_t pad = static_cast<uint32_t>((alignof(uint8_t*) -
                                          (reinterpret_cast<uintptr_t>(d->arena + d->arenaUsed) % alignof(uint8_t*))) %
                                         alignof(uint8_t*));
    // Pads to pointer alignment, for example 3 bytes when the position ends in ...5 with 8-byte
    // pointers. A failure partway leaves the arena bytes already taken consumed.
    if (pad > 0 && qv_jpegArenaAlloc(pad, d) == nullptr) {
        return nullptr;
    }
    uint8_t** rows = static_cast<uint8_t**>(qv_jpegArenaAlloc(static_cast<uint32_t>(pointers), d));
    if (rows == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < rowCount; ++i) {
        rows[i] = static_cast<uint8_t*>(qv_jpegArenaAlloc(rowSize, d));
        if (rows[i] == nullptr) {
            return nullptr;
        }
    }
    return rows;
}

uint8_t* qv_jpegRewrite(EngineHandle* heap, const uint8_t* data, uint32_t length,
                        const JpegDefaultTables* tables, uint32_t* outLength)
{
    // Ensures length + 1024 cannot overflow 32 bits.
    if (data == nullptr || length > 0xFFFFFFFFu - kMaxRewriteGrowth) {
        return nullptr;
    }
    // Returns a fresh heap copy that the library reads, in one of two forms. Either the header is
    // replaced by generated segments, or the marker segments before the first scan are normalised
    // and the rest is copied as is.
    uint8_t* out = static_cast<uint8_t*>(qv_knlMalloc(heap, length + kMaxRewriteGrowth));
    if (out == nullptr) {
        return nullptr;
    }
    Writer w{out, 0};
    uint32_t i = 0;
    // MLS: the segments the header stands for, then the entropy-coded data as it is.
    if (length >= kMlsHeaderBytes && data[0] == kMarker && data[1] == kAPP1 && std::memcmp(data + 4, "MLS", 3) == 0) {
        uint32_t segment = (uint32_t(data[2]) << 8) | data[3];
        // The header counts only when its length is at least 16 and the segment lies inside the
        // data. Otherwise the normal path handles the input. With segment 16, the entropy-coded
        // data starts at byte 18.
        if (segment >= kMlsMinSegment && 2 + segment <= length) {
            writeMlsSegments(w, data, tables);
            w.bytes(data + 2 + segment, length - 2 - segment);
            *outLength = w.n;
            return out;
        }
    }
    // A leading EOI (data that begins FF D9 FF D8) is dropped.
    if (length >= 4 && data[0] == kMarker && data[1] == kEOI && data[2] == kMarker && data[3] == kSOI) {
        i = 2;
    }
    bool seenSoi = false;
    bool seenFrame = false;
    // The walk stops at the first byte that does not start a marker.
    while (i + 1 < length && data[i] == kMarker) {
        uint8_t m = data[i + 1];
        if (m == kMarker) {
            ++i;   // fill byte
            continue;
        }
        if (m == kSOI) {
            if (!seenSoi) {
                w.byte(kMarker);
                w.byte(kSOI);
                seenSoi = true;
            }
            i += 2;   // a repeated SOI is dropped
            continue;
        }
        if (m == kEOI && !seenFrame) {
            i += 2;   // an EOI before the frame header is dropped
            continue;
        }
        // SOS, a standalone marker, a truncated length or a bad length ends the walk. Everything
        // from there on is copied unchanged.
        if (!markerHasLength(m) || m == kSOS || i + 4 > length) {
            break;
        }
        uint32_t segment = (uint32_t(data[i + 2]) << 8) | data[i + 3];
        if (segment < 2 || i + 2 + segment > length) {
            break;
        }
        // Frame-header codes 0xC0–0xCF, leaving out 0xC4, 0xC8 and 0xCC. Once one is seen, a later
        // EOI is no longer dropped.
        if ((m >= 0xC0 && m <= 0xCF) && m != kDHT && m != 0xC8 && m != 0xCC) {
            seenFrame = true;
        }
        w.bytes(data + i, 2 + segment);
        i += 2 + segment;
    }
    w.bytes(data + i, length - i);
    *outLength = w.n;
    return out;
}

void qv_jpegMemSource(JpegDecompressor* d)
{
    // Hands the whole buffer to the library on its first fill. The init and term callbacks do
    // nothing, and restart resync uses the library's standard routine.
    JpegSource* s = &d->source;
    s->pub.init_source = initSource;
    s->pub.fill_input_buffer = qv_jpegFillWhole;
    s->pub.skip_input_data = qv_jpegSkipInput;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = qv_jpegTermSource;
    s->pub.next_input_byte = nullptr;
    s->pub.bytes_in_buffer = 0;
    d->cinfo.src = &s->pub;
}

void qv_jpegChunkSource(JpegDecompressor* d)
{
    qv_jpegMemSource(d);
    // Same source, but data is copied into s->chunk at most QV_JPEG_CHUNK bytes at a time.
    d->source.pub.fill_input_buffer = qv_jpegFillChunk;
}

// No data left: an error before any data, a made-up EOI after.
static int fillEnd(j_decompress_ptr cinfo, JpegSource* s)
{
    // Once data has been delivered, the library gets a 2-byte EOI. fakeEoi records that this
    // happened.
    if (!s->delivered) {
        errorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    s->eoi[0] = kMarker;
    s->eoi[1] = kEOI;
    s->fakeEoi = 1;
    s->pub.next_input_byte = s->eoi;
    s->pub.bytes_in_buffer = 2;
    return TRUE;
}

int qv_jpegFillWhole(jpeg_decompress_struct* cinfo)
{
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (s->position >= s->length) {
        return fillEnd(cinfo, s);
    }
    s->pub.next_input_byte = s->data + s->position;
    s->pub.bytes_in_buffer = s->length - s->position;
    // position jumps to the end, so position minus bytes_in_buffer stays the consumed count.
    s->position = s->length;
    s->delivered = 1;
    return TRUE;
}

int qv_jpegFillChunk(jpeg_decompress_struct* cinfo)
{
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (s->position >= s->length) {
        return fillEnd(cinfo, s);
    }
    uint32_t n = s->length - s->position < QV_JPEG_CHUNK ? s->length - s->position : QV_JPEG_CHUNK;
    std::memcpy(s->chunk, s->data + s->position, n);
    s->position += n;
    s->pub.next_input_byte = s->chunk;
    s->pub.bytes_in_buffer = n;
    s->delivered = 1;
    return TRUE;
}

void qv_jpegSkipInput(jpeg_decompress_struct* cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
        // Skips across refills. Past the end, fillEnd keeps supplying the 2-byte EOI, so the
        // remaining count still falls.
        if (static_cast<size_t>(count) <= src->bytes_in_buffer) {
            src->next_input_byte += count;
            src->bytes_in_buffer -= static_cast<size_t>(count);
            return;
        }
        count -= static_cast<long>(src->bytes_in_buffer);
        src->bytes_in_buffer = 0;
        src->fill_input_buffer(cinfo);
    }
}

void qv_jpegTermSource(jpeg_decompress_struct*) {}

// Creates the library's decompressor over the rewritten data and reads the header. The
// caller's jump buffer catches the library's errors. No destructible objects live here.
static int32_t openLibrary(JpegDecompressor* d, std::jmp_buf* jump, bool chunked)
{
    // The error manager is set before the create call so that errors in create jump too. created
    // is set right after, so destroyLibrary releases the decompressor even if the header read
    // jumps out.
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = errorExit;
    d->err.pub.emit_message = emitMessage;
    d->err.pub.output_message = outputMessage;
    d->err.jump = jump;
    jpeg_create_decompress(&d->cinfo);
    d->created = 1;
    d->source.data = d->rewritten;
    d->source.length = d->rewrittenLength;
    if (chunked) {
        qv_jpegChunkSource(d);
    } else {
        qv_jpegMemSource(d);
    }
    if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) {
        return 0;
    }
    return 1;
}

static bool prepare(JpegDecompressor* d, EngineHandle* heap, const uint8_t* data, uint32_t length,
                    JpegDefaultTables* tables)
{
    // Zeroes the whole record, so arena, output, counters and flags start clear. Fails only when
    // the rewrite could not allocate.
    std::memset(d, 0, sizeof(*d));
    d->heap = heap;
    d->rewritten = qv_jpegRewrite(heap, data, length, tables, &d->rewrittenLength);
    return d->rewritten != nullptr;
}

int32_t qv_jpegReadInfo(EngineHandle* heap, const uint8_t* data, uint32_t length, void* record,
                        uint32_t* width, uint32_t* height, uint32_t* progressiveBlocks)
{
    // Uses its own stack quantisation tables and the chunked source, and releases the library
    // before returning whatever the outcome. Returns 1 only after a successful header read.
    JpegDecompressor* d = alignRecord(record);
    JpegQuantTable quant[2];
    JpegDefaultTables tables;
    std::memset(&tables, 0, sizeof(tables));
    tables.quant[0] = &quant[0];
    tables.quant[1] = &quant[1];
    qv_jpegInstallDefaultTables(&tables);
    qv_jpegQualityTables(&tables, data, length, 0);
    if (!prepare(d, heap, data, length, &tables)) {
        return 0;
    }
    std::jmp_buf jump;
    // volatile so that its value survives the long jump back to setjmp.
    volatile int32_t ok = 0;
    if (setjmp(jump) == 0) {
        if (openLibrary(d, &jump, true)) {
            *width = d->cinfo.image_width;
            *height = d->cinfo.image_height;
            uint32_t blocks = 0;
            if (jpeg_has_multiple_scans(&d->cinfo)) {
                uint32_t wb = (d->cinfo.image_width + 7) / 8;
                uint32_t hb = (d->cinfo.image_height + 7) / 8;
                for (int c = 0; c < d->cinfo.num_components; ++c) {
                    uint32_t h = d->cinfo.comp_info[c].h_samp_factor;
                    uint32_t v = d->cinfo.comp_info[c].v_samp_factor;
                    h = h == 0 ? 1 : h;
                    v = v == 0 ? 1 : v;
                    // Per component: ceil(ceil(w/8)/h) × ceil(ceil(h/8)/v) × 128. For example,
                    // 100×60 with h = v = 2 gives wb = 13 and hb = 8, so 7 × 4 × 128 = 3584.
                    blocks += ((wb + h - 1) / h) * ((hb + v - 1) / v) * 128;
                }
            }
            *progressiveBlocks = blocks;
            ok = 1;
        }
    }
    destroyLibrary(d);
    return ok;
}

// Header and decompression start at the depth, and the output row from the arena. No
// destructible objects live here (the library's errors long-jump to this frame).
static bool startCaught(JpegDecompressor* d, uint32_t depth, bool chunked)
{
    std::jmp_buf jump;
    volatile bool ok = false;
    if (setjmp(jump) == 0) {
        if (openLibrary(d, &jump, chunked)) {
            // Grey output for depth 8 or single-component images, RGB otherwise. The slow integer
            // DCT is used.
            d->cinfo.out_color_space = depth == 8 || d->cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
            d->cinfo.dct_method = JDCT_ISLOW;
            if (jpeg_start_decompress(&d->cinfo)) {
                d->width = d->cinfo.output_width;
                d->height = d->cinfo.output_height;
                uint64_t rowBytes = (depth == 32 || depth == 33) ? uint64_t(d->width) * 4
                                                                 : uint64_t(d->cinfo.output_components) * d->width;
                // The row comes from the arena: one too small for the image is an error.
                uint64_t need = rowBytes < uint64_t(d->width) * 3 ? uint64_t(d->width) * 3 : rowBytes;
                d->row = need <= 0xFFFFFFFFu ? static_cast<uint8_t*>(qv_jpegArenaAlloc(uint32_t(need), d)) : nullptr;
                ok = d->row != nullptr && d->width > 0 && d->height > 0;
            }
        }
    }
    return ok;
}

JpegDecompressor* qv_jpegStart(uint32_t length, const uint8_t* data, uint8_t* output,
                               uint8_t* arena, uint32_t arenaSize, uint32_t* width,
                               uint32_t* height, int32_t* error, JpegDefaultTables* tables,
                               void* record, uint32_t depth, JpegIncrementalState* incremental,
                               EngineHandle* heap)
{
    *error = 0;
    // Sequence for callers: Start, then ReadRows or ReadRowsFrom until every row is read, then
    // Finish. Any failure here releases the library and the copy, returns null and sets *error to
    // -1.
    JpegDecompressor* d = alignRecord(record);
    qv_jpegInstallDefaultTables(tables);
    qv_jpegQualityTables(tables, data, length, 0);
    if (incremental != nullptr) {
        std::memset(incremental, 0, sizeof(*incremental));
    }
    if (!prepare(d, heap, data, length, tables)) {
        *error = kErr;
        return nullptr;
    }
    qv_jpegSetArena(arena, arenaSize, d);
    d->output = output;
    bool ok = startCaught(d, depth, incremental != nullptr);
    if (!ok) {
        destroyLibrary(d);
        *error = kErr;
        return nullptr;
    }
    *width = d->width;
    *height = d->height;
    if (incremental != nullptr) {
        // Bytes handed to the library minus those it still holds buffered.
        incremental->consumed = d->source.position - uint32_t(d->source.pub.bytes_in_buffer);
    }
    return d;
}

// Stores one delivered row at the depth.
static void storeRow(JpegDecompressor* d, uint32_t depth, uint32_t r)
{
    // Writes row r at the depth's pixel size. Depth 8 is the first component; 12–17 is
    // little-endian RGB565; 18, 19, 24 and 25 are three bytes; 32 and 33 are B, G, R with the
    // fourth byte unwritten. Other depths write nothing.
    const uint8_t* in = d->row;
    uint32_t w = d->width;
    bool grey = d->cinfo.output_components == 1;
    uint64_t base = uint64_t(r) * w;
    if (depth == 8) {
        uint8_t* out = d->output + base;
        for (uint32_t x = 0; x < w; ++x) {
            out[x] = in[x * d->cinfo.output_components];
        }
    } else if (depth >= 12 && depth <= 17) {
        uint8_t* out = d->output + base * 2;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v;
            if (grey) {
                uint32_t g = in[x];
                // Grey is replicated into all three fields. For example, g = 200 gives (25 << 11)
                // | (50 << 5) | 25 = 0xCE59.
                v = ((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3);
            } else {
                uint32_t rr = in[3 * x], gg = in[3 * x + 1], bb = in[3 * x + 2];
                v = ((rr & 0xF8) << 8) | ((gg & 0xFC) << 3) | (bb >> 3);
            }
            out[2 * x] = static_cast<uint8_t>(v & 0xFF);
            out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else if (depth == 18 || depth == 19 || depth == 24 || depth == 25) {
        uint8_t* out = d->output + base * 3;
        for (uint32_t x = 0; x < w; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                out[3 * x + c] = grey ? in[x] : in[3 * x + c];
            }
        }
    } else if (depth == 32 || depth == 33) {
        uint8_t* out = d->output + base * 4;
        for (uint32_t x = 0; x < w; ++x) {
            if (grey) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
            } else {
                out[4 * x] = in[3 * x + 2];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x];
            }
        }
    }
}

static void readRowsCaught(uint32_t rowCount, int32_t* error, JpegDecompressor* d, uint32_t depth,
                           JpegIncrementalState* inc)
{
    std::jmp_buf jump;
    // Rebinds the library's error jump to this frame, so errors during reading land below.
    d->err.jump = &jump;
    uint32_t before = d->source.position - uint32_t(d->source.pub.bytes_in_buffer);
    if (setjmp(jump) != 0) {
        d->failed = 1;
        *error = kErr;
        if (inc != nullptr) {
            inc->status = 0;
        }
        return;
    }
    for (uint32_t i = 0; i < rowCount && d->cinfo.output_scanline < d->height; ++i) {
        uint32_t r = d->cinfo.output_scanline;
        JSAMPROW rows[1] = {d->row};
        if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
            d->failed = 1;
            *error = kErr;
            if (inc != nullptr) {
                inc->status = 0;
            }
            return;
        }
        if (d->output != nullptr) {
            storeRow(d, depth, r);
        }
        d->rowsDone += 1;
        if (inc != nullptr) {
            inc->rowsDone += 1;
        }
    }
    if (inc != nullptr) {
        // Status 0 is an error, 1 means bytes were consumed, 2 means no new bytes or all consumed,
        // and 3 means every row is done. The later checks override the earlier ones.
        uint32_t after = d->source.position - uint32_t(d->source.pub.bytes_in_buffer);
        if (after != before) {
            inc->status = 1;
            inc->consumed += after - before;
        } else {
            inc->status = 2;
        }
        if (inc->consumed >= d->rewrittenLength) {
            inc->status = 2;
        }
        if (inc->rowsDone >= d->height) {
            inc->status = 3;
        }
    }
}

void qv_jpegReadRows(uint32_t rowCount, int32_t* error, JpegDecompressor* d, uint32_t depth,
                     JpegIncrementalState* incremental)
{
    // Refuses to read without a library decompressor or after a failure.
    if (d == nullptr || !d->created || d->failed) {
        *error = kErr;
        return;
    }
    readRowsCaught(rowCount, error, d, depth, incremental);
}

void qv_jpegReadRowsFrom(uint32_t rowCount, const uint8_t* data, int32_t* error,
                         JpegDecompressor* d, uint32_t depth, JpegIncrementalState* incremental)
{
    if (d == nullptr || !d->created || data == nullptr) {
        *error = kErr;
        return;
    }
    // The same bytes at a new address: the unread part is served from there.
    uint32_t consumed = d->source.position - uint32_t(d->source.pub.bytes_in_buffer);
    d->source.data = data;
    d->source.position = consumed;
    d->source.pub.bytes_in_buffer = 0;
    qv_jpegReadRows(rowCount, error, d, depth, incremental);
}

static int32_t finishCaught(JpegDecompressor* d)
{
    std::jmp_buf jump;
    d->err.jump = &jump;
    if (setjmp(jump) != 0) {
        return kErr;
    }
    // Rows that were never read mean the image is incomplete.
    if (d->failed || d->cinfo.output_scanline < d->height) {
        return kErr;
    }
    jpeg_finish_decompress(&d->cinfo);
    return 0;
}

void qv_jpegFinish(int32_t* error, JpegDecompressor* d)
{
    *error = 0;
    if (d == nullptr) {
        *error = kErr;
        return;
    }
    // *error stays 0 only for a complete decode. Release happens on every path, and clearing
    // failed lets the record be used by a new Start.
    if (!d->created || finishCaught(d) != 0) {
        *error = kErr;
    }
    destroyLibrary(d);
    d->failed = 0;
}
