#include "runner/stdlib/buffer/buffer_table.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "runner/core/mutex.h"
#include "runner/script/error.h"

namespace {

inline std::vector<IBuffer*>& Slots() { return buffer_detail::g_slots; }

bool HoldsBuffer(IBuffer* p) { return p != nullptr && p != buffer_detail::ReservedSlot(); }

}  // namespace

// Constant-initialised, so it is usable from any static constructor; the
// lookups of every buffer built-in go through it without a guard.
std::vector<IBuffer*> buffer_detail::g_slots;

Mutex* Buffer_AllocMutex() {
  static Mutex mutex("Buffer_Alloc");
  return &mutex;
}

Mutex* Buffer_DataMutex() {
  static Mutex mutex("g_pBufferMutex");
  return &mutex;
}

int32_t Buffer_AllocSlot() {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  std::vector<IBuffer*>& slots = Slots();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == nullptr) {
      slots[i] = buffer_detail::ReservedSlot();
      return static_cast<int32_t>(i);
    }
  }
  const size_t old = slots.size();
  slots.resize(old == 0 ? 32 : old * 2, nullptr);
  slots[old] = buffer_detail::ReservedSlot();
  return static_cast<int32_t>(old);
}

void Buffer_SetSlot(int32_t index, IBuffer* buffer) {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  std::vector<IBuffer*>& slots = Slots();
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
  slots[static_cast<size_t>(index)] = buffer;
}

void Buffer_ReleaseSlot(int32_t index) {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  std::vector<IBuffer*>& slots = Slots();
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
  if (slots[static_cast<size_t>(index)] == buffer_detail::ReservedSlot()) slots[static_cast<size_t>(index)] = nullptr;
}

int32_t Buffer_Register(IBuffer* buffer) {
  if (buffer == nullptr) return -1;
  const int32_t index = Buffer_AllocSlot();
  Buffer_SetSlot(index, buffer);
  return index;
}

int32_t Buffer_New(int32_t size, int32_t kind, int32_t alignment) {
  IBuffer* buffer = nullptr;
  switch (kind) {
    case buffer_fixed:
    case buffer_grow:
    case buffer_wrap:
    case buffer_vbuffer:
      buffer = new Buffer_Standard(size, kind, alignment);
      break;
    case buffer_fast:
      buffer = new Buffer_Fast(size, kind, alignment);
      break;
    default:
      Error_Report(
          "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
          "buffer_vbuffer");
      return -1;
  }
  return Buffer_Register(buffer);
}

int32_t Buffer_CreateFromMemory(void* block, int32_t size, bool owns, int32_t kind, int32_t alignment) {
  IBuffer* buffer;
  if (kind == buffer_fast) {
    buffer = new Buffer_Fast(size, kind, alignment);
    buffer->WriteBytes(buffer_u8, block, size);
  } else {
    buffer = new Buffer_Standard(block, size, kind, alignment, owns);
  }
  buffer->m_usedSize = buffer->m_size;
  return Buffer_Register(buffer);
}

bool Buffer_Destroy(int32_t index) {
  IBuffer* victim = nullptr;
  {
    std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
    std::vector<IBuffer*>& slots = Slots();
    if (index < 0 || static_cast<size_t>(index) >= slots.size()) return false;
    victim = slots[static_cast<size_t>(index)];
    if (!HoldsBuffer(victim)) return false;
    slots[static_cast<size_t>(index)] = nullptr;
  }
  delete victim;
  return true;
}

void Buffer_DestroyAll() {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  for (IBuffer*& p : Slots()) {
    if (HoldsBuffer(p)) delete p;
    p = nullptr;
  }
}

int32_t Buffer_CountLive(int32_t* highest, int32_t* length) {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  const std::vector<IBuffer*>& slots = Slots();
  int32_t live = 0;
  int32_t top = -1;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (HoldsBuffer(slots[i])) {
      ++live;
      top = static_cast<int32_t>(i);
    }
  }
  if (highest != nullptr) *highest = top;
  if (length != nullptr) *length = static_cast<int32_t>(slots.size());
  return live;
}

int32_t Buffer_TableLength() { return static_cast<int32_t>(Slots().size()); }

int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value) {
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) {
    Error_Report("Illegal Buffer Index %d", index);
    return -1;
  }
  return buffer->Write(type, value);
}

int32_t Buffer_WriteBytesByIndex(int32_t index, const void* data, int32_t count) {
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) {
    Error_Report("Illegal Buffer Index %d", index);
    return -1;
  }
  return buffer->WriteBytes(buffer_u8, data, count);
}

void Buffers_Reset() {
  Buffer_DestroyAll();
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  Slots().clear();
  Slots().shrink_to_fit();
}
