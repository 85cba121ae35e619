// The scripting layer under load: eight workloads written as game code is
// written (ZQ_SCRIPT functions, Value locals, member access by id, calls by
// reference record), each run whole per benchmark iteration. The same
// workloads in Lua live in bench/lua/; bench/compare_lua.sh sets the two
// side by side.
//
// Every workload returns a checksum that is compared with its closed form,
// so a faster run that skipped work fails instead of being reported.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_runtime.h"
#include "runner/script/convert.h"

using zq::Arg;
using zq::Return;
using zq::Value;

ZQ_VAR(x);
ZQ_FUNC(bench_add2);

// s.x = s.x + i * 0.5
ZQ_SCRIPT(bench_member_rw) {
  Value n = Arg(argc, argv, 0);
  Value s = Value::NewStruct();
  zq::Of(s)[zqv_x] = 0;
  for (Value i = 1; i <= n; ++i) zq::Of(s)[zqv_x] = zq::Of(s)[zqv_x] + i * 0.5;
  return Return(result, zq::Of(s)[zqv_x]);
}

// a = a + i * b - (i % 7)
ZQ_SCRIPT(bench_arith) {
  Value n = Arg(argc, argv, 0);
  Value a = 0, b = 1.5;
  for (Value i = 1; i <= n; ++i) a = a + i * b - (i % 7);
  return Return(result, a);
}

// The same loop recording its lines as compiled game code does (ZQ_LINE):
// what the line records and the debugger's line-hook test cost.
ZQ_SCRIPT(bench_arith_lines) {
  ZQ_LINE(1);
  Value n = Arg(argc, argv, 0);
  Value a = 0, b = 1.5;
  for (Value i = 1; i <= n; ++i) {
    ZQ_LINE(3);
    a = a + i * b - (i % 7);
  }
  ZQ_LINE(5);
  return Return(result, a);
}

// A script of two arguments, and its caller.
ZQ_SCRIPT(bench_add) {
  Value l = Arg(argc, argv, 0);
  Value r = Arg(argc, argv, 1);
  return Return(result, l + r);
}
ZQ_SCRIPT(bench_script_calls) {
  Value n = Arg(argc, argv, 0);
  Value acc = 0;
  for (Value i = 1; i <= n; ++i) acc = zq::CallScript(fkl_Script_bench_add, self, other, acc, i);
  return Return(result, acc);
}

// list[array_length(list)] = i, n times; then the sum of the elements.
ZQ_SCRIPT(bench_array_push_sum) {
  Value n = Arg(argc, argv, 0);
  Value list = Value::NewArray();
  for (Value i = 1; i <= n; ++i) zqbench::Push(list, i);
  Value sum = 0;
  Value length = zqbench::Length(list);
  for (Value i = 0; i < length; ++i) sum += zqbench::Element(list, i);
  return Return(result, sum);
}

// s = s + "ab", n times: each join makes a new string, as in Lua; the
// result is the length.
ZQ_SCRIPT(bench_string_append) {
  Value n = Arg(argc, argv, 0);
  const Value ab = Value::Constant("ab");
  Value s = Value::Constant("");
  for (Value i = 1; i <= n; ++i) s = s + ab;
  return Return(result, Value(static_cast<double>(std::strlen(s.Text()))));
}

// s += "ab", n times: the text grows in place while s is its only holder
// (Lua has no such form; its side runs s = s .. "ab" for both workloads).
ZQ_SCRIPT(bench_string_append_in_place) {
  Value n = Arg(argc, argv, 0);
  const Value ab = Value::Constant("ab");
  Value s = Value::Constant("");
  for (Value i = 1; i <= n; ++i) s += ab;
  return Return(result, Value(static_cast<double>(std::strlen(s.Text()))));
}

// acc = bench_add2(acc, i): a built-in by its table index.
ZQ_SCRIPT(bench_builtin_calls) {
  Value n = Arg(argc, argv, 0);
  Value acc = 0;
  for (Value i = 1; i <= n; ++i) acc = zq::Call(zqf_bench_add2, self, other, acc, i);
  return Return(result, acc);
}

namespace {

void BenchAdd2(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_AssignReal(result, Arg_GetReal(args, 0) + Arg_GetReal(args, 1));
}
void RegisterBuiltins() { Builtin_Register("bench_add2", BenchAdd2, 2); }

using Expected = double (*)(int64_t n);

// Runs one workload script with the count n per iteration and checks its
// result against the closed form.
void RunWorkload(benchmark::State& state, ScriptFunction script, Expected expected) {
  CInstance* self = zqbench::EnsureRuntime(RegisterBuiltins);
  const int64_t n = state.range(0);
  const double want = expected(n);
  for (auto _ : state) {
    Value got = zq::CallScript(script, self, self, static_cast<double>(n));
    if (!got.IsNumber() || got.Real() != want) {
      state.SkipWithError("wrong checksum");
      break;
    }
    benchmark::DoNotOptimize(got.val);
    // What the run left (arrays) is collected between runs, untimed, as a
    // game's collector would between frames; the next run reuses the memory.
    state.PauseTiming();
    GC_CollectAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["checksum"] = want;
}

// --- The same loops in plain C++ ------------------------------------------------------------
// What the machine itself takes for four of the workloads, as a floor for
// the layer: no kinds to dispatch on, no reference counts. The member is a
// double behind a pointer that is read and written again every iteration,
// as a script's member must be (any call in the loop could change it); the
// locals are doubles with the integer remainder; the call has the script
// shape (self, other, result by reference, the arguments as an array of
// pointers, the stack-trace frame and the array owner) into a function the
// compiler cannot see, with plain 16-byte records for values.
[[gnu::noipa]] double PlainMember(double* member, int64_t n) {
  *member = 0;
  for (double i = 1; i <= static_cast<double>(n); i += 1) {
    asm volatile("" ::: "memory");
    *member = *member + i * 0.5;
  }
  return *member;
}
[[gnu::noipa]] double PlainLocals(int64_t n) {
  double a = 0, b = 1.5;
  for (double i = 1; i <= static_cast<double>(n); i += 1)
    a = a + i * b - static_cast<double>(static_cast<int64_t>(i) % 7);
  return a;
}
[[gnu::noipa]] RValue& PlainAdd(CInstance* self, CInstance*, RValue& result, int argc, RValue** argv) {
  StackFrame frame{};
  frame.previous = g_zqStackTop;
  frame.name = "PlainAdd";
  g_zqStackTop = &frame;
  const int64_t savedOwner = ArrayOwner_Save();
  ArrayOwner_Set(ArrayOwner_Of(self));
  static const RValue kUndefined{{0}, 0, KIND_UNDEFINED};
  const RValue l = argc > 0 ? *argv[0] : kUndefined;
  const RValue r = argc > 1 ? *argv[1] : kUndefined;
  if ((l.kind | r.kind) != KIND_NUMBER) std::abort();
  result = RValue{{l.val + r.val}, 0, KIND_NUMBER};  // one store of the whole record
  ArrayOwner_Restore(savedOwner);
  g_zqStackTop = frame.previous;
  return result;
}
// acc = f(acc, i) for i = 1..n, with call(result, argv) making the call.
template <typename Call>
[[gnu::noipa]] double PlainCallLoop(int64_t n, Call call) {
  RValue acc{{0}, 0, KIND_NUMBER};
  for (RValue i{{1.0}, 0, KIND_NUMBER}; i.val <= static_cast<double>(n); i.val += 1) {
    RValue* argv[2] = {&acc, &i};
    RValue result{{0}, 0, KIND_UNDEFINED};
    call(result, argv);
    zq::detail::CopyBits(acc, result);  // payload and tag, each in one piece, as they were stored
  }
  return acc.val;
}
double PlainCalls(int64_t n) {
  return PlainCallLoop(n, [](RValue& result, RValue** argv) { PlainAdd(nullptr, nullptr, result, 2, argv); });
}

// A built-in call in its shape: looked up in a table by index, the
// arguments copied into images, the result's old value held through the
// call, the current built-in's name noted.
struct PlainBuiltin {
  void (*function)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
  const char* name;
};
[[gnu::noipa]] void PlainAdd2(RValue* result, CInstance*, CInstance*, int, RValue* args) {
  *result = RValue{{args[0].val + args[1].val}, 0, KIND_NUMBER};
}
PlainBuiltin g_plainBuiltins[2] = {{nullptr, nullptr}, {PlainAdd2, "plain_add2"}};
const char* g_plainCurrentBuiltin = nullptr;
[[gnu::noipa]] RValue& PlainCallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                        RValue** args) {
  RValue images[8];
  for (int i = 0; i < argc && i < 8; ++i) images[i] = *args[i];
  const RValue held = result;
  result.kind = KIND_UNDEFINED;
  const PlainBuiltin& entry = g_plainBuiltins[index];
  const char* saved = g_plainCurrentBuiltin;
  g_plainCurrentBuiltin = entry.name;
  entry.function(&result, self, other, argc, images);
  g_plainCurrentBuiltin = saved;
  if (held.kind != KIND_NUMBER && held.kind != KIND_UNDEFINED) std::abort();
  return result;
}
double PlainBuiltinCalls(int64_t n) {
  return PlainCallLoop(n, [](RValue& result, RValue** argv) { PlainCallByIndex(nullptr, nullptr, result, 2, 1, argv); });
}

void RunPlain(benchmark::State& state, double (*loop)(int64_t), Expected expected) {
  const int64_t n = state.range(0);
  const double want = expected(n);
  for (auto _ : state) {
    const double got = loop(n);
    if (got != want) {
      state.SkipWithError("wrong checksum");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The workloads with their default counts; ZQ_BENCH_N_<NAME> in the
// environment sets another count (the Lua side reads the same variables).
struct Workload {
  const char* name;
  const char* countVariable;
  int64_t defaultCount;
  ScriptFunction script;
  Expected expected;
};
const Workload kWorkloads[] = {
    {"MemberReadWrite", "ZQ_BENCH_N_MEMBER", 10'000'000, fkl_Script_bench_member_rw,
     [](int64_t n) { return 0.5 * zqbench::TriangleNumber(n); }},
    {"LocalArithmetic", "ZQ_BENCH_N_ARITH", 10'000'000, fkl_Script_bench_arith,
     [](int64_t n) { return 1.5 * zqbench::TriangleNumber(n) - zqbench::SumOfMod7(n); }},
    {"LocalArithmeticLines", "ZQ_BENCH_N_ARITH", 10'000'000, fkl_Script_bench_arith_lines,
     [](int64_t n) { return 1.5 * zqbench::TriangleNumber(n) - zqbench::SumOfMod7(n); }},
    {"ScriptCall", "ZQ_BENCH_N_CALL", 10'000'000, fkl_Script_bench_script_calls, zqbench::TriangleNumber},
    {"ArrayPushSum", "ZQ_BENCH_N_ARRAY", 1'000'000, fkl_Script_bench_array_push_sum, zqbench::TriangleNumber},
    {"StringAppend", "ZQ_BENCH_N_STRING", 100'000, fkl_Script_bench_string_append,
     [](int64_t n) { return 2.0 * static_cast<double>(n); }},
    {"StringAppendInPlace", "ZQ_BENCH_N_STRING", 100'000, fkl_Script_bench_string_append_in_place,
     [](int64_t n) { return 2.0 * static_cast<double>(n); }},
    {"BuiltinCall", "ZQ_BENCH_N_BUILTIN", 10'000'000, fkl_Script_bench_builtin_calls, zqbench::TriangleNumber},
};

int64_t CountFromEnvironment(const Workload& w) {
  const char* text = std::getenv(w.countVariable);
  if (text == nullptr || *text == '\0') return w.defaultCount;
  const double n = std::strtod(text, nullptr);  // 1e6 is accepted as written
  return n >= 1 && n <= 1e12 ? static_cast<int64_t>(n) : w.defaultCount;
}

const bool kRegistered = [] {
  for (const Workload& w : kWorkloads) {
    benchmark::RegisterBenchmark(w.name, [&w](benchmark::State& state) { RunWorkload(state, w.script, w.expected); })
        ->Arg(CountFromEnvironment(w))
        ->Unit(benchmark::kMillisecond);
  }
  // The plain loops, named "Plain<workload>", with the workload's count.
  struct Plain {
    const char* name;
    const Workload* workload;
    double (*loop)(int64_t);
  };
  static double member = 0;
  auto named = [](const char* name) -> const Workload* {
    for (const Workload& w : kWorkloads)
      if (std::strcmp(w.name, name) == 0) return &w;
    std::abort();  // a plain loop without its workload
  };
  static const Plain kPlain[] = {
      {"PlainMemberReadWrite", named("MemberReadWrite"), [](int64_t n) { return PlainMember(&member, n); }},
      {"PlainLocalArithmetic", named("LocalArithmetic"), PlainLocals},
      {"PlainScriptCall", named("ScriptCall"), PlainCalls},
      {"PlainBuiltinCall", named("BuiltinCall"), PlainBuiltinCalls},
  };
  for (const Plain& p : kPlain) {
    benchmark::RegisterBenchmark(p.name, [&p](benchmark::State& state) { RunPlain(state, p.loop, p.workload->expected); })
        ->Arg(CountFromEnvironment(*p.workload))
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

void ScriptBench_RegisterBuiltins() { RegisterBuiltins(); }
