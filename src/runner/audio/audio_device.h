// The output and capture devices behind the audio layer. A device never mixes
// by itself: its thread (or the sound card's callback) asks the mixer for each
// block, Mixer_RenderBlock then Mixer_AdvanceSources. Three outputs exist: the
// sound card (SDL2 audio), the silent null device that mixes on the wall
// clock, and the test device that renders a block only when asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/mutex.h"
#include "runner/core/timing.h"

class AudioStream;

// Speakers, as numbered in the speaker map and the panning table.
enum Speaker : int32_t {
  SPEAKER_FRONT_LEFT = 0,
  SPEAKER_FRONT_RIGHT = 1,
  SPEAKER_FRONT_CENTER = 2,
  SPEAKER_LOW_FREQUENCY = 3,
  SPEAKER_BACK_LEFT = 4,
  SPEAKER_BACK_RIGHT = 5,
  SPEAKER_BACK_CENTER = 6,
  SPEAKER_SIDE_LEFT = 7,
  SPEAKER_SIDE_RIGHT = 8,
};
constexpr int32_t kSpeakerCount = 9;
constexpr int32_t kPanningEntries = 512;

struct ALCdevice_struct {
  ALCdevice_struct() = default;
  virtual ~ALCdevice_struct();
  ALCdevice_struct(const ALCdevice_struct&) = delete;
  ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

  // The device's operations, in slot order; the base does nothing.
  virtual void SetChannelMap();  // the output channel order of the format
  virtual void OpenPlayback(const char* name) { (void)name; }
  virtual void Pause() {}
  virtual void Resume() {}
  virtual void StartMixThread() {}
  virtual void StopMixThread() {}
  virtual void OpenCapture(int32_t rate, int32_t bytes) { (void)rate, (void)bytes; }
  virtual void CloseCapture() {}
  virtual void StartCapture() {}
  virtual void StopCapture() {}
  virtual int32_t CaptureSamples(void* dest, int32_t samples) { return (void)dest, (void)samples, 0; }
  virtual int32_t AvailableSamples() { return 0; }

  int32_t format = 0x1103;     // stereo 16-bit
  int32_t frequency = 48000;
  int32_t updateSize = 1600;   // frames per null-device block
  uint32_t listenerMask = 1;
  int32_t channelCount = 2;
  // Filled by InitPanning: how many output channels get gains, the speaker
  // each output channel feeds, and the gain of every speaker for 512
  // directions (0 ahead, 128 right, 256 behind, 384 left).
  int32_t speakerCount = 0;
  int32_t speakerMap[kSpeakerCount] = {};
  float panning[kPanningEntries][kSpeakerCount] = {};
  ThreadRecord thread;
  uint8_t* blockBuffer = nullptr;
};

// Renders one block into out in the device format and moves the sources on:
// what every device does per block.
void Device_MixBlock(ALCdevice_struct* device, void* out, int32_t frames);

// Silent output: mixes update-size blocks on the wall clock and drops them.
struct ALCdevice_null : ALCdevice_struct {
  ~ALCdevice_null() override;
  void StartMixThread() override;
  void StopMixThread() override;
};

// The sound card, through an SDL2 audio stream. Its callback is the mix
// thread: it renders straight into the endpoint's buffer.
struct ALCdevice_sdl : ALCdevice_struct {
  ALCdevice_sdl();
  ~ALCdevice_sdl() override;
  void OpenPlayback(const char* name) override;
  void Pause() override;
  void Resume() override;
  void StartMixThread() override;
  void StopMixThread() override;

  std::unique_ptr<AudioStream> stream;
  std::atomic<bool> mixing{false};
};

// Renders only when a test asks; the last block stays in `output`.
struct ALCdevice_test : ALCdevice_struct {
  // A zero format or frequency takes the one set by Device_SetTestFormat.
  explicit ALCdevice_test(int32_t format = 0, int32_t frequency = 0);
  // Renders and advances one block of `frames` frames; returns the bytes.
  const uint8_t* Render(int32_t frames);
  std::vector<uint8_t> output;
};

// The output format code of an endpoint: float, 16-bit or 8-bit samples by
// channel count (1, 2, 4, 6, 7, 8); any other sample size gives stereo float.
int32_t Device_FormatFor(bool isFloat, int32_t bitsPerSample, int32_t channels);

// The test device's format, read by alcOpenDevice for AUDIO_OUTPUT_TEST.
void Device_SetTestFormat(int32_t format, int32_t frequency);

// --- Capture ---------------------------------------------------------------
// A byte ring: one byte always stays free, so it holds at most size - 1.
class RingBuffer {
 public:
  explicit RingBuffer(int64_t size);
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;
  int32_t Available();  // bytes waiting
  int32_t Read(void* dest, int32_t n);
  int32_t Write(const void* src, int32_t n);  // what does not fit is lost
  void Release();

 private:
  Mutex lock_{"ZQRingBufferMutex"};
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

// Converts one captured packet to signed 16-bit mono at 16000 Hz (float
// input) or passes 16-bit mono through; returns the samples written to out
// (capacity 2048). A packet that would give more than 2048 samples gives 0.
// An unknown (channels, bits) pair prints a message and returns `frames`,
// leaving out as it was.
int32_t Capture_ConvertPacket(const void* data, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out);

// A capture endpoint through an SDL2 audio stream.
struct ALCdevice_capture : ALCdevice_struct {
  ALCdevice_capture();
  ~ALCdevice_capture() override;
  void OpenCapture(int32_t rate, int32_t bytes) override;
  void CloseCapture() override;
  void StartCapture() override;
  void StopCapture() override;
  int32_t CaptureSamples(void* dest, int32_t samples) override;  // bytes copied
  int32_t AvailableSamples() override;
  // One packet from the endpoint (the callback, or a test).
  void TakePacket(const void* data, int32_t frames);

  std::string name;
  std::unique_ptr<AudioStream> stream;
  std::unique_ptr<RingBuffer> ring;
  int32_t captureRate = 16000;
  int32_t captureChannels = 1;
  int32_t captureBits = 32;
  std::atomic<bool> capturing{false};
  float staging[2048] = {};
  int16_t converted[2048] = {};
};

// The capture endpoint names: NUL-terminated names, one per endpoint, ended
// by an empty name, in 1024 bytes at most.
const char* CaptureDevice_ListNames();
ALCdevice_struct* CaptureDevice_OpenByName(const char* name);

// Speaker layout and panning table of the device's format.
void InitPanning(ALCdevice_struct* device);
// Applies an override like "fl=-60, fr = 60" to the angled speakers (angles
// in radians, map entries as speakers), then sorts them by angle.
void SetSpeakerArrangement(const char* optionName, const char* text, float* angles, int32_t* map, int32_t count);
// The table entry of a direction given as (forward, right) components.
int32_t PanningLUT_Position(float re, float im);
