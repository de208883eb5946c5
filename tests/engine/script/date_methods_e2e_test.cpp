// Date methods and Date.UTC called from movies. The headless runner's clock is UTC with a
// fixed time (1700000000 s: 14 November 2023 22:13:20) and empty locale texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;
using swftest::PushValue;

namespace {

// Wraps a 32-bit integer as an integer push value, so the case table below stays short.
PushValue I(int32_t i) { return PushValue::integerValue(i); }

void pushArgs(Assembler& a, const std::vector<PushValue>& args)
{
    // Pushes the arguments last to first and then their count, so the first argument sits just
    // under the count. For example, {2000, 0} pushes 0, 2000 and then 2.
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<int32_t>(args.size()));
}

// d = new Date(args...)
void makeDate(Assembler& a, const std::vector<PushValue>& args)
{
    // The variable name goes on the stack first and stays beneath the arguments and class name
    // until SetVariable takes both the new object and the name.
    a.push("d");
    pushArgs(a, args);
    a.push("Date").op(Action::NewObject).op(Action::SetVariable);
}

// trace(subject.method(args...))
void traceCall(Assembler& a, const char* subject, const char* method, const std::vector<PushValue>& args)
{
    pushArgs(a, args);
    // Trace prints whatever the method returned, so each call adds exactly one expected line.
    a.push(subject).op(Action::GetVariable).push(method).op(Action::CallMethod).op(Action::Trace);
}

// subject.method(args...) with its value dropped
void call(Assembler& a, const char* subject, const char* method, const std::vector<PushValue>& args)
{
    pushArgs(a, args);
    // Pop drops the return value so the stack stays balanced across later calls.
    a.push(subject).op(Action::GetVariable).push(method).op(Action::CallMethod).op(Action::Pop);
}

// The name becomes the test's name, the program writes the frame's actions, and the expected lines
// are compared in order against the runner's trace.
struct Case {
    const char* name;
    std::function<void(Assembler&)> program;
    std::vector<std::string> expected;
};

const std::vector<Case>& cases()
{
    // The table is built once, on first use, and shared by the test instantiation below.
    static const std::vector<Case> table = {
        {"GettersOfLocalAndUtcFields", [](Assembler& a) {
             // The month is zero-based, so 1 is February, giving 29 February 2000 13:45:30.250, a
             // Tuesday (getDay 2). getYear and getUTCYear both count years from 1900 (100). The
             // offset is 0 because the runner's clock is UTC.
             makeDate(a, {I(2000), I(1), I(29), I(13), I(45), I(30), I(250)});
             for (const char* m : {"getFullYear", "getMonth", "getDate", "getDay", "getHours", "getMinutes",
                                   "getSeconds", "getMilliseconds", "getYear", "getUTCYear", "getUTCDate",
                                   "getTimezoneOffset"}) {
                 traceCall(a, "d", m, {});
             } },
         {"2000", "1", "29", "2", "13", "45", "30", "250", "100", "100", "29", "0"}},
        {"LocalHourSetterReadsOneArgumentUtcReadsFour", [](Assembler& a) {
             makeDate(a, {I(2000), I(0), I(1)});
             // setHours reads only its first argument, so the minutes stay 0. setUTCHours then
             // takes all four arguments, giving 6, 7 and 8.
             call(a, "d", "setHours", {I(5), I(6), I(7), I(8)});
             traceCall(a, "d", "getMinutes", {});
             call(a, "d", "setUTCHours", {I(5), I(6), I(7), I(8)});
             traceCall(a, "d", "getMinutes", {});
             traceCall(a, "d", "getSeconds", {});
             traceCall(a, "d", "getMilliseconds", {}); },
         {"0", "6", "7", "8"}},
        {"YearSetters", [](Assembler& a) {
             makeDate(a, {I(2000), I(0), I(1)});
             // setYear maps 95 to 1995 but keeps 100 as the year 100, while setFullYear stores 95
             // as given.
             call(a, "d", "setYear", {I(95)});
             traceCall(a, "d", "getFullYear", {});
             call(a, "d", "setYear", {I(100)});
             traceCall(a, "d", "getFullYear", {});
             call(a, "d", "setFullYear", {I(95)});
             traceCall(a, "d", "getFullYear", {}); },
         {"1995", "100", "95"}},
        {"MonthCarriesIntoTheYear", [](Assembler& a) {
             makeDate(a, {I(2000), I(0), I(31)});
             // Month 12 of 2000 becomes January 2001, and day 31 is kept because January has 31
             // days.
             call(a, "d", "setMonth", {I(12)});
             traceCall(a, "d", "getFullYear", {});
             traceCall(a, "d", "getMonth", {});
             traceCall(a, "d", "getDate", {}); },
         {"2001", "0", "31"}},
        {"SetterWithoutArgumentsAnswersTheTime", [](Assembler& a) {
             // setDate with no arguments leaves the time alone and returns it (0). setTime returns
             // its argument, and the half millisecond survives into getTime.
             makeDate(a, {I(0)});
             traceCall(a, "d", "setDate", {});
             traceCall(a, "d", "setTime", {PushValue::doubleValue(86400000.5)});
             traceCall(a, "d", "getTime", {}); },
         {"0", "86400000.5", "86400000.5"}},
        {"DateUtc", [](Assembler& a) {
             // Two arguments give midnight on 1 January 2000. A lone year gives undefined, and 99
             // means 1999. An undefined hour counts as 0, so 30 minutes adds 1800000 to
             // 946684800000.
             traceCall(a, "Date", "UTC", {I(2000), I(0)});
             traceCall(a, "Date", "UTC", {I(2000)});
             traceCall(a, "Date", "UTC", {I(99), I(0)});
             traceCall(a, "Date", "UTC", {I(2000), I(0), I(1), PushValue::undefined(), I(30)}); },
         {"946684800000", "undefined", "915148800000", "946686600000"}},
        {"UtcWithoutAYearStartsFromNow", [](Assembler& a) {
             // With a null year the year is taken from the runner's clock, 2023, so this is 1
             // January 2023 at midnight UTC.
             traceCall(a, "Date", "UTC", {PushValue::null(), I(0), I(1), I(0), I(0), I(0), I(0)}); },
         {"1672531200000"}},
        {"LocaleTextsAreStringObjects", [](Assembler& a) {
             makeDate(a, {});
             // 0 is the argument count for getLocaleTime. TypeOf reports "object", showing the
             // result is a String object rather than a plain string.
             a.push(0).push("d").op(Action::GetVariable).push("getLocaleTime").op(Action::CallMethod);
             a.op(Action::TypeOf).op(Action::Trace); },
         {"object"}},
    };
    return table;
}

class DateMethods : public ::testing::TestWithParam<Case> {};

// Each case becomes a one-frame version-8 movie whose trace output must match the expected lines
// exactly.
TEST_P(DateMethods, TracesTheExpectedLines)
{
    const Case& c = GetParam();
    Assembler a;
    c.program(a);
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(a.finish())).add(swftest::showFrame());
    EXPECT_EQ(scripttest::swfrunTrace(m, 1), c.expected);
}

// gtest accepts only letters, digits and underscores in test names, which is why the case names
// are written as single words.
INSTANTIATE_TEST_SUITE_P(Table, DateMethods, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
