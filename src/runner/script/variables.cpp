// Variable access by id: slots, objects, targets, globals, and the getters and
// setters of the built-in variables.
#include "runner/script/variables.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/object.h"
#include "runner/script/value_stream.h"
#include "runner/script/variable_names.h"
#include "runner/script/world_seam.h"

namespace {

constexpr int32_t kPropertyTargetSlot = 0;
constexpr int32_t kPropertyGetterSlot = 1;
constexpr int32_t kPropertySetterSlot = 2;
// Prototype chains are short; a longer walk means a cycle.
constexpr int32_t kMaxPrototypeDepth = 4096;
// A saved flag array larger than this is not one this runtime wrote.
constexpr int32_t kMaxSavedFlagCount = 1 << 24;

struct VariableState {
  VariableAccessError error;
  ZQObjectBase* container = nullptr;
  RefDynamicArrayOfRValue* refArray = nullptr;
  RunningSelfFn runningSelf = nullptr;
  RunningStaticsFn runningStatics = nullptr;
  uint8_t* globalFlags = nullptr;
  int32_t globalFlagCount = 0;
  BuiltinVariableGetter getters[BUILTIN_VARIABLE_MAX] = {};
  BuiltinVariableSetter setters[BUILTIN_VARIABLE_MAX] = {};
  int32_t boundary = -1;
};
VariableState g;

// Exceptions unwind through these, so the container and the write-target
// stack are restored on every exit.
class ContainerScope {
 public:
  explicit ContainerScope(ZQObjectBase* object) : saved_(g.container) { g.container = object; }
  ~ContainerScope() { g.container = saved_; }
  ContainerScope(const ContainerScope&) = delete;
  ContainerScope& operator=(const ContainerScope&) = delete;

 private:
  ZQObjectBase* saved_;
};

class TargetScope {
 public:
  explicit TargetScope(ZQObjectBase* object) { GC_PushTarget(object); }
  ~TargetScope() { GC_PopTargets(1); }
  TargetScope(const TargetScope&) = delete;
  TargetScope& operator=(const TargetScope&) = delete;
};

bool IsProperty(const RValue* v) {
  return v->Kind() == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_PROPERTY;
}

bool IsNumberLike(uint32_t kind) {
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL || kind == KIND_REF;
}

void SetUnset(RValue* v) {
  RValue_Free(v);
  v->v64 = 0;
  v->kind = KIND_UNSET;
}

void SetNumber(RValue* v, double d) {
  RValue_Free(v);
  RValue_InitReal(v, d);
}

ZQObjectBase* BarrierContainer(ZQObjectBase* preferred) {
  return preferred != nullptr ? preferred : GC_GlobalObject();
}

// The slot becomes a new empty array of the current owner (refs 1).
void MakeEmptyArray(RValue* slot, ZQObjectBase* container) {
  RValue_Free(slot);
  RefDynamicArrayOfRValue* array = Array_Create();
  array->owner = ArrayOwner_Get();
  slot->v64 = 0;
  slot->arr = array;
  slot->kind = KIND_ARRAY;
  GC_RecordReference(container, array);
}

void SetIndexError(int32_t index, int32_t length) {
  g.error.indexError = true;
  g.error.badIndex = index;
  g.error.length = length;
  g.error.word2 = 0;
  g.error.word3 = -1;
}

ZQObjectBase* PropertyPart(const RValue* property, int32_t slotId) {
  const RValue* part = property->obj->FindSlot(slotId);
  if (part == nullptr || part->Kind() != KIND_PTR) return nullptr;
  return static_cast<ZQObjectBase*>(part->ptr);
}

void* PropertyFunction(const RValue* property, int32_t slotId) {
  const RValue* part = property->obj->FindSlot(slotId);
  return part != nullptr && part->Kind() == KIND_PTR ? part->ptr : nullptr;
}

// The object a property runs on: its own target, else the caller's self.
ZQObjectBase* PropertySelf(const RValue* property, ZQObjectBase* self) {
  ZQObjectBase* target = PropertyPart(property, kPropertyTargetSlot);
  if (target == nullptr) target = self;
  if (target == nullptr) Error_Report("Dynamically bound property called with NULL self");
  return target;
}

// The getter gets the access's index, so a property that is no array can
// refuse an indexed read.
bool CallPropertyGetter(RValue* out, const RValue* property, ZQObjectBase* self, int32_t index) {
  auto getter = reinterpret_cast<NativeGetter>(PropertyFunction(property, kPropertyGetterSlot));
  if (getter == nullptr) {
    Error_Report("Unable to get property");
    return false;
  }
  ZQObjectBase* target = PropertySelf(property, self);
  if (target == nullptr) return false;
  RValue_Free(out);
  RValue_InitUndefined(out);
  Property_CallGetter(getter, target, index, out);
  const uint32_t kind = out->Kind();
  if ((kind == KIND_ARRAY || kind == KIND_STRUCT || kind == KIND_ACCESSOR) && out->obj != nullptr)
    GC_RecordReference(GC_TopTarget(), out->obj);
  return true;
}

// The own slot of id, without creating it.
RValue* OwnSlot(ZQObjectBase* object, int32_t id) {
  if (object->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < object->slotCapacity)
    return object->slots + id;
  return object->FindSlot(id);
}

bool IsGone(const CInstance* instance) { return (instance->m_Instflags & INSTANCE_GONE_MASK) != 0; }

CInstance* FirstActiveInRoom() {
  CRoom* room = Room_Current();
  if (room == nullptr) return nullptr;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i->IsActive()) return i;
  return nullptr;
}

// The instance of an id that lookups by id accept (not destroyed, not
// waiting for a deferred destroy), or null.
CInstance* LiveInstanceById(int32_t id) {
  CInstance* instance = Instance_FindById(id);
  return instance != nullptr && !IsGone(instance) ? instance : nullptr;
}

const char* ObjectNameOrNull(int32_t index) {
  const CObject* object = Object_Get(index);
  return object != nullptr && object->name != nullptr ? object->name : "(null)";
}

int32_t RunningSelfId() {
  ZQObjectBase* self = g.runningSelf != nullptr ? g.runningSelf() : nullptr;
  return Object_IsInstance(self) ? static_cast<CInstance*>(self)->id : TARGET_SELF;
}

// The reporting readers' message for a failed read through a target id.
void ReportGetFailure(int32_t targetId, int32_t id, int32_t index) {
  if (g.error.indexError) {
    Error_Report("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", g.error.badIndex, g.error.length, targetId,
                 id, id, index);
  } else if (g.error.notFound) {
    Error_Report("Unable to find any instance for object index '%d' name '%s'", targetId, Object_GetName(targetId));
  } else {
    Error_Report("Variable Get %d (%d, %d)", targetId == TARGET_SELF ? RunningSelfId() : targetId, id, index);
  }
}

// Visits every active instance of an object index (its list, then the
// pending lists where the instance's object or an ancestor matches), each
// once. Returns whether any instance matched, active or not, in the pending
// lists or any active one in the object's list.
template <typename Visit>
bool ForEachObjectInstance(int32_t objectIndex, bool withDeactivatedList, Visit visit) {
  CObject* object = Object_Get(objectIndex);
  bool matched = false;
  const uint64_t stamp = Instance_NewVisitStamp();
  if (object != nullptr) {
    // By position, re-reading the count: a visit may change the list.
    for (int32_t i = 0; i < object->instances.count; ++i) {
      CInstance* instance = object->instances.items[i];
      if (instance->withStamp == stamp) continue;
      instance->withStamp = stamp;
      if (!instance->IsActive()) continue;
      matched = true;
      visit(instance);
    }
  }
  InstanceList* lists[2] = {&PendingInstances_Changed(),
                            withDeactivatedList ? &PendingInstances_Deactivated() : nullptr};
  for (InstanceList* list : lists) {
    if (list == nullptr) continue;
    for (int32_t i = 0; i < list->count; ++i) {
      CInstance* instance = list->items[i];
      if (!Object_IsOrDescends(instance->objectRecord, objectIndex)) continue;
      matched = true;
      if (instance->withStamp == stamp) continue;
      instance->withStamp = stamp;
      if (instance->IsActive()) visit(instance);
    }
  }
  return matched;
}

// The member slot of id on the object, made when missing (ids inside a direct
// array use it).
RValue* SlotForWrite(ZQObjectBase* object, int32_t id) { return object->SlotForId(id); }

void WriteMemberDirect(ZQObjectBase* object, int32_t id, int32_t index, const RValue* value) {
  TargetScope target(object);
  Slot_Write(SlotForWrite(object, id), value, object, index);
}

}  // namespace

// --- Error state and lookups -------------------------------------------------------------

VariableAccessError& Variable_ErrorState() { return g.error; }
void Variable_ClearErrorState() { g.error = VariableAccessError{}; }
ZQObjectBase* Variable_CurrentContainer() { return g.container; }
void Variable_SetCurrentContainer(ZQObjectBase* container) { g.container = container; }
RefDynamicArrayOfRValue* Variable_CurrentRefArray() { return g.refArray; }
void Variable_SetCurrentRefArray(RefDynamicArrayOfRValue* array) { g.refArray = array; }
void Variable_SetRunningSelfLookup(RunningSelfFn fn) { g.runningSelf = fn; }
void Variable_SetRunningStaticsLookup(RunningStaticsFn fn) { g.runningStatics = fn; }

// --- Slots -----------------------------------------------------------------------------------

bool Slot_Read(RValue* out, RValue* slot, ZQObjectBase* self, int32_t index, bool forWrite, bool grow) {
  if (slot->Kind() != KIND_ARRAY && index != ARRAY_INDEX_NONE) {
    if (forWrite) {
      MakeEmptyArray(slot, BarrierContainer(g.container));
    } else if (!IsProperty(slot)) {
      Error_Report("trying to index a variable which is not an array");
      return false;
    }
  }

  if (slot->Kind() == KIND_ARRAY) {
    RefDynamicArrayOfRValue* array = slot->arr;
    if (array != nullptr && array->owner == 0) array->owner = ArrayOwner_Get();
    if (index == ARRAY_INDEX_NONE) {
      RValue_Assign(out, slot);
      return true;
    }
    if (index >= 0 && array != nullptr) {
      if (forWrite && grow) {
        // Another owner's array is cloned before it can grow: growing first
        // would lengthen the array its other holders see.
        if (Array_CopyOnWriteEnabled() && array->owner != ArrayOwner_Get()) {
          array = Array_Clone(array, ArrayOwner_Get(), 0, array->length);
          slot->arr = array;
          GC_RecordReference(BarrierContainer(g.container), array);
        }
        if (index >= array->length && index < INT32_MAX) Array_Resize(array, index + 1);
      }
      if (index < array->length) {
        RValue* element = &array->elements[index];
        if (!forWrite) {
          g.refArray = nullptr;
          if (IsProperty(element)) return CallPropertyGetter(out, element, self, index);
          RValue_Assign(out, element);
          return true;
        }
        if (element->Kind() != KIND_ARRAY) MakeEmptyArray(element, array);
        RValue_Free(out);
        out->v64 = 0;
        out->ptr = element;
        out->flags = 0;
        out->kind = KIND_PTR;
        g.refArray = array;
        return true;
      }
    }
    SetIndexError(index, array != nullptr ? array->length : 0);
    SetNumber(out, 0.0);
    return false;
  }

  if (IsProperty(slot)) return CallPropertyGetter(out, slot, self, index);
  RValue_Assign(out, slot);
  return true;
}

void Slot_Assign(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index) {
  if (IsProperty(slot)) {
    auto setter = reinterpret_cast<NativeSetter>(PropertyFunction(slot, kPropertySetterSlot));
    if (setter == nullptr) {
      Error_Report("Unable to set property");
      return;
    }
    ZQObjectBase* target = PropertySelf(slot, self);
    if (target == nullptr) return;
    // The property's own value can be what is assigned; the setter sees a
    // stable copy.
    RValue copy;
    RValue_InitUnset(&copy);
    RValue_InitCopy(&copy, value);
    try {
      Property_CallSetter(setter, target, index, &copy);
    } catch (...) {
      RValue_Free(&copy);
      throw;
    }
    RValue_Free(&copy);
    return;
  }
  if (slot != value) RValue_Assign(slot, value);
}

void Slot_WriteArrayElement(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index) {
  if (slot->Kind() != KIND_ARRAY || slot->arr == nullptr) {
    Slot_Write(slot, value, self, index);
    return;
  }
  RefDynamicArrayOfRValue* array = slot->arr;
  if (array->owner == 0) array->owner = ArrayOwner_Get();
  if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0) {
    Error_Report("Unable to write to immutable array");
    return;
  }
  if (index >= array->length) {
    if (index == INT32_MAX) {
      // One past the largest length an array can have.
      SetIndexError(index, array->length);
      return;
    }
    const RValue* oldStart = array->elements;
    const RValue* oldEnd = oldStart + array->length;
    const bool inside = value >= oldStart && value < oldEnd;
    const ptrdiff_t offset = inside ? value - oldStart : 0;
    Array_Resize(array, index + 1);
    if (inside) value = array->elements + offset;
  }
  if (index < 0) {
    SetIndexError(index, array->length);
    return;
  }
  TargetScope target(array);
  Slot_Assign(&array->elements[index], value, self, index);
}

void Slot_Write(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index) {
  if ((index == ARRAY_INDEX_NONE && slot->Kind() != KIND_ARRAY) || IsProperty(slot)) {
    Slot_Assign(slot, value, self, index);
    return;
  }
  if (index == ARRAY_INDEX_NONE) {
    if (value->Kind() == KIND_ARRAY && value->arr != nullptr && value->arr->owner == 0)
      value->arr->owner = ArrayOwner_Get();
    RValue_Assign(slot, value);
    return;
  }
  if (slot->Kind() != KIND_ARRAY || slot->arr == nullptr) {
    // A value written into the slot's own old payload is copied out first.
    RValue keep;
    RValue_InitUnset(&keep);
    RValue_InitCopy(&keep, value);
    MakeEmptyArray(slot, BarrierContainer(GC_TopTarget()));
    Slot_WriteArrayElement(slot, &keep, self, index);
    RValue_Free(&keep);
    return;
  }
  RefDynamicArrayOfRValue* array = slot->arr;
  if (Array_CopyOnWriteEnabled() && array->owner != ArrayOwner_Get() && array->refs != 1) {
    // The clone holds its own references to the elements, so a value read
    // from the source array stays valid.
    RefDynamicArrayOfRValue* clone = Array_Clone(array, ArrayOwner_Get(), 0, array->length);
    slot->arr = clone;
    GC_RecordReference(BarrierContainer(GC_TopTarget()), clone);
  }
  Slot_WriteArrayElement(slot, value, self, index);
}

// --- On an object ----------------------------------------------------------------------------

bool Variable_GetFromObject(ZQObjectBase* object, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow) {
  SetUnset(out);
  ZQ_ASSERT(object != nullptr, "the object to read the variable from");
  if (id < VARIABLE_ID_BUILTIN_LIMIT && Object_IsInstance(object) && BuiltinVariable_IsInstanceVariable(id))
    return BuiltinVariable_Get(static_cast<CInstance*>(object), id, index, out);

  ContainerScope scope(object);
  RValue* slot = OwnSlot(object, id);
  if (slot == nullptr) {
    ZQObjectBase* p = object->prototype;
    if (p == nullptr && g.runningStatics != nullptr) p = g.runningStatics();
    for (int32_t depth = 0; p != nullptr && depth < kMaxPrototypeDepth; p = p->prototype, ++depth) {
      slot = OwnSlot(p, id);
      if (slot != nullptr) {
        g.container = p;
        break;
      }
    }
  }
  if (slot == nullptr) {
    if (!forWrite) return false;
    slot = object->SlotForId(id);
    MakeEmptyArray(slot, object);
  }
  return Slot_Read(out, slot, object, index, forWrite, grow);
}

bool Variable_SetOnObject(ZQObjectBase* object, int32_t id, int32_t index, const RValue* value) {
  ZQ_ASSERT(object != nullptr, "the object to set the variable on");
  if (id < VARIABLE_ID_BUILTIN_LIMIT && Object_IsInstance(object) && BuiltinVariable_IsInstanceVariable(id)) {
    if (BuiltinVariable_CanSet(id)) return BuiltinVariable_Set(static_cast<CInstance*>(object), id, index, value);
    Error_Report("unable to set built in variable %s\n", BuiltinVariable_NameOf(id));
    return false;
  }
  TargetScope target(object);
  RValue* slot = OwnSlot(object, id);
  if (slot == nullptr) {
    int32_t depth = 0;
    for (ZQObjectBase* p = object->prototype; p != nullptr && depth < kMaxPrototypeDepth; p = p->prototype, ++depth) {
      RValue* inherited = OwnSlot(p, id);
      if (inherited == nullptr) continue;
      if (IsProperty(inherited)) {
        Slot_Write(inherited, value, object, index);
        return true;
      }
      break;
    }
    slot = object->SlotForId(id);
  }
  Slot_Write(slot, value, object, index);
  return true;
}

// --- Through targets ---------------------------------------------------------------------------

CInstance* Object_FirstActiveInstance(int32_t objectIndex) {
  CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return nullptr;
  for (int32_t i = 0; i < object->instances.count; ++i)
    if (object->instances.items[i]->IsActive()) return object->instances.items[i];
  for (InstanceList* list : {&PendingInstances_Changed(), &PendingInstances_Deactivated()})
    for (int32_t i = 0; i < list->count; ++i) {
      CInstance* instance = list->items[i];
      if (instance->IsActive() && Object_IsOrDescends(instance->objectRecord, objectIndex)) return instance;
    }
  return nullptr;
}

bool Variable_GetOnId(int32_t targetId, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow) {
  Variable_ClearErrorState();
  ZQObjectBase* object = nullptr;
  if (targetId == TARGET_ALL) {
    if (Room_Current() == nullptr) return false;
    object = FirstActiveInRoom();
  } else if (targetId == TARGET_GLOBAL) {
    object = GC_GlobalObject();
  } else if (targetId == TARGET_NOONE) {
    RValue_Free(out);
    RValue_InitUndefined(out);
    return true;
  } else if (targetId >= TARGET_OBJECT_LIMIT) {
    object = LiveInstanceById(targetId);
    if (object == nullptr) return true;  // gone: no error, out as it was
  } else if (targetId >= 0) {
    object = Object_FirstActiveInstance(targetId);
    if (object == nullptr) return true;
  }
  if (object != nullptr && Variable_GetFromObject(object, id, index, out, forWrite, grow)) return true;
  ReportGetFailure(targetId, id, index);
  return false;
}

bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow) {
  if (target->Kind() == KIND_STRUCT && target->obj != nullptr) {
    Variable_ClearErrorState();
    ZQObjectBase* object = target->obj;
    if (Variable_GetFromObject(object, id, index, out, forWrite, grow)) return true;
    const int32_t targetId = Object_IsInstance(object) ? static_cast<CInstance*>(object)->i_objectindex : -1;
    if (g.error.indexError || g.error.notFound) {
      ReportGetFailure(targetId, id, index);
    } else {
      ZQObjectBase* self = g.runningSelf != nullptr ? g.runningSelf() : nullptr;
      Error_Report("Unable to get variable %s from object %p\n", Variable_GetName(id), static_cast<void*>(self));
    }
    return false;
  }
  return Variable_GetOnId(RValue_ToInt32(target), id, index, out, forWrite, grow);
}

bool Variable_GetOnInstanceOrObject(int32_t targetId, int32_t id, int32_t index, RValue* out, bool forWrite,
                                    bool grow) {
  Variable_ClearErrorState();
  ZQObjectBase* object = nullptr;
  if (targetId == TARGET_ALL) {
    object = FirstActiveInRoom();
  } else if (targetId == TARGET_GLOBAL) {
    object = GC_GlobalObject();
  } else if (targetId == TARGET_NOONE) {
    RValue_Free(out);
    RValue_InitUndefined(out);
    return true;
  } else if (targetId >= TARGET_OBJECT_LIMIT) {
    object = LiveInstanceById(targetId);
  } else if (targetId >= 0) {
    object = Object_FirstActiveInstance(targetId);
  }
  if (object == nullptr) {
    g.error.notFound = true;
    return false;
  }
  return Variable_GetFromObject(object, id, index, out, forWrite, grow);
}

bool Variable_GetOnIdOrError(int32_t targetId, int32_t id, int32_t index, RValue* out) {
  if (Variable_GetOnInstanceOrObject(targetId, id, index, out, false, false)) return true;
  ReportGetFailure(targetId, id, index);
  return false;
}

bool Variable_GetOnTargetSelfOther(const RValue* target, int32_t id, int32_t index, RValue* out, CInstance* self,
                                   CInstance* other) {
  const uint32_t kind = target->Kind();
  if (kind == KIND_STRUCT && target->obj != nullptr)
    return Variable_GetFromObject(target->obj, id, index, out, false, false);
  if (!IsNumberLike(kind)) return false;
  int32_t targetId = RValue_ToInt32(target);
  if (targetId == TARGET_SELF || targetId == TARGET_OTHER) {
    ZQObjectBase* who = Self_AsObject(targetId == TARGET_SELF ? self : other);
    // A struct self has no id: read it directly.
    if (who != nullptr && !Object_IsInstance(who)) return Variable_GetFromObject(who, id, index, out, false, false);
    if (who != nullptr) targetId = static_cast<CInstance*>(who)->id;
  }
  return Variable_GetOnIdOrError(targetId, id, index, out);
}

bool Variable_SetOnIdOrError(int32_t targetId, int32_t id, int32_t index, const RValue* value) {
  Variable_ClearErrorState();
  if (targetId == TARGET_ALL) {
    CRoom* room = Room_Current();
    bool any = false;
    for (CInstance* i = room != nullptr ? room->firstActive : nullptr; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if (i->IsActive()) {
        any = true;
        Variable_SetOnObject(i, id, index, value);
      }
      i = next;
    }
    if (!any) Error_Report("Unable to find any instance for object index '%d'", targetId);
    return any;
  }
  if (targetId >= TARGET_OBJECT_LIMIT) {
    CInstance* instance = Instance_FindById(targetId);
    if (instance == nullptr) {
      Error_Report("Unable to find any instance for object index '%d'", targetId);
      return false;
    }
    if (!IsGone(instance)) Variable_SetOnObject(instance, id, index, value);
    return true;
  }
  if (targetId >= 0) {
    const bool matched =
        ForEachObjectInstance(targetId, true, [&](CInstance* i) { Variable_SetOnObject(i, id, index, value); });
    if (!matched)
      Error_Report("Unable to find any instance for object index '%d' name '%s'", targetId, ObjectNameOrNull(targetId));
    return matched;
  }
  return false;
}

bool Variable_SetOnId(int32_t targetId, int32_t id, int32_t index, const RValue* value) {
  if (targetId == TARGET_ALL) {
    CRoom* room = Room_Current();
    for (CInstance* i = room != nullptr ? room->firstActive : nullptr; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if (i->IsActive()) WriteMemberDirect(i, id, index, value);
      i = next;
    }
    return true;
  }
  if (targetId >= TARGET_OBJECT_LIMIT) {
    if (CInstance* instance = LiveInstanceById(targetId)) WriteMemberDirect(instance, id, index, value);
    return true;
  }
  if (targetId >= 0) {
    ForEachObjectInstance(targetId, false, [&](CInstance* i) { WriteMemberDirect(i, id, index, value); });
    return true;
  }
  return false;
}

bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value) {
  if (target->Kind() == KIND_STRUCT && target->obj != nullptr)
    return Variable_SetOnObject(target->obj, id, index, value);
  return Variable_SetOnId(RValue_ToInt32(target), id, index, value);
}

bool Variable_SetOnTargetOrError(const RValue* target, int32_t id, int32_t index, const RValue* value) {
  const uint32_t kind = target->Kind();
  if (kind == KIND_STRUCT && target->obj != nullptr) return Variable_SetOnObject(target->obj, id, index, value);
  if (IsNumberLike(kind)) return Variable_SetOnIdOrError(RValue_ToInt32(target), id, index, value);
  return false;
}

CInstance* Instance_FindByIdOrObject(int32_t id) {
  CInstance* instance = (id >= 0 && id < TARGET_OBJECT_LIMIT) ? Object_FirstActiveInstance(id) : Instance_FindById(id);
  if (instance == nullptr)
    Error_Report("Unable to find any instance for object index '%d' name '%s'", id, ObjectNameOrNull(id));
  return instance;
}

const char* Target_TypeName(CInstance* self, CInstance* other, int32_t targetId) {
  ZQObjectBase* object = nullptr;
  if (targetId == TARGET_SELF) {
    object = Self_AsObject(self);
  } else if (targetId == TARGET_OTHER) {
    object = Self_AsObject(other);
  } else if (targetId == TARGET_ALL) {
    object = FirstActiveInRoom();
  } else if (targetId == TARGET_GLOBAL) {
    object = GC_GlobalObject();
  } else if (targetId >= TARGET_OBJECT_LIMIT) {
    CInstance* instance = Instance_FindById(targetId);
    if (instance != nullptr && instance->IsActive()) object = instance;
  } else if (targetId >= 0) {
    object = Object_FirstActiveInstance(targetId);
  }
  const char* name = nullptr;
  if (object != nullptr) {
    if (Object_IsInstance(object)) {
      const CObject* record = static_cast<CInstance*>(object)->objectRecord;
      name = record != nullptr ? record->name : nullptr;
    } else if (object->objectKind == OBJECT_KIND_PROPERTY_DESCRIPTOR) {
      name = "accessor";
    } else if (object->objectKind == OBJECT_KIND_METHOD) {
      name = "function";
    } else if (object->className != nullptr) {
      name = object->className;
      if (std::strncmp(name, "fkl_Script_", 11) == 0)
        name += 11;
      else if (std::strncmp(name, "___struct___", 12) == 0)
        name = "struct";
    }
  }
  if (name == nullptr) {
    g.error.notFound = true;
    return "<unknown_object>";
  }
  return name;
}

// --- Globals ---------------------------------------------------------------------------------------

ZQObjectBase* Variable_CreateGlobalObject(int32_t count) {
  ZQObjectBase* global = GC_AllocObject(static_cast<uint32_t>(count > 0 ? count : 0), KIND_UNSET, OBJECT_KIND_STRUCT,
                                        count > 0);
  GC_SetGlobalObject(global);
  return global;
}

int32_t Variable_GlobalSlotCount() {
  ZQObjectBase* global = GC_GlobalObject();
  return global != nullptr && global->slots != nullptr ? static_cast<int32_t>(global->slotCapacity) : 0;
}

bool Variable_GetGlobal(int32_t slotIndex, int32_t index, RValue* out, bool forWrite, bool grow) {
  ZQObjectBase* global = GC_GlobalObject();
  if (global == nullptr || global->slots == nullptr || slotIndex < 0 ||
      static_cast<uint32_t>(slotIndex) >= global->slotCapacity)
    return false;
  RValue* slot = global->slots + slotIndex;
  bool ok;
  {
    ContainerScope scope(global);
    ok = Slot_Read(out, slot, global, index, forWrite, grow);
  }
  if (out->Kind() == KIND_UNSET) {
    // A global never assigned that is named like a built-in reads as that
    // built-in's method.
    const char* name = Variable_GlobalName(slotIndex);
    for (int32_t i = 0, n = name != nullptr ? Builtin_Count() : 0; i < n; ++i) {
      const BuiltinFunctionEntry* entry = Builtin_Entry(i);
      if (entry != nullptr && entry->name != nullptr && std::strcmp(entry->name, name) == 0) {
        RValue number;
        RValue_InitReal(&number, static_cast<double>(i));
        Method_FromIndex(out, &number);
        break;
      }
    }
  }
  return ok;
}

void Variable_SetGlobal(int32_t slotIndex, int32_t index, const RValue* value) {
  ZQObjectBase* global = GC_GlobalObject();
  if (global == nullptr || global->slots == nullptr || slotIndex < 0 ||
      static_cast<uint32_t>(slotIndex) >= global->slotCapacity)
    return;
  RValue* slot = global->slots + slotIndex;
  TargetScope target(global);
  const uint32_t flags = slot->Kind() == KIND_UNSET ? 7u : slot->flags;
  Slot_Write(slot, value, global, index);
  slot->flags = flags;
}

void Variable_Global_Init() {
  MemoryManager::Free(g.globalFlags);
  g.globalFlags = static_cast<uint8_t*>(MemoryManager::Alloc(GLOBAL_FLAG_COUNT));
  g.globalFlagCount = GLOBAL_FLAG_COUNT;
}

void Variable_Global_Free() {
  MemoryManager::Free(g.globalFlags);
  g.globalFlags = nullptr;
  g.globalFlagCount = 0;
}

bool GlobalFlag_Get(int32_t id) {
  const int64_t at = static_cast<int64_t>(id) - VARIABLE_ID_SCRIPT_BASE;
  return at >= 0 && at < g.globalFlagCount && g.globalFlags[at] != 0;
}

void GlobalFlag_Set(int32_t id, bool on) {
  const int64_t at = static_cast<int64_t>(id) - VARIABLE_ID_SCRIPT_BASE;
  if (at >= 0 && at < g.globalFlagCount) g.globalFlags[at] = on ? 1 : 0;
}

bool Globals_WriteToBuffer(ValueByteSink* sink) {
  ZQObjectBase* global = GC_GlobalObject();
  const int32_t count = Variable_GlobalSlotCount();
  if (!sink->WriteI32(count)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!RValue_WriteToBuffer(&global->slots[i], sink)) return false;
  if (!sink->WriteI32(g.globalFlagCount)) return false;
  for (int32_t i = 0; i < g.globalFlagCount; ++i)
    if (!sink->WriteI32(g.globalFlags[i])) return false;
  return true;
}

bool Globals_ReadFromBuffer(ValueByteSource* source) {
  int32_t count = 0;
  if (!source->ReadI32(&count)) return false;
  const int32_t globalCount = Variable_GlobalSlotCount();
  if (count != globalCount) {
    Error_Report("Save game format has changed");
    return false;
  }
  // Everything is read aside first, so a damaged save changes nothing.
  const size_t valueCount = static_cast<size_t>(count > 0 ? count : 1);
  auto* values = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * valueCount));
  int32_t read = 0;
  uint8_t* flags = nullptr;
  int32_t flagCount = 0;
  bool ok = true;
  for (; ok && read < count; ++read) {
    RValue_InitUndefined(&values[read]);
    if (!RValue_ReadFromBuffer(&values[read], source)) ok = false;
  }
  if (ok) ok = source->ReadI32(&flagCount);
  if (ok) {
    const int64_t remaining = source->Remaining();
    ok = flagCount >= 0 && flagCount <= kMaxSavedFlagCount && (remaining < 0 || int64_t{flagCount} * 4 <= remaining);
  }
  if (ok && flagCount > 0) {
    flags = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(flagCount)));
    for (int32_t i = 0; ok && i < flagCount; ++i) {
      int32_t word = 0;
      ok = source->ReadI32(&word);
      flags[i] = word != 0 ? 1 : 0;
    }
  }
  if (!ok) {
    for (int32_t i = 0; i < read; ++i) RValue_Free(&values[i]);
    MemoryManager::Free(values);
    MemoryManager::Free(flags);
    return false;
  }
  ZQObjectBase* global = GC_GlobalObject();
  for (int32_t i = 0; i < count; ++i) {
    RValue* slot = &global->slots[i];
    RValue_Free(slot);
    *slot = values[i];  // the read references move into the slot
    const uint32_t kind = slot->Kind();
    if ((kind == KIND_ARRAY || kind == KIND_STRUCT) && slot->obj != nullptr) GC_RecordReference(global, slot->obj);
  }
  MemoryManager::Free(values);
  MemoryManager::Free(g.globalFlags);
  g.globalFlags = flags;
  g.globalFlagCount = flagCount;
  return true;
}

// --- Built-in variable registry ----------------------------------------------------------------------

int32_t BuiltinVariable_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                                 bool /*flag*/) {
  const int32_t index = BuiltinVariable_Register(name);
  if (index < 0) return -1;
  if (g.boundary < 0 && std::strncmp(name, "argument", 8) == 0) g.boundary = index;
  g.getters[index] = getter;
  g.setters[index] = setter;
  return index;
}

bool BuiltinVariable_Get(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out) {
  SetUnset(out);
  if (index < 0 || index >= BuiltinVariable_Count() || g.getters[index] == nullptr) return false;
  return g.getters[index](instance, arrayIndex, out);
}

bool BuiltinVariable_Set(CInstance* instance, int32_t index, int32_t arrayIndex, const RValue* value) {
  if (index < 0 || index >= BuiltinVariable_Count() || g.setters[index] == nullptr) return false;
  return g.setters[index](instance, arrayIndex, value);
}

bool BuiltinVariable_CanSet(int32_t index) {
  return index >= 0 && index < BuiltinVariable_Count() && g.setters[index] != nullptr;
}

void BuiltinVariable_MarkInstanceBoundary() { g.boundary = BuiltinVariable_Count(); }

int32_t BuiltinVariable_InstanceBoundary() {
  const int32_t count = BuiltinVariable_Count();
  return g.boundary >= 0 && g.boundary < count ? g.boundary : count;
}

bool BuiltinVariable_IsInstanceVariable(int32_t id) { return id >= 0 && id < BuiltinVariable_InstanceBoundary(); }

void BuiltinVariable_ClearFunctions() {
  for (int32_t i = 0; i < BUILTIN_VARIABLE_MAX; ++i) {
    g.getters[i] = nullptr;
    g.setters[i] = nullptr;
  }
  g.boundary = -1;
}

void Variables_Reset() {
  Variable_Global_Free();
  BuiltinVariable_ClearFunctions();
  g.error = VariableAccessError{};
  g.container = nullptr;
  g.refArray = nullptr;
  g.runningSelf = nullptr;
  g.runningStatics = nullptr;
}
