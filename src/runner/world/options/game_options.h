// The process-wide game options: the settings and named constants of the
// data file's options chunk ("OPTN"), and the pre-graphics settings that
// options.ini beside the data file can carry. The loader resets the options
// before each load, hands the chunk over, and reads options.ini before the
// graphics device exists.
#pragma once

#include <cstddef>
#include <cstdint>

class IniFile;

struct GameOptions {
  bool fullScreen = false;       // forced false by "-inawindow"
  bool option1 = false;
  bool audioEngineOn = true;     // kept across a reset
  bool option3 = false;
  bool showCursor = true;
  int32_t scale = 100;
  bool option5 = false;
  bool option6 = false;
  uint32_t windowColour = 0xFFFFFF;
  bool option8 = false;
  int32_t vsyncValue = 0;
  bool altEnterFullScreen = true;
  bool options10to14[5] = {true, true, true, true, true};
  int32_t priorityValue = 0;
  bool freezeWhenInactive = false;
  bool option16 = true;
  bool option17 = false;
  // The load image's file offset and, when the offset lies inside the image,
  // its address (never read beyond being stored).
  uint32_t loadImageOffset = 0;
  const uint8_t* loadImage = nullptr;
  int32_t loadAlpha = 255;
  bool option18 = true;
  bool option20 = false;
  bool option22 = false;
  bool option23 = false;
  bool option24 = false;
  bool option25 = false;
  bool errorsAlwaysAbort = false;
  // The last three are kept across a reset (the old chunk form cannot set
  // them).
  bool collisionEdgeMargin = false;
  bool unrestrictedFileNames = false;
  bool copyArraysOnWrite = false;
  bool errorDialog = true;  // not in the chunk; the reset undoes "-noerrors"

  // From the constants "@@DrawColour" and "@@Version*"; kept across a reset.
  uint32_t drawColour = 0;
  uint32_t defaultDrawColour = 0;
  bool drawColourSet = false;
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
  int32_t versionBuild = 0;
  int32_t versionRevision = 0;

  // Every other constant, in chunk order: owned texts from the memory
  // manager.
  char** constantNames = nullptr;
  char** constantValues = nullptr;
  int32_t constantCount = 0;
};

GameOptions& Game_Options();

// Sets the reset values (frees the named constants) and mirrors them into
// the runtime's error state and array copy rule. The loader calls it first in
// the chunk pass.
void Options_Reset();
// Frees the option strings at shutdown.
void Options_Shutdown();

// What the loader hands over with the chunk: the whole file image (string
// offsets count from its start), the header's format version and whether
// "-inawindow" was given.
struct OptionsLoadContext {
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  int32_t formatVersion = 0;
  bool inAWindow = false;
};
// Stored once per load, before the chunk is handed over.
void GameOptions_SetLoadContext(const OptionsLoadContext& context);
const OptionsLoadContext& GameOptions_LoadContext();

enum class OptionsChunkStatus {
  Loaded,        // the options were read and applied
  WrongVersion,  // new form with a version other than 2: ignored, the pass goes on
  Damaged,       // a field, count or string lies outside the chunk or image;
                 // nothing beyond the reset was changed (see GameOptions_LastError)
};
// Reads the OPTN payload (bytes, size) against the stored load context. The
// chunk is checked whole before anything is applied.
OptionsChunkStatus GameOptions_LoadChunk(const uint8_t* bytes, size_t size);
OptionsChunkStatus GameOptions_LoadChunk(const uint8_t* bytes, size_t size, const OptionsLoadContext& context);
// The loader's form: true when the options were loaded.
bool OPTN_Load(const uint8_t* bytes, size_t size);
// The reason of the last Damaged result ("" after a good load).
const char* GameOptions_LastError();

// --- Pre-graphics settings --------------------------------------------------

struct PreGraphicsSettings {
  // Given on the command line ("-multivb", "-novb", "-manualvsync",
  // "-sleepmargin"): the matching options.ini keys are then not read. The
  // command-line parser sets these.
  bool vertexBuffersFromCommandLine = false;
  bool manualVsyncFromCommandLine = false;
  bool sleepMarginFromCommandLine = false;

  bool vertexBufferFirst = true;
  bool vertexBufferSecond = false;
  bool manualVsync = false;
  // The pre-graphics entry named by options.ini: the last section that has
  // "PreGraphicsInitFile" (owned texts; null when none).
  char* preGraphicsInitFile = nullptr;
  char* preGraphicsInitArg = nullptr;
};
PreGraphicsSettings& PreGraphics_Settings();
// Back to the start-of-process values (tests), freeing the texts.
void PreGraphics_ResetSettings();

// The extension layer's "PreGraphicsInitialisation" entry of a file, called
// for each section of options.ini that names one. None installed: nothing is
// called (the file and argument are still recorded). Installed once extension
// packages are loaded from the data file; until then the runner has none.
using PreGraphicsInitHook = void (*)(const char* file, const char* argument);
void PreGraphics_SetInitHook(PreGraphicsInitHook hook);

// The file is never null.
void PreGraphics_LoadIni(IniFile* ini);

// --- options.ini --------------------------------------------------------------

// The orientation flags of options.ini ("OrientLandscape" ...); only
// os_lock_orientation reads them.
struct OrientationFlags {
  bool landscape = false;
  bool landscapeFlipped = false;
  bool portrait = false;
  bool portraitFlipped = false;
};
OrientationFlags& Options_Orientation();

// The runner state that options.ini's "Debug" and "Trace" keys change, owned
// by the command-line code: setDebugMode receives the key's truth value;
// applyDebug runs what "-debug" does (only for a nonzero value); setTrace
// receives "Trace"'s truth value. A hook left null is skipped.
struct OptionsIniHooks {
  void (*setDebugMode)(bool on) = nullptr;
  void (*applyDebug)() = nullptr;
  void (*setTrace)(bool on) = nullptr;
};
OptionsIniHooks& Options_IniHooks();

// Reads options.ini: the pre-graphics settings, then the orientation,
// "Debug" and "Trace" keys of the section (null: "DEFAULT"). The file is
// never null.
void Options_LoadIni(IniFile* ini, const char* section = nullptr);
// Finds options.ini beside the game file (the name cut after its last '/',
// else '\'), and, when it exists, parses and applies it. False when there is
// no separator or no such file.
bool Options_LoadIniBesideGameFile(const char* gameFile);
