// Test fixtures for strokes and bitmap fills: shape render records with their edges and style
// changes laid out as the preparation lays them out, and bitmap records with their pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vis_types.h"

namespace rtest {

// A ShapeRenderRecord followed by its ShapeEdges and StyleChanges (offsets from the record).
struct StrokeRecord {
    std::vector<ShapeEdge> edges;
    std::vector<StyleChange> changes;
    std::vector<uint8_t> bytes;

    // Coordinates in 1/16 pixel.
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        edges.push_back(ShapeEdge{1, 4, x0, y0, (x0 + x1) / 2, (y0 + y1) / 2, x1, y1});
    }
    void curve(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1) {
        edges.push_back(ShapeEdge{0, 4, x0, y0, cx, cy, x1, y1});
    }
    // Ends the current run of edges with a line style (0xFFFF: not stroked).
    void style(uint16_t lineStyle) {
        StyleChange c{};
        c.endIndex = static_cast<uint32_t>(edges.size());
        c.fillStyle0 = 0xFFFF;
        c.fillStyle1 = 0xFFFF;
        c.lineStyle = lineStyle;
        changes.push_back(c);
    }
    const ShapeRenderRecord* build() {
        ShapeRenderRecord r{};
        r.edgeCount = static_cast<uint32_t>(edges.size());
        r.styleChangeCount = static_cast<uint32_t>(changes.size());
        r.edgesOffset = sizeof(ShapeRenderRecord);
        r.styleChangesOffset = static_cast<uint32_t>(r.edgesOffset + edges.size() * sizeof(ShapeEdge));
        bytes.assign(r.styleChangesOffset + changes.size() * sizeof(StyleChange), 0);
        std::memcpy(bytes.data(), &r, sizeof(r));
        if (!edges.empty()) {
            std::memcpy(bytes.data() + r.edgesOffset, edges.data(), edges.size() * sizeof(ShapeEdge));
        }
        if (!changes.empty()) {
            std::memcpy(bytes.data() + r.styleChangesOffset, changes.data(),
                        changes.size() * sizeof(StyleChange));
        }
        return reinterpret_cast<const ShapeRenderRecord*>(bytes.data());
    }
};

// A bitmap record with its pixels after the header, as the bitmap parsers store them.
struct BitmapRecord {
    std::vector<uint8_t> bytes; // 8-aligned through the vector's allocation

    VisBitmapRecord* get() { return reinterpret_cast<VisBitmapRecord*>(bytes.data()); }

    // RGB565 pixels, row after row.
    void make565(uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels, uint16_t type = 275) {
        VisBitmapRecord r{};
        r.type = type;
        r.pixelOffset = sizeof(VisBitmapRecord);
        r.pixelBytes = static_cast<uint32_t>(pixels.size() * 2);
        r.width = w;
        r.height = h;
        bytes.assign(sizeof(VisBitmapRecord) + pixels.size() * 2, 0);
        std::memcpy(bytes.data(), &r, sizeof(r));
        std::memcpy(bytes.data() + sizeof(r), pixels.data(), pixels.size() * 2);
        get()->pixels = bytes.data() + sizeof(r);
    }
    // Premultiplied pixels with alpha: {alpha, colour} pairs.
    void makeAlpha(uint16_t w, uint16_t h, const std::vector<std::pair<uint8_t, uint16_t>>& pixels,
                   uint16_t type = 291) {
        VisBitmapRecord r{};
        r.type = type;
        r.pixelOffset = sizeof(VisBitmapRecord);
        r.pixelBytes = static_cast<uint32_t>(pixels.size() * 3);
        r.width = w;
        r.height = h;
        r.hasAlpha = 1;
        bytes.assign(sizeof(VisBitmapRecord) + pixels.size() * 3, 0);
        std::memcpy(bytes.data(), &r, sizeof(r));
        uint8_t* p = bytes.data() + sizeof(r);
        for (const auto& [a, c] : pixels) {
            *p++ = a;
            *p++ = static_cast<uint8_t>(c & 0xFF);
            *p++ = static_cast<uint8_t>(c >> 8);
        }
        get()->pixels = bytes.data() + sizeof(r);
    }
};

inline VisBitmapFill bitmapFill(VisBitmapRecord* record, bool clipped, uint8_t alpha = 255,
                                uint8_t matrixIndex = 0) {
    VisBitmapFill f{};
    f.head.kind = kVisFillBitmap;
    f.alpha = alpha;
    f.clipped = clipped ? 1 : 0;
    f.matrixIndex = matrixIndex;
    f.bitmapId = 0xFFFF;
    f.runTimeBitmap = 1;
    f.runTimeBitmapRef = record;
    return f;
}

} // namespace rtest
