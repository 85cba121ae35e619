// The streaming engine behind the voices: the voice code's stream hooks
// (play, stop, pause, seek, loop points, track position, whole decoding, the
// per-tick update) served by COggAudio, and the release of a streamed voice
// once its channel has stopped.
#pragma once

#include <cstdint>
#include <string>

// Fills Audio_StreamHooks() and the engine's release hook. Called by the
// audio start-up before the voices make their sources.
void Audio_InstallStreamEngine();

// Resolves a file-streamed sound's file name to a readable path (empty when
// no such file exists); the runner installs the bundle folder's resolver.
using AudioFileResolveFn = std::string (*)(const char* fileName);
void Audio_SetStreamFileResolver(AudioFileResolveFn fn);

// The streaming engine's view of a streamed sound, made at its first play
// and kept with it (the sound's gain and bytes); null while a file-streamed
// sound's file cannot be found.
struct cAudio_Sound;
struct OggStreamSound;
const OggStreamSound* Audio_StreamSoundOf(cAudio_Sound* sound, int32_t soundId);

// Streaming threads of the engine.
constexpr int32_t kOggThreadCount = 4;
