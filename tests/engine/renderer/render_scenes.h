// Hand-made scenes of the renderer tests and benchmark: edge sets with solid and gradient
// fills, clip rectangles and clip spans, drawn into a canvas. Coordinates are given for a
// 160 x 120 canvas and scaled by `scale`.
#pragma once

#include <string>
#include <vector>

#include "render_test_util.h"

namespace rtest {

struct Scene {
    const char* name;
    bool antiAlias;
};

inline const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = {
        {"triangle_aa", true},       {"triangle_aliased", false}, {"star", true},
        {"circle", true},            {"shared_diagonal", true},   {"clip_rect", true},
        {"clip_spans", true},        {"linear_gradient", true},   {"linear_gradient_alpha", true},
        {"radial_gradient", true},   {"radial_gradient_alpha", true}, {"gradient_pair", true},
    };
    return list;
}

// Background of the scenes: light grey, or a checker board under translucent fills.
inline void paintBackground(CanvasHarness& h, bool checker) {
    for (uint32_t y = 0; y < h.height; ++y) {
        for (uint32_t x = 0; x < h.width; ++x) {
            const bool dark = checker && (((x / 8) + (y / 8)) & 1) != 0;
            h.px(x, y) = dark ? rgb565(96, 96, 96) : rgb565(224, 224, 224);
            h.ab(x, y) = 0;
        }
    }
}

// The pieces of one scene, kept alive while it is drawn (fills and edges are read by pointer).
struct SceneData {
    EdgeSet edges;
    FillSet fills;
    Rect16 clip{};
    SpanTable spans;
    bool useSpans = false;
    bool checker = false;
};

inline void buildScene(const std::string& name, double s, uint32_t width, uint32_t height, SceneData& d) {
    d.fills.reserve(8192);
    d.clip = Rect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    auto P = [s](double x, double y) { return std::make_pair(x * s, y * s); };
    const uint16_t red = rgb565(220, 40, 30), blue = rgb565(30, 60, 200), green = rgb565(20, 150, 60);
    if (name == "triangle_aa" || name == "triangle_aliased") {
        d.fills.add(solid(red));
        // Clockwise on screen: the fill lies on the right of the drawing direction (fill 1).
        d.edges.polygon({P(20, 100), P(80, 10.3), P(141.5, 90.7)}, kVisNoStyle, 0);
    } else if (name == "star") {
        d.fills.add(solid(blue));
        std::vector<std::pair<double, double>> pts;
        const double kPi = 3.14159265358979323846;
        for (int i = 0; i < 5; ++i) {
            const double a = -kPi / 2 + i * 4 * kPi / 5;
            pts.push_back(P(80 + 55 * std::cos(a), 62 + 55 * std::sin(a)));
        }
        d.edges.polygon(pts, kVisNoStyle, 0);
    } else if (name == "circle" || name == "clip_rect" || name == "clip_spans") {
        d.fills.add(solid(green));
        d.edges.circle(80 * s, 60 * s, 50.3 * s, kVisNoStyle, 0);
        if (name == "clip_rect") {
            d.clip = Rect16{static_cast<int16_t>(20 * s), static_cast<int16_t>(22 * s), static_cast<int16_t>(101 * s),
                            static_cast<int16_t>(77 * s)};
        }
        if (name == "clip_spans") {
            // A diamond of slanted spans with a band cut out every 12 rows.
            const int32_t y1 = static_cast<int32_t>(5 * s), y2 = static_cast<int32_t>(115 * s);
            const double cx = 80 * s, half = 55 * s;
            std::vector<std::vector<VisClipSpan>> rows;
            for (int32_t y = y1; y <= y2; ++y) {
                const double dy = std::fabs(y + 0.5 - 60 * s);
                const double w = std::max(0.0, half - dy);
                const double slope = (y + 0.5 < 60 * s) ? 1.0 : -1.0; // widening above the middle
                std::vector<VisClipSpan> r;
                if (w > 0 && ((y - y1) / static_cast<int32_t>(12 * s)) % 3 != 2) {
                    const int32_t l = static_cast<int32_t>((cx - w) * 256), rr = static_cast<int32_t>((cx + w) * 256);
                    r.push_back(VisClipSpan{l, rr, static_cast<int32_t>(-slope * 256), static_cast<int32_t>(slope * 256)});
                }
                rows.push_back(r);
            }
            d.spans.build(static_cast<int16_t>(20 * s), static_cast<int16_t>(y1), static_cast<int16_t>(140 * s),
                          static_cast<int16_t>(y2), rows);
            d.useSpans = true;
        }
    } else if (name == "shared_diagonal") {
        d.fills.add(solid(rgb565(240, 140, 20)));
        d.fills.add(solid(rgb565(110, 40, 160)));
        const auto a = P(20, 12), b = P(140, 12), c = P(140, 108), e = P(20, 108);
        auto L = [&](std::pair<double, double> p, std::pair<double, double> q, uint16_t f0, uint16_t f1) {
            d.edges.line(EdgeSet::px(p.first), EdgeSet::px(p.second), EdgeSet::px(q.first), EdgeSet::px(q.second), f0, f1);
        };
        // Fill 0 below-left of the diagonal a-c, fill 1 above-right; the diagonal carries both.
        L(a, b, kVisNoStyle, 1);
        L(b, c, kVisNoStyle, 1);
        L(c, e, kVisNoStyle, 0);
        L(e, a, kVisNoStyle, 0);
        L(a, c, 1, 0);
    } else if (name == "gradient_pair") {
        // Two gradient fills sharing a diagonal edge (rows of three crossings: accumulate mode),
        // the second with an alpha ramp, over the checker board.
        d.checker = true;
        VisGradient lin = gradient(false, false, 0);
        buildRamps(&lin, {{0, 240, 200, 40, 255}, {255, 40, 120, 230, 255}});
        VisGradient rad = gradient(true, true, 1);
        buildRamps(&rad, {{0, 255, 255, 255, 255}, {180, 200, 30, 90, 200}, {255, 120, 0, 60, 40}});
        d.fills.matrices.push_back(linearMatrix(20 * s, 140 * s));
        d.fills.matrices.push_back(radialMatrix(105 * s, 40 * s, 60 * s));
        d.fills.add(lin);
        d.fills.add(rad);
        const auto a = P(20, 12), b = P(140, 12), c = P(140, 108), e = P(20, 108);
        auto L = [&](std::pair<double, double> p, std::pair<double, double> q, uint16_t f0, uint16_t f1) {
            d.edges.line(EdgeSet::px(p.first), EdgeSet::px(p.second), EdgeSet::px(q.first), EdgeSet::px(q.second), f0, f1);
        };
        L(a, b, kVisNoStyle, 1);
        L(b, c, kVisNoStyle, 1);
        L(c, e, kVisNoStyle, 0);
        L(e, a, kVisNoStyle, 0);
        L(a, c, 1, 0);
    } else {
        const bool radial = name.rfind("radial", 0) == 0;
        const bool alpha = name.find("alpha") != std::string::npos;
        d.checker = alpha;
        VisGradient g = gradient(radial, alpha, 0);
        if (radial) {
            buildRamps(&g, {{0, 255, 255, 240, 255}, {128, 250, 170, 30, alpha ? 200 : 255}, {255, 90, 20, 120, alpha ? 0 : 255}});
            d.fills.matrices.push_back(radialMatrix(70 * s, 55 * s, 50 * s));
            d.fills.add(g);
            d.edges.circle(80 * s, 60 * s, 52 * s, kVisNoStyle, 0);
        } else {
            buildRamps(&g, {{0, 230, 30, 30, 255}, {128, 30, 200, 60, alpha ? 128 : 255}, {255, 30, 40, 220, alpha ? 0 : 255}});
            d.fills.matrices.push_back(linearMatrix(25 * s, 135 * s));
            d.fills.add(g);
            d.edges.polygon({P(15, 15), P(145.4, 20.6), P(140.2, 105), P(20, 100.5)}, kVisNoStyle, 0);
        }
    }
}

// Draws one scene into a canvas that is `width` x `height` pixels; 1 on success.
inline int32_t drawScene(CanvasHarness& h, SceneData& d) {
    return fill(h, d.edges, d.fills, d.clip, d.useSpans ? d.spans.get() : nullptr);
}

inline int32_t renderScene(CanvasHarness& h, const Scene& scene, double scale, SceneData& d) {
    buildScene(scene.name, scale, h.width, h.height, d);
    d.edges.finish();
    paintBackground(h, d.checker);
    h.canvas.antiAlias = scene.antiAlias ? 1 : 0;
    h.canvas.ditherCounter = 0;
    return drawScene(h, d);
}

} // namespace rtest
