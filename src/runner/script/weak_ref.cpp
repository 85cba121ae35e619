// Weak references and the weak-reference lists of their targets.
#include "runner/script/weak_ref.h"

#include "runner/core/memory.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"

namespace {
PlainObjectInitFn g_plainObjectInit = nullptr;

// The "ref" property's getter, in the property shape.
RValue& GetRefProperty(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  WeakRef_GetRef(Self_AsObject(self), Property_ArrayIndex(args, 0), &result);
  return result;
}
}  // namespace

void WeakRef_SetPlainObjectInit(PlainObjectInitFn init) { g_plainObjectInit = init; }

// --- The target's list ----------------------------------------------------------------

void ZQObjectBase::AddWeakRef(CWeakRef* ref) {
  if (ref == nullptr) return;
  // Once only: a second entry would outlive the reference after it leaves.
  for (uint32_t i = 0; i < weakRefCount; ++i)
    if (weakRefs[i] == ref) return;
  weakRefs = static_cast<CWeakRef**>(
      MemoryManager::ReAlloc(weakRefs, sizeof(CWeakRef*) * (static_cast<size_t>(weakRefCount) + 1)));
  weakRefs[weakRefCount++] = ref;
  GC_RecordReference(this, ref);
}

void ZQObjectBase::RemoveWeakRef(CWeakRef* ref) {
  for (uint32_t i = 0; i < weakRefCount; ++i) {
    if (weakRefs[i] != ref) continue;
    weakRefs[i] = weakRefs[weakRefCount - 1];
    --weakRefCount;
    return;
  }
}

// --- CWeakRef --------------------------------------------------------------------------------

CWeakRef::CWeakRef() : ZQObjectBase(0, KIND_UNSET) {
  objectKind = OBJECT_KIND_WEAKREF;
  GC_Register(this);
  if (g_plainObjectInit != nullptr) g_plainObjectInit(this);
  className = "WeakRef";
  if (IsExtensible()) {
    ZQObjectBase* property = Property_Create(this, GetRefProperty, nullptr);
    SetMemberObject("ref", property);  // with the write barrier
  }
}

CWeakRef::~CWeakRef() {
  // Deleted directly while still registered (never by the collector, which
  // pre-frees first): leave the lists that point at this reference.
  if (gcIndex >= 0) PreFree();
  target = nullptr;
}

void CWeakRef::SetTarget(ZQObjectBase* newTarget) {
  if (target != nullptr && target != newTarget) target->RemoveWeakRef(this);
  target = newTarget;
}

void CWeakRef::PreFree() {
  if (target != nullptr) target->RemoveWeakRef(this);
  target = nullptr;
  ZQObjectBase::ClearWeakRefs();
}

void CWeakRef::ClearWeakRefs() { PreFree(); }

CWeakRef* WeakRef_Create(ZQObjectBase* target) {
  auto* ref = new CWeakRef();
  ref->SetTarget(target);
  if (target != nullptr) target->AddWeakRef(ref);
  return ref;
}

void WeakRef_GetRef(ZQObjectBase* weakRef, int32_t arrayIndex, RValue* out) {
  if (arrayIndex != WEAKREF_NO_INDEX) {
    Error_Report("trying to index a property which is not an array");
    return;
  }
  ZQObjectBase* target = nullptr;
  if (weakRef != nullptr && weakRef->objectKind == OBJECT_KIND_WEAKREF)
    target = static_cast<CWeakRef*>(weakRef)->target;
  out->v64 = 0;
  out->flags = 0;
  if (target != nullptr) {
    out->obj = target;
    out->kind = KIND_STRUCT;
  } else {
    out->kind = KIND_UNDEFINED;
  }
}
