// Audio sync groups: tracks decoded and mixed together on the group's own
// thread into one source, their commands, position and failure handling.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "runner/audio/al.h"
#include "runner/audio/ogg_stream.h"
#include "runner/core/console.h"

namespace {

constexpr int32_t kFormatMono16 = 0x1101;
constexpr int32_t kFormatStereo16 = 0x1103;
constexpr size_t kGrowth = 8;

struct SyncTable {
  std::vector<std::unique_ptr<SOggSyncGroup>> slots;  // capacity grows by kGrowth
  int32_t used = 0;  // one past the highest slot ever used
  int32_t debugGroup = -1;
};
SyncTable g_sync;

int SyncMain(ThreadRecord* record) {
  auto* group = static_cast<SOggSyncGroup*>(record->data);
  for (;;) {
    const int64_t start = Timing_Microseconds();
    if (group->Pass()) break;
    const int64_t wait = 16000 - (Timing_Microseconds() - start);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
  group->Leave();
  return 0;
}

void UnqueueAll(uint32_t source) {
  int32_t queued = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (int32_t i = 0; i < queued; ++i) {
    uint32_t id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
  }
}

bool OpenTrack(SOggChannel& t) {
  const OggStreamSound* s = t.sound;
  if (s == nullptr) return false;
  const int32_t result = s->isFileStream ? t.decoder.OpenFile(s->filePath.c_str()) : t.decoder.OpenMemory(s->data, s->size);
  return result == 0;
}

void CloseTrack(SOggChannel& t) {
  t.decoder.Clear();
  t.state = SOggChannel::STATE_IDLE;
  t.refills = 0;
}

}  // namespace

// --- Tracks ---------------------------------------------------------------------------------------

void SOggSyncGroup::MixInto(uint8_t* dest, const uint8_t* src, int32_t bytes, float startGain, float endGain) {
  const int32_t n = bytes / 2;
  if (n <= 0) return;
  const float step = (endGain - startGain) / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) {
    int16_t a = 0, b = 0;
    std::memcpy(&a, dest + 2 * i, 2);
    std::memcpy(&b, src + 2 * i, 2);
    float v = static_cast<float>(a) + static_cast<float>(b) * (startGain + step * static_cast<float>(i));
    v = std::clamp(v, -32767.0f, 32767.0f);
    const auto out = static_cast<int16_t>(v);
    std::memcpy(dest + 2 * i, &out, 2);
  }
}

int32_t SOggChannel::DecodeTrack(SOggSyncGroup* group) {
  uint8_t* mine = block.get() + static_cast<ptrdiff_t>(half) * kHalf;
  const bool loop = state == STATE_PLAYING_LOOPED;
  int32_t filled = 0;
  bool wrappedEmpty = false;  // a wrap that decoded nothing: the stream is empty
  while (filled < kHalf) {
    const int32_t got = decoder.Read16(mine + filled, kHalf - filled);
    if (got < 0) {
      group->LogError("ov_read returned %d -> %s\n", got, Ogg_ErrorText(got));
      return 0;
    }
    if (got > 0) {
      filled += got;
      wrappedEmpty = false;
      continue;
    }
    if (!loop || wrappedEmpty || syncTotal <= 0 || syncTotal == INT64_MAX) break;
    const int32_t result = decoder.PcmSeek(std::max<int64_t>(decoder.PcmTell(), 0) % syncTotal);
    if (result != 0) {
      group->LogError("ov_pcm_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
      break;
    }
    wrappedEmpty = true;
  }
  if (filled == 0) return 0;
  const float gain = sound != nullptr && sound->gain != nullptr ? *sound->gain : 1.0f;
  SOggSyncGroup::MixInto(group->block.get() + static_cast<ptrdiff_t>(group->half) * SOggSyncGroup::kHalf, mine,
                         filled, previousGain, gain);
  previousGain = gain;
  const int32_t frameBytes = std::max(channels, 1) * 2;
  expected += filled / frameBytes;
  if (loop && syncTotal > 0 && syncTotal != INT64_MAX) expected %= syncTotal;
  half ^= 1;
  return filled;
}

// --- Group ----------------------------------------------------------------------------------------

void SOggSyncGroup::LogError(const char* text, ...) {
  char line[256];
  va_list args;
  va_start(args, text);
  std::vsnprintf(line, sizeof(line), text, args);
  va_end(args);
  std::lock_guard<Mutex> guard(lock);
  std::strncat(errorText, line, sizeof(errorText) - 1 - std::strlen(errorText));
  errorPending = true;
}

bool SOggSyncGroup::Init(int32_t slotIndex, int32_t trackCapacity, bool loop) {
  slot = slotIndex;
  looping = loop;
  capacity = trackCapacity;
  for (int32_t i = 0; i < capacity; ++i) {
    auto t = std::make_unique<SOggChannel>();
    t->Init(0);
    t->voiceSlot = -1;
    tracks.push_back(std::move(t));
  }
  block = std::make_unique<uint8_t[]>(2 * kHalf);
  alGenSources(1, &source);
  alSourcef(source, AL_GAIN, 0.0f);
  alSourcei(source, AL_SOURCE_DISTANCE_MODEL, 0);
  alSourcei(source, AL_DIRECT, 1);
  alGenBuffers(2, buffers);
  half = 0;
  active = true;
  if (!COggAudio::MainThreadPolling()) {
    threadStarted = Thread_Start(&record, &SyncMain, this, "Ogg Sync Thread", 0);
    if (!threadStarted) {
      DebugConsole().Output("Error %d creating ogg thread\n", record.lastError);
      Free();
      return false;
    }
  }
  return true;
}

int32_t SOggSyncGroup::AddTrack(const OggStreamSound* sound) {
  std::lock_guard<Mutex> guard(lock);
  if (trackCount >= capacity) {
    DebugConsole().Output("Warning: Audio sync groups cannot contain more than %d tracks.\n", capacity);
    return -1;
  }
  SOggChannel& t = *tracks[static_cast<size_t>(trackCount)];
  t.inUse = true;
  t.command = SOggChannel::CMD_START;
  t.listenerMask = 1;
  t.refills = 0;
  t.requestedSeconds = 0.0f;
  t.pendingSound = sound;
  return trackCount++;
}

void SOggSyncGroup::UpdatePosition() {
  int64_t largestExpected = 0, largestTotal = 0;
  for (int32_t i = 0; i < trackCount; ++i) {
    const SOggChannel& t = *tracks[static_cast<size_t>(i)];
    largestExpected = std::max(largestExpected, t.expected);
    if (t.syncTotal != INT64_MAX) largestTotal = std::max(largestTotal, t.syncTotal);
  }
  syncPosition = std::min(largestExpected, largestTotal);
}

void SOggSyncGroup::MixTracks() {
  for (int32_t i = 0; i < trackCount; ++i) {
    SOggChannel& t = *tracks[static_cast<size_t>(i)];
    bool inUse = false;
    {
      std::lock_guard<Mutex> guard(lock);
      inUse = t.inUse;
    }
    if (!inUse || !t.decoder.IsOpen()) continue;
    ++t.refills;
    if (t.decoder.PcmTell() != t.expected && t.expected <= t.syncTotal) t.decoder.PcmSeek(t.expected);
    if (t.DecodeTrack(this) == 0) {
      t.state = SOggChannel::STATE_DRAINED;
      CloseTrack(t);
      std::lock_guard<Mutex> guard(lock);
      t.inUse = false;
    }
  }
  std::lock_guard<Mutex> guard(lock);
  UpdatePosition();
}

bool SOggSyncGroup::Pass() {
  int32_t cmd = NONE;
  {
    std::lock_guard<Mutex> guard(lock);
    cmd = command;
    command = NONE;
    if (quit || failed) return true;
    for (auto& t : tracks) {
      t->command = 0;
      t->sound = t->pendingSound;
    }
  }
  int32_t sourceState = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &sourceState);

  if (cmd == STOP) {
    alSourceStop(source);
    UnqueueAll(source);
    std::lock_guard<Mutex> guard(lock);
    for (auto& t : tracks) t->expected = 0;
    syncPosition = 0;
    state = STOPPED;
  } else if (cmd == PAUSE) {
    if (sourceState == AL_PLAYING) alSourcePause(source);
    state = PAUSED;
  } else if (cmd == RESUME) {
    if (sourceState == AL_PAUSED) alSourcePlay(source);
    state = PLAYING;
  } else if (cmd == START && sourceState != AL_PLAYING) {
    std::memset(block.get(), 0, 2 * kHalf);
    {
      std::lock_guard<Mutex> guard(lock);
      for (auto& t : tracks) {
        t->sound = t->pendingSound;
        t->expected = 0;
      }
      syncPosition = 0;
    }
    half = 0;
    for (int32_t i = 0; i < trackCount; ++i) {
      SOggChannel& t = *tracks[static_cast<size_t>(i)];
      t.previousGain = t.sound != nullptr && t.sound->gain != nullptr ? *t.sound->gain : 1.0f;
      t.decoder.Clear();  // a stop leaves them open: start every track afresh
      if (!OpenTrack(t)) {
        LogError("failed to open stream file!");
        std::lock_guard<Mutex> guard(lock);
        failed = true;
        return false;
      }
      {
        std::lock_guard<Mutex> guard(lock);
        t.inUse = true;
      }
      t.state = looping ? SOggChannel::STATE_PLAYING_LOOPED : SOggChannel::STATE_PLAYING;
      t.channels = t.decoder.Channels();
      t.rate = t.decoder.Rate();
      t.refills = 0;
      t.syncTotal = std::max<int64_t>(t.decoder.PcmTotal(), 0);
      t.half = 0;
      if (t.DecodeTrack(this) == 0) {
        CloseTrack(t);
        std::lock_guard<Mutex> guard(lock);
        t.inUse = false;
      }
    }
    const SOggChannel& first = *tracks[0];
    {
      std::lock_guard<Mutex> guard(lock);
      format = first.channels == 1 ? kFormatMono16 : kFormatStereo16;
      rate = first.rate;
      UpdatePosition();
    }
    if (rate > 0) {
      alBufferData(buffers[0], format, block.get(), kHalf, rate);
      half = 1;
      MixTracks();
      alBufferData(buffers[1], format, block.get() + kHalf, kHalf, rate);
      alSourceQueueBuffers(source, 2, buffers);
      // A stop keeps the source's play position: start at the first frame.
      alSourcei(source, AL_SAMPLE_OFFSET, 0);
      alSourcef(source, AL_GAIN, 1.0f);
      alSourcePlay(source);
      half = 0;
      state = PLAYING;
    }
  }

  if (state == PLAYING) {
    bool any = false;
    {
      std::lock_guard<Mutex> guard(lock);
      for (int32_t i = 0; i < trackCount && !any; ++i) {
        const int32_t s = tracks[static_cast<size_t>(i)]->state;
        any = s >= SOggChannel::STATE_OPENING && s <= SOggChannel::STATE_PLAYING_LOOPED;
      }
    }
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    if (any) {
      for (int32_t i = 0; i < processed; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        uint8_t* current = block.get() + static_cast<ptrdiff_t>(half) * kHalf;
        std::memset(current, 0, kHalf);
        MixTracks();
        alBufferData(id, format, current, kHalf, rate);
        alSourceQueueBuffers(source, 1, &id);
        half ^= 1;
      }
      if (sourceState != AL_PLAYING) {
        alSourcePlay(source);
        if (restarted) ++underruns;
        restarted = true;
      }
    } else {
      for (int32_t i = 0; i < processed; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
      }
      int32_t queued = 0;
      alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
      if (queued == 0) state = STOPPED;
    }
  } else {
    restarted = false;
  }
  return false;
}

void SOggSyncGroup::Leave() {
  int32_t sourceState = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
  if (sourceState == AL_PLAYING || sourceState == AL_PAUSED) alSourceStop(source);
  UnqueueAll(source);
  std::lock_guard<Mutex> guard(lock);
  for (auto& t : tracks) {
    if (t->state != SOggChannel::STATE_IDLE) CloseTrack(*t);
    t->inUse = false;
  }
}

void SOggSyncGroup::Stop() {
  if (threadStarted) {
    {
      std::lock_guard<Mutex> guard(lock);
      quit = true;
    }
    Thread_WaitForExit(&record);
    threadStarted = false;
  } else if (active) {
    Leave();
  }
  if (errorPending && errorText[0] != '\0') DebugConsole().Output("%s", errorText);
  Free();
}

void SOggSyncGroup::Free() {
  if (source != 0) {
    alSourceStop(source);
    UnqueueAll(source);
    alDeleteBuffers(2, buffers);
    alDeleteSources(1, &source);
  }
  source = 0;
  for (auto& t : tracks) t->Destroy();
  tracks.clear();
  block.reset();
  active = false;
}

bool SOggSyncGroup::CheckFailed() {
  std::lock_guard<Mutex> guard(lock);
  if (errorPending && errorText[0] != '\0') {
    DebugConsole().Output("Error (thread index %d): ", slot);
    DebugConsole().Output("%s", errorText);
  }
  errorText[0] = '\0';
  errorPending = false;
  return failed;
}

// --- Engine ---------------------------------------------------------------------------------------

SOggSyncGroup* COggAudio::GetSyncGroup(int32_t slot) {
  if (slot < 0 || slot >= g_sync.used) return nullptr;
  SOggSyncGroup* g = g_sync.slots[static_cast<size_t>(slot)].get();
  return g != nullptr && g->active ? g : nullptr;
}

int32_t COggAudio::CreateSyncGroup(bool looping) {
  int32_t slot = 0;
  while (slot < g_sync.used && g_sync.slots[static_cast<size_t>(slot)] != nullptr) ++slot;
  if (slot == g_sync.used) {
    if (static_cast<size_t>(slot) >= g_sync.slots.size()) g_sync.slots.resize(g_sync.slots.size() + kGrowth);
    ++g_sync.used;
  }
  auto group = std::make_unique<SOggSyncGroup>();
  group->Init(slot, ChannelsPerThread(), looping);  // a failed start keeps an inactive group
  g_sync.slots[static_cast<size_t>(slot)] = std::move(group);
  return slot;
}

void COggAudio::DestroySyncGroup(int32_t slot) {
  if (slot < 0 || slot >= g_sync.used || g_sync.slots[static_cast<size_t>(slot)] == nullptr) return;
  g_sync.slots[static_cast<size_t>(slot)]->Stop();
  g_sync.slots[static_cast<size_t>(slot)].reset();
}

int32_t COggAudio::PlayInSyncGroup(int32_t slot, const OggStreamSound* sound) {
  if (sound == nullptr) return -1;
  if (sound->isFileStream && sound->filePath.empty()) {
    DebugConsole().Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->name.c_str());
    return -1;
  }
  SOggSyncGroup* g = GetSyncGroup(slot);
  return g != nullptr ? g->AddTrack(sound) : 0;
}

namespace {
void Command(int32_t slot, int32_t command) {
  SOggSyncGroup* g = COggAudio::GetSyncGroup(slot);
  if (g == nullptr) return;
  std::lock_guard<Mutex> guard(g->lock);
  if (command == SOggSyncGroup::START && g->trackCount == 0) return;
  g->command = command;
}
}  // namespace

void COggAudio::SyncGroupStart(int32_t slot) { Command(slot, SOggSyncGroup::START); }
void COggAudio::SyncGroupStop(int32_t slot) { Command(slot, SOggSyncGroup::STOP); }
void COggAudio::SyncGroupPause(int32_t slot) { Command(slot, SOggSyncGroup::PAUSE); }
void COggAudio::SyncGroupResume(int32_t slot) { Command(slot, SOggSyncGroup::RESUME); }

bool COggAudio::SyncGroupIsPlaying(int32_t slot) {
  SOggSyncGroup* g = GetSyncGroup(slot);
  if (g == nullptr) return false;
  std::lock_guard<Mutex> guard(g->lock);
  return g->state == SOggSyncGroup::PLAYING || g->state == SOggSyncGroup::PAUSED;
}

bool COggAudio::SyncGroupIsPaused(int32_t slot) {
  SOggSyncGroup* g = GetSyncGroup(slot);
  if (g == nullptr) return false;
  std::lock_guard<Mutex> guard(g->lock);
  return g->state == SOggSyncGroup::PAUSED;
}

double COggAudio::SyncGroupGetTrackPos(int32_t slot) {
  SOggSyncGroup* g = GetSyncGroup(slot);
  if (g == nullptr) return -1.0;
  int32_t rate = 0, format = 0;
  int64_t position = 0;
  {
    std::lock_guard<Mutex> guard(g->lock);
    rate = g->rate;
    format = g->format;
    position = g->syncPosition;
  }
  const int32_t channels = format == kFormatMono16 ? 1 : (format == kFormatStereo16 ? 2 : 0);
  if (rate <= 0 || channels == 0) return -1.0;
  int32_t sourceState = AL_INITIAL, queued = 0, processed = 0;
  float frame = 0.0f;
  alGetSourcei(g->source, AL_SOURCE_STATE, &sourceState);
  if (sourceState == AL_PLAYING || sourceState == AL_PAUSED) alGetSourcef(g->source, AL_SAMPLE_OFFSET, &frame);
  alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
  const int32_t pending = queued - processed;
  double at = static_cast<double>(position) + frame;
  if (pending >= 1) at -= static_cast<double>(pending) * 8192.0 / channels;
  return at / rate;
}

void COggAudio::SetDebugGroup(int32_t slot) { g_sync.debugGroup = slot; }
int32_t COggAudio::DebugGroup() { return g_sync.debugGroup; }

void OggSync_Service() {
  for (int32_t slot = 0; slot < g_sync.used; ++slot) {
    SOggSyncGroup* g = g_sync.slots[static_cast<size_t>(slot)].get();
    if (g == nullptr || !g->active) continue;
    if (!g->threadStarted) g->Pass();  // main-thread polling
    if (g->CheckFailed()) COggAudio::DestroySyncGroup(slot);
  }
}

void OggSync_Shutdown() {
  for (int32_t slot = 0; slot < g_sync.used; ++slot) COggAudio::DestroySyncGroup(slot);
  g_sync.slots.clear();
  g_sync.used = 0;
  g_sync.debugGroup = -1;
}
