// TextField, TextFormat, TextSnapshot and Selection methods.
#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallTextFieldMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                              ScriptValue*, ScriptValue*)
{
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallTextFormatMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                               ScriptValue*, ScriptValue*)
{
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallTextSnapshotMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                                 ScriptValue*, ScriptValue*)
{
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallSelectionMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                              ScriptValue*, ScriptValue*)
{
    return NATIVE_NOT_METHOD;
}
