// Starts the runner on the game's data file as the process entry does: the
// file is built in the test from a registry (the project's own unless a
// test passes another) and the compiled game code, written to a temporary
// folder, and run with "-headless" up to the first room, with the
// program's own installers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/game_data.h"
#include "main/installers.h"
#include "runner/assets/sprites.h"
#include "runner/core/main_thread.h"
#include "runner/script/error.h"
#include "runner/script/object.h"
#include "runner/script/script_api.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/seams.h"
#include "platform/folders.h"

struct GameStart : ::testing::Test {
  std::filesystem::path folder;
  gamedata::Registry registry;
  bool started = false;

  void SetUp() override {
    MainThread::Claim();
    Program_AddInstallers();
    char pattern[] = "/tmp/zq_game_start_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    std::string error;
    ASSERT_TRUE(gamedata::Registry_Load(ZQ_REGISTRY_DIR, &registry, &error)) << error;
  }

  // Writes the data file of reg and starts the runner on it with the extra
  // command-line words.
  void Start(const gamedata::Registry& reg, const std::vector<std::string>& extra = {}) {
    zqdata::DataFile file;
    std::string error;
    ASSERT_TRUE(gamedata::GameData_Build(reg, &file, &error)) << error;
    const std::string path = (folder / "data.win").string();
    ASSERT_TRUE(file.WriteFile(path, &error)) << error;
    zqtest::StartRunnerHeadless(path, extra, &started);
  }
  void Start(const std::vector<std::string>& extra = {}) { Start(registry, extra); }

  void TearDown() override {
    zqtest::StopRunner(started);
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // A member of the global object by name; undefined when it has none.
  static zq::Value Global(const char* name) {
    RValue* v = GC_GlobalObject()->FindMemberByName(name);
    return v != nullptr ? zq::Value(*v) : zq::Value();
  }
};
