// textWidth and textHeight of one-line fields as script reads them, through the whole player (the
// headless runner): an embedded-font field, whose layout measures in twips, and device-font fields
// measured by the runner's device font — one placed by the timeline, one made by createTextField
// with the default font and size. Read in the frame that sets the text and again after a drawing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "as_assembler.h"
#include "device_font_core.h"
#include "outline_fixture.h"
#include "swfrun_play.h"

namespace {

using namespace outline;
using swftest::Action;
using swftest::Assembler;

// The device font the headless runner opens when given none.
constexpr const char* kRunnerFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr uint16_t kDeviceField = 11;
// Default size of a field made by createTextField, in pixels.
constexpr int32_t kDefaultSize = 12;
// The embedded-font layout's horizontal pad: size × 20 ÷ 6 twips, at most 40.
constexpr int32_t kHPad = 40;

// trace(field.property)
void traceOf(Assembler& a, const char* field, const char* property)
{
    a.push(field).op(Action::GetVariable).push(property).op(Action::GetMember).op(Action::Trace);
}

// Width and line height of an ASCII text in the runner's font at a pixel size.
struct DeviceMeasure {
    int32_t width = 0;
    int32_t lineHeight = 0;
};

bool measureDevice(const std::string& text, int32_t size, DeviceMeasure* out)
{
    HostFontState font{};
    if (!DeviceFontOpen(&font, kRunnerFont)) {
        return false;
    }
    DeviceFontSelect(&font, size, 0);
    std::vector<uint16_t> units(text.begin(), text.end());
    uint16_t fit = 0, width = 0, lineHeight = 0;
    DeviceFontMeasure(&font, units.data(), static_cast<int32_t>(units.size()), 4096, &fit, &width, &lineHeight);
    DeviceFontClose(&font);
    out->width = width;
    out->lineHeight = lineHeight;
    return true;
}

TEST(TextMetricsE2e, OneLineFieldsReportTheirMeasuredSizeInPixels)
{
    DeviceMeasure created, placed;
    if (access(kRunnerFont, R_OK) != 0 || !measureDevice("Hello", kDefaultSize, &created) ||
        !measureDevice("abW", kSize, &placed)) {
        GTEST_SKIP() << "no device font at " << kRunnerFont;
    }
    // The stage is the runner's frame size, so that screen pixels are stage pixels.
    Movie m = movieWith(field(kFontF, 0, "abW", 100, 30), 320, 240);
    m.tags.pop_back();  // the frame end: the fields and the script go before it
    EditText device = field(kFontDevice, 0, "abW", 100, 30);
    device.id = kDeviceField;
    device.flags = static_cast<uint16_t>(device.flags & ~edit::UseOutlines);
    m.add(defineEditText(device));
    Place e = Place::character(kField, 2, Matrix::translate(10 * kTwips, 40 * kTwips));
    e.name = "e";
    m.add(placeObject2(e, 8));
    Place t = Place::character(kDeviceField, 3, Matrix::translate(10 * kTwips, 80 * kTwips));
    t.name = "t";
    m.add(placeObject2(t, 8));
    auto traceAll = [](Assembler& a) {
        for (const char* f : {"e", "t", "d"}) {
            traceOf(a, f, "textWidth");
            traceOf(a, f, "textHeight");
        }
    };
    Assembler first;
    first.push(20).push(100).push(120).push(10).push(4).push("d").push(6).push("_root").op(Action::GetVariable);
    first.push("createTextField").op(Action::CallMethod).op(Action::Pop);
    first.push("d").op(Action::GetVariable).push("text").push("Hello").op(Action::SetMember);
    traceAll(first);
    m.add(doAction(first.finish()));
    m.add(showFrame());
    Assembler second;
    traceAll(second);
    second.op(Action::Stop);
    m.add(doAction(second.finish()));
    m.add(showFrame());

    // Embedded font: pad, glyph advances, right inset and the closing twip, in whole pixels; one
    // line of ascent and descent. Device fonts: the measured run and the font's line height.
    const std::vector<std::string> once = {
        std::to_string((kHPad + kAdvA + kAdvB + kAdvW + kHPad + kTwips) / kTwips), std::to_string(kLine / kTwips),
        std::to_string(placed.width), std::to_string(placed.lineHeight),
        std::to_string(created.width), std::to_string(created.lineHeight)};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    const SwfrunRun run = swfrunPlay(m, 2);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(expected, run.lines);
}

}  // namespace
