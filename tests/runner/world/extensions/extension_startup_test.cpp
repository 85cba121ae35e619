// The project's test extension library, named by a written EXTN chunk and
// bound by the runner's own start-up: option decoding, calls by function id
// with numbers and texts, the three symbol forms, the initialisation entry's
// interface table, the initialisation function at the first room, and an
// asynchronous event raised through the table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/core/job_manager.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/extensions/extension_binding.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/world/extensions/native_library.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/stages/stages.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameName = "zq_extension_startup";

zqdata::ExtensionFunctionDef Fn(const char* name, int32_t id, std::vector<int32_t> kinds, int32_t returns = 2) {
  zqdata::ExtensionFunctionDef f;
  f.name = name;
  f.externalName = name;
  f.id = id;
  f.argumentKinds = std::move(kinds);
  f.returnKind = returns;
  return f;
}

zqdata::DataFile ExtensionGame() {
  zqdata::DataFile file;
  file.header.gameName = kGameName;
  zqdata::RoomDef room;
  room.name = "rExtensions";
  file.rooms.push_back(room);
  file.header.roomOrder = {0};

  zqdata::ExtensionDef empty;
  empty.empty = true;  // slot 0 stays empty; later indices are unchanged
  zqdata::ExtensionDef ext;
  ext.folderName = "TestExtension";
  ext.name = "TestExtension";
  ext.version = "1.2.3";
  zqdata::ExtensionFileDef library;
  library.fileName = "test_extension.so";
  library.initName = "ext_init";
  library.functions = {Fn("ext_add", 3, {2, 2}),          Fn("ext_greet", 7, {1, 2}, 1),
                       Fn("ext_mul", 4, {2, 2}),          Fn("ext_native", 5, {}),
                       Fn("ext_table_size", 10, {}),      Fn("ext_slot31_is_null", 11, {}),
                       Fn("ext_init", 12, {}),            Fn("ext_init_calls", 13, {}),
                       Fn("ext_raise", 14, {2}),          Fn("ext_missing", 15, {2})};
  zqdata::ExtensionFileDef scriptSide;
  scriptSide.fileName = "helpers.fklx";  // script-side: never loaded
  scriptSide.functions = {Fn("ext_script_side", 16, {})};
  ext.files = {library, scriptSide};
  ext.options = {{"enabled", "VHJ1ZQ==", 0},   // "True"
                 {"lower", "dHJ1ZQ==", 0},     // "true"
                 {"ratio", "MC4x", 1},         // "0.1"
                 {"title", "aGVsbG8=", 2}};    // "hello"
  zqdata::ExtensionDef unbound = ext;
  unbound.folderName = "QuillonGames";
  unbound.name = "Unbound";
  unbound.files[0].initName.clear();
  for (auto& f : unbound.files[0].functions) f.id += 1000;  // would raise the highest id if bound
  file.extensions = {empty, ext, unbound};
  return file;
}

zq::Value CallBuiltin(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// An extension function called as compiled code calls it: by name to its id,
// then by id.
zq::Value CallExtension(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  zq::Value result;
  if (!Function_FindByName(name, &id) || id < FUNCTION_ID_EXTENSION_BASE) {
    ADD_FAILURE() << name << " is not an extension function (" << id << ")";
    return result;
  }
  std::vector<RValue*> pointers;
  for (zq::Value& a : args) pointers.push_back(&a);
  Extension_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers.data());
  return result;
}

struct ExtensionStartup : ::testing::Test {
  fs::path folder;
  std::string oldXdg;
  bool hadXdg = false;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_extension_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = xdg;
    }
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    fs::copy_file(ZQ_TEST_EXTENSION_PATH, folder / "test_extension.so");
    std::string error;
    ASSERT_TRUE(ExtensionGame().WriteFile((folder / "game.win").string(), &error)) << error;
    std::vector<std::string> words = {"zqrunner", "-headless", "-game", (folder / "game.win").string()};
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(Runner_PreInit());
    ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING) << GameFile_LastError();
  }

  void TearDown() override {
    Runner_EndIO();
    Run_PostQuit();
    Runner_Shutdown();
    Runner_ClearGameState();
    Runner_ResetState();
    CommandLine_Reset();
    Seams_Reset();
    Error_Hooks() = ErrorHooks{};
    Error_ResetState();
    GameFile_Hooks() = GameFileHooks{};
    Folders_Reset();
    CollisionSprite_Clear();
    MemoryManager::SetFailureHook(nullptr);
    JobManager::SetReportHook(nullptr);
    Extension_ResetBindings();
    Extension_FreeAll();
    DLL_FreeAll();
    if (hadXdg) {
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

TEST_F(ExtensionStartup, PackagesAndOptionsComeFromTheDataFile) {
  EXPECT_EQ(CallBuiltin("extension_exists", {zq::Value("TestExtension")}).Real(), 1.0);
  EXPECT_EQ(CallBuiltin("extension_exists", {zq::Value("testextension")}).Real(), 0.0);
  EXPECT_EQ(Extension_FindPackage("TestExtension"), 1);
  EXPECT_STREQ(CallBuiltin("extension_get_version", {zq::Value("TestExtension")}).Text(), "1.2.3");
  const zq::Value enabled = CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("enabled")});
  EXPECT_EQ(enabled.Kind(), KIND_BOOL);
  EXPECT_EQ(enabled.Real(), 1.0);
  EXPECT_EQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("lower")}).Real(), 0.0);
  EXPECT_EQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("ratio")}).Real(),
            static_cast<double>(0.1f));
  EXPECT_STREQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("title")}).Text(),
               "hello");
}

TEST_F(ExtensionStartup, FunctionsBindByIdAndCallWithNumbersAndTexts) {
  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("ext_add", &id));
  EXPECT_EQ(id, 500003);
  EXPECT_EQ(CallExtension("ext_add", {2.5, 4}).Real(), 6.5);
  EXPECT_STREQ(CallExtension("ext_greet", {zq::Value("ann"), 3}).Text(), "ann x3");
  // A wrong argument count calls nothing and gives 0.
  EXPECT_EQ(CallExtension("ext_add", {1, 2, 3}).Real(), 0.0);
  // The decorated and the built-in shaped forms.
  EXPECT_EQ(CallExtension("ext_mul", {3, 4}).Real(), 12.0);
  EXPECT_EQ(DLL_ResolutionOf(Extension_NativeIndex(4)), DLL_RESOLVED_DECORATED);
  EXPECT_STREQ(CallExtension("ext_native", {1, zq::Value("x")}).Text(), "native 2");
  EXPECT_EQ(DLL_ResolutionOf(Extension_NativeIndex(5)), DLL_RESOLVED_NATIVE);
  // A symbol the library lacks leaves its id giving 0.
  EXPECT_EQ(Extension_NativeIndex(15), -1);
  EXPECT_EQ(CallExtension("ext_missing", {1}).Real(), 0.0);
  // The QuillonGames package and the script-side file are not bound.
  EXPECT_EQ(Extension_HighestId(), 16);
  EXPECT_EQ(Extension_CallKind(16), -1);
}

TEST_F(ExtensionStartup, InitialiseGetsTheTableAndTheFirstRoomRunsTheInitFunction) {
  EXPECT_EQ(CallExtension("ext_table_size").Real(), 792.0);
  EXPECT_EQ(CallExtension("ext_slot31_is_null").Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_init_calls").Real(), 1.0);
}

TEST_F(ExtensionStartup, AnAsyncEventIsRaisedThroughTheTable) {
  const int32_t before = AsyncRequest_Count();
  const int32_t map = CallExtension("ext_raise", {75}).Int();
  ASSERT_GE(map, 0);
  EXPECT_EQ(AsyncRequest_Count(), before + 1);
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {map, zq::Value("source")}).Real(), 7.0);
  Run_HttpEvents();  // raises the event and frees its map
  EXPECT_EQ(AsyncRequest_Count(), before);
  EXPECT_EQ(CallBuiltin("ds_exists", {map, 1}).Real(), 0.0);
}

}  // namespace
