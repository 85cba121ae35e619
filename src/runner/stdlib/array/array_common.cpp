// The walk of an offset and a length, and the small value helpers every array
// built-in shares.
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/array/array_builtins.h"

namespace {

// A double known to lie in [lo, hi] (or NaN, read as lo) as an int32.
int32_t ClampToInt32(double d, int32_t lo, int32_t hi) {
  if (!(d >= static_cast<double>(lo))) return lo;  // also NaN
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<int32_t>(d);  // truncation toward zero, in range
}

}  // namespace

// --- Walk ---------------------------------------------------------------------------------------

int32_t ArrayWalk_Start(double offset, int32_t length) {
  if (offset >= 0) return ClampToInt32(offset, 0, length);
  return ClampToInt32(offset + static_cast<double>(length), 0, length);  // NaN lands here too, as 0
}

ArrayWalk ArrayWalk_Make(int32_t length, double offset, double count) {
  ArrayWalk walk;
  if (length <= 0 || std::isnan(count)) return walk;  // a NaN length visits nothing
  walk.start = ArrayWalk_Start(offset, length);
  double available;
  if (count >= 0) {
    walk.step = 1;
    available = static_cast<double>(length - walk.start);
  } else {
    walk.step = -1;
    // An offset at or past the end would put a backward walk one element
    // beyond the array; it starts at the last element instead.
    if (walk.start >= length) walk.start = length - 1;
    available = static_cast<double>(walk.start) + 1.0;
    count = -count;
  }
  walk.count = count < available ? ClampToInt32(count, 0, length) : static_cast<int32_t>(available);
  return walk;
}

ArrayWalk ArrayWalk_FromArgs(int32_t length, int32_t argc, RValue* args, int offsetArg, int lengthArg) {
  const double offset = argc > offsetArg ? Arg_GetReal(args, offsetArg) : 0.0;
  const double count = argc > lengthArg ? Arg_GetReal(args, lengthArg) : static_cast<double>(length);
  return ArrayWalk_Make(length, offset, count);
}

// --- Arguments ---------------------------------------------------------------------------------

PaddedArgs::PaddedArgs(int32_t argc, RValue* args, int needed) : args_(args) {
  if (argc >= needed) return;
  if (needed > kMax) needed = kMax;
  const int present = argc > 0 ? argc : 0;
  for (int i = 0; i < needed; ++i) {
    if (i < present) {
      std::memcpy(static_cast<void*>(&padded_[i]), &args[i], sizeof(RValue));
    } else {
      ArrayValue_SetUndefined(&padded_[i]);
    }
  }
  args_ = padded_;
}

// --- Values ------------------------------------------------------------------------------------

void ArrayValue_SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}

void ArrayValue_SetNumber(RValue* v, double d) {
  v->val = d;
  v->flags = 0;
  v->kind = KIND_NUMBER;
}

void ArrayValue_SetBool(RValue* v, bool b) {
  v->val = b ? 1.0 : 0.0;
  v->flags = 0;
  v->kind = KIND_BOOL;
}

RefDynamicArrayOfRValue* ArrayValue_MakeResultArray(RValue* result) {
  RValue_Free(result);
  RefDynamicArrayOfRValue* array = Array_Create();
  array->owner = ArrayOwner_Get();
  result->v64 = 0;
  result->arr = array;
  result->flags = 0;
  result->kind = KIND_ARRAY;
  return array;
}

bool Array_ResizeChecked(RefDynamicArrayOfRValue* array, int64_t length) {
  if (length > INT32_MAX) {
    Error_Report("Memory allocation failed: Attempting to allocate %llu bytes",
                 static_cast<unsigned long long>(sizeof(RValue)) * static_cast<unsigned long long>(length));
    return false;
  }
  Array_Resize(array, static_cast<int32_t>(length < 0 ? 0 : length));
  return true;
}

void Array_RecordMovedValue(RefDynamicArrayOfRValue* container, const RValue* value) {
  const uint32_t kind = value->Kind();
  if (kind == KIND_ARRAY && value->arr != nullptr) {
    GC_RecordReference(container, value->arr);
  } else if (kind == KIND_STRUCT && value->obj != nullptr) {
    GC_RecordReference(container, value->obj);
  }
}

HeldValue::~HeldValue() { RValue_Free(&value_); }

void HeldValue::Clear() {
  RValue_Free(&value_);
  ArrayValue_SetUndefined(&value_);
}

RValue HeldValue::Take() {
  RValue taken = value_;
  ArrayValue_SetUndefined(&value_);
  return taken;
}

bool ArrayValue_Equal(const RValue* a, const RValue* b) {
  return RValue_Compare(a, b, Compare_GetEpsilon(), false) == 0;
}
