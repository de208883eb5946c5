// Listeners and input broadcast: Key, Mouse, Stage and ExtendedEvents.
#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallKeyMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                        ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallMouseMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                          ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallStageMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                          ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallExtendedEventsMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                                   ScriptValue*, ScriptValue*) {
    return NATIVE_NOT_METHOD;
}
