// A placed text field whose frame a script changes draws from its private definition copy: the
// new background colour and the removed border show on the screen.
#include <gtest/gtest.h>

#include "as_assembler.h"
#include "draw_played.h"

using namespace swftest;

namespace {

constexpr uint16_t kField = 5;
constexpr int32_t kTwips = 20;
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kBlue565 = 0x001F;

Movie fieldMovie(const Bytes& actions)
{
    Movie m;
    m.frame = Rect{0, 320 * kTwips, 0, 240 * kTwips};
    m.add(setBackgroundColor({0, 0, 255, 255}));
    EditText e;
    e.id = kField;
    e.bounds = Rect{0, 60 * kTwips, 0, 30 * kTwips};
    e.flags = edit::Border | edit::ReadOnly;
    e.fontClass = "Arial";
    Place p = Place::character(kField, 1, Matrix::translate(20 * kTwips, 20 * kTwips));
    p.name = "t";
    m.add(defineEditText(e)).add(placeObject2(p));
    if (!actions.empty()) {
        m.add(doAction(actions));
    }
    m.add(showFrame()).add(showFrame());
    return m;
}

TEST(EditTextPrivateCopy, AScriptsFrameChangesAreDrawn)
{
    drawtest::Played plain(fieldMovie({}));
    ASSERT_NE(nullptr, plain.pool());
    plain.frame();
    const auto at = [](const std::vector<uint16_t>& px, int x, int y) { return px[static_cast<size_t>(y) * 320 + x]; };
    // The definition's frame: white background, black border.
    EXPECT_EQ(kWhite565, at(plain.pixels(), 50, 35));
    EXPECT_EQ(0x0000, at(plain.pixels(), 20, 35));

    Assembler a;
    a.push("t").op(Action::GetVariable).push("backgroundColor").push(0xFF0000).op(Action::SetMember);
    a.push("t").op(Action::GetVariable).push("border").push(false).op(Action::SetMember);
    drawtest::Played changed(fieldMovie(a.finish()));
    ASSERT_NE(nullptr, changed.pool());
    changed.frame();
    EXPECT_EQ(kRed565, at(changed.pixels(), 50, 35));
    // No border: the field's edge shows the background, outside it the stage.
    EXPECT_EQ(kRed565, at(changed.pixels(), 21, 35));
    EXPECT_EQ(kBlue565, at(changed.pixels(), 18, 35));
}

}  // namespace
