// The engine's start, per-tick work and shutdown.
#include "runner/audio/audio_engine.h"

#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/mixer.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/recording.h"
#include "runner/core/timing.h"

namespace {
bool g_running = false;
}  // namespace

bool Audio_Init(AudioOutputKind kind, bool disabled) {
  if (g_running) return true;
  if (disabled) return false;
  // The bus manager first: the device's thread mixes as soon as it starts.
  AudioBusManager_Create();
  if (!alcStartup(kind)) {
    AudioBusManager_Destroy();
    return false;
  }
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  g_running = true;
  return true;
}

void Audio_Tick() {
  if (!g_running) return;
  const int64_t now = Timing_Microseconds();
  Audio_SetTickTimestamp(now);
  if (Mixer_LastMixTimestamp() == 0) Mixer_SetLastMixTimestamp(now);
  EndOfPlayback().Drain();
  COggAudio::Service();
  Audio_PollRecordings();
  AudioGroups_Update();
}

void Audio_StopAll() {
  if (!g_running) return;
  ALCcontext_struct* c = alcGetCurrentContext();
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) alSourceStop(s->id);
}

void Audio_Shutdown() {
  if (!g_running) return;
  COggAudio::Shutdown();
  Audio_ShutdownRecordings();
  AudioGroups_Release();
  alcShutdown();
  AudioBusManager_Destroy();
  EndOfPlayback().Reset();
  Mixer_SetLastMixTimestamp(0);
  Audio_SetTickTimestamp(0);
  g_running = false;
}

bool Audio_IsRunning() { return g_running; }
