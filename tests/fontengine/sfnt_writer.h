// A small sfnt writer for the font-engine tests: builds TrueType files table by
// table (well-formed, or broken on purpose) and writes them to a temporary file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace sfnt {

// Appends big-endian values to b. Every writer returns *this, so calls chain, as in
// u16(4).u16(length).
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& u8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // High byte first: u16(0x1234) appends 0x12 and then 0x34. Bits above 16 drop out, because u8
  // keeps only the low byte of what it is given.
  Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  // Negative values wrap to two's complement, so i16(-1) writes 0xFF 0xFF.
  Bytes& i16(std::int32_t v) { return u16(static_cast<std::uint16_t>(v)); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& raw(const std::vector<std::uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  std::size_t size() const { return b.size(); }
  // Overwrites two bytes already written, big-endian. at + 1 must be below size().
  void put16(std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  }
};

// Packs four characters with the first in the high byte. The string must hold at least four
// characters.
inline std::uint32_t Tag(const char* t) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

// Tables by tag; Build lays out the offset table, the directory (tags in
// ascending order) and the tables at 4-byte boundaries.
struct Writer {
  // A std::map keeps the tags in ascending numeric order, and Build walks that order for both the
  // directory and the data. Set on a tag already present replaces its bytes.
  std::map<std::uint32_t, std::vector<std::uint8_t>> tables;
  void Set(const char* tag, const Bytes& bytes) { tables[Tag(tag)] = bytes.b; }
  void Remove(const char* tag) { tables.erase(Tag(tag)); }
  std::vector<std::uint8_t> Build() const {
    Bytes out;
    std::uint32_t n = static_cast<std::uint32_t>(tables.size());
    // sfnt version and numTables, then the three search fields, written as 0 rather than computed.
    out.u32(0x00010000).u16(n).u16(0).u16(0).u16(0);
    // 12 bytes of offset table plus 16 per directory entry: with 8 tables the first table starts
    // at 140.
    std::uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, data] : tables) {
      // The checksum is left at 0. The recorded length is the unpadded size, but the offset
      // advances by the padded one: a 5-byte table moves the next offset by 8.
      out.u32(tag).u32(0).u32(offset).u32(static_cast<std::uint32_t>(data.size()));
      offset += (static_cast<std::uint32_t>(data.size()) + 3) & ~3u;
    }
    for (const auto& [tag, data] : tables) {
      out.raw(data);
      out.zeros(((data.size() + 3) & ~std::size_t{3}) - data.size());
    }
    return out.b;
  }
};

// locFormat is written as given, so tests can store values other than 0 and 1.
inline Bytes Head(std::uint32_t upem, std::int32_t locFormat, std::uint32_t macStyle = 0) {
  Bytes h;
  h.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(upem);
  h.zeros(16);
  h.i16(0).i16(0).i16(upem).i16(upem).u16(macStyle).u16(8).i16(2).i16(locFormat).i16(0);
  return h;
}

// hMetrics fills the last field, numberOfHMetrics, which is the count of full advance and bearing
// pairs in hmtx.
inline Bytes Hhea(std::int32_t asc, std::int32_t desc, std::int32_t gap, std::uint32_t hMetrics) {
  Bytes h;
  h.u32(0x00010000).i16(asc).i16(desc).i16(gap).u16(1000).i16(0).i16(0).i16(1000).i16(1).i16(0).i16(0);
  h.zeros(8).i16(0).u16(hMetrics);
  return h;
}

// Version 1.0 and numGlyphs, then 26 zero bytes for the remaining fields.
inline Bytes Maxp(std::uint32_t numGlyphs) {
  Bytes m;
  m.u32(0x00010000).u16(numGlyphs);
  m.zeros(26);
  return m;
}

inline Bytes Os2(std::int32_t avgWidth, std::uint32_t fsSelection) {
  Bytes o;
  o.u16(1).i16(avgWidth).u16(400).u16(5).i16(0);
  o.zeros(48);  // to achVendID at 58
  o.u8('T').u8('E').u8('S').u8('T').u16(fsSelection).u16(32).u16(126).i16(800).i16(-200).i16(0);
  o.zeros(4).u32(1).u32(0);
  return o;
}

// One format-4 segment. delta is added to the code, or to a glyphIdArray entry. rangeOffset is the
// raw idRangeOffset in bytes, and 0 means no array.
struct Segment {
  std::uint16_t start, end;
  std::int16_t delta;
  std::uint16_t rangeOffset;
};

// A cmap with one (3,1) format-4 subtable (plus optional extra records).
inline Bytes Cmap4(const std::vector<Segment>& segs, const std::vector<std::uint16_t>& glyphIds = {},
                   int segCountX2Override = -1, int lengthOverride = -1, std::uint16_t platform = 3,
                   std::uint16_t encoding = 1) {
  Bytes sub;
  std::uint32_t segX2 = static_cast<std::uint32_t>(segs.size() * 2);
  // A 14-byte header, a 2-byte pad and four arrays of segX2 bytes each, plus 2 bytes per glyph id:
  // two segments give segX2 4 and length 32.
  std::uint32_t length = 16 + 4 * segX2 + 2 * static_cast<std::uint32_t>(glyphIds.size());
  // A non-negative override replaces the computed length or segCountX2 while the arrays stay as
  // written, so the header can disagree with the data.
  sub.u16(4).u16(lengthOverride >= 0 ? lengthOverride : length).u16(0);
  sub.u16(segCountX2Override >= 0 ? segCountX2Override : segX2).u16(0).u16(0).u16(0);
  for (auto& s : segs) sub.u16(s.end);
  // reservedPad, between the endCode and startCode arrays.
  sub.u16(0);
  for (auto& s : segs) sub.u16(s.start);
  for (auto& s : segs) sub.i16(s.delta);
  for (auto& s : segs) sub.u16(s.rangeOffset);
  for (auto g : glyphIds) sub.u16(g);
  Bytes c;
  // The cmap header (version 0, one record), then the record's platform and encoding, then offset
  // 12 (4-byte header plus 8-byte record), so the subtable follows at once.
  c.u16(0).u16(1).u16(platform).u16(encoding).u32(12).raw(sub.b);
  return c;
}

struct Point {
  std::int32_t x, y;
  bool on;
};

// A simple glyph with 16-bit deltas and no repeats (bbox from the points).
inline Bytes SimpleGlyph(const std::vector<std::vector<Point>>& contours) {
  // The box starts at the opposite extremes so that the first point sets it. With no points it
  // stays inverted.
  std::int32_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
  for (auto& c : contours)
    for (auto& p : c) {
      xMin = std::min(xMin, p.x);
      yMin = std::min(yMin, p.y);
      xMax = std::max(xMax, p.x);
      yMax = std::max(yMax, p.y);
    }
  Bytes g;
  g.i16(static_cast<std::int32_t>(contours.size())).i16(xMin).i16(yMin).i16(xMax).i16(yMax);
  std::int32_t end = -1;
  for (auto& c : contours) {
    end += static_cast<std::int32_t>(c.size());
    // endPtsOfContours is cumulative: contours of 4 and 3 points write 3 and 6.
    g.u16(end);
  }
  // instructionLength 0: no instructions.
  g.u16(0);
  for (auto& c : contours)
    for (auto& p : c) g.u8(p.on ? 1 : 0);
  std::int32_t prev = 0;
  for (auto& c : contours)
    for (auto& p : c) {
      // Deltas carry on from the previous point across contour boundaries, starting from 0: x
      // values 100, 100, 500 write 100, 0, 400.
      g.i16(p.x - prev);
      prev = p.x;
    }
  prev = 0;
  for (auto& c : contours)
    for (auto& p : c) {
      g.i16(p.y - prev);
      prev = p.y;
    }
  return g;
}

struct Component {
  std::uint16_t glyph;
  std::int32_t dx, dy;
  std::uint16_t extraFlags = 0;      // 0x08, 0x40 or 0x80 with xform below
  std::vector<std::int16_t> xform = {};  // F2Dot14 values
  bool byteArgs = false;
};

inline Bytes CompositeGlyph(const std::vector<Component>& comps, std::int32_t xMin = 0, std::int32_t yMin = 0,
                            std::int32_t xMax = 0, std::int32_t yMax = 0) {
  Bytes g;
  g.i16(-1).i16(xMin).i16(yMin).i16(xMax).i16(yMax);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const Component& c = comps[i];
    // 0x0002 marks dx/dy as offsets. 0x0001 makes them 16-bit unless byteArgs is set. 0x0020 (more
    // components) is set on every component but the last.
    std::uint16_t flags = static_cast<std::uint16_t>(c.extraFlags | 0x0002 | (c.byteArgs ? 0 : 0x0001) |
                                                     (i + 1 < comps.size() ? 0x0020 : 0));
    g.u16(flags).u16(c.glyph);
    if (c.byteArgs) {
      // Only the low byte of each offset is written, so 0xDB reads back as -37 when taken as
      // signed.
      g.u8(static_cast<std::uint8_t>(c.dx)).u8(static_cast<std::uint8_t>(c.dy));
    } else {
      g.i16(c.dx).i16(c.dy);
    }
    // The number of xform values must match extraFlags: 1 for 0x08, 2 for 0x40, 4 for 0x80.
    for (auto v : c.xform) g.i16(v);
  }
  return g;
}

// glyf and loca from glyph blobs (long offsets unless shortLoca).
inline void GlyfLoca(Writer& w, const std::vector<Bytes>& glyphs, bool shortLoca = false) {
  Bytes glyf, loca;
  for (auto& g : glyphs) {
    if (shortLoca) {
      // Short loca stores offset / 2, which is why each glyph is padded to an even length below.
      loca.u16(static_cast<std::uint32_t>(glyf.size() / 2));
    } else {
      loca.u32(static_cast<std::uint32_t>(glyf.size()));
    }
    glyf.raw(g.b);
    if (glyf.size() % 2) glyf.u8(0);
  }
  // One more entry closes the last glyph, so loca holds glyphs.size() + 1 entries.
  if (shortLoca) {
    loca.u16(static_cast<std::uint32_t>(glyf.size() / 2));
  } else {
    loca.u32(static_cast<std::uint32_t>(glyf.size()));
  }
  w.Set("glyf", glyf);
  w.Set("loca", loca);
}

// Advance and left bearing pairs, then bearings alone for the glyphs past numberOfHMetrics.
inline Bytes Hmtx(const std::vector<std::pair<std::uint16_t, std::int16_t>>& metrics,
                  const std::vector<std::int16_t>& bareLsbs = {}) {
  Bytes h;
  for (auto& [adv, lsb] : metrics) h.u16(adv).i16(lsb);
  for (auto l : bareLsbs) h.i16(l);
  return h;
}

// A well-formed small font: glyph 0 empty, glyph 1 a square, glyph 2 a
// triangle; 'A' maps to 1 and 'B' to 2 (upem 1000, long loca).
inline Writer SmallFont(std::uint32_t upem = 1000) {
  Writer w;
  w.Set("head", Head(upem, 1));
  w.Set("hhea", Hhea(800, -200, 0, 3));
  w.Set("maxp", Maxp(3));
  w.Set("OS/2", Os2(500, 0));
  // 'A' + (1 - 0x41) = 1 and 'B' gives 2. The closing 0xFFFF segment, with delta 1, wraps to glyph
  // 0.
  w.Set("cmap", Cmap4({{0x41, 0x42, static_cast<std::int16_t>(1 - 0x41), 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  w.Set("hmtx", Hmtx({{500, 0}, {600, 100}, {700, 50}}));
  // The empty blob gives glyph 0 a zero-length loca span.
  GlyfLoca(w, {Bytes{}, SimpleGlyph({{{100, 0, true}, {100, 500, true}, {500, 500, true}, {500, 0, true}}}),
               SimpleGlyph({{{50, 0, true}, {300, 600, true}, {550, 0, true}}})});
  return w;
}

// Writes bytes to a fresh temporary file; removed by the destructor.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& stem = "font") {
    // The process id plus a per-process counter give each file a name of its own, also across test
    // processes run side by side.
    static int counter = 0;
    path = (std::filesystem::temp_directory_path() /
            (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ttf"))
               .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      // With no bytes, the file is still created, empty.
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
  // Not copyable, so no two objects remove the same file.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace sfnt
