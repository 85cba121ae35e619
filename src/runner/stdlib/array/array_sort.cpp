// array_sort and the shuffles. Both move elements bitwise inside one array's
// store: no reference count changes and no write barrier, because every value
// stays in the same array.
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/core/random.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"

namespace {

void SwapValueBits(RValue* a, RValue* b) {
  RValue t = *a;
  *a = *b;
  *b = t;
}

// --- Sort context stack -------------------------------------------------------------------------
// A comparator may sort another array from inside a comparison; each sort
// with a comparator pushes its own record and compares with the top one.
struct SortContext {
  const RValue* method;
  CInstance* self;
  CInstance* other;
};
std::vector<SortContext> g_sortContexts;

class SortContextScope {
 public:
  SortContextScope(const RValue* method, CInstance* self, CInstance* other) {
    g_sortContexts.push_back(SortContext{method, self, other});
  }
  ~SortContextScope() { g_sortContexts.pop_back(); }
  SortContextScope(const SortContextScope&) = delete;
  SortContextScope& operator=(const SortContextScope&) = delete;
};

// The comparator of the top record on a and b, its result truncated to an
// integer.
int32_t CompareWithTopContext(const RValue* a, const RValue* b, HeldValue* answer) {
  const SortContext& context = g_sortContexts.back();
  // Images, not pointers into the store: the comparator may resize it.
  RValue first = *a;
  RValue second = *b;
  RValue* callArgs[2] = {&first, &second};
  answer->Clear();
  Method_Call(context.self, context.other, *answer->get(), 2, *context.method, callArgs);
  return RValue_ToInt32(answer->get());
}

enum class SortOrder { kAscending, kDescending, kComparator };

// An in-place quicksort (Hoare partitions, median element as pivot, short
// ranges by insertion). Every index it touches is bounded by the range it
// works on, so a comparator that answers inconsistently gives some order but
// never a read outside the array; one that changes the array's length stops
// the sort.
class Sorter {
 public:
  Sorter(RefDynamicArrayOfRValue* array, SortOrder order)
      : array_(array), order_(order), length_(array->length), epsilon_(Compare_GetEpsilon()) {}

  void Run() {
    if (length_ > 1) Sort(0, length_ - 1);
  }

 private:
  static constexpr int32_t kInsertionLimit = 12;

  RValue* At(int32_t i) { return &array_->elements[i]; }

  // RValue_Compare's rule for two numbers, inline: most sorted arrays hold
  // only numbers.
  static int CompareNumbers(double a, double b, double epsilon) {
    double d = a - b;
    if (std::isnan(d)) d = (std::isinf(a) && std::isinf(b)) ? 0.0 : 2.0 * epsilon;
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
  }

  int Compare(const RValue* a, const RValue* b) {
    if (order_ != SortOrder::kComparator) {
      const int c = a->kind == KIND_NUMBER && b->kind == KIND_NUMBER ? CompareNumbers(a->val, b->val, epsilon_)
                                                                      : RValue_Compare(a, b, epsilon_, true);
      return order_ == SortOrder::kAscending ? c : -c;
    }
    const int32_t c = CompareWithTopContext(a, b, &answer_);
    if (array_->length != length_) stopped_ = true;
    return c;
  }

  void Sort(int32_t lo, int32_t hi) {
    while (hi > lo && !stopped_) {
      if (hi - lo < kInsertionLimit) {
        InsertionSort(lo, hi);
        return;
      }
      const int32_t p = Partition(lo, hi);
      if (stopped_) return;
      // The smaller side recursively, the larger one in this loop: the native
      // stack stays logarithmic.
      if (p - lo < hi - p) {
        Sort(lo, p);
        lo = p + 1;
      } else {
        Sort(p + 1, hi);
        hi = p;
      }
    }
  }

  void InsertionSort(int32_t lo, int32_t hi) {
    for (int32_t i = lo + 1; i <= hi; ++i) {
      for (int32_t j = i; j > lo; --j) {
        const int c = Compare(At(j - 1), At(j));
        if (stopped_ || c <= 0) break;
        SwapValueBits(At(j - 1), At(j));
      }
      if (stopped_) return;
    }
  }

  // Splits lo..hi into lo..p and p+1..hi (lo <= p < hi), everything in the
  // first part ordered no later than the pivot.
  int32_t Partition(int32_t lo, int32_t hi) {
    // A counted copy: the comparator may overwrite the pivot's slot.
    pivot_.Clear();
    RValue_Assign(pivot_.get(), At(lo + (hi - lo) / 2));
    int32_t i = lo - 1;
    int32_t j = hi + 1;
    for (;;) {
      do {
        ++i;
      } while (i < hi && Compare(At(i), pivot_.get()) < 0 && !stopped_);
      do {
        --j;
      } while (j > lo && !stopped_ && Compare(At(j), pivot_.get()) > 0);
      if (stopped_ || i >= j) break;
      SwapValueBits(At(i), At(j));
    }
    return j < hi ? j : hi - 1;
  }

  RefDynamicArrayOfRValue* array_;
  SortOrder order_;
  int32_t length_;
  double epsilon_;
  bool stopped_ = false;
  HeldValue pivot_;
  HeldValue answer_;
};

// count x 8 exchanges of two positions drawn from the runner's generator.
void ShuffleRange(RValue* elements, int32_t count) {
  if (count <= 0) return;
  const int64_t exchanges = static_cast<int64_t>(count) * 8;
  for (int64_t n = 0; n < exchanges; ++n) {
    const uint32_t i = Random_Int(count);
    const uint32_t j = Random_Int(count);
    SwapValueBits(&elements[i], &elements[j]);
  }
}

}  // namespace

ZQ_BUILTIN(F_ArraySort) {
  PaddedArgs padded(argc, args, 2);
  RValue* a = padded.get();
  RefDynamicArrayOfRValue* array = Arg_GetArray(a, 0, true);
  if (array == nullptr) return;
  if (a[1].Kind() == KIND_BOOL) {
    Sorter(array, a[1].val > 0.5 ? SortOrder::kAscending : SortOrder::kDescending).Run();
    return;
  }
  // Anything else is a function: a number names a script or built-in.
  RValue* method = Arg_GetMethod(a, 1, self, other);
  if (method == nullptr) return;
  GCRoot arrayRoot(&a[0]);
  GCRoot methodRoot(method);
  SortContextScope context(method, self, other);
  Sorter(array, SortOrder::kComparator).Run();
}

ZQ_BUILTIN(F_ArrayShuffle) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = Arg_GetArray(padded.get(), 0, false);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  RefDynamicArrayOfRValue* out = ArrayValue_MakeResultArray(result);
  Array_Resize(out, walk.count);
  {
    ArrayWriteTarget target(out);
    const int32_t lo = walk.Low();
    for (int32_t k = 0; k < walk.count; ++k) RValue_InitCopy(&out->elements[k], &array->elements[lo + k]);
  }
  ShuffleRange(out->elements, walk.count);
}

ZQ_BUILTIN(F_ArrayShuffleExt) {
  PaddedArgs padded(argc, args, 1);
  RefDynamicArrayOfRValue* array = Arg_GetArray(padded.get(), 0, true);
  if (array == nullptr) return;
  const ArrayWalk walk = ArrayWalk_FromArgs(array->length, argc, padded.get(), 1, 2);
  if (walk.count > 0) ShuffleRange(&array->elements[walk.Low()], walk.count);
}
