#include "runner/stdlib/buffer/ibuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/digest.h"

namespace {

BufferBlockReleaseFn g_blockReleaseHook = nullptr;

int64_t Mod(int64_t a, int64_t n) {
  const int64_t r = a % n;
  return r < 0 ? r + n : r;
}

int32_t ClampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A 32-bit unsigned integer from a value: negative numbers saturate the way
// int32 conversion does, larger ones wrap modulo 2^32.
uint32_t ToUInt32(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
      if (v->val < 0.0) return static_cast<uint32_t>(Double_ToInt32Saturating(v->val));
      return static_cast<uint32_t>(static_cast<uint64_t>(Double_TruncToInt64Wrap(v->val)));
    case KIND_INT32:
      return static_cast<uint32_t>(v->v32);
    case KIND_INT64:
      return static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
    default:
      return static_cast<uint32_t>(static_cast<uint64_t>(RValue_ToInt64(v)));
  }
}

// A value turned into the bytes of a type. Text types keep their bytes in
// text (with the 0 for type 11); others in the fixed array.
struct Encoded {
  uint8_t fixed[8];
  std::string text;
  int64_t width = 0;
  const uint8_t* Bytes() const { return text.empty() ? fixed : reinterpret_cast<const uint8_t*>(text.data()); }
};

template <typename T>
void Put(Encoded* e, T v) {
  std::memcpy(e->fixed, &v, sizeof v);
  e->width = sizeof v;
}

// False for an unknown type or a value without text. fillSigned takes the
// unsigned 16 and 32-bit types as signed 32-bit integers, as Fill does.
bool EncodeValue(int32_t type, const RValue* value, Encoded* e, bool fillSigned = false) {
  switch (type) {
    case buffer_u8:
    case buffer_s8:
      Put(e, static_cast<uint8_t>(static_cast<uint32_t>(RValue_ToInt32(value))));
      return true;
    case buffer_u16:
      Put(e, static_cast<uint16_t>(fillSigned ? static_cast<uint32_t>(RValue_ToInt32(value)) : ToUInt32(value)));
      return true;
    case buffer_s16:
      Put(e, static_cast<uint16_t>(static_cast<uint32_t>(RValue_ToInt32(value))));
      return true;
    case buffer_u32:
      Put(e, fillSigned ? static_cast<uint32_t>(RValue_ToInt32(value)) : ToUInt32(value));
      return true;
    case buffer_s32:
      Put(e, RValue_ToInt32(value));
      return true;
    case buffer_f16:
      Put(e, Float_ToHalf(RValue_ToReal(value)));
      return true;
    case buffer_f32:
      Put(e, static_cast<float>(RValue_ToReal(value)));
      return true;
    case buffer_f64:
      Put(e, RValue_ToReal(value));
      return true;
    case buffer_bool:
      Put(e, static_cast<uint8_t>(RValue_ToBool(value) ? 1 : 0));
      return true;
    case buffer_u64:
      Put(e, RValue_ToInt64(value));
      return true;
    case buffer_string:
    case buffer_text: {
      if (value->Kind() == KIND_STRING) {
        if (value->str == nullptr || value->str->text == nullptr) return false;
        e->text = value->str->text;
      } else {
        char* block = nullptr;
        char* cursor = nullptr;
        int capacity = 0;
        RValue_AppendText(&cursor, &block, &capacity, value);
        if (block == nullptr) return false;
        e->text = block;
        MemoryManager::Free(block);
      }
      e->width = static_cast<int64_t>(e->text.size());
      // The terminator of type 11 lives in the string's own trailing 0.
      if (type == buffer_string) {
        e->text.push_back('\0');
        e->width += 1;
      }
      // An empty text still needs Bytes() to point at its (absent) bytes.
      if (e->text.empty()) e->text.assign(1, '\0');
      return true;
    }
    default:
      return false;
  }
}

// Reads of the integer types give int32 values, not numbers.
void AssignInt32(RValue* v, int32_t i) {
  RValue_Free(v);
  v->v64 = 0;
  v->v32 = i;
  v->flags = 0;
  v->kind = KIND_INT32;
}

// Stores a decoded number of a non-text type in result.
void DecodeValue(int32_t type, const uint8_t* bytes, RValue* result) {
  auto get = [bytes](auto zero) {
    decltype(zero) v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  };
  switch (type) {
    case buffer_u8:
    case buffer_bool:
      AssignInt32(result, bytes[0]);
      break;
    case buffer_s8:
      AssignInt32(result, get(int8_t{}));
      break;
    case buffer_u16:
      AssignInt32(result, get(uint16_t{}));
      break;
    case buffer_s16:
      AssignInt32(result, get(int16_t{}));
      break;
    case buffer_u32:
      RValue_AssignInt64(result, get(uint32_t{}));
      break;
    case buffer_s32:
      AssignInt32(result, get(int32_t{}));
      break;
    case buffer_f16:
      RValue_AssignReal(result, Half_ToFloat(get(uint16_t{})));
      break;
    case buffer_f32:
      RValue_AssignReal(result, get(float{}));
      break;
    case buffer_f64:
      RValue_AssignReal(result, get(double{}));
      break;
    case buffer_u64:
      RValue_AssignInt64(result, get(int64_t{}));
      break;
    default:
      RValue_AssignReal(result, 0.0);
      break;
  }
}

// The text from offset to the first 0 byte or the end (never wrapping).
std::string TextAt(const uint8_t* data, int32_t size, int32_t offset) {
  if (data == nullptr || offset >= size) return std::string();
  const void* zero = std::memchr(data + offset, 0, static_cast<size_t>(size - offset));
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data + offset))
                                        : static_cast<size_t>(size - offset);
  return std::string(reinterpret_cast<const char*>(data + offset), length);
}

// The table of the reflected CRC-32 polynomial, with a register that can be
// carried across the pieces of a cyclic range.
struct CrcTable {
  uint32_t entries[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
  }
};
uint32_t CrcUpdate(uint32_t crc, const uint8_t* bytes, int64_t n) {
  static const CrcTable table;
  for (int64_t i = 0; i < n; ++i) crc = table.entries[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

// Copies size bytes between two blocks whose offsets are already in range;
// a cyclic side restarts at 0. onPiece sees the end of every piece written.
template <typename OnPiece>
int64_t CopyPieces(uint8_t* dst, int64_t dstLength, int64_t dstOffset, const uint8_t* src, int64_t srcLength,
                   int64_t srcOffset, int64_t size, OnPiece onPiece) {
  if (size <= 0) return dstOffset;
  if (dstOffset + size <= dstLength && srcOffset + size <= srcLength) {
    std::memmove(dst + dstOffset, src + srcOffset, static_cast<size_t>(size));
    onPiece(dstOffset + size);
    return dstOffset + size;
  }
  // Only the last dstLength bytes written to a cyclic destination survive;
  // skip the rest so a huge size costs no more than one pass.
  if (size > dstLength) {
    const int64_t skip = size - dstLength;
    dstOffset = (dstOffset + skip) % dstLength;
    srcOffset = (srcOffset + skip) % srcLength;
    size = dstLength;
  }
  while (size > 0) {
    const int64_t piece = std::min({size, dstLength - dstOffset, srcLength - srcOffset});
    std::memmove(dst + dstOffset, src + srcOffset, static_cast<size_t>(piece));
    onPiece(dstOffset + piece);
    dstOffset = (dstOffset + piece) % dstLength;
    srcOffset = (srcOffset + piece) % srcLength;
    size -= piece;
  }
  return dstOffset;
}

// Brings a source range into its block: a cyclic source reduces the offset,
// any other clamps it and cuts the size at the end. A size below 0 means the
// whole source.
void BoundSource(int32_t sourceLength, bool sourceWraps, int64_t* offset, int64_t* size) {
  if (*size < 0) *size = sourceLength;
  if (sourceWraps) {
    *offset = Mod(*offset, sourceLength);
  } else {
    *offset = std::clamp<int64_t>(*offset, 0, sourceLength - 1);
    *size = std::min(*size, sourceLength - *offset);
  }
}

}  // namespace

// --- Construction ------------------------------------------------------------

int32_t Buffer_RoundAlignment(int32_t request) {
  const int32_t r = request & 511;
  int32_t a = 1;
  while (a < r) a <<= 1;
  return a;
}

int32_t Buffer_TypeSize(int32_t type) {
  switch (type) {
    case buffer_u8:
    case buffer_s8:
    case buffer_bool:
      return 1;
    case buffer_u16:
    case buffer_s16:
    case buffer_f16:
      return 2;
    case buffer_u32:
    case buffer_s32:
    case buffer_f32:
      return 4;
    case buffer_f64:
    case buffer_u64:
      return 8;
    default:
      return 0;
  }
}

IBuffer::IBuffer() { RValue_InitUnset(&m_scratch); }

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) : m_kind(kind) {
  RValue_InitUnset(&m_scratch);
  m_alignment = Buffer_RoundAlignment(alignment);
  if (size < 0 || size > BUFFER_MAX_SIZE) size = 0;
  m_rawSize = size + m_alignment;
  m_pRawData = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(m_rawSize), 1));
  if (m_pRawData == nullptr) {
    m_rawSize = 0;
    return;
  }
  const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pRawData);
  const uintptr_t a = static_cast<uintptr_t>(m_alignment);
  m_pData = reinterpret_cast<uint8_t*>((raw + a - 1) & ~(a - 1));
  m_size = size;
}

IBuffer::IBuffer(void* block, int32_t size, int32_t kind, int32_t alignment, bool owns)
    : m_pRawData(static_cast<uint8_t*>(block)),
      m_rawSize(size),
      m_pData(static_cast<uint8_t*>(block)),
      m_size(block != nullptr && size > 0 ? size : 0),
      m_alignment(Buffer_RoundAlignment(alignment)),
      m_kind(kind),
      m_ownsData(owns) {
  RValue_InitUnset(&m_scratch);
}

void Buffer_SetBlockReleaseHook(BufferBlockReleaseFn fn) { g_blockReleaseHook = fn; }

IBuffer::~IBuffer() {
  if (m_refCount > 0 && g_blockReleaseHook != nullptr) g_blockReleaseHook(this, true);
  if (m_ownsData) std::free(m_pRawData);
  m_pRawData = nullptr;
  m_pData = nullptr;
  m_rawSize = 0;
  m_size = 0;
  m_usedSize = 0;
}

// --- Position helpers ----------------------------------------------------------

void IBuffer::AlignPosition() {
  if (m_alignment <= 1) return;
  // The alignment is a power of two: rounding up is a mask, not a division.
  const int64_t a = m_alignment;
  const int64_t aligned = ((int64_t{m_position} + m_alignPhase + a - 1) & ~(a - 1)) - m_alignPhase;
  m_position = ClampToInt32(std::max<int64_t>(aligned, 0));
}

void IBuffer::WrapPosition() {
  if (m_size <= 0 || m_position < m_size) return;
  // One step per whole lap, done at once: the phase moves by size per lap.
  const int64_t laps = m_position / m_size;
  m_position = static_cast<int32_t>(m_position - laps * m_size);
  m_alignPhase = static_cast<int32_t>((int64_t{m_alignPhase} + laps * m_size) % m_alignment);
}

void IBuffer::RaiseUsed(int64_t end) {
  m_usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size));
}

// --- Typed access ---------------------------------------------------------------

int32_t IBuffer::WriteOutOfLine(int32_t type, const RValue* value) { return WriteValue(type, value); }

int32_t IBuffer::WriteValue(int32_t type, const RValue* value) {
  if (value == nullptr) return BUFFER_BAD_TYPE;
  AlignPosition();
  if (m_position >= m_size) {
    if (Wraps() && m_size > 0) {
      WrapPosition();
    } else if (m_kind != buffer_grow) {
      return BUFFER_NO_ROOM;
    }
  }
  Encoded e;
  if (!EncodeValue(type, value, &e)) return BUFFER_BAD_TYPE;
  const int64_t end = int64_t{m_position} + e.width;
  if (end > m_size) {
    if (m_kind == buffer_grow) {
      if (end > BUFFER_MAX_SIZE) return BUFFER_NO_ROOM;
      int64_t newSize = m_size == 0 ? 4 : m_size;
      while (newSize < end) newSize *= 2;
      if (Resize(static_cast<int32_t>(std::min<int64_t>(newSize, BUFFER_MAX_SIZE))) < 0) return BUFFER_NO_ROOM;
    } else if (!Wraps()) {
      return BUFFER_NO_ROOM;
    }
  }
  const uint8_t* bytes = e.Bytes();
  if (Wraps()) {
    for (int64_t i = 0; i < e.width; ++i) {
      m_pData[m_position++] = bytes[i];
      if (m_position >= m_size) WrapPosition();
    }
  } else {
    std::memcpy(m_pData + m_position, bytes, static_cast<size_t>(e.width));
    m_position = static_cast<int32_t>(end);
  }
  RaiseUsed(m_position);
  return BUFFER_OK;
}

int32_t IBuffer::ReadOutOfLine(int32_t type, RValue* result) { return ReadValue(type, result); }

int32_t IBuffer::ReadValue(int32_t type, RValue* result) {
  if (result == nullptr) return BUFFER_BAD_TYPE;
  RValue_AssignReal(result, 0.0);
  AlignPosition();
  if (m_position >= m_size) {
    if (!Wraps() || m_size <= 0) {
      RValue_AssignReal(result, BUFFER_READ_OUTSIDE);
      return BUFFER_BAD_TYPE;
    }
    WrapPosition();
  }
  if (type == buffer_string || type == buffer_text) {
    const std::string text = TextAt(m_pData, m_size, m_position);
    RValue_AssignString(result, text.c_str());
    // The position steps over the terminator even when there was none.
    m_position = ClampToInt32(int64_t{m_position} + static_cast<int64_t>(text.size()) + 1);
    return BUFFER_OK;
  }
  const int32_t width = Buffer_TypeSize(type);
  if (width == 0) return BUFFER_BAD_TYPE;
  uint8_t bytes[8];
  if (Wraps()) {
    for (int32_t i = 0; i < width; ++i) {
      bytes[i] = m_pData[m_position++];
      if (m_position >= m_size) WrapPosition();
    }
  } else {
    if (int64_t{m_position} + width > m_size) {
      RValue_AssignReal(result, BUFFER_READ_OUTSIDE);
      return BUFFER_BAD_TYPE;
    }
    std::memcpy(bytes, m_pData + m_position, static_cast<size_t>(width));
    m_position += width;
  }
  DecodeValue(type, bytes, result);
  return BUFFER_OK;
}

int32_t IBuffer::WriteBytes(int32_t type, const void* data, int32_t count) {
  if (type != buffer_u8) return BUFFER_BYTES_ONLY;
  if (data == nullptr || count < 0) return BUFFER_BAD_TYPE;
  const int64_t end = int64_t{m_position} + count;
  if (end > m_size) {
    if (m_kind != buffer_grow || end > BUFFER_MAX_SIZE) return BUFFER_NO_ROOM;
    const int64_t newSize = std::min<int64_t>(std::max<int64_t>(2 * int64_t{m_size}, end), BUFFER_MAX_SIZE);
    if (Resize(static_cast<int32_t>(newSize)) < 0) return BUFFER_NO_ROOM;
  }
  if (count > 0) std::memmove(m_pData + m_position, data, static_cast<size_t>(count));
  m_position = static_cast<int32_t>(end);
  RaiseUsed(m_position);
  return BUFFER_OK;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case buffer_seek_start:
      m_alignPhase = 0;
      m_position = std::max(offset, 0);
      break;
    case buffer_seek_relative: {
      int64_t p = int64_t{m_position} + offset;
      if (Wraps() && m_size > 0) {
        const int64_t a = m_alignment;
        if (p < 0) {
          const int64_t laps = (-p + m_size - 1) / m_size;
          p += laps * m_size;
          m_alignPhase = static_cast<int32_t>(Mod(m_alignPhase - laps * (m_size % a), a));
        }
        if (p >= m_size) {
          const int64_t laps = p / m_size;
          p -= laps * m_size;
          m_alignPhase = static_cast<int32_t>((m_alignPhase + laps * m_size) % a);
        }
        m_position = static_cast<int32_t>(p);
      } else {
        m_position = ClampToInt32(std::max<int64_t>(p, 0));
      }
      break;
    }
    case buffer_seek_end:
      m_alignPhase = 0;
      m_position = m_size - std::min(std::max(offset, 0), m_size);
      break;
    default:
      break;
  }
  return m_position;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* result) {
  if (result == nullptr || offset < 0) return;
  const bool text = type == buffer_string || type == buffer_text;
  const int32_t width = text ? 0 : Buffer_TypeSize(type);
  if (Wraps()) {
    if (m_size <= 0) return;
    offset = static_cast<int32_t>(offset % m_size);
  } else if (int64_t{offset} + width > m_size) {
    return;
  }
  if (text) {
    RValue_AssignString(result, TextAt(m_pData, m_size, offset).c_str());
    return;
  }
  RValue_AssignReal(result, 0.0);
  if (width == 0) return;
  uint8_t bytes[8];
  for (int32_t i = 0; i < width; ++i) bytes[i] = m_pData[(int64_t{offset} + i) % m_size];
  DecodeValue(type, bytes, result);
}

void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value) {
  if (value == nullptr || offset < 0) return;
  Encoded e;
  if (!EncodeValue(type, value, &e)) return;
  const uint8_t* bytes = e.Bytes();
  if (Wraps()) {
    if (m_size <= 0) return;
    offset = static_cast<int32_t>(offset % m_size);
    for (int64_t i = 0; i < e.width; ++i) m_pData[(offset + i) % m_size] = bytes[i];
  } else {
    if (int64_t{offset} + e.width > m_size) return;
    if (e.width > 0) std::memcpy(m_pData + offset, bytes, static_cast<size_t>(e.width));
  }
  RaiseUsed(int64_t{offset} + e.width);
}

// --- Blocks -----------------------------------------------------------------------

int32_t IBuffer::WriteData(const void* data, int32_t elementSize, int32_t count) {
  if (data == nullptr) return 0;
  const int64_t bytes = elementSize > 0 && count > 0 ? int64_t{elementSize} * count : 0;
  if (bytes == 0) {
    RaiseUsed(m_position);
    return 0;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (m_kind == buffer_grow) {
    const int64_t end = int64_t{m_position} + bytes;
    if (end > BUFFER_MAX_SIZE) return 0;
    if (end > m_size && Resize(static_cast<int32_t>(end)) < 0) return 0;
    std::memmove(m_pData + m_position, src, static_cast<size_t>(bytes));
    m_position = static_cast<int32_t>(end);
    RaiseUsed(end);
    return static_cast<int32_t>(bytes);
  }
  if (Wraps()) {
    if (m_size <= 0) return 0;
    WrapPosition();
    CopyPieces(m_pData, m_size, m_position, src, bytes, 0, bytes, [this](int64_t pieceEnd) { RaiseUsed(pieceEnd); });
    // The phase follows every lap the position made.
    const int64_t moved = int64_t{m_position} + bytes;
    const int64_t laps = moved / m_size;
    m_position = static_cast<int32_t>(moved - laps * m_size);
    m_alignPhase = static_cast<int32_t>((m_alignPhase + (laps % m_alignment) * (m_size % m_alignment)) % m_alignment);
    return ClampToInt32(bytes);
  }
  if (m_position >= m_size) return 0;
  const int64_t n = std::min<int64_t>(bytes, m_size - m_position);
  std::memmove(m_pData + m_position, src, static_cast<size_t>(n));
  m_position += static_cast<int32_t>(n);
  RaiseUsed(m_position);
  return static_cast<int32_t>(n);
}

int32_t IBuffer::ReadData(void* destination, int32_t elementSize, int32_t count) {
  if (destination == nullptr) return 0;
  const int64_t bytes = elementSize > 0 && count > 0 ? int64_t{elementSize} * count : 0;
  if (bytes == 0) return 0;
  uint8_t* dst = static_cast<uint8_t*>(destination);
  if (Wraps()) {
    if (m_size <= 0) return 0;
    WrapPosition();
    int64_t done = 0;
    while (done < bytes) {
      const int64_t piece = std::min<int64_t>(bytes - done, m_size - m_position);
      std::memcpy(dst + done, m_pData + m_position, static_cast<size_t>(piece));
      done += piece;
      m_position += static_cast<int32_t>(piece);
      WrapPosition();
    }
    return ClampToInt32(bytes);
  }
  if (m_position >= m_size) return 0;
  const int64_t n = std::min<int64_t>(bytes, m_size - m_position);
  std::memcpy(dst, m_pData + m_position, static_cast<size_t>(n));
  m_position += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteCString(const char* text) {
  RValue_AssignString(&m_scratch, text != nullptr ? text : "\x04");
  const int32_t result = Write(buffer_string, &m_scratch);
  RValue_Free(&m_scratch);
  RValue_InitUnset(&m_scratch);
  return result;
}

char* IBuffer::ReadStringCopy() {
  RValue_InitUndefined(&m_scratch);
  char* copy = nullptr;
  if (Read(buffer_string, &m_scratch) == BUFFER_OK && m_scratch.Kind() == KIND_STRING) {
    const char* text = RValue_GetCString(&m_scratch);
    const size_t length = std::strlen(text);
    copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
  }
  RValue_Free(&m_scratch);
  RValue_InitUnset(&m_scratch);
  return copy;
}

int32_t IBuffer::Resize(int32_t newSize) {
  if (newSize < 0 || newSize > BUFFER_MAX_SIZE) return -1;
  const int64_t raw = int64_t{newSize} + m_alignment;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(raw), 1));
  if (block == nullptr) return -1;
  const uintptr_t a = static_cast<uintptr_t>(m_alignment);
  uint8_t* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + a - 1) & ~(a - 1));
  const int32_t keep = std::min(m_size, newSize);
  if (keep > 0 && m_pData != nullptr) std::memcpy(data, m_pData, static_cast<size_t>(keep));
  if (m_refCount > 0 && g_blockReleaseHook != nullptr) g_blockReleaseHook(this, false);
  if (m_ownsData) std::free(m_pRawData);
  m_pRawData = block;
  m_rawSize = static_cast<int32_t>(raw);
  m_pData = data;
  m_size = newSize;
  m_ownsData = true;
  if (m_position >= newSize) {
    m_position = 0;
    m_alignPhase = 0;
  }
  m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
  return m_usedSize;
}

int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t size, int32_t destOffset, bool grow, bool destWraps, bool sourceWraps,
                          int32_t* copied) {
  if (copied != nullptr) *copied = 0;
  if (dest == nullptr || source == nullptr || sourceLength <= 0) return -1;
  int64_t srcOff = sourceOffset;
  int64_t n = size;
  BoundSource(sourceLength, sourceWraps, &srcOff, &n);
  int64_t dstOff = destOffset;
  std::vector<uint8_t> kept;
  if (grow && dest->m_kind == buffer_grow) {
    dstOff = std::max<int64_t>(dstOff, 0);
    if (dstOff + n > dest->m_size) {
      if (dstOff + n > BUFFER_MAX_SIZE) return -1;
      // Growing frees the old block, which may be the source itself.
      const uint8_t* raw = dest->m_pRawData;
      if (raw != nullptr && source >= raw && source < raw + dest->m_rawSize) {
        kept.assign(source, source + sourceLength);
        source = kept.data();
      }
      if (dest->Resize(static_cast<int32_t>(dstOff + n)) < 0) return -1;
    }
    destWraps = false;
  } else {
    if (dest->m_size <= 0) return -1;
    if (destWraps) {
      dstOff = Mod(dstOff, dest->m_size);
    } else {
      dstOff = std::max<int64_t>(dstOff, 0);
      if (dstOff >= dest->m_size) return -1;
      n = std::min<int64_t>(n, dest->m_size - dstOff);
    }
  }
  if (copied != nullptr) *copied = static_cast<int32_t>(std::max<int64_t>(n, 0));
  const int64_t end = CopyPieces(dest->m_pData, dest->m_size, dstOff, source, sourceLength, srcOff, n,
                                 [dest](int64_t pieceEnd) {
                                   dest->m_usedSize = static_cast<int32_t>(std::min<int64_t>(
                                       std::max<int64_t>(dest->m_usedSize, pieceEnd), dest->m_size));
                                 });
  return ClampToInt32(end);
}

int32_t Memory_CopyWrapped(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                           int32_t sourceOffset, int32_t size, int32_t destOffset, bool destWraps, bool sourceWraps) {
  if (dest == nullptr || source == nullptr || sourceLength <= 0 || destLength <= 0) return -1;
  int64_t srcOff = sourceOffset;
  int64_t n = size;
  BoundSource(sourceLength, sourceWraps, &srcOff, &n);
  int64_t dstOff = destOffset;
  if (destWraps) {
    dstOff = Mod(dstOff, destLength);
  } else {
    dstOff = std::max<int64_t>(dstOff, 0);
    if (dstOff >= destLength) return -1;
    n = std::min<int64_t>(n, destLength - dstOff);
  }
  return ClampToInt32(CopyPieces(dest, destLength, dstOff, source, sourceLength, srcOff, n, [](int64_t) {}));
}

void IBuffer::Copy(int32_t srcOffset, int32_t size, IBuffer* dest, int32_t destOffset) {
  if (dest == nullptr || size == 0 || srcOffset >= m_usedSize) return;
  Buffer_CopyMemory(dest, m_pData, m_size, srcOffset, size, destOffset,
                    dest->m_kind == buffer_grow || dest->m_size == 0, dest->m_kind == buffer_wrap, Wraps());
}

// --- Text and digests -----------------------------------------------------------

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t size) {
  if (result == nullptr) return;
  // The used bytes only, read straight.
  const int64_t used = m_usedSize;
  const int64_t off = std::clamp<int64_t>(offset, 0, std::max<int64_t>(used - 1, 0));
  int64_t n = size < 0 ? used : size;
  n = std::max<int64_t>(std::min(n, used - off), 0);
  std::vector<char> text(static_cast<size_t>(Base64_EncodedSize(n)));
  Base64_Encode(m_pData != nullptr ? m_pData + off : nullptr, static_cast<int32_t>(n), text.data(),
                static_cast<int32_t>(text.size()));
  RValue_AssignString(result, text.data());
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t size) {
  const int32_t n = Base64_DecodedSize(text);
  if (n <= 0 || n > BUFFER_MAX_SIZE) return false;
  std::vector<uint8_t> block(static_cast<size_t>(n), 0);
  Base64_Decode(text, n, block.data(), false);
  Buffer_CopyMemory(this, block.data(), n, 0, size, offset, m_kind == buffer_grow || m_size == 0, Wraps(), false);
  return true;
}

template <typename Feed>
void IBuffer::ForEachRangePiece(int32_t offset, int32_t size, Feed feed) const {
  if (m_size <= 0 || m_pData == nullptr) return;
  int64_t off = offset;
  int64_t n = size < 0 ? m_size : size;
  if (Wraps()) {
    off = Mod(off, m_size);
    while (n > 0) {
      const int64_t piece = std::min<int64_t>(n, m_size - off);
      feed(m_pData + off, piece);
      n -= piece;
      off = 0;
    }
  } else {
    off = std::clamp<int64_t>(off, 0, m_size - 1);
    n = std::min<int64_t>(n, m_size - off);
    if (n > 0) feed(m_pData + off, n);
  }
}

void IBuffer::MD5(RValue* result, int32_t offset, int32_t size) {
  if (result == nullptr || m_size <= 0) return;
  Md5State state;
  Md5_Init(&state);
  ForEachRangePiece(offset, size,
                    [&](const uint8_t* p, int64_t n) { Md5_Update(&state, p, static_cast<size_t>(n)); });
  uint8_t digest[16];
  Md5_Final(&state, digest);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  RValue_AssignString(result, text);
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t size) {
  if (result == nullptr) return;
  Sha1State state;
  Sha1_Init(&state);
  ForEachRangePiece(offset, size,
                    [&](const uint8_t* p, int64_t n) { Sha1_Update(&state, p, static_cast<size_t>(n)); });
  uint32_t words[5];
  Sha1_Final(&state, words);
  char text[41];
  for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", words[i]);
  RValue_AssignString(result, text);
}

void IBuffer::CRC32(RValue* result, int32_t offset, int32_t size) {
  if (result == nullptr) return;
  uint32_t crc = 0xFFFFFFFFu;
  ForEachRangePiece(offset, size, [&](const uint8_t* p, int64_t n) { crc = CrcUpdate(crc, p, n); });
  RValue_AssignReal(result, static_cast<double>(crc));
}

// --- Fill ---------------------------------------------------------------------------

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool pad) {
  if (value == nullptr || m_size <= 0 || m_pData == nullptr || type < 1 || type > 13) return;
  Encoded e;
  if (!EncodeValue(type, value, &e, true)) return;
  int64_t w = e.width;
  // An empty text would place nothing and never move on.
  if (w <= 0) return;
  int64_t span = size < 0 ? m_size : size;
  int64_t start = offset;
  const bool cyclic = Wraps();
  if (cyclic) {
    start = Mod(start, m_size);
  } else {
    if (start < 0 || start >= m_size) return;
    span = std::min<int64_t>(span, m_size - start);
  }
  if (stride > 0) w = std::min<int64_t>(w, stride);
  const uint8_t* bytes = e.Bytes();
  // Writes n bytes, zeros or (neither) nothing at span offset d, split at the
  // end of a cyclic buffer; the used size covers the piece either way.
  auto put = [&](int64_t d, const uint8_t* src, int64_t n, bool zero) {
    int64_t at = cyclic ? (start + d) % m_size : start + d;
    while (n > 0) {
      const int64_t piece = std::min<int64_t>(n, m_size - at);
      if (src != nullptr) {
        std::memcpy(m_pData + at, src, static_cast<size_t>(piece));
        src += piece;
      } else if (zero) {
        std::memset(m_pData + at, 0, static_cast<size_t>(piece));
      }
      RaiseUsed(at + piece);
      n -= piece;
      at = 0;
    }
  };
  const int64_t a = m_alignment;
  // The first place at or after span offset d.
  auto nextPlace = [&](int64_t d) {
    if (stride > 0) return (d + stride - 1) / stride * stride;
    return (start + d + a - 1) / a * a - start;
  };
  int64_t done = 0;
  bool due = nextPlace(0) == 0 && w <= span;
  while (done < span) {
    if (due) {
      put(done, bytes, w, false);
      done += w;
      due = false;
      continue;
    }
    const int64_t place = nextPlace(done);
    // No whole value fits before the span's end: the rest is the last gap.
    const int64_t gapEnd = place + w > span ? span : place;
    put(done, nullptr, gapEnd - done, pad);
    done = gapEnd;
    due = done < span;
  }
}

// --- Compression ------------------------------------------------------------------

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  const int64_t used = m_usedSize;
  const int64_t off = std::clamp<int64_t>(offset, 0, std::max<int64_t>(used - 1, 0));
  int64_t n = size < 0 ? used : size;
  n = std::max<int64_t>(std::min(n, used - off), 0);
  if (n == 0 || m_pData == nullptr) return nullptr;
  // size + 1% + 12 is short of zlib's bound for small incompressible input;
  // take whichever is larger so such input still compresses.
  const uLong bound = std::max<uLong>(static_cast<uLong>(n + n / 100 + 12), compressBound(static_cast<uLong>(n)));
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bound));
  if (block == nullptr) return nullptr;
  uLongf length = bound;
  if (compress(block, &length, m_pData + off, static_cast<uLong>(n)) != Z_OK) {
    std::free(block);
    return nullptr;
  }
  uint8_t* shrunk = static_cast<uint8_t*>(std::realloc(block, length > 0 ? length : 1));
  if (shrunk != nullptr) block = shrunk;
  if (outLength != nullptr) *outLength = static_cast<int32_t>(length);
  return block;
}

uint8_t* IBuffer::Decompress(int32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (m_pData == nullptr || m_usedSize <= 0) return nullptr;
  z_stream stream{};
  stream.next_in = m_pData;
  stream.avail_in = static_cast<uInt>(m_usedSize);
  const int init = inflateInit_(&stream, "1.2.3", static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) {
    DebugConsole_Printf("inflateInit failed with error:%d\n", init);
    return nullptr;
  }
  const int64_t step = std::max<int64_t>(8192, 2 * int64_t{m_usedSize});
  int64_t capacity = step;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
  int code = block != nullptr ? Z_OK : Z_MEM_ERROR;
  while (code == Z_OK) {
    if (static_cast<int64_t>(stream.total_out) == capacity) {
      // A stream that claims more than any buffer may hold is refused
      // instead of being inflated without end.
      if (capacity + step > BUFFER_MAX_SIZE) {
        code = Z_MEM_ERROR;
        break;
      }
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(block, static_cast<size_t>(capacity + step)));
      if (grown == nullptr) {
        code = Z_MEM_ERROR;
        break;
      }
      block = grown;
      capacity += step;
    }
    stream.next_out = block + stream.total_out;
    stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
    code = inflate(&stream, Z_NO_FLUSH);
    // Input used up before the stream's end: the data is cut short.
    if (code == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) code = Z_DATA_ERROR;
  }
  if (code != Z_STREAM_END) {
    DebugConsole_Printf("inflate failed with error:%d %s\n", code, stream.msg != nullptr ? stream.msg : "");
    inflateEnd(&stream);
    std::free(block);
    return nullptr;
  }
  if (outLength != nullptr) *outLength = static_cast<int32_t>(stream.total_out);
  inflateEnd(&stream);
  return block;
}

// --- Fast buffers -------------------------------------------------------------------

int32_t Buffer_Fast::WriteValue(int32_t type, const RValue* value) {
  if (type != buffer_u8) return BUFFER_BYTES_ONLY;
  if (value == nullptr) return BUFFER_BAD_TYPE;
  if (m_position >= m_size) return BUFFER_NO_ROOM;
  if (m_usedSize < m_position + 1) m_usedSize = m_position + 1;
  m_pData[m_position++] = static_cast<uint8_t>(static_cast<uint32_t>(RValue_ToInt32(value)));
  return BUFFER_OK;
}

int32_t Buffer_Fast::ReadValue(int32_t type, RValue* result) {
  if (result == nullptr) return BUFFER_BAD_TYPE;
  RValue_AssignReal(result, 0.0);
  if (type != buffer_u8) return BUFFER_BYTES_ONLY;
  if (m_position < 0 || m_position >= m_size) return BUFFER_NO_ROOM;
  RValue_AssignReal(result, m_pData[m_position++]);
  return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* result) {
  if (result == nullptr) return;
  RValue_AssignReal(result, 0.0);
  if (type == buffer_u8 && offset >= 0 && offset < m_size) RValue_AssignReal(result, m_pData[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value) {
  if (value == nullptr || type != buffer_u8 || offset < 0 || offset >= m_size) return;
  if (m_usedSize < offset + 1) m_usedSize = offset + 1;
  m_pData[offset] = static_cast<uint8_t>(static_cast<uint32_t>(RValue_ToInt32(value)));
}

// --- Half precision ---------------------------------------------------------------

uint16_t Float_ToHalf(double number) {
  const float f = static_cast<float>(number);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xffu;
  const uint32_t mantissa = bits & 0x7fffffu;
  if (exponent == 0xff) {
    if (mantissa == 0) return sign | 0x7C00u;
    return (mantissa & 0x400000u) != 0 ? (sign | 0x7E00u) : (sign | 0x7C00u);
  }
  if (std::fabs(f) >= 65520.0f) return sign | 0x7C00u;
  const int32_t e = static_cast<int32_t>(exponent) - 127 + 15;
  if (e >= 1) {
    uint32_t h = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    if ((mantissa & 0x1000u) != 0) ++h;  // half away from zero; a carry moves the exponent
    return static_cast<uint16_t>(sign | h);
  }
  if (exponent == 0) return sign;
  const int32_t shift = 14 - e;
  if (shift >= 24) return sign;
  return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> shift));
}

float Half_ToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1fu;
  uint32_t mantissa = half & 0x3ffu;
  uint32_t bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise into a float's range.
    int32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (static_cast<uint32_t>(e) << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// --- Surfaces ---

namespace {
BufferSurfaceHooks g_surfaceHooks;
}

void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks) { g_surfaceHooks = hooks; }
const BufferSurfaceHooks& Buffer_SurfaceHooks() { return g_surfaceHooks; }

void IBuffer::GetSurface(int32_t surface) {
  const BufferSurfaceHooks& h = g_surfaceHooks;
  int32_t width = 0, height = 0, bpp = 0;
  if (!h.describe || !h.read || !h.describe(surface, &width, &height, &bpp)) return;
  if (width <= 0 || height <= 0 || bpp <= 0) return;
  std::unique_ptr<uint8_t[]> pixels(h.read(surface));
  if (!pixels) return;
  const int64_t rowBytes = int64_t{width} * bpp;
  if (rowBytes > BUFFER_MAX_SIZE) return;
  for (int32_t row = 0; row < height; ++row) {
    // A row that does not fit a buffer that cannot grow is dropped.
    WriteBytes(buffer_u8, pixels.get() + row * rowBytes, static_cast<int32_t>(rowBytes));
  }
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
  const BufferSurfaceHooks& h = g_surfaceHooks;
  int32_t width = 0, height = 0, bpp = 0;
  if (!h.describe || !h.write || !h.describe(surface, &width, &height, &bpp)) return;
  if (width <= 0 || height <= 0 || bpp <= 0 || offset < 0) return;
  const int64_t need = int64_t{offset} + int64_t{width} * height * bpp;
  if (m_pData == nullptr || m_size < need) return;
  h.write(surface, m_pData + offset);
}
