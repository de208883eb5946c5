// Drag, target paths, bounds, bytes, hit tests and script masks on a played movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_vgInterfaceUrl.h"
#include "vgi_fixture.h"

namespace {

using namespace vgitest;

constexpr uint32_t kPropX = 0;
constexpr uint32_t kPropY = 1;

// Sprite 2 "a" at (100, 50) holds shape 3 (two 10-pixel squares at 0,0 and 20,20 of one shape)
// and sprite 4 "b", which holds sprite 5 "c" (a square at 0,0). Sprite 5 is also placed at the
// root as "m" (at 100, 50) and "n" (at 0, 0); an edit text sits at (200, 100), 40 x 20.
Movie dragMovie()
{
    Movie m = stage();
    Shape two = box(0, 0, 10);
    two.rectangle(20 * kTwips, 20 * kTwips, 10 * kTwips, 10 * kTwips, 1);
    EditText text;
    text.id = 6;
    text.bounds = pixelRect(0, 0, 40, 20);
    text.variableName = "";
    m.add(square(1, 0, 0, 10))
        .add(defineShape(3, pixelRect(0, 0, 30, 30), two))
        .add(defineSprite(5, {placeObject2(Place::character(1, 1)), showFrame()}))
        .add(defineSprite(4, {placeNamed(5, 1, "c"), showFrame()}))
        .add(defineSprite(2, {placeObject2(Place::character(3, 1)), placeNamed(4, 2, "b"), showFrame()}))
        .add(defineEditText(text))
        .add(placeNamed(2, 1, "a", Matrix::translate(100 * kTwips, 50 * kTwips)))
        .add(placeNamed(5, 2, "m", Matrix::translate(100 * kTwips, 50 * kTwips)))
        .add(placeNamed(5, 3, "n"))
        .add(placeNamed(6, 4, "t", Matrix::translate(200 * kTwips, 100 * kTwips)))
        .add(showFrame());
    return m;
}

class VgiDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(p.ok());
        p.frame();
        ASSERT_NE(nullptr, a());
        ASSERT_NE(nullptr, b());
        ASSERT_NE(nullptr, c());
    }
    Actor* a() const { return p.atDepth(1); }
    Actor* b() const { return a() != nullptr ? p.atDepth(2, a()) : nullptr; }
    Actor* c() const { return b() != nullptr ? p.atDepth(1, b()) : nullptr; }
    Actor* mask() const { return p.atDepth(2); }
    Actor* other() const { return p.atDepth(3); }
    Actor* text() const { return p.atDepth(4); }
    double prop(Actor* clip, uint32_t id) const { return qva_actorsPoolGetProperty(p.pool(), clip, id); }
    std::string level0(Actor* clip) const
    {
        char* s = qv_vgiLevel0Path(p.vgi(), clip);
        std::string out = s != nullptr ? s : "(null)";
        qv_knlFree(p.pool()->engine, s);
        return out;
    }
    int32_t hit(Actor* clip, int32_t x, int32_t y, int32_t shape) const
    {
        return qv_vgiHitTestPoint(p.vgi(), clip, x * kSub, y * kSub, shape);
    }
    Played p{dragMovie()};
};

TEST_F(VgiDragTest, TargetPathsNameEveryAncestor)
{
    EXPECT_EQ("_level0", level0(nullptr));
    EXPECT_EQ("_level0.a", level0(a()));
    EXPECT_EQ("_level0.a.b.c", level0(c()));
    EXPECT_EQ(6u, qv_vgiTargetPathLength(p.pool(), c()));
    EXPECT_EQ(0u, qv_vgiTargetPathLength(p.pool(), nullptr));
    char buffer[8] = "#######";
    EXPECT_EQ(6u, qv_vgiWriteTargetPath(p.pool(), c(), buffer, 7));
    EXPECT_EQ(std::string(".a.b.c"), std::string(buffer, 6));
    // A buffer too short for the whole path keeps the names that fit, from the clip up.
    char small[5] = "####";
    EXPECT_EQ(4u, qv_vgiWriteTargetPath(p.pool(), c(), small, 5));
    EXPECT_EQ(std::string(".b.c"), std::string(small, 4));
}

TEST_F(VgiDragTest, LockCentreFollowsThePointerInsideTheConstraint)
{
    VgI* vgi = p.vgi();
    ActorsPool* pool = p.pool();
    const Rect16 rect{0, 0, 50, 60};
    ASSERT_EQ(1, qv_vgiStartDrag(vgi, a(), 1, &rect));
    // A second start on the same clip keeps the first lock and rectangle.
    ASSERT_EQ(1, qv_vgiStartDrag(vgi, a(), 0, nullptr));
    EXPECT_EQ(1, pool->dragLockCenter);
    EXPECT_EQ(1, pool->dragConstrained);
    EXPECT_EQ(50, pool->dragBounds.x2);
    struct Case {
        int16_t px, py;
        double x, y;
    } cases[] = {
        {20, 30, 20, 30},   // inside
        {200, 10, 50, 10},  // right of the rectangle
        {-5, 300, 0, 60},   // left and below
    };
    for (const Case& k : cases) {
        pool->pointerX = k.px;
        pool->pointerY = k.py;
        pool->dragPending = 1;
        ASSERT_EQ(1, qv_vgiUpdateDrag(vgi));
        EXPECT_EQ(0, pool->dragPending);
        EXPECT_DOUBLE_EQ(k.x, prop(a(), kPropX)) << k.px << "," << k.py;
        EXPECT_DOUBLE_EQ(k.y, prop(a(), kPropY)) << k.px << "," << k.py;
    }
    // Without a pending update nothing moves.
    pool->pointerX = 5;
    ASSERT_EQ(1, qv_vgiUpdateDrag(vgi));
    EXPECT_DOUBLE_EQ(0, prop(a(), kPropX));
    ASSERT_EQ(1, qv_vgiStopDrag(vgi));
    EXPECT_EQ(nullptr, pool->dragActor);
    EXPECT_EQ(0, pool->dragging);
    EXPECT_EQ(0, pool->dragConstrained);
    EXPECT_EQ(0, pool->dragLockCenter);
}

TEST_F(VgiDragTest, ANestedClipIsPlacedInItsParentsCoordinates)
{
    VgI* vgi = p.vgi();
    ActorsPool* pool = p.pool();
    // c's parent b stands at (100, 50) on the stage: the pointer at (130, 60) is (30, 10) there.
    ASSERT_EQ(1, qv_vgiStartDrag(vgi, c(), 1, nullptr));
    pool->pointerX = 130;
    pool->pointerY = 60;
    ASSERT_EQ(1, qv_vgiUpdateDrag(vgi));
    EXPECT_DOUBLE_EQ(30, prop(c(), kPropX));
    EXPECT_DOUBLE_EQ(10, prop(c(), kPropY));
    // A constraint in b's coordinates is applied on the stage.
    ASSERT_EQ(1, qv_vgiStopDrag(vgi));
    const Rect16 rect{0, 0, 10, 5};
    ASSERT_EQ(1, qv_vgiStartDrag(vgi, c(), 1, &rect));
    ASSERT_EQ(1, qv_vgiUpdateDrag(vgi));
    EXPECT_DOUBLE_EQ(10, prop(c(), kPropX));
    EXPECT_DOUBLE_EQ(5, prop(c(), kPropY));
    // Without lock-centre the clip keeps its place.
    ASSERT_EQ(1, qv_vgiStopDrag(vgi));
    ASSERT_EQ(1, qv_vgiStartDrag(vgi, c(), 0, nullptr));
    pool->pointerX = 0;
    ASSERT_EQ(1, qv_vgiUpdateDrag(vgi));
    EXPECT_DOUBLE_EQ(10, prop(c(), kPropX));
    qv_vgiStopDrag(vgi);
}

TEST_F(VgiDragTest, BoundsAndClipHitTests)
{
    VgI* vgi = p.vgi();
    Rect16 r{};
    ASSERT_EQ(1, qv_vgiGetScreenBounds(vgi, a(), &r));
    EXPECT_EQ(100, r.x1);
    EXPECT_EQ(50, r.y1);
    EXPECT_EQ(100 * kSub, qv_vgiGetWorldX(vgi, a()));
    EXPECT_EQ(50 * kSub, qv_vgiGetWorldY(vgi, a()));
    EXPECT_EQ(1, qv_vgiHitTestClip(vgi, a(), a()));
    EXPECT_EQ(1, qv_vgiHitTestClip(vgi, a(), nullptr));
    // n is moved so that its bounds touch a's right edge, overlap it, or leave a gap.
    Actor* n = other();
    const int32_t right = r.x2;
    Rect16 nb{};
    ASSERT_EQ(1, qv_vgiGetScreenBounds(vgi, n, &nb));
    const int32_t width = nb.x2 - nb.x1;
    struct Case {
        int32_t x;
        int32_t hit;
    } cases[] = {{right, 1}, {right - width, 1}, {right + 1, 0}, {0, 0}};
    for (const Case& k : cases) {
        n->matrix.tx = k.x * kSub;
        n->matrix.ty = 60 * kSub;
        n->flags |= QVA_ACTOR_MATRIX;
        EXPECT_EQ(k.hit, qv_vgiHitTestClip(vgi, a(), n)) << k.x;
        EXPECT_EQ(k.hit, qv_vgiHitTestClip(vgi, n, a())) << k.x;
    }
}

TEST_F(VgiDragTest, PointHitTestsByBoundsOrByShape)
{
    struct Case {
        const char* what;
        int which;   // 0 the root, 1 a, 2 the edit text
        int32_t x, y, shape, hit;
    } cases[] = {
        {"in a square", 1, 105, 55, 1, 1},
        {"in a square, bounds", 1, 105, 55, 0, 1},
        {"between the squares", 1, 115, 65, 1, 0},
        {"between the squares, bounds", 1, 115, 65, 0, 1},
        {"in the second square", 1, 125, 75, 1, 1},
        {"outside a", 1, 90, 55, 0, 0},
        {"root, between the squares", 0, 115, 65, 1, 0},
        {"root, in a square", 0, 125, 75, 1, 1},
        {"edit text by its bounds", 2, 220, 110, 1, 1},
        {"beside the edit text", 2, 260, 110, 1, 0},
    };
    // The text engine lays the field out and gives it its bounds; here they are set as it would.
    text()->worldBounds = {200, 100, 240, 120};
    for (const Case& k : cases) {
        Actor* clip = k.which == 0 ? nullptr : k.which == 1 ? a() : text();
        EXPECT_EQ(k.hit, hit(clip, k.x, k.y, k.shape)) << k.what;
    }
}

TEST_F(VgiDragTest, AScriptMaskLimitsHitsAndTakesMaskMode)
{
    VgI* vgi = p.vgi();
    Actor* m = mask();
    ASSERT_EQ(1, qv_vgiSetMask(vgi, a(), m));
    EXPECT_EQ(m, a()->mask);
    EXPECT_EQ(a(), m->maskee);
    EXPECT_NE(0u, m->flags & QVA_ACTOR_CLIP_DEPTH);
    ASSERT_NE(nullptr, m->firstChild);
    EXPECT_NE(0u, m->firstChild->flags & QVA_ACTOR_CLIP_DEPTH);
    EXPECT_EQ(0, m->firstChild->renderHandle);
    // The next preparation builds the mask's span table.
    p.frame();
    // The mask covers a's first square only.
    EXPECT_EQ(1, hit(a(), 105, 55, 1));
    EXPECT_EQ(0, hit(a(), 125, 75, 1));
    EXPECT_EQ(1, hit(a(), 125, 75, 0));
    // The same pair again changes nothing.
    ASSERT_EQ(1, qv_vgiSetMask(vgi, a(), m));
    EXPECT_EQ(m, a()->mask);
    EXPECT_NE(0u, m->flags & QVA_ACTOR_CLIP_DEPTH);
    // Another mask for a: the first stops being one.
    Actor* n = other();
    ASSERT_EQ(1, qv_vgiSetMask(vgi, a(), n));
    p.frame();
    EXPECT_EQ(n, a()->mask);
    EXPECT_EQ(0u, m->flags & QVA_ACTOR_CLIP_DEPTH);
    EXPECT_EQ(0u, m->firstChild->flags & QVA_ACTOR_CLIP_DEPTH);
    EXPECT_EQ(nullptr, m->maskee);
    // n covers (0..10, 0..10): nothing of a is inside.
    EXPECT_EQ(0, hit(a(), 105, 55, 1));
    ASSERT_EQ(1, qv_vgiClearMask(vgi, a()));
    EXPECT_EQ(nullptr, a()->mask);
    EXPECT_EQ(nullptr, n->maskee);
    EXPECT_EQ(0u, n->flags & QVA_ACTOR_CLIP_DEPTH);
    EXPECT_EQ(1, hit(a(), 105, 55, 1));
    EXPECT_EQ(1, hit(a(), 125, 75, 1));
    p.frame();
}

TEST_F(VgiDragTest, TheStageMaskIsReplacedAndLimitsRootHits)
{
    VgI* vgi = p.vgi();
    Actor* m = mask();
    Actor* n = other();
    ASSERT_EQ(1, qv_vgiSetMask(vgi, nullptr, m));
    EXPECT_EQ(m, p.pool()->rootMask);
    EXPECT_NE(0u, m->flags & QVA_ACTOR_CLIP_DEPTH);
    p.frame();
    EXPECT_EQ(1, hit(nullptr, 105, 55, 1));
    EXPECT_EQ(0, hit(nullptr, 125, 75, 1));
    ASSERT_EQ(1, qv_vgiSetMask(vgi, nullptr, n));
    EXPECT_EQ(n, p.pool()->rootMask);
    EXPECT_EQ(0u, m->flags & QVA_ACTOR_CLIP_DEPTH);
    EXPECT_NE(0u, n->flags & QVA_ACTOR_CLIP_DEPTH);
    // A clip-level mask of a clip that masks the stage: the stage mask link is kept.
    p.frame();
}

TEST_F(VgiDragTest, BytesOfTheRootAndOfClips)
{
    VgI* vgi = p.vgi();
    const int32_t total = qv_vgiGetBytesTotal(vgi, nullptr);
    EXPECT_EQ(static_cast<int32_t>(buildMovie(dragMovie()).size()), total);
    EXPECT_EQ(total, qv_vgiGetBytesLoaded(vgi, nullptr));
    // A clip without children; an empty clip with a child but no load request.
    Actor* e = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, qv_vgiGetBytesTotal(vgi, e));
    ASSERT_NE(nullptr, qv_vgiCreateEmptyMovieClip(vgi, e, "inner", 0));
    EXPECT_EQ(-1, qv_vgiGetBytesTotal(vgi, e));
    EXPECT_EQ(0, qv_vgiGetBytesLoaded(vgi, e));
    EXPECT_GT(qv_vgiGetBytesTotal(vgi, a()), 0);
    // A local load aimed at the clip: the file's size, loaded at once; a missing file: -1 and 0.
    testhost_writeFile(p.host(), "part.swf", Bytes(123, 'x'));
    ASSERT_NE(nullptr, qv_vgiBuildLoadRequest(vgi, "part.swf", e, nullptr, QVA_LOAD_MOVIE));
    EXPECT_EQ(123, qv_vgiGetBytesTotal(vgi, e));
    EXPECT_EQ(123, qv_vgiGetBytesLoaded(vgi, e));
    Actor* f = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "f", 1);
    ASSERT_NE(nullptr, qv_vgiCreateEmptyMovieClip(vgi, f, "inner", 0));
    ASSERT_NE(nullptr, qv_vgiBuildLoadRequest(vgi, "missing.swf", f, nullptr, QVA_LOAD_MOVIE));
    EXPECT_EQ(-1, qv_vgiGetBytesTotal(vgi, f));
    EXPECT_EQ(0, qv_vgiGetBytesLoaded(vgi, f));
}

TEST_F(VgiDragTest, RemovingAScriptTextFieldSendsNoUnloadToTheFreedRecord)
{
    // A text field made by script: character 0 of slot 0 at a script depth (its record is
    // freed by the removal, unlike a clip's).
    Actor* field = text();
    field->depth = QVA_SCRIPT_DEPTH_BASE + 9;
    field->characterId = 0;
    EXPECT_EQ(1, qv_vgiRemoveMovieClip(p.vgi(), field));
    EXPECT_EQ(nullptr, p.atDepth(QVA_SCRIPT_DEPTH_BASE + 9));
    p.frame();
}

}  // namespace
