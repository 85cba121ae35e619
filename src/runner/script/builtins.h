// The built-in function registry: one table of (name, function, declared
// argument count) entries, indexed by registration order.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/rvalue.h"

class CInstance;
using BuiltinFunction = void (*)(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Declares or defines a built-in: every family writes its functions with it,
// so the parameter names are the same everywhere (result, self, other, argc,
// args). The registry does not check counts: a fixed-arity built-in checks
// argc itself (builtin::CountIs in builtin_args.h).
//   ZQ_BUILTIN(F_LayerExists);                    // in the family's header
//   ZQ_BUILTIN(F_LayerExists) {                   // in its source
//     if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
//     builtin::SetBool(result, Layer_Find(args[0]) != nullptr);
//   }
#define ZQ_BUILTIN(fn) void fn(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

struct BuiltinFunctionEntry {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;  // 0..16, or -1 for any
};

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

// The name is not copied: registration passes fixed texts.
void Builtin_Register(const char* name, BuiltinFunction function, int32_t argumentCount);

// One row of an area's table of built-ins; a family registers rows by name
// in its own order.
struct BuiltinDef {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;  // as registered: -1 any number
};
// Registers every row in table order.
void Builtin_RegisterTable(std::span<const BuiltinDef> rows);
// The row of that name, null when none.
const BuiltinDef* BuiltinDef_Find(std::span<const BuiltinDef> rows, const char* name);
// Rebinds the first entry of that name; an unknown name changes nothing.
void Builtin_SetFunction(const char* name, BuiltinFunction function);
// Script (100000 + n), then extension function (500000 + n), then built-in
// (first exact match); id -1 and false when none has the name.
bool Function_FindByName(const char* name, int32_t* id);
// An index outside 0..count-1 leaves the outputs untouched.
void Builtin_GetEntry(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount);
// Null out of range. Inline: every built-in call by index looks here.
extern BuiltinFunctionEntry* g_zqBuiltinTable;
extern int32_t g_zqBuiltinCount;
inline const BuiltinFunctionEntry* Builtin_Entry(int32_t index) {
  return index >= 0 && index < g_zqBuiltinCount ? &g_zqBuiltinTable[index] : nullptr;
}
int32_t Builtin_Count();
int32_t Builtin_Capacity();
void Builtin_ClearAll();

// Name lookups of the script table and the extension packages, installed by
// their subsystems; each gives -1 when absent. Null uninstalls.
using NameIndexFn = int32_t (*)(const char* name);
void Function_SetScriptLookup(NameIndexFn fn);
void Function_SetExtensionLookup(NameIndexFn fn);
