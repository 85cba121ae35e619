// The direct forms compiled code calls: they agree with the built-ins of the
// same name, share their generator and array routines, and differ only where
// documented.
#include "runner/stdlib/math/fast_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math_test_support.h"
#include "runner/script/variables.h"

namespace {

using mathtest::Call;
using mathtest::Num;
using mathtest::Str;
using mathtest::Val;

using FastPathsTest = MathFamilyFixture;

TEST_F(FastPathsTest, PlainMathAgreesWithTheBuiltins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double x : {-2.5, 0.0, 1.0, 90.0, nan}) {
    SCOPED_TRACE(x);
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(Math_Abs(x), Call("abs", Num(x)).Real()));
    EXPECT_TRUE(same(Math_Cos(x), Call("cos", Num(x)).Real()));
    EXPECT_TRUE(same(Math_DegToRad(x), Call("degtorad", Num(x)).Real()));
    EXPECT_TRUE(same(Math_Sign(x), Call("sign", Num(x)).Real()));
  }
  EXPECT_EQ(Math_Sign(nan), -1);
  const float geometry[][4] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {3, 4, -2, 7}, {1, 1, 1, 1}, {10, 90, 0, 0}, {1, 90, 0, 0}};
  for (const auto& g : geometry) {
    EXPECT_EQ(Math_PointDirection(g[0], g[1], g[2], g[3]),
              Call("point_direction", Num(g[0]), Num(g[1]), Num(g[2]), Num(g[3])).Real());
    EXPECT_EQ(Math_LengthdirX(g[0], g[1]), Call("lengthdir_x", Num(g[0]), Num(g[1])).Real());
    EXPECT_EQ(Math_LengthdirY(g[0], g[1]), Call("lengthdir_y", Num(g[0]), Num(g[1])).Real());
  }
  EXPECT_EQ(Math_LengthdirY(1, 90), -1.0f);
}

// Draws of the fast paths and of the built-ins, alternating or not, come from
// the one generator.
std::vector<double> MixedDraws(bool fast) {
  const Val a = Str("a"), b = Str("b"), c = Str("c");
  RValue* choices[] = {const_cast<RValue*>(&a.v), const_cast<RValue*>(&b.v), const_cast<RValue*>(&c.v)};
  std::vector<double> out;
  for (int i = 0; i < 10; ++i) {
    const bool useFast = fast && i % 2 == 0;
    out.push_back(useFast ? Math_Random(10) : Call("random", Num(10)).Real());
    out.push_back(useFast ? Math_RandomRange(5, 2) : Call("random_range", Num(5), Num(2)).Real());
    out.push_back(useFast ? Math_IRandom(6) : Call("irandom", Num(6)).Real());
    out.push_back(useFast ? Math_IRandom(-6) : Call("irandom", Num(-6)).Real());
    out.push_back(useFast ? Math_IRandomRange(-3, 3) : Call("irandom_range", Num(-3), Num(3)).Real());
    if (useFast) {
      Val chosen;
      Math_Choose(&chosen.v, 3, choices);
      out.push_back(chosen.Text()[0]);
    } else {
      out.push_back(Call("choose", a, b, c).Text()[0]);
    }
  }
  return out;
}

TEST_F(FastPathsTest, RandomFastPathsShareTheBuiltinsSeries) {
  Call("random_set_seed", Num(42));
  const std::vector<double> builtins = MixedDraws(false);
  Call("random_set_seed", Num(42));
  EXPECT_EQ(MixedDraws(true), builtins);
}

uint32_t g_word = 0;
uint32_t FixedWord() { return g_word; }

TEST_F(FastPathsTest, IRandomFormsItsBoundInDoublePrecision) {
  // Every word all ones: the draw is 2^63 - 1 before the reduction.
  g_word = 0xffffffffu;
  Random_SetSource(FixedWord);
  const int64_t n = (int64_t{1} << 53) + 1;  // n + 1 is not a double; it rounds to 2^53
  const int64_t r = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(Math_IRandom(n), static_cast<double>(r % (int64_t{1} << 53)));
  EXPECT_EQ(Call("irandom", mathtest::I64(n)).Real(), static_cast<double>(r % (n + 1)));
  // At the top the double bound is out of range and wraps to the smallest int64.
  EXPECT_LE(Math_IRandom(std::numeric_limits<int64_t>::max()), 0);
  EXPECT_EQ(Math_IRandomRange(5, 5), 5);
}

TEST_F(FastPathsTest, MaxMinAndChooseCopyOnlyTheChosenValue) {
  const Val i64 = mathtest::I64(3), three = Num(3), text = Str("kept");
  RValue* args[] = {const_cast<RValue*>(&i64.v), const_cast<RValue*>(&three.v)};
  Val result;
  RValue_Assign(&result.v, &text.v);
  ASSERT_EQ(text.v.str->refs, 2);
  Math_Max(&result.v, 2, args);
  EXPECT_EQ(text.v.str->refs, 1) << "what the result held is released";
  ASSERT_EQ(result.Kind(), KIND_INT64);
  EXPECT_EQ(result.v.v64, 3);
  Math_Min(&result.v, 2, args);
  EXPECT_EQ(result.Kind(), KIND_INT64);

  Math_Max(&result.v, 0, nullptr);
  EXPECT_EQ(result.Kind(), KIND_NUMBER);
  EXPECT_EQ(result.Real(), 0);

  Call("random_set_seed", Num(0));
  const uint32_t first = Random_Next();
  Call("random_set_seed", Num(0));
  Math_Choose(&result.v, 0, nullptr);
  EXPECT_EQ(result.Real(), 0);
  EXPECT_EQ(Random_Next(), first) << "choosing among nothing draws nothing";

  const Val word = Str("x");
  RValue* mixed[] = {const_cast<RValue*>(&three.v), const_cast<RValue*>(&word.v)};
  const std::string message = zqtest::ExpectScriptError([&] { Math_Min(&result.v, 2, mixed); });
  EXPECT_NE(message.find("argument 2 incorrect type (string) expecting a Number (ZQGR)"), std::string::npos)
      << message;
}

TEST_F(FastPathsTest, ArrayGetReadsArraysAndGivesUndefinedForAnythingElse) {
  Val array = mathtest::Array({10, 20});
  Val result;
  Array_Get(&result.v, &array.v, 1, false);
  EXPECT_EQ(result.Real(), 20);

  RValue reference = zqtest::Ptr(&array.v);  // compiled code's reference to the variable
  Array_Get(&result.v, &reference, 0, false);
  EXPECT_EQ(result.Real(), 10);

  Val number = Num(4);
  zqtest::ExpectNoScriptError([&] { Array_Get(&result.v, &number.v, 0, false); });
  EXPECT_EQ(result.Kind(), KIND_UNDEFINED) << "quietly, unlike array_get";

  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Get(&result.v, &array.v, 2, false); }),
            "array_get :: Index [2] out of range [2]");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Get(&result.v, &array.v, INT32_MIN, false); }),
            "array_get :: Index [-2147483648] out of range [2]");

  // Taken for writing: the element becomes an array and the result points at it.
  Array_Get(&result.v, &array.v, 0, true);
  ASSERT_EQ(result.Kind(), KIND_PTR);
  EXPECT_EQ(result.v.ptr, &array.v.arr->elements[0]);
  EXPECT_EQ(array.v.arr->elements[0].Kind(), KIND_ARRAY);
  RValue_InitUndefined(&result.v);
}

TEST_F(FastPathsTest, ArraySetGrowsAndReportsLikeArraySet) {
  Val array = mathtest::Array({1, 2});
  const Val text = Str("five");
  Array_Set(&array.v, 5, &text.v);
  ASSERT_EQ(array.v.arr->length, 6);
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(array.v.arr->elements[i].Kind(), KIND_NUMBER);
    EXPECT_EQ(array.v.arr->elements[i].val, 0);
  }
  EXPECT_EQ(zqtest::TextOf(array.v.arr->elements[5]), "five");

  RValue reference = zqtest::Ptr(&array.v);
  Array_Set(&reference, 0, &text.v);
  EXPECT_EQ(array.v.arr->elements[0].Kind(), KIND_STRING);

  Val number = Num(1);
  RValue noObject = {};
  noObject.kind = KIND_ARRAY;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set(&array.v, -1, &text.v); }),
            "array_set :: variable Index [-1] out of range [6]");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set(&number.v, 0, &text.v); }),
            "array_set :: argument 0 is not an array");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set(&noObject, 0, &text.v); }), "array_set :: takes 3 arguments");
  const Val seven = Num(7);
  Array_Set(&array.v, 1, &seven.v);  // a number over a number in place
  EXPECT_EQ(array.v.arr->elements[1].val, 7);
  array.v.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set(&array.v, 1, &seven.v); }), "Unable to write to immutable array");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set(&array.v, 0, &text.v); }), "Unable to write to immutable array");
}

TEST_F(FastPathsTest, ArraySet2DMakesInnerArraysAndNeverClonesTheOuter) {
  Val array = mathtest::Array({1, 2});
  array.v.arr->owner = 7;
  ArrayOwner_Set(3);  // another function's array
  RefDynamicArrayOfRValue* outer = array.v.arr;
  const Val value = Num(9);
  Array_Set2D(&array.v, 1, 2, &value.v);
  EXPECT_EQ(array.v.arr, outer);
  EXPECT_EQ(ArrayOwner_Get(), 3) << "the caller's owner is back";
  const RValue& inner = outer->elements[1];
  ASSERT_EQ(inner.Kind(), KIND_ARRAY);
  ASSERT_EQ(inner.arr->length, 3);
  EXPECT_EQ(inner.arr->elements[0].val, 0);
  EXPECT_EQ(inner.arr->elements[2].val, 9);

  const Val four = Num(4);
  Array_Set2D(&array.v, 1, 0, &four.v);  // into the existing inner array
  EXPECT_EQ(inner.arr->elements[0].val, 4);
  EXPECT_EQ(inner.arr->length, 3);
  inner.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set2D(&array.v, 1, 0, &four.v); }),
            "Unable to write to immutable array");
  inner.arr->arrayFlags &= ~ARRAY_FLAG_IMMUTABLE;

  // A value that lives in the outer store survives the store growing.
  RValue_AssignString(&outer->elements[0], "moved");
  Array_Set2D(&array.v, 40, 0, &outer->elements[0]);
  ASSERT_EQ(outer->length, 41);
  EXPECT_EQ(zqtest::TextOf(outer->elements[40].arr->elements[0]), "moved");
  // And one that is the very element replaced by the new inner array.
  Array_Set2D(&array.v, 0, 1, &outer->elements[0]);
  EXPECT_EQ(zqtest::TextOf(outer->elements[0].arr->elements[1]), "moved");

  Val number = Num(1);
  RValue noObject = {};
  noObject.kind = KIND_ARRAY;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set2D(&number.v, 0, 0, &value.v); }),
            "array_set_2d :: argument 0 is not an array");
  zqtest::ExpectNoScriptError([&] { Array_Set2D(&noObject, 0, 0, &value.v); });
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set2D(&array.v, 1, -1, &value.v); }),
            "array_set_2d :: variable Index [-1] out of range [3]");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set2D(&array.v, -1, 0, &value.v); }),
            "array_set_2D :: first referenced entry is not an array");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Array_Set2D(&array.v, INT32_MIN, 0, &value.v); }),
            "array_set_2D :: first referenced entry is not an array");
}

TEST_F(FastPathsTest, StringByteAtClampsThePositionToTheText) {
  const struct {
    const char* text;
    int32_t position;
    double expected;
  } cases[] = {{"abc", 0, 'a'},   {"abc", 1, 'a'}, {"abc", 3, 'c'},   {"abc", 99, 'c'}, {"abc", INT32_MIN, 'a'},
               {"\xC3\xA9", 2, 0xA9}, {"", 1, 0},      {nullptr, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(String_ByteAt(c.text, c.position), c.expected) << c.position;
}

}  // namespace
