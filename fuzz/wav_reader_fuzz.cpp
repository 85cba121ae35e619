// libFuzzer target of the RIFF WAVE reader that makes a buffer of a wave
// image, on the silent test device. Seeds: tests/runner/audio/al_test.cpp
// writes one (ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_audio
// --gtest_filter='*WavFuzz*').
#include <cstddef>
#include <cstdint>

#include "runner/audio/al.h"
#include "runner/audio/audio_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Audio_Init(AUDIO_OUTPUT_TEST, false);
  if (!started || size > 0x7FFFFFFFu) return 0;
  uint32_t buffer = AL_CreateBufferFromWAV(data, static_cast<int32_t>(size));
  if (buffer != 0) alDeleteBuffers(1, &buffer);
  alGetError();
  return 0;
}
