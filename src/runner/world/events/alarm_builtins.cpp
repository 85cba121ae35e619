// alarm_get / alarm_set, gc_collect / gc_enable, and external_define /
// external_call / external_free over the native library table.
#include "runner/world/events/alarm_builtins.h"

#include "runner/world/extensions/native_library.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"

// --- Alarms and the collector --------------------------------------------------------------------

ZQ_BUILTIN(F_AlarmGet) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  CInstance* instance = Object_AsInstance(Self_AsObject(self));
  builtin::SetReal(result, instance != nullptr ? instance->GetAlarm(index) : -1);
}

ZQ_BUILTIN(F_AlarmSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t value = Arg_GetInt32(a.get(), 1);
  if (CInstance* instance = Object_AsInstance(Self_AsObject(self))) instance->SetAlarm(index, value);
}

ZQ_BUILTIN(F_GcCollect) { GC_RequestCollect(); }

ZQ_BUILTIN(F_GcEnable) {
  builtin::FixedArgs<1> a(args, argc);
  GC_Enable(Arg_GetBool(a.get(), 0));
}

// --- Native library functions (native_library.h) ----------------------------------------------

ZQ_BUILTIN(F_ExternalDefine) {
  builtin::SetReal(result, -1);
  if (!builtin::CountIn(argc, 5, -1, "Wrong number of arguments to %s()", "external_define")) return;
  const int32_t count = Arg_GetInt32(args, 4);
  if (!builtin::CountIs(argc, count + 5, "Wrong number of arguments to %s()", "external_define")) return;
  if (count > DLL_MAX_ARGUMENTS) {
    Error_Report("DLL functions can have at most 16 arguments");
    return;
  }
  int32_t kinds[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < count; ++i) kinds[i] = Arg_GetInt32(args, 5 + i) == 1 ? 1 : 2;
  if (count > 4) {
    for (int32_t i = 0; i < count; ++i) {
      if (kinds[i] == 1) {
        Error_Report("DLL functions with more than 4 arguments cannot have string arguments");
        return;
      }
    }
  }
  const char* library = Arg_GetString(args, 0);
  const char* function = Arg_GetString(args, 1);
  const int32_t convention = Arg_GetInt32(args, 2);
  const int32_t resultKind = Arg_GetInt32(args, 3) == 1 ? 1 : 2;
  const int32_t id = DLL_Define(library, function, convention, count, kinds, resultKind);
  if (id == -1) Error_Report("Error defining an external function.");
  builtin::SetReal(result, id);
}

ZQ_BUILTIN(F_ExternalCall) {
  const int32_t id = argc > 0 ? Arg_GetInt32(args, 0) : -1;
  if (id < 0) {
    builtin::SetReal(result, -1);
    return;
  }
  DLL_Call(self, other, id, argc - 1, args + 1, result);
}

ZQ_BUILTIN(F_ExternalFree) {
  builtin::FixedArgs<1> a(args, argc);
  DLL_Free(Arg_GetString(a.get(), 0));
}

// --- Registration -------------------------------------------------------------------------------

namespace {
const BuiltinDef kAlarmFunctions[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
};
}  // namespace

void Register_AlarmFunctions() { Builtin_RegisterTable(kAlarmFunctions); }

namespace {
const BuiltinDef kExternalFunctions[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};
}  // namespace

void Register_ExternalFunctions() { Builtin_RegisterTable(kExternalFunctions); }

namespace {
const BuiltinDef kCollectorSwitchFunctions[] = {
    {"gc_collect", F_GcCollect, 0},
    {"gc_enable", F_GcEnable, 1},
};
}  // namespace

void Register_CollectorSwitchFunctions() { Builtin_RegisterTable(kCollectorSwitchFunctions); }
