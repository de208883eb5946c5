// Pictures for tests: 565 expansion, PNG writer and reader over zlib, comparison and diff output.
//
// PNG layout used here: 8-byte signature, then chunks {u32 big-endian length, 4-byte type, data,
// u32 CRC-32 of type and data}. IHDR (13 bytes: width, height, bit depth, colour type,
// compression 0, filter 0, interlace) comes first; IDAT chunks together hold one zlib stream of
// the rows, each row prefixed by its filter type byte; IEND ends the file.
#include "image_compare.h"
#include "test_paths.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <zlib.h>

namespace swftest {

namespace {
// The fixed eight bytes every PNG file starts with; decodePng refuses data that does not begin
// with them.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kIhdrSize = 13;
// 1<<26 is 67,108,864 pixels. A header whose width times height exceeds this is refused before any
// buffer is sized from it.
constexpr uint64_t kMaxPixels = 1ull << 26; // far beyond any test picture; bounds allocations
// readFile fails on files longer than 256 MiB.
constexpr size_t kMaxFileSize = 256u << 20;

enum ColorType : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };
enum Filter : uint8_t { FilterNone = 0, FilterSub = 1, FilterUp = 2, FilterAverage = 3, FilterPaeth = 4 };

// Samples per pixel, where a palette pixel is one index. Unknown colour types give 0, which makes
// every row size 0.
int channelsOf(uint8_t colorType) {
    switch (colorType) {
    case Grey:
    case Palette:
        return 1;
    case GreyAlpha:
        return 2;
    case Rgb:
        return 3;
    case Rgba:
        return 4;
    default:
        return 0;
    }
}

// The depths PNG allows for each colour type: 16-bit palettes, and colour or alpha types below 8
// bits, are refused.
bool validDepth(uint8_t colorType, uint8_t depth) {
    switch (colorType) {
    case Grey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Palette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case Rgb:
    case GreyAlpha:
    case Rgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Reads a big-endian 32-bit number, the byte order of every PNG length and CRC.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void putBe32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// The CRC covers the type and data but not the length, so it is computed from typeAt, after the
// length is written. An empty chunk such as IEND takes 12 bytes.
void putChunk(Bytes& out, const char type[4], const uint8_t* data, size_t n) {
    putBe32(out, static_cast<uint32_t>(n));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (n)
        out.insert(out.end(), data, data + n);
    uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + n));
    putBe32(out, static_cast<uint32_t>(crc));
}

// Picks whichever of a (left), b (above) and c (upper-left) is closest to a+b-c, with ties going
// to a, then b. With a=10, b=20, c=15: p=15, so pa=5, pb=5, pc=0 and c wins.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters one row (cur, prev may be null for the first row) with the given type into out.
void filterRow(uint8_t type, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    // Bytes outside the row, before the first pixel or above the first row, count as 0. bpp is the
    // byte distance to the same sample of the pixel on the left, and is at least 1.
    for (size_t i = 0; i < n; ++i) {
        int a = i >= bpp ? cur[i - bpp] : 0;
        int b = prev ? prev[i] : 0;
        int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
        int pred = 0;
        switch (type) {
        case FilterSub:
            pred = a;
            break;
        case FilterUp:
            pred = b;
            break;
        case FilterAverage:
            pred = (a + b) / 2;
            break;
        case FilterPaeth:
            pred = paeth(a, b, c);
            break;
        // Type 0 and unknown types predict 0, leaving the bytes unchanged.
        default:
            break;
        }
        // The residual wraps modulo 256, matching the decoder's wrapping addition.
        out[i] = static_cast<uint8_t>(cur[i] - pred);
    }
}

// One pass of the image data: the whole image, or one of the seven Adam7 passes.
struct Pass {
    uint32_t x0, y0, dx, dy; // first pixel and steps in the full image
    uint32_t width, height;  // pixels of this pass (0 when the pass is empty)
    size_t rowBytes;
};

std::vector<Pass> passesOf(uint32_t width, uint32_t height, size_t bitsPerPixel, bool interlaced) {
    // Row 0 is the whole image; rows 1 to 7 are the Adam7 passes as {x0, y0, dx, dy}.
    static constexpr std::array<std::array<uint32_t, 4>, 8> table = {{{0, 0, 1, 1}, // plain
                                                                      {0, 0, 8, 8},
                                                                      {4, 0, 8, 8},
                                                                      {0, 4, 4, 8},
                                                                      {2, 0, 4, 4},
                                                                      {0, 2, 2, 4},
                                                                      {1, 0, 2, 2},
                                                                      {0, 1, 1, 2}}};
    std::vector<Pass> out;
    size_t first = interlaced ? 1 : 0, last = interlaced ? table.size() : 1;
    for (size_t k = first; k < last; ++k) {
        const std::array<uint32_t, 4>& a = table[k];
        Pass p{a[0], a[1], a[2], a[3], 0, 0, 0};
        // Ceiling of (width - x0) / dx. Width 10 in the second pass (x0 4, dx 8) gives (10-4+7)/8
        // = 1 pixel, at x=4; width 4 gives 0, and the pass is skipped.
        p.width = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        p.height = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        // Bits rounded up to whole bytes: 5 pixels of 2 bits take 2 bytes.
        p.rowBytes = (static_cast<size_t>(p.width) * bitsPerPixel + 7) / 8;
        out.push_back(p);
    }
    return out;
}

// Copies pixel si of src to pixel di of dst (dst bits start cleared); pixels of 1, 2 or 4 bits are
// packed most significant first.
void copyPixel(const uint8_t* src, size_t si, uint8_t* dst, size_t di, size_t bitsPerPixel) {
    // Pixels of whole bytes are copied byte for byte.
    if (bitsPerPixel % 8 == 0) {
        size_t n = bitsPerPixel / 8;
        std::copy(src + si * n, src + si * n + n, dst + di * n);
        return;
    }
    size_t sbit = si * bitsPerPixel, dbit = di * bitsPerPixel;
    uint32_t mask = (1u << bitsPerPixel) - 1;
    // A 2-bit pixel with si=5 starts at bit 10, in byte 1, shifted right by 8-2-2 = 4. The value
    // is ORed into the destination, so that must start zeroed.
    uint32_t v = (src[sbit / 8] >> (8 - bitsPerPixel - sbit % 8)) & mask;
    dst[dbit / 8] = static_cast<uint8_t>(dst[dbit / 8] | v << (8 - bitsPerPixel - dbit % 8));
}

// Stores the reason when error is non-null and returns false, so callers can return its result
// directly.
bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

bool readFile(const std::string& path, Bytes& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    // Reading stops once the size passes kMaxFileSize, and the call then fails. An empty file
    // succeeds with no bytes.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        if (out.size() > kMaxFileSize)
            break;
    }
    std::fclose(f);
    return out.size() <= kMaxFileSize;
}

std::string hexColor(const uint8_t* p) {
    char buf[16];
    // RGBA as eight hex digits, for example "#FF0000FF" for opaque red.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
    return buf;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Images and 565 frames
// ---------------------------------------------------------------------------------------------

Image::Image(uint32_t w, uint32_t h, bool alpha) : width(w), height(h), hasAlpha(alpha) {
    // Every pixel starts opaque black: colour 0, alpha 255.
    rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
}

void Image::set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void Image::fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            set(x, y, r, g, b, a);
}

void expand565(uint16_t pixel, uint8_t& r, uint8_t& g, uint8_t& b) {
    // Each channel's top bits are repeated into its low bits, so the full range maps to 0..255.
    // Red 31 gives 0xF8|0x07 = 255, and green 63 gives 0xFC|0x03 = 255.
    uint8_t r5 = pixel >> 11, g6 = (pixel >> 5) & 0x3F, b5 = pixel & 0x1F;
    r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}

uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
    // Truncates each channel to its top 5 or 6 bits, without rounding.
    return static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

Image imageFrom565(const Frame565& f) {
    Image img(f.width, f.height, f.alpha != nullptr);
    // A zero pitch means rows packed at width*2 bytes, and a zero alpha pitch means width bytes.
    // Without an alpha plane the image is opaque and hasAlpha is false.
    size_t pitch = f.pitchBytes ? f.pitchBytes : static_cast<size_t>(f.width) * 2;
    size_t alphaPitch = f.alphaPitch ? f.alphaPitch : f.width;
    // Pixels are read with memcpy: a pitch that is not a multiple of 2 must not mean a misaligned
    // 16-bit load.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(f.pixels);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = base + y * pitch;
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t* p = img.at(x, y);
            uint16_t px;
            std::memcpy(&px, row + x * 2, sizeof px);
            expand565(px, p[0], p[1], p[2]);
            p[3] = f.alpha ? f.alpha[y * alphaPitch + x] : 255;
        }
    }
    return img;
}

Image quantizeTo565(const Image& img) {
    Image out = img;
    // Sends each pixel through pack565 and expand565, giving the colours a 565 frame would show:
    // 0x7F becomes 0x78 and expands to 0x7B. Alpha is unchanged.
    for (size_t i = 0; i + 3 < out.rgba.size(); i += 4)
        expand565(pack565(out.rgba[i], out.rgba[i + 1], out.rgba[i + 2]), out.rgba[i], out.rgba[i + 1],
                  out.rgba[i + 2]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// PNG writing
// ---------------------------------------------------------------------------------------------

size_t PngRaw::rowBytes() const {
    // Unfiltered bytes of one full row, rounded up: width 5, grey at depth 2 gives 10 bits, which
    // take 2 bytes.
    return (static_cast<size_t>(width) * channelsOf(colorType) * bitDepth + 7) / 8;
}

Bytes encodePngRaw(const PngRaw& p) {
    size_t rowBytes = p.rowBytes();
    size_t bitsPerPixel = static_cast<size_t>(channelsOf(p.colorType)) * p.bitDepth;
    // Formats below 8 bits per pixel filter against the previous byte, so bpp is never below 1.
    size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
    // The number of rows the pixel data fully holds, capped at height; with rowBytes 0, every row
    // is taken.
    size_t rows = rowBytes ? std::min<size_t>(p.height, p.pixels.size() / rowBytes) : p.height;
    Bytes filtered;
    size_t rowIndex = 0; // counts rows over all passes, for PngRaw::filters
    // Passes with no pixels are left out entirely, with no filter byte, as the decoder expects.
    for (const Pass& pass : passesOf(p.width, p.height, bitsPerPixel, p.interlace != 0)) {
        if (pass.width == 0 || pass.height == 0)
            continue;
        Bytes prevRow, cur(pass.rowBytes), candidate(pass.rowBytes), best(pass.rowBytes);
        for (uint32_t r = 0; r < pass.height; ++r, ++rowIndex) {
            size_t y = pass.y0 + static_cast<size_t>(r) * pass.dy;
            if (y >= rows)
                break; // short pixel data: the file is written short, as asked
            // cur is cleared because copyPixel ORs pixels below 8 bits into it.
            std::fill(cur.begin(), cur.end(), 0);
            for (uint32_t i = 0; i < pass.width; ++i)
                copyPixel(&p.pixels[y * rowBytes], pass.x0 + static_cast<size_t>(i) * pass.dx, cur.data(), i,
                          bitsPerPixel);
            // prev is null for the first row of each pass, since prevRow is made afresh for each
            // pass.
            const uint8_t* prev = prevRow.empty() ? nullptr : prevRow.data();
            uint8_t type = 0;
            // A listed filter is used as given, even one outside 0 to 4, which filterRow then
            // treats as no prediction.
            if (rowIndex < p.filters.size()) {
                type = p.filters[rowIndex];
                filterRow(type, cur.data(), prev, pass.rowBytes, bpp, best.data());
            } else {
                // Adaptive: the filter with the smallest sum of absolute signed residuals.
                uint64_t bestScore = UINT64_MAX;
                for (uint8_t t = FilterNone; t <= FilterPaeth; ++t) {
                    filterRow(t, cur.data(), prev, pass.rowBytes, bpp, candidate.data());
                    uint64_t score = 0;
                    for (uint8_t v : candidate)
                        score += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v)));
                    // The strict < keeps the earliest type on a tie. Swapping gives best the
                    // winning residuals and gives candidate a buffer that the next filterRow
                    // overwrites in full.
                    if (score < bestScore) {
                        bestScore = score;
                        type = t;
                        best.swap(candidate);
                    }
                }
            }
            filtered.push_back(type);
            filtered.insert(filtered.end(), best.begin(), best.end());
            // The unfiltered row becomes the row above for the next row of the pass.
            prevRow = cur;
        }
    }

    uLongf zsize = compressBound(static_cast<uLong>(filtered.size()));
    Bytes z(zsize);
    // Compresses at level 9. A failed compression returns empty bytes, which writePng reports as a
    // failure.
    if (compress2(z.data(), &zsize, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK)
        return {};
    z.resize(zsize);

    Bytes out(kPngSignature, kPngSignature + 8);
    Bytes ihdr;
    putBe32(ihdr, p.width);
    putBe32(ihdr, p.height);
    ihdr.push_back(p.bitDepth);
    ihdr.push_back(p.colorType);
    ihdr.push_back(0); // deflate
    ihdr.push_back(0); // adaptive filtering
    ihdr.push_back(p.interlace);
    putChunk(out, "IHDR", ihdr.data(), ihdr.size());
    if (!p.palette.empty())
        putChunk(out, "PLTE", p.palette.data(), p.palette.size());
    if (!p.transparency.empty())
        putChunk(out, "tRNS", p.transparency.data(), p.transparency.size());
    // idatChunkSize splits the stream: 1000 bytes with a size of 300 make chunks of 300, 300, 300
    // and 100. With 0 the stream goes in one chunk, and the max with 1 keeps the step from being
    // 0.
    size_t step = p.idatChunkSize ? p.idatChunkSize : std::max<size_t>(z.size(), 1);
    for (size_t at = 0; at < z.size(); at += step)
        putChunk(out, "IDAT", z.data() + at, std::min(step, z.size() - at));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

Bytes encodePng(const Image& img) {
    PngRaw p;
    p.width = img.width;
    p.height = img.height;
    p.colorType = img.hasAlpha ? Rgba : Rgb;
    if (img.hasAlpha) {
        p.pixels = img.rgba;
    } else {
        p.pixels.reserve(static_cast<size_t>(img.width) * img.height * 3);
        // Images without alpha are written as 3-byte RGB, with each alpha byte left out.
        for (size_t i = 0; i + 3 < img.rgba.size(); i += 4)
            p.pixels.insert(p.pixels.end(), img.rgba.begin() + i, img.rgba.begin() + i + 3);
    }
    return encodePngRaw(p);
}

bool writePng(const std::string& path, const Image& img) {
    Bytes data = encodePng(img);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Succeeds only when the whole encoding was written, the close succeeded and the encoding was
    // not empty. A failed encode still leaves an empty file at path.
    return std::fclose(f) == 0 && ok && !data.empty();
}

// ---------------------------------------------------------------------------------------------
// PNG reading
// ---------------------------------------------------------------------------------------------

bool decodePng(const Bytes& data, Image& out, std::string* error) {
    if (data.size() < 8 || !std::equal(kPngSignature, kPngSignature + 8, data.begin()))
        return fail(error, "not a PNG file (signature)");
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colorType = 0;
    bool haveHeader = false, haveEnd = false, interlaced = false;
    Bytes palette, trns, idat;
    size_t pos = 8;
    while (pos < data.size()) {
        // Each chunk needs at least 12 bytes: its length, type and CRC.
        if (data.size() - pos < 12)
            return fail(error, "truncated chunk header at offset " + std::to_string(pos));
        uint32_t len = be32(&data[pos]);
        // Written as a subtraction from the remaining size, so a huge length cannot overflow pos +
        // 12 + len.
        if (len > data.size() - pos - 12)
            return fail(error, "chunk length " + std::to_string(len) + " runs past the end");
        std::string type(reinterpret_cast<const char*>(&data[pos + 4]), 4);
        const uint8_t* body = &data[pos + 8];
        uint32_t crc = be32(body + len);
        // The CRC covers the type and data. A bad CRC in any chunk, even one that is otherwise
        // ignored, fails the decode.
        if (static_cast<uint32_t>(crc32(0L, &data[pos + 4], static_cast<uInt>(len + 4))) != crc)
            return fail(error, "bad CRC in chunk " + type);
        pos += 12 + static_cast<size_t>(len);
        if (!haveHeader && type != "IHDR")
            return fail(error, "first chunk is " + type + ", not IHDR");
        if (type == "IHDR") {
            if (haveHeader || len != kIhdrSize)
                return fail(error, "bad IHDR");
            width = be32(body);
            height = be32(body + 4);
            depth = body[8];
            colorType = body[9];
            // Zero sizes, and sizes above kMaxPixels pixels, are refused before any size is
            // derived from them.
            if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height > kMaxPixels)
                return fail(error,
                            "unsupported size " + std::to_string(width) + "x" + std::to_string(height));
            if (!validDepth(colorType, depth))
                return fail(error, "bad colour type " + std::to_string(colorType) + " with depth " +
                                       std::to_string(depth));
            if (body[10] != 0 || body[11] != 0)
                return fail(error, "unknown compression or filter method");
            // 0 is no interlace and 1 is Adam7.
            if (body[12] > 1)
                return fail(error, "unknown interlace method");
            interlaced = body[12] == 1;
            haveHeader = true;
        } else if (type == "PLTE") {
            // 1 to 256 entries of 3 bytes.
            if (len % 3 != 0 || len == 0 || len > 768)
                return fail(error, "bad PLTE length");
            // A later PLTE replaces an earlier one, and the same holds for tRNS.
            palette.assign(body, body + len);
        } else if (type == "tRNS") {
            trns.assign(body, body + len);
        } else if (type == "IDAT") {
            // IDAT chunks may come split; their data is joined into one zlib stream.
            idat.insert(idat.end(), body, body + len);
        } else if (type == "IEND") {
            // Data after IEND is ignored.
            haveEnd = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return fail(error, "unknown critical chunk " + type);
        }
    }
    if (!haveEnd)
        return fail(error, "no IEND chunk");
    // For other colour types PLTE is optional and is ignored.
    if (colorType == Palette && palette.empty())
        return fail(error, "palette image without PLTE");

    int channels = channelsOf(colorType);
    size_t bitsPerPixel = static_cast<size_t>(channels) * depth;
    size_t rowBytes = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
    size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
    std::vector<Pass> passes = passesOf(width, height, bitsPerPixel, interlaced);
    uint64_t rawSize = 0;
    // Each pass row is its bytes plus one filter byte: a 10x10 RGB image at depth 8, not
    // interlaced, needs (30+1)*10 = 310 bytes.
    for (const Pass& pass : passes)
        if (pass.width && pass.height)
            rawSize += static_cast<uint64_t>(pass.rowBytes + 1) * pass.height;
    // deflate cannot expand more than about 1032 to 1: a header promising far more pixels than
    // the data can hold is refused before the buffer is made.
    if (rawSize > static_cast<uint64_t>(idat.size()) * 1032 + 1024)
        return fail(error,
                    "image data too short for " + std::to_string(width) + "x" + std::to_string(height));
    Bytes raw(static_cast<size_t>(rawSize));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return fail(error, "zlib initialisation failed");
    zs.next_in = idat.data();
    zs.avail_in = static_cast<uInt>(idat.size());
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    // One inflate call with the whole output buffer; the stream must end exactly at rawSize.
    int zr = inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (zr != Z_STREAM_END || produced != raw.size())
        return fail(error, produced < raw.size() ? "image data too short or damaged" : "image data too long");

    // Unfilter each pass's rows in place (the filter byte stays in front of its row), then place
    // the pass's pixels into the packed full-size rows.
    Bytes packed(rowBytes * height, 0);
    // at is the offset in raw of the current pass's block of rows.
    size_t at = 0;
    for (const Pass& pass : passes) {
        if (pass.width == 0 || pass.height == 0)
            continue;
        for (uint32_t r = 0; r < pass.height; ++r) {
            uint8_t* row = &raw[at + r * (pass.rowBytes + 1)];
            uint8_t type = row[0];
            uint8_t* cur = row + 1;
            // prev points at the row above in raw, which has already been unfiltered in place; the
            // first row of each pass has none.
            const uint8_t* prev = r ? cur - (pass.rowBytes + 1) : nullptr;
            for (size_t i = 0; i < pass.rowBytes; ++i) {
                int a = i >= bpp ? cur[i - bpp] : 0;
                int b = prev ? prev[i] : 0;
                int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
                switch (type) {
                case FilterNone:
                    break;
                case FilterSub:
                    cur[i] = static_cast<uint8_t>(cur[i] + a);
                    break;
                case FilterUp:
                    cur[i] = static_cast<uint8_t>(cur[i] + b);
                    break;
                case FilterAverage:
                    cur[i] = static_cast<uint8_t>(cur[i] + (a + b) / 2);
                    break;
                case FilterPaeth:
                    cur[i] = static_cast<uint8_t>(cur[i] + paeth(a, b, c));
                    break;
                default:
                    // An unknown filter type fails the decode, and out is left untouched.
                    return fail(error,
                                "bad filter type " + std::to_string(type) + " in row " + std::to_string(r));
                }
            }
            // Places the pass row into the full image. packed starts zeroed because copyPixel ORs
            // pixels into it.
            size_t y = pass.y0 + static_cast<size_t>(r) * pass.dy;
            for (uint32_t i = 0; i < pass.width; ++i)
                copyPixel(cur, i, &packed[y * rowBytes], pass.x0 + static_cast<size_t>(i) * pass.dx,
                          bitsPerPixel);
        }
        at += (pass.rowBytes + 1) * pass.height;
    }

    // Sample n of a row, at full precision (16-bit samples as 0..65535).
    auto sample = [&](const uint8_t* row, size_t n) -> uint32_t {
        // 16-bit samples are big-endian.
        if (depth == 16)
            return static_cast<uint32_t>(row[2 * n]) << 8 | row[2 * n + 1];
        if (depth == 8)
            return row[n];
        size_t bit = n * depth;
        // Samples below 8 bits are packed most significant first: the fourth 2-bit sample (n=3) is
        // bits 1..0 of byte 0.
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    auto to8 = [&](uint32_t v) -> uint8_t {
        if (depth == 16)
            return static_cast<uint8_t>(v >> 8);
        if (depth == 8)
            return static_cast<uint8_t>(v);
        // Values below 8 bits scale to 0..255: at depth 2, 1 gives 85 and 3 gives 255; at depth 1,
        // 1 gives 255.
        return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
    };
    auto trnsKey = [&](int i) -> uint32_t {
        // tRNS keys are 16-bit big-endian and are compared with the full-precision sample, before
        // to8, so a 16-bit key matches exactly.
        return static_cast<uint32_t>(trns[2 * i]) << 8 | trns[2 * i + 1];
    };

    // A tRNS chunk gives the image alpha even for grey, RGB and palette types.
    Image img(width, height, colorType == GreyAlpha || colorType == Rgba || !trns.empty());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &packed[y * rowBytes];
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = img.at(x, y);
            switch (colorType) {
            case Grey: {
                uint32_t v = sample(row, x);
                p[0] = p[1] = p[2] = to8(v);
                // With a tRNS key, a grey pixel equal to it becomes fully transparent, and the
                // others keep alpha 255.
                if (trns.size() >= 2 && v == trnsKey(0))
                    p[3] = 0;
                break;
            }
            case Rgb: {
                uint32_t r = sample(row, 3 * x), g = sample(row, 3 * x + 1), b = sample(row, 3 * x + 2);
                p[0] = to8(r);
                p[1] = to8(g);
                p[2] = to8(b);
                if (trns.size() >= 6 && r == trnsKey(0) && g == trnsKey(1) && b == trnsKey(2))
                    p[3] = 0;
                break;
            }
            case Palette: {
                uint32_t i = sample(row, x);
                // An index past the end of the palette fails the decode.
                if (i * 3 + 2 >= palette.size())
                    return fail(error, "palette index " + std::to_string(i) + " past the palette");
                p[0] = palette[i * 3];
                p[1] = palette[i * 3 + 1];
                p[2] = palette[i * 3 + 2];
                // tRNS holds one alpha per palette index; indexes past its end are opaque.
                p[3] = i < trns.size() ? trns[i] : 255;
                break;
            }
            case GreyAlpha:
                p[0] = p[1] = p[2] = to8(sample(row, 2 * x));
                p[3] = to8(sample(row, 2 * x + 1));
                break;
            default: // Rgba
                for (int c = 0; c < 4; ++c)
                    p[c] = to8(sample(row, 4 * x + c));
                break;
            }
        }
    }
    // out is replaced only on success.
    out = std::move(img);
    return true;
}

bool readPng(const std::string& path, Image& out, std::string* error) {
    Bytes data;
    if (!readFile(path, data))
        return fail(error, "cannot read " + path);
    return decodePng(data, out, error);
}

// ---------------------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------------------

CompareResult compareImages(const Image& actual, const Image& expected, int tolerance) {
    CompareResult r;
    if (actual.width != expected.width || actual.height != expected.height) {
        // When the sizes differ, every pixel of the larger picture counts as differing, and the
        // largest difference is 255.
        r.differing = std::max(static_cast<size_t>(actual.width) * actual.height,
                               static_cast<size_t>(expected.width) * expected.height);
        r.maxDelta = 255;
        r.message = "size differs: actual " + std::to_string(actual.width) + "x" +
                    std::to_string(actual.height) + ", expected " + std::to_string(expected.width) + "x" +
                    std::to_string(expected.height);
        return r;
    }
    bool first = true;
    for (uint32_t y = 0; y < actual.height; ++y)
        for (uint32_t x = 0; x < actual.width; ++x) {
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            int d = 0;
            // A pixel's difference is its largest channel difference, alpha included.
            for (int c = 0; c < 4; ++c)
                d = std::max(d, std::abs(a[c] - e[c]));
            r.maxDelta = std::max(r.maxDelta, d);
            // Only differences above the tolerance count. With tolerance 2 a pixel off by 3 counts
            // and one off by 2 does not, though it still raises maxDelta.
            if (d > tolerance) {
                ++r.differing;
                // The message names the first differing pixel in row order.
                if (first) {
                    first = false;
                    r.message = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): actual " +
                                hexColor(a) + ", expected " + hexColor(e);
                }
            }
        }
    r.same = r.differing == 0;
    if (r.same) {
        r.message.clear();
    } else {
        // The count and tolerance are placed in front of the first-pixel detail.
        r.message = std::to_string(r.differing) + " of " +
                    std::to_string(static_cast<size_t>(actual.width) * actual.height) +
                    " pixels differ by more than " + std::to_string(tolerance) +
                    " (largest channel difference " + std::to_string(r.maxDelta) + "); " + r.message;
    }
    return r;
}

Image diffImage(const Image& actual, const Image& expected, int tolerance) {
    // The diff spans both pictures.
    uint32_t w = std::max(actual.width, expected.width), h = std::max(actual.height, expected.height);
    Image d(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            bool inA = x < actual.width && y < actual.height, inE = x < expected.width && y < expected.height;
            // Pixels inside only one of the two pictures are marked magenta.
            if (!inA || !inE) {
                d.set(x, y, 255, 0, 255);
                continue;
            }
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            int delta = 0;
            for (int c = 0; c < 4; ++c)
                delta = std::max(delta, std::abs(a[c] - e[c]));
            // Red marks pixels beyond the tolerance; yellow marks pixels that differ but stay
            // within it.
            if (delta > tolerance) {
                d.set(x, y, 255, 0, 0);
            } else if (delta > 0) {
                d.set(x, y, 255, 255, 0);
            } else {
                // Equal pixels show the expected colour as dim grey: red, green and blue weighted
                // 3:6:1, quartered and lifted by 0x40. Black gives 64 and white gives 64+63 = 127,
                // so no grey pixel has a channel at 255 as the marks do.
                uint8_t grey = static_cast<uint8_t>(0x40 + (e[0] * 3 + e[1] * 6 + e[2]) / 10 / 4);
                d.set(x, y, grey, grey, grey);
            }
        }
    return d;
}

CompareResult compareWithReference(const Image& actual, const std::string& referencePath,
                                   const CompareOptions& options) {
    namespace fs = std::filesystem;
    fs::path ref = referencePath;
    // Relative reference paths are taken from sourceDir().
    if (ref.is_relative())
        ref = fs::path(sourceDir()) / ref;
    std::string stem = ref.filename().string();
    // Only a trailing ".png" is dropped: "button.png" gives "button.actual.png" and
    // "button.diff.png".
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0)
        stem.resize(stem.size() - 4);
    // Outputs go next to the reference unless outputDir is set.
    fs::path dir = options.outputDir.empty() ? ref.parent_path() : fs::path(options.outputDir);
    fs::path actualPath = dir / (stem + ".actual.png");
    fs::path diffPath = dir / (stem + ".diff.png");

    Image expected;
    std::string error;
    CompareResult r;
    // An unreadable reference counts every pixel as differing. The actual picture is written so it
    // can become the reference.
    if (!readPng(ref.string(), expected, &error)) {
        bool wrote = writePng(actualPath.string(), actual);
        r.differing = static_cast<size_t>(actual.width) * actual.height;
        r.message = "reference " + ref.string() + " unusable (" + error + "); " +
                    (wrote ? "wrote " + actualPath.string() + ": look at it, then commit it as the reference"
                           : "could not write " + actualPath.string());
        return r;
    }
    r = compareImages(actual, expected, options.tolerance);
    std::error_code ec;
    // On a match, actual and diff files left from an earlier run are removed, and the error for a
    // missing file is ignored through ec.
    if (r.same) {
        fs::remove(actualPath, ec);
        fs::remove(diffPath, ec);
        return r;
    }
    // On a mismatch both pictures are written, and the message says where they went or that
    // writing failed.
    bool wroteActual = writePng(actualPath.string(), actual);
    bool wroteDiff = writePng(diffPath.string(), diffImage(actual, expected, options.tolerance));
    r.message = "picture differs from " + ref.string() + ": " + r.message + "; " +
                (wroteActual && wroteDiff
                     ? "wrote " + actualPath.string() + " and " + diffPath.string()
                     : std::string("could not write the actual and diff pictures in ") + dir.string());
    return r;
}

} // namespace swftest
