// The link between the compiled game code and the runner: the calling shapes
// of compiled scripts and events, the reference records through which
// compiled code reaches variables, built-ins and scripts by number, the script
// table, and the link record the loader binds by name.
//
// Compiled functions register themselves (name, function) at static-init
// time; ScriptTable_Build then sorts them by name, so the table - and every
// code index and script id taken from it - is the same on every build and
// run, whatever order the static initialisers ran in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/instance.h"  // Self_AsObject / Object_AsSelf
#include "runner/script/rvalue.h"
#include "runner/script/stack_trace.h"

class CInstance;
class ZQObjectBase;

// --- Calling shapes -----------------------------------------------------------------
// A compiled script: self, other, result, argument count, argument pointers;
// returns result. Scripts call one another directly in this shape.
using ScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// A compiled object event (or room creation code).
using EventFunction = void (*)(CInstance* self, CInstance* other);

// Self and other are instances or plain structs (a bound method, a with over
// a struct); Self_AsObject and Object_AsSelf (instance.h) convert between the
// two views.

// --- Reference records ----------------------------------------------------------------
// Compiled code stores -1 (variables) or 0 (built-ins) and reads only the
// number after the load has bound the records by name.
struct VarRef {
  const char* name;
  int32_t id;
  // The member slot last found through this record, and the layout number
  // of the object it was found on (ZQObjectBase::layoutStamp): while that
  // object's number is unchanged the slot is still its member's own. Written
  // by zq::Member on the main thread; 0 matches no object.
  mutable uint64_t cachedLayout = 0;
  mutable RValue* cachedSlot = nullptr;
};
struct FuncRef {
  const char* name;
  int32_t index;  // built-in index, script id (100000 + n) or extension id (500000 + n)
};
// The id record of a script table entry.
struct ScriptRef {
  const char* name;
  int32_t id;
};

constexpr int32_t SCRIPT_ID_BASE = 100000;

// --- The script table -------------------------------------------------------------------
// One entry per compiled function. Names: "fkl_Script_<name>",
// "fkl_GlobalScript_<asset>" (script shape), "fkl_Object_<object>_<Event>_<n>"
// and "fkl_Room_<room>_Create" (event shape).
struct ScriptTableEntry {
  using AnyFunction = void (*)();
  const char* name;
  AnyFunction function;  // a ScriptFunction or an EventFunction, by name
  ScriptRef* ref;

  bool IsScript() const;  // name begins with "fkl_Script" or "fkl_GlobalScript"
  ScriptFunction AsScript() const { return reinterpret_cast<ScriptFunction>(function); }
  EventFunction AsEvent() const { return reinterpret_cast<EventFunction>(function); }
};
static_assert(sizeof(ScriptTableEntry) == 24);

// Whether the name has the script shape (the prefix test of code objects).
bool ScriptName_IsScript(const char* name);

// Registration (static-init time; the name is not copied). ref, when given,
// is the entry's id record (compiled code reads a script's id from it); else
// the table keeps one of its own. Registering after ScriptTable_Build makes
// the next build include it.
void ScriptTable_Register(const char* name, ScriptFunction function, ScriptRef* ref = nullptr);
void ScriptTable_Register(const char* name, EventFunction function, ScriptRef* ref = nullptr);

// Builds the table from every registered function, sorted by name (byte
// order), and sets each reference record's id to 100000 + position. False
// when the registrations are unusable, with the reason in error (may be
// null): a duplicate name, a null name or function, or a function whose shape
// does not match its name's prefix; the previous table then stays. Build once
// at start-up: a rebuild frees the old entries (an active link over them
// stops being active; code objects and scripts must be made again).
bool ScriptTable_Build(const char** error = nullptr);
const ScriptTableEntry* ScriptTable_Entries();  // null before the first build
int32_t ScriptTable_Count();
// Position of the entry with that exact name, or -1.
int32_t ScriptTable_Find(const char* name);
// Forgets the registrations and the table (tests).
void ScriptTable_Clear();

// --- The link record ---------------------------------------------------------------------
struct CodeLink {
  const void* embeddedData = nullptr;  // null: the data file is read from disk
  uint32_t embeddedSize = 0;
  int32_t globalSlotCount = 0;
  int32_t instanceSlotCount = 0;
  int32_t functionCount = 0;           // entries of scripts
  VarRef** variables = nullptr;        // null-terminated
  FuncRef** functions = nullptr;       // null-terminated
  ScriptTableEntry* scripts = nullptr;
  StackFrame** stackTraceHead = nullptr;
};

// A link record over the built script table and the given reference tables
// (either may be null), with the stack-trace head filled in.
CodeLink CodeLink_FromScriptTable(VarRef** variables, FuncRef** functions, int32_t globalSlotCount,
                                  int32_t instanceSlotCount);

enum CodeLinkStatus : int32_t {
  CODELINK_OK = 0,
  // A name did not resolve; the load must stop with exit code 1.
  CODELINK_UNRESOLVED_NAME = 1,
  // The registered compiled functions do not make a valid script table.
  CODELINK_BAD_SCRIPT_TABLE = 2,
};
// Binds the link record at load, after the built-ins and built-in variables
// are registered and the scripts are loaded:
//   - each variable record whose id is below 100000: Variable_Lookup(name);
//   - each built-in record: Function_FindByName(name);
//   - each script table entry's reference record: Function_FindByName(entry
//     name) when that gives a positive id.
// A name that does not resolve stops the binding: the message ("Error on
// load\nUnable to find variable %s\n" or "...function %s\n") is written to
// the release console and kept for CodeLink_LastError. On success the record
// becomes the active link whose script table the code objects use.
CodeLinkStatus CodeLink_Init(CodeLink* link);
const char* CodeLink_LastError();  // "" when the last binding succeeded
// The active link (null before a successful CodeLink_Init or after Free).
CodeLink* CodeLink_Active();
// The active link's script table entry (the built script table's while no
// link is active), or null out of range.
const ScriptTableEntry* CodeLink_ScriptEntry(int32_t index);
int32_t CodeLink_ScriptCount();
// Game end or restart: the record stops being the active link.
void CodeLink_Free(CodeLink* link);

// --- Arguments ------------------------------------------------------------------------------
// count = max(count, minimum) values in one block: count pointers, then count
// values; value i < the given count is a copy (new references) of *values[i],
// the rest undefined; pointer i points at value i.
struct ArgList {
  int32_t count;
  RValue** args;
};
void ArgList_Init(ArgList* list, int32_t count, int32_t minimum, RValue* const* values);
// Releases every value (left undefined) and frees the block.
void ArgList_Free(ArgList* list);

// --- Memory and struct routines of compiled code ------------------------------------------------
void* Code_Alloc(size_t size);  // not zeroed
void* Code_Realloc(void* block, size_t size);
void Runner_Free(void* block);
// Names a struct once: a later name is ignored (a null object is ignored).
constexpr uint32_t OBJECT_FLAG_TYPE_NAMED = 0x8;
void Struct_SetTypeName(ZQObjectBase* object, const char* name);

// --- Hooks ------------------------------------------------------------------------------------
// Installs what the runtime's lower layers leave for the call layer: the
// script lookup of Function_FindByName and of the function test, the function
// test and method maker of the argument getters, and the collector's dispose
// caller. Idempotent; call again after GC_FreeAll (which forgets its hooks).
void ScriptRuntime_InstallHooks();
// Forgets every cached pointer to a collected object (the unbound method
// cache, the function objects of scripts and code objects); for GC_FreeAll,
// after which those objects are gone.
void ScriptRuntime_ForgetObjects();
