// Buses: the bus struct and its members, the bus manager and the per-block
// processing of the effect chains.
#include "runner/audio/audio_bus.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "runner/audio/audio_effect_structs.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"

namespace {

AudioBusManager* g_manager = nullptr;
ZQObjectBase* g_busPrototype = nullptr;
constexpr uint32_t kNoIndex = 0x80000000u;

AudioBus* BusOf(CInstance* self) { return static_cast<AudioBus*>(Self_AsObject(self)); }

RValue& GetBypass(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  result.v64 = 0;
  result.val = BusOf(self)->bypass.load() ? 1.0 : 0.0;
  result.flags = 0;
  result.kind = KIND_BOOL;
  return result;
}
RValue& SetBypass(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  BusOf(self)->bypass = RValue_ToBool(args[0]);
  return result;
}
RValue& GetGain(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  RValue_InitReal(&result, BusOf(self)->gainStage.target);
  return result;
}
RValue& SetGain(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  BusOf(self)->SetGain(static_cast<float>(RValue_AsReal(args[0])));
  return result;
}

void SetStructValue(RValue* out, ZQObjectBase* object) {
  if (object == nullptr) {
    out->kind = KIND_UNDEFINED;
    out->v64 = 0;
    return;
  }
  out->v64 = 0;
  out->obj = object;
  out->kind = KIND_STRUCT;
}

RValue& GetEffects(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  AudioBus* bus = BusOf(self);
  const uint32_t index = static_cast<uint32_t>(Property_ArrayIndex(args, 0));
  if (argc < 1 || index == kNoIndex) {
    RefDynamicArrayOfRValue* array = Array_Create();
    array->owner = ArrayOwner_Get();
    Array_Resize(array, kBusEffectSlots);
    for (int32_t i = 0; i < kBusEffectSlots; ++i) {
      SetStructValue(&array->elements[i], bus->EffectAt(i));
      if (bus->EffectAt(i) != nullptr) GC_RecordReference(array, bus->EffectAt(i));
    }
    result.v64 = 0;
    result.arr = array;
    result.flags = 0;
    result.kind = KIND_ARRAY;
    return result;
  }
  if (index > 7) {
    Error_Report("Invalid index %d for array of size %d.", static_cast<int32_t>(index), kBusEffectSlots);
    return result;
  }
  SetStructValue(&result, bus->EffectAt(static_cast<int32_t>(index)));
  return result;
}

RValue& SetEffects(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  AudioBus* bus = BusOf(self);
  // The index always follows the value (the count passed covers the value
  // only); a plain assignment carries the no-index marker.
  (void)argc;
  const uint32_t index = static_cast<uint32_t>(Property_ArrayIndex(args, 1));
  if (index == kNoIndex) {
    Error_Report("Cannot overwrite AudioBus.effects - access elements by index.");
    return result;
  }
  if (index > 7) {
    Error_Report("Invalid index %d for array of size %d.", static_cast<int32_t>(index), kBusEffectSlots);
    return result;
  }
  const RValue* value = args[0];
  if (value->Kind() == KIND_STRUCT && value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_AUDIO_EFFECT) {
    bus->SetEffect(static_cast<int32_t>(index), static_cast<AudioEffectStruct*>(value->obj));
  } else if (value->Kind() == KIND_UNDEFINED) {
    bus->SetEffect(static_cast<int32_t>(index), nullptr);
  } else {
    Error_Report("Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
  }
  return result;
}

const NativePropertyRow kBusRows[] = {
    {"bypass", GetBypass, SetBypass},
    {"gain", GetGain, SetGain},
    {"effects", GetEffects, SetEffects},
};

void ResetPrototypeCache() { g_busPrototype = nullptr; }

}  // namespace

void AudioBus_SetupPrototype(AudioBus* bus) {
  static const bool registered = (Object_AddCacheResetHook(&ResetPrototypeCache), true);
  (void)registered;
  Struct_SetupNativePrototype(bus, &g_busPrototype, "AudioBus", "AudioBusPrototype", kBusRows, 3);
}

// --- Bus -----------------------------------------------------------------------------------------------

AudioBus::AudioBus() : ZQObjectBase(0, KIND_UNSET) {
  GC_Register(this);
  objectKind = OBJECT_KIND_AUDIO_BUS;
  gainStage.target = gainStage.current = 1.0f;
  AudioBus_SetupPrototype(this);
}

AudioBus::~AudioBus() { Release(); }

bool AudioBus::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (const Slot& slot : slots) {
    if (slot.effect != nullptr) GC_QueueMark(slot.effect, false);
  }
  return true;
}

void AudioBus::Release() {
  if (released_) return;
  released_ = true;
  if (g_manager != nullptr) {
    std::lock_guard<Mutex> lock(g_manager->LockObject());
    for (Slot& slot : slots) {
      if (slot.effect != nullptr && slot.instance) slot.effect->RemoveInstance(slot.instance.get());
      slot.instance.reset();
      slot.effect = nullptr;
    }
    g_manager->RemoveBus(this);
  } else {
    for (Slot& slot : slots) slot.instance.reset(), slot.effect = nullptr;
  }
  emitters.clear();
  buffer.Free();
}

void AudioBus::Free() {
  Release();
  ZQObjectBase::Free();
}

void AudioBus::FreeWithContext(SlotReleaseContext* context) {
  Release();
  ZQObjectBase::FreeWithContext(context);
}

void AudioBus::SetGain(float gain) {
  if (!(gain >= 0.0f)) gain = 0.0f;
  gainStage.target = gainStage.current = std::min(gain, 3.4028235e38f);
}

void AudioBus::SetEffect(int32_t slot, AudioEffectStruct* effect) {
  if (slot < 0 || slot >= kBusEffectSlots) return;
  AudioBusManager* manager = g_manager;
  std::unique_lock<Mutex> lock;
  if (manager != nullptr) lock = std::unique_lock<Mutex>(manager->LockObject());
  Slot& s = slots[slot];
  if (s.effect != nullptr && s.instance) s.effect->RemoveInstance(s.instance.get());
  s.instance.reset();
  s.effect = effect;
  if (effect != nullptr) {
    s.instance = effect->CreateEffect();
    GC_RecordReference(this, effect);
  }
}

void AudioBus::ProcessChain(int32_t channels, int32_t frames) {
  float* data = buffer.Data();
  for (Slot& slot : slots) {
    // A reference of our own, so a slot emptied meanwhile frees only after.
    std::shared_ptr<AudioEffect> held = slot.instance;
    if (held) held->Process(data, channels, frames);
  }
  gainStage.Process(data, channels, frames);
}

// --- Manager --------------------------------------------------------------------------------------------

AudioBusManager* AudioBusManager_Get() { return g_manager; }

void AudioBusManager_Create() {
  if (g_manager == nullptr) g_manager = new AudioBusManager();
}

void AudioBusManager_Destroy() {
  if (g_manager == nullptr) return;
  g_manager->Release();
  delete g_manager;
  g_manager = nullptr;
}

AudioBusManager::AudioBusManager() {
  std::lock_guard<Mutex> lock(mutex_);
  mainBus_ = new AudioBus();
  GC_AddToGlobalContainer(mainBus_);
}

AudioBusManager::~AudioBusManager() { Release(); }

void AudioBusManager::Release() {
  std::lock_guard<Mutex> lock(mutex_);
  if (mainBus_ != nullptr) {
    GC_RemoveFromGlobalContainer(mainBus_);
    mainBus_ = nullptr;
  }
  buses_.clear();
  output_.Free();
}

AudioBus* AudioBusManager::CreateBus() {
  auto* bus = new AudioBus();
  std::lock_guard<Mutex> lock(mutex_);
  auto empty = std::find(buses_.begin(), buses_.end(), nullptr);
  if (empty != buses_.end()) *empty = bus; else buses_.push_back(bus);
  return bus;
}

void AudioBusManager::RemoveBus(AudioBus* bus) {
  std::lock_guard<Mutex> lock(mutex_);
  if (bus == mainBus_) {
    GC_RemoveFromGlobalContainer(mainBus_);
    mainBus_ = nullptr;
  } else {
    for (AudioBus*& entry : buses_) {
      if (entry == bus) entry = nullptr;
    }
    if (mainBus_ != nullptr) {
      for (void* emitter : bus->emitters) {
        if (std::find(mainBus_->emitters.begin(), mainBus_->emitters.end(), emitter) == mainBus_->emitters.end()) {
          mainBus_->emitters.push_back(emitter);
        }
      }
    }
  }
  bus->emitters.clear();
}

void AudioBusManager::SetEmitterBus(void* emitter, AudioBus* bus) {
  if (emitter == nullptr || bus == nullptr) return;
  std::lock_guard<Mutex> lock(mutex_);
  auto remove = [emitter](AudioBus* b) {
    if (b == nullptr) return;
    auto& list = b->emitters;
    list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
  };
  remove(mainBus_);
  for (AudioBus* b : buses_) {
    if (b != bus) remove(b);
  }
  if (std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end()) {
    bus->emitters.push_back(emitter);
  }
}

void AudioBusManager::AttachToMainBus(void* emitter) { SetEmitterBus(emitter, mainBus_); }

void AudioBusManager::DetachEffectStruct(AudioEffectStruct* effect) {
  std::lock_guard<Mutex> lock(mutex_);
  auto detach = [effect](AudioBus* bus) {
    if (bus == nullptr) return;
    for (AudioBus::Slot& slot : bus->slots) {
      if (slot.effect == effect) {
        slot.instance.reset();
        slot.effect = nullptr;
      }
    }
  };
  detach(mainBus_);
  for (AudioBus* bus : buses_) detach(bus);
}

void AudioBusManager::PrepareBuffers(int32_t sourceChannels, int32_t deviceChannels, int32_t frames) {
  output_.Resize(sourceChannels, frames);
  if (mainBus_ != nullptr) mainBus_->buffer.Resize(deviceChannels, frames);
  for (AudioBus* bus : buses_) {
    if (bus != nullptr) bus->buffer.Resize(deviceChannels, frames);
  }
}

void AudioBusManager::ProcessBuses(AudioBuffer* output, int32_t channels, int32_t frames) {
  if (mainBus_ == nullptr) return;
  const size_t samples = static_cast<size_t>(channels) * frames;
  float* main = mainBus_->buffer.Data();
  for (AudioBus* bus : buses_) {
    if (bus == nullptr) continue;
    if (!bus->bypass.load() && !bus->emitters.empty()) bus->ProcessChain(channels, frames);
    const float* in = bus->buffer.Data();
    for (size_t i = 0; i < samples; ++i) main[i] += in[i];
  }
  if (!mainBus_->bypass.load()) mainBus_->ProcessChain(channels, frames);
  float* out = output->Data();
  for (size_t i = 0; i < samples; ++i) out[i] += main[i];
}
