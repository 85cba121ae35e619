#include "runner/core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// WELL512 written out again from its published definition, kept apart from
// the runner's code on purpose: a plain struct, a running index and the
// steps in the order the definition gives them.
struct ReferenceWell512 {
  uint32_t state[16];
  unsigned index = 0;

  explicit ReferenceWell512(uint32_t seed) {
    uint32_t v = seed;
    for (int k = 0; k < 16; ++k) {
      v = static_cast<uint32_t>(static_cast<uint64_t>(v) * 214013u + 2531011u) >> 16;
      state[k] = v;
    }
  }

  uint32_t Next() {
    uint32_t a = state[index];
    uint32_t c = state[(index + 13) % 16];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = state[(index + 9) % 16];
    c = c ^ (c >> 11);
    a = b ^ c;
    state[index] = a;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    index = (index + 15) % 16;
    a = state[index];
    state[index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return state[index];
  }
};

std::vector<uint32_t> Draw(int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Random_Next());
  return out;
}

uint32_t g_fixedValue = 0;
uint32_t FixedSource() { return g_fixedValue; }

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { Random_SaveState(&saved_); }
  void TearDown() override {
    Random_SetSource(nullptr);
    Random_RestoreState(&saved_);
  }

 private:
  RandomState saved_{};
};

TEST_F(RandomTest, SeedingFillsTheWordsByTheCongruentialStep) {
  EXPECT_EQ(Random_SetSeed(0), 0u);
  RandomState state;
  Random_SaveState(&state);
  // (0 * 214013 + 2531011) >> 16 = 38; (38 * 214013 + 2531011) >> 16 = 162.
  EXPECT_EQ(state.words[0], 38u);
  EXPECT_EQ(state.words[1], 162u);
  EXPECT_EQ(state.index, 0u);
  EXPECT_EQ(state.seed, 0);
  EXPECT_EQ(RandomSeed, 0u);

  EXPECT_EQ(Random_SetSeed(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(RandomSeed, 0xFFFFFFFFu);
}

TEST_F(RandomTest, RecordedSeriesOfKnownSeeds) {
  const struct {
    uint32_t seed;
    uint32_t first[5];
  } recorded[] = {
      {0, {0xCF0C5FECu, 0xE6E40FCEu, 0x4D8D590Eu, 0xEE447205u, 0x8CA676E8u}},
      {12345, {0x9F2E1BC8u, 0xEA6D9B00u, 0x3610B680u, 0x57740F7Fu, 0x855F164Bu}},
  };
  for (const auto& r : recorded) {
    SCOPED_TRACE(r.seed);
    Random_SetSeed(r.seed);
    for (uint32_t expected : r.first) EXPECT_EQ(Random_Next(), expected);
  }
}

TEST_F(RandomTest, MatchesAnIndependentImplementationOverLongRuns) {
  for (uint32_t seed : {0u, 1u, 42u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    ReferenceWell512 reference(seed);
    Random_SetSeed(seed);
    // Several laps of the 16-word ring, so that every index wraps.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Random_Next(), reference.Next()) << "draw " << i;
  }
}

TEST_F(RandomTest, SameSeedSameSeriesAndReseedingRestarts) {
  Random_SetSeed(777);
  std::vector<uint32_t> first = Draw(50);
  Random_SetSeed(778);
  EXPECT_NE(Draw(50), first);
  Random_SetSeed(777);
  EXPECT_EQ(Draw(50), first);
}

TEST_F(RandomTest, RestoredStateResumesTheSeries) {
  Random_SetSeed(2024);
  Draw(7);  // mid-ring, so the index is saved too
  RandomState state;
  Random_SaveState(&state);
  std::vector<uint32_t> ten = Draw(10);
  Random_SetSeed(99);
  Draw(3);
  Random_RestoreState(&state);
  EXPECT_EQ(Draw(10), ten);
  EXPECT_EQ(RandomSeed, 2024u) << "the seed comes back with the state";
}

TEST_F(RandomTest, IntAndFloatStayInTheirRanges) {
  Random_SetSeed(5);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_LT(Random_Int(6), 6u);
    double f = Random_Float(1.0);
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
    double g = Random_Float(2.5);
    EXPECT_GE(g, 0.0);
    EXPECT_LT(g, 2.5);
  }

  // A negative bound behaves as its magnitude: the same draws, the same results.
  RandomState state;
  Random_SaveState(&state);
  std::vector<uint32_t> positive, negative;
  for (int i = 0; i < 20; ++i) positive.push_back(Random_Int(6));
  Random_RestoreState(&state);
  for (int i = 0; i < 20; ++i) negative.push_back(Random_Int(-6));
  EXPECT_EQ(negative, positive);
}

TEST_F(RandomTest, ExtremeDrawsAtTheEdgesOfTheRanges) {
  Random_SetSource(FixedSource);
  g_fixedValue = 0xFFFFFFFFu;
  EXPECT_LT(Random_Float(1.0), 1.0) << "the largest draw stays below 1";
  EXPECT_DOUBLE_EQ(Random_Float(1.0), 4294967295.0 / 4294967296.0);
  EXPECT_DOUBLE_EQ(Random_Float(10.0), 10.0 * 4294967295.0 / 4294967296.0);
  EXPECT_EQ(Random_Int(6), 4294967295u % 6u);
  EXPECT_EQ(Random_Int(INT_MIN), 0x7FFFFFFFu) << "|INT_MIN| is 2^31 as an unsigned bound";
  EXPECT_EQ(Random_Int(0), 0u);
  g_fixedValue = 0;
  EXPECT_EQ(Random_Float(3.0), 0.0);
  EXPECT_EQ(Random_Int(-1), 0u);
}

TEST_F(RandomTest, InjectedSourceLeavesTheGeneratorAlone) {
  Random_SetSeed(31);
  Random_SetSource(FixedSource);
  g_fixedValue = 1234;
  EXPECT_EQ(Random_Next(), 1234u);
  Random_SetSource(nullptr);
  ReferenceWell512 reference(31);
  EXPECT_EQ(Random_Next(), reference.Next());
}

}  // namespace
