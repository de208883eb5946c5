// Heap exhaustion: every allocating operation fails cleanly at each allocation it
// makes (the fixture's teardown checks that nothing leaked).
#include <functional>
#include <string>

#include "script_fakes.h"

namespace {

class OomTest : public ScriptTest {
protected:
    // Runs op with the n-th allocation failing, for n = 1, 2, ... until op succeeds.
    // Returns the number of failing runs.
    int sweep(const std::function<bool()>& op, const std::function<void()>& undo) {
        // The allocator's test hooks count allocations, fail the one whose number equals failNth,
        // and count failures.
        KnlAllocTest& t = te->context->allocTest;
        for (uint32_t n = 1; n < 500; ++n) {
            t.count = 0;
            t.failNth = n;
            bool ok = op();
            t.failNth = 0;
            // The op succeeded without reaching the failing allocation, so it makes n - 1
            // allocations. For example, an op with two allocations fails at n = 1 and n = 2,
            // succeeds at n = 3, and the sweep returns 2.
            if (ok && t.failures == 0) return static_cast<int>(n) - 1;
            t.failures = 0;
            // The op can succeed even though an allocation failed. Its result is undone so the
            // next run starts from the same state.
            if (ok) undo();
        }
        ADD_FAILURE() << "never succeeded";
        return -1;
    }
};

TEST_F(OomTest, EveryAllocationFailureIsReportedWithoutLeaks) {
    makeGlobals();
    ScriptObject* keep = nullptr;
    EXPECT_GT(sweep([&] { return (keep = qv_scriptNewObject(eng, CLASS_XML)) != nullptr; },
                    [&] { qv_scriptReleaseValue(eng, keep); }),
              1);
    qv_scriptReleaseValue(eng, keep);

    ScriptObject* arr = qv_scriptNewObject(eng, CLASS_ARRAY);
    qv_scriptObjectRef(eng, arr);
    EXPECT_GT(sweep([&] { return qv_scriptSplitToArray(eng, arr, "a,bb,ccc", nullptr, ',') == 3; }, [] {}), 2);
    arr->value = 3;

    char* t = nullptr;
    EXPECT_GT(sweep([&] { return (t = qv_scriptToString(eng, arr)) != nullptr; },
                    [&] { qv_knlFree(eng->allocCtx, t); }),
              1);
    EXPECT_STREQ("a,bb,ccc", t);
    qv_knlFree(eng->allocCtx, t);

    // The 128 pushes fill the stack. The pushed string then forces growth to 256 slots, and a
    // failed push must leave the stack count unchanged.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(1, Stack_PushNumber(eng, i));
    EXPECT_GT(sweep([&] {
                  uint32_t before = eng->stackCount;
                  int r = Stack_PushString(eng, "x");
                  if (!r) {
                      EXPECT_EQ(before, eng->stackCount);
                  }
                  return r == 1;
              },
                    [&] { qv_scriptReleaseValue(eng, qv_scriptStackPop(eng)); }),
              1);
    EXPECT_EQ(129u, eng->stackCount);
    EXPECT_EQ(256u, eng->stackCapacity);

    ScriptFunction* f = qv_scriptNewFunction(eng);
    f->registerCount = 4;
    f->targetPath = qv_scriptStrDup(eng->allocCtx, "_level0");
    ScriptValue args[2] = {text("a"), num(2)};
    ActionContext* ctx = nullptr;
    EXPECT_GT(sweep([&] {
                  ctx = qv_scriptInvokeFunction(eng, 2, kActionKindMethod, f, arr, nullptr, 2, args, 0);
                  return ctx != nullptr;
              },
                    [] {}),
              2);
    // The arguments object, made when the call's locals are first asked for it.
    EXPECT_GT(sweep([&] {
                  ctx = qv_scriptInvokeFunction(eng, 2, kActionKindMethod, f, arr, nullptr, 2, args, 0);
                  return ctx != nullptr && vhashtable_Lookup(&ctx->locals, "arguments") != nullptr;
              },
                    [] {}),
              6);
    for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
    qv_scriptObjectUnref(eng, arr);
    qv_scriptReleaseValue(eng, arr);
}

}  // namespace
