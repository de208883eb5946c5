// Script view of actors: property reads from the matrix and from a script-owned
// PropertyCache, world matrices, pointer position in a clip, and container bounds.
#include "actors_fixture.h"

namespace {

// Every test gets character 1 as a shape and character 2 as a sprite to place.
class ScriptViewTest : public ActorsTest {
protected:
    void SetUp() override
    {
        ActorsTest::SetUp();
        define(1, QVA_CHAR_SHAPE);
        define(2, QVA_CHAR_SPRITE);
    }
    // Makes the actor's transform script-owned with a cache filled from its own matrix.
    void own(Actor* a)
    {
        // A zero handle means the cache could not allocate, so the test stops here.
        a->propertyHandle = qva_cacheAllocHandle(cache, sizeof(PropertyCache));
        ASSERT_NE(0, a->propertyHandle);
        auto* pc = static_cast<PropertyCache*>(qva_cacheHandleData(cache, a->propertyHandle));
        // The cache is filled before scriptTransform is set, so reads switch from the matrix to
        // values built from that same matrix.
        qva_actorsPoolBuildPropertyCache(pool, a, pc, &a->matrix, &a->cxform);
        a->scriptTransform = 1;
    }
};

TEST_F(ScriptViewTest, PositionRoundsFromTheMatrixUntilAScriptOwnsIt)
{
    Actor* a = place(2, 1);
    // Translations are in sixteenths: 100 is 6.25 and 37 is 2.3125. The matrix read rounds these
    // to 6 and 2, while the owned cache keeps the fractions.
    a->matrix.tx = 100;
    a->matrix.ty = 37;
    EXPECT_DOUBLE_EQ(6.0, qva_actorsPoolGetProperty(pool, a, 0));
    EXPECT_DOUBLE_EQ(2.0, qva_actorsPoolGetProperty(pool, a, 1));
    own(a);
    EXPECT_DOUBLE_EQ(6.25, qva_actorsPoolGetProperty(pool, a, 0));
    EXPECT_DOUBLE_EQ(2.3125, qva_actorsPoolGetProperty(pool, a, 1));
}

TEST_F(ScriptViewTest, AlphaScaleRotationAndUnusedIndexes)
{
    Actor* a = place(2, 1);
    // aMul 128 of 256 reads as alpha 50. In 16.16 form, a of 2.0 and d of 0.5 read as x scale 200
    // and y scale 50. Index 10 reads 0 for this unskewed matrix.
    a->cxform.aMul = 128;
    a->matrix.a = 2 * 65536;
    a->matrix.d = 65536 / 2;
    EXPECT_DOUBLE_EQ(50.0, qva_actorsPoolGetProperty(pool, a, 6));
    EXPECT_DOUBLE_EQ(200.0, qva_actorsPoolGetProperty(pool, a, 2));
    EXPECT_DOUBLE_EQ(50.0, qva_actorsPoolGetProperty(pool, a, 3));
    EXPECT_DOUBLE_EQ(0.0, qva_actorsPoolGetProperty(pool, a, 10));
    // Indexes without a property, including one far out of range, read as 0.
    for (uint32_t index : {4u, 5u, 7u, 11u, 19u, 22u, 1000u}) {
        EXPECT_DOUBLE_EQ(0.0, qva_actorsPoolGetProperty(pool, a, index)) << index;
    }
    own(a);
    EXPECT_DOUBLE_EQ(50.0, qva_actorsPoolGetProperty(pool, a, 6));
    EXPECT_DOUBLE_EQ(200.0, qva_actorsPoolGetProperty(pool, a, 2));
}

TEST_F(ScriptViewTest, OwnedWithoutCacheFallsBackAfterTheAssertion)
{
    Actor* a = place(2, 1);
    a->matrix.tx = 160;
    // scriptTransform is set with no cache handle. The read prints an assertion and still answers
    // from the matrix: 160 / 16 = 10.
    a->scriptTransform = 1;
    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(10.0, qva_actorsPoolGetProperty(pool, a, 0));
    EXPECT_EQ("QV_ASSERT(intModuleSrc/qva_actorsPool,10125)\n", testing::internal::GetCapturedStdout());
}

TEST_F(ScriptViewTest, WidthOfAnEmptyClipIsZero)
{
    Actor* a = place(2, 1);
    // Empty markers give 0 for both width and height. The bounds {10, 20, 40, 25} give width 40 -
    // 10 = 30 and height 25 - 20 = 5.
    a->bounds = {QVA_EMPTY_X1, QVA_EMPTY_X1, QVA_EMPTY_X2, QVA_EMPTY_X2};
    EXPECT_DOUBLE_EQ(0.0, qva_actorsPoolGetProperty(pool, a, 8));
    EXPECT_DOUBLE_EQ(0.0, qva_actorsPoolGetProperty(pool, a, 9));
    a->bounds = {10, 20, 40, 25};
    EXPECT_DOUBLE_EQ(30.0, qva_actorsPoolGetProperty(pool, a, 8));
    EXPECT_DOUBLE_EQ(5.0, qva_actorsPoolGetProperty(pool, a, 9));
}

TEST_F(ScriptViewTest, PointerInAScaledClip)
{
    Actor* a = place(2, 1);
    a->matrix.a = 2 * 65536;
    a->matrix.d = 2 * 65536;
    // Pointer (140, 30) minus the clip's offset (100, 10), divided by its scale of 2, gives (20,
    // 10) for indexes 20 and 21.
    a->matrix.tx = 100 * 16;
    a->matrix.ty = 10 * 16;
    pool->pointerX = 140;
    pool->pointerY = 30;
    EXPECT_DOUBLE_EQ(20.0, qva_actorsPoolGetProperty(pool, a, 20));
    EXPECT_DOUBLE_EQ(10.0, qva_actorsPoolGetProperty(pool, a, 21));
}

TEST_F(ScriptViewTest, WorldMatrixComposesAncestorsAndTheRootWithoutTheFit)
{
    Actor* outer = place(2, 1);
    outer->matrix.tx = 160;
    pool->currentParent = outer;
    Actor* inner = place(1, 1);
    pool->currentParent = nullptr;
    inner->matrix.a = 3 * 65536;
    inner->matrix.tx = 32;
    // With self included (last argument 1), the inner scale of 3 stays, tx is outer 160 plus inner
    // 32 = 192, and ty 48 comes from the root. Without self only the outer 160 remains. A null
    // output pointer makes the call return 0.
    pool->rootProperties.matrix.ty = 48;
    Matrix16 m;
    EXPECT_EQ(1, qva_actorsPoolGetWorldMatrix(pool, inner, &m, 1));
    EXPECT_EQ(3 * 65536, m.a);
    EXPECT_EQ(192, m.tx);
    EXPECT_EQ(48, m.ty);
    EXPECT_EQ(1, qva_actorsPoolGetWorldMatrix(pool, inner, &m, 0));
    EXPECT_EQ(65536, m.a);
    EXPECT_EQ(160, m.tx);
    EXPECT_EQ(1, qva_actorsPoolGetWorldMatrix(pool, nullptr, &m, 0));
    EXPECT_EQ(0, m.ty) << "no actor, no self: identity";
    EXPECT_EQ(0, qva_actorsPoolGetWorldMatrix(pool, inner, nullptr, 1));
}

TEST_F(ScriptViewTest, ContainerOfEmptySpritesHasEmptyBounds)
{
    define(3, QVA_CHAR_SPRITE);  // a sprite is never placed inside its own definition
    Actor* outer = place(2, 1);
    pool->currentParent = outer;
    place(3, 1);
    place(3, 2);
    pool->currentParent = nullptr;
    // Stale bounds are overwritten: children with nothing in them leave the container empty.
    outer->bounds = {1, 2, 3, 4};
    qva_actorsPoolChildrenBounds(pool, outer);
    EXPECT_EQ(QVA_EMPTY_X1, outer->bounds.x1);
    EXPECT_EQ(QVA_EMPTY_X2, outer->bounds.x2);
    EXPECT_EQ(QVA_EMPTY_X1, outer->ownBounds.x1);
}

TEST_F(ScriptViewTest, ContainerBoundsUniteChildrenAndClampInsteadOfWrapping)
{
    Actor* outer = place(2, 1);
    pool->currentParent = outer;
    Actor* a = place(1, 1);
    Actor* b = place(1, 2);
    pool->currentParent = nullptr;
    a->bounds = {0, 0, 10, 10};
    a->worldBounds = {5, 5, 15, 15};
    b->bounds = {20, -5, 30000, 8};
    b->worldBounds = {25, 0, 300, 13};
    // The children unite to own bounds (0, -5, 30000, 10). Scaled by 2 and moved by 160 / 16 = 10,
    // that gives x1 10, y1 -10 and y2 20, while x2 would be 60010 and is clamped to 32767. World
    // bounds unite the children's world bounds unchanged, giving 5 to 300.
    outer->matrix.a = 2 * 65536;
    outer->matrix.d = 2 * 65536;
    outer->matrix.tx = 10 * 16;
    qva_actorsPoolChildrenBounds(pool, outer);
    EXPECT_EQ(0, outer->ownBounds.x1);
    EXPECT_EQ(-5, outer->ownBounds.y1);
    EXPECT_EQ(30000, outer->ownBounds.x2);
    EXPECT_EQ(10, outer->bounds.x1);
    EXPECT_EQ(-10, outer->bounds.y1);
    EXPECT_EQ(32767, outer->bounds.x2) << "60010 does not fit: clamped";
    EXPECT_EQ(20, outer->bounds.y2);
    EXPECT_EQ(5, outer->worldBounds.x1);
    EXPECT_EQ(300, outer->worldBounds.x2);
}

TEST_F(ScriptViewTest, RootBoundsWithoutRootActorsAreEmpty)
{
    // When no actor sits at the root, stale root bounds become empty in all three root rectangles.
    pool->rootBounds = {1, 1, 2, 2};
    qva_actorsPoolChildrenBounds(pool, nullptr);
    EXPECT_EQ(QVA_EMPTY_X1, pool->rootBounds.x1);
    EXPECT_EQ(QVA_EMPTY_X1, pool->rootWorldBounds.y1);
    EXPECT_EQ(QVA_EMPTY_X2, pool->rootOwnBounds.x2);
}

TEST_F(ScriptViewTest, RegisteredClassesMatchExactly)
{
    auto* entry = static_cast<RegisteredClass*>(qv_knlMalloc(heap(), sizeof(RegisteredClass)));
    // An 8-byte key block holds "Ball" with its terminator. The look-up is exact, so "ball" finds
    // nothing.
    entry->key = static_cast<char*>(qv_knlMalloc(heap(), 8));
    std::memcpy(entry->key, "Ball", 5);
    int marker = 0;
    entry->classFunction = &marker;
    entry->next = nullptr;
    pool->registeredClasses = entry;
    EXPECT_EQ(&marker, qva_actorsPoolFindRegisteredClass(pool, "Ball"));
    EXPECT_EQ(nullptr, qva_actorsPoolFindRegisteredClass(pool, "ball"));
    entry->classFunction = nullptr;   // no script engine here to release a function
    // Freeing the list leaves the head null.
    qva_actorsPoolFreeRegisteredClasses(pool);
    EXPECT_EQ(nullptr, pool->registeredClasses);
}

}  // namespace
