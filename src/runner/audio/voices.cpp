// The voice table, play requests, allocation and stealing, starting, gain and
// pitch chains, stopping, pausing and resuming.
#include "runner/audio/voices.h"

#include <memory>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/audio_bus.h"
#include "runner/audio/buffer_sounds.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/emitters.h"
#include "runner/audio/end_of_playback.h"
#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/core/zq_assert.h"

namespace {

constexpr int32_t kDefaultVoiceLimit = 127;  // the start-up asks for one more
constexpr float kStoppingPriority = -1e9f;
constexpr float kMinPitch = 0.0039f;
constexpr float kMaxPitch = 256.0f;
constexpr float kPlainMaxDistance = 100000.0f;

std::vector<uint32_t> g_sources;
std::vector<std::unique_ptr<CNoise>> g_voices;
int32_t g_voiceLimit = kDefaultVoiceLimit;
uint32_t g_nextVoiceId = kVoiceIdBase + 1;
AudioQueueBuffersFn g_queueBuffers = nullptr;

bool IsQueueId(uint32_t id) { return id >= kSoundIdQueueBase && id < kSoundIdStreamBase; }

int32_t SourceState(uint32_t source) {
  int32_t state = AL_INITIAL;
  if (source != 0) alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

bool PlayingOrPaused(int32_t state) { return state == AL_PLAYING || state == AL_PAUSED; }

void WriteGain(CNoise* v) { alSourcef(v->Source(), AL_GAIN, v->GetEffectiveGain()); }

void LeaveEmitter(CNoise* v) {
  if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
  v->emitter = nullptr;
}

template <typename Fn>
void ForVoicesOfSound(int32_t id, Fn fn) {
  for (auto& v : g_voices)
    if (v->soundId == static_cast<uint32_t>(id)) fn(v.get());
}

void FinishRequest(PlayRequest& r, int32_t soundId, int32_t emitterIndex, bool loop, float priority) {
  r.soundId = soundId;
  r.sound = Audio_GetSound(soundId);
  r.emitterIndex = emitterIndex;
  r.emitter = Audio_EmitterAt(emitterIndex);
  r.loop = loop ? 1 : 0;
  r.gain = 1.0f;
  r.offset = -1.0f;
  r.pitch = 1.0f;
  r.priority = priority;
  r.listenerMask = r.emitter != nullptr ? static_cast<uint32_t>(r.emitter->listenerMask) : 1u;
}

}  // namespace

// --- CNoise -----------------------------------------------------------------

uint32_t CNoise::Source() const {
  if (sourceIndex < 0 || static_cast<size_t>(sourceIndex) >= g_sources.size()) return 0;
  return g_sources[static_cast<size_t>(sourceIndex)];
}

float CNoise::GetEffectiveGain() const {
  const cAudio_Sound* s = Voice_Sound(this);
  float g = gain.current * (s != nullptr ? s->gain.current : 1.0f);
  if (emitter != nullptr) g *= emitter->gain;
  if (s != nullptr && s->group <= static_cast<uint32_t>(INT32_MAX)) g *= AudioGroups_GetGain(static_cast<int32_t>(s->group));
  return g;
}

float CNoise::GetEffectivePitch() const {
  const cAudio_Sound* s = Voice_Sound(this);
  float p = (s != nullptr ? s->pitch : 1.0f) * pitch;
  if (emitter != nullptr) p *= emitter->pitch;
  return p;
}

float CNoise::GetStartOffset() const {
  if (startOffset != -1.0f) return startOffset;
  const cAudio_Sound* s = Voice_Sound(this);
  return s != nullptr ? s->trackPosition : 0.0f;
}

// --- Errors and helpers -------------------------------------------------------

bool Audio_CheckError(const char* label) {
  const int32_t code = alGetError();
  if (code == AL_NO_ERROR) return false;
  if (label != nullptr) DebugConsole().Output("OpenAL error: %d (%s)\n", code, label);
  else DebugConsole().Output("OpenAL error: %d\n", code);
  return true;
}

void Audio_ApplyListenerMask(CNoise* v) {
  alcSetPlayListenerMask(static_cast<uint32_t>(v->listenerMask));
  if (v->HasSource()) alSourceSetListenerMask(v->Source(), static_cast<uint32_t>(v->listenerMask));
}

int32_t Audio_VoiceSourceState(const CNoise* v) { return SourceState(v->Source()); }

bool Audio_VoiceIsLive(const CNoise* v) {
  if (v == nullptr || !v->isActive || Voice_Sound(v) == nullptr) return false;
  return v->isStreamed || PlayingOrPaused(SourceState(v->Source()));
}

void Audio_SetQueueBuffersHook(AudioQueueBuffersFn fn) { g_queueBuffers = fn; }
void Audio_ProcessQueueBuffers(CNoise* voice, int32_t queueId, bool shutdown) {
  if (g_queueBuffers != nullptr) g_queueBuffers(voice, queueId, shutdown);
}

// --- Lifecycle ------------------------------------------------------------

void Audio_CreateSources(int32_t count) {
  g_sources.assign(static_cast<size_t>(count), 0);
  alGenSources(count, g_sources.data());
  Audio_CheckError("Generating AL sources");
  if (Audio_StreamHooks().setSourceCount != nullptr) Audio_StreamHooks().setSourceCount(count);
  g_voiceLimit = count;
}

void Audio_InitVoices() {
  Audio_CheckError("Initialising AL");
  Audio_CreateListener();
  g_voiceLimit = kDefaultVoiceLimit;
  g_nextVoiceId = kVoiceIdBase + 1;
  Audio_CreateSources(g_voiceLimit + 1);
  alDistanceModel(AL_INVERSE_DISTANCE);
  alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
  const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  alListenerfv(AL_ORIENTATION, orientation);
  Audio_CheckError("Audio_Init");
}

void Audio_ShutdownVoices() {
  Audio_StopAllVoices(true);
  if (Audio_StreamHooks().stopAll != nullptr) Audio_StreamHooks().stopAll();
  if (!g_sources.empty()) {
    alDeleteSources(static_cast<int32_t>(g_sources.size()), g_sources.data());
    Audio_CheckError("Deleting AL sources");
  }
  g_sources.clear();
  Audio_DestroyListener();
  Audio_ClearEmitters();
  Audio_FreeAllBufferSounds();  // gives their script buffers back
  Audio_ClearSounds();
  g_voices.clear();
  g_voiceLimit = kDefaultVoiceLimit;
  Audio_ResetFalloffAndMask();
}

void Audio_SetChannelCount(int32_t n) {
  if (!Audio_IsActive()) return;
  int32_t m = n > 2 ? n : 2;
  m += m % 4;
  if (m == static_cast<int32_t>(g_sources.size())) return;
  DebugConsole().Output("Audio setting channel count to %d\n", m);
  Audio_StopAllVoices(true);
  if (Audio_StreamHooks().stopAll != nullptr) Audio_StreamHooks().stopAll();
  for (uint32_t s : g_sources) alSourcei(s, AL_BUFFER, 0);
  alDeleteSources(static_cast<int32_t>(g_sources.size()), g_sources.data());
  g_sources.clear();
  for (int32_t i = 0; i < Audio_CountEmitters().size; ++i) {
    // Emitters keep no pointer to a voice that is about to go.
    if (CEmitter* e = Audio_EmitterAt(i)) e->voices.clear();
  }
  g_voices.clear();
  EndOfPlayback().Reset();
  Audio_CreateSources(m);
}

int32_t Audio_SourceCount() { return static_cast<int32_t>(g_sources.size()); }
const std::vector<uint32_t>& Audio_SourceNames() { return g_sources; }
int32_t Audio_VoiceLimit() { return g_voiceLimit; }
uint32_t Audio_NextVoiceId() { return g_nextVoiceId; }
int32_t Audio_VoiceCount() { return static_cast<int32_t>(g_voices.size()); }
CNoise* Audio_VoiceAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_voices.size()) return nullptr;
  return g_voices[static_cast<size_t>(index)].get();
}

// --- Play requests ------------------------------------------------------------

PlayRequest PlayRequest_Init(int32_t soundId, float priority, bool loop) {
  PlayRequest r;
  r.kind = PLAY_PLAIN;
  FinishRequest(r, soundId, -1, loop, priority);
  return r;
}

PlayRequest PlayRequest_InitAtPosition(int32_t soundId, bool loop, float priority, const PlayPosition& at) {
  PlayRequest r;
  r.kind = PLAY_AT_POSITION;
  r.x = at.x;
  r.y = at.y;
  r.z = at.z;
  r.falloffRef = at.falloffRef;
  r.falloffMax = at.falloffMax;
  r.falloffFactor = at.falloffFactor;
  FinishRequest(r, soundId, -1, loop, priority);
  return r;
}

PlayRequest PlayRequest_InitOnEmitter(int32_t emitterIndex, int32_t soundId, bool loop, float priority) {
  PlayRequest r;
  r.kind = PLAY_ON_EMITTER;
  FinishRequest(r, soundId, emitterIndex, loop, priority);
  return r;
}

bool PlayRequest_Validate(const PlayRequest& r) {
  if (!Audio_IsActive()) return true;
  if (r.sound == nullptr) {
    DebugConsole().Output("Error: No sound found for asset index %d\n", r.soundId);
    return true;
  }
  if (!Audio_IsGroupLoaded(r.sound->group)) {
    const bool named = r.soundId >= 0 && r.soundId < Audio_SoundCount();
    DebugConsole().Output("Error: Audio group for %s (%d) is not loaded\n",
                          named ? Audio_GetSoundName(r.soundId) : "<undefined>", static_cast<int32_t>(r.sound->group));
    return true;
  }
  if (r.kind == PLAY_ON_EMITTER) {
    if (r.emitter == nullptr) {
      DebugConsole().Output("Error: No emitter found for index %d\n", r.emitterIndex);
      return true;
    }
    if (!r.emitter->isActive) {
      DebugConsole().Output("Error: Emitter %d is inactive\n", r.emitterIndex);
      return true;
    }
  }
  return false;
}

CNoise* Audio_AllocVoice(int32_t soundId, float p) {
  if (Audio_NoAudio()) return nullptr;
  const cAudio_Sound* s = Audio_GetSound(soundId);
  ZQ_ASSERT(s != nullptr, "a validated play request (its sound resolves)");
  const bool streamed = s != nullptr && s->IsStreamed();
  if (s != nullptr && s->isQueue) {
    for (auto& v : g_voices) {
      if (v->stopTicks != 0 || v->soundId != static_cast<uint32_t>(soundId)) continue;
      if (!v->isActive || Voice_Sound(v.get()) == nullptr || !PlayingOrPaused(SourceState(v->Source()))) return v.get();
      break;
    }
  }
  for (auto& v : g_voices) {
    if (IsQueueId(v->soundId)) {
      int32_t queued = 0;
      if (v->HasSource()) alGetSourcei(v->Source(), AL_BUFFERS_QUEUED, &queued);
      if (queued > 0) continue;
    }
    if (!v->isActive) return v.get();
    if (!v->isStreamed) {
      const int32_t state = SourceState(v->Source());
      if (state == AL_STOPPED || state == AL_INITIAL) {
        Audio_ReleaseVoice(v.get());
        return v.get();
      }
    }
  }
  if (static_cast<int32_t>(g_voices.size()) < g_voiceLimit) {
    auto v = std::make_unique<CNoise>();
    v->sourceIndex = static_cast<int32_t>(g_voices.size());
    v->listenerMask = Audio_GetListenerMask();
    g_voices.push_back(std::move(v));
    return g_voices.back().get();
  }
  float threshold = p;
  CNoise* choice = nullptr;
  for (auto& v : g_voices) {
    if (threshold > v->priority && (!v->isStreamed || streamed)) {
      choice = v.get();
      threshold = v->priority;
    }
  }
  if (choice != nullptr) Audio_StopVoice(choice, true);
  return choice;
}

void Audio_StartVoice(CNoise* v, const PlayRequest& r) {
  v->stopTicks = 0;
  v->voiceId = g_nextVoiceId++;
  v->soundId = static_cast<uint32_t>(r.soundId);
  v->priority = r.priority;
  v->loop = (r.sound != nullptr && r.sound->isQueue) ? 0 : r.loop;
  v->gain.Init(r.gain);
  v->startOffset = r.offset;
  v->pitch = r.pitch;
  v->listenerMask = static_cast<int32_t>(r.listenerMask);
  v->emitter = r.emitter;
  v->loopStart = r.sound != nullptr ? r.sound->loopStart : 0.0;
  v->loopEnd = r.sound != nullptr ? r.sound->loopEnd : 0.0;
  if (r.kind == PLAY_ON_EMITTER && r.emitter != nullptr) r.emitter->AddVoice(v);
  Audio_SetupSource(v, r);
}

void Audio_SetupSource(CNoise* v, const PlayRequest& r) {
  const uint32_t src = v->Source();
  const cAudio_Sound* s = r.sound;
  if (s != nullptr && s->IsStreamed()) {
    alSourcei(src, AL_LOOPING, 0);
  } else if (s != nullptr && !s->isQueue) {
    alSourcei(src, AL_BUFFER, s->alBuffer > 0 ? s->alBuffer : 0);
    alSourcef(src, AL_SEC_OFFSET, v->GetStartOffset());
    alSourcei(src, AL_LOOPING, r.loop ? 1 : 0);
    alSourced(src, AL_LOOP_START_SECONDS, v->loopStart);
    alSourced(src, AL_LOOP_END_SECONDS, v->loopEnd);
  }
  alSourcef(src, AL_GAIN, v->GetEffectiveGain());
  alSourcef(src, AL_PITCH, v->GetEffectivePitch());
  AudioBusManager* buses = AudioBusManager_Get();
  AudioBus* bus = v->emitter != nullptr ? v->emitter->bus : (buses != nullptr ? buses->MainBus() : nullptr);
  alSourceSetBus(src, bus);
  Audio_ApplyListenerMask(v);
  switch (r.kind) {
    case PLAY_PLAIN:
      alSourcef(src, AL_MAX_DISTANCE, kPlainMaxDistance);
      alSourcei(src, AL_SOURCE_RELATIVE, 1);
      alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
      alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      break;
    case PLAY_AT_POSITION:
      alSourcef(src, AL_MAX_DISTANCE, r.falloffMax);
      alSourcei(src, AL_SOURCE_RELATIVE, 0);
      alSource3f(src, AL_POSITION, r.x, r.y, r.z);
      alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      alSourcef(src, AL_REFERENCE_DISTANCE, r.falloffRef);
      alSourcef(src, AL_ROLLOFF_FACTOR, r.falloffFactor);
      alSourcei(src, AL_SOURCE_DISTANCE_MODEL, Audio_GetFalloffModelConstant());
      break;
    case PLAY_ON_EMITTER:
      if (const CEmitter* e = r.emitter) {
        alSourcef(src, AL_MAX_DISTANCE, e->falloffMax);
        alSourcei(src, AL_SOURCE_RELATIVE, 0);
        alSource3f(src, AL_POSITION, e->x, e->y, e->z);
        alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
        alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffRef);
        alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
        alSourcei(src, AL_SOURCE_DISTANCE_MODEL, Audio_GetFalloffModelConstant());
      }
      break;
    default:
      break;
  }
}

bool Audio_StartSound(cAudio_Sound* s, CNoise* v) {
  bool started = false;
  if (s->isQueue) {
    Audio_ApplyListenerMask(v);
    alSourcePlay(v->Source());
    started = true;
  } else if (s->IsStreamed()) {
    AudioStreamHooks& hooks = Audio_StreamHooks();
    started = hooks.play != nullptr && hooks.play(s, v) != -1;
  } else if (s->alBuffer > 0) {
    alBufferSetName(static_cast<uint32_t>(s->alBuffer), s->fileName.c_str());
    alSourcePlay(v->Source());
    started = true;
  }
  if (started) {
    v->isStopped = 0;
    v->isStreamed = s->IsStreamed() ? 1 : 0;
    v->isActive = 1;
  } else {
    LeaveEmitter(v);
  }
  return started;
}

int32_t Audio_PlaySound(const PlayRequest& r) {
  if (PlayRequest_Validate(r)) return -1;
  CNoise* v = Audio_AllocVoice(r.soundId, r.priority);
  if (v == nullptr) return -1;
  Audio_CheckError("Before playing sound");
  Audio_StartVoice(v, r);
  if (!Audio_StartSound(r.sound, v)) return -1;
  Audio_CheckError("After playing sound");
  if (!r.sound->isQueue) EndOfPlayback().Add(v->Source(), static_cast<int32_t>(v->voiceId), r.soundId);
  return static_cast<int32_t>(v->voiceId);
}

// --- Control --------------------------------------------------------------

CNoise* Audio_FindVoice(int32_t id) {
  for (auto& v : g_voices)
    if (v->isActive && v->stopTicks == 0 && v->voiceId == static_cast<uint32_t>(id)) return v.get();
  return nullptr;
}

void Audio_StopSound(int32_t id) {
  if (id >= kVoiceIdBase) {
    Audio_StopVoice(Audio_FindVoice(id), false);
    return;
  }
  ForVoicesOfSound(id, [](CNoise* v) {
    if (!v->isStopped) Audio_StopVoice(v, false);
  });
}

void Audio_StopAllVoices(bool hard) {
  for (auto& v : g_voices) Audio_StopVoice(v.get(), hard);
}

void Audio_StopVoice(CNoise* v, bool hard) {
  if (Audio_NoAudio() || v == nullptr) return;
  const bool queue = IsQueueId(v->soundId);
  if (!v->isActive && !queue) return;
  if (!hard) {
    if (v->stopTicks != 0) return;
    v->stopTicks = 1;
    v->gain.Init(0.0f);
    v->priority = kStoppingPriority;
    alSourcef(v->Source(), AL_GAIN, v->GetEffectiveGain());
    if (!queue) EndOfPlayback().MarkStopped(v->Source());
    return;
  }
  if (!queue && v->stopTicks <= 0) EndOfPlayback().MarkStopped(v->Source());
  v->isStopped = 1;
  if (v->isStreamed && Audio_StreamHooks().stop != nullptr) {
    Audio_StreamHooks().stop(v);  // the streaming engine releases it when its channel stops
    return;
  }
  alGetError();
  alSourceStop(v->Source());
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error stopping sound %d error code %d\n", static_cast<int32_t>(v->soundId), code);
  Audio_ReleaseVoice(v);
}

void Audio_ReleaseVoice(CNoise* v) {
  v->isActive = 0;
  v->stopTicks = 0;
  v->isStopped = 0;
  LeaveEmitter(v);
  Audio_ProcessQueueBuffers(v, static_cast<int32_t>(v->soundId), true);
  alSourcei(v->Source(), AL_BUFFER, 0);
}

void Audio_PauseVoice(CNoise* v) {
  if (Audio_NoAudio() || v == nullptr || !v->isActive || Voice_Sound(v) == nullptr) return;
  if (v->isStreamed) {
    if (Audio_StreamHooks().pause != nullptr) Audio_StreamHooks().pause(v);
    return;
  }
  if (SourceState(v->Source()) != AL_PLAYING) return;
  alGetError();
  alSourcePause(v->Source());
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error pausing sound %d error code %d\n", static_cast<int32_t>(v->soundId), code);
}

void Audio_ResumeVoice(CNoise* v) {
  if (Audio_NoAudio() || v == nullptr || !v->isActive || Voice_Sound(v) == nullptr) return;
  if (v->isStreamed) {
    if (Audio_StreamHooks().resume != nullptr) Audio_StreamHooks().resume(v);
    return;
  }
  if (SourceState(v->Source()) != AL_PAUSED) return;
  alGetError();
  Audio_ApplyListenerMask(v);
  alSourcePlay(v->Source());
  if (const int32_t code = alGetError(); code != AL_NO_ERROR)
    DebugConsole().Output("Error resuming sound %d error code %d\n", static_cast<int32_t>(v->soundId), code);
}

void Audio_PauseSound(int32_t id) {
  if (id >= kVoiceIdBase) Audio_PauseVoice(Audio_FindVoice(id));
  else ForVoicesOfSound(id, Audio_PauseVoice);
}

void Audio_ResumeSound(int32_t id) {
  if (id >= kVoiceIdBase) Audio_ResumeVoice(Audio_FindVoice(id));
  else ForVoicesOfSound(id, Audio_ResumeVoice);
}

void Audio_PauseAll() {
  for (auto& v : g_voices)
    if (v->isActive) Audio_PauseVoice(v.get());
}

void Audio_ResumeAll() {
  for (auto& v : g_voices)
    if (v->isActive) Audio_ResumeVoice(v.get());
}

void Audio_SetGain(int32_t id, float gain, int32_t ms) {
  if (!Audio_IsActive()) return;
  if (!(gain > 0.0f)) gain = 0.0f;
  const int64_t now = Timing_Microseconds();
  if (id < kVoiceIdBase) {
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->gain.Set(gain, ms, now);
    if (ms == 0) {
      ForVoicesOfSound(id, [](CNoise* v) {
        if (v->IsLive()) WriteGain(v);
      });
    }
    return;
  }
  CNoise* v = Audio_FindVoice(id);
  if (v == nullptr) return;
  v->gain.Set(gain, ms, now);
  if (ms == 0 && v->IsLive()) WriteGain(v);
}

float Audio_GetGain(int32_t id) {
  if (!Audio_IsActive()) return 0.0f;
  if (id >= kVoiceIdBase) {
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr ? v->gain.current : 0.0f;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->gain.current : 0.0f;
}

void Audio_SetPitch(int32_t id, float pitch) {
  if (!Audio_IsActive()) return;
  pitch = pitch < kMinPitch ? kMinPitch : (pitch > kMaxPitch ? kMaxPitch : pitch);
  if (id < kVoiceIdBase) {
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    ForVoicesOfSound(id, [](CNoise* v) {
      if (v->isActive && v->stopTicks == 0) alSourcef(v->Source(), AL_PITCH, v->GetEffectivePitch());
    });
    return;
  }
  CNoise* v = Audio_FindVoice(id);
  if (v == nullptr) return;
  v->pitch = pitch;
  if (v->HasSource()) alSourcef(v->Source(), AL_PITCH, v->GetEffectivePitch());
}

float Audio_GetPitch(int32_t id) {
  if (!Audio_IsActive()) return 1.0f;
  if (id >= kVoiceIdBase) {
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr ? v->pitch : 1.0f;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->pitch : 1.0f;
}

void Audio_StopGroup(uint32_t group) {
  if (Audio_NoAudio() || !Audio_IsActive()) return;
  for (auto& v : g_voices) {
    if (!v->isActive) continue;
    const cAudio_Sound* s = Voice_Sound(v.get());
    if (s != nullptr && s->group == group) Audio_StopVoice(v.get(), false);
  }
}

bool Audio_GroupHasActiveVoice(uint32_t group) {
  for (auto& v : g_voices) {
    if (!v->isActive) continue;
    const cAudio_Sound* s = Voice_Sound(v.get());
    if (s != nullptr && s->group == group) return true;
  }
  return false;
}
