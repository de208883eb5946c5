// The drawing API from a movie's own script: frame 1 draws a half-transparent red triangle on
// the root and a blue square in a created clip moved by _x; frame 2 clears the root's drawing.
// The host's frame shows each step.
#include <gtest/gtest.h>

#include "../script/movieclip_script.h"
#include "../vgi/vgi_fixture.h"

using namespace mcscript;

namespace {

constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kBlue565 = 0x001F;

// object.method(args...) with its result dropped.
void run(Assembler& a, const std::string& object, const std::string& method, const std::vector<Body>& args)
{
    call(a, object, method, args).op(Action::Pop);
}

}  // namespace

class DrawingApiMovieTest : public VgiPlayerTest {
protected:
    uint16_t pixel(int x, int y) { return testhost_player(host).pixels.at(static_cast<size_t>(y) * 320 + x); }
};

TEST_F(DrawingApiMovieTest, ScriptDrawsAndClears)
{
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "_root", "beginFill", {number(0xFF0000), number(50)});
        run(a, "_root", "moveTo", {number(10), number(10)});
        run(a, "_root", "lineTo", {number(110), number(10)});
        run(a, "_root", "lineTo", {number(110), number(110)});
        run(a, "_root", "endFill", {});
        run(a, "_root", "createEmptyMovieClip", {text("c"), number(1)});
        get(a, "c").push("_x").push(100).op(Action::SetMember);
        run(a, "c", "lineStyle", {number(0), number(0x0000FF)});
        run(a, "c", "beginFill", {number(0x0000FF)});
        run(a, "c", "moveTo", {number(50), number(150)});
        run(a, "c", "lineTo", {number(90), number(150)});
        run(a, "c", "lineTo", {number(90), number(190)});
        run(a, "c", "lineTo", {number(50), number(190)});
        run(a, "c", "lineTo", {number(50), number(150)});
        run(a, "c", "endFill", {});
    }));
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "_root", "clear", {});
    }));
    m.add(swftest::showFrame());
    start(m);  // frame 1 has run

    // Half-transparent red over white: red full, green and blue about half.
    const uint16_t red = pixel(100, 20);
    EXPECT_EQ(0x1F, red >> 11);
    EXPECT_NEAR(31, (red >> 5) & 0x3F, 2);
    EXPECT_NEAR(15, red & 0x1F, 1);
    EXPECT_EQ(kWhite565, pixel(20, 100));
    // The square follows its clip: drawn at 150..190 after the move by 100.
    EXPECT_EQ(kBlue565, pixel(170, 170));
    EXPECT_EQ(kWhite565, pixel(70, 170));

    tick();
    EXPECT_EQ(kWhite565, pixel(100, 20));
    EXPECT_EQ(kBlue565, pixel(170, 170));
}
