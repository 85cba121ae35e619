// Binding the extension packages' declared functions to native library
// entry points, the two tables indexed by extension function id (scripts see
// 500000 + id), the calls by id, and the initialisation and finalisation
// passes at the first room and at game end.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CInstance;

// The header scan's step after the EXTN chunk: binds every function of every
// library file of every package except those of folder "QuillonGames"
// (script-side files, whose extension begins with "fkl", are skipped), and
// hands each library that exports ZQExtensionInitialise the runner
// interface table.
void Extension_DefineFunctions();
// Calls extension function id (not offset): false when the id is outside the
// tables or not bound (result untouched).
bool Extension_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// The same for a function id of the 500000 range.
bool Extension_CallFunctionId(CInstance* self, CInstance* other, int32_t functionId, int32_t argc, RValue* args,
                              RValue* result);
// Runs every file's initialisation (finalisation) function: a script
// "fkl_Script_<name>" first, else the package's extension function of that
// name. A missing function or a failing script is a script error and gives
// false at once.
bool Extension_Initialize();
bool Extension_Finalize();

int32_t Extension_HighestId();
// Call kind of id: 0 through the native function table, -1 not bound.
int32_t Extension_CallKind(int32_t id);
// Native function index of id, -1 when not bound or its definition failed.
int32_t Extension_NativeIndex(int32_t id);

// Installs the EXTN chunk loader, the name lookup and call hooks of the
// script runtime, the lifecycle seams and the pre-graphics entry hook.
void Extensions_Install();
// Empties the binding tables (tests, shut-down).
void Extension_ResetBindings();
