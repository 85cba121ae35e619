// Audio buses: every source mixes into a bus; each block the bus manager runs
// every bus's eight effect slots and gain stage, sums the buses into the main
// bus, runs the main bus and sums it into the output the mixer converts. A
// bus is a script struct ("AudioBus": members "bypass", "gain", "effects");
// the effect structs it holds are in audio_effect_structs.h.
//
// One lock, "Audio Mixer Mutex", guards the bus list, the slots, the emitter
// lists and the effect structs' instance lists. The mixer takes it for a
// whole block, before "ALC".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runner/audio/audio_effects.h"
#include "runner/core/mutex.h"
#include "runner/script/object.h"

class AudioEffectStruct;

constexpr int32_t OBJECT_KIND_AUDIO_BUS = 26;
constexpr int32_t OBJECT_KIND_AUDIO_EFFECT = 27;
constexpr int32_t kBusEffectSlots = 8;

class AudioBus final : public ZQObjectBase {
 public:
  AudioBus();
  ~AudioBus() override;
  bool Mark() override;
  void Free() override;
  void FreeWithContext(SlotReleaseContext* context) override;

  // Places an effect struct in a slot (null empties it); each placement gets
  // its own instance. Takes the lock.
  void SetEffect(int32_t slot, AudioEffectStruct* effect);
  AudioEffectStruct* EffectAt(int32_t slot) const { return slots[slot].effect; }
  // Runs the slots and the gain stage on the bus buffer.
  void ProcessChain(int32_t channels, int32_t frames);
  void SetGain(float gain);  // clamped to 0..FLT_MAX, immediate

  std::atomic<bool> bypass{false};
  GainEffect gainStage{1.0f};
  struct Slot {
    std::shared_ptr<AudioEffect> instance;
    AudioEffectStruct* effect = nullptr;  // kept alive by Mark, not owned
  } slots[kBusEffectSlots];
  AudioBuffer buffer;
  std::vector<void*> emitters;  // the emitters routed here

 private:
  void Release();
  bool released_ = false;
};

class AudioBusManager {
 public:
  // Creates the main bus and roots it in the collector's global container.
  AudioBusManager();
  ~AudioBusManager();
  // Audio shutdown: un-roots the main bus, empties the list, frees the output.
  void Release();

  AudioBus* CreateBus();
  void RemoveBus(AudioBus* bus);  // from the bus's free step
  void SetEmitterBus(void* emitter, AudioBus* bus);
  void AttachToMainBus(void* emitter);
  // Empties every slot (main bus first) holding the struct.
  void DetachEffectStruct(AudioEffectStruct* effect);
  // Output buffer: sourceChannels x frames (the resampling scratch); every
  // bus buffer deviceChannels x frames; all cleared.
  void PrepareBuffers(int32_t sourceChannels, int32_t deviceChannels, int32_t frames);
  // Runs the buses into output (channels x frames, already cleared).
  void ProcessBuses(AudioBuffer* output, int32_t channels, int32_t frames);

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  Mutex& LockObject() { return mutex_; }
  AudioBus* MainBus() const { return mainBus_; }
  AudioBuffer* OutputBuffer() { return &output_; }
  const std::vector<AudioBus*>& Buses() const { return buses_; }

 private:
  Mutex mutex_{"Audio Mixer Mutex"};
  AudioBus* mainBus_ = nullptr;
  std::vector<AudioBus*> buses_;  // removed entries become null
  AudioBuffer output_;
  friend class AudioBus;
};

// The one manager, from audio start-up to shutdown (null otherwise).
AudioBusManager* AudioBusManager_Get();
void AudioBusManager_Create();
void AudioBusManager_Destroy();

// Script members of "AudioBus": the prototype rows, set on each new bus.
void AudioBus_SetupPrototype(AudioBus* bus);
