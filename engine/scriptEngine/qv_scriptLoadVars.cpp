// LoadVars and MovieClipLoader methods.
//
// Wrong argument kinds make a method answer false or undefined, never a failure; only running
// out of memory fails the call. Names compare exactly.
#include "qv_scriptLoadVars.h"

#include <cstring>

#include "qv_http.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "qv_vgInterfaceVars.h"
#include "qva_actorsPool.h"
#include "xml_util.h"

namespace {

// Content type used by send and sendAndLoad when the object has no text contentType of its own.
constexpr char kDefaultContentType[] = "application/x-www-form-urlencoded";
// The pending-load kind that load() queues for the object itself.
constexpr uint32_t kKindLoadVars = LOAD_KIND_LOADVARS;
// Request state meaning the player has not finished the request yet; only this state counts as
// holding a reference in dropEarlierLoad.
constexpr uint8_t kRequestPending = 0;

// Text values are handed on as their C string by casting the value, so every such cast in this
// file is guarded by this check first.
bool isText(ScriptEngineContext* engine, ScriptValue v)
{
    return qv_scriptValueType(engine, v) == VT_TEXT;
}

bool isObject(ScriptEngineContext* engine, ScriptValue v)
{
    return qv_scriptValueType(engine, v) == VT_OBJECT;
}

// A failed number allocation fails the call and leaves *out as the caller preset it.
NativeCallResult setNumber(ScriptEngineContext* engine, double d, ScriptValue* out)
{
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (n == nullptr) {
        return NATIVE_FAILED;
    }
    *out = n;
    return NATIVE_DONE;
}

// The table takes the number; it is released here only when the store failed.
bool storeNumber(ScriptEngineContext* engine, ScriptObject* o, const char* name, double d)
{
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (n == nullptr) {
        return false;
    }
    if (!qv_scriptSetProperty(engine, o, name, n)) {
        qv_scriptReleaseValue(engine, n);
        return false;
    }
    return true;
}

// The object's own "contentType" when it is a plain text, else the form encoding.
const char* contentTypeOf(ScriptEngineContext* engine, ScriptObject* o)
{
    // Read with the own-property lookup, not qv_scriptGetMember, so only the object's own slot is
    // consulted; the returned text belongs to the property and is not freed.
    ScriptValue v = qv_scriptGetOwnProperty(engine, o, "contentType");
    return isText(engine, v) ? static_cast<const char*>(v) : kDefaultContentType;
}

// Each pair of an Array (names at even indexes, values after them) as one header.
NativeCallResult addHeaderPairs(ScriptEngineContext* engine, ScriptObject* self, ScriptObject* array)
{
    // The Array's value is taken as its length and halved, so an odd last element is dropped: 5
    // elements give 2 pairs, indexes 0-1 and 2-3.
    int32_t pairs = qv_scriptDoubleToInt32(array->value) / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        // Elements are looked up by their index written as a property name.
        char* names[2] = {qv_scriptIntToString(engine, 2 * k), qv_scriptIntToString(engine, 2 * k + 1)};
        char* texts[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            if (names[i] != nullptr) {
                // Each element is converted to text, so a number element still becomes header
                // text.
                texts[i] = qv_scriptToString(engine, qv_scriptGetOwnProperty(engine, array, names[i]));
            }
        }
        // Any failed name, conversion or header add fails the call; headers added from earlier
        // pairs stay added.
        bool ok = texts[0] != nullptr && texts[1] != nullptr &&
                  qv_vgiAddRequestHeader(engine->vgi, self, texts[0], texts[1]) != 0;
        // Names and texts are freed on every pass before the result is checked, so the failure
        // path frees the same memory as the success path.
        for (int i = 0; i < 2; ++i) {
            qv_knlFree(engine->allocCtx, names[i]);
            qv_knlFree(engine->allocCtx, texts[i]);
        }
        if (!ok) {
            return NATIVE_FAILED;
        }
    }
    return NATIVE_DONE;
}

NativeCallResult addRequestHeader(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args)
{
    // With two or more arguments both must be text, or the call quietly does nothing; only a
    // header the interface refuses fails it, and further arguments are ignored.
    if (argc >= 2) {
        if (isText(engine, args[0]) && isText(engine, args[1]) &&
            qv_vgiAddRequestHeader(engine->vgi, self, static_cast<const char*>(args[0]),
                                   static_cast<const char*>(args[1])) == 0) {
            return NATIVE_FAILED;
        }
        return NATIVE_DONE;
    }
    // A single Array argument supplies name/value pairs; any other single argument is ignored.
    if (argc == 1 && isObject(engine, args[0]) && static_cast<ScriptObject*>(args[0])->classId == CLASS_ARRAY) {
        return addHeaderPairs(engine, self, static_cast<ScriptObject*>(args[0]));
    }
    return NATIVE_DONE;
}

NativeCallResult load(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                      ScriptValue* out)
{
    // loaded is reset before the arguments are checked, so even load() with no URL clears it.
    if (!qv_scriptSetProperty(engine, self, "loaded", qv_scriptFalse())) {
        return NATIVE_FAILED;
    }
    if (argc == 0) {
        *out = qv_scriptFalse();
        return NATIVE_DONE;
    }
    PendingLoad* r = qv_scriptNewPendingLoad(engine, kKindLoadVars);
    if (r == nullptr) {
        return NATIVE_FAILED;
    }
    // Any value is converted to the URL text, so a number argument is loaded as its printed form.
    r->url = qv_scriptToString(engine, args[0]);
    if (r->url == nullptr) {
        qv_scriptFreeLoadRequest(engine, r);
        return NATIVE_FAILED;
    }
    // The queued record holds its own reference on self, keeping the object alive while the
    // request waits.
    qv_scriptObjectRef(engine, self);
    r->listener = self;
    // Append frees the record and drops its count when it fails.
    if (qv_scriptAppendPendingLoad(engine, r) == 0) {
        return NATIVE_FAILED;
    }
    *out = qv_scriptTrue();
    return NATIVE_DONE;
}

NativeCallResult send(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                      ScriptValue* out)
{
    // The body is the object's own properties encoded as form variables; it is built before the
    // arguments are checked and freed on every path.
    char* text = qv_scriptEncodeVariables(engine, &self->props);
    if (text == nullptr) {
        return NATIVE_FAILED;
    }
    const char* contentType = contentTypeOf(engine, self);
    int32_t sent = 0;
    // One text argument sends to that URL alone; three text arguments pass the URL and the next
    // two texts on in order. Two arguments, or any non-text one, send nothing and answer false.
    if (argc == 1 && isText(engine, args[0])) {
        sent = qv_vgiLoadVarsSend(engine->vgi, text, self, static_cast<const char*>(args[0]), nullptr, nullptr,
                                  contentType);
    } else if (argc >= 3 && isText(engine, args[0]) && isText(engine, args[1]) && isText(engine, args[2])) {
        sent = qv_vgiLoadVarsSend(engine->vgi, text, self, static_cast<const char*>(args[0]),
                                  static_cast<const char*>(args[1]), static_cast<const char*>(args[2]),
                                  contentType);
    }
    qv_knlFree(engine->allocCtx, text);
    *out = qv_scriptBool(sent == 1);
    return NATIVE_DONE;
}

// A new sendAndLoad to a target whose load is under way drops that load first, so that the
// target gets one reply only: a queued request, else the one the player has under way.
void dropEarlierLoad(ScriptEngineContext* engine, ScriptObject* target)
{
    // The queue is searched only once it has been set up; a queued match ends the search, so the
    // player's own requests are left alone in that case.
    if (engine->pendingLoadsReady) {
        TypedList* list = &engine->pendingLoads;
        uint32_t n = typed_list_count(list);
        for (uint32_t i = 0; i < n; ++i) {
            auto* r = static_cast<PendingLoad*>(typed_list_getAt(list, static_cast<int32_t>(i)));
            // Only a queued sendAndLoad record aimed at this target matches; a plain load queued
            // for the same object is kept.
            if (r != nullptr && r->kind == LOAD_KIND_SEND_AND_LOAD && r->listener == target) {
                typed_list_removeItem(list, r);
                // The record's reference on the target is given up by hand here, with the record's
                // listener cleared first, before the record is freed.
                r->listener = nullptr;
                qv_scriptObjectUnref(engine, target);
                qv_scriptFreeLoadRequest(engine, r);
                return;
            }
        }
    }
    // No queued match: look for the request the player already has for the target.
    ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
    LoadRequest* request = pool != nullptr ? qva_actorsPoolFindRequestByObject(pool, target) : nullptr;
    if (request == nullptr) {
        return;
    }
    // A request still under way holds the count its reply callback would have dropped.
    bool holdsCount = request->state == kRequestPending &&
                      (request->kind == LOAD_KIND_LOADVARS ||
                       (request->kind >= LOAD_KIND_SEND_AND_LOAD && request->kind <= LOAD_KIND_SEND_AND_LOAD_POST) ||
                       request->kind == LOAD_KIND_XML || request->kind == LOAD_KIND_XML_SEND_AND_LOAD);
    // Only an HTTP URL has a network request to cancel; any other request is just taken out of the
    // pool.
    if (qv_vgiIsHttpUrl(request->url) != 0) {
        qv_httpCancelRequest(engine->vgi->kernel, request->requestId);
    }
    qva_actorsPoolRemoveRequest(pool, request);
    // A finished request, or one of a kind that takes no reference, leaves the target's count as
    // it is.
    if (holdsCount) {
        qv_scriptObjectUnref(engine, target);
    }
}

NativeCallResult sendAndLoad(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                             ScriptValue* out)
{
    *out = qv_scriptFalse();
    const char* contentType = contentTypeOf(engine, self);
    // With three or more arguments and an object target: a loaded value other than false (true,
    // undefined) is set to false; a loaded that is already false marks a load as under way, and
    // that load is dropped instead.
    if (argc >= 3 && isObject(engine, args[1])) {
        auto* target = static_cast<ScriptObject*>(args[1]);
        if (qv_scriptValueType(engine, qv_scriptGetMember(engine, target, "loaded")) != VT_FALSE) {
            if (!qv_scriptSetProperty(engine, target, "loaded", qv_scriptFalse())) {
                return NATIVE_FAILED;
            }
        } else {
            dropEarlierLoad(engine, target);
        }
    }
    // Fewer than two arguments answer false, after the target step above was skipped.
    if (argc < 2) {
        return NATIVE_DONE;
    }
    char* urlCopy = nullptr;
    const char* url = static_cast<const char*>(args[0]);
    // A non-text URL is converted into a copy that is freed before returning.
    if (!isText(engine, args[0])) {
        urlCopy = qv_scriptToString(engine, args[0]);
        if (urlCopy == nullptr) {
            return NATIVE_FAILED;
        }
        url = urlCopy;
    }
    const char* method = nullptr;
    bool ok = isObject(engine, args[1]);
    if (ok) {
        int32_t cls = static_cast<ScriptObject*>(args[1])->classId;
        // With two arguments the target must be a LoadVars or XML object; with three any object is
        // accepted, but the method must be text. Example: sendAndLoad(url, xmlObj) is queued,
        // sendAndLoad(url, {}, 5) answers false.
        ok = argc == 2 ? (cls == CLASS_LOADVARS || cls == CLASS_XML) : isText(engine, args[2]);
    }
    if (ok && argc >= 3) {
        method = static_cast<const char*>(args[2]);
    }
    if (ok) {
        int32_t queued = qv_scriptQueueSendAndLoad(engine, self, static_cast<ScriptObject*>(args[1]), url, method,
                                                   contentType);
        *out = qv_scriptBool(queued == 1);
    }
    qv_knlFree(engine->allocCtx, urlCopy);
    return NATIVE_DONE;
}

// Bytes loaded are clamped at 0; a bytes total of -1 leaves the preset undefined, while any other
// value, negative or not, is returned as a number.
NativeCallResult byteCount(ScriptEngineContext* engine, ScriptObject* self, bool loaded, ScriptValue* out)
{
    if (loaded) {
        int32_t n = qv_vgiLoadVarsBytesLoaded(engine->vgi, self);
        return setNumber(engine, n < 0 ? 0 : n, out);
    }
    int32_t n = qv_vgiLoadVarsBytesTotal(engine->vgi, self);
    if (n == -1) {
        return NATIVE_DONE;
    }
    return setNumber(engine, n, out);
}

// Only a MovieClipLoader keeps its listener list in its native part; for any other class the list
// is null, and both listener calls do nothing.
TypedList* listenersOf(ScriptObject* self)
{
    return self->classId == CLASS_MOVIECLIPLOADER ? static_cast<TypedList*>(self->native) : nullptr;
}

// Answers undefined when the argument is missing or names no clip; otherwise a new Object carrying
// bytesLoaded and bytesTotal.
NativeCallResult getProgress(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                             ScriptValue* out)
{
    *out = qv_scriptUndefined();
    Actor* clip = nullptr;
    if (argc == 0 || qv_scriptValueToClip(engine, args[0], &clip) == 0) {
        return NATIVE_DONE;
    }
    // A clip that is no longer live reports nothing loaded.
    int32_t loaded = 0;
    int32_t total = 0;
    qv_scriptVgiGetLoadProgress(engine->vgi, self, clip, &loaded, &total);
    ScriptObject* o = qv_scriptNewObject(engine, CLASS_OBJECT);
    if (o == nullptr) {
        return NATIVE_FAILED;
    }
    if (!storeNumber(engine, o, "bytesLoaded", loaded) || !storeNumber(engine, o, "bytesTotal", total)) {
        // The half-built result object is released so a failed store leaks nothing.
        qv_scriptReleaseValue(engine, o);
        return NATIVE_FAILED;
    }
    *out = o;
    return NATIVE_DONE;
}

NativeCallResult loadClip(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                          ScriptValue* out)
{
    // Unlike load, the URL must already be text; it is not converted.
    if (argc < 2 || !isText(engine, args[0])) {
        return NATIVE_DONE;
    }
    const char* url = static_cast<const char*>(args[0]);
    Actor* clip = nullptr;
    int32_t r = 0;
    if (qv_scriptValueToClip(engine, args[1], &clip) != 0) {
        // A removed clip takes no load; the request answers as if queued.
        r = clip == nullptr ? qv_scriptQueueLoadClip(engine, clip, self, url)
                            : qv_scriptVgiQueueLoadClip(engine->vgi, clip, self, url);
    } else if (qv_scriptValueType(engine, args[1]) == VT_NUMBER) {
        r = qv_vgiLoadClipNum(engine->vgi, url, qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[1])), self);
    }
    *out = qv_scriptBool(r == 1);
    return NATIVE_DONE;
}

NativeCallResult listenerCall(ScriptEngineContext* engine, ScriptObject* self, bool add, uint32_t argc,
                              ScriptValue* args, ScriptValue* out)
{
    TypedList* list = listenersOf(self);
    if (list == nullptr || argc == 0 || !isObject(engine, args[0])) {
        return NATIVE_DONE;
    }
    auto* listener = static_cast<ScriptObject*>(args[0]);
    // Adds do not check for duplicates: adding a listener twice lists it twice, each entry with
    // its own reference.
    if (add) {
        if (typed_list_append(list, listener) == 0) {
            return NATIVE_FAILED;
        }
        qv_scriptObjectRef(engine, listener);
        *out = qv_scriptTrue();
        return NATIVE_DONE;
    }
    // The find comes first so an object that is not listed neither loses a reference nor answers
    // true; *out then keeps the dispatcher's false.
    if (typed_list_find(list, listener) != 0) {
        typed_list_removeItem(list, listener);
        qv_scriptObjectUnref(engine, listener);
        *out = qv_scriptTrue();
    }
    return NATIVE_DONE;
}

NativeCallResult unloadClip(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                            ScriptValue* out)
{
    // Only MovieClip objects are accepted; anything else answers false.
    if (argc == 0 || !isObject(engine, args[0]) || static_cast<ScriptObject*>(args[0])->classId != CLASS_MOVIECLIP) {
        return NATIVE_DONE;
    }
    Actor* clip = nullptr;
    if (qv_scriptValueToClip(engine, args[0], &clip) == 0) {
        // A removed clip: nothing to unload, as the forwarder answers.
        *out = qv_scriptTrue();
        return NATIVE_DONE;
    }
    *out = qv_scriptBool(qv_scriptVgiMclUnloadClip(engine->vgi, self, clip) != 0);
    return NATIVE_DONE;
}

}  // namespace

NativeCallResult qv_scriptCallLoadVarsMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                             uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    // A call with a missing engine, object, name or result slot is reported as not a method rather
    // than failed.
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    *out = qv_scriptUndefined();
    if (std::strcmp(name, "addRequestHeader") == 0) {
        return addRequestHeader(engine, self, argc, args);
    }
    if (std::strcmp(name, "decode") == 0) {
        if (argc == 0 || !isText(engine, args[0])) {
            return NATIVE_DONE;
        }
        // Decoded pairs are stored into the object's own properties; only a failed decode fails
        // the call.
        return qv_scriptDecodeUrlVars(engine, &self->props, static_cast<const char*>(args[0])) != 0 ? NATIVE_DONE
                                                                                                   : NATIVE_FAILED;
    }
    if (std::strcmp(name, "getBytesLoaded") == 0) {
        return byteCount(engine, self, true, out);
    }
    if (std::strcmp(name, "getBytesTotal") == 0) {
        return byteCount(engine, self, false, out);
    }
    if (std::strcmp(name, "load") == 0) {
        return load(engine, self, argc, args, out);
    }
    if (std::strcmp(name, "send") == 0) {
        return send(engine, self, argc, args, out);
    }
    if (std::strcmp(name, "sendAndLoad") == 0) {
        return sendAndLoad(engine, self, argc, args, out);
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallMovieClipLoaderMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                    const char* name, uint32_t argc, ScriptValue* args,
                                                    ScriptValue* out)
{
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    *out = qv_scriptFalse();
    if (std::strcmp(name, "addListener") == 0) {
        return listenerCall(engine, self, true, argc, args, out);
    }
    if (std::strcmp(name, "removeListener") == 0) {
        return listenerCall(engine, self, false, argc, args, out);
    }
    if (std::strcmp(name, "getProgress") == 0) {
        return getProgress(engine, self, argc, args, out);
    }
    if (std::strcmp(name, "loadClip") == 0) {
        return loadClip(engine, self, argc, args, out);
    }
    if (std::strcmp(name, "unloadClip") == 0) {
        return unloadClip(engine, self, argc, args, out);
    }
    *out = qv_scriptUndefined();
    return NATIVE_NOT_METHOD;
}
