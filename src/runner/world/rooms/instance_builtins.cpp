// Instance creation, copy, change, destruction and activation built-ins: the
// argument conventions and result encoding around the room commands, the
// destroy loop with its rollback deferral, and the activation walks.
#include "runner/world/rooms/instance_builtins.h"

#include <unordered_set>
#include <vector>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/room_internal.h"
#include "runner/world/run/main_loop.h"

namespace {

using builtin::FixedArgs;
using builtin::SetReal;

constexpr int32_t kNoone = -4;
constexpr int32_t kAll = -3;

InstanceRollbackState g_rollback;

bool IsInstance(CInstance* instance) { return Object_IsInstance(Self_AsObject(instance)); }

void SetInstanceRef(RValue* result, int32_t id) {
  result->v64 = static_cast<int64_t>((uint64_t{0x7FF80000u} << 32) | static_cast<uint32_t>(id));
  result->flags = 0;
  result->kind = KIND_REF;
}

bool ManagedAndLocked(const CInstance* instance) {
  return instance->objectRecord != nullptr && (instance->objectRecord->flags & OBJECT_MANAGED) != 0 &&
         g_rollback.changeLock > 0;
}

// The instances the iterator yields for the target, each once, taken before
// any event runs: events may create or destroy instances of the same lists.
std::vector<CInstance*> Gather(int32_t target, CInstance* self, CInstance* other) {
  std::vector<CInstance*> out;
  std::unordered_set<CInstance*> seen;
  InstanceIterator it;
  it.Start(target, self, other, false);
  for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get())
    if (IsInstance(i) && seen.insert(i).second) out.push_back(i);
  return out;
}

// While some instance's activation changed in this step and the room has
// not moved it yet, an instance may sit in the other list: both are walked.
bool ActivationPending() { return PendingInstances_Deactivated().count > 0; }

void Collect(CInstance* first, uint32_t wanted, std::vector<CInstance*>* out) {
  for (CInstance* i = first; i != nullptr; i = i->nextInRoom)
    if ((i->m_Instflags & INSTANCE_INACTIVE_MASK) == wanted) out->push_back(i);
}

// Instances with none of the inactive bits.
std::vector<CInstance*> ActiveInstances() {
  std::vector<CInstance*> out;
  CRoom* room = Room_Current();
  if (room == nullptr) return out;
  Collect(room->firstActive, 0, &out);
  if (ActivationPending()) Collect(room->firstDeactivated, 0, &out);
  return out;
}

// Instances whose only inactive bit is the deactivated one.
std::vector<CInstance*> DeactivatedInstances() {
  std::vector<CInstance*> out;
  CRoom* room = Room_Current();
  if (room == nullptr) return out;
  Collect(room->firstDeactivated, INSTANCE_DEACTIVATED, &out);
  if (ActivationPending()) Collect(room->firstActive, INSTANCE_DEACTIVATED, &out);
  return out;
}

struct Region {
  float left, top, right, bottom;
};

Region ReadRegion(RValue* args) {
  const float left = Arg_GetFloat(args, 0);
  const float top = Arg_GetFloat(args, 1);
  const float width = Arg_GetFloat(args, 2);
  const float height = Arg_GetFloat(args, 3);
  return Region{left, top, left + width, top + height};
}

bool BoxOutside(const InstanceBBox& b, const Region& r) {
  return b.top > r.bottom || r.top > b.bottom || b.left > r.right || r.left > b.right;
}

bool NotDestroyed(const CInstance* i) { return (i->m_Instflags & INSTANCE_DESTROYED) == 0; }

// --- Creation ----------------------------------------------------------------------------

// The optional initial-values struct (the fifth argument); null when absent
// or refused.
ZQObjectBase* InitialValues(int32_t argc, RValue* args) {
  if (argc < 5) return nullptr;
  const RValue& v = args[4];
  if (v.kind == KIND_STRUCT && v.obj != nullptr && v.obj->objectKind != OBJECT_KIND_INSTANCE) return v.obj;
  Error_Report("argument 5 needs to be a struct");
  return nullptr;
}

ZQ_BUILTIN(F_InstanceCreateDepth) {
  (void)self;
  (void)other;
  FixedArgs<4> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const float depth = Arg_GetFloat(a.get(), 2);
  const int32_t object = Arg_GetInt32(a.get(), 3);
  ZQObjectBase* values = InitialValues(argc, args);
  GCRoot keep(values);
  CInstance* made = Command_InstanceCreateDepth(object, x, y, depth, nullptr, values);
  SetInstanceRef(result, made != nullptr ? made->id : -1);
}

ZQ_BUILTIN(F_InstanceCreateLayer) {
  (void)self;
  (void)other;
  FixedArgs<4> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const RValue& layer = a[2];
  const bool byName = layer.kind == KIND_STRING;  // the whole kind word, as the name test is strict
  const char* name = byName ? Arg_GetString(a.get(), 2) : nullptr;
  const int32_t layerId = byName ? 0 : Arg_GetInt32(a.get(), 2);
  const int32_t object = Arg_GetInt32(a.get(), 3);
  ZQObjectBase* values = InitialValues(argc, args);
  GCRoot keep(values);
  CInstance* made = byName ? Command_InstanceCreateLayerByName(object, x, y, name, nullptr, values)
                           : Command_InstanceCreateLayer(object, x, y, layerId, nullptr, values);
  SetInstanceRef(result, made != nullptr ? made->id : kNoone);
}

ZQ_BUILTIN(F_InstanceCopy) {
  (void)other;
  FixedArgs<1> a(args, argc);
  const bool performEvents = Arg_GetBool(a.get(), 0);
  SetReal(result, -1.0);
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  if (!IsInstance(self)) {
    Error_Report("not an instance");
    return;
  }
  auto* copy = new CInstance(self->x, self->y, Instance_TakeNextId(), self->i_objectindex, true);
  GCRoot keep(copy);
  const int32_t id = copy->id;
  copy->CopyFrom(self, true);
  copy->id = id;
  // The copy joins the layers afresh.
  copy->m_Instflags &= ~INSTANCE_ON_LAYER;
  if ((copy->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) copy->MarkBBoxDirty();
  room->AppendInstance(copy);
  if (performEvents) {
    PerformEventForInstance(copy, copy, EVENT_PRECREATE, 0);
    PerformEventForInstance(copy, copy, EVENT_CREATE, 0);
    copy->m_Instflags |= INSTANCE_CREATED;
  }
  SetInstanceRef(result, id);
}

// --- Change and destruction ----------------------------------------------------------------

ZQ_BUILTIN(F_InstanceChange) {
  (void)result;
  (void)other;
  FixedArgs<2> a(args, argc);
  const int32_t object = Arg_GetInt32(a.get(), 0);
  const bool performEvents = Arg_GetBool(a.get(), 1);
  CInstance* target = IsInstance(self) ? self : nullptr;
  if (target != nullptr && ManagedAndLocked(target)) {
    // Refused, also when errors are suppressed: the rollback state must not
    // see the change.
    Error_Report("Unable to change managed object: %s", g_rollback.reason != nullptr ? g_rollback.reason : "");
    return;
  }
  // A struct has no object to compare: it is refused here, after the
  // object check the command makes first.
  if (target == nullptr && Object_Exists(object)) {
    Error_Report("not an instance");
    return;
  }
  Command_InstanceChange(target, object, performEvents);
}

void DestroyWithoutEvent(CInstance* instance) {
  // Marked before Clean Up runs, so that a destroy from inside it finds the
  // instance gone instead of running Clean Up again.
  instance->m_Instflags |= INSTANCE_FLAG_DESTROY_BEGUN | INSTANCE_DESTROYED;
  PerformEventForInstance(instance, instance, EVENT_CLEANUP, 0);
  ++Room_MarkedCount();
  if (CRoom* room = instance->room) room->instanceListsChanged = true;
}

ZQ_BUILTIN(F_InstanceDestroy) {
  (void)result;
  int32_t target = -1;
  bool executeEvent = true;
  if (argc >= 1) target = Arg_GetInt32(args, 0);
  if (argc >= 2) executeEvent = Arg_GetBool(args, 1);
  Command_InstanceDestroy(self, other, target, executeEvent, false);
}

ZQ_BUILTIN(F_PositionDestroy) {
  (void)result;
  (void)self;
  (void)other;
  FixedArgs<2> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  Command_PositionDestroy(x, y);
}

ZQ_BUILTIN(F_PositionChange) {
  (void)result;
  (void)self;
  (void)other;
  FixedArgs<4> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t object = Arg_GetInt32(a.get(), 2);
  const bool performEvents = Arg_GetBool(a.get(), 3);
  Command_PositionChange(x, y, object, performEvents);
}

ZQ_BUILTIN(F_InstanceIdGet) {
  (void)other;
  FixedArgs<1> a(args, argc);
  const int32_t n = Arg_GetInt32(a.get(), 0);
  const int32_t variable = BuiltinVariable_Find("instance_id");
  RValue value;
  RValue_InitUndefined(&value);
  if (BuiltinVariable_Get(self, variable, n, &value)) {
    *result = value;  // a number: nothing to release
    return;
  }
  SetReal(result, kNoone);
}

// --- Activation ------------------------------------------------------------------------------

ZQ_BUILTIN(F_InstanceDeactivateAll) {
  (void)result;
  (void)other;
  FixedArgs<1> a(args, argc);
  const bool notMe = Arg_GetBool(a.get(), 0);
  for (CInstance* i : ActiveInstances()) i->Deactivate();
  if (notMe && IsInstance(self) && NotDestroyed(self)) self->Activate();
}

ZQ_BUILTIN(F_InstanceDeactivateObject) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const int32_t target = Arg_GetInt32(a.get(), 0);
  for (CInstance* i : Gather(target, self, other))
    if (i->IsActive()) i->Deactivate();
}

ZQ_BUILTIN(F_InstanceDeactivateRegion) {
  (void)result;
  (void)other;
  FixedArgs<6> a(args, argc);
  const Region region = ReadRegion(a.get());
  const bool inside = Arg_GetBool(a.get(), 4);
  const bool notMe = Arg_GetBool(a.get(), 5);
  bool selfDeactivated = false;
  for (CInstance* i : ActiveInstances()) {
    i->UpdateBoundingBox(true);
    if (BoxOutside(i->i_bbox, region) != inside) {
      i->Deactivate();
      selfDeactivated = selfDeactivated || i == self;
    }
  }
  if (notMe && selfDeactivated && NotDestroyed(self)) self->Activate();
}

ZQ_BUILTIN(F_InstanceActivateAll) {
  (void)result;
  (void)self;
  (void)other;
  (void)argc;
  (void)args;
  for (CInstance* i : DeactivatedInstances()) i->Activate();
}

ZQ_BUILTIN(F_InstanceActivateObject) {
  (void)result;
  FixedArgs<1> a(args, argc);
  Instance_ActivateObject(self, other, Arg_GetInt32(a.get(), 0));
}

bool HasSpriteOrMask(const CInstance* i) {
  return CollisionSprite_Get(i->i_spriteindex) != nullptr || CollisionSprite_Get(i->i_maskindex) != nullptr;
}

ZQ_BUILTIN(F_InstanceActivateRegion) {
  (void)result;
  (void)self;
  (void)other;
  FixedArgs<5> a(args, argc);
  const Region region = ReadRegion(a.get());
  const bool inside = Arg_GetBool(a.get(), 4);
  for (CInstance* i : DeactivatedInstances()) {
    bool outside;
    if (HasSpriteOrMask(i)) {
      i->UpdateBoundingBox(true);
      outside = BoxOutside(i->i_bbox, region);
    } else {
      outside = i->y > region.bottom || region.top > i->y || i->x > region.right || i->x < region.left;
    }
    if (outside != inside && NotDestroyed(i)) i->Activate();
  }
}

}  // namespace

InstanceRollbackState& Instance_Rollback() { return g_rollback; }

void InstanceBuiltins_Reset() { g_rollback = InstanceRollbackState{}; }

void Command_InstanceDestroy(CInstance* self, CInstance* other, int32_t target, bool executeEvent, bool direct) {
  for (CInstance* i : Gather(target, self, other)) {
    if (ManagedAndLocked(i)) {
      // Refused, also when errors are suppressed.
      Error_Report("Unable to destroy managed object during draw or destroy event and before the rollback start "
                   "event.");
      continue;
    }
    if ((i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
    if (!direct && (i->m_Instflags & INSTANCE_MANAGED) != 0 && g_rollback.simulating) {
      if ((i->m_Instflags & INSTANCE_DESTROY_DEFERRED) == 0) {
        i->m_Instflags |= INSTANCE_DESTROY_DEFERRED;
        if (executeEvent)
          i->m_Instflags |= INSTANCE_DEFERRED_RUNS_DESTROY;
        else
          i->m_Instflags &= ~INSTANCE_DEFERRED_RUNS_DESTROY;
        ++g_rollback.waitingDestroys;
        i->pendingDestroyFrame = static_cast<int64_t>(Rollback_GetCurrentFrame());
      }
      continue;
    }
    if (executeEvent)
      Command_Destroy(i);
    else
      DestroyWithoutEvent(i);
  }
}

void Instance_Destroy(CInstance* self, CInstance* other, int32_t argc, const RValue* args) {
  const int32_t target = argc >= 1 ? RValue_ToInt32(&args[0]) : -1;
  const bool executeEvent = argc >= 2 ? RValue_ToBool(&args[1]) : true;
  Command_InstanceDestroy(self, other, target, executeEvent, false);
}

void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t id) {
  if (id == -1 || id == -2) {
    CInstance* who = id == -1 ? self : other;
    if (IsInstance(who) && NotDestroyed(who)) who->Activate();
    return;
  }
  if (id == kAll) {
    for (CInstance* i : DeactivatedInstances()) i->Activate();
    return;
  }
  if (id >= OBJECT_INDEX_LIMIT) {
    CInstance* i = InstanceIdMap_Find(id);
    if (i != nullptr && (i->m_Instflags & INSTANCE_DEACTIVATED) != 0 && NotDestroyed(i)) i->Activate();
    return;
  }
  if (id < 0) return;
  for (CInstance* i : DeactivatedInstances())
    if (Object_IsOrDescends(i->objectRecord, id)) i->Activate();
}

namespace {

// instance_create_depth and instance_create_layer read an optional fifth
// argument (the initial-values struct).
const BuiltinDef kInstanceBuiltins[] = {
    {"instance_create_depth", F_InstanceCreateDepth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_id_get", F_InstanceIdGet, 1},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

}  // namespace

std::span<const BuiltinDef> Instance_Builtins() { return kInstanceBuiltins; }

void Register_InstanceFunctions() { Builtin_RegisterTable(kInstanceBuiltins); }
