// ExternalInterface: calls between scripts and the host in both directions, the callbacks
// scripts offer to the host, and the engine's reusable scratch buffer.
#pragma once

#include <cstdint>

#include "qv_scriptNative.h"

struct ExternalValue;

// A callback registered with ExternalInterface.addCallback.
struct ExternalCallback {
    char* name;              // owned
    void* thisObject;        // referenced, or null
    void* function;          // its count raised
    ExternalCallback* next;
};

NativeCallResult qv_scriptCallExternalInterfaceMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                      const char* name, uint32_t argc, ScriptValue* args,
                                                      ScriptValue* out);
// 1 when the host accepted the name (the record then owns it), else 0 (the caller keeps it).
int32_t qv_externalAddCallback(ScriptEngineContext* engine, char* name, ScriptObject* thisObject,
                               ScriptFunction* function);
// The newest callback of that exact name, or null.
ExternalCallback* qv_externalFindCallback(ScriptEngineContext* engine, const char* name);
void qv_externalFreeCallbacks(ScriptEngineContext* engine);
// Frees the texts of object and string records, then the array.
void qv_externalFreeValues(ScriptEngineContext* engine, ExternalValue* values, int32_t count);
// A buffer of at least `size` bytes, reused while large enough; null (capacity 0) on failure.
void* qv_scriptScratchBuffer(ScriptEngineContext* engine, uint32_t size, uint32_t* capacity);
