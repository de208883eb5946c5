// Clips that scripts create, duplicate and remove, and their depths, on a played movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "vgi_fixture.h"

namespace {

using namespace vgitest;

constexpr int32_t kBase = QVA_SCRIPT_DEPTH_BASE;

// Shape 1 (a square) inside sprite 2, exported as "Box"; the root places sprite 2 at depth 1
// as "a" (moved to 40, 20, tinted, with an enterFrame clip action) and shape 1 at depth 2.
Movie clipsMovie()
{
    Movie m = stage();
    swftest::Assembler code;
    code.push("tick").op(swftest::Action::Trace);
    Place a = Place::character(2, 1, Matrix::translate(40 * kTwips, 20 * kTwips));
    a.name = "a";
    a.cxform = Cxform::multiply(128, 256, 256);
    a.clipActions.push_back(ClipAction{clipevent::EnterFrame, 0, code.finish()});
    m.add(square(1, 0, 0, 10))
        .add(defineSprite(2, {placeObject2(Place::character(1, 1)), showFrame()}))
        .add(exportAssets({{2, "Box"}}))
        .add(placeObject2(a, m.version))
        .add(placeObject2(Place::character(1, 2)))
        .add(showFrame());
    return m;
}

class VgiClipsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.ok()); }
    Actor* a() const { return p.atDepth(1); }
    Played p{clipsMovie()};
};

TEST_F(VgiClipsTest, EmptyClipsTakeScriptDepthsAboveTheTimeline)
{
    VgI* vgi = p.vgi();
    // Only timeline children: the next free script depth is 0; a childless clip also gives 0.
    EXPECT_EQ(0, qv_vgiGetNextHighestDepth(vgi, a()));
    Actor* e = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(kBase, e->depth);
    EXPECT_EQ(0, qv_vgiGetDepth(vgi, e));
    EXPECT_EQ(-kBase, qv_vgiGetDepth(vgi, nullptr));
    EXPECT_EQ(-kBase + 1, qv_vgiGetDepth(vgi, a()));
    EXPECT_EQ(1, qv_vgiGetNextHighestDepth(vgi, nullptr));
    EXPECT_EQ(0, qv_vgiGetNextHighestDepth(vgi, e));
    EXPECT_EQ("e", p.nameOf(e));
    EXPECT_EQ(4, e->createdByScript);
    EXPECT_EQ(1, e->stopped);
    EXPECT_EQ(static_cast<uint32_t>(QVA_CHAR_SPRITE), e->characterType);
    EXPECT_EQ(0u, e->flags & QVA_ACTOR_FIRST_FRAME);
    EXPECT_NE(nullptr, e->scriptObject);
    // Nested: a clip inside the new clip.
    Actor* inner = qv_vgiCreateEmptyMovieClip(vgi, e, "inner", 7);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(e, inner->parent);
    EXPECT_EQ(8, qv_vgiGetNextHighestDepth(vgi, e));
    EXPECT_EQ(8, qv_vgiGetSwfVersion(vgi, inner));
    EXPECT_EQ(8, qv_vgiGetSwfVersion(vgi, nullptr));
    p.frame();
    EXPECT_EQ((std::vector<int32_t>{1, 2, kBase}), p.depths());
}

TEST_F(VgiClipsTest, AttachMovieFindsTheExportWithoutCaseAndReplacesTheOccupant)
{
    VgI* vgi = p.vgi();
    EXPECT_EQ(nullptr, qv_vgiAttachMovie(vgi, nullptr, "NoSuchExport", "x", 3));
    Actor* first = qv_vgiAttachMovie(vgi, nullptr, "box", "First", 3);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(2, first->characterId);
    EXPECT_EQ(2, first->createdByScript);
    EXPECT_EQ("First", p.nameOf(first));
    EXPECT_EQ(kBase + 3, first->depth);
    Actor* second = qv_vgiAttachMovie(vgi, a(), "BOX", "Second", 3);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(a(), second->parent);
    // The same depth again: one clip there, the new one.
    Actor* again = qv_vgiAttachMovie(vgi, nullptr, "Box", "Again", 3);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ((std::vector<int32_t>{1, 2, kBase + 3}), p.depths());
    uint32_t kind = 0;
    EXPECT_EQ(again, qv_vgiFindChildByName(vgi, nullptr, "Again", &kind));
    EXPECT_EQ(static_cast<uint32_t>(QVA_CHAR_SPRITE), kind);
    EXPECT_EQ(nullptr, qv_vgiFindChildByName(vgi, nullptr, "First", &kind));
    p.frame();
    p.frame();
    // The attached sprite ran its first frame: its square is there.
    ASSERT_NE(nullptr, p.atDepth(kBase + 3));
    EXPECT_NE(nullptr, p.atDepth(kBase + 3)->firstChild);
}

TEST_F(VgiClipsTest, FindChildByNameComparesCaseSensitively)
{
    VgI* vgi = p.vgi();
    uint32_t kind = 0;
    EXPECT_EQ(a(), qv_vgiFindChildByName(vgi, nullptr, "a", &kind));
    EXPECT_EQ(nullptr, qv_vgiFindChildByName(vgi, nullptr, "A", &kind));
    EXPECT_EQ(nullptr, qv_vgiFindChildByName(vgi, a(), "a", &kind));
}

TEST_F(VgiClipsTest, OnlyScriptDepthClipsAreRemoved)
{
    VgI* vgi = p.vgi();
    Actor* e = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, qv_vgiRemoveMovieClip(vgi, a()));
    EXPECT_EQ(1, qv_vgiRemoveMovieClip(vgi, nullptr));
    EXPECT_EQ((std::vector<int32_t>{1, 2, kBase}), p.depths());
    p.pool()->rootMask = e;
    EXPECT_EQ(1, qv_vgiRemoveMovieClip(vgi, e));
    EXPECT_EQ(nullptr, p.pool()->rootMask);
    EXPECT_EQ((std::vector<int32_t>{1, 2}), p.depths());
    p.frame();
    EXPECT_EQ((std::vector<int32_t>{1, 2}), p.depths());
}

TEST_F(VgiClipsTest, SwapDepthsByDepthAndByClip)
{
    VgI* vgi = p.vgi();
    Actor* e = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 0);
    Actor* f = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "f", 5);
    Actor* inner = qv_vgiCreateEmptyMovieClip(vgi, e, "inner", 0);
    ASSERT_NE(nullptr, inner);
    Actor* timeline = a();
    struct Case {
        int32_t depth;
        int32_t stored;
    } cases[] = {
        {-20000, 29},                     // below the lowest depth
        {300000000, 0x107A8000},          // above the highest
        {0x107A4000, 0x107A4000 + kBase}, // the highest kept as it is
        {-16383, 1},                      // onto the timeline clip at depth 1: they exchange
        {10, kBase + 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, qv_vgiSwapDepths(vgi, e, nullptr, c.depth, 0)) << c.depth;
        EXPECT_EQ(c.stored, e->depth) << c.depth;
        EXPECT_EQ(1, e->depthSwapped);
        std::vector<int32_t> d = p.depths();
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end())) << c.depth;
    }
    // The exchange with the timeline clip moved it to e's old depth.
    EXPECT_EQ(0x107A4000 + kBase, timeline->depth);
    EXPECT_EQ(1, timeline->depthSwapped);
    // By clip: e (10) and f (5) exchange; with itself nothing; another parent is refused.
    EXPECT_EQ(1, qv_vgiSwapDepths(vgi, e, f, 0, 1));
    EXPECT_EQ(kBase + 5, e->depth);
    EXPECT_EQ(kBase + 10, f->depth);
    EXPECT_EQ(f, e->next);
    EXPECT_EQ(1, qv_vgiSwapDepths(vgi, e, e, 0, 1));
    EXPECT_EQ(kBase + 5, e->depth);
    EXPECT_EQ(0, qv_vgiSwapDepths(vgi, e, inner, 0, 1));
    EXPECT_EQ(0, qv_vgiSwapDepths(vgi, nullptr, e, 0, 1));
    // The same depth again: nothing.
    EXPECT_EQ(1, qv_vgiSwapDepths(vgi, e, nullptr, 5, 0));
    EXPECT_EQ(kBase + 5, e->depth);
    p.depths();
    p.frame();
}

TEST_F(VgiClipsTest, InstanceAtDepthGivesTheChildsScriptObject)
{
    VgI* vgi = p.vgi();
    Actor* e = qv_vgiCreateEmptyMovieClip(vgi, nullptr, "e", 4);
    ScriptObject* out = nullptr;
    EXPECT_EQ(1, qv_vgiGetInstanceAtDepth(vgi, nullptr, 4, &out));
    EXPECT_EQ(e->scriptObject, out);
    EXPECT_EQ(1, qv_vgiGetInstanceAtDepth(vgi, nullptr, 1 - kBase, &out));
    EXPECT_EQ(a()->scriptObject, out);
    EXPECT_EQ(0, qv_vgiGetInstanceAtDepth(vgi, nullptr, 5, &out));
    EXPECT_EQ(0, qv_vgiGetInstanceAtDepth(vgi, e, 4, &out));
}

TEST_F(VgiClipsTest, DuplicateCopiesTransformAndClipActionsIntoTheSourcesParent)
{
    VgI* vgi = p.vgi();
    Actor* source = a();
    ColorXform tint{256, 64, 256, 256, 10, 0, 0, 0};
    ASSERT_EQ(1, qv_vgiSetColorTransform(vgi, source, &tint));
    Actor* d = qv_vgiDuplicateMovieClip(vgi, source, "copy", 3);
    ASSERT_NE(nullptr, d);
    source = a();
    EXPECT_EQ(nullptr, d->parent);
    EXPECT_EQ(kBase + 3, d->depth);
    EXPECT_EQ(1, d->createdByScript);
    EXPECT_EQ("copy", p.nameOf(d));
    EXPECT_EQ("a", p.nameOf(source));
    EXPECT_EQ(source->characterId, d->characterId);
    EXPECT_EQ(0, std::memcmp(&source->matrix, &d->matrix, sizeof(Matrix16)));
    EXPECT_EQ(0, std::memcmp(&source->cxform, &d->cxform, sizeof(ColorXform)));
    ASSERT_NE(nullptr, d->clipActions);
    EXPECT_NE(source->clipActions, d->clipActions);
    EXPECT_EQ(0, std::memcmp(source->clipActions, d->clipActions, 24 + 20 * source->clipActions[0]));
    EXPECT_EQ(QVA_ACTOR_CLIP_ACTIONS, d->flags & QVA_ACTOR_CLIP_ACTIONS);
    // The script-owned colour transform went with it, in a cache of its own.
    EXPECT_EQ(1, d->scriptTransform);
    EXPECT_NE(source->propertyHandle, d->propertyHandle);
    ColorXform got{};
    ASSERT_EQ(1, qv_vgiGetColorTransform(vgi, d, &got));
    EXPECT_EQ(0, std::memcmp(&tint, &got, sizeof got));
    EXPECT_NE(source->scriptObject, d->scriptObject);
    EXPECT_EQ(0u, d->flags & QVA_ACTOR_FIRST_FRAME);
    p.frame();
    p.frame();
    // Both clips are drawn where the source stands, and the duplicate has its own square.
    ASSERT_NE(nullptr, p.atDepth(kBase + 3));
    EXPECT_NE(nullptr, p.atDepth(kBase + 3)->firstChild);
    EXPECT_EQ(a()->worldBounds.x1, p.atDepth(kBase + 3)->worldBounds.x1);
    EXPECT_EQ(40, a()->worldBounds.x1);
    // Removing the duplicate leaves the source as it was.
    EXPECT_EQ(1, qv_vgiRemoveMovieClip(vgi, p.atDepth(kBase + 3)));
    p.frame();
    EXPECT_EQ((std::vector<int32_t>{1, 2}), p.depths());
}

// Frame 1 defines Cls with Cls.prototype.kind = "registered" and, when asked, binds "Box" to
// it; sprite 2 (exported as "Box") traces this.kind from its first frame.
Movie classMovie(bool registerIt)
{
    using swftest::Action;
    swftest::Assembler spriteCode;
    spriteCode.push("this").op(Action::GetVariable).push("kind").op(Action::GetMember).op(Action::Trace);
    swftest::Assembler root;
    auto end = root.newLabel();
    root.defineFunction("Cls", {}, end);
    root.bind(end);
    root.push("Cls").op(Action::GetVariable).push("prototype").op(Action::GetMember);
    root.push("kind").push("registered").op(Action::SetMember);
    if (registerIt) {
        root.push("Cls").op(Action::GetVariable).push("Box").push(2).push("Object").op(Action::GetVariable);
        root.push("registerClass").op(Action::CallMethod).op(Action::Pop);
    }
    root.op(Action::Stop);
    Movie m = stage();
    m.add(defineSprite(2, {doAction(spriteCode.finish()), showFrame()}))
        .add(exportAssets({{2, "Box"}}))
        .add(doAction(root.finish()))
        .add(showFrame());
    return m;
}

TEST(VgiClipsClassTest, AnAttachedClipIsConstructedAsTheRegisteredClass)
{
    for (bool registerIt : {true, false}) {
        Played p(classMovie(registerIt));
        ASSERT_TRUE(p.ok());
        p.frame();
        ASSERT_NE(nullptr, qv_vgiAttachMovie(p.vgi(), nullptr, "box", "x", 0));
        p.frame();
        p.frame();
        EXPECT_EQ((std::vector<std::string>{registerIt ? "registered" : "undefined"}), p.traces()) << registerIt;
    }
}

// Every allocation of a creating operation fails in turn: the operation gives null, the
// display list stays in order and playing on works; nothing is left behind (the sanitizer
// build checks for leaks at exit).
TEST_F(VgiClipsTest, AllocationFailuresLeaveAnOrderedDisplayList)
{
    VgI* vgi = p.vgi();
    KnlAllocTest& hook = p.allocTest();
    using Op = Actor* (*)(VgI*, Actor*, int32_t);
    const Op ops[] = {
        [](VgI* v, Actor*, int32_t d) { return qv_vgiAttachMovie(v, nullptr, "Box", "x", d); },
        [](VgI* v, Actor*, int32_t d) { return qv_vgiCreateEmptyMovieClip(v, nullptr, "e", d); },
        [](VgI* v, Actor* source, int32_t d) { return qv_vgiDuplicateMovieClip(v, source, "copy", d); },
    };
    int32_t depth = 100;
    for (Op op : ops) {
        bool done = false;
        uint32_t refused = 0;
        for (uint32_t n = 1; n < 200 && !done; ++n) {
            hook.count = 0;
            hook.failures = 0;
            hook.sticky = 1;
            hook.failNth = n;
            Actor* clip = op(vgi, a(), depth);
            const uint32_t failures = hook.failures;
            hook.failNth = 0;
            hook.sticky = 0;
            if (failures == 0) {
                EXPECT_NE(nullptr, clip) << n;
                done = true;
            } else if (clip == nullptr) {
                ++refused;
            }
            std::vector<int32_t> d = p.depths();
            EXPECT_TRUE(std::is_sorted(d.begin(), d.end())) << n;
            EXPECT_EQ(d.end(), std::adjacent_find(d.begin(), d.end())) << n;
            ++depth;
        }
        EXPECT_TRUE(done);
        EXPECT_GT(refused, 0u);
        p.frame();
    }
}

}  // namespace
