// Row builders of span tables: one row of one group's edges (even-odd) or one rectangle,
// merged into the spans the row already holds.
#include <gtest/gtest.h>

#include <vector>

#include "qva_actorsPoolDrawingSpans.h"
#include "vis_types.h"

namespace {

constexpr uint8_t kShift = 4;  // 1/16 pixel

VisEdgeDef vertical(int32_t x, int32_t yTop, int32_t yBottom, uint16_t f0, uint16_t f1)
{
    VisEdgeDef d{};
    d.straight = 1;
    d.direction = 1;
    d.xTop = x;
    d.xBottom = x;
    d.cx = x;
    d.yTop = yTop;
    d.yBottom = yBottom;
    d.cy = (yTop + yBottom) / 2;
    d.fillStyle0 = f0;
    d.fillStyle1 = f1;
    d.shift = kShift;
    return d;
}

// Left and right side of a filled rectangle from column x1 to x2, rows y1 (inclusive) to y2
// (exclusive), in pixels.
std::vector<VisEdgeDef> box(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return {vertical(x1 * 16, y1 * 16, y2 * 16, kVisNoStyle, 0), vertical(x2 * 16, y1 * 16, y2 * 16, 0, kVisNoStyle)};
}

struct Row {
    std::vector<VisClipSpan> spans = std::vector<VisClipSpan>(16);
    uint32_t count = 0;
    std::vector<SpanCrossing> work = std::vector<SpanCrossing>(16);

    int32_t add(const std::vector<VisEdgeDef>& defs, int32_t row, uint32_t room = 16, uint32_t capacity = 16)
    {
        return qva_actorsPoolDrawingRowSpans(defs.data(), static_cast<uint32_t>(defs.size()), kShift, row,
                                             spans.data(), &count, work.data(), capacity, room);
    }
    // Span ends in whole pixels.
    std::vector<std::pair<int32_t, int32_t>> pixels() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back({spans[i].x0 >> 8, spans[i].x1 >> 8});
        }
        return out;
    }
};

using Spans = std::vector<std::pair<int32_t, int32_t>>;

TEST(RowSpans, RingGivesTwoSpansAcrossItsHoleAndOneAboveIt)
{
    std::vector<VisEdgeDef> ring = box(0, 0, 20, 20);
    // The hole's sides carry the fill on the other side.
    ring.push_back(vertical(5 * 16, 5 * 16, 15 * 16, 0, kVisNoStyle));
    ring.push_back(vertical(15 * 16, 5 * 16, 15 * 16, kVisNoStyle, 0));
    struct Case {
        int32_t row;
        Spans spans;
    } cases[] = {
        {2, {{0, 20}}},
        {10, {{0, 5}, {15, 20}}},
        {15, {{0, 20}}},  // the hole's bottom row is not crossed by its sides
        {19, {{0, 20}}},
        {20, {}},         // the bottom row of the outline is exclusive
        {-1, {}},
    };
    for (const Case& c : cases) {
        Row r;
        EXPECT_EQ(QVA_ROW_DONE, r.add(ring, c.row));
        EXPECT_EQ(c.spans, r.pixels()) << "row " << c.row;
    }
}

TEST(RowSpans, OverlappingGroupsUniteAndSlopesFollowTheEdges)
{
    Row r;
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(10, 0, 30, 10), 4));
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(40, 0, 50, 10), 4));
    EXPECT_EQ((Spans{{10, 30}, {40, 50}}), r.pixels());
    // A third group bridging the two joins all three into one span; touching ends count.
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(30, 0, 40, 10), 4));
    EXPECT_EQ((Spans{{10, 50}}), r.pixels());

    // A slanted left side: x moves by one pixel per row (256 in 1/256 pixel).
    VisEdgeDef slant = vertical(0, 0, 10 * 16, kVisNoStyle, 0);
    slant.xBottom = 10 * 16;
    Row s;
    ASSERT_EQ(QVA_ROW_DONE, s.add({slant, vertical(20 * 16, 0, 10 * 16, 0, kVisNoStyle)}, 3));
    ASSERT_EQ(1u, s.count);
    EXPECT_EQ(3 * 256, s.spans[0].x0);
    EXPECT_EQ(256, s.spans[0].dx0);
    EXPECT_EQ(0, s.spans[0].dx1);
}

TEST(RowSpans, OpenOutlinesAndInteriorEdgesAddNothing)
{
    Row r;
    // One side only: an odd crossing count leaves the row as it was.
    EXPECT_EQ(QVA_ROW_DONE, r.add({vertical(16, 0, 160, kVisNoStyle, 0)}, 3));
    EXPECT_EQ(0u, r.count);
    // An edge with fills on both sides lies inside the shape: no crossing.
    std::vector<VisEdgeDef> two = box(0, 0, 10, 10);
    two.push_back(vertical(5 * 16, 0, 160, 0, 1));
    EXPECT_EQ(QVA_ROW_DONE, r.add(two, 3));
    EXPECT_EQ((Spans{{0, 10}}), r.pixels());
}

TEST(RowSpans, ShortWorkOrRoomLeavesTheRowForTheRetry)
{
    Row r;
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(0, 0, 4, 10), 1));
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(10, 0, 14, 10), 1));
    const std::vector<VisEdgeDef> third = box(20, 0, 24, 10);
    // Two crossings fit the work buffer, but not beside the two spans already in the row.
    EXPECT_EQ(QVA_ROW_WORK_SHORT, r.add(third, 1, 16, 3));
    EXPECT_EQ(QVA_ROW_WORK_SHORT, r.add(third, 1, 16, 1));
    // The row needs three spans.
    EXPECT_EQ(QVA_ROW_ROOM_SHORT, r.add(third, 1, 2));
    EXPECT_EQ((Spans{{0, 4}, {10, 14}}), r.pixels());
    EXPECT_EQ(QVA_ROW_DONE, r.add(third, 1, 3, 4));
    EXPECT_EQ((Spans{{0, 4}, {10, 14}, {20, 24}}), r.pixels());
}

TEST(MergeRectSpan, RowsOfTheRectangleOnlyAndMergedInOrder)
{
    Row r;
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(0, 0, 4, 10), 5));
    ASSERT_EQ(QVA_ROW_DONE, r.add(box(30, 0, 34, 10), 5));
    const Rect16 rect{10, 5, 20, 8};
    // A row the rectangle misses is done and unchanged (never "work buffer too small", which
    // made the table builder grow its buffer until it gave up).
    struct Case {
        int32_t row;
        bool inside;
    } cases[] = {{4, false}, {5, true}, {7, true}, {8, false}};
    for (const Case& c : cases) {
        Row copy = r;
        EXPECT_EQ(QVA_ROW_DONE, qva_actorsPoolDrawingMergeRectSpan(&rect, c.row, copy.spans.data(), &copy.count,
                                                                   copy.work.data(), 16))
            << "row " << c.row;
        EXPECT_EQ(!c.inside ? (Spans{{0, 4}, {30, 34}}) : (Spans{{0, 4}, {10, 20}, {30, 34}}), copy.pixels());
    }
    // A rectangle reaching both neighbours swallows them; one without room changes nothing.
    const Rect16 wide{2, 0, 31, 10};
    EXPECT_EQ(QVA_ROW_ROOM_SHORT, qva_actorsPoolDrawingMergeRectSpan(&rect, 5, r.spans.data(), &r.count,
                                                                     r.work.data(), 2));
    EXPECT_EQ(QVA_ROW_DONE, qva_actorsPoolDrawingMergeRectSpan(&wide, 5, r.spans.data(), &r.count, r.work.data(), 2));
    EXPECT_EQ((Spans{{0, 34}}), r.pixels());
}

}  // namespace
