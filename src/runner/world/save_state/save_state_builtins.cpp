// game_save, game_save_buffer, game_load, game_load_buffer. None gives a
// result.
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/world/save_state/save_state.h"

namespace {

ZQ_BUILTIN(F_GameSave) {
  builtin::FixedArgs<1> a(args, argc);
  Command_GameSave(Arg_GetString(a.get(), 0));
}

ZQ_BUILTIN(F_GameSaveBuffer) {
  builtin::FixedArgs<1> a(args, argc);
  Command_GameSaveBuffer(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_GameLoad) {
  builtin::FixedArgs<1> a(args, argc);
  Command_GameLoad(Arg_GetString(a.get(), 0));
}

ZQ_BUILTIN(F_GameLoadBuffer) {
  builtin::FixedArgs<1> a(args, argc);
  Command_GameLoadBuffer(Arg_GetInt32(a.get(), 0));
}

}  // namespace

namespace {

const BuiltinDef kSaveStateBuiltins[] = {
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
};

}  // namespace

std::span<const BuiltinDef> SaveState_Builtins() { return kSaveStateBuiltins; }

void Register_SaveStateFunctions() { Builtin_RegisterTable(kSaveStateBuiltins); }
