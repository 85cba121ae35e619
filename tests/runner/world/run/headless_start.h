// Test support shared by the fixtures that start the whole runner: a headless
// start on a written game file, the way the process entry goes up to its main
// loop, and the stop that ends such a run and resets what start-up installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/script/error.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace zqtest {

// Parses "-headless -game <file>" and the extra words, then pre-init and
// start. preInitDone (if given) turns true once pre-init succeeded, so a
// fixture knows there is a run to stop. A failure is a fatal test failure;
// callers in SetUp return right after.
inline void StartRunnerHeadless(const std::string& gameFile, const std::vector<std::string>& extra = {},
                                bool* preInitDone = nullptr) {
  std::vector<std::string> words = {"zqrunner", "-headless", "-game", gameFile};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(Runner_PreInit());
  if (preInitDone != nullptr) *preInitDone = true;
  ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING) << GameFile_LastError();
}

// Ends a run the start above made (when it got that far) and resets the
// command line, the seams, the error and game-file hooks and the folders.
inline void StopRunner(bool started = true) {
  if (started) {
    Runner_EndIO();
    Run_PostQuit();
    Runner_Shutdown();
    Runner_ClearGameState();
  }
  Runner_ResetState();
  CommandLine_Reset();
  Seams_Reset();
  Error_Hooks() = ErrorHooks{};
  Error_ResetState();
  GameFile_Hooks() = GameFileHooks{};
  Folders_Reset();
}

}  // namespace zqtest
