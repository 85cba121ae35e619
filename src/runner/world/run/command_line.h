// The command line: its tokens (kept for parameter_count and
// parameter_string) and the options they switch on.
//
// Tokens: characters below '!' separate them; a double quote toggles a
// quoted part (where separators are kept) and is not copied. At most
// COMMAND_LINE_MAX_PARAMETERS tokens are kept; later ones are still read as
// options. A token is cut at COMMAND_LINE_TOKEN_SIZE - 1 characters (the rest
// of it is skipped, never read as another token). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t COMMAND_LINE_MAX_PARAMETERS = 100;
constexpr size_t COMMAND_LINE_TOKEN_SIZE = 4096;

// Reads the token at text into token (COMMAND_LINE_TOKEN_SIZE bytes) and
// returns the position after it. Appends the token to the parameter list.
// token is "" and text is returned unchanged past the separators when no
// token is left.
const char* CommandLine_NextToken(const char* text, char* token);

// Monitor choice of "-monitor".
enum MonitorMode : int32_t { MONITOR_MAIN = 0, MONITOR_INDEX = 1, MONITOR_SPAN = 2 };

struct CommandLineOptions {
  // The game data file: data.win beside the program, "-game", or a chained
  // game. "" when none is known.
  std::string gameFile;

  bool exec = true;              // "-oldexec" clears it: code objects do not run
  uint32_t debugOverlayFlags = 0;
  bool debugMode = false;        // "-debug" (only with no game file known yet)
  bool trace = false;            // "-trace": script calls print "script call = %s\n"
  bool vmTrace = false;
  bool extensionsDisabled = false;  // "-ext"
  bool noErrors = false;
  bool noAudio = false;
  bool inAWindow = false;
  bool minidump = false;         // "-minidump", "-fullminidump", "-headless"
  bool fullMinidump = false;
  bool outputDebugString = false;
  std::string minidumpDir;
  std::string exitGame;          // "-exit": the game to run when this one ends
  std::string dir;
  std::string debugPath;         // "-zqdebugpath"
  std::string recordFile;        // "-record" and "-playback" share it
  bool record = false;
  bool playback = false;
  bool steam = false;
  bool networkDebug = false;
  std::string outputFile;        // "-output"
  std::string debugOutputFile;   // "-debugoutput"
  bool headless = false;
  std::string profileDumpFile;
  int32_t profileDumpFrames = 0;
  int32_t sleepMargin = 10;      // milliseconds; "-sleepmargin"
  bool noDirectInput = false;
  bool wallpaper = false;
  MonitorMode monitorMode = MONITOR_MAIN;
  int32_t monitorIndex = 0;
};
CommandLineOptions& CommandLine_Options();

// Reads the options of a command-line text (the whole line: program name,
// then the arguments). Resets the flags it owns first; a null or empty text
// stops there and keeps the parameter list. Applies what the options switch
// on in the rest of the runner (consoles, error dialog, collector, options
// file settings, sleep margin).
void ParseCommandLine(const char* text);
// The same for an argument vector (argv[0] the program): each element is one
// token as it stands.
void ParseCommandLineArgs(int argc, const char* const* argv);

// The parameter list as the scripts see it.
int32_t Parameter_Count();
// The token at index, or null out of range.
const char* Parameter_String(int32_t index);

// "-debug" (and options.ini's "Debug"): debug mode, the debug overlay's flag
// word 0x40000002, physics assertions as runtime errors.
void CommandLine_ApplyDebug();

// Everything above back to the start of the process (tests).
void CommandLine_Reset();
