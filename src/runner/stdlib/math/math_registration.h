// The math family's registration table: every name it enters into the
// built-in function table, in order, with its function and registered
// argument count (-1: any number; stored only, never checked).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/builtins.h"

struct MathFamilyEntry {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;
};

constexpr size_t MATH_FAMILY_COUNT = 177;
// The rows Register_MathFunctions enters, in registration order.
const MathFamilyEntry* MathFamily_Entries();
