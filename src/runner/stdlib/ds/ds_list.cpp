#include "runner/stdlib/ds/ds_list.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"

CDS_List::CDS_List() = default;

CDS_List::~CDS_List() {
  Clear();
  Ds_FreeStore(store);
  store = nullptr;
  capacity = 0;
}

void CDS_List::GrowTo(int64_t newCapacity) {
  if (newCapacity <= capacity) return;
  // Past the int32 range the store cannot be indexed: take the memory
  // manager's failure path rather than wrapping the capacity.
  if (newCapacity > INT32_MAX) newCapacity = INT64_MAX / 2;
  store = Ds_ResizeStore(store, newCapacity);
  capacity = static_cast<int32_t>(newCapacity);
}

void CDS_List::Add(const RValue* value) {
  if (count == capacity) GrowTo(static_cast<int64_t>(count) + (capacity / 8 > 16 ? capacity / 8 : 16));
  Ds_StoreCopy(&store[count], value, &gcProxy, DS_KIND_LIST, this);
  ++count;
}

void CDS_List::Insert(int32_t index, const RValue* value) {
  if (index < 0 || index > count) return;
  if (count == capacity) GrowTo(static_cast<int64_t>(count) + 16);
  for (int32_t i = count; i > index; --i) store[i] = store[i - 1];
  Ds_SetZero(&store[index]);
  Ds_StoreCopy(&store[index], value, &gcProxy, DS_KIND_LIST, this);
  ++count;
}

void CDS_List::Set(int32_t index, const RValue* value, RValue* old) {
  if (index < 0) {
    Error_Report("DS_LIST index is negative (%d)\n", index);
    return;
  }
  if (index >= count) {
    // Grow before raising count; 64-bit so the largest index cannot wrap.
    const int64_t newCount = static_cast<int64_t>(index) + 1;
    if (newCount >= capacity) GrowTo(newCount + 16);
    count = static_cast<int32_t>(newCount);
  }
  if (old != nullptr) RValue_Assign(old, &store[index]);
  Ds_StoreCopy(&store[index], value, &gcProxy, DS_KIND_LIST, this);
}

void CDS_List::Replace(int32_t index, const RValue* value) {
  if (index < 0 || index >= count) return;
  Ds_StoreCopy(&store[index], value, &gcProxy, DS_KIND_LIST, this);
}

void CDS_List::Delete(int32_t index) {
  if (index < 0 || index >= count) return;
  RValue_Free(&store[index]);
  for (int32_t i = index; i < count - 1; ++i) store[i] = store[i + 1];
  Ds_SetZero(&store[count - 1]);
  --count;
}

RValue* CDS_List::GetItem(int32_t index) { return index >= 0 && index < count ? &store[index] : nullptr; }

int32_t CDS_List::FindIndex(const RValue* value) const {
  for (int32_t i = 0; i < count; ++i)
    if (Ds_Equal(&store[i], value)) return i;
  return -1;
}

void CDS_List::ReleaseAll() {
  for (int32_t i = 0; i < capacity; ++i) Ds_ReleaseToUndefined(&store[i]);
  count = 0;
}

void CDS_List::Clear() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  if (clearing) return;  // reached again through a cycle of marks
  clearing = true;
  try {
    for (int32_t i = 0; i < count; ++i) Ds_DestroyMarked(&store[i]);
  } catch (...) {
    clearing = false;
    throw;
  }
  clearing = false;
  ReleaseAll();
  Ds_DetachProxy(&gcProxy);
}

namespace {
struct ListSortContext {
  const RValue* store;
  int direction;
};
int CompareListSlots(int32_t a, int32_t b, void* context) {
  auto* c = static_cast<ListSortContext*>(context);
  return Ds_Compare(&c->store[a], &c->store[b]) * c->direction;
}
}  // namespace

void CDS_List::Sort(bool ascending) {
  if (count < 2) return;
  // Sort a permutation first: the values move only once it is complete.
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  ListSortContext context{store, ascending ? 1 : -1};
  Ds_SortIndices(order.data(), count, CompareListSlots, &context);
  std::vector<RValue> moved(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) moved[static_cast<size_t>(i)] = store[order[static_cast<size_t>(i)]];
  for (int32_t i = 0; i < count; ++i) store[i] = moved[static_cast<size_t>(i)];
}

void CDS_List::Shuffle() {
  DsRandomIntFn random = Ds_RandomInt();
  if (random == nullptr || count <= 0) return;
  const int64_t swaps = static_cast<int64_t>(count) * 8;
  for (int64_t n = 0; n < swaps; ++n) {
    const uint32_t i = random(count) % static_cast<uint32_t>(count);
    const uint32_t j = random(count) % static_cast<uint32_t>(count);
    const RValue t = store[i];
    store[i] = store[j];
    store[j] = t;
  }
}

void CDS_List::Copy(const CDS_List* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  ReleaseAll();
  store = Ds_ResizeStore(store, source->capacity);
  capacity = source->capacity;
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_LIST, this);
  for (int32_t i = 0; i < capacity; ++i) {
    Ds_SetZero(&store[i]);
    Ds_StoreCopy(&store[i], &source->store[i], &gcProxy, DS_KIND_LIST, this);
  }
  count = source->count;
}
