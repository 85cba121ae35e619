// Code objects, the code table, running a code object, and the function
// objects through which the object layer sees scripts.
#include "runner/script/code.h"

#include "runner/core/memory.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/script/script.h"
#include "runner/script/vm.h"

namespace {

CCode* g_listHead = nullptr;
int32_t g_listCount = 0;

CCode** g_table = nullptr;
int32_t g_tableCount = 0;
int32_t g_tableCapacity = 0;

bool g_runsDisabled = false;

// Function objects of scripts by script index; entries point at objects the
// global container keeps alive.
SlotMap<ZQObjectBase> g_functionObjectCache;

}  // namespace

// --- Code objects ------------------------------------------------------------------------------

CCode::CCode(int32_t codeIndex, int32_t kindArgument) {
  kind = kindArgument + 1;
  RValue_InitUnset(&value);
  index = codeIndex & 0x7fffffff;
  if (codeIndex >= 0) {
    if (const ScriptTableEntry* e = CodeLink_ScriptEntry(index)) {
      entry = e;
      functionName = e->name;
      isScript = e->IsScript();
    }
    next = g_listHead;
    g_listHead = this;
    ++g_listCount;
    listed_ = true;
  }
}

CCode::~CCode() {
  Code_FreeBytecode(this);
  if (listed_ && !keepOutOfList) {
    for (CCode** link = &g_listHead; *link != nullptr; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        --g_listCount;
        break;
      }
    }
  }
  RValue_Free(&value);
  // Function objects are the collector's; the global container holds this one.
  functionObject = nullptr;
}

ZQObjectBase* CCode::GetFunctionObject() {
  if (functionObject == nullptr) functionObject = FunctionObject_Create();
  return functionObject;
}

CCode* Code_ListHead() { return g_listHead; }

int32_t Code_ListCount() { return g_listCount; }

// --- Code table ---------------------------------------------------------------------------------

int32_t Code_Add(int32_t codeIndex, int32_t kindArgument) {
  if (g_tableCount == g_tableCapacity) {
    int32_t capacity = g_tableCapacity == 0 ? CodeLink_ScriptCount() : (g_tableCapacity * 3 + 1) / 2;
    if (capacity <= g_tableCount) capacity = g_tableCount + 16;
    g_table = static_cast<CCode**>(MemoryManager::ReAlloc(g_table, sizeof(CCode*) * static_cast<size_t>(capacity)));
    for (int32_t i = g_tableCapacity; i < capacity; ++i) g_table[i] = nullptr;
    g_tableCapacity = capacity;
  }
  const int32_t position = g_tableCount++;
  g_table[position] = (codeIndex != -1 && CodeLink_ScriptCount() > 0) ? new CCode(codeIndex, kindArgument) : nullptr;
  return position;
}

CCode* Code_ByIndex(int32_t position) {
  return position >= 0 && position < g_tableCount ? g_table[position] : nullptr;
}

int32_t Code_Count() { return g_tableCount; }

void Code_FreeTable() {
  for (int32_t i = 0; i < g_tableCount; ++i) delete g_table[i];
  MemoryManager::Free(g_table);
  g_table = nullptr;
  g_tableCount = 0;
  g_tableCapacity = 0;
}

// --- Running -------------------------------------------------------------------------------------

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count) {
  (void)count;  // the interpreter's; compiled scripts run here take no arguments
  if (g_runsDisabled || code == nullptr) return true;
  Error_State().errorWhileSuppressed = false;
  if (code->kind == CODE_KIND_CODE || code->kind == CODE_KIND_CODE2) {
    if (code->entry == nullptr && code->bytecode != nullptr) {
      // Bytecode without a compiled function runs in the interpreter.
      VM_Execute(code, self, other, result, nullptr, 0, nullptr);
    } else if (const ScriptTableEntry* entry = code->entry) {
      if (code->isScript) {
        entry->AsScript()(self, other, *result, 0, nullptr);
      } else {
        entry->AsEvent()(self, other);
      }
    }
  } else if (code->kind == CODE_KIND_CONSTANT) {
    RValue_Assign(result, &code->value);
  }
  return true;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count) {
  return Code_Run(self, other, code, result, count);
}

bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count) {
  return Code_Run(self, other, code, result, count);
}

void Code_SetRunsDisabled(bool disabled) { g_runsDisabled = disabled; }

// --- Function objects -----------------------------------------------------------------------------

ZQObjectBase* FunctionObject_Create() {
  RValue holder;
  holder.flags = 0;
  RValue_InitNewStruct(&holder);
  ZQObjectBase* object = holder.obj;
  object->flags |= OBJECT_FLAG_EXTENSIBLE;
  object->className = "[[Method]]";
  object->prototype = JSObject_CreatePrototypes();
  GC_RecordReference(object, object->prototype);
  object->getOwnPropertyHook = static_cast<GetOwnPropertyHookFn>(&Struct_GetOwnPropertyHook);
  GC_AddToGlobalContainer(object);
  return object;
}

ZQObjectBase* Script_GetFunctionObject(int32_t id) {
  if (id < SCRIPT_ID_BASE) return nullptr;
  const int32_t index = id - SCRIPT_ID_BASE;
  if (const SlotMap<ZQObjectBase>::Entry* hit = g_functionObjectCache.Find(index)) return hit->value;
  ZQObjectBase* found = nullptr;
  if (CScript* script = Script_ByIndex(index)) {
    found = script->GetFunctionObject();
  } else {
    for (CCode* code = g_listHead; code != nullptr; code = code->next) {
      if (code->index == index) {
        found = code->GetFunctionObject();
        break;
      }
    }
  }
  // Misses are not kept: the script may be loaded later.
  if (found != nullptr) g_functionObjectCache.Insert(index, found);
  return found;
}

void Script_ClearFunctionObjectCache() { g_functionObjectCache.Free(); }

void Code_ForgetFunctionObjects() {
  g_functionObjectCache.Free();
  for (CCode* code = g_listHead; code != nullptr; code = code->next) code->functionObject = nullptr;
}
