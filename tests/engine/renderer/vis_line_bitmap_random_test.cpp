// Random segments, wedges, strokes and bitmap spans with extreme coordinates, widths and
// matrices: nothing is written outside the clip rectangle and nothing overflows (the sanitizer
// flavour checks every access and every signed operation).
#include <gtest/gtest.h>

#include <random>

#include "render_test_util.h"
#include "stroke_test_util.h"
#include "vis_blit.h"
#include "vis_line.h"

namespace {

using rtest::CanvasHarness;

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;
// kBack is the fill each round starts from, so any pixel outside the clip that no longer holds it
// was written by the call under test.
constexpr uint16_t kBack = 0x0841;

// Returns a coordinate in 65536ths of a pixel. For example, cases 0 and 1 with rng() % (80 << 16)
// equal to 0 give -8 << 16, which is eight pixels left of or above the canvas; the range runs up
// to eight pixels past its 64-pixel width.
int32_t coordinate(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0:
        return static_cast<int32_t>(rng() % (80 << 16)) - (8 << 16); // around the canvas
    case 1:
        // Adds 0, 32768 or 65536 to a case-0 value: zero, half a pixel or one whole pixel.
        return static_cast<int32_t>(rng() % (80 << 16)) - (8 << 16) + static_cast<int32_t>(rng() % 3) * 32768;
    case 2:
        // The arithmetic shift keeps the sign of a full 32-bit value, so magnitudes near 2^31
        // reach the drawing code and probe its signed arithmetic.
        return static_cast<int32_t>(rng()) >> (rng() % 8); // anywhere
    default:
        // Whole pixels only, from -8 to 71.
        return static_cast<int32_t>((rng() % 80) << 16) - (8 << 16);
    }
}

// The clip is inclusive and never empty: x2 lies in [x1, kW - 1] because rng() % (kW - x1) stays
// below kW - x1. For example, x1 = 63 forces x2 = 63, a one-column clip.
Rect16 randomClip(std::mt19937& rng) {
    const int16_t x1 = static_cast<int16_t>(rng() % kW), y1 = static_cast<int16_t>(rng() % kH);
    const int16_t x2 = static_cast<int16_t>(x1 + rng() % (kW - x1)),
                  y2 = static_cast<int16_t>(y1 + rng() % (kH - y1));
    return Rect16{x1, y1, x2, y2};
}

// Checks every canvas pixel; a failing ASSERT_EQ returns from this helper at the first bad pixel,
// and the message names the call and the round.
void expectOutsideUntouched(const CanvasHarness& h, const Rect16& clip, const char* what, int round) {
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const bool inside = static_cast<int>(x) >= clip.x1 && static_cast<int>(x) <= clip.x2 &&
                                static_cast<int>(y) >= clip.y1 && static_cast<int>(y) <= clip.y2;
            if (!inside) {
                ASSERT_EQ(kBack, h.frame[y * kW + x])
                    << what << " round " << round << " at " << x << "," << y;
            }
        }
    }
}

TEST(RandomStrokes, SegmentsWedgesAndStrokesStayInsideTheClip) {
    std::mt19937 rng(1234);
    CanvasHarness h;
    ASSERT_TRUE(h.create(kW, kH));
    for (int round = 0; round < 3000; ++round) {
        // The refill is needed each round, because the check afterwards compares every outside
        // pixel with kBack.
        std::fill(h.frame.begin(), h.frame.end(), kBack);
        h.canvas.antiAlias = static_cast<uint8_t>(rng() % 2);
        const Rect16 clip = randomClip(rng);
        // One round in four gets a width up to 399; the rest get widths up to 11.
        const uint32_t width = rng() % 4 == 0 ? rng() % 400 : rng() % 12;
        const uint8_t alpha = rng() % 2 == 0 ? 255 : static_cast<uint8_t>(rng() % 256);
        const int32_t x0 = coordinate(rng), y0 = coordinate(rng), x1 = coordinate(rng), y1 = coordinate(rng);
        switch (rng() % 4) {
        case 0:
            vis_drawLine(&h.canvas, &clip, x0, y0, x1, y1, 0xFFFF, width, static_cast<uint8_t>(rng() % 2),
                         nullptr, nullptr);
            break;
        case 1:
            vis_drawWideLine(&h.canvas, &clip, x0, y0, x1, y1, 0xFFFF, width,
                             static_cast<int32_t>(rng() % 3) - 1, 1, -1, static_cast<uint8_t>(rng() % 2),
                             nullptr, nullptr);
            break;
        case 2:
            // The wedge size is up to 40 pixels in the same fixed-point units, and each of the two
            // directions is -1, 0 or 1.
            vis_fillCornerWedge(&h.canvas, &clip, x0, y0, static_cast<int32_t>(rng() % (40 << 16)), 0xFFFF,
                                alpha, static_cast<int32_t>(rng() % 3) - 1,
                                static_cast<int32_t>(rng() % 3) - 1, nullptr);
            break;
        default: {
            rtest::StrokeRecord r;
            const int n = 1 + static_cast<int>(rng() % 5);
            for (int i = 0; i < n; ++i) {
                // Shifting by 12 turns 65536ths of a pixel into the sixteenths that StrokeRecord
                // coordinates use.
                auto c = [&] { return coordinate(rng) >> 12; };
                if (rng() % 2 == 0) {
                    r.line(c(), c(), c(), c());
                } else {
                    r.curve(c(), c(), c(), c(), c(), c());
                }
            }
            // Index 2 lies past the two styles handed to the strokers, so out-of-range style
            // indices are exercised too.
            r.style(static_cast<uint16_t>(rng() % 3));
            const VisLineStyle styles[] = {{static_cast<uint16_t>(width), alpha, 0xFFFF}, {6, 100, 0x07E0}};
            const ShapeRenderRecord* rec = r.build();
            const int32_t done =
                rng() % 2 == 0 ? vis_strokeShape(&h.canvas, &clip, rec, nullptr, styles, 2, nullptr)
                               : vis_strokeShapeWide(&h.canvas, &clip, rec, nullptr, styles, 2, nullptr);
            // Whichever stroker ran, it must report 1 and leave no line mask on the canvas,
            // translucent alpha included.
            EXPECT_EQ(1, done);
            EXPECT_EQ(nullptr, h.canvas.lineMask);
            break;
        }
        }
        expectOutsideUntouched(h, clip, "stroke", round);
    }
}

TEST(RandomBitmapSpans, AnyMatrixKeepsSamplesInsideTheBitmap) {
    std::mt19937 rng(99);
    rtest::BitmapRecord b565, b24;
    // The 5-by-3 sources are tiny, so under the sanitizer flavour any sample taken outside them is
    // a reported out-of-bounds read.
    std::vector<uint16_t> px(5 * 3, 0x1234);
    b565.make565(5, 3, px);
    b24.makeAlpha(5, 3, std::vector<std::pair<uint8_t, uint16_t>>(15, {200, 0x1111}));
    CanvasHarness h;
    // The canvas is a single row: spans always write into that row, and the random y only moves
    // where the bitmap is sampled.
    ASSERT_TRUE(h.create(kW, 1));
    const ColorXform cx{200, 256, 100, 180, 10, -20, 5, 3};
    for (int round = 0; round < 3000; ++round) {
        VisBitmapRecord* bmp = rng() % 2 == 0 ? b565.get() : b24.get();
        VisBitmapFill f = rtest::bitmapFill(bmp, rng() % 2 == 0, static_cast<uint8_t>(rng() % 256));
        // Entries are fully random, so the matrix may be singular, huge or mirrored.
        Matrix16 m{static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng()),
                   static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng())};
        // In a third of rounds the matrix becomes axis-aligned, with its scales shrunk by up to 15
        // bits.
        if (rng() % 3 == 0) {
            m.b = m.c = 0;
            m.a >>= rng() % 16;
            m.d >>= rng() % 16;
        }
        if (rng() % 4 == 0) {
            // In a quarter of rounds the matrix is a near-identity scale, 65536 ± 500, with a
            // small shear.
            m.a = m.d = 65536 + static_cast<int32_t>(rng() % 1000) - 500;
            m.b = m.c = static_cast<int32_t>(rng() % 1000) - 500;
        }
        const int32_t x0 = static_cast<int32_t>(rng() % kW);
        // x1 lies in [x0, kW], so a span can be empty (x1 == x0) or end at the canvas width.
        const int32_t x1 = x0 + static_cast<int32_t>(rng() % (kW - x0 + 1));
        const int32_t y = static_cast<int32_t>(rng());
        const VisBitmapMembers members =
            vis_bitmapMembers(static_cast<uint8_t>(rng() % 2), static_cast<uint8_t>(rng() % 2),
                              static_cast<uint8_t>(rng() % 2), static_cast<uint8_t>(rng() % 2));
        // The edge call writes the one pixel at x0 with a random coverage from 1 to 255.
        members.span(&h.canvas, h.frame.data(), h.alpha.data(), &f, bmp, x0, x1, y, &cx, &m);
        if (x0 < static_cast<int32_t>(kW)) {
            members.edge(&h.canvas, x0, static_cast<uint8_t>(1 + rng() % 255), &f, y, &m, bmp, &cx,
                         &h.frame[static_cast<size_t>(x0)], &h.alpha[static_cast<size_t>(x0)]);
        }
    }
}

TEST(RandomBlits, AnyMatrixStaysInsideTheClipAndTheBitmap) {
    std::mt19937 rng(7);
    std::vector<uint16_t> src(5 * 3, 0x1234);
    std::vector<uint8_t> src24(5 * 3 * 3, 0x80);
    std::vector<uint16_t> frame(kW * kH);
    std::vector<uint8_t> alpha(kW * kH);
    const ColorXform cx{200, 256, 100, 180, 10, -20, 5, 3};
    for (int round = 0; round < 3000; ++round) {
        std::fill(frame.begin(), frame.end(), kBack);
        // The last two entries are shifted right by up to 23 bits, so the translation ranges from
        // huge to a few units.
        Matrix16 m{static_cast<int32_t>(rng()),
                   static_cast<int32_t>(rng()),
                   static_cast<int32_t>(rng()),
                   static_cast<int32_t>(rng()),
                   static_cast<int32_t>(rng()) >> (rng() % 24),
                   static_cast<int32_t>(rng()) >> (rng() % 24)};
        if (rng() % 3 == 0) {
            // Near-identity in a third of rounds, mirrored horizontally half of those times.
            m.a = (rng() % 2 == 0 ? 1 : -1) * (65536 + static_cast<int32_t>(rng() % 1000) - 500);
            m.d = 65536 + static_cast<int32_t>(rng() % 1000) - 500;
            m.b = m.c = static_cast<int32_t>(rng() % 1000) - 500;
        }
        // The origin x is any int16 value, often far off the canvas; the origin y stays within
        // 0..63.
        const Point16 origin{static_cast<int16_t>(rng()), static_cast<int16_t>(rng() % 64)};
        const Rect16 clip = randomClip(rng);
        if (rng() % 2 == 0) {
            // Half the rounds pass no alpha plane, so the path without an alpha buffer is also
            // exercised.
            vis_blitBitmap16(frame.data(), rng() % 2 == 0 ? alpha.data() : nullptr, src.data(), kW, 5, 3, &m,
                             &origin, &clip, static_cast<uint8_t>(rng() % 2), 0x1234,
                             static_cast<uint8_t>(rng() % 2), static_cast<uint8_t>(rng()),
                             static_cast<uint8_t>(rng() % 2), &cx);
        } else {
            vis_blitBitmap24(frame.data(), rng() % 2 == 0 ? alpha.data() : nullptr, src24.data(), kW, 5, 3,
                             &m, &origin, &clip, static_cast<uint8_t>(rng() % 2), 0x8080,
                             static_cast<uint8_t>(rng() % 2), rng() % 2 == 0 ? &cx : nullptr);
        }
        // The same outside-the-clip check as expectOutsideUntouched, applied to the plain frame
        // vector this test owns.
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
                const bool inside = static_cast<int>(x) >= clip.x1 && static_cast<int>(x) <= clip.x2 &&
                                    static_cast<int>(y) >= clip.y1 && static_cast<int>(y) <= clip.y2;
                if (!inside) {
                    ASSERT_EQ(kBack, frame[y * kW + x]) << "round " << round;
                }
            }
        }
    }
}

} // namespace
