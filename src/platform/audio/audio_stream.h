// The sound card behind the audio engine: one output stream and any number
// of capture streams on SDL2 audio. The engine renders each block itself; a
// stream only asks for bytes on its own thread (SDL's audio thread) through
// the callback given at open. Headless runs set SDL_AUDIODRIVER=dummy, whose
// callbacks still run at the stream's real-time pace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a stream carries. Open takes the wanted format and fills in the one
// the endpoint gave (its rate, channel count and sample type may differ).
struct AudioStreamFormat {
  int32_t frequency = 48000;
  int32_t channels = 2;
  int32_t bitsPerSample = 16;  // 8, 16 or 32
  bool isFloat = false;        // 32-bit float samples
  int32_t bufferFrames = 1024;  // frames per callback
};

// Fills (output) or takes (capture) `bytes` bytes of interleaved samples.
using AudioStreamCallback = void (*)(void* user, uint8_t* data, int32_t bytes);

class AudioStream {
 public:
  AudioStream() = default;
  ~AudioStream();  // closes the stream; no callback runs after it
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Opens the default output (capture false) or the named capture endpoint
  // (null or "" for the default one). The stream starts paused. False, with
  // LastError() set, when the audio system or the endpoint cannot be opened.
  bool Open(bool capture, const char* name, const AudioStreamFormat& wanted, AudioStreamCallback callback,
            void* user);
  const AudioStreamFormat& Format() const { return format_; }
  bool IsOpen() const { return device_ != 0; }
  void Start();  // callbacks begin
  void Stop();   // callbacks pause; returns once none is running
  void Close();
  static const char* LastError();

 private:
  static void Trampoline(void* self, uint8_t* data, int len);
  uint32_t device_ = 0;
  bool ownsSubsystem_ = false;
  AudioStreamFormat format_;
  AudioStreamCallback callback_ = nullptr;
  void* user_ = nullptr;
};

// The names of the capture endpoints the audio system reports (empty when
// there is none or the system cannot start).
std::vector<std::string> AudioStream_CaptureNames();
