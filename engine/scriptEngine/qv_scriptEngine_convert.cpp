// Value conversions (to number, boolean, text, primitive) and number text: the
// engine's own 15-digit form for 1e6 <= x < 1e15, "%.15g" otherwise, radix and
// integer texts, the lenient and strict text-to-number readers and the integer
// parsers of four bases.
//
// Kept as the system documents them: -0 prints "-0", exponents print as the C
// library prints them ("1e-05"), and a text that is not a number converts to 0.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"

namespace {

// Only positive values from 1e6 up to but not including 1e15 take Script_NumberToString; the test
// is on d itself, so negative values of that size go to the "%.15g" path.
constexpr double kEngineFormLow = 1000000.0;
constexpr double kEngineFormHigh = 1e15;
constexpr int kSignificantDigits = 15;
// Turns the binary exponent from frexp into an estimate of the decimal exponent in
// Script_NumberToString.
constexpr double kLog10Of2 = 0.301029995663981;
// From this version on, any non-empty text is true; earlier versions read the text strictly as a
// number and test it against 0.
constexpr uint8_t kSwfVersionTextTruth = 7;
// Below this running version, undefined prints as "", otherwise as "undefined".
constexpr uint8_t kSwfVersionUndefinedText = 7;
constexpr size_t kNumberTextSize = 64;
// Bound on the decimal exponent in parseNumber, so that the sum of fraction digits and an int32
// exponent fits the int32 cast and the power loop stays short.
constexpr int64_t kExponentLimit = 100000;

const char* const kWeekDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "June", "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

// Only these four characters count as space; vertical tab and form feed do not.
bool isSpace(char c) { return c == '\r' || c == '\t' || c == '\n' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any non-hex character, which ends the digit loop in parseBase.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reader of one base: optional sign, digits; values wrap in 32 bits.
int parseBase(const char* text, int32_t* out, uint32_t base, bool hex) {
    // Null text fails and leaves *out unchanged.
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint32_t v = 0;
    int digits = 0;
    for (;; ++p) {
        int d = hex ? hexValue(*p) : (isDigit(*p) ? *p - '0' : -1);
        if (d < 0 || static_cast<uint32_t>(d) >= base) break;
        v = v * base + static_cast<uint32_t>(d);
        ++digits;
    }
    // "", "+" or "x" have no digits: fail and leave *out unchanged.
    if (digits == 0) return 0;
    // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" becomes 0x80000000,
    // which is INT32_MIN.
    if (negative) v = 0u - v;
    *out = static_cast<int32_t>(v);
    return 1;
}

// Shared body of the lenient and strict readers (text after the strtod step).
int parseNumber(const char* text, double* out, bool strict) {
    const char* p = text;
    double sign = 1.0;
    if (*p == '-' || *p == '+') {
        if (*p == '-') sign = -1.0;
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        int32_t v = 0;
        if (!qv_scriptParseHex(p + 2, &v)) return 0;
        *out = static_cast<double>(v);
        return 1;
    }
    while (isSpace(*p)) ++p;
    // A lone "." passes here; lenient mode then reads it as 0, and strict mode rejects it at the
    // point check.
    if (!isDigit(*p) && *p != '.') return 0;
    double mantissa = 0.0;
    int64_t exponent = 0;
    while (isDigit(*p)) {
        // The mantissa is built in a double, so digits past about 2^53 lose precision.
        mantissa = mantissa * 10.0 + (*p - '0');
        ++p;
    }
    if (strict && *p && *p != '.' && *p != 'e' && *p != 'E') return 0;
    if (*p == '.') {
        ++p;
        // Strict mode rejects a point at the end of the text ("5."); lenient mode accepts it.
        if (strict && !*p) return 0;
        while (isDigit(*p)) {
            mantissa = mantissa * 10.0 + (*p - '0');
            // Each fraction digit lowers the exponent by one: "12.34" gives mantissa 1234 and
            // exponent -2.
            if (exponent > -kExponentLimit) --exponent;
            ++p;
        }
        if (strict && *p && *p != 'e' && *p != 'E') return 0;
    }
    // The exponent goes through Script_ParseInt, so its prefixes apply: "1e010" reads octal 8. In
    // either mode, "1e" with no digits rejects the whole text. Text after the exponent digits is
    // not checked in either mode.
    if (*p == 'e' || *p == 'E') {
        int32_t e = 0;
        if (!Script_ParseInt(p + 1, &e)) return 0;
        exponent += e;
    }
    if (exponent > kExponentLimit) exponent = kExponentLimit;
    if (exponent < -kExponentLimit) exponent = -kExponentLimit;
    *out = sign * mantissa * qv_scriptPowerOfTen(static_cast<int32_t>(exponent));
    return 1;
}

// Copy made with the engine allocator; the caller releases it with qv_knlFree.
char* dupText(ScriptEngineContext* engine, const char* text) { return qv_scriptStrDup(engine->allocCtx, text); }

// A LoadVars object's text: its variables text with every byte other than a letter, a digit,
// "=" or "&" written as "%" and two uppercase hexadecimal digits. Null when memory ran out.
char* loadVarsText(ScriptEngineContext* engine, ScriptObject* o)
{
    char* plain = qv_scriptEncodeVariables(engine, &o->props);
    if (plain == nullptr) {
        return nullptr;
    }
    constexpr size_t kEscapedWidth = 3;
    constexpr char kHex[] = "0123456789ABCDEF";
    size_t length = std::strlen(plain);
    // The worst case is every byte becoming three, plus the terminator: "a b" needs 5 of the 10
    // bytes.
    auto* out = static_cast<char*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(length * kEscapedWidth + 1)));
    if (out != nullptr) {
        size_t n = 0;
        for (size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(plain[i]);
            bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '=' ||
                        c == '&';
            if (kept) {
                out[n++] = static_cast<char>(c);
            } else {
                out[n++] = '%';
                // High nibble first, then low nibble.
                out[n++] = kHex[c >> 4];
                out[n++] = kHex[c & 0x0F];
            }
        }
        out[n] = '\0';
    }
    // The plain text is freed whether or not the escaped copy was made.
    qv_knlFree(engine->allocCtx, plain);
    return out;
}

// Appends the text of a value (converted by qv_scriptToString) to the buffer.
int appendValue(ScriptEngineContext* engine, TextBuffer* buf, ScriptValue v) {
    char* piece = qv_scriptToString(engine, v);
    if (!piece) return 0;
    int ok = qv_scriptTextBufAppendText(engine, buf, piece);
    qv_knlFree(engine->allocCtx, piece);
    return ok;
}

// "(name=value, name=value ...)" of the geometry classes.
char* geometryText(ScriptEngineContext* engine, ScriptObject* o, const char* const* labels, const char* const* props,
                   int count) {
    TextBuffer buf;
    qv_scriptTextBufInit(&buf);
    int ok = qv_scriptTextBufAppendChar(engine, &buf, '(');
    for (int i = 0; ok && i < count; ++i) {
        ok = qv_scriptTextBufAppendText(engine, &buf, labels[i]) &&
             appendValue(engine, &buf, qv_scriptGetOwnProperty(engine, o, props[i]));
    }
    ok = ok && qv_scriptTextBufAppendChar(engine, &buf, ')');
    if (!ok) {
        qv_scriptTextBufFree(engine, &buf);
        return nullptr;
    }
    return buf.chars;
}

char* arrayText(ScriptEngineContext* engine, ScriptObject* o) {
    // The length comes from the object's number value and is saturated into uint32, so NaN or
    // negative values give 0.
    uint32_t length = qv_scriptDoubleToUint32(o->value);
    TextBuffer buf;
    qv_scriptTextBufInit(&buf);
    // Each element adds a comma at least: a length past the bound is refused before any walk.
    int ok = length <= kScriptMaxObjectText;
    for (uint32_t i = 0; ok && i < length; ++i) {
        char name[kScriptIndexNameSize];
        qv_scriptIndexName(name, i);
        if (i > 0) ok = qv_scriptTextBufAppendChar(engine, &buf, ',');
        // The size bound is checked after each element, so a long array stops early rather than
        // growing the buffer to the end.
        ok = ok && appendValue(engine, &buf, qv_scriptGetOwnProperty(engine, o, name)) &&
             buf.length <= kScriptMaxObjectText;
    }
    if (!ok) {
        qv_scriptTextBufFree(engine, &buf);
        return nullptr;
    }
    // When the buffer never took storage (a length of 0, for example), a fresh "" is returned so
    // callers still get an owned text.
    return buf.chars ? buf.chars : dupText(engine, "");
}

char* dateText(ScriptEngineContext* engine, double timeValue) {
    // t is local time: with timeZoneOffset = 18,000,000 ms, t is 5 hours before timeValue,
    // offsetMinutes is 300 and the zone prints "GMT-0500". Validity is checked on t, not on
    // timeValue.
    double t = timeValue - engine->timeZoneOffset;
    if (!qv_scriptDateIsValid(t)) return dupText(engine, "Invalid Date");
    int64_t offsetMinutes = qv_scriptDoubleToInt64(engine->timeZoneOffset / 60000.0);
    const char* sign = engine->timeZoneOffset > 0 ? "-" : "+";
    int64_t mag = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[kNumberTextSize * 2];
    std::snprintf(text, sizeof text, "%s %s %ld %ld:%ld:%ld GMT%s%02d%02d %ld", kWeekDays[qv_scriptDateWeekDay(t)],
                  kMonths[qv_scriptDateMonthFromTime(t)], static_cast<long>(qv_scriptDateDayFromTime(t)),
                  static_cast<long>(qv_scriptDateHourFromTime(t)), static_cast<long>(qv_scriptDateMinFromTime(t)),
                  static_cast<long>(qv_scriptDateSecFromTime(t)), sign, static_cast<int>(mag / 60),
                  static_cast<int>(mag % 60), static_cast<long>(qv_scriptDateYearFromTime(t)));
    return dupText(engine, text);
}

// Each branch returns a newly allocated text or null on failure. The Boolean branch compares the
// stored value with the true singleton by identity.
char* objectText(ScriptEngineContext* engine, ScriptObject* o) {
    switch (o->classId) {
        case CLASS_ARRAY:
            return arrayText(engine, o);
        case CLASS_BOOLEAN:
            return dupText(engine, qv_scriptGetOwnProperty(engine, o, "value") == qv_scriptTrue() ? "true" : "false");
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD:
            // Clip-like classes print the target path of their native actor.
            return qv_scriptClipTargetPath(engine, static_cast<Actor*>(o->native));
        case CLASS_DATE:
            return dateText(engine, o->value);
        case CLASS_ERROR:
            return qv_scriptToString(engine, qv_scriptGetOwnProperty(engine, o, "message"));
        case CLASS_LOADVARS:
            return loadVarsText(engine, o);
        case CLASS_NUMBER:
            return qv_scriptNumberToString(engine, o->value);
        case CLASS_STRING:
            // A string object without native text prints "".
            return dupText(engine, o->native ? static_cast<const char*>(o->native) : "");
        case CLASS_XML:
        case CLASS_XMLNODE: {
            char* text = o->native ? xml_util_toString(engine, static_cast<XmlNodeRef*>(o->native)) : nullptr;
            // A missing node and a failed conversion both print "" instead of failing.
            return text ? text : dupText(engine, "");
        }
        case CLASS_COLORTRANSFORM: {
            static const char* const labels[] = {"redMultiplier=", ", greenMultiplier=", ", blueMultiplier=",
                                                 ", alphaMultiplier=", ", redOffset=", ", greenOffset=",
                                                 ", blueOffset=", ", alphaOffset="};
            static const char* const props[] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                                "alphaMultiplier", "redOffset", "greenOffset",
                                                "blueOffset", "alphaOffset"};
            // The count must match the length of both arrays.
            return geometryText(engine, o, labels, props, 8);
        }
        case CLASS_MATRIX: {
            static const char* const labels[] = {"a=", ", b=", ", c=", ", d=", ", tx=", ", ty="};
            static const char* const props[] = {"a", "b", "c", "d", "tx", "ty"};
            return geometryText(engine, o, labels, props, 6);
        }
        case CLASS_POINT: {
            static const char* const labels[] = {"x=", ", y="};
            static const char* const props[] = {"x", "y"};
            return geometryText(engine, o, labels, props, 2);
        }
        case CLASS_RECTANGLE: {
            static const char* const labels[] = {"x=", ", y=", ", w=", ", h="};
            static const char* const props[] = {"x", "y", "width", "height"};
            return geometryText(engine, o, labels, props, 4);
        }
        default:
            return dupText(engine, "[object Object]");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Saturating conversions
// ---------------------------------------------------------------------------

int32_t qv_scriptDoubleToInt32(double d) {
    // NaN gives 0, values past the range saturate, and the rest truncate toward zero: -2.7 gives
    // -2.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

int64_t qv_scriptDoubleToInt64(double d) {
    if (std::isnan(d)) return 0;
    // 9223372036854775807.0 rounds to 2^63 as a double, so this test catches every value the cast
    // could not hold.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

uint32_t qv_scriptDoubleToUint32(double d) {
    // Negative values, -0 and NaN give 0; 4294967295.0 and above give UINT32_MAX.
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(d);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

double qv_scriptToNumber(const ScriptEngineContext* engine, ScriptValue value) {
    // False, null, undefined, functions and other types fall to the default and give 0.
    switch (qv_scriptValueType(engine, value)) {
        case VT_TRUE:
            return 1.0;
        case VT_NAN:
            return std::numeric_limits<double>::quiet_NaN();
        case VT_INFINITY:
            return std::numeric_limits<double>::infinity();
        case VT_NEG_INFINITY:
            return -std::numeric_limits<double>::infinity();
        case VT_OBJECT: {
            const ScriptObject* o = static_cast<const ScriptObject*>(value);
            // Only Date and Number objects give their stored value; every other object gives 0.
            return (o->classId == CLASS_DATE || o->classId == CLASS_NUMBER) ? o->value : 0.0;
        }
        case VT_NUMBER:
            return qv_scriptNumberOf(value);
        case VT_TEXT: {
            const char* text = static_cast<const char*>(value);
            // A "0x" text is first read as a wrapping int32, so "0xFFFFFFFF" gives -1. If that
            // fails, the general reader runs. A text it rejects gives 0, not NaN.
            if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                int32_t v = 0;
                if (Script_ParseInt(text, &v)) return static_cast<double>(v);
            }
            double d = 0.0;
            return Script_StringToNumber(text, &d) ? d : 0.0;
        }
        default:
            return 0.0;
    }
}

ScriptValue qv_scriptToNumberValue(ScriptEngineContext* engine, ScriptValue value) {
    // This differs from qv_scriptToNumber: rejected text gives NaN, Date objects give 0, and the
    // NaN and Infinity values return as the value itself instead of a new record.
    switch (qv_scriptValueType(engine, value)) {
        case VT_TRUE:
            return qv_scriptNewNumber(engine, 1.0);
        case VT_FALSE:
        case VT_NULL:
        case VT_UNDEFINED:
        case VT_FUNCTION:
            return qv_scriptNewNumber(engine, 0.0);
        case VT_NAN:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
            return value;
        case VT_OBJECT: {
            const ScriptObject* o = static_cast<const ScriptObject*>(value);
            return qv_scriptNewNumber(engine, o->classId == CLASS_NUMBER ? o->value : 0.0);
        }
        case VT_NUMBER:
            return qv_scriptNewNumber(engine, qv_scriptNumberOf(value));
        case VT_TEXT: {
            double d = 0.0;
            if (Script_StringToNumber(static_cast<const char*>(value), &d)) return qv_scriptNewNumber(engine, d);
            return qv_scriptNaN();
        }
        default:
            return qv_scriptNaN();
    }
}

ScriptValue qv_scriptToBoolean(const ScriptEngineContext* engine, ScriptValue value, uint8_t swfVersion) {
    // VT_NAN and types not listed fall to the default and are false.
    switch (qv_scriptValueType(engine, value)) {
        case VT_TRUE:
        case VT_INFINITY:
        case VT_NEG_INFINITY:
        case VT_OBJECT:
        case VT_FUNCTION:
            return qv_scriptTrue();
        case VT_NUMBER:
            // An IEEE NaN in a number record compares unequal to 0: true.
            return qv_scriptBool(qv_scriptNumberOf(value) != 0.0);
        case VT_TEXT: {
            const char* text = static_cast<const char*>(value);
            // From version 7 on, "0" and "false" are true because they are non-empty. Earlier
            // versions use the strict reader: "1" is true, while "0", "", "abc" and "5." are
            // false.
            if (swfVersion >= kSwfVersionTextTruth) return qv_scriptBool(text[0] != 0);
            double d = 0.0;
            if (!qv_scriptParseNumberStrict(text, &d)) return qv_scriptFalse();
            return qv_scriptBool(d != 0.0);
        }
        default:
            return qv_scriptFalse();
    }
}

int qv_scriptIsTrue(const ScriptEngineContext* engine, ScriptValue value, uint8_t swfVersion) {
    // 1 only when the converted value is the true singleton, 0 otherwise.
    return qv_scriptToBoolean(engine, value, swfVersion) == qv_scriptTrue();
}

char* qv_scriptToString(ScriptEngineContext* engine, ScriptValue value) {
    // Every branch returns a newly allocated text or null on allocation failure; the caller frees
    // it.
    switch (qv_scriptValueType(engine, value)) {
        case VT_TEXT:
            return dupText(engine, static_cast<const char*>(value));
        case VT_EMPTY:
            return dupText(engine, "");
        case VT_TRUE:
            return dupText(engine, "true");
        case VT_FALSE:
            return dupText(engine, "false");
        case VT_NULL:
            return dupText(engine, "null");
        case VT_NAN:
            return dupText(engine, "NaN");
        case VT_INFINITY:
            return dupText(engine, "Infinity");
        case VT_NEG_INFINITY:
            return dupText(engine, "-Infinity");
        case VT_FUNCTION:
            return dupText(engine, "[type Function]");
        case VT_NUMBER:
            return qv_scriptNumberToString(engine, qv_scriptNumberOf(value));
        case VT_UNDEFINED:
            return dupText(engine, qv_scriptRunningVersion(engine) < kSwfVersionUndefinedText ? "" : "undefined");
        case VT_OBJECT: {
            // An array that holds itself (or an Error whose message leads back to it): the
            // inner occurrence reads as "", and so does anything past a fixed nesting depth.
            auto* o = static_cast<ScriptObject*>(value);
            // textObjects is a stack of the objects being converted right now, with textNesting as
            // its depth.
            if (engine->textNesting >= kScriptMaxTextNesting) return dupText(engine, "");
            for (uint32_t i = 0; i < engine->textNesting; ++i) {
                if (engine->textObjects[i] == o) return dupText(engine, "");
            }
            // The object is pushed before converting and popped right after, so only real nesting
            // looks like a cycle. For a = [a], the inner a prints "" and a prints "". [x, x]
            // prints x twice, because x is popped between the two elements.
            engine->textObjects[engine->textNesting++] = o;
            char* text = objectText(engine, o);
            // No path leaves between the push and this pop, so the stack stays balanced even when
            // objectText fails.
            engine->textNesting--;
            // A text past the bound fails like an allocation.
            if (text != nullptr && std::strlen(text) > kScriptMaxObjectText) {
                qv_knlFree(engine->allocCtx, text);
                return nullptr;
            }
            return text;
        }
        default:
            return dupText(engine, "");
    }
}

// Ranks value types for comparison. Types with a code above VT_TEXT rank with text as 1; any other
// type not listed ranks 0.
int32_t qv_scriptCompareClass(uint8_t valueType) {
    switch (valueType) {
        case VT_TEXT:
            return 1;
        case VT_TRUE:
        case VT_FALSE:
            return 2;
        case VT_NULL:
            return 3;
        case VT_UNDEFINED:
            return 4;
        case VT_OBJECT:
            return 5;
        case VT_FUNCTION:
            return 7;
        default:
            return valueType > VT_TEXT ? 1 : 0;
    }
}

ScriptValue qv_scriptValueOf(ScriptEngineContext* engine, ScriptValue value) {
    // Non-objects are copied through qv_scriptCopyValue.
    if (qv_scriptValueType(engine, value) != VT_OBJECT) return qv_scriptCopyValue(engine, value);
    ScriptObject* o = static_cast<ScriptObject*>(value);
    switch (o->classId) {
        case CLASS_NUMBER:
        case CLASS_DATE:
            return qv_scriptNewNumber(engine, o->value);
        case CLASS_BOOLEAN:
            return qv_scriptGetOwnProperty(engine, o, "value");
        default:
            // Other objects become their text from qv_scriptToString, so the result is a text
            // value or null.
            return qv_scriptToString(engine, value);
    }
}

// ---------------------------------------------------------------------------
// Number text
// ---------------------------------------------------------------------------

char* qv_scriptNumberToString(ScriptEngineContext* engine, double d) {
    // The order matters: NaN and infinities first, then the engine form for [1e6, 1e15), then
    // short whole numbers, then "%.15g".
    if (std::isnan(d)) return dupText(engine, "NaN");
    if (std::isinf(d)) return dupText(engine, d > 0 ? "Infinity" : "-Infinity");
    if (d >= kEngineFormLow && d < kEngineFormHigh) return Script_NumberToString(engine, d);
    char text[kNumberTextSize];
    // -0 is excluded here, so it reaches "%.15g" and prints "-0". Examples: 42 gives "42", -7
    // gives "-7".
    if (d > -kEngineFormLow && d < kEngineFormLow && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
        // A whole number of at most six digits (array indexes, counters): its decimal digits,
        // which is what the general form below gives for it.
        size_t k = 0;
        if (d < 0) text[k++] = '-';
        qv_scriptIndexName(text + k, static_cast<uint32_t>(std::fabs(d)));
        return dupText(engine, text);
    }
    // 0.5 prints "0.5", 1e20 prints "1e+20" and 1e-5 prints "1e-05", which is kept as the C
    // library prints it.
    std::snprintf(text, sizeof text, "%.15g", d);
    size_t len = std::strlen(text);
    // Only a three-digit exponent with a leading 0 is shortened. Some C libraries print those.
    // "1e+005" (len 6) becomes "1e+5" and "1.5e+025" becomes "1.5e+25". Two-digit exponents such
    // as "1e-05" fail the test and are left as they are.
    if (len > 5 && text[len - 5] == 'e' && (text[len - 4] == '+' || text[len - 4] == '-') && text[len - 3] == '0') {
        // "e+005" -> "e+5", "e+025" -> "e+25".
        if (text[len - 2] == '0') {
            text[len - 3] = text[len - 1];
            text[len - 2] = 0;
        } else {
            text[len - 3] = text[len - 2];
            text[len - 2] = text[len - 1];
            text[len - 1] = 0;
        }
    }
    return dupText(engine, text);
}

// Expects x > 0 of at least 1e6. The frexp exponent e gives the estimate exp10 = round((e-1)·log10
// 2), and y = x/10^exp10 should lie in [1,10). If the estimate was one too high, y truncates to 0
// and exp10 is lowered. Trace 1234567: e = 21, 20·0.30103 rounds to 6, y = 1.234567.
char* Script_NumberToString(ScriptEngineContext* engine, double d) {
    bool negative = d < 0;
    double x = std::fabs(d);
    int e = 0;
    std::frexp(x, &e);
    int32_t exp10 = qv_scriptRoundToInt((e - 1) * kLog10Of2);
    double y = x / qv_scriptPowerOfTen(exp10);
    if (static_cast<int64_t>(y) == 0) {
        --exp10;
        y = x / qv_scriptPowerOfTen(exp10);
    }
    // Placeholder, up to 15 digits (+ sign and point) and a terminator.
    char text[kNumberTextSize];
    size_t n = 0;
    if (negative) text[n++] = '-';
    size_t placeholder = n;
    // A spare leading '0' lets a carry out of all 9s become a leading '1': 9999999.99999999999
    // rounds to "10000000".
    text[n++] = '0';
    int written = 0;
    // Each call takes the integer part of y and shifts the next digit up; % 10 keeps a rounding
    // result of 10 inside '0'..'9'.
    auto digit = [&]() { return static_cast<char>('0' + static_cast<int>(qv_scriptNextDigit(&y)) % 10); };
    text[n++] = digit();
    ++written;
    // One leading digit plus exp10 integer digits, capped at 15 significant digits. Because d <
    // 1e15, there may be no fraction digits left after the point.
    for (int32_t i = 0; i < exp10 && written < kSignificantDigits; ++i, ++written) text[n++] = digit();
    text[n++] = '.';
    while (written < kSignificantDigits) {
        text[n++] = digit();
        ++written;
    }
    text[n] = 0;
    // The 16th significant digit decides the rounding: 5 or more rounds up.
    if (digit() >= '5') {
        // Round up with carry through 9s, over the point, possibly into the placeholder.
        for (size_t i = n; i-- > placeholder;) {
            if (text[i] == '.') continue;
            if (text[i] == '9') {
                text[i] = '0';
                continue;
            }
            ++text[i];
            break;
        }
    }
    while (n > placeholder && text[n - 1] == '0') text[--n] = 0;
    if (n > placeholder && text[n - 1] == '.') text[--n] = 0;
    // Without a carry into it, the placeholder is removed; the moved count includes the
    // terminator, so "01234567" becomes "1234567".
    if (text[placeholder] == '0' && text[placeholder + 1] != '.') {
        std::memmove(text + placeholder, text + placeholder + 1, n - placeholder);
    }
    return dupText(engine, text);
}

char* qv_scriptNumberToRadixString(ScriptEngineContext* engine, double d, int32_t radix) {
    // A radix outside 2..36 falls back to 10.
    if (radix < 2 || radix > 36) radix = 10;
    // The number is first saturated and truncated to int32: 3.9 prints "3" and 1e12 prints the
    // digits of 2147483647.
    int32_t v = qv_scriptDoubleToInt32(d);
    // The magnitude is taken in unsigned arithmetic, so INT32_MIN works: in base 16 it prints
    // "-80000000".
    uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char digits[40];
    size_t n = 0;
    do {
        uint32_t r = mag % static_cast<uint32_t>(radix);
        // Digits past 9 are lowercase letters: 255 in radix 16 prints "ff". They are collected
        // least significant first and reversed below.
        digits[n++] = static_cast<char>(r < 10 ? '0' + r : 'a' + (r - 10));
        mag /= static_cast<uint32_t>(radix);
    } while (mag);
    char text[42];
    size_t k = 0;
    if (v < 0) text[k++] = '-';
    while (n) text[k++] = digits[--n];
    text[k] = 0;
    return dupText(engine, text);
}

char* qv_scriptIntToString(ScriptEngineContext* engine, int32_t value) {
    TextBuffer buf;
    qv_scriptTextBufInit(&buf);
    if (!qv_scriptTextBufAppendDecimal(engine, &buf, value)) {
        qv_scriptTextBufFree(engine, &buf);
        return nullptr;
    }
    return buf.chars;
}

// strtod writes *out before parseNumber runs. When parseNumber rejects the text, the function
// returns 0 and *out keeps strtod's reading ("Infinity" leaves inf there). On success
// parseNumber's value replaces it.
int Script_StringToNumber(const char* text, double* out) {
    if (!text) return 0;
    *out = std::strtod(text, nullptr);
    double v = 0.0;
    if (!parseNumber(text, &v, false)) return 0;
    *out = v;
    return 1;
}

// There is no strtod step and no trailing text is allowed: "12abc" and "5." fail, while "1.5e3"
// gives 1500.
int qv_scriptParseNumberStrict(const char* text, double* out) {
    if (!text) return 0;
    return parseNumber(text, out, true);
}

// C-style prefixes: "0x1A" is hex 26, "017" is octal 15, and texts shorter than two characters,
// such as "0" and "7", are decimal. "09" reads octal from "9" and fails. "-0x10" is decimal and
// stops after "-0".
int Script_ParseInt(const char* text, int32_t* out) {
    if (!text) return 0;
    if (std::strlen(text) < 2) return qv_scriptParseDecimal(text, out);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return qv_scriptParseHex(text + 2, out);
    if (text[0] == '0') return qv_scriptParseOctal(text + 1, out);
    return qv_scriptParseDecimal(text, out);
}

// Each of these readers wraps in 32 bits, with an optional sign and no space skipping.
int qv_scriptParseHex(const char* text, int32_t* out) { return parseBase(text, out, 16, true); }
int qv_scriptParseOctal(const char* text, int32_t* out) { return parseBase(text, out, 8, false); }
int qv_scriptParseDecimal(const char* text, int32_t* out) { return parseBase(text, out, 10, false); }
int qv_scriptParseBinary(const char* text, int32_t* out) { return parseBase(text, out, 2, false); }

// The whole text must be decimal digits with no sign, and the value must fit uint32. Leading zeros
// pass: "007" gives 7. An empty text fails. The 64-bit total is checked after each digit, so it
// can never overflow.
int qv_scriptParseIndex(const char* text, uint32_t* out) {
    if (!text || !isDigit(*text)) return 0;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (!isDigit(*p)) return 0;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return 0;
    }
    *out = static_cast<uint32_t>(v);
    return 1;
}

int32_t Script_NumberClass(double d) {
    // 0 for finite, 1 for NaN, 2 for +Infinity and 3 for -Infinity.
    if (std::isnan(d)) return 1;
    if (std::isinf(d)) return d > 0 ? 2 : 3;
    return 0;
}

double qv_scriptFiniteOrZero(double d) { return std::isfinite(d) ? d : 0.0; }

// 16.16 fixed point. The high half is signed and the low half is an unsigned fraction: 0x00018000
// gives 1 + 0.5 = 1.5, and 0xFFFE8000 gives -2 + 0.5 = -1.5.
double qv_scriptFixedToDouble(int32_t fixed) {
    int32_t high = fixed >> 16;
    uint32_t low = static_cast<uint32_t>(fixed) & 0xFFFF;
    return static_cast<double>(high) + static_cast<double>(low) / 65536.0;
}

int32_t qv_scriptDoubleToFixed(double d) {
    int32_t i = qv_scriptDoubleToInt32(d);
    // For negative values the fraction is negative, and the unsigned sum borrows from the integer
    // part. For -1.5: i = -1 and frac = -32768, so 0xFFFF0000 + 0xFFFF8000 gives 0xFFFE8000. For
    // 1.5 the result is 0x18000.
    int32_t frac = qv_scriptDoubleToInt32((d - i) * 65536.0);
    return static_cast<int32_t>((static_cast<uint32_t>(i) << 16) + static_cast<uint32_t>(frac));
}

// Returns the integer part and leaves the fraction times ten: y = 1.234 returns 1 and leaves 2.34.
double qv_scriptNextDigit(double* value) {
    double ip = std::trunc(*value);
    *value = (*value - ip) * 10.0;
    return ip;
}

// Halves round away from zero (2.5 gives 3 and -2.5 gives -3), and results past the range
// saturate.
int32_t qv_scriptRoundToInt(double d) { return qv_scriptDoubleToInt32(d < 0 ? d - 0.5 : d + 0.5); }

double qv_scriptPowerOfTen(int32_t n) {
    double result = 1.0;
    double factor = 10.0;
    // Squaring on the bits of |n|, with unsigned negation so INT32_MIN works. n = 0 gives 1. For n
    // = -3, the result is divided by 10 and then by 100, giving 0.001.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    while (m) {
        if (m & 1) result = n < 0 ? result / factor : result * factor;
        factor *= factor;
        m >>= 1;
    }
    return result;
}

// out needs kScriptIndexNameSize bytes. Digits come out least significant first and are reversed
// into out; index 0 gives "0".
void qv_scriptIndexName(char* out, uint32_t index) {
    char digits[kScriptIndexNameSize];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    size_t k = 0;
    while (n > 0) out[k++] = digits[--n];
    out[k] = 0;
}
