// XMLSocket connections of the VG interface: connect to a host and port, hand every
// NUL-terminated message that arrives to the script, send a text with its NUL, close.
//
// Wire format, both directions: byte strings each ended by one NUL byte.
//
// Each connection is an XmlSocketRecord in the pool's socket list: its socketId is the
// record's id (taken from the pool's request counter, the key of the host-name resolution),
// its connection word the engine socket id once the socket is open. The record is the first
// member of a larger block that also keeps the port and the connected flag, so the pool frees
// the whole block when it frees the record.
#include <cstdint>
#include <cstring>

#include "qv_vgInterfaceSocket.h"

#include "qv_assert.h"
#include "qv_http.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_parser.h"
#include "swfPlayer.h"
#include "xml_util.h"

namespace {

constexpr char kModulePath[] = "intModuleSrc/qv_vgInterface";
constexpr uint32_t kInitialCapacity = 512;
constexpr uint32_t kReceiveChunk = 512;
constexpr uint32_t kSocketTimeoutMs = 10000;
constexpr uint32_t kReceiveTimeoutMs = 65535;
constexpr uint32_t kStreamSocket = 0;
// Lines of the assertions printed for a record a callback cannot find.
constexpr int32_t kLineResolvedMissing = 2610;
constexpr int32_t kLineConnectMissing = 2660;

struct SocketBlock {
    XmlSocketRecord record;  // first: the pool frees the block through it
    uint16_t port;
    uint8_t connected;
};
static_assert(offsetof(SocketBlock, record) == 0, "the pool frees the block through its record");

SocketBlock* blockOf(XmlSocketRecord* r)
{
    return reinterpret_cast<SocketBlock*>(r);
}

ActorsPool* poolOf(EngineHandle* handle)
{
    return handle != nullptr && handle->player != nullptr ? handle->player->pool : nullptr;
}

ScriptEngineContext* scriptOf(EngineHandle* handle)
{
    return handle != nullptr && handle->player != nullptr ? handle->player->script : nullptr;
}

uint32_t socketIdOf(const XmlSocketRecord* r)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->connection));
}

XmlSocketRecord* findBySocket(ActorsPool* pool, uint32_t socketId)
{
    // Socket ids start at 1: a record whose socket is not open yet never matches.
    if (pool == nullptr || socketId == 0) {
        return nullptr;
    }
    return qva_actorsPoolFindSocketByConnection(pool, reinterpret_cast<void*>(static_cast<uintptr_t>(socketId)));
}

void connectFailed(EngineHandle* handle, ActorsPool* pool, XmlSocketRecord* r)
{
    blockOf(r)->connected = 0;
    qv_scriptOnSocketConnect(scriptOf(handle), r, 0);
    qva_actorsPoolRemoveSocket(pool, r->socketId);
}

}  // namespace

// ---------------------------------------------------------------------------
// Callbacks of the socket layer
// ---------------------------------------------------------------------------

void qv_vgiXmlSocketOnResolved(EngineHandle* handle, uint16_t recordId, int32_t state, uint32_t address)
{
    ActorsPool* pool = poolOf(handle);
    XmlSocketRecord* r = pool != nullptr ? qva_actorsPoolFindSocketById(pool, recordId) : nullptr;
    if (r == nullptr) {
        QV_ASSERT(kModulePath, kLineResolvedMissing);
        return;
    }
    if (state != HTTP_STATE_DONE) {
        connectFailed(handle, pool, r);
        return;
    }
    int32_t openState = 0;
    uint32_t socketId = qv_httpOpenSocket(handle, kStreamSocket, address, blockOf(r)->port, qv_vgiXmlSocketOnConnect, qv_vgiXmlSocketOnData,
                                          kSocketTimeoutMs, &openState);
    if (socketId == 0) {
        connectFailed(handle, pool, r);
        return;
    }
    r->connection = reinterpret_cast<void*>(static_cast<uintptr_t>(socketId));
    if (openState == HTTP_STATE_DONE) {
        qv_vgiXmlSocketOnConnect(handle, socketId, HTTP_STATE_DONE);
    } else if (openState != HTTP_STATE_PENDING) {
        qv_httpCloseSocket(handle, socketId);
        connectFailed(handle, pool, r);
    }
}

void qv_vgiXmlSocketOnConnect(EngineHandle* handle, uint32_t socketId, int32_t state)
{
    ActorsPool* pool = poolOf(handle);
    XmlSocketRecord* r = findBySocket(pool, socketId);
    if (r == nullptr) {
        QV_ASSERT(kModulePath, kLineConnectMissing);
        return;
    }
    if (state == HTTP_STATE_DONE) {
        blockOf(r)->connected = 1;
        qv_scriptOnSocketConnect(scriptOf(handle), r, 1);
        return;
    }
    blockOf(r)->connected = 0;
    if (state == HTTP_STATE_CLOSED) {
        qv_scriptOnSocketClose(scriptOf(handle), r);
        qva_actorsPoolRemoveSocket(pool, r->socketId);
        return;
    }
    connectFailed(handle, pool, r);
}

// Appends received bytes; every NUL ends one message, which goes to the script with its NUL.
void qv_vgiXmlSocketOnData(EngineHandle* handle, uint32_t socketId, int32_t)
{
    ActorsPool* pool = poolOf(handle);
    XmlSocketRecord* r = findBySocket(pool, socketId);
    if (r == nullptr) {
        return;
    }
    uint8_t chunk[kReceiveChunk];
    int32_t state = 0;
    int32_t got = qv_httpSocketRecv(handle, socketId, chunk, sizeof chunk, qv_vgiXmlSocketOnData, kReceiveTimeoutMs, &state);
    if (got <= 0) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(got) < sizeof chunk ? static_cast<uint32_t>(got) : sizeof chunk;
    uint32_t capacity = r->bufferSize;
    while (static_cast<uint64_t>(r->bufferUsed) + n >= capacity) {
        if (capacity > UINT32_MAX / 2) {
            return;
        }
        capacity *= 2;
    }
    if (capacity != r->bufferSize) {
        auto* grown = static_cast<uint8_t*>(qv_knlMalloc(handle, capacity));
        if (grown == nullptr) {
            return;
        }
        std::memcpy(grown, r->buffer, r->bufferUsed);
        qv_knlFree(handle, r->buffer);
        r->buffer = grown;
        r->bufferSize = capacity;
    }
    ScriptEngineContext* script = scriptOf(handle);
    uint16_t id = r->socketId;
    for (uint32_t i = 0; i < n; ++i) {
        r->buffer[r->bufferUsed++] = chunk[i];
        if (chunk[i] != 0) {
            continue;
        }
        qv_scriptOnSocketData(script, r, reinterpret_cast<const char*>(r->buffer));
        // A handler cannot close the record from here (handlers run later), but stay safe.
        r = qva_actorsPoolFindSocketById(pool, id);
        if (r == nullptr) {
            return;
        }
        r->bufferUsed = 0;
    }
}

void qv_vgiXmlSocketSent(EngineHandle*, uint32_t, int32_t) {}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

int32_t qv_vgiXmlSocketConnect(VgI* vgi, ScriptObject* owner, int32_t flag, const char* host, int32_t port)
{
    (void)flag;
    if (vgi == nullptr || vgi->pool == nullptr || vgi->kernel == nullptr || host == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    EngineHandle* kernel = vgi->kernel;
    auto* block = static_cast<SocketBlock*>(qv_knlMalloc(kernel, sizeof(SocketBlock)));
    if (block == nullptr) {
        return 0;
    }
    std::memset(block, 0, sizeof *block);
    block->record.buffer = static_cast<uint8_t*>(qv_knlMalloc(kernel, kInitialCapacity));
    if (block->record.buffer == nullptr) {
        qv_knlFree(kernel, block);
        return 0;
    }
    block->record.bufferSize = kInitialCapacity;
    block->record.owner = owner;
    block->port = static_cast<uint16_t>(port);
    block->record.socketId = ++pool->nextRequestId;
    XmlSocketRecord** link = &pool->sockets;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = &block->record;
    uint16_t id = block->record.socketId;
    uint32_t address = 0;
    int32_t state = qv_httpResolveHost(kernel, host, id, qv_vgiXmlSocketOnResolved, &address);
    if (state == HTTP_STATE_DONE) {
        qv_vgiXmlSocketOnResolved(kernel, id, HTTP_STATE_DONE, address);
        return 1;
    }
    return state == HTTP_STATE_PENDING ? 1 : 0;
}

int32_t qv_vgiXmlSocketSend(VgI* vgi, ScriptObject* owner, const char* text)
{
    if (vgi == nullptr || vgi->pool == nullptr || text == nullptr) {
        return 0;
    }
    XmlSocketRecord* r = qva_actorsPoolFindSocketByObject(vgi->pool, owner);
    if (r == nullptr || socketIdOf(r) == 0) {
        return 0;
    }
    size_t length = std::strlen(text) + 1;
    if (length > UINT32_MAX) {
        return 0;
    }
    int32_t state = 0;
    int32_t sent = qv_httpSocketSend(vgi->kernel, socketIdOf(r), text, static_cast<uint32_t>(length), qv_vgiXmlSocketSent,
                                     kSocketTimeoutMs, &state);
    return sent > 0 ? 1 : 0;
}

int32_t qv_vgiXmlSocketClose(VgI* vgi, ScriptObject* owner)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    XmlSocketRecord* r = qva_actorsPoolFindSocketByObject(vgi->pool, owner);
    if (r == nullptr) {
        return 0;
    }
    if (socketIdOf(r) != 0) {
        qv_httpCloseSocket(vgi->kernel, socketIdOf(r));
    }
    qva_actorsPoolRemoveSocket(vgi->pool, r->socketId);
    return 1;
}

int32_t qv_vgiXmlSocketIsConnected(VgI* vgi, ScriptObject* owner)
{
    XmlSocketRecord* r = vgi != nullptr && vgi->pool != nullptr ? qva_actorsPoolFindSocketByObject(vgi->pool, owner)
                                                                : nullptr;
    return r != nullptr ? blockOf(r)->connected : 0;
}

int32_t qv_vgiXmlSocketExists(VgI* vgi, ScriptObject* owner)
{
    return vgi != nullptr && vgi->pool != nullptr && qva_actorsPoolFindSocketByObject(vgi->pool, owner) != nullptr
               ? 1
               : 0;
}
