// The shared device-font service as swfrun and the test host use it: a font state of its own
// (NanumGothic, fonts-nanum) drawing engine text records into a plain RGB565 frame, checked with
// pixel probes; frames and positions at and past the edges; a state without a font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "device_font_core.h"
#include "vis_textframe.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr int32_t kW = 160;
constexpr int32_t kH = 60;

struct Frame {
    int32_t width = kW;
    int32_t height = kH;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kW * kH, 0);
};

struct Probe {
    int changed = 0;
    int left = 1 << 30;
    int right = -1;
    int top = 1 << 30;
    int bottom = -1;
    uint16_t brightest = 0;
};

Probe Scan(const Frame& f) {
    Probe p;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            uint16_t v = f.pixels[static_cast<size_t>(y * f.width + x)];
            if (v == 0) continue;
            ++p.changed;
            p.left = std::min(p.left, x);
            p.right = std::max(p.right, x);
            p.top = std::min(p.top, y);
            p.bottom = std::max(p.bottom, y);
            if (v > p.brightest) p.brightest = v;
        }
    }
    return p;
}

TextDrawRecord Record(Frame& f, const void* text, int32_t encoding, int32_t x, int32_t y, uint32_t colour) {
    TextDrawRecord r{};
    r.pixels = f.pixels.data();
    r.width = f.width;
    r.height = f.height;
    r.x = x;
    r.y = y;
    r.color = colour;
    r.text = text;
    r.encoding = encoding;
    return r;
}

class DeviceFontCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-nanum is not installed";
        ASSERT_TRUE(DeviceFontOpen(&font, kFont));
    }
    void TearDown() override { DeviceFontClose(&font); }
    HostFontState font{};
};

}  // namespace

TEST_F(DeviceFontCoreTest, RecordTextLandsInItsOwnFrameInItsColour) {
    DeviceFontSelect(&font, 16, 0);
    int32_t ascent = 0, descent = 0;
    DeviceFontMetrics(&font, &ascent, &descent);
    EXPECT_GT(ascent, 0);
    EXPECT_GT(descent, 0);
    Frame f;
    TextDrawRecord r = Record(f, "Hi", DEVICE_TEXT_8BIT, 20, 10, 0xF800);
    EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
    Probe p = Scan(f);
    EXPECT_GT(p.changed, 20);
    EXPECT_GE(p.left, 20);
    EXPECT_GE(p.top, 10);
    EXPECT_LT(p.bottom, 10 + ascent + descent + 2);
    EXPECT_EQ(p.brightest, 0xF800);   // full-coverage pixels are the run's colour itself
}

TEST_F(DeviceFontCoreTest, EdgesOfTheFrameAreSafe) {
    DeviceFontSelect(&font, 38, 2);
    struct Row {
        int32_t width, height, x, y;
        bool draws;
    };
    // Runs that start left of, above, past or below the frame, frames of one pixel, and the
    // largest coordinates: drawn only where they meet the frame, never outside its buffer.
    const Row rows[] = {{kW, kH, -15, 5, true},     {kW, kH, 5, -20, true},       {kW, kH, kW, 5, false},
                        {kW, kH, 5, kH, false},     {1, 1, 0, 0, false},          {kW, kH, INT32_MIN, 0, false},
                        {kW, kH, INT32_MAX, INT32_MAX, false}, {kW, kH, 0, INT32_MIN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height << " at " << row.x << "," << row.y);
        Frame f;
        f.width = row.width;
        f.height = row.height;
        f.pixels.assign(static_cast<size_t>(row.width * row.height), 0);
        TextDrawRecord r = Record(f, "WWWWWWWWWWWW", DEVICE_TEXT_8BIT, row.x, row.y, 0xFFFF);
        EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
        if (row.draws) {
            EXPECT_GT(Scan(f).changed, 0);
        }
    }
    // Nothing to draw into or nothing to draw.
    Frame f;
    TextDrawRecord r = Record(f, "x", DEVICE_TEXT_8BIT, 0, 0, 0xFFFF);
    r.width = 0;
    EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
    r = Record(f, nullptr, DEVICE_TEXT_8BIT, 0, 0, 0xFFFF);
    EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
    r = Record(f, "x", DEVICE_TEXT_8BIT, 0, 0, 0xFFFF);
    r.pixels = nullptr;
    EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
    EXPECT_EQ(DeviceFontDrawRecord(&font, nullptr), 1);
    EXPECT_EQ(Scan(f).changed, 0);
}

TEST_F(DeviceFontCoreTest, LongAndBrokenEightBitTexts) {
    DeviceFontSelect(&font, 10, 0);
    // A CP949 text far longer than what is drawn, and one cut after a lead byte: no over-read,
    // the start is drawn. Well-formed UTF-8 and CP949 of the same characters draw alike.
    std::vector<char> longText(5000, '\0');
    for (size_t i = 0; i + 1 < longText.size(); i += 2) {
        longText[i] = '\xC7';
        longText[i + 1] = '\xD1';
    }
    const char* cut = "AB\xC7";
    for (const char* text : {static_cast<const char*>(longText.data()), cut}) {
        Frame f;
        TextDrawRecord r = Record(f, text, DEVICE_TEXT_8BIT, 0, 0, 0xFFFF);
        EXPECT_EQ(DeviceFontDrawRecord(&font, &r), 1);
        EXPECT_GT(Scan(f).changed, 0);
    }
    Frame a, b;
    TextDrawRecord ra = Record(a, "\xED\x95\x9C", DEVICE_TEXT_8BIT, 4, 4, 0x07E0);
    TextDrawRecord rb = Record(b, "\xC7\xD1", DEVICE_TEXT_8BIT, 4, 4, 0x07E0);
    DeviceFontDrawRecord(&font, &ra);
    DeviceFontDrawRecord(&font, &rb);
    EXPECT_GT(Scan(a).changed, 10);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(DeviceFontCoreNoFont, MeasuresNothingAndDrawsNothing) {
    HostFontState none{};
    EXPECT_FALSE(DeviceFontOpen(&none, "/nonexistent/font.ttf"));
    EXPECT_EQ(none.library, nullptr);
    EXPECT_FALSE(DeviceFontOpen(&none, nullptr));
    // A file that is no font.
    EXPECT_FALSE(DeviceFontOpen(&none, "/etc/hostname"));
    DeviceFontSelect(&none, 12, 0);
    const uint16_t text[] = {'a', 'b', 0};
    uint16_t fit = 9, width = 9, line = 9;
    DeviceFontMeasure(&none, text, 2, 100, &fit, &width, &line);
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(line, 0);
    Frame f;
    TextDrawRecord r = Record(f, "ab", DEVICE_TEXT_8BIT, 0, 0, 0xFFFF);
    EXPECT_EQ(DeviceFontDrawRecord(&none, &r), 1);
    EXPECT_EQ(Scan(f).changed, 0);
    DeviceFontClose(&none);
}
