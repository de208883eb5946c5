// MovieClip methods end to end: a movie with a sprite "s" whose frame script calls methods on it,
// played by the player over the test host; the trace lines, the display list and the queued
// loads show what each call did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "qv_scriptActions.h"
#include "qv_scriptEngine.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_events.h"
#include "test_host.h"
#include "test_host_player.h"

using namespace mcscript;

namespace {

// 0xA00000 bytes, which is 10 MiB, are handed to the engine as its whole heap.
constexpr uint32_t kHeapSize = 0xA00000;

// The trace lines are copied here so they survive stop(), which destroys the engine and makes the
// host forget the player.
struct Played {
    std::vector<std::string> traces;
};

// Every start() builds a new movie and engine inside the test's heap. Tests that loop over cases
// call stop() between them.
class MovieClipMethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        heap = std::malloc(kHeapSize);
    }
    void TearDown() override
    {
        // The engine lives inside `heap`, so it must be destroyed before the heap is freed.
        stop();
        std::free(heap);
        testhost_destroy(host);
    }
    void stop()
    {
        // The handle is set to null after destroying, so a later stop() in TearDown does not
        // destroy the same engine twice.
        if (handle != nullptr) {
            qvwi_destroy(handle);
            handle = nullptr;
        }
        testhost_playerForget(host);
    }
    // Sprite 5 (exported as "Sym", two frames, label "lbl" on frame 2) placed as "s"; then the
    // frame script.
    void start(const swftest::Bytes& code, int version, bool tick = true)
    {
        swftest::Movie m;
        m.version = version;
        // Sprite 5 has two frames with "lbl" naming frame 2. This lets gotoAndStop cases see
        // _currentframe move from 1 to 2.
        m.add(swftest::defineSprite(5, {swftest::showFrame(), swftest::frameLabel("lbl"), swftest::showFrame()}));
        m.add(swftest::exportAssets({{5, "Sym"}}));
        swftest::Place p = swftest::Place::character(5, 1);
        p.name = "s";
        // The sprite is placed at depth 1 of the root with the name "s", so its path is
        // "_level0.s".
        m.add(swftest::placeObject2(p, version));
        m.add(swftest::doAction(code)).add(swftest::showFrame());
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        // One timer event plays frame 1, which runs the frame script. Without it, work the script
        // queued is still pending.
        if (tick) {
            qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0);
        }
    }
    Played play(const swftest::Bytes& code, int version)
    {
        start(code, version);
        // The traces are copied before stop() for the reason given on Played.
        Played p{testhost_player(host).traces};
        stop();
        return p;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
};

// trace(s.method(args...)) then stop.
swftest::Bytes callOnS(const std::string& method, const std::vector<Body>& args)
{
    Assembler a;
    call(a, "s", method, args).op(Action::Trace);
    a.op(Action::Stop);
    return a.finish();
}

// s.method(args...); then trace(path.member)
Body callThenShow(const std::string& method, const std::vector<Body>& args, const std::string& path,
                  const std::string& member)
{
    return [=](Assembler& a) {
        call(a, "s", method, args).op(Action::Pop);
        // Members whose name starts with "get" (getDepth) are called as methods; any other member
        // is read as a property.
        if (member.rfind("get", 0) == 0) {
            call(a, path, member).op(Action::Trace);
        } else {
            get(a, path).push(member).op(Action::GetMember).op(Action::Trace);
        }
    };
}

swftest::Bytes script(const Body& body)
{
    Assembler a;
    body(a);
    a.op(Action::Stop);
    return a.finish();
}

// Each case calls one method on "s" and traces what it gave or what it changed.
TEST_F(MovieClipMethodsTest, MethodsTable)
{
    // Worked results from the table follow. gotoAndStop(0) leaves frame 1. A text of digits
    // selects that frame. getDepth of depth 1 traces -16383 (1 − 16384). attachMovie needs a depth
    // argument and gives undefined without one. duplicateMovieClip puts the copy beside s under
    // _level0. A numeric name 12 becomes the text "12". getNextHighestDepth is undefined in SWF 6
    // and 0 in SWF 7.
    const struct {
        const char* what;
        int version;
        swftest::Bytes code;
        std::vector<std::string> lines;
    } cases[] = {
        {"gotoAndStop text digits", 6, script(callThenShow("gotoAndStop", {text("2")}, "s", "_currentframe")), {"2"}},
        {"gotoAndStop label", 6, script(callThenShow("gotoAndStop", {text("lbl")}, "s", "_currentframe")), {"2"}},
        {"gotoAndStop 0", 6, script(callThenShow("gotoAndStop", {number(0)}, "s", "_currentframe")), {"1"}},
        {"gotoAndPlay number", 6, script(callThenShow("gotoAndPlay", {number(2)}, "s", "_currentframe")), {"2"}},
        // Names fold case up to SWF 6; from SWF 7 the capitals name no method.
        {"capitals v6", 6, script(callThenShow("GOTOANDSTOP", {number(2)}, "s", "_currentframe")), {"2"}},
        {"capitals v7", 7, script(callThenShow("GOTOANDSTOP", {number(2)}, "s", "_currentframe")), {"1"}},
        {"hitTest nothing", 6, callOnS("hitTest", {}), {"false"}},
        {"hitTest point of an empty clip", 6, callOnS("hitTest", {number(10), number(10)}), {"false"}},
        {"hitTest the root", 6, callOnS("hitTest", {text("_root")}), {"true"}},
        {"attachMovie two arguments", 6, callOnS("attachMovie", {text("Sym"), text("n")}), {"undefined"}},
        {"attachMovie", 6, callOnS("attachMovie", {text("Sym"), text("n"), number(3)}), {"_level0.s.n"}},
        {"attached depth", 6, script(callThenShow("attachMovie", {text("Sym"), text("n"), number(3)}, "s.n", "getDepth")),
         {"3"}},
        {"duplicateMovieClip", 6, callOnS("duplicateMovieClip", {text("d"), number(5)}), {"_level0.d"}},
        {"createEmptyMovieClip number name", 6, callOnS("createEmptyMovieClip", {number(12), number(7)}),
         {"_level0.s.12"}},
        {"swapDepths to a depth", 6, script(callThenShow("swapDepths", {number(5)}, "s", "getDepth")), {"5"}},
        {"getDepth", 6, callOnS("getDepth", {}), {"-16383"}},
        {"getSWFVersion", 6, callOnS("getSWFVersion", {}), {"6"}},
        {"getNextHighestDepth v6", 6, callOnS("getNextHighestDepth", {}), {"undefined"}},
        {"getNextHighestDepth v7", 7, callOnS("getNextHighestDepth", {}), {"0"}},
        {"valueOf", 6, callOnS("valueOf", {}), {"_level0.s"}},
        {"createTextField five arguments", 6,
         callOnS("createTextField", {text("t"), number(1), number(2), number(3), number(4)}), {"undefined"}},
    };
    for (const auto& c : cases) {
        // Each case plays its own fresh movie at its version, so no case sees another's changes.
        EXPECT_EQ(c.lines, play(c.code, c.version).traces) << c.what;
    }
}

// startDrag: no arguments or one drag unconstrained; two to four arguments start no drag; five
// put the bounds in order.
TEST_F(MovieClipMethodsTest, StartDragTakesNoneOneOrFiveArguments)
{
    // Pushes true as startDrag's first argument.
    Body yes = [](Assembler& a) { a.push(true); };
    // The five-argument case passes 50, 40, 10, 20 and expects x1=10, y1=20, x2=50, y2=40. The two
    // x values and the two y values are each put in ascending order.
    const struct {
        std::vector<Body> args;
        bool dragging;
        bool constrained;
        int16_t bounds[4];
    } cases[] = {
        {{}, true, false, {0, 0, 0, 0}},
        {{yes}, true, false, {0, 0, 0, 0}},
        {{yes, number(1), number(2), number(3)}, false, false, {0, 0, 0, 0}},
        {{yes, number(50), number(40), number(10), number(20)}, true, true, {10, 20, 50, 40}},
    };
    for (const auto& c : cases) {
        Assembler a;
        call(a, "s", "startDrag", c.args).op(Action::Pop).op(Action::Stop);
        start(a.finish(), 6);
        ActorsPool* pool = handle->player->pool;
        std::string label = std::to_string(c.args.size()) + " arguments";
        // A drag counts only when the dragged actor is the root's first actor, which is s.
        EXPECT_EQ(c.dragging, pool->dragActor != nullptr && pool->dragActor == pool->rootFirst) << label;
        if (c.constrained) {
            EXPECT_EQ(1, pool->dragConstrained) << label;
            EXPECT_EQ(c.bounds[0], pool->dragBounds.x1) << label;
            EXPECT_EQ(c.bounds[1], pool->dragBounds.y1) << label;
            EXPECT_EQ(c.bounds[2], pool->dragBounds.x2) << label;
            EXPECT_EQ(c.bounds[3], pool->dragBounds.y2) << label;
        }
        stop();
    }
}

// loadMovie and loadVariables queue a load of the clip with the method's code.
TEST_F(MovieClipMethodsTest, LoadsAreQueuedForTheClip)
{
    // "POST" gives method 2 and "get" gives 0. A number where the URL belongs queues no load.
    const struct {
        const char* method;
        std::vector<Body> args;
        bool queued;
        uint32_t kind;
        uint8_t post;
    } cases[] = {
        {"loadMovie", {text("m.swf"), text("POST")}, true, LOAD_KIND_MOVIE, 2},
        {"loadVariables", {number(5)}, false, 0, 0},
        {"loadVariables", {text("v.txt"), text("get")}, true, LOAD_KIND_VARIABLES, 0},
    };
    for (const auto& c : cases) {
        Assembler a;
        call(a, "s", c.method, c.args).op(Action::Pop).op(Action::Stop);
        start(a.finish(), 6, false);  // the next frame step would issue the loads
        ScriptEngineContext* e = handle->player->script;
        // The pending list is read only when pendingLoadsReady is set; otherwise it is treated as
        // holding nothing.
        uint32_t n = e->pendingLoadsReady ? typed_list_count(&e->pendingLoads) : 0;
        ASSERT_EQ(c.queued ? 1u : 0u, n) << c.method;
        if (c.queued) {
            auto* load = static_cast<PendingLoad*>(typed_list_getAt(&e->pendingLoads, 0));
            EXPECT_EQ(c.kind, load->kind) << c.method;
            EXPECT_EQ(c.post, load->method) << c.method;
            EXPECT_STREQ("_level0.s", load->targetPath) << c.method;
        }
        stop();
    }
}

// getBounds of a clip without content is all zeros, in the documented key order; a point
// through localToGlobal of an untransformed clip keeps its value.
TEST_F(MovieClipMethodsTest, BoundsAndPoints)
{
    Assembler a;
    // "b" is pushed before the call, so SetVariable finds the name beneath getBounds' result.
    a.push("b");
    call(a, "s", "getBounds");
    a.op(Action::SetVariable);
    traceValue(a, "", [](Assembler& c) {
        get(c, "b").push("xMin").op(Action::GetMember).push(",").op(Action::Add2);
        get(c, "b").push("xMax").op(Action::GetMember).op(Action::Add2).push(",").op(Action::Add2);
        get(c, "b").push("yMin").op(Action::GetMember).op(Action::Add2).push(",").op(Action::Add2);
        get(c, "b").push("yMax").op(Action::GetMember).op(Action::Add2);
    });
    // InitObject takes the pair count 2 from the top of the stack, giving {x:7, y:9}.
    a.push("p").push("x").push(7).push("y").push(9).push(2).op(Action::InitObject).op(Action::SetVariable);
    call(a, "s", "localToGlobal", {var("p")}).op(Action::Pop);
    traceValue(a, "", [](Assembler& c) {
        get(c, "p").push("x").op(Action::GetMember).push(",").op(Action::Add2);
        get(c, "p").push("y").op(Action::GetMember).op(Action::Add2);
    });
    a.op(Action::Stop);
    Played p = play(a.finish(), 6);
    EXPECT_EQ((std::vector<std::string>{"0,0,0,0", "7,9"}), p.traces);
}

// gotoAndStop with an empty Array fails the call, which ends the script.
TEST_F(MovieClipMethodsTest, GotoWithAnEmptyArrayFailsTheCall)
{
    Assembler a;
    trace(a, "before");
    // An Array with zero elements.
    a.push("arr").push(0).op(Action::InitArray).op(Action::SetVariable);
    call(a, "s", "gotoAndStop", {var("arr")}).op(Action::Pop);
    trace(a, "after");
    Played p = play(a.finish(), 6);
    // "after" is never traced because the failed call ends the block.
    EXPECT_EQ((std::vector<std::string>{"before"}), p.traces);
}

// A name that is no method: the clip's member function of that name is queued as a method
// call (answer 2); with no such member the answer is 3.
TEST_F(MovieClipMethodsTest, OtherNamesCallTheClipsMemberFunction)
{
    Assembler a;
    setHandler(a, "s", "spin", [](Assembler& b) { traceValue(b, "spin ", var("n")); }, {"n"});
    a.op(Action::Stop);
    start(a.finish(), 6);
    ScriptEngineContext* e = handle->player->script;
    Actor* s = handle->player->pool->rootFirst;
    ASSERT_NE(nullptr, s);
    // The frame script's own trace lines are dropped, so only the queued call's output is
    // compared.
    testhost_player(host).traces.clear();
    ScriptValue arg = qv_scriptNewNumber(e, 4);
    ScriptValue args[1] = {arg};
    ScriptValue out = qv_scriptUndefined();
    // The queue must be chosen before the call, because NATIVE_QUEUED means the call went into the
    // current queue, and ProcessRun runs it later.
    e->currentQueue = &e->queue2;
    EXPECT_EQ(NATIVE_QUEUED, qv_scriptCallMovieClipMethod(e, s->scriptObject, s, "spin", 1, args, &out));
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallMovieClipMethod(e, s->scriptObject, s, "nothing", 1, args, &out));
    // The test drops its own reference to the number before the queued call runs.
    qv_scriptReleaseValue(e, arg);
    // Running the queue calls spin with n = 4 and traces "spin 4".
    ASSERT_EQ(1, qv_scriptProcessRun(e, 1, 1));
    EXPECT_EQ((std::vector<std::string>{"spin 4"}), testhost_player(host).traces);
}

// An attached clip of an exported symbol takes the class registered for it and the init
// object's members (undefined values and __proto__ skipped).
TEST_F(MovieClipMethodsTest, InitAttachedClipSetsTheClassAndCopiesTheInitObject)
{
    Assembler a;
    auto end = a.newLabel();
    a.defineFunction("Cls", {}, end);
    a.bind(end);
    call(a, "Object", "registerClass", {text("Sym"), var("Cls")}).op(Action::Pop);
    // The init object is {a: 1, u: undefined}, built from two pairs.
    a.push("init").push("a").push(1).push("u").pushUndefined().push(2).op(Action::InitObject);
    a.op(Action::SetVariable).op(Action::Stop);
    start(a.finish(), 6);
    ScriptEngineContext* e = handle->player->script;
    Actor* s = handle->player->pool->rootFirst;
    ASSERT_NE(nullptr, s);
    ScriptObject* self = s->scriptObject;
    ScriptObject* root = e->root;
    auto* init = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e, root, "init"));
    ScriptValue cls = qv_scriptGetOwnProperty(e, root, "Cls");
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e, init));
    ASSERT_EQ(VT_FUNCTION, qv_scriptValueType(e, cls));
    // The clip is initialized directly, as if it had just been attached, with the root's init
    // object.
    ASSERT_EQ(1, qv_scriptInitAttachedClip(e, s, self, init));
    EXPECT_EQ(cls, qv_scriptGetOwnProperty(e, self, "__constructor__"));
    auto* fn = static_cast<ScriptFunction*>(cls);
    // The clip's __proto__ must be the very value stored in the class function's "prototype"
    // property.
    EXPECT_EQ(vhashtable_Lookup(&fn->props, "prototype")->value, qv_scriptGetOwnProperty(e, self, "__proto__"));
    ScriptValue copied = qv_scriptGetOwnProperty(e, self, "a");
    ASSERT_EQ(VT_NUMBER, qv_scriptValueType(e, copied));
    EXPECT_EQ(1.0, qv_scriptNumberOf(copied));
    // A member whose value is undefined is not copied, so no "u" entry exists at all.
    EXPECT_EQ(nullptr, vhashtable_Lookup(&self->props, "u"));
    EXPECT_EQ(cls, s->classFunction);
}

}  // namespace
