// Seeded random generators: a one-element array holding a MINSTD state, drawn
// from in place, so peers and frames that share a seed draw the same numbers.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(floor);
ZQ_FUNC(irandom_range);
ZQ_VAR(rng_create);
ZQ_VAR(rng_double);
ZQ_VAR(rng_float);
ZQ_VAR(rng_int);
ZQ_VAR(rng_random_seed);

using zq::Arg;
using zq::Return;
using zq::Value;

constexpr double RNG_MULTIPLIER = 48271;
constexpr double RNG_MODULUS = 2147483647;  // 2^31 - 1
constexpr double RNG_SEED_MIN = 1;
constexpr double RNG_SEED_MAX = 2147483646;

// The state times the multiplier, modulo the modulus, stored back into the
// caller's array; the new state.
static Value rng_advance(const RValue& rng) {
  Value v = zq::Element(rng, 0) * RNG_MULTIPLIER;
  v = v % RNG_MODULUS;
  zq::SetElementInPlace(rng, 0, v);
  return v;
}

ZQ_SCRIPT(rng_create) {
  Value seed = Arg(argc, argv, 0);
  if (seed.IsUndefined()) seed = zq::Call(zqf_irandom_range, self, other, RNG_SEED_MIN, RNG_SEED_MAX);
  Value rng = Value::NewArray();
  zq::SetElement(rng, 0, seed);
  return Return(result, rng);
}

ZQ_SCRIPT(rng_random_seed) {
  return Return(result, zq::Call(zqf_irandom_range, self, other, RNG_SEED_MIN, RNG_SEED_MAX));
}

ZQ_SCRIPT(rng_int) {
  const RValue& rng = Arg(argc, argv, 0);
  Value min = Arg(argc, argv, 1);
  Value max = Arg(argc, argv, 2);
  Value v = rng_advance(rng);
  Value d = Value(RNG_MODULUS) / ((max + 1) - min);
  return Return(result, zq::Call(zqf_floor, self, other, v / d + min));
}

ZQ_SCRIPT(rng_float) {
  Value r = zq::CallScript(fkl_Script_rng_int, self, other, Arg(argc, argv, 0), 0, RNG_MODULUS);
  return Return(result, r / RNG_MODULUS);
}

ZQ_SCRIPT(rng_double) {
  const RValue& rng = Arg(argc, argv, 0);
  Value min = Arg(argc, argv, 1);
  Value max = Arg(argc, argv, 2);
  Value v = rng_advance(rng);
  Value d = Value(RNG_MODULUS) / (max - min);
  return Return(result, v / d + min);
}

// The top-level code of the three assets: each binds its functions by name.
ZQ_GLOBAL_SCRIPT(rng_create) {
  zq::BindGlobalFunction(zqv_rng_create, fkl_Script_rng_create);
  zq::BindGlobalFunction(zqv_rng_random_seed, fkl_Script_rng_random_seed);
  return result;
}
ZQ_GLOBAL_SCRIPT(rng_int) {
  zq::BindGlobalFunction(zqv_rng_int, fkl_Script_rng_int);
  zq::BindGlobalFunction(zqv_rng_float, fkl_Script_rng_float);
  return result;
}
ZQ_GLOBAL_SCRIPT(rng_double) {
  zq::BindGlobalFunction(zqv_rng_double, fkl_Script_rng_double);
  return result;
}
