// The handle tables through which scripts address their containers, one per
// container kind, and the lock "DsMutex" that guards them. The containers'
// nested destruction looks children up here.
#pragma once

#include <cstdint>

#include "runner/core/mutex.h"
#include "runner/script/rvalue.h"

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;
class CDS_Grid;

// An array of container pointers indexed by handle; an empty slot is null.
template <typename T>
struct DsHandleTable {
  T** slots = nullptr;
  int32_t used = 0;    // handles below this have been given out
  int32_t length = 0;  // allocated slots

  // Takes the first empty slot below `used`; when there is none, `used` rises
  // by one (the array growing by 16 when full). Returns the handle.
  int32_t Create(T* container) {
    for (int32_t i = 0; i < used; ++i) {
      if (slots[i] == nullptr) {
        slots[i] = container;
        return i;
      }
    }
    if (used == length) Grow();
    slots[used] = container;
    return used++;
  }
  // The container of a handle, or null (outside the table or an empty slot).
  T* Get(int32_t handle) const { return Inside(handle) ? slots[handle] : nullptr; }
  bool Inside(int32_t handle) const { return handle >= 0 && handle < length; }
  // Empties the slot and returns what it held; the caller destroys it.
  T* Take(int32_t handle) {
    if (!Inside(handle)) return nullptr;
    T* c = slots[handle];
    slots[handle] = nullptr;
    return c;
  }
  // Frees the array itself (the containers must be gone).
  void ReleaseArray();

 private:
  void Grow();
};

struct DsHandleTables {
  DsHandleTable<CDS_Map> maps;
  DsHandleTable<CDS_List> lists;
  DsHandleTable<CDS_Stack> stacks;
  DsHandleTable<CDS_Queue> queues;
  DsHandleTable<CDS_Priority> priorities;
  DsHandleTable<CDS_Grid> grids;
};
DsHandleTables& Ds_Tables();

// "DsMutex": re-entrant, made on first use.
Mutex& Ds_Mutex();
void DsMutex_Lock();
void DsMutex_Unlock();

CDS_Map* DsMap_Get(int32_t handle);  // under the lock; null outside or empty
// The list of a script index; an index outside the table or naming an empty
// slot reports "Data structure with index does not exist." and gives null.
CDS_List* DSList_Get(int32_t index);
CDS_Grid** DsGrid_GetTable(int32_t* length);
CDS_Priority** DsPriority_GetTable(int32_t* length);
CDS_Queue** DsQueue_GetTable(int32_t* length);
CDS_Stack** DsStack_GetTable(int32_t* length);

// Bodies of ds_map_destroy / ds_list_destroy: destroy the container of the
// handle and empty its slot; a handle outside the table reports
// "Data structure with index does not exist.".
void DsMap_DestroyIndex(int32_t handle);
void DsList_DestroyIndex(int32_t handle);
// Destroys every container of all six tables (game restart).
void DsMap_DestroyAll();
// DsMap_DestroyAll, then frees the table arrays (shut-down and tests).
void Ds_ResetTables();

// Nested destruction of one slot of a list or map being cleared: when its kind
// word carries a map or list mark and the handle names a container, that
// container is destroyed and its slot emptied. A container whose own clear is
// under way is never destroyed from inside it, and a destroyed container
// leaves its table before its destructor runs, so containers that mark each
// other in a cycle are destroyed once.
void Ds_DestroyMarked(const RValue* slot);
