// Effects and buses: parameter clamping, the equaliser's bands, the output of
// the reverb, tremolo, bitcrusher and delay on known input, the "effects"
// member of a bus and its errors, and a bypassed main bus.
#include <cmath>
#include <string>

#include "audio_test_support.h"
#include "runner/audio/audio_effect_structs.h"
#include "runner/script/variables.h"
#include "runner/script/variable_names.h"

namespace zqtest {
namespace {

struct EffectsTest : AudioFixture {
  void SetUp() override {
    Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
    AudioFixture::SetUp();
  }
  // The DSP instance of a struct placed on a bus slot of its own.
  template <typename T>
  static T* Placed(AudioEffectStruct* effect) {
    AudioBus* bus = AudioBusManager_Get()->CreateBus();
    bus->SetEffect(0, effect);
    return static_cast<T*>(bus->slots[0].instance.get());
  }
};

TEST_F(EffectsTest, ParametersAreClampedIntoTheirRows) {
  struct Case {
    const char* what;
    int32_t type, row;
    float value, stored;
  } cases[] = {
      {"bitcrusher factor floors", AUDIO_EFFECT_BITCRUSHER, 2, 7.9f, 7.0f},
      {"bitcrusher resolution", AUDIO_EFFECT_BITCRUSHER, 3, 40.0f, 16.0f},
      {"bitcrusher factor below 1", AUDIO_EFFECT_BITCRUSHER, 2, 0.0f, 1.0f},
      {"delay time", AUDIO_EFFECT_DELAY, 1, 9.0f, 5.0f},
      {"gain below 0", AUDIO_EFFECT_GAIN, 1, -1.0f, 0.0f},
      {"tremolo shape floors", AUDIO_EFFECT_TREMOLO, 4, 3.7f, 3.0f},
      {"low-pass cutoff, held at half of 48000", AUDIO_EFFECT_LPF2, 1, 30000.0f, 20000.0f},
      {"high-pass cutoff below 10", AUDIO_EFFECT_HPF2, 1, 2.0f, 10.0f},
      {"peak gain floor", AUDIO_EFFECT_PEAKEQ, 3, 0.0f, 0.000001f},
  };
  for (const Case& c : cases) {
    AudioEffectStruct* effect = AudioEffectStruct_CreateByType(static_cast<uint32_t>(c.type), nullptr);
    effect->SetParam(c.row, c.value);
    EXPECT_EQ(effect->values[static_cast<size_t>(c.row)], c.stored) << c.what;
  }
  EXPECT_EQ(AudioEffectStruct_CreateByType(11, nullptr), nullptr);

  // On a 32000 Hz device the cutoff is held at 16000.
  Audio_Shutdown();
  Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, 32000);
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
  AudioEffectStruct* lpf = AudioEffectStruct_CreateByType(AUDIO_EFFECT_LPF2, nullptr);
  lpf->SetParam(1, 30000.0f);
  EXPECT_EQ(lpf->values[1], 16000.0f);
}

TEST_F(EffectsTest, InitStructGivesSomeRowsAndTheDefaultsTheRest) {
  ZQObjectBase* init = GC_AllocObject(0, KIND_UNSET);
  init->SetMemberReal("time", 1.5);
  AudioEffectStruct* delay = AudioEffectStruct_CreateByType(AUDIO_EFFECT_DELAY, init);
  EXPECT_EQ(delay->values[1], 1.5f);
  EXPECT_EQ(delay->values[2], 0.5f);
  EXPECT_EQ(delay->values[3], 0.35f);

  // A delay's time change glides over 720 frames; a gain change is at once.
  auto* line = Placed<DelayEffect>(delay);
  delay->SetParam(1, 9.0f);
  EXPECT_EQ(line->time.target, 5.0f);
  EXPECT_EQ(line->time.framesLeft, 720);
  EXPECT_EQ(line->time.current, 1.5f);
  AudioEffectStruct* gain = AudioEffectStruct_CreateByType(AUDIO_EFFECT_GAIN, nullptr);
  auto* g = Placed<GainEffect>(gain);
  gain->SetParam(1, 2.0f);
  float frame[2] = {0.25f, 0.25f};
  g->Process(frame, 2, 1);
  EXPECT_EQ(frame[0], 0.5f);
}

TEST_F(EffectsTest, EqualiserBandsByDefaultAndFromAnInitStruct) {
  struct Band {
    const char* name;
    int32_t type;
    float frequency;
    float gainWithoutInit;  // q for the cut filters
  };
  const Band bands[8] = {
      {"locut", AUDIO_EFFECT_HPF2, 10, 1},
      {"loshelf", AUDIO_EFFECT_LOSHELF, 200, std::pow(10.0f, 12.0f / 20.0f)},
      {"eq1", AUDIO_EFFECT_PEAKEQ, 500, std::pow(10.0f, -24.0f / 20.0f)},
      {"eq2", AUDIO_EFFECT_PEAKEQ, 1000, 1},
      {"eq3", AUDIO_EFFECT_PEAKEQ, 2000, 1},
      {"eq4", AUDIO_EFFECT_PEAKEQ, 3000, 1},
      {"hishelf", AUDIO_EFFECT_HISHELF, 5000, std::pow(10.0f, 18.0f / 20.0f)},
      {"hicut", AUDIO_EFFECT_LPF2, 20000, 1},
  };
  auto* plain = static_cast<EQEffectStruct*>(AudioEffectStruct_CreateByType(AUDIO_EFFECT_EQ, nullptr));
  ZQObjectBase* empty = GC_AllocObject(0, KIND_UNSET);
  auto* flat = static_cast<EQEffectStruct*>(AudioEffectStruct_CreateByType(AUDIO_EFFECT_EQ, empty));
  for (int32_t b = 0; b < 8; ++b) {
    const Band& band = bands[b];
    EXPECT_STREQ(kEqBandNames[b], band.name);
    for (EQEffectStruct* eq : {plain, flat}) {
      const AudioEffectStruct* s = eq->bands[b];
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->type, band.type) << band.name;
      EXPECT_EQ(s->values[1], band.frequency) << band.name;
      const bool cut = band.type == AUDIO_EFFECT_HPF2 || band.type == AUDIO_EFFECT_LPF2;
      const size_t row = cut ? 2 : 3;
      const float expected = cut || eq == plain ? band.gainWithoutInit : 1.0f;
      EXPECT_NEAR(s->values[row], expected, 1e-6) << band.name << (eq == plain ? " without init" : " empty init");
    }
  }
  AudioEffectStruct* peak = AudioEffectStruct_CreateByType(AUDIO_EFFECT_PEAKEQ, nullptr);
  EXPECT_EQ(peak->values[3], 0.01f) << "a -40 dB notch by default";

  ZQObjectBase* init = GC_AllocObject(0, KIND_UNSET);
  ZQObjectBase* locut = GC_AllocObject(0, KIND_UNSET);
  locut->SetMemberReal("cutoff", 80);
  init->SetMemberObject("locut", locut);
  auto* given = static_cast<EQEffectStruct*>(AudioEffectStruct_CreateByType(AUDIO_EFFECT_EQ, init));
  EXPECT_EQ(given->bands[0]->values[1], 80.0f);
  EXPECT_EQ(given->bands[0]->values[2], 1.5f) << "the high-pass default q, not the band's 1";
}

TEST_F(EffectsTest, ReverbImpulseArrivesAfterTheShortestCombAndBypassKeepsTheTail) {
  AudioEffectStruct* reverb = AudioEffectStruct_CreateByType(AUDIO_EFFECT_REVERB1, nullptr);
  reverb->SetParam(3, 1.0f);  // wet only
  auto* bypassed = Placed<Reverb1Effect>(reverb);
  auto* twin = Placed<Reverb1Effect>(reverb);
  for (int32_t i = 0; i < 720; ++i) bypassed->mix.Next(), twin->mix.Next();  // the mix reaches 1
  std::vector<float> block(2 * 2000, 0.0f), copy;
  block[0] = block[1] = 1.0f;
  copy = block;
  twin->Process(copy.data(), 2, 2000);
  for (int32_t i = 0; i < 1116; ++i) ASSERT_EQ(copy[i * 2], 0.0f) << i;
  EXPECT_NEAR(copy[1116 * 2], 0.015f, 1e-7) << "the input scale, through four all-passes";
  EXPECT_EQ(copy[1138 * 2 + 1], 0.0f);
  EXPECT_NEAR(copy[1139 * 2 + 1], 0.015f, 1e-7) << "odd channels' combs are 23 frames longer";

  // Bypassed: the block passes dry at once, the filters still take it in.
  bypassed->SetBypass(1.0f);
  std::vector<float> dry = block;
  bypassed->Process(dry.data(), 2, 2000);
  EXPECT_EQ(dry, block);
  bypassed->SetBypass(0.0f);
  std::vector<float> tailA(2 * 2000, 0.0f), tailB(2 * 2000, 0.0f);
  bypassed->Process(tailA.data(), 2, 2000);
  twin->Process(tailB.data(), 2, 2000);
  EXPECT_EQ(tailA, tailB) << "clearing the bypass resumes with the same tail";
  float energy = 0.0f;
  for (float v : tailA) energy += v * v;
  EXPECT_GT(energy, 0.0f);
}

TEST_F(EffectsTest, TremoloSquareAtRateZeroSilencesUntilHalfAPeriod) {
  AudioEffectStruct* tremolo = AudioEffectStruct_CreateByType(AUDIO_EFFECT_TREMOLO, nullptr);
  tremolo->SetParam(1, 0.0f);  // rate
  tremolo->SetParam(4, 3.0f);  // square
  tremolo->SetParam(3, 0.6f);  // odd channels start past half
  auto* t = Placed<TremoloEffect>(tremolo);
  float frames[8] = {0.5f, 0.5f, -0.25f, -0.25f, 0.5f, 0.5f, 0.5f, 0.5f};
  t->Process(frames, 4, 2);
  EXPECT_EQ(frames[0], 0.0f) << "phase 0 on the even channels";
  EXPECT_EQ(frames[2], 0.0f);
  EXPECT_EQ(frames[1], 0.5f) << "phase 0.6 on the odd ones";
  EXPECT_EQ(frames[3], -0.25f);
  EXPECT_EQ(frames[4], 0.0f);
  EXPECT_EQ(frames[7], 0.5f);
}

TEST_F(EffectsTest, BitcrusherHoldsAndQuantises) {
  AudioEffectStruct* crusher = AudioEffectStruct_CreateByType(AUDIO_EFFECT_BITCRUSHER, nullptr);
  crusher->SetParam(2, 3.0f);  // hold every third sample
  crusher->SetParam(3, 2.0f);  // levels: +1 above 0, halves below
  crusher->SetParam(4, 1.0f);
  auto* c = Placed<BitcrusherEffect>(crusher);
  for (int32_t i = 0; i < 720; ++i) c->mix.Next();
  float mono[7] = {0.7f, 0.1f, -0.9f, -0.3f, 0.9f, 0.9f, 0.2f};
  c->Process(mono, 1, 7);
  const float expected[7] = {1.0f, 1.0f, 1.0f, -0.5f, -0.5f, -0.5f, 0.0f};
  for (int32_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(mono[i], expected[i]) << "frame " << i;

  // The crusher's gain glides; the gain effect's does not.
  crusher->SetParam(1, 0.0f);
  float one = 0.5f;
  c->holdCounter = 0;
  c->Process(&one, 1, 1);
  EXPECT_GT(c->gain, 0.99f);
  EXPECT_LT(c->gain, 1.0f);
}

TEST_F(EffectsTest, DelayWithFullFeedbackRepeatsAtTheSameLevel) {
  AudioEffectStruct* delay = AudioEffectStruct_CreateByType(AUDIO_EFFECT_DELAY, nullptr);
  delay->SetParam(1, 0.01f);
  delay->SetParam(2, 1.0f);
  delay->SetParam(3, 1.0f);
  auto* d = Placed<DelayEffect>(delay);
  for (int32_t i = 0; i < 720; ++i) d->time.Next(), d->feedback.Next(), d->mix.Next();
  std::vector<float> block(2 * 2000, 0.0f);
  block[0] = 1.0f;
  d->Process(block.data(), 2, 2000);
  // Each pass reads 480 frames behind the write point, which has moved on by
  // one before it stores: the repeats are 481 frames apart.
  for (int32_t echo : {481, 962, 1443, 1924}) EXPECT_NEAR(block[echo * 2], 1.0f, 1e-6) << "frame " << echo;
  float elsewhere = 0.0f;
  for (int32_t i = 0; i < 2000; ++i) {
    if (i % 481 != 0) elsewhere = std::fmax(elsewhere, std::fabs(block[i * 2]));
  }
  EXPECT_EQ(elsewhere, 0.0f);
}

// --- The "effects" member of a bus ------------------------------------------------------------------

RValue Read(ZQObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
  RValue out;
  out.flags = 0;
  out.kind = KIND_UNDEFINED;
  Variable_GetFromObject(object, Variable_GetOrCreateId(name), index, &out, false, false);
  return out;
}
void Write(ZQObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
  Variable_SetOnObject(object, Variable_GetOrCreateId(name), index, &value);
}
RValue StructValue(ZQObjectBase* object) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.obj = object;
  v.kind = KIND_STRUCT;
  return v;
}

TEST_F(EffectsTest, BusEffectsMemberAcceptsStructsByIndexOnly) {
  AudioBus* bus = AudioBusManager_Get()->CreateBus();
  RValue all = Read(bus, "effects");
  ASSERT_EQ(all.Kind(), KIND_ARRAY);
  ASSERT_EQ(all.arr->length, 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(all.arr->elements[i].Kind(), KIND_UNDEFINED);

  AudioEffectStruct* reverb = AudioEffectStruct_CreateByType(AUDIO_EFFECT_REVERB1, nullptr);
  struct Case {
    const char* what;
    RValue value;
    int32_t index;
    const char* error;
  } cases[] = {
      {"the whole member", all, ARRAY_INDEX_NONE, "Cannot overwrite AudioBus.effects - access elements by index."},
      {"element 8", StructValue(reverb), 8, "Invalid index 8 for array of size 8."},
      {"a number", Number(5), 0, "Elements in AudioBus.effects must be either an AudioEffect struct or undefined."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectScriptError([&] { Write(bus, "effects", c.value, c.index); }), c.error) << c.what;
  }
  EXPECT_EQ(ExpectScriptError([&] { Read(bus, "effects", 9); }), "Invalid index 9 for array of size 8.");

  // One struct on two buses: two instances, and a change reaches both.
  AudioBus* other = AudioBusManager_Get()->CreateBus();
  Write(bus, "effects", StructValue(reverb), 0);
  Write(other, "effects", StructValue(reverb), 3);
  EXPECT_EQ(Read(bus, "effects", 0).obj, reverb);
  ASSERT_EQ(reverb->instances.size(), 2u);
  Write(reverb, "mix", Number(0.9));
  for (const auto& instance : reverb->instances) EXPECT_FLOAT_EQ(static_cast<Reverb1Effect*>(instance.get())->mix.target, 0.9f);
  Write(bus, "effects", Undefined(), 0);
  EXPECT_EQ(reverb->instances.size(), 1u);
  EXPECT_EQ(bus->EffectAt(0), nullptr);

  Write(bus, "gain", Number(-1));
  const RValue gain = Read(bus, "gain");
  EXPECT_EQ(RValue_AsReal(&gain), 0.0);
}

TEST_F(EffectsTest, BypassedMainBusPlaysEveryVoiceDryAtGainOne) {
  AudioBusManager* manager = AudioBusManager_Get();
  AudioBus* main = manager->MainBus();
  AudioEffectStruct* half = AudioEffectStruct_CreateByType(AUDIO_EFFECT_GAIN, nullptr);  // 0.5
  main->SetEffect(0, half);
  main->SetGain(0.25f);
  Write(main, "bypass", Number(1));

  AudioBus* quiet = manager->CreateBus();
  int emitter = 0;
  manager->SetEmitterBus(&emitter, quiet);
  AudioEffectStruct* tenth = AudioEffectStruct_CreateByType(AUDIO_EFFECT_GAIN, nullptr);
  tenth->SetParam(1, 0.1f);
  quiet->SetEffect(0, tenth);

  std::vector<float> level(1000, 0.5f), other(1000, 0.25f);
  const uint32_t a = Play(AL_FORMAT_MONO_FLOAT32, level.data(), 4000);
  const uint32_t b = Play(AL_FORMAT_MONO_FLOAT32, other.data(), 4000);
  alSourcei(a, AL_DIRECT, 1);
  alSourcei(b, AL_DIRECT, 1);
  alSourceSetBus(b, quiet);
  const auto* out = reinterpret_cast<const float*>(Device()->Render(64));
  EXPECT_FLOAT_EQ(out[10 * 2], 0.5f + 0.025f) << "the main bus adds nothing; the other bus still runs its own";

  Write(main, "bypass", Number(0));
  out = reinterpret_cast<const float*>(Device()->Render(64));
  EXPECT_FLOAT_EQ(out[10 * 2], (0.5f + 0.025f) * 0.5f * 0.25f);
}

}  // namespace
}  // namespace zqtest
