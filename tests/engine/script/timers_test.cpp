// Interval timers made by setInterval and setTimeout: the record each form builds on the
// host's clock, ids, clearing (also of a queued call that has not started), freeing with the
// references given back, and allocation failures.
#include <string>
#include <vector>

#include "qv_scriptActions.h"
#include "qv_scriptVariables.h"
#include "script_fakes.h"
#include "test_host_player.h"

namespace {

// Gives each test empty timer and cleared-timer lists, ids starting at 1, a host clock at 5000,
// and a function and an object that each hold one reference owned by the test.
class TimersTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        // setInterval appends to these lists, so both must exist before any timer is made. A
        // result of 1 means success.
        ASSERT_EQ(1, typed_list_init(te->handle, &eng->timers));
        ASSERT_EQ(1, typed_list_init(te->handle, &eng->clearedTimers));
        eng->nextTimerId = 1;
        // Every timer made afterwards takes this clock value as its start (5000 is checked below).
        testhost_player(host).clock = 5000;
        fn = qv_scriptNewFunction(eng);
        // The test's own reference is the baseline for the counts checked later. For example, fn
        // at 4 is this reference plus one for each of three timers.
        qv_scriptValueRef(eng, fn);
        self = qv_scriptNewObject(eng, CLASS_OBJECT);
        qv_scriptObjectRef(eng, self);
    }
    void TearDown() override {
        qv_scriptFreeTimerList(eng, &eng->timers);
        // Passing nullptr frees the cleared-timer list rather than the live one, as the clearing
        // test shows by its count dropping to 0.
        qv_scriptFreeTimerList(eng, nullptr);
        typed_list_destroy(&eng->timers);
        typed_list_destroy(&eng->clearedTimers);
        ScriptTest::TearDown();
        testhost_playerForget(host);
    }
    // Passes the argument count, the argument array and the engine in the order a ScriptGlobalFn
    // takes them.
    ScriptValue call(ScriptGlobalFn f, std::vector<ScriptValue> args) {
        return f(static_cast<uint32_t>(args.size()), args.data(), eng);
    }
    // The returned id is a value in its own right, so it is turned into text and then released.
    std::string callText(ScriptGlobalFn f, std::vector<ScriptValue> args) {
        ScriptValue r = call(f, args);
        std::string s = str(r);
        qv_scriptReleaseValue(eng, r);
        return s;
    }
    IntervalTimer* timerAt(TypedList* list, int32_t i) {
        return static_cast<IntervalTimer*>(typed_list_getAt(list, i));
    }
    ScriptFunction* fn = nullptr;
    ScriptObject* self = nullptr;
};

TEST_F(TimersTest, EachFormBuildsItsRecord) {
    ScriptValue a = text("a");
    ScriptValue i100 = num(100), i0 = num(0), iNeg = num(-5), i30 = num(30);
    // The arguments after the interval (a and self) become the timer's call arguments.
    EXPECT_EQ("1", callText(qv_scriptGlobalSetInterval, {fn, i100, a, self}));
    EXPECT_EQ("2", callText(qv_scriptGlobalSetInterval, {fn, i0}));
    EXPECT_EQ("3", callText(qv_scriptGlobalSetTimeout, {fn, iNeg}));
    ASSERT_EQ(3u, typed_list_count(&eng->timers));
    IntervalTimer* t = timerAt(&eng->timers, 0);
    // Kind 0 is the function form of setInterval. setTimeout gives kind 1, and a method kept by
    // name gives kind 2.
    EXPECT_EQ(0, t->kind);
    EXPECT_EQ(1u, t->id);
    EXPECT_EQ(5000u, t->start);
    EXPECT_EQ(100u, t->interval);
    EXPECT_EQ(0u, t->firedCount);
    EXPECT_EQ(nullptr, t->thisObject);
    EXPECT_EQ(fn, t->function);
    ASSERT_EQ(2, t->argCount);
    EXPECT_NE(a, t->args[0]);  // a copy
    EXPECT_EQ("a", str(t->args[0]));
    EXPECT_EQ(static_cast<ScriptValue>(self), t->args[1]);
    EXPECT_EQ(2, self->refCount);  // the test's and the timer argument's
    EXPECT_EQ(1u, timerAt(&eng->timers, 1)->interval);  // 0 is stored as 1
    EXPECT_EQ(1, timerAt(&eng->timers, 2)->kind);
    EXPECT_EQ(1u, timerAt(&eng->timers, 2)->interval);  // negative gives 0, stored as 1
    // One reference from the test plus one for each of the three timers that name fn.
    EXPECT_EQ(4, fn->refCount);

    // Method form: a function member is taken now; a name that is not one yet is kept.
    ScriptFunction* tick = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, self, "tick", tick));
    ScriptValue tickName = text("tick"), laterName = text("later");
    testhost_player(host).clock = 7000;
    // Method form: object, member name, interval. tick is already a function member, so it is
    // resolved and stored now, with self kept as the this object.
    EXPECT_EQ("4", callText(qv_scriptGlobalSetInterval, {self, tickName, i30}));
    // later is not a member yet, so only its name is stored and function stays null. The trailing
    // a is the one call argument.
    EXPECT_EQ("5", callText(qv_scriptGlobalSetInterval, {self, laterName, i30, a}));
    t = timerAt(&eng->timers, 3);
    EXPECT_EQ(0, t->kind);
    EXPECT_EQ(self, t->thisObject);
    EXPECT_EQ(tick, t->function);
    EXPECT_EQ(7000u, t->start);
    EXPECT_EQ(2, tick->refCount);
    t = timerAt(&eng->timers, 4);
    EXPECT_EQ(2, t->kind);
    EXPECT_EQ(self, t->thisObject);
    EXPECT_EQ(nullptr, t->function);
    ASSERT_NE(nullptr, t->methodName);
    EXPECT_STREQ("later", t->methodName);
    EXPECT_EQ(1, t->argCount);

    // Calls that make no timer.
    ScriptValue undef = qv_scriptUndefined();
    // No timer is made when the interval is missing or undefined, when the first argument is
    // neither a function nor an object, or when there are no arguments at all.
    for (const std::vector<ScriptValue>& args : std::vector<std::vector<ScriptValue>>{
             {fn}, {fn, undef}, {a, i100}, {self, tickName}, {self, tickName, undef}, {}}) {
        EXPECT_EQ(undef, call(qv_scriptGlobalSetInterval, args));
    }
    for (const std::vector<ScriptValue>& args :
         std::vector<std::vector<ScriptValue>>{{fn}, {fn, undef}, {self, tickName, i30}, {}}) {
        EXPECT_EQ(undef, call(qv_scriptGlobalSetTimeout, args));
    }
    EXPECT_EQ(5u, typed_list_count(&eng->timers));
    for (ScriptValue v : {a, i100, i0, iNeg, i30, tickName, laterName}) qv_scriptReleaseValue(eng, v);
}

TEST_F(TimersTest, ClearingMovesTheTimerAndCancelsItsWaitingCall) {
    ScriptValue i10 = num(10);
    // Makes timers 1, 2 and 3, each holding self as a call argument. That brings self's count to 4
    // (the test's reference plus three).
    for (int i = 0; i < 3; ++i) qv_scriptReleaseValue(eng, call(qv_scriptGlobalSetInterval, {fn, i10, self}));
    // Two calls of timer 2 wait at level 0 of the timer queue; the first has already run.
    ASSERT_EQ(1, qv_scriptQueueCreate(eng, &eng->queue2));
    auto* level = static_cast<ContextLevel*>(typed_list_getAt(&eng->queue2.levels, 0));
    ActionContext* queued[3];
    for (ActionContext*& c : queued) {
        c = static_cast<ActionContext*>(qv_knlMalloc(eng->allocCtx, sizeof(ActionContext)));
        qv_scriptResetContext(c);
        c->ownerId = 2;
        ASSERT_EQ(1, typed_list_append(&level->contexts, c));
    }
    queued[2]->ownerId = 3;
    level->count = level->capacity = 3;
    level->next = 1;

    ScriptValue id2 = num(2), id99 = num(99);
    // Clearing id 2 zeroes the owner only of timer 2's contexts that still wait at or after next.
    // It moves the timer record to the cleared list and leaves 1 and 3 in order.
    EXPECT_EQ(qv_scriptUndefined(), call(qv_scriptGlobalClearInterval, {id2}));
    EXPECT_EQ(2, queued[0]->ownerId);  // already ran
    EXPECT_EQ(0, queued[1]->ownerId);
    EXPECT_EQ(3, queued[2]->ownerId);
    ASSERT_EQ(2u, typed_list_count(&eng->timers));
    EXPECT_EQ(1u, timerAt(&eng->timers, 0)->id);
    EXPECT_EQ(3u, timerAt(&eng->timers, 1)->id);
    ASSERT_EQ(1u, typed_list_count(&eng->clearedTimers));
    EXPECT_EQ(2u, timerAt(&eng->clearedTimers, 0)->id);
    // Unknown or already cleared ids change nothing; clearTimeout is the same call.
    EXPECT_EQ(qv_scriptUndefined(), call(qv_scriptGlobalClearTimeout, {id99}));
    EXPECT_EQ(qv_scriptUndefined(), call(qv_scriptGlobalClearTimeout, {id2}));
    EXPECT_EQ(1u, typed_list_count(&eng->clearedTimers));
    // Clears by id directly, without going through the script-facing argument array.
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptClearIntervalById(1, eng));
    EXPECT_EQ(2u, typed_list_count(&eng->clearedTimers));
    // Ids are never reused.
    EXPECT_EQ("4", callText(qv_scriptGlobalSetTimeout, {fn, i10}));

    // Freeing the cleared timers gives their references back.
    EXPECT_EQ(4, self->refCount);
    qv_scriptFreeTimerList(eng, nullptr);
    EXPECT_EQ(0u, typed_list_count(&eng->clearedTimers));
    // Cleared timers 1 and 2 release their hold on self: 4 - 2 = 2. fn keeps 3: the test's
    // reference, timer 3 and the new timer 4.
    EXPECT_EQ(2, self->refCount);
    EXPECT_EQ(3, fn->refCount);
    qv_scriptQueueFree(eng, &eng->queue2);
    for (ScriptValue v : {i10, id2, id99}) qv_scriptReleaseValue(eng, v);
}

TEST_F(TimersTest, AllocationFailuresMakeNoTimerAndLeakNothing) {
    KnlAllocTest& t = te->context->allocTest;
    ScriptValue i10 = num(10), a = text("arg"), name = text("later");
    bool made = false;
    // failNth = n makes the n-th allocation of the call fail. Raising n until a call sees no
    // failure drives each allocation step of this method-form setInterval (with a missing method,
    // an argument and a function) to fail once.
    for (uint32_t n = 1; n < 50 && !made; ++n) {
        t.count = 0;
        t.failures = 0;
        t.failNth = n;
        ScriptValue r = call(qv_scriptGlobalSetInterval, {self, name, i10, a, fn});
        t.failNth = 0;
        made = t.failures == 0;
        // A failed call must leave no half-built timer in the list, and any call that did allocate
        // leaves exactly one.
        EXPECT_EQ(made ? 1u : 0u, typed_list_count(&eng->timers)) << n;
        if (!made) {
            EXPECT_EQ(qv_scriptUndefined(), r);
        }
        qv_scriptReleaseValue(eng, r);
    }
    EXPECT_TRUE(made);
    // The single timer that was made accounts for one reference beyond the test's, so the failed
    // attempts kept none.
    EXPECT_EQ(2, self->refCount);
    t.failures = 0;
    for (ScriptValue v : {i10, a, name}) qv_scriptReleaseValue(eng, v);
}

}  // namespace
