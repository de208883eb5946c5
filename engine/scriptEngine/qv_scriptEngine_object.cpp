// Script objects: creation with the __proto__ link of their class, reference counts
// and the release cascade, accessors, member lookup along __proto__, storing into
// property slots, array helpers and registers.
//
// There is no collector: a value is freed by the release that finds its count 0.
// Releases nest (an object frees what it held), so the depth of machine recursion is
// bounded: past kScriptReleaseDepthLimit a dead record is queued and the outermost
// release frees the queue iteratively.
#include <cstdio>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptActivation.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "typed_list.h"

namespace {

// Element names of arrays are decimal indices; 10 digits and a terminator.
constexpr size_t kIndexNameSize = 12;
// Splitting a text into an array stops at this index.
constexpr int32_t kSplitMaxIndex = 1024;

// Pairs a class id with the name of the _global property that qv_scriptNewObject stores as the new
// object's __proto__. A null name means the object gets no __proto__ slot at all.
struct ClassProto {
    int32_t classId;
    const char* globalName;  // _global property that becomes __proto__; null: none
};

// Classes whose __proto__ is not _global.Object.
constexpr ClassProto kClassProtos[] = {
    {CLASS_ARRAY, "Array"},
    {CLASS_BOOLEAN, "Boolean"},
    {CLASS_BUTTON, "Button"},
    {CLASS_COLOR, "Color"},
    {CLASS_DATE, "Date"},
    {CLASS_ERROR, "Error"},
    {CLASS_LOADVARS, "LoadVars"},
    {CLASS_MOVIECLIP, "MovieClip"},
    {CLASS_MOVIECLIPLOADER, "MovieClipLoader"},
    {CLASS_NUMBER, "Number"},
    {CLASS_SOUND, "Sound"},
    {CLASS_STRING, "String"},
    {CLASS_TEXTFIELD, "TextField"},
    {CLASS_TEXTFORMAT, "TextFormat"},
    {CLASS_TEXTSNAPSHOT, "TextSnapshot"},
    {CLASS_XML, "XML"},
    {CLASS_XMLNODE, "XMLNode"},
    {CLASS_XMLSOCKET, "XMLSocket"},
    {CLASS_SHAREDOBJECT, "SharedObject"},
    {CLASS_TEXTEXTENT, "getTextExtent"},
    {CLASS_OBJECT_CONSTRUCTOR, nullptr},
};

// Maps a class name a script may use to its numeric class id. qv_scriptClassIdOfName returns the
// id of the first entry whose name matches.
struct ClassName {
    const char* name;
    int32_t classId;
};

// Built-in class names a script may construct, compared exactly in this order.
constexpr ClassName kClassNames[] = {
    {"Array", 1},       {"Boolean", 2},        {"Button", 3},         {"Color", 4},
    {"Date", 5},        {"Error", 7},          {"LoadVars", 8},       {"MovieClip", 9},
    {"MovieClipLoader", 10}, {"Number", 11},   {"Sound", 13},         {"String", 14},
    {"TextField", 15},  {"TextFormat", 16},    {"TextSnapshot", 17},  {"XML", 18},
    {"XMLSocket", 23},  {"XMLNode", 20},       {"SharedObject", 41},  {"IME", 58},
    {"Matrix", 59},     {"ColorTransform", 54}, {"Transform", 63},    {"Point", 60},
    {"Rectangle", 61},  {"flash", 75},         {"display", 76},       {"geom", 77},
    {"BitmapData", 78}, {"ExternalInterface", 55},
};

// Both XML classes keep their node in native. The node carries counts of its own, which the
// object's ref, unref and free paths move together with the object.
bool isXmlClass(int32_t c) { return c == CLASS_XML || c == CLASS_XMLNODE; }

// Frees the listener list of a loader or listener object and clears native. Calling it again, or
// on an object that never had a list, does nothing.
void freeListenerList(ScriptEngineContext* engine, ScriptObject* o) {
    TypedList* list = static_cast<TypedList*>(o->native);
    if (!list) return;
    typed_list_destroy(list);
    qv_knlFree(engine->allocCtx, list);
    o->native = nullptr;
}

// At engine end: functions that are not in the table are freed by their last count;
// registered ones are left to the function sweep.
void dropFunctionAtEnd(ScriptEngineContext* engine, ScriptValue v) {
    // Only functions carry a count here. Undefined getters and setters, and every other type, are
    // skipped.
    if (qv_scriptValueType(engine, v) != VT_FUNCTION) return;
    ScriptFunction* f = static_cast<ScriptFunction*>(v);
    // A function with a real table index stays untouched. destroyScriptEngineObjects frees it, and
    // freeing it here as well would free it twice.
    if (f->index != kFunctionIndexNative && f->index != kFunctionIndexNone) return;
    // The count drops without the release cascade. At 0 the table is cleared with the
    // end-of-engine variant, so nothing it holds is released in turn.
    f->refCount = static_cast<uint32_t>(f->refCount - 1);
    if (f->refCount == 0) {
        vhashtable_ClearAtEnd(engine, &f->props);
        qv_scriptFreeFunctionAtEnd(engine, f);
    }
}

}  // namespace

void qv_scriptFreeAccessorsAtEnd(ScriptEngineContext* engine, AccessorRecord** list) {
    // The list head is cleared before the walk. Each record's getter and setter are dropped with
    // the end-of-engine rule, then its name and the record itself are freed.
    AccessorRecord* a = *list;
    *list = nullptr;
    while (a) {
        AccessorRecord* next = a->next;
        dropFunctionAtEnd(engine, a->getter);
        dropFunctionAtEnd(engine, a->setter);
        qv_knlFree(engine->allocCtx, a->name);
        qv_knlFree(engine->allocCtx, a);
        a = next;
    }
}

namespace {

// Load requests of the display list whose owner is this object go with it.
void removeObjectRequests(ScriptEngineContext* engine, ScriptObject* o) {
    // With no display interface or actor pool there are no requests to remove. The loop runs until
    // no request refers to the object, so several requests for one owner all go.
    if (!engine->vgi || !engine->vgi->pool) return;
    while (LoadRequest* r = qva_actorsPoolFindRequestByObject(engine->vgi->pool, o)) {
        qva_actorsPoolRemoveRequest(engine->vgi->pool, r);
    }
}

void destroyNow(ScriptEngineContext* engine, ScriptObject* o) {
    // Takes the object apart (native data, table, accessors, load requests) and returns the record
    // to the object pool. It runs only from the scheduling and draining paths, which manage
    // releaseDepth around it.
    destroyObject(engine, o);
    qv_scriptPoolFree(engine->objectPool, o);
}

void freeFunctionNow(ScriptEngineContext* engine, ScriptFunction* f) {
    // The table slot is cleared only while it still points at this record. A free index, or one
    // already taken by another function, is left alone, and functionCount only drops when a slot
    // is cleared.
    if (f->index < engine->functionCapacity && engine->functionTable[f->index] == f) {
        engine->functionTable[f->index] = nullptr;
        engine->functionCount = static_cast<uint16_t>(engine->functionCount - 1);
    }
    // Each with-object loses the count the function held on it and is then released. The loop
    // stops at withCount or kFunctionMaxWith, whichever is smaller, and each pointer is nulled
    // before its release.
    for (int32_t i = 0; i < f->withCount && i < static_cast<int32_t>(kFunctionMaxWith); ++i) {
        ScriptObject* w = f->withObjects[i];
        f->withObjects[i] = nullptr;
        if (w) {
            qv_scriptObjectUnref(engine, w);
            qv_scriptReleaseValue(engine, w);
        }
    }
    f->withCount = 0;
    qv_scriptFreeFunction(engine, f);
}

void drainDeferred(ScriptEngineContext* engine) {
    // Objects go before functions, and the loop looks at the object queue again after every
    // function. A freed function can queue more objects, for example its with-objects once the
    // depth limit is reached.
    for (;;) {
        if (ScriptObject* o = engine->deferredObjects) {
            engine->deferredObjects = o->releaseNext;
            // The depth is at least 1 while a record is freed here. Nested releases therefore
            // never bring it back to 0 and never start a second drain, and whatever they queue
            // past the limit is picked up by this loop.
            engine->releaseDepth++;
            destroyNow(engine, o);
            engine->releaseDepth--;
        } else if (ScriptFunction* f = engine->deferredFunctions) {
            engine->deferredFunctions = f->releaseNext;
            engine->releaseDepth++;
            freeFunctionNow(engine, f);
            engine->releaseDepth--;
        } else {
            return;
        }
    }
}

void scheduleObject(ScriptEngineContext* engine, ScriptObject* o) {
    // The pending mark is set first, so that a release reaching this object again during its own
    // teardown skips it (qv_scriptReleaseValue checks the mark).
    o->releasePending = 1;
    // While releases are held, the object only goes on the held list. qv_scriptReleaseHeld checks
    // its count again later and frees it then only if still unreferenced.
    if (engine->holdReleases) {
        o->releaseNext = engine->heldObjects;
        engine->heldObjects = o;
        return;
    }
    // At the depth limit the record is pushed onto the deferred list, newest first, instead of
    // being destroyed inside an already deep chain of nested releases.
    if (engine->releaseDepth >= kScriptReleaseDepthLimit) {
        o->releaseNext = engine->deferredObjects;
        engine->deferredObjects = o;
        return;
    }
    engine->releaseDepth++;
    destroyNow(engine, o);
    engine->releaseDepth--;
    // Only the outermost release (depth back at 0) empties the deferred queues. With a limit of L,
    // a cascade L deep queues its next victims, and this call frees them in a loop rather than by
    // recursion.
    if (engine->releaseDepth == 0) drainDeferred(engine);
}

void scheduleFunction(ScriptEngineContext* engine, ScriptFunction* f) {
    // Follows the same three-way choice as scheduleObject (held, deferred or freed now), with its
    // own lists for functions.
    f->releasePending = 1;
    if (engine->holdReleases) {
        f->releaseNext = engine->heldFunctions;
        engine->heldFunctions = f;
        return;
    }
    if (engine->releaseDepth >= kScriptReleaseDepthLimit) {
        f->releaseNext = engine->deferredFunctions;
        engine->deferredFunctions = f;
        return;
    }
    engine->releaseDepth++;
    freeFunctionNow(engine, f);
    engine->releaseDepth--;
    if (engine->releaseDepth == 0) drainDeferred(engine);
}

// Counts of array elements: walks the table (a script can set any length) and
// touches the slots whose names are indices below the length.
int adjustArrayElements(ScriptEngineContext* engine, ScriptObject* array, int delta) {
    // Any value that is not an object of the array class is left alone and gives 0. For an array
    // the result is 1 whatever the elements are.
    if (qv_scriptValueType(engine, array) != VT_OBJECT || array->classId != CLASS_ARRAY) return 0;
    // The array's length is its numeric value. For a length of 3 with slots "0", "2", "5" and "x",
    // only "0" and "2" are adjusted.
    uint32_t length = qv_scriptDoubleToUint32(array->value);
    for (PropertySlot* s = array->props.oldest; s; s = s->newer) {
        uint32_t idx = 0;
        if (!qv_scriptParseIndex(s->name, &idx) || idx >= length) continue;
        switch (qv_scriptValueType(engine, s->value)) {
            case VT_OBJECT: {
                ScriptObject* o = static_cast<ScriptObject*>(s->value);
                // Counts are changed directly, without the XML node counts that qv_scriptObjectRef
                // also moves. A count that reaches 0 here is not released.
                o->refCount = static_cast<int32_t>(o->refCount + delta);
                break;
            }
            case VT_FUNCTION: {
                ScriptFunction* f = static_cast<ScriptFunction*>(s->value);
                f->refCount = static_cast<uint32_t>(f->refCount + delta);
                break;
            }
            default:
                break;
        }
    }
    return 1;
}

void sweepObject(void* record, void* arg) {
    // Called for every live object record at engine end. The table is cleared without releases,
    // the XML node is dropped while native still points at it, and then the record's remaining
    // native data and accessors go.
    ScriptEngineContext* engine = static_cast<ScriptEngineContext*>(arg);
    ScriptObject* o = static_cast<ScriptObject*>(record);
    vhashtable_ClearAtEnd(engine, &o->props);
    if (o->native && (o->classId == CLASS_XML_ATTRIBUTES || isXmlClass(o->classId))) xml_util_dropObject(engine, o);
    qv_scriptFreeObjectAtEnd(engine, o);
}

void sweepFunctionTable(void* record, void* arg) {
    // This is the first of two passes over the function pool, so every function's table is cleared
    // before any function record is freed.
    ScriptEngineContext* engine = static_cast<ScriptEngineContext*>(arg);
    vhashtable_ClearAtEnd(engine, &static_cast<ScriptFunction*>(record)->props);
}

void sweepFunction(void* record, void* arg) {
    qv_scriptFreeFunctionAtEnd(static_cast<ScriptEngineContext*>(arg), static_cast<ScriptFunction*>(record));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and references
// ---------------------------------------------------------------------------

ScriptObject* qv_scriptAllocObject(ScriptEngineContext* engine) {
    // Returns a raw pool record with no tag, table or class set. newBareObject turns it into a
    // usable object.
    return static_cast<ScriptObject*>(qv_scriptPoolAlloc(engine->objectPool));
}

namespace {

// A new object of the class before its __proto__: its table (with the version) and, for XML
// classes, "isParsed". Null when memory ran out.
ScriptObject* newBareObject(ScriptEngineContext* engine, int32_t classId, uint8_t swfVersion) {
    // On any failure the record goes back to the pool, after its table is cleared if it was
    // already set up, so the caller sees either a complete object or null.
    ScriptObject* o = qv_scriptAllocObject(engine);
    if (!o) return nullptr;
    // The four tag bytes mark the record; the last one is the value type VT_OBJECT.
    o->tag[0] = kScriptTag0;
    o->tag[1] = kScriptTag1;
    o->tag[2] = kScriptTag2;
    o->tag[3] = VT_OBJECT;
    o->classId = classId;
    // The table is owned by the object and stamped with the given version. qv_scriptFindClipMember
    // compares that version with the running one.
    if (!vhashtable_Init(engine->allocCtx, &o->props)) {
        qv_scriptPoolFree(engine->objectPool, o);
        return nullptr;
    }
    o->props.owner = o;
    o->props.swfVersion = swfVersion;
    o->proxyFlag = 1;
    if (isXmlClass(classId) && !qv_scriptSetProperty(engine, o, "isParsed", qv_scriptTrue())) {
        vhashtable_Clear(engine, &o->props);
        qv_scriptPoolFree(engine->objectPool, o);
        return nullptr;
    }
    return o;
}

}  // namespace

ScriptObject* qv_scriptNewObject(ScriptEngineContext* engine, int32_t classId) {
    // Uses the running version. For example, CLASS_DATE takes _global.Date as __proto__,
    // CLASS_OBJECT_CONSTRUCTOR gets none, and any class missing from kClassProtos gets
    // _global.Object.
    ScriptObject* o = newBareObject(engine, classId, qv_scriptRunningVersion(engine));
    if (!o) return nullptr;
    bool ok = true;
    const char* protoName = "Object";
    for (const ClassProto& cp : kClassProtos) {
        if (cp.classId == classId) {
            protoName = cp.globalName;
            break;
        }
    }
    if (protoName) {
        // Without a _global object, or when the name is absent there, __proto__ is set to
        // undefined rather than left out.
        ScriptValue proto = engine->global ? qv_scriptGetOwnProperty(engine, engine->global, protoName)
                                           : qv_scriptUndefined();
        // A text or number found there is copied; the slot owns what it holds.
        ScriptValue held = qv_scriptCopyValue(engine, proto);
        // A null copy means the copy failed, and the whole creation fails.
        ok = held && qv_scriptSetProperty(engine, o, "__proto__", held);
        // Only a copy made here is freed on failure. When held is proto itself, the store that
        // failed took no reference that would need undoing.
        if (!ok && held != proto) qv_scriptReleaseValue(engine, held);
    }
    if (!ok) {
        vhashtable_Clear(engine, &o->props);
        qv_scriptPoolFree(engine->objectPool, o);
        return nullptr;
    }
    return o;
}

ScriptObject* qv_scriptNewObjectWithProto(ScriptEngineContext* engine, int32_t classId, ScriptValue proto,
                                          uint8_t swfVersion) {
    // The caller chooses both __proto__ and the version. Nothing is looked up in _global, and a
    // failed store frees the new object.
    ScriptObject* o = newBareObject(engine, classId, swfVersion);
    if (!o) return nullptr;
    if (!qv_scriptSetProperty(engine, o, "__proto__", proto)) {
        vhashtable_Clear(engine, &o->props);
        qv_scriptPoolFree(engine->objectPool, o);
        return nullptr;
    }
    return o;
}

void qv_scriptObjectRef(ScriptEngineContext* engine, ScriptObject* object) {
    (void)engine;
    // A null object is ignored. The object's count always rises by one, and its XML node, when
    // there is one, gains a reference alongside it.
    if (!object) return;
    object->refCount = static_cast<int32_t>(object->refCount + 1);
    if (!object->native) return;
    if (isXmlClass(object->classId)) {
        xml_util_addRefs(static_cast<XmlNodeRef*>(object->native), 1);
    } else if (object->classId == CLASS_XML_ATTRIBUTES) {
        xml_util_incRef(static_cast<XmlNodeRef*>(object->native));
    }
}

void qv_scriptObjectUnref(ScriptEngineContext* engine, ScriptObject* object) {
    // Mirrors qv_scriptObjectRef. The count falls first, then the XML node loses the matching
    // reference, so the object and its node stay in step.
    if (!object) return;
    object->refCount = static_cast<int32_t>(object->refCount - 1);
    if (!object->native) return;
    if (isXmlClass(object->classId)) {
        xml_util_releaseXmlObject(engine, object);
        // Once the last count is gone, native is cleared. The later destroy then finds no node to
        // drop a second time.
        if (object->refCount == 0) object->native = nullptr;
    } else if (object->classId == CLASS_XML_ATTRIBUTES) {
        xml_util_releaseOne(static_cast<XmlNodeRef*>(object->native));
    }
}

void qv_scriptValueRef(ScriptEngineContext* engine, ScriptValue value) {
    // Only objects and functions carry counts. Texts, numbers and constants are owned by a single
    // holder and pass through unchanged.
    switch (qv_scriptValueType(engine, value)) {
        case VT_OBJECT:
            qv_scriptObjectRef(engine, static_cast<ScriptObject*>(value));
            break;
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(value);
            f->refCount = static_cast<uint32_t>(f->refCount + 1);
            break;
        }
        default:
            break;
    }
}

void qv_scriptValueUnref(ScriptEngineContext* engine, ScriptValue value) {
    switch (qv_scriptValueType(engine, value)) {
        case VT_OBJECT:
            qv_scriptObjectUnref(engine, static_cast<ScriptObject*>(value));
            break;
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(value);
            f->refCount = static_cast<uint32_t>(f->refCount - 1);
            break;
        }
        default:
            break;
    }
}

// A held object goes back through qv_scriptReleaseValue with its mark cleared, so it is freed only
// if its count is still 0.
void qv_scriptReleaseHeld(ScriptEngineContext* engine) {
    // A held record that something took up meanwhile lives on; the rest go now (their own
    // releases may hold nothing more: holding is off).
    while (engine->heldObjects || engine->heldFunctions) {
        if (ScriptObject* o = engine->heldObjects) {
            engine->heldObjects = o->releaseNext;
            o->releaseNext = nullptr;
            o->releasePending = 0;
            qv_scriptReleaseValue(engine, o);
        } else {
            ScriptFunction* f = engine->heldFunctions;
            engine->heldFunctions = f->releaseNext;
            f->releaseNext = nullptr;
            f->releasePending = 0;
            // A held function is checked against its count directly. The prototype cycle cut of
            // releaseFunction is not tried again here.
            if (f->refCount == 0) scheduleFunction(engine, f);
        }
    }
}

namespace {

// The release of a function: the cycle with its prototype cut at its last holder, then freed
// at 0.
void releaseFunction(ScriptEngineContext* engine, ScriptFunction* f) {
    // A function already queued or being freed is not handled twice.
    if (f->releasePending) return;
    // At a count of 1, the only holder may be the __constructor__ slot of the function's own
    // prototype object. Neither record would then ever reach 0 on its own.
    if (f->refCount == 1 && f->props.buckets) {
        // Cut the cycle of a defined function and its prototype object.
        PropertySlot* ps = vhashtable_Lookup(&f->props, "prototype");
        if (ps && qv_scriptValueType(engine, ps->value) == VT_OBJECT) {
            ScriptObject* proto = static_cast<ScriptObject*>(ps->value);
            PropertySlot* cs = vhashtable_Lookup(&proto->props, "__constructor__");
            if (cs && cs->value == f) {
                // The count is raised around the removal, so f cannot reach 0 and be freed while
                // its prototype's slot is still being taken apart. Any reference the removal
                // dropped shows in the zero check that follows.
                f->refCount = static_cast<uint32_t>(f->refCount + 1);
                qv_scriptRemoveSlot(engine, &proto->props, cs);
                f->refCount = static_cast<uint32_t>(f->refCount - 1);
            }
        }
    }
    if (f->refCount == 0) scheduleFunction(engine, f);
}

}  // namespace

void qv_scriptReleaseValue(ScriptEngineContext* engine, ScriptValue value) {
    // The count is not lowered here; the caller does that first, as qv_scriptUnrefRelease does.
    // Texts and numbers are freed at once, because each is owned by one holder.
    if (!value) return;
    switch (qv_scriptValueType(engine, value)) {
        case VT_TEXT:
            qv_knlFree(engine->allocCtx, value);
            return;
        case VT_NUMBER:
            qv_scriptPoolFree(engine->numberPool, value);
            return;
        case VT_OBJECT: {
            ScriptObject* o = static_cast<ScriptObject*>(value);
            // An object with holders left, or one already scheduled, lives on.
            if (o->refCount == 0 && !o->releasePending) scheduleObject(engine, o);
            return;
        }
        case VT_FUNCTION:
            releaseFunction(engine, static_cast<ScriptFunction*>(value));
            return;
        default:
            return;  // constants and type 0
    }
}

// Combines qv_scriptValueUnref and qv_scriptReleaseValue: the count falls by one, then the same
// free rules apply.
void qv_scriptUnrefRelease(ScriptEngineContext* engine, ScriptValue value) {
    if (!value) return;
    switch (qv_scriptValueType(engine, value)) {
        case VT_TEXT:
            qv_knlFree(engine->allocCtx, value);
            return;
        case VT_NUMBER:
            qv_scriptPoolFree(engine->numberPool, value);
            return;
        case VT_OBJECT: {
            ScriptObject* o = static_cast<ScriptObject*>(value);
            qv_scriptObjectUnref(engine, o);
            if (o->refCount == 0 && !o->releasePending) scheduleObject(engine, o);
            return;
        }
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(value);
            f->refCount = static_cast<uint32_t>(f->refCount - 1);
            releaseFunction(engine, f);
            return;
        }
        default:
            return;
    }
}

void qv_scriptFreeObjectNative(ScriptEngineContext* engine, ScriptObject* object) {
    // Every class loses its target path. The switch then decides what native means for the class.
    qv_knlFree(engine->allocCtx, object->targetPath);
    object->targetPath = nullptr;
    switch (object->classId) {
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD:
        case CLASS_REMOVED_CLIP:
        case CLASS_EXTERNALINTERFACE:
            return;  // the clip belongs to the display list; the others own nothing
        // native is the object of the owning clip, on which a count was held. native is cleared
        // before the release, so this object no longer points at the owner while the owner may be
        // destroyed.
        case CLASS_TRANSFORM:
            // The clip's object it holds a reference on.
            if (object->native) {
                auto* owner = static_cast<ScriptObject*>(object->native);
                object->native = nullptr;
                qv_scriptObjectUnref(engine, owner);
                qv_scriptReleaseValue(engine, owner);
            }
            return;
        case CLASS_MOVIECLIPLOADER:
        case CLASS_EXTENDEDEVENTS_LISTENER:
            // The listeners are released first, then the list that held them is freed.
            if (object->native) {
                qv_scriptFreeLoaderListeners(engine, object);
                freeListenerList(engine, object);
            }
            return;
        case CLASS_XML:
        case CLASS_XMLNODE:
        case CLASS_XML_ATTRIBUTES:
            // Also an object that was never held: its node goes with it when nothing else
            // holds the node.
            if (object->native) xml_util_dropObject(engine, object);
            object->native = nullptr;
            return;
        case CLASS_BITMAPDATA:
            if (object->native) qv_scriptFreeBitmapBuffer(engine, object);
            object->native = nullptr;
            return;
        default:
            // For every other class, native is a plain block from the allocator, and a null native
            // passes through the free.
            qv_knlFree(engine->allocCtx, object->native);
            object->native = nullptr;
            return;
    }
}

// The order is native data first, then the property table, then the accessors, then any pending
// load requests owned by the object. The record itself is not freed here.
void destroyObject(ScriptEngineContext* engine, ScriptObject* object) {
    if (!object) return;
    qv_scriptFreeObjectNative(engine, object);
    vhashtable_Clear(engine, &object->props);
    qv_scriptFreeAccessors(engine, &object->accessors);
    removeObjectRequests(engine, object);
}

void qv_scriptFreeObjectAtEnd(ScriptEngineContext* engine, ScriptObject* object) {
    // Nothing is released in turn: every object and function is swept by the pool walks, so only
    // data owned by this record alone is freed.
    qv_knlFree(engine->allocCtx, object->targetPath);
    object->targetPath = nullptr;
    switch (object->classId) {
        case CLASS_MOVIECLIPLOADER:
        case CLASS_EXTENDEDEVENTS_LISTENER:
            // The listeners are swept with every other object.
            freeListenerList(engine, object);
            break;
        case CLASS_BITMAPDATA:
            if (object->native) qv_scriptFreeBitmapBuffer(engine, object);
            break;
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD:
        case CLASS_REMOVED_CLIP:
        case CLASS_EXTERNALINTERFACE:
        case CLASS_TRANSFORM:
        // The XML classes free nothing here, because sweepObject drops their node before calling
        // this.
        case CLASS_XML:
        case CLASS_XMLNODE:
        case CLASS_XML_ATTRIBUTES:
            break;
        default:
            qv_knlFree(engine->allocCtx, object->native);
            break;
    }
    object->native = nullptr;
    qv_scriptFreeAccessorsAtEnd(engine, &object->accessors);
}

void qv_scriptFreeAccessors(ScriptEngineContext* engine, AccessorRecord** list) {
    // Each getter or setter that is a function loses the accessor's count and is released.
    // Undefined entries are skipped, and the list head is emptied before the walk.
    AccessorRecord* a = *list;
    *list = nullptr;
    while (a) {
        AccessorRecord* next = a->next;
        ScriptValue fns[2] = {a->getter, a->setter};
        for (ScriptValue f : fns) {
            if (qv_scriptValueType(engine, f) == VT_FUNCTION) {
                qv_scriptValueUnref(engine, f);
                qv_scriptReleaseValue(engine, f);
            }
        }
        qv_knlFree(engine->allocCtx, a->name);
        qv_knlFree(engine->allocCtx, a);
        a = next;
    }
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

ScriptValue qv_scriptGetOwnProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    (void)engine;
    // Only the object's own table is read; __proto__ is not followed. A null object, a table never
    // set up, a missing name or an empty slot all give undefined.
    if (!object || !object->props.buckets) return qv_scriptUndefined();
    PropertySlot* s = vhashtable_Lookup(&object->props, name);
    return (s && s->value) ? s->value : qv_scriptUndefined();
}

PropertySlot* qv_scriptFindMember(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    ScriptObject* o = object;
    // The name is hashed once, and __proto__ uses its precomputed hash, so each step of the chain
    // costs two bucket lookups.
    uint32_t hash = vhashtable_Hash(name);  // once for the whole walk
    // A __proto__ chain can loop or be made very long by a script: the walk is bounded.
    for (uint32_t hops = 0; o && hops <= kScriptMaxProtoChain; ++hops) {
        if (!o->props.buckets) return nullptr;
        PropertySlot* s = vhashtable_LookupHashed(&o->props, name, hash);
        if (s) return s;
        PropertySlot* p = vhashtable_LookupHashed(&o->props, "__proto__", kVhashProtoHash);
        // The walk also ends when __proto__ is missing or is not an object; a number or text there
        // stops it.
        if (!p || qv_scriptValueType(engine, p->value) != VT_OBJECT) return nullptr;
        o = static_cast<ScriptObject*>(p->value);
    }
    return nullptr;
}

PropertySlot* qv_scriptFindClipMember(ScriptEngineContext* engine, Actor* clip, const char* name) {
    // The lookup runs first under the version of the clip object's own table. Only on a miss, with
    // a script context running and a different running version, is it retried under the running
    // version.
    ScriptObject* o = qv_scriptGetClipObject(engine, clip);
    if (!o || !o->props.buckets) return nullptr;
    uint8_t running = qv_scriptRunningVersion(engine);
    uint8_t own = o->props.swfVersion;
    PropertySlot* s = qv_scriptFindMember(engine, o, name);
    if (s || !engine->currentContext || running == own) return s;
    // Two versions that are both 7 or above get no retry. For example, own 6 with running 7
    // retries, while own 7 with running 8 returns null.
    if (running >= 7 && own >= 7) return nullptr;
    // The table's version is switched only for the second lookup and then put back, so the object
    // keeps its own version.
    o->props.swfVersion = running;
    s = qv_scriptFindMember(engine, o, name);
    o->props.swfVersion = own;
    return s;
}

int qv_scriptSetSlotValue(ScriptEngineContext* engine, PropertySlot* slot, ScriptValue value) {
    if (!slot) return 0;
    // A null value is stored as undefined, and an empty slot counts as holding undefined when the
    // two are compared.
    if (!value) value = qv_scriptUndefined();
    ScriptValue old = slot->value ? slot->value : qv_scriptUndefined();
    int ok = 1;
    // Bound text fields are reset only when the value changes loosely. Fields whose clip is not
    // current are skipped, and a failed reset makes the result 0 while the value is still stored.
    if (slot->boundFields && !typed_list_isEmpty(slot->boundFields) && !qv_scriptLooseEquals(engine, old, value)) {
        TypedList* list = slot->boundFields;
        typed_list_seek(list, TYPED_LIST_HEAD, 0);
        for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
            Actor* field = static_cast<Actor*>(typed_list_getAt(list, static_cast<int32_t>(i)));
            if (field && qv_scriptIsClipCurrent(field) && !qv_scriptResetBoundTextField(engine, field)) ok = 0;
        }
    }
    if (value == old) return ok;  // storing a value over itself keeps it
    // The new value is referenced before the old one is released. An old object that was the last
    // holder of the new value can then not free it during its own teardown.
    qv_scriptValueRef(engine, value);
    slot->value = value;
    qv_scriptValueUnref(engine, old);
    qv_scriptReleaseValue(engine, old);
    return ok;
}

int qv_scriptSetTableProperty(ScriptEngineContext* engine, vhashtable* table, const char* name, ScriptValue value) {
    // A missing table, a table never set up or a null name gives 0, and no slot is made.
    if (!table || !table->buckets || !name) return 0;
    uint32_t hash = vhashtable_Hash(name);
    PropertySlot* s = vhashtable_LookupHashed(table, name, hash);
    // A new slot gets its handler bit before it is inserted under the hash already computed, so
    // the name is hashed only once per store.
    if (!s) {
        s = qv_scriptNewSlot(engine, name);
        if (!s) return 0;
        qv_scriptSetHandlerBit(table, s);
        vhashtable_InsertHashed(table, hash, s);
    }
    return qv_scriptSetSlotValue(engine, s, value);
}

int qv_scriptSetProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name, ScriptValue value) {
    if (!object) return 0;
    return qv_scriptSetTableProperty(engine, &object->props, name, value);
}

// A non-function getter or setter is stored as undefined. Each function stored gains a count,
// which qv_scriptFreeAccessors later drops.
int qv_scriptAddProperty(ScriptEngineContext* engine, ScriptValue target, const char* name, ScriptValue getter,
                         ScriptValue setter) {
    vhashtable* table;
    AccessorRecord** list;
    switch (qv_scriptValueType(engine, target)) {
        case VT_OBJECT:
            table = &static_cast<ScriptObject*>(target)->props;
            list = &static_cast<ScriptObject*>(target)->accessors;
            break;
        case VT_FUNCTION:
            table = &static_cast<ScriptFunction*>(target)->props;
            list = &static_cast<ScriptFunction*>(target)->accessors;
            break;
        default:
            return 0;
    }
    AccessorRecord* a = static_cast<AccessorRecord*>(qv_knlMalloc(engine->allocCtx, sizeof(AccessorRecord)));
    if (!a) return 0;
    engine->accessorsSeen = 1;
    a->name = qv_scriptStrDup(engine->allocCtx, name ? name : "");
    if (!a->name) {
        qv_knlFree(engine->allocCtx, a);
        return 0;
    }
    a->getter = qv_scriptValueType(engine, getter) == VT_FUNCTION ? getter : qv_scriptUndefined();
    a->setter = qv_scriptValueType(engine, setter) == VT_FUNCTION ? setter : qv_scriptUndefined();
    qv_scriptValueRef(engine, a->getter);
    qv_scriptValueRef(engine, a->setter);
    // An ordinary property of the same name is removed, so that the accessor is what reads and
    // writes under that name from now on.
    if (table->buckets) {
        if (PropertySlot* s = vhashtable_Lookup(table, a->name)) qv_scriptRemoveSlot(engine, table, s);
    }
    // New records go at the head of the list. After two accessors with one name,
    // qv_scriptFindAccessor finds the later one.
    a->next = *list;
    *list = a;
    return 1;
}

AccessorRecord* qv_scriptFindAccessor(ScriptEngineContext* engine, ScriptValue target, const char* name) {
    AccessorRecord* a = nullptr;
    switch (qv_scriptValueType(engine, target)) {
        case VT_OBJECT:
            a = static_cast<ScriptObject*>(target)->accessors;
            break;
        case VT_FUNCTION:
            a = static_cast<ScriptFunction*>(target)->accessors;
            break;
        default:
            return nullptr;
    }
    // A null name matches nothing. Names are compared exactly with strcmp, starting from the most
    // recently added record.
    for (; a && name; a = a->next) {
        if (std::strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

int32_t qv_scriptClassIdOfName(ScriptEngineContext* engine, const char* name) {
    (void)engine;
    // Matching is exact and case-sensitive: "Date" gives 5, while "date", an unknown name or a
    // null name gives 0.
    if (!name) return 0;
    for (const ClassName& c : kClassNames) {
        if (std::strcmp(c.name, name) == 0) return c.classId;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Arrays and value arrays
// ---------------------------------------------------------------------------

int qv_scriptRetainArrayElements(ScriptEngineContext* engine, ScriptObject* array) {
    // Adds one count to every indexed element below the array's length; a non-array gives 0.
    return adjustArrayElements(engine, array, 1);
}

// Takes one count from each indexed element below the length. Nothing is released, even when a
// count reaches 0.
int qv_scriptDropArrayElements(ScriptEngineContext* engine, ScriptObject* array) {
    return adjustArrayElements(engine, array, -1);
}

int32_t qv_scriptSplitToArray(ScriptEngineContext* engine, ScriptObject* array, const char* text,
                              const char* startIndex, char separator) {
    // -1 stands for bad input, a start index that does not parse, or a failed store; otherwise the
    // result is the larger of the old length and the end of the pieces just written.
    if (!array || !text) return -1;
    int32_t start = 0;
    int32_t previous = 0;
    if (startIndex) {
        if (!Script_ParseInt(startIndex, &start)) return -1;
        // The old length is only read when a start index is given. Without one, writing begins at
        // "0" and the old length counts as 0.
        previous = qv_scriptDoubleToInt32(array->value);
    }
    int32_t larger = previous > start ? previous : start;
    // Empty text stores nothing. For start 2 and an old length 5, the result is 5.
    if (!text[0]) return larger;
    int32_t idx = start;
    const char* p = text;
    while (idx < kSplitMaxIndex) {
        // A separator of 0 stores the whole remaining text as one piece.
        const char* sep = separator ? std::strchr(p, separator) : nullptr;
        size_t n = sep ? static_cast<size_t>(sep - p) : std::strlen(p);
        char* piece = qv_scriptStrNDup(engine, p, static_cast<int32_t>(n));
        char name[kIndexNameSize];
        std::snprintf(name, sizeof name, "%d", idx);
        // On success the slot owns the piece. On failure the piece is freed here, and pieces
        // already stored stay in the array.
        if (!piece || !qv_scriptSetProperty(engine, array, name, piece)) {
            qv_knlFree(engine->allocCtx, piece);
            return -1;
        }
        ++idx;
        if (!sep) break;
        p = sep + 1;
        // Empty inner pieces are kept, while a trailing separator adds nothing. "a,,b" with ','
        // stores "a", "" and "b" and returns 3; "a,b," from start "2" with old length 3 stores
        // "2"="a" and "3"="b" and returns 4.
        if (!*p) break;  // no empty last piece
    }
    return previous > idx ? previous : idx;
}

int qv_scriptSetRegister(ScriptEngineContext* engine, ScriptValue* array, ScriptValue value, uint32_t index,
                         uint32_t count) {
    // An index at or beyond count, or a null array, gives 0 and writes nothing. A null value is
    // stored as undefined.
    if (!array || index >= count) return 0;
    if (!value) value = qv_scriptUndefined();
    ScriptValue old = array[index];
    if (old == value) return 1;
    // As in qv_scriptSetSlotValue, the new value is referenced before the old one is released. An
    // empty register has nothing to release.
    qv_scriptValueRef(engine, value);
    array[index] = value;
    if (old) {
        qv_scriptValueUnref(engine, old);
        qv_scriptReleaseValue(engine, old);
    }
    return 1;
}

int qv_scriptClearRegister(ScriptEngineContext* engine, ScriptValue* array, uint32_t index, uint32_t count) {
    // Clearing a register means storing undefined, which drops the count on what it held.
    return qv_scriptSetRegister(engine, array, qv_scriptUndefined(), index, count);
}

void qv_scriptReleaseValueArray(ScriptEngineContext* engine, uint32_t count, ScriptValue* array) {
    // Only the low 16 bits of count are used: 0x10002 releases 2 entries. Each element is released
    // without a count being dropped first, then the array block itself is freed.
    uint32_t n = count & 0xFFFF;
    if (n == 0 || !array) return;
    for (uint32_t i = 0; i < n; ++i) qv_scriptReleaseValue(engine, array[i]);
    qv_knlFree(engine->allocCtx, array);
}

// ---------------------------------------------------------------------------
// Engine-end sweep
// ---------------------------------------------------------------------------

void destroyScriptEngineObjects(ScriptEngineContext* engine) {
    // Objects are swept before functions. Every table is cleared with the end-of-engine variant,
    // so no release cascade runs during the sweep.
    qv_scriptPoolForEach(engine->objectPool, sweepObject, engine);
    // Every function record, registered or not, that is still alive.
    qv_scriptPoolForEach(engine->functionPool, sweepFunctionTable, engine);
    qv_scriptPoolForEach(engine->functionPool, sweepFunction, engine);
    if (engine->functionTable) {
        // The function records are gone, so every table entry is zeroed and the count reset. A
        // later registration then starts from an empty table.
        std::memset(engine->functionTable, 0, engine->functionCapacity * sizeof(ScriptFunction*));
    }
    engine->functionCount = 0;
}
