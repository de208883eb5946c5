// perf_movies [--heap-objects N] OUTDIR: writes the benchmark movies that tests/perf/perf.py measures, and prints
// one manifest line per benchmark on standard output:
//   script NAME LOW HIGH   NAME.LOW.swf and NAME.HIGH.swf loop LOW and HIGH times in frame 1
//   scene NAME             NAME.swf, a looping drawing (measured per frame with full redraw)
//   font NAME              NAME.swf, an empty movie (measures the device-font open)
// A script benchmark's cost an iteration is the difference of its two runs over the difference
// of the counts, so that the start (font open, setup) drops out.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"

namespace {

using namespace swftest;

// A script benchmark is built twice, with these two loop counts. If the runs take 80 ms and 180
// ms, one iteration costs (180 − 80) / (600 − 100) = 0.2 ms.
constexpr int kLow = 100;
constexpr int kHigh = 600;
// Script movies use version 6, while the drawing scenes built on stage use version 8.
constexpr uint8_t kScriptVersion = 6;

// str and num build typed values for pushValues lists. A single string is pushed with push
// directly.
PushValue str(const char* s)
{
    return PushValue::string(s);
}
PushValue num(int32_t i)
{
    return PushValue::integerValue(i);
}

// name = value of the named variable
void getVar(Assembler& a, const char* name)
{
    // Leaves the variable's value on the stack for the next action.
    a.push(name).op(Action::GetVariable);
}

// while (i < count) { body; i++ } with i set to 0 first.
void loop(Assembler& a, int count, const std::function<void(Assembler&)>& body)
{
    // SetVariable takes the name below the value, so the name is always pushed first.
    a.pushValues({str("i"), num(0)}).op(Action::SetVariable);
    auto top = a.newLabel();
    auto end = a.newLabel();
    a.bind(top);
    getVar(a, "i");
    // Less2 then Not leaves true once i ≥ count, and that jumps past the body.
    a.push(num(count)).op(Action::Less2).op(Action::Not).ifTrue(end);
    body(a);
    // "i" is pushed twice: the first stays as the name for SetVariable, and the second is fetched
    // and incremented.
    a.pushValues({str("i"), str("i")}).op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    a.jump(top).bind(end);
    // Traces "done " followed by the final i. A count of 100 prints "done 100", which shows the
    // loop ran to the end.
    a.pushValues({str("done "), str("i")}).op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
}

// name = new Ctor()
void construct(Assembler& a, const char* name, const char* ctor)
{
    // The stack holds the variable name, then an argument count of 0, then the constructor name on
    // top for NewObject.
    a.pushValues({str(name), num(0), str(ctor)}).op(Action::NewObject).op(Action::SetVariable);
}

// function name(param) { return param + 1; }
void definePlusOne(Assembler& a, const char* name)
{
    auto end = a.newLabel();
    // The function body runs from here to the bound end label, so end must be bound straight after
    // the body.
    a.defineFunction(name, {"x"}, end);
    a.push("x").op(Action::GetVariable).push(num(1)).op(Action::Add2).op(Action::Return);
    a.bind(end);
}

// The loop of the measurements: a call of a one-line function, a member store and read, a
// two-text concatenation, an array element store, arithmetic and i++ (about 45 actions).
void scriptLoop(Assembler& a, int count)
{
    definePlusOne(a, "f");
    construct(a, "obj", "Object");
    construct(a, "arr", "Array");
    loop(a, count, [](Assembler& b) {
        // Stack order is "r", then the argument i, then the count 1, then "f". CallFunction takes
        // the name, the count and the argument, and SetVariable stores the result in r.
        b.pushValues({str("r"), str("i")}).op(Action::GetVariable);
        b.pushValues({num(1), str("f")}).op(Action::CallFunction).op(Action::SetVariable);
        // Stores obj.v = r, then reads it back into t.
        b.push("obj").op(Action::GetVariable).push("v").push("r").op(Action::GetVariable).op(Action::SetMember);
        b.pushValues({str("t"), str("obj")}).op(Action::GetVariable).push("v").op(Action::GetMember);
        b.op(Action::SetVariable);
        b.pushValues({str("s"), str("ab"), str("cd")}).op(Action::Add2).op(Action::SetVariable);
        // arr[i % 8] = t keeps the array at eight slots.
        b.push("arr").op(Action::GetVariable).push("i").op(Action::GetVariable).push(num(8)).op(Action::Modulo);
        b.push("t").op(Action::GetVariable).op(Action::SetMember);
        // k = i * 2 + 1.
        b.pushValues({str("k"), str("i")}).op(Action::GetVariable).push(num(2)).op(Action::Multiply);
        b.push(num(1)).op(Action::Add2).op(Action::SetVariable);
    });
}

// String building: s = s + "ab" + i, emptied when past 200 characters; a substring read.
void scriptStrings(Assembler& a, int count)
{
    // s starts empty before the loop adds to it.
    a.pushValues({str("s"), str("")}).op(Action::SetVariable);
    loop(a, count, [](Assembler& b) {
        b.pushValues({str("s"), str("s")}).op(Action::GetVariable).push("ab").op(Action::Add2);
        b.push("i").op(Action::GetVariable).op(Action::Add2).op(Action::SetVariable);
        b.pushValues({str("n"), str("s")}).op(Action::GetVariable).push("length").op(Action::GetMember);
        b.op(Action::SetVariable);
        auto keep = b.newLabel();
        // Skips the reset while n ≤ 200. When i is in the hundreds, each step adds five
        // characters, so s is emptied about every 41 steps, after it reaches 205 characters.
        b.push("n").op(Action::GetVariable).push(num(200)).op(Action::Greater).op(Action::Not).ifTrue(keep);
        b.pushValues({str("s"), str("")}).op(Action::SetVariable);
        b.bind(keep);
        // u is the substring of s at index 2, four characters long.
        b.pushValues({str("u"), str("s")}).op(Action::GetVariable).push(num(2)).push(num(4));
        b.op(Action::StringExtract).op(Action::SetVariable);
        // w = u + "-" + the text form of n.
        b.pushValues({str("w"), str("u")}).op(Action::GetVariable).push("-").op(Action::StringAdd);
        b.push("n").op(Action::GetVariable).op(Action::ToString).op(Action::StringAdd).op(Action::SetVariable);
    });
}

// Object-heavy: a new object with three members each iteration, one object literal, kept in an
// array of 100 slots.
void scriptObjects(Assembler& a, int count)
{
    construct(a, "arr", "Array");
    loop(a, count, [](Assembler& b) {
        // A fresh object each iteration, given members a = i, b = "text" and c = o.a + 1.
        construct(b, "o", "Object");
        b.push("o").op(Action::GetVariable).push("a").push("i").op(Action::GetVariable).op(Action::SetMember);
        b.push("o").op(Action::GetVariable).push("b").push("text").op(Action::SetMember);
        b.push("o").op(Action::GetVariable).push("c").push("o").op(Action::GetVariable).push("a");
        b.op(Action::GetMember).push(num(1)).op(Action::Add2).op(Action::SetMember);
        // Builds the literal p = {x: i, y: 3}. InitObject takes the name-value pairs and then the
        // pair count 2.
        b.push("p").pushValues({str("x"), str("i")}).op(Action::GetVariable).pushValues({str("y"), num(3)});
        b.push(num(2)).op(Action::InitObject).op(Action::SetVariable);
        // arr[i % 100] = o, so the loop keeps at most 100 of its objects in the array and each new
        // one replaces an older one.
        b.push("arr").op(Action::GetVariable).push("i").op(Action::GetVariable).push(num(100)).op(Action::Modulo);
        b.push("o").op(Action::GetVariable).op(Action::SetMember);
    });
}

// Function-call-heavy: h(i) calls g twice; a register function besides.
void scriptCalls(Assembler& a, int count)
{
    auto gEnd = a.newLabel();
    a.defineFunction("g", {"a", "b"}, gEnd);
    // g(a, b) returns a * b, so the order of its arguments does not change the result.
    a.push("a").op(Action::GetVariable).push("b").op(Action::GetVariable).op(Action::Multiply).op(Action::Return);
    a.bind(gEnd);
    auto hEnd = a.newLabel();
    a.defineFunction("h", {"a"}, hEnd);
    // h(a) returns g(a, 2) + 1.
    a.pushValues({num(2), str("a")}).op(Action::GetVariable).pushValues({num(2), str("g")});
    a.op(Action::CallFunction).push(num(1)).op(Action::Add2).op(Action::Return);
    a.bind(hEnd);
    auto kEnd = a.newLabel();
    // k keeps its single parameter in register 1, allocates two registers, and suppresses this,
    // arguments and super.
    a.defineFunction2("k", 2, swftest::fn2::SuppressThis | swftest::fn2::SuppressArguments |
                                  swftest::fn2::SuppressSuper, {{1, "a"}}, kEnd);
    a.pushRegister(1).push(num(1)).op(Action::Subtract).op(Action::Return);
    a.bind(kEnd);
    // r = h(i) + g(i, 3), then r = k(r). For i = 4: h(4) = 9, g(4, 3) = 12, r = 21, and k(21) =
    // 20.
    loop(a, count, [](Assembler& b) {
        b.pushValues({str("r"), str("i")}).op(Action::GetVariable).pushValues({num(1), str("h")});
        b.op(Action::CallFunction);
        b.pushValues({num(3), str("i")}).op(Action::GetVariable).pushValues({num(2), str("g")});
        b.op(Action::CallFunction).op(Action::Add2).op(Action::SetVariable);
        b.pushValues({str("r"), str("r")}).op(Action::GetVariable).pushValues({num(1), str("k")});
        b.op(Action::CallFunction).op(Action::SetVariable);
    });
}

// target.method(args...) with the result stored in name
void callMethod(Assembler& a, const char* name, const char* target, const char* method,
                const std::function<void(Assembler&)>& args, int argCount)
{
    // The result's name goes first, under the arguments, so SetVariable finds it after CallMethod.
    // args pushes the arguments in whatever order the caller chooses.
    a.push(name);
    args(a);
    a.push(num(argCount)).push(target).op(Action::GetVariable).push(method).op(Action::CallMethod);
    a.op(Action::SetVariable);
}

// Method calls on built-ins: Math, String and Array.
void scriptMethods(Assembler& a, int count)
{
    // text is ten characters long, so charAt(i % 10) always lands inside it.
    a.pushValues({str("text"), str("abcdefghij")}).op(Action::SetVariable);
    construct(a, "arr", "Array");
    loop(a, count, [](Assembler& b) {
        auto i = [](Assembler& c) { c.push("i").op(Action::GetVariable); };
        callMethod(b, "m", "Math", "floor", [&](Assembler& c) { i(c); c.push(num(3)).op(Action::Divide); }, 1);
        callMethod(b, "x", "Math", "max", [&](Assembler& c) { c.push(num(5)); i(c); }, 2);
        callMethod(b, "c", "text", "charAt", [&](Assembler& c) { i(c); c.push(num(10)).op(Action::Modulo); }, 1);
        callMethod(b, "p", "text", "indexOf", [](Assembler& c) { c.push("f"); }, 1);
        // Each push is undone by the pop that follows, so arr's length returns to 0 in every
        // iteration.
        callMethod(b, "n", "arr", "push", [&](Assembler& c) { i(c); }, 1);
        callMethod(b, "q", "arr", "pop", [](Assembler&) {}, 0);
    });
}

// The heap benchmark: 8,000 objects (about 9 MB of the 10 MB heap), every second one dropped
// (thousands of free blocks), then each iteration makes an object with a text member and stores
// it in a freed slot. --heap-objects sets another count (past about 9,000 the heap grows).
int g_heapObjects = 8000;

void scriptHeap(Assembler& a, int count)
{
    // The value is read when the script is generated, so main must set g_heapObjects before any
    // movie is built.
    const int kObjects = g_heapObjects;
    construct(a, "objs", "Array");
    // for (j = 0; j < kObjects; j++) objs[j] = {n: j, s: "item" + j}
    a.pushValues({str("j"), num(0)}).op(Action::SetVariable);
    auto fillTop = a.newLabel();
    auto fillEnd = a.newLabel();
    a.bind(fillTop);
    getVar(a, "j");
    a.push(num(kObjects)).op(Action::Less2).op(Action::Not).ifTrue(fillEnd);
    a.push("objs").op(Action::GetVariable).push("j").op(Action::GetVariable);
    // Stack order is objs, j, then the pairs n: j and s: "item" + j, then the pair count 2.
    // InitObject builds the object and SetMember stores it as objs[j].
    a.push("n").push("j").op(Action::GetVariable).push("s").push("item").push("j").op(Action::GetVariable);
    a.op(Action::Add2).push(num(2)).op(Action::InitObject).op(Action::SetMember);
    a.pushValues({str("j"), str("j")}).op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    a.jump(fillTop).bind(fillEnd);
    // for (j = 0; j < kObjects; j += 2) objs[j] = null
    a.pushValues({str("j"), num(0)}).op(Action::SetVariable);
    auto dropTop = a.newLabel();
    auto dropEnd = a.newLabel();
    a.bind(dropTop);
    getVar(a, "j");
    a.push(num(kObjects)).op(Action::Less2).op(Action::Not).ifTrue(dropEnd);
    // Sets objs[j] to null for even j, then j += 2, so half of the slots are emptied.
    a.push("objs").op(Action::GetVariable).push("j").op(Action::GetVariable).pushNull().op(Action::SetMember);
    a.pushValues({str("j"), str("j")}).op(Action::GetVariable).push(num(2)).op(Action::Add2).op(Action::SetVariable);
    a.jump(dropTop).bind(dropEnd);
    loop(a, count, [kObjects](Assembler& b) {
        // The slot is (i * 2) % kObjects, which is always even and so always one of the emptied
        // slots. With 8000 objects, i = 4001 gives slot 2.
        b.push("objs").op(Action::GetVariable).push("i").op(Action::GetVariable).push(num(2)).op(Action::Multiply);
        b.push(num(kObjects)).op(Action::Modulo);
        // The new object is {n: i, s: "v" + i}.
        b.push("n").push("i").op(Action::GetVariable).push("s").push("v").push("i").op(Action::GetVariable);
        b.op(Action::Add2).push(num(2)).op(Action::InitObject).op(Action::SetMember);
    });
}

// Builds one frame that holds all of the script and then shows it.
Bytes scriptMovie(const std::function<void(Assembler&, int)>& script, int count)
{
    Movie m;
    m.version = kScriptVersion;
    Assembler a;
    script(a, count);
    m.add(doAction(a.finish()));
    m.add(showFrame());
    return buildMovie(m);
}

// ---- drawing scenes: 320x240 stages of two frames that loop ----

constexpr int32_t kTwips = 20;

// Gives a fixed, varied colour for each index, fully opaque, with red 40–239, green 30–239 and
// blue 20–239. For example, 0 gives (40, 30, 20) and 1 gives (93, 127, 51).
Rgba colour(int i)
{
    return Rgba{static_cast<uint8_t>(40 + (i * 53) % 200), static_cast<uint8_t>(30 + (i * 97) % 210),
                static_cast<uint8_t>(20 + (i * 31) % 220), 255};
}

// Every scene starts from this stage, adds its definitions and placements, and then calls
// twoFrames.
Movie stage()
{
    Movie m;
    m.version = 8;
    m.add(setBackgroundColor({250, 250, 245, 255}));
    return m;
}

// Two frames: the second moves the shape at depth 1 by a pixel, so the frames differ.
void twoFrames(Movie& m, const Matrix& first)
{
    // The move copies first, so callers pass the matrix that depth 1 was placed with, and only x
    // changes, by 20 twips.
    m.add(showFrame());
    Matrix moved = first;
    moved.translateX += kTwips;
    m.add(placeObject2(Place::moveTo(1, moved)));
    m.add(showFrame());
}

// Many small shapes: triangles and curved blobs over the stage.
Movie sceneShapes()
{
    Movie m = stage();
    uint16_t depth = 1;
    // 120 shapes on a grid of 12 columns, 26 pixels apart, and 10 rows, 24 pixels apart. Each
    // shape has its own id and depth. For example, i = 13 sits at (26, 24).
    for (int i = 0; i < 120; ++i) {
        Shape s;
        s.fills = {FillStyle::solid(colour(i))};
        const int32_t x = (i % 12) * 26 * kTwips;
        const int32_t y = (i / 12) * 24 * kTwips;
        s.moveTo(x, y).setFill1(1);
        // Even indices draw straight-edged triangles, and odd ones draw closed quadratic-curve
        // blobs.
        if (i % 2 == 0) {
            s.lineTo(x + 30 * kTwips, y + 6 * kTwips).lineTo(x + 8 * kTwips, y + 28 * kTwips).lineTo(x, y);
        } else {
            s.curveTo(x + 20 * kTwips, y - 6 * kTwips, x + 28 * kTwips, y + 14 * kTwips);
            s.curveTo(x + 20 * kTwips, y + 30 * kTwips, x, y + 20 * kTwips).lineTo(x, y);
        }
        const uint16_t id = static_cast<uint16_t>(i + 1);
        m.add(defineShape(id, pixelRect(0, 0, 320, 240), s, 3));
        m.add(placeObject2(Place::character(id, depth++)));
    }
    twoFrames(m, Matrix::identity());
    return m;
}

Gradient gradient(int stops)
{
    Gradient g;
    for (int k = 0; k < stops; ++k) {
        // Ratios run evenly from 0 to 255; four stops give 0, 85, 170 and 255. The divisor is
        // stops − 1, so stops must be at least 2.
        g.stops.push_back(GradientStop{static_cast<uint8_t>(k * 255 / (stops - 1)), colour(k * 3 + 1)});
    }
    return g;
}

// A filled rectangle of the given fill, w x h pixels at (x, y).
Shape box(const FillStyle& f, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Shape s;
    s.fills = {f};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

// Gradient matrices map the -16384..16384 twip square onto the box.
Matrix gradientMatrix(int32_t x, int32_t y, int32_t w, int32_t h, double turn = 0)
{
    // Scales the 32768-twip gradient square to the box and centres it there, rotated by turn
    // radians. A width of 320 pixels gives sx = 6400 / 32768 ≈ 0.195.
    const double sx = w * kTwips / 32768.0;
    const double sy = h * kTwips / 32768.0;
    return Matrix::full(sx * std::cos(turn), sx * std::sin(turn), -sy * std::sin(turn), sy * std::cos(turn),
                        (x + w / 2) * kTwips, (y + h / 2) * kTwips);
}

// Linear, radial and focal gradients over most of the stage.
Movie sceneGradients()
{
    Movie m = stage();
    struct Item {
        uint8_t type;
        int32_t x, y, w, h;
    };
    const Item items[] = {{fill::Linear, 0, 0, 320, 120},  {fill::Radial, 0, 120, 160, 120},
                          {fill::Focal, 160, 120, 160, 120}, {fill::Linear, 40, 30, 120, 90},
                          {fill::Radial, 180, 20, 120, 90}};
    uint16_t id = 1;
    for (const Item& it : items) {
        // The turn grows with the id, in steps of 0.3 radians, so no two items share an angle.
        const Matrix gm = gradientMatrix(it.x, it.y, it.w, it.h, id * 0.3);
        FillStyle f = it.type == fill::Linear   ? FillStyle::linear(gm, gradient(4))
                      : it.type == fill::Radial ? FillStyle::radial(gm, gradient(3))
                                                : FillStyle::focal(gm, gradient(5), 0.6);
        // The same rectangle is given as both bounds of the shape.
        m.add(defineShape4(id, pixelRect(it.x, it.y, it.w, it.h), pixelRect(it.x, it.y, it.w, it.h),
                           box(f, it.x, it.y, it.w, it.h)));
        m.add(placeObject2(Place::character(id, id)));
        ++id;
    }
    twoFrames(m, Matrix::identity());
    return m;
}

// A 64x64 bitmap drawn repeated, clipped, rotated and smoothed.
Movie sceneBitmaps()
{
    Movie m = stage();
    constexpr uint16_t kSide = 64;
    Bytes rgba;
    // Pixels go in rows, four bytes each: red from x, green from y, blue as a checker of 8-pixel
    // squares (0 or 200), and half alpha in the first 8 columns.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            rgba.push_back(static_cast<uint8_t>(x * 4));
            rgba.push_back(static_cast<uint8_t>(y * 4));
            rgba.push_back(static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 200));
            rgba.push_back(static_cast<uint8_t>(x < 8 ? 128 : 255));
        }
    }
    constexpr uint16_t kBitmap = 100;
    m.add(defineBitsLosslessRgba(kBitmap, kSide, kSide, rgba));
    struct Item {
        uint8_t type;
        int32_t x, y, w, h;
        double scale, turn;
    };
    const Item items[] = {{fill::RepeatingBitmap, 0, 0, 320, 120, 20.0, 0.0},
                          {fill::ClippedBitmap, 0, 120, 160, 120, 40.0, 0.4},
                          {fill::RepeatingBitmapHard, 160, 120, 160, 120, 30.0, -0.7},
                          {fill::ClippedBitmapHard, 200, 10, 100, 100, 25.0, 0.0}};
    uint16_t id = 1;
    for (const Item& it : items) {
        // Bitmap matrices are scale times rotation, with the origin at the box corner. A scale of
        // 20 draws each bitmap pixel as 20 twips, which is one screen pixel; 40 draws it as two.
        const double c = std::cos(it.turn) * it.scale;
        const double s = std::sin(it.turn) * it.scale;
        const Matrix bm = Matrix::full(c, s, -s, c, it.x * kTwips, it.y * kTwips);
        m.add(defineShape(id, pixelRect(it.x, it.y, it.w, it.h), box(FillStyle::bitmap(kBitmap, bm, it.type), it.x,
                                                                         it.y, it.w, it.h), 3));
        m.add(placeObject2(Place::character(id, id)));
        ++id;
    }
    twoFrames(m, Matrix::identity());
    return m;
}

// Strokes: many lines and curves of several widths, a few with round joins over sharp turns.
Movie sceneStrokes()
{
    Movie m = stage();
    Shape s;
    for (int w = 0; w < 6; ++w) {
        // Six line styles from 10 to 160 twips wide, in steps of 30.
        s.lines.push_back(LineStyle::of(static_cast<uint16_t>(10 + w * 30), colour(w)));
    }
    for (int i = 0; i < 60; ++i) {
        const int32_t x = (i % 10) * 32 * kTwips;
        const int32_t y = (i / 10) * 40 * kTwips;
        // One shape with 60 open paths, cycling through styles 1 to 6.
        s.moveTo(x + 2 * kTwips, y + 2 * kTwips).setLine(static_cast<uint32_t>(i % 6 + 1));
        s.lineTo(x + 28 * kTwips, y + 10 * kTwips);
        s.curveTo(x + 4 * kTwips, y + 20 * kTwips, x + 26 * kTwips, y + 34 * kTwips);
        s.lineTo(x + 6 * kTwips, y + 36 * kTwips);
    }
    m.add(defineShape(1, pixelRect(0, 0, 320, 240), s, 3));
    m.add(placeObject2(Place::character(1, 1)));
    twoFrames(m, Matrix::identity());
    return m;
}

// Masks: three clip layers, each over a stack of shapes.
Movie sceneMasks()
{
    Movie m = stage();
    uint16_t id = 1;
    uint16_t depth = 1;
    for (int layer = 0; layer < 3; ++layer) {
        Shape mask;
        mask.fills = {FillStyle::solid({0, 0, 0, 255})};
        const int32_t cx = (60 + layer * 100) * kTwips;
        const int32_t cy = 120 * kTwips;
        const int32_t r = 55 * kTwips;
        // A circle of radius 55 pixels built from four quadratic curves, centred at (60 + 100 ×
        // layer, 120).
        mask.moveTo(cx - r, cy).setFill1(1);
        mask.curveTo(cx - r, cy - r, cx, cy - r).curveTo(cx + r, cy - r, cx + r, cy);
        mask.curveTo(cx + r, cy + r, cx, cy + r).curveTo(cx - r, cy + r, cx - r, cy);
        const uint16_t maskId = id++;
        m.add(defineShape(maskId, pixelRect(0, 0, 320, 240), mask, 3));
        Place clip = Place::character(maskId, depth++);
        // depth has already moved past the mask, so the clip reaches six levels above it and
        // covers the six shapes that follow. Layer 0 puts the mask at 1 with clip depth 7 over
        // shapes at 2 to 7. Layer 1 puts it at 8 with clip depth 14.
        clip.clipDepth = static_cast<uint16_t>(depth + 5);
        m.add(placeObject2(clip));
        for (int k = 0; k < 6; ++k) {
            const int32_t x = layer * 100 + k * 8;
            const uint16_t shapeId = id++;
            m.add(defineShape(shapeId, pixelRect(0, 0, 320, 240),
                              box(FillStyle::solid(colour(layer * 6 + k)), x, 30 + k * 25, 120, 40), 3));
            m.add(placeObject2(Place::character(shapeId, depth++)));
        }
    }
    // Frame 2 moves the first mask.
    twoFrames(m, Matrix::identity());
    return m;
}

constexpr const char* kParagraph =
    "The quick brown fox jumps over the lazy dog. 0123456789 Pack my box with five dozen liquor jugs.";

// Device-font text: four multiline fields in the system font.
Movie sceneDeviceText()
{
    Movie m = stage();
    Font font;
    font.id = 1;
    font.name = "_sans";
    // A font with a name and no glyphs, which the fields draw with the system font.
    m.add(defineFont2(font));
    for (uint16_t k = 0; k < 4; ++k) {
        EditText e;
        e.id = static_cast<uint16_t>(10 + k);
        e.bounds = pixelRect(0, 0, 300, 56);
        e.flags = edit::Multiline | edit::WordWrap | edit::ReadOnly;
        e.fontId = 1;
        // Heights run from 200 to 320 twips in 40-twip steps, and the fields sit 58 pixels apart.
        e.fontHeight = static_cast<uint16_t>(200 + k * 40);
        e.color = colour(k);
        e.initialText = kParagraph;
        m.add(defineEditText(e));
        m.add(placeObject2(Place::character(e.id, static_cast<uint16_t>(k + 1), Matrix::translate(10 * kTwips, k * 58 * kTwips)), 8));
    }
    twoFrames(m, Matrix::translate(10 * kTwips, 0));
    return m;
}

// Embedded-font text: a font of curved glyphs for the letters, drawn by a static text of
// several lines and by an outline edit field.
Movie sceneEmbeddedText()
{
    Movie m = stage();
    Font font;
    font.id = 1;
    font.name = "Bench";
    const std::string letters = "abcdefghijklmnopqrstuvwxyz .0123456789";
    for (size_t k = 0; k < letters.size(); ++k) {
        Shape g;
        // Glyph heights vary between 700 and 860 units with k % 5. The space gets only a move, so
        // it draws nothing. codes holds the character of each glyph at the same index.
        const int32_t h = 700 + static_cast<int32_t>(k % 5) * 40;
        g.moveTo(100, 0).setFill1(1);
        if (letters[k] != ' ') {
            g.curveTo(500, -h, 800, 0).lineTo(700, 0).curveTo(500, -h + 300, 200, 0).lineTo(100, 0);
            g.moveTo(300, -200).lineTo(600, -200).lineTo(600, -100).lineTo(300, -100).lineTo(300, -200);
        }
        font.glyphs.push_back(g);
        font.codes.push_back(static_cast<uint16_t>(static_cast<unsigned char>(letters[k])));
    }
    FontLayout layout;
    layout.ascent = 900;
    layout.descent = 200;
    layout.advances.assign(letters.size(), 900);
    font.layout = layout;
    m.add(defineFont2(font));
    std::vector<TextRecord> records;
    for (int line = 0; line < 5; ++line) {
        TextRecord r;
        r.fontId = 1;
        r.height = 280;
        r.color = colour(line);
        r.xOffset = 100;
        r.yOffset = static_cast<int16_t>((line + 1) * 340);
        for (int k = 0; k < 40; ++k) {
            r.glyphs.push_back(GlyphEntry{static_cast<uint32_t>((k * 7 + line) % letters.size()), 150});
        }
        records.push_back(r);
    }
    m.add(defineText(2, pixelRect(0, 0, 320, 100), Matrix::identity(), records, 2));
    m.add(placeObject2(Place::character(2, 1)));
    EditText e;
    e.id = 3;
    e.bounds = pixelRect(0, 0, 300, 120);
    // Every character of the initial text is among the font's codes, so the outline field has a
    // glyph for each one.
    e.flags = edit::Multiline | edit::WordWrap | edit::ReadOnly | edit::UseOutlines;
    e.fontId = 1;
    e.fontHeight = 300;
    e.color = Rgba{20, 20, 120, 255};
    e.initialText = "the quick brown fox jumps over the lazy dog 0123456789 pack my box with five dozen jugs";
    m.add(defineEditText(e));
    m.add(placeObject2(Place::character(3, 2, Matrix::translate(10 * kTwips, 110 * kTwips)), 8));
    twoFrames(m, Matrix::identity());
    return m;
}

bool write(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    // The file goes to OUTDIR/NAME.swf.
    const std::string path = dir + "/" + name + ".swf";
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "perf_movies: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // --heap-objects N changes the object count of the heap benchmark (measurements by hand).
    if (argc == 4 && std::string(argv[1]) == "--heap-objects") {
        g_heapObjects = std::atoi(argv[2]);
        // After the shift, argv[1] is the output directory that was third on the command line.
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || g_heapObjects < 1) {
        std::fprintf(stderr, "usage: perf_movies [--heap-objects N] OUTDIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    struct Script {
        const char* name;
        void (*make)(Assembler&, int);
    };
    const Script scripts[] = {{"script_loop", scriptLoop},       {"script_strings", scriptStrings},
                              {"script_objects", scriptObjects}, {"script_calls", scriptCalls},
                              {"script_methods", scriptMethods}, {"script_heap", scriptHeap}};
    for (const Script& s : scripts) {
        // Both counts are written before the manifest line is printed. The first failure returns 1
        // at once, leaving the files and lines written so far.
        for (int count : {kLow, kHigh}) {
            if (!write(dir, std::string(s.name) + "." + std::to_string(count), scriptMovie(s.make, count))) {
                return 1;
            }
        }
        std::printf("script %s %d %d\n", s.name, kLow, kHigh);
    }
    struct Scene {
        const char* name;
        Movie (*make)();
    };
    const Scene scenes[] = {{"scene_shapes", sceneShapes},         {"scene_gradients", sceneGradients},
                            {"scene_bitmaps", sceneBitmaps},       {"scene_strokes", sceneStrokes},
                            {"scene_masks", sceneMasks},           {"scene_device_text", sceneDeviceText},
                            {"scene_embedded_text", sceneEmbeddedText}};
    // Scenes are built and written one after another, with a manifest line after each write that
    // succeeds.
    for (const Scene& s : scenes) {
        if (!write(dir, s.name, buildMovie(s.make()))) {
            return 1;
        }
        std::printf("scene %s\n", s.name);
    }
    // An empty one-frame stage, so its run time is mostly starting the player and opening the
    // device font.
    Movie blank = stage();
    blank.add(showFrame());
    if (!write(dir, "font_open", buildMovie(blank))) {
        return 1;
    }
    std::printf("font font_open\n");
    return 0;
}
