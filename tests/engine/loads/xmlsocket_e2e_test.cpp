// XMLSocket connections end to end: a movie played by the player over the test host makes the
// socket object and its handlers; the test connects it to a peer on 127.0.0.1, sends a text,
// hands the engine the peer's data events, and the handlers' trace lines show every
// NUL-ended message once and whole, however the bytes arrived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "local_server.h"
#include "qv_http.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_net.h"
#include "test_host_player.h"
#include "xml_util.h"

using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;
using loadstest::LocalServer;
using loadstest::ReplyPiece;

namespace {

constexpr uint32_t kHeapSize = 0xA00000;
constexpr int kDataEvents = 8;
constexpr uint32_t kLongMessage = 600;

// s.name = function(p) { trace(prefix + " " + p.length + " " + p.substr(0, 2)) }, or with
// plain just trace(prefix + " " + p).
void handler(Assembler& a, const std::string& name, const std::string& prefix, bool plain)
{
    a.push("s").op(Action::GetVariable).push(name);
    Assembler::Label end = a.newLabel();
    a.defineFunction("", {"p"}, end);
    a.push(prefix + " ");
    if (plain) {
        a.push("p").op(Action::GetVariable).op(Action::Add2);
    } else {
        a.push("p").op(Action::GetVariable).push("length").op(Action::GetMember).op(Action::Add2);
        a.push(" ").op(Action::Add2);
        a.push(2).push(0).push(2).push("p").op(Action::GetVariable).push("substr").op(Action::CallMethod);
        a.op(Action::Add2);
    }
    a.op(Action::Trace);
    a.bind(end);
    a.op(Action::SetMember);
}

class XmlSocketE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testnet_reset();
        host = testhost_create();
        heap = std::malloc(kHeapSize);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            qvwi_destroy(handle);
        }
        std::free(heap);
        testhost_playerForget(host);
        testhost_destroy(host);
    }
    void start()
    {
        Assembler first;
        first.push("s").push(0).push("XMLSocket").op(Action::NewObject).op(Action::SetVariable);
        handler(first, "onConnect", "connect", true);
        handler(first, "onData", "data", false);
        handler(first, "onClose", "close", true);
        first.op(Action::Stop);
        swftest::Movie m;
        m.version = 6;
        m.add(swftest::doAction(first.finish())).add(swftest::showFrame());
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        traces().clear();
    }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    VgI* vgi() { return handle->player->vgi; }
    ScriptObject* socketObject()
    {
        ScriptEngineContext* e = handle->player->script;
        return static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e, e->root, "s"));
    }
    // The engine socket id of the object's connection, 0 when it has none.
    uint32_t socketId()
    {
        XmlSocketRecord* r = qva_actorsPoolFindSocketByObject(handle->player->pool, socketObject());
        return r != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->connection)) : 0;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    Bytes movie;
    EngineHandle* handle = nullptr;
};

TEST_F(XmlSocketE2eTest, MessagesArriveWholeOnceEachInOrder)
{
    const std::string longMessage(kLongMessage, 'm');
    using namespace std::string_literals;
    // The peer reads up to a blank line, then answers in pieces and closes.
    LocalServer server({{"a\0b"s}, {"c\0"s, 50}, {longMessage + "\0"s, 50}, {"x\0y\0"s, 50}});
    start();
    ASSERT_EQ(1, qv_vgiXmlSocketConnect(vgi(), socketObject(), 0, "127.0.0.1", server.port()));
    uint32_t id = socketId();
    ASSERT_NE(0u, id);
    EXPECT_EQ(1, qv_vgiXmlSocketSend(vgi(), socketObject(), "hi\r\n\r\n"));
    for (int i = 0; i < kDataEvents && socketId() == id; ++i) {
        qv_httpOnSocketEvent(handle, HTTP_EVENT_CAN_RECEIVE, id, HTTP_STATE_DONE, 0);
    }
    tick();
    EXPECT_EQ((std::vector<std::string>{"connect true", "data 1 a", "data 2 bc", "data 600 mm", "data 1 x",
                                        "data 1 y", "close "}),
              traces());
    // The text went out with its NUL.
    EXPECT_EQ("hi\r\n\r\n"s + '\0', server.request());
    // The peer's close removed the connection.
    EXPECT_EQ(0, qv_vgiXmlSocketClose(vgi(), socketObject()));
}

TEST_F(XmlSocketE2eTest, RefusedConnectionAndUnknownHost)
{
    start();
    // Nobody listens on port 1; a name the host cannot resolve fails at once.
    EXPECT_EQ(1, qv_vgiXmlSocketConnect(vgi(), socketObject(), 0, "127.0.0.1", 1));
    EXPECT_EQ(0u, socketId());
    EXPECT_EQ(0, qv_vgiXmlSocketSend(vgi(), socketObject(), "x"));
    EXPECT_EQ(0, qv_vgiXmlSocketConnect(vgi(), socketObject(), 0, "no.such.host.invalid", 80));
    tick();
    EXPECT_EQ((std::vector<std::string>{"connect false"}), traces());
}

}  // namespace
