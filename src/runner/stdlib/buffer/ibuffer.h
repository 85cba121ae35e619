// Byte buffers: a block of raw memory read and written as a stream of typed
// values, with the kinds fixed, grow, wrap, fast and vbuffer. Every
// operation bounds its offsets and sizes by the buffer and reports through
// its result; none raises a script error.
#pragma once

#include <cstdint>
#include <cstring>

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

class IBuffer;

// Called before a buffer whose reference count is above 0 lets its block go:
// on a resize (destroyed false) or when the buffer itself is destroyed
// (destroyed true). Holders of references that read the block in place (the
// audio engine's buffer sounds) move off it here; the block is still valid.
using BufferBlockReleaseFn = void (*)(IBuffer* buffer, bool destroyed);
void Buffer_SetBlockReleaseHook(BufferBlockReleaseFn fn);

// Where buffers reach surfaces (the graphics layer sits above this library
// and installs these at start-up; until then no surface exists).
struct BufferSurfaceHooks {
  // The surface's size and bytes per pixel; false when it does not exist or
  // has no texture.
  bool (*describe)(int32_t surface, int32_t* width, int32_t* height, int32_t* bytesPerPixel) = nullptr;
  // The whole surface, rows top to bottom with no gap (delete[]), or null.
  uint8_t* (*read)(int32_t surface) = nullptr;
  // Uploads width × height pixels of the surface's format into it.
  void (*write)(int32_t surface, const uint8_t* pixels) = nullptr;
};
void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks);
const BufferSurfaceHooks& Buffer_SurfaceHooks();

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

  // Typed access at the (aligned) position; BUFFER_* codes. Numbers of the
  // fixed-size types written inside a standard buffer that does not wrap are
  // stored here, inline; everything else goes to WriteValue. Both paths
  // store the same bytes and leave the same position and used size.
  int32_t Write(int32_t type, const RValue* value) {
    if (value != nullptr && WriteFixedInline(type, value)) [[likely]]
      return BUFFER_OK;
    return WriteOutOfLine(type, value);
  }
  // The general typed write, which the buffer kinds specialise.
  virtual int32_t WriteValue(int32_t type, const RValue* value);
  // The inline part of Write on its own: true when it stored the value;
  // false, with nothing touched, when the write needs the general path (a
  // value other than a number, a text or unknown type, a wrap or special
  // buffer, a position off the alignment grid, or a value that does not fit
  // before the end: growth is the general path's).
  [[gnu::always_inline]] inline bool WriteFixedInline(int32_t type, const RValue* value);
  virtual int32_t WriteBytes(int32_t type, const void* data, int32_t count);
  // Fixed-size values inside a standard buffer that does not wrap are read
  // here, inline; everything else goes to ReadValue. Both paths give the
  // same values and leave the same position.
  int32_t Read(int32_t type, RValue* result) {
    if (result != nullptr && ReadFixedInline(type, result)) [[likely]]
      return BUFFER_OK;
    return ReadOutOfLine(type, result);
  }
  // The general typed read, which the buffer kinds specialise.
  virtual int32_t ReadValue(int32_t type, RValue* result);
  // The inline part of Read on its own: true when it read the value (the
  // old result released first, as Read does); false, with nothing touched,
  // when the read needs the general path (a text or unknown type, a wrap or
  // special buffer, a position off the alignment grid, or a value that does
  // not fit before the end).
  [[gnu::always_inline]] inline bool ReadFixedInline(int32_t type, RValue* result);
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
  // Writes the surface's pixel rows (top row first) at the position; a row
  // that does not fit a buffer that cannot grow is dropped. Nothing for a
  // missing surface.
  void GetSurface(int32_t surface);
  // Uploads the bytes from the offset into the whole surface when the buffer
  // holds them all; otherwise nothing.
  void SetSurface(int32_t surface, int32_t offset);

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
  // ReadValue behind a call the compiler treats as rare, so that a loop of
  // reads keeps its own values in registers around it.
  [[gnu::cold, gnu::noinline]] int32_t ReadOutOfLine(int32_t type, RValue* result);
  [[gnu::cold, gnu::noinline]] int32_t WriteOutOfLine(int32_t type, const RValue* value);
  // Set by the buffer kinds whose typed reads and writes are the plain ones
  // of this class, so that ReadFixedInline and WriteFixedInline may stand in
  // for ReadValue and WriteValue.
  bool m_plainAccess = false;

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
  Buffer_Standard() { m_plainAccess = true; }
  Buffer_Standard(int32_t size, int32_t kind, int32_t alignment) : IBuffer(size, kind, alignment) {
    m_plainAccess = true;
  }
  Buffer_Standard(void* block, int32_t size, int32_t kind, int32_t alignment, bool owns)
      : IBuffer(block, size, kind, alignment, owns) {
    m_plainAccess = true;
  }
  ~Buffer_Standard() override = default;
};

// Single bytes only, no alignment.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Fast() override = default;
  int32_t WriteValue(int32_t type, const RValue* value) override;
  int32_t ReadValue(int32_t type, RValue* result) override;
  void Peek(int32_t offset, int32_t type, RValue* result) override;
  void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// The alignment a request gives: a power of two from 1 to 512.
int32_t Buffer_RoundAlignment(int32_t request);
// Bytes of a type: 1, 2, 4 or 8; 0 for the text types and unknown numbers.
int32_t Buffer_TypeSize(int32_t type);
// Copies size bytes of a source block into a buffer, either side possibly
// cyclic; the destination offset after the copy, or -1. *copied (when given)
// receives the number of bytes written, 0 when nothing was.
int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t size, int32_t destOffset, bool grow, bool destWraps, bool sourceWraps,
                          int32_t* copied = nullptr);
int32_t Memory_CopyWrapped(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                           int32_t sourceOffset, int32_t size, int32_t destOffset, bool destWraps, bool sourceWraps);

uint16_t Float_ToHalf(double number);
float Half_ToFloat(uint16_t half);

// --- The inline read ------------------------------------------------------------

namespace buffer_detail {

template <typename T>
inline T LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreAt(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Bytes per type, as Buffer_TypeSize gives them; 0 for the text types and
// unknown numbers.
inline int32_t FixedWidth(int32_t type) {
  static constexpr int8_t kWidth[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
  return static_cast<uint32_t>(type) < 14 ? kWidth[type] : 0;
}

// The number conversions of the general write, inline: truncation held to
// INT32_MIN outside the int32 range (NaN too); truncation to int64 with
// INT64_MIN outside; truncation to int64 saturating at both ends, NaN 0.
inline int32_t NumberToInt32(double d) {
  return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}
inline int64_t NumberToInt64Wrap(double d) {
  return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d) : INT64_MIN;
}
inline int64_t NumberToInt64(double d) {
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}
// Negative numbers as int32 conversion takes them, others modulo 2^32.
inline uint32_t NumberToUInt32(double d) {
  return d < 0.0 ? static_cast<uint32_t>(NumberToInt32(d)) : static_cast<uint32_t>(NumberToInt64Wrap(d));
}

// True when width bytes at position lie on the alignment grid and inside
// the buffer; a negative position fails as a huge unsigned one.
inline bool FitsOnGrid(int32_t position, int32_t width, int32_t phase, int32_t alignment, int32_t size) {
  return width != 0 && ((position + phase) & (alignment - 1)) == 0 &&
         uint64_t{static_cast<uint32_t>(position)} + static_cast<uint32_t>(width) <= static_cast<uint64_t>(size);
}

}  // namespace buffer_detail

inline bool IBuffer::WriteFixedInline(int32_t type, const RValue* value) {
  if (!m_plainAccess || m_kind == buffer_wrap || value->Kind() != KIND_NUMBER) return false;
  const int32_t width = buffer_detail::FixedWidth(type);
  const int32_t position = m_position;
  if (!buffer_detail::FitsOnGrid(position, width, m_alignPhase, m_alignment, m_size)) return false;
  using namespace buffer_detail;
  uint8_t* p = m_pData + position;
  const double d = value->val;
  switch (type) {
    case buffer_u8:
    case buffer_s8:
      p[0] = static_cast<uint8_t>(NumberToInt32(d));
      break;
    case buffer_u16:
      StoreAt(p, static_cast<uint16_t>(NumberToUInt32(d)));
      break;
    case buffer_s16:
      StoreAt(p, static_cast<uint16_t>(static_cast<uint32_t>(NumberToInt32(d))));
      break;
    case buffer_u32:
      StoreAt(p, NumberToUInt32(d));
      break;
    case buffer_s32:
      StoreAt(p, NumberToInt32(d));
      break;
    case buffer_f16:
      StoreAt(p, Float_ToHalf(d));
      break;
    case buffer_f32:
      StoreAt(p, static_cast<float>(d));
      break;
    case buffer_f64:
      StoreAt(p, d);
      break;
    case buffer_bool:
      p[0] = d > 0.5 ? 1 : 0;
      break;
    default:  // buffer_u64, the only other type with a width
      StoreAt(p, NumberToInt64(d));
      break;
  }
  const int32_t end = position + width;
  m_position = end;
  if (m_usedSize < end) m_usedSize = end;
  return true;
}

inline bool IBuffer::ReadFixedInline(int32_t type, RValue* result) {
  if (!m_plainAccess || m_kind == buffer_wrap) return false;
  const int32_t width = buffer_detail::FixedWidth(type);
  const int32_t position = m_position;
  if (!buffer_detail::FitsOnGrid(position, width, m_alignPhase, m_alignment, m_size)) return false;
  if (RValue_NeedsWork(result->kind)) RValue_FreePayload(result);
  const uint8_t* p = m_pData + position;
  using buffer_detail::LoadAt;
  // The same value kinds as the general read: int32 for the small integer
  // types (flags cleared), int64 for u32 and u64, numbers for the floats.
  auto int32 = [result](int32_t i) {
    result->v64 = 0;
    result->v32 = i;
    result->flags = 0;
    result->kind = KIND_INT32;
  };
  auto int64 = [result](int64_t i) {
    result->v64 = i;
    result->kind = KIND_INT64;
  };
  auto real = [result](double d) {
    result->val = d;
    result->kind = KIND_NUMBER;
  };
  switch (type) {
    case buffer_u8:
    case buffer_bool:
      int32(p[0]);
      break;
    case buffer_s8:
      int32(static_cast<int8_t>(p[0]));
      break;
    case buffer_u16:
      int32(LoadAt<uint16_t>(p));
      break;
    case buffer_s16:
      int32(LoadAt<int16_t>(p));
      break;
    case buffer_u32:
      int64(LoadAt<uint32_t>(p));
      break;
    case buffer_s32:
      int32(LoadAt<int32_t>(p));
      break;
    case buffer_f16:
      real(Half_ToFloat(LoadAt<uint16_t>(p)));
      break;
    case buffer_f32:
      real(LoadAt<float>(p));
      break;
    case buffer_f64:
      real(LoadAt<double>(p));
      break;
    default:  // buffer_u64, the only other type with a width
      int64(LoadAt<int64_t>(p));
      break;
  }
  m_position = position + width;
  return true;
}
