// The HTTP client against a real peer on 127.0.0.1: the request text it sends, how each kind
// of reply ends (result, status, download file), hostile replies, refused connections, and
// the pending-data path where lines arrive over several data events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "local_server.h"
#include "qv_http.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"
#include "swf_events.h"
#include "test_host.h"
#include "test_host_net.h"

using loadstest::LocalServer;
using loadstest::ReplyPiece;

namespace {

// Each engine event is flattened into owned strings so it outlives the call that raised it; loaded
// and total take the event's code and value fields.
struct Seen {
    uint32_t type;
    uint32_t kind;
    uint8_t result;
    int32_t status;
    std::string localPath;
    std::string url;
    void* owner;
    uint32_t loaded;
    uintptr_t total;
};

// A function-local static, because recordEvent is a plain function pointer with no context of its
// own; SetUp clears it before each test.
std::vector<Seen>& seen()
{
    static std::vector<Seen> events;
    return events;
}

// Installed in the SWF_OP_EVENT slot. It copies every event it receives, turning null strings into
// empty ones, and returns 1.
int32_t recordEvent(PlayerComponent*, const EngineEvent* e)
{
    seen().push_back({e->type, e->loadKind, e->failed, e->status, e->localPath != nullptr ? e->localPath : "",
                      e->url != nullptr ? e->url : "", e->owner, e->code, e->value});
    return 1;
}

// The tests query and cancel by this id. Each finishing event must carry kKind back, and kDownload
// is the file later read back through testhost_readFile.
constexpr uint16_t kRequestId = 7;
constexpr uint32_t kKind = 3;
const char* const kDownload = "dl.bin";

class HttpTest : public ::testing::Test {
protected:
    // The fake network state is reset and capped at 300 ms of waiting. The handle's operations are
    // pointed at its own opsTable before the event slot is filled. The player is set to the
    // address of an int member, and TearDown clears it again before the leak check.
    void SetUp() override
    {
        testnet_reset();
        testnet_state().maxWaitMs = 300;
        seen().clear();
        host = testhost_create();
        engine = testhost_engineCreate(host);
        ASSERT_NE(nullptr, engine);
        EngineHandle* h = engine->handle;
        h->operations = &h->opsTable;
        h->opsTable.slot[SWF_OP_EVENT] = reinterpret_cast<PlayerOpSlot>(&recordEvent);
        h->player = reinterpret_cast<PlayerComponent*>(&playerStandIn);
    }
    void TearDown() override
    {
        // Sockets are closed and requests freed before testhost_engineLeaked runs, so a test that
        // ends with a request still open is not counted as a leak.
        EngineHandle* h = engine->handle;
        qv_httpCloseAllSockets(h, engine->context->httpSockets, engine->context->hostContext);
        qv_httpFreeAllRequests(h, engine->context->httpRequests);
        h->player = nullptr;
        EXPECT_EQ(0u, testhost_engineLeaked(engine));
        testhost_engineDestroy(engine);
        testhost_destroy(host);
        testnet_reset();
    }
    EngineHandle* handle() { return engine->handle; }
    void get(const std::string& url)
    {
        // Passes the fixed id, download file, owner address and kind;
        // GetSendsTheRequestLineAndHostAndWritesTheBody expects each of them back in the finishing
        // event.
        qv_httpStartGet(handle(), url.c_str(), kRequestId, kDownload, &owner, kKind);
    }
    // The one finishing event; fails the test when there is not exactly one.
    Seen finished()
    {
        // Only HTTP_EVENT_FINISHED entries count; connected and progress events are skipped.
        std::vector<Seen> done;
        for (const Seen& s : seen()) {
            if (s.type == HTTP_EVENT_FINISHED) {
                done.push_back(s);
            }
        }
        EXPECT_EQ(1u, done.size());
        // An empty Seen is returned when none was found, so callers can still compare fields after
        // the failed EXPECT.
        return done.empty() ? Seen{} : done.front();
    }
    std::string download()
    {
        std::vector<uint8_t> b = testhost_readFile(host, kDownload);
        return std::string(b.begin(), b.end());
    }

    TestHost* host = nullptr;
    TestEngine* engine = nullptr;
    // Only its address matters: the event must hand back the same pointer.
    int owner = 0;
    int playerStandIn = 0;
};

TEST_F(HttpTest, GetSendsTheRequestLineAndHostAndWritesTheBody)
{
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}});
    get(server.url("/x.swf"));
    // The request carries only the request line and a Host without the port, closed by the blank
    // line.
    EXPECT_EQ("GET /x.swf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", server.request());
    Seen s = finished();
    EXPECT_EQ(HTTP_RESULT_OK, s.result);
    EXPECT_EQ(200, s.status);
    EXPECT_EQ(kKind, s.kind);
    EXPECT_EQ(&owner, s.owner);
    EXPECT_EQ(kDownload, s.localPath);
    EXPECT_EQ(server.url("/x.swf"), s.url);
    EXPECT_EQ("hello", download());
    // A finished request is gone from the list, so queries by its id answer -1.
    EXPECT_EQ(nullptr, engine->context->httpRequests);
    EXPECT_EQ(-1, qv_httpGetBytesLoaded(handle(), kRequestId));
    EXPECT_EQ(-1, qv_httpGetBytesTotal(handle(), kRequestId));
    // Connected first, progress with the byte counts, then the end.
    ASSERT_GE(seen().size(), 3u);
    EXPECT_EQ(HTTP_EVENT_CONNECTED_TO_PLAYER, seen().front().type);
    // The progress event comes just before the end, with both counts equal to the 5-byte
    // Content-Length.
    EXPECT_EQ(HTTP_EVENT_PROGRESS, seen()[seen().size() - 2].type);
    EXPECT_EQ(5u, seen()[seen().size() - 2].loaded);
    EXPECT_EQ(5u, seen()[seen().size() - 2].total);
}

TEST_F(HttpTest, PostSendsTypeLengthHostLineExtraHeadersAndExactlyTheBody)
{
    struct Case {
        const char* type;
        const char* headers;
        std::string hostLine;
        std::string expectedHead;
    };
    const Case cases[] = {
        {nullptr, nullptr, "",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 3\r\n\r\n"},
        {"text/xml", "X-A: 1\r\nX-B: 2\r\n", "X-Host: h",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: 3\r\nX-Host: h\r\n"
         "X-A: 1\r\nX-B: 2\r\n\r\n"},
        // A host line longer than the first buffer is asked for again.
        {nullptr, nullptr, "X-Long: " + std::string(200, 'l'),
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 3\r\nX-Long: " + std::string(200, 'l') + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        seen().clear();
        // The fake network layer supplies this line. It is expected after Content-Length and
        // before the caller's extra headers, and nothing is added when it is empty.
        testnet_state().headerLine = c.hostLine;
        LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
        std::string url = "http://127.0.0.1:" + std::to_string(server.port());
        // A null content type falls back to application/x-www-form-urlencoded, and Content-Length
        // is 3 for the body "a=1".
        qv_httpStartPost(handle(), url.c_str(), "a=1", kRequestId, kDownload, &owner, c.type, c.headers, 12);
        EXPECT_EQ(c.expectedHead + "a=1", server.request());
        EXPECT_EQ(HTTP_RESULT_OK, finished().result);
        EXPECT_EQ("ok", download());
    }
}

// result is the numeric code the finishing event must carry. holdOpenMs goes to LocalServer; the
// two 1500 ms cases outlast the 300 ms wait set in SetUp and end with result 3.
struct ReplyCase {
    const char* name;
    std::vector<ReplyPiece> reply;
    uint8_t result;
    int32_t status;
    const char* body;   // null: no download file expected to be checked
    int holdOpenMs = 0;
};

class HttpReplyTest : public HttpTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpReplyTest, EndsWithTheResultItsReplyCallsFor)
{
    const ReplyCase& c = GetParam();
    LocalServer server(c.reply, c.holdOpenMs);
    get(server.url("/r"));
    Seen s = finished();
    EXPECT_EQ(c.result, s.result);
    EXPECT_EQ(c.status, s.status);
    if (c.body != nullptr) {
        EXPECT_EQ(c.body, download());
    }
    // Every case, success or failure, leaves no request behind.
    EXPECT_EQ(nullptr, engine->context->httpRequests);
}

// Lines of 112 bytes each (10 + 100 + 2) are added to the 17-byte status line until the total
// reaches 70000. That takes 625 lines, 70017 bytes, and 70019 once the closing blank line is
// added; the HugeHeaderBlock case expects result 4.
const std::string kHugeHeaders = [] {
    std::string h = "HTTP/1.1 200 OK\r\n";
    while (h.size() < 70000) {
        h += "X-Filler: " + std::string(100, 'f') + "\r\n";
    }
    return h + "\r\n";
}();

// The name lambda turns each case's name into its test name. LowerCaseLength shows a
// Content-Length of 3 cutting "abcdef" to "abc". ChunksInPieces splits the 3-byte chunk across two
// sends and reads "A" as ten bytes. OldVersionIsNotClassified shows an HTTP/1.0 404 ending with
// result 0 and its body written.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpReplyTest,
    ::testing::Values(
        ReplyCase{"ContentLengthZero", {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, 0, 200, ""},
        ReplyCase{"LowerCaseLength", {{"HTTP/1.1 200 OK\r\ncontent-length:\t3\r\n\r\nabcdef"}}, 0, 200, "abc"},
        ReplyCase{"Chunked", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}}, 0,
                  200, "hello"},
        ReplyCase{"ChunksInPieces",
                  {{"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\n\r\n3\r\nab"},
                   {"c\r\nA\r\n0123456789\r\n0\r\n\r\n", 50}},
                  0, 200, "abc0123456789"},
        ReplyCase{"NotFound", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}}, 1, 404, nullptr},
        ReplyCase{"Forbidden", {{"HTTP/1.1 403 Forbidden\r\n\r\n"}}, 1, 403, nullptr},
        ReplyCase{"BadRequest", {{"HTTP/1.1 400 Bad\r\n\r\n"}}, 2, 400, nullptr},
        ReplyCase{"NotAllowed", {{"HTTP/1.1 405 No\r\n\r\n"}}, 2, 405, nullptr},
        ReplyCase{"Gone", {{"HTTP/1.1 410 Gone\r\n\r\n"}}, 1, 410, nullptr},
        ReplyCase{"Redirect", {{"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n"}}, 2, 302, nullptr},
        ReplyCase{"ServerError", {{"HTTP/1.1 503 Busy\r\n\r\n"}}, 2, 503, nullptr},
        ReplyCase{"OldVersionIsNotClassified", {{"HTTP/1.0 404 Not Found\r\n\r\nbody"}}, 0, 404, "body"},
        ReplyCase{"UnframedEndsAtClose", {{"HTTP/1.1 200 OK\r\n\r\nall of "}, {"it", 30}}, 0, 200, "all of it"},
        ReplyCase{"UnframedWithoutDataFails", {{"HTTP/1.1 200 OK\r\n\r\n"}}, 3, 200, nullptr},
        ReplyCase{"OtherEncodingEndsAtOnce", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz"}}, 0, 200, ""},
        ReplyCase{"Continue",
                  {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, 0, 200, "ok"},
        ReplyCase{"TruncatedBody", {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"}}, 3, 200, nullptr},
        ReplyCase{"LengthOverflow", {{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nx"}}, 4, 200, nullptr},
        ReplyCase{"LengthNotANumber", {{"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nx"}}, 4, 200, nullptr},
        ReplyCase{"ChunkSizeOverflow",
                  {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\nxx"}}, 4, 200, nullptr},
        ReplyCase{"ChunkSizeAtTheLimit",
                  {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nxx"}}, 4, 200, nullptr},
        ReplyCase{"NoStatusLine", {{"garbage\r\n\r\n"}}, 3, 0, nullptr},
        ReplyCase{"ClosedInHeaders", {{"HTTP/1.1 200 OK\r\nContent-Le"}}, 3, 200, nullptr},
        ReplyCase{"HugeHeaderBlock", {{kHugeHeaders}}, 4, 200, nullptr},
        ReplyCase{"SlowPeer", {{"HTTP/1.1 200 OK\r\n"}}, 3, 200, nullptr, 1500},
        ReplyCase{"SlowBody", {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}}, 3, 200, nullptr, 1500}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(HttpTest, RefusedConnectionAndUrlsWithoutHostEndWithTheirResults)
{
    // Holds the port of a server that is gone by the time the cases run, so the first case's
    // connect fails.
    uint16_t unused = 0;
    {
        LocalServer probe({});
        unused = probe.port();
        // Let the probe's accept time out unseen: connect to it once so it finishes.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(unused);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(fd);
    }
    struct Case {
        std::string url;
        uint8_t result;
    };
    // Missing hosts, https, a port above 65535 and an unresolvable name all end as
    // HTTP_RESULT_NOT_FOUND rather than a connect failure.
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(unused) + "/", HTTP_RESULT_CONNECT_FAILED},
        {"http://", HTTP_RESULT_NOT_FOUND},
        {"http://:80/x", HTTP_RESULT_NOT_FOUND},
        {"https://127.0.0.1/x", HTTP_RESULT_NOT_FOUND},
        {"http://no.such.name/x", HTTP_RESULT_NOT_FOUND},
        {"http://127.0.0.1:99999/x", HTTP_RESULT_NOT_FOUND},
    };
    for (const Case& c : cases) {
        seen().clear();
        get(c.url);
        EXPECT_EQ(c.result, finished().result) << c.url;
        // The same URL through POST: the GET and the POST together raise exactly two events.
        qv_httpStartPost(handle(), c.url.c_str(), "b", kRequestId, kDownload, &owner, nullptr, nullptr, 9);
        EXPECT_EQ(2u, seen().size()) << c.url;
    }
    EXPECT_EQ(nullptr, engine->context->httpRequests);
}

// Receives that answer "pending" leave lines half read; the data events finish them.
TEST_F(HttpTest, LinesSplitOverDataEventsAreReadAsOneLine)
{
    // Every third receive answers pending and each receive returns at most 4 bytes, so both header
    // lines and the body arrive split.
    testnet_state().pendingEvery = 3;
    testnet_state().recvLimit = 4;
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Pad: abcdefgh\r\n\r\nhello world"}});
    get(server.url("/p"));
    // The start may return before finishing; the rest is driven by the pump.
    EXPECT_TRUE(seen().empty() || seen().back().type != HTTP_EVENT_FINISHED);
    // The pump delivers the data events that finish the half-read lines.
    EXPECT_GT(testnet_pump(handle()), 0u);
    Seen s = finished();
    EXPECT_EQ(HTTP_RESULT_OK, s.result);
    EXPECT_EQ(200, s.status);
    EXPECT_EQ("hello world", download());
}

TEST_F(HttpTest, CancelledRequestSendsNothingMore)
{
    testnet_state().pendingEvery = 1;
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    get(server.url("/c"));
    ASSERT_NE(nullptr, engine->context->httpRequests);
    // While the first receive is pending, no bytes have been loaded.
    EXPECT_EQ(0, qv_httpGetBytesLoaded(handle(), kRequestId));
    qv_httpCancelRequest(handle(), kRequestId);
    // Cancelling an id that is already gone does nothing and raises nothing.
    qv_httpCancelRequest(handle(), kRequestId);
    EXPECT_EQ(nullptr, engine->context->httpRequests);
    // The pumped data events find no request, so no finishing event follows.
    testnet_pump(handle(), 3);
    for (const Seen& s : seen()) {
        EXPECT_NE(HTTP_EVENT_FINISHED, s.type);
    }
}

TEST_F(HttpTest, SocketEventsForUnknownSocketsAreIgnored)
{
    // Events naming sockets that were never opened return 0.
    EXPECT_EQ(0, qv_httpOnSocketEvent(handle(), HTTP_EVENT_RESOLVED, 3, 1, 0));
    for (uint32_t type : {51u, 52u, 53u, 54u}) {
        EXPECT_EQ(0, qv_httpOnSocketEvent(handle(), type, 99, 1, 0));
    }
    EXPECT_EQ(0, qv_httpOnSocketEvent(handle(), 55, 1, 1, 0));
    int32_t state = 0;
    // A socket type of 2 is refused: it returns 0 and reports HTTP_STATE_BAD_TYPE through state.
    EXPECT_EQ(0u, qv_httpOpenSocket(handle(), 2, 0, 80, nullptr, nullptr, 10, &state));
    EXPECT_EQ(HTTP_STATE_BAD_TYPE, state);
}

TEST_F(HttpTest, HelperTables)
{
    struct Hex {
        const char* text;
        uint32_t value;
        uint8_t overflow;
    };
    // "1g" stops at the first non-hex character and gives 16. Nine hex digits overflow 32 bits,
    // giving 0 with the flag set. Starting at 9 proves the flag is written every time.
    const Hex hex[] = {{"0", 0, 0}, {"ff", 255, 0}, {"A0", 160, 0}, {"1g", 16, 0}, {"FFFFFFFF", 0xFFFFFFFF, 0},
                       {"100000000", 0, 1}};
    for (const Hex& h : hex) {
        uint8_t overflow = 9;
        EXPECT_EQ(h.value, qv_httpParseHex(h.text, static_cast<uint32_t>(std::strlen(h.text)), &overflow)) << h.text;
        EXPECT_EQ(h.overflow, overflow) << h.text;
    }
    struct Split {
        const char* url;
        int32_t ok;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Split split[] = {
        {"http://h:8080/a?b", 1, "h", 8080, "/a?b"}, {"http://h", 1, "h", 80, "/"},
        {"http://h/", 1, "h", 80, "/"},             {"https://h/x", 1, "", 80, "/h/x"},
        {"http://:81", 1, "", 81, "/"},             {"http:///p", 1, "", 80, "/p"},
        {"http://", 0, nullptr, 80, nullptr},
    };
    for (const Split& s : split) {
        char* host = nullptr;
        char* path = nullptr;
        uint16_t port = 0;
        EXPECT_EQ(s.ok, qv_httpSplitUrl(handle(), s.url, &host, &port, &path)) << s.url;
        if (s.ok) {
            EXPECT_STREQ(s.host, host) << s.url;
            EXPECT_EQ(s.port, port) << s.url;
            EXPECT_STREQ(s.path, path) << s.url;
        }
        // Both are freed even when the split failed and left them null.
        qv_knlFree(handle(), host);
        qv_knlFree(handle(), path);
    }
    // Leading and trailing blanks and line breaks are stripped before the URL goes out. The fake
    // network layer records the URL, target and flag joined by "|".
    char url[] = " \r\n http://h/x \n";
    qv_httpHostGetUrl(handle(), url, "_blank", 1);
    ASSERT_EQ(1u, testnet_state().getUrls.size());
    EXPECT_EQ("http://h/x|_blank|1", testnet_state().getUrls[0]);
    struct Trim {
        const char* text;
        const char* trimmed;
    };
    // One character keeps its end; blanks inside stay.
    const Trim trims[] = {{" a b\r\n", "a b"}, {"a\n", "a"}, {"\n", ""}, {"x", "x"}, {"", ""}, {"\t", "\t"}};
    for (const Trim& t : trims) {
        std::string text = t.text;
        EXPECT_STREQ(t.trimmed, qv_httpTrimSpaces(&text[0])) << t.text;
    }
    // A count of zero or less copies nothing and returns 0. A count of 2 copies two bytes without
    // a terminator, so the third '-' remains.
    char dest[4] = {'-', '-', '-', '\0'};
    EXPECT_EQ(0, qv_httpCopyBytes(dest, "abc", 0));
    EXPECT_EQ(0, qv_httpCopyBytes(dest, "abc", -5));
    EXPECT_STREQ("---", dest);
    EXPECT_EQ(2, qv_httpCopyBytes(dest, "abc", 2));
    EXPECT_STREQ("ab-", dest);
}

// A request that waits for data waits with the stage that reads it as the receive callback,
// and the connect callback is the stage that sends the request.
TEST_F(HttpTest, AWaitingRequestResumesInTheStageThatWaits)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The reply is 40 bytes (17 + 19 + 2 + 2), so headerBytes is 38. The second case sets
    // pendingAt to 39: the first receive after all header bytes, which is the body's first read.
    const uint32_t headerBytes = static_cast<uint32_t>(reply.size()) - 2;
    struct Case {
        uint32_t pendingAt;   // the receive that answers "pending" (headers are read a byte at a time)
        HttpSocketFn waiting;
    };
    const Case cases[] = {{2, &qv_httpReceiveHeaders}, {headerBytes + 1, &qv_httpReceiveBody}};
    for (const Case& c : cases) {
        seen().clear();
        testnet_state().recvCalls = 0;
        testnet_state().pendingEvery = c.pendingAt;
        LocalServer server({{reply}});
        get(server.url("/w"));
        auto* r = static_cast<HttpRequest*>(engine->context->httpRequests);
        ASSERT_NE(nullptr, r);
        NetSocket* s = qv_httpFindSocket(engine->context, r->socket);
        ASSERT_NE(nullptr, s);
        // In both cases the connect callback is the request sender; only the receive callback
        // depends on where the wait fell.
        EXPECT_TRUE(s->onConnect == &qv_httpSendRequest);
        EXPECT_TRUE(s->onReceive == c.waiting) << c.pendingAt;
        // With pending turned off, a single pump finishes the request.
        testnet_state().pendingEvery = 0;
        EXPECT_EQ(1u, testnet_pump(handle()));
        EXPECT_EQ(HTTP_RESULT_OK, finished().result);
        EXPECT_EQ("ok", download());
    }
}

struct Resolved {
    uint16_t requestId;
    int32_t state;
    uint32_t address;
    int calls;
};

Resolved& resolved()
{
    static Resolved r;
    return r;
}

// Each call overwrites the record and counts one more call, so a second run would show up as calls
// of 2.
void recordResolved(EngineHandle*, uint16_t requestId, int32_t state, uint32_t address)
{
    resolved() = {requestId, state, address, resolved().calls + 1};
}

// A host that answers a resolution later leaves its record waiting for event 50.
TEST_F(HttpTest, CompleteResolveRunsThePendingCallbackOnce)
{
    resolved() = {};
    uint32_t address = 0;
    // A literal address resolves at once and queues nothing.
    ASSERT_EQ(HTTP_STATE_DONE, qv_httpResolveHost(handle(), "127.0.0.1", 4, &recordResolved, &address));
    auto* sockets = static_cast<HttpSocketState*>(engine->context->httpSockets);
    ASSERT_NE(nullptr, sockets);
    EXPECT_EQ(nullptr, sockets->resolves);
    // A pending record for request 5 is built by hand, so the completion paths can be driven
    // directly.
    auto* pending = static_cast<ResolveRequest*>(qv_knlMalloc(handle(), sizeof(ResolveRequest)));
    ASSERT_NE(nullptr, pending);
    *pending = {5, &recordResolved, nullptr};
    sockets->resolves = pending;
    // Completing an id with no record returns 0 and runs no callback.
    EXPECT_EQ(0, qv_httpCompleteResolve(handle(), 6, HTTP_STATE_DONE, 1));
    // The resolved event finds request 5, hands the callback the event's state and address, and
    // removes the record.
    EXPECT_EQ(1, qv_httpOnSocketEvent(handle(), HTTP_EVENT_RESOLVED, 5, HTTP_STATE_PENDING, 0x7f000001));
    EXPECT_EQ(nullptr, sockets->resolves);
    EXPECT_EQ(1, resolved().calls);
    EXPECT_EQ(5, resolved().requestId);
    EXPECT_EQ(HTTP_STATE_PENDING, resolved().state);
    EXPECT_EQ(0x7f000001u, resolved().address);
    // The record is already gone, so a second completion is a no-op and calls stays at 1.
    EXPECT_EQ(0, qv_httpCompleteResolve(handle(), 5, HTTP_STATE_DONE, 1));
    EXPECT_EQ(1, resolved().calls);
    // The resolve stage ignores a request that is gone.
    qv_httpOnResolved(handle(), 5, HTTP_STATE_DONE, 0x7f000001);
    EXPECT_TRUE(seen().empty());
}

}  // namespace
