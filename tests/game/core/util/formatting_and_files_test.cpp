// Formatting under a test language (its layouts and words bound as the
// language code binds translate), the text file helpers on the save area,
// and the top-level code of every utility asset binding its functions.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/core/util/util_scripts.h"
#include "game/core/util/runner_started.h"
#include "runner/script/test_support.h"

using zq::Arg;
using zq::Return;
using zq::Value;

ZQ_FUNC(date_create_datetime);
ZQ_VAR(_language_use_24h_time);
ZQ_VAR(function_dummy);
ZQ_VAR(rng_int);
ZQ_VAR(string_is_int);
ZQ_VAR(string_read_file);
ZQ_VAR(translate);

namespace {
std::string g_timeLayout = "{hour}:{minute}{ampm}";
std::string g_separator = ",";
bool g_hasSeparator = true;
std::vector<std::string> g_dummyCalls;
}  // namespace

ZQ_SCRIPT(test_language_translate) {
  const std::string key = Value(Arg(argc, argv, 0)).Text();
  if (key == "META_TIME_FMT") return Return(result, Value(g_timeLayout.c_str()));
  if (key == "META_DATE_FMT") return Return(result, Value("{day}/{month}/{year}"));
  if (key == "META_DATETIME_FMT") return Return(result, Value("{date} {time}"));
  if (key == "META_TIME_AM") return Return(result, Value("AM"));
  if (key == "META_TIME_PM") return Return(result, Value("PM"));
  if (key == "META_THOUSANDS_SEPARATOR" && g_hasSeparator) return Return(result, Value(g_separator.c_str()));
  return Return(result, Arg(argc, argv, 0));
}
ZQ_SCRIPT(test_record_dummy) {
  g_dummyCalls.emplace_back(Value(Arg(argc, argv, 0)).Text());
  return Return(result, Value(0));
}

namespace {

template <typename... A>
Value Script(ScriptFunction fn, const A&... args) {
  return zq::CallScript(fn, nullptr, nullptr, args...);
}

struct FormattingAndFiles : RunnerStarted {
  void SetUp() override {
    RunnerStarted::SetUp();
    zq::BindGlobalFunction(zqv_translate, fkl_Script_test_language_translate);
    g_timeLayout = "{hour}:{minute}{ampm}";
    g_separator = ",";
    g_hasSeparator = true;
    g_dummyCalls.clear();
  }
  static Value At(double hour, double minute) {
    return zq::Call(zqf_date_create_datetime, nullptr, nullptr, 2024, 3, 5, hour, minute, 0);
  }
  static std::string Time(double hour, double minute) {
    return Script(fkl_Script_string_format_date_time, At(hour, minute)).Text();
  }
  static void Use24h(bool on) { zq::Obj::Global()[zqv__language_use_24h_time] = Value(on); }
};

TEST_F(FormattingAndFiles, TimesOnBothClocks) {
  Use24h(true);
  EXPECT_EQ(Time(9, 5), "9:05");
  EXPECT_EQ(Time(0, 0), "0:00");
  g_timeLayout = "[{ampm}]";
  EXPECT_EQ(Time(9, 5), "[]") << "the placeholder goes, the text around it stays";
  g_timeLayout = "{hour}h{hour}";
  EXPECT_EQ(Time(9, 5), "9h{hour}") << "only the first is replaced";

  Use24h(false);
  g_timeLayout = "{hour}:{minute} {ampm}";
  struct Case {
    double hour, minute;
    const char* expected;
  } cases[] = {{0, 30, "12:30 AM"}, {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"}, {13, 7, "1:07 PM"}, {23, 59, "11:59 PM"}};
  for (const Case& c : cases) EXPECT_EQ(Time(c.hour, c.minute), c.expected);
}

TEST_F(FormattingAndFiles, DatesAndDateTimes) {
  Use24h(true);
  EXPECT_STREQ(Script(fkl_Script_string_format_date_day, At(10, 0)).Text(), "5/3/2024");
  EXPECT_STREQ(Script(fkl_Script_string_format_date_day_and_time, At(10, 0)).Text(), "5/3/2024 10:00");
}

TEST_F(FormattingAndFiles, ThousandsGroups) {
  struct Case {
    double number;
    const char* expected;
  } cases[] = {{0, "0"},          {999, "999"},          {1000, "1,000"}, {1234567, "1,234,567"},
               {1000000, "1,000,000"}, {1999.99, "1,999"}, {-1234, "-1,234"}};
  for (const Case& c : cases) EXPECT_STREQ(Script(fkl_Script_string_format_commas, c.number).Text(), c.expected);
  g_separator = "";
  EXPECT_STREQ(Script(fkl_Script_string_format_commas, 1234567).Text(), "1234567");
  g_hasSeparator = false;
  EXPECT_STREQ(Script(fkl_Script_string_format_commas, 1000).Text(), "1META_THOUSANDS_SEPARATOR000");
}

TEST_F(FormattingAndFiles, ReadJoinsLinesAndWritesEndInCrLf) {
  std::filesystem::create_directories(saveArea);
  std::ofstream(saveArea / "lf.txt", std::ios::binary) << "x\ny\nz\n";
  std::ofstream(saveArea / "crlf.txt", std::ios::binary) << "x\r\ny\r\nz";
  std::ofstream(saveArea / "empty.txt", std::ios::binary) << "";
  EXPECT_STREQ(Script(fkl_Script_string_read_file, Value("lf.txt")).Text(), "xyz");
  EXPECT_STREQ(Script(fkl_Script_string_read_file, Value("crlf.txt")).Text(), "xyz");
  EXPECT_STREQ(Script(fkl_Script_string_read_file, Value("empty.txt")).Text(), "");
  EXPECT_STREQ(Script(fkl_Script_string_read_file, Value("missing.txt")).Text(), "");

  Script(fkl_Script_string_append_file, Value("log/new.txt"), Value("a"));
  Script(fkl_Script_string_append_file, Value("log/new.txt"), Value("b\nc\r\nd"));
  EXPECT_EQ(ReadSaved("log/new.txt"), "a\r\nb\r\nc\r\nd\r\n");
  Script(fkl_Script_string_save_file, Value("log/new.txt"), Value("a"));
  EXPECT_EQ(ReadSaved("log/new.txt"), "a\r\n");
}

TEST_F(FormattingAndFiles, FolderWalkHandsOnPlainFilesBeforeSubfolders) {
  zq::BindGlobalFunction(zqv_function_dummy, fkl_Script_test_record_dummy);
  std::filesystem::create_directories(saveArea / "tree" / "sub");
  std::ofstream(saveArea / "tree" / "one.json") << "{}";
  std::ofstream(saveArea / "tree" / "sub" / "two.json") << "{}";
  std::ofstream(saveArea / "tree" / "sub" / "three.txt") << "";
  Script(fkl_Script_directory_files_push_list, Value("tree"), Value("*.json"));
  EXPECT_EQ(g_dummyCalls, (std::vector<std::string>{"one.json", "sub/two.json"}));
  g_dummyCalls.clear();
  Script(fkl_Script_directory_files_push_list, Value("tree"), Value("*.json"), Value("mods/"));
  EXPECT_EQ(g_dummyCalls, (std::vector<std::string>{"mods/one.json", "mods/sub/two.json"}));
  g_dummyCalls.clear();
  Script(fkl_Script_directory_files_push_list, Value("nowhere"), Value("*.json"));
  EXPECT_TRUE(g_dummyCalls.empty());
}

TEST_F(FormattingAndFiles, TopLevelCodeBindsTheFunctionsByName) {
  const char* assets[] = {"rng_create", "rng_int", "rng_double", "scr_util", "string_is_int", "string_read_file"};
  for (const char* asset : assets) {
    const int32_t index = ScriptTable_Find((std::string("fkl_GlobalScript_") + asset).c_str());
    ASSERT_GE(index, 0) << asset;
    Value ignored;
    ScriptTable_Entries()[index].AsScript()(nullptr, nullptr, ignored, 0, nullptr);
  }
  Value rng = zq::CallScript(fkl_Script_rng_create, nullptr, nullptr, 1);
  EXPECT_EQ(zq::CallGlobal(zqv_rng_int, nullptr, nullptr, rng, 0, 9).Real(), 0);
  EXPECT_TRUE(zq::CallGlobal(zqv_string_is_int, nullptr, nullptr, Value("-12")).Truthy());
  EXPECT_STREQ(zq::CallGlobal(zqv_string_read_file, nullptr, nullptr, Value("missing.txt")).Text(), "");
}

}  // namespace
