// The engine's HTTP/1.1 client and the socket layer beneath it.
//
// One HttpRequest fetches one URL with GET or POST over the host's non-blocking socket calls,
// writes the response body into the request's download file and reports progress (80) and
// completion (81) to the player's event operation. The socket layer turns host socket events
// (50 resolved, 51 connected, 52 can send, 53 can receive, 54 closed) into per-socket
// callbacks; XMLSocket uses the same layer.
//
// Replies are hostile: header and size lines are bounded by the line buffers, numbers are read
// with overflow checks, and every stage that finishes a request returns at once, so a request
// ends exactly once.
#pragma once

#include <cstdint>

#include "qv_knl_object.h"

struct FileRecord;

// SocketStatus: the state of every host socket call and socket event.
enum : int32_t {
    HTTP_STATE_DONE = 1,
    HTTP_STATE_PENDING = 2,
    HTTP_STATE_BAD_TYPE = 244,
    HTTP_STATE_RESOLVE_FAILED = 245,
    HTTP_STATE_ERROR = 246,
    HTTP_STATE_CLOSED = 247,
};

// HttpResult of event 81.
enum : uint8_t {
    HTTP_RESULT_OK = 0,
    HTTP_RESULT_NOT_FOUND = 1,
    HTTP_RESULT_REFUSED = 2,
    HTTP_RESULT_CONNECT_FAILED = 3,
    HTTP_RESULT_PROTOCOL = 4,
    HTTP_RESULT_FILE = 5,
};

// Host socket events handled by qv_httpOnSocketEvent.
enum : uint32_t {
    HTTP_EVENT_RESOLVED = 50,
    HTTP_EVENT_CONNECTED = 51,
    HTTP_EVENT_CAN_SEND = 52,
    HTTP_EVENT_CAN_RECEIVE = 53,
    HTTP_EVENT_PEER_CLOSED = 54,
};

// HttpEvent types handed to the player.
enum : uint32_t {
    HTTP_EVENT_CONNECTED_TO_PLAYER = 60,
    HTTP_EVENT_PROGRESS = 80,
    HTTP_EVENT_FINISHED = 81,
};

constexpr uint32_t HTTP_LINE_BUFFER_SIZE = 20480;
constexpr uint32_t HTTP_TIMEOUT_MS = 10000;
constexpr uint32_t HTTP_LINE_TIMEOUT_MS = 1000;
constexpr uint16_t HTTP_DEFAULT_PORT = 80;

// Callbacks of the socket layer: (engine handle, engine socket id, state).
typedef void (*HttpSocketFn)(EngineHandle* handle, uint32_t socketId, int32_t state);
// Resolve callback: (engine handle, request id, state, address).
typedef void (*HttpResolveFn)(EngineHandle* handle, uint16_t requestId, int32_t state, uint32_t address);

struct NetSocket {
    uint32_t id;              // engine socket id
    intptr_t hostSocket;
    uint32_t type;            // 0 or 1
    HttpSocketFn onConnect;   // connect and error callback
    HttpSocketFn onSend;      // set by a send that is pending
    HttpSocketFn onReceive;   // set by every receive
    NetSocket* next;
};

struct ResolveRequest {
    uint16_t requestId;
    HttpResolveFn callback;
    ResolveRequest* next;
};

// The socket layer's state; EngineContext::httpSockets points at it (made on first use).
struct HttpSocketState {
    NetSocket* sockets;
    ResolveRequest* resolves;
    uint32_t counter;
    uint16_t count;
    uint32_t nextSerial;      // serial of the last request made
};

struct HttpRequest {
    uint16_t id;
    uint16_t port;
    uint32_t socket;
    uint32_t sentOrTotal;
    uint32_t expected;
    uint32_t received;
    uint32_t kind;
    uint16_t urlLength;
    uint8_t chunked;
    uint8_t inChunk;
    uint8_t framed;
    char* url;
    char* host;
    char* path;
    char* body;
    char* contentType;
    char* extraHeaders;
    char* localPath;
    char* requestText;
    char* lineBuffer;
    uint32_t partialLength;
    char* partialBuffer;
    uint8_t partialPending;
    FileRecord* bodyFile;
    void* owner;
    HttpRequest* next;
    int32_t status;
    // Beyond the record: the request text's length, whether the header block is over (reads go
    // to the body), how many body bytes went to the file (a body without framing ends with
    // the connection), and the bookkeeping of the header reader.
    uint32_t requestLength;
    uint8_t inBody;
    uint32_t bodyBytes;
    uint32_t headerBytes;     // bytes of the header block so far (bounded)
    uint8_t lengthSeen;       // a Content-Length or chunked line was matched
    uint32_t serial;          // unique per request: tells a finished request from a new one
};

// ---- requests ----
void qv_httpStartGet(EngineHandle* handle, const char* url, uint16_t requestId, const char* localPath, void* owner,
                     uint32_t kind);
void qv_httpStartPost(EngineHandle* handle, const char* url, const char* body, uint16_t requestId,
                      const char* localPath, void* owner, const char* contentType, const char* extraHeaders,
                      uint32_t kind);
int32_t qv_httpGetBytesLoaded(EngineHandle* handle, uint16_t requestId);
int32_t qv_httpGetBytesTotal(EngineHandle* handle, uint16_t requestId);
void qv_httpCancelRequest(EngineHandle* handle, uint16_t requestId);
void qv_httpFreeAllRequests(EngineHandle* handle, void* requests);
void qv_httpFreeRequest(EngineHandle* handle, uint16_t requestId);

// ---- socket layer ----
void qv_httpInitSockets(EngineContext* context);
void qv_httpCloseAllSockets(EngineHandle* handle, void* sockets, QvHostContext host);
int32_t qv_httpResolveHost(EngineHandle* handle, const char* hostName, uint16_t requestId, HttpResolveFn callback,
                           uint32_t* address);
uint32_t qv_httpOpenSocket(EngineHandle* handle, uint32_t type, uint32_t address, uint16_t port,
                           HttpSocketFn onConnect, HttpSocketFn onReceive, uint32_t timeoutMs, int32_t* state);
int32_t qv_httpSocketSend(EngineHandle* handle, uint32_t socketId, const void* bytes, uint32_t length,
                          HttpSocketFn onSend, uint32_t timeoutMs, int32_t* state);
int32_t qv_httpSocketRecv(EngineHandle* handle, uint32_t socketId, void* buffer, uint32_t length,
                          HttpSocketFn onReceive, uint32_t timeoutMs, int32_t* state);
void qv_httpCloseSocket(EngineHandle* handle, uint32_t socketId);
NetSocket* qv_httpFindSocket(EngineContext* context, uint32_t socketId);
void qv_httpRemoveSocket(EngineContext* context, uint32_t socketId);
// Event types 50 to 54 from the engine's event entry point: p1 the socket id (the request id
// for 50), p2 the state, p3 the value (the address for 50). 1 when a socket or resolution
// took it, else 0.
int32_t qv_httpOnSocketEvent(EngineHandle* handle, uint32_t type, uintptr_t p1, uintptr_t p2, uintptr_t p3);

// ---- stages of a request ----
// Each stage is also the socket callback of its step, so a host event resumes the request
// where it waits. A stage finishes the request with its HttpResult when its step fails.
// The resolve callback: opens the socket with qv_httpSendRequest as its connect callback.
void qv_httpOnResolved(EngineHandle* handle, uint16_t requestId, int32_t state, uint32_t address);
// The connect/error callback: sends the request text (event 60 first when connected now), or
// ends the request when the connection failed or closed (an unframed body ends there).
void qv_httpSendRequest(EngineHandle* handle, uint32_t socketId, int32_t state);
// The send callback: sends the rest of a partly taken request text.
void qv_httpContinueSend(EngineHandle* handle, uint32_t socketId, int32_t state);
// The receive callback while header lines are read (the state is not used): reads lines up to
// the empty one, then creates the download file and goes on with the body.
void qv_httpReceiveHeaders(EngineHandle* handle, uint32_t socketId, int32_t state);
// The receive callback while the body is read: Content-Length, chunked, or up to the close.
void qv_httpReceiveBody(EngineHandle* handle, uint32_t socketId, int32_t state);
// Event 50: runs and frees the pending resolution of the request id; 1 when a callback ran.
int32_t qv_httpCompleteResolve(EngineHandle* handle, uint16_t requestId, int32_t state, uint32_t address);

// ---- forwards to the host ----
// Trims blanks, CR and LF at both ends (the text is changed in place) and asks the host.
void qv_httpHostGetUrl(EngineHandle* handle, char* url, const char* window, int32_t method);
void qv_httpHostOpenLink(EngineHandle* handle, const char* link);
int32_t qv_httpHostGetHeaderLine(EngineHandle* handle, char* buffer, uint32_t size);

// ---- helpers ----
// Copies n bytes; the count copied, 0 for n below 1.
int32_t qv_httpCopyBytes(char* dest, const char* source, int32_t n);
// Skips blanks, CR and LF at the start and overwrites those at the end with NUL (a text of one
// character keeps its end); the trimmed text's start.
char* qv_httpTrimSpaces(char* text);
// Reads one line byte by byte: its length with the LF (the maximum when cut), 0 when it is not
// complete yet (*partial = bytes stored), -1 error, -2 closed before a byte, -3 closed in a line.
int32_t qv_httpReadLine(EngineHandle* handle, uint32_t socketId, char* buffer, uint32_t* partial, uint32_t maximum,
                        HttpSocketFn callback);
// Hex digits of a chunk size (other characters count as 0). *overflow is set when the value
// does not fit 32 bits.
uint32_t qv_httpParseHex(const char* text, uint32_t length, uint8_t* overflow);
// "http://host:port/path": 1 with three new texts, 0 when a URL of fewer than 8 bytes or memory
// ran out.
int32_t qv_httpSplitUrl(EngineHandle* handle, const char* url, char** host, uint16_t* port, char** path);
HttpRequest* qv_httpFindRequestBySocket(EngineContext* context, uint32_t socketId);
void qv_httpDeliverResult(EngineHandle* handle, HttpRequest* request, uint8_t result);
