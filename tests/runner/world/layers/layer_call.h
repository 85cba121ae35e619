// Calling layer and element built-ins directly in the tests: arguments given
// as numbers or texts (layer names), and the script error a call raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/test_support.h"

namespace layertest {

// An argument: a number or a text.
struct Arg {
  Arg(double d) : number(d) {}      // NOLINT
  Arg(int32_t i) : number(i) {}     // NOLINT
  Arg(uint32_t u) : number(u) {}    // NOLINT
  Arg(const char* t) : text(t) {}  // NOLINT
  double number = 0;
  const char* text = nullptr;
};

struct Outcome {
  RValue value;       // the caller's to release
  bool raised = false;
  std::string error;  // the script error's message when one was raised
};

// Calls fn with self as self and other; a script error it raises is caught
// into the outcome. The arguments are released afterwards.
inline Outcome CallCatching(BuiltinFunction fn, std::vector<Arg> in, CInstance* self = nullptr) {
  std::vector<RValue> args;
  for (const Arg& a : in) args.push_back(a.text != nullptr ? zqtest::String(a.text) : zqtest::Number(a.number));
  Outcome out;
  out.value = zqtest::Undefined();
  try {
    fn(&out.value, self, self, static_cast<int32_t>(args.size()), args.data());
  } catch (const ZQFKLException& e) {
    out.raised = true;
    out.error = zqtest::ExceptionMessage(e);
  }
  for (RValue& a : args) RValue_Free(&a);
  return out;
}

}  // namespace layertest
