// The general utilities on their cases: select, approach, the searches, the
// struct copy and the clone-and-filter pair (filters are script functions),
// and the text line writer.
#include <gtest/gtest.h>

#include "game/core/util/util_scripts.h"
#include "game/core/util/runner_started.h"
#include "runner/script/test_support.h"

using zq::Arg;
using zq::Return;
using zq::Value;

ZQ_FUNC(array_length);
ZQ_FUNC(file_text_close);
ZQ_FUNC(file_text_open_write);
ZQ_FUNC(variable_struct_names_count);
ZQ_VAR(a);
ZQ_VAR(b);
ZQ_VAR(nested);

// Filters: undefined for odd numbers; pointer_null for the member "b".
ZQ_SCRIPT(test_keep_even) {
  Value v = Arg(argc, argv, 0);
  return Return(result, v % 2 == 0 ? v : Value());
}
ZQ_SCRIPT(test_drop_b) {
  Value name = Arg(argc, argv, 1);
  return Return(result, name == Value("b") ? Value::PointerNull() : Value(Arg(argc, argv, 0)));
}

namespace {

Value List(std::initializer_list<Value> items) {
  Value list = Value::NewArray();
  int32_t i = 0;
  for (const Value& v : items) zq::SetElement(list, i++, v);
  return list;
}
template <typename... A>
Value Script(ScriptFunction fn, const A&... args) {
  return zq::CallScript(fn, nullptr, nullptr, args...);
}

using ScriptUtilities = RunnerStarted;

TEST_F(ScriptUtilities, SelectAndApproach) {
  EXPECT_STREQ(Script(fkl_Script_select, 2, Value("a"), Value("b"), Value("c")).Text(), "c");
  EXPECT_STREQ(Script(fkl_Script_select, 0, Value("a"), Value("b")).Text(), "a");
  EXPECT_STREQ(Script(fkl_Script_select, 1.7, Value("a"), Value("b")).Text(), "b");
  EXPECT_TRUE(Script(fkl_Script_select, 2, Value("a"), Value("b")).IsUndefined());
  EXPECT_TRUE(Script(fkl_Script_select, 0).IsUndefined());
  EXPECT_TRUE(Script(fkl_Script_select, -1, Value("a")).IsUndefined()) << "a negative index names no choice";

  struct Case {
    double value, target, amount, expected;
  } cases[] = {{5, 3, 10, 3}, {3, 3, 1, 3}, {0, 10, 2.5, 2.5}, {2.999995, 3, 0.1, 3}, {10, 0, 4, 6}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Script(fkl_Script_approach, c.value, c.target, c.amount).Real(), c.expected)
        << c.value << " toward " << c.target << " by " << c.amount;
  }
}

TEST_F(ScriptUtilities, Searches) {
  Value list = List({4, 7, 4});
  EXPECT_EQ(Script(fkl_Script_array_find_index_OLD, list, 4).Real(), 0);
  EXPECT_EQ(Script(fkl_Script_array_find_index_OLD, list, 4, 1).Real(), 2);
  EXPECT_EQ(Script(fkl_Script_array_find_index_OLD, list, 4.000001).Real(), 0) << "equal within the epsilon";
  EXPECT_EQ(Script(fkl_Script_array_find_index_OLD, Value::NewArray(), 4).Real(), -1);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Script(fkl_Script_array_find_index_OLD, list, 9, -1); }),
            "index out of bounds request -1 maximum size is 3");

  Value rows = List({List({1, 10}), List({2, 20})});
  EXPECT_EQ(Script(fkl_Script_array_find_index_2d, rows, 1, 20).Real(), 1);
  EXPECT_EQ(Script(fkl_Script_array_find_index_2d, rows, 1, 30).Real(), -1);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Script(fkl_Script_array_find_index_2d, List({5}), 0, 1); }),
            "trying to index variable that is not an array");
}

TEST_F(ScriptUtilities, StructCopyIsShallowAndKeepsOtherMembers) {
  Value source = Script(fkl_Script_new_struct);
  Value target = Script(fkl_Script_new_struct);
  EXPECT_NE(source.Object(), target.Object()) << "every call makes its own struct";
  zq::Of(source)[zqv_a] = 1;
  zq::Of(target)[zqv_a] = 0;
  zq::Of(target)[zqv_b] = 2;
  Script(fkl_Script_variable_struct_copy, source, target);
  EXPECT_EQ(Value(zq::Of(target)[zqv_a]).Real(), 1);
  EXPECT_EQ(Value(zq::Of(target)[zqv_b]).Real(), 2);
}

TEST_F(ScriptUtilities, CloneAndFilter) {
  Value kept = Script(fkl_Script_array_clone_and_filter, List({1, 2, 3, 4}), zq::MakeMethod(fkl_Script_test_keep_even));
  ASSERT_TRUE(kept.IsArray());
  EXPECT_EQ(kept.arr->length, 2);
  EXPECT_EQ(zq::Element(kept, 0).Real(), 2);
  EXPECT_EQ(zq::Element(kept, 1).Real(), 4);
  Value none = Script(fkl_Script_array_clone_and_filter, 5, zq::MakeMethod(fkl_Script_test_keep_even));
  ASSERT_TRUE(none.IsArray());
  EXPECT_EQ(none.arr->length, 0);

  Value source = Script(fkl_Script_new_struct);
  Value inner = List({1});
  zq::Of(source)[zqv_a] = 1;
  zq::Of(source)[zqv_b] = 2;
  zq::Of(source)[zqv_nested] = inner;
  Value clone = Script(fkl_Script_struct_clone_and_filter, source, zq::MakeMethod(fkl_Script_test_drop_b));
  ASSERT_TRUE(clone.IsStruct());
  EXPECT_NE(clone.Object(), source.Object());
  EXPECT_EQ(zq::Call(zqf_variable_struct_names_count, nullptr, nullptr, clone).Real(), 2) << "b is left out";
  EXPECT_EQ(Value(zq::Of(clone)[zqv_nested]).arr, inner.arr) << "kept unchanged: the same array";
  Value empty = Script(fkl_Script_struct_clone_and_filter, List({1}), zq::MakeMethod(fkl_Script_test_drop_b));
  ASSERT_TRUE(empty.IsStruct());
  EXPECT_EQ(zq::Call(zqf_variable_struct_names_count, nullptr, nullptr, empty).Real(), 0);
}

TEST_F(ScriptUtilities, WriteLineEndsWithALineBreak) {
  Value f = zq::Call(zqf_file_text_open_write, nullptr, nullptr, Value("line.txt"));
  Script(fkl_Script_file_text_write_line, f, Value("first"));
  Script(fkl_Script_file_text_write_line, f, Value("second"));
  zq::Call(zqf_file_text_close, nullptr, nullptr, f);
  EXPECT_EQ(ReadSaved("line.txt"), "first\r\nsecond\r\n");
}

}  // namespace
