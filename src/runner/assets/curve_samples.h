// The sampling of animation-curve channels: turning a channel's control
// points into (x, value) samples by curve type, and reading a value back by
// linear interpolation between samples. Pure arithmetic on plain values, so
// the curve objects, parameter tracks and tests share one implementation.
#pragma once

#include <cstdint>
#include <vector>

// A control point: position, value and the two handles, which are offsets
// from the point (the in-handle shapes the span ending at the point, the
// out-handle the span starting at it).
struct CurvePointValues {
  float x = 0.0f;
  float value = 0.0f;
  float inX = 0.0f, inY = 0.0f;
  float outX = 0.0f, outY = 0.0f;
};

struct CurveSample {
  float x = 0.0f;
  float value = 0.0f;
};

// Curve types; any other value samples as linear.
enum CurveType : int32_t {
  CURVE_LINEAR = 0,
  CURVE_SMOOTH = 1,  // centripetal Catmull-Rom
  CURVE_BEZIER = 2,
};

// Replaces *out with the samples of the points by type: linear gives one
// sample per point; smooth gives iterations samples per span, bezier twice
// that, each followed by the last point itself. A smooth or bezier channel
// with fewer than two points prints its message to the debug console and
// leaves *out empty. Iterations below 1 give the last point alone.
void CurveSamples_Build(int32_t type, int32_t iterations, const std::vector<CurvePointValues>& points,
                        std::vector<CurveSample>* out);

// The number of samples CurveSamples_Build makes for these settings (for
// charging a load before the samples exist).
uint64_t CurveSamples_Count(int32_t type, int32_t iterations, int32_t pointCount);

// The value at x, with x clamped to [0, 1]: linear between the two samples
// around it, the left one's value where two samples share an x. One sample
// gives its value and none gives 0.
float CurveSamples_Evaluate(const CurveSample* samples, int32_t count, float x);
