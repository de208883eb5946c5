// Script functions: the function table, freeing, and the start of a call
// (qv_scriptInvokeFunction): the timeline and `this` of the call, the new action
// context, and its registers and locals (this, arguments, super, _root, _parent,
// _global, the parameters).
#include <cstdio>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptActions.h"
#include "qv_scriptActivation.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"
#include "qva_stream.h"
#include "typed_list.h"

namespace {

constexpr uint8_t kSwfVersionTimelineRule = 6;
// Locals of a call before its parameters: this, arguments, super, _root, _parent, _global.
constexpr uint32_t kCallLocals = 6;
constexpr uint32_t kHashThis = vhashtable_HashOf("this");
constexpr uint32_t kHashArguments = vhashtable_HashOf("arguments");
constexpr uint32_t kHashSuper = vhashtable_HashOf("super");
constexpr uint32_t kHashRoot = vhashtable_HashOf("_root");
constexpr uint32_t kHashParent = vhashtable_HashOf("_parent");
constexpr uint32_t kHashGlobal = vhashtable_HashOf("_global");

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
    // The locals table was empty when the activation began: the fixed names go straight into
    // slots of the activation record.
    bool fresh;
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

// A copy of v in the local `name` (a text that lives as long as the locals: a constant or a
// parameter name of the running function; `hash` is its bucket index). A name already there
// (a parameter named like a fixed local, under the table's case rule) gets the value in its
// slot. `fixed`: one of the fixed locals, distinct and first in an empty table.
int storeLocal(Activation& a, const char* name, uint32_t hash, ScriptValue v, bool fixed = false) {
    ScriptEngineContext* engine = a.engine;
    if (!v) v = qv_scriptUndefined();
    if (!a.fresh) {
        ScriptValue copy = qv_scriptCopyValue(engine, v);
        if (!copy) return 0;
        if (!qv_scriptSetTableProperty(engine, &a.ctx->locals, name, copy)) {
            qv_scriptReleaseValue(engine, copy);
            return 0;
        }
        return 1;
    }
    vhashtable* t = &a.ctx->locals;
    PropertySlot* s = fixed ? nullptr : vhashtable_LookupHashed(t, name, hash);
    ValueType kind = qv_scriptValueType(engine, v);
    // Texts and numbers are copied; objects and functions gain the slot's count.
    ScriptValue copy = kind == VT_TEXT || kind == VT_NUMBER ? qv_scriptCopyValue(engine, v) : v;
    if (!copy) return 0;
    if (s) {
        if (!qv_scriptSetSlotValue(engine, s, copy)) {
            qv_scriptReleaseValue(engine, copy);
            return 0;
        }
        return 1;
    }
    s = qv_scriptActivationSlot(engine, a.ctx, name, fixed);
    if (!s) {
        qv_scriptReleaseValue(engine, copy);
        return 0;
    }
    // What qv_scriptSetSlotValue does for a new slot.
    s->value = copy;
    if (kind == VT_OBJECT) {
        qv_scriptObjectRef(engine, static_cast<ScriptObject*>(copy));
    } else if (kind == VT_FUNCTION) {
        auto* f = static_cast<ScriptFunction*>(copy);
        f->refCount = static_cast<uint32_t>(f->refCount + 1);
    }
    vhashtable_InsertHashed(t, hash, s);
    return 1;
}

// The fixed locals (this, arguments, super, _root, _parent, _global) are distinct and come
// first: no lookup.
int place(Activation& a, uint8_t preload, const char* local, uint32_t hash, ScriptValue v) {
    if (preload) return storeRegister(a, a.nextRegister++, v);
    return storeLocal(a, local, hash, v, true);
}

// The suppress-arguments byte of a function also keeps what the scan below found (the flag
// itself is its lowest bit).
constexpr uint8_t kArgumentsSuppressed = 0x01;
constexpr uint8_t kArgumentsScanned = 0x02;
constexpr uint8_t kArgumentsUnnamed = 0x04;
constexpr uint32_t kScanTargets = 64;

constexpr char kArgumentsName[] = "arguments";
constexpr size_t kArgumentsLength = sizeof kArgumentsName - 1;

// The text holds "arguments" in any case (a name, a path or a part of one).
bool namesArguments(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + kArgumentsLength <= n; ++i) {
        size_t k = 0;
        while (k < kArgumentsLength && caseFoldTable[p[i + k]] == static_cast<uint8_t>(kArgumentsName[k])) ++k;
        if (k == kArgumentsLength) return true;
    }
    return false;
}

bool textNamesArguments(const char* t) {
    return t && namesArguments(reinterpret_cast<const uint8_t*>(t), std::strlen(t));
}

// Actions that take a variable name from the top of the stack, and those that take it from
// under a value.
bool takesNameOnTop(uint8_t code) {
    switch (code) {
        case 0x1C:  // GetVariable
        case 0x3B:  // Delete2
        case 0x3D:  // CallFunction
        case 0x40:  // NewObject
        case 0x41:  // DefineLocal2
        case 0x46:  // Enumerate
            return true;
        default:
            return false;
    }
}
bool takesNameUnderValue(uint8_t code) { return code == 0x1D || code == 0x3C; }  // SetVariable, DefineLocal

struct BodyScan {
    const uint8_t* b;
    uint32_t n;
    uint32_t targets[kScanTargets];
    uint32_t targetCount = 0;
    bool addTarget(int64_t t) {
        if (t < 0 || t > static_cast<int64_t>(n) + 1) return false;
        if (targetCount == kScanTargets) return false;
        targets[targetCount++] = static_cast<uint32_t>(t);
        return true;
    }
    bool isTarget(uint32_t at) const {
        for (uint32_t i = 0; i < targetCount; ++i) {
            if (targets[i] == at) return true;
        }
        return false;
    }
    uint16_t u16(uint32_t at) const { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
    // The end of the text at `at`, when it ends before `end`.
    bool skipText(uint32_t* at, uint32_t end) const {
        while (*at < end && b[*at] != 0) ++*at;
        if (*at >= end) return false;
        ++*at;
        return true;
    }
};

// The jump targets and block starts of the body (where the stack is not what the action
// before left). 0 when the body is not a plain sequence of whole actions.
bool collectTargets(BodyScan& s) {
    for (uint32_t at = 0; at < s.n;) {
        uint8_t code = s.b[at];
        if (code < 0x80) {
            ++at;
            continue;
        }
        if (at + 3 > s.n) return false;
        uint32_t data = at + 3;
        uint32_t next = data + s.u16(at + 1);
        if (next > s.n) return false;
        switch (code) {
            case 0x99:  // Jump
            case 0x9D:  // If
                if (next - data != 2 || !s.addTarget(static_cast<int64_t>(next) + static_cast<int16_t>(s.u16(data)))) {
                    return false;
                }
                break;
            case 0x9B:    // DefineFunction
            case 0x8E: {  // DefineFunction2: the header must end where the action does
                bool two = code == 0x8E;
                uint32_t p = data;
                if (!s.skipText(&p, next) || p + 2 > next) return false;
                uint32_t params = s.u16(p);
                p += 2;
                if (two) p += 3;
                for (uint32_t i = 0; i < params; ++i) {
                    if (two) ++p;
                    if (p > next || !s.skipText(&p, next)) return false;
                }
                if (p + 2 != next) return false;
                uint32_t end = next + s.u16(p);
                if (end > s.n || !s.addTarget(next) || !s.addTarget(end)) return false;
                break;
            }
            case 0x8F: {  // Try: its catch and finally blocks are entered from anywhere in it
                if (next - data < 7) return false;
                uint32_t catchStart = next + s.u16(data + 1);
                uint32_t finallyStart = catchStart + s.u16(data + 3);
                if (!s.addTarget(catchStart) || !s.addTarget(finallyStart)) return false;
                break;
            }
            default:
                break;
        }
        at = next;
    }
    return true;
}

// 1 when nothing the function runs can ask for its `arguments` local: every variable name an
// action takes is pushed as a literal by the Push just before it (with no jump landing in
// between), and no text of the body, no constant it pushes and no parameter name holds
// "arguments". Inner functions are part of the body, so what they can ask is covered too.
bool cannotNameArguments(const ScriptFunction* f) {
    if (!f->body || f->bodySize == 0 || qv_scriptIsMethodValue(f)) return false;
    BodyScan s{f->body, static_cast<uint32_t>(f->bodySize - 1), {}, 0};
    if (namesArguments(s.b, s.n)) return false;
    for (uint16_t i = 0; i < f->paramCount; ++i) {
        if (f->paramNames && textNamesArguments(f->paramNames[i])) return false;
    }
    if (!collectTargets(s)) return false;
    for (uint32_t i = 0; i < s.targetCount; ++i) {
        // Every target is the start of an action or the end of the body.
        uint32_t at = 0;
        while (at < s.targets[i]) at += s.b[at] < 0x80 ? 1 : 3 + s.u16(at + 1);
        if (at != s.targets[i] && s.targets[i] < s.n) return false;
    }
    uint32_t literals = 0;  // literal values the Push just before left on top
    for (uint32_t at = 0; at < s.n;) {
        uint8_t code = s.b[at];
        uint32_t next = code < 0x80 ? at + 1 : at + 3 + s.u16(at + 1);
        if (s.isTarget(at)) literals = 0;
        if ((takesNameOnTop(code) && literals < 1) || (takesNameUnderValue(code) && literals < 2)) return false;
        if (code != 0x96) {
            literals = 0;
            at = next;
            continue;
        }
        // Push: count the literals at its end; a register read is not one.
        uint32_t p = at + 3;
        literals = 0;
        while (p < next) {
            uint8_t type = s.b[p++];
            bool literal = true;
            switch (type) {
                case 0: if (!s.skipText(&p, next)) return false; break;
                case 1: case 7: p += 4; break;
                case 6: p += 8; break;
                case 4: p += 1; literal = false; break;
                case 5: case 8: p += 1; break;
                case 9: p += 2; break;
                default: break;  // null, undefined and unknown types take only their type byte
            }
            if (p > next) return false;
            if (type == 8 || type == 9) {
                uint32_t index = type == 8 ? s.b[p - 1] : s.u16(p - 2);
                if (f->constantPool && index < f->constantCount && textNamesArguments(f->constantPool[index])) {
                    return false;
                }
            }
            literals = literal ? literals + 1 : 0;
        }
        at = next;
    }
    return true;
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
            // A method value given no this runs on the object it was read from, not on the clip.
            if (!asObject(engine, thisValue)) {
                ctxThis = qv_scriptIsMethodValue(function) ? qv_scriptUndefined()
                                                           : qv_scriptGetClipObject(engine, ctxClip);
            }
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
    f->refCount = static_cast<uint32_t>(f->refCount + 1);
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
    // Locals table of the call, on an activation record (made here when the context was not
    // made as a call).
    if (!ctx->activation) {
        ActivationRecord* record = qv_scriptActivationTake(engine, nullptr, kCallLocals + f->paramCount,
                                                           f->registerCount, f->paramCount);
        if (!record) return 0;
        if (ctx->localsMade) {
            ctx->activation = record;  // the table keeps its own buckets
        } else {
            qv_scriptActivationAttach(ctx, record, ctx->swfVersion);
        }
    }
    // 6. Registers.
    if (f->registerCount) {
        ctx->registers = qv_scriptActivationRegisters(ctx, f->registerCount);
        if (!ctx->registers) {
            size_t bytes = f->registerCount * sizeof(ScriptValue);
            ctx->registers = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytes)));
            if (!ctx->registers) return 0;
        }
        for (uint32_t i = 0; i < f->registerCount; ++i) ctx->registers[i] = qv_scriptUndefined();
        ctx->registerCount = f->registerCount;
    }
    Activation a{engine, ctx, 1, ctx->locals.oldest == nullptr};
    // 7. this
    if (!f->suppressThis && !place(a, f->preloadThis, "this", kHashThis, t)) return 0;
    // 8. arguments: a local one is made when something first looks for it (and it cannot be
    // in a table that already held slots).
    ScriptObject* argsArray = nullptr;
    bool argumentsLater = false;
    bool argumentsLocal = !(f->suppressArguments & kArgumentsSuppressed) && !f->preloadArguments;
    if (argumentsLocal && !(f->suppressArguments & kArgumentsScanned)) {
        f->suppressArguments = static_cast<uint8_t>(f->suppressArguments | kArgumentsScanned |
                                                    (cannotNameArguments(f) ? kArgumentsUnnamed : 0));
    }
    if (argumentsLocal && (f->suppressArguments & kArgumentsUnnamed)) {
        argumentsLater = true;  // never: nothing can ask for it
    } else if (argumentsLocal && a.fresh) {
        argumentsLater = qv_scriptActivationDeferArguments(engine, ctx, f, argCount, args) != 0;
    }
    if (!(f->suppressArguments & kArgumentsSuppressed) && !argumentsLater) {
        argsArray = qv_scriptNewObject(engine, CLASS_ARRAY);
        if (!argsArray) return 0;
        // Held while it is filled so a failure can free it.
        qv_scriptObjectRef(engine, argsArray);
        int ok = 1;
        for (uint32_t i = 0; ok && i < argCount; ++i) {
            char name[kScriptIndexNameSize];
            qv_scriptIndexName(name, i);
            ScriptValue c = qv_scriptCopyValue(engine, args[i] ? args[i] : qv_scriptUndefined());
            ok = c && qv_scriptSetProperty(engine, argsArray, name, c);
            if (!ok && c) qv_scriptReleaseValue(engine, c);
        }
        argsArray->value = static_cast<double>(argCount & 0xFFFF);
        ScriptValue caller = qv_scriptNull();
        if (engine->currentContext && engine->currentContext->function) caller = engine->currentContext->function;
        ok = ok && qv_scriptSetProperty(engine, argsArray, "callee", f) &&
             qv_scriptSetProperty(engine, argsArray, "caller", caller) &&
             place(a, f->preloadArguments, "arguments", kHashArguments, argsArray);
        qv_scriptObjectUnref(engine, argsArray);
        if (!ok) {
            qv_scriptReleaseValue(engine, argsArray);
            return 0;
        }
    }
    // 9. super
    if (!f->suppressSuper) {
        ScriptValue s = computeSuper(engine, f, b, ctx);
        if (!place(a, f->preloadSuper, "super", kHashSuper, s)) return 0;
    }
    // 10.-12. _root, _parent, _global
    if (!place(a, f->preloadRoot, "_root", kHashRoot, root)) return 0;
    if (!place(a, f->preloadParent, "_parent", kHashParent, parent)) return 0;
    if (!place(a, f->preloadGlobal, "_global", kHashGlobal,
               engine->global ? engine->global : qv_scriptUndefined())) {
        return 0;
    }
    // 13. Parameters.
    for (uint16_t i = 0; i < f->paramCount; ++i) {
        uint8_t reg = f->paramRegisters ? f->paramRegisters[i] : 0;
        const char* pname = (f->paramNames && f->paramNames[i]) ? f->paramNames[i] : "";
        ScriptValue arg = i < argCount ? args[i] : qv_scriptUndefined();
        if (reg == 0) {
            if (!storeLocal(a, pname, vhashtable_Hash(pname), arg)) return 0;
        } else {
            if (std::strcmp(pname, "arguments") == 0) {
                if (argumentsLater) argsArray = qv_scriptActivationMakeArguments(&ctx->locals);
                arg = argsArray ? argsArray : qv_scriptUndefined();
            }
            if (!storeRegister(a, reg, arg)) return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Calls and construction: the handlers of CallFunction, CallMethod, NewObject, NewMethod,
// Extends and Call. A script function never runs inside a handler: the call is queued one
// level up and the run loop runs it before the caller goes on, its result on the stack.
// ---------------------------------------------------------------------------

namespace {

constexpr const char* kProcessModule = "scriptEngine/qv_scriptProcess";
constexpr uint32_t kExtendsAssertLine = 12415;
constexpr uint8_t kSwfVersionCallWithoutThis = 6;
constexpr int32_t kSqrtClassFirst = 213;
constexpr int32_t kSqrtClassLast = CLASS_MATH_SQRT;
constexpr int32_t kNumberClass = 11;
constexpr int32_t kLastClassBelowConstructors = 109;
constexpr uint32_t kArgCountMask = 0xFFFF;

ValueType typeOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptValueType(e, v); }

ScriptFunction* asFunction(ScriptEngineContext* e, ScriptValue v) {
    return typeOf(e, v) == VT_FUNCTION ? static_cast<ScriptFunction*>(v) : nullptr;
}

void hold(ScriptEngineContext* e, ScriptValue v) { qv_scriptValueRef(e, v); }

void drop(ScriptEngineContext* e, ScriptValue v) {
    qv_scriptValueUnref(e, v);
    qv_scriptReleaseValue(e, v);
}

// Room for the arguments of most calls, on the machine stack of the action.
constexpr uint32_t kInlineArgs = 8;
struct ArgRoom {
    ScriptValue values[kInlineArgs];
};

// Pops the argument count (truncated to 16 bits, never more than the stack holds) and the
// arguments, the first popped first, into the room when they fit, else into a new array; each
// keeps a holder's count until freeArgs. 0 when the array could not be made (the arguments
// are then released).
int popArgs(ScriptEngineContext* e, uint32_t* count, ScriptValue** args, ArgRoom* room) {
    ScriptValue nv = qv_scriptStackPop(e);
    double nd = qv_scriptToNumber(e, nv);
    qv_scriptReleaseValue(e, nv);
    uint32_t n = static_cast<uint32_t>(qv_scriptDoubleToInt64(qv_scriptFiniteOrZero(nd))) & kArgCountMask;
    if (n > e->stackCount) n = e->stackCount;
    *count = 0;
    *args = nullptr;
    if (n == 0) return 1;
    auto* a = n <= kInlineArgs
                  ? room->values
                  : static_cast<ScriptValue*>(qv_knlMalloc(e->allocCtx, n * static_cast<uint32_t>(sizeof(ScriptValue))));
    for (uint32_t i = 0; i < n; ++i) {
        ScriptValue v = qv_scriptStackPop(e);
        if (a) {
            hold(e, v);
            a[i] = v;
        } else {
            qv_scriptReleaseValue(e, v);
        }
    }
    if (!a) return 0;
    *count = n;
    *args = a;
    return 1;
}

void freeArgs(ScriptEngineContext* e, uint32_t n, ScriptValue* args, ArgRoom* room) {
    if (args == room->values) {
        for (uint32_t i = 0; i < n; ++i) qv_scriptUnrefRelease(e, args[i]);
        return;
    }
    qv_scriptProcessFreeArgs(e, n, args, nullptr, nullptr);
}

// Pushes a value the caller made (or undefined for none): 1, or 0 when it cannot.
int pushResult(ScriptEngineContext* e, ScriptValue v) {
    if (!v) v = qv_scriptUndefined();
    if (!qv_scriptStackPush(e, v)) {
        qv_scriptReleaseValue(e, v);
        return 0;
    }
    return 1;
}

// What a native answer means for the action: 1 go on, 0 fail. A 3 pushes undefined.
int settle(ScriptEngineContext* e, NativeCallResult r, ScriptValue out) {
    switch (r) {
        case NATIVE_FAILED:
            qv_scriptReleaseValue(e, out);
            return 0;
        case NATIVE_DONE:
            return pushResult(e, out);
        case NATIVE_NOT_METHOD:
            qv_scriptReleaseValue(e, out);
            return qv_scriptStackPush(e, qv_scriptUndefined());
        default:
            return 1;  // queued, or a count the handler answered: nothing is pushed
    }
}

ScriptObject* targetObjectOf(ScriptEngineContext* e) {
    ScriptObject* o = e->currentTarget ? qv_scriptGetClipObject(e, e->currentTarget) : nullptr;
    return o ? o : e->root;
}

// The clip of a MovieClip value, else the current target.
Actor* clipOf(ScriptEngineContext* e, ScriptValue v) {
    Actor* clip = nullptr;
    ScriptObject* o = asObject(e, v);
    if (o && o->classId == CLASS_MOVIECLIP && qv_scriptValueToClip(e, v, &clip) && clip) return clip;
    return e->currentTarget;
}

ActionContext* running(ScriptEngineContext* e) { return e->currentContext; }

// Starts a script function with its result expected on the stack. 1, or 0 on failure.
int startCall(ScriptEngineContext* e, int32_t kind, ScriptFunction* f, ScriptValue self, Actor* clip,
              uint32_t argc, ScriptValue* args) {
    ActionContext* ctx = qv_scriptInvokeFunction(e, 2, kind, f, self, clip, argc, args, 0);
    if (!ctx) return 0;
    ctx->pushUndefined = 1;
    return 1;
}

ScriptValue ownValue(ScriptEngineContext* e, ScriptValue holder, const char* name) {
    if (ScriptObject* o = asObject(e, holder)) return qv_scriptGetOwnProperty(e, o, name);
    if (ScriptFunction* f = asFunction(e, holder)) {
        PropertySlot* s = f->props.buckets ? vhashtable_Lookup(&f->props, name) : nullptr;
        return s ? s->value : nullptr;
    }
    return nullptr;
}

// The call of `super(...)`: the super object's constructor as a method of `this`, or the
// built-in part of `this` initialised from the arguments. markAfter: the used-as-constructor
// mark is set once the call was started (CallMethod) instead of before (CallFunction).
int callSuperConstructor(ScriptEngineContext* e, uint32_t argc, ScriptValue* args, bool markAfter) {
    ActionContext* c = running(e);
    ScriptObject* self = c ? asObject(e, c->thisValue) : nullptr;
    ScriptObject* super = c ? asObject(e, c->superObject) : nullptr;
    if (!self || !super) return qv_scriptStackPush(e, qv_scriptUndefined());
    ScriptFunction* ctor = asFunction(e, qv_scriptGetOwnProperty(e, super, "__constructor__"));
    if (ctor) {
        if (!markAfter) ctor->constructorMark = 1;
        int ok = startCall(e, kActionKindMethod, ctor, self, clipOf(e, self), argc, args);
        if (markAfter) ctor->constructorMark = 1;
        return ok;
    }
    ScriptValue out = nullptr;
    int r = qv_scriptConstructBuiltin(e, self, argc, args, &out);
    if (out && out != self) qv_scriptReleaseValue(e, out);
    if (r < 0) return 0;
    return qv_scriptStackPush(e, qv_scriptUndefined());
}

// A method of a clip's object (the MovieClip handler through the class dispatch).
int callClipMethod(ScriptEngineContext* e, Actor* clip, const char* name, uint32_t argc, ScriptValue* args) {
    ScriptObject* o = clip ? qv_scriptGetClipObject(e, clip) : e->root;
    if (!o) return qv_scriptStackPush(e, qv_scriptUndefined());
    ScriptValue out = qv_scriptUndefined();
    NativeCallResult r = qv_scriptCallNativeMethod(e, o, name, argc, args, &out);
    return settle(e, r, out);
}

// An instance of a built-in class initialised with the arguments, pushed. The first argument
// itself is pushed when it is an object and the class made nothing of its own (new Object(o)).
int constructBuiltin(ScriptEngineContext* e, int32_t classId, uint32_t argc, ScriptValue* args) {
    ScriptObject* o = qv_scriptNewObject(e, classId);
    if (!o) return 0;
    hold(e, o);
    ScriptValue out = nullptr;
    int r = qv_scriptConstructBuiltin(e, o, argc, args, &out);
    int ok = 1;
    if (r < 0) {
        ok = 0;
    } else if (r > 0) {
        ok = out == o ? qv_scriptStackPush(e, o) : pushResult(e, out);
    } else if (argc > 0 && typeOf(e, args[0]) == VT_OBJECT) {
        ok = qv_scriptStackPush(e, args[0]);
    } else {
        ok = qv_scriptStackPush(e, o);
    }
    drop(e, o);
    return ok;
}

// An instance of a script constructor: its prototype and constructor links, the built-in part
// initialised without arguments, then the constructor queued with the object as `this`; the
// run loop pushes the object when it ends.
int constructScript(ScriptEngineContext* e, ScriptFunction* ctor, uint32_t argc, ScriptValue* args) {
    // A prototype that is no object (a number a script stored) gives no class, but is the
    // object's __proto__ all the same.
    ScriptValue protoValue = ownValue(e, ctor, "prototype");
    ScriptObject* proto = asObject(e, protoValue);
    ScriptObject* o = qv_scriptNewObject(e, proto ? proto->classId : CLASS_OBJECT);
    if (!o) return 0;
    hold(e, o);
    int ok = 1;
    if (protoValue && typeOf(e, protoValue) != VT_UNDEFINED) {
        // A text or number is copied: the slot owns what it holds.
        ScriptValue held = qv_scriptCopyValue(e, protoValue);
        ok = held && qv_scriptSetProperty(e, o, "__proto__", held);
        if (!ok && held && held != protoValue) qv_scriptReleaseValue(e, held);
        ok = ok && qv_scriptSetProperty(e, o, "__constructor__", ctor);
        ctor->constructorMark = 1;
    }
    ScriptValue out = nullptr;
    if (ok && qv_scriptConstructBuiltin(e, o, 0, nullptr, &out) < 0) ok = 0;
    if (out && out != o) qv_scriptReleaseValue(e, out);
    if (ok) {
        // The call pins the object (7777 in place of this hold) until the constructor ends.
        ActionContext* ctx = qv_scriptInvokeFunction(e, 2, kActionKindConstruct, ctor, o, e->currentTarget, argc,
                                                     args, 0);
        if (ctx) {
            ctx->discardResult = 1;
            return 1;
        }
        ok = 0;
    }
    o->refCount = 0;
    qv_scriptReleaseValue(e, o);
    return ok;
}

// The plain-name search of CallFunction. Sets *slotValue to the value found, or null.
// Returns 1 when a with-scope answered the call (nothing more to do), 0 on failure, -1 when
// the search goes on with *slotValue.
int findCallTarget(ScriptEngineContext* e, const char* name, uint32_t argc, ScriptValue* args,
                   ScriptValue* slotValue) {
    *slotValue = nullptr;
    ActionContext* c = running(e);
    auto tryScope = [&](ScriptValue scope) -> int {
        ScriptObject* o = asObject(e, scope);
        if (!o) return -1;
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallMethod(e, o, const_cast<char*>(name), argc, args, &out);
        if (r == NATIVE_NOT_METHOD) return -1;
        return settle(e, r, out);
    };
    if (c && c->withStack) {
        for (int32_t i = c->withDepth - 1; i >= 0; --i) {
            int r = tryScope(c->withStack[i].scope);
            if (r >= 0) return r;
        }
    }
    ScriptFunction* f = c ? c->function : nullptr;
    if (f) {
        for (int32_t i = f->withCount - 1; i >= 0; --i) {
            int r = tryScope(f->withObjects[i]);
            if (r >= 0) return r;
        }
    }
    PropertySlot* member = e->currentTarget ? qv_scriptFindClipMember(e, e->currentTarget, name)
                                            : (e->root ? qv_scriptFindMember(e, e->root, name) : nullptr);
    if (PropertySlot* s = member) {
        *slotValue = s->value;
        return -1;
    }
    if (c && c->localsMade && c->locals.buckets) {
        if (PropertySlot* s = vhashtable_Lookup(&c->locals, name)) {
            *slotValue = s->value;
            return -1;
        }
    }
    if (e->global && e->global->props.buckets) {
        if (PropertySlot* s = vhashtable_Lookup(&e->global->props, name)) {
            *slotValue = s->value;
            return -1;
        }
    }
    uint32_t guard = 0;
    for (ScopeRecord* s = f ? f->scope : nullptr; s && guard < kScriptMaxProtoChain; s = s->parent, ++guard) {
        if (PropertySlot* p = s->locals.buckets ? vhashtable_Lookup(&s->locals, name) : nullptr) {
            *slotValue = p->value;
            return -1;
        }
    }
    return -1;
}

int callSlot(ScriptEngineContext* e, const char* name, ScriptValue slot, uint32_t argc, ScriptValue* args) {
    if (ScriptObject* o = asObject(e, slot)) {
        int32_t cls = o->classId > CLASS_CONSTRUCTOR_OFFSET ? o->classId - CLASS_CONSTRUCTOR_OFFSET : o->classId;
        if (cls == kNumberClass) {
            ScriptValue n = qv_scriptToNumberValue(e, argc > 0 ? args[0] : qv_scriptUndefined());
            return n ? pushResult(e, n) : 0;
        }
        return constructBuiltin(e, cls, argc, args);
    }
    ScriptFunction* f = asFunction(e, slot);
    if (!f) return qv_scriptStackPush(e, qv_scriptUndefined());
    if (f->index == kFunctionIndexNone) {
        ScriptObject* proto = asObject(e, ownValue(e, f, "prototype"));
        if (!proto || !f->name) return qv_scriptStackPush(e, qv_scriptUndefined());
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallMethod(e, proto, f->name, argc, args, &out);
        return settle(e, r, out);
    }
    if (f->index == kFunctionIndexNative) {
        ScriptGlobalFn fn = f->name ? qv_scriptFindGlobalFunction(f->name, e) : nullptr;
        if (!fn) return qv_scriptStackPush(e, qv_scriptUndefined());
        ScriptValue r = fn(argc, args, e);
        return r ? pushResult(e, r) : 0;
    }
    if (qv_scriptRunningVersion(e) < kSwfVersionCallWithoutThis && e->currentTarget) {
        // Called as a method of the current target; a function that is no method of it (kept
        // in the locals, a scope or _global) runs on the target all the same.
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallMethod(e, targetObjectOf(e), const_cast<char*>(name), argc, args, &out);
        if (r != NATIVE_NOT_METHOD) return settle(e, r, out);
        qv_scriptReleaseValue(e, out);
    }
    return startCall(e, kActionKindCall, f, nullptr, e->currentTarget, argc, args);
}

int callByName(ScriptEngineContext* e, const char* name, uint32_t argc, ScriptValue* args) {
    if (std::strcmp(name, "super") == 0) return callSuperConstructor(e, argc, args, false);
    const char* rest = nullptr;
    Actor* clip = e->currentTarget;
    int32_t step = qv_scriptPathStep(e, name, &rest, &clip);
    if (step == 0 || !rest) return qv_scriptStackPush(e, qv_scriptUndefined());
    if (step == 1) {
        uint32_t guard = 0;
        while (step == 1 && guard++ < kScriptMaxProtoChain) {
            const char* next = nullptr;
            step = qv_scriptPathStep(e, rest, &next, &clip);
            if (step == 1) rest = next;
        }
        if (step == 0) return qv_scriptStackPush(e, qv_scriptUndefined());
        return callClipMethod(e, clip, rest, argc, args);
    }
    ScriptValue slot = nullptr;
    int r = findCallTarget(e, rest, argc, args, &slot);
    if (r >= 0) return r;
    if (slot) return callSlot(e, rest, slot, argc, args);
    if (ScriptGlobalFn fn = qv_scriptFindGlobalFunction(rest, e)) {
        ScriptValue v = fn(argc, args, e);
        return v ? pushResult(e, v) : 0;
    }
    ActionContext* c = running(e);
    return callClipMethod(e, clipOf(e, c ? c->thisValue : nullptr), rest, argc, args);
}

// The `this` of call and apply. *made is the wrapper object made for a primitive (released by
// the caller once the call is queued); *kind the context kind the value asks for.
ScriptValue convertThis(ScriptEngineContext* e, ScriptValue v, bool isCall, int32_t* kind, ScriptObject** made,
                        int* ok) {
    *made = nullptr;
    *kind = kActionKindMethod;
    switch (typeOf(e, v)) {
        case VT_NULL:
        case VT_UNDEFINED:
            if (isCall) return e->global;
            *kind = kActionKindCall;
            return nullptr;
        case VT_OBJECT:
            return v;
        case VT_FUNCTION:
            *kind = kActionKindStatic;
            return v;
        case VT_TEXT: {
            ScriptObject* o = qv_scriptNewObject(e, CLASS_STRING);
            if (!o) break;
            hold(e, o);
            *made = o;
            ScriptValue out = nullptr;
            ScriptValue arg = v;
            if (qv_scriptConstructBuiltin(e, o, 1, &arg, &out) < 0) *ok = 0;
            if (out && out != o) qv_scriptReleaseValue(e, out);
            return o;
        }
        case VT_TRUE:
        case VT_FALSE: {
            ScriptObject* o = qv_scriptNewObject(e, CLASS_BOOLEAN);
            if (!o) break;
            hold(e, o);
            *made = o;
            o->value = typeOf(e, v) == VT_TRUE ? 1 : 0;
            if (!qv_scriptSetProperty(e, o, "value", v)) *ok = 0;
            return o;
        }
        default: {
            ScriptObject* o = qv_scriptNewObject(e, kNumberClass);
            if (!o) break;
            hold(e, o);
            *made = o;
            o->value = qv_scriptToNumber(e, v);
            return o;
        }
    }
    *ok = 0;
    return nullptr;
}

NativeCallResult callOrApply(ScriptEngineContext* e, ScriptValue fv, bool isCall, uint32_t argc, ScriptValue* args,
                             ScriptValue* out, bool constructorForm) {
    int ok = 1;
    int32_t kind = kActionKindCall;
    ScriptObject* made = nullptr;
    ScriptValue self = nullptr;
    uint32_t n = 0;
    ScriptValue* list = nullptr;
    ScriptValue* owned = nullptr;
    if (argc > 0) {
        self = convertThis(e, args[0], isCall, &kind, &made, &ok);
        if (isCall) {
            n = argc - 1;
            list = args + 1;
        } else if (argc > 1) {
            ScriptObject* arr = asObject(e, args[1]);
            if (arr && arr->classId == CLASS_ARRAY) {
                n = static_cast<uint32_t>(qv_scriptDoubleToInt64(qv_scriptFiniteOrZero(arr->value))) & kArgCountMask;
                if (n > 0) {
                    owned = static_cast<ScriptValue*>(qv_knlMalloc(e->allocCtx, n * static_cast<uint32_t>(sizeof(ScriptValue))));
                    if (!owned) ok = 0;
                    for (uint32_t i = 0; ok && i < n; ++i) {
                        char key[kScriptIndexNameSize];
                        qv_scriptIndexName(key, i);
                        ScriptValue v = qv_scriptGetOwnProperty(e, arr, key);
                        owned[i] = v ? v : qv_scriptUndefined();
                    }
                    list = owned;
                }
            }
        }
    }
    NativeCallResult result = NATIVE_DONE;
    ScriptFunction* f = asFunction(e, fv);
    if (!ok) {
        result = NATIVE_FAILED;
    } else if (constructorForm) {
        ScriptObject* ctor = asObject(e, fv);
        ScriptObject* o = asObject(e, self);
        if (ctor && o) {
            o->classId = ctor->classId - CLASS_CONSTRUCTOR_OFFSET;
            ScriptValue r = nullptr;
            if (qv_scriptConstructBuiltin(e, o, n, list, &r) < 0) result = NATIVE_FAILED;
            if (r && r != o) qv_scriptReleaseValue(e, r);
        }
    } else if (f && f->index == kFunctionIndexNative) {
        ScriptGlobalFn fn = f->name ? qv_scriptFindGlobalFunction(f->name, e) : nullptr;
        if (fn) {
            ScriptValue r = fn(0, nullptr, e);
            if (!r) result = NATIVE_FAILED;
            qv_scriptReleaseValue(e, r);
        }
    } else if (f && f->index == kFunctionIndexNone) {
        // The method runs on the converted this by its class (call turns null into _global,
        // whose class has no abs: Math.abs.call(null, x) answers 3, undefined); only a call
        // without this runs it on the object it was read from.
        if (!self) {
            result = qv_scriptCallWrapperFunction(e, f, nullptr, n, list, out);
        } else if (ScriptObject* on = asObject(e, self)) {
            result = f->name ? qv_scriptCallNativeMethod(e, on, f->name, n, list, out) : NATIVE_NOT_METHOD;
        } else {
            result = NATIVE_NOT_METHOD;
        }
    } else if (f) {
        if (argc == 0) kind = kActionKindCall;
        result = startCall(e, kind, f, self, e->currentTarget, n, list) ? NATIVE_QUEUED : NATIVE_FAILED;
    }
    qv_knlFree(e->allocCtx, owned);
    if (made) drop(e, made);
    return result;
}

}  // namespace

NativeCallResult qv_scriptCallFunctionValue(ScriptEngineContext* e, ScriptValue f, const char* name, uint32_t argc,
                                            ScriptValue* args, ScriptValue* out, uint8_t constructorForm) {
    if (!name) return NATIVE_NOT_METHOD;
    ScriptFunction* fn = asFunction(e, f);
    if (fn && !constructorForm) {
        if (ScriptFunction* own = asFunction(e, ownValue(e, fn, name))) {
            return startCall(e, kActionKindStatic, own, f, e->currentTarget, argc, args) ? NATIVE_QUEUED
                                                                                         : NATIVE_FAILED;
        }
    }
    ScriptValue functionClass = e->global ? qv_scriptGetOwnProperty(e, e->global, "Function") : nullptr;
    ScriptValue functionProto = ownValue(e, functionClass, "prototype");
    if (ScriptFunction* inherited = asFunction(e, ownValue(e, functionProto, name))) {
        int32_t kind = constructorForm ? kActionKindMethod : kActionKindStatic;
        return startCall(e, kind, inherited, f, e->currentTarget, argc, args) ? NATIVE_QUEUED : NATIVE_FAILED;
    }
    bool isCall = std::strcmp(name, "call") == 0;
    if (isCall || std::strcmp(name, "apply") == 0) return callOrApply(e, f, isCall, argc, args, out, constructorForm);
    return NATIVE_NOT_METHOD;
}

int qv_actionCallSqrtObject(ScriptEngineContext* e, int32_t classId, uint32_t argc, ScriptValue* args,
                            ScriptValue* out) {
    if (classId == CLASS_MATH_SQRT) {
        if (qv_scriptCallMathMethod(e, "sqrt", argc, args, out) == NATIVE_FAILED) return 0;
    }
    return 1;
}

int qv_actionCallFunction(ScriptEngineContext* e) {
    ScriptValue nameValue = qv_scriptStackPop(e);
    // A text operand is the name itself (it is the handler's to free); anything else is converted.
    char* name;
    if (typeOf(e, nameValue) == VT_TEXT) {
        name = static_cast<char*>(nameValue);
    } else {
        name = qv_scriptToString(e, nameValue);
        qv_scriptReleaseValue(e, nameValue);
    }
    if (!name) return 0;
    if (std::strcmp(name, "ext_FSCommand2") == 0) {
        // The FSCommand2 form belongs to the host commands; its operands stay for it.
        qv_knlFree(e->allocCtx, name);
        return 1;
    }
    if (std::strcmp(name, "Object") == 0) {
        if (!qv_scriptStackPush(e, name)) {
            qv_knlFree(e->allocCtx, name);
            return 0;
        }
        return qv_actionNewObject(e);
    }
    uint32_t argc = 0;
    ScriptValue* args = nullptr;
    ArgRoom room;
    int ok = popArgs(e, &argc, &args, &room) && callByName(e, name, argc, args);
    freeArgs(e, argc, args, &room);
    qv_knlFree(e->allocCtx, name);
    return ok;
}

int qv_actionCallMethod(ScriptEngineContext* e) {
    ScriptValue method = qv_scriptStackPop(e);
    ScriptValue object = qv_scriptStackPop(e);
    hold(e, object);
    uint32_t argc = 0;
    ScriptValue* args = nullptr;
    ArgRoom room;
    if (!popArgs(e, &argc, &args, &room)) {
        drop(e, object);
        qv_scriptReleaseValue(e, method);
        return 0;
    }
    int ok = 1;
    bool argsHandedOver = false;
    ValueType to = typeOf(e, object);
    if (typeOf(e, method) == VT_UNDEFINED) {
        ScriptObject* o = asObject(e, object);
        if (ScriptFunction* f = asFunction(e, object)) {
            // A method value runs its native at once; a script function is queued.
            ScriptValue out = qv_scriptUndefined();
            NativeCallResult r = qv_scriptCallWrapperFunction(e, f, nullptr, argc, args, &out);
            ok = r == NATIVE_NOT_METHOD ? startCall(e, kActionKindCall, f, nullptr, e->currentTarget, argc, args)
                                        : settle(e, r, out);
        } else if (o && o->classId >= kSqrtClassFirst && o->classId <= kSqrtClassLast) {
            ScriptValue out = qv_scriptUndefined();
            ok = qv_actionCallSqrtObject(e, o->classId, argc, args, &out) && pushResult(e, out);
        } else if (o) {
            ok = callSuperConstructor(e, argc, args, true);
        } else {
            ok = qv_scriptStackPush(e, qv_scriptUndefined());
        }
        freeArgs(e, argc, args, &room);
        drop(e, object);
        qv_scriptReleaseValue(e, method);
        return ok;
    }
    // A text operand is the name itself (freed once, at the end); anything else is converted.
    char* name = typeOf(e, method) == VT_TEXT ? static_cast<char*>(method) : qv_scriptToString(e, method);
    if (!name) {
        freeArgs(e, argc, args, &room);
        drop(e, object);
        qv_scriptReleaseValue(e, method);
        return 0;
    }
    if (name == method) {
        method = nullptr;
    }
    ScriptValue out = qv_scriptUndefined();
    NativeCallResult r = NATIVE_NOT_METHOD;
    switch (to) {
        case VT_TRUE:
        case VT_FALSE:
            if (std::strcmp(name, "toString") == 0) {
                char* t = qv_scriptToString(e, object);
                r = t ? NATIVE_DONE : NATIVE_FAILED;
                out = t;
            } else if (std::strcmp(name, "valueOf") == 0) {
                out = qv_scriptValueOf(e, object);
                r = out ? NATIVE_DONE : NATIVE_FAILED;
            } else {
                r = NATIVE_DONE;
            }
            break;
        case VT_NULL:
        case VT_UNDEFINED:
        case VT_NAN:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
        case VT_EMPTY:
            r = NATIVE_DONE;
            break;
        case VT_NUMBER:
            r = qv_scriptCallNumberMethod(e, object, name, argc, args, &out);
            break;
        case VT_TEXT:
            r = qv_scriptCallStringMethod(e, static_cast<const char*>(object), name, argc, args, &out);
            break;
        case VT_FUNCTION:
            r = qv_scriptCallFunctionValue(e, object, name, argc, args, &out, 0);
            break;
        case VT_OBJECT: {
            auto* o = static_cast<ScriptObject*>(object);
            r = qv_scriptCallMethod(e, o, name, argc, args, &out);
            if (r == NATIVE_NOT_METHOD && o->classId > CLASS_CONSTRUCTOR_OFFSET) {
                r = qv_scriptCallFunctionValue(e, object, name, argc, args, &out, 1);
            }
            break;
        }
    }
    if (r == NATIVE_NOT_METHOD) {
        qv_scriptReleaseValue(e, out);
        out = qv_scriptUndefined();
        r = NATIVE_DONE;
        bool holder = to == VT_OBJECT || to == VT_FUNCTION;
        if (std::strcmp(name, "hasOwnProperty") == 0) {
            // A slot of the own table, whatever it holds: a missing name reads as the undefined
            // value, which is no answer here.
            vhashtable* own = nullptr;
            if (ScriptObject* o = asObject(e, object)) own = &o->props;
            if (ScriptFunction* f = asFunction(e, object)) own = &f->props;
            bool found = holder && own != nullptr && own->buckets && argc > 0 && typeOf(e, args[0]) == VT_TEXT &&
                         vhashtable_Lookup(own, static_cast<const char*>(args[0])) != nullptr;
            out = qv_scriptBool(found);
        } else if (std::strcmp(name, "toString") == 0) {
            out = qv_scriptValueToStringRadix(e, object, argc, args);
            if (!out) r = NATIVE_FAILED;
        } else if (std::strcmp(name, "valueOf") == 0) {
            out = qv_scriptValueOf(e, object);
            if (!out) r = NATIVE_FAILED;
        } else if (std::strcmp(name, "addProperty") == 0) {
            bool added = false;
            if (holder && argc >= 3 && typeOf(e, args[0]) == VT_TEXT && static_cast<const char*>(args[0])[0] &&
                typeOf(e, args[1]) == VT_FUNCTION &&
                (typeOf(e, args[2]) == VT_FUNCTION || typeOf(e, args[2]) == VT_NULL)) {
                added = qv_scriptAddProperty(e, object, static_cast<const char*>(args[0]), args[1], args[2]) != 0;
            }
            out = qv_scriptBool(added);
        } else if (to == VT_OBJECT && std::strcmp(name, "watch") != 0 && std::strcmp(name, "unwatch") != 0) {
            ScriptValue resolve = qv_scriptGetMember(e, static_cast<ScriptObject*>(object), "__resolve");
            if (ScriptFunction* rf = asFunction(e, resolve)) {
                // The context keeps the arguments: an array of their own when they are in the room.
                ScriptValue* kept = args;
                if (args == room.values) {
                    kept = static_cast<ScriptValue*>(
                        qv_knlMalloc(e->allocCtx, argc * static_cast<uint32_t>(sizeof(ScriptValue))));
                    if (kept) std::memcpy(kept, args, argc * sizeof(ScriptValue));
                }
                ScriptValue nameArg = name;
                ActionContext* ctx = args && !kept ? nullptr
                                                   : qv_scriptInvokeFunction(e, 2, kActionKindMethod, rf, object,
                                                                             clipOf(e, object), 1, &nameArg, 0);
                if (!ctx) {
                    if (kept != args) qv_knlFree(e->allocCtx, kept);
                    r = NATIVE_FAILED;
                } else {
                    // The run loop calls what __resolve returns with these arguments.
                    ctx->callTheResult = 1;
                    ctx->savedArgCount = static_cast<uint16_t>(argc);
                    ctx->savedArgs = kept;
                    argsHandedOver = true;
                    r = NATIVE_QUEUED;
                }
            }
            qv_scriptReleaseValue(e, resolve);
        }
    }
    ok = settle(e, r, out);
    if (!argsHandedOver) freeArgs(e, argc, args, &room);
    qv_knlFree(e->allocCtx, name);
    drop(e, object);
    qv_scriptReleaseValue(e, method);
    return ok;
}

namespace {

int newWithConstructor(ScriptEngineContext* e, ScriptFunction* ctor, int32_t classId, uint32_t argc,
                       ScriptValue* args) {
    if (ctor) return constructScript(e, ctor, argc, args);
    return constructBuiltin(e, classId, argc, args);
}

}  // namespace

int qv_actionNewObject(ScriptEngineContext* e) {
    ScriptValue nameValue = qv_scriptStackPop(e);
    char* name = qv_scriptToString(e, nameValue);
    qv_scriptReleaseValue(e, nameValue);
    uint32_t argc = 0;
    ScriptValue* args = nullptr;
    ArgRoom room;
    if (!popArgs(e, &argc, &args, &room) || !name) {
        freeArgs(e, argc, args, &room);
        qv_knlFree(e->allocCtx, name);
        return 0;
    }
    int32_t classId = qv_scriptClassIdOfName(e, name);
    uint8_t inScope = 0;
    PropertySlot* slot = qv_scriptFindVariable(e, name, &inScope);
    ScriptFunction* ctor = slot ? asFunction(e, slot->value) : nullptr;
    if (!ctor && e->global) ctor = asFunction(e, qv_scriptGetOwnProperty(e, e->global, name));
    if (ctor && ctor->index >= kFunctionIndexNative) ctor = nullptr;  // method wrappers construct nothing
    int ok = newWithConstructor(e, ctor, classId, argc, args);
    freeArgs(e, argc, args, &room);
    qv_knlFree(e->allocCtx, name);
    return ok;
}

int qv_actionNewMethod(ScriptEngineContext* e) {
    ScriptValue method = qv_scriptStackPop(e);
    ScriptValue object = qv_scriptStackPop(e);
    hold(e, object);
    uint32_t argc = 0;
    ScriptValue* args = nullptr;
    char* name = typeOf(e, method) == VT_UNDEFINED ? nullptr : qv_scriptToString(e, method);
    ArgRoom room;
    int ok = popArgs(e, &argc, &args, &room) && (name || typeOf(e, method) == VT_UNDEFINED);
    if (ok) {
        ScriptFunction* ctor = nullptr;
        if (ScriptFunction* f = asFunction(e, object)) {
            if (!name) {
                ctor = f;
            } else {
                ctor = asFunction(e, ownValue(e, f, name));
                if (!ctor) ctor = asFunction(e, ownValue(e, ownValue(e, f, "prototype"), name));
            }
        } else if (name && typeOf(e, object) == VT_OBJECT) {
            ctor = asFunction(e, ownValue(e, object, name));
        }
        if (ctor && ctor->index >= kFunctionIndexNative) ctor = nullptr;
        int32_t classId = name ? qv_scriptClassIdOfName(e, name) : 0;
        ok = newWithConstructor(e, ctor, classId, argc, args);
    }
    freeArgs(e, argc, args, &room);
    qv_knlFree(e->allocCtx, name);
    drop(e, object);
    qv_scriptReleaseValue(e, method);
    return ok;
}

int qv_actionExtends(ScriptEngineContext* e) {
    ScriptValue superclass = qv_scriptStackPop(e);
    ScriptValue subclass = qv_scriptStackPop(e);
    hold(e, superclass);
    hold(e, subclass);
    int ok = 1;
    ScriptFunction* sub = asFunction(e, subclass);
    if (sub) {
        ScriptFunction* superFn = asFunction(e, superclass);
        ScriptObject* superProto = superFn ? asObject(e, ownValue(e, superFn, "prototype")) : nullptr;
        int32_t classId = 0;
        if (superFn) {
            classId = superProto ? superProto->classId : 0;
        } else if (ScriptObject* so = asObject(e, superclass)) {
            classId = so->classId;
        }
        static const int32_t kInstanceOf[][2] = {{111, CLASS_ARRAY}, {115, CLASS_DATE},   {117, CLASS_ERROR},
                                                 {118, CLASS_LOADVARS}, {119, CLASS_MOVIECLIP},
                                                 {122, CLASS_OBJECT}, {128, CLASS_XML},   {130, CLASS_XMLNODE},
                                                 {133, CLASS_XMLSOCKET}};
        if (classId > kLastClassBelowConstructors) {
            bool mapped = false;
            for (const auto& m : kInstanceOf) {
                if (m[0] == classId) {
                    classId = m[1];
                    mapped = true;
                    break;
                }
            }
            if (!mapped) QV_ASSERT(kProcessModule, kExtendsAssertLine);
        }
        ScriptObject* proto = qv_scriptNewObject(e, classId);
        ok = proto != nullptr;
        if (ok) {
            hold(e, proto);
            ScriptValue out = nullptr;
            if (qv_scriptConstructBuiltin(e, proto, 0, nullptr, &out) < 0) ok = 0;
            if (out && out != proto) qv_scriptReleaseValue(e, out);
            if (ok && superFn) {
                ok = qv_scriptSetProperty(e, proto, "__proto__", superProto ? static_cast<ScriptValue>(superProto)
                                                                             : qv_scriptUndefined()) &&
                     qv_scriptSetProperty(e, proto, "__constructor__", superFn);
                proto->proxyFlag = 0;
            }
            ok = ok && qv_scriptSetTableProperty(e, &sub->props, "prototype", proto);
            drop(e, proto);
        }
    }
    drop(e, subclass);
    drop(e, superclass);
    return ok;
}

int qv_actionCall(ScriptEngineContext* e) {
    // Running a frame's actions belongs to the timeline services; the operand is consumed.
    qv_scriptReleaseValue(e, qv_scriptStackPop(e));
    return 1;
}
