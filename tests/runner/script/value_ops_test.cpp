// Operators and comparison of script values.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/script/convert.h"
#include "test_support.h"

using namespace zqtest;

namespace {

using InPlaceOp = void (*)(RValue*, const RValue*);

std::string Describe(const RValue& v) {
  switch (v.Kind()) {
    case KIND_STRING: return std::string("string \"") + RValue_GetCString(&v) + "\"";
    case KIND_NUMBER: return "number " + std::to_string(v.val);
    case KIND_BOOL: return "bool " + std::to_string(v.val);
    case KIND_INT32: return "int32 " + std::to_string(v.v32);
    case KIND_INT64: return "int64 " + std::to_string(v.v64);
    default: return "kind " + std::to_string(v.Kind());
  }
}

bool SameValue(const RValue& a, const RValue& b) {
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return a.val == b.val || (std::isnan(a.val) && std::isnan(b.val));
    case KIND_INT32: return a.v32 == b.v32;
    case KIND_INT64: return a.v64 == b.v64;
    case KIND_STRING: return std::strcmp(RValue_GetCString(&a), RValue_GetCString(&b)) == 0;
    default: return true;
  }
}

struct ValueOpsTest : ScriptRuntimeFixture {};

TEST_F(ValueOpsTest, OperatorsByKindPair) {
  struct Case {
    const char* label;
    RValue lhs;
    InPlaceOp op;
    RValue rhs;
    RValue expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Case> cases = {
      // Addition.
      {"true += 1 stays bool", Bool(1), RValue_AddAssign, Number(1), Bool(2)},
      {"2 + \"5\"", Number(2), RValue_AddAssign, String("5"), Number(7)},
      {"strings join", String("ab"), RValue_AddAssign, String("cd"), String("abcd")},
      {"int32 wraps", Int32(2147483647), RValue_AddAssign, Int32(1), Int32(-2147483647 - 1)},
      {"int32 + number -> number", Int32(2), RValue_AddAssign, Number(0.5), Number(2.5)},
      {"int32 + int64 sign-extends", Int32(-1), RValue_AddAssign, Int64(1), Int64(0)},
      {"int32 + bool stays int32", Int32(2), RValue_AddAssign, Bool(1), Int32(3)},
      {"int64 + number -> number", Int64(3), RValue_AddAssign, Number(0.25), Number(3.25)},
      {"int64 + int32", Int64(INT64_MAX), RValue_AddAssign, Int32(1), Int64(INT64_MIN)},
      // Subtraction.
      {"\"5\" - 2", String("5"), RValue_SubAssign, Number(2), Number(3)},
      {"\"5\" - \"2\"", String("5"), RValue_SubAssign, String("2"), Number(3)},
      {"bool - 1 stays bool", Bool(1), RValue_SubAssign, Number(1), Bool(0)},
      {"int32 wraps down", Int32(-2147483647 - 1), RValue_SubAssign, Int32(1), Int32(2147483647)},
      {"int32 - int64", Int32(1), RValue_SubAssign, Int64(3), Int64(-2)},
      // Multiplication and string repetition.
      {"3 * \"ab\"", Number(3), RValue_MulAssign, String("ab"), String("ababab")},
      {"0 * \"ab\"", Number(0), RValue_MulAssign, String("ab"), String("")},
      {"-2 * \"ab\"", Number(-2), RValue_MulAssign, String("ab"), String("")},
      {"int32 2 * \"xy\"", Int32(2), RValue_MulAssign, String("xy"), String("xyxy")},
      {"int64 3 * \"z\"", Int64(3), RValue_MulAssign, String("z"), String("zzz")},
      {"true * \"ab\"", Bool(1), RValue_MulAssign, String("ab"), String("ab")},
      {"bool * 3 stays bool", Bool(1), RValue_MulAssign, Number(3), Bool(3)},
      {"int32 * int32 wraps", Int32(65536), RValue_MulAssign, Int32(65536), Int32(0)},
      {"int32 * int64 sign-extends", Int32(-1), RValue_MulAssign, Int64(3), Int64(-3)},
      {"int32 * number -> number", Int32(3), RValue_MulAssign, Number(1.5), Number(4.5)},
      {"int64 * int32 sign-extends", Int64(5), RValue_MulAssign, Int32(-2), Int64(-10)},
      {"int64 * number -> number", Int64(5), RValue_MulAssign, Number(0.5), Number(2.5)},
      // Division.
      {"1 / 0 is infinite", Number(1), RValue_DivAssign, Number(0), Number(inf)},
      {"\"7\" / 2", String("7"), RValue_DivAssign, Number(2), Number(3.5)},
      {"int32 truncates", Int32(7), RValue_DivAssign, Int32(-2), Int32(-3)},
      {"INT_MIN / -1 wraps", Int32(INT32_MIN), RValue_DivAssign, Int32(-1), Int32(INT32_MIN)},
      {"int32 / int64", Int32(-9), RValue_DivAssign, Int64(2), Int64(-4)},
      {"int32 / number -> number", Int32(7), RValue_DivAssign, Number(2), Number(3.5)},
      {"INT64_MIN / -1 wraps", Int64(INT64_MIN), RValue_DivAssign, Int32(-1), Int64(INT64_MIN)},
      {"int64 / number -> number", Int64(3), RValue_DivAssign, Number(2), Number(1.5)},
      // Remainder.
      {"number fmod", Number(7), RValue_ModAssign, Number(2.5), Number(2)},
      {"negative dividend", Number(-7), RValue_ModAssign, Number(3), Number(-1)},
      {"bool % 2 stays bool", Bool(3), RValue_ModAssign, Number(2), Bool(1)},
      {"\"7\" % 4", String("7"), RValue_ModAssign, Number(4), Number(3)},
      {"int32 sign of dividend", Int32(-7), RValue_ModAssign, Int32(2), Int32(-1)},
      {"INT_MIN % -1", Int32(INT32_MIN), RValue_ModAssign, Int32(-1), Int32(0)},
      {"int32 % int64", Int32(7), RValue_ModAssign, Int64(4), Int64(3)},
      {"int32 % number", Int32(7), RValue_ModAssign, Number(2.5), Number(2)},
      {"int64 % int32", Int64(7), RValue_ModAssign, Int32(3), Int64(1)},
      {"INT64_MIN % -1", Int64(INT64_MIN), RValue_ModAssign, Int64(-1), Int64(0)},
      // Bitwise or.
      {"number | number", Number(5), RValue_OrAssign, Number(2), Number(7)},
      {"bool | 2 stays bool", Bool(1), RValue_OrAssign, Number(2), Bool(3)},
      {"int32 | int32", Int32(8), RValue_OrAssign, Int32(1), Int32(9)},
      {"int64 | number", Int64(0x100000000LL), RValue_OrAssign, Number(1), Int64(0x100000001LL)},
  };
  for (Case& c : cases) {
    ExpectNoScriptError([&] { c.op(&c.lhs, &c.rhs); });
    EXPECT_TRUE(SameValue(c.lhs, c.expected))
        << c.label << ": got " << Describe(c.lhs) << ", expected " << Describe(c.expected);
    RValue_Free(&c.lhs);
    RValue_Free(&c.rhs);
    RValue_Free(&c.expected);
  }
}

TEST_F(ValueOpsTest, IncrementAndDecrement) {
  struct Case {
    const char* label;
    RValue value;
    void (*op)(RValue*);
    RValue expected;
  };
  std::vector<Case> cases = {
      {"++bool becomes number", Bool(1), RValue_Increment, Number(2)},
      {"--bool stays bool", Bool(1), RValue_Decrement, Bool(0)},
      {"++\"41\"", String("41"), RValue_Increment, Number(42)},
      {"--\"41\"", String("41"), RValue_Decrement, Number(40)},
      {"++int32 wraps", Int32(INT32_MAX), RValue_Increment, Int32(INT32_MIN)},
      {"--int32 wraps", Int32(INT32_MIN), RValue_Decrement, Int32(INT32_MAX)},
      {"++int64 wraps", Int64(INT64_MAX), RValue_Increment, Int64(INT64_MIN)},
      {"++number", Number(1.5), RValue_Increment, Number(2.5)},
  };
  for (Case& c : cases) {
    c.op(&c.value);
    EXPECT_TRUE(SameValue(c.value, c.expected))
        << c.label << ": got " << Describe(c.value) << ", expected " << Describe(c.expected);
    RValue_Free(&c.value);
    RValue_Free(&c.expected);
  }

  RValue v = Int32(5);
  RValue old = Undefined();
  RValue_PostIncrement(&old, &v);
  EXPECT_EQ(old.v32, 5);
  EXPECT_EQ(v.v32, 6);
}

TEST_F(ValueOpsTest, ConstantOperandForms) {
  RValue v = Int32(INT32_MAX);
  RValue_AddAssignInt(&v, 1);
  EXPECT_EQ(v.Kind(), KIND_INT32);
  EXPECT_EQ(v.v32, INT32_MIN);

  RValue_AddAssignReal(&v, 0.5);  // int32 + double becomes a number
  EXPECT_EQ(v.Kind(), KIND_NUMBER);
  EXPECT_EQ(v.val, static_cast<double>(INT32_MIN) + 0.5);

  RValue i64 = Int64(-1);
  RValue_AddAssignInt(&i64, -1);  // the int is sign-extended
  EXPECT_EQ(i64.v64, -2);
  RValue_OrAssignInt(&i64, 1);
  EXPECT_EQ(i64.v64, -1);

  RValue i32 = Int32(1);
  RValue_AddAssignInt64(&i32, 0x100000002LL);  // only the low 32 bits count
  EXPECT_EQ(i32.Kind(), KIND_INT32);
  EXPECT_EQ(i32.v32, 3);

  RValue b = Bool(1);
  RValue_AddAssignInt(&b, 1);
  EXPECT_EQ(b.Kind(), KIND_BOOL);
  EXPECT_EQ(b.val, 2.0);
  RValue_OrAssignInt64(&b, 4);
  EXPECT_EQ(b.Kind(), KIND_BOOL);
  EXPECT_EQ(b.val, 6.0);
}

TEST_F(ValueOpsTest, CopyAndFromFormsLeaveOperandsAlone) {
  RValue a = String("ab");
  RValue b = String("cd");
  RValue out = Undefined();
  RValue_AddCopy(&out, &a, &b);
  EXPECT_STREQ(RValue_GetCString(&out), "abcd");
  EXPECT_STREQ(RValue_GetCString(&a), "ab");
  EXPECT_EQ(a.str->refs, 1);
  RValue_Free(&out);

  RValue n = Number(10);
  RValue_SubIntCopy(&out, &n, 3);
  EXPECT_EQ(out.val, 7.0);
  EXPECT_EQ(n.val, 10.0);
  RValue_ModTwoPiCopy(&out, &n);
  EXPECT_NEAR(out.val, 10.0 - 6.283185307179586, 1e-12);

  // The result may be the right operand itself.
  RValue x = Number(3);
  RValue_FromIntSub(&x, 10, &x);
  EXPECT_EQ(x.val, 7.0);
  RValue_FromInt64Mul(&out, 3, &n);
  EXPECT_EQ(out.Kind(), KIND_NUMBER);  // int64 times a number gives a number
  EXPECT_EQ(out.val, 30.0);
  RValue_FromRealDiv(&out, 1.0, &n);
  EXPECT_EQ(out.val, 0.1);

  // Or the left operand.
  RValue s = String("x");
  RValue_AddCopy(&s, &s, &s);
  EXPECT_STREQ(RValue_GetCString(&s), "xx");
  EXPECT_EQ(s.str->refs, 1);

  RValue_Free(&a);
  RValue_Free(&b);
  RValue_Free(&s);
}

TEST_F(ValueOpsTest, ErrorTexts) {
  RValue arr;
  RValue_InitUndefined(&arr);
  arr.flags = 0;
  RValue_AssignInt(Array_GetElementForWrite(&arr, 0), 1);

  struct Case {
    RValue lhs;
    InPlaceOp op;
    RValue rhs;
    const char* message;
  };
  std::vector<Case> cases = {
      {String("5"), RValue_AddAssign, Number(2), "unable to add a number to string"},
      {Undefined(), RValue_AddAssign, Number(1), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
      {Undefined(), RValue_SubAssign, Number(1.5), "invalid type for -= lhs=undefined (type=5), rhs=1.50 (type=0)"},
      {String("ab"), RValue_MulAssign, Number(2), "invalid type for *= lhs=ab (type=1), rhs=2 (type=0)"},
      {Number(1), RValue_DivAssign, Ptr(nullptr), "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
      {Int64(1), RValue_ModAssign, Ptr(nullptr), "invalid type for %= lhs=1 (type=10), rhs=null (type=3)"},
      {arr, RValue_OrAssign, Int32(1), "invalid type for |= lhs=[ 1 ] (type=2), rhs=1 (type=7)"},
      {Int32(1), RValue_DivAssign, Int32(0), "divide by zero"},
      {Int64(1), RValue_DivAssign, Int64(0), "divide by zero"},
      {Int32(1), RValue_DivAssign, Int64(0), "divide by zero"},
      {Number(1), RValue_ModAssign, Number(0), "unable to mod by 0"},
      {Number(1), RValue_ModAssign, Number(std::nan("")), "unable to mod by 0"},
      {Int32(1), RValue_ModAssign, Int32(0), "unable to mod by 0"},
      {Int64(1), RValue_ModAssign, Int32(0), "unable to mod by 0"},
  };
  for (Case& c : cases) {
    RValue before = c.lhs;
    EXPECT_EQ(ExpectScriptError([&] { c.op(&c.lhs, &c.rhs); }), c.message);
    // A refused operation leaves the left operand as it was.
    EXPECT_EQ(c.lhs.kind, before.kind) << c.message;
    EXPECT_EQ(c.lhs.v64, before.v64) << c.message;
    RValue_Free(&c.lhs);
    RValue_Free(&c.rhs);
  }

  RValue u = Undefined();
  EXPECT_EQ(ExpectScriptError([&] { RValue_Increment(&u); }),
            "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)");
  EXPECT_EQ(ExpectScriptError([&] { RValue_Decrement(&u); }),
            "invalid type for -- lhs=undefined (type=5), rhs=undefined (type=5)");
  EXPECT_EQ(ExpectScriptError([&] { RValue_AddAssignInt(&u, 3); }),
            "invalid type for += lhs=undefined (type=5), rhs=3 (type=0)");
  EXPECT_EQ(ExpectScriptError([&] { RValue_AddAssignInt64(&u, 3); }),
            "invalid type for += lhs=undefined (type=5), rhs=3 (type=10)");
  RValue s = String("a");
  EXPECT_EQ(ExpectScriptError([&] { RValue_AddAssignReal(&s, 1); }), "unable to add a number to string");

  // A copy form releases its copy when the step fails: the string's only
  // other holder is s, so its count is back to 1 (leak checking catches the
  // rest).
  RValue out = Undefined();
  RValue one = Number(1);
  ExpectScriptError([&] { RValue_AddCopy(&out, &s, &one); });
  EXPECT_EQ(s.str->refs, 1);
  RValue_Free(&s);
}

TEST_F(ValueOpsTest, ReportedErrorsThatReturnLeaveTheLeftUnchanged) {
  Error_State().errorsSuppressed = true;  // reports return instead of throwing
  RValue v = Int32(9);
  RValue zero = Int32(0);
  RValue_DivAssign(&v, &zero);
  RValue_ModAssign(&v, &zero);
  EXPECT_EQ(v.Kind(), KIND_INT32);
  EXPECT_EQ(v.v32, 9);
  RValue s = String("x");
  RValue_AddAssignInt(&s, 1);
  EXPECT_STREQ(RValue_GetCString(&s), "x");
  EXPECT_TRUE(Error_State().errorWhileSuppressed);
  RValue_Free(&s);
}

// --- Comparison ----------------------------------------------------------------

struct CompareCase {
  const char* label;
  RValue lhs;
  RValue rhs;
  int expected;
};

TEST_F(ValueOpsTest, CompareEveryListedKindPair) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  RValue arrayA = Undefined();
  RValue arrayB = Undefined();
  RValue_AssignInt(Array_GetElementForWrite(&arrayA, 0), 1);
  RValue_AssignInt(Array_GetElementForWrite(&arrayB, 0), 1);
  RValue nullArray = Undefined();
  nullArray.kind = KIND_ARRAY;
  RValue structA = Undefined();
  RValue_InitNewStruct(&structA);
  RValue structB = Undefined();
  RValue_InitNewStruct(&structB);
  RValue nullString = Undefined();
  nullString.kind = KIND_STRING;
  int cells[2];
  RValue nullKind = Undefined();
  nullKind.kind = KIND_NULL;
  const bool structALower = reinterpret_cast<uintptr_t>(structA.obj) < reinterpret_cast<uintptr_t>(structB.obj);

  std::vector<CompareCase> cases = {
      // Numbers and bools.
      {"1 vs 2", Number(1), Number(2), -1},
      {"2 vs true", Number(2), Bool(1), 1},
      {"0.1+0.2 vs 0.3", Number(0.1 + 0.2), Number(0.3), 0},
      {"NaN vs NaN", Number(nan), Number(nan), 1},
      {"NaN vs 1", Number(nan), Number(1), 1},
      {"inf vs inf", Number(inf), Number(inf), 0},
      {"-inf vs inf", Number(-inf), Number(inf), -1},
      // Number and string.
      {"5 vs \"5\"", Number(5), String("5"), 0},
      {"\"10\" vs 5", String("10"), Number(5), 1},
      {"1 vs \"abc\"", Number(1), String("abc"), 1},
      // Numbers against 32-bit integers, in single precision.
      {"int32 16777217 vs 16777216", Int32(16777217), Number(16777216), 0},
      {"1.5 vs int32 1", Number(1.5), Int32(1), 1},
      {"ref 3 vs 3", Ref(3), Number(3), 0},
      {"1e300 vs int32", Number(1e300), Int32(1), 1},
      // Numbers against int64.
      {"1 vs int64 2", Number(1), Int64(2), -1},
      {"int64 5 vs 5", Int64(5), Number(5), 0},
      // Bools against integers.
      {"true vs int32 1", Bool(1), Int32(1), 0},
      {"int32 0 vs true", Int32(0), Bool(1), -1},
      {"true vs int64 2", Bool(1), Int64(2), -1},
      {"int64 2 vs false", Int64(2), Bool(0), 1},
      {"ref 1 vs true", Ref(1), Bool(1), 0},
      // Integers.
      {"int32 -1 vs 1", Int32(-1), Int32(1), -1},
      {"int32 -1 vs int64 -1", Int32(-1), Int64(-1), 0},
      {"int64 3 vs int32 2", Int64(3), Int32(2), 1},
      {"int64 vs ref", Int64(-5), Ref(0), -1},
      {"ref vs int64", Ref(4), Int64(4), 0},
      {"int64 vs int64", Int64(INT64_MIN), Int64(INT64_MAX), -1},
      {"ref vs same ref", Ref(7), Ref(7), 0},
      {"int32 vs ref", Int32(1), Ref(1), 1},
      {"ref vs int32", Ref(1), Int32(1), 1},
      // Integers against strings.
      {"int32 5 vs \"5\"", Int32(5), String("5"), 0},
      {"\"0b101\" vs int32 5", String("0b101"), Int32(5), 0},
      {"int64 1 vs \"2\"", Int64(1), String("2"), -1},
      {"\"x\" vs int32", String("x"), Int32(1), 1},
      {"INT_MIN vs \"1\" (no wrap)", Int32(INT32_MIN), String("1"), -1},
      {"INT64_MIN vs \"1\" (no wrap)", Int64(INT64_MIN), String("1"), -1},
      // Bools against strings.
      {"\"true\" vs true", String("true"), Bool(1), 0},
      {"false vs \"TRUE\"", Bool(0), String("TRUE"), -1},
      {"\"0.7\" vs true", String("0.7"), Bool(1), 0},
      {"\"maybe\" vs true", String("maybe"), Bool(1), 1},
      // Strings.
      {"abc vs abd", String("abc"), String("abd"), -1},
      {"b vs abc", String("b"), String("abc"), 1},
      {"null record vs empty", nullString, String(""), 0},
      {"bytes compare unsigned", String("\xc3\xa9"), String("a"), 1},
      // Arrays.
      {"same array", arrayA, arrayA, 0},
      {"equal contents, other array", arrayA, arrayB, 1},
      {"null array vs undefined", nullArray, Undefined(), 0},
      {"array vs undefined", arrayA, Undefined(), 1},
      {"undefined vs null array", Undefined(), nullArray, 0},
      {"array vs number", arrayA, Number(1), 1},
      {"struct vs array", structA, arrayA, 1},
      // Undefined.
      {"undefined vs undefined", Undefined(), Undefined(), 0},
      {"undefined vs 0", Undefined(), Number(0), -2},
      {"struct vs undefined", structA, Undefined(), -2},
      {"undefined vs int64", Undefined(), Int64(0), -2},
      // Addresses.
      {"same ptr", Ptr(&cells[0]), Ptr(&cells[0]), 0},
      {"lower ptr on the left", Ptr(&cells[0]), Ptr(&cells[1]), 1},
      {"higher ptr on the left", Ptr(&cells[1]), Ptr(&cells[0]), -1},
      {"same struct", structA, structA, 0},
      {"two structs", structA, structB, structALower ? 1 : -1},
      // Everything else.
      {"string vs undefined", String("a"), Undefined(), 1},
      {"undefined vs string", Undefined(), String("a"), 1},
      {"number vs ptr", Number(1), Ptr(nullptr), -1},
      {"null kind vs number", nullKind, Number(0), 1},
  };
  for (CompareCase& c : cases) {
    int result = 99;
    ExpectNoScriptError([&] { result = RValue_Compare(&c.lhs, &c.rhs, 1e-05, false); });
    EXPECT_EQ(result, c.expected) << c.label;
  }
  for (CompareCase& c : cases) {
    // Shared values (arrays, structs) are freed once below.
    if (c.lhs.Kind() == KIND_STRING) RValue_Free(&c.lhs);
    if (c.rhs.Kind() == KIND_STRING) RValue_Free(&c.rhs);
  }
  RValue_Free(&arrayA);
  RValue_Free(&arrayB);
}

TEST_F(ValueOpsTest, OrderingTurnsBadPairsIntoErrors) {
  RValue arr = Undefined();
  RValue_AssignInt(Array_GetElementForWrite(&arr, 0), 1);
  struct Case {
    RValue lhs;
    RValue rhs;
    const char* message;
  };
  std::vector<Case> cases = {
      {Number(1), String("abc"), "unable to convert string \"abc\" to float"},
      {String("x1"), Int32(1), "unable to convert string \"x1\" to int64"},
      {Int64(1), String("z"), "unable to convert string \"z\" to int64"},
      {Bool(1), String("maybe"), "unable to convert string \"maybe\" to bool"},
      {arr, Number(1), "Illegal array use"},
      {Int32(1), arr, "Illegal array use"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(ExpectScriptError([&] { RValue_Compare(&c.lhs, &c.rhs, 1e-05, true); }), c.message);
    if (c.lhs.Kind() == KIND_STRING) RValue_Free(&c.lhs);
    if (c.rhs.Kind() == KIND_STRING) RValue_Free(&c.rhs);
  }

  // Unset operands are an error for equality too.
  RValue unset = Unset();
  RValue zero = Number(0);
  EXPECT_EQ(ExpectScriptError([&] { RValue_Equal(&unset, &zero); }), "Cannot compare unset variables");
  EXPECT_EQ(ExpectScriptError([&] { RValue_Equal(&arr, &unset); }), "Cannot compare unset variables");
  EXPECT_EQ(ExpectScriptError([&] { RValue_Equal(&unset, &unset); }), "Cannot compare unset variables");
  RValue_Free(&arr);
}

TEST_F(ValueOpsTest, WrappersAndUnorderedPairs) {
  RValue undef = Undefined();
  EXPECT_FALSE(RValue_EqualInt(&undef, 0));
  EXPECT_TRUE(RValue_NotEqualInt(&undef, 0));
  EXPECT_FALSE(RValue_LessThanInt(&undef, 0));
  EXPECT_FALSE(RValue_GreaterEqualInt(&undef, 0));
  EXPECT_FALSE(RValue_LessEqualReal(&undef, 0));

  RValue nan = Number(std::nan(""));
  EXPECT_FALSE(RValue_Equal(&nan, &nan));
  EXPECT_TRUE(RValue_GreaterThanInt(&nan, 1));
  EXPECT_FALSE(RValue_LessThanReal(&nan, 1));

  RValue big = Int64(INT64_MAX);
  EXPECT_TRUE(RValue_GreaterThanInt64(&big, INT64_MAX - 1));
  EXPECT_TRUE(RValue_EqualInt64(&big, INT64_MAX));
  EXPECT_TRUE(RValue_LessThanInt64(&big, INT64_MAX) == false);
  EXPECT_TRUE(RValue_NotEqualInt64(&big, 0));
  RValue three = Number(3);
  EXPECT_TRUE(RValue_LessEqualInt(&three, 3));
  EXPECT_TRUE(RValue_GreaterEqualInt64(&three, 3));
  EXPECT_TRUE(RValue_GreaterThanReal(&three, 2.5));
  EXPECT_TRUE(RValue_EqualReal(&three, 3.000001));  // inside the default epsilon
}

TEST_F(ValueOpsTest, Epsilon) {
  RValue sum = Number(0.1 + 0.2);
  RValue third = Number(0.3);
  EXPECT_EQ(Compare_GetEpsilon(), 1e-05);
  EXPECT_TRUE(RValue_Equal(&sum, &third));

  Compare_SetEpsilon(0);
  EXPECT_EQ(Compare_GetEpsilon(), 1e-11);
  EXPECT_TRUE(RValue_Equal(&sum, &third));
  RValue near = Number(0.3 + 1e-9);
  EXPECT_FALSE(RValue_Equal(&near, &third));

  Compare_SetEpsilon(0.01);
  RValue a = Number(1.0);
  RValue b = Number(1.005);
  EXPECT_TRUE(RValue_Equal(&a, &b));
  EXPECT_FALSE(RValue_LessThan(&a, &b));
}

}  // namespace
