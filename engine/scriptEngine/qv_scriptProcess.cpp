// Engine creation and globals, action queues, context levels and the run loop. Calls from
// scripts never recurse on the machine stack: a call pushes a context one level up and the
// loop suspends the caller until the callee ends.
#include <cstddef>
#include <cstdio>
#include <limits>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptActions.h"
#include "qv_scriptActivation.h"
#include "qv_scriptByteCodeParser.h"
#include "qv_scriptEngine.h"
#include "qv_scriptLoads.h"
#include "qv_scriptListeners.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceStage.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qva_stream.h"

namespace {

constexpr const char* kModule = "scriptEngine/qv_scriptProcess";
constexpr int16_t kQueueLevelsStep = 10;
constexpr uint16_t kLevelRecordsStep = 10;
constexpr int32_t kLevelLimit = 199;
#ifdef SWF_FUZZ_BUILD
// Fuzz builds: a mutated jump that loops for ever ends in milliseconds, not seconds.
constexpr uint32_t kActionLimit = 200000;
#else
constexpr uint32_t kActionLimit = 10000000;
#endif
constexpr uint8_t kSwfVersionGlobals = 5;
// Locals a context gets before its code runs: a block's this, _root, _parent and _global; a
// call's this, arguments, super, _root, _parent and _global (then its parameters).
constexpr uint32_t kBlockLocals = 4;
constexpr uint32_t kCallLocals = 6;
constexpr uint8_t kSwfVersionUtf8 = 6;
constexpr int32_t kTimerOnce = 1;
// The largest number scripts see: the double nearest this decimal, a little below the largest double.
constexpr double kNumberMaxValue = 1.79769313486231e308;

ActivationRecord* freeContext(ScriptEngineContext* engine, ActionContext* c);

// A context leaves its clip's list of waiting contexts when it starts or is freed.
void unlist(ActionContext* c)
{
    if (c->listed) {
        c->listed = 0;
        typed_list_removeItem(&c->registeredClip->actionContexts, c);
    }
}

ContextLevel* levelAt(ActionQueue* q, int32_t i)
{
    if (q->levelIndex != nullptr && i >= 0 && i < q->capacity) {
        return q->levelIndex[i];
    }
    return static_cast<ContextLevel*>(typed_list_getAt(&q->levels, i));
}

// The level's context record i (the run loop and the context creation reach them by index).
ActionContext* contextAt(ContextLevel* level, uint32_t i)
{
    if (i < level->indexed) {
        return level->recordIndex[i];
    }
    return static_cast<ActionContext*>(typed_list_getAt(&level->contexts, static_cast<int32_t>(i)));
}

// A copy of `old` (n entries) with room for `room`, the old block freed; null when memory ran out
// (the old block is then kept).
template <typename T>
T** grownIndex(ScriptEngineContext* engine, T** old, uint32_t n, uint32_t room)
{
    auto** index = static_cast<T**>(qv_knlMalloc(engine->allocCtx, room * static_cast<uint32_t>(sizeof(T*))));
    if (index == nullptr) {
        return nullptr;
    }
    if (n > 0) {
        std::memcpy(index, old, n * sizeof(T*));
    }
    qv_knlFree(engine->allocCtx, old);
    return index;
}

int appendLevels(ScriptEngineContext* engine, ActionQueue* q, int16_t n)
{
    ContextLevel** index = grownIndex(engine, q->levelIndex, static_cast<uint32_t>(q->capacity),
                                      static_cast<uint32_t>(q->capacity + n));
    if (index == nullptr) {
        return 0;
    }
    q->levelIndex = index;
    for (int16_t i = 0; i < n; ++i) {
        auto* level = static_cast<ContextLevel*>(qv_knlMalloc(engine->allocCtx, sizeof(ContextLevel)));
        if (level == nullptr) {
            return 0;
        }
        std::memset(level, 0, sizeof *level);
        if (!typed_list_init(engine->allocCtx, &level->contexts) || !typed_list_append(&q->levels, level)) {
            typed_list_destroy(&level->contexts);
            qv_knlFree(engine->allocCtx, level);
            return 0;
        }
        q->levelIndex[q->capacity] = level;
        q->capacity = static_cast<int16_t>(q->capacity + 1);
    }
    return 1;
}

uint8_t slotVersion(ScriptEngineContext* engine, uint32_t slot)
{
    if (engine->vgi == nullptr || engine->vgi->cache == nullptr) {
        return engine->baseContext.swfVersion;
    }
    return qva_cacheSlotVersion(engine->vgi->cache, slot);
}

uint8_t rootSlot(ScriptEngineContext* engine)
{
    return engine->vgi != nullptr && engine->vgi->pool != nullptr ? engine->vgi->pool->rootSlot : 0;
}

// A clip of the root's timeline has the root as its parent; a level (a root clip from depth
// 2^20 on) has none.
ScriptObject* parentObject(ScriptEngineContext* engine, Actor* clip)
{
    constexpr int32_t kLevelDepth = 0x100000;
    Actor* parent = clip != nullptr ? qv_scriptClipParent(clip) : nullptr;
    if (parent == nullptr) {
        return clip != nullptr && clip->depth < kLevelDepth ? engine->root : nullptr;
    }
    return qv_scriptGetClipObject(engine, parent);
}

// One of a block's first locals (distinct constant names in a new table): a slot of its
// activation record.
int setLocal(ScriptEngineContext* engine, ActionContext* c, const char* name, ScriptObject* object)
{
    ScriptValue v = object != nullptr ? static_cast<ScriptValue>(object) : qv_scriptUndefined();
    PropertySlot* s = qv_scriptActivationSlot(engine, c, name);
    if (s == nullptr) {
        return 0;
    }
    vhashtable_InsertHashed(&c->locals, vhashtable_Hash(name), s);
    return qv_scriptSetSlotValue(engine, s, v);
}

int setGlobal(ScriptEngineContext* engine, const char* name, ScriptValue value)
{
    return qv_scriptSetProperty(engine, engine->global, name, value);
}

// The `__resolve` form of CallMethod: the function that __resolve returned is called as a
// method of the same object with the arguments of the original call. 1, or 0 on failure.
int callTheResult(ScriptEngineContext* engine, ActionContext* c, bool returned)
{
    if (!returned) {
        return qv_scriptStackPush(engine, qv_scriptUndefined());
    }
    if (c->kind != kActionKindMethod || !qv_scriptIsObject(engine, c->thisValue)) {
        return 1;  // the returned value stays on the stack
    }
    ScriptValue r = qv_scriptStackPop(engine);
    if (!qv_scriptIsFunction(engine, r)) {
        return qv_scriptStackPush(engine, r) || (qv_scriptReleaseValue(engine, r), 0);
    }
    qv_scriptValueRef(engine, r);
    ActionContext* callee = qv_scriptInvokeFunction(engine, 2, kActionKindMethod, static_cast<ScriptFunction*>(r),
                                                    c->thisValue, c->target, c->savedArgCount, c->savedArgs, 0);
    if (callee != nullptr) {
        callee->pushUndefined = 1;
    }
    qv_scriptValueUnref(engine, r);
    qv_scriptReleaseValue(engine, r);
    return callee != nullptr;
}

// The pending exception ends: its value loses the count it held.
void dropThrown(ScriptEngineContext* engine)
{
    ScriptValue v = engine->thrownValue;
    engine->thrownValue = nullptr;
    engine->thrown = 0;
    engine->caught = 0;
    qv_scriptValueUnref(engine, v);
    qv_scriptReleaseValue(engine, v);
}

// An onSetFocus handler of the focused text field (its own, or a Selection listener's call made
// for it) may have changed the field's text or selection mode: the stored selection is applied
// again, and a caret waiting for the pointer is placed. The field is only touched when it still
// holds the focus, which also means it is still alive.
void refreshFocusedSelection(ScriptEngineContext* engine, const ActionContext* c)
{
    if (c->clipEventKind != QVA_KIND_ON_SET_FOCUS || c->eventClip == nullptr || engine->vgi == nullptr) {
        return;
    }
    ActorsPool* pool = engine->vgi->pool;
    if (pool == nullptr || pool->focusActor != c->eventClip ||
        pool->focusActor->characterType != QVA_CHAR_EDIT_TEXT) {
        return;
    }
    qva_actorsPoolRefreshSelection(pool, pool->focusActor);
}

// Ends a context: the end-of-call results, then the flags. 0 when a call could not be made.
// `outermost`: the context runs on the lowest level, so no caller waits for it.
int endContext(ScriptEngineContext* engine, ActionContext* c, bool outermost)
{
    int ok = 1;
    if (qv_scriptIsObject(engine, c->superObject)) {
        static_cast<ScriptObject*>(c->superObject)->proxied = nullptr;
    }
    bool returned = engine->returnFlag != 0 && engine->thrown == 0;
    if (c->kind == kActionKindConstruct) {
        if (returned && c->discardResult) {
            qv_scriptReleaseValue(engine, qv_scriptStackPop(engine));
        }
        if (qv_scriptIsObject(engine, c->thisValue)) {
            // The pin goes; the holders the constructor added (its registers and locals, which
            // are freed with the context later) keep theirs.
            auto* self = static_cast<ScriptObject*>(c->thisValue);
            self->refCount = static_cast<int32_t>(self->refCount >= kScriptPinnedCount ? self->refCount - kScriptPinnedCount : 0);
            ok = qv_scriptStackPush(engine, self);
        }
    } else if (c->kind >= kActionKindCall) {
        refreshFocusedSelection(engine, c);
        bool resolved = c->callTheResult != 0;
        if (resolved) {
            ok = callTheResult(engine, c, returned);
            c->callTheResult = 0;
        }
        if (c->kind != kActionKindCall && qv_scriptIsObject(engine, c->thisValue)) {
            qv_scriptObjectUnref(engine, static_cast<ScriptObject*>(c->thisValue));
        }
        if (resolved) {
            // the result was handled above
        } else if (c->pushUndefined && !returned) {
            qv_scriptStackPush(engine, qv_scriptUndefined());
        } else if (c->discardResult && returned) {
            qv_scriptReleaseValue(engine, qv_scriptStackPop(engine));
        }
    }
    engine->returnFlag = 0;
    if (c->eventId != kActionNoEvent) {
        engine->currentEventId = kActionNoEvent;
    }
    // An exception that no handler of this context caught goes on to the caller; at the end
    // of a context without one (a block, a clip event, or a handler call on the lowest level)
    // it is dropped, so it cannot silence every later script.
    if (engine->thrown && (c->kind < kActionKindCall || outermost)) {
        dropThrown(engine);
    }
    return ok;
}

// Places the reader on a context's block. 0 when its movie has no stream.
// A clip whose symbol is exported under a name that Object.registerClass bound to a class takes
// that class's prototype and constructor before its first code runs; the clip remembers the
// class so that this happens once.
void attachRegisteredClass(ScriptEngineContext* engine, ActionContext* c)
{
    Actor* clip = c->target;
    if (clip == nullptr || clip->characterId == 0 || clip->scriptObject == nullptr || engine->vgi == nullptr ||
        engine->vgi->pool == nullptr) {
        return;
    }
    ActorsPool* pool = engine->vgi->pool;
    const char* name = qva_cacheExportName(pool->cache, clip->characterId, clip->slot);
    if (name == nullptr) {
        return;
    }
    void* found = qva_actorsPoolFindRegisteredClass(pool, name);
    if (found == nullptr || found == clip->classFunction || !qv_scriptIsFunction(engine, found)) {
        return;
    }
    auto* cls = static_cast<ScriptFunction*>(found);
    PropertySlot* p = cls->props.buckets != nullptr ? vhashtable_Lookup(&cls->props, "prototype") : nullptr;
    if (p == nullptr || !qv_scriptIsObject(engine, p->value)) {
        return;
    }
    ScriptObject* self = clip->scriptObject;
    if (qv_scriptSetProperty(engine, self, "__proto__", p->value) &&
        qv_scriptSetProperty(engine, self, "__constructor__", cls)) {
        clip->classFunction = cls;
    }
}

int startStream(ScriptEngineContext* engine, ActionContext* c)
{
    ByteCodeReader* r = &engine->reader;
    r->blockLength = c->length;
    qv_byteCodeResetBits(r);
    if (c->function != nullptr && c->function->bodyStream != nullptr) {
        r->stream = c->function->bodyStream;
        r->baseOffset = 0;
    } else {
        // The slot's own action stream: reading bytecode must not move the timeline stream,
        // which the frame step goes on parsing from where the last ShowFrame left it.
        MovieSlot* slot = engine->vgi != nullptr && engine->vgi->cache != nullptr
                              ? qva_cacheGetSlot(engine->vgi->cache, c->movieSlot)
                              : nullptr;
        ByteStream* s = c->codeSource != nullptr ? c->codeSource : (slot != nullptr ? slot->actions : nullptr);
        if (s == nullptr) {
            QV_ASSERT(kModule, 829);
            return 0;
        }
        r->stream = s;
        r->baseOffset = c->blockStart - s->fileOrigin;
    }
    engine->currentContext = c;
    engine->currentTarget = c->target;
    engine->savedTarget = c->savedTarget;
    engine->targetChanged = c->targetChanged;
    engine->targetInvalid = c->targetInvalid;
    // Calls made meanwhile may have moved the links: `this` and its super proxy are joined
    // again whenever the context starts or resumes.
    if (qv_scriptIsObject(engine, c->superObject) && qv_scriptIsObject(engine, c->thisValue)) {
        auto* self = static_cast<ScriptObject*>(c->thisValue);
        auto* super = static_cast<ScriptObject*>(c->superObject);
        self->superLink = super;
        super->proxied = self;
    }
    if (c->eventId != kActionNoEvent) {
        engine->currentEventId = c->eventId;
    }
    return 1;
}

// Exception and try handling before each action. Try blocks nest: each context keeps a
// stack of records, and an exception that leaves an inner block goes to the enclosing one.
void handleTry(ScriptEngineContext* engine, ActionContext* c)
{
    for (;;) {
        TryRecord* t = c->tryRecord;
        if (t == nullptr) {
            // A context without try blocks ends at once while an exception is pending (a call
            // from a catch or finally body sees the caught one as handled).
            if (engine->thrown && !engine->caught) {
                engine->returnFlag = 1;
            }
            return;
        }
        if (engine->thrown && !engine->caught) {
            if (t->state == 0) {
                engine->returnFlag = 1;
                return;
            }
            if (t->state == 1 && t->catchSize != 0) {
                c->pc = t->catchStart;
                t->state = 2;
                engine->caught = 1;
                ScriptValue v = qv_scriptCopyValue(engine, engine->thrownValue);
                int kept = 0;
                if (t->catchInRegister) {
                    if (c->registers != nullptr) {
                        kept = qv_scriptSetRegister(engine, c->registers, v, t->catchRegister, c->registerCount);
                    } else {
                        kept = qv_scriptSetRegister(engine, engine->globalRegisters, v, t->catchRegister,
                                                    kScriptGlobalRegisters);
                    }
                } else if (t->catchName != nullptr && c->localsMade) {
                    kept = qv_scriptSetTableProperty(engine, &c->locals, t->catchName, v);
                }
                if (!kept) {
                    // A register past the function's count (or a failed store) keeps nothing.
                    qv_scriptReleaseValue(engine, v);
                }
            } else if (t->state == 1 || t->state == 2) {
                c->pc = t->finallyStart;
                t->state = 3;
            }
        }
        if ((t->state == 1 || t->state == 2) && c->pc >= t->finallyStart) {
            t->state = 3;
        }
        if (t->state != 3 || c->pc < t->finallyEnd) {
            return;
        }
        t->state = 0;
        bool passOn = false;
        if (engine->thrown) {
            if (engine->caught) {
                dropThrown(engine);
            } else if (t->outer == nullptr) {
                engine->returnFlag = 1;  // on to the caller
            } else {
                passOn = true;
            }
        }
        if (t->outer == nullptr) {
            return;
        }
        c->tryRecord = t->outer;
        qv_knlFree(engine->allocCtx, t->catchName);
        qv_knlFree(engine->allocCtx, t);
        if (!passOn) {
            return;
        }
    }
}

// Runs one context until it ends, fails or pushes a callee. 1 go on, 0 failure.
int runActions(ScriptEngineContext* engine, ActionContext* c)
{
    ByteCodeReader* r = &engine->reader;
    for (;;) {
        if (c->tryRecord != nullptr || engine->thrown) {
            handleTry(engine, c);
        }
        uint8_t code = 0;
        ByteCodeView view{nullptr, nullptr};
        bool direct = false;
        if (!engine->returnFlag && c->pc < c->length) {
            // Always fetch at the pc, wherever the handler left the stream.
            direct = qv_byteCodeViewOf(r->stream, engine->currentContext, &view);
            if (direct) {
                qv_byteCodeViewSeek(view, r, c->pc);
                code = qv_byteCodeViewU8(view);
            } else {
                code = qv_byteCodeReadCodeAt(r, c->pc);
            }
        }
        if (++c->actionCounter > kActionLimit ||
            (c->callRoot != nullptr && ++c->callRoot->actionCounter > kActionLimit)) {
            // One line for the whole chain of calls: the callers end quietly as they resume.
            ActionContext* root = c->callRoot != nullptr ? c->callRoot : c;
            if (!root->limitReported) {
                root->limitReported = 1;
                QV_ASSERT(kModule, 963);
            }
            code = 0;
        }
        if (code == 0 || engine->returnFlag) {
            return 1;
        }
        uint32_t length = 0;
        if (code >= 0x80) {
            length = direct ? qv_byteCodeViewField(view, 2) : qv_byteCodeReadU16(r);
            c->pc += length + 3;
        } else {
            c->pc += 1;
        }
        if (c->pc > c->length) {
            return 1;  // an action that claims more bytes than the block holds ends it
        }
        if (!qv_scriptProcessDoAction(engine, code, length, c)) {
            return 0;
        }
        if (c->pc > c->length) {
            return 1;  // a jump out of the block ends the block
        }
        if (engine->newContext) {
            c->target = engine->currentTarget;
            c->savedTarget = engine->savedTarget;
            c->targetChanged = engine->targetChanged;
            c->targetInvalid = engine->targetInvalid;
            return 1;
        }
    }
}

// A call (not a construction) of a method value: a function with no code of its own.
bool isMethodValueCall(const ActionContext* c)
{
    return c->kind != kActionKindConstruct && c->kind >= kActionKindCall && qv_scriptIsMethodValue(c->function);
}

// A call of a method value (a native read as a value) has no code: its native runs when the
// call is reached, on the call's this (else on the object the value was read from), with the
// arguments of the activation, and its answer is what the call returns. A native that queued a
// script call of its own is suspended like a caller; that call leaves the answer when it ends.
// 1 go on, 0 failure.
int runMethodValue(ScriptEngineContext* engine, ActionContext* c)
{
    bool resumed = c->actionCounter++ != 0;
    if (resumed || (engine->thrown && !engine->caught)) {
        engine->returnFlag = 1;
        return 1;
    }
    ScriptObject* arguments = nullptr;
    if (c->localsMade) {
        PropertySlot* slot = vhashtable_Lookup(&c->locals, "arguments");
        if (slot != nullptr && qv_scriptIsObject(engine, slot->value)) {
            arguments = static_cast<ScriptObject*>(slot->value);
        }
    }
    uint32_t argc = arguments != nullptr ? static_cast<uint32_t>(qv_scriptDoubleToInt32(
                                               qv_scriptFiniteOrZero(arguments->value))) & 0xFFFF
                                         : 0;
    ScriptValue* args = nullptr;
    if (argc != 0) {
        args = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, argc * sizeof(ScriptValue)));
        if (args == nullptr) {
            return 0;
        }
        for (uint32_t i = 0; i < argc; ++i) {
            char name[kScriptIndexNameSize];
            qv_scriptIndexName(name, i);
            ScriptValue v = qv_scriptGetOwnProperty(engine, arguments, name);
            args[i] = v != nullptr ? v : qv_scriptUndefined();
        }
    }
    ScriptObject* self = qv_scriptIsObject(engine, c->thisValue) ? static_cast<ScriptObject*>(c->thisValue) : nullptr;
    ScriptValue out = qv_scriptUndefined();
    NativeCallResult r = qv_scriptCallWrapperFunction(engine, c->function, self, argc, args, &out);
    qv_knlFree(engine->allocCtx, args);
    if (r == NATIVE_FAILED) {
        qv_scriptReleaseValue(engine, out);
        return 0;
    }
    if (r == NATIVE_QUEUED) {
        return 1;  // the queued call runs first; the context ends when it resumes
    }
    if (r != NATIVE_DONE) {
        qv_scriptReleaseValue(engine, out);
        out = qv_scriptUndefined();
    }
    if (out == nullptr) {
        out = qv_scriptUndefined();
    }
    if (!qv_scriptStackPush(engine, out)) {
        qv_scriptReleaseValue(engine, out);
        return 0;
    }
    if (!engine->newContext) {
        engine->returnFlag = 1;
    }
    return 1;
}

bool isClearedId(ScriptEngineContext* engine, uint32_t id)
{
    TypedList* list = &engine->clearedTimers;
    for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
        auto* t = static_cast<IntervalTimer*>(typed_list_getAt(list, static_cast<int32_t>(i)));
        if (t != nullptr && t->id == id) {
            return true;
        }
    }
    return false;
}

// Due interval timers queue their calls at the base level of the running queue; a timer whose
// several intervals passed since the last run fires once. 1, or 0 when a call could not be made.
int fireTimers(ScriptEngineContext* engine)
{
    TypedList* list = &engine->timers;
    if (list->sentinel == nullptr || typed_list_isEmpty(list)) {
        return 1;
    }
    uint32_t paused = engine->vgi != nullptr && engine->vgi->pool != nullptr ? engine->vgi->pool->pausedTime : 0;
    uint32_t now = qv_knlGetTickCount(engine->heap) - paused;
    // One-shot timers that already fired are retired (the walk starts again after each).
    for (uint32_t guard = typed_list_count(list) + 1; guard > 0; --guard) {
        IntervalTimer* spent = nullptr;
        for (uint32_t i = 0, n = typed_list_count(list); i < n && spent == nullptr; ++i) {
            auto* t = static_cast<IntervalTimer*>(typed_list_getAt(list, static_cast<int32_t>(i)));
            if (t != nullptr && t->kind == kTimerOnce && t->firedCount >= 1) {
                spent = t;
            }
        }
        if (spent == nullptr) {
            break;
        }
        qv_scriptReleaseValue(engine, qv_scriptClearIntervalById(spent->id, engine));
    }
    for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
        auto* t = static_cast<IntervalTimer*>(typed_list_getAt(list, static_cast<int32_t>(i)));
        if (t == nullptr) {
            continue;
        }
        uint32_t served = (now - t->start) / (t->interval != 0 ? t->interval : 1);
        if (served <= t->firedCount || isClearedId(engine, t->id)) {
            continue;
        }
        if (t->function == nullptr && t->methodName != nullptr && t->thisObject != nullptr) {
            ScriptValue m = qv_scriptGetMember(engine, t->thisObject, t->methodName);
            if (qv_scriptIsFunction(engine, m)) {
                qv_scriptValueRef(engine, m);
                t->function = static_cast<ScriptFunction*>(m);
                qv_knlFree(engine->allocCtx, t->methodName);
                t->methodName = nullptr;
            } else {
                qv_scriptReleaseValue(engine, m);
            }
        }
        ScriptFunction* f = t->function;
        if (f == nullptr) {
            continue;
        }
        Actor* clip = nullptr;
        if (f->targetPath == nullptr || !qv_scriptResolveTargetClip(engine, f->targetPath, &clip)) {
            clip = nullptr;
        }
        f->targetClip = clip;
        int32_t kind = t->thisObject != nullptr ? kActionKindMethod : kActionKindCall;
        ActionContext* c = qv_scriptInvokeFunction(engine, 1, kind, f, t->thisObject, clip, t->argCount, t->args, 1);
        if (c == nullptr) {
            return 0;
        }
        c->ownerId = static_cast<int32_t>(t->id);
        t->firedCount = served;
    }
    return 1;
}

// Frees the level's contexts, keeping an activation record for the level's next context; a
// sort state on it stays.
void freeLevelContexts(ScriptEngineContext* engine, ContextLevel* level)
{
    for (uint16_t i = 0; i < level->count; ++i) {
        auto* c = contextAt(level, i);
        if (c != nullptr) {
            unlist(c);
            ActivationRecord* record = freeContext(engine, c);
            qv_scriptResetContext(c);
            qv_scriptActivationKeep(engine, &level->spareActivation, record);
        }
    }
    level->count = 0;
    level->next = 0;
}

// One step of a comparison-function sort, when the level its comparator ran on is done: the
// comparator's answer moves the candidate, a finished pass swaps the smallest into place, and
// the next comparison is queued. 1, or 0 when the call could not be made.
int continueSort(ScriptEngineContext* engine, ContextLevel* level)
{
    ScriptFunction* comparator = level->sortComparator;
    ScriptObject* array = level->sortArray;
    int32_t i = level->sortI;
    int32_t j = level->sortJ;
    int32_t k = level->sortK;
    ScriptValue answer = qv_scriptStackPop(engine);
    double r = qv_scriptToNumber(engine, answer);
    int32_t len = qv_scriptDoubleToInt32(qv_scriptFiniteOrZero(array->value));
    if (r > 0) {
        k = j;
    }
    j += 1;
    int ok = 1;
    if (j >= len) {
        if (k != i) {
            char* nameK = qv_scriptIntToString(engine, k);
            char* nameI = qv_scriptIntToString(engine, i);
            ScriptValue vk = nameK != nullptr ? qv_scriptGetOwnProperty(engine, array, nameK) : nullptr;
            ScriptValue vi = nameI != nullptr ? qv_scriptGetOwnProperty(engine, array, nameI) : nullptr;
            ScriptValue ck = qv_scriptCopyValue(engine, vk != nullptr ? vk : qv_scriptUndefined());
            ScriptValue ci = qv_scriptCopyValue(engine, vi != nullptr ? vi : qv_scriptUndefined());
            ok = nameK != nullptr && nameI != nullptr && ck != nullptr && ci != nullptr;
            if (ok) {
                ok = qv_scriptSetProperty(engine, array, nameK, ci);
                ci = nullptr;
                ok = qv_scriptSetProperty(engine, array, nameI, ck) && ok;
                ck = nullptr;
            }
            qv_scriptReleaseValue(engine, ck);
            qv_scriptReleaseValue(engine, ci);
            qv_knlFree(engine->allocCtx, nameK);
            qv_knlFree(engine->allocCtx, nameI);
        }
        i += 1;
        k = i;
        j = i + 1;
    }
    freeLevelContexts(engine, level);
    if (!ok || i >= len - 1) {
        qv_scriptProcessEndSort(engine, level);
        qv_scriptReleaseValue(engine, answer);
        return ok;
    }
    level->sortI = i;
    level->sortJ = j;
    level->sortK = k;
    char* nameK = qv_scriptIntToString(engine, k);
    char* nameJ = qv_scriptIntToString(engine, j);
    ScriptValue args[2] = {nullptr, nullptr};
    if (nameK != nullptr && nameJ != nullptr) {
        args[0] = qv_scriptGetOwnProperty(engine, array, nameK);
        args[1] = qv_scriptGetOwnProperty(engine, array, nameJ);
    }
    for (ScriptValue& a : args) {
        if (a == nullptr) {
            a = qv_scriptUndefined();
        }
    }
    ActionContext* c = nameK != nullptr && nameJ != nullptr
                           ? qv_scriptInvokeFunction(engine, 2, kActionKindCall, comparator, nullptr,
                                                     engine->currentTarget, 2, args, 0)
                           : nullptr;
    if (c != nullptr) {
        c->pushUndefined = 1;
    } else {
        qv_scriptProcessEndSort(engine, level);
    }
    qv_knlFree(engine->allocCtx, nameK);
    qv_knlFree(engine->allocCtx, nameJ);
    qv_scriptReleaseValue(engine, answer);
    return c != nullptr;
}

// A new object of the class stored under name in holder; with its own "prototype" being itself
// unless noPrototype. Null when memory ran out.
ScriptObject* addClass(ScriptEngineContext* engine, ScriptObject* holder, const char* name, int32_t classId,
                       bool noPrototype = false)
{
    ScriptObject* o = qv_scriptNewObject(engine, classId);
    if (o == nullptr) {
        return nullptr;
    }
    if (!qv_scriptSetProperty(engine, holder, name, o)) {
        qv_scriptReleaseValue(engine, o);
        return nullptr;
    }
    if (!noPrototype && !qv_scriptSetProperty(engine, o, "prototype", o)) {
        return nullptr;
    }
    return o;
}

int setNumber(ScriptEngineContext* engine, ScriptObject* o, const char* name, double d)
{
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (n == nullptr) {
        return 0;
    }
    if (!qv_scriptSetProperty(engine, o, name, n)) {
        qv_scriptReleaseValue(engine, n);
        return 0;
    }
    return 1;
}

int setText(ScriptEngineContext* engine, ScriptObject* o, const char* name, const char* text)
{
    char* t = qv_scriptStrDup(engine->allocCtx, text);
    if (t == nullptr) {
        return 0;
    }
    if (!qv_scriptSetProperty(engine, o, name, t)) {
        qv_knlFree(engine->allocCtx, t);
        return 0;
    }
    return 1;
}

// System.capabilities from the capabilities record of the player services (their defaults, the
// host's display size and whatever the host changed), in their documented order.
int buildCapabilities(ScriptEngineContext* engine, ScriptObject* caps)
{
    CapabilitiesRecord rec;
    qv_vgiSetCapabilities(engine->vgi, &rec);
    enum Kind { B, T, U, I };
    struct Cap {
        const char* name;
        Kind kind;
        size_t offset;
        size_t size;
    };
#define CAP(field, kind) {#field, kind, offsetof(CapabilitiesRecord, field), sizeof(CapabilitiesRecord::field)}
    static const Cap kCaps[] = {
        CAP(avHardwareDisable, B), CAP(hasAccessibility, B), CAP(hasAudio, B), CAP(hasMP3, B),
        CAP(language, T), CAP(localFileReadDisable, B), CAP(playerType, T), CAP(screenResolutionX, I),
        CAP(screenResolutionY, I), CAP(hasAudioEncoder, B), CAP(hasEmbeddedVideo, B), CAP(hasPrinting, B),
        CAP(hasScreenBroadcast, B), CAP(hasScreenPlayback, B), CAP(hasStreamingAudio, B),
        CAP(hasStreamingVideo, B), CAP(hasVideoEncoder, B), CAP(isDebugger, B), CAP(manufacturer, T), CAP(os, T),
        CAP(pixelAspectRatio, U), CAP(screenColor, T), CAP(screenDPI, U), CAP(serverString, T), CAP(version, T),
        CAP(audioMIMETypes, T), CAP(has4WayKeyAS, B), CAP(hasCMIDI, B), CAP(hasCompoundSound, B),
        CAP(hasDataLoading, B), CAP(hasEmail, B), CAP(hasMappableSoftKeys, B), CAP(hasMFI, B), CAP(hasMIDI, B),
        CAP(hasMMS, B), CAP(hasMouse, B), CAP(hasQWERTYKeyboard, B), CAP(hasSharedObjects, B), CAP(hasSMAF, B),
        CAP(hasSMS, B), CAP(hasStylus, B), CAP(MIMETypes, T), CAP(softKeyCount, U), CAP(videoMIMETypes, T),
        CAP(hasIME, B),
    };
#undef CAP
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rec);
    for (const Cap& c : kCaps) {
        const uint8_t* at = bytes + c.offset;
        int ok = 0;
        switch (c.kind) {
            case B: ok = qv_scriptSetProperty(engine, caps, c.name, qv_scriptBool(*at != 0)); break;
            case T: {
                // A host may fill a text field to its end: the text stops there.
                char text[sizeof rec.serverString + 1];
                size_t n = strnlen(reinterpret_cast<const char*>(at), c.size);
                std::memcpy(text, at, n);
                text[n] = 0;
                ok = setText(engine, caps, c.name, text);
                break;
            }
            case U: {
                uint32_t v = 0;
                std::memcpy(&v, at, sizeof v);
                ok = setNumber(engine, caps, c.name, v);
                break;
            }
            case I: {
                int32_t v = 0;
                std::memcpy(&v, at, sizeof v);
                ok = setNumber(engine, caps, c.name, v);
                break;
            }
        }
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

// The built-in constructors and packages of SWF 5 and later movies, with their constants.
int buildClasses(ScriptEngineContext* engine)
{
    ScriptObject* g = engine->global;
    static const struct {
        const char* name;
        int32_t classId;
    } kFirst[] = {
        {"Object", 122}, {"Array", 111}, {"Boolean", 112}, {"Button", 113}, {"Color", 114}, {"Date", 115},
        {"Error", 117}, {"Key", 135}, {"Math", 136}, {"Mouse", 137}, {"LoadVars", 118}, {"MovieClip", 119},
        {"Function", 12}, {"MovieClipLoader", 120}, {"Number", 121}, {"Sound", 123}, {"Stage", 138},
        {"String", 124}, {"System", 139},
    }, kSecond[] = {
        {"TextField", 125}, {"TextFormat", 126}, {"TextSnapshot", 127}, {"XML", 128}, {"XMLNode", 130},
        {"XMLSocket", 133}, {"Selection", 140}, {"ExtendedEvents", 149}, {"SharedObject", 41},
    };
    for (const auto& k : kFirst) {
        if (addClass(engine, g, k.name, k.classId) == nullptr) {
            return 0;
        }
    }
    auto* system = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(engine, g, "System"));
    ScriptObject* caps = nullptr;
    if (addClass(engine, system, "IME", CLASS_IME) == nullptr ||
        (caps = addClass(engine, system, "capabilities", CLASS_OBJECT, true)) == nullptr) {
        return 0;
    }
    for (const auto& k : kSecond) {
        if (addClass(engine, g, k.name, k.classId) == nullptr) {
            return 0;
        }
    }
    ScriptObject* flash = addClass(engine, g, "flash", CLASS_PKG_FLASH);
    ScriptObject* display = flash != nullptr ? addClass(engine, flash, "display", CLASS_PKG_DISPLAY) : nullptr;
    ScriptObject* geom = display != nullptr ? addClass(engine, flash, "geom", CLASS_PKG_GEOM) : nullptr;
    if (geom == nullptr || addClass(engine, display, "BitmapData", CLASS_BITMAPDATA_CONSTRUCTOR) == nullptr ||
        addClass(engine, geom, "Point", CLASS_POINT) == nullptr ||
        addClass(engine, geom, "Rectangle", CLASS_RECTANGLE) == nullptr ||
        addClass(engine, geom, "ColorTransform", CLASS_COLORTRANSFORM) == nullptr ||
        addClass(engine, geom, "Transform", CLASS_TRANSFORM) == nullptr ||
        addClass(engine, geom, "Matrix", CLASS_MATRIX) == nullptr) {
        return 0;
    }
    ScriptObject* external = addClass(engine, flash, "external", CLASS_PKG_EXTERNAL);
    if (external == nullptr || addClass(engine, external, "ExternalInterface", CLASS_EXTERNALINTERFACE) == nullptr) {
        return 0;
    }
    static const struct {
        const char* name;
        double value;
    } kKeys[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
                 {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},      {"INSERT", 45},
                 {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
                 {"SPACE", 32},    {"TAB", 9},       {"UP", 38}},
      kMath[] = {{"E", 2.71828},      {"LN10", 2.302585}, {"LN2", 0.693147},     {"LOG10E", 0.434294},
                 {"LOG2E", 1.442695}, {"PI", 3.141592},   {"SQRT1_2", 0.707107}, {"SQRT2", 1.414214}};
    auto* key = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(engine, g, "Key"));
    auto* math = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(engine, g, "Math"));
    auto* number = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(engine, g, "Number"));
    for (const auto& k : kKeys) {
        if (!setNumber(engine, key, k.name, k.value)) {
            return 0;
        }
    }
    for (const auto& k : kMath) {
        if (!setNumber(engine, math, k.name, k.value)) {
            return 0;
        }
    }
    if (addClass(engine, math, "sqrt", CLASS_MATH_SQRT, true) == nullptr ||
        !setNumber(engine, number, "MAX_VALUE", kNumberMaxValue) ||
        !setNumber(engine, number, "MIN_VALUE", std::numeric_limits<double>::denorm_min()) ||
        !qv_scriptSetProperty(engine, number, "NaN", qv_scriptNaN()) ||
        !qv_scriptSetProperty(engine, number, "NEGATIVE_INFINITY", qv_scriptNegInfinity()) ||
        !qv_scriptSetProperty(engine, number, "POSITIVE_INFINITY", qv_scriptInfinity()) ||
        !buildCapabilities(engine, caps)) {
        return 0;
    }
    ScriptValue mc = qv_scriptGetOwnProperty(engine, g, "MovieClip");
    return qv_scriptSetProperty(engine, engine->root, "__proto__", mc);
}

}  // namespace

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------

ScriptEngineContext* qv_scriptCreateEngine(EngineHandle* handle, VgI* vgi)
{
    auto* engine = static_cast<ScriptEngineContext*>(qv_knlMalloc(handle, sizeof(ScriptEngineContext)));
    if (engine == nullptr) {
        return nullptr;
    }
    std::memset(engine, 0, sizeof *engine);
    engine->heap = handle;
    engine->allocCtx = handle;
    engine->vgi = vgi;
    engine->startTime = qv_knlGetTickCount(handle);
    qv_scriptSeedRandom(engine, engine->startTime);
    engine->currentEventId = kActionNoEvent;
    engine->nextTimerId = 1;
    if (!typed_list_init(handle, &engine->timers) || !typed_list_init(handle, &engine->clearedTimers) ||
        !typed_list_init(handle, &engine->loadInitClips)) {
        typed_list_destroy(&engine->timers);
        typed_list_destroy(&engine->clearedTimers);
        qv_knlFree(handle, engine);
        return nullptr;
    }
    if (vgi != nullptr && vgi->parser != nullptr) {
        qva_cacheSetParseScript(vgi->parser, engine);
    }
    if (!qv_scriptInitGlobals(engine)) {
        qv_scriptTeardown(engine);
        qv_knlFree(handle, engine);
        return nullptr;
    }
    return engine;
}

int qv_scriptInitGlobals(ScriptEngineContext* engine)
{
    uint8_t version = slotVersion(engine, rootSlot(engine));
    if (!qv_scriptCoreInit(engine, engine->heap, version)) {
        return 0;
    }
    if (!qv_scriptQueueCreate(engine, &engine->queue1) || !qv_scriptQueueCreate(engine, &engine->queue2)) {
        return 0;
    }
    engine->root = qv_scriptNewObject(engine, CLASS_OBJECT_CONSTRUCTOR);
    engine->global = qv_scriptNewObject(engine, CLASS_OBJECT_CONSTRUCTOR);
    if (engine->root == nullptr || engine->global == nullptr) {
        return 0;
    }
    engine->root->classId = CLASS_MOVIECLIP;
    engine->root->refCount = kScriptPinnedCount;
    engine->global->refCount = kScriptPinnedCount;
    ScriptValue root = engine->root;
    if (!setGlobal(engine, "_global", engine->global) || !setGlobal(engine, "/", root) ||
        !setGlobal(engine, "_root", root) || !setGlobal(engine, "_level", root) ||
        !setGlobal(engine, "_level0", root) || !setGlobal(engine, "_flash0", root) ||
        !setGlobal(engine, "Infinity", qv_scriptInfinity()) || !setGlobal(engine, "NaN", qv_scriptNaN())) {
        return 0;
    }
    char versionText[32];
    std::snprintf(versionText, sizeof versionText, "%s %d,%d,%d,%d", "OEM", 8, 0, 55, 0);
    // The store takes the text only when it succeeds.
    char* versionCopy = qv_scriptStrDup(engine->allocCtx, versionText);
    if (versionCopy == nullptr || !qv_scriptSetProperty(engine, engine->root, "$version", versionCopy)) {
        qv_knlFree(engine->allocCtx, versionCopy);
        return 0;
    }
    if (version >= kSwfVersionGlobals && !buildClasses(engine)) {
        return 0;
    }
    engine->utf8 = version >= kSwfVersionUtf8 ? 1 : 0;
    engine->currentEventId = kActionNoEvent;
    return 1;
}

void qv_scriptTeardown(ScriptEngineContext* engine)
{
    if (engine->thrown) {
        dropThrown(engine);
    }
    // Loads never issued hold counts on their objects: they go before the objects are swept.
    qv_scriptIssuePendingLoads(engine, 0);
    qv_scriptQueueFree(engine, &engine->queue1);
    qv_scriptQueueFree(engine, &engine->queue2);
    qv_scriptFreeListenerLists(engine);
    qv_scriptFreeTimerList(engine, &engine->timers);
    qv_scriptFreeTimerList(engine, &engine->clearedTimers);
    typed_list_destroy(&engine->timers);
    typed_list_destroy(&engine->clearedTimers);
    if (engine->originName != nullptr) {
        qv_knlFree(engine->allocCtx, engine->originName);
        engine->originName = nullptr;
    }
    qv_scriptCoreTeardown(engine);
    typed_list_destroy(&engine->loadInitClips);
    engine->loadInitPending = 0;
}

void qv_scriptDestroyEngine(ScriptEngineContext* engine)
{
    if (engine == nullptr) {
        return;
    }
    EngineHandle* heap = engine->heap;
    qv_scriptTeardown(engine);
    if (engine->vgi != nullptr) {
        engine->vgi->pool = nullptr;
        qv_knlFree(heap, engine->vgi);
    }
    qv_knlFree(heap, engine);
}

// ---------------------------------------------------------------------------
// Queues
// ---------------------------------------------------------------------------

int qv_scriptQueueCreate(ScriptEngineContext* engine, ActionQueue* q)
{
    std::memset(q, 0, sizeof *q);
    if (!typed_list_init(engine->allocCtx, &q->levels)) {
        return 0;
    }
    return appendLevels(engine, q, kQueueLevelsStep);
}

void qv_scriptQueueFree(ScriptEngineContext* engine, ActionQueue* q)
{
    if (q->levels.sentinel == nullptr) {
        return;
    }
    while (!typed_list_isEmpty(&q->levels)) {
        typed_list_seek(&q->levels, TYPED_LIST_HEAD, 0);
        auto* level = static_cast<ContextLevel*>(typed_list_remove(&q->levels));
        while (!typed_list_isEmpty(&level->contexts)) {
            typed_list_seek(&level->contexts, TYPED_LIST_HEAD, 0);
            auto* c = static_cast<ActionContext*>(typed_list_remove(&level->contexts));
            unlist(c);
            qv_scriptFreeContext(engine, c);
            qv_knlFree(engine->allocCtx, c);
        }
        qv_scriptActivationFree(engine, level->spareActivation);
        qv_knlFree(engine->allocCtx, level->recordIndex);
        typed_list_destroy(&level->contexts);
        qv_knlFree(engine->allocCtx, level);
    }
    typed_list_destroy(&q->levels);
    qv_knlFree(engine->allocCtx, q->levelIndex);
    std::memset(q, 0, sizeof *q);
}

int qv_scriptProcessGrowLevels(ScriptEngineContext* engine, ActionQueue* q)
{
    if (q->currentLevel + 3 < q->capacity) {
        return 1;
    }
    return appendLevels(engine, q, kQueueLevelsStep);
}

namespace {

// An engine record that was never made (no heap) has no queues: the display list's calls
// queue nothing there and do not fail.
bool engineMade(const ScriptEngineContext* engine)
{
    return engine != nullptr && engine->heap != nullptr;
}

}  // namespace

int qv_scriptQueueActionBlock(ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip,
                              int32_t mode, uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone,
                              uint32_t blockStart, uint8_t slot, ByteStream* codeSource)
{
    if (!engineMade(engine)) {
        return 1;
    }
    ScriptObject* self = clip != nullptr ? qv_scriptGetClipObject(engine, clip) : engine->root;
    ActionContext* c = qv_scriptProcessPushContext(engine, mode, length, blockStart, ownsCode, clip,
                                                   kActionKindBlock, nullptr, self, &engine->queue2,
                                                   updateAfterEventAllowed, runWhenClipGone);
    if (c == nullptr) {
        return 0;
    }
    c->movieSlot = slot;
    c->swfVersion = slotVersion(engine, slot);
    c->codeSource = codeSource;
    return 1;
}

int qv_scriptQueueInitActionBlock(ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip,
                                  uint32_t blockStart)
{
    if (!engineMade(engine)) {
        return 1;
    }
    ScriptObject* self = clip != nullptr ? qv_scriptGetClipObject(engine, clip) : engine->root;
    ActionContext* c = qv_scriptProcessPushContext(engine, 4, length, blockStart, ownsCode, clip,
                                                   kActionKindBlock, nullptr, self, &engine->queue2, 0, 0);
    if (c == nullptr) {
        return 0;
    }
    c->movieSlot = clip != nullptr ? clip->slot : rootSlot(engine);
    c->swfVersion = slotVersion(engine, c->movieSlot);
    return 1;
}

int qv_scriptQueueClipEvent(ScriptEngineContext* engine, Actor* clip, void* keyRecord, int32_t kind)
{
    if (!engineMade(engine)) {
        return 1;
    }
    ActionContext* c = qv_scriptProcessPushContext(engine, kind == -2 ? 5 : 1, 0, 0, 0, clip,
                                                   kActionKindClipEvent, nullptr, nullptr,
                                                   engine->currentQueue, 0, kind == 17 ? 1 : 0);
    if (c == nullptr) {
        return 0;
    }
    c->eventClip = clip;
    c->clipEventKind = kind;
    c->keyRecord = (kind == 4 || kind == 5) && keyRecord != nullptr ? static_cast<uint8_t*>(keyRecord) + 8 : nullptr;
    return 1;
}

int qv_scriptQueueLoadInit(ScriptEngineContext* engine, Actor* clip)
{
    if (!engineMade(engine) || clip == nullptr) {
        return 1;
    }
    if (!typed_list_append(&engine->loadInitClips, clip)) {
        return 0;
    }
    engine->loadInitPending = 1;
    return 1;
}

int qv_scriptDeliverLoadInit(ScriptEngineContext* engine)
{
    if (!engineMade(engine) || !engine->loadInitPending) {
        return 0;
    }
    int queued = 0;
    TypedList* list = &engine->loadInitClips;
    while (!typed_list_isEmpty(list)) {
        typed_list_seek(list, TYPED_LIST_HEAD, 0);
        auto* clip = static_cast<Actor*>(typed_list_remove(list));
        if (!qv_scriptIsClipCurrent(clip)) {
            continue;
        }
        auto* loader = static_cast<ScriptObject*>(clip->loadInitTarget);
        clip->loadInitTarget = nullptr;
        clip->loadInitPending = 0;
        if (loader != nullptr && qv_scriptOnLoadInit(engine, loader, clip) == 1) {
            queued = 1;
        }
    }
    engine->loadInitPending = 0;
    return queued;
}

// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

void qv_scriptDetachContext(ActionContext* context)
{
    context->kind = kActionKindSkip;
    context->listed = 0;
}

namespace {

// Adds to one counter without passing the limit (nor wrapping): the next fetch then counts the
// one action that ends the context. A counter already past the limit stays as it is.
void chargeCounter(ActionContext* c, size_t actions)
{
    if (c->actionCounter < kActionLimit) {
        const uint32_t room = kActionLimit - c->actionCounter;
        c->actionCounter += actions < room ? static_cast<uint32_t>(actions) : room;
    }
}

}  // namespace

void qv_scriptChargeActions(ScriptEngineContext* engine, size_t actions)
{
    ActionContext* c = engine->currentContext;
    if (c == nullptr || c == &engine->baseContext) {
        return;  // no script runs: nothing to end
    }
    chargeCounter(c, actions);
    if (c->callRoot != nullptr) {
        chargeCounter(c->callRoot, actions);
    }
}

int qv_scriptResetContext(ActionContext* c)
{
    std::memset(c, 0, sizeof *c);
    c->eventId = kActionNoEvent;
    return 1;
}

void qv_scriptFreeContext(ScriptEngineContext* engine, ActionContext* c)
{
    qv_scriptActivationFree(engine, freeContext(engine, c));
}

namespace {

// qv_scriptFreeContext that hands back the context's activation record, emptied, or null.
ActivationRecord* freeContext(ScriptEngineContext* engine, ActionContext* c)
{
    if (!c->localsMade) {
        return nullptr;
    }
    ScriptHeap heap = engine->allocCtx;
    if (c->capturedScope != nullptr) {
        vhashtable_IterReset(&c->locals);
        for (PropertySlot* p = vhashtable_IterNext(&c->locals); p != nullptr; p = vhashtable_IterNext(&c->locals)) {
            qv_scriptSetTableProperty(engine, &c->capturedScope->locals, p->name,
                                      qv_scriptCopyValue(engine, p->value));
        }
        qv_scriptScopeRelease(engine, c->capturedScope);
        c->capturedScope = nullptr;
    }
    if (c->activation != nullptr) {
        qv_scriptActivationClearLocals(engine, c);
    } else {
        vhashtable_Clear(engine, &c->locals);
    }
    if (c->ownsCode) {
        qv_knlFree(heap, c->codeCopy);
    }
    if (c->constantPool != nullptr) {
        uint32_t* word = reinterpret_cast<uint32_t*>(c->constantPool) - 2;
        if (*word == 0) {
            for (uint16_t i = 0; i < c->constantPoolCount; ++i) {
                qv_knlFree(heap, c->constantPool[i]);
            }
            qv_knlFree(heap, word);
        } else {
            *word -= 1;
        }
    }
    if (c->registers != nullptr) {
        for (uint8_t i = 0; i < c->registerCount; ++i) {
            ScriptValue v = c->registers[i];
            c->registers[i] = qv_scriptUndefined();
            qv_scriptUnrefRelease(engine, v);
        }
        if (c->registers != qv_scriptActivationRegisters(c, c->registerCount)) {
            qv_knlFree(heap, c->registers);
        }
        c->registers = nullptr;
    }
    while (c->tryRecord != nullptr) {
        TryRecord* t = c->tryRecord;
        c->tryRecord = t->outer;
        qv_knlFree(heap, t->catchName);
        qv_knlFree(heap, t);
    }
    if (c->withStack != nullptr) {
        for (int32_t i = c->withDepth - 1; i >= 0; --i) {
            ScriptValue s = c->withStack[i].scope;
            if (qv_scriptIsObject(engine, s)) {
                qv_scriptObjectUnref(engine, static_cast<ScriptObject*>(s));
                qv_scriptReleaseValue(engine, s);
            }
        }
        qv_knlFree(heap, c->withStack);
        c->withStack = nullptr;
        c->withDepth = 0;
    }
    if (c->savedArgs != nullptr) {
        qv_scriptProcessFreeArgs(engine, c->savedArgCount, c->savedArgs, nullptr, nullptr);
        c->savedArgs = nullptr;
    }
    if (c->function != nullptr) {
        ScriptFunction* f = c->function;
        c->function = nullptr;
        qv_scriptValueUnref(engine, f);
        qv_scriptReleaseValue(engine, f);
    }
    c->localsMade = 0;
    ActivationRecord* record = c->activation;
    c->activation = nullptr;
    return record;
}

}  // namespace

void qv_scriptProcessFreeArgs(ScriptEngineContext* engine, uint32_t count, ScriptValue* args, ScriptValue a,
                              ScriptValue b)
{
    for (uint32_t i = 0; i < count; ++i) {
        qv_scriptUnrefRelease(engine, args[i]);
    }
    if (count > 0) {
        qv_knlFree(engine->allocCtx, args);
    }
    if (a != nullptr) {
        qv_scriptReleaseValue(engine, a);
    }
    qv_scriptReleaseValue(engine, b);
}

int qv_scriptProcessClearLevel(ScriptEngineContext* engine, ContextLevel* level)
{
    freeLevelContexts(engine, level);
    qv_scriptProcessEndSort(engine, level);
    return 1;
}

void qv_scriptProcessBeginSort(ScriptEngineContext* engine, ContextLevel* level, ScriptFunction* comparator,
                               ScriptObject* array)
{
    qv_scriptRetainArrayElements(engine, array);
    qv_scriptObjectRef(engine, array);
    qv_scriptValueRef(engine, comparator);
    level->sortComparator = comparator;
    level->sortArray = array;
    level->sortI = 0;
    level->sortK = 0;
    level->sortJ = 1;
}

void qv_scriptProcessEndSort(ScriptEngineContext* engine, ContextLevel* level)
{
    ScriptFunction* comparator = level->sortComparator;
    ScriptObject* array = level->sortArray;
    level->sortComparator = nullptr;
    level->sortArray = nullptr;
    level->sortI = level->sortJ = level->sortK = 0;
    if (array != nullptr) {
        qv_scriptDropArrayElements(engine, array);
        qv_scriptObjectUnref(engine, array);
        qv_scriptReleaseValue(engine, array);
    }
    if (comparator != nullptr) {
        qv_scriptValueUnref(engine, comparator);
        qv_scriptReleaseValue(engine, comparator);
    }
}

ActionContext* qv_scriptProcessPushContext(ScriptEngineContext* engine, int32_t mode, uint32_t length,
                                           uint32_t blockStart, uint8_t ownsCode, Actor* clip, int32_t kind,
                                           ScriptFunction* function, ScriptValue thisValue, ActionQueue* queue,
                                           uint8_t updateAfterEventAllowed, uint8_t runWhenClipGone)
{
    if (queue == nullptr) {
        queue = engine->currentQueue;
    }
    if (clip != nullptr) {
        qv_scriptMarkClipCurrent(clip);
    }
    if (mode >= 2 && !qv_scriptProcessGrowLevels(engine, queue)) {
        return nullptr;
    }
    int32_t index = queue->currentLevel;
    switch (mode) {
        case 1: index = 0; break;
        case 2: index = queue->currentLevel + 1; break;
        case 3: index = queue->currentLevel + 3; break;
        case 4: index = queue->currentLevel + 2; break;
        case 5: index = queue->currentLevel + 1; break;
        default: break;
    }
    if (index >= queue->capacity && !appendLevels(engine, queue, kQueueLevelsStep)) {
        return nullptr;
    }
    ContextLevel* level = levelAt(queue, index);
    if (level == nullptr) {
        return nullptr;
    }
    if (level->count >= level->capacity) {
        uint16_t add = level->capacity == 0 ? 1 : kLevelRecordsStep;
        if (level->indexed == level->capacity) {
            ActionContext** index = grownIndex(engine, level->recordIndex, level->indexed,
                                               static_cast<uint32_t>(level->capacity + add));
            if (index == nullptr) {
                return nullptr;
            }
            level->recordIndex = index;
        }
        for (uint16_t i = 0; i < add; ++i) {
            auto* rec = static_cast<ActionContext*>(qv_knlMalloc(engine->allocCtx, sizeof(ActionContext)));
            if (rec == nullptr) {
                return nullptr;
            }
            qv_scriptResetContext(rec);
            if (!typed_list_append(&level->contexts, rec)) {
                qv_knlFree(engine->allocCtx, rec);
                return nullptr;
            }
            if (level->indexed == level->capacity) {
                level->recordIndex[level->indexed++] = rec;
            }
            level->capacity = static_cast<uint16_t>(level->capacity + 1);
        }
    }
    auto* c = contextAt(level, level->count);
    qv_scriptResetContext(c);
    c->length = length;
    c->blockStart = blockStart;
    c->ownsCode = ownsCode;
    c->kind = kind;
    c->function = function;
    c->thisValue = thisValue;
    c->updateAfterEventAllowed = updateAfterEventAllowed;
    c->runWhenClipGone = runWhenClipGone;
    c->ownerId = kActionOwnerNone;
    c->registeredClip = clip;
    c->target = clip;
    c->superObject = qv_scriptUndefined();
    c->movieSlot = clip != nullptr ? clip->slot : rootSlot(engine);
    c->swfVersion = slotVersion(engine, c->movieSlot);
    if (kind > kActionKindClipEvent && function != nullptr && function->constantPool != nullptr) {
        c->constantPool = function->constantPool;
        c->constantPoolCount = function->constantCount;
        reinterpret_cast<uint32_t*>(function->constantPool)[-2] += 1;
    }
    if (kind != kActionKindClipEvent) {
        // A call's record fits its fixed locals, its parameters and as many arguments.
        uint32_t params = function != nullptr ? function->paramCount : 0;
        ActivationRecord* record = qv_scriptActivationTake(
            engine, &level->spareActivation, kind == kActionKindBlock ? kBlockLocals : kCallLocals + params,
            function != nullptr ? function->registerCount : 0, params);
        if (record == nullptr) {
            return nullptr;
        }
        // Locals compare names by the running movie's rules (exact from version 7).
        qv_scriptActivationAttach(c, record, c->swfVersion);
        if (kind == kActionKindBlock) {
            ScriptObject* self = clip != nullptr ? qv_scriptGetClipObject(engine, clip) : engine->root;
            if (!setLocal(engine, c, "this", self) ||
                !setLocal(engine, c, "_root", clip != nullptr ? qv_scriptOwnerClipObject(engine, clip) : engine->root) ||
                (clip != nullptr && !setLocal(engine, c, "_parent", parentObject(engine, clip))) ||
                !setLocal(engine, c, "_global", engine->global)) {
                qv_scriptFreeContext(engine, c);
                qv_scriptResetContext(c);
                return nullptr;
            }
        }
    }
    // Listed with its clip, so that freeing the clip before the context runs makes it skip.
    if (clip != nullptr && clip->actionContexts.sentinel != nullptr) {
        if (!typed_list_append(&clip->actionContexts, c)) {
            qv_scriptFreeContext(engine, c);
            qv_scriptResetContext(c);
            return nullptr;
        }
        c->listed = 1;
    }
    // A call made by a running script counts toward its caller's limit as well.
    ActionContext* caller = engine->currentContext;
    if (mode == 2 && caller != nullptr && caller != &engine->baseContext) {
        c->callRoot = caller->callRoot != nullptr ? caller->callRoot : caller;
    }
    level->count = static_cast<uint16_t>(level->count + 1);
    if (mode == 2) {
        queue->currentLevel = static_cast<int16_t>(index);
    }
    if (mode >= 2) {
        engine->newContext = 1;
    }
    return c;
}

// ---------------------------------------------------------------------------
// Run loop
// ---------------------------------------------------------------------------

int32_t qv_scriptProcessRun(ScriptEngineContext* engine, int32_t queueSelector, int32_t popAll)
{
    if (queueSelector == 0) {
        engine->currentQueue = &engine->queue1;
    } else if (queueSelector == 1) {
        engine->currentQueue = &engine->queue2;
    }
    ActionQueue* q = engine->currentQueue;
    engine->returnFlag = 0;
    engine->newContext = 0;
    engine->nestedFrameActions = 0;
    qv_byteCodeInitReader(&engine->reader, engine);
    int32_t result = 1;
    if (!fireTimers(engine)) {
        result = 0;
    }
    int32_t index = result ? q->currentLevel + 3 : -1;
    while (index >= 0) {
        if (index > kLevelLimit) {
            QV_ASSERT(kModule, 649);
            // The suspended and waiting contexts are dropped with the failure reported.
            qv_knlTrace(engine->heap, "Script depth limit reached; the script ends.\n");
            for (int32_t i = 0; i < q->capacity; ++i) {
                qv_scriptProcessClearLevel(engine, levelAt(q, i));
            }
            break;
        }
        q->currentLevel = static_cast<int16_t>(index);
        if (index >= q->capacity && !appendLevels(engine, q, kQueueLevelsStep)) {
            result = 0;
            break;
        }
        ContextLevel* level = levelAt(q, index);
        engine->newContext = 0;
        bool goUp = false;
        while (level->next < level->count) {
            auto* c = contextAt(level, level->next);
            if (c->kind == kActionKindSkip || c->ownerId == 0) {
                level->next++;
                continue;
            }
            unlist(c);
            if (c->kind == kActionKindClipEvent) {
                // The clip's handler for the event turns the context into a handler call; an
                // event with no handler (no code) is done, a failure drops it.
                if (!qv_scriptInvokeClipEvent(engine, c) || c->kind == kActionKindClipEvent ||
                    (c->length == 0 && !isMethodValueCall(c))) {
                    level->next++;
                    if (engine->newContext) {
                        // A registered class's constructor, started on a new level above.
                        goUp = true;
                        break;
                    }
                    continue;
                }
            }
            // Frame code of a clip that was removed meanwhile does not run (an unload block does).
            if (c->kind == kActionKindBlock && c->target != nullptr && !c->runWhenClipGone &&
                (qv_scriptGetClipObject(engine, c->target) == nullptr || c->target->destroyed != 0)) {
                level->next++;
                continue;
            }
            attachRegisteredClass(engine, c);
            if (!startStream(engine, c)) {
                level->next++;
                continue;
            }
            if (!(isMethodValueCall(c) ? runMethodValue(engine, c) : runActions(engine, c))) {
                result = 0;
                break;
            }
            if (engine->newContext) {
                goUp = true;
                break;
            }
            if (!endContext(engine, c, index == 0)) {
                result = 0;
                break;
            }
            level->next++;
            engine->currentContext = &engine->baseContext;
            if (engine->newContext) {
                goUp = true;
                break;
            }
        }
        if (result == 0) {
            break;
        }
        if (!goUp && level->sortComparator != nullptr && level->sortArray != nullptr) {
            if (!continueSort(engine, level)) {
                result = 0;
                break;
            }
            goUp = engine->newContext != 0;
            if (!goUp) {
                index -= 1;
                continue;
            }
        }
        if (goUp) {
            if (!qv_scriptProcessGrowLevels(engine, q)) {
                result = 0;
                break;
            }
            index = q->currentLevel + 3;
            continue;
        }
        qv_scriptProcessClearLevel(engine, level);
        index -= 1;
        // Loaded movies that finished their first frame get their onLoadInit calls in
        // this same run, after everything else.
        if (index < 0 && qv_scriptDeliverLoadInit(engine)) {
            index = 0;
        }
    }
    if (popAll) {
        while (engine->stackCount > 0) {
            qv_scriptReleaseValue(engine, qv_scriptStackPop(engine));
        }
    }
    q->currentLevel = 0;
    engine->currentTarget = nullptr;
    engine->currentContext = &engine->baseContext;
    engine->currentQueue = &engine->queue2;
    // A drag started or kept by the scripts that ran gives its clip the position it follows.
    if (result == 1 && engine->vgi != nullptr && engine->vgi->pool != nullptr && engine->vgi->pool->dragging != 0 &&
        qv_vgiUpdateDrag(engine->vgi) == 0) {
        return 0;
    }
    return result;
}
