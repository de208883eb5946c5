// Bitmap blitters. The path (translation, mirrored, axis-aligned, general) is chosen from the
// matrix once per blit, the row function (by colour key, blend and transform) once per blit;
// rows are plain loops. Positions step with 32-bit wrap-around on unsigned values, and every
// sample is range-checked against the bitmap before it is read.
#include "vis_blit.h"

#include <cstring>
#include <type_traits>

#include "vis_canvas.h"
#include "vis_curve.h"

namespace {

// The near-identity test accepts a and d within 655 of 65536, and b and c within 655 of 0. Such
// matrices are drawn by the row paths, which use only the translation and ignore the small scale
// or shear.
constexpr int32_t kNearOneLow = 64881;
constexpr int32_t kNearOneHigh = 66191;
constexpr int32_t kNearZero = 655;
// This is the threshold on the wrapped start positions U and V. Below it, the general path
// recomputes them in 64 bits from the sixteenths of the translation.
constexpr int32_t kSubPixelLimit = 0x8000000;
constexpr uint32_t kOpaque = 255;

// Addition and multiplication go through unsigned so that overflow wraps instead of being
// undefined. The general path's stepped positions rely on this wrap.
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrap64(int64_t v) {
    return static_cast<int32_t>(static_cast<uint64_t>(v));
}
// Converts sixteenths to whole pixels, rounding halves away from zero: 24 gives 2, -24 gives -2, 8
// gives 1, -8 gives -1 and 7 gives 0.
inline int32_t wholePixels(int32_t t) {
    return static_cast<int32_t>(t > 0 ? (int64_t{t} + 8) >> 4 : -((8 - int64_t{t}) >> 4));
}
inline int64_t mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t max64(int64_t a, int64_t b) {
    return a > b ? a : b;
}
inline int64_t min64(int64_t a, int64_t b) {
    return a < b ? a : b;
}

bool nearIdentity(const Matrix16* m) {
    return m->a >= kNearOneLow && m->a <= kNearOneHigh && m->b >= -kNearZero && m->b <= kNearZero &&
           m->c >= -kNearZero && m->c <= kNearZero && m->d >= kNearOneLow && m->d <= kNearOneHigh;
}

struct Source16 {
    const uint16_t* pixels;
    uint16_t colour(uint32_t i) const { return pixels[i]; }
    uint32_t alpha(uint32_t) const { return kOpaque; }
};
// Each pixel is three bytes: the alpha byte, then the colour's low byte and high byte.
struct Source24 {
    const uint8_t* pixels;
    uint16_t colour(uint32_t i) const {
        return static_cast<uint16_t>(pixels[size_t{i} * 3 + 1] | (pixels[size_t{i} * 3 + 2] << 8));
    }
    uint32_t alpha(uint32_t i) const { return pixels[size_t{i} * 3]; }
};

using BlendFn = uint16_t (*)(uint16_t, uint16_t, const ColorXform*, uint8_t);

struct BlitContext {
    uint16_t* frame;
    uint8_t* alphaPlane;
    uint32_t pitch;
    uint16_t key;
    uint32_t alpha; // the 16-bit family's blend weight
    const ColorXform* cx;
    BlendFn blend24; // the 24-bit family's transform blend
};

// One destination pixel from source index i (the row function's pixel operation).
template <class Source, bool K, bool A, bool X>
inline void put(const BlitContext& c, const Source& src, uint16_t* p, uint8_t* pa, uint32_t i) {
    // The key is compared with the untransformed source colour. A keyed pixel is therefore skipped
    // before any transform or blend, and its alpha byte is left as it was.
    const uint16_t s = src.colour(i);
    if (K && s == c.key) {
        return;
    }
    if constexpr (std::is_same_v<Source, Source16>) {
        if (X) {
            *p = A ? basic_types_blendCxform565(s, *p, c.cx, static_cast<uint8_t>(c.alpha))
                   : basic_types_cxformApply565(s, c.cx);
        } else if (A) {
            *p = c.alpha == kOpaque ? s : vis_mix565(*p, s, c.alpha);
        } else {
            *p = s;
        }
        // An opaque copy sets the alpha byte to 255. A blended pixel gets the alpha rule applied
        // with the blend weight.
        if (pa != nullptr) {
            *pa = A ? vis_alphaRule(*pa, c.alpha) : static_cast<uint8_t>(kOpaque);
        }
    } else {
        const uint32_t sa = src.alpha(i);
        if (X) {
            *p = c.blend24(s, *p, c.cx, static_cast<uint8_t>(sa));
            if (pa != nullptr) {
                // The pixel's alpha goes through the transform's alpha multiplier and offset, then
                // is clamped to 0 to 255. For example, aMul 128, sa 200 and aAdd 10 give 100 + 10
                // = 110.
                const int32_t t = ((c.cx->aMul * static_cast<int32_t>(sa)) >> 8) + c.cx->aAdd;
                *pa = vis_alphaRule(*pa, static_cast<uint32_t>(t < 0 ? 0 : (t > 255 ? 255 : t)));
            }
        } else {
            *p = pa != nullptr ? vis_blend565(s, *p, static_cast<uint8_t>(sa))
                               : vis_blend565Raw(s, *p, static_cast<uint8_t>(sa));
            if (pa != nullptr) {
                *pa = vis_alphaRule(*pa, sa);
            }
        }
    }
}

struct Geometry {
    const Matrix16* matrix;
    const Point16* origin;
    const Rect16* clip;
    uint32_t width;
    uint32_t height;
};

template <class Source, bool K, bool A, bool X>
void blit(const BlitContext& c, const Source& src, const Geometry& g) {
    const Matrix16* m = g.matrix;
    const int64_t ox = g.origin->x, oy = g.origin->y;
    const int64_t txp = wholePixels(m->tx), typ = wholePixels(m->ty);
    auto rowOf = [&](int64_t y, uint16_t** p, uint8_t** pa) {
        *p = c.frame + static_cast<size_t>(y) * c.pitch;
        *pa = c.alphaPlane != nullptr ? c.alphaPlane + static_cast<size_t>(y) * c.pitch : nullptr;
    };
    // Mirroring is tested only when the matrix is not near identity, so at most one of the two row
    // variants applies.
    const bool mirrored = !nearIdentity(m) && basic_types_matrixIsNearFlipX(m) != 0;
    if (nearIdentity(m) || mirrored) {
        // A mirrored bitmap spans txp - ox - width to txp - ox - 1. With txp 100, ox 0 and width
        // 10, that is columns 90 to 99.
        const int64_t left = mirrored ? txp - ox - g.width : ox + txp;
        const int64_t top = oy + typ;
        // The bitmap's rectangle is intersected with the inclusive clip, and an empty intersection
        // draws nothing.
        const int64_t x1 = max64(left, g.clip->x1), x2 = min64(left + g.width - 1, g.clip->x2);
        const int64_t y1 = max64(top, g.clip->y1), y2 = min64(top + g.height - 1, g.clip->y2);
        if (x1 > x2 || y1 > y2) {
            return;
        }
        for (int64_t y = y1; y <= y2; ++y) {
            uint16_t* p;
            uint8_t* pa;
            rowOf(y, &p, &pa);
            // This is the source index of the bitmap row's first pixel; the column (x - left, or
            // the mirrored column) is added per pixel.
            const uint32_t rowBase = static_cast<uint32_t>((y - top) * g.width);
            // Unkeyed, unblended, untransformed 16-bit rows copy pixels straight and mark the
            // alpha span 0xFF, the same bytes put would write.
            if (!mirrored && !K && !A && !X && std::is_same_v<Source, Source16>) {
                // Plain row copy.
                for (int64_t x = x1; x <= x2; ++x) {
                    p[x] = src.colour(rowBase + static_cast<uint32_t>(x - left));
                }
                if (pa != nullptr) {
                    std::memset(pa + x1, 0xFF, static_cast<size_t>(x2 - x1 + 1));
                }
                continue;
            }
            for (int64_t x = x1; x <= x2; ++x) {
                // Mirrored columns count down from the right. In the example above, x 90 reads
                // column 9 and x 99 reads column 0.
                const int64_t col = mirrored ? txp - ox - 1 - x : x - left;
                put<Source, K, A, X>(c, src, p + x, pa != nullptr ? pa + x : nullptr,
                                     rowBase + static_cast<uint32_t>(col));
            }
        }
        return;
    }
    // On the general path, every clip pixel maps back through the inverse matrix to a source
    // position with 16 fraction bits. The nearest pixel is then read.
    Matrix16 inv;
    basic_types_matrixInvertLinear(&inv, m);
    const bool axis = basic_types_matrixIsAxisAligned(m) != 0;
    // For an axis-aligned matrix the cross terms are dropped. This keeps v constant along each
    // row, so whole rows can be rejected before their pixels are visited.
    const int32_t a = inv.a, b = axis ? 0 : inv.b, cc = axis ? 0 : inv.c, d = inv.d;
    const int32_t itx = wholePixels(inv.tx), ity = wholePixels(inv.ty);
    const int32_t cx1 = g.clip->x1, cx2 = g.clip->x2, cy1 = g.clip->y1, cy2 = g.clip->y2;
    if (cx1 > cx2 || cy1 > cy2) {
        return;
    }
    // This is the clip's top-left corner plus the inverse translation in whole pixels.
    const int32_t X1 = wadd(cx1, itx), Y1 = wadd(cy1, ity);
    // The start position is the corner times the linear part, plus half of a + c (the pixel
    // centre), minus the origin scaled by 65536, all with wrap-around.
    int32_t U =
        wadd(wadd(wadd(wmul(X1, a), wmul(Y1, cc)), wadd(a, cc) >> 1), wmul(static_cast<int32_t>(-ox), 65536));
    int32_t V =
        wadd(wadd(wadd(wmul(X1, b), wmul(Y1, d)), wadd(b, d) >> 1), wmul(static_cast<int32_t>(-oy), 65536));
    // This is the same corner in sixteenths, with 8 added for the pixel centre, so the
    // translation's fraction is kept.
    const int64_t fx = int64_t{inv.tx} + 16 * int64_t{cx1} + 8;
    const int64_t fy = int64_t{inv.ty} + 16 * int64_t{cy1} + 8;
    // When the wrapped start and the far-end estimate both stay below the limit, the start is
    // recomputed in 64 bits from these sixteenths and replaces the coarser value.
    if (U < kSubPixelLimit && wadd(U, wmul(a, cx2 - cx1)) < kSubPixelLimit) {
        U = wrap64((mul64(fx, a) >> 4) + (mul64(fy, cc) >> 4) - ox * 65536);
    }
    if (V < kSubPixelLimit && wadd(V, wmul(d, cy2 - cy1)) < kSubPixelLimit) {
        V = wrap64((mul64(fx, b) >> 4) + (mul64(fy, d) >> 4) - oy * 65536);
    }
    // Each new row adds the inverse's second column, c to u and d to v; each pixel adds a and b.
    for (int32_t y = cy1; y <= cy2; ++y, U = wadd(U, cc), V = wadd(V, d)) {
        uint16_t* p;
        uint8_t* pa;
        rowOf(y, &p, &pa);
        if (axis && static_cast<uint32_t>(V >> 16) >= g.height) {
            continue;
        }
        int32_t u = U, v = V;
        for (int32_t x = cx1; x <= cx2; ++x, u = wadd(u, a), v = wadd(v, b)) {
            const uint32_t col = static_cast<uint32_t>(u >> 16);
            const uint32_t row = static_cast<uint32_t>(v >> 16);
            // Positions left of or above the bitmap become negative, and as unsigned values they
            // exceed the size. One comparison per axis therefore rejects both sides, and edge
            // pixels are never repeated.
            if (col >= g.width || row >= g.height) {
                continue;
            }
            put<Source, K, A, X>(c, src, p + x, pa != nullptr ? pa + x : nullptr, row * g.width + col);
        }
    }
}

template <class Source> using BlitFn = void (*)(const BlitContext&, const Source&, const Geometry&);

// Indexed by K * 4 + A * 2 + X.
constexpr BlitFn<Source16> kBlit16[8] = {
    blit<Source16, false, false, false>, blit<Source16, false, false, true>,
    blit<Source16, false, true, false>,  blit<Source16, false, true, true>,
    blit<Source16, true, false, false>,  blit<Source16, true, false, true>,
    blit<Source16, true, true, false>,   blit<Source16, true, true, true>,
};
// Indexed by K * 2 + X.
constexpr BlitFn<Source24> kBlit24[4] = {
    blit<Source24, false, false, false>,
    blit<Source24, false, false, true>,
    blit<Source24, true, false, false>,
    blit<Source24, true, false, true>,
};

} // namespace

int32_t vis_blitBitmap16(uint16_t* frame, uint8_t* alphaPlane, const uint16_t* pixels, uint16_t pitch,
                         uint16_t width, uint16_t height, const Matrix16* matrix, const Point16* origin,
                         const Rect16* clip, uint8_t keyed, uint16_t keyColour, uint8_t blend, uint8_t alpha,
                         uint8_t transformed, const ColorXform* colourTransform) {
    // An empty bitmap draws nothing and still reports 1.
    if (width == 0 || height == 0) {
        return 1;
    }
    // A colour transform is used only when both the flag and the pointer are given.
    const bool X = transformed != 0 && colourTransform != nullptr;
    const BlitContext c{frame, alphaPlane, pitch, keyColour, alpha, colourTransform, nullptr};
    const Geometry g{matrix, origin, clip, width, height};
    // The table index counts keyed as 4, blend as 2 and transform as 1, so a keyed blend without a
    // transform picks entry 6.
    kBlit16[(keyed != 0 ? 4 : 0) + (blend != 0 ? 2 : 0) + (X ? 1 : 0)](c, Source16{pixels}, g);
    return 1;
}

int32_t vis_blitBitmap24(uint16_t* frame, uint8_t* alphaPlane, const uint8_t* pixels, uint16_t pitch,
                         uint16_t width, uint16_t height, const Matrix16* matrix, const Point16* origin,
                         const Rect16* clip, uint8_t keyed, uint16_t keyColour, uint8_t transformed,
                         const ColorXform* colourTransform) {
    if (width == 0 || height == 0) {
        return 1;
    }
    const ColorXform* cx = colourTransform;
    bool X = transformed != 0 && cx != nullptr;
    // A transform that changes alpha forces the transform variant even when the flag is clear.
    if (cx != nullptr && (cx->aMul != 256 || cx->aAdd != 0)) {
        X = true;
    }
    BlendFn B = nullptr;
    if (X) {
        // If all colour multipliers are 256 and every offset is 0 (aMul may still differ), the
        // alpha-only blend is chosen; any other colour change uses the table blend.
        const bool colourOnly = cx->rMul == 256 && cx->gMul == 256 && cx->bMul == 256 && cx->rAdd == 0 &&
                                cx->gAdd == 0 && cx->bAdd == 0 && cx->aAdd == 0;
        B = colourOnly ? basic_types_blendAlpha565 : basic_types_blendCxformTable565;
    }
    // The 24-bit rows never read the blend weight field, because each pixel is weighed by its own
    // alpha byte.
    const BlitContext c{frame, alphaPlane, pitch, keyColour, kOpaque, cx, B};
    const Geometry g{matrix, origin, clip, width, height};
    kBlit24[(keyed != 0 ? 2 : 0) + (X ? 1 : 0)](c, Source24{pixels}, g);
    return 1;
}
