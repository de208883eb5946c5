// The fuzz host's sockets: the host socket calls (qvwa_net*) over one scripted reply instead of
// the network. Every name resolves, every connect succeeds, sends are taken whole, and each
// socket reads the same reply from its start, at most fuzznet_chunk bytes per receive, then
// reports the connection closed. Nothing leaves the process.
#include "fuzz_net.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "qv_httpHost.h"

namespace {

constexpr int32_t kDone = 1;
constexpr int32_t kClosed = 247;
constexpr uint32_t kAddress = 0x7F000001;

struct FakeNet {
    std::vector<uint8_t> reply;
    uint32_t chunk = 0;
    intptr_t nextSocket = 1;
    std::map<intptr_t, size_t> positions;
};

FakeNet& net()
{
    static FakeNet n;
    return n;
}

}  // namespace

void fuzznet_setReply(const uint8_t* data, size_t size, uint32_t chunk)
{
    net().reply.assign(data, data + size);
    net().chunk = chunk;
    net().positions.clear();
}

int32_t qvwa_netResolve(QvHostContext, const char*, uint16_t, uint32_t* address)
{
    *address = kAddress;
    return kDone;
}

intptr_t qvwa_netSocket(QvHostContext, int32_t, int32_t* status)
{
    intptr_t s = net().nextSocket++;
    net().positions[s] = 0;
    *status = kDone;
    return s;
}

int32_t qvwa_netConnect(QvHostContext, int32_t, intptr_t, uint32_t, uint16_t, uint32_t)
{
    return kDone;
}

int32_t qvwa_netSend(QvHostContext, intptr_t, const void*, uint32_t length, uint32_t, int32_t* status)
{
    *status = kDone;
    return static_cast<int32_t>(length);
}

int32_t qvwa_netRecv(QvHostContext, intptr_t socket, void* buffer, uint32_t size, uint32_t, int32_t* status)
{
    FakeNet& n = net();
    size_t& at = n.positions[socket];
    size_t left = at < n.reply.size() ? n.reply.size() - at : 0;
    size_t take = std::min<size_t>(left, size);
    if (n.chunk != 0) {
        take = std::min<size_t>(take, n.chunk);
    }
    if (take == 0) {
        *status = kClosed;
        return 0;
    }
    std::memcpy(buffer, n.reply.data() + at, take);
    at += take;
    *status = kDone;
    return static_cast<int32_t>(take);
}

void qvwa_netClose(QvHostContext, intptr_t socket)
{
    net().positions.erase(socket);
}

void qvwa_netGetUrl(QvHostContext, const char*, const char*, int32_t) {}

void qvwa_netOpenLink(QvHostContext, const char*) {}

int32_t qvwa_netGetHeaders(QvHostContext, char*, uint32_t)
{
    return 0;
}
