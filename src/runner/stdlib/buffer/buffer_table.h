// The buffer table: scripts name byte buffers by integer handles, which are
// slot indices into one process-wide array. Destroyed buffers leave empty
// slots that are reused lowest first.
#pragma once

#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "runner/stdlib/buffer/ibuffer.h"

class Mutex;
struct RValue;

// The lock held while a slot is found or grown and while a buffer is
// destroyed ("Buffer_Alloc"), and the buffer lock that the main loop holds
// around each pass ("g_pBufferMutex"). Both exist from the first use on.
Mutex* Buffer_AllocMutex();
Mutex* Buffer_DataMutex();

// Reserves the first empty slot (doubling the table, 32 slots at first, when
// none is free) and returns its index. The slot stays reserved until
// Buffer_SetSlot fills it or Buffer_Destroy / Buffer_ReleaseSlot empties it.
int32_t Buffer_AllocSlot();
// Stores a buffer in a reserved slot (the table owns it from then on).
void Buffer_SetSlot(int32_t index, IBuffer* buffer);
// Empties a reserved slot without destroying anything.
void Buffer_ReleaseSlot(int32_t index);

// Makes a zero-filled buffer of kind 0..4 and returns its handle; any other
// kind reports "Unknown buffer type, ..." and returns -1 without using a slot.
int32_t Buffer_New(int32_t size, int32_t kind, int32_t alignment);
// Puts an existing buffer into the table (which takes ownership); its handle.
int32_t Buffer_Register(IBuffer* buffer);
// Kind 3 copies the block into a new fast buffer (the caller keeps the
// block); any other kind wraps the block itself with the given ownership.
// The used size is size either way.
int32_t Buffer_CreateFromMemory(void* block, int32_t size, bool owns, int32_t kind, int32_t alignment);

// The buffer in the slot, or null for an index outside the table, an empty
// or a reserved slot.
IBuffer* Buffer_FromIndex(int32_t index);
// Destroys the buffer in the slot (whatever its reference count) and empties
// the slot; false when there was no buffer.
bool Buffer_Destroy(int32_t index);
// Destroys every buffer; the table keeps its length.
void Buffer_DestroyAll();
// Number of slots holding a buffer; the highest such index (-1 when none)
// and the table length go to the out arguments when they are not null.
int32_t Buffer_CountLive(int32_t* highest, int32_t* length);
// The current table length.
int32_t Buffer_TableLength();

// buffer_write and the raw byte writer by handle: the buffer's result, or -1
// after "Illegal Buffer Index %d".
int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value);
int32_t Buffer_WriteBytesByIndex(int32_t index, const void* data, int32_t count);

// Destroys every buffer and drops the table to length 0 (tests).
void Buffers_Reset();

// --- The fast read path -----------------------------------------------------

template <typename T>
inline T Buffer_LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Buffer_SetInt32(RValue* result, int32_t i) {
  result->v64 = 0;
  result->v32 = i;
  result->flags = 0;
  result->kind = KIND_INT32;
}

inline void Buffer_SetInt64(RValue* result, int64_t i) {
  result->v64 = i;
  result->flags = 0;
  result->kind = KIND_INT64;
}

inline void Buffer_SetReal(RValue* result, double d) {
  result->val = d;
  result->flags = 0;
  result->kind = KIND_NUMBER;
}

// Sequential reads of fixed-size values dominate buffer use in scripts. This
// is the buffer's own Read for the case that needs none of its general
// machinery: a standard buffer that does not wrap, a position already on the
// alignment grid, and the whole value inside the buffer. It gives the same
// value kinds as Read and moves the position the same way; false (nothing
// touched) leaves the read to Read. The result is overwritten without a
// release, as a built-in's result is.
inline bool Buffer_ReadInPlace(IBuffer* b, int32_t type, RValue* result) {
  if (b->m_kind == buffer_wrap || b->m_kind == buffer_fast || typeid(*b) != typeid(Buffer_Standard)) return false;
  // Buffer_TypeSize, inline: 0 for the text types and unknown numbers.
  static constexpr int8_t kWidth[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
  const int32_t width = static_cast<uint32_t>(type) < 14 ? kWidth[type] : 0;
  const int32_t position = b->m_position;
  if (width == 0 || ((position + b->m_alignPhase) & (b->m_alignment - 1)) != 0 || position < 0 ||
      position > b->m_size - width)
    return false;
  const uint8_t* p = b->m_pData + position;
  switch (type) {
    case buffer_u8:
    case buffer_bool:
      Buffer_SetInt32(result, p[0]);
      break;
    case buffer_s8:
      Buffer_SetInt32(result, static_cast<int8_t>(p[0]));
      break;
    case buffer_u16:
      Buffer_SetInt32(result, Buffer_LoadAt<uint16_t>(p));
      break;
    case buffer_s16:
      Buffer_SetInt32(result, Buffer_LoadAt<int16_t>(p));
      break;
    case buffer_u32:
      Buffer_SetInt64(result, Buffer_LoadAt<uint32_t>(p));
      break;
    case buffer_s32:
      Buffer_SetInt32(result, Buffer_LoadAt<int32_t>(p));
      break;
    case buffer_f16:
      Buffer_SetReal(result, Half_ToFloat(Buffer_LoadAt<uint16_t>(p)));
      break;
    case buffer_f32:
      Buffer_SetReal(result, Buffer_LoadAt<float>(p));
      break;
    case buffer_f64:
      Buffer_SetReal(result, Buffer_LoadAt<double>(p));
      break;
    case buffer_u64:
      Buffer_SetInt64(result, Buffer_LoadAt<int64_t>(p));
      break;
    default:
      return false;
  }
  b->m_position = position + width;
  return true;
}

