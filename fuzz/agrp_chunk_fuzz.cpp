// libFuzzer target of the audio-group table: the input is an 8-byte head
// (the AGRP payload's offset and length) followed by a data file image, read
// by the game file's loader under its load budget. Seeds:
// tests/runner/world/datafile/sound_chunk_test.cpp writes one
// (ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_world --gtest_filter='*AudioFuzz*').
#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/chunk_sond.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AudioGroups_CheckChunkBytes(data, size);
  return 0;
}
