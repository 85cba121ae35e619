// Effect structs: what a script holds for an effect. A struct keeps the
// parameter values, shows them as members ("type", "bypass", one per row)
// and forwards each change to every DSP instance made from it (one per bus
// slot it sits in). The equaliser struct holds eight band structs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/audio/audio_effects.h"
#include "runner/script/object.h"

class AudioEffectStruct : public ZQObjectBase {
 public:
  explicit AudioEffectStruct(int32_t type);
  ~AudioEffectStruct() override;
  bool Mark() override;
  void Free() override;
  void FreeWithContext(SlotReleaseContext* context) override;

  // A new instance from the stored values, kept in the instance list.
  virtual std::shared_ptr<AudioEffect> CreateEffect();
  // Clamps (integers floored), stores and forwards to every instance.
  virtual void SetParam(int32_t index, float value);
  EffectParamTable ParamTable() const { return AudioEffect_ParamTable(type); }
  void RemoveInstance(const AudioEffect* instance);

  int32_t type;
  std::vector<float> values;
  std::vector<std::shared_ptr<AudioEffect>> instances;

 protected:
  void Release();
  bool released_ = false;
};

class EQEffectStruct final : public AudioEffectStruct {
 public:
  EQEffectStruct();
  bool Mark() override;
  std::shared_ptr<AudioEffect> CreateEffect() override;
  AudioEffectStruct* bands[8] = {};
};

// The band names of the equaliser, in processing order.
extern const char* const kEqBandNames[8];

// A new effect struct of type 0..10 with values from init (a struct, or
// null) else the defaults; null for another type.
AudioEffectStruct* AudioEffectStruct_CreateByType(uint32_t type, ZQObjectBase* init);
