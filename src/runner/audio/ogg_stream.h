// The streaming engine of compressed sounds: each streamed voice has a
// channel that decodes its Ogg Vorbis stream in 16 KiB halves into two AL
// buffers queued on the voice's source, refilling each one as the mixer
// finishes it. Channels are spread over worker threads ("OggThread"), voice
// slot v on thread v % threads; the main thread hands commands over under the
// thread's lock and the worker takes them at the start of its next tick.
// Loop points wrap the decoder inside a buffer, and each buffer keeps markers
// of where its decoded runs start in the stream, so the track position is
// exact across wraps.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runner/audio/ogg_decoder.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"

// What a streamed sound gives the engine: its compressed bytes in memory, or
// the resolved path of its file. It must outlive every play of it.
struct OggStreamSound {
  std::string name;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool isFileStream = false;
  std::string filePath;
  // The sound's current gain (its fade), read by the sync groups as they mix;
  // null: 1.
  const float* gain = nullptr;
};

// One play of a streamed voice.
struct OggPlayRequest {
  const OggStreamSound* sound = nullptr;
  bool looping = false;
  double startOffset = 0.0;  // seconds; 0 starts at the beginning
  double loopStart = 0.0;    // seconds
  double loopEnd = 0.0;      // seconds; 0 is the end of the stream
  uint32_t listenerMask = 1;
};

// Where a decoded run of one queued buffer starts in the stream.
struct OggMarker {
  int64_t frame;  // within the buffer
  int64_t pcm;    // stream position of that frame
};

struct SOggThread;
struct SOggSyncGroup;

struct SOggChannel {
  enum State : int32_t { STATE_IDLE = 0, STATE_OPENING = 1, STATE_OPENED = 2, STATE_PLAYING = 3, STATE_PLAYING_LOOPED = 4, STATE_DRAINED = 5 };
  static constexpr int32_t kHalf = 16384;
  enum Command : uint8_t { CMD_START = 1, CMD_LOOP = 2, CMD_PAUSED = 4, CMD_POSITION = 16, CMD_STOP = 8 };

  OggDecoder decoder;
  int32_t channels = 0;  // of the open stream
  int32_t rate = 0;
  std::unique_ptr<uint8_t[]> block;  // two halves
  int32_t half = 0;
  uint32_t buffers[2] = {0, 0};
  uint32_t source = 0;
  int32_t voiceSlot = -1;
  const OggStreamSound* sound = nullptr;
  int32_t state = STATE_IDLE;
  bool looping = false;
  int64_t startMs = 0;
  int64_t pcmPosition = 0;
  int64_t total = 0;
  int64_t loopStart = 0;
  int64_t loopEnd = 0;  // 0: the total
  std::deque<std::vector<OggMarker>> markers;  // one list per queued buffer
  bool buffersMade = false;
  bool inUse = false;
  bool voiceActive = false;  // main thread: the voice has not been released yet
  uint8_t command = 0;
  const OggStreamSound* pendingSound = nullptr;
  uint32_t listenerMask = 1;
  int32_t refills = 0;
  int64_t commandMs = 0;
  float requestedSeconds = 0.0f;
  double loopStartSeconds = 0.0;
  double loopEndSeconds = 0.0;
  // As a track of a sync group: the gain it was mixed with last, where the
  // group expects its decoder and its frames (the largest value until known).
  float previousGain = 1.0f;
  int64_t expected = 0;
  int64_t syncTotal = INT64_MAX;

  void Init(uint32_t alSource);
  void Destroy();
  bool OpenFile(SOggThread* thread, const char* path);
  bool OpenMemory(SOggThread* thread);
  void Start(SOggThread* thread);
  int32_t FillBuffer(SOggThread* thread, uint32_t buffer, bool loop);
  // A sync group's track: decodes one half's worth into its own half and
  // mixes it into the group's current half; the bytes decoded (0: none).
  int32_t DecodeTrack(SOggSyncGroup* group);
  void Service(SOggThread* thread, bool loop);
  void Close(SOggThread* thread);
  void SetLoopStart(double seconds);
  void SetLoopEnd(double seconds);
  void SetLooping(bool flag);
};

struct SOggThread {
  int64_t lastPoll = 0;
  char errorText[2048] = {};
  bool errorPending = false;
  bool quit = false;
  bool active = false;
  std::vector<std::unique_ptr<SOggChannel>> channels;
  int32_t firstVoice = -1;
  std::vector<uint8_t> snapshot;
  std::vector<int64_t> snapshotMs;
  Mutex lock{"OggMutex"};
  ThreadRecord record;

  bool Create(int32_t index, int32_t threadCount, const std::vector<uint32_t>& sources);
  bool Tick();  // true when the thread is to end
  void Poll(bool force);
  void Stop();
  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Several streamed sounds (tracks) decoded block by block on their own
// thread ("Ogg Sync Thread") and mixed in 16-bit into the two buffers of one
// source, so they stay sample-locked.
struct SOggSyncGroup {
  enum PlayState : int32_t { STOPPED = 0, PLAYING = 1, PAUSED = 2 };
  enum Command : int32_t { NONE = 0, STOP = 1, START = 2, PAUSE = 3, RESUME = 4 };
  static constexpr int32_t kHalf = 16384;

  char errorText[2048] = {};
  bool errorPending = false;
  bool failed = false;
  bool quit = false;
  std::vector<std::unique_ptr<SOggChannel>> tracks;
  int32_t capacity = 0;
  int32_t trackCount = 0;
  int32_t slot = -1;
  int64_t syncPosition = 0;
  int32_t underruns = 0;
  int32_t rate = 0;
  int32_t format = 0;
  Mutex lock{"OggMutex"};
  ThreadRecord record;
  int32_t state = STOPPED;
  int32_t command = NONE;
  bool looping = false;
  std::unique_ptr<uint8_t[]> block;  // two halves
  int32_t half = 0;
  uint32_t source = 0;
  uint32_t buffers[2] = {0, 0};
  bool active = false;
  bool threadStarted = false;
  bool restarted = false;  // the source was restarted since the group began to play

  bool Init(int32_t slotIndex, int32_t trackCapacity, bool loop);
  int32_t AddTrack(const OggStreamSound* sound);
  // One pass of the thread; true when the thread is to end.
  bool Pass();
  void MixTracks();
  void UpdatePosition();  // under the lock
  void Leave();
  void Stop();
  void Free();
  bool CheckFailed();
  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Adds src (n bytes of 16-bit samples) into dest with a gain ramp,
  // limited to -32767..32767.
  static void MixInto(uint8_t* dest, const uint8_t* src, int32_t bytes, float startGain, float endGain);
};

class COggAudio {
 public:
  // Called when a streamed voice's channel has stopped, with its voice slot
  // (main thread): the voice code releases the voice.
  using ReleaseVoiceFn = void (*)(int32_t voiceSlot);

  // sources[v] is the AL source of voice slot v.
  static void Init(int32_t threads, const std::vector<uint32_t>& sources);
  static bool IsInitialised();
  static int32_t PlaySound(int32_t voiceSlot, const OggPlayRequest& request);
  static void Pause(int32_t voiceSlot);
  static void Resume(int32_t voiceSlot, uint32_t listenerMask);
  static void Stop(int32_t voiceSlot);
  static void SetPosition(int32_t voiceSlot, double seconds);
  static void SetLoopStart(int32_t voiceSlot, double seconds);
  static void SetLoopEnd(int32_t voiceSlot, double seconds);
  static void SetLooping(int32_t voiceSlot, bool flag);
  // The voice slot's channel while its thread is active, else null.
  static SOggChannel* GetChannel(int32_t voiceSlot);
  static SOggThread* GetThreadForVoice(int32_t voiceSlot, int32_t* channelSlot);
  // Seconds into the stream of the frame the source plays now; -1 when the
  // voice has no playing stream.
  static double GetTrackPosition(int32_t voiceSlot);
  // Whether the voice's channel still plays (read under the thread's lock).
  static bool IsInUse(int32_t voiceSlot);
  static void Service();
  static void Shutdown();
  static void SetReleaseVoiceHook(ReleaseVoiceFn hook);

  // Sync groups: slots from 0; a bad or empty slot does nothing (false, -1).
  static int32_t CreateSyncGroup(bool looping);
  static void DestroySyncGroup(int32_t slot);
  // Adds the sound as the group's next track: its index, -1 when the group
  // is full or the file is unresolved, 0 for a slot without a group.
  static int32_t PlayInSyncGroup(int32_t slot, const OggStreamSound* sound);
  static void SyncGroupStart(int32_t slot);
  static void SyncGroupStop(int32_t slot);
  static void SyncGroupPause(int32_t slot);
  static void SyncGroupResume(int32_t slot);
  static bool SyncGroupIsPlaying(int32_t slot);
  static bool SyncGroupIsPaused(int32_t slot);
  static double SyncGroupGetTrackPos(int32_t slot);
  static SOggSyncGroup* GetSyncGroup(int32_t slot);
  static void SetDebugGroup(int32_t slot);
  static int32_t DebugGroup();
  // Workers tick on the main thread (from Service) instead of their own
  // threads; on when a thread cannot be made.
  static void SetMainThreadPolling(bool on);
  static bool MainThreadPolling();
  // Channels per streaming thread: the most tracks a sync group holds.
  static int32_t ChannelsPerThread();
  // Runs one tick of every active thread on the caller now (main-thread
  // polling only): the step Service takes when 15 ms have passed.
  static void PollNow();
};

// The engine's service and shutdown steps of the sync groups: failed groups
// are deleted (and, with main-thread polling, each group runs one pass);
// shutdown stops and deletes every group.
void OggSync_Service();
void OggSync_Shutdown();
