// One whole load from a clean state back to a clean state (the fuzz target
// and its replay test).
#include "runner/world/datafile/game_file_check.h"

#include "platform/folders.h"
#include "runner/audio/sound_assets.h"
#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/script/code.h"
#include "runner/script/gc.h"
#include "runner/script/script.h"
#include "runner/script/variable_names.h"
#include "runner/world/datafile/game_file_internal.h"
#include "runner/world/objects/object.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/runner.h"

GameFileStatus GameFile_CheckBytes(const uint8_t* data, size_t size, void (*installMore)()) {
  MainThread::Claim();
  const GameFileHooks saved = GameFile_Hooks();
  GameFile_Hooks() = GameFileHooks{};
  GameFile_Hooks().startCollectorThread = false;
  // Every chunk loader the runner's start-up installs (objects, rooms with
  // their layers, paths, ...), over fresh hooks so that the table resets
  // chain the same way each time.
  GameFile_ClearChunkLoaders();
  Runner_InstallWorld();
  if (installMore != nullptr) installMore();
  const bool lineEndings = Console_Settings().newLineEndings;
  // The loader's own link over this program's compiled code, whatever a
  // caller installed.
  CodeLink* const savedLink = gamefile_detail::State().externalLink;
  gamefile_detail::State().externalLink = nullptr;

  Variable_Names_Init(0, 0);
  GameFile_SetImage(data, size);
  GameFileStatus status = GameFile_ScanHeader();
  if (status == GAMEFILE_OK) status = GameFile_LoadChunks();

  // What the chunk loaders built goes the way a new load would clear it.
  if (GameFile_Hooks().resetTables != nullptr) GameFile_Hooks().resetTables();
  Objects_Free();
  Audio_ClearSounds();
  GameFile_ClearChunkLoaders();
  GameFile_Free();
  Script_Clear();
  Code_FreeTable();
  Options_Shutdown();
  GC_FreeAll();
  Variable_Names_Free();
  Folders_Reset();
  Console_Settings().newLineEndings = lineEndings;
  GameFile_Hooks() = saved;
  gamefile_detail::State().externalLink = savedLink;
  return status;
}
