// libFuzzer target of the game data file loader: every input goes through
// both load passes with the world's and the graphics layer's chunk readers
// (texture pages, page entries, embedded images, backgrounds, texture
// groups). The corpus starts from files the data-file writer makes
// (tests/runner/graphics/datafile_graphics_fuzz_replay_test.cpp replays them
// and their mutations through the same Graphics_CheckDataFileBytes;
// tests/runner/world/datafile/datafile_fuzz_replay_test.cpp the world's own
// through GameFile_CheckBytes).
#include <cstddef>
#include <cstdint>

#include "runner/graphics/graphics_datafile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Graphics_CheckDataFileBytes(data, size);
  return 0;
}
