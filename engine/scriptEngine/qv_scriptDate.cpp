// Date methods and Date.UTC: which calendar field each method reads or replaces, in local
// time or UTC. The calendar arithmetic itself lives with the date helpers of the core.
#include <cmath>
#include <cstring>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_portingServices.h"
#include "qv_scriptNative.h"

namespace {

constexpr double kMsPerSecond = 1000.0;
constexpr double kUsPerMs = 1000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr int32_t kYearBase = 1900;
// Date.UTC adds 1900 to years strictly between 0 and 100, so 99 becomes 1999 while 0 and 100 are
// kept as they are.
constexpr double kTwoDigitYearLimit = 100.0;

// Local rows move the stored UTC time value by engine->timeZoneOffset before reading or writing
// fields; Utc rows use the stored value unchanged.
enum class Base { Local, Utc };

using FieldGetter = int32_t (*)(double);
using FieldSetter = void (*)(double*, int32_t);

int32_t fullYear(double t) { return qv_scriptDateYearFromTime(t); }
// A time in 2024 gives 124; years before 1900 give negative results.
int32_t yearSince1900(double t) { return qv_scriptDateYearFromTime(t) - kYearBase; }

struct GetterRow {
    const char* name;
    Base base;
    FieldGetter get;
};
// Searched in order by exact, case-sensitive name; each local and UTC pair shares one field helper
// and differs only in its base.
constexpr GetterRow kGetters[] = {
    {"getDate", Base::Local, qv_scriptDateDayFromTime},
    {"getDay", Base::Local, qv_scriptDateWeekDay},
    {"getFullYear", Base::Local, fullYear},
    {"getHours", Base::Local, qv_scriptDateHourFromTime},
    {"getMilliseconds", Base::Local, qv_scriptDateMsFromTime},
    {"getMinutes", Base::Local, qv_scriptDateMinFromTime},
    {"getMonth", Base::Local, qv_scriptDateMonthFromTime},
    {"getSeconds", Base::Local, qv_scriptDateSecFromTime},
    {"getYear", Base::Local, yearSince1900},
    {"getUTCDate", Base::Utc, qv_scriptDateDayFromTime},
    {"getUTCDay", Base::Utc, qv_scriptDateWeekDay},
    {"getUTCFullYear", Base::Utc, fullYear},
    {"getUTCHours", Base::Utc, qv_scriptDateHourFromTime},
    {"getUTCMilliseconds", Base::Utc, qv_scriptDateMsFromTime},
    {"getUTCMinutes", Base::Utc, qv_scriptDateMinFromTime},
    {"getUTCMonth", Base::Utc, qv_scriptDateMonthFromTime},
    {"getUTCSeconds", Base::Utc, qv_scriptDateSecFromTime},
    {"getUTCYear", Base::Utc, yearSince1900},
};

// A setter replaces up to four fields in order, one argument each; `read` is how many of the
// arguments it looks at (the local hour/minute/second setters read only their first).
constexpr uint32_t kMaxFields = 4;
struct SetterRow {
    const char* name;
    Base base;
    uint32_t read;
    FieldSetter fields[kMaxFields];
    bool shortYear;  // setYear: 1..99 means 19xx
};
// Entries of `fields` at or past `read` are never called, so the zero-filled slots of the shorter
// rows are never reached. The local hour, minute and second setters read one argument, while their
// UTC counterparts read up to four, three and two.
constexpr SetterRow kSetters[] = {
    {"setDate", Base::Local, 1, {qv_scriptDateSetDate}, false},
    {"setFullYear", Base::Local, 3, {qv_scriptDateSetYear, qv_scriptDateSetMonth, qv_scriptDateSetDate}, false},
    {"setHours", Base::Local, 1, {qv_scriptDateSetHours}, false},
    {"setMilliseconds", Base::Local, 1, {qv_scriptDateSetMilliseconds}, false},
    {"setMinutes", Base::Local, 1, {qv_scriptDateSetMinutes}, false},
    {"setMonth", Base::Local, 2, {qv_scriptDateSetMonth, qv_scriptDateSetDate}, false},
    {"setSeconds", Base::Local, 1, {qv_scriptDateSetSeconds}, false},
    {"setYear", Base::Local, 3, {qv_scriptDateSetYear, qv_scriptDateSetMonth, qv_scriptDateSetDate}, true},
    {"setUTCDate", Base::Utc, 1, {qv_scriptDateSetDate}, false},
    {"setUTCFullYear", Base::Utc, 3, {qv_scriptDateSetYear, qv_scriptDateSetMonth, qv_scriptDateSetDate}, false},
    {"setUTCHours", Base::Utc, 4,
     {qv_scriptDateSetHours, qv_scriptDateSetMinutes, qv_scriptDateSetSeconds, qv_scriptDateSetMilliseconds},
     false},
    {"setUTCMilliseconds", Base::Utc, 1, {qv_scriptDateSetMilliseconds}, false},
    {"setUTCMinutes", Base::Utc, 3, {qv_scriptDateSetMinutes, qv_scriptDateSetSeconds, qv_scriptDateSetMilliseconds},
     false},
    {"setUTCMonth", Base::Utc, 2, {qv_scriptDateSetMonth, qv_scriptDateSetDate}, false},
    {"setUTCSeconds", Base::Utc, 2, {qv_scriptDateSetSeconds, qv_scriptDateSetMilliseconds}, false},
};

// A NaN argument converts to 0 and out-of-range values saturate, so setMonth("x") sets month 0.
int32_t toInt(ScriptEngineContext* engine, ScriptValue v) {
    return qv_scriptDoubleToInt32(qv_scriptToNumber(engine, v));
}

// The host's locale text (CP949) as a new String object of UTF-8 text.
// kind: 0 long date, 1 short date, 2 time.
NativeCallResult localeText(ScriptEngineContext* engine, int32_t kind, ScriptValue* out) {
    EngineHandle* handle = engine->allocCtx;
    // Kind 2 asks for the time length; kinds 0 and 1 are passed through as the date format.
    int32_t length = kind == 2 ? qv_knlGetLocaleTimeLength(handle, 0) : qv_knlGetLocaleDateLength(handle, kind);
    if (length < 0) length = 0;
    // One extra byte holds the terminator; a negative reported length has already been clamped to
    // an empty buffer.
    auto* buffer = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(length) + 1));
    if (!buffer) return NATIVE_FAILED;
    std::memset(buffer, 0, static_cast<size_t>(length) + 1);
    if (kind == 2) {
        qv_knlGetLocaleTime(handle, buffer);
    } else {
        qv_knlGetLocaleDate(handle, kind, buffer);
    }
    // The host text is cut off at the reported length even if the host wrote more characters.
    buffer[length] = '\0';
    char* utf8 = nullptr;
    // An empty host text is an empty String, not a failed conversion.
    int32_t converted = buffer[0] == '\0' ? ((utf8 = qv_scriptStrDup(handle, "")) ? 0 : -11)
                                           : qv_strCp949ToUtf8(handle, buffer, &utf8);
    qv_knlFree(handle, buffer);
    if (converted < 0 || !utf8) {
        qv_knlFree(handle, utf8);
        return NATIVE_FAILED;
    }
    // The String object takes ownership of the UTF-8 text through `native`. On every failure path
    // `*out` is left untouched.
    ScriptObject* text = qv_scriptNewObject(engine, CLASS_STRING);
    if (!text) {
        qv_knlFree(handle, utf8);
        return NATIVE_FAILED;
    }
    text->native = utf8;
    // The length is the UTF-8 byte count, not the character count: one Hangul syllable is three
    // bytes long.
    ScriptValue len = qv_scriptNewNumber(engine, static_cast<double>(std::strlen(utf8)));
    if (!len || !qv_scriptSetProperty(engine, text, "length", len)) {
        qv_scriptReleaseValue(engine, len);
        qv_scriptReleaseValue(engine, text);
        return NATIVE_FAILED;
    }
    *out = text;
    return NATIVE_DONE;
}

// Date.UTC treats a record other than a number (booleans, null, undefined, NaN, objects)
// as "not given"; texts count as numbers.
bool isNumeric(ScriptEngineContext* engine, ScriptValue v) {
    ValueType type = qv_scriptValueType(engine, v);
    return type == VT_NUMBER || type == VT_TEXT;
}

// With fewer than two arguments it returns NATIVE_DONE without writing `*out`. Fields default to
// day 1 with all other fields 0. When the year is not numeric, all seven fields start from the
// current local date and time, with the month made zero-based again. Later numeric arguments then
// override individual fields, so Date.UTC(null, 5) keeps the current year, day and time but uses
// month 5.
NativeCallResult dateUtc(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (argc < 2) return NATIVE_DONE;
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    if (!isNumeric(engine, args[0])) {
        int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
        qv_scriptLocalDateNow(&y, &mo, &d);
        qv_scriptLocalTimeNow(&h, &mi, &s, &ms);
        f[0] = y;
        f[1] = mo - 1;
        f[2] = d;
        f[3] = h;
        f[4] = mi;
        f[5] = s;
        f[6] = ms;
    } else {
        f[0] = qv_scriptToNumber(engine, args[0]);
    }
    // Arguments after the seventh are ignored, as are non-numeric ones, which keep their default
    // or current value.
    for (uint32_t i = 1; i < argc && i < 7; ++i) {
        if (isNumeric(engine, args[i])) f[i] = qv_scriptToNumber(engine, args[i]);
    }
    if (f[0] > 0 && f[0] < kTwoDigitYearLimit) f[0] += kYearBase;
    return qv_scriptNumberResult(engine, qv_scriptDateMakeDate(f[0], f[1], f[2], f[3], f[4], f[5], f[6]), out);
}

// Now, as local milliseconds since 1970.
double localNow() {
    QvDateTime now{};
    qv_knlGetDateTime(&now);
    QvTimeZone zone{};
    qv_knlGetTimeZone(&zone);
    // Whole milliseconds only: 1,500,999 µs adds 1500 ms.
    double ms = static_cast<double>(now.seconds) * kMsPerSecond + std::floor(now.microseconds / kUsPerMs);
    // The offsets are in minutes. With zoneOffset -540 and daylightOffset 0, 32,400,000 ms is
    // added, giving a wall-clock value that the UTC-based field helpers split into local fields.
    return ms - (static_cast<double>(zone.zoneOffset) + zone.daylightOffset) * kMsPerMinute;
}

}  // namespace

// The month is returned 1-based; dateUtc subtracts 1 again.
void qv_scriptLocalDateNow(int32_t* year, int32_t* month, int32_t* day) {
    double t = localNow();
    *year = qv_scriptDateYearFromTime(t);
    *month = qv_scriptDateMonthFromTime(t) + 1;
    *day = qv_scriptDateDayFromTime(t);
}

void qv_scriptLocalTimeNow(int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* milliseconds) {
    double t = localNow();
    *hours = qv_scriptDateHourFromTime(t);
    *minutes = qv_scriptDateMinFromTime(t);
    *seconds = qv_scriptDateSecFromTime(t);
    *milliseconds = qv_scriptDateMsFromTime(t);
}

NativeCallResult qv_scriptCallDateMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                         uint32_t argc, ScriptValue* args, ScriptValue* out, int32_t isStatic) {
    // The only static method is UTC; any other static name is reported as NATIVE_NOT_METHOD.
    if (isStatic) {
        if (std::strcmp(name, "UTC") != 0) return NATIVE_NOT_METHOD;
        return dateUtc(engine, argc, args, out);
    }
    const double offset = engine->timeZoneOffset;
    // This is a reference, so the setters below write straight into the Date object's time value.
    double& t = self->value;
    for (const GetterRow& row : kGetters) {
        if (std::strcmp(row.name, name) != 0) continue;
        return qv_scriptNumberResult(engine, row.get(row.base == Base::Local ? t - offset : t), out);
    }
    if (std::strcmp(name, "getTime") == 0) return qv_scriptNumberResult(engine, t, out);
    // The offset is converted from milliseconds to minutes: -32,400,000 ms gives -540.
    if (std::strcmp(name, "getTimezoneOffset") == 0) return qv_scriptNumberResult(engine, offset / kMsPerMinute, out);
    for (const SetterRow& row : kSetters) {
        if (std::strcmp(row.name, name) != 0) continue;
        double value = row.base == Base::Local ? t - offset : t;
        // count is the smaller of argc and read. For setUTCHours(5, 30), count is 2: hours and
        // then minutes are replaced, while seconds and milliseconds are kept.
        uint32_t count = argc < row.read ? argc : row.read;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t field = toInt(engine, args[i]);
            // Only the first argument of setYear is adjusted: 99 becomes 1999, while 0 and 100 are
            // kept.
            if (i == 0 && row.shortYear && field >= 1 && field <= 99) field += kYearBase;
            // Each setter works on the result of the previous one, so setUTCMonth(1, 31) sets the
            // month before the date.
            row.fields[i](&value, field);
        }
        // With no arguments the time value is left as it was and returned. Local results are
        // shifted back to UTC by adding the offset.
        if (count > 0) t = row.base == Base::Local ? value + offset : value;
        return qv_scriptNumberResult(engine, t, out);
    }
    if (std::strcmp(name, "setTime") == 0) {
        // The converted number is stored as is, so setTime("x") stores NaN; with no argument the
        // value is kept.
        if (argc > 0) t = qv_scriptToNumber(engine, args[0]);
        return qv_scriptNumberResult(engine, t, out);
    }
    // The kinds 0, 1 and 2 correspond to the long date, short date and time formats expected by
    // localeText.
    if (std::strcmp(name, "getLocaleLongDate") == 0) return localeText(engine, 0, out);
    if (std::strcmp(name, "getLocaleShortDate") == 0) return localeText(engine, 1, out);
    if (std::strcmp(name, "getLocaleTime") == 0) return localeText(engine, 2, out);
    return NATIVE_NOT_METHOD;
}
