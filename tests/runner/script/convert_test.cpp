// Conversions, text parsers and argument getters: the results by kind, the
// defined out-of-range integer conversions, and the exact refusal messages.
#include "runner/script/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "runner/script/test_support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

RValue Number(double d) {
  RValue v;
  RValue_InitReal(&v, d);
  return v;
}
RValue Bool(bool b) {
  RValue v;
  RValue_InitBool(&v, b);
  return v;
}
RValue Int32(int32_t i) {
  RValue v{};
  v.v64 = 0;
  v.v32 = i;
  v.kind = KIND_INT32;
  return v;
}
RValue Int64(int64_t i) {
  RValue v;
  RValue_InitInt64(&v, i);
  return v;
}
RValue Undefined() {
  RValue v;
  RValue_InitUndefined(&v);
  return v;
}
RValue Unset() {
  RValue v;
  RValue_InitUnset(&v);
  return v;
}
RValue Plain(uint32_t kind, int64_t payload = 0) {
  RValue v{};
  v.v64 = payload;
  v.kind = kind;
  return v;
}

// Values made here are released at the end of each test.
struct ConvertTest : ScriptRuntimeFixture {
  std::vector<RValue> owned;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Builtin_SetCurrentName("my_builtin");
    Convert_SetStructToPrimitive(nullptr);
    Convert_SetIsFunction(nullptr);
    Convert_SetMakeMethod(nullptr);
  }
  void TearDown() override {
    for (RValue& v : owned) RValue_Free(&v);
    owned.clear();
    Builtin_SetCurrentName(nullptr);
    Convert_SetStructToPrimitive(nullptr);
    Convert_SetIsFunction(nullptr);
    Convert_SetMakeMethod(nullptr);
    TempArena_Reset();
    ScriptRuntimeFixture::TearDown();
  }

  RValue String(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    owned.push_back(v);
    return v;
  }
  RValue Struct() {
    RValue v;
    RValue_InitNewStruct(&v);
    return v;
  }
  RValue Array() {
    RValue v{};
    v.arr = Array_Create();
    v.kind = KIND_ARRAY;
    owned.push_back(v);
    return v;
  }
};

// --- Text parsers ---------------------------------------------------------------

TEST(StringParse, NumberTable) {
  struct Case {
    const char* text;
    bool ok;
    double expected;
  } cases[] = {
      {"0b101", true, 5.0},
      {"0b-11", true, -3.0},
      {"0b", true, 0.0},    // no binary digit: the decimal reader takes the "0"
      {"0b2", true, 0.0},
      {"ref 12", true, 12.0},
      {"12abc", true, 12.0},
      {"  -2.5e1x", true, -25.0},
      {"abc", false, 0.0},
      {"", false, 0.0},
      {"ref ", false, 0.0},
      {"ref x", false, 0.0},
      {"refs 3", false, 0.0},
  };
  for (const Case& c : cases) {
    double out = -99.0;
    EXPECT_EQ(String_ParseNumber(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
  // Too many binary digits saturate instead of overflowing.
  double big = 0.0;
  ASSERT_TRUE(String_ParseNumber(("0b" + std::string(80, '1')).c_str(), &big));
  EXPECT_EQ(big, static_cast<double>(INT64_MAX));
}

TEST(StringParse, IntegersSaturateAndReadBinary) {
  struct Case32 {
    std::string text;
    bool ok;
    int32_t expected;
  } cases32[] = {
      {"42", true, 42},
      {"12abc", true, 12},
      {" -7", true, -7},
      {"0b1111", true, 15},
      {"99999999999", true, INT32_MAX},
      {"-99999999999", true, INT32_MIN},
      {"0b" + std::string(40, '1'), true, INT32_MAX},
      {"x", false, 0},
      {"", false, 0},
  };
  for (const Case32& c : cases32) {
    int32_t out = -99;
    EXPECT_EQ(String_ParseInt32(c.text.c_str(), &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }

  struct Case64 {
    std::string text;
    int64_t expected;
  } cases64[] = {
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775809", INT64_MIN},
      {"0b" + std::string(63, '1'), INT64_MAX},
      {"0b1" + std::string(63, '0'), INT64_MAX},   // 2^63 does not fit
      {"0b-1" + std::string(63, '0'), INT64_MIN},  // -2^63 does, exactly
      {"0b-1" + std::string(64, '0'), INT64_MIN},
  };
  for (const Case64& c : cases64) {
    int64_t out = 0;
    ASSERT_TRUE(String_ParseInt64(c.text.c_str(), &out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(StringParse, BoolTable) {
  struct Case {
    const char* text;
    bool ok;
    bool expected;
  } cases[] = {
      {"TRUE", true, true},  {"fAlSe", true, false}, {"0.7", true, true},    {"0.5", true, false},
      {"1abc", true, true},  {"yes", false, false},  {"true ", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    bool out = !c.expected;
    EXPECT_EQ(String_ParseBool(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
}

// --- Defined double-to-integer conversions ---------------------------------

TEST(DoubleConvert, OutOfRangeResultsAreDefined) {
  EXPECT_EQ(Double_ToInt32Saturating(3000000000.0), INT32_MIN);
  EXPECT_EQ(Double_ToInt32Saturating(2147483647.9), INT32_MAX);
  EXPECT_EQ(Double_ToInt32Saturating(-2147483648.9), INT32_MIN);
  EXPECT_EQ(Double_ToInt32Saturating(-2147483649.0), INT32_MIN);
  EXPECT_EQ(Double_ToInt32Saturating(-7.9), -7);
  EXPECT_EQ(Double_ToInt32Saturating(kNaN), INT32_MIN);
  EXPECT_EQ(Double_ToInt32Saturating(kInf), INT32_MIN);

  EXPECT_EQ(Double_ToInt64(kNaN), 0);
  EXPECT_EQ(Double_ToInt64(kInf), INT64_MAX);
  EXPECT_EQ(Double_ToInt64(-kInf), INT64_MIN);
  EXPECT_EQ(Double_ToInt64(1e19), INT64_MAX);
  EXPECT_EQ(Double_ToInt64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Double_ToInt64(-2.9), -2);

  EXPECT_EQ(Double_TruncToInt64Wrap(3000000000.7), 3000000000);
  EXPECT_EQ(Double_TruncToInt64Wrap(9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Double_TruncToInt64Wrap(kInf), INT64_MIN);
  EXPECT_EQ(Double_TruncToInt64Wrap(kNaN), INT64_MIN);
  EXPECT_EQ(Double_TruncToInt64Wrap(-9223372036854775808.0), INT64_MIN);
}

// --- Value conversions --------------------------------------------------------

TEST_F(ConvertTest, ConversionResultsByKind) {
  RValue three = Number(3000000000.0);
  EXPECT_EQ(RValue_ToInt32(&three), INT32_MIN);
  RValue inf = Number(kInf), ninf = Number(-kInf), nan = Number(kNaN);
  EXPECT_EQ(RValue_ToInt64(&inf), INT64_MAX);
  EXPECT_EQ(RValue_ToInt64(&ninf), INT64_MIN);
  EXPECT_EQ(RValue_ToInt64(&nan), 0);
  EXPECT_EQ(RValue_ToPointer(&inf), INT64_MIN);

  RValue s101 = String("0b101"), sref = String("ref 12"), sjunk = String("12abc");
  EXPECT_EQ(RValue_ToReal(&s101), 5.0);
  EXPECT_EQ(RValue_ToReal(&sref), 12.0);
  EXPECT_EQ(RValue_ToReal(&sjunk), 12.0);
  EXPECT_EQ(RValue_ToInt32(&sjunk), 12);
  EXPECT_EQ(RValue_ToInt64(&s101), 5);

  RValue sTrue = String("TRUE"), s07 = String("0.7"), s05 = String("0.5");
  EXPECT_TRUE(RValue_ToBool(&sTrue));
  EXPECT_TRUE(RValue_ToBool(&s07));
  EXPECT_FALSE(RValue_ToBool(&s05));

  RValue ff = String("ff");
  EXPECT_EQ(RValue_ToPointer(&ff), 255);

  // Integer kinds: low 32 bits one way, sign extension the other.
  RValue wide = Int64(0x1'0000'0005LL), neg = Int32(-5), ref = Plain(KIND_REF, 0x7FF80000'0000000ALL);
  EXPECT_EQ(RValue_ToInt32(&wide), 5);
  EXPECT_EQ(RValue_ToInt64(&neg), -5);
  EXPECT_EQ(RValue_ToPointer(&neg), -5);
  EXPECT_EQ(RValue_ToInt32(&ref), 10);
  EXPECT_EQ(RValue_ToInt64(&ref), 10);
  EXPECT_EQ(RValue_ToReal(&ref), 10.0);
  EXPECT_TRUE(RValue_ToBool(&ref));
  EXPECT_FALSE(RValue_ToBool(&neg));

  // A null string record converts silently to the zero result.
  RValue nullString = Plain(KIND_STRING);
  EXPECT_FALSE(RValue_ToBool(&nullString));
  EXPECT_EQ(RValue_ToReal(&nullString), 0.0);
  EXPECT_EQ(RValue_ToInt32(&nullString), 0);
  EXPECT_EQ(RValue_ToInt64(&nullString), 0);
  EXPECT_EQ(RValue_ToPointer(&nullString), 0);

  RValue undef = Undefined(), nullPtr = Plain(KIND_PTR);
  EXPECT_FALSE(RValue_ToBool(&undef));
  EXPECT_FALSE(RValue_ToBool(&nullPtr));
}

TEST_F(ConvertTest, ConversionRefusalMessages) {
  struct Case {
    RValue value;
    std::function<void(const RValue*)> convert;
    std::string message;
  };
  auto toBool = [](const RValue* v) { RValue_ToBool(v); };
  auto toReal = [](const RValue* v) { RValue_ToReal(v); };
  auto toI32 = [](const RValue* v) { RValue_ToInt32(v); };
  auto toI64 = [](const RValue* v) { RValue_ToInt64(v); };
  auto toPtr = [](const RValue* v) { RValue_ToPointer(v); };
  RValue array = Array();
  const Case cases[] = {
      {String("yes"), toBool, "unable to convert string \"yes\" to bool"},
      {array, toBool, "bool argument is array"},
      {Unset(), toBool, "bool argument is unset"},
      {Plain(KIND_VEC3), toBool, "bool argument incorrect type 4"},
      {String("abc"), toReal, "unable to convert string \"abc\" to number"},
      {Unset(), toReal, "REAL argument is unset"},
      {Undefined(), toReal, "REAL argument incorrect type undefined"},
      {array, toReal, "REAL argument incorrect type array"},
      {Struct(), toReal, "REAL argument incorrect type struct"},  // no primitive hook
      {String("x1"), toI32, "unable to convert string \"x1\" to integer"},
      {array, toI32, "I32 argument is array"},
      {Undefined(), toI32, "I32 argument is undefined"},
      {Unset(), toI32, "I32 argument is unset"},
      {Plain(KIND_NULL), toI32, "I32 argument incorrect type 12"},
      {Struct(), toI32, "I32 argument incorrect type 6"},
      {String(""), toI64, "unable to convert string \"\" to int64"},
      {array, toI64, "INT64 argument is array"},
      {Undefined(), toI64, "I64 argument is undefined"},
      {Unset(), toI64, "I64 argument is unset"},
      {Plain(KIND_ACCESSOR), toI64, "I64 argument incorrect type 11"},
      {Undefined(), toPtr, "PTR argument is undefined"},
      {Unset(), toPtr, "PTR argument is unset"},
      {Plain(KIND_ITERATOR), toPtr, "PTR argument incorrect type 14"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zqtest::ExpectScriptError([&] { c.convert(&c.value); }), c.message);
  }
}

// --- Argument getters ---------------------------------------------------------

TEST_F(ConvertTest, GetterRefusalMessages) {
  using Getter = std::function<void(RValue*, int)>;
  const Getter real = [](RValue* a, int i) { Arg_GetReal(a, i); };
  const Getter flt = [](RValue* a, int i) { Arg_GetFloat(a, i); };
  const Getter i32 = [](RValue* a, int i) { Arg_GetInt32(a, i); };
  const Getter u32 = [](RValue* a, int i) { Arg_GetUInt32(a, i); };
  const Getter i64 = [](RValue* a, int i) { Arg_GetInt64(a, i); };
  const Getter boolean = [](RValue* a, int i) { Arg_GetBool(a, i); };
  const Getter str = [](RValue* a, int i) { Arg_GetString(a, i); };
  const Getter raw = [](RValue* a, int i) { Arg_GetRawPointer(a, i); };
  const Getter ptr = [](RValue* a, int i) { Arg_GetPointer(a, i); };
  const Getter strct = [](RValue* a, int i) { Arg_GetStruct(a, i); };
  const Getter array = [](RValue* a, int i) { Arg_GetArray(a, i, false); };
  const Getter method = [](RValue* a, int i) { Arg_GetMethod(a, i, nullptr, nullptr); };

  struct Case {
    RValue value;
    int index;
    Getter get;
    std::string message;
  };
  const Case cases[] = {
      {Undefined(), 0, real, "my_builtin argument 1 incorrect type (undefined) expecting a Number (ZQGR)"},
      {String(" 7"), 1, real, "my_builtin argument 2 incorrect type (string) expecting a Number (ZQGR)"},
      {String("-7"), 0, real, "my_builtin argument 1 incorrect type (string) expecting a Number (ZQGR)"},
      {Plain(KIND_PTR), 0, real, "my_builtin argument 1 incorrect type (ptr) expecting a Number (ZQGR)"},
      {Struct(), 0, real, "my_builtin argument 1 incorrect type (struct) expecting a Number (ZQGR)"},
      {String("-x"), 0, flt, "my_builtin argument 1 incorrect type (string) expecting a Number (ZQGF)"},
      {Undefined(), 2, i32, "my_builtin argument 3 incorrect type (undefined) expecting a Number (ZQGI32)"},
      {Plain(KIND_PTR), 0, u32, "my_builtin argument 1 incorrect type (ptr) expecting a Number (ZQGU32)"},
      {Plain(KIND_NULL), 0, i64, "my_builtin argument 1 incorrect type (null) expecting a Number"},
      {String("1"), 0, boolean, "my_builtin argument 1 incorrect type (string) expecting a Boolean (ZQGB)"},
      {Unset(), 0, boolean, "my_builtin argument 1 incorrect type (unknown) expecting a Boolean (ZQGB)"},
      {Plain(KIND_VEC3), 0, str, "my_builtin argument 1 incorrect type (vec3) expecting a String (ZQGS)"},
      {Number(1), 0, raw, "my_builtin argument 1 incorrect type (number) expecting a Pointer"},
      {Bool(true), 0, ptr, "my_builtin argument 1 incorrect type (bool) expecting a Number or Pointer"},
      {Number(1), 0, strct, "my_builtin argument 1 incorrect type (number) needs to be a struct"},
      {Number(1), 0, array, "my_builtin :: argument 0 is not an array"},
      {Plain(KIND_ARRAY), 1, array, "my_builtin :: argument 1 is not an array"},
      {Number(1), 0, method, "my_builtin :: argument 0 is neither a method or a function"},
      {Struct(), 3, method, "my_builtin :: argument 3 is neither a method or a function"},
  };
  for (const Case& c : cases) {
    RValue args[4];
    for (RValue& a : args) RValue_InitUndefined(&a);
    args[c.index] = c.value;
    EXPECT_EQ(zqtest::ExpectScriptError([&] { c.get(args, c.index); }), c.message);
  }
}

TEST_F(ConvertTest, NumericGettersByKind) {
  RValue args[] = {Number(3000000000.0), Number(-1.0), Number(-3000000000.0), String("7"),
                   String("-2.5"),       String("12abc"), String("0x1F"),      String("0xFFFFFFFFFF"),
                   Int64(0x1'0000'0005LL), Int32(-5), Bool(true), Number(kNaN)};
  EXPECT_EQ(RValue_ToInt32(&args[0]), INT32_MIN);
  EXPECT_EQ(Arg_GetInt32(args, 0), -1294967296);
  EXPECT_EQ(Arg_GetUInt32(args, 0), 3000000000u);
  EXPECT_EQ(Arg_GetUInt32(args, 1), 4294967295u);
  EXPECT_EQ(Arg_GetUInt32(args, 2), 2147483648u);  // negative and out of int32 range
  EXPECT_EQ(Arg_GetInt64(args, 0), 3000000000LL);

  EXPECT_EQ(Arg_GetReal(args, 3), 7.0);
  EXPECT_EQ(Arg_GetFloat(args, 4), -2.5f);
  EXPECT_TRUE(std::isnan(Arg_GetReal(args, 5)));  // junk after the number
  EXPECT_EQ(Arg_GetInt32(args, 6), 31);
  EXPECT_EQ(Arg_GetInt64(args, 7), 0xFFFFFFFFFFLL);
  EXPECT_EQ(Arg_GetReal(args, 7), 1099511627775.0);

  EXPECT_EQ(Arg_GetInt32(args, 8), 5);
  EXPECT_EQ(Arg_GetInt64(args, 9), -5);
  EXPECT_EQ(Arg_GetPointer(args, 9), -5);
  EXPECT_EQ(Arg_GetReal(args, 10), 1.0);
  EXPECT_EQ(Arg_GetUInt32(args, 9), 4294967291u);
  EXPECT_EQ(Arg_GetInt64(args, 11), INT64_MIN);
}

TEST_F(ConvertTest, BoolGetterByKind) {
  RValue nanBool = Plain(KIND_BOOL);
  nanBool.val = kNaN;
  RValue args[] = {Undefined(), Number(0.5), Number(0.51), nanBool, Int32(0), Int64(1), Plain(KIND_PTR)};
  const bool expected[] = {false, false, true, true, false, true, false};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Arg_GetBool(args, i), expected[i]) << i;
}

TEST_F(ConvertTest, StringGetterTextForms) {
  RValue args[] = {Number(2.5), Plain(KIND_STRING), Int32(-5), Undefined(), Array(), String("hi")};
  EXPECT_STREQ(Arg_GetString(args, 0), "2.50");
  EXPECT_STREQ(Arg_GetString(args, 1), "");
  EXPECT_STREQ(Arg_GetString(args, 2), "-5");
  EXPECT_STREQ(Arg_GetString(args, 3), "undefined");
  EXPECT_STREQ(Arg_GetString(args, 5), "hi");

  // A text form longer than the first 16-byte buffer survives the growth.
  Array_Resize(args[4].arr, 6);
  EXPECT_STREQ(Arg_GetString(args, 4), "[ 0,0,0,0,0,0 ]");
}

TEST_F(ConvertTest, StructsConvertThroughTheHook) {
  Convert_SetStructToPrimitive([](ZQObjectBase*, RValue* out) {
    RValue_InitString(out, "12");
    return true;
  });
  RValue args[] = {Struct()};
  EXPECT_EQ(Arg_GetInt32(args, 0), 12);
  EXPECT_EQ(Arg_GetReal(args, 0), 12.0);
  EXPECT_EQ(RValue_ToReal(&args[0]), 12.0);
  EXPECT_EQ(RValue_ToInt64(&args[0]), 12);

  // A primitive that is itself refused reports with its own kind.
  Convert_SetStructToPrimitive([](ZQObjectBase*, RValue* out) {
    RValue_InitString(out, "abc");
    return true;
  });
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetReal(args, 0); }),
            "my_builtin argument 1 incorrect type (string) expecting a Number (ZQGR)");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { RValue_ToReal(&args[0]); }),
            "unable to convert string \"abc\" to number");

  // A hook that answers with a struct again must not loop.
  Convert_SetStructToPrimitive([](ZQObjectBase* self, RValue* out) {
    out->obj = self;
    out->flags = 0;
    out->kind = KIND_STRUCT;
    return true;
  });
  EXPECT_EQ(zqtest::ExpectScriptError([&] { RValue_ToInt32(&args[0]); }), "I32 argument incorrect type 6");
}

TEST_F(ConvertTest, StructArrayAndMethodGetters) {
  RValue plain = Struct();
  RValue instance = Struct();
  instance.obj->objectKind = OBJECT_KIND_INSTANCE;
  RValue flagged = plain;
  flagged.kind |= 0x01000000;  // bits above the kind make it another value
  RValue args[] = {plain, instance, flagged};
  EXPECT_EQ(Arg_GetStruct(args, 0), plain.obj);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetStruct(args, 1); }),
            "my_builtin argument 2 incorrect type (struct) needs to be a struct");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetStruct(args, 2); }),
            "my_builtin argument 3 incorrect type (struct) needs to be a struct");

  RValue arrays[] = {Array()};
  EXPECT_EQ(Arg_GetArray(arrays, 0, true), arrays[0].arr);
  arrays[0].arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  EXPECT_EQ(Arg_GetArray(arrays, 0, false), arrays[0].arr);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetArray(arrays, 0, true); }),
            "my_builtin :: argument 0 cannot be an immutable array");

  RValue method = Struct();
  method.obj->objectKind = OBJECT_KIND_METHOD;
  RValue calls[] = {method, Int32(4), Plain(KIND_INT32 | 0x01000000, 4)};
  EXPECT_EQ(Arg_GetMethod(calls, 0, nullptr, nullptr), &calls[0]);
  // Without the method layer an index is not callable.
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetMethod(calls, 1, nullptr, nullptr); }),
            "my_builtin :: argument 1 is neither a method or a function");

  static ZQObjectBase* made;
  made = method.obj;
  Convert_SetIsFunction([](const RValue* v) {
    return v->kind == KIND_STRUCT || (v->Kind() == KIND_INT32 && v->v32 >= 0);
  });
  Convert_SetMakeMethod([](RValue* out, const RValue* index) {
    out->obj = index->v32 == 4 ? made : nullptr;
    out->flags = 0;
    out->kind = KIND_STRUCT;
  });
  RValue* fromIndex = Arg_GetMethod(calls, 1, nullptr, nullptr);
  ASSERT_NE(fromIndex, nullptr);
  EXPECT_NE(fromIndex, &calls[1]);
  EXPECT_EQ(fromIndex->kind, static_cast<uint32_t>(KIND_STRUCT));
  EXPECT_EQ(fromIndex->obj, made);
  // The index test compares the whole kind word.
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Arg_GetMethod(calls, 2, nullptr, nullptr); }),
            "my_builtin :: argument 2 is neither a method or a function");
}

TEST_F(ConvertTest, RefusalsReturnDefaultsWhenTheReportReturns) {
  // Off the main thread the report only logs, so the defaults come back.
  RValue undefined = Undefined(), vec = Plain(KIND_VEC3), junk = String("zz");
  RValue args[] = {undefined, vec, junk};
  double real = 1;
  int64_t pointer = 0;
  const char* text = nullptr;
  RefDynamicArrayOfRValue* array = reinterpret_cast<RefDynamicArrayOfRValue*>(1);
  int32_t fromString = 1;
  bool boolean = true;
  std::thread worker([&] {
    real = Arg_GetReal(args, 0);
    pointer = Arg_GetPointer(args, 0);
    text = Arg_GetString(args, 1);
    array = Arg_GetArray(args, 0, false);
    fromString = RValue_ToInt32(&args[2]);
    boolean = RValue_ToBool(&args[2]);
  });
  worker.join();
  EXPECT_EQ(real, 0.0);
  EXPECT_EQ(pointer, -1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(fromString, 0);
  EXPECT_FALSE(boolean);
}

}  // namespace
