// The random built-ins over the runner's one generator, and the reseeding
// that the rollback layer can lock.
#include <cmath>

#include "runner/core/random.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/math/math_support.h"

using zqmath::FixedArgs;
using zqmath::SetReal;

bool RandomSeedReadOnly = false;

namespace {

// Wrapping 64-bit arithmetic: the bounds scripts pass may sit at the ends of
// the range, where the plain operators would overflow.
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The read-only report returns when errors are not thrown at that moment;
// the reseed then still happens.
void CheckSeedWritable() {
  if (RandomSeedReadOnly) Error_Report("The random number seed is set to be read-only");
}

}  // namespace

int64_t Random_Int64(int64_t m) {
  if (m == 0) return 0;
  const uint64_t lo = Random_Next();
  const uint64_t hi = Random_Next();
  const uint64_t r = ((hi << 32) | lo) & 0x7fffffffffffffffull;
  // |m| as unsigned: INT64_MIN has no positive int64.
  const uint64_t span = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  const uint64_t drawn = r % span;  // below 2^63, so its negation fits
  return m < 0 ? static_cast<int64_t>(0 - drawn) : static_cast<int64_t>(drawn);
}

int64_t Random_Int64Range(int64_t a, int64_t b) {
  const int64_t d = WrapSub(b, a);
  const int64_t distance = d < 0 ? WrapSub(0, d) : d;
  return WrapAdd(Random_Int64(WrapAdd(distance, 1)), a < b ? a : b);
}

int32_t Random_ChooseIndex(int32_t count) {
  const uint32_t drawn = Random_Int(count);
  // The draw passes through a float, which can round up past the last index.
  const float k = std::floor(static_cast<float>(drawn));
  int32_t index = k >= -2147483648.0f && k < 2147483648.0f ? static_cast<int32_t>(k) : INT32_MIN;
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;  // never outside the arguments
  return index;
}

ZQ_BUILTIN(F_Random) {
  FixedArgs<1> a(args, argc);
  const double x = Arg_GetReal(a.get(), 0);
  SetReal(result, Random_Float(1.0) * x);
}

ZQ_BUILTIN(F_RandomRange) {
  FixedArgs<2> a(args, argc);
  const double lo = Arg_GetReal(a.get(), 0);
  const double hi = Arg_GetReal(a.get(), 1);
  const double span = hi > lo ? hi - lo : lo - hi;
  const double base = hi > lo ? lo : hi;
  SetReal(result, Random_Float(1.0) * span + base);
}

ZQ_BUILTIN(F_IRandom) {
  FixedArgs<1> a(args, argc);
  const int64_t n = Arg_GetInt64(a.get(), 0);
  // One past n, away from zero, so n itself can be drawn.
  SetReal(result, static_cast<double>(Random_Int64(n >= 0 ? WrapAdd(n, 1) : WrapSub(n, 1))));
}

ZQ_BUILTIN(F_IRandomRange) {
  FixedArgs<2> a(args, argc);
  const int64_t lo = Arg_GetInt64(a.get(), 0);
  const int64_t hi = Arg_GetInt64(a.get(), 1);
  SetReal(result, static_cast<double>(Random_Int64Range(lo, hi)));
}

ZQ_BUILTIN(F_Choose) {
  if (argc <= 0) {
    SetReal(result, 0.0);  // nothing drawn
    return;
  }
  RValue_Assign(result, &args[Random_ChooseIndex(argc)]);
}

ZQ_BUILTIN(F_RandomSetSeed) {
  FixedArgs<1> a(args, argc);
  CheckSeedWritable();
  SetReal(result, 0.0);
  Random_SetSeed(Arg_GetUInt32(a.get(), 0));
}

ZQ_BUILTIN(F_RandomGetSeed) {
  SetReal(result, static_cast<double>(RandomSeed));
}

ZQ_BUILTIN(F_Randomize) {
  CheckSeedWritable();
  const int64_t t = WrapAdd(Timing_Microseconds(), StartCounter.load(std::memory_order_relaxed));
  // Mixed in 32 bits from the low words of the arithmetic shifts of t.
  const auto low = [](int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); };
  const uint32_t seed = (low(t >> 32) + low(t)) ^ (low(t >> 16) & 0xFFFFu) ^ low(static_cast<int64_t>(static_cast<uint64_t>(t) << 16));
  Random_SetSeed(seed);
  SetReal(result, static_cast<double>(seed));
}
