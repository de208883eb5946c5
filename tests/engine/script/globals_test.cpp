// Global functions called by bare name: the lookup, the conversions and parsers as tables,
// escape/unescape, Array, updateAfterEvent, and the superclass/interface and register helpers.
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "script_fakes.h"

namespace {

// Fixture for the global-function tests: the engine `eng` and the value helpers `num`, `text`,
// `str` and `setVersion` come from ScriptTest, and each test starts with the globals installed.
class GlobalsTest : public ScriptTest {
protected:
    void SetUp() override {
        // The base setup runs first so the engine exists before makeGlobals, whose globals every
        // lookup in these tests depends on.
        ScriptTest::SetUp();
        makeGlobals();
    }
    // Calls a global by name with argument specs ("#n" number, "!t" true, "!u" undefined,
    // "!n" null, "!f" a function, anything else a text) -> the result as text, or "<none>".
    std::string run(const char* name, const std::vector<std::string>& specs) {
        // Lookup is by exact name; if it fails, the EXPECT_NE records a failure tagged with the
        // name, so the empty text returned next cannot pass unnoticed even in cases whose expected
        // text is also empty.
        ScriptGlobalFn fn = qv_scriptFindGlobalFunction(name, eng);
        EXPECT_NE(nullptr, fn) << name;
        if (!fn) return "";
        std::vector<ScriptValue> args;
        for (const std::string& s : specs) args.push_back(arg(s));
        // A call with no specs passes a count of 0 together with whatever data() gives for an
        // empty vector.
        ScriptValue r = fn(static_cast<uint32_t>(args.size()), args.data(), eng);
        std::string out = r ? str(r) : "<none>";
        // Arrays get their length field added: Array(#3) joins to ",," with value 3, which gives
        // "[,,|3.000000]", because std::to_string prints a double with six decimals.
        if (qv_scriptIsObject(eng, r) && static_cast<ScriptObject*>(r)->classId == CLASS_ARRAY) {
            out = "[" + out + "|" + std::to_string(static_cast<ScriptObject*>(r)->value) + "]";
        }
        // The result, unless null, and every argument made by arg are released, so each case gives
        // back what it created.
        if (r) qv_scriptReleaseValue(eng, r);
        for (ScriptValue v : args) qv_scriptReleaseValue(eng, v);
        return out;
    }
    // Turns one spec into a value; a spec that matches no prefix or keyword, such as "12px", "!"
    // or "0x1A", becomes a text.
    ScriptValue arg(const std::string& s) {
        // The size check makes a lone "#" a text; otherwise std::stod would get an empty string
        // and throw. "#3.7" becomes the number 3.7.
        if (s.size() > 1 && s[0] == '#') return num(std::stod(s.substr(1)));
        if (s == "!t") return qv_scriptTrue();
        if (s == "!u") return qv_scriptUndefined();
        if (s == "!n") return qv_scriptNull();
        if (s == "!nan") return qv_scriptNaN();
        if (s == "!inf") return qv_scriptInfinity();
        // Each "!f" makes a new function, which run releases with the other arguments.
        if (s == "!f") return qv_scriptNewFunction(eng);
        return text(s.c_str());
    }
};

// Thirteen names resolve. Lookup is case-sensitive ("isnan" fails), a name outside the table such
// as trace fails, and a null name gives null instead of being read.
TEST_F(GlobalsTest, LookupFindsTheThirteenNamesExactly) {
    for (const char* n : {"Boolean", "isFinite", "isNaN", "parseFloat", "parseInt", "escape", "unescape", "setInterval",
                          "clearInterval", "setTimeout", "clearTimeout", "updateAfterEvent", "Array"}) {
        EXPECT_NE(nullptr, qv_scriptFindGlobalFunction(n, eng)) << n;
    }
    EXPECT_EQ(nullptr, qv_scriptFindGlobalFunction("isnan", eng));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalFunction("trace", eng));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalFunction(nullptr, eng));
    // Lookup returns the exported function itself, so tests that call qv_scriptGlobalIsNaN
    // directly run the same code.
    EXPECT_EQ(qv_scriptGlobalIsNaN, qv_scriptFindGlobalFunction("isNaN", eng));
}

TEST_F(GlobalsTest, ConversionsAndParsersTable) {
    // One row: the global's name, argument specs in arg's format, and the text run should return
    // (arrays in the "[elements|length]" form).
    struct Case {
        const char* fn;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"isNaN", {"!t"}, "true"},  // kept: true counts as not a number
        {"isFinite", {"!t"}, "true"},
        {"isNaN", {"12"}, "false"},
        {"isNaN", {"12px"}, "true"},
        {"isNaN", {"#3"}, "false"},
        {"isNaN", {"!inf"}, "false"},
        {"isNaN", {"!nan"}, "true"},
        {"isNaN", {"!u"}, "true"},
        {"isFinite", {"!nan"}, "false"},
        {"isFinite", {"!inf"}, "false"},
        {"isFinite", {"5"}, "true"},
        {"isFinite", {"x"}, "false"},
        {"Boolean", {"#2"}, "true"},
        {"Boolean", {"#0"}, "false"},
        {"parseFloat", {"2.5"}, "2.5"},
        {"parseFloat", {"!t"}, "1"},
        {"parseInt", {"0x1A"}, "26"},
        {"parseInt", {"017"}, "15"},
        {"parseInt", {"019"}, "19"},
        {"parseInt", {"08"}, "8"},
        {"parseInt", {"009"}, "9"},
        {"parseInt", {"0"}, "0"},
        {"parseInt", {"0z"}, "0"},
        {"parseInt", {"abc"}, "NaN"},
        {"parseInt", {"-12px"}, "-12"},
        {"parseInt", {"#3.7"}, "3"},
        {"parseInt", {"0x1A", "#10"}, "26"},  // kept: radix 10 still reads 0x as hexadecimal
        {"parseInt", {"1F", "#16"}, "31"},
        {"parseInt", {"17", "#8"}, "15"},
        {"parseInt", {"101", "#2"}, "5"},
        {"parseInt", {"!n"}, "NaN"},
        {"parseInt", {"!f"}, "NaN"},
        {"parseInt", {"!t"}, "NaN"},
        {"escape", {"a b"}, "a%20b"},
        {"escape", {"!"}, "%21"},
        {"escape", {"\n\xC3\xA9z9"}, "%0A%C3%A9z9"},
        {"escape", {"#5"}, ""},  // kept: only texts are escaped (undefined is empty in version 6)
        {"unescape", {"a+b%41"}, "a bA"},
        {"unescape", {"%zz1"}, "z1"},
        {"unescape", {"100%"}, "100"},
        {"unescape", {"%4"}, "@"},
        {"unescape", {"%4g1"}, "@1"},
        {"unescape", {"a%00b"}, "a"},
        {"unescape", {"#12"}, "12"},
        {"Array", {"#3"}, "[,,|3.000000]"},
        {"Array", {"#-2"}, "[|0.000000]"},
        {"Array", {"#2.9"}, "[,|2.000000]"},
        {"Array", {"3"}, "[3|1.000000]"},
        {"Array", {"a", "#2"}, "[a,2|2.000000]"},
        {"Array", {}, "[|0.000000]"},
    };
    // Version 6 prints undefined as an empty text; escape(#5), the empty Array slots and the
    // zero-argument loop below all depend on this.
    setVersion(6);  // undefined elements join as empty texts
    for (const Case& c : cases) {
        // The message shows only the first argument, so the two-argument parseInt rows are told
        // apart by their expected values.
        EXPECT_EQ(c.expected, run(c.fn, c.args)) << c.fn << "(" << (c.args.empty() ? "" : c.args[0]) << ")";
    }
    // With no arguments each of these returns undefined, which prints as "". Array and
    // updateAfterEvent are left out: Array() is covered by the table, and updateAfterEvent needs a
    // host and a context.
    for (const char* n : {"Boolean", "isFinite", "isNaN", "parseFloat", "parseInt", "escape", "unescape", "setInterval",
                          "clearInterval", "setTimeout", "clearTimeout"}) {
        EXPECT_EQ("", run(n, {})) << n;  // undefined, empty in version 6
    }
}

// The node is read as a text node because its nodeType is 3, so parseInt parses its nodeValue
// "42". With nodeType 1 the same call gets NaN.
TEST_F(GlobalsTest, ParseIntReadsTheTextOfAnXmlTextNode) {
    ScriptObject* node = qv_scriptNewObject(eng, CLASS_XMLNODE);
    // The extra reference keeps the node alive across both calls; the Unref before the final
    // release balances it.
    qv_scriptObjectRef(eng, node);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, node, "nodeType", num(3)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, node, "nodeValue", text("42")));
    // The argument array borrows the node without taking a count of its own.
    ScriptValue args[1] = {node};
    ScriptValue r = qv_scriptGlobalParseInt(1, args, eng);
    EXPECT_EQ("42", str(r));
    qv_scriptReleaseValue(eng, r);
    // The same node is reused, so only nodeType changes between the two calls.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, node, "nodeType", num(1)));
    r = qv_scriptGlobalParseInt(1, args, eng);
    EXPECT_EQ("NaN", str(r));  // an element node reads as its object text
    qv_scriptReleaseValue(eng, r);
    qv_scriptObjectUnref(eng, node);
    qv_scriptReleaseValue(eng, node);
}

// Array copies a text argument, stores an object argument by pointer and counts it, and returns
// the array with a count of 0.
TEST_F(GlobalsTest, ArrayStoresCopiesAndCountsObjects) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptValue t = text("t");
    ScriptValue args[2] = {t, o};
    auto* a = static_cast<ScriptObject*>(qv_scriptGlobalArray(2, args, eng));
    ASSERT_NE(nullptr, a);
    // Element 0 is a copy, not `t` itself, so releasing `t` afterwards leaves the array's element
    // intact.
    EXPECT_NE(t, qv_scriptGetOwnProperty(eng, a, "0"));
    EXPECT_EQ(static_cast<ScriptValue>(o), qv_scriptGetOwnProperty(eng, a, "1"));
    // The array element holds the only count on `o`, and `o` is never released on its own here.
    EXPECT_EQ(1, o->refCount);
    EXPECT_EQ(0, a->refCount);  // the caller's to push or release
    qv_scriptReleaseValue(eng, a);
    qv_scriptReleaseValue(eng, t);
    // A single numeric argument is taken as a length; NaN gives length 0, as the value field
    // shows.
    ScriptValue nan = num(0.0 / 0.0);
    a = static_cast<ScriptObject*>(qv_scriptGlobalArray(1, &nan, eng));
    EXPECT_EQ(0.0, a->value);  // a NaN length gives an empty array
    qv_scriptReleaseValue(eng, a);
    qv_scriptReleaseValue(eng, nan);
}

// The call returns undefined in both cases, but the fake host sees updateDisplay only when the
// current context sets updateAfterEventAllowed.
TEST_F(GlobalsTest, UpdateAfterEventActsOnlyInContextsThatAllowIt) {
    // The zero-initialised host lives on the stack, so eng->vgi is cleared at the end, before the
    // host goes out of scope.
    VgI vgi{};
    eng->vgi = &vgi;
    // The fake's counters are reset, so fake_count sees only the calls made in this test.
    fake_reset();
    ActionContext running{};
    eng->currentContext = &running;
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGlobalUpdateAfterEvent(0, nullptr, eng));
    EXPECT_EQ(0u, fake_count("updateDisplay"));
    running.updateAfterEventAllowed = 1;
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptGlobalUpdateAfterEvent(0, nullptr, eng));
    EXPECT_EQ(1u, fake_count("updateDisplay"));
    // The context and host pointers are cleared before the locals they point to are destroyed.
    eng->currentContext = nullptr;
    eng->vgi = nullptr;
}

// A class is a function whose own "prototype" property holds an object; that object's
// "__constructor__" names the superclass. The chain is leaf to mid to base, and mid declares
// iface.
TEST_F(GlobalsTest, SuperclassChainsAndInterfacesDecideIsA) {
    auto classOf = [&](ScriptFunction* super) {
        ScriptFunction* f = qv_scriptNewFunction(eng);
        // The reference keeps each function alive for the whole test; what is left, cycles
        // included, goes with the sweep at engine end.
        qv_scriptValueRef(eng, f);
        ScriptObject* proto = qv_scriptNewObject(eng, CLASS_OBJECT);
        // The prototype is written straight into the function's property table.
        EXPECT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "prototype", proto));
        if (super) {
            EXPECT_EQ(1, qv_scriptSetProperty(eng, proto, "__constructor__", super));
        }
        return f;
    };
    ScriptFunction* base = classOf(nullptr);
    ScriptFunction* mid = classOf(base);
    ScriptFunction* leaf = classOf(mid);
    ScriptFunction* iface = classOf(nullptr);
    ScriptFunction* other = classOf(nullptr);
    // The interface list comes from the engine allocator and is null-terminated: iface followed by
    // a null entry.
    auto** list = static_cast<ScriptFunction**>(qv_knlMalloc(eng->allocCtx, 2 * sizeof(ScriptFunction*)));
    list[0] = iface;
    list[1] = nullptr;
    mid->interfaces = list;
    // The superconstructor of leaf is read from leaf.prototype.__constructor__ and is mid. base
    // has none, and a null function gives null.
    EXPECT_EQ(mid, qv_scriptSuperConstructor(eng, leaf));
    EXPECT_EQ(nullptr, qv_scriptSuperConstructor(eng, base));
    EXPECT_EQ(nullptr, qv_scriptSuperConstructor(eng, nullptr));
    EXPECT_EQ(1, qv_scriptFunctionIsA(eng, leaf, leaf));
    EXPECT_EQ(1, qv_scriptFunctionIsA(eng, leaf, base));
    // The walk checks the interfaces of every class on the chain, so mid's list makes leaf an
    // iface.
    EXPECT_EQ(1, qv_scriptFunctionIsA(eng, leaf, iface));  // declared by a superclass
    // IsA follows only superclass links upward, so base is not a leaf.
    EXPECT_EQ(0, qv_scriptFunctionIsA(eng, base, leaf));
    EXPECT_EQ(0, qv_scriptFunctionIsA(eng, leaf, other));
    // A chain a script made loop ends.
    ScriptObject* baseProto = static_cast<ScriptObject*>(vhashtable_Lookup(&base->props, "prototype")->value);
    // base's prototype now names leaf, so the chain loops leaf, mid, base, leaf; the check for an
    // unrelated class still has to end and return 0.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, baseProto, "__constructor__", leaf));
    EXPECT_EQ(0, qv_scriptFunctionIsA(eng, leaf, other));
    // A function that is its own superclass stops the walk.
    ScriptObject* otherProto = static_cast<ScriptObject*>(vhashtable_Lookup(&other->props, "prototype")->value);
    // A prototype whose __constructor__ is its own function makes a self-loop of length one.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, otherProto, "__constructor__", other));
    EXPECT_EQ(0, qv_scriptFunctionIsA(eng, other, base));
    // A text that begins with the record bytes is no prototype and no constructor, and is
    // never read past its end.
    ScriptFunction* forged = classOf(nullptr);
    const char bytes[] = {0x12, 0x13, 0x14, 0x08, 0};
    // Here the prototype itself is a text, not an object, so there is no __constructor__ to read.
    EXPECT_EQ(1, qv_scriptSetTableProperty(eng, &forged->props, "prototype", text(bytes)));
    EXPECT_EQ(nullptr, qv_scriptSuperConstructor(eng, forged));
    ScriptObject* midProto = static_cast<ScriptObject*>(vhashtable_Lookup(&mid->props, "prototype")->value);
    const char fn[] = {0x12, 0x13, 0x14, 0x09, 0};
    // The second text differs from the first only in its fourth byte; here it stands as mid's
    // __constructor__ and is not taken for a function.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, midProto, "__constructor__", text(fn)));
    EXPECT_EQ(nullptr, qv_scriptSuperConstructor(eng, mid));
    // The rest (cycles included) goes with the engine-end sweep.
}

// A register is returned only when the array is non-null, the index is below the count and the
// slot holds a value; every other case gives undefined.
TEST_F(GlobalsTest, RegisterReadIsBoundedByTheCount) {
    ScriptValue regs[2] = {text("r0"), nullptr};
    EXPECT_EQ(regs[0], qv_scriptRegisterAt(eng, regs, 0, 2));
    // Slot 1 is within the count but holds null, so undefined is returned in its place.
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptRegisterAt(eng, regs, 1, 2));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptRegisterAt(eng, regs, 2, 2));
    // The largest 32-bit index is far beyond the count of 2 and still gives undefined.
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptRegisterAt(eng, regs, 0xFFFFFFFFu, 2));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptRegisterAt(eng, nullptr, 0, 2));
    // Only regs[0] holds a value to release; regs[1] is null.
    qv_scriptReleaseValue(eng, regs[0]);
}

}  // namespace
