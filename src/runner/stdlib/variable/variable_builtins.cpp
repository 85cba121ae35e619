// The variable_* and struct_* built-ins that test, read, write, list, count
// and remove members by name, and their registration.
#include "runner/stdlib/variable/variable_builtins.h"

#include <cstring>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/js_object.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/with.h"
#include "runner/script/world_seam.h"

namespace {

constexpr int32_t kMaxPrototypeDepth = 1024;  // a prototype loop cannot hang a lookup

bool IsGlobal(const ZQObjectBase* object) { return object != nullptr && object == GC_GlobalObject(); }

bool IsBuiltinId(int32_t id) { return id >= 0 && id < VARIABLE_ID_BUILTIN_LIMIT; }

// A built-in variable of the global group (past the instance boundary).
bool IsGlobalBuiltin(int32_t id) { return IsBuiltinId(id) && !BuiltinVariable_IsInstanceVariable(id); }

const char* NameArg(RValue* args, int index) {
  const char* name = Arg_GetString(args, index);
  return name != nullptr ? name : "";
}

void SetUnsetToUndefined(RValue* value) {
  if (value->Kind() == KIND_UNSET) builtin::SetUndefined(value);
}

// Whether a member of id is set on the object: instances and the global
// object by reading (built-ins included), other structs by an own or
// inherited member slot.
bool HasVariable(ZQObjectBase* object, int32_t id) {
  if (object == nullptr || id < 0) return false;
  if (Object_IsInstance(object) || IsGlobal(object)) {
    RValue value;
    const bool read = Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &value, false, false);
    const bool set = read && value.Kind() != KIND_UNSET;
    RValue_Free(&value);
    return set;
  }
  int32_t depth = 0;
  for (ZQObjectBase* p = object; p != nullptr && depth < kMaxPrototypeDepth; p = p->prototype, ++depth) {
    RValue* slot = p->FindSlot(id);
    if (slot != nullptr && slot->Kind() != KIND_UNSET) return true;
  }
  return false;
}

bool Usable(const CInstance* instance) { return instance != nullptr && instance->IsActive(); }

// Every instance an id target names, tested in turn; the first hit wins.
bool AnyTargetHas(CInstance* self, CInstance* other, int32_t targetId, int32_t id) {
  switch (targetId) {
    case TARGET_SELF: return Usable(self) && HasVariable(Self_AsObject(self), id);
    case TARGET_OTHER: return Usable(other) && HasVariable(Self_AsObject(other), id);
    case TARGET_GLOBAL: return HasVariable(GC_GlobalObject(), id);
    case TARGET_ALL: {
      CRoom* room = Room_Current();
      for (CInstance* i = room != nullptr ? room->firstActive : nullptr; i != nullptr; i = i->nextInRoom)
        if (Usable(i) && HasVariable(i, id)) return true;
      return false;
    }
    default: break;
  }
  if (targetId < 0) return false;
  if (targetId < OBJECT_INDEX_LIMIT) {
    CInstance** list = nullptr;
    const int32_t count = With_CollectObjectInstances(targetId, &list);
    bool hit = false;
    for (int32_t k = 1; k <= count && !hit; ++k) hit = Usable(list[k]) && HasVariable(list[k], id);
    MemoryManager::Free(list);
    return hit;
  }
  CInstance* instance = Instance_FindById(targetId);
  return Usable(instance) && HasVariable(instance, id);
}

// Post (old value) or pre (new value) write of a member.
void SetPrePost(RValue* result, CInstance* self, CInstance* other, RValue* args, bool returnOld) {
  const char* name = NameArg(args, 1);
  VariableName_CheckInternal(name);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &args[0]);
  if (target == nullptr) return;
  const int32_t id = VariableName_GetOrCreateId(name);
  if (id < 0) return;
  if (!IsGlobal(target) && !IsBuiltinId(id)) {  // a member, not a built-in variable
    RValue* slot = target->GetOrCreateOwnSlot(id);
    if (returnOld) {
      RValue_Free(result);
      RValue_InitCopy(result, slot);
      SetUnsetToUndefined(result);
    }
    const bool wasUnset = slot->Kind() == KIND_UNSET;
    RValue_Assign(slot, &args[2]);
    if (wasUnset) slot->flags = 7;
    if ((args[2].Kind() == KIND_STRUCT || args[2].Kind() == KIND_ARRAY) && args[2].obj != nullptr)
      GC_RecordReference(target, args[2].obj);
    if (!returnOld) {
      RValue_Free(result);
      RValue_InitCopy(result, slot);
    }
    return;
  }
  if (returnOld) {
    RValue old;
    Variable_GetFromObject(target, id, ARRAY_INDEX_NONE, &old, false, false);
    RValue_Free(result);
    *result = old;  // the read value is owned; it becomes the result
    SetUnsetToUndefined(result);
    Variable_SetOnObject(target, id, ARRAY_INDEX_NONE, &args[2]);
  } else {
    Variable_SetOnObject(target, id, ARRAY_INDEX_NONE, &args[2]);
    RValue_Free(result);
    RValue_InitCopy(result, &args[2]);
  }
}

void RemoveMember(ZQObjectBase* target, const char* name) {
  if (target == nullptr || target->varMap == nullptr) return;
  int32_t id = BuiltinVariable_Find(name);
  MemberMap::Entry* entry = id >= 0 ? MemberMap_Find(target->varMap, id) : nullptr;
  if (entry == nullptr) {
    id = Variable_FindId(name);
    entry = id >= 0 ? MemberMap_Find(target->varMap, id) : nullptr;
  }
  if (entry == nullptr) return;
  RValue* slot = entry->value;
  target->LayoutChanged();
  RValue_Free(slot);
  builtin::SetUndefined(slot);
  SlotPool_Release(slot, nullptr);
  target->varMap->Remove(id);  // runs the map's removal hook, shifts the run back
}

}  // namespace

// --- Shared helpers -----------------------------------------------------------------------------

ZQObjectBase* VariableTarget_Resolve(CInstance* self, CInstance* other, const RValue* target) {
  if (target->Kind() == KIND_STRUCT) return target->obj;
  const int32_t id = RValue_ToInt32(target);
  if (id == TARGET_GLOBAL) return GC_GlobalObject();
  return Self_AsObject(Instance_FirstOfTarget(self, other, id));
}

int32_t VariableName_FindId(const char* name) {
  const int32_t builtin = BuiltinVariable_Find(name);
  return builtin >= 0 ? builtin : Variable_FindId(name);
}

int32_t VariableName_GetOrCreateId(const char* name) {
  const int32_t builtin = BuiltinVariable_Find(name);
  return builtin >= 0 ? builtin : Variable_GetOrCreateId(name);
}

bool VariableName_CheckInternal(const char* name) {
  if (name == nullptr || std::strncmp(name, "@@", 2) != 0) return false;
  Error_Report("illegal to use internal names (names that start with @@)");
  return true;
}

int32_t MemberMap_FindIndex(const MemberMap* map, int32_t id) {
  if (map == nullptr) return -1;
  const MemberMap::Entry* entry = map->Find(id);
  return entry != nullptr ? static_cast<int32_t>(entry - map->entries) : -1;
}

MemberMap::Entry* MemberMap_Find(const MemberMap* map, int32_t id) {
  return map != nullptr ? map->Find(id) : nullptr;
}

// --- Globals ------------------------------------------------------------------------------------

ZQ_BUILTIN(F_VariableGlobalExists) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t id = VariableName_FindId(NameArg(a.get(), 0));
  builtin::SetBool(result, id >= 0 && HasVariable(GC_GlobalObject(), id));
}

ZQ_BUILTIN(F_VariableGlobalGet) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t id = VariableName_FindId(NameArg(a.get(), 0));
  RValue value;
  RValue_InitUnset(&value);
  if (IsGlobalBuiltin(id)) {
    BuiltinVariable_Get(self, id, ARRAY_INDEX_NONE, &value);
  } else if (id >= 0 && !IsBuiltinId(id)) {
    Variable_GetFromObject(GC_GlobalObject(), id, ARRAY_INDEX_NONE, &value, false, false);
  }
  RValue_Free(result);
  *result = value;
  SetUnsetToUndefined(result);
}

ZQ_BUILTIN(F_VariableGlobalSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t id = VariableName_GetOrCreateId(NameArg(a.get(), 0));
  if (id < 0) return;
  if (IsBuiltinId(id)) {
    if (IsGlobalBuiltin(id)) BuiltinVariable_Set(self, id, ARRAY_INDEX_NONE, &a[1]);
    return;
  }
  ZQObjectBase* global = GC_GlobalObject();
  if (global == nullptr) return;
  RValue* slot = global->SlotForId(id);
  const bool wasUnset = slot->Kind() == KIND_UNSET;
  RValue_Assign(slot, &a[1]);
  if (wasUnset) slot->flags = 7;
  if ((a[1].Kind() == KIND_STRUCT || a[1].Kind() == KIND_ARRAY) && a[1].obj != nullptr)
    GC_RecordReference(global, a[1].obj);
}

// --- Instances and structs ----------------------------------------------------------------------

ZQ_BUILTIN(F_VariableInstanceExists) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t id = VariableName_FindId(NameArg(a.get(), 1));
  bool found = false;
  if (id >= 0) {
    if (a[0].Kind() == KIND_STRUCT)
      found = HasVariable(a[0].obj, id);
    else
      found = AnyTargetHas(self, other, RValue_ToInt32(&a[0]), id);
  }
  builtin::SetBool(result, found);
}

ZQ_BUILTIN(F_VariableInstanceGet) {
  builtin::FixedArgs<2> a(args, argc);
  const char* name = NameArg(a.get(), 1);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &a[0]);
  RValue value;
  RValue_InitUnset(&value);
  if (target != nullptr) {
    const int32_t id = VariableName_FindId(name);
    if (id >= 0) Variable_GetFromObject(target, id, ARRAY_INDEX_NONE, &value, false, false);
  }
  RValue_Free(result);
  *result = value;
  SetUnsetToUndefined(result);
}

void Variable_SetByName(CInstance* self, CInstance* other, const RValue* target, const char* name,
                        const RValue* value) {
  if (name == nullptr) name = "";
  VariableName_CheckInternal(name);
  ZQObjectBase* object = VariableTarget_Resolve(self, other, target);
  if (object == nullptr) return;
  const int32_t id = VariableName_GetOrCreateId(name);
  if (id >= 0) Variable_SetOnObject(object, id, ARRAY_INDEX_NONE, value);
}

ZQ_BUILTIN(F_VariableInstanceSet) {
  builtin::FixedArgs<3> a(args, argc);
  Variable_SetByName(self, other, &a[0], NameArg(a.get(), 1), &a[2]);
}

ZQ_BUILTIN(F_VariableStructSetPre) {
  builtin::FixedArgs<3> a(args, argc);
  SetPrePost(result, self, other, a.get(), false);
}

ZQ_BUILTIN(F_VariableStructSetPost) {
  builtin::FixedArgs<3> a(args, argc);
  SetPrePost(result, self, other, a.get(), true);
}

ZQ_BUILTIN(F_VariableInstanceGetNames) {
  builtin::FixedArgs<1> a(args, argc);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &a[0]);
  RefDynamicArrayOfRValue* names = Array_Create();
  RValue_Free(result);
  result->v64 = 0;
  result->arr = names;
  result->flags = 0;
  result->kind = KIND_ARRAY;
  const MemberMap* map = target != nullptr ? target->varMap : nullptr;
  if (map == nullptr || map->entries == nullptr) return;
  for (int32_t i = 0; i < map->size; ++i) {
    const MemberMap::Entry& entry = map->entries[i];
    if (entry.hash <= 0) continue;
    const char* name = Variable_GetName(entry.key);
    if (name == nullptr || std::strncmp(name, "<u", 2) == 0) continue;
    const int32_t at = names->length;
    Array_Resize(names, at + 1);
    RValue_InitString(&names->elements[at], name);
  }
}

ZQ_BUILTIN(F_VariableInstanceNamesCount) {
  builtin::FixedArgs<1> a(args, argc);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &a[0]);
  double count = -1.0;
  if (target != nullptr) count = target->varMap != nullptr ? target->varMap->used : 0;
  builtin::SetReal(result, count);
}

void Variable_RemoveByName(CInstance* self, CInstance* other, const RValue* target, const char* name) {
  RemoveMember(VariableTarget_Resolve(self, other, target), name != nullptr ? name : "");
}

ZQ_BUILTIN(F_VariableStructRemove) {
  builtin::FixedArgs<2> a(args, argc);
  Variable_RemoveByName(self, other, &a[0], NameArg(a.get(), 1));
}

ZQ_BUILTIN(F_VariableGetHash) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, VariableName_GetOrCreateId(NameArg(a.get(), 0)));
}

ZQ_BUILTIN(F_StructGetFromHash) {
  builtin::FixedArgs<2> a(args, argc);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &a[0]);
  const int32_t id = RValue_ToInt32(&a[1]);
  if (target == nullptr) return;
  RValue value;
  if (Variable_GetFromObject(target, id, ARRAY_INDEX_NONE, &value, false, false) && value.Kind() != KIND_UNSET) {
    RValue_Free(result);
    *result = value;
  } else {
    RValue_Free(&value);
  }
}

ZQ_BUILTIN(F_StructSetFromHash) {
  builtin::FixedArgs<3> a(args, argc);
  ZQObjectBase* target = VariableTarget_Resolve(self, other, &a[0]);
  const int32_t id = RValue_ToInt32(&a[1]);
  if (target != nullptr && id >= 0) Variable_SetOnObject(target, id, ARRAY_INDEX_NONE, &a[2]);
}

// --- Registration -------------------------------------------------------------------------------

namespace {
const BuiltinDef kVariableFunctions[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_exists", F_VariableInstanceExists, 2},
    {"variable_struct_get", F_VariableInstanceGet, 2},
    {"variable_struct_set", F_VariableInstanceSet, 3},
    {"variable_struct_set_pre", F_VariableStructSetPre, 3},
    {"variable_struct_set_post", F_VariableStructSetPost, 3},
    {"variable_struct_get_names", F_VariableInstanceGetNames, 1},
    {"variable_struct_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_remove", F_VariableStructRemove, 2},
    {"variable_clone", F_VariableClone, -1},
    {"variable_get_hash", F_VariableGetHash, 1},
    {"struct_exists", F_VariableInstanceExists, 2},
    {"struct_get", F_VariableInstanceGet, 2},
    {"struct_get_from_hash", F_StructGetFromHash, 2},
    {"struct_set", F_VariableInstanceSet, 3},
    {"struct_set_from_hash", F_StructSetFromHash, 3},
    {"struct_get_names", F_VariableInstanceGetNames, 1},
    {"struct_names_count", F_VariableInstanceNamesCount, 1},
    {"struct_remove", F_VariableStructRemove, 2},
    {"struct_foreach", F_StructForeach, 2},
    {"static_get", F_StaticGet, 1},
    {"static_set", F_StaticSet, 2},
};
}  // namespace

void Register_VariableFunctions() { Builtin_RegisterTable(kVariableFunctions); }
