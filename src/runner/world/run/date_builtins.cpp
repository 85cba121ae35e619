// Dates are doubles counting days from 30 December 1899 (1 January 1970 is
// 25569); the seconds in between are the system's 64-bit time. Taking a date
// apart and building it back uses the C library in local time or in UTC.
#include "runner/world/run/date_builtins.h"

#include <locale.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/arg_values.h"
#include "runner/stdlib/string/string_support.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;
// The platform the games were made for breaks down no time before 1970 and
// none after the last second of the year 3000; the same window keeps every
// conversion here inside what time_t and struct tm can hold.
constexpr int64_t kLastSecond = 32535215999;

bool g_local = true;
DateClockFn g_clock = nullptr;

int64_t Now() { return g_clock != nullptr ? g_clock() : static_cast<int64_t>(std::time(nullptr)); }

bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int32_t DaysInMonth(int64_t year, int32_t month /* 1-12 */) {
  static constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kLengths[month - 1];
}

// Days to seconds, truncated toward zero; false for NaN, infinities and
// values no 64-bit count holds.
bool ToSeconds(double date, int64_t* seconds) {
  const double s = (date - kUnixEpochDays) * 86400.0;
  if (!(s > -9.2e18 && s < 9.2e18)) return false;
  *seconds = static_cast<int64_t>(s);
  return true;
}

// The half second puts the value inside its second, so truncation on the way
// back lands on the same second.
double FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + kUnixEpochDays; }

bool BreakDown(double date, tm* fields) {
  int64_t seconds = 0;
  if (!ToSeconds(date, &seconds) || seconds < 0 || seconds > kLastSecond) return false;
  const time_t t = static_cast<time_t>(seconds);
  std::memset(fields, 0, sizeof *fields);
  return (g_local ? localtime_r(&t, fields) : gmtime_r(&t, fields)) != nullptr;
}

// Fields that may have left int's range while being shifted.
struct WideFields {
  int64_t year, month, day, hour, minute, second;  // year since 1900, month 0-11
};

WideFields Widen(const tm& f) { return {f.tm_year, f.tm_mon, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec}; }

bool FitsInt(int64_t v) { return v >= -2147483648LL && v <= 2147483647LL; }

// The seconds of the fields (the library normalises overflowing fields), or
// -1 when they name no time the platform can represent.
int64_t BuildBack(const WideFields& w) {
  if (!FitsInt(w.year) || !FitsInt(w.month) || !FitsInt(w.day) || !FitsInt(w.hour) || !FitsInt(w.minute) ||
      !FitsInt(w.second))
    return -1;
  tm fields{};
  fields.tm_year = static_cast<int>(w.year);
  fields.tm_mon = static_cast<int>(w.month);
  fields.tm_mday = static_cast<int>(w.day);
  fields.tm_hour = static_cast<int>(w.hour);
  fields.tm_min = static_cast<int>(w.minute);
  fields.tm_sec = static_cast<int>(w.second);
  fields.tm_isdst = -1;  // the library decides daylight saving
  const time_t t = g_local ? mktime(&fields) : timegm(&fields);
  const int64_t seconds = static_cast<int64_t>(t);
  if (seconds < 0 || seconds > kLastSecond) return -1;
  return seconds;
}

using builtin::FixedArgs;
using builtin::SetReal;

ZQ_BUILTIN(F_DateCurrentDatetime) {
  (void)argc;
  (void)args;
  SetReal(result, FromSeconds(Now()));
}

ZQ_BUILTIN(F_DateCreateDatetime) {
  FixedArgs<6> a(args, argc);
  WideFields w;
  w.year = static_cast<int64_t>(Arg_GetInt32(a.get(), 0)) - 1900;
  if (w.year < 0) w.year = 0;
  w.month = static_cast<int64_t>(Arg_GetInt32(a.get(), 1)) - 1;
  w.day = Arg_GetInt32(a.get(), 2);
  w.hour = Arg_GetInt32(a.get(), 3);
  w.minute = Arg_GetInt32(a.get(), 4);
  w.second = Arg_GetInt32(a.get(), 5);
  const int64_t seconds = BuildBack(w);
  SetReal(result, FromSeconds(seconds));
  if (seconds == -1) Error_Report("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

ZQ_BUILTIN(F_DateValidDatetime) {
  const auto [year, month, day, hour, minute, second] = builtin::ArgInts<6>(args, argc);
  const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
                     hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  SetReal(result, valid ? 1.0 : 0.0);
}

enum class Field { Year, Month, Week, Day, Hour, Minute, Second };

template <Field F>
ZQ_BUILTIN(F_DateInc) {
  FixedArgs<2> a(args, argc);
  const double date = Arg_GetReal(a.get(), 0);
  const int64_t amount = Arg_GetInt32(a.get(), 1);
  tm fields;
  if (!BreakDown(date, &fields)) {
    SetReal(result, -1.0);
    return;
  }
  WideFields w = Widen(fields);
  switch (F) {
    case Field::Year: w.year += amount; break;
    case Field::Month: w.month += amount; break;
    case Field::Week: w.day += 7 * amount; break;
    case Field::Day: w.day += amount; break;
    case Field::Hour: w.hour += amount; break;
    case Field::Minute: w.minute += amount; break;
    case Field::Second: w.second += amount; break;
  }
  SetReal(result, FromSeconds(BuildBack(w)));
}

// date_get_year and its kin: one field of the broken-down date, -1 when it
// cannot be broken down.
enum class DatePart { Year, Month, Week, Day, Hour, Minute, Second, Weekday };

template <DatePart P>
ZQ_BUILTIN(F_DateGet) {
  FixedArgs<1> a(args, argc);
  tm f;
  if (!BreakDown(Arg_GetReal(a.get(), 0), &f)) {
    SetReal(result, -1.0);
    return;
  }
  int64_t v = 0;
  switch (P) {
    case DatePart::Year: v = static_cast<int64_t>(f.tm_year) + 1900; break;
    case DatePart::Month: v = f.tm_mon + 1; break;
    case DatePart::Week: v = (f.tm_yday + 1) / 7; break;
    case DatePart::Day: v = f.tm_mday; break;
    case DatePart::Hour: v = f.tm_hour; break;
    case DatePart::Minute: v = f.tm_min; break;
    case DatePart::Second: v = f.tm_sec; break;
    case DatePart::Weekday: v = f.tm_wday; break;
  }
  SetReal(result, static_cast<double>(v));
}

// date_get_day_of_year and its kin: counted from the start of the year, 0
// when the date cannot be broken down.
template <int64_t Unit, int32_t DayOffset>
ZQ_BUILTIN(F_DateOfYear) {
  FixedArgs<1> a(args, argc);
  tm f;
  if (!BreakDown(Arg_GetReal(a.get(), 0), &f)) {
    SetReal(result, 0.0);
    return;
  }
  const int64_t seconds =
      Date_SecondsIntoYear(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday + DayOffset, f.tm_hour, f.tm_min, f.tm_sec);
  SetReal(result, static_cast<double>(seconds / Unit));
}

// The spans: the distance in days times the unit's factor.
template <double (*Factor)()>
ZQ_BUILTIN(F_DateSpan) {
  FixedArgs<2> a(args, argc);
  const double d1 = Arg_GetReal(a.get(), 0);
  const double d2 = Arg_GetReal(a.get(), 1);
  SetReal(result, std::fabs(d1 - d2) * Factor());
}
constexpr double YearFactor() { return 0.0027378507871321013; }
constexpr double MonthFactor() { return 0.03285420944558522; }
constexpr double WeekFactor() { return 0.14285714285714285; }
constexpr double DayFactor() { return 1.0; }
constexpr double HourFactor() { return 24.0; }
constexpr double MinuteFactor() { return 1440.0; }
constexpr double SecondFactor() { return 86400.0; }

double Sign(double a, double b) { return a == b ? 0.0 : (a > b ? 1.0 : -1.0); }

ZQ_BUILTIN(F_DateCompareDatetime) {
  FixedArgs<2> a(args, argc);
  SetReal(result, Sign(Arg_GetReal(a.get(), 0), Arg_GetReal(a.get(), 1)));
}

// When either date cannot be broken down the raw values are compared: their
// whole days for the date, their fractions for the time of day.
template <bool Date>
ZQ_BUILTIN(F_DateComparePart) {
  FixedArgs<2> a(args, argc);
  const double d1 = Arg_GetReal(a.get(), 0);
  const double d2 = Arg_GetReal(a.get(), 1);
  tm f1, f2;
  if (!BreakDown(d1, &f1) || !BreakDown(d2, &f2)) {
    SetReal(result, Date ? Sign(std::floor(d1), std::floor(d2)) : Sign(d1 - std::floor(d1), d2 - std::floor(d2)));
    return;
  }
  auto key = [](const tm& f) {
    return Date ? static_cast<double>(f.tm_year) * 366 + f.tm_mon * 31 + f.tm_mday
                : static_cast<double>(f.tm_hour) * 3600 + f.tm_min * 60 + f.tm_sec;
  };
  SetReal(result, Sign(key(f1), key(f2)));
}

// date_date_of keeps the day and drops the time of day; date_time_of keeps
// the time of day on 1 Jan 1970.
template <bool Date>
ZQ_BUILTIN(F_DatePartOf) {
  FixedArgs<1> a(args, argc);
  tm f;
  if (!BreakDown(Arg_GetReal(a.get(), 0), &f)) {
    SetReal(result, -1.0);
    return;
  }
  WideFields w = Widen(f);
  if (Date) {
    w.hour = w.minute = w.second = 0;
  } else {
    w.year = 70;
    w.month = 0;
    w.day = 1;
  }
  SetReal(result, FromSeconds(BuildBack(w)));
}

// Formats in the user's locale; the thread's own locale is switched, so
// nothing else running sees the change.
template <const char* Pattern>
ZQ_BUILTIN(F_DateString) {
  FixedArgs<1> a(args, argc);
  tm f;
  if (!BreakDown(Arg_GetReal(a.get(), 0), &f)) {
    String_SetResult(result, "invalid time");
    return;
  }
  char text[1024];
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  locale_t previous = user != static_cast<locale_t>(0) ? uselocale(user) : static_cast<locale_t>(0);
  const size_t length = std::strftime(text, sizeof text, Pattern, &f);
  if (user != static_cast<locale_t>(0)) {
    uselocale(previous);
    freelocale(user);
  }
  text[length] = '\0';
  String_SetResult(result, text, length);
}
constexpr char kDateTimePattern[] = "%c";
constexpr char kDatePattern[] = "%x";
constexpr char kTimePattern[] = "%X";

ZQ_BUILTIN(F_DateDaysInMonth) {
  FixedArgs<1> a(args, argc);
  tm f;
  const bool ok = BreakDown(Arg_GetReal(a.get(), 0), &f);
  SetReal(result, ok ? DaysInMonth(static_cast<int64_t>(f.tm_year) + 1900, f.tm_mon + 1) : 0.0);
}

ZQ_BUILTIN(F_DateDaysInYear) {
  FixedArgs<1> a(args, argc);
  tm f;
  const bool ok = BreakDown(Arg_GetReal(a.get(), 0), &f);
  SetReal(result, ok && IsLeap(static_cast<int64_t>(f.tm_year) + 1900) ? 366.0 : 365.0);
}

ZQ_BUILTIN(F_DateLeapYear) {
  FixedArgs<1> a(args, argc);
  tm f;
  const bool ok = BreakDown(Arg_GetReal(a.get(), 0), &f);
  SetReal(result, ok && IsLeap(static_cast<int64_t>(f.tm_year) + 1900) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DateIsToday) {
  FixedArgs<1> a(args, argc);
  tm f, today;
  const bool same = BreakDown(Arg_GetReal(a.get(), 0), &f) && Date_Now(&today) && f.tm_year == today.tm_year &&
                    f.tm_mon == today.tm_mon && f.tm_yday == today.tm_yday;
  SetReal(result, same ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DateSetTimezone) {
  FixedArgs<1> a(args, argc);
  g_local = Arg_GetInt32(a.get(), 0) == 0;
  SetReal(result, 0.0);
}

ZQ_BUILTIN(F_DateGetTimezone) {
  (void)argc;
  (void)args;
  SetReal(result, g_local ? 0.0 : 1.0);
}

}  // namespace

int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second) {
  if (year < 0) return 0;
  int64_t days = 0;
  for (int32_t m = 1; m < month && m <= 12; ++m) days += DaysInMonth(year, m);
  return (days + day - 1) * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

bool Date_Now(struct tm* out) { return BreakDown(FromSeconds(Now()), out); }

bool Date_IsLocal() { return g_local; }
void Date_SetLocal(bool local) { g_local = local; }
void Date_SetClock(DateClockFn clock) { g_clock = clock; }

namespace {
const BuiltinDef kDateFunctions[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", F_DateInc<Field::Year>, 2},
    {"date_inc_month", F_DateInc<Field::Month>, 2},
    {"date_inc_week", F_DateInc<Field::Week>, 2},
    {"date_inc_day", F_DateInc<Field::Day>, 2},
    {"date_inc_hour", F_DateInc<Field::Hour>, 2},
    {"date_inc_minute", F_DateInc<Field::Minute>, 2},
    {"date_inc_second", F_DateInc<Field::Second>, 2},
    {"date_get_year", F_DateGet<DatePart::Year>, 1},
    {"date_get_month", F_DateGet<DatePart::Month>, 1},
    {"date_get_week", F_DateGet<DatePart::Week>, 1},
    {"date_get_day", F_DateGet<DatePart::Day>, 1},
    {"date_get_hour", F_DateGet<DatePart::Hour>, 1},
    {"date_get_minute", F_DateGet<DatePart::Minute>, 1},
    {"date_get_second", F_DateGet<DatePart::Second>, 1},
    {"date_get_weekday", F_DateGet<DatePart::Weekday>, 1},
    {"date_get_day_of_year", F_DateOfYear<86400, 1>, 1},
    {"date_get_hour_of_year", F_DateOfYear<3600, 0>, 1},
    {"date_get_minute_of_year", F_DateOfYear<60, 0>, 1},
    {"date_get_second_of_year", F_DateOfYear<1, 0>, 1},
    {"date_year_span", F_DateSpan<YearFactor>, 2},
    {"date_month_span", F_DateSpan<MonthFactor>, 2},
    {"date_week_span", F_DateSpan<WeekFactor>, 2},
    {"date_day_span", F_DateSpan<DayFactor>, 2},
    {"date_hour_span", F_DateSpan<HourFactor>, 2},
    {"date_minute_span", F_DateSpan<MinuteFactor>, 2},
    {"date_second_span", F_DateSpan<SecondFactor>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateComparePart<true>, 2},
    {"date_compare_time", F_DateComparePart<false>, 2},
    {"date_date_of", F_DatePartOf<true>, 1},
    {"date_time_of", F_DatePartOf<false>, 1},
    {"date_datetime_string", F_DateString<kDateTimePattern>, 1},
    {"date_date_string", F_DateString<kDatePattern>, 1},
    {"date_time_string", F_DateString<kTimePattern>, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};
}  // namespace

void Register_DateFunctions() { Builtin_RegisterTable(kDateFunctions); }
