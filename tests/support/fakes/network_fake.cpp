// Recording fake of the HTTP client operations that the engine instance calls (socket records,
// socket events, request teardown). Definitions are weak, so that a real function that has
// landed wins at link time.
// Replaced by the HTTP client (engine/network/qv_http.cpp) when it lands.
#include <string>

#include "fake_log.h"
#include "swf_neighbours.h"

[[gnu::weak]] void qv_httpInitSockets(EngineContext*)
{
    fake_record("httpInitSockets");
}

[[gnu::weak]] void qv_httpCloseAllSockets(EngineHandle*, void*, QvHostContext)
{
    fake_record("httpCloseAllSockets");
}

[[gnu::weak]] void qv_httpFreeAllRequests(EngineHandle*, void*)
{
    fake_record("httpFreeAllRequests");
}

[[gnu::weak]] int32_t qv_httpOnSocketEvent(EngineHandle*, uint32_t type, uintptr_t p1, uintptr_t, uintptr_t)
{
    fake_record("httpSocketEvent " + std::to_string(type) + " " + std::to_string(p1));
    return 1;
}
