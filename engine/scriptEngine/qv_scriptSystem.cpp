// System.setClipboard, the System.IME object, SharedObject, the flush of every shared object
// when the engine ends, and the host's extended events delivered to script listeners.
#include "qv_scriptSystem.h"

#include <cstdio>
#include <cstring>

#include "basic_types.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptListeners.h"
#include "qv_scriptProcess.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterfaceStage.h"
#include "typed_list.h"

namespace {

// Host IME requests and the record they carry.
enum : int32_t {
    // Operation codes passed to qv_vgiImeRequest. The getters read their answer from the return
    // value, except the mode getter, which reads the mode back from the request record.
    IME_GET_MODE = 1,
    IME_SET_MODE = 2,
    IME_GET_ENABLED = 3,
    IME_SET_ENABLED = 4,
    IME_DO_CONVERSION = 5,
    IME_SET_COMPOSITION = 6,
};
// The record whose address goes to the host as an integer. Each call site sets only the field its
// operation needs, and the other fields stay zero.
struct ImeRequest {
    int32_t mode;
    uint8_t enabled;
    const char* text;
};

// Conversion-mode names in the order of the host's mode numbers: mode m is entry m - 1. So mode 3
// reads as "CHINESE", and "KOREAN" is sent as mode 7.
constexpr const char* kConversionModes[8] = {"ALPHANUMERIC_FULL",      "ALPHANUMERIC_HALF",     "CHINESE",
                                             "JAPANESE_HIRAGANA",      "JAPANESE_KATAKANA_FULL",
                                             "JAPANESE_KATAKANA_HALF", "KOREAN",                "UNKNOWN"};

// The base level and call mode handed to qv_scriptInvokeFunction when an extended event starts a
// handler.
constexpr int32_t kStartBaseLevel = 1;
constexpr int32_t kCallMode = 3;

// Returns the host's answer unchanged; the callers treat any nonzero answer as true.
int32_t imeRequest(ScriptEngineContext* engine, int32_t op, ImeRequest* request) {
    return qv_vgiImeRequest(engine->vgi, op, reinterpret_cast<uintptr_t>(request));
}

// Any nonzero answer becomes script true and zero becomes false; the call is always reported as
// done.
NativeCallResult boolResult(int32_t answer, ScriptValue* out) {
    *out = answer != 0 ? qv_scriptTrue() : qv_scriptFalse();
    return NATIVE_DONE;
}

// The listener list of the receiver's event object, or null.
TypedList* eventListeners(ScriptEngineContext* engine, ScriptObject* receiver, const char* eventName) {
    // Both lookups read own properties only, so an ExtendedEvents object or event entry inherited
    // through __proto__ does not count. A non-object value at either step gives null.
    ScriptValue events = qv_scriptGetOwnProperty(engine, receiver, "ExtendedEvents");
    if (qv_scriptValueType(engine, events) != VT_OBJECT) return nullptr;
    ScriptValue event = qv_scriptGetOwnProperty(engine, static_cast<ScriptObject*>(events), eventName);
    if (qv_scriptValueType(engine, event) != VT_OBJECT) return nullptr;
    return static_cast<TypedList*>(static_cast<ScriptObject*>(event)->native);
}

// Returns the member only when it is a function. Any other value is dropped here, so in that case
// the caller owns nothing.
ScriptFunction* memberFunction(ScriptEngineContext* engine, ScriptObject* o, const char* name) {
    ScriptValue v = qv_scriptGetMember(engine, o, name);
    ScriptFunction* f = qv_scriptValueType(engine, v) == VT_FUNCTION ? static_cast<ScriptFunction*>(v) : nullptr;
    if (!f) qv_scriptDropValue(engine, v);
    return f;
}

// A parameter: its text, or an Array of its pieces when the separator occurs in it.
ScriptValue parameter(ScriptEngineContext* engine, const char* text, uint8_t separator) {
    // A zero separator turns splitting off. With ',' the text "a,b" becomes an Array of "a" and
    // "b", while "ab" stays a copied text. Null reports a failed allocation or split, and a
    // half-built Array is released first.
    if (separator != 0 && std::strchr(text, separator) != nullptr) {
        ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
        if (!array) return nullptr;
        if (qv_scriptSplitToArray(engine, array, text, nullptr, static_cast<char>(separator)) < 0) {
            qv_scriptReleaseValue(engine, array);
            return nullptr;
        }
        return array;
    }
    return qv_scriptStrDup(engine->allocCtx, text);
}

}  // namespace

NativeCallResult qv_scriptCallSystemMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue*) {
    // Only the low 16 bits count as the argument count, so 0x10002 is read as 2.
    argc &= 0xFFFF;
    // Any other name, or a call without an argument, is reported as NATIVE_NOT_METHOD.
    if (!basic_types_strEqual(name, "setClipboard") || argc < 1) return NATIVE_NOT_METHOD;
    char* text = qv_scriptToString(engine, args[0]);
    if (!text) return NATIVE_NOT_METHOD;
    char* local = nullptr;
    // The script text is converted with qv_strUtf8ToCp949 into a new buffer. Only a zero result
    // with a buffer reaches the clipboard; result -11 fails the call, and any other result reports
    // NATIVE_NOT_METHOD.
    int32_t converted = qv_strUtf8ToCp949(engine->allocCtx, text, &local);
    NativeCallResult r = NATIVE_DONE;
    if (converted == 0 && local) {
        qv_knlSetClipboard(engine->allocCtx, local);
    } else {
        r = converted == -11 ? NATIVE_FAILED : NATIVE_NOT_METHOD;
    }
    // Both buffers are freed on every path, after the clipboard call has used the converted one.
    qv_knlFree(engine->allocCtx, local);
    qv_knlFree(engine->allocCtx, text);
    return r;
}

NativeCallResult qv_scriptCallImeMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                        uint32_t argc, ScriptValue* args, ScriptValue* out) {
    argc &= 0xFFFF;
    // This uses the same 16-bit cut of the count as setClipboard. With no argument the first value
    // is undefined, which every type check below rejects.
    ScriptValue first = argc > 0 ? args[0] : qv_scriptUndefined();
    ValueType type = qv_scriptValueType(engine, first);
    // The record is zeroed, so an operation that needs no field sends mode 0, enabled 0 and no
    // text.
    ImeRequest request{0, 0, nullptr};
    if (basic_types_strEqual(name, "addListener")) {
        // A non-object listener is ignored: the call counts as done and *out is left as it was.
        if (type != VT_OBJECT) return NATIVE_DONE;
        return qv_scriptAddListener(engine, static_cast<ScriptObject*>(first), LISTENER_IME) ? NATIVE_DONE
                                                                                            : NATIVE_FAILED;
    }
    if (basic_types_strEqual(name, "removeListener")) {
        if (type != VT_OBJECT) return NATIVE_DONE;
        return boolResult(qv_scriptRemoveListener(engine, static_cast<ScriptObject*>(first), LISTENER_IME), out);
    }
    // Both methods ask the host with an empty record and turn its answer into a Boolean.
    if (basic_types_strEqual(name, "doConversion")) return boolResult(imeRequest(engine, IME_DO_CONVERSION, &request), out);
    if (basic_types_strEqual(name, "getEnabled")) return boolResult(imeRequest(engine, IME_GET_ENABLED, &request), out);
    if (basic_types_strEqual(name, "getConversionMode")) {
        // The host's return value is ignored here; the mode written into the record picks the
        // name. A mode outside 1..8 returns done with *out unset.
        imeRequest(engine, IME_GET_MODE, &request);
        if (request.mode < 1 || request.mode > 8) return NATIVE_DONE;
        // The new copy is owned by *out, and a failed copy fails the call.
        char* text = qv_scriptStrDup(engine->allocCtx, kConversionModes[request.mode - 1]);
        if (!text) return NATIVE_FAILED;
        *out = text;
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "setCompositionString")) {
        // Only a text argument is sent; the record points at the script's own text for the
        // duration of the call.
        if (type != VT_TEXT) return NATIVE_DONE;
        request.text = static_cast<const char*>(first);
        return boolResult(imeRequest(engine, IME_SET_COMPOSITION, &request), out);
    }
    if (basic_types_strEqual(name, "setConversionMode")) {
        if (type != VT_TEXT) return NATIVE_DONE;
        // The name must match a table entry exactly, case included. An unknown name sends nothing
        // and returns done with *out untouched.
        for (int32_t i = 0; i < 8; ++i) {
            if (std::strcmp(kConversionModes[i], static_cast<const char*>(first)) == 0) {
                request.mode = i + 1;
                return boolResult(imeRequest(engine, IME_SET_MODE, &request), out);
            }
        }
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "setEnabled")) {
        // Only true or false is accepted; a number or text is not converted and nothing is sent.
        if (type != VT_TRUE && type != VT_FALSE) return NATIVE_DONE;
        request.enabled = type == VT_TRUE ? 1 : 0;
        return boolResult(imeRequest(engine, IME_SET_ENABLED, &request), out);
    }
    return NATIVE_NOT_METHOD;
}

int32_t qv_scriptSendExtendedEvent(ScriptEngineContext* engine, const char* targetPath, uint16_t count,
                                   const char* const* texts, uint8_t separator) {
    // Nothing is sent without an engine and a non-null event name; 0 then means nothing was
    // delivered.
    if (!engine || count == 0 || !texts || !texts[0]) return 0;
    ScriptObject* receiver = engine->global;
    if (targetPath) {
        ScriptValue found = nullptr;
        // The path is resolved without a start object. A miss or a non-object target gives 0.
        if (!qv_scriptResolvePath(engine, nullptr, targetPath, &found, 0, 0) ||
            qv_scriptValueType(engine, found) != VT_OBJECT) {
            qv_scriptDropValue(engine, found);
            return 0;
        }
        receiver = static_cast<ScriptObject*>(found);
        qv_scriptDropValue(engine, found);
        // A path naming the root is redirected to the global object, the same receiver a null path
        // uses.
        if (receiver == engine->root) receiver = engine->global;
    }
    if (!receiver) return 0;
    const char* eventName = texts[0];
    TypedList* listeners = eventListeners(engine, receiver, eventName);
    if (!listeners) return 0;
    // The exact name "UPDATE" switches to the update protocol: the handler is onUpdate, the
    // parameters are packed into one Array, and the watcher must already have seen an event.
    const bool update = std::strcmp(eventName, "UPDATE") == 0;
    if (update) {
        // Updates follow an event: the listener that watches them must have seen one.
        ScriptObject* watcher = nullptr;
        // The watcher is the first listener with an onUpdate function. Its __LastExtendedEvent__
        // is written only by the non-UPDATE branch below, so an UPDATE sent before any other event
        // on this list is dropped with 0.
        for (uint32_t i = 0, n = typed_list_count(listeners); i < n && !watcher; ++i) {
            auto* l = static_cast<ScriptObject*>(typed_list_getAt(listeners, static_cast<int32_t>(i)));
            if (l && memberFunction(engine, l, "onUpdate")) watcher = l;
        }
        ValueType last = watcher ? qv_scriptValueType(engine, qv_scriptGetOwnProperty(engine, watcher,
                                                                                      "__LastExtendedEvent__"))
                                 : VT_UNDEFINED;
        if (last == VT_UNDEFINED || last == VT_EMPTY) return 0;
    }
    // count is at least 1 here, so the subtraction cannot wrap. An event with only a name calls
    // its handler with no arguments, or, for UPDATE, with one empty Array.
    const uint32_t paramCount = count - 1u;
    ScriptValue* argv = nullptr;
    uint32_t argn = 0;
    ScriptValue single = nullptr;
    if (paramCount > 0) {
        argv = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, paramCount * sizeof(ScriptValue)));
        if (!argv) return 0;
        for (uint32_t i = 0; i < paramCount; ++i) {
            // A null text is passed as an empty one. On the first failed conversion, the i values
            // already built are released along with the block.
            argv[i] = parameter(engine, texts[i + 1] ? texts[i + 1] : "", separator);
            if (!argv[i]) {
                qv_scriptReleaseValueArray(engine, i, argv);
                qv_knlFree(engine->allocCtx, argv);
                return 0;
            }
        }
        argn = paramCount;
    }
    if (update) {
        // The parameters become one Array argument.
        ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
        bool ok = array != nullptr;
        // Ten digits for any uint32_t index plus the terminator fit in 12 bytes.
        char index[12];
        for (uint32_t i = 0; ok && i < argn; ++i) {
            std::snprintf(index, sizeof index, "%u", i);
            // A value the Array accepts is nulled in argv, so the release loop below skips it;
            // values left after a failed store are released there.
            ok = qv_scriptSetProperty(engine, array, index, argv[i]);
            if (ok) argv[i] = nullptr;
        }
        // The length is set only after all stores succeed. For example, three parameters give
        // indexes "0" to "2" and length 3.
        if (ok) array->value = argn;
        for (uint32_t i = 0; i < argn; ++i) {
            if (argv[i]) qv_scriptReleaseValue(engine, argv[i]);
        }
        qv_knlFree(engine->allocCtx, argv);
        argv = nullptr;
        if (!ok) {
            qv_scriptReleaseValue(engine, array);
            return 0;
        }
        // From here argv points at the local single, so the cleanup must release single rather
        // than free argv.
        single = array;
        argv = &single;
        argn = 1;
    }
    const char* handler = update ? "onUpdate" : "onEvent";
    if (!update) {
        // The first listener that watches updates remembers the latest event.
        for (uint32_t i = 0, n = typed_list_count(listeners); i < n; ++i) {
            auto* l = static_cast<ScriptObject*>(typed_list_getAt(listeners, static_cast<int32_t>(i)));
            if (l && memberFunction(engine, l, "onUpdate")) {
                char* copy = qv_scriptStrDup(engine->allocCtx, eventName);
                if (copy && !qv_scriptSetProperty(engine, l, "__LastExtendedEvent__", copy)) {
                    qv_knlFree(engine->allocCtx, copy);
                }
                break;
            }
        }
    }
    int32_t delivered = 0;
    // Listeners without the handler are skipped. The walk stops after the first successful start,
    // and also at a start that returns null, so at most one handler is started.
    for (uint32_t i = 0, n = typed_list_count(listeners); i < n && !delivered; ++i) {
        auto* l = static_cast<ScriptObject*>(typed_list_getAt(listeners, static_cast<int32_t>(i)));
        ScriptFunction* f = l ? memberFunction(engine, l, handler) : nullptr;
        if (!f) continue;
        delivered = qv_scriptInvokeFunction(engine, kStartBaseLevel, kCallMode, f, l, nullptr, argn, argv, 0) != nullptr;
        if (!delivered) break;
    }
    // The cleanup matches the two argument layouts built above.
    if (update) {
        qv_scriptReleaseValue(engine, single);
    } else if (argv) {
        qv_scriptReleaseValueArray(engine, argn, argv);
        qv_knlFree(engine->allocCtx, argv);
    }
    return delivered;
}
