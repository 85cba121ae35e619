// The direct forms compiled code calls instead of the built-in call routine.
// They share the generator, the argument reading and the array routines with
// the built-ins, so mixing both in one script gives one random series and one
// array behaviour.
#include "runner/stdlib/math/fast_paths.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "runner/core/random.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/variables.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/math/math_support.h"

namespace {

// A pointer value is a reference compiled code passes for the variable.
RValue* FollowReference(RValue* value) {
  if (value->Kind() == KIND_PTR) return static_cast<RValue*>(value->ptr);
  return value;
}

// A value whose copy is its bitwise image and whose release does nothing:
// no string, array or struct payload and no owned pointer.
inline bool IsPlain(const RValue* v) {
  return !RValue_NeedsWork(v->kind) && !(v->Kind() == KIND_PTR && (v->flags & RVALUE_FLAG_OWNS_PTR) != 0);
}

// RValue_Assign, without the call when both sides are plain.
inline void AssignValue(RValue* dst, const RValue* src) {
  if (IsPlain(dst) && IsPlain(src)) {
    *dst = *src;
    return;
  }
  RValue_Assign(dst, src);
}

// The element write's steps for the common case, without its calls: a plain
// value over a plain element inside a writable array (nothing to release,
// grow or record for the collector). False when the full write is needed.
inline bool TryPlainStore(RefDynamicArrayOfRValue* store, int32_t index, const RValue* value) {
  if (index < 0 || index >= store->length || (store->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0 ||
      !IsPlain(&store->elements[index]) || !IsPlain(value))
    return false;
  if (store->owner == 0) store->owner = ArrayOwner_Get();
  store->elements[index] = *value;
  return true;
}

// Releases whatever result holds and makes it a number.
void ResultToReal(RValue* result, double d) {
  RValue_Free(result);
  zqmath::SetReal(result, d);
}

// A non-numeric argument i read through Arg_GetReal, whose message then
// names argument i + 1. Kept out of line: the numeric kinds never come here.
[[gnu::noinline]] double ReadOtherArgReal(const RValue* v, int32_t i) {
  std::vector<RValue> images(static_cast<size_t>(i) + 1);
  images[static_cast<size_t>(i)] = *v;
  return Arg_GetReal(images.data(), i);
}

inline double ReadArgReal(RValue** args, int32_t i) {
  const RValue* v = args[i];
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return v->val;
    case KIND_INT32:
    case KIND_REF:
      return static_cast<double>(v->v32);
    case KIND_INT64:
      return static_cast<double>(v->v64);
    default:
      return ReadOtherArgReal(v, i);
  }
}

RValue* PickExtreme(RValue* result, int32_t count, RValue** args, bool wantMax) {
  if (count <= 0) {
    ResultToReal(result, 0.0);
    return result;
  }
  const int32_t best = zqmath::ExtremeIndex(count, wantMax, [&](int32_t i) { return ReadArgReal(args, i); });
  AssignValue(result, args[best]);
  return result;
}

// Sets the current array owner for a two-index write and puts the caller's
// back on every exit.
class OwnerScope {
 public:
  explicit OwnerScope(int64_t owner) : saved_(ArrayOwner_Save()) { ArrayOwner_Set(owner); }
  ~OwnerScope() { ArrayOwner_Restore(saved_); }
  OwnerScope(const OwnerScope&) = delete;
  OwnerScope& operator=(const OwnerScope&) = delete;

 private:
  int64_t saved_;
};

void RecordIndexError(int32_t index, int32_t length) {
  VariableAccessError& e = Variable_ErrorState();
  e.indexError = true;
  e.badIndex = index;
  e.length = length;
}

bool PointsInto(const RValue* value, const RefDynamicArrayOfRValue* array) {
  if (array->elements == nullptr || array->length <= 0) return false;
  return std::greater_equal<const RValue*>()(value, array->elements) &&
         std::less<const RValue*>()(value, array->elements + array->length);
}

}  // namespace

// --- Random -------------------------------------------------------------------------------------------

double Math_Random(double x) { return Random_Float(1.0) * x; }

double Math_RandomRange(double a, double b) {
  const double span = b > a ? b - a : a - b;
  const double base = b > a ? a : b;
  return Random_Float(1.0) * span + base;
}

double Math_IRandom(int64_t n) {
  // The bound goes through a double, truncated back the way the machine
  // does it (out of range wraps to the smallest int64).
  const double bound = n >= 0 ? static_cast<double>(n) + 1.0 : static_cast<double>(n) - 1.0;
  return static_cast<double>(Random_Int64(Double_TruncToInt64Wrap(bound)));
}

double Math_IRandomRange(int64_t a, int64_t b) { return static_cast<double>(Random_Int64Range(a, b)); }

// --- Geometry ----------------------------------------------------------------------------------------

float Math_LengthdirX(float len, float dir) {
  return Math_SnapFraction(len * std::cos(dir * zqmath::kPiF / 180.0f));
}

float Math_LengthdirY(float len, float dir) {
  return Math_SnapFraction(-(len * std::sin(dir * zqmath::kPiF / 180.0f)));
}

float Math_PointDirection(float x1, float y1, float x2, float y2) { return Math_PointDirectionF(x1, y1, x2, y2); }

// --- Choices -----------------------------------------------------------------------------------------

RValue* Math_Max(RValue* result, int32_t count, RValue** args) { return PickExtreme(result, count, args, true); }
RValue* Math_Min(RValue* result, int32_t count, RValue** args) { return PickExtreme(result, count, args, false); }

RValue* Math_Choose(RValue* result, int32_t count, RValue** args) {
  if (count <= 0) {
    ResultToReal(result, 0.0);
    return result;
  }
  AssignValue(result, args[Random_ChooseIndex(count)]);
  return result;
}

// --- Arrays ------------------------------------------------------------------------------------------

RValue* Array_Get(RValue* result, RValue* array, int32_t index, bool forWrite) {
  RValue* target = FollowReference(array);
  if (target == nullptr || target->Kind() != KIND_ARRAY || target->arr == nullptr) {
    RValue_Free(result);
    zqmath::SetUndefined(result);
    return result;
  }
  RefDynamicArrayOfRValue* store = target->arr;
  if (!forWrite && index >= 0 && index < store->length && IsPlain(&store->elements[index]) && IsPlain(result)) {
    // The slot read's steps for the common case, without its calls: a plain
    // element copied over a plain result.
    if (store->owner == 0) store->owner = ArrayOwner_Get();
    Variable_SetCurrentRefArray(nullptr);
    *result = store->elements[index];
    return result;
  }
  Variable_ClearErrorState();
  if (index == ARRAY_INDEX_NONE) {
    // The slot read would take this index for the variable itself.
    ResultToReal(result, 0.0);
    RecordIndexError(index, target->arr->length);
  } else {
    Slot_Read(result, target, nullptr, index, forWrite, false);
  }
  if (Variable_ErrorState().indexError) {
    const VariableAccessError& e = Variable_ErrorState();
    Error_Report("array_get :: Index [%d] out of range [%d]", e.badIndex, e.length);
  }
  return result;
}

void Array_Set(RValue* array, int32_t index, const RValue* value) {
  RValue* target = FollowReference(array);
  if (target == nullptr || target->Kind() != KIND_ARRAY) {
    Error_Report("array_set :: argument 0 is not an array");
    return;
  }
  if (target->arr == nullptr) {
    builtin::ReportCount(" :: takes 3 arguments", "array_set");
    return;
  }
  if (TryPlainStore(target->arr, index, value)) return;
  Variable_ClearErrorState();
  Slot_WriteArrayElement(target, value, nullptr, index);
  if (Variable_ErrorState().indexError) {
    const VariableAccessError& e = Variable_ErrorState();
    Error_Report("array_set :: variable Index [%d] out of range [%d]", e.badIndex, e.length);
  }
}

void Array_Set2D(RValue* array, int32_t i, int32_t j, const RValue* value) {
  RValue* target = FollowReference(array);
  if (target == nullptr || target->Kind() != KIND_ARRAY) {
    Error_Report("array_set_2d :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* outer = target->arr;
  if (outer == nullptr) return;
  if (i >= 0 && i < outer->length) {
    // Element i already an array: taking it for writing changes nothing but
    // the array handed out last.
    RValue* entry = &outer->elements[i];
    if (entry->Kind() == KIND_ARRAY && entry->arr != nullptr && TryPlainStore(entry->arr, j, value)) {
      Variable_SetCurrentRefArray(outer);
      return;
    }
  }

  // Taking element i for writing can grow the outer store or replace the
  // element, which would leave a value that lives there dangling: write a
  // copy of it instead.
  RValue copy;
  zqmath::SetUndefined(&copy);
  struct Release {
    RValue* v;
    ~Release() {
      if (v != nullptr) RValue_Free(v);
    }
  } releaseCopy{nullptr};
  if (PointsInto(value, outer)) {
    RValue_InitCopy(&copy, value);
    value = &copy;
    releaseCopy.v = &copy;
  }

  Variable_ClearErrorState();
  RValue entry;
  zqmath::SetUndefined(&entry);
  if (i == ARRAY_INDEX_NONE) {
    // The slot read would take this index for the variable itself.
    RecordIndexError(i, outer->length);
  } else {
    // The outer array's own owner: taking the element never clones it.
    OwnerScope owner(outer->owner);
    Slot_Read(&entry, target, nullptr, i, true, true);
  }
  auto* inner = entry.Kind() == KIND_PTR ? static_cast<RValue*>(entry.ptr) : nullptr;
  if (inner == nullptr || inner->Kind() != KIND_ARRAY) {
    RValue_Free(&entry);
    Error_Report("array_set_2D :: first referenced entry is not an array");
  } else {
    Slot_WriteArrayElement(inner, value, nullptr, j);
  }
  if (Variable_ErrorState().indexError) {
    const VariableAccessError& e = Variable_ErrorState();
    Error_Report("array_set_2d :: variable Index [%d] out of range [%d]", e.badIndex, e.length);
  }
}

// --- Strings ------------------------------------------------------------------------------------------

double String_ByteAt(const char* text, int32_t position) {
  if (text == nullptr || text[0] == '\0') return 0.0;  // no byte to name
  const size_t at = position < 1 ? 0 : static_cast<size_t>(position) - 1;
  // Only as far as the position: a long text is not measured whole.
  const size_t length = strnlen(text, at + 1);
  return static_cast<double>(static_cast<unsigned char>(text[at < length ? at : length - 1]));
}
