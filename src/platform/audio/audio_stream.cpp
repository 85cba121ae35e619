// SDL2 audio streams: the output and capture endpoints of the audio engine.
#include "platform/audio/audio_stream.h"

#include <SDL.h>

namespace {

// The audio subsystem is shared by every stream; SDL counts the starts.
bool AcquireAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void ReleaseAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

SDL_AudioFormat ToSdl(const AudioStreamFormat& f) {
  if (f.isFloat) return AUDIO_F32SYS;
  if (f.bitsPerSample == 8) return AUDIO_U8;
  if (f.bitsPerSample == 32) return AUDIO_S32SYS;
  return AUDIO_S16SYS;
}

}  // namespace

AudioStream::~AudioStream() { Close(); }

bool AudioStream::Open(bool capture, const char* name, const AudioStreamFormat& wanted, AudioStreamCallback callback,
                       void* user) {
  Close();
  if (!AcquireAudio()) return false;
  ownsSubsystem_ = true;
  callback_ = callback;
  user_ = user;
  SDL_AudioSpec want{};
  want.freq = wanted.frequency;
  want.format = ToSdl(wanted);
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = static_cast<Uint16>(wanted.bufferFrames);
  want.callback = &AudioStream::Trampoline;
  want.userdata = this;
  SDL_AudioSpec got{};
  // The endpoint's own rate and channel count are taken as they come (the
  // engine mixes to any layout); the sample type stays one the engine writes.
  const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  const char* device = (name != nullptr && name[0] != '\0') ? name : nullptr;
  device_ = SDL_OpenAudioDevice(device, capture ? 1 : 0, &want, &got, allowed);
  if (device_ == 0) {
    ReleaseAudio();
    ownsSubsystem_ = false;
    return false;
  }
  format_.frequency = got.freq;
  format_.channels = got.channels;
  format_.isFloat = SDL_AUDIO_ISFLOAT(got.format);
  format_.bitsPerSample = SDL_AUDIO_BITSIZE(got.format);
  format_.bufferFrames = got.samples;
  return true;
}

void AudioStream::Start() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void AudioStream::Stop() {
  if (device_ == 0) return;
  // Pausing under the device lock guarantees the callback is not running.
  SDL_LockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 1);
  SDL_UnlockAudioDevice(device_);
}

void AudioStream::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (ownsSubsystem_) {
    ReleaseAudio();
    ownsSubsystem_ = false;
  }
}

const char* AudioStream::LastError() { return SDL_GetError(); }

void AudioStream::Trampoline(void* self, uint8_t* data, int len) {
  auto* stream = static_cast<AudioStream*>(self);
  if (stream->callback_ != nullptr) {
    stream->callback_(stream->user_, data, len);
  } else if (len > 0) {
    SDL_memset(data, 0, static_cast<size_t>(len));
  }
}

std::vector<std::string> AudioStream_CaptureNames() {
  std::vector<std::string> names;
  if (!AcquireAudio()) return names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* n = SDL_GetAudioDeviceName(i, 1);
    if (n != nullptr) names.emplace_back(n);
  }
  ReleaseAudio();
  return names;
}
