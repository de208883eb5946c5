// Heap exhaustion in the String and Number methods: each allocation of a call fails in
// turn (numbers come from their pool and are left out); the call answers failed with its result untouched and leaves nothing behind (the
// fixture's teardown checks the heap).
#include <functional>
#include <string>
#include <vector>

#include "qv_scriptNative.h"
#include "script_fakes.h"

namespace {

class StringMathOomTest : public ScriptTest {
protected:
    using Call = std::function<NativeCallResult(ScriptValue* out)>;

    void freeContexts() {
        for (ActionContext* c : g_fake.contexts) fake_freeContext(eng, c);
        g_fake.contexts.clear();
    }

    // Runs the call with the n-th allocation failing, n = 1, 2, ... until it succeeds;
    // returns the number of failing runs.
    int sweep(const Call& call, NativeCallResult success = NATIVE_DONE) {
        KnlAllocTest& t = te->context->allocTest;
        for (uint32_t n = 1; n < 200; ++n) {
            ScriptValue out = qv_scriptUndefined();
            t.count = 0;
            t.failures = 0;
            t.failNth = n;
            NativeCallResult r = call(&out);
            t.failNth = 0;
            if (t.failures == 0) {
                EXPECT_EQ(success, r);
                qv_scriptReleaseValue(eng, out);
                freeContexts();
                return static_cast<int>(n) - 1;
            }
            EXPECT_EQ(NATIVE_FAILED, r) << "allocation " << n;
            EXPECT_EQ(qv_scriptUndefined(), out) << "allocation " << n;
            freeContexts();
        }
        ADD_FAILURE() << "never succeeded";
        return -1;
    }
};

TEST_F(StringMathOomTest, EveryAllocationFailureAnswersFailedWithoutLeaks) {
    makeGlobals();
    setVersion(7);
    eng->utf8 = 1;
    ScriptValue one = num(1);
    ScriptValue two = num(2);
    ScriptValue comma = text(",");
    ScriptValue c = text("c");
    ScriptValue hangul = num(0xAC00);

    auto string = [&](const char* subject, const char* name, std::vector<ScriptValue> args) {
        return [=, this](ScriptValue* out) mutable {
            return qv_scriptCallStringMethod(eng, subject, name, static_cast<uint32_t>(args.size()), args.data(), out);
        };
    };
    EXPECT_GE(sweep(string("ab", "concat", {one, c})), 3);
    EXPECT_GE(sweep(string("a,b,c", "split", {comma})), 4);
    EXPECT_GE(sweep(string("a,b,c", "split", {comma, two})), 3);
    EXPECT_GE(sweep(string("abc", "substring", {one})), 1);
    EXPECT_GE(sweep(string("abc", "lastIndexOf", {c})), 1);
    EXPECT_GE(sweep(string("abc", "toUpperCase", {})), 1);
    EXPECT_GE(sweep([&](ScriptValue* out) {
                  ScriptValue args[] = {hangul, one};
                  return qv_scriptCallStringStaticMethod(eng, nullptr, "fromCharCode", 2, args, out);
              }),
              1);

    // The prototype fallbacks make a wrapper object and queue a context.
    ScriptObject* stringCtor = qv_scriptNewObject(eng, CLASS_STRING + CLASS_CONSTRUCTOR_OFFSET);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "String", stringCtor));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, stringCtor, "shout", qv_scriptNewFunction(eng)));
    EXPECT_GE(sweep(string("abc", "shout", {one}), NATIVE_QUEUED), 3);
    ScriptObject* numberCtor = qv_scriptNewObject(eng, CLASS_NUMBER + CLASS_CONSTRUCTOR_OFFSET);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "Number", numberCtor));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, numberCtor, "twice", qv_scriptNewFunction(eng)));
    EXPECT_GE(sweep([&](ScriptValue* out) { return qv_scriptCallNumberMethod(eng, two, "twice", 0, nullptr, out); },
                    NATIVE_QUEUED),
              1);

    ScriptValue sixteen = num(16);
    EXPECT_GE(sweep([&](ScriptValue* out) { return qv_scriptCallNumberMethod(eng, two, "toString", 1, &sixteen, out); }),
              1);
    for (ScriptValue v : {one, two, comma, c, hangul, sixteen}) qv_scriptReleaseValue(eng, v);
}

}  // namespace
