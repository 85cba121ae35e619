// The fatal paths of the runner: the top-most message box of start-up
// failures, the standard-output prints of the crash path, the fatal-signal
// handler with the script stack, and the bounds-checking switch.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runner/script/builtins.h"

// A message box with the game's display name as caption (standard error
// while there is no window).
void ShowTopMostMessage(const char* text);
[[gnu::format(printf, 1, 2)]] void Console_PrintStdout(const char* format, ...);

// Installs the fatal-signal handler (minidumps on: "-minidump",
// "-fullminidump" or "-headless"): on a fault it prints the script stack,
// writes a crash report in the "-minidumpdir" folder or the save area, and
// ends the process with exit code 1.
void Runner_InstallCrashHandler();
// The save area is known once the data file's header is read: a handler
// without "-minidumpdir" then writes there.
void Runner_UpdateCrashFolder();

// Whether the bounds-checking forms of the grid and vertex writers are bound;
// also switches the grids' access checks and mixed-type warnings.
void Runner_SetReleaseMode(bool boundsChecking);
bool Runner_BoundsChecking();
// Called by Runner_SetReleaseMode with its argument, for libraries above
// this one that swap built-ins with the mode (the vertex writers). Adding a
// hook twice keeps one.
void Runner_AddReleaseModeHook(void (*hook)(bool boundsChecking));

class CInstance;
struct RValue;
// fkl_release_mode(on): bounds checking when the argument is below 0.5. For
// the misc family's registration.
ZQ_BUILTIN(F_FklReleaseMode);
