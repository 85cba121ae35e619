// Release of swept objects: per-kind free lists, the release contexts, the
// "GC Thread" and the hand-over of batches to it.
//
// Hand-over: the main thread fills the release list, records its count and
// then increments the requested counter (release ordering). The thread sees
// requested > done (acquire), releases the batch into its private context and
// pending free lists, and increments done (release). The main thread touches
// neither the list, the context nor the pending lists until done equals
// requested (acquire), and then takes the batch back (GCRelease_Finish).
// Strings and arrays held by released members stay referenced until then, so
// only the main thread ever changes their counts; swept arrays stay allocated
// (their element stores hold those values) until the thread's next batch.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/script/gc.h"
#include "runner/script/gc_internal.h"
#include "runner/script/method.h"
#include "runner/script/object.h"

namespace {

constexpr double kDefaultFrameRate = 60.0;
constexpr double kThreadSleepCut = 0.7;
constexpr double kThreadSleepApproach = 0.02;
constexpr int64_t kThreadWaitCeiling = 40000;
// Free-list deletions between two looks at the clock.
constexpr int32_t kFreeListCheckEvery = 8;

bool IsRecycledKind(int32_t kind) {
  return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_PROPERTY_DESCRIPTOR || kind == OBJECT_KIND_PROPERTY;
}

bool ValidKind(int32_t kind) { return kind >= 0 && kind < OBJECT_KIND_COUNT; }

struct ReleaseState {
  // Main thread.
  ZQObjectBase* freeHead[OBJECT_KIND_COUNT] = {};
  uint32_t finished = 0;  // batches taken back
  bool threadModeSetting = true;
  SlotReleaseContext mainContext;

  // Handed over by the counters.
  ZQObjectBase* pendingHead[OBJECT_KIND_COUNT] = {};
  ZQObjectBase* pendingTail[OBJECT_KIND_COUNT] = {};
  std::vector<ZQObjectBase*> batch;
  size_t handedCount = 0;
  SlotReleaseContext threadContext;
  std::atomic<uint32_t> requested{0};
  std::atomic<uint32_t> done{0};

  // Shared settings and results.
  std::atomic<double> frameRate{kDefaultFrameRate};
  std::atomic<int64_t> collectionTime{0};

  // Last, so that it is destroyed (its thread stopped) first.
  ThreadRecord thread;
};

ReleaseState rs;

void PushFreeList(ZQObjectBase* object) {
  const int32_t kind = object->objectKind;
  object->freePrev = nullptr;
  object->freeNext = rs.freeHead[kind];
  if (object->freeNext != nullptr) object->freeNext->freePrev = object;
  rs.freeHead[kind] = object;
}

void PushPending(ZQObjectBase* object) {
  const int32_t kind = object->objectKind;
  object->freePrev = nullptr;
  object->freeNext = rs.pendingHead[kind];
  if (object->freeNext != nullptr) object->freeNext->freePrev = object;
  rs.pendingHead[kind] = object;
  if (rs.pendingTail[kind] == nullptr) rs.pendingTail[kind] = object;
}

// Members into the context, then the object recycled, kept (arrays) or
// deleted. Runs on the GC thread for a handed-over batch.
void ReleaseObject(ZQObjectBase* object, SlotReleaseContext* context, bool onThread) {
  object->FreeWithContext(context);
  const int32_t kind = object->objectKind;
  if (IsRecycledKind(kind)) {
    if (onThread)
      PushPending(object);
    else
      PushFreeList(object);
  } else if (kind == OBJECT_KIND_ARRAY) {
    context->AddArray(object);
  } else {
    delete object;
  }
}

void ThreadBatch() {
  rs.threadContext.DeleteArrays();  // those of the previous batch
  for (size_t i = 0; i < rs.handedCount; ++i) ReleaseObject(rs.batch[i], &rs.threadContext, true);
}

bool Pending() { return rs.done.load(std::memory_order_acquire) != rs.requested.load(std::memory_order_relaxed); }

int GCThreadMain(ThreadRecord* record) {
  bool first = true;
  bool firstSleep = true;
  int64_t previousStart = 0;
  int64_t previousSleep = 0;
  while (!Thread_StopRequested(record)) {
    const int64_t t = Timing_Microseconds();
    const bool pending = rs.done.load(std::memory_order_acquire) < rs.requested.load(std::memory_order_acquire);
    int64_t deadline = t;
    if (!first) {
      double fps = rs.frameRate.load(std::memory_order_relaxed);
      if (fps < 2.0) fps = 1.0;
      const auto frame = static_cast<int64_t>(1000000.0 / fps);
      int64_t wait = pending ? t - previousStart : frame;
      wait = std::min({wait, frame, kThreadWaitCeiling});
      deadline = t + wait;
    }
    if (pending) {
      ThreadBatch();
      rs.done.fetch_add(1, std::memory_order_release);
    }
    if (!first) {
      const int64_t now = Timing_Microseconds();
      rs.collectionTime.store(now - t, std::memory_order_relaxed);
      int64_t sleep = 0;
      if (firstSleep) {
        firstSleep = false;
      } else {
        const int64_t remaining = deadline - now;
        if (static_cast<double>(previousSleep) <= static_cast<double>(remaining) * kThreadSleepCut)
          sleep = previousSleep + static_cast<int64_t>(static_cast<double>(remaining - previousSleep) * kThreadSleepApproach);
        else
          sleep = static_cast<int64_t>(static_cast<double>(remaining) * kThreadSleepCut);
        if (sleep < 0) sleep = 0;
      }
      previousSleep = sleep;
      Timing_Sleep(sleep, false);
    }
    previousStart = t;
    first = false;
  }
  return 0;
}

void FreeListDelete(ZQObjectBase*& head) {
  while (head != nullptr) {
    ZQObjectBase* next = head->freeNext;
    delete head;
    head = next;
  }
}

}  // namespace

// --- Release context lists -----------------------------------------------------------------

void SlotReleaseContext::AddArray(ZQObjectBase* array) {
  if (arrayCount == arrayCapacity) {
    const int32_t grown = arrayCapacity < 1 ? 1 : arrayCapacity * 2;
    arrays = static_cast<ZQObjectBase**>(MemoryManager::ReAlloc(arrays, sizeof(ZQObjectBase*) * static_cast<size_t>(grown)));
    arrayCapacity = grown;
  }
  arrays[arrayCount++] = array;
}

void SlotReleaseContext::HoldBlock(void* block) {
  if (blockCount == blockCapacity) {
    const int32_t grown = blockCapacity < 1 ? 1 : blockCapacity * 2;
    blocks = static_cast<void**>(MemoryManager::ReAlloc(blocks, sizeof(void*) * static_cast<size_t>(grown)));
    blockCapacity = grown;
  }
  blocks[blockCount++] = block;
}

void SlotReleaseContext::FreeHeldBlocks() {
  for (int32_t i = blockCount - 1; i >= 0; --i) MemoryManager::Free(blocks[i]);
  blockCount = 0;
}

void SlotReleaseContext::DeleteArrays() {
  for (int32_t i = arrayCount - 1; i >= 0; --i) {
    if (arrays[i] == nullptr) {
      DebugConsole().Output("NULL array found in free list\n");
      continue;
    }
    delete arrays[i];
  }
  arrayCount = 0;
}

// --- Internal entry points ----------------------------------------------------------------------

std::vector<ZQObjectBase*>& GCRelease_Batch() { return rs.batch; }

bool GCRelease_BatchPending() { return Pending(); }

void GCRelease_WaitBatch() {
  while (Pending()) {
    if (!rs.thread.joinable) {
      // No thread to do it (it was never started or has ended): do it here.
      ThreadBatch();
      rs.done.fetch_add(1, std::memory_order_release);
      break;
    }
    std::this_thread::yield();
  }
}

void GCRelease_Finish() {
  if (Pending() || rs.finished == rs.requested.load(std::memory_order_relaxed)) return;
  for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
    ZQObjectBase* head = rs.pendingHead[kind];
    if (head == nullptr) continue;
    ZQObjectBase* tail = rs.pendingTail[kind];
    tail->freeNext = rs.freeHead[kind];
    if (tail->freeNext != nullptr) tail->freeNext->freePrev = tail;
    rs.freeHead[kind] = head;
    rs.pendingHead[kind] = nullptr;
    rs.pendingTail[kind] = nullptr;
  }
  rs.threadContext.ReleaseDeferredValues();
  rs.threadContext.FreeHeldBlocks();
  SlotPool_SpliceChain(&rs.threadContext);
  rs.batch.clear();
  rs.handedCount = 0;
  rs.finished = rs.requested.load(std::memory_order_relaxed);
}

bool GCRelease_TakeThreadMode() {
  const bool on = rs.threadModeSetting && rs.thread.joinable;
  // Leaving thread mode: the thread will not get another batch to delete
  // the last one's arrays, and its batch is back, so they go here.
  if (!on && !Pending()) rs.threadContext.DeleteArrays();
  return on;
}

void GCRelease_HandOver() {
  if (rs.batch.empty()) {
    rs.collectionTime.store(0, std::memory_order_relaxed);
    return;
  }
  rs.handedCount = rs.batch.size();
  rs.requested.fetch_add(1, std::memory_order_release);
}

void GCRelease_FreeOnMainThread() {
  SlotReleaseContext& context = rs.mainContext;
  for (ZQObjectBase* object : rs.batch) ReleaseObject(object, &context, false);
  rs.batch.clear();
  context.ReleaseDeferredValues();
  context.FreeHeldBlocks();
  SlotPool_SpliceChain(&context);
  context.DeleteArrays();
}

ZQObjectBase* GCRelease_TakeFromFreeList(int32_t kind) {
  if (!ValidKind(kind)) return nullptr;
  ZQObjectBase* object = rs.freeHead[kind];
  if (object == nullptr) return nullptr;
  rs.freeHead[kind] = object->freeNext;
  if (rs.freeHead[kind] != nullptr) rs.freeHead[kind]->freePrev = nullptr;
  object->freeNext = nullptr;
  object->freePrev = nullptr;
  return object;
}

int64_t GCRelease_CollectionTime() { return rs.collectionTime.load(std::memory_order_relaxed); }

// --- Public thread and free-list operations -----------------------------------------------------

void GC_SetThreadMode(bool on) { rs.threadModeSetting = on; }
bool GC_GetThreadMode() { return rs.threadModeSetting; }
void GC_SetThreadFrameRate(double fps) { rs.frameRate.store(fps, std::memory_order_relaxed); }

bool GC_StartThread() {
  if (rs.thread.joinable) return true;
  return Thread_Start(&rs.thread, GCThreadMain, nullptr, "GC Thread", 1);
}

bool GC_ThreadRunning() { return rs.thread.joinable; }

int64_t GC_ThreadBatchesDone() { return rs.done.load(std::memory_order_acquire); }

void GC_WaitForThread() {
  GCRelease_WaitBatch();
  GCRelease_Finish();
}

void GC_StopThread() {
  GC_WaitForThread();
  if (!rs.thread.joinable) return;
  Thread_RequestStop(&rs.thread);
  Thread_WaitForExit(&rs.thread);
  rs.threadContext.DeleteArrays();
}

int32_t GC_FreeListLength(int32_t kind) {
  if (!ValidKind(kind)) return 0;
  int32_t n = 0;
  for (ZQObjectBase* o = rs.freeHead[kind]; o != nullptr; o = o->freeNext) ++n;
  return n;
}

int64_t GC_DeleteFreeListsWithin(int64_t budget) {
  if (budget <= 0) return 0;
  const int64_t start = Timing_Microseconds();
  int32_t deleted = 0;
  for (ZQObjectBase*& head : rs.freeHead) {
    while (head != nullptr) {
      ZQObjectBase* next = head->freeNext;
      delete head;
      head = next;
      if (head != nullptr) head->freePrev = nullptr;
      // The clock is read only every few deletions.
      if (++deleted % kFreeListCheckEvery == 0 && Timing_Microseconds() - start > budget) return 0;
    }
  }
  const int64_t left = budget - (Timing_Microseconds() - start);
  return left > 0 ? left : 0;
}

void GC_PurgeFreeLists() {
  GC_WaitForThread();
  for (ZQObjectBase*& head : rs.freeHead) FreeListDelete(head);
}

void GC_FreeAll() {
  GC_StopThread();
  GCInternal_ForgetGlobals();
  // Members first, while every object still exists (weak references let go
  // of their targets, arrays drop counts), then the objects themselves.
  // Again in case releasing made new objects.
  for (;;) {
    std::vector<ZQObjectBase*> all = GCInternal_TakeAllObjects();
    if (all.empty()) break;
    for (ZQObjectBase* object : all) object->Free();
    for (ZQObjectBase* object : all) delete object;
  }
  GC_PurgeFreeLists();  // the thread's pending lists were taken back above
  for (SlotReleaseContext* context : {&rs.mainContext, &rs.threadContext}) {
    context->ReleaseDeferredValues();
    context->FreeHeldBlocks();
    SlotPool_SpliceChain(context);
    context->DeleteArrays();
    context->FreeStorage();
    MemoryManager::Free(context->arrays);
    context->arrays = nullptr;
    context->arrayCapacity = 0;
    MemoryManager::Free(context->blocks);
    context->blocks = nullptr;
    context->blockCapacity = 0;
  }
  rs.batch.clear();
  rs.batch.shrink_to_fit();
  rs.handedCount = 0;
  rs.requested.store(0);
  rs.done.store(0);
  rs.finished = 0;
  rs.threadModeSetting = true;
  rs.frameRate.store(kDefaultFrameRate);
  rs.collectionTime.store(0);
  GCInternal_ResetTableAndState();
  Method_ResetPrototype();
  Object_ResetCaches();
}
