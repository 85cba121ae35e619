// What the ds_* built-in files share: padded argument access, result
// setters, and the handle lookups that report a bad handle.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CDS_List;
class CDS_Map;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

namespace dsb {

// The registry does not check argument counts (a method call may pass fewer),
// so a built-in that reads N arguments reads a padded copy when fewer were
// passed: the missing ones are undefined and the getters refuse them like any
// wrong argument instead of reading past the caller's values.
template <int N>
class Args {
 public:
  Args(RValue* args, int32_t argc) : args_(args) {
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
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  RValue* get() const { return args_; }
  RValue* operator+(int i) const { return args_ + i; }

 private:
  RValue* args_;
  RValue pad_[N];
};

// Results start undefined, so plain numbers and bools are written over.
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
// result becomes a copy of a stored value with the nesting marks (the top
// byte of the kind word) cleared.
void SetPlainCopy(RValue* result, const RValue* stored);
// Clears the marks of a value already in result.
inline void ClearMarks(RValue* v) { v->kind &= KIND_MASK; }

// Reports "Data structure with index does not exist.".
void ReportBadHandle();

// The container that args[index] (read with Arg_GetInt32) names, or null
// after reporting the bad handle. The map lookup must run under "DsMutex".
CDS_List* ListArg(RValue* args, int index);
CDS_Map* MapArg(RValue* args, int index);
CDS_Grid* GridArg(RValue* args, int index);
CDS_Stack* StackArg(RValue* args, int index);
CDS_Queue* QueueArg(RValue* args, int index);
CDS_Priority* PriorityArg(RValue* args, int index);

// The handle a plain number names when truncated, -1 for NaN or a value
// outside the int32 range.
int32_t TruncatedHandle(double d);

}  // namespace dsb
