// The engine's start, per-tick work and shutdown.
#include "runner/audio/audio_engine.h"

#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/audio_tick.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/mixer.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/ogg_voices.h"
#include "runner/audio/recording.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/core/timing.h"

namespace {
bool g_running = false;
}  // namespace

bool Audio_Init(AudioOutputKind kind, bool disabled) {
  if (g_running) return true;
  Audio_SetSwitches(false, disabled);
  if (disabled) return false;
  // The bus manager first: the device's thread mixes as soon as it starts.
  AudioBusManager_Create();
  if (!alcStartup(kind)) {
    AudioBusManager_Destroy();
    return false;
  }
  g_running = true;
  Audio_SetSwitches(true, false);
  Audio_InstallStreamEngine();
  Audio_SetRecordingPollHook(&Audio_PollRecordings);
  Audio_InitVoices();
  // The sound table was read with the data file; its assets get their buffers
  // now that the device exists.
  Audio_PrepareSounds();
  return true;
}

void Audio_Tick() {
  if (!g_running) return;
  const int64_t now = Timing_Microseconds();
  Audio_SetTickTimestamp(now);
  if (Mixer_LastMixTimestamp() == 0) Mixer_SetLastMixTimestamp(now);
  EndOfPlayback().Drain();
  Audio_TickVoices();
}

void Audio_StopAll() {
  if (!g_running) return;
  Audio_StopAllVoices(true);
  ALCcontext_struct* c = alcGetCurrentContext();
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) alSourceStop(s->id);
}

void Audio_Shutdown() {
  if (!g_running) {
    // Read with the data file even when audio stayed off.
    AudioGroups_Release();
    Audio_ClearSounds();
    return;
  }
  // The streams and the group loads end before the sources and sounds go.
  COggAudio::Shutdown();
  Audio_ShutdownRecordings();
  AudioGroups_Release();
  Audio_ShutdownVoices();
  Audio_SetSwitches(false, false);
  alcShutdown();
  AudioBusManager_Destroy();
  EndOfPlayback().Reset();
  Mixer_SetLastMixTimestamp(0);
  Audio_SetTickTimestamp(0);
  g_running = false;
}

bool Audio_IsRunning() { return g_running; }
