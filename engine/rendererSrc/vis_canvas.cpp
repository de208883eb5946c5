// The canvas: constant tables, lifecycle, frame and rectangle fills, RGB565 blends.
//
// The tables are constant data shared by every canvas; they replace per-pixel divisions,
// square roots and channel expansions in the span functions.
#include "vis_canvas.h"

#include <array>
#include <cstring>

#include "qv_knl_memory.h"
#include "vis_curve.h"

namespace {

// Quarter-wave sine, entry i = floor(65536 * sin(floor(i * 90 / 64) degrees)), capped at
// 65535. Entries 15 (21 degrees) and 45 (63 degrees) are one below that formula.
constexpr uint16_t kSineTable[kVisSineEntries] = {
    0,     1143,  2287,  4571,  5711,  7986,  9120,  10252, 12504, 13625, 15854, 16961, 18064,
    20251, 21336, 23485, 24550, 25606, 27696, 28729, 30767, 31772, 32768, 34728, 35693, 37589,
    38521, 39440, 41243, 42125, 43852, 44695, 46340, 47142, 47929, 49460, 50203, 51643, 52339,
    53019, 54331, 54963, 56175, 56755, 57319, 58392, 58903, 59870, 60326, 60763, 61583, 61965,
    62672, 62997, 63302, 63856, 64103, 64540, 64729, 64898, 65176, 65286, 65446, 65496, 65535};

// Entry i = round(2^20 * sqrt(1 + (i / 64)^2)); entry 65 repeats entry 64 so that the
// interpolation between i and i + 1 never reads past the table.
constexpr uint32_t kHypotTable[kVisHypotEntries] = {
    1048576, 1048704, 1049088, 1049727, 1050622, 1051771, 1053174, 1054829, 1056736, 1058893,
    1061299, 1063951, 1066849, 1069989, 1073371, 1076991, 1080847, 1084938, 1089259, 1093808,
    1098584, 1103581, 1108799, 1114232, 1119880, 1125737, 1131801, 1138069, 1144537, 1151202,
    1158060, 1165109, 1172344, 1179762, 1187360, 1195134, 1203081, 1211198, 1219480, 1227926,
    1236531, 1245292, 1254206, 1263269, 1272479, 1281832, 1291325, 1300956, 1310720, 1320615,
    1330639, 1340788, 1351059, 1361450, 1371958, 1382581, 1393314, 1404158, 1415107, 1426161,
    1437317, 1448572, 1459924, 1471371, 1482910, 1482910};

// Squares of 0 to 255 fit in 16 bits, since 255 squared is 65025. Only 256 squared needs the
// capped last entry.
constexpr std::array<uint16_t, kVisSquareEntries> makeSquares() {
    std::array<uint16_t, kVisSquareEntries> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        t[i] = static_cast<uint16_t>(i * i);
    }
    t[256] = 65535; // 65536 does not fit; the gradient search only compares against it
    return t;
}

// Stretches an n-bit channel onto 0 to 255 with truncating division. For 32 entries, 31 gives 255
// and 16 gives 131.
template <size_t N> constexpr std::array<uint8_t, N> makeExpand() {
    std::array<uint8_t, N> t{};
    for (uint32_t i = 0; i < N; ++i) {
        t[i] = static_cast<uint8_t>(i * 255 / (N - 1));
    }
    return t;
}

// Each entry is 65536 / i in 16 bits: 2 gives 32768 and 512 gives 128. Entries 0 and 1 would be
// 65536, which does not fit, so both hold 65535.
constexpr std::array<uint16_t, kVisReciprocalEntries> makeReciprocal16() {
    std::array<uint16_t, kVisReciprocalEntries> t{};
    t[0] = 65535;
    t[1] = 65535;
    for (uint32_t i = 2; i < kVisReciprocalEntries; ++i) {
        t[i] = static_cast<uint16_t>(65536u / i);
    }
    return t;
}

constexpr uint32_t kTwoPow23 = 1u << 23;

// Each entry is 2^23 / i, with entry 0 set as if i were 1 so that no division by zero occurs; 3
// gives 2796202.
constexpr std::array<uint32_t, kVisReciprocalEntries> makeReciprocal23() {
    std::array<uint32_t, kVisReciprocalEntries> t{};
    t[0] = kTwoPow23;
    for (uint32_t i = 1; i < kVisReciprocalEntries; ++i) {
        t[i] = kTwoPow23 / i;
    }
    return t;
}

// Curve step by flatness deviation: {last deviation of the band, step}.
constexpr uint32_t kCurveStepBands[][2] = {{3, 108}, {6, 66},  {16, 44}, {30, 32}, {50, 23},
                                           {64, 17}, {80, 12}, {100, 9}, {128, 6}};

// Expands the bands into one step per deviation from 0 to 128: deviation 3 gives 108, 4 gives 66
// and 128 gives 6. The last band ends at 128, the last index, so the band index never passes the
// band array.
constexpr std::array<uint32_t, kVisCurveStepEntries> makeCurveSteps() {
    std::array<uint32_t, kVisCurveStepEntries> t{};
    uint32_t band = 0;
    for (uint32_t d = 0; d < kVisCurveStepEntries; ++d) {
        while (d > kCurveStepBands[band][0]) {
            ++band;
        }
        t[d] = kCurveStepBands[band][1];
    }
    return t;
}

// The tables are built at compile time and read by every canvas through the addresses it stores.
constexpr auto kSquareTable = makeSquares();
constexpr auto kRed5To8 = makeExpand<32>();
constexpr auto kGreen6To8 = makeExpand<64>();
constexpr auto kBlue5To8 = makeExpand<32>();
constexpr auto kReciprocal16 = makeReciprocal16();
constexpr auto kReciprocal23 = makeReciprocal23();
constexpr auto kCurveStepTable = makeCurveSteps();

// Allocates the accumulation line and the coverage line for a width; either may be null.
void allocLines(VisCanvas* canvas, uint32_t width, uint16_t** accum, uint8_t** coverage) {
    *accum = static_cast<uint16_t*>(qv_knlMalloc(canvas->kernel, width * sizeof(uint16_t)));
    *coverage = static_cast<uint8_t*>(qv_knlMalloc(canvas->kernel, width));
}

// Writes `count` pixels of one colour, two at a time as one 32-bit word where aligned.
void fillRow(uint16_t* row, uint32_t count, uint16_t colour) {
    uint32_t i = 0;
    // Single pixels are written until the address is 4-byte aligned; a uint16_t pointer needs at
    // most one such pixel.
    while (i < count && (reinterpret_cast<uintptr_t>(row + i) & 3u) != 0) {
        row[i++] = colour;
    }
    const uint32_t pair = static_cast<uint32_t>(colour) | (static_cast<uint32_t>(colour) << 16);
    // Two pixels go out per 32-bit store, and memcpy writes the word without relying on pointer
    // casts. For example, a count of 5 starting 2 bytes past a word boundary writes one single
    // pixel, then two pairs.
    for (; i + 1 < count; i += 2) {
        std::memcpy(row + i, &pair, sizeof(pair));
    }
    // This writes the odd pixel left over after the pairs.
    if (i < count) {
        row[i] = colour;
    }
}

} // namespace

int32_t vis_canvasInit(VisCanvas* canvas, EngineHandle* kernel) {
    // Only addresses are stored; the constant tables are not owned by the canvas and
    // vis_canvasFree leaves them alone.
    canvas->sineTable = kSineTable;
    canvas->squareTable = kSquareTable.data();
    canvas->red5To8 = kRed5To8.data();
    canvas->green6To8 = kGreen6To8.data();
    canvas->blue5To8 = kBlue5To8.data();
    canvas->reciprocal16 = kReciprocal16.data();
    canvas->reciprocal23 = kReciprocal23.data();
    canvas->hypotTable = kHypotTable;
    canvas->curveStepTable = kCurveStepTable.data();
    canvas->kernel = kernel;
    canvas->frame = nullptr;
    canvas->width = 0;
    canvas->height = 0;
    canvas->accumLine = nullptr;
    canvas->coverageLine = nullptr;
    canvas->accumMinX = 0;
    canvas->accumMaxX = 0;
    canvas->rowBitmapAlpha = 0;
    canvas->lineMask = nullptr;
    canvas->lineMaskMinX = nullptr;
    canvas->lineMaskMaxX = nullptr;
    canvas->ditherCounter = 0;
    // The pool's first block may fail to allocate, and the 1 returned does not reflect that.
    // vis_edgeAlloc allocates a block whenever the free list is empty.
    vis_edgePoolInit(canvas);
    canvas->antiAlias = 1;
    return 1;
}

int32_t vis_canvasAttach(VisCanvas* canvas, uint16_t* frame, uint8_t* alphaPlane, uint32_t width,
                         uint32_t height) {
    canvas->frame = frame;
    canvas->alphaPlane = alphaPlane;
    canvas->width = width;
    canvas->height = height;
    // Both line fields are overwritten. When only one allocation succeeds, that line stays in the
    // canvas and 0 is returned, so vis_canvasFree can release it.
    allocLines(canvas, width, &canvas->accumLine, &canvas->coverageLine);
    return (canvas->accumLine != nullptr && canvas->coverageLine != nullptr) ? 1 : 0;
}

int32_t vis_canvasResize(VisCanvas* canvas, uint16_t* frame, uint8_t* alphaPlane, uint32_t width,
                         uint32_t height) {
    uint16_t* accum = nullptr;
    uint8_t* coverage = nullptr;
    // The new lines are allocated before anything changes, so a failure returns with the old
    // frame, size and lines still in place.
    allocLines(canvas, width, &accum, &coverage);
    if (accum == nullptr || coverage == nullptr) {
        qv_knlFree(canvas->kernel, accum);
        qv_knlFree(canvas->kernel, coverage);
        return 0;
    }
    // Only after both allocations succeed are the old lines released and the new frame recorded.
    qv_knlFree(canvas->kernel, canvas->accumLine);
    qv_knlFree(canvas->kernel, canvas->coverageLine);
    canvas->accumLine = accum;
    canvas->coverageLine = coverage;
    canvas->frame = frame;
    canvas->alphaPlane = alphaPlane;
    canvas->width = width;
    canvas->height = height;
    return 1;
}

void vis_canvasFree(VisCanvas* canvas) {
    // Each line pointer is cleared after it is freed, so a second call does not free the same line
    // again.
    vis_edgePoolFree(canvas);
    if (canvas->accumLine != nullptr) {
        qv_knlFree(canvas->kernel, canvas->accumLine);
        canvas->accumLine = nullptr;
    }
    if (canvas->coverageLine != nullptr) {
        qv_knlFree(canvas->kernel, canvas->coverageLine);
        canvas->coverageLine = nullptr;
    }
}

void vis_fillFrame(uint16_t* frame, uint8_t* alphaPlane, uint16_t colour, uint8_t alpha, uint16_t width,
                   uint16_t height) {
    if (width == 0 || height == 0) {
        return;
    }
    // Only the first row is filled pixel by pixel; every later row is a memcpy of it, placed width
    // pixels further on.
    fillRow(frame, width, colour);
    if (alphaPlane != nullptr) {
        std::memset(alphaPlane, alpha, width);
    }
    for (uint32_t y = 1; y < height; ++y) {
        std::memcpy(frame + y * width, frame, width * sizeof(uint16_t));
        if (alphaPlane != nullptr) {
            std::memcpy(alphaPlane + y * width, alphaPlane, width);
        }
    }
}

void vis_fillRect(uint16_t* frame, uint8_t* alphaPlane, uint16_t pitch, uint16_t rows, const Rect16* rect,
                  uint16_t colour, uint8_t alpha) {
    // The all-zero rectangle is the empty result of a failed intersection; every other
    // rectangle, one pixel wide or high included, is painted (dirty strips of one pixel).
    if (rect->x1 == 0 && rect->y1 == 0 && rect->x2 == 0 && rect->y2 == 0) {
        return;
    }
    // Negative corners clamp to 0, and corners past the buffers clamp to the last column or row. A
    // rectangle lying wholly outside ends up inverted and is skipped below.
    const int32_t x1 = rect->x1 < 0 ? 0 : rect->x1;
    const int32_t y1 = rect->y1 < 0 ? 0 : rect->y1;
    const int32_t x2 = rect->x2 >= pitch ? pitch - 1 : rect->x2;
    const int32_t y2 = rect->y2 >= rows ? rows - 1 : rect->y2;
    if (x2 < x1 || y2 < y1) {
        return;
    }
    const uint32_t count = static_cast<uint32_t>(x2 - x1 + 1);
    // As in vis_fillFrame, only the first row is filled; the others are copied from it, pitch
    // pixels apart.
    uint16_t* first = frame + static_cast<uint32_t>(y1) * pitch + x1;
    fillRow(first, count, colour);
    uint8_t* firstAlpha = nullptr;
    if (alphaPlane != nullptr) {
        firstAlpha = alphaPlane + static_cast<uint32_t>(y1) * pitch + x1;
        std::memset(firstAlpha, alpha, count);
    }
    for (int32_t y = y1 + 1; y <= y2; ++y) {
        const uint32_t offset = static_cast<uint32_t>(y - y1) * pitch;
        std::memcpy(first + offset, first, count * sizeof(uint16_t));
        if (firstAlpha != nullptr) {
            std::memcpy(firstAlpha + offset, firstAlpha, count);
        }
    }
}

uint16_t vis_blend565Raw(uint16_t source, uint16_t destination, uint8_t weight) {
    // keep is the destination's share out of 256: weight 255 leaves 1/256 of it and weight 0
    // leaves all of it.
    const uint32_t keep = 256u - weight;
    // Each channel is widened to 8 bits with zero low bits, so red and blue top out at 248 and
    // green at 252. For example, source 0, destination 0xFFFF and weight 128 give keep 128, red
    // 124, green 126 and blue 124.
    uint32_t r = ((source & 0xF800u) >> 8) + ((((destination & 0xF800u) >> 8) * keep) >> 8);
    uint32_t g = ((source & 0x07E0u) >> 3) + ((((destination & 0x07E0u) >> 3) * keep) >> 8);
    uint32_t b = ((source & 0x001Fu) << 3) + ((((destination & 0x001Fu) << 3) * keep) >> 8);
    // The source is premultiplied, so adding the destination's share can pass 255; each channel is
    // saturated.
    r = r > 255 ? 255 : r;
    g = g > 255 ? 255 : g;
    b = b > 255 ? 255 : b;
    // Repacking drops the low bits, so the example becomes 0x7BEF.
    return static_cast<uint16_t>(((g & 0xFCu) << 3) | ((r & 0xF8u) << 8) | (b >> 3));
}

uint16_t vis_blend565(uint16_t source, uint16_t destination, uint8_t weight) {
    // The end weights return exact results; the raw arithmetic would add the whole destination at
    // 0 and keep 1/256 of it at 255.
    if (weight == 0) {
        return destination;
    }
    if (weight == 255) {
        return source;
    }
    return vis_blend565Raw(source, destination, weight);
}
