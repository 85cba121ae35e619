// Bookkeeping between the threads that end playbacks and the main thread that
// raises "audio playback ended" events (asynchronous kind 80). The voice code
// registers each playback on its source; the mixer reports sources that ran
// out; a hard stop marks the last playback stopped; the audio tick drains.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "runner/core/mutex.h"

class EndOfPlaybackManager {
 public:
  struct Record {
    int32_t soundId;
    int32_t assetId;
    bool wasStopped;
  };

  // A playback started on a source (main thread).
  void Add(uint32_t sourceId, int32_t soundId, int32_t assetId);
  // A hard stop of the source's voice (main thread).
  void MarkStopped(uint32_t sourceId);
  // Sources the mixer stopped in one block (mix thread).
  void ReportEnded(const uint32_t* sourceIds, int32_t count);
  // Raises one event per ended playback, in report order (main thread).
  void Drain();
  // Every pending playback ends as stopped at the next drain.
  void StopAll();
  // Drops everything without events (audio shutdown).
  void Reset();

 private:
  void AppendEnded(uint32_t sourceId, std::deque<Record>& queue);

  Mutex lock_{"EndOfPlaybackManager Mutex"};
  std::map<uint32_t, std::deque<Record>> pending_;
  std::deque<uint32_t> ended_;
  std::deque<Record> ready_;
};

EndOfPlaybackManager& EndOfPlayback();

// The event kind of an ended playback.
constexpr int32_t kAsyncAudioPlaybackEnded = 80;
// How a drained record reaches the scripts: the world's asynchronous event
// queue, installed at start-up. Without it the map is made and destroyed.
using AudioAsyncEventFn = void (*)(int32_t mapIndex, int32_t subtype);
void Audio_SetAsyncEventHook(AudioAsyncEventFn hook);
// The installed hook (null when none); other audio events use it too.
AudioAsyncEventFn Audio_AsyncEventHook();
// An event that carries a buffer too: the queue destroys the map and the
// buffer once the event is over (installed at start-up, like the above).
using AudioAsyncBufferEventFn = void (*)(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);
void Audio_SetAsyncBufferEventHook(AudioAsyncBufferEventFn hook);
AudioAsyncBufferEventFn Audio_AsyncBufferEventHook();
