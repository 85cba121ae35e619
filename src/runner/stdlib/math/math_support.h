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

}  // namespace zqmath
