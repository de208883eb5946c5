// HTTP/1.1 client and socket layer.
//
// A request moves through: resolving -> connecting -> sending -> header lines -> body
// (Content-Length, chunked, or until the peer closes) -> finished (event 81, freed). Every
// stage may finish it. Any socket call can run a callback that finishes the request (a send or
// receive that reports an error runs the socket's connect/error callback), so after each such
// call the stage looks the request up again by its serial number and stops when it is gone.
//
// Response layout read here:
//   status line   "HTTP/1.1 200 ..." (status = the three characters at index 9-11)
//   header lines  ending in LF; "Content-Length: n" and "Transfer-Encoding: chunked" frame
//                 the body; an empty line (CR LF) ends the block
//   body          n bytes, or chunks "<hex size>\r\n<data>\r\n" ending with size 0, or
//                 everything up to the close
#include "qv_http.h"

#include <cstdio>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_httpHost.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"
#include "swf_events.h"

namespace {

// Module name handed to QV_ASSERT.
constexpr const char* kModule = "network/qv_http";
// Characters skipped at the start of a URL before the host begins; qv_httpSplitUrl does not check
// them.
constexpr uint32_t kSchemeLength = 7;
constexpr uint32_t kStatusIndex = 9;
constexpr uint32_t kStatusDigits = 3;
constexpr char kHttpPrefix[] = "HTTP/";
// Index just past "Content-Length:" (14 letters and the colon); blanks after it are skipped. For
// "Content-Length: 42" index 15 is the space and the digits start at 16.
constexpr uint32_t kContentLengthValueIndex = 15;
// Index just past "Transfer-Encoding:" (8 + 1 + 8 letters and the colon).
constexpr uint32_t kTransferEncodingValueIndex = 18;
// Size of the first buffer offered to the host for its extra header line; a longer answer makes
// buildRequestText ask again with a buffer of the exact size.
constexpr uint32_t kHostLineFirstSize = 128;
// A host header line longer than this is ignored.
constexpr uint32_t kHostLineLimit = 4096;
// Numbers of Content-Length and chunk sizes: at most this many characters.
constexpr uint32_t kNumberFieldLimit = 15;
// A header block longer than this is refused (a peer that never ends its headers).
constexpr uint32_t kHeaderBlockLimit = 65536;
// Status of an interim reply, after whose header block a second block is read.
constexpr uint32_t kStatusContinue = 100;
// The CR LF that closes every chunk's data.
constexpr uint32_t kChunkTrailer = 2;
constexpr uint32_t kDecimalBase = 10;
constexpr uint32_t kHexBase = 16;
constexpr uint32_t kMaxPort = 65535;
// Pieces of the request text. Each sizeof counts the terminating NUL, so a size summed from them
// is a few bytes larger than the text it holds.
constexpr char kGetFormat1[] = "GET ";
constexpr char kHttpVersionHost[] = " HTTP/1.1\r\nHost: ";
constexpr char kPostFormat1[] = "POST ";
constexpr char kContentTypeLine[] = "\r\nContent-Type: ";
constexpr char kDefaultContentType[] = "application/x-www-form-urlencoded";
constexpr char kContentLengthLine[] = "\r\nContent-Length: ";
constexpr char kCrLf[] = "\r\n";
constexpr char kBlockEnd[] = "\r\n\r\n";

EngineContext* contextOf(EngineHandle* handle)
{
    return qv_knlGetContext(handle);
}

QvHostContext hostOf(EngineHandle* handle)
{
    return qv_knlGetHostContext(handle);
}

// The socket layer's record, made on first use.
HttpSocketState* socketState(EngineHandle* handle)
{
    // The socket layer's record is made lazily and zero-filled, so its socket and resolve lists
    // start empty and the id counter and serial start at 0.
    EngineContext* ctx = contextOf(handle);
    if (ctx == nullptr) {
        return nullptr;
    }
    if (ctx->httpSockets == nullptr) {
        auto* s = static_cast<HttpSocketState*>(qv_knlMalloc(handle, sizeof(HttpSocketState)));
        if (s == nullptr) {
            return nullptr;
        }
        std::memset(s, 0, sizeof *s);
        ctx->httpSockets = s;
    }
    return static_cast<HttpSocketState*>(ctx->httpSockets);
}

// The requests form a singly linked list whose head is kept in the context.
HttpRequest* firstRequest(EngineContext* ctx)
{
    return ctx != nullptr ? static_cast<HttpRequest*>(ctx->httpRequests) : nullptr;
}

// Returns the first match; requests are appended, so that is the oldest request with the id.
HttpRequest* findById(EngineContext* ctx, uint16_t id)
{
    for (HttpRequest* r = firstRequest(ctx); r != nullptr; r = r->next) {
        if (r->id == id) {
            return r;
        }
    }
    return nullptr;
}

// True while the request is still in the list: callbacks may have finished it.
bool alive(EngineHandle* handle, const HttpRequest* request, uint32_t serial)
{
    // Pointer and serial are compared together. Serials come from one counter that each new
    // request increments, so a new request that reuses a freed request's memory does not pass for
    // the old one.
    for (HttpRequest* r = firstRequest(contextOf(handle)); r != nullptr; r = r->next) {
        if (r == request && r->serial == serial) {
            return true;
        }
    }
    return false;
}

// A new NUL-ended copy of n bytes.
char* dupBytes(EngineHandle* handle, const char* text, size_t n)
{
    // Refused at INT32_MAX because qv_httpCopyBytes takes an int32_t count and the size n + 1 is
    // passed as uint32_t.
    if (n >= INT32_MAX) {
        return nullptr;
    }
    auto* out = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(n + 1)));
    if (out != nullptr) {
        // qv_httpCopyBytes returns n for n >= 1 and 0 otherwise, so the NUL lands right after the
        // copied bytes, and n = 0 gives an empty string.
        out[qv_httpCopyBytes(out, text, static_cast<int32_t>(n))] = '\0';
    }
    return out;
}

char* copyText(EngineHandle* handle, const char* text)
{
    return text != nullptr ? dupBytes(handle, text, std::strlen(text)) : nullptr;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Leading decimal digits; false when there are none, more than the field holds, or the
// value leaves 32 bits.
bool parseDecimal(const char* text, uint32_t* out)
{
    // The 64-bit sum makes a value past 32 bits visible before it could wrap: "4294967296" fails
    // on its last digit. A 16th digit fails too. On failure *out is left as it was.
    uint64_t v = 0;
    uint32_t n = 0;
    for (; text[n] >= '0' && text[n] <= '9'; ++n) {
        if (n >= kNumberFieldLimit) {
            return false;
        }
        v = v * kDecimalBase + static_cast<uint32_t>(text[n] - '0');
        if (v > UINT32_MAX) {
            return false;
        }
    }
    *out = static_cast<uint32_t>(v);
    return n > 0;
}

bool equalsNoCase(const char* text, const char* word, uint32_t n)
{
    // Only the text is lowered, so the word must be written in lower case; a text shorter than n
    // meets a mismatch at its NUL before reading further.
    for (uint32_t i = 0; i < n; ++i) {
        char a = text[i];
        char b = word[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

void sendToPlayer(EngineHandle* handle, const EngineEvent* event)
{
    swf_PlayerHandleEventSlot(handle, event);
}

void finish(EngineHandle* handle, HttpRequest* request, uint8_t result)
{
    // The request is unlinked and freed inside, so the pointer must not be used after this call.
    qv_httpDeliverResult(handle, request, result);
}

void finishWithAssert(EngineHandle* handle, HttpRequest* request, uint8_t result, int32_t line)
{
    QV_ASSERT(kModule, line);
    finish(handle, request, result);
}

void closeBodyFile(HttpRequest* request)
{
    // The pointer is nulled so that a second close, such as the one in freeRequestParts, does
    // nothing.
    if (request->bodyFile != nullptr) {
        qv_fileClose(request->bodyFile);
        request->bodyFile = nullptr;
    }
}

void freeRequestParts(EngineHandle* handle, HttpRequest* r)
{
    // Frees each owned buffer and then the record; it does not unlink, so the record must already
    // be out of the list or never have been in it.
    closeBodyFile(r);
    qv_knlFree(handle, r->url);
    qv_knlFree(handle, r->host);
    qv_knlFree(handle, r->path);
    qv_knlFree(handle, r->body);
    qv_knlFree(handle, r->contentType);
    qv_knlFree(handle, r->extraHeaders);
    qv_knlFree(handle, r->localPath);
    qv_knlFree(handle, r->requestText);
    qv_knlFree(handle, r->lineBuffer);
    qv_knlFree(handle, r->partialBuffer);
    qv_knlFree(handle, r);
}

void unlinkRequest(EngineContext* ctx, HttpRequest* request)
{
    // Walking a pointer to the link lets the head be removed with no special case; an unknown
    // request leaves the list unchanged.
    auto** link = reinterpret_cast<HttpRequest**>(&ctx->httpRequests);
    for (; *link != nullptr; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            return;
        }
    }
}

void appendRequest(EngineContext* ctx, HttpRequest* request)
{
    // New requests go to the tail, so the list keeps the order in which requests were started.
    auto** link = reinterpret_cast<HttpRequest**>(&ctx->httpRequests);
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    request->next = nullptr;
    *link = request;
}

// Adds the partly read bytes of a line to the kept part (cut when the line outgrows the
// buffer: the rest of an overlong line is dropped).
void keepPartial(HttpRequest* r, uint32_t got)
{
    // One byte is kept for the NUL. Once partialLength reaches HTTP_LINE_BUFFER_SIZE - 1 the room
    // is 0 and further pieces of the line are dropped, but the pending flag is still set so the
    // join takes place.
    uint32_t room = HTTP_LINE_BUFFER_SIZE - 1 - r->partialLength;
    uint32_t n = got < room ? got : room;
    r->partialLength += static_cast<uint32_t>(
        qv_httpCopyBytes(r->partialBuffer + r->partialLength, r->lineBuffer, static_cast<int32_t>(n)));
    r->partialBuffer[r->partialLength] = '\0';
    r->partialPending = 1;
}

// Joins the kept part in front of the line just completed; the new length.
uint32_t joinPartial(HttpRequest* r, uint32_t length)
{
    // The finished tail is moved right by the kept length (memmove, as the ranges overlap) and the
    // kept part is copied in front. Example: kept "Content-Le" (10) and the new "ngth: 5\r\n" (9)
    // give a 19-byte line.
    if (r->partialPending == 0) {
        return length;
    }
    uint32_t room = HTTP_LINE_BUFFER_SIZE - 1 - r->partialLength;
    uint32_t n = length < room ? length : room;
    std::memmove(r->lineBuffer + r->partialLength, r->lineBuffer, n);
    qv_httpCopyBytes(r->lineBuffer, r->partialBuffer, static_cast<int32_t>(r->partialLength));
    uint32_t total = r->partialLength + n;
    r->lineBuffer[total] = '\0';
    r->partialPending = 0;
    r->partialLength = 0;
    r->partialBuffer[0] = '\0';
    return total;
}

// Reads one line, joining pieces that came with earlier data events. >0 a whole line in the
// line buffer (its length), 0 wait for more data, <0 failure.
int32_t readWholeLine(EngineHandle* handle, HttpRequest* r, HttpSocketFn callback)
{
    uint32_t got = 0;
    // qv_httpReadLine always writes from the start of the line buffer, which is why an unfinished
    // piece has to be saved in the partial buffer first.
    int32_t n = qv_httpReadLine(handle, r->socket, r->lineBuffer, &got, HTTP_LINE_BUFFER_SIZE, callback);
    if (n == 0) {
        keepPartial(r, got);
        return 0;
    }
    if (n < 0) {
        return n;
    }
    return static_cast<int32_t>(joinPartial(r, static_cast<uint32_t>(n)));
}

// Builds the request text: GET, or POST with its type, length and extra lines.
bool buildRequestText(EngineHandle* handle, HttpRequest* r)
{
    // Any earlier text is replaced.
    qv_knlFree(handle, r->requestText);
    r->requestText = nullptr;
    size_t pathLength = std::strlen(r->path);
    size_t hostLength = std::strlen(r->host);
    if (r->body == nullptr) {
        // GET text: request line, Host line and the blank line. The three sizeof terms count three
        // NULs, so the size exceeds the text by three and the terminator fits.
        size_t size = sizeof kGetFormat1 + pathLength + sizeof kHttpVersionHost + hostLength + sizeof kBlockEnd;
        auto* text = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(size)));
        if (text == nullptr) {
            return false;
        }
        // snprintf returns the length without the NUL, which is the number of bytes that will be
        // sent.
        int n = std::snprintf(text, size, "%s%s%s%s%s", kGetFormat1, r->path, kHttpVersionHost, r->host, kBlockEnd);
        r->requestText = text;
        r->requestLength = static_cast<uint32_t>(n);
        return true;
    }
    char* hostLine = nullptr;
    char first[kHostLineFirstSize];
    std::memset(first, 0, sizeof first);
    // The host may supply an extra header line and answers with its length. An answer above the
    // first buffer but within kHostLineLimit is fetched again into an exact buffer; an answer of 0
    // or less, or above the limit, adds no line.
    int32_t answer = qv_httpHostGetHeaderLine(handle, first, sizeof first);
    if (answer > static_cast<int32_t>(kHostLineFirstSize) && answer <= static_cast<int32_t>(kHostLineLimit)) {
        hostLine = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(answer) + 1));
        if (hostLine == nullptr) {
            return false;
        }
        std::memset(hostLine, 0, static_cast<size_t>(answer) + 1);
        qv_httpHostGetHeaderLine(handle, hostLine, static_cast<uint32_t>(answer) + 1);
        hostLine[answer] = '\0';
    } else if (answer > 0 && answer <= static_cast<int32_t>(kHostLineFirstSize)) {
        // The first buffer is NUL-terminated at its last byte before it is copied.
        first[kHostLineFirstSize - 1] = '\0';
        hostLine = copyText(handle, first);
        if (hostLine == nullptr) {
            return false;
        }
    }
    size_t bodyLength = std::strlen(r->body);
    // A POST without a content type is sent as form-encoded.
    const char* type = r->contentType != nullptr ? r->contentType : kDefaultContentType;
    // Sized from its parts, so long types and header lines always fit.
    size_t size = sizeof kPostFormat1 + pathLength + sizeof kHttpVersionHost + hostLength + sizeof kContentTypeLine +
                  std::strlen(type) + sizeof kContentLengthLine + kNumberFieldLimit +
                  (hostLine != nullptr ? std::strlen(hostLine) + sizeof kCrLf : 0) +
                  (r->extraHeaders != nullptr ? std::strlen(r->extraHeaders) + sizeof kCrLf : 0) + sizeof kBlockEnd +
                  bodyLength + 1;
    // The size covers every piece that follows, plus kNumberFieldLimit bytes for the length digits
    // and one byte for the NUL.
    auto* text = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(size)));
    if (text == nullptr) {
        qv_knlFree(handle, hostLine);
        return false;
    }
    // The buffer is zero-filled because the raw copies below write no terminator; this leaves the
    // text NUL-ended.
    std::memset(text, 0, size);
    // A 32-bit length has at most 10 decimal digits, within the kNumberFieldLimit bytes set aside
    // for it.
    int n = std::snprintf(text, size, "%s%s%s%s%s%s%s%u", kPostFormat1, r->path, kHttpVersionHost, r->host,
                          kContentTypeLine, type, kContentLengthLine, static_cast<uint32_t>(bodyLength));
    if (hostLine != nullptr && hostLine[0] != '\0') {
        n += std::snprintf(text + n, size - static_cast<size_t>(n), "%s%s", kCrLf, hostLine);
    }
    if (r->extraHeaders != nullptr && r->extraHeaders[0] != '\0') {
        // Lines arrive each ended by CR LF; the last one's ending is left to the block end.
        size_t extra = std::strlen(r->extraHeaders);
        // Example: "Accept: x\r\n" is cut to "Accept: x", and the block end then supplies CR LF CR
        // LF.
        if (extra >= 2 && r->extraHeaders[extra - 2] == '\r' && r->extraHeaders[extra - 1] == '\n') {
            extra -= 2;
        }
        n += qv_httpCopyBytes(text + n, kCrLf, static_cast<int32_t>(sizeof kCrLf - 1));
        n += qv_httpCopyBytes(text + n, r->extraHeaders, static_cast<int32_t>(extra));
    }
    n += qv_httpCopyBytes(text + n, kBlockEnd, static_cast<int32_t>(sizeof kBlockEnd - 1));
    n += qv_httpCopyBytes(text + n, r->body, static_cast<int32_t>(bodyLength));
    // The host line was needed only while the text was formatted.
    qv_knlFree(handle, hostLine);
    r->requestText = text;
    r->requestLength = static_cast<uint32_t>(n);
    return true;
}

// Creates a request and starts resolving its host.
void startRequest(EngineHandle* handle, const char* url, const char* body, uint16_t requestId, const char* localPath,
                  void* owner, const char* contentType, const char* extraHeaders, uint32_t kind)
{
    EngineContext* ctx = contextOf(handle);
    HttpSocketState* sockets = socketState(handle);
    // These failures return before anything is allocated: the request is never listed and no
    // finished event is sent.
    if (ctx == nullptr || sockets == nullptr || url == nullptr) {
        return;
    }
    auto* r = static_cast<HttpRequest*>(qv_knlMalloc(handle, sizeof(HttpRequest)));
    if (r == nullptr) {
        return;
    }
    std::memset(r, 0, sizeof *r);
    r->id = requestId;
    r->kind = kind;
    r->owner = owner;
    // The serial that alive() checks after each socket call.
    r->serial = ++sockets->nextSerial;
    size_t urlLength = std::strlen(url) + 1;
    // Length includes the NUL and is capped at 16 bits.
    r->urlLength = static_cast<uint16_t>(urlLength > UINT16_MAX ? UINT16_MAX : urlLength);
    r->url = copyText(handle, url);
    // Without a local path an empty one is stored, so the progress and finished events always have
    // a path to copy.
    r->localPath = copyText(handle, localPath != nullptr ? localPath : "");
    r->lineBuffer = static_cast<char*>(qv_knlMalloc(handle, HTTP_LINE_BUFFER_SIZE));
    r->partialBuffer = static_cast<char*>(qv_knlMalloc(handle, HTTP_LINE_BUFFER_SIZE));
    // The record was zero-filled, so any part not yet made is null when the record is freed below.
    bool ok = r->url != nullptr && r->localPath != nullptr && r->lineBuffer != nullptr && r->partialBuffer != nullptr;
    if (ok && body != nullptr) {
        r->body = copyText(handle, body);
        ok = r->body != nullptr;
    }
    if (ok && contentType != nullptr) {
        r->contentType = copyText(handle, contentType);
        ok = r->contentType != nullptr;
    }
    if (ok && extraHeaders != nullptr) {
        r->extraHeaders = copyText(handle, extraHeaders);
        ok = r->extraHeaders != nullptr;
    }
    if (!ok) {
        // Not listed yet, so it is freed without unlinking and no event is sent.
        freeRequestParts(handle, r);
        return;
    }
    std::memset(r->lineBuffer, 0, HTTP_LINE_BUFFER_SIZE);
    std::memset(r->partialBuffer, 0, HTTP_LINE_BUFFER_SIZE);
    // Default port, kept when the URL names none.
    r->port = HTTP_DEFAULT_PORT;
    // Listed before the URL is split, so that finish(), which unlinks and reports, and the id
    // lookups in the resolve callback can find it.
    appendRequest(ctx, r);
    // Both GET and POST report a URL without host or path, so that no load waits for ever.
    if (qv_httpSplitUrl(handle, url, &r->host, &r->port, &r->path) == 0 || r->host[0] == '\0') {
        finish(handle, r, HTTP_RESULT_NOT_FOUND);
        return;
    }
    uint32_t address = 0;
    int32_t state = qv_httpResolveHost(handle, r->host, requestId, qv_httpOnResolved, &address);
    // Resolved at once: qv_httpResolveHost has already dropped its pending record, so the callback
    // is run here directly.
    if (state == HTTP_STATE_DONE) {
        qv_httpOnResolved(handle, requestId, HTTP_STATE_DONE, address);
    } else if (state != HTTP_STATE_PENDING) {
        // Looked up again by id instead of trusting r, following the rule of re-checking after
        // calls that leave this module.
        HttpRequest* still = findById(ctx, requestId);
        if (still != nullptr) {
            finish(handle, still, HTTP_RESULT_NOT_FOUND);
        }
    }
}

// Examines one header line. 0 go on, otherwise the HttpResult that ends the request now.
uint8_t examineHeaderLine(HttpRequest* r, const char* line, uint32_t length, bool* bad)
{
    *bad = false;
    // Any line starting "HTTP/" that is longer than 12 bytes sets the status from up to three
    // digits at index 9, stopping at a non-digit: "HTTP/1.1 404 Not Found" gives 404.
    if (length > kStatusIndex + kStatusDigits && std::strncmp(line, kHttpPrefix, sizeof kHttpPrefix - 1) == 0) {
        uint32_t status = 0;
        for (uint32_t i = kStatusIndex; i < kStatusIndex + kStatusDigits && line[i] >= '0' && line[i] <= '9'; ++i) {
            status = status * kDecimalBase + static_cast<uint32_t>(line[i] - '0');
        }
        r->status = static_cast<int32_t>(status);
    }
    // Only the first framing header counts: once a Content-Length or chunked encoding has been
    // taken, later framing lines are passed over.
    bool matching = r->lengthSeen == 0;
    // The C and L may be either case; the other letters must be lower case as written.
    // Transfer-Encoding is matched without regard to case.
    bool contentLength = length > kContentLengthValueIndex && (line[0] == 'C' || line[0] == 'c') &&
                         std::strncmp(line + 1, "ontent-", 7) == 0 && (line[8] == 'L' || line[8] == 'l') &&
                         std::strncmp(line + 9, "ength", 5) == 0;
    bool transfer = length > kTransferEncodingValueIndex && equalsNoCase(line, "transfer", 8) && line[8] == '-' &&
                    equalsNoCase(line + 9, "encoding", 8);
    if (contentLength || transfer) {
        if (!matching) {
            return 0;
        }
        if (contentLength) {
            uint32_t i = kContentLengthValueIndex;
            while (isBlank(line[i])) {
                ++i;
            }
            uint32_t value = 0;
            if (!parseDecimal(line + i, &value)) {
                *bad = true;
                return HTTP_RESULT_PROTOCOL;
            }
            // sentOrTotal keeps the total for qv_httpGetBytesTotal; expected is what the body loop
            // reads up to.
            r->sentOrTotal = value;
            r->expected = value;
            r->framed = 1;
            r->lengthSeen = 1;
        } else {
            uint32_t i = kTransferEncodingValueIndex;
            while (isBlank(line[i])) {
                ++i;
            }
            // Only "chunked" sets the chunked and lengthSeen flags; any Transfer-Encoding line
            // sets framed.
            if (equalsNoCase(line + i, "chunked", 7)) {
                r->chunked = 1;
                r->lengthSeen = 1;
            }
            r->framed = 1;
        }
        return 0;
    }
    // Status decisions are made only for lines that begin exactly "HTTP/1.1 ".
    if (std::strncmp(line, "HTTP/1.1 ", 9) != 0) {
        return 0;
    }
    const char* code = line + kStatusIndex;
    // 30x, 400, 405 and 50x end the request as refused with an assertion; 404 ends it as not found
    // without one; any other 4xx is not found with one. 200 or 100 gives 0 and reading goes on.
    if (std::strncmp(code, "30", 2) == 0 || std::strncmp(code, "400", 3) == 0 ||
        std::strncmp(code, "405", 3) == 0 || std::strncmp(code, "50", 2) == 0) {
        *bad = true;
        return HTTP_RESULT_REFUSED;
    }
    if (std::strncmp(code, "404", 3) == 0) {
        return HTTP_RESULT_NOT_FOUND;
    }
    if (code[0] == '4') {
        *bad = true;
        return HTTP_RESULT_NOT_FOUND;
    }
    return 0;
}

// The player gets its own copies of path and URL, freed as soon as the event returns, so it must
// not keep them. The event carries expected, received and the read state.
void progress(EngineHandle* handle, HttpRequest* r, int32_t state)
{
    char* path = copyText(handle, r->localPath);
    char* url = copyText(handle, r->url);
    if (path != nullptr && url != nullptr) {
        EngineEvent e{};
        e.type = HTTP_EVENT_PROGRESS;
        e.value = r->expected;
        e.code = r->received;
        e.loadKind = r->kind;
        e.failed = static_cast<uint8_t>(state);
        e.localPath = path;
        e.url = url;
        e.owner = r->owner;
        sendToPlayer(handle, &e);
    }
    qv_knlFree(handle, path);
    qv_knlFree(handle, url);
}

// Reads the size line of the next chunk. 1 data follows, 0 wait, -1 the request ended.
int32_t readChunkSize(EngineHandle* handle, HttpRequest* r, uint32_t serial)
{
    // The body stage is the callback, so data that arrives later resumes reading in
    // qv_httpReceiveBody, which reads the size line again.
    int32_t n = readWholeLine(handle, r, qv_httpReceiveBody);
    if (!alive(handle, r, serial)) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    if (n < 0) {
        finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
        return -1;
    }
    uint32_t digits = 0;
    // The hex digits run up to CR, LF or a space. Example: "1a\r\n" gives 2 digits, size 26 and
    // expected 28.
    while (digits < static_cast<uint32_t>(n) && r->lineBuffer[digits] != '\r' && r->lineBuffer[digits] != '\n' &&
           r->lineBuffer[digits] != ' ') {
        ++digits;
    }
    uint8_t overflow = 0;
    uint32_t size = qv_httpParseHex(r->lineBuffer, digits, &overflow);
    // The last test keeps size + kChunkTrailer from wrapping round.
    if (overflow != 0 || digits > kNumberFieldLimit || size > UINT32_MAX - kChunkTrailer) {
        finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
        return -1;
    }
    // The zero-size chunk ends the body with success; nothing after its size line is read.
    if (size == 0) {
        closeBodyFile(r);
        finish(handle, r, HTTP_RESULT_OK);
        return -1;
    }
    // expected covers the data and its closing CR LF; the body loop reads both but writes only the
    // data.
    r->expected = size + kChunkTrailer;
    r->received = 0;
    r->inChunk = 1;
    return 1;
}

ResolveRequest* popResolve(HttpSocketState* s, uint16_t requestId)
{
    // Removes the first record with the id from the list without freeing it; records are pushed at
    // the head, so that is the newest one.
    for (ResolveRequest** link = &s->resolves; *link != nullptr; link = &(*link)->next) {
        if ((*link)->requestId == requestId) {
            ResolveRequest* found = *link;
            *link = found->next;
            return found;
        }
    }
    return nullptr;
}

// Runs a socket's connect/error callback for a failure state, then closes the socket.
void failSocket(EngineHandle* handle, uint32_t socketId, int32_t state)
{
    // The callback is copied before it runs because it may close the socket and free its record;
    // when it has, qv_httpCloseSocket finds nothing and returns.
    NetSocket* s = qv_httpFindSocket(contextOf(handle), socketId);
    if (s == nullptr) {
        return;
    }
    HttpSocketFn cb = s->onConnect;
    if (cb != nullptr) {
        cb(handle, socketId, state);
    }
    qv_httpCloseSocket(handle, socketId);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stages of a request (each also serves as the socket callback of its step)
// ---------------------------------------------------------------------------

void qv_httpOnResolved(EngineHandle* handle, uint16_t requestId, int32_t state, uint32_t address)
{
    // A request cancelled while its host was being resolved is no longer listed, and the result is
    // dropped.
    HttpRequest* r = findById(contextOf(handle), requestId);
    if (r == nullptr) {
        return;
    }
    if (state != HTTP_STATE_DONE && state != HTTP_STATE_PENDING) {
        finish(handle, r, HTTP_RESULT_NOT_FOUND);
        return;
    }
    uint32_t serial = r->serial;
    int32_t openState = 0;
    // The connect callback is qv_httpSendRequest; the receive callback stays null until the first
    // receive sets one.
    uint32_t id =
        qv_httpOpenSocket(handle, 0, address, r->port, qv_httpSendRequest, nullptr, HTTP_TIMEOUT_MS, &openState);
    if (!alive(handle, r, serial)) {
        return;
    }
    // Socket ids are never 0, so 0 means the socket could not be opened.
    if (id == 0) {
        finish(handle, r, HTTP_RESULT_CONNECT_FAILED);
        return;
    }
    r->socket = id;
    // A connection made at once is driven straight into sending; a pending one waits for the
    // connected event to run qv_httpSendRequest.
    if (openState == HTTP_STATE_DONE) {
        qv_httpSendRequest(handle, id, HTTP_STATE_DONE);
    } else if (openState != HTTP_STATE_PENDING) {
        finish(handle, r, HTTP_RESULT_CONNECT_FAILED);
    }
}

// The connect callback: sends the request, or ends it when the connection failed or closed.
void qv_httpSendRequest(EngineHandle* handle, uint32_t socketId, int32_t state)
{
    // Requests are found by socket id because socket events carry no request id.
    HttpRequest* r = qv_httpFindRequestBySocket(contextOf(handle), socketId);
    if (r == nullptr) {
        return;
    }
    if (state != HTTP_STATE_DONE && state != HTTP_STATE_PENDING) {
        // A body without Content-Length or chunking ends when the peer closes.
        if (r->inBody != 0 && r->framed == 0 && r->bodyBytes > 0) {
            closeBodyFile(r);
            finish(handle, r, HTTP_RESULT_OK);
        } else {
            // Any other failure before or during the exchange is reported as a failed connection.
            finish(handle, r, HTTP_RESULT_CONNECT_FAILED);
        }
        return;
    }
    if (r->requestText != nullptr) {
        // A connect event for a request already sent.
        return;
    }
    // Only a real connect tells the player; the player may end the request in that call, hence the
    // alive check that follows.
    if (state == HTTP_STATE_DONE) {
        EngineEvent e{};
        e.type = HTTP_EVENT_CONNECTED_TO_PLAYER;
        e.loadKind = r->kind;
        e.failed = HTTP_STATE_DONE;
        e.owner = r->owner;
        sendToPlayer(handle, &e);
    }
    uint32_t serial = r->serial;
    if (!alive(handle, r, serial) || !buildRequestText(handle, r)) {
        return;
    }
    // While sending, sentOrTotal is the offset of the first unsent byte; it is reset once the text
    // is all sent.
    r->sentOrTotal = 0;
    int32_t sendState = 0;
    // qv_httpContinueSend is left as the send callback, so a partial send resumes when the socket
    // can send again.
    int32_t taken = qv_httpSocketSend(handle, socketId, r->requestText, r->requestLength, qv_httpContinueSend,
                                      HTTP_TIMEOUT_MS, &sendState);
    if (!alive(handle, r, serial)) {
        return;
    }
    // The whole text was taken, so the headers are read at once.
    if (sendState == HTTP_STATE_DONE) {
        qv_httpReceiveHeaders(handle, socketId, HTTP_STATE_DONE);
    } else if (sendState == HTTP_STATE_PENDING) {
        // Only the bytes taken are counted; the rest waits for the send callback.
        r->sentOrTotal += taken > 0 ? static_cast<uint32_t>(taken) : 0;
    } else {
        finish(handle, r, HTTP_RESULT_PROTOCOL);
    }
}

void qv_httpContinueSend(EngineHandle* handle, uint32_t socketId, int32_t state)
{
    HttpRequest* r = qv_httpFindRequestBySocket(contextOf(handle), socketId);
    if (r == nullptr) {
        return;
    }
    // An error state, no text, or an offset past the end ends the request as a protocol error.
    if ((state != HTTP_STATE_DONE && state != HTTP_STATE_PENDING) || r->requestText == nullptr ||
        r->sentOrTotal > r->requestLength) {
        finish(handle, r, HTTP_RESULT_PROTOCOL);
        return;
    }
    uint32_t serial = r->serial;
    int32_t sendState = 0;
    int32_t taken = qv_httpSocketSend(handle, socketId, r->requestText + r->sentOrTotal,
                                      r->requestLength - r->sentOrTotal, qv_httpContinueSend, HTTP_TIMEOUT_MS,
                                      &sendState);
    if (!alive(handle, r, serial)) {
        return;
    }
    if (sendState == HTTP_STATE_DONE) {
        // Sending is over; the field is cleared before it can hold the Content-Length total.
        r->sentOrTotal = 0;
        qv_httpReceiveHeaders(handle, socketId, HTTP_STATE_DONE);
    } else if (sendState == HTTP_STATE_PENDING) {
        r->sentOrTotal += taken > 0 ? static_cast<uint32_t>(taken) : 0;
    } else {
        finish(handle, r, HTTP_RESULT_PROTOCOL);
    }
}

void qv_httpReceiveHeaders(EngineHandle* handle, uint32_t socketId, int32_t)
{
    HttpRequest* r = qv_httpFindRequestBySocket(contextOf(handle), socketId);
    // Once the body has started, header reading is over and a stray call does nothing.
    if (r == nullptr || r->inBody != 0) {
        return;
    }
    uint32_t serial = r->serial;
    for (;;) {
        // Registering this stage as the receive callback makes a later data event resume the
        // header loop here.
        int32_t n = readWholeLine(handle, r, qv_httpReceiveHeaders);
        if (!alive(handle, r, serial)) {
            return;
        }
        if (n == 0) {
            return;
        }
        if (n < 0) {
            finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
            return;
        }
        // The count runs over the whole block, so many short lines reach the limit as surely as
        // one long one.
        r->headerBytes += static_cast<uint32_t>(n);
        if (r->headerBytes > kHeaderBlockLimit) {
            finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
            return;
        }
        const char* line = r->lineBuffer;
        // A line of exactly CR LF ends the header block.
        if (n == 2 && line[0] == '\r' && line[1] == '\n') {
            break;
        }
        bool bad = false;
        uint8_t result = examineHeaderLine(r, line, static_cast<uint32_t>(n), &bad);
        if (result != 0) {
            if (bad) {
                QV_ASSERT(kModule, __LINE__);
            }
            finish(handle, r, result);
            return;
        }
        // The examined line is cleared before the next read.
        std::memset(r->lineBuffer, 0, static_cast<size_t>(n));
    }
    // End of the header block: the download file is made anew.
    closeBodyFile(r);
    // The download file is created at the local path, and the body is written into it.
    r->bodyFile = qv_fileOpen(handle, r->localPath, QVWA_FILE_CREATE);
    if (r->bodyFile == nullptr) {
        finishWithAssert(handle, r, HTTP_RESULT_FILE, __LINE__);
        return;
    }
    // After a 100 reply the file is closed and the header count and status reset, then the next
    // block is read by calling this stage again.
    if (r->status == static_cast<int32_t>(kStatusContinue)) {
        // An interim reply: its block is read and the real one follows on the same connection.
        closeBodyFile(r);
        r->status = 0;
        r->headerBytes = 0;
        qv_httpReceiveHeaders(handle, socketId, HTTP_STATE_DONE);
        return;
    }
    r->inBody = 1;
    r->received = 0;
    // Bytes may already be waiting, so the body is read at once instead of waiting for an event.
    qv_httpReceiveBody(handle, socketId, HTTP_STATE_DONE);
}

void qv_httpReceiveBody(EngineHandle* handle, uint32_t socketId, int32_t state)
{
    HttpRequest* r = qv_httpFindRequestBySocket(contextOf(handle), socketId);
    if (r == nullptr) {
        return;
    }
    // Chunk size lines are read with this stage as callback, and the socket's receive callback may
    // still be this stage before the headers end, so calls outside the body go to the header
    // stage.
    if (r->inBody == 0) {
        qv_httpReceiveHeaders(handle, socketId, state);
        return;
    }
    if (state != HTTP_STATE_DONE && state != HTTP_STATE_PENDING) {
        finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
        return;
    }
    uint32_t serial = r->serial;
    for (;;) {
        // In chunked mode a size line must be read before each chunk's data.
        if (r->chunked != 0 && r->inChunk == 0) {
            int32_t c = readChunkSize(handle, r, serial);
            if (c <= 0) {
                return;
            }
        }
        // A framed body ends when expected is reached: chunked mode moves on to the next size
        // line, a Content-Length body finishes. An unframed body never ends here but when the peer
        // closes.
        if (r->framed != 0 && r->received >= r->expected) {
            r->received = 0;
            r->inChunk = 0;
            if (r->chunked != 0) {
                continue;
            }
            closeBodyFile(r);
            finish(handle, r, HTTP_RESULT_OK);
            return;
        }
        // Reads fill at most one line buffer and never go past the frame. Example: expected 28 and
        // received 20 give want 8.
        uint32_t want = HTTP_LINE_BUFFER_SIZE;
        if (r->framed != 0 && r->expected - r->received <= HTTP_LINE_BUFFER_SIZE) {
            want = r->expected - r->received;
        }
        int32_t readState = 0;
        int32_t got = qv_httpSocketRecv(handle, socketId, r->lineBuffer, want, qv_httpReceiveBody, HTTP_TIMEOUT_MS,
                                        &readState);
        if (!alive(handle, r, serial)) {
            return;
        }
        // A pending read without bytes waits for the next receive event.
        if (readState == HTTP_STATE_PENDING && got <= 0) {
            return;
        }
        if ((readState != HTTP_STATE_DONE && readState != HTTP_STATE_PENDING) || got <= 0 ||
            static_cast<uint32_t>(got) > want) {
            // A read that reports success without bytes would be tried again for ever.
            finishWithAssert(handle, r, HTTP_RESULT_PROTOCOL, __LINE__);
            return;
        }
        uint32_t before = r->received;
        r->received += static_cast<uint32_t>(got);
        uint32_t write = static_cast<uint32_t>(got);
        if (r->chunked != 0) {
            // The chunk's closing CR LF stays out of the file.
            uint32_t dataEnd = r->expected - kChunkTrailer;
            // Example with a 26-byte chunk (expected 28, dataEnd 26): a read of 20 writes 20; the
            // next read of 8 (before 20, received 28) writes 26 - 20 = 6; any read starting at 26
            // or later writes nothing.
            write = before >= dataEnd ? 0 : (r->received > dataEnd ? dataEnd - before : write);
        }
        int32_t written = write > 0 ? qv_fileWrite(r->bodyFile, r->lineBuffer, write) : 0;
        // bodyBytes counts only bytes written; a close by the peer counts as success only when it
        // is above 0.
        r->bodyBytes += write;
        // Progress goes out before the write is checked; the player may end the request in that
        // call, hence the alive check.
        progress(handle, r, readState);
        if (!alive(handle, r, serial)) {
            return;
        }
        // A short write ends the request with a file error.
        if (written < static_cast<int32_t>(write)) {
            finishWithAssert(handle, r, HTTP_RESULT_FILE, __LINE__);
            return;
        }
    }
}


// Event 50: the pending resolution of the request id is over. The record is freed before its
// callback runs, so a callback that starts another resolution for the same id keeps it.
int32_t qv_httpCompleteResolve(EngineHandle* handle, uint16_t requestId, int32_t state, uint32_t address)
{
    EngineContext* ctx = contextOf(handle);
    auto* s = ctx != nullptr ? static_cast<HttpSocketState*>(ctx->httpSockets) : nullptr;
    // The record is unlinked and freed before its callback runs; a result for an id with no
    // pending record is ignored and gives 0.
    ResolveRequest* r = s != nullptr ? popResolve(s, requestId) : nullptr;
    if (r == nullptr) {
        return 0;
    }
    HttpResolveFn cb = r->callback;
    qv_knlFree(handle, r);
    if (cb == nullptr) {
        return 0;
    }
    cb(handle, requestId, state, address);
    return 1;
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void qv_httpStartGet(EngineHandle* handle, const char* url, uint16_t requestId, const char* localPath, void* owner,
                     uint32_t kind)
{
    // A null body makes the request a GET.
    startRequest(handle, url, nullptr, requestId, localPath, owner, nullptr, nullptr, kind);
}

void qv_httpStartPost(EngineHandle* handle, const char* url, const char* body, uint16_t requestId,
                      const char* localPath, void* owner, const char* contentType, const char* extraHeaders,
                      uint32_t kind)
{
    // A null body becomes empty, so the request is still a POST, with Content-Length 0.
    startRequest(handle, url, body != nullptr ? body : "", requestId, localPath, owner, contentType, extraHeaders,
                 kind);
}

int32_t qv_httpGetBytesLoaded(EngineHandle* handle, uint16_t requestId)
{
    HttpRequest* r = findById(contextOf(handle), requestId);
    // Bytes of the current frame: in chunked mode this restarts at 0 for each chunk and counts the
    // CR LF. -1 when no request has the id.
    return r != nullptr ? static_cast<int32_t>(r->received) : -1;
}

int32_t qv_httpGetBytesTotal(EngineHandle* handle, uint16_t requestId)
{
    HttpRequest* r = findById(contextOf(handle), requestId);
    // The Content-Length total once headers are read; during sending it holds the send offset.
    return r != nullptr ? static_cast<int32_t>(r->sentOrTotal) : -1;
}

void qv_httpCancelRequest(EngineHandle* handle, uint16_t requestId)
{
    HttpRequest* r = findById(contextOf(handle), requestId);
    if (r == nullptr) {
        return;
    }
    // The socket is closed directly, so its callbacks do not run, and the request is freed with no
    // finished event.
    if (r->socket != 0) {
        qv_httpCloseSocket(handle, r->socket);
    }
    qv_httpFreeRequest(handle, requestId);
}

// Frees the chain from the given record to its end without unlinking each one; the context head is
// cleared only when it is that chain.
void qv_httpFreeAllRequests(EngineHandle* handle, void* requests)
{
    EngineContext* ctx = contextOf(handle);
    auto* r = static_cast<HttpRequest*>(requests);
    while (r != nullptr) {
        HttpRequest* next = r->next;
        freeRequestParts(handle, r);
        r = next;
    }
    if (ctx != nullptr && ctx->httpRequests == requests) {
        ctx->httpRequests = nullptr;
    }
}

// Unlinks and frees the first request with the id; its socket is not closed and no event is sent.
void qv_httpFreeRequest(EngineHandle* handle, uint16_t requestId)
{
    EngineContext* ctx = contextOf(handle);
    HttpRequest* r = findById(ctx, requestId);
    if (r == nullptr) {
        return;
    }
    unlinkRequest(ctx, r);
    freeRequestParts(handle, r);
}

// ---------------------------------------------------------------------------
// Socket layer
// ---------------------------------------------------------------------------

void qv_httpInitSockets(EngineContext* context)
{
    // Only clears the pointer; a record already made is not freed here.
    if (context != nullptr) {
        context->httpSockets = nullptr;
    }
}

// Each host socket is closed and its record freed without running any callback; pending
// resolutions are dropped, so their callbacks never run. The context pointer is cleared only when
// it points at this record.
void qv_httpCloseAllSockets(EngineHandle* handle, void* sockets, QvHostContext host)
{
    auto* s = static_cast<HttpSocketState*>(sockets);
    if (s == nullptr) {
        return;
    }
    while (s->sockets != nullptr) {
        NetSocket* n = s->sockets;
        s->sockets = n->next;
        qvwa_netClose(host, n->hostSocket);
        qv_knlFree(handle, n);
    }
    while (s->resolves != nullptr) {
        ResolveRequest* r = s->resolves;
        s->resolves = r->next;
        qv_knlFree(handle, r);
    }
    EngineContext* ctx = contextOf(handle);
    if (ctx != nullptr && ctx->httpSockets == sockets) {
        ctx->httpSockets = nullptr;
    }
    qv_knlFree(handle, s);
}

int32_t qv_httpResolveHost(EngineHandle* handle, const char* hostName, uint16_t requestId, HttpResolveFn callback,
                           uint32_t* address)
{
    HttpSocketState* s = socketState(handle);
    if (s == nullptr) {
        return HTTP_STATE_ERROR;
    }
    // The record is pushed at the head before the host is asked, so a completion event raised
    // during the call finds it; an answer that is not pending drops it again and the caller
    // handles the result.
    auto* r = static_cast<ResolveRequest*>(qv_knlMalloc(handle, sizeof(ResolveRequest)));
    if (r == nullptr) {
        return HTTP_STATE_ERROR;
    }
    r->requestId = requestId;
    r->callback = callback;
    r->next = s->resolves;
    s->resolves = r;
    int32_t state = qvwa_netResolve(hostOf(handle), hostName, requestId, address);
    if (state != HTTP_STATE_PENDING) {
        ResolveRequest* mine = popResolve(s, requestId);
        qv_knlFree(handle, mine);
    }
    return state;
}

uint32_t qv_httpOpenSocket(EngineHandle* handle, uint32_t type, uint32_t address, uint16_t port,
                           HttpSocketFn onConnect, HttpSocketFn onReceive, uint32_t timeoutMs, int32_t* state)
{
    int32_t dummy = 0;
    int32_t* out = state != nullptr ? state : &dummy;
    // Only types 0 and 1 are accepted; a null state pointer is replaced by a local so that every
    // path can report.
    if (type > 1) {
        *out = HTTP_STATE_BAD_TYPE;
        return 0;
    }
    HttpSocketState* s = socketState(handle);
    if (s == nullptr) {
        *out = HTTP_STATE_ERROR;
        return 0;
    }
    int32_t created = 0;
    intptr_t hostSocket = qvwa_netSocket(hostOf(handle), static_cast<int32_t>(type), &created);
    if (created != HTTP_STATE_DONE) {
        *out = created;
        return 0;
    }
    auto* n = static_cast<NetSocket*>(qv_knlMalloc(handle, sizeof(NetSocket)));
    if (n == nullptr) {
        qvwa_netClose(hostOf(handle), hostSocket);
        *out = HTTP_STATE_ERROR;
        return 0;
    }
    std::memset(n, 0, sizeof *n);
    // 0 is skipped when the counter wraps, so 0 stays the failure value.
    ++s->counter;
    if (s->counter == 0) {
        ++s->counter;
    }
    ++s->count;
    n->id = s->counter;
    n->hostSocket = hostSocket;
    n->type = type;
    n->onConnect = onConnect;
    n->onReceive = onReceive;
    // The record is listed before connecting, so an event raised during the connect call finds the
    // socket.
    n->next = s->sockets;
    s->sockets = n;
    *out = qvwa_netConnect(hostOf(handle), static_cast<int32_t>(n->id), hostSocket, address, port, timeoutMs);
    if (*out == HTTP_STATE_DONE || *out == HTTP_STATE_PENDING) {
        return n->id;
    }
    // A failed connect closes the host socket and drops the record; *out keeps the host's state.
    uint32_t id = n->id;
    qvwa_netClose(hostOf(handle), hostSocket);
    qv_httpRemoveSocket(contextOf(handle), id);
    return 0;
}

int32_t qv_httpSocketSend(EngineHandle* handle, uint32_t socketId, const void* bytes, uint32_t length,
                          HttpSocketFn onSend, uint32_t timeoutMs, int32_t* state)
{
    NetSocket* s = qv_httpFindSocket(contextOf(handle), socketId);
    if (s == nullptr) {
        *state = HTTP_STATE_ERROR;
        return 0;
    }
    // The send callback is kept only while the send is pending, so a later can-send event resumes
    // it and a finished send has none.
    s->onSend = onSend;
    int32_t n = qvwa_netSend(hostOf(handle), s->hostSocket, bytes, length, timeoutMs, state);
    if (*state != HTTP_STATE_PENDING) {
        s->onSend = nullptr;
    }
    // An error or close runs the socket's connect callback and then closes it; for a request that
    // callback is qv_httpSendRequest, which may finish the request, so callers check that it is
    // still alive.
    if (*state == HTTP_STATE_ERROR || *state == HTTP_STATE_CLOSED) {
        failSocket(handle, socketId, *state);
    }
    return n;
}

int32_t qv_httpSocketRecv(EngineHandle* handle, uint32_t socketId, void* buffer, uint32_t length,
                          HttpSocketFn onReceive, uint32_t timeoutMs, int32_t* state)
{
    NetSocket* s = qv_httpFindSocket(contextOf(handle), socketId);
    if (s == nullptr) {
        *state = HTTP_STATE_ERROR;
        return 0;
    }
    // Each receive replaces the receive callback, which lets the header and body stages take turns
    // on one socket.
    s->onReceive = onReceive;
    int32_t n = qvwa_netRecv(hostOf(handle), s->hostSocket, buffer, length, timeoutMs, state);
    // A count that is negative or larger than the buffer is reported as 0 bytes.
    if (n < 0 || static_cast<uint32_t>(n) > length) {
        n = 0;
    }
    if (*state == HTTP_STATE_ERROR || *state == HTTP_STATE_CLOSED) {
        failSocket(handle, socketId, *state);
    }
    return n;
}

// Closes the host socket and drops the record without running callbacks.
void qv_httpCloseSocket(EngineHandle* handle, uint32_t socketId)
{
    EngineContext* ctx = contextOf(handle);
    NetSocket* s = qv_httpFindSocket(ctx, socketId);
    if (s == nullptr) {
        return;
    }
    qvwa_netClose(hostOf(handle), s->hostSocket);
    qv_httpRemoveSocket(ctx, socketId);
}

NetSocket* qv_httpFindSocket(EngineContext* context, uint32_t socketId)
{
    auto* s = context != nullptr ? static_cast<HttpSocketState*>(context->httpSockets) : nullptr;
    for (NetSocket* n = s != nullptr ? s->sockets : nullptr; n != nullptr; n = n->next) {
        if (n->id == socketId) {
            return n;
        }
    }
    return nullptr;
}

void qv_httpRemoveSocket(EngineContext* context, uint32_t socketId)
{
    auto* s = context != nullptr ? static_cast<HttpSocketState*>(context->httpSockets) : nullptr;
    if (s == nullptr) {
        return;
    }
    for (NetSocket** link = &s->sockets; *link != nullptr; link = &(*link)->next) {
        if ((*link)->id == socketId) {
            NetSocket* n = *link;
            *link = n->next;
            if (s->count > 0) {
                --s->count;
            }
            // Removing the newest id steps the counter back so the id can be handed out again: a
            // socket opened as 5 whose connect fails leaves the counter at 4, and the next socket
            // is 5 again.
            if (socketId == s->counter) {
                --s->counter;
            }
            qv_knlFree(context->handle, n);
            return;
        }
    }
}

int32_t qv_httpOnSocketEvent(EngineHandle* handle, uint32_t type, uintptr_t p1, uintptr_t p2, uintptr_t p3)
{
    // The resolved event carries a request id, a state and an address; the other socket events
    // carry a socket id and a state.
    auto state = static_cast<int32_t>(p2);
    if (type == HTTP_EVENT_RESOLVED) {
        return qv_httpCompleteResolve(handle, static_cast<uint16_t>(p1), state, static_cast<uint32_t>(p3));
    }
    if (type > HTTP_EVENT_PEER_CLOSED || type < HTTP_EVENT_RESOLVED) {
        return 0;
    }
    auto id = static_cast<uint32_t>(p1);
    NetSocket* s = qv_httpFindSocket(contextOf(handle), id);
    if (s == nullptr) {
        return 0;
    }
    // An error or close state runs the connect callback and closes the socket, whatever the event
    // type.
    if (state == HTTP_STATE_ERROR || state == HTTP_STATE_CLOSED) {
        failSocket(handle, id, state);
        return 1;
    }
    HttpSocketFn cb = nullptr;
    switch (type) {
    case HTTP_EVENT_CONNECTED:
        cb = s->onConnect;
        break;
    case HTTP_EVENT_CAN_SEND:
        cb = s->onSend;
        break;
    case HTTP_EVENT_CAN_RECEIVE:
        cb = s->onReceive;
        break;
    default: {
        // Events in range other than connected, can-send and can-receive run the connect callback
        // with the closed state and then drop the record; for a request this ends an unframed body
        // with success.
        HttpSocketFn closed = s->onConnect;
        if (closed != nullptr) {
            closed(handle, id, HTTP_STATE_CLOSED);
        }
        qv_httpRemoveSocket(contextOf(handle), id);
        return 1;
    }
    }
    if (cb != nullptr) {
        cb(handle, id, state);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Forwards to the host
// ---------------------------------------------------------------------------

void qv_httpHostGetUrl(EngineHandle* handle, char* url, const char* window, int32_t method)
{
    if (url == nullptr) {
        return;
    }
    // The URL is trimmed in place, so the caller's buffer is changed.
    qvwa_netGetUrl(hostOf(handle), qv_httpTrimSpaces(url), window, method);
}

void qv_httpHostOpenLink(EngineHandle* handle, const char* link)
{
    qvwa_netOpenLink(hostOf(handle), link);
}

int32_t qv_httpHostGetHeaderLine(EngineHandle* handle, char* buffer, uint32_t size)
{
    return qvwa_netGetHeaders(hostOf(handle), buffer, size);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int32_t qv_httpCopyBytes(char* dest, const char* source, int32_t n)
{
    // A count below 1 copies nothing and returns 0, so callers can add the result to a running
    // offset.
    if (n < 1) {
        return 0;
    }
    std::memcpy(dest, source, static_cast<size_t>(n));
    return n;
}

// Leading spaces, CR and LF are passed over by advancing the pointer, and trailing ones are
// overwritten with NULs: "  a.swf\r\n" gives "a.swf".
char* qv_httpTrimSpaces(char* text)
{
    auto trimmed = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    char* start = text;
    while (*start != '\0' && trimmed(*start)) {
        ++start;
    }
    size_t length = std::strlen(start);
    // A single character is left as it is.
    while (length > 1 && trimmed(start[length - 1])) {
        start[--length] = '\0';
    }
    return start;
}

int32_t qv_httpReadLine(EngineHandle* handle, uint32_t socketId, char* buffer, uint32_t* partial, uint32_t maximum,
                        HttpSocketFn callback)
{
    *partial = 0;
    // A buffer under two bytes cannot hold a byte and its NUL; it is reported as a complete line
    // of length 1.
    if (maximum < 2) {
        if (maximum == 1) {
            buffer[0] = '\0';
        }
        return 1;
    }
    uint32_t stored = 0;
    for (;;) {
        char byte = 0;
        int32_t state = 0;
        // Reads one byte at a time so that no byte of the next line or of the body is taken out of
        // the socket.
        int32_t got = qv_httpSocketRecv(handle, socketId, &byte, 1, callback, HTTP_LINE_TIMEOUT_MS, &state);
        // A pending read ends the call: a byte that came with it is stored, and the line counts as
        // complete only when that byte is LF; otherwise *partial tells how many bytes to keep.
        if (state == HTTP_STATE_PENDING) {
            if (got <= 0) {
                *partial = stored;
                buffer[stored] = '\0';
                return 0;
            }
            buffer[stored++] = byte;
            buffer[stored] = '\0';
            *partial = stored;
            return byte == '\n' ? static_cast<int32_t>(stored) : 0;
        }
        if (state != HTTP_STATE_DONE) {
            return -1;
        }
        if (got <= 0) {
            // -1 is a failed state; on a done read without a byte, -2 means nothing was stored and
            // -3 means part of a line was.
            return stored == 0 ? -2 : -3;
        }
        buffer[stored++] = byte;
        // An overlong line is cut one byte short of the buffer and counted as complete.
        if (byte == '\n' || stored >= maximum - 1) {
            buffer[stored] = '\0';
            return static_cast<int32_t>(stored);
        }
    }
}

uint32_t qv_httpParseHex(const char* text, uint32_t length, uint8_t* overflow)
{
    uint32_t value = 0;
    if (overflow != nullptr) {
        *overflow = 0;
    }
    for (uint32_t i = 0; i < length && text[i] != '\0'; ++i) {
        char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + kDecimalBase);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + kDecimalBase);
        }
        // Checked before multiplying, since a value above 0x0FFFFFFF would lose bits. Example:
        // "100000000" reaches 0x10000000 after eight digits and reports overflow on the ninth.
        if (value > (UINT32_MAX >> 4)) {
            if (overflow != nullptr) {
                *overflow = 1;
            }
            return 0;
        }
        value = value * kHexBase + digit;
    }
    return value;
}

int32_t qv_httpSplitUrl(EngineHandle* handle, const char* url, char** host, uint16_t* port, char** path)
{
    *host = nullptr;
    *path = nullptr;
    *port = HTTP_DEFAULT_PORT;
    if (url == nullptr || std::strlen(url) <= kSchemeLength) {
        return 0;
    }
    const char* p = url + kSchemeLength;
    size_t hostLength = std::strcspn(p, ":/");
    const char* rest = p + hostLength;
    if (*rest == ':') {
        uint32_t value = 0;
        const char* digits = rest + 1;
        size_t n = std::strcspn(digits, "/");
        for (size_t i = 0; i < n; ++i) {
            // A non-digit, or a value already past 65535 before the next digit, marks the port as
            // bad.
            if (digits[i] < '0' || digits[i] > '9' || value > kMaxPort) {
                value = kMaxPort + 1;
                break;
            }
            value = value * kDecimalBase + static_cast<uint32_t>(digits[i] - '0');
        }
        if (value > kMaxPort) {
            // A port that cannot be had: the URL has no usable host.
            hostLength = 0;
        } else {
            *port = static_cast<uint16_t>(value);
        }
        rest = digits + n;
    }
    *host = dupBytes(handle, p, hostLength);
    *path = copyText(handle, *rest == '/' ? rest : "/");
    if (*host == nullptr || *path == nullptr) {
        qv_knlFree(handle, *host);
        qv_knlFree(handle, *path);
        *host = nullptr;
        *path = nullptr;
        return 0;
    }
    return 1;
}

HttpRequest* qv_httpFindRequestBySocket(EngineContext* context, uint32_t socketId)
{
    // 0 means no socket yet, so requests that have none are never matched.
    if (socketId == 0) {
        return nullptr;
    }
    for (HttpRequest* r = firstRequest(context); r != nullptr; r = r->next) {
        if (r->socket == socketId) {
            return r;
        }
    }
    return nullptr;
}

void qv_httpDeliverResult(EngineHandle* handle, HttpRequest* request, uint8_t result)
{
    EngineContext* ctx = contextOf(handle);
    if (ctx == nullptr || request == nullptr) {
        return;
    }
    // Path, URL, kind, owner and status are copied out because the request is freed before the
    // finished event is sent, so the player never sees the request listed.
    char* path = copyText(handle, request->localPath);
    char* url = copyText(handle, request->url);
    uint32_t kind = request->kind;
    void* owner = request->owner;
    int32_t status = request->status;
    // The socket is closed directly, so its callbacks do not run again for this request.
    if (request->socket != 0) {
        qv_httpCloseSocket(handle, request->socket);
    }
    unlinkRequest(ctx, request);
    freeRequestParts(handle, request);
    if (path != nullptr && url != nullptr) {
        EngineEvent e{};
        e.type = HTTP_EVENT_FINISHED;
        e.loadKind = kind;
        e.failed = result;
        e.localPath = path;
        e.url = url;
        e.owner = owner;
        e.status = status;
        sendToPlayer(handle, &e);
    }
    qv_knlFree(handle, path);
    qv_knlFree(handle, url);
}
