// The open-addressing maps of members, containers and caches: Fibonacci or
// pointer hashing, Robin Hood insertion, growth past 0.6 of the size.
#include "runner/core/memory.h"
#include "runner/script/object.h"

namespace {
inline int32_t ThresholdFor(int32_t size) { return static_cast<int32_t>(size * 0.6); }

// Distance of the entry at index from its home position.
inline int32_t DistanceFrom(int32_t index, int32_t hash, int32_t mask) { return (index - (hash & mask)) & mask; }

template <typename Entry>
Entry* AllocEntries(int32_t size) {
  return static_cast<Entry*>(MemoryManager::Alloc(sizeof(Entry) * static_cast<size_t>(size)));
}
}  // namespace

template <typename K, typename V, typename H>
void OpenMap<K, V, H>::Init(int32_t initialSize) {
  if (initialSize < 1) initialSize = 1;
  size = initialSize;
  used = 0;
  mask = initialSize - 1;
  growThreshold = ThresholdFor(initialSize);
  entries = AllocEntries<Entry>(initialSize);
}

template <typename K, typename V, typename H>
void OpenMap<K, V, H>::Insert(K key, V* value) {
  if (entries == nullptr) Init(8);
  if (growThreshold < used) {
    Entry* old = entries;
    const int32_t oldSize = size;
    Init(oldSize * 2);
    for (int32_t i = 0; i < oldSize; ++i)
      if (old[i].hash != 0) Insert(old[i].key, old[i].value);
    MemoryManager::Free(old);
  }
  ++used;

  Entry carried{value, key, HashOf(key)};
  int32_t pos = carried.hash & mask;
  int32_t distance = 0;
  for (;;) {
    Entry& e = entries[pos];
    if (e.hash == 0) {
      e = carried;
      return;
    }
    if (e.hash == carried.hash && e.key == carried.key) {
      if (callback) callback(e.key, &e);
      e.value = carried.value;
      --used;
      return;
    }
    const int32_t residentDistance = DistanceFrom(pos, e.hash, mask);
    if (residentDistance < distance) {
      Entry displaced = e;
      e = carried;
      carried = displaced;
      distance = residentDistance;
    }
    pos = (pos + 1) & mask;
    ++distance;
  }
}

template <typename K, typename V, typename H>
bool OpenMap<K, V, H>::Remove(K key) {
  Entry* found = Find(key);
  if (found == nullptr) return false;
  if (callback) callback(found->key, found);
  int32_t cur = static_cast<int32_t>(found - entries);
  for (;;) {
    const int32_t next = (cur + 1) & mask;
    const Entry& e = entries[next];
    if (e.hash == 0 || DistanceFrom(next, e.hash, mask) == 0) break;
    entries[cur] = e;
    cur = next;
  }
  entries[cur] = Entry{nullptr, K{}, 0};
  --used;
  return true;
}

template <typename K, typename V, typename H>
void OpenMap<K, V, H>::Free() {
  MemoryManager::Free(entries);
  entries = nullptr;
  size = used = mask = growThreshold = 0;
}

template struct OpenMap<int32_t, RValue, IntKeyHash>;
template struct OpenMap<int32_t, ZQObjectBase, IntKeyHash>;
template struct OpenMap<int32_t, void, IntKeyHash>;
template struct OpenMap<const void*, RValue, PtrKeyHash>;
template struct OpenMap<const void*, ZQObjectBase, PtrKeyHash>;
template struct OpenMap<const void*, void, PtrKeyHash>;
