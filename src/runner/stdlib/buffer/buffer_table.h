// The buffer table: scripts name byte buffers by integer handles, which are
// slot indices into one process-wide array. Destroyed buffers leave empty
// slots that are reused lowest first.
#pragma once

#include <cstdint>
#include <vector>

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

namespace buffer_detail {
// The slots, read here by the lookup every buffer built-in makes; only the
// table's own functions change them.
extern std::vector<IBuffer*> g_slots;
// Marks a slot that is being filled: not free, but not a buffer either.
inline IBuffer* ReservedSlot() { return reinterpret_cast<IBuffer*>(alignof(IBuffer)); }
}  // namespace buffer_detail

// The buffer in the slot, or null for an index outside the table, an empty
// or a reserved slot.
inline IBuffer* Buffer_FromIndex(int32_t index) {
  const std::vector<IBuffer*>& slots = buffer_detail::g_slots;
  if (static_cast<uint32_t>(index) >= slots.size()) return nullptr;
  IBuffer* p = slots[static_cast<uint32_t>(index)];
  return p != nullptr && p != buffer_detail::ReservedSlot() ? p : nullptr;
}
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

// The inline read of fixed-size values that Read and buffer_read start with
// (IBuffer::ReadFixedInline): true when it read the value; false, with the
// buffer and the result untouched, when the read needs the general path.
inline bool Buffer_ReadInPlace(IBuffer* b, int32_t type, RValue* result) { return b->ReadFixedInline(type, result); }
