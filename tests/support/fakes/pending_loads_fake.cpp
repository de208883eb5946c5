// Recording fakes of the operations that issuing pending loads calls and that other modules
// are building now: the LoadVars, sound and MovieClipLoader loads of the player services, and
// the host socket calls of hosts that have none yet. Weak: each real definition replaces its
// fake once it lands. Tests and desktop tools only.
#include <string>

#include "fake_log.h"
#include "qv_httpHost.h"
#include "qv_scriptLoads.h"

namespace {

std::string textOr(const char* text)
{
    return text != nullptr ? text : "-";
}

}  // namespace

// The host's socket calls, for hosts that have none yet (the headless runner): every name
// resolution fails, as on the console, so each HTTP request ends at once with result 1.
[[gnu::weak]] int32_t qvwa_netResolve(QvHostContext, const char* name, uint16_t, uint32_t* address)
{
    fake_record("netResolve " + textOr(name));
    if (address != nullptr) {
        *address = 0;
    }
    return 245;
}

[[gnu::weak]] intptr_t qvwa_netSocket(QvHostContext, int32_t, int32_t* status)
{
    if (status != nullptr) {
        *status = 247;
    }
    return 0;
}

[[gnu::weak]] int32_t qvwa_netConnect(QvHostContext, int32_t, intptr_t, uint32_t, uint16_t, uint32_t)
{
    return 247;
}

[[gnu::weak]] int32_t qvwa_netSend(QvHostContext, intptr_t, const void*, uint32_t, uint32_t, int32_t* status)
{
    *status = 247;
    return 0;
}

[[gnu::weak]] int32_t qvwa_netRecv(QvHostContext, intptr_t, void*, uint32_t, uint32_t, int32_t* status)
{
    *status = 247;
    return 0;
}

[[gnu::weak]] void qvwa_netClose(QvHostContext, intptr_t) {}

[[gnu::weak]] void qvwa_netGetUrl(QvHostContext, const char* url, const char*, int32_t)
{
    fake_record("netGetUrl " + textOr(url));
}

[[gnu::weak]] void qvwa_netOpenLink(QvHostContext, const char* link)
{
    fake_record("netOpenLink " + textOr(link));
}

[[gnu::weak]] int32_t qvwa_netGetHeaders(QvHostContext, char*, uint32_t)
{
    return 0;
}
