// The numeric built-ins, called by name through the built-in call routine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math_test_support.h"

namespace {

using mathtest::Call;
using mathtest::CallArgs;
using mathtest::CallError;
using mathtest::Num;
using mathtest::Val;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using MathBuiltinsTest = MathFamilyFixture;

Val CallNumbers(const char* name, const std::vector<double>& numbers) {
  std::vector<Val> values;
  values.reserve(numbers.size());
  for (double d : numbers) values.push_back(Num(d));
  std::vector<const Val*> pointers;
  for (const Val& v : values) pointers.push_back(&v);
  return CallArgs(name, pointers);
}

struct NumericCase {
  const char* name;
  std::vector<double> args;
  double expected;
  double tolerance;  // 0: the exact double
};

TEST_F(MathBuiltinsTest, NumericResults) {
  const float tenth = 0.1f;
  const NumericCase cases[] = {
      // Ties to even; a magnitude beyond int64 gives 0.
      {"round", {2.5}, 2, 0}, {"round", {3.5}, 4, 0}, {"round", {1.5}, 2, 0}, {"round", {-1.5}, -2, 0},
      {"round", {-0.5}, 0, 0}, {"round", {-2.7}, -3, 0}, {"round", {1e300}, 0, 0}, {"round", {-1e300}, 0, 0},
      {"round", {kInf}, kInf, 0},
      {"floor", {-1.5}, -2, 0}, {"ceil", {-1.5}, -1, 0}, {"abs", {-3}, 3, 0},
      {"frac", {2.75}, 0.75, 0}, {"frac", {-2.75}, -0.75, 0},
      {"sign", {5}, 1, 0}, {"sign", {0}, 0, 0}, {"sign", {-0.001}, -1, 0}, {"sign", {kNaN}, -1, 0},
      {"sqrt", {16}, 4, 0}, {"sqr", {-3}, 9, 0}, {"exp", {0}, 1, 0}, {"ln", {1}, 0, 0},
      {"log10", {1000}, 3, 1e-12}, {"log2", {8}, 3, 1e-12}, {"logn", {2, 8}, 3, 1e-12},  // base first
      {"power", {2, 10}, 1024, 0}, {"ln", {0}, -kInf, 0},
      {"sin", {kPi / 2}, 1, 0}, {"cos", {0}, 1, 0}, {"tan", {0}, 0, 0}, {"arctan", {1}, kPi / 4, 1e-15},
      {"arctan2", {1, 0}, kPi / 2, 0},  // y first
      {"dsin", {30}, 0.5, 1e-15}, {"dcos", {60}, 0.5, 1e-15}, {"dtan", {45}, 1, 1e-15},
      {"darctan", {1}, 45, 1e-12}, {"darctan2", {-1, 0}, -90, 1e-12},
      {"degtorad", {180}, kPi, 0}, {"radtodeg", {kPi}, 180, 0},
      {"arccos", {-1.000005}, kPi, 0}, {"darcsin", {1.000005}, 90, 1e-12}, {"darccos", {1}, 0, 0},
      {"lerp", {10, 20, 0.25}, 12.5, 0}, {"lerp", {10, 20, 2}, 30, 0},
      // hi wins when lo > hi.
      {"clamp", {5, 10, 0}, 0, 0}, {"clamp", {5, 0, 10}, 5, 0}, {"clamp", {-1, 0, 10}, 0, 0},
      {"mean", {1, 2, 3, 4}, 2.5, 0}, {"mean", {}, 0, 0},
      // The upper middle value for an even count.
      {"median", {5, 1, 4, 2}, 4, 0}, {"median", {1, 2, 3, 4}, 3, 0}, {"median", {3, 1, 2}, 2, 0},
      {"median", {}, 0, 0}, {"median", {kNaN, 1, 2}, 2, 0},
      // Single precision: the argument is read as a float first.
      {"point_distance", {0, 0, 3, 4}, 5, 0}, {"point_distance", {0, 0, 0.1, 0}, static_cast<double>(tenth), 0},
      {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7, 0},
      // Degrees counter-clockwise with y growing downward.
      {"point_direction", {0, 0, 0, 10}, 270, 0}, {"point_direction", {0, 0, 10, 0}, 0, 0},
      {"point_direction", {0, 0, 0, -10}, 90, 0}, {"point_direction", {0, 0, -10, 0}, 180, 1e-4},
      {"point_direction", {0, 0, 0, 0}, 0, 0}, {"point_direction", {5, 5, 6, 4}, 45, 1e-5},
      {"point_direction", {0, 0, 1, 1}, 315, 1e-5},
      {"lengthdir_x", {10, 90}, 0, 0}, {"lengthdir_y", {1, 90}, -1, 0}, {"lengthdir_x", {10, 180}, -10, 0},
      {"lengthdir_y", {10, 270}, 10, 0},
      {"dot_product", {1, 2, 3, 4}, 11, 0}, {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32, 0},
      {"dot_product_normalised", {2, 0, 3, 0}, 1, 0}, {"dot_product_normalized", {1, 0, 0, 1}, 0, 0},
      {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -5}, -1, 0},
      {"dot_product_normalised", {0, 0, 1, 0}, kNaN, 0},  // 0 / 0, no message
      {"angle_difference", {10, 350}, 20, 0}, {"angle_difference", {350, 10}, -20, 0},
      {"angle_difference", {0, 180}, -180, 0}, {"angle_difference", {180, 0}, -180, 0},
      {"angle_difference", {730, 0}, 10, 0}, {"angle_difference", {-1000, 0}, 80, 0},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " with " << c.args.size() << " arguments, first "
                                      << (c.args.empty() ? 0.0 : c.args[0]));
    const Val result = CallNumbers(c.name, c.args);
    ASSERT_EQ(result.Kind(), KIND_NUMBER);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(result.Real())) << result.Real();
    } else if (c.tolerance == 0) {
      EXPECT_EQ(result.Real(), c.expected);
    } else {
      EXPECT_NEAR(result.Real(), c.expected, c.tolerance);
    }
  }
}

TEST_F(MathBuiltinsTest, RoundKeepsNaNAndGivesPositiveZeroForSmallNegatives) {
  EXPECT_TRUE(std::isnan(CallNumbers("round", {kNaN}).Real()));
  EXPECT_FALSE(std::signbit(CallNumbers("round", {-0.4}).Real()));
}

TEST_F(MathBuiltinsTest, SqrtRefusesNegativesAndNaNWithoutTheEpsilon) {
  EXPECT_EQ(CallError("sqrt", Num(-1e-20)), "Cannot apply sqrt to negative number.");
  EXPECT_EQ(CallError("sqrt", Num(kNaN)), "Cannot apply sqrt to NaN");
  EXPECT_EQ(CallNumbers("sqrt", {0}).Real(), 0);
}

TEST_F(MathBuiltinsTest, InverseTrigAcceptsTheEpsilonBeyondTheUnitRangeOnly) {
  EXPECT_EQ(CallNumbers("arcsin", {1.000005}).Real(), kPi / 2);
  EXPECT_EQ(CallError("arcsin", Num(1.0001)), "Error in function arcsin().");
  EXPECT_EQ(CallError("arccos", Num(-1.0001)), "Error in function arccos().");
  EXPECT_EQ(CallError("darcsin", Num(kNaN)), "Error in function arcsin().");
  EXPECT_EQ(CallError("darccos", Num(2)), "Error in function arccos().");
  // arcsin alone reads a float: 1 + 2^-30 rounds to exactly 1 there.
  Call("math_set_epsilon", Num(0));
  EXPECT_EQ(CallNumbers("arcsin", {1.0 + std::ldexp(1.0, -30)}).Real(), kPi / 2);
  EXPECT_EQ(CallError("arccos", Num(1.0 + std::ldexp(1.0, -30))), "Error in function arccos().");
}

TEST_F(MathBuiltinsTest, EpsilonAcceptsZeroToBelowOneAndStoresZeroAsATinyValue) {
  EXPECT_EQ(Call("math_get_epsilon").Real(), 1e-5);
  const struct {
    double set;
    double expected;
  } cases[] = {{0, 1e-11}, {1, 1e-11}, {-0.5, 1e-11}, {kNaN, 1e-11}, {0.5, 0.5}, {0.999, 0.999}, {1e-7, 1e-7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const Val result = Call("math_set_epsilon", Num(c.set));
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Call("math_get_epsilon").Real(), c.expected);
    EXPECT_EQ(Compare_GetEpsilon(), c.expected) << "the value comparisons' tolerance";
  }
}

TEST_F(MathBuiltinsTest, MinAndMaxReturnTheFirstExtremeArgumentInItsOwnKind) {
  const Val i64 = mathtest::I64(3);
  const Val three = Num(3);
  const Val maxResult = Call("max", i64, three);
  ASSERT_EQ(maxResult.Kind(), KIND_INT64);
  EXPECT_EQ(maxResult.v.v64, 3);

  const Val one32 = mathtest::I32(1);
  const Val minResult = Call("min", three, one32, Num(1));
  ASSERT_EQ(minResult.Kind(), KIND_INT32);
  EXPECT_EQ(minResult.v.v32, 1);

  const Val text = mathtest::Str("5");  // read as a number, returned as the string
  EXPECT_EQ(Call("max", text, Num(2)).Text(), "5");

  EXPECT_EQ(Call("max").Real(), 0);
  EXPECT_EQ(Call("min").Kind(), KIND_NUMBER);
  EXPECT_EQ(CallError("max", Num(1), mathtest::Str("x")), "max argument 2 incorrect type (string) expecting a Number (ZQGR)");
}

TEST_F(MathBuiltinsTest, SnapRemovesOnlyATinyFractionBeyondTheIntegerPart) {
  EXPECT_EQ(Math_SnapFraction(3.00005f), 3.0f);
  EXPECT_EQ(Math_SnapFraction(-3.00005f), -3.0f);
  EXPECT_EQ(Math_SnapFraction(0.99995f), 0.99995f);
  EXPECT_EQ(Math_SnapFraction(2.5f), 2.5f);
  EXPECT_EQ(Math_SnapFraction(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

// Wrong arguments are refused by the getters, whose messages name the
// built-in, the argument and the getter.
TEST_F(MathBuiltinsTest, WrongArgumentsReportTheGettersMessages) {
  const Val array = mathtest::Array({1});
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {CallError("sqrt", mathtest::Str("abc")), "sqrt argument 1 incorrect type (string) expecting a Number (ZQGR)"},
      {CallError("point_distance", Num(0), mathtest::Undef(), Num(0), Num(0)),
       "point_distance argument 2 incorrect type (undefined) expecting a Number (ZQGF)"},
      {CallError("irandom", array), "irandom argument 1 incorrect type (array) expecting a Number"},
      {CallError("random_set_seed", mathtest::Str("x")),
       "random_set_seed argument 1 incorrect type (string) expecting a Number (ZQGU32)"},
      {CallError("chr", mathtest::Undef()), "chr argument 1 incorrect type (undefined) expecting a Number (ZQGI32)"},
      {CallError("ord", mathtest::Unset()), "ord argument 1 incorrect type (unknown) expecting a String (ZQGS)"},
      // Fewer arguments than the built-in reads: the missing ones are undefined.
      {CallError("abs"), "abs argument 1 incorrect type (undefined) expecting a Number (ZQGR)"},
      {CallError("lerp", Num(1), Num(2)), "lerp argument 3 incorrect type (undefined) expecting a Number (ZQGR)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace
