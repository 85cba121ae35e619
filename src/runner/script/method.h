// CScriptRef: the collected value behind methods, script functions and the
// native "Function" objects of the object layer. A method keeps its bound
// self, its scope and its function object alive.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/object.h"

struct CScript;
class CInstance;

// A compiled script function: self, other, result, argument count and
// argument pointers; returns result.
// The same type as ScriptFunction (code_link.h).
using CompiledScriptFn = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// Hooks of native "Function" objects (their behaviour is the object layer's).
using FunctionHasInstanceFn = int32_t (*)(ZQObjectBase* function, const RValue* value);
using FunctionConstructFn = void (*)(ZQObjectBase* function, ZQObjectBase* newObject);

class CScriptRef : public ZQObjectBase {
 public:
  CScriptRef();
  ~CScriptRef() override;

  CScript* script = nullptr;
  BuiltinFunction nativeFunction = nullptr;
  CompiledScriptFn compiledFunction = nullptr;
  RValue scopeValue;  // struct of the enclosing locals, or unset
  RValue boundSelf;   // bound struct or instance, or unset when unbound
  ZQObjectBase* functionObject = nullptr;
  FunctionHasInstanceFn hasInstanceHook = nullptr;
  FunctionConstructFn constructHook = nullptr;
  uint64_t reserved2 = 0;

  bool IsConstructor() const { return (flags & OBJECT_FLAG_CONSTRUCTOR) != 0; }
  // Store a struct (or unset the field for anything else) with the barrier.
  void SetBoundSelf(ZQObjectBase* self);
  void SetScope(ZQObjectBase* scope);
  void SetFunctionObject(ZQObjectBase* function);

  bool Mark() override;
  void FreeWithContext(SlotReleaseContext* context) override;
};

// The shared prototype of method values ("[[Method]]"), made on first use and
// kept in the global container; the object layer gives it "toString".
ZQObjectBase* Method_Prototype();
// Forgets the shared prototype (every object was freed).
void Method_ResetPrototype();

// Whether a value can be called: a method value, or a number, int32, int64 or
// bool whose int32 conversion names a built-in or an existing script.
bool RValue_IsFunction(const RValue* value);
// Whether script index n exists; installed by the script table. Without it no
// script index is callable.
using ScriptExistsFn = bool (*)(int32_t index);
void Method_SetScriptLookup(ScriptExistsFn exists);
// Installs RValue_IsFunction as the argument getters' function test.
void Method_InstallHooks();
