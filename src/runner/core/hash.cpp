#include "runner/core/hash.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runner/core/memory.h"

uint32_t Hash_Int(int32_t key) { return 1u + static_cast<uint32_t>(key) * 0x9E3779B1u; }

namespace {
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t FinalMix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}
}  // namespace

uint32_t MurmurHash3_32(const void* bytes, size_t length, uint32_t seed) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  const size_t blocks = length / 4;
  const uint32_t c1 = 0xcc9e2d51u;
  const uint32_t c2 = 0x1b873593u;
  uint32_t h = seed;

  for (size_t i = 0; i < blocks; ++i) {
    uint32_t k;
    std::memcpy(&k, data + i * 4, 4);  // unaligned-safe, little-endian host
    k *= c1;
    k = Rotl32(k, 15);
    k *= c2;
    h ^= k;
    h = Rotl32(h, 13);
    h = h * 5 + 0xe6546b64u;
  }

  const unsigned char* tail = data + blocks * 4;
  uint32_t k = 0;
  switch (length & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = Rotl32(k, 15);
      k *= c2;
      h ^= k;
      break;
    default:
      break;
  }

  h ^= static_cast<uint32_t>(length);
  return FinalMix(h);
}

uint32_t Hash_CString(const char* text) {
  if (text == nullptr) text = "";
  return MurmurHash3_32(text, std::strlen(text), 0) & 0x7fffffffu;
}

// --- ChainedHash ------------------------------------------------------------

ChainedHash::ChainedHash(int32_t bucketCount) {
  int32_t n = 1;
  while (n < bucketCount && n < (1 << 30)) n <<= 1;  // keep the mask valid for any request
  buckets = static_cast<Bucket*>(MemoryManager::Alloc(sizeof(Bucket) * static_cast<size_t>(n)));
  mask = n - 1;
  count = 0;
}

ChainedHash::~ChainedHash() {
  Clear();
  MemoryManager::Free(buckets);
}

ChainedHash::Node* ChainedHash::Add(int32_t hash, void* data) {
  auto* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node)));
  node->hash = hash;
  node->data = data;
  Bucket& b = buckets[static_cast<uint32_t>(hash) & static_cast<uint32_t>(mask)];
  node->prev = b.last;
  node->next = nullptr;
  if (b.last)
    b.last->next = node;
  else
    b.first = node;
  b.last = node;
  ++count;
  return node;
}

ChainedHash::Node* ChainedHash::FindFirst(int32_t hash) const {
  const Bucket& b = buckets[static_cast<uint32_t>(hash) & static_cast<uint32_t>(mask)];
  for (Node* n = b.first; n; n = n->next)
    if (n->hash == hash) return n;
  return nullptr;
}

void ChainedHash::Unlink(Node* node) {
  if (!node) return;
  Bucket& b = buckets[static_cast<uint32_t>(node->hash) & static_cast<uint32_t>(mask)];
  if (node->prev)
    node->prev->next = node->next;
  else
    b.first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    b.last = node->prev;
  MemoryManager::Free(node);
  --count;
}

void ChainedHash::Clear(DataRelease release) {
  for (int32_t i = mask; i >= 0; --i) {
    Node* n = buckets[i].first;
    buckets[i].first = nullptr;
    buckets[i].last = nullptr;
    while (n) {
      Node* next = n->next;
      if (release) release(n->data);
      MemoryManager::Free(n);
      --count;
      n = next;
    }
  }
}

// --- HashMap ------------------------------------------------------------------

namespace {
inline int32_t StoredHash(int32_t key) { return static_cast<int32_t>(Hash_Int(key) & 0x7fffffffu); }
inline int32_t ThresholdFor(int32_t size) { return static_cast<int32_t>(static_cast<float>(size) * 0.6f); }
}  // namespace

HashMap::HashMap(int32_t size) { Init(size < 1 ? 1 : size); }

HashMap::~HashMap() { MemoryManager::Free(entries_); }

void HashMap::Init(int32_t size) {
  size_ = size;
  mask_ = size - 1;
  count_ = 0;
  threshold_ = ThresholdFor(size);
  entries_ = static_cast<Entry*>(MemoryManager::Alloc(sizeof(Entry) * static_cast<size_t>(size)));
}

int32_t HashMap::DistanceOf(int32_t position) const {
  return (position - (entries_[position].hash & mask_)) & mask_;
}

int32_t HashMap::Find(int32_t key) const {
  const int32_t hash = StoredHash(key);
  int32_t pos = hash & mask_;
  for (int32_t d = 0; d < size_; ++d) {
    const Entry& e = entries_[pos];
    if (!e.used) return -1;
    if (e.hash == hash && e.key == key) return pos;
    if (DistanceOf(pos) < d) return -1;
    pos = (pos + 1) & mask_;
  }
  return -1;
}

void HashMap::Insert(int32_t key, int32_t value) {
  if (count_ > threshold_) {
    Entry* old = entries_;
    const int32_t oldSize = size_;
    Init(oldSize * 2);
    for (int32_t i = 0; i < oldSize; ++i)
      if (old[i].used) Insert(old[i].key, old[i].value);
    MemoryManager::Free(old);
  }
  ++count_;

  Entry carried{value, key, StoredHash(key), true};
  int32_t pos = carried.hash & mask_;
  int32_t d = 0;
  for (;;) {
    Entry& e = entries_[pos];
    if (!e.used) {
      e = carried;
      return;
    }
    const int32_t residentDistance = DistanceOf(pos);
    if (residentDistance == d && e.hash == carried.hash && e.key == carried.key) {
      if (eraseHook) eraseHook(e.key, &e);
      e = carried;
      --count_;
      return;
    }
    if (residentDistance < d) {
      Entry displaced = e;
      e = carried;
      carried = displaced;
      d = residentDistance;
    }
    pos = (pos + 1) & mask_;
    ++d;
  }
}

void HashMap::Erase(int32_t position) {
  if (position < 0 || position >= size_ || !entries_[position].used) return;
  if (eraseHook) eraseHook(entries_[position].key, &entries_[position]);
  int32_t cur = position;
  for (;;) {
    const int32_t next = (cur + 1) & mask_;
    if (!entries_[next].used || DistanceOf(next) == 0) break;
    entries_[cur] = entries_[next];
    cur = next;
  }
  entries_[cur] = Entry{0, 0, 0, false};
  --count_;
}

// --- TextBuffer -----------------------------------------------------------------

void TextBuffer::Grow(int32_t n) {
  if (n <= 0) return;
  int64_t wanted = (static_cast<int64_t>(capacity != 0 ? capacity : n) * 3) / 2;
  const int64_t needed = (static_cast<int64_t>(used) + n) * 3 / 2;
  if (needed > wanted) wanted = needed;
  // Past the int32 range the buffer cannot be addressed; stop at the limit.
  if (wanted > INT32_MAX) wanted = INT32_MAX;
  if (wanted <= capacity) return;
  auto* fresh = static_cast<char*>(std::malloc(static_cast<size_t>(wanted)));
  if (!fresh) std::abort();
  if (text && capacity > 0) std::memcpy(fresh, text, static_cast<size_t>(capacity));
  std::free(text);
  text = fresh;
  capacity = static_cast<int32_t>(wanted);
}

void TextBuffer::Append(const char* s) {
  if (s == nullptr) s = "";
  const size_t len = std::strlen(s);
  if (len >= static_cast<size_t>(INT32_MAX)) return;
  const int32_t n = static_cast<int32_t>(len) + 1;
  if (static_cast<int64_t>(used) + n > capacity) Grow(n);
  if (static_cast<int64_t>(used) + n > capacity) return;  // could not grow that far
  std::memcpy(text + used, s, static_cast<size_t>(n));
  used += n;
}

void TextBuffer::Free() {
  std::free(text);
  text = nullptr;
  capacity = 0;
  used = 0;
}
