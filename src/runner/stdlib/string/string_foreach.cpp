// string_foreach: calls a function with each character of a range of a text
// and its position.
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/stdlib/string/utf8.h"

namespace {

// A value released on every exit, the callback's exceptions included.
struct OwnedValue {
  RValue v;
  OwnedValue() {
    v.flags = 0;
    RValue_InitUndefined(&v);
  }
  ~OwnedValue() { RValue_Free(&v); }
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
};

}  // namespace

ZQ_BUILTIN(F_StringForeach) {
  if (!HasArgs(argc, 2)) return;
  RValue* func = Arg_GetMethod(args, 1, self, other);
  if (func == nullptr) return;
  // The callback may drop every other reference to the method.
  GCRoot keepFunc(func);
  const bool posGiven = argc > 2;
  const bool lengthGiven = argc > 3;
  const double pos = posGiven ? Arg_GetReal(args, 2) : 1.0;
  const double lengthArg = lengthGiven ? Arg_GetReal(args, 3) : 0.0;

  // A copy of the text: the callback may release the string it came from.
  const char* source = Arg_GetString(args, 0);
  const size_t bytes = std::strlen(source);
  TextBuilder text(bytes);
  text.Append(source, bytes);
  const char* p = text.Data();

  // Character starts, so that a backward walk steps over whole characters.
  std::vector<size_t> starts;
  for (size_t at = 0; at < bytes; at += UTF8_StepBounded(p, at, bytes)) starts.push_back(at);
  const auto count = static_cast<int64_t>(starts.size());
  const double offset = pos > 0 ? pos - 1 : pos;
  const WalkRange range = Range_Select(count, offset, lengthGiven ? lengthArg : static_cast<double>(count));

  for (int64_t i = 0; i < range.count; ++i) {
    const int64_t index = range.start + i * range.step;
    const size_t at = starts[static_cast<size_t>(index)];
    OwnedValue character;
    String_SetResult(&character.v, p + at, UTF8_StepBounded(p, at, bytes));
    RValue callArgs[2];
    callArgs[0] = character.v;
    callArgs[1].flags = 0;
    RValue_InitReal(&callArgs[1], static_cast<double>(index + 1));
    OwnedValue discarded;
    Method_TryCallWithOther(self, other, &discarded.v, func, 2, callArgs);
  }
}
