// The game data file loader: reads the file (by default data.win) into one
// image that stays in memory for the whole run, scans its header, hands every
// chunk to its loader, binds the file's function and variable references and
// the compiled code's link record by name.
//
// Start-up order (the start sequence calls these):
//   GameFile_Load(path)      read the file, options.ini beside it, the debug
//                            companion <game>.zqdebug
//   GameFile_ScanHeader()    "Get Resolution": first pass (GEN8, STRG, CODE,
//                            VARI, EXTN); runs the built-in registration hook
//   LoadGameData()           second pass: every chunk to its loader, then the
//                            link record is bound
//
// The file is untrusted. Every offset, count and size is checked against the
// image, use chains cannot loop or leave the code, and a damaged file fails
// the load with a clear text in GameFile_LastError() instead of crashing.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/world/datafile/data_cursor.h"

struct CodeLink;

enum GameFileStatus : int32_t {
  GAMEFILE_OK = 0,
  // The game file could not be read: the caller shows "Unable to find
  // game!!: %s" (GameFile_LastError holds it) and exits with code 1.
  GAMEFILE_NOT_FOUND = 1,
  // A bad container, offset, count, size or use chain. The load fails.
  GAMEFILE_DAMAGED = 2,
  // A chunk tag outside the chunk table ("unknown Chunk %s:%d\n" was
  // printed); every known chunk was still loaded. The start ends with
  // "Failed to load the game\n".
  GAMEFILE_UNKNOWN_CHUNK = 3,
  // A function or variable name did not resolve: "Error on load\nUnable to
  // find function %s\n" (or variable) was written to the release console; the
  // process ends with exit code 1.
  GAMEFILE_UNRESOLVED_NAME = 4,
  // A pass was asked for with no image loaded.
  GAMEFILE_NO_IMAGE = 5,
};
// The exit code a failed load ends the process with: 0 for GAMEFILE_OK, 1
// for every failure (a missing file, a damaged or refused chunk, an unknown
// chunk, an unresolved name), so that a launcher can tell.
int32_t GameFile_ExitCode(GameFileStatus status);
// The text of the last failure ("" after a good load).
const char* GameFile_LastError();

// --- The image -----------------------------------------------------------------------
// RunnerLoadGame without the choice of file (the caller picks the path:
// default data.win, "-game", or the file dialog): the working folder, the
// game folder, options.ini beside the file, the debug companion, then the
// file itself. GAMEFILE_NOT_FOUND when it cannot be read.
GameFileStatus GameFile_Load(const char* gameFile);
// Takes a copy of bytes as the image (tests, tools, the fuzz target).
// False for more than 2 GiB.
bool GameFile_SetImage(const void* bytes, size_t size);
// Forgets the image, the header, the tables and the companion; the loader's
// own link record stops being active.
void GameFile_Free();
uint8_t* GameFile_Image();  // null when none
uint32_t GameFile_ImageSize();
const DataCursor& GameFile_Cursor();
const char* GameFile_Name();  // the game file as given to GameFile_Load ("" otherwise)

// --- The passes --------------------------------------------------------------------------
// First pass ("Get Resolution"). A FORM length that does not match the image
// size fails here with "Error attempting to load wad file with unexpected
// size %d szFORM %d\n".
GameFileStatus GameFile_ScanHeader();
// Second pass: resets the tables, makes the global object, dispatches every
// chunk, then binds the link record. Needs GameFile_ScanHeader first.
GameFileStatus GameFile_LoadChunks();
// Prints "LoadGameData()\n" and runs GameFile_LoadChunks.
GameFileStatus LoadGameData();

// --- The link record -------------------------------------------------------------------------
// The link record the second pass binds. Null (the default) gives the
// loader's own record over the executable's compiled code: the script table
// (built when needed) and the ZQ_VAR / ZQ_FUNC reference lists.
void GameFile_SetCodeLink(CodeLink* link);
CodeLink* GameFile_CodeLink();

// --- Header ------------------------------------------------------------------------------------
struct GameFileHeader {
  bool read = false;
  bool quiet = false;
  uint8_t formatVersion = 0;
  const char* configName = "Default";
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  int32_t gameId = 0;
  uint8_t guid[16] = {};
  const char* gameName = "";
  int32_t majorVersion = 0;
  // Format version 8 and above (0 otherwise). The full-screen bit is cleared
  // when the hooks say "-inawindow" was given.
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  uint32_t windowFlags = 0;
  bool storeServices = false;  // window flag 0x1000, the same flag as "-steam"
  const char* displayName = "Made with Forgekit";
  uint64_t field11 = 0;
  uint64_t featureMask = ~uint64_t{0};  // every bit below format version 12
  uint32_t field13 = 0;
  uint32_t field14 = 0;
  std::vector<int32_t> roomOrder;
  bool hasGameSpeed = false;
  float gameSpeed = 0.0f;  // frames per second, finite and >= 0
};
const GameFileHeader& GameFile_Header();
// The 2.x behaviour: the header's major version is 2 or more.
bool GameFile_VersionFlag();
// Format version 15 and above: the newer name tables and reference layouts.
bool GameFile_Format15();
// Instance and method slot-count hint: the VARI instance count (2 when 0).
int32_t GameFile_InstanceSlotHint();

// --- Tables kept from the chunks ---------------------------------------------------------------
int32_t GameFile_StringCount();          // STRG
const char* GameFile_String(int32_t i);  // null out of range
bool GameFile_CodePresent();             // a non-empty CODE chunk was seen
int32_t GameFile_CodeCount();
const std::vector<int32_t>& GameFile_GlobalInitScripts();  // GLOB code indices
const std::vector<int32_t>& GameFile_GameEndScripts();     // FKEN code indices
const std::vector<const char*>& GameFile_Features();       // FEAT
// The options chunk's payload as handed to the options code (null when none).
const uint8_t* GameFile_OptionsChunk();
uint32_t GameFile_OptionsChunkSize();

// The chunk table: every chunk of the image in file order (after a pass).
struct GameFileChunk {
  char tag[5];        // NUL-terminated
  uint32_t offset;    // of the payload in the image
  uint32_t length;    // of the payload
  uint8_t* data;      // the payload inside the image
};
const std::vector<GameFileChunk>& GameFile_Chunks();
const GameFileChunk* GameFile_FindChunk(const char* tag);  // first with the tag, or null

// --- What other subsystems plug in ---------------------------------------------------------------
// Subsystems add their asset-table resets (run at the start of the second
// pass, the latest added first, before the single hook below) and their
// after-last-chunk steps (in the order added, after the single hook) here.
// Each function is kept once, so an installer run again by a chained game or a restart
// adds nothing (chaining through the single hooks below looped forever once
// two installers ran a second time).
void GameFile_AddResetTables(void (*fn)());
void GameFile_AddAfterChunks(void (*fn)());
// Runs every asset-table reset as the second pass does.
void GameFile_ResetTables();

struct GameFileHooks {
  // The built-in function registration ("InitFKLFunctions"), run by the
  // header scan right after the header is read.
  void (*registerFunctions)() = nullptr;
  // The asset-table resets at the start of the second pass (sprites,
  // backgrounds, paths, fonts, timelines, objects, rooms; with the 2.x
  // behaviour the camera and layer managers). Scripts and game options are
  // reset by the loader itself.
  void (*resetTables)() = nullptr;
  // After the last chunk: the fallback texture group and the SDF font shader
  // are looked up (graphics).
  void (*afterChunks)() = nullptr;
  // What GameFile_AddResetTables and GameFile_AddAfterChunks collected; run
  // after the two hooks above.
  std::vector<void (*)()> resetList;
  std::vector<void (*)()> afterList;
  // Header values applied by GEN8_Load: the instance and tile id counters and
  // the game speed (GameSpeed_SetFPS).
  void (*setLastInstanceId)(int32_t id) = nullptr;
  void (*setLastTileId)(int32_t id) = nullptr;
  void (*setGameSpeed)(double fps) = nullptr;
  // "-inawindow": the header's full-screen bit is cleared.
  bool inAWindow = false;
  // The collector thread is started once the global object exists.
  bool startCollectorThread = true;
};
GameFileHooks& GameFile_Hooks();

// A chunk loader of another subsystem (sprites, sounds, rooms, ...). It gets
// the chunk and the image cursor; false fails the load (a damaged chunk).
// Tags of the chunk table that have no loader yet are skipped.
using GameFileChunkLoader = bool (*)(const GameFileChunk& chunk, const DataCursor& image);
// Only tags of the chunk table that this loader does not read itself can
// take a loader (EXTN included: the header scan runs it); false otherwise.
bool GameFile_SetChunkLoader(const char* tag, GameFileChunkLoader loader);
void GameFile_ClearChunkLoaders();

// --- What one load may build ------------------------------------------------------------------
// List entries may all point at one record, so a loader that follows them
// could build far more than the file holds (a few kilobytes naming one
// record millions of times). Every chunk loader charges what it is about to
// build (records, entries, events, layers, computed points) before building
// it; one load may build at most kLoadBudgetFloor + kLoadBudgetPerByte x the
// file's size. A charge past that fails, and so does every later one of the
// load; the chunk loader then gives up, and the load fails naming the chunk.
constexpr uint64_t kLoadBudgetFloor = uint64_t{32} << 20;
constexpr uint64_t kLoadBudgetPerByte = 64;
// False (and nothing is added) when the load's budget cannot cover bytes.
bool GameFile_Charge(uint64_t bytes);
// What the current (or last) load has charged: never above the limit.
uint64_t GameFile_BudgetUsed();
uint64_t GameFile_BudgetLimit();
bool GameFile_BudgetExceeded();

// A chunk loader's reason for refusing its chunk, kept for the load's
// failure text (GameFile_LastError names the chunk and adds it).
void GameFile_NoteChunkFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Debug companion (<game>.zqdebug) ----------------------------------------------------------
// "<name without extension>.zqdebug" into out (outSize > 0 bytes); "" for a
// null or empty game file name.
void GameFile_DebugCompanionPath(const char* gameFile, char* out, size_t outSize);
// Reads a companion image (copied); false when its container or tables are
// bad (nothing is kept then).
bool GameFile_SetDebugCompanion(const void* bytes, size_t size);
// The debug entry of a code index through the DBGI table: the entry's bytes
// inside the companion and the bytes left after it, or null when either
// index is out of range.
const uint8_t* CodeIndex_Lookup(int32_t codeIndex, uint32_t* bytesLeft = nullptr);
// The companion's bytes as read (empty when there is none or it was bad).
const std::vector<uint8_t>& GameFile_DebugCompanionImage();
const std::vector<uint32_t>& GameFile_DebugScripts();    // SCPT entries
const std::vector<uint32_t>& GameFile_DebugInstances();  // INST entries
