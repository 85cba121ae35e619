// The runner's heap. Every runtime block (string texts, element stores, slot
// maps, name copies, job records) comes from here. Small requests of the
// common sizes are served from eight fixed-size pools once the pools are
// switched on; everything else is a system-heap block behind a 32-byte header
// that marks it as the manager's own. All entry points are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/core/mutex.h"

// A pool of fixed-size elements carved out of large chunks. Chunks are laid
// out as: [0] next (older) chunk, [8] owning pool, [16] payload of B + E
// bytes; elements are E-aligned. Freed elements go back on a LIFO free list
// that is threaded through their first 8 bytes; chunks are kept until the
// pool is destroyed (the manager's own pools live for the whole process).
class CBucketBase {
 public:
  CBucketBase(uint32_t elementSize, uint32_t chunkPayload, bool trusted);
  virtual ~CBucketBase();
  CBucketBase(const CBucketBase&) = delete;
  CBucketBase& operator=(const CBucketBase&) = delete;

  // Empties the chunk and free lists (chunks are not released) and zeroes the
  // counts.
  virtual void Init();
  // Checks that every free-list element lies inside one of this pool's
  // chunks; stops the process at once on corruption.
  virtual void CheckFreeList();
  virtual uint32_t ElementSize() const;
  // Pushes the element on the free list. An untrusted pool (flag 0) first
  // checks that the element is its own and returns false when it is not.
  virtual bool Free(void* element);

  // Pops an element, adding a chunk first when the free list is empty; null
  // when no chunk can be had. zero clears the whole element.
  void* Alloc(bool zero);

  int32_t UsedCount();
  int32_t FreeCount();
  int64_t FreeBytes();  // free count x element size
  uint32_t ChunkPayload() const { return chunkPayload_; }
  size_t ChunkBytes() const { return 16 + size_t{chunkPayload_} + elementSize_; }
  uint32_t ElementsPerChunk() const { return chunkPayload_ / elementSize_ - 1; }
  // The start of the element of chunk that contains p, or null when p lies
  // outside that chunk's elements.
  void* ElementContaining(const void* chunk, const void* p) const;
  void* FirstElement(const void* chunk) const;

 protected:
  struct ChunkHeader {
    ChunkHeader* next;
    CBucketBase* owner;
  };
  static_assert(sizeof(ChunkHeader) == 16);

  bool OwnsElement(const void* p) const;  // caller holds the lock
  bool AddChunk();                        // caller holds the lock

  ChunkHeader* chunks_ = nullptr;
  void* freeList_ = nullptr;
  int32_t usedCount_ = 0;
  int32_t freeCount_ = 0;
  Mutex lock_{"BucketMutex"};
  const uint32_t elementSize_;
  const uint32_t chunkPayload_;
  // Flag 1: the memory manager's own pools, whose chunks are entered in the
  // chunk registry and which trust their callers on release. Flag 0: pools
  // of other owners, whose chunks come from Operator_New.
  const bool trusted_;
};

template <uint32_t E, uint32_t B, int Flag>
class CBucket : public CBucketBase {
  static_assert(E >= 8 && (E & (E - 1)) == 0, "element size must be a power of two of at least 8");
  static_assert(B / E >= 2, "a chunk must hold at least one element");

 public:
  CBucket() : CBucketBase(E, B, Flag != 0) {}
};

namespace MemoryManager {
// Zeroed block of size bytes; null for size 0. Never null otherwise: when the
// system is out of memory the failure hook is called and, should it return,
// the process ends.
void* Alloc(size_t size);
// Resizes a block; the bytes past the old size are zero when the block was
// allocated cleared. A null block behaves like Alloc; size 0 frees the block
// and gives null. A pool element resized to exactly its element size keeps
// its place. Ends the process like Alloc when out of memory.
void* ReAlloc(void* block, size_t size);
// Null is ignored.
void Free(void* block);
// The usable size: the element size of a pool element, the requested size of
// a heap block (less the alignment offset for an aligned block); 0 for null.
size_t GetSize(const void* block);

// The full forms. file and line name the call site; they are not stored.
// Alloc: null for size 0; on failure reports through the failure hook and
// returns null. zero clears the first size bytes.
void* Alloc(size_t size, const char* file, int line, bool zero);
// A pool element when a pool serves the size, else a heap block (cleared only
// when zero is set); null when the heap fails, without a report.
void* AllocRaw(size_t size, const char* file, int line, bool zero);
// A block whose address is a multiple of alignment (a power of two; others
// are rounded up to one). Free and ReAlloc take it like any other block.
void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool zero);
// On failure: the report, null, and the old block left as it was.
void* ReAlloc(void* block, size_t size, const char* file, int line);
// ReAlloc of the pointer held in block, stored back; returns it.
void* ReAllocInPlace(void*& block, size_t size, const char* file, int line);
// True for heap blocks and aligned blocks over heap blocks; false for null
// and pool elements.
bool IsHeapBlock(const void* block);

void* AllocZeroed(size_t size);
void* AllocUncleared(size_t size);
void* AllocArray(size_t count, size_t size);  // count x size, cleared
void* ReAllocDefault(void* block, size_t size);
char* StrDup(const char* text);  // null for null

// Switches the pools on (idempotent). Blocks allocated before stay valid.
void EnablePools();
bool PoolsEnabled();
// An element of the pool that serves size, or null (pools off, no pool for
// the size, or no chunk to be had).
void* PoolAlloc(size_t size, bool zero);
// The pool of the size table that serves size, or null (no pool; also before
// the pools are first used).
CBucketBase* PoolForSize(size_t size);
// The manager pool whose chunk holds p, or null.
CBucketBase* FindPool(const void* p);

// Free bytes inside the manager's pools and the registered extra pools.
int64_t GetPoolUsage();
// Pools of other owners (the interpreter's stack blocks, struct member slots)
// whose free bytes count as pool free bytes. Never unregistered; at most 8.
void RegisterExtraPool(CBucketBase* pool);

struct Figures {
  int64_t totalUsed;  // bytes the manager has from the system, less pool free bytes
  int64_t free;       // free bytes inside pools
  int64_t peakUsage;  // peak of the live heap bytes
};
Figures GetFigures();
using StatsCallback = void (*)(void* context, const char* name, int64_t value);
// Reports the non-zero figures as "totalUsed", "free", "peakUsage" to the
// callback (when given) and, unless quiet, to the debug console.
void GetStats(StatsCallback callback, void* context, bool quiet);
int64_t LiveHeapBytes();
int64_t PeakHeapBytes();

// Free elements found by CheckFreeList so far (all pools).
int64_t FreeElementsFound();

// Called with an already formatted text when an allocation fails.
using FailureHook = void (*)(const char* text, int flag);
void SetFailureHook(FailureHook hook);
FailureHook GetFailureHook();
}  // namespace MemoryManager

// The runner's object allocation: cleared memory from the manager.
void* Operator_New(size_t size);
void Operator_Delete(void* block);

// Memory-tracking events; no tracking stream is ever opened, so this does
// nothing beyond checking its arguments.
[[gnu::format(printf, 1, 2)]] void MemoryTracker_AddEvent(const char* format, ...);
