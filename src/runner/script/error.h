// Every runtime error ends in Error_Report: thrown as a script exception once
// the variable names exist (on the main thread), shown and fatal before that.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

struct ErrorState {
  bool errorsSuppressed = false;
  bool errorWhileSuppressed = false;
  bool errorOccurred = false;
  RefString* lastErrorText = nullptr;
  bool gameAborted = false;
  bool showErrorDialog = true;
  bool abortOnAllErrors = false;
  bool headless = false;
};
ErrorState& Error_State();
// Back to the start-of-process state (tests): clears every flag, frees the
// last error text, forgets the room change request. Hooks stay installed.
void Error_ResetState();

[[gnu::format(printf, 1, 2)]] void Error_Report(const char* format, ...);
void Error_ReportHook(const char* text, int flag);
void Error_Compose(const char* message, bool fatal, bool noThrow);
void Error_Show(const char* text, bool fatal);
bool Error_ShowDialog(const char* text, bool allowIgnore);
// The dialog's re-laid-out text (rule line, tabs as seven spaces, CR/LF pairs
// as one break); a MemoryManager block the caller frees.
char* Error_FormatDialogText(const char* text);

// Where the show step and the dialog reach the rest of the runner. Each hook
// has a harmless default until its subsystem installs the real one.
struct ErrorHooks {
  // Shows the modal "Code Error" dialog; returns 1 for Abort, 0 for Ignore.
  int (*showDialog)(const char* text, bool allowIgnore) = nullptr;
  void (*ioClear)() = nullptr;
  void (*setRoomChange)(int32_t code) = nullptr;
  void (*postQuit)() = nullptr;
  bool (*debuggerConnected)() = nullptr;
  void (*debuggerTakeError)(const char* text) = nullptr;
};
ErrorHooks& Error_Hooks();

// The pending room change the show step sets on a fatal error (-400 ends the
// game) until the game loop owns it; -1 while none was requested.
int32_t Error_LastRoomChangeRequest();
