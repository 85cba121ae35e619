// Variable and struct built-ins: members of structs, instances and the global
// object read, written, listed, removed and iterated by name or by id, deep
// copies, and the statics of constructors.
//
// A target (the first argument of the variable_instance_*, variable_struct_*
// and struct_* built-ins) is a struct value itself, or a number naming
// instances: -1 self, -2 other, -3 all, -5 the global object, an object index
// or an instance id; the first active instance it names is used. A target that
// names nothing is not an error: reads give undefined, counts -1, writes and
// removals do nothing. Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"

class CInstance;

ZQ_BUILTIN(F_VariableGlobalExists);
ZQ_BUILTIN(F_VariableGlobalGet);
ZQ_BUILTIN(F_VariableGlobalSet);
ZQ_BUILTIN(F_VariableInstanceExists);    // also variable_struct_exists, struct_exists
ZQ_BUILTIN(F_VariableInstanceGet);       // also variable_struct_get, struct_get
ZQ_BUILTIN(F_VariableInstanceSet);       // also variable_struct_set, struct_set
ZQ_BUILTIN(F_VariableStructSetPre);
ZQ_BUILTIN(F_VariableStructSetPost);
ZQ_BUILTIN(F_VariableInstanceGetNames);  // also the struct forms
ZQ_BUILTIN(F_VariableInstanceNamesCount);
ZQ_BUILTIN(F_VariableStructRemove);      // also struct_remove
ZQ_BUILTIN(F_VariableGetHash);
ZQ_BUILTIN(F_StructGetFromHash);
ZQ_BUILTIN(F_StructSetFromHash);
ZQ_BUILTIN(F_StructForeach);
ZQ_BUILTIN(F_VariableClone);
ZQ_BUILTIN(F_StaticGet);
ZQ_BUILTIN(F_StaticSet);

// Registers the 29 variable, struct and static built-ins in their fixed order
// (variable_global_exists .. static_set) with their argument counts.
void Register_VariableFunctions();

// struct_set and struct_remove without the built-in frame, for compiled code.
void Variable_SetByName(CInstance* self, CInstance* other, const RValue* target, const char* name,
                        const RValue* value);
void Variable_RemoveByName(CInstance* self, CInstance* other, const RValue* target, const char* name);

// The entry index of id in a member map, or -1; the entry itself, or null.
int32_t MemberMap_FindIndex(const MemberMap* map, int32_t id);
MemberMap::Entry* MemberMap_Find(const MemberMap* map, int32_t id);

// --- Shared by the variable and struct built-ins ---------------------------------------------
// The object a target value names (see above), or null.
ZQObjectBase* VariableTarget_Resolve(CInstance* self, CInstance* other, const RValue* target);
// The id of a name for reading: its built-in variable, else its name-table
// id; -1 when the name was never used (no id is made).
int32_t VariableName_FindId(const char* name);
// The id for writing: as above, made when new; -1 only when the table is full.
int32_t VariableName_GetOrCreateId(const char* name);
// Reports the internal-name error for a name beginning "@@"; true when it did.
bool VariableName_CheckInternal(const char* name);
