// Shared record readers: RECT rounding, MATRIX bits and translation, CXFORM defaults, filter
// lists, unit conversions at their extremes.
#include <gtest/gtest.h>

#include <climits>

#include "loader_fixture.h"
#include "qva_parserResource.h"
#include "swf_writer.h"

namespace {

using swftest::BitWriter;
using swftest::Bytes;

// Fixture that owns the bytes and a memory stream opened over them; the stream reads data in
// place, so a case must close the old stream before calling open again.
class RecordTest : public LoaderTest {
protected:
    ByteStream* open(Bytes bytes)
    {
        data = std::move(bytes);
        stream = qva_streamOpenMemory(heap(), data.data(), static_cast<uint32_t>(data.size()), 0);
        return stream;
    }
    void TearDown() override
    {
        qva_streamClose(stream);
        LoaderTest::TearDown();
    }
    Bytes data;
    ByteStream* stream = nullptr;
};

TEST_F(RecordTest, TagHeaderShortAndLongForms)
{
    BitWriter w;
    // Type 150 with length 10 fits the short form; 12 is forced into the long form with length 5;
    // 70000 is too large for the short form's length field.
    swftest::writeTagHeader(w, 150, 10);
    swftest::writeTagHeader(w, 12, 5, true);  // long form with a short length
    swftest::writeTagHeader(w, 9, 70000);
    open(w.take());
    uint32_t length = 0;
    EXPECT_EQ(150u, qva_parserReadTagHeader(stream, &length));
    EXPECT_EQ(10u, length);
    EXPECT_EQ(12u, qva_parserReadTagHeaderFull(stream, &length));
    EXPECT_EQ(5u, length);
    EXPECT_EQ(9u, qva_parserReadTagHeaderFull(stream, &length));
    EXPECT_EQ(70000u, length);
}

TEST_F(RecordTest, RectRoundsPositiveHalfUpAndTruncatesNegatives)
{
    struct Case {
        int32_t twips;
        int16_t pixels;
    } cases[] = {{10, 1}, {9, 0}, {29, 1}, {30, 2}, {-30, -1}, {-15, 0}, {-25, -1}, {0, 0}, {6400, 320}};
    for (const Case& c : cases) {
        BitWriter w;
        swftest::writeRect(w, {c.twips, c.twips, c.twips, c.twips});
        // The trailing 0xA5 shows the reader drops the RECT's leftover bits and stops on a byte
        // boundary.
        w.u8(0xA5);
        open(w.take());
        Rect16 r = {};
        qva_parserReadRect(stream, &r);
        EXPECT_EQ(c.pixels, r.x1) << c.twips;
        EXPECT_EQ(c.pixels, r.y2) << c.twips;
        EXPECT_EQ(0xA5, qva_streamReadByte(stream)) << "aligned after the RECT";
        qva_streamClose(stream);
        stream = nullptr;
    }
    // Nbits 0: the empty rectangle in exactly one byte; the file order is rearranged.
    BitWriter w;
    swftest::writeRect(w, {0, 0, 0, 0}, 0);
    // Written as x min, x max, y min, y max, the values 20, 40, 60, 80 land in x1=1, x2=2, y1=3,
    // y2=4.
    swftest::writeRect(w, {20, 40, 60, 80});
    open(w.take());
    // Preset to 1 so the check shows an Nbits 0 record overwrites the output.
    Rect16 r = {1, 1, 1, 1};
    qva_parserReadRect(stream, &r);
    EXPECT_EQ(1, qva_streamTell(stream));
    EXPECT_EQ((Rect16{0, 0, 0, 0}).x2, r.x2);
    qva_parserReadRect(stream, &r);
    EXPECT_EQ(1, r.x1);
    EXPECT_EQ(3, r.y1);
    EXPECT_EQ(2, r.x2);
    EXPECT_EQ(4, r.y2);
}

TEST_F(RecordTest, MatrixBitsTranslationAndPendingBits)
{
    BitWriter w;
    swftest::writeMatrix(w, swftest::Matrix::identity());
    swftest::writeMatrix(w, swftest::Matrix::translate(-1, 5));
    swftest::writeMatrix(w, swftest::Matrix::full(2.0, 0.5, -0.5, 1.0, 2000, -2000));
    open(w.take());
    Matrix16 m = {};
    // Identity needs 7 bits: no scale flag, no rotate flag and a 5-bit zero translate width; scale
    // 1.0 reads as 65536 in 16.16.
    EXPECT_EQ(7u, qva_parserReadMatrix(stream, &m));
    EXPECT_EQ(65536, m.a);
    EXPECT_EQ(65536, m.d);
    EXPECT_EQ(0, m.b);
    EXPECT_EQ(0, m.tx);
    qva_parserReadMatrix(stream, &m);
    EXPECT_EQ(0, m.tx);  // -16 / 20 toward zero
    EXPECT_EQ(4, m.ty);  // 80 / 20
    uint32_t bits = qva_parserReadMatrix(stream, &m);
    // In 16.16, 2.0 is 0x20000 and 0.5 is 0x8000; tx 2000 becomes 1600, that is 2000 * 16 / 20.
    EXPECT_EQ(0x20000, m.a);
    EXPECT_EQ(0x8000, m.b);
    EXPECT_EQ(-0x8000, m.c);
    EXPECT_EQ(0x10000, m.d);
    EXPECT_EQ(1600, m.tx);
    EXPECT_EQ(-1600, m.ty);
    EXPECT_GT(bits, 7u);
    // Pending bits of an earlier record are dropped: the MATRIX starts on a fresh byte.
    BitWriter v;
    // Three bits are read before the MATRIX, and the two padding bits left over must not shift its
    // fields; 40 * 16 / 20 gives tx 32.
    v.ub(5, 3);
    v.align();
    swftest::writeMatrix(v, swftest::Matrix::translate(40, 0));
    qva_streamClose(stream);
    open(v.take());
    EXPECT_EQ(5u, qva_streamReadBits(stream, 3));
    qva_parserReadMatrix(stream, &m);
    EXPECT_EQ(32, m.tx);
    // Skipping takes exactly the bytes reading does.
    qva_streamSeek(stream, 1, QVWA_SEEK_SET);
    qva_parserSkipMatrix(stream);
    EXPECT_EQ(static_cast<int32_t>(data.size()), qva_streamTell(stream));
}

TEST_F(RecordTest, CxformDefaultsAndAlphaTerms)
{
    BitWriter w;
    swftest::writeCxform(w, swftest::Cxform::identity());
    swftest::writeCxform(w, swftest::Cxform::multiply(128, 64, 32));
    swftest::writeCxformWithAlpha(w, swftest::Cxform::offset(-10, 20, 30, 40));
    open(w.take());
    ColorXform cx = {};
    qva_parserReadCxform(stream, &cx);
    EXPECT_EQ(1, basic_types_cxformIsIdentity(&cx));
    qva_parserReadCxform(stream, &cx);
    EXPECT_EQ(128, cx.rMul);
    EXPECT_EQ(32, cx.bMul);
    // Multipliers are 8.8, so 256 is 1.0 and stands for a missing term.
    EXPECT_EQ(256, cx.aMul);  // no alpha terms in a CXFORM
    EXPECT_EQ(0, cx.aAdd);
    qva_parserReadCxformAlpha(stream, &cx);
    EXPECT_EQ(256, cx.rMul);
    EXPECT_EQ(-10, cx.rAdd);
    EXPECT_EQ(40, cx.aAdd);
    // All three records end exactly at the end of the data.
    EXPECT_EQ(static_cast<int32_t>(data.size()), qva_streamTell(stream));
}

TEST_F(RecordTest, FilterListsAreReadPastByKind)
{
    struct Case {
        uint8_t id;
        // Where a case has extra bytes, rest is the length they imply.
        Bytes extra;  // bytes the reader takes to size the record
        uint32_t rest;
    } cases[] = {
        {0, {}, 23}, {1, {}, 9}, {2, {}, 15}, {3, {}, 27}, {4, {2}, 8 + 2 + 19},
        {5, {2, 3}, 8 + 24 + 5}, {6, {}, 80}, {7, {1}, 4 + 1 + 19}, {200, {}, 23},
    };
    for (const Case& c : cases) {
        Bytes b = {c.id};
        b.insert(b.end(), c.extra.begin(), c.extra.end());
        b.insert(b.end(), c.rest, 0x11);
        // The 0xEE sentinel shows the skip stops exactly at the record's end.
        b.push_back(0xEE);
        open(b);
        EXPECT_EQ(1, qva_parserSkipFilterList(nullptr, stream, 1));
        EXPECT_EQ(0xEE, qva_streamReadByte(stream)) << int(c.id);
        qva_streamClose(stream);
        stream = nullptr;
    }
    open({0x42});
    // With the last argument 0 nothing is read, so the position stays at 0.
    qva_parserSkipFilterList(nullptr, stream, 0);
    EXPECT_EQ(0, qva_streamTell(stream));
}

TEST_F(RecordTest, UnitConversionsKeep64BitIntermediates)
{
    // Coordinates scale by 16 / 20 toward zero and clamp to ±32700 past 16 bits: 40959 gives
    // 32767, 40960 would give 32768 and clamps, and -9 gives -7.
    EXPECT_EQ(-32700, qva_parserCoordToSixteenths(-1000000));
    EXPECT_EQ(32700, qva_parserCoordToSixteenths(INT_MAX));  // (v * 4) overflows 32 bits
    EXPECT_EQ(32767, qva_parserCoordToSixteenths(40959));
    EXPECT_EQ(32700, qva_parserCoordToSixteenths(40960));
    EXPECT_EQ(-7, qva_parserCoordToSixteenths(-9));
    EXPECT_EQ(static_cast<int32_t>(static_cast<int64_t>(INT_MAX) * 16 / 20), qva_parserTwipsToSixteenths(INT_MAX));
    EXPECT_EQ(static_cast<int32_t>(static_cast<int64_t>(INT_MIN) * 16 / 20), qva_parserTwipsToSixteenths(INT_MIN));
    // Widths are twips / 20 with a minimum of 1: 39 gives 1 and 40 gives 2.
    EXPECT_EQ(1, qva_parserLineWidth(0));
    EXPECT_EQ(1, qva_parserLineWidth(39));
    EXPECT_EQ(2, qva_parserLineWidth(40));
    // 65535 / 20 truncates to 3276, toward zero for negatives, and is then scaled by the second
    // argument.
    EXPECT_EQ(3276 * 128, qva_parserGradientElement(65535, 128));
    EXPECT_EQ(-3276 * 64, qva_parserGradientElement(-65535, 64));
    EXPECT_EQ(-3276, qva_parserBitmapElement(-65535));
    // Each channel keeps its top bits, 5 red, 6 green and 5 blue: 0x03 and 0x07 drop to 0, so only
    // red's 0xF800 remains.
    EXPECT_EQ(0xFFFF, qva_parserRgb565(255, 255, 255));
    EXPECT_EQ(0xF800, qva_parserRgb565(0xFF, 0x03, 0x07));
    EXPECT_EQ(0x07E0, qva_parserRgb565(0x07, 0xFC, 0x07));
}

}  // namespace
