// A growable little-endian byte stream, the body of the containers' text form
// (and of the hex texts of other savers). Reads are bounds-checked: a read
// that does not fit in what is left yields 0 (or no text) and sets `overrun`,
// so a reader of untrusted text can tell a short stream from real zeros.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
 public:
  explicit CStream(int32_t initialCapacity = 0);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Releases the bytes (unless the stream does not own them).
  void Free();

  // Replaces the contents with the bytes of the leading pairs of hexadecimal
  // digits of text (either case); stops at the first pair that is not two
  // digits. Position 0. A null text gives an empty stream.
  void FromHex(const char* text);
  // Two uppercase digits per byte, NUL-terminated, in a new memory-manager
  // block; null for an empty stream.
  char* ToHex() const;

  int32_t ReadInt32();
  double ReadDouble();
  int64_t ReadInt64();
  // int32 length n, then n bytes: a new NUL-terminated memory-manager block,
  // null when n is 0. A negative n or one longer than what is left sets
  // overrun and gives null without allocating.
  char* ReadString();

  void WriteInt32(int32_t v);
  void WriteDouble(double d);
  void WriteInt64(int64_t v);
  void WriteString(const char* text);  // null writes length 0

  int64_t Remaining() const { return position < size ? static_cast<int64_t>(size) - position : 0; }

  bool ownsNothing = false;
  int32_t size = 0;
  int32_t position = 0;
  int32_t capacity = 0;
  uint8_t* bytes = nullptr;
  bool overrun = false;

 private:
  bool Take(void* out, int32_t n);
  void Put(const void* data, int32_t n);
};
