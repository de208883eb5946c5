// Span tables of mask sprites, button hit areas and hit masks, and the hit tests against an
// aliased picture, over movies played by a real engine instance on the test host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawingSpans.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_actorsPoolDrawing.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_ActiveComponent.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

#include "draw_played.h"

namespace {

using namespace swftest;

// Shape coordinates are written in pixels and scaled by this factor to twips, so box(10, ...)
// starts at 200 twips.
constexpr int32_t kTwips = 20;
// A pixel equal to this value counts as not drawn, because stage() clears the background to white.
constexpr uint16_t kWhite = 0xFFFF;

Shape box(int32_t x, int32_t y, int32_t w, int32_t h, Rgba c = {200, 30, 30, 255})
{
    Shape s;
    // The single fill style is index 1, which the rectangle below names as its fill.
    s.fills = {FillStyle::solid(c)};
    s.rectangle(x * kTwips, y * kTwips, w * kTwips, h * kTwips, 1);
    return s;
}

Tag placeMask(uint16_t id, uint16_t depth, uint16_t clipDepth, const Matrix& m = Matrix::identity())
{
    Place p = Place::character(id, depth, m);
    // In SWF a clip depth turns the placed character into a mask over the depths above it, up to
    // clipDepth.
    p.clipDepth = clipDepth;
    return placeObject2(p);
}

Movie stage()
{
    Movie m;
    // The frame is 320 x 240 pixels, so the drawn pixel buffer and the stage share one coordinate
    // grid.
    m.frame = pixelRect(0, 0, 320, 240);
    m.add(setBackgroundColor({255, 255, 255, 255}));
    return m;
}

using drawtest::Played;

// A span table in a cache handle: bounds, then per row the given spans (whole pixels).
uint16_t makeTable(ActorsPool* pool, Rect16 bounds, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& rows)
{
    // Counts all spans first so that a single allocation can hold the header, both per-row arrays
    // and every span.
    uint32_t spans = 0;
    for (const auto& r : rows) {
        spans += static_cast<uint32_t>(r.size());
    }
    const uint32_t n = static_cast<uint32_t>(rows.size());
    // Each row takes one uint32 count and one uint32 byte offset, hence n * 8. Three rows with 1,
    // 2 and 0 spans need sizeof(VisClipSpans) + 24 + 3 * sizeof(VisClipSpan).
    const uint32_t size = sizeof(VisClipSpans) + n * 8 + spans * sizeof(VisClipSpan);
    // The table lives in the pool's cache; callers release it with qva_cacheFreeHandle.
    const uint16_t h = qva_cacheAllocHandle(pool->cache, size);
    auto* base = static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, h));
    auto* t = reinterpret_cast<VisClipSpans*>(base);
    t->bounds = bounds;
    // Both offsets are byte offsets from the start of the table: counts first, then row offsets.
    t->countsOffset = sizeof(VisClipSpans);
    t->rowOffsetsOffset = sizeof(VisClipSpans) + n * 4;
    // Spans are written after both arrays, row after row, and each row offset records where its
    // spans begin.
    uint32_t at = sizeof(VisClipSpans) + n * 8;
    for (uint32_t i = 0; i < n; ++i) {
        reinterpret_cast<uint32_t*>(base + t->countsOffset)[i] = static_cast<uint32_t>(rows[i].size());
        reinterpret_cast<uint32_t*>(base + t->rowOffsetsOffset)[i] = at;
        for (const auto& s : rows[i]) {
            // Span ends are stored in 1/256 pixel and cover both end pixels: {12, 13} marks
            // columns 12 and 13. Rows run from bounds.y1, so rows.size() must be y2 - y1 + 1.
            VisClipSpan v{s.first * 256, s.second * 256, 0, 0};
            std::memcpy(base + at, &v, sizeof v);
            at += sizeof v;
        }
    }
    return h;
}

// The rows of a hit mask as bytes.
std::vector<std::vector<uint8_t>> maskRows(ActorsPool* pool, const Actor* button)
{
    std::vector<std::vector<uint8_t>> out;
    // The mask is a ButtonHitMask header followed by head.rows rows packed back to back, each
    // head.bytesPerRow bytes long.
    const auto* base = static_cast<const uint8_t*>(qva_cacheHandleData(pool->cache, button->hitMaskHandle));
    ButtonHitMask head;
    std::memcpy(&head, base, sizeof head);
    for (uint32_t r = 0; r < head.rows; ++r) {
        const uint8_t* row = base + sizeof head + r * head.bytesPerRow;
        out.emplace_back(row, row + head.bytesPerRow);
    }
    return out;
}

using Bytes8 = std::vector<std::vector<uint8_t>>;

TEST(HitMask, SpansAreClampedToTheMaskAndSharedBytesKeepBothSpans)
{
    Movie m = stage();
    m.add(showFrame());
    // The movie has one empty frame and is played only to obtain a live pool and its cache.
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    // A zeroed local actor that is not in the pool; only the fields set below take part.
    Actor button{};
    // Columns 10..20. Row 0 reaches far past both sides of the bounds; row 1 holds two short
    // spans in the first byte; row 2 is empty.
    button.buttonHitHandle = makeTable(pool, {10, 5, 20, 7}, {{{0, 60}}, {{12, 13}, {15, 16}}, {}});
    // newHitArea asks the build to read buttonHitHandle; the check below expects the build to
    // clear it.
    button.newHitArea = 1;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, &button, nullptr, 0));
    ASSERT_NE(0, button.hitMaskHandle);
    // Bounds x 10..20 give 11 columns, so 2 bytes per row, with column 10 in the top bit. Row 0 is
    // clamped to 11 set bits: 0xFF, 0xE0. Row 1 sets columns 12, 13, 15 and 16: 0x36. Row 2 stays
    // 0.
    EXPECT_EQ((Bytes8{{0xFF, 0xE0}, {0x36, 0x00}, {0x00, 0x00}}), maskRows(pool, &button));
    EXPECT_EQ(0, button.newHitArea);
    struct Case {
        int32_t x, y, hit;
    } cases[] = {{10, 5, 1}, {20, 5, 1}, {21, 5, 0}, {9, 5, 0}, {12, 6, 1}, {14, 6, 0}, {16, 6, 1}, {15, 7, 0},
                 {15, 8, 0}};
    // x 20 is the inclusive right edge while 21 and 9 fall outside. 14 lies in the gap of row 1,
    // row 7 is empty, and row 8 is below the bounds.
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, qva_actorsPoolHitButton(pool, &button, c.x, c.y)) << c.x << "," << c.y;
    }

    // Without a clip layer the mask is made again only for a new hit area.
    const uint16_t kept = button.hitMaskHandle;
    // newHitArea is now 0 and no clip flag is set, so the build keeps the existing handle.
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, &button, nullptr, 0));
    EXPECT_EQ(kept, button.hitMaskHandle);
    // Under a clip layer it is the intersection, made every time; a missing layer table hides
    // the button.
    const uint16_t clip = makeTable(pool, {15, 5, 30, 6}, {{{15, 30}}, {{15, 30}}});
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(
                     pool, &button, static_cast<const VisClipSpans*>(qva_cacheHandleData(pool->cache, clip)), 1));
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, &button, 12, 5));
    EXPECT_EQ(1, qva_actorsPoolHitButton(pool, &button, 18, 5));
    // The clip flag is set but no table is given, which drops the mask handle to 0.
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, &button, nullptr, 1));
    EXPECT_EQ(0, button.hitMaskHandle);

    // A table one pixel wide makes no mask.
    qva_cacheFreeHandle(pool->cache, button.buttonHitHandle);
    button.buttonHitHandle = makeTable(pool, {10, 5, 10, 6}, {{{10, 10}}, {{10, 10}}});
    button.newHitArea = 1;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, &button, nullptr, 0));
    EXPECT_EQ(0, button.hitMaskHandle);
    qva_cacheFreeHandle(pool->cache, button.buttonHitHandle);
    // The hit mask handle is 0 here, so only the two span tables remain to free.
    qva_cacheFreeHandle(pool->cache, clip);
}

TEST(HitTestSpans, BottomRowTwoSpansAndIntersections)
{
    Movie m = stage();
    m.add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    // HitTestSpans reads the table held in the actor's auxHandle.
    Actor mask{};
    // Rows 10..12; the last row holds two spans.
    mask.auxHandle = makeTable(pool, {5, 10, 40, 12}, {{{5, 40}}, {}, {{5, 10}, {20, 30}}});
    struct Case {
        int32_t x, y, inside;
    } cases[] = {{5, 10, 1},  {40, 10, 1}, {41, 10, 0}, {20, 11, 0}, {7, 12, 1},
                 {15, 12, 0}, {25, 12, 1}, {30, 12, 1}, {25, 13, 0}, {25, 9, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, qva_actorsPoolDrawingHitTestSpans(pool, &mask, c.x, c.y)) << c.x << "," << c.y;
    }
    // Nested masks: the intersection keeps what both cover; tables that do not meet, or a
    // missing one, give a table that covers nothing.
    const uint16_t other = makeTable(pool, {8, 12, 60, 14}, {{{8, 22}}, {{8, 60}}, {{8, 60}}});
    auto table = [&](uint16_t h) { return static_cast<const VisClipSpans*>(qva_cacheHandleData(pool->cache, h)); };
    Actor both{};
    // The intersection comes back as a heap block freed with qv_knlFree, not as a cache handle. It
    // is copied into a handle so that HitTestSpans can read it through an actor.
    VisClipSpans* in = qva_actorsPoolDrawingIntersectSpans(pool, table(mask.auxHandle), table(other));
    ASSERT_NE(nullptr, in);
    // One row of two spans, held in a handle as an actor's table.
    const uint32_t inSize = sizeof(VisClipSpans) + 2 * sizeof(uint32_t) + 2 * sizeof(VisClipSpan);
    both.auxHandle = qva_cacheAllocHandle(pool->cache, inSize);
    std::memcpy(qva_cacheHandleData(pool->cache, both.auxHandle), in, inSize);
    EXPECT_EQ(12, in->bounds.y1);
    EXPECT_EQ(12, in->bounds.y2);
    EXPECT_EQ(8, in->bounds.x1);
    EXPECT_EQ(40, in->bounds.x2);
    // 9 lies in 8..10 and 7 lies before it. 15 is in the gap, 20 and 22 are the ends of the second
    // span, and 25 was covered only by the first table.
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 1, 1, 0}),
              (std::vector<int32_t>{qva_actorsPoolDrawingHitTestSpans(pool, &both, 9, 12),
                                    qva_actorsPoolDrawingHitTestSpans(pool, &both, 7, 12),
                                    qva_actorsPoolDrawingHitTestSpans(pool, &both, 15, 12),
                                    qva_actorsPoolDrawingHitTestSpans(pool, &both, 20, 12),
                                    qva_actorsPoolDrawingHitTestSpans(pool, &both, 22, 12),
                                    qva_actorsPoolDrawingHitTestSpans(pool, &both, 25, 12)}));
    qv_knlFree(pool->engine, in);
    // x 100..120 lies wholly right of the mask's 5..40.
    const uint16_t apart = makeTable(pool, {100, 10, 120, 12}, {{{100, 120}}, {}, {}});
    // A disjoint table and a null table both yield an empty table: x1 > x2 and no row-offset
    // array. It is still a heap block to free.
    for (const VisClipSpans* b : {table(apart), static_cast<const VisClipSpans*>(nullptr)}) {
        VisClipSpans* none = qva_actorsPoolDrawingIntersectSpans(pool, table(mask.auxHandle), b);
        ASSERT_NE(nullptr, none);
        EXPECT_GT(none->bounds.x1, none->bounds.x2);
        EXPECT_EQ(0u, none->rowOffsetsOffset);
        qv_knlFree(pool->engine, none);
    }
    for (uint16_t h : {mask.auxHandle, other, apart, both.auxHandle}) {
        qva_cacheFreeHandle(pool->cache, h);
    }
}

Movie buttonMovie()
{
    // Button 3 shows the square at 10..50 and is hit on the square at 60..100; button 4 has no
    // hit-test record at all.
    swftest::ButtonRecord up;
    // This record is visible in the three shown states but takes no part in hit testing.
    up.states = button::Up | button::Over | button::Down;
    up.characterId = 1;
    up.depth = 1;
    swftest::ButtonRecord hit;
    // This record exists only in the hit-test state, so shape 2 defines where the button is hit
    // but is never drawn.
    hit.states = button::HitTest;
    hit.characterId = 2;
    hit.depth = 2;
    Movie m = stage();
    // Button 4 is placed 100 pixels lower, at depth 2.
    m.add(defineShape(1, pixelRect(10, 10, 40, 40), box(10, 10, 40, 40)))
        .add(defineShape(2, pixelRect(60, 10, 40, 40), box(60, 10, 40, 40, {30, 200, 30, 255})))
        .add(defineButton2(3, false, {up, hit}, {}))
        .add(defineButton2(4, false, {up}, {}))
        .add(placeObject(3, 1, Matrix::identity()))
        .add(placeObject(4, 2, Matrix::translate(0, 100 * kTwips)))
        .add(showFrame());
    return m;
}

TEST(ButtonHitArea, HitStateChildrenDecideTheMaskAndMoveWithTheButton)
{
    Played p(buttonMovie());
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* b = p.atDepth(1);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(QVA_CHAR_BUTTON2, b->characterType);
    // The hit area is made on the button's preparation after a move; force one here.
    b->flags |= QVA_ACTOR_MATRIX;
    // Seeds one known dirty rectangle; the checks after the call show that preparing the hit area
    // adds no dirty area and asks for no full redraw.
    pool->fullRedraw = 0;
    pool->dirtyCount = 1;
    pool->dirtyRects[0] = {1, 2, 3, 4};
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareButtonHitArea(pool, b));
    EXPECT_EQ(1u, pool->dirtyCount);
    EXPECT_EQ(0, pool->fullRedraw);
    EXPECT_EQ(1, pool->dirtyRects[0].x1);
    EXPECT_EQ(4, pool->dirtyRects[0].y2);
    // The temporary hit-state actors are gone; the shown state children stay.
    ASSERT_NE(nullptr, b->firstChild);
    EXPECT_EQ(b->firstChild, b->lastChild);
    EXPECT_EQ(1, b->firstChild->characterId);
    struct Case {
        int32_t x, y, hit;
    } cases[] = {{80, 30, 1}, {60, 10, 1}, {99, 49, 1}, {30, 30, 0}, {55, 30, 0}, {80, 60, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, qva_actorsPoolHitButton(pool, b, c.x, c.y)) << c.x << "," << c.y;
    }

    // Moved by 100 pixels: the mask follows.
    b->worldMatrix.tx += 100 * 16;
    b->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareButtonHitArea(pool, b));
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, b, 80, 30));
    EXPECT_EQ(1, qva_actorsPoolHitButton(pool, b, 180, 30));
    // The mask stands as built until the next new hit area or clip layer.
    const uint16_t mask = b->hitMaskHandle;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, b, nullptr, 0));
    EXPECT_EQ(mask, b->hitMaskHandle);
}

TEST(ButtonHitArea, AMovedButtonWithoutHitStateLosesItsOldMask)
{
    Played p(buttonMovie());
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* b = p.atDepth(2);
    ASSERT_NE(nullptr, b);
    // A mask left from an earlier hit area.
    b->buttonHitHandle = makeTable(pool, {10, 110, 50, 111}, {{{10, 50}}, {{10, 50}}});
    b->newHitArea = 1;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildHitMask(pool, b, nullptr, 0));
    ASSERT_EQ(1, qva_actorsPoolHitButton(pool, b, 20, 110));
    b->flags |= QVA_ACTOR_MATRIX;
    // The button has no hit-state record, so after the move both tables are freed and the button
    // no longer hits.
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareButtonHitArea(pool, b));
    EXPECT_EQ(0, b->buttonHitHandle);
    EXPECT_EQ(0, b->hitMaskHandle);
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, b, 20, 110));
}

TEST(ButtonHitArea, TheFrameStepMakesTheMaskAndFollowsAMoveAndTheMaskAbove)
{
    // Frame 1 places the button; frame 2 moves it 100 pixels right; frame 3 places it again
    // under a mask that covers its left half.
    Movie m = buttonMovie();
    m.add(placeObject2(Place::moveTo(1, Matrix::translate(100 * kTwips, 0)))).add(showFrame());
    m.add(defineShape(9, pixelRect(0, 0, 180, 240), box(0, 0, 180, 240)));
    m.add(removeObject2(1)).add(placeMask(9, 1, 3)).add(placeObject(3, 3, Matrix::translate(100 * kTwips, 0)));
    m.add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* b = p.atDepth(1);
    ASSERT_NE(nullptr, b);
    // After frame 1 the hit square is at 60..100.
    EXPECT_EQ(1, qva_actorsPoolHitButton(pool, b, 80, 30));
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, b, 30, 30));
    p.frame();
    // The actor is looked up by depth again after each frame step.
    b = p.atDepth(1);
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, b, 80, 30));
    EXPECT_EQ(1, qva_actorsPoolHitButton(pool, b, 180, 30));
    p.frame();
    // In frame 3 depth 1 holds the mask, so the button is looked up at depth 3. 170 is inside the
    // mask and 190 is past it.
    b = p.atDepth(3);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, qva_actorsPoolHitButton(pool, b, 170, 30));
    EXPECT_EQ(0, qva_actorsPoolHitButton(pool, b, 190, 30));
}

TEST(ButtonHitArea, EachFailedAllocationReturnsOutOfMemoryWithoutLeaksOrLeftovers)
{
    // Frame 2 adds sprite 7 as a mask at depth 5 over depths up to 6, holding shapes 1 and 2.
    Movie m = buttonMovie();
    // A sprite mask as well, so that its container table is also made under failures.
    m.add(defineSprite(7, {placeObject(1, 1, Matrix::identity()), placeObject(2, 2, Matrix::identity()), showFrame()}))
        .add(placeMask(7, 5, 6))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    // Plays frame 2 so that the sprite mask is placed.
    p.frame();
    Actor* b = p.atDepth(1);
    Actor* sprite = p.atDepth(5);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, sprite);
    // Marks both actors as moved so that every call rebuilds the hit mask and the container table.
    // It returns the hit area's error if there is one, or else the container result.
    auto prepare = [&]() {
        b->flags |= QVA_ACTOR_MATRIX;
        sprite->flags |= QVA_ACTOR_MATRIX;
        const int32_t r = qva_actorsPoolDrawingPrepareButtonHitArea(pool, b);
        const int32_t s = qva_actorsPoolDrawingBuildContainerSpans(pool, sprite, 4);
        return r < 0 ? r : s;
    };
    ASSERT_EQ(0, prepare());
    KnlAllocTest& test = p.allocTest();
    // Memory in use after one successful preparation, the baseline each retry must return to.
    const uint64_t live = test.liveBytes;
    pool->fullRedraw = 0;
    pool->dirtyCount = 1;
    pool->dirtyRects[0] = {1, 2, 3, 4};
    bool completed = false;
    // failNth makes the n-th allocation of a run fail, counted from count = 0. n grows until a run
    // finishes before reaching its failing allocation, with at most 99 tries.
    for (uint32_t n = 1; n < 100 && !completed; ++n) {
        test.failNth = n;
        test.count = 0;
        const int32_t r = prepare();
        test.failNth = 0;
        completed = r == 0;
        // Each run either succeeds or returns -11, the single error value the test accepts.
        EXPECT_TRUE(r == 0 || r == -11) << "allocation " << n << ": " << r;
        // After a failure no parent context or skipped-action state is left behind, the dirty list
        // is unchanged and the temporary hit-state children are gone.
        EXPECT_EQ(nullptr, pool->currentParent);
        EXPECT_EQ(0, pool->parser->skipActions);
        EXPECT_EQ(1u, pool->dirtyCount);
        ASSERT_NE(nullptr, b->firstChild);
        EXPECT_EQ(b->firstChild, b->lastChild) << "allocation " << n;
        // A failure leaves nothing half made: the next preparation gives the same blocks.
        ASSERT_EQ(0, prepare());
        EXPECT_EQ(live, test.liveBytes) << "allocation " << n;
        EXPECT_EQ(1, qva_actorsPoolHitButton(pool, b, 80, 30));
        // The sprite mask holds shape 2 at 60..100, so 70,30 is inside.
        EXPECT_EQ(1, qva_actorsPoolDrawingHitTestSpans(pool, sprite, 70, 30));
    }
    EXPECT_TRUE(completed);
}

TEST(ContainerSpans, ASpriteMaskUnitesItsShapesAndPassesOverNestedMasks)
{
    // Sprite 5: two overlapping squares, and far away a nested mask of its own.
    Movie m = stage();
    m.add(defineShape(1, pixelRect(10, 10, 40, 40), box(10, 10, 40, 40)))
        .add(defineShape(2, pixelRect(40, 20, 40, 40), box(40, 20, 40, 40)))
        .add(defineShape(3, pixelRect(200, 200, 20, 20), box(200, 200, 20, 20)))
        .add(defineShape(4, pixelRect(0, 0, 320, 240), box(0, 0, 320, 240, {30, 30, 200, 255})))
        .add(defineSprite(5, {placeObject(1, 1, Matrix::identity()), placeObject(2, 2, Matrix::identity()),
                              placeMask(3, 3, 4), showFrame()}))
        .add(placeMask(5, 1, 2))
        .add(placeObject(4, 2, Matrix::identity()))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* sprite = p.atDepth(1);
    ASSERT_NE(nullptr, sprite);
    // The sprite was placed with a clip depth, so it is a mask.
    ASSERT_NE(0u, sprite->flags & QVA_ACTOR_CLIP_DEPTH);
    sprite->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildContainerSpans(pool, sprite, 4));
    ASSERT_NE(0, sprite->auxHandle);
    const auto* table = static_cast<const VisClipSpans*>(qva_cacheHandleData(pool->cache, sprite->auxHandle));
    // The bounds are the union of the two squares, x 10..80 and y 10..60; the nested mask's square
    // does not widen them.
    EXPECT_EQ(10, table->bounds.x1);
    EXPECT_EQ(10, table->bounds.y1);
    EXPECT_EQ(80, table->bounds.x2);
    EXPECT_EQ(60, table->bounds.y2);
    // Row 30 crosses both squares: one span from 10 to 80.
    const auto* base = reinterpret_cast<const uint8_t*>(table);
    // Rows are indexed from bounds.y1, so row 30 is index 20.
    const uint32_t row = 30 - table->bounds.y1;
    EXPECT_EQ(1u, reinterpret_cast<const uint32_t*>(base + table->countsOffset)[row]);
    struct Case {
        int32_t x, y, inside;
    } cases[] = {{20, 15, 1}, {45, 30, 1}, {75, 55, 1}, {20, 55, 0}, {75, 15, 0}, {210, 210, 0}, {5, 30, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, qva_actorsPoolDrawingHitTestSpans(pool, sprite, c.x, c.y)) << c.x << "," << c.y;
    }
    // Nothing changed since: the table is kept as it is.
    EXPECT_NE(0u, sprite->flags & QVA_ACTOR_SPANS_VALID);
    // With neither change flag set, the build keeps the table and the handle is unchanged.
    sprite->flags &= ~static_cast<uint32_t>(QVA_ACTOR_MATRIX | QVA_ACTOR_DESCENDANT_CHANGED);
    const uint16_t h = sprite->auxHandle;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildContainerSpans(pool, sprite, 4));
    EXPECT_EQ(h, sprite->auxHandle);
    // When no child covers anything any more, the old table goes: the mask shows nothing.
    for (Actor* c = sprite->firstChild; c != nullptr; c = c->next) {
        // Every child gets empty world bounds, so the sprite covers nothing.
        c->worldBounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    }
    // The change flag forces a rebuild; with nothing covered, the handle goes to 0 and hit tests
    // answer 0.
    sprite->flags |= QVA_ACTOR_DESCENDANT_CHANGED;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildContainerSpans(pool, sprite, 4));
    EXPECT_EQ(0, sprite->auxHandle);
    EXPECT_EQ(0, qva_actorsPoolDrawingHitTestSpans(pool, sprite, 20, 15));
}

Shape circle(int32_t cx, int32_t cy, int32_t r)
{
    // Eight quadratic arcs with their control points on the circumscribed octagon.
    Shape s;
    // A single solid fill, which the arcs below use as fill style 1.
    s.fills = {FillStyle::solid({20, 140, 40, 255})};
    // k is tan(22.5°) = sqrt(2) - 1. A control point at (1, k) lies on the octagon's edge, and
    // each arc ends 45° further round at cos 45° = 0.70710678.
    const double k = 0.41421356;
    const double pts[8][4] = {{1, k, 0.70710678, 0.70710678},    {k, 1, 0, 1},   {-k, 1, -0.70710678, 0.70710678},
                              {-1, k, -1, 0},                    {-1, -k, -0.70710678, -0.70710678},
                              {-k, -1, 0, -1},                   {k, -1, 0.70710678, -0.70710678}, {1, -k, 1, 0}};
    // The radius in twips; each unit point is scaled by it and truncated to whole twips.
    const int32_t R = r * kTwips;
    // The path starts at angle 0, at (cx + r, cy).
    s.moveTo((cx + r) * kTwips, cy * kTwips).setFill1(1);
    for (const auto& p : pts) {
        s.curveTo(cx * kTwips + static_cast<int32_t>(p[0] * R), cy * kTwips + static_cast<int32_t>(p[1] * R),
                  cx * kTwips + static_cast<int32_t>(p[2] * R), cy * kTwips + static_cast<int32_t>(p[3] * R));
    }
    return s;
}

Shape ring()
{
    // Outer square 20..140 x 20..120, hole 50..110 x 50..90 running the other way round.
    Shape s;
    // Fill style 1 fills the outer square's edges on their fill-1 side.
    s.fills = {FillStyle::solid({120, 60, 160, 255})};
    s.moveTo(20 * kTwips, 20 * kTwips).setFill1(1);
    s.lineTo(140 * kTwips, 20 * kTwips).lineTo(140 * kTwips, 120 * kTwips).lineTo(20 * kTwips, 120 * kTwips);
    s.lineTo(20 * kTwips, 20 * kTwips);
    // The hole's edges carry the fill on their fill-0 side instead, so the fill lies outside the
    // inner rectangle and the hole stays empty.
    s.moveTo(50 * kTwips, 50 * kTwips).setFill1(0).setFill0(1);
    s.lineTo(110 * kTwips, 50 * kTwips).lineTo(110 * kTwips, 90 * kTwips).lineTo(50 * kTwips, 90 * kTwips);
    s.lineTo(50 * kTwips, 50 * kTwips);
    return s;
}

TEST(HitTestShape, AgreesWithAnAliasedPictureAtPixelCentres)
{
    Movie m = stage();
    // The circle is shifted by 30 twips (1.5 px) and 6 twips (0.3 px), so its edges miss the pixel
    // grid.
    m.add(defineShape(1, pixelRect(20, 20, 120, 100), ring()))
        .add(defineShape(2, pixelRect(160, 60, 120, 120), circle(220, 120, 60)))
        .add(placeObject(1, 1, Matrix::identity()))
        .add(placeObject(2, 2, Matrix::translate(3 * kTwips / 2, kTwips / 3)))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    // quality 0 is the aliased drawing the test compares against.
    pool->quality = 0;
    pool->fullRedraw = 1;
    ASSERT_EQ(0, qva_actorsPoolDrawingDraw(pool, 1));
    const std::vector<uint16_t>& px = p.pixels();
    const int32_t w = pool->display->w;
    const int32_t h = pool->display->h;
    ASSERT_EQ(static_cast<size_t>(w) * h, px.size());
    auto drawn = [&](int32_t x, int32_t y) { return px[static_cast<size_t>(y) * w + x] != kWhite; };
    Actor* shapes[2] = {p.atDepth(1), p.atDepth(2)};
    ASSERT_NE(nullptr, shapes[0]);
    ASSERT_NE(nullptr, shapes[1]);
    // Points are given in 1/16 pixel, and a point hits if either shape answers 1.
    auto hit = [&](int32_t x16, int32_t y16) {
        int32_t any = 0;
        for (Actor* a : shapes) {
            any |= qva_actorsPoolDrawingHitTestShape(pool, a, x16, y16, 1);
        }
        return any;
    };
    uint32_t compared = 0;
    uint32_t inside = 0;
    // The outer pixel border is skipped so that every 3 x 3 neighbourhood stays on screen.
    for (int32_t y = 1; y + 1 < h; ++y) {
        for (int32_t x = 1; x + 1 < w; ++x) {
            const bool d = drawn(x, y);
            // Pixels on the boundary of the picture go either way.
            bool boundary = false;
            for (int32_t dy = -1; dy <= 1 && !boundary; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    boundary = boundary || drawn(x + dx, y + dy) != d;
                }
            }
            if (boundary) {
                continue;
            }
            ++compared;
            inside += d ? 1 : 0;
            // x * 16 + 8 is the centre of pixel x in 1/16 pixel units.
            ASSERT_EQ(d ? 1 : 0, hit(x * 16 + 8, y * 16 + 8)) << "pixel " << x << "," << y;
        }
    }
    // The ring covers 120*100 - 60*40 = 9600 pixels and the circle about 3.14*3600 = 11310, so
    // about 20900 are drawn before edge pixels are dropped. Of the 318*238 = 75684 interior
    // pixels, more than 70000 must be compared.
    EXPECT_GT(inside, 15000u);
    EXPECT_GT(compared, 70000u);
    // The hole is outside; points on the outer and the inner outline are inside.
    EXPECT_EQ(0, hit(80 * 16, 70 * 16));
    EXPECT_EQ(1, hit(20 * 16, 70 * 16));
    EXPECT_EQ(1, hit(140 * 16, 70 * 16));
    EXPECT_EQ(1, hit(50 * 16, 70 * 16));
    EXPECT_EQ(1, hit(110 * 16, 70 * 16));
    EXPECT_EQ(0, hit(20 * 16 - 1, 70 * 16));
}

TEST(ContainerSpans, RowsWithMoreCrossingsThanTheFirstWorkBufferHoldsAreWhole)
{
    // 80 bars of 2 pixels, 2 apart: 160 crossings in every row of the sprite mask.
    Shape bars;
    // Bar i covers x 4i..4i+2 and y 10..30. 80 bars reach x 318, and each bar's two edges give 160
    // crossings per row.
    bars.fills = {FillStyle::solid({0, 0, 0, 255})};
    for (int32_t i = 0; i < 80; ++i) {
        bars.rectangle((i * 4) * kTwips, 10 * kTwips, 2 * kTwips, 20 * kTwips, 1);
    }
    Movie m = stage();
    m.add(defineShape(1, pixelRect(0, 10, 320, 20), bars))
        .add(defineSprite(2, {placeObject(1, 1, Matrix::identity()), showFrame()}))
        .add(placeMask(2, 1, 2))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* sprite = p.atDepth(1);
    ASSERT_NE(nullptr, sprite);
    sprite->flags |= QVA_ACTOR_MATRIX;
    ASSERT_EQ(0, qva_actorsPoolDrawingBuildContainerSpans(pool, sprite, 4));
    const auto* table = static_cast<const VisClipSpans*>(qva_cacheHandleData(pool->cache, sprite->auxHandle));
    const auto* base = reinterpret_cast<const uint8_t*>(table);
    // Row 20 is index 10 and must hold 80 separate spans, so the 2-pixel gaps are never merged.
    EXPECT_EQ(80u, reinterpret_cast<const uint32_t*>(base + table->countsOffset)[20 - table->bounds.y1]);
    for (int32_t i = 0; i < 80; ++i) {
        // x 4i + 1 falls inside bar i and 4i + 3 inside the gap after it.
        EXPECT_EQ(1, qva_actorsPoolDrawingHitTestSpans(pool, sprite, i * 4 + 1, 20)) << "bar " << i;
        EXPECT_EQ(0, qva_actorsPoolDrawingHitTestSpans(pool, sprite, i * 4 + 3, 20)) << "gap " << i;
    }
}

TEST(MaskText, StaticTextAsAMaskMakesItsGlyphsIntoTheSpanTable)
{
    // One block glyph (600 x 700 of the 1024-unit square) at 20 pixels: x 2..13.7, y 12.3..26.
    Font f;
    // Glyph outlines use font units with y negative upward, so the block rises 700 units above the
    // baseline at y 0.
    f.id = 1;
    f.name = "Blocks";
    Shape block;
    block.moveTo(0, -700).setFill1(1);
    block.lineTo(600, -700).lineTo(600, 0).lineTo(0, 0).lineTo(0, -700);
    f.glyphs = {block};
    f.codes = {'A'};
    TextRecord r;
    r.fontId = 1;
    // A height of 400 twips is 20 pixels, so one unit is 20/1024 pixel.
    r.height = 400;
    r.color = Rgba{0, 0, 0, 255};
    // 40 twips is 2 pixels; the baseline lies 520 twips, 26 pixels, down.
    r.xOffset = 40;
    r.yOffset = 520;
    // Each entry draws glyph 0 and advances 260 twips (13 pixels), so the second block spans x
    // 15..26.7 and leaves a gap at 13.7..15.
    r.glyphs = {{0, 260}, {0, 260}};
    Movie m = stage();
    // A full-stage box at depth 2 lies under the text mask's clip range.
    m.add(defineFont2(f))
        .add(defineText(2, pixelRect(0, 0, 96, 32), Matrix::identity(), {r}))
        .add(defineShape(3, pixelRect(0, 0, 320, 240), box(0, 0, 320, 240)))
        .add(placeMask(2, 1, 2))
        .add(placeObject(3, 2, Matrix::identity()))
        .add(showFrame());
    Played p(m);
    ActorsPool* pool = p.pool();
    ASSERT_NE(nullptr, pool);
    Actor* text = p.atDepth(1);
    ASSERT_NE(nullptr, text);
    ASSERT_NE(0u, text->flags & QVA_ACTOR_CLIP_DEPTH);
    text->flags |= QVA_ACTOR_MATRIX;
    // Clearing SPANS_VALID and setting MATRIX makes the text mask build its table again.
    text->flags &= ~static_cast<uint32_t>(QVA_ACTOR_SPANS_VALID);
    ASSERT_EQ(0, qva_actorsPoolDrawingPrepareMaskText(pool, text, qva_actorsPoolDrawingDefinition(pool, text)));
    ASSERT_NE(0, text->auxHandle);
    struct Case {
        int32_t x, y, inside;
    } cases[] = {{8, 20, 1}, {20, 20, 1}, {14, 20, 0}, {8, 30, 0}, {8, 8, 0}, {40, 20, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, qva_actorsPoolDrawingHitTestSpans(pool, text, c.x, c.y)) << c.x << "," << c.y;
    }
}

}  // namespace
