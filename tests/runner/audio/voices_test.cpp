// Voices on the test device: ids, stealing by priority, the soft stop's tick
// count and its ended event, fades, emitter falloff against hand-computed
// gains, and loop points and track positions on a buffered sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "audio_test_support.h"
#include "runner/audio/audio_tick.h"
#include "runner/audio/emitters.h"
#include "runner/audio/playback_queries.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

constexpr int32_t kRate = 48000;

// A mono 16-bit RIFF WAVE image of a constant level.
std::vector<uint8_t> Wave(int32_t frames, int16_t level = 8000) {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto u32 = [&put](uint32_t v) { put(&v, 4); };
  auto u16 = [&put](uint16_t v) { put(&v, 2); };
  const uint32_t bytes = static_cast<uint32_t>(frames) * 2;
  put("RIFF", 4);
  u32(36 + bytes);
  put("WAVE", 4);
  put("fmt ", 4);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  put("data", 4);
  u32(bytes);
  for (int32_t i = 0; i < frames; ++i) put(&level, 2);
  return out;
}

struct Event {
  int32_t subtype;
  double soundId;
  double assetId;
  double wasStopped;
};
std::vector<Event> g_events;

double MapNumber(int32_t map, const char* key) {
  CDS_Map* m = DsMap_Get(map);
  if (m == nullptr) return -1.0;
  RValue k;
  RValue_InitString(&k, key);
  DsPair* p = m->Find(&k);
  RValue_Free(&k);
  return p != nullptr ? RValue_AsReal(&p->value) : -1.0;
}

void CaptureEvent(int32_t map, int32_t subtype) {
  g_events.push_back({subtype, MapNumber(map, "sound_id"), MapNumber(map, "asset_id"), MapNumber(map, "was_stopped")});
}

// Streamed sounds need the streaming engine; this one only says it started.
int32_t PretendStreamPlay(cAudio_Sound*, CNoise*) { return 0; }
void PretendStreamStop(CNoise* v) { Audio_ReleaseVoice(v); }

struct VoiceFixture : zqtest::AudioFixture {
  std::vector<uint8_t> oneSecond = Wave(kRate);

  void SetUp() override {
    zqtest::AudioFixture::SetUp();
    g_events.clear();
    Audio_SetAsyncEventHook(&CaptureEvent);
    Audio_StreamHooks().play = &PretendStreamPlay;
    Audio_StreamHooks().stop = &PretendStreamStop;
    // Sound 0 a buffered second, 1 an empty slot, 2 streamed from a file.
    std::vector<SoundAssetEntry> entries(3);
    entries[0] = {true, "sndTone", 0, "", 1.0f, 0, 0};
    entries[2] = {true, "sndMusic", 1, "music.ogg", 1.0f, 0, 1};
    Audio_Load(entries);
    Audio_WAVs({{oneSecond.data(), static_cast<uint32_t>(oneSecond.size())}, {oneSecond.data(), 4}}, 0);
    Audio_PrepareSounds();
  }
  void TearDown() override {
    Audio_StreamHooks() = AudioStreamHooks{};
    zqtest::AudioFixture::TearDown();
    Audio_SetAsyncEventHook(nullptr);
  }
  static int32_t Play(int32_t sound, float priority) { return Audio_PlaySound(PlayRequest_Init(sound, priority, false)); }
};

TEST_F(VoiceFixture, FirstVoiceIdsCountUpEvenWhenAStartFails) {
  EXPECT_EQ(Play(0, 1), 400001);
  EXPECT_EQ(Play(1, 1), -1);  // an empty slot: refused before a voice is taken
  EXPECT_EQ(Play(0, 1), 400002);
  EXPECT_TRUE(Audio_IsPlaying(400001));
  EXPECT_TRUE(Audio_IsPlaying(0));
  EXPECT_EQ(Audio_GetName(400002), "sndTone");
  EXPECT_EQ(Audio_GetName(123456), "<undefined>");
  EXPECT_DOUBLE_EQ(Audio_GetLength(0), 1.0);
}

// Fills all 128 voices: `streamed` of them (from index 0) play the streamed
// sound, the rest the buffered one, with the priorities given per index
// (the last value repeats).
struct StealCase {
  const char* what;
  std::vector<float> priorities;
  int32_t streamed;
  float newPriority;
  int32_t newSound;
  int32_t stolenIndex;  // -1: the play fails
};

TEST_F(VoiceFixture, StealingFollowsPriorityAndNeverTakesAStreamForAPlainSound) {
  const StealCase cases[] = {
      {"equal priority fails", {5}, 0, 5, 0, -1},
      {"higher takes the first of the lowest", {5}, 0, 6, 0, 0},
      {"lowest strictly below wins", {5, 3, 4, 3}, 0, 6, 0, 1},
      {"a plain sound skips streamed voices", {1, 1, 5}, 2, 6, 0, 2},
      {"a streamed sound may take a streamed voice", {1, 1, 5}, 2, 6, 2, 0},
      {"nothing lower at all", {9}, 0, 2, 0, -1},
  };
  for (const StealCase& c : cases) {
    SCOPED_TRACE(c.what);
    Audio_SetChannelCount(127);  // m = 127 + 127 % 4 = 130: a fresh table...
    Audio_SetChannelCount(128);  // ...and back to 128 voices
    ASSERT_EQ(Audio_VoiceLimit(), 128);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 128; ++i) {
      const float p = c.priorities[std::min<size_t>(i, c.priorities.size() - 1)];
      ids.push_back(Play(i < c.streamed ? 2 : 0, p));
      ASSERT_GT(ids.back(), 0);
    }
    const int32_t id = Play(c.newSound, c.newPriority);
    if (c.stolenIndex < 0) {
      EXPECT_EQ(id, -1);
      for (int32_t old : ids) EXPECT_TRUE(Audio_IsPlaying(old));
      continue;
    }
    ASSERT_GT(id, 0);
    EXPECT_EQ(Audio_FindVoice(id), Audio_VoiceAt(c.stolenIndex));
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(Audio_IsPlaying(ids[i]), static_cast<int32_t>(i) != c.stolenIndex) << i;
  }
}

TEST_F(VoiceFixture, SoftStopEndsTwoTicksLaterAndRaisesOneStoppedEvent) {
  const int32_t id = Play(0, 1);
  const uint32_t source = Audio_FindVoice(id)->Source();
  Audio_Tick();
  Audio_StopSound(id);
  EXPECT_FALSE(Audio_IsPlaying(id));  // at once, for the scripts
  EXPECT_EQ(State(source), AL_PLAYING);
  Audio_Tick();  // t + 1: still sounding, silently
  EXPECT_EQ(State(source), AL_PLAYING);
  {
    ALCcontext_struct* c = alcGetCurrentContext();
    std::lock_guard<Mutex> lock(c->lock);
    EXPECT_EQ(AL_FindSource(c, source)->gain, 0.0f);
  }
  Audio_Tick();  // t + 2: the hard stop
  EXPECT_EQ(State(source), AL_STOPPED);
  EXPECT_FALSE(Audio_VoiceAt(0)->isActive);
  Audio_Tick();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].subtype, kAsyncAudioPlaybackEnded);
  EXPECT_EQ(g_events[0].soundId, id);
  EXPECT_EQ(g_events[0].assetId, 0);
  EXPECT_EQ(g_events[0].wasStopped, 1);
}

TEST(GainRampTest, FadesLinearlyAndSettlesOnTheTarget) {
  GainRamp g;
  g.Init(1.0f);
  g.Set(0.5f, 1000, 1'000'000);
  struct Step {
    int64_t now;
    float expect;
  } steps[] = {{1'000'000, 1.0f}, {1'250'000, 0.875f}, {1'500'000, 0.75f}, {1'999'999, 0.5000005f}, {2'000'000, 0.5f}, {9'000'000, 0.5f}};
  for (const Step& s : steps) {
    g.Update(s.now);
    EXPECT_NEAR(g.current, s.expect, 1e-5f) << s.now;
  }
  g.Set(0.2f, 0, 9'000'000);  // no time: at once
  EXPECT_EQ(g.current, 0.2f);
}

// The gain the mixer gives a source on an emitter at distance d from the
// listener, with every other factor 1.
float MixedGain(uint32_t source) {
  ALCcontext_struct* c = alcGetCurrentContext();
  std::lock_guard<Mutex> lock(c->lock);
  const ALsource* s = AL_FindSource(c, source);
  MixParams params;
  Mixer_CalcSourceParams(s, c, c->device, s->gain, &params, false);
  return params.gains[0];
}

TEST_F(VoiceFixture, EmitterFalloffMatchesHandComputedGains) {
  struct Case {
    int32_t model;
    float distance, ref, max, factor;
    float expect;
  } cases[] = {
      {0, 500, 100, 1000, 1, 1.0f},                       // none
      {1, 300, 100, 1000, 1, 100.0f / 300.0f},            // inverse: ref / (ref + f (d - ref))
      {1, 300, 100, 1000, 2, 100.0f / 500.0f},
      {2, 2000, 100, 1000, 1, 100.0f / 1000.0f},          // clamped at max
      {2, 50, 100, 1000, 1, 1.0f},                        // clamped at ref
      {3, 550, 100, 1000, 1, 0.5f},                       // linear: 1 - f (d - ref) / (max - ref)
      {4, 2000, 100, 1000, 1, 0.0f},
      {5, 400, 100, 1000, 1, 0.25f},                      // exponent: (d / ref) ^ -f
      {6, 400, 100, 1000, 2, 1.0f / 16.0f},
      {9, 500, 100, 1000, 1, 1.0f},                       // unknown: no attenuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Audio_SetFalloffModel(c.model);
    const int32_t e = Audio_EmitterCreate();
    Audio_EmitterPosition(e, c.distance, 0, 0);
    Audio_EmitterFalloff(e, c.ref, c.max, c.factor);
    const int32_t id = Audio_PlaySound(PlayRequest_InitOnEmitter(e, 0, false, 1));
    ASSERT_GT(id, 0);
    EXPECT_NEAR(MixedGain(Audio_FindVoice(id)->Source()), c.expect, 1e-5f);
    Audio_StopVoice(Audio_FindVoice(id), true);
    Audio_EmitterFree(e);
  }
}

TEST_F(VoiceFixture, EmitterMovesItsVoicesAtTheNextTickAndDropsEndedOnes) {
  const int32_t e = Audio_EmitterCreate();
  const int32_t id = Audio_PlaySound(PlayRequest_InitOnEmitter(e, 0, false, 1));
  CNoise* v = Audio_FindVoice(id);
  Audio_EmitterPosition(e, 10, 20, 30);
  auto x = [v] {
    ALCcontext_struct* c = alcGetCurrentContext();
    std::lock_guard<Mutex> lock(c->lock);
    return AL_FindSource(c, v->Source())->position[0];
  };
  EXPECT_EQ(x(), 0.0f);  // not at once
  Audio_Tick();
  EXPECT_EQ(x(), 10.0f);
  alSourceStop(v->Source());  // the sound ran out
  Audio_Tick();
  EXPECT_EQ(v->emitter, nullptr);
  EXPECT_FALSE(v->isActive);
  EXPECT_EQ(Audio_EmitterAt(e)->voices[0], nullptr);
}

TEST_F(VoiceFixture, LoopPointsAndTrackPositionOnABufferedSound) {
  Audio_SetLoopEnd(0, 0.5);
  Audio_SetLoopStart(0, 0.75);  // capped at the loop end
  EXPECT_DOUBLE_EQ(Audio_GetLoopStart(0), 0.5);
  Audio_SetLoopStart(0, 0.25);
  Audio_SetLoopEnd(0, 0.1);  // below the loop start: the loop start
  EXPECT_DOUBLE_EQ(Audio_GetLoopEnd(0), 0.25);
  Audio_SetLoopEnd(0, 0.5);
  Audio_SetTrackPosition(0, 2.0f);  // beyond the length: unchanged
  EXPECT_EQ(Audio_GetTrackPosition(0), 0.0);
  Audio_SetTrackPosition(0, 0.125f);
  EXPECT_EQ(Audio_GetTrackPosition(0), 0.125);

  PlayRequest r = PlayRequest_Init(0, 1, true);
  const int32_t id = Audio_PlaySound(r);  // starts at the asset's position
  ASSERT_GT(id, 0);
  EXPECT_NEAR(Audio_GetTrackPosition(id), 0.125, 1e-4);
  EXPECT_TRUE(Audio_GetLoop(id));
  EXPECT_FALSE(Audio_GetLoop(0));
  EXPECT_DOUBLE_EQ(Audio_GetLoopStart(id), 0.25);
  EXPECT_DOUBLE_EQ(Audio_GetLoopEnd(id), 0.5);

  Device()->Render(kRate / 10);  // 0.1 s on
  EXPECT_NEAR(Audio_GetTrackPosition(id), 0.225, 1e-3);
  Audio_SetTrackPosition(id, 0.45f);
  Device()->Render(kRate / 10);  // past the loop end: wraps to 0.25 + 0.05
  EXPECT_NEAR(Audio_GetTrackPosition(id), 0.30, 1e-3);

  Audio_SetLoop(id, false);
  EXPECT_FALSE(Audio_GetLoop(id));
  Audio_PauseSound(id);
  EXPECT_TRUE(Audio_IsPaused(id));
  EXPECT_TRUE(Audio_IsPlaying(id));  // paused counts as playing
}

TEST_F(VoiceFixture, GainAndPitchChains) {
  const int32_t e = Audio_EmitterCreate();
  Audio_EmitterGain(e, 0.5f);
  Audio_EmitterPitch(e, 2.0f);
  Audio_EmitterPitch(e, -1.0f);  // ignored
  const int32_t id = Audio_PlaySound(PlayRequest_InitOnEmitter(e, 0, false, 1));
  Audio_SetGain(id, 0.5f, 0);
  Audio_SetGain(0, 0.8f, 0);
  CNoise* v = Audio_FindVoice(id);
  EXPECT_FLOAT_EQ(v->GetEffectiveGain(), 0.5f * 0.8f * 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.8f);  // the sound's own, not the voice's
  Audio_SetPitch(0, 1000.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(0), 256.0f);
  Audio_SetPitch(id, 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(id), 0.0039f);
  EXPECT_FLOAT_EQ(v->GetEffectivePitch(), 256.0f * 0.0039f * 2.0f);
  Audio_SetGain(id, -1.0f, 0);
  EXPECT_EQ(Audio_GetGain(id), 0.0f);
}

TEST_F(VoiceFixture, EmittersReuseFreedSlotsAndGrowByEight) {
  EXPECT_EQ(Audio_EmitterCreate(), 0);
  EXPECT_EQ(Audio_EmitterCreate(), 1);
  EXPECT_EQ(Audio_EmitterCreate(), 2);
  Audio_EmitterPosition(1, 5, 5, 5);
  Audio_EmitterFree(1);
  EXPECT_FALSE(Audio_EmitterExists(1));
  EXPECT_EQ(Audio_EmitterCreate(), 1);
  float at[3];
  Audio_EmitterGetPosition(1, at);
  EXPECT_EQ(at[0], 0.0f);  // reset
  for (int32_t i = 3; i < 9; ++i) EXPECT_EQ(Audio_EmitterCreate(), i);
  const EmitterCounts counts = Audio_CountEmitters();
  EXPECT_EQ(counts.used, 9);
  EXPECT_EQ(counts.last, 8);
  EXPECT_EQ(counts.size, 16);
}

}  // namespace
