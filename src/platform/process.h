// Starting processes and the start-of-process preparation of the working
// folder. Processes always start from an argument vector (never through a
// shell), so no text a script passes is ever interpreted by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- Flattened file names ---------------------------------------------------------
// A file whose name holds '@' is moved to the path formed by reading each '@'
// as a folder separator ("a@b@c.png" becomes "a/b/c.png"; the folders are
// created). Skipped: folders, hidden entries (a leading '.'), entries that are
// not regular files, read-only files and names of 2048 bytes or more. A name
// with an empty, "." or ".." part is left alone, folders are created and
// entered without following symlinks, and an existing file is never
// replaced, so nothing can be moved outside folder. Returns the number of
// files moved.
int32_t Process_UnpackFlattenedNames(const char* folder);

// --- Argument splitting -------------------------------------------------------------
// Reads one argument at text: skips the characters below '!', then copies up
// to the next such character outside double quotes; each '"' toggles the
// quoted state and is not copied. The argument is cut to size - 1 bytes (the
// rest of it is skipped). Returns the position after it, or null (out = "")
// when only separators were left.
const char* Process_NextArgument(const char* text, char* out, size_t size);
// Splits a parameter text into arguments by the command line's rule:
// characters below '!' separate, a double quote toggles a quoted part and is
// not kept.
std::vector<std::string> Process_SplitArguments(const char* text);

// --- Starting a process --------------------------------------------------------------
struct ProcessStartOptions {
  // argv[0] is the program; it is run as given (a name without '/' is looked
  // up on PATH).
  std::vector<std::string> argv;
  std::string workingFolder;  // "" keeps the current one
  bool wait = false;
  // When set, the process's standard output and error go to this file
  // (created or emptied).
  std::string outputFile;
  // Called every 50 ms while waiting (the window's message pump).
  void (*pump)() = nullptr;
};
struct ProcessStartResult {
  bool started = false;
  int32_t error = 0;     // errno of a failed start
  int32_t exitCode = -1; // when waited for: the exit status, or 128 + signal
};
ProcessStartResult Process_Start(const ProcessStartOptions& options);

// game_change: starts program with the parameters (split as above) in the
// working folder. An empty program means this program itself, and the
// working folder is then taken relative to the current one ("Setting
// workingdir to %s\n" on the debug console). A failed start prints
// "CreateProcess() failed with error code: 0x%x\n" and gives false. With wait
// the call returns when the process has ended, calling pump meanwhile.
bool Command_GameChange(const char* program, const char* parameters, const char* workingFolder, bool wait,
                        void (*pump)() = nullptr);
