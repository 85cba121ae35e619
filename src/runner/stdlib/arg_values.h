// The first N arguments of a fixed-arity built-in read as numbers of one
// type, in argument order (so the first wrong argument is the one reported;
// an argument not passed reads as undefined and is refused like any wrong
// one):
//   const auto [x1, y1, x2, y2] = builtin::ArgFloats<4>(args, argc);
#pragma once

#include <array>
#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"

namespace builtin {

template <typename T, int N, T (*Get)(RValue*, int)>
std::array<T, N> ArgValues(RValue* args, int32_t argc) {
  FixedArgs<N> a(args, argc);
  std::array<T, N> values{};
  for (int i = 0; i < N; ++i) values[static_cast<size_t>(i)] = Get(a.get(), i);
  return values;
}

template <int N>
std::array<double, N> ArgReals(RValue* args, int32_t argc) {
  return ArgValues<double, N, &Arg_GetReal>(args, argc);
}
template <int N>
std::array<float, N> ArgFloats(RValue* args, int32_t argc) {
  return ArgValues<float, N, &Arg_GetFloat>(args, argc);
}
template <int N>
std::array<int32_t, N> ArgInts(RValue* args, int32_t argc) {
  return ArgValues<int32_t, N, &Arg_GetInt32>(args, argc);
}

}  // namespace builtin
