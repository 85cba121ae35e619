// The room and game control built-ins: room changes, game end and restart,
// starting another copy of the program, sleeping, the scheduler resolution
// and the empty built-in that stands for unsupported functions. Main thread
// only.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

// room_goto .. game_restart, then game_change, the unsupported-function rows,
// sleep and the scheduler (the game family registers them in its order,
// with the saved-game built-ins between the two groups); and all of them
// entered in table order.
std::span<const BuiltinDef> RoomControl_Builtins();
void Register_RoomControlFunctions();

// game_end for compiled code: the exit code from the first argument when
// there is one, then the game end (nothing while the game-end scripts run).
void Game_EndWithCode(int32_t argc, RValue* args);

// The built-in of functions this platform does not support: the number -1
// whatever the arguments.
ZQ_BUILTIN(F_TransitionDefine);
