// The string and container helpers on their tables of cases; the drawn
// width comes from a test measure of 10 pixels a character, bound as the
// text library binds its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/util/util_scripts.h"
#include "game/core/util/runner_started.h"

using zq::Arg;
using zq::Return;
using zq::Value;

ZQ_FUNC(ds_list_add);
ZQ_FUNC(ds_list_create);
ZQ_FUNC(ds_list_find_value);
ZQ_FUNC(ds_list_size);
ZQ_FUNC(ds_map_find_value);
ZQ_FUNC(ds_map_size);
ZQ_FUNC(string_length);
ZQ_VAR(function_dummy);
ZQ_VAR(string_width_w);

ZQ_SCRIPT(test_width_10_per_char) {
  return Return(result, zq::Call(zqf_string_length, self, other, Arg(argc, argv, 0)) * 10);
}
ZQ_SCRIPT(test_function_dummy) { return Return(result, Value(0)); }

namespace {

template <typename... A>
Value Script(ScriptFunction fn, const A&... args) {
  return zq::CallScript(fn, nullptr, nullptr, args...);
}
std::vector<std::string> Pieces(const Value& list) {
  std::vector<std::string> out;
  const int32_t n = zq::Call(zqf_ds_list_size, nullptr, nullptr, list).Int();
  for (int32_t i = 0; i < n; ++i) out.emplace_back(zq::Call(zqf_ds_list_find_value, nullptr, nullptr, list, i).Text());
  return out;
}

struct Helpers : RunnerStarted {
  void SetUp() override {
    RunnerStarted::SetUp();
    zq::BindGlobalFunction(zqv_string_width_w, fkl_Script_test_width_10_per_char);
    zq::BindGlobalFunction(zqv_function_dummy, fkl_Script_test_function_dummy);
  }
};

TEST_F(Helpers, NoTrailingZerosAndMinutes) {
  struct Case {
    Value in;
    const char* expected;
  } zeros[] = {{1.5, "1.5"}, {0.1, "0.1"}, {3, "3"}, {Value("10.500"), "10.5"}, {Value("100"), "100"},
               {2.001, "2."}, {-0.25, "-0.25"}};
  for (const Case& c : zeros) EXPECT_STREQ(Script(fkl_Script_string_no_trailing_zeros, c.in).Text(), c.expected);
  struct Minutes {
    double seconds;
    const char* expected;
  } minutes[] = {{0, "0:00"}, {5, "0:05"}, {65, "1:05"}, {3599, "59:59"}, {3600, "60:00"}, {59.6, "0:60"}, {-5, "0:-5"}};
  for (const Minutes& c : minutes)
    EXPECT_STREQ(Script(fkl_Script_string_format_minutes, c.seconds).Text(), c.expected) << c.seconds;
}

TEST_F(Helpers, SplitKeepsEveryPiece) {
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}}, {"abc", ",", {"abc"}},       {"", ",", {""}},
      {"a,", ",", {"a", ""}},               {",a", ",", {"", "a"}},      {"a::b", "::", {"a", "b"}},
      {"a,b", "", {"a,b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pieces(Script(fkl_Script_string_split_OLD, Value(c.text), Value(c.separator))), c.pieces) << c.text;
  Value list = zq::Call(zqf_ds_list_create, nullptr, nullptr);
  zq::Call(zqf_ds_list_add, nullptr, nullptr, list, Value("old"));
  Value same = Script(fkl_Script_string_split_OLD, Value("x;y"), Value(";"), list);
  EXPECT_EQ(same.Real(), list.Real());
  EXPECT_EQ(Pieces(list), (std::vector<std::string>{"x", "y"})) << "the list is cleared first";
}

TEST_F(Helpers, DigitTests) {
  struct Case {
    const char* text;
    bool isUint, isInt;
  } cases[] = {{"007", true, true},  {"", false, false},   {"+1", false, false}, {"1.0", false, false},
               {" 1", false, false}, {"\u0663", false, false}, {"-12", false, true}, {"-0", false, true},
               {"12", true, true},   {"-", false, false},  {"--1", false, false}, {"1-", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Script(fkl_Script_string_is_uint, Value(c.text)).Truthy(), c.isUint) << c.text;
    EXPECT_EQ(Script(fkl_Script_string_is_int, Value(c.text)).Truthy(), c.isInt) << c.text;
  }
}

TEST_F(Helpers, TrimByWidthAndByCharacters) {
  struct Width {
    const char* text;
    double width;
    const char* expected;
  } widths[] = {{"abc", 30, "abc"}, {"abc", 100, "abc"}, {"abcdef", 40, "ab.."}, {"abcdef", 0, "ab.."},
                {"abcdef", 50, "abc.."}, {"ab", 10, "a.."}, {"a", 0, ".."}};
  for (const Width& c : widths)
    EXPECT_STREQ(Script(fkl_Script_string_trim_width_OLD_AND_BAD, Value(c.text), c.width).Text(), c.expected)
        << c.text << " in " << c.width;

  Value text(" a ");
  EXPECT_STREQ(Script(fkl_Script_string_trim_OLD, text).Text(), "a");
  EXPECT_STREQ(Script(fkl_Script_string_trim_OLD, text, true, false).Text(), "a ");
  EXPECT_STREQ(Script(fkl_Script_string_trim_OLD, text, false, true).Text(), " a");
  EXPECT_STREQ(Script(fkl_Script_string_trim_OLD, text, false, false).Text(), " a ");
  EXPECT_STREQ(Script(fkl_Script_string_trim_OLD, text, Value(), false).Text(), "a ");
}

TEST_F(Helpers, MapsAndListsFromArguments) {
  auto find = [](const Value& map, const char* key) {
    return zq::Call(zqf_ds_map_find_value, nullptr, nullptr, map, Value(key));
  };
  Value two = Script(fkl_Script_ds_map_build, Value("a"), 1, Value("b"), 2);
  EXPECT_EQ(zq::Call(zqf_ds_map_size, nullptr, nullptr, two).Real(), 2);
  EXPECT_EQ(find(two, "b").Real(), 2);
  EXPECT_EQ(find(Script(fkl_Script_ds_map_build, Value("a"), 1, Value("a"), 2), "a").Real(), 2);
  Value odd = Script(fkl_Script_ds_map_build, Value("a"));
  EXPECT_EQ(zq::Call(zqf_ds_map_size, nullptr, nullptr, odd).Real(), 1);
  EXPECT_TRUE(find(odd, "a").IsUndefined());
  EXPECT_EQ(zq::Call(zqf_ds_map_size, nullptr, nullptr, Script(fkl_Script_ds_map_build)).Real(), 0);

  EXPECT_EQ(zq::Call(zqf_ds_list_size, nullptr, nullptr, Script(fkl_Script_ds_list_build)).Real(), 0);
  Value list = Script(fkl_Script_ds_list_build, 3, Value(), 5);
  EXPECT_EQ(zq::Call(zqf_ds_list_size, nullptr, nullptr, list).Real(), 3);
  EXPECT_TRUE(zq::Call(zqf_ds_list_find_value, nullptr, nullptr, list, 1).IsUndefined());
  EXPECT_EQ(zq::Call(zqf_ds_list_find_value, nullptr, nullptr, list, 2).Real(), 5);

  Value one = Script(fkl_Script_ds_list_build, Value("only"));
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(Script(fkl_Script_ds_list_random, one).Text(), "only");
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Script(fkl_Script_ds_list_random, Script(fkl_Script_ds_list_build)).IsUndefined());

  EXPECT_TRUE(Script(fkl_Script_ds_map_get_keys, two).IsUndefined());
  EXPECT_EQ(zq::Call(zqf_ds_map_size, nullptr, nullptr, two).Real(), 2) << "the walk leaves the map as it was";
}

TEST_F(Helpers, ArrayDeleteMakesANewArrayOrGivesTheArgumentBack) {
  Value source = Value::NewArray();
  for (int i = 0; i < 3; ++i) zq::SetElement(source, i, Value(10 * (i + 1)));
  struct Case {
    double index;
    std::vector<double> expected;  // empty: the argument itself
  } cases[] = {{0, {20, 30}}, {1, {10, 30}}, {2, {10, 20}}, {3, {}}, {-1, {}}};
  for (const Case& c : cases) {
    Value out = Script(fkl_Script_scr_array_delete, source, c.index);
    if (c.expected.empty()) {
      EXPECT_EQ(out.arr, source.arr) << c.index;
      continue;
    }
    ASSERT_EQ(out.arr->length, static_cast<int32_t>(c.expected.size())) << c.index;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(zq::Element(out, static_cast<int32_t>(i)).Real(), c.expected[i]);
  }
  EXPECT_EQ(source.arr->length, 3) << "the argument is never changed";
  Value empty = Value::NewArray();
  EXPECT_EQ(Script(fkl_Script_scr_array_delete, empty, 0).arr, empty.arr);
}

}  // namespace
