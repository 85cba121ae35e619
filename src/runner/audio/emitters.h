// Emitters, the listener and the falloff model. An emitter is a point with
// its own falloff, gain, pitch, listener mask and bus; voices played on it
// follow its position at every audio tick. The listener (only listener 0)
// is where sources are heard from; its gain is the master gain.
#pragma once

#include <cstdint>
#include <vector>

class AudioBus;
struct CNoise;

struct CEmitter {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;
  uint8_t isActive = 0;
  float falloffRef = 100.0f;
  float falloffMax = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  std::vector<CNoise*> voices;  // not owned; entries may be null
  AudioBus* bus = nullptr;

  CEmitter();
  void AddVoice(CNoise* v);
  void RemoveVoice(CNoise* v);
  void SetBus(AudioBus* target);
  void Reset();
};

struct AudioListener {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;
  float lookatX = 0.0f, lookatY = 0.0f, lookatZ = 1.0f;
  float upX = 0.0f, upY = 1.0f, upZ = 0.0f;
  float gain = 1.0f;
  uint8_t isDirty = 1;
  // Writes the record to the source layer (each tick).
  void Apply();
};

// --- Emitters ----------------------------------------------------------------
int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t index);
bool Audio_EmitterExists(int32_t index);
// The active emitter at index; raises the script error for a bad index
// when audio is active. Null when there is none.
CEmitter* Audio_EmitterLookup(int32_t index);
// The emitter at index, active or not; null outside the table.
CEmitter* Audio_EmitterAt(int32_t index);
void Audio_EmitterPosition(int32_t index, float x, float y, float z);
void Audio_EmitterVelocity(int32_t index, float vx, float vy, float vz);
void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterGain(int32_t index, float gain);
void Audio_EmitterPitch(int32_t index, float pitch);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
void Audio_EmitterSetBus(int32_t index, AudioBus* bus);
void Audio_EmitterGetPosition(int32_t index, float out[3]);
void Audio_EmitterGetVelocity(int32_t index, float out[3]);
float Audio_EmitterGetGain(int32_t index);
float Audio_EmitterGetPitch(int32_t index);
int32_t Audio_EmitterGetListenerMask(int32_t index);
AudioBus* Audio_EmitterGetBus(int32_t index);
std::vector<int32_t> Audio_BusGetEmitters(const AudioBus* bus);
void Audio_BusClearEmitters(AudioBus* bus);
struct EmitterCounts {
  int32_t used = 0;
  int32_t last = -1;
  int32_t size = 0;
};
EmitterCounts Audio_CountEmitters();
// The emitter step of the audio tick.
void Audio_UpdateEmitters();
void Audio_ClearEmitters();

// --- Listener ------------------------------------------------------------------
void Audio_CreateListener();
void Audio_DestroyListener();
AudioListener* Audio_Listener();
void Audio_ListenerSetPosition(int32_t listener, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t listener, float vx, float vy, float vz);
void Audio_ListenerSetOrientation(int32_t listener, float lx, float ly, float lz, float ux, float uy, float uz);
int32_t Audio_ListenerGetData(int32_t listener);  // a ds_map, or -1
int32_t Audio_GetListenerInfo(int32_t listener);  // a ds_map, or -1
void Audio_SetMasterGain(int32_t listener, float gain);
float Audio_GetMasterGain(int32_t listener);
void Audio_SetListenerMask(int32_t mask);
int32_t Audio_GetListenerMask();

// --- Falloff -------------------------------------------------------------------
void Audio_SetFalloffModel(int32_t index);
int32_t Audio_GetFalloffModelConstant();
// Back to the start values (model 0, listener mask 1): audio shutdown.
void Audio_ResetFalloffAndMask();
