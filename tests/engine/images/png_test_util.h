// Hand-made PNG pieces for the decoder tests (chunks with real CRCs, raw filtered rows).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "images_fixture.h"

namespace imgtest {

inline void putU32BE(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(static_cast<uint8_t>(v >> s));
    }
}

inline Bytes pngChunk(const std::string& type, const Bytes& data)
{
    Bytes c;
    putU32BE(c, static_cast<uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    c.insert(c.end(), body.begin(), body.end());
    putU32BE(c, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return c;
}

inline Bytes pngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0)
{
    Bytes d;
    putU32BE(d, w);
    putU32BE(d, h);
    d.push_back(depth);
    d.push_back(type);
    d.push_back(0);
    d.push_back(0);
    d.push_back(interlace);
    return pngChunk("IHDR", d);
}

// A whole PNG from an IHDR, extra chunks before IDAT, and the raw (already filtered) rows.
inline Bytes pngFile(const Bytes& header, const std::vector<Bytes>& before, const Bytes& rawRows)
{
    Bytes f = pngSignature();
    f.insert(f.end(), header.begin(), header.end());
    for (const Bytes& c : before) {
        f.insert(f.end(), c.begin(), c.end());
    }
    Bytes idat = pngChunk("IDAT", deflate(rawRows, 6));
    f.insert(f.end(), idat.begin(), idat.end());
    Bytes end = pngChunk("IEND", {});
    f.insert(f.end(), end.begin(), end.end());
    return f;
}

} // namespace imgtest
