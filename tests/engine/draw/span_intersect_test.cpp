// Intersections of span tables (nested masks): each end of a shared span stays inside both
// spans at the top and at the bottom of its row, also when one of them slants across the row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "swf_writer.h"
#include "vis_types.h"

#include "draw_played.h"

namespace {

using namespace swftest;
using drawtest::Played;

constexpr int32_t kPx = 256;

// A one-row table at row 0 holding the given spans.
std::vector<uint8_t> oneRow(const std::vector<VisClipSpan>& spans)
{
    std::vector<uint8_t> t(sizeof(VisClipSpans) + 8 + spans.size() * sizeof(VisClipSpan));
    VisClipSpans head{{0, 0, 200, 0}, sizeof(VisClipSpans), sizeof(VisClipSpans) + 4};
    std::memcpy(t.data(), &head, sizeof head);
    const uint32_t count = static_cast<uint32_t>(spans.size());
    const uint32_t at = sizeof(VisClipSpans) + 8;
    std::memcpy(t.data() + sizeof(VisClipSpans), &count, 4);
    std::memcpy(t.data() + sizeof(VisClipSpans) + 4, &at, 4);
    if (!spans.empty()) {
        std::memcpy(t.data() + at, spans.data(), spans.size() * sizeof(VisClipSpan));
    }
    return t;
}

TEST(IntersectSpans, SharedSpansStayInsideBothAtTheTopAndTheBottomOfTheRow)
{
    Movie m;
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    const VisClipSpan outer{8 * kPx, 30 * kPx, 0, 0};
    struct Case {
        const char* what;
        VisClipSpan inner;
        VisClipSpan expect;
    } cases[] = {
        {"upright spans", {10 * kPx, 20 * kPx, 0, 0}, {10 * kPx, 20 * kPx, 0, 0}},
        // The inner start runs 5 pixels left across the row, past the outer start at 8.
        {"a start slanting out", {10 * kPx, 20 * kPx, -5 * kPx, 0}, {10 * kPx, 20 * kPx, -2 * kPx, 0}},
        {"an end slanting out", {10 * kPx, 28 * kPx, 0, 6 * kPx}, {10 * kPx, 28 * kPx, 0, 2 * kPx}},
        // The inner end runs to 5, past its own start at 10: the ends meet half way, at 7.5.
        {"ends crossing in the row", {10 * kPx, 20 * kPx, 0, -15 * kPx}, {10 * kPx, 20 * kPx, -5 * kPx / 2, -25 * kPx / 2}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> a = oneRow({c.inner});
        const std::vector<uint8_t> b = oneRow({outer});
        VisClipSpans* both = qva_actorsPoolDrawingIntersectSpans(pool, reinterpret_cast<const VisClipSpans*>(a.data()),
                                                                 reinterpret_cast<const VisClipSpans*>(b.data()));
        ASSERT_NE(nullptr, both) << c.what;
        const uint8_t* base = reinterpret_cast<const uint8_t*>(both);
        uint32_t count;
        uint32_t at;
        std::memcpy(&count, base + both->countsOffset, 4);
        std::memcpy(&at, base + both->rowOffsetsOffset, 4);
        ASSERT_EQ(1u, count) << c.what;
        VisClipSpan s;
        std::memcpy(&s, base + at, sizeof s);
        EXPECT_EQ(c.expect.x0, s.x0) << c.what;
        EXPECT_EQ(c.expect.x1, s.x1) << c.what;
        EXPECT_EQ(c.expect.dx0, s.dx0) << c.what;
        EXPECT_EQ(c.expect.dx1, s.dx1) << c.what;
        qv_knlFree(pool->engine, both);
    }
}

}  // namespace
