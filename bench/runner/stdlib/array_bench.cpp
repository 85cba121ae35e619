// The array built-ins, called through the built-in call routine as compiled
// code calls them, against the same work in plain C++: appending then
// summing, sorting (by order and by a script comparator) and filtering by a
// script predicate. Each workload checks its result so that no variant can
// skip its work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runner/core/random.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/gc.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/stdlib_bench_support.h"

namespace {

constexpr int32_t kCount = 1000;
// Arrays made per iteration are garbage afterwards; a collector step every
// so many iterations (not timed) keeps the heap small.
constexpr int kIterationsPerCollection = 64;

struct Indices {
  int32_t create, push, get, sort, filter;
};

int32_t Register(const char* name, BuiltinFunction fn, int32_t argc) {
  Builtin_Register(name, fn, argc);
  return Builtin_Count() - 1;
}

// The runtime as a loaded game has it, and the built-ins this file calls.
const Indices& Runtime() {
  static const Indices indices = [] {
    zqbench::StartLoadedRuntime();
    Compare_SetEpsilon(1e-05);
    Array_SetCopyOnWrite(true);
    ArrayOwner_Set(1);  // compiled functions run with their self as the owner
    return Indices{Register("array_create", F_ArrayCreate, -1), Register("array_push", F_ArrayPush, -1),
                   Register("array_get", F_ArrayGet, 2), Register("array_sort", F_ArraySort, 2),
                   Register("array_filter", F_ArrayFilter, -1)};
  }();
  return indices;
}

using zqbench::Number;

// Fixed pseudo-random inputs, the same for both sides.
const std::vector<double>& Inputs() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    uint32_t x = 12345;
    for (double& d : v) {
      x = x * 1664525u + 1013904223u;
      d = static_cast<double>(x >> 8) / 65536.0;
    }
    return v;
  }();
  return values;
}

// A script predicate and comparator, as compiled code would give them.
RValue& IsEvenScript(CInstance*, CInstance*, RValue& result, int, RValue** args) {
  ArrayValue_SetBool(&result, (static_cast<int64_t>(args[0]->val) & 1) == 0);
  return result;
}
// The comparator's answer is truncated to an integer: -1, 0 or 1, not the
// difference.
RValue& AscendingScript(CInstance*, CInstance*, RValue& result, int, RValue** args) {
  const double a = args[0]->val, b = args[1]->val;
  ArrayValue_SetNumber(&result, a < b ? -1.0 : (a > b ? 1.0 : 0.0));
  return result;
}

void CollectNow(benchmark::State& state) {
  state.PauseTiming();
  GC_Step(0);
  state.ResumeTiming();
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
}

// An array value filled with the inputs (the same copy work as the C++ side).
void Fill(RValue* array) {
  const std::vector<double>& in = Inputs();
  Array_Resize(array->arr, kCount);
  for (int32_t i = 0; i < kCount; ++i) ArrayValue_SetNumber(&array->arr->elements[i], in[static_cast<size_t>(i)]);
}

// --- Push, then sum ----------------------------------------------------------------------------

void BM_PushThenSum_Builtins(benchmark::State& state) {
  const Indices& idx = Runtime();
  int n = 0;
  for (auto _ : state) {
    RValue list;
    ArrayValue_SetUndefined(&list);
    Builtin_CallByIndex(nullptr, nullptr, list, 0, idx.create, nullptr);
    for (int32_t i = 0; i < kCount; ++i) {
      RValue value = Number(i);
      RValue* args[2] = {&list, &value};
      RValue ignored;
      ArrayValue_SetUndefined(&ignored);
      Builtin_CallByIndex(nullptr, nullptr, ignored, 2, idx.push, args);
    }
    double sum = 0;
    RValue element;
    ArrayValue_SetUndefined(&element);
    for (int32_t i = 0; i < kCount; ++i) {
      RValue index = Number(i);
      RValue* args[2] = {&list, &index};
      Builtin_CallByIndex(nullptr, nullptr, element, 2, idx.get, args);
      sum += element.val;
    }
    if (sum != kCount * (kCount - 1) / 2.0) Fail(state, "wrong sum");
    benchmark::DoNotOptimize(sum);
    RValue_Free(&list);
    if (++n % kIterationsPerCollection == 0) CollectNow(state);
  }
}
BENCHMARK(BM_PushThenSum_Builtins);

void BM_PushThenSum_Cpp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> list;
    for (int32_t i = 0; i < kCount; ++i) list.push_back(i);
    double sum = 0;
    for (double d : list) sum += d;
    if (sum != kCount * (kCount - 1) / 2.0) Fail(state, "wrong sum");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PushThenSum_Cpp);

// Reading alone: the element read through the array_get built-in.
void BM_Sum_Builtin(benchmark::State& state) {
  const Indices& idx = Runtime();
  RValue list;
  ArrayValue_SetUndefined(&list);
  Builtin_CallByIndex(nullptr, nullptr, list, 0, idx.create, nullptr);
  Array_Resize(list.arr, kCount);
  for (int32_t i = 0; i < kCount; ++i) ArrayValue_SetNumber(&list.arr->elements[i], i);
  for (auto _ : state) {
    double sum = 0;
    RValue element;
    ArrayValue_SetUndefined(&element);
    for (int32_t i = 0; i < kCount; ++i) {
      RValue index = Number(i);
      RValue* args[2] = {&list, &index};
      Builtin_CallByIndex(nullptr, nullptr, element, 2, idx.get, args);
      sum += element.val;
    }
    if (sum != kCount * (kCount - 1) / 2.0) Fail(state, "wrong sum");
    benchmark::DoNotOptimize(sum);
  }
  RValue_Free(&list);
}
BENCHMARK(BM_Sum_Builtin);

void BM_Sum_Cpp(benchmark::State& state) {
  std::vector<double> list(kCount);
  for (int32_t i = 0; i < kCount; ++i) list[static_cast<size_t>(i)] = i;
  for (auto _ : state) {
    double sum = 0;
    for (double d : list) sum += d;
    if (sum != kCount * (kCount - 1) / 2.0) Fail(state, "wrong sum");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Sum_Cpp);

// --- Sort ------------------------------------------------------------------------------------------

void SortBuiltin(benchmark::State& state, bool byComparator) {
  const Indices& idx = Runtime();
  RValue list;
  ArrayValue_SetUndefined(&list);
  Builtin_CallByIndex(nullptr, nullptr, list, 0, idx.create, nullptr);
  RValue order;
  if (byComparator) {
    Method_CreateValue(&order, AscendingScript, nullptr);
  } else {
    ArrayValue_SetBool(&order, true);
  }
  GCRoot listRoot(&list), orderRoot(&order);
  for (auto _ : state) {
    Fill(&list);
    RValue* args[2] = {&list, &order};
    RValue ignored;
    ArrayValue_SetUndefined(&ignored);
    Builtin_CallByIndex(nullptr, nullptr, ignored, 2, idx.sort, args);
    const RValue* e = list.arr->elements;
    for (int32_t i = 1; i < kCount; ++i)
      if (e[i - 1].val > e[i].val) {
        Fail(state, "not sorted");
        break;
      }
  }
  RValue_Free(&list);
}

void BM_Sort_Builtin(benchmark::State& state) { SortBuiltin(state, false); }
BENCHMARK(BM_Sort_Builtin);

void BM_Sort_BuiltinWithScriptComparator(benchmark::State& state) { SortBuiltin(state, true); }
BENCHMARK(BM_Sort_BuiltinWithScriptComparator);

void BM_Sort_Cpp(benchmark::State& state) {
  std::vector<double> list(kCount);
  for (auto _ : state) {
    std::copy(Inputs().begin(), Inputs().end(), list.begin());
    std::sort(list.begin(), list.end());
    if (!std::is_sorted(list.begin(), list.end())) Fail(state, "not sorted");
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_Sort_Cpp);

// --- Filter ----------------------------------------------------------------------------------------

void BM_Filter_BuiltinWithScriptPredicate(benchmark::State& state) {
  const Indices& idx = Runtime();
  RValue list;
  ArrayValue_SetUndefined(&list);
  Builtin_CallByIndex(nullptr, nullptr, list, 0, idx.create, nullptr);
  Array_Resize(list.arr, kCount);
  for (int32_t i = 0; i < kCount; ++i) ArrayValue_SetNumber(&list.arr->elements[i], i);
  RValue predicate;
  Method_CreateValue(&predicate, IsEvenScript, nullptr);
  GCRoot listRoot(&list), predicateRoot(&predicate);
  int n = 0;
  for (auto _ : state) {
    RValue* args[2] = {&list, &predicate};
    RValue kept;
    ArrayValue_SetUndefined(&kept);
    Builtin_CallByIndex(nullptr, nullptr, kept, 2, idx.filter, args);
    if (kept.arr->length != kCount / 2) Fail(state, "wrong count");
    RValue_Free(&kept);
    if (++n % kIterationsPerCollection == 0) CollectNow(state);
  }
  RValue_Free(&list);
}
BENCHMARK(BM_Filter_BuiltinWithScriptPredicate);

void BM_Filter_Cpp(benchmark::State& state) {
  std::vector<double> list(kCount);
  for (int32_t i = 0; i < kCount; ++i) list[static_cast<size_t>(i)] = i;
  for (auto _ : state) {
    std::vector<double> kept;
    kept.reserve(list.size());
    std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
                 [](double d) { return (static_cast<int64_t>(d) & 1) == 0; });
    if (kept.size() != kCount / 2) Fail(state, "wrong count");
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_Filter_Cpp);

}  // namespace
