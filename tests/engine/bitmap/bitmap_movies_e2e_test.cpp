// BitmapData from a movie's own script, played by a whole engine over the test host: bitmaps
// shown with attachBitmap and bitmap fills, clips drawn into bitmaps, dispose, loadBitmap of an
// exported bitmap, and the methods' answers as the script sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "../vgi/vgi_fixture.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "vis_canvas.h"

using namespace mcscript;
using swftest::PushValue;

namespace {

constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kGreen565 = 0x07E0;
constexpr uint16_t kBlue565 = 0x001F;
constexpr int32_t kBitmapDepth = 5;

// Wraps a double as a push, used here for colours and fractional values such as 2.5.
Body num(double d)
{
    return [d](Assembler& a) { a.push(d); };
}

Body boolean(bool b)
{
    return [b](Assembler& a) { a.push(b); };
}

// Pushes new flash.<package>.<className>(args...).
Body make(const std::string& package, const std::string& className, const std::vector<Body>& args)
{
    // Arguments go on the stack last first and their count after them, so NewMethod finds the
    // count, then the first argument. The constructor is looked up as the variable flash, then its
    // member package, and NewMethod takes the class name with that object.
    return [=](Assembler& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            (*it)(a);
        }
        a.push(static_cast<int32_t>(args.size()));
        a.push("flash").op(Action::GetVariable).push(package).op(Action::GetMember);
        a.push(className).op(Action::NewMethod);
    };
}

// new flash.display.BitmapData(w, h, transparent, colour).
Body bitmap(int32_t w, int32_t h, bool transparent, double colour)
{
    return make("display", "BitmapData", {number(w), number(h), boolean(transparent), num(colour)});
}

Body rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return make("geom", "Rectangle", {number(x), number(y), number(w), number(h)});
}

Body point(int32_t x, int32_t y) { return make("geom", "Point", {number(x), number(y)}); }

// The name goes on before the value because SetVariable takes the value from the top and the name
// beneath it.
void set(Assembler& a, const std::string& name, const Body& value)
{
    a.push(name);
    value(a);
    a.op(Action::SetVariable);
}

// The answer is popped so that each statement leaves the stack as it found it.
void run(Assembler& a, const std::string& object, const std::string& method, const std::vector<Body>& args)
{
    call(a, object, method, args).op(Action::Pop);
}

// Traces the method's answer, which adds one line to lines().
void traceCall(Assembler& a, const std::string& object, const std::string& method, const std::vector<Body>& args)
{
    call(a, object, method, args).op(Action::Trace);
}

// trace(variable.member.member...)
void traceGet(Assembler& a, const std::string& path)
{
    // The first segment is read as a variable, then each later segment as a member. For
    // "t.rectangle.width": dot is 1, so it gets t; next is 11, so it pushes "rectangle"; then next
    // is npos, so it pushes "width" and the loop ends.
    size_t dot = path.find('.');
    get(a, path.substr(0, dot));
    while (dot != std::string::npos) {
        const size_t next = path.find('.', dot + 1);
        // When no further dot follows, the length npos takes the rest of the path.
        a.push(path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
        a.op(Action::GetMember);
        dot = next;
    }
    a.op(Action::Trace);
}

// A 10 x 10 pixel red square inside a sprite (id 2) placed at depth 1 as "c".
void addRedClip(swftest::Movie& m)
{
    // The sprite places shape 1 at its own depth 1. The root places sprite 2 at depth 1 as c,
    // which rootAt(1) finds in later tests.
    m.add(vgitest::square(1));
    m.add(swftest::defineSprite(2, {vgitest::place(1, 1), swftest::showFrame()}));
    m.add(vgitest::place(2, 1, "c"));
}

}  // namespace

class BitmapMoviesTest : public VgiPlayerTest {
protected:
    // Screen rows are taken as 320 pixels wide; at() throws on any index past the buffer.
    uint16_t pixel(int x, int y) { return testhost_player(host).pixels.at(static_cast<size_t>(y) * 320 + x); }
    std::vector<uint16_t> screen() { return testhost_player(host).pixels; }
    // Draws everything again from scratch; the screen must not change.
    void expectFullRedrawChangesNothing()
    {
        const std::vector<uint16_t> before = screen();
        // Forces the next tick to repaint everything rather than only the changed areas, so any
        // difference shows a mismatch between incremental and full drawing.
        pool()->fullRedraw = 1;
        qva_actorsPoolMarkChanged(pool(), nullptr);
        tick();
        const std::vector<uint16_t> after = screen();
        ASSERT_EQ(before.size(), after.size());
        size_t differ = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            // Counts the differing pixels rather than stopping at the first one, so the failure
            // message gives the extent.
            differ += before[i] != after[i] ? 1 : 0;
        }
        EXPECT_EQ(0u, differ) << "pixels that a full redraw changes";
    }
};

// A filled bitmap attached to the root shows its pixels at once; later pixel changes show in
// the next frame; dispose takes the instance away.
TEST_F(BitmapMoviesTest, AttachedBitmapShowsChangesAndGoesAtDispose)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "bmp", bitmap(20, 10, false, 0xFF0000));
        // The script's depth 5 puts the instance at 5 + QVA_SCRIPT_DEPTH_BASE among the root's
        // children, which is where rootAt looks below.
        run(a, "_root", "attachBitmap", {var("bmp"), number(kBitmapDepth)});
        // Blue over the top-left 5 x 5 of the red bitmap, before the frame is first drawn.
        run(a, "bmp", "fillRect", {rect(0, 0, 5, 5), num(0x0000FF)});
    }));
    m.add(swftest::showFrame());
    // Frame 2 changes one pixel only after the first frame is on screen, to show that later
    // changes reach the display.
    m.add(vgitest::actions([](Assembler& a) { run(a, "bmp", "setPixel", {number(15), number(8), num(0x00FF00)}); }));
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "bmp", "dispose", {});
        // Frame 3: after dispose, width reads -1, while getPixel still answers from the kept
        // pixels.
        traceGet(a, "bmp.width");
        // The pixels stay and the methods go on working.
        traceCall(a, "bmp", "getPixel", {number(15), number(8)});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    // start plays only frame 1, so the checks that follow see the attach and the fill, not the
    // setPixel.
    start(m);

    // The 20 x 10 bitmap covers x 0 to 19 and y 0 to 9. (25, 5) lies right of it and (10, 12) lies
    // below it, so both show the white background.
    EXPECT_EQ(kRed565, pixel(10, 5));
    EXPECT_EQ(kBlue565, pixel(2, 2));
    EXPECT_EQ(kWhite565, pixel(25, 5));
    EXPECT_EQ(kWhite565, pixel(10, 12));
    Actor* instance = rootAt(kBitmapDepth + QVA_SCRIPT_DEPTH_BASE);
    ASSERT_NE(nullptr, instance);
    // The root child at that depth is the bitmap's instance, bound to its bitmap object.
    EXPECT_NE(nullptr, instance->bitmapObject);

    // The tick runs frame 2.
    tick();
    EXPECT_EQ(kGreen565, pixel(15, 8)) << "the changed pixel shows in the next frame";
    EXPECT_EQ(kRed565, pixel(14, 8));

    // The tick runs frame 3, which disposes the bitmap and so removes its instance and clears its
    // area to the background.
    tick();
    EXPECT_EQ(nullptr, rootAt(kBitmapDepth + QVA_SCRIPT_DEPTH_BASE));
    EXPECT_EQ(kWhite565, pixel(10, 5));
    EXPECT_EQ(kWhite565, pixel(2, 2));
    // 64512 is green 0x00FF00 as the RGB565 store keeps it, with the low bits lost.
    EXPECT_EQ((std::vector<std::string>{"-1", "64512"}), lines()) << "a disposed bitmap reads -1";
}

// A clip drawn into a bitmap with a translation of 2.5 pixels: the bitmap gets the square from
// x 2.5, the clip stays where it is on screen, and the screen equals a full redraw.
TEST_F(BitmapMoviesTest, DrawRendersAClipAndLeavesTheScreenAlone)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    addRedClip(m);
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        get(a, "c").push("_x").push(100).op(Action::SetMember);
        get(a, "c").push("_y").push(100).op(Action::SetMember);
        set(a, "bmp", bitmap(40, 20, true, 0));
        set(a, "mat", make("geom", "Matrix", {number(1), number(0), number(0), number(1), num(2.5), number(3)}));
        // The matrix only translates, by (2.5, 3). The checks place the square in the bitmap from
        // x 2.5 and y 3, though c itself now sits at (100, 100).
        run(a, "bmp", "draw", {var("c"), var("mat")});
        // Left of the square: transparent 0.
        traceCall(a, "bmp", "getPixel32", {number(1), number(5)});
        traceCall(a, "bmp", "getPixel32", {number(5), number(5)});
        // (11, 12) lies inside the square's shifted extent, as the expected red answer shows.
        traceCall(a, "bmp", "getPixel32", {number(11), number(12)});
        // (13, 5) lies right of the square and (5, 2) above it, and both stay 0.
        traceCall(a, "bmp", "getPixel32", {number(13), number(5)});
        traceCall(a, "bmp", "getPixel32", {number(5), number(2)});
        // The edge pixel at x 2 is half covered.
        a.push("edge ");
        call(a, "bmp", "getPixel32", {number(2), number(5)});
        // BitURShift by 24 leaves only the alpha byte of the pixel, and Add2 joins it to the "edge
        // " string already on the stack.
        a.push(24).op(Action::BitURShift).op(Action::Add2).op(Action::Trace);
        // A bitmap as the source draws nothing.
        set(a, "other", bitmap(4, 4, false, 0xFF));
        // Only clips draw; a BitmapData source leaves the target untouched, so (1, 1) still reads
        // 0.
        run(a, "bmp", "draw", {var("other")});
        traceCall(a, "bmp", "getPixel32", {number(1), number(1)});
        // Attaching the bitmap at the end makes its drawn contents visible at the screen's top
        // left.
        run(a, "_root", "attachBitmap", {var("bmp"), number(kBitmapDepth)});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    // Before frame 2's script runs, c is still at the origin.
    EXPECT_EQ(kRed565, pixel(5, 5));
    // The tick runs frame 2: the move, the draws and the attach.
    tick();

    const std::vector<std::string> out = lines();
    ASSERT_EQ(7u, out.size());
    EXPECT_EQ("0", out[0]);
    EXPECT_EQ("4294443008", out[1]) << "opaque red after RGB565";
    EXPECT_EQ("4294443008", out[2]);
    EXPECT_EQ("0", out[3]);
    EXPECT_EQ("0", out[4]);
    // substr(5) skips the five characters of "edge ", leaving the alpha value.
    const int edgeAlpha = std::stoi(out[5].substr(5));
    // A wide band around 128 allows for the rasteriser's coverage rounding on a half-covered
    // pixel.
    EXPECT_GT(edgeAlpha, 90);
    EXPECT_LT(edgeAlpha, 170);
    EXPECT_EQ("0", out[6]);

    // On screen: the clip at its new place, the old place cleared, the bitmap at the top left.
    EXPECT_EQ(kRed565, pixel(105, 105));
    // c's former place is cleared, and the transparent bitmap now at the top left leaves that
    // corner white.
    EXPECT_EQ(kWhite565, pixel(1, 1));
    EXPECT_EQ(kRed565, pixel(6, 8)) << "the bitmap shows the drawn square";
    // x 1 is left of the square's start at 2.5, and (20, 15) is outside the square but inside the
    // 40 x 20 transparent bitmap.
    EXPECT_EQ(kWhite565, pixel(1, 8));
    EXPECT_EQ(kWhite565, pixel(20, 15));
    // The screen drawn incrementally after the move, draw and attach must equal a full repaint.
    expectFullRedrawChangesNothing();
}

// Drawing the stage (the root) into a bitmap leaves the screen as a full redraw draws it.
TEST_F(BitmapMoviesTest, DrawOfTheStageKeepsTheScreen)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    addRedClip(m);
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        get(a, "c").push("_x").push(30).op(Action::SetMember);
        set(a, "bmp", bitmap(64, 16, false, 0x0000FF));
        // _root is drawn with no matrix, so bitmap coordinates match stage coordinates; c now
        // covers x 30 to 39.
        run(a, "bmp", "draw", {var("_root")});
        traceCall(a, "bmp", "getPixel", {number(35), number(5)});
        traceCall(a, "bmp", "getPixel", {number(5), number(5)});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    tick();
    // 16252928 is red 0xF80000 and 248 is blue 0xF8, both as stored after the low bits are lost.
    // The stage's white is not copied in.
    EXPECT_EQ((std::vector<std::string>{"16252928", "248"}), lines())
        << "the clip drawn over the bitmap's own blue; the background is not painted";
    EXPECT_EQ(kRed565, pixel(35, 5));
    // The screen is white at (5, 5) because c moved away from there.
    EXPECT_EQ(kWhite565, pixel(5, 5));
    expectFullRedrawChangesNothing();
}

// A drawing filled with a BitmapData shows the bitmap's pixels, repeated.
TEST_F(BitmapMoviesTest, BitmapFillWithABitmapData)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "bmp", bitmap(4, 4, false, 0x00FF00));
        // Only pixel (0, 0) of the 4 x 4 green bitmap is red.
        run(a, "bmp", "setPixel", {number(0), number(0), num(0xFF0000)});
        // The fill uses the bitmap with no matrix; the expectations put bitmap pixel (0, 0) where
        // x and y are multiples of 4.
        run(a, "_root", "beginBitmapFill", {var("bmp")});
        run(a, "_root", "moveTo", {number(10), number(10)});
        run(a, "_root", "lineTo", {number(50), number(10)});
        run(a, "_root", "lineTo", {number(50), number(50)});
        run(a, "_root", "lineTo", {number(10), number(50)});
        run(a, "_root", "endFill", {});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    // 30 is not a multiple of 4, so (30, 30) lands on a green pixel.
    EXPECT_EQ(kGreen565, pixel(30, 30));
    EXPECT_EQ(kRed565, pixel(12, 12)) << "bitmap pixel (0, 0) repeats every 4 pixels";
    EXPECT_EQ(kRed565, pixel(16, 16));
    // (60, 30) is right of the 10 to 50 square, so no fill reaches it.
    EXPECT_EQ(kWhite565, pixel(60, 30));
}

// loadBitmap copies an exported lossless bitmap; unknown names and non-bitmaps give undefined.
TEST_F(BitmapMoviesTest, LoadBitmapOfAnExportedLosslessBitmap)
{
    swftest::Movie m;
    const swftest::Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    m.add(swftest::defineBitsLosslessRgba(3, 2, 2, rgba, 1));
    m.add(vgitest::square(4));
    m.add(swftest::defineBitsLosslessRgba(5, 1, 1, {255, 0, 0, 128}, 2));
    // Only id 3 and id 5 are lossless bitmaps; id 4 is a shape exported under the name "shape".
    m.add(swftest::exportAssets({{3, "pic"}, {4, "shape"}, {5, "half"}}));
    m.add(vgitest::actions([](Assembler& a) {
        // Leaves BitmapData.loadBitmap(name) on the stack. The name and an argument count of 1 go
        // first, then the class object, then the method name that CallMethod takes.
        auto load = [&](const char* name) {
            a.push(name).push(1);
            a.push("flash").op(Action::GetVariable).push("display").op(Action::GetMember).push("BitmapData").op(
                Action::GetMember);
            a.push("loadBitmap").op(Action::CallMethod);
        };
        // The variable name is pushed before load runs, so SetVariable finds the name beneath the
        // loaded bitmap.
        a.push("b");
        load("pic");
        a.op(Action::SetVariable);
        traceGet(a, "b.width");
        traceGet(a, "b.height");
        // The "pic" export reads as opaque (false), but the "half" export reads as transparent
        // (true) in the checks below.
        traceGet(a, "b.transparent");
        traceCall(a, "b", "getPixel", {number(1), number(0)});
        traceCall(a, "b", "getPixel", {number(0), number(1)});
        a.push("h");
        load("half");
        a.op(Action::SetVariable);
        traceGet(a, "h.transparent");
        traceCall(a, "h", "getPixel32", {number(0), number(0)});
        // An export name that does not exist answers undefined.
        load("nothing");
        a.op(Action::Trace);
        // An export that is a shape, not a bitmap, also answers undefined.
        load("shape");
        a.op(Action::Trace);
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    const std::vector<std::string> out = lines();
    // Nine traces: three properties and two pixels of b, h's transparency and one pixel, and the
    // two undefined answers.
    ASSERT_EQ(9u, out.size());
    EXPECT_EQ((std::vector<std::string>{"2", "2", "false", "248", "64512", "true"}),
              std::vector<std::string>(out.begin(), out.begin() + 6));
    // Half-transparent red, stored premultiplied, reads back un-premultiplied.
    const uint32_t half = static_cast<uint32_t>(std::stoul(out[6]));
    // The checks require alpha 128 and red at least 0xF0, which leaves room for truncation in the
    // premultiply round trip; green and blue must be 0.
    EXPECT_EQ(128u, half >> 24);
    EXPECT_GE((half >> 16) & 0xFF, 0xF0u);
    EXPECT_EQ(0u, half & 0xFFFF);
    EXPECT_EQ("undefined", out[7]);
    EXPECT_EQ("undefined", out[8]);
}

// The methods' answers as a script sees them.
TEST_F(BitmapMoviesTest, MethodAnswers)
{
    swftest::Movie m;
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "t", bitmap(8, 6, true, 0xFFFFFFFF));
        // The stored value 0xFF103450 loses the low bits of each channel, which later answers
        // depend on.
        run(a, "t", "setPixel32", {number(3), number(4), num(0xFF123456)});
        traceCall(a, "t", "getPixel32", {number(3), number(4)});
        traceCall(a, "t", "getPixel", {number(3), number(4)});
        traceCall(a, "t", "getPixel32", {number(-1), number(0)});
        set(a, "r", [](Assembler& b) { call(b, "t", "getColorBoundsRect", {num(0xFFFFFFFF), num(0xFF103450)}); });
        traceGet(a, "r.x");
        traceGet(a, "r.y");
        traceGet(a, "r.width");
        traceGet(a, "r.height");
        // "===" is not one of threshold's operations, and the answer traced for it is 0. "==" then
        // matches the one stored pixel and answers 1.
        traceCall(a, "t", "threshold", {var("t"), rect(0, 0, 8, 6), point(0, 0), text("==="), number(0)});
        traceCall(a, "t", "threshold", {var("t"), rect(0, 0, 8, 6), point(0, 0), text("=="), num(0xFF103450)});
        traceCall(a, "t", "getPixel32", {number(3), number(4)});
        traceCall(a, "t", "noise", {number(1)});
        traceCall(a, "t", "hitTest", {point(0, 0), number(0), point(100, 100)});
        traceCall(a, "t", "hitTest", {point(0, 0), number(0), point(1, 1)});
        traceCall(a, "t", "hitTest", {point(0, 0), number(0), point(3, 4)});
        // A Matrix given where the second object is expected answers false, and a string in place
        // of the first point answers undefined.
        traceCall(a, "t", "hitTest", {point(0, 0), number(0), make("geom", "Matrix", {})});
        traceCall(a, "t", "hitTest", {text("p"), number(0), point(1, 1)});
        traceGet(a, "t.width");
        traceGet(a, "t.height");
        traceGet(a, "t.transparent");
        traceGet(a, "t.rectangle.width");
        set(a, "c", [](Assembler& b) { call(b, "t", "clone", {}); });
        run(a, "c", "fillRect", {rect(0, 0, 8, 6), num(0)});
        traceCall(a, "t", "getPixel32", {number(0), number(0)});
        traceCall(a, "c", "getPixel32", {number(0), number(0)});
        traceCall(a, "t", "unknownMethod", {});
        // A scroll of one pixel on an all-white row still reads white at (1, 0).
        run(a, "t", "scroll", {number(1), number(0)});
        traceCall(a, "t", "getPixel32", {number(1), number(0)});
    }));
    m.add(swftest::showFrame());
    start(m);
    // In order: two reads of (3, 4), an out-of-range read, the four bounds fields, the two
    // threshold counts, the pixel after threshold, noise's undefined, the five hitTest answers,
    // four properties, the t and c reads, the unknown method, and the read after scroll.
    EXPECT_EQ((std::vector<std::string>{"4279252048", "1061968", "0", "3", "4", "1", "1", "0", "1", "4278190080",
                                        "undefined", "false", "true", "false", "false", "undefined", "8", "6", "true",
                                        "8", "4294507768", "0", "undefined", "4294507768"}),
              lines());
}

// A BitmapData where a clip is expected stands for the instance that shows it: one is made on
// the root the first time and used from then on. (That instance has no script object, so the
// mask itself is refused by the live-clip check.)
TEST_F(BitmapMoviesTest, BitmapDataAsAClipIsItsInstance)
{
    swftest::Movie m;
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "bmp", bitmap(8, 8, true, 0xFFFF0000));
        run(a, "_root", "createEmptyMovieClip", {text("h"), number(1)});
        // Both setMask calls get the same BitmapData, so the second must reuse the instance the
        // first made on the root.
        run(a, "h", "setMask", {var("bmp")});
        run(a, "h", "setMask", {var("bmp")});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    Actor* instance = nullptr;
    int shown = 0;
    // Counts the root children bound to a bitmap object; exactly one must exist after the two
    // calls.
    for (Actor* c = pool()->rootFirst; c != nullptr; c = c->next) {
        if (c->bitmapObject != nullptr) {
            instance = c;
            ++shown;
        }
    }
    EXPECT_EQ(1, shown);
    ASSERT_NE(nullptr, instance);
    // The check treats x1 <= x2 as bounds that have been computed.
    EXPECT_LE(instance->worldBounds.x1, instance->worldBounds.x2) << "prepared once: its bounds are known";
}

// Instances follow their clip and go with it: a second attach at the same depth replaces the
// first, a non-bitmap does nothing, and once the clip is removed the bitmaps forget their
// instances (changing or disposing them afterwards touches no freed record).
TEST_F(BitmapMoviesTest, AttachedInstancesGoWithTheirClip)
{
    swftest::Movie m;
    m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "red", bitmap(10, 10, false, 0xFF0000));
        set(a, "blue", bitmap(6, 6, false, 0x0000FF));
        run(a, "_root", "createEmptyMovieClip", {text("h"), number(1)});
        get(a, "h").push("_x").push(50).op(Action::SetMember);
        // The second attach at depth 1 replaces red with blue inside h.
        run(a, "h", "attachBitmap", {var("red"), number(1)});
        run(a, "h", "attachBitmap", {var("blue"), number(1)});
        // InitObject with 0 properties leaves an empty plain object, which attachBitmap at depth 2
        // ignores.
        a.push("o").push(0).op(Action::InitObject).op(Action::SetVariable);
        run(a, "h", "attachBitmap", {var("o"), number(2)});
        // With no depth given, this attach adds nothing either, as the child count below shows.
        run(a, "h", "attachBitmap", {var("red")});
    }));
    m.add(swftest::showFrame());
    m.add(vgitest::actions([](Assembler& a) {
        // After h goes, red and blue are changed, filled and disposed with no instance left to
        // update.
        run(a, "h", "removeMovieClip", {});
        run(a, "red", "setPixel", {number(1), number(1), num(0)});
        run(a, "blue", "fillRect", {rect(0, 0, 6, 6), num(0)});
        run(a, "blue", "dispose", {});
        // fillRect with 0 made blue's pixels 0, and dispose keeps them, so the read answers 0.
        traceCall(a, "blue", "getPixel", {number(1), number(1)});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);

    Actor* h = rootAt(1 + QVA_SCRIPT_DEPTH_BASE);
    ASSERT_NE(nullptr, h);
    int children = 0;
    for (Actor* c = h->firstChild; c != nullptr; c = c->next) {
        ++children;
    }
    EXPECT_EQ(1, children) << "the second attach replaced the first; the others did nothing";
    // h is at x 50, so the 6 x 6 blue bitmap covers x 50 to 55, and (53, 3) is inside it.
    EXPECT_EQ(kBlue565, pixel(53, 3));
    // (58, 8) was inside red's 10 x 10 area but lies outside blue's.
    EXPECT_EQ(kWhite565, pixel(58, 8)) << "the red bitmap's area is redrawn when it is replaced";

    // The tick runs frame 2, which removes h with its child and clears its area.
    tick();
    EXPECT_EQ(nullptr, rootAt(1 + QVA_SCRIPT_DEPTH_BASE));
    EXPECT_EQ(kWhite565, pixel(53, 3));
    EXPECT_EQ((std::vector<std::string>{"0"}), lines());
}

// Drawing a clip into a bitmap leaves the display list as it was.
TEST_F(BitmapMoviesTest, DrawKeepsTheDisplayList)
{
    swftest::Movie m;
    addRedClip(m);
    // Shape 1 is placed again at root depth 3 as s, giving the root two children to check around
    // the draw.
    m.add(vgitest::place(1, 3, "s"));
    m.add(vgitest::actions([](Assembler& a) {
        set(a, "bmp", bitmap(10, 10, true, 0));
        run(a, "bmp", "draw", {var("c")});
        a.op(Action::Stop);
    }));
    m.add(swftest::showFrame());
    start(m);
    EXPECT_EQ("1 3", rootChildren());
    Actor* c = rootAt(1);
    Actor* s = rootAt(3);
    ASSERT_NE(nullptr, c);
    ASSERT_NE(nullptr, s);
    // The root's order and links must be as they were, with c not re-parented and no draw target
    // left set.
    EXPECT_EQ(c, pool()->rootFirst);
    EXPECT_EQ(s, pool()->rootLast);
    EXPECT_EQ(s, c->next);
    EXPECT_EQ(c, s->prev);
    EXPECT_EQ(nullptr, c->parent);
    EXPECT_EQ(nullptr, pool()->drawTarget);
    EXPECT_EQ(kRed565, pixel(5, 5));
}

// Every allocation of a draw into a bitmap may fail: the pool is always given back as it was,
// and a draw that failed (answer 0) changed no pixel.
TEST_F(BitmapMoviesTest, DrawAllocationFailuresLeaveThePool)
{
    swftest::Movie m;
    addRedClip(m);
    m.add(swftest::showFrame());
    start(m);
    Actor* c = rootAt(1);
    ASSERT_NE(nullptr, c);
    ScriptEngineContext* eng = qva_actorsPoolScript(pool());
    // 16 x 16 transparent bitmap filled with half-alpha white; its bytes are restored before each
    // attempt.
    BitmapBuffer* b = qv_bitmapCreateFilled(eng, 16, 16, 1, 0x80FFFFFF);
    ASSERT_NE(nullptr, b);
    const std::vector<uint8_t> before(qv_bitmapPixels(b), qv_bitmapPixels(b) + b->record.pixelBytes);
    Matrix16 identity;
    basic_types_matrixIdentity(&identity);
    ColorXform plain;
    basic_types_cxformIdentity(&plain);
    const Rect16 all{0, 0, 15, 15};
    KnlAllocTest& test = handle->context->allocTest;
    const FrameInfo* display = pool()->display;
    VisCanvas* canvas = pool()->canvas;
    bool failed = false, drew = false;
    // Fails the nth allocation for nth 1, 2, and so on. The loop stops at the first nth past every
    // allocation the draw makes, shown by a success with no failures counted.
    for (uint32_t nth = 1; nth < 400 && !drew; ++nth) {
        std::memcpy(qv_bitmapPixels(b), before.data(), before.size());
        test.count = 0;
        test.failures = 0;
        test.failNth = nth;
        // The sticky flag is set for the draw and cleared straight after, together with failNth.
        test.sticky = 1;
        const int32_t r = qv_vgiDrawClipToBitmap(vgi(), b, c, &identity, &plain, &all);
        test.failNth = 0;
        test.sticky = 0;
        // Whether or not the draw failed, the pool's display, canvas, root list, c's parent and
        // draw target must all be back as they were.
        EXPECT_EQ(display, pool()->display) << nth;
        EXPECT_EQ(canvas, pool()->canvas) << nth;
        EXPECT_EQ(c, pool()->rootFirst) << nth;
        EXPECT_EQ(nullptr, c->parent) << nth;
        EXPECT_EQ(nullptr, pool()->drawTarget) << nth;
        if (r == 0) {
            failed = true;
            // A failed draw must leave every byte as it was before.
            EXPECT_EQ(0, std::memcmp(before.data(), qv_bitmapPixels(b), before.size())) << nth;
        } else {
            // A nonzero answer counts as a full draw only if no allocation failed during it.
            drew = test.failures == 0;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(drew);
    // After the last full draw, (5, 5) holds the red square, opaque over the half-alpha white.
    EXPECT_EQ(0xFFF80000u, qv_bitmapGetPixel32(b, 5, 5));
    qv_knlFree(eng->allocCtx, b);
}

// Every allocation of an attach may fail: the answer is null and no instance is left behind.
TEST_F(BitmapMoviesTest, AttachAllocationFailuresLeaveNoInstance)
{
    swftest::Movie m;
    m.add(swftest::showFrame());
    start(m);
    ScriptEngineContext* eng = qva_actorsPoolScript(pool());
    BitmapBuffer* b = qv_bitmapCreateFilled(eng, 4, 4, 0, 0xFF0000);
    ASSERT_NE(nullptr, b);
    KnlAllocTest& test = handle->context->allocTest;
    Actor* made = nullptr;
    bool failed = false;
    for (uint32_t nth = 1; nth < 50 && made == nullptr; ++nth) {
        test.count = 0;
        test.failures = 0;
        test.failNth = nth;
        // With a null parent, the instance goes to the root at depth 7 + QVA_SCRIPT_DEPTH_BASE, as
        // the checks below expect.
        made = qv_vgiAttachBitmap(vgi(), nullptr, b, 7);
        test.failNth = 0;
        if (made == nullptr) {
            failed = true;
            // A failed attach must leave nothing at that depth.
            EXPECT_EQ(nullptr, rootAt(7 + QVA_SCRIPT_DEPTH_BASE)) << nth;
        }
    }
    EXPECT_TRUE(failed);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, rootAt(7 + QVA_SCRIPT_DEPTH_BASE));
    // The instance made by the successful attach shows the bitmap's red on the next tick.
    tick();
    EXPECT_EQ(kRed565, pixel(2, 2));
    // The instance goes before its bitmap does.
    qva_actorsPoolRemoveActor(pool(), made);
    qv_knlFree(eng->allocCtx, b);
}
