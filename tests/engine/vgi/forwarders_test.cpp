// Script-side forwarders: a clip that was removed (its stamps disagree) or replaced (its object
// became a removed-clip object) gets the fixed answer without any player service being called
// (the services would meet an empty VG interface record). And the small host-facing timeline
// operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_scriptActions.h"
#include "qv_scriptEngine.h"
#include "qv_scriptProcess.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "basic_types.h"
#include "test_host.h"

namespace {

using Call = std::function<int64_t(VgI*, Actor*, Actor*)>;

// Folds a pointer answer into 1 or 0 so pointer-returning forwarders fit the int64_t Call type; a
// failure value of 0 then means null.
int64_t ptr(const void* p)
{
    return p != nullptr ? 1 : 0;
}

// One forwarder: how it is called and what it must answer, without reaching any service, for a
// clip that fails its check.
struct Row {
    const char* name;
    bool currentOnly;     // checks only the stamps (else: live)
    int64_t failure;      // answer when the check fails (pointers: 0 for null)
    Call call;            // (vgi, clip, second clip)
};

const std::vector<Row>& rows()
{
    // Out-parameters live in statics so the lambdas can pass their addresses on every call; all
    // rows share them and they start zeroed.
    static Rect16 rect{};
    static ColorXform cx{};
    static Matrix16 m{};
    static PropertyValue pv{};
    static uint32_t kind = 0;
    static ScriptObject* found = nullptr;
    // Built once; SwapDepths, HitTestClip and SetMask take the second clip, which the test passes
    // as the live clip so only the first clip decides the answer.
    static const std::vector<Row> table = {
        {"Play", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiPlay(v, c); }},
        {"Stop", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiStop(v, c); }},
        {"NextFrame", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiNextFrame(v, c); }},
        {"PrevFrame", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiPrevFrame(v, c); }},
        {"GotoFrame", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGotoFrame(v, c, 3); }},
        {"GotoLabel", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGotoLabel(v, c, "a"); }},
        {"CallFrame", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiCallFrame(v, c, 2); }},
        {"CallFrameLabel", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiCallFrameLabel(v, c, "a"); }},
        {"UnloadClip", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiUnloadClip(v, c); }},
        {"QueueLoadMovie", false, 1,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiQueueLoadMovie(v, c, "u", nullptr, 0); }},
        {"DuplicateMovieClip", false, 0,
         [](VgI* v, Actor* c, Actor*) { return ptr(qv_scriptVgiDuplicateMovieClip(v, c, "n", 1)); }},
        {"RemoveMovieClip", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiRemoveMovieClip(v, c); }},
        {"FindChildClip", false, 0,
         [](VgI* v, Actor* c, Actor*) { return ptr(qv_scriptVgiFindChildClip(v, c, "n", &kind)); }},
        {"SetProperty", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiSetProperty(v, c, &pv, 0); }},
        {"GetProperty", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetProperty(v, c, &pv, 40); }},
        {"AttachMovie", false, 0,
         [](VgI* v, Actor* c, Actor*) { return ptr(qv_scriptVgiAttachMovie(v, c, "e", "n", 1)); }},
        {"GetScreenBounds", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetScreenBounds(v, c, &rect); }},
        {"GetWorldX", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetWorldX(v, c); }},
        {"GetWorldY", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetWorldY(v, c); }},
        {"GetBytesLoaded", true, 0, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetBytesLoaded(v, c); }},
        {"GetBytesTotal", true, 0, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetBytesTotal(v, c); }},
        {"GetDepth", true, 0, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetDepth(v, c); }},
        {"SwapDepths", false, 1, [](VgI* v, Actor* c, Actor* o) { return qv_scriptVgiSwapDepths(v, c, o, 0, 1); }},
        {"CreateEmptyMovieClip", false, 0,
         [](VgI* v, Actor* c, Actor*) { return ptr(qv_scriptVgiCreateEmptyMovieClip(v, c, "n", 1)); }},
        {"StartDrag", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiStartDrag(v, c, 0x101, nullptr); }},
        {"RootPath", true, 0, [](VgI* v, Actor* c, Actor*) { return ptr(qv_scriptVgiRootPath(v, c)); }},
        {"GetColorTransform", true, 1,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetColorTransform(v, c, &cx); }},
        {"SetColorTransform", true, 1,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiSetColorTransform(v, c, &cx); }},
        {"GetClipMatrix", true, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetClipMatrix(v, c, &m); }},
        {"GetInstanceAtDepth", false, 1,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetInstanceAtDepth(v, c, 1, &found); }},
        {"GetNextHighestDepth", false, 0,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiGetNextHighestDepth(v, c); }},
        {"HitTestClip", false, 0, [](VgI* v, Actor* c, Actor* o) { return qv_scriptVgiHitTestClip(v, c, o); }},
        {"HitTestPoint", false, 0,
         [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiHitTestPoint(v, c, 1, 2, 1); }},
        {"SetMask", false, 1, [](VgI* v, Actor* c, Actor* o) { return qv_scriptVgiSetMask(v, c, o); }},
        {"ClearMask", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiClearMask(v, c); }},
        {"GetLoadProgress", false, 1,
         [](VgI* v, Actor* c, Actor*) {
             // Both outputs start at -1, and the row returns the forwarder's result only when both
             // were left untouched, else -1, which matches no failure value.
             int32_t loaded = -1;
             int32_t total = -1;
             // Here the clip goes in the third argument and the second is null.
             int32_t r = qv_scriptVgiGetLoadProgress(v, nullptr, c, &loaded, &total);
             return loaded == -1 && total == -1 ? r : -1;
         }},
        {"MclUnloadClip", false, 1, [](VgI* v, Actor* c, Actor*) { return qv_scriptVgiMclUnloadClip(v, nullptr, c); }},
    };
    return table;
}

// Clips in the three states a script may meet.
struct Clips {
    // One MovieClip object and one removed-clip object, shared by the actors that point at them.
    ScriptObject clipObject{};
    ScriptObject removedObject{};
    Actor live{};      // current, with a MovieClip object
    Actor replaced{};  // current, but its object became a removed-clip object
    Actor gone{};      // left the display list: its stamps disagree

    // All three start with equal stamps of 7, depth 5 and the MovieClip object; the two lines
    // after the loop then change replaced and gone in one respect each.
    Clips()
    {
        clipObject.classId = CLASS_MOVIECLIP;
        removedObject.classId = CLASS_REMOVED_CLIP;
        for (Actor* a : {&live, &replaced, &gone}) {
            a->placeSeq = 7;
            a->scriptSeq = 7;
            a->depth = 5;
            a->scriptObject = &clipObject;
        }
        replaced.scriptObject = &removedObject;
        // A placeSeq of 0 no longer matches the scriptSeq of 7.
        gone.placeSeq = 0;
    }
};

}  // namespace

TEST(ScriptVgiForwarders, ARemovedOrReplacedClipGetsTheFixedAnswerAndReachesNothing)
{
    Clips clips;
    // A zeroed VG interface record: a forwarder that went on to a service would meet it empty, and
    // the fake log would record the call.
    VgI vgi{};
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        // A replaced clip fails the live check only; a gone clip fails both.
        for (Actor* bad : {&clips.replaced, &clips.gone}) {
            // Current-only forwarders check just the stamps, which the replaced clip keeps equal,
            // so it passes their check and is no failing case for them.
            if (r.currentOnly && bad == &clips.replaced) {
                continue;
            }
            // Cleared per call so the empty-log check below concerns only this forwarder.
            fake_reset();
            // The live clip goes in as the second clip, so only the first clip decides the answer.
            EXPECT_EQ(r.failure, r.call(&vgi, bad, &clips.live));
            // Prints the recorded calls when any service was reached.
            EXPECT_TRUE(fake_state().calls.empty()) << ::testing::PrintToString(fake_state().calls);
        }
    }
    // The second clip of the two-clip forwarders is checked too.
    fake_reset();
    // The first clip is null here, so the fixed answers come from the second clip alone: 0 for the
    // hit test, and 1 for the mask and the depth swap, as in the table.
    EXPECT_EQ(0, qv_scriptVgiHitTestClip(&vgi, nullptr, &clips.replaced));
    EXPECT_EQ(1, qv_scriptVgiSetMask(&vgi, nullptr, &clips.gone));
    EXPECT_EQ(1, qv_scriptVgiSwapDepths(&vgi, nullptr, &clips.replaced, 0, 1));
    EXPECT_TRUE(fake_state().calls.empty());
    // Leaves the log empty for the tests that follow.
    fake_reset();
}

// Host-facing operations on a VG interface record wired to a real test engine and the fixture's
// own pool.
class VgiHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so no earlier test's calls are seen.
        fake_reset();
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        // The record points at the engine's kernel and the local pool; cache and parser point at a
        // placeholder word, not real objects, so only operations that never read them belong in
        // this fixture.
        vgi.kernel = engine->handle;
        vgi.pool = &pool;
        vgi.cache = reinterpret_cast<ResourceCache*>(&unused);
        vgi.parser = reinterpret_cast<ParseContext*>(&unused);
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: the engine before the host it was made from.
        testhost_engineDestroy(engine);
        testhost_destroy(host);
        fake_reset();
    }
    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    ActorsPool pool{};
    uint64_t unused = 0;
    VgI vgi{};
};

TEST_F(VgiHostTest, QualityTogglesBetweenLowAndHighAndRedrawsEverything)
{
    // Quality 0 becomes 1, and any other value (1, 2 or 255) becomes 0; every toggle answers 1 and
    // asks for a full redraw.
    struct {
        uint8_t from, to;
    } rows[] = {{0, 1}, {1, 0}, {2, 0}, {255, 0}};
    for (auto r : rows) {
        pool.quality = r.from;
        // Cleared per row so each toggle has to set it again.
        pool.fullRedraw = 0;
        EXPECT_EQ(1, qv_vgiToggleQuality(&vgi));
        EXPECT_EQ(r.to, pool.quality) << int(r.from);
        EXPECT_EQ(1, pool.fullRedraw);
    }
}

TEST_F(VgiHostTest, HostRequestsPassTheirTextsOn)
{
    // A null window is sent as _self, and the method number passes through unchanged.
    EXPECT_EQ(1, qv_vgiGetUrl(&vgi, "http://a/", nullptr, 0));
    EXPECT_EQ(1, qv_vgiGetUrl(&vgi, "http://b/", "_top", 2));
    // FSCommand reaches the host as an option carrying its command and argument.
    EXPECT_EQ(1, qv_vgiFsCommand(&vgi, "quit", "now"));
    EXPECT_EQ(1, qv_vgiStopSounds(&vgi));
    const char* args[] = {"x", "y"};
    // The count and the argument texts go on in order; the fake host answers 42, and the forwarder
    // returns that answer.
    EXPECT_EQ(42, qv_vgiFsCommand2(&vgi, "Vibrate", 2, args)) << "the host's answer";
    EXPECT_EQ((std::vector<std::string>{"hostGetUrl http://a/ _self 0", "hostGetUrl http://b/ _top 2",
                                        "hostOption quit now", "soundStop 0", "fsCommand2 Vibrate 2 x y"}),
              fake_state().calls);
}

// A timeline action whose block runs in a clip that is gone ends the block; while the target
// is invalid the action does nothing at all.
TEST_F(VgiHostTest, ATimelineActionEndsTheBlockOfAClipThatIsGone)
{
    // A script engine on the test engine's kernel.
    ScriptEngineContext* script = qv_scriptCreateEngine(engine->handle, nullptr);
    ASSERT_NE(nullptr, script);
    Clips clips;
    // Each action starts at pc 3 in a block of length 20: a pc left at 3 means the block goes on,
    // and a pc of 20 means it was ended.
    constexpr uint32_t kLength = 20, kPc = 3;
    struct {
        const char* name;
        Actor* target;
        uint8_t invalid;
        uint8_t code;
        uint32_t pc;
    } cases[] = {
        {"live clip", &clips.live, 0, 0x04, kPc},
        {"gone clip", &clips.gone, 0, 0x04, kLength},
        {"replaced clip", &clips.replaced, 0, 0x05, kLength},
        {"root", nullptr, 0, 0x05, kPc},
        {"invalid target", &clips.gone, 1, 0x04, kPc},
        {"play is not checked", &clips.gone, 0, 0x06, kPc},
    };
    // The live clip and the root (null target) keep pc 3, while the gone and replaced clips end
    // the block; with targetInvalid set even a gone clip keeps pc 3, and code 0x06, play by its
    // case name, is not checked at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionContext context{};
        context.length = kLength;
        context.pc = kPc;
        context.target = c.target;
        // The engine's current target matches the context's, as when a block runs in that clip.
        script->currentTarget = c.target;
        script->targetInvalid = c.invalid;
        // The action answers 1 whether the block goes on or ends.
        EXPECT_EQ(1, qv_scriptProcessDoAction(script, c.code, 0, &context));
        EXPECT_EQ(c.pc, context.pc);
    }
    // Cleared so the engine no longer refers to the local clips when it is destroyed.
    script->currentTarget = nullptr;
    script->targetInvalid = 0;
    qv_scriptDestroyEngine(script);
}
