// The script table, the link record's binding at load, argument lists and the
// small memory and struct routines of compiled code.
#include "runner/script/code_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/object.h"
#include "runner/script/variable_names.h"

namespace {

struct Registration {
  const char* name;
  ScriptTableEntry::AnyFunction function;
  bool scriptShape;
  ScriptRef* ref;
};

// Built on first use: registrations run from static initialisers of other
// files, in an order nobody controls.
std::vector<Registration>& Registrations() {
  static std::vector<Registration> registrations;
  return registrations;
}

struct BuiltTable {
  std::vector<ScriptTableEntry> entries;
  // The id records of entries registered without one; sized once per build,
  // so the entries' pointers into it stay valid.
  std::unique_ptr<ScriptRef[]> ownRefs;
  std::string error;
};

BuiltTable& Table() {
  static BuiltTable table;
  return table;
}

CodeLink* g_activeLink = nullptr;
std::string g_lastError;

bool HasPrefix(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

CodeLinkStatus BindNames(CodeLink* link);

CodeLinkStatus FailLoad(const char* what, const char* name) {
  char message[1024];
  std::snprintf(message, sizeof message, "Error on load\nUnable to find %s %s\n", what,
                name != nullptr ? name : "<null>");
  g_lastError = message;
  ReleaseConsole().Output("%s", message);
  return CODELINK_UNRESOLVED_NAME;
}

}  // namespace

// --- Script table ---------------------------------------------------------------------------

bool ScriptName_IsScript(const char* name) {
  return name != nullptr && (HasPrefix(name, "fkl_Script") || HasPrefix(name, "fkl_GlobalScript"));
}

bool ScriptTableEntry::IsScript() const { return ScriptName_IsScript(name); }

void ScriptTable_Register(const char* name, ScriptFunction function, ScriptRef* ref) {
  Registrations().push_back({name, reinterpret_cast<ScriptTableEntry::AnyFunction>(function), true, ref});
}

void ScriptTable_Register(const char* name, EventFunction function, ScriptRef* ref) {
  Registrations().push_back({name, reinterpret_cast<ScriptTableEntry::AnyFunction>(function), false, ref});
}

bool ScriptTable_Build(const char** error) {
  BuiltTable& table = Table();
  std::vector<Registration> sorted = Registrations();
  std::string problem;
  for (const Registration& r : sorted) {
    if (r.name == nullptr || r.function == nullptr) {
      problem = "script table: a registration has no name or no function";
      break;
    }
    // The shape is chosen by the name when the code runs: a mismatch would
    // call the function with the wrong arguments.
    if (r.scriptShape != ScriptName_IsScript(r.name)) {
      problem = std::string("script table: ") + r.name +
                (r.scriptShape ? " is a script function without a script name"
                               : " is an event function with a script name");
      break;
    }
  }
  if (problem.empty()) {
    std::sort(sorted.begin(), sorted.end(),
              [](const Registration& a, const Registration& b) { return std::strcmp(a.name, b.name) < 0; });
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (std::strcmp(sorted[i - 1].name, sorted[i].name) == 0) {
        problem = std::string("script table: duplicate name ") + sorted[i].name;
        break;
      }
    }
  }
  if (!problem.empty()) {
    table.error = problem;
    if (error != nullptr) *error = table.error.c_str();
    return false;
  }

  std::vector<ScriptTableEntry> entries(sorted.size());
  std::unique_ptr<ScriptRef[]> ownRefs(new ScriptRef[sorted.size() > 0 ? sorted.size() : 1]);
  for (size_t i = 0; i < sorted.size(); ++i) {
    ScriptRef* ref = sorted[i].ref != nullptr ? sorted[i].ref : &ownRefs[i];
    ref->name = sorted[i].name;
    ref->id = SCRIPT_ID_BASE + static_cast<int32_t>(i);
    entries[i] = ScriptTableEntry{sorted[i].name, sorted[i].function, ref};
  }
  // A link over the old table would keep pointing at freed entries.
  if (g_activeLink != nullptr && !table.entries.empty() && g_activeLink->scripts == table.entries.data())
    g_activeLink = nullptr;
  table.entries = std::move(entries);
  table.ownRefs = std::move(ownRefs);
  table.error.clear();
  if (error != nullptr) *error = nullptr;
  return true;
}

const ScriptTableEntry* ScriptTable_Entries() {
  const BuiltTable& table = Table();
  return table.entries.empty() ? nullptr : table.entries.data();
}

int32_t ScriptTable_Count() { return static_cast<int32_t>(Table().entries.size()); }

int32_t ScriptTable_Find(const char* name) {
  if (name == nullptr) return -1;
  const std::vector<ScriptTableEntry>& entries = Table().entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), name, [](const ScriptTableEntry& e, const char* n) {
    return std::strcmp(e.name, n) < 0;
  });
  if (it == entries.end() || std::strcmp(it->name, name) != 0) return -1;
  return static_cast<int32_t>(it - entries.begin());
}

void ScriptTable_Clear() {
  Registrations().clear();
  BuiltTable& table = Table();
  table.entries.clear();
  table.ownRefs.reset();
  table.error.clear();
}

// --- Link record ------------------------------------------------------------------------------

CodeLink CodeLink_FromScriptTable(VarRef** variables, FuncRef** functions, int32_t globalSlotCount,
                                  int32_t instanceSlotCount) {
  CodeLink link;
  link.globalSlotCount = globalSlotCount;
  link.instanceSlotCount = instanceSlotCount;
  link.functionCount = ScriptTable_Count();
  link.variables = variables;
  link.functions = functions;
  // The link hands the table to the code objects, which never write it.
  link.scripts = const_cast<ScriptTableEntry*>(ScriptTable_Entries());
  link.stackTraceHead = StackTrace_HeadAddress();
  return link;
}

CodeLinkStatus CodeLink_Init(CodeLink* link) {
  g_lastError.clear();
  // The script lookups of the binding read table names through the link.
  g_activeLink = link;
  const CodeLinkStatus status = BindNames(link);
  if (status != CODELINK_OK) g_activeLink = nullptr;
  return status;
}

namespace {
CodeLinkStatus BindNames(CodeLink* link) {
  if (link->variables != nullptr) {
    for (VarRef** ref = link->variables; *ref != nullptr; ++ref) {
      VarRef* var = *ref;
      if (var->id >= VARIABLE_ID_SCRIPT_BASE) continue;
      const int32_t id = var->name != nullptr ? Variable_Lookup(var->name) : -1;
      if (id < 0) return FailLoad("variable", var->name);
      var->id = id;
      var->cachedLayout = 0;  // a slot found under the old id is not this one's
      var->cachedSlot = nullptr;
    }
  }
  if (link->functions != nullptr) {
    for (FuncRef** ref = link->functions; *ref != nullptr; ++ref) {
      FuncRef* fn = *ref;
      int32_t id = -1;
      if (!Function_FindByName(fn->name, &id)) return FailLoad("function", fn->name);
      fn->index = id;
    }
  }
  for (int32_t i = 0; link->scripts != nullptr && i < link->functionCount; ++i) {
    ScriptTableEntry& entry = link->scripts[i];
    if (entry.ref == nullptr) continue;
    int32_t id = -1;
    if (Function_FindByName(entry.name, &id) && id > 0) entry.ref->id = id;
  }
  return CODELINK_OK;
}
}  // namespace

const char* CodeLink_LastError() { return g_lastError.c_str(); }

CodeLink* CodeLink_Active() { return g_activeLink; }

// Without an active link the built script table serves: it is what every
// link record of this build points at.
const ScriptTableEntry* CodeLink_ScriptEntry(int32_t index) {
  if (index < 0 || index >= CodeLink_ScriptCount()) return nullptr;
  return g_activeLink != nullptr ? &g_activeLink->scripts[index] : &ScriptTable_Entries()[index];
}

int32_t CodeLink_ScriptCount() {
  if (g_activeLink != nullptr) return g_activeLink->scripts != nullptr ? g_activeLink->functionCount : 0;
  return ScriptTable_Count();
}

void CodeLink_Free(CodeLink* link) {
  if (link == g_activeLink) g_activeLink = nullptr;
}

// --- Arguments ------------------------------------------------------------------------------

void ArgList_Init(ArgList* list, int32_t count, int32_t minimum, RValue* const* values) {
  const int32_t given = count > 0 ? count : 0;
  const int32_t total = std::max(given, minimum);
  list->count = total > 0 ? total : 0;
  list->args = nullptr;
  if (list->count == 0) return;
  const size_t n = static_cast<size_t>(list->count);
  // One block: the pointers, then the values they point at.
  void* block = MemoryManager::Alloc(n * (sizeof(RValue*) + sizeof(RValue)));
  RValue** pointers = static_cast<RValue**>(block);
  RValue* slots = reinterpret_cast<RValue*>(pointers + n);
  for (size_t i = 0; i < n; ++i) {
    pointers[i] = &slots[i];
    if (static_cast<int32_t>(i) < given) {
      RValue_CopyConstruct(&slots[i], values[i]);
    } else {
      slots[i].v64 = 0;
      slots[i].flags = 0;
      slots[i].kind = KIND_UNDEFINED;
    }
  }
  list->args = pointers;
}

void ArgList_Free(ArgList* list) {
  if (list->args != nullptr) {
    for (int32_t i = 0; i < list->count; ++i) {
      RValue_Free(list->args[i]);
      list->args[i]->kind = KIND_UNDEFINED;
    }
    MemoryManager::Free(list->args);
  }
  list->args = nullptr;
  list->count = 0;
}

// --- Memory and struct routines ----------------------------------------------------------------

void* Code_Alloc(size_t size) { return MemoryManager::AllocUncleared(size); }

void* Code_Realloc(void* block, size_t size) { return MemoryManager::ReAlloc(block, size); }

void Runner_Free(void* block) { MemoryManager::Free(block); }

void Struct_SetTypeName(ZQObjectBase* object, const char* name) {
  if (object == nullptr || (object->flags & OBJECT_FLAG_TYPE_NAMED) != 0) return;
  object->className = name;
  object->flags |= OBJECT_FLAG_TYPE_NAMED;
}
