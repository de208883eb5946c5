// Date arithmetic (time values in ms since 1970-01-01 00:00:00, no time zones),
// the engine's pseudo-random generator and Math.round's rounding.
//
// Hours, minutes and seconds truncate toward zero, so before 1970 the last partial
// unit of each day reads as the next unit (t = -1 gives 00:00:00). This is the
// documented behaviour of the system and is kept.
//
// Every double -> integer step goes through the saturating helpers; a time that is
// NaN, infinite or beyond +-8.64e15 ms is invalid: the field getters give 0 and the
// setters leave the time value alone (callers test qv_scriptDateIsValid).
#include <cmath>
#include <limits>

#include "qv_scriptEngine.h"

namespace {

// Millisecond lengths of the calendar units; day, hour, minute and second give exact quotients for
// any valid time.
constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// 365.2425 days of 86400000 ms, the Gregorian mean year, used only to estimate a year before it is
// checked.
constexpr double kMsPerAverageYear = 31556952000.0;
constexpr double kMsPerCommonYear = 31536000000.0;
constexpr double kMsPerLeapYear = 31622400000.0;
// 1e8 days either side of the epoch, the bound qv_scriptDateIsValid tests.
constexpr double kMaxTime = 8.64e15;
constexpr int32_t kEpochYear = 1970;
constexpr int32_t kEpochWeekDay = 4;  // 1970-01-01 was a Thursday

// Zero-based day of the year on which each month starts; row 1 is for leap years. March starts on
// day 59 in a common year and on day 60 in a leap year.
constexpr int32_t kMonthStart[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr int32_t kMonthLength[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Random generator constants.
constexpr uint32_t kLcgMultiplier = 69069;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeap(int64_t y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }

// Division that rounds toward negative infinity. floorDiv(-1, 4): q is 0, the remainder is -1 and
// the signs differ, so q becomes -1.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Day number of 1 January of 1970 + y0.
int64_t daysBeforeYear(int64_t y0) {
    // Counts the leap days between 1970 and 1970 + y0. For y0 = 3 this is 1095 + 1 - 0 + 0 = 1096,
    // because 1972 is a leap year. For y0 = -1 it is -365.
    return 365 * y0 + floorDiv(y0 + 1, 4) - floorDiv(y0 + 69, 100) + floorDiv(y0 + 369, 400);
}

// Floor, not truncation, so t = -1 falls in day -1 (1969-12-31).
int64_t dayNumber(double t) { return qv_scriptDoubleToInt64(std::floor(t / kMsPerDay)); }

// Zero-based; 1 January is day 0.
int32_t dayWithinYear(double t, int32_t year) {
    return static_cast<int32_t>(dayNumber(t) - daysBeforeYear(static_cast<int64_t>(year) - kEpochYear));
}

// Takes the last month whose start is at or before d. For d = 59 that is month 2 (March) in a
// common year and month 1 (29 February) in a leap year.
int32_t monthOf(int32_t d, int leap) {
    int32_t m = 0;
    for (int32_t i = 1; i < 12; ++i) {
        if (d >= kMonthStart[leap][i]) m = i;
    }
    return m;
}

// A remainder in 0..m-1 for negative v too: (-1, 24) gives 23.
int32_t modNonNegative(int64_t v, int32_t m) {
    int32_t r = static_cast<int32_t>(v % m);
    return r < 0 ? r + m : r;
}

struct DateFields {
    double year, month, day, hours, minutes, seconds, ms;
};

// Each getter works out the year again from t, so a setter pays for that seven times.
DateFields fieldsOf(double t) {
    return {static_cast<double>(qv_scriptDateYearFromTime(t)), static_cast<double>(qv_scriptDateMonthFromTime(t)),
            static_cast<double>(qv_scriptDateDayFromTime(t)),  static_cast<double>(qv_scriptDateHourFromTime(t)),
            static_cast<double>(qv_scriptDateMinFromTime(t)),  static_cast<double>(qv_scriptDateSecFromTime(t)),
            static_cast<double>(qv_scriptDateMsFromTime(t))};
}

double build(const DateFields& f) {
    return qv_scriptDateMakeDate(f.year, f.month, f.day, f.hours, f.minutes, f.seconds, f.ms);
}

}  // namespace

int qv_scriptDateIsValid(double t) { return std::isfinite(t) && std::fabs(t) <= kMaxTime; }

int32_t qv_scriptDateYearFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    // The year estimate can be one off near a year boundary; the two tests below move it by one
    // year to correct it.
    int64_t y0 = qv_scriptDoubleToInt64(std::floor(t / kMsPerAverageYear));
    int64_t y = kEpochYear + y0;
    double start = static_cast<double>(daysBeforeYear(y0)) * kMsPerDay;
    if (t < start) return static_cast<int32_t>(y - 1);
    double length = isLeap(y) ? kMsPerLeapYear : kMsPerCommonYear;
    if (t >= start + length) return static_cast<int32_t>(y + 1);
    return static_cast<int32_t>(y);
}

int32_t qv_scriptDateMonthFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    int32_t year = qv_scriptDateYearFromTime(t);
    return monthOf(dayWithinYear(t, year), isLeap(year) ? 1 : 0);
}

int32_t qv_scriptDateDayFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    int32_t year = qv_scriptDateYearFromTime(t);
    int leap = isLeap(year) ? 1 : 0;
    int32_t d = dayWithinYear(t, year);
    // One-based day of the month. For d = 59 in a common year the month is 2, so the result is 59
    // - 59 + 1 = 1 (1 March).
    return d - kMonthStart[leap][monthOf(d, leap)] + 1;
}

int32_t qv_scriptDateWeekDay(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    // Day 0 is Thursday (4). t = -1 is day -1, which gives 3 (Wednesday).
    return modNonNegative(dayNumber(t) + kEpochWeekDay, 7);
}

int32_t qv_scriptDateHourFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    // Truncates to whole hours and wraps them, so t = 90000000 (25 h) reads as hour 1.
    return modNonNegative(qv_scriptDoubleToInt64(t / kMsPerHour), 24);
}

int32_t qv_scriptDateMinFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    return modNonNegative(qv_scriptDoubleToInt64(t / kMsPerMinute), 60);
}

int32_t qv_scriptDateSecFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    return modNonNegative(qv_scriptDoubleToInt64(t / kMsPerSecond), 60);
}

int32_t qv_scriptDateMsFromTime(double t) {
    if (!qv_scriptDateIsValid(t)) return 0;
    // fmod keeps the sign of t, so t = -1 gives -1, which becomes 999.
    int32_t ms = qv_scriptDoubleToInt32(std::fmod(t, kMsPerSecond));
    return ms < 0 ? ms + 1000 : ms;
}

double Date_MakeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A month outside 0..11 carries into the year. Month 13 of 2000 gives ym 2001 and mn 1; month
    // -1 gives year - 1 and mn 11.
    double ym = year + std::floor(month / 12.0);
    int64_t mn = qv_scriptDoubleToInt64(month) % 12;
    if (mn < 0) mn += 12;
    // The same leap-day count as daysBeforeYear, done in doubles so the year is not bounded. For
    // ym 1971 it gives 365.
    double days = 365.0 * (ym - 1970.0) + std::floor((ym - 1969.0) / 4.0) - std::floor((ym - 1901.0) / 100.0) +
                  std::floor((ym - 1601.0) / 400.0);
    days = std::floor(days * kMsPerDay / kMsPerDay);
    int leap = isLeap(qv_scriptDoubleToInt64(ym)) ? 1 : 0;
    // date is one-based and may be out of range or fractional; the day count simply runs on into
    // the next month.
    return days + kMonthStart[leap][mn] + date - 1.0;
}

double qv_scriptDateMakeDate(double year, double month, double date, double hours, double minutes, double seconds,
                             double ms) {
    double day = Date_MakeDay(year, month, date);
    // Fields out of range carry through the sum: hours = 25 gives 01:00 of the next day.
    double t = day * kMsPerDay + ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0 + ms;
    // A NaN day from Date_MakeDay also fails this test.
    if (!qv_scriptDateIsValid(t)) return std::numeric_limits<double>::quiet_NaN();
    return t;
}

// The day is not clamped. Setting the year of 29 February 2000 to 2001 gives day 31 + 29 - 1 = 59,
// which is 1 March.
void qv_scriptDateSetYear(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    f.year = v;
    *t = build(f);
}

void qv_scriptDateSetMonth(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    // floorDiv makes v = -1 mean December of the previous year, and v = 14 March of the next year.
    int64_t year = static_cast<int64_t>(f.year) + floorDiv(v, 12);
    int32_t month = modNonNegative(v, 12);
    int32_t limit = kMonthLength[isLeap(year) ? 1 : 0][month];
    f.year = static_cast<double>(year);
    f.month = month;
    // Unlike the other setters, this one clamps the day: 31 January set to month 1 of a common
    // year becomes 28 February.
    if (f.day > limit) f.day = limit;
    *t = build(f);
}

void qv_scriptDateSetDate(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    f.day = v;
    *t = build(f);
}

void qv_scriptDateSetHours(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    f.hours = v;
    *t = build(f);
}

void qv_scriptDateSetMinutes(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    f.minutes = v;
    *t = build(f);
}

void qv_scriptDateSetSeconds(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    DateFields f = fieldsOf(*t);
    f.seconds = v;
    *t = build(f);
}

void qv_scriptDateSetMilliseconds(double* t, int32_t v) {
    if (!qv_scriptDateIsValid(*t)) return;
    // Changes only the millisecond part of t, without splitting t into fields. For t = -1 (ms 999)
    // this gives -1000 + v.
    double r = *t - qv_scriptDateMsFromTime(*t) + v;
    *t = qv_scriptDateIsValid(r) ? r : std::numeric_limits<double>::quiet_NaN();
}

// ---------------------------------------------------------------------------
// Random numbers: a sum of an LCG, a xorshift and a carry generator.
// ---------------------------------------------------------------------------

void qv_scriptSeedRandom(ScriptEngineContext* engine, uint32_t seed) {
    // The ORs make every state word nonzero whatever the seed. A zero xorshift state would stay
    // zero, and the LCG state starts odd.
    engine->rndX = seed | 1;
    engine->rndY = seed | 2;
    engine->rndZ = seed | 4;
    engine->rndW = seed | 8;
    engine->rndC = 0;
    engine->rndSum = 0;
    engine->rndT = 0;
}

uint32_t qv_scriptRandom(ScriptEngineContext* engine) {
    // The uint32_t arithmetic wraps, so this is the LCG modulo 2^32.
    engine->rndX = kLcgMultiplier * engine->rndX + 1;
    uint32_t y = engine->rndY;
    y ^= y << 13;
    y ^= y >> 17;
    y ^= y << 5;
    engine->rndY = y;
    uint32_t z = engine->rndZ;
    uint32_t w = engine->rndW;
    uint32_t c = engine->rndC;
    // A carry generator: z and w shift along one place, and the new carry (0..3) is taken from the
    // top two bits of sum.
    uint32_t t = z + 2 * w + c;
    uint32_t sum = (w >> 3) + (z >> 2) + (c >> 2);
    engine->rndSum = sum;
    engine->rndT = t;
    engine->rndZ = w;
    engine->rndW = t;
    engine->rndC = sum >> 30;
    // The three outputs are added, and the sum wraps modulo 2^32.
    return engine->rndX + y + t;
}

double qv_scriptRound(double x) {
    // NaN rounds to 0.
    if (std::isnan(x)) return 0.0;
    if (x >= 0) return static_cast<double>(qv_scriptDoubleToInt32(x + 0.5));
    // For a negative x, trunc moves toward zero. Only a fraction beyond one half goes through x -
    // 1, so -2.5 gives -2 and halves round upward, as 2.5 + 0.5 does on the positive side.
    double candidate = std::trunc(x);
    if (candidate - x > 0.5) return static_cast<double>(qv_scriptDoubleToInt32(x - 1.0));
    return static_cast<double>(qv_scriptDoubleToInt32(candidate));
}
