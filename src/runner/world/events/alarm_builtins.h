// The alarm built-ins, the collector switches and the legacy calls of native
// library functions (external_*).
//
// A native library loads only from inside the game folder: the name is taken
// relative to it (an absolute name must lie inside it), ".." parts are
// refused, and the path, with its symlinks followed, must still lie inside
// the game folder.
#pragma once

#include <cstdint>
#include <string>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

ZQ_BUILTIN(F_AlarmGet);
ZQ_BUILTIN(F_AlarmSet);
ZQ_BUILTIN(F_GcCollect);
ZQ_BUILTIN(F_GcEnable);
ZQ_BUILTIN(F_ExternalDefine);
ZQ_BUILTIN(F_ExternalCall);
ZQ_BUILTIN(F_ExternalFree);

// alarm_set (2), alarm_get (1).
void Register_AlarmFunctions();
// external_define (-1), external_call (-1), external_free (1); the runner
// leaves them out when store services are on.
void Register_ExternalFunctions();
// gc_collect (0), gc_enable (1).
void Register_CollectorSwitchFunctions();

// --- Native library functions -----------------------------------------------------------------
constexpr int32_t DLL_MAX_ARGUMENTS = 16;
// The path a library name loads from, or "" (with why in *error) when it
// lies outside the game folder or no game folder is set.
std::string DLL_ResolveLibraryPath(const char* library, std::string* error);
// Loads the library (once per path) and finds the function; the new id, or
// -1. Calling convention is accepted and ignored (one convention here).
int32_t DLL_Define(const char* library, const char* function, int32_t callingConvention, int32_t argumentCount,
                   const bool* argumentIsString, bool resultIsString);
// Calls function id with the arguments (numbers or strings as defined); the
// result is a number or a string.
void DLL_Call(int32_t id, int32_t argc, const RValue* args, RValue* result);
// Forgets every function of that library name and unloads it.
void DLL_Free(const char* library);
// Unloads everything (shut-down, tests).
void DLL_FreeAll();
