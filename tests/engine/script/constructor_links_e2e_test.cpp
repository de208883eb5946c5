// Objects and their constructors: the constructor link that InstanceOf follows (set when a
// function constructs an object, never on the prototype a function definition makes), the
// __proto__ that construction gives from a prototype that is no object, and getters reached
// through super along a chain of classes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

// name = function () { <body> }, stored as a variable.
void defineVariable(Assembler& a, const char* name, const std::function<void(Assembler&)>& body = {})
{
    a.push(name);
    auto end = a.newLabel();
    a.defineFunction("", {}, end);
    if (body) body(a);
    a.bind(end);
    a.op(Action::SetVariable);
}

void get(Assembler& a, const char* name) { a.push(name).op(Action::GetVariable); }

// <object> instanceof <ctor>, traced.
void traceInstanceOf(Assembler& a, const std::function<void()>& object, const char* ctor)
{
    object();
    get(a, ctor);
    a.op(Action::InstanceOf).op(Action::Trace);
}

// <name>.prototype left on the stack.
void prototypeOf(Assembler& a, const char* name)
{
    get(a, name);
    a.push("prototype").op(Action::GetMember);
}

// sub extends base (the Extends action).
void extend(Assembler& a, const char* sub, const char* base)
{
    get(a, sub);
    get(a, base);
    a.op(Action::Extends);
}

// new <name>() stored in a variable.
void construct(Assembler& a, const char* variable, const char* name)
{
    a.push(variable).push(0).push(name).op(Action::NewObject).op(Action::SetVariable);
}

TEST(ConstructorLinksE2eTest, InstanceOfFollowsTheLinksThatConstructionSets)
{
    scripttest::expectProgramTable({
        {"a definition's prototype was constructed by no function",
         {6, 7},
         [](Assembler& a) {
             // function T() {} trace(T.prototype instanceof T); inst = new T(); trace(inst instanceof T);
             defineVariable(a, "T");
             traceInstanceOf(a, [&] { prototypeOf(a, "T"); }, "T");
             construct(a, "inst", "T");
             traceInstanceOf(a, [&] { get(a, "inst"); }, "T");
         },
         {"false", "true"}},
        {"an instance of a subclass is an instance of its superclass; the superclass's prototype is none",
         {6, 7},
         [](Assembler& a) {
             // function A() {} function B() {} B extends A; inst = new B();
             defineVariable(a, "A");
             defineVariable(a, "B");
             extend(a, "B", "A");
             construct(a, "inst", "B");
             traceInstanceOf(a, [&] { get(a, "inst"); }, "A");
             traceInstanceOf(a, [&] { get(a, "inst"); }, "B");
             // B.prototype was made by Extends with A as its constructor.
             traceInstanceOf(a, [&] { prototypeOf(a, "B"); }, "A");
             traceInstanceOf(a, [&] { prototypeOf(a, "A"); }, "A");
         },
         {"true", "true", "true", "false"}},
        {"a prototype replaced by an instance carries that instance's link",
         {6, 7},
         [](Assembler& a) {
             // function P() {} function Q() {} Q.prototype = new P(); inst = new Q();
             defineVariable(a, "P");
             defineVariable(a, "Q");
             get(a, "Q");
             a.push("prototype").push(0).push("P").op(Action::NewObject).op(Action::SetMember);
             construct(a, "inst", "Q");
             traceInstanceOf(a, [&] { get(a, "inst"); }, "P");
             traceInstanceOf(a, [&] { get(a, "inst"); }, "Q");
             traceInstanceOf(a, [&] { prototypeOf(a, "Q"); }, "P");
         },
         {"true", "true", "true"}},
        {"an object that no function constructed is no instance, whatever its chain holds",
         {7},
         [](Assembler& a) {
             // function P() {} x = {}; x.__proto__ = new P(); trace(x instanceof P);
             defineVariable(a, "P");
             a.push("x").push(0).op(Action::InitObject).op(Action::SetVariable);
             get(a, "x");
             a.push("__proto__").push(0).push("P").op(Action::NewObject).op(Action::SetMember);
             traceInstanceOf(a, [&] { get(a, "x"); }, "P");
             traceInstanceOf(a, [&] { get(a, "x"); }, "Object");
         },
         {"false", "true"}},
    });
}

// A clip of a registered class was constructed by that class: it is an instance of it.
TEST(ConstructorLinksE2eTest, AClipOfARegisteredClassIsAnInstanceOfIt)
{
    Assembler first;
    // function Cls() {} Object.registerClass("Sym", Cls); attachMovie("Sym", "a", 1);
    defineVariable(first, "Cls");
    get(first, "Cls");
    first.push("Sym").push(2);
    get(first, "Object");
    first.push("registerClass").op(Action::CallMethod).op(Action::Pop);
    first.push(1).push("a").push("Sym").push(3).push("attachMovie").op(Action::CallFunction).op(Action::Pop);
    Assembler second;
    // trace(a instanceof Cls); trace(a instanceof Object);
    traceInstanceOf(second, [&] { get(second, "a"); }, "Cls");
    traceInstanceOf(second, [&] { get(second, "a"); }, "Object");
    swftest::Movie m;
    m.version = 7;
    m.add(swftest::defineSprite(5, {swftest::showFrame()}))
        .add(swftest::exportAssets({{5, "Sym"}}))
        .add(swftest::doAction(first.finish()))
        .add(swftest::showFrame())
        .add(swftest::doAction(second.finish()))
        .add(swftest::showFrame());
    EXPECT_EQ((std::vector<std::string>{"true", "true"}), scripttest::swfrunTrace(m, 2));
}

TEST(ConstructorLinksE2eTest, AConstructorsPrototypeThatIsNoObjectStillBecomesTheProto)
{
    scripttest::expectProgramTable({
        {"a number prototype",
         {6, 7},
         [](Assembler& a) {
             // Cl = function () {}; Cl.prototype = 8; c = new Cl(); trace(c.__proto__);
             defineVariable(a, "Cl");
             get(a, "Cl");
             a.push("prototype").push(8).op(Action::SetMember);
             construct(a, "c", "Cl");
             get(a, "c");
             a.push("__proto__").op(Action::GetMember).op(Action::Trace);
             // trace(c instanceof Cl); the object itself still reads as an object.
             traceInstanceOf(a, [&] { get(a, "c"); }, "Cl");
             get(a, "c");
             a.op(Action::TypeOf).op(Action::Trace);
         },
         {"8", "true", "object"}},
    });
}

// Base, Extended extends Base, ExtendedFurther extends Extended: each prototype has a getter x
// (addProperty) that adds its letter to super's x.
TEST(ConstructorLinksE2eTest, AGetterThroughSuperReachesEveryClassOfTheChain)
{
    auto program = [](Assembler& a) {
        struct Level {
            const char* name;
            const char* base;
            const char* letter;
        };
        for (const Level& l : {Level{"Base", nullptr, "B"}, Level{"Extended", "Base", "E"},
                               Level{"ExtendedFurther", "Extended", "F"}}) {
            // Each constructor but Base's calls super(), as compiled classes do.
            defineVariable(a, l.name, [&](Assembler& b) {
                if (l.base) b.push(0).push("super").op(Action::CallFunction).op(Action::Pop);
            });
            if (l.base) extend(a, l.name, l.base);
            // <name>.prototype.addProperty("x", function () { return super.x + letter; }, null);
            a.pushNull();
            auto end = a.newLabel();
            a.defineFunction("", {}, end);
            if (l.base) {
                get(a, "super");
                a.push("x").op(Action::GetMember).push(l.letter).op(Action::Add2);
            } else {
                a.push(l.letter);
            }
            a.op(Action::Return);
            a.bind(end);
            a.push("x").push(3);
            prototypeOf(a, l.name);
            a.push("addProperty").op(Action::CallMethod).op(Action::Pop);
        }
        // o = new ExtendedFurther(); trace(o.x); trace(o.x); e = new Extended(); trace(e.x);
        construct(a, "o", "ExtendedFurther");
        get(a, "o");
        a.push("x").op(Action::GetMember).op(Action::Trace);
        get(a, "o");
        a.push("x").op(Action::GetMember).op(Action::Trace);
        construct(a, "e", "Extended");
        get(a, "e");
        a.push("x").op(Action::GetMember).op(Action::Trace);
    };
    for (uint8_t version : {6, 7}) {
        EXPECT_EQ((std::vector<std::string>{"BEF", "BEF", "BE"}), scripttest::traceProgram(version, program))
            << "SWF " << int(version);
    }
}

}  // namespace
