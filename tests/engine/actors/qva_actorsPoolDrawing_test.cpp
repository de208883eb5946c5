// Dirty rectangles: merging of touching and overlapping rectangles, the restart after a
// merge, clamping to the frame, the view test and the full-redraw fallback.
#include "actors_fixture.h"

namespace {

class DirtyTest : public ActorsTest {
protected:
    void SetUp() override
    {
        ActorsTest::SetUp();
        pool->fullRedraw = 0;
        pool->dirtyCount = 0;
    }
    void add(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(x1, y1), qva_actorsPoolDrawingCorner(x2, y2));
    }
    std::vector<std::vector<int>> rects() const
    {
        std::vector<std::vector<int>> out;
        for (uint32_t i = 0; i < pool->dirtyCount; ++i) {
            const Rect16& r = pool->dirtyRects[i];
            out.push_back({r.x1, r.y1, r.x2, r.y2});
        }
        return out;
    }
};

using R = std::vector<std::vector<int>>;

TEST_F(DirtyTest, SameRectangleTwiceLeavesOne)
{
    add(10, 10, 20, 20);
    add(10, 10, 20, 20);
    EXPECT_EQ((R{{10, 10, 20, 20}}), rects());
}

TEST_F(DirtyTest, RectanglesSharingAnEdgeMerge)
{
    add(10, 10, 20, 20);
    add(20, 15, 30, 25);
    EXPECT_EQ((R{{10, 10, 30, 25}}), rects());
}

TEST_F(DirtyTest, SeparateRectanglesStayApartInInsertionOrder)
{
    add(0, 0, 5, 5);
    add(100, 100, 110, 110);
    add(7, 0, 9, 5);
    EXPECT_EQ((R{{0, 0, 5, 5}, {100, 100, 110, 110}, {7, 0, 9, 5}}), rects());
}

TEST_F(DirtyTest, GrownRectangleSwallowsAnEarlierOneAfterRestart)
{
    add(0, 0, 10, 10);       // A
    add(50, 0, 60, 10);      // B
    add(12, 0, 48, 10);      // C, between them: meets neither
    ASSERT_EQ(3u, rects().size());
    add(40, 0, 55, 10);      // meets C and B
    add(9, 5, 13, 6);        // meets A and the grown rectangle: all in one
    EXPECT_EQ((R{{0, 0, 60, 10}}), rects());
}

TEST_F(DirtyTest, UnionMeetingARectangleStoredBeforeTheMergedOneRestartsTheScan)
{
    add(0, 0, 10, 10);       // A, stored first
    add(20, 5, 30, 15);      // B
    add(5, 12, 25, 14);      // meets B only; the union (5, 5)-(30, 15) then meets A
    EXPECT_EQ((R{{0, 0, 30, 15}}), rects());
}

TEST_F(DirtyTest, ClampingToTheFrameAndTheViewTest)
{
    add(-5, -7, 10, 10);
    add(300, 200, 400, 300);
    EXPECT_EQ((R{{0, 0, 10, 10}, {300, 200, 319, 239}}), rects());
    add(320, 0, 330, 10);    // wholly outside the view (0..319): dropped
    add(0, 240, 5, 250);
    EXPECT_EQ(2u, rects().size());
    add(319, 50, 330, 60);   // x1 on the view's last column: kept
    EXPECT_EQ((R{{0, 0, 10, 10}, {300, 200, 319, 239}, {319, 50, 319, 60}}), rects());
}

TEST_F(DirtyTest, ThirtyFirstRectangleSetsFullRedrawAndKeepsTheList)
{
    for (int i = 0; i < 30; ++i) {
        add(i * 10, 0, i * 10 + 5, 5);
    }
    ASSERT_EQ(30u, rects().size());
    EXPECT_EQ(0, pool->fullRedraw);
    R before = rects();
    add(1, 1, 2, 2);          // inside the first one
    EXPECT_EQ(1, pool->fullRedraw);
    EXPECT_EQ(before, rects());
}

}  // namespace
