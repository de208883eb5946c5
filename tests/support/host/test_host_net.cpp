// The test host's sockets over real TCP (see test_host_net.h).
#include "test_host_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "qv_http.h"
#include "qv_httpHost.h"

namespace {

// Status words that these calls return or store through their status pointer. kDone answers at
// once. kPending marks a receive that testnet_pump later answers with a can-receive event.
constexpr int32_t kDone = 1;
constexpr int32_t kPending = 2;
constexpr int32_t kResolveFailed = 245;
constexpr int32_t kError = 246;
constexpr int32_t kClosed = 247;

// Host socket -> engine socket id, for the data events a test delivers.
std::map<intptr_t, uint32_t>& engineIds()
{
    // Filled only by a successful qvwa_netConnect and emptied by qvwa_netClose or testnet_reset.
    // qvwa_netRecv answers pending only for sockets found here.
    static std::map<intptr_t, uint32_t> ids;
    return ids;
}

// Caps a receive's wait at TestNet::maxWaitMs: a 5000 ms request with the default cap of 2000
// polls for 2000 ms, and 0 polls without waiting.
int waitMs(uint32_t timeoutMs)
{
    uint32_t cap = testnet_state().maxWaitMs;
    return static_cast<int>(timeoutMs < cap ? timeoutMs : cap);
}

}  // namespace

TestNet& testnet_state()
{
    static TestNet state;
    return state;
}

void testnet_reset()
{
    // Every field goes back to its default, so counters, limits and the waiting list start over;
    // the socket-id map is dropped with them.
    testnet_state() = TestNet{};
    engineIds().clear();
}

uint32_t testnet_pump(EngineHandle* handle, uint32_t rounds)
{
    uint32_t sent = 0;
    TestNet& net = testnet_state();
    // Rounds are counted only while some socket waits, so an empty list uses none; with rounds 0
    // nothing is sent.
    while (!net.waiting.empty() && rounds-- > 0) {
        std::vector<uint32_t> now;
        // The list is swapped out before dispatch. A receive the event triggers may answer pending
        // again and push its id, which then waits for the next round instead of growing the list
        // being walked.
        now.swap(net.waiting);
        for (uint32_t id : now) {
            qv_httpOnSocketEvent(handle, HTTP_EVENT_CAN_RECEIVE, id, kDone, 0);
            ++sent;
        }
    }
    return sent;
}

int32_t qvwa_netResolve(QvHostContext, const char* name, uint16_t, uint32_t* address)
{
    if (name == nullptr || address == nullptr) {
        return kResolveFailed;
    }
    // Only "localhost" is known by name; any other name must be a dotted IPv4 literal. The address
    // is handed back in host byte order, and the port is not used.
    std::string n = std::strcmp(name, "localhost") == 0 ? "127.0.0.1" : name;
    in_addr a{};
    if (inet_pton(AF_INET, n.c_str(), &a) != 1) {
        return kResolveFailed;
    }
    *address = ntohl(a.s_addr);
    return kDone;
}

intptr_t qvwa_netSocket(QvHostContext, int32_t type, int32_t* status)
{
    // Only type 0 makes a socket, a stream TCP one; any other type returns -1 with kError.
    int fd = type == 0 ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    *status = fd >= 0 ? kDone : kError;
    return fd;
}

int32_t qvwa_netConnect(QvHostContext, int32_t engineSocket, intptr_t hostSocket, uint32_t address, uint16_t port,
                        uint32_t)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    // connect blocks until the peer accepts or refuses. A failure reports kClosed and records no
    // engine id.
    if (connect(static_cast<int>(hostSocket), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        return kClosed;
    }
    engineIds()[hostSocket] = static_cast<uint32_t>(engineSocket);
    return kDone;
}

int32_t qvwa_netSend(QvHostContext, intptr_t socket, const void* data, uint32_t length, uint32_t, int32_t* status)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE in the test process;
        // EPIPE then reports kClosed. The loop retries partial sends, and on failure returns the
        // bytes that went out before it.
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
    TestNet& net = testnet_state();
    ++net.recvCalls;
    // recvCalls counts receives on every socket, so with pendingEvery 3 the third, sixth and ninth
    // calls overall answer pending. A socket with no engine id falls through to a real receive.
    if (net.pendingEvery != 0 && net.recvCalls % net.pendingEvery == 0) {
        auto it = engineIds().find(socket);
        if (it != engineIds().end()) {
            net.waiting.push_back(it->second);
            *status = kPending;
            return 0;
        }
    }
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    // A timeout or poll error is reported as kError, never as pending.
    if (poll(&p, 1, waitMs(timeoutMs)) <= 0) {
        *status = kError;
        return 0;
    }
    // recvLimit 5 with a 100-byte buffer reads at most 5 bytes, so the engine sees the data in
    // small pieces.
    uint32_t want = net.recvLimit != 0 && net.recvLimit < size ? net.recvLimit : size;
    ssize_t n = recv(static_cast<int>(socket), buffer, want, 0);
    if (n > 0) {
        *status = kDone;
        return static_cast<int32_t>(n);
    }
    *status = n == 0 ? kClosed : kError;
    return 0;
}

void qvwa_netClose(QvHostContext, intptr_t socket)
{
    // The id entry goes before the descriptor is closed, since the system may give the same number
    // to a later socket. Negative handles, as a failed qvwa_netSocket returns, are not closed.
    engineIds().erase(socket);
    if (socket >= 0) {
        close(static_cast<int>(socket));
    }
}

void qvwa_netGetUrl(QvHostContext, const char* url, const char* window, int32_t method)
{
    // Records, for example, "page.html|_blank|0"; a null url or window is recorded as empty.
    testnet_state().getUrls.push_back(std::string(url != nullptr ? url : "") + "|" +
                                      (window != nullptr ? window : "") + "|" + std::to_string(method));
}

void qvwa_netOpenLink(QvHostContext, const char*) {}

int32_t qvwa_netGetHeaders(QvHostContext, char* buffer, uint32_t size)
{
    const std::string& line = testnet_state().headerLine;
    // The line and its terminator are copied only when they fit in size bytes. The length is
    // returned either way, so a caller can tell that a line did not fit.
    if (line.size() < size) {
        std::memcpy(buffer, line.c_str(), line.size() + 1);
    }
    return static_cast<int32_t>(line.size());
}
