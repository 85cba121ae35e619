// The call routines of compiled code and the method values they call, and the
// one place that installs the call layer's hooks into the layers below.
#include "runner/script/calls.h"

#include <alloca.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/js_object.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/profiler.h"
#include "runner/script/script.h"

namespace {

// Argument arrays up to this many values live on the native stack.
constexpr int kStackArguments = 64;

ExtensionCallHooks g_extensionHooks;

// Unbound methods made from a function index, kept alive by the global
// container, so the same index gives the same method.
SlotMap<ZQObjectBase> g_unboundMethods;

bool IsMethodValue(const RValue* v) {
  return v->Kind() == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD;
}

bool IsIndexKind(uint32_t kind) {
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

void SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}

void SetStruct(RValue* v, ZQObjectBase* object) {
  v->v64 = 0;
  v->obj = object;
  v->flags = 0;
  v->kind = KIND_STRUCT;
}

// Releases an owned payload (an owning ptr included) and leaves undefined.
// Inline: every built-in call releases the result's old value and the held
// copy, and those are mostly plain numbers.
[[gnu::always_inline]] inline void ReleaseToUndefined(RValue* v) {
  if (RValue_NeedsWork(v->kind) || (v->Kind() == KIND_PTR && (v->flags & RVALUE_FLAG_OWNS_PTR) != 0))
    RValue_FreePayload(v);
  SetUndefined(v);
}

CInstance* BoundSelfOr(const CScriptRef* method, CInstance* self) {
  if (method->boundSelf.Kind() == KIND_STRUCT && method->boundSelf.obj != nullptr)
    return Object_AsSelf(method->boundSelf.obj);
  return self;
}

// Counted copies of argument values, released on every exit.
class ValueCopies {
 public:
  ValueCopies(int count, RValue* const* pointers, const RValue* values) : count_(count > 0 ? count : 0) {
    values_ = count_ <= kStackArguments ? stack_ : (heap_.resize(static_cast<size_t>(count_)), heap_.data());
    for (int i = 0; i < count_; ++i) {
      SetUndefined(&values_[i]);
      RValue_InitCopy(&values_[i], pointers != nullptr ? pointers[i] : &values[i]);
    }
  }
  ~ValueCopies() {
    for (int i = 0; i < count_; ++i) RValue_Free(&values_[i]);
  }
  ValueCopies(const ValueCopies&) = delete;
  ValueCopies& operator=(const ValueCopies&) = delete;
  RValue* data() { return values_; }
  int count() const { return count_; }

 private:
  int count_;
  RValue* values_;
  RValue stack_[kStackArguments];
  std::vector<RValue> heap_;
};

// Pointers to count values, for the compiled script shape.
class PointerArray {
 public:
  PointerArray(int count, RValue* values) : count_(count > 0 ? count : 0) {
    pointers_ = count_ <= kStackArguments ? stack_ : (heap_.resize(static_cast<size_t>(count_)), heap_.data());
    for (int i = 0; i < count_; ++i) pointers_[i] = &values[i];
  }
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;
  RValue** data() { return count_ > 0 ? pointers_ : nullptr; }

 private:
  int count_;
  RValue** pointers_;
  RValue* stack_[kStackArguments];
  std::vector<RValue*> heap_;
};

class CurrentBuiltinRestore {
 public:
  explicit CurrentBuiltinRestore(const char* name) : saved_(Builtin_CurrentName()) { Builtin_SetCurrentName(name); }
  ~CurrentBuiltinRestore() { Builtin_SetCurrentName(saved_); }
  CurrentBuiltinRestore(const CurrentBuiltinRestore&) = delete;
  CurrentBuiltinRestore& operator=(const CurrentBuiltinRestore&) = delete;

 private:
  const char* saved_;
};

void EnsureResetHook() { Object_AddCacheResetHook(ScriptRuntime_ForgetObjects); }

const ScriptTableEntry* ScriptEntryOf(const CScript* script) {
  if (script == nullptr) return nullptr;
  if (script->entry != nullptr) return script->entry;
  return CodeLink_ScriptEntry(script->codeIndex & 0x7fffffff);
}

// A new method of a script record: its function object, constructor flag and
// compiled function, bound to context when there is one.
CScriptRef* NewScriptMethod(CScript* script, ZQObjectBase* context) {
  EnsureResetHook();
  auto* method = new CScriptRef();
  method->className = "method";
  method->script = script;
  if (const ScriptTableEntry* entry = ScriptEntryOf(script); entry != nullptr && entry->IsScript())
    method->compiledFunction = entry->AsScript();
  if (script->IsConstructor()) method->flags |= OBJECT_FLAG_CONSTRUCTOR;
  method->SetFunctionObject(script->GetFunctionObject());
  if (context != nullptr) method->SetBoundSelf(context);
  return method;
}

// The instance an id names for `method`'s context: the first one found.
ZQObjectBase* ResolveInstance(int32_t id, CInstance* self, CInstance* other) {
  switch (id) {
    case -1: return self != nullptr ? Self_AsObject(self) : nullptr;
    case -2: return other != nullptr ? Self_AsObject(other) : nullptr;
    case -3: {
      CRoom* room = Room_Current();
      for (CInstance* i = room != nullptr ? room->firstActive : nullptr; i != nullptr; i = i->nextInRoom)
        if (i->IsActive()) return i;
      return nullptr;
    }
    default: break;
  }
  if (id >= 0 && id < OBJECT_INDEX_LIMIT) {
    CObject* object = Object_Get(id);
    if (object == nullptr) return nullptr;
    for (int32_t k = 0; k < object->instances.count; ++k)
      if (object->instances.items[k] != nullptr && object->instances.items[k]->IsActive())
        return object->instances.items[k];
    return nullptr;
  }
  if (id >= OBJECT_INDEX_LIMIT) {
    CInstance* instance = Instance_FindById(id);
    return instance != nullptr && instance->IsActive() ? instance : nullptr;
  }
  return nullptr;
}

// `method` with a function index: out becomes the method, undefined, or a
// struct value holding no object (an index naming no script).
void MethodFromIndex(RValue* out, int32_t index, ZQObjectBase* context) {
  if (context == nullptr) {
    if (const SlotMap<ZQObjectBase>::Entry* hit = g_unboundMethods.Find(index)) {
      SetStruct(out, hit->value);
      return;
    }
  }
  if (index < 0) return;  // -1 and every other negative index name nothing
  if (index < Builtin_Count()) {
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    ZQObjectBase* function = Function_CreateNative(entry->function, entry->argumentCount, false);
    if (context != nullptr && function->objectKind == OBJECT_KIND_METHOD)
      static_cast<CScriptRef*>(function)->SetBoundSelf(context);
    SetStruct(out, function);
    return;
  }
  if ((index & (1 << 24)) != 0) return;
  CScript* script = index < SCRIPT_ID_BASE ? Script_ByCodeIndex(index) : Script_ByIndex(index - SCRIPT_ID_BASE);
  if (script == nullptr) {
    SetStruct(out, nullptr);
    return;
  }
  CScriptRef* method = NewScriptMethod(script, context);
  if (context == nullptr) {
    g_unboundMethods.Insert(index, method);
    GC_AddToGlobalContainer(method);
  }
  SetStruct(out, method);
}

void DisposeCaller(ZQObjectBase* self, const RValue* method) {
  if (!IsMethodValue(method)) return;
  RValue result;
  SetUndefined(&result);
  try {
    Method_CallWithArgs(Object_AsSelf(self), Object_AsSelf(self), &result, method->obj, 0, nullptr);
  } catch (...) {
    RValue_Free(&result);
    throw;
  }
  RValue_Free(&result);
}

bool ScriptExistsAt(int32_t index) { return Script_ByIndex(index) != nullptr; }

}  // namespace

// --- Built-ins and extensions ----------------------------------------------------------------

namespace {

// The value's bits, field by field: a value just written in parts and read
// back as one 16-byte block cannot be forwarded from the store buffer.
inline void CopyFields(RValue* dst, const RValue* src) {
  dst->v64 = src->v64;
  dst->flags = src->flags;
  dst->kind = src->kind;
}

// The call itself, with images: room for n plain copies of the arguments
// (the built-in borrows the caller's values).
// The measured call, kept out of the common path.
[[gnu::noinline, gnu::cold]] void CallBuiltinProfiled(const BuiltinFunctionEntry* entry, int32_t index, RValue* result,
                                                      CInstance* self, CInstance* other, int n, RValue* images) {
  ProfilerBlock block(PROFILER_BUILTIN, index);
  entry->function(result, self, other, n, images);
}

inline RValue& CallBuiltinWithImages(CInstance* self, CInstance* other, RValue& result, int n, int32_t index,
                                     RValue** args, RValue* images) {
  bool resultIsArgument = false;
  for (int i = 0; i < n; ++i) {
    CopyFields(&images[i], args[i]);
    resultIsArgument = resultIsArgument || args[i] == &result;
  }
  // When the result is also an argument (x = f(x)), its old payload must
  // outlive the call that still reads it through the image.
  RValue held;
  CopyFields(&held, &result);
  SetUndefined(&result);
  if (!resultIsArgument) ReleaseToUndefined(&held);

  const BuiltinFunctionEntry* entry = Builtin_Entry(index);
  if (entry != nullptr && entry->function != nullptr) {
    struct HeldRelease {
      RValue* value;
      ~HeldRelease() { ReleaseToUndefined(value); }
    } release{&held};
    CurrentBuiltinRestore current(entry->name);
    // With the profiler off a call pays this one branch.
    if (__builtin_expect(Profiler_Active(), 0))
      CallBuiltinProfiled(entry, index, &result, self, other, n, images);
    else
      entry->function(&result, self, other, n, images);
  } else {
    ReleaseToUndefined(&held);
  }
  return result;
}

// Only an enormous argument count puts the images on the heap.
[[gnu::noinline]] RValue& CallBuiltinWithHeapImages(CInstance* self, CInstance* other, RValue& result, int n,
                                                    int32_t index, RValue** args) {
  std::vector<RValue> images(static_cast<size_t>(n));
  return CallBuiltinWithImages(self, other, result, n, index, args, images.data());
}

}  // namespace

RValue& Builtin_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int32_t index,
                            RValue** args) {
  const int n = argc > 0 ? argc : 0;
  if (n > 256) return CallBuiltinWithHeapImages(self, other, result, n, index, args);
  // Compiled calls pass a handful of arguments.
  constexpr int kFixedImages = 8;
  RValue fixed[kFixedImages];
  RValue* images =
      n <= kFixedImages ? fixed : static_cast<RValue*>(alloca(sizeof(RValue) * static_cast<size_t>(n)));
  return CallBuiltinWithImages(self, other, result, n, index, args, images);
}

RValue& Extension_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int32_t id,
                              RValue** args) {
  ValueCopies copies(argc, args, nullptr);
  const int32_t n = id - FUNCTION_ID_EXTENSION_BASE;
  const int32_t kind = g_extensionHooks.callKind != nullptr ? g_extensionHooks.callKind(n) : -1;
  if (kind == 0 && g_extensionHooks.dllCall != nullptr) {
    const int32_t native = g_extensionHooks.nativeIndex != nullptr ? g_extensionHooks.nativeIndex(n) : n;
    g_extensionHooks.dllCall(self, other, native, copies.count(), copies.data(), &result);
  } else if (kind == 2 && g_extensionHooks.callFunctionId != nullptr) {
    g_extensionHooks.callFunctionId(self, other, n, copies.count(), copies.data(), &result);
  }
  return result;
}

ExtensionCallHooks& Extension_CallHooks() { return g_extensionHooks; }

// --- Method calls ----------------------------------------------------------------------------

RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                    RValue** args) {
  RValue made;
  SetUndefined(&made);
  const RValue* target = &callee;
  if (IsIndexKind(callee.Kind())) {
    const int32_t index = RValue_ToInt32(&callee);
    const bool valid = index >= 0 && (index < Builtin_Count() ||
                                      (index >= SCRIPT_ID_BASE && Script_ByIndex(index - SCRIPT_ID_BASE) != nullptr));
    if (!valid) {
      Error_Report("attempting to call invalid function with script index %d", index);
      return result;
    }
    MethodFromIndex(&made, index, nullptr);
    target = &made;
  }
  if (!IsMethodValue(target)) {
    Error_Report("argument is not a method, unable to call");
    return result;
  }
  // A built-in's method is not cached: keep it alive through the call.
  GCRoot root(&made);
  auto* method = static_cast<CScriptRef*>(target->obj);
  ReleaseToUndefined(&result);
  if (method->compiledFunction != nullptr) {
    method->compiledFunction(BoundSelfOr(method, self), other, result, argc > 0 ? argc : 0, args);
  } else {
    ValueCopies copies(argc, args, nullptr);
    Method_CallWithArgs(self, other, &result, method, copies.count(), copies.data());
  }
  return result;
}

int32_t Method_CallWithArgs(CInstance* self, CInstance* other, RValue* result, ZQObjectBase* methodObject, int argc,
                            RValue* args) {
  if (methodObject == nullptr || methodObject->objectKind != OBJECT_KIND_METHOD) return 0;
  auto* method = static_cast<CScriptRef*>(methodObject);
  CInstance* callSelf = BoundSelfOr(method, self);
  int n = argc > 0 ? argc : 0;

  // Pad to the declared length with undefined (images of the caller's values).
  const RValue* length = nullptr;
  if (method->functionObject != nullptr) length = method->functionObject->FindMemberByName("length");
  if (length == nullptr) length = method->FindMemberByName("length");
  std::vector<RValue> padded;
  if (length != nullptr && IsIndexKind(length->Kind())) {
    const int32_t declared = RValue_ToInt32(length);
    if (declared > n && declared <= (1 << 16)) {
      padded.resize(static_cast<size_t>(declared));
      for (int i = 0; i < declared; ++i) {
        if (i < n) {
          std::memcpy(static_cast<void*>(&padded[static_cast<size_t>(i)]), &args[i], sizeof(RValue));
        } else {
          SetUndefined(&padded[static_cast<size_t>(i)]);
        }
      }
      args = padded.data();
      n = declared;
    }
  }

  const bool errorBefore = Error_State().errorOccurred;
  ScriptFunction compiled = method->compiledFunction;
  if (compiled == nullptr && method->script != nullptr) {
    const ScriptTableEntry* entry = ScriptEntryOf(method->script);
    if (entry != nullptr && entry->IsScript()) compiled = entry->AsScript();
  }
  if (compiled != nullptr) {
    PointerArray pointers(n, args);
    compiled(callSelf, other, *result, n, pointers.data());
  } else if (method->nativeFunction != nullptr) {
    method->nativeFunction(result, callSelf, other, n, args);
  }
  return (!errorBefore && Error_State().errorOccurred) ? 2 : 0;
}

int32_t Method_TryCall(CInstance* self, CInstance* other, RValue* result, const RValue* callable, int argc,
                       RValue* args) {
  if (!IsMethodValue(callable)) return 1;
  return Method_CallWithArgs(self, other, result, callable->obj, argc, args);
}

int32_t Method_TryCallWithOther(CInstance* self, CInstance* other, RValue* result, const RValue* callable, int argc,
                                RValue* args) {
  if (!IsMethodValue(callable)) return 1;
  Method_CallWithArgs(self, other, result, callable->obj, argc, args);
  return 0;
}

// --- Method values -----------------------------------------------------------------------------

void Method_CreateValue(RValue* value, ScriptFunction function, ZQObjectBase* boundSelf) {
  auto* method = new CScriptRef();
  method->className = "method";
  SetStruct(value, method);
  if (boundSelf != nullptr) method->SetBoundSelf(boundSelf);
  method->compiledFunction = function;
  if (CScript* script = Script_ByFunction(function)) {
    EnsureResetHook();
    method->script = script;
    if (script->IsConstructor()) method->flags |= OBJECT_FLAG_CONSTRUCTOR;
    method->SetFunctionObject(script->GetFunctionObject());
  }
}

void RValue_InitNewMethod(RValue* value) {
  auto* method = new CScriptRef();
  method->className = "method";
  SetStruct(value, method);
}

RValue* RValue_InitMethod(RValue* value, ScriptFunction function, ZQObjectBase* boundSelf) {
  Method_CreateValue(value, function, boundSelf);
  return value;
}

const char* Method_GetName(const CScriptRef* method) {
  if (method == nullptr) return nullptr;
  const CScript* script = method->script;
  if (script == nullptr && method->compiledFunction != nullptr) script = Script_ByFunction(method->compiledFunction);
  if (script != nullptr) {
    const int32_t index = Script_IndexOf(script);
    if (index >= 0) return Script_GetName(index);
  }
  if (method->nativeFunction != nullptr) {
    for (int32_t i = Builtin_Count() - 1; i >= 0; --i) {
      const BuiltinFunctionEntry* entry = Builtin_Entry(i);
      if (entry->function == method->nativeFunction) return entry->name;
    }
  }
  return nullptr;
}

ZQ_BUILTIN(Method_ToString) {
  ZQObjectBase* object = Self_AsObject(self);
  const char* name = object != nullptr && object->objectKind == OBJECT_KIND_METHOD
                         ? Method_GetName(static_cast<CScriptRef*>(object))
                         : nullptr;
  std::string text = "function";
  if (name != nullptr && name[0] != '\0') {
    text += ' ';
    text += name;
  }
  RValue_FreeChecked(result);
  result->flags = 0;
  RValue_InitString(result, text.c_str());
}

void Method_SetupPrototype() {
  ZQObjectBase* prototype = Method_Prototype();
  if (prototype->getOwnPropertyHook == nullptr)
    prototype->getOwnPropertyHook = static_cast<GetOwnPropertyHookFn>(&Struct_GetOwnPropertyHook);
  if (!prototype->HasMember("toString")) {
    prototype->SetMemberObject("toString", Function_CreateNative(Method_ToString, 0, false),
                               PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  }
}

int32_t Method_GetIndex(const CScriptRef* method) {
  if (method == nullptr) return -1;
  const ScriptFunction compiled = method->compiledFunction;
  if (method->script != nullptr || compiled != nullptr) {
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
      CScript* script = Script_ByIndex(i);
      if (script == nullptr) continue;
      if (script == method->script) return SCRIPT_ID_BASE + i;
      if (compiled != nullptr && script->code == nullptr) {
        const ScriptTableEntry* entry = ScriptEntryOf(script);
        if (entry != nullptr && entry->IsScript() && entry->AsScript() == compiled) return SCRIPT_ID_BASE + i;
      }
    }
  }
  if (method->nativeFunction != nullptr) {
    for (int32_t i = Builtin_Count() - 1; i >= 0; --i) {
      if (Builtin_Entry(i)->function == method->nativeFunction) return i;
    }
  }
  return -1;
}

void Method_FromIndex(RValue* out, const RValue* index) {
  SetUndefined(out);
  MethodFromIndex(out, RValue_ToInt32(index), nullptr);
}

// --- The `method` built-ins ----------------------------------------------------------------------

ZQ_BUILTIN(F_Method) {
  RValue missing;
  SetUndefined(&missing);
  const RValue* contextArg = argc > 0 ? &args[0] : &missing;
  const RValue* functionArg = argc > 1 ? &args[1] : &missing;

  ZQObjectBase* context = nullptr;
  if (contextArg->Kind() == KIND_STRUCT) {
    context = contextArg->obj;
  } else if (contextArg->Kind() != KIND_UNDEFINED) {
    const int32_t id = RValue_ToInt32(contextArg);
    context = ResolveInstance(id, self, other);
    if (context == nullptr && id != -16) {
      Error_Report("Unable to find instance for id %d", id);
      return;
    }
  }

  if (functionArg->Kind() == KIND_STRUCT) {
    if (!IsMethodValue(functionArg)) return;
    auto* given = static_cast<CScriptRef*>(functionArg->obj);
    CScript* script = given->script != nullptr ? given->script : Script_ByFunction(given->compiledFunction);
    if (script == nullptr) {
      RValue_Assign(result, functionArg);
      return;
    }
    RValue_Free(result);
    SetStruct(result, NewScriptMethod(script, context));
    return;
  }
  RValue_Free(result);
  SetUndefined(result);
  MethodFromIndex(result, RValue_ToInt32(functionArg), context);
}

ZQ_BUILTIN(F_MethodGetIndex) {
  if (argc < 1 || !IsMethodValue(&args[0])) return;
  RValue_Free(result);
  RValue_InitReal(result, Method_GetIndex(static_cast<CScriptRef*>(args[0].obj)));
  result->flags = 0;
}

ZQ_BUILTIN(F_MethodGetSelf) {
  if (argc < 1 || !IsMethodValue(&args[0])) return;
  const RValue& bound = static_cast<CScriptRef*>(args[0].obj)->boundSelf;
  if (bound.Kind() != KIND_STRUCT || bound.obj == nullptr) return;
  RValue_Free(result);
  if (CInstance* instance = Object_AsInstance(bound.obj)) {
    RValue_InitReal(result, instance->id);
    result->flags = 0;
  } else {
    SetStruct(result, bound.obj);
  }
}

ZQ_BUILTIN(F_MethodCall) {
  if (argc < 2) return;
  if (args[1].Kind() != KIND_ARRAY) {
    Error_Report("method_call : argument 1 must be an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[1].arr;
  const int32_t length = array != nullptr ? array->length : 0;
  int32_t offset = argc > 2 ? RValue_ToInt32(&args[2]) : 0;
  int32_t count = argc > 3 ? RValue_ToInt32(&args[3]) : length;
  if (offset < 0) {
    offset = static_cast<int32_t>(static_cast<int64_t>(offset) + length);
    if (offset < 0) offset = 0;
  }
  int32_t start = offset < length ? offset : length;
  int32_t n = 0;
  int32_t step = 1;
  if (count < 0) {
    step = -1;
    const int64_t back = -static_cast<int64_t>(count);
    // A start at the end would begin one past the last element: begin at it.
    if (start == length) start = length - 1;
    n = start < 0 ? 0 : (back > start ? start + 1 : static_cast<int32_t>(back));
  } else {
    n = count < length - start ? count : length - start;
  }
  // Counted copies rather than the elements' addresses: the callee may resize
  // the array and move its element store while it still reads its arguments.
  std::vector<RValue> values(static_cast<size_t>(n));
  std::vector<RValue*> pointers(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    SetUndefined(&values[static_cast<size_t>(i)]);
    RValue_InitCopy(&values[static_cast<size_t>(i)], &array->elements[start + i * step]);
    pointers[static_cast<size_t>(i)] = &values[static_cast<size_t>(i)];
  }
  struct Release {
    std::vector<RValue>& values;
    ~Release() {
      for (RValue& v : values) RValue_Free(&v);
    }
  } release{values};
  RValue callee = args[0];
  Method_Call(self, other, *result, n, callee, n > 0 ? pointers.data() : nullptr);
}

namespace {
const BuiltinDef kMethodFunctions[] = {
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"method_call", F_MethodCall, -1},
};
}  // namespace

void Register_MethodFunctions() { Builtin_RegisterTable(kMethodFunctions); }

// --- Hooks ---------------------------------------------------------------------------------------

void ScriptRuntime_InstallHooks() {
  Function_SetScriptLookup(Script_FindIndexByName);
  Method_SetScriptLookup(ScriptExistsAt);
  Method_InstallHooks();
  Convert_SetMakeMethod(Method_FromIndex);
  GC_SetDisposeCaller(DisposeCaller);
  EnsureResetHook();
}

void ScriptRuntime_ForgetObjects() {
  g_unboundMethods.Free();
  Code_ForgetFunctionObjects();
  Script_ForgetFunctionObjects();
}
