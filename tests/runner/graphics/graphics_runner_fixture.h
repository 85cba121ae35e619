// A fixture that starts the runner as the process entry does, with the
// graphics layer installed (headless, on the OpenGL device), on a written
// one-room data file; tests then reach built-ins by name through the
// registry. Also small helpers for number and array results.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/job_manager.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/graphics/graphics_install.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/render_state.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace gfxtest {

// A built-in called by name through the registry; a script error it raises
// propagates.
inline zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  Builtin_SetCurrentName(name);
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// The script error message a call raises ("" and a failure when none).
inline std::string ErrorOf(const char* name, std::vector<zq::Value> args = {}) {
  return zqtest::ExpectScriptError([&] { Call(name, std::move(args)); });
}

inline zq::Value Array(std::vector<double> values) {
  zq::Value v = zq::Value::NewArray();
  Array_Resize(v.arr, static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) RValue_InitReal(&v.arr->elements[i], values[i]);
  return v;
}

// The numbers of an array result; a failure when it is not an array.
inline std::vector<double> Reals(const zq::Value& v) {
  std::vector<double> out;
  if (!v.IsArray()) {
    ADD_FAILURE() << "not an array";
    return out;
  }
  for (int32_t i = 0; i < v.arr->length; ++i) out.push_back(zq::Value(v.arr->elements[i]).Real());
  return out;
}

class RunnerStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_graphics_start_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg_ = true;
      oldXdg_ = xdg;
    }
    setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    zqdata::DataFile file;
    file.header.gameName = "zq_graphics_start";
    file.header.majorVersion = majorVersion_;
    zqdata::RoomDef room;
    room.name = "rGraphics";
    file.rooms.push_back(room);
    file.header.roomOrder = {0};
    PrepareGame(file, folder_);
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder_ / "game.win").string(), &error)) << error;

    Lights_Reset();
    RenderStates().SetDefaults();
    Runner_AddInstaller(&Graphics_Install);
    const std::string path = (folder_ / "game.win").string();
    std::vector<const char*> argv = {"zqrunner", "-game", path.c_str()};
    if (headless_) argv.push_back("-headless");
    ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(Runner_PreInit());
    started_ = true;
    ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING) << GameFile_LastError();
    console_.clear();
    Console_Settings().textHook = [](const char* text) { console_ += text; };
  }

  void TearDown() override {
    Console_Settings().textHook = nullptr;
    if (started_) {
      Runner_EndIO();
      Run_PostQuit();
      Runner_Shutdown();
      Runner_ClearGameState();
      Runner_ResetState();
    }
    CommandLine_Reset();
    Seams_Reset();
    Error_Hooks() = ErrorHooks{};
    Error_ResetState();
    GameFile_Hooks() = GameFileHooks{};
    Folders_Reset();
    MemoryManager::SetFailureHook(nullptr);
    JobManager::SetReportHook(nullptr);
    Lights_Reset();
    RenderStates().SetDefaults();
    if (hadXdg_) setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Adds to the game's data file, and files beside it, before it is written.
  virtual void PrepareGame(zqdata::DataFile& file, const std::filesystem::path& folder) {
    (void)file;
    (void)folder;
  }

  int32_t majorVersion_ = 2;
  bool headless_ = true;  // false: the runner opens its window
  static inline std::string console_;

 private:
  std::filesystem::path folder_;
  std::string oldXdg_;
  bool hadXdg_ = false;
  bool started_ = false;
};

}  // namespace gfxtest
