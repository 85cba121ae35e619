// libFuzzer target of the Ogg Vorbis decoder over bytes in memory: open,
// stream info, decoding (at most 4 MiB of samples), a seek to the start.
// Seeds: tests/runner/audio/ogg_stream_test.cpp writes one
// (ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_audio --gtest_filter='*OggFuzz*').
#include <cstddef>
#include <cstdint>

#include "runner/audio/ogg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= 0x7FFFFFFFu) Ogg_CheckBytes(data, static_cast<uint32_t>(size), 4 << 20);
  return 0;
}
