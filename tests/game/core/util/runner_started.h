// A runner started as the process entry starts it (its installers, command line, pre-init,
// start on a small data file from the data-file writer), so game scripts run
// with the real built-ins, bound by name, and the save area in a temporary
// folder; everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "main/installers.h"
#include "platform/folders.h"
#include "runner/core/main_thread.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/script_api.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/seams.h"

struct RunnerStarted : ::testing::Test {
  std::filesystem::path folder;
  std::filesystem::path saveArea;
  std::string oldXdg;
  bool hadXdg = false;

  static constexpr const char* kGameName = "zq_game_core_utils";

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_game_core_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = xdg;
    }
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    saveArea = folder / "xdg" / kGameName;

    zqdata::DataFile file;
    file.header.gameName = kGameName;
    zqdata::RoomDef room;
    room.name = "rUtilities";
    file.rooms.push_back(room);
    file.header.roomOrder = {0};
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;

    Program_AddInstallers();
    zqtest::StartRunnerHeadless((folder / "game.win").string());
  }

  void TearDown() override {
    zqtest::StopRunner();
    if (hadXdg) {
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string ReadSaved(const char* name) const {
    std::ifstream in(saveArea / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};
