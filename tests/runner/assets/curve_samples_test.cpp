// Channel sampling: sample counts by type, bezier and smooth shapes, the
// smooth value normalisation, and evaluation with clamping, equal-x samples
// and too few samples.
#include <gtest/gtest.h>

#include <vector>

#include "runner/assets/curve_samples.h"

namespace {

std::vector<CurvePointValues> Points(std::initializer_list<std::pair<float, float>> xy) {
  std::vector<CurvePointValues> points;
  for (const auto& [x, v] : xy) points.push_back({x, v, 0, 0, 0, 0});
  return points;
}

std::vector<CurveSample> Build(int32_t type, int32_t iterations, const std::vector<CurvePointValues>& points) {
  std::vector<CurveSample> samples{{9.0f, 9.0f}};  // replaced, never appended to
  CurveSamples_Build(type, iterations, points, &samples);
  return samples;
}

float Eval(const std::vector<CurveSample>& s, float x) {
  return CurveSamples_Evaluate(s.data(), static_cast<int32_t>(s.size()), x);
}

TEST(CurveSamples, CountsByTypeEndOnTheLastPoint) {
  const auto three = Points({{0.0f, 0.0f}, {0.4f, 1.0f}, {1.0f, 0.25f}});
  struct Case {
    const char* what;
    int32_t type;
    int32_t iterations;
    size_t count;
  } cases[] = {
      {"linear: one per point", CURVE_LINEAR, 16, 3},
      {"unknown type samples as linear", 7, 16, 3},
      {"smooth: n per span + 1", CURVE_SMOOTH, 16, 33},
      {"bezier: 2n per span + 1", CURVE_BEZIER, 16, 65},
      {"smooth with 4 iterations", CURVE_SMOOTH, 4, 9},
      {"bezier with no iterations keeps the last point", CURVE_BEZIER, 0, 1},
  };
  for (const Case& c : cases) {
    const auto s = Build(c.type, c.iterations, three);
    ASSERT_EQ(s.size(), c.count) << c.what;
    EXPECT_EQ(CurveSamples_Count(c.type, c.iterations, 3), c.count) << c.what;
    EXPECT_EQ(s.back().x, 1.0f) << c.what;
    EXPECT_EQ(s.back().value, 0.25f) << c.what;
    EXPECT_EQ(s.front().x, c.count == 1 ? 1.0f : 0.0f) << c.what;
    for (size_t i = 1; i < s.size(); ++i) EXPECT_LE(s[i - 1].x, s[i].x) << c.what << " sample " << i;
  }
}

TEST(CurveSamples, SmoothOrBezierWithFewerThanTwoPointsStaysEmpty) {
  for (int32_t type : {CURVE_SMOOTH, CURVE_BEZIER}) {
    EXPECT_TRUE(Build(type, 16, Points({{0.5f, 3.0f}})).empty()) << type;
    EXPECT_TRUE(Build(type, 16, {}).empty()) << type;
    EXPECT_EQ(CurveSamples_Count(type, 16, 1), 0u);
  }
}

TEST(CurveSamples, BezierFollowsItsHandles) {
  // No handles: control points sit on the ends, so the span is the straight
  // line and every sample has value == x.
  const auto straight = Build(CURVE_BEZIER, 8, Points({{0.0f, 0.0f}, {1.0f, 1.0f}}));
  ASSERT_EQ(straight.size(), 17u);
  for (const CurveSample& s : straight) EXPECT_FLOAT_EQ(s.value, s.x);
  EXPECT_EQ(straight[8].x, 0.5f);
  // Handles lifting both ends by 1: the middle (t = 0.5) is at 0.75.
  std::vector<CurvePointValues> arch = {{0.0f, 0.0f, 0, 0, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f, 0, 0}};
  const auto lifted = Build(CURVE_BEZIER, 8, arch);
  EXPECT_FLOAT_EQ(lifted[8].x, 0.5f);
  EXPECT_FLOAT_EQ(lifted[8].value, 0.75f);
  EXPECT_FLOAT_EQ(lifted[4].value, 0.5625f);  // t = 0.25: 3*0.75^2*0.25 + 3*0.75*0.25^2
}

TEST(CurveSamples, SmoothPassesThroughItsPointsAndMidpoints) {
  // Two points: the ends are padded symmetrically, so the middle sample is
  // the midpoint. Values 0.2 and 0.9 (range below 1, used as 1) and -5 and
  // -4.5 (range 5, the high mark never going below the smallest positive
  // float) both land there.
  struct Case {
    float a, b;
  } cases[] = {{0.2f, 0.9f}, {-5.0f, -4.5f}, {10.0f, 30.0f}};
  for (const Case& c : cases) {
    const auto s = Build(CURVE_SMOOTH, 16, Points({{0.0f, c.a}, {1.0f, c.b}}));
    ASSERT_EQ(s.size(), 17u);
    EXPECT_FLOAT_EQ(s[0].value, c.a);
    EXPECT_NEAR(s[8].x, 0.5f, 1e-6f);
    EXPECT_NEAR(s[8].value, (c.a + c.b) / 2, 1e-5f) << c.a;
  }
  // The middle point of three is a sample itself.
  const auto s = Build(CURVE_SMOOTH, 16, Points({{0.0f, 0.0f}, {0.4f, 1.0f}, {1.0f, 0.25f}}));
  EXPECT_FLOAT_EQ(s[16].x, 0.4f);
  EXPECT_FLOAT_EQ(s[16].value, 1.0f);
}

TEST(CurveSamples, SmoothNormalisesValuesByTheirRange) {
  // The knots depend on the normalised values, so the same shape moved
  // along the value axis samples identically (shifted) when its range is the
  // same, and differently when the shift changes the range: an all-negative
  // channel measures its range up to the smallest positive float.
  const auto shape = [](float base) {
    return Points({{0.0f, base}, {0.3f, base + 0.5f}, {1.0f, base}});
  };
  const auto sampleAt = [&](float base) { return Build(CURVE_SMOOTH, 8, shape(base))[3]; };
  const auto wide = [](float base) { return Points({{0.0f, base}, {0.3f, base + 10.0f}, {1.0f, base}}); };
  const CurveSample w1 = Build(CURVE_SMOOTH, 8, wide(100.0f))[3], w2 = Build(CURVE_SMOOTH, 8, wide(200.0f))[3];
  EXPECT_FLOAT_EQ(w1.x, w2.x);
  EXPECT_NEAR(w1.value + 100.0f, w2.value, 1e-4f);
  const CurveSample positive = sampleAt(5.0f), negative = sampleAt(-5.0f);
  EXPECT_NE(positive.x, negative.x) << "range 1 at +5, range 5 at -5";
}

TEST(CurveSamples, EvaluateInterpolatesAndClamps) {
  const auto line = Build(CURVE_LINEAR, 16, Points({{0.0f, 10.0f}, {1.0f, 20.0f}}));
  const std::vector<CurveSample> step = {{0.0f, 1.0f}, {0.5f, 2.0f}, {0.5f, 8.0f}, {1.0f, 9.0f}};
  const std::vector<CurveSample> endsEqual = {{0.0f, 1.0f}, {0.5f, 2.0f}, {0.5f, 8.0f}};
  const std::vector<CurveSample> inner = {{0.2f, 0.0f}, {0.6f, 4.0f}};
  struct Case {
    const char* what;
    const std::vector<CurveSample>* samples;
    float x;
    float want;
  } cases[] = {
      {"middle", &line, 0.5f, 15.0f},
      {"below 0 clamps to 0", &line, -3.0f, 10.0f},
      {"above 1 clamps to 1", &line, 7.0f, 20.0f},
      {"quarter", &line, 0.25f, 12.5f},
      {"a span of equal x gives its left sample", &endsEqual, 0.7f, 2.0f},
      {"at a jump the search lands on the later span", &step, 0.5f, 8.0f},
      {"after a jump", &step, 0.75f, 8.5f},
      {"before the first sample extends the first span", &inner, 0.0f, -2.0f},
      {"after the last sample extends the last span", &inner, 1.0f, 8.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Eval(*c.samples, c.x), c.want) << c.what;
  EXPECT_EQ(Eval({{0.3f, 7.0f}}, 0.9f), 7.0f) << "one sample: its value";
  EXPECT_EQ(Eval({}, 0.5f), 0.0f) << "no samples: 0";
}

}  // namespace
