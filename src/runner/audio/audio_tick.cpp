// The audio tick's steps, in their fixed order.
#include "runner/audio/audio_tick.h"

#include <memory>
#include <vector>

#include "runner/audio/audio_group.h"
#include "runner/audio/emitters.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/audio/al.h"
#include "runner/core/timing.h"

namespace {

AudioPollFn g_pollRecordings = nullptr;

void UpdateFades(std::vector<std::unique_ptr<cAudio_Sound>>& table, int64_t now) {
  for (auto& s : table)
    if (s) s->gain.Update(now);
}

}  // namespace

void Audio_SetRecordingPollHook(AudioPollFn fn) { g_pollRecordings = fn; }

void Audio_TickVoices() {
  if (!Audio_IsActive()) return;
  AudioGroups_Update();
  if (AudioListener* listener = Audio_Listener(); listener != nullptr && alcGetCurrentContext() != nullptr)
    listener->Apply();
  Audio_CheckError("Audio_Tick Start");
  if (Audio_StreamHooks().update != nullptr) Audio_StreamHooks().update();

  const int64_t now = Timing_Microseconds();
  UpdateFades(Audio_SoundTable(), now);
  UpdateFades(Audio_BufferSounds(), now);
  UpdateFades(Audio_PlayQueues(), now);
  UpdateFades(Audio_Streams(), now);

  const int32_t count = Audio_VoiceCount();
  for (int32_t i = 0; i < count; ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (!v->isActive) continue;
    if (v->stopTicks > 0) {
      ++v->stopTicks;
      if (v->stopTicks == 3) Audio_StopVoice(v, true);
      else if (v->stopTicks > 3) v->stopTicks = 0;
      continue;
    }
    v->gain.Update(now);
    if (v->IsLive()) alSourcef(v->Source(), AL_GAIN, v->GetEffectiveGain());
  }

  Audio_UpdateEmitters();
  if (g_pollRecordings != nullptr) g_pollRecordings();

  std::vector<std::unique_ptr<cAudio_Sound>>& queues = Audio_PlayQueues();
  for (size_t i = 0; i < queues.size(); ++i) {
    if (!queues[i]) continue;
    const uint32_t id = static_cast<uint32_t>(kSoundIdQueueBase) + static_cast<uint32_t>(i);
    CNoise* voice = nullptr;
    for (int32_t k = 0; k < Audio_VoiceCount() && voice == nullptr; ++k) {
      CNoise* v = Audio_VoiceAt(k);
      if (v->stopTicks == 0 && v->soundId == id) voice = v;
    }
    Audio_ProcessQueueBuffers(voice, static_cast<int32_t>(id), false);
  }
  Audio_CheckError("Audio_Tick End");
}

void Audio_PollStreams() {
  if (Audio_StreamHooks().pollWithoutThread != nullptr) Audio_StreamHooks().pollWithoutThread();
}
