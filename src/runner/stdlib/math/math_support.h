// Small helpers the math family's built-ins share: padded fixed-arity
// arguments and result setters.
#pragma once

#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/rvalue.h"

namespace zqmath {

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;
using builtin::SetUndefined;

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;

// min and max: the index of the extreme of count values (count > 0), each
// read once, in order, by read(i); the first of equal values wins.
template <typename Read>
int32_t ExtremeIndex(int32_t count, bool wantMax, Read read) {
  int32_t best = 0;
  double bestValue = read(0);
  for (int32_t i = 1; i < count; ++i) {
    const double v = read(i);
    if (wantMax ? v > bestValue : v < bestValue) {
      best = i;
      bestValue = v;
    }
  }
  return best;
}

}  // namespace zqmath
