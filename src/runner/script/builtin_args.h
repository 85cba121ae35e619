// Helpers of built-in bodies: the argument-count checks, the arguments of a
// fixed-arity built-in and the plain result setters.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

namespace builtin {

// Argument-count checks. Each gives true when argc fits; otherwise it raises
// the family's text and gives false (the caller returns with its default
// result). The text is the built-in's name followed by the tail, or the tail
// with the name in place of a "%s" in it. The name is the one the script
// called the running built-in by (so an alias reports its own name):
//   ZQ_BUILTIN(F_LayerX) {
//     builtin::SetReal(result, -1.0);
//     if (!builtin::CountIs(argc, 2, "() - wrong number of arguments")) return;
//     ...
//   if (!builtin::CountIn(argc, 1, 2, " :: function expects either 1 or 2 arguments")) return;
//   if (!builtin::CountIs(argc, 1, "incorrect number of arguments to %s")) return;
// Pass `name` where the text names the built-in otherwise than the script
// called it (an alias keeping another built-in's text), or where the
// built-in is also called straight from C++, outside any registry call,
// where no name is running.
bool CountIs(int32_t argc, int32_t wanted, const char* tail, const char* name = nullptr);
// least <= argc <= most; most -1 sets no upper bound.
bool CountIn(int32_t argc, int32_t least, int32_t most, const char* tail, const char* name = nullptr);
// Raises the count error of CountIs without a count to compare: for a check
// that depends on more than argc.
void ReportCount(const char* tail, const char* name = nullptr);

// The registry does not check call counts (a method call may pass fewer), so
// when fewer than N arguments were passed a built-in reads a padded copy
// whose missing entries are undefined: the getters then refuse them like any
// wrong argument instead of reading past the caller's values.
template <int N>
class FixedArgs {
 public:
  FixedArgs(RValue* args, int32_t argc) : args_(args) {
    if (argc >= N) return;
    for (int i = 0; i < N; ++i) {
      if (i < argc) {
        pad_[i] = args[i];  // a borrowed image, never released here
      } else {
        pad_[i].v64 = 0;
        pad_[i].flags = 0;
        pad_[i].kind = KIND_UNDEFINED;
      }
    }
    args_ = pad_;
  }
  FixedArgs(const FixedArgs&) = delete;
  FixedArgs& operator=(const FixedArgs&) = delete;

  RValue* get() const { return args_; }
  RValue& operator[](int i) const { return args_[i]; }
  RValue* operator+(int i) const { return args_ + i; }

 private:
  RValue* args_;
  RValue pad_[N];
};

// Results start undefined (the call routine makes them so), so a plain
// number or bool is written over without a release.
inline void SetReal(RValue* result, double d) {
  result->val = d;
  result->flags = 0;
  result->kind = KIND_NUMBER;
}
inline void SetBool(RValue* result, bool b) {
  result->val = b ? 1.0 : 0.0;
  result->flags = 0;
  result->kind = KIND_BOOL;
}
// For a result the body may already have set: the old value is released
// first, and the new one is a plain (flag-free) number or text.
inline void ReplaceReal(RValue* result, double d) {
  RValue_Free(result);
  RValue_InitReal(result, d);
  result->flags = 0;
}
inline void ReplaceString(RValue* result, const char* text) {
  RValue_Free(result);
  RValue_InitString(result, text);
  result->flags = 0;
}
inline void SetUndefined(RValue* result) {
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_UNDEFINED;
}

}  // namespace builtin
