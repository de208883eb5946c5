// MovieClip drawing and bitmap methods (beginFill, beginGradientFill, beginBitmapFill,
// lineStyle, lineGradientStyle, moveTo, lineTo, curveTo, endFill, clear, attachBitmap).
#pragma once

#include <cstdint>

#include "qv_scriptNative.h"

struct Actor;

// `self` is the clip's object, `clip` its actor (null: the root). NATIVE_NOT_METHOD for any
// other name; names fold case for SWF 6 and lower, as the other MovieClip methods do.
NativeCallResult qv_scriptCallMovieClipDrawMethod(ScriptEngineContext* engine, ScriptObject* self, Actor* clip,
                                                  const char* name, uint32_t argc, ScriptValue* args,
                                                  ScriptValue* out);
