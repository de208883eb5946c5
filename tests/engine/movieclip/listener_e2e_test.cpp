// Listeners and input broadcast end to end: a movie played by the player over the test host
// gets key and pointer events through the engine's entry points; the trace lines show what the
// Key and Mouse listeners, Key.isDown and Key.getCode saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "qv_scriptActions.h"
#include "qv_scriptEngine.h"
#include "qv_scriptListeners.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_events.h"
#include "test_host.h"
#include "test_host_player.h"

using namespace mcscript;

namespace {

constexpr uint32_t kHeapSize = 0xA00000;
// Key word of the host's key events: key code in the high byte, character in the low byte.
constexpr uintptr_t kKeyLeft = 0x2500;
constexpr uintptr_t kKeyA = 0x4161;

class ListenerE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    // Plays frame 1 of a one-frame movie whose frame script is `code` (the movie stops there).
    void start(const swftest::Bytes& code, int version = 6)
    {
        swftest::Movie m;
        m.version = version;
        m.add(swftest::doAction(code)).add(swftest::showFrame());
        start(m);
    }
    void start(const swftest::Movie& m)
    {
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        tick();
    }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    void key(uint32_t type, uintptr_t word, const char* text = "")
    {
        qvwi_sendEvent(handle, type, word, reinterpret_cast<uintptr_t>(text), 0);
        tick();
    }
    void pointer(uint32_t kind)
    {
        qvwi_sendEvent(handle, SWF_EVENT_POINTER, kind, 10, 20);
        tick();
    }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    ScriptEngineContext* script() { return handle->player->script; }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
};

// Frame script: gives the object `name` (made when `make`) a handler that traces its name, the
// key code and whether Key.isDown sees the key, and adds it to Key.
void keyListener(Assembler& a, const std::string& name, const std::string& handler, bool make = true)
{
    if (make) {
        newObject(a, name);
    }
    setHandler(a, name, handler, [name, handler](Assembler& b) {
        traceValue(b, name + " " + handler + " ", [](Assembler& c) {
            call(c, "Key", "getCode");
            c.push(" ").op(Action::Add2);
            call(c, "Key", "isDown", {number(37)});
            c.op(Action::Add2);
        });
    });
    call(a, "Key", "addListener", {var(name)}).op(Action::Pop);
}

TEST_F(ListenerE2eTest, KeyListenersHearDownAndUpInTheOrderAdded)
{
    Assembler a;
    keyListener(a, "first", "onKeyDown");
    keyListener(a, "second", "onKeyDown");
    keyListener(a, "first", "onKeyUp", false);  // the same object again: still one entry
    a.op(Action::Stop);
    start(a.finish());
    traces().clear();
    key(SWF_EVENT_KEY_DOWN, kKeyLeft);
    key(SWF_EVENT_KEY_UP, kKeyLeft);
    EXPECT_EQ((std::vector<std::string>{"first onKeyDown 37 true", "second onKeyDown 37 true",
                                        "first onKeyUp 37 false"}),
              traces());
}

TEST_F(ListenerE2eTest, KeyStateFollowsTheEvents)
{
    start(Assembler().op(Action::Stop).finish());
    ScriptEngineContext* e = script();
    key(SWF_EVENT_KEY_DOWN, kKeyA, "a");
    EXPECT_EQ(1, qv_scriptKeyIsDown(e, 0x41));
    EXPECT_EQ(1, qv_scriptKeyIsDown(e, 321));  // only the low 8 bits select the key
    EXPECT_EQ(0x41u, qv_scriptKeyCodeOf(e->lastKey));
    EXPECT_EQ(0x61u, qv_scriptKeyAsciiOf(e->lastKey));
    EXPECT_EQ(0x34u, qv_scriptKeyCodeOf(0x12345678u));
    EXPECT_EQ(0x56u, qv_scriptKeyAsciiOf(0x12345678u));
    key(SWF_EVENT_KEY_UP, kKeyA, "a");
    EXPECT_EQ(0, qv_scriptKeyIsDown(e, 0x41));
    EXPECT_EQ(0x41u, qv_scriptKeyCodeOf(e->lastKey));  // getCode still reports the released key
    // Code 1 is the pointer button: down while pressed or dragged pressed.
    const struct {
        uint32_t kind;
        int down;
    } pointerCases[] = {{SWF_QUEUE_POINTER_DOWN, 1}, {SWF_QUEUE_POINTER_DRAG, 1}, {SWF_QUEUE_POINTER_UP, 0}};
    for (const auto& c : pointerCases) {
        pointer(c.kind);
        EXPECT_EQ(c.down, qv_scriptKeyIsDown(e, 1)) << "pointer kind " << c.kind;
    }
}

TEST_F(ListenerE2eTest, TheKeyEventTextIsTheHandlersArgument)
{
    Assembler a;
    newObject(a, "l");
    setHandler(
        a, "l", "onKeyDown",
        [](Assembler& b) {
            traceValue(b, "arg ", var("k"));
            traceValue(b, "count ", [](Assembler& c) { get(c, "arguments").push("length").op(Action::GetMember); });
        },
        {"k"});
    call(a, "Key", "addListener", {var("l")}).op(Action::Pop).op(Action::Stop);
    start(a.finish());
    traces().clear();
    key(SWF_EVENT_KEY_DOWN, kKeyA, "a");
    key(SWF_EVENT_KEY_DOWN, kKeyLeft, "");
    EXPECT_EQ((std::vector<std::string>{"arg a", "count 1", "arg ", "count 0"}), traces());
}

// A listener removed by an earlier listener's handler still gets the event being broadcast (its
// call was queued with the others) but not the next one.
TEST_F(ListenerE2eTest, MouseListenerRemovedInsideACallbackMissesOnlyLaterEvents)
{
    Assembler a;
    newObject(a, "a");
    newObject(a, "b");
    setHandler(a, "a", "onMouseDown", [](Assembler& b) {
        trace(b, "a down");
        traceValue(b, "removed ", [](Assembler& c) { call(c, "Mouse", "removeListener", {var("b")}); });
    });
    setHandler(a, "b", "onMouseDown", [](Assembler& b) { trace(b, "b down"); });
    setHandler(a, "a", "onMouseUp", [](Assembler& b) { trace(b, "a up"); });
    setHandler(a, "b", "onMouseUp", [](Assembler& b) { trace(b, "b up"); });
    call(a, "Mouse", "addListener", {var("a")}).op(Action::Pop);
    call(a, "Mouse", "addListener", {var("b")}).op(Action::Pop);
    a.op(Action::Stop);
    start(a.finish());
    traces().clear();
    pointer(SWF_QUEUE_POINTER_DOWN);
    pointer(SWF_QUEUE_POINTER_UP);
    EXPECT_EQ((std::vector<std::string>{"a down", "removed true", "b down", "a up"}), traces());
}

// A method value as a listener's handler runs its native when its call is reached, on the
// listener: an array listener whose onKeyDown is another array's push gets the key text.
TEST_F(ListenerE2eTest, AMethodValueAsAHandlerRunsOnTheListener)
{
    Assembler a;
    a.push("l").push("x").push(1).op(Action::InitArray).op(Action::SetVariable);
    a.push("s").push("q").push(1).op(Action::InitArray).op(Action::SetVariable);
    get(a, "l").push("onKeyDown");
    get(a, "s").push("push").op(Action::GetMember);
    a.op(Action::SetMember);
    call(a, "Key", "addListener", {var("l")}).op(Action::Pop);
    newObject(a, "m");
    setHandler(a, "m", "onKeyDown", [](Assembler& b) {
        traceValue(b, "l ", var("l"));
        traceValue(b, "s ", var("s"));
    });
    call(a, "Key", "addListener", {var("m")}).op(Action::Pop).op(Action::Stop);
    start(a.finish());
    traces().clear();
    key(SWF_EVENT_KEY_DOWN, kKeyA, "a");
    EXPECT_EQ((std::vector<std::string>{"l x,a", "s q"}), traces());
}

// The listener methods' answers for values that are no listeners.
TEST_F(ListenerE2eTest, RemovingWhatWasNeverAddedAndOtherMethods)
{
    Assembler a;
    newObject(a, "o");
    traceValue(a, "mouse remove ", [](Assembler& c) { call(c, "Mouse", "removeListener", {var("o")}); });
    traceValue(a, "key remove ", [](Assembler& c) { call(c, "Key", "removeListener", {text("o")}); });
    traceValue(a, "accessible ", [](Assembler& c) { call(c, "Key", "isAccessible"); });
    traceValue(a, "isDown ", [](Assembler& c) { call(c, "Key", "isDown"); });
    // SWF 6 shows undefined as an empty text.
    traceValue(a, "add ", [](Assembler& c) { call(c, "Key", "addListener", {number(3)}); });
    trace(a, "before stage");
    // A Stage listener that is not listed fails the call: the rest of the block does not run.
    call(a, "Stage", "removeListener", {var("o")}).op(Action::Pop);
    trace(a, "not reached");
    start(a.finish());
    EXPECT_EQ((std::vector<std::string>{"mouse remove false", "key remove false", "accessible true",
                                        "isDown false", "add ", "before stage"}),
              traces());
}

// Clip events queued for a sprite the way the display list queues them: onPress runs the
// clip's function with `this` the clip; onKeyDown reaches only the clip designated for keys, with
// the key's text as its argument (the focused actor).
TEST_F(ListenerE2eTest, PressAndKeyEventsRunTheClipsHandlers)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    m.add(swftest::placeObject2(p, 6));
    Assembler a;
    get(a, "s").push("who").push("s").op(Action::SetMember);
    setHandler(a, "s", "onPress", [](Assembler& b) {
        traceValue(b, "press ", [](Assembler& c) { get(c, "this").push("who").op(Action::GetMember); });
    });
    setHandler(a, "s", "onKeyDown", [](Assembler& b) { traceValue(b, "key ", var("k")); }, {"k"});
    a.op(Action::Stop);
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    start(m);
    ScriptEngineContext* e = script();
    ActorsPool* pool = handle->player->pool;
    Actor* s = pool->rootFirst;
    ASSERT_NE(nullptr, s);
    traces().clear();
    PlayerEvent event{};
    event.kind = SWF_QUEUE_KEY_DOWN;
    std::snprintf(event.text, sizeof event.text, "%s", "x");
    const struct {
        int32_t kind;
        Actor* keyClip;
        std::vector<std::string> lines;
    } cases[] = {
        {11, nullptr, {"press s"}},
        {4, nullptr, {}},      // no key clip
        {4, s, {"key x"}},     // the key clip
    };
    for (const auto& c : cases) {
        traces().clear();
        pool->focusActor = c.keyClip;
        e->currentQueue = &e->queue2;
        ASSERT_EQ(1, qv_scriptQueueClipEvent(e, s, &event, c.kind));
        ASSERT_EQ(1, qv_scriptProcessRun(e, 1, 1));
        EXPECT_EQ(c.lines, traces()) << "kind " << c.kind;
    }
    pool->focusActor = nullptr;
}

// An IME composition reaches the IME listeners with the composed double-byte character as a
// UTF-8 text.
TEST_F(ListenerE2eTest, ImeCompositionPassesTheCharacterAsUtf8)
{
    Assembler a;
    newObject(a, "ime");
    setHandler(
        a, "ime", "onIMEComposition",
        [](Assembler& b) {
            traceValue(b, "composed ", var("c"));
            traceValue(b, "length ", [](Assembler& c) { get(c, "c").push("length").op(Action::GetMember); });
        },
        {"c"});
    a.op(Action::Stop);
    start(a.finish());
    ScriptEngineContext* e = script();
    auto* listener = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e, e->root, "ime"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e, listener));
    ASSERT_EQ(1, qv_scriptAddListener(e, listener, LISTENER_IME));
    traces().clear();
    PlayerEvent composition{};
    composition.kind = 15;
    composition.value = 0xB0A1;  // CP949 B0 A1
    e->currentQueue = &e->queue2;
    ASSERT_EQ(1, qv_scriptBroadcastInputEvent(e, &composition));
    ASSERT_EQ(1, qv_scriptProcessRun(e, 1, 1));
    // One character (UTF-8 EA B0 80 in the script); trace hands texts to the host in the
    // console's code page again.
    EXPECT_EQ((std::vector<std::string>{"composed \xB0\xA1", "length 1"}), traces());
    EXPECT_EQ(0, qv_scriptAddListener(e, listener, 5));  // no such list
}

// An ExtendedEvents event object lists a listener once per addListener; removeListener takes
// one entry away.
TEST_F(ListenerE2eTest, ExtendedEventsListsEveryAdd)
{
    Assembler a;
    newObject(a, "o");
    for (int i = 0; i < 2; ++i) {
        get(a, "o").push(1);
        get(a, "ExtendedEvents").push("ping").op(Action::GetMember);
        a.push("addListener").op(Action::CallMethod).op(Action::Pop);
    }
    a.op(Action::Stop);
    start(a.finish());
    ScriptEngineContext* e = script();
    auto* events = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e, e->global, "ExtendedEvents"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e, events));
    auto* ping = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e, events, "ping"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e, ping));
    ASSERT_NE(nullptr, ping->native);
    EXPECT_EQ(2u, typed_list_count(static_cast<TypedList*>(ping->native)));
    ScriptValue o = qv_scriptGetOwnProperty(e, e->root, "o");
    ScriptValue out = qv_scriptUndefined();
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallExtendedEventsMethod(e, ping, "removeListener", 1, &o, &out));
    EXPECT_EQ(1u, typed_list_count(static_cast<TypedList*>(ping->native)));
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallExtendedEventsMethod(e, ping, "broadcast", 1, &o, &out));
}

}  // namespace
