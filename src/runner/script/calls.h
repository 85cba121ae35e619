// The call routines of compiled code: a built-in by its table index, an
// extension function by its id, and any callable value (method, built-in or
// script index); the method values they work with; and the `method` family of
// built-ins.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/code_link.h"
#include "runner/script/rvalue.h"

class CInstance;
class CScriptRef;
class ZQObjectBase;

// --- Compiled-code call routines ----------------------------------------------------------
// Calls built-in index with the arguments copied as plain images (no reference
// is added; the built-in must not release them). The result is released and
// made undefined first; the current built-in name is the callee's during the
// call and the caller's again afterwards, also when the call throws.
// Allocates nothing.
RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int32_t index,
                            RValue** args);
// Calls extension function id (500000 + n) with counted copies of the
// arguments, released afterwards.
RValue& Extension_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int32_t id,
                              RValue** args);
// Calls a method value, or a number naming a built-in or script. A bound
// method runs with its struct as self, an unbound one with the caller's self.
RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                    RValue** args);

// What the extension subsystem installs for Extension_CallByIndex; without
// it (or for any other call kind) nothing is called.
struct ExtensionCallHooks {
  // Call kind of extension function n: 0 native library, 2 by function id.
  int32_t (*callKind)(int32_t n) = nullptr;
  int32_t (*nativeIndex)(int32_t n) = nullptr;
  void (*dllCall)(CInstance* self, CInstance* other, int32_t nativeIndex, int argc, RValue* args,
                  RValue* result) = nullptr;
  void (*callFunctionId)(CInstance* self, CInstance* other, int32_t n, int argc, RValue* args,
                         RValue* result) = nullptr;
};
ExtensionCallHooks& Extension_CallHooks();

// --- Method values ----------------------------------------------------------------------------
// value (holding nothing owned) becomes a new method of the compiled script
// function, bound to boundSelf when it is not null. A function that belongs
// to a script gets the script's function object (and its constructor flag).
void Method_CreateValue(RValue* value, ScriptFunction function, ZQObjectBase* boundSelf);
RValue* RValue_InitMethod(RValue* value, ScriptFunction function, ZQObjectBase* boundSelf);
// value (holding nothing owned) becomes a new empty method object: no
// function, unbound.
void RValue_InitNewMethod(RValue* value);
// The "toString" member of method objects: "function", then " " and the
// method's name when it has one.
ZQ_BUILTIN(Method_ToString);
// Gives the shared method prototype its "toString" (Method_ToString) and the
// object layer's get hook; once. Needs the variable names.
void Method_SetupPrototype();
// The display name of a method (script name without "fkl_Script_", or the
// function object's class name); null when it has none.
const char* Method_GetName(const CScriptRef* method);

// Calls the function of a method object with argument values: self is the
// bound self when there is one; missing arguments up to the function object's
// "length" are undefined; the result is left in result. 2 when the call
// reported an error that did not throw, else 0.
int32_t Method_CallWithArgs(CInstance* self, CInstance* other, RValue* result, ZQObjectBase* method, int argc,
                            RValue* args);
// Method_CallWithArgs for a method value; 1 (nothing called, result
// untouched) for any other value.
int32_t Method_TryCall(CInstance* self, CInstance* other, RValue* result, const RValue* callable, int argc,
                       RValue* args);
// The same with 0 for a call and 1 for none.
int32_t Method_TryCallWithOther(CInstance* self, CInstance* other, RValue* result, const RValue* callable, int argc,
                                RValue* args);
// method_get_index: 100000 + script position for a script's method, the
// built-in index for a built-in's, -1 when neither.
int32_t Method_GetIndex(const CScriptRef* method);
// A method value for a built-in or script index (the `method` built-in with
// no context): out becomes the method, or undefined when index names nothing.
void Method_FromIndex(RValue* out, const RValue* index);

// --- The `method` built-ins ---------------------------------------------------------------------
ZQ_BUILTIN(F_Method);
ZQ_BUILTIN(F_MethodGetIndex);
ZQ_BUILTIN(F_MethodGetSelf);
ZQ_BUILTIN(F_MethodCall);
// Registers method (2), method_get_index (1), method_get_self (1) and
// method_call (-1). The family registration that enters them in their place
// among the type built-ins uses the F_ functions directly instead.
void Register_MethodFunctions();
// The older name, for callers not yet moved to the one naming.
inline void Method_RegisterBuiltins() { Register_MethodFunctions(); }
