// The text-field frame (background, border, then the field drawer) and the quad outline, drawn
// aliased into a small canvas and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../renderer/render_test_util.h"
#include "fake_log.h"
#include "qva_actorsPool.h"
#include "qva_parserText.h"
#include "vis_textframe.h"

namespace {

// Pixels are RGB565. kMarker fills the whole canvas first, so any pixel the drawing leaves alone
// reads back as kMarker.
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kMarker = 0x1234;

struct Frame : ::testing::Test {
    rtest::CanvasHarness h;
    EditTextDefinition def{};
    Actor actor{};

    void SetUp() override
    {
        // A 40 x 30 canvas with anti-aliasing off, so each border edge lands on exactly one pixel
        // row or column.
        ASSERT_TRUE(h.create(40, 30));
        h.canvas.antiAlias = 0;
        std::fill(h.frame.begin(), h.frame.end(), kMarker);
        def.border = 1;
        def.background = 1;
        def.borderColour = kBlack;
        def.backgroundColour = kWhite;
        // Field bounds run from 5,5 to 30,20 under the identity matrix (65536 is 1.0).
        actor.worldBounds = {5, 5, 30, 20};
        actor.worldMatrix = {65536, 0, 0, 65536, 0, 0};
        // Only the alpha members differ from identity (aMul 128, aAdd 40). The first test checks
        // that drawing leaves them at 256 and 0.
        actor.worldCxform = {256, 256, 256, 128, 0, 0, 0, 40};
        // Clears the log of field-drawer calls kept by the link-time wrap. Each entry reads
        // "fontDrawField <colour flag> <rotation> <x1,y1,x2,y2>".
        fake_reset();
    }
    uint16_t px(int32_t x, int32_t y) { return h.px(x, y); }
    int32_t draw(Rect16 visible) { return vis_drawTextFieldFrame(&h.canvas, &visible, &def, nullptr, nullptr, &actor); }
    std::vector<std::string> fieldCalls() { return fake_state().calls; }
};

TEST_F(Frame, WholeFieldGetsBackgroundOneOutlineAndItsText)
{
    // Bounds are inclusive: the border lies on x = 5 and x = 30 and on y = 5 and y = 20. The
    // checks at x 4 and 31 and at y 21 are one pixel outside it.
    EXPECT_EQ(1, draw(actor.worldBounds));
    // Corners and sides black, inside white, outside untouched.
    for (auto [x, y] : {std::pair{5, 5}, {30, 5}, {30, 20}, {5, 20}, {17, 5}, {17, 20}, {5, 12}, {30, 12}}) {
        EXPECT_EQ(kBlack, px(x, y)) << x << "," << y;
    }
    EXPECT_EQ(kWhite, px(17, 12));
    EXPECT_EQ(kWhite, px(6, 6));
    EXPECT_EQ(kMarker, px(4, 12));
    EXPECT_EQ(kMarker, px(31, 12));
    EXPECT_EQ(kMarker, px(17, 21));
    // Only alpha changed in the transform: no colour work for the text, alpha reset to opaque.
    EXPECT_EQ((std::vector<std::string>{"fontDrawField 0 0 5,5,30,20"}), fieldCalls());
    EXPECT_EQ(256, actor.worldCxform.aMul);
    EXPECT_EQ(0, actor.worldCxform.aAdd);
}

TEST_F(Frame, BackgroundAndBorderTakeTheDefinitionsColours)
{
    constexpr uint16_t kRed = 0xF800;
    constexpr uint16_t kBlue = 0x001F;
    def.backgroundColour = kRed;
    def.borderColour = kBlue;
    EXPECT_EQ(1, draw(actor.worldBounds));
    EXPECT_EQ(kBlue, px(5, 5));
    EXPECT_EQ(kBlue, px(17, 20));
    EXPECT_EQ(kRed, px(17, 12));
    // Without the flags nothing of the frame is drawn, whatever the colours.
    std::fill(h.frame.begin(), h.frame.end(), kMarker);
    def.border = 0;
    def.background = 0;
    EXPECT_EQ(1, draw(actor.worldBounds));
    EXPECT_EQ(kMarker, px(5, 5));
    EXPECT_EQ(kMarker, px(17, 12));
}

TEST_F(Frame, SplitFieldDrawsEachSideOnceAndOneRowStripGetsNoText)
{
    // The field is split between rows 12 and 13. Each piece draws only the sides inside its own
    // visible rectangle, and the text drawer is called once per piece. The one-row strip 5..5 then
    // gets just its top side and no drawer call.
    draw({5, 5, 30, 12});
    draw({5, 13, 30, 20});
    EXPECT_EQ(kBlack, px(17, 5));
    EXPECT_EQ(kWhite, px(17, 12));     // no bottom side at the split
    EXPECT_EQ(kWhite, px(17, 13));     // nor a top side
    EXPECT_EQ(kBlack, px(17, 20));
    EXPECT_EQ(kBlack, px(5, 12));
    EXPECT_EQ(kBlack, px(30, 13));
    EXPECT_EQ(2u, fieldCalls().size());
    fake_reset();
    std::fill(h.frame.begin(), h.frame.end(), kMarker);
    draw({5, 5, 30, 5});
    EXPECT_EQ(kBlack, px(17, 5));
    EXPECT_EQ(kMarker, px(17, 6));
    EXPECT_TRUE(fieldCalls().empty());
}

TEST_F(Frame, RotationAndColourWorkReachTheFieldDrawer)
{
    const double deg = 3.14159265358979323846 / 180.0;
    // Builds a 16.16 rotation matrix from degrees. At -0.004 degrees it rounds to b = -5 and c =
    // 5, which the drawer is still told is rotation 0. At -90 degrees the rotation arrives as 270.
    // At 30 degrees with rMul 200 the colour flag becomes 1.
    auto rotated = [&](double degrees) {
        const double r = degrees * deg;
        return Matrix16{static_cast<int32_t>(std::lround(std::cos(r) * 65536)),
                        static_cast<int32_t>(std::lround(std::sin(r) * 65536)),
                        static_cast<int32_t>(std::lround(-std::sin(r) * 65536)),
                        static_cast<int32_t>(std::lround(std::cos(r) * 65536)), 0, 0};
    };
    const struct {
        double degrees;
        int16_t rMul;
        std::string call;
    } cases[] = {
        {-90, 256, "fontDrawField 0 270 5,5,30,20"},
        {-0.004, 256, "fontDrawField 0 0 5,5,30,20"},
        {30, 200, "fontDrawField 1 30 5,5,30,20"},
    };
    for (const auto& c : cases) {
        fake_reset();
        actor.worldMatrix = rotated(c.degrees);
        actor.worldCxform.rMul = c.rMul;
        draw(actor.worldBounds);
        EXPECT_EQ(std::vector<std::string>{c.call}, fieldCalls()) << c.degrees;
    }
}

TEST_F(Frame, QuadOutlineStrokesTheFourSidesInsideTheClip)
{
    // The four corners as x,y pairs: (10,8), (25,8), (25,18), (10,18). The clip ends at row 12, so
    // only the top side and the upper parts of the left and right sides are stroked. The interior
    // at 17,10 is not filled.
    const int16_t quad[8] = {10, 8, 25, 8, 25, 18, 10, 18};
    const Rect16 clip{0, 0, 39, 12};
    vis_drawQuadOutline(&h.canvas, quad, 0xFFE0, 1, 255, &clip, nullptr);
    EXPECT_EQ(0xFFE0, px(17, 8));
    EXPECT_EQ(0xFFE0, px(10, 10));
    EXPECT_EQ(0xFFE0, px(25, 12));
    EXPECT_EQ(kMarker, px(25, 13));   // below the clip
    EXPECT_EQ(kMarker, px(17, 10));
}

}  // namespace
