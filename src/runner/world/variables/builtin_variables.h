// The runner's built-in variables: the instance variables (position, motion,
// flags, alarms, sprite and image, path and time line, physics body, layer),
// then the global ones (script arguments, fixed values, room, backgrounds,
// views, input, captions, clock, errors), then the read-only values of the
// OS, rollback and wallpaper layers. Registration order fixes each name's
// index, which compiled code binds to, so the order never changes.
//
// Values that belong to subsystems not present yet are kept here as plain
// stored values (mouse position, keys, async map ids, ...) or reached through
// the hooks below; the subsystem writes or installs them when it arrives.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/script/rvalue.h"

class CInstance;

constexpr int32_t BUILTIN_INSTANCE_VARIABLE_COUNT = 91;
constexpr int32_t BUILTIN_GLOBAL_VARIABLE_COUNT = 119;
constexpr int32_t BUILTIN_TRAILING_VARIABLE_COUNT = 13;  // OS, rollback, wallpaper
constexpr int32_t BUILTIN_VARIABLE_TOTAL =
    BUILTIN_INSTANCE_VARIABLE_COUNT + BUILTIN_GLOBAL_VARIABLE_COUNT + BUILTIN_TRAILING_VARIABLE_COUNT;

// Empties the registry, registers the instance variables, records the
// instance-variable boundary, then the global variables and the trailing
// read-only ones.
void BuiltinVariables_RegisterAll();
// What the world's start calls: the registration above, and sprite sizes
// from the collision sprite table while no other source is installed.
void Variables_Install();

// --- The running script's arguments ------------------------------------------------------
// The argument area of the script being run (the interpreter and
// script_execute set it around the call; none outside a script). count is
// how many were passed, capacity how many slots the area has: writes to a
// slot at or past the capacity are refused.
constexpr int32_t SCRIPT_ARGUMENT_SLOTS = 16;
struct ScriptArgumentFrame {
  RValue* values = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
// Returns the frame that was current, for the caller to restore.
ScriptArgumentFrame Variables_SetArgumentFrame(const ScriptArgumentFrame& frame);
const ScriptArgumentFrame& Variables_ArgumentFrame();

// --- Runner-wide values the variables read and write -------------------------------------
struct BuiltinVariableState {
  bool debugMode = true;               // header word 0 bit 0 clear
  bool scoreShownExplicitly = false;   // set by every write of show_score
  int32_t fontTexturePageSize = 1024;
  int32_t applicationSurface = -17899859;  // until the graphics start-up makes it
  int32_t asyncLoad = -1;
  int32_t eventData = -1;
  int32_t iapData = -1;
  int32_t displayAA = 0;
  double fpsReal = 0.0;
  int32_t mouseX = 0;  // room position of mouse device 0
  int32_t mouseY = 0;
  int32_t currentKey = 0;
  int32_t lastKey = 0;
  std::string keyboardString;  // UTF-8
  int32_t browserWidth = 0;
  int32_t browserHeight = 0;
};
BuiltinVariableState& BuiltinVariables_State();

// The physics variables as the physics hooks receive them: their positions
// in the instance variable list.
enum PhysicsVariable : int32_t {
  PHY_ROTATION = 56,
  PHY_POSITION_X,
  PHY_POSITION_Y,
  PHY_ANGULAR_VELOCITY,
  PHY_LINEAR_VELOCITY_X,
  PHY_LINEAR_VELOCITY_Y,
  PHY_SPEED_X,
  PHY_SPEED_Y,
  PHY_ANGULAR_DAMPING,
  PHY_LINEAR_DAMPING,
  PHY_BULLET,
  PHY_FIXED_ROTATION,
  PHY_ACTIVE,
  PHY_MASS,
  PHY_INERTIA,
  PHY_COM_X,
  PHY_COM_Y,
  PHY_SPEED,
  PHY_DYNAMIC,
  PHY_KINEMATIC,
  PHY_SLEEPING,
  PHY_POSITION_XPREVIOUS,
  PHY_POSITION_YPREVIOUS,
  PHY_COLLISION_POINTS,
  PHY_COLLISION_X,
  PHY_COLLISION_Y,
  PHY_COL_NORMAL_X,
  PHY_COL_NORMAL_Y,
};

// --- What later subsystems answer ----------------------------------------------------------
struct BuiltinVariableHooks {
  // Size and origin of a sprite; false when it does not exist.
  bool (*spriteGeometry)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin,
                         int32_t* yorigin) = nullptr;
  // A physics variable of an instance that has a body (and, where needed, a
  // room with a physics world): the variable's registry index, the array
  // index, the value. The checks and their messages are done before.
  bool (*physicsGet)(CInstance* self, int32_t variable, int32_t index, RValue* out) = nullptr;
  bool (*physicsSet)(CInstance* self, int32_t variable, double value) = nullptr;
  // The main audio bus as a struct value.
  bool (*audioBusMain)(RValue* out) = nullptr;
  // The OS version number, the rollback session's values and the wallpaper
  // config struct.
  double (*osVersion)() = nullptr;
  bool (*rollbackValue)(int32_t which, RValue* out) = nullptr;  // which: 0..5 in name order
  bool (*wallpaperConfig)(RValue* out) = nullptr;
};
BuiltinVariableHooks& BuiltinVariables_Hooks();

// Values, hooks and the argument frame back to their start (tests, restart).
void BuiltinVariables_ResetState();
