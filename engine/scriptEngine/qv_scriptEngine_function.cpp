// Script functions: the function table, freeing, and the start of a call
// (qv_scriptInvokeFunction): the timeline and `this` of the call, the new action
// context, and its registers and locals (this, arguments, super, _root, _parent,
// _global, the parameters).
#include <cstdio>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"
#include "qva_stream.h"
#include "typed_list.h"

namespace {

constexpr size_t kIndexNameSize = 12;
constexpr uint8_t kSwfVersionTimelineRule = 6;

ScriptFunction* allocRecord(ScriptEngineContext* engine, uint16_t index) {
    ScriptFunction* f = static_cast<ScriptFunction*>(qv_scriptPoolAlloc(engine->functionPool));
    if (!f) return nullptr;
    f->tag[0] = kScriptTag0;
    f->tag[1] = kScriptTag1;
    f->tag[2] = kScriptTag2;
    f->tag[3] = VT_FUNCTION;
    f->index = index;
    return f;
}

void freeScope(ScriptEngineContext* engine, ScopeRecord* s) {
    typed_list_removeItem(&engine->scopeRecords, s);
    vhashtable_Clear(engine, &s->locals);
    qv_knlFree(engine->allocCtx, s);
}

ScriptObject* asObject(ScriptEngineContext* engine, ScriptValue v) {
    return qv_scriptValueType(engine, v) == VT_OBJECT ? static_cast<ScriptObject*>(v) : nullptr;
}

// Stores a copy of v in the next register (preload) or in the named local.
// 1, or 0 when memory ran out.
struct Activation {
    ScriptEngineContext* engine;
    ActionContext* ctx;
    uint32_t nextRegister;
};

int storeRegister(Activation& a, uint32_t reg, ScriptValue v) {
    ScriptValue copy = qv_scriptCopyValue(a.engine, v ? v : qv_scriptUndefined());
    if (!copy) return 0;
    if (!qv_scriptSetRegister(a.engine, a.ctx->registers, copy, reg, a.ctx->registerCount)) {
        // A register beyond the count is ignored.
        qv_scriptValueRef(a.engine, copy);
        qv_scriptValueUnref(a.engine, copy);
        qv_scriptReleaseValue(a.engine, copy);
    }
    return 1;
}

int storeLocal(Activation& a, const char* name, ScriptValue v) {
    ScriptValue copy = qv_scriptCopyValue(a.engine, v ? v : qv_scriptUndefined());
    if (!copy) return 0;
    if (!qv_scriptSetTableProperty(a.engine, &a.ctx->locals, name, copy)) {
        qv_scriptReleaseValue(a.engine, copy);
        return 0;
    }
    return 1;
}

int place(Activation& a, uint8_t preload, const char* local, ScriptValue v) {
    if (preload) return storeRegister(a, a.nextRegister++, v);
    return storeLocal(a, local, v);
}

ScriptObject* parentObjectOf(ScriptEngineContext* engine, Actor* clip) {
    Actor* parent = qv_scriptClipParent(clip);
    if (!parent) return engine->root;
    return qv_scriptGetClipObject(engine, parent);
}

// The super value of a call whose super base is b (Algorithms of the activation).
ScriptValue computeSuper(ScriptEngineContext* engine, ScriptFunction* f, ScriptObject* b, ActionContext* ctx) {
    if (!b) return qv_scriptUndefined();
    ScriptObject* link = b->superLink;
    ScriptObject* l;
    if (link) {
        l = link;
    } else if (b->proxyFlag) {
        l = asObject(engine, qv_scriptGetOwnProperty(engine, b, "__proto__"));
    } else {
        l = b;
    }
    if (!l) {
        f->constructorMark = 0;
        return qv_scriptUndefined();
    }
    ScriptValue s = qv_scriptGetOwnProperty(engine, l, "__proto__");
    ScriptObject* so = asObject(engine, s);
    bool hadLink = link != nullptr;
    bool linkSet = false;
    if (so) {
        so->proxyFlag = 0;
        if (f->constructorMark && !hadLink) {
            b->superLink = l;
            linkSet = true;
        } else {
            so->proxied = b;
        }
    }
    if (!linkSet) b->superLink = (!f->constructorMark || hadLink) ? so : l;
    if ((!ctx->superObject || ctx->superObject == qv_scriptUndefined()) && b->superLink) {
        ctx->superObject = b->superLink;
    }
    f->constructorMark = 0;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Function table
// ---------------------------------------------------------------------------

ScriptFunction* qv_scriptAllocFunction(ScriptEngineContext* engine) {
    ScriptFunction* f = allocRecord(engine, kFunctionIndexNone);
    if (!f) return nullptr;
    uint16_t index;
    if (engine->functionCount >= engine->functionCapacity) {
        uint32_t cap = engine->functionCapacity ? engine->functionCapacity * 2u : kFunctionTableStart;
        // Indices 0xFFFE and 0xFFFF mark unregistered functions.
        if (cap > kFunctionIndexNative) cap = kFunctionIndexNative;
        if (cap <= engine->functionCapacity) {
            qv_scriptPoolFree(engine->functionPool, f);
            return nullptr;
        }
        size_t bytes = cap * sizeof(ScriptFunction*);
        ScriptFunction** table = static_cast<ScriptFunction**>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytes)));
        if (!table) {
            qv_scriptPoolFree(engine->functionPool, f);
            return nullptr;
        }
        std::memset(table, 0, bytes);
        if (engine->functionTable) {
            std::memcpy(table, engine->functionTable, engine->functionCapacity * sizeof(ScriptFunction*));
            qv_knlFree(engine->allocCtx, engine->functionTable);
        }
        engine->functionTable = table;
        index = engine->functionCount;
        engine->functionCapacity = static_cast<uint16_t>(cap);
    } else {
        index = 0;
        while (engine->functionTable[index]) ++index;
    }
    engine->functionTable[index] = f;
    f->index = index;
    engine->functionCount = static_cast<uint16_t>(engine->functionCount + 1);
    return f;
}

ScriptFunction* qv_scriptNewFunction(ScriptEngineContext* engine) {
    ScriptFunction* f = qv_scriptAllocFunction(engine);
    if (!f) return nullptr;
    if (!vhashtable_Init(engine->allocCtx, &f->props)) {
        engine->functionTable[f->index] = nullptr;
        engine->functionCount = static_cast<uint16_t>(engine->functionCount - 1);
        qv_scriptPoolFree(engine->functionPool, f);
        return nullptr;
    }
    f->props.swfVersion = qv_scriptRunningVersion(engine);
    return f;
}

ScriptFunction* qv_scriptNewUnregisteredFunction(ScriptEngineContext* engine, uint16_t index) {
    ScriptFunction* f = allocRecord(engine, index);
    if (!f) return nullptr;
    if (!vhashtable_Init(engine->allocCtx, &f->props)) {
        qv_scriptPoolFree(engine->functionPool, f);
        return nullptr;
    }
    f->props.swfVersion = qv_scriptRunningVersion(engine);
    return f;
}

void qv_scriptFreeFunctionParts(ScriptHeap heap, ScriptFunction* f) {
    qv_knlFree(heap, f->targetPath);
    f->targetPath = nullptr;
    qv_knlFree(heap, f->name);
    f->name = nullptr;
    if (f->paramNames) {
        for (uint16_t i = 0; i < f->paramCount; ++i) qv_knlFree(heap, f->paramNames[i]);
        qv_knlFree(heap, f->paramNames);
        f->paramNames = nullptr;
    }
    qv_knlFree(heap, f->paramRegisters);
    f->paramRegisters = nullptr;
    qv_knlFree(heap, f->body);
    f->body = nullptr;
    if (f->constantPool) {
        // The pool block carries its sharer count in the word before its entries.
        uintptr_t* countWord = reinterpret_cast<uintptr_t*>(f->constantPool) - 1;
        if (*countWord == 0) {
            for (uint16_t i = 0; i < f->constantCount; ++i) qv_knlFree(heap, f->constantPool[i]);
            qv_knlFree(heap, countWord);
        } else {
            --*countWord;
        }
        f->constantPool = nullptr;
    }
    qv_knlFree(heap, f->interfaces);
    f->interfaces = nullptr;
    if (f->bodyStream) {
        qva_streamClose(f->bodyStream);
        f->bodyStream = nullptr;
    }
}

void qv_scriptScopeRelease(ScriptEngineContext* engine, ScopeRecord* scope) {
    if (!scope) return;
    if (--scope->count != 0) return;
    if (ScopeRecord* parent = scope->parent) {
        if (--parent->count == 0) freeScope(engine, parent);
        scope->parent = nullptr;
    }
    freeScope(engine, scope);
}

void qv_scriptFreeFunction(ScriptEngineContext* engine, ScriptFunction* f) {
    qv_scriptFreeFunctionParts(engine->allocCtx, f);
    vhashtable_Clear(engine, &f->props);
    if (f->scope) {
        ScopeRecord* s = f->scope;
        f->scope = nullptr;
        qv_scriptScopeRelease(engine, s);
    }
    qv_scriptFreeAccessors(engine, &f->accessors);
    qv_scriptPoolFree(engine->functionPool, f);
}

void qv_scriptFreeFunctionAtEnd(ScriptEngineContext* engine, ScriptFunction* f) {
    qv_scriptFreeFunctionParts(engine->allocCtx, f);
    if (f->props.buckets) vhashtable_ClearAtEnd(engine, &f->props);
    qv_scriptFreeAccessorsAtEnd(engine, &f->accessors);
    f->scope = nullptr;  // scope records are freed by the engine teardown
    qv_scriptPoolFree(engine->functionPool, f);
}

// ---------------------------------------------------------------------------
// Starting a call
// ---------------------------------------------------------------------------

ActionContext* qv_scriptInvokeFunction(ScriptEngineContext* engine, int32_t levelChoice, int32_t mode,
                                       ScriptFunction* function, ScriptValue thisValue, Actor* clip,
                                       uint32_t argCount, ScriptValue* args, uint8_t updateAfterEventAllowed) {
    if (!function) return nullptr;
    uint8_t v = qv_scriptRunningVersion(engine);
    Actor* ctxClip = clip;
    Actor* actClip = clip;
    if (v >= kSwfVersionTimelineRule || mode != kActionKindClipMethod) {
        if (v < kSwfVersionTimelineRule) {
            // SWF 5: a function runs in the timeline that calls it.
            char* path = qv_scriptClipTargetPath(engine, clip);
            if (path) {
                qv_knlFree(engine->allocCtx, function->targetPath);
                function->targetPath = path;
            }
        }
        Actor* resolved = nullptr;
        if (function->targetPath && qv_scriptResolveTargetClip(engine, function->targetPath, &resolved)) {
            function->targetClip = resolved;
            ctxClip = resolved;
            actClip = (mode == kActionKindMethod || mode == kActionKindStatic) ? resolved : clip;
        } else {
            function->targetClip = clip;
        }
    }
    ScriptValue ctxThis = thisValue;
    ScriptObject* held = nullptr;
    switch (mode) {
        case kActionKindCall:
            if (!asObject(engine, thisValue)) ctxThis = qv_scriptGetClipObject(engine, ctxClip);
            break;
        case kActionKindMethod:
        case kActionKindClipMethod:
            held = asObject(engine, thisValue);
            break;
        case kActionKindConstruct:
            if (ScriptObject* o = asObject(engine, thisValue)) o->refCount = kScriptPinnedCount;
            break;
        case kActionKindStatic: {
            ctxThis = nullptr;
            if (qv_scriptValueType(engine, thisValue) == VT_FUNCTION) {
                ScriptFunction* tf = static_cast<ScriptFunction*>(thisValue);
                PropertySlot* ps = tf->props.buckets ? vhashtable_Lookup(&tf->props, "prototype") : nullptr;
                if (ps) held = asObject(engine, ps->value);
                ctxThis = held;
            }
            break;
        }
        default:
            break;
    }
    if (held) qv_scriptObjectRef(engine, held);
    ActionContext* ctx = qv_scriptProcessPushContext(engine, levelChoice, function->bodySize, function->codePosition, 0,
                                                     ctxClip, mode, function, ctxThis, engine->currentQueue,
                                                     updateAfterEventAllowed, 0);
    if (!ctx) {
        if (held) qv_scriptObjectUnref(engine, held);
        return nullptr;
    }
    if (!qv_scriptSetupActivation(engine, mode, function, thisValue, actClip, argCount, args, ctx)) return nullptr;
    return ctx;
}

int qv_scriptSetupActivation(ScriptEngineContext* engine, int32_t mode, ScriptFunction* f, ScriptValue thisValue,
                             Actor* clip, uint32_t argCount, ScriptValue* args, ActionContext* ctx) {
    if (!f || !ctx) return 0;
    uint8_t v = qv_scriptRunningVersion(engine);
    // 1. The function's timeline clip.
    Actor* timeline = nullptr;
    if (!(f->targetPath && qv_scriptResolveTargetClip(engine, f->targetPath, &timeline))) {
        timeline = clip;
        f->targetClip = clip;
    }
    // 2. The context holds the function.
    f->refCount = static_cast<uint16_t>(f->refCount + 1);
    // 3.-5. Root, this, super base and parent.
    ScriptValue root = qv_scriptOwnerClipObject(engine, clip);
    if (!root) root = qv_scriptUndefined();
    ScriptValue t;
    ScriptObject* b;
    if (mode == kActionKindCall || mode == kActionKindClipMethod) {
        t = qv_scriptGetClipObject(engine, clip);
        b = asObject(engine, thisValue);
    } else if (mode == kActionKindStatic) {
        t = thisValue;
        b = nullptr;
        if (qv_scriptValueType(engine, thisValue) == VT_FUNCTION) {
            ScriptFunction* tf = static_cast<ScriptFunction*>(thisValue);
            PropertySlot* ps = tf->props.buckets ? vhashtable_Lookup(&tf->props, "prototype") : nullptr;
            if (ps) b = asObject(engine, ps->value);
        }
    } else {
        t = thisValue;
        b = asObject(engine, thisValue);
    }
    if (!t) t = qv_scriptUndefined();
    ScriptValue parent = nullptr;
    if (v < kSwfVersionTimelineRule && mode == kActionKindClipMethod) {
        parent = clip ? static_cast<ScriptValue>(parentObjectOf(engine, clip)) : qv_scriptUndefined();
    } else {
        parent = timeline ? static_cast<ScriptValue>(parentObjectOf(engine, timeline)) : qv_scriptUndefined();
    }
    if (!parent) parent = root;
    // Locals table of the call.
    if (!ctx->localsMade) {
        if (!vhashtable_Init(engine->allocCtx, &ctx->locals)) return 0;
        ctx->locals.swfVersion = ctx->swfVersion;
        ctx->localsMade = 1;
    }
    // 6. Registers.
    if (f->registerCount) {
        size_t bytes = f->registerCount * sizeof(ScriptValue);
        ctx->registers = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytes)));
        if (!ctx->registers) return 0;
        for (uint32_t i = 0; i < f->registerCount; ++i) ctx->registers[i] = qv_scriptUndefined();
        ctx->registerCount = f->registerCount;
    }
    Activation a{engine, ctx, 1};
    // 7. this
    if (!f->suppressThis && !place(a, f->preloadThis, "this", t)) return 0;
    // 8. arguments
    ScriptObject* argsArray = nullptr;
    if (!f->suppressArguments) {
        argsArray = qv_scriptNewObject(engine, CLASS_ARRAY);
        if (!argsArray) return 0;
        // Held while it is filled so a failure can free it.
        qv_scriptObjectRef(engine, argsArray);
        int ok = 1;
        for (uint32_t i = 0; ok && i < argCount; ++i) {
            char name[kIndexNameSize];
            std::snprintf(name, sizeof name, "%u", i);
            ScriptValue c = qv_scriptCopyValue(engine, args[i] ? args[i] : qv_scriptUndefined());
            ok = c && qv_scriptSetProperty(engine, argsArray, name, c);
            if (!ok && c) qv_scriptReleaseValue(engine, c);
        }
        argsArray->value = static_cast<double>(argCount & 0xFFFF);
        ScriptValue caller = qv_scriptNull();
        if (engine->currentContext && engine->currentContext->function) caller = engine->currentContext->function;
        ok = ok && qv_scriptSetProperty(engine, argsArray, "callee", f) &&
             qv_scriptSetProperty(engine, argsArray, "caller", caller) &&
             place(a, f->preloadArguments, "arguments", argsArray);
        qv_scriptObjectUnref(engine, argsArray);
        if (!ok) {
            qv_scriptReleaseValue(engine, argsArray);
            return 0;
        }
    }
    // 9. super
    if (!f->suppressSuper) {
        ScriptValue s = computeSuper(engine, f, b, ctx);
        if (!place(a, f->preloadSuper, "super", s)) return 0;
    }
    // 10.-12. _root, _parent, _global
    if (!place(a, f->preloadRoot, "_root", root)) return 0;
    if (!place(a, f->preloadParent, "_parent", parent)) return 0;
    if (!place(a, f->preloadGlobal, "_global", engine->global ? engine->global : qv_scriptUndefined())) return 0;
    // 13. Parameters.
    for (uint16_t i = 0; i < f->paramCount; ++i) {
        uint8_t reg = f->paramRegisters ? f->paramRegisters[i] : 0;
        const char* pname = (f->paramNames && f->paramNames[i]) ? f->paramNames[i] : "";
        ScriptValue arg = i < argCount ? args[i] : qv_scriptUndefined();
        if (reg == 0) {
            if (!storeLocal(a, pname, arg)) return 0;
        } else {
            if (std::strcmp(pname, "arguments") == 0) arg = argsArray ? argsArray : qv_scriptUndefined();
            if (!storeRegister(a, reg, arg)) return 0;
        }
    }
    return 1;
}
