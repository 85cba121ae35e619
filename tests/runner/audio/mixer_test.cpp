// The mixer through the test device: panned tones, ends of playback, distance
// models, the panning table, gain ramps, and filters and delays on buses.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "audio_test_support.h"
#include "runner/audio/audio_effect_structs.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"

namespace zqtest {
namespace {

using MixerTest = AudioFixture;

struct PanCase {
  const char* what;
  float x, y, z;
  double left, right;
};

TEST_F(MixerTest, MonoSineIsPannedByTheTableWithinOneStep) {
  // The table below faces -z, the layer's own default; the engine's start
  // turns the listener to face +z.
  const float facing[6] = {0, 0, -1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, facing);
  const std::vector<int16_t> tone = Sine16(440.0, 4800);
  const PanCase cases[] = {
      {"at the listener", 0, 0, 0, 0.70710677, 0.70710677},
      {"ahead right", 3, 0, -3, std::cos(3 * M_PI / 8), std::sin(3 * M_PI / 8)},
      {"right", 5, 0, 0, 0.0, 1.0},
      {"left", -5, 0, 0, 1.0, 0.0},
  };
  for (const PanCase& c : cases) {
    const uint32_t s = Play(AL_FORMAT_MONO16, tone.data(), static_cast<int32_t>(tone.size() * 2));
    alSource3f(s, AL_POSITION, c.x, c.y, c.z);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);  // no distance attenuation
    const auto* out = reinterpret_cast<const int16_t*>(Device()->Render(1024));
    for (int32_t i = 0; i < 1024; ++i) {
      const double v = tone[i] / 32768.0;
      ASSERT_NEAR(out[i * 2], std::trunc(v * c.left * 32768.0), 1.0) << c.what << " frame " << i;
      ASSERT_NEAR(out[i * 2 + 1], std::trunc(v * c.right * 32768.0), 1.0) << c.what << " frame " << i;
    }
    alSourceStop(s);
  }
}

struct Raised {
  int32_t map;
  int32_t subtype;
};
std::vector<Raised> g_raised;
void Record(int32_t map, int32_t subtype) { g_raised.push_back({map, subtype}); }

double MapNumber(int32_t handle, const char* key) {
  CDS_Map* map = DsMap_Get(handle);
  RValue k = String(key);
  DsPair* pair = map != nullptr ? map->Find(&k) : nullptr;
  RValue_Free(&k);
  return pair != nullptr ? RValue_AsReal(&pair->value) : -1.0;
}

TEST_F(MixerTest, ShortBufferEndsInTheSecondBlockWithOneReport) {
  std::vector<int16_t> half(100, 16384);
  const uint32_t s = Play(AL_FORMAT_MONO16, half.data(), 200);
  alSourcei(s, AL_DIRECT, 1);
  EndOfPlayback().Add(s, 400001, 7);
  g_raised.clear();
  Audio_SetAsyncEventHook(&Record);

  const auto* out = reinterpret_cast<const int16_t*>(Device()->Render(64));
  EXPECT_EQ(State(s), AL_PLAYING);
  EXPECT_EQ(out[0], 16384);
  out = reinterpret_cast<const int16_t*>(Device()->Render(64));
  EXPECT_EQ(State(s), AL_STOPPED);
  EXPECT_EQ(out[34 * 2], 16384) << "frames 64..98 play";
  EXPECT_EQ(out[35 * 2], 0) << "the move past the last frame is not mixed";
  EXPECT_EQ(out[63 * 2 + 1], 0);
  Device()->Render(64);  // a stopped source reports nothing more

  Audio_Tick();
  Audio_Tick();
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].subtype, 80);
  EXPECT_EQ(MapNumber(g_raised[0].map, "sound_id"), 400001.0);
  EXPECT_EQ(MapNumber(g_raised[0].map, "asset_id"), 7.0);
  EXPECT_EQ(MapNumber(g_raised[0].map, "was_stopped"), 0.0);
  Audio_SetAsyncEventHook(nullptr);
}

TEST_F(MixerTest, HardStopReportsOnceAsStoppedAndStopAllEndsEveryPending) {
  g_raised.clear();
  Audio_SetAsyncEventHook(&Record);
  EndOfPlayback().Add(5, 400010, 1);
  EndOfPlayback().MarkStopped(5);
  const uint32_t five = 5;
  EndOfPlayback().ReportEnded(&five, 1);  // no further pending record
  EndOfPlayback().ReportEnded(&five, 1);
  EndOfPlayback().Add(6, 400011, 2);
  EndOfPlayback().Add(6, 400012, 2);
  const uint32_t six[] = {6, 6};
  EndOfPlayback().ReportEnded(six, 2);
  const uint32_t unknown = 99;
  EndOfPlayback().ReportEnded(&unknown, 1);
  EndOfPlayback().Drain();
  ASSERT_EQ(g_raised.size(), 3u);
  EXPECT_EQ(MapNumber(g_raised[0].map, "was_stopped"), 1.0);
  EXPECT_EQ(MapNumber(g_raised[1].map, "sound_id"), 400011.0) << "start order";
  EXPECT_EQ(MapNumber(g_raised[2].map, "sound_id"), 400012.0);

  EndOfPlayback().Add(7, 400020, 3);
  EndOfPlayback().StopAll();
  EndOfPlayback().Drain();
  ASSERT_EQ(g_raised.size(), 4u);
  EXPECT_EQ(MapNumber(g_raised[3].map, "was_stopped"), 1.0);
  Audio_SetAsyncEventHook(nullptr);
}

TEST(MixerModels, DistanceModelsAtTheirDistances) {
  const float big = 3.4028235e38f;
  struct Case {
    const char* what;
    int32_t model;
    float d, ref, max, rolloff;
    double expected;
  } cases[] = {
      {"inverse clamped, inside ref", AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1, 10, 1, 1.0},
      {"inverse clamped, at 2", AL_INVERSE_DISTANCE_CLAMPED, 2, 1, 10, 1, 0.5},
      {"inverse clamped, past max", AL_INVERSE_DISTANCE_CLAMPED, 20, 1, 10, 1, 0.1},
      {"inverse", AL_INVERSE_DISTANCE, 3, 1, big, 1, 1.0 / 3.0},
      {"linear clamped", AL_LINEAR_DISTANCE_CLAMPED, 6, 1, 11, 1, 0.5},
      {"linear past max", AL_LINEAR_DISTANCE, 20, 1, 11, 1, 0.0},
      {"exponent", AL_EXPONENT_DISTANCE, 4, 1, big, 1, 0.25},
      {"exponent clamped", AL_EXPONENT_DISTANCE_CLAMPED, 40, 1, 10, 2, 0.01},
      {"inverse exponent", AL_INVERSE_EXPONENT_DISTANCE, 5, 1, 10, 1, std::pow(0.5 / 0.9, 0.5) * 0.2},
      {"exponent exponent", AL_EXPONENT_EXPONENT_DISTANCE, 5, 1, 10, 1, std::pow(0.5 / 0.9, 0.5) * 0.2},
      {"ref above max, inverse clamped", AL_INVERSE_DISTANCE_CLAMPED, 5, 20, 10, 1, 1.0},
      {"ref above max, linear clamped", AL_LINEAR_DISTANCE_CLAMPED, 5, 20, 10, 1, 1.0},
      {"ref above max, exponent clamped", AL_EXPONENT_DISTANCE_CLAMPED, 5, 20, 10, 1, 1.0},
      {"no model", 0, 5, 1, 10, 1, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Mixer_Attenuation(c.model, c.d, c.ref, c.max, c.rolloff), c.expected, 1e-6) << c.what;
  }
}

TEST(MixerModels, PanningPositionsAndTables) {
  EXPECT_EQ(PanningLUT_Position(5, 0), 0) << "ahead";
  EXPECT_EQ(PanningLUT_Position(0, 5), 128) << "right";
  EXPECT_EQ(PanningLUT_Position(-5, 0), 256) << "behind";
  EXPECT_EQ(PanningLUT_Position(0, -5), 384) << "left";
  EXPECT_EQ(PanningLUT_Position(1, 1), 64);

  ALCdevice_test stereo(AL_FORMAT_STEREO16, 48000);
  InitPanning(&stereo);
  ASSERT_EQ(stereo.speakerCount, 2);
  const float* p = stereo.panning[0];
  EXPECT_NEAR(p[SPEAKER_FRONT_LEFT], 0.70710677f, 1e-6);
  EXPECT_NEAR(p[SPEAKER_FRONT_RIGHT], 0.70710677f, 1e-6);
  EXPECT_NEAR(stereo.panning[128][SPEAKER_FRONT_RIGHT], 1.0f, 1e-6);
  EXPECT_NEAR(stereo.panning[128][SPEAKER_FRONT_LEFT], 0.0f, 1e-6);
  EXPECT_NEAR(stereo.panning[384][SPEAKER_FRONT_LEFT], 1.0f, 1e-6);
  EXPECT_NEAR(stereo.panning[256][SPEAKER_FRONT_LEFT], 0.70710677f, 1e-6);
  EXPECT_NEAR(stereo.panning[256][SPEAKER_FRONT_RIGHT], 0.70710677f, 1e-6);

  ALCdevice_test mono(AL_FORMAT_MONO16, 48000);
  InitPanning(&mono);
  for (int32_t k = 0; k < kPanningEntries; k += 37) EXPECT_EQ(mono.panning[k][SPEAKER_FRONT_CENTER], 1.0f);

  ALCdevice_test quad(AL_FORMAT_QUAD16, 48000);
  InitPanning(&quad);
  EXPECT_NEAR(quad.panning[0][SPEAKER_FRONT_LEFT], 0.70710677f, 1e-6);
  EXPECT_NEAR(quad.panning[0][SPEAKER_FRONT_RIGHT], 0.70710677f, 1e-6);
  const int32_t quadOrder[] = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT};
  EXPECT_TRUE(std::equal(quadOrder, quadOrder + 4, quad.speakerMap));

  for (int32_t format : {AL_FORMAT_51CHN16, AL_FORMAT_61CHN16, AL_FORMAT_71CHN16}) {
    ALCdevice_test surround(format, 48000);
    InitPanning(&surround);
    float lfe = 0.0f;
    for (const auto& row : surround.panning) lfe += row[SPEAKER_LOW_FREQUENCY];
    EXPECT_EQ(lfe, 0.0f) << std::hex << format;
    EXPECT_EQ(surround.speakerMap[3], SPEAKER_LOW_FREQUENCY);
  }
}

TEST(MixerModels, SpeakerArrangementOverridesAndRejects) {
  float angles[2] = {-1.5707964f, 1.5707964f};
  int32_t map[2] = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT};
  SetSpeakerArrangement("layout", "fl=-60, fr = 60", angles, map, 2);
  EXPECT_NEAR(angles[0], -60 * 3.1415927f / 180, 1e-6);
  EXPECT_NEAR(angles[1], 60 * 3.1415927f / 180, 1e-6);

  float kept[2] = {-1.5707964f, 1.5707964f};
  SetSpeakerArrangement("layout", "fl=200,xx=10", kept, map, 2);
  EXPECT_EQ(kept[0], -1.5707964f) << "an angle outside -180..180 changes nothing";

  float swapped[2] = {-1.5707964f, 1.5707964f};
  int32_t order[2] = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT};
  SetSpeakerArrangement("layout", "fl=120", swapped, order, 2);
  EXPECT_EQ(order[0], SPEAKER_FRONT_RIGHT) << "sorted by angle";
}

TEST_F(MixerTest, StereoSourceChannelsRampFromTheirOwnPreviousGain) {
  // On a mono output both source channels feed the one speaker; each must
  // fade from its own gain, not from where the other channel's ramp ended.
  Audio_Shutdown();
  Device_SetTestFormat(AL_FORMAT_MONO_FLOAT32, 48000);
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
  std::vector<float> both(2 * 400, 0.5f);
  const uint32_t s = Play(AL_FORMAT_STEREO_FLOAT32, both.data(), static_cast<int32_t>(both.size() * 4));
  alSourcei(s, AL_DIRECT, 1);
  const auto* out = reinterpret_cast<const float*>(Device()->Render(100));
  EXPECT_NEAR(out[10], 0.70710677f, 1e-5);
  alSourcef(s, AL_GAIN, 0.0f);
  out = reinterpret_cast<const float*>(Device()->Render(100));
  for (int32_t i : {0, 25, 50, 99}) EXPECT_NEAR(out[i], 0.70710677f * (1.0f - i / 100.0f), 1e-4) << "frame " << i;
  out = reinterpret_cast<const float*>(Device()->Render(100));
  EXPECT_EQ(out[0], 0.0f) << "after the ramp the gain is exactly the target";
}

// The magnitude of a second-order low-pass (cutoff fc, quality q) at hz.
double LowPassResponse(double fc, double q, double hz, double rate) {
  const double w0 = 2.0 * M_PI * fc / rate, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
  const double b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

double Rms(const float* samples, int32_t stride, int32_t from, int32_t to) {
  double sum = 0.0;
  for (int32_t i = from; i < to; ++i) sum += samples[i * stride] * samples[i * stride];
  return std::sqrt(sum / (to - from));
}

TEST_F(MixerTest, LowPassOnTheMainBusCutsAHighTone) {
  Audio_Shutdown();
  Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
  AudioEffectStruct* lpf = AudioEffectStruct_CreateByType(AUDIO_EFFECT_LPF2, nullptr);
  lpf->SetParam(1, 500.0f);
  lpf->SetParam(2, 1.0f);
  AudioBusManager_Get()->MainBus()->SetEffect(0, lpf);

  for (double hz : {100.0, 8000.0}) {
    const std::vector<float> tone = SineF(hz, 9600);
    const uint32_t s = Play(AL_FORMAT_MONO_FLOAT32, tone.data(), static_cast<int32_t>(tone.size() * 4));
    alSourcei(s, AL_DIRECT, 1);
    const auto* out = reinterpret_cast<const float*>(Device()->Render(9600));
    const double in = Rms(tone.data(), 1, 4800, 9600);
    const double expected = LowPassResponse(500.0, 1.0, hz, 48000.0);
    EXPECT_NEAR(Rms(out, 2, 4800, 9600) / in, expected, expected * 0.05) << hz << " Hz";
    if (hz > 1000) {
      EXPECT_LT(expected, 0.005) << "about -48 dB at four octaves above the cutoff";
    }
    alSourceStop(s);
  }
}

TEST_F(MixerTest, DelayOnABusEchoesAnImpulseAtItsTime) {
  Audio_Shutdown();
  Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
  AudioBusManager* manager = AudioBusManager_Get();
  AudioBus* bus = manager->CreateBus();
  int emitter = 0;
  manager->SetEmitterBus(&emitter, bus);
  AudioEffectStruct* delay = AudioEffectStruct_CreateByType(AUDIO_EFFECT_DELAY, nullptr);
  delay->SetParam(1, 0.1f);  // seconds
  delay->SetParam(2, 0.0f);  // one echo
  delay->SetParam(3, 1.0f);  // wet only
  bus->SetEffect(0, delay);

  std::vector<float> impulse(9600, 0.0f);
  impulse[0] = 1.0f;
  const uint32_t s = Play(AL_FORMAT_MONO_FLOAT32, impulse.data(), static_cast<int32_t>(impulse.size() * 4));
  alSourcei(s, AL_DIRECT, 1);
  alSourceSetBus(s, bus);
  const auto* out = reinterpret_cast<const float*>(Device()->Render(9600));
  int32_t peak = 0;
  for (int32_t i = 0; i < 9600; ++i) {
    if (std::fabs(out[i * 2]) > std::fabs(out[peak * 2])) peak = i;
  }
  EXPECT_NEAR(peak, 4800, 1) << "0.1 s at 48000 Hz";
  EXPECT_NEAR(out[peak * 2], 1.0f, 1e-5);
  EXPECT_EQ(out[0], 0.0f) << "no dry signal at mix 1";
}

}  // namespace
}  // namespace zqtest
