// What scripts read back from drawings in the frame that made them: _width, _height and
// getBounds of the drawing clip and of its containers (the root too), and hitTest with and
// without the shape flag, before any frame has been rendered.
#include <gtest/gtest.h>

#include "../script/movieclip_script.h"
#include "../vgi/vgi_fixture.h"

using namespace mcscript;

namespace {

void run(Assembler& a, const std::string& object, const std::string& method, const std::vector<Body>& args)
{
    call(a, object, method, args).op(Action::Pop);
}

// A closed outline through the points (pixels), filled when fill is set.
void outline(Assembler& a, const std::string& clip, const std::vector<std::pair<int, int>>& points, bool fill)
{
    if (fill) {
        run(a, clip, "beginFill", {number(0xFF0000)});
    }
    run(a, clip, "moveTo", {number(points[0].first), number(points[0].second)});
    for (size_t i = 1; i < points.size(); ++i) {
        run(a, clip, "lineTo", {number(points[i].first), number(points[i].second)});
    }
    if (fill) {
        run(a, clip, "endFill", {});
    }
}

void traceProperty(Assembler& a, const std::string& path)
{
    traceValue(a, path + " ", [&](Assembler& b) { get(b, path); });
}

void traceHit(Assembler& a, const std::string& clip, int x, int y, bool shape)
{
    const std::string label = clip + " hit " + std::to_string(x) + "," + std::to_string(y) + (shape ? " shape " : " ");
    traceValue(a, label, [&](Assembler& b) {
        call(b, clip, "hitTest", {number(x), number(y), [shape](Assembler& c) { c.push(shape); }});
    });
}

}  // namespace

class DrawingBoundsTest : public VgiPlayerTest {};

TEST_F(DrawingBoundsTest, ReadsSeeTheDrawingOfTheSameFrame)
{
    swftest::Movie m;
    m.version = 8;
    m.add(vgitest::actions([](Assembler& a) {
        // box: a filled 40 x 20 rectangle at (10, 10), then moved by 100.
        run(a, "_root", "createEmptyMovieClip", {text("box"), number(1)});
        outline(a, "box", {{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}, true);
        traceProperty(a, "box._width");
        traceProperty(a, "box._height");
        traceHit(a, "box", 30, 20, false);
        traceHit(a, "box", 30, 20, true);
        traceHit(a, "box", 5, 20, true);
        get(a, "box").push("_x").push(100).op(Action::SetMember);
        traceHit(a, "box", 130, 20, true);
        traceHit(a, "box", 30, 20, true);
        // outer.inner: a container whose only content is a clip created and drawn at run time.
        run(a, "_root", "createEmptyMovieClip", {text("outer"), number(2)});
        run(a, "outer", "createEmptyMovieClip", {text("inner"), number(1)});
        outline(a, "outer.inner", {{0, 100}, {60, 100}, {60, 130}, {0, 130}, {0, 100}}, true);
        traceProperty(a, "outer._width");
        traceProperty(a, "outer._height");
        // A getBounds of the container in its own space.
        a.push("b").push(0);
        get(a, "outer").push("getBounds").op(Action::CallMethod).op(Action::SetVariable);
        traceValue(a, "outer bounds ", [](Assembler& b) {
            get(b, "b").push("xMin").op(Action::GetMember).push(" ").op(Action::Add2);
            get(b, "b").push("yMin").op(Action::GetMember).op(Action::Add2).push(" ").op(Action::Add2);
            get(b, "b").push("xMax").op(Action::GetMember).op(Action::Add2).push(" ").op(Action::Add2);
            get(b, "b").push("yMax").op(Action::GetMember).op(Action::Add2);
        });
        // The root holds box (110..150) and outer (0..60) after both drawings.
        traceProperty(a, "_root._width");
        traceProperty(a, "_root._height");
        // A drawing that grows after a read is read again at its new size.
        outline(a, "outer.inner", {{0, 100}, {80, 100}, {80, 140}, {0, 140}, {0, 100}}, true);
        traceProperty(a, "outer._width");
    }));
    m.add(swftest::showFrame());
    start(m);
    const std::vector<std::string> expected = {
        "box._width 40",
        "box._height 20",
        "box hit 30,20 true",
        "box hit 30,20 shape true",
        "box hit 5,20 shape false",
        "box hit 130,20 shape true",
        "box hit 30,20 shape false",
        "outer._width 60",
        "outer._height 30",
        "outer bounds 0 100 60 130",
        "_root._width 150",
        "_root._height 120",
        "outer._width 80",
    };
    EXPECT_EQ(expected, lines());
}

// Strokes count for the shape test as far as their lines reach: a clip drawn only with a
// 10-pixel line is hit on the line and beside it within half the width, not farther.
TEST_F(DrawingBoundsTest, ShapeTestOfStrokes)
{
    swftest::Movie m;
    m.version = 8;
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "_root", "createEmptyMovieClip", {text("line"), number(1)});
        run(a, "line", "lineStyle", {number(10), number(0x0000FF)});
        // A horizontal line, then a slanted one, not closed and not filled.
        outline(a, "line", {{20, 50}, {120, 50}, {170, 100}}, false);
        traceHit(a, "line", 70, 50, true);
        traceHit(a, "line", 70, 53, true);
        traceHit(a, "line", 70, 60, true);
        traceHit(a, "line", 145, 75, true);
        traceHit(a, "line", 147, 73, true);
        traceHit(a, "line", 120, 75, true);
        // A hairline is hit on its pixel.
        run(a, "_root", "createEmptyMovieClip", {text("hair"), number(2)});
        run(a, "hair", "lineStyle", {number(0), number(0x0000FF)});
        outline(a, "hair", {{20, 150}, {120, 150}}, false);
        traceHit(a, "hair", 60, 150, true);
        traceHit(a, "hair", 60, 153, true);
    }));
    m.add(swftest::showFrame());
    start(m);
    const std::vector<std::string> expected = {
        "line hit 70,50 shape true",  "line hit 70,53 shape true",  "line hit 70,60 shape false",
        "line hit 145,75 shape true", "line hit 147,73 shape true", "line hit 120,75 shape false",
        "hair hit 60,150 shape true", "hair hit 60,153 shape false",
    };
    EXPECT_EQ(expected, lines());
}

// A timeline shape drawn only with a 10-pixel line, in a sprite placed at twice its size: the
// line keeps its width on the stage and is hit as far as it reaches.
TEST_F(DrawingBoundsTest, ShapeTestOfTimelineStrokes)
{
    swftest::Movie m;
    m.version = 8;
    swftest::Shape s;
    s.lines = {swftest::LineStyle::of(10 * 20, {0, 0, 255, 255})};
    s.moveTo(10 * 20, 25 * 20).setLine(1).lineTo(60 * 20, 25 * 20);
    m.add(swftest::defineShape(1, swftest::pixelRect(0, 0, 70, 40), s));
    m.add(swftest::defineSprite(2, {vgitest::place(1, 1), swftest::showFrame()}));
    swftest::Place p = swftest::Place::character(2, 1, swftest::Matrix::scale(2, 2));
    p.name = "line";
    m.add(swftest::placeObject2(p));
    m.add(vgitest::actions([](Assembler& a) {
        traceHit(a, "line", 70, 50, true);
        traceHit(a, "line", 70, 54, true);
        traceHit(a, "line", 70, 60, true);
        traceHit(a, "line", 130, 50, true);
    }));
    m.add(swftest::showFrame());
    start(m);
    const std::vector<std::string> expected = {
        "line hit 70,50 shape true",
        "line hit 70,54 shape true",
        "line hit 70,60 shape false",
        "line hit 130,50 shape false",
    };
    EXPECT_EQ(expected, lines());
}

// A morph's stroke is hit as wide as it is drawn at the placed ratio: 1 pixel at ratio 0 and
// 40 pixels at the end, so a point 10 pixels off its slanted edge is outside at first and on
// the line at the end.
TEST_F(DrawingBoundsTest, ShapeTestOfMorphStrokesAtTheirRatio)
{
    swftest::Movie m;
    m.version = 8;
    swftest::Morph morph;
    morph.id = 1;
    morph.startBounds = morph.endBounds = swftest::pixelRect(0, 0, 140, 120);
    morph.fills = {swftest::MorphFillStyle::solid({220, 30, 30, 255}, {30, 30, 220, 255})};
    swftest::MorphLineStyle line;
    line.startWidth = 20;
    line.endWidth = 40 * 20;
    line.startColor = line.endColor = {0, 0, 0, 255};
    morph.lines = {line};
    // The lower right half of the box (20, 20)-(120, 100), in both shapes.
    morph.startEdges.moveTo(20 * 20, 100 * 20).setFill1(1).setLine(1);
    morph.endEdges.moveTo(20 * 20, 100 * 20);
    for (swftest::Shape* e : {&morph.startEdges, &morph.endEdges}) {
        e->lineTo(120 * 20, 100 * 20).lineTo(120 * 20, 20 * 20).lineTo(20 * 20, 100 * 20);
    }
    m.add(swftest::defineMorphShape(morph));
    swftest::Place inner = swftest::Place::character(1, 1);
    inner.ratio = 0;
    swftest::Place end;
    end.move = true;
    end.depth = 1;
    end.ratio = 65535;
    m.add(swftest::defineSprite(2, {vgitest::actions([](Assembler& a) { a.op(Action::Stop); }),
                                    swftest::placeObject2(inner), swftest::showFrame(), swftest::placeObject2(end),
                                    swftest::showFrame()}));
    swftest::Place p = swftest::Place::character(2, 1);
    p.name = "morph";
    m.add(swftest::placeObject2(p));
    auto probe = [](Assembler& a) {
        traceHit(a, "morph", 110, 90, true);
        traceHit(a, "morph", 64, 52, true);
    };
    m.add(vgitest::actions([&](Assembler& a) {
        probe(a);
        call(a, "morph", "gotoAndStop", {number(2)}).op(Action::Pop);
    }));
    m.add(swftest::showFrame());
    m.add(vgitest::actions(probe));
    m.add(swftest::showFrame());
    start(m);
    tick();
    const std::vector<std::string> expected = {
        "morph hit 110,90 shape true",
        "morph hit 64,52 shape false",
        "morph hit 110,90 shape true",
        "morph hit 64,52 shape true",
    };
    EXPECT_EQ(expected, lines());
}

// Transform matrices in stage coordinates: a 640 x 480 movie is drawn at half size on the
// 320 x 240 frame, and the concatenated matrix leaves that fit out; the own matrix follows
// _x and _xscale set by the script.
TEST_F(DrawingBoundsTest, TransformMatricesLeaveTheFitOut)
{
    swftest::Movie m;
    m.version = 8;
    m.frame = swftest::pixelRect(0, 0, 640, 480);
    m.add(vgitest::actions([](Assembler& a) {
        run(a, "_root", "createEmptyMovieClip", {text("outer"), number(1)});
        run(a, "outer", "createEmptyMovieClip", {text("inner"), number(1)});
        get(a, "outer").push("_x").push(100).op(Action::SetMember);
        get(a, "outer").push("_xscale").push(200).op(Action::SetMember);
        get(a, "outer.inner").push("_x").push(10).op(Action::SetMember);
        get(a, "outer.inner").push("_y").push(20).op(Action::SetMember);
        const auto matrix = [&a](const std::string& label, const std::string& clip, const std::string& which) {
            traceValue(a, label, [&](Assembler& b) {
                get(b, clip).push("transform").op(Action::GetMember).push(which).op(Action::GetMember).push("m");
                b.op(Action::StackSwap).op(Action::SetVariable);
                for (const char* n : {"a", "d", "tx", "ty"}) {
                    if (std::string(n) != "a") {
                        b.push(" ").op(Action::Add2);
                    }
                    get(b, "m").push(n).op(Action::GetMember);
                    if (std::string(n) != "a") {
                        b.op(Action::Add2);
                    }
                }
            });
        };
        matrix("outer own ", "outer", "matrix");
        matrix("inner own ", "outer.inner", "matrix");
        matrix("inner world ", "outer.inner", "concatenatedMatrix");
        // The concatenated colour transform follows an ancestor's _alpha set in the same frame.
        get(a, "outer").push("_alpha").push(50).op(Action::SetMember);
        traceValue(a, "inner alpha ", [](Assembler& b) {
            get(b, "outer.inner").push("transform").op(Action::GetMember);
            b.push("concatenatedColorTransform").op(Action::GetMember).push("alphaMultiplier").op(Action::GetMember);
        });
    }));
    m.add(swftest::showFrame());
    start(m);
    const std::vector<std::string> expected = {
        "outer own 2 1 100 0",
        "inner own 1 1 10 20",
        "inner world 2 1 120 20",
        "inner alpha 0.5",
    };
    EXPECT_EQ(expected, lines());
}
