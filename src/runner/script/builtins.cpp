// The built-in function registry: registration, lookup by name and the table rows.
#include "runner/script/builtins.h"

#include <cstring>

#include "runner/core/memory.h"

BuiltinFunctionEntry* g_zqBuiltinTable = nullptr;
int32_t g_zqBuiltinCount = 0;

namespace {

constexpr int32_t GROWTH_STEP = 500;
// Largest indices whose ids still fit in an int32.
constexpr int32_t SCRIPT_INDEX_LIMIT = INT32_MAX - FUNCTION_ID_SCRIPT_BASE;
constexpr int32_t EXTENSION_INDEX_LIMIT = INT32_MAX - FUNCTION_ID_EXTENSION_BASE;

BuiltinFunctionEntry*& g_table = g_zqBuiltinTable;
int32_t& g_count = g_zqBuiltinCount;
int32_t g_capacity = 0;

NameIndexFn g_scriptLookup = nullptr;
NameIndexFn g_extensionLookup = nullptr;

BuiltinFunctionEntry* FindFirst(const char* name) {
  for (int32_t i = 0; i < g_count; ++i) {
    if (g_table[i].name && std::strcmp(g_table[i].name, name) == 0) return &g_table[i];
  }
  return nullptr;
}

}  // namespace

void Builtin_Register(const char* name, BuiltinFunction function, int32_t argumentCount) {
  if (g_count == g_capacity) {
    g_capacity += GROWTH_STEP;
    g_table = static_cast<BuiltinFunctionEntry*>(
        MemoryManager::ReAlloc(g_table, sizeof(BuiltinFunctionEntry) * static_cast<size_t>(g_capacity)));
  }
  g_table[g_count++] = BuiltinFunctionEntry{name, function, argumentCount};
}

void Builtin_RegisterTable(std::span<const BuiltinDef> rows) {
  for (const BuiltinDef& row : rows) Builtin_Register(row.name, row.function, row.argumentCount);
}

const BuiltinDef* BuiltinDef_Find(std::span<const BuiltinDef> rows, const char* name) {
  if (name == nullptr) return nullptr;
  for (const BuiltinDef& row : rows)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

void Builtin_SetFunction(const char* name, BuiltinFunction function) {
  if (!name) return;
  if (BuiltinFunctionEntry* entry = FindFirst(name)) entry->function = function;
}

bool Function_FindByName(const char* name, int32_t* id) {
  int32_t found = -1;
  if (name && name[0] != '\0') {
    // A script hides an extension function of the same name; both hide a
    // built-in.
    int32_t index = g_scriptLookup ? g_scriptLookup(name) : -1;
    if (index >= 0 && index <= SCRIPT_INDEX_LIMIT) {
      found = FUNCTION_ID_SCRIPT_BASE + index;
    } else {
      index = g_extensionLookup ? g_extensionLookup(name) : -1;
      if (index >= 0 && index <= EXTENSION_INDEX_LIMIT) {
        found = FUNCTION_ID_EXTENSION_BASE + index;
      } else if (const BuiltinFunctionEntry* entry = FindFirst(name)) {
        found = static_cast<int32_t>(entry - g_table);
      }
    }
  }
  if (id) *id = found;
  return found >= 0;
}

void Builtin_GetEntry(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount) {
  if (index < 0 || index >= g_count) return;
  const BuiltinFunctionEntry& entry = g_table[index];
  if (name) *name = entry.name;
  if (function) *function = entry.function;
  if (argumentCount) *argumentCount = entry.argumentCount;
}


int32_t Builtin_Count() { return g_count; }

int32_t Builtin_Capacity() { return g_capacity; }

void Builtin_ClearAll() {
  MemoryManager::Free(g_table);
  g_table = nullptr;
  g_count = 0;
  g_capacity = 0;
}

void Function_SetScriptLookup(NameIndexFn fn) { g_scriptLookup = fn; }

void Function_SetExtensionLookup(NameIndexFn fn) { g_extensionLookup = fn; }
