// The runner operations behind the built-ins that create, change and
// destroy instances and that move the game between rooms or end it. The
// built-in wrappers check their arguments and resolve ids; these act once
// the arguments are known. Room and game requests only set the pending room
// change (RoomChangeCode), which the main loop acts on at the end of the
// tick; a later request overwrites an earlier one, except that a pending
// game end (-100 / -400) is never replaced by a room change.
//
// Main thread only, inside the tick.
#pragma once

#include <cstdint>

class CInstance;
class ZQObjectBase;

// --- Creating instances (each returns the new instance, or null) ---------------------
// Pre-Create runs, then the initial-values struct is applied, then Create.
// Null also when no room is current yet (a script run before the first
// room); the sequence owner and the initial values may be null.
CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, float depth, ZQObjectBase* sequenceOwner,
                                       ZQObjectBase* initialValues);
CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, ZQObjectBase* sequenceOwner,
                                       ZQObjectBase* initialValues);
CInstance* Command_InstanceCreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                             ZQObjectBase* sequenceOwner, ZQObjectBase* initialValues);
// Copies the struct's members onto the instance; a method bound to the
// struct is bound to the instance, both in the instance and in the struct.
// A null struct applies nothing; the instance is never null.
void Instance_ApplyInitStruct(CInstance* instance, ZQObjectBase* initialValues);

// --- Changing and destroying ------------------------------------------------------------
// The instance is never null: the built-ins resolve ids and refuse structs.
void Command_InstanceChange(CInstance* instance, int32_t object, bool performEvents);
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);
// Destroy, then Clean Up, once; the instance leaves its list at the next
// removal step.
void Command_Destroy(CInstance* instance);
void Command_PositionDestroy(float x, float y);

// --- Rooms and the game ----------------------------------------------------------------------
void Command_RoomGoto(int32_t room);
void Command_RoomRestart();
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// Runs the game-end scripts (once per process), then asks for the game end.
void Command_GameEnd();
// True while the game-end scripts run (game_end does nothing then).
bool Command_GameEndRunning();
void Command_GameRestart();

// --- What the commands ask of later subsystems ---------------------------------------
struct CommandHooks {
  // Whether the instance's box and mask contain the point (precise).
  bool (*collidePoint)(CInstance* instance, float x, float y) = nullptr;
};
CommandHooks& Command_Hooks();

// The game-end scripts run at most once per process; tests and a new game
// start over.
void Command_ResetGameEnd();
