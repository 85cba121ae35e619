// The File family's built-ins called through the built-in table, on the
// throw-away folder tree of FilesFixture, with the runtime in its "game
// loaded" state so that errors are raised as script errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/world/files/file_handles.h"

struct FileBuiltinsFixture : FilesFixture {
  void SetUp() override {
    FilesFixture::SetUp();
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    // Other tests of this binary may empty the built-in table.
    int32_t id = -1;
    if (!Function_FindByName("file_text_open_read", &id)) Register_FileFunctions();
    if (!Function_FindByName("load_csv", &id)) Register_LoadCsvFunction();
    File_ClearTables();
    FileFind_Close();
  }
  void TearDown() override {
    File_ClearTables();
    FileFind_Close();
    Ds_ResetTables();
    GC_FreeAll();
    Variable_Names_Free();
    Error_ResetState();
    FilesFixture::TearDown();
  }

  // Calls the named built-in with the values (released afterwards); the
  // result comes back as its text form ("%g" for numbers, true or false for
  // booleans).
  std::string Call(const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindByName(name, &id)) << name;
    const BuiltinFunctionEntry* entry = Builtin_Entry(id);
    if (entry == nullptr) return "<no such built-in>";
    RValue result = zqtest::Undefined();
    struct Release {
      std::vector<RValue>& args;
      RValue& result;
      ~Release() {
        for (RValue& a : args) RValue_Free(&a);
        RValue_Free(&result);
      }
    } release{args, result};
    entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    if (result.Kind() == KIND_BOOL) return result.val != 0 ? "true" : "false";
    if (result.Kind() == KIND_NUMBER) {
      char text[64];
      snprintf(text, sizeof text, "%g", result.val);
      return text;
    }
    return zqtest::TextOf(result);
  }

  // The message of the script error the call raises ("" and a failure when
  // none is raised).
  std::string ErrorOf(const char* name, std::vector<RValue> args) {
    return zqtest::ExpectScriptError([&] { Call(name, args); });
  }
};
