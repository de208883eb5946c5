// The script drawing API over a whole engine instance: drawing calls recorded on the root, the
// shape definition that the flush builds (read back from the display list), the picture that
// the next frame shows in the host's frame, and the argument rules of the MovieClip methods.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../vgi/vgi_fixture.h"
#include "qv_scriptEngine.h"
#include "qv_scriptMovieClipDraw.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_parserShape.h"
#include "swfPlayer.h"

namespace {

// Depth under the root at which the flushed drawing shape is placed; drawing() looks the shape up
// there.
constexpr int32_t kDrawingDepth = -16384;
// Style index that means no style, in the fill and line fields of a StyleChange.
constexpr uint16_t kNone = 0xFFFF;
// RGB565: five bits of red, six of green, five of blue, with red in the top bits.
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kBlue565 = 0x001F;
constexpr uint16_t kWhite565 = 0xFFFF;

// One style set of a built shape, decoded.
struct SetView {
    // Number of fill styles in the set. Only the first fill is decoded into fillKind, colour,
    // alpha or gradient.
    uint32_t fillCount = 0;
    uint32_t fillKind = 0;
    // colour and alpha are filled in only for a solid first fill, and gradient only for a gradient
    // one. Otherwise they keep their zero defaults.
    uint16_t colour = 0;
    uint8_t alpha = 0;
    uint8_t fillsUsed = 0;
    // Points into the definition bytes passed to decode. The stops and ramp are not copied.
    const VisGradient* gradient = nullptr;
    std::vector<VisLineStyle> lines;
    std::vector<ShapeEdge> edges;
    std::vector<StyleChange> changes;
};

struct ShapeView {
    Rect16 bounds{};
    std::vector<SetView> sets;
};

// Walks a built shape definition. A head gives the bounds and a table of 4-byte set offsets, each
// measured from the start of the definition. Each style set holds its own fill table, line styles
// and an embedded render record. The render record locates the edges and style changes. Fields are
// read with memcpy where the byte offset is not known to be aligned.
ShapeView decode(const uint8_t* def)
{
    ShapeView v;
    ShapeDefinitionHead head;
    std::memcpy(&head, def, sizeof head);
    // Any other character type fails the test, but decoding still goes on.
    EXPECT_EQ(287, head.characterType);
    v.bounds = head.bounds;
    for (uint32_t i = 0; i < head.setCount; ++i) {
        uint32_t off;
        std::memcpy(&off, def + head.setTableOffset + 4 * i, 4);
        const auto* set = reinterpret_cast<const StyleSet*>(def + off);
        SetView s;
        s.fillCount = set->fillCount;
        s.fillsUsed = set->edges.fillsUsed;
        if (set->fillCount > 0) {
            uint32_t fillOff;
            // The fill table's first entry is an offset measured from the set, like
            // lineStylesOffset. The fill's kind is read before choosing which fill struct to view
            // it as.
            std::memcpy(&fillOff, def + off + set->fillTableOffset, 4);
            const uint8_t* fill = def + off + fillOff;
            const auto* head0 = reinterpret_cast<const VisFillStyle*>(fill);
            s.fillKind = head0->kind;
            if (s.fillKind == kVisFillSolid) {
                const auto* f = reinterpret_cast<const VisSolidFill*>(fill);
                s.colour = f->colour;
                s.alpha = f->alpha;
            } else if (s.fillKind == kVisFillGradient) {
                s.gradient = reinterpret_cast<const VisGradient*>(fill);
            }
        }
        const auto* lines = reinterpret_cast<const VisLineStyle*>(def + off + set->lineStylesOffset);
        s.lines.assign(lines, lines + set->lineCount);
        // Edge and change offsets count from the set's embedded render record, not from the set
        // itself.
        const uint8_t* run = reinterpret_cast<const uint8_t*>(&set->edges);
        const auto* edges = reinterpret_cast<const ShapeEdge*>(run + set->edges.edgesOffset);
        s.edges.assign(edges, edges + set->edges.edgeCount);
        const auto* changes = reinterpret_cast<const StyleChange*>(run + set->edges.changesOffset);
        s.changes.assign(changes, changes + set->edges.changeCount);
        v.sets.push_back(s);
    }
    return v;
}

}  // namespace

// Fixture driving the VGI drawing calls on the root of a running player. It reads back the shape
// each flush builds and the host's 320-pixel-wide frame.
class DrawingApiTest : public VgiPlayerTest {
protected:
    // A white 320x240 stage with nothing on it; the first frame has run.
    void startEmpty()
    {
        swftest::Movie m;
        m.add(swftest::setBackgroundColor({255, 255, 255, 255}));
        m.add(swftest::showFrame());
        m.add(swftest::showFrame());
        start(m);
        // start runs frame 1; the extra tick moves to frame 2, so tests begin with a frame already
        // shown and an empty stage.
        tick();
    }
    // Null when no drawing shape is placed on the root.
    Actor* drawing() const { return rootAt(kDrawingDepth); }
    ShapeView flushed()
    {
        // A flush must answer 1 and leave a drawn shape at kDrawingDepth. Its definition is then
        // fetched from the pool's cache by handle and decoded.
        EXPECT_EQ(1, qv_vgiFlushDrawings(vgi()));
        Actor* shape = drawing();
        if (shape == nullptr) {
            ADD_FAILURE() << "no drawing shape";
            return {};
        }
        EXPECT_NE(0, shape->hasDrawnShape);
        return decode(static_cast<const uint8_t*>(qva_cacheHandleData(pool()->cache, shape->drawnShapeHandle)));
    }
    // The host frame is stored row by row, 320 pixels per row; at() fails the test with an
    // exception when the pixel lies outside it.
    uint16_t pixel(int x, int y) { return testhost_player(host).pixels.at(static_cast<size_t>(y) * 320 + x); }
    ScriptEngineContext* script() const { return handle->player->script; }
};

// The closing edge of endFill, one fill per path, hairlines, coordinate clamping, alpha percent.
TEST_F(DrawingApiTest, BuiltShapes)
{
    startEmpty();
    VgI* g = vgi();

    // beginFill, moveTo(0,0), lineTo(10,0), lineTo(10,10), endFill: a closed triangle.
    ASSERT_EQ(1, qv_vgiBeginFill(g, nullptr, 0xFF0000, 50));
    ASSERT_EQ(1, qv_vgiMoveTo(g, nullptr, 0, 0));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 10, 0));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 10, 10));
    ASSERT_EQ(1, qv_vgiEndFill(g, nullptr));
    ShapeView v = flushed();
    ASSERT_EQ(1u, v.sets.size());
    const SetView& t = v.sets[0];
    EXPECT_EQ(1u, t.fillCount);
    EXPECT_EQ(1, t.fillsUsed);
    EXPECT_EQ(kVisFillSolid, t.fillKind);
    EXPECT_EQ(kRed565, t.colour);
    // 127 matches 50 * 255 / 100 in integer arithmetic.
    EXPECT_EQ(127, t.alpha);  // 50 percent
    ASSERT_EQ(3u, t.edges.size());
    // The closing edge runs from the last point (10, 10), stored as 160, back to the moveTo point
    // (0, 0).
    EXPECT_EQ(160, t.edges[2].x0);
    EXPECT_EQ(160, t.edges[2].y0);
    EXPECT_EQ(0, t.edges[2].x1);
    EXPECT_EQ(0, t.edges[2].y1);
    EXPECT_EQ(1, t.edges[2].straight);
    // A single change covers all three edges, with endIndex 3: fill 0 on side 0 and no fill or
    // line on side 1.
    ASSERT_EQ(1u, t.changes.size());
    EXPECT_EQ(0, t.changes[0].fillStyle0);
    EXPECT_EQ(kNone, t.changes[0].fillStyle1);
    EXPECT_EQ(kNone, t.changes[0].lineStyle);
    EXPECT_EQ(3u, t.changes[0].endIndex);
    EXPECT_EQ(0, v.bounds.x1);
    EXPECT_EQ(0, v.bounds.y1);
    EXPECT_EQ(10, v.bounds.x2);
    EXPECT_EQ(10, v.bounds.y2);

    // A second beginFill without endFill starts a new path, closed at the end of the build;
    // the commands of the first drawing stay.
    ASSERT_EQ(1, qv_vgiBeginFill(g, nullptr, 0x0000FF, 100));
    ASSERT_EQ(1, qv_vgiMoveTo(g, nullptr, 20, 20));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 30, 20));
    ASSERT_EQ(1, qv_vgiCurveTo(g, nullptr, 30, 30, 20, 30));
    v = flushed();
    ASSERT_EQ(2u, v.sets.size());
    EXPECT_EQ(3u, v.sets[0].edges.size());
    const SetView& b = v.sets[1];
    EXPECT_EQ(kBlue565, b.colour);
    EXPECT_EQ(255, b.alpha);
    ASSERT_EQ(3u, b.edges.size());
    // curveTo control (30, 30) is stored as 30 * 16 = 480.
    EXPECT_EQ(0, b.edges[1].straight);
    EXPECT_EQ(480, b.edges[1].cx);
    EXPECT_EQ(480, b.edges[1].cy);
    EXPECT_EQ(320, b.edges[2].x1);  // closing edge back to (20, 20)
    EXPECT_EQ(320, b.edges[2].y1);
    // The bounds are the union of both paths, so x2 grows to 30.
    EXPECT_EQ(30, v.bounds.x2);

    // lineStyle(0) is a hairline of width 1; lines without a fill have no fill in force.
    ASSERT_EQ(1, qv_vgiClear(g, nullptr));
    // Width 0 becomes 1; alpha 100 percent becomes 255; green 0x00FF00 becomes 0x07E0 in RGB565.
    ASSERT_EQ(1, qv_vgiLineStyle(g, nullptr, 0, 0x00FF00, 100));
    ASSERT_EQ(1, qv_vgiMoveTo(g, nullptr, 0, 0));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 2047, 2048));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, -2048, -2049));
    v = flushed();
    ASSERT_EQ(1u, v.sets.size());
    const SetView& l = v.sets[0];
    EXPECT_EQ(0u, l.fillCount);
    EXPECT_EQ(0, l.fillsUsed);
    ASSERT_EQ(1u, l.lines.size());
    EXPECT_EQ(1, l.lines[0].width);
    EXPECT_EQ(255, l.lines[0].alpha);
    EXPECT_EQ(0x07E0, l.lines[0].colour);
    ASSERT_EQ(1u, l.changes.size());
    EXPECT_EQ(kNone, l.changes[0].fillStyle0);
    EXPECT_EQ(0, l.changes[0].lineStyle);
    ASSERT_EQ(2u, l.edges.size());
    // 2047 * 16 = 32752 fits int16, while 2048 * 16 = 32768 is stored as 32700. Going negative,
    // -2048 * 16 = -32768 fits exactly and -2049 is stored as -32700.
    EXPECT_EQ(32752, l.edges[0].x1);   // 2047 px fits in 16 bits
    EXPECT_EQ(32700, l.edges[0].y1);   // 2048 px does not
    EXPECT_EQ(-32768, l.edges[1].x1);
    EXPECT_EQ(-32700, l.edges[1].y1);
}

// A fill begun after a line style carries that style into its group; a gradient keeps its
// stops and matrix.
TEST_F(DrawingApiTest, CarriedLineAndGradient)
{
    startEmpty();
    VgI* g = vgi();
    ASSERT_EQ(1, qv_vgiLineStyle(g, nullptr, 3, 0x000000, 100));
    const uint32_t colours[] = {0xFF0000, 0x0000FF};
    const uint32_t alphas[] = {100, 100};
    const uint32_t ratios[] = {0, 255};
    // Translation 2048 is 128 pixels in 1/16 pixel; the test reads it back unchanged.
    Matrix16 m{0x10000, 0, 0, 0x10000, 2048, 2048};
    ASSERT_EQ(1, qv_vgiBeginGradientFill(g, nullptr, QV_DRAW_GRADIENT_LINEAR, 2, colours, alphas, ratios, &m));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 100, 0));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 100, 100));
    ShapeView v = flushed();
    ASSERT_EQ(1u, v.sets.size());
    const SetView& s = v.sets[0];
    ASSERT_EQ(kVisFillGradient, s.fillKind);
    ASSERT_NE(nullptr, s.gradient);
    EXPECT_EQ(0, s.gradient->radial);
    EXPECT_EQ(2, s.gradient->stopCount);
    // Every stop has alpha 100, so the gradient needs no alpha.
    EXPECT_EQ(0, s.gradient->hasAlpha);
    EXPECT_EQ(2048, s.gradient->matrix.tx);
    // The 256-entry ramp starts at the first stop's colour (ratio 0) and ends at the last (ratio
    // 255).
    EXPECT_EQ(kRed565, s.gradient->rampA[0]);
    EXPECT_EQ(kBlue565, s.gradient->rampA[255]);
    // Entry 0 from the lineStyle command, entry 1 its copy carried into the fill's group.
    ASSERT_EQ(2u, s.lines.size());
    EXPECT_EQ(3, s.lines[1].width);
    ASSERT_EQ(2u, s.changes.size());
    EXPECT_EQ(0, s.changes[1].fillStyle0);
    EXPECT_EQ(1, s.changes[1].lineStyle);
    EXPECT_EQ(3u, s.edges.size());  // two lines and the closing edge
}

// The next frame shows the drawing; clear() removes it at once, even when a full redraw is
// pending; endFill without a drawing answers 0.
TEST_F(DrawingApiTest, PictureAndClear)
{
    startEmpty();
    VgI* g = vgi();
    // endFill with nothing recorded answers 0 and records nothing.
    EXPECT_EQ(0, qv_vgiEndFill(g, nullptr));
    ASSERT_EQ(1, qv_vgiBeginFill(g, nullptr, 0xFF0000, 100));
    ASSERT_EQ(1, qv_vgiMoveTo(g, nullptr, 10, 10));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 110, 10));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 110, 110));
    ASSERT_EQ(1, qv_vgiEndFill(g, nullptr));
    tick();
    // (100, 20) lies above the diagonal from (10, 10) to (110, 110) that closes the triangle; (20,
    // 100) lies below it.
    EXPECT_EQ(kRed565, pixel(100, 20));   // inside the triangle
    EXPECT_EQ(kWhite565, pixel(20, 100));  // beyond its closing edge
    EXPECT_EQ(kWhite565, pixel(200, 50));

    // With a full redraw pending, clear must still drop the shape and the pool's drawing records
    // at once, not wait for the next frame.
    pool()->fullRedraw = 1;
    ASSERT_EQ(1, qv_vgiClear(g, nullptr));
    EXPECT_EQ(nullptr, drawing());
    EXPECT_EQ(nullptr, pool()->drawings);
    tick();
    EXPECT_EQ(kWhite565, pixel(100, 20));
}

// The MovieClip methods: argument conversion and the calls that do nothing.
TEST_F(DrawingApiTest, MethodArguments)
{
    startEmpty();
    ScriptEngineContext* e = script();
    ASSERT_NE(nullptr, e);
    ScriptObject* self = qv_scriptGetClipObject(e, nullptr);
    std::vector<ScriptValue> owned;
    // Every value made here is released at the end through owned.
    auto n = [&](double d) {
        ScriptValue v = qv_scriptNewNumber(e, d);
        owned.push_back(v);
        return v;
    };
    // value carries the element count. The numbers stored as properties belong to the array and
    // are not added to owned.
    auto array = [&](std::vector<double> items) {
        ScriptObject* a = qv_scriptNewObject(e, CLASS_ARRAY);
        for (size_t i = 0; i < items.size(); ++i) {
            // The object takes over the number.
            qv_scriptSetProperty(e, a, std::to_string(i).c_str(), qv_scriptNewNumber(e, items[i]));
        }
        a->value = static_cast<double>(items.size());
        owned.push_back(a);
        return static_cast<ScriptValue>(a);
    };
    auto box = [&](double x, double y, double w, double h, double r) {
        ScriptObject* o = qv_scriptNewObject(e, CLASS_OBJECT);
        // matrixType "box" makes the object a box description (x, y, w, h, r), not a matrix.
        qv_scriptSetProperty(e, o, "matrixType", qv_scriptStrDup(e->allocCtx, "box"));
        const char* names[] = {"x", "y", "w", "h", "r"};
        const double values[] = {x, y, w, h, r};
        for (int i = 0; i < 5; ++i) {
            qv_scriptSetProperty(e, o, names[i], qv_scriptNewNumber(e, values[i]));
        }
        owned.push_back(o);
        return static_cast<ScriptValue>(o);
    };
    // A C string is passed as the value itself, without ownership, so it is never released.
    auto text = [](const char* t) { return static_cast<ScriptValue>(const_cast<char*>(t)); };
    // Looks at the payload of the last command of the root drawing's last path. It gives null when
    // there is no record or no command.
    auto lastData = [&]() -> const uint8_t* {
        DrawingApiRecord* r = qva_actorsPoolGetDrawing(pool(), nullptr, nullptr, 0);
        return r != nullptr && r->lastPath->lastCommand != nullptr
                   ? static_cast<const uint8_t*>(r->lastPath->lastCommand->data)
                   : nullptr;
    };
    // Answers -1 when nothing has been recorded, as the cases below expect for rejected calls.
    auto lastKind = [&]() -> int {
        DrawingApiRecord* r = qva_actorsPoolGetDrawing(pool(), nullptr, nullptr, 0);
        return r != nullptr && r->lastPath->lastCommand != nullptr ? static_cast<int>(r->lastPath->lastCommand->kind)
                                                                   : -1;
    };
    auto call = [&](const char* name, std::vector<ScriptValue> args) {
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallMovieClipDrawMethod(e, self, nullptr, name,
                                                              static_cast<uint32_t>(args.size()), args.data(), &out);
        // Every drawing method leaves its result undefined, whether it records or not.
        EXPECT_EQ(qv_scriptValueType(e, out), VT_UNDEFINED) << name;
        return r;
    };

    struct FillCase {
        std::vector<ScriptValue> args;
        int alpha;  // -1: nothing recorded
    };
    // Alpha is clamped into 0..100 and truncated toward zero, so 49.9 becomes 49. An undefined
    // colour, or no arguments, records nothing.
    const FillCase fills[] = {
        {{n(0xFF0000)}, 100},
        {{n(0xFF0000), n(150)}, 100},
        {{n(0xFF0000), n(-5)}, 0},
        {{n(0xFF0000), n(49.9)}, 49},
        {{qv_scriptUndefined()}, -1},
        {{}, -1},
    };
    for (const FillCase& c : fills) {
        qv_vgiClear(vgi(), nullptr);
        EXPECT_EQ(NATIVE_DONE, call("beginFill", c.args));
        if (c.alpha < 0) {
            EXPECT_EQ(-1, lastKind());
            continue;
        }
        ASSERT_EQ(QVA_DRAW_BEGIN_FILL, lastKind());
        // For the colour 0xFF0000, byte 0 of the recorded fill holds the red 0xFF and byte 3 holds
        // the alpha.
        EXPECT_EQ(0xFF, lastData()[0]);
        EXPECT_EQ(c.alpha, lastData()[3]);
    }

    struct LineCase {
        std::vector<ScriptValue> args;
        int thickness;  // -1: nothing recorded
        int alpha;
    };
    // A lone thickness keeps alpha 100. A string thickness, or no arguments, records nothing. In
    // the data, byte 3 is the alpha and byte 4 the thickness.
    const LineCase lines[] = {
        {{n(300)}, 44, 100},
        {{n(2), n(0xFF), n(300)}, 2, 44},
        {{text("3")}, -1, 0},
        {{}, -1, 0},
    };
    for (const LineCase& c : lines) {
        qv_vgiClear(vgi(), nullptr);
        EXPECT_EQ(NATIVE_DONE, call("lineStyle", c.args));
        if (c.thickness < 0) {
            EXPECT_EQ(-1, lastKind());
            continue;
        }
        ASSERT_EQ(QVA_DRAW_LINE_STYLE, lastKind());
        EXPECT_EQ(c.alpha, lastData()[3]);
        EXPECT_EQ(c.thickness, lastData()[4]);
    }

    // Points need their full argument lists.
    qv_vgiClear(vgi(), nullptr);
    // Too few arguments record nothing for moveTo or curveTo.
    EXPECT_EQ(NATIVE_DONE, call("moveTo", {n(1)}));
    EXPECT_EQ(NATIVE_DONE, call("curveTo", {n(1), n(2), n(3)}));
    EXPECT_EQ(-1, lastKind());
    // Each coordinate is truncated toward zero: 1.9 becomes 1 and -2.9 becomes -2. The record
    // stores the anchor (3, 4) before the control (1, -2).
    EXPECT_EQ(NATIVE_DONE, call("curveTo", {n(1.9), n(-2.9), n(3), n(4)}));
    ASSERT_EQ(QVA_DRAW_CURVE_TO, lastKind());
    int32_t point[4];
    std::memcpy(point, lastData(), sizeof point);
    EXPECT_EQ(3, point[0]);
    EXPECT_EQ(4, point[1]);
    EXPECT_EQ(1, point[2]);
    EXPECT_EQ(-2, point[3]);

    // Gradients: the fill type compares exactly, the arrays must agree, the box gives the
    // identity scale and the centre (128, 128) pixels for a 256-pixel square.
    struct GradientCase {
        std::vector<ScriptValue> args;
        bool recorded;
    };
    ScriptValue two = array({0xFF0000, 0x0000FF});
    ScriptValue alphas = array({100, 50});
    ScriptValue ratios = array({0, 255});
    ScriptValue matrix = box(0, 0, 256, 256, 0);
    // Rejected: an upper-case type, a colour array of three against two alphas, a missing matrix,
    // and ratios given as a number.
    const GradientCase gradients[] = {
        {{text("linear"), two, alphas, ratios, matrix}, true},
        {{text("LINEAR"), two, alphas, ratios, matrix}, false},
        {{text("linear"), array({1, 2, 3}), alphas, ratios, matrix}, false},
        {{text("linear"), two, alphas, ratios}, false},
        {{text("radial"), two, alphas, n(1), matrix}, false},
    };
    for (const GradientCase& c : gradients) {
        qv_vgiClear(vgi(), nullptr);
        EXPECT_EQ(NATIVE_DONE, call("beginGradientFill", c.args));
        EXPECT_EQ(c.recorded ? static_cast<int>(QVA_DRAW_BEGIN_GRADIENT_FILL) : -1, lastKind());
    }
    qv_vgiClear(vgi(), nullptr);
    ASSERT_EQ(NATIVE_DONE, call("beginGradientFill", {text("linear"), two, alphas, ratios, matrix}));
    ShapeView v = flushed();
    ASSERT_EQ(1u, v.sets.size());
    const VisGradient* grad = v.sets[0].gradient;
    ASSERT_NE(nullptr, grad);
    // The 256-pixel box gives the identity scale and the centre at 128 pixels, that is 128 * 16 =
    // 2048.
    EXPECT_EQ(0x10000, grad->matrix.a);
    EXPECT_EQ(0, grad->matrix.b);
    EXPECT_EQ(0, grad->matrix.c);
    EXPECT_EQ(0x10000, grad->matrix.d);
    EXPECT_EQ(2048, grad->matrix.tx);
    EXPECT_EQ(2048, grad->matrix.ty);
    // One stop has alpha 50, so this gradient carries alpha.
    EXPECT_EQ(1, grad->hasAlpha);

    // A radial ramp runs from the centre to the square's edge: half the linear scale.
    qv_vgiClear(vgi(), nullptr);
    ASSERT_EQ(NATIVE_DONE, call("beginGradientFill", {text("radial"), two, alphas, ratios, matrix}));
    v = flushed();
    ASSERT_EQ(1u, v.sets.size());
    grad = v.sets[0].gradient;
    ASSERT_NE(nullptr, grad);
    EXPECT_EQ(1, grad->radial);
    // 0x8000 is half of the linear 0x10000.
    EXPECT_EQ(0x8000, grad->matrix.a);
    EXPECT_EQ(0x8000, grad->matrix.d);
    EXPECT_EQ(2048, grad->matrix.tx);

    // No BitmapData: the bitmap methods do nothing; other names are not these methods.
    EXPECT_EQ(NATIVE_DONE, call("beginBitmapFill", {n(1)}));
    EXPECT_EQ(NATIVE_DONE, call("attachBitmap", {box(0, 0, 1, 1, 0), n(1)}));
    EXPECT_EQ(NATIVE_DONE, call("lineGradientStyle", {}));
    EXPECT_EQ(NATIVE_DONE, call("clear", {}));
    EXPECT_EQ(nullptr, pool()->drawings);
    ScriptValue out = qv_scriptUndefined();
    // A name outside the drawing methods is reported as not one of them, so other handlers can
    // take it.
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallMovieClipDrawMethod(e, self, nullptr, "gotoAndStop", 0, nullptr, &out));

    // Releases the numbers, arrays and boxes made above.
    for (ScriptValue v2 : owned) {
        qv_scriptReleaseValue(e, v2);
    }
}

// Every allocation of recording and flushing may fail: the call answers 0 and no drawing
// record is left; the shapes already placed stay, and drawing works again afterwards.
TEST_F(DrawingApiTest, AllocationFailureDropsEveryDrawing)
{
    startEmpty();
    VgI* g = vgi();
    // count restarts for each run and failNth picks which allocation fails. failNth 0 turns the
    // failure off.
    KnlAllocTest& test = handle->context->allocTest;
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    const uint32_t alphas[] = {100, 50, 100};
    const uint32_t ratios[] = {0, 128, 255};
    const Matrix16 m{0x10000, 0, 0, 0x10000, 0, 0};
    using Step = std::function<int32_t()>;
    const std::vector<Step> steps = {
        [&] { return qv_vgiLineStyle(g, nullptr, 2, 0, 100); },
        [&] { return qv_vgiBeginFill(g, nullptr, 0xFF0000, 100); },
        [&] { return qv_vgiMoveTo(g, nullptr, 0, 0); },
        [&] { return qv_vgiLineTo(g, nullptr, 50, 0); },
        [&] { return qv_vgiBeginGradientFill(g, nullptr, QV_DRAW_GRADIENT_RADIAL, 3, colours, alphas, ratios, &m); },
        [&] { return qv_vgiCurveTo(g, nullptr, 60, 60, 0, 50); },
        [&] { return qv_vgiEndFill(g, nullptr); },
        [&] { return qv_vgiFlushDrawings(g); },
    };
    bool sawFailure = false;
    // Each run fails a later allocation and replays the steps until one answers 0. After that
    // failure, no drawing record may remain.
    for (uint32_t nth = 1; nth < 40; ++nth) {
        qv_vgiClear(g, nullptr);
        test.count = 0;
        test.failNth = nth;
        test.sticky = 0;
        for (const Step& step : steps) {
            if (step() == 0) {
                sawFailure = true;
                EXPECT_EQ(nullptr, pool()->drawings) << "failing allocation " << nth;
                break;
            }
        }
        // Switched off before the next clear, so only the replayed steps see the failing
        // allocation.
        test.failNth = 0;
    }
    // At least one of the 39 runs must have hit an allocation inside the steps.
    EXPECT_TRUE(sawFailure);
    qv_vgiClear(g, nullptr);
    ASSERT_EQ(1, qv_vgiBeginFill(g, nullptr, 0x0000FF, 100));
    ASSERT_EQ(1, qv_vgiLineTo(g, nullptr, 10, 10));
    ShapeView v = flushed();
    EXPECT_EQ(1u, v.sets.size());
    // After a successful flush, no parent stays selected for drawing.
    EXPECT_EQ(nullptr, pool()->currentParent);
}
