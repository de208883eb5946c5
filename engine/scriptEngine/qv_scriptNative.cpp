// Native method dispatch: the method-call entry of the actions (a script function found
// under the name first, then the built-in class's handler), the table from ClassId to the
// class handlers, and the per-class lists of names that count as native methods in each
// SWF version, which decide whether a member read gives a callable method value.
#include <cstring>
#include <iterator>

#include "basic_types.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qv_scriptExternal.h"
#include "qv_scriptLoadVars.h"
#include "qv_scriptSystem.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qv_vgInterface.h"

namespace {

// While the running SWF is below this version, script methods get the older kind and clip choice
// (see qv_scriptCallMethod).
constexpr uint8_t kSwfVersionTimelineRule = 6;
// Class ids the version table covers.
constexpr int32_t kNativeClassFirst = 1;
// Objects whose class lies outside this range get no method wrapper, not even for a global
// function name.
constexpr int32_t kNativeClassLast = 140;
// Wrapper functions made by a member read of a native method or a global function.
constexpr uint16_t kWrapperMethod = kFunctionIndexNone;
// Marks a wrapper made for a global function; it shares the function-index field with
// kWrapperMethod.
constexpr uint16_t kWrapperGlobal = kFunctionIndexNative;
// Level choice of a method call: a new level above the running one.
constexpr int32_t kLevelAbove = 2;

// ---- class handlers ----
// Adapters give the handlers whose first operand is not the object the common signature.

NativeCallResult callString(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                            ScriptValue* args, ScriptValue* out) {
    // A string object with no text behaves as the empty string.
    const char* text = static_cast<const char*>(self->native);
    return qv_scriptCallStringMethod(e, text ? text : "", name, argc, args, out);
}

NativeCallResult callStringStatic(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                                  ScriptValue* args, ScriptValue* out) {
    return qv_scriptCallStringStaticMethod(e, self, name, argc, args, out);
}

NativeCallResult callMath(ScriptEngineContext* e, ScriptObject*, const char* name, uint32_t argc, ScriptValue* args,
                          ScriptValue* out) {
    // Math ignores the receiver.
    return qv_scriptCallMathMethod(e, name, argc, args, out);
}

NativeCallResult callMovieClip(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                              ScriptValue* args, ScriptValue* out) {
    // The root object is passed with a null clip; any other MovieClip passes its actor.
    Actor* clip = self == e->root ? nullptr : static_cast<Actor*>(self->native);
    return qv_scriptCallMovieClipMethod(e, self, clip, name, argc, args, out);
}

NativeCallResult callDate(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                          ScriptValue* args, ScriptValue* out) {
    // The last argument selects the instance form (0) or the static form (1).
    return qv_scriptCallDateMethod(e, self, name, argc, args, out, 0);
}

NativeCallResult callDateStatic(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                                ScriptValue* args, ScriptValue* out) {
    return qv_scriptCallDateMethod(e, self, name, argc, args, out, 1);
}

// An XML document answers the node methods first, then its own.
NativeCallResult callXml(ScriptEngineContext* e, ScriptObject* self, const char* name, uint32_t argc,
                         ScriptValue* args, ScriptValue* out) {
    NativeCallResult r = qv_scriptCallXmlNodeMethod(e, self, name, argc, args, out);
    if (r != NATIVE_NOT_METHOD) return r;
    *out = qv_scriptUndefined();
    return qv_scriptCallXmlMethod(e, self, name, argc, args, out);
}

// One row per ClassId (MovieClip with its clip, Date instance/static forms, XML node then
// document, ...).
struct DispatchRow {
    int32_t classId;
    // The class handler in the common signature; it may be an adapter defined above.
    NativeMethodFn handler;
};
// Searched linearly, and the first row matching the receiver's class wins. Static forms use the
// instance id plus CLASS_CONSTRUCTOR_OFFSET.
constexpr DispatchRow kDispatch[] = {
    {CLASS_MOVIECLIP, callMovieClip},            // MovieClip methods, with the clip
    {CLASS_ARRAY, qv_scriptCallArrayMethod},
    {CLASS_MATH, callMath},
    {CLASS_STRING + CLASS_CONSTRUCTOR_OFFSET, callStringStatic},
    {CLASS_KEY, qv_scriptCallKeyMethod},
    {CLASS_OBJECT, qv_scriptCallObjectMethod},
    {CLASS_OBJECT_CONSTRUCTOR, qv_scriptCallObjectMethod},
    {CLASS_MOUSE, qv_scriptCallMouseMethod},
    {CLASS_STAGE, qv_scriptCallStageMethod},
    {CLASS_COLOR, qv_scriptCallColorMethod},
    {CLASS_SOUND, qv_scriptCallSoundMethod},
    {CLASS_DATE, callDate},
    {CLASS_DATE + CLASS_CONSTRUCTOR_OFFSET, callDateStatic},
    {CLASS_LOADVARS, qv_scriptCallLoadVarsMethod},
    {CLASS_MOVIECLIPLOADER, qv_scriptCallMovieClipLoaderMethod},
    {CLASS_TEXTFORMAT, qv_scriptCallTextFormatMethod},
    {CLASS_TEXTSNAPSHOT, qv_scriptCallTextSnapshotMethod},
    {CLASS_XML, callXml},                  // node methods, then document methods
    {CLASS_XMLNODE, qv_scriptCallXmlNodeMethod},
    {CLASS_XMLSOCKET, qv_scriptCallXmlSocketMethod},
    {CLASS_BUTTON, qv_scriptCallButtonMethod},
    {CLASS_TEXTFIELD, qv_scriptCallTextFieldMethod},
    {CLASS_TEXTFIELD + CLASS_CONSTRUCTOR_OFFSET, qv_scriptCallTextFieldMethod},
    {CLASS_STRING, callString},
    {CLASS_SELECTION, qv_scriptCallSelectionMethod},
    {CLASS_SYSTEM, qv_scriptCallSystemMethod},
    {CLASS_EXTENDEDEVENTS_LISTENER, qv_scriptCallExtendedEventsMethod},
    {CLASS_SHAREDOBJECT, qv_scriptCallSharedObjectMethod},
    {CLASS_IME, qv_scriptCallImeMethod},
    {CLASS_MATRIX, qv_scriptCallMatrixMethod},
    {CLASS_COLORTRANSFORM, qv_scriptCallColorTransformMethod},
    {CLASS_POINT, qv_scriptCallPointMethod},
    {CLASS_RECTANGLE, qv_scriptCallRectangleMethod},
    {CLASS_BITMAPDATA_CONSTRUCTOR, qv_scriptCallBitmapDataMethod},
    {CLASS_BITMAPDATA, qv_scriptCallBitmapDataMethod},
    {CLASS_EXTERNALINTERFACE, qv_scriptCallExternalInterfaceMethod},
};
// Adding or removing a row fails to compile until this count is changed.
static_assert(std::size(kDispatch) == 36, "one row per dispatched class");

// ---- native method names by class and version ----
// Space-separated names; a class's constructor id shares its instance's row.
struct MethodRow {
    // The second id is 0 when the class has no other id; methodRow never matches 0 there.
    int32_t ids[2];
    // names count in every version; from6, from7 and from8 add names from those versions on,
    // cumulatively.
    const char* names;
    const char* from6;
    const char* from7;
    const char* from8;
};
// The version columns are cumulative. For example, "UTC" in the row with ids 5 and 115 counts only
// when the table version is 8 or higher.
constexpr MethodRow kMethods[] = {
    {{1, 111}, "concat join pop push reverse shift slice sort splice unshift", "sortOn", "", ""},
    {{2, 112}, "", "", "", ""},
    {{7, 117}, "", "", "", ""},
    {{11, 121}, "", "", "", ""},
    {{12, 122}, "", "", "", ""},
    {{3, 113}, "getDepth", "", "", ""},
    {{4, 114}, "getRGB getTransform setRGB setTransform", "", "", ""},
    {{5, 115},
     "getDate getDay getFullYear getHours getMilliseconds getMinutes getMonth getSeconds getTime "
     "getTimezoneOffset getUTCDate getUTCDay getUTCFullYear getUTCHours getUTCMilliseconds getUTCMinutes "
     "getUTCMonth getUTCSeconds getYear setDate setFullYear setHours setMilliseconds setMinutes setMonth "
     "setSeconds setTime setUTCDate setUTCFullYear setUTCHours setUTCMilliseconds setUTCMinutes setUTCMonth "
     "setUTCSeconds setYear",
     "", "", "UTC"},
    {{8, 118}, "addRequestHeader getBytesLoaded getBytesTotal load send sendAndLoad", "", "decode", ""},
    {{9, 119},
     "attachMovie createTextField duplicateMovieClip getBounds getBytesLoaded getBytesTotal getURL "
     "globalToLocal gotoAndPlay gotoAndStop hitTest loadMovie loadVariables localToGlobal nextFrame play "
     "prevFrame removeMovieClip startDrag stop stopDrag swapDepths unloadMovie",
     "attachAudio clear createEmptyMovieClip getDepth getSWFVersion setMask",
     "getInstanceAtDepth getNextHighestDepth getTextSnapshot", "beginBitmapFill lineGradientStyle"},
    {{10, 120}, "addListener getProgress loadClip removeListener unloadClip", "", "", ""},
    {{13, 123}, "attachSound getPan getTransform getVolume setPan setTransform setVolume start stop",
     "getBytesLoaded getBytesTotal loadSound", "", ""},
    {{14, 124},
     "charAt charCodeAt concat fromCharCode indexOf lastIndexOf slice split substr substring toLowerCase "
     "toUpperCase",
     "", "", ""},
    {{15, 125},
     "addListener getFontList getDepth getNewTextFormat getTextFormat removeListener removeTextField replaceSel "
     "setNewTextFormat setTextFormat",
     "", "replaceText", ""},
    {{16, 126}, "getTextExtent", "", "", ""},
    {{17, 127}, "findText getCount getSelected getSelectedText getText hitTestTextNearPos setSelectColor setSelected",
     "", "", ""},
    {{18, 128}, "cloneNode createElement createTextNode hasChildNodes insertBefore load parseXML send sendAndLoad",
     "addRequestHeader getBytesLoaded getBytesTotal", "", ""},
    {{20, 130}, "appendChild cloneNode hasChildNodes insertBefore removeNode", "", "",
     "getNamespaceForPrefix getPrefixForNamespace"},
    {{23, 133}, "close connect send", "", "", ""},
    {{41, 0}, "getLocal getSize flush", "", "clear", ""},
    {{54, 0}, "concat toString", "", "", ""},
    {{58, 0},
     "addListener doConversion getConversionMode getEnabled removeListener setCompositionString "
     "setConversionMode setEnabled",
     "", "", ""},
    {{59, 0},
     "clone concat createBox createGradientBox deltaTransformPoint identity invert rotate scale toString "
     "transformPoint translate",
     "", "", ""},
    {{60, 0}, "add clone distance equals interpolate normalize offset polar subtract toString", "", "", ""},
    {{61, 0},
     "clone contains containsPoint containsRectangle equals inflate inflatePoint intersection intersects isEmpty "
     "offset offsetPoint setEmpty toString union",
     "", "", ""},
    {{135, 0}, "getAscii getCode isDown isToggled", "addListener removeListener", "", "isAccessible"},
    {{136, 0}, "abs acos asin atan atan2 ceil cos exp floor log max min pow random round sin sqrt tan", "", "", ""},
    {{137, 0}, "hide show", "addListener removeListener", "", ""},
    {{138, 0}, "", "addListener removeListener", "", ""},
    {{139, 0}, "showSettings", "", "setClipboard", ""},
    {{140, 0}, "getBeginIndex getCaretIndex getEndIndex getFocus setFocus setSelection", "addListener removeListener",
     "", ""},
};

// Exact match of the name against one word of a space-separated list.
bool inList(const char* list, const char* name, size_t nameLen) {
    // Case-sensitive. An empty list ends the loop at once and gives false.
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        // The last word has no trailing space, so its length runs to the end of the list.
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == nameLen && std::memcmp(p, name, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

const MethodRow* methodRow(int32_t classId) {
    // Returns the first row that has the id in either slot.
    for (const MethodRow& r : kMethods) {
        if (r.ids[0] == classId || (r.ids[1] != 0 && r.ids[1] == classId)) return &r;
    }
    return nullptr;
}

// A version 7 movie checks names, from6 and from7; below 6 only names counts.
bool isMethodOf(const MethodRow& r, const char* name, uint8_t version) {
    size_t n = std::strlen(name);
    if (inList(r.names, name, n)) return true;
    if (version >= 6 && inList(r.from6, name, n)) return true;
    if (version >= 7 && inList(r.from7, name, n)) return true;
    return version >= 8 && inList(r.from8, name, n);
}

// The version the method table follows: the movie slot the tag parser is working on; the
// running code's version when there is no parser (a test engine).
uint8_t tableVersion(ScriptEngineContext* engine) {
    // Prefers the version of the movie slot being parsed; a missing slot falls back to the running
    // version.
    if (engine->vgi && engine->vgi->parser && engine->vgi->cache) {
        MovieSlot* slot = qva_cacheGetSlot(engine->vgi->cache, engine->vgi->parser->currentSlot);
        if (slot) return slot->version;
    }
    return qv_scriptRunningVersion(engine);
}

ScriptObject* receiverOf(ScriptObject* object) {
    // The proxied object is used only when proxyFlag is 0 and it is set.
    return (object->proxyFlag == 0 && object->proxied) ? object->proxied : object;
}

// Pushes a wrapper function value: index, name and prototype. 1, or 0 (nothing pushed).
int pushWrapper(ScriptEngineContext* engine, uint16_t index, const char* name, ScriptValue prototype) {
    // Returns 1 only when the function is on the stack. Any failed step releases the new function,
    // so nothing is pushed.
    ScriptFunction* f = qv_scriptNewUnregisteredFunction(engine, index);
    if (!f) return 0;
    f->name = qv_scriptStrDup(engine->allocCtx, name);
    if (!f->name || !qv_scriptSetTableProperty(engine, &f->props, "prototype", prototype) ||
        !qv_scriptStackPush(engine, f)) {
        qv_scriptReleaseValue(engine, f);
        return 0;
    }
    return 1;
}

}  // namespace

NativeCallResult qv_scriptCallNativeMethod(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // out is set to undefined before the null checks, so it is defined on every path where it
    // exists.
    if (out) *out = qv_scriptUndefined();
    if (!object || !name || !out) return NATIVE_NOT_METHOD;
    // Dispatch uses the receiver's class, so a proxied object answers with its target's methods.
    ScriptObject* receiver = receiverOf(object);
    // The same 16-bit argument limit as the other entries.
    argc &= 0xFFFF;
    for (const DispatchRow& row : kDispatch) {
        if (row.classId != receiver->classId) continue;
        // A row with no handler counts as no method rather than trying later rows.
        if (!row.handler) return NATIVE_NOT_METHOD;
        return row.handler(engine, receiver, name, argc, args, out);
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallMethod(ScriptEngineContext* engine, ScriptObject* object, ScriptValue name,
                                     uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (out) *out = qv_scriptUndefined();
    if (!object || !out) return NATIVE_NOT_METHOD;
    // The name is converted to text once and freed on every return after this point.
    char* text = qv_scriptToString(engine, name);
    if (!text) return NATIVE_FAILED;
    NativeCallResult result;
    // On the global object, global functions take priority over members of the same name.
    if (object == engine->global) {
        if (ScriptGlobalFn fn = qv_scriptFindGlobalFunction(text, engine)) {
            // A null result from the global function becomes undefined.
            ScriptValue v = fn(argc & 0xFFFF, args, engine);
            *out = v ? v : qv_scriptUndefined();
            qv_knlFree(engine->allocCtx, text);
            return NATIVE_DONE;
        }
    }
    ScriptValue member = qv_scriptGetMember(engine, object, text);
    ScriptFunction* script = qv_scriptValueType(engine, member) == VT_FUNCTION ? static_cast<ScriptFunction*>(member)
                                                                               : nullptr;
    // A method value stored as a member has no body of its own: like any value that is no
    // script function, the called name goes to the receiver's class, never to the object the
    // value was read from (o.p = _root.play; o.p() leaves the root alone).
    if (script && qv_scriptIsMethodValue(script)) script = nullptr;
    if (script) {
        // A proxy with flag 1 drops its superLink before the call.
        if (object->proxyFlag == 1) object->superLink = nullptr;
        ScriptObject* receiver = receiverOf(object);
        // The clip is the receiver's actor only for MovieClips.
        Actor* clip = receiver->classId == CLASS_MOVIECLIP ? static_cast<Actor*>(receiver->native) : nullptr;
        int32_t kind = kActionKindMethod;
        // Below version 6, a MovieClip receiver runs as a clip method. Any other receiver runs
        // with the running context's target as its clip.
        if (qv_scriptRunningVersion(engine) < kSwfVersionTimelineRule) {
            if (receiver->classId == CLASS_MOVIECLIP) {
                kind = kActionKindClipMethod;
            } else {
                clip = engine->currentContext ? engine->currentContext->target : nullptr;
            }
        }
        // The new context inherits the running one's updateAfterEvent permission, or 0 when
        // nothing runs.
        uint8_t uae = engine->currentContext ? engine->currentContext->updateAfterEventAllowed : 0;
        // The function is queued on a new level, not run now; pushUndefined is set on the new
        // context.
        ActionContext* ctx = qv_scriptInvokeFunction(engine, kLevelAbove, kind, script, receiver, clip, argc & 0xFFFF,
                                                     args, uae);
        if (ctx) ctx->pushUndefined = 1;
        result = ctx ? NATIVE_QUEUED : NATIVE_FAILED;
    } else {
        // The member is released and the name goes to the object's class handler.
        qv_scriptReleaseValue(engine, member);
        result = qv_scriptCallNativeMethod(engine, object, text, argc, args, out);
    }
    qv_knlFree(engine->allocCtx, text);
    return result;
}

NativeCallResult qv_scriptCallWrapperFunction(ScriptEngineContext* engine, ScriptFunction* fn, ScriptObject* self,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (out) *out = qv_scriptUndefined();
    if (!fn || !out) return NATIVE_NOT_METHOD;
    argc &= 0xFFFF;
    // A global wrapper looks the name up at call time. An unknown name gives undefined with
    // NATIVE_DONE, and a null result gives NATIVE_FAILED.
    if (fn->index == kWrapperGlobal) {
        ScriptGlobalFn global = fn->name ? qv_scriptFindGlobalFunction(fn->name, engine) : nullptr;
        if (!global) return NATIVE_DONE;
        ScriptValue v = global(argc, args, engine);
        if (!v) return NATIVE_FAILED;
        *out = v;
        return NATIVE_DONE;
    }
    // Any other function index is not a wrapper.
    if (fn->index != kWrapperMethod) return NATIVE_NOT_METHOD;
    if (!fn->name) return NATIVE_DONE;
    // The prototype slot holds the object the method was read from, or the Object constructor for
    // a global wrapper.
    PropertySlot* slot = fn->props.buckets ? vhashtable_Lookup(&fn->props, "prototype") : nullptr;
    ScriptObject* origin = slot && qv_scriptValueType(engine, slot->value) == VT_OBJECT
                               ? static_cast<ScriptObject*>(slot->value)
                               : nullptr;
    NativeCallResult r = NATIVE_NOT_METHOD;
    // self is tried first; the origin object only when self's class lacks the name and origin
    // differs from self.
    if (self) r = qv_scriptCallNativeMethod(engine, self, fn->name, argc, args, out);
    if (r == NATIVE_NOT_METHOD && origin && origin != self) {
        // Whatever the failed attempt left in out is released before the retry.
        qv_scriptReleaseValue(engine, *out);
        r = qv_scriptCallNativeMethod(engine, origin, fn->name, argc, args, out);
    }
    // A name neither object knows leaves out undefined.
    if (r == NATIVE_NOT_METHOD) {
        qv_scriptReleaseValue(engine, *out);
        *out = qv_scriptUndefined();
    }
    return r;
}

bool qv_scriptIsMethodValue(const ScriptFunction* fn) {
    // True for both kinds of wrapper made by pushWrapper.
    return fn && (fn->index == kWrapperMethod || fn->index == kWrapperGlobal);
}

// Returns 1 with a wrapper pushed on the stack, or 0 with nothing pushed.
int qv_scriptProcessIsNativeMethod(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    if (!object || !name) return 0;
    uint8_t v = tableVersion(engine);
    // toString and valueOf count for every class and version; the four names below count from
    // version 6.
    bool native = basic_types_strEqual(name, "toString") || basic_types_strEqual(name, "valueOf");
    if (!native && v >= 6) {
        native = basic_types_strEqual(name, "addProperty") || basic_types_strEqual(name, "registerClass") ||
                 basic_types_strEqual(name, "watch") || basic_types_strEqual(name, "unwatch");
    }
    if (!native) {
        // Such objects return 0 here, before the global-function fallback.
        if (object->classId < kNativeClassFirst || object->classId > kNativeClassLast) return 0;
        const MethodRow* row = methodRow(object->classId);
        // A class in range without a row also returns 0 without trying global functions.
        if (!row) return 0;
        native = isMethodOf(*row, name, v);
    }
    if (native) {
        // The wrapper's prototype is the object itself, and the object's proxyFlag is cleared once
        // the wrapper is pushed.
        if (!pushWrapper(engine, kWrapperMethod, name, object)) return 0;
        object->proxyFlag = 0;
        return 1;
    }
    // Otherwise only a global function name gives a wrapper.
    if (!qv_scriptFindGlobalFunction(name, engine)) return 0;
    ScriptValue objectCtor = engine->global ? qv_scriptGetOwnProperty(engine, engine->global, "Object")
                                            : qv_scriptUndefined();
    // The prototype is the global Object constructor when it is an object, or undefined otherwise.
    if (qv_scriptValueType(engine, objectCtor) != VT_OBJECT) objectCtor = qv_scriptUndefined();
    return pushWrapper(engine, kWrapperGlobal, name, objectCtor);
}
