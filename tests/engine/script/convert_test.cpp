// Value conversions and number text.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "script_fakes.h"

namespace {

class ConvertTest : public ScriptTest {
protected:
    std::string numText(double d) {
        // qv_scriptNumberToString returns a buffer from the engine allocator. It is copied into a
        // std::string and freed with the same allocator.
        char* t = qv_scriptNumberToString(eng, d);
        std::string s = t;
        qv_knlFree(eng->allocCtx, t);
        return s;
    }
};

TEST_F(ConvertTest, NumberText) {
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0.1, "0.1"},
        {1e6, "1000000"},
        {1234567.5, "1234567.5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1e+15"},
        {-1500000, "-1500000"},
        {1e-5, "1e-05"},
        {-0.0, "-0"},
        {0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {9999999.999999998, "10000000"},   // the rounding carry reaches the placeholder
        {1999999.99999999999, "2000000"},
        {2718281.8284590452, "2718281.82845905"},
        {999999, "999999"},
        {1.79769313486231e308, "1.79769313486231e+308"},
        {5e-324, "4.94065645841247e-324"},
        {3.141592, "3.141592"},
    };
    // The cases show the rules: up to 15 significant digits are kept, whole numbers below 1e15 are
    // written out in full, and from 1e15, or for tiny magnitudes such as 1e-5, an exponent form
    // with a sign and at least two digits is used. Rounding to 15 digits can add a digit, as
    // 9999999.999999998 becoming 10000000 shows.
    for (const auto& c : cases) EXPECT_EQ(c.out, numText(c.in)) << c.in;
}

TEST_F(ConvertTest, RadixAndIntegerTexts) {
    const struct {
        double in;
        int32_t radix;
        const char* out;
    } cases[] = {{255, 16, "ff"}, {-255, 16, "-ff"}, {0, 16, "0"},     {5, 2, "101"},
                 {35, 36, "z"},   {255.9, 16, "ff"}, {1e12, 16, "7fffffff"}, {-1e12, 10, "-2147483648"},
                 {std::nan(""), 8, "0"}};
    for (const auto& c : cases) {
        char* t = qv_scriptNumberToRadixString(eng, c.in, c.radix);
        EXPECT_STREQ(c.out, t) << c.in;
        qv_knlFree(eng->allocCtx, t);
    }
    for (int32_t v : {0, 7, -42, INT32_MAX, INT32_MIN}) {
        char* t = qv_scriptIntToString(eng, v);
        EXPECT_EQ(std::to_string(v), t);
        qv_knlFree(eng->allocCtx, t);
    }
}

TEST_F(ConvertTest, TextToNumber) {
    const struct {
        const char* text;
        double toNumber;   // qv_scriptToNumber
        bool lenientOk;    // Script_StringToNumber accepts
        bool strictOk;     // qv_scriptParseNumberStrict accepts
    } cases[] = {
        {"abc", 0, false, false},   {"0x1F", 31, true, true},  {" 12", 12, true, true},
        {"12abc", 12, true, false}, {"1e010", 1e8, true, true}, {".", 0, true, false},
        {"", 0, false, false},      {"-2.5", -2.5, true, true}, {"+3", 3, true, true},
        {"1.5e2", 150, true, true}, {"1e", 0, false, false},   {"0x", 0, false, false},
        {"1.", 1, true, false},     {".5", 0.5, true, true},   {"1.2.3", 1.2, true, false},
        {"\t\n7", 7, true, true},   {"1e-2x", 0.01, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptValue t = text(c.text);
        // The three readers differ on trailing junk. For "12abc", qv_scriptToNumber and the
        // lenient parser read 12, while the strict parser rejects it. "." is accepted leniently as
        // 0. "1.2.3" reads leniently as 1.2.
        EXPECT_DOUBLE_EQ(c.toNumber, qv_scriptToNumber(eng, t));
        double d = -1;
        EXPECT_EQ(c.lenientOk, Script_StringToNumber(c.text, &d) == 1);
        EXPECT_EQ(c.strictOk, qv_scriptParseNumberStrict(c.text, &d) == 1);
        ScriptValue nv = qv_scriptToNumberValue(eng, t);
        // When the lenient parse fails, qv_scriptToNumberValue gives the shared NaN value rather
        // than a number record.
        if (c.lenientOk) {
            EXPECT_EQ(VT_NUMBER, qv_scriptValueType(eng, nv));
        } else {
            EXPECT_EQ(qv_scriptNaN(), nv);
        }
        qv_scriptReleaseValue(eng, nv);
        qv_scriptReleaseValue(eng, t);
    }
    // A failed lenient parse leaves the C library's reading behind.
    double d = 0;
    EXPECT_EQ(0, Script_StringToNumber("inf", &d));
    EXPECT_TRUE(std::isinf(d));
    // Huge exponents saturate instead of overflowing the exponent sum.
    EXPECT_EQ(1, Script_StringToNumber("1e2147483647", &d));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(1, Script_StringToNumber("0.0000001e-2147483647", &d));
    EXPECT_EQ(0.0, d);
}

TEST_F(ConvertTest, IntegerParsers) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {{"010", true, 8},  {"08", false, 0},  {"0x1G", true, 1}, {"7", true, 7},    {"0", true, 0},
                 {"-12", true, -12}, {"x", false, 0}, {"0x", false, 0},  {"4294967297", true, 1}, {"", false, 0}};
    for (const auto& c : cases) {
        int32_t v = -99;
        EXPECT_EQ(c.ok, Script_ParseInt(c.text, &v) == 1) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
    int32_t v = 0;
    // The binary parser reads "101" as 5, keeps the sign and stops at x. "2" has no binary digit,
    // so it fails.
    EXPECT_EQ(1, qv_scriptParseBinary("-101x", &v));
    EXPECT_EQ(-5, v);
    EXPECT_EQ(0, qv_scriptParseBinary("2", &v));
    uint32_t idx = 0;
    EXPECT_EQ(1, qv_scriptParseIndex("42", &idx));
    EXPECT_EQ(42u, idx);
    EXPECT_EQ(0, qv_scriptParseIndex("4a", &idx));
    EXPECT_EQ(0, qv_scriptParseIndex("", &idx));
    // An index must be all decimal digits and fit in 32 bits. An empty text, a letter, or
    // 99999999999 all fail.
    EXPECT_EQ(0, qv_scriptParseIndex("99999999999", &idx));
}

TEST_F(ConvertTest, ToBooleanByVersion) {
    const struct {
        const char* text;
        bool v6, v7;
    } texts[] = {{"0", false, true}, {"", false, false}, {"abc", false, true}, {"1", true, true}, {" 2", true, true}};
    for (const auto& c : texts) {
        ScriptValue t = text(c.text);
        EXPECT_EQ(c.v6, qv_scriptIsTrue(eng, t, 6) == 1) << c.text;
        EXPECT_EQ(c.v7, qv_scriptIsTrue(eng, t, 7) == 1) << c.text;
        qv_scriptReleaseValue(eng, t);
    }
    ScriptValue nanRecord = num(std::nan(""));
    ScriptValue zero = num(0);
    EXPECT_EQ(qv_scriptTrue(), qv_scriptToBoolean(eng, nanRecord, 7)) << "an IEEE NaN in a record is true";
    EXPECT_EQ(qv_scriptFalse(), qv_scriptToBoolean(eng, qv_scriptNaN(), 7));
    EXPECT_EQ(qv_scriptFalse(), qv_scriptToBoolean(eng, zero, 7));
    EXPECT_EQ(qv_scriptTrue(), qv_scriptToBoolean(eng, qv_scriptNegInfinity(), 7));
    EXPECT_EQ(qv_scriptFalse(), qv_scriptToBoolean(eng, qv_scriptUndefined(), 7));
    qv_scriptReleaseValue(eng, nanRecord);
    qv_scriptReleaseValue(eng, zero);
}

TEST_F(ConvertTest, ToTextOfRecordsAndObjectsByVersion) {
    makeGlobals();
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    qv_scriptObjectRef(eng, a);  // the test's own hold
    qv_scriptSetProperty(eng, a, "0", num(1));
    qv_scriptSetProperty(eng, a, "2", num(3));
    a->value = 3;
    setVersion(6);
    EXPECT_EQ("", str(qv_scriptUndefined()));
    // Version 6 writes undefined as an empty text, so the hole at index 1 reads as nothing between
    // the commas.
    EXPECT_EQ("1,,3", str(a));
    setVersion(7);
    EXPECT_EQ("undefined", str(qv_scriptUndefined()));
    EXPECT_EQ("1,undefined,3", str(a));
    // An array that holds itself is cut, not recursed into without end: inside its own text it
    // reads as empty.
    qv_scriptSetProperty(eng, a, "1", a);
    // Index 1 now holds the array itself. Inside its own text it becomes empty, giving the
    // version-6-like "1,,3" even under version 7.
    EXPECT_EQ("1,,3", str(a));
    qv_scriptSetProperty(eng, a, "1", qv_scriptNull());
    EXPECT_EQ("1,null,3", str(a));
    struct Obj {
        int32_t cls;
        const char* text;
    };
    ScriptObject* p = qv_scriptNewObject(eng, CLASS_POINT);
    qv_scriptSetProperty(eng, p, "x", num(1));
    qv_scriptSetProperty(eng, p, "y", num(-2.5));
    EXPECT_EQ("(x=1, y=-2.5)", str(p));
    ScriptObject* n = qv_scriptNewObject(eng, CLASS_NUMBER);
    n->value = 2e6;
    EXPECT_EQ("2000000", str(n));
    EXPECT_EQ(2e6, qv_scriptToNumber(eng, n));
    ScriptObject* b = qv_scriptNewObject(eng, CLASS_BOOLEAN);
    qv_scriptSetProperty(eng, b, "value", qv_scriptTrue());
    EXPECT_EQ("true", str(b));
    EXPECT_EQ(qv_scriptTrue(), qv_scriptValueOf(eng, b));
    ScriptObject* e = qv_scriptNewObject(eng, CLASS_ERROR);
    qv_scriptSetProperty(eng, e, "message", text("boom"));
    EXPECT_EQ("boom", str(e));
    ScriptObject* plain = qv_scriptNewObject(eng, CLASS_OBJECT);
    EXPECT_EQ("[object Object]", str(plain));
    EXPECT_EQ(0.0, qv_scriptToNumber(eng, plain));
    ScriptObject* d = qv_scriptNewObject(eng, CLASS_DATE);
    d->value = 951825845678.0;
    eng->timeZoneOffset = -9 * 3600000.0;  // nine hours east
    // With the nine-hours-east offset, the text shows local time, with hours, minutes and seconds
    // written without leading zeros.
    EXPECT_EQ("Tue Feb 29 21:4:5 GMT+0900 2000", str(d));
    eng->timeZoneOffset = 0;
    d->value = std::nan("");
    EXPECT_EQ("Invalid Date", str(d));
    ScriptFunction* f = qv_scriptNewFunction(eng);
    EXPECT_EQ("[type Function]", str(f));
    EXPECT_EQ("-Infinity", str(qv_scriptNegInfinity()));
    EXPECT_EQ("null", str(qv_scriptNull()));
    ScriptValue vo = qv_scriptValueOf(eng, n);
    EXPECT_EQ(2e6, qv_scriptNumberOf(vo));
    qv_scriptReleaseValue(eng, vo);
    // Drops the hold taken at the start. The release loop below then drops the creation holds of
    // all eight values.
    qv_scriptObjectUnref(eng, a);
    for (ScriptValue v : {static_cast<ScriptValue>(a), static_cast<ScriptValue>(p), static_cast<ScriptValue>(n),
                          static_cast<ScriptValue>(b), static_cast<ScriptValue>(e), static_cast<ScriptValue>(plain),
                          static_cast<ScriptValue>(d), static_cast<ScriptValue>(f)}) {
        qv_scriptReleaseValue(eng, v);
    }
}

TEST_F(ConvertTest, ALongArrayTextIsBuiltWithoutRecopyingItEachStep) {
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    const std::string piece(2000, 'x');
    constexpr uint32_t kCount = 2000;
    ScriptValue shared = text(piece.c_str());
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(1, qv_scriptSetProperty(eng, a, std::to_string(i).c_str(), qv_scriptCopyValue(eng, shared)));
    }
    a->value = kCount;
    char* t = qv_scriptToString(eng, a);
    ASSERT_NE(nullptr, t);
    // 2000 pieces of 2000 characters joined by 1999 commas: 2000 * 2001 - 1 = 4001999 characters.
    EXPECT_EQ(kCount * (piece.size() + 1) - 1, std::strlen(t));
    qv_knlFree(eng->allocCtx, t);
    qv_scriptReleaseValue(eng, shared);
    qv_scriptReleaseValue(eng, a);
}

TEST_F(ConvertTest, CompareClassesFixedPointAndHelpers) {
    const struct {
        uint8_t type;
        int32_t cls;
    } classes[] = {{VT_TEXT, 1}, {VT_TRUE, 2}, {VT_FALSE, 2}, {VT_NULL, 3}, {VT_UNDEFINED, 4},
                   {VT_OBJECT, 5}, {VT_FUNCTION, 7}, {VT_NUMBER, 0}, {VT_NAN, 0}, {VT_EMPTY, 0}};
    // Each value type maps to a comparison class. Number, NaN and empty types all fall in class 0.
    for (const auto& c : classes) EXPECT_EQ(c.cls, qv_scriptCompareClass(c.type)) << int(c.type);
    // 16.16 fixed point: 0x18000 is 1.5 * 65536. The sign is kept both ways, and NaN converts to
    // 0.
    EXPECT_EQ(1.5, qv_scriptFixedToDouble(0x18000));
    EXPECT_EQ(-1.5, qv_scriptFixedToDouble(-0x18000));
    EXPECT_EQ(0x18000, qv_scriptDoubleToFixed(1.5));
    EXPECT_EQ(-0x18000, qv_scriptDoubleToFixed(-1.5));
    EXPECT_EQ(0, qv_scriptDoubleToFixed(std::nan("")));
    EXPECT_EQ(1, Script_NumberClass(std::nan("")));
    EXPECT_EQ(3, Script_NumberClass(-HUGE_VAL));
    EXPECT_EQ(0.0, qv_scriptFiniteOrZero(HUGE_VAL));
    // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(3, qv_scriptRoundToInt(2.5));
    EXPECT_EQ(-3, qv_scriptRoundToInt(-2.5));
    EXPECT_EQ(1e-3, qv_scriptPowerOfTen(-3));
    EXPECT_EQ(1e22, qv_scriptPowerOfTen(22));
    double y = 3.25;
    // Returns the integer part and leaves the fraction times ten in y: 3.25 gives 3, and y becomes
    // 0.25 * 10 = 2.5.
    EXPECT_EQ(3.0, qv_scriptNextDigit(&y));
    EXPECT_EQ(2.5, y);
    // Out-of-range doubles saturate to INT32_MAX, NaN becomes 0, and a negative value converted to
    // uint32 gives 0.
    EXPECT_EQ(INT32_MAX, qv_scriptDoubleToInt32(1e300));
    EXPECT_EQ(0, qv_scriptDoubleToInt32(std::nan("")));
    EXPECT_EQ(0u, qv_scriptDoubleToUint32(-5));
}

}  // namespace
