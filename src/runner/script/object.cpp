// Struct objects: member slots by variable id, the prototype chain, the
// named setters and native prototypes.
#include "runner/script/object.h"

#include <atomic>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/weak_ref.h"

namespace {
std::atomic<bool> g_mainLoopRunning{false};
WeakRefClearFn g_weakRefClear = nullptr;

// Id of "@@Dispose@@"; looked up until the name exists, then kept.
int32_t g_disposeId = -1;

GetOwnPropertyHookFn g_nativeGetOwn = nullptr;
DeletePropertyHookFn g_nativeDelete = nullptr;
DefinePropertyHookFn g_nativeDefine = nullptr;

constexpr int32_t kPropertyTargetSlot = 0;
constexpr int32_t kPropertyGetterSlot = 1;
constexpr int32_t kPropertySetterSlot = 2;

// Releases what the slot holds and leaves it undefined.
void ReleaseSlotValue(RValue* slot) {
  RValue_FreePayload(slot);
  slot->v64 = 0;
  slot->kind = KIND_UNDEFINED;
}

bool HoldsObject(const RValue* v) {
  const uint32_t kind = v->Kind();
  return (kind == KIND_STRUCT || kind == KIND_ACCESSOR) && v->obj != nullptr;
}

void StorePointer(RValue* slot, void* pointer) {
  slot->ptr = pointer;
  slot->kind = KIND_PTR;
  slot->flags = 0;
}
}  // namespace

void Runner_SetMainLoopRunning(bool running) { g_mainLoopRunning.store(running); }
bool Runner_IsMainLoopRunning() { return g_mainLoopRunning.load(); }

void Object_SetWeakRefClearHook(WeakRefClearFn hook) { g_weakRefClear = hook; }

namespace {
constexpr int kMaxResetHooks = 16;
ObjectCacheResetFn g_resetHooks[kMaxResetHooks] = {};
int g_resetHookCount = 0;
}  // namespace

void Object_AddCacheResetHook(ObjectCacheResetFn hook) {
  if (hook == nullptr) return;
  for (int i = 0; i < g_resetHookCount; ++i)
    if (g_resetHooks[i] == hook) return;
  if (g_resetHookCount < kMaxResetHooks) g_resetHooks[g_resetHookCount++] = hook;
}

void Object_ResetCaches() {
  g_disposeId = -1;
  for (int i = 0; i < g_resetHookCount; ++i) g_resetHooks[i]();
}

// --- Construction -------------------------------------------------------------------

uint64_t Object_NewLayoutStamp() {
  // 64 bits: never wraps, so a number names one object's layout only.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ZQObjectBase::ZQObjectBase(uint32_t slotCountHint, uint32_t defaultKind)
    : slotCount(slotCountHint),
      flags(OBJECT_FLAG_EXTENSIBLE),
      slotCapacity(slotCountHint),
      birthStamp(GC_CurrentStamp()),
      defaultSlotKind(defaultKind) {}

ZQObjectBase::~ZQObjectBase() {
  if (gcIndex >= 0) GC_Unregister(this);
  if (varMap != nullptr) {
    for (int32_t i = 0; i < varMap->size; ++i) {
      MemberMap::Entry& e = varMap->entries[i];
      if (e.hash == 0) continue;
      ReleaseSlotValue(e.value);
      SlotPool_Release(e.value, nullptr);
    }
    varMap->Free();
    delete varMap;
    varMap = nullptr;
  }
  if (slots != nullptr) {
    for (uint32_t i = 0; i < slotCapacity; ++i) ReleaseSlotValue(&slots[i]);
    MemoryManager::Free(slots);
    slots = nullptr;
  }
  MemoryManager::Free(weakRefs);
  weakRefs = nullptr;
  weakRefCount = 0;
  prototype = nullptr;
}

ZQObjectBase* Locals_Create(uint32_t slotCountHint) {
  ZQObjectBase* object = GC_AllocObject(slotCountHint, KIND_UNSET);
  object->className = "Locals";
  return object;
}

// --- Member slots ----------------------------------------------------------------------

void ZQObjectBase::CreateSlotMap() {
  varMap = new MemberMap;
  varMap->Init(8);
  reserved1 = 0;
}

RValue* ZQObjectBase::GetOrCreateOwnSlot(int32_t id) {
  if (varMap == nullptr) CreateSlotMap();
  if (MemberMap::Entry* e = varMap->Find(id)) return e->value;
  RValue* slot = SlotPool_Acquire();
  slot->v64 = 0;
  slot->flags = 0;
  slot->kind = defaultSlotKind;
  varMap->Insert(id, slot);
  return slot;
}

RValue* ZQObjectBase::SlotForId(int32_t id) {
  // Ids past the direct array (name ids of the named setters) live in the
  // map, so a direct array is never indexed out of range.
  if (slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < slotCapacity) return slots + id;
  return GetOrCreateOwnSlot(id);
}

RValue* ZQObjectBase::GetSlot(int32_t id) {
  RValue* found = nullptr;
  if (slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < slotCapacity)
    found = slots + id;
  else
    found = FindSlot(id);
  for (ZQObjectBase* p = prototype; found == nullptr && p != nullptr; p = p->prototype) found = p->FindSlot(id);
  if (found == nullptr) return SlotForId(id);

  if (found->Kind() == KIND_STRUCT && found->obj != nullptr && found->obj->objectKind == OBJECT_KIND_PROPERTY) {
    // A property yields its getter's value, called on this object; the
    // temporary lives until the arena's next reset.
    auto* result = static_cast<RValue*>(TempArena_Alloc(sizeof(RValue)));
    result->v64 = 0;
    result->flags = 0;
    result->kind = KIND_UNDEFINED;
    RValue* getter = found->obj->FindSlot(kPropertyGetterSlot);
    if (getter != nullptr && getter->Kind() == KIND_PTR && getter->ptr != nullptr)
      Property_CallGetter(reinterpret_cast<NativeGetter>(getter->ptr), this, ARRAY_INDEX_NONE, result);
    return result;
  }
  return found;
}

RValue* ZQObjectBase::GetSlotByName(const char* name) { return GetSlot(Variable_GetOrCreateId(name)); }

RValue* ZQObjectBase::FindMemberByName(const char* name) {
  const int32_t id = Variable_FindId(name);
  return id == -1 ? nullptr : FindSlot(id);
}

bool ZQObjectBase::HasMember(const char* name) {
  const int32_t id = Variable_FindId(name);
  if (id == -1) return false;
  const RValue* slot = FindSlot(id);
  return slot != nullptr && slot->Kind() != KIND_UNSET;
}

// --- Named setters ------------------------------------------------------------------

namespace {
// The slot a named setter writes, its old payload released; null when the
// object is not extensible.
RValue* SetterSlot(ZQObjectBase* self, const char* name) {
  if (!self->IsExtensible()) return nullptr;
  RValue* slot = self->SlotForId(Variable_GetOrCreateId(name));
  RValue_FreePayload(slot);
  return slot;
}
}  // namespace

void ZQObjectBase::SetMemberString(const char* name, const char* text, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->v64 = 0;
  slot->kind = KIND_UNDEFINED;
  RValue_InitString(slot, text != nullptr ? text : "");
  slot->flags = propertyFlags;
}

void ZQObjectBase::SetMember(const char* name, const RValue* value, uint32_t propertyFlags) {
  if (!IsExtensible()) return;
  RValue* slot = SlotForId(Variable_GetOrCreateId(name));
  // Copy before releasing: the source may be this very slot.
  RValue copy;
  copy.v64 = 0;
  copy.flags = 0;
  copy.kind = KIND_UNDEFINED;
  if (value != nullptr) {
    copy.kind = value->kind;
    GC_PushTarget(this);
    if (RValue_NeedsWork(value->kind))
      RValue_CopyPayload(&copy, value);
    else
      copy.v64 = value->v64;
    GC_PopTargets(1);
  }
  RValue_FreePayload(slot);
  *slot = copy;
  slot->flags = propertyFlags;
}

void ZQObjectBase::SetMemberInt(const char* name, int32_t value, uint32_t propertyFlags) {
  SetMemberReal(name, static_cast<double>(value), propertyFlags);
}

void ZQObjectBase::SetMemberReal(const char* name, double value, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->val = value;
  slot->kind = KIND_NUMBER;
  slot->flags = propertyFlags;
}

void ZQObjectBase::SetMemberObject(const char* name, ZQObjectBase* value, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->v64 = 0;
  slot->obj = value;
  slot->kind = KIND_STRUCT;
  slot->flags = propertyFlags;
  GC_RecordReference(this, value);
}

void ZQObjectBase::SetMemberPointer(const char* name, void* value, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->v64 = 0;
  slot->ptr = value;
  slot->kind = KIND_PTR;
  slot->flags = propertyFlags;
}

void ZQObjectBase::SetMemberInt64(const char* name, int64_t value, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->v64 = value;
  slot->kind = KIND_INT64;
  slot->flags = propertyFlags;
}

void ZQObjectBase::SetMemberBool(const char* name, int32_t value, uint32_t propertyFlags) {
  RValue* slot = SetterSlot(this, name);
  if (slot == nullptr) return;
  slot->val = (value & 0xFF) != 0 ? 1.0 : 0.0;  // only the low byte counts
  slot->kind = KIND_BOOL;
  slot->flags = propertyFlags;
}

// --- Marking -------------------------------------------------------------------------------

bool ZQObjectBase::Mark() {
  if (!GC_BeginMark(this)) return false;
  if (prototype != nullptr) GC_QueueMark(prototype, false);
  if (slots != nullptr)
    for (uint32_t i = 0; i < slotCapacity; ++i) RValue_Mark(&slots[i]);
  if (varMap != nullptr)
    for (int32_t i = 0; i < varMap->size; ++i) {
      const MemberMap::Entry& e = varMap->entries[i];
      if (e.hash != 0) RValue_Mark(e.value);
    }
  // A live target keeps its weak references alive.
  for (uint32_t i = 0; i < weakRefCount; ++i)
    if (weakRefs[i] != nullptr) GC_QueueMark(weakRefs[i], false);
  return true;
}

void ZQObjectBase::MarkThis() { GC_StampMarked(this); }

void ZQObjectBase::MarkChildren() {
  if (prototype != nullptr) prototype->MarkThis();
  if (slots != nullptr)
    for (uint32_t i = 0; i < slotCapacity; ++i)
      if (HoldsObject(&slots[i])) slots[i].obj->MarkThis();
  if (varMap != nullptr)
    for (int32_t i = 0; i < varMap->size; ++i) {
      const MemberMap::Entry& e = varMap->entries[i];
      if (e.hash != 0 && HoldsObject(e.value)) e.value->obj->MarkThis();
    }
}

// --- Release -------------------------------------------------------------------------------

void ZQObjectBase::Free() {
  ClearWeakRefs();
  FreeMembers(true, nullptr);
}

void ZQObjectBase::FreeWithContext(SlotReleaseContext* context) { FreeMembers(true, context); }

void ZQObjectBase::ClearWeakRefs() {
  for (uint32_t i = 0; i < weakRefCount; ++i) {
    CWeakRef* ref = weakRefs[i];
    if (ref == nullptr) continue;
    if (g_weakRefClear != nullptr)
      g_weakRefClear(ref);
    else if (ref->target == this)
      ref->target = nullptr;
  }
  MemoryManager::Free(weakRefs);
  weakRefs = nullptr;
  weakRefCount = 0;
}

void ZQObjectBase::FreeMembers(bool keepSmallMap, SlotReleaseContext* context) {
  LayoutChanged();
  if (slots != nullptr) {
    bool deferred = false;
    for (uint32_t i = 0; i < slotCapacity; ++i) {
      const uint32_t kind = slots[i].Kind();
      if (context != nullptr && (kind == KIND_STRING || kind == KIND_ARRAY)) {
        // Released on the main thread later; the array outlives the values.
        context->DeferValue(&slots[i], false);
        deferred = true;
      } else {
        ReleaseSlotValue(&slots[i]);
      }
    }
    if (deferred)
      context->HoldBlock(slots);
    else
      MemoryManager::Free(slots);
    slots = nullptr;
    slotCapacity = 0;
    slotCount = 0;
  }
  if (varMap != nullptr) {
    for (int32_t i = 0; i < varMap->size; ++i) {
      MemberMap::Entry& e = varMap->entries[i];
      if (e.hash == 0) continue;
      RValue* slot = e.value;
      e.hash = 0;
      e.value = nullptr;
      --varMap->used;
      const uint32_t kind = slot->Kind();
      if (context != nullptr && (kind == KIND_STRING || kind == KIND_ARRAY)) {
        // Strings and arrays are released on the main thread later.
        context->DeferValue(slot, true);
      } else {
        ReleaseSlotValue(slot);
        SlotPool_Release(slot, context);
      }
    }
    // An emptied 8-entry map stays for the object's reuse.
    if (!keepSmallMap || varMap->size >= 9) {
      varMap->Free();
      delete varMap;
      varMap = nullptr;
    }
  }
  prototype = nullptr;
}

RValue* ZQObjectBase::FindDisposeMethod() {
  if (!Runner_IsMainLoopRunning()) return nullptr;
  if (g_disposeId < 0) g_disposeId = Variable_FindId("@@Dispose@@");
  const int32_t id = g_disposeId;
  if (id < 0) return nullptr;
  RValue* slot = (slots != nullptr && static_cast<uint32_t>(id) < slotCapacity) ? slots + id : FindSlot(id);
  return slot != nullptr && slot->Kind() == KIND_STRUCT ? slot : nullptr;
}

// --- Properties and native prototypes ---------------------------------------------------

int32_t Property_ArrayIndex(RValue** args, int32_t position) {
  if (args == nullptr || args[position] == nullptr) return ARRAY_INDEX_NONE;
  const RValue* index = args[position];
  return index->Kind() == KIND_INT64 ? static_cast<int32_t>(index->v64) : RValue_ToInt32(index);
}

void Property_CallGetter(NativeGetter getter, ZQObjectBase* self, int32_t index, RValue* out) {
  RValue indexArg;
  indexArg.v64 = index;  // the no-index marker stays the most negative int32
  indexArg.flags = 0;
  indexArg.kind = KIND_INT64;
  RValue* args[1] = {&indexArg};
  getter(Object_AsSelf(self), Object_AsSelf(self), *out, 1, args);
}

void Property_CallSetter(NativeSetter setter, ZQObjectBase* self, int32_t index, RValue* value) {
  RValue indexArg;
  indexArg.v64 = index;
  indexArg.flags = 0;
  indexArg.kind = KIND_INT64;
  RValue* args[2] = {value, &indexArg};
  RValue result;
  RValue_InitUndefined(&result);
  try {
    setter(Object_AsSelf(self), Object_AsSelf(self), result, 1, args);
  } catch (...) {
    RValue_Free(&result);
    throw;
  }
  RValue_Free(&result);
}

ZQObjectBase* Property_Create(ZQObjectBase* target, NativeGetter getter, NativeSetter setter) {
  ZQObjectBase* property = GC_AllocObject(3, KIND_UNSET, OBJECT_KIND_PROPERTY);
  property->className = "Property";
  StorePointer(property->SlotForId(kPropertyTargetSlot), target);
  StorePointer(property->SlotForId(kPropertyGetterSlot), reinterpret_cast<void*>(getter));
  StorePointer(property->SlotForId(kPropertySetterSlot), reinterpret_cast<void*>(setter));
  return property;
}

void Struct_SetNativeHooks(GetOwnPropertyHookFn getOwn, DeletePropertyHookFn deleteProperty,
                           DefinePropertyHookFn defineProperty) {
  g_nativeGetOwn = getOwn;
  g_nativeDelete = deleteProperty;
  g_nativeDefine = defineProperty;
}

void Struct_SetupNativePrototype(ZQObjectBase* object, ZQObjectBase** prototypeCell, const char* className,
                                 const char* prototypeClassName, const NativePropertyRow* rows, int rowCount) {
  object->flags |= OBJECT_FLAG_EXTENSIBLE;
  object->getOwnPropertyHook = g_nativeGetOwn;
  object->deletePropertyHook = g_nativeDelete;
  object->definePropertyHook = g_nativeDefine;
  object->className = className;
  if (prototypeCell == nullptr) return;

  if (*prototypeCell == nullptr) {
    ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
    proto->flags |= OBJECT_FLAG_EXTENSIBLE;
    proto->prototype = nullptr;
    proto->className = prototypeClassName;
    proto->getOwnPropertyHook = g_nativeGetOwn;
    for (int i = 0; rows != nullptr && i < rowCount; ++i) {
      if (rows[i].name == nullptr) continue;
      int32_t id = BuiltinVariable_Find(rows[i].name);
      if (id < 0) id = Variable_GetOrCreateId(rows[i].name);
      ZQObjectBase* property = Property_Create(nullptr, rows[i].getter, rows[i].setter);
      RValue* slot = proto->SlotForId(id);
      RValue_FreePayload(slot);
      slot->v64 = 0;
      slot->obj = property;
      slot->kind = KIND_STRUCT;
      GC_RecordReference(proto, property);
    }
    GC_AddToGlobalContainer(proto);
    *prototypeCell = proto;
  }
  object->prototype = *prototypeCell;
  GC_RecordReference(object, *prototypeCell);
}
