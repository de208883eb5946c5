// LoadVars and MovieClipLoader end to end: a movie played by the player over the test host
// makes the objects and their handlers; the test calls the class methods between frames as the
// interpreter does, the next frame step issues the queued loads, and the handlers' trace lines
// show what arrived (local files, a reply of a peer on 127.0.0.1, a movie loaded into a clip or
// a level).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "local_server.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoadVars.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceVars.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swfPlayer.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "xml_util.h"
#include "test_host.h"
#include "test_host_net.h"
#include "test_host_player.h"

using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;
using loadstest::LocalServer;

namespace {

constexpr uint32_t kHeapSize = 0xA00000;
constexpr int kMaxTicks = 20;

// obj.method = function(params) { trace(prefix + " " + p1 + " " + p2 ...) }
void handler(Assembler& a, const std::string& obj, const std::string& method, const std::vector<std::string>& params,
             const std::string& prefix)
{
    a.push(obj).op(Action::GetVariable).push(method);
    Assembler::Label end = a.newLabel();
    a.defineFunction("", params, end);
    a.push(prefix);
    for (const std::string& p : params) {
        a.push(" ").op(Action::Add2).push(p).op(Action::GetVariable).op(Action::Add2);
    }
    a.op(Action::Trace);
    a.bind(end);
    a.op(Action::SetMember);
}

// obj.onLoad = function(ok) { trace(prefix + " " + ok + " " + this.v1 + "," + this.v2 ...) }
void onLoadTracing(Assembler& a, const std::string& obj, const std::string& prefix,
                   const std::vector<std::string>& vars)
{
    a.push(obj).op(Action::GetVariable).push("onLoad");
    Assembler::Label end = a.newLabel();
    a.defineFunction("", {"ok"}, end);
    a.push(prefix + " ").push("ok").op(Action::GetVariable).op(Action::Add2).push(" ").op(Action::Add2);
    bool first = true;
    for (const std::string& v : vars) {
        if (!first) {
            a.push(",").op(Action::Add2);
        }
        first = false;
        a.push("this").op(Action::GetVariable).push(v).op(Action::GetMember).op(Action::Add2);
    }
    a.op(Action::Trace);
    a.bind(end);
    a.op(Action::SetMember);
}

void newObject(Assembler& a, const std::string& name, const std::string& ctor = "Object")
{
    a.push(name).push(0).push(ctor).op(Action::NewObject).op(Action::SetVariable);
}

// Sprites "a" and "b" on the root; frame 1 runs `first` and stops.
swftest::Movie clipsMovie(const Bytes& first)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(1, {swftest::showFrame()}));
    for (const char* name : {"a", "b"}) {
        swftest::Place p = swftest::Place::character(1, name[0] == 'a' ? 1 : 2);
        p.name = name;
        m.add(swftest::placeObject2(p, 6));
    }
    m.add(swftest::doAction(first)).add(swftest::showFrame());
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

class LoadVarsE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testnet_reset();
        host = testhost_create();
        heap = std::malloc(kHeapSize);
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
    void start(const Bytes& first)
    {
        movie = swftest::buildMovie(clipsMovie(first));
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        traces().clear();
    }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    // Ticks until `count` trace lines arrived (bounded).
    void tickFor(size_t count)
    {
        for (int i = 0; i < kMaxTicks && traces().size() < count; ++i) {
            tick();
        }
    }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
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
    // The value as a script would trace it ("undefined", "true", "3", a text).
    std::string show(ScriptValue v)
    {
        if (qv_scriptValueType(script(), v) == VT_UNDEFINED) {
            return "undefined";
        }
        char* text = qv_scriptToString(script(), v);
        std::string s = text != nullptr ? text : "<null>";
        qv_knlFree(script()->allocCtx, text);
        return s;
    }
    // Calls a method of a LoadVars or MovieClipLoader object; the result shown as above.
    std::string call(const char* objectName, const char* method, std::vector<ScriptValue> args = {})
    {
        ScriptObject* o = object(objectName);
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = o->classId == CLASS_MOVIECLIPLOADER
                                 ? qv_scriptCallMovieClipLoaderMethod(script(), o, method,
                                                                      static_cast<uint32_t>(args.size()), args.data(),
                                                                      &out)
                                 : qv_scriptCallLoadVarsMethod(script(), o, method,
                                                               static_cast<uint32_t>(args.size()), args.data(), &out);
        EXPECT_EQ(NATIVE_DONE, r) << objectName << "." << method;
        std::string s = show(out);
        if (qv_scriptValueType(script(), out) == VT_OBJECT) {
            auto* p = static_cast<ScriptObject*>(out);
            s = show(qv_scriptGetOwnProperty(script(), p, "bytesLoaded")) + "/" +
                show(qv_scriptGetOwnProperty(script(), p, "bytesTotal"));
        }
        qv_scriptReleaseValue(script(), out);
        return s;
    }
    static ScriptValue text(const char* t) { return const_cast<char*>(t); }
    ScriptValue member(const char* objectName, const char* name)
    {
        return qv_scriptGetOwnProperty(script(), object(objectName), name);
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    Bytes movie;
    EngineHandle* handle = nullptr;
};

TEST_F(LoadVarsE2eTest, LoadOfALocalFileDecodesItsVariablesAndAMissingFileFails)
{
    const std::string vars = "a=1&b=hello%20world&c";
    writeFile("vars.txt", vars);
    Assembler first;
    newObject(first, "lv", "LoadVars");
    newObject(first, "gone", "LoadVars");
    onLoadTracing(first, "lv", "lv", {"a", "b", "c"});
    onLoadTracing(first, "gone", "gone", {"a"});
    start(first.op(Action::Stop).finish());
    // Before any load: no bytes and no total.
    EXPECT_EQ("0", call("lv", "getBytesLoaded"));
    EXPECT_EQ("undefined", call("lv", "getBytesTotal"));
    EXPECT_EQ("false", call("lv", "load"));
    EXPECT_EQ(qv_scriptFalse(), member("lv", "loaded"));
    EXPECT_EQ("true", call("lv", "load", {text("vars.txt")}));
    EXPECT_EQ("true", call("gone", "load", {text("missing.txt")}));
    tickFor(2);
    EXPECT_EQ((std::vector<std::string>{"lv true 1,hello world,", "gone false "}), traces());
    EXPECT_EQ(qv_scriptTrue(), member("lv", "loaded"));
    EXPECT_EQ(qv_scriptFalse(), member("gone", "loaded"));
    const std::string size = std::to_string(vars.size());
    EXPECT_EQ(size, call("lv", "getBytesLoaded"));
    EXPECT_EQ(size, call("lv", "getBytesTotal"));
    // A missing file has no size.
    EXPECT_EQ("0", call("gone", "getBytesLoaded"));
    EXPECT_EQ("undefined", call("gone", "getBytesTotal"));
}

TEST_F(LoadVarsE2eTest, DecodeSetsTextPropertiesAndKeepsNamesAsTheyAre)
{
    Assembler first;
    newObject(first, "lv", "LoadVars");
    start(first.op(Action::Stop).finish());
    EXPECT_EQ("undefined", call("lv", "decode", {text("a=1&b=hello%20world&c&&x%41=%41")}));
    struct Case {
        const char* name;
        const char* value;
    };
    for (const Case& c : {Case{"a", "1"}, Case{"b", "hello world"}, Case{"c", ""}, Case{"x%41", "A"}}) {
        ScriptValue v = member("lv", c.name);
        ASSERT_EQ(VT_TEXT, qv_scriptValueType(script(), v)) << c.name;
        EXPECT_STREQ(c.value, static_cast<const char*>(v)) << c.name;
    }
    // No argument or a number: nothing.
    EXPECT_EQ("undefined", call("lv", "decode"));
    ScriptValue n = qv_scriptNewNumber(script(), 5);
    EXPECT_EQ("undefined", call("lv", "decode", {n}));
    qv_scriptReleaseValue(script(), n);
}

// The reply of a peer is decoded into the target; the body is the sender's variables and the
// target's extra header lines go with it (one line per name).
TEST_F(LoadVarsE2eTest, SendAndLoadPostsTheVariablesAndDecodesTheReplyIntoTheTarget)
{
    const std::string body = "r=ok&n=2";
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}});
    Assembler first;
    newObject(first, "out", "LoadVars");
    newObject(first, "reply", "LoadVars");
    first.push("out").op(Action::GetVariable).push("x").push("1 2").op(Action::SetMember);
    onLoadTracing(first, "reply", "reply", {"r", "n"});
    start(first.op(Action::Stop).finish());
    EXPECT_EQ("undefined", call("reply", "addRequestHeader", {text("X-A"), text("1")}));
    EXPECT_EQ("undefined", call("reply", "addRequestHeader", {text("X-A"), text("2")}));
    // Headers of the sending object do not go with the target's request.
    EXPECT_EQ("undefined", call("out", "addRequestHeader", {text("X-Out"), text("1")}));
    std::string url = server.url("/echo");
    EXPECT_EQ("true", call("out", "sendAndLoad", {text(url.c_str()), object("reply"), text("POST")}));
    EXPECT_EQ(qv_scriptFalse(), member("reply", "loaded"));
    tickFor(1);
    EXPECT_EQ((std::vector<std::string>{"reply true ok,2"}), traces());
    EXPECT_EQ("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 5\r\nX-A: 2\r\n\r\nx=1+2",
              server.request());
}

TEST_F(LoadVarsE2eTest, SendAndLoadOfALocalFileReadsItWithoutSending)
{
    writeFile("reply.txt", "r=local");
    Assembler first;
    newObject(first, "out", "LoadVars");
    newObject(first, "reply", "LoadVars");
    newObject(first, "plain");
    onLoadTracing(first, "reply", "reply", {"r"});
    start(first.op(Action::Stop).finish());
    // Two arguments: the target must be a LoadVars or XML object.
    EXPECT_EQ("false", call("out", "sendAndLoad", {text("reply.txt"), object("plain")}));
    EXPECT_EQ("false", call("out", "sendAndLoad", {text("reply.txt")}));
    EXPECT_EQ("true", call("out", "sendAndLoad", {text("reply.txt"), object("reply")}));
    tickFor(1);
    EXPECT_EQ((std::vector<std::string>{"reply true local"}), traces());
}

// A second sendAndLoad to a target whose first is still queued replaces it: one reply only.
TEST_F(LoadVarsE2eTest, SecondSendAndLoadToABusyTargetDropsTheFirst)
{
    writeFile("one.txt", "v=1");
    writeFile("two.txt", "v=2");
    Assembler first;
    newObject(first, "out", "LoadVars");
    newObject(first, "reply", "LoadVars");
    onLoadTracing(first, "reply", "reply", {"v"});
    start(first.op(Action::Stop).finish());
    int16_t count = object("reply")->refCount;
    EXPECT_EQ("true", call("out", "sendAndLoad", {text("one.txt"), object("reply"), text("GET")}));
    EXPECT_EQ("true", call("out", "sendAndLoad", {text("two.txt"), object("reply"), text("GET")}));
    EXPECT_EQ(1u, typed_list_count(&script()->pendingLoads));
    EXPECT_EQ(count + 1, object("reply")->refCount);
    tickFor(1);
    tick();
    EXPECT_EQ((std::vector<std::string>{"reply true 2"}), traces());
    EXPECT_EQ(count, object("reply")->refCount);
}

// send has no reply: a bad method or exactly two arguments send nothing; a send to a peer
// that answers is done once, later sends of the same owner, URL and method do nothing.
TEST_F(LoadVarsE2eTest, SendGoesOutOnceAndOnlyWithGetOrPost)
{
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    Assembler first;
    newObject(first, "lv", "LoadVars");
    first.push("lv").op(Action::GetVariable).push("k").push("v").op(Action::SetMember);
    first.push("lv").op(Action::GetVariable).push("contentType").push("text/plain").op(Action::SetMember);
    start(first.op(Action::Stop).finish());
    std::string url = server.url("/s");
    EXPECT_EQ("false", call("lv", "send", {text(url.c_str()), text("_self"), text("PUT")}));
    EXPECT_EQ("false", call("lv", "send", {text(url.c_str()), text("_self")}));
    EXPECT_EQ(nullptr, qva_actorsPoolFindRequestByObject(vgi()->pool, object("lv")));
    EXPECT_EQ("true", call("lv", "send", {text(url.c_str()), text("_self"), text("post")}));
    LoadRequest* r = qva_actorsPoolFindRequestByObject(vgi()->pool, object("lv"));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(9u, r->kind);
    for (int i = 0; i < kMaxTicks && r->state == 0; ++i) {
        tick();
    }
    EXPECT_EQ(2, r->state);
    EXPECT_EQ("POST /s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nk=v",
              server.request());
    EXPECT_EQ("true", call("lv", "send", {text(url.c_str()), text("_self"), text("POST")}));
    EXPECT_EQ(2, r->state);
}

// Header lines of an owner: one line per name; a name replaces the first line it begins.
TEST_F(LoadVarsE2eTest, RequestHeaderLinesKeepOneLinePerName)
{
    Assembler first;
    newObject(first, "lv", "LoadVars");
    newObject(first, "pairs", "Array");
    start(first.op(Action::Stop).finish());
    struct Step {
        const char* name;
        const char* value;
        const char* text;
    };
    const Step steps[] = {
        {"X-A", "1", "X-A: 1\r\n"},
        {"X-B", "b", "X-A: 1\r\nX-B: b\r\n"},
        {"X-A", "2", "X-A: 2\r\nX-B: b\r\n"},
        {"X-B", "", "X-A: 2\r\nX-B: \r\n"},
        // A prefix match: "X" replaces the first line that begins with it.
        {"X", "1", "X: 1\r\nX-B: \r\n"},
    };
    ScriptObject* lv = object("lv");
    for (const Step& s : steps) {
        ASSERT_EQ(1, qv_vgiAddRequestHeader(vgi(), lv, s.name, s.value));
        RequestHeaderBlock* b = qva_actorsPoolFindRequestHeaders(vgi()->pool, lv);
        ASSERT_NE(nullptr, b);
        EXPECT_STREQ(s.text, b->text) << s.name;
    }
    // An Array of three elements adds one pair; its odd element is ignored.
    ScriptObject* pairs = object("pairs");
    ScriptValue args[3] = {text("P"), text("q"), text("R")};
    ScriptValue out = qv_scriptUndefined();
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallArrayMethod(script(), pairs, "push", 3, args, &out));
    qv_scriptReleaseValue(script(), out);
    EXPECT_EQ("undefined", call("lv", "addRequestHeader", {pairs}));
    EXPECT_STREQ("X: 1\r\nX-B: \r\nP: q\r\n", qva_actorsPoolFindRequestHeaders(vgi()->pool, lv)->text);
    // Header lines are found by position; a last line without CR LF ends at the NUL.
    struct Find {
        const char* text;
        const char* name;
        uint32_t position;
        int32_t found;
        uint32_t next;
    };
    for (const Find& f : {Find{"A: 1\r\nB: 2\r\n", "B", 0, 0, 6}, Find{"A: 1\r\nB: 2\r\n", "B", 6, 1, 12},
                          Find{"A: 1\r\nB: 2", "B", 6, 1, 10}, Find{"AB", "ABC", 0, 0, 2},
                          Find{"a: 1\r\n", "A", 0, 0, 6}}) {
        uint32_t next = 0;
        EXPECT_EQ(f.found, qv_vgiFindHeaderLine(f.text, f.name, static_cast<uint32_t>(std::strlen(f.name)),
                                                f.position, &next))
            << f.text << " " << f.name;
        EXPECT_EQ(f.next, next) << f.text << " " << f.name;
    }
}

// A local movie into a clip: onLoadStart, then onLoadComplete, then the loaded movie's own
// frame; the progress comes from the file's size.
TEST_F(LoadVarsE2eTest, LoadClipOfALocalMovieCallsTheListenerInOrder)
{
    Bytes child = childMovie();
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), child));
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    newObject(first, "l");
    for (const char* event : {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"}) {
        handler(first, "l", event, {"t"}, event);
    }
    start(first.op(Action::Stop).finish());
    EXPECT_EQ("undefined", call("mcl", "getProgress", {object("l")}));
    EXPECT_EQ("true", call("mcl", "addListener", {object("l")}));
    EXPECT_EQ("true", call("mcl", "loadClip", {text("child.swf"), text("_level0.a")}));
    tickFor(3);
    // onLoadInit follows the loaded movie's first frame.
    EXPECT_EQ((std::vector<std::string>{"onLoadStart _level0.a", "onLoadComplete _level0.a", "loaded in _level0.a",
                                        "onLoadInit _level0.a"}),
              traces());
    Actor* a = clip("_level0.a");
    EXPECT_EQ(1, a->holdsLoadedMovie);
    ScriptValue target = qv_scriptGetClipObject(script(), a);
    const std::string size = std::to_string(child.size());
    EXPECT_EQ(size + "/" + size, call("mcl", "getProgress", {target}));
    EXPECT_EQ("true", call("mcl", "unloadClip", {target}));
    EXPECT_EQ(0, a->holdsLoadedMovie);
    EXPECT_EQ(nullptr, a->firstChild);
    // Listener and unload arguments of the wrong kind.
    ScriptValue n = qv_scriptNewNumber(script(), 2);
    EXPECT_EQ("false", call("mcl", "addListener", {n}));
    EXPECT_EQ("false", call("mcl", "unloadClip", {object("l")}));
    EXPECT_EQ("true", call("mcl", "removeListener", {object("l")}));
    EXPECT_EQ("false", call("mcl", "removeListener", {object("l")}));
    EXPECT_EQ("false", call("mcl", "loadClip", {n, text("_level0.a")}));
    qv_scriptReleaseValue(script(), n);
}

// onLoadInit reaches the loader that made the load (its own handler, with the loader as this),
// once, and takes the load's reference with it: a later plain load into the same clip tells
// no loader.
TEST_F(LoadVarsE2eTest, OnLoadInitGoesToItsLoaderOnce)
{
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), childMovie()));
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "other.swf"), childMovie()));
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    first.push("mcl").op(Action::GetVariable).push("name").push("A").op(Action::SetMember);
    // mcl.onLoadInit = function(t) { trace(this.name + " init " + t) }
    first.push("mcl").op(Action::GetVariable).push("onLoadInit");
    Assembler::Label end = first.newLabel();
    first.defineFunction("", {"t"}, end);
    first.push("this").op(Action::GetVariable).push("name").op(Action::GetMember).push(" init ").op(Action::Add2);
    first.push("t").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
    first.bind(end).op(Action::SetMember);
    start(first.op(Action::Stop).finish());
    ScriptObject* mcl = object("mcl");
    const int16_t count = mcl->refCount;
    EXPECT_EQ("true", call("mcl", "loadClip", {text("child.swf"), text("_level0.a")}));
    tickFor(2);
    EXPECT_EQ((std::vector<std::string>{"loaded in _level0.a", "A init _level0.a"}), traces());
    EXPECT_EQ(count, mcl->refCount);
    traces().clear();
    ASSERT_EQ(1, qv_vgiLoadMovie(vgi(), clip("_level0.a"), "other.swf", "other.swf"));
    tick();
    tick();
    EXPECT_EQ((std::vector<std::string>{"loaded in _level0.a"}), traces());
    EXPECT_EQ(count, mcl->refCount);
}

TEST_F(LoadVarsE2eTest, LoadClipOfAMissingFileReportsLoadNeverCompleted)
{
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    handler(first, "mcl", "onLoadStart", {"t"}, "start");
    handler(first, "mcl", "onLoadError", {"t", "e"}, "error");
    start(first.op(Action::Stop).finish());
    int16_t count = object("mcl")->refCount;
    EXPECT_EQ("true", call("mcl", "loadClip", {text("missing.swf"), text("_level0.b")}));
    tickFor(2);
    EXPECT_EQ((std::vector<std::string>{"start _level0.b", "error _level0.b LoadNeverCompleted"}), traces());
    EXPECT_EQ(count, object("mcl")->refCount);
}

TEST_F(LoadVarsE2eTest, LoadClipWithANumberLoadsIntoThatLevel)
{
    ASSERT_TRUE(swftest::writeFile(testhost_path(host, "child.swf"), childMovie()));
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    start(first.op(Action::Stop).finish());
    ScriptValue level = qv_scriptNewNumber(script(), 2);
    EXPECT_EQ("true", call("mcl", "loadClip", {text("child.swf"), level}));
    qv_scriptReleaseValue(script(), level);
    tickFor(1);
    // The level's clip is named as loadMovieNum names it, so _level2 reaches it.
    EXPECT_EQ((std::vector<std::string>{"loaded in _level0._level2"}), traces());
    int levels = 0;
    for (Actor* a = handle->player->pool->rootFirst; a != nullptr; a = a->next) {
        levels += a->depth == 1048576 + 2 && a->holdsLoadedMovie == 1 ? 1 : 0;
    }
    EXPECT_EQ(1, levels);
}

// A remote movie: the listener hears onLoadStart, progress, then onLoadComplete before the
// loaded movie's frame runs.
TEST_F(LoadVarsE2eTest, LoadClipOfARemoteMovieReportsProgress)
{
    Bytes child = childMovie();
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(child.size()) + "\r\n\r\n" +
                         std::string(child.begin(), child.end())}});
    Assembler first;
    newObject(first, "mcl", "MovieClipLoader");
    for (const char* event : {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"}) {
        handler(first, "mcl", event, {"t"}, event);
    }
    start(first.op(Action::Stop).finish());
    std::string url = server.url("/child.swf");
    EXPECT_EQ("true", call("mcl", "loadClip", {text(url.c_str()), text("_level0.a")}));
    for (int i = 0; i < kMaxTicks && (traces().empty() || traces().back() != "loaded in _level0.a"); ++i) {
        tick();
    }
    std::vector<std::string> rest;
    for (const std::string& line : traces()) {
        if (line != "onLoadProgress _level0.a") {
            rest.push_back(line);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"onLoadStart _level0.a", "onLoadComplete _level0.a", "loaded in _level0.a",
                                        "onLoadInit _level0.a"}),
              rest);
    EXPECT_EQ("GET /child.swf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", server.request());
}

}  // namespace

namespace {

// XML loads take no count of their own: the one the issuing hands over goes to the reply.
// A local file is parsed at once, a missing one reports onLoad(false), and a remote
// sendAndLoad posts the sender's XML text and parses the reply into the target.
TEST_F(LoadVarsE2eTest, XmlLoadAndSendAndLoadParseTheReplyIntoTheTarget)
{
    writeFile("doc.xml", "<a b=\"1\"/>");
    const std::string reply = "<r v=\"2\"/>";
    LocalServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply}});
    Assembler first;
    newObject(first, "x", "XML");
    newObject(first, "gone", "XML");
    newObject(first, "y", "XML");
    first.push("src").push("<q/>").push(1).push("XML").op(Action::NewObject).op(Action::SetVariable);
    for (const char* name : {"x", "gone", "y"}) {
        first.push(name).op(Action::GetVariable).push("onLoad");
        Assembler::Label end = first.newLabel();
        first.defineFunction("", {"ok"}, end);
        first.push(std::string(name) + " ").push("ok").op(Action::GetVariable).op(Action::Add2);
        first.push(" ").op(Action::Add2).push("this").op(Action::GetVariable).op(Action::Add2).op(Action::Trace);
        first.bind(end);
        first.op(Action::SetMember);
    }
    start(first.op(Action::Stop).finish());
    ScriptEngineContext* e = script();
    std::vector<int16_t> counts;
    for (const char* name : {"x", "gone", "y"}) {
        counts.push_back(object(name)->refCount);
        qv_scriptObjectRef(e, object(name));
        // As the load's issuing leaves it.
        ASSERT_TRUE(qv_scriptSetProperty(e, object(name), "loaded", qv_scriptFalse()));
    }
    EXPECT_EQ(1, qv_vgiXmlLoad(vgi(), object("x"), "doc.xml"));
    EXPECT_EQ(1, qv_vgiXmlLoad(vgi(), object("gone"), "missing.xml"));
    std::string url = server.url("/x");
    EXPECT_EQ(1, qv_vgiXmlSendAndLoad(vgi(), object("y"), url.c_str(), object("src")));
    tickFor(3);
    EXPECT_EQ((std::vector<std::string>{"x true <a b=\"1\"/>", "gone false ", "y true <r v=\"2\"/>"}), traces());
    EXPECT_EQ("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<q/>",
              server.request());
    EXPECT_EQ(nullptr, qva_actorsPoolFindRequestByObject(vgi()->pool, object("y")));
    int i = 0;
    for (const char* name : {"x", "gone", "y"}) {
        EXPECT_EQ(counts[i++], object(name)->refCount) << name;
    }
}

}  // namespace

namespace {

// Running out of memory at any allocation: a header keeps its old text, a load answers 0
// with no request left and the owner's count as it was, or completes as usual.
TEST_F(LoadVarsE2eTest, AllocationFailuresLeaveNoRequestAndNoCount)
{
    writeFile("v.txt", "a=1");
    Assembler first;
    newObject(first, "lv", "LoadVars");
    newObject(first, "mcl", "MovieClipLoader");
    start(first.op(Action::Stop).finish());
    ScriptObject* lv = object("lv");
    ScriptObject* mcl = object("mcl");
    ASSERT_EQ(1, qv_vgiAddRequestHeader(vgi(), lv, "X-A", "1"));
    Actor* b = clip("_level0.b");
    KnlAllocTest& t = handle->context->allocTest;
    uint32_t refused = 0;
    for (uint32_t nth = 1; nth <= 12; ++nth) {
        int16_t lvCount = lv->refCount;
        int16_t mclCount = mcl->refCount;
        const std::string before = qva_actorsPoolFindRequestHeaders(vgi()->pool, lv)->text;
        const std::string value = std::to_string(nth);
        t.count = 0;
        t.sticky = 1;
        t.failNth = nth;
        int32_t header = qv_vgiAddRequestHeader(vgi(), lv, "X-B", value.c_str());
        int32_t load = qv_vgiLoadVarsLoad(vgi(), lv, "v.txt");
        int32_t loadClip = qv_vgiLoadClip(vgi(), mcl, b, "missing.swf");
        t.failNth = 0;
        refused += (header == 0) + (load == 0) + (loadClip == 0);
        EXPECT_EQ(header == 1 ? "X-A: 1\r\nX-B: " + value + "\r\n" : before,
                  qva_actorsPoolFindRequestHeaders(vgi()->pool, lv)->text)
            << nth;
        if (load == 0) {
            EXPECT_EQ(nullptr, qva_actorsPoolFindRequestByObject(vgi()->pool, lv)) << nth;
        }
        EXPECT_EQ(lvCount, lv->refCount) << nth;
        EXPECT_EQ(mclCount, mcl->refCount) << nth;
        for (void* owner : {static_cast<void*>(lv), static_cast<void*>(mcl)}) {
            while (LoadRequest* r = qva_actorsPoolFindRequestByObject(vgi()->pool, owner)) {
                qva_actorsPoolRemoveRequest(vgi()->pool, r);
            }
        }
    }
    EXPECT_GT(refused, 0u);
    tick();
}

}  // namespace
