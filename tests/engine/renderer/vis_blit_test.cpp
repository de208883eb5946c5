// Bitmap blitters: the four paths (translation, mirror, axis-aligned, general), clipping, the
// colour key, the blend weight, the colour transform and three-byte pixels with alpha.
#include <gtest/gtest.h>

#include <vector>

#include "vis_blit.h"
#include "vis_canvas.h"
#include "vis_curve.h"

namespace {

constexpr uint16_t kW = 24;
constexpr uint16_t kH = 16;

struct Dest {
    std::vector<uint16_t> frame = std::vector<uint16_t>(kW * kH, 0x1111);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(kW * kH, 9);
    uint16_t& px(int x, int y) { return frame[static_cast<size_t>(y) * kW + x]; }
    uint8_t& ab(int x, int y) { return alpha[static_cast<size_t>(y) * kW + x]; }
};

// 4 x 3 source whose pixels encode (row << 8) | column, plus 0x2000 so that none is the frame's.
std::vector<uint16_t> source() {
    std::vector<uint16_t> s;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            s.push_back(static_cast<uint16_t>(0x2000 | (y << 8) | x));
        }
    }
    return s;
}

int32_t blit16(Dest& d, const std::vector<uint16_t>& src, const Matrix16& m, Rect16 clip, uint8_t keyed = 0,
               uint16_t key = 0, uint8_t blend = 0, uint8_t alpha = 255, const ColorXform* cx = nullptr) {
    const Point16 origin{0, 0};
    return vis_blitBitmap16(d.frame.data(), d.alpha.data(), src.data(), kW, 4, 3, &m, &origin, &clip, keyed,
                            key, blend, alpha, cx != nullptr ? 1 : 0, cx);
}

TEST(Blit, TranslationClippedStartsAtTheRightSourcePixel) {
    Dest d;
    const std::vector<uint16_t> s = source();
    // Placed at (-2, 5) with the clip from column 0: columns 2 and 3 of the source show.
    EXPECT_EQ(1, blit16(d, s, Matrix16{65536, 0, 0, 65536, -2 * 16, 5 * 16}, Rect16{0, 0, kW - 1, 6}));
    EXPECT_EQ(0x2002, d.px(0, 5));
    EXPECT_EQ(0x2003, d.px(1, 5));
    EXPECT_EQ(0x2103, d.px(1, 6));
    EXPECT_EQ(0x1111, d.px(2, 5));
    EXPECT_EQ(0x1111, d.px(0, 7)); // below the clip
    EXPECT_EQ(255, d.ab(0, 5));
    EXPECT_EQ(9, d.ab(2, 5));
}

TEST(Blit, MirrorAndScale) {
    const std::vector<uint16_t> s = source();
    Dest d;
    blit16(d, s, Matrix16{-65536, 0, 0, 65536, 10 * 16, 0}, Rect16{0, 0, kW - 1, kH - 1});
    // Columns 6 .. 9 show source columns 3 .. 0.
    for (int x = 6; x <= 9; ++x) {
        EXPECT_EQ(0x2000 | (9 - x), d.px(x, 0)) << x;
    }
    EXPECT_EQ(0x1111, d.px(5, 0));
    EXPECT_EQ(0x1111, d.px(10, 0));
    Dest e;
    blit16(e, s, Matrix16{131072, 0, 0, 131072, 0, 0}, Rect16{0, 0, kW - 1, kH - 1});
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(0x2000 | (x / 2), e.px(x, 0)) << x;
        EXPECT_EQ(0x2200 | (x / 2), e.px(x, 5)) << x;
    }
    EXPECT_EQ(0x1111, e.px(8, 0));
    EXPECT_EQ(0x1111, e.px(0, 6));
    // A rotation covers every source pixel once at most, never beyond the bitmap.
    Dest f;
    blit16(f, s, Matrix16{46341, 46341, -46341, 46341, 8 * 16, 2 * 16}, Rect16{0, 0, kW - 1, kH - 1});
    int drawn = 0;
    for (uint16_t p : f.frame) {
        if (p != 0x1111) {
            ++drawn;
            EXPECT_LT(p & 0xFF, 4);
            EXPECT_LT((p >> 8) & 0x1F, 3);
        }
    }
    EXPECT_GE(drawn, 8);
    EXPECT_LE(drawn, 16);
}

TEST(Blit, KeyBlendAndTransform) {
    const std::vector<uint16_t> s = source();
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    const Rect16 all{0, 0, kW - 1, kH - 1};
    for (const Matrix16& m :
         {id, Matrix16{131072, 0, 0, 131072, 0, 0}, Matrix16{-65536, 0, 0, 65536, 64, 0}}) {
        Dest d;
        blit16(d, s, m, all, 1, 0x2101);
        int keyed = 0;
        for (size_t i = 0; i < d.frame.size(); ++i) {
            EXPECT_NE(0x2101, d.frame[i]);
            keyed += d.frame[i] == 0x1111 && d.alpha[i] == 9 ? 1 : 0;
        }
        EXPECT_GT(keyed, 0);
    }
    Dest d;
    blit16(d, s, id, all, 0, 0, 1, 128);
    EXPECT_EQ(vis_mix565(0x1111, 0x2000, 128), d.px(0, 0));
    EXPECT_EQ(128 + ((127 * 9) >> 8), d.ab(0, 0));
    const ColorXform black{0, 0, 0, 256, 0, 0, 0, 0};
    Dest e;
    blit16(e, s, id, all, 0, 0, 0, 255, &black);
    EXPECT_EQ(0, e.px(3, 2));
    EXPECT_EQ(255, e.ab(3, 2));
}

TEST(Blit, ThreeBytePixelsBlendByTheirAlpha) {
    // Two pixels: opaque white and half-transparent premultiplied grey.
    const std::vector<uint8_t> px = {255, 0xFF, 0xFF, 128, 0xEF, 0x7B};
    Dest d;
    const Matrix16 id{65536, 0, 0, 65536, 0, 0};
    const Point16 origin{3, 1};
    const Rect16 all{0, 0, kW - 1, kH - 1};
    EXPECT_EQ(1, vis_blitBitmap24(d.frame.data(), d.alpha.data(), px.data(), kW, 2, 1, &id, &origin, &all, 0,
                                  0, 0, nullptr));
    EXPECT_EQ(0xFFFF, d.px(3, 1));
    EXPECT_EQ(255, d.ab(3, 1));
    EXPECT_EQ(vis_blend565(0x7BEF, 0x1111, 128), d.px(4, 1));
    EXPECT_EQ(128 + ((127 * 9) >> 8), d.ab(4, 1));
    // A transform with an alpha multiplier is applied although the flag is clear.
    const ColorXform halfAlpha{256, 256, 256, 128, 0, 0, 0, 0};
    Dest e;
    vis_blitBitmap24(e.frame.data(), e.alpha.data(), px.data(), kW, 2, 1, &id, &origin, &all, 0, 0, 0,
                     &halfAlpha);
    EXPECT_EQ(basic_types_blendAlpha565(0xFFFF, 0x1111, &halfAlpha, 255), e.px(3, 1));
    EXPECT_EQ(127 + ((128 * 9) >> 8), e.ab(3, 1));
    // Without an alpha plane.
    Dest f;
    vis_blitBitmap24(f.frame.data(), nullptr, px.data(), kW, 2, 1, &id, &origin, &all, 1, 0xFFFF, 0, nullptr);
    EXPECT_EQ(0x1111, f.px(3, 1)); // keyed
    EXPECT_EQ(vis_blend565Raw(0x7BEF, 0x1111, 128), f.px(4, 1));
}

} // namespace
