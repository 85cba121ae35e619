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

void F_AlarmGet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  CInstance* instance = Object_AsInstance(Self_AsObject(self));
  builtin::SetReal(result, instance != nullptr ? instance->GetAlarm(index) : -1);
}

void F_AlarmSet(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t value = Arg_GetInt32(a.get(), 1);
  if (CInstance* instance = Object_AsInstance(Self_AsObject(self))) instance->SetAlarm(index, value);
}

void F_GcCollect(RValue*, CInstance*, CInstance*, int32_t, RValue*) { GC_RequestCollect(); }

void F_GcEnable(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  GC_Enable(Arg_GetBool(a.get(), 0));
}

// --- Native library functions (native_library.h) ----------------------------------------------

void F_ExternalDefine(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::SetReal(result, -1);
  if (argc <= 4) {
    Error_Report("Wrong number of arguments to external_define()");
    return;
  }
  const int32_t count = Arg_GetInt32(args, 4);
  if (argc != count + 5) {
    Error_Report("Wrong number of arguments to external_define()");
    return;
  }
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

void F_ExternalCall(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const int32_t id = argc > 0 ? Arg_GetInt32(args, 0) : -1;
  if (id < 0) {
    builtin::SetReal(result, -1);
    return;
  }
  DLL_Call(self, other, id, argc - 1, args + 1, result);
}

void F_ExternalFree(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  DLL_Free(Arg_GetString(a.get(), 0));
}

// --- Registration -------------------------------------------------------------------------------

void Register_AlarmFunctions() {
  Builtin_Register("alarm_set", F_AlarmSet, 2);
  Builtin_Register("alarm_get", F_AlarmGet, 1);
}

void Register_ExternalFunctions() {
  Builtin_Register("external_define", F_ExternalDefine, -1);
  Builtin_Register("external_call", F_ExternalCall, -1);
  Builtin_Register("external_free", F_ExternalFree, 1);
}

void Register_CollectorSwitchFunctions() {
  Builtin_Register("gc_collect", F_GcCollect, 0);
  Builtin_Register("gc_enable", F_GcEnable, 1);
}
