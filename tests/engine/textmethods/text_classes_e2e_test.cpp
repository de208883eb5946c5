// The text classes end to end: frame scripts of a movie with an edit text "field" call the
// Selection, TextField, TextFormat and TextSnapshot methods through the interpreter, over the
// real text-field services and display list; the trace lines show what they answered.
#include "textmethods_fixture.h"

namespace textmethods {
namespace {

using namespace mcscript;
using TextClassesE2e = TextMethodsTest;

// name = new Class();
Assembler& construct(Assembler& a, const std::string& name, const std::string& className)
{
    // NewObject takes the class name from the top of the stack and the argument count (here 0)
    // under it. It leaves the new object above the pushed name, so SetVariable stores the object
    // under that name.
    a.push(name).push(0).push(className).op(Action::NewObject);
    return a.op(Action::SetVariable);
}

// With no focused field every index is -1 and getFocus is null. Focusing "field" selects its whole
// text: 0 to 11 for the 11 characters of "hello world". After setSelection(2, 4) the caret reports
// the end, 4, and focusing null puts the caret back at -1.
TEST_F(TextClassesE2e, SelectionFollowsTheFocusedField)
{
    Assembler a;
    traceValue(a, "begin ", [](Assembler& c) { mcscript::call(c, "Selection", "getBeginIndex"); });
    traceValue(a, "focus ", [](Assembler& c) { mcscript::call(c, "Selection", "getFocus"); });
    // Each call leaves its result on the stack, so a statement-level call pops it to keep the
    // stack balanced for the frame script that follows.
    mcscript::call(a, "Selection", "setFocus", {mcscript::text("field")}).op(Action::Pop);
    traceValue(a, "focus ", [](Assembler& c) { mcscript::call(c, "Selection", "getFocus"); });
    traceValue(a, "all ", [](Assembler& c) {
        mcscript::call(c, "Selection", "getBeginIndex").push(" ").op(Action::Add2);
        mcscript::call(c, "Selection", "getEndIndex").op(Action::Add2);
    });
    mcscript::call(a, "Selection", "setSelection", {number(2), number(4)}).op(Action::Pop);
    traceValue(a, "range ", [](Assembler& c) {
        mcscript::call(c, "Selection", "getBeginIndex").push(" ").op(Action::Add2);
        mcscript::call(c, "Selection", "getEndIndex").op(Action::Add2).push(" ").op(Action::Add2);
        mcscript::call(c, "Selection", "getCaretIndex").op(Action::Add2);
    });
    // The argument builder pushes null itself, because setFocus(null) is the way to take the focus
    // away.
    mcscript::call(a, "Selection", "setFocus", {[](Assembler& c) { c.pushNull(); }}).op(Action::Pop);
    traceValue(a, "focus ", [](Assembler& c) { mcscript::call(c, "Selection", "getFocus"); });
    traceValue(a, "caret ", [](Assembler& c) { mcscript::call(c, "Selection", "getCaretIndex"); });
    // The script goes on the second frame, so it runs only after the field has been drawn.
    start(a, "hello world", 0, true);
    EXPECT_EQ((std::vector<std::string>{"begin -1", "focus null", "focus _level0.field", "all 0 11", "range 2 4 4",
                                        "focus null", "caret -1"}),
              traces());
}

// setTextFormat with one index formats just that character, so only character 3 reads bold.
// replaceText(0, 5) swaps the first five characters. getTextExtent answers an object only when it
// is given a value, and a listener can be removed only once.
TEST_F(TextClassesE2e, FieldFormatsAndTexts)
{
    Assembler a;
    construct(a, "fmt", "TextFormat");
    get(a, "fmt").push("bold").push(true).op(Action::SetMember);
    mcscript::call(a, "field", "setTextFormat", {number(3), var("fmt")}).op(Action::Pop);
    for (int i : {2, 3, 4}) {
        traceValue(a, "bold " + std::to_string(i) + " ", [i](Assembler& c) {
            mcscript::call(c, "field", "getTextFormat", {number(i)}).push("bold").op(Action::GetMember);
        });
    }
    mcscript::call(a, "field", "replaceText", {number(0), number(5), mcscript::text("HELLO")}).op(Action::Pop);
    traceValue(a, "text ", [](Assembler& c) { get(c, "field").push("text").op(Action::GetMember); });
    traceValue(a, "extent ", [](Assembler& c) {
        // Only the type of width is traced, because the real metrics behind it are not fixed by
        // this test.
        mcscript::call(c, "fmt", "getTextExtent", {number(123)}).push("width").op(Action::GetMember).op(Action::TypeOf);
    });
    traceValue(a, "no text ", [](Assembler& c) { mcscript::call(c, "fmt", "getTextExtent").op(Action::TypeOf); });
    newObject(a, "l");
    traceValue(a, "add ", [](Assembler& c) { mcscript::call(c, "field", "addListener", {var("l")}); });
    traceValue(a, "remove ", [](Assembler& c) { mcscript::call(c, "field", "removeListener", {var("l")}); });
    traceValue(a, "again ", [](Assembler& c) { mcscript::call(c, "field", "removeListener", {var("l")}); });
    traceValue(a, "fonts ", [](Assembler& c) {
        mcscript::call(c, "TextField", "getFontList").push("length").op(Action::GetMember);
    });
    start(a, "hello world", 0, true);
    EXPECT_EQ((std::vector<std::string>{"bold 2 false", "bold 3 true", "bold 4 false", "text HELLO world",
                                        "extent number", "no text undefined", "add true", "remove true",
                                        "again false", "fonts 1"}),
              traces());
}

// A snapshot built by a script has no text, so the getText trace ends right after the bracket and
// the closing bracket comes as a trace line of its own.
TEST_F(TextClassesE2e, AScriptMadeSnapshotIsEmpty)
{
    Assembler a;
    construct(a, "s", "TextSnapshot");
    traceValue(a, "count ", [](Assembler& c) { mcscript::call(c, "s", "getCount"); });
    traceValue(a, "text [", [](Assembler& c) { mcscript::call(c, "s", "getText", {number(0), number(3)}); });
    trace(a, "]");
    traceValue(a, "find ", [](Assembler& c) { mcscript::call(c, "s", "findText", {number(0), mcscript::text("a"), [](Assembler& d) { d.push(true); }}); });
    start(a);
    EXPECT_EQ((std::vector<std::string>{"count 0", "text [", "]", "find -1"}), traces());
}

}  // namespace
}  // namespace textmethods
