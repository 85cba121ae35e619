// The array built-ins that call a script function for each element of a walk:
// searches by predicate, foreach, map, filter, reduce and creation by
// function.
//
// The callback may run any script code, including code that edits the array
// being walked: every element is read from the array's current store just
// before it is used, and a walk ends early when the array has shrunk below
// the next index. The array value, the function and every value the built-in
// holds between calls are collector roots for the whole walk.
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"

namespace {

// The function of one walk, called with the built-in's self and other.
class Callback {
 public:
  Callback(CInstance* self, CInstance* other, RValue* method)
      : self_(self), other_(other), method_(method), root_(method) {}

  // out = function(args...); out is released first.
  void Call(HeldValue* out, int32_t argc, RValue* args) {
    out->Clear();
    Method_TryCall(self_, other_, out->get(), method_, argc, args);
  }
  // function(element, index): the element is passed as a plain image of the
  // stored value, the index as a number.
  void CallWithElement(HeldValue* out, const RValue* element, int32_t index) {
    RValue callArgs[2];
    callArgs[0] = *element;
    ArrayValue_SetNumber(&callArgs[1], index);
    Call(out, 2, callArgs);
  }

 private:
  CInstance* self_;
  CInstance* other_;
  RValue* method_;
  GCRoot root_;
};

// The array, function and walk of the built-ins shaped (array, function,
// [offset], [length]); ok is false when an argument was refused.
struct CallbackWalk {
  RefDynamicArrayOfRValue* array = nullptr;
  RValue* method = nullptr;
  ArrayWalk walk;
  bool ok = false;

  CallbackWalk(CInstance* self, CInstance* other, int32_t argc, RValue* args, bool inPlace, int offsetArg = 2,
               int lengthArg = 3) {
    array = Arg_GetArray(args, 0, inPlace);
    if (array == nullptr) return;
    method = Arg_GetMethod(args, 1, self, other);
    if (method == nullptr) return;
    walk = ArrayWalk_FromArgs(array->length, argc, args, offsetArg, lengthArg);
    ok = true;
  }
  // The k-th index of the walk while the array still holds it, else -1.
  int32_t LiveIndex(int32_t k) const {
    const int32_t i = walk.IndexAt(k);
    return i < array->length ? i : -1;
  }
};

// The arguments padded to two, the array value rooted for the whole walk, and
// the walk read from them.
struct RootedWalk {
  PaddedArgs padded;
  GCRoot arrayRoot;
  CallbackWalk w;

  RootedWalk(CInstance* self, CInstance* other, int32_t argc, RValue* args, bool inPlace, int offsetArg = 2,
             int lengthArg = 3)
      : padded(argc, args, 2),
        arrayRoot(&padded.get()[0]),
        w(self, other, argc, padded.get(), inPlace, offsetArg, lengthArg) {}
};

// Calls the function on each element of the walk still in the array, then
// visit(index, answer); visit returns false to end the walk. The number of
// elements visit accepted.
template <typename Visit>
int32_t CallEach(CInstance* self, CInstance* other, const CallbackWalk& w, Visit visit) {
  Callback callback(self, other, w.method);
  HeldValue answer;
  int32_t k = 0;
  for (; k < w.walk.count; ++k) {
    const int32_t i = w.LiveIndex(k);
    if (i < 0) break;
    callback.CallWithElement(&answer, &w.array->elements[i], i);
    if (!visit(i, &answer)) break;
  }
  return k;
}

// Walks calling the predicate until it returns `stopOn`; the index where it
// stopped, or -1.
int32_t WalkUntil(CInstance* self, CInstance* other, int32_t argc, RValue* args, bool stopOn, bool* ok) {
  RootedWalk rooted(self, other, argc, args, false);
  *ok = rooted.w.ok;
  if (!rooted.w.ok) return -1;
  int32_t found = -1;
  CallEach(self, other, rooted.w, [&](int32_t i, HeldValue* answer) {
    if (RValue_ToBool(answer->get()) != stopOn) return true;
    found = i;
    return false;
  });
  return found;
}

}  // namespace

ZQ_BUILTIN(F_ArrayFindIndex) {
  bool ok = false;
  const int32_t found = WalkUntil(self, other, argc, args, true, &ok);
  if (ok) ArrayValue_SetNumber(result, found);
}

ZQ_BUILTIN(F_ArrayAny) {
  bool ok = false;
  const int32_t found = WalkUntil(self, other, argc, args, true, &ok);
  if (ok) ArrayValue_SetBool(result, found >= 0);
}

ZQ_BUILTIN(F_ArrayAll) {
  bool ok = false;
  const int32_t failed = WalkUntil(self, other, argc, args, false, &ok);
  if (ok) ArrayValue_SetBool(result, failed < 0);
}

ZQ_BUILTIN(F_ArrayForeach) {
  RootedWalk rooted(self, other, argc, args, false);
  if (!rooted.w.ok) return;
  CallEach(self, other, rooted.w, [](int32_t, HeldValue*) { return true; });
}

ZQ_BUILTIN(F_ArrayMap) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  GCRoot resultRoot(result);
  RootedWalk rooted(self, other, argc, args, false);
  if (!rooted.w.ok) return;
  Array_Resize(out, rooted.w.walk.count);
  int32_t written = 0;
  CallEach(self, other, rooted.w, [&](int32_t, HeldValue* mapped) {
    RValue value = mapped->Take();
    out->elements[written++] = value;  // the slot held the number 0
    Array_RecordMovedValue(out, &value);
    return true;
  });
  if (written < out->length) Array_Resize(out, written);
}

ZQ_BUILTIN(F_ArrayMapExt) {
  RootedWalk rooted(self, other, argc, args, true);
  if (!rooted.w.ok) return;
  RefDynamicArrayOfRValue* array = rooted.w.array;
  const int32_t visited = CallEach(self, other, rooted.w, [&](int32_t i, HeldValue* mapped) {
    if (i >= array->length) return false;  // the callback shrank the array
    RValue* slot = &array->elements[i];
    RValue old = *slot;
    *slot = mapped->Take();
    Array_RecordMovedValue(array, slot);
    RValue_Free(&old);
    return true;
  });
  ArrayValue_SetNumber(result, visited);
}

// The elements the callback answers true for, copied into a new array:
// every one (filter) or up to the first false answer (copy while).
static void CopyAnswered(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args,
                         bool stopAtFirstFalse) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  GCRoot resultRoot(result);
  RootedWalk rooted(self, other, argc, args, false);
  if (!rooted.w.ok) return;
  RefDynamicArrayOfRValue* array = rooted.w.array;
  Array_Resize(out, rooted.w.walk.count);
  int32_t written = 0;
  CallEach(self, other, rooted.w, [&](int32_t i, HeldValue* answer) {
    const bool keep = RValue_ToBool(answer->get());
    if (i >= array->length || (!keep && stopAtFirstFalse)) return false;
    if (!keep) return true;
    ArrayWriteTarget target(out);
    RValue_InitCopy(&out->elements[written++], &array->elements[i]);
    return true;
  });
  Array_Resize(out, written);
}

ZQ_BUILTIN(F_ArrayFilter) {
  CopyAnswered(result, self, other, argc, args, false);
}

ZQ_BUILTIN(F_ArrayFilterExt) {
  RootedWalk rooted(self, other, argc, args, true);
  if (!rooted.w.ok) return;
  RefDynamicArrayOfRValue* array = rooted.w.array;
  const ArrayWalk& walk = rooted.w.walk;
  int32_t kept = 0;
  CallEach(self, other, rooted.w, [&](int32_t i, HeldValue* answer) {
    const bool keep = RValue_ToBool(answer->get());
    // Both ends of the move must still be inside the array: a backward walk
    // writes above the index it reads.
    const int32_t to = walk.IndexAt(kept);
    if (i >= array->length || to >= array->length) return false;
    if (!keep) return true;
    if (to != i) {
      ArrayWriteTarget target(array);
      RValue_Assign(&array->elements[to], &array->elements[i]);
    }
    ++kept;
    return true;
  });
  ArrayValue_SetNumber(result, kept);
}

ZQ_BUILTIN(F_ArrayCopyWhile) {
  CopyAnswered(result, self, other, argc, args, true);
}

ZQ_BUILTIN(F_ArrayReduce) {
  RootedWalk rooted(self, other, argc, args, false, 3, 4);
  const CallbackWalk& w = rooted.w;
  const RValue* a = rooted.padded.get();
  if (!w.ok) return;
  HeldValue accumulator;
  int32_t k = 0;
  if (argc >= 3) {
    RValue_Assign(accumulator.get(), &a[2]);
  } else {
    if (w.walk.count == 0) {
      Error_Report("array_reduce :: called with both empty array and no initial value");
      return;
    }
    RValue_Assign(accumulator.get(), &w.array->elements[w.walk.start]);
    k = 1;
  }
  Callback callback(self, other, w.method);
  HeldValue next;
  for (; k < w.walk.count; ++k) {
    const int32_t i = w.LiveIndex(k);
    if (i < 0) break;
    RValue callArgs[3];
    callArgs[0] = *accumulator.get();
    callArgs[1] = w.array->elements[i];
    ArrayValue_SetNumber(&callArgs[2], i);
    callback.Call(&next, 3, callArgs);
    accumulator.Clear();
    *accumulator.get() = next.Take();
  }
  RValue_Assign(result, accumulator.get());
}

ZQ_BUILTIN(F_ArrayCreateExt) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  if (argc < 1) return;
  const int32_t size = Arg_GetInt32(args, 0);
  if (size <= 0) return;
  PaddedArgs padded(argc, args, 2);
  RValue* method = Arg_GetMethod(padded.get(), 1, self, other);
  if (method == nullptr) return;
  GCRoot resultRoot(result);
  Array_Resize(out, size);
  Callback callback(self, other, method);
  HeldValue made;
  // Last index first: the first call sizes the array in one step.
  for (int32_t i = size - 1; i >= 0; --i) {
    RValue index;
    ArrayValue_SetNumber(&index, i);
    callback.Call(&made, 1, &index);
    RValue value = made.Take();
    out->elements[i] = value;
    Array_RecordMovedValue(out, &value);
  }
}
