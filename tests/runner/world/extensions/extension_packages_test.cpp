// The extension package table: lookups by name, option decoding by kind, the
// extension_* built-ins with their argument-count messages, and the option
// readers of the native interface.
#include "runner/world/extensions/extension_packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/test_support.h"

namespace {

using zqtest::String;

struct ExtensionPackagesTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    // Slot 0 empty, as a record offset of 0 leaves it.
    Extension_ResetTable(3);
    CExtensionPackage* steam = Extension_SetPackage(1, "Steamworks", "1.4.2");
    steam->AddOption("appId", "NDgwMjIw", EXTENSION_OPTION_NUMBER);       // "480220"
    steam->AddOption("debug", "VHJ1ZQ==", EXTENSION_OPTION_BOOL);         // "True"
    steam->AddOption("label", "aGVsbG8gd29ybGQ=", EXTENSION_OPTION_STRING);  // "hello world"
    steam->AddOption("ratio", "MC4x", EXTENSION_OPTION_NUMBER);           // "0.1"
    steam->AddOption("appId", "OTk=", EXTENSION_OPTION_NUMBER);           // "99", shadowed
    Extension_SetPackage(2, "steamworks", "0.0.1");
  }
  void TearDown() override {
    for (RValue& r : results) RValue_Free(&r);
    Extension_FreeAll();
    ScriptRuntimeFixture::TearDown();
  }

  RValue Call(BuiltinFunction fn, std::vector<RValue> args) {
    RValue result;
    RValue_InitUndefined(&result);
    struct Release {
      std::vector<RValue>& values;
      ~Release() {
        for (RValue& a : values) RValue_Free(&a);
      }
    } release{args};
    fn(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    results.push_back(result);
    return result;
  }
  std::vector<RValue> results;
};

RValue Decoded(const char* base64, int32_t kind) {
  CExtensionOption option;
  option.value = base64;
  option.kind = kind;
  RValue v;
  RValue_InitUndefined(&v);
  option.Decode(&v);
  return v;
}

TEST_F(ExtensionPackagesTest, FindPackageIsExactAndSkipsEmptySlots) {
  EXPECT_EQ(Extension_FindPackage("Steamworks"), 1);
  EXPECT_EQ(Extension_FindPackage("steamworks"), 2);
  EXPECT_EQ(Extension_FindPackage("STEAMWORKS"), -1);
  EXPECT_EQ(Extension_FindPackage(""), -1);  // the empty slot is not a package named ""
  EXPECT_EQ(Call(F_ExtensionExists, {String("Steamworks")}).val, 1.0);
  EXPECT_EQ(Call(F_ExtensionExists, {String("Steam")}).val, 0.0);

  Extension_ResetTable(0);
  EXPECT_EQ(Call(F_ExtensionExists, {String("Steamworks")}).val, 0.0);
}

TEST_F(ExtensionPackagesTest, OptionValuesDecodeByKind) {
  struct Case {
    const char* base64;
    int32_t kind;
    RValueKind expectedKind;
    double number;     // for numbers and bools
    const char* text;  // for strings
  };
  const Case cases[] = {
      {"VHJ1ZQ==", EXTENSION_OPTION_BOOL, KIND_BOOL, 1.0, nullptr},      // "True"
      {"dHJ1ZQ==", EXTENSION_OPTION_BOOL, KIND_BOOL, 0.0, nullptr},      // "true"
      {"VHJ1ZSA=", EXTENSION_OPTION_BOOL, KIND_BOOL, 0.0, nullptr},      // "True "
      {"MC4x", EXTENSION_OPTION_NUMBER, KIND_NUMBER, static_cast<double>(0.1f), nullptr},
      {"YWJj", EXTENSION_OPTION_NUMBER, KIND_NUMBER, 0.0, nullptr},      // "abc"
      {"MTJweA==", EXTENSION_OPTION_NUMBER, KIND_NUMBER, 12.0, nullptr},  // "12px"
      {"aGk=", EXTENSION_OPTION_STRING, KIND_STRING, 0, "hi"},
      {"aGk*Ymll", EXTENSION_OPTION_STRING, KIND_STRING, 0, "hi"},  // stops at the stray character
      {"", EXTENSION_OPTION_STRING, KIND_STRING, 0, ""},
      {"aGk=", 3, KIND_UNDEFINED, 0, nullptr},
  };
  for (const Case& c : cases) {
    RValue v = Decoded(c.base64, c.kind);
    ASSERT_EQ(v.Kind(), c.expectedKind) << c.base64;
    if (c.text != nullptr) {
      EXPECT_STREQ(RValue_GetCString(&v), c.text) << c.base64;
    } else if (c.expectedKind != KIND_UNDEFINED) {
      EXPECT_EQ(v.val, c.number) << c.base64;
    }
    RValue_Free(&v);
  }
}

TEST_F(ExtensionPackagesTest, BuiltinsReadThePackage) {
  RValue version = Call(F_ExtensionGetVersion, {String("Steamworks")});
  EXPECT_STREQ(RValue_GetCString(&version), "1.4.2");
  EXPECT_EQ(Call(F_ExtensionGetOptionCount, {String("Steamworks")}).val, 5.0);

  RValue names = Call(F_ExtensionGetOptionNames, {String("Steamworks")});
  ASSERT_EQ(names.Kind(), KIND_ARRAY);
  ASSERT_EQ(names.arr->length, 5);
  EXPECT_STREQ(RValue_GetCString(&names.arr->elements[0]), "appId");
  EXPECT_STREQ(RValue_GetCString(&names.arr->elements[3]), "ratio");
  EXPECT_STREQ(RValue_GetCString(&names.arr->elements[4]), "appId");
  RValue none = Call(F_ExtensionGetOptionNames, {String("steamworks")});
  ASSERT_EQ(none.Kind(), KIND_ARRAY);
  EXPECT_EQ(none.arr->length, 0);

  // The struct holds one member per name; the first of two same-named options wins.
  RValue options = Call(F_ExtensionGetOptions, {String("Steamworks")});
  ASSERT_EQ(options.Kind(), KIND_STRUCT);
  EXPECT_EQ(options.obj->FindMemberByName("appId")->val, 480220.0);
  EXPECT_EQ(options.obj->FindMemberByName("debug")->Kind(), KIND_BOOL);
  EXPECT_STREQ(RValue_GetCString(options.obj->FindMemberByName("label")), "hello world");

  EXPECT_EQ(Call(F_ExtensionGetOptionValue, {String("Steamworks"), String("appId")}).val, 480220.0);
  // Unknown option or package: undefined from every worker.
  EXPECT_EQ(Call(F_ExtensionGetOptionValue, {String("Steamworks"), String("APPID")}).Kind(), KIND_UNDEFINED);
  for (BuiltinFunction fn :
       {F_ExtensionGetVersion, F_ExtensionGetOptionCount, F_ExtensionGetOptionNames, F_ExtensionGetOptions}) {
    EXPECT_EQ(Call(fn, {String("Nope")}).Kind(), KIND_UNDEFINED);
  }
  EXPECT_EQ(Call(F_ExtensionGetOptionValue, {String("Nope"), String("appId")}).Kind(), KIND_UNDEFINED);
}

TEST_F(ExtensionPackagesTest, BuiltinsCheckTheirArgumentCount) {
  struct Case {
    BuiltinFunction fn;
    int32_t badCount;
    const char* message;
  };
  const Case cases[] = {
      {F_ExtensionExists, 0, "extension_exists() - requires one argument to be passed in"},
      {F_ExtensionGetVersion, 2, "extension_get_version() - requires one argument to be passed in"},
      {F_ExtensionGetOptions, 0, "extension_get_options() - requires one argument to be passed in"},
      {F_ExtensionGetOptionCount, 2, "extension_get_option_count() - requires one argument to be passed in"},
      {F_ExtensionGetOptionNames, 0, "extension_get_option_names() - requires one argument to be passed in"},
      {F_ExtensionGetOptionValue, 1, "extension_get_option_value() - requires two arguments to be passed in"},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (int32_t i = 0; i < c.badCount; ++i) args.push_back(String("Steamworks"));
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(c.fn, args); }), c.message);
  }
}

TEST_F(ExtensionPackagesTest, NativeOptionReaders) {
  EXPECT_EQ(ExtensionOption_GetReal("Steamworks", "appId"), 480220.0);
  EXPECT_EQ(ExtensionOption_GetReal("Steamworks", "missing"), 0.0);
  EXPECT_STREQ(ExtensionOption_GetString("Steamworks", "label"), "hello world");
  RValue v;
  RValue_InitUndefined(&v);
  ExtensionOption_Get(&v, "Steamworks", "debug");
  EXPECT_EQ(v.Kind(), KIND_BOOL);
  EXPECT_EQ(v.val, 1.0);
  ExtensionOption_Get(&v, "Nope", "debug");
  EXPECT_EQ(v.Kind(), KIND_UNDEFINED);
}

}  // namespace
