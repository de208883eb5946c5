// Script functions: the function table, activation of calls (registers and locals
// by the DefineFunction2 flags), the timeline rule by version and constructors.
#include <cstring>

#include "typed_list.h"
#include <string>
#include <vector>

#include "script_fakes.h"

namespace {

// Each test gets globals and two pinned clip objects: root, which is also eng->root, behind a fake
// clip with path "_level0", and child, behind a fake clip whose parent is rootClip and whose path
// is "_level0.kid". Both fakes are listed in g_fake.clips.
class FunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        root = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
        // The refCount is set to kScriptPinnedCount, the same amount the constructor test below
        // finds added to a new object, so releases of values that point at root or child do not
        // bring the count down to zero.
        root->refCount = kScriptPinnedCount;
        eng->root = root;
        rootClip.setObject(root);
        rootClip.path = "_level0";
        child = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
        child->refCount = kScriptPinnedCount;
        childClip.setObject(child);
        childClip.setParent(&rootClip);
        childClip.path = "_level0.kid";
        g_fake.clips = {&rootClip, &childClip};
    }
    // A function with named parameters (register 0 = local variable).
    ScriptFunction* define(std::vector<std::pair<const char*, uint8_t>> params, uint8_t registers = 4) {
        // Each pair is a parameter name and its register number.
        ScriptFunction* f = qv_scriptNewFunction(eng);
        f->paramCount = static_cast<uint16_t>(params.size());
        f->registerCount = registers;
        // With no parameters, paramNames and paramRegisters stay unallocated. Otherwise both
        // arrays and copies of the names come from the engine's allocator.
        if (!params.empty()) {
            f->paramNames = static_cast<char**>(qv_knlMalloc(eng->allocCtx, params.size() * sizeof(char*)));
            f->paramRegisters = static_cast<uint8_t*>(qv_knlMalloc(eng->allocCtx, params.size()));
            for (size_t i = 0; i < params.size(); ++i) {
                f->paramNames[i] = qv_scriptStrDup(eng->allocCtx, params[i].first);
                f->paramRegisters[i] = params[i].second;
            }
        }
        // Every function made here starts with the root timeline's path; the SWF 5 case below
        // shows a call overwriting it.
        f->targetPath = qv_scriptStrDup(eng->allocCtx, "_level0");
        return f;
    }
    // A nullptr result means the name is not a local at all, which tells it apart from a local
    // whose value is undefined.
    ScriptValue local(ActionContext* ctx, const char* name) {
        PropertySlot* s = vhashtable_Lookup(&ctx->locals, name);
        return s ? s->value : nullptr;
    }
    ScriptObject* root = nullptr;
    ScriptObject* child = nullptr;
    FakeClip rootClip, childClip;
};

// Capacity starts at 50 and doubles to 100 when the 51st function is made, which gets index 50.
// Releasing function 17 empties slot 17 and lowers the count to 50, and the next new function
// takes index 17 instead of 51.
TEST_F(FunctionsTest, TableDoublesAtThe51stFunctionAndReusesFreedIndices) {
    std::vector<ScriptFunction*> fs;
    for (int i = 0; i < 50; ++i) fs.push_back(qv_scriptNewFunction(eng));
    EXPECT_EQ(50, eng->functionCapacity);
    fs.push_back(qv_scriptNewFunction(eng));
    EXPECT_EQ(100, eng->functionCapacity);
    EXPECT_EQ(50, fs.back()->index);
    EXPECT_EQ(51, eng->functionCount);
    ScriptFunction* gone = fs[17];
    qv_scriptReleaseValue(eng, gone);
    EXPECT_EQ(nullptr, eng->functionTable[17]);
    EXPECT_EQ(50, eng->functionCount);
    ScriptFunction* next = qv_scriptNewFunction(eng);
    EXPECT_EQ(17, next->index);
    EXPECT_EQ(next, eng->functionTable[17]);
    EXPECT_EQ(VT_FUNCTION, qv_scriptValueType(eng, next));
    // The rest are left to the engine-end sweep.
}

TEST_F(FunctionsTest, DefineFunction2PreloadsRegistersInOrder) {
    ScriptFunction* f = define({{"p", 7}, {"q", 0}}, 8);
    // With all six preloads set, registers 1 to 6 get this, arguments, super, _root, _parent and
    // _global in that order. Register 0 stays undefined, and p, given register 7, lands after
    // them.
    f->preloadThis = f->preloadArguments = f->preloadSuper = f->preloadRoot = f->preloadParent = f->preloadGlobal = 1;
    ScriptObject* self = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptValue args[2] = {text("first"), num(2)};
    ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindMethod, f, self, asActor(&childClip), 2, args, 0);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(8, ctx->registerCount);
    EXPECT_EQ(qv_scriptUndefined(), ctx->registers[0]);
    EXPECT_EQ(static_cast<ScriptValue>(self), ctx->registers[1]);
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, ctx->registers[2]));
    ScriptObject* arguments = static_cast<ScriptObject*>(ctx->registers[2]);
    EXPECT_EQ(CLASS_ARRAY, arguments->classId);
    EXPECT_EQ(2.0, arguments->value);
    EXPECT_EQ(qv_scriptUndefined(), ctx->registers[3]) << "super of a plain object without a proto chain";
    EXPECT_EQ(static_cast<ScriptValue>(root), ctx->registers[4]);
    EXPECT_EQ(qv_scriptUndefined(), ctx->registers[5]) << "_parent of the root timeline (the null clip)";
    EXPECT_EQ(static_cast<ScriptValue>(eng->global), ctx->registers[6]);
    EXPECT_EQ("first", str(ctx->registers[7]));
    // q has register 0, so the second argument, 2, becomes the local q instead of filling a
    // register.
    EXPECT_EQ(2.0, qv_scriptToNumber(eng, local(ctx, "q")));
    // Preloaded values go only to registers, never to the locals table.
    for (const char* n : {"this", "arguments", "super", "_root", "_parent", "_global"}) {
        EXPECT_EQ(nullptr, local(ctx, n)) << n;
    }
    EXPECT_EQ(2, self->refCount) << "held by the context and by register 1";
    // The test made the two argument values with text and num, and releases them itself.
    for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
}

// The suppress flags keep this, arguments and super out of the locals, but _root is still set as a
// local. With no preloads and no parameters, all four registers stay undefined.
TEST_F(FunctionsTest, SuppressedValuesAreNotSetAnywhere) {
    ScriptFunction* f = define({}, 4);
    f->suppressThis = f->suppressArguments = f->suppressSuper = 1;
    ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindMethod, f, root, asActor(&rootClip), 0, nullptr, 0);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(nullptr, local(ctx, "this"));
    EXPECT_EQ(nullptr, local(ctx, "arguments"));
    EXPECT_EQ(nullptr, local(ctx, "super"));
    EXPECT_EQ(static_cast<ScriptValue>(root), local(ctx, "_root"));
    for (uint32_t i = 0; i < ctx->registerCount; ++i) EXPECT_EQ(qv_scriptUndefined(), ctx->registers[i]);
}

// Three parameters in register 0 and one argument: a gets 5, while b and c are still set as locals
// holding undefined rather than left absent.
TEST_F(FunctionsTest, DefineFunctionCallSeesLocalsArgumentsAndMissingParameters) {
    ScriptFunction* f = define({{"a", 0}, {"b", 0}, {"c", 0}});
    ScriptValue args[1] = {num(5)};
    // The last argument is 1 here, and the context then reports updateAfterEventAllowed as 1.
    ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindCall, f, nullptr, asActor(&childClip), 1, args, 1);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(5.0, qv_scriptToNumber(eng, local(ctx, "a")));
    EXPECT_EQ(qv_scriptUndefined(), local(ctx, "b"));
    EXPECT_EQ(qv_scriptUndefined(), local(ctx, "c"));
    ScriptObject* arguments = static_cast<ScriptObject*>(local(ctx, "arguments"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, arguments));
    EXPECT_EQ(1.0, arguments->value);
    EXPECT_EQ(static_cast<ScriptValue>(f), qv_scriptGetOwnProperty(eng, arguments, "callee"));
    EXPECT_EQ(qv_scriptNull(), qv_scriptGetOwnProperty(eng, arguments, "caller"));
    EXPECT_EQ("5", str(qv_scriptGetOwnProperty(eng, arguments, "0")));
    // Mode 2 without an object: this is the object of the context's clip.
    EXPECT_EQ(static_cast<ScriptValue>(root), ctx->thisValue);
    EXPECT_EQ(static_cast<ScriptValue>(child), local(ctx, "this")) << "this of the activation: the given clip";
    EXPECT_EQ(static_cast<ScriptValue>(eng->global), local(ctx, "_global"));
    EXPECT_EQ(1, ctx->updateAfterEventAllowed);
    qv_scriptReleaseValue(eng, args[0]);
}

// The same fixture runs version 6, then 5. In SWF 6 the target follows the definition's path
// "_level0", so the root timeline gives a null target and targetPath is kept. In SWF 5 the target
// is the calling childClip, targetPath becomes "_level0.kid", and _parent resolves to root.
TEST_F(FunctionsTest, TimelineFollowsTheDefinitionFromSwf6AndTheCallerInSwf5) {
    for (uint8_t version : {6, 5}) {
        setVersion(version);
        ScriptFunction* f = define({});
        ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindMethod, f, child, asActor(&childClip), 0, nullptr, 0);
        ASSERT_NE(nullptr, ctx);
        if (version == 6) {
            // The root timeline is the null clip.
            EXPECT_EQ(nullptr, ctx->target);
            EXPECT_STREQ("_level0", f->targetPath);
        } else {
            EXPECT_EQ(asActor(&childClip), ctx->target);
            EXPECT_STREQ("_level0.kid", f->targetPath);
            EXPECT_EQ(static_cast<ScriptValue>(root), local(ctx, "_parent"));
        }
    }
}

TEST_F(FunctionsTest, ConstructorsPinTheNewObjectAndStaticCallsUseThePrototype) {
    ScriptFunction* ctor = define({});
    ScriptObject* obj = qv_scriptNewObject(eng, CLASS_OBJECT);
    ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindConstruct, ctor, obj, asActor(&rootClip), 0, nullptr, 0);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(kScriptPinnedCount + 1, obj->refCount) << "pinned, plus the local this";
    // Releasing once, as the local this would be released, still leaves the pinned count, so the
    // object is still alive.
    ScriptObject* released = obj;
    qv_scriptReleaseValue(eng, released);
    EXPECT_EQ(VT_OBJECT, qv_scriptValueType(eng, obj));
    // The test then takes off the pin itself, as the constructor's return would.
    obj->refCount = static_cast<int16_t>(obj->refCount - kScriptPinnedCount);  // the constructor returned

    // For a static call on cls, the context's thisValue is the prototype of cls, while the local
    // this is cls itself.
    ScriptFunction* cls = define({});
    ScriptObject* proto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &cls->props, "prototype", proto));
    ScriptFunction* method = define({});
    ctx = qv_scriptInvokeFunction(eng, 2, kActionKindStatic, method, cls, asActor(&rootClip), 0, nullptr, 0);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(static_cast<ScriptValue>(proto), ctx->thisValue);
    EXPECT_EQ(static_cast<ScriptValue>(cls), local(ctx, "this"));
    qv_scriptReleaseValue(eng, cls);
}

TEST_F(FunctionsTest, SuperOfAConstructorCallLinksTheProtoChain) {
    // base.prototype <- derived.prototype <- instance
    ScriptObject* baseProto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* derivedProto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* instance = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, derivedProto, "__proto__", baseProto));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, instance, "__proto__", derivedProto));
    ScriptFunction* ctor = define({});
    // The constructor mark is set before the call and is expected to be cleared by it.
    ctor->constructorMark = 1;
    ActionContext* ctx = qv_scriptInvokeFunction(eng, 2, kActionKindConstruct, ctor, instance, asActor(&rootClip), 0, nullptr, 0);
    ASSERT_NE(nullptr, ctx);
    // The local super is two steps up the chain from the instance (its proto's proto, baseProto),
    // while ctx->superObject and instance->superLink both hold derivedProto.
    EXPECT_EQ(static_cast<ScriptValue>(baseProto), local(ctx, "super"));
    EXPECT_EQ(derivedProto, instance->superLink) << "constructor call: the link is the instance's proto";
    EXPECT_EQ(0, baseProto->proxyFlag) << "super becomes a proxy";
    EXPECT_EQ(0, ctor->constructorMark);
    EXPECT_EQ(static_cast<ScriptValue>(derivedProto), ctx->superObject);
    // The construct call pinned the instance as in the constructor test above, so the pin is
    // removed here.
    instance->refCount = static_cast<int16_t>(instance->refCount - kScriptPinnedCount);
}

TEST_F(FunctionsTest, ConstantPoolsAndScopeRecordsAreSharedByCount) {
    // One constant pool shared by two functions: the word before the entries counts the
    // extra sharers.
    auto* block = static_cast<uintptr_t*>(qv_knlMalloc(eng->allocCtx, 3 * sizeof(uintptr_t)));
    // Two sharers make a count of 1. The entries start one word into the block, so its 3 words
    // hold the count and two string pointers.
    block[0] = 1;
    char** pool = reinterpret_cast<char**>(block + 1);
    pool[0] = qv_scriptStrDup(eng->allocCtx, "a");
    pool[1] = qv_scriptStrDup(eng->allocCtx, "b");
    // A scope record shared by both, whose parent is held by it alone.
    auto newScope = [&](int32_t count, ScopeRecord* parent) {
        auto* s = static_cast<ScopeRecord*>(qv_knlMalloc(eng->allocCtx, sizeof(ScopeRecord)));
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        // count is the number of holders: inner is held by f1 and f2 (2), and outer only by inner
        // (1).
        s->count = count;
        s->parent = parent;
        EXPECT_EQ(1, vhashtable_Init(eng->allocCtx, &s->locals));
        EXPECT_EQ(1, qv_scriptSetTableProperty(eng, &s->locals, "captured", text("v")));
        // Every record is listed in eng->scopeRecords, whose length shows how many are still
        // alive.
        typed_list_append(&eng->scopeRecords, s);
        return s;
    };
    ScopeRecord* outer = newScope(1, nullptr);
    ScopeRecord* inner = newScope(2, outer);
    ScriptFunction* f1 = qv_scriptNewFunction(eng);
    ScriptFunction* f2 = qv_scriptNewFunction(eng);
    for (ScriptFunction* f : {f1, f2}) {
        f->constantPool = pool;
        f->constantCount = 2;
        f->scope = inner;
    }
    // Releasing f1 drops the pool's count from 1 to 0 and inner's from 2 to 1, freeing neither.
    // Releasing f2 then frees inner, and with it outer.
    qv_scriptReleaseValue(eng, f1);
    EXPECT_EQ(0u, block[0]);
    EXPECT_EQ(1, inner->count);
    EXPECT_EQ(2u, typed_list_count(&eng->scopeRecords));
    qv_scriptReleaseValue(eng, f2);
    EXPECT_EQ(0u, typed_list_count(&eng->scopeRecords)) << "the record and its parent are freed";
}

TEST_F(FunctionsTest, ClipMembersAreRetriedUnderTheRunningCaseRule) {
    // The clip's object was made by a SWF 7 movie (exact names).
    setVersion(7);
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
    o->refCount = kScriptPinnedCount;
    FakeClip clip;
    clip.setObject(o);
    // "foo" is stored under the SWF 7 rule. A SWF 6 run still finds it as "FOO", and the lookup
    // leaves the table's own version at 7. Under SWF 8 only the exact "foo" matches.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "foo", num(1)));
    setVersion(6);
    EXPECT_NE(nullptr, qv_scriptFindClipMember(eng, asActor(&clip), "FOO"));
    EXPECT_EQ(7, o->props.swfVersion) << "the table's own rule is restored";
    setVersion(8);
    EXPECT_EQ(nullptr, qv_scriptFindClipMember(eng, asActor(&clip), "FOO"));
    EXPECT_NE(nullptr, qv_scriptFindClipMember(eng, asActor(&clip), "foo"));
}

}  // namespace
