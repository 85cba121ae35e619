// Sequential typed reads and writes of a buffer, for every fixed-size type,
// against plain memcpy of the same bytes into (and out of) a variable of the
// type. The read levels: the buffer_read built-in called as compiled code
// calls it, the buffer's own Read, and memcpy. The memcpy reader copies one
// value of sizeof(T) bytes per item, as the buffer does, never the block in
// one go; every reader widens each value to a double and adds it to a
// checksum that is checked, so no variant can skip its work, and the buffer
// levels take the result as a consumer that knows the three result kinds of
// reads does (int32, int64, number). The plain writer converts the number
// to the type and stores it, one value per item, as a scalar loop (the value
// is made opaque on every item, so neither the conversion is hoisted nor the
// stores merged into wide ones).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/stdlib_bench_support.h"

namespace {

constexpr int32_t kValues = 4096;

struct Indices {
  int32_t read, write, seek;
};

int32_t IndexOf(const char* name) {
  int32_t index = -1;
  Function_FindByName(name, &index);
  return index;
}

const Indices& Runtime() {
  static const Indices indices = [] {
    zqbench::StartLoadedRuntime();
    Register_BufferFunctions();
    return Indices{IndexOf("buffer_read"), IndexOf("buffer_write"), IndexOf("buffer_seek")};
  }();
  return indices;
}

using zqbench::Number;

// A fixed buffer of kValues values of the type, filled with small numbers
// that every type holds exactly (bool: 0 and 1).
int32_t FilledBuffer(int32_t type) {
  const int32_t width = Buffer_TypeSize(type);
  const int32_t handle = Buffer_New(kValues * width, buffer_fixed, width);
  IBuffer* buffer = Buffer_FromIndex(handle);
  for (int32_t i = 0; i < kValues; ++i) {
    RValue v = Number(type == buffer_bool ? (i & 1) : (i % 100));
    buffer->Write(type, &v);
  }
  buffer->Seek(buffer_seek_start, 0);
  return handle;
}

double ExpectedSum(int32_t type) {
  double sum = 0;
  for (int32_t i = 0; i < kValues; ++i) sum += type == buffer_bool ? (i & 1) : (i % 100);
  return sum;
}

// What a plain C++ reader does: memcpy each value out and widen it.
template <typename T>
double SumByMemcpy(const uint8_t* data) {
  double sum = 0;
  for (int32_t i = 0; i < kValues; ++i) {
    T v;
    std::memcpy(&v, data + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    sum += static_cast<double>(v);
  }
  return sum;
}

double SumHalves(const uint8_t* data) {
  double sum = 0;
  for (int32_t i = 0; i < kValues; ++i) {
    uint16_t h;
    std::memcpy(&h, data + static_cast<size_t>(i) * 2, 2);
    sum += Half_ToFloat(h);
  }
  return sum;
}

double SumByMemcpyOf(int32_t type, const uint8_t* data) {
  switch (type) {
    case buffer_u8: return SumByMemcpy<uint8_t>(data);
    case buffer_s8: return SumByMemcpy<int8_t>(data);
    case buffer_u16: return SumByMemcpy<uint16_t>(data);
    case buffer_s16: return SumByMemcpy<int16_t>(data);
    case buffer_u32: return SumByMemcpy<uint32_t>(data);
    case buffer_s32: return SumByMemcpy<int32_t>(data);
    case buffer_f16: return SumHalves(data);
    case buffer_f32: return SumByMemcpy<float>(data);
    case buffer_f64: return SumByMemcpy<double>(data);
    case buffer_bool: return SumByMemcpy<uint8_t>(data);
    case buffer_u64: return SumByMemcpy<uint64_t>(data);
    default: return 0;
  }
}

void Check(benchmark::State& state, double sum, int32_t type) {
  if (sum != ExpectedSum(type)) state.SkipWithError("wrong checksum");
  benchmark::DoNotOptimize(sum);
}

void Finish(benchmark::State& state, int32_t type) {
  state.SetItemsProcessed(state.iterations() * kValues);
  state.SetBytesProcessed(state.iterations() * kValues * Buffer_TypeSize(type));
}

// The value of a read result as a consumer that knows the result kinds of
// reads (number, int32, int64) takes it.
inline double Widen(const RValue& r) {
  switch (r.Kind()) {
    case KIND_INT32: return r.v32;
    case KIND_INT64: return static_cast<double>(r.v64);
    default: return r.val;
  }
}

void BM_Read_Builtin(benchmark::State& state) {
  const Indices& idx = Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  RValue h = Number(handle), t = Number(type), zero = Number(0);
  for (auto _ : state) {
    RValue seekArgs[3] = {h, zero, zero};
    RValue* seekPointers[3] = {&seekArgs[0], &seekArgs[1], &seekArgs[2]};
    RValue ignored = Number(0);
    Builtin_CallByIndex(nullptr, nullptr, ignored, 3, idx.seek, seekPointers);
    RValue* args[2] = {&h, &t};
    double sum = 0;
    for (int32_t i = 0; i < kValues; ++i) {
      RValue r = Number(0);
      Builtin_CallByIndex(nullptr, nullptr, r, 2, idx.read, args);
      sum += Widen(r);
    }
    Check(state, sum, type);
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

// The built-in's own work: its function called directly, as the call
// routine calls it, without the routine's argument images and bookkeeping.
void BM_Read_BuiltinBody(benchmark::State& state) {
  const Indices& idx = Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  IBuffer* buffer = Buffer_FromIndex(handle);
  const BuiltinFunction read = Builtin_Entry(idx.read)->function;
  RValue args[2] = {Number(handle), Number(type)};
  for (auto _ : state) {
    buffer->Seek(buffer_seek_start, 0);
    double sum = 0;
    for (int32_t i = 0; i < kValues; ++i) {
      RValue r = Number(0);
      read(&r, nullptr, nullptr, 2, args);
      sum += Widen(r);
    }
    Check(state, sum, type);
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

void BM_Read_Method(benchmark::State& state) {
  Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  IBuffer* buffer = Buffer_FromIndex(handle);
  for (auto _ : state) {
    buffer->Seek(buffer_seek_start, 0);
    double sum = 0;
    for (int32_t i = 0; i < kValues; ++i) {
      RValue r = Number(0);
      buffer->Read(type, &r);
      sum += Widen(r);
    }
    Check(state, sum, type);
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

void BM_Read_Memcpy(benchmark::State& state) {
  Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  const uint8_t* data = Buffer_FromIndex(handle)->m_pData;
  for (auto _ : state) {
    benchmark::DoNotOptimize(data);
    Check(state, SumByMemcpyOf(type, data), type);
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

void BM_Write_Builtin(benchmark::State& state) {
  const Indices& idx = Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  RValue h = Number(handle), t = Number(type), zero = Number(0);
  RValue value = Number(1);
  for (auto _ : state) {
    RValue seekArgs[3] = {h, zero, zero};
    RValue* seekPointers[3] = {&seekArgs[0], &seekArgs[1], &seekArgs[2]};
    RValue ignored = Number(0);
    Builtin_CallByIndex(nullptr, nullptr, ignored, 3, idx.seek, seekPointers);
    RValue* args[3] = {&h, &t, &value};
    double failures = 0;
    for (int32_t i = 0; i < kValues; ++i) {
      RValue r = Number(0);
      Builtin_CallByIndex(nullptr, nullptr, r, 3, idx.write, args);
      failures += r.val;
    }
    if (failures != 0) state.SkipWithError("a write failed");
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

void BM_Write_Method(benchmark::State& state) {
  Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  IBuffer* buffer = Buffer_FromIndex(handle);
  RValue value = Number(1);
  for (auto _ : state) {
    buffer->Seek(buffer_seek_start, 0);
    int32_t failures = 0;
    for (int32_t i = 0; i < kValues; ++i) failures += buffer->Write(type, &value);
    if (failures != 0) state.SkipWithError("a write failed");
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

template <typename T>
void StoreAll(uint8_t* data, double value) {
  for (int32_t i = 0; i < kValues; ++i) {
    benchmark::DoNotOptimize(value);
    const T v = static_cast<T>(value);
    std::memcpy(data + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
  }
}

void StoreHalves(uint8_t* data, double value) {
  for (int32_t i = 0; i < kValues; ++i) {
    benchmark::DoNotOptimize(value);
    const uint16_t h = Float_ToHalf(value);
    std::memcpy(data + static_cast<size_t>(i) * 2, &h, 2);
  }
}

void BM_Write_Store(benchmark::State& state) {
  Runtime();
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t handle = FilledBuffer(type);
  uint8_t* data = Buffer_FromIndex(handle)->m_pData;
  double value = 1;
  for (auto _ : state) {
    switch (type) {
      case buffer_u8: case buffer_bool: StoreAll<uint8_t>(data, value); break;
      case buffer_s8: StoreAll<int8_t>(data, value); break;
      case buffer_u16: StoreAll<uint16_t>(data, value); break;
      case buffer_s16: StoreAll<int16_t>(data, value); break;
      case buffer_u32: StoreAll<uint32_t>(data, value); break;
      case buffer_s32: StoreAll<int32_t>(data, value); break;
      case buffer_f16: StoreHalves(data, value); break;
      case buffer_f32: StoreAll<float>(data, value); break;
      case buffer_f64: StoreAll<double>(data, value); break;
      default: StoreAll<uint64_t>(data, value); break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, type);
  Buffer_Destroy(handle);
}

void FixedTypes(benchmark::internal::Benchmark* b) {
  for (int32_t type : {buffer_u8, buffer_s8, buffer_u16, buffer_s16, buffer_u32, buffer_s32, buffer_f16, buffer_f32,
                       buffer_f64, buffer_bool, buffer_u64})
    b->Arg(type);
}

BENCHMARK(BM_Read_Builtin)->Apply(FixedTypes);
BENCHMARK(BM_Read_BuiltinBody)->Apply(FixedTypes);
BENCHMARK(BM_Read_Method)->Apply(FixedTypes);
BENCHMARK(BM_Read_Memcpy)->Apply(FixedTypes);
BENCHMARK(BM_Write_Builtin)->Apply(FixedTypes);
BENCHMARK(BM_Write_Method)->Apply(FixedTypes);
BENCHMARK(BM_Write_Store)->Apply(FixedTypes);

}  // namespace
