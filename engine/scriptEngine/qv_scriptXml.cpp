// XML and XMLNode script objects.
#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallXmlNodeMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                            ScriptValue*) {
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallXmlMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t, ScriptValue*,
                                        ScriptValue*) {
    return NATIVE_NOT_METHOD;
}
