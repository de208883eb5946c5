// SWF writer for tests. Field orders follow the published SWF layout; see swf_writer.h for the
// contracts.
#include "swf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace swftest {

namespace {
constexpr uint32_t kLongTagLength = 63; // short-length value that announces a u32 length
constexpr size_t kHeaderSize = 8;       // signature, version, FileLength
constexpr size_t kExtendedCount = 0xFF; // style array count escape to a u16 count
} // namespace

// ---------------------------------------------------------------------------------------------
// BitWriter
// ---------------------------------------------------------------------------------------------

void BitWriter::ub(uint32_t value, unsigned nbits) {
    // Writes the low nbits of value most significant bit first, packing them into bitBuf_ and
    // pushing a byte each time eight bits collect. Bit positions at 32 or above are written as
    // zero, so nbits larger than 32 pads with leading zeros instead of shifting out of range. With
    // nbits 0 nothing is written.
    for (unsigned i = nbits; i > 0; --i) {
        uint32_t bit = (i - 1) < 32 ? (value >> (i - 1)) & 1u : 0u;
        bitBuf_ = (bitBuf_ << 1) | bit;
        if (++bitCount_ == 8) {
            out_.push_back(static_cast<uint8_t>(bitBuf_));
            bitBuf_ = 0;
            bitCount_ = 0;
        }
    }
}

// The cast keeps the two's complement pattern, and ub keeps only its low nbits, so a value must
// fit in nbits as a signed number. bitsSigned gives that width, for example -4 fits in 3 bits as
// 100.
void BitWriter::sb(int32_t value, unsigned nbits) {
    ub(static_cast<uint32_t>(value), nbits);
}

// Pads the partly filled byte with zero bits up to the next byte boundary; does nothing when
// already aligned.
void BitWriter::align() {
    if (bitCount_ != 0)
        ub(0, 8 - bitCount_);
}

// Every byte-sized write goes through here, so any pending bit fields are padded out before the
// byte lands.
void BitWriter::u8(uint8_t v) {
    align();
    out_.push_back(v);
}

// Little-endian: low byte first, as all multi-byte SWF integers are.
void BitWriter::u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}

// Four bytes, lowest first.
void BitWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        u8(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies the IEEE bit pattern through memcpy and writes it little-endian like a u32.
void BitWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

// Same bit copy for a double, eight bytes lowest first.
void BitWriter::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        u8(static_cast<uint8_t>(bits >> (8 * i)));
}

// Aligns first so raw bytes never start inside a bit field.
void BitWriter::bytes(const uint8_t* p, size_t n) {
    align();
    out_.insert(out_.end(), p, p + n);
}

// Writes the characters followed by a single zero byte as terminator; an embedded zero in s would
// end the string early for a reader.
void BitWriter::string(std::string_view s) {
    bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    u8(0);
}

// Pads the final partial byte with zeros before handing the buffer to the caller.
Bytes BitWriter::take() {
    align();
    return std::move(out_);
}

// Converts to 16.16 fixed point with rounding, for example 1.5 becomes 98304.
int32_t BitWriter::toFixed16(double v) {
    return static_cast<int32_t>(std::lround(v * 65536.0));
}
// Converts to 8.8 fixed point, for example 24.0 becomes 6144 and 12.5 becomes 3200.
int32_t BitWriter::toFixed8(double v) {
    return static_cast<int32_t>(std::lround(v * 256.0));
}

// Counts the bits up to and including the highest set bit: 0 gives 0, 1 gives 1, 3 gives 2, 255
// gives 8.
unsigned bitsUnsigned(uint32_t v) {
    unsigned n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Zero needs no bits. Otherwise the magnitude, or its complement for negatives, gets one more bit
// for the sign: 5 gives 4, -1 gives 1, -4 gives 3.
unsigned bitsSigned(int32_t v) {
    if (v == 0)
        return 0;
    // For negatives the complement of the bit pattern equals -v-1, so -4 is measured as 3 and
    // needs 2 bits plus the sign.
    uint32_t magnitude = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return bitsUnsigned(magnitude) + 1;
}

// Returns the widest signed width among the values, so several fields sharing one bit count can
// all be written with it.
unsigned bitsSignedMax(std::initializer_list<int32_t> values) {
    unsigned n = 0;
    for (int32_t v : values)
        n = std::max(n, bitsSigned(v));
    return n;
}

// ---------------------------------------------------------------------------------------------
// Basic records
// ---------------------------------------------------------------------------------------------

void writeRect(BitWriter& w, const Rect& r, int nbits) {
    // A negative nbits picks the smallest width fitting all four coordinates; a caller can pass an
    // explicit width to force a wider field. The width goes in a 5-bit field, so at most 31.
    unsigned n = nbits >= 0 ? static_cast<unsigned>(nbits) : bitsSignedMax({r.xmin, r.xmax, r.ymin, r.ymax});
    w.ub(n, 5);
    w.sb(r.xmin, n);
    w.sb(r.xmax, n);
    w.sb(r.ymin, n);
    w.sb(r.ymax, n);
    // The record is padded to a byte boundary, so whatever follows starts aligned.
    w.align();
}

// Converts pixels to twips at 20 per pixel, for example pixelRect(0, 0, 550, 400) gives xmax 11000
// and ymax 8000.
Rect pixelRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return Rect{x * 20, (x + width) * 20, y * 20, (y + height) * 20};
}

// A pure translation; scale and rotate stay off so their fields are left out when written.
Matrix Matrix::translate(int32_t tx, int32_t ty) {
    Matrix m;
    m.translateX = tx;
    m.translateY = ty;
    return m;
}

// Scales are stored as 16.16 fixed point, so 2.0 is stored as 131072.
Matrix Matrix::scale(double sx, double sy, int32_t tx, int32_t ty) {
    Matrix m = translate(tx, ty);
    m.hasScale = true;
    m.scaleX = BitWriter::toFixed16(sx);
    m.scaleY = BitWriter::toFixed16(sy);
    return m;
}

// a and d become the scale terms and b and c the rotate/skew terms, all in 16.16 fixed point.
Matrix Matrix::full(double a, double b, double c, double d, int32_t tx, int32_t ty) {
    Matrix m = scale(a, d, tx, ty);
    m.hasRotate = true;
    m.rotateSkew0 = BitWriter::toFixed16(b);
    m.rotateSkew1 = BitWriter::toFixed16(c);
    return m;
}

void writeMatrix(BitWriter& w, const Matrix& m) {
    // The matrix always starts on a byte boundary.
    w.align();
    w.flag(m.hasScale);
    if (m.hasScale) {
        // Scale and rotate widths are held to at least 1 bit, while the translate width below may
        // be 0, in which case a zero translation is only the 5-bit count.
        unsigned n = std::max(1u, bitsSignedMax({m.scaleX, m.scaleY}));
        w.ub(n, 5);
        w.sb(m.scaleX, n);
        w.sb(m.scaleY, n);
    }
    w.flag(m.hasRotate);
    if (m.hasRotate) {
        unsigned n = std::max(1u, bitsSignedMax({m.rotateSkew0, m.rotateSkew1}));
        w.ub(n, 5);
        w.sb(m.rotateSkew0, n);
        w.sb(m.rotateSkew1, n);
    }
    unsigned n = bitsSignedMax({m.translateX, m.translateY});
    w.ub(n, 5);
    w.sb(m.translateX, n);
    w.sb(m.translateY, n);
    // Trailing pad, so the matrix ends byte-aligned.
    w.align();
}

// A multiply-only transform; add terms stay off.
Cxform Cxform::multiply(int16_t r, int16_t g, int16_t b, int16_t a) {
    Cxform c;
    c.hasMult = true;
    c.mult[0] = r;
    c.mult[1] = g;
    c.mult[2] = b;
    c.mult[3] = a;
    return c;
}

// An add-only transform; multiply terms stay off.
Cxform Cxform::offset(int16_t r, int16_t g, int16_t b, int16_t a) {
    Cxform c;
    c.hasAdd = true;
    c.add[0] = r;
    c.add[1] = g;
    c.add[2] = b;
    c.add[3] = a;
    return c;
}

namespace {
// One shared bit width covers every term written, taken from the widest multiply or add value over
// the first channels entries. When either term set is present the width is at least 1. The add
// flag comes before the multiply flag, but the multiply terms are written first.
void writeCxformTerms(BitWriter& w, const Cxform& c, int channels) {
    w.align();
    unsigned n = 0;
    for (int i = 0; i < channels; ++i) {
        if (c.hasMult)
            n = std::max(n, bitsSigned(c.mult[i]));
        if (c.hasAdd)
            n = std::max(n, bitsSigned(c.add[i]));
    }
    if (c.hasMult || c.hasAdd)
        n = std::max(n, 1u);
    w.flag(c.hasAdd);
    w.flag(c.hasMult);
    // Only 4 bits hold the width, so every term must fit in 15 signed bits.
    w.ub(n, 4);
    if (c.hasMult)
        for (int i = 0; i < channels; ++i)
            w.sb(c.mult[i], n);
    if (c.hasAdd)
        for (int i = 0; i < channels; ++i)
            w.sb(c.add[i], n);
    w.align();
}
} // namespace

// Three channels, so the alpha entries are never written.
void writeCxform(BitWriter& w, const Cxform& c) {
    writeCxformTerms(w, c, 3);
}
// Four channels, writing the alpha terms too.
void writeCxformWithAlpha(BitWriter& w, const Cxform& c) {
    writeCxformTerms(w, c, 4);
}

// Only the red, green and blue bytes; alpha is dropped.
void writeRgb(BitWriter& w, const Rgba& c) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
}

void writeRgba(BitWriter& w, const Rgba& c) {
    writeRgb(w, c);
    w.u8(c.a);
}

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

FillStyle FillStyle::solid(Rgba c) {
    // Only the colour is set, so the type keeps its default.
    FillStyle f;
    f.color = c;
    return f;
}

FillStyle FillStyle::linear(const Matrix& m, Gradient g) {
    FillStyle f;
    f.type = fill::Linear;
    f.matrix = m;
    f.gradient = std::move(g);
    return f;
}

FillStyle FillStyle::radial(const Matrix& m, Gradient g) {
    // Reuses linear for the matrix and gradient and only switches the type.
    FillStyle f = linear(m, std::move(g));
    f.type = fill::Radial;
    return f;
}

FillStyle FillStyle::focal(const Matrix& m, Gradient g, double focalPoint) {
    FillStyle f = linear(m, std::move(g));
    f.type = fill::Focal;
    // The focal point is stored as 8.8 fixed point, so 0.5 becomes 128.
    f.gradient.focalPoint = static_cast<int16_t>(BitWriter::toFixed8(focalPoint));
    return f;
}

FillStyle FillStyle::bitmap(uint16_t id, const Matrix& m, uint8_t type) {
    FillStyle f;
    f.type = type;
    f.bitmapId = id;
    f.matrix = m;
    return f;
}

// Reuses the last record when it is already a style change, so moveTo followed by setFill1 land in
// one record. Otherwise it appends a new record, for example after an edge.
ShapeRecord& Shape::styleRecord() {
    if (records.empty() || records.back().kind != ShapeRecord::Kind::StyleChange)
        records.push_back(ShapeRecord{});
    return records.back();
}

Shape& Shape::moveTo(int32_t x, int32_t y) {
    // Also moves the pen, which later lineTo and curveTo calls measure their deltas from.
    styleRecord().moveTo = std::make_pair(x, y);
    penX = x;
    penY = y;
    return *this;
}

Shape& Shape::setFill0(uint32_t index) {
    styleRecord().fill0 = index;
    return *this;
}

Shape& Shape::setFill1(uint32_t index) {
    styleRecord().fill1 = index;
    return *this;
}

Shape& Shape::setLine(uint32_t index) {
    styleRecord().line = index;
    return *this;
}

// Turns an absolute point into a delta from the pen; straight then moves the pen.
Shape& Shape::lineTo(int32_t x, int32_t y) {
    return straight(x - penX, y - penY);
}

// The control delta is measured from the pen and the anchor delta from the control point. From pen
// (0,0), curveTo(10, 0, 10, 10) gives control (10,0), anchor (0,10), and the pen ends at (10,10).
Shape& Shape::curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    return curved(cx - penX, cy - penY, ax - cx, ay - cy);
}

Shape& Shape::straight(int32_t dx, int32_t dy) {
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Straight;
    r.dx = dx;
    r.dy = dy;
    records.push_back(r);
    penX += dx;
    penY += dy;
    return *this;
}

Shape& Shape::curved(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    ShapeRecord r;
    r.kind = ShapeRecord::Kind::Curved;
    r.dx = cdx;
    r.dy = cdy;
    r.anchorDx = adx;
    r.anchorDy = ady;
    records.push_back(r);
    // The pen ends at the anchor, the sum of both deltas.
    penX += cdx + adx;
    penY += cdy + ady;
    return *this;
}

// The new arrays go into the current style record. Indices set after this call refer to them, and
// their bit widths change when written.
Shape& Shape::newStyles(std::vector<FillStyle> f, std::vector<LineStyle> l) {
    ShapeRecord& r = styleRecord();
    r.newStyles = true;
    r.newFills = std::move(f);
    r.newLines = std::move(l);
    return *this;
}

// Draws the four sides from the start corner back to it, so the outline closes. A lineIndex of 0
// leaves the line style unset in the record.
Shape& Shape::rectangle(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fillIndex, uint32_t lineIndex) {
    moveTo(x, y);
    setFill1(fillIndex);
    if (lineIndex != 0)
        setLine(lineIndex);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    lineTo(x, y);
    return *this;
}

namespace {
void writeColor(BitWriter& w, const Rgba& c, bool withAlpha) {
    if (withAlpha)
        writeRgba(w, c);
    else
        writeRgb(w, c);
}

// Counts at or above 255 use the escape byte and a u16 count only where the format allows it.
// Otherwise the count goes in one byte and is truncated above 255.
void writeStyleCount(BitWriter& w, size_t count, bool extendedAllowed) {
    if (count >= kExtendedCount && extendedAllowed) {
        w.u8(static_cast<uint8_t>(kExtendedCount));
        w.u16(static_cast<uint16_t>(count));
    } else {
        w.u8(static_cast<uint8_t>(count));
    }
}

// The stored width is n-2 in 4 bits, so n is at least 2 and at most 17. A move with both deltas
// non-zero writes both; otherwise one delta is written with a vertical flag. For example dx=100,
// dy=0 needs 8 bits: the field is 6, then 0, 0 and 100 in 8 bits.
void writeEdgeStraight(BitWriter& w, int32_t dx, int32_t dy) {
    w.flag(true); // edge
    w.flag(true); // straight
    bool general = dx != 0 && dy != 0;
    unsigned n = general ? bitsSignedMax({dx, dy}) : (dx != 0 ? bitsSigned(dx) : bitsSigned(dy));
    n = std::max(n, 2u);
    w.ub(n - 2, 4);
    w.flag(general);
    if (general) {
        w.sb(dx, n);
        w.sb(dy, n);
    } else {
        // A zero-length edge takes this path as vertical with dy 0.
        bool vertical = dx == 0;
        w.flag(vertical);
        w.sb(vertical ? dy : dx, n);
    }
}

// All four deltas share one width of at least 2, stored as n-2.
void writeEdgeCurved(BitWriter& w, const ShapeRecord& r) {
    w.flag(true);  // edge
    w.flag(false); // curved
    unsigned n = std::max(2u, bitsSignedMax({r.dx, r.dy, r.anchorDx, r.anchorDy}));
    w.ub(n - 2, 4);
    w.sb(r.dx, n);
    w.sb(r.dy, n);
    w.sb(r.anchorDx, n);
    w.sb(r.anchorDy, n);
}
} // namespace

// The type byte picks the layout. Solid colours and gradient stops are RGB below shape version 3
// and RGBA from 3 on. Gradient kinds write a matrix, spread and interpolation modes, and a 4-bit
// stop count, so at most 15 stops. Only focal fills add the 8.8 focal point.
void writeFillStyle(BitWriter& w, const FillStyle& f, int shapeVersion) {
    w.u8(f.type);
    switch (f.type) {
    case fill::Solid:
        writeColor(w, f.color, shapeVersion >= 3);
        break;
    case fill::Linear:
    case fill::Radial:
    case fill::Focal: {
        writeMatrix(w, f.matrix);
        const Gradient& g = f.gradient;
        w.ub(g.spreadMode, 2);
        w.ub(g.interpolationMode, 2);
        w.ub(static_cast<uint32_t>(g.stops.size()), 4);
        for (const GradientStop& s : g.stops) {
            w.u8(s.ratio);
            writeColor(w, s.color, shapeVersion >= 3);
        }
        if (f.type == fill::Focal)
            w.s16(g.focalPoint);
        break;
    }
    // The bitmap id comes before the matrix.
    default: // bitmap kinds and unknown kinds written as bitmaps
        w.u16(f.bitmapId);
        writeMatrix(w, f.matrix);
        break;
    }
}

// Below version 4 a line is a width and a colour. Version 4 adds cap, join and scaling bits, a
// miter limit only for join style 2, and either a fill style or an RGBA colour.
void writeLineStyle(BitWriter& w, const LineStyle& l, int shapeVersion) {
    w.u16(l.width);
    if (shapeVersion < 4) {
        writeColor(w, l.color, shapeVersion >= 3);
        return;
    }
    w.ub(l.startCap, 2);
    w.ub(l.joinStyle, 2);
    w.flag(l.fillStyle.has_value());
    w.flag(l.noHScale);
    w.flag(l.noVScale);
    w.flag(l.pixelHinting);
    // Five zero bits are written between pixelHinting and noClose.
    w.ub(0, 5);
    w.flag(l.noClose);
    w.ub(l.endCap, 2);
    if (l.joinStyle == 2)
        w.fixed8(l.miterLimit);
    if (l.fillStyle)
        writeFillStyle(w, *l.fillStyle, shapeVersion);
    else
        writeRgba(w, l.color);
}

// Style arrays in version 1 shapes cannot use the extended count.
void writeFillStyles(BitWriter& w, const std::vector<FillStyle>& f, int shapeVersion) {
    writeStyleCount(w, f.size(), shapeVersion >= 2);
    for (const FillStyle& s : f)
        writeFillStyle(w, s, shapeVersion);
}

void writeLineStyles(BitWriter& w, const std::vector<LineStyle>& l, int shapeVersion) {
    writeStyleCount(w, l.size(), shapeVersion >= 2);
    for (const LineStyle& s : l)
        writeLineStyle(w, s, shapeVersion);
}

// fillBits and lineBits are taken by value because a style record with new styles resets them for
// every later record, to the widths of the new arrays. A style record writes its five flags, then
// the optional move, fill and line indices, then any new arrays with their widths. Edge records
// carry no style data.
void writeShapeRecords(BitWriter& w, const std::vector<ShapeRecord>& records, unsigned fillBits,
                       unsigned lineBits, int shapeVersion) {
    for (const ShapeRecord& r : records) {
        switch (r.kind) {
        case ShapeRecord::Kind::Straight:
            writeEdgeStraight(w, r.dx, r.dy);
            break;
        case ShapeRecord::Kind::Curved:
            writeEdgeCurved(w, r);
            break;
        case ShapeRecord::Kind::StyleChange:
            w.flag(false); // not an edge
            w.flag(r.newStyles);
            w.flag(r.line.has_value());
            w.flag(r.fill1.has_value());
            w.flag(r.fill0.has_value());
            w.flag(r.moveTo.has_value());
            if (r.moveTo) {
                // Move coordinates are absolute, with a width of at least 1 and at most 31 from
                // the 5-bit count.
                unsigned n = std::max(1u, bitsSignedMax({r.moveTo->first, r.moveTo->second}));
                w.ub(n, 5);
                w.sb(r.moveTo->first, n);
                w.sb(r.moveTo->second, n);
            }
            // Indices are written in the current width; an index wider than fillBits loses its
            // high bits.
            if (r.fill0)
                w.ub(*r.fill0, fillBits);
            if (r.fill1)
                w.ub(*r.fill1, fillBits);
            if (r.line)
                w.ub(*r.line, lineBits);
            if (r.newStyles) {
                writeFillStyles(w, r.newFills, shapeVersion);
                writeLineStyles(w, r.newLines, shapeVersion);
                // Three new fills give 2 bits, one gives 1, and none gives 0, so indices 0..count
                // all fit.
                fillBits = bitsUnsigned(static_cast<uint32_t>(r.newFills.size()));
                lineBits = bitsUnsigned(static_cast<uint32_t>(r.newLines.size()));
                w.ub(fillBits, 4);
                w.ub(lineBits, 4);
            }
            break;
        }
    }
    // Six zero bits: the non-edge flag plus five clear style flags, which readers take as the end
    // of the records.
    w.ub(0, 6); // end record: type 0 with no flags
    w.align();
}

// Widths come from the array sizes, so one fill and no lines give fillBits 1 and lineBits 0, and
// the index fields in the records are sized to match.
void writeShapeWithStyle(BitWriter& w, const Shape& s, int shapeVersion) {
    writeFillStyles(w, s.fills, shapeVersion);
    writeLineStyles(w, s.lines, shapeVersion);
    unsigned fillBits = bitsUnsigned(static_cast<uint32_t>(s.fills.size()));
    unsigned lineBits = bitsUnsigned(static_cast<uint32_t>(s.lines.size()));
    w.ub(fillBits, 4);
    w.ub(lineBits, 4);
    writeShapeRecords(w, s.records, fillBits, lineBits, shapeVersion);
}

// Used where the style arrays are stored elsewhere, as in glyphs and morph edges, so the caller
// supplies the widths. Aligning first makes the shape start on a byte.
void writeShape(BitWriter& w, const Shape& s, unsigned fillBits, unsigned lineBits, int shapeVersion) {
    w.align();
    w.ub(fillBits, 4);
    w.ub(lineBits, 4);
    writeShapeRecords(w, s.records, fillBits, lineBits, shapeVersion);
}

// ---------------------------------------------------------------------------------------------
// Tags
// ---------------------------------------------------------------------------------------------

void writeTagHeader(BitWriter& w, uint16_t code, uint32_t length, bool forceLong) {
    // The short form packs the code in the top 10 bits and the length in the low 6. A length of 63
    // or more, or forceLong, uses 63 as the marker followed by a u32 length. For example code 9
    // with length 3 becomes 0x0243. A length of exactly 63 has to go long, since 63 is the marker.
    if (length < kLongTagLength && !forceLong) {
        w.u16(static_cast<uint16_t>((code << 6) | length));
    } else {
        w.u16(static_cast<uint16_t>((code << 6) | kLongTagLength));
        w.u32(length);
    }
}

Bytes encodeTag(const Tag& t) {
    BitWriter w;
    // lengthOverride lets the header announce a length that differs from the body; the full body
    // is written regardless.
    uint32_t length = t.lengthOverride ? *t.lengthOverride : static_cast<uint32_t>(t.body.size());
    writeTagHeader(w, t.code, length, t.forceLong);
    w.bytes(t.body);
    return w.take();
}

// Tags are concatenated in order with no separator or terminator; callers add an End tag where one
// is needed.
Bytes encodeTags(const std::vector<Tag>& tags) {
    Bytes out;
    for (const Tag& t : tags) {
        Bytes b = encodeTag(t);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Short form unless the length needs the long one, with no override.
Tag rawTag(uint16_t code, Bytes body) {
    return Tag{code, std::move(body), false, std::nullopt};
}
Tag endTag() {
    return rawTag(tag::End, {});
}
Tag showFrame() {
    return rawTag(tag::ShowFrame, {});
}
Tag protect() {
    return rawTag(tag::Protect, {});
}

Tag setBackgroundColor(Rgba c) {
    BitWriter w;
    writeRgb(w, c);
    return rawTag(tag::SetBackgroundColor, w.take());
}

Tag fileAttributes(uint32_t flags) {
    BitWriter w;
    w.u32(flags);
    return rawTag(tag::FileAttributes, w.take());
}

// The named-anchor flag is an extra byte of 1 after the label's terminator.
Tag frameLabel(std::string_view name, bool namedAnchor) {
    BitWriter w;
    w.string(name);
    if (namedAnchor)
        w.u8(1);
    return rawTag(tag::FrameLabel, w.take());
}

// The action bytes form the whole body unchanged.
Tag doAction(const Bytes& actions) {
    return rawTag(tag::DoAction, actions);
}

// The sprite id comes first and the actions follow directly.
Tag doInitAction(uint16_t spriteId, const Bytes& actions) {
    BitWriter w;
    w.u16(spriteId);
    w.bytes(actions);
    return rawTag(tag::DoInitAction, w.take());
}

namespace {
// A u16 count, then for each asset its id and a zero-terminated name.
void writeAssetList(BitWriter& w, const std::vector<std::pair<uint16_t, std::string>>& assets) {
    w.u16(static_cast<uint16_t>(assets.size()));
    for (const auto& a : assets) {
        w.u16(a.first);
        w.string(a.second);
    }
}
} // namespace

Tag exportAssets(const std::vector<std::pair<uint16_t, std::string>>& assets) {
    BitWriter w;
    writeAssetList(w, assets);
    return rawTag(tag::ExportAssets, w.take());
}

Tag importAssets(std::string_view url, const std::vector<std::pair<uint16_t, std::string>>& assets) {
    BitWriter w;
    w.string(url);
    writeAssetList(w, assets);
    return rawTag(tag::ImportAssets, w.take());
}

Tag importAssets2(std::string_view url, const std::vector<std::pair<uint16_t, std::string>>& assets) {
    BitWriter w;
    w.string(url);
    // Two reserved bytes between the URL and the asset list.
    w.u8(1); // reserved, must be 1
    w.u8(0); // reserved, must be 0
    writeAssetList(w, assets);
    return rawTag(tag::ImportAssets2, w.take());
}

Tag defineSprite(uint16_t id, std::vector<Tag> tags, int frameCount) {
    // The nested tag list gets an End tag unless it already ends with one.
    if (tags.empty() || tags.back().code != tag::End)
        tags.push_back(endTag());
    // A negative frame count means counting the ShowFrame tags in the list.
    if (frameCount < 0)
        frameCount = static_cast<int>(
            std::count_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == tag::ShowFrame; }));
    BitWriter w;
    w.u16(id);
    w.u16(static_cast<uint16_t>(frameCount));
    w.bytes(encodeTags(tags));
    return rawTag(tag::DefineSprite, w.take());
}

// PlaceObject uses a colour transform without alpha, and only writes it when one is given, as the
// tag's last field.
Tag placeObject(uint16_t id, uint16_t depth, const Matrix& m, const std::optional<Cxform>& cx) {
    BitWriter w;
    w.u16(id);
    w.u16(depth);
    writeMatrix(w, m);
    if (cx)
        writeCxform(w, *cx);
    return rawTag(tag::PlaceObject, w.take());
}

Tag removeObject(uint16_t id, uint16_t depth) {
    BitWriter w;
    w.u16(id);
    w.u16(depth);
    return rawTag(tag::RemoveObject, w.take());
}

Tag removeObject2(uint16_t depth) {
    BitWriter w;
    w.u16(depth);
    return rawTag(tag::RemoveObject2, w.take());
}

namespace {
// Clip event flags take 4 bytes from SWF version 6 on and 2 bytes before it, so events above the
// low 16 bits are dropped for older versions.
void writeClipEventFlags(BitWriter& w, uint32_t flags, int swfVersion) {
    if (swfVersion >= 6)
        w.u32(flags);
    else
        w.u16(static_cast<uint16_t>(flags));
}

// Each optional field sets one bit, from clip actions at 0x80 down to move at 0x01. Fields present
// in the Place become flags, so flags and body cannot disagree.
uint8_t placeFlags(const Place& p) {
    uint8_t f = 0;
    if (!p.clipActions.empty())
        f |= 0x80;
    if (p.clipDepth)
        f |= 0x40;
    if (p.name)
        f |= 0x20;
    if (p.ratio)
        f |= 0x10;
    if (p.cxform)
        f |= 0x08;
    if (p.matrix)
        f |= 0x04;
    if (p.characterId)
        f |= 0x02;
    if (p.move)
        f |= 0x01;
    return f;
}

// The fields shared by PlaceObject2 and PlaceObject3 from the character id to the clip depth.
void writePlaceMiddle(BitWriter& w, const Place& p) {
    if (p.characterId)
        w.u16(*p.characterId);
    if (p.matrix)
        writeMatrix(w, *p.matrix);
    if (p.cxform)
        writeCxformWithAlpha(w, *p.cxform);
    if (p.ratio)
        w.u16(*p.ratio);
    if (p.name)
        w.string(*p.name);
    if (p.clipDepth)
        w.u16(*p.clipDepth);
}
} // namespace

// A new placement: character and matrix set, move flag off.
Place Place::character(uint16_t id, uint16_t depth, const Matrix& m) {
    Place p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    return p;
}

// Moves what is already at depth: move flag on, no character id.
Place Place::moveTo(uint16_t depth, const Matrix& m) {
    Place p;
    p.move = true;
    p.depth = depth;
    p.matrix = m;
    return p;
}

// Writes a zero u16, then the union of all events, then one record per action with its flags, byte
// size and actions, and ends with zero event flags. For a key press record the key code byte comes
// first and counts in the size, so 10 action bytes give a size of 11.
void writeClipActions(BitWriter& w, const std::vector<ClipAction>& actions, int swfVersion) {
    uint32_t all = 0;
    for (const ClipAction& a : actions)
        all |= a.events;
    w.u16(0);
    writeClipEventFlags(w, all, swfVersion);
    for (const ClipAction& a : actions) {
        writeClipEventFlags(w, a.events, swfVersion);
        bool key = (a.events & clipevent::KeyPress) != 0;
        w.u32(static_cast<uint32_t>(a.actions.size() + (key ? 1 : 0)));
        if (key)
            w.u8(a.keyCode);
        w.bytes(a.actions);
    }
    writeClipEventFlags(w, 0, swfVersion);
}

Tag placeObject2(const Place& p, int swfVersion) {
    BitWriter w;
    w.u8(placeFlags(p));
    w.u16(p.depth);
    writePlaceMiddle(w, p);
    // Clip actions come last and only when present, matching the 0x80 flag.
    if (!p.clipActions.empty())
        writeClipActions(w, p.clipActions, swfVersion);
    return rawTag(tag::PlaceObject2, w.take());
}

Tag placeObject3(const Place& p, int swfVersion) {
    BitWriter w;
    w.u8(placeFlags(p));
    // The second flags byte: class name 0x08, cache as bitmap 0x04, blend mode 0x02, filter list
    // 0x01.
    uint8_t g = 0;
    if (p.className)
        g |= 0x08;
    if (p.cacheAsBitmap)
        g |= 0x04;
    if (p.blendMode)
        g |= 0x02;
    if (p.filterList)
        g |= 0x01;
    w.u8(g);
    w.u16(p.depth);
    // The class name comes right after the depth, before the shared fields.
    if (p.className)
        w.string(*p.className);
    writePlaceMiddle(w, p);
    // The filter list is copied as raw bytes, with no count or validation added.
    if (p.filterList)
        w.bytes(*p.filterList);
    if (p.blendMode)
        w.u8(*p.blendMode);
    if (p.cacheAsBitmap)
        w.u8(*p.cacheAsBitmap);
    if (!p.clipActions.empty())
        writeClipActions(w, p.clipActions, swfVersion);
    return rawTag(tag::PlaceObject3, w.take());
}

Tag defineShape(uint16_t id, const Rect& bounds, const Shape& s, int version) {
    // Indexed by version after clamping, so entry 0 is unused and versions 0 and 1 both give
    // DefineShape.
    static constexpr uint16_t codes[] = {tag::DefineShape, tag::DefineShape, tag::DefineShape2,
                                         tag::DefineShape3};
    // Out-of-range versions are clamped, so 5 writes DefineShape3 with version 3 style layout.
    version = std::clamp(version, 1, 3);
    BitWriter w;
    w.u16(id);
    writeRect(w, bounds);
    writeShapeWithStyle(w, s, version);
    return rawTag(codes[version], w.take());
}

Tag defineShape4(uint16_t id, const Rect& bounds, const Rect& edgeBounds, const Shape& s, uint8_t flags) {
    BitWriter w;
    w.u16(id);
    writeRect(w, bounds);
    writeRect(w, edgeBounds);
    // Only the low three flag bits are kept, and the shape is written with version 4 line styles.
    w.u8(flags & 0x07);
    writeShapeWithStyle(w, s, 4);
    return rawTag(tag::DefineShape4, w.take());
}

MorphFillStyle MorphFillStyle::solid(Rgba start, Rgba end) {
    MorphFillStyle f;
    f.startColor = start;
    f.endColor = end;
    return f;
}

namespace {
// Morph fills always use RGBA and write start and end values side by side; a gradient is a byte
// count then start/end pairs for each stop. Other kinds write a bitmap id and two matrices.
void writeMorphFill(BitWriter& w, const MorphFillStyle& f) {
    w.u8(f.type);
    switch (f.type) {
    case fill::Solid:
        writeRgba(w, f.startColor);
        writeRgba(w, f.endColor);
        break;
    case fill::Linear:
    case fill::Radial:
    case fill::Focal:
        writeMatrix(w, f.startMatrix);
        writeMatrix(w, f.endMatrix);
        w.u8(static_cast<uint8_t>(f.gradient.size()));
        for (const MorphGradientStop& s : f.gradient) {
            w.u8(s.startRatio);
            writeRgba(w, s.startColor);
            w.u8(s.endRatio);
            writeRgba(w, s.endColor);
        }
        break;
    default:
        w.u16(f.bitmapId);
        writeMatrix(w, f.startMatrix);
        writeMatrix(w, f.endMatrix);
        break;
    }
}

// Version 1 writes two widths and two RGBA colours. Version 2 adds the same flag layout as
// LINESTYLE2, and when a morph fill is present it replaces the colours.
void writeMorphLine(BitWriter& w, const MorphLineStyle& l, int version) {
    w.u16(l.startWidth);
    w.u16(l.endWidth);
    if (version >= 2) {
        w.ub(l.startCap, 2);
        w.ub(l.joinStyle, 2);
        w.flag(l.fillStyle.has_value());
        w.flag(l.noHScale);
        w.flag(l.noVScale);
        w.flag(l.pixelHinting);
        w.ub(0, 5);
        w.flag(l.noClose);
        w.ub(l.endCap, 2);
        if (l.joinStyle == 2)
            w.fixed8(l.miterLimit);
        if (l.fillStyle) {
            writeMorphFill(w, *l.fillStyle);
            return;
        }
    }
    writeRgba(w, l.startColor);
    writeRgba(w, l.endColor);
}

// The u32 offset is written as zero and patched once the start edges are out. It counts bytes from
// just after itself to the first byte of the end edges. Style counts here always allow the
// extended form. Both edge sets share the widths derived from the style array sizes.
Tag buildMorph(const Morph& m, int version) {
    BitWriter w;
    w.u16(m.id);
    writeRect(w, m.startBounds);
    writeRect(w, m.endBounds);
    if (version >= 2) {
        writeRect(w, m.startEdgeBounds);
        writeRect(w, m.endEdgeBounds);
        w.u8(m.flags2 & 0x03);
    }
    // Offset: from the end of this field to the EndEdges; patched once the start edges are out.
    size_t offsetPos = w.size();
    w.u32(0);
    size_t afterOffset = w.size();
    writeStyleCount(w, m.fills.size(), true);
    for (const MorphFillStyle& f : m.fills)
        writeMorphFill(w, f);
    writeStyleCount(w, m.lines.size(), true);
    for (const MorphLineStyle& l : m.lines)
        writeMorphLine(w, l, version);
    unsigned fillBits = bitsUnsigned(static_cast<uint32_t>(m.fills.size()));
    unsigned lineBits = bitsUnsigned(static_cast<uint32_t>(m.lines.size()));
    writeShape(w, m.startEdges, fillBits, lineBits, 3);
    // writeShape ends aligned, so the byte size measured here is exactly where the end edges
    // begin.
    uint32_t offset = static_cast<uint32_t>(w.size() - afterOffset);
    // Patched little-endian into the bytes already written at offsetPos.
    for (int i = 0; i < 4; ++i)
        w.data()[offsetPos + i] = static_cast<uint8_t>(offset >> (8 * i));
    writeShape(w, m.endEdges, fillBits, lineBits, 3);
    return rawTag(version >= 2 ? tag::DefineMorphShape2 : tag::DefineMorphShape, w.take());
}
} // namespace

Tag defineMorphShape(const Morph& m) {
    return buildMorph(m, 1);
}
Tag defineMorphShape2(const Morph& m) {
    return buildMorph(m, 2);
}

Tag defineBits(uint16_t id, const Bytes& jpegData) {
    BitWriter w;
    w.u16(id);
    w.bytes(jpegData);
    return rawTag(tag::DefineBits, w.take());
}

Tag jpegTables(const Bytes& jpegData) {
    return rawTag(tag::JPEGTables, jpegData);
}

Tag defineBitsJpeg2(uint16_t id, const Bytes& imageData) {
    // The body matches DefineBits, an id followed by the image bytes, so only the tag code
    // changes.
    Tag t = defineBits(id, imageData);
    t.code = tag::DefineBitsJPEG2;
    return t;
}

// The u32 after the id is the image size, which tells a reader where the alpha data starts. Alpha
// is zlib-compressed and appended only when it is non-empty.
Tag defineBitsJpeg3(uint16_t id, const Bytes& imageData, const Bytes& alphaData) {
    BitWriter w;
    w.u16(id);
    w.u32(static_cast<uint32_t>(imageData.size()));
    w.bytes(imageData);
    if (!alphaData.empty())
        w.bytes(zlibCompress(alphaData));
    return rawTag(tag::DefineBitsJPEG3, w.take());
}

// Only format 3 writes the colour table size, stored as size minus one, so 256 entries write 255.
// Pixel data is always zlib-compressed.
Tag defineBitsLossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height, const Bytes& pixelData,
                       int colorTableSize, int version) {
    BitWriter w;
    w.u16(id);
    w.u8(format);
    w.u16(width);
    w.u16(height);
    if (format == 3)
        w.u8(static_cast<uint8_t>(colorTableSize - 1));
    w.bytes(zlibCompress(pixelData));
    return rawTag(version >= 2 ? tag::DefineBitsLossless2 : tag::DefineBitsLossless, w.take());
}

// Reorders RGBA input into four bytes per pixel with alpha or padding first. Version 2
// premultiplies each colour by alpha with integer division, so r=200, a=128 gives 100. Version 1
// writes a zero byte then RGB. It stops when the input runs out, so a short rgba yields fewer than
// width*height pixels.
Tag defineBitsLosslessRgba(uint16_t id, uint16_t width, uint16_t height, const Bytes& rgba, int version) {
    Bytes pix;
    size_t n = static_cast<size_t>(width) * height;
    pix.reserve(n * 4);
    for (size_t i = 0; i < n && i * 4 + 3 < rgba.size(); ++i) {
        uint8_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        if (version >= 2) {
            pix.push_back(a);
            pix.push_back(static_cast<uint8_t>(r * a / 255));
            pix.push_back(static_cast<uint8_t>(g * a / 255));
            pix.push_back(static_cast<uint8_t>(b * a / 255));
        } else {
            pix.push_back(0);
            pix.push_back(r);
            pix.push_back(g);
            pix.push_back(b);
        }
    }
    // Format 5 is passed, so no colour table size is written.
    return defineBitsLossless(id, 5, width, height, pix, 0, version);
}

namespace {
// Glyphs are written with 1 fill bit, no line bits and version 1 styles.
Bytes glyphShapeBytes(const Shape& s) {
    BitWriter w;
    writeShape(w, s, 1, 0, 1);
    return w.take();
}
} // namespace

// The offset table has one u16 per glyph, counted from the start of the table, so the first offset
// is its own size. Two glyphs of 5 and 7 bytes give offsets 4 and 9.
Tag defineFont(const Font& f) {
    BitWriter w;
    w.u16(f.id);
    std::vector<Bytes> shapes;
    for (const Shape& s : f.glyphs)
        shapes.push_back(glyphShapeBytes(s));
    uint32_t offset = static_cast<uint32_t>(2 * shapes.size());
    for (const Bytes& b : shapes) {
        w.u16(static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(b.size());
    }
    for (const Bytes& b : shapes)
        w.bytes(b);
    return rawTag(tag::DefineFont, w.take());
}

// The offset table here has one entry per glyph plus the code table offset, counted from the table
// start. Wide offsets are used when asked for, or when the narrow table plus all glyph bytes would
// pass 0xFFFF. With two narrow glyphs the first offset is 6. Missing codes, advances and bounds
// are filled with zeros or empty rects so every array has one entry per glyph.
Tag defineFont2(const Font& f, int version) {
    std::vector<Bytes> shapes;
    size_t total = 0;
    for (const Shape& s : f.glyphs) {
        shapes.push_back(glyphShapeBytes(s));
        total += shapes.back().size();
    }
    size_t n = shapes.size();
    bool wideOffsets = f.wideOffsets ? *f.wideOffsets : (2 * (n + 1) + total > 0xFFFF);
    BitWriter w;
    w.u16(f.id);
    uint8_t flags = 0;
    if (f.layout)
        flags |= 0x80;
    if (f.shiftJis)
        flags |= 0x40;
    if (f.smallText)
        flags |= 0x20;
    if (f.ansi)
        flags |= 0x10;
    if (wideOffsets)
        flags |= 0x08;
    if (f.wideCodes)
        flags |= 0x04;
    if (f.italic)
        flags |= 0x02;
    if (f.bold)
        flags |= 0x01;
    w.u8(flags);
    w.u8(f.language);
    // The name gets a one-byte length and no terminator; names longer than 255 bytes have the
    // length truncated but are written in full.
    w.u8(static_cast<uint8_t>(f.name.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
    w.u16(static_cast<uint16_t>(n));
    size_t entry = wideOffsets ? 4 : 2;
    uint32_t offset = static_cast<uint32_t>(entry * (n + 1));
    auto writeOffset = [&](uint32_t v) {
        if (wideOffsets)
            w.u32(v);
        else
            w.u16(static_cast<uint16_t>(v));
    };
    for (const Bytes& b : shapes) {
        writeOffset(offset);
        offset += static_cast<uint32_t>(b.size());
    }
    // After the glyph entries, the same running offset marks where the code table begins.
    writeOffset(offset); // CodeTableOffset
    for (const Bytes& b : shapes)
        w.bytes(b);
    for (size_t i = 0; i < n; ++i) {
        uint16_t c = i < f.codes.size() ? f.codes[i] : 0;
        if (f.wideCodes)
            w.u16(c);
        else
            w.u8(static_cast<uint8_t>(c));
    }
    if (f.layout) {
        const FontLayout& l = *f.layout;
        w.s16(l.ascent);
        w.s16(l.descent);
        w.s16(l.leading);
        for (size_t i = 0; i < n; ++i)
            w.s16(i < l.advances.size() ? l.advances[i] : 0);
        for (size_t i = 0; i < n; ++i)
            writeRect(w, i < l.bounds.size() ? l.bounds[i] : Rect{});
        w.u16(static_cast<uint16_t>(l.kerning.size()));
        for (const FontLayout::Kerning& k : l.kerning) {
            if (f.wideCodes) {
                w.u16(k.code1);
                w.u16(k.code2);
            } else {
                w.u8(static_cast<uint8_t>(k.code1));
                w.u8(static_cast<uint8_t>(k.code2));
            }
            w.s16(k.adjustment);
        }
    }
    return rawTag(version >= 3 ? tag::DefineFont3 : tag::DefineFont2, w.take());
}

namespace {
Tag buildFontInfo(const Font& f, int version) {
    BitWriter w;
    w.u16(f.id);
    w.u8(static_cast<uint8_t>(f.name.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
    // Version 2 always writes wide codes. The flag bits sit at other positions than in
    // DefineFont2, and all of f.codes are written whatever the glyph count.
    bool wide = version >= 2 || f.wideCodes;
    uint8_t flags = 0;
    if (f.smallText)
        flags |= 0x20;
    if (f.shiftJis)
        flags |= 0x10;
    if (f.ansi)
        flags |= 0x08;
    if (f.italic)
        flags |= 0x04;
    if (f.bold)
        flags |= 0x02;
    if (wide)
        flags |= 0x01;
    w.u8(flags);
    if (version >= 2)
        w.u8(f.language);
    for (uint16_t c : f.codes) {
        if (wide)
            w.u16(c);
        else
            w.u8(static_cast<uint8_t>(c));
    }
    return rawTag(version >= 2 ? tag::DefineFontInfo2 : tag::DefineFontInfo, w.take());
}
} // namespace

Tag defineFontInfo(const Font& f) {
    return buildFontInfo(f, 1);
}
Tag defineFontInfo2(const Font& f) {
    return buildFontInfo(f, 2);
}

Tag defineText(uint16_t id, const Rect& bounds, const Matrix& m, const std::vector<TextRecord>& records,
               int version) {
    // Glyph index and advance widths are taken as maxima over every glyph in every record, and
    // each record uses them.
    unsigned glyphBits = 0, advanceBits = 0;
    for (const TextRecord& r : records)
        for (const GlyphEntry& g : r.glyphs) {
            glyphBits = std::max(glyphBits, bitsUnsigned(g.index));
            advanceBits = std::max(advanceBits, bitsSigned(g.advance));
        }
    BitWriter w;
    w.u16(id);
    writeRect(w, bounds);
    writeMatrix(w, m);
    w.u8(static_cast<uint8_t>(glyphBits));
    w.u8(static_cast<uint8_t>(advanceBits));
    for (const TextRecord& r : records) {
        // 0x80 marks a style record. The optional fields follow in a fixed order: font id, colour,
        // x, then y, with the height written only when a font id is.
        uint8_t flags = 0x80;
        if (r.fontId)
            flags |= 0x08;
        if (r.color)
            flags |= 0x04;
        if (r.yOffset)
            flags |= 0x02;
        if (r.xOffset)
            flags |= 0x01;
        w.u8(flags);
        if (r.fontId)
            w.u16(*r.fontId);
        // The colour is RGB for DefineText and RGBA for DefineText2.
        if (r.color)
            writeColor(w, *r.color, version >= 2);
        if (r.xOffset)
            w.s16(*r.xOffset);
        if (r.yOffset)
            w.s16(*r.yOffset);
        if (r.fontId)
            w.u16(r.height);
        w.u8(static_cast<uint8_t>(r.glyphs.size()));
        for (const GlyphEntry& g : r.glyphs) {
            w.ub(g.index, glyphBits);
            w.sb(g.advance, advanceBits);
        }
        // Each record's glyph bits are padded out so the next record starts on a byte.
        w.align();
    }
    // A zero byte, with no type bit set, ends the record list.
    w.u8(0);
    return rawTag(version >= 2 ? tag::DefineText2 : tag::DefineText, w.take());
}

Tag defineEditText(const EditText& e) {
    // The caller's has-bits are cleared and set again from which optional fields exist, so these
    // bits always match the body; other flag bits pass through unchanged.
    uint16_t flags =
        e.flags & static_cast<uint16_t>(~(edit::HasFont | edit::HasMaxLength | edit::HasTextColor |
                                          edit::HasText | edit::HasLayout | edit::HasFontClass));
    if (e.fontId)
        flags |= edit::HasFont;
    if (e.maxLength)
        flags |= edit::HasMaxLength;
    if (e.color)
        flags |= edit::HasTextColor;
    if (e.initialText)
        flags |= edit::HasText;
    if (e.layout)
        flags |= edit::HasLayout;
    if (e.fontClass)
        flags |= edit::HasFontClass;
    BitWriter w;
    w.u16(e.id);
    writeRect(w, e.bounds);
    w.u16(flags);
    if (e.fontId)
        w.u16(*e.fontId);
    if (e.fontClass)
        w.string(*e.fontClass);
    // A font class names a font as well, so it carries a height too.
    if (e.fontId || e.fontClass)
        w.u16(e.fontHeight);
    if (e.color)
        writeRgba(w, *e.color);
    if (e.maxLength)
        w.u16(*e.maxLength);
    // Layout is align, left margin, right margin, indent and then a signed leading.
    if (e.layout) {
        w.u8(e.layout->align);
        w.u16(e.layout->leftMargin);
        w.u16(e.layout->rightMargin);
        w.u16(e.layout->indent);
        w.s16(e.layout->leading);
    }
    w.string(e.variableName);
    if (e.initialText)
        w.string(*e.initialText);
    return rawTag(tag::DefineEditText, w.take());
}

namespace {
// The low four state bits come from the record. Version 2 adds the blend and filter bits and
// always writes an alpha colour transform, followed by the optional filter bytes and blend mode.
void writeButtonRecords(BitWriter& w, const std::vector<ButtonRecord>& records, int version) {
    for (const ButtonRecord& r : records) {
        uint8_t flags = r.states & 0x0F;
        if (version >= 2 && r.blendMode)
            flags |= 0x20;
        if (version >= 2 && r.filterList)
            flags |= 0x10;
        w.u8(flags);
        w.u16(r.characterId);
        w.u16(r.depth);
        writeMatrix(w, r.matrix);
        if (version >= 2) {
            writeCxformWithAlpha(w, r.cxform);
            if (r.filterList)
                w.bytes(*r.filterList);
            if (r.blendMode)
                w.u8(*r.blendMode);
        }
    }
    w.u8(0); // CharacterEndFlag
}
} // namespace

Tag defineButton(uint16_t id, const std::vector<ButtonRecord>& records, const Bytes& actions) {
    BitWriter w;
    w.u16(id);
    writeButtonRecords(w, records, 1);
    w.bytes(actions);
    return rawTag(tag::DefineButton, w.take());
}

Tag defineButton2(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions) {
    BitWriter w;
    w.u16(id);
    w.u8(trackAsMenu ? 1 : 0);
    // The u16 action offset counts from its own first byte to the first condition action and stays
    // zero when there are none. With no button records it comes to 3: the offset itself plus the
    // end byte.
    size_t actionOffsetPos = w.size();
    w.u16(0);
    writeButtonRecords(w, records, 2);
    if (!actions.empty()) {
        uint16_t actionOffset = static_cast<uint16_t>(w.size() - actionOffsetPos);
        w.data()[actionOffsetPos] = static_cast<uint8_t>(actionOffset);
        w.data()[actionOffsetPos + 1] = static_cast<uint8_t>(actionOffset >> 8);
    }
    for (size_t i = 0; i < actions.size(); ++i) {
        // The last record's size is written as 0, which readers take as the end of the list.
        bool last = i + 1 == actions.size();
        // CondActionSize counts this record from its size field: 2 + 2 + the actions.
        w.u16(last ? 0 : static_cast<uint16_t>(4 + actions[i].actions.size()));
        w.u16(actions[i].conditions);
        w.bytes(actions[i].actions);
    }
    return rawTag(tag::DefineButton2, w.take());
}

Tag defineButtonCxform(uint16_t id, const Cxform& c) {
    BitWriter w;
    w.u16(id);
    writeCxform(w, c);
    return rawTag(tag::DefineButtonCxform, w.take());
}

// The optional fields are written from in-point to envelope, the reverse of their bit order. Each
// envelope point is a u32 position and two u16 levels.
void writeSoundInfo(BitWriter& w, const SoundInfo& si) {
    uint8_t flags = 0;
    if (si.syncStop)
        flags |= 0x20;
    if (si.syncNoMultiple)
        flags |= 0x10;
    if (si.envelope)
        flags |= 0x08;
    if (si.loops)
        flags |= 0x04;
    if (si.outPoint)
        flags |= 0x02;
    if (si.inPoint)
        flags |= 0x01;
    w.u8(flags);
    if (si.inPoint)
        w.u32(*si.inPoint);
    if (si.outPoint)
        w.u32(*si.outPoint);
    if (si.loops)
        w.u16(*si.loops);
    if (si.envelope) {
        w.u8(static_cast<uint8_t>(si.envelope->size()));
        for (const SoundEnvelopePoint& p : *si.envelope) {
            w.u32(p.pos44);
            w.u16(p.left);
            w.u16(p.right);
        }
    }
}

// Always writes four slots. A missing or zero id writes just the zero id with no sound info, and
// sounds past the fourth are ignored.
Tag defineButtonSound(uint16_t buttonId, const std::vector<std::pair<uint16_t, SoundInfo>>& sounds) {
    BitWriter w;
    w.u16(buttonId);
    for (size_t i = 0; i < 4; ++i) {
        uint16_t id = i < sounds.size() ? sounds[i].first : 0;
        w.u16(id);
        if (id != 0)
            writeSoundInfo(w, sounds[i].second);
    }
    return rawTag(tag::DefineButtonSound, w.take());
}

namespace {
// Rate in bits 2-3, 16-bit in bit 1, stereo in bit 0; rate 3, 16-bit stereo gives 0x0F.
uint8_t soundFormatBits(const SoundFormat& f) {
    return static_cast<uint8_t>((f.rate & 3) << 2 | (f.is16Bit ? 2 : 0) | (f.stereo ? 1 : 0));
}
} // namespace

Tag defineSound(uint16_t id, const SoundFormat& f, uint32_t sampleCount, const Bytes& data) {
    BitWriter w;
    w.u16(id);
    // The compression format takes the high nibble of the byte.
    w.u8(static_cast<uint8_t>((f.format & 0x0F) << 4 | soundFormatBits(f)));
    w.u32(sampleCount);
    w.bytes(data);
    return rawTag(tag::DefineSound, w.take());
}

Tag startSound(uint16_t id, const SoundInfo& si) {
    BitWriter w;
    w.u16(id);
    writeSoundInfo(w, si);
    return rawTag(tag::StartSound, w.take());
}

Tag soundStreamHead(const SoundFormat& playback, const SoundFormat& stream, uint16_t samplesPerBlock,
                    int16_t latencySeek, int version) {
    BitWriter w;
    // The playback byte only has its low nibble set; the stream byte also carries its format in
    // the high nibble.
    w.u8(soundFormatBits(playback));
    w.u8(static_cast<uint8_t>((stream.format & 0x0F) << 4 | soundFormatBits(stream)));
    w.u16(samplesPerBlock);
    // The latency seek field is only written for stream format 2.
    if (stream.format == 2)
        w.s16(latencySeek);
    return rawTag(version >= 2 ? tag::SoundStreamHead2 : tag::SoundStreamHead, w.take());
}

Tag soundStreamBlock(const Bytes& data) {
    return rawTag(tag::SoundStreamBlock, data);
}

// ---------------------------------------------------------------------------------------------
// Movie
// ---------------------------------------------------------------------------------------------

Bytes buildMovieBody(const Movie& m) {
    // Works on a copy, so the Movie is unchanged; an End tag is added only when appendEnd is set
    // and the list does not already end with one.
    std::vector<Tag> tags = m.tags;
    if (m.appendEnd && (tags.empty() || tags.back().code != tag::End))
        tags.push_back(endTag());
    int frames = m.frameCount;
    if (frames < 0)
        frames = static_cast<int>(
            std::count_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == tag::ShowFrame; }));
    BitWriter w;
    writeRect(w, m.frame);
    // The frame rate is 8.8 fixed point, so 24.0 becomes 0x1800.
    w.u16(static_cast<uint16_t>(BitWriter::toFixed8(m.frameRate)));
    w.u16(static_cast<uint16_t>(frames));
    w.bytes(encodeTags(tags));
    return w.take();
}

Bytes buildMovie(const Movie& m, const MovieOptions& opt) {
    Bytes body = buildMovieBody(m);
    // FileLength is the uncompressed size, header included, even when the body is compressed,
    // unless a forged value replaces it.
    uint32_t length =
        opt.forgedFileLength ? *opt.forgedFileLength : static_cast<uint32_t>(kHeaderSize + body.size());
    BitWriter w;
    // 'C' marks a zlib-compressed body after the 8-byte header; the header itself is never
    // compressed.
    w.u8(opt.compressed ? 'C' : 'F');
    w.u8('W');
    w.u8('S');
    w.u8(m.version);
    w.u32(length);
    w.bytes(opt.compressed ? zlibCompress(body) : body);
    return w.take();
}

bool writeFile(const std::string& path, const Bytes& data) {
    // Returns false when the file cannot be opened, a write comes up short, or closing fails; the
    // file is closed in every case after opening.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector's data() may be null, which fwrite must not be given.
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

Bytes zlibCompress(const Bytes& data) {
    // compressBound gives the largest size compress can produce, so out is big enough, and size is
    // then cut to the real length. Any zlib error returns an empty vector.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace swftest
