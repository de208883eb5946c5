// The engine entry points the host's pump and overlay call while a movie plays, as one table, so
// that a test can record them in place of a real engine. Every slot takes the engine handle first;
// callers check the handle is not null.
#pragma once

#include <cstdint>

#include "qvwi_engine.h"

struct HostEngineCalls {
    // Queues an engine event (timer 1, keys 10/12, pointer 20); the engine's result.
    int32_t (*sendEvent)(EngineHandle* handle, uint32_t type, uintptr_t a, uintptr_t b, uintptr_t c);
    // Redraws the whole stage (erases the overlay).
    int32_t (*refresh)(EngineHandle* handle);
    // Scales the view by x and y.
    int32_t (*zoom)(EngineHandle* handle, double x, double y);
    // Turns the view by degrees.
    int32_t (*rotate)(EngineHandle* handle, double degrees);
};

// The engine's own entry points by default.
extern HostEngineCalls g_engineCalls;
extern const HostEngineCalls HOST_ENGINE_CALLS_DEFAULT;
