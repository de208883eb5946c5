// The run loop's list of clips awaiting onLoadInit: queued clips are delivered once, in a
// later pass, only while they are still current.
#include "qv_scriptActions.h"
#include "qva_actorsPool.h"
#include "script_fakes.h"

namespace {

class ProcessTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(1, typed_list_init(eng->allocCtx, &eng->loadInitClips));
    }
    void TearDown() override {
        typed_list_destroy(&eng->loadInitClips);
        ScriptTest::TearDown();
    }
};

TEST_F(ProcessTest, LoadInitGoesOnlyToClipsStillCurrentAndEmptiesTheList) {
    FakeClip live, gone;
    // Current: placed and marked since its placement; gone: no longer placed.
    live.actor->placeSeq = 5;
    live.actor->scriptSeq = 5;
    gone.actor->placeSeq = 0;
    ScriptObject* loader = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_NE(nullptr, loader);
    for (FakeClip* c : {&live, &gone}) {
        c->actor->loadInitPending = 1;
        c->actor->loadInitTarget = loader;
        ASSERT_EQ(1, qv_scriptQueueLoadInit(eng, c->actor));
    }
    EXPECT_EQ(1, eng->loadInitPending);
    qv_scriptDeliverLoadInit(eng);
    EXPECT_EQ(0, live.actor->loadInitPending);
    EXPECT_EQ(nullptr, live.actor->loadInitTarget);
    EXPECT_EQ(1, gone.actor->loadInitPending);  // a clip that left is not touched
    EXPECT_EQ(0, eng->loadInitPending);
    EXPECT_EQ(0u, typed_list_count(&eng->loadInitClips));
    // Nothing listed: nothing delivered.
    EXPECT_EQ(0, qv_scriptDeliverLoadInit(eng));
    // A null clip is not listed.
    EXPECT_EQ(1, qv_scriptQueueLoadInit(eng, nullptr));
    EXPECT_EQ(0u, typed_list_count(&eng->loadInitClips));
    qv_scriptReleaseValue(eng, loader);
}

}  // namespace
