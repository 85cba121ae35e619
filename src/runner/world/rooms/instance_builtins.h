// The built-ins through which scripts make, copy, change and destroy
// instances and switch them between active and deactivated: instance_create_*,
// instance_copy, instance_change, instance_destroy, position_change,
// position_destroy, instance_id_get and the instance_activate_* /
// instance_deactivate_* members.
//
// A new instance is returned as an instance reference (kind ref, id in the
// low word, 0x7FF80000 in the high word); a creation that made nothing gives
// a reference to -1 (depth) or -4 (layer).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

// The area's built-ins (the game family registers them in its order), and
// all of them entered in table order.
std::span<const BuiltinDef> Instance_Builtins();
void Register_InstanceFunctions();

// What the rollback layer says about instances of managed objects. Kept here
// until that layer exists; it writes these fields when it does.
struct InstanceRollbackState {
  // Above 0: managed objects may not change now (draw or destroy events,
  // before the rollback start event); reason says why.
  int32_t changeLock = 0;
  const char* reason = "";
  // A rollback simulation is running: destroying a managed instance waits for
  // the frame to be confirmed.
  bool simulating = false;
  // Managed instances waiting for their destroy.
  int32_t waitingDestroys = 0;
};
InstanceRollbackState& Instance_Rollback();

// Destroys the instances the target names (-1 self, -2 other, -3 all, an
// object with its descendants, an instance id); with executeEvent their
// Destroy event runs, Clean Up always. direct: a managed instance goes now,
// even while a rollback simulation runs.
void Command_InstanceDestroy(CInstance* self, CInstance* other, int32_t target, bool executeEvent, bool direct);

// For compiled code: instance_destroy with its optional arguments.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t argc, const RValue* args);
// For compiled code: instance_activate_object.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t id);

// Test reset: the rollback state back to its start.
void InstanceBuiltins_Reset();
