// Shared set-up of the main-loop tests: every piece of global state the loop
// touches back to its start, and a data file header loaded when a test needs
// the 2.x behaviour or a room order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/object.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

struct RunFixture : ::testing::Test {
  void SetUp() override {
    MainThread::Claim();
    ResetAll();
  }
  void TearDown() override { ResetAll(); }

  static void ResetAll() {
    Run_Reset();
    Seams_Reset();
    CommandLine_Reset();
    Runner_ResetState();
    GameSpeed_SetFPS(0.0);
    Error_Hooks() = ErrorHooks{};
    Error_ResetState();
    Runner_ExitCode = 0;
    GameFile_Free();
    GameFile_Hooks() = GameFileHooks{};
    Folders_Reset();
    Game_Options().freezeWhenInactive = false;
    Console_Settings().newLineEndings = false;
    Runner_SetMainLoopRunning(false);
  }

  // Scans the header of a small data file: major version (2 or more gives the
  // 2.x behaviour), game speed and room order.
  static void LoadHeader(int32_t majorVersion, float gameSpeed, std::vector<int32_t> roomOrder = {}) {
    zqdata::DataFile file;
    file.header.majorVersion = majorVersion;
    file.header.gameSpeed = gameSpeed;
    file.header.roomOrder = std::move(roomOrder);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(file.Write(&bytes, &error)) << error;
    ASSERT_TRUE(GameFile_SetImage(bytes.data(), bytes.size()));
    ASSERT_EQ(GameFile_ScanHeader(), GAMEFILE_OK) << GameFile_LastError();
  }
};
