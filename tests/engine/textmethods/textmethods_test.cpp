// The text-class handlers called directly over a played movie's engine: TextSnapshot positions,
// Selection over the focused instance, the TextField and TextFormat argument rules over the
// (recorded) text-field services, the word bounds of an edit text, and allocation failures.
#include "textmethods_fixture.h"

#include <cstring>

#include "qv_font.h"
#include "qv_scriptListeners.h"
#include "qv_scriptText.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "textmethods_wraps.h"

namespace textmethods {
namespace {

// The fixture with a fresh log of the wrapped services.
class Recorded : public TextMethodsTest {
protected:
    void SetUp() override
    {
        TextMethodsTest::SetUp();
        // The service log lives outside the fixture, so it is reset here. This clears the calls
        // and any result that an earlier test set to fail.
        textServiceLog() = TextServiceLog{};
    }
};

using Snap = Recorded;

// The length is counted in bytes with strlen. A failed creation is reported, but the test goes on
// with the null it gets.
ScriptObject* snapshot(ScriptEngineContext* e, const char* text)
{
    ScriptObject* s = qv_scriptNewTextSnapshot(e, text, static_cast<uint32_t>(std::strlen(text)));
    EXPECT_NE(nullptr, s);
    return s;
}

// "hello" has five positions, and a three-character search fits only at 0 to 2. From 2, "llo" is
// still found at 2, but from 3 nothing fits. A negative start counts from 0, an empty search is
// never found, and a start far past the end finds nothing.
TEST_F(Snap, FindTextTriesEveryPositionWhereTheTextFits)
{
    start();
    ScriptObject* s = snapshot(e(), "hello");
    ScriptValue t = qv_scriptTrue();
    ScriptValue f = qv_scriptFalse();
    const struct {
        double from;
        const char* search;
        ScriptValue exact;
        std::string result;
    } cases[] = {
        {0, "hel", t, "0"},
        {0, "llo", t, "2"},   // the last position counts
        {2, "llo", t, "2"},
        {3, "llo", t, "-1"},
        {0, "LLO", t, "-1"},
        {0, "LLO", f, "2"},   // through the case-fold table
        {-4, "he", t, "0"},   // no positions before 0
        {0, "hello!", t, "-1"},
        {0, "", t, "-1"},
        {1e12, "o", t, "-1"},
    };
    for (const auto& c : cases) {
        // Each case gets fresh number arguments from num(), and the fixture releases them at
        // teardown.
        EXPECT_EQ(c.result, call(qv_scriptCallTextSnapshotMethod, s, "findText", {num(c.from), text(c.search), c.exact}))
            << c.search << " from " << c.from;
    }
    // Too few arguments, or a search value that is no text: not answered here.
    call(qv_scriptCallTextSnapshotMethod, s, "findText", {num(0), text("h")}, NATIVE_NOT_METHOD);
    // A search value that is a number instead of text is not answered, the same as a call with too
    // few arguments.
    call(qv_scriptCallTextSnapshotMethod, s, "findText", {num(0), num(1), t}, NATIVE_NOT_METHOD);
    // The count is the snapshot's length in bytes, 5 for "hello".
    EXPECT_EQ("5", call(qv_scriptCallTextSnapshotMethod, s, "getCount", {}));
    qv_scriptReleaseValue(e(), s);
}

// setSelected(1, 3) marks positions 1 and 2, since the end is exclusive. getSelected(a, b) is true
// when any position in the range is marked. So {0, 1} is false and {0, 2} is true, and an end at
// or below the start tests the start alone: {2, 0} is true and {0, 0} is false.
TEST_F(Snap, SelectedBytesAndTheirText)
{
    start();
    ScriptObject* s = snapshot(e(), "hello");
    auto selected = [&](std::vector<ScriptValue> args) {
        return call(qv_scriptCallTextSnapshotMethod, s, "getSelected", std::move(args));
    };
    // With nothing selected, the line-end flag still gives a text holding only the line end.
    EXPECT_EQ("'\n'", call(qv_scriptCallTextSnapshotMethod, s, "getSelectedText", {qv_scriptTrue()}));
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(1), num(3), qv_scriptTrue()});
    EXPECT_EQ("'el'", call(qv_scriptCallTextSnapshotMethod, s, "getSelectedText", {}));
    EXPECT_EQ("'el\n'", call(qv_scriptCallTextSnapshotMethod, s, "getSelectedText", {qv_scriptTrue()}));
    const struct {
        std::vector<double> args;
        std::string result;
    } cases[] = {
        {{0, 1}, "false"}, {{0, 2}, "true"}, {{3, 5}, "false"}, {{2}, "true"},      // one argument: to the end
        {{3}, "false"},    {{2, 0}, "true"}, {{0, 0}, "false"}, {{-5, 2}, "true"},  // end <= start: start alone
        {{9, 12}, "false"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptValue> args;
        for (double d : c.args) {
            args.push_back(num(d));
        }
        EXPECT_EQ(c.result, selected(args)) << c.args[0];
    }
    // With no arguments getSelected answers undefined instead of false.
    EXPECT_EQ("undefined", selected({}));
    // start > end marks start alone; positions outside the text stay as they are; false clears.
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(4), num(0), qv_scriptTrue()});
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(3), num(99), qv_scriptTrue()});
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(-3), num(2), qv_scriptFalse()});
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(7), num(2), qv_scriptTrue()});
    call(qv_scriptCallTextSnapshotMethod, s, "setSelected", {num(0), num(5)});  // two arguments: nothing
    // The marked positions 2 to 4 of "hello" read "llo".
    EXPECT_EQ("'llo'", call(qv_scriptCallTextSnapshotMethod, s, "getSelectedText", {}));
    qv_scriptReleaseValue(e(), s);
}

// The range is clamped to the text. (3, 1) and (2, 2) copy the one character at the start, (3, 40)
// stops at the end before the line end is added, (-2, 2) starts at 0, and a start past the end
// yields only the line end when it is asked for.
TEST_F(Snap, GetTextCopiesAtMostTheTextLeft)
{
    start();
    ScriptObject* s = snapshot(e(), "hello");
    const struct {
        double from, to;
        bool lineEnd;
        std::string result;
    } cases[] = {
        {1, 3, false, "'el'"}, {3, 1, false, "'l'"}, {2, 2, false, "'l'"}, {3, 40, true, "'lo\n'"},
        {-2, 2, false, "'he'"}, {5, 9, false, "''"}, {2e10, 1, true, "'\n'"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptValue> args{num(c.from), num(c.to)};
        if (c.lineEnd) {
            args.push_back(qv_scriptTrue());
        }
        EXPECT_EQ(c.result, call(qv_scriptCallTextSnapshotMethod, s, "getText", args)) << c.from << " " << c.to;
    }
    // getText needs both positions: with one it answers undefined.
    EXPECT_EQ("undefined", call(qv_scriptCallTextSnapshotMethod, s, "getText", {num(1)}));
    EXPECT_EQ("undefined", call(qv_scriptCallTextSnapshotMethod, s, "hitTestTextNearPos", {num(1), num(1)}));
    EXPECT_EQ("undefined", call(qv_scriptCallTextSnapshotMethod, s, "setSelectColor", {num(255)}));
    // Method names that are not handled come back as NATIVE_NOT_METHOD, so the call goes on to
    // other handlers.
    call(qv_scriptCallTextSnapshotMethod, s, "toString", {}, NATIVE_NOT_METHOD);
    qv_scriptReleaseValue(e(), s);
    // A snapshot a script constructed has no text.
    ScriptObject* empty = qv_scriptNewObject(e(), CLASS_TEXTSNAPSHOT);
    EXPECT_EQ("0", call(qv_scriptCallTextSnapshotMethod, empty, "getCount", {}));
    EXPECT_EQ("''", call(qv_scriptCallTextSnapshotMethod, empty, "getText", {num(0), num(4)}));
    EXPECT_EQ("false", call(qv_scriptCallTextSnapshotMethod, empty, "getSelected", {num(0)}));
    call(qv_scriptCallTextSnapshotMethod, empty, "setSelected", {num(0), num(4), qv_scriptTrue()});
    qv_scriptReleaseValue(e(), empty);
}

using Selection = Recorded;

TEST_F(Selection, IndicesAndFocusWithoutAndWithAFocusedField)
{
    start();
    // Selection is a global object, not a class, so its methods are called with that object as
    // self.
    ScriptObject* sel = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e(), e()->global, "Selection"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), sel));
    for (const char* m : {"getBeginIndex", "getEndIndex", "getCaretIndex"}) {
        // With no focused field each index comes back as the text '-1', not as a number.
        EXPECT_EQ("'-1'", call(qv_scriptCallSelectionMethod, sel, m, {})) << m;
    }
    EXPECT_EQ("'null'", call(qv_scriptCallSelectionMethod, sel, "getFocus", {}));
    // setSelection needs a focused field.
    call(qv_scriptCallSelectionMethod, sel, "setSelection", {num(1), num(2)});
    // Without a focused field, setSelection never reaches the text-field service.
    EXPECT_TRUE(textServiceLog().calls.empty());

    // A target path focuses the field and selects all of it.
    call(qv_scriptCallSelectionMethod, sel, "setFocus", {text("field")});
    EXPECT_EQ(field(), pool()->focusActor);
    EXPECT_EQ(std::vector<std::string>{"setSelection 2 0 0"}, textServiceLog().calls);
    EXPECT_EQ("'_level0.field'", call(qv_scriptCallSelectionMethod, sel, "getFocus", {}));
    ASSERT_NE(nullptr, field()->selection);
    // The stored start and end are set out of order on purpose. Begin and end come back sorted (2
    // and 7), while the caret reports the stored end, 2.
    field()->selection->start = 7;
    field()->selection->end = 2;
    EXPECT_EQ("'2'", call(qv_scriptCallSelectionMethod, sel, "getBeginIndex", {}));
    EXPECT_EQ("'7'", call(qv_scriptCallSelectionMethod, sel, "getEndIndex", {}));
    EXPECT_EQ("'2'", call(qv_scriptCallSelectionMethod, sel, "getCaretIndex", {}));

    // setSelection: numbers only, negatives as 0, indices as 16-bit values.
    textServiceLog().calls.clear();
    // A text index is refused, a single argument is refused, -3 becomes 0 and 70000 becomes 65535.
    // So only the last two calls reach the service.
    call(qv_scriptCallSelectionMethod, sel, "setSelection", {text("1"), num(2)});
    call(qv_scriptCallSelectionMethod, sel, "setSelection", {num(3)});
    call(qv_scriptCallSelectionMethod, sel, "setSelection", {num(-3), num(4)});
    call(qv_scriptCallSelectionMethod, sel, "setSelection", {num(5), num(70000)});
    EXPECT_EQ((std::vector<std::string>{"setSelection 1 0 4", "setSelection 1 5 65535"}), textServiceLog().calls);

    // No argument changes nothing; null, numbers, other objects and unknown paths remove the focus.
    call(qv_scriptCallSelectionMethod, sel, "setFocus", {});
    EXPECT_EQ(field(), pool()->focusActor);
    ScriptObject* plain = qv_scriptNewObject(e(), CLASS_OBJECT);
    values.push_back(plain);
    for (ScriptValue v : {qv_scriptNull(), num(3), static_cast<ScriptValue>(plain), text("nothing.here")}) {
        // The focus is cleared first, so the check that follows proves that setFocus with the
        // field's own object focused it again.
        pool()->focusActor = nullptr;
        call(qv_scriptCallSelectionMethod, sel, "setFocus", {fieldObject()});
        EXPECT_EQ(field(), pool()->focusActor);
        call(qv_scriptCallSelectionMethod, sel, "setFocus", {v});
        EXPECT_EQ(nullptr, pool()->focusActor) << show(v);
    }
    EXPECT_EQ("'null'", call(qv_scriptCallSelectionMethod, sel, "getFocus", {}));
}

// addListener answers undefined and adds to the engine's selection list, while removeListener
// answers whether it removed anything. A text given as a listener is not added.
TEST_F(Selection, ListenersGoToTheSelectionList)
{
    start();
    ScriptObject* sel = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e(), e()->global, "Selection"));
    ScriptObject* l = qv_scriptNewObject(e(), CLASS_OBJECT);
    // The reference keeps the listener alive across calls that take and drop references of their
    // own, and the two calls at the end give it back.
    qv_scriptObjectRef(e(), l);
    EXPECT_EQ("undefined", call(qv_scriptCallSelectionMethod, sel, "addListener", {l}));
    EXPECT_EQ(1u, typed_list_count(&e()->listenerLists[LISTENER_SELECTION]));
    EXPECT_EQ("true", call(qv_scriptCallSelectionMethod, sel, "removeListener", {l}));
    EXPECT_EQ("false", call(qv_scriptCallSelectionMethod, sel, "removeListener", {l}));
    EXPECT_EQ("undefined", call(qv_scriptCallSelectionMethod, sel, "addListener", {text("l")}));
    EXPECT_EQ(0u, typed_list_count(&e()->listenerLists[LISTENER_SELECTION]));
    call(qv_scriptCallSelectionMethod, sel, "getSelection", {}, NATIVE_NOT_METHOD);
    qv_scriptObjectUnref(e(), l);
    qv_scriptReleaseValue(e(), l);
}

using TextField = Recorded;

// The stored size shows up in the service log as "size N", which lets each case prove that the
// format reached the field.
ScriptObject* formatObject(ScriptEngineContext* e, double size)
{
    ScriptObject* f = qv_scriptNewObject(e, CLASS_TEXTFORMAT);
    EXPECT_EQ(1, qv_scriptStoreNumber(e, f, "size", size));
    return f;
}

// The number of arguments decides where the format sits: one argument is the format alone (the
// whole field, -1 -1), two are an index and the format, three or more are a range and the format.
// One index n formats n to n+1, and negatives clamp to 0, so -4 gives 0 0. A non-format object in
// that slot sends nothing.
TEST_F(TextField, FormatRangesFollowTheArgumentCount)
{
    start();
    ScriptObject* fmt = formatObject(e(), 20);
    values.push_back(fmt);
    ScriptObject* plain = qv_scriptNewObject(e(), CLASS_OBJECT);
    values.push_back(plain);
    const struct {
        std::vector<ScriptValue> args;
        std::string call;  // empty: nothing reaches the field
    } cases[] = {
        {{fmt}, "setTextFormat -1 -1 size 20"},
        {{num(3), fmt}, "setTextFormat 3 4 size 20"},  // character 3 only
        {{num(-4), fmt}, "setTextFormat 0 0 size 20"},
        {{num(2), num(6), fmt}, "setTextFormat 2 6 size 20"},
        {{num(-2), num(-1), fmt}, "setTextFormat 0 0 size 20"},
        {{num(2), num(6), fmt, num(1)}, "setTextFormat 2 6 size 20"},
        {{num(3), plain}, ""},
        {{fmt, num(3)}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        textServiceLog().calls.clear();
        EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, fieldObject(), "setTextFormat", c.args));
        EXPECT_EQ(c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call},
                  textServiceLog().calls)
            << c.call;
    }
    // Unlike setTextFormat, getTextFormat passes negative indices through unclamped, and it uses
    // only the first two of three arguments.
    const struct {
        std::vector<ScriptValue> args;
        std::string call;
    } gets[] = {
        {{}, "getTextFormat -1 -1"},
        {{num(4)}, "getTextFormat 4 5"},
        {{num(2), num(9)}, "getTextFormat 2 9"},
        {{num(-3), num(1), num(7)}, "getTextFormat -3 1"},
    };
    for (const auto& c : gets) {
        textServiceLog().calls.clear();
        ScriptValue out = qv_scriptUndefined();
        std::vector<ScriptValue> args = c.args;
        ASSERT_EQ(NATIVE_DONE, qv_scriptCallTextFieldMethod(e(), fieldObject(), "getTextFormat",
                                                            static_cast<uint32_t>(args.size()), args.data(), &out));
        EXPECT_EQ(std::vector<std::string>{c.call}, textServiceLog().calls);
        ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), out));
        EXPECT_EQ(CLASS_TEXTFORMAT, static_cast<ScriptObject*>(out)->classId);
        // The size 12 comes from the format answered by the recorded service, not from fmt.
        EXPECT_EQ("12", show(qv_scriptGetOwnProperty(e(), static_cast<ScriptObject*>(out), "size")));
        qv_scriptReleaseValue(e(), out);
    }
    textServiceLog().calls.clear();
    // A plain object is no TextFormat, so only the second call is logged.
    call(qv_scriptCallTextFieldMethod, fieldObject(), "setNewTextFormat", {plain});
    call(qv_scriptCallTextFieldMethod, fieldObject(), "setNewTextFormat", {fmt});
    EXPECT_EQ("object", call(qv_scriptCallTextFieldMethod, fieldObject(), "getNewTextFormat", {}));
    EXPECT_EQ((std::vector<std::string>{"setNewTextFormat size 20", "getNewTextFormat"}), textServiceLog().calls);
    // A getter that fails fails the call.
    textServiceLog().formatResult = 0;
    call(qv_scriptCallTextFieldMethod, fieldObject(), "getTextFormat", {}, NATIVE_FAILED);
}

// replaceSel needs a text. replaceText needs a start no greater than the end and a text as its
// third argument, and an equal start and end still reaches the service. Any other form returns
// undefined without calling the service.
TEST_F(TextField, ReplaceTakesPlainTextsOnly)
{
    start();
    const struct {
        const char* method;
        std::vector<ScriptValue> args;
        std::string call;
    } cases[] = {
        {"replaceSel", {text("abc")}, "replaceSel abc"},
        {"replaceSel", {num(5)}, ""},
        {"replaceSel", {}, ""},
        {"replaceText", {num(1), num(3), text("xy")}, "replaceText 1 3 xy"},
        {"replaceText", {num(2), num(2), text("xy")}, "replaceText 2 2 xy"},
        {"replaceText", {num(3), num(1), text("xy")}, ""},
        {"replaceText", {num(1), num(3), num(7)}, ""},
        {"replaceText", {num(1), text("xy")}, ""},
    };
    for (const auto& c : cases) {
        textServiceLog().calls.clear();
        EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, fieldObject(), c.method, c.args));
        EXPECT_EQ(c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call},
                  textServiceLog().calls)
            << c.method;
    }
    // A replace result of 0 makes both replace methods fail.
    textServiceLog().replaceResult = 0;
    call(qv_scriptCallTextFieldMethod, fieldObject(), "replaceSel", {text("abc")}, NATIVE_FAILED);
    call(qv_scriptCallTextFieldMethod, fieldObject(), "replaceText", {num(0), num(1), text("q")}, NATIVE_FAILED);
}

TEST_F(TextField, ListenersFontListAndTheConstructorRow)
{
    start();
    ScriptObject* l = qv_scriptNewObject(e(), CLASS_OBJECT);
    qv_scriptObjectRef(e(), l);
    // A text given as a listener answers undefined, while an object that was never added answers
    // false.
    EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, fieldObject(), "removeListener", {text("x")}));
    EXPECT_EQ("false", call(qv_scriptCallTextFieldMethod, fieldObject(), "removeListener", {l}));
    EXPECT_EQ("true", call(qv_scriptCallTextFieldMethod, fieldObject(), "addListener", {l}));
    // The first addListener hangs a record on the actor. Its holder is a TextField object whose
    // native pointer is the record's list.
    auto* record = static_cast<TextFieldListeners*>(field()->listeners);
    ASSERT_NE(nullptr, record);
    auto* holder = static_cast<ScriptObject*>(record->value);
    EXPECT_EQ(CLASS_TEXTFIELD, holder->classId);
    EXPECT_EQ(&record->list, holder->native);
    // Two references: the one taken above and the one held by the listener list. Removing the
    // listener gives back one of them.
    EXPECT_EQ(2, l->refCount);
    // A number is not added as a listener, so the list keeps its one entry.
    EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, fieldObject(), "addListener", {num(1)}));
    EXPECT_EQ(1u, typed_list_count(&record->list));
    EXPECT_EQ("true", call(qv_scriptCallTextFieldMethod, fieldObject(), "removeListener", {l}));
    EXPECT_EQ(1, l->refCount);
    EXPECT_EQ(0u, typed_list_count(&record->list));
    qv_scriptObjectUnref(e(), l);
    qv_scriptReleaseValue(e(), l);

    // getFontList: the default font name in UTF-8, from an instance or the constructor.
    ScriptObject* ctor = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e(), e()->global, "TextField"));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), ctor));
    // getFontList answers the same one-element array whether it is called on an instance or on the
    // constructor.
    for (ScriptObject* self : {fieldObject(), ctor}) {
        ScriptValue out = qv_scriptUndefined();
        ASSERT_EQ(NATIVE_DONE, qv_scriptCallTextFieldMethod(e(), self, "getFontList", 0, nullptr, &out));
        ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), out));
        auto* list = static_cast<ScriptObject*>(out);
        EXPECT_EQ(CLASS_ARRAY, list->classId);
        EXPECT_EQ(1.0, list->value);
        // The expected bytes are the UTF-8 form of the default font name, checked byte for byte.
        EXPECT_EQ("'\xEA\xB5\xB4\xEB\xA6\xBC'", show(qv_scriptGetOwnProperty(e(), list, "0")));
        qv_scriptReleaseValue(e(), out);
    }
    // Instance methods reached through the constructor do nothing.
    textServiceLog().calls.clear();
    // When self is the constructor there is no field behind it, so these instance methods answer
    // undefined and call no service.
    EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, ctor, "removeTextField", {}));
    EXPECT_EQ("undefined", call(qv_scriptCallTextFieldMethod, ctor, "replaceSel", {text("x")}));
    EXPECT_TRUE(textServiceLog().calls.empty());
    call(qv_scriptCallTextFieldMethod, fieldObject(), "getFontNames", {}, NATIVE_NOT_METHOD);
    // With no default font name, getFontList fails instead of answering an empty list.
    textServiceLog().fontName = nullptr;
    call(qv_scriptCallTextFieldMethod, fieldObject(), "getFontList", {}, NATIVE_FAILED);
}

using TextFormat = Recorded;

TEST_F(TextFormat, GetTextExtentMeasuresTextsAndNumbers)
{
    start();
    ScriptObject* fmt = formatObject(e(), 16);
    values.push_back(fmt);
    ScriptObject* plain = qv_scriptNewObject(e(), CLASS_OBJECT);
    values.push_back(plain);
    // No argument, a plain object and null all answer undefined without measuring anything.
    EXPECT_EQ("undefined", call(qv_scriptCallTextFormatMethod, fmt, "getTextExtent", {}));
    EXPECT_EQ("undefined", call(qv_scriptCallTextFormatMethod, fmt, "getTextExtent", {plain}));
    EXPECT_EQ("undefined", call(qv_scriptCallTextFormatMethod, fmt, "getTextExtent", {qv_scriptNull()}));
    EXPECT_TRUE(textServiceLog().calls.empty());
    ScriptValue out = qv_scriptUndefined();
    ScriptValue args[] = {num(12.5), num(80)};
    // A number is measured too. The log shows it as 12.5 with the width limit 80, and the format's
    // size 16.
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallTextFormatMethod(e(), fmt, "getTextExtent", 2, args, &out));
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(e(), out));
    auto* extent = static_cast<ScriptObject*>(out);
    EXPECT_EQ(CLASS_TEXTEXTENT, extent->classId);
    EXPECT_EQ("40", show(qv_scriptGetOwnProperty(e(), extent, "width")));
    qv_scriptReleaseValue(e(), out);
    EXPECT_EQ("object", call(qv_scriptCallTextFormatMethod, fmt, "getTextExtent", {text("abc")}));
    // When the width limit is left out of the text call, the log shows it as 0.
    EXPECT_EQ((std::vector<std::string>{"extent 12.5 80 size 16", "extent abc 0 size 16"}), textServiceLog().calls);
    call(qv_scriptCallTextFormatMethod, fmt, "getTextWidth", {text("abc")}, NATIVE_NOT_METHOD);
}

using WordBounds = Recorded;

// Each case is an index with the expected start and exclusive end. In "hello world" an index on
// the blank gives the empty range 5 to 5, and index 40 falls on the last word. In the HTML field,
// indices count in the plain text "ab cd", and in the UTF-8 field they count characters, not
// bytes.
TEST_F(WordBounds, TheWordAroundACharacter)
{
    struct Case {
        int32_t index, start, end;
    };
    const struct {
        std::string text;
        uint16_t flags;
        std::vector<Case> cases;
    } fields[] = {
        {"hello world", 0, {{7, 6, 11}, {5, 5, 5}, {0, 0, 5}, {4, 0, 5}, {10, 6, 11}, {40, 6, 11}, {-1, 0, 0}}},
        {" ab\rcd", 0, {{1, 1, 3}, {4, 4, 6}, {3, 3, 3}, {0, 0, 0}}},   // a leading blank is no part of the word
        {"<p>ab cd</p>", swftest::edit::Html, {{4, 3, 5}, {0, 0, 2}}},  // counted in the plain text
        {"\xEA\xB0\x80\xEA\xB0\x80 x", 0, {{1, 0, 2}, {3, 3, 4}}},      // UTF-8: characters, not bytes
    };
    for (const auto& f : fields) {
        // Each field needs a player of its own, so the fixture is torn down and set up again by
        // hand. The framework's own TearDown then closes the last one.
        TearDown();
        SetUp();
        start(mcscript::Assembler(), f.text, f.flags);
        for (const Case& c : f.cases) {
            int32_t s = -9;
            int32_t end = -9;
            EXPECT_EQ(1, qv_scriptWordBoundsAt(e(), field(), c.index, &s, &end));
            EXPECT_EQ(c.start, s) << f.text << " at " << c.index;
            EXPECT_EQ(c.end, end) << f.text << " at " << c.index;
        }
    }
    // The displayed text, once the field has one, counts instead of the initial text.
    ASSERT_NE(0, qva_actorsPoolDrawingSetDisplayedText(pool(), field(), "one two"));
    int32_t s = -9;
    int32_t end = -9;
    EXPECT_EQ(1, qv_scriptWordBoundsAt(e(), field(), 5, &s, &end));
    EXPECT_EQ(4, s);
    EXPECT_EQ(7, end);
}

TEST(TextHelpers, ClearingTheExtentAndACopiedFormat)
{
    TextExtent x{1, 2, 3, 4, 5, 6};
    qv_scriptClearTextExtent(&x);
    // The OR is zero only if every field is zero.
    EXPECT_EQ(0, x.ascent | x.descent | x.width | x.height | x.textFieldWidth | x.textFieldHeight);
    TextFormatRec r;
    qv_fontInitFormat(&r);
    int32_t stops[2] = {1, 2};
    char url[] = "u";
    r.tabStopCount = 2;
    r.tabStops = stops;
    r.target = url;
    r.url = url;
    r.blockIndent = 12;
    // Only the owned pointers and the tab-stop count that goes with them are cleared. Plain values
    // such as the block indent stay.
    qv_scriptClearTextFormatPointers(&r);
    EXPECT_EQ(0, r.tabStopCount);
    EXPECT_EQ(nullptr, r.tabStops);
    EXPECT_EQ(nullptr, r.target);
    EXPECT_EQ(nullptr, r.url);
    EXPECT_EQ(12, r.blockIndent);  // a value, not owned data: kept
}

// Every allocation of these calls failing in turn fails the call and leaves nothing behind
// (LeakSanitizer checks the records and texts).
using Oom = Recorded;

// For each call, allocation n fails for n = 1, 2 and so on, until a run completes with no failure.
// That run must end as NATIVE_DONE, every run before it as NATIVE_FAILED, and at least one run
// must fail, so each call is shown to allocate.
TEST_F(Oom, AllocationFailuresFailTheCallWithoutLeaks)
{
    start();
    ScriptObject* fmt = formatObject(e(), 16);
    // The url property gives the format owned text, so the format calls also copy and free it.
    char* url = qv_scriptStrDup(e()->allocCtx, "http://x");
    ASSERT_EQ(1, qv_scriptSetProperty(e(), fmt, "url", url));
    values.push_back(fmt);
    ScriptObject* snap = snapshot(e(), "hello");
    values.push_back(snap);
    ScriptObject* l = qv_scriptNewObject(e(), CLASS_OBJECT);
    qv_scriptObjectRef(e(), l);
    ScriptObject* sel = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(e(), e()->global, "Selection"));
    struct Run {
        NativeMethodFn fn;
        ScriptObject* self;
        const char* name;
        std::vector<ScriptValue> args;
    };
    std::vector<Run> runs = {
        {qv_scriptCallTextFieldMethod, fieldObject(), "getTextFormat", {num(1)}},
        {qv_scriptCallTextFieldMethod, fieldObject(), "setTextFormat", {num(1), fmt}},
        {qv_scriptCallTextFieldMethod, fieldObject(), "replaceSel", {text("abc")}},
        {qv_scriptCallTextFieldMethod, fieldObject(), "getFontList", {}},
        {qv_scriptCallTextFieldMethod, fieldObject(), "addListener", {l}},
        {qv_scriptCallTextFormatMethod, fmt, "getTextExtent", {text("abc")}},
        {qv_scriptCallTextSnapshotMethod, snap, "getText", {num(0), num(3)}},
        {qv_scriptCallTextSnapshotMethod, snap, "getSelectedText", {}},
        {qv_scriptCallSelectionMethod, sel, "getFocus", {}},
        {qv_scriptCallSelectionMethod, sel, "addListener", {l}},
    };
    for (Run& r : runs) {
        int failing = 0;
        for (uint32_t n = 1; n < 100; ++n) {
            ScriptValue out = qv_scriptUndefined();
            // The counter starts again from zero, so failNth counts from this call's first
            // allocation.
            allocTest().count = 0;
            allocTest().failures = 0;
            allocTest().failNth = n;
            NativeCallResult result = r.fn(e(), r.self, r.name, static_cast<uint32_t>(r.args.size()), r.args.data(), &out);
            // The failure is switched off before out is released, so releasing cannot fail an
            // allocation.
            allocTest().failNth = 0;
            qv_scriptReleaseValue(e(), out);
            if (allocTest().failures == 0) {
                EXPECT_EQ(NATIVE_DONE, result) << r.name;
                break;
            }
            ++failing;
            EXPECT_EQ(NATIVE_FAILED, result) << r.name << " failing allocation " << n;
        }
        EXPECT_GT(failing, 0) << r.name;
    }
    // The snapshot itself.
    allocTest().count = 0;
    allocTest().failNth = 1;
    // Creating a snapshot fails on its first allocation and on its second, and both times it
    // answers null.
    EXPECT_EQ(nullptr, qv_scriptNewTextSnapshot(e(), "abc", 3));
    allocTest().count = 0;
    allocTest().failNth = 2;
    EXPECT_EQ(nullptr, qv_scriptNewTextSnapshot(e(), "abc", 3));
    allocTest().failNth = 0;
    // The listener was added by the last successful runs: take it out again.
    qv_scriptRemoveListener(e(), l, LISTENER_SELECTION);
    qv_scriptObjectUnref(e(), l);
}

}  // namespace
}  // namespace textmethods
