// Play queues: a sound with one voice whose source plays script buffers one
// after another as they are queued; each finished buffer is reported to the
// scripts by an "audio playback" asynchronous event.
#pragma once

#include <cstdint>

struct CNoise;

// The asynchronous event kind of the queue events.
constexpr int32_t kAsyncAudioPlayback = 74;

// The new queue id (200000 + slot) or -1.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout);
// Queues bytes of a script buffer on the queue; the queue voice's id or -1.
int32_t Audio_QueueBufferSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length);
// 1 when freed (every queued buffer reported with "queue_shutdown" 1), else 0.
int32_t Audio_FreePlayQueue(int32_t queueId);
// Takes the finished buffers off a queue voice's source, frees their buffer
// sounds and raises one event per buffer (the tick and voice release call it
// through the voices' queue hook).
void Audio_TakeProcessedQueueBuffers(CNoise* voice, int32_t queueId, bool shutdown);
