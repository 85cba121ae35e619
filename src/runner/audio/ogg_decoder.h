// Ogg Vorbis decoding through vorbisfile: a decoder over compressed bytes in
// memory (reads never leave the given range) or over a file, with 16-bit
// interleaved output and millisecond seeks; whole-sound decoding into an AL
// buffer; and the texts of the decoder's return codes.
#pragma once

#include <cstdint>

#include <vorbis/vorbisfile.h>

// The text of a vorbisfile return code ("Unknown return/error code." for
// any code it does not know).
const char* Ogg_ErrorText(int32_t code);

class OggDecoder {
 public:
  OggDecoder() = default;
  ~OggDecoder() { Clear(); }
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // 0, or the vorbisfile code of the failure. The bytes must outlive the
  // decoder; they are never written.
  int32_t OpenMemory(const uint8_t* data, uint32_t size);
  // 0; -1 when the file cannot be opened; else the vorbisfile code.
  int32_t OpenFile(const char* path);
  bool IsOpen() const { return open_; }
  void Clear();

  int32_t Channels() const { return channels_; }
  int32_t Rate() const { return rate_; }
  // Frames of the whole stream; negative when the stream cannot tell.
  int64_t PcmTotal();
  int64_t TimeTotalMs();
  // Bytes of 16-bit little-endian interleaved samples written (0 at the
  // end of the stream), or a negative vorbisfile code.
  int32_t Read16(void* dest, int32_t bytes);
  int32_t PcmSeek(int64_t frame);
  int32_t TimeSeekMs(int64_t milliseconds);
  int32_t RawSeekEnd();  // past the last frame: reads give nothing more
  int64_t PcmTell();

  // The in-memory read callbacks (public for their checks in tests).
  struct Memory {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
  };
  static size_t MemoryRead(void* dest, size_t size, size_t count, void* source);
  static int MemorySeek(void* source, ogg_int64_t offset, int whence);
  static long MemoryTell(void* source);

 private:
  int32_t AfterOpen();

  OggVorbis_File file_{};
  Memory memory_;
  bool open_ = false;
  int32_t channels_ = 0;
  int32_t rate_ = 0;
};

// Decodes a whole in-memory Ogg Vorbis stream of one or two channels into a
// new AL buffer that owns its samples; 0 when the stream is damaged, empty or
// of another channel count. `name` is for the console lines.
uint32_t DecompressOgg(const uint8_t* data, uint32_t size, const char* name);

// The length, rate, channels and frames of a stream (in memory when data is
// given, else the file at path); false when it cannot be opened. A total
// the stream cannot tell gives a length of 0.
struct OggStreamInfo {
  float length = 0.0f;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int64_t totalSamples = 0;
};
bool Ogg_ReadStreamInfo(const uint8_t* data, uint32_t size, const char* path, OggStreamInfo* info);

// The fuzz body of the decoder: opens the bytes, reads the stream info,
// decodes at most `limit` bytes of samples, seeks back to the start and
// reads a little more. False when the bytes do not open.
bool Ogg_CheckBytes(const uint8_t* data, uint32_t size, int64_t limit);
