// The selection of the focused field after a script changes its text, in movies played by the
// headless runner. The stored indices stay as they were until the field is prepared for display
// with its new text, which bounds them by its length; no text change re-applies the selection
// on the spot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

// Frame 1 makes field "tf", focuses it, gives it a long text, selects
// 10..15, then shortens the text to "too short" with `change`; the indices are traced before
// and after the change, and again in frame 2.
swftest::Movie shortenedMovie(const Body& change)
{
    swftest::Movie m;
    m.version = 7;
    const Body indices = [](Assembler& a) { selectionIndices(a); };
    Assembler f1;
    call(f1, "_root", "createTextField", {text("tf"), number(1), number(0), number(0), number(100), number(20)})
        .op(Action::Pop);
    call(f1, "Selection", "setFocus", {var("tf")}).op(Action::Pop);
    get(f1, "tf").push("text").push("Some relatively long text").op(Action::SetMember);
    call(f1, "Selection", "setSelection", {number(10), number(15)}).op(Action::Pop);
    traceValue(f1, "long: ", indices);
    change(f1);
    traceValue(f1, "changed: ", indices);
    traceValue(f1, "text: ", var("tf.text"));
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
    Assembler f2;
    traceValue(f2, "next frame: ", indices);
    f2.op(Action::Stop);
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    return m;
}

TEST(SelectionTextChangeE2eTest, ANewTextBoundsTheSelectionWhenTheFieldIsPrepared)
{
    struct Case {
        const char* name;
        Body change;
    };
    const std::vector<Case> cases = {
        {"text", [](Assembler& a) { get(a, "tf").push("text").push("too short").op(Action::SetMember); }},
        {"htmlText", [](Assembler& a) { get(a, "tf").push("htmlText").push("too short").op(Action::SetMember); }},
        {"replaceText",
         [](Assembler& a) { call(a, "tf", "replaceText", {number(0), number(25), text("too short")}).op(Action::Pop); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((std::vector<std::string>{"long: 10,15", "changed: 10,15", "text: too short", "next frame: 9,9"}),
                  scripttest::swfrunTrace(shortenedMovie(c.change), 2, c.name))
            << c.name;
    }
}

}  // namespace
