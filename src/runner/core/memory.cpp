#include "runner/core/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>

#include "runner/core/console.h"

namespace {

// ---------------------------------------------------------------------------
// Heap blocks

constexpr uint32_t kHeapMagic1 = 0xDEADC0DEu;  // at block - 20
constexpr uint32_t kHeapMagic2 = 0xBAADB00Bu;  // at block - 16
constexpr uint32_t kAlignMagic = 0x1234ABCDu;  // at block - 8 of an offset aligned block
constexpr uint32_t kAlignOffsetBit = 0x80000000u;

// The header in front of every heap block. The caller's bytes start right
// after it, so they keep the system heap's 16-byte alignment.
struct HeapHeader {
  uint64_t zero;
  uint32_t size32;  // requested size, low 32 bits
  uint32_t magic1;
  uint32_t magic2;
  uint32_t pad;       // kept zero so that a stale pattern never reads as a magic
  uint64_t fullSize;  // the whole requested size, for blocks of 4 GiB and more
};
static_assert(sizeof(HeapHeader) == 32);
static_assert(offsetof(HeapHeader, magic1) == 12 && offsetof(HeapHeader, magic2) == 16);

uint32_t ReadWord(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

const char* Bytes(const void* p) { return static_cast<const char*>(p); }

bool HasHeapMagic(const void* block) {
  return ReadWord(Bytes(block) - 20) == kHeapMagic1 && ReadWord(Bytes(block) - 16) == kHeapMagic2;
}

const HeapHeader* HeaderOf(const void* block) {
  return reinterpret_cast<const HeapHeader*>(Bytes(block) - sizeof(HeapHeader));
}

// Distance from the underlying block to an offset aligned block, or 0 when p
// carries no alignment marking.
uint32_t AlignedOffset(const void* p) {
  uint32_t word = ReadWord(Bytes(p) - 4);
  if (!(word & kAlignOffsetBit) || ReadWord(Bytes(p) - 8) != kAlignMagic) return 0;
  return word & ~kAlignOffsetBit;
}

// ---------------------------------------------------------------------------
// Process-wide state

Mutex& ManagerMutex() {
  // Never destroyed: blocks may still be released by static destructors.
  static Mutex* mutex = new Mutex("MemoryManagerMutex");
  return *mutex;
}

constexpr int kStripeCount = 32;

Mutex& StripeLock(const void* p) {
  struct Stripes {
    Mutex* locks[kStripeCount];
  };
  static Stripes* stripes = [] {
    std::lock_guard<Mutex> guard(ManagerMutex());
    auto* s = new Stripes;
    for (Mutex*& m : s->locks) m = new Mutex("MemoryManagerReallocMutex");
    return s;
  }();
  uint64_t a = reinterpret_cast<uintptr_t>(p);
  return *stripes->locks[(((a >> 8) ^ a) * 7) & (kStripeCount - 1)];
}

std::atomic<bool> g_poolsEnabled{false};
std::atomic<bool> g_poolsInitialised{false};

#ifdef __GLIBC__
// The system heap keeps what is freed (no trimming, no separate mapping for
// blocks of up to 32 MiB): long strings and arrays are freed and made again
// every frame, and handing their pages back to the system each time makes
// every new block page-fault anew.
[[maybe_unused]] const bool g_heapTuned = [] {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  return true;
}();
#endif
std::atomic<MemoryManager::FailureHook> g_failureHook{nullptr};
std::atomic<int> g_corruption{0};
std::atomic<int64_t> g_freeElementsFound{0};

// Guarded by the manager mutex.
int64_t g_liveHeapBytes = 0;
int64_t g_peakHeapBytes = 0;

constexpr int kMaxExtraPools = 8;
std::atomic<CBucketBase*> g_extraPools[kMaxExtraPools];
std::atomic<int> g_extraPoolCount{0};

// The eight pools of the size table, in its order.
struct ManagerPools {
  CBucket<8, 0x20000, 1> p8;
  CBucket<16, 0x40000, 1> p16;
  CBucket<32, 0x40000, 1> p32;
  CBucket<64, 0x80000, 1> p64;
  CBucket<128, 0x80000, 1> p128;
  CBucket<256, 0x100000, 1> p256;
  CBucket<512, 0x200000, 1> p512;
  CBucket<16384, 0x40000, 1> p16384;
  CBucketBase* all[8] = {&p8, &p16, &p32, &p64, &p128, &p256, &p512, &p16384};
};
ManagerPools* g_pools = nullptr;  // written once under the manager mutex

// Sorted (first byte, last byte) pairs of every chunk of the manager pools.
// Kept on the system heap so that growing it never re-enters the manager.
struct ChunkRange {
  uintptr_t first;
  uintptr_t last;
};
ChunkRange* g_registry = nullptr;
size_t g_registryCount = 0;
size_t g_registryCapacity = 0;

void* HeapAlloc(size_t size, bool zero) {
  if (size > SIZE_MAX - sizeof(HeapHeader)) return nullptr;
  void* raw = zero ? std::calloc(1, sizeof(HeapHeader) + size) : std::malloc(sizeof(HeapHeader) + size);
  if (!raw) return nullptr;
  auto* header = static_cast<HeapHeader*>(raw);
  header->zero = 0;
  header->size32 = static_cast<uint32_t>(size);
  header->magic1 = kHeapMagic1;
  header->magic2 = kHeapMagic2;
  header->pad = 0;
  header->fullSize = size;
  {
    std::lock_guard<Mutex> guard(ManagerMutex());
    g_liveHeapBytes += static_cast<int64_t>(size);
    if (g_liveHeapBytes > g_peakHeapBytes) g_peakHeapBytes = g_liveHeapBytes;
  }
  return header + 1;
}

// Resizes a block that carries the heap magics with the system's own
// reallocation, which grows large blocks in place or by remapping instead of
// copying; new bytes are zero. Null (and the old block intact) on failure.
void* HeapReAlloc(void* block, size_t size) {
  if (size > SIZE_MAX - sizeof(HeapHeader)) return nullptr;
  auto* header = const_cast<HeapHeader*>(HeaderOf(block));
  const size_t oldSize = header->fullSize;
  auto* moved = static_cast<HeapHeader*>(std::realloc(header, sizeof(HeapHeader) + size));
  if (!moved) return nullptr;
  if (size > oldSize) std::memset(reinterpret_cast<char*>(moved + 1) + oldSize, 0, size - oldSize);
  moved->size32 = static_cast<uint32_t>(size);
  moved->fullSize = size;
  {
    std::lock_guard<Mutex> guard(ManagerMutex());
    g_liveHeapBytes += static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
    if (g_liveHeapBytes > g_peakHeapBytes) g_peakHeapBytes = g_liveHeapBytes;
  }
  return moved + 1;
}

// Releases a block that carries the heap magics.
void HeapFree(void* block) {
  auto* header = const_cast<HeapHeader*>(HeaderOf(block));
  {
    std::lock_guard<Mutex> guard(ManagerMutex());
    g_liveHeapBytes -= static_cast<int64_t>(header->fullSize);
  }
  // Clear the magics so that a second release is not taken for a live block.
  header->magic1 = 0;
  header->magic2 = 0;
  std::free(header);
}

void RegisterChunk(const void* chunk, size_t bytes) {
  std::lock_guard<Mutex> guard(ManagerMutex());
  if (g_registryCount + 1 >= g_registryCapacity) {
    size_t capacity = g_registryCapacity ? g_registryCapacity * 3 / 2 : 16;
    auto* grown = static_cast<ChunkRange*>(std::realloc(g_registry, capacity * sizeof(ChunkRange)));
    if (!grown) {
      std::fputs("MemoryManager: cannot grow the chunk registry\n", stderr);
      std::abort();
    }
    g_registry = grown;
    g_registryCapacity = capacity;
  }
  uintptr_t first = reinterpret_cast<uintptr_t>(chunk);
  ChunkRange* end = g_registry + g_registryCount;
  ChunkRange* at = std::upper_bound(g_registry, end, first,
                                    [](uintptr_t value, const ChunkRange& r) { return value < r.first; });
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(ChunkRange));
  *at = ChunkRange{first, first + bytes - 1};
  ++g_registryCount;
}

// The chunk of a manager pool that holds p (first byte < p <= last byte).
const void* FindChunk(const void* p) {
  std::lock_guard<Mutex> guard(ManagerMutex());
  if (g_registryCount == 0) return nullptr;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  ChunkRange* end = g_registry + g_registryCount;
  ChunkRange* at =
      std::lower_bound(g_registry, end, a, [](const ChunkRange& r, uintptr_t value) { return r.first < value; });
  if (at == g_registry) return nullptr;
  --at;
  if (a <= at->first || a > at->last) return nullptr;
  return reinterpret_cast<const void*>(at->first);
}

CBucketBase* OwnerOfChunk(const void* chunk) {
  CBucketBase* owner;
  std::memcpy(&owner, Bytes(chunk) + 8, sizeof owner);
  return owner;
}

ManagerPools& Pools() {
  if (!g_poolsInitialised.load(std::memory_order_acquire)) {
    std::lock_guard<Mutex> guard(ManagerMutex());
    if (!g_poolsInitialised.load(std::memory_order_relaxed)) {
      g_registryCapacity = 16;
      g_registry = static_cast<ChunkRange*>(std::malloc(g_registryCapacity * sizeof(ChunkRange)));
      if (!g_registry) {
        std::fputs("MemoryManager: cannot make the chunk registry\n", stderr);
        std::abort();
      }
      g_pools = new ManagerPools;
      g_poolsInitialised.store(true, std::memory_order_release);
    }
  }
  return *g_pools;
}

int PoolIndexForSize(size_t size) {
  if (size == 0) return -1;
  if (size <= 8) return 0;
  if (size <= 16) return 1;
  if (size <= 32) return 2;
  if (size <= 64) return 3;
  if (size <= 128) return 4;
  if (size <= 256) return 5;
  if (size <= 512) return 6;
  if (size == 16384) return 7;
  return -1;
}

[[noreturn]] void Fatal(const char* text) {
  ReleaseConsole().Output("%s", text);
  std::fputs(text, stderr);
  std::abort();
}

// The underlying block and the usable size of a block of the manager; false
// when p is not one.
struct BlockInfo {
  void* start;           // what the pool or the heap handed out
  CBucketBase* pool;     // owning pool, or null for a heap block
  size_t usable;         // bytes from p to the end of the underlying block
};

bool Describe(const void* p, BlockInfo* info) {
  if (const void* chunk = FindChunk(p)) {
    CBucketBase* pool = OwnerOfChunk(chunk);
    void* element = pool->ElementContaining(chunk, p);
    if (!element) return false;
    size_t offset = static_cast<size_t>(Bytes(p) - Bytes(element));
    // Inside an element only an aligned block's marked offset is valid.
    if (offset != 0 && AlignedOffset(p) != offset) return false;
    *info = BlockInfo{element, pool, pool->ElementSize() - offset};
    return true;
  }
  std::lock_guard<Mutex> guard(ManagerMutex());
  if (HasHeapMagic(p)) {
    *info = BlockInfo{const_cast<void*>(p), nullptr, static_cast<size_t>(HeaderOf(p)->fullSize)};
    return true;
  }
  if (uint32_t offset = AlignedOffset(p)) {
    const void* start = Bytes(p) - offset;
    if (HasHeapMagic(start)) {
      size_t full = static_cast<size_t>(HeaderOf(start)->fullSize);
      *info = BlockInfo{const_cast<void*>(start), nullptr, full > offset ? full - offset : 0};
      return true;
    }
  }
  return false;
}

void ReportFailure(size_t size) {
  MemoryManager::FailureHook hook = g_failureHook.load();
  if (!hook) return;
  // The figures are gathered without the manager mutex held: they take pool
  // locks, which must never be taken under it.
  MemoryManager::GetStats(nullptr, nullptr, false);
  char text[1024];
  std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                static_cast<unsigned long long>(size));
  hook(text, 1);
}

[[noreturn]] void OutOfMemory(size_t size) {
  char text[128];
  std::snprintf(text, sizeof text, "Out of memory: %llu bytes could not be allocated\n",
                static_cast<unsigned long long>(size));
  std::fputs(text, stderr);
  std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// CBucketBase

CBucketBase::CBucketBase(uint32_t elementSize, uint32_t chunkPayload, bool trusted)
    : elementSize_(elementSize), chunkPayload_(chunkPayload), trusted_(trusted) {}

CBucketBase::~CBucketBase() {
  // The manager's own pools live for the whole process; chunks of other
  // owners' pools go back with their pool.
  if (trusted_) return;
  while (chunks_) {
    ChunkHeader* next = chunks_->next;
    Operator_Delete(chunks_);
    chunks_ = next;
  }
}

void CBucketBase::Init() {
  std::lock_guard<Mutex> guard(lock_);
  chunks_ = nullptr;
  freeList_ = nullptr;
  usedCount_ = 0;
  freeCount_ = 0;
}

uint32_t CBucketBase::ElementSize() const { return elementSize_; }

bool CBucketBase::OwnsElement(const void* p) const {
  for (const ChunkHeader* chunk = chunks_; chunk; chunk = chunk->next) {
    const char* payload = Bytes(chunk) + 16;
    if (Bytes(p) >= payload && Bytes(p) < payload + chunkPayload_) return true;
  }
  return false;
}

void* CBucketBase::FirstElement(const void* chunk) const {
  // The largest multiple of E not above chunk + 16 + E: E-aligned and past
  // the header.
  uintptr_t base = reinterpret_cast<uintptr_t>(chunk) + 16 + elementSize_;
  return reinterpret_cast<void*>(base - base % elementSize_);
}

void* CBucketBase::ElementContaining(const void* chunk, const void* p) const {
  uintptr_t first = reinterpret_cast<uintptr_t>(FirstElement(chunk));
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < first) return nullptr;
  uintptr_t index = (a - first) / elementSize_;
  if (index >= ElementsPerChunk()) return nullptr;
  return reinterpret_cast<void*>(first + index * elementSize_);
}

void CBucketBase::CheckFreeList() {
  std::lock_guard<Mutex> guard(lock_);
  for (void* element = freeList_; element; element = *static_cast<void**>(element)) {
    if (!OwnsElement(element)) {
      int expected = 0;
      g_corruption.compare_exchange_strong(expected, 1);
      std::abort();
    }
    g_freeElementsFound.fetch_add(1, std::memory_order_relaxed);
  }
}

bool CBucketBase::Free(void* element) {
  std::lock_guard<Mutex> guard(lock_);
  if (!trusted_ && !OwnsElement(element)) return false;
  *static_cast<void**>(element) = freeList_;
  freeList_ = element;
  ++freeCount_;
  --usedCount_;
  return true;
}

bool CBucketBase::AddChunk() {
  size_t bytes = ChunkBytes();
  void* raw = trusted_ ? HeapAlloc(bytes, false) : Operator_New(bytes);
  if (!raw) return false;
  auto* chunk = static_cast<ChunkHeader*>(raw);
  // A recognisable fill shows elements that were handed out uncleared.
  std::memset(static_cast<char*>(raw) + 16, 0x78, bytes - 16);
  chunk->owner = this;
  chunk->next = chunks_;
  chunks_ = chunk;
  // Thread the elements from the lowest address upward, so the highest one
  // becomes the head and elements are handed out from the top down.
  char* element = static_cast<char*>(FirstElement(chunk));
  for (uint32_t i = 0, n = ElementsPerChunk(); i < n; ++i, element += elementSize_) {
    *reinterpret_cast<void**>(element) = freeList_;
    freeList_ = element;
    ++freeCount_;
  }
  if (trusted_) RegisterChunk(chunk, bytes);
  return true;
}

void* CBucketBase::Alloc(bool zero) {
  void* element;
  {
    std::lock_guard<Mutex> guard(lock_);
    if (!freeList_ && !AddChunk()) return nullptr;
    element = freeList_;
    freeList_ = *static_cast<void**>(element);
    --freeCount_;
    ++usedCount_;
  }
  if (zero) std::memset(element, 0, elementSize_);
  return element;
}

int32_t CBucketBase::UsedCount() {
  std::lock_guard<Mutex> guard(lock_);
  return usedCount_;
}

int32_t CBucketBase::FreeCount() {
  std::lock_guard<Mutex> guard(lock_);
  return freeCount_;
}

int64_t CBucketBase::FreeBytes() {
  std::lock_guard<Mutex> guard(lock_);
  return int64_t{freeCount_} * elementSize_;
}

// ---------------------------------------------------------------------------
// MemoryManager

namespace MemoryManager {

void EnablePools() {
  ManagerMutex();
  g_poolsEnabled.store(true);
}

bool PoolsEnabled() { return g_poolsEnabled.load(); }

CBucketBase* PoolForSize(size_t size) {
  int index = PoolIndexForSize(size);
  if (index < 0 || !g_poolsInitialised.load(std::memory_order_acquire)) return nullptr;
  return g_pools->all[index];
}

void* PoolAlloc(size_t size, bool zero) {
  // Until the pools are on (static construction, early start-up) the heap
  // serves everything.
  if (!g_poolsEnabled.load(std::memory_order_relaxed)) return nullptr;
  int index = PoolIndexForSize(size);
  if (index < 0) return nullptr;
  return Pools().all[index]->Alloc(zero);
}

CBucketBase* FindPool(const void* p) {
  const void* chunk = FindChunk(p);
  return chunk ? OwnerOfChunk(chunk) : nullptr;
}

void* AllocRaw(size_t size, const char* file, int line, bool zero) {
  if (void* element = PoolAlloc(size, zero)) return element;
  return HeapAlloc(size, zero);
}

void* Alloc(size_t size, const char* file, int line, bool zero) {
  if (size == 0) return nullptr;
  void* block = AllocRaw(size, file, line, zero);
  if (!block) ReportFailure(size);
  return block;
}

void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool zero) {
  if (size == 0) return nullptr;
  if (alignment < 1) alignment = 1;
  if (alignment & (alignment - 1)) alignment = size_t{1} << (64 - __builtin_clzll(alignment));
  if (alignment > kAlignOffsetBit || size > SIZE_MAX - alignment) return nullptr;
  // A cleared request clears the whole underlying block, so that a later
  // reallocation, which carries the bytes up to the block's end, still grows
  // with zeros.
  void* block = AllocRaw(size + alignment - 1, file, line, zero);
  if (!block) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
  char* result = reinterpret_cast<char*>(aligned);
  if (aligned != start) {
    // Every block start is at least 8-aligned, so a non-zero distance is at
    // least 8 and the marking stays inside the block.
    uint32_t offset = static_cast<uint32_t>(aligned - start) | kAlignOffsetBit;
    std::memcpy(result - 8, &kAlignMagic, 4);
    std::memcpy(result - 4, &offset, 4);
  }
  return result;
}

void Free(void* p) {
  if (!p) return;
  std::lock_guard<Mutex> stripe(StripeLock(p));
  if (const void* chunk = FindChunk(p)) {
    CBucketBase* pool = OwnerOfChunk(chunk);
    void* element = pool->ElementContaining(chunk, p);
    if (element && element != p && AlignedOffset(p) != static_cast<size_t>(Bytes(p) - Bytes(element)))
      element = nullptr;
    // A pointer into the middle of an element would corrupt the free list.
    if (!element) Fatal("MemoryManager::Free - pointer inside a pool element that was never handed out\n");
    if (pool->Free(element)) return;
  }
  void* heapBlock = nullptr;
  {
    std::lock_guard<Mutex> guard(ManagerMutex());
    if (HasHeapMagic(p)) {
      heapBlock = p;
    } else if (uint32_t offset = AlignedOffset(p)) {
      if (HasHeapMagic(Bytes(p) - offset)) heapBlock = const_cast<char*>(Bytes(p) - offset);
    }
  }
  if (heapBlock) {
    HeapFree(heapBlock);
  } else {
    // Not ours: most likely a block of the system heap itself.
    std::free(p);
  }
}

void* ReAlloc(void* p, size_t size, const char* file, int line) {
  if (!p) return Alloc(size, file, line, true);
  std::lock_guard<Mutex> stripe(StripeLock(p));
  BlockInfo info;
  if (!Describe(p, &info)) Fatal("Why are we reallocing a block that we didn't alloc?!\n");
  bool aligned = info.start != p;
  // Aligned blocks always move to an ordinary block.
  if (!aligned && size == info.usable) return p;
  if (size == 0) {
    Free(p);
    return nullptr;
  }
  // A heap block that stays too large for the pools is resized in place:
  // growing an element store one entry at a time must not copy it each time.
  if (!aligned && PoolIndexForSize(size) < 0 && HasHeapMagic(p)) {
    bool heapBlock;
    {
      std::lock_guard<Mutex> guard(ManagerMutex());
      heapBlock = HasHeapMagic(p) && FindChunk(p) == nullptr;
    }
    if (heapBlock) return HeapReAlloc(p, size);
  }
  void* moved = Alloc(size, file, line, true);
  if (!moved) return nullptr;
  std::memcpy(moved, p, std::min(size, info.usable));
  Free(p);
  return moved;
}

void* ReAllocInPlace(void*& block, size_t size, const char* file, int line) {
  block = ReAlloc(block, size, file, line);
  return block;
}

bool IsHeapBlock(const void* p) {
  if (!p || FindChunk(p)) return false;
  std::lock_guard<Mutex> guard(ManagerMutex());
  if (HasHeapMagic(p)) return true;
  uint32_t offset = AlignedOffset(p);
  return offset != 0 && HasHeapMagic(Bytes(p) - offset);
}

size_t GetSize(const void* p) {
  if (!p) return 0;
  BlockInfo info;
  return Describe(p, &info) ? info.usable : 0;
}

void* Alloc(size_t size) {
  void* block = Alloc(size, __FILE__, __LINE__, true);
  if (!block && size != 0) OutOfMemory(size);
  return block;
}

void* ReAlloc(void* block, size_t size) {
  void* moved = ReAlloc(block, size, __FILE__, __LINE__);
  if (!moved && size != 0) OutOfMemory(size);
  return moved;
}

void* AllocZeroed(size_t size) { return Alloc(size, __FILE__, __LINE__, true); }
void* AllocUncleared(size_t size) { return Alloc(size, __FILE__, __LINE__, false); }

void* AllocArray(size_t count, size_t size) {
  size_t bytes;
  // An overflowing product asks for the impossible and fails like any other
  // request the system cannot meet.
  if (__builtin_mul_overflow(count, size, &bytes)) bytes = SIZE_MAX;
  return Alloc(bytes, __FILE__, __LINE__, true);
}

void* ReAllocDefault(void* block, size_t size) { return ReAlloc(block, size, __FILE__, __LINE__); }

char* StrDup(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(Alloc(length + 1, __FILE__, __LINE__, false));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

void RegisterExtraPool(CBucketBase* pool) {
  int index = g_extraPoolCount.load();
  while (index < kMaxExtraPools && !g_extraPoolCount.compare_exchange_weak(index, index + 1)) {
  }
  if (index >= kMaxExtraPools) Fatal("MemoryManager::RegisterExtraPool - too many pools\n");
  g_extraPools[index].store(pool);
}

int64_t GetPoolUsage() {
  int64_t bytes = 0;
  if (g_poolsInitialised.load(std::memory_order_acquire))
    for (CBucketBase* pool : g_pools->all) bytes += pool->FreeBytes();
  int count = std::min(g_extraPoolCount.load(), kMaxExtraPools);
  for (int i = 0; i < count; ++i)
    if (CBucketBase* pool = g_extraPools[i].load()) bytes += pool->FreeBytes();
  return bytes;
}

Figures GetFigures() {
  int64_t poolFree = GetPoolUsage();
  std::lock_guard<Mutex> guard(ManagerMutex());
  // The live heap bytes already hold every pool chunk, so the bytes in use
  // are what the manager took from the system less what its pools keep free.
  return Figures{g_liveHeapBytes - poolFree, poolFree, g_peakHeapBytes};
}

void GetStats(StatsCallback callback, void* context, bool quiet) {
  Figures f = GetFigures();
  const struct {
    const char* name;
    const char* format;
    int64_t value;
  } lines[] = {
      {"totalUsed", "Total memory used = %lld (0x%08llx) bytes %.2fMB\n", f.totalUsed},
      {"free", "Free memory = %lld (0x%08llx) bytes %.2fMB\n", f.free},
      {"peakUsage", "Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", f.peakUsage},
  };
  for (const auto& line : lines) {
    if (line.value == 0) continue;
    if (callback) callback(context, line.name, line.value);
    if (!quiet) {
      float megabytes = static_cast<float>(line.value) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
      DebugConsole_Printf(line.format, static_cast<long long>(line.value),
                          static_cast<unsigned long long>(line.value), static_cast<double>(megabytes));
    }
  }
}

int64_t LiveHeapBytes() {
  std::lock_guard<Mutex> guard(ManagerMutex());
  return g_liveHeapBytes;
}

int64_t PeakHeapBytes() {
  std::lock_guard<Mutex> guard(ManagerMutex());
  return g_peakHeapBytes;
}

int64_t FreeElementsFound() { return g_freeElementsFound.load(); }

void SetFailureHook(FailureHook hook) { g_failureHook.store(hook); }
FailureHook GetFailureHook() { return g_failureHook.load(); }

}  // namespace MemoryManager

void* Operator_New(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }
void Operator_Delete(void* block) { MemoryManager::Free(block); }

void MemoryTracker_AddEvent(const char* format, ...) {}
