// The script records, their lookups, running a script by id, and the
// preparation step that runs the game's global initialisation code.
#include "runner/script/script.h"

#include <alloca.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/calls.h"
#include "runner/script/code.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/object.h"

namespace {

constexpr int32_t CODE_INDEX_MASK = 0x7fffffff;
constexpr size_t STACK_ARGUMENT_LIMIT = 32;

// Parallel arrays: the records (null for an empty entry) and their names.
std::vector<CScript*> g_scripts;
std::vector<char*> g_names;
bool g_tableExists = false;

std::vector<int32_t> g_globalInitIndices;
std::vector<CCode*> g_globalInitCodes;

PtrMap<void> g_byFunction;
SlotMap<void> g_byCodeIndex;

NewRoomCodeFn g_newRoomCode = nullptr;

void ClearCaches() {
  g_byFunction.Free();
  g_byCodeIndex.Free();
  Script_ClearFunctionObjectCache();
}

void DeleteRecords() {
  for (CScript* script : g_scripts) delete script;
  for (char* name : g_names) MemoryManager::Free(name);
  g_scripts.clear();
  g_names.clear();
  ClearCaches();
}

const ScriptTableEntry* EntryOf(const CScript* script) {
  if (script->entry != nullptr) return script->entry;
  return CodeLink_ScriptEntry(script->codeIndex & CODE_INDEX_MASK);
}

}  // namespace

// --- Records ------------------------------------------------------------------------------------

CScript::CScript(const char* scriptName) : name(scriptName != nullptr ? scriptName : "") {}

CScript::~CScript() {
  delete code;
  code = nullptr;
  entry = nullptr;
  functionObject = nullptr;
}

void CScript::LoadFromRecord(const char* recordName, int32_t recordCodeIndex) {
  delete code;
  code = nullptr;
  entry = nullptr;
  functionObject = nullptr;
  name = recordName != nullptr ? recordName : "";
  codeIndex = recordCodeIndex;
}

bool CScript::Prepare() {
  const ScriptTableEntry* e = CodeLink_ScriptEntry(codeIndex & CODE_INDEX_MASK);
  // Only a script-shaped entry may be called as a script.
  entry = (e != nullptr && e->IsScript()) ? e : nullptr;
  return entry != nullptr;
}

const char* CScript::TableName() const {
  const ScriptTableEntry* e = EntryOf(this);
  return e != nullptr && e->name != nullptr ? e->name : "";
}

ZQObjectBase* CScript::GetFunctionObject() {
  if (functionObject == nullptr) {
    functionObject = FunctionObject_Create();
    functionObject->className = TableName();
  }
  return functionObject;
}

CCode* CScript_GetCode(const CScript* script) { return script != nullptr ? script->code : nullptr; }

// --- Table --------------------------------------------------------------------------------------

void Script_Init() {
  if (g_tableExists) {
    ReleaseConsole().Output("Script_Init called with Script_Main_number %d\n", static_cast<int>(g_scripts.size()));
    DeleteRecords();
  }
  g_tableExists = false;
  ClearCaches();
}

void Script_Load(const ScriptLoadRecord* records, int32_t count) {
  DeleteRecords();
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  g_scripts.assign(n, nullptr);
  g_names.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (records[i].name == nullptr) continue;
    g_names[i] = MemoryManager::StrDup(records[i].name);
    CScript* script = new CScript("");
    script->LoadFromRecord(g_names[i], records[i].codeIndex);
    g_scripts[i] = script;
  }
  g_tableExists = true;
}

void Script_SetGlobalInit(const int32_t* codeIndices, int32_t count) {
  g_globalInitIndices.assign(codeIndices, codeIndices + (count > 0 ? count : 0));
}

void Script_SetNewRoomCodeQuery(NewRoomCodeFn query) { g_newRoomCode = query; }

bool Script_Prepare() {
  Method_SetupPrototype();
  for (CScript* script : g_scripts) {
    if (script != nullptr) script->Prepare();
  }
  ClearCaches();
  for (CCode* code : g_globalInitCodes) delete code;
  g_globalInitCodes.clear();
  ZQObjectBase* global = GC_GlobalObject();
  for (int32_t index : g_globalInitIndices) {
    if (g_newRoomCode != nullptr && g_newRoomCode() == -100) break;
    CCode* code = new CCode(index, 0);
    g_globalInitCodes.push_back(code);
    RValue result;
    RValue_InitUndefined(&result);
    result.flags = 0;
    try {
      Code_Execute(Object_AsSelf(global), Object_AsSelf(global), code, &result, 0);
    } catch (...) {
      RValue_Free(&result);
      throw;
    }
    RValue_Free(&result);
  }
  return true;
}

void Script_Free() {
  ReleaseConsole().Output("Script_Free called with %d and global %d\n", static_cast<int>(g_scripts.size()),
                          static_cast<int>(g_globalInitCodes.size()));
  Script_Clear();
}

void Script_Clear() {
  DeleteRecords();
  for (CCode* code : g_globalInitCodes) delete code;
  g_globalInitCodes.clear();
  g_globalInitIndices.clear();
  g_tableExists = false;
}

void Script_ForgetFunctionObjects() {
  for (CScript* script : g_scripts) {
    if (script != nullptr) script->functionObject = nullptr;
  }
  Script_ClearFunctionObjectCache();
}

int32_t Script_GlobalInitCount() { return static_cast<int32_t>(g_globalInitCodes.size()); }

CCode* Script_GlobalInitCode(int32_t i) {
  return i >= 0 && i < Script_GlobalInitCount() ? g_globalInitCodes[static_cast<size_t>(i)] : nullptr;
}

// --- Lookups ------------------------------------------------------------------------------------

CScript* Script_ByIndex(int32_t index) {
  if (index < 0 || index >= Script_Count()) return nullptr;
  return g_scripts[static_cast<size_t>(index)];
}

int32_t Script_Count() { return static_cast<int32_t>(g_scripts.size()); }

bool Script_Exists(int32_t indexOrId) {
  const int32_t index = indexOrId >= SCRIPT_ID_BASE ? indexOrId - SCRIPT_ID_BASE : indexOrId;
  return Script_ByIndex(index) != nullptr;
}

int32_t Script_FindIndexByName(const char* tableName) {
  if (tableName == nullptr) return -1;
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    const CScript* script = g_scripts[static_cast<size_t>(i)];
    if (script != nullptr && std::strcmp(script->TableName(), tableName) == 0) return i;
  }
  return -1;
}

int32_t Script_FindIdByName(const char* name) {
  if (name == nullptr) return -1;
  // The plain name or "fkl_Script_" and the name, compared whole (a name of
  // any length).
  constexpr size_t kPrefixLength = sizeof "fkl_Script_" - 1;
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    const CScript* script = g_scripts[static_cast<size_t>(i)];
    if (script == nullptr) continue;
    const char* tableName = script->TableName();
    if (std::strcmp(tableName, name) == 0 ||
        (std::strncmp(tableName, "fkl_Script_", kPrefixLength) == 0 && std::strcmp(tableName + kPrefixLength, name) == 0))
      return SCRIPT_ID_BASE + i;
  }
  return -1;
}

const char* Script_GetName(int32_t indexOrId) {
  const int32_t index = indexOrId >= SCRIPT_ID_BASE ? indexOrId - SCRIPT_ID_BASE : indexOrId;
  const CScript* script = Script_ByIndex(index);
  if (script == nullptr) return "<undefined>";
  const char* tableName = script->TableName();
  return std::strncmp(tableName, "fkl_Script_", 11) == 0 ? tableName + 11 : tableName;
}

CScript* Script_ByFunction(ScriptFunction function) {
  if (function == nullptr) return nullptr;
  const void* key = reinterpret_cast<const void*>(function);
  if (const PtrMap<void>::Entry* hit = g_byFunction.Find(key)) return static_cast<CScript*>(hit->value);
  CScript* found = nullptr;
  for (CScript* script : g_scripts) {
    if (script == nullptr) continue;
    const ScriptTableEntry* e = EntryOf(script);
    if (e != nullptr && e->IsScript() && e->AsScript() == function) {
      found = script;
      break;
    }
  }
  g_byFunction.Insert(key, found);
  return found;
}

CScript* Script_ByCodeIndex(int32_t codeIndex) {
  const int32_t key = codeIndex & CODE_INDEX_MASK;
  if (const SlotMap<void>::Entry* hit = g_byCodeIndex.Find(key)) return static_cast<CScript*>(hit->value);
  CScript* found = nullptr;
  for (CScript* script : g_scripts) {
    if (script != nullptr && (script->codeIndex & CODE_INDEX_MASK) == key) {
      found = script;
      break;
    }
  }
  g_byCodeIndex.Insert(key, found);
  return found;
}

int32_t Script_IndexOf(const CScript* script) {
  if (script == nullptr) return -1;
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    if (g_scripts[static_cast<size_t>(i)] == script) return i;
  }
  return -1;
}

// --- Running --------------------------------------------------------------------------------

bool Script_Perform(int32_t indexOrId, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    RValue* args) {
  const int32_t index = indexOrId >= SCRIPT_ID_BASE ? indexOrId - SCRIPT_ID_BASE : indexOrId;
  CScript* script = Script_ByIndex(index);
  if (script == nullptr) return false;
  const ScriptTableEntry* e = EntryOf(script);
  if (e == nullptr || !e->IsScript()) return true;  // nothing to run
  const size_t n = argc > 0 ? static_cast<size_t>(argc) : 0;
  // Pointers to the caller's values; the compiled shape takes pointers.
  std::vector<RValue*> heapPointers;
  RValue** pointers = nullptr;
  if (n <= STACK_ARGUMENT_LIMIT) {
    pointers = static_cast<RValue**>(alloca(sizeof(RValue*) * (n > 0 ? n : 1)));
  } else {
    heapPointers.resize(n);
    pointers = heapPointers.data();
  }
  for (size_t i = 0; i < n; ++i) pointers[i] = &args[i];
  e->AsScript()(self, other, *result, static_cast<int>(n), pointers);
  return true;
}
