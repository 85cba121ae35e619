// Helpers of built-in bodies: the arguments of a fixed-arity built-in and the
// plain result setters.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

namespace builtin {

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
inline void SetUndefined(RValue* result) {
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_UNDEFINED;
}

}  // namespace builtin
