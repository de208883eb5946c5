// Clip event handlers: the handler names by ClipEventKind and the turning of a queued clip
// event into a call of the clip's handler (qv_scriptInvokeClipEvent, declared with the
// variables module).
#pragma once

#include <cstdint>

#include "qv_scriptVariables.h"

constexpr uint32_t kClipEventNameCount = 20;
// Handler names indexed by ClipEventKind (0 "onData" ... 19 "onScroller").
extern const char* const ClipEventNames[kClipEventNameCount];
