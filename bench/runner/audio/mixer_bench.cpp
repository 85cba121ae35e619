// One second of 48 kHz stereo output from 64 looping voices spread around the
// listener, half on a bus with a low-pass and a reverb, half on a bus with a
// delay and a gain, rendered block by block through the test device (the
// same render and advance a sound card's callback runs). The time of one
// iteration is the mixing cost of one second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_device.h"
#include "runner/audio/audio_effect_structs.h"
#include "runner/audio/audio_engine.h"
#include "runner/core/main_thread.h"
#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/script/variable_names.h"

namespace {

constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr int kBlock = 1024;  // the frames the sound card asks for per callback

struct Scene {
  std::vector<std::vector<int16_t>> samples;
  std::vector<uint32_t> sources;
  ALCdevice_test* device = nullptr;

  Scene() {
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    ArrayOwner_Set(0);
    Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, kRate);
    if (!Audio_Init(AUDIO_OUTPUT_TEST, false)) {
      std::fprintf(stderr, "the audio engine did not start\n");
      std::abort();
    }
    device = static_cast<ALCdevice_test*>(alcGetCurrentContext()->device);

    AudioBusManager* manager = AudioBusManager_Get();
    AudioBus* filtered = manager->CreateBus();
    AudioBus* echoed = manager->CreateBus();
    static int emitters[2];
    manager->SetEmitterBus(&emitters[0], filtered);
    manager->SetEmitterBus(&emitters[1], echoed);
    AudioEffectStruct* lowPass = AudioEffectStruct_CreateByType(AUDIO_EFFECT_LPF2, nullptr);
    lowPass->SetParam(1, 2000.0f);
    filtered->SetEffect(0, lowPass);
    filtered->SetEffect(1, AudioEffectStruct_CreateByType(AUDIO_EFFECT_REVERB1, nullptr));
    echoed->SetEffect(0, AudioEffectStruct_CreateByType(AUDIO_EFFECT_DELAY, nullptr));
    echoed->SetEffect(1, AudioEffectStruct_CreateByType(AUDIO_EFFECT_GAIN, nullptr));

    // Mono 16-bit tones at 44100 Hz, so every voice resamples; a quarter are
    // stereo. Each loops and sits in its own direction and distance.
    samples.resize(kVoices);
    sources.resize(kVoices);
    for (int v = 0; v < kVoices; ++v) {
      const bool stereo = v % 4 == 3;
      const int channels = stereo ? 2 : 1;
      const int frames = 44100 / 2 + v * 97;
      std::vector<int16_t>& s = samples[v];
      s.resize(static_cast<size_t>(frames) * channels);
      const double hz = 110.0 + 17.0 * v;
      for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
          s[static_cast<size_t>(i) * channels + c] =
              static_cast<int16_t>(6000.0 * std::sin(2.0 * M_PI * hz * (i + 31 * c) / 44100.0));
        }
      }
      uint32_t buffer = 0;
      alGenBuffers(1, &buffer);
      alBufferData(buffer, stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, s.data(),
                   static_cast<int32_t>(s.size() * sizeof(int16_t)), 44100);
      alGenSources(1, &sources[v]);
      alSourcei(sources[v], AL_BUFFER, static_cast<int32_t>(buffer));
      alSourcei(sources[v], AL_LOOPING, 1);
      const double angle = 2.0 * M_PI * v / kVoices;
      const float distance = 1.0f + static_cast<float>(v % 8);
      alSource3f(sources[v], AL_POSITION, distance * static_cast<float>(std::sin(angle)), 0.0f,
                 -distance * static_cast<float>(std::cos(angle)));
      alSource3f(sources[v], AL_VELOCITY, static_cast<float>(v % 5) - 2.0f, 0.0f, 0.0f);  // doppler
      alSourcef(sources[v], AL_PITCH, 0.9f + 0.005f * static_cast<float>(v % 40));
      alSourceSetBus(sources[v], v % 2 == 0 ? filtered : echoed);
      alSourcePlay(sources[v]);
    }
    if (alGetError() != AL_NO_ERROR) {
      std::fprintf(stderr, "setting up the voices failed\n");
      std::abort();
    }
  }

  // One second of output; the peak of the last block, to check it was mixed.
  float RenderOneSecond() {
    int done = 0;
    const float* out = nullptr;
    int frames = 0;
    while (done < kRate) {
      frames = kRate - done < kBlock ? kRate - done : kBlock;
      out = reinterpret_cast<const float*>(device->Render(frames));
      done += frames;
    }
    float peak = 0.0f;
    for (int i = 0; i < frames * 2; ++i) peak = std::fmax(peak, std::fabs(out[i]));
    return peak;
  }

  int Playing() const {
    int playing = 0;
    for (uint32_t s : sources) {
      int32_t state = 0;
      alGetSourcei(s, AL_SOURCE_STATE, &state);
      playing += state == AL_PLAYING ? 1 : 0;
    }
    return playing;
  }
};

void BM_Mix64VoicesOnTwoEffectBuses(benchmark::State& state) {
  static Scene* scene = new Scene();  // lives to the process exit
  scene->RenderOneSecond();           // the effects' first blocks are not timed
  float peak = 0.0f;
  for (auto _ : state) {
    peak = scene->RenderOneSecond();
    benchmark::DoNotOptimize(peak);
  }
  // A run that mixed nothing, or lost voices, is an error, not a fast result.
  if (!(peak > 0.01f) || scene->Playing() != kVoices) {
    state.SkipWithError("the voices were not mixed");
    return;
  }
  state.counters["voices"] = kVoices;
}
BENCHMARK(BM_Mix64VoicesOnTwoEffectBuses)->Unit(benchmark::kMillisecond);

}  // namespace
