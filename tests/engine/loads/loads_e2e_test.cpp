// Pending loads end to end: a movie played by the player over the test host; the test queues
// loads between frames as the script natives do, the next frame step issues them, and the
// movie's own trace lines show what arrived (variables of a local file, a movie loaded into a
// clip or in place of the root, the order of the load callbacks a script defined).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "fake_log.h"
#include "local_server.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_vgInterfaceUrl.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_net.h"
#include "test_host_player.h"

using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;
using loadstest::LocalServer;

namespace {

constexpr uint32_t kHeapSize = 0xA00000;

void traceVar(Assembler& a, const std::string& name)
{
    a.push(name).op(Action::GetVariable).op(Action::Trace);
}

// obj.method = function(params) { trace(prefix + " " + p1 + " " + p2 ...) }, or with
// countArgs the number of arguments given instead of their values.
void handler(Assembler& a, const std::string& obj, const std::string& method, const std::vector<std::string>& params,
             const std::string& prefix, bool countArgs = false)
{
    a.push(obj).op(Action::GetVariable).push(method);
    Assembler::Label end = a.newLabel();
    a.defineFunction("", params, end);
    a.push(prefix);
    if (countArgs) {
        a.push(" ").op(Action::Add2).push("arguments").op(Action::GetVariable).push("length").op(Action::GetMember);
        a.op(Action::Add2);
    } else {
        for (const std::string& p : params) {
            a.push(" ").op(Action::Add2).push(p).op(Action::GetVariable).op(Action::Add2);
        }
    }
    a.op(Action::Trace);
    a.bind(end);
    a.op(Action::SetMember);
}

void newObject(Assembler& a, const std::string& name, const std::string& ctor = "Object")
{
    a.push(name).push(0).push(ctor).op(Action::NewObject).op(Action::SetVariable);
}

class LoadsE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testnet_reset();
        host = testhost_create();
        heap = std::malloc(kHeapSize);
        // The download folder of remote loads.
        testhost_writeFile(host, "swf_temp/.keep", {});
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
    void start(const swftest::Movie& m)
    {
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        // Start runs frame 1.
        qvwi_start(handle, 0, 0, 0, 0);
    }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    TestPlayerHost& ph() { return testhost_player(host); }
    ScriptEngineContext* script() { return handle->player->script; }
    VgI* vgi() { return handle->player->vgi; }
    Actor* clip(const char* path)
    {
        Actor* c = nullptr;
        EXPECT_NE(0, qv_scriptResolveTargetClip(script(), path, &c)) << path;
        return c;
    }
    ScriptObject* object(const char* name)
    {
        ScriptValue v = qv_scriptGetOwnProperty(script(), script()->root, name);
        EXPECT_TRUE(qv_scriptIsObject(script(), v)) << name;
        return static_cast<ScriptObject*>(v);
    }
    void writeFile(const std::string& name, const std::string& text)
    {
        testhost_writeFile(host, name, Bytes(text.begin(), text.end()));
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    Bytes movie;
    EngineHandle* handle = nullptr;
};

// Frame 1 places sprite "a" and stops nowhere; frame 2 runs `second`; frame 3 stops.
swftest::Movie twoFrameMovie(const Bytes& first, const Bytes& second, uint8_t version = 6)
{
    swftest::Movie m;
    m.version = version;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    swftest::Place a = swftest::Place::character(1, 1);
    a.name = "a";
    m.add(swftest::placeObject2(a, version));
    m.add(swftest::doAction(first)).add(swftest::showFrame());
    m.add(swftest::doAction(second)).add(swftest::showFrame());
    m.add(swftest::doAction(Assembler().op(Action::Stop).finish())).add(swftest::showFrame());
    return m;
}

// A one-frame movie whose frame traces "loaded in <its path>" and stops.
Bytes childMovie()
{
    swftest::Movie child;
    child.version = 6;
    Assembler c;
    c.push("loaded in ").push("this").op(Action::GetVariable).op(Action::TargetPath).op(Action::Add2);
    c.op(Action::Trace).op(Action::Stop);
    child.add(swftest::doAction(c.finish())).add(swftest::showFrame());
    return swftest::buildMovie(child);
}

// Sprites "a" and "b" on the root; frame 1 stops.
swftest::Movie twoClipMovie()
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    for (const char* name : {"a", "b"}) {
        swftest::Place p = swftest::Place::character(1, name[0] == 'a' ? 1 : 2);
        p.name = name;
        m.add(swftest::placeObject2(p, 6));
    }
    m.add(swftest::doAction(Assembler().op(Action::Stop).finish())).add(swftest::showFrame());
    return m;
}

TEST_F(LoadsE2eTest, LoadVariablesOfALocalFileReachTheClipBeforeTheNextFrameRuns)
{
    // The value of t and the first name begin with the bytes of a number record: they stay texts.
    writeFile("vars.txt", std::string("\x12\x13\x14\x0a&a=1&b=hello%20world&t=\x12\x13\x14\x0a&c"));
    Assembler second;
    for (const char* v : {"_root.a.a", "_root.a.b", "_root.a.c"}) {
        traceVar(second, v);
    }
    second.push("_root.a.t").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    traceVar(second, "_root.a.t");
    start(twoFrameMovie(Assembler().finish(), second.finish()));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), clip("_level0.a"), "vars.txt", nullptr, 0));
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"1", "hello world", "", "string", std::string("\x12\x13\x14\x0a")}), traces());
}

TEST_F(LoadsE2eTest, MissingOrEmptyVariablesFileChangesNothing)
{
    writeFile("empty.txt", "");
    Assembler second;
    traceVar(second, "_root.x");
    start(twoFrameMovie(Assembler().push("x").push("kept").op(Action::SetVariable).finish(), second.finish()));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, "empty.txt", nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, "no-such-file.txt", nullptr, 0));
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"kept"}), traces());
}

TEST_F(LoadsE2eTest, LoadMovieIntoAClipPlaysTheLoadedMovieThere)
{
    swftest::Movie child;
    child.version = 6;
    Assembler c;
    c.push("loaded in ").push("this").op(Action::GetVariable).op(Action::TargetPath).op(Action::Add2);
    c.op(Action::Trace).op(Action::Stop);
    child.add(swftest::doAction(c.finish())).add(swftest::showFrame());
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), swftest::buildMovie(child)));
    start(twoFrameMovie(Assembler().op(Action::Stop).finish(), Assembler().finish()));
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), clip("_level0.a"), "child.swf", nullptr, 0));
    traces().clear();
    tick();
    tick();
    EXPECT_EQ((std::vector<std::string>{"loaded in _level0.a"}), traces());
    Actor* a = clip("_level0.a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0xC000, a->characterId);
    EXPECT_EQ(1, a->holdsLoadedMovie);
}

TEST_F(LoadsE2eTest, LoadMovieOfAMissingFileHidesTheClip)
{
    start(twoFrameMovie(Assembler().op(Action::Stop).finish(), Assembler().finish()));
    Actor* a = clip("_level0.a");
    ASSERT_EQ(0, a->hidden);
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), a, "missing.swf", nullptr, 0));
    tick();
    EXPECT_EQ(1, a->hidden);
    EXPECT_EQ(0, a->holdsLoadedMovie);
    EXPECT_EQ(0, a->loadStarted);
    EXPECT_TRUE(ph().errors.empty());
}

TEST_F(LoadsE2eTest, LoadMovieIntoLevel0ReplacesTheRootMovie)
{
    swftest::Movie next;
    next.version = 6;
    Assembler n;
    n.push("new root ").push("marker").op(Action::GetVariable).op(Action::TypeOf).op(Action::Add2).op(Action::Trace);
    n.op(Action::Stop);
    next.add(swftest::doAction(n.finish())).add(swftest::showFrame());
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "next.swf"), swftest::buildMovie(next)));
    Assembler first;
    first.push("marker").push("old").op(Action::SetVariable).op(Action::Stop);
    start(twoFrameMovie(first.finish(), Assembler().finish()));
    ASSERT_EQ(1, qv_vgiLoadNum(vgi(), "next.swf", 0, nullptr, 0));
    traces().clear();
    tick();
    tick();
    // The old root's variables went with it.
    EXPECT_EQ((std::vector<std::string>{"new root undefined"}), traces());
}

// Unloading a clip's movie empties the clip for good (later frames do not advance it over the
// movie's definition) and gives its use of the movie's slot back at the end of the frame;
// destroying a clip that holds a movie gives its use back too. The last use frees the slot.
TEST_F(LoadsE2eTest, UnloadedOrDestroyedClipGivesItsMovieSlotBack)
{
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), childMovie()));
    start(twoClipMovie());
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), clip("_level0.a"), "child.swf", nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), clip("_level0.b"), "child.swf", nullptr, 0));
    tick();
    tick();
    Actor* a = clip("_level0.a");
    Actor* b = clip("_level0.b");
    const uint8_t slot = a->slot;
    ASSERT_NE(0, slot);
    ASSERT_EQ(slot, b->slot);
    auto slotInUse = [&] { return qva_cacheGetSlot(handle->player->cache, slot)->capacity != 0; };
    // Assertion lines go to standard output.
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(1, qv_vgiUnloadClip(vgi(), a));
    EXPECT_EQ(0, a->characterId);
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_TRUE(slotInUse()) << "b still plays the movie";
    ASSERT_EQ(1, qv_vgiUnloadClip(vgi(), nullptr));
    EXPECT_TRUE(slotInUse()) << "given back at the end of the frame";
    tick();
    EXPECT_FALSE(slotInUse());
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout()) << "no frame of the emptied clip is read";
}

TEST_F(LoadsE2eTest, TwoLoadsQueuedInOneFrameAreIssuedInOrderNextFrame)
{
    writeFile("one.txt", "v=1");
    writeFile("two.txt", "v=2");
    Assembler second;
    traceVar(second, "_root.v");
    start(twoFrameMovie(Assembler().finish(), second.finish()));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, "one.txt", nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, "two.txt", nullptr, 0));
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"2"}), traces());
    EXPECT_EQ(0u, typed_list_count(&script()->pendingLoads));
}

TEST_F(LoadsE2eTest, CancelledClipLoadIsNeverIssued)
{
    writeFile("v.txt", "w=loaded");
    swftest::Movie child;
    child.version = 6;
    child.add(swftest::doAction(Assembler().push("child ran").op(Action::Trace).finish())).add(swftest::showFrame());
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), swftest::buildMovie(child)));
    Assembler second;
    traceVar(second, "_root.a.w");
    start(twoFrameMovie(Assembler().finish(), second.finish()));
    Actor* a = clip("_level0.a");
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), a, "child.swf", nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), a, "v.txt", nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), nullptr, "child.swf", nullptr, 0));
    // Only the loadMovie aimed at the clip goes; loadVariables and the root's load stay.
    EXPECT_EQ(1, qv_scriptCancelClipLoads(script(), a));
    EXPECT_EQ(0, qv_scriptCancelClipLoads(script(), a));
    EXPECT_EQ(2u, typed_list_count(&script()->pendingLoads));
    qv_scriptCancelClipLoads(script(), nullptr);
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"loaded"}), traces());
}

// A loadClip into a clip whose download has not arrived waits for a later frame; what was
// queued after it is issued at once.
TEST_F(LoadsE2eTest, LoadClipIntoABusyClipWaitsForALaterFrame)
{
    writeFile("v.txt", "w=now");
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    Assembler second;
    traceVar(second, "_root.w");
    start(twoFrameMovie(first.finish(), second.finish()));
    Actor* a = clip("_level0.a");
    // A download for the clip that is still under way (never issued here).
    LoadRequest* busy = qv_vgiBuildLoadRequest(vgi(), "http://127.0.0.1:1/slow.swf", a, nullptr, 0);
    ASSERT_NE(nullptr, busy);
    ASSERT_EQ(0, busy->state);
    ASSERT_EQ(1, qv_scriptQueueLoadClip(script(), a, object("mcl"), "next.swf"));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, "v.txt", nullptr, 0));
    fake_reset();
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"now"}), traces());
    EXPECT_EQ(1u, typed_list_count(&script()->pendingLoads)) << "the loadClip waits";
    tick();
    EXPECT_EQ(1u, typed_list_count(&script()->pendingLoads));
    busy->state = 2;
    tick();
    EXPECT_EQ(0u, typed_list_count(&script()->pendingLoads)) << "issued once the clip is free";
}

// Two clips ask for the same remote movie before it arrives: one download serves both (the
// peer accepts a single connection).
TEST_F(LoadsE2eTest, RemoteMovieIsDownloadedOnceForTwoClips)
{
    Bytes child = childMovie();
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(child.size()) + "\r\n\r\n" +
                         std::string(child.begin(), child.end())}});
    start(twoClipMovie());
    std::string url = server.url("/child.swf");
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), clip("_level0.a"), url.c_str(), nullptr, 0));
    ASSERT_EQ(1, qv_scriptQueueLoadMovie(script(), clip("_level0.b"), url.c_str(), nullptr, 0));
    traces().clear();
    tick();
    tick();
    // The clips run their frames in the display list's order.
    std::vector<std::string> lines = traces();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{"loaded in _level0.a", "loaded in _level0.b"}), lines);
    EXPECT_EQ("GET /child.swf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", server.request());
}

TEST_F(LoadsE2eTest, RemoteVariablesArriveAndAFailedDownloadChangesNothing)
{
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nx=remote&y=a%26b"}});
    Assembler second;
    traceVar(second, "_root.x");
    traceVar(second, "_root.y");
    second.push("_root.a.z").op(Action::GetVariable).op(Action::TypeOf).op(Action::Trace);
    start(twoFrameMovie(Assembler().finish(), second.finish()));
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), nullptr, server.url("/v.txt").c_str(), nullptr, 0));
    // Nobody listens on the port 1 of this machine.
    ASSERT_EQ(1, qv_scriptQueueLoadVariables(vgi(), clip("_level0.a"), "http://127.0.0.1:1/z.txt", nullptr, 0));
    traces().clear();
    tick();
    EXPECT_EQ((std::vector<std::string>{"remote", "a&b", "undefined"}), traces());
}

TEST_F(LoadsE2eTest, LoadMovieNumMakesOneClipPerLevel)
{
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), childMovie()));
    start(twoClipMovie());
    ASSERT_EQ(1, qv_vgiLoadNum(vgi(), "child.swf", 3, nullptr, 0));
    ASSERT_EQ(1, qv_vgiLoadNum(vgi(), "child.swf", 3, nullptr, 0));
    traces().clear();
    tick();
    tick();
    int levels = 0;
    for (Actor* a = handle->player->pool->rootFirst; a != nullptr; a = a->next) {
        levels += a->depth == 1048576 + 3 ? 1 : 0;
    }
    EXPECT_EQ(1, levels);
    // The second load finds the movie already in place and does not start it again.
    EXPECT_EQ(1u, traces().size());
}

// The loader's handlers and two listeners; the callbacks are called as the player calls them
// when a load progresses, and the handlers run in the next frame in the order started.
TEST_F(LoadsE2eTest, MovieClipLoaderEventsGoToTheFirstListenerWithTheHandler)
{
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    newObject(first, "l1");
    newObject(first, "l2");
    handler(first, "mcl", "onLoadStart", {"t"}, "own start");
    handler(first, "l2", "onLoadStart", {"t"}, "l2 start");
    handler(first, "l1", "onLoadInit", {"t"}, "l1 init");
    handler(first, "l2", "onLoadInit", {"t"}, "l2 init");
    handler(first, "l2", "onLoadProgress", {"t"}, "progress args", true);
    handler(first, "mcl", "onLoadComplete", {"t", "x", "y"}, "complete", true);
    handler(first, "l1", "onLoadError", {"t", "e", "z"}, "error");
    start(twoFrameMovie(first.op(Action::Stop).finish(), Assembler().finish()));
    ScriptEngineContext* e = script();
    ScriptObject* mcl = object("mcl");
    auto* listeners = static_cast<TypedList*>(mcl->native);
    ASSERT_NE(nullptr, listeners);
    for (const char* name : {"l1", "l2"}) {
        ScriptObject* l = object(name);
        qv_scriptObjectRef(e, l);
        ASSERT_EQ(1, typed_list_append(listeners, l));
    }
    Actor* a = clip("_level0.a");
    traces().clear();
    // The loads' references, dropped by onLoadInit and each onLoadError.
    for (int i = 0; i < 3; ++i) {
        qv_scriptObjectRef(e, mcl);
    }
    EXPECT_EQ(1, qv_scriptOnLoadStart(e, mcl, a));
    EXPECT_EQ(1, qv_scriptOnLoadProgress(e, mcl, a, 10, 20));
    EXPECT_EQ(1, qv_scriptOnLoadComplete(e, mcl, a));
    EXPECT_EQ(1, qv_scriptOnLoadInit(e, mcl, a));
    EXPECT_EQ(1, qv_scriptOnLoadError(e, mcl, a, 1));
    EXPECT_EQ(1, qv_scriptOnLoadError(e, mcl, nullptr, 5));
    tick();
    EXPECT_EQ((std::vector<std::string>{"l2 start _level0.a", "progress args 1", "complete 1", "l1 init _level0.a",
                                        "error _level0.a URLNotFound 0", "error _level0 LoadNeverCompleted 0"}),
              traces());
}

// LoadVars-style completion: onData takes the text and suppresses onLoad; without onData the
// variables are decoded, loaded becomes true and onLoad(true) runs; a failure gives
// onData(undefined) and onLoad(false). onHTTPStatus comes first. (Undefined joins a text as
// the empty text in version 6.)
TEST_F(LoadsE2eTest, HttpLoadedCallbacksFollowTheHandlersTheObjectHas)
{
    Assembler first;
    newObject(first, "withData");
    newObject(first, "plain");
    for (const char* o : {"withData", "plain"}) {
        handler(first, o, "onLoad", {"ok"}, std::string(o) + " onLoad");
        handler(first, o, "onHTTPStatus", {"s"}, std::string(o) + " status");
    }
    handler(first, "withData", "onData", {"d"}, "withData onData");
    start(twoFrameMovie(first.op(Action::Stop).finish(), Assembler().finish()));
    ScriptEngineContext* e = script();
    ScriptObject* withData = object("withData");
    ScriptObject* plain = object("plain");
    for (int i = 0; i < 2; ++i) {
        qv_scriptObjectRef(e, withData);
        qv_scriptObjectRef(e, plain);
    }
    traces().clear();
    EXPECT_EQ(1, qv_scriptOnHttpLoaded(e, withData, "a=1", 200));
    EXPECT_EQ(1, qv_scriptOnHttpLoaded(e, plain, "a=1&b=two%20words", 200));
    EXPECT_EQ(1, qv_scriptOnHttpLoaded(e, withData, nullptr, 404));
    EXPECT_EQ(1, qv_scriptOnHttpLoaded(e, plain, nullptr, 0));
    tick();
    EXPECT_EQ((std::vector<std::string>{"withData status 200", "withData onData a=1", "plain status 200",
                                        "plain onLoad true", "withData status 404", "withData onData ",
                                        "withData onLoad false", "plain status 0", "plain onLoad false"}),
              traces());
    ScriptValue b = qv_scriptGetOwnProperty(e, plain, "b");
    ASSERT_TRUE(qv_scriptIsText(e, b));
    EXPECT_STREQ("two words", static_cast<const char*>(b));
    EXPECT_EQ(qv_scriptTrue(), qv_scriptGetOwnProperty(e, plain, "loaded"));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGetOwnProperty(e, withData, "loaded"));
}

// Variables text of an object: insertion order, undefined values, "contentType" and
// "__proto__" left out, blanks as '+', nothing else escaped.
TEST_F(LoadsE2eTest, VariablesTextOfAnObject)
{
    Assembler first;
    newObject(first, "o");
    auto set = [&first](const char* name, auto value) {
        first.push("o").op(Action::GetVariable).push(name).push(value).op(Action::SetMember);
    };
    set("a", "x y");
    first.push("o").op(Action::GetVariable).push("b").pushUndefined().op(Action::SetMember);
    set("c", 5);
    set("contentType", "text/plain");
    set("d e", "1&2=3%");
    newObject(first, "empty");
    start(twoFrameMovie(first.op(Action::Stop).finish(), Assembler().finish()));
    ScriptEngineContext* e = script();
    char* text = qv_scriptEncodeVariables(e, &object("o")->props);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("a=x+y&c=5&d+e=1&2=3%", text);
    qv_knlFree(e->allocCtx, text);
    text = qv_scriptEncodeVariables(e, &object("empty")->props);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("", text);
    qv_knlFree(e->allocCtx, text);
}

// Queueing that runs out of memory answers 0 and leaves nothing queued.
TEST_F(LoadsE2eTest, QueueingWithoutMemoryLeavesNothing)
{
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    newObject(first, "a1");
    newObject(first, "a2");
    start(twoFrameMovie(first.op(Action::Stop).finish(), Assembler().finish()));
    ScriptEngineContext* e = script();
    Actor* a = clip("_level0.a");
    KnlAllocTest& t = handle->context->allocTest;
    uint32_t refused = 0;
    for (uint32_t nth = 1; nth <= 8; ++nth) {
        uint32_t before = e->pendingLoadsReady ? typed_list_count(&e->pendingLoads) : 0;
        int16_t mclCount = object("mcl")->refCount;
        int16_t a1Count = object("a1")->refCount;
        t.count = 0;
        t.sticky = 1;
        t.failNth = nth;
        int32_t r[4] = {qv_scriptQueueLoadMovie(e, a, "m.swf", "_self", 0),
                        qv_scriptQueueLoadVariables(vgi(), a, "v.txt", nullptr, 1),
                        qv_scriptQueueLoadClip(e, a, object("mcl"), "c.swf"),
                        qv_scriptQueueSendAndLoad(e, object("a1"), object("a2"), "s.txt", "POST", "x=1")};
        t.failNth = 0;
        uint32_t queued = 0;
        for (int32_t x : r) {
            queued += x == 1 ? 1 : 0;
            refused += x == 0 ? 1 : 0;
        }
        uint32_t after = e->pendingLoadsReady ? typed_list_count(&e->pendingLoads) : 0;
        EXPECT_EQ(before + queued, after) << nth;
        if (r[2] == 0) {
            EXPECT_EQ(mclCount, object("mcl")->refCount) << nth;
        }
        if (r[3] == 0) {
            EXPECT_EQ(a1Count, object("a1")->refCount) << nth;
        }
    }
    EXPECT_GT(refused, 4u);
    qv_scriptIssuePendingLoads(e, 0);
    EXPECT_EQ(0, e->pendingLoadsReady);
}

// Socket events: onConnect then onHTTPStatus (own: with undefined), onData with the text, or
// onXML with a new XML object parsed from it, and onClose.
TEST_F(LoadsE2eTest, SocketEventsStartTheSocketObjectsHandlers)
{
    Assembler first;
    newObject(first, "s1");
    newObject(first, "s2");
    handler(first, "s1", "onConnect", {"ok"}, "s1 connect");
    handler(first, "s1", "onHTTPStatus", {"v"}, "s1 status");
    handler(first, "s1", "onData", {"d"}, "s1 data");
    handler(first, "s2", "onConnect", {"ok"}, "s2 connect");
    handler(first, "s2", "onClose", {}, "s2 close");
    // onXML traces the first child's node name.
    first.push("s2").op(Action::GetVariable).push("onXML");
    Assembler::Label end = first.newLabel();
    first.defineFunction("", {"x"}, end);
    first.push("s2 xml ").push("x").op(Action::GetVariable).push("firstChild").op(Action::GetMember);
    first.push("nodeName").op(Action::GetMember).op(Action::Add2).op(Action::Trace);
    first.bind(end);
    first.op(Action::SetMember);
    start(twoFrameMovie(first.op(Action::Stop).finish(), Assembler().finish()));
    ScriptEngineContext* e = script();
    XmlSocketRecord s1{};
    s1.owner = object("s1");
    XmlSocketRecord s2{};
    s2.owner = object("s2");
    traces().clear();
    EXPECT_EQ(1, qv_scriptOnSocketConnect(e, &s1, 1));
    EXPECT_EQ(1, qv_scriptOnSocketConnect(e, &s2, 0));
    EXPECT_EQ(1, qv_scriptOnSocketData(e, &s1, "hello"));
    EXPECT_EQ(1, qv_scriptOnSocketData(e, &s2, "<greeting a=\"1\"/>"));
    EXPECT_EQ(1, qv_scriptOnSocketClose(e, &s2));
    EXPECT_EQ(1, qv_scriptOnSocketClose(e, &s1));
    tick();
    EXPECT_EQ((std::vector<std::string>{"s1 connect true", "s1 status ", "s2 connect false", "s1 data hello",
                                        "s2 xml greeting", "s2 close"}),
              traces());
}

}  // namespace
