// The voices' stream hooks served by the Ogg streaming engine.
#include "runner/audio/ogg_voices.h"

#include <algorithm>
#include <memory>

#include "runner/audio/ogg_stream.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"

namespace {
AudioFileResolveFn g_resolve = nullptr;

const char* NameOf(const cAudio_Sound* s, int32_t id) {
  if (id >= 0 && id < Audio_SoundCount()) return Audio_GetSoundName(id);
  return s->fileName.c_str();
}

int32_t IdOf(const CNoise* v) { return static_cast<int32_t>(v->soundId); }

}  // namespace

const OggStreamSound* Audio_StreamSoundOf(cAudio_Sound* s, int32_t soundId) {
  if (s->stream) return s->stream.get();
  if (s->isFileStream && s->filePath.empty() && g_resolve != nullptr) s->filePath = g_resolve(s->fileName.c_str());
  if (s->isFileStream && s->filePath.empty()) return nullptr;
  auto stream = std::make_shared<OggStreamSound>();
  stream->name = NameOf(s, soundId);
  stream->isFileStream = s->isFileStream != 0;
  stream->filePath = s->filePath;
  stream->data = s->compressedData;
  stream->size = s->compressedSize;
  stream->gain = &s->gain.current;
  s->stream = std::move(stream);
  return s->stream.get();
}

namespace {

int32_t Play(cAudio_Sound* s, CNoise* v) {
  OggStreamSound missing;  // the engine refuses it with its message
  missing.name = NameOf(s, IdOf(v));
  missing.isFileStream = true;
  OggPlayRequest request;
  request.sound = Audio_StreamSoundOf(s, IdOf(v));
  if (request.sound == nullptr) request.sound = &missing;
  request.looping = v->loop != 0;
  request.startOffset = std::max(0.0f, v->GetStartOffset());
  request.loopStart = v->loopStart;
  request.loopEnd = v->loopEnd;
  request.listenerMask = static_cast<uint32_t>(v->listenerMask);
  return COggAudio::PlaySound(v->sourceIndex, request);
}

void Stop(CNoise* v) { COggAudio::Stop(v->sourceIndex); }
void Pause(CNoise* v) { COggAudio::Pause(v->sourceIndex); }
void Resume(CNoise* v) { COggAudio::Resume(v->sourceIndex, static_cast<uint32_t>(v->listenerMask)); }
void SetPosition(CNoise* v, double seconds) { COggAudio::SetPosition(v->sourceIndex, seconds); }
void SetLoop(CNoise* v, bool loop) { COggAudio::SetLooping(v->sourceIndex, loop); }
void SetLoopStart(CNoise* v, double seconds) { COggAudio::SetLoopStart(v->sourceIndex, seconds); }
void SetLoopEnd(CNoise* v, double seconds) { COggAudio::SetLoopEnd(v->sourceIndex, seconds); }

double TrackPosition(CNoise* v) { return std::max(0.0, COggAudio::GetTrackPosition(v->sourceIndex)); }

void ReadInfo(cAudio_Sound* s) {
  if (s->isFileStream && s->filePath.empty() && g_resolve != nullptr) s->filePath = g_resolve(s->fileName.c_str());
  OggStreamInfo info;
  const bool inMemory = !s->isFileStream;
  if (!Ogg_ReadStreamInfo(inMemory ? s->compressedData : nullptr, inMemory ? s->compressedSize : 0,
                          s->filePath.c_str(), &info))
    return;
  s->length = info.length;
  s->sampleRate = info.sampleRate;
  s->channels = info.channels;
  s->totalSamples = info.totalSamples;
}

uint32_t DecodeToBuffer(cAudio_Sound* s) { return DecompressOgg(s->compressedData, s->compressedSize, s->fileName.c_str()); }

void SetSourceCount(int32_t) { COggAudio::Init(kOggThreadCount, Audio_SourceNames()); }

void ReleaseVoice(int32_t slot) {
  CNoise* v = Audio_VoiceAt(slot);
  if (v != nullptr && v->isActive && v->isStreamed) Audio_ReleaseVoice(v);
}

}  // namespace

void Audio_SetStreamFileResolver(AudioFileResolveFn fn) { g_resolve = fn; }

void Audio_InstallStreamEngine() {
  AudioStreamHooks& hooks = Audio_StreamHooks();
  hooks.play = &Play;
  hooks.stop = &Stop;
  hooks.pause = &Pause;
  hooks.resume = &Resume;
  hooks.setPosition = &SetPosition;
  hooks.setLoop = &SetLoop;
  hooks.setLoopStart = &SetLoopStart;
  hooks.setLoopEnd = &SetLoopEnd;
  hooks.readInfo = &ReadInfo;
  hooks.trackPosition = &TrackPosition;
  hooks.decodeToBuffer = &DecodeToBuffer;
  hooks.update = &COggAudio::Service;
  hooks.pollWithoutThread = &COggAudio::PollNow;
  hooks.stopAll = &COggAudio::Shutdown;
  hooks.setSourceCount = &SetSourceCount;
  COggAudio::SetReleaseVoiceHook(&ReleaseVoice);
}
