// libFuzzer target of the game data file loader: every input goes through
// both load passes with the world's, the graphics layer's (texture pages,
// page entries, embedded images, backgrounds, texture groups) and the asset
// tables' (sprites, sequences, animation curves, languages) chunk readers. The corpus starts from files
// the data-file writer makes
// (tests/runner/graphics/datafile_graphics_fuzz_replay_test.cpp replays them
// and their mutations through Graphics_CheckDataFileBytes,
// tests/runner/assets/sprite_chunk_fuzz_replay_test.cpp the sprites' and
// language_chunk_test.cpp the languages' and sequence_chunk_test.cpp the
// sequences' and curves' through the same
// Assets_CheckDataFileBytes;
// tests/runner/world/datafile/datafile_fuzz_replay_test.cpp the world's own
// through GameFile_CheckBytes).
#include <cstddef>
#include <cstdint>

#include "runner/assets/assets_datafile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Assets_CheckDataFileBytes(data, size);
  return 0;
}
