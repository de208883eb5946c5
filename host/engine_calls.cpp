// The default table of engine calls: the engine's entry points.
#include "engine_calls.h"

const HostEngineCalls HOST_ENGINE_CALLS_DEFAULT = {qvwi_sendEvent, qvwi_refresh, qvwi_zoom, qvwi_rotate};
HostEngineCalls g_engineCalls = HOST_ENGINE_CALLS_DEFAULT;
