// Test fixtures of the renderer tests: a canvas over a test engine instance, a small edge
// builder for hand-made outlines (lines and y-monotonic quadratics in 1/16 pixel), fill records
// laid out as the preparation lays them out, and gradient ramps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qv_knl_memory.h"
#include "test_host.h"
#include "vis_canvas.h"
#include "vis_curve.h"
#include "vis_fill_general.h"

namespace rtest {

constexpr int32_t kShift = 4;
constexpr int32_t kUnit = 1 << kShift; // 1/16 pixel

// A canvas attached to its own frame and alpha plane over a test engine.
struct CanvasHarness {
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    VisCanvas canvas{};
    std::vector<uint16_t> frame;
    std::vector<uint8_t> alpha;
    uint32_t width = 0;
    uint32_t height = 0;

    bool create(uint32_t w, uint32_t h, bool withAlpha = true, uint32_t heapSize = 4u << 20) {
        host = testhost_create();
        engine = testhost_engineCreate(host, heapSize, true);
        if (engine == nullptr) {
            return false;
        }
        width = w;
        height = h;
        frame.assign(static_cast<size_t>(w) * h, 0);
        alpha.assign(static_cast<size_t>(w) * h, 0);
        vis_canvasInit(&canvas, engine->handle);
        return vis_canvasAttach(&canvas, frame.data(), withAlpha ? alpha.data() : nullptr, w, h) == 1;
    }
    void destroy() {
        if (engine != nullptr) {
            vis_canvasFree(&canvas);
            testhost_engineDestroy(engine);
            engine = nullptr;
        }
        if (host != nullptr) {
            testhost_destroy(host);
            host = nullptr;
        }
    }
    ~CanvasHarness() { destroy(); }
    uint16_t& px(int32_t x, int32_t y) { return frame[static_cast<size_t>(y) * width + x]; }
    uint8_t& ab(int32_t x, int32_t y) { return alpha[static_cast<size_t>(y) * width + x]; }
    Rect16 full() const {
        return Rect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    }
};

// Fill records laid out back to back, addressed through a fill table, as the preparation does.
struct FillSet {
    std::vector<uint8_t> storage;
    std::vector<uint32_t> table;
    std::vector<Matrix16> matrices;

    template <class T> T* add(const T& fill) {
        const size_t align = alignof(T);
        size_t offset = (storage.size() + align - 1) / align * align;
        storage.resize(offset + sizeof(T));
        std::memcpy(storage.data() + offset, &fill, sizeof(T));
        table.push_back(static_cast<uint32_t>(offset));
        return reinterpret_cast<T*>(storage.data() + offset);
    }
    // Storage must not move after the fills were added: reserve before adding.
    void reserve(size_t bytes) { storage.reserve(bytes); }
    uint32_t count() const { return static_cast<uint32_t>(table.size()); }
    template <class T> T* at(uint32_t i) { return reinterpret_cast<T*>(storage.data() + table[i]); }
};

inline VisSolidFill solid(uint16_t colour, uint8_t alpha = 255) {
    VisSolidFill f{};
    f.head.kind = kVisFillSolid;
    f.alpha = alpha;
    f.colour = colour;
    return f;
}

inline uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Ramps of a gradient between stops {ratio, r, g, b, a}: ramp A truncated, ramp B rounded to
// the nearest RGB565 step (saturating at the top), alpha ramp.
struct Stop {
    int ratio;
    int r, g, b, a;
};

inline void buildRamps(VisGradient* g, const std::vector<Stop>& stops) {
    for (int i = 0; i < kVisRampSize; ++i) {
        size_t k = 0;
        while (k + 1 < stops.size() && stops[k + 1].ratio < i) {
            ++k;
        }
        const Stop& s0 = stops[k];
        const Stop& s1 = stops[std::min(k + 1, stops.size() - 1)];
        const int span = std::max(1, s1.ratio - s0.ratio);
        const int t = std::clamp(i - s0.ratio, 0, span);
        auto lerp = [&](int a, int b) { return a + (b - a) * t / span; };
        const int r = lerp(s0.r, s1.r), gg = lerp(s0.g, s1.g), b = lerp(s0.b, s1.b), a = lerp(s0.a, s1.a);
        g->rampA[i] = rgb565(r, gg, b);
        auto up = [](int v, int bit, int top) { return ((v & bit) != 0 && v <= top) ? v + bit * 2 : v; };
        g->rampB[i] = rgb565(up(r, 4, 0xF7), up(gg, 2, 0xFB), up(b, 4, 0xF7));
        g->alphaRamp[i] = static_cast<uint8_t>(a);
    }
}

inline VisGradient gradient(bool radial, bool hasAlpha, uint8_t matrixIndex) {
    VisGradient g{};
    g.head.kind = kVisFillGradient;
    g.radial = radial ? 1 : 0;
    g.hasAlpha = hasAlpha ? 1 : 0;
    g.matrixIndex = matrixIndex;
    return g;
}

// The inverse fill matrix of a linear gradient whose index runs 0..255 from x0 to x1 pixels
// (horizontal), or of a radial one of radius r pixels around (cx, cy).
inline Matrix16 linearMatrix(double x0, double x1) {
    const double centre = (x0 + x1) / 2;
    const double scale = 256.0 / (x1 - x0);
    return Matrix16{static_cast<int32_t>(scale * 65536), 0, 0, static_cast<int32_t>(scale * 65536),
                    static_cast<int32_t>(-centre * 16), 0};
}
inline Matrix16 radialMatrix(double cx, double cy, double r) {
    const double scale = 255.0 / r;
    return Matrix16{static_cast<int32_t>(scale * 65536), 0, 0, static_cast<int32_t>(scale * 65536),
                    static_cast<int32_t>(-cx * 16), static_cast<int32_t>(-cy * 16)};
}

// One style group of hand-made edges, built as the edge builder does for shift 4: end rows
// rounded to whole rows, curves given already monotonic in y, sorted order with a sentinel.
struct EdgeSet {
    std::vector<VisEdgeDef> defs;
    std::vector<uint16_t> order;
    VisEdgeSetHeader header{};
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;

    static int32_t roundRow(int32_t v) { return ((v + kUnit / 2) >> kShift) << kShift; }
    void bound(int32_t x, int32_t y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Straight edge in 1/16 pixel; fill0 on the left of the drawing direction... as SWF: fill0
    // and fill1 are the styles on the two sides (0xFFFF none).
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t f0, uint16_t f1) {
        const int32_t y0r = roundRow(y0), y1r = roundRow(y1);
        bound(x0, y0r);
        bound(x1, y1r);
        if (y0r == y1r) {
            return;
        }
        VisEdgeDef d{};
        d.straight = 1;
        d.shift = kShift;
        d.fillStyle0 = f0;
        d.fillStyle1 = f1;
        d.cx = (x0 + x1) / 2;
        d.cy = (y0 + y1) / 2;
        if (y1r > y0r) {
            d.direction = 1;
            d.xTop = x0, d.yTop = y0r, d.xBottom = x1, d.yBottom = y1r;
        } else {
            d.direction = 255;
            d.xTop = x1, d.yTop = y1r, d.xBottom = x0, d.yBottom = y0r;
        }
        defs.push_back(d);
    }
    // A quadratic that is monotonic in y.
    void curve(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, uint16_t f0, uint16_t f1) {
        const int32_t y0r = roundRow(y0), y1r = roundRow(y1);
        cy += ((y0r - y0) + (y1r - y1)) >> 1;
        bound(x0, y0r);
        bound(x1, y1r);
        bound(cx, std::clamp(cy, std::min(y0r, y1r), std::max(y0r, y1r)));
        if (y0r == y1r) {
            return;
        }
        VisEdgeDef d{};
        d.straight = 0;
        d.shift = kShift;
        d.fillStyle0 = f0;
        d.fillStyle1 = f1;
        d.cx = cx;
        d.cy = std::clamp(cy, std::min(y0r, y1r), std::max(y0r, y1r));
        if (y1r > y0r) {
            d.direction = 1;
            d.xTop = x0, d.yTop = y0r, d.xBottom = x1, d.yBottom = y1r;
        } else {
            d.direction = 255;
            d.xTop = x1, d.yTop = y1r, d.xBottom = x0, d.yBottom = y0r;
        }
        defs.push_back(d);
    }
    // A closed polygon in pixels (doubles), fill on its inside given as fill1 for a clockwise
    // outline on screen (y down).
    void polygon(const std::vector<std::pair<double, double>>& pts, uint16_t f0, uint16_t f1) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            line(px(a.first), px(a.second), px(b.first), px(b.second), f0, f1);
        }
    }
    // A circle of eight quadratic arcs (each within one octant, so monotonic in y).
    void circle(double cx, double cy, double r, uint16_t f0, uint16_t f1);
    static int32_t px(double v) { return static_cast<int32_t>(v * kUnit + (v >= 0 ? 0.5 : -0.5)); }

    // Sorts and closes the set; call once after adding edges.
    void finish() {
        const uint16_t n = static_cast<uint16_t>(defs.size());
        order.resize(n + 1);
        for (uint16_t i = 0; i < n; ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.begin() + n,
                         [&](uint16_t a, uint16_t b) { return defs[a].yTop < defs[b].yTop; });
        VisEdgeDef sentinel{};
        sentinel.yTop = kVisEdgeSentinelY;
        defs.push_back(sentinel);
        order[n] = n;
        header.defCount = n;
        header.cursor = 0;
        header.minX = static_cast<int16_t>(minX >> kShift);
        header.minY = static_cast<int16_t>(minY >> kShift);
        header.maxX = static_cast<int16_t>(maxX >> kShift);
        header.maxY = static_cast<int16_t>(maxY >> kShift);
    }
    // Moves every coordinate by whole pixels (before finish()).
    void translate(int32_t dxPixels, int32_t dyPixels) {
        for (auto& d : defs) {
            d.xTop += dxPixels * kUnit, d.xBottom += dxPixels * kUnit, d.cx += dxPixels * kUnit;
            d.yTop += dyPixels * kUnit, d.yBottom += dyPixels * kUnit, d.cy += dyPixels * kUnit;
        }
        minX += dxPixels * kUnit, maxX += dxPixels * kUnit, minY += dyPixels * kUnit, maxY += dyPixels * kUnit;
    }
};

inline void EdgeSet::circle(double cx, double cy, double r, uint16_t f0, uint16_t f1) {
    const double kPi = 3.14159265358979323846;
    const int kArcs = 8;
    for (int i = 0; i < kArcs; ++i) {
        const double a0 = 2 * kPi * i / kArcs, a1 = 2 * kPi * (i + 1) / kArcs, am = (a0 + a1) / 2;
        const double rc = r / std::cos(kPi / kArcs); // control point on the tangents' crossing
        curve(px(cx + r * std::cos(a0)), px(cy + r * std::sin(a0)), px(cx + rc * std::cos(am)),
              px(cy + rc * std::sin(am)), px(cx + r * std::cos(a1)), px(cy + r * std::sin(a1)), f0, f1);
    }
}

// Fills an edge set into a canvas.
inline int32_t fill(CanvasHarness& h, EdgeSet& set, FillSet& fills, const Rect16& clip,
                    const VisClipSpans* spans = nullptr) {
    return vis_fillShape(&h.canvas, &clip, &set.header, set.defs.data(), set.order.data(), nullptr, fills.count(),
                         spans, fills.storage.data(), fills.table.data(),
                         fills.matrices.empty() ? nullptr : fills.matrices.data());
}

// A span table built row by row: header, counts, row offsets, spans.
struct SpanTable {
    std::vector<uint8_t> bytes;
    const VisClipSpans* get() const { return reinterpret_cast<const VisClipSpans*>(bytes.data()); }

    void build(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const std::vector<std::vector<VisClipSpan>>& rows) {
        const uint32_t n = static_cast<uint32_t>(rows.size());
        size_t spanCount = 0;
        for (const auto& r : rows) {
            spanCount += r.size();
        }
        const uint32_t countsOffset = sizeof(VisClipSpans);
        const uint32_t rowOffsetsOffset = countsOffset + 4 * n;
        const uint32_t spansOffset = rowOffsetsOffset + 4 * n;
        bytes.assign(spansOffset + spanCount * sizeof(VisClipSpan) + 16, 0);
        VisClipSpans head{{x1, y1, x2, y2}, countsOffset, rowOffsetsOffset};
        std::memcpy(bytes.data(), &head, sizeof(head));
        uint32_t at = spansOffset;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t count = static_cast<uint32_t>(rows[i].size());
            std::memcpy(bytes.data() + countsOffset + 4 * i, &count, 4);
            std::memcpy(bytes.data() + rowOffsetsOffset + 4 * i, &at, 4);
            for (const auto& s : rows[i]) {
                std::memcpy(bytes.data() + at, &s, sizeof(s));
                at += sizeof(s);
            }
        }
    }
};

} // namespace rtest
