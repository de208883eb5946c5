// createTextField from a movie's script: the field appears at its script depth with its
// position, takes a text and an autoSize mode through its properties and is found by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../vgi_clips/vgi_fixture.h"
#include "as_assembler.h"

using namespace vgitest;
using swftest::Action;
using swftest::Assembler;

namespace {

// Builds the script that the e2e test runs. The six call arguments are pushed last first, then
// their count, then the method's target and name. Each later line reads a property of t and traces
// it, giving six trace lines in order.
Bytes createAndShow()
{
    Assembler a;
    // _root.createTextField("t", 5, 10, 20, 100, 30)
    a.push(30).push(100).push(20).push(10).push(5).push("t").push(6);
    // The call's return value is discarded.
    a.push("_root").op(Action::GetVariable).push("createTextField").op(Action::CallMethod).op(Action::Pop);
    a.push("t").op(Action::GetVariable).push("_x").op(Action::GetMember).op(Action::Trace);
    a.push("t").op(Action::GetVariable).push("_y").op(Action::GetMember).op(Action::Trace);
    a.push("t").op(Action::GetVariable).push("text").push("hello").op(Action::SetMember);
    a.push("t").op(Action::GetVariable).push("text").op(Action::GetMember).op(Action::Trace);
    a.push("t").op(Action::GetVariable).push("_name").op(Action::GetMember).op(Action::Trace);
    // Uppercase "CENTER" reads back as "center", and true reads back as "left" (the last two
    // expected traces).
    a.push("t").op(Action::GetVariable).push("autoSize").push("CENTER").op(Action::SetMember);
    a.push("t").op(Action::GetVariable).push("autoSize").op(Action::GetMember).op(Action::Trace);
    a.push("t").op(Action::GetVariable).push("autoSize").push(true).op(Action::SetMember);
    a.push("t").op(Action::GetVariable).push("autoSize").op(Action::GetMember).op(Action::Trace);
    a.op(Action::Stop);
    return a.finish();
}

TEST(TextSvcE2eTest, ACreatedFieldIsPlacedNamedAndTakesItsText)
{
    Movie m = stage();
    m.add(doAction(createAndShow())).add(showFrame());
    Played p(m);
    ASSERT_TRUE(p.ok());
    // The trace order follows the script: _x, _y, text, _name, then the two autoSize reads.
    EXPECT_EQ((std::vector<std::string>{"10", "20", "hello", "t", "center", "left"}), p.traces());
    // The script's depth 5 is offset by QVA_SCRIPT_DEPTH_BASE.
    Actor* field = p.atDepth(5 + QVA_SCRIPT_DEPTH_BASE);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(292u, field->characterType);
    // The 10 and 20 pixel position is stored scaled by kSub.
    EXPECT_EQ(10 * kSub, field->matrix.tx);
    EXPECT_EQ(20 * kSub, field->matrix.ty);
}

}  // namespace
