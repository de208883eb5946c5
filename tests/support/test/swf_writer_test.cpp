// The SWF writer: bit fields and records read back bit by bit, tag headers, movie headers, and
// whole movies checked by an independent reader (tools/swf_walk.py under python3).
#include "swf_writer.h"
#include "as_assembler.h"
#include "test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

using namespace swftest;

namespace {

// Tiny MSB-first reader, independent of the writer's code.
struct BitReader {
    // Holds a reference, so the Bytes passed in must outlive the reader.
    const Bytes& d;
    // Absolute bit offset from the start of the data; bit 0 of each byte is its most significant
    // bit.
    size_t bitPos = 0;
    // byteStart lets reading begin at a byte offset, for example past the eight header bytes of a
    // movie or at the end edges of a morph shape.
    explicit BitReader(const Bytes& data, size_t byteStart = 0) : d(data), bitPos(byteStart * 8) {}

    // Reads n bits most significant first. Bits past the end of the data read as zero rather than
    // failing, so a short buffer shows up as wrong values or a bytePos mismatch. With n = 0 it
    // returns 0 and does not move.
    uint32_t ub(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++bitPos) {
            size_t byte = bitPos / 8;
            // For bitPos 10 this reads byte 1 shifted right by 5, which is the third bit from the
            // top of the second byte.
            uint32_t bit = byte < d.size() ? (d[byte] >> (7 - bitPos % 8)) & 1u : 0u;
            v = (v << 1) | bit;
        }
        return v;
    }
    // Sign-extends when the top of the n bits is set. For example, n = 3 and v = 0b101 give v |=
    // ~0u << 3, which is -3. When n is 32 the value already fills the word, and the n < 32 test
    // also avoids a shift by 32.
    int32_t sb(unsigned n) {
        uint32_t v = ub(n);
        if (n > 0 && n < 32 && (v >> (n - 1)) & 1u)
            v |= ~0u << n;
        return static_cast<int32_t>(v);
    }
    // Rounds up to the next multiple of 8 and does nothing when already on a byte boundary.
    void align() { bitPos = (bitPos + 7) / 8 * 8; }
    // Aligns first, so a byte field that follows bit fields starts on the next whole byte, as the
    // writer's byte fields do.
    uint32_t u8() {
        align();
        return ub(8);
    }
    // Little-endian: the low byte comes first, and u32 builds on u16 the same way.
    uint32_t u16() {
        uint32_t lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | u16() << 16;
    }
    // Truncates, so compare it with a size only after an align.
    size_t bytePos() const { return bitPos / 8; }
};

// A rectangle begins wherever the reader stands, without aligning first: a 5-bit width, then four
// signed fields of that width, then padding to a byte.
Rect readRect(BitReader& r) {
    unsigned n = r.ub(5);
    Rect out;
    out.xmin = r.sb(n);
    out.xmax = r.sb(n);
    out.ymin = r.sb(n);
    out.ymax = r.sb(n);
    r.align();
    return out;
}

// Unlike a rectangle, a matrix aligns before it starts. Scale and rotate are each optional with
// their own 5-bit width, and translate is always present, possibly with width 0.
Matrix readMatrix(BitReader& r) {
    Matrix m;
    r.align();
    m.hasScale = r.ub(1);
    if (m.hasScale) {
        unsigned n = r.ub(5);
        m.scaleX = r.sb(n);
        m.scaleY = r.sb(n);
    }
    m.hasRotate = r.ub(1);
    if (m.hasRotate) {
        unsigned n = r.ub(5);
        m.rotateSkew0 = r.sb(n);
        m.rotateSkew1 = r.sb(n);
    }
    unsigned n = r.ub(5);
    m.translateX = r.sb(n);
    m.translateY = r.sb(n);
    r.align();
    return m;
}

// The add flag comes before the mult flag, and one 4-bit width serves every value; mult values
// precede add values. channels is 3 or 4, and fields not read keep the Cxform defaults that the
// round-trip test compares against.
Cxform readCxform(BitReader& r, int channels) {
    Cxform c;
    r.align();
    c.hasAdd = r.ub(1);
    c.hasMult = r.ub(1);
    unsigned n = r.ub(4);
    if (c.hasMult)
        for (int i = 0; i < channels; ++i)
            c.mult[i] = static_cast<int16_t>(r.sb(n));
    if (c.hasAdd)
        for (int i = 0; i < channels; ++i)
            c.add[i] = static_cast<int16_t>(r.sb(n));
    r.align();
    return c;
}

// A decoded shape record in absolute terms, for comparing with what the builder was told.
struct Seen {
    // Each record keeps x and y as the absolute pen position after it. For a curve, cx and cy are
    // the absolute control point.
    char kind; // 'm' move/style, 'l' line, 'c' curve
    int32_t x, y, cx, cy;
    // Signed 64-bit, so that -1 can mark an absent style next to any unsigned index read from the
    // bits.
    int64_t fill0, fill1, line; // -1 when absent
    bool operator==(const Seen&) const = default;
};

// Reads shape records up to the end record; fillBits/lineBits as given (no newStyles support
// beyond solid fills of DefineShape3, which is what the test writes).
std::vector<Seen> readShapeRecords(BitReader& r, unsigned fillBits, unsigned lineBits) {
    // x and y track the pen, so relative edge deltas become absolute points.
    std::vector<Seen> out;
    int32_t x = 0, y = 0;
    // Caps the loop at 1000 records so that malformed bits cannot make it run forever.
    for (int guard = 0; guard < 1000; ++guard) {
        // A first bit of 0 marks a style-change record, whose five flag bits being all zero mean
        // the end record.
        if (r.ub(1) == 0) {
            unsigned flags = r.ub(5);
            if (flags == 0)
                break;
            // The record starts at the current pen, so a record without a move reports where the
            // pen already is.
            Seen s{'m', x, y, 0, 0, -1, -1, -1};
            // A move is absolute: it both sets the record's point and moves the pen.
            if (flags & 0x01) {
                unsigned n = r.ub(5);
                x = s.x = r.sb(n);
                y = s.y = r.sb(n);
            }
            if (flags & 0x02)
                s.fill0 = r.ub(fillBits);
            if (flags & 0x04)
                s.fill1 = r.ub(fillBits);
            if (flags & 0x08)
                s.line = r.ub(lineBits);
            // New style lists are read only to skip them, expecting solid fill type 0 with RGBA,
            // and lines as a u16 width plus RGBA. The u8 call aligns, so the lists start on a
            // byte. The new widths then replace the caller's for every later record.
            if (flags & 0x10) { // new styles: solid RGBA fills, RGBA lines
                unsigned nf = r.u8();
                for (unsigned i = 0; i < nf; ++i) {
                    EXPECT_EQ(r.u8(), 0u);
                    r.u32();
                }
                unsigned nl = r.u8();
                for (unsigned i = 0; i < nl; ++i) {
                    r.u16();
                    r.u32();
                }
                fillBits = r.ub(4);
                lineBits = r.ub(4);
            }
            out.push_back(s);
        } else if (r.ub(1) == 1) {
            // The stored width is the real width minus 2, so 4 bits cover widths from 2 to 17.
            unsigned n = r.ub(4) + 2;
            // A general line carries both deltas. Otherwise one flag picks y alone or x alone; for
            // example, lineTo(300, 200) from (-100, 200) has only dx = 400 and takes the x branch.
            if (r.ub(1)) {
                x += r.sb(n);
                y += r.sb(n);
            } else if (r.ub(1)) {
                y += r.sb(n);
            } else {
                x += r.sb(n);
            }
            out.push_back({'l', x, y, 0, 0, -1, -1, -1});
        } else {
            // The control delta is relative to the pen and the anchor delta relative to the
            // control. From (-100, 200), deltas 100 and -200 put the control at (0, 0).
            unsigned n = r.ub(4) + 2;
            int32_t cx = x + r.sb(n), cy = y + r.sb(n);
            x = cx + r.sb(n);
            y = cy + r.sb(n);
            out.push_back({'c', x, y, cx, cy, -1, -1, -1});
        }
    }
    // The shape's bits end padded to a byte, which lets callers compare bytePos with the body
    // size.
    r.align();
    return out;
}

} // namespace

TEST(BitWriter, PacksFieldsMostSignificantBitFirstAndAlignsBeforeBytes) {
    BitWriter w;
    w.ub(5, 3);  // 101
    w.sb(-1, 2); // 11
    w.ub(1, 1);  // 1   -> 1011 1100 after padding
    w.u8(0xAB);  // aligns first
    w.sb(-2, 4); // 1110
    w.ub(0x1FF, 9);
    w.u16(0x1234);
    w.u32(0xA1B2C3D4);
    // 101, 11 and 1 make 101111, padded to 0xBC. Then 0xAB follows, and 1110 plus nine ones padded
    // gives 11101111 11111000, that is 0xEF 0xF8. The u16 and u32 values come out low byte first.
    EXPECT_EQ(w.take(), (Bytes{0xBC, 0xAB, 0xEF, 0xF8, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(BitWriter, MinimalFieldWidths) {
    struct Case {
        int32_t v;
        unsigned signedBits;
    } cases[] = {{0, 0},   {1, 2},    {-1, 1},    {-2, 2},         {-3, 3},
                 {255, 9}, {-256, 9}, {-257, 10}, {INT32_MAX, 32}, {INT32_MIN, 32}};
    // Signed widths count the sign bit: 1 needs 01 in 2 bits, 255 needs 9, -256 fits 9 but -257
    // needs 10, and 0 needs none.
    for (const Case& c : cases)
        EXPECT_EQ(bitsSigned(c.v), c.signedBits) << c.v;
    EXPECT_EQ(bitsUnsigned(0), 0u);
    EXPECT_EQ(bitsUnsigned(1), 1u);
    EXPECT_EQ(bitsUnsigned(255), 8u);
    EXPECT_EQ(bitsUnsigned(0xFFFFFFFFu), 32u);
    // The widest value decides: -9 needs 5 bits, since 4 bits cover only -8 to 7, while 3 needs
    // just 3.
    EXPECT_EQ(bitsSignedMax({3, -9, 0}), 5u);
}

TEST(BitWriter, FixedPointAndStrings) {
    BitWriter w;
    w.fixed8(12.5);  // 0x0C80
    w.fixed16(-1.5); // 0xFFFE8000
    w.string("ab");
    w.f64(1.0);
    // 12.5 × 256 = 0x0C80 and -1.5 × 65536 = 0xFFFE8000, both written low byte first. The string
    // ends in a zero byte, and 1.0 is the IEEE 754 double 0x3FF0000000000000, also low byte first.
    EXPECT_EQ(w.take(),
              (Bytes{0x80, 0x0C, 0x00, 0x80, 0xFE, 0xFF, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(SwfRecords, RectRoundTrips) {
    Rect cases[] = {
        {0, 0, 0, 0}, {0, 6400, 0, 4800}, {-20, 10, -30, 29}, {-32768, 32767, -1, 1}, {1, 1, 1, 1}};
    for (const Rect& in : cases) {
        BitWriter w;
        w.ub(1, 3); // a rectangle that starts mid-byte (the writer does not align first)
        writeRect(w, in);
        // No pending bits remain, which shows the writer pads after the rectangle.
        EXPECT_EQ(w.pendingBits(), 0u);
        Bytes b = w.take();
        BitReader r(b);
        // Skips the three bits written before the rectangle.
        r.ub(3);
        Rect out = readRect(r);
        EXPECT_EQ(r.bytePos(), b.size());
        EXPECT_EQ(out.xmin, in.xmin);
        EXPECT_EQ(out.xmax, in.xmax);
        EXPECT_EQ(out.ymin, in.ymin);
        EXPECT_EQ(out.ymax, in.ymax);
    }
    BitWriter w;
    writeRect(w, Rect{});
    EXPECT_EQ(w.take(), Bytes{0x00}) << "Nbits 0 rectangle is one byte";
}

TEST(SwfRecords, RectWithForcedWidthKeepsTheGivenWidth) {
    BitWriter w;
    writeRect(w, Rect{0, 1, 0, 1}, 16);
    Bytes b = w.take();
    // The writer keeps width 16 even though every value here would fit in 2 bits.
    ASSERT_EQ(b.size(), 9u); // 5 + 64 bits
    BitReader r(b);
    EXPECT_EQ(r.ub(5), 16u);
}

TEST(SwfRecords, MatrixRoundTrips) {
    Matrix cases[] = {Matrix::identity(), Matrix::translate(-20, 400), Matrix::scale(2.0, -0.5, 7, -7),
                      Matrix::full(0.7071, -0.7071, 0.7071, 0.7071, 32767, -32768),
                      Matrix::full(1.0, 0.0, 0.0, 1.0, 0, 0)};
    for (const Matrix& in : cases) {
        BitWriter w;
        w.ub(1, 1); // pending bits are padded away before the matrix
        writeMatrix(w, in);
        Bytes b = w.take();
        // Starts at byte 1, because the single pending bit was padded to a whole byte before the
        // matrix.
        BitReader r(b, 1);
        Matrix out = readMatrix(r);
        EXPECT_EQ(r.bytePos(), b.size());
        EXPECT_EQ(out.hasScale, in.hasScale);
        EXPECT_EQ(out.hasRotate, in.hasRotate);
        if (in.hasScale) {
            EXPECT_EQ(out.scaleX, in.scaleX);
            EXPECT_EQ(out.scaleY, in.scaleY);
        }
        if (in.hasRotate) {
            EXPECT_EQ(out.rotateSkew0, in.rotateSkew0);
            EXPECT_EQ(out.rotateSkew1, in.rotateSkew1);
        }
        EXPECT_EQ(out.translateX, in.translateX);
        EXPECT_EQ(out.translateY, in.translateY);
    }
    BitWriter w;
    writeMatrix(w, Matrix::identity());
    EXPECT_EQ(w.take(), Bytes{0x00}) << "identity: no scale, no rotate, NTranslateBits 0 (7 bits)";
}

TEST(SwfRecords, CxformRoundTripsWithAndWithoutAlpha) {
    // One case with both parts set, using values that need the widest field and negative adds.
    Cxform both = Cxform::multiply(128, -256, 512, 64);
    both.hasAdd = true;
    both.add[0] = -255;
    both.add[1] = 255;
    both.add[2] = 0;
    both.add[3] = -1;
    Cxform cases[] = {Cxform::identity(), Cxform::multiply(0, 1, 2, 3), Cxform::offset(10, -10, 100, -100),
                      both};
    for (const Cxform& in : cases) {
        // Each case is written both ways; the three-channel writer leaves out the alpha values, so
        // the loop checks only the first `channels` entries.
        for (int channels : {3, 4}) {
            BitWriter w;
            if (channels == 4)
                writeCxformWithAlpha(w, in);
            else
                writeCxform(w, in);
            Bytes b = w.take();
            BitReader r(b);
            Cxform out = readCxform(r, channels);
            EXPECT_EQ(r.bytePos(), b.size());
            EXPECT_EQ(out.hasMult, in.hasMult);
            EXPECT_EQ(out.hasAdd, in.hasAdd);
            for (int i = 0; i < channels; ++i) {
                // When a part is absent, the reader leaves the Cxform defaults, expected to be 256
                // for mult and 0 for add.
                EXPECT_EQ(out.mult[i], in.hasMult ? in.mult[i] : 256) << channels << " channel " << i;
                EXPECT_EQ(out.add[i], in.hasAdd ? in.add[i] : 0) << channels << " channel " << i;
            }
        }
    }
    BitWriter w;
    writeCxform(w, Cxform::identity());
    EXPECT_EQ(w.take(), Bytes{0x00});
}

TEST(SwfRecords, ShapeRecordsRoundTrip) {
    Shape s;
    s.fills = {FillStyle::solid({255, 0, 0, 255}), FillStyle::solid({0, 255, 0, 128})};
    s.lines = {LineStyle::of(40, {0, 0, 0, 255})};
    // Fill index 2 among two fills needs 2 bits and line index 1 among one line needs 1 bit; the
    // test checks these widths in the header.
    s.moveTo(-100, 200).setFill0(2).setFill1(1).setLine(1);
    s.lineTo(300, 200);              // horizontal
    s.lineTo(300, -5000);            // vertical, wide field
    s.lineTo(-100, 200);             // general
    s.curveTo(0, 0, 1, 1);           // small curve (2-bit minimum)
    s.curveTo(20000, -20000, -1, 1); // wide curve
    s.moveTo(0, 0);                  // move to the origin
    s.setLine(0);
    // After newStyles, setFill1(1) refers to the new list, which is why the second move expects
    // fill1 = 1, line = 0, and fill0 absent.
    s.newStyles({FillStyle::solid({1, 2, 3, 4})}, {});
    s.setFill1(1);
    s.lineTo(5, 0);

    // The final argument 3 selects DefineShape3, which the assertion below checks.
    Tag t = defineShape(7, Rect{-100, 20000, -5000, 200}, s, 3);
    ASSERT_EQ(t.code, tag::DefineShape3);
    BitReader r(t.body);
    EXPECT_EQ(r.u16(), 7u);
    Rect b = readRect(r);
    EXPECT_EQ(b.xmax, 20000);
    ASSERT_EQ(r.u8(), 2u); // fills
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.u32(), 0xFF0000FFu); // r g b a as bytes FF 00 00 FF
    EXPECT_EQ(r.u8(), 0u);
    // The bytes 00 FF 00 80 of the half-transparent green, read little-endian.
    EXPECT_EQ(r.u32(), 0x8000FF00u);
    ASSERT_EQ(r.u8(), 1u); // lines
    EXPECT_EQ(r.u16(), 40u);
    // A width of 40 and black with full alpha, as bytes 00 00 00 FF.
    EXPECT_EQ(r.u32(), 0xFF000000u);
    unsigned fillBits = r.ub(4), lineBits = r.ub(4);
    EXPECT_EQ(fillBits, 2u);
    EXPECT_EQ(lineBits, 1u);
    std::vector<Seen> seen = readShapeRecords(r, fillBits, lineBits);
    EXPECT_EQ(r.bytePos(), t.body.size()) << "the end record closes the tag";
    std::vector<Seen> want = {
        {'m', -100, 200, 0, 0, 2, 1, 1},     {'l', 300, 200, 0, 0, -1, -1, -1},
        {'l', 300, -5000, 0, 0, -1, -1, -1}, {'l', -100, 200, 0, 0, -1, -1, -1},
        {'c', 1, 1, 0, 0, -1, -1, -1},       {'c', -1, 1, 20000, -20000, -1, -1, -1},
        {'m', 0, 0, 0, 0, -1, 1, 0},         {'l', 5, 0, 0, 0, -1, -1, -1},
    };
    EXPECT_EQ(seen, want);
}

TEST(SwfTags, ShortLongAndForcedHeaders) {
    // An empty body gets a two-byte header with length 0 in its low six bits.
    EXPECT_EQ(encodeTag(showFrame()), (Bytes{0x40, 0x00}));
    Tag t = rawTag(tag::DoAction, Bytes(62, 0));
    // A body of 62 bytes still fits the short form: 2 + 62 = 64 bytes.
    EXPECT_EQ(encodeTag(t).size(), 64u);
    EXPECT_EQ(encodeTag(t)[0], 0x3E); // (12 << 6 | 62) = 0x033E
    EXPECT_EQ(encodeTag(t)[1], 0x03);
    t.body.push_back(0); // 63 bytes: long form
    Bytes b = encodeTag(t);
    // A length of 63 puts 0x3F in the low six bits and is followed by a 4-byte length: 6 + 63 = 69
    // bytes.
    EXPECT_EQ(b.size(), 69u);
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3], b[4], b[5]}), (Bytes{0x3F, 0x03, 63, 0, 0, 0}));
    Tag forced = setBackgroundColor({1, 2, 3});
    forced.forceLong = true;
    // forceLong gives even a 3-byte body the long header, with 0x3F in the low bits and the real
    // length 3 after it.
    EXPECT_EQ(encodeTag(forced), (Bytes{0x7F, 0x02, 3, 0, 0, 0, 1, 2, 3}));
    Tag lying = showFrame();
    lying.lengthOverride = 10;
    // lengthOverride writes 10 into the header (0x40 | 10 = 0x4A) while the body stays empty.
    EXPECT_EQ(encodeTag(lying), (Bytes{0x4A, 0x00}));
}

TEST(SwfTags, SpriteCountsFramesAndEndsWithEnd) {
    Tag s = defineSprite(5, {showFrame(), showFrame()});
    // The body is the sprite id, a frame count of 2 (one per ShowFrame), the inner tags, and a
    // closing End tag.
    EXPECT_EQ(s.body, (Bytes{5, 0, 2, 0, 0x40, 0, 0x40, 0, 0, 0}));
}

TEST(SwfTags, PlaceObject2ClipActionsUseVersionWidthFlags) {
    Place p;
    p.depth = 3;
    p.characterId = 9;
    p.clipActions = {{clipevent::Load, 0, {0x07, 0x00}}, {clipevent::KeyPress, 13, {0x00}}};
    Tag v6 = placeObject2(p, 6);
    // Version 6 writes the event flags as 32 bits, both in the all-events field and in each
    // record, and ends the list with four zero bytes. The KeyPress record's size of 2 covers the
    // key code and the action byte.
    EXPECT_EQ(v6.body, (Bytes{0x82, 3, 0,    9, 0,       // flags, depth, id
                              0,    0, 0x01, 0, 0x02, 0, // reserved, all events (Load | KeyPress)
                              0x01, 0, 0,    0, 2,    0, 0, 0, 0x07, 0x00, // Load record
                              0,    0, 0x02, 0, 2,    0, 0, 0, 13,   0x00, // KeyPress record: key code inside
                              0,    0, 0,    0}));
    p.clipActions.pop_back();
    // Version 5 uses 16-bit event flags and a two-byte terminator; only the Load record is left
    // after pop_back.
    Tag v5 = placeObject2(p, 5);
    EXPECT_EQ(v5.body, (Bytes{0x82, 3, 0, 9, 0, 0, 0, 0x01, 0, 0x01, 0, 2, 0, 0, 0, 0x07, 0x00, 0, 0}));
}

TEST(SwfTags, Button2ActionOffsetAndRecordSizes) {
    ButtonRecord rec;
    rec.states = button::Up | button::HitTest;
    Tag t = defineButton2(4, false, {rec},
                          {{button::OverDownToOverUp, {0x06, 0x00}}, {button::keyCond(32), {0x00}}});
    // id, menu flag, action offset, record (flags, id, depth, matrix, cxform), end flag
    Bytes head = {4, 0, 0, 10, 0, 0x09, 1, 0, 1, 0, 0x00, 0x00, 0x00};
    ASSERT_GE(t.body.size(), head.size());
    EXPECT_EQ(Bytes(t.body.begin(), t.body.begin() + head.size()), head);
    // Each condition record has a 2-byte size, a 2-byte condition, and its actions. The first has
    // size 6 and the last has size 0, marking the final one.
    Bytes tail = {6, 0, 0x08, 0, 0x06, 0x00, 0, 0, 0x00, 0x40, 0x00};
    EXPECT_EQ(Bytes(t.body.begin() + head.size(), t.body.end()), tail);
}

TEST(SwfTags, MorphOffsetPointsAtEndEdges) {
    Morph m;
    m.fills = {MorphFillStyle::solid({255, 0, 0, 255}, {0, 0, 255, 255})};
    m.startEdges.rectangle(0, 0, 200, 200, 1);
    m.endEdges.moveTo(0, 0).lineTo(400, 0).lineTo(400, 400).lineTo(0, 400).lineTo(0, 0);
    Tag t = defineMorphShape(m);
    BitReader r(t.body);
    r.u16();
    readRect(r);
    readRect(r);
    uint32_t offset = r.u32();
    // The offset counts from the byte after the offset field, so the end edges start at bytePos
    // plus offset.
    size_t endEdges = r.bytePos() + offset;
    ASSERT_LT(endEdges, t.body.size());
    BitReader e(t.body, endEdges);
    // The end edges carry one fill and no lines, so the widths are 1 and 0.
    unsigned fb = e.ub(4), lb = e.ub(4);
    EXPECT_EQ(fb, 1u);
    EXPECT_EQ(lb, 0u);
    std::vector<Seen> seen = readShapeRecords(e, fb, lb);
    ASSERT_EQ(seen.size(), 5u);
    // Record 0 is the move to (0, 0), and record 2 ends the second line at (400, 400).
    EXPECT_EQ(seen[2].x, 400);
    EXPECT_EQ(seen[2].y, 400);
    EXPECT_EQ(e.bytePos(), t.body.size());
}

TEST(SwfMovie, FwsHeaderFields) {
    Movie m;
    m.version = 6;
    m.frameRate = 12.5;
    m.add(setBackgroundColor({255, 255, 255})).add(showFrame()).add(showFrame());
    Bytes b = buildMovie(m);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "FWS");
    EXPECT_EQ(b[3], 6);
    BitReader r(b, 4);
    // The length field counts the whole file, including the eight header bytes.
    EXPECT_EQ(r.u32(), b.size());
    Rect frame = readRect(r);
    EXPECT_EQ(frame.xmax, 6400);
    EXPECT_EQ(frame.ymax, 4800);
    // The frame rate 12.5 as 8.8 fixed point, the same layout as fixed8.
    EXPECT_EQ(r.u16(), 0x0C80u);
    EXPECT_EQ(r.u16(), 2u) << "frame count = ShowFrame tags";
    // tags: SetBackgroundColor, ShowFrame, ShowFrame, End (appended)
    EXPECT_EQ(Bytes(b.begin() + r.bytePos(), b.end()),
              (Bytes{0x43, 0x02, 255, 255, 255, 0x40, 0, 0x40, 0, 0, 0}));
}

TEST(SwfMovie, CwsInflatesToTheFwsBodyAndLengthsCanBeForged) {
    Movie m;
    m.add(showFrame());
    Bytes fws = buildMovie(m);
    Bytes cws = buildMovie(m, {true, std::nullopt});
    EXPECT_EQ(std::string(cws.begin(), cws.begin() + 3), "CWS");
    // The version and length bytes match FWS, so the compressed file also gives its uncompressed
    // length.
    EXPECT_EQ(Bytes(cws.begin() + 3, cws.begin() + 8), Bytes(fws.begin() + 3, fws.begin() + 8));
    // Sixteen bytes of slack let extra inflated output show up as a size mismatch below.
    Bytes body(fws.size() - 8 + 16);
    uLongf size = body.size();
    ASSERT_EQ(uncompress(body.data(), &size, cws.data() + 8, cws.size() - 8), Z_OK);
    body.resize(size);
    EXPECT_EQ(body, Bytes(fws.begin() + 8, fws.end()));

    Bytes forged = buildMovie(m, {true, 5u});
    // The forged length is written as given, whatever the real size.
    EXPECT_EQ((Bytes{forged[4], forged[5], forged[6], forged[7]}), (Bytes{5, 0, 0, 0}));
}

namespace {

bool havePython() {
    // Returns 0 only when python3 runs and can import zlib, which the walker needs for CWS files.
    return std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0;
}

// Runs the walker on files; returns its exit status and its output lines (one per file).
int walk(const std::vector<std::string>& files, std::vector<std::string>& lines) {
    std::string cmd = "python3 '" + sourcePath("tests/support/tools/swf_walk.py") + "'";
    for (const std::string& f : files)
        cmd += " '" + f + "'";
    // 2>&1 merges the walker's errors into the same lines as its results, one per file.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    lines.clear();
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line = buf;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    int st = pclose(p);
    // Gives -1 when the walker did not exit normally, as well as when popen failed.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Covers a sprite with its own tags, init actions, and both header forms across several tags.
Movie sampleMovie() {
    Shape s;
    s.fills = {FillStyle::solid({255, 0, 0, 255})};
    s.rectangle(0, 0, 2000, 2000, 1);
    Movie m;
    m.version = 8;
    m.add(fileAttributes(0))
        .add(setBackgroundColor({0, 0, 0}))
        .add(defineShape(1, Rect{0, 2000, 0, 2000}, s))
        .add(defineSprite(2, {placeObject2(Place::character(1, 1)), showFrame()}))
        .add(placeObject(2, 1, Matrix::translate(200, 200)))
        .add(doInitAction(2, Assembler().push("init").op(Action::Trace).finish()))
        .add(doAction(Assembler().push(std::string(70, 'x')).op(Action::Trace).op(Action::Stop).finish()))
        .add(showFrame());
    Tag forced = frameLabel("two");
    // A short body forced into the long header checks that the reader honours long headers on
    // small tags.
    forced.forceLong = true;
    m.add(forced).add(showFrame());
    return m;
}

} // namespace

TEST(SwfMovie, IndependentReaderAcceptsFwsAndCws) {
    if (!havePython())
        GTEST_SKIP() << "python3 not available";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    Movie m = sampleMovie();
    // The expected codes, one per tag in the order sampleMovie adds them, with the sprite's inner
    // tags in brackets and the appended End last.
    const std::string tags = "tags=69 9 2 39[26 1 0] 4 59 12 1 43 1 0";
    std::vector<std::string> files, want;
    for (bool compressed : {false, true}) {
        files.push_back(dir.file(compressed ? "m.cws.swf" : "m.fws.swf"));
        ASSERT_TRUE(writeFile(files.back(), buildMovie(m, {compressed, std::nullopt})));
        want.push_back(std::string(compressed ? "CWS" : "FWS") + " version=8 length=" +
                       std::to_string(buildMovieBody(m).size() + 8) + " rate=12 frames=2 " + tags);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(walk(files, lines), 0);
    EXPECT_EQ(lines, want);
}

TEST(SwfMovie, IndependentReaderRejectsBrokenMovies) {
    if (!havePython())
        GTEST_SKIP() << "python3 not available";
    TempDir dir;
    Movie m = sampleMovie();
    Bytes good = buildMovie(m);

    Movie noEnd = m;
    noEnd.appendEnd = false;
    Tag lying = showFrame();
    // The empty ShowFrame claims 4 bytes; with End appended after it, those 4 bytes swallow End's
    // 2 bytes and run 2 past the file.
    lying.lengthOverride = 4;
    Movie badTag = m;
    badTag.add(lying);
    Movie badActions = m;
    badActions.add(doAction(Assembler().raw(0x96, {0, 'a', 0}).finish(false))); // no End action
    Movie actionPastEnd = m;
    // An action header whose length runs past the two bytes left in its block.
    actionPastEnd.add(doAction({0x96, 9, 0, 0}));
    Movie endNotLast = m;
    endNotLast.add(endTag()).add(showFrame());
    // End sits in the middle, followed by a ShowFrame, and no second End is appended.
    endNotLast.appendEnd = false;

    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"forged length", buildMovie(m, {false, static_cast<uint32_t>(good.size() + 1)})},
        {"forged length cws", buildMovie(m, {true, static_cast<uint32_t>(good.size() - 1)})},
        {"no end tag", buildMovie(noEnd)},
        {"tag past the end", buildMovie(badTag)},
        {"bytes after end", buildMovie(endNotLast)},
        {"action block without End", buildMovie(badActions)},
        {"action past its block", buildMovie(actionPastEnd)},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
    };
    std::vector<std::string> files;
    for (Case& c : cases) {
        files.push_back(dir.file(std::to_string(files.size()) + ".swf"));
        ASSERT_TRUE(writeFile(files.back(), c.data));
    }
    std::vector<std::string> lines;
    // Exit status 1 means at least one file failed; each file must still produce its own error
    // line.
    EXPECT_EQ(walk(files, lines), 1);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("error: ", 0), 0u) << cases[i].name << ": " << lines[i];
}

// Tag bodies worked out by hand from the file layout, one per structured builder.
TEST(SwfTags, BodiesMatchTheFileLayout) {
    // Writes one style into a fresh writer and returns its bytes; cases built this way use code 0
    // because they are not tags.
    auto styleBytes = [](auto write) {
        BitWriter w;
        write(w);
        return w.take();
    };
    Gradient twoStops{1, 0, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}}, 0};
    LineStyle miter = LineStyle::of(40, {1, 2, 3, 4});
    miter.startCap = 1;
    miter.joinStyle = 2;
    miter.miterLimit = 2.5;
    miter.noHScale = true;
    miter.endCap = 2;

    EditText et;
    et.id = 5;
    et.flags = edit::Multiline;
    et.fontId = 1;
    et.fontHeight = 240;
    et.color = Rgba{0x11, 0x22, 0x33, 0x44};
    et.maxLength = 10;
    et.layout = EditText::Layout{2, 20, 40, 0, -2};
    et.variableName = "v";
    et.initialText = "hi";

    TextRecord tr;
    tr.fontId = 2;
    tr.height = 200;
    tr.color = Rgba{1, 2, 3, 4};
    tr.xOffset = 10;
    tr.glyphs = {{3, 100}, {1, -5}};

    Font f2;
    f2.id = 7;
    f2.name = "F";
    f2.glyphs = {Shape{}};
    f2.codes = {65};
    f2.bold = true;
    f2.layout = FontLayout{800, 200, 0, {500}, {Rect{}}, {{65, 66, -10}}};
    Font f1;
    f1.id = 1;
    f1.glyphs = {Shape{}, Shape{}};
    Font info;
    info.id = 1;
    info.name = "Ab";
    info.codes = {65, 66};
    info.italic = true;
    info.wideCodes = false;
    info.language = 1;

    SoundInfo si;
    si.syncStop = true;
    si.inPoint = 5;
    si.loops = 3;
    si.envelope = std::vector<SoundEnvelopePoint>{{44, 100, 200}};

    Place p3 = Place::character(1, 2);
    p3.className = "C";
    p3.blendMode = 3;
    p3.cacheAsBitmap = 1;
    p3.filterList = Bytes{0};

    ButtonRecord br;
    br.states = button::Up | button::Over;
    br.characterId = 2;

    struct Case {
        const char* name;
        uint16_t code;
        Bytes got, want;
    } cases[] = {
        {"edit text",
         tag::DefineEditText,
         defineEditText(et).body,
         {5, 0,  0x00, 0xA7, 0x20, 1, 0, 0xF0, 0,    0x11, 0x22, 0x33, 0x44, 10, 0,
          2, 20, 0,    40,   0,    0, 0, 0xFE, 0xFF, 'v',  0,    'h',  'i',  0}},
        {"text2",
         tag::DefineText2,
         defineText(1, Rect{}, Matrix::identity(), {tr}, 2).body,
         {1, 0, 0x00, 0x00, 2, 8, 0x8D, 2, 0, 1, 2, 3, 4, 10, 0, 200, 0, 2, 0xD9, 0x1F, 0xB0, 0}},
        {"font3",
         tag::DefineFont3,
         defineFont2(f2, 3).body,
         {7,    0,    0x85, 0, 1, 'F',  1,    0,    4, 0, 6,  0, 0x10, 0x00, 65,   0,   0x20,
          0x03, 0xC8, 0,    0, 0, 0xF4, 0x01, 0x00, 1, 0, 65, 0, 66,   0,    0xF6, 0xFF}},
        {"font", tag::DefineFont, defineFont(f1).body, {1, 0, 4, 0, 6, 0, 0x10, 0x00, 0x10, 0x00}},
        {"font info", tag::DefineFontInfo, defineFontInfo(info).body, {1, 0, 2, 'A', 'b', 0x04, 65, 66}},
        {"font info2",
         tag::DefineFontInfo2,
         defineFontInfo2(info).body,
         {1, 0, 2, 'A', 'b', 0x05, 1, 65, 0, 66, 0}},
        {"start sound",
         tag::StartSound,
         startSound(9, si).body,
         {9, 0, 0x2D, 5, 0, 0, 0, 3, 0, 1, 44, 0, 0, 0, 100, 0, 200, 0}},
        {"define sound",
         tag::DefineSound,
         defineSound(2, {2, 3, true, true}, 1000, {0xAA}).body,
         {2, 0, 0x2F, 0xE8, 0x03, 0, 0, 0xAA}},
        {"stream head2",
         tag::SoundStreamHead2,
         soundStreamHead({0, 2, true, false}, {2, 1, true, true}, 576, -1, 2).body,
         {0x0A, 0x27, 0x40, 0x02, 0xFF, 0xFF}},
        {"button sound",
         tag::DefineButtonSound,
         defineButtonSound(3, {{0, {}}, {5, {}}}).body,
         {3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}},
        {"button",
         tag::DefineButton,
         defineButton(1, {br}, {0x07, 0x00}).body,
         {1, 0, 0x03, 2, 0, 1, 0, 0x00, 0, 0x07, 0}},
        {"place3", tag::PlaceObject3, placeObject3(p3).body, {0x06, 0x0F, 2, 0, 'C', 0, 1, 0, 0x00, 0, 3, 1}},
        {"export", tag::ExportAssets, exportAssets({{1, "a"}}).body, {1, 0, 1, 0, 'a', 0}},
        {"import2",
         tag::ImportAssets2,
         importAssets2("u", {{1, "a"}}).body,
         {'u', 0, 1, 0, 1, 0, 1, 0, 'a', 0}},
        {"frame label anchor", tag::FrameLabel, frameLabel("f", true).body, {'f', 0, 1}},
        {"linear fill",
         0,
         styleBytes([&](BitWriter& w) { writeFillStyle(w, FillStyle::linear({}, twoStops), 3); }),
         {0x10, 0x00, 0x42, 0, 255, 0, 0, 255, 255, 0, 0, 255, 128}},
        {"focal fill",
         0,
         styleBytes([&](BitWriter& w) {
             // The trailing number is the shape version passed to the style writer, which picks
             // how much of the style is written.
             writeFillStyle(w, FillStyle::focal({}, {0, 1, {}, 0}, 0.5), 4);
         }),
         {0x13, 0x00, 0x10, 0x80, 0x00}},
        {"bitmap fill",
         0,
         styleBytes([&](BitWriter& w) { writeFillStyle(w, FillStyle::bitmap(5, {}), 1); }),
         {0x41, 5, 0, 0x00}},
        {"solid rgb fill",
         0,
         styleBytes([&](BitWriter& w) {
             // At version 2, a solid fill writes only RGB and drops the alpha.
             writeFillStyle(w, FillStyle::solid({1, 2, 3, 4}), 2);
         }),
         {0x00, 1, 2, 3}},
        {"line style2",
         0,
         styleBytes([&](BitWriter& w) { writeLineStyle(w, miter, 4); }),
         {40, 0, 0x64, 0x02, 0x80, 0x02, 1, 2, 3, 4}},
        {"line style1", 0, styleBytes([&](BitWriter& w) { writeLineStyle(w, miter, 1); }), {40, 0, 1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(defineEditText(et).code, tag::DefineEditText);
    // The same font with version 2 takes the DefineFont2 code instead of DefineFont3.
    EXPECT_EQ(defineFont2(f2, 2).code, tag::DefineFont2);
}

TEST(SwfTags, LosslessBitmapsCompressTheirPixels) {
    Bytes pixels = {255, 0, 0, 0, 0, 255, 1, 0, 0, 0}; // two RGB colours, one row of 2 indices padded to 4
    Tag t = defineBitsLossless(4, 3, 2, 1, pixels, 2);
    ASSERT_EQ(t.code, tag::DefineBitsLossless);
    ASSERT_GT(t.body.size(), 8u);
    // The header holds id 4, format 3, width 2, height 1, and a table size of 1, that is, the
    // colour count minus one.
    EXPECT_EQ(Bytes(t.body.begin(), t.body.begin() + 8), (Bytes{4, 0, 3, 2, 0, 1, 0, 1}));
    Bytes back(pixels.size());
    uLongf size = back.size();
    // The rest of the body must inflate back to exactly the colour table and indices.
    ASSERT_EQ(uncompress(back.data(), &size, t.body.data() + 8, t.body.size() - 8), Z_OK);
    EXPECT_EQ(back, pixels);

    Tag argb = defineBitsLosslessRgba(5, 1, 1, {200, 100, 50, 128}, 2);
    ASSERT_EQ(argb.code, tag::DefineBitsLossless2);
    Bytes px(4);
    size = px.size();
    // There is no table-size byte here, so the compressed pixels start at byte 7.
    ASSERT_EQ(uncompress(px.data(), &size, argb.body.data() + 7, argb.body.size() - 7), Z_OK);
    // Premultiplied by alpha 128: 200 × 128 / 255 ≈ 100, 100 → 50, and 50 → 25.
    EXPECT_EQ(px, (Bytes{128, 100, 50, 25})) << "alpha first, colours premultiplied";
}
