// Date, time and number formatting in the active language: its layouts with
// placeholders, its am/pm words and clock, and its thousands separator.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(date_get_day);
ZQ_FUNC(date_get_hour);
ZQ_FUNC(date_get_minute);
ZQ_FUNC(date_get_month);
ZQ_FUNC(date_get_year);
ZQ_FUNC(floor);
ZQ_FUNC(int64);
ZQ_FUNC(string);
ZQ_FUNC(string_format);
ZQ_FUNC(string_replace);
ZQ_FUNC(string_replace_all);
ZQ_VAR(_language_use_24h_time);
ZQ_VAR(translate);

using zq::Arg;
using zq::Return;
using zq::Value;

constexpr int HOURS_PER_HALF_DAY = 12;
constexpr int DIGIT_GROUP = 1000;

// The active language's text for a key (the key itself when it has none).
static Value translated(CInstance* self, CInstance* other, const char* key) {
  return zq::CallGlobal(zqv_translate, self, other, Value(key));
}

// The first place of the placeholder replaced.
static Value fill(CInstance* self, CInstance* other, const Value& text, const char* placeholder, const Value& with) {
  return zq::Call(zqf_string_replace, self, other, text, Value(placeholder), with);
}

// The number right-aligned in width characters, the padding made zeros.
static Value zero_padded(CInstance* self, CInstance* other, const Value& number, int width) {
  Value padded = zq::Call(zqf_string_format, self, other, number, width, 0);
  return zq::Call(zqf_string_replace_all, self, other, padded, Value(" "), Value("0"));
}

ZQ_SCRIPT(string_format_date_time) {
  const RValue& date = Arg(argc, argv, 0);
  Value ampm = Value("");
  Value hour = zq::Call(zqf_date_get_hour, self, other, date);
  if (!Value(zq::Obj::Global()[zqv__language_use_24h_time]).Truthy()) {
    ampm = translated(self, other, hour < HOURS_PER_HALF_DAY ? "META_TIME_AM" : "META_TIME_PM");
    hour = hour % HOURS_PER_HALF_DAY;
    if (hour == 0) hour = HOURS_PER_HALF_DAY;
  }
  Value hourText = zq::Call(zqf_string, self, other, hour);
  // Only the first space: the minute is never wider than two.
  Value minuteText = zq::Call(zqf_string_format, self, other, zq::Call(zqf_date_get_minute, self, other, date), 2, 0);
  minuteText = zq::Call(zqf_string_replace, self, other, minuteText, Value(" "), Value("0"));
  Value text = translated(self, other, "META_TIME_FMT");
  text = fill(self, other, text, "{hour}", hourText);
  text = fill(self, other, text, "{minute}", minuteText);
  text = fill(self, other, text, "{ampm}", ampm);
  return Return(result, text);
}

ZQ_SCRIPT(string_format_date_day) {
  const RValue& date = Arg(argc, argv, 0);
  Value text = translated(self, other, "META_DATE_FMT");
  text = fill(self, other, text, "{month}", zq::Call(zqf_string, self, other, zq::Call(zqf_date_get_month, self, other, date)));
  text = fill(self, other, text, "{day}", zq::Call(zqf_string, self, other, zq::Call(zqf_date_get_day, self, other, date)));
  text = fill(self, other, text, "{year}", zq::Call(zqf_string, self, other, zq::Call(zqf_date_get_year, self, other, date)));
  return Return(result, text);
}

ZQ_SCRIPT(string_format_date_day_and_time) {
  const RValue& date = Arg(argc, argv, 0);
  Value text = translated(self, other, "META_DATETIME_FMT");
  text = fill(self, other, text, "{time}", zq::CallScript(fkl_Script_string_format_date_time, self, other, date));
  text = fill(self, other, text, "{date}", zq::CallScript(fkl_Script_string_format_date_day, self, other, date));
  return Return(result, text);
}

ZQ_SCRIPT(string_format_commas) {
  Value out = Value("");
  Value x = zq::Call(zqf_int64, self, other, Arg(argc, argv, 0));
  // A negative count is grouped as its size, with the sign in front.
  const bool negative = x.Int64() < 0;
  if (negative) x = Value(x.Int64() == INT64_MIN ? INT64_MAX : -x.Int64());
  do {
    Value rem = x % DIGIT_GROUP;
    x = zq::Call(zqf_floor, self, other, Value(x.Int64() / DIGIT_GROUP));
    Value piece;
    if (x > 0) piece = translated(self, other, "META_THOUSANDS_SEPARATOR") + zero_padded(self, other, rem, 3);
    else piece = zq::Call(zqf_string, self, other, rem);
    out = piece + out;
  } while (x != 0);
  if (negative) out = Value("-") + out;
  return Return(result, out);
}
