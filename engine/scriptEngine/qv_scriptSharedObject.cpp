// SharedObject: getLocal, getSize, flush and clear over the ".sol" files of the player
// services, and the flush of every shared object when the player stops.
#include "qv_scriptSystem.h"

#include <cstring>

#include "basic_types.h"
#include "qv_knl_memory.h"
#include "qv_scriptPool.h"
#include "qv_vgInterfaceSol.h"

namespace {

// Any nonzero answer from the services gives true and zero gives false; the call always counts as
// done.
NativeCallResult boolResult(int32_t answer, ScriptValue* out) {
    *out = answer != 0 ? qv_scriptTrue() : qv_scriptFalse();
    return NATIVE_DONE;
}

// The SharedObject's name text (a new text), or null when its "name" is undefined or missing.
char* sharedName(ScriptEngineContext* engine, ScriptObject* o, bool* failed) {
    *failed = false;
    ScriptValue name = qv_scriptGetOwnProperty(engine, o, "name");
    ValueType t = qv_scriptValueType(engine, name);
    // An undefined or empty name gives null without setting failed, so callers treat it as nothing
    // stored; only a failed text conversion sets failed.
    if (t == VT_UNDEFINED || t == VT_EMPTY) return nullptr;
    char* text = qv_scriptToString(engine, name);
    if (!text) *failed = true;
    return text;
}

// The object whose members are stored: the "data" member, or the shared object itself.
ScriptObject* sharedData(ScriptEngineContext* engine, ScriptObject* o) {
    ScriptValue data = qv_scriptGetOwnProperty(engine, o, "data");
    // When "data" is missing or not an object, the shared object's own members are the ones
    // stored.
    return qv_scriptValueType(engine, data) == VT_OBJECT ? static_cast<ScriptObject*>(data) : o;
}

// Answers the services' result of the write, or 1 when there is no name, so flush on an unnamed
// object reports true; the name text is freed here.
int32_t flushShared(ScriptEngineContext* engine, ScriptObject* o, bool* failed) {
    char* name = sharedName(engine, o, failed);
    if (!name) return 1;  // nothing stored under no name
    int32_t written = qv_vgiSolFlush(engine->vgi, sharedData(engine, o), name);
    qv_knlFree(engine->allocCtx, name);
    return written;
}

struct ExitSweep {
    ScriptEngineContext* engine;
};

// Runs for each record of the object pool: only shared objects are flushed and the failure flag is
// dropped, but every record's accessors are freed.
void flushAtExit(void* record, void* arg) {
    auto* o = static_cast<ScriptObject*>(record);
    ScriptEngineContext* engine = static_cast<ExitSweep*>(arg)->engine;
    if (o->classId == CLASS_SHAREDOBJECT) {
        bool failed = false;
        flushShared(engine, o, &failed);
    }
    qv_scriptFreeAccessors(engine, &o->accessors);
}

}  // namespace

NativeCallResult qv_scriptCallSharedObjectMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                                 uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // Only the low 16 bits of the argument count are used.
    argc &= 0xFFFF;
    if (basic_types_strEqual(name, "getLocal")) {
        // Without a name, getLocal leaves out as it was.
        if (argc < 1) return NATIVE_DONE;
        char* text = qv_scriptToString(engine, args[0]);
        if (!text) return NATIVE_FAILED;
        // A name that could leave the movie's folder gives null.
        char* path = qv_vgiSolPath(engine->vgi, text);
        if (!path) {
            qv_knlFree(engine->allocCtx, text);
            *out = qv_scriptNull();
            return NATIVE_DONE;
        }
        // The path only checks the name, so it is freed at once; loading goes by the name text.
        qv_knlFree(engine->allocCtx, path);
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_SHAREDOBJECT);
        // On success the stored "name" property keeps the text, so it is freed only on the failing
        // path.
        bool ok = o && qv_vgiSolLoad(engine->vgi, o, text) == 1 && qv_scriptSetProperty(engine, o, "name", text);
        if (!ok) {
            qv_knlFree(engine->allocCtx, text);  // a failed store leaves the text with us
            qv_scriptReleaseValue(engine, o);
            return NATIVE_FAILED;
        }
        *out = o;
        return NATIVE_DONE;
    }
    bool failed = false;
    if (basic_types_strEqual(name, "getSize")) {
        char* text = sharedName(engine, self, &failed);
        if (failed) return NATIVE_FAILED;
        // Without a name the size is 0 and the services are not asked.
        uint32_t size = text ? qv_vgiSolDataSize(engine->vgi, sharedData(engine, self), text) : 0;
        qv_knlFree(engine->allocCtx, text);
        ScriptValue v = qv_scriptNewNumber(engine, size);
        if (!v) return NATIVE_FAILED;
        *out = v;
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "flush")) {
        int32_t written = flushShared(engine, self, &failed);
        if (failed) return NATIVE_FAILED;
        return boolResult(written, out);
    }
    if (basic_types_strEqual(name, "clear")) {
        char* text = sharedName(engine, self, &failed);
        if (failed) return NATIVE_FAILED;
        // clear works on the shared object itself, not its data member, and the name is passed
        // even when it is null.
        qv_vgiSolClear(engine->vgi, self, text);
        qv_knlFree(engine->allocCtx, text);
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}

// Does nothing without an engine or an object pool; after the pool sweep, the accessors of each
// non-null slot in the function table are freed.
void qv_scriptFlushSharedObjectsAtExit(ScriptEngineContext* engine) {
    if (!engine || !engine->objectPool) return;
    ExitSweep sweep{engine};
    qv_scriptPoolForEach(engine->objectPool, flushAtExit, &sweep);
    for (uint32_t i = 0; engine->functionTable && i < engine->functionCapacity; ++i) {
        if (engine->functionTable[i]) qv_scriptFreeAccessors(engine, &engine->functionTable[i]->accessors);
    }
}

