// Shared set-up of the audio tests: the engine on the test device (rendering
// only when asked) over a script runtime, and tone makers.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_device.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/mixer.h"
#include "runner/script/test_support.h"

namespace zqtest {

struct AudioFixture : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
    alGetError();
  }
  void TearDown() override {
    Audio_Shutdown();
    Device_SetTestFormat(AL_FORMAT_STEREO16, 48000);
    ScriptRuntimeFixture::TearDown();
  }
  static ALCdevice_test* Device() { return static_cast<ALCdevice_test*>(alcGetCurrentContext()->device); }
  // A playing source over a buffer of the samples (which must outlive it).
  static uint32_t Play(int32_t format, const void* data, int32_t bytes, int32_t rate = 48000) {
    uint32_t buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, format, data, bytes, rate);
    alGenSources(1, &source);
    alSourceQueueBuffers(source, 1, &buffer);
    alSourcePlay(source);
    return source;
  }
  static int32_t State(uint32_t source) {
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
  }
};

inline std::vector<int16_t> Sine16(double hz, int32_t frames, int32_t rate = 48000, double amplitude = 0.8) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) s[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
  return s;
}

inline std::vector<float> SineF(double hz, int32_t frames, int32_t rate = 48000) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) s[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / rate));
  return s;
}

}  // namespace zqtest
