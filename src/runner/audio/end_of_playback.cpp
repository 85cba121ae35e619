// The queues between ended playbacks and the "audio playback ended" events.
#include "runner/audio/end_of_playback.h"

#include <algorithm>
#include <mutex>

#include "runner/stdlib/ds/ds_map.h"

namespace {
AudioAsyncEventFn g_asyncEvent = nullptr;
AudioAsyncBufferEventFn g_asyncBufferEvent = nullptr;
}  // namespace

void Audio_SetAsyncBufferEventHook(AudioAsyncBufferEventFn hook) { g_asyncBufferEvent = hook; }
AudioAsyncBufferEventFn Audio_AsyncBufferEventHook() { return g_asyncBufferEvent; }

void Audio_SetAsyncEventHook(AudioAsyncEventFn hook) { g_asyncEvent = hook; }
AudioAsyncEventFn Audio_AsyncEventHook() { return g_asyncEvent; }

EndOfPlaybackManager& EndOfPlayback() {
  static EndOfPlaybackManager manager;
  return manager;
}

void EndOfPlaybackManager::Add(uint32_t sourceId, int32_t soundId, int32_t assetId) {
  std::lock_guard<Mutex> lock(lock_);
  pending_[sourceId].push_back(Record{soundId, assetId, false});
}

// Appends the source to the ended queue while it stands there fewer times
// than it has pending playbacks; true when it did.
void EndOfPlaybackManager::AppendEnded(uint32_t sourceId, std::deque<Record>& queue) {
  const auto times = static_cast<size_t>(std::count(ended_.begin(), ended_.end(), sourceId));
  if (times < queue.size()) ended_.push_back(sourceId);
}

void EndOfPlaybackManager::MarkStopped(uint32_t sourceId) {
  std::lock_guard<Mutex> lock(lock_);
  std::deque<Record>& queue = pending_[sourceId];
  const auto times = static_cast<size_t>(std::count(ended_.begin(), ended_.end(), sourceId));
  if (times < queue.size()) {
    queue.back().wasStopped = true;
    ended_.push_back(sourceId);
  }
}

void EndOfPlaybackManager::ReportEnded(const uint32_t* sourceIds, int32_t count) {
  if (count <= 0) return;
  std::lock_guard<Mutex> lock(lock_);
  for (int32_t i = 0; i < count; ++i) {
    auto found = pending_.find(sourceIds[i]);
    if (found != pending_.end()) AppendEnded(sourceIds[i], found->second);
  }
}

void EndOfPlaybackManager::Drain() {
  {
    std::lock_guard<Mutex> lock(lock_);
    for (uint32_t id : ended_) {
      std::deque<Record>& queue = pending_[id];
      if (queue.empty()) continue;
      ready_.push_back(queue.front());
      queue.pop_front();
    }
    ended_.clear();
  }
  while (!ready_.empty()) {
    const Record r = ready_.front();
    ready_.pop_front();
    if (g_asyncEvent == nullptr) continue;  // nobody to tell
    const int32_t map = DsMap_CreateWith(3, "sound_id", static_cast<double>(r.soundId), static_cast<const char*>(nullptr),
                                         "asset_id", static_cast<double>(r.assetId), static_cast<const char*>(nullptr),
                                         "was_stopped", r.wasStopped ? 1.0 : 0.0, static_cast<const char*>(nullptr));
    g_asyncEvent(map, kAsyncAudioPlaybackEnded);
  }
}

void EndOfPlaybackManager::StopAll() {
  std::lock_guard<Mutex> lock(lock_);
  for (auto& [id, queue] : pending_) {
    for (Record r : queue) {
      r.wasStopped = true;
      ready_.push_back(r);
    }
  }
  pending_.clear();
  ended_.clear();
}

void EndOfPlaybackManager::Reset() {
  std::lock_guard<Mutex> lock(lock_);
  pending_.clear();
  ended_.clear();
  ready_.clear();
}
