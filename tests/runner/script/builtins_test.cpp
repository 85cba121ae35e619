#include "runner/script/builtins.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

void FnA(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
void FnB(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
void FnC(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

class BuiltinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    Builtin_ClearAll();
    Function_SetScriptLookup(nullptr);
    Function_SetExtensionLookup(nullptr);
  }
};

TEST_F(BuiltinRegistryTest, GrowsBy500AndKeepsIndices) {
  // The table keeps the name pointers, so the texts must outlive it.
  std::vector<std::string> names;
  for (int i = 0; i < 501; ++i) names.push_back("builtin_" + std::to_string(i));

  EXPECT_EQ(Builtin_Capacity(), 0);
  for (int i = 0; i < 500; ++i) Builtin_Register(names[i].c_str(), i % 2 ? FnA : FnB, i % 17 - 1);
  EXPECT_EQ(Builtin_Capacity(), 500);
  Builtin_Register(names[500].c_str(), FnC, 16);
  EXPECT_EQ(Builtin_Capacity(), 1000);
  ASSERT_EQ(Builtin_Count(), 501);

  for (int i = 0; i < 501; ++i) {
    int32_t id = -5;
    ASSERT_TRUE(Function_FindByName(names[i].c_str(), &id)) << names[i];
    EXPECT_EQ(id, i);
    const BuiltinFunctionEntry* entry = Builtin_Entry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, names[i].c_str());
    EXPECT_EQ(entry->function, i == 500 ? FnC : (i % 2 ? FnA : FnB));
    EXPECT_EQ(entry->argumentCount, i == 500 ? 16 : i % 17 - 1);
  }
  EXPECT_EQ(Builtin_Entry(501), nullptr);
  EXPECT_EQ(Builtin_Entry(-1), nullptr);

  Builtin_ClearAll();
  EXPECT_EQ(Builtin_Count(), 0);
  EXPECT_EQ(Builtin_Capacity(), 0);
  int32_t id = 0;
  EXPECT_FALSE(Function_FindByName("builtin_0", &id));
  EXPECT_EQ(id, -1);
}

TEST_F(BuiltinRegistryTest, ScriptHidesExtensionWhichHidesBuiltin) {
  Builtin_Register("draw_self", FnA, 0);
  Builtin_Register("shared", FnA, 1);
  Builtin_Register("ext_and_builtin", FnA, 1);
  Builtin_Register("overflowing", FnA, 1);
  Function_SetScriptLookup([](const char* name) -> int32_t {
    std::string n = name;
    if (n == "shared" || n == "script_only") return 7;
    if (n == "overflowing") return INT32_MAX - FUNCTION_ID_SCRIPT_BASE + 1;  // id would not fit
    return -1;
  });
  Function_SetExtensionLookup([](const char* name) -> int32_t {
    std::string n = name;
    if (n == "shared" || n == "ext_and_builtin") return 3;
    if (n == "overflowing") return INT32_MAX - FUNCTION_ID_EXTENSION_BASE + 1;
    if (n == "largest") return INT32_MAX - FUNCTION_ID_EXTENSION_BASE;
    return -1;
  });

  struct Case {
    const char* name;
    bool found;
    int32_t id;
  } cases[] = {
      {"shared", true, 100007},          {"script_only", true, 100007},
      {"ext_and_builtin", true, 500003}, {"draw_self", true, 0},
      {"overflowing", true, 3},          {"largest", true, INT32_MAX},
      {"nothing", false, -1},
  };
  for (const Case& c : cases) {
    int32_t id = 12345;
    EXPECT_EQ(Function_FindByName(c.name, &id), c.found) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }

  // Without the script table the extension function shows through; without
  // both, the built-in.
  int32_t id = 0;
  Function_SetScriptLookup(nullptr);
  EXPECT_TRUE(Function_FindByName("shared", &id));
  EXPECT_EQ(id, 500003);
  Function_SetExtensionLookup(nullptr);
  EXPECT_TRUE(Function_FindByName("shared", &id));
  EXPECT_EQ(id, 1);
}

TEST_F(BuiltinRegistryTest, EmptyNullAndCaseVariantsAreNotFound) {
  Builtin_Register("instance_create", FnA, 3);
  // A lookup hook that knows every name must not be asked for empty ones.
  Function_SetScriptLookup([](const char*) -> int32_t { return 0; });
  int32_t id = 42;
  EXPECT_FALSE(Function_FindByName("", &id));
  EXPECT_EQ(id, -1);
  id = 42;
  EXPECT_FALSE(Function_FindByName(nullptr, &id));
  EXPECT_EQ(id, -1);

  Function_SetScriptLookup(nullptr);
  for (const char* variant : {"Instance_create", "INSTANCE_CREATE", "instance_creat", "instance_create "}) {
    id = 42;
    EXPECT_FALSE(Function_FindByName(variant, &id)) << variant;
    EXPECT_EQ(id, -1) << variant;
  }
}

TEST_F(BuiltinRegistryTest, DuplicateNamesResolveAndRebindTheFirstEntry) {
  Builtin_Register("other", FnA, 0);
  Builtin_Register("dup", FnA, 2);
  Builtin_Register("dup", FnB, 5);

  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("dup", &id));
  EXPECT_EQ(id, 1);

  Builtin_SetFunction("dup", FnC);
  EXPECT_EQ(Builtin_Entry(1)->function, FnC);
  EXPECT_EQ(Builtin_Entry(1)->argumentCount, 2);
  EXPECT_EQ(Builtin_Entry(2)->function, FnB);
  EXPECT_EQ(Builtin_Entry(0)->function, FnA);

  Builtin_SetFunction("absent", FnC);
  Builtin_SetFunction(nullptr, FnC);
  EXPECT_EQ(Builtin_Count(), 3);
  EXPECT_EQ(Builtin_Entry(0)->function, FnA);
  EXPECT_EQ(Builtin_Entry(2)->function, FnB);
}

TEST_F(BuiltinRegistryTest, GetEntryCopiesInRangeAndLeavesOutputsOtherwise) {
  Builtin_Register("first", FnA, -1);
  Builtin_Register("second", FnB, 4);

  const char* name = "untouched";
  BuiltinFunction function = FnC;
  int32_t count = 99;
  for (int32_t index : {2, -1, INT32_MIN}) {
    Builtin_GetEntry(index, &name, &function, &count);
    EXPECT_STREQ(name, "untouched") << index;
    EXPECT_EQ(function, FnC) << index;
    EXPECT_EQ(count, 99) << index;
  }

  Builtin_GetEntry(1, &name, &function, &count);
  EXPECT_STREQ(name, "second");
  EXPECT_EQ(function, FnB);
  EXPECT_EQ(count, 4);
}

}  // namespace
