// Helpers shared by the array built-ins: the offset/length walk, argument
// padding, new result arrays, stores with the collector's write barrier, and
// the element reads and writes of the accessor built-ins (which other native
// code may call for the same behaviour and messages).
#pragma once

#include <cstdint>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/rvalue.h"

class CInstance;
class ZQObjectBase;

// --- The walk of an offset and a length -----------------------------------------------------
// count elements visited from start in steps of step (+1 or -1). A negative
// offset counts from the end; a negative length walks toward index 0. Every
// index of a walk lies inside the array it was made for.
struct ArrayWalk {
  int32_t start = 0;
  int32_t step = 1;
  int32_t count = 0;

  int32_t IndexAt(int32_t k) const { return start + k * step; }
  // The lowest index the walk touches (its first index for a forward walk).
  int32_t Low() const { return step > 0 ? start : start - count + 1; }
};

// The start index of an offset: min(offset, length) for offset >= 0, else
// max(offset + length, 0), truncated; NaN counts as 0.
int32_t ArrayWalk_Start(double offset, int32_t length);
// The walk over an array of length elements. A backward walk whose start is
// at or past the end begins at the last element.
ArrayWalk ArrayWalk_Make(int32_t length, double offset, double count);
// The walk of optional arguments: offset at offsetArg and length at
// lengthArg, each read with Arg_GetReal when argc reaches it (defaults 0 and
// the whole array).
ArrayWalk ArrayWalk_FromArgs(int32_t length, int32_t argc, RValue* args, int offsetArg, int lengthArg);

// --- Arguments ---------------------------------------------------------------------------------
// The argument images, padded with undefined up to `needed` entries, so that a
// getter reading an absent argument refuses it instead of reading past the
// caller's array.
class PaddedArgs {
 public:
  static constexpr int kMax = 8;
  PaddedArgs(int32_t argc, RValue* args, int needed);
  RValue* get() const { return args_; }

 private:
  RValue* args_;
  RValue padded_[kMax];
};

// --- Values and arrays ---------------------------------------------------------------------------
void ArrayValue_SetUndefined(RValue* v);
void ArrayValue_SetNumber(RValue* v, double d);
void ArrayValue_SetBool(RValue* v, bool b);
// Releases what result holds and makes it a new empty array owned by the
// current array owner.
RefDynamicArrayOfRValue* ArrayValue_MakeResultArray(RValue* result);
// Array_Resize for a count worked out in 64 bits: a count beyond what an
// array can hold is reported (and false returned) instead of wrapping.
bool Array_ResizeChecked(RefDynamicArrayOfRValue* array, int64_t length);
// The write barrier for a value moved bitwise into an element of container.
void Array_RecordMovedValue(RefDynamicArrayOfRValue* container, const RValue* value);

// Makes an array the collector's write target for the copies made in scope.
class ArrayWriteTarget {
 public:
  explicit ArrayWriteTarget(RefDynamicArrayOfRValue* array) { GC_PushTarget(array); }
  ~ArrayWriteTarget() { GC_PopTargets(1); }
  ArrayWriteTarget(const ArrayWriteTarget&) = delete;
  ArrayWriteTarget& operator=(const ArrayWriteTarget&) = delete;
};

// Sets the current array owner for a scope and restores it on every exit.
class ArrayOwnerScope {
 public:
  explicit ArrayOwnerScope(int64_t owner) : saved_(ArrayOwner_Save()) { ArrayOwner_Set(owner); }
  ~ArrayOwnerScope() { ArrayOwner_Restore(saved_); }
  ArrayOwnerScope(const ArrayOwnerScope&) = delete;
  ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

 private:
  int64_t saved_;
};

// A value owned by native code: released on every exit, and kept as a
// collector root meanwhile (callbacks may run collector steps).
class HeldValue {
 public:
  HeldValue() : root_(&value_) {}
  ~HeldValue();
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  RValue* get() { return &value_; }
  // Releases the payload and leaves undefined.
  void Clear();
  // Hands the value over (the holder is left undefined, nothing released).
  RValue Take();

 private:
  RValue value_{{0}, 0, KIND_UNDEFINED};
  GCRoot root_;
};

// Equality of the searches: RValue_Compare with the comparison epsilon.
bool ArrayValue_Equal(const RValue* a, const RValue* b);

// --- Element access of the accessor built-ins --------------------------------------------------
// A pointer value (kind 3) stands for the value it points at.
RValue* ArrayAccess_Follow(RValue* value);
// Element read of array_get on a value holding an array object: a copy of
// element index into result, or with byReference the element taken for
// writing (a non-array element becomes a new empty array) as a pointer value.
// Out of range: the number 0, "array_get :: Index [%d] out of range [%d]".
void ArrayAccess_Get(RValue* result, RValue* arrayValue, int32_t index, bool byReference, CInstance* self);
// Element write of array_set on a value of kind array: a copy of value at
// index, growing and copying on write; a negative index reports
// "<name> :: variable Index [%d] out of range [%d]". False when the index was
// refused.
bool ArrayAccess_Set(RValue* arrayValue, int32_t index, const RValue* value, CInstance* self, const char* name);
// Write of array[i][j] as array_set_2D does it, on a value of kind array
// holding an object. previous, when not null, receives a copy of the inner
// element before the write (the post form). name is the lower-case name used
// in the range message, name2D the one of the entry message.
bool ArrayAccess_Set2D(RValue* arrayValue, int32_t i, int32_t j, const RValue* value, CInstance* self,
                       RValue* previous, const char* name, const char* name2D);
