// The process entry and the runner's start-up: the working folder's
// flattened names, the game file, the command line, the start steps in their
// fixed order (each announced on the start-up console), the main loop, and
// after the game the shutdown, with another game chained when "-exit" named
// one. Main thread only.
#pragma once

#include <cstdint>

// The process entry: the whole sequence, repeated while a chained game is
// waiting. Returns the exit code. argv[0] is the program.
int Runner_Main(int argc, const char* const* argv);

// Set-up that needs neither a window nor a data file. False ends the process
// with exit code 0.
bool Runner_PreInit();
// The world model's part of the pre-init: objects, rooms, collisions,
// motion and paths, variables, layers, saved state, with their data-file
// chunk loaders (the loader's fuzz target installs the same).
void Runner_InstallWorld();
// The subsystems above the world (graphics, ...) add their installer here
// before the process entry runs; the pre-init runs each after the world's own
// (an installer added twice runs once).
void Runner_AddInstaller(void (*installer)());
// The start values of the classic game-state values (part of the pre-init).
void Runner_InitGameState();

// How the start steps ended.
enum RunnerStartResult : int32_t {
  RUNNER_START_RUNNING = 0,  // the first room started; the main loop may run
  RUNNER_START_STOPPED = 1,  // a step failed; the game end and shutdown follow
  RUNNER_START_EXIT = 2,     // the process ends (Runner_ExitCode holds the code)
};
// The start steps, from "Create Error Form" to Run_Start.
RunnerStartResult Runner_Start();

// The built-in families, in their fixed order, each announced by its label;
// run by the data file's header scan.
void InitFKLFunctions();
// A family's registration routine: the family with that label ("Math..",
// "DS..", ...) runs it. Families not yet present register nothing. False for
// a label that is not in the table.
bool Runner_SetFamilyRegistration(const char* label, void (*registration)());
// Adds a registration that runs after the family's present ones (once), for
// two libraries that share a family. False for an unknown label or a full
// family.
bool Runner_AddFamilyRegistration(const char* label, void (*registration)());

// After the main loop.
void Runner_EndIO();
void Runner_Shutdown();
void Runner_ChainNextGame();
void Runner_ClearGameState();
// Set when another game is to start in this process.
bool Runner_RestartRequested();

// The timer resolution the frame wait relies on (milliseconds; -1 when none
// is set). Setting lowers the sleep margin to at most the period; unsetting
// restores it.
void Scheduler_SetResolution(int32_t milliseconds);
int32_t Scheduler_GetResolution();

// The classic game-state values that scripts reach as built-in variables.
struct GameStateValues {
  int32_t transitionKind = 0;
  double score = 0.0;
  bool showScore = true;
  double lives = -1.0;
  bool showLives = false;
  double health = 100.0;
  bool showHealth = false;
  int32_t viewCurrent = 0;
  int32_t cursorSprite = -1;
  int32_t gameId = 0;
  char* captionScore = nullptr;   // owned copies ("Score: '", "Lives: ", "Health: ")
  char* captionLives = nullptr;
  char* captionHealth = nullptr;
};
GameStateValues& Runner_GameState();

// The runner's version, printed in the banner.
constexpr int32_t RUNNER_VERSION_MAJOR = 2023;
constexpr int32_t RUNNER_VERSION_MINOR = 6;
constexpr int32_t RUNNER_VERSION_PATCH = 0;
constexpr int32_t RUNNER_VERSION_BUILD = 137;

// Back to the state of a new process (tests): the runner's flags, the game
// state values, the chained game and the scheduler resolution.
void Runner_ResetState();
