// Shared SWF record readers.
//
// RECT:     UB[5] n, SB[n] Xmin, Xmax, Ymin, Ymax (twips)
// MATRIX:   UB[1] HasScale [UB[5] n, FB[n] ScaleX, ScaleY] UB[1] HasRotate [UB[5] n, FB[n]
//           RotateSkew0, RotateSkew1] UB[5] n, SB[n] TranslateX, TranslateY
// CXFORM:   UB[1] HasAdd, UB[1] HasMult, UB[4] n, [SB[n] r, g, b (, a) mult] [SB[n] add]
#include "qva_parserResource.h"

#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"

#include "qva_parser.h"

namespace {

// The tag header word keeps the code in its upper 10 bits and a short length in its low 6; a short
// length of 63 means a u32 length follows. For example, word 0x0105 gives code 4 and length 5.
constexpr uint32_t kShortLengthMask = 63;
constexpr uint32_t kLongLengthMark = 63;
constexpr uint32_t kCodeShift = 6;
constexpr uint32_t kRectBits = 5;
constexpr uint32_t kMatrixBits = 5;
constexpr uint32_t kCxformBits = 4;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kRoundAbove = 9;
constexpr int32_t kSixteenths = 16;
constexpr int32_t kCoordClamp = 32700;

// A zero seek from the current position is what the readers here use to drop a partly read byte,
// so the next field starts on a byte boundary.
void align(ByteStream* s)
{
    qva_streamSeek(s, 0, QVWA_SEEK_CUR);
}

// Clamps rather than wraps: 40000 becomes 32767 and -40000 becomes -32768.
int16_t saturate16(int32_t v)
{
    if (v > INT16_MAX) {
        return INT16_MAX;
    }
    if (v < INT16_MIN) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(v);
}

void readCxform(ByteStream* s, ColorXform* out, bool withAlpha)
{
    // Starting from identity means a missing mult or add half keeps its identity values. The mult
    // values are read before the add values, even though HasAdd is the first bit.
    basic_types_cxformIdentity(out);
    align(s);
    uint32_t hasAdd = qva_streamReadBits(s, 1);
    uint32_t hasMult = qva_streamReadBits(s, 1);
    // The 4-bit count limits each field to 15 signed bits, so the int16 casts below keep every
    // value.
    uint32_t n = qva_streamReadBits(s, kCxformBits);
    if (hasMult != 0) {
        out->rMul = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        out->gMul = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        out->bMul = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        if (withAlpha) {
            out->aMul = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        }
    }
    if (hasAdd != 0) {
        out->rAdd = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        out->gAdd = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        out->bAdd = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        if (withAlpha) {
            out->aAdd = static_cast<int16_t>(qva_streamReadSignedBits(s, n));
        }
    }
    align(s);
}

// Filter record sizes after the id byte.
constexpr int32_t kDropShadowBytes = 4 + 4 + 4 + 4 + 4 + 2 + 1;
constexpr int32_t kBlurBytes = 4 + 4 + 1;
constexpr int32_t kGlowBytes = 4 + 4 + 4 + 2 + 1;
constexpr int32_t kBevelBytes = 4 + 4 + 4 + 4 + 4 + 4 + 2 + 1;
constexpr int32_t kGradientTailBytes = 4 + 4 + 4 + 4 + 2 + 1;
constexpr int32_t kConvolutionHeadBytes = 4 + 4;
constexpr int32_t kConvolutionTailBytes = 4 + 1;
constexpr int32_t kColorMatrixBytes = 80;
enum : uint8_t {
    kDropShadow = 0,
    kBlur = 1,
    kGlow = 2,
    kBevel = 3,
    kGradientGlow = 4,
    kConvolution = 5,
    kColorMatrix = 6,
    kGradientBevel = 7,
};

}  // namespace

// The low 6 bits go to the short length and the remaining bits are the code.
uint32_t qva_parserReadTagHeader(ByteStream* stream, uint32_t* shortLength)
{
    uint32_t word = qva_streamReadU16(stream);
    if (shortLength != nullptr) {
        *shortLength = word & kShortLengthMask;
    }
    return word >> kCodeShift;
}

uint32_t qva_parserReadTagHeaderFull(ByteStream* stream, uint32_t* length)
{
    uint32_t shortLength = 0;
    uint32_t code = qva_parserReadTagHeader(stream, &shortLength);
    if (shortLength == kLongLengthMark) {
        shortLength = qva_streamReadU32(stream);
    }
    if (length != nullptr) {
        *length = shortLength;
    }
    return code;
}

void qva_parserReadRect(ByteStream* stream, Rect16* out)
{
    // The fields come as xmin, xmax, ymin, ymax, but they are stored as left, top, right, bottom.
    uint32_t n = qva_streamReadBits(stream, kRectBits);
    int32_t xmin = qva_streamReadSignedBits(stream, n);
    int32_t xmax = qva_streamReadSignedBits(stream, n);
    int32_t ymin = qva_streamReadSignedBits(stream, n);
    int32_t ymax = qva_streamReadSignedBits(stream, n);
    // Each edge is rounded on its own: 30 twips gives 1 remainder 10, which becomes 2 pixels.
    out->x1 = saturate16(qva_parserTwipsToPixels(xmin));
    out->y1 = saturate16(qva_parserTwipsToPixels(ymin));
    out->x2 = saturate16(qva_parserTwipsToPixels(xmax));
    out->y2 = saturate16(qva_parserTwipsToPixels(ymax));
    align(stream);
}

// Scale and rotation start at identity and zero, so a MATRIX with neither flag set leaves them
// that way.
uint32_t qva_parserReadMatrix(ByteStream* stream, Matrix16* out)
{
    out->a = BASIC_TYPES_FIXED_ONE;
    out->d = BASIC_TYPES_FIXED_ONE;
    out->b = 0;
    out->c = 0;
    align(stream);
    // The count covers the record's bits without the final padding, measured from an aligned
    // start. With no scale, no rotate and n 0, it is 1 + 1 + 5 = 7 bits, and PlaceObject's (32 + 7
    // + 7) / 8 gives 5 bytes.
    uint32_t bits = 1;
    if (qva_streamReadBits(stream, 1) != 0) {
        uint32_t n = qva_streamReadBits(stream, kMatrixBits);
        out->a = qva_streamReadSignedBits(stream, n);
        out->d = qva_streamReadSignedBits(stream, n);
        bits += kMatrixBits + 2 * n;
    }
    bits += 1;
    if (qva_streamReadBits(stream, 1) != 0) {
        uint32_t n = qva_streamReadBits(stream, kMatrixBits);
        out->b = qva_streamReadSignedBits(stream, n);
        out->c = qva_streamReadSignedBits(stream, n);
        bits += kMatrixBits + 2 * n;
    }
    uint32_t n = qva_streamReadBits(stream, kMatrixBits);
    // 100 twips becomes 100 * 16 / 20 = 80 sixteenths, which is 5 pixels.
    out->tx = qva_parserTwipsToSixteenths(qva_streamReadSignedBits(stream, n));
    out->ty = qva_parserTwipsToSixteenths(qva_streamReadSignedBits(stream, n));
    bits += kMatrixBits + 2 * n;
    align(stream);
    return bits;
}

void qva_parserSkipMatrix(ByteStream* stream)
{
    align(stream);
    // The two optional pairs, scale and then rotate, each skip 2 * n bits after their 5-bit count.
    for (int i = 0; i < 2; ++i) {
        if (qva_streamReadBits(stream, 1) != 0) {
            qva_streamSkipBits(stream, 2 * qva_streamReadBits(stream, kMatrixBits));
        }
    }
    qva_streamSkipBits(stream, 2 * qva_streamReadBits(stream, kMatrixBits));
    align(stream);
}

void qva_parserReadCxformAlpha(ByteStream* stream, ColorXform* out)
{
    readCxform(stream, out, true);
}

void qva_parserReadCxform(ByteStream* stream, ColorXform* out)
{
    readCxform(stream, out, false);
}

int32_t qva_parserSkipFilterList(ParseContext* context, ByteStream* stream, uint32_t count)
{
    (void)context;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t id = qva_streamReadByte(stream);
        int32_t skip;
        // Ids without a case of their own, including any above 7, are skipped as a drop shadow of
        // 23 bytes.
        switch (id) {
        case kBlur:
            skip = kBlurBytes;
            break;
        case kGlow:
            skip = kGlowBytes;
            break;
        case kBevel:
            skip = kBevelBytes;
            break;
        case kGradientGlow:
        case kGradientBevel: {
            // A gradient filter has n colours of 4 bytes and n ratio bytes before a 19-byte tail:
            // n = 3 skips 12 + 3 + 19 = 34 bytes.
            int32_t n = qva_streamReadByte(stream);
            skip = 4 * n + n + kGradientTailBytes;
            break;
        }
        case kConvolution: {
            int32_t x = qva_streamReadByte(stream);
            int32_t y = qva_streamReadByte(stream);
            // A convolution has x * y matrix values of 4 bytes: 3 by 3 skips 8 + 36 + 5 = 49
            // bytes.
            skip = kConvolutionHeadBytes + 4 * x * y + kConvolutionTailBytes;
            break;
        }
        case kColorMatrix:
            skip = kColorMatrixBytes;
            break;
        case kDropShadow:
        default:
            skip = kDropShadowBytes;
            break;
        }
        qva_streamSeek(stream, skip, QVWA_SEEK_CUR);
    }
    return 1;
}

int32_t qva_parserTwipsToPixels(int32_t twips)
{
    // Division truncates toward zero, so only positive values round up. 29 twips gives 1, 30 gives
    // 2, and -30 gives -1 because its remainder of -10 is not above 9.
    int32_t q = twips / kTwipsPerPixel;
    if (twips - q * kTwipsPerPixel > kRoundAbove) {
        ++q;
    }
    return q;
}

int32_t qva_parserTwipsToSixteenths(int32_t twips)
{
    // The product is taken in 64 bits so large twips values cannot overflow before the division.
    return static_cast<int32_t>(static_cast<int64_t>(twips) * kSixteenths / kTwipsPerPixel);
}

int32_t qva_parserCoordToSixteenths(int32_t twips)
{
    // 4 / 5 is 16 / 20: 25 twips gives 20 sixteenths. 50000 gives 40000, which is out of range and
    // becomes 32700.
    int64_t v = static_cast<int64_t>(twips) * 4 / 5;
    if (v > INT16_MAX) {
        return kCoordClamp;
    }
    if (v < INT16_MIN) {
        return -kCoordClamp;
    }
    return static_cast<int32_t>(v);
}

int32_t qva_parserLineWidth(uint32_t twips)
{
    // 19 twips truncates to 0 and becomes 1; 45 twips gives 2.
    uint32_t w = twips / static_cast<uint32_t>(kTwipsPerPixel);
    return w == 0 ? 1 : static_cast<int32_t>(w);
}

int32_t qva_parserGradientElement(int32_t value, int32_t factor)
{
    // The division truncates before the multiply: 1000 with factor 128 gives 50 * 128 = 6400, and
    // 1019 gives the same.
    int64_t v = static_cast<int64_t>(value / kTwipsPerPixel) * factor;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t qva_parserBitmapElement(int32_t value)
{
    return value / kTwipsPerPixel;
}

uint16_t qva_parserRgb565(uint8_t r, uint8_t g, uint8_t b)
{
    // The top 5, 6 and 5 bits of each channel are kept: white (255, 255, 255) gives 0xFFFF.
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3));
}

// The pool's current mode is saved and then zeroed. With a null pool, both this and the destructor
// do nothing.
AttachmentParseMode::AttachmentParseMode(ActorsPool* pool) : pool_(pool), mode_(pool != nullptr ? pool->parseMode : 0)
{
    if (pool_ != nullptr) {
        pool_->parseMode = 0;
    }
}

AttachmentParseMode::~AttachmentParseMode()
{
    if (pool_ != nullptr) {
        pool_->parseMode = mode_;
    }
}

uint16_t qva_parserExistingAttachment(ParseContext* context, ByteStream* stream, uint32_t tagEnd, uint16_t id,
                                      int32_t kind)
{
    // A non-zero handle means the attachment was already made for this id in this slot. The stream
    // then skips the rest of the tag, so the caller can return without reading it again.
    uint16_t existing = qva_cacheGetAttachment(context->cache, id, context->currentSlot, kind);
    if (existing != 0) {
        qva_streamSeek(stream, static_cast<int32_t>(tagEnd), QVWA_SEEK_SET);
    }
    return existing;
}
