// A small GIF writer for the decoder tests: LZW encoding of index rows, interlaced row order,
// graphic control extensions, global and local colour tables.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "images_fixture.h"

namespace imgtest {

struct GifFrame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;   // width x height, rows top to bottom
    bool interlace = false;
    Bytes localPalette;             // RGB triples; size a power of two (2..256) or empty
    bool control = false;           // write a graphic control extension before the image
    bool transparentFlag = false;
    uint8_t transparentIndex = 0;
    // Pixel values are written unchanged as codes, so each index should be below 1 << minCodeSize,
    // which is also the clear code.
    uint8_t minCodeSize = 8;
};

struct LzwBits {
    Bytes out;
    uint32_t bits = 0;
    void put(uint32_t v, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i, ++bits) {
            if (bits % 8 == 0) {
                out.push_back(0);
            }
            // Codes are packed least significant bit first, and a zero byte is appended whenever
            // the bit count reaches a byte boundary; for example put(5, 3) at bits 0 sets bits 0
            // and 2 of a new byte, giving 0x05.
            out.back() |= static_cast<uint8_t>(((v >> i) & 1) << (bits % 8));
        }
    }
};

// Greedy LZW: the dictionary maps a (prefix code, next pixel) pair to its code, and the current
// prefix grows while a pair is found. Output starts with a clear code and ends with the end code,
// clear + 1. For an empty pixel list only these two codes are written.
inline Bytes lzwEncode(const std::vector<uint8_t>& pixels, uint32_t minSize)
{
    LzwBits w;
    const uint32_t clear = 1u << minSize;
    // The first free code is clear + 2 because clear and end take the two codes after the roots;
    // with minSize 2 that gives clear 4, end 5, next 6 and a first code width of 3 bits.
    uint32_t next = clear + 2, size = minSize + 1;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
    w.put(clear, size);
    if (pixels.empty()) {
        w.put(clear + 1, size);
        return w.out;
    }
    uint32_t prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto it = dict.find({prefix, pixels[i]});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        w.put(prefix, size);
        // Once 4096 codes exist nothing more is added; instead a clear code is written at the
        // current width and the dictionary, next code and width return to their starting values.
        if (next < 4096) {
            dict[{prefix, pixels[i]}] = next++;
            // The width grows when next passes 1 << size; at width 3 this happens right after code
            // 8 is assigned, so the following code is written in 4 bits. The width never exceeds
            // 12.
            if (next > (1u << size) && size < 12) {
                ++size;
            }
        } else {
            w.put(clear, size);
            dict.clear();
            next = clear + 2;
            size = minSize + 1;
        }
        // The pixel that ended the match starts the next string.
        prefix = pixels[i];
    }
    // Flushes the last pending string, then ends the stream.
    w.put(prefix, size);
    w.put(clear + 1, size);
    return w.out;
}

inline void putLe16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Returns the smallest n with 2 << n >= entries, the 3-bit field meaning 2^(n+1) table entries; 2
// entries give 0, 4 give 1, 256 give 7.
inline uint8_t tableBits(size_t entries)
{
    uint8_t n = 0;
    while ((2u << n) < entries) {
        ++n;
    }
    return n;
}

// Splits data into sub-blocks of at most 255 bytes, each preceded by its length, followed by a
// zero terminator; 600 bytes become blocks of 255, 255 and 90, and empty data gives only the
// terminator.
inline void putSubBlocks(Bytes& f, const Bytes& data)
{
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    f.push_back(0);
}

// The frame's rows in file order (interlaced passes when asked).
inline std::vector<uint8_t> fileOrder(const GifFrame& fr)
{
    if (!fr.interlace) {
        return fr.indices;
    }
    std::vector<uint8_t> out;
    // Pass rows: 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, .... For height 4 the order is 0, 2,
    // 1, 3, since the second pass starts at row 4.
    const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
        for (uint32_t y = start[p]; y < fr.height; y += step[p]) {
            out.insert(out.end(), fr.indices.begin() + y * fr.width, fr.indices.begin() + (y + 1) * fr.width);
        }
    }
    return out;
}

// A frame whose image data is given as is (codes made by the test).
inline Bytes gifFile(uint16_t sw, uint16_t sh, const Bytes& globalPalette, const std::vector<GifFrame>& frames,
                     const std::vector<Bytes>* rawData = nullptr)
{
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    putLe16(f, sw);
    putLe16(f, sh);
    // Sets the global table flag with its size bits; colour resolution and sort bits stay zero,
    // followed by background index 0 and aspect 0.
    f.push_back(globalPalette.empty() ? 0 : static_cast<uint8_t>(0x80 | tableBits(globalPalette.size() / 3)));
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), globalPalette.begin(), globalPalette.end());
    for (size_t k = 0; k < frames.size(); ++k) {
        const GifFrame& fr = frames[k];
        if (fr.control) {
            // Graphic control extension: label 0xF9, block size 4, packed byte holding only the
            // transparency flag, delay 10 as little-endian 16-bit, transparent index, terminator.
            Bytes gce = {0x21, 0xF9, 4, static_cast<uint8_t>(fr.transparentFlag ? 1 : 0), 10, 0, fr.transparentIndex, 0};
            f.insert(f.end(), gce.begin(), gce.end());
        }
        f.push_back(0x2C);
        putLe16(f, fr.left);
        putLe16(f, fr.top);
        putLe16(f, fr.width);
        putLe16(f, fr.height);
        // 0x40 marks an interlaced image; fileOrder must then supply rows in pass order.
        uint8_t packed = fr.interlace ? 0x40 : 0;
        if (!fr.localPalette.empty()) {
            packed |= static_cast<uint8_t>(0x80 | tableBits(fr.localPalette.size() / 3));
        }
        f.push_back(packed);
        f.insert(f.end(), fr.localPalette.begin(), fr.localPalette.end());
        f.push_back(fr.minCodeSize);
        // When rawData is given it needs one entry per frame, and entry k replaces the encoded
        // data of frame k.
        putSubBlocks(f, rawData != nullptr ? (*rawData)[k] : lzwEncode(fileOrder(fr), fr.minCodeSize));
    }
    f.push_back(0x3B);
    return f;
}

} // namespace imgtest
