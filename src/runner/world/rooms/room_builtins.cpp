// Room and game control built-ins.
#include "runner/world/rooms/room_builtins.h"

#include <cmath>

#include "platform/process.h"
#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/exception.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"

namespace {

// The longest single sleep a script may ask for.
constexpr double kMaxSleepMicroseconds = 3000000.0;

ZQ_BUILTIN(F_RoomGoto) {
  (void)result;
  builtin::FixedArgs<1> a(args, argc);
  Command_RoomGoto(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_RoomGotoNext) {
  (void)result;
  (void)argc;
  (void)args;
  Command_RoomGotoNext();
}

ZQ_BUILTIN(F_RoomGotoPrevious) {
  (void)result;
  (void)argc;
  (void)args;
  Command_RoomGotoPrevious();
}

ZQ_BUILTIN(F_RoomRestart) {
  (void)result;
  (void)argc;
  (void)args;
  Command_RoomRestart();
}

ZQ_BUILTIN(F_RoomNext) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Room_Next(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_RoomPrevious) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Room_Previous(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_GameEnd) {
  (void)result;
  Game_EndWithCode(argc, args);
}

ZQ_BUILTIN(F_GameRestart) {
  (void)result;
  (void)argc;
  (void)args;
  Command_GameRestart();
  Debug_QueueForDebugger(1, "Game restarted");
}

// The program itself starts again; this game ends only once the new one has
// started.
ZQ_BUILTIN(F_GameChange) {
  (void)result;
  builtin::FixedArgs<2> a(args, argc);
  const char* folder = Arg_GetString(a.get(), 0);
  const char* parameters = Arg_GetString(a.get(), 1);
  if (Command_GameChange("", parameters, folder, false)) Command_GameEnd();
}

ZQ_BUILTIN(F_Sleep) {
  (void)result;
  builtin::FixedArgs<1> a(args, argc);
  const double microseconds = Arg_GetReal(a.get(), 0) * 1000.0;
  // NaN and negative durations sleep not at all; the cap also keeps the
  // conversion defined.
  if (!(microseconds > 0.0)) return;
  Timing_Sleep(static_cast<int64_t>(std::fmin(microseconds, kMaxSleepMicroseconds)), false);
}

ZQ_BUILTIN(F_SchedulerResolutionGet) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, Scheduler_GetResolution());
}

ZQ_BUILTIN(F_SchedulerResolutionSet) {
  (void)result;
  builtin::FixedArgs<1> a(args, argc);
  Scheduler_SetResolution(Arg_GetInt32(a.get(), 0));
}

}  // namespace

ZQ_BUILTIN(F_TransitionDefine) { builtin::SetReal(result, -1.0); }

void Game_EndWithCode(int32_t argc, RValue* args) {
  if (argc >= 1) Runner_ExitCode = Arg_GetInt32(args, 0);
  if (Command_GameEndRunning()) return;
  Command_GameEnd();
  DebugConsole().Output("###game_end###%d\n", Runner_ExitCode);
}

namespace {

const BuiltinDef kRoomControlBuiltins[] = {
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_change", F_GameChange, 2},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionDefine, 1},
    {"sleep", F_Sleep, 1},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
};

}  // namespace

std::span<const BuiltinDef> RoomControl_Builtins() { return kRoomControlBuiltins; }

void Register_RoomControlFunctions() { Builtin_RegisterTable(kRoomControlBuiltins); }
