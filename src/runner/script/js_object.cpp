// The property model of script objects: own-property hooks, lookups along
// the prototype chain, property definition with flags and accessor pairs,
// array-like objects, the shared prototypes, native function objects, error
// objects and the default text of a struct.
#include "runner/script/js_object.h"

#include <cstring>
#include <string>

#include "runner/core/memory.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/js_internal.h"
#include "runner/script/method.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"

using namespace jsdetail;

namespace {

ZQObjectBase* g_objectPrototype = nullptr;
ZQObjectBase* g_plainPrototype = nullptr;
ZQObjectBase* g_referenceErrorPrototype = nullptr;
bool g_resetHookAdded = false;

// Prototype chains are script-made and may loop; a walk stops after this
// many links rather than spinning for ever.
constexpr int kMaxChain = 10000;

constexpr int32_t kArrayElementsSlot = 1;
// Element stores above this size are refused (the element becomes a named
// member instead), so a script index like 2e9 cannot force a huge block.
constexpr int64_t kMaxArrayObjectLength = int64_t{1} << 26;

void EnsureResetHook() {
  if (!g_resetHookAdded) {
    Object_AddCacheResetHook(JSObject_ResetPrototypes);
    g_resetHookAdded = true;
  }
}

void InstallThreeHooks(ZQObjectBase* object) {
  object->getOwnPropertyHook = Struct_GetOwnPropertyHook;
  object->deletePropertyHook = Struct_DeletePropertyHook;
  object->definePropertyHook = Struct_DefineProperty;
}

void SetPrototype(ZQObjectBase* object, ZQObjectBase* prototype) {
  object->prototype = prototype;
  GC_RecordReference(object, prototype);
}

// Stores a copy of value into slot with the given property flags, releasing
// what the slot held. The caller has pushed the slot's object as the write
// target (or records the reference itself).
void StoreCopy(RValue* slot, const RValue* value, uint32_t propertyFlags) {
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

bool IsAccessorPair(const RValue* v) { return IsStructObject(v) && v->obj->objectKind == OBJECT_KIND_PROPERTY_DESCRIPTOR; }

// The function object held in one slot of an accessor pair, or null when that
// slot is undefined or unset.
ZQObjectBase* AccessorFunction(const RValue* pair, int32_t slot) {
  RValue* fn = pair->obj->FindSlot(slot);
  if (fn == nullptr) return nullptr;
  const uint32_t kind = fn->Kind();
  if ((kind == KIND_ACCESSOR || kind == KIND_STRUCT) && fn->obj != nullptr) return fn->obj;
  return nullptr;
}

// A name made only of decimal digits; its value (capped above int32 range).
bool DigitsIndex(const char* name, int64_t* index) {
  if (name == nullptr || *name == '\0') return false;
  int64_t n = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (n <= INT32_MAX) n = n * 10 + (*p - '0');
  }
  *index = n;
  return true;
}

bool ClassIs(const ZQObjectBase* object, const char* name) {
  return object->className != nullptr && std::strcmp(object->className, name) == 0;
}

// The element holder of an "Array" / "Arguments" object, or null.
ZQObjectBase* ElementHolder(ZQObjectBase* object) {
  RValue* slot = OwnMember(object, kArrayElementsSlot);
  return slot != nullptr && IsStructObject(slot) ? slot->obj : nullptr;
}

int32_t NameId(const char* name) { return Variable_GetOrCreateId(name != nullptr ? name : ""); }

int DefineFull(ZQObjectBase* object, int32_t id, const RValue* value, bool throwFlag);

// Stores through the first define hook of the chain, or the full definition.
int DefineThroughChain(ZQObjectBase* object, int32_t id, const RValue* value, bool throwFlag) {
  const DefinePropertyHookFn own = Struct_DefineProperty;
  DefinePropertyHookFn hook = nullptr;
  int depth = 0;
  for (ZQObjectBase* o = object; o != nullptr && hook == nullptr && depth < kMaxChain; o = o->prototype, ++depth)
    hook = o->definePropertyHook;
  if (hook == nullptr || hook == own) return DefineFull(object, id, value, throwFlag);
  if (hook(object, id, value)) return 1;
  return throwFlag ? 2 : 0;
}

int DefineFull(ZQObjectBase* object, int32_t id, const RValue* value, bool throwFlag) {
  GC_PushTarget(object);
  struct Pop {
    ~Pop() { GC_PopTargets(1); }
  } pop;
  const int reject = throwFlag ? 2 : 0;
  uint32_t newFlags = value->flags & PROPERTY_ALL;

  RValue current;
  Struct_CallGetHookById(object, &current, id);
  if (current.Kind() == KIND_UNSET) {
    if (!object->IsExtensible()) return reject;
    StoreCopy(object->SlotForId(id), value, newFlags);
    return 1;
  }
  if (value->Kind() == KIND_UNSET) return 1;
  const uint32_t curFlags = current.flags & PROPERTY_ALL;
  if (newFlags == curFlags && JS_SameValue(&current, value)) return 1;

  const bool curConfigurable = (curFlags & PROPERTY_CONFIGURABLE) != 0;
  if (!curConfigurable) {
    if ((newFlags & PROPERTY_CONFIGURABLE) != 0) return reject;
    if ((newFlags & PROPERTY_ENUMERABLE) != 0 && (curFlags & PROPERTY_ENUMERABLE) == 0) return reject;
  }
  const bool curAccessor = IsAccessorPair(&current);
  const bool newAccessor = IsAccessorPair(value);
  if (curAccessor != newAccessor) {
    if (!curConfigurable) return reject;
    constexpr uint32_t kKept = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE;
    newFlags = (newFlags & ~kKept) | (newFlags & curFlags & kKept);
  } else if (curAccessor) {
    Error_Report("these are both accessors i guess??");
  } else if (!curConfigurable && (curFlags & PROPERTY_WRITABLE) == 0) {
    if ((newFlags & PROPERTY_WRITABLE) != 0 || !JS_SameValue(&current, value)) return reject;
  }
  StoreCopy(object->SlotForId(id), value, newFlags);
  return 1;
}

bool DeleteCore(ZQObjectBase* object, int32_t id, const char* name, bool strict) {
  int64_t index = 0;
  if ((ClassIs(object, "Array") || ClassIs(object, "Arguments")) && DigitsIndex(name, &index)) {
    ZQObjectBase* holder = ElementHolder(object);
    if (holder == nullptr || holder->slots == nullptr || index >= holder->slotCount) return false;
    RValue* element = &holder->slots[index];
    RValue_Free(element);
    SetUndefined(element);
    return true;
  }
  if (id < 0) return true;
  RValue* member = OwnMember(object, id);
  if (member == nullptr || member->Kind() == KIND_UNSET) return true;
  if ((member->flags & PROPERTY_CONFIGURABLE) == 0) {
    if (strict) Error_Report("Trying to delete a non-configurable variable in a strict mode script.");
    return false;
  }
  RValue_Free(member);
  SetUnset(member);
  return true;
}

// Calls a getter or setter of a native property object (kind 4).
bool NativePropertyGet(ZQObjectBase* self, const RValue* found, RValue* out) {
  if (!IsStructObject(found) || found->obj->objectKind != OBJECT_KIND_PROPERTY) return false;
  SetUndefined(out);
  RValue* getter = found->obj->FindSlot(1);
  if (getter != nullptr && getter->Kind() == KIND_PTR && getter->ptr != nullptr)
    Property_CallGetter(reinterpret_cast<NativeGetter>(getter->ptr), self, ARRAY_INDEX_NONE, out);
  return true;
}

// The text of the reference-error prototype's "toString": "name: message".
void ErrorToString(RValue* result, CInstance* selfInstance, CInstance*, int32_t, RValue*) {
  ZQObjectBase* self = Self_AsObject(selfInstance);
  std::string text;
  if (self != nullptr) {
    RValue* name = self->FindMemberByName("name");
    RValue* message = self->FindMemberByName("message");
    const char* n = name != nullptr && name->Kind() == KIND_STRING ? RValue_GetCString(name) : nullptr;
    const char* m = message != nullptr && message->Kind() == KIND_STRING ? RValue_GetCString(message) : nullptr;
    text = n != nullptr ? n : "Error";
    if (m != nullptr && *m != '\0') {
      text += ": ";
      text += m;
    }
  }
  AssignString(result, text.c_str());
}

// Appends the text form of a value to a std::string; the value's own text
// may run script code (its "toString") and throw.
void AppendValueText(std::string& out, const RValue* value) {
  struct Buffer {
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    ~Buffer() { MemoryManager::Free(start); }
  } buffer;
  RValue_AppendText(&buffer.cursor, &buffer.start, &buffer.capacity, value);
  if (buffer.start != nullptr) out += buffer.start;
}

}  // namespace

namespace jsdetail {

RValue* OwnMember(ZQObjectBase* object, int32_t id) {
  if (object->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < object->slotCapacity)
    return &object->slots[id];
  return object->FindSlot(id);
}

int CallFunction(ZQObjectBase* self, ZQObjectBase* function, RValue* result, int32_t argc, RValue* args) {
  RValue_Free(result);
  SetUndefined(result);
  if (!IsFunctionObject(function)) return 0;
  return Method_CallWithArgs(Object_AsSelf(self), Object_AsSelf(self), result, function, argc, args);
}

}  // namespace jsdetail

// --- Accessor pairs ------------------------------------------------------------------------------

ZQObjectBase* Accessor_Create(ZQObjectBase* getter, ZQObjectBase* setter) {
  ZQObjectBase* pair = GC_AllocObject(2, KIND_UNSET, OBJECT_KIND_PROPERTY_DESCRIPTOR);
  pair->className = "Accessor";
  ZQObjectBase* functions[2] = {getter, setter};
  for (int32_t i = 0; i < 2; ++i) {
    RValue* slot = pair->SlotForId(i);
    slot->v64 = 0;
    slot->flags = 0;
    if (functions[i] != nullptr) {
      slot->obj = functions[i];
      slot->kind = KIND_ACCESSOR;
      GC_RecordReference(pair, functions[i]);
    } else {
      slot->kind = KIND_UNSET;
    }
  }
  return pair;
}

bool RValue_IsAccessorPair(const RValue* v) { return IsAccessorPair(v); }

// --- Hooks by id ------------------------------------------------------------------------------------

RValue* Struct_GetOwnPropertyHook(ZQObjectBase* object, int32_t id) {
  if (object == nullptr) return nullptr;
  return OwnMember(object, id);
}

bool Struct_DeletePropertyHook(ZQObjectBase* object, int32_t id) {
  if (object == nullptr) return true;
  const char* name = (ClassIs(object, "Array") || ClassIs(object, "Arguments")) ? Variable_GetName(id) : nullptr;
  return DeleteCore(object, id, name, false);
}

bool Struct_DefineProperty(ZQObjectBase* object, int32_t id, const RValue* value) {
  if (object == nullptr || value == nullptr) return false;
  return DefineFull(object, id, value, false) == 1;
}

// --- Hooks and lookups by name ------------------------------------------------------------------

void Struct_GetOwnPropertyHook(ZQObjectBase* object, RValue* out, const char* name) {
  SetUnset(out);
  if (object == nullptr) return;
  RValue* member = OwnMember(object, NameId(name));
  if (member != nullptr) *out = *member;
}

void Struct_DeletePropertyHook(ZQObjectBase* object, RValue* out, const char* name, bool strict) {
  bool gone = true;
  if (object != nullptr) gone = DeleteCore(object, Variable_FindId(name != nullptr ? name : ""), name, strict);
  RValue_Free(out);
  SetBool(out, gone);
}

int Struct_DefineProperty(ZQObjectBase* object, const char* name, const RValue* value, bool throwFlag) {
  if (object == nullptr || value == nullptr) return throwFlag ? 2 : 0;
  return DefineFull(object, NameId(name), value, throwFlag);
}

void Struct_CallGetHookById(ZQObjectBase* object, RValue* out, int32_t id) {
  SetUnset(out);
  if (object == nullptr) return;
  int depth = 0;
  for (ZQObjectBase* o = object; o != nullptr && depth < kMaxChain; o = o->prototype, ++depth) {
    if (o->getOwnPropertyHook == nullptr) continue;
    RValue* found = o->getOwnPropertyHook(object, id);
    if (found != nullptr) *out = *found;
    return;
  }
  // No hook on the chain (a struct the object layer never set up): its own
  // members still count, so such structs keep their "toString" and friends.
  RValue* found = OwnMember(object, id);
  if (found != nullptr) *out = *found;
}

void Struct_LookupPropertyById(ZQObjectBase* object, RValue* out, int32_t id) {
  SetUnset(out);
  int depth = 0;
  for (ZQObjectBase* o = object; o != nullptr && depth < kMaxChain; o = o->prototype, ++depth) {
    Struct_CallGetHookById(o, out, id);
    if (out->Kind() != KIND_UNSET) return;
  }
  SetUnset(out);
}

void Struct_CallGetHook(ZQObjectBase* object, RValue* out, const char* name) {
  Struct_CallGetHookById(object, out, NameId(name));
}

void Struct_LookupProperty(ZQObjectBase* object, RValue* out, const char* name) {
  Struct_LookupPropertyById(object, out, NameId(name));
}

void Struct_GetProperty(ZQObjectBase* object, RValue* out, const char* name) {
  RValue found;
  Struct_LookupProperty(object, &found, name);
  const uint32_t kind = found.Kind();
  if (kind == KIND_UNSET || kind == KIND_UNDEFINED) {
    *out = found;
    out->flags = 0;
    return;
  }
  if (IsAccessorPair(&found)) {
    SetUndefined(out);
    ZQObjectBase* getter = AccessorFunction(&found, ACCESSOR_GETTER_SLOT);
    if (getter != nullptr) JS_CallFunctionObject(object, out, getter);
    return;
  }
  if (NativePropertyGet(object, &found, out)) return;
  RValue_CopyConstruct(out, &found);
  out->flags = 0;
}

bool Struct_HasProperty(ZQObjectBase* object, const char* name) {
  RValue found;
  Struct_LookupProperty(object, &found, name);
  return found.Kind() != KIND_UNSET;
}

bool Struct_CanPut(ZQObjectBase* object, const char* name) {
  if (object == nullptr) return false;
  const int32_t id = NameId(name);
  RValue own;
  Struct_CallGetHookById(object, &own, id);
  if (own.Kind() != KIND_UNSET) {
    if (IsAccessorPair(&own)) return AccessorFunction(&own, ACCESSOR_SETTER_SLOT) != nullptr;
    return (own.flags & PROPERTY_WRITABLE) != 0;
  }
  if (object->prototype != nullptr) {
    RValue inherited;
    Struct_LookupPropertyById(object->prototype, &inherited, id);
    if (inherited.Kind() != KIND_UNSET && !IsAccessorPair(&inherited))
      return (inherited.flags & PROPERTY_WRITABLE) != 0;
  }
  return object->IsExtensible();
}

void Struct_Put(ZQObjectBase* object, const RValue* value, const char* name, bool throwFlag) {
  if (object == nullptr || value == nullptr) return;
  if (!Struct_CanPut(object, name)) {
    if (throwFlag) Error_Report("NoMessage");
    return;
  }
  const int32_t id = NameId(name);
  RValue own;
  Struct_CallGetHookById(object, &own, id);
  if (own.Kind() != KIND_UNSET && !IsAccessorPair(&own)) {
    RValue stored = *value;
    stored.flags = own.flags;
    if (ClassIs(object, "Array"))
      ArrayObject_PutProperty(object, &stored, name);
    else if (ClassIs(object, "Arguments"))
      ArgumentsObject_PutProperty(object, &stored, name);
    else
      DefineThroughChain(object, id, &stored, throwFlag);
    return;
  }
  RValue found;
  Struct_LookupPropertyById(object, &found, id);
  if (IsAccessorPair(&found)) {
    ZQObjectBase* setter = AccessorFunction(&found, ACCESSOR_SETTER_SLOT);
    if (setter != nullptr) {
      RValue ignored;
      SetUndefined(&ignored);
      JS_CallFunctionObjectWith(object, &ignored, setter, value);
      RValue_Free(&ignored);
    }
    return;
  }
  RValue stored = *value;
  stored.flags = PROPERTY_ALL;
  DefineThroughChain(object, id, &stored, throwFlag);
}

// --- Array-like objects ---------------------------------------------------------------------------

RValue* ArgumentsObject_GetHook(ZQObjectBase* object, int32_t id) {
  if (object == nullptr) return nullptr;
  int64_t index = 0;
  if (DigitsIndex(Variable_GetName(id), &index)) {
    ZQObjectBase* holder = ElementHolder(object);
    if (holder != nullptr && holder->slots != nullptr && index < holder->slotCount) return &holder->slots[index];
  }
  return OwnMember(object, id);
}

void ArgumentsObject_GetHook(ZQObjectBase* object, RValue* out, const char* name) {
  SetUnset(out);
  if (object == nullptr) return;
  int64_t index = 0;
  if (DigitsIndex(name, &index)) {
    ZQObjectBase* holder = ElementHolder(object);
    if (holder != nullptr && holder->slots != nullptr && index < holder->slotCount) {
      *out = holder->slots[index];
      return;
    }
  }
  Struct_GetOwnPropertyHook(object, out, name);
}

void ArgumentsObject_PutProperty(ZQObjectBase* object, const RValue* value, const char* name) {
  if (object == nullptr || value == nullptr) return;
  int64_t index = 0;
  if (DigitsIndex(name, &index)) {
    ZQObjectBase* holder = ElementHolder(object);
    if (holder != nullptr && holder->slots != nullptr && index < holder->slotCount) {
      GC_PushTarget(holder);
      StoreCopy(&holder->slots[index], value, value->flags);
      GC_PopTargets(1);
      return;
    }
  }
  // Past the elements (or not an index): a named member like any other.
  DefineThroughChain(object, NameId(name), value, false);
}

void ArrayObject_PutProperty(ZQObjectBase* object, const RValue* value, const char* name) {
  if (object == nullptr || value == nullptr) return;
  int64_t index = 0;
  if (!DigitsIndex(name, &index)) {
    DefineThroughChain(object, NameId(name), value, false);
    return;
  }
  if (!ClassIs(object, "Array")) {
    GC_PushTarget(object);
    StoreCopy(object->SlotForId(NameId(name)), value, value->flags);
    GC_PopTargets(1);
    return;
  }
  ZQObjectBase* holder = ElementHolder(object);
  if (holder == nullptr) return;
  if (index <= INT32_MAX && ArrayObject_SetElement(holder, static_cast<int32_t>(index), value)) return;
  GC_PushTarget(holder);
  StoreCopy(holder->SlotForId(NameId(name)), value, 0);
  GC_PopTargets(1);
}

bool ArrayObject_SetElement(ZQObjectBase* arrayObject, int32_t index, const RValue* value) {
  if (arrayObject == nullptr || value == nullptr || index < 0 || index >= kMaxArrayObjectLength) return false;
  const uint32_t at = static_cast<uint32_t>(index);
  if (arrayObject->slots == nullptr) {
    arrayObject->slotCapacity = 0;
    arrayObject->slotCount = 0;
  }
  if (at >= arrayObject->slotCapacity) {
    uint64_t grown = arrayObject->slotCapacity + arrayObject->slotCapacity / 2;
    if (grown < at + 1u) grown = at + 1u;
    auto* slots = static_cast<RValue*>(MemoryManager::ReAlloc(arrayObject->slots, sizeof(RValue) * grown));
    for (uint64_t i = arrayObject->slotCapacity; i < grown; ++i) SetUnset(&slots[i]);
    arrayObject->slots = slots;
    arrayObject->slotCapacity = static_cast<uint32_t>(grown);
  }
  if (at >= arrayObject->slotCount) {
    for (uint32_t i = arrayObject->slotCount; i < at; ++i)
      if (arrayObject->slots[i].Kind() == KIND_UNSET) SetUndefined(&arrayObject->slots[i]);
    arrayObject->slotCount = at + 1u;
  }
  GC_PushTarget(arrayObject);
  StoreCopy(&arrayObject->slots[at], value, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  GC_PopTargets(1);
  return true;
}

bool ArrayLike_Get(const RValue* value, const RValue* key, RValue* out) {
  if (value == nullptr || !IsStructObject(value)) return false;
  ZQObjectBase* object = value->obj;
  if (ClassIs(object, "Array")) {
    RValue number;
    SetUndefined(&number);
    double d = 0;
    if (key->Kind() == KIND_NUMBER) {
      d = key->val;
    } else if (JS_ToInt32(&number, key) == JS_OK) {
      d = number.val;
    }
    SetUndefined(out);
    ZQObjectBase* holder = ElementHolder(object);
    if (holder != nullptr && holder->slots != nullptr && d >= 0 && d < static_cast<double>(holder->slotCount)) {
      RValue_CopyConstruct(out, &holder->slots[static_cast<uint32_t>(d)]);
      out->flags = 0;
    }
    return true;
  }
  RValue text;
  SetUndefined(&text);
  if (JS_ToString(&text, key) != JS_OK || text.Kind() != KIND_STRING) {
    RValue_Free(&text);
    return false;
  }
  const int32_t id = Variable_FindId(RValue_GetCString(&text) != nullptr ? RValue_GetCString(&text) : "");
  RValue_Free(&text);
  RValue* member = id >= 0 ? OwnMember(object, id) : nullptr;
  if (member == nullptr || member->Kind() == KIND_UNSET) return false;
  RValue_CopyConstruct(out, member);
  out->flags = 0;
  return true;
}

// --- Objects -------------------------------------------------------------------------------------

ZQObjectBase* JSObject_CreatePrototypes() {
  if (g_objectPrototype != nullptr) return g_objectPrototype;
  EnsureResetHook();
  ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
  proto->className = "Object";
  proto->flags |= OBJECT_FLAG_EXTENSIBLE;
  InstallThreeHooks(proto);
  GC_AddToGlobalContainer(proto);
  g_objectPrototype = proto;

  ZQObjectBase* toString = Function_CreateNative(Struct_ToString, 0, false);
  proto->SetMemberObject("toString", toString, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);

  // Method values find their members (and the "toString" given to the
  // shared method prototype) through the same hook.
  ZQObjectBase* methodPrototype = Method_Prototype();
  if (methodPrototype->getOwnPropertyHook == nullptr) methodPrototype->getOwnPropertyHook = Struct_GetOwnPropertyHook;
  return proto;
}

ZQObjectBase* JSObject_PlainObjectPrototype() {
  if (g_plainPrototype != nullptr) return g_plainPrototype;
  EnsureResetHook();
  ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
  proto->className = "[[Object]]";
  proto->flags |= OBJECT_FLAG_EXTENSIBLE;
  proto->getOwnPropertyHook = Struct_GetOwnPropertyHook;
  GC_AddToGlobalContainer(proto);
  g_plainPrototype = proto;
  proto->SetMemberObject("toString", Function_CreateNative(Struct_ToString, 0, false),
                         PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  return proto;
}

ZQObjectBase* JSObject_ReferenceErrorPrototype() {
  if (g_referenceErrorPrototype != nullptr) return g_referenceErrorPrototype;
  EnsureResetHook();
  // Gives reference errors a text form, so an unhandled one is reported
  // with its message rather than dropped silently.
  ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
  proto->className = "Error";
  proto->flags |= OBJECT_FLAG_EXTENSIBLE;
  InstallThreeHooks(proto);
  SetPrototype(proto, JSObject_CreatePrototypes());
  GC_AddToGlobalContainer(proto);
  g_referenceErrorPrototype = proto;
  proto->SetMemberObject("toString", Function_CreateNative(ErrorToString, 0, false),
                         PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  return proto;
}

void JSObject_ResetPrototypes() {
  g_objectPrototype = nullptr;
  g_plainPrototype = nullptr;
  g_referenceErrorPrototype = nullptr;
  Exception_Reset();
}

void Struct_InitWithObjectPrototype(RValue* out) {
  ZQObjectBase* proto = JSObject_CreatePrototypes();
  ZQObjectBase* object = GC_AllocObject(0, KIND_UNSET);
  object->flags |= OBJECT_FLAG_EXTENSIBLE;
  InstallThreeHooks(object);
  object->className = "Object";
  SetPrototype(object, proto);
  SetStruct(out, object);
}

void Struct_InitObjectAsPlain(ZQObjectBase* object) {
  if (object == nullptr) return;
  ZQObjectBase* proto = JSObject_PlainObjectPrototype();
  object->flags |= OBJECT_FLAG_EXTENSIBLE;
  object->className = "Object";
  InstallThreeHooks(object);
  SetPrototype(object, proto);
}

void Struct_InitAsPlainObject(RValue* value) {
  if (!IsStructObject(value)) {
    RValue_Free(value);
    RValue_InitNewStruct(value);
    value->flags = 0;
  }
  Struct_InitObjectAsPlain(value->obj);
}

namespace {
// The construct hook of native constructors: the new object is already a
// plain struct with the "Object" prototype; the arguments are not used.
void ConstructPlainObject(ZQObjectBase*, ZQObjectBase*) {}
}  // namespace

ZQObjectBase* Function_CreateNative(BuiltinFunction function, int32_t length, bool isConstructor) {
  auto* fn = new CScriptRef();  // registers itself, prototype "[[Method]]"
  fn->flags |= OBJECT_FLAG_EXTENSIBLE;
  fn->className = "Function";
  InstallThreeHooks(fn);
  fn->nativeFunction = function;
  fn->hasInstanceHook = Function_HasInstance;
  if (isConstructor) {
    fn->constructHook = ConstructPlainObject;
    fn->flags |= OBJECT_FLAG_CONSTRUCTOR;
  }
  fn->SetMemberReal("length", length, 0);
  return fn;
}

int32_t Function_HasInstance(ZQObjectBase* function, const RValue* value) {
  if (value == nullptr || !IsStructObject(value)) return 0;
  RValue* protoSlot = function != nullptr ? OwnMember(function, 0) : nullptr;
  if (protoSlot == nullptr || !IsStructObject(protoSlot)) return 2;
  const ZQObjectBase* target = protoSlot->obj;
  int depth = 0;
  for (const ZQObjectBase* p = value->obj->prototype; p != nullptr && depth < kMaxChain; p = p->prototype, ++depth)
    if (p == target) return 1;
  return 0;
}

void Error_Create(const char* name, ZQObjectBase* prototype, RValue* out, int32_t argc, const RValue* args) {
  Struct_InitWithObjectPrototype(out);
  ZQObjectBase* error = out->obj;
  SetPrototype(error, prototype);
  error->flags |= OBJECT_FLAG_EXTENSIBLE;
  error->className = "Error";

  RValue message;
  SetUndefined(&message);
  if (argc > 0 && args != nullptr) JS_ToString(&message, &args[0]);
  const char* text = message.Kind() == KIND_STRING ? RValue_GetCString(&message) : nullptr;
  error->SetMemberString("message", text != nullptr ? text : "", 0);
  RValue_Free(&message);
  error->SetMemberString("name", name != nullptr ? name : "", 0);
  error->SetMemberString("callstack", "", 0);

  RValue holder;
  Struct_InitWithObjectPrototype(&holder);
  holder.obj->SetMemberObject("constructor", error, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  RValue* slot0 = error->SlotForId(0);
  RValue_Free(slot0);
  SetStruct(slot0, holder.obj);
  slot0->flags = PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
  GC_RecordReference(error, holder.obj);
}

void JS_ThrowReferenceError(const char* message) {
  RValue text;
  SetString(&text, message);
  RValue error;
  Error_Create("ReferenceError", JSObject_ReferenceErrorPrototype(), &error, 1, &text);
  RValue_Free(&text);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&error};
  GCRoot root(&error);
  Exception_StorePending(&error);
}

void Struct_LinkPrototypes(ZQObjectBase* a, ZQObjectBase* b, ZQObjectBase* c) {
  if (b != nullptr) SetPrototype(b, c);
  if (a != nullptr) SetPrototype(a, b);
}

void Struct_ToString(RValue* result, CInstance* selfInstance, CInstance*, int32_t, RValue*) {
  ZQObjectBase* self = Self_AsObject(selfInstance);
  std::string text = "{ ";
  bool first = true;
  // The map is read afresh each step: a member's text may run script code
  // that changes it.
  for (int32_t i = 0; self != nullptr && self->varMap != nullptr && i < self->varMap->size; ++i) {
    const MemberMap::Entry& entry = self->varMap->entries[i];
    if (entry.hash == 0 || entry.value == nullptr || entry.value->Kind() == KIND_UNSET) continue;
    if (!first) text += ", ";
    first = false;
    const char* name = Variable_GetName(entry.key);
    text += name != nullptr ? name : "";
    text += " : ";
    RValue value = *entry.value;
    if (value.Kind() == KIND_UNDEFINED)
      text += "undefined";
    else
      AppendValueText(text, &value);
  }
  text += " }";
  AssignString(result, text.c_str());
}

// --- Calling function objects ------------------------------------------------------------------

int JS_CallFunctionObject(ZQObjectBase* self, RValue* out, ZQObjectBase* function) {
  return CallFunction(self, function, out, 0, nullptr);
}

int JS_CallFunctionObjectWith(ZQObjectBase* self, RValue* out, ZQObjectBase* function, const RValue* argument) {
  RValue arg;
  SetUndefined(&arg);
  RValue_CopyConstruct(&arg, argument);
  arg.flags = 0;
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&arg};
  return CallFunction(self, function, out, 1, &arg);
}
