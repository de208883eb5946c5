// A bound field that goes lets go of its variable: the binding list of the variable it was
// bound to last (a script renamed it) no longer holds it, and later changes of the variable do
// not reach the freed field.
#include <gtest/gtest.h>

#include "as_assembler.h"
#include "edittext_fixture.h"
#include "typed_list.h"
#include "vhashtable.h"

using namespace edittext;

namespace {

TEST_F(EditTextTest, ARemovedFieldLeavesTheListOfTheVariableItWasRenamedTo)
{
    swftest::Assembler a;
    a.push("t").op(swftest::Action::GetVariable).push("variable").push("w").op(swftest::Action::SetMember);
    a.push("w").push("one").op(swftest::Action::SetVariable);
    play({{"t", 10, 10, 100, 20, 0, "v", "x"}}, a.finish());
    Actor* t = field("t");
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, prepare(t));
    ScriptObject* root = engine->root;
    PropertySlot* slot = vhashtable_Lookup(&root->props, "w");
    ASSERT_NE(nullptr, slot);
    ASSERT_NE(nullptr, slot->boundFields);
    EXPECT_EQ(1u, typed_list_count(slot->boundFields));
    ASSERT_EQ(1, qv_vgiRemoveTextField(vgi, t));
    qva_actorsPoolFreeRemoved(pool);
    EXPECT_EQ(0u, typed_list_count(slot->boundFields));
    // A change of the variable now touches no field (the sanitizer build sees any read).
    EXPECT_EQ(1, qv_scriptSetProperty(engine, root, "w", qv_scriptStrDup(engine->allocCtx, "two")));
}

}  // namespace
