// Weak references: a collected object whose "ref" property reads its target
// as a struct value while the target lives, and undefined once the target
// has been collected. A weak reference never keeps its target alive; a live
// target keeps its weak references alive.
#pragma once

#include <cstdint>

#include "runner/script/object.h"

class CWeakRef : public ZQObjectBase {
 public:
  CWeakRef();
  ~CWeakRef() override;

  ZQObjectBase* target = nullptr;

  // Leaves the previous target's list (when it is another object) and points
  // at newTarget; joining newTarget's list is newTarget->AddWeakRef(this).
  void SetTarget(ZQObjectBase* newTarget);
  // Pre-free: leaves the target's list, clears the target, and clears the
  // weak references that point at this weak reference.
  void PreFree();
  void ClearWeakRefs() override;  // PreFree
};

// The "ref" getter: with no array index (WEAKREF_NO_INDEX) out becomes the
// target as a struct value, or undefined without one; an index reports
// "trying to index a property which is not an array".
constexpr int32_t WEAKREF_NO_INDEX = static_cast<int32_t>(0x80000000u);
void WeakRef_GetRef(ZQObjectBase* weakRef, int32_t arrayIndex, RValue* out);

// A new weak reference to target (may be null), registered in its list.
CWeakRef* WeakRef_Create(ZQObjectBase* target);

// The object layer makes a new weak reference a plain "Object" struct
// (class, property hooks, the plain-object prototype); until it installs this
// the weak reference gets no prototype.
using PlainObjectInitFn = void (*)(ZQObjectBase* object);
void WeakRef_SetPlainObjectInit(PlainObjectInitFn init);
