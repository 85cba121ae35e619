// Member slots: 16-byte cells handed out from 1-MiB blocks. Returned slots go
// on a recycled list that only the main thread touches, so the common path
// takes no lock; the block pool behind it is shared and locked.
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/mutex.h"
#include "runner/script/array.h"
#include "runner/script/object.h"

namespace {
constexpr size_t kBlockBytes = 0x100020;
constexpr size_t kBlockHeaderBytes = 0x20;
constexpr int32_t kSlotsPerBlock = 65535;
static_assert(kBlockHeaderBytes + kSlotsPerBlock * sizeof(RValue) <= kBlockBytes);

// Blocks are never freed: they stay chained here for the life of the process.
struct BlockHeader {
  BlockHeader* next;
};

struct BlockPool {
  BlockHeader* blocks = nullptr;
  RValue* nextFree = nullptr;  // next uncarved slot of the newest block
  int64_t remaining = 0;       // uncarved slots left in it
};

BlockPool g_pool;

// The recycled list, chained through each slot's payload pointer.
RValue* g_recycledHead = nullptr;
int64_t g_recycledCount = 0;

Mutex& BucketMutex() {
  static Mutex mutex("BucketMutex");
  return mutex;
}

inline RValue* NextOf(const RValue* slot) { return static_cast<RValue*>(slot->ptr); }

RValue* CarveFromBlocks() {
  std::lock_guard<Mutex> lock(BucketMutex());
  if (g_pool.remaining == 0) {
    auto* block = static_cast<BlockHeader*>(MemoryManager::Alloc(kBlockBytes));
    block->next = g_pool.blocks;
    g_pool.blocks = block;
    g_pool.nextFree = reinterpret_cast<RValue*>(reinterpret_cast<char*>(block) + kBlockHeaderBytes);
    g_pool.remaining = kSlotsPerBlock;
  }
  RValue* slot = g_pool.nextFree++;
  --g_pool.remaining;
  return slot;
}
}  // namespace

RValue* SlotPool_Acquire() {
  RValue* slot = g_recycledHead;
  if (slot != nullptr) {
    g_recycledHead = NextOf(slot);
    --g_recycledCount;
  } else {
    slot = CarveFromBlocks();
  }
  std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
  return slot;
}

void SlotPool_Release(RValue* slot, SlotReleaseContext* context) {
  if (slot == nullptr) return;
  if (context != nullptr) {
    slot->ptr = context->chainHead;
    context->chainHead = slot;
    if (context->chainTail == nullptr) context->chainTail = slot;
    ++context->chainCount;
    return;
  }
  slot->ptr = g_recycledHead;
  g_recycledHead = slot;
  ++g_recycledCount;
}

void SlotPool_SpliceChain(SlotReleaseContext* context) {
  if (context == nullptr || context->chainHead == nullptr) return;
  context->chainTail->ptr = g_recycledHead;
  g_recycledHead = context->chainHead;
  g_recycledCount += context->chainCount;
  context->chainHead = nullptr;
  context->chainTail = nullptr;
  context->chainCount = 0;
}

int64_t SlotPool_RecycledCount() { return g_recycledCount; }

uint64_t GC_SlotMemoryUsed() {
  std::lock_guard<Mutex> lock(BucketMutex());
  return 16u * static_cast<uint64_t>(g_pool.remaining + g_recycledCount);
}

// --- SlotReleaseContext ----------------------------------------------------------

void SlotReleaseContext::DeferValue(RValue* value, bool returnSlot) {
  if (valueCount == valueCapacity) {
    const int32_t grown = valueCapacity < 8 ? 8 : valueCapacity * 2;
    values = static_cast<DeferredValue*>(MemoryManager::ReAlloc(values, sizeof(DeferredValue) * static_cast<size_t>(grown)));
    valueCapacity = grown;
  }
  values[valueCount++] = DeferredValue{value, returnSlot};
}

void SlotReleaseContext::ReleaseDeferredValues() {
  for (int32_t i = valueCount - 1; i >= 0; --i) {
    RValue* v = values[i].value;
    switch (v->Kind()) {
      case KIND_ARRAY:
        // The array object itself belongs to the collector; only the count drops.
        if (v->arr != nullptr) Array_Release(v->arr);
        break;
      case KIND_STRING:
        if (v->str != nullptr) RefString_Release(v->str);
        break;
      default:
        DebugConsole().Output("Invalid rval found in decref list\n");
        break;
    }
    v->v64 = 0;
    v->kind = KIND_UNSET;
    if (values[i].returnSlot) SlotPool_Release(v, this);
  }
  valueCount = 0;
}

void SlotReleaseContext::FreeStorage() {
  MemoryManager::Free(values);
  values = nullptr;
  valueCount = 0;
  valueCapacity = 0;
}
