#include "runner/stdlib/ds/ds_handles.h"

#include <mutex>

#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"

template <typename T>
void DsHandleTable<T>::Grow() {
  const int32_t grown = length + 16;
  slots = static_cast<T**>(MemoryManager::ReAlloc(slots, sizeof(T*) * static_cast<size_t>(grown)));
  length = grown;
}

template <typename T>
void DsHandleTable<T>::ReleaseArray() {
  MemoryManager::Free(slots);
  slots = nullptr;
  used = length = 0;
}

template struct DsHandleTable<CDS_Map>;
template struct DsHandleTable<CDS_List>;
template struct DsHandleTable<CDS_Stack>;
template struct DsHandleTable<CDS_Queue>;
template struct DsHandleTable<CDS_Priority>;
template struct DsHandleTable<CDS_Grid>;

DsHandleTables& Ds_Tables() {
  static DsHandleTables tables;
  return tables;
}

Mutex& Ds_Mutex() {
  static Mutex mutex("DsMutex");
  return mutex;
}
void DsMutex_Lock() { Ds_Mutex().Lock(); }
void DsMutex_Unlock() { Ds_Mutex().Unlock(); }

CDS_Map* DsMap_Get(int32_t handle) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  return Ds_Tables().maps.Get(handle);
}

CDS_List* DSList_Get(int32_t index) {
  CDS_List* list;
  {
    std::lock_guard<Mutex> lock(Ds_Mutex());
    list = Ds_Tables().lists.Get(index);
  }
  if (list == nullptr) Error_Report("Data structure with index does not exist.");
  return list;
}

CDS_Grid** DsGrid_GetTable(int32_t* length) {
  *length = Ds_Tables().grids.length;
  return Ds_Tables().grids.slots;
}
CDS_Priority** DsPriority_GetTable(int32_t* length) {
  *length = Ds_Tables().priorities.length;
  return Ds_Tables().priorities.slots;
}
CDS_Queue** DsQueue_GetTable(int32_t* length) {
  *length = Ds_Tables().queues.length;
  return Ds_Tables().queues.slots;
}
CDS_Stack** DsStack_GetTable(int32_t* length) {
  *length = Ds_Tables().stacks.length;
  return Ds_Tables().stacks.slots;
}

void DsMap_DestroyIndex(int32_t handle) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  DsHandleTable<CDS_Map>& table = Ds_Tables().maps;
  if (!table.Inside(handle)) {
    Error_Report("Data structure with index does not exist.");
    return;
  }
  // Out of the table before its destructor runs: a mark reached again
  // through the cascade then finds an empty slot.
  delete table.Take(handle);
}

void DsList_DestroyIndex(int32_t handle) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  DsHandleTable<CDS_List>& table = Ds_Tables().lists;
  if (!table.Inside(handle)) {
    Error_Report("Data structure with index does not exist.");
    return;
  }
  delete table.Take(handle);
}

namespace {
template <typename T>
void DeleteEvery(DsHandleTable<T>& table) {
  for (int32_t h = 0; h < table.length; ++h) delete table.Take(h);
}

// Destroy generations of the nested destruction, for maps [0] and lists [1].
uint32_t g_destroyCounter = 1;
uint32_t g_destroyGeneration[2] = {1, 1};

// The handle a marked slot names, or -1 when its payload is not a number
// that can be one.
int32_t MarkedHandle(const RValue* slot) {
  switch (slot->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_ToInt32Saturating(slot->val);
    case KIND_INT32:
      return slot->v32;
    case KIND_INT64:
      return slot->v64 >= 0 && slot->v64 <= INT32_MAX ? static_cast<int32_t>(slot->v64) : -1;
    default:
      return -1;
  }
}

template <typename T>
void DestroyChild(DsHandleTable<T>& table, int32_t handle, uint32_t& generation) {
  T* child = table.Get(handle);
  if (child == nullptr || child->clearing) return;
  if (child->destroyStamp >= generation) return;
  ++g_destroyCounter;
  generation = g_destroyCounter;
  child->destroyStamp = g_destroyCounter;
  table.Take(handle);
  delete child;
}
}  // namespace

void DsMap_DestroyAll() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  DsHandleTables& t = Ds_Tables();
  for (int32_t h = 0; h < t.maps.length; ++h) DsMap_DestroyIndex(h);
  for (int32_t h = 0; h < t.lists.length; ++h) DsList_DestroyIndex(h);
  DeleteEvery(t.stacks);
  DeleteEvery(t.queues);
  DeleteEvery(t.grids);
  DeleteEvery(t.priorities);
}

void Ds_ResetTables() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  DsMap_DestroyAll();
  DsHandleTables& t = Ds_Tables();
  t.maps.ReleaseArray();
  t.lists.ReleaseArray();
  t.stacks.ReleaseArray();
  t.queues.ReleaseArray();
  t.priorities.ReleaseArray();
  t.grids.ReleaseArray();
}

void Ds_DestroyMarked(const RValue* slot) {
  const uint32_t marks = slot->kind & (DS_MARK_MAP | DS_MARK_LIST);
  if (marks == 0) return;
  const int32_t handle = MarkedHandle(slot);
  if (handle < 0) return;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  if ((marks & DS_MARK_MAP) != 0)
    DestroyChild(Ds_Tables().maps, handle, g_destroyGeneration[0]);
  else
    DestroyChild(Ds_Tables().lists, handle, g_destroyGeneration[1]);
}
