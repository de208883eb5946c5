// Writes the demo movie of swfplay: a colourful loop of shapes that move, turn and change colour
// over 48 frames at 24 frames a second, and a trace line on its first frame.
//
//   make_demo_swf OUT.swf
#include <cmath>
#include <cstdio>
#include <string>

#include "as_assembler.h"
#include "swf_writer.h"

using namespace swftest;

namespace {

// The loop lasts 48 frames, two seconds at 24 frames a second; t below runs once round the circle
// over these frames, so the last frame leads smoothly back into the first.
constexpr int kFrames = 48;
// Twips per pixel: sizes and positions written here in pixels are multiplied by 20 before they
// reach the movie.
constexpr int kTwips = 20;
constexpr double kPi = 3.14159265358979323846;

// A circle of radius r twips around (0, 0) from eight quadratic curves.
Shape Circle(int32_t r, Rgba colour) {
    Shape s;
    s.fills.push_back(FillStyle::solid(colour));
    // The path starts at angle 0 with fill style 1, the solid fill pushed just above.
    s.moveTo(r, 0).setFill1(1);
    for (int i = 0; i < 8; ++i) {
        double a0 = i * kPi / 4.0;
        double a1 = (i + 1) * kPi / 4.0;
        double am = (a0 + a1) / 2.0;
        // Each curve spans 45 degrees, and its control point sits at the middle angle, r /
        // cos(pi/8) from the centre, where the tangents at both ends meet; for r = 600 twips this
        // is about 649.
        double cr = r / std::cos(kPi / 8.0);
        s.curveTo(static_cast<int32_t>(std::lround(cr * std::cos(am))),
                  static_cast<int32_t>(std::lround(cr * std::sin(am))),
                  static_cast<int32_t>(std::lround(r * std::cos(a1))),
                  static_cast<int32_t>(std::lround(r * std::sin(a1))));
    }
    return s;
}

Shape Square(int32_t half, Rgba colour, Rgba line) {
    Shape s;
    s.fills.push_back(FillStyle::solid(colour));
    s.lines.push_back(LineStyle::of(3 * kTwips, line));
    s.rectangle(-half, -half, 2 * half, 2 * half, 1, 1);
    return s;
}

Shape Triangle(int32_t r, Rgba colour) {
    Shape s;
    s.fills.push_back(FillStyle::solid(colour));
    s.moveTo(0, -r).setFill1(1);
    // With 0.866 taken as cos 30 degrees, the three corners lie on the circle of radius r at the
    // top and at 120 degrees either side, giving an equilateral triangle.
    s.lineTo(static_cast<int32_t>(r * 0.866), r / 2);
    s.lineTo(static_cast<int32_t>(-r * 0.866), r / 2);
    s.lineTo(0, -r);
    return s;
}

Shape Band(Rgba a, Rgba b) {
    Shape s;
    Gradient g;
    g.stops = {{0, a}, {255, b}};
    // The gradient square is 32768 twips wide around its origin; scaling x by 6400 / 32768 makes
    // it 320 px wide, and moving it by 160 px makes it cover x 0 to 320 px, the band's full width.
    s.fills.push_back(FillStyle::linear(Matrix::scale(320.0 * kTwips / 32768.0, 1.0, 160 * kTwips, 0), g));
    s.rectangle(0, 200 * kTwips, 320 * kTwips, 40 * kTwips, 1);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_swf OUT.swf\n");
        return 1;
    }
    Movie m;
    m.version = 8;
    m.frameRate = 24.0;
    m.add(setBackgroundColor({28, 40, 72, 255}));
    m.add(defineShape(1, pixelRect(-30, -30, 60, 60), Circle(30 * kTwips, {255, 176, 32, 255}), 1));
    m.add(defineShape(2, pixelRect(-25, -25, 50, 50), Square(22 * kTwips, {59, 167, 255, 255}, {255, 255, 255, 255}), 1));
    m.add(defineShape(3, pixelRect(-28, -28, 56, 56), Triangle(28 * kTwips, {80, 200, 120, 255}), 1));
    m.add(defineShape(4, pixelRect(0, 200, 320, 40), Band({230, 70, 120, 255}, {120, 80, 230, 255}), 2));
    Assembler a;
    a.push("swfplay demo: shapes are moving").op(Action::Trace);
    m.add(doAction(a.finish()));
    for (int f = 0; f < kFrames; ++f) {
        // t is the loop's angle: at f = 12 it is pi/2.
        double t = 2.0 * kPi * f / kFrames;
        // The circle follows an ellipse around (160, 100) px with radii 110 and 60 px, and the
        // square sits at the opposite point; at f = 0 the circle is at (270, 100) px and the
        // square at (50, 100) px.
        int32_t cx = static_cast<int32_t>((160 + 110 * std::cos(t)) * kTwips);
        int32_t cy = static_cast<int32_t>((100 + 60 * std::sin(t)) * kTwips);
        int32_t sx = static_cast<int32_t>((160 - 110 * std::cos(t)) * kTwips);
        int32_t sy = static_cast<int32_t>((100 - 60 * std::sin(t)) * kTwips);
        double angle = t;
        // Turns the square by t about its own centre and places it at (sx, sy), one full turn per
        // loop.
        Matrix spin = Matrix::full(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), sx, sy);
        // The triangle's scale goes from 0.6 to 1.4 twice per loop while it stays at (160, 100)
        // px.
        double pulse = 1.0 + 0.4 * std::sin(2.0 * t);
        Matrix grow = Matrix::scale(pulse, pulse, 160 * kTwips, 100 * kTwips);
        // Frame 0 places shapes 4, 1, 2 and 3 at depths 1 to 4, so the band is drawn behind the
        // others; later frames move each one by its depth, not by its shape id.
        if (f == 0) {
            m.add(placeObject2(Place::character(4, 1)));
            m.add(placeObject2(Place::character(1, 2, Matrix::translate(cx, cy))));
            m.add(placeObject2(Place::character(2, 3, spin)));
            m.add(placeObject2(Place::character(3, 4, grow)));
        } else {
            m.add(placeObject2(Place::moveTo(2, Matrix::translate(cx, cy))));
            m.add(placeObject2(Place::moveTo(3, spin)));
            Place p = Place::moveTo(4, grow);
            // The shift runs from -120 to 120 and is given as the first colour offset and,
            // negated, as the third.
            int16_t shift = static_cast<int16_t>(120 * std::sin(t));
            p.cxform = Cxform::offset(shift, 0, static_cast<int16_t>(-shift));
            m.add(placeObject2(p));
        }
        m.add(showFrame());
    }
    if (!writeFile(argv[1], buildMovie(m))) {
        std::fprintf(stderr, "make_demo_swf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
