// The numeric built-ins: rounding, powers and logarithms, trigonometry in
// radians and degrees, 2-D and 3-D vector helpers, interpolation, statistics
// over argument lists and the comparison epsilon.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/arg_values.h"
#include "runner/stdlib/math/math_support.h"

using zqmath::FixedArgs;
using zqmath::kPi;
using zqmath::kPiF;
using zqmath::SetReal;

namespace {

// One-argument double built-ins differ only in their formula.
template <double (*Op)(double)>
void UnaryReal(RValue* result, int32_t argc, RValue* args) {
  FixedArgs<1> a(args, argc);
  SetReal(result, Op(Arg_GetReal(a.get(), 0)));
}

template <double (*Op)(double, double)>
void BinaryReal(RValue* result, int32_t argc, RValue* args) {
  FixedArgs<2> a(args, argc);
  const double x = Arg_GetReal(a.get(), 0);
  const double y = Arg_GetReal(a.get(), 1);
  SetReal(result, Op(x, y));
}

double MathAbs(double x) { return std::fabs(x); }
double MathFloor(double x) { return std::floor(x); }
double MathCeil(double x) { return std::ceil(x); }
double MathSqr(double x) { return x * x; }
double MathExp(double x) { return std::exp(x); }
double MathLn(double x) { return std::log(x); }
double MathLog10(double x) { return std::log10(x); }
double MathLog2(double x) { return std::log(x) / std::log(2.0); }
double MathSin(double x) { return std::sin(x); }
double MathCos(double x) { return std::cos(x); }
double MathTan(double x) { return std::tan(x); }
double MathAtan(double x) { return std::atan(x); }
double MathDsin(double x) { return std::sin(x * kPi / 180.0); }
double MathDcos(double x) { return std::cos(x * kPi / 180.0); }
double MathDtan(double x) { return std::tan(x * kPi / 180.0); }
double MathDarctan(double x) { return std::atan(x) * 180.0 / kPi; }
double MathDegToRad(double x) { return x * kPi / 180.0; }
double MathRadToDeg(double x) { return x * 180.0 / kPi; }

double MathSign(double x) {
  if (x > 0.0) return 1.0;
  if (x == 0.0) return 0.0;
  return -1.0;  // NaN included
}

// The fractional part keeps the sign of x.
double MathFrac(double x) { return x - std::trunc(x); }

// Ties go to the even neighbour (the default rounding mode); a finite value
// whose rounded magnitude leaves the int64 range gives 0.
double MathRound(double x) {
  if (!std::isfinite(x)) return x;
  const double r = std::nearbyint(x);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0.0;
  return static_cast<double>(static_cast<int64_t>(r));
}

double MathLogn(double n, double x) { return std::log(x) / std::log(n); }
double MathPower(double x, double n) { return std::pow(x, n); }
double MathAtan2(double y, double x) { return std::atan2(y, x); }
double MathDarctan2(double y, double x) { return std::atan2(y, x) * 180.0 / kPi; }

// The inverse sine and cosine accept arguments up to the comparison epsilon
// outside [-1, 1] (rounding in the caller's arithmetic), clamped to it.
bool ClampToUnit(double x, double* out) {
  const double e = Compare_GetEpsilon();
  if (!(x >= -1.0 - e && x <= 1.0 + e)) return false;  // NaN fails too
  *out = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
  return true;
}

enum class Inverse { kSin, kCos };

void InverseTrig(RValue* result, double x, Inverse which, bool degrees) {
  double clamped = 0.0;
  if (!ClampToUnit(x, &clamped)) {
    Error_Report(which == Inverse::kSin ? "Error in function arcsin()." : "Error in function arccos().");
    return;
  }
  double r = which == Inverse::kSin ? std::asin(clamped) : std::acos(clamped);
  if (degrees) r = r * 180.0 / kPi;
  SetReal(result, r);
}

// min and max: a copy of the first argument with the extreme value, in its
// own kind.
void PickExtreme(RValue* result, int32_t argc, RValue* args, bool wantMax) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  const int32_t best = zqmath::ExtremeIndex(argc, wantMax, [&](int32_t i) { return Arg_GetReal(args, i); });
  RValue_Assign(result, &args[best]);
}

// The order of the median's sort. NaN cannot be ranked against numbers
// (a - b is then unordered both ways, which no sort can rely on), so it
// goes after every number; the others rank by a - b < 0.
bool MedianBefore(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

ZQ_BUILTIN(F_Abs) { UnaryReal<MathAbs>(result, argc, args); }
ZQ_BUILTIN(F_Round) { UnaryReal<MathRound>(result, argc, args); }
ZQ_BUILTIN(F_Floor) { UnaryReal<MathFloor>(result, argc, args); }
ZQ_BUILTIN(F_Ceil) { UnaryReal<MathCeil>(result, argc, args); }
ZQ_BUILTIN(F_Sign) { UnaryReal<MathSign>(result, argc, args); }
ZQ_BUILTIN(F_Frac) { UnaryReal<MathFrac>(result, argc, args); }
ZQ_BUILTIN(F_Sqr) { UnaryReal<MathSqr>(result, argc, args); }
ZQ_BUILTIN(F_Exp) { UnaryReal<MathExp>(result, argc, args); }
ZQ_BUILTIN(F_Ln) { UnaryReal<MathLn>(result, argc, args); }
ZQ_BUILTIN(F_Log2) { UnaryReal<MathLog2>(result, argc, args); }
ZQ_BUILTIN(F_Log10) { UnaryReal<MathLog10>(result, argc, args); }
ZQ_BUILTIN(F_Sin) { UnaryReal<MathSin>(result, argc, args); }
ZQ_BUILTIN(F_Cos) { UnaryReal<MathCos>(result, argc, args); }
ZQ_BUILTIN(F_Tan) { UnaryReal<MathTan>(result, argc, args); }
ZQ_BUILTIN(F_Arctan) { UnaryReal<MathAtan>(result, argc, args); }
ZQ_BUILTIN(F_Dsin) { UnaryReal<MathDsin>(result, argc, args); }
ZQ_BUILTIN(F_Dcos) { UnaryReal<MathDcos>(result, argc, args); }
ZQ_BUILTIN(F_Dtan) { UnaryReal<MathDtan>(result, argc, args); }
ZQ_BUILTIN(F_Darctan) { UnaryReal<MathDarctan>(result, argc, args); }
ZQ_BUILTIN(F_DegToRad) { UnaryReal<MathDegToRad>(result, argc, args); }
ZQ_BUILTIN(F_RadToDeg) { UnaryReal<MathRadToDeg>(result, argc, args); }
ZQ_BUILTIN(F_Logn) { BinaryReal<MathLogn>(result, argc, args); }
ZQ_BUILTIN(F_Power) { BinaryReal<MathPower>(result, argc, args); }
ZQ_BUILTIN(F_Arctan2) { BinaryReal<MathAtan2>(result, argc, args); }
ZQ_BUILTIN(F_Darctan2) { BinaryReal<MathDarctan2>(result, argc, args); }

ZQ_BUILTIN(F_Sqrt) {
  FixedArgs<1> a(args, argc);
  const double x = Arg_GetReal(a.get(), 0);
  SetReal(result, 0.0);
  if (x >= 0.0) {
    result->val = std::sqrt(x);
  } else if (std::isnan(x)) {
    Error_Report("Cannot apply sqrt to NaN");
  } else {
    Error_Report("Cannot apply sqrt to negative number.");
  }
}

ZQ_BUILTIN(F_Arcsin) {
  FixedArgs<1> a(args, argc);
  // Read in single precision, then checked as a double.
  InverseTrig(result, static_cast<double>(Arg_GetFloat(a.get(), 0)), Inverse::kSin, false);
}

ZQ_BUILTIN(F_Arccos) {
  FixedArgs<1> a(args, argc);
  InverseTrig(result, Arg_GetReal(a.get(), 0), Inverse::kCos, false);
}

ZQ_BUILTIN(F_Darcsin) {
  FixedArgs<1> a(args, argc);
  InverseTrig(result, Arg_GetReal(a.get(), 0), Inverse::kSin, true);
}

ZQ_BUILTIN(F_Darccos) {
  FixedArgs<1> a(args, argc);
  InverseTrig(result, Arg_GetReal(a.get(), 0), Inverse::kCos, true);
}

ZQ_BUILTIN(F_Lerp) {
  const auto [from, to, t] = builtin::ArgReals<3>(args, argc);
  SetReal(result, t * (to - from) + from);
}

ZQ_BUILTIN(F_Clamp) {
  const auto [x, lo, hi] = builtin::ArgReals<3>(args, argc);
  const double m = lo > x ? lo : x;
  SetReal(result, hi < m ? hi : m);  // hi wins when lo > hi
}

ZQ_BUILTIN(F_Min) { PickExtreme(result, argc, args, false); }
ZQ_BUILTIN(F_Max) { PickExtreme(result, argc, args, true); }

ZQ_BUILTIN(F_Mean) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
  SetReal(result, sum / static_cast<double>(argc));
}

ZQ_BUILTIN(F_Median) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  std::vector<double> values(static_cast<size_t>(argc));
  for (int32_t i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
  // The upper of the two middle values for an even count.
  const auto middle = values.begin() + argc / 2;
  std::nth_element(values.begin(), middle, values.end(), MedianBefore);
  SetReal(result, *middle);
}

// --- Vectors, in single precision unless said otherwise -------------------------------------------

ZQ_BUILTIN(F_PointDistance) {
  const auto [x1, y1, x2, y2] = builtin::ArgFloats<4>(args, argc);
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  SetReal(result, static_cast<double>(std::sqrt(dx * dx + dy * dy)));
}

ZQ_BUILTIN(F_PointDistance3D) {
  const auto [x1, y1, z1, x2, y2, z2] = builtin::ArgFloats<6>(args, argc);
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float dz = z2 - z1;
  SetReal(result, static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

float Math_PointDirectionF(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  if (dx == 0.0f) {
    if (dy > 0.0f) return 270.0f;
    if (dy < 0.0f) return 90.0f;
    return 0.0f;
  }
  // y grows downward, so the angle turns the other way.
  const float t = std::atan2(dy, dx) * 180.0f / kPiF;
  return t <= 0.0f ? -t : 360.0f - t;
}

ZQ_BUILTIN(F_PointDirection) {
  const auto [x1, y1, x2, y2] = builtin::ArgFloats<4>(args, argc);
  SetReal(result, static_cast<double>(Math_PointDirectionF(x1, y1, x2, y2)));
}

float Math_SnapFraction(float v) {
  float whole = 0.0f;
  const float fraction = std::modf(v, &whole);
  return std::fabs(fraction) < 0.0001f ? whole : v;
}

ZQ_BUILTIN(F_LengthdirX) {
  FixedArgs<2> a(args, argc);
  const float len = Arg_GetFloat(a.get(), 0);
  const float dir = Arg_GetFloat(a.get(), 1);
  SetReal(result, static_cast<double>(Math_SnapFraction(len * std::cos(dir * kPiF / 180.0f))));
}

ZQ_BUILTIN(F_LengthdirY) {
  FixedArgs<2> a(args, argc);
  const float len = Arg_GetFloat(a.get(), 0);
  const float dir = Arg_GetFloat(a.get(), 1);
  SetReal(result, static_cast<double>(Math_SnapFraction(-(len * std::sin(dir * kPiF / 180.0f)))));
}

ZQ_BUILTIN(F_DotProduct) {
  const auto [x1, y1, x2, y2] = builtin::ArgReals<4>(args, argc);
  SetReal(result, x2 * x1 + y2 * y1);
}

ZQ_BUILTIN(F_DotProduct3D) {
  const auto [x1, y1, z1, x2, y2, z2] = builtin::ArgReals<6>(args, argc);
  SetReal(result, z2 * z1 + (y2 * y1 + x2 * x1));
}

ZQ_BUILTIN(F_DotProductNormalised) {
  const auto [x1, y1, x2, y2] = builtin::ArgFloats<4>(args, argc);
  const float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
  SetReal(result, static_cast<double>((x2 * x1 + y2 * y1) / lengths));
}

ZQ_BUILTIN(F_DotProduct3DNormalised) {
  const auto [x1, y1, z1, x2, y2, z2] = builtin::ArgFloats<6>(args, argc);
  const float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  SetReal(result, static_cast<double>((z2 * z1 + (y2 * y1 + x2 * x1)) / lengths));
}

ZQ_BUILTIN(F_AngleDifference) {
  FixedArgs<2> a(args, argc);
  const float from = Arg_GetFloat(a.get(), 0);
  const float to = Arg_GetFloat(a.get(), 1);
  // The inner fmod keeps the sign, so +540 makes it positive before the
  // outer one; the result lies in [-180, 180).
  SetReal(result, static_cast<double>(std::fmod(std::fmod(from - to, 360.0f) + 540.0f, 360.0f) - 180.0f));
}

// --- Comparison epsilon ---------------------------------------------------------------------------

ZQ_BUILTIN(F_MathGetEpsilon) { SetReal(result, Compare_GetEpsilon()); }

ZQ_BUILTIN(F_MathSetEpsilon) {
  FixedArgs<1> a(args, argc);
  const double e = Arg_GetReal(a.get(), 0);
  if (!(e >= 0.0 && e < 1.0)) return;  // NaN and out-of-range values change nothing
  Compare_SetEpsilon(e == 0.0 ? 1e-11 : e);
}
