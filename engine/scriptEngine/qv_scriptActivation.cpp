// Activation records: see qv_scriptActivation.h.
//
// Block layout: the record (with the locals' 32 buckets), then slotCapacity property slots,
// registerCapacity registers and heldCapacity held arguments. A slot of the block names a text
// that outlives the table (never its own copy), which is how vhashtable_FreeSlot tells it from
// a slot of its own block. A record kept as a spare is empty: no slot in use, buckets zero,
// nothing held.
#include "qv_scriptActivation.h"

#include <cstddef>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"

namespace {

// The fewest of each a new record gets, so that a kept record fits most later contexts.
constexpr uint32_t kMinSlots = 8;
constexpr uint32_t kMinRegisters = 4;
constexpr uint32_t kMinHeld = 4;
// More is not kept: parameters beyond it take heap slots, arguments beyond it a block of their own.
constexpr uint32_t kMaxSlots = 64;
constexpr uint32_t kMaxHeld = 64;
// A record bigger than this is freed rather than kept by its level.
constexpr uint32_t kKeepBytes = 4096;
constexpr uint32_t kArgumentsHash = vhashtable_HashOf("arguments");
// Accessor names make the engine look for accessors at every member access.
constexpr int32_t kAccessorPrefix = 7;

PropertySlot* slotsOf(ActivationRecord* r) { return reinterpret_cast<PropertySlot*>(r + 1); }

ScriptValue* registersOf(ActivationRecord* r) {
    return reinterpret_cast<ScriptValue*>(slotsOf(r) + r->slotCapacity);
}

ScriptValue* inlineHeldOf(ActivationRecord* r) { return registersOf(r) + r->registerCapacity; }

bool fits(const ActivationRecord* r, uint32_t slots, uint32_t registers, uint32_t held) {
    return r->slotCapacity >= slots && r->registerCapacity >= registers && r->heldCapacity >= held;
}

uint32_t clampTo(uint32_t v, uint32_t low, uint32_t high) { return v < low ? low : (v > high ? high : v); }

ActionContext* contextOfLocals(vhashtable* locals) {
    return reinterpret_cast<ActionContext*>(reinterpret_cast<uint8_t*>(locals) - offsetof(ActionContext, locals));
}

void drop(ScriptEngineContext* engine, ScriptValue* v) {
    ScriptValue value = *v;
    *v = nullptr;
    qv_scriptUnrefRelease(engine, value);
}

// Releases what the record holds for an arguments object (all of it or what is left).
void dropHeld(ScriptEngineContext* engine, ActivationRecord* r) {
    for (uint32_t i = 0; i < r->heldCount; ++i) drop(engine, &r->held[i]);
    drop(engine, &r->callee);
    drop(engine, &r->caller);
    drop(engine, &r->proto);
    if (r->held != inlineHeldOf(r)) qv_knlFree(engine->allocCtx, r->held);
    r->held = inlineHeldOf(r);
    r->heldCount = 0;
    r->pending = 0;
}

// Takes the marker out of the bucket of "arguments" (the table is being made whole).
void unlinkMarker(vhashtable* locals, ActivationRecord* r) {
    vhashtableBucket* b = &locals->buckets[kArgumentsHash];
    PropertySlot* prev = nullptr;
    for (PropertySlot* s = b->head; s; prev = s, s = s->next) {
        if (s != &r->marker) continue;
        if (prev) {
            prev->next = s->next;
        } else {
            b->head = s->next;
        }
        if (b->tail == s) b->tail = prev;
        break;
    }
    r->marker.next = nullptr;
}

}  // namespace

ActivationRecord* qv_scriptActivationTake(ScriptEngineContext* engine, ActivationRecord** spare, uint32_t slots,
                                          uint32_t registers, uint32_t held) {
    slots = clampTo(slots, kMinSlots, kMaxSlots);
    registers = clampTo(registers, kMinRegisters, UINT8_MAX);
    held = clampTo(held, kMinHeld, kMaxHeld);
    if (spare && *spare && fits(*spare, slots, registers, held)) {
        ActivationRecord* r = *spare;
        *spare = nullptr;
        return r;
    }
    uint32_t bytes = static_cast<uint32_t>(sizeof(ActivationRecord) + slots * sizeof(PropertySlot) +
                                           (registers + held) * sizeof(ScriptValue));
    auto* r = static_cast<ActivationRecord*>(qv_knlMalloc(engine->allocCtx, bytes));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof *r);
    r->engine = engine;
    r->bytes = bytes;
    r->slotCapacity = static_cast<uint16_t>(slots);
    r->registerCapacity = static_cast<uint16_t>(registers);
    r->heldCapacity = static_cast<uint16_t>(held);
    r->held = inlineHeldOf(r);
    return r;
}

void qv_scriptActivationKeep(ScriptEngineContext* engine, ActivationRecord** spare, ActivationRecord* record) {
    if (!record) return;
    if (record->bytes > kKeepBytes || (*spare && (*spare)->bytes >= record->bytes)) {
        qv_knlFree(engine->allocCtx, record);
        return;
    }
    qv_knlFree(engine->allocCtx, *spare);
    *spare = record;
}

void qv_scriptActivationFree(ScriptEngineContext* engine, ActivationRecord* record) {
    qv_knlFree(engine->allocCtx, record);
}

void qv_scriptActivationAttach(ActionContext* context, ActivationRecord* record, uint8_t swfVersion) {
    context->activation = record;
    vhashtable* t = &context->locals;
    std::memset(t, 0, sizeof *t);
    t->buckets = record->buckets;
    t->swfVersion = swfVersion;
    context->localsMade = 1;
}

PropertySlot* qv_scriptActivationSlot(ScriptEngineContext* engine, ActionContext* context, const char* name,
                                      bool plain) {
    ActivationRecord* r = context->activation;
    if (!r || r->slotsUsed >= r->slotCapacity) return qv_scriptNewSlot(engine, name);
    PropertySlot* s = &slotsOf(r)[r->slotsUsed++];
    s->next = nullptr;
    s->name = const_cast<char*>(name);
    s->value = qv_scriptUndefined();
    s->boundFields = nullptr;
    s->older = nullptr;
    s->newer = nullptr;
    if (!plain && name[0] == '_' && name[1] == '_' &&
        (qv_scriptStrNCaseCmp(name, "__get__", kAccessorPrefix) == 0 ||
         qv_scriptStrNCaseCmp(name, "__set__", kAccessorPrefix) == 0)) {
        engine->accessorsSeen = 1;
    }
    return s;
}

ScriptValue* qv_scriptActivationRegisters(ActionContext* context, uint32_t count) {
    ActivationRecord* r = context->activation;
    return r && count <= r->registerCapacity ? registersOf(r) : nullptr;
}

int qv_scriptActivationDeferArguments(ScriptEngineContext* engine, ActionContext* context, ScriptFunction* callee,
                                      uint32_t argCount, ScriptValue* args) {
    ActivationRecord* r = context->activation;
    if (!r || r->pending) return 0;
    if (argCount > r->heldCapacity) {
        r->held = static_cast<ScriptValue*>(
            qv_knlMalloc(engine->allocCtx, argCount * static_cast<uint32_t>(sizeof(ScriptValue))));
        if (!r->held) {
            r->held = inlineHeldOf(r);
            return 0;
        }
    }
    int ok = 1;
    for (uint32_t i = 0; ok && i < argCount; ++i) {
        ScriptValue c = qv_scriptCopyValue(engine, args[i] ? args[i] : qv_scriptUndefined());
        ok = c != nullptr;
        if (ok) {
            qv_scriptValueRef(engine, c);
            r->held[i] = c;
            r->heldCount = i + 1;
        }
    }
    if (ok) {
        // What qv_scriptNewObject gives an Array made now: a copy of _global.Array.
        ScriptValue proto =
            engine->global ? qv_scriptGetOwnProperty(engine, engine->global, "Array") : qv_scriptUndefined();
        r->proto = qv_scriptCopyValue(engine, proto);
        ok = r->proto != nullptr;
    }
    if (!ok) {
        dropHeld(engine, r);
        return 0;
    }
    qv_scriptValueRef(engine, r->proto);
    r->callee = callee;
    qv_scriptValueRef(engine, callee);
    ActionContext* running = engine->currentContext;
    r->caller = running && running->function ? static_cast<ScriptValue>(running->function) : qv_scriptNull();
    qv_scriptValueRef(engine, r->caller);
    r->argumentsVersion = qv_scriptRunningVersion(engine);
    r->argumentsLength = static_cast<uint16_t>(argCount & 0xFFFF);
    r->pending = 1;
    vhashtable* locals = &context->locals;
    locals->argumentsPending = 1;
    PropertySlot* m = &r->marker;
    std::memset(m, 0, sizeof *m);
    m->name = const_cast<char*>(kVhashMarkerName);
    m->value = qv_scriptUndefined();
    vhashtableBucket* b = &locals->buckets[kArgumentsHash];
    m->next = b->head;
    b->head = m;
    if (!b->tail) b->tail = m;
    return 1;
}

ScriptObject* qv_scriptActivationMakeArguments(vhashtable* locals) {
    locals->argumentsPending = 0;
    ActionContext* context = contextOfLocals(locals);
    ActivationRecord* r = context->activation;
    if (!r || !r->pending) return nullptr;
    ScriptEngineContext* engine = r->engine;
    r->pending = 0;
    unlinkMarker(locals, r);
    ScriptObject* array = qv_scriptNewObjectWithProto(engine, CLASS_ARRAY, r->proto, r->argumentsVersion);
    if (!array) {
        dropHeld(engine, r);
        return nullptr;
    }
    // The __proto__ slot holds it now (and owns it when it is a text or a number).
    qv_scriptValueUnref(engine, r->proto);
    r->proto = nullptr;
    // Held while it is filled so a failure can free it.
    qv_scriptObjectRef(engine, array);
    int ok = 1;
    for (uint32_t i = 0; ok && i < r->heldCount; ++i) {
        char name[kScriptIndexNameSize];
        qv_scriptIndexName(name, i);
        ok = qv_scriptSetProperty(engine, array, name, r->held[i]);
        if (ok) qv_scriptValueUnref(engine, r->held[i]);  // the element holds it now
        if (ok) r->held[i] = nullptr;
    }
    array->value = static_cast<double>(r->argumentsLength);
    ok = ok && qv_scriptSetProperty(engine, array, "callee", r->callee);
    if (ok) {
        qv_scriptValueUnref(engine, r->callee);
        r->callee = nullptr;
    }
    ok = ok && qv_scriptSetProperty(engine, array, "caller", r->caller);
    if (ok) {
        qv_scriptValueUnref(engine, r->caller);
        r->caller = nullptr;
    }
    if (ok) {
        PropertySlot* s = vhashtable_LookupHashed(locals, "arguments", kArgumentsHash);
        if (!s) {
            s = qv_scriptActivationSlot(engine, context, "arguments");
            if (s) vhashtable_InsertHashed(locals, kArgumentsHash, s);
        }
        ok = s && qv_scriptSetSlotValue(engine, s, array);
    }
    dropHeld(engine, r);
    qv_scriptObjectUnref(engine, array);
    if (!ok) {
        qv_scriptReleaseValue(engine, array);
        return nullptr;
    }
    return array;
}

void qv_scriptActivationClearLocals(ScriptEngineContext* engine, ActionContext* context) {
    vhashtable* t = &context->locals;
    ActivationRecord* r = context->activation;
    // Every slot is on the insertion order. The table is emptied first, so that releases
    // that run while the slots are freed never see a half-cleared table.
    PropertySlot* s = t->oldest;
    t->oldest = nullptr;
    t->newest = nullptr;
    t->cursor = nullptr;
    t->argumentsPending = 0;
    if (t->buckets) std::memset(t->buckets, 0, kVhashBucketCount * sizeof(vhashtableBucket));
    PropertySlot* first = r ? slotsOf(r) : nullptr;
    PropertySlot* last = r ? first + r->slotsUsed : nullptr;
    while (s) {
        PropertySlot* next = s->newer;
        if (s >= first && s < last && !s->boundFields) {
            ScriptValue v = s->value;
            s->value = nullptr;
            qv_scriptUnrefRelease(engine, v);
        } else {
            vhashtable_FreeSlot(engine, s);
        }
        s = next;
    }
    if (r) {
        if (r->pending || r->heldCount || r->callee || r->caller || r->proto) dropHeld(engine, r);
        r->slotsUsed = 0;
    }
    if (t->buckets && (!r || t->buckets != r->buckets)) qv_knlFree(engine->allocCtx, t->buckets);
    std::memset(t, 0, sizeof *t);
}
