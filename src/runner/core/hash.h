// Hash-table templates of the platform layer: a chained table with caller
// hashes and an int32 -> int32 Robin Hood map; a growable text buffer; and
// the text hash used by name maps.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Hash_Int(int32_t key);  // 1 + key * 0x9E3779B1
// MurmurHash3 (x86, 32-bit) with seed 0, top bit cleared.
uint32_t Hash_CString(const char* text);
uint32_t MurmurHash3_32(const void* bytes, size_t length, uint32_t seed);

// Nodes carry a caller-supplied hash and a data pointer; appended at the end
// of bucket (hash & mask), duplicates allowed.
class ChainedHash {
 public:
  struct Node {
    Node* prev;
    Node* next;
    int32_t hash;
    void* data;
  };
  struct Bucket {
    Node* first;
    Node* last;
  };
  using DataRelease = void (*)(void* data);

  explicit ChainedHash(int32_t bucketCount = 256);
  ~ChainedHash();
  ChainedHash(const ChainedHash&) = delete;
  ChainedHash& operator=(const ChainedHash&) = delete;

  Node* Add(int32_t hash, void* data);
  Node* FindFirst(int32_t hash) const;  // first node with that hash
  void Unlink(Node* node);              // removes and frees the node
  // Frees every node, buckets from the last to the first; release (if any)
  // is called on each node's data first.
  void Clear(DataRelease release = nullptr);

  Bucket* buckets;
  int32_t mask;
  int32_t count;
};

// int32 key -> int32 value, Robin Hood probing, load limit 0.6, removal by
// backward shift. Every key, including those whose hash would be 0, is
// storable: emptiness is kept apart from the hash.
class HashMap {
 public:
  struct Entry {
    int32_t value;
    int32_t key;
    int32_t hash;  // stored hash, bit 31 clear
    bool used;
  };
  using EraseHook = void (*)(int32_t key, Entry* entry);

  explicit HashMap(int32_t size = 128);
  ~HashMap();
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  int32_t Find(int32_t key) const;  // position or -1
  void Insert(int32_t key, int32_t value);
  void Erase(int32_t position);
  Entry& At(int32_t position) { return entries_[position]; }

  int32_t Size() const { return size_; }
  int32_t Count() const { return count_; }
  EraseHook eraseHook = nullptr;

 private:
  void Init(int32_t size);
  int32_t DistanceOf(int32_t position) const;

  int32_t size_ = 0;
  int32_t count_ = 0;
  int32_t mask_ = 0;
  int32_t threshold_ = 0;
  Entry* entries_ = nullptr;
};

struct TextBuffer {
  char* text = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;

  void Grow(int32_t n);
  void Append(const char* s);  // with its terminator counted in used
  void Free();
};
