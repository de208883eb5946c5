// Math methods and their NaN argument checks, Number methods and toString with a radix,
// and Object.registerClass.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_scriptNative.h"
#include "script_fakes.h"

namespace {

// Arguments are kept as makers rather than values, so each call builds fresh values after
// setVersion has run, and then frees the ones it owns.
class MathNumberTest : public ScriptTest {
protected:
    using Arg = std::function<ScriptValue()>;
    // Each call of the maker creates a new text value, which releaseOwned frees after the call.
    Arg T(const std::string& s) {
        return [this, s] { return text(s.c_str()); };
    }
    Arg N(double d) {
        return [this, d] { return num(d); };
    }
    // The same value is handed back on every call. Shared constants, booleans and objects are
    // never freed by releaseOwned, so a row can reuse them.
    Arg C(ScriptValue constant) {
        return [constant] { return constant; };
    }

    // "NaN" for the shared NaN, "undefined", a number or text through the engine's own
    // number text, "->n" for a handler answer other than done.
    std::string describe(NativeCallResult r, ScriptValue out) {
        // A handler answer other than done is shown as "->" followed by its numeric code, and out
        // is not touched in that case.
        if (r != NATIVE_DONE) return "->" + std::to_string(r);
        std::string d;
        switch (qv_scriptValueType(eng, out)) {
            case VT_NAN: d = "NaN"; break;
            case VT_UNDEFINED: d = "undefined"; break;
            // Text results are quoted so that the text "NaN" or "0" can be told apart from a
            // number with the same digits.
            case VT_TEXT: d = "\"" + std::string(static_cast<const char*>(out)) + "\""; break;
            default: d = str(out); break;
        }
        // The result belongs to the caller, so it is released once it has been described.
        qv_scriptReleaseValue(eng, out);
        return d;
    }

    std::vector<ScriptValue> make(const std::vector<Arg>& makers) {
        std::vector<ScriptValue> args;
        for (const Arg& a : makers) args.push_back(a());
        return args;
    }
    // Texts and numbers made for a call are freed; shared objects stay with the test.
    void releaseOwned(ScriptValue v) {
        ValueType t = qv_scriptValueType(eng, v);
        if (t == VT_TEXT || t == VT_NUMBER) qv_scriptReleaseValue(eng, v);
    }
    void release(const std::vector<ScriptValue>& args) {
        for (ScriptValue a : args) releaseOwned(a);
    }

    std::string math(const char* name, const std::vector<Arg>& makers) {
        std::vector<ScriptValue> args = make(makers);
        ScriptValue out = qv_scriptUndefined();
        // When there are no arguments the vector's data() may be null; the count of 0 tells the
        // engine not to read it.
        NativeCallResult r = qv_scriptCallMathMethod(eng, name, static_cast<uint32_t>(args.size()), args.data(), &out);
        release(args);
        return describe(r, out);
    }

    std::string number(const Arg& value, const char* name, const std::vector<Arg>& makers) {
        ScriptValue v = value();
        std::vector<ScriptValue> args = make(makers);
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r =
            qv_scriptCallNumberMethod(eng, v, name, static_cast<uint32_t>(args.size()), args.data(), &out);
        release(args);
        releaseOwned(v);
        return describe(r, out);
    }

    std::string toStringRadix(const Arg& value, const std::vector<Arg>& makers) {
        ScriptValue v = value();
        std::vector<ScriptValue> args = make(makers);
        // This function returns the value itself rather than a call result; a null return is shown
        // as "<null>" so it cannot be confused with undefined.
        ScriptValue out = qv_scriptValueToStringRadix(eng, v, static_cast<uint32_t>(args.size()), args.data());
        release(args);
        releaseOwned(v);
        return out ? describe(NATIVE_DONE, out) : "<null>";
    }

    std::string registerClass(const std::vector<Arg>& makers) {
        std::vector<ScriptValue> args = make(makers);
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r =
            qv_scriptCallObjectMethod(eng, nullptr, "registerClass", static_cast<uint32_t>(args.size()), args.data(), &out);
        release(args);
        return describe(r, out);
    }
};

TEST_F(MathNumberTest, NaNArgumentChecksComeBeforeTheName) {
    // A text that reads as NaN (0 times an infinite power of ten).
    const std::string nanText = "0e999";
    ScriptValue probe = text(nanText.c_str());
    // The probe confirms that the text really converts to NaN before any row relies on it.
    ASSERT_TRUE(std::isnan(qv_scriptToNumber(eng, probe)));
    qv_scriptReleaseValue(eng, probe);
    struct Row {
        uint8_t version;
        const char* name;
        std::vector<Arg> args;
        const char* expected;
    };
    // In the text rows, max keeps the first argument and min the second when one side is NaN:
    // max(3, t) is 3 but max(t, 3) is NaN, and min(3, t) is NaN but min(t, 3) is 3.
    const std::vector<Row> rows = {
        {7, "max", {C(qv_scriptNaN()), N(3)}, "NaN"},
        {7, "max", {N(3), C(qv_scriptNaN())}, "NaN"},
        {7, "min", {N(3), N(std::nan(""))}, "NaN"},
        // Texts that convert to NaN pass the checks and meet the comparison.
        {7, "max", {N(3), T(nanText)}, "3"},
        {7, "max", {T(nanText), N(3)}, "NaN"},
        {7, "min", {N(3), T(nanText)}, "NaN"},
        {7, "min", {T(nanText), N(3)}, "3"},
        {7, "max", {N(2), N(5)}, "5"},
        {7, "min", {N(2), N(5)}, "2"},
        // undefined gives NaN from SWF 7 only; the empty text in every version.
        {7, "abs", {C(qv_scriptUndefined())}, "NaN"},
        {6, "abs", {C(qv_scriptUndefined())}, "0"},
        {7, "pow", {N(2), C(qv_scriptUndefined())}, "NaN"},
        {6, "pow", {N(2), C(qv_scriptUndefined())}, "1"},
        {6, "abs", {T("")}, "NaN"},
        {7, "abs", {T("")}, "NaN"},
        {6, "max", {N(1), T("")}, "NaN"},
        // Only the first two arguments are checked.
        {7, "max", {N(1), N(2), C(qv_scriptNaN())}, "2"},
        // The checks apply to names Math does not know, which otherwise are not methods.
        {7, "noSuchMethod", {C(qv_scriptNaN())}, "NaN"},
        {7, "noSuchMethod", {N(1)}, "->3"},
        {7, "noSuchMethod", {}, "->3"},
        {7, "ABS", {N(-1)}, "->3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " #" + std::to_string(&r - rows.data()));
        // The version is set for each row because undefined converts differently in SWF 6 and SWF
        // 7.
        setVersion(r.version);
        EXPECT_EQ(r.expected, math(r.name, r.args));
    }
}

TEST_F(MathNumberTest, MathMethodTable) {
    setVersion(7);
    struct Row {
        const char* name;
        std::vector<Arg> args;
        const char* expected;
    };
    // Number text keeps 15 significant digits and drops trailing zeros, so π/2 reads
    // 1.5707963267949. Rounding goes half up, so -2.5 gives -2 and -2.6 gives -3.
    const std::vector<Row> rows = {
        {"abs", {N(-2.5)}, "2.5"},
        {"acos", {N(1)}, "0"},
        {"asin", {N(0)}, "0"},
        {"atan", {N(0)}, "0"},
        {"atan2", {N(1), N(0)}, "1.5707963267949"},
        {"atan2", {N(0), N(-1)}, "3.14159265358979"},
        {"ceil", {N(1.2)}, "2"},
        {"ceil", {N(-0.5)}, "0"},  // never -0
        {"ceil", {N(-1.5)}, "-1"},
        {"cos", {N(0)}, "1"},
        {"exp", {N(0)}, "1"},
        {"floor", {N(-1.5)}, "-2"},
        {"log", {N(1)}, "0"},
        {"pow", {N(2), N(10)}, "1024"},
        {"pow", {N(2)}, "undefined"},  // too few arguments
        {"atan2", {N(1)}, "undefined"},
        {"max", {N(1)}, "undefined"},
        {"abs", {}, "undefined"},
        {"round", {N(2.5)}, "3"},
        {"round", {N(-2.5)}, "-2"},
        {"round", {N(-2.6)}, "-3"},
        {"round", {N(1e12)}, "2147483647"},  // saturates at 32 bits
        {"sin", {N(0)}, "0"},
        {"sqrt", {N(16)}, "4"},
        {"sqrt", {N(-1)}, "NaN"},
        {"tan", {N(0)}, "0"},
        {"abs", {T("-3")}, "3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " #" + std::to_string(&r - rows.data()));
        EXPECT_EQ(r.expected, math(r.name, r.args));
    }
}

TEST_F(MathNumberTest, RandomStaysWithinZeroAndOneBothIncluded) {
    // A fixed seed makes the 2000 draws the same on every run.
    qv_scriptSeedRandom(eng, 12345);
    for (int i = 0; i < 2000; ++i) {
        ScriptValue out = qv_scriptUndefined();
        ASSERT_EQ(NATIVE_DONE, qv_scriptCallMathMethod(eng, "random", 0, nullptr, &out));
        ASSERT_EQ(VT_NUMBER, qv_scriptValueType(eng, out));
        double d = qv_scriptNumberOf(out);
        EXPECT_TRUE(d >= 0.0 && d <= 1.0) << d;
        qv_scriptReleaseValue(eng, out);
    }
}

TEST_F(MathNumberTest, ToStringWithARadix) {
    setVersion(7);
    ScriptObject* point = qv_scriptNewObject(eng, CLASS_POINT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, point, "x", num(1)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, point, "y", num(2)));
    ScriptObject* plain = qv_scriptNewObject(eng, CLASS_OBJECT);
    struct Row {
        Arg value;
        std::vector<Arg> args;
        const char* expected;
    };
    // Only the integer part is converted: 255.9 in radix 2 gives 11111111, and 12.5 with radix 10
    // gives "12" while with no radix it gives "12.5". Integer parts above 32 bits, and Infinity,
    // read as 7fffffff.
    const std::vector<Row> rows = {
        {N(255), {N(16)}, "\"ff\""},
        {N(-255), {N(16)}, "\"-ff\""},
        {N(255.9), {N(2)}, "\"11111111\""},
        {N(35), {N(36)}, "\"z\""},
        {N(0), {N(16)}, "\"0\""},
        {N(1e12), {N(16)}, "\"7fffffff\""},  // the integer part saturates at 32 bits
        {N(12.5), {}, "\"12.5\""},
        {N(12.5), {N(10)}, "\"12\""},
        {T("31"), {N(16)}, "\"1f\""},
        // NaN: its text without a radix or with 10, else "0".
        {C(qv_scriptNaN()), {}, "\"NaN\""},
        {C(qv_scriptNaN()), {N(10)}, "\"NaN\""},
        {C(qv_scriptNaN()), {N(16)}, "\"0\""},
        {C(qv_scriptNaN()), {N(0)}, "\"0\""},
        // Radices without digits write the decimal text.
        {N(255), {N(0)}, "\"255\""},
        {N(255), {N(1)}, "\"255\""},
        {N(255), {N(37)}, "\"255\""},
        {N(255), {N(-16)}, "\"255\""},
        {N(255), {C(qv_scriptUndefined())}, "\"255\""},
        {N(255), {N(1e300)}, "\"255\""},
        {C(qv_scriptUndefined()), {N(16)}, "undefined"},
        {C(qv_scriptNull()), {}, "undefined"},
        {C(qv_scriptTrue()), {}, "\"true\""},
        {C(qv_scriptInfinity()), {N(16)}, "\"7fffffff\""},
        // Geometry objects give their own text whatever the radix.
        {C(point), {N(16)}, "\"(x=1, y=2)\""},
        {C(plain), {}, "\"[object Object]\""},
        {C(plain), {N(16)}, "\"0\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("#" + std::to_string(&r - rows.data()));
        EXPECT_EQ(r.expected, toStringRadix(r.value, r.args));
    }
}

TEST_F(MathNumberTest, NumberMethods) {
    makeGlobals();
    setVersion(7);
    ScriptObject* boxed = qv_scriptNewObject(eng, CLASS_NUMBER);
    // A boxed Number keeps its number in value, so 42 gives "2a" in radix 16.
    boxed->value = 42;
    EXPECT_EQ("\"ff\"", number(N(255), "toString", {N(16)}));
    EXPECT_EQ("\"2a\"", number(C(boxed), "toString", {N(16)}));
    EXPECT_EQ("\"0\"", number(C(qv_scriptNaN()), "toString", {N(16)}));
    EXPECT_EQ("1.5", number(N(1.5), "valueOf", {}));
    EXPECT_EQ("42", number(C(boxed), "valueOf", {}));
    EXPECT_EQ("->3", number(N(1), "toFixed", {})) << "no Number in _global";
    EXPECT_EQ("->3", number(N(1), "ToString", {})) << "names compare exactly";

    // A Number.prototype function is queued on a temporary Number object.
    ScriptObject* ctor = qv_scriptNewObject(eng, CLASS_NUMBER + CLASS_CONSTRUCTOR_OFFSET);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "Number", ctor));
    ScriptFunction* twice = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, ctor, "twice", twice));
    EXPECT_EQ("->3", number(N(1), "toFixed", {}));
    // The "->2" answer comes with a queued context rather than a result. Its this is a temporary
    // Number made from the text "21", so it holds the number 21.
    EXPECT_EQ("->2", number(T("21"), "twice", {N(7)}));
    // There must be exactly one queued context, the call to twice.
    ASSERT_EQ(1u, g_fake.contexts.size());
    ActionContext* ctx = g_fake.contexts[0];
    EXPECT_EQ(kActionKindMethod, ctx->kind);
    EXPECT_EQ(twice, ctx->function);
    EXPECT_EQ(1, ctx->pushUndefined);
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, ctx->thisValue));
    auto* self = static_cast<ScriptObject*>(ctx->thisValue);
    EXPECT_EQ(CLASS_NUMBER, self->classId);
    EXPECT_EQ(21.0, self->value);
    // Freeing the context drops the temporary Number object, which the check below expects to be
    // gone.
    fake_freeContext(eng, ctx);
    g_fake.contexts.clear();
    EXPECT_NE(VT_OBJECT, qv_scriptValueType(eng, self)) << "the context held the only count";
}

TEST_F(MathNumberTest, RegisterClassHandsTheSymbolToThePlayer) {
    // The call log is cleared, so the final comparison sees only the registerClass calls made in
    // this test.
    fake_reset();
    ScriptFunction* ctor = qv_scriptNewFunction(eng);
    ScriptObject* obj = qv_scriptNewObject(eng, CLASS_OBJECT);
    EXPECT_EQ("true", registerClass({T("Ball"), C(ctor)}));
    EXPECT_EQ("true", registerClass({T("Ball"), C(qv_scriptNull())})) << "null removes the registration";
    EXPECT_EQ("false", registerClass({N(1), C(ctor)}));
    EXPECT_EQ("false", registerClass({T("Ball")}));
    EXPECT_EQ("false", registerClass({T("Ball"), C(obj)}));
    EXPECT_EQ("false", registerClass({T("Ball"), C(qv_scriptUndefined())}));
    // Only the two true calls reach the player: a function gives "fn" and null gives "none". A
    // non-text name, a missing constructor, a plain object and undefined all answer false without
    // a call.
    EXPECT_EQ((std::vector<std::string>{"registerClass Ball fn", "registerClass Ball none"}), fake_state().calls);

    ScriptValue args[] = {text("Ball"), ctor};
    ScriptValue out = qv_scriptUndefined();
    // With an object as this, neither the lower-case name nor toString is a method of this call.
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallObjectMethod(eng, obj, "registerclass", 2, args, &out));
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallObjectMethod(eng, obj, "toString", 0, nullptr, &out));
    qv_scriptReleaseValue(eng, args[0]);
    qv_scriptReleaseValue(eng, obj);
}

}  // namespace
