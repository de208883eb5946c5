// The selection of a text field that takes the focus, after the onSetFocus handlers run for it,
// in movies played by the headless runner. When such a handler (the field's own or a Selection
// listener's) ends while the field still holds the focus, the field's stored selection is
// applied again: a range is bounded by the text the handler left, "all" covers that whole text,
// and the caret that the focus left waiting for the pointer is placed there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

// "begin,end" of the focused field's selection.
const Body indices = [](Assembler& a) { selectionIndices(a); };

// l.onSetFocus = function () { body }; Selection.addListener(l);
void addListener(Assembler& a, const std::string& name, const Body& body)
{
    newObject(a, name);
    setHandler(a, name, "onSetFocus", body);
    call(a, "Selection", "addListener", {var(name)}).op(Action::Pop);
}

// Frame 1 makes field "tf" (text "hello") at the stage's corner, where the pointer rests, runs
// `handlers`, adds a last Selection listener that traces the selection, and focuses the field
// (which selects all of it); frame 2 traces the selection again.
swftest::Movie focusMovie(const Body& handlers)
{
    swftest::Movie m;
    m.version = 7;
    Assembler f1;
    call(f1, "_root", "createTextField", {text("tf"), number(1), number(0), number(0), number(100), number(20)})
        .op(Action::Pop);
    get(f1, "tf").push("text").push("hello").op(Action::SetMember);
    handlers(f1);
    addListener(f1, "tracer", [](Assembler& b) { traceValue(b, "after handlers: ", indices); });
    call(f1, "Selection", "setFocus", {var("tf")}).op(Action::Pop);
    traceValue(f1, "focused: ", indices);
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
    Assembler f2;
    traceValue(f2, "next frame: ", indices);
    f2.op(Action::Stop);
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    return m;
}

// Selection.setSelection(1, 4); tf.text = "ab";
void rangeThenShorterText(Assembler& b)
{
    call(b, "Selection", "setSelection", {number(1), number(4)}).op(Action::Pop);
    get(b, "tf").push("text").push("ab").op(Action::SetMember);
}

TEST(FocusSelectionRefreshE2eTest, AnOnSetFocusHandlerEndingReappliesTheFocusedFieldsSelection)
{
    struct Case {
        const char* name;
        Body handlers;
        const char* after;  // the selection once the handlers have run, in frame 1 and frame 2
    };
    const std::vector<Case> cases = {
        // Nothing changed: the caret lands where the pointer rests, at the first character.
        {"own handler, empty", [](Assembler& a) { setHandler(a, "tf", "onSetFocus", [](Assembler&) {}); }, "0,0"},
        {"own handler, range over a shorter text",
         [](Assembler& a) { setHandler(a, "tf", "onSetFocus", rangeThenShorterText); }, "1,2"},
        // Selecting all again and then lengthening the text: all of the new text is selected.
        {"own handler, all over a longer text",
         [](Assembler& a) {
             setHandler(a, "tf", "onSetFocus", [](Assembler& b) {
                 call(b, "Selection", "setFocus", {var("tf")}).op(Action::Pop);
                 get(b, "tf").push("text").push("hello world").op(Action::SetMember);
             });
         },
         "0,11"},
        {"listener, range over a shorter text", [](Assembler& a) { addListener(a, "changer", rangeThenShorterText); },
         "1,2"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Standard error is read too: no assertion line may appear.
        swftest::SwfrunRun run = swftest::swfrunPlay(focusMovie(c.handlers), 2, "_" + std::to_string(i), true);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ((std::vector<std::string>{"focused: 0,5", std::string("after handlers: ") + c.after,
                                            std::string("next frame: ") + c.after}),
                  run.lines)
            << c.name;
    }
}

// Field "tf" (text "hello world", 100 pixels wide, at the stage's corner) has an empty onSetFocus
// handler; the pointer moves right of its text before frame 3 focuses it, and frame 4 traces the
// selection. The caret that the focus leaves waiting is placed under the pointer: after the text.
TEST(FocusSelectionRefreshE2eTest, TheCaretLandsUnderThePointer)
{
    swftest::Movie m;
    m.version = 7;
    Assembler f1;
    call(f1, "_root", "createTextField", {text("tf"), number(1), number(0), number(0), number(100), number(20)})
        .op(Action::Pop);
    get(f1, "tf").push("text").push("hello world").op(Action::SetMember);
    setHandler(f1, "tf", "onSetFocus", [](Assembler&) {});
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame()).add(swftest::showFrame());
    Assembler f3;
    call(f3, "Selection", "setFocus", {var("tf")}).op(Action::Pop);
    m.add(swftest::doAction(f3.finish())).add(swftest::showFrame());
    Assembler f4;
    traceValue(f4, "selection: ", indices);
    f4.op(Action::Stop);
    m.add(swftest::doAction(f4.finish())).add(swftest::showFrame());

    const std::string inputPath =
        ::testing::TempDir() + "focus_refresh_pointer_" + std::to_string(::getpid()) + ".json";
    FILE* f = std::fopen(inputPath.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(R"([{"type": "MouseMove", "pos": [95, 10]}, {"type": "Wait"}])", f);
    std::fclose(f);
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 4, "", true, "--input " + inputPath);
    std::remove(inputPath.c_str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::vector<std::string>{"selection: 11,11"}, run.lines);
}

}  // namespace
