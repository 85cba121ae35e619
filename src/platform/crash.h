// The fatal-signal handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it
// prints the script stack to the standard output, writes a crash report file
// (the stand-in for a minidump) and ends the process with exit code 1 instead
// of dying silently.
//
// The handler runs on its own signal stack and uses only async-signal-safe
// calls (write, open, getrandom, _exit) on data prepared at installation; the
// native backtrace in the report is the one part that is best effort.
#pragma once

#include <cstdint>

// The script call stack, as the runtime keeps it: a linked chain of frames
// read from a head pointer. The accessors must not allocate or lock.
struct CrashStackWalker {
  const void* (*top)() = nullptr;                   // innermost frame or null
  const void* (*previous)(const void* frame) = nullptr;
  const char* (*name)(const void* frame) = nullptr;  // null: frame without a name
  int32_t (*line)(const void* frame) = nullptr;
};

struct CrashSettings {
  // The report folder ("-minidumpdir", else the save area); "" writes into
  // the working folder.
  const char* folder = "";
  bool fullDump = false;  // "-fullminidump": the report adds the memory map
  CrashStackWalker stack;
};

// Installs the handler for the fatal signals (again: replaces the settings).
// The texts are copied.
void Crash_Install(const CrashSettings& settings);
// Puts the previous handlers back.
void Crash_Uninstall();
bool Crash_Installed();
// Changes the report folder after installation (the save area is known only
// once the data file is read).
void Crash_SetFolder(const char* folder);

// The crash report's path "<folder>/<uuid>.dmp" for a folder with or without
// its final separator; written into out (size bytes). False when it does not
// fit.
bool Crash_ReportPath(const char* folder, const char* uuid, char* out, int32_t size);
// A new random version-4 UUID text (37 bytes with the NUL), made without
// allocation.
void Crash_NewUuid(char out[37]);

// The run-time check failure path: prints "Error type %d at %s line %d in
// %s" and ends the process with exit code 1.
[[noreturn]] void Crash_RuntimeCheckFailed(int32_t errorType, const char* file, int32_t line, const char* module);
