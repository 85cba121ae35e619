// libFuzzer target of the audio group file ("audiogroup<n>.dat"): its header
// and wave table, every entry checked against the file. Seeds:
// tests/runner/world/datafile/sound_chunk_test.cpp writes one
// (ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_world --gtest_filter='*AudioFuzz*').
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/audio/audio_group.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<WaveEntry> waves;
  if (AudioGroups_ParseFile(data, size, &waves)) {
    // Every entry lies inside the input: touch its first and last byte.
    volatile uint8_t sink = 0;
    for (const WaveEntry& w : waves)
      if (w.data != nullptr && w.size > 0) sink = static_cast<uint8_t>(sink + w.data[0] + w.data[w.size - 1]);
  }
  return 0;
}
