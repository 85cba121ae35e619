// The array built-ins that run no script code: creation, copying, comparison,
// editing in place, searches, reversal and the set operations.
#include <climits>
#include <cstring>
#include <vector>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"

namespace {

RefDynamicArrayOfRValue* ArrayArg(RValue* args, int index, bool mutableRequired) {
  return Arg_GetArray(args, index, mutableRequired);
}

// Removes count elements from first on (a range inside the array), moving the
// rest down.
void RemoveRange(RefDynamicArrayOfRValue* array, int32_t first, int32_t count) {
  const int32_t length = array->length;
  RValue* e = array->elements;
  for (int32_t i = first; i < first + count; ++i) RValue_Free(&e[i]);
  const int32_t tail = length - first - count;
  if (tail > 0) std::memmove(static_cast<void*>(&e[first]), &e[first + count], sizeof(RValue) * tail);
  // The vacated end holds no payload any more: the resize must not release it.
  std::memset(static_cast<void*>(&e[length - count]), 0, sizeof(RValue) * count);
  Array_Resize(array, length - count);
}

void SwapBits(RValue* a, RValue* b) {
  RValue t = *a;
  *a = *b;
  *b = t;
}

// Distinct values: a hash set keyed by RValue_HashKey; within one key two
// values are the same when they compare equal with the epsilon. It refers to
// values stored elsewhere, which stay in place while the set lives.
class ValueSet {
 public:
  struct Entry {
    const RValue* value;
    uint32_t hash;
    int32_t mark;
  };

  ValueSet() : slots_(8, Entry{nullptr, 0, 0}) {}

  Entry* Find(const RValue* v) { return Find(v, RValue_HashKey(v)); }

  Entry* Find(const RValue* v, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Entry& e = slots_[i];
      if (e.value == nullptr) return nullptr;
      if (e.hash == hash && ArrayValue_Equal(e.value, v)) return &e;
    }
  }

  // v must not be in the set yet.
  void Insert(const RValue* v, uint32_t hash, int32_t mark) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    Place(Entry{v, hash, mark});
    ++count_;
  }

 private:
  void Place(const Entry& entry) {
    const size_t mask = slots_.size() - 1;
    size_t i = entry.hash & mask;
    while (slots_[i].value != nullptr) i = (i + 1) & mask;
    slots_[i] = entry;
  }
  void Grow() {
    std::vector<Entry> old(slots_.size() * 2, Entry{nullptr, 0, 0});
    old.swap(slots_);
    for (const Entry& e : old)
      if (e.value != nullptr) Place(e);
  }

  std::vector<Entry> slots_;
  size_t count_ = 0;
};

// Validates arguments 0..argc-1 as arrays and sums their counts; false when
// one is refused (or there are too few, reported with the built-in's text).
bool ReadArrayList(int32_t argc, RValue* args, const char* tooFew, int64_t* total) {
  if (argc < 2) {
    Error_Report("%s", tooFew);
    return false;
  }
  *total = 0;
  for (int i = 0; i < argc; ++i) {
    RefDynamicArrayOfRValue* array = ArrayArg(args, i, false);
    if (array == nullptr) return false;
    *total += array->length;
  }
  return true;
}

// Content equality: nested arrays by content, everything else with the
// epsilon comparison. An explicit stack keeps deep nesting off the native
// stack, and a pair of arrays already being compared further up counts as
// equal, so arrays that contain themselves end.
bool ArraysEqual(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b) {
  if (a == b) return true;
  if (a->length != b->length) return false;
  struct Frame {
    RefDynamicArrayOfRValue* a;
    RefDynamicArrayOfRValue* b;
    int32_t next;
  };
  std::vector<Frame> stack{{a, b, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.a->length) {
      stack.pop_back();
      continue;
    }
    const RValue* x = &top.a->elements[top.next];
    const RValue* y = &top.b->elements[top.next];
    ++top.next;
    if (x->Kind() == KIND_ARRAY && y->Kind() == KIND_ARRAY && x->arr != nullptr && y->arr != nullptr) {
      RefDynamicArrayOfRValue* xa = x->arr;
      RefDynamicArrayOfRValue* ya = y->arr;
      if (xa == ya) continue;
      if (xa->length != ya->length) return false;
      bool open = false;
      for (const Frame& f : stack) open = open || (f.a == xa && f.b == ya);
      if (!open) stack.push_back(Frame{xa, ya, 0});
      continue;
    }
    if (!ArrayValue_Equal(x, y)) return false;
  }
  return true;
}

}  // namespace

// --- Creation and copying -----------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayCreate) {
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  if (argc < 1) return;
  const int32_t size = Arg_GetInt32(args, 0);
  if (size <= 0) return;
  Array_Resize(array, size);  // new elements read as the number 0
  if (argc < 2) return;
  ArrayWriteTarget target(array);
  for (int32_t i = size - 1; i >= 0; --i) RValue_InitCopy(&array->elements[i], &args[1]);
}

ZQ_BUILTIN(F_ArrayCopy) {
  if (!builtin::CountIs(argc, 5, " :: takes 5 arguments")) return;
  RefDynamicArrayOfRValue* dest = ArrayArg(args, 0, true);
  if (dest == nullptr) return;
  const int32_t destIndex = Arg_GetInt32(args, 1);
  RefDynamicArrayOfRValue* src = ArrayArg(args, 2, false);
  if (src == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(src->length, argc, args, 3, 4);
  if (walk.count == 0) return;

  // A negative position counts from the end and stops at 0; there is no
  // upper clamp, so a position past the end leaves a gap of zeros.
  const int64_t destLength = dest->length;
  int64_t d = destIndex;
  if (d <= -destLength) d = -destLength;
  if (d < 0) d += destLength;
  if (d + walk.count > destLength && !Array_ResizeChecked(dest, d + walk.count)) return;
  // Last element first: within one array a move toward higher indices reads
  // every source element before it is overwritten.
  ArrayWriteTarget target(dest);
  for (int32_t k = walk.count - 1; k >= 0; --k)
    RValue_Assign(&dest->elements[d + k], &src->elements[walk.IndexAt(k)]);
}

ZQ_BUILTIN(F_ArrayEquals) {
  builtin::CountIs(argc, 2, " :: takes 2 arguments");
  PaddedArgs padded(argc, args, 2);
  RefDynamicArrayOfRValue* a = ArrayArg(padded.get(), 0, false);
  if (a == nullptr) return;
  RefDynamicArrayOfRValue* b = ArrayArg(padded.get(), 1, false);
  if (b == nullptr) return;
  ArrayValue_SetBool(result, ArraysEqual(a, b));
}

ZQ_BUILTIN(F_ArrayFirst) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, false);
  if (array == nullptr || array->length == 0) return;
  RValue_Assign(result, &array->elements[0]);
}

ZQ_BUILTIN(F_ArrayLast) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, false);
  if (array == nullptr || array->length == 0) return;
  RValue_Assign(result, &array->elements[array->length - 1]);
}

// --- Editing in place ---------------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayPush) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr || argc < 2) return;
  const int32_t length = array->length;
  const int32_t n = argc - 1;
  if (!Array_ResizeChecked(array, static_cast<int64_t>(length) + n)) return;
  // Stored as the array's own owner, so appending never clones it.
  ArrayOwnerScope owner(array->owner);
  ArrayWriteTarget target(array);
  for (int32_t i = 0; i < n; ++i) RValue_InitCopy(&array->elements[length + i], &args[1 + i]);
}

ZQ_BUILTIN(F_ArrayPop) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr || array->length == 0) return;
  RValue* last = &array->elements[array->length - 1];
  RValue_Free(result);
  *result = *last;  // the element's reference moves into the result
  std::memset(static_cast<void*>(last), 0, sizeof(RValue));
  Array_Resize(array, array->length - 1);
}

ZQ_BUILTIN(F_ArrayShift) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr || array->length == 0) return;
  RValue_Free(result);
  *result = array->elements[0];
  std::memset(static_cast<void*>(&array->elements[0]), 0, sizeof(RValue));
  RemoveRange(array, 0, 1);
}

ZQ_BUILTIN(F_ArrayInsert) {
  // array_insert has always reported under array_delete's name.
  if (!builtin::CountIn(argc, 3, -1, " :: takes at least 3 arguments.", "array_delete")) return;
  RefDynamicArrayOfRValue* array = ArrayArg(args, 0, true);
  if (array == nullptr) return;
  const int64_t length = array->length;
  int64_t index = Arg_GetInt32(args, 1);
  if (index < -length) index = -length;
  if (index < 0) index += length;
  const int32_t n = argc - 2;
  const int64_t grown = index > length ? index + n : length + n;
  if (!Array_ResizeChecked(array, grown)) return;
  RValue* e = array->elements;
  if (index < length) {
    std::memmove(static_cast<void*>(&e[index + n]), &e[index], sizeof(RValue) * static_cast<size_t>(length - index));
    std::memset(static_cast<void*>(&e[index]), 0, sizeof(RValue) * static_cast<size_t>(n));
  }
  ArrayOwnerScope owner(array->owner);
  ArrayWriteTarget target(array);
  for (int32_t k = n - 1; k >= 0; --k) RValue_InitCopy(&e[index + k], &args[2 + k]);
}

ZQ_BUILTIN(F_ArrayDelete) {
  if (!builtin::CountIn(argc, 3, -1, " :: takes 3 arguments.")) return;
  RefDynamicArrayOfRValue* array = ArrayArg(args, 0, true);
  if (array == nullptr) return;
  const double index = Arg_GetReal(args, 1);
  const double number = Arg_GetReal(args, 2);
  const int32_t length = array->length;
  const int32_t start = ArrayWalk_Start(index, length);
  int64_t count;
  int64_t first;
  if (number >= 0) {
    const double available = static_cast<double>(length - start);
    count = number < available ? static_cast<int64_t>(number) : length - start;
    first = start;
  } else if (number < 0) {
    const double available = static_cast<double>(start) + 1.0;
    count = -number < available ? static_cast<int64_t>(-number) : static_cast<int64_t>(start) + 1;
    first = start - count + 1;
  } else {
    return;  // NaN removes nothing
  }
  if (count > length - first) count = length - first;
  if (count <= 0) return;
  RemoveRange(array, static_cast<int32_t>(first), static_cast<int32_t>(count));
}

ZQ_BUILTIN(F_ArrayResize) {
  PaddedArgs padded(argc, args, 2);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr) return;
  const int32_t size = Arg_GetInt32(padded.get(), 1);
  Array_Resize(array, size < 0 ? 0 : size);
}

// --- Searches -----------------------------------------------------------------------------------

namespace {

// The walk index of the first element equal to value, or -1.
int32_t FindInWalk(RefDynamicArrayOfRValue* array, const ArrayWalk& walk, const RValue* value) {
  for (int32_t k = 0; k < walk.count; ++k) {
    const int32_t i = walk.IndexAt(k);
    if (ArrayValue_Equal(&array->elements[i], value)) return i;
  }
  return -1;
}

}  // namespace

ZQ_BUILTIN(F_ArrayContains) {
  PaddedArgs padded(argc, args, 2);
  RValue* a = padded.get();
  RefDynamicArrayOfRValue* array = ArrayArg(a, 0, false);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, a, 2, 3);
  ArrayValue_SetBool(result, FindInWalk(array, walk, &a[1]) >= 0);
}

ZQ_BUILTIN(F_ArrayGetIndex) {
  PaddedArgs padded(argc, args, 2);
  RValue* a = padded.get();
  RefDynamicArrayOfRValue* array = ArrayArg(a, 0, false);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, a, 2, 3);
  ArrayValue_SetNumber(result, FindInWalk(array, walk, &a[1]));
}

ZQ_BUILTIN(F_ArrayContainsExt) {
  PaddedArgs padded(argc, args, 2);
  RValue* a = padded.get();
  RefDynamicArrayOfRValue* array = ArrayArg(a, 0, false);
  if (array == nullptr) return;
  RefDynamicArrayOfRValue* values = ArrayArg(a, 1, false);
  if (values == nullptr) return;
  const bool all = argc >= 3 ? Arg_GetBool(a, 2) : false;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, a, 3, 4);
  const int32_t n = values->length;
  if (n == 0) {
    ArrayValue_SetBool(result, true);
    return;
  }
  bool found = false;
  if (!all) {
    for (int32_t k = 0; k < walk.count && !found; ++k) {
      const RValue* e = &array->elements[walk.IndexAt(k)];
      for (int32_t v = 0; v < n && !found; ++v) found = ArrayValue_Equal(e, &values->elements[v]);
    }
  } else {
    // The elements of the walk that equal some value are counted, each
    // element once, and the count must come out as the number of values:
    // a value matched twice stands in for one that is missing.
    int32_t equal = 0;
    for (int32_t k = 0; k < walk.count; ++k) {
      const RValue* e = &array->elements[walk.IndexAt(k)];
      for (int32_t v = 0; v < n; ++v) {
        if (!ArrayValue_Equal(e, &values->elements[v])) continue;
        ++equal;
        break;
      }
    }
    found = equal == n;
  }
  ArrayValue_SetBool(result, found);
}

// --- Reversal -----------------------------------------------------------------------------------

ZQ_BUILTIN(F_ArrayReverse) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, false);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  Array_Resize(out, walk.count);
  ArrayWriteTarget target(out);
  for (int32_t k = 0; k < walk.count; ++k)
    RValue_InitCopy(&out->elements[k], &array->elements[walk.IndexAt(walk.count - 1 - k)]);
}

ZQ_BUILTIN(F_ArrayReverseExt) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  const int32_t lo = walk.Low();
  for (int32_t k = 0; k < walk.count / 2; ++k)
    SwapBits(&array->elements[lo + k], &array->elements[lo + walk.count - 1 - k]);
  ArrayValue_SetNumber(result, walk.count);
}

// --- Distinct values and set operations -------------------------------------------------------

namespace {

// Copies the value into out's next element unless an equal one was copied
// before; written counts the copies.
void CopyIfUnseen(ValueSet* seen, RefDynamicArrayOfRValue* out, int32_t* written, const RValue* e) {
  const uint32_t hash = RValue_HashKey(e);
  if (seen->Find(e, hash) != nullptr) return;
  RValue_InitCopy(&out->elements[*written], e);
  seen->Insert(&out->elements[*written], hash, 0);
  ++*written;
}

}  // namespace

ZQ_BUILTIN(F_ArrayUnique) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, false);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  Array_Resize(out, walk.count);
  ValueSet seen;
  int32_t written = 0;
  {
    ArrayWriteTarget target(out);
    for (int32_t k = 0; k < walk.count; ++k) CopyIfUnseen(&seen, out, &written, &array->elements[walk.IndexAt(k)]);
  }
  Array_Resize(out, written);
}

ZQ_BUILTIN(F_ArrayUniqueExt) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayArg(padded.get(), 0, true);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  // The set refers to the written front positions, which later writes never
  // touch again.
  ValueSet seen;
  int32_t written = 0;
  ArrayWriteTarget target(array);
  for (int32_t k = 0; k < walk.count; ++k) {
    RValue* e = &array->elements[walk.IndexAt(k)];
    const uint32_t hash = RValue_HashKey(e);
    if (seen.Find(e, hash) != nullptr) continue;
    RValue* front = &array->elements[walk.IndexAt(written)];
    if (front != e) RValue_Assign(front, e);
    seen.Insert(front, hash, 0);
    ++written;
  }
  ArrayValue_SetNumber(result, written);
}

ZQ_BUILTIN(F_ArrayConcat) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  int64_t total = 0;
  if (!ReadArrayList(argc, args, "array_concat :: needs at least 2 arguments to operate on", &total)) return;
  if (!Array_ResizeChecked(out, total)) return;
  ArrayWriteTarget target(out);
  int64_t at = total;
  for (int32_t i = argc - 1; i >= 0; --i) {
    const RefDynamicArrayOfRValue* array = args[i].arr;
    for (int32_t e = array->length - 1; e >= 0; --e) RValue_InitCopy(&out->elements[--at], &array->elements[e]);
  }
}

ZQ_BUILTIN(F_ArrayUnion) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  int64_t total = 0;
  if (!ReadArrayList(argc, args, "array_union :: needs at least 2 arguments to operate on", &total)) return;
  if (!Array_ResizeChecked(out, total)) return;
  ValueSet seen;
  int32_t written = 0;
  {
    ArrayWriteTarget target(out);
    for (int32_t i = 0; i < argc; ++i) {
      const RefDynamicArrayOfRValue* array = args[i].arr;
      for (int32_t k = 0; k < array->length; ++k) CopyIfUnseen(&seen, out, &written, &array->elements[k]);
    }
  }
  Array_Resize(out, written);
}

ZQ_BUILTIN(F_ArrayIntersection) {
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  int64_t total = 0;
  if (!ReadArrayList(argc, args, "array_intersection :: needs at least 2 arguments to operate on", &total)) return;
  // A value's mark counts the arguments after the first that it occurred in
  // so far; emitted values get -1 so that repeats come out once.
  ValueSet marks;
  const RefDynamicArrayOfRValue* second = args[1].arr;
  for (int32_t k = 0; k < second->length; ++k) {
    const RValue* e = &second->elements[k];
    const uint32_t hash = RValue_HashKey(e);
    if (ValueSet::Entry* entry = marks.Find(e, hash)) {
      entry->mark = 1;
    } else {
      marks.Insert(e, hash, 1);
    }
  }
  for (int32_t i = 2; i < argc; ++i) {
    const RefDynamicArrayOfRValue* array = args[i].arr;
    for (int32_t k = 0; k < array->length; ++k) {
      ValueSet::Entry* entry = marks.Find(&array->elements[k]);
      if (entry != nullptr && entry->mark == i - 1) entry->mark = i;
    }
  }
  const RefDynamicArrayOfRValue* first = args[0].arr;
  Array_Resize(out, first->length);
  int32_t written = 0;
  {
    ArrayWriteTarget target(out);
    for (int32_t k = 0; k < first->length; ++k) {
      const RValue* e = &first->elements[k];
      ValueSet::Entry* entry = marks.Find(e);
      if (entry == nullptr || entry->mark != argc - 1) continue;
      RValue_InitCopy(&out->elements[written++], e);
      entry->mark = -1;
    }
  }
  Array_Resize(out, written);
}
