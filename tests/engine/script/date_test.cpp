// Date arithmetic, Math.round's rounding and the pinned random sequence.
#include <cmath>
#include <limits>

#include "script_fakes.h"

namespace {

// The fixture adds nothing to ScriptTest; the engine it provides (eng) is used by the
// random-sequence test.
class DateTest : public ScriptTest {};

// t is a time value in milliseconds from the epoch. Months are zero-based and weekDay counts from
// 0 on Sunday, so 1970-01-01, a Thursday, is 4.
struct Split {
    double t;
    int32_t year, month, day, weekDay, hour, minute, second, ms;
};

TEST_F(DateTest, TimeValuesSplitIntoCalendarFields) {
    // For -1 ms the date fields fall on 31 December 1969, yet hour, minute and second read 0 while
    // the millisecond reads 999.
    const Split cases[] = {
        {0, 1970, 0, 1, 4, 0, 0, 0, 0},
        {951782400000.0, 2000, 1, 29, 2, 0, 0, 0, 0},          // 29 February 2000
        {946684799999.0, 1999, 11, 31, 5, 23, 59, 59, 999},    // last ms of 1999
        {946684800000.0, 2000, 0, 1, 6, 0, 0, 0, 0},           // first ms of 2000
        {978307199999.0, 2000, 11, 31, 0, 23, 59, 59, 999},    // end of a leap year
        {-86400000.0, 1969, 11, 31, 3, 0, 0, 0, 0},
        {-1.0, 1969, 11, 31, 3, 0, 0, 0, 999},                 // hours truncate toward zero (kept)
        {-2208988800000.0, 1900, 0, 1, 1, 0, 0, 0, 0},
        {4107542400000.0, 2100, 2, 1, 1, 0, 0, 0, 0},          // 2100 is not a leap year
    };
    for (const Split& c : cases) {
        // Labels any failure with the time value under test, since every field is checked against
        // the same case.
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.year, qv_scriptDateYearFromTime(c.t));
        EXPECT_EQ(c.month, qv_scriptDateMonthFromTime(c.t));
        EXPECT_EQ(c.day, qv_scriptDateDayFromTime(c.t));
        EXPECT_EQ(c.weekDay, qv_scriptDateWeekDay(c.t));
        EXPECT_EQ(c.hour, qv_scriptDateHourFromTime(c.t));
        EXPECT_EQ(c.minute, qv_scriptDateMinFromTime(c.t));
        EXPECT_EQ(c.second, qv_scriptDateSecFromTime(c.t));
        EXPECT_EQ(c.ms, qv_scriptDateMsFromTime(c.t));
    }
}

TEST_F(DateTest, MakingDaysCarriesMonthsIntoYears) {
    // Months beyond 0..11 carry into the year: month 13 of 2000 is February 2001, and month -1 is
    // December 1999. Day 0 is 1 January 1970.
    EXPECT_EQ(Date_MakeDay(2001, 1, 1), Date_MakeDay(2000, 13, 1));
    EXPECT_EQ(Date_MakeDay(1999, 11, 1), Date_MakeDay(2000, -1, 1));
    EXPECT_EQ(0.0, Date_MakeDay(1970, 0, 1));
    EXPECT_EQ(Date_MakeDay(2000, 2, 1) - 1, Date_MakeDay(2000, 1, 29));
    // In 1900 a 29 February lands on the same day as 1 March, because 1900 has no leap day.
    EXPECT_EQ(Date_MakeDay(1900, 2, 1), Date_MakeDay(1900, 1, 29)) << "1900 is not a leap year";
    EXPECT_EQ(951782400000.0, qv_scriptDateMakeDate(2000, 1, 29, 0, 0, 0, 0));
    // 12 h, 4 min and 5.678 s add 43445678 ms to midnight's 951782400000, giving 951825845678.
    EXPECT_EQ(951825845678.0, qv_scriptDateMakeDate(2000, 1, 29, 12, 4, 5, 678));
}

TEST_F(DateTest, ReplacingFieldsClampsOnlyTheMonthChange) {
    const double march31 = qv_scriptDateMakeDate(2001, 2, 31, 10, 20, 30, 400);
    double t = march31;
    // Changing the month clamps the day to the new month's length: 31 March 2001 becomes 28
    // February. The time of day is kept.
    qv_scriptDateSetMonth(&t, 1);
    EXPECT_EQ(qv_scriptDateMakeDate(2001, 1, 28, 10, 20, 30, 400), t);
    t = march31;
    qv_scriptDateSetMonth(&t, 13);
    EXPECT_EQ(qv_scriptDateMakeDate(2002, 1, 28, 10, 20, 30, 400), t);
    t = march31;
    qv_scriptDateSetMonth(&t, -1);
    // Month -1 moves back into December 2000, which has 31 days, so no clamping happens.
    EXPECT_EQ(qv_scriptDateMakeDate(2000, 11, 31, 10, 20, 30, 400), t);
    t = qv_scriptDateMakeDate(2000, 0, 31, 0, 0, 0, 0);
    qv_scriptDateSetMonth(&t, 1);
    // January 31 of leap year 2000 clamps to February 29.
    EXPECT_EQ(29, qv_scriptDateDayFromTime(t));
    t = march31;
    qv_scriptDateSetMilliseconds(&t, 500);
    // Setting a field replaces only that field: 400 ms becomes 500, a difference of 100.
    EXPECT_EQ(march31 + 100, t);
    t = march31;
    qv_scriptDateSetDate(&t, 32);
    // setDate does not clamp; day 32 of March becomes 1 April (month 3).
    EXPECT_EQ(qv_scriptDateMakeDate(2001, 3, 1, 10, 20, 30, 400), t) << "a day of 32 rolls over";
    t = march31;
    qv_scriptDateSetYear(&t, 1999);
    EXPECT_EQ(1999, qv_scriptDateYearFromTime(t));
    // Hour 25 carries into the next day and reads as 1.
    qv_scriptDateSetHours(&t, 25);
    EXPECT_EQ(1, qv_scriptDateHourFromTime(t));
    qv_scriptDateSetMinutes(&t, 7);
    qv_scriptDateSetSeconds(&t, 8);
    EXPECT_EQ(7, qv_scriptDateMinFromTime(t));
    EXPECT_EQ(8, qv_scriptDateSecFromTime(t));
}

TEST_F(DateTest, InvalidTimesTakeTheInvalidPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // These values are NaN, infinity, or beyond the ±8.64e15 ms range, and all are treated as
    // invalid.
    for (double bad : {nan, std::numeric_limits<double>::infinity(), 8.64e15 + 1, -9e15, 1e300}) {
        SCOPED_TRACE(bad);
        // On an invalid time every getter answers 0, and the setters leave the time invalid.
        EXPECT_EQ(0, qv_scriptDateIsValid(bad));
        EXPECT_EQ(0, qv_scriptDateYearFromTime(bad));
        EXPECT_EQ(0, qv_scriptDateMonthFromTime(bad));
        EXPECT_EQ(0, qv_scriptDateDayFromTime(bad));
        EXPECT_EQ(0, qv_scriptDateWeekDay(bad));
        EXPECT_EQ(0, qv_scriptDateHourFromTime(bad));
        EXPECT_EQ(0, qv_scriptDateMsFromTime(bad));
        double t = bad;
        qv_scriptDateSetMonth(&t, 3);
        qv_scriptDateSetMilliseconds(&t, 3);
        EXPECT_EQ(0, qv_scriptDateIsValid(t));
    }
    // 8.64e15 itself is the inclusive upper limit, so it is still valid.
    EXPECT_EQ(1, qv_scriptDateIsValid(8.64e15));
    EXPECT_TRUE(std::isnan(qv_scriptDateMakeDate(nan, 0, 1, 0, 0, 0, 0)));
    // A year of 1e9 is beyond the time range, so making a date from it yields NaN.
    EXPECT_TRUE(std::isnan(qv_scriptDateMakeDate(1e9, 0, 1, 0, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(Date_MakeDay(2000, std::numeric_limits<double>::infinity(), 1)));
    double t = 8.64e15;
    // Moving a valid time to year 2000000000 puts it out of range, and it becomes invalid.
    qv_scriptDateSetYear(&t, 2000000000);
    EXPECT_EQ(0, qv_scriptDateIsValid(t));
}

TEST_F(DateTest, RoundGoesHalfUp) {
    // Halves round up toward positive infinity: -2.5 gives -2 and -0.5 gives 0. NaN gives 0, and
    // results saturate at the int32 limits.
    const struct {
        double in, out;
    } cases[] = {{2.5, 3},          {-2.5, -2},         {-0.5, 0},   {0.49999, 0},
                 {-1.5, -1},        {-2.7, -3},         {1.4, 1},    {std::nan(""), 0},
                 {1e10, 2147483647}, {-1e10, -2147483648.0}};
    for (const auto& c : cases) EXPECT_EQ(c.out, qv_scriptRound(c.in)) << c.in;
}

TEST_F(DateTest, RandomSequenceIsPinnedForASeed) {
    // A seed of 0 leaves the state (rndX) at 1 rather than 0.
    qv_scriptSeedRandom(eng, 0);
    EXPECT_EQ(1u, eng->rndX);
    const uint32_t expected[] = {609828u, 609882153u, 3975286978u, 2443953275u, 3402838072u};
    // These five values pin the generator's output for seed 0, so any change to its arithmetic
    // fails here.
    for (uint32_t e : expected) EXPECT_EQ(e, qv_scriptRandom(eng));
    qv_scriptSeedRandom(eng, 1234);
    uint32_t a = qv_scriptRandom(eng);
    qv_scriptSeedRandom(eng, 1234);
    // Reseeding with the same seed restarts the same sequence, and a neighbouring seed gives a
    // different first value.
    EXPECT_EQ(a, qv_scriptRandom(eng));
    qv_scriptSeedRandom(eng, 1235);
    EXPECT_NE(a, qv_scriptRandom(eng));
}

}  // namespace
