// Play queues: creation, queueing script buffers on the queue's voice, the
// queue events of finished buffers, and freeing.
#include "runner/audio/play_queues.h"

#include <memory>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/buffer_sounds.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

constexpr int32_t kMinQueueRate = 1000;
constexpr int32_t kMaxQueueRate = 48000;
constexpr float kQueuePriority = 10.0f;

bool IsQueueId(uint32_t id) {
  return id >= static_cast<uint32_t>(kSoundIdQueueBase) && id < static_cast<uint32_t>(kSoundIdStreamBase);
}

cAudio_Sound* QueueAt(int32_t id) {
  const int32_t slot = id - kSoundIdQueueBase;
  auto& table = Audio_PlayQueues();
  if (slot < 0 || static_cast<size_t>(slot) >= table.size()) return nullptr;
  return table[static_cast<size_t>(slot)].get();
}

// The queue's voice while it still is one: voices are remade when the
// channel count changes and reused once released, so the kept pointer is
// checked against the voice table and the voice's sound.
CNoise* QueueVoiceOf(cAudio_Sound* queue, int32_t id) {
  if (queue->queueVoice == nullptr) return nullptr;
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v == queue->queueVoice && v->soundId == static_cast<uint32_t>(id)) return v;
  }
  queue->queueVoice = nullptr;
  return nullptr;
}

void RaiseQueueEvent(int32_t queueId, int32_t bufferIndex, bool shutdown) {
  AudioAsyncEventFn raise = Audio_AsyncEventHook();
  if (raise == nullptr) return;
  const int32_t map = DsMap_CreateWith(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                       static_cast<double>(bufferIndex), nullptr, "queue_shutdown",
                                       shutdown ? 1.0 : 0.0, nullptr);
  raise(map, kAsyncAudioPlayback);
}

}  // namespace

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout) {
  if (layout != kLayoutMono && layout != kLayoutStereo && layout != kLayout3D) {
    Error_Report("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  if (rate < kMinQueueRate) rate = kMinQueueRate;
  if (format != kQueueFormatU8 && format != kQueueFormatS16) {
    Error_Report("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  auto& table = Audio_PlayQueues();
  size_t slot = 0;
  while (slot < table.size() && table[slot]) ++slot;
  if (slot == table.size()) table.emplace_back();
  table[slot] = std::make_unique<cAudio_Sound>();
  cAudio_Sound* q = table[slot].get();
  q->alBuffer = -1;
  q->channels = 1;
  q->length = 0.0f;
  q->sampleRate = rate > kMaxQueueRate ? kMaxQueueRate : rate;
  q->queueFormat = static_cast<uint32_t>(format);
  q->queueChannels = static_cast<uint32_t>(layout);
  q->isQueue = 1;
  const int32_t id = kSoundIdQueueBase + static_cast<int32_t>(slot);
  DebugConsole().Output("create queue %d\n", id);
  return id;
}

int32_t Audio_QueueBufferSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length) {
  if (!Audio_IsActive()) return -1;
  cAudio_Sound* queue = QueueAt(queueId);
  if (queue == nullptr) {
    DebugConsole().Output("audio_queue_buffer_sound: Invalid queue id: %d\n", queueId);
    return -1;
  }
  const int32_t soundId = Audio_CreateBufferSound(buffer, static_cast<int32_t>(queue->queueFormat), queue->sampleRate,
                                                  offset, length, static_cast<int32_t>(queue->queueChannels));
  cAudio_Sound* sound = Audio_GetSound(soundId);
  if (sound == nullptr) {
    DebugConsole().Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CNoise* v = QueueVoiceOf(queue, queueId);
  if (v == nullptr) {
    const PlayRequest r = PlayRequest_Init(queueId, kQueuePriority, false);
    v = Audio_AllocVoice(queueId, kQueuePriority);
    if (v == nullptr) {
      DebugConsole().Output("audio_queue_buffer_sound: Failed to find free voice\n");
      Audio_FreeBufferSound(soundId);  // nothing holds it: it would keep its buffer forever
      return -1;
    }
    Audio_StartVoice(v, r);
    queue->queueVoice = v;
  } else if (Audio_VoiceSourceState(v) == AL_STOPPED) {
    // The source ran out since the last tick: its finished buffers go first,
    // so that playing it again starts at the new one instead of a played one.
    Audio_TakeProcessedQueueBuffers(v, queueId, false);
  }
  const uint32_t source = v->Source();
  const uint32_t al = static_cast<uint32_t>(sound->alBuffer);
  alGetError();
  alSourceQueueBuffers(source, 1, &al);
  Audio_CheckError("audio_queue_buffer_sound (queueing buffer)");
  alSourcei(source, AL_LOOPING, 0);
  Audio_MarkBufferSoundQueued(soundId);
  return static_cast<int32_t>(v->voiceId);
}

void Audio_TakeProcessedQueueBuffers(CNoise* v, int32_t queueId, bool shutdown) {
  // Only a queue's source holds buffer sounds in its queue; the streaming
  // engine's sources hold its own buffers, which are not ours to take.
  if (v == nullptr || !IsQueueId(v->soundId) || !v->HasSource()) return;
  const uint32_t source = v->Source();
  int32_t processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed; ++i) {
    uint32_t al = 0;
    alSourceUnqueueBuffers(source, 1, &al);
    if (al == 0) break;
    int32_t bufferIndex = -1;
    const int32_t slot = Audio_FindBufferSoundByAlBuffer(al);
    if (slot >= 0) {
      bufferIndex = static_cast<int32_t>(Audio_BufferSounds()[static_cast<size_t>(slot)]->sourceBuffer);
      Audio_FreeQueuedBufferSound(slot);
    }
    RaiseQueueEvent(queueId, bufferIndex, shutdown);
  }
}

int32_t Audio_FreePlayQueue(int32_t queueId) {
  cAudio_Sound* queue = QueueAt(queueId);
  if (queue == nullptr) return 0;
  if (CNoise* v = QueueVoiceOf(queue, queueId)) {
    // Stopping marks every queued buffer processed, played or not.
    alSourceStop(v->Source());
    Audio_TakeProcessedQueueBuffers(v, queueId, true);
    Audio_StopVoice(v, true);
  }
  Audio_PlayQueues()[static_cast<size_t>(queueId - kSoundIdQueueBase)].reset();
  return 1;
}
