// libFuzzer target of the game data file loader: every input goes through
// both load passes. The corpus starts from files the data-file writer makes
// (tests/runner/world/datafile/datafile_fuzz_replay_test.cpp replays them and
// their mutations through the same GameFile_CheckBytes).
#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/game_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameFile_CheckBytes(data, size);
  return 0;
}
