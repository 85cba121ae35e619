// Playback queries, lengths, track positions, loop points and voice masks.
#include "runner/audio/playback_queries.h"

#include "runner/audio/al.h"
#include "runner/audio/audio_device.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"

namespace {

bool IsVoiceId(int32_t id) { return id >= kVoiceIdBase; }
bool IsQueueId(int32_t id) { return id >= kSoundIdQueueBase && id < kSoundIdStreamBase; }

bool PlayingOrPaused(const CNoise* v) {
  const int32_t state = Audio_VoiceSourceState(v);
  return state == AL_PLAYING || state == AL_PAUSED;
}

// The test Audio_IsPlaying applies to one voice.
bool VoicePlays(const CNoise* v) {
  return v != nullptr && v->stopTicks == 0 && v->isActive && Voice_Sound(v) != nullptr &&
         (v->isStreamed || PlayingOrPaused(v));
}

template <typename Fn>
bool AnyVoiceOf(int32_t id, Fn test) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    const CNoise* v = Audio_VoiceAt(i);
    if (v->soundId == static_cast<uint32_t>(id) && test(v)) return true;
  }
  return false;
}

template <typename Fn>
void ForVoicesOf(int32_t id, Fn fn) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v->soundId == static_cast<uint32_t>(id)) fn(v);
  }
}

// The sound id behind an id: a voice id gives its voice's sound (-1 when no
// voice is found).
int32_t SoundIdOf(int32_t id) {
  if (!IsVoiceId(id)) return id;
  const CNoise* v = Audio_FindVoice(id);
  return v != nullptr ? static_cast<int32_t>(v->soundId) : -1;
}

double Cap(double value, double floor, double limit) {
  double v = value > 0.0 ? value : 0.0;
  if (v < floor) v = floor;
  return limit > 0.0 && v > limit ? limit : v;
}

void VoiceLoopStart(CNoise* v, double seconds) {
  if (!v->IsLive()) return;
  const cAudio_Sound* s = Voice_Sound(v);
  const double length = s != nullptr ? Audio_GetLength(static_cast<int32_t>(v->soundId)) : 0.0;
  double value = seconds > 0.0 ? seconds : 0.0;
  const double limit = v->loopEnd > 0.0 ? v->loopEnd : length;
  if (limit > 0.0 && value > limit) value = limit;
  v->loopStart = value;
  if (v->isStreamed) {
    if (Audio_StreamHooks().setLoopStart != nullptr) Audio_StreamHooks().setLoopStart(v, value);
  } else {
    alSourced(v->Source(), AL_LOOP_START_SECONDS, value);
  }
}

void VoiceLoopEnd(CNoise* v, double seconds) {
  if (!v->IsLive()) return;
  const double length = Audio_GetLength(static_cast<int32_t>(v->soundId));
  const double value = Cap(seconds, seconds > 0.0 ? v->loopStart : 0.0, length);
  v->loopEnd = value;
  if (v->isStreamed) {
    if (Audio_StreamHooks().setLoopEnd != nullptr) Audio_StreamHooks().setLoopEnd(v, value);
  } else {
    alSourced(v->Source(), AL_LOOP_END_SECONDS, value);
  }
}

}  // namespace

bool Audio_IsPlaying(int32_t id) {
  if (!Audio_IsActive()) return false;
  if (IsVoiceId(id)) return VoicePlays(Audio_FindVoice(id));
  return AnyVoiceOf(id, VoicePlays);
}

bool Audio_IsPaused(int32_t id) {
  if (!Audio_IsActive()) return false;
  auto paused = [](const CNoise* v) { return v->isActive && Audio_VoiceSourceState(v) == AL_PAUSED; };
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr && paused(v);
  }
  return AnyVoiceOf(id, paused);
}

bool Audio_Exists(int32_t id) {
  if (Audio_NoAudio() || !Audio_IsActive()) return false;
  if (!IsVoiceId(id)) return Audio_GetSound(id) != nullptr;
  const CNoise* v = Audio_FindVoice(id);
  return v != nullptr && v->isActive && Voice_Sound(v) != nullptr && (v->isStreamed || PlayingOrPaused(v));
}

std::string Audio_GetName(int32_t id) {
  if (!Audio_IsActive()) return "<undefined>";
  const int32_t sound = SoundIdOf(id);
  if (sound >= 0 && sound < Audio_SoundCount()) return Audio_GetSoundName(sound);
  return "<undefined>";
}

int32_t Audio_GetType(int32_t id) {
  if (Audio_NoAudio()) return -1;
  const cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr) return -1;
  return s->isFileStream ? 1 : 0;
}

int32_t Audio_GetSoundGroup(int32_t id) {
  const int32_t sound = SoundIdOf(id);
  const cAudio_Sound* s = sound >= 0 ? Audio_GetSound(sound) : nullptr;
  return s != nullptr ? static_cast<int32_t>(s->group) : -1;
}

bool Audio_IsGroupUnused(uint32_t group) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    const CNoise* v = Audio_VoiceAt(i);
    const cAudio_Sound* s = v->isActive ? Voice_Sound(v) : nullptr;
    if (s != nullptr && s->group == group) return false;
  }
  return true;
}

double Audio_GetLength(int32_t id) {
  if (!Audio_IsActive()) return -1.0;
  const int32_t sound = SoundIdOf(id);
  cAudio_Sound* s = sound >= 0 ? Audio_GetSound(sound) : nullptr;
  if (s == nullptr) return -1.0;
  if (s->length > 0.0f) return s->length;
  if (s->IsStreamed()) {
    if (Audio_StreamHooks().readInfo != nullptr) Audio_StreamHooks().readInfo(s);
  } else if (s->alBuffer > 0) {
    const uint32_t b = static_cast<uint32_t>(s->alBuffer);
    int32_t size = 0, bits = 0, channels = 0, frequency = 0;
    alGetError();
    alGetBufferi(b, AL_SIZE, &size);
    alGetBufferi(b, AL_BITS, &bits);
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_FREQUENCY, &frequency);
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) {
      s->length = -1.0f;
    } else {
      const int32_t samples = size / channels / (bits / 8);
      s->length = static_cast<float>(static_cast<double>(samples) / frequency);
    }
  }
  return s->length;
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
  if (!Audio_IsActive()) return;
  if (!(seconds > 0.0f)) seconds = 0.0f;
  if (!IsVoiceId(id)) {
    if (IsQueueId(id) && Audio_GetSound(id) != nullptr) {
      DebugConsole().Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
      return;
    }
    if (id < 0) return;
    cAudio_Sound* s = Audio_GetSound(id);
    if (s != nullptr && seconds < Audio_GetLength(id)) s->trackPosition = seconds;
    return;
  }
  CNoise* v = Audio_FindVoice(id);
  if (v == nullptr) return;
  if (v->isStreamed) {
    if (Audio_StreamHooks().setPosition != nullptr) Audio_StreamHooks().setPosition(v, seconds);
    return;
  }
  if (!VoicePlays(v)) return;
  alSourcef(v->Source(), AL_SEC_OFFSET, seconds);
  Audio_CheckError("Set track position failed");
}

double Audio_GetTrackPosition(int32_t id) {
  if (!Audio_IsActive()) return 0.0;
  CNoise* v = nullptr;
  if (IsVoiceId(id)) {
    v = Audio_FindVoice(id);
  } else if (IsQueueId(id)) {
    for (int32_t i = 0; i < Audio_VoiceCount() && v == nullptr; ++i) {
      CNoise* candidate = Audio_VoiceAt(i);
      if (candidate->stopTicks == 0 && candidate->soundId == static_cast<uint32_t>(id)) v = candidate;
    }
  } else {
    const cAudio_Sound* s = id >= 0 ? Audio_GetSound(id) : nullptr;
    return s != nullptr ? s->trackPosition : 0.0;
  }
  if (v == nullptr || Voice_Sound(v) == nullptr) return 0.0;
  if (!v->isStreamed) {
    float offset = 0.0f;
    alGetSourcef(v->Source(), AL_SEC_OFFSET, &offset);
    return offset;
  }
  if (v->isStopped || Audio_StreamHooks().trackPosition == nullptr) return 0.0;
  return Audio_StreamHooks().trackPosition(v);
}

void Audio_SetLoop(int32_t voiceId, bool loop) {
  if (!Audio_IsActive() || !IsVoiceId(voiceId)) return;
  CNoise* v = Audio_FindVoice(voiceId);
  if (v == nullptr) return;
  const cAudio_Sound* s = Voice_Sound(v);
  if (s == nullptr || s->isQueue || !v->IsLive()) return;
  v->loop = loop ? 1 : 0;
  if (v->isStreamed) {
    if (Audio_StreamHooks().setLoop != nullptr) Audio_StreamHooks().setLoop(v, loop);
  } else {
    alSourcei(v->Source(), AL_LOOPING, loop ? 1 : 0);
  }
}

bool Audio_GetLoop(int32_t id) {
  if (!Audio_IsActive() || !IsVoiceId(id)) return false;
  const CNoise* v = Audio_FindVoice(id);
  return v != nullptr && v->IsLive() && v->loop != 0;
}

void Audio_SetLoopStart(int32_t id, double seconds) {
  if (!Audio_IsActive()) return;
  if (IsVoiceId(id)) {
    CNoise* v = Audio_FindVoice(id);
    if (v != nullptr && !IsQueueId(static_cast<int32_t>(v->soundId))) VoiceLoopStart(v, seconds);
    return;
  }
  cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr || s->isQueue) return;
  const double length = Audio_GetLength(id);
  double value = seconds > 0.0 ? seconds : 0.0;
  const double limit = s->loopEnd > 0.0 ? s->loopEnd : length;
  if (limit > 0.0 && value > limit) value = limit;
  s->loopStart = value;
  ForVoicesOf(id, [value](CNoise* v) { VoiceLoopStart(v, value); });
}

void Audio_SetLoopEnd(int32_t id, double seconds) {
  if (!Audio_IsActive()) return;
  if (IsVoiceId(id)) {
    CNoise* v = Audio_FindVoice(id);
    if (v != nullptr && !IsQueueId(static_cast<int32_t>(v->soundId))) VoiceLoopEnd(v, seconds);
    return;
  }
  cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr || s->isQueue) return;
  const double value = Cap(seconds, seconds > 0.0 ? s->loopStart : 0.0, Audio_GetLength(id));
  s->loopEnd = value;
  ForVoicesOf(id, [value](CNoise* v) { VoiceLoopEnd(v, value); });
}

double Audio_GetLoopStart(int32_t id) {
  if (!Audio_IsActive()) return 0.0;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr && v->IsLive() ? v->loopStart : 0.0;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->loopStart : 0.0;
}

double Audio_GetLoopEnd(int32_t id) {
  if (!Audio_IsActive()) return 0.0;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr && v->IsLive() ? v->loopEnd : 0.0;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->loopEnd : 0.0;
}

void Audio_SetVoiceListenerMask(int32_t voiceId, int32_t mask) {
  if (!Audio_IsActive() || !IsVoiceId(voiceId)) return;
  CNoise* v = Audio_FindVoice(voiceId);
  if (v == nullptr) return;
  v->listenerMask = mask;
  if (v->HasSource()) alSourceSetListenerMask(v->Source(), static_cast<uint32_t>(mask));
}

int32_t Audio_GetVoiceListenerMask(int32_t id) {
  if (!Audio_IsActive() || !IsVoiceId(id)) return 1;
  const CNoise* v = Audio_FindVoice(id);
  return v != nullptr ? v->listenerMask : 1;
}

int32_t Audio_GetOutputChannels() {
  const ALCcontext_struct* c = alcGetCurrentContext();
  return c != nullptr && c->device != nullptr ? c->device->channelCount : 2;
}

int32_t Audio_GetOutputRate() {
  const ALCcontext_struct* c = alcGetCurrentContext();
  return c != nullptr && c->device != nullptr ? c->device->frequency : 48000;
}
