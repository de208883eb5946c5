// Bitmap fills of the scanline fill: the interior span members (direct and accumulate) and the
// edge-pixel members, sixteen of each, one per combination of colour key (K), opaque fill (O),
// identity colour transform (I) and mode.
//
// Sampling is nearest-pixel through the fill's sample matrix (canvas pixel -> bitmap pixel), in
// repeat mode (periodic tiling, also left of and above the origin) or clip mode (samples
// outside the bitmap are skipped). A span picks one of three paths once: translation (the 2x2
// part within about 1 % of the identity), axis-aligned, or general. The members are generated
// from one template each so that no key is tested per pixel; every sample index is kept
// inside the bitmap by a floor modulo or a range test before it is used.
//
// Arithmetic: positions advance with 32-bit wrap-around, done on unsigned values so that a
// very large matrix never overflows a signed type; products that the sub-pixel forms need are
// formed in 64 bits and wrapped to 32.
#include <cstring>

#include "basic_types.h"
#include "vis_canvas.h"
#include "vis_curve.h"
#include "vis_fill_general.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"

namespace {

// With 16.16 entries, where 65536 maps one canvas pixel to one bitmap pixel, 65536 * 0.99 rounds
// to 64881 and 65536 * 1.01 to 66191; a and d must both lie in this range.
constexpr int32_t kNearOneLow = 64881; // translation path: scale within about 1 %
constexpr int32_t kNearOneHigh = 66191;
// 655 is 65536 / 100 rounded down, so b and c must stay below one hundredth of a pixel per pixel.
constexpr int32_t kNearZero = 655;            // ... and skew below 1 %
// A start or end position above this falls back to the whole-pixel form; negative positions are
// below it and keep the sub-pixel form.
constexpr int32_t kSubPixelLimit = 0x7FFFFFF; // the sub-pixel forms are used up to this value
// kFull is the largest coverage, alpha and weight, so sums are capped here.
constexpr uint32_t kFull = 255;
// Dividing kFullSquared by a coverage sum gives the rescale factor of the accumulate members: a
// sum of 300 gives 216.
constexpr uint32_t kFullSquared = 65025; // 255 * 255

// Wrap-around arithmetic on signed 32-bit values.
inline int32_t wadd(int32_t a, int32_t b) {
    // Adds modulo 2^32 on unsigned values, so 0x7FFFFFFF + 1 gives INT32_MIN rather than a signed
    // overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Keeps the low 32 bits of a 64-bit position.
inline int32_t wrap64(int64_t v) {
    return static_cast<int32_t>(static_cast<uint64_t>(v));
}
// p mod n with a result in 0 .. n - 1 also for negative p (n >= 1).
inline uint32_t floorMod(int32_t p, uint32_t n) {
    // Worked in 64 bits so that INT32_MIN and an n above INT32_MAX are exact. For p = -3, n = 5:
    // -3 % 5 is -3, plus 5 gives 2. Every caller has already made sure that n is not zero.
    int64_t r = int64_t{p} % int64_t{n};
    if (r < 0) {
        r += n;
    }
    return static_cast<uint32_t>(r);
}
// The translation in 1/16 pixel rounded to the nearest whole pixel, halves away from zero.
inline int32_t wholePixels(int32_t t) {
    // t = 24 (1.5 px) gives (24 + 8) >> 4 = 2; t = -24 gives -((8 + 24) >> 4) = -2; t = 7 gives 0
    // and t = 8 gives 1.
    const int64_t v = t > 0 ? (int64_t{t} + 8) >> 4 : -((8 - int64_t{t}) >> 4);
    return static_cast<int32_t>(v);
}
// C++ division truncates toward zero, so -17 / 16 is -1, not -2.
inline int64_t truncDiv(int64_t a, int64_t b) {
    return a / b;
}
// 64-bit products and sums that wrap instead of overflowing (exact for every realistic value).
inline int64_t mul64(int64_t a, int64_t b) {
    // Multiplies and adds through uint64_t so that a product beyond the 64-bit range wraps instead
    // of overflowing a signed type.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Only the 2x2 part is tested; the translation never affects the path.
bool isNearIdentity(const Matrix16* m) {
    return m->a >= kNearOneLow && m->a <= kNearOneHigh && m->b >= -kNearZero && m->b <= kNearZero &&
           m->c >= -kNearZero && m->c <= kNearZero && m->d >= kNearOneLow && m->d <= kNearOneHigh;
}

enum class Path { Translation, AxisAligned, General };

// The near-identity test comes first, so a matrix that is slightly scaled but axis aligned still
// takes the translation path and is sampled one to one.
Path pathOf(const Matrix16* m) {
    if (isNearIdentity(m)) {
        return Path::Translation;
    }
    if (basic_types_matrixIsAxisAligned(m) != 0) {
        return Path::AxisAligned;
    }
    return Path::General;
}

// alpha is held as uint32_t from 0 to 255, so products such as fa * alpha * cov fit without a
// cast.
struct Sample {
    uint16_t colour;
    uint32_t alpha;
};

// Bitmaps with alpha store 3 bytes per pixel: alpha, then the 565 colour low byte first. Bitmaps
// without alpha store 2 bytes in native order and read as fully opaque. The index must be below
// width * height.
inline Sample fetch(const VisBitmapRecord* bitmap, uint32_t index) {
    Sample s;
    if (bitmap->hasAlpha != 0) {
        const uint8_t* p = bitmap->pixels + size_t{index} * 3;
        s.alpha = p[0];
        s.colour = static_cast<uint16_t>(p[1] | (p[2] << 8));
    } else {
        std::memcpy(&s.colour, bitmap->pixels + size_t{index} * 2, 2);
        s.alpha = kFull;
    }
    return s;
}

// Calls visit(x, index) for every pixel x0 <= x < x1 of row y whose sample lies in the bitmap,
// with the sampling rules of the span members. accumulate selects the accumulate form of the
// clip-mode axis-aligned path.
template <class Visit>
void forEachSample(const VisBitmapFill* fill, const VisBitmapRecord* bitmap, int32_t x0, int32_t x1,
                   int32_t y, const Matrix16* m, bool accumulate, Visit&& visit) {
    const uint32_t w = bitmap->width;
    const uint32_t h = bitmap->height;
    // An empty span or an empty bitmap visits nothing, and this test also keeps floorMod from
    // dividing by zero.
    if (x0 >= x1 || w == 0 || h == 0) {
        return;
    }
    // The translation is rounded to whole pixels and added in canvas space before the 2x2 part is
    // applied.
    const int32_t txp = wholePixels(m->tx);
    const int32_t typ = wholePixels(m->ty);
    const Path path = pathOf(m);
    const int32_t a = m->a, b = m->b, c = m->c, d = m->d;
    const int32_t n = x1 - x0;
    // Repeat mode wraps every coordinate by floorMod, so each pixel of the span is visited.
    if (fill->clipped == 0) {
        switch (path) {
        case Path::Translation: {
            // The row stays fixed for the whole span. The column is reduced once and then steps
            // with a wrap, so no modulo is taken per pixel: with w = 10 and x0 + txp = -3, the
            // columns run 7, 8, 9, 0, 1.
            const uint32_t rowBase = floorMod(wadd(y, typ), h) * w;
            uint32_t col = floorMod(wadd(x0, txp), w);
            for (int32_t x = x0; x < x1; ++x) {
                visit(x, rowBase + col);
                if (++col == w) {
                    col = 0;
                }
            }
            return;
        }
        case Path::AxisAligned: {
            // Only a and d are read here. Adding d >> 1 samples the centre of the pixel: with d =
            // 32768 and y + typ = 3, (98304 + 16384) >> 16 gives row 1.
            const uint32_t rowBase = floorMod(wadd(wmul(wadd(y, typ), d), d >> 1) >> 16, h) * w;
            // u is the 16.16 column at the centre of pixel x0, and it steps by a for each pixel.
            int32_t u = wadd(wmul(wadd(x0, txp), a), a >> 1);
            for (int32_t x = x0; x < x1; ++x, u = wadd(u, a)) {
                visit(x, rowBase + floorMod(u >> 16, w));
            }
            return;
        }
        case Path::General: {
            // u is the column position and v the row position, both in 16.16. Each gets half of
            // its two matrix entries so that it samples the pixel centre, and along the row they
            // step by a and b.
            int32_t u = wadd(wadd(wmul(wadd(x0, txp), a), wmul(wadd(y, typ), c)), wadd(a, c) >> 1);
            int32_t v = wadd(wadd(wmul(wadd(x0, txp), b), wmul(wadd(y, typ), d)), wadd(b, d) >> 1);
            for (int32_t x = x0; x < x1; ++x, u = wadd(u, a), v = wadd(v, b)) {
                visit(x, floorMod(v >> 16, h) * w + floorMod(u >> 16, w));
            }
            return;
        }
        }
        return;
    }
    // Clip mode.
    const int64_t fx0 = int64_t{m->tx} + 16 * int64_t{x0}; // untruncated positions, 1/16 pixel
    const int64_t fy = int64_t{m->ty} + 16 * int64_t{y};
    switch (path) {
    case Path::Translation: {
        // When the row lies outside the bitmap, nothing on this span is visited.
        const int64_t row = int64_t{y} + typ;
        if (row < 0 || row >= h) {
            return;
        }
        // Bitmap columns 0 .. w - 1 fall at canvas x from -txp to w - txp, and the span is clamped
        // to that range. With w = 10 and txp = -4, canvas x runs 4 .. 13.
        const int64_t xs = x0 > -int64_t{txp} ? x0 : -int64_t{txp};
        const int64_t xe = x1 < int64_t{w} - txp ? x1 : int64_t{w} - txp;
        for (int64_t x = xs; x < xe; ++x) {
            visit(static_cast<int32_t>(x), static_cast<uint32_t>(row * w + (x + txp)));
        }
        return;
    }
    case Path::AxisAligned: {
        int32_t u;
        int32_t row;
        if (!accumulate) {
            // The column is a * fx0 / 16, truncated, plus half a step. The row divides by 2^20,
            // which is 16 for the 1/16 units and 16 for the 16.16 fraction: d = 65536 and fy = 80
            // give row 5. One is subtracted when d is negative.
            u = wadd(wrap64(truncDiv(mul64(a, fx0), 16)), a >> 1);
            row = wrap64(truncDiv(mul64(d, fy), int64_t{1} << 20) - (d < 0 ? 1 : 0));
        } else {
            // uW is the whole-pixel estimate and uEnd the position after the last pixel. The
            // sub-pixel form (fx0 + 8) * a >> 4 samples the pixel centre, and it is used only when
            // both ends lie within the limit.
            const int32_t uW = wadd(wmul(wadd(x0, txp), a), a >> 1);
            const int32_t uEnd = wadd(uW, wmul(n, a));
            u = (uW <= kSubPixelLimit && uEnd <= kSubPixelLimit) ? wrap64(mul64(fx0 + 8, a) >> 4) : uW;
            const int32_t vW = wadd(wmul(wadd(y, typ), d), d >> 1);
            // The row gets the same choice: the sub-pixel form when vW is within the limit,
            // otherwise the whole-pixel vW >> 16.
            row = vW <= kSubPixelLimit ? wrap64(mul64(fy + 8, d) >> 20) : (vW >> 16);
        }
        // When the row lies outside the bitmap, the whole span is skipped.
        if (row < 0 || static_cast<uint32_t>(row) >= h) {
            return;
        }
        const uint32_t rowBase = static_cast<uint32_t>(row) * w;
        for (int32_t x = x0; x < x1; ++x, u = wadd(u, a)) {
            // The arithmetic shift rounds toward minus infinity. Each column is tested on its own,
            // because stepping can carry u into the bitmap and out again within one span.
            const int32_t col = u >> 16;
            if (col >= 0 && static_cast<uint32_t>(col) < w) {
                visit(x, rowBase + static_cast<uint32_t>(col));
            }
        }
        return;
    }
    case Path::General: {
        const int32_t uW = wadd(wadd(wmul(wadd(x0, txp), a), wmul(wadd(y, typ), c)), wadd(a, c) >> 1);
        const int32_t vW = wadd(wadd(wmul(wadd(x0, txp), b), wmul(wadd(y, typ), d)), wadd(b, d) >> 1);
        int32_t u = uW;
        int32_t v = vW;
        // u and v each get the 64-bit sub-pixel form on their own, and only when their start and
        // end positions are both within the limit.
        if (uW <= kSubPixelLimit && wadd(uW, wmul(n, a)) <= kSubPixelLimit) {
            u = wrap64(add64(mul64(fx0 + 8, a), mul64(fy + 8, c)) >> 4);
        }
        if (vW <= kSubPixelLimit && wadd(vW, wmul(n, b)) <= kSubPixelLimit) {
            v = wrap64(add64(mul64(fx0 + 8, b), mul64(fy + 8, d)) >> 4);
        }
        for (int32_t x = x0; x < x1; ++x, u = wadd(u, a), v = wadd(v, b)) {
            const int32_t col = u >> 16;
            const int32_t row = v >> 16;
            // A pixel is visited only when both its column and its row lie inside the bitmap.
            if (col >= 0 && static_cast<uint32_t>(col) < w && row >= 0 && static_cast<uint32_t>(row) < h) {
                visit(x, static_cast<uint32_t>(row) * w + static_cast<uint32_t>(col));
            }
        }
        return;
    }
    }
}

// The sample index of one edge pixel, or false when it lies outside the bitmap in clip mode.
bool edgeIndex(const VisBitmapFill* fill, const VisBitmapRecord* bitmap, int32_t x, int32_t y,
               const Matrix16* m, uint32_t* index) {
    // This is the whole-pixel form of the general path for a single pixel. Clip mode here never
    // uses the sub-pixel positions.
    const uint32_t w = bitmap->width;
    const uint32_t h = bitmap->height;
    // With an empty bitmap there is no index, and the caller leaves the pixel unchanged.
    if (w == 0 || h == 0) {
        return false;
    }
    const int32_t X = wadd(x, wholePixels(m->tx));
    const int32_t Y = wadd(y, wholePixels(m->ty));
    const int32_t u = wadd(wadd(wmul(X, m->a), wmul(Y, m->c)), wadd(m->a, m->c) >> 1) >> 16;
    const int32_t v = wadd(wadd(wmul(X, m->b), wmul(Y, m->d)), wadd(m->b, m->d) >> 1) >> 16;
    if (fill->clipped != 0) {
        if (u < 0 || static_cast<uint32_t>(u) >= w || v < 0 || static_cast<uint32_t>(v) >= h) {
            return false;
        }
        *index = static_cast<uint32_t>(v) * w + static_cast<uint32_t>(u);
    } else {
        *index = floorMod(v, h) * w + floorMod(u, w);
    }
    return true;
}

// aMul is not tested, so a transform that changes only the alpha multiplier still counts.
inline bool colourOnly(const ColorXform* cx) {
    return cx->rMul == 256 && cx->gMul == 256 && cx->bMul == 256 && cx->rAdd == 0 && cx->gAdd == 0 &&
           cx->bAdd == 0 && cx->aAdd == 0;
}
using BlendFn = uint16_t (*)(uint16_t, uint16_t, const ColorXform*, uint8_t);
// B of the members without key I: the cheaper blend when only the alpha multiplier acts.
inline BlendFn blendOf(const ColorXform* cx) {
    // The choice is made once for each span or edge pixel, and never per sample.
    return colourOnly(cx) ? basic_types_blendAlpha565 : basic_types_blendCxformTable565;
}
inline uint32_t transformedAlpha(const ColorXform* cx, uint32_t a) {
    // aMul = 128, a = 200 and aAdd = 10 give 100 + 10 = 110. The result is clamped to 0 .. 255.
    const int32_t t = ((cx->aMul * static_cast<int32_t>(a)) >> 8) + cx->aAdd;
    return static_cast<uint32_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
}
inline uint8_t u8(uint32_t v) {
    // Truncates to the low 8 bits; callers pass values that are already 0 .. 255.
    return static_cast<uint8_t>(v);
}

// ---------------------------------------------------------------------------------------------
// Direct interior spans

template <bool K, bool O, bool I>
void spanDirect(uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
                const VisBitmapRecord* bitmap, int32_t x0, int32_t x1, int32_t y, const ColorXform* cx,
                const Matrix16* m) {
    // When a transform sets both alpha multiplier and alpha add to zero, nothing is drawn, not
    // even to the alpha row.
    if (!I && cx->aMul == 0 && cx->aAdd == 0) {
        return;
    }
    // fa is the fill's own alpha from 0 to 255. It weights the no-alpha paths and the identity
    // alpha-channel path.
    const uint32_t fa = fill->alpha;
    const uint16_t key = bitmap->keyColour;
    auto keyed = [&](const Sample& s) { return K && s.colour == key; };
    // Bitmaps without an alpha channel take one of four blends, chosen by O and I.
    if (bitmap->hasAlpha == 0) {
        auto visit = [&](int32_t x, uint32_t index) {
            const Sample s = fetch(bitmap, index);
            if (keyed(s)) {
                return;
            }
            uint16_t& p = frameRow[x];
            if (O && I) {
                p = s.colour;
            } else if (I) {
                // When fa is full the colour is stored directly, which skips the mix.
                p = fa == kFull ? s.colour : vis_mix565(p, s.colour, fa);
            } else if (O) {
                p = basic_types_cxformApply565(s.colour, cx);
            } else {
                p = basic_types_blendCxform565(s.colour, p, cx, u8(fa));
            }
            if (alphaRow != nullptr) {
                // Opaque members mark the pixel fully covered. The others combine the old alpha
                // byte with fa.
                alphaRow[x] = O ? kFull : vis_alphaRule(alphaRow[x], fa);
            }
        };
        forEachSample(fill, bitmap, x0, x1, y, m, false, visit);
        return;
    }
    // The weight is the sample alpha, reduced by fa for non-opaque fills: fa = 128 with alpha =
    // 255 gives 128.
    if (I) {
        auto visit = [&](int32_t x, uint32_t index) {
            const Sample s = fetch(bitmap, index);
            if (keyed(s)) {
                return;
            }
            const uint32_t wt = O ? s.alpha : (fa * s.alpha) / kFull;
            frameRow[x] = vis_blend565(s.colour, frameRow[x], u8(wt));
            if (alphaRow != nullptr) {
                alphaRow[x] = vis_alphaRule(alphaRow[x], wt);
            }
        };
        forEachSample(fill, bitmap, x0, x1, y, m, false, visit);
        return;
    }
    // In the transformed alpha-channel path the sample alpha is the blend weight.
    BlendFn B = blendOf(cx);
    if (O && !K && cx->rMul == 0 && cx->gMul == 0 && cx->bMul == 0 && cx->rAdd == 0 && cx->gAdd == 0 &&
        cx->bAdd == 0 && cx->aAdd == 0 && cx->aMul == 256) {
        B = basic_types_fade565; // every colour becomes black: only the destination fades
    }
    auto visit = [&](int32_t x, uint32_t index) {
        const Sample s = fetch(bitmap, index);
        if (keyed(s)) {
            return;
        }
        frameRow[x] = B(s.colour, frameRow[x], cx, u8(s.alpha));
        if (alphaRow != nullptr) {
            // The alpha byte takes the sample alpha after the transform, not the raw one.
            alphaRow[x] = vis_alphaRule(alphaRow[x], transformedAlpha(cx, s.alpha));
        }
    };
    forEachSample(fill, bitmap, x0, x1, y, m, false, visit);
}

// ---------------------------------------------------------------------------------------------
// Accumulate interior spans

template <bool K, bool O, bool I>
void spanAccum(VisCanvas* canvas, const VisBitmapFill* fill, const VisBitmapRecord* bitmap, int32_t x0,
               int32_t x1, int32_t y, const ColorXform* cx, const Matrix16* m) {
    // The sums go to the canvas accumulation lines at x instead of the frame. This member has no
    // frame or alpha row at all.
    const uint32_t fa = fill->alpha;
    const uint16_t key = bitmap->keyColour;
    const bool withAlpha = bitmap->hasAlpha != 0;
    // B is needed only by members with a transform.
    const BlendFn B = I ? nullptr : blendOf(cx);
    uint16_t* acc = canvas->accumLine;
    uint8_t* cov = canvas->coverageLine;
    auto visit = [&](int32_t x, uint32_t index) {
        const Sample s = fetch(bitmap, index);
        if (K && s.colour == key) {
            return;
        }
        uint32_t wt;
        uint16_t c;
        // Each case yields a weight wt and a colour c that is already scaled by that weight; only
        // the opaque identity case keeps the colour unscaled at full weight.
        if (!withAlpha) {
            if (O && I) {
                wt = kFull, c = s.colour;
            } else if (I) {
                wt = fa, c = vis_scale565(s.colour, fa);
            } else if (O) {
                wt = kFull, c = basic_types_cxformApply565(s.colour, cx);
            } else {
                wt = fa, c = basic_types_blendCxform565(s.colour, 0, cx, u8(fa));
            }
        } else {
            wt = (fa * s.alpha) / kFull;
            c = I ? vis_blend565(s.colour, 0, u8(wt)) : B(s.colour, 0, cx, u8(wt));
        }
        // The coverage sum saturates at 255 in the line, but the unsaturated sum decides the
        // branch below.
        const uint32_t old = cov[x];
        const uint32_t sum = old + wt;
        cov[x] = u8(sum < kFull ? sum : kFull);
        // While the sum fits in one full pixel, the weighted colour is simply added.
        if (sum <= kFull) {
            if (O && !withAlpha) {
                acc[x] = c; // only reached over an empty pixel
            } else {
                acc[x] = static_cast<uint16_t>(acc[x] + c);
            }
        } else {
            // When the sum exceeds one pixel, the held colour and the new contribution are both
            // rescaled by k. For the identity, non-opaque, no-alpha case the new part is built
            // from the raw colour with 255 * fa / sum: fa = 128 and sum = 300 give 108.
            const uint32_t k = kFullSquared / sum;
            const uint16_t scaled =
                (I && !O && !withAlpha) ? vis_scale565(s.colour, (kFull * fa) / sum) : vis_scale565(c, k);
            acc[x] = static_cast<uint16_t>(vis_scale565(acc[x], k) + scaled);
        }
    };
    // true selects the sub-pixel forms of the axis-aligned clip path, which the accumulate spans
    // use.
    forEachSample(fill, bitmap, x0, x1, y, m, true, visit);
}

// ---------------------------------------------------------------------------------------------
// Edge pixels

template <bool K, bool O, bool I>
void edgeDirect(int32_t x, uint32_t cov, const VisBitmapFill* fill, int32_t y, const Matrix16* m,
                const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t* pixel, uint8_t* alphaByte) {
    uint32_t index;
    // A sample outside a clip-mode bitmap leaves the pixel and its alpha byte unchanged.
    if (!edgeIndex(fill, bitmap, x, y, m, &index)) {
        return;
    }
    const Sample s = fetch(bitmap, index);
    if (K && s.colour == bitmap->keyColour) {
        return;
    }
    // Only the low 8 bits of the coverage are used.
    cov &= 0xFFu;
    const uint32_t fa = fill->alpha;
    const uint16_t dst = *pixel;
    uint32_t t;
    if (bitmap->hasAlpha == 0) {
        // t is the coverage weight, multiplied by fa for non-opaque fills: cov = 128 and fa = 128
        // give 64.
        t = O ? cov : (cov * fa) / kFull;
        if (I) {
            *pixel = t == kFull ? s.colour : vis_mix565(dst, s.colour, t);
        } else {
            *pixel = basic_types_blendCxform565(s.colour, dst, cx, u8(t));
        }
    } else {
        uint16_t p;
        if (I && O) {
            // p is the fully blended pixel and t is the alpha weight. The coverage mix is applied
            // to p last, so a full coverage stores p as it is.
            p = vis_blend565(s.colour, dst, u8(s.alpha));
            t = (s.alpha * cov) / kFull;
        } else if (I) {
            p = vis_blend565(s.colour, dst, u8((s.alpha * fa) / kFull));
            // s.alpha = 255, fa = 255 and cov = 128 give 255 * 255 * 128 / 65025 = 128.
            t = (s.alpha * fa * cov) / kFullSquared;
        } else {
            p = blendOf(cx)(s.colour, dst, cx, u8(s.alpha));
            t = (s.alpha * cov) / kFull;
        }
        *pixel = cov == kFull ? p : vis_mix565(dst, p, cov);
    }
    // The alpha byte is updated only when the canvas has an alpha row.
    if (alphaByte != nullptr) {
        *alphaByte = vis_alphaRule(*alphaByte, t);
    }
}

// This is the edge counterpart of spanAccum. q is what gets added while the coverage sum fits.
// Past a full pixel the contribution is remade either from r scaled by N / sum or from q scaled by
// k, when useK is set.
template <bool K, bool O, bool I>
void edgeAccum(VisCanvas* canvas, int32_t x, uint32_t cov, const VisBitmapFill* fill, int32_t y,
               const Matrix16* m, const VisBitmapRecord* bitmap, const ColorXform* cx) {
    uint32_t index;
    if (!edgeIndex(fill, bitmap, x, y, m, &index)) {
        return;
    }
    const Sample s = fetch(bitmap, index);
    if (K && s.colour == bitmap->keyColour) {
        return;
    }
    cov &= 0xFFu;
    const uint32_t fa = fill->alpha;
    uint32_t wt;
    uint16_t q;
    // The renormalised colour: r rescaled by N / sum, or q scaled by k (useK).
    uint16_t r = 0;
    // N is the numerator of the r rescale. It starts at 255 * cov and becomes cov * fa for
    // non-opaque identity fills.
    uint32_t N = kFull * cov;
    bool useK = false;
    if (bitmap->hasAlpha == 0) {
        if (I) {
            wt = O ? cov : (cov * fa) / kFull;
            r = s.colour;
            q = wt == kFull ? r : vis_scale565(r, wt);
            if (!O) {
                N = cov * fa;
            }
        } else if (O) {
            wt = cov;
            r = basic_types_cxformApply565(s.colour, cx);
            q = cov == kFull ? r : vis_scale565(r, cov);
        } else {
            wt = (cov * fa) / kFull;
            q = basic_types_blendCxform565(s.colour, 0, cx, u8(wt));
            // There is no unscaled colour in this case, so the rescale must start from q.
            useK = true;
        }
    } else {
        if (I) {
            wt = O ? (s.alpha * cov) / kFull : (s.alpha * fa * cov) / kFullSquared;
            // A zero weight gives r zero, so nothing is added.
            r = wt == 0 ? 0 : s.colour;
        } else if (O) {
            wt = (s.alpha * cov) / kFull;
            r = blendOf(cx)(s.colour, 0, cx, u8(s.alpha));
            useK = true;
        } else {
            const uint32_t e = (s.alpha * fa) / kFull;
            wt = (e * cov) / kFull;
            r = blendOf(cx)(s.colour, 0, cx, u8(e));
            useK = true;
        }
        // For alpha-channel bitmaps, q is r scaled by the coverage. A full coverage skips the
        // scale.
        q = cov == kFull ? r : vis_scale565(r, cov);
    }
    uint16_t& A = canvas->accumLine[x];
    uint8_t& n = canvas->coverageLine[x];
    // The sum is taken before the saturating store, so a sum above 255 still selects the rescale.
    const uint32_t sum = n + wt;
    n = u8(sum < kFull ? sum : kFull);
    if (sum <= kFull) {
        A = static_cast<uint16_t>(A + q);
    } else {
        const uint32_t k = kFullSquared / sum;
        // With cov = 255 and sum = 300, N / sum is 65025 / 300 = 216, the same as k.
        const uint16_t q2 = useK ? vis_scale565(q, k) : vis_scale565(r, N / sum);
        A = static_cast<uint16_t>(vis_scale565(A, k) + q2);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The members

#define VIS_BITMAP_MEMBERS(X)                                                                                \
    X(Opaque, false, true, true)                                                                             \
    X(KeyedOpaque, true, true, true)                                                                         \
    X(Alpha, false, false, true)                                                                             \
    X(OpaqueCxform, false, true, false)                                                                      \
    X(KeyedAlpha, true, false, true)                                                                         \
    X(KeyedOpaqueCxform, true, true, false)                                                                  \
    X(AlphaCxform, false, false, false)                                                                      \
    X(KeyedAlphaCxform, true, false, false)

// Defines three members for each combination. The direct edge member ignores the canvas, and the
// accumulate members ignore the pixel and alpha arguments.
#define VIS_DEFINE_BITMAP_MEMBERS(Name, K, O, I)                                                             \
    void vis_edgeBitmap##Name(VisCanvas*, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y, \
                              const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx,   \
                              uint16_t* pixel, uint8_t* alphaByte) {                                         \
        edgeDirect<K, O, I>(x, coverage, fill, y, matrix, bitmap, cx, pixel, alphaByte);                     \
    }                                                                                                        \
    void vis_edgeBitmapAccum##Name(                                                                          \
        VisCanvas* canvas, int32_t x, uint8_t coverage, const VisBitmapFill* fill, int32_t y,                \
        const Matrix16* matrix, const VisBitmapRecord* bitmap, const ColorXform* cx, uint16_t*, uint8_t*) {  \
        edgeAccum<K, O, I>(canvas, x, coverage, fill, y, matrix, bitmap, cx);                                \
    }                                                                                                        \
    void vis_spanBitmapAccum##Name(VisCanvas* canvas, uint16_t*, uint8_t*, const VisBitmapFill* fill,        \
                                   const VisBitmapRecord* bitmap, int32_t x0, int32_t x1, int32_t y,         \
                                   const ColorXform* cx, const Matrix16* matrix) {                           \
        spanAccum<K, O, I>(canvas, fill, bitmap, x0, x1, y, cx, matrix);                                     \
    }

// Expands the eight combinations into 24 functions; the direct span members are defined separately
// below.
VIS_BITMAP_MEMBERS(VIS_DEFINE_BITMAP_MEMBERS)

#define VIS_DEFINE_BITMAP_SPAN(Name, K, O, I)                                                                \
    void vis_spanBitmap##Name(VisCanvas*, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,  \
                              const VisBitmapRecord* bitmap, int32_t x0, int32_t x1, int32_t y,              \
                              const ColorXform* cx, const Matrix16* matrix) {                                \
        spanDirect<K, O, I>(frameRow, alphaRow, fill, bitmap, x0, x1, y, cx, matrix);                        \
    }

// Opaque has its own body below (block copies).
VIS_DEFINE_BITMAP_SPAN(KeyedOpaque, true, true, true)
VIS_DEFINE_BITMAP_SPAN(Alpha, false, false, true)
VIS_DEFINE_BITMAP_SPAN(OpaqueCxform, false, true, false)
VIS_DEFINE_BITMAP_SPAN(KeyedAlpha, true, false, true)
VIS_DEFINE_BITMAP_SPAN(KeyedOpaqueCxform, true, true, false)
VIS_DEFINE_BITMAP_SPAN(AlphaCxform, false, false, false)
VIS_DEFINE_BITMAP_SPAN(KeyedAlphaCxform, true, false, false)

void vis_spanBitmapOpaque(VisCanvas*, uint16_t* frameRow, uint8_t* alphaRow, const VisBitmapFill* fill,
                          const VisBitmapRecord* bitmap, int32_t x0, int32_t x1, int32_t y,
                          const ColorXform* cx, const Matrix16* matrix) {
    const uint32_t w = bitmap->width;
    const uint32_t h = bitmap->height;
    // A near-identity matrix and a non-empty span are needed for the block paths; every other case
    // is drawn by the generic template.
    if (x0 >= x1 || w == 0 || h == 0 || !isNearIdentity(matrix)) {
        spanDirect<false, true, true>(frameRow, alphaRow, fill, bitmap, x0, x1, y, cx, matrix);
        return;
    }
    const int32_t txp = wholePixels(matrix->tx);
    const int32_t typ = wholePixels(matrix->ty);
    if (fill->clipped == 0) {
        // With an alpha channel, or with a span shorter than one bitmap width, the block copy
        // saves nothing.
        if (bitmap->hasAlpha != 0 || static_cast<uint32_t>(x1 - x0) < w) {
            spanDirect<false, true, true>(frameRow, alphaRow, fill, bitmap, x0, x1, y, cx, matrix);
            return;
        }
        // One period sampled, then copied block by block.
        const int32_t period = static_cast<int32_t>(w);
        // The translation path repeats every w pixels, so one period can be copied. With w = 8 and
        // span 0 .. 20, pixels 0 .. 7 are sampled, 8 .. 15 are copied, and 16 .. 19 are copied
        // with a count of 4.
        spanDirect<false, true, true>(frameRow, alphaRow, fill, bitmap, x0, x0 + period, y, cx, matrix);
        for (int32_t x = x0 + period; x < x1; x += period) {
            const int32_t count = x1 - x < period ? x1 - x : period;
            std::memcpy(frameRow + x, frameRow + x0, size_t(count) * 2);
            if (alphaRow != nullptr) {
                std::memset(alphaRow + x, 0xFF, size_t(count));
            }
        }
        return;
    }
    // The row and column range here are the same as in the clip-mode translation path of
    // forEachSample.
    const int64_t row = int64_t{y} + typ;
    if (row < 0 || row >= h) {
        return;
    }
    const int64_t xs = x0 > -int64_t{txp} ? x0 : -int64_t{txp};
    const int64_t xe = x1 < int64_t{w} - txp ? x1 : int64_t{w} - txp;
    if (xs >= xe) {
        return; // nothing copied, so no last column to repeat
    }
    if (bitmap->hasAlpha != 0) {
        for (int64_t x = xs; x < xe; ++x) {
            const Sample s = fetch(bitmap, static_cast<uint32_t>(row * w + (x + txp)));
            // With an alpha row, fully transparent samples leave both the frame and the alpha byte
            // as they were.
            if (alphaRow != nullptr && s.alpha == 0) {
                continue;
            }
            frameRow[x] = vis_blend565(s.colour, frameRow[x], u8(s.alpha));
            if (alphaRow != nullptr) {
                alphaRow[x] = vis_alphaRule(alphaRow[x], s.alpha);
            }
        }
        return;
    }
    // The source is row * w + (xs + txp) pixels into the bitmap, at 2 bytes each, so the whole
    // clamped range is taken in a single copy.
    std::memcpy(frameRow + xs, bitmap->pixels + (size_t(row) * w + size_t(xs + txp)) * 2,
                size_t(xe - xs) * 2);
    if (alphaRow != nullptr) {
        std::memset(alphaRow + xs, 0xFF, size_t(xe - xs));
    }
    // The bitmap's last column repeats to the end of the span.
    for (int64_t x = xe; x < x1; ++x) {
        // xe - 1 is a copied column, because xs < xe was checked above. Pixels before xs are not
        // touched.
        frameRow[x] = frameRow[xe - 1];
        if (alphaRow != nullptr) {
            alphaRow[x] = alphaRow[xe - 1];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Selection and lookup

namespace {

// Indexed by keyed * 4 + opaque * 2 + identity.
constexpr VisBitmapMembers kDirectMembers[8] = {
    {vis_spanBitmapAlphaCxform, vis_edgeBitmapAlphaCxform},
    {vis_spanBitmapAlpha, vis_edgeBitmapAlpha},
    {vis_spanBitmapOpaqueCxform, vis_edgeBitmapOpaqueCxform},
    {vis_spanBitmapOpaque, vis_edgeBitmapOpaque},
    {vis_spanBitmapKeyedAlphaCxform, vis_edgeBitmapKeyedAlphaCxform},
    {vis_spanBitmapKeyedAlpha, vis_edgeBitmapKeyedAlpha},
    {vis_spanBitmapKeyedOpaqueCxform, vis_edgeBitmapKeyedOpaqueCxform},
    {vis_spanBitmapKeyedOpaque, vis_edgeBitmapKeyedOpaque},
};
// The same order as kDirectMembers, so a single index picks the matching direct or accumulate
// pair.
constexpr VisBitmapMembers kAccumMembers[8] = {
    {vis_spanBitmapAccumAlphaCxform, vis_edgeBitmapAccumAlphaCxform},
    {vis_spanBitmapAccumAlpha, vis_edgeBitmapAccumAlpha},
    {vis_spanBitmapAccumOpaqueCxform, vis_edgeBitmapAccumOpaqueCxform},
    {vis_spanBitmapAccumOpaque, vis_edgeBitmapAccumOpaque},
    {vis_spanBitmapAccumKeyedAlphaCxform, vis_edgeBitmapAccumKeyedAlphaCxform},
    {vis_spanBitmapAccumKeyedAlpha, vis_edgeBitmapAccumKeyedAlpha},
    {vis_spanBitmapAccumKeyedOpaqueCxform, vis_edgeBitmapAccumKeyedOpaqueCxform},
    {vis_spanBitmapAccumKeyedOpaque, vis_edgeBitmapAccumKeyedOpaque},
};
// The index reaches 7 at most, so both tables must hold exactly eight entries.
static_assert(sizeof(kDirectMembers) / sizeof(kDirectMembers[0]) == 8);
static_assert(sizeof(kAccumMembers) / sizeof(kAccumMembers[0]) == 8);

// Character types of bitmap definitions (the defining tag's code + 255): DefineBits,
// DefineBitsLossless, DefineBitsJPEG2, DefineBitsJPEG3, DefineBitsLossless2.
constexpr uint16_t kBitmapTypes[] = {261, 275, 276, 290, 291};

// A linear scan over the five listed codes.
bool isBitmapType(uint16_t type) {
    for (const uint16_t t : kBitmapTypes) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

} // namespace

// Any nonzero flag counts as one: keyed = 1, opaque = 0 and identity = 1 give index 5, which is
// KeyedAlpha.
VisBitmapMembers vis_bitmapMembers(uint8_t keyed, uint8_t opaque, uint8_t identity, uint8_t accumulate) {
    const uint32_t i = (keyed != 0 ? 4u : 0u) + (opaque != 0 ? 2u : 0u) + (identity != 0 ? 1u : 0u);
    return accumulate != 0 ? kAccumMembers[i] : kDirectMembers[i];
}

VisBitmapRecord* vis_bitmapOfFill(VisCanvas* canvas, const VisBitmapFill* fill, const Actor* actor,
                                  uint8_t* found) {
    *found = 1;
    VisBitmapRecord* record = nullptr;
    // A run-time bitmap takes priority, and the bitmap id is then never consulted.
    if (fill->runTimeBitmap != 0) {
        record = static_cast<VisBitmapRecord*>(fill->runTimeBitmapRef);
    } else if (fill->bitmapId == kVisNoStyle) {
        // A fill that names no bitmap returns null, with *found left at 1.
        return nullptr;
    } else if (canvas->resourceCache != nullptr) {
        // Without an actor, slot 0 is used. Without a resource cache the record stays null, and
        // *found becomes 0 below.
        record = static_cast<VisBitmapRecord*>(qva_cacheGetCharacter(
            canvas->resourceCache, fill->bitmapId, actor != nullptr ? actor->slot : 0, canvas->parseContext));
    }
    // A fill naming a character that is not a bitmap is treated as a missing bitmap.
    if (record == nullptr || !isBitmapType(record->type)) {
        *found = 0;
        return nullptr;
    }
    // The pixel pointer is set from pixelOffset relative to the record's start each time the
    // record is looked up, so the spans and edge pixels can read bitmap->pixels.
    record->pixels = reinterpret_cast<const uint8_t*>(record) + record->pixelOffset;
    return record;
}
