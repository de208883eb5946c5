// Device fonts over the real font engine and a real TrueType font (NanumGothic, fonts-nanum):
// selection, measuring and drawing with pixel probes on 16-, 24- and 32-bit surfaces.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device_font.h"
#include "host_fixture.h"
#include "porting_host.h"

using hosttest::HostTest;

namespace {

// The tests in this fixture skip instead of failing when this font file is absent, because SetUp
// checks it with std::filesystem::exists before starting the font engine.
constexpr const char* kFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// Adds a live font engine to HostTest. SetUp fills g_font's library and face and leaves size null,
// and the tests expect a qvwa_fontSelect call to set it.
class FontTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-nanum is not installed";
        // The library must exist before the face can be loaded from it; ASSERT_NE ends SetUp at
        // once if vf5_Init returns null.
        g_font.library = vf5_Init(819200, 524288, 0);
        ASSERT_NE(g_font.library, nullptr);
        g_font.face = vf5_LoadFont(g_font.library, kFont);
        g_font.size = nullptr;
    }
    void TearDown() override {
        // The library is null when SetUp skipped or failed before vf5_Init, so shutdown runs only
        // when the engine was actually started.
        if (g_font.library != nullptr) {
            vf5_Exit(g_font.library);
            vf5_DestroyAllPools();
        }
        // Resetting g_font to its defaults keeps stale library, face or size pointers from
        // reaching the next test.
        g_font = HostFontState{};
        HostTest::TearDown();
    }
};

// Whether any pixel of the surface inside the box differs from `background`; and the colour of the
// most saturated one.
struct Probe {
    // Count of pixels inside the box whose raw value differs from the background.
    int changed = 0;
    // Largest x of a changed pixel, or -1 when none changed.
    int rightmost = -1;
    // Colour of the changed pixel with the highest green score, as SDL_GetRGB decodes it.
    uint8_t r = 0, g = 0, b = 0;
};

// The box runs from x0,y0 up to but not including x1,y1, and is also cut at the surface's width
// and height, so a box larger than the surface is safe to pass.
Probe Scan(SDL_Surface* s, int x0, int y0, int x1, int y1, Uint32 background) {
    Probe p;
    int bpp = s->format->BytesPerPixel;
    int best = -1;
    for (int y = y0; y < y1 && y < s->h; ++y) {
        for (int x = x0; x < x1 && x < s->w; ++x) {
            const uint8_t* px = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * bpp;
            Uint32 v = 0;
            // Two-byte pixels are read as one 16-bit word and four-byte pixels as one 32-bit word.
            // Three-byte pixels are built from the bytes, low byte first, so the value can be
            // compared with the mapped background.
            if (bpp == 2) v = *reinterpret_cast<const uint16_t*>(px);
            else if (bpp == 3) v = px[0] | (px[1] << 8) | (px[2] << 16);
            else v = *reinterpret_cast<const uint32_t*>(px);
            if (v == background) continue;
            ++p.changed;
            if (x > p.rightmost) p.rightmost = x;
            uint8_t r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            // The score favours pure green. For example (0,255,0) scores 255, white (255,255,255)
            // scores 0, and a dim edge pixel (0,128,0) scores 128, so the probe reports a glyph's
            // brightest green pixel.
            int sat = g - (r + b) / 2;
            // The strict comparison keeps the first pixel found when several share the best score.
            if (sat > best) {
                best = sat;
                p.r = r;
                p.g = g;
                p.b = b;
            }
        }
    }
    return p;
}

}  // namespace

TEST_F(FontTest, SelectClampsSizesAndMapsStyles) {
    struct Row {
        int16_t size;
        uint32_t style;
        int32_t pixels;
        uint32_t value;
    };
    // Each row gives a requested size and style, then the pixel height and style the test expects.
    // Sizes above 38 come back as 38, and 0 or negative sizes come back as 1. Styles 1 and 3 give
    // 2, styles 2 and 6 give 1, and styles 0 and 4 give 0.
    const Row rows[] = {{72, 0, 38, 0}, {10, 0, 10, 0}, {38, 2, 38, 1}, {0, 1, 1, 2},
                        {-5, 3, 1, 2},  {12, 4, 12, 0}, {12, 6, 12, 1}};
    // This first call, made under another name, only sets the baseline id. Each later select must
    // return exactly one more, even when the name repeats.
    int32_t last = qvwa_fontSelect(&g_devInfo, "x", 12, 0, 0, 0, 0);
    for (const Row& r : rows) {
        int32_t id = qvwa_fontSelect(&g_devInfo, "_sans", r.size, r.style, 0, 0, 0);
        EXPECT_EQ(id, last + 1);
        last = id;
        ASSERT_NE(g_font.size, nullptr);
        EXPECT_EQ(g_font.size->pixelHeight, r.pixels) << r.size;
        EXPECT_EQ(g_font.style, r.value) << r.style;
    }
}

TEST_F(FontTest, MeasureFitsByLineHeight) {
    qvwa_fontSelect(&g_devInfo, "_sans", 14, 0, 0, 0, 0);
    const uint16_t text[] = {'H', 'e', 'l', 'l', 'o', 0};
    uint16_t fit = 0, width = 0, line = 0;
    EXPECT_EQ(qvwa_fontMeasureText(&g_devInfo, "_sans", text, 5, 0, 100, &fit, &width, &line), 1);
    ASSERT_GT(line, 0);
    // The fit is expected to be the 100-pixel height divided by the line height. For example, a
    // 16-pixel line gives 6.
    EXPECT_EQ(fit, 100 / line);
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 60);
    // No size instance: nothing divides by zero.
    g_font.size = nullptr;
    EXPECT_EQ(qvwa_fontMeasureText(&g_devInfo, "_sans", text, 5, 0, 100, &fit, &width, &line), 1);
    // With no size instance, both fit and line height come back as 0, while the call still returns
    // 1.
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(line, 0);
}

TEST_F(FontTest, DrawsOpaqueGreenOnEveryDepthAndCutsAtTheBox) {
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, depth, 0, 0, 0, 0);
        // The 24-bit surface is made again with explicit red, green and blue masks in place of the
        // defaults chosen by the zero masks.
        if (depth == 24) {
            SDL_FreeSurface(s);
            s = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        }
        ASSERT_NE(s, nullptr);
        Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
        SDL_FillRect(s, nullptr, black);
        // The box is at x 10, y 20, and is 300 wide and 30 high; the later asserts probe its top
        // and left edges.
        DrawUtf8Text(s, TextBox{10, 20, 300, 30}, "Green", 0, 255, 0, 18, 18, 0, 0, nullptr);
        Probe p = Scan(s, 0, 0, 320, 240, black);
        // More than 30 changed pixels shows glyphs were drawn. The green floor of 248 allows for
        // the 16-bit surface, whose 6-bit green decodes 255 as 252.
        EXPECT_GT(p.changed, 30);
        EXPECT_EQ(p.r, 0);
        EXPECT_GE(p.g, 248);
        EXPECT_EQ(p.b, 0);
        // Nothing above the box's top or left of its x.
        EXPECT_EQ(Scan(s, 0, 0, 320, 20, black).changed, 0);
        EXPECT_EQ(Scan(s, 0, 0, 10, 240, black).changed, 0);
        // A long text stops before the box's right edge less 2.
        SDL_FillRect(s, nullptr, black);
        DrawUtf8Text(s, TextBox{10, 60, 60, 30}, "WWWWWWWWWWWWWWWWWWWW", 255, 255, 255, 18, 18, 0, 0, nullptr);
        Probe cut = Scan(s, 0, 0, 320, 240, black);
        EXPECT_GT(cut.changed, 0);
        // With x 10 and width 60, every drawn pixel must be at x 67 or less.
        EXPECT_LT(cut.rightmost, 10 + 60 - 2);
        SDL_FreeSurface(s);
    }
}

TEST_F(FontTest, DrawTextRecordEncodings) {
    // g_devInfo.screen is the 320x240 16-bit surface made by HostTest.
    SDL_FillRect(g_devInfo.screen, nullptr, 0);
    qvwa_fontSelect(&g_devInfo, "_sans", 16, 0, 0, 0, 0);
    // 16-bit units, and 8-bit text as UTF-8 or as the CP949 bytes of older movies ("\xC7\xD1" is
    // U+D55C), all draw the same.
    static const uint16_t wide[] = {'A', 0xD55C, 0};
    const char* utf8 = "A\xED\x95\x9C";
    const char* cp949 = "A\xC7\xD1";
    struct Row {
        uint8_t encoding;
        const void* text;
    };
    const Row rows[] = {{DEVICE_TEXT_16BIT, wide}, {DEVICE_TEXT_8BIT, utf8}, {DEVICE_TEXT_8BIT, cp949}};
    std::vector<int> counts;
    for (const Row& r : rows) {
        SDL_FillRect(g_devInfo.screen, nullptr, 0);
        DeviceTextRecord rec{};
        rec.pixels = g_devInfo.screen->pixels;
        rec.width = 320;
        rec.height = 240;
        rec.x = 10;
        rec.y = 10;
        // For this colour on the 16-bit screen, the probe below expects red 0 and green 255.
        rec.color = 0x07E0;
        rec.text = r.text;
        rec.encoding = r.encoding;
        EXPECT_EQ(qvwa_fontDrawText(&g_devInfo, &rec), 1);
        Probe p = Scan(g_devInfo.screen, 0, 0, 320, 240, 0);
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.g, 255);
        counts.push_back(p.changed);
    }
    EXPECT_GT(counts[0], 40);
    // Equal pixel counts across the three rows show that the 16-bit, UTF-8 and CP949 inputs all
    // produced the same glyphs.
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[0], counts[2]);
    DeviceTextRecord none{};
    // A zeroed record, with null pixels and null text, still returns 1.
    EXPECT_EQ(qvwa_fontDrawText(&g_devInfo, &none), 1);
}
