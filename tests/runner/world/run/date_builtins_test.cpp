// The date built-ins in UTC and in local time (a fixed zone set through TZ),
// leap years, the library's normalisation of overflowing fields, and the
// fallbacks for dates the platform cannot take apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runner/core/main_thread.h"
#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/world/run/date_builtins.h"

namespace {

// Sets an environment variable for the test's life and puts the old value
// back (the time-zone cache is refreshed both ways).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
    tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

int64_t g_now = 0;

struct DateBuiltinsTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Builtin_ClearAll();
    Register_DateFunctions();
    Date_SetLocal(false);
    Date_SetClock(nullptr);
  }
  void TearDown() override {
    Date_SetLocal(true);
    Date_SetClock(nullptr);
    Builtin_ClearAll();
    ScriptRuntimeFixture::TearDown();
  }

  static RValue CallValue(const char* name, const std::vector<double>& numbers) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindByName(name, &id)) << name;
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(zqtest::Number(d));
    RValue result = zqtest::Undefined();
    if (const BuiltinFunctionEntry* entry = Builtin_Entry(id))
      entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
  }
  static double Call(const char* name, const std::vector<double>& numbers = {}) {
    RValue r = CallValue(name, numbers);
    const double d = r.Kind() == KIND_NUMBER ? r.val : std::numeric_limits<double>::quiet_NaN();
    RValue_Free(&r);
    return d;
  }
  static std::string Text(const char* name, double date) {
    RValue r = CallValue(name, {date});
    std::string text = zqtest::TextOf(r);
    RValue_Free(&r);
    return text;
  }
  static double Make(double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
    return Call("date_create_datetime", {y, mo, d, h, mi, s});
  }
  // Seconds since 1970 of a date (truncated), as the platform counts them.
  static int64_t Seconds(double date) { return static_cast<int64_t>((date - 25569.0) * 86400.0); }
};

}  // namespace

TEST_F(DateBuiltinsTest, CreateAndTakeApartInUtc) {
  EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.0 + 0.5 / 86400.0);
  EXPECT_EQ(Seconds(Make(1970, 1, 1)), 0);

  const double d = Make(2024, 2, 29, 12, 30, 15);  // a Thursday
  EXPECT_EQ(Seconds(d), 1709209815);
  struct Row {
    const char* builtin;
    double expected;
  };
  const Row rows[] = {
      {"date_get_year", 2024},          {"date_get_month", 2},
      {"date_get_day", 29},             {"date_get_hour", 12},
      {"date_get_minute", 30},          {"date_get_second", 15},
      {"date_get_weekday", 4},          {"date_get_week", 8},
      {"date_get_day_of_year", 60},     {"date_get_hour_of_year", 59 * 24 + 12},
      {"date_get_minute_of_year", (59 * 24 + 12) * 60 + 30},
      {"date_get_second_of_year", ((59 * 24 + 12) * 60 + 30) * 60 + 15},
      {"date_days_in_month", 29},       {"date_days_in_year", 366},
      {"date_leap_year", 1},
  };
  for (const Row& row : rows) EXPECT_EQ(Call(row.builtin, {d}), row.expected) << row.builtin;

  EXPECT_EQ(Call("date_get_week", {Make(2024, 1, 1)}), 0);
  EXPECT_EQ(Call("date_get_week", {Make(2024, 1, 6, 23, 59, 59)}), 0);
  EXPECT_EQ(Call("date_get_week", {Make(2024, 1, 7)}), 1);
}

TEST_F(DateBuiltinsTest, LeapYearsAndValidation) {
  struct Year {
    double year;
    double february;
    double days;
  };
  for (const Year& y : {Year{2023, 28, 365}, Year{2024, 29, 366}, Year{2000, 29, 366}, Year{2100, 28, 365}}) {
    const double d = Make(y.year, 2, 10);
    EXPECT_EQ(Call("date_days_in_month", {d}), y.february) << y.year;
    EXPECT_EQ(Call("date_days_in_year", {d}), y.days) << y.year;
    EXPECT_EQ(Call("date_leap_year", {d}), y.days == 366 ? 1 : 0) << y.year;
  }
  struct Valid {
    std::vector<double> fields;
    double expected;
  };
  const Valid rows[] = {
      {{2023, 2, 29, 0, 0, 0}, 0},   {{2024, 2, 29, 0, 0, 0}, 1},   {{1969, 12, 31, 0, 0, 0}, 0},
      {{1970, 1, 1, 0, 0, 0}, 1},    {{2100, 2, 29, 0, 0, 0}, 0},   {{2000, 2, 29, 0, 0, 0}, 1},
      {{2024, 13, 1, 0, 0, 0}, 0},   {{2024, 0, 1, 0, 0, 0}, 0},    {{2024, 4, 31, 0, 0, 0}, 0},
      {{2024, 1, 1, 24, 0, 0}, 0},   {{2024, 1, 1, 23, 59, 59}, 1}, {{2024, 1, 1, 0, 60, 0}, 0},
      {{2024, 1, 1, 0, 0, -1}, 0},
  };
  for (const Valid& row : rows)
    EXPECT_EQ(Call("date_valid_datetime", row.fields), row.expected)
        << row.fields[0] << "-" << row.fields[1] << "-" << row.fields[2] << " " << row.fields[3] << ":"
        << row.fields[4] << ":" << row.fields[5];
  EXPECT_EQ(Date_SecondsIntoYear(2024, 3, 1, 0, 0, 0), 5184000);
  EXPECT_EQ(Date_SecondsIntoYear(2023, 3, 1, 0, 0, 0), 59 * 86400);
  EXPECT_EQ(Date_SecondsIntoYear(-1, 3, 1, 0, 0, 0), 0);
}

TEST_F(DateBuiltinsTest, IncrementsNormaliseThroughTheLibrary) {
  struct Row {
    const char* builtin;
    std::vector<double> from;  // y, m, d, h, mi, s
    double amount;
    std::vector<double> to;
  };
  const Row rows[] = {
      {"date_inc_month", {2023, 1, 31, 0, 0, 0}, 1, {2023, 3, 3, 0, 0, 0}},
      {"date_inc_month", {2024, 1, 31, 0, 0, 0}, 1, {2024, 3, 2, 0, 0, 0}},
      {"date_inc_month", {2024, 11, 15, 0, 0, 0}, 3, {2025, 2, 15, 0, 0, 0}},
      {"date_inc_year", {2024, 2, 29, 6, 0, 0}, 1, {2025, 3, 1, 6, 0, 0}},
      {"date_inc_week", {2024, 12, 28, 0, 0, 0}, 1, {2025, 1, 4, 0, 0, 0}},
      {"date_inc_day", {2024, 3, 1, 0, 0, 0}, -1, {2024, 2, 29, 0, 0, 0}},
      {"date_inc_hour", {2024, 1, 1, 23, 0, 0}, 25, {2024, 1, 3, 0, 0, 0}},
      {"date_inc_minute", {2024, 1, 1, 0, 59, 0}, 2, {2024, 1, 1, 1, 1, 0}},
      {"date_inc_second", {2024, 12, 31, 23, 59, 59}, 1, {2025, 1, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    const double from = Call("date_create_datetime", row.from);
    const double expected = Call("date_create_datetime", row.to);
    EXPECT_DOUBLE_EQ(Call(row.builtin, {from, row.amount}), expected) << row.builtin << " " << row.from[0] << "-"
                                                                       << row.from[1] << "-" << row.from[2];
  }
}

TEST_F(DateBuiltinsTest, SpansComparisonsAndParts) {
  const double a = Make(2024, 5, 10, 6, 0, 0);
  const double b = Make(2024, 5, 12, 18, 0, 0);
  EXPECT_DOUBLE_EQ(Call("date_day_span", {a, b}), 2.5);
  EXPECT_DOUBLE_EQ(Call("date_day_span", {b, a}), 2.5);
  EXPECT_DOUBLE_EQ(Call("date_hour_span", {a, b}), 60);
  EXPECT_DOUBLE_EQ(Call("date_minute_span", {a, b}), 3600);
  EXPECT_NEAR(Call("date_second_span", {a, b}), 216000, 1e-6);
  EXPECT_NEAR(Call("date_week_span", {a, a + 14}), 2, 1e-12);
  EXPECT_NEAR(Call("date_year_span", {a, a + 365.25}), 1, 1e-12);
  EXPECT_NEAR(Call("date_month_span", {a, a + 365.25}), 12, 1e-12);

  const double sameDayLater = Make(2024, 5, 10, 20, 0, 0);
  const double otherDayEarlier = Make(2024, 5, 12, 1, 0, 0);
  struct Row {
    const char* builtin;
    double d1, d2, expected;
  };
  const Row rows[] = {
      {"date_compare_datetime", a, b, -1},        {"date_compare_datetime", b, a, 1},
      {"date_compare_datetime", a, a, 0},         {"date_compare_date", a, sameDayLater, 0},
      {"date_compare_date", otherDayEarlier, a, 1}, {"date_compare_date", a, otherDayEarlier, -1},
      {"date_compare_time", a, otherDayEarlier, 1}, {"date_compare_time", sameDayLater, a, 1},
      {"date_compare_time", a, Make(2030, 1, 1, 6, 0, 0), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(Call(row.builtin, {row.d1, row.d2}), row.expected) << row.builtin;

  EXPECT_DOUBLE_EQ(Call("date_date_of", {b}), Make(2024, 5, 12));
  EXPECT_DOUBLE_EQ(Call("date_time_of", {b}), Make(1970, 1, 1, 18, 0, 0));
}

// Dates before 1970 cannot be taken apart; every built-in gives its fallback.
TEST_F(DateBuiltinsTest, DatesThePlatformCannotTakeApart) {
  for (double bad : {0.0, 25568.5, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    for (const char* name : {"date_get_year", "date_get_month", "date_get_week", "date_get_weekday", "date_date_of",
                             "date_time_of"})
      EXPECT_EQ(Call(name, {bad}), -1) << name << " " << bad;
    for (const char* name : {"date_get_day_of_year", "date_get_second_of_year", "date_days_in_month",
                             "date_leap_year", "date_is_today"})
      EXPECT_EQ(Call(name, {bad}), 0) << name << " " << bad;
    EXPECT_EQ(Call("date_days_in_year", {bad}), 365);
    EXPECT_EQ(Call("date_inc_day", {bad, 1}), -1);
    EXPECT_EQ(Text("date_datetime_string", bad), "invalid time");
  }
  EXPECT_EQ(zqtest::ExpectScriptError([] { Make(1969, 12, 31, 23, 59, 59); }),
            "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
  // A year before 1900 counts as 1900.
  EXPECT_EQ(zqtest::ExpectScriptError([] { Make(-5, 1, 1); }),
            "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
  zqtest::ExpectNoScriptError([] { Make(2024, 1, 1, 0, 0, 2147483647); });  // normalised, no overflow
}

TEST_F(DateBuiltinsTest, LocalTimeFollowsTheZoneAndItsDaylightSaving) {
  ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
  Call("date_set_timezone", {0});
  EXPECT_EQ(Call("date_get_timezone"), 0);
  const double winter = Make(2024, 1, 15, 12, 0, 0);
  const double summer = Make(2024, 7, 1, 12, 0, 0);
  EXPECT_EQ(Call("date_get_hour", {winter}), 12);
  EXPECT_EQ(Call("date_get_hour", {summer}), 12);

  EXPECT_EQ(Call("date_set_timezone", {2}), 0);
  EXPECT_EQ(Call("date_get_timezone"), 1);
  EXPECT_EQ(Call("date_get_hour", {winter}), 17) << "UTC-5 in winter";
  EXPECT_EQ(Call("date_get_hour", {summer}), 16) << "UTC-4 in summer";
  EXPECT_EQ(Seconds(Make(2024, 7, 1, 16, 0, 0)), Seconds(summer));

  // Local midnight of 1 January 1970 lies after the epoch west of UTC.
  Call("date_set_timezone", {0});
  EXPECT_EQ(Seconds(Make(1970, 1, 1)), 5 * 3600);
  EXPECT_EQ(Call("date_get_day", {Make(1970, 1, 1, 0, 0, 0)}), 1);
}

TEST_F(DateBuiltinsTest, ClockTodayAndLocaleTexts) {
  g_now = 1709209815;  // 2024-02-29 12:30:15 UTC
  Date_SetClock([] { return g_now; });
  EXPECT_DOUBLE_EQ(Call("date_current_datetime"), (1709209815 + 0.5) / 86400 + 25569);
  EXPECT_EQ(Call("date_is_today", {Make(2024, 2, 29, 0, 0, 1)}), 1);
  EXPECT_EQ(Call("date_is_today", {Make(2023, 2, 28)}), 0);
  EXPECT_EQ(Call("date_is_today", {Make(2024, 3, 1)}), 0);
  struct tm now;
  ASSERT_TRUE(Date_Now(&now));
  EXPECT_EQ(now.tm_hour, 12);
  EXPECT_EQ(now.tm_yday, 59);

  ScopedEnv locale("LC_ALL", "C");
  const double d = Make(2024, 1, 1, 9, 5, 7);
  EXPECT_EQ(Text("date_datetime_string", d), "Mon Jan  1 09:05:07 2024");
  EXPECT_EQ(Text("date_date_string", d), "01/01/24");
  EXPECT_EQ(Text("date_time_string", d), "09:05:07");
}
