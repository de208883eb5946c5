// Morph shapes: type 301 for both tags, paired styles, shared changes and equal edge runs.
#include <gtest/gtest.h>

#include <cstddef>

#include "defs_fixture.h"
#include "qva_parserMorph.h"
#include "qva_parserResource.h"

using namespace swftest;

namespace {

// Fixture for morph definitions. It loads a movie holding one tag and finds the start and end
// style sets inside the parsed definition.
class MorphTest : public DefsTest {
protected:
    // Builds an SWF 8 movie from the single tag, then loads it and walks every tag so the
    // definition gets parsed. It returns the stored bytes for `id`, and tests assert these are not
    // null before reading them.
    uint8_t* morph(const Tag& t, uint16_t id)
    {
        Movie m;
        m.version = 8;
        m.add(t);
        loadMovie(m);
        walkAll();
        return get(id);
    }
    // The style sets sit after a header of one uint16 and two Rect16 bounds, rounded up to a
    // multiple of 8 bytes. Set 0 (start) and set 1 (end) follow each other directly, so `which`
    // only adds whole StyleSet sizes.
    static const StyleSet* set(const uint8_t* d, int which)
    {
        uint32_t first = qva_defAlign(static_cast<uint32_t>(sizeof(uint16_t) + 2 * sizeof(Rect16)), 8);
        return reinterpret_cast<const StyleSet*>(d + first + which * sizeof(StyleSet));
    }
    // Offsets to fill tables and line styles are relative to the set's own first byte.
    static const uint8_t* base(const StyleSet* s) { return reinterpret_cast<const uint8_t*>(s); }
    // Offsets to edges and changes are relative to the set's edges header, not to the set itself.
    static const uint8_t* run(const StyleSet* s) { return reinterpret_cast<const uint8_t*>(&s->edges); }
};

// Id 3 grows from 10 to 20 pixel bounds and has two fills: a solid fill going from red to
// half-alpha blue, and a two-stop linear gradient. It also has three lines going from 0 to 40
// twips, two straight start edges with fill 1, and two end edges with no style change.
Morph sample()
{
    Morph m;
    m.id = 3;
    m.startBounds = pixelRect(0, 0, 10, 10);
    m.endBounds = pixelRect(0, 0, 20, 20);
    MorphFillStyle g;
    g.type = fill::Linear;
    // Each stop is start ratio, start colour, end ratio, end colour. Only the last end colour has
    // alpha 254.
    g.gradient = {{0, {0, 0, 0, 255}, 0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}, 255, {255, 255, 255, 254}}};
    m.fills = {MorphFillStyle::solid({255, 0, 0, 255}, {0, 0, 255, 128}), g};
    for (int i = 0; i < 3; ++i) {
        MorphLineStyle l;
        l.startWidth = 0;
        l.endWidth = 40;
        l.startColor = {static_cast<uint8_t>(8 * i), 0, 0, 255};
        l.endColor = {0, 0, static_cast<uint8_t>(8 * i), 255};
        m.lines.push_back(l);
    }
    // Only the start edges set a style, because the end edges reuse the start shape's changes.
    m.startEdges.setFill1(1).straight(100, 0).straight(0, 100);
    m.endEdges.straight(200, 0).straight(0, 200);
    return m;
}

TEST_F(MorphTest, BothTagsStoreType301WithPairedStylesAndEqualRuns)
{
    for (bool v2 : {false, true}) {
        Morph m = sample();
        // `v2` picks DefineMorphShape2 over DefineMorphShape; the same expectations must hold for
        // both.
        uint8_t* d = morph(v2 ? defineMorphShape2(m) : defineMorphShape(m), 3);
        ASSERT_NE(nullptr, d) << v2;
        EXPECT_EQ(QVA_CHAR_MORPH, at<uint16_t>(d, 0));
        const StyleSet* s0 = set(d, 0);
        const StyleSet* s1 = set(d, 1);
        ASSERT_EQ(2u, s0->fillCount);
        ASSERT_EQ(2u, s1->fillCount);
        const auto* a = reinterpret_cast<const VisSolidFill*>(base(s0) + at<uint32_t>(base(s0), s0->fillTableOffset));
        const auto* b = reinterpret_cast<const VisSolidFill*>(base(s1) + at<uint32_t>(base(s1), s1->fillTableOffset));
        // 0xF800 is pure red in RGB565, and 0x001F (next line) is pure blue.
        EXPECT_EQ(0xF800, a->colour);
        EXPECT_EQ(0x001F, b->colour);
        EXPECT_EQ(128, b->alpha);
        const auto* g0 = reinterpret_cast<const VisGradient*>(base(s0) + at<uint32_t>(base(s0), s0->fillTableOffset + 4));
        const auto* g1 = reinterpret_cast<const VisGradient*>(base(s1) + at<uint32_t>(base(s1), s1->fillTableOffset + 4));
        EXPECT_EQ(1, g0->hasAlpha);  // one end alpha of 254 makes both ends alpha gradients
        EXPECT_EQ(1, g1->hasAlpha);
        // Entry 255 of the alpha ramp holds the last stop's alpha: 254 at the end and 255 at the
        // start.
        EXPECT_EQ(254, g1->alphaRamp[255]);
        EXPECT_EQ(255, g0->alphaRamp[255]);
        EXPECT_EQ(2u, s0->zero[2]);
        ASSERT_EQ(3u, s0->lineCount);
        for (uint32_t i = 0; i < 3; ++i) {
            auto ls = at<VisLineStyle>(base(s0), s0->lineStylesOffset + i * sizeof(VisLineStyle));
            auto le = at<VisLineStyle>(base(s1), s1->lineStylesOffset + i * sizeof(VisLineStyle));
            // A start width of 0 twips is stored as 1, and an end width of 40 twips as 2 pixels.
            EXPECT_EQ(1, ls.width);
            EXPECT_EQ(2, le.width);
            EXPECT_EQ(qva_parserRgb565(static_cast<uint8_t>(8 * i), 0, 0), ls.colour);
            EXPECT_EQ(qva_parserRgb565(0, 0, static_cast<uint8_t>(8 * i)), le.colour);
        }
        EXPECT_EQ(2u, s0->edges.edgeCount);
        EXPECT_EQ(2u, s1->edges.edgeCount);
        // The start set records the widest line of both ends, which is 2.
        EXPECT_EQ(2, s0->edges.maxLineWidth);
        // Both sets point at one shared change table.
        EXPECT_EQ(run(s0) + s0->edges.changesOffset, run(s1) + s1->edges.changesOffset);
        const auto* e0 = reinterpret_cast<const ShapeEdge*>(run(s0) + s0->edges.edgesOffset);
        const auto* e1 = reinterpret_cast<const ShapeEdge*>(run(s1) + s1->edges.edgesOffset);
        // The end edges follow the start edges in a single array.
        EXPECT_EQ(e0 + 2, e1);
        // The end shape starts where the start shape's pen stopped (no move).
        EXPECT_EQ(80, e1[0].x0);
        // Coordinates are stored in sixteenths of a pixel, that is twips times 16/20 truncated.
        // The pen at (100, 100) twips becomes (80, 80), and the 200-twip edge adds 160, giving
        // 240.
        EXPECT_EQ(80, e1[0].y0);
        EXPECT_EQ(240, e1[0].x1);
        // Unloads the movie so the next tag variant loads into a fresh state.
        TearDownLoad();
    }
}

TEST_F(MorphTest, GradientCountIsTheLowNibbleAndExtraEndEdgesStop)
{
    Morph m = sample();
    // Adds a third stop to the gradient by copying its first stop.
    m.fills[1].gradient.resize(3, m.fills[1].gradient[0]);
    Tag t = defineMorphShape(m);
    // Count byte 0x13: 3 stops even in an SWF 8 movie. Find the count byte (after the linear
    // type byte and two matrices) by rebuilding with 0x03 and patching it.
    for (size_t i = 0; i + 1 < t.body.size(); ++i) {
        // The `i > 20` guard keeps the search from matching the bytes of the id and bounds at the
        // front of the tag.
        if (t.body[i] == 0x03 && t.body[i + 1] == 0x00 && i > 20) {
            // Only the high nibble changes, so an SWF 8 reader must still read 3 stops.
            t.body[i] = 0x13;
            break;
        }
    }
    // This edits `m` after `t` was built, so only the second load (`d2`) sees the extra end edge.
    m.endEdges.straight(5, 5);  // one edge more than the start
    uint8_t* d = morph(t, 3);
    ASSERT_NE(nullptr, d);
    const StyleSet* s0 = set(d, 0);
    const auto* g0 = reinterpret_cast<const VisGradient*>(base(s0) + at<uint32_t>(base(s0), s0->fillTableOffset + 4));
    EXPECT_EQ(3, g0->stopCount);
    TearDownLoad();
    uint8_t* d2 = morph(defineMorphShape(m), 3);
    ASSERT_NE(nullptr, d2);
    // The end run is cut to the start's edge count of 2, and the extra end edge is dropped.
    EXPECT_EQ(2u, set(d2, 1)->edges.edgeCount);
}

}  // namespace
