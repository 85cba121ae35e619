// The shared frame of the ds_* built-ins (handle lookups, plain copies), the
// family-wide built-ins ds_exists and ds_set_precision, and the table and
// extension services.
#include <cmath>
#include <mutex>

#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/ds_builtins/ds_builtins_internal.h"

namespace dsb {

void SetPlainCopy(RValue* result, const RValue* stored) {
  RValue plain = *stored;
  plain.kind &= KIND_MASK;
  RValue_Assign(result, &plain);
}

void ReportBadHandle() { Error_Report("Data structure with index does not exist."); }

int32_t TruncatedHandle(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return -1;  // also NaN
  return static_cast<int32_t>(d);
}

namespace {
template <typename T>
T* Lookup(const DsHandleTable<T>& table, RValue* args, int index) {
  const int32_t handle = Arg_GetInt32(args, index);
  // Slots past the ones handed out are empty, so Get also answers for them.
  T* container = table.Get(handle);
  if (container == nullptr) ReportBadHandle();
  return container;
}
}  // namespace

CDS_List* ListArg(RValue* args, int index) { return Lookup(Ds_Tables().lists, args, index); }
CDS_Map* MapArg(RValue* args, int index) { return Lookup(Ds_Tables().maps, args, index); }
CDS_Grid* GridArg(RValue* args, int index) { return Lookup(Ds_Tables().grids, args, index); }
CDS_Stack* StackArg(RValue* args, int index) { return Lookup(Ds_Tables().stacks, args, index); }
CDS_Queue* QueueArg(RValue* args, int index) { return Lookup(Ds_Tables().queues, args, index); }
CDS_Priority* PriorityArg(RValue* args, int index) { return Lookup(Ds_Tables().priorities, args, index); }

}  // namespace dsb

using namespace dsb;

// --- Family-wide built-ins ---------------------------------------------------------------------

ZQ_BUILTIN(F_DsSetPrecision) {
  Args<1> a(args, argc);
  Ds_SetPrecisionValue(Arg_GetReal(a.get(), 0));
}

ZQ_BUILTIN(F_DsExists) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  Args<2> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  const int32_t kind = Arg_GetInt32(a.get(), 1);
  const DsHandleTables& t = Ds_Tables();
  bool live = false;
  switch (kind) {
    case DS_KIND_MAP: live = t.maps.Get(handle) != nullptr; break;
    case DS_KIND_LIST: live = t.lists.Get(handle) != nullptr; break;
    case DS_KIND_STACK: live = t.stacks.Get(handle) != nullptr; break;
    case DS_KIND_QUEUE: live = t.queues.Get(handle) != nullptr; break;
    case DS_KIND_GRID: live = t.grids.Get(handle) != nullptr; break;
    case DS_KIND_PRIORITY: live = t.priorities.Get(handle) != nullptr; break;
    default: break;
  }
  SetReal(result, live ? 1.0 : 0.0);
}

// --- Table services ------------------------------------------------------------------------------

CDS_List* DsList_Get(int32_t handle) { return DSList_Get(handle); }

int32_t DsList_ReserveSlot() { return Ds_Tables().lists.Create(nullptr); }

int32_t DsMap_ReserveSlot() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  return Ds_Tables().maps.Create(nullptr);
}

namespace {
template <typename T>
int32_t CountLive(const DsHandleTable<T>& table, int32_t* highest, int32_t* length) {
  int32_t count = 0;
  int32_t top = -1;
  for (int32_t h = 0; h < table.used; ++h) {
    if (table.slots[h] == nullptr) continue;
    ++count;
    top = h;
  }
  if (highest != nullptr) *highest = top;
  if (length != nullptr) *length = table.used;
  return count;
}
}  // namespace

int32_t DsGrid_Count(int32_t* highest, int32_t* length) { return CountLive(Ds_Tables().grids, highest, length); }
int32_t DsList_Count(int32_t* highest, int32_t* length) { return CountLive(Ds_Tables().lists, highest, length); }
int32_t DsMap_Count(int32_t* highest, int32_t* length) { return CountLive(Ds_Tables().maps, highest, length); }
int32_t DsPriority_Count(int32_t* highest, int32_t* length) {
  return CountLive(Ds_Tables().priorities, highest, length);
}
int32_t DsQueue_Count(int32_t* highest, int32_t* length) { return CountLive(Ds_Tables().queues, highest, length); }
int32_t DsStack_Count(int32_t* highest, int32_t* length) { return CountLive(Ds_Tables().stacks, highest, length); }

bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* m = Ds_Tables().maps.Get(map);
  if (m == nullptr) {
    Error_Report("Data structure with index %d, does not exist", map);
    return false;
  }
  return m->Add(key, value);
}

// --- Extension services ------------------------------------------------------------------------------
// The map handles come from native code: a handle that names no map gives
// false (or nothing) rather than a write through a dangling slot.

namespace {
bool AddToMap(int32_t map, const char* key, const RValue* value) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* m = Ds_Tables().maps.Get(map);
  if (m == nullptr || key == nullptr) return false;
  RValue k;
  RValue_InitString(&k, key);
  const bool added = m->Add(&k, value);
  RValue_Free(&k);
  return added;
}
}  // namespace

bool DsMap_AddReal(int32_t map, const char* key, double value) {
  RValue v;
  RValue_InitReal(&v, value);
  return AddToMap(map, key, &v);
}

bool DsMap_AddString(int32_t map, const char* key, const char* value) {
  RValue v;
  RValue_InitString(&v, value);
  const bool added = AddToMap(map, key, &v);
  RValue_Free(&v);
  return added;
}

bool DsMap_AddInt64(int32_t map, const char* key, int64_t value) {
  RValue v;
  RValue_InitInt64(&v, value);
  return AddToMap(map, key, &v);
}

int32_t DsList_Create() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  return Ds_Tables().lists.Create(new CDS_List());
}

void DsMap_AddList(int32_t map, const char* key, int32_t list) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* m = Ds_Tables().maps.Get(map);
  if (m == nullptr) {
    ReportBadHandle();
    return;
  }
  if (Ds_Tables().lists.Get(list) == nullptr) {
    Error_Report("Invalid list index for value");
    return;
  }
  if (key == nullptr) return;
  RValue k, v;
  RValue_InitString(&k, key);
  RValue_InitReal(&v, list);
  v.kind |= DS_MARK_LIST;
  m->Add(&k, &v);
  RValue_Free(&k);
}

void DsList_AddMap(int32_t list, int32_t map) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_List* l = Ds_Tables().lists.Get(list);
  if (l == nullptr) {
    ReportBadHandle();
    return;
  }
  RValue v;
  RValue_InitReal(&v, map);
  v.kind |= DS_MARK_MAP;
  l->Add(&v);
}

void DsMap_Clear(int32_t map) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* m = Ds_Tables().maps.Get(map);
  if (m == nullptr) {
    ReportBadHandle();
    return;
  }
  m->Clear();
}

void DsList_Clear(int32_t list) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_List* l = Ds_Tables().lists.Get(list);
  if (l == nullptr) {
    ReportBadHandle();
    return;
  }
  l->Clear();
}

void DsList_AddInt64(int32_t list, int64_t value) {
  CDS_List* l = Ds_Tables().lists.Get(list);
  if (l == nullptr) {
    ReportBadHandle();
    return;
  }
  RValue v;
  RValue_InitInt64(&v, value);
  l->Add(&v);
}

// --- keyboard_check for compiled code -------------------------------------------------------------

namespace {
DsKeyDownFn g_keyDown = nullptr;
bool KeyDown(int32_t key) { return g_keyDown != nullptr && g_keyDown(key); }
}  // namespace

void Keyboard_SetKeyDownQuery(DsKeyDownFn fn) { g_keyDown = fn; }

bool Keyboard_Check(int32_t key) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (int32_t k = 0; k <= 255 && !any; ++k) any = KeyDown(k);
    return key == 0 ? !any : any;
  }
  if (key < 0 || key > 255) return false;
  return KeyDown(key);
}
