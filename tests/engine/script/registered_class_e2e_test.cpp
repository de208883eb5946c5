// A clip exported under a name that Object.registerClass bound to a class takes the class's
// prototype before its first frame's code runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;

namespace {

std::vector<std::string> play(const swftest::Movie& movie, int frames)
{
    return scripttest::swfrunTrace(movie, frames);
}

// Frame 1 defines Cls with Cls.prototype.kind = "registered" and, when asked, binds "Sym" to
// it; frame 2 places sprite 5 (exported as "Sym"), whose first frame traces this.kind.
swftest::Movie movie(bool registerIt)
{
    Assembler spriteCode;
    spriteCode.push("this").op(Action::GetVariable).push("kind").op(Action::GetMember).op(Action::Trace);
    Assembler root;
    auto end = root.newLabel();
    root.defineFunction("Cls", {}, end);
    root.bind(end);
    root.push("Cls").op(Action::GetVariable).push("prototype").op(Action::GetMember);
    root.push("kind").push("registered").op(Action::SetMember);
    if (registerIt) {
        root.push("Cls").op(Action::GetVariable).push("Sym").push(2).push("Object").op(Action::GetVariable);
        root.push("registerClass").op(Action::CallMethod).op(Action::Pop);
    }
    swftest::Movie m;
    m.version = 6;
    m.add(swftest::defineSprite(5, {swftest::doAction(spriteCode.finish()), swftest::showFrame()}))
        .add(swftest::exportAssets({{5, "Sym"}}))
        .add(swftest::doAction(root.finish()))
        .add(swftest::showFrame());
    swftest::Place p = swftest::Place::character(5, 1);
    p.name = "s";
    m.add(swftest::placeObject2(p)).add(swftest::showFrame());
    return m;
}

TEST(RegisteredClassE2eTest, AnExportedClipTakesTheRegisteredPrototype)
{
    EXPECT_EQ((std::vector<std::string>{"registered"}), play(movie(true), 2));
    EXPECT_EQ((std::vector<std::string>{"undefined"}), play(movie(false), 2));
}

}  // namespace
