// Small writer-made forms of movies that once crashed or hung the player under the fuzzers or
// the mutation sweep: each plays on in the headless runner with the results a sound movie gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

swftest::Place namedPlace(uint16_t id, uint16_t depth, const std::string& name)
{
    swftest::Place p = swftest::Place::character(id, depth);
    p.name = name;
    return p;
}

Assembler& traceTypeOf(Assembler& a, const std::string& path)
{
    return get(a, path).op(Action::TypeOf).op(Action::Trace);
}

// The timeline puts another sprite at a depth a sprite holds: the new instance gets a clip object
// of its own. (It shared the old one without a count, which went with the old record at the end
// of the frame, and the new clip's events ran with a freed `this`.)
TEST(HostileMoviesE2eTest, ASpriteReplacedOnTheTimelineGetsItsOwnClipObject)
{
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}));
    m.add(swftest::defineSprite(6, {swftest::showFrame()}));
    m.add(swftest::placeObject2(namedPlace(5, 1, "a"), 6)).add(swftest::showFrame());
    swftest::Place b = namedPlace(6, 1, "b");
    b.move = true;
    swftest::ClipAction enter;
    enter.events = swftest::clipevent::EnterFrame;
    Assembler e;
    traceValue(e, "enterFrame ", var("this._name"));
    enter.actions = e.finish();
    b.clipActions = {enter};
    m.add(swftest::placeObject2(b, 6));
    Assembler f2;
    traceTypeOf(f2, "a");
    traceTypeOf(f2, "b");
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    Assembler f3;
    traceValue(f3, "b is ", var("b._name"));
    f3.op(Action::Stop);
    m.add(swftest::doAction(f3.finish())).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 5, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"undefined", "movieclip", "enterFrame b", "b is b", "enterFrame b",
                                        "enterFrame b"}),
              run.lines);
}

// A DefineFunction2 body with `this` in register 1 and `super` in register 2.
Assembler& method2(Assembler& a, const Body& body, const std::vector<std::string>& params = {})
{
    std::vector<Assembler::Param> named;
    for (const std::string& p : params) {
        named.push_back({0, p});
    }
    auto end = a.newLabel();
    a.defineFunction2("", 3, swftest::fn2::PreloadThis | swftest::fn2::PreloadSuper, named, end);
    body(a);
    return a.bind(end);
}

// AS2 classes as the compiler writes them: B extends A, B's constructor calls super(n), its
// method calls super.hello() and reads this; an instance lives in a variable, in _global and
// in the root's onEnterFrame handler, which ends each frame by a throw through super.boom()
// that nothing catches; the classes reach themselves through prototype and constructor links.
// The runner stops at frame 4 of 10, with all of it alive: the teardown frees every object once
// (no report, no leak).
TEST(HostileMoviesE2eTest, AS2ClassesWithSuperAndThisAreTornDownMidRun)
{
    Assembler a;
    // _global.A = function (n) { this.n = n; };  A.prototype.hello = function () { return "A" + this.n; };
    get(a, "_global").push("A");
    function(a, [](Assembler& f) { get(f, "this").push("n"); get(f, "n").op(Action::SetMember); }, {"n"});
    a.op(Action::SetMember);
    get(a, "A").push("prototype").op(Action::GetMember).push("hello");
    function(a, [](Assembler& f) {
        f.push("A");
        get(f, "this").push("n").op(Action::GetMember).op(Action::Add2).op(Action::Return);
    });
    a.op(Action::SetMember);
    // _global.B = function (n) { super(n); this.m = n; };  B extends A;
    get(a, "_global").push("B");
    method2(a, [](Assembler& f) {
        get(f, "n").push(1).pushRegister(2).pushUndefined().op(Action::CallMethod).op(Action::Pop);
        f.pushRegister(1).push("m");
        get(f, "n").op(Action::SetMember);
    }, {"n"});
    a.op(Action::SetMember);
    get(a, "B");
    get(a, "A").op(Action::Extends);
    // B.prototype.hello = function () { return "B" + this.m + super.hello(); };
    get(a, "B").push("prototype").op(Action::GetMember).push("hello");
    method2(a, [](Assembler& f) {
        f.push("B").pushRegister(1).push("m").op(Action::GetMember).op(Action::Add2);
        f.push(0).pushRegister(2).push("hello").op(Action::CallMethod).op(Action::Add2).op(Action::Return);
    });
    a.op(Action::SetMember);
    // A.prototype.boom = function () { throw this; };  B.prototype.boom = function () { super.boom(); };
    get(a, "A").push("prototype").op(Action::GetMember).push("boom");
    function(a, [](Assembler& f) { get(f, "this").op(Action::Throw); });
    a.op(Action::SetMember);
    get(a, "B").push("prototype").op(Action::GetMember).push("boom");
    method2(a, [](Assembler& f) { f.push(0).pushRegister(2).push("boom").op(Action::CallMethod).op(Action::Pop); });
    a.op(Action::SetMember);
    // var b = new B(3); _global.keep = b; trace(b.hello());
    a.push("b").push(3).push(1).push("B").op(Action::NewObject).op(Action::SetVariable);
    get(a, "_global").push("keep");
    get(a, "b").op(Action::SetMember);
    call(a, "b", "hello").op(Action::Trace);
    // onEnterFrame = function () { trace(this.b.hello()); }
    setHandler(a, "_root", "onEnterFrame", [](Assembler& f) {
        call(f, "_root.b", "hello").op(Action::Trace);
        call(f, "_root.b", "boom");  // thrown through super, never caught: the handler ends here
        trace(f, "not reached");
    });
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    for (int i = 1; i < 10; ++i) {
        m.add(swftest::showFrame());
    }
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 4, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"B3A3", "B3A3", "B3A3", "B3A3"}), run.lines);
}

// An exception that an event handler function throws and nothing catches ends that handler
// only: the frame scripts and the handler's later calls still run. (It stayed pending, and every
// later script ended before its first action.)
TEST(HostileMoviesE2eTest, AnUncaughtThrowFromAHandlerEndsThatHandlerOnly)
{
    Assembler a;
    setHandler(a, "_root", "onEnterFrame", [](Assembler& f) {
        trace(f, "enter");
        f.push("boom").op(Action::Throw);
        trace(f, "not reached");
    });
    trace(a, "frame 1");
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(traceBlock("frame 2"))).add(swftest::showFrame());
    Assembler last;
    trace(last, "frame 3").op(Action::Stop);
    m.add(swftest::doAction(last.finish())).add(swftest::showFrame());
    EXPECT_EQ((std::vector<std::string>{"frame 1", "enter", "frame 2", "enter", "frame 3", "enter"}),
              scripttest::swfrunTrace(m, 4));
}

// A caught object thrown again from the catch body of a function: the function's locals (the
// catch variable) go before the caller catches it. (The pending exception held no count, so the
// object went with the catch variable and the caller caught a freed object.)
TEST(HostileMoviesE2eTest, AnObjectRethrownFromACatchOutlivesTheFunctionsLocals)
{
    Assembler a;
    // function g() { try { throw {tag: "obj"}; } catch (e) { throw e; } }
    auto end = a.newLabel();
    a.defineFunction("g", {}, end);
    {
        Assembler::TrySpec t{a.newLabel(), a.newLabel(), a.newLabel(), std::nullopt, "e"};
        a.tryBlock(t);
        a.push("tag").push("obj").push(1).op(Action::InitObject).op(Action::Throw);
        a.bind(t.catchStart);
        get(a, "e").op(Action::Throw);
        a.bind(t.finallyStart).bind(t.end);
    }
    a.bind(end);
    // try { g(); } catch (x) { trace(x.tag); }  then once more, uncaught
    Assembler::TrySpec t{a.newLabel(), a.newLabel(), a.newLabel(), std::nullopt, "x"};
    a.tryBlock(t);
    a.push(0).push("g").op(Action::CallFunction).op(Action::Pop).jump(t.finallyStart);
    a.bind(t.catchStart);
    traceValue(a, "caught ", [](Assembler& f) { get(f, "x").push("tag").op(Action::GetMember); });
    a.bind(t.finallyStart).bind(t.end);
    a.push(0).push("g").op(Action::CallFunction).op(Action::Pop);
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::doAction(traceBlock("next block"))).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 2, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"caught obj", "next block"}), run.lines);
}

// Arrays that hold each other: the text of an array met again inside its own text is empty, so
// each text is made once per path. (Only a nesting depth of 32 cut the loop: four elements
// leading back made 4^16 texts, and the movie hung.)
TEST(HostileMoviesE2eTest, ArraysHoldingEachOtherTurnIntoTextOnce)
{
    Assembler a;
    // a = [1]; b = [a, a, a, a]; a[0] = b; trace(a); trace(b.join("-"));
    a.push("a").push(1).push(1).op(Action::InitArray).op(Action::SetVariable);
    a.push("b");
    for (int i = 0; i < 4; ++i) {
        get(a, "a");
    }
    a.push(4).op(Action::InitArray).op(Action::SetVariable);
    get(a, "a").push(0);
    get(a, "b").op(Action::SetMember);
    get(a, "a").op(Action::Trace);
    call(a, "b", "join", {text("-")}).op(Action::Trace);
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 1, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{",,,", ",,,-,,,-,,,-,,,"}), run.lines);
}


// More holders of one object than a 16-bit count can hold: 65,536 array elements and a variable
// hold {x: 7}; dropping the variable leaves the elements' counts. (The count wrapped, the drop
// took it to 0 and destroyed the object under the elements; the movie read freed records.)
TEST(HostileMoviesE2eTest, AnObjectHeldMoreThanSixtyFiveThousandTimesLivesOn)
{
    constexpr int32_t kHolders = 65536;
    Assembler a;
    a.push("o").push("x").push(7).push(1).op(Action::InitObject).op(Action::SetVariable);
    a.push("arr").push(0).op(Action::InitArray).op(Action::SetVariable);
    a.push("i").push(0).op(Action::SetVariable);
    auto top = a.newLabel();
    auto end = a.newLabel();
    a.bind(top);
    a.push("i").op(Action::GetVariable).push(kHolders).op(Action::Less2).op(Action::Not).ifTrue(end);
    a.push("arr").op(Action::GetVariable).push("i").op(Action::GetVariable);
    a.push("o").op(Action::GetVariable).op(Action::SetMember);
    a.push("i").push("i").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
    a.jump(top).bind(end);
    a.push("o").op(Action::Delete2).op(Action::Pop);
    a.push("arr").op(Action::GetVariable).push(kHolders - 1).op(Action::GetMember).push("x").op(Action::GetMember);
    a.op(Action::Trace);
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    EXPECT_EQ((std::vector<std::string>{"7"}), scripttest::swfrunTrace(m));
}


// A catch into a register past the function's register count keeps nothing: the caught text is
// freed (it leaked at every catch).
TEST(HostileMoviesE2eTest, ACatchIntoARegisterPastTheCountLeaksNothing)
{
    Assembler a;
    auto end = a.newLabel();
    a.defineFunction2("f", 1, 0, {}, end);
    {
        Assembler::TrySpec t{a.newLabel(), a.newLabel(), a.newLabel(), uint8_t{5}, ""};
        a.tryBlock(t);
        a.push("boom").op(Action::Throw);
        a.bind(t.catchStart);
        trace(a, "caught");
        a.bind(t.finallyStart).bind(t.end);
    }
    a.bind(end);
    a.push(0).push("f").op(Action::CallFunction).op(Action::Pop);
    trace(a, "after");
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 1, "", true);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{"caught", "after"}), run.lines);
}

}  // namespace

// A movie whose stage has no size, drawn at low quality: the fitted view of the stage reached past
// the right edge of the frame, and a text field's border and background, drawn in that view as
// aliased lines, were written past the end of the frame buffer.
TEST(HostileMoviesE2eTest, AStageWithoutSizeDrawsNothingPastTheFrame)
{
    for (const char* quality : {"LOW", "HIGH"}) {
        swftest::Movie m;
        m.version = 6;
        m.frame = swftest::pixelRect(0, 0, 0, 0);
        Assembler f1;
        f1.push("_quality").push(quality).op(Action::SetVariable);
        call(f1, "_root", "createTextField", {text("tf"), number(1), number(0), number(0), number(600), number(400)})
            .op(Action::Pop);
        get(f1, "tf").push("border").push(true).op(Action::SetMember);
        get(f1, "tf").push("background").push(true).op(Action::SetMember);
        get(f1, "tf").push("text").push("wide").op(Action::SetMember);
        trace(f1, "drawn").op(Action::Stop);
        m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
        swftest::SwfrunRun run = swftest::swfrunPlay(m, 3, quality, true);
        EXPECT_EQ(0, run.status) << quality;
        EXPECT_EQ((std::vector<std::string>{"drawn"}), run.lines) << quality;
    }
}
