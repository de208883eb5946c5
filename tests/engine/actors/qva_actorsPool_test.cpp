// Pool records: creation values, the stage fit per scale mode and alignment, the change walk,
// destruction with removed records, and allocation failure on every allocation of a pool's
// life.
#include "actors_fixture.h"

namespace {

struct FitCase {
    const char* name;
    Rect16 movie;
    uint32_t scaleMode;
    uint32_t alignment;
    Matrix16 fit;
    Rect16 view;
};

// Worked by hand from the fit rules on a 320x240 display.
const FitCase kFitCases[] = {
    // 400x400 shown whole: the height limits, the view is full height and centred.
    {"showAllSquare", {0, 0, 400, 400}, 1, 8, {39321, 0, 0, 39321, 640, 0}, {40, 0, 278, 239}},
    {"showAllSquareTopLeft", {0, 0, 400, 400}, 1, 4, {39321, 0, 0, 39321, 0, 0}, {0, 0, 238, 239}},
    {"showAllSquareBottomRight", {0, 0, 400, 400}, 1, 7, {39321, 0, 0, 39321, 1280, 0}, {80, 0, 318, 239}},
    {"showAllSquareRightMiddle", {0, 0, 400, 400}, 1, 3, {39321, 0, 0, 39321, 1280, 0}, {80, 0, 318, 239}},
    // 100x50 shown whole: the width limits, the view is full width and centred vertically.
    {"showAllWide", {0, 0, 100, 50}, 1, 8, {209715, 0, 0, 209715, 16, 656}, {0, 41, 319, 199}},
    {"exactFit", {0, 0, 400, 400}, 0, 8, {52428, 0, 0, 39321, 0, 0}, {0, 0, 319, 239}},
    {"noBorderWide", {0, 0, 100, 50}, 2, 8, {314572, 0, 0, 314572, -1248, 32}, {0, 0, 319, 239}},
    // No scale on a movie rectangle starting at (20, 10): the origin moves the translation.
    {"noScaleOffsetOrigin", {20, 10, 420, 410}, 3, 8, {65536, 0, 0, 65536, -880, -1360}, {0, 0, 319, 239}},
};

class StageFitTest : public ActorsTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(StageFitTest, FitMatrixAndViewRectangle)
{
    const FitCase& c = GetParam();
    Actor* shape = (define(1, QVA_CHAR_SHAPE), place(1, 1));
    ASSERT_NE(nullptr, shape);
    shape->flags = 0;
    pool->movieRect = c.movie;
    pool->scaleMode = c.scaleMode;
    pool->alignment = c.alignment;
    qva_actorsPoolFitStage(pool);
    const Matrix16& m = pool->fitMatrix;
    EXPECT_EQ(c.fit.a, m.a);
    EXPECT_EQ(c.fit.b, m.b);
    EXPECT_EQ(c.fit.c, m.c);
    EXPECT_EQ(c.fit.d, m.d);
    EXPECT_EQ(c.fit.tx, m.tx);
    EXPECT_EQ(c.fit.ty, m.ty);
    EXPECT_EQ(c.view.x1, pool->viewRect.x1);
    EXPECT_EQ(c.view.y1, pool->viewRect.y1);
    EXPECT_EQ(c.view.x2, pool->viewRect.x2);
    EXPECT_EQ(c.view.y2, pool->viewRect.y2);
    EXPECT_NE(0u, shape->flags & QVA_ACTOR_MATRIX) << "the fit marks every actor changed";
}

INSTANTIATE_TEST_SUITE_P(Modes, StageFitTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PoolTest = ActorsTest;

TEST_F(PoolTest, CreationValues)
{
    EXPECT_EQ(1, pool->quality);
    EXPECT_EQ(1, pool->fullRedraw);
    EXPECT_EQ(0, pool->dirtyCount);
    EXPECT_EQ(0x10000u, pool->placeSeq);
    EXPECT_EQ(0x2000u, pool->rootFlags);
    EXPECT_EQ(1, pool->nextRequestId);
    EXPECT_EQ(8u, pool->alignment);
    EXPECT_EQ(1u, pool->scaleMode);
    EXPECT_EQ(0xC000, pool->rootCharacterId);
    EXPECT_EQ(17u, pool->mouseState);
    EXPECT_EQ(0xFF, pool->rootFocusRect);
    EXPECT_EQ(0xFFFF, pool->rootTabIndex);
    EXPECT_EQ(0, pool->rootTrackAsMenu) << "an SWF 8 movie";
    EXPECT_EQ(pool->canvas->frame, pixels.data());
    EXPECT_EQ(&parser, pool->canvas->parseContext);
    EXPECT_EQ(cache, pool->canvas->resourceCache);
    EXPECT_EQ(65536, pool->rootProperties.matrix.a);
    EXPECT_EQ(256, pool->rootProperties.cxform.aMul);
}

TEST_F(PoolTest, CreationNeedsEngineAndCache)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, qva_actorsPoolCreate(nullptr, cache, nullptr, &display));
    EXPECT_EQ(nullptr, qva_actorsPoolCreate(heap(), nullptr, nullptr, &display));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2u, std::count(out.begin(), out.end(), '\n'));
    EXPECT_NE(std::string::npos, out.find("QV_ASSERT(intModuleSrc/qva_actorsPool,"));
}

TEST_F(PoolTest, ZeroSizeMovieFitsWithoutDividingByZero)
{
    pool->movieRect = {5, 5, 5, 5};
    for (uint32_t mode = 0; mode <= 3; ++mode) {
        pool->scaleMode = mode;
        qva_actorsPoolFitStage(pool);
        EXPECT_GE(pool->viewRect.x2, pool->viewRect.x1);
    }
}

TEST_F(PoolTest, MarkChangedCoversEveryActorAndNothingWhenEmpty)
{
    qva_actorsPoolMarkChanged(pool, nullptr);  // no actors: nothing happens
    define(1, QVA_CHAR_SHAPE);
    define(2, QVA_CHAR_SPRITE);
    Actor* sprite = place(2, 1);
    ASSERT_NE(nullptr, sprite);
    pool->currentParent = sprite;
    Actor* inner = place(1, 1);
    pool->currentParent = nullptr;
    Actor* last = place(1, 5);
    for (Actor* a : {sprite, inner, last}) {
        a->flags &= ~QVA_ACTOR_MATRIX;
    }
    qva_actorsPoolMarkChanged(pool, nullptr);
    for (Actor* a : {sprite, inner, last}) {
        EXPECT_NE(0u, a->flags & QVA_ACTOR_MATRIX);
    }
}

TEST_F(PoolTest, DestroyFreesRemovedRecordsWithoutScripts)
{
    define(2, QVA_CHAR_SPRITE);
    Actor* sprite = place(2, 3);
    ASSERT_NE(nullptr, sprite);
    qva_actorsPoolRemoveAtDepth(pool, 3);
    ASSERT_EQ(sprite, pool->removedFirst);
    actors_fake().log.clear();
    qva_actorsPoolDestroy(pool);
    pool = nullptr;
    EXPECT_EQ(0u, cache->liveActors);
    EXPECT_TRUE(actors_fake().log.empty()) << "no script object is touched";
}

// Every allocation of a pool's life fails once in turn: each failure is reported as -11 (or
// null) and everything made so far is freed with the pool.
TEST_F(PoolTest, EveryAllocationFailureReportsOutOfMemoryWithoutLeak)
{
    define(1, QVA_CHAR_SHAPE);
    define(2, QVA_CHAR_SPRITE);
    define(3, QVA_CHAR_EDIT_TEXT, 48);
    KnlAllocTest& test = engine->context->allocTest;
    bool completed = false;
    for (uint32_t n = 1; n < 200 && !completed; ++n) {
        uint64_t before = test.liveBytes;
        // A script engine of its own, so that the records its queues keep for reuse are freed
        // before the count is compared.
        ScriptEngineContext* scripts = qv_scriptCreateEngine(heap(), nullptr);
        ASSERT_NE(nullptr, scripts);
        parser.script = scripts;
        test.failNth = n;
        test.count = 0;
        test.failures = 0;
        bool failed = false;
        ActorsPool* p = qva_actorsPoolCreate(heap(), cache, nullptr, &display);
        if (p == nullptr) {
            failed = true;
        } else {
            parser.pool = p;
            p->movieRect = {0, 0, kWidth, kHeight};
            failed = qva_actorsPoolBindParser(p, &parser) == 0;
            auto placeIn = [&](uint16_t id, int32_t depth, uint8_t mode) {
                ActorImage i = image(id, depth);
                i.createdByScript = mode == QVA_PLACE_SCRIPT ? 1 : 0;
                return qva_actorsPoolPlaceActor(p, &i, mode) != nullptr;
            };
            failed = failed || !placeIn(1, 1, 0) || !placeIn(2, 2, 0) || !placeIn(3, 3, 0);
            if (!failed) {
                p->currentParent = p->rootFirst->next;
                failed = !placeIn(1, 1, 0);
                p->currentParent = nullptr;
            }
            failed = failed || !placeIn(1, 2, QVA_PLACE_SCRIPT);  // the sprite gives way to a shape
            failed = failed || qva_actorsPoolGetSoundInstance(p, 5, nullptr, 0) == 0;
            failed = failed || qva_actorsPoolGetStreamInstance(p, 6, nullptr, 0) == 0;
            failed = failed || qva_actorsPoolGetDrawing(p, nullptr, nullptr, 1) == nullptr;
            qva_actorsPoolFreeRemoved(p);
            test.failNth = 0;
            qva_actorsPoolDestroy(p);
        }
        test.failNth = 0;
        qv_scriptDestroyEngine(scripts);
        EXPECT_EQ(before, test.liveBytes) << "allocation " << n;
        EXPECT_EQ(0u, cache->liveActors) << "allocation " << n;
        // A refusal either fails the operation that met it or is absorbed (the canvas's edge
        // pool grows later); an operation never fails without one.
        EXPECT_TRUE(!failed || test.failures != 0) << "allocation " << n;
        completed = test.failures == 0;
    }
    parser.pool = pool;
    parser.script = script;
    EXPECT_TRUE(completed);
}

}  // namespace
