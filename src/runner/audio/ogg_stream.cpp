// The streaming engine: channels, their worker threads, buffer refills with
// loop points, commands from the voice code and the track position.
#include "runner/audio/ogg_stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "runner/audio/al.h"
#include "runner/core/console.h"

namespace {

struct Engine {
  std::vector<std::unique_ptr<SOggThread>> threads;
  std::vector<uint32_t> sources;
  int32_t threadCount = 0;
  int32_t channelTotal = 0;
  bool initialised = false;
  COggAudio::ReleaseVoiceFn releaseVoice = nullptr;
};
Engine g_engine;
std::atomic<bool> g_mainThreadPolling{false};

int WorkerMain(ThreadRecord* record) {
  auto* thread = static_cast<SOggThread*>(record->data);
  for (;;) {
    const int64_t start = Timing_Microseconds();
    if (thread->Tick()) return 0;
    const int64_t wait = 16000 - (Timing_Microseconds() - start);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
}

// Unqueues every buffer the source holds (processed or not).
void UnqueueAll(uint32_t source) {
  alSourceStop(source);
  int32_t queued = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (int32_t i = 0; i < queued; ++i) {
    uint32_t id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
  }
}

}  // namespace

// --- Channel ------------------------------------------------------------------------------------

void SOggChannel::Init(uint32_t alSource) {
  source = alSource;
  alGetError();
  alGenBuffers(2, buffers);
  buffersMade = alGetError() == AL_NO_ERROR;
  block = std::make_unique<uint8_t[]>(2 * kHalf);
}

void SOggChannel::Destroy() {
  if (buffersMade) alDeleteBuffers(2, buffers);
  buffersMade = false;
  block.reset();
  decoder.Clear();
}

bool SOggChannel::OpenFile(SOggThread* thread, const char* path) {
  const int32_t result = decoder.OpenFile(path);
  if (result == -1) {
    if (thread != nullptr) thread->LogError("Could not open Ogg file %s\n", path != nullptr ? path : "");
    return false;
  }
  if (result != 0) {
    if (thread != nullptr) thread->LogError("ov_open returned %d -> %s\n", result, Ogg_ErrorText(result));
    return false;
  }
  state = STATE_OPENED;
  return true;
}

bool SOggChannel::OpenMemory(SOggThread* thread) {
  const int32_t result = sound != nullptr ? decoder.OpenMemory(sound->data, sound->size) : OV_EINVAL;
  if (result != 0) {
    if (thread != nullptr) thread->LogError("ov_open_callbacks returned %d -> %s\n", result, Ogg_ErrorText(result));
    return false;
  }
  state = STATE_OPENED;
  return true;
}

void SOggChannel::SetLoopEnd(double seconds) {
  loopEndSeconds = seconds;
  if (!decoder.IsOpen() || rate == 0) return;
  const auto e = static_cast<int64_t>(std::floor(rate * seconds));
  if (e <= 0) {
    loopEnd = total;
    return;
  }
  loopEnd = std::min(std::max(e, loopStart + 1), total);
}

void SOggChannel::SetLoopStart(double seconds) {
  loopStartSeconds = seconds;
  if (!decoder.IsOpen() || rate == 0) return;
  const int64_t end = loopEnd != 0 ? loopEnd : total;
  int64_t start = std::max<int64_t>(static_cast<int64_t>(std::floor(rate * seconds)), 0);
  start = end <= 1 ? 0 : std::min(start, end - 1);
  loopStart = start;
}

void SOggChannel::SetLooping(bool flag) {
  looping = flag;
  if (state == STATE_PLAYING || state == STATE_PLAYING_LOOPED) state = flag ? STATE_PLAYING_LOOPED : STATE_PLAYING;
}

void SOggChannel::Start(SOggThread* thread) {
  state = looping ? STATE_PLAYING_LOOPED : STATE_PLAYING;
  channels = decoder.Channels();
  rate = decoder.Rate();
  refills = 0;
  alGetError();
  alSourcei(source, AL_BUFFER, 0);
  if (const int32_t e = alGetError(); e != AL_NO_ERROR && thread) thread->LogError("AL Error %x detaching buffer", e);
  alSourcei(source, AL_LOOPING, 0);
  if (const int32_t e = alGetError(); e != AL_NO_ERROR && thread) thread->LogError("AL Error %x set looping to false", e);
  if (startMs > 0) {
    const int64_t length = decoder.TimeTotalMs();
    const int64_t at = std::min(startMs, std::max<int64_t>(length, 0));
    if (at < length) decoder.TimeSeekMs(at);
    else decoder.RawSeekEnd();
  }
  pcmPosition = std::max<int64_t>(decoder.PcmTell(), 0);
  total = std::max<int64_t>(decoder.PcmTotal(), 0);
  {
    std::lock_guard<Mutex> guard(thread->lock);
    loopEnd = 0;
    loopStart = 0;
    SetLoopStart(loopStartSeconds);
    SetLoopEnd(loopEndSeconds);
    SetLoopStart(loopStartSeconds);  // against the final end
  }
  half = 0;
  const bool loop = state == STATE_PLAYING_LOOPED;
  if (FillBuffer(thread, buffers[0], loop) == 0) {
    Close(thread);
    std::lock_guard<Mutex> guard(thread->lock);
    inUse = false;
    return;
  }
  const int32_t count = FillBuffer(thread, buffers[1], loop) == 0 ? 1 : 2;
  alSourceQueueBuffers(source, count, buffers);
  alcSetPlayListenerMask(listenerMask);
  alSourcePlay(source);
}

int32_t SOggChannel::FillBuffer(SOggThread* thread, uint32_t buffer, bool loop) {
  const int32_t bytesPerFrame = channels * 2;
  if (bytesPerFrame <= 0) return 0;
  const int64_t framesPerHalf = kHalf / bytesPerFrame;
  const int64_t end = loopEnd != 0 ? loopEnd : total;
  std::vector<OggMarker> list{{0, pcmPosition}};
  uint8_t* out = block.get() + static_cast<ptrdiff_t>(half) * kHalf;
  int32_t filled = 0;
  int64_t p = pcmPosition;
  for (;;) {
    const bool inLoop = loopStart <= p && p < end;
    int32_t want = kHalf - filled;
    if (loop && inLoop) {
      const int64_t frames = std::min(framesPerHalf - filled / bytesPerFrame, end - p);
      want = static_cast<int32_t>(std::max<int64_t>(frames, 0) * bytesPerFrame);
      want = std::min(want, kHalf - filled);
    }
    int32_t got = want > 0 ? decoder.Read16(out + filled, want) : 0;
    if (got < 0) {
      thread->LogError("ov_read returned %d -> %s\n", got, Ogg_ErrorText(got));
      filled = 0;
      break;
    }
    int64_t t = p;
    if (got == 0) {
      if (!loop || !inLoop) break;
      const int32_t result = decoder.PcmSeek(loopStart);
      if (result != 0) {
        thread->LogError("ov_raw_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
        break;
      }
      t = decoder.PcmTell();
      list.push_back({filled / bytesPerFrame, t});
    } else {
      filled += got;
      t = decoder.PcmTell();
      if (loop && p < end && end <= t) {
        const int32_t result = decoder.PcmSeek(loopStart);
        if (result != 0) {
          thread->LogError("ov_pcm_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
          break;
        }
        t = decoder.PcmTell();
        list.push_back({filled / bytesPerFrame, t});
      }
    }
    if (filled > kHalf - 1) break;
    // A loop that decodes nothing at its start would spin: give up the rest.
    if (got == 0 && t == p) break;
    p = t;
  }
  if (filled > 0) {
    std::lock_guard<Mutex> guard(thread->lock);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, out, filled, rate);
    pcmPosition = decoder.PcmTell();
    markers.push_back(std::move(list));
  }
  half ^= 1;
  return filled;
}

void SOggChannel::Service(SOggThread* thread, bool loop) {
  int32_t processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed; ++i) {
    uint32_t id = 0;
    {
      std::lock_guard<Mutex> guard(thread->lock);
      alSourceUnqueueBuffers(source, 1, &id);
      if (!markers.empty()) markers.pop_front();
    }
    ++refills;
    if (id == 0 || state == STATE_DRAINED) continue;
    if (FillBuffer(thread, id, loop) == 0) state = STATE_DRAINED;
    else alSourceQueueBuffers(source, 1, &id);
  }
  int32_t sourceState = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
  if (sourceState != AL_STOPPED) return;
  if (state != STATE_DRAINED) {
    // Ran dry while data remains: play on, with a gap.
    alcSetPlayListenerMask(listenerMask);
    alSourcePlay(source);
    return;
  }
  Close(thread);
  std::lock_guard<Mutex> guard(thread->lock);
  inUse = false;
}

void SOggChannel::Close(SOggThread* thread) {
  if (state == STATE_IDLE) return;
  UnqueueAll(source);
  if (thread != nullptr) {
    std::lock_guard<Mutex> guard(thread->lock);
    markers.clear();
    decoder.Clear();
  } else {
    markers.clear();
    decoder.Clear();
  }
  channels = 0;
  state = STATE_IDLE;
  refills = 0;
}

// --- Thread -------------------------------------------------------------------------------------

void SOggThread::LogError(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::lock_guard<Mutex> guard(lock);
  const size_t used = std::strlen(errorText);
  const size_t room = sizeof(errorText) - 1 - used;
  std::strncat(errorText, line, room);
  errorPending = true;
}

bool SOggThread::Create(int32_t index, int32_t threadCount, const std::vector<uint32_t>& sources) {
  const int32_t perThread = g_engine.channelTotal / threadCount;
  if (perThread <= 0 || index + threadCount * (perThread - 1) >= static_cast<int32_t>(sources.size())) return false;
  channels.clear();
  for (int32_t i = 0; i < perThread; ++i) {
    auto channel = std::make_unique<SOggChannel>();
    channel->voiceSlot = index + i * threadCount;
    channel->Init(sources[static_cast<size_t>(channel->voiceSlot)]);
    channels.push_back(std::move(channel));
  }
  firstVoice = index;
  snapshot.assign(static_cast<size_t>(perThread), 0);
  snapshotMs.assign(static_cast<size_t>(perThread), 0);
  quit = false;
  if (!g_mainThreadPolling.load()) {
    if (!Thread_Start(&record, &WorkerMain, this, "OggThread", 2)) {
      DebugConsole().Output("Error %d creating ogg thread, swapping to main thread polling\n", record.lastError);
      g_mainThreadPolling = true;
    }
  }
  active = true;
  return true;
}

bool SOggThread::Tick() {
  bool quitting = false;
  {
    std::lock_guard<Mutex> guard(lock);
    quitting = quit;
    for (size_t i = 0; i < channels.size(); ++i) {
      SOggChannel& c = *channels[i];
      snapshot[i] = c.command;
      c.command = 0;
      if (snapshot[i] & SOggChannel::CMD_START) c.sound = c.pendingSound;
      snapshotMs[i] = static_cast<int64_t>(c.requestedSeconds * 1000.0f);
    }
  }
  if (quitting) {
    for (auto& c : channels) {
      if (c->state != SOggChannel::STATE_IDLE) c->Close(this);
      std::lock_guard<Mutex> guard(lock);
      c->inUse = false;
    }
    return true;
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    SOggChannel& c = *channels[i];
    const uint8_t cmd = snapshot[i];
    if (c.state == SOggChannel::STATE_OPENING) continue;
    if (c.state == SOggChannel::STATE_OPENED) {
      c.Start(this);
      continue;
    }
    const bool stop = cmd == SOggChannel::CMD_STOP;
    if (stop || (cmd & SOggChannel::CMD_START)) {
      if (c.state != SOggChannel::STATE_IDLE) c.Close(this);
      if (stop) {
        std::lock_guard<Mutex> guard(lock);
        c.inUse = false;
        continue;
      }
    } else if (cmd == 0 && c.state == SOggChannel::STATE_IDLE) {
      continue;
    }
    if (cmd & SOggChannel::CMD_START) {
      c.state = SOggChannel::STATE_OPENING;
      c.looping = (cmd & SOggChannel::CMD_LOOP) != 0;
      c.startMs = (cmd & SOggChannel::CMD_POSITION) ? snapshotMs[i] : 0;
      const bool opened = c.sound != nullptr && (c.sound->isFileStream ? c.OpenFile(this, c.sound->filePath.c_str())
                                                                       : c.OpenMemory(this));
      if (opened) {
        c.Start(this);
        if ((cmd & SOggChannel::CMD_PAUSED) && c.state != SOggChannel::STATE_IDLE) alSourcePause(c.source);
      } else {
        c.state = SOggChannel::STATE_IDLE;
        std::lock_guard<Mutex> guard(lock);
        c.inUse = false;
      }
    } else if ((cmd & SOggChannel::CMD_POSITION) && c.state != SOggChannel::STATE_IDLE) {
      int32_t was = 0;
      alGetSourcei(c.source, AL_SOURCE_STATE, &was);
      UnqueueAll(c.source);
      {
        std::lock_guard<Mutex> guard(lock);
        c.refills = 0;
        c.markers.clear();
      }
      c.decoder.TimeSeekMs(snapshotMs[i]);
      c.pcmPosition = std::max<int64_t>(c.decoder.PcmTell(), 0);
      c.half = 0;
      const bool loop = c.state == SOggChannel::STATE_PLAYING_LOOPED;
      if (c.FillBuffer(this, c.buffers[0], loop) == 0) {
        c.Close(this);
        std::lock_guard<Mutex> guard(lock);
        c.inUse = false;
      } else {
        const int32_t count = c.FillBuffer(this, c.buffers[1], loop) == 0 ? 1 : 2;
        alSourceQueueBuffers(c.source, count, c.buffers);
        alcSetPlayListenerMask(c.listenerMask);
        alSourcePlay(c.source);
        alSourcei(c.source, AL_SAMPLE_OFFSET, 0);
        if (was == AL_PAUSED) alSourcePause(c.source);
      }
    }
    if (c.state != SOggChannel::STATE_IDLE) c.Service(this, c.state == SOggChannel::STATE_PLAYING_LOOPED);
  }
  return false;
}

void SOggThread::Poll(bool force) {
  {
    std::lock_guard<Mutex> guard(lock);
    if (errorPending && errorText[0] != '\0') {
      DebugConsole().Output("Error (thread index %d): ", firstVoice);
      DebugConsole().Output("%s", errorText);
    }
    errorText[0] = '\0';
    errorPending = false;
  }
  if (!g_mainThreadPolling.load() || record.running.load()) return;
  const int64_t now = Timing_Microseconds();
  if (!force && now - lastPoll <= 15000) return;
  lastPoll = now;
  Tick();
}

void SOggThread::Stop() {
  {
    std::lock_guard<Mutex> guard(lock);
    quit = true;
  }
  if (record.joinable) Thread_WaitForExit(&record);
  else Tick();  // polled threads close their channels here
  for (auto& c : channels) c->Destroy();
  channels.clear();
  snapshot.clear();
  snapshotMs.clear();
  active = false;
}

// --- Engine -------------------------------------------------------------------------------------

void COggAudio::Init(int32_t threads, const std::vector<uint32_t>& sources) {
  Shutdown();
  g_engine.threadCount = std::max(threads, 1);
  g_engine.sources = sources;
  g_engine.channelTotal = static_cast<int32_t>(sources.size()) / g_engine.threadCount * g_engine.threadCount;
  g_engine.threads.clear();
  for (int32_t t = 0; t < g_engine.threadCount; ++t) g_engine.threads.push_back(std::make_unique<SOggThread>());
  g_engine.initialised = true;
}

bool COggAudio::IsInitialised() { return g_engine.initialised; }

SOggThread* COggAudio::GetThreadForVoice(int32_t voiceSlot, int32_t* channelSlot) {
  if (!g_engine.initialised || voiceSlot < 0 || voiceSlot >= g_engine.channelTotal) return nullptr;
  const int32_t t = voiceSlot % g_engine.threadCount;
  SOggThread* thread = g_engine.threads[static_cast<size_t>(t)].get();
  if (!thread->active && !thread->Create(t, g_engine.threadCount, g_engine.sources)) return nullptr;
  if (channelSlot != nullptr) *channelSlot = voiceSlot / g_engine.threadCount;
  return thread;
}

SOggChannel* COggAudio::GetChannel(int32_t voiceSlot) {
  if (!g_engine.initialised || voiceSlot < 0 || voiceSlot >= g_engine.channelTotal) return nullptr;
  SOggThread* thread = g_engine.threads[static_cast<size_t>(voiceSlot % g_engine.threadCount)].get();
  if (!thread->active) return nullptr;
  return thread->channels[static_cast<size_t>(voiceSlot / g_engine.threadCount)].get();
}

int32_t COggAudio::PlaySound(int32_t voiceSlot, const OggPlayRequest& request) {
  if (request.sound == nullptr) return -1;
  if (request.sound->isFileStream && request.sound->filePath.empty()) {
    DebugConsole().Output("COggAudio::PlaySound- could not find audio file for sound %s\n", request.sound->name.c_str());
    return -1;
  }
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return -1;
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  std::lock_guard<Mutex> guard(thread->lock);
  c.command = SOggChannel::CMD_START;
  if (request.startOffset > 0) {
    c.command |= SOggChannel::CMD_POSITION;
    c.requestedSeconds = static_cast<float>(request.startOffset);
  }
  if (request.looping) c.command |= SOggChannel::CMD_LOOP;
  c.listenerMask = request.listenerMask;
  c.pendingSound = request.sound;
  c.loopStartSeconds = request.loopStart;
  c.loopEndSeconds = request.loopEnd;
  c.inUse = true;
  c.voiceActive = true;
  c.refills = 0;
  alBufferSetName(c.buffers[0], request.sound->name.c_str());
  alBufferSetName(c.buffers[1], request.sound->name.c_str());
  return slot;
}

void COggAudio::Pause(int32_t voiceSlot) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  int32_t state = 0;
  alGetSourcei(c.source, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) {
    alSourcePause(c.source);
  } else if (state != AL_PAUSED) {
    std::lock_guard<Mutex> guard(thread->lock);
    if (c.command & SOggChannel::CMD_START) c.command |= SOggChannel::CMD_PAUSED;
  }
}

void COggAudio::Resume(int32_t voiceSlot, uint32_t listenerMask) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  int32_t state = 0;
  alGetSourcei(c.source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) {
    alcSetPlayListenerMask(listenerMask);
    alSourcePlay(c.source);
  } else if (state != AL_PLAYING) {
    std::lock_guard<Mutex> guard(thread->lock);
    if (c.command & SOggChannel::CMD_START) c.command &= static_cast<uint8_t>(~SOggChannel::CMD_PAUSED);
  }
}

void COggAudio::Stop(int32_t voiceSlot) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  std::lock_guard<Mutex> guard(thread->lock);
  thread->channels[static_cast<size_t>(slot)]->command = SOggChannel::CMD_STOP;
}

void COggAudio::SetPosition(int32_t voiceSlot, double seconds) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  std::lock_guard<Mutex> guard(thread->lock);
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  c.command |= SOggChannel::CMD_POSITION;
  c.requestedSeconds = static_cast<float>(std::max(seconds, 0.0));
}

void COggAudio::SetLoopStart(int32_t voiceSlot, double seconds) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  std::lock_guard<Mutex> guard(thread->lock);
  thread->channels[static_cast<size_t>(slot)]->SetLoopStart(seconds);
}

void COggAudio::SetLoopEnd(int32_t voiceSlot, double seconds) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  std::lock_guard<Mutex> guard(thread->lock);
  thread->channels[static_cast<size_t>(slot)]->SetLoopEnd(seconds);
}

void COggAudio::SetLooping(int32_t voiceSlot, bool flag) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return;
  std::lock_guard<Mutex> guard(thread->lock);
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  c.SetLooping(flag);
  // A start still pending takes the new setting with it.
  if (c.command & SOggChannel::CMD_START) {
    if (flag) c.command |= SOggChannel::CMD_LOOP;
    else c.command &= static_cast<uint8_t>(~SOggChannel::CMD_LOOP);
  }
}

double COggAudio::GetTrackPosition(int32_t voiceSlot) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return -1.0;
  SOggChannel& c = *thread->channels[static_cast<size_t>(slot)];
  std::lock_guard<Mutex> guard(thread->lock);
  if (c.rate <= 0 || c.markers.empty()) return -1.0;
  int32_t processed = 0;
  float offset = 0.0f;
  alGetSourcei(c.source, AL_BUFFERS_PROCESSED, &processed);
  alGetSourcef(c.source, AL_SAMPLE_OFFSET, &offset);
  // Processed buffers stand first in the queue; the playing one follows.
  const size_t index = std::min(static_cast<size_t>(std::max(processed, 0)), c.markers.size() - 1);
  const std::vector<OggMarker>& list = c.markers[index];
  const auto frame = static_cast<int64_t>(offset);
  const OggMarker* at = &list.front();
  for (const OggMarker& m : list)
    if (m.frame <= frame) at = &m;
  return static_cast<double>(at->pcm + (frame - at->frame)) / c.rate;
}

bool COggAudio::IsInUse(int32_t voiceSlot) {
  int32_t slot = 0;
  SOggThread* thread = GetThreadForVoice(voiceSlot, &slot);
  if (thread == nullptr) return false;
  std::lock_guard<Mutex> guard(thread->lock);
  return thread->channels[static_cast<size_t>(slot)]->inUse;
}

namespace {
void ServiceThreads(bool force) {
  for (auto& thread : g_engine.threads) {
    if (!thread->active) continue;
    thread->Poll(force);
    for (auto& c : thread->channels) {
      bool inUse = false;
      {
        std::lock_guard<Mutex> guard(thread->lock);
        inUse = c->inUse;
      }
      if (c->voiceActive && !inUse) {
        c->voiceActive = false;
        if (g_engine.releaseVoice != nullptr) g_engine.releaseVoice(c->voiceSlot);
      }
    }
  }
}
}  // namespace

void COggAudio::Service() {
  if (g_engine.initialised) ServiceThreads(false);
  OggSync_Service();
}

void COggAudio::PollNow() {
  if (g_engine.initialised) ServiceThreads(true);
}

void COggAudio::Shutdown() {
  for (auto& thread : g_engine.threads)
    if (thread->active) thread->Stop();
  g_engine.threads.clear();
  g_engine.sources.clear();
  g_engine.channelTotal = 0;
  g_engine.initialised = false;
  OggSync_Shutdown();
}

void COggAudio::SetReleaseVoiceHook(ReleaseVoiceFn hook) { g_engine.releaseVoice = hook; }
void COggAudio::SetMainThreadPolling(bool on) { g_mainThreadPolling = on; }
bool COggAudio::MainThreadPolling() { return g_mainThreadPolling.load(); }
int32_t COggAudio::ChannelsPerThread() {
  return g_engine.threadCount > 0 ? g_engine.channelTotal / g_engine.threadCount : 0;
}
