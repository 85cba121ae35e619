// The math family's compiled-code fast paths against the same work in plain
// C++ and, where one exists, against the built-in called through the
// built-in call routine. Each iteration handles a batch of inputs; the
// results feed a checksum so no variant can skip its work.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/random.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/stdlib/math/fast_paths.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/stdlib_bench_support.h"

namespace {

constexpr int kBatch = 1024;

std::vector<double> Inputs() {
  std::vector<double> values(kBatch);
  for (int i = 0; i < kBatch; ++i) values[static_cast<size_t>(i)] = (i % 97) * 3.75 - 150.0;
  return values;
}

// The built-ins this file calls by index, registered once.
struct Registered {
  int32_t abs, pointDirection, random, irandom, max, choose;
  Registered() {
    abs = Register("abs", F_Abs, 1);
    pointDirection = Register("point_direction", F_PointDirection, 4);
    random = Register("random", F_Random, 1);
    irandom = Register("irandom", F_IRandom, 1);
    max = Register("max", F_Max, -1);
    choose = Register("choose", F_Choose, -1);
  }
  static int32_t Register(const char* name, BuiltinFunction fn, int32_t argc) {
    Builtin_Register(name, fn, argc);
    return Builtin_Count() - 1;
  }
};
const Registered& Builtins() {
  static const Registered registered;
  return registered;
}

// Compiled functions always run with their self as the array owner.
struct OwnerSetUp {
  OwnerSetUp() { ArrayOwner_Set(1); }
} g_ownerSetUp;

using zqbench::Number;

double CallBuiltin(int32_t index, int argc, RValue** args) {
  RValue result = Number(0);
  Builtin_CallByIndex(nullptr, nullptr, result, argc, index, args);
  return result.val;
}

// WELL512 written inline, as plain code would keep it.
struct PlainWell {
  uint32_t s[16];
  uint32_t i = 0;
  PlainWell() {
    uint32_t v = 1;
    for (uint32_t& w : s) w = v = (v * 214013u + 2531011u) >> 16;
  }
  uint32_t Next() {
    uint32_t a = s[i], c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[i];
  }
};

// --- abs ---------------------------------------------------------------------------------------------

void BM_Abs_Builtin(benchmark::State& state) {
  const auto in = Inputs();
  const int32_t index = Builtins().abs;
  for (auto _ : state) {
    double sum = 0;
    for (double x : in) {
      RValue arg = Number(x);
      RValue* args[] = {&arg};
      sum += CallBuiltin(index, 1, args);
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Abs_FastPath(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (double x : in) sum += Math_Abs(x);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Abs_Plain(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (double x : in) sum += std::fabs(x);
    benchmark::DoNotOptimize(sum);
  }
}

// --- point_direction ------------------------------------------------------------------------------

float PlainDirection(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
  const float t = std::atan2(dy, dx) * 180.0f / 3.1415927f;
  return t <= 0.0f ? -t : 360.0f - t;
}

void BM_PointDirection_Builtin(benchmark::State& state) {
  const auto in = Inputs();
  const int32_t index = Builtins().pointDirection;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 1 < kBatch; ++i) {
      RValue a[4] = {Number(0), Number(0), Number(in[i]), Number(in[i + 1])};
      RValue* args[] = {&a[0], &a[1], &a[2], &a[3]};
      sum += CallBuiltin(index, 4, args);
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_PointDirection_FastPath(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 1 < kBatch; ++i)
      sum += Math_PointDirection(0, 0, static_cast<float>(in[i]), static_cast<float>(in[i + 1]));
    benchmark::DoNotOptimize(sum);
  }
}
void BM_PointDirection_Plain(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 1 < kBatch; ++i)
      sum += PlainDirection(0, 0, static_cast<float>(in[i]), static_cast<float>(in[i + 1]));
    benchmark::DoNotOptimize(sum);
  }
}

// --- random / irandom ------------------------------------------------------------------------------

void BM_Random_Builtin(benchmark::State& state) {
  const int32_t index = Builtins().random;
  RValue arg = Number(10);
  RValue* args[] = {&arg};
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += CallBuiltin(index, 1, args);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Random_FastPath(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += Math_Random(10);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Random_Plain(benchmark::State& state) {
  PlainWell g;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += g.Next() * (1.0 / 4294967296.0) * 10;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_IRandom_Builtin(benchmark::State& state) {
  const int32_t index = Builtins().irandom;
  RValue arg = Number(100);
  RValue* args[] = {&arg};
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += CallBuiltin(index, 1, args);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_IRandom_FastPath(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += Math_IRandom(100);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_IRandom_Plain(benchmark::State& state) {
  PlainWell g;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) {
      const uint64_t lo = g.Next(), hi = g.Next();
      sum += static_cast<double>((((hi << 32) | lo) & 0x7fffffffffffffffull) % 101);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// --- max and choose over four values ---------------------------------------------------------------

void BM_Max4_Builtin(benchmark::State& state) {
  const auto in = Inputs();
  const int32_t index = Builtins().max;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 3 < kBatch; i += 4) {
      RValue a[4] = {Number(in[i]), Number(in[i + 1]), Number(in[i + 2]), Number(in[i + 3])};
      RValue* args[] = {&a[0], &a[1], &a[2], &a[3]};
      sum += CallBuiltin(index, 4, args);
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Max4_FastPath(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 3 < kBatch; i += 4) {
      RValue a[4] = {Number(in[i]), Number(in[i + 1]), Number(in[i + 2]), Number(in[i + 3])};
      RValue* args[] = {&a[0], &a[1], &a[2], &a[3]};
      RValue result = Number(0);
      sum += Math_Max(&result, 4, args)->val;
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Max4_Plain(benchmark::State& state) {
  const auto in = Inputs();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i + 3 < kBatch; i += 4) sum += std::max({in[i], in[i + 1], in[i + 2], in[i + 3]});
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Choose4_Builtin(benchmark::State& state) {
  const int32_t index = Builtins().choose;
  RValue a[4] = {Number(1), Number(2), Number(3), Number(4)};
  RValue* args[] = {&a[0], &a[1], &a[2], &a[3]};
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += CallBuiltin(index, 4, args);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Choose4_FastPath(benchmark::State& state) {
  RValue a[4] = {Number(1), Number(2), Number(3), Number(4)};
  RValue* args[] = {&a[0], &a[1], &a[2], &a[3]};
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) {
      RValue result = Number(0);
      sum += Math_Choose(&result, 4, args)->val;
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Choose4_Plain(benchmark::State& state) {
  PlainWell g;
  const double a[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += a[g.Next() % 4];
    benchmark::DoNotOptimize(sum);
  }
}

// --- arrays and bytes ---------------------------------------------------------------------------------

RValue NewArray(int32_t length) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = KIND_ARRAY;
  v.arr = Array_Create();
  Array_Resize(v.arr, length);
  for (int32_t i = 0; i < length; ++i) v.arr->elements[i] = Number(i);
  return v;
}

void BM_ArrayGet_FastPath(benchmark::State& state) {
  RValue array = NewArray(kBatch);
  for (auto _ : state) {
    double sum = 0;
    RValue result = Number(0);
    for (int32_t i = 0; i < kBatch; ++i) sum += Array_Get(&result, &array, i, false)->val;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_ArrayGet_Plain(benchmark::State& state) {
  std::vector<double> array(kBatch);
  for (int i = 0; i < kBatch; ++i) array[static_cast<size_t>(i)] = i;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += array[static_cast<size_t>(i)];
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ArraySet_FastPath(benchmark::State& state) {
  RValue array = NewArray(kBatch);
  for (auto _ : state) {
    for (int32_t i = 0; i < kBatch; ++i) {
      const RValue value = Number(i * 0.5);
      Array_Set(&array, i, &value);
    }
    benchmark::DoNotOptimize(array.arr->elements[kBatch - 1].val);
  }
}
void BM_ArraySet_Plain(benchmark::State& state) {
  std::vector<double> array(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) array[static_cast<size_t>(i)] = i * 0.5;
    benchmark::DoNotOptimize(array.data());
    benchmark::ClobberMemory();
  }
}

void BM_ArraySet2D_FastPath(benchmark::State& state) {
  RValue array = NewArray(32);
  for (auto _ : state) {
    for (int32_t i = 0; i < kBatch; ++i) {
      const RValue value = Number(i);
      Array_Set2D(&array, i & 31, i >> 5, &value);
    }
    benchmark::DoNotOptimize(array.arr->elements[31].arr->elements[31].val);
  }
}
void BM_ArraySet2D_Plain(benchmark::State& state) {
  std::vector<std::vector<double>> array(32, std::vector<double>(32));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) array[static_cast<size_t>(i & 31)][static_cast<size_t>(i >> 5)] = i;
    benchmark::DoNotOptimize(array[31].data());
    benchmark::ClobberMemory();
  }
}

void BM_StringByteAt_FastPath(benchmark::State& state) {
  const std::string text(64, 'q');
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < kBatch; ++i) sum += String_ByteAt(text.c_str(), (i & 63) + 1);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_StringByteAt_Plain(benchmark::State& state) {
  const std::string text(64, 'q');
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kBatch; ++i) sum += static_cast<unsigned char>(text[static_cast<size_t>(i & 63)]);
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(BM_Abs_Builtin);
BENCHMARK(BM_Abs_FastPath);
BENCHMARK(BM_Abs_Plain);
BENCHMARK(BM_PointDirection_Builtin);
BENCHMARK(BM_PointDirection_FastPath);
BENCHMARK(BM_PointDirection_Plain);
BENCHMARK(BM_Random_Builtin);
BENCHMARK(BM_Random_FastPath);
BENCHMARK(BM_Random_Plain);
BENCHMARK(BM_IRandom_Builtin);
BENCHMARK(BM_IRandom_FastPath);
BENCHMARK(BM_IRandom_Plain);
BENCHMARK(BM_Max4_Builtin);
BENCHMARK(BM_Max4_FastPath);
BENCHMARK(BM_Max4_Plain);
BENCHMARK(BM_Choose4_Builtin);
BENCHMARK(BM_Choose4_FastPath);
BENCHMARK(BM_Choose4_Plain);
BENCHMARK(BM_ArrayGet_FastPath);
BENCHMARK(BM_ArrayGet_Plain);
BENCHMARK(BM_ArraySet_FastPath);
BENCHMARK(BM_ArraySet_Plain);
BENCHMARK(BM_ArraySet2D_FastPath);
BENCHMARK(BM_ArraySet2D_Plain);
BENCHMARK(BM_StringByteAt_FastPath);
BENCHMARK(BM_StringByteAt_Plain);
