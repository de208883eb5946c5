// BitmapData buffers, pixel formats and operations.
#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallBitmapDataMethod(ScriptEngineContext*, ScriptObject*, const char*, uint32_t,
                                               ScriptValue*, ScriptValue*)
{
    return NATIVE_NOT_METHOD;
}
