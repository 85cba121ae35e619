// struct_foreach, variable_clone and the statics of constructors.
#include <unordered_map>

#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/method.h"
#include "runner/script/variable_names.h"
#include "runner/stdlib/variable/variable_builtins.h"

namespace {

constexpr int32_t kDefaultCloneDepth = 128;

void SetStructResult(RValue* result, ZQObjectBase* object) {
  result->v64 = 0;
  result->obj = object;
  result->flags = 0;
  result->kind = KIND_STRUCT;
}

bool HoldsObject(const RValue* v) {
  return (v->Kind() == KIND_STRUCT || v->Kind() == KIND_ARRAY) && v->obj != nullptr;
}

bool IsMethod(const RValue* v) {
  return v->Kind() == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD;
}

// One deep copy. Every array and struct copied is recorded by its source, so
// parts shared in the source stay shared in the copy and cycles stay cycles.
class Cloner {
 public:
  // out holds nothing owned; it is left as it was for kinds that are not
  // copied (vectors, accessors, null, iterators).
  void Copy(RValue* out, const RValue* v, int32_t depth) {
    const uint32_t kind = v->Kind();
    if ((kind == KIND_ARRAY || kind == KIND_STRUCT) && v->obj != nullptr) {
      auto it = copies_.find(v->obj);
      if (it != copies_.end()) {
        RValue_InitCopy(out, &it->second);
        return;
      }
    }
    switch (kind) {
      case KIND_NUMBER:
      case KIND_STRING:
      case KIND_PTR:
      case KIND_UNDEFINED:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL:
      case KIND_REF:
        RValue_InitCopy(out, v);
        return;
      case KIND_ARRAY:
        if (depth <= 0 || v->arr == nullptr) {
          RValue_InitCopy(out, v);
        } else {
          CopyArray(out, v, depth);
        }
        return;
      case KIND_STRUCT:
        // Methods are functions, not data: the copy shares them.
        if (depth <= 0 || v->obj == nullptr || v->obj->objectKind == OBJECT_KIND_METHOD) {
          RValue_InitCopy(out, v);
        } else {
          CopyStruct(out, v, depth);
        }
        return;
      case KIND_UNSET:
        Error_Report("STRING argument is unset");
        return;
      default:
        return;
    }
  }

 private:
  void Record(const ZQObjectBase* source, const RValue* copy) {
    RValue image = *copy;  // borrowed: the copy lives as long as the clone does
    image.flags = 0;
    copies_.emplace(source, image);
  }

  void CopyArray(RValue* out, const RValue* v, int32_t depth) {
    RefDynamicArrayOfRValue* source = v->arr;
    RefDynamicArrayOfRValue* copy = Array_Create();
    copy->owner = ArrayOwner_Get();
    out->v64 = 0;
    out->arr = copy;
    out->flags = 0;
    out->kind = KIND_ARRAY;
    Record(source, out);
    const int32_t length = source->length;
    Array_Resize(copy, length);
    for (int32_t i = length - 1; i >= 0; --i) {
      // The source may shrink while element copies report errors that
      // continue; read it by index each time.
      if (i >= source->length || i >= copy->length) continue;
      RValue element;
      RValue_InitUndefined(&element);
      element.flags = 0;
      Copy(&element, &source->elements[i], depth - 1);
      RValue_Free(&copy->elements[i]);
      copy->elements[i] = element;  // takes over the copy's reference
      if (HoldsObject(&element)) GC_RecordReference(copy, element.obj);
    }
  }

  void CopyStruct(RValue* out, const RValue* v, int32_t depth) {
    ZQObjectBase* source = v->obj;
    ZQObjectBase* copy = GC_AllocObject(0, KIND_UNSET);
    copy->className = source->className;
    copy->getOwnPropertyHook = source->getOwnPropertyHook;
    copy->deletePropertyHook = source->deletePropertyHook;
    copy->definePropertyHook = source->definePropertyHook;
    copy->prototype = source->prototype;
    if (copy->prototype != nullptr) GC_RecordReference(copy, copy->prototype);
    SetStructResult(out, copy);
    Record(source, out);
    GCRoot keep(copy);  // a method made below must not find the copy unreachable
    for (int32_t i = 0; source->varMap != nullptr && i < source->varMap->size; ++i) {
      const MemberMap::Entry entry = source->varMap->entries[i];
      if (entry.hash <= 0 || entry.value == nullptr) continue;
      const RValue* member = entry.value;
      RValue value;
      RValue_InitUndefined(&value);
      value.flags = 0;
      if (IsMethod(member)) {
        auto* method = static_cast<CScriptRef*>(member->obj);
        if (method->boundSelf.Kind() == KIND_STRUCT && method->boundSelf.obj == source) {
          SetStructResult(&value, Rebind(method, copy));
        } else {
          RValue_InitCopy(&value, member);
        }
      } else {
        Copy(&value, member, depth - 1);
      }
      RValue* slot = copy->GetOrCreateOwnSlot(entry.key);
      RValue_Free(slot);
      *slot = value;
      slot->flags = member->flags;
      if (HoldsObject(slot)) GC_RecordReference(copy, slot->obj);
    }
  }

  // A new method of the same function, bound to self.
  static ZQObjectBase* Rebind(const CScriptRef* method, ZQObjectBase* self) {
    auto* copy = new CScriptRef();
    copy->className = method->className;
    copy->flags |= method->flags & OBJECT_FLAG_CONSTRUCTOR;
    copy->script = method->script;
    copy->nativeFunction = method->nativeFunction;
    copy->compiledFunction = method->compiledFunction;
    copy->hasInstanceHook = method->hasInstanceHook;
    copy->constructHook = method->constructHook;
    copy->SetFunctionObject(method->functionObject);
    if (method->scopeValue.Kind() == KIND_STRUCT) copy->SetScope(method->scopeValue.obj);
    if (method->prototype != copy->prototype) {
      copy->prototype = method->prototype;
      if (copy->prototype != nullptr) GC_RecordReference(copy, copy->prototype);
    }
    copy->SetBoundSelf(self);
    return copy;
  }

  std::unordered_map<const void*, RValue> copies_;
};

}  // namespace

ZQ_BUILTIN(F_StructForeach) {
  builtin::FixedArgs<2> a(args, argc);
  if (a[0].kind != KIND_STRUCT || a[0].obj == nullptr) {
    Error_Report("struct_foreach :: argument 0 should be of type struct");
    return;
  }
  ZQObjectBase* target = a[0].obj;
  RValue* method = Arg_GetMethod(a.get(), 1, self, other);
  if (method == nullptr) return;
  // The callback may add or remove members: read the live map each time and
  // hold the member and its name as counted copies during the call.
  GCRoot keepTarget(target);
  RValue callable;
  RValue_InitCopy(&callable, method);
  GCRoot keepMethod(&callable);
  for (int32_t i = 0; target->varMap != nullptr && i < target->varMap->size; ++i) {
    const MemberMap::Entry entry = target->varMap->entries[i];
    if (entry.hash <= 0 || entry.value == nullptr) continue;
    const char* name = Variable_GetName(entry.key);
    struct Held {
      RValue v[3];  // name, value, scratch result
      Held() {
        for (RValue& r : v) {
          r.flags = 0;
          RValue_InitUndefined(&r);
        }
      }
      ~Held() {
        for (RValue& r : v) RValue_Free(&r);
      }
    } held;
    RValue_InitString(&held.v[0], name != nullptr ? name : "");
    RValue_InitCopy(&held.v[1], entry.value);
    Method_TryCallWithOther(self, other, &held.v[2], &callable, 2, held.v);
  }
  RValue_Free(&callable);
}

ZQ_BUILTIN(F_VariableClone) {
  if (argc < 1) return;
  int32_t depth = kDefaultCloneDepth;
  if (argc >= 2) {
    depth = RValue_ToInt32(&args[1]);
    if (depth < 0) depth = 0;
  }
  RValue copy;
  RValue_InitUndefined(&copy);
  copy.flags = 0;
  Cloner cloner;
  cloner.Copy(&copy, &args[0], depth);
  RValue_Free(result);
  *result = copy;
}

ZQ_BUILTIN(F_StaticGet) {
  builtin::FixedArgs<1> a(args, argc);
  ZQObjectBase* statics = nullptr;
  if (a[0].Kind() == KIND_STRUCT && a[0].obj != nullptr && !Object_IsInstance(a[0].obj)) {
    statics = a[0].obj->prototype;
  } else if (a[0].Kind() != KIND_STRUCT) {
    int32_t id = RValue_ToInt32(&a[0]);
    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) id += FUNCTION_ID_SCRIPT_BASE;
    statics = Script_GetFunctionObject(id);
  }
  if (statics != nullptr) SetStructResult(result, statics);
}

ZQ_BUILTIN(F_StaticSet) {
  builtin::FixedArgs<2> a(args, argc);
  ZQObjectBase* object = Arg_GetStruct(a.get(), 0);
  ZQObjectBase* statics = Arg_GetStruct(a.get(), 1);
  if (object == nullptr) return;
  // A chain that led back to the struct would make every lookup on it loop.
  int32_t depth = 0;
  for (ZQObjectBase* p = statics; p != nullptr; p = p->prototype) {
    if (p == object || ++depth > 1024) {
      Error_Report("static_set :: a struct cannot be its own static struct");
      return;
    }
  }
  object->prototype = statics;
  if (statics != nullptr) GC_RecordReference(object, statics);
}
