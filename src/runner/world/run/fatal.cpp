#include "runner/world/run/fatal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crash.h"
#include "platform/folders.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/stack_trace.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/seams.h"

namespace {

bool g_boundsChecking = true;
std::vector<void (*)(bool)> g_releaseModeHooks;

// The script stack as the crash handler walks it. The head's address is read
// once on the main thread, so a fault on another thread still shows the main
// thread's script stack.
StackFrame** g_stackHead = nullptr;
const void* StackTop() { return g_stackHead ? *g_stackHead : nullptr; }
const void* StackPrevious(const void* frame) { return static_cast<const StackFrame*>(frame)->previous; }
const char* StackName(const void* frame) { return static_cast<const StackFrame*>(frame)->name; }
int32_t StackLine(const void* frame) { return static_cast<const StackFrame*>(frame)->line; }

std::string CrashFolder() {
  const CommandLineOptions& options = CommandLine_Options();
  if (!options.minidumpDir.empty()) return options.minidumpDir;
  return GetSavePrePend();
}

}  // namespace

void ShowTopMostMessage(const char* text) { seam::ShowMessage(GameFile_Header().displayName, text ? text : ""); }

void Console_PrintStdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void Runner_InstallCrashHandler() {
  g_stackHead = StackTrace_HeadAddress();
  const std::string folder = CrashFolder();
  CrashSettings settings;
  settings.folder = folder.c_str();
  settings.fullDump = CommandLine_Options().fullMinidump;
  settings.stack.top = StackTop;
  settings.stack.previous = StackPrevious;
  settings.stack.name = StackName;
  settings.stack.line = StackLine;
  Crash_Install(settings);
}

void Runner_UpdateCrashFolder() {
  if (!Crash_Installed()) return;
  const std::string folder = CrashFolder();
  Crash_SetFolder(folder.c_str());
}

void Runner_AddReleaseModeHook(void (*hook)(bool boundsChecking)) {
  for (auto* h : g_releaseModeHooks)
    if (h == hook) return;
  g_releaseModeHooks.push_back(hook);
}

void Runner_SetReleaseMode(bool boundsChecking) {
  g_boundsChecking = boundsChecking;
  Ds_SetAccessCheck(boundsChecking);
  Register_GridAccessors(boundsChecking);
  for (auto* h : g_releaseModeHooks) h(boundsChecking);
}

bool Runner_BoundsChecking() { return g_boundsChecking; }

ZQ_BUILTIN(F_FklReleaseMode) {
  if (argc < 1) return;
  Runner_SetReleaseMode(Arg_GetReal(args, 0) < 0.5);
}
