// The element accessors that compilers emit for one- and two-index array
// access (plain, pre and post forms), the length queries and the owner switch
// of compiled code. Reads and writes go through the variable layer's slot
// operations, so copy-on-write, growth and property elements behave exactly as
// in compiled code.
#include <cstddef>
#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/variables.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"

namespace {

bool HoldsArrayObject(const RValue* v) { return v != nullptr && v->Kind() == KIND_ARRAY && v->arr != nullptr; }
bool IsArrayValue(const RValue* v) { return v != nullptr && v->Kind() == KIND_ARRAY; }

// Argument 0 followed through a pointer value; null when there is none.
RValue* TargetArg(int32_t argc, RValue* args) { return argc >= 1 ? ArrayAccess_Follow(&args[0]) : nullptr; }

// The accessors' shared checks: argument 0 an array (else the type error),
// then the count; an array value without an array reads as a count fault.
bool CheckArrayAndCount(int32_t argc, const RValue* target, int32_t wanted, const char* countTail, const char* name) {
  if (!IsArrayValue(target)) {
    Error_Report("%s :: argument 0 is not an array", name);
    return false;
  }
  if (target->arr == nullptr) {
    builtin::ReportCount(countTail, name);
    return false;
  }
  return builtin::CountIs(argc, wanted, countTail, name);
}

struct RangeError {
  bool set = false;
  int32_t index = 0;
  int32_t length = 0;
};

RangeError TakeRangeError() {
  RangeError e;
  const VariableAccessError& state = Variable_ErrorState();
  if (state.indexError) {
    e.set = true;
    e.index = state.badIndex;
    e.length = state.length;
  }
  Variable_ClearErrorState();
  return e;
}

int32_t LengthOf(const RValue* arrayValue) { return HoldsArrayObject(arrayValue) ? arrayValue->arr->length : 0; }

}  // namespace

// --- Shared element access ----------------------------------------------------------------------

RValue* ArrayAccess_Follow(RValue* value) {
  if (value->Kind() == KIND_PTR && value->ptr != nullptr) return static_cast<RValue*>(value->ptr);
  return value;
}

void ArrayAccess_Get(RValue* result, RValue* arrayValue, int32_t index, bool byReference, CInstance* self) {
  // A negative index never reaches the slot read: its most negative value
  // would name the whole variable there.
  const int32_t length = arrayValue->arr->length;
  if (index < 0) {
    RValue_Free(result);
    ArrayValue_SetNumber(result, 0.0);
    Error_Report("array_get :: Index [%d] out of range [%d]", index, length);
    return;
  }
  Variable_ClearErrorState();
  if (!Slot_Read(result, arrayValue, Self_AsObject(self), index, byReference, false)) {
    Variable_ClearErrorState();
    Error_Report("array_get :: Index [%d] out of range [%d]", index, length);
  }
}

bool ArrayAccess_Set(RValue* arrayValue, int32_t index, const RValue* value, CInstance* self, const char* name) {
  if (index < 0) {
    Error_Report("%s :: variable Index [%d] out of range [%d]", name, index, LengthOf(arrayValue));
    return false;
  }
  Variable_ClearErrorState();
  Slot_Write(arrayValue, value, Self_AsObject(self), index);
  const RangeError error = TakeRangeError();
  if (error.set) {
    Error_Report("%s :: variable Index [%d] out of range [%d]", name, error.index, error.length);
    return false;
  }
  return true;
}

bool ArrayAccess_Set2D(RValue* arrayValue, int32_t i, int32_t j, const RValue* value, CInstance* self,
                       RValue* previous, const char* name, const char* name2D) {
  RefDynamicArrayOfRValue* outer = arrayValue->arr;
  ZQObjectBase* selfObject = Self_AsObject(self);
  // Taking element i can grow the outer store or replace the element: a
  // value that lives in that store is copied out first.
  HeldValue valueCopy;
  const auto at = reinterpret_cast<uintptr_t>(value);
  const auto store = reinterpret_cast<uintptr_t>(outer->elements);
  if (store != 0 && at >= store && at < store + sizeof(RValue) * static_cast<size_t>(outer->length)) {
    RValue_Assign(valueCopy.get(), value);
    value = valueCopy.get();
  }
  // Element i taken for writing, as the outer array's own owner so that the
  // outer array is never cloned; it grows to i + 1 and a non-array element
  // becomes a new empty array.
  HeldValue reference;
  if (i >= 0) {
    // An immutable outer array may neither grow nor have an element replaced.
    const bool changesOuter = i >= outer->length || outer->elements[i].Kind() != KIND_ARRAY;
    if ((outer->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 && changesOuter) {
      Error_Report("Unable to write to immutable array");
      return false;
    }
    ArrayOwnerScope owner(outer->owner);
    Variable_ClearErrorState();
    Slot_Read(reference.get(), arrayValue, selfObject, i, true, true);
    Variable_ClearErrorState();
  }
  RValue* inner = reference.get()->Kind() == KIND_PTR ? static_cast<RValue*>(reference.get()->ptr) : nullptr;
  if (inner == nullptr || inner->Kind() != KIND_ARRAY) {
    Error_Report("%s :: first referenced entry is not an array", name2D);
    return false;
  }

  RangeError error;
  if (previous != nullptr) {
    if (j >= 0) {
      Slot_Read(previous, inner, selfObject, j, false, false);
      error = TakeRangeError();
    } else {
      RValue_Free(previous);
      ArrayValue_SetNumber(previous, 0.0);
      error = RangeError{true, j, LengthOf(inner)};
    }
  }
  if (j >= 0) {
    Slot_Write(inner, value, selfObject, j);
    const RangeError writeError = TakeRangeError();
    if (!error.set) error = writeError;
  } else if (!error.set) {
    error = RangeError{true, j, LengthOf(inner)};
  }
  if (error.set) {
    Error_Report("%s :: variable Index [%d] out of range [%d]", name, error.index, error.length);
    return false;
  }
  return true;
}

// --- Length queries -----------------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayLength) {
  if (argc >= 1 && HoldsArrayObject(&args[0])) ArrayValue_SetNumber(result, args[0].arr->length);
}

ZQ_BUILTIN(F_ArrayLength2D) {
  PaddedArgs padded(argc, args, 2);
  RValue* a = padded.get();
  const int32_t index = Arg_GetInt32(a, 1);
  double count = 0;
  if (HoldsArrayObject(&a[0]) && index >= 0 && index < a[0].arr->length) {
    const RValue* element = &a[0].arr->elements[index];
    if (HoldsArrayObject(element)) count = element->arr->length;
  }
  ArrayValue_SetNumber(result, count);
}

ZQ_BUILTIN(F_ArrayHeight2D) {
  ArrayValue_SetNumber(result, argc == 1 && HoldsArrayObject(&args[0]) ? args[0].arr->length : 0);
}

// --- One index ----------------------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayGet) {
  RValue* target = TargetArg(argc, args);
  if (!IsArrayValue(target)) {
    const uint32_t kind = target != nullptr ? target->Kind() : static_cast<uint32_t>(KIND_UNDEFINED);
    Error_Report("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(kind), kind);
    return;
  }
  if (target->arr == nullptr) {
    builtin::ReportCount(" :: takes 2 arguments", "array_get");
    return;
  }
  PaddedArgs padded(argc, args, 2);
  const int32_t index = Arg_GetInt32(padded.get(), 1);
  const bool byReference = argc >= 3 && Arg_GetBool(args, 2);
  ArrayAccess_Get(result, target, index, byReference, self);
}

namespace {

// array_set and array_set_pre: the checks they share, then the write.
bool SetOne(CInstance* self, int32_t argc, RValue* args, const char* name) {
  RValue* target = TargetArg(argc, args);
  if (!CheckArrayAndCount(argc, target, 3, " :: takes 3 arguments", name)) return false;
  const int32_t index = Arg_GetInt32(args, 1);
  return ArrayAccess_Set(target, index, &args[2], self, name);
}

}  // namespace

ZQ_BUILTIN(F_ArraySet) {
  SetOne(self, argc, args, "array_set");
}

ZQ_BUILTIN(F_ArraySetPre) {
  if (SetOne(self, argc, args, "array_set_pre")) RValue_Assign(result, &args[2]);
}

ZQ_BUILTIN(F_ArraySetPost) {
  PaddedArgs padded(argc, args, 3);
  RValue* a = padded.get();
  RValue* target = TargetArg(argc, args);
  if (target == nullptr) target = &a[0];
  const int32_t index = Arg_GetInt32(a, 1);
  if (index < 0) {
    if (IsArrayValue(target)) {
      Error_Report("array_set_post :: variable Index [%d] out of range [%d]", index, LengthOf(target));
    } else {
      Error_Report("trying to index a variable which is not an array");
    }
    return;
  }
  // The element before the write; the read is what refuses a non-array, and
  // an index past the end writes nothing.
  Variable_ClearErrorState();
  if (!Slot_Read(result, target, Self_AsObject(self), index, false, false)) {
    const RangeError error = TakeRangeError();
    if (error.set)
      Error_Report("array_set_post :: variable Index [%d] out of range [%d]", error.index, error.length);
    return;
  }
  ArrayAccess_Set(target, index, &a[2], self, "array_set_post");
}

// --- Two indices --------------------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayGet2D) {
  RValue* target = TargetArg(argc, args);
  if (!CheckArrayAndCount(argc, target, 3, " :: takes 3 arguments", "array_get_2D")) return;
  const int32_t i = Arg_GetInt32(args, 1);
  const int32_t j = Arg_GetInt32(args, 2);
  ZQObjectBase* selfObject = Self_AsObject(self);
  HeldValue row;
  RangeError error;
  {
    ArrayOwnerScope owner(target->arr->owner);
    Variable_ClearErrorState();
    if (i >= 0) {
      Slot_Read(row.get(), target, selfObject, i, false, false);
      error = TakeRangeError();
    } else {
      error = RangeError{true, i, target->arr->length};
    }
  }
  if (!HoldsArrayObject(row.get())) {
    Error_Report("array_get_2D :: first referenced entry is not an array");
    return;
  }
  if (j >= 0) {
    Slot_Read(result, row.get(), selfObject, j, false, false);
    const RangeError innerError = TakeRangeError();
    if (!error.set) error = innerError;
  } else if (!error.set) {
    error = RangeError{true, j, row.get()->arr->length};
  }
  if (error.set) Error_Report("array_get_2d :: variable Index [%d] out of range [%d]", error.index, error.length);
}

ZQ_BUILTIN(F_ArraySet2D) {
  if (!builtin::CountIs(argc, 4, " :: takes 4 arguments", "array_set_2d")) return;
  RValue* target = TargetArg(argc, args);
  if (!IsArrayValue(target)) {
    Error_Report("array_set_2d :: argument 0 is not an array");
    return;
  }
  if (target->arr == nullptr) return;  // an array value with no array: nothing to write into
  const int32_t i = Arg_GetInt32(args, 1);
  const int32_t j = Arg_GetInt32(args, 2);
  ArrayAccess_Set2D(target, i, j, &args[3], self, nullptr, "array_set_2d", "array_set_2D");
}

ZQ_BUILTIN(F_ArraySet2DPre) {
  RValue* target = TargetArg(argc, args);
  if (!IsArrayValue(target)) {
    Error_Report("array_set_2d_pre :: argument 0 is not an array");
    return;
  }
  if (!builtin::CountIs(argc, 4, " :: takes 4 arguments", "array_set_2d_pre")) return;
  if (target->arr == nullptr) return;
  const int32_t i = Arg_GetInt32(args, 1);
  const int32_t j = Arg_GetInt32(args, 2);
  if (ArrayAccess_Set2D(target, i, j, &args[3], self, nullptr, "array_set_2d_pre", "array_set_2D_pre"))
    RValue_Assign(result, &args[3]);
}

ZQ_BUILTIN(F_ArraySet2DPost) {
  RValue* target = TargetArg(argc, args);
  if (!CheckArrayAndCount(argc, target, 4, " :: takes 4 arguments", "array_set_2d_post")) return;
  const int32_t i = Arg_GetInt32(args, 1);
  const int32_t j = Arg_GetInt32(args, 2);
  ArrayAccess_Set2D(target, i, j, &args[3], self, result, "array_set_2d_post", "array_set_2D_post");
}

// --- Owner switch -------------------------------------------------------------------------------

ZQ_BUILTIN(F_ArraySetOwner) {
  PaddedArgs padded(argc, args, 1);
  ArrayOwner_Set(Arg_GetInt64(padded.get(), 0));
}
