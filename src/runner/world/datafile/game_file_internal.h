// Private to the loader's files: the loader state and the helpers the chunk
// readers share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/code_link.h"
#include "runner/world/datafile/game_file.h"

namespace gamefile_detail {

// Counts of global and instance slots a file may declare: far above any real
// game, low enough that a damaged count cannot ask for a huge allocation.
constexpr uint32_t kMaxSlotCount = 1u << 18;

struct LoaderState {
  std::vector<uint8_t> image;
  DataCursor cursor;
  std::string gameFile;
  std::string lastError;

  GameFileHeader header;
  bool versionFlag = false;
  bool format15 = false;
  bool scanned = false;
  int32_t instanceSlotHint = 2;

  // The header scan's failure, kept for the second pass.
  GameFileStatus scanStatus = GAMEFILE_OK;
  std::string scanError;

  // What the load has built against what the file's size allows.
  uint64_t budgetUsed = 0;
  uint64_t budgetLimit = 0;
  bool budgetExceeded = false;
  std::string chunkFault;  // the reason a chunk loader gave

  std::vector<GameFileChunk> chunks;
  bool varisLoaded = false;  // VARI set up the variable tables in the scan

  std::vector<const char*> strings;  // STRG
  bool codePresent = false;
  int32_t codeCount = 0;
  // The CODE payload: every use chain must stay inside it.
  uint32_t codeStart = 0;
  uint32_t codeEnd = 0;
  // Bytes of the code already patched by a use chain: two chains may not
  // share a word (that is how a chain would loop through another's ids).
  std::vector<bool> patched;

  std::vector<int32_t> globalInit;  // GLOB
  std::vector<int32_t> gameEnd;     // FKEN
  std::vector<const char*> features;
  const uint8_t* optionsChunk = nullptr;
  uint32_t optionsChunkSize = 0;

  CodeLink* externalLink = nullptr;
  CodeLink ownLink;

  // The debug companion.
  std::vector<uint8_t> companion;
  std::vector<uint32_t> debugIndex;    // code index -> debug entry index
  std::vector<uint32_t> debugEntries;  // debug entry index -> offset in the companion
  std::vector<uint32_t> debugScripts;
  std::vector<uint32_t> debugInstances;
};

LoaderState& State();

// Records the failure text and returns status.
GameFileStatus Fail(GameFileStatus status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "Error on load\nUnable to find <what> %s\n": written to the release console
// and kept as the failure text; returns GAMEFILE_UNRESOLVED_NAME.
GameFileStatus Unresolved(const char* what, const char* name);

// The chunk readers of game_file_refs.cpp.
GameFileStatus VARI_Load(const GameFileChunk& chunk);
GameFileStatus FUNC_Load(const GameFileChunk& chunk);
GameFileStatus CODE_Normalise(const GameFileChunk& chunk);

}  // namespace gamefile_detail
