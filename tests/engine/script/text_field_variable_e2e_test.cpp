// The `variable` property of text fields, in movies played by the headless runner: a field
// placed from a DefineEditText that names its variable, a placed field given its variable by
// script, and a field made by createTextField given its variable by script. Once named, the
// variable is what the field shows: its text reads the variable's value at once, and the
// field joins the variable's list of bound fields (seen through the "v.text" path step) as soon
// as the variable exists and the field is named, or else when the field is next prepared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieclip_script.h"
#include "swfrun_trace.h"

using namespace mcscript;

namespace {

enum class Field { PlacedWithVariable, PlacedThenNamed, CreatedThenNamed };

const char* fieldName(Field f) {
    switch (f) {
    case Field::PlacedWithVariable:
        return "placed with variable";
    case Field::PlacedThenNamed:
        return "placed, named by script";
    case Field::CreatedThenNamed:
        return "created, named by script";
    }
    return "";
}

void traceState(Assembler& a, const std::string& when) {
    traceValue(a, when + " variable: ", var("tf.variable"));
    traceValue(a, when + " text: ", var("tf.text"));
    // Resolves to the field only through the variable's bound-field list.
    traceValue(a, when + " v.text: ", var("v.text"));
}

// Frame 1 gets field "tf" ready (with `v` already set when `early`), names its variable "v"
// when the field does not name it already, and then sets `v`; frame 2 reads the field again,
// sets `v` once more and the field's text (which goes to `v`), then takes the variable's name
// away and sets `v` again.
swftest::Movie variableMovie(uint8_t version, Field field, bool early) {
    swftest::Movie m;
    m.version = version;
    if (field != Field::CreatedThenNamed) {
        swftest::EditText e;
        e.id = 1;
        e.bounds = swftest::pixelRect(0, 0, 100, 20);
        e.fontClass = "_sans";
        e.variableName = field == Field::PlacedWithVariable ? "v" : "";
        m.add(swftest::defineEditText(e));
        swftest::Place p = swftest::Place::character(1, 1);
        p.name = "tf";
        m.add(swftest::placeObject2(p, version));
    }
    Assembler f1;
    if (early) {
        f1.push("v").push("early").op(Action::SetVariable);
    }
    if (field == Field::CreatedThenNamed) {
        call(f1, "_root", "createTextField",
             {text("tf"), number(1), number(0), number(0), number(100), number(20)})
            .op(Action::Pop);
    }
    if (field != Field::PlacedWithVariable) {
        get(f1, "tf").push("variable").push("v").op(Action::SetMember);
    }
    traceState(f1, "named");
    f1.push("v").push("hello").op(Action::SetVariable);
    traceState(f1, "set");
    m.add(swftest::doAction(f1.finish())).add(swftest::showFrame());
    Assembler f2;
    traceState(f2, "next");
    f2.push("v").push("bye").op(Action::SetVariable);
    traceValue(f2, "changed text: ", var("tf.text"));
    get(f2, "tf").push("text").push("typed").op(Action::SetMember);
    traceValue(f2, "typed v: ", var("v"));
    get(f2, "tf").push("variable").push("").op(Action::SetMember);
    f2.push("v").push("gone").op(Action::SetVariable);
    traceState(f2, "unnamed");
    f2.op(Action::Stop);
    m.add(swftest::doAction(f2.finish())).add(swftest::showFrame());
    return m;
}

TEST(TextFieldVariableE2eTest, ANamedVariableDrivesTheFieldWhetherPlacedOrCreated) {
    for (uint8_t version : {6, 7, 8}) {
        const std::string undefined = version >= 7 ? "undefined" : "";
        for (Field field : {Field::PlacedWithVariable, Field::PlacedThenNamed, Field::CreatedThenNamed}) {
            // A placed field whose variable is missing creates it (empty) and is bound at once;
            // a field named by script is bound at once only to a variable that exists, else
            // when it is prepared for display at the end of the frame.
            const bool boundAtOnce = field == Field::PlacedWithVariable;
            // Without its name the field keeps the variable's last text as its own.
            const std::vector<std::string> tail = {"next variable: v",    "next text: hello",
                                                   "next v.text: hello",  "changed text: bye",
                                                   "typed v: typed",      "unnamed variable: " + undefined,
                                                   "unnamed text: typed", "unnamed v.text: " + undefined};
            std::vector<std::string> early = {"named variable: v", "named text: early", "named v.text: early",
                                              "set variable: v",   "set text: hello",   "set v.text: hello"};
            early.insert(early.end(), tail.begin(), tail.end());
            EXPECT_EQ(early, scripttest::swfrunTrace(variableMovie(version, field, true), 2))
                << fieldName(field) << ", variable set first, SWF " << int(version);
            std::vector<std::string> later = {
                "named variable: v", "named text: ",    "named v.text: " + (boundAtOnce ? "" : undefined),
                "set variable: v",   "set text: hello", "set v.text: " + (boundAtOnce ? "hello" : undefined)};
            later.insert(later.end(), tail.begin(), tail.end());
            EXPECT_EQ(later, scripttest::swfrunTrace(variableMovie(version, field, false), 2))
                << fieldName(field) << ", variable set later, SWF " << int(version);
        }
    }
}

} // namespace
