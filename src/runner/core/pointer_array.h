// The runner's tables of owned objects (rooms, instances, events, sounds...)
// are pointer arrays: cArray<T*> holds slots of pointers and nulls a slot on
// Delete; cOwningArrayDelete<T*> destroys the element first. Storage comes
// from the memory manager. PointerList is the counted list that the main
// loop's instance-change queues use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runner/core/memory.h"

template <typename T>
class cArray;

template <typename T>
class cArray<T*> {
 public:
  cArray() = default;
  explicit cArray(int64_t length) { Resize(length); }
  cArray(const cArray&) = delete;
  cArray& operator=(const cArray&) = delete;
  virtual ~cArray() { Clear(); }

  // Nulls the slot; false when the index is outside the array or there is no
  // storage.
  virtual bool Delete(int64_t index) {
    if (index < 0 || index >= length_ || slots_ == nullptr) return false;
    slots_[index] = nullptr;
    return true;
  }

  // Shrinking deletes the slots from the new length on through Delete; a
  // length of 0 frees the storage; growing adds null slots.
  void Resize(int64_t newLength) {
    if (newLength < 0) newLength = 0;
    if (newLength == length_) return;
    for (int64_t i = newLength; i < length_; ++i) Delete(i);
    if (newLength == 0) {
      MemoryManager::Free(slots_);
      slots_ = nullptr;
      length_ = 0;
      return;
    }
    slots_ = static_cast<T**>(MemoryManager::ReAlloc(slots_, static_cast<size_t>(newLength) * sizeof(T*)));
    for (int64_t i = length_; i < newLength; ++i) slots_[i] = nullptr;
    length_ = newLength;
  }

  // Deletes every slot through Delete and frees the storage.
  void Clear() {
    if (length_ == 0) return;
    for (int64_t i = 0; i < length_; ++i) Delete(i);
    MemoryManager::Free(slots_);
    slots_ = nullptr;
    length_ = 0;
  }

  int64_t Length() const { return length_; }
  // Null for an index outside the array.
  T* Get(int64_t index) const { return index >= 0 && index < length_ ? slots_[index] : nullptr; }
  // Stores without deleting what the slot held; false outside the array.
  bool Set(int64_t index, T* element) {
    if (index < 0 || index >= length_) return false;
    slots_[index] = element;
    return true;
  }
  T*& operator[](int64_t index) { return slots_[index]; }
  T* operator[](int64_t index) const { return slots_[index]; }

 protected:
  int64_t length_ = 0;
  T** slots_ = nullptr;
};

template <typename T>
class cOwningArrayDelete;

template <typename T>
class cOwningArrayDelete<T*> : public cArray<T*> {
 public:
  cOwningArrayDelete() = default;
  explicit cOwningArrayDelete(int64_t length) { this->Resize(length); }
  // The owning Clear runs here, while Delete still destroys elements; the
  // base destructor then finds nothing left.
  ~cOwningArrayDelete() override { this->Clear(); }

  bool Delete(int64_t index) override {
    if (index < 0 || index >= this->length_ || this->slots_ == nullptr) return false;
    T* element = this->slots_[index];
    this->slots_[index] = nullptr;
    delete element;
    return true;
  }
};

// A counted list of pointers that keeps the order of its entries.
template <typename T>
struct PointerList {
  int32_t count = 0;
  int32_t capacity = 0;
  T** items = nullptr;

  PointerList() = default;
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;
  ~PointerList() { MemoryManager::Free(items); }

  void Add(T* item) {
    if (count == capacity) {
      int32_t grown = capacity == 0 ? 8 : capacity * 2;
      items = static_cast<T**>(MemoryManager::ReAlloc(items, static_cast<size_t>(grown) * sizeof(T*)));
      capacity = grown;
    }
    items[count++] = item;
  }
  void Clear() { count = 0; }
  bool Contains(const T* item) const {
    for (int32_t i = 0; i < count; ++i)
      if (items[i] == item) return true;
    return false;
  }
};

// Removes every entry equal to item, keeping the order of the others; true
// when something was removed.
template <typename T>
bool PointerList_Remove(PointerList<T>& list, const T* item) {
  if (list.count <= 0) return false;
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.items[i] != item) list.items[kept++] = list.items[i];
  bool removed = kept != list.count;
  list.count = kept;
  return removed;
}
