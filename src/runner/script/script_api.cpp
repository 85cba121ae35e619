#include "runner/script/script_api.h"

#include <vector>

namespace zq {
namespace {
// Function-local so registrars in any translation unit may run first.
std::vector<VarRef*>& Variables() {
  static std::vector<VarRef*> list;
  return list;
}
std::vector<FuncRef*>& Functions() {
  static std::vector<FuncRef*> list;
  return list;
}
// Null-terminated copies handed to the link record.
std::vector<VarRef*> g_variableTable;
std::vector<FuncRef*> g_functionTable;
CodeLink g_link;
}  // namespace

VarRefRegistrar::VarRefRegistrar(VarRef* ref) { Variables().push_back(ref); }
FuncRefRegistrar::FuncRefRegistrar(FuncRef* ref) { Functions().push_back(ref); }
ScriptRegistrar::ScriptRegistrar(const char* name, ScriptFunction fn, ScriptRef* ref) {
  ScriptTable_Register(name, fn, ref);
}
ScriptRegistrar::ScriptRegistrar(const char* name, EventFunction fn, ScriptRef* ref) {
  ScriptTable_Register(name, fn, ref);
}

VarRef** LinkedVariables() {
  g_variableTable = Variables();
  g_variableTable.push_back(nullptr);
  return g_variableTable.data();
}

FuncRef** LinkedFunctions() {
  g_functionTable = Functions();
  g_functionTable.push_back(nullptr);
  return g_functionTable.data();
}

CodeLinkStatus LinkCompiledCode(int32_t globalSlotCount, int32_t instanceSlotCount) {
  const char* error = nullptr;
  if (!ScriptTable_Build(&error)) return CODELINK_BAD_SCRIPT_TABLE;
  ScriptRuntime_InstallHooks();
  if (GC_GlobalObject() == nullptr) Variable_CreateGlobalObject(globalSlotCount);
  g_link = CodeLink_FromScriptTable(LinkedVariables(), LinkedFunctions(), globalSlotCount, instanceSlotCount);
  return CodeLink_Init(&g_link);
}
}  // namespace zq
