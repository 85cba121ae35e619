// Built-ins of many families called by name through the full registry with a
// wrong argument count: each raises its family's text, naming the built-in
// the script called (or the name an alias has always reported under).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/world/run/run_fixture.h"
#include "runner/world/run/runner.h"

namespace {

struct BuiltinArgCountsTest : RunFixture {
  void SetUp() override {
    RunFixture::SetUp();
    Variable_Names_Init(0, 0);  // errors throw once names exist
    Builtin_ClearAll();
    InitFKLFunctions();
  }
  void TearDown() override {
    Builtin_ClearAll();
    Variable_Names_Free();
    RunFixture::TearDown();
  }

  // The message the call by name raises with argc numbers (0, 1, ...).
  static std::string CountError(const char* name, int argc) {
    int32_t index = -1;
    EXPECT_TRUE(Function_FindByName(name, &index)) << name;
    std::vector<RValue> values(static_cast<size_t>(argc));
    std::vector<RValue*> pointers;
    for (int i = 0; i < argc; ++i) {
      RValue_InitReal(&values[static_cast<size_t>(i)], i);
      pointers.push_back(&values[static_cast<size_t>(i)]);
    }
    RValue result;
    RValue_InitUndefined(&result);
    std::string error = zqtest::ExpectScriptError([&] {
      Builtin_CallByIndex(nullptr, nullptr, result, argc, index, pointers.empty() ? nullptr : pointers.data());
    });
    RValue_Free(&result);
    EXPECT_STREQ(Builtin_CurrentName(), "") << "the running name is the caller's again";
    return error;
  }
};

TEST_F(BuiltinArgCountsTest, WrongCountsRaiseEachFamilysText) {
  struct Case {
    const char* name;
    int argc;
    const char* message;
  };
  const Case cases[] = {
      {"layer_x", 1, "layer_x() - wrong number of arguments"},
      {"layer_create", 0, "layer_create() - must have at least 1 argument"},
      {"layer_tile_exists", 3, "layer_tile_exists() - takes one or two parameters"},
      {"layer_background_create", 1, "layer_background_create() - wrong number of arguments"},
      {"tile_set_index", 1, "tile_set_index() - wrong number of arguments"},
      {"tile_get_empty", 0, "tilemap_tile_get_empty() - wrong number of arguments"},  // its older name
      {"extension_get_option_value", 1, "extension_get_option_value() - requires two arguments to be passed in"},
      {"extension_exists", 2, "extension_exists() - requires one argument to be passed in"},
      {"zip_save", 1, "zip_save() - wrong number of arguments passed to function"},
      {"array_copy", 4, "array_copy :: takes 5 arguments"},
      {"array_insert", 2, "array_delete :: takes at least 3 arguments."},  // reports as array_delete
      {"string_concat", 0, "string_concat :: needs at least 1 argument to operate on"},
      {"weak_ref_create", 2, "incorrect number of arguments to weak_ref_create"},
      {"weak_ref_any_alive", 4, "incorrect number of arguments to weak_ref_any_alive"},
      {"instanceof", 2, "too many arguments to instanceof"},
      {"json_stringify", 0, "json_stringify expects a parameter"},
  };
  for (const Case& c : cases) EXPECT_EQ(CountError(c.name, c.argc), c.message) << c.name;
}

}  // namespace
