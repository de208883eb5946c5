// Placement by depth, replacement at an occupied depth, removal (deferred for sprites,
// immediate for shapes), rewind, instance names and the clip-list walk.
#include "actors_fixture.h"
#include "qva_actorsPoolInternal.h"

namespace {

// Exercises the pool's placement paths on the root and child lists. It covers ordering by signed
// depth, the three placement modes, and removal, where sprites are deferred to the removed list
// and other kinds are released at once with their area dirtied. It also covers rewind with kept
// flags, instance naming, clip-list order and frame updates. Further fixtures cover edit-text
// variables and release, failures of the first step and of the script object, and the nesting
// refusals that stop a definition from placing itself. Results are read through depths(), the
// wrappers' log and cache->liveActors, and TearDown's leak and heap checks cover cleanup.
class PlaceTest : public ActorsTest {
protected:
    // Every test here has definition 1 as a shape and definition 2 as a sprite with a whole, empty
    // timeline.
    void SetUp() override
    {
        ActorsTest::SetUp();
        define(kShape, QVA_CHAR_SHAPE);
        define(kSprite, QVA_CHAR_SPRITE);
    }
    static constexpr uint16_t kShape = 1;
    static constexpr uint16_t kSprite = 2;
};

TEST_F(PlaceTest, InsertionKeepsAscendingDepth)
{
    struct Case {
        std::vector<int32_t> placed;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{1, 3, 7, 5}, {1, 3, 5, 7}},          // between 3 and 7
        {{7, 9, 5}, {5, 7, 9}},                // before the first
        {{2, 1}, {1, 2}},
        {{-5, 16389, 0, -100}, {-100, -5, 0, 16389}},  // signed
    };
    // Each case starts from an empty root list: the null checks after DestroyTree show that it
    // removes the whole list from rootFirst onward.
    for (const Case& c : cases) {
        for (int32_t d : c.placed) {
            ASSERT_NE(nullptr, place(kShape, d));
        }
        EXPECT_EQ(c.expected, depths());
        // Walking back from rootLast and prepending rebuilds the forward order, so a match proves
        // the prev links and rootLast are consistent.
        std::vector<int32_t> backwards;
        for (Actor* a = pool->rootLast; a != nullptr; a = a->prev) {
            backwards.insert(backwards.begin(), a->depth);
        }
        EXPECT_EQ(c.expected, backwards) << "prev links and rootLast agree";
        qva_actorsPoolDestroyTree(pool, pool->rootFirst);
        EXPECT_EQ(nullptr, pool->rootFirst);
        EXPECT_EQ(nullptr, pool->rootLast);
    }
}

TEST_F(PlaceTest, SameDepthTimelinePlacementUpdatesInPlace)
{
    Actor* first = place(kShape, 3);
    ASSERT_NE(nullptr, first);
    // Flags are cleared so the test can see which change flags the move sets.
    first->flags = 0;
    // The move carries no character flag, so the actor keeps its character and takes only the new
    // matrix. tx 160 shows whether the matrix was copied.
    ActorImage move = image(0xFFFF, 3, QVA_ACTOR_MOVE | QVA_ACTOR_MATRIX);
    move.matrix.tx = 160;
    EXPECT_EQ(first, qva_actorsPoolPlaceActor(pool, &move, QVA_PLACE_TIMELINE));
    EXPECT_EQ(std::vector<int32_t>{3}, depths());
    EXPECT_EQ(160, first->matrix.tx);
    EXPECT_NE(0u, first->flags & QVA_ACTOR_MATRIX);
    // The same matrix again: not a change.
    first->flags = 0;
    EXPECT_EQ(first, qva_actorsPoolPlaceActor(pool, &move, QVA_PLACE_TIMELINE));
    EXPECT_EQ(0u, first->flags & QVA_ACTOR_MATRIX);
}

TEST_F(PlaceTest, StateChildModeInsertsInFrontOfTheExistingActor)
{
    Actor* first = place(kShape, 3);
    // In state-child mode, an occupied depth does not mean an update: a second actor is made and
    // linked before the existing one, so two actors share depth 3.
    Actor* second = place(kShape, 3, QVA_PLACE_STATE_CHILD);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, pool->rootFirst);
    EXPECT_EQ(first, pool->rootLast);
}

TEST_F(PlaceTest, TimelinePlacementAtASwappedDepthIsDropped)
{
    Actor* a = place(kShape, 4);
    // With depthSwapped set, a timeline image for this depth changes nothing. The actor keeps tx 0
    // and gets no name, and the image's name handle must still be released.
    a->depthSwapped = 1;
    ActorImage i = image(kShape, 4, QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX | QVA_ACTOR_NAME);
    i.nameHandle = qva_cacheAllocHandle(cache, 8);
    i.matrix.tx = 99;
    EXPECT_EQ(a, qva_actorsPoolPlaceActor(pool, &i, QVA_PLACE_TIMELINE));
    EXPECT_EQ(0, a->matrix.tx);
    EXPECT_EQ(0, a->nameHandle);    // the image's name was freed (the leak check sees it)
}

TEST_F(PlaceTest, SpriteRemovalIsDeferredAndShapeRemovalDirtiesItsArea)
{
    Actor* sprite = place(kSprite, 1);
    Actor* shape = place(kShape, 2);
    ASSERT_NE(nullptr, sprite);
    ASSERT_NE(nullptr, shape);
    // Dirty state is zeroed so that the only rectangle seen is the one from the shape's removal.
    pool->fullRedraw = 0;
    pool->dirtyCount = 0;
    shape->worldBounds = {10, 20, 30, 40};
    // liveActors drops by one each time an actor record is released, so the differences from this
    // value count releases.
    uint16_t live = cache->liveActors;
    actors_fake().log.clear();
    // The sprite is unlinked from the root, marked destroyed, stripped of its character id and put
    // at removedFirst. Its unload handler is queued while its record stays live.
    qva_actorsPoolRemoveAtDepth(pool, 1);
    EXPECT_EQ(sprite, pool->removedFirst);
    EXPECT_EQ(1, sprite->destroyed);
    EXPECT_EQ(0, sprite->characterId);
    EXPECT_EQ(std::vector<int32_t>{2}, depths());
    EXPECT_EQ(live, cache->liveActors) << "the record waits for the end of the frame";
    EXPECT_EQ(1u, logCount("event 17 clip")) << "the sprite's unload handler is queued";
    EXPECT_EQ("instance1", nameOf(sprite)) << "a removed sprite keeps its name";
    qva_actorsPoolRemoveAtDepth(pool, 2);
    // The shape's worldBounds (10, 20)-(30, 40) becomes the single dirty rectangle, seen here by
    // its x1 of 10 and y2 of 40.
    EXPECT_EQ(live - 1, cache->liveActors) << "a shape goes at once";
    ASSERT_EQ(1, pool->dirtyCount);
    EXPECT_EQ(10, pool->dirtyRects[0].x1);
    EXPECT_EQ(40, pool->dirtyRects[0].y2);
    // Freeing the removed list releases the sprite's record, so two records are gone since the
    // start.
    qva_actorsPoolFreeRemoved(pool);
    EXPECT_EQ(nullptr, pool->removedFirst);
    EXPECT_EQ(live - 2, cache->liveActors);
}

// A removed sprite is still live for its unload handler, which may make children under it; they
// go with its record, when the removed list is freed or when the pool goes first.
TEST_F(PlaceTest, ChildrenMadeUnderARemovedSpriteGoWithItsRecord)
{
    // The first run frees the removed list here. The second leaves the removed sprite and its
    // children for the pool's destruction in TearDown, where the leak check must find nothing.
    for (bool freeRemoved : {true, false}) {
        Actor* sprite = place(kSprite, 1);
        ASSERT_NE(nullptr, sprite);
        const uint16_t live = cache->liveActors;
        qva_actorsPoolRemoveAtDepth(pool, 1);
        // With currentParent set to the removed sprite, placements go under it. The result is a
        // clip holding a shape at depth 1, and a shape at depth 2 directly under the sprite.
        pool->currentParent = sprite;
        Actor* clip = place(kSprite, 1);
        ASSERT_NE(nullptr, clip);
        pool->currentParent = clip;
        ASSERT_NE(nullptr, place(kShape, 1));
        pool->currentParent = sprite;
        ASSERT_NE(nullptr, place(kShape, 2));
        pool->currentParent = nullptr;
        if (!freeRemoved) {
            break;  // the fixture's teardown destroys the pool and checks for leaks
        }
        actors_fake().log.clear();
        qva_actorsPoolFreeRemoved(pool);
        EXPECT_EQ(nullptr, pool->removedFirst);
        // live was read while only the sprite was counted and before its three descendants
        // existed. live - 1 therefore means the sprite and all three descendants were released
        // together.
        EXPECT_EQ(live - 1, cache->liveActors);
        EXPECT_EQ(0u, logCount("event 17 clip")) << "no script runs before they are freed";
        EXPECT_EQ(std::vector<int32_t>{}, depths());
    }
}

TEST_F(PlaceTest, RemovingTheOnlyChildMarksTheParentChanged)
{
    Actor* sprite = place(kSprite, 1);
    pool->currentParent = sprite;
    Actor* child = place(kShape, 1);
    pool->currentParent = nullptr;
    // The parent's matrix flag is cleared first, so the assertion shows that the removal set it
    // again.
    sprite->flags &= ~QVA_ACTOR_MATRIX;
    qva_actorsPoolRemoveActor(pool, child);
    EXPECT_EQ(nullptr, sprite->firstChild);
    EXPECT_NE(0u, sprite->flags & QVA_ACTOR_MATRIX);
}

TEST_F(PlaceTest, RewindKeepsWhatTheTargetFrameStillShows)
{
    struct Row {
        int32_t depth;
        uint32_t placedAtFrame;   // root frame current at placement
        bool script;
        // Whether the actor is still on the root list after rewinding the root to frame 0.
        bool keptAtFrame0;
    };
    const Row rows[] = {
        {1, 0, false, true},                         // placed in frame 0
        {2, 2, false, false},                        // placed later
        {QVA_SCRIPT_DEPTH_BASE + 5, 3, true, true},  // script depth
        {100, 0, true, false},                       // created by script below 16384
    };
    for (const Row& r : rows) {
        pool->currentFrame = r.placedAtFrame;
        ActorImage i = image(kShape, r.depth);
        i.createdByScript = r.script ? 1 : 0;
        ASSERT_NE(nullptr, qva_actorsPoolPlaceActor(pool, &i, r.script ? QVA_PLACE_SCRIPT : QVA_PLACE_TIMELINE));
    }
    // Rewinding to frame 0 keeps depth 1, placed in frame 0, and the actor at the script depth
    // base + 5. It drops the one placed in frame 2 and the script-made one at depth 100, even
    // though that one was placed in frame 0.
    qva_actorsPoolRewind(pool, nullptr, 0);
    std::vector<int32_t> kept;
    for (const Row& r : rows) {
        if (r.keptAtFrame0) {
            kept.push_back(r.depth);
        }
    }
    EXPECT_EQ(kept, depths());
    for (Actor* a = pool->rootFirst; a != nullptr; a = a->next) {
        EXPECT_NE(0u, a->flags & QVA_ACTOR_KEPT);
    }
    // Removal skips kept actors until the frame is done.
    qva_actorsPoolRemoveAtDepth(pool, 1);
    EXPECT_EQ(kept, depths());
    // Clearing the keep flags from the root down lets the same removal go through.
    qva_actorsPoolClearKeepFlags(pool, nullptr);
    qva_actorsPoolRemoveAtDepth(pool, 1);
    EXPECT_EQ(std::vector<int32_t>{QVA_SCRIPT_DEPTH_BASE + 5}, depths());
}

TEST_F(PlaceTest, ChildPlacedBeforeTheParentsFirstFrameCountsAsFrameZero)
{
    // A sprite placed while frames are replayed has not run its first frame yet.
    pool->parseMode = 1;
    Actor* sprite = place(kSprite, 1);
    pool->parseMode = 0;
    ASSERT_EQ(0u, sprite->currentFrame);
    pool->currentParent = sprite;
    Actor* child = place(kShape, 1);
    pool->currentParent = nullptr;
    EXPECT_EQ(0u, child->placedFrame) << "no wrap to 0xFFFFFFFF";
    // The child's placed frame of 0 is what lets a rewind of the sprite to frame 0 keep it.
    qva_actorsPoolRewind(pool, sprite, 0);
    EXPECT_EQ(child, sprite->firstChild) << "kept by a rewind to frame 0";
}

TEST_F(PlaceTest, KeptActorTakesOnlyTransformFromAMoveWithANewCharacter)
{
    Actor* a = place(kShape, 5);
    qva_actorsPoolRewind(pool, nullptr, 0);
    ASSERT_NE(0u, a->flags & QVA_ACTOR_KEPT);
    define(3, QVA_CHAR_SHAPE);
    // The image asks for a new character (3), a name and clip actions. The kept actor stays
    // character 1, takes ty 48 and ratio 9, and gets neither name nor actions, so both of the
    // image's allocations must be released.
    ActorImage i = image(3, 5,
                         QVA_ACTOR_MOVE | QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX | QVA_ACTOR_RATIO |
                             QVA_ACTOR_NAME | QVA_ACTOR_CLIP_ACTIONS);
    i.matrix.ty = 48;
    i.ratio = 9;
    i.nameHandle = qva_cacheAllocHandle(cache, 8);
    i.clipActions = static_cast<uint8_t*>(qv_knlMalloc(heap(), QVA_CLIP_BLOCK_HEAD_SIZE));
    EXPECT_EQ(a, qva_actorsPoolPlaceActor(pool, &i, QVA_PLACE_TIMELINE));
    EXPECT_EQ(kShape, a->characterId);
    EXPECT_EQ(48, a->matrix.ty);
    EXPECT_EQ(9, a->ratio);
    EXPECT_EQ(0, a->nameHandle);
    EXPECT_EQ(nullptr, a->clipActions);   // the image's block was freed (leak check)
}

TEST_F(PlaceTest, ScriptReplacementOfASpriteLeavesACopyInItsPlace)
{
    // The sprite gets a shape child so the test can check that children do not pass to the actor
    // that replaces it.
    Actor* sprite = place(kSprite, 7);
    pool->currentParent = sprite;
    place(kShape, 1);
    pool->currentParent = nullptr;
    ActorImage i = image(kShape, 7);
    i.createdByScript = 1;
    // A script placement of a shape at the sprite's depth makes a new actor in its place. The
    // sprite goes to the removed list instead of being released, and the clip list ends up empty.
    Actor* now = qva_actorsPoolPlaceActor(pool, &i, QVA_PLACE_SCRIPT);
    ASSERT_NE(nullptr, now);
    EXPECT_NE(sprite, now);
    EXPECT_EQ(now, pool->rootFirst);
    EXPECT_EQ(QVA_CHAR_SHAPE, now->characterType);
    EXPECT_EQ(nullptr, now->firstChild) << "the old children are gone";
    EXPECT_EQ(sprite, pool->removedFirst);
    EXPECT_EQ(nullptr, pool->clipList) << "a shape is not on the clip list";
}

TEST_F(PlaceTest, UnnamedClipsAreNamedInstanceN)
{
    define(3, QVA_CHAR_EDIT_TEXT, 48);
    define(4, QVA_CHAR_BUTTON, 16);
    define(5, QVA_CHAR_VIDEO);
    const uint16_t ids[] = {kSprite, kShape, 3, 4, 5};
    std::vector<std::string> names;
    int32_t depth = 1;
    for (uint16_t id : ids) {
        Actor* a = place(id, depth++);
        ASSERT_NE(nullptr, a);
        names.push_back(nameOf(a));
    }
    // Every kind except the shape gets a name "instanceN", with N counting only the named
    // placements: sprite 1, edit text 2, button 3, video 4.
    EXPECT_EQ((std::vector<std::string>{"instance1", "", "instance2", "instance3", "instance4"}), names);
    EXPECT_EQ(0x10004u, pool->placeSeq);
}

TEST_F(PlaceTest, FrameUpdateAdvancesChildClipsBeforeParentsNewestFirst)
{
    define(6, QVA_CHAR_SPRITE);  // a sprite is never placed inside its own definition
    Actor* a = place(kSprite, 1);
    pool->currentParent = a;
    Actor* inner = place(6, 9);
    pool->currentParent = nullptr;
    Actor* b = place(kSprite, 2);
    ASSERT_TRUE(a && inner && b);
    // The flag is cleared so the root counts as past its first frame. Its event in the log is then
    // kind 3, like the clips' events.
    pool->rootFlags &= ~QVA_ACTOR_FIRST_FRAME;
    actors_fake().log.clear();
    // Traced order: b at depth 2, the newest on the clip list, goes first. The child at depth 9
    // steps before its parent a. The root's event comes last, after every clip.
    EXPECT_EQ(0, qva_actorsPoolUpdateMovieClip(pool, nullptr));
    // Each step delivers the clip's enter-frame event.
    EXPECT_EQ((std::vector<std::string>{"advance 2", "event 3 clip", "advance 9", "event 3 clip", "advance 1",
                                        "event 3 clip", "event 3 root"}),
              actors_fake().log);
    // While frames are replayed the root gets no enter-frame event.
    pool->parseMode = 1;
    actors_fake().log.clear();
    qva_actorsPoolUpdateMovieClip(pool, nullptr);
    EXPECT_EQ(0u, logCount("event"));
}

TEST_F(PlaceTest, MoveToTopPutsTheClipLastAndFirstOnTheClipList)
{
    Actor* a = place(kSprite, 1);
    Actor* b = place(kSprite, 2);
    // The clip list begins with the most recently placed clip.
    ASSERT_EQ(b, pool->clipList);
    // a is relinked at the end of the root list and at the front of the clip list, with b
    // following it.
    qva_actorsPoolMoveToTop(pool, a);
    EXPECT_EQ(a, pool->rootLast);
    EXPECT_EQ(b, pool->rootFirst);
    EXPECT_EQ(a, pool->clipList);
    EXPECT_EQ(b, a->clipNext);
    EXPECT_EQ(nullptr, b->clipNext);
}

}  // namespace

namespace {

// An edit-text definition of 64 bytes whose variable and text offset fields point into its own
// data: "v" at 44 and "hello" at 46.
class EditTextTest : public ActorsTest {
protected:
    void SetUp() override
    {
        ActorsTest::SetUp();
        uint8_t* d = define(3, QVA_CHAR_EDIT_TEXT, 64);
        uint32_t variableAt = 44;
        uint32_t textAt = 46;
        std::memcpy(d + QVA_EDIT_VARIABLE_FIELD, &variableAt, 4);
        std::memcpy(d + QVA_EDIT_TEXT_FIELD, &textAt, 4);
        // Eight bytes: 'v', NUL, then "hello" with the literal's closing NUL, so both strings end
        // well inside the 64-byte definition.
        std::memcpy(d + variableAt, "v\0hello", 8);
    }
};

TEST_F(EditTextTest, PlacementGivesAnUndefinedVariableTheInitialText)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    ASSERT_NE(nullptr, script);
    auto variable = [&]() {
        char* t = qv_scriptGetVariableTextNotObject(script, nullptr, "v");
        std::string s = t != nullptr ? t : "<none>";
        qv_knlFree(script->allocCtx, t);
        return s;
    };
    Actor* field = place(3, 1);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ("hello", variable());
    ASSERT_NE(nullptr, field->selection);
    EXPECT_EQ(-1, field->selection->start);
    EXPECT_EQ(-1, field->selection->end);
    // v is set before the second placement to show that a placement writes the initial text only
    // when the variable is undefined.
    ASSERT_EQ(1, qv_scriptSetClipVariable(script, nullptr, "v", "set by script"));
    ASSERT_NE(nullptr, place(3, 2));
    EXPECT_EQ("set by script", variable()) << "an existing value is left alone";
}

TEST_F(EditTextTest, ReleaseGoesOnWhenTheLayoutWasNeverMadeAndFreesOneThatWas)
{
    Actor* bare = place(3, 1);
    Actor* laidOut = place(3, 2);
    // Only the second field gets a layout handle, so the two removals take the release paths
    // without and with a layout.
    laidOut->renderHandle = qva_cacheAllocHandle(cache, 32);
    uint16_t live = cache->liveActors;
    actors_fake().log.clear();
    qva_actorsPoolRemoveAtDepth(pool, 1);
    EXPECT_EQ(live - 1, cache->liveActors);
    EXPECT_EQ(1u, logCount("sync 2")) << "the field's object is marked removed";
    qva_actorsPoolRemoveAtDepth(pool, 2);
    EXPECT_EQ(live - 2, cache->liveActors);  // the sanitizers watch the layout's release
    (void)bare;
}

}  // namespace

namespace {

using StepFailureTest = ActorsTest;

TEST_F(StepFailureTest, AFailedFirstFrameFailsThePlacementButLeavesTheActorLinked)
{
    define(2, QVA_CHAR_SPRITE);
    // A first step that fails with -11 makes the placement return nullptr, yet the actor stays on
    // the root list at depth 4.
    actors_fake().advance = [](ActorsPool*, Actor*) { return int32_t{-11}; };
    EXPECT_EQ(nullptr, place(2, 4));
    EXPECT_EQ(std::vector<int32_t>{4}, depths());
    // The frame update hands the stepping's failure on.
    actors_fake().advance = [](ActorsPool*, Actor*) { return int32_t{-40}; };
    EXPECT_EQ(-40, qva_actorsPoolUpdateMovieClip(pool, nullptr));
}

TEST_F(StepFailureTest, AFailedScriptObjectFailsThePlacementWithOutOfMemory)
{
    define(2, QVA_CHAR_SPRITE);
    // syncResult 0 makes the wrapped sync fail without reaching the real one.
    actors_fake().syncResult = 0;
    ActorImage i = image(2, 1);
    EXPECT_EQ(nullptr, qva_actorsPoolPlaceActor(pool, &i, QVA_PLACE_TIMELINE));
    EXPECT_EQ(std::vector<int32_t>{1}, depths()) << "the actor stays linked";
}

}  // namespace

namespace {

// Timeline and state-child placements that would nest a definition inside itself, or nest too
// deep, are refused and build nothing.
class NestingTest : public ActorsTest {
protected:
    // Sprites `first`..`last`: advancing sprite k places sprite k + 1 at depth 1 (the last one
    // places its own id), as its first frame's PlaceObject2 would.
    void chain(uint16_t first, uint16_t last)
    {
        for (uint16_t id = first; id <= last; ++id) {
            define(id, QVA_CHAR_SPRITE);
        }
        // last is captured by value. Each step runs the refusal check first and returns 0 when
        // refused, so a refusal ends the chain without being a step failure.
        actors_fake().advance = [last](ActorsPool* p, Actor* sprite) {
            // Sprite k places sprite k + 1, and the last places its own id. For example, chain(2,
            // 2) makes sprite 2 place sprite 2.
            ActorImage i = image(sprite->characterId < last ? sprite->characterId + 1 : last, 1);
            if (qva_actorsPoolPlacementRefused(p, &i, QVA_PLACE_TIMELINE) != 0) {
                return int32_t{0};
            }
            return qva_actorsPoolPlaceActor(p, &i, QVA_PLACE_TIMELINE) != nullptr ? int32_t{0} : int32_t{-11};
        };
    }
    // Counts actors down the firstChild line, the actor itself included: a lone actor gives 1.
    static uint32_t depthBelow(const Actor* a)
    {
        uint32_t n = 0;
        for (; a != nullptr; a = a->firstChild) {
            ++n;
        }
        return n;
    }
};

TEST_F(NestingTest, RefusedWhenTheDefinitionIsAnAncestorOrTheNestingIsFull)
{
    define(2, QVA_CHAR_SPRITE);
    define(3, QVA_CHAR_SPRITE);
    define(4, QVA_CHAR_BUTTON);
    define(5, QVA_CHAR_SHAPE);
    // Steps do nothing, so placing outer and inner builds just those two actors.
    actors_fake().advance = [](ActorsPool*, Actor*) { return int32_t{0}; };
    Actor* outer = place(2, 1);
    pool->currentParent = outer;
    Actor* inner = place(3, 1);
    ASSERT_NE(nullptr, inner);
    // Placements now target inner, whose definition is 3 and whose parent's is 2.
    pool->currentParent = inner;
    struct Case {
        const char* name;
        uint16_t id;
        uint32_t flags;
        uint8_t slot;
        uint8_t mode;
        int32_t refused;
    };
    const uint32_t character = QVA_ACTOR_HAS_CHARACTER | QVA_ACTOR_MATRIX;
    const Case cases[] = {
        {"the parent's own definition", 3, character, 0, QVA_PLACE_TIMELINE, 1},
        {"a grandparent's definition", 2, character, 0, QVA_PLACE_TIMELINE, 1},
        {"as a state child too", 2, character, 0, QVA_PLACE_STATE_CHILD, 1},
        {"attachMovie keeps its own rules", 2, character, 0, QVA_PLACE_SCRIPT, 0},
        {"a move without a character", 2, QVA_ACTOR_MOVE | QVA_ACTOR_MATRIX, 0, QVA_PLACE_TIMELINE, 0},
        {"the same id in another movie", 2, character, 1, QVA_PLACE_TIMELINE, 0},
        {"another definition", 4, character, 0, QVA_PLACE_TIMELINE, 0},
    };
    for (const Case& c : cases) {
        ActorImage i = image(c.id, 7, c.flags);
        // Only the slot changes in the "another movie" case. Id 2 in slot 1 matches no ancestor,
        // so it is not refused.
        i.slot = c.slot;
        EXPECT_EQ(c.refused, qva_actorsPoolPlacementRefused(pool, &i, c.mode)) << c.name;
    }
    // A refused placement builds nothing: no actor, no script object.
    actors_fake().log.clear();
    const uint16_t live = cache->liveActors;
    ActorImage self = image(3, 7);
    EXPECT_EQ(nullptr, qva_actorsPoolPlaceActor(pool, &self, QVA_PLACE_TIMELINE));
    EXPECT_EQ(live, cache->liveActors);
    // An empty log means no wrapped call ran at all: no step, no sync, no event.
    EXPECT_TRUE(actors_fake().log.empty());
    EXPECT_EQ(nullptr, inner->firstChild);
    // Placements in progress up to the bound leave room for none more.
    pool->placeNesting = QVA_MAX_PLACE_NESTING;
    ActorImage shape = image(5, 7);
    EXPECT_EQ(1, qva_actorsPoolPlacementRefused(pool, &shape, QVA_PLACE_TIMELINE));
    EXPECT_EQ(0, qva_actorsPoolPlacementRefused(pool, &shape, QVA_PLACE_SCRIPT));
    // Both are reset so TearDown and any later placement see no placement in progress.
    pool->placeNesting = 0;
    pool->currentParent = nullptr;
}

TEST_F(NestingTest, ASpritePlacingItselfStopsAtOneInstance)
{
    chain(2, 2);
    // Sprite 2's first step tries to place sprite 2 under itself. The refusal makes the step
    // return 0, so the log shows one step and the sprite has no child.
    Actor* sprite = place(2, 1);
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(nullptr, sprite->firstChild);
    EXPECT_EQ(0u, pool->placeNesting);
    EXPECT_EQ(1u, logCount("advance"));
}

TEST_F(NestingTest, ChainsNestUpToTheBoundAndNoFurther)
{
    const uint16_t first = 10;
    for (uint32_t length : {QVA_MAX_PLACE_NESTING, QVA_MAX_PLACE_NESTING + 1}) {
        SCOPED_TRACE(length);
        chain(first, static_cast<uint16_t>(first + length - 1));
        // Using length as the depth keeps the two runs' top sprites at different root depths, so
        // the second run does not replace the first.
        Actor* top = place(first, static_cast<int32_t>(length));
        ASSERT_NE(nullptr, top);
        EXPECT_EQ(QVA_MAX_PLACE_NESTING, depthBelow(top));
        EXPECT_EQ(0u, pool->placeNesting);
    }
}

TEST_F(NestingTest, AButtonShowingItselfGetsItsOtherStateChildren)
{
    define(5, QVA_CHAR_SHAPE);
    uint8_t* def = define(4, QVA_CHAR_BUTTON, QVA_BUTTON_RECORDS_FIELD + 2 * sizeof(ButtonRecord));
    const uint16_t count = 2;
    std::memcpy(def + QVA_BUTTON_COUNT_FIELD, &count, sizeof count);
    ButtonRecord records[2] = {};
    records[0] = {1, 5, {}, {}, 0x01};
    records[1] = {2, 4, {}, {}, 0x01};  // the button itself, in its up state
    std::memcpy(def + QVA_BUTTON_RECORDS_FIELD, records, sizeof records);
    // Showing the up state builds record 0's shape at depth 1. Record 1 would nest definition 4
    // inside itself and is refused, so the button's depths are just {1}.
    Actor* button = place(4, 1);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(std::vector<int32_t>{1}, depths(button));
    EXPECT_EQ(0u, pool->placeNesting);
}

}  // namespace
