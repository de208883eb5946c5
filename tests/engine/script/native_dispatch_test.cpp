// Native method dispatch: method values by class and version, the class-handler table and
// the method-call entry (script function first, then the class handler).
#include <string>

#include "fake_log.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "script_fakes.h"

namespace {

// Each test starts from fresh globals; fake_reset runs after makeGlobals so g_fake.contexts starts
// empty for the test body.
class NativeDispatchTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        fake_reset();
    }
    ScriptObject* obj(int32_t classId) { return qv_scriptNewObject(eng, classId); }
    // Runs the method-value rule; on a push gives the pushed function (left on the stack).
    ScriptFunction* methodValue(ScriptObject* o, const char* name) {
        // The stack count is taken first so the check below can prove that a nonzero result pushed
        // exactly one value and a zero result pushed none; on a push the function stays on the
        // stack, so callers must pop and release it.
        uint32_t before = eng->stackCount;
        int r = qv_scriptProcessIsNativeMethod(eng, o, name);
        EXPECT_EQ(r ? before + 1 : before, eng->stackCount) << name;
        if (!r) return nullptr;
        ScriptValue v = eng->stackValues[eng->stackCount - 1];
        EXPECT_EQ(VT_FUNCTION, qv_scriptValueType(eng, v));
        return static_cast<ScriptFunction*>(v);
    }
    // Reads only the function's own "prototype" slot, giving null when it has none, so a missing
    // prototype fails the comparisons instead of crashing.
    ScriptValue prototypeOf(ScriptFunction* f) {
        PropertySlot* s = vhashtable_Lookup(&f->props, "prototype");
        return s ? s->value : nullptr;
    }
};

// Each row builds a fresh object of the class under the given version and asks whether the name
// gives a method value: sortOn on an Array appears from version 6, "SortOn" never matches, and a
// constructor object uses its class id plus CLASS_CONSTRUCTOR_OFFSET.
TEST_F(NativeDispatchTest, MethodNamesFollowTheClassAndTheVersion) {
    struct Row {
        int32_t classId;
        uint8_t version;
        const char* name;
        bool native;
    } rows[] = {
        {CLASS_ARRAY, 6, "sortOn", true},
        {CLASS_ARRAY, 5, "sortOn", false},
        {CLASS_ARRAY + CLASS_CONSTRUCTOR_OFFSET, 5, "push", true},
        {CLASS_ARRAY, 7, "SortOn", false},
        {CLASS_MOVIECLIP, 8, "getDepth", true},
        {CLASS_MOVIECLIP, 5, "getDepth", false},
        {CLASS_MOVIECLIP, 7, "getNextHighestDepth", true},
        {CLASS_MOVIECLIP, 7, "beginBitmapFill", false},
        {CLASS_DATE + CLASS_CONSTRUCTOR_OFFSET, 8, "UTC", true},
        {CLASS_KEY, 5, "addListener", false},
        {CLASS_STAGE, 6, "addListener", true},
        {CLASS_OBJECT, 5, "addProperty", false},
        {CLASS_OBJECT, 6, "addProperty", true},
        {CLASS_POINT, 5, "toString", true},
        {CLASS_REMOVED_CLIP, 7, "valueOf", true},
        {200, 7, "toString", true},
        {200, 7, "push", false},
        {CLASS_NUMBER, 7, "toFixed", false},
    };
    for (const Row& r : rows) {
        setVersion(r.version);
        ScriptObject* o = obj(r.classId);
        ScriptFunction* f = methodValue(o, r.name);
        EXPECT_EQ(r.native, f != nullptr) << r.classId << " v" << int(r.version) << " " << r.name;
        if (f) {
            // A class-method wrapper has no function index, carries the looked-up name, takes the
            // object itself as prototype and leaves proxyFlag at 0, unlike the global wrapper
            // checked in the next test.
            EXPECT_EQ(kFunctionIndexNone, f->index);
            EXPECT_STREQ(r.name, f->name);
            EXPECT_EQ(o, prototypeOf(f)) << "the wrapper's prototype is the object";
            EXPECT_EQ(0, o->proxyFlag);
            // Popping and releasing the wrapper returns the stack to its starting count, which the
            // next row's push check relies on.
            qv_scriptReleaseValue(eng, qv_scriptStackPop(eng));
        }
    }
    // A null object or a null name yields 0 and pushes nothing.
    EXPECT_EQ(0, qv_scriptProcessIsNativeMethod(eng, nullptr, "toString"));
    EXPECT_EQ(0, qv_scriptProcessIsNativeMethod(eng, obj(CLASS_ARRAY), nullptr));
}

TEST_F(NativeDispatchTest, AGlobalFunctionNameGivesAGlobalWrapperOnTableClassesOnly) {
    if (!qv_scriptFindGlobalFunction("isNaN", eng)) GTEST_SKIP() << "the global functions are not linked in";
    ScriptObject* a = obj(CLASS_ARRAY);
    ScriptFunction* f = methodValue(a, "isNaN");
    ASSERT_NE(nullptr, f);
    // A global-function wrapper is told apart by kFunctionIndexNative and by having the global
    // Object as its prototype instead of the receiver.
    EXPECT_EQ(kFunctionIndexNative, f->index);
    EXPECT_EQ(qv_scriptGetOwnProperty(eng, eng->global, "Object"), prototypeOf(f));
    EXPECT_EQ(1, a->proxyFlag) << "only a method wrapper marks the object";
    qv_scriptReleaseValue(eng, qv_scriptStackPop(eng));
    // Classes of the table with no methods of their own also give it; others do not.
    EXPECT_NE(nullptr, methodValue(obj(CLASS_NUMBER), "isNaN"));
    qv_scriptReleaseValue(eng, qv_scriptStackPop(eng));
    // Neither an unknown global name nor a class outside the table pushes anything, so no pop
    // follows these calls.
    EXPECT_EQ(nullptr, methodValue(obj(CLASS_TRANSFORM), "isNaN"));
    EXPECT_EQ(nullptr, methodValue(obj(CLASS_ARRAY), "noSuchGlobal"));
}

TEST_F(NativeDispatchTest, TheHandlerTableReachesEachBuiltClassWithItsReceiver) {
    struct Row {
        ScriptObject* o;
        const char* method;
        ScriptValue arg;
        const char* expect;
    };
    // The String object's native field holds its text, so charAt(1) on "abc" gives "b"; the text
    // is freed after the loop and the field set to null so nothing later reads it.
    ScriptObject* s = obj(CLASS_STRING);
    s->native = qv_scriptStrDup(eng->allocCtx, "abc");
    Row rows[] = {
        {obj(CLASS_MATH), "abs", num(-3), "3"},
        {s, "charAt", num(1), "b"},
        {obj(CLASS_STRING + CLASS_CONSTRUCTOR_OFFSET), "fromCharCode", num(65), "A"},
        {obj(CLASS_OBJECT), "registerClass", text("sym"), "false"},
        {obj(CLASS_OBJECT_CONSTRUCTOR), "registerClass", text("sym"), "false"},
    };
    for (const Row& r : rows) {
        ScriptValue out = nullptr;
        ScriptValue arg = r.arg;
        // The argument count's high bits are not part of it.
        EXPECT_EQ(NATIVE_DONE, qv_scriptCallNativeMethod(eng, r.o, r.method, 0x10001, &arg, &out)) << r.method;
        EXPECT_EQ(r.expect, str(out)) << r.method;
        qv_scriptReleaseValue(eng, out);
        qv_scriptReleaseValue(eng, arg);
    }
    qv_knlFree(eng->allocCtx, s->native);
    s->native = nullptr;

    // A super proxy passes its proxied object on.
    ScriptObject* proxy = obj(CLASS_OBJECT);
    // With proxyFlag 0 and proxied set, abs runs on the Math object: -2 gives "2". The outer
    // object's own class, Object, has no abs, which is why the same call fails once the flag is 1.
    proxy->proxyFlag = 0;
    proxy->proxied = obj(CLASS_MATH);
    ScriptValue out = nullptr;
    ScriptValue arg = num(-2);
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallNativeMethod(eng, proxy, "abs", 1, &arg, &out));
    EXPECT_EQ("2", str(out));
    qv_scriptReleaseValue(eng, out);
    // An ordinary object (proxy flag 1) is its own receiver.
    proxy->proxyFlag = 1;
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallNativeMethod(eng, proxy, "abs", 1, &arg, &out));
    qv_scriptReleaseValue(eng, arg);

    // Classes whose handler is not built yet, and unknown classes, answer 3 with undefined.
    for (int32_t id : {int32_t{CLASS_MOVIECLIP}, int32_t{CLASS_DATE}, int32_t{CLASS_XML}, int32_t{CLASS_POINT},
                       int32_t{CLASS_NUMBER}, int32_t{200}}) {
        // out is reset before each call so the undefined check proves the call wrote it.
        out = nullptr;
        EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallNativeMethod(eng, obj(id), "m", 0, nullptr, &out)) << id;
        EXPECT_EQ(qv_scriptUndefined(), out);
    }
}

TEST_F(NativeDispatchTest, CallMethodPrefersAScriptFunctionStoredUnderTheName) {
    setVersion(7);
    ScriptObject* a = obj(CLASS_ARRAY);
    ScriptFunction* f = qv_scriptNewFunction(eng);
    // The script function stored as the own property "push" hides Array's native push, so the call
    // is queued as an action context in g_fake.contexts rather than run.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, a, "push", f));
    ScriptObject* oldLink = obj(CLASS_OBJECT);
    // superLink points at a fresh object so the check below can see that the call replaced it.
    a->superLink = oldLink;
    ScriptValue out = nullptr;
    ScriptValue name = text("push");
    ScriptValue arg = num(1);
    EXPECT_EQ(NATIVE_QUEUED, qv_scriptCallMethod(eng, a, name, 1, &arg, &out));
    ASSERT_EQ(1u, g_fake.contexts.size());
    ActionContext* ctx = g_fake.contexts[0];
    EXPECT_EQ(f, ctx->function);
    EXPECT_EQ(kActionKindMethod, ctx->kind);
    EXPECT_EQ(a, ctx->thisValue);
    EXPECT_EQ(1, ctx->pushUndefined);
    EXPECT_NE(oldLink, a->superLink) << "an ordinary object's super link is cleared before the call";

    // A number name is converted to its text.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, a, "5", f));
    // The number 5 is looked up as the text "5", finding the function stored just above and
    // queueing a second context.
    ScriptValue five = num(5);
    EXPECT_EQ(NATIVE_QUEUED, qv_scriptCallMethod(eng, a, five, 0, nullptr, &out));
    EXPECT_EQ(2u, g_fake.contexts.size());
    qv_scriptReleaseValue(eng, five);
    // A name without a script function goes to the class handler.
    ScriptValue abs = text("abs");
    ScriptValue minus = num(-4);
    // Math has no script function named abs, so its class handler runs at once: -4 gives "4" and
    // no context is queued.
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallMethod(eng, obj(CLASS_MATH), abs, 1, &minus, &out));
    EXPECT_EQ("4", str(out));
    qv_scriptReleaseValue(eng, out);
    qv_scriptReleaseValue(eng, abs);
    qv_scriptReleaseValue(eng, minus);
    qv_scriptReleaseValue(eng, name);
    qv_scriptReleaseValue(eng, arg);
}

// Under version 6 both objects find "go" through __proto__; the clip queues a clip-method context
// registered on its own actor, while the plain object queues an ordinary method registered on the
// running context's target.
TEST_F(NativeDispatchTest, CallMethodBelowVersion6RunsOnTheClipOrTheCallersTimeline) {
    setVersion(5);
    FakeClip clip, timeline;
    ScriptObject* proto = obj(CLASS_OBJECT);
    ScriptFunction* f = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "go", f));
    ScriptObject* mc = obj(CLASS_MOVIECLIP);
    mc->native = clip.actor;
    ASSERT_EQ(1, qv_scriptSetProperty(eng, mc, "__proto__", proto));
    ScriptObject* plain = obj(CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, plain, "__proto__", proto));
    // The running context is a local that stands for the caller and supplies the timeline;
    // currentContext is set back to null before the test ends so no later code reads the local
    // after it is gone.
    ActionContext running{};
    running.swfVersion = 5;
    running.target = timeline.actor;
    eng->currentContext = &running;
    ScriptValue out = nullptr;
    ScriptValue name = text("go");
    ASSERT_EQ(NATIVE_QUEUED, qv_scriptCallMethod(eng, mc, name, 0, nullptr, &out));
    EXPECT_EQ(kActionKindClipMethod, g_fake.contexts.back()->kind);
    EXPECT_EQ(clip.actor, g_fake.contexts.back()->registeredClip);
    ASSERT_EQ(NATIVE_QUEUED, qv_scriptCallMethod(eng, plain, name, 0, nullptr, &out));
    EXPECT_EQ(kActionKindMethod, g_fake.contexts.back()->kind);
    EXPECT_EQ(timeline.actor, g_fake.contexts.back()->registeredClip);
    eng->currentContext = nullptr;
    qv_scriptReleaseValue(eng, name);
}

TEST_F(NativeDispatchTest, CallMethodOnGlobalRunsAGlobalFunctionAtOnce) {
    if (!qv_scriptFindGlobalFunction("isNaN", eng)) GTEST_SKIP() << "the global functions are not linked in";
    ScriptValue out = nullptr;
    ScriptValue name = text("isNaN");
    ScriptValue arg = qv_scriptNaN();
    // On the global object a global function runs immediately: isNaN(NaN) gives true and queues no
    // context.
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallMethod(eng, eng->global, name, 1, &arg, &out));
    EXPECT_EQ(qv_scriptTrue(), out);
    EXPECT_TRUE(g_fake.contexts.empty());
    // The same name on another object is not a global call.
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallMethod(eng, obj(CLASS_OBJECT), name, 1, &arg, &out));
    EXPECT_EQ(qv_scriptUndefined(), out);
    qv_scriptReleaseValue(eng, name);
    qv_scriptReleaseValue(eng, arg);
}

}  // namespace
