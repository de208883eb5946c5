// Shape definitions: style sets, style changes, edge conversion, line widths, gradient
// counts and ramps, and the measured size against the bytes written.
#include <gtest/gtest.h>

#include <cstddef>

#include "defs_fixture.h"

using namespace swftest;

namespace {

// Read-only view over a parsed shape definition. It reaches sets, edges, changes, fills and line
// styles through the offsets stored in it.
struct ShapeView {
    const uint8_t* d;
    uint16_t sets() const { return at<uint16_t>(d, QVA_SHAPE_SET_COUNT_FIELD); }
    // The table field holds the offset of an array of 32-bit set offsets, each relative to the
    // definition start. `i` is not checked against `sets()`.
    const StyleSet* set(uint32_t i) const
    {
        uint32_t table = at<uint32_t>(d, QVA_SHAPE_SET_TABLE_FIELD);
        return reinterpret_cast<const StyleSet*>(d + at<uint32_t>(d, table + 4 * i));
    }
    static const ShapeEdge* edges(const StyleSet* s)
    {
        return reinterpret_cast<const ShapeEdge*>(reinterpret_cast<const uint8_t*>(&s->edges) + s->edges.edgesOffset);
    }
    static const StyleChange* changes(const StyleSet* s)
    {
        return reinterpret_cast<const StyleChange*>(reinterpret_cast<const uint8_t*>(&s->edges) +
                                                    s->edges.changesOffset);
    }
    // Each fill table entry is a 32-bit offset from the set's start. `F` picks the fill struct to
    // read it as.
    template <typename F> static const F* fill(const StyleSet* s, uint32_t i)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
        return reinterpret_cast<const F*>(b + at<uint32_t>(b, s->fillTableOffset + 4 * i));
    }
    // Line styles form one contiguous array, indexed from 0.
    static const VisLineStyle* line(const StyleSet* s, uint32_t i)
    {
        return reinterpret_cast<const VisLineStyle*>(reinterpret_cast<const uint8_t*>(s) + s->lineStylesOffset) + i;
    }
};

class ShapeTest : public DefsTest {
protected:
    // Loads the single tag as an SWF `version` movie, 10 by default. A missing definition only
    // fails with EXPECT, so callers must ASSERT on `d` themselves.
    ShapeView shape(const Tag& t, uint16_t id, uint8_t version = 10)
    {
        Movie m;
        m.version = version;
        m.add(t);
        loadMovie(m);
        walkAll();
        uint8_t* d = get(id);
        EXPECT_NE(nullptr, d);
        return ShapeView{d};
    }
};

// A straight edge is stored as a curve whose control point is the midpoint. -21 and 7 twips scale
// to -16 and 5, so the control point is (-8, 2) after truncation.
TEST_F(ShapeTest, StraightEdgeConvertedWithMidpointControl)
{
    Shape s;
    s.fills.push_back(FillStyle::solid({255, 0, 0, 255}));
    s.setFill1(1).straight(-21, 7);
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s), 1);
    ASSERT_NE(nullptr, v.d);
    EXPECT_EQ(QVA_CHAR_SHAPE, at<uint16_t>(v.d, 0));
    ASSERT_EQ(1, v.sets());
    const StyleSet* set = v.set(0);
    ASSERT_EQ(1u, set->edges.edgeCount);
    const ShapeEdge& e = ShapeView::edges(set)[0];
    EXPECT_EQ(1, e.straight);
    EXPECT_EQ(0, e.x0);
    EXPECT_EQ(0, e.y0);
    EXPECT_EQ(-8, e.cx);
    EXPECT_EQ(2, e.cy);
    EXPECT_EQ(-16, e.x1);
    EXPECT_EQ(5, e.y1);
    EXPECT_EQ(1, set->edges.fillsUsed);
    const auto* solid = ShapeView::fill<VisSolidFill>(set, 0);
    // 0xF800 is red in RGB565; red fills at index 0, which SWF names as index 1.
    EXPECT_EQ(0xF800, solid->colour);
    EXPECT_EQ(255, solid->alpha);
}

TEST_F(ShapeTest, CoordinatesClampAtSixteenBits)
{
    Shape s;
    // 41000 twips scales to 32800, which is beyond the range, so it is stored as 32700. -41000
    // likewise becomes -32700.
    s.moveTo(41000, -41000).straight(0, 10);
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s), 1);
    ASSERT_NE(nullptr, v.d);
    const ShapeEdge& e = ShapeView::edges(v.set(0))[0];
    EXPECT_EQ(32700, e.x0);
    EXPECT_EQ(-32700, e.y0);
    EXPECT_EQ(0u, v.set(0)->edges.changeCount);  // a move alone makes no change
}

// The fill and line indexes given here are 1-based; they are stored 0-based, with 0xFFFF meaning
// none.
TEST_F(ShapeTest, StyleChangesInheritAndCountEdges)
{
    Shape s;
    s.fills = {FillStyle::solid({}), FillStyle::solid({0, 0, 255, 255})};
    s.lines = {LineStyle::of(19, {}), LineStyle::of(0, {}), LineStyle::of(40, {})};
    s.setFill1(1).straight(20, 0).straight(0, 20);
    s.setLine(3).straight(-20, 0);
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s), 1);
    ASSERT_NE(nullptr, v.d);
    const StyleSet* set = v.set(0);
    ASSERT_EQ(2u, set->edges.changeCount);
    const StyleChange* c = ShapeView::changes(set);
    // The first change covers the two edges before it ends at index 2. Its unset fill0 and line
    // become 0xFFFF.
    EXPECT_EQ(2u, c[0].endIndex);
    EXPECT_EQ(0xFFFF, c[0].fillStyle0);
    EXPECT_EQ(0, c[0].fillStyle1);
    EXPECT_EQ(0xFFFF, c[0].lineStyle);
    EXPECT_EQ(3u, c[1].endIndex);
    EXPECT_EQ(0, c[1].fillStyle1);  // inherited
    EXPECT_EQ(2, c[1].lineStyle);
    // Widths of 19 and 0 twips both store as 1, and 40 twips stores as 2.
    EXPECT_EQ(1, ShapeView::line(set, 0)->width);
    EXPECT_EQ(1, ShapeView::line(set, 1)->width);
    EXPECT_EQ(2, ShapeView::line(set, 2)->width);
    EXPECT_EQ(2, set->edges.maxLineWidth);
}

TEST_F(ShapeTest, StyleIndexBeyondTheSetBecomesNone)
{
    Shape s;
    s.fills = {FillStyle::solid({}), FillStyle::solid({})};
    // Fill0 index 3 names no fill among the two, so it becomes none. The valid fill1 is kept.
    s.setFill0(3).setFill1(1).straight(20, 0);
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s), 1);
    ASSERT_NE(nullptr, v.d);
    const StyleChange* c = ShapeView::changes(v.set(0));
    EXPECT_EQ(0xFFFF, c[0].fillStyle0);
    EXPECT_EQ(0, c[0].fillStyle1);
}

TEST_F(ShapeTest, NewStylesOpenSetsAfterThePreviousLineStyles)
{
    Shape s;
    s.fills = {FillStyle::solid({})};
    s.setFill1(1).straight(20, 0);
    s.newStyles({FillStyle::solid({}), FillStyle::solid({})}, {LineStyle::of(20, {})});
    s.setFill0(1).straight(0, 20).straight(5, 5);  // named in the NewStyles record itself
    s.newStyles({}, {});
    // Three sets result because the trailing, empty newStyles record still opens a set.
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s, 2), 1);
    ASSERT_NE(nullptr, v.d);
    ASSERT_EQ(3, v.sets());
    const StyleSet* s0 = v.set(0);
    const StyleSet* s1 = v.set(1);
    EXPECT_EQ(1u, s0->edges.edgeCount);
    EXPECT_EQ(2u, s1->edges.edgeCount);
    EXPECT_EQ(2u, s1->fillCount);
    EXPECT_EQ(1u, s1->lineCount);
    const uint8_t* s0End = reinterpret_cast<const uint8_t*>(s0) + s0->lineStylesOffset + s0->lineCount * sizeof(VisLineStyle);
    // Set 1 begins at the end of set 0's line styles, rounded up to a multiple of 8 from the
    // definition start.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s1), v.d + qva_defAlign(static_cast<uint32_t>(s0End - v.d), 8));
    ASSERT_EQ(1u, s1->edges.changeCount);
    // Fill0 index 1 names the first fill of the new set, so it is stored as 0.
    EXPECT_EQ(0, ShapeView::changes(s1)[0].fillStyle0);
    EXPECT_EQ(2u, ShapeView::changes(s1)[0].endIndex);
    EXPECT_EQ(ShapeView::edges(s0) + 1, ShapeView::edges(s1));  // edges contiguous across sets
}

TEST_F(ShapeTest, GradientStopCountByVersionAndRamp)
{
    Gradient g;
    g.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    Shape s;
    s.fills = {FillStyle::linear(Matrix::identity(), g)};
    s.setFill1(1).straight(20, 0);
    ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s, 3), 1);
    ASSERT_NE(nullptr, v.d);
    const StyleSet* set = v.set(0);
    // Gradient fills are also listed in a separate per-set gradient list. Its first entry is 0,
    // the index of the only fill.
    EXPECT_EQ(1, set->gradientCount);
    const auto* gr = ShapeView::fill<VisGradient>(set, 0);
    EXPECT_EQ(kVisFillGradient, gr->head.kind);
    EXPECT_EQ(2, gr->stopCount);
    EXPECT_EQ(0, gr->hasAlpha);
    // Entry 127 sits between RGB565 grey (15, 31, 15) = 0x7BEF and (16, 32, 16) = 0x8410. The two
    // ramps take the lower and the upper of these.
    EXPECT_EQ(0x7BEF, gr->rampA[127]);
    EXPECT_EQ(0x8410, gr->rampB[127]);
    EXPECT_EQ(0x8410, gr->rampA[128]);
    EXPECT_EQ(0x8410, gr->rampB[128]);
    EXPECT_EQ(0x0000, gr->rampA[0]);
    EXPECT_EQ(0xFFFF, gr->rampB[255]);
    EXPECT_EQ(255, gr->alphaRamp[40]);
    // For an identity fill matrix, `a` is 0x10000 / 20 * 128 in integer arithmetic, which is 3276
    // * 128 = 419328.
    EXPECT_EQ(0x10000 / 20 * 128, gr->matrix.a);
    EXPECT_EQ(0u, at<uint16_t>(reinterpret_cast<const uint8_t*>(set), set->gradientListOffset));
}

// The stop count of a gradient: a whole byte before SWF 8, the low nibble from SWF 8 on.
TEST_F(ShapeTest, GradientCountByteBeforeVersion8)
{
    // The same 0x13 count byte is read as 19 stops at version 7 and as 3 stops at version 8.
    for (uint8_t version : {7, 8}) {
        BitWriter w;
        w.u16(1);
        writeRect(w, pixelRect(0, 0, 1, 1));
        w.u8(1);     // one fill
        // 0x10 is the linear gradient fill type.
        w.u8(0x10);  // linear
        writeMatrix(w, Matrix::identity());
        w.u8(0x13);
        // Exactly as many stops are written as the version reads, so the bytes after them still
        // parse as the line style count and shape records.
        for (int i = 0; i < (version == 7 ? 19 : 3); ++i) {
            w.u8(static_cast<uint8_t>(i * 10));
            w.u8(1);
            w.u8(2);
            w.u8(3);
        }
        w.u8(0);  // no line styles
        // The bit count byte: 1 in the high nibble for fill bits, 0 in the low nibble for line
        // bits.
        w.u8(0x10);  // one fill bit, no line bits
        // Six zero bits (a non-edge record with no flags) mark the end of the shape records.
        w.ub(0, 6);
        w.align();
        ShapeView v = shape(rawTag(tag::DefineShape, w.data()), 1, version);
        ASSERT_NE(nullptr, v.d);
        EXPECT_EQ(version == 7 ? 19 : 3, ShapeView::fill<VisGradient>(v.set(0), 0)->stopCount) << int(version);
        TearDownLoad();
    }
}

TEST_F(ShapeTest, RampEndsHoldTheirStops)
{
    // The gradient struct is built by hand with its stops right after it. Each stop is alpha,
    // ratio, colour.
    std::vector<uint8_t> block(sizeof(VisGradient) + 2 * sizeof(VisGradientStop));
    auto* g = reinterpret_cast<VisGradient*>(block.data());
    g->stopCount = 2;
    g->stopsOffset = sizeof(VisGradient);
    VisGradientStop stops[2] = {{200, 40, 0x001F}, {100, 200, 0xF800}};
    std::memcpy(block.data() + sizeof(VisGradient), stops, sizeof stops);
    qva_parserBuildGradientRampAlpha(nullptr, g);
    // Ramp entries below the first stop's ratio (40) keep that stop's colour and alpha, and
    // entries past the last ratio (200) keep the last stop's.
    EXPECT_EQ(0x001F, g->rampA[0]);
    EXPECT_EQ(0x001F, g->rampA[39]);
    EXPECT_EQ(200, g->alphaRamp[39]);
    EXPECT_EQ(0xF800, g->rampA[200]);
    EXPECT_EQ(0xF800, g->rampB[255]);
    EXPECT_EQ(100, g->alphaRamp[255]);
    // With a single stop, the ramp is filled with that stop's colour throughout.
    g->stopCount = 1;
    qva_parserBuildGradientRamp(nullptr, g);
    EXPECT_EQ(0x001F, g->rampA[255]);
}

// Generated shapes of growing complexity: the measured record is exactly the bytes written,
// and the areas end at the record's end.
TEST_F(ShapeTest, MeasuredSizeEqualsBytesWritten)
{
    // Each round adds fills that cycle through solid, radial and bitmap, with line widths growing
    // by 20 twips. Every odd rectangle opens a new style set that holds a curve.
    for (int n = 0; n < 6; ++n) {
        Shape s;
        Gradient g;
        g.stops = {{0, {1, 2, 3, 128}}, {200, {9, 9, 9, 255}}};
        for (int i = 0; i <= n; ++i) {
            s.fills.push_back(i % 3 == 0 ? FillStyle::solid({}) : i % 3 == 1 ? FillStyle::radial(Matrix::identity(), g)
                                                                           : FillStyle::bitmap(5, Matrix::identity()));
            s.lines.push_back(LineStyle::of(static_cast<uint16_t>(20 * i), {}));
        }
        for (int i = 0; i <= n; ++i) {
            s.rectangle(i * 100, 0, 50, 50, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i + 1));
            if (i % 2 == 1) {
                s.newStyles({FillStyle::solid({})}, {LineStyle::of(20, {})});
                s.setFill1(1).curveTo(10, 10, 20, 0);
            }
        }
        ShapeView v = shape(defineShape(1, pixelRect(0, 0, 10, 10), s, 3), 1);
        ASSERT_NE(nullptr, v.d);
        uint32_t sets = v.sets();
        const StyleSet* lastSet = v.set(sets - 1);
        const StyleChange* lastChange = ShapeView::changes(lastSet) + lastSet->edges.changeCount;
        // The measured size must end at the last change rounded up to 4 bytes. `(-p) & 3` is the
        // padding, for example 2 for an address ending in 6.
        EXPECT_EQ(v.d + definitionSize(const_cast<uint8_t*>(v.d)),
                  reinterpret_cast<const uint8_t*>(lastChange) + ((-reinterpret_cast<uintptr_t>(lastChange)) & 3))
            << n;
        TearDownLoad();
    }
}

TEST_F(ShapeTest, TimelineOnlyRegistersAndLoadedIdIsNotReadAgain)
{
    Shape s;
    s.straight(10, 10);
    Movie m;
    m.add(defineShape(4, pixelRect(0, 0, 1, 1), s));
    loadMovie(m);
    walkAll();
    // The first walk only registers the tag; the definition is parsed by `get`.
    EXPECT_EQ(0, qva_cacheIsLoaded(cache, 4, 0));
    ASSERT_NE(nullptr, get(4));
    std::vector<int32_t> r = walkAll();
    // Once the id is loaded, the walk reports DefineShape's tag code 2 and leaves the id loaded.
    EXPECT_EQ(2, r[0]);  // the tag code
    EXPECT_EQ(1, qva_cacheIsLoaded(cache, 4, 0));
}

}  // namespace
