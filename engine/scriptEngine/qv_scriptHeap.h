// The memory context that the script runtime allocates through: the engine handle
// that the kernel's allocator takes (qv_knlMalloc / qv_knlFree).
#pragma once

struct EngineHandle;

using ScriptHeap = EngineHandle*;
