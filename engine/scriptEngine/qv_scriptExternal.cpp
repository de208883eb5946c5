// ExternalInterface: scripts call host functions (ExternalInterface.call) and offer their own
// functions to the host (addCallback); the player finds those callbacks by name.
#include "qv_scriptExternal.h"

#include <cstring>

#include "basic_types.h"
#include "qv_assert.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"

namespace {

// The module name and two codes are passed to QV_ASSERT when a value kind is out of range: one
// code is for freeing, the other for a host result.
constexpr const char* kModule = "scriptEngine/qv_scriptUtility";
constexpr int kLineBadFreeKind = 118;
constexpr int kLineBadResultKind = 74;

// Request codes for qv_knlExternalRequest: one carries a call with its argument array and result
// slot, the other announces a callback name.
constexpr int32_t kRequestCall = 2;
constexpr int32_t kRequestAnnounce = 3;

// The external kind of a value; texts and objects get a new text in *text.
uint32_t externalKind(ScriptEngineContext* engine, ScriptValue v, char** text, double* number, bool* failed) {
    *text = nullptr;
    // The seven constants map to kinds 1 to 7 and carry no payload. *text is cleared first, so a
    // caller can free it on every path.
    switch (qv_scriptValueType(engine, v)) {
        case VT_TRUE: return 1;
        case VT_FALSE: return 2;
        case VT_NULL: return 3;
        case VT_UNDEFINED: return 4;
        case VT_NAN: return 5;
        case VT_INFINITY: return 6;
        case VT_NEG_INFINITY: return 7;
        case VT_NUMBER:
            *number = qv_scriptToNumber(engine, v);
            return SWF_EXTERNAL_NUMBER;
        // Objects are sent as their string conversion; failed is set when that conversion yields
        // null.
        case VT_OBJECT:
            *text = qv_scriptToString(engine, v);
            if (!*text) *failed = true;
            return SWF_EXTERNAL_OBJECT;
        // Functions cannot be passed to the host: they give kind 0 with failed set.
        case VT_FUNCTION:
            *failed = true;
            return 0;
        // A null value is sent as an empty text.
        default:  // a text, or the empty record
            *text = qv_scriptStrDup(engine->allocCtx, v ? static_cast<const char*>(v) : "");
            if (!*text) *failed = true;
            return SWF_EXTERNAL_STRING;
    }
}

// The script value of a host result record; null when a text cannot be made.
ScriptValue valueOf(ScriptEngineContext* engine, const ExternalValue* r) {
    // Reverses externalKind for constants and numbers. Objects and texts both come back as a new
    // text, so an object returns as its string form. An unknown kind asserts and yields undefined.
    switch (r->kind) {
        case 1: return qv_scriptTrue();
        case 2: return qv_scriptFalse();
        case 3: return qv_scriptNull();
        case 4: return qv_scriptUndefined();
        case 5: return qv_scriptNaN();
        case 6: return qv_scriptInfinity();
        case 7: return qv_scriptNegInfinity();
        case SWF_EXTERNAL_OBJECT:
        case SWF_EXTERNAL_STRING:
            return qv_scriptStrDup(engine->allocCtx, r->text ? r->text : "");
        case SWF_EXTERNAL_NUMBER:
            return qv_scriptNewNumber(engine, r->number);
        default:
            QV_ASSERT(kModule, kLineBadResultKind);
            return qv_scriptUndefined();
    }
}

NativeCallResult externalCall(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // With no name there is nothing to call: the result is done, with *out untouched.
    if (argc == 0) return NATIVE_DONE;
    char* name = qv_scriptToString(engine, args[0]);
    if (!name) return NATIVE_FAILED;
    EngineHandle* heap = engine->allocCtx;
    // args[0] is the function name; the remaining count arguments become the host array.
    const uint32_t count = argc - 1;
    ExternalValue* values = nullptr;
    if (count > 0) {
        values = static_cast<ExternalValue*>(qv_knlMalloc(heap, count * static_cast<uint32_t>(sizeof(ExternalValue))));
        if (!values) {
            qv_knlFree(heap, name);
            return NATIVE_FAILED;
        }
        // Zeroed first so that, if a conversion fails midway, qv_externalFreeValues sees kind 0 in
        // the unfilled entries and frees only the texts already stored.
        std::memset(values, 0, count * sizeof(ExternalValue));
        for (uint32_t i = 0; i < count; ++i) {
            char* text = nullptr;
            double number = 0;
            bool failed = false;
            uint32_t kind = externalKind(engine, args[i + 1], &text, &number, &failed);
            // On a failed conversion the text is null, so freeing the array and the name releases
            // everything made so far.
            if (failed) {
                qv_externalFreeValues(engine, values, static_cast<int32_t>(count));
                qv_knlFree(heap, name);
                return NATIVE_FAILED;
            }
            values[i].kind = kind;
            if (kind == SWF_EXTERNAL_NUMBER) {
                values[i].number = number;
            } else if (text) {
                values[i].text = text;
            }
        }
    }
    ExternalValue* result = nullptr;
    // The request gets the name, the array, its count and the address where the host writes its
    // result record.
    int32_t answered = qv_knlExternalRequest(heap, kRequestCall, reinterpret_cast<uintptr_t>(name),
                                             reinterpret_cast<uintptr_t>(values), count,
                                             reinterpret_cast<uintptr_t>(&result));
    NativeCallResult r = NATIVE_DONE;
    // Only an answer of 1 with a record sets *out; any other answer finishes as done, with *out
    // untouched. A result whose conversion fails is still handed back through
    // qv_knlExternalRelease.
    if (answered == 1 && result) {
        ScriptValue v = valueOf(engine, result);
        if (v) {
            *out = v;
        } else {
            r = NATIVE_FAILED;
        }
        qv_knlExternalRelease(heap, reinterpret_cast<uintptr_t>(result));
    }
    // The name and the argument array are freed here once the request returns, on every path.
    qv_externalFreeValues(engine, values, static_cast<int32_t>(count));
    qv_knlFree(heap, name);
    return r;
}

NativeCallResult externalAddCallback(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args,
                                     ScriptValue* out) {
    // Fewer than three arguments do nothing. A second argument that is not an object falls back to
    // engine->root as the callback's this.
    if (argc < 3) return NATIVE_DONE;
    ScriptObject* instance = qv_scriptValueType(engine, args[1]) == VT_OBJECT ? static_cast<ScriptObject*>(args[1])
                                                                               : engine->root;
    // A third argument that is not a function answers false before the name is made.
    if (qv_scriptValueType(engine, args[2]) != VT_FUNCTION) {
        *out = qv_scriptFalse();
        return NATIVE_DONE;
    }
    char* name = qv_scriptToString(engine, args[0]);
    if (!name) return NATIVE_FAILED;
    // On success the callback record owns name; otherwise name is freed here.
    if (qv_externalAddCallback(engine, name, instance, static_cast<ScriptFunction*>(args[2])) == 1) {
        *out = qv_scriptTrue();
    } else {
        qv_knlFree(engine->allocCtx, name);
        *out = qv_scriptFalse();
    }
    return NATIVE_DONE;
}

}  // namespace

NativeCallResult qv_scriptCallExternalInterfaceMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                                      uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // Only the low 16 bits of the count are used: 0x10003 becomes 3.
    argc &= 0xFFFF;
    // Names must match exactly; any name other than call and addCallback returns
    // NATIVE_NOT_METHOD.
    if (basic_types_strEqual(name, "call")) return externalCall(engine, argc, args, out);
    if (basic_types_strEqual(name, "addCallback")) return externalAddCallback(engine, argc, args, out);
    return NATIVE_NOT_METHOD;
}

int32_t qv_externalAddCallback(ScriptEngineContext* engine, char* name, ScriptObject* thisObject,
                               ScriptFunction* function) {
    auto* record = static_cast<ExternalCallback*>(qv_knlMalloc(engine->allocCtx, sizeof(ExternalCallback)));
    if (!record) return 0;
    record->name = name;
    record->thisObject = thisObject;
    record->function = function;
    // The host must accept the name before anything is counted. On refusal only the record is
    // freed, and name stays with the caller.
    if (qv_knlExternalRequest(engine->allocCtx, kRequestAnnounce, reinterpret_cast<uintptr_t>(name), 0, 0, 0) == 0) {
        qv_knlFree(engine->allocCtx, record);
        return 0;
    }
    // Counts are raised only after the host has accepted, and qv_externalFreeCallbacks releases
    // them.
    if (thisObject) qv_scriptObjectRef(engine, thisObject);
    function->refCount = static_cast<uint32_t>(function->refCount + 1);
    // New records go to the head, so a repeated name hides the older record, which stays in the
    // list.
    record->next = engine->externalCallbacks;
    engine->externalCallbacks = record;
    return 1;
}

ExternalCallback* qv_externalFindCallback(ScriptEngineContext* engine, const char* name) {
    if (!engine || !name) return nullptr;
    for (ExternalCallback* c = engine->externalCallbacks; c; c = c->next) {
        // Matches exactly and case-sensitively; the first hit from the head is the newest
        // registration.
        if (std::strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

void qv_externalFreeCallbacks(ScriptEngineContext* engine) {
    ExternalCallback* c = engine->externalCallbacks;
    // The list is detached before freeing, so the engine never points at a freed record.
    engine->externalCallbacks = nullptr;
    while (c) {
        ExternalCallback* next = c->next;
        if (c->thisObject) qv_scriptReleaseValue(engine, c->thisObject);
        qv_scriptReleaseValue(engine, c->function);
        qv_knlFree(engine->allocCtx, c->name);
        qv_knlFree(engine->allocCtx, c);
        c = next;
    }
}

void qv_externalFreeValues(ScriptEngineContext* engine, ExternalValue* values, int32_t count) {
    if (!values || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t kind = values[i].kind;
        // Only object and string entries own a text. Any kind above SWF_EXTERNAL_STRING asserts,
        // and the array itself is freed in every case.
        if (kind == SWF_EXTERNAL_OBJECT || kind == SWF_EXTERNAL_STRING) {
            qv_knlFree(engine->allocCtx, values[i].text);
        } else if (kind > SWF_EXTERNAL_STRING) {
            QV_ASSERT(kModule, kLineBadFreeKind);
        }
    }
    qv_knlFree(engine->allocCtx, values);
}

void* qv_scriptScratchBuffer(ScriptEngineContext* engine, uint32_t size, uint32_t* capacity) {
    // The buffer is reused whenever it holds size bytes: with capacity 512, a request for 100
    // returns it with *capacity 512.
    if (engine->scratchBuffer && engine->scratchCapacity >= size) {
        *capacity = engine->scratchCapacity;
        return engine->scratchBuffer;
    }
    // Otherwise the old buffer is freed first, without keeping its contents, and a new one of
    // exactly size bytes is made: a request for 600 then gives capacity 600.
    qv_knlFree(engine->allocCtx, engine->scratchBuffer);
    engine->scratchBuffer = qv_knlMalloc(engine->allocCtx, size);
    engine->scratchCapacity = engine->scratchBuffer ? size : 0;
    *capacity = engine->scratchCapacity;
    return engine->scratchBuffer;
}
