// Effect structs: creation by type, members, parameter forwarding, and the
// equaliser's eight bands.
#include "runner/audio/audio_effect_structs.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "runner/audio/audio_bus.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"

const char* const kEqBandNames[8] = {"locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"};

namespace {

constexpr int32_t kEqBandTypes[8] = {AUDIO_EFFECT_HPF2,   AUDIO_EFFECT_LOSHELF, AUDIO_EFFECT_PEAKEQ,
                                     AUDIO_EFFECT_PEAKEQ, AUDIO_EFFECT_PEAKEQ,  AUDIO_EFFECT_PEAKEQ,
                                     AUDIO_EFFECT_HISHELF, AUDIO_EFFECT_LPF2};
ZQObjectBase* g_prototypes[kAudioEffectTypeCount] = {};

AudioEffectStruct* StructOf(CInstance* self) { return static_cast<AudioEffectStruct*>(Self_AsObject(self)); }

RValue& GetType(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  result.v64 = 0;
  result.v32 = StructOf(self)->type;
  result.flags = 0;
  result.kind = KIND_INT32;
  return result;
}

template <int Row>
RValue& GetRow(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  AudioEffectStruct* s = StructOf(self);
  result.v64 = 0;
  result.val = Row < static_cast<int>(s->values.size()) ? s->values[Row] : 0.0;
  result.flags = 0;
  result.kind = Row == 0 ? KIND_BOOL : KIND_NUMBER;
  return result;
}

template <int Row>
RValue& SetRow(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  const double v = Row == 0 ? (RValue_ToBool(args[0]) ? 1.0 : 0.0) : RValue_AsReal(args[0]);
  StructOf(self)->SetParam(Row, static_cast<float>(v));
  return result;
}

template <int Band>
RValue& GetBand(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  auto* eq = static_cast<EQEffectStruct*>(StructOf(self));
  result.v64 = 0;
  result.flags = 0;
  if (eq->bands[Band] != nullptr) {
    result.obj = eq->bands[Band];
    result.kind = KIND_STRUCT;
  } else {
    result.kind = KIND_UNDEFINED;
  }
  return result;
}

constexpr NativeGetter kRowGetters[5] = {GetRow<0>, GetRow<1>, GetRow<2>, GetRow<3>, GetRow<4>};
constexpr NativeSetter kRowSetters[5] = {SetRow<0>, SetRow<1>, SetRow<2>, SetRow<3>, SetRow<4>};
constexpr NativeGetter kBandGetters[8] = {GetBand<0>, GetBand<1>, GetBand<2>, GetBand<3>,
                                          GetBand<4>, GetBand<5>, GetBand<6>, GetBand<7>};

void ResetPrototypes() {
  for (ZQObjectBase*& p : g_prototypes) p = nullptr;
}

void SetupPrototype(AudioEffectStruct* s) {
  static const bool registered = (Object_AddCacheResetHook(&ResetPrototypes), true);
  (void)registered;
  static const char* const kPrototypeNames[kAudioEffectTypeCount] = {
      "BitcrusherEffectPrototype", "DelayEffectPrototype",  "GainEffectPrototype",   "HPF2EffectPrototype",
      "LPF2EffectPrototype",       "Reverb1EffectPrototype", "TremoloEffectPrototype", "PeakEQEffectPrototype",
      "HiShelfEffectPrototype",    "LoShelfEffectPrototype", "EQEffectPrototype"};
  const EffectParamTable table = AudioEffect_ParamTable(s->type);
  NativePropertyRow rows[1 + 5 + 8];
  int count = 0;
  rows[count++] = {"type", GetType, nullptr};
  for (int32_t i = 0; i < table.count; ++i) rows[count++] = {table.rows[i].name, kRowGetters[i], kRowSetters[i]};
  if (s->type == AUDIO_EFFECT_EQ) {
    for (int32_t b = 0; b < 8; ++b) rows[count++] = {kEqBandNames[b], kBandGetters[b], nullptr};
  }
  Struct_SetupNativePrototype(s, &g_prototypes[s->type], AudioEffect_ClassName(s->type),
                              kPrototypeNames[s->type], rows, count);
}

// The value of a row from the init struct's member of its name, else none.
bool InitValue(ZQObjectBase* init, const char* name, float* out) {
  if (init == nullptr) return false;
  RValue* member = init->FindMemberByName(name);
  if (member == nullptr || member->Kind() == KIND_UNSET) return false;
  *out = static_cast<float>(RValue_AsReal(member));
  return true;
}

void ApplyRows(AudioEffectStruct* s, ZQObjectBase* init) {
  const EffectParamTable table = AudioEffect_ParamTable(s->type);
  s->values.assign(static_cast<size_t>(table.count), 0.0f);
  for (int32_t i = 0; i < table.count; ++i) {
    float v = table.rows[i].defaultValue;
    InitValue(init, table.rows[i].name, &v);
    s->SetParam(i, v);
  }
}

}  // namespace

AudioEffectStruct::AudioEffectStruct(int32_t t) : ZQObjectBase(0, KIND_UNSET), type(t) {
  GC_Register(this);
  objectKind = OBJECT_KIND_AUDIO_EFFECT;
  SetupPrototype(this);
}

AudioEffectStruct::~AudioEffectStruct() { Release(); }

bool AudioEffectStruct::Mark() { return ZQObjectBase::Mark(); }

void AudioEffectStruct::Release() {
  if (released_) return;
  released_ = true;
  if (!instances.empty()) {
    if (AudioBusManager* manager = AudioBusManager_Get()) manager->DetachEffectStruct(this);
    instances.clear();
  }
  values.clear();
}

void AudioEffectStruct::Free() {
  Release();
  ZQObjectBase::Free();
}

void AudioEffectStruct::FreeWithContext(SlotReleaseContext* context) {
  Release();
  ZQObjectBase::FreeWithContext(context);
}

std::shared_ptr<AudioEffect> AudioEffectStruct::CreateEffect() {
  std::shared_ptr<AudioEffect> effect = AudioEffect_CreateByType(type, values.data());
  if (effect) instances.push_back(effect);
  return effect;
}

void AudioEffectStruct::SetParam(int32_t index, float value) {
  if (index < 0 || index >= static_cast<int32_t>(values.size())) return;
  const float stored = AudioEffect_ClampParam(type, index, value);
  values[static_cast<size_t>(index)] = stored;
  for (const std::shared_ptr<AudioEffect>& instance : instances) instance->SetParam(index, stored);
}

void AudioEffectStruct::RemoveInstance(const AudioEffect* instance) {
  instances.erase(std::remove_if(instances.begin(), instances.end(),
                                 [instance](const std::shared_ptr<AudioEffect>& e) { return e.get() == instance; }),
                  instances.end());
}

// --- Equaliser --------------------------------------------------------------------------------------

EQEffectStruct::EQEffectStruct() : AudioEffectStruct(AUDIO_EFFECT_EQ) {}

bool EQEffectStruct::Mark() {
  if (!AudioEffectStruct::Mark()) return false;
  for (AudioEffectStruct* band : bands) {
    if (band != nullptr) GC_QueueMark(band, false);
  }
  return true;
}

std::shared_ptr<AudioEffect> EQEffectStruct::CreateEffect() {
  auto eq = std::make_shared<EQEffect>();
  eq->SetBypass(values.empty() ? 0.0f : values[0]);
  for (int32_t b = 0; b < 8; ++b) {
    if (bands[b] != nullptr) eq->bands[b] = bands[b]->CreateEffect();
  }
  instances.push_back(eq);
  return eq;
}

AudioEffectStruct* AudioEffectStruct_CreateByType(uint32_t type, ZQObjectBase* init) {
  if (type >= static_cast<uint32_t>(kAudioEffectTypeCount)) return nullptr;
  if (type != AUDIO_EFFECT_EQ) {
    auto* s = new AudioEffectStruct(static_cast<int32_t>(type));
    ApplyRows(s, init);
    return s;
  }
  auto* eq = new EQEffectStruct();
  ApplyRows(eq, init);
  const bool noInit = init == nullptr;
  struct BandDefault {
    float frequency;
    float gainWithoutInit;  // 0: the band has no gain row
  };
  const BandDefault defaults[8] = {{10, 0},      {200, std::pow(10.0f, 12.0f / 20.0f)}, {500, std::pow(10.0f, -24.0f / 20.0f)},
                                   {1000, 1},    {2000, 1},                              {3000, 1},
                                   {5000, std::pow(10.0f, 18.0f / 20.0f)},               {20000, 0}};
  for (int32_t b = 0; b < 8; ++b) {
    ZQObjectBase* bandInit = nullptr;
    if (init != nullptr) {
      RValue* member = init->FindMemberByName(kEqBandNames[b]);
      if (member != nullptr && member->Kind() == KIND_STRUCT) bandInit = member->obj;
    }
    AudioEffectStruct* band = AudioEffectStruct_CreateByType(static_cast<uint32_t>(kEqBandTypes[b]), bandInit);
    if (bandInit == nullptr) {
      band->SetParam(1, defaults[b].frequency);
      if (kEqBandTypes[b] == AUDIO_EFFECT_HPF2 || kEqBandTypes[b] == AUDIO_EFFECT_LPF2) {
        band->SetParam(2, 1.0f);
      } else {
        band->SetParam(3, noInit ? defaults[b].gainWithoutInit : 1.0f);
      }
    }
    eq->bands[b] = band;
    GC_RecordReference(eq, band);
  }
  return eq;
}
