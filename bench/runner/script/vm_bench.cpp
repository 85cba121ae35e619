// The bytecode interpreter on two of bench/lua's loops, hand-assembled as a
// compiler would write them: locals read with push.l and stored with the
// local pop, the loop as compare, branch and jump back. "VMLocalArithmetic"
// is local_arith.lua, "VMScriptCall" script_call.lua (a bytecode script of
// two arguments called n times). bench/compare_vm_lua.sh sets them beside
// Lua 5.4. Each run is checked against the closed form of its result.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_runtime.h"
#include "runner/script/code.h"
#include "runner/script/script.h"
#include "runner/script/vm.h"
#include "runner/script/vm_assembler.h"

namespace {

using vmasm::Asm;

int32_t Local(const char* name) { return Variable_GetOrCreateId(name); }

Asm& PushLocal(Asm& a, int32_t id) { return a.Op(VMOP_PUSHL, VM_VARIABLE).Word(static_cast<uint32_t>(id)); }

// a = 0; b = 1.5; for (i = 1; i <= n; ++i) a = a + i * b - (i % 7); return a
Asm Arithmetic() {
  const int32_t a = Local("vmb_a"), b = Local("vmb_b"), i = Local("vmb_i");
  Asm p;
  p.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, a);
  p.PushD(1.5).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, b);
  p.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, i);
  p.Label("loop");
  PushLocal(p, i).PushVar(VM_SCOPE_ARGUMENT_UP, 0).Set(VM_VARIABLE, VM_VARIABLE, 2).Jump(VMOP_BF, "end");
  PushLocal(p, a);
  PushLocal(p, i);
  PushLocal(p, b).Bin(VMOP_MUL, VM_VARIABLE, VM_VARIABLE).Bin(VMOP_ADD, VM_VARIABLE, VM_VARIABLE);
  PushLocal(p, i).PushE(7).Bin(VMOP_MOD, VM_VARIABLE, VM_INT32).Bin(VMOP_SUB, VM_VARIABLE, VM_VARIABLE);
  p.PopVar(VM_SCOPE_LOCAL, a);
  PushLocal(p, i).PushE(1).Bin(VMOP_ADD, VM_VARIABLE, VM_INT32).PopVar(VM_SCOPE_LOCAL, i);
  p.Jump(VMOP_B, "loop");
  p.Label("end");
  PushLocal(p, a).Ret();
  return p;
}

// add(l, r) = l + r
Asm Add() {
  Asm p;
  p.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushVar(VM_SCOPE_ARGUMENT_UP, 1).Bin(VMOP_ADD, VM_VARIABLE, VM_VARIABLE).Ret();
  return p;
}

// acc = 0; for (i = 1; i <= n; ++i) acc = add(acc, i); return acc
Asm Calls() {
  const int32_t acc = Local("vmb_acc"), i = Local("vmb_i");
  Asm p;
  p.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, acc);
  p.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, i);
  p.Label("loop");
  PushLocal(p, i).PushVar(VM_SCOPE_ARGUMENT_UP, 0).Set(VM_VARIABLE, VM_VARIABLE, 2).Jump(VMOP_BF, "end");
  PushLocal(p, i);
  PushLocal(p, acc).Call(100000, 2).PopVar(VM_SCOPE_LOCAL, acc);
  PushLocal(p, i).PushE(1).Bin(VMOP_ADD, VM_VARIABLE, VM_INT32).PopVar(VM_SCOPE_LOCAL, i);
  p.Jump(VMOP_B, "loop");
  p.Label("end");
  PushLocal(p, acc).Ret();
  return p;
}

std::unique_ptr<CCode> CodeOf(const Asm& a, int32_t declared) {
  auto code = std::make_unique<CCode>(-1, 0);
  const std::vector<uint8_t> bytes = a.Bytes();
  Code_AttachBytecode(code.get(), new VMBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  code->argumentCount = declared;
  return code;
}

int64_t Count(const char* variable, int64_t fallback) {
  const char* text = std::getenv(variable);
  const double n = text != nullptr ? std::strtod(text, nullptr) : 0;
  return n >= 1 && n <= 1e12 ? static_cast<int64_t>(n) : fallback;
}

void Run(benchmark::State& state, CCode* code, double expected) {
  CInstance* self = zqbench::EnsureRuntime(ScriptBench_RegisterBuiltins);
  zq::Value n(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    zq::Value result;
    VM_Execute(code, self, self, &result, nullptr, 1, &n);
    if (RValue_AsReal(&result) != expected) {
      state.SkipWithError("wrong checksum");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("VMLocalArithmetic", [](benchmark::State& state) {
    zqbench::EnsureRuntime(ScriptBench_RegisterBuiltins);
    static std::unique_ptr<CCode> code = CodeOf(Arithmetic(), 1);
    const int64_t n = state.range(0);
    Run(state, code.get(), 1.5 * zqbench::TriangleNumber(n) - zqbench::SumOfMod7(n));
  })->Arg(Count("ZQ_BENCH_N_ARITH", 10'000'000))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VMScriptCall", [](benchmark::State& state) {
    zqbench::EnsureRuntime(ScriptBench_RegisterBuiltins);
    static std::unique_ptr<CCode> code = [] {
      const ScriptLoadRecord records[] = {{"vm_bench_add", -1}};
      Script_Load(records, 1);
      Script_ByIndex(0)->code = CodeOf(Add(), 2).release();
      return CodeOf(Calls(), 1);
    }();
    Run(state, code.get(), zqbench::TriangleNumber(state.range(0)));
  })->Arg(Count("ZQ_BENCH_N_CALL", 10'000'000))->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
