// The emitter table, the listener record, the falloff model and the global
// listener mask.
#include "runner/audio/emitters.h"

#include <memory>

#include "runner/audio/al.h"
#include "runner/audio/audio_bus.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

constexpr int32_t kEmitterGrowth = 8;
constexpr int32_t kFalloffModelCount = 9;
const int32_t kFalloffConstants[kFalloffModelCount] = {
    0,
    AL_INVERSE_DISTANCE,
    AL_INVERSE_DISTANCE_CLAMPED,
    AL_LINEAR_DISTANCE,
    AL_LINEAR_DISTANCE_CLAMPED,
    AL_EXPONENT_DISTANCE,
    AL_EXPONENT_DISTANCE_CLAMPED,
    AL_INVERSE_EXPONENT_DISTANCE,
    AL_EXPONENT_EXPONENT_DISTANCE,
};

std::vector<std::unique_ptr<CEmitter>> g_emitters;
std::unique_ptr<AudioListener> g_listener;
int32_t g_listenerMask = 1;
int32_t g_falloffModel = 0;

void AttachToMain(CEmitter* e) {
  AudioBusManager* buses = AudioBusManager_Get();
  if (buses == nullptr) return;
  buses->AttachToMainBus(e);
  e->bus = buses->MainBus();
}

template <typename Fn>
void ForLiveVoices(CEmitter* e, Fn fn) {
  for (CNoise* v : e->voices)
    if (v != nullptr && v->IsLive()) fn(v);
}

}  // namespace

// --- CEmitter ------------------------------------------------------------------

CEmitter::CEmitter() : listenerMask(g_listenerMask) { AttachToMain(this); }

void CEmitter::AddVoice(CNoise* v) {
  for (CNoise*& entry : voices) {
    if (entry == nullptr || !entry->isActive) {
      entry = v;
      return;
    }
  }
  voices.push_back(v);
}

void CEmitter::RemoveVoice(CNoise* v) {
  for (CNoise*& entry : voices) {
    if (entry == v) {
      entry = nullptr;
      v->emitter = nullptr;
      return;
    }
  }
}

void CEmitter::SetBus(AudioBus* target) {
  bus = target;
  for (CNoise* v : voices)
    if (v != nullptr && v->HasSource()) alSourceSetBus(v->Source(), target);
}

void CEmitter::Reset() {
  x = y = z = 0.0f;
  vx = vy = vz = 0.0f;
  isActive = 0;
  falloffRef = 100.0f;
  falloffMax = 100000.0f;
  falloffFactor = 1.0f;
  gain = 1.0f;
  pitch = 1.0f;
  listenerMask = g_listenerMask;
  voices.clear();
  AttachToMain(this);
}

// --- Emitter table ---------------------------------------------------------------

int32_t Audio_EmitterCreate() {
  if (!Audio_IsActive()) return -1;
  for (size_t i = 0; i < g_emitters.size(); ++i) {
    std::unique_ptr<CEmitter>& slot = g_emitters[i];
    if (slot && slot->isActive) continue;
    if (!slot) slot = std::make_unique<CEmitter>();
    else slot->Reset();
    slot->isActive = 1;
    return static_cast<int32_t>(i);
  }
  const size_t first = g_emitters.size();
  g_emitters.resize(first + kEmitterGrowth);
  g_emitters[first] = std::make_unique<CEmitter>();
  g_emitters[first]->isActive = 1;
  return static_cast<int32_t>(first);
}

CEmitter* Audio_EmitterAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_emitters.size()) return nullptr;
  return g_emitters[static_cast<size_t>(index)].get();
}

CEmitter* Audio_EmitterLookup(int32_t index) {
  if (!Audio_IsActive()) return nullptr;
  CEmitter* e = Audio_EmitterAt(index);
  if (e == nullptr || !e->isActive) {
    Error_Report("Audio emitter with index %d does not exist!\n", index);
    return nullptr;
  }
  return e;
}

void Audio_EmitterFree(int32_t index) {
  if (!Audio_IsActive()) return;
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr) return;
  for (CNoise* v : e->voices)
    if (v != nullptr && v->IsLive()) Audio_StopSound(static_cast<int32_t>(v->voiceId));
  AttachToMain(e);
  e->isActive = 0;
}

bool Audio_EmitterExists(int32_t index) {
  if (Audio_NoAudio()) return false;
  const CEmitter* e = Audio_EmitterAt(index);
  return e != nullptr && e->isActive;
}

void Audio_EmitterPosition(int32_t index, float x, float y, float z) {
  if (CEmitter* e = Audio_EmitterLookup(index)) {
    e->x = x;
    e->y = y;
    e->z = z;
  }
}

void Audio_EmitterVelocity(int32_t index, float vx, float vy, float vz) {
  if (CEmitter* e = Audio_EmitterLookup(index)) {
    e->vx = vx;
    e->vy = vy;
    e->vz = vz;
  }
}

void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor) {
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr) return;
  e->falloffRef = reference;
  e->falloffMax = maximum;
  e->falloffFactor = factor;
  ForLiveVoices(e, [e](CNoise* v) {
    alSourcef(v->Source(), AL_REFERENCE_DISTANCE, e->falloffRef);
    alSourcef(v->Source(), AL_MAX_DISTANCE, e->falloffMax);
    alSourcef(v->Source(), AL_ROLLOFF_FACTOR, e->falloffFactor);
  });
}

void Audio_EmitterGain(int32_t index, float gain) {
  if (Audio_NoAudio()) return;
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr) return;
  e->gain = gain > 0.0f ? gain : 0.0f;
  ForLiveVoices(e, [](CNoise* v) { alSourcef(v->Source(), AL_GAIN, v->GetEffectiveGain()); });
}

void Audio_EmitterPitch(int32_t index, float pitch) {
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr || pitch < 0.0f) return;
  e->pitch = pitch;
  ForLiveVoices(e, [](CNoise* v) { alSourcef(v->Source(), AL_PITCH, v->GetEffectivePitch()); });
}

void Audio_EmitterSetListenerMask(int32_t index, int32_t mask) {
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr) return;
  e->listenerMask = mask;
  ForLiveVoices(e, [mask](CNoise* v) {
    v->listenerMask = mask;
    alSourceSetListenerMask(v->Source(), static_cast<uint32_t>(mask));
  });
}

void Audio_EmitterSetBus(int32_t index, AudioBus* bus) {
  AudioBusManager* buses = AudioBusManager_Get();
  if (buses == nullptr) return;
  CEmitter* e = Audio_EmitterLookup(index);
  if (e == nullptr || bus == nullptr) return;
  buses->SetEmitterBus(e, bus);
  e->SetBus(bus);
}

void Audio_EmitterGetPosition(int32_t index, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (const CEmitter* e = Audio_EmitterLookup(index)) {
    out[0] = e->x;
    out[1] = e->y;
    out[2] = e->z;
  }
}

void Audio_EmitterGetVelocity(int32_t index, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (const CEmitter* e = Audio_EmitterLookup(index)) {
    out[0] = e->vx;
    out[1] = e->vy;
    out[2] = e->vz;
  }
}

float Audio_EmitterGetGain(int32_t index) {
  const CEmitter* e = Audio_EmitterLookup(index);
  return e != nullptr ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t index) {
  const CEmitter* e = Audio_EmitterLookup(index);
  return e != nullptr ? e->pitch : 1.0f;
}

int32_t Audio_EmitterGetListenerMask(int32_t index) {
  const CEmitter* e = Audio_EmitterLookup(index);
  return e != nullptr ? e->listenerMask : 1;
}

AudioBus* Audio_EmitterGetBus(int32_t index) {
  const CEmitter* e = Audio_EmitterLookup(index);
  return e != nullptr ? e->bus : nullptr;
}

std::vector<int32_t> Audio_BusGetEmitters(const AudioBus* bus) {
  std::vector<int32_t> out;
  if (bus == nullptr) return out;
  for (size_t i = 0; i < g_emitters.size(); ++i) {
    const CEmitter* e = g_emitters[i].get();
    if (e != nullptr && e->isActive && e->bus == bus) out.push_back(static_cast<int32_t>(i));
  }
  return out;
}

void Audio_BusClearEmitters(AudioBus* bus) {
  AudioBusManager* buses = AudioBusManager_Get();
  if (bus == nullptr || buses == nullptr || bus == buses->MainBus()) return;
  for (auto& e : g_emitters) {
    if (e && e->isActive && e->bus == bus) {
      buses->AttachToMainBus(e.get());
      e->SetBus(buses->MainBus());
    }
  }
}

EmitterCounts Audio_CountEmitters() {
  EmitterCounts c;
  c.size = static_cast<int32_t>(g_emitters.size());
  for (size_t i = 0; i < g_emitters.size(); ++i) {
    if (!g_emitters[i]) continue;
    ++c.used;
    c.last = static_cast<int32_t>(i);
  }
  return c;
}

void Audio_UpdateEmitters() {
  for (size_t i = 0; i < g_emitters.size(); ++i) {
    CEmitter* e = g_emitters[i].get();
    if (e == nullptr || !e->isActive) continue;
    for (CNoise*& v : e->voices) {
      if (v == nullptr) continue;
      if (!Audio_VoiceIsLive(v)) {
        v->isActive = 0;
        v->stopTicks = 0;
        v->isStopped = 0;
        v->emitter = nullptr;
        v = nullptr;
        continue;
      }
      alGetError();
      alSource3f(v->Source(), AL_POSITION, e->x, e->y, e->z);
      alSource3f(v->Source(), AL_VELOCITY, e->vx, e->vy, e->vz);
      if (const int32_t code = alGetError(); code != AL_NO_ERROR)
        DebugConsole().Output("Error updating audio emitter %d\n", code);
    }
  }
}

void Audio_ClearEmitters() {
  AudioBusManager* buses = AudioBusManager_Get();
  if (buses != nullptr) {
    // The buses keep plain pointers to their emitters.
    for (auto& e : g_emitters)
      if (e) buses->SetEmitterBus(e.get(), buses->MainBus());
    if (AudioBus* main = buses->MainBus()) main->emitters.clear();
  }
  g_emitters.clear();
}

// --- Listener ------------------------------------------------------------------

void AudioListener::Apply() {
  alGetError();
  alListener3f(AL_POSITION, x, y, z);
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error setting listener position %d\n", code);
  alListener3f(AL_VELOCITY, vx, vy, vz);
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error setting listener velocity %d\n", code);
  const float orientation[6] = {lookatX, lookatY, lookatZ, upX, upY, upZ};
  alListenerfv(AL_ORIENTATION, orientation);
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error setting listener orientation %d\n", code);
  isDirty = 0;
}

void Audio_CreateListener() {
  if (!g_listener) g_listener = std::make_unique<AudioListener>();
}
void Audio_DestroyListener() { g_listener.reset(); }
AudioListener* Audio_Listener() { return g_listener.get(); }

void Audio_ListenerSetPosition(int32_t listener, float x, float y, float z) {
  if (listener != 0 || !g_listener) return;
  g_listener->x = x;
  g_listener->y = y;
  g_listener->z = z;
  g_listener->isDirty = 1;
}

void Audio_ListenerSetVelocity(int32_t listener, float vx, float vy, float vz) {
  if (listener != 0 || !g_listener) return;
  g_listener->vx = vx;
  g_listener->vy = vy;
  g_listener->vz = vz;
  g_listener->isDirty = 1;
}

void Audio_ListenerSetOrientation(int32_t listener, float lx, float ly, float lz, float ux, float uy, float uz) {
  if (listener != 0 || !g_listener) return;
  AudioListener& l = *g_listener;
  l.lookatX = lx;
  l.lookatY = ly;
  l.lookatZ = lz;
  l.upX = ux;
  l.upY = uy;
  l.upZ = uz;
  l.isDirty = 1;
}

int32_t Audio_ListenerGetData(int32_t listener) {
  if (listener != 0) return -1;
  AudioListener zero;
  const AudioListener& l = g_listener ? *g_listener : zero;
  const char* none = nullptr;
  return DsMap_CreateWith(12, "x", double{l.x}, none, "y", double{l.y}, none, "z", double{l.z}, none, "vx",
                          double{l.vx}, none, "vy", double{l.vy}, none, "vz", double{l.vz}, none, "lookat_x",
                          double{l.lookatX}, none, "lookat_y", double{l.lookatY}, none, "lookat_z", double{l.lookatZ},
                          none, "up_x", double{l.upX}, none, "up_y", double{l.upY}, none, "up_z", double{l.upZ}, none);
}

int32_t Audio_GetListenerInfo(int32_t listener) {
  if (listener != 0) return -1;
  const char* none = nullptr;
  return DsMap_CreateWith(3, "name", 0.0, "default", "mask", 1.0, none, "index", 0.0, none);
}

void Audio_SetMasterGain(int32_t listener, float gain) {
  if (!Audio_IsActive() || listener != 0 || !g_listener) return;
  if (gain < 0.0f) gain = 0.0f;
  g_listener->gain = gain;
  alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t listener) { return listener == 0 && g_listener ? g_listener->gain : 0.0f; }

void Audio_SetListenerMask(int32_t mask) { g_listenerMask = mask; }
int32_t Audio_GetListenerMask() { return g_listenerMask; }

// --- Falloff -------------------------------------------------------------------

void Audio_SetFalloffModel(int32_t index) {
  if (Audio_NoAudio()) return;
  g_falloffModel = index;
  if (index >= 0 && index < kFalloffModelCount) {
    if (alcGetCurrentContext() != nullptr) alDistanceModel(kFalloffConstants[index]);
  } else {
    DebugConsole().Output("Attempting to set audio falloff to unknown model\n");
  }
}

int32_t Audio_GetFalloffModelConstant() {
  if (g_falloffModel >= 0 && g_falloffModel < kFalloffModelCount) return kFalloffConstants[g_falloffModel];
  DebugConsole().Output("Audio falloff is an unknown model\n");
  return -1;
}

void Audio_ResetFalloffAndMask() {
  g_falloffModel = 0;
  g_listenerMask = 1;
}
