// Byte buffers: a block of raw memory read and written as a stream of typed
// values, with the kinds fixed, grow, wrap, fast and vbuffer. Every
// operation bounds its offsets and sizes by the buffer and reports through
// its result; none raises a script error.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

enum BufferKind : int32_t {
  buffer_fixed = 0,
  buffer_grow = 1,
  buffer_wrap = 2,
  buffer_fast = 3,
  buffer_vbuffer = 4,
};

enum BufferType : int32_t {
  buffer_u8 = 1,
  buffer_s8 = 2,
  buffer_u16 = 3,
  buffer_s16 = 4,
  buffer_u32 = 5,
  buffer_s32 = 6,
  buffer_f16 = 7,
  buffer_f32 = 8,
  buffer_f64 = 9,
  buffer_bool = 10,
  buffer_string = 11,
  buffer_u64 = 12,
  buffer_text = 13,
};

enum BufferSeekBase : int32_t { buffer_seek_start = 0, buffer_seek_relative = 1, buffer_seek_end = 2 };

// Result codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_BAD_TYPE = -1;  // also a read outside the buffer
constexpr int32_t BUFFER_NO_ROOM = -2;
constexpr int32_t BUFFER_BYTES_ONLY = -4;
// The number a read outside the buffer leaves in its result.
constexpr double BUFFER_READ_OUTSIDE = -3.0;

// No buffer grows or is made larger than this: a grow buffer written far
// past its end (after a long seek) refuses with BUFFER_NO_ROOM instead of
// asking for gigabytes.
constexpr int32_t BUFFER_MAX_SIZE = 1 << 30;

class IBuffer {
 public:
  // No block, size 0, alignment 1, a grow buffer.
  IBuffer();
  // A zero-filled owned block of size bytes (a negative or too large size
  // gives an empty buffer).
  IBuffer(int32_t size, int32_t kind, int32_t alignment);
  // Over an existing block; the data pointer is the block itself.
  IBuffer(void* block, int32_t size, int32_t kind, int32_t alignment, bool owns);
  virtual ~IBuffer();
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  // Typed access at the (aligned) position; BUFFER_* codes.
  virtual int32_t Write(int32_t type, const RValue* value);
  virtual int32_t WriteBytes(int32_t type, const void* data, int32_t count);
  virtual int32_t Read(int32_t type, RValue* result);
  // Returns the position afterwards.
  virtual int32_t Seek(int32_t base, int32_t offset);
  // Typed access at an offset; no alignment, no growth, position untouched.
  virtual void Peek(int32_t offset, int32_t type, RValue* result);
  virtual void Poke(int32_t offset, int32_t type, const RValue* value);
  // The used bytes of the range as Base64 text.
  virtual void Base64Encode(RValue* result, int32_t offset, int32_t size);
  // True when the text decoded to at least one byte.
  virtual bool Base64Decode(const char* text, int32_t offset, int32_t size);
  // Digests of a range (a size below 0: to the buffer's end, not the used
  // size; cyclic from the offset on a wrap buffer). MD5 and SHA1 give lower-
  // case hex text; CRC32 the register (start 0xFFFFFFFF, no final
  // inversion) as a number. MD5 leaves the result alone on an empty buffer.
  virtual void MD5(RValue* result, int32_t offset, int32_t size);
  virtual void SHA1(RValue* result, int32_t offset, int32_t size);
  virtual void CRC32(RValue* result, int32_t offset, int32_t size);
  // The used size afterwards, or -1 (nothing changed) for a negative or too
  // large size or a failed allocation.
  virtual int32_t Resize(int32_t newSize);
  virtual void Copy(int32_t srcOffset, int32_t size, IBuffer* dest, int32_t destOffset);
  // Repeats a value over a span: every stride bytes from the offset, or with
  // stride <= 0 at every multiple of the alignment; pad zero-fills the gaps.
  // The position does not change.
  virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool pad);
  // zlib streams. Both give a malloc'ed block that the caller adopts (free),
  // or null; outLength receives its length. Decompress inflates the used
  // bytes and gives up (null) once the output would pass BUFFER_MAX_SIZE.
  virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outLength);
  virtual uint8_t* Decompress(int32_t* outLength);

  // Untyped block access at the position, without alignment; bytes moved.
  int32_t WriteData(const void* data, int32_t elementSize, int32_t count);
  int32_t ReadData(void* destination, int32_t elementSize, int32_t count);
  // Write / Read of type 11 through the scratch value. A null text is
  // written as the text "\x04". ReadStringCopy gives a malloc'ed copy or null.
  int32_t WriteCString(const char* text);
  char* ReadStringCopy();

  uint8_t* m_pRawData = nullptr;
  int32_t m_rawSize = 0;
  uint8_t* m_pData = nullptr;
  int32_t m_size = 0;
  int32_t m_alignment = 1;
  int32_t m_kind = buffer_grow;
  int32_t m_position = 0;
  int32_t m_usedSize = 0;
  int32_t m_alignPhase = 0;
  RValue m_scratch;
  bool m_ownsData = true;
  int32_t m_refCount = 0;

 protected:
  bool Wraps() const { return m_kind == buffer_wrap; }
  // Moves the position onto the alignment grid.
  void AlignPosition();
  // Brings a wrap buffer's position back into 0 .. size-1, moving the phase.
  void WrapPosition();
  void RaiseUsed(int64_t end);
  // Calls feed(bytes, count) over the pieces of a digest range.
  template <typename Feed>
  void ForEachRangePiece(int32_t offset, int32_t size, Feed feed) const;
};

class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Standard() override = default;
};

// Single bytes only, no alignment.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Fast() override = default;
  int32_t Write(int32_t type, const RValue* value) override;
  int32_t Read(int32_t type, RValue* result) override;
  void Peek(int32_t offset, int32_t type, RValue* result) override;
  void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// The alignment a request gives: a power of two from 1 to 512.
int32_t Buffer_RoundAlignment(int32_t request);
// Bytes of a type: 1, 2, 4 or 8; 0 for the text types and unknown numbers.
int32_t Buffer_TypeSize(int32_t type);
// Copies size bytes of a source block into a buffer, either side possibly
// cyclic; the destination offset after the copy, or -1.
int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t size, int32_t destOffset, bool grow, bool destWraps, bool sourceWraps);
int32_t Memory_CopyWrapped(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                           int32_t sourceOffset, int32_t size, int32_t destOffset, bool destWraps, bool sourceWraps);

uint16_t Float_ToHalf(double number);
float Half_ToFloat(uint16_t half);
