// JPEG front entry points (see qva_parserJpeg.h).
#include "qva_parserJpeg.h"

#include <cstring>

#include "qv_jpeg.h"
#include "qv_knl_memory.h"

namespace {

constexpr uint32_t kMlsMinBytes = 12;

uint32_t align8(uint32_t v) { return (v + 7) & ~7u; }

bool isMls(const uint8_t* data, uint32_t length)
{
    return length >= kMlsMinBytes && std::memcmp(data + 4, "MLS", 3) == 0;
}

} // namespace

// The probe accepts two header forms and gives an estimate of the work memory needed. For an
// ordinary JPEG of 100 x 60, align8(100)=104 halves to 52 and rounds up to 56, and 64 halves to
// 32. That gives 56*60+16500 = 19860 plus the progressive value. At depth 24 the probe adds 104*2,
// for 20068.
int32_t qva_parserJpegProbe(ParseContext* context, const uint8_t* data, uint32_t length,
                            uint32_t depth, uint16_t* width, uint16_t* height, uint32_t* estimate)
{
    if (data == nullptr) {
        return 0;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    uint64_t e = 0;
    // In the "MLS" form, bytes 8..9 hold the height and bytes 10..11 the width, both big-endian.
    // The estimate uses the larger padded side, e.g. 100 x 60 gives 104*38+9996 = 13948.
    if (isMls(data, length)) {
        h = (uint32_t(data[8]) << 8) | data[9];
        w = (uint32_t(data[10]) << 8) | data[11];
        e = uint64_t(align8(w) > align8(h) ? align8(w) : align8(h)) * QVA_JPEG_MLS_ROW_FACTOR + QVA_JPEG_MLS_BASE;
    } else {
        // The record and arena serve only this header read. Both are released before the result is
        // checked, so no path keeps them.
        void* record = qv_knlMalloc(context->heap, qv_jpegRecordSize());
        void* arena = qv_knlMalloc(context->heap, QVA_JPEG_PROBE_ARENA);
        uint32_t progressive = 0;
        int32_t ok = record != nullptr && arena != nullptr &&
                     qv_jpegReadInfo(context->heap, data, length, record, &w, &h, &progressive);
        qv_knlFree(context->heap, record);
        qv_knlFree(context->heap, arena);
        if (!ok) {
            return 0;
        }
        uint32_t hw = align8(align8(w) / 2);
        uint32_t hh = align8(align8(h) / 2);
        e = uint64_t(hw > hh ? hw : hh) * QVA_JPEG_ROW_FACTOR + QVA_JPEG_BASE + progressive;
    }
    // The outputs are 16-bit, so a size that is zero or does not fit 16 bits is refused rather
    // than truncated.
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) {
        return 0;
    }
    // These deeper output depths add two bytes per padded column to the estimate.
    if (depth == 19 || depth == 24 || depth == 32) {
        e += uint64_t(align8(w)) * 2;
    }
    *width = static_cast<uint16_t>(w);
    *height = static_cast<uint16_t>(h);
    *estimate = e > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(e);
    return 1;
}

int32_t qva_parserJpegDecode(ParseContext* context, const uint8_t* data, uint32_t length,
                             uint32_t workSize, uint32_t depth, uint8_t* output)
{
    if (data == nullptr || output == nullptr) {
        return 0;
    }
    EngineHandle* heap = context->heap;
    // The decompress record and both quantisation tables are allocated on first use and stay in
    // the context for later decodes.
    if (context->jpegDecompress == nullptr) {
        context->jpegDecompress = qv_knlMalloc(heap, qv_jpegRecordSize());
    }
    if (context->jpegQuant0 == nullptr) {
        context->jpegQuant0 = qv_knlMalloc(heap, sizeof(JpegQuantTable));
    }
    if (context->jpegQuant1 == nullptr) {
        context->jpegQuant1 = qv_knlMalloc(heap, sizeof(JpegQuantTable));
    }
    if (context->jpegDecompress == nullptr || context->jpegQuant0 == nullptr || context->jpegQuant1 == nullptr) {
        return 0;
    }
    // The arena only grows.
    if (workSize > context->jpegArenaSize || context->jpegArena == nullptr) {
        // The old arena is freed before the new one is requested. After a failed request the size
        // is 0, so the next call tries again.
        qv_knlFree(heap, context->jpegArena);
        context->jpegArena = qv_knlMalloc(heap, workSize);
        context->jpegArenaSize = context->jpegArena != nullptr ? workSize : 0;
        if (context->jpegArena == nullptr) {
            return 0;
        }
    }
    JpegDefaultTables tables;
    // Only the two quantisation slots are set. Every other default-table field stays zero.
    std::memset(&tables, 0, sizeof(tables));
    tables.quant[0] = static_cast<JpegQuantTable*>(context->jpegQuant0);
    tables.quant[1] = static_cast<JpegQuantTable*>(context->jpegQuant1);
    uint32_t w = 0;
    uint32_t h = 0;
    int32_t error = 0;
    JpegDecompressor* d = qv_jpegStart(length, data, output, static_cast<uint8_t*>(context->jpegArena),
                                       context->jpegArenaSize, &w, &h, &error, &tables,
                                       context->jpegDecompress, depth, nullptr, heap);
    if (d == nullptr) {
        return 0;
    }
    // Row errors are not acted on here: the finish fails when rows are missing.
    for (uint32_t done = 0; done < h; done += QVA_JPEG_ROWS_PER_READ) {
        int32_t rowError = 0;
        qv_jpegReadRows(QVA_JPEG_ROWS_PER_READ, &rowError, d, depth, nullptr);
        if (rowError != 0) {
            break;
        }
    }
    // Success is judged only by the finishing error code.
    qv_jpegFinish(&error, d);
    return error == 0 ? 1 : 0;
}
