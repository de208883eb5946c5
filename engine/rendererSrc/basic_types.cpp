// Geometry and colour arithmetic. Products are formed in 64 bits; where the documented result
// is a 32-bit (console) value it is wrapped explicitly, so that every platform agrees with the
// console to the pixel without undefined behaviour.
#include "basic_types.h"

#include <array>

#include "qv_assert.h"

namespace {

const char* const kModule = "rendererSrc/basic_types";
// Assertion lines of TransformPointFine for an out-of-range tx / ty.
constexpr int kLineFineTx = 1493;
constexpr int kLineFineTy = 1494;
constexpr int32_t kFineTranslationLimit = 999999;

// Near-mirror and near-half-turn windows: 1 % around +-1.0 and 0.
constexpr int32_t kNearOneLow = 64881;
constexpr int32_t kNearOneHigh = 66191;
constexpr int32_t kNearZero = 655;
// 1 % of 1.0 in 16.16 for the axis-alignment test.
constexpr int64_t kOnePercent = 655;

constexpr int32_t kHalf16 = 32768;
constexpr int32_t kSubpixelShift = 4;      // 1/16 pixel
constexpr int32_t kSubpixelHalf = 8;
constexpr int32_t kFineShift = 12;         // 16.16 x pixels -> 1/16 pixel
constexpr int32_t kClampedLimit = 32000;

constexpr int32_t kChannelMax = 255;
constexpr int32_t kCxformAddLimit = 255;
constexpr int32_t kAlphaTableNumerator = 65280;

// Going through uint64 and then uint32 keeps the low 32 bits, that is the value modulo 2^32, with
// no signed overflow. For example 0x80000000 comes back as INT32_MIN.
int32_t wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The same wrap at 16 bits. For example 40000 becomes -25536, which is how every Rect16, Point16
// and Size16 coordinate in this file is narrowed.
int16_t wrap16(int64_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}

// 16.16 product: 64-bit, arithmetic shift by 16.
int64_t mul16(int64_t a, int64_t b)
{
    // The 64-bit product cannot overflow for two int32 inputs. The arithmetic shift rounds toward
    // minus infinity, so -1 times 1 gives -1 rather than 0.
    return (a * b) >> 16;
}

// 32-bit product as the console forms it (wrapping).
int32_t mul32(int32_t a, int32_t b)
{
    // Multiplying as unsigned avoids signed overflow. The low 32 bits equal those of the signed
    // product, so a product such as 70000 * 70000 wraps exactly as a 32-bit multiply would.
    return wrap32(static_cast<int64_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}

int32_t add32(int32_t a, int32_t b)
{
    // The sum is widened first and then wrapped, so INT32_MAX + 1 gives INT32_MIN without
    // undefined behaviour.
    return wrap32(static_cast<int64_t>(a) + b);
}

int64_t abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

bool inRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

int32_t clampChannel(int32_t v)
{
    // Pins a channel to 0..255 after a colour transform has added or scaled it out of range.
    return v < 0 ? 0 : (v > kChannelMax ? kChannelMax : v);
}

int32_t red8(uint16_t p)
{
    // Takes the five red bits of an RGB565 pixel to the top of an 8-bit value. For example 0xF800
    // gives 248, and the low three bits are always zero.
    return (p & 0xF800) >> 8;
}

int32_t green8(uint16_t p)
{
    // Takes the six green bits to the top of 8 bits: 0x07E0 gives 252.
    return (p & 0x07E0) >> 3;
}

int32_t blue8(uint16_t p)
{
    return (p & 0x001F) << 3;
}

uint16_t pack(int32_t r, int32_t g, int32_t b)
{
    // Packs three 8-bit channels back into RGB565 by dropping the low bits: red 247 keeps only
    // 0xF0, so it becomes 240.
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3));
}

bool rectZero(const Rect16* r)
{
    // An all-zero rectangle is the "no rectangle" marker used by union, isEmpty and the failed
    // intersection. A real rectangle at (0,0,0,0) is treated the same way.
    return r->x1 == 0 && r->y1 == 0 && r->x2 == 0 && r->y2 == 0;
}

template <class T>
T minOf(T a, T b)
{
    return a < b ? a : b;
}

template <class T>
T maxOf(T a, T b)
{
    return a > b ? a : b;
}

// Entry a holds 65280 / a, and entry 0 stays 0. Multiplying a premultiplied channel by it and
// shifting by 8 undoes the premultiplication. For alpha 255 the entry is 256, leaving the channel
// unchanged; for alpha 128 it is 510, so 64 becomes 127.
constexpr std::array<uint16_t, 256> makeAlphaTable()
{
    std::array<uint16_t, 256> t{};
    for (int32_t a = 1; a < 256; ++a) {
        t[static_cast<size_t>(a)] = static_cast<uint16_t>(kAlphaTableNumerator / a);
    }
    return t;
}

constexpr std::array<uint8_t, 256> makeCaseFold()
{
    // Only the ASCII letters A to Z are folded to lower case. Every other byte, including bytes of
    // 0x80 and above, maps to itself.
    std::array<uint8_t, 256> t{};
    for (int32_t c = 0; c < 256; ++c) {
        t[static_cast<size_t>(c)] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return t;
}

// Both tables are computed at compile time. They are then copied into the exported arrays below so
// that those arrays are constant-initialised.
constexpr std::array<uint16_t, 256> kAlphaTable = makeAlphaTable();
constexpr std::array<uint8_t, 256> kCaseFold = makeCaseFold();

// Un-premultiplied, transformed and weighted blend shared by the two table blends.
uint16_t blendUnpremultiplied(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha,
                              bool clampSource)
{
    // The source is un-premultiplied with the reciprocal table. With alpha 0 the entry is 0, so
    // every source channel becomes 0 before the transform is applied.
    int32_t f = basic_types_alphaTable[alpha];
    int32_t s[3] = {(f * red8(src)) >> 8, (f * green8(src)) >> 8, (f * blue8(src)) >> 8};
    const int32_t mul[3] = {cx->rMul, cx->gMul, cx->bMul};
    const int32_t add[3] = {cx->rAdd, cx->gAdd, cx->bAdd};
    for (int i = 0; i < 3; ++i) {
        // The two callers differ only here. With clampSource, a channel of 300 is capped at 255;
        // without it, the channel is masked to its low byte and 300 becomes 44.
        s[i] = clampSource ? minOf(s[i], kChannelMax) : (s[i] & 0xFF);
        s[i] = clampChannel(add[i] + ((s[i] * mul[i]) >> 8));
    }
    const int32_t d[3] = {red8(dst), green8(dst), blue8(dst)};
    // The blend weight is the transformed alpha: aAdd plus aMul scaled by the pixel's alpha,
    // shifted down by 8.
    int32_t a = cx->aAdd + ((cx->aMul * static_cast<int32_t>(alpha)) >> 8);
    // A transformed alpha below 1 leaves only the destination, scaled by 255/256. A red of 248
    // becomes 247, and pack then drops it to 240.
    if (a < 1) {
        // Kept as the console does it: the destination comes back very slightly darkened.
        return pack((kChannelMax * d[0]) >> 8, (kChannelMax * d[1]) >> 8, (kChannelMax * d[2]) >> 8);
    }
    // Caps the weight so that 255 - a never goes negative in the mix below.
    a = minOf(a, kChannelMax);
    int32_t out[3];
    for (int i = 0; i < 3; ++i) {
        // Weighted mix with weights (255 - a) and a, shifted by 8. Even a = 255 loses a little:
        // 248 * 255 >> 8 is 247.
        out[i] = clampChannel(((kChannelMax - a) * d[i] + a * s[i]) >> 8);
    }
    return pack(out[0], out[1], out[2]);
}

}  // namespace

// The macros expand to 16 groups of 16 entries, all 256 table values, each read from the
// compile-time array.
const uint16_t basic_types_alphaTable[256] = {
#define QV_ROW(i) kAlphaTable[i], kAlphaTable[i + 1], kAlphaTable[i + 2], kAlphaTable[i + 3]
#define QV_ROW16(i) QV_ROW(i), QV_ROW(i + 4), QV_ROW(i + 8), QV_ROW(i + 12)
    QV_ROW16(0),   QV_ROW16(16),  QV_ROW16(32),  QV_ROW16(48),  QV_ROW16(64),  QV_ROW16(80),
    QV_ROW16(96),  QV_ROW16(112), QV_ROW16(128), QV_ROW16(144), QV_ROW16(160), QV_ROW16(176),
    QV_ROW16(192), QV_ROW16(208), QV_ROW16(224), QV_ROW16(240),
#undef QV_ROW
#undef QV_ROW16
};

const uint8_t basic_types_caseFold[256] = {
#define QV_ROW(i) kCaseFold[i], kCaseFold[i + 1], kCaseFold[i + 2], kCaseFold[i + 3]
#define QV_ROW16(i) QV_ROW(i), QV_ROW(i + 4), QV_ROW(i + 8), QV_ROW(i + 12)
    QV_ROW16(0),   QV_ROW16(16),  QV_ROW16(32),  QV_ROW16(48),  QV_ROW16(64),  QV_ROW16(80),
    QV_ROW16(96),  QV_ROW16(112), QV_ROW16(128), QV_ROW16(144), QV_ROW16(160), QV_ROW16(176),
    QV_ROW16(192), QV_ROW16(208), QV_ROW16(224), QV_ROW16(240),
#undef QV_ROW
#undef QV_ROW16
};

// ---- Rectangles ----

int32_t basic_types_rectContains(const Rect16* outer, const Rect16* inner)
{
    // Edges are inclusive. Both corners of inner must lie within outer's closed bounds, so a
    // rectangle contains itself.
    return inner->x1 >= outer->x1 && inner->x1 <= outer->x2 && inner->x2 >= outer->x1 &&
                   inner->x2 <= outer->x2 && inner->y1 >= outer->y1 && inner->y1 <= outer->y2 &&
                   inner->y2 >= outer->y1 && inner->y2 <= outer->y2
               ? 1
               : 0;
}

// The far corner is position plus size, wrapped to 16 bits. A size of 0 gives x2 equal to x1.
void basic_types_rectFromPosSize(Rect16* out, const Point16* point, const Size16* size)
{
    *out = {point->x, point->y, wrap16(point->x + size->w), wrap16(point->y + size->h)};
}

void basic_types_rectClear(Rect16* r)
{
    *r = {0, 0, 0, 0};
}

void basic_types_rectCopy(Rect16* dst, const Rect16* src)
{
    *dst = *src;
}

// Each coordinate is offset in 64 bits and then wrapped to 16 bits. Moving x1 = 32000 by 1000
// gives -32536.
void basic_types_rectOffset(Rect16* r, int32_t dx, int32_t dy)
{
    *r = {wrap16(r->x1 + static_cast<int64_t>(dx)), wrap16(r->y1 + static_cast<int64_t>(dy)),
          wrap16(r->x2 + static_cast<int64_t>(dx)), wrap16(r->y2 + static_cast<int64_t>(dy))};
}

void basic_types_rectIntersect(Rect16* out, const Rect16* a, const Rect16* b)
{
    // Touching rectangles meet: the edges are inclusive.
    if (b->x1 <= a->x2 && a->x1 <= b->x2 && b->y1 <= a->y2 && a->y1 <= b->y2) {
        // The overlap keeps the larger of the near edges and the smaller of the far edges.
        // Disjoint rectangles produce the all-zero marker instead.
        Rect16 r = {maxOf(a->x1, b->x1), maxOf(a->y1, b->y1), minOf(a->x2, b->x2), minOf(a->y2, b->y2)};
        *out = r;
    } else {
        *out = {0, 0, 0, 0};
    }
}

// An all-zero operand counts as empty, so the other operand comes back unchanged. Otherwise the
// result is the smallest rectangle holding both.
void basic_types_rectUnion(Rect16* out, const Rect16* a, const Rect16* b)
{
    if (rectZero(a)) {
        *out = *b;
    } else if (rectZero(b)) {
        *out = *a;
    } else {
        Rect16 r = {minOf(a->x1, b->x1), minOf(a->y1, b->y1), maxOf(a->x2, b->x2), maxOf(a->y2, b->y2)};
        *out = r;
    }
}

void basic_types_rectUnionInto(Rect16* a, const Rect16* b)
{
    // Only a is checked for the empty marker. An all-zero b is still merged, which pulls the
    // bounds toward the origin.
    if (rectZero(a)) {
        *a = *b;
        return;
    }
    *a = {minOf(a->x1, b->x1), minOf(a->y1, b->y1), maxOf(a->x2, b->x2), maxOf(a->y2, b->y2)};
}

// Width and height are far minus near edge, with no normalisation. A reversed rectangle therefore
// gives a negative size.
void basic_types_rectToPosSize(PosSize16* out, const Rect16* r)
{
    *out = {r->x1, r->y1, wrap16(r->x2 - r->x1), wrap16(r->y2 - r->y1)};
}

// ---- Matrices ----

void basic_types_matrixIdentity(Matrix16* m)
{
    *m = {BASIC_TYPES_FIXED_ONE, 0, 0, BASIC_TYPES_FIXED_ONE, 0, 0};
}

void basic_types_matrixCopy(Matrix16* dst, const Matrix16* src)
{
    *dst = *src;
}

int32_t basic_types_matrixEqual(const Matrix16* m, const Matrix16* n)
{
    return m->a == n->a && m->b == n->b && m->c == n->c && m->d == n->d && m->tx == n->tx &&
                   m->ty == n->ty
               ? 1
               : 0;
}

int32_t basic_types_matrixIsAxisAligned(const Matrix16* m)
{
    // Skew is the larger off-diagonal entry and largest is the biggest magnitude overall. The test
    // passes when skew is within 1 % of largest: with a = 65536 and b = 600 the limit is 655, so
    // the result is 1.
    int64_t skew = maxOf(abs64(m->b), abs64(m->c));
    int64_t largest = maxOf(maxOf(abs64(m->a), abs64(m->d)), skew);
    return skew <= ((largest * kOnePercent) >> 16) ? 1 : 0;
}

int32_t basic_types_matrixIsNearFlipX(const Matrix16* m)
{
    // True for a horizontal mirror within 1 %: a near -1.0, d near +1.0, and b and c near 0. For
    // example a = -65000 with d = 65536 passes.
    return inRange(m->a, -kNearOneHigh, -kNearOneLow) && inRange(m->b, -kNearZero, kNearZero) &&
                   inRange(m->c, -kNearZero, kNearZero) && inRange(m->d, kNearOneLow, kNearOneHigh)
               ? 1
               : 0;
}

// The result maps a point through m first and then through n. It is built in a temporary, so out
// may alias m or n.
void basic_types_matrixMultiply(Matrix16* out, const Matrix16* m, const Matrix16* n)
{
    Matrix16 r;
    r.a = wrap32(mul16(n->a, m->a) + mul16(n->c, m->b));
    r.b = wrap32(mul16(n->b, m->a) + mul16(n->d, m->b));
    r.c = wrap32(mul16(n->a, m->c) + mul16(n->c, m->d));
    r.d = wrap32(mul16(n->b, m->c) + mul16(n->d, m->d));
    r.tx = wrap32(mul16(n->a, m->tx) + mul16(n->c, m->ty) + n->tx);
    r.ty = wrap32(mul16(n->b, m->tx) + mul16(n->d, m->ty) + n->ty);
    *out = r;
}

void basic_types_matrixAppend(Matrix16* m, const Matrix16* n)
{
    // Aliasing is allowed because the multiply writes through a temporary. m becomes "m then n".
    basic_types_matrixMultiply(m, m, n);
}

void basic_types_matrixPrepend(const Matrix16* m, Matrix16* n)
{
    // The result goes into n through a temporary. The translation comes from n's translation
    // mapped through m's linear part, plus m's own translation.
    Matrix16 r;
    r.a = wrap32(mul16(n->a, m->a) + mul16(n->c, m->b));
    r.b = wrap32(mul16(n->b, m->a) + mul16(n->d, m->b));
    r.c = wrap32(mul16(m->c, n->a) + mul16(m->d, n->c));
    r.d = wrap32(mul16(m->c, n->b) + mul16(m->d, n->d));
    r.tx = wrap32(mul16(m->a, n->tx) + mul16(m->c, n->ty) + m->tx);
    r.ty = wrap32(mul16(m->b, n->tx) + mul16(m->d, n->ty) + m->ty);
    *n = r;
}

namespace {

int32_t divideOrZero(int64_t numerator, int64_t det)
{
    // A zero numerator short-circuits to 0 without dividing.
    return numerator == 0 ? 0 : wrap32(numerator / det);
}

// Linear part of the inverse; a singular matrix divides by 1 (1/65536).
void invertLinear(Matrix16* out, const Matrix16& m)
{
    int64_t p1 = mul16(m.a, m.d);
    int64_t p2 = mul16(m.b, m.c);
    // The determinant is formed from 16.16 products. When they are equal it is set to 1 to avoid a
    // division by zero, and the entries then grow large and wrap.
    int64_t det = p1 == p2 ? 1 : p1 - p2;
    // Each 16.16 entry times 65536, divided by the 16.16 determinant, gives a 16.16 result. For a
    // scale of 2.0 (131072) the determinant is 262144, so a becomes 32768, which is 0.5.
    out->a = divideOrZero(static_cast<int64_t>(m.d) * BASIC_TYPES_FIXED_ONE, det);
    out->b = divideOrZero(-static_cast<int64_t>(m.b) * BASIC_TYPES_FIXED_ONE, det);
    out->c = divideOrZero(-static_cast<int64_t>(m.c) * BASIC_TYPES_FIXED_ONE, det);
    out->d = divideOrZero(static_cast<int64_t>(m.a) * BASIC_TYPES_FIXED_ONE, det);
}

}  // namespace

void basic_types_matrixInvertLinear(Matrix16* out, const Matrix16* m)
{
    // The input is copied first, so out may be the same matrix as m.
    Matrix16 src = *m;
    invertLinear(out, src);
    // The translation is only negated, not passed through the inverted linear part. The result is
    // correct only when the linear part is the identity.
    out->tx = wrap32(-static_cast<int64_t>(src.tx));
    out->ty = wrap32(-static_cast<int64_t>(src.ty));
}

void basic_types_matrixInvert(Matrix16* out, const Matrix16* m)
{
    Matrix16 src = *m;
    Matrix16 r;
    invertLinear(&r, src);
    // The translation of the full inverse is minus the original translation mapped through the
    // inverted linear part. For scale 2 with tx = 100, this gives -50.
    r.tx = wrap32(-(mul16(src.tx, r.a) + mul16(src.ty, r.c)));
    r.ty = wrap32(-(mul16(src.tx, r.b) + mul16(src.ty, r.d)));
    *out = r;
}

void basic_types_matrixInterpolate(Matrix16* out, const Matrix16* m, const Matrix16* n, int32_t t)
{
    Matrix16 r;
    // t is a 16.16 weight: 0 gives m, 65536 gives n, and 32768 lands halfway, for example a =
    // 65536 and 131072 give 98304.
    r.a = wrap32(m->a + mul16(static_cast<int64_t>(n->a) - m->a, t));
    r.b = wrap32(m->b + mul16(static_cast<int64_t>(n->b) - m->b, t));
    r.c = wrap32(m->c + mul16(static_cast<int64_t>(n->c) - m->c, t));
    r.d = wrap32(m->d + mul16(static_cast<int64_t>(n->d) - m->d, t));
    // The translations use a 32-bit product on the console.
    r.tx = add32(m->tx, mul32(wrap32(static_cast<int64_t>(n->tx) - m->tx), t) >> 16);
    r.ty = add32(m->ty, mul32(wrap32(static_cast<int64_t>(n->ty) - m->ty), t) >> 16);
    *out = r;
}

// ---- Points and rectangles through matrices ----

void basic_types_matrixTransformPoint(const Matrix16* m, Point16* out, const Point16* in)
{
    int32_t x = in->x;
    int32_t y = in->y;
    // The 32-bit wrapped product plus 32768, shifted by 16, rounds the linear part to whole
    // pixels. The translation is in sixteenths of a pixel, so it is shifted down by 4 before it is
    // added.
    int32_t lx = add32(add32(mul32(x, m->a), mul32(y, m->c)), kHalf16) >> 16;
    int32_t ly = add32(add32(mul32(x, m->b), mul32(y, m->d)), kHalf16) >> 16;
    out->x = wrap16(static_cast<int64_t>(lx) + (m->tx >> kSubpixelShift));
    out->y = wrap16(static_cast<int64_t>(ly) + (m->ty >> kSubpixelShift));
}

void basic_types_matrixTransformPointS16(const Matrix16* m, Point16* point)
{
    int32_t x = point->x;
    int32_t y = point->y;
    // Shifting the products by 12 puts them in sixteenths of a pixel so they can be added to tx
    // and ty; a final shift by 4 gives pixels. For example x = 10, a = 65536 and tx = 32: 160 + 32
    // = 192, which gives 12.
    int32_t ny = add32(m->ty, add32(mul32(x, m->b), mul32(y, m->d)) >> kFineShift) >> kSubpixelShift;
    int32_t nx = add32(m->tx, add32(mul32(x, m->a), mul32(y, m->c)) >> kFineShift) >> kSubpixelShift;
    point->x = wrap16(nx);
    point->y = wrap16(ny);
}

// The result stays in the translation's units: the linear part is shifted by 16 and tx or ty is
// added unshifted. All arithmetic wraps at 32 bits.
void basic_types_matrixTransformPoint32(const Matrix16* m, int32_t* x, int32_t* y)
{
    int32_t ox = *x;
    int32_t oy = *y;
    *x = add32(m->tx, add32(mul32(ox, m->a), mul32(oy, m->c)) >> 16);
    *y = add32(m->ty, add32(mul32(ox, m->b), mul32(oy, m->d)) >> 16);
}

void basic_types_matrixTransformPointFine(const Matrix16* m, int32_t* x, int32_t* y)
{
    // A translation beyond ±999999 raises the module's assertion. The 64-bit products then go
    // ahead, and the result is wrapped to 32 bits in sixteenths of a pixel.
    if (!inRange(m->tx, -kFineTranslationLimit, kFineTranslationLimit)) {
        QV_ASSERT(kModule, kLineFineTx);
    }
    if (!inRange(m->ty, -kFineTranslationLimit, kFineTranslationLimit)) {
        QV_ASSERT(kModule, kLineFineTy);
    }
    int64_t ox = *x;
    int64_t oy = *y;
    *x = wrap32(m->tx + ((ox * m->a + oy * m->c) >> kFineShift));
    *y = wrap32(m->ty + ((ox * m->b + oy * m->d) >> kFineShift));
}

void basic_types_matrixTransformRect(const Matrix16* m, const Rect16* in, Rect16* out)
{
    const int32_t xs[4] = {in->x1, in->x2, in->x1, in->x2};
    const int32_t ys[4] = {in->y1, in->y1, in->y2, in->y2};
    // The bounds start from the first corner (i == 0), so the zero initial values never take part
    // in the min and max.
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t x = xs[i];
        int32_t y = ys[i];
        basic_types_matrixTransformPointFine(m, &x, &y);
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = minOf(minX, x);
            maxX = maxOf(maxX, x);
            minY = minOf(minY, y);
            maxY = maxOf(maxY, y);
        }
    }
    // Rounds sixteenths to whole pixels, halves upward. An identity matrix maps x = 10 to 160
    // sixteenths, and (160 + 8) >> 4 gives 10.
    auto toPixel = [](int32_t v) {
        return wrap16((static_cast<int64_t>(v) + kSubpixelHalf) >> kSubpixelShift);
    };
    *out = {toPixel(minX), toPixel(minY), toPixel(maxX), toPixel(maxY)};
}

void basic_types_matrixTransformSize(const Matrix16* m, int32_t w, int32_t h, Rect16* out)
{
    // The rectangle covers pixels 0 to w - 1 inclusive. A width of 0 makes x2 equal to -1.
    Rect16 r = {0, 0, wrap16(static_cast<int64_t>(w) - 1), wrap16(static_cast<int64_t>(h) - 1)};
    basic_types_matrixTransformRect(m, &r, out);
}

void basic_types_matrixTransformPointClamped(const Matrix16* m, Point16* point)
{
    int64_t x = point->x;
    int64_t y = point->y;
    // The result stays in sixteenths of a pixel and is clamped to ±32000 rather than wrapped, so a
    // huge translation saturates.
    auto clamp = [](int64_t v) {
        return static_cast<int16_t>(v < -kClampedLimit ? -kClampedLimit : (v > kClampedLimit ? kClampedLimit : v));
    };
    point->x = clamp(m->tx + ((x * m->a + y * m->c) >> kFineShift));
    point->y = clamp(m->ty + ((x * m->b + y * m->d) >> kFineShift));
}

void basic_types_matrixTransformCorners(const Matrix16* m, const Rect16* in, Rect16* out)
{
    Rect16 src = *in;
    // Only the two stored corners are mapped, with no min or max. Under a rotation or mirror, x1
    // can end up larger than x2; rectNormalize can swap them back.
    out->x1 = wrap16(mul16(src.x1, m->a) + mul16(src.y1, m->c) + (m->tx >> kSubpixelShift));
    out->y1 = wrap16(mul16(src.x1, m->b) + mul16(src.y1, m->d) + (m->ty >> kSubpixelShift));
    out->x2 = wrap16(mul16(src.x2, m->a) + mul16(src.y2, m->c) + (m->tx >> kSubpixelShift));
    out->y2 = wrap16(mul16(src.x2, m->b) + mul16(src.y2, m->d) + (m->ty >> kSubpixelShift));
}

int32_t basic_types_fitMatrix(const void* /*unused*/, Matrix16* out, int32_t targetW, int32_t targetH,
                              int32_t sourceW, int32_t sourceH, int32_t alwaysScale)
{
    int64_t tw = targetW;
    int64_t th = targetH;
    int64_t w = sourceW;
    int64_t h = sourceH;
    int64_t scale = BASIC_TYPES_FIXED_ONE;
    int64_t tx = 0;
    int64_t ty = 0;
    // When scaling is not forced and the source is smaller in both dimensions, it stays at scale
    // 1.0 and is centred. For a 100 by 50 source in 320 by 240, tx is 110 * 16 and ty is 95 * 16.
    if (alwaysScale == 0 && w < tw && h < th) {
        tx = ((tw - w) >> 1) << kSubpixelShift;
        ty = ((th - h) >> 1) << kSubpixelShift;
    } else if (h * tw > th * w) {
        // h > 0 here unless the sizes are degenerate; an empty source keeps scale 1.
        if (h != 0) {
            // The source is relatively taller, so it fits the height and the spare width is
            // centred. The +1 >> 1 rounds half the gap up before converting it to sixteenths.
            scale = (th << 16) / h;
            tx = (((h * tw - th * w) / h + 1) >> 1) << kSubpixelShift;
        }
    } else if (w != 0) {
        // Otherwise it fits the width. For a 640 by 240 source in 320 by 240, the scale is 32768
        // (0.5) and ty is ((153600 - 76800) / 640 + 1) >> 1 = 60 pixels, which is 960 sixteenths.
        scale = (tw << 16) / w;
        ty = (((th * w - h * tw) / w + 1) >> 1) << kSubpixelShift;
    }
    *out = {wrap32(scale), 0, 0, wrap32(scale), wrap32(tx), wrap32(ty)};
    return wrap32(scale);
}

// ---- Rectangle accessors and tests ----

int32_t basic_types_rectWidth(const Rect16* r)
{
    // The difference is formed in int and returned unwrapped, unlike rectSize. A reversed
    // rectangle gives a negative width.
    return r->x2 - r->x1;
}

int32_t basic_types_rectHeight(const Rect16* r)
{
    return r->y2 - r->y1;
}

void basic_types_rectSize(const Rect16* r, Size16* out)
{
    *out = {wrap16(r->x2 - r->x1), wrap16(r->y2 - r->y1)};
}

void basic_types_rectTopLeft(const Rect16* r, Point16* out)
{
    *out = {r->x1, r->y1};
}

void basic_types_rectBottomRight(const Rect16* r, Point16* out)
{
    *out = {r->x2, r->y2};
}

// The shift rounds toward minus infinity, so the centre of x from -3 to 0 is -2.
void basic_types_rectCentre(const Rect16* r, Point16* out)
{
    *out = {static_cast<int16_t>((r->x1 + r->x2) >> 1), static_cast<int16_t>((r->y1 + r->y2) >> 1)};
}

int32_t basic_types_rectHasArea(const Rect16* r)
{
    // This looks at extent, not at the zero marker. A rectangle from (5,5) to (5,9) has no area
    // but is not empty by rectIsEmpty.
    return r->x1 != r->x2 && r->y1 != r->y2 ? 1 : 0;
}

int32_t basic_types_rectIsEmpty(const Rect16* r)
{
    return rectZero(r) ? 1 : 0;
}

int32_t basic_types_rectContainsPoint(const Rect16* r, const Point16* p)
{
    return p->x >= r->x1 && p->x <= r->x2 && p->y >= r->y1 && p->y <= r->y2 ? 1 : 0;
}

int32_t basic_types_rectEqual(const Rect16* a, const Rect16* b)
{
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2 ? 1 : 0;
}

void basic_types_rectSet(Rect16* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    *r = {wrap16(x1), wrap16(y1), wrap16(x2), wrap16(y2)};
}

void basic_types_rectFromPoints(Rect16* out, const Point16* p1, const Point16* p2)
{
    *out = {p1->x, p1->y, p2->x, p2->y};
}

void basic_types_rectFromPosSizeRecord(Rect16* out, const PosSize16* rec)
{
    *out = {rec->x, rec->y, wrap16(rec->x + rec->w), wrap16(rec->y + rec->h)};
}

void basic_types_rectInflate(Rect16* r, int32_t n)
{
    // n is cut to 16 bits first, then subtracted from the near edges and added to the far ones,
    // with each coordinate wrapped.
    int32_t k = wrap16(n);
    *r = {wrap16(r->x1 - k), wrap16(r->y1 - k), wrap16(r->x2 + k), wrap16(r->y2 + k)};
}

void basic_types_rectDeflate(Rect16* r, int32_t n)
{
    // The amount is wrapped to 16 bits before negation, so deflating by n undoes inflating by n
    // for any n in int16 range.
    basic_types_rectInflate(r, -static_cast<int32_t>(wrap16(n)));
}

void basic_types_rectNormalize(Rect16* r)
{
    // Swaps reversed edges so that x1 <= x2 and y1 <= y2, for example after transformCorners.
    if (r->x1 > r->x2) {
        int16_t t = r->x1;
        r->x1 = r->x2;
        r->x2 = t;
    }
    if (r->y1 > r->y2) {
        int16_t t = r->y1;
        r->y1 = r->y2;
        r->y2 = t;
    }
}

// ---- Points and sizes ----

void basic_types_pointClear(Point16* p)
{
    *p = {0, 0};
}

void basic_types_pointSet(Point16* p, int32_t x, int32_t y)
{
    *p = {wrap16(x), wrap16(y)};
}

void basic_types_pointCopy(Point16* dst, const Point16* src)
{
    *dst = *src;
}

int32_t basic_types_pointEqual(const Point16* p, const Point16* q)
{
    return p->x == q->x && p->y == q->y ? 1 : 0;
}

void basic_types_sizeClear(Size16* s)
{
    *s = {0, 0};
}

void basic_types_sizeSet(Size16* s, int32_t w, int32_t h)
{
    *s = {wrap16(w), wrap16(h)};
}

void basic_types_sizeCopy(Size16* dst, const Size16* src)
{
    *dst = *src;
}

int32_t basic_types_sizeEqual(const Size16* s, const Size16* t)
{
    return s->w == t->w && s->h == t->h ? 1 : 0;
}

void basic_types_matrixClear(Matrix16* m)
{
    *m = {0, 0, 0, 0, 0, 0};
}

int32_t basic_types_matrixIsNearFlipY(const Matrix16* m)
{
    return inRange(m->a, kNearOneLow, kNearOneHigh) && inRange(m->b, -kNearZero, kNearZero) &&
                   inRange(m->c, -kNearZero, kNearZero) && inRange(m->d, -kNearOneHigh, -kNearOneLow)
               ? 1
               : 0;
}

int32_t basic_types_matrixIsNearRotate180(const Matrix16* m)
{
    // A half turn within 1 %: a and d both near -1.0, b and c near 0.
    return inRange(m->a, -kNearOneHigh, -kNearOneLow) && inRange(m->d, -kNearOneHigh, -kNearOneLow) &&
                   inRange(m->b, -kNearZero, kNearZero) && inRange(m->c, -kNearZero, kNearZero)
               ? 1
               : 0;
}

// ---- Colour transforms ----

void basic_types_cxformIdentity(ColorXform* cx)
{
    *cx = {BASIC_TYPES_CXFORM_ONE, BASIC_TYPES_CXFORM_ONE, BASIC_TYPES_CXFORM_ONE, BASIC_TYPES_CXFORM_ONE,
           0, 0, 0, 0};
}

int32_t basic_types_cxformIsIdentity(const ColorXform* cx)
{
    return cx->rMul == BASIC_TYPES_CXFORM_ONE && cx->gMul == BASIC_TYPES_CXFORM_ONE &&
                   cx->bMul == BASIC_TYPES_CXFORM_ONE && cx->aMul == BASIC_TYPES_CXFORM_ONE &&
                   cx->rAdd == 0 && cx->gAdd == 0 && cx->bAdd == 0 && cx->aAdd == 0
               ? 1
               : 0;
}

int32_t basic_types_cxformEqual(const ColorXform* cx1, const ColorXform* cx2)
{
    return cx1->rMul == cx2->rMul && cx1->gMul == cx2->gMul && cx1->bMul == cx2->bMul &&
                   cx1->aMul == cx2->aMul && cx1->rAdd == cx2->rAdd && cx1->gAdd == cx2->gAdd &&
                   cx1->bAdd == cx2->bAdd && cx1->aAdd == cx2->aAdd
               ? 1
               : 0;
}

ColorXform* basic_types_cxformConcat(ColorXform* out, const ColorXform* first, const ColorXform* second)
{
    // The resulting transform applies first and then second. Multipliers combine as a product
    // shifted by 8 and are wrapped to 16 bits.
    auto mul = [](int32_t m1, int32_t m2) { return wrap16((m1 * m2) >> 8); };
    // The offset becomes second's offset plus first's offset scaled by second's multiplier,
    // clamped to ±255. For example first rAdd 20 with second rMul 512 and rAdd 10 gives 50.
    auto add = [](int32_t a1, int32_t a2, int32_t m2) {
        int32_t v = a2 + ((a1 * m2) >> 8);
        return static_cast<int16_t>(v < -kCxformAddLimit ? -kCxformAddLimit : (v > kCxformAddLimit ? kCxformAddLimit : v));
    };
    ColorXform r;
    r.rMul = mul(first->rMul, second->rMul);
    r.gMul = mul(first->gMul, second->gMul);
    r.bMul = mul(first->bMul, second->bMul);
    r.aMul = mul(first->aMul, second->aMul);
    r.rAdd = add(first->rAdd, second->rAdd, second->rMul);
    r.gAdd = add(first->gAdd, second->gAdd, second->gMul);
    r.bAdd = add(first->bAdd, second->bAdd, second->bMul);
    r.aAdd = add(first->aAdd, second->aAdd, second->aMul);
    *out = r;
    return out;
}

// ---- Pixel operations ----

uint16_t basic_types_blendCxformAlpha565(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha)
{
    // No early exit at alpha 0: the reciprocal is 0 then, and the result depends on aAdd alone
    // through the a < 1 branch.
    return blendUnpremultiplied(src, dst, cx, alpha, false);
}

uint16_t basic_types_blendCxformTable565(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha)
{
    // A zero source alpha leaves the destination untouched, before any table lookup.
    if (alpha == 0) {
        return dst;
    }
    return blendUnpremultiplied(src, dst, cx, alpha, true);
}

uint16_t basic_types_blendCxform565(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha)
{
    if (alpha == 0) {
        return dst;
    }
    int32_t a = alpha;
    // The source is transformed without un-premultiplication. Blue is brought back to its 5-bit
    // field, while red and green stay 8-bit for the field arithmetic below.
    int32_t r = clampChannel(cx->rAdd + ((red8(src) * cx->rMul) >> 8));
    int32_t g = clampChannel(cx->gAdd + ((green8(src) * cx->gMul) >> 8));
    int32_t b5 = clampChannel(cx->bAdd + ((blue8(src) * cx->bMul) >> 8)) >> 3;
    int32_t dr = dst & 0xF800;
    int32_t dg = dst & 0x07E0;
    int32_t db = dst & 0x001F;
    // Each channel moves from its destination field toward the source by alpha / 256 inside its
    // own bit field. The mask then drops any spill into neighbouring fields.
    int32_t red = (dr + ((a * ((r << 8) - dr)) >> 8)) & 0xF800;
    int32_t green = (dg + ((((g << 3) - dg) * a) >> 8)) & 0x07E0;
    int32_t blue = (db + (((b5 - db) * a) >> 8)) & 0x001F;
    return static_cast<uint16_t>(red | green | blue);
}

uint16_t basic_types_blendAlpha565(uint16_t src, uint16_t dst, const ColorXform* cx, uint8_t alpha)
{
    if (alpha == 0) {
        return dst;
    }
    // Only aMul scales the alpha here; the colour multipliers and all offsets are not used.
    int32_t a = clampChannel((cx->aMul * static_cast<int32_t>(alpha)) >> 8);
    auto mix = [a](int32_t s, int32_t d) { return clampChannel((s * a + d * (kChannelMax - a)) >> 8); };
    return pack(mix(red8(src), red8(dst)), mix(green8(src), green8(dst)), mix(blue8(src), blue8(dst)));
}

uint16_t basic_types_fade565(uint16_t /*src*/, uint16_t dst, const ColorXform* /*cx*/, uint8_t alpha)
{
    if (alpha == 0) {
        return dst;
    }
    // The source and transform are ignored, and the destination is darkened by (255 - alpha) /
    // 256. Alpha 255 gives black.
    int32_t keep = kChannelMax - alpha;
    return pack(clampChannel((red8(dst) * keep) >> 8), clampChannel((green8(dst) * keep) >> 8),
                clampChannel((blue8(dst) * keep) >> 8));
}

uint16_t basic_types_cxformApply565(uint16_t pixel, const ColorXform* cx)
{
    return pack(clampChannel(cx->rAdd + ((red8(pixel) * cx->rMul) >> 8)),
                clampChannel(cx->gAdd + ((green8(pixel) * cx->gMul) >> 8)),
                clampChannel(cx->bAdd + ((blue8(pixel) * cx->bMul) >> 8)));
}

uint16_t basic_types_lerp565(uint16_t c1, uint16_t c2, int32_t t)
{
    // Equal colours return at once, skipping the unpack and repack that would otherwise lose low
    // bits.
    if (c1 == c2) {
        return c2;
    }
    auto step = [t](int32_t a, int32_t b) {
        // t is a 16.16 weight from c1 to c2, with the product formed in 64 bits. t = 32768 between
        // red 0 and 248 gives 124, which pack stores as 120.
        return wrap32(a + ((static_cast<int64_t>(t) * (b - a)) >> 16));
    };
    return pack(step(red8(c1), red8(c2)), step(green8(c1), green8(c2)), step(blue8(c1), blue8(c2)));
}

// ---- Divisions ----

int32_t basic_types_fixedDivSignedByTable(const uint16_t* table, int32_t a, int32_t b)
{
    // Equal operands give exactly 1.0, including 0 / 0, and a == -b gives -1.0; neither goes
    // through the table or a division.
    if (a == b) {
        return BASIC_TYPES_FIXED_ONE;
    }
    if (static_cast<int64_t>(a) == -static_cast<int64_t>(b)) {
        return -BASIC_TYPES_FIXED_ONE;
    }
    int64_t num = a;
    int64_t den = b;
    // The sign is moved to the numerator so that the denominator indexes the table as a
    // non-negative value.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Small denominators use the caller's reciprocal table, entry times numerator, wrapped to 32
    // bits. Larger ones use a 64-bit division of the numerator times 65536.
    if (den <= BASIC_TYPES_RECIPROCAL_MAX) {
        return wrap32(static_cast<int64_t>(table[den]) * wrap32(num));
    }
    return wrap32((num * BASIC_TYPES_FIXED_ONE) / den);
}

uint32_t basic_types_fixedDivByTable(const uint16_t* table, uint32_t a, uint32_t b)
{
    // a == b gives 1.0 before the table or division is reached, even when both are 0.
    if (a == b) {
        return static_cast<uint32_t>(BASIC_TYPES_FIXED_ONE);
    }
    // The table product is formed in unsigned arithmetic and wraps modulo 2^32.
    if (b <= BASIC_TYPES_RECIPROCAL_MAX) {
        return table[b] * a;
    }
    return static_cast<uint32_t>((static_cast<uint64_t>(a) << 16) / b);
}

// ---- Strings ----

namespace {

// Bytes of the character starting with `lead`.
int32_t charBytes(uint8_t lead, int32_t flag)
{
    constexpr uint8_t kAscii = 0x80;
    constexpr uint8_t kThreeByteLead = 0xE0;
    // With flag 1, a lead below 0x80 is one byte, below 0xE0 two, otherwise three; four-byte
    // sequences are not recognised. Any other flag treats a high-bit lead as a two-byte character.
    if (flag == 1) {
        return lead < kAscii ? 1 : (lead < kThreeByteLead ? 2 : 3);
    }
    // Any other flag treats a lead with the high bit set as a two-byte character.
    return (lead & kAscii) != 0 ? 2 : 1;
}

// Walks up to `limit` characters (negative: all); a character cut short by the terminator
// ends the walk at the terminator. Returns the characters walked; *bytes gets the offset.
int32_t walk(const char* s, int32_t flag, int32_t limit, int32_t* bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    int32_t count = 0;
    int32_t pos = 0;
    // A negative limit walks to the terminator. Otherwise the walk stops after limit characters,
    // and the terminator is never counted.
    while (p[pos] != 0 && (limit < 0 || count < limit)) {
        int32_t len = charBytes(p[pos], flag);
        ++count;
        int32_t k = 1;
        // Trailing bytes are skipped only while non-zero, so a truncated final character ends the
        // walk exactly at the terminator.
        while (k < len && p[pos + k] != 0) {
            ++k;
        }
        pos += k;
    }
    if (bytes != nullptr) {
        *bytes = pos;
    }
    return count;
}

}  // namespace

int32_t basic_types_strLen(const char* s)
{
    if (s == nullptr) {
        return 0;
    }
    int32_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

int32_t basic_types_strEqual(const char* s1, const char* s2)
{
    return basic_types_strEqualBytes(s1, s2);
}

int32_t basic_types_strEqualBytes(const char* s1, const char* s2)
{
    if (s1 == nullptr || s2 == nullptr) {
        // Two null pointers compare equal; one null and one string do not.
        return s1 == s2 ? 1 : 0;
    }
    size_t i = 0;
    while (s1[i] == s2[i]) {
        if (s1[i] == 0) {
            return 1;
        }
        ++i;
    }
    return 0;
}

int32_t basic_types_strEqualNoCase(const char* s1, const char* s2)
{
    if (s1 == nullptr || s2 == nullptr) {
        return s1 == s2 ? 1 : 0;
    }
    const auto* a = reinterpret_cast<const uint8_t*>(s1);
    const auto* b = reinterpret_cast<const uint8_t*>(s2);
    size_t i = 0;
    // The loop stops at the first pair that folds differently. Only byte 0 folds to 0, so reaching
    // the terminator in a means b ended too.
    while (basic_types_caseFold[a[i]] == basic_types_caseFold[b[i]]) {
        if (a[i] == 0) {
            return 1;
        }
        ++i;
    }
    return 0;
}

int32_t basic_types_ucs2Len(const uint16_t* s)
{
    if (s == nullptr) {
        return 0;
    }
    int32_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

int32_t basic_types_strCharCount(const char* s, int32_t flag)
{
    // Any flag other than 1 is passed on as 0, so it selects the two-byte lead rule.
    return s == nullptr ? 0 : walk(s, flag == 1 ? 1 : 0, -1, nullptr);
}

int32_t basic_types_strMeasure(const char* s, int32_t flag)
{
    if (s == nullptr) {
        return 0;
    }
    // Flag 1 counts characters, not bytes.
    if (flag == 1) {
        return walk(s, 1, -1, nullptr);
    }
    // With the two-byte rule the walk runs to the terminator, so the byte offset equals the
    // string's full length.
    int32_t bytes = 0;
    walk(s, 0, -1, &bytes);
    return bytes;
}

int32_t basic_types_strCharOffset(const char* s, int32_t n, int32_t flag)
{
    // A non-zero flag assumes two bytes per character and does not read s: n = 3 gives 6.
    if (flag != 0) {
        return wrap32(static_cast<int64_t>(n) * 2);
    }
    if (s == nullptr || n <= 0) {
        return 0;
    }
    int32_t bytes = 0;
    // The result is the byte offset of character n under the two-byte rule. For "A", 0x82 0xA0,
    // "B" with n = 2, the offset is 3.
    walk(s, 0, n, &bytes);
    return bytes;
}
