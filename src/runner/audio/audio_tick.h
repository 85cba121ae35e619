// The audio engine's per-tick service on the main thread: fades, soft-stop
// completion, effective gains, emitter positions, the listener, and the
// streaming, group, recording and play-queue steps.
#pragma once

// The work of one tick after the playback-ended events and the tick time
// (Audio_Tick in audio_engine.h runs those first, then this).
void Audio_TickVoices();
// After each stage of the frame: streams decode on the main thread when the
// streaming engine has no thread of its own.
void Audio_PollStreams();

// The recording step's worker, installed by the recording subsystem.
using AudioPollFn = void (*)();
void Audio_SetRecordingPollHook(AudioPollFn fn);
