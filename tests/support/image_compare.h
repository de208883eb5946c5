// Pictures for tests: RGB565 frames to 8-bit images, PNG writing and reading, and comparison with
// reference PNGs kept in the source tree.
//
// Typical use in a rendering test:
//   swftest::Image img = swftest::imageFrom565({pixels, 320, 240, pitchBytes, alphaPlane, 320});
//   auto r = swftest::compareWithReference(img, "tests/engine/render/ref/gradient.png");
//   (a third argument, swftest::CompareOptions::withTolerance(2), allows a per-channel tolerance)
//   EXPECT_TRUE(r.same) << r.message;
// On a mismatch gradient.actual.png and gradient.diff.png are written beside the reference (or in
// CompareOptions::outputDir); a missing reference writes only the actual picture, for a person to
// look at and then commit as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace swftest {

using Bytes = std::vector<uint8_t>;

// An 8-bit RGBA picture, rows top to bottom, 4 bytes per pixel, no padding. hasAlpha says whether
// the alpha channel carries information (it is 255 everywhere otherwise) and selects RGBA or RGB
// when written as PNG.
struct Image {
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;

    Image() = default;
    Image(uint32_t w, uint32_t h, bool alpha = false);
    uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(uint32_t x, uint32_t y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

// A view of an RGB565 frame as the renderer leaves it. pitchBytes is the distance between rows
// (0 = width * 2). alpha, when not null, is an 8-bit plane with alphaPitch bytes per row
// (0 = width).
struct Frame565 {
    const uint16_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    uint32_t pitchBytes = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaPitch = 0;
};

// 565 -> 8 bits per channel by bit replication (0x1F -> 0xFF, 0x10 -> 0x84).
void expand565(uint16_t pixel, uint8_t& r, uint8_t& g, uint8_t& b);
// 8 bits per channel -> 565 by truncation, as the renderer stores colours.
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b);
Image imageFrom565(const Frame565& frame);
// The picture as a 565 frame would hold it (each channel truncated and expanded again), so an
// 8-bit reference can be compared exactly with a 565 rendering.
Image quantizeTo565(const Image& img);

// PNG writing: 8-bit RGB (colour type 2) or RGBA (6) by hasAlpha, rows filtered adaptively.
Bytes encodePng(const Image& img);
bool writePng(const std::string& path, const Image& img);

// Low-level PNG writer for decoder tests: any colour type and bit depth, given filters, split
// IDAT chunks, palette and transparency chunks. Nothing is checked: odd combinations are written
// as asked.
struct PngRaw {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 8;
    uint8_t colorType = 6;        // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    uint8_t interlace = 0;        // 1: the rows are written as the seven Adam7 passes
    Bytes pixels;                 // unfiltered packed rows, rowBytes() each
    std::vector<uint8_t> filters; // filter type per written row, passes in order (0..4); missing = adaptive
    Bytes palette;                // PLTE payload (RGB triples); empty = no PLTE chunk
    Bytes transparency;           // tRNS payload; empty = no tRNS chunk
    size_t idatChunkSize = 0;     // split the compressed data into IDAT chunks of this size (0 = one)
    size_t rowBytes() const;
};
Bytes encodePngRaw(const PngRaw& p);

// PNG reading: plain and Adam7-interlaced PNGs of every colour type, bit depths 1 to 16, with PLTE
// and tRNS (16-bit samples keep their high byte). CRCs are checked. Returns false with a reason in *error
// for anything else, including damaged files.
bool decodePng(const Bytes& data, Image& out, std::string* error = nullptr);
bool readPng(const std::string& path, Image& out, std::string* error = nullptr);

struct CompareOptions {
    int tolerance = 0;     // largest allowed difference per channel (R, G, B, A)
    std::string outputDir; // where .actual/.diff pictures go; empty = beside the reference

    static CompareOptions withTolerance(int t) {
        CompareOptions o;
        o.tolerance = t;
        return o;
    }
};

struct CompareResult {
    bool same = false;
    size_t differing = 0; // pixels beyond the tolerance (all pixels when the sizes differ)
    int maxDelta = 0;     // largest channel difference seen
    std::string message;  // empty when same
};

// Pixel-by-pixel comparison; the message names the first differing pixel.
CompareResult compareImages(const Image& actual, const Image& expected, int tolerance = 0);
// A picture showing where two images differ: pixels beyond the tolerance in red, pixels that
// differ within it in yellow, equal pixels as a dim grey copy of the expected picture, pixels
// outside one of the two images in magenta.
Image diffImage(const Image& actual, const Image& expected, int tolerance = 0);
// Compares with a reference PNG. A relative path is taken from the source tree (sourcePath()).
// On a mismatch writes <name>.actual.png and <name>.diff.png (name = the reference's file name
// without .png) beside the reference or in options.outputDir and says so in the message; a
// missing or unreadable reference writes <name>.actual.png only. On a match stale
// .actual/.diff files of that reference are removed.
CompareResult compareWithReference(const Image& actual, const std::string& referencePath,
                                   const CompareOptions& options = {});

} // namespace swftest
