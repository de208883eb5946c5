// Math, Number and Object methods, and toString with an optional radix.
//
// Math works on doubles through the C library; its argument checks run before the name is
// looked at, so they apply to every name. Object knows registerClass, which hands the
// symbol name and constructor to the player services.
#include <cmath>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"

struct VgI;

// Player services: (re)registers the class of a library symbol; a null constructor removes
// the registration. 1, or 0 when memory ran out.

namespace {

// From this running SWF version on, an undefined Math argument gives NaN.
constexpr uint8_t kSwfVersionUndefinedIsNaN = 7;
// A ceil result this close below zero is +0, never -0.
constexpr double kCeilNegativeZeroBand = -1e-11;
// Math.random divides the value from qv_scriptRandom by this constant, and the quotient is the
// result the script gets.
constexpr double kRandomDivisor = 4294967295.0;
// Used when toString has no radix argument. Also the only radix for which a NaN value keeps its
// normal text.
constexpr int32_t kRadixDecimal = 10;
constexpr int32_t kRadixMin = 2;
constexpr int32_t kRadixMax = 36;

// NaN either by its own type tag or as a number value holding a NaN double. No conversion is done,
// so text such as "abc" is not NaN here.
bool isNaNValue(ScriptEngineContext* engine, ScriptValue v) {
    switch (qv_scriptValueType(engine, v)) {
        case VT_NAN:
            return true;
        case VT_NUMBER:
            return std::isnan(qv_scriptNumberOf(v));
        default:
            return false;
    }
}

// Catches only the empty text. Text made of blanks passes this check and goes on to number
// conversion in the method itself.
bool isEmptyText(ScriptEngineContext* engine, ScriptValue v) {
    return qv_scriptValueType(engine, v) == VT_TEXT && static_cast<const char*>(v)[0] == 0;
}

// The argument checks: 1 when the argument makes the result NaN.
bool makesNaN(ScriptEngineContext* engine, ScriptValue v, bool undefinedIsNaN) {
    // NaN values and "" make NaN in every running version. Undefined does so only from version 7
    // on; in older movies it goes on to number conversion.
    if (isNaNValue(engine, v) || isEmptyText(engine, v)) return true;
    return undefinedIsNaN && qv_scriptValueType(engine, v) == VT_UNDEFINED;
}

enum MathOp : uint8_t {
    MATH_ABS, MATH_ACOS, MATH_ASIN, MATH_ATAN, MATH_ATAN2, MATH_CEIL, MATH_COS, MATH_EXP, MATH_FLOOR,
    MATH_LOG, MATH_MAX, MATH_MIN, MATH_POW, MATH_RANDOM, MATH_ROUND, MATH_SIN, MATH_SQRT, MATH_TAN,
};

struct MathRow {
    const char* name;
    MathOp op;
    uint8_t needs;  // arguments the method needs; fewer give undefined
};

// Searched in order by exact name. The static_assert below ties its length to MathOp, so a new op
// needs a row here.
constexpr MathRow kMathMethods[] = {
    {"abs", MATH_ABS, 1},     {"acos", MATH_ACOS, 1},   {"asin", MATH_ASIN, 1},     {"atan", MATH_ATAN, 1},
    {"atan2", MATH_ATAN2, 2}, {"ceil", MATH_CEIL, 1},   {"cos", MATH_COS, 1},       {"exp", MATH_EXP, 1},
    {"floor", MATH_FLOOR, 1}, {"log", MATH_LOG, 1},     {"max", MATH_MAX, 2},       {"min", MATH_MIN, 2},
    {"pow", MATH_POW, 2},     {"random", MATH_RANDOM, 0}, {"round", MATH_ROUND, 1}, {"sin", MATH_SIN, 1},
    {"sqrt", MATH_SQRT, 1},   {"tan", MATH_TAN, 1},
};
static_assert(sizeof kMathMethods / sizeof kMathMethods[0] == MATH_TAN + 1, "one row per Math method");

// x and y arrive already converted. One-argument ops ignore y, and random ignores both.
double mathResult(ScriptEngineContext* engine, MathOp op, double x, double y) {
    switch (op) {
        case MATH_ABS: return std::fabs(x);
        case MATH_ACOS: return std::acos(x);
        case MATH_ASIN: return std::asin(x);
        case MATH_ATAN: return std::atan(x);
        case MATH_ATAN2: return std::atan2(x, y);
        case MATH_CEIL: {
            double c = std::ceil(x);
            // Example: ceil(-0.5) gives -0, which is above the band and <= 0, so +0 is returned.
            // Results of -1 or less are kept.
            return (c > kCeilNegativeZeroBand && c <= 0) ? 0.0 : c;
        }
        case MATH_COS: return std::cos(x);
        case MATH_EXP: return std::exp(x);
        case MATH_FLOOR: return std::floor(x);
        case MATH_LOG: return std::log(x);
        // NaN compares false: max keeps x, min takes y.
        case MATH_MAX: return !(x < y) ? x : y;
        // NaN arguments are answered before this point, so a NaN reaches here only through
        // conversion, e.g. text "abc". Then x < y is false and min returns y.
        case MATH_MIN: return x < y ? x : y;
        case MATH_POW: return std::pow(x, y);
        case MATH_RANDOM: return static_cast<double>(qv_scriptRandom(engine)) / kRandomDivisor;
        case MATH_ROUND: return qv_scriptRound(x);
        case MATH_SIN: return std::sin(x);
        case MATH_SQRT: return std::sqrt(x);
        case MATH_TAN: return std::tan(x);
    }
    // Reached only by a value outside MathOp.
    return 0.0;
}

// An object of one of these four classes is written with its ordinary text even when a valid radix
// is given.
bool isGeometryObject(ScriptEngineContext* engine, ScriptValue v) {
    if (qv_scriptValueType(engine, v) != VT_OBJECT) return false;
    int32_t id = static_cast<ScriptObject*>(v)->classId;
    return id == CLASS_COLORTRANSFORM || id == CLASS_MATRIX || id == CLASS_POINT || id == CLASS_RECTANGLE;
}


}  // namespace

// The NaN checks run before the name is matched. So Math.foo(NaN) answers NaN with NATIVE_DONE,
// and only a non-NaN call with an unknown name gives NATIVE_NOT_METHOD.
NativeCallResult qv_scriptCallMathMethod(ScriptEngineContext* engine, const char* name, uint32_t argc,
                                         ScriptValue* args, ScriptValue* out) {
    if (!engine || !name || !out) return NATIVE_FAILED;
    // Only the low 16 bits of argc count as the argument count.
    argc &= 0xFFFF;
    bool undefinedIsNaN = qv_scriptRunningVersion(engine) >= kSwfVersionUndefinedIsNaN;
    bool nan = false;
    // Arguments past the second are never checked or used.
    if (argc >= 2) {
        nan = makesNaN(engine, args[0], undefinedIsNaN) || makesNaN(engine, args[1], undefinedIsNaN);
    } else if (argc == 1) {
        nan = makesNaN(engine, args[0], undefinedIsNaN);
    }
    if (nan) {
        *out = qv_scriptNaN();
        return NATIVE_DONE;
    }
    for (const MathRow& row : kMathMethods) {
        if (std::strcmp(row.name, name) != 0) continue;
        // Example: Math.pow(2) ends here with *out left unwritten.
        if (argc < row.needs) return NATIVE_DONE;  // undefined
        // The 0.0 fallbacks are used only by random (needs 0), which ignores them.
        double x = argc > 0 ? qv_scriptToNumber(engine, args[0]) : 0.0;
        double y = argc > 1 ? qv_scriptToNumber(engine, args[1]) : 0.0;
        ScriptValue r = qv_scriptNewNumber(engine, mathResult(engine, row.op, x, y));
        // A failed number allocation fails the whole call.
        if (!r) return NATIVE_FAILED;
        *out = r;
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}

// Empty, null and undefined values answer undefined. A NaN value answers its usual text for radix
// 10 and "0" for any other radix.
ScriptValue qv_scriptValueToStringRadix(ScriptEngineContext* engine, ScriptValue value, uint32_t argc,
                                        ScriptValue* args) {
    argc &= 0xFFFF;
    ValueType type = qv_scriptValueType(engine, value);
    if (type == VT_EMPTY || type == VT_NULL || type == VT_UNDEFINED) return qv_scriptUndefined();
    int32_t radix = argc > 0 ? qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[0])) : kRadixDecimal;
    if (isNaNValue(engine, value)) {
        return radix == kRadixDecimal ? qv_scriptToString(engine, value) : qv_scriptStrDup(engine->allocCtx, "0");
    }
    // Only radices 2..36 have digits; any other radix writes the decimal text.
    if (argc == 0 || isGeometryObject(engine, value) || radix < kRadixMin || radix > kRadixMax) {
        return qv_scriptToString(engine, value);
    }
    return qv_scriptNumberToRadixString(engine, qv_scriptToNumber(engine, value), radix);
}

NativeCallResult qv_scriptCallNumberMethod(ScriptEngineContext* engine, ScriptValue value, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (!engine || !name || !out) return NATIVE_FAILED;
    argc &= 0xFFFF;
    if (std::strcmp(name, "toString") == 0 || std::strcmp(name, "valueOf") == 0) {
        // The name is known to be one of the two, so its first letter tells them apart.
        ScriptValue r = name[0] == 't' ? qv_scriptValueToStringRadix(engine, value, argc, args)
                                       : qv_scriptValueOf(engine, value);
        if (!r) return NATIVE_FAILED;
        *out = r;
        return NATIVE_DONE;
    }
    // Any other name must be a function on Number's prototype. The call is queued on a new Number
    // wrapper holding the converted value, and *out is not written.
    ScriptFunction* fn = qv_scriptPrototypeMethod(engine, "Number", name);
    if (!fn) return NATIVE_NOT_METHOD;
    ScriptObject* wrapper = qv_scriptNewObject(engine, CLASS_NUMBER);
    if (!wrapper) return NATIVE_FAILED;
    wrapper->value = qv_scriptToNumber(engine, value);
    return qv_scriptQueueWrapperMethod(engine, fn, wrapper, argc, args);
}

NativeCallResult qv_scriptCallObjectMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (!engine || !name || !out) return NATIVE_FAILED;
    if (std::strcmp(name, "registerClass") != 0) return NATIVE_NOT_METHOD;
    argc &= 0xFFFF;
    *out = qv_scriptFalse();
    // Fewer than two arguments, or a symbol that is not text, answers false without reaching the
    // player services.
    if (argc < 2 || qv_scriptValueType(engine, args[0]) != VT_TEXT) return NATIVE_DONE;
    const char* symbol = static_cast<const char*>(args[0]);
    ScriptFunction* constructor = nullptr;
    switch (qv_scriptValueType(engine, args[1])) {
        case VT_FUNCTION:
            constructor = static_cast<ScriptFunction*>(args[1]);
            break;
        // A null second argument passes a null constructor through to the player services.
        case VT_NULL:
            break;
        default:
            return NATIVE_DONE;
    }
    *out = qv_scriptBool(qv_vgiRegisterClass(engine->vgi, symbol, constructor) == 1);
    return NATIVE_DONE;
}
