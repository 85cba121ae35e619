// Variable access by id: member slots (plain values, properties, array
// elements with copy-on-write), lookup through the prototype chain, targets
// (struct values, instance ids, object indices, keyword ids), the global
// variables and their saved form, and the built-in variable registry's
// getters and setters.
//
// Reads by id allocate nothing: slots are found through the object's slot
// array or id map, built-ins by registry index, instances through the id map.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CInstance;
class ZQObjectBase;
class ValueByteSink;
class ValueByteSource;
struct RefDynamicArrayOfRValue;

// The array index meaning "the variable itself, not an element".
constexpr int32_t ARRAY_INDEX_NONE = static_cast<int32_t>(0x80000000u);

// Target ids.
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_OBJECT_LIMIT = 100000;  // ids from here are instance ids

constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;  // ids below are built-ins

// --- Access error state -----------------------------------------------------------
// Describes the access that has just failed; every lookup starts with both
// flags cleared.
struct VariableAccessError {
  bool indexError = false;
  int32_t badIndex = 0;
  int32_t length = 0;
  int32_t word2 = 0;
  int32_t word3 = -1;
  bool notFound = false;
};
VariableAccessError& Variable_ErrorState();
void Variable_ClearErrorState();
// The object whose slot is being accessed (write-barrier container when a
// slot gets a new array), and the array whose element was last handed out by
// reference.
ZQObjectBase* Variable_CurrentContainer();
void Variable_SetCurrentContainer(ZQObjectBase* container);
RefDynamicArrayOfRValue* Variable_CurrentRefArray();
void Variable_SetCurrentRefArray(RefDynamicArrayOfRValue* array);

// The running code's self, for messages (the code layer installs it); null
// without a lookup.
using RunningSelfFn = ZQObjectBase* (*)();
void Variable_SetRunningSelfLookup(RunningSelfFn fn);
// The statics of the running interpreted function: where the prototype
// search starts for an object without a prototype (the interpreter installs
// it); null without a lookup.
using RunningStaticsFn = ZQObjectBase* (*)();
void Variable_SetRunningStaticsLookup(RunningStaticsFn fn);

// --- Slots ------------------------------------------------------------------------------
// self is the object that owns the slot (or the caller's self): a property
// with no target of its own is called on it.
bool Slot_Read(RValue* out, RValue* slot, ZQObjectBase* self, int32_t index, bool forWrite, bool grow);
void Slot_Write(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index);
// Slot_Write's element store for a slot that already holds an array.
void Slot_WriteArrayElement(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index);
void Slot_Assign(RValue* slot, const RValue* value, ZQObjectBase* self, int32_t index);

// --- On an object -----------------------------------------------------------------------
bool Variable_GetFromObject(ZQObjectBase* object, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow);
bool Variable_SetOnObject(ZQObjectBase* object, int32_t id, int32_t index, const RValue* value);

// --- Through targets -------------------------------------------------------------------
bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow);
bool Variable_GetOnTargetSelfOther(const RValue* target, int32_t id, int32_t index, RValue* out, CInstance* self,
                                   CInstance* other);
bool Variable_GetOnId(int32_t targetId, int32_t id, int32_t index, RValue* out, bool forWrite, bool grow);
bool Variable_GetOnInstanceOrObject(int32_t targetId, int32_t id, int32_t index, RValue* out, bool forWrite,
                                    bool grow);
bool Variable_GetOnIdOrError(int32_t targetId, int32_t id, int32_t index, RValue* out);
bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t index, const RValue* value);
bool Variable_SetOnId(int32_t targetId, int32_t id, int32_t index, const RValue* value);
bool Variable_SetOnTargetOrError(const RValue* target, int32_t id, int32_t index, const RValue* value);
bool Variable_SetOnIdOrError(int32_t targetId, int32_t id, int32_t index, const RValue* value);
// First active instance of an object index (its list, then the pending
// lists), else the instance of that id; reports when there is none.
CInstance* Instance_FindByIdOrObject(int32_t id);
// The first active instance of an object index (own list, then the pending
// lists, matching the object or an ancestor), or null. Silent.
CInstance* Object_FirstActiveInstance(int32_t objectIndex);
// For messages: what the target id names.
const char* Target_TypeName(CInstance* self, CInstance* other, int32_t targetId);

// --- Globals ------------------------------------------------------------------------------
// The global object's slots, one per global variable (its direct slot array).
bool Variable_GetGlobal(int32_t slotIndex, int32_t index, RValue* out, bool forWrite, bool grow);
void Variable_SetGlobal(int32_t slotIndex, int32_t index, const RValue* value);
// Makes the global object with count direct slots (the link record's global
// slot count) and installs it as the collector's global object.
ZQObjectBase* Variable_CreateGlobalObject(int32_t count);
int32_t Variable_GlobalSlotCount();
// The flag bytes of script variable ids from 100000 up (10000, zeroed).
constexpr int32_t GLOBAL_FLAG_COUNT = 10000;
void Variable_Global_Init();
void Variable_Global_Free();
bool GlobalFlag_Get(int32_t id);
void GlobalFlag_Set(int32_t id, bool on);
bool Globals_WriteToBuffer(ValueByteSink* sink);
bool Globals_ReadFromBuffer(ValueByteSource* source);

// --- Built-in variable registry: getters and setters ------------------------------------
// The names live in the name registry (variable_names.h); this table holds
// the functions at the same indices.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, const RValue* value);
// Returns the index, or -1 when the registry is full (nothing registered).
// The first name beginning with "argument" fixes the instance-variable
// boundary when it was not recorded before. The flag is not stored.
int32_t BuiltinVariable_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                                 bool flag);
bool BuiltinVariable_Get(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out);
bool BuiltinVariable_Set(CInstance* instance, int32_t index, int32_t arrayIndex, const RValue* value);
bool BuiltinVariable_CanSet(int32_t index);
// Records the number registered so far as the instance-variable boundary.
void BuiltinVariable_MarkInstanceBoundary();
// The boundary; the registered count while none was recorded.
int32_t BuiltinVariable_InstanceBoundary();
bool BuiltinVariable_IsInstanceVariable(int32_t id);
// Forgets the getters, setters and boundary (with BuiltinVariable_ClearAll).
void BuiltinVariable_ClearFunctions();

// Everything of this file back to its start (tests): error state, container,
// lookups, flags, boundary.
void Variables_Reset();
