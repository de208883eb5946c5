// System, System.IME, SharedObject and the host's extended events.
#pragma once

#include <cstdint>

#include "qv_scriptNative.h"

NativeCallResult qv_scriptCallSystemMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallImeMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                        uint32_t argc, ScriptValue* args, ScriptValue* out);
NativeCallResult qv_scriptCallSharedObjectMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                                 uint32_t argc, ScriptValue* args, ScriptValue* out);
// Flushes every SharedObject and frees the accessor records of every object and function
// (the player stops).
void qv_scriptFlushSharedObjectsAtExit(ScriptEngineContext* engine);
// Delivers a host event (texts[0] its name, the rest its parameters; a separator splits
// parameters into Arrays) to the first listener with a handler. Null target path: _global.
// 1 when a handler was queued.
int32_t qv_scriptSendExtendedEvent(ScriptEngineContext* engine, const char* targetPath, uint16_t count,
                                   const char* const* texts, uint8_t separator);
