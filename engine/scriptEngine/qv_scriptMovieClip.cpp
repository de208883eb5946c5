// MovieClip and Button methods.
#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallMovieClipMethod(ScriptEngineContext*, ScriptObject*, Actor*, const char*, uint32_t,
                                              ScriptValue*, ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallButtonMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                           ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

int qv_scriptInitAttachedClip(ScriptEngineContext*, Actor*, ScriptObject*, ScriptObject*) {
    return 1;
}
