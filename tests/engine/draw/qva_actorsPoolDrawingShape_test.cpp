// Edge transform and counting of shape render records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "vis_types.h"

namespace {

// One record followed by its edge area, as in an actor's shape-group block.
struct Block {
    ShapeRenderRecord record;
    ShapeEdge edges[2];
};

TEST(TransformEdges, TranslationsPastThirtyTwoThousandPixelsDoNotWrap)
{
    Actor actor{};
    actor.worldMatrix = {65536, 0, 0, 65536, 40000 * 16, -50000 * 16};
    Block b{};
    b.record.edgeCount = 1;
    b.record.edgesOffset = offsetof(Block, edges);
    const ShapeEdge in[1] = {{1, 4, 16, 32, 24, 40, 32, 48}};
    qva_actorsPoolDrawingTransformEdges(&actor, &b.record, in, 4);
    EXPECT_EQ(b.edges[0].x0, 16 + 640000);
    EXPECT_EQ(b.edges[0].y0, 32 - 800000);
    EXPECT_EQ(b.edges[0].x1, 32 + 640000);
    EXPECT_EQ(b.edges[0].y1, 48 - 800000);
    EXPECT_EQ(b.edges[0].shift, 4);
}

TEST(CountEdgeDefs, CurvesAboveBothEndsCountTwoAndFlatLinesNone)
{
    Block b{};
    b.record.edgeCount = 2;
    b.record.edgesOffset = offsetof(Block, edges);
    b.edges[0] = {0, 4, 0, 160, 80, 0, 160, 160};    // control above both ends
    b.edges[1] = {1, 4, 0, 100, 80, 100, 160, 100};  // horizontal line
    EXPECT_EQ(qva_actorsPoolDrawingCountEdgeDefs(&b.record, &b.record.header), 3u);
    EXPECT_EQ(b.record.header.defCount, 2);
}

}  // namespace
