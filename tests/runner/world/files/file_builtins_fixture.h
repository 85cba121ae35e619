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
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/world/files/file_handles.h"

namespace filestest {

// The texts of a ds grid row by row; cells that hold no text show as "#".
inline std::vector<std::vector<std::string>> GridTexts(int32_t index) {
  CDS_Grid* grid = Ds_Tables().grids.Get(index);
  std::vector<std::vector<std::string>> rows;
  if (grid == nullptr) return rows;
  for (int32_t y = 0; y < grid->height; ++y) {
    rows.emplace_back();
    for (int32_t x = 0; x < grid->width; ++x) {
      RValue* cell = grid->Cell(x, y);
      rows.back().push_back(cell->Kind() == KIND_STRING ? zqtest::TextOf(*cell) : "#");
    }
  }
  return rows;
}

}  // namespace filestest

struct FileBuiltinsFixture : FilesFixture {
  void SetUp() override {
    FilesFixture::SetUp();
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    // Other tests of this binary may empty the built-in table.
    int32_t id = -1;
    if (!Function_FindByName("file_text_open_read", &id)) Register_FileFunctions();
    if (!Function_FindByName("load_csv", &id)) Register_LoadCsvFunctions();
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
    struct Owned {
      RValue value;
      ~Owned() { RValue_Free(&value); }
    } result{zqtest::CallBuiltinByName(name, std::move(args))};
    const RValue& r = result.value;
    if (r.Kind() == KIND_BOOL) return r.val != 0 ? "true" : "false";
    if (r.Kind() == KIND_NUMBER) {
      char text[64];
      snprintf(text, sizeof text, "%g", r.val);
      return text;
    }
    return zqtest::TextOf(r);
  }

  // The message of the script error the call raises ("" and a failure when
  // none is raised).
  std::string ErrorOf(const char* name, std::vector<RValue> args) {
    return zqtest::ExpectScriptError([&] { Call(name, args); });
  }
};
