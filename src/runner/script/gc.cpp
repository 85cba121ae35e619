// The generational collector: object table, write barrier, remembered sets,
// sliced marking, dispose calls, sweeping, promotion and compaction, and the
// per-frame step that chooses the next generation. The GC thread and the
// release of swept objects are in gc_thread.cpp.
#include "runner/script/gc.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/gc_container.h"
#include "runner/script/gc_internal.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/variable_names.h"

namespace {

// Tuning.
constexpr int64_t kDefaultBudget = 100;  // µs of marking per unforced step
constexpr int32_t kTimeCheckInterval = 32;
constexpr double kWorkRateFactor = 3.0;
constexpr double kWorkRateSmoothing = 0.02;
constexpr double kSurvivorGrowthLimit = 2.0;
constexpr int32_t kSmallPassMarked = 200;
constexpr int64_t kSmallPassTime = 500;
constexpr double kFreedRatioLimit = 4.0;
constexpr double kRatioDropLimit = 0.5;
constexpr float kRatioGrowth = 1.1f;
constexpr double kTimeGrowthLimit = 2.0;
constexpr float kDefaultRatio = 4096.0f;
constexpr int32_t kRememberedInitialSize = 16;
constexpr int32_t kMinTableGrowth = 256;
constexpr int32_t kOldestGeneration = GC_GENERATION_COUNT - 1;

struct Generation {
  PtrMap<ZQObjectBase> remembered;
  int32_t number = 0;
  int32_t minIndex = INT32_MAX;
  int32_t maxIndex = -1;
  int32_t lastStamp = -1;
  int32_t markedAtLast = 0;
  int32_t freedAtFirst = 0;
  int32_t marked = 0;
  int32_t freed = 0;
  float ratio = kDefaultRatio;
  int32_t previousMaxAge = 0;
  int32_t maxAge = 0;
  int32_t referenceGeneration = 0;
  int64_t traversalTime = 0;
};

struct MarkEntry {
  ZQObjectBase* object;  // null once scrubbed (the object was deleted directly)
  uint8_t isValue;
  uint8_t force;
  uint8_t reserved[6];
};
static_assert(sizeof(MarkEntry) == 16);

struct StackRoot {
  const RValue* value;
  ZQObjectBase* object;
};

struct RootProviderEntry {
  GCRootProvider provider;
  void* user;
};

struct Collector {
  // Object table.
  ZQObjectBase** table = nullptr;
  int32_t capacity = 0;
  int32_t live = 0;
  int32_t hint = 0;
  std::vector<int32_t> freeStack;
  std::vector<uint32_t> bitmap;

  Generation gens[GC_GENERATION_COUNT];

  // Pass state.
  uint32_t stamp = 1;
  bool inProgress = false;
  int32_t collectedGen = 0;
  int32_t start = 0;  // [start, end) of the running pass; empty otherwise
  int32_t end = 0;
  int32_t markLimit = GC_NO_MARK_LIMIT;
  bool force = false;
  int32_t markedCount = 0;
  int32_t passMaxAge = 0;
  MarkEntry* queue = nullptr;
  int32_t queueCount = 0;
  int32_t queueCapacity = 0;
  int32_t queueRead = 0;
  double workRate = 0.0;
  int64_t previousLive = -1;

  // Step state and switches.
  int32_t currentGen = 0;
  int64_t gcFrame = 0;
  bool passComplete = false;
  bool collectRequested = false;
  bool enabled = true;
  bool headless = false;
  bool inStep = false;
  int32_t generationCollected = 0;
  int32_t allocGen = 0;
  int64_t budget = kDefaultBudget;

  // Roots.
  ZQObjectBase** targets = nullptr;
  int32_t targetCount = 0;
  int32_t targetCapacity = 0;
  std::vector<StackRoot> stackRoots;
  std::vector<RootProviderEntry> providers;
  ZQObjectBase* globalObject = nullptr;
  GCObjectContainer* globalContainer = nullptr;

  GCDisposeCallerFn disposeCaller = nullptr;
};

Collector gc;

bool InPassRange(int32_t index) { return gc.inProgress && index >= gc.start && index < gc.end; }

// --- Object table -----------------------------------------------------------------------

void WidenRange(int32_t generation, int32_t index) {
  Generation& g = gc.gens[generation];
  if (index < g.minIndex) g.minIndex = index;
  if (index > g.maxIndex) g.maxIndex = index;
}

void TableGrow() {
  const int32_t range = gc.end - gc.start;
  int64_t grown = (static_cast<int64_t>(range) + gc.capacity) * 3 / 2;
  if (grown < static_cast<int64_t>(gc.capacity) + kMinTableGrowth) grown = static_cast<int64_t>(gc.capacity) + kMinTableGrowth;
  const int32_t old = gc.capacity;
  const auto capacity = static_cast<int32_t>(grown);
  gc.table = static_cast<ZQObjectBase**>(
      MemoryManager::ReAlloc(gc.table, sizeof(ZQObjectBase*) * static_cast<size_t>(capacity)));
  for (int32_t i = old; i < capacity; ++i) gc.table[i] = nullptr;
  gc.capacity = capacity;
  // Highest first, so that the lowest new index is handed out first.
  for (int32_t i = capacity - 1; i >= old; --i) gc.freeStack.push_back(i);
}

// An empty entry outside the running pass's range; growth keeps more empty
// entries outside the range than there are live objects, so one exists.
int32_t TableScan() {
  const int32_t from = std::clamp(gc.hint, 0, gc.capacity - 1);
  for (int32_t n = 0, i = from; n < gc.capacity; ++n, i = (i + 1 == gc.capacity ? 0 : i + 1)) {
    if (InPassRange(i)) {
      n += gc.end - i - 1;
      i = gc.end - 1;
      continue;
    }
    if (gc.table[i] == nullptr) return i;
  }
  return -1;
}

int32_t TableAdd(ZQObjectBase* object) {
  if (gc.live >= gc.capacity - (gc.end - gc.start)) TableGrow();
  int32_t index = -1;
  while (!gc.freeStack.empty()) {
    const int32_t candidate = gc.freeStack.back();
    gc.freeStack.pop_back();
    // Indices inside the pass range or taken meanwhile are dropped; a later
    // scan finds them.
    if (candidate < gc.capacity && !InPassRange(candidate) && gc.table[candidate] == nullptr) {
      index = candidate;
      break;
    }
  }
  if (index < 0) index = TableScan();
  if (index < 0) {  // cannot happen after growth; grow once more rather than fail
    TableGrow();
    index = TableScan();
  }
  gc.table[index] = object;
  ++gc.live;
  gc.hint = index;
  return index;
}

void TableFree(int32_t index) {
  if (index < 0 || index >= gc.capacity || gc.table[index] == nullptr) return;
  gc.table[index] = nullptr;
  gc.freeStack.push_back(index);
  if (index < gc.hint) gc.hint = index;
  --gc.live;
}

// --- Bitmap --------------------------------------------------------------------------------

void ResizeBitmap() {
  const size_t words = (static_cast<size_t>(gc.capacity) + 31) / 32;
  if (!gc.inProgress) {
    gc.bitmap.assign(words, 0u);
  } else if (gc.bitmap.size() < words) {
    gc.bitmap.resize(words, 0u);  // only the words added since are cleared
  }
}

bool BitSet(int32_t index) {
  const auto word = static_cast<size_t>(index) >> 5;
  return word < gc.bitmap.size() && (gc.bitmap[word] & (1u << (index & 31))) != 0;
}

// --- Remembered sets ------------------------------------------------------------------------

int32_t NextPowerOfTwoAtLeast(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void ResizeSet(PtrMap<ZQObjectBase>& set, int32_t size) {
  PtrMap<ZQObjectBase> old = set;
  set.Init(size);
  set.callback = old.callback;
  for (int32_t i = 0; i < old.size; ++i)
    if (old.entries[i].hash != 0) set.Insert(old.entries[i].key, old.entries[i].value);
  old.Free();
}

void EmptySet(PtrMap<ZQObjectBase>& set) {
  const int32_t size = set.size > 0 ? set.size : kRememberedInitialSize;
  set.Free();
  set.Init(size);
}

// --- Mark queue -----------------------------------------------------------------------------

void QueuePush(ZQObjectBase* object, bool force) {
  if (gc.queueCount == gc.queueCapacity) {
    const int32_t grown = gc.queueCapacity < 1 ? 1 : gc.queueCapacity * 2;
    gc.queue = static_cast<MarkEntry*>(MemoryManager::ReAlloc(gc.queue, sizeof(MarkEntry) * static_cast<size_t>(grown)));
    gc.queueCapacity = grown;
  }
  MarkEntry& e = gc.queue[gc.queueCount++];
  e = MarkEntry{};
  e.object = object;
  e.force = force ? 1 : 0;
}

// Empties the queue, clearing the queued flag of what is still in it.
void ClearQueue() {
  for (int32_t i = gc.queueRead; i < gc.queueCount; ++i)
    if (gc.queue[i].object != nullptr) gc.queue[i].object->flags &= ~OBJECT_FLAG_MARK_QUEUED;
  gc.queueCount = 0;
  gc.queueRead = 0;
}

void ScrubQueue(const ZQObjectBase* object) {
  for (int32_t i = gc.queueRead; i < gc.queueCount; ++i)
    if (gc.queue[i].object == object) gc.queue[i].object = nullptr;
}

ZQObjectBase* ObjectOf(const RValue* value) {
  switch (value->Kind()) {
    case KIND_ARRAY:
      return value->arr;
    case KIND_STRUCT:
    case KIND_ACCESSOR:
      return value->obj;
    default:
      return nullptr;
  }
}

// --- Roots --------------------------------------------------------------------------------

void QueueRoots() {
  if (gc.globalObject != nullptr) GC_QueueMark(gc.globalObject, true);
  if (gc.globalContainer != nullptr) GC_QueueMark(gc.globalContainer, true);
  for (int32_t i = 0; i < gc.targetCount; ++i) GC_QueueMark(gc.targets[i], true);
  for (const StackRoot& root : gc.stackRoots) {
    if (root.object != nullptr) GC_QueueMark(root.object, true);
    if (root.value != nullptr) GC_MarkRootValue(root.value);
  }
  // By index: a provider may add or remove providers.
  for (size_t i = 0; i < gc.providers.size(); ++i) {
    const RootProviderEntry entry = gc.providers[i];
    entry.provider(entry.user);
  }
}

// --- Pass helpers --------------------------------------------------------------------------

void EndPass() {
  gc.inProgress = false;
  gc.start = gc.end = 0;
  gc.markLimit = GC_NO_MARK_LIMIT;
  gc.force = false;
  ClearQueue();
}

void StartPass(int32_t g) {
  ++gc.stamp;
  gc.collectedGen = g;
  gc.gens[g].traversalTime = 0;
  int32_t lo = INT32_MAX;
  int32_t hi = -1;
  for (int32_t k = 0; k <= g; ++k) {
    lo = std::min(lo, gc.gens[k].minIndex);
    hi = std::max(hi, gc.gens[k].maxIndex);
  }
  if (lo > hi) {
    gc.start = gc.end = 0;
  } else {
    gc.start = lo;
    gc.end = std::min(hi + 1, gc.capacity);
  }
  ClearQueue();
  gc.inProgress = true;
  gc.markedCount = 0;
  gc.markLimit = g;
  gc.bitmap.assign(gc.bitmap.size(), 0u);

  gc.passMaxAge = 0;
  const PtrMap<ZQObjectBase>& set = gc.gens[g].remembered;
  for (int32_t i = 0; i < set.size; ++i) {
    if (set.entries[i].hash == 0) continue;
    ZQObjectBase* object = set.entries[i].value;
    GC_QueueMark(object, true);
    if (object->generation == g) {
      const auto age = static_cast<int32_t>(gc.stamp - object->birthStamp);
      gc.passMaxAge = std::max(gc.passMaxAge, age);
    }
  }
}

// Marks from the queue; false when the slice ran out of time first.
bool Drain(bool forced, int64_t stepStart, int32_t minimumItems) {
  int32_t processed = 0;
  while (gc.queueRead < gc.queueCount) {
    const MarkEntry entry = gc.queue[gc.queueRead++];
    if (entry.object != nullptr) {
      if (entry.isValue != 0) {
        GC_MarkRootValue(reinterpret_cast<const RValue*>(entry.object));
      } else {
        ZQObjectBase* object = entry.object;
        if (entry.force != 0) gc.force = true;
        object->Mark();
        gc.force = false;
        object->flags &= ~OBJECT_FLAG_MARK_QUEUED;
      }
    }
    ++processed;
    if (!forced && processed >= minimumItems && processed % kTimeCheckInterval == 0 &&
        Timing_Microseconds() - stepStart > gc.budget)
      return false;
  }
  gc.queueCount = 0;
  gc.queueRead = 0;
  return true;
}

// "@@Dispose@@" of unreachable objects: true when at least one was called,
// which ends the pass without a sweep.
bool DisposePass(int32_t g, std::exception_ptr* error) {
  if (gc.disposeCaller == nullptr || Variable_FindId("@@Dispose@@") < 0) return false;
  int32_t called = 0;
  for (int32_t i = gc.start; i < gc.end; ++i) {
    ZQObjectBase* object = gc.table[i];  // re-read: a call may grow the table
    if (object == nullptr || BitSet(i) || object->generation > g) continue;
    if ((object->flags & OBJECT_FLAG_DISPOSED) != 0) continue;
    const RValue* method = object->FindDisposeMethod();
    if (method == nullptr || method->Kind() == KIND_UNSET) continue;
    object->flags |= OBJECT_FLAG_DISPOSED;
    ++called;
    const RValue copy = *method;  // the call may rewrite the member
    try {
      gc.disposeCaller(object, &copy);
    } catch (...) {
      if (!*error) *error = std::current_exception();
    }
  }
  return called > 0;
}

// The "dispose" member of a plain struct freed on the main thread, looked up
// through the property hooks along its prototype chain.
void CallDisposeMember(ZQObjectBase* object, int32_t disposeId, std::exception_ptr* error) {
  if (gc.disposeCaller == nullptr || disposeId < 0) return;
  if (object->objectKind != OBJECT_KIND_STRUCT || object->slots != nullptr) return;
  const RValue* member = nullptr;
  for (ZQObjectBase* o = object; o != nullptr && member == nullptr; o = o->prototype)
    member = o->getOwnPropertyHook != nullptr ? o->getOwnPropertyHook(o, disposeId) : o->FindSlot(disposeId);
  if (member == nullptr || member->kind != KIND_STRUCT || member->obj == nullptr ||
      member->obj->objectKind != OBJECT_KIND_METHOD)
    return;
  const RValue copy = *member;
  try {
    gc.disposeCaller(object, &copy);
  } catch (...) {
    if (!*error) *error = std::current_exception();
  }
}

int32_t Sweep(int32_t g, int64_t liveAtStepBegin, bool threadMode, std::exception_ptr* error) {
  int32_t freed = 0;
  int64_t visited = 0;
  const int32_t disposeId = threadMode ? -1 : Variable_FindId("dispose");
  std::vector<ZQObjectBase*>& batch = GCRelease_Batch();
  batch.clear();
  for (int32_t i = gc.start; i < gc.end; ++i) {
    ZQObjectBase* object = gc.table[i];
    if (object == nullptr) continue;
    ++visited;
    if (!BitSet(i) && object->generation <= g) {
      if (object->gcIndex != i)
        DebugConsole().Output("Entry in wrong slot - entry = %d, actual = %d\n", i, object->gcIndex);
      if ((object->flags & OBJECT_FLAG_REMEMBERED) != 0) GC_ForgetObject(object);
      TableFree(i);
      object->gcIndex = -1;
      if (!threadMode) CallDisposeMember(object, disposeId, error);
      object->ClearWeakRefs();  // pre-free
      batch.push_back(object);
      ++freed;
    }
    if (visited >= liveAtStepBegin) break;
  }
  // Calls above may have queued swept objects; none may stay queued.
  ClearQueue();
  return freed;
}

void ShiftRememberedSets(int32_t g) {
  for (int32_t n = g - 2; n >= 0; --n) {
    PtrMap<ZQObjectBase>& set = gc.gens[n].remembered;
    for (int32_t i = 0; i < set.size; ++i)
      if (set.entries[i].hash != 0) GCGeneration_Remember(n + 1, set.entries[i].value);
    EmptySet(set);
  }
}

void PromoteAndCompact(int32_t g) {
  int32_t lo = INT32_MAX;
  int32_t hi = -1;
  for (int32_t k = 0; k <= g; ++k) {
    lo = std::min(lo, gc.gens[k].minIndex);
    hi = std::max(hi, gc.gens[k].maxIndex);
    gc.gens[k].minIndex = INT32_MAX;
    gc.gens[k].maxIndex = -1;
  }
  if (lo > hi) return;
  hi = std::min(hi, gc.capacity - 1);
  int32_t cursor = lo;
  for (int32_t i = lo; i <= hi; ++i) {
    ZQObjectBase* object = gc.table[i];
    if (object == nullptr) continue;
    if (object->generation < g - 1) ++object->generation;
    if (cursor < i) {
      gc.table[cursor] = object;
      gc.table[i] = nullptr;
      object->gcIndex = cursor;
    }
    WidenRange(object->generation, object->gcIndex);
    cursor = object->gcIndex + 1;
  }
  gc.freeStack.clear();
  if (cursor < gc.hint) gc.hint = cursor;
}

void UpdateStats(int32_t g, int32_t freed, int64_t sliceTime) {
  Generation& G = gc.gens[g];
  if (G.lastStamp < 0) {
    G.freedAtFirst = freed;
    G.markedAtLast = gc.markedCount;
  } else if (G.lastStamp != static_cast<int32_t>(gc.stamp) - 1) {
    int32_t reference = -1;
    for (int32_t k = kOldestGeneration; k > g && reference < 0; --k)
      if (gc.gens[k].lastStamp > G.lastStamp) reference = k;
    if (reference >= 0) {
      G.markedAtLast = gc.markedCount;
      G.ratio = gc.markedCount > 0 ? static_cast<float>(freed) / static_cast<float>(gc.markedCount) : kDefaultRatio;
      G.previousMaxAge = gc.passMaxAge;
      G.referenceGeneration = reference;
    }
  }
  G.maxAge = gc.passMaxAge;
  G.lastStamp = static_cast<int32_t>(gc.stamp);
  G.marked = gc.markedCount;
  G.freed = freed;
  G.traversalTime += sliceTime;
}

// One slice (or, forced, the whole) of a pass of generation g.
void Collect(int32_t g, bool forced, int64_t stepStart, int64_t liveAtStepBegin) {
  ResizeBitmap();
  if (!gc.inProgress) {
    if (g < 0 || g > kOldestGeneration) return;
    StartPass(g);
  }
  Generation& G = gc.gens[g];
  QueueRoots();

  if (gc.previousLive >= 0)
    gc.workRate = std::max<int64_t>(0, gc.live - gc.previousLive) * kWorkRateFactor * kWorkRateSmoothing +
                  (1.0 - kWorkRateSmoothing) * gc.workRate;
  const auto minimumItems = static_cast<int32_t>(gc.workRate);
  gc.previousLive = gc.live;

  if (!Drain(forced, stepStart, minimumItems)) {
    G.traversalTime += Timing_Microseconds() - stepStart;
    return;
  }

  // The last batch must be back before this pass sweeps into the release list.
  if (GCRelease_BatchPending()) {
    if (!forced) {
      G.traversalTime += Timing_Microseconds() - stepStart;
      return;
    }
    GCRelease_WaitBatch();
  }
  GCRelease_Finish();
  const bool threadMode = GCRelease_TakeThreadMode();
  gc.markLimit = GC_NO_MARK_LIMIT;

  std::exception_ptr error;
  if (DisposePass(g, &error)) {
    EndPass();
    if (error) std::rethrow_exception(error);
    return;
  }

  const int32_t freed = Sweep(g, liveAtStepBegin, threadMode, &error);
  if (threadMode)
    GCRelease_HandOver();
  else
    GCRelease_FreeOnMainThread();

  ShiftRememberedSets(g);
  if (g >= 2) PromoteAndCompact(g);
  UpdateStats(g, freed, Timing_Microseconds() - stepStart);
  gc.passComplete = true;
  EndPass();
  if (error) std::rethrow_exception(error);
}

int32_t ChooseNextGeneration(int32_t current) {
  Generation& G = gc.gens[current];
  int32_t next = 0;
  if (G.markedAtLast == 0 || (G.marked <= kSmallPassMarked && G.traversalTime <= kSmallPassTime)) {
    next = 0;
  } else {
    const int32_t divisor = G.markedAtLast - G.freedAtFirst;
    const double growth = divisor > 0 ? static_cast<double>(G.marked - G.freed) / divisor : 0.0;
    bool decided = false;
    if (growth > kSurvivorGrowthLimit) {
      next = current + 1;
      decided = true;
    } else if (current < 3 && G.marked > 0) {
      const float r = G.ratio;
      if (r == 0.0f) {
        next = current + 1;
        decided = true;
      } else {
        const double freedRatio = static_cast<double>(G.freed) / G.marked;
        G.ratio = r * kRatioGrowth;
        if (freedRatio < kFreedRatioLimit && freedRatio / r < kRatioDropLimit) {
          next = current + 1;
          decided = true;
        }
      }
    }
    if (!decided) {
      next = 0;
      if ((current == 1 || current == 2) && gc.gens[current - 1].traversalTime > 0 &&
          static_cast<double>(G.traversalTime) / static_cast<double>(gc.gens[current - 1].traversalTime) >
              kTimeGrowthLimit)
        next = current + 1;
    }
  }
  if (next > 3) {
    next = 3;
    gc.gens[3].markedAtLast = gc.gens[3].marked;
  }
  return next;
}

void ResetGenerationRecords() {
  for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
    Generation& G = gc.gens[k];
    PtrMap<ZQObjectBase>& set = G.remembered;
    for (int32_t i = 0; i < set.size; ++i)
      if (set.entries[i].hash != 0) set.entries[i].value->flags &= ~OBJECT_FLAG_REMEMBERED;
    EmptySet(set);
    G.number = k;
    G.minIndex = INT32_MAX;
    G.maxIndex = -1;
    G.lastStamp = -1;
    G.markedAtLast = G.freedAtFirst = G.marked = G.freed = 0;
    G.previousMaxAge = G.maxAge = G.referenceGeneration = 0;
    G.ratio = kDefaultRatio;
    G.traversalTime = 0;
  }
}

void ResetFreeListObject(ZQObjectBase* object) {
  object->freeNext = nullptr;
  object->freePrev = nullptr;
  object->prototype = nullptr;
  object->className = nullptr;
  object->getOwnPropertyHook = nullptr;
  object->deletePropertyHook = nullptr;
  object->definePropertyHook = nullptr;
  object->markStamp = 0;
  object->flags = OBJECT_FLAG_EXTENSIBLE;
  object->reserved0 = 0;
  object->LayoutChanged();  // a new object: no cache may take it for the old one
}

}  // namespace

// --- Internal entry points shared with the release code --------------------------------------

void GCInternal_ResetTableAndState() {
  MemoryManager::Free(gc.table);
  gc.table = nullptr;
  gc.capacity = gc.live = gc.hint = 0;
  gc.freeStack.clear();
  gc.freeStack.shrink_to_fit();
  gc.bitmap.clear();
  ResetGenerationRecords();
  gc.stamp = 1;
  EndPass();
  MemoryManager::Free(gc.queue);
  gc.queue = nullptr;
  gc.queueCapacity = 0;
  gc.markedCount = 0;
  gc.workRate = 0.0;
  gc.previousLive = -1;
  gc.currentGen = 0;
  gc.gcFrame = 0;
  gc.passComplete = false;
  gc.collectRequested = false;
  gc.enabled = true;
  gc.headless = false;
  gc.generationCollected = 0;
  gc.allocGen = 0;
  gc.budget = kDefaultBudget;
  gc.targetCount = 0;
  gc.stackRoots.clear();
  gc.providers.clear();
  gc.globalObject = nullptr;
  gc.globalContainer = nullptr;
  gc.disposeCaller = nullptr;
}

// Every registered object, taken out of the table (gcIndex -1).
std::vector<ZQObjectBase*> GCInternal_TakeAllObjects() {
  std::vector<ZQObjectBase*> all;
  ClearQueue();
  for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) EmptySet(gc.gens[k].remembered);
  for (int32_t i = 0; i < gc.capacity; ++i) {
    ZQObjectBase* object = gc.table[i];
    if (object == nullptr) continue;
    gc.table[i] = nullptr;
    object->gcIndex = -1;
    object->flags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_MARK_QUEUED);
    all.push_back(object);
  }
  gc.live = 0;
  gc.freeStack.clear();
  return all;
}

void GCInternal_ForgetGlobals() {
  gc.globalObject = nullptr;
  gc.globalContainer = nullptr;
  gc.targetCount = 0;
}

// --- Write barrier and write-target stack ----------------------------------------------------

void GC_RecordReference(ZQObjectBase* container, ZQObjectBase* target) {
  if (container == nullptr || target == nullptr || container->gcIndex < 0 || target->gcIndex < 0) return;
  const bool targetPending = gc.inProgress && InPassRange(target->gcIndex) && target->markStamp != gc.stamp &&
                             target->generation <= gc.collectedGen;
  bool queued = false;
  if (targetPending && (container->markStamp == gc.stamp || !InPassRange(container->gcIndex))) {
    GC_QueueMark(target, false);
    queued = true;
  }
  if (target->generation < container->generation) {
    GCGeneration_Remember(target->generation, target);
    if (!queued && targetPending) GC_QueueMark(target, false);
    for (int32_t k = target->generation + 1; k < container->generation; ++k) GCGeneration_Remember(k, container);
  }
}

void GC_PushTarget(ZQObjectBase* container) {
  if (gc.targetCount == gc.targetCapacity) {
    const int32_t grown = gc.targetCapacity < 1 ? 1 : gc.targetCapacity * 2;
    gc.targets = static_cast<ZQObjectBase**>(
        MemoryManager::ReAlloc(gc.targets, sizeof(ZQObjectBase*) * static_cast<size_t>(grown)));
    gc.targetCapacity = grown;
  }
  gc.targets[gc.targetCount++] = container;
}

void GC_PopTargets(int count) { gc.targetCount = count >= gc.targetCount ? 0 : gc.targetCount - count; }

ZQObjectBase* GC_TopTarget() { return gc.targetCount > 0 ? gc.targets[gc.targetCount - 1] : nullptr; }

int32_t GC_TargetDepth() { return gc.targetCount; }

void GC_RestoreTargetDepth(int32_t depth) {
  if (depth >= 0 && depth < gc.targetCount) gc.targetCount = depth;
}

// --- Global object and container -------------------------------------------------------------

ZQObjectBase* GC_GlobalObject() { return gc.globalObject; }
void GC_SetGlobalObject(ZQObjectBase* global) { gc.globalObject = global; }
GCObjectContainer* GC_GlobalContainer() { return gc.globalContainer; }

namespace {
GCObjectContainer* EnsureGlobalContainer() {
  if (gc.globalContainer == nullptr) gc.globalContainer = new GCObjectContainer();
  return gc.globalContainer;
}
}  // namespace

void GC_InitGlobals(ZQObjectBase* global) {
  gc.globalObject = global;
  GCObjectContainer* container = EnsureGlobalContainer();
  if (global != nullptr && Variable_NamesExist()) global->SetMemberObject("ObjectContainer", container);
}

void GC_AddToGlobalContainer(ZQObjectBase* object) {
  if (object == nullptr) return;
  EnsureGlobalContainer()->Add(object);
}

void GC_RemoveFromGlobalContainer(ZQObjectBase* object) {
  if (gc.globalContainer != nullptr) gc.globalContainer->Remove(object);
}

bool GC_InGlobalContainer(const ZQObjectBase* object) {
  return gc.globalContainer != nullptr && gc.globalContainer->Contains(object);
}

// --- Registration and allocation ----------------------------------------------------------

void GC_Register(ZQObjectBase* object) {
  if (object == nullptr || object->gcIndex >= 0) return;
  const int32_t index = TableAdd(object);
  object->gcIndex = index;
  object->generation = gc.allocGen;
  object->birthStamp = gc.stamp;
  WidenRange(gc.allocGen, index);
}

void GC_Unregister(ZQObjectBase* object) {
  if (object == nullptr || object->gcIndex < 0) return;
  const int32_t index = object->gcIndex;
  if (index < gc.capacity && gc.table[index] == object) TableFree(index);
  object->gcIndex = -1;
  if ((object->flags & OBJECT_FLAG_REMEMBERED) != 0) GC_ForgetObject(object);
  if (object->weakRefCount > 0) object->ZQObjectBase::ClearWeakRefs();
  if ((object->flags & OBJECT_FLAG_MARK_QUEUED) != 0) {
    ScrubQueue(object);
    object->flags &= ~OBJECT_FLAG_MARK_QUEUED;
  }
  if (object == gc.globalObject) gc.globalObject = nullptr;
  if (object == gc.globalContainer)
    gc.globalContainer = nullptr;
  else if (gc.globalContainer != nullptr && gc.globalContainer->Count() > 0)
    gc.globalContainer->Remove(object);
}

ZQObjectBase* GC_AllocObject(uint32_t slotCount, uint32_t defaultSlotKind, int32_t objectKind, bool withDirectSlots) {
  ZQObjectBase* object = GCRelease_TakeFromFreeList(objectKind);
  if (object != nullptr) {
    ResetFreeListObject(object);
    object->slotCount = slotCount;
    object->defaultSlotKind = defaultSlotKind;
    object->objectKind = objectKind;
    // Release took the direct slots, if it had any.
    object->slotCapacity = slotCount;
  } else {
    object = new ZQObjectBase(slotCount, defaultSlotKind);
    object->objectKind = objectKind;
  }
  if (withDirectSlots && object->slots == nullptr && slotCount > 0) {
    object->slots = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * slotCount));
    for (uint32_t i = 0; i < slotCount; ++i) {
      object->slots[i].v64 = 0;
      object->slots[i].flags = 0;
      object->slots[i].kind = defaultSlotKind;
    }
    object->slotCapacity = slotCount;
  }
  GC_Register(object);
  object->flags = OBJECT_FLAG_EXTENSIBLE;
  return object;
}

int32_t GC_GetAllocGeneration() { return gc.allocGen; }
void GC_SetAllocGeneration(int32_t generation) { gc.allocGen = std::clamp(generation, 0, kOldestGeneration); }
uint32_t GC_CurrentStamp() { return gc.stamp; }
int64_t GC_ObjectCount() { return gc.live; }

ZQObjectBase* GC_ObjectAt(int32_t index) {
  return index >= 0 && index < gc.capacity ? gc.table[index] : nullptr;
}

bool GC_IsLive(const ZQObjectBase* object) {
  if (object == nullptr) return false;
  for (int32_t i = 0; i < gc.capacity; ++i)
    if (gc.table[i] == object) return true;
  return false;
}

// --- Marking ----------------------------------------------------------------------------------

void GC_QueueMark(ZQObjectBase* object, bool force) {
  if (object == nullptr || object->gcIndex < 0) return;
  if ((object->flags & OBJECT_FLAG_MARK_QUEUED) != 0 || object->markStamp == gc.stamp) return;
  if (!force && object->generation > gc.markLimit) return;
  object->flags |= OBJECT_FLAG_MARK_QUEUED;
  QueuePush(object, force);
}

void RValue_Mark(const RValue* value) {
  if (value == nullptr) return;
  GC_QueueMark(ObjectOf(value), false);
}

bool GC_BeginMark(ZQObjectBase* object) {
  const bool force = gc.force;
  gc.force = false;
  if (!force && object->generation > gc.markLimit) return false;
  if (object->markStamp == gc.stamp) return false;
  ++gc.markedCount;
  object->flags &= ~OBJECT_FLAG_DISPOSED;
  GC_StampMarked(object);
  return true;
}

void GC_StampMarked(ZQObjectBase* object) {
  object->markStamp = gc.stamp;
  const int32_t index = object->gcIndex;
  if (index >= 0 && static_cast<size_t>(index) < gc.bitmap.size() * 32)
    gc.bitmap[static_cast<size_t>(index) >> 5] |= 1u << (index & 31);
}

// --- Remembered sets -----------------------------------------------------------------------------

void GCGeneration_Remember(int32_t generation, ZQObjectBase* object) {
  if (object == nullptr || generation < 0 || generation >= GC_GENERATION_COUNT) return;
  PtrMap<ZQObjectBase>& set = gc.gens[generation].remembered;
  if (set.entries == nullptr) set.Init(kRememberedInitialSize);
  object->flags |= OBJECT_FLAG_REMEMBERED;
  set.Insert(object, object);
}

void GCGeneration_Forget(int32_t generation, ZQObjectBase* object) {
  if (object == nullptr || generation < 0 || generation >= GC_GENERATION_COUNT) return;
  gc.gens[generation].remembered.Remove(object);
}

void GC_ForgetObject(ZQObjectBase* object) {
  if (object == nullptr) return;
  // Every set, not only those up to its generation: a container sits in the
  // sets between its targets' generations and its own, and promotion and
  // set shifts can leave it in others.
  for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) gc.gens[k].remembered.Remove(object);
  object->flags &= ~OBJECT_FLAG_REMEMBERED;
}

int32_t GCGeneration_RememberedCount(int32_t generation) {
  if (generation < 0 || generation >= GC_GENERATION_COUNT) return 0;
  return gc.gens[generation].remembered.used;
}

// --- Roots ---------------------------------------------------------------------------------------

void GC_AddRootProvider(GCRootProvider provider, void* user) {
  if (provider == nullptr) return;
  for (const RootProviderEntry& e : gc.providers)
    if (e.provider == provider && e.user == user) return;
  gc.providers.push_back(RootProviderEntry{provider, user});
}

void GC_RemoveRootProvider(GCRootProvider provider, void* user) {
  for (size_t i = 0; i < gc.providers.size(); ++i)
    if (gc.providers[i].provider == provider && gc.providers[i].user == user) {
      gc.providers.erase(gc.providers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void GC_MarkRoot(ZQObjectBase* object) { GC_QueueMark(object, true); }

void GC_MarkRootValue(const RValue* value) {
  if (value != nullptr) GC_QueueMark(ObjectOf(value), true);
}

void GC_PushRoot(const RValue* value) { gc.stackRoots.push_back(StackRoot{value, nullptr}); }
void GC_PushRootObject(ZQObjectBase* object) { gc.stackRoots.push_back(StackRoot{nullptr, object}); }

void GC_PopRoots(int count) {
  const auto n = static_cast<size_t>(std::max(count, 0));
  gc.stackRoots.resize(n >= gc.stackRoots.size() ? 0 : gc.stackRoots.size() - n);
}

int32_t GC_StackRootCount() { return static_cast<int32_t>(gc.stackRoots.size()); }

// --- Steps -------------------------------------------------------------------------------------

void GC_Step(int32_t generation) {
  if (gc.inStep) return;  // a dispose call cannot start a step inside one
  gc.passComplete = false;
  if (!gc.enabled && !gc.collectRequested) return;
  struct InStep {
    InStep() { gc.inStep = true; }
    ~InStep() { gc.inStep = false; }
  } guard;

  const int64_t stepStart = Timing_Microseconds();
  const int64_t liveAtStepBegin = gc.live;
  bool forced = false;
  if (gc.collectRequested || generation >= 0) {
    if (gc.inProgress) EndPass();  // abandoned
    forced = true;
  }
  gc.collectRequested = false;

  if (!gc.inProgress) {
    if (generation >= 0) gc.currentGen = std::min(generation, kOldestGeneration);
    for (int32_t k = 0; k < gc.currentGen; ++k) {
      PtrMap<ZQObjectBase>& set = gc.gens[k].remembered;
      if (set.size > kRememberedInitialSize && set.used * 16 < set.size) {
        int32_t size = NextPowerOfTwoAtLeast(static_cast<int32_t>(set.used * 1.6666666));
        if (size < kRememberedInitialSize) size = kRememberedInitialSize;
        if (size <= set.size) ResizeSet(set, size);
      }
    }
  }

  const int32_t current = gc.currentGen;
  Collect(current, forced, stepStart, liveAtStepBegin);
  if (gc.inProgress || !gc.passComplete) return;

  gc.generationCollected = current;
  gc.currentGen = ChooseNextGeneration(current);
  ++gc.gcFrame;
}

bool GC_PassInProgress() { return gc.inProgress; }

void GC_RequestCollect() {
  gc.collectRequested = true;
  gc.currentGen = 3;
}

void GC_Enable(bool enabled) { gc.enabled = enabled; }
bool GC_IsEnabled() { return gc.enabled; }
void GC_SetTargetFrameTime(int64_t microseconds) { gc.budget = microseconds < 0 ? 0 : microseconds; }
int64_t GC_GetTargetFrameTime() { return gc.budget; }
int32_t GC_CurrentGeneration() { return gc.currentGen; }

void GC_SetHeadless(bool headless) {
  gc.headless = headless;
  if (headless) gc.enabled = false;
}

bool GCInternal_Headless() { return gc.headless; }

void GC_GetStats(GCStats* stats) {
  *stats = GCStats{};
  if (gc.passComplete) {
    const Generation& G = gc.gens[gc.generationCollected];
    stats->objectsTouched = G.marked;
    stats->objectsCollected = G.freed;
    stats->traversalTime = G.traversalTime;
  }
  stats->collectionTime = GCRelease_CollectionTime();
  stats->gcFrame = gc.gcFrame;
  stats->generationCollected = gc.generationCollected;
  stats->numGenerations = GC_GENERATION_COUNT;
  for (int32_t i = 0; i < gc.capacity; ++i) {
    const ZQObjectBase* object = gc.table[i];
    if (object != nullptr && object->generation >= 0 && object->generation < GC_GENERATION_COUNT)
      ++stats->numObjectsInGeneration[object->generation];
  }
}

void GC_SetDisposeCaller(GCDisposeCallerFn caller) { gc.disposeCaller = caller; }

void GC_Reset() {
  GC_WaitForThread();
  gc.currentGen = 0;
  gc.gcFrame = 0;
  if (gc.inProgress) EndPass();
  ResetGenerationRecords();
  // Live objects keep their generations: their ranges are rebuilt so that
  // later passes still cover them.
  for (int32_t i = 0; i < gc.capacity; ++i)
    if (gc.table[i] != nullptr) WidenRange(gc.table[i]->generation, i);
}

void GC_Shutdown() {
  GC_StopThread();
  if (gc.globalObject != nullptr) GC_ForgetObject(gc.globalObject);
  gc.globalObject = nullptr;
  gc.globalContainer = nullptr;
}

void GC_CollectAll() {
  if (gc.headless) return;
  const bool wasEnabled = gc.enabled;
  gc.enabled = true;
  GC_Step(kOldestGeneration);
  GC_WaitForThread();
  gc.enabled = wasEnabled;
}
