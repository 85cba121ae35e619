// The built-ins the script compiler emits for object-model constructs (new,
// literals, typeof, instanceof, delete, self/other/global/null, the
// exception keywords) and the test built-ins, with their registration.
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/js_internal.h"
#include "runner/script/js_object.h"
#include "runner/script/method.h"
#include "runner/script/script.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/world_seam.h"

using namespace jsdetail;

namespace {

constexpr size_t kScriptPrefixLength = 11;  // "fkl_Script_"

// Pops the write-target stack once on every exit.
struct TargetScope {
  explicit TargetScope(ZQObjectBase* object) { GC_PushTarget(object); }
  ~TargetScope() { GC_PopTargets(1); }
  TargetScope(const TargetScope&) = delete;
  TargetScope& operator=(const TargetScope&) = delete;
};

bool IsIndexKind(uint32_t kind) {
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL || kind == KIND_REF;
}

void StoreMember(ZQObjectBase* object, int32_t id, const RValue* value, uint32_t propertyFlags) {
  RValue* slot = object->SlotForId(id);
  RValue copy;
  copy.v64 = 0;
  copy.flags = 0;
  copy.kind = value->kind;
  if (RValue_NeedsWork(value->kind))
    RValue_CopyPayload(&copy, value);
  else
    copy.v64 = value->v64;
  RValue_Free(slot);
  *slot = copy;
  slot->flags = propertyFlags;
}

// The constructor named by a script index: the global variable of the
// script's name, made (an unbound method) on first use.
bool ConstructorOfScript(const RValue* index, RValue* out) {
  const int32_t i = RValue_ToInt32(index);
  if (i < FUNCTION_ID_SCRIPT_BASE) return false;
  CScript* script = Script_ByIndex(i - FUNCTION_ID_SCRIPT_BASE);
  ZQObjectBase* global = GC_GlobalObject();
  if (script == nullptr || global == nullptr) return false;
  const char* tableName = script->TableName();
  const char* name = std::strlen(tableName) > kScriptPrefixLength ? tableName + kScriptPrefixLength : "";
  // A global variable: its slot position when it has one, else its id.
  const int32_t id = Variable_GlobalId(name);
  RValue* existing = OwnMember(global, id);
  if (existing != nullptr && existing->Kind() != KIND_UNSET) {
    RValue_CopyConstruct(out, existing);
    return true;
  }
  Method_FromIndex(out, index);
  TargetScope target(global);
  StoreMember(global, id, out, 0);
  return true;
}

}  // namespace

// --- new -------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_JS_NewFKLObject) {
  RValue_Free(result);
  Struct_InitWithObjectPrototype(result);
  ZQObjectBase* created = result->obj;

  RValue constructor;
  SetUndefined(&constructor);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&constructor};
  if (argc >= 1 && args[0].Kind() == KIND_STRUCT) {
    RValue_CopyConstruct(&constructor, &args[0]);
  } else if (argc >= 1 && args[0].Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("Trying to find a constructor which does not exist");
  } else if (argc >= 1 && IsIndexKind(args[0].Kind())) {
    if (!ConstructorOfScript(&args[0], &constructor)) RValue_CopyConstruct(&constructor, &args[0]);
  } else if (argc >= 1) {
    RValue_CopyConstruct(&constructor, &args[0]);
  }

  if (!IsStructObject(&constructor) || !IsFunctionObject(constructor.obj)) {
    Error_Report("Trying to construct something that isn't a function");
    return;
  }
  auto* method = static_cast<CScriptRef*>(constructor.obj);
  if (method->functionObject != nullptr) {
    created->prototype = method->functionObject;
    GC_RecordReference(created, method->functionObject);
  }
  TargetScope target(created);
  // The shared method now names the new struct as its self; the method may
  // be old and the struct young, so the store goes through the barrier.
  method->boundSelf.obj = created;
  GC_RecordReference(method, created);
  if (method->script != nullptr) {
    created->className = method->script->name;
    if (created->prototype != nullptr) created->prototype->className = method->script->name;
  }
  const int32_t count = argc > 1 ? argc - 1 : 0;
  RValue* fixed[16];
  std::vector<RValue*> spilled;
  RValue** pointers = fixed;
  if (count > 16) {
    spilled.resize(static_cast<size_t>(count));
    pointers = spilled.data();
  }
  for (int32_t i = 0; i < count; ++i) pointers[i] = &args[i + 1];
  if (!method->IsConstructor()) {
    Error_Report("target function for 'new' must be a constructor");
    return;
  }
  RValue ignored;
  SetUndefined(&ignored);
  Method_Call(Object_AsSelf(created), self, ignored, count, constructor, pointers);
  RValue_Free(&ignored);
}

ZQ_BUILTIN(F_JS_New) {
  if (argc >= 1 && args[0].Kind() == KIND_STRUCT) {
    ZQObjectBase* s = args[0].obj;
    if (!IsFunctionObject(s)) {
      Error_Report("Trying to construct something that isn't a function");
      return;
    }
    auto* function = static_cast<CScriptRef*>(s);
    if (function->constructHook == nullptr) {
      Error_Report("Trying to construct something that does not have a constructor");
      return;
    }
    TargetScope target(s);
    RValue_Free(result);
    Struct_InitWithObjectPrototype(result);
    (void)other;
    function->constructHook(s, result->obj);
    return;
  }
  if (argc >= 1 && args[0].Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    return;
  }
  Error_Report("Trying to construct something which isn't an object");
}

// --- Literals ------------------------------------------------------------------------------------

ZQ_BUILTIN(F_JS_NewFKLArray) {
  RValue_Free(result);
  RefDynamicArrayOfRValue* array = Array_Create();
  array->refs = 2;  // a literal is copied on its first write
  result->v64 = 0;
  result->arr = array;
  result->flags = 0;
  result->kind = KIND_ARRAY;
  const int64_t savedOwner = ArrayOwner_Save();
  ArrayOwner_Set(0);
  TargetScope target(Self_AsObject(self));
  if (argc > 0) {
    Array_Resize(array, argc);
    for (int32_t i = argc - 1; i >= 0; --i) {
      RValue* element = &array->elements[i];
      RValue_Free(element);
      RValue_CopyConstruct(element, &args[i]);
      element->flags = 0;
      GC_RecordReference(array, element->Kind() == KIND_STRUCT ? element->obj : nullptr);
    }
  }
  ArrayOwner_Restore(savedOwner);
}

ZQ_BUILTIN(F_JS_NewObject) {
  RValue_Free(result);
  Struct_InitWithObjectPrototype(result);
  ZQObjectBase* object = result->obj;
  TargetScope target(object);
  for (int32_t k = 0; k + 1 < argc; k += 2) {
    if (args[k].Kind() != KIND_STRING) continue;
    const char* name = RValue_GetCString(&args[k]);
    StoreMember(object, Variable_GetOrCreateId(name != nullptr ? name : ""), &args[k + 1], PROPERTY_ALL);
  }
}

ZQ_BUILTIN(F_JS_NewProperty) {
  ZQObjectBase* setter = argc > 0 && IsStructObject(&args[0]) ? args[0].obj : nullptr;
  ZQObjectBase* getter = argc > 1 && IsStructObject(&args[1]) ? args[1].obj : nullptr;
  RValue_Free(result);
  SetStruct(result, Accessor_Create(getter, setter));
}

// --- self, other, global, null --------------------------------------------------------------------

ZQ_BUILTIN(F_JS_This) {
  RValue_Free(result);
  SetStruct(result, Self_AsObject(self));
}

ZQ_BUILTIN(F_JS_Other) {
  RValue_Free(result);
  SetStruct(result, Self_AsObject(other));
}

ZQ_BUILTIN(F_JS_Global) {
  RValue_Free(result);
  SetStruct(result, GC_GlobalObject());
}

ZQ_BUILTIN(F_JS_GlobalScope) {
  RValue_Free(result);
  SetStruct(result, GC_GlobalObject());
}

ZQ_BUILTIN(F_JS_Null) {
  RValue_Free(result);
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_NULL;
}

ZQ_BUILTIN(F_JS_NullObject) {
  RValue_Free(result);
  SetStruct(result, nullptr);
}

CInstance* Instance_FirstOfTarget(CInstance* self, CInstance* other, int32_t id) {
  switch (id) {
    case -1: return self;
    case -2: return other;
    case -3: {
      CRoom* room = Room_Current();
      for (CInstance* i = room != nullptr ? room->firstActive : nullptr; i != nullptr; i = i->nextInRoom)
        if ((i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED)) == 0) return i;
      return nullptr;
    }
    default: break;
  }
  if (id < 0) return nullptr;
  if (id < OBJECT_INDEX_LIMIT) return Object_FirstActiveInstance(id);
  CInstance* instance = Instance_FindById(id);
  if (instance == nullptr ||
      (instance->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED)) != 0)
    return nullptr;
  return instance;
}

ZQ_BUILTIN(F_JS_GetInstance) {
  const int32_t id = argc > 0 ? RValue_ToInt32(&args[0]) : -4;
  CInstance* instance = Instance_FirstOfTarget(self, other, id);
  RValue_Free(result);
  SetStruct(result, Self_AsObject(instance));
}

// --- typeof, instanceof, delete ----------------------------------------------------------------

const char* JS_TypeOf(const RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF: return "number";
    case KIND_STRING: return "string";
    case KIND_UNDEFINED:
    case KIND_UNSET: return "undefined";
    case KIND_STRUCT: return IsFunctionObject(value->obj) ? "function" : "object";
    case KIND_NULL: return "object";
    case KIND_BOOL: return "boolean";
    default: return "[[unknown]]";
  }
}

ZQ_BUILTIN(F_JS_Typeof) {
  RValue undefined;
  SetUndefined(&undefined);
  AssignString(result, JS_TypeOf(argc > 0 ? &args[0] : &undefined));
}

ZQ_BUILTIN(F_JS_Instanceof) {
  RValue undefined;
  SetUndefined(&undefined);
  const RValue* constructor = argc > 0 ? &args[0] : &undefined;
  const RValue* value = argc > 1 ? &args[1] : &undefined;
  if (value->Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("lhs of instanceof does not exist");
    return;
  }
  if (constructor->Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("rhs of instanceof does not exist");
    return;
  }
  RValue_Free(result);
  SetBool(result, false);
  if (constructor->Kind() != KIND_STRUCT) {
    Error_Report("Trying to look for instances of something which isn't an object");
    return;
  }
  ZQObjectBase* function = constructor->obj;
  if (function == nullptr) return;
  if (!IsFunctionObject(function)) {
    Error_Report("Trying to find instances of something which isn't a function (2)");
    return;
  }
  auto* ref = static_cast<CScriptRef*>(function);
  if (ref->hasInstanceHook == nullptr) {
    Error_Report("Trying to find instances of something which isn't a function (1)");
    return;
  }
  const int32_t answer = ref->hasInstanceHook(function, value);
  if (answer == 2)
    Error_Report("Left-hand side of instanceof is not an object");
  else if (answer == 1)
    SetBool(result, true);
}

ZQ_BUILTIN(F_JS_Delete) {
  // The argument is the caller's image (no reference of its own): it is
  // emptied, never released, so the caller's variable keeps a sound count.
  if (argc > 0) SetUndefined(&args[0]);
  RValue_Free(result);
  SetUndefined(result);
}

// --- Test built-ins -------------------------------------------------------------------------------

ZQ_BUILTIN(F_JS_Print) {
  if (argc < 1) return;
  const char* text = Arg_GetString(args, 0);
  DebugConsole().Output("%s", text != nullptr ? text : "");
}

ZQ_BUILTIN(F_JS_Fail) {
  const char* text = argc > 0 ? Arg_GetString(args, 0) : "";
  Error_Report("%s", text != nullptr ? text : "");
}

// --- Constructor statics --------------------------------------------------------------------------

ZQ_BUILTIN(F_JS_CopyStatic) {
  if (argc < 1) return;
  int32_t id = RValue_ToInt32(&args[0]);
  if (id < FUNCTION_ID_SCRIPT_BASE) id += FUNCTION_ID_SCRIPT_BASE;
  ZQObjectBase* statics = Script_GetFunctionObject(id);
  ZQObjectBase* object = Self_AsObject(self);
  if (statics == nullptr || object == nullptr || object->prototype == nullptr) return;
  ZQObjectBase* proto = object->prototype;
  if (proto == statics) return;  // never make a struct its own prototype
  proto->prototype = statics;
  GC_RecordReference(proto, statics);
}

// --- Registration -----------------------------------------------------------------------------------

namespace {
const BuiltinDef kJSObjectFunctions[] = {
    {"@@NewFKLObject@@", F_JS_NewFKLObject, 0},
    {"@@NewFKLArray@@", F_JS_NewFKLArray, 0},
    {"@@This@@", F_JS_This, 0},
    {"@@Global@@", F_JS_Global, 0},
    {"@@try_hook@@", F_JS_TryHook, 2},
    {"@@try_unhook@@", F_JS_TryUnhook, 0},
    {"@@throw@@", F_JS_Throw, 1},
    {"@@finish_catch@@", F_JS_FinishCatch, 0},
    {"@@finish_finally@@", F_JS_FinishFinally, 0},
    {"$PRINT", F_JS_Print, 1},
    {"$FAIL", F_JS_Fail, 1},
    {"$ERROR", F_JS_Fail, 1},
    {"ERROR", F_JS_Fail, 1},
    {"testFailed", F_JS_Fail, 1},
    {"@@typeof@@", F_JS_Typeof, 1},
    {"@@new@@", F_JS_New, 1},
    {"@@delete@@", F_JS_Delete, 1},
    {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
    {"@@instanceof@@", F_JS_Instanceof, 2},
    {"@@Null@@", F_JS_Null, 0},
    {"@@NullObject@@", F_JS_NullObject, 0},
    {"@@Other@@", F_JS_Other, 0},
    {"@@GetInstance@@", F_JS_GetInstance, 1},
    {"@@GlobalScope@@", F_JS_GlobalScope, 0},
    {"@@NewObject@@", F_JS_NewObject, 0},
    {"@@NewProperty@@", F_JS_NewProperty, 0},
    {"@@CopyStatic@@", F_JS_CopyStatic, 1},
};
}  // namespace

void Register_JSObjectFunctions() {
  JSObject_InstallHooks();
  Builtin_RegisterTable(kJSObjectFunctions);
}
