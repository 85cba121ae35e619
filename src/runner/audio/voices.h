// Voices: one playing instance of a sound each. The voice table and its
// sources (voice i drives source i), voice ids, the play request and its
// validation, voice allocation and stealing, starting, the gain and pitch
// chains, stopping (soft over two ticks, or hard), pausing and resuming.
//
// An id of kVoiceIdBase or more names one voice; a lower id names a sound and
// acts on every voice that plays it. All of it runs on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/audio/sound_assets.h"

struct CEmitter;

struct CNoise {
  uint8_t isActive = 0;
  int32_t stopTicks = 0;  // 1..3 while a soft stop runs
  uint8_t isStreamed = 0;
  uint8_t isStopped = 0;  // a hard stop ran since the start
  int32_t sourceIndex = -1;
  uint32_t voiceId = 0;
  uint32_t soundId = 0;
  float priority = 1.0f;
  uint8_t loop = 0;
  GainRamp gain;
  float startOffset = 0.0f;  // -1: the sound's track position
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  CEmitter* emitter = nullptr;
  double loopStart = 0.0;
  double loopEnd = 0.0;

  float GetEffectiveGain() const;
  float GetEffectivePitch() const;
  float GetStartOffset() const;
  // The AL source name, 0 when the voice has none.
  uint32_t Source() const;
  bool HasSource() const { return Source() != 0; }
  // Active, not stopping and holding a source: what most updates require.
  bool IsLive() const { return isActive != 0 && stopTicks == 0 && HasSource(); }
};

// The sound a voice plays, or null once the sound is gone.
inline cAudio_Sound* Voice_Sound(const CNoise* v) { return Audio_GetSound(static_cast<int32_t>(v->soundId)); }

enum PlayRequestKind : int32_t { PLAY_PLAIN = 0, PLAY_AT_POSITION = 1, PLAY_ON_EMITTER = 2 };

struct PlayRequest {
  int32_t kind = PLAY_PLAIN;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float falloffRef = 0.0f;
  float falloffMax = 1.0f;
  float falloffFactor = 1.0f;
  cAudio_Sound* sound = nullptr;
  int32_t soundId = -1;
  CEmitter* emitter = nullptr;
  int32_t emitterIndex = -1;
  float priority = 0.0f;
  uint8_t loop = 0;
  float gain = 1.0f;
  float offset = -1.0f;
  float pitch = 1.0f;
  uint32_t listenerMask = 1;
};

// The position of a positioned play request.
struct PlayPosition {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float falloffRef = 0.0f, falloffMax = 1.0f, falloffFactor = 1.0f;
};

// --- Lifecycle ---------------------------------------------------------------
// After the device opened: listener, sources, distance model.
void Audio_InitVoices();
// Hard-stops everything, deletes the sources and empties the voice and
// emitter tables.
void Audio_ShutdownVoices();
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t n);
int32_t Audio_SourceCount();
// The AL source of each voice slot (voice i drives source i).
const std::vector<uint32_t>& Audio_SourceNames();
int32_t Audio_VoiceLimit();
// The id the next started voice gets.
uint32_t Audio_NextVoiceId();

// --- Playing -------------------------------------------------------------
PlayRequest PlayRequest_Init(int32_t soundId, float priority, bool loop);
PlayRequest PlayRequest_InitAtPosition(int32_t soundId, bool loop, float priority, const PlayPosition& at);
PlayRequest PlayRequest_InitOnEmitter(int32_t emitterIndex, int32_t soundId, bool loop, float priority);
// True when the request must not play (with the reason on the console).
bool PlayRequest_Validate(const PlayRequest& r);
CNoise* Audio_AllocVoice(int32_t soundId, float priority);
void Audio_StartVoice(CNoise* v, const PlayRequest& r);
void Audio_SetupSource(CNoise* v, const PlayRequest& r);
bool Audio_StartSound(cAudio_Sound* s, CNoise* v);
// The new voice id, or -1.
int32_t Audio_PlaySound(const PlayRequest& r);

// --- Control by id --------------------------------------------------------
CNoise* Audio_FindVoice(int32_t id);
void Audio_StopSound(int32_t id);
void Audio_StopAllVoices(bool hard);
void Audio_StopVoice(CNoise* v, bool hard);
void Audio_ReleaseVoice(CNoise* v);
void Audio_PauseSound(int32_t id);
void Audio_PauseAll();
void Audio_PauseVoice(CNoise* v);
void Audio_ResumeSound(int32_t id);
void Audio_ResumeAll();
void Audio_ResumeVoice(CNoise* v);
void Audio_SetGain(int32_t id, float gain, int32_t ms);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
// A soft stop of every active voice whose sound belongs to the group.
void Audio_StopGroup(uint32_t group);
// Whether an active voice (stopping or not) plays a sound of the group.
bool Audio_GroupHasActiveVoice(uint32_t group);

// The voice table (voices are owned here, never removed until shutdown).
int32_t Audio_VoiceCount();
CNoise* Audio_VoiceAt(int32_t index);
// The source state of a voice (AL_INITIAL when it has no source).
int32_t Audio_VoiceSourceState(const CNoise* v);
// Active, sound resolves, and streamed or its source playing or paused.
bool Audio_VoiceIsLive(const CNoise* v);

// Prints "OpenAL error: %d (%s)\n" for a pending error; true when one was.
bool Audio_CheckError(const char* label);
// Hands a voice's listener mask to its source.
void Audio_ApplyListenerMask(CNoise* v);
// The queue step's hook: takes the finished buffers off a queue voice's
// source (the play-queue subsystem installs it; unset: nothing).
using AudioQueueBuffersFn = void (*)(CNoise* voice, int32_t queueId, bool shutdown);
void Audio_SetQueueBuffersHook(AudioQueueBuffersFn fn);
void Audio_ProcessQueueBuffers(CNoise* voice, int32_t queueId, bool shutdown);
