// A growable little-endian byte stream, the body of the containers' text form
// (and of the hex texts of other savers), and the carrier of zlib inflation.
// Reads are bounds-checked: a read that does not fit in what is left yields 0
// (or no text), leaves the position alone and sets `overrun`, so a reader of
// untrusted text can tell a short stream from real zeros.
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

  // Raw bytes at the position: the count moved (Write: 0 for a null source
  // or a count of 0 or less; Read: what is left, at most count).
  int32_t Write(const void* data, int32_t count);
  int32_t Read(void* destination, int32_t count);
  // base 0: to offset, 1: by offset, 2: to the end plus offset; any other
  // base changes nothing. The new position (never below 0; past the end is
  // allowed, reads there give 0 and writes leave a zero gap).
  int32_t Seek(int32_t offset, int32_t base);

  // Inflates the zlib stream from the position to the end, appending to
  // destination: 0 at the stream's end, a negative zlib code otherwise
  // (-3 when the input runs out first, -1 when the output would pass
  // kInflateLimit).
  int32_t InflateInto(CStream* destination);
  static constexpr int32_t kInflateLimit = 1 << 30;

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
  // Looks at a block it neither owns nor frees (a read-only stream).
  void View(const uint8_t* data, int32_t count);

  bool ownsNothing = false;
  int32_t size = 0;
  int32_t position = 0;
  int32_t capacity = 0;
  uint8_t* bytes = nullptr;
  bool overrun = false;

 private:
  bool Take(void* out, int32_t n);
  bool Put(const void* data, int32_t n);
};

// Reads a 32-bit length L at the source's position, then inflates the next L
// bytes (all that remain when fewer are there); with L = 0 the whole source
// from its start. A new stream at position 0 with the inflated bytes (the
// caller deletes it), or null when inflation failed.
CStream* ZDecompressStream(CStream* source);

// zlib's memory functions: zero-filled blocks from the memory manager.
void* ZStream_Alloc(void* opaque, unsigned count, unsigned size);
void ZStream_Free(void* opaque, void* block);
