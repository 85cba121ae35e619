#include "runner/world/run/command_line.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"
#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/script/code.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/options/game_options.h"

namespace {

CommandLineOptions g_options;
std::vector<std::string> g_parameters;

void AppendParameter(const char* token) {
  if (static_cast<int32_t>(g_parameters.size()) < COMMAND_LINE_MAX_PARAMETERS) g_parameters.emplace_back(token);
}

// The source of tokens: a command-line text or an argument vector.
class TokenSource {
 public:
  explicit TokenSource(const char* text) : text_(text) {}
  TokenSource(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // The next token (appended to the parameter list), or false at the end.
  bool Next(char* token) {
    if (argv_ != nullptr) {
      if (index_ >= argc_) return false;
      const char* arg = argv_[index_++];
      if (arg == nullptr) arg = "";
      std::strncpy(token, arg, COMMAND_LINE_TOKEN_SIZE - 1);
      token[COMMAND_LINE_TOKEN_SIZE - 1] = '\0';
      AppendParameter(token);
      return true;
    }
    const char* after = Process_NextArgument(text_, token, COMMAND_LINE_TOKEN_SIZE);
    if (after == nullptr) return false;
    text_ = after;
    AppendParameter(token);
    return true;
  }

 private:
  const char* text_ = nullptr;
  int argc_ = 0;
  int index_ = 0;
  const char* const* argv_ = nullptr;
};

// The console files point into the option texts; refresh after a change.
void ApplyConsoleFiles() {
  ConsoleSettings& c = Console_Settings();
  c.outputFile = g_options.outputFile.empty() ? nullptr : g_options.outputFile.c_str();
  c.debugOutputFile = g_options.debugOutputFile.empty() ? nullptr : g_options.debugOutputFile.c_str();
  StartupConsole_EnableOutput(!g_options.debugOutputFile.empty());
}

// What the parser resets before reading the options.
void ResetOwnedFlags() {
  g_options.exec = true;
  Code_SetRunsDisabled(false);
  g_options.debugOverlayFlags = 0;
  g_options.debugMode = false;
  g_options.extensionsDisabled = false;
  g_options.record = false;
  g_options.playback = false;
  g_options.noAudio = false;
  g_options.inAWindow = false;
  GameFile_Hooks().inAWindow = false;
}

enum class Arg { None, Text, Count };

struct Option {
  const char* name;
  Arg argument;
  void (*apply)(const char* argument);
};

int32_t ToInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

void SetHeadless(const char*) {
  g_options.headless = true;
  g_options.minidump = true;
  Error_State().headless = true;
  GC_SetHeadless(true);
}

// In table order: the first exact match applies.
const Option kOptions[] = {
    {"-debug", Arg::None,
     [](const char*) {
       if (g_options.gameFile.empty()) CommandLine_ApplyDebug();
     }},
    {"-trace", Arg::None, [](const char*) { g_options.trace = true; }},
    {"-vmtrace", Arg::None, [](const char*) { g_options.vmTrace = true; }},
    {"-ext", Arg::None, [](const char*) { g_options.extensionsDisabled = true; }},
    {"-noerrors", Arg::None,
     [](const char*) {
       g_options.noErrors = true;
       Error_State().showErrorDialog = false;
       Game_Options().errorDialog = false;
     }},
    {"-oldexec", Arg::None,
     [](const char*) {
       g_options.exec = false;
       Code_SetRunsDisabled(true);
     }},
    {"-noaudio", Arg::None, [](const char*) { g_options.noAudio = true; }},
    {"-inawindow", Arg::None,
     [](const char*) {
       g_options.inAWindow = true;
       GameFile_Hooks().inAWindow = true;
     }},
    {"-minidump", Arg::None, [](const char*) { g_options.minidump = true; }},
    {"-fullminidump", Arg::None,
     [](const char*) {
       g_options.minidump = true;
       g_options.fullMinidump = true;
     }},
    {"-outputdebugstring", Arg::None,
     [](const char*) {
       g_options.outputDebugString = true;
       Console_Settings().outputDebugString = true;
     }},
    {"-minidumpdir", Arg::Text, [](const char* a) { g_options.minidumpDir = a; }},
    {"-game", Arg::Text, [](const char* a) { g_options.gameFile = a; }},
    {"-exit", Arg::Text, [](const char* a) { g_options.exitGame = a; }},
    {"-dir", Arg::Text, [](const char* a) { g_options.dir = a; }},
    {"-zqdebugpath", Arg::Text, [](const char* a) { g_options.debugPath = a; }},
    {"-record", Arg::Text,
     [](const char* a) {
       g_options.record = true;
       g_options.recordFile = a;
     }},
    {"-steam", Arg::None, [](const char*) { g_options.steam = true; }},
    {"-software", Arg::None, [](const char*) {}},
    {"-intel", Arg::None, [](const char*) {}},
    {"-audiodebug", Arg::None, [](const char*) { g_options.debugOverlayFlags |= 0x40000010u; }},
    {"-networkdebug", Arg::None, [](const char*) { g_options.networkDebug = true; }},
    {"-vanillaGFX", Arg::None, [](const char*) {}},
    {"-playback", Arg::Text,
     [](const char* a) {
       g_options.playback = true;
       g_options.recordFile = a;
     }},
    {"-output", Arg::Text,
     [](const char* a) {
       g_options.outputFile = a;
       ApplyConsoleFiles();
     }},
    {"-debugoutput", Arg::Text,
     [](const char* a) {
       g_options.debugOutputFile = a;
       ApplyConsoleFiles();
     }},
    {"-headless", Arg::None, SetHeadless},
    {"-profiledump", Arg::Count, nullptr},  // two arguments; handled by the parser
    {"-sleepmargin", Arg::Text,
     [](const char* a) {
       g_options.sleepMargin = ToInt(a);
       Timing_SetSleepMargin(g_options.sleepMargin);
       PreGraphics_Settings().sleepMarginFromCommandLine = true;
     }},
    {"-multivb", Arg::None,
     [](const char*) {
       PreGraphics_Settings().vertexBuffersFromCommandLine = true;
       PreGraphics_Settings().vertexBufferFirst = false;
     }},
    {"-novb", Arg::None,
     [](const char*) {
       PreGraphics_Settings().vertexBuffersFromCommandLine = true;
       PreGraphics_Settings().vertexBufferSecond = true;
     }},
    {"-compresstextures", Arg::None, [](const char*) {}},
    {"-manualvsync", Arg::None,
     [](const char*) {
       PreGraphics_Settings().manualVsyncFromCommandLine = true;
       PreGraphics_Settings().manualVsync = true;
     }},
    {"-nodirectinput", Arg::None, [](const char*) { g_options.noDirectInput = true; }},
    {"-runTest", Arg::None, [](const char*) {}},
    {"-nosteamrestart", Arg::None, [](const char*) {}},
    {"-wallpaper", Arg::None, [](const char*) { g_options.wallpaper = true; }},
    {"-monitor", Arg::Text,
     [](const char* a) {
       if (std::strcmp(a, "span") == 0) {
         g_options.monitorMode = MONITOR_SPAN;
       } else if (std::strcmp(a, "main") == 0) {
         g_options.monitorMode = MONITOR_MAIN;
       } else {
         g_options.monitorMode = MONITOR_INDEX;
         g_options.monitorIndex = ToInt(a);
       }
     }},
};

void Parse(TokenSource& source) {
  g_parameters.clear();
  // Heap buffers: a token may be 4095 bytes, an argument another 4095.
  std::vector<char> token(COMMAND_LINE_TOKEN_SIZE), argument(COMMAND_LINE_TOKEN_SIZE);
  while (source.Next(token.data())) {
    for (const Option& option : kOptions) {
      if (std::strcmp(token.data(), option.name) != 0) continue;
      if (option.argument == Arg::Count) {
        if (!source.Next(argument.data())) argument[0] = '\0';
        g_options.profileDumpFile = argument.data();
        if (!source.Next(argument.data())) argument[0] = '\0';
        g_options.profileDumpFrames = ToInt(argument.data());
      } else if (option.argument == Arg::Text) {
        if (!source.Next(argument.data())) argument[0] = '\0';
        option.apply(argument.data());
      } else {
        option.apply(nullptr);
      }
      break;
    }
  }
}

}  // namespace

const char* CommandLine_NextToken(const char* text, char* token) {
  token[0] = '\0';
  if (text == nullptr) return nullptr;
  const char* after = Process_NextArgument(text, token, COMMAND_LINE_TOKEN_SIZE);
  if (after == nullptr) {
    while (*text != '\0') ++text;
    return text;
  }
  AppendParameter(token);
  return after;
}

CommandLineOptions& CommandLine_Options() { return g_options; }

void ParseCommandLine(const char* text) {
  ResetOwnedFlags();
  if (text == nullptr || text[0] == '\0') return;
  TokenSource source(text);
  Parse(source);
}

void ParseCommandLineArgs(int argc, const char* const* argv) {
  ResetOwnedFlags();
  if (argv == nullptr || argc <= 0) return;
  TokenSource source(argc, argv);
  Parse(source);
}

int32_t Parameter_Count() { return static_cast<int32_t>(g_parameters.size()); }

const char* Parameter_String(int32_t index) {
  if (index < 0 || index >= Parameter_Count()) return nullptr;
  return g_parameters[static_cast<size_t>(index)].c_str();
}

void CommandLine_ApplyDebug() {
  g_options.debugMode = true;
  g_options.debugOverlayFlags = 0x40000002u;
}

void CommandLine_Reset() {
  g_options = CommandLineOptions{};
  Code_SetRunsDisabled(false);
  g_parameters.clear();
  GameFile_Hooks().inAWindow = false;
  ConsoleSettings& c = Console_Settings();
  c.outputFile = nullptr;
  c.debugOutputFile = nullptr;
  c.outputDebugString = false;
  StartupConsole_EnableOutput(false);
}
