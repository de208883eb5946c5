// The headless host's sockets: the host socket calls (qvwa_net*) over real IPv4 TCP sockets.
// Every call finishes at once, as a blocking host would: resolution by name lookup, connect,
// send of everything, and a receive that waits for data up to the engine's time-out (a peer
// that stays silent longer is a failure, 246). getURL and text links are printed to standard
// error, as the runner has no browser.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qv_httpHost.h"

namespace {

constexpr int32_t kDone = 1;
constexpr int32_t kResolveFailed = 245;
constexpr int32_t kError = 246;
constexpr int32_t kClosed = 247;
constexpr int kSocketType = 0;

}  // namespace

int32_t qvwa_netResolve(QvHostContext, const char* name, uint16_t, uint32_t* address)
{
    if (name == nullptr || address == nullptr || name[0] == '\0') {
        return kResolveFailed;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return kResolveFailed;
    }
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return kDone;
}

intptr_t qvwa_netSocket(QvHostContext, int32_t type, int32_t* status)
{
    int fd = type == kSocketType ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    *status = fd >= 0 ? kDone : kError;
    return fd;
}

int32_t qvwa_netConnect(QvHostContext, int32_t, intptr_t hostSocket, uint32_t address, uint16_t port, uint32_t)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return connect(static_cast<int>(hostSocket), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? kDone : kClosed;
}

int32_t qvwa_netSend(QvHostContext, intptr_t socket, const void* data, uint32_t length, uint32_t, int32_t* status)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sent = 0;
    while (sent < length) {
        ssize_t n = send(static_cast<int>(socket), p + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            *status = errno == EPIPE ? kClosed : kError;
            return static_cast<int32_t>(sent);
        }
        sent += static_cast<uint32_t>(n);
    }
    *status = kDone;
    return static_cast<int32_t>(sent);
}

int32_t qvwa_netRecv(QvHostContext, intptr_t socket, void* buffer, uint32_t size, uint32_t timeoutMs,
                     int32_t* status)
{
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutMs)) <= 0) {
        *status = kError;
        return 0;
    }
    ssize_t n = recv(static_cast<int>(socket), buffer, size, 0);
    if (n > 0) {
        *status = kDone;
        return static_cast<int32_t>(n);
    }
    *status = n == 0 ? kClosed : kError;
    return 0;
}

void qvwa_netClose(QvHostContext, intptr_t socket)
{
    if (socket >= 0) {
        close(static_cast<int>(socket));
    }
}

void qvwa_netGetUrl(QvHostContext, const char* url, const char* window, int32_t method)
{
    std::fprintf(stderr, "getURL %s %s %d\n", url != nullptr ? url : "", window != nullptr ? window : "",
                 static_cast<int>(method));
}

void qvwa_netOpenLink(QvHostContext, const char* link)
{
    std::fprintf(stderr, "openLink %s\n", link != nullptr ? link : "");
}

int32_t qvwa_netGetHeaders(QvHostContext, char*, uint32_t)
{
    return 0;
}
