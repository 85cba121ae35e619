// The ds_list_* and ds_map_* built-ins. Every map built-in holds "DsMutex"
// from before it reads its first argument until it returns, because maps are
// also made and filled outside scripts (asynchronous events, JSON).
#include <mutex>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/variables.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/ds_builtins/ds_builtins_internal.h"

using namespace dsb;

namespace {
using Lock = std::lock_guard<Mutex>;

// list and map destroy: an emptied slot below the handed-out length does
// nothing, a handle outside it is an error.
template <typename T>
bool InsideHandedOut(const DsHandleTable<T>& table, int32_t handle) {
  return handle >= 0 && handle < table.used;
}
}  // namespace

// --- Lists ---------------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsListCreate) {
  Lock lock(Ds_Mutex());
  SetReal(result, Ds_Tables().lists.Create(new CDS_List()));
}

ZQ_BUILTIN(F_DsListDestroy) {
  Args<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (!InsideHandedOut(Ds_Tables().lists, handle)) {
    ReportBadHandle();
    return;
  }
  DsList_DestroyIndex(handle);
}

ZQ_BUILTIN(F_DsListClear) {
  Args<1> a(args, argc);
  if (CDS_List* list = ListArg(a.get(), 0)) list->Clear();
}

ZQ_BUILTIN(F_DsListCopy) {
  Args<2> a(args, argc);
  CDS_List* dest = ListArg(a.get(), 0);
  if (dest == nullptr) return;
  CDS_List* source = ListArg(a.get(), 1);
  if (source == nullptr) return;
  dest->Copy(source);
}

ZQ_BUILTIN(F_DsListSize) {
  Args<1> a(args, argc);
  if (CDS_List* list = ListArg(a.get(), 0)) SetReal(result, list->Size());
}

ZQ_BUILTIN(F_DsListEmpty) {
  Args<1> a(args, argc);
  if (CDS_List* list = ListArg(a.get(), 0)) SetReal(result, list->Size() == 0 ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsListAdd) {
  if (argc < 2) {
    ReportBadHandle();
    return;
  }
  CDS_List* list = ListArg(args, 0);
  if (list == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) list->Add(&args[i]);
}

namespace {
// ds_list_insert and ds_list_replace: list, position, value.
void PlaceAt(int32_t argc, RValue* args, void (CDS_List::*place)(int32_t, const RValue*)) {
  Args<3> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  const int32_t pos = Arg_GetInt32(a.get(), 1);
  (list->*place)(pos, a + 2);
}
}  // namespace

ZQ_BUILTIN(F_DsListInsert) { PlaceAt(argc, args, &CDS_List::Insert); }
ZQ_BUILTIN(F_DsListReplace) { PlaceAt(argc, args, &CDS_List::Replace); }

ZQ_BUILTIN(F_DsListDelete) {
  Args<2> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  list->Delete(Arg_GetInt32(a.get(), 1));
}

ZQ_BUILTIN(F_DsListFindIndex) {
  Args<2> a(args, argc);
  if (CDS_List* list = ListArg(a.get(), 0)) SetReal(result, list->FindIndex(a + 1));
}

ZQ_BUILTIN(F_DsListFindValue) {
  Args<2> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  if (RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1))) SetPlainCopy(result, item);
}

void DsList_HasMark(RValue* result, int32_t argc, RValue* args, uint32_t mark) {
  Args<2> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  if (RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1))) SetBool(result, (item->kind & mark) != 0);
}

void DsList_Mark(RValue* result, int32_t argc, RValue* args, uint32_t mark) {
  Args<2> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1));
  if (item == nullptr) {
    SetReal(result, -1.0);
    return;
  }
  item->kind |= mark;
  SetPlainCopy(result, item);
}

ZQ_BUILTIN(F_DsListSort) {
  Args<2> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  list->Sort(Arg_GetBool(a.get(), 1));
}

ZQ_BUILTIN(F_DsListShuffle) {
  Args<1> a(args, argc);
  if (CDS_List* list = ListArg(a.get(), 0)) list->Shuffle();
}

ZQ_BUILTIN(F_DsListSet) {
  Args<3> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  CDS_List* list = Ds_Tables().lists.Get(handle);
  if (list == nullptr) {
    ReportBadHandle();
    return;
  }
  const int32_t pos = Arg_GetInt32(a.get(), 1);
  if (pos < 0) {
    DebugConsole_Printf("LIST %d index is negative (%d)\n", handle, pos);
    return;
  }
  list->Set(pos, a + 2);
}

// post: the result is what the slot held before; pre: the stored value.
void DsList_SetWithResult(RValue* result, int32_t argc, RValue* args, bool post) {
  Args<3> a(args, argc);
  CDS_List* list = ListArg(a.get(), 0);
  if (list == nullptr) return;
  const int32_t pos = Arg_GetInt32(a.get(), 1);
  if (pos < 0) {
    Error_Report("DS_LIST index is negative (%d)\n", pos);
    return;
  }
  if (post) {
    list->Set(pos, a + 2, result);
    ClearMarks(result);
  } else {
    list->Set(pos, a + 2);
    SetPlainCopy(result, a + 2);
  }
}

// --- Maps ------------------------------------------------------------------------------------------

namespace {
// A fixed bucket count that the bucket index can mask: at least 1, and capped
// so that a script cannot ask for gigabytes of empty buckets.
constexpr int32_t kMaxMapBuckets = 1 << 20;
}  // namespace

ZQ_BUILTIN(F_DsMapCreate) {
  Lock lock(Ds_Mutex());
  int32_t buckets = 256;
  if (argc == 1) {
    buckets = Arg_GetInt32(args, 0);
    if (buckets < 1) buckets = 1;
    if (buckets > kMaxMapBuckets) buckets = kMaxMapBuckets;
  }
  SetReal(result, Ds_Tables().maps.Create(new CDS_Map(buckets)));
}

ZQ_BUILTIN(F_DsMapDestroy) {
  Lock lock(Ds_Mutex());
  Args<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (!InsideHandedOut(Ds_Tables().maps, handle)) {
    ReportBadHandle();
    return;
  }
  DsMap_DestroyIndex(handle);
}

ZQ_BUILTIN(F_DsMapClear) {
  Lock lock(Ds_Mutex());
  Args<1> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) map->Clear();
}

ZQ_BUILTIN(F_DsMapCopy) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  CDS_Map* dest = MapArg(a.get(), 0);
  if (dest == nullptr) return;
  CDS_Map* source = MapArg(a.get(), 1);
  if (source == nullptr) return;
  if (source == dest) {
    // The destination's entries go first, so a map copied onto itself ends
    // empty; what its marked values name is not destroyed.
    CDS_Map nothing(1);
    dest->Copy(&nothing);
    return;
  }
  dest->Copy(source);
}

ZQ_BUILTIN(F_DsMapSize) {
  Lock lock(Ds_Mutex());
  Args<1> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) SetReal(result, map->Size());
}

ZQ_BUILTIN(F_DsMapEmpty) {
  Lock lock(Ds_Mutex());
  Args<1> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) SetReal(result, map->IsEmpty() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsMapAdd) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) SetReal(result, map->Add(a + 1, a + 2) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsMapSet) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) map->Set(a + 1, a + 2);
}

ZQ_BUILTIN(F_DsMapSetPre) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  SetPlainCopy(result, a + 2);
  map->Set(a + 1, a + 2);
}

ZQ_BUILTIN(F_DsMapSetPost) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  map->Set(a + 1, a + 2, result);
  ClearMarks(result);
}

namespace {
// The value of ds_map_add_list / ds_map_add_map: a plain number (kind word
// exactly number, so no mark) whose truncation names a live container.
template <typename T>
bool PlainHandleOf(const DsHandleTable<T>& table, const RValue* v) {
  return v->kind == KIND_NUMBER && table.Get(TruncatedHandle(v->val)) != nullptr;
}

}  // namespace

void DsMap_AddMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  const RValue* value = a + 2;
  const bool live = mark == DS_MARK_LIST ? PlainHandleOf(Ds_Tables().lists, value)
                                         : PlainHandleOf(Ds_Tables().maps, value);
  if (!live) {
    Error_Report(mark == DS_MARK_LIST ? "Invalid list index for value" : "Invalid map index for value");
    return;
  }
  RValue marked = *value;
  marked.kind |= mark;
  SetReal(result, map->Add(a + 1, &marked) ? 1.0 : 0.0);
}

void DsMap_ReplaceMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  const int32_t handle = Arg_GetInt32(a.get(), 2);
  if (mark == DS_MARK_LIST) {
    if (Ds_Tables().lists.Get(handle) == nullptr) {
      Error_Report("Invalid list index for value");
      return;
    }
  } else {
    CDS_Map* named = Ds_Tables().maps.Get(handle);
    if (named == map) {
      Error_Report("Unable to use same map for replace");
      return;
    }
    if (named == nullptr) {
      Error_Report("Invalid map index for value");
      return;
    }
  }
  RValue marked = a.get()[2];
  marked.kind = (marked.kind & 0x0fffffffu) | mark;
  SetReal(result, map->Replace(a + 1, &marked) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsMapReplace) {
  Lock lock(Ds_Mutex());
  Args<3> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) SetReal(result, map->Replace(a + 1, a + 2) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsMapDelete) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) map->Delete(a + 1);
}

ZQ_BUILTIN(F_DsMapExists) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  if (CDS_Map* map = MapArg(a.get(), 0)) SetReal(result, map->Exists(a + 1) ? 1.0 : 0.0);
}

void DsMap_ToArray(RValue* result, int32_t argc, RValue* args, bool keys) {
  Lock lock(Ds_Mutex());
  Args<1> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  int32_t next = 0;
  if (argc >= 2) {
    const RValue* given = &args[1];
    if (given->Kind() != KIND_ARRAY) {
      Error_Report("expected array got %s\n", RValue_KindName(given));
      return;
    }
    RValue_Assign(result, given);
    next = result->arr != nullptr ? result->arr->length : 0;
  }
  // Walk the chains themselves: a map read from compact text may hold one key
  // twice, which a walk by key lookups would never get past.
  const ChainedHash& hash = map->hash;
  for (int32_t b = 0; b <= hash.mask; ++b) {
    for (const ChainedHash::Node* n = hash.buckets[b].first; n != nullptr; n = n->next) {
      const DsPair* pair = static_cast<const DsPair*>(n->data);
      RValue item = keys ? pair->key : pair->value;
      item.kind &= KIND_MASK;
      Slot_Write(result, &item, nullptr, next++);
    }
  }
}

ZQ_BUILTIN(F_DsMapFindValue) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  if (DsPair* pair = map->Find(a + 1)) SetPlainCopy(result, &pair->value);
}

void DsMap_HasMark(RValue* result, int32_t argc, RValue* args, uint32_t mark) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  if (DsPair* pair = map->Find(a + 1)) SetBool(result, (pair->value.kind & mark) != 0);
}

void DsMap_FindKey(RValue* result, int32_t argc, RValue* args, DsMapFind which) {
  Lock lock(Ds_Mutex());
  Args<2> a(args, argc);
  CDS_Map* map = MapArg(a.get(), 0);
  if (map == nullptr) return;
  RValue* key = nullptr;
  switch (which) {
    case DsMapFind::First: key = map->FindFirst(); break;
    case DsMapFind::Last: key = map->FindLast(); break;
    case DsMapFind::Next: key = map->FindNext(a + 1); break;
    case DsMapFind::Previous: key = map->FindPrevious(a + 1); break;
  }
  if (key != nullptr) SetPlainCopy(result, key);
}
