// Fill styles of a type the reader does not know take no record: such a style shares the next
// style's record, and trailing ones leave the set's count, so that the drawing never takes the
// bytes behind the last record for a fill (plain, colour-transformed and morph shapes alike).
#include <gtest/gtest.h>

#include <vector>

#include "draw_played.h"
#include "qva_parserShape.h"
#include "swf_writer.h"

namespace {

using namespace swftest;

constexpr uint8_t kUnknownFill = 0x8A;
constexpr int32_t kTwips = 20;
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kWhite565 = 0xFFFF;

struct StyleSpec {
    bool known;  // a red solid fill, or one of unknown type
};

// A DefineShape3 whose fill array is written by hand (the writer has no unknown types), with
// one 20-pixel square per fill index in `squares` (0: none), side by side from x = 10.
Tag shapeWithFills(uint16_t id, const std::vector<StyleSpec>& fills, const std::vector<uint32_t>& squares)
{
    BitWriter w;
    w.u16(id);
    writeRect(w, pixelRect(0, 0, 200, 40));
    w.u8(static_cast<uint8_t>(fills.size()));
    for (const StyleSpec& f : fills) {
        if (f.known) {
            writeFillStyle(w, FillStyle::solid({255, 0, 0, 255}), 3);
        } else {
            w.u8(kUnknownFill);
        }
    }
    w.u8(0);  // no line styles
    Shape s;
    int32_t x = 10;
    for (uint32_t index : squares) {
        s.rectangle(x * kTwips, 10 * kTwips, 20 * kTwips, 20 * kTwips, index);
        x += 40;
    }
    const unsigned fillBits = bitsUnsigned(static_cast<uint32_t>(fills.size()));
    w.ub(fillBits, 4);
    w.ub(0, 4);
    writeShapeRecords(w, s.records, fillBits, 0, 3);
    return rawTag(32, w.take());  // DefineShape3
}

// A DefineMorphShape with one fill of unknown type and no edges: nothing follows the fill
// tables in its record.
Tag morphWithUnknownFill(uint16_t id)
{
    BitWriter w;
    w.u16(id);
    writeRect(w, pixelRect(0, 0, 40, 40));
    writeRect(w, pixelRect(0, 0, 60, 60));
    const size_t offsetAt = w.size();
    w.u32(0);
    const size_t afterOffset = w.size();
    w.u8(1);
    w.u8(kUnknownFill);
    w.u8(0);
    Shape start;
    Shape end;
    writeShape(w, start, 1, 0, 3);
    const uint32_t offset = static_cast<uint32_t>(w.size() - afterOffset);
    for (int i = 0; i < 4; ++i) {
        w.data()[offsetAt + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    writeShape(w, end, 1, 0, 3);
    return rawTag(46, w.take());  // DefineMorphShape
}

uint16_t pixel(drawtest::Played& p, int x, int y)
{
    return p.pixels()[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
}

struct FillCase {
    const char* name;
    std::vector<StyleSpec> fills;
    std::vector<uint32_t> squares;
    std::vector<uint16_t> colours;  // of each square's centre, plain copy
};

TEST(DrawUnknownFill, UnknownFillTypesNeverNameBytesBehindTheRecords)
{
    const std::vector<FillCase> cases = {
        {"only an unknown fill, no edges", {{false}}, {}, {}},
        {"a trailing unknown fill is no fill", {{true}, {false}}, {1, 2}, {kRed565, kWhite565}},
        {"two trailing unknown fills", {{true}, {false}, {false}}, {3, 1}, {kWhite565, kRed565}},
        {"an unknown fill shares the next record", {{false}, {true}}, {1, 2}, {kRed565, kRed565}},
    };
    for (const FillCase& c : cases) {
        Movie m;
        m.version = 8;
        m.add(setBackgroundColor({255, 255, 255, 255}));
        m.add(shapeWithFills(1, c.fills, c.squares));
        m.add(placeObject2(Place::character(1, 1)));
        // A colour-transformed copy prepares its fills into a block of its own.
        Place tinted = Place::character(1, 2, Matrix::translate(0, 100 * kTwips));
        tinted.cxform = Cxform::multiply(128, 256, 256, 200);
        m.add(placeObject2(tinted));
        m.add(showFrame());
        m.add(showFrame());
        drawtest::Played p(m);
        ASSERT_NE(nullptr, p.pool()) << c.name;
        p.frame();
        for (size_t i = 0; i < c.colours.size(); ++i) {
            EXPECT_EQ(c.colours[i], pixel(p, 20 + 40 * static_cast<int>(i), 20)) << c.name << " square " << i;
        }
    }
}

TEST(DrawUnknownFill, MorphWithAnUnknownFillPlaysSafely)
{
    Movie m;
    m.version = 8;
    m.add(setBackgroundColor({255, 255, 255, 255}));
    m.add(morphWithUnknownFill(1));
    Place place = Place::character(1, 1, Matrix::translate(10 * kTwips, 10 * kTwips));
    place.ratio = 0x8000;
    m.add(placeObject2(place));
    Place tinted = Place::character(1, 2, Matrix::translate(10 * kTwips, 100 * kTwips));
    tinted.ratio = 0x4000;
    tinted.cxform = Cxform::multiply(128, 256, 256, 200);
    m.add(placeObject2(tinted));
    m.add(showFrame());
    m.add(showFrame());
    drawtest::Played p(m);
    ASSERT_NE(nullptr, p.pool());
    p.frame();
    EXPECT_EQ(kWhite565, pixel(p, 30, 30));
}

}  // namespace
