// The string built-ins against the same work in plain C++: concatenation,
// replace, split, and reading characters by position in a loop.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/stdlib_bench_support.h"

namespace {

// The runtime's state at start-up: the main thread claimed and the memory
// manager's pools on, as the process start switches them on.
struct Scope {
  Scope() {
    MainThread::Claim();
    MemoryManager::EnablePools();
  }
  ~Scope() {
    TempArena_Reset();
    GC_FreeAll();
  }
};

RValue Text(const std::string& s) {
  RValue v;
  v.flags = 0;
  RValue_InitString(&v, s.c_str());
  return v;
}

using zqbench::Number;

RValue Undefined() {
  RValue v;
  v.flags = 0;
  RValue_InitUndefined(&v);
  return v;
}

// A text of n ASCII words separated by commas, with "ab" pairs to replace.
std::string MakeCsv(int fields) {
  std::string s;
  for (int i = 0; i < fields; ++i) {
    if (i > 0) s += ',';
    s += "field" + std::to_string(i) + "ab";
  }
  return s;
}

// --- Concatenation ------------------------------------------------------------------------------

void BM_Concat_Builtin(benchmark::State& state) {
  Scope scope;
  Builtin_SetCurrentName("string_concat");
  RValue args[2] = {Text("hello, "), Text("world of strings")};
  RValue result = Undefined();
  for (auto _ : state) {
    F_StringConcat(&result, nullptr, nullptr, 2, args);
    benchmark::DoNotOptimize(result.str);
  }
  RValue_Free(&result);
  RValue_Free(&args[0]);
  RValue_Free(&args[1]);
}
BENCHMARK(BM_Concat_Builtin);

void BM_Concat_Cpp(benchmark::State& state) {
  const std::string a = "hello, ";
  const std::string b = "world of strings";
  for (auto _ : state) {
    std::string joined = a + b;
    benchmark::DoNotOptimize(joined.data());
  }
}
BENCHMARK(BM_Concat_Cpp);

// --- Replace all ---------------------------------------------------------------------------------

void BM_ReplaceAll_Builtin(benchmark::State& state) {
  Scope scope;
  Builtin_SetCurrentName("string_replace_all");
  RValue args[3] = {Text(MakeCsv(100)), Text("ab"), Text("xyz")};
  RValue result = Undefined();
  for (auto _ : state) {
    F_StringReplaceAll(&result, nullptr, nullptr, 3, args);
    benchmark::DoNotOptimize(result.str);
  }
  RValue_Free(&result);
  for (RValue& a : args) RValue_Free(&a);
}
BENCHMARK(BM_ReplaceAll_Builtin);

void BM_ReplaceAll_Cpp(benchmark::State& state) {
  const std::string text = MakeCsv(100);
  for (auto _ : state) {
    std::string out;
    out.reserve(256);
    size_t from = 0;
    for (size_t at; (at = text.find("ab", from)) != std::string::npos; from = at + 2) {
      out.append(text, from, at - from);
      out += "xyz";
    }
    out.append(text, from, std::string::npos);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReplaceAll_Cpp);

// --- Split ---------------------------------------------------------------------------------------

void BM_Split_Builtin(benchmark::State& state) {
  Scope scope;
  Builtin_SetCurrentName("string_split");
  RValue args[2] = {Text(MakeCsv(100)), Text(",")};
  RValue result = Undefined();
  int64_t made = 0;
  for (auto _ : state) {
    F_StringSplit(&result, nullptr, nullptr, 2, args);
    benchmark::DoNotOptimize(result.arr);
    if (++made % 1000 == 0) {
      // Arrays belong to the collector; free the dead ones outside the timing.
      state.PauseTiming();
      RValue_Free(&result);
      result = Undefined();
      GC_FreeAll();
      state.ResumeTiming();
    }
  }
  RValue_Free(&result);
  for (RValue& a : args) RValue_Free(&a);
}
BENCHMARK(BM_Split_Builtin);

void BM_Split_Cpp(benchmark::State& state) {
  const std::string text = MakeCsv(100);
  for (auto _ : state) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1) {
      pieces.emplace_back(text, from, at - from);
    }
    pieces.emplace_back(text, from, std::string::npos);
    benchmark::DoNotOptimize(pieces.data());
  }
}
BENCHMARK(BM_Split_Cpp);

// --- Reading every character by position -----------------------------------------------------------

// Positions count characters, so each read walks from the start: a loop over
// a text reads it quadratically, as scripts do with string_char_at.
void BM_CharAtLoop_Builtin(benchmark::State& state) {
  Scope scope;
  Builtin_SetCurrentName("string_char_at");
  const std::string s(static_cast<size_t>(state.range(0)), 'x');
  RValue args[2] = {Text(s), Number(0)};
  RValue result = Undefined();
  for (auto _ : state) {
    for (int64_t i = 1; i <= state.range(0); ++i) {
      args[1].val = static_cast<double>(i);
      F_StringCharAt(&result, nullptr, nullptr, 2, args);
      benchmark::DoNotOptimize(result.str);
    }
  }
  RValue_Free(&result);
  RValue_Free(&args[0]);
}
BENCHMARK(BM_CharAtLoop_Builtin)->Arg(16)->Arg(256);

void BM_CharAtLoop_Cpp(benchmark::State& state) {
  const std::string s(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::string c = s.substr(static_cast<size_t>(i), 1);
      benchmark::DoNotOptimize(c.data());
    }
  }
}
BENCHMARK(BM_CharAtLoop_Cpp)->Arg(16)->Arg(256);

}  // namespace
