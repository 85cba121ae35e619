// The seeded generators on their known MINSTD sequence, drawn in place in
// the caller's array, with the degenerate states and bounds and the errors.
#include <gtest/gtest.h>

#include "game/core/util/util_scripts.h"
#include "runner/script/test_support.h"
#include "game/core/util/runner_started.h"

using zq::Value;

namespace {

struct SeededRandom : RunnerStarted {
  static Value Create(const Value& seed) { return zq::CallScript(fkl_Script_rng_create, nullptr, nullptr, seed); }
  static double State(const Value& rng) { return zq::Element(rng, 0).Real(); }
  static double Int(const Value& rng, double min, double max) {
    return zq::CallScript(fkl_Script_rng_int, nullptr, nullptr, rng, min, max).Real();
  }
};

TEST_F(SeededRandom, SeedOneFollowsTheMinimalStandardSequence) {
  Value rng = Create(1);
  const double states[] = {48271, 182605794, 1291394886, 1914720637, 2078669041};
  const double draws[] = {0, 0, 6, 8, 9};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Int(rng, 0, 9), draws[i]) << "draw " << i;
    EXPECT_EQ(State(rng), states[i]) << "the caller's array holds the new state after draw " << i;
  }
}

TEST_F(SeededRandom, FloatAndDoubleDraws) {
  struct Case {
    const char* what;
    double state;
    bool isFloat;
    double min, max;
    double expected;
    double nextState;
  } cases[] = {
      {"first float from seed 1", 1, true, 0, 0, 48271.0 / 2147483647.0, 48271},
      {"the highest state gives exactly 1", 247665088, true, 0, 0, 1.0, 2147483646},
      {"double between 0 and 1", 1291394886, false, 0, 1, 1914720637.0 / 2147483647.0, 1914720637},
      {"double with equal bounds gives the bound", 1, false, 2, 2, 2, 48271},
  };
  for (const Case& c : cases) {
    Value rng = Create(c.state);
    Value r = c.isFloat ? zq::CallScript(fkl_Script_rng_float, nullptr, nullptr, rng)
                        : zq::CallScript(fkl_Script_rng_double, nullptr, nullptr, rng, c.min, c.max);
    EXPECT_DOUBLE_EQ(r.Real(), c.expected) << c.what;
    EXPECT_EQ(State(rng), c.nextState) << c.what;
  }
}

TEST_F(SeededRandom, DegenerateBoundsAndStates) {
  Value rng = Create(1);
  EXPECT_EQ(Int(rng, 3, 3), 3);
  EXPECT_EQ(State(rng), 48271) << "still advances";
  EXPECT_EQ(Int(rng, 5, 4), 5) << "a zero span divides to infinity: floor(min)";
  Value stuck = Create(0);
  EXPECT_EQ(Int(stuck, 5, 9), 5);
  EXPECT_EQ(zq::CallScript(fkl_Script_rng_float, nullptr, nullptr, stuck).Real(), 0.0);
  EXPECT_EQ(State(stuck), 0.0);
  Value negative = Create(-1);
  EXPECT_LT(Int(negative, 0, 9), 0) << "the remainder keeps the sign";
}

TEST_F(SeededRandom, MissingSeedIsDrawnInRange) {
  for (Value rng : {zq::CallScript(fkl_Script_rng_create, nullptr, nullptr),
                    Create(Value()), zq::CallScript(fkl_Script_rng_random_seed, nullptr, nullptr)}) {
    const double seed = rng.IsArray() ? State(rng) : rng.Real();
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 2147483646);
    EXPECT_EQ(seed, static_cast<double>(static_cast<int64_t>(seed)));
  }
}

TEST_F(SeededRandom, DrawsAdvanceTheSharedArrayNotACopy) {
  // An array another owner made and that has more than one holder: a plain
  // write would copy it.
  const int64_t saved = ArrayOwner_Save();
  ArrayOwner_Set(12345);
  Value rng = Create(1);
  ArrayOwner_Restore(saved);
  Value alias = rng;
  Int(alias, 0, 9);
  EXPECT_EQ(State(rng), 48271);
  EXPECT_EQ(rng.arr, alias.arr);
}

TEST_F(SeededRandom, StatesThatAreNoGeneratorAreIndexErrors) {
  EXPECT_EQ(zqtest::ExpectScriptError([] { Int(Value(7), 0, 9); }), "trying to index variable that is not an array");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Int(Value::NewArray(), 0, 9); }),
            "index out of bounds request 0 maximum size is 0");
}

}  // namespace
