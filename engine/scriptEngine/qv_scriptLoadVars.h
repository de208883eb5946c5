// Native methods of LoadVars objects (addRequestHeader, decode, getBytesLoaded, getBytesTotal,
// load, send, sendAndLoad) and MovieClipLoader objects (addListener, getProgress, loadClip,
// removeListener, unloadClip).
//
// Loads are never started here: load, sendAndLoad and loadClip queue a PendingLoad that the
// next frame step issues; send goes to the player services at once (it has no reply).
#pragma once

#include <cstdint>

#include "qv_scriptNative.h"

// LoadVars (class 8): 1, 0 when memory ran out, 3 for names that are not LoadVars methods.
// *out is preset to undefined by the caller.
NativeCallResult qv_scriptCallLoadVarsMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                             uint32_t argc, ScriptValue* args, ScriptValue* out);
// MovieClipLoader (class 10): 1 (0 when the progress object cannot be made, 3 for other
// names). The result is false unless the method gives another.
NativeCallResult qv_scriptCallMovieClipLoaderMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                    const char* name, uint32_t argc, ScriptValue* args,
                                                    ScriptValue* out);
