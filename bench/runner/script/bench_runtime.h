// What the script benchmarks share: the runtime brought to its "game loaded"
// state once per process, the element access compiled code does for
// `list[i] = v` and `list[i]`, and the expected result of each workload so
// that a run that did less work is caught instead of timed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runner/core/main_thread.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/script_api.h"
#include "runner/script/variable_names.h"

// The built-ins the script benchmarks call (script_bench.cpp); every
// benchmark of this binary passes it to EnsureRuntime, whichever runs first.
void ScriptBench_RegisterBuiltins();

namespace zqbench {

// Sets the runtime up as a loaded game has it (names, error state, epsilon,
// array owner, copy-on-write), registers the built-ins the benchmarks call,
// then binds every ZQ_VAR / ZQ_FUNC / ZQ_SCRIPT record; once per process,
// and the process exit is the teardown. Returns the self the workloads run
// with: a struct, as a script's self is an instance or a struct (its address
// is the array owner of the run).
inline CInstance* EnsureRuntime(void (*registerBuiltins)()) {
  static const bool ready = [registerBuiltins] {
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    Compare_SetEpsilon(1e-05);
    ArrayOwner_Set(0);
    Array_SetCopyOnWrite(true);
    registerBuiltins();
    if (zq::LinkCompiledCode(0, 0) != CODELINK_OK) {
      std::fprintf(stderr, "link failed: %s\n", CodeLink_LastError());
      std::abort();
    }
    return true;
  }();
  (void)ready;
  static ZQObjectBase* const self = [] {
    ZQObjectBase* object = GC_AllocObject(0, KIND_UNSET);
    GC_AddToGlobalContainer(object);  // a root: the collections between runs keep it
    return object;
  }();
  return Object_AsSelf(self);
}

// list[array_length(list)] = v, written as compiled code writes an element
// (zq::SetElement). The length is read from the array record, standing in
// for the array_length built-in of the standard library.
inline void Push(zq::Value& list, const RValue& v) {
  zq::SetElement(list, list.IsArray() ? list.arr->length : 0, v);
}
inline int32_t Length(const zq::Value& list) { return list.IsArray() ? list.arr->length : 0; }
// list[index] as a read: the kind, owner and bounds tests inline, as
// compiled code reads elements; anything else (an unowned array, a bad
// index, a value that is no array) goes to the runtime, which reports it.
inline const RValue& Element(zq::Value& list, const zq::Value& index) {
  const int32_t i = index.Int();
  if (list.Kind() == KIND_ARRAY && list.arr != nullptr && list.arr->owner != 0 && i >= 0 && i < list.arr->length)
    return list.arr->elements[i];
  return *Array_GetElementForRead(&list, i);
}

// --- Expected results (n is the iteration count) -------------------------------------------
inline double TriangleNumber(int64_t n) { return static_cast<double>(n * (n + 1) / 2); }
// sum of i % 7 for i = 1..n: 21 per full cycle of seven, then 1..r.
inline double SumOfMod7(int64_t n) {
  const int64_t cycles = n / 7, rest = n % 7;
  return static_cast<double>(21 * cycles + rest * (rest + 1) / 2);
}

}  // namespace zqbench
