// Channel sampling for animation curves (see curve_samples.h). Every step is
// done in the precision it is given in (single for bezier spans and values,
// double for the Catmull-Rom knots and weights) so results match to the bit.
#include "runner/assets/curve_samples.h"

#include <algorithm>
#include <cmath>

#include "runner/core/console.h"

namespace {

// The value range of a smooth channel starts its search from these, so an
// all-negative channel keeps hi at the smallest positive normal float.
constexpr float kLowStart = 3.4028235e38f;
constexpr float kHighStart = 1.1754944e-38f;
constexpr float kCoincidentSquared = 0.0001f;  // stands in for a zero distance between neighbours

void Bezier(int32_t iterations, const std::vector<CurvePointValues>& points, std::vector<CurveSample>* out) {
  const int64_t perSpan = 2 * static_cast<int64_t>(iterations);
  const float step = 1.0f / static_cast<float>(perSpan);
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const CurvePointValues& a = points[k];
    const CurvePointValues& b = points[k + 1];
    const float c1x = a.x + a.outX, c1y = a.value + a.outY;
    const float c2x = b.x + b.inX, c2y = b.value + b.inY;
    for (int64_t j = 0; j < perSpan; ++j) {
      const float t = static_cast<float>(j) * step;
      const float u = 1.0f - t;
      CurveSample s;
      s.x = 3.0f * c1x * u * u * t + a.x * u * u * u + 3.0f * c2x * u * t * t + b.x * t * t * t;
      s.value = 3.0f * c1y * u * u * t + a.value * u * u * u + 3.0f * c2y * u * t * t + b.value * t * t * t;
      out->push_back(s);
    }
  }
}

struct Pair {
  float x, y;
};

double Knot(const Pair& a, const Pair& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  float squared = dx * dx + dy * dy;
  if (squared == 0.0f) squared = kCoincidentSquared;
  return std::pow(std::sqrt(static_cast<double>(squared)), 0.5);
}

// (wa * a + wb * b), rounded to single precision.
Pair Blend(double wa, const Pair& a, double wb, const Pair& b) {
  return {static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y)};
}

void Smooth(int32_t iterations, const std::vector<CurvePointValues>& points, std::vector<CurveSample>* out) {
  float lo = kLowStart, hi = kHighStart;
  for (const CurvePointValues& p : points) {
    lo = std::min(lo, p.value);
    hi = std::max(hi, p.value);
  }
  float range = hi - lo;
  if (!(range > 1.0f)) range = 1.0f;
  const float scale = 1.0f / range;
  // The points with the first and the last repeated at either end.
  std::vector<Pair> work;
  work.reserve(points.size() + 2);
  work.push_back({points.front().x, (points.front().value - lo) * scale});
  for (const CurvePointValues& p : points) work.push_back({p.x, (p.value - lo) * scale});
  work.push_back({points.back().x, (points.back().value - lo) * scale});

  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const Pair &p0 = work[k], &p1 = work[k + 1], &p2 = work[k + 2], &p3 = work[k + 3];
    const double s0 = 0.0;
    const double s1 = s0 + Knot(p0, p1);
    const double s2 = s1 + Knot(p1, p2);
    const double s3 = s2 + Knot(p2, p3);
    float previous = p1.x;
    for (int32_t j = 0; j < iterations; ++j) {
      const double s = s1 + j * (s2 - s1) / iterations;
      const Pair a1 = Blend((s1 - s) / (s1 - s0), p0, (s - s0) / (s1 - s0), p1);
      const Pair a2 = Blend((s2 - s) / (s2 - s1), p1, (s - s1) / (s2 - s1), p2);
      const Pair a3 = Blend((s3 - s) / (s3 - s2), p2, (s - s2) / (s3 - s2), p3);
      const Pair b1 = Blend((s2 - s) / (s2 - s0), a1, (s - s0) / (s2 - s0), a2);
      const Pair b2 = Blend((s3 - s) / (s3 - s1), a2, (s - s1) / (s3 - s1), a3);
      const Pair c = Blend((s2 - s) / (s2 - s1), b1, (s - s1) / (s2 - s1), b2);
      // Within a span x never goes back and never passes the span's end.
      float x = c.x;
      if (x <= previous) x = previous;
      if (x >= p2.x) x = p2.x;
      previous = x;
      out->push_back({x, c.y * range + lo});
    }
  }
}

}  // namespace

uint64_t CurveSamples_Count(int32_t type, int32_t iterations, int32_t pointCount) {
  if (pointCount <= 0) return 0;
  const uint64_t spans = static_cast<uint64_t>(pointCount) - 1;
  const uint64_t n = iterations > 0 ? static_cast<uint64_t>(iterations) : 0;
  switch (type) {
    case CURVE_SMOOTH:
      return pointCount < 2 ? 0 : n * spans + 1;
    case CURVE_BEZIER:
      return pointCount < 2 ? 0 : 2 * n * spans + 1;
    default:
      return static_cast<uint64_t>(pointCount);
  }
}

void CurveSamples_Build(int32_t type, int32_t iterations, const std::vector<CurvePointValues>& points,
                        std::vector<CurveSample>* out) {
  out->clear();
  if (type != CURVE_SMOOTH && type != CURVE_BEZIER) {
    for (const CurvePointValues& p : points) out->push_back({p.x, p.value});
    return;
  }
  if (points.size() < 2) {
    DebugConsole().Output(type == CURVE_BEZIER
                              ? "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
                              : "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
    return;
  }
  out->reserve(CurveSamples_Count(type, iterations, static_cast<int32_t>(points.size())));
  if (type == CURVE_BEZIER) Bezier(iterations, points, out);
  else Smooth(iterations, points, out);
  out->push_back({points.back().x, points.back().value});
}

float CurveSamples_Evaluate(const CurveSample* samples, int32_t count, float x) {
  // Too few samples to form a span: the one value there is, else 0.
  if (count <= 0 || samples == nullptr) return 0.0f;
  if (count == 1) return samples[0].value;
  const float t = std::min(1.0f, std::max(0.0f, x));
  int32_t lo = 0, hi = count - 1;
  int32_t mid = hi >> 1;
  while (mid != lo) {
    if (samples[mid].x <= t) lo = mid;
    else hi = mid;
    mid = (lo + hi) >> 1;
  }
  const CurveSample& a = samples[mid];
  const CurveSample& b = samples[mid + 1];
  if (a.x == b.x) return a.value;
  return (t - a.x) / (b.x - a.x) * (b.value - a.value) + a.value;
}
