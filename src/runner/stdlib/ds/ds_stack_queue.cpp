#include "runner/stdlib/ds/ds_stack_queue.h"

#include "runner/stdlib/ds/ds_common.h"

// --- Stack -----------------------------------------------------------------------

CDS_Stack::CDS_Stack() = default;

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value) {
  if (count == capacity) {
    store = Ds_ResizeStore(store, static_cast<int64_t>(count) + 16);
    capacity = count + 16;
  }
  Ds_StoreCopy(&store[count], value, &gcProxy, DS_KIND_STACK, this);
  ++count;
}

bool CDS_Stack::Pop(RValue* out) {
  if (count == 0) return false;
  --count;
  RValue_Free(out);
  *out = store[count];
  Ds_SetZero(&store[count]);
  return true;
}

RValue* CDS_Stack::Top() { return count > 0 ? &store[count - 1] : nullptr; }

void CDS_Stack::Clear() {
  for (int32_t i = 0; i < capacity; ++i) RValue_Free(&store[i]);
  Ds_FreeStore(store);
  store = nullptr;
  count = capacity = 0;
  Ds_DetachProxy(&gcProxy);
}

void CDS_Stack::Copy(const CDS_Stack* source) {
  if (source == this || source == nullptr) return;
  for (int32_t i = 0; i < capacity; ++i) Ds_ReleaseToZero(&store[i]);
  store = Ds_ResizeStore(store, source->capacity);
  capacity = source->capacity;
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_STACK, this);
  for (int32_t i = 0; i < capacity; ++i) Ds_StoreCopy(&store[i], &source->store[i], &gcProxy, DS_KIND_STACK, this);
  count = source->count;
}

// --- Queue -----------------------------------------------------------------------

CDS_Queue::CDS_Queue() = default;

CDS_Queue::~CDS_Queue() {
  Clear();
  Ds_FreeStore(store);
  store = nullptr;
}

void CDS_Queue::Enqueue(const RValue* value) {
  if (tail >= capacity) {
    store = Ds_ResizeStore(store, static_cast<int64_t>(tail) + 16);
    // The store may have been kept by Clear with stale bytes beyond the
    // capacity it reports; the new slots must start as the number 0.
    for (int32_t i = capacity; i < tail + 16; ++i) Ds_SetZero(&store[i]);
    capacity = tail + 16;
  }
  Ds_StoreCopy(&store[tail], value, &gcProxy, DS_KIND_QUEUE, this);
  ++tail;
}

bool CDS_Queue::Dequeue(RValue* out) {
  if (head == tail) return false;
  RValue_Free(out);
  *out = store[head];
  Ds_SetZero(&store[head]);
  ++head;
  const int32_t h = head;
  if (h > 16 && h > tail / 2) {
    // Slots before head were dequeued and normally hold 0 already; release
    // them anyway before the pending ones move down over them.
    for (int32_t i = 0; i < h; ++i) Ds_ReleaseToZero(&store[i]);
    const int32_t pending = tail - h;
    for (int32_t i = 0; i < pending; ++i) store[i] = store[h + i];
    for (int32_t i = pending; i < tail; ++i) Ds_SetZero(&store[i]);
    tail = pending;
    head = 0;
  }
  return true;
}

RValue* CDS_Queue::Head() { return head < tail ? &store[head] : nullptr; }
RValue* CDS_Queue::Tail() { return head < tail ? &store[tail - 1] : nullptr; }

void CDS_Queue::ReleaseAll() {
  for (int32_t i = 0; i < capacity; ++i) Ds_ReleaseToZero(&store[i]);
}

void CDS_Queue::Clear() {
  ReleaseAll();
  head = tail = 0;
  capacity = 0;  // the store stays for the next growth
  Ds_DetachProxy(&gcProxy);
}

void CDS_Queue::Copy(const CDS_Queue* source) {
  if (source == this || source == nullptr) return;
  ReleaseAll();
  store = Ds_ResizeStore(store, source->capacity);
  capacity = source->capacity;
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_QUEUE, this);
  for (int32_t i = 0; i < capacity; ++i) Ds_StoreCopy(&store[i], &source->store[i], &gcProxy, DS_KIND_QUEUE, this);
  tail = source->tail;
  head = source->head;
}
