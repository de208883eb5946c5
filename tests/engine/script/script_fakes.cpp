// Stand-ins and the fixture: see script_fakes.h.
#include "script_fakes.h"

#include <cstring>
#include <map>

#include "qv_scriptActivation.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"

FakeRecord g_fake;

namespace {
std::map<Actor*, FakeClip*>& clipMap() {
    static std::map<Actor*, FakeClip*> m;
    return m;
}
}  // namespace

// Both stamps start at 1. A new clip is therefore current by the rule setCurrent keeps: scriptSeq
// equals placeSeq.
FakeClip::FakeClip() : actor(new Actor()) {
    clipMap()[actor] = this;
    actor->placeSeq = 1;
    actor->scriptSeq = 1;
}
// Setting scriptSeq to 0 makes it differ from placeSeq, which the constructor sets to 1. Passing
// true copies placeSeq back into scriptSeq.
void FakeClip::setCurrent(bool current) { actor->scriptSeq = current ? actor->placeSeq : 0; }
// The entry is erased before the Actor is deleted. A later Actor placed at the same address then
// finds no stale clip in the map.
FakeClip::~FakeClip() {
    clipMap().erase(actor);
    delete actor;
}
void FakeClip::setParent(FakeClip* p) { actor->parent = p ? p->actor : nullptr; }
void FakeClip::setObject(ScriptObject* o) { actor->scriptObject = o; }
Actor* asActor(FakeClip* c) { return c ? c->actor : nullptr; }
// Returns null for null and for any Actor not made by a FakeClip.
FakeClip* asFake(Actor* a) {
    auto it = clipMap().find(a);
    return it == clipMap().end() ? nullptr : it->second;
}

// The function module under test reaches this recording stand-in through the linker's wrap
// option, so its calls never need the interpreter's queues.
ActionContext* fake_pushContext(ScriptEngineContext* engine, int32_t mode, uint32_t length,
                                uint32_t blockStart, uint8_t ownsCode, Actor* clip, int32_t kind,
                                ScriptFunction* function, ScriptValue thisValue, ActionQueue* queue,
                                uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone)
    __asm__("__wrap__Z27qv_scriptProcessPushContextP19ScriptEngineContextijjhP5ActoriP14ScriptFunctionPvP11ActionQueuehh");
// Allocates the context on the engine heap, zeroes it and fills it from the arguments. Mode and
// queue are ignored, so nothing is queued or run. Every context it makes is listed in
// g_fake.contexts, and TearDown frees each one. A failed allocation returns null and is not
// recorded.
ActionContext* fake_pushContext(ScriptEngineContext* engine, int32_t mode, uint32_t length,
                                uint32_t blockStart, uint8_t ownsCode, Actor* clip, int32_t kind,
                                ScriptFunction* function, ScriptValue thisValue, ActionQueue* queue,
                                uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone) {
    (void)mode;
    (void)queue;
    auto* ctx = static_cast<ActionContext*>(qv_knlMalloc(engine->allocCtx, sizeof(ActionContext)));
    if (!ctx) return nullptr;
    // The zeroing leaves registers, activation and localsMade empty. fake_freeContext relies on
    // that to skip cleanup a context never needed.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->length = length;
    ctx->blockStart = blockStart;
    ctx->ownsCode = ownsCode;
    ctx->registeredClip = clip;
    ctx->target = clip;
    ctx->kind = kind;
    ctx->function = function;
    ctx->thisValue = thisValue;
    ctx->updateAfterEventAllowed = updateAfterEventAllowed;
    ctx->runWhenClipGone = runWhenClipGone;
    ctx->swfVersion = qv_scriptRunningVersion(engine);
    ctx->eventId = kActionNoEvent;
    ctx->ownerId = kActionOwnerNone;
    g_fake.contexts.push_back(ctx);
    return ctx;
}

void fake_freeContext(ScriptEngineContext* engine, ActionContext* ctx) {
    // Only method, clip-method and static contexts hold a reference to their this. For those
    // kinds, an object this is unreferenced and released; this is left alone for every other kind.
    if (ctx->kind == kActionKindMethod || ctx->kind == kActionKindClipMethod || ctx->kind == kActionKindStatic) {
        if (qv_scriptIsObject(engine, ctx->thisValue)) {
            qv_scriptObjectUnref(engine, static_cast<ScriptObject*>(ctx->thisValue));
            qv_scriptReleaseValue(engine, ctx->thisValue);
        }
    }
    // Each register is cleared first. The array itself is freed only when it is not the one
    // qv_scriptActivationRegisters gives for this context.
    if (ctx->registers) {
        for (uint32_t i = 0; i < ctx->registerCount; ++i) qv_scriptClearRegister(engine, ctx->registers, i, ctx->registerCount);
        if (ctx->registers != qv_scriptActivationRegisters(ctx, ctx->registerCount)) qv_knlFree(engine->allocCtx, ctx->registers);
    }
    // Locals kept in an activation are cleared through it; otherwise the context's own table is
    // cleared. Either way this happens before the activation is freed.
    if (ctx->localsMade && ctx->activation) {
        qv_scriptActivationClearLocals(engine, ctx);
    } else if (ctx->localsMade) {
        vhashtable_Clear(engine, &ctx->locals);
    }
    qv_scriptActivationFree(engine, ctx->activation);
    // The function's count is lowered by hand before its value is released.
    if (ctx->function) {
        ctx->function->refCount = static_cast<uint16_t>(ctx->function->refCount - 1);
        qv_scriptReleaseValue(engine, ctx->function);
    }
    // The context goes last, after every field above has been read from it.
    qv_knlFree(engine->allocCtx, ctx);
}


// The unit engine has no player services: a stand-in clip's path is the one the test gave it.
char* qv_vgiLevel0Path(VgI*, Actor* clip) {
    FakeClip* fake = asFake(clip);
    if (fake == nullptr || fake->path.empty() || g_fake.engine == nullptr) return nullptr;
    return qv_scriptStrDup(g_fake.engine->allocCtx, fake->path.c_str());
}

// Weak definitions are used only when no strong definition of the same name is linked in. Here
// encoding always gives the fixed text "vars".
[[gnu::weak]] char* qv_scriptEncodeVariables(ScriptEngineContext* engine, vhashtable*) {
    return qv_scriptStrDup(engine->allocCtx, "vars");
}

// Compares the string forms of the two values, so any pair whose texts match is equal whatever
// their types. A null conversion on either side gives not equal. Every call is counted.
[[gnu::weak]] int qv_scriptLooseEquals(ScriptEngineContext* engine, ScriptValue x, ScriptValue y) {
    ++g_fake.looseEqualsCalls;
    char* a = qv_scriptToString(engine, x);
    char* b = qv_scriptToString(engine, y);
    int eq = a && b && std::strcmp(a, b) == 0;
    qv_knlFree(engine->allocCtx, a);
    qv_knlFree(engine->allocCtx, b);
    return eq;
}

[[gnu::weak]] void xml_util_addRefs(XmlNodeRef*, int32_t n) { g_fake.xmlCalls.push_back("addRefs " + std::to_string(n)); }
[[gnu::weak]] void xml_util_incRef(XmlNodeRef*) { g_fake.xmlCalls.push_back("incRef"); }
[[gnu::weak]] void xml_util_subtractRefs(XmlNodeRef*, int32_t n) { g_fake.xmlCalls.push_back("subtractRefs " + std::to_string(n)); }
[[gnu::weak]] void xml_util_decRef(XmlNodeRef*) { g_fake.xmlCalls.push_back("decRef"); }
[[gnu::weak]] void xml_util_release(XmlNodeRef*, int32_t n) { g_fake.xmlCalls.push_back("release " + std::to_string(n)); }
[[gnu::weak]] void xml_util_releaseOne(XmlNodeRef*) { g_fake.xmlCalls.push_back("releaseOne"); }
[[gnu::weak]] void xml_util_releaseXmlObject(ScriptEngineContext*, ScriptObject*) { g_fake.xmlCalls.push_back("releaseXmlObject"); }
[[gnu::weak]] void xml_util_dropObject(ScriptEngineContext*, ScriptObject* o) { g_fake.xmlCalls.push_back("dropObject"); o->native = nullptr; }
[[gnu::weak]] char* xml_util_toString(ScriptEngineContext* engine, XmlNodeRef*) { return qv_scriptStrDup(engine->allocCtx, "<x />"); }

// ---------------------------------------------------------------------------

void ScriptTest::SetUp() {
    // The size argument 4u << 20 is 4,194,304.
    g_fake = FakeRecord{};
    host = testhost_create();
    te = testhost_engineCreate(host, 4u << 20);
    ASSERT_NE(nullptr, te);
    eng = static_cast<ScriptEngineContext*>(qv_knlMalloc(te->handle, sizeof(ScriptEngineContext)));
    ASSERT_NE(nullptr, eng);
    std::memset(eng, 0, sizeof *eng);
    g_fake.engine = eng;
    ASSERT_EQ(1, qv_scriptCoreInit(eng, te->handle, rootVersion));
}

// Recorded contexts are freed while the core still exists, then the core is torn down, then its
// context struct is freed. The leak check runs only after all of that has been returned. The list
// is cleared so no context is freed twice.
void ScriptTest::TearDown() {
    if (eng) {
        for (ActionContext* c : g_fake.contexts) fake_freeContext(eng, c);
        g_fake.contexts.clear();
        qv_scriptCoreTeardown(eng);
        qv_knlFree(te->handle, eng);
    }
    if (te) {
        EXPECT_EQ(0u, testhost_engineLeaked(te)) << "engine heap not returned at teardown";
        testhost_engineDestroy(te);
    }
    testhost_destroy(host);
}

void ScriptTest::makeGlobals() {
    ScriptObject* g = qv_scriptNewObject(eng, CLASS_OBJECT_CONSTRUCTOR);
    ASSERT_NE(nullptr, g);
    // The pinned count gives _global a reference count set apart from ordinary counts.
    g->refCount = kScriptPinnedCount;
    eng->global = g;
    ScriptObject* objectCtor = qv_scriptNewObject(eng, CLASS_OBJECT_CONSTRUCTOR);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, g, "Object", objectCtor));
    // Each constructor is set as its own prototype.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, objectCtor, "prototype", objectCtor));
    ScriptObject* arrayCtor = qv_scriptNewObject(eng, CLASS_ARRAY + CLASS_CONSTRUCTOR_OFFSET);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, g, "Array", arrayCtor));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, arrayCtor, "prototype", arrayCtor));
}

// A null conversion reads as "<null>". The converted text is freed after copying.
std::string ScriptTest::str(ScriptValue v) {
    char* t = qv_scriptToString(eng, v);
    std::string s = t ? t : "<null>";
    qv_knlFree(eng->allocCtx, t);
    return s;
}

