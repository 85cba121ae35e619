// Code objects: what an object event, a script or a time-line moment runs
// through. In this build a code object points at a script table entry (or
// holds a constant value); bytecode exists only for the debugger's programs.
#pragma once

#include <cstdint>

#include "runner/script/code_link.h"
#include "runner/script/rvalue.h"

class CInstance;
class ZQObjectBase;

enum CodeKind : int32_t {
  CODE_KIND_NONE = 0,
  CODE_KIND_CODE = 1,   // also 2
  CODE_KIND_CODE2 = 2,
  CODE_KIND_CONSTANT = 3,
};

class CCode {
 public:
  // kind field = kindArgument + 1. index < 0: not entered in the global list.
  // A non-negative index within the active link's script table takes that
  // entry (bit 31 of index is masked off).
  CCode(int32_t index, int32_t kindArgument);
  ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CCode* next = nullptr;  // global list of code objects
  int32_t kind = 0;
  RValue value;  // the constant of kind 3; unset at creation
  void* bytecode = nullptr;     // the VMBuffer of bytecode code, owned (vm.h)
  uint32_t bytecodeStart = 0;   // its start offset in that buffer
  void* bytecode2 = nullptr;
  const char* name = "";
  const char* functionName = "";
  int32_t index = 0;  // low 31 bits of the constructor's index
  const ScriptTableEntry* entry = nullptr;
  bool keepOutOfList = false;
  bool isScript = false;
  int32_t localCount = 0;
  int32_t argumentCount = 0;
  ZQObjectBase* functionObject = nullptr;

  // The function object, made on first request and kept.
  ZQObjectBase* GetFunctionObject();

 private:
  bool listed_ = false;
};

// The global list of code objects (newest first).
CCode* Code_ListHead();
int32_t Code_ListCount();

// The code table: code objects by position.
// Appends a new code object for index (null for index -1, or when there is no
// compiled code) and returns its position.
int32_t Code_Add(int32_t index, int32_t kindArgument);
CCode* Code_ByIndex(int32_t position);  // null out of range
int32_t Code_Count();
// Deletes every code object of the table and frees it.
void Code_FreeTable();

// Runs a code object: a script entry as a script with no arguments, an event
// entry as an event, a constant as a copy into result. True (success).
bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count);
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count);
bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t count);
// "-oldexec": code objects run nothing.
void Code_SetRunsDisabled(bool disabled);

// A new "[[Method]]" function object: a struct, extensible, with the shared
// function prototype and the object layer's property-get hook, kept alive in
// the global container.
ZQObjectBase* FunctionObject_Create();
// The function object of script id (100000 + position): null below 100000
// and for an id that names neither a script record nor a code object.
ZQObjectBase* Script_GetFunctionObject(int32_t id);
// Forgets the by-id cache of Script_GetFunctionObject (the scripts changed).
void Script_ClearFunctionObjectCache();
// Forgets that cache and every code object's function object (every
// collected object was freed).
void Code_ForgetFunctionObjects();
