// The random built-ins: a seeded series is reproducible and matches the
// generator's definition; reseeding honours the rollback lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "math_test_support.h"

namespace {

using mathtest::Call;
using mathtest::CallError;
using mathtest::I64;
using mathtest::Num;
using mathtest::Str;
using mathtest::Val;

// WELL512 as published, with the runner's seeding, written out here so the
// built-ins are checked against the definition rather than against
// themselves.
class ReferenceGenerator {
 public:
  explicit ReferenceGenerator(uint32_t seed) {
    uint32_t v = seed;
    for (uint32_t& word : state_) {
      v = (v * 214013u + 2531011u) >> 16;
      word = v;
    }
  }
  uint32_t Next() {
    uint32_t a = state_[index_];
    uint32_t c = state_[(index_ + 13) % 16];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = state_[(index_ + 9) % 16];
    c ^= c >> 11;
    a = state_[index_] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    index_ = (index_ + 15) % 16;
    a = state_[index_];
    state_[index_] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return state_[index_];
  }
  double Unit() { return Next() / 4294967296.0; }
  // The 63-bit draw reduced into [0, m) or (m, 0]; m away from the int64 ends.
  int64_t Int64(int64_t m) {
    const uint64_t lo = Next();
    const uint64_t hi = Next();
    const int64_t r = static_cast<int64_t>(((hi << 32) | lo) & 0x7fffffffffffffffull);
    return m > 0 ? r % m : -(r % -m);
  }

 private:
  uint32_t state_[16];
  uint32_t index_ = 0;
};

using RandomBuiltinsTest = MathFamilyFixture;

// One series of mixed draws, as the built-ins give it.
std::vector<double> DrawSeries() {
  const Val a = Str("a"), b = Str("b"), c = Str("c");
  std::vector<double> series;
  for (int round = 0; round < 20; ++round) {
    series.push_back(Call("random", Num(10)).Real());
    series.push_back(Call("irandom", Num(6)).Real());
    const Val chosen = Call("choose", a, b, c);
    series.push_back(chosen.Text()[0] - 'a');
    series.push_back(Call("random_range", Num(5), Num(2)).Real());
    series.push_back(Call("irandom_range", Num(3), Num(-3)).Real());
    series.push_back(Call("irandom", Num(-3)).Real());
  }
  return series;
}

TEST_F(RandomBuiltinsTest, ASeededSeriesIsReproducibleAndFollowsTheGenerator) {
  EXPECT_EQ(Call("random_set_seed", Num(12345)).Real(), 0);
  EXPECT_EQ(Call("random_get_seed").Real(), 12345);
  const std::vector<double> first = DrawSeries();

  ReferenceGenerator g(12345);
  std::vector<double> expected;
  for (int round = 0; round < 20; ++round) {
    expected.push_back(g.Unit() * 10);
    expected.push_back(static_cast<double>(g.Int64(7)));
    expected.push_back(g.Next() % 3);
    expected.push_back(g.Unit() * 3 + 2);  // the span from the smaller bound
    expected.push_back(static_cast<double>(g.Int64(7) - 3));
    expected.push_back(static_cast<double>(g.Int64(-4)));
  }
  EXPECT_EQ(first, expected);

  Call("random_set_seed", Num(12345));
  EXPECT_EQ(DrawSeries(), first) << "the same seed restarts the same series";
  Call("random_set_seed", Num(12346));
  EXPECT_NE(DrawSeries(), first);
}

TEST_F(RandomBuiltinsTest, DrawsStayInTheirRanges) {
  Call("random_set_seed", Num(7));
  for (int i = 0; i < 200; ++i) {
    const double r = Call("random", Num(-2)).Real();
    EXPECT_TRUE(r <= 0 && r > -2) << r;
    const double n = Call("irandom", Num(-3)).Real();
    EXPECT_TRUE(n >= -3 && n <= 0 && n == static_cast<int>(n)) << n;
    EXPECT_EQ(Call("irandom", Num(0)).Real(), 0);
    EXPECT_EQ(Call("irandom_range", Num(5), Num(5)).Real(), 5);
    const double range = Call("random_range", Num(-1), Num(1)).Real();
    EXPECT_TRUE(range >= -1 && range < 1) << range;
  }
}

TEST_F(RandomBuiltinsTest, IntegerDrawsAtTheEndsOfTheInt64RangeWrapInsteadOfOverflowing) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (int i = 0; i < 20; ++i) {
    // max + 1 wraps to min, a bound that draws into (min, 0].
    const Val top = Call("irandom", I64(max));
    EXPECT_LE(top.Real(), 0);
    Call("irandom", I64(min));
    Call("irandom_range", I64(min), I64(max));
    const int64_t drawn = Random_Int64(min);
    EXPECT_TRUE(drawn <= 0 && drawn > min);
  }
  EXPECT_EQ(Random_Int64(0), 0);
}

TEST_F(RandomBuiltinsTest, IntegerDrawsTakeTwoWordsAndChooseWithoutArgumentsTakesNone) {
  ReferenceGenerator g(0);
  EXPECT_EQ(Call("irandom", Num(0)).Real(), 0);
  g.Next();
  g.Next();
  const Val nothing = Call("choose");
  ASSERT_EQ(nothing.Kind(), KIND_NUMBER);
  EXPECT_EQ(nothing.Real(), 0);
  EXPECT_EQ(Random_Next(), g.Next());
}

TEST_F(RandomBuiltinsTest, ChooseReturnsACopyOfTheChosenValueInItsOwnKind) {
  const Val text = Str("only");
  const Val chosen = Call("choose", text);
  EXPECT_EQ(chosen.Text(), "only");
  EXPECT_EQ(chosen.v.str, text.v.str) << "the record is shared, with a reference";
  EXPECT_EQ(text.v.str->refs, 2);
}

TEST_F(RandomBuiltinsTest, ReseedingIsRefusedWhileTheSeedIsReadOnly) {
  Call("random_set_seed", Num(99));
  RandomSeedReadOnly = true;
  EXPECT_EQ(CallError("random_set_seed", Num(5)), "The random number seed is set to be read-only");
  EXPECT_EQ(CallError("randomize"), "The random number seed is set to be read-only");
  EXPECT_EQ(CallError("randomise"), "The random number seed is set to be read-only");
  EXPECT_EQ(RandomSeed, 99u);

  // When the report does not throw, the reseed still happens.
  Error_State().errorsSuppressed = true;
  const Val result = Call("random_set_seed", Num(5));
  Error_State().errorsSuppressed = false;
  EXPECT_EQ(result.Real(), 0);
  EXPECT_EQ(RandomSeed, 5u);
}

int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }

TEST_F(RandomBuiltinsTest, RandomizeSeedsFromTheClockMixedInThirtyTwoBits) {
  const int64_t savedStart = StartCounter.load();
  Timing_SetClockSource(FakeClock);
  const struct {
    int64_t now;
    int64_t start;
  } cases[] = {{0x0000001234567000, 0x89A}, {5, -1000}, {0x7fff00000000ffff, 0}};
  for (const auto& c : cases) {
    g_fakeNow = c.now;
    StartCounter.store(c.start);
    const int64_t t = c.now + c.start;
    const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(t >> 32));
    const uint32_t low = static_cast<uint32_t>(t);
    const uint32_t seed = (high + low) ^ (static_cast<uint32_t>(t >> 16) & 0xFFFFu) ^ (low << 16);
    for (const char* name : {"randomize", "randomise"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Call(name).Real(), static_cast<double>(seed));
      EXPECT_EQ(Call("random_get_seed").Real(), static_cast<double>(seed));
      ReferenceGenerator g(seed);
      EXPECT_EQ(Random_Next(), g.Next());
    }
  }
  StartCounter.store(savedStart);
}

TEST_F(RandomBuiltinsTest, SeedsAreReadAsUnsigned32Bits) {
  Call("random_set_seed", Num(-1));
  EXPECT_EQ(Call("random_get_seed").Real(), 4294967295.0);
  ReferenceGenerator g(0xffffffffu);
  EXPECT_EQ(Random_Next(), g.Next());
}

}  // namespace
