// The interpreter's variable and stack handlers: push and pop by scope,
// locals, globals and built-in variables, dropping and duplicating items.
#include <cstdlib>
#include <cstring>

#include "runner/script/array.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/object.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/vm_internal.h"

namespace {

struct Ref {
  int32_t id = -1;
  int32_t scope = 0;
  int32_t index = ARRAY_INDEX_NONE;
  RValue* target = nullptr;
  RValue* key = nullptr;
  RValue* after = nullptr;  // the stack pointer once the parts are popped
};

// Reads the reference parts that lie at p: index, scope, then the targets.
Ref DecodeRef(const VMInstruction& ins, RValue* p, bool forPush) {
  Ref r;
  const uint32_t w = ins.word;
  r.scope = VM_Imm16(w);
  if ((w & 0x40000000u) != 0) {
    const uint32_t ref = ins.operand.u;
    r.id = static_cast<int32_t>(ref & 0x7FFFFFF);
    const bool noIndex = (ref & 0x80000000u) != 0;
    if (!noIndex || (forPush && (ref & 0x10000000u) != 0)) r.index = (p++)->v32;
    if ((ref & 0x20000000u) == 0) {
      r.scope = (p++)->v32;
      if (r.scope == VM_SCOPE_STACKTOP || r.scope == VM_SCOPE_KEYED)
        VM_Fail("Push :: Execution Error - scope %d must be given by the instruction", r.scope);
    }
    if ((ref & 0x40000000u) != 0) r.scope += 100000;
  }
  if (r.scope == VM_SCOPE_STACKTOP) r.target = p++;
  if (r.scope == VM_SCOPE_KEYED) {
    r.key = p++;
    r.target = p++;
  }
  r.after = p;
  return r;
}

ZQObjectBase* Need(CInstance* who, const char* what) {
  if (who == nullptr) VM_Fail("Push :: Execution Error - no %s instance", what);
  return Self_AsObject(who);
}

const char* NameOf(int32_t id) {
  const char* name = Variable_GetName(id);
  return name != nullptr ? name : "<unknown>";
}

// The argument number a built-in argument variable id stands for: -2 for
// `argument` (by the array index), -1 for any other id.
int32_t ArgumentNumber(int32_t id, int32_t index) {
  const char* name = BuiltinVariable_NameOf(id);
  if (name == nullptr || std::strncmp(name, "argument", 8) != 0) return -1;
  const char* rest = name + 8;
  if (*rest == '\0') return index == ARRAY_INDEX_NONE ? 0 : index;
  char* end = nullptr;
  const long n = std::strtol(rest, &end, 10);
  return end != rest && *end == '\0' && n >= 0 && n < 16 ? static_cast<int32_t>(n) : -1;
}

// The instance a number-like target names: its first active instance for
// an object index, the instance for an id.
ZQObjectBase* TargetObject(const RValue* target, const Ref& r) {
  switch (target->Kind()) {
    case KIND_STRUCT:
      if (target->obj != nullptr) return target->obj;
      break;
    case KIND_NUMBER: case KIND_INT32: case KIND_INT64: case KIND_BOOL: case KIND_REF: {
      const int32_t id = RValue_ToInt32(target);
      CInstance* found = id >= 0 && id < 100000 ? Object_FirstActiveInstance(id) : Instance_FindById(id);
      if (found == nullptr || !found->IsActive()) VM_Fail("Unable to find instance for object index %d", id);
      return Self_AsObject(found);
    }
    case KIND_UNDEFINED: case KIND_UNSET:
      break;
    default:
      VM_Fail("Unable to get object for index %d\n", RValue_ToInt32(target));
  }
  VM_Fail("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>", NameOf(r.id), r.scope, r.id);
}

void ReadKeyed(const Ref& r, RValue* out) {
  if (r.target->Kind() == KIND_ARRAY) {
    const int32_t k = Double_ToInt32Clamped(RValue_ToReal(r.key));
    RValue* element = Array_GetElementForRead(r.target, k);
    if (element == nullptr) VM_Fail("Variable Index [%d] out of range [%d]", k, r.target->arr != nullptr ? r.target->arr->length : 0);
    RValue_InitCopy(out, element);
    return;
  }
  ZQObjectBase* object = TargetObject(r.target, r);
  const char* text = RValue_GetCString(r.key);
  const int32_t id = Variable_FindId(text != nullptr ? text : "");
  if (id < 0 || !Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, out, false, false)) RValue_InitUndefined(out);
}

void ReadByScope(const Ref& r, VMContext& ctx, RValue* out) {
  bool ok = true;
  switch (r.scope) {
    case VM_SCOPE_SELF:
      ok = Variable_GetFromObject(Need(ctx.self, "self"), r.id, r.index, out, false, false);
      break;
    case VM_SCOPE_OTHER:
      ok = Variable_GetFromObject(Need(ctx.other, "other"), r.id, r.index, out, false, false);
      break;
    case VM_SCOPE_NOONE:
      VM_Fail("Unable to find any instance for object index '%d' name '%s'", r.scope, "noone");
    case VM_SCOPE_GLOBAL:
      ok = Variable_GetFromObject(GC_GlobalObject(), r.id, r.index, out, false, false);
      break;
    case VM_SCOPE_BUILTIN:
      if (r.id >= 100000 && GlobalFlag_Get(r.id))
        ok = Variable_GetFromObject(GC_GlobalObject(), r.id, r.index, out, false, false);
      else if (r.id < 0 || r.id >= BuiltinVariable_Count())
        ok = Variable_GetFromObject(Need(ctx.self, "self"), r.id, r.index, out, false, false);
      else
        ok = BuiltinVariable_Get(ctx.self, r.id, r.index, out);
      break;
    case VM_SCOPE_LOCAL: {
      ZQObjectBase* locals = VM_Locals(ctx);
      ok = Slot_Read(out, locals->GetOrCreateOwnSlot(r.id), locals, r.index, false, false);
      break;
    }
    case VM_SCOPE_SELF_OR_LOCAL:
      if (r.id >= 100000 && ctx.locals != nullptr) {
        if (RValue* slot = ctx.locals->FindSlot(r.id)) {
          if (Slot_Read(out, slot, ctx.locals, r.index, false, false) && out->Kind() != KIND_UNSET) break;
          RValue_Free(out);
        }
      }
      ok = Variable_GetFromObject(Need(ctx.self, "self"), r.id, r.index, out, false, false);
      break;
    case VM_SCOPE_STACKTOP:
      if (r.target->Kind() == KIND_UNDEFINED || r.target->Kind() == KIND_UNSET)
        VM_Fail("Variable %s.%s(%d, %d) cannot be resolved.", "<undefined>", NameOf(r.id), r.scope, r.id);
      ok = Variable_GetFromObject(TargetObject(r.target, r), r.id, r.index, out, false, false);
      break;
    case VM_SCOPE_KEYED:
      ReadKeyed(r, out);
      break;
    case VM_SCOPE_ARGUMENT_UP: {
      const int32_t n = r.id & 0xFF, steps = (r.id >> 8) & 0xFF;
      if (steps != 0) VM_Fail("Unable to find any instance for argument scope '%d / %d'", n, steps);
      if (n < ctx.argc) RValue_InitCopy(out, &ctx.argBase[n]);
      else RValue_InitUndefined(out);
      break;
    }
    case VM_SCOPE_NOTHING:
      break;
    case VM_SCOPE_ARGUMENTS: {
      const int32_t n = ArgumentNumber(r.id, r.index);
      if (n < 0) VM_Fail("Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.scope, NameOf(r.id), r.id, r.index);
      if (n < ctx.argc) RValue_InitCopy(out, &ctx.argBase[n]);
      else RValue_InitUndefined(out);
      break;
    }
    case VM_SCOPE_STATIC:
      if (ctx.code == nullptr) VM_Fail("Push :: Execution Error - no static struct");
      ok = Variable_GetFromObject(ctx.code->GetFunctionObject(), r.id, r.index, out, false, false);
      break;
    default:
      if (r.scope >= 0 || r.scope == VM_SCOPE_ALL) {
        ok = Variable_GetOnInstanceOrObject(r.scope, r.id, r.index, out, false, false);
        break;
      }
      VM_Fail("Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.scope, NameOf(r.id), r.id, r.index);
  }
  if (!ok && out->Kind() == KIND_UNSET)
    VM_Fail("Variable %s.%s(%d, %d) not set before reading it.", Target_TypeName(ctx.self, ctx.other, r.scope),
            NameOf(r.id), r.scope, r.id);
  if (out->Kind() == KIND_UNSET && r.scope != VM_SCOPE_NOTHING)
    VM_Fail("Variable %s.%s(%d, %d) not set before reading it.", Target_TypeName(ctx.self, ctx.other, r.scope),
            NameOf(r.id), r.scope, r.id);
}

void StoreKeyed(const Ref& r, const RValue* value) {
  if (r.target->Kind() == KIND_ARRAY) {
    const int32_t k = Double_ToInt32Clamped(RValue_ToReal(r.key));
    if (k < 0) VM_Fail("Variable Index [%d] out of range [%d]", k, r.target->arr != nullptr ? r.target->arr->length : 0);
    RValue* element = Array_GetElementForWrite(r.target, k);
    if (element == nullptr) VM_Fail("Variable Index [%d] out of range [%d]", k, 0);
    RValue_Assign(element, value);
    return;
  }
  if (r.target->Kind() != KIND_STRUCT || r.target->obj == nullptr) {
    const char* key = RValue_GetCString(r.key);
    VM_Fail("Variable %s[%s](%d, %d) cannot be resolved.", "<unknown>", key != nullptr ? key : "", r.scope, r.id);
  }
  const char* text = RValue_GetCString(r.key);
  if (text == nullptr) VM_Fail("could not convert array-style access key to a string");
  Variable_SetOnObject(r.target->obj, Variable_GetOrCreateId(text), ARRAY_INDEX_NONE, value);
}

void StoreByScope(const Ref& r, VMContext& ctx, const RValue* value) {
  bool ok = true;
  switch (r.scope) {
    case VM_SCOPE_SELF: case VM_SCOPE_OTHER: {
      ZQObjectBase* o = r.scope == VM_SCOPE_SELF ? Need(ctx.self, "self") : Need(ctx.other, "other");
      if (!Variable_SetOnObject(o, r.id, r.index, value))
        VM_Fail("Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(r.id));
      return;
    }
    case VM_SCOPE_GLOBAL:
      ok = Variable_SetOnObject(GC_GlobalObject(), r.id, r.index, value);
      break;
    case VM_SCOPE_BUILTIN:
      if (r.id >= 100000 && GlobalFlag_Get(r.id)) {
        ok = Variable_SetOnObject(GC_GlobalObject(), r.id, r.index, value);
      } else if (r.id >= 0 && r.id < BuiltinVariable_Count()) {
        if (!BuiltinVariable_CanSet(r.id)) VM_Fail("unable to set built in variable %s\n", NameOf(r.id));
        ok = BuiltinVariable_Set(ctx.self, r.id, r.index, value);
      } else {
        ok = Variable_SetOnObject(Need(ctx.self, "self"), r.id, r.index, value);
      }
      break;
    case VM_SCOPE_LOCAL: {
      ZQObjectBase* locals = VM_Locals(ctx);
      Slot_Write(locals->GetOrCreateOwnSlot(r.id), value, locals, r.index);
      return;
    }
    case VM_SCOPE_SELF_OR_LOCAL:
      if (r.id >= 100000 && GlobalFlag_Get(r.id)) ok = Variable_SetOnObject(GC_GlobalObject(), r.id, r.index, value);
      else ok = Variable_SetOnObject(Need(ctx.self, "self"), r.id, r.index, value);
      break;
    case VM_SCOPE_STACKTOP:
      ok = Variable_SetOnObject(TargetObject(r.target, r), r.id, r.index, value);
      break;
    case VM_SCOPE_KEYED:
      StoreKeyed(r, value);
      return;
    case VM_SCOPE_ARGUMENT_UP: {
      const int32_t n = r.id & 0xFF, steps = (r.id >> 8) & 0xFF;
      if (steps != 0) VM_Fail("Unable to find any instance for argument scope '%d / %d'", n, steps);
      if (n < ctx.argc) RValue_Assign(&ctx.argBase[n], value);
      return;
    }
    case VM_SCOPE_ARGUMENTS: {
      const int32_t n = ArgumentNumber(r.id, r.index);
      if (n < 0) VM_Fail("Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope, NameOf(r.id));
      if (n < ctx.argc) RValue_Assign(&ctx.argBase[n], value);
      return;
    }
    case VM_SCOPE_STATIC:
      if (ctx.code == nullptr) VM_Fail("Pop :: Execution Error - no static struct");
      ok = Variable_SetOnObject(ctx.code->GetFunctionObject(), r.id, r.index, value);
      break;
    default:
      if (r.scope >= 0 || r.scope == VM_SCOPE_ALL) {
        ok = Variable_SetOnIdOrError(r.scope, r.id, r.index, value);
        break;
      }
      VM_Fail("Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope, NameOf(r.id));
  }
  if (!ok)
    VM_Fail("Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", r.index, 0, r.scope,
            NameOf(r.id), r.scope, r.id);
}

// A typed value cell made the value a variable stores.
void AsStored(RValue* c, uint32_t type, bool int64AsNumber) {
  if (type == VM_INT32) Cell_Double(c, static_cast<double>(c->v32));
  else if (type == VM_INT64 && int64AsNumber) Cell_Double(c, static_cast<double>(c->v64));
  else if (type == VM_BOOL) Cell_Bool(c, Cell_Word(c) != 0);
}

void FreeTargets(const Ref& r) {
  if (r.key != nullptr) RValue_Free(r.key);
  if (r.target != nullptr) RValue_Free(r.target);
}

}  // namespace

RValue* DoPush(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const uint32_t t = VM_Type1(ins.word);
  switch (t) {
    case VM_DOUBLE: Cell_Double(--sp, ins.operand.d); return sp;
    case VM_FLOAT: Cell_Double(--sp, static_cast<double>(ins.operand.f)); return sp;
    case VM_INT32: Cell_Int32(--sp, ins.operand.i); return sp;
    case VM_INT64: Cell_Int64(--sp, ins.operand.l); return sp;
    case VM_BOOL: Cell_BoolWord(--sp, ins.operand.i); return sp;
    case VM_INT16: Cell_Int32(--sp, VM_Imm16(ins.word)); return sp;
    case VM_STRING: {
      const char* text = VM_LookupString(ins.operand.u);
      if (text == nullptr) VM_Fail("Push :: Execution Error - string %u does not exist", ins.operand.u);
      Cell_String(--sp, RefString_Create(text));
      return sp;
    }
    case VM_WATCH_STRING: {
      const uint32_t k = ins.operand.u;
      const std::vector<std::string>* list = ctx.buffer != nullptr ? &ctx.buffer->watchStrings : nullptr;
      if (list == nullptr || k >= list->size()) VM_Fail("Push :: Execution Error - string %u does not exist", k);
      // An empty entry pushes no string at all.
      Cell_String(--sp, (*list)[k].empty() ? nullptr : RefString_Create((*list)[k].c_str()));
      return sp;
    }
    default: break;
  }
  const Ref r = DecodeRef(ins, sp, true);
  RValue out;
  Cell_Unset(&out);
  ReadByScope(r, ctx, &out);
  FreeTargets(r);
  sp = r.after;
  *--sp = out;
  return sp;
}

namespace {

// The slot of a local by the instruction's cache, else by lookup (made when
// create is set).
RValue* LocalSlot(const VMInstruction& ins, ZQObjectBase* locals, int32_t id, bool create) {
  if (ins.cachedLocals == locals && ins.cachedStamp == locals->layoutStamp) return ins.cachedSlot;
  RValue* slot = create ? locals->GetOrCreateOwnSlot(id) : locals->FindSlot(id);
  if (slot != nullptr) {
    ins.cachedLocals = locals;
    ins.cachedStamp = locals->layoutStamp;
    ins.cachedSlot = slot;
  }
  return slot;
}

}  // namespace

RValue* DoPushArgument(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const int32_t n = static_cast<int32_t>(ins.operand.u & 0xFF);
  if (n < ctx.argc) RValue_InitCopy(--sp, &ctx.argBase[n]);
  else Cell_Undefined(--sp);
  return sp;
}

RValue* DoPushLocal(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const int32_t id = static_cast<int32_t>(ins.operand.u & 0x7FFFFFF);
  RValue* slot = ctx.locals != nullptr ? LocalSlot(ins, ctx.locals, id, false) : nullptr;
  if (slot == nullptr || slot->Kind() == KIND_UNSET) VM_Fail("local variable %s(%d) not set before reading it.", NameOf(id), id);
  if (RValue_NeedsWork(slot->kind)) RValue_InitCopy(--sp, slot);
  else *--sp = *slot;
  return sp;
}

RValue* DoPushGlobal(const VMInstruction& ins, RValue* sp, VMContext&) {
  const int32_t id = static_cast<int32_t>(ins.operand.u & 0x7FFFFFF);
  RValue out;
  Cell_Unset(&out);
  if (!Variable_GetFromObject(GC_GlobalObject(), id, ARRAY_INDEX_NONE, &out, false, false) || out.Kind() == KIND_UNSET)
    VM_Fail("global variable name '%s' index (%d) not set before reading it.", NameOf(id), id);
  *--sp = out;
  return sp;
}

RValue* DoPushBuiltin(const VMInstruction& ins, RValue* sp, VMContext&) {
  const int32_t id = static_cast<int32_t>(ins.operand.u & 0x7FFFFFF);
  if (id >= BuiltinVariable_Count())
    VM_Fail("DoPushBuiltin :: variable index is out of range %d max is %d", id, BuiltinVariable_Count());
  RValue out;
  Cell_Unset(&out);
  BuiltinVariable_Get(nullptr, id, ARRAY_INDEX_NONE, &out);
  if (out.Kind() == KIND_UNSET) Cell_Undefined(&out);
  *--sp = out;
  return sp;
}

RValue* DoPushImmediate(const VMInstruction& ins, RValue* sp, VMContext&) {
  Cell_Int32(--sp, VM_Imm16(ins.word));
  return sp;
}

RValue* DoPop(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const uint32_t w = ins.word, t1 = VM_Type1(w), t2 = VM_Type2(w);
  if (t1 == VM_INT16) {
    // Move: the top item goes beneath the q items under it.
    const int32_t q = ins.operand.i;
    const RValue top = sp[0];
    std::memmove(static_cast<void*>(sp), sp + 1, sizeof(RValue) * static_cast<size_t>(q));
    sp[q] = top;
    return sp;
  }
  if (t1 == VM_INT32) {
    RValue* value = sp;
    const Ref r = DecodeRef(ins, sp + 1, false);
    AsStored(value, t2, true);
    StoreByScope(r, ctx, value);
    RValue_Free(value);
    FreeTargets(r);
    return r.after;
  }
  const Ref r = DecodeRef(ins, sp, false);
  if (t2 == VM_DELETE) {
    bool wasUndefined = false;
    if (r.scope == VM_SCOPE_LOCAL) {
      RValue* slot = ctx.locals != nullptr ? ctx.locals->FindSlot(r.id) : nullptr;
      wasUndefined = slot != nullptr && slot->Kind() == KIND_UNDEFINED;
      if (slot != nullptr) RValue_Free(slot);
    } else if (r.scope == VM_SCOPE_ARGUMENT_UP) {
      const int32_t n = r.id & 0xFF;
      wasUndefined = n < ctx.argc && ctx.argBase[n].Kind() == KIND_UNDEFINED;
    } else {
      if ((r.scope == VM_SCOPE_STACKTOP || r.scope == VM_SCOPE_KEYED) && r.target->Kind() == KIND_UNSET)
        VM_Fail("Cannot find variable to delete");
      RValue undefined;
      Cell_Undefined(&undefined);
      StoreByScope(r, ctx, &undefined);
    }
    FreeTargets(r);
    sp = r.after;
    if (r.scope == VM_SCOPE_LOCAL || r.scope == VM_SCOPE_ARGUMENT_UP) Cell_BoolWord(--sp, wasUndefined ? 1 : 0);
    return sp;
  }
  if (t2 == VM_NONE) {
    FreeTargets(r);
    return r.after;
  }
  RValue* value = r.after;
  AsStored(value, t2, false);
  StoreByScope(r, ctx, value);
  FreeTargets(r);
  RValue_Free(value);
  return value + 1;
}

RValue* DoPopLocal(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const uint32_t ref = ins.operand.u;
  const int32_t id = static_cast<int32_t>(ref & 0x7FFFFFF);
  int32_t index = ARRAY_INDEX_NONE;
  RValue* value = sp;
  if ((ref & 0x80000000u) == 0) {
    index = sp->v32;
    value = sp + 1;
  }
  ZQObjectBase* locals = VM_Locals(ctx);
  RValue* slot = LocalSlot(ins, locals, id, true);
  if (index == ARRAY_INDEX_NONE && !RValue_NeedsWork(slot->kind) && !RValue_NeedsWork(value->kind) &&
      slot->Kind() != KIND_UNSET) {
    // Plain value over plain value: the value moves in.
    *slot = *value;
  } else {
    Slot_Write(slot, value, locals, index);
    RValue_Free(value);
  }
  return value + 1;
}

RValue* DoPopNull(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  if (ins.word >= 0xFF000000u) return DoBreak(ins, sp, ctx);
  const uint32_t t = VM_Type1(ins.word);
  if (t > VM_STRING) return sp;
  if (t == VM_VARIABLE && sp->Kind() == KIND_UNSET) VM_Fail("DoPopNull : Could not find variable");
  RValue_Free(sp);
  return sp + 1;
}

RValue* DoDup(const VMInstruction& ins, RValue* sp, VMContext&) {
  const uint32_t w = ins.word, t = VM_Type1(w);
  if ((w & 0x8000) == 0) {
    const uint32_t n = (w & 0x7FFF) + 1;
    RValue* from = sp;
    sp -= n;
    for (uint32_t k = 0; k < n; ++k) {
      if (t == VM_STRING) Cell_String(&sp[k], RefString_Create(VM_Text(from[k].str)));
      else RValue_InitCopy(&sp[k], &from[k]);
    }
    return sp;
  }
  if (t != VM_INT32 && t != VM_VARIABLE) VM_Fail("Argument type %d currently unhandled by DoDup swap mode", t);
  const uint32_t a = w & 0x7FF, b = (w >> 11) & 0xF;
  // The top a items move beneath the next b: rotate [sp, sp + a + b).
  RValue moved[0x800];
  std::memcpy(static_cast<void*>(moved), sp, sizeof(RValue) * a);
  std::memmove(static_cast<void*>(sp), sp + a, sizeof(RValue) * b);
  std::memcpy(static_cast<void*>(sp + b), moved, sizeof(RValue) * a);
  return sp;
}
