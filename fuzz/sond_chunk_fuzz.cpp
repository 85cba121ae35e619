// libFuzzer target of the sound chunks: the input is a 16-byte head (the
// SOND payload's offset and length, then the AUDO payload's) followed by a
// data file image, read by the same loaders as a game file and under the
// same load budget. Seeds: tests/runner/world/datafile/sound_chunk_test.cpp
// writes one (ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_world
// --gtest_filter='*SoundFuzz*').
#include <cstddef>
#include <cstdint>

#include "runner/audio/sound_assets.h"
#include "runner/world/datafile/chunk_sond.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sounds_CheckChunkBytes(data, size);
  Audio_ClearSounds();
  return 0;
}
