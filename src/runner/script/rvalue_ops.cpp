// The operators compiled code applies to values (in place on the left
// operand, plus their copy and constant forms) and the three-way comparison.
#include <cmath>
#include <cstring>
#include <memory>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"

// Read inline by compiled comparisons (rvalue.h).
double g_zqCompareEpsilon = 1e-05;

namespace {

// Integer arithmetic wraps like the machine's: done on unsigned types, whose
// conversion back to signed is modular.
inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t Add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Sub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// The most negative value divided by -1 gives itself, its remainder 0.
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Sub32(0, a) : a / b; }
inline int32_t Mod32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Sub64(0, a) : a / b; }
inline int64_t Mod64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Truncation to int64 as the machine does it: NaN and out-of-range values
// give the most negative value.
inline int64_t TruncToInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
}
inline int32_t TruncToInt32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Single precision of a double, with IEEE rounding and infinities past the
// float range written out.
inline float ToFloat(double d) {
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (d >= kOverflow) return INFINITY;
  if (d <= -kOverflow) return -INFINITY;
  return static_cast<float>(d);
}

inline double RhsAsNumber(const RValue* rhs) { return rhs->Kind() == KIND_NUMBER ? rhs->val : RValue_ToReal(rhs); }

inline const char* OperandText(const RValue* v) {
  if (v->str == nullptr || v->str->text == nullptr) return "";
  return v->str->text;
}

inline void MakeNumber(RValue* v, double d) {
  RValue_Free(v);
  v->val = d;
  v->kind = KIND_NUMBER;
}

inline void MakeInt64(RValue* v, int64_t i) {
  v->v64 = i;
  v->kind = KIND_INT64;
}

inline RValue NumberValue(double d) {
  RValue r;
  r.val = d;
  r.flags = 0;
  r.kind = KIND_NUMBER;
  return r;
}

inline RValue Int64Value(int64_t i) {
  RValue r;
  r.v64 = i;
  r.flags = 0;
  r.kind = KIND_INT64;
  return r;
}

// The left operand of a string operation that turns it into a number.
inline double ParsedLeft(const RValue* lhs) { return RValue_ToReal(lhs); }

void ReportDivideByZero() { Error_Report("divide by zero"); }
void ReportModByZero() { Error_Report("unable to mod by 0"); }
// A float divisor of 0 or NaN is reported; the operation still completes
// (giving NaN) when the report returns.
inline void CheckFloatModulus(double d) {
  if (d == 0.0 || std::isnan(d)) ReportModByZero();
}

// Releases a temporary result unless ownership has been handed on.
struct TempValue {
  RValue value;
  bool live = true;
  ~TempValue() {
    if (live) RValue_Free(&value);
  }
  void MoveTo(RValue* out, const RValue* a, const RValue* b) {
    // out is treated as empty unless it is one of the operands, whose old
    // reference it then still holds.
    if (out == a || out == b) RValue_Free(out);
    *out = value;
    live = false;
  }
};

template <typename Step>
inline void CopyForm(RValue* out, const RValue* lhs, const RValue* rhs, Step step) {
  if (out == lhs) {
    step(out, rhs);
    return;
  }
  TempValue temp;
  RValue_InitCopy(&temp.value, lhs);
  step(&temp.value, rhs);
  temp.MoveTo(out, lhs, rhs);
}

template <typename Step>
inline void FromForm(RValue* out, const RValue& start, const RValue* rhs, Step step) {
  TempValue temp;
  temp.value = start;
  step(&temp.value, rhs);
  temp.MoveTo(out, nullptr, rhs);
}

}  // namespace

// --- Bad operands ---------------------------------------------------------------

void RValue_ReportBadOperands(const char* op, const RValue* lhs, const RValue* rhs) {
  struct Buffer {
    char* start = static_cast<char*>(MemoryManager::Alloc(256));
    char* cursor = start;
    int capacity = 256;
    ~Buffer() { MemoryManager::Free(start); }
  };
  // Both texts are freed on every exit, the report's throw included.
  Buffer left;
  Buffer right;
  RValue_AppendText(&left.cursor, &left.start, &left.capacity, lhs);
  RValue_AppendText(&right.cursor, &right.start, &right.capacity, rhs);
  Error_Report("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, left.start, static_cast<int>(lhs->Kind()),
               right.start, static_cast<int>(rhs->Kind()));
}

// --- Addition ---------------------------------------------------------------------

void RValue_AddAssign(RValue* lhs, const RValue* rhs) {
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: lhs->val += RhsAsNumber(rhs); return;
    case KIND_STRING: {
      if (rhs->Kind() != KIND_STRING) {
        Error_Report("unable to add a number to string");
        return;
      }
      // In place when lhs holds the only reference to a text of its own.
      if (RefString_Append(lhs->str, rhs->str)) return;
      // Joined before the release: rhs may be lhs itself.
      RefString* joined = RefString_Join(lhs->str, rhs->str);
      RefString_Release(lhs->str);
      lhs->str = joined;
      return;
    }
    case KIND_INT32:
      if (rhs->Kind() == KIND_NUMBER) {
        MakeNumber(lhs, static_cast<double>(lhs->v32) + rhs->val);
      } else if (rhs->Kind() == KIND_INT64) {
        MakeInt64(lhs, Add64(lhs->v32, rhs->v64));
      } else {
        lhs->v32 = Add32(lhs->v32, RValue_ToInt32(rhs));
      }
      return;
    case KIND_INT64:
      if (rhs->Kind() == KIND_NUMBER) {
        MakeNumber(lhs, static_cast<double>(lhs->v64) + rhs->val);
      } else {
        lhs->v64 = Add64(lhs->v64, RValue_ToInt64(rhs));
      }
      return;
    default: RValue_ReportBadOperands("+=", lhs, rhs);
  }
}

// --- Subtraction ------------------------------------------------------------------

void RValue_SubAssign(RValue* lhs, const RValue* rhs) {
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: lhs->val -= RhsAsNumber(rhs); return;
    case KIND_STRING: {
      double parsed = ParsedLeft(lhs);
      double d = RhsAsNumber(rhs);
      MakeNumber(lhs, parsed - d);
      return;
    }
    case KIND_INT32:
      if (rhs->Kind() == KIND_NUMBER) {
        MakeNumber(lhs, static_cast<double>(lhs->v32) - rhs->val);
      } else if (rhs->Kind() == KIND_INT64) {
        MakeInt64(lhs, Sub64(lhs->v32, rhs->v64));
      } else {
        lhs->v32 = Sub32(lhs->v32, RValue_ToInt32(rhs));
      }
      return;
    case KIND_INT64:
      if (rhs->Kind() == KIND_NUMBER) {
        MakeNumber(lhs, static_cast<double>(lhs->v64) - rhs->val);
      } else {
        lhs->v64 = Sub64(lhs->v64, RValue_ToInt64(rhs));
      }
      return;
    default: RValue_ReportBadOperands("-=", lhs, rhs);
  }
}

// --- Multiplication and string repetition ----------------------------------------

void RValue_StringRepeat(RValue* lhs, const RValue* rhs) {
  int32_t count = RValue_ToInt32(lhs);
  const char* text = OperandText(rhs);
  size_t length = std::strlen(text);
  size_t total = count > 0 ? length * static_cast<size_t>(count) : 0;
  auto* repeated = static_cast<char*>(MemoryManager::Alloc(total + 1));
  for (size_t at = 0; at < total; at += length) std::memcpy(repeated + at, text, length);
  RefString* record = RefString_Adopt(repeated);
  RValue_Free(lhs);
  lhs->str = record;
  lhs->kind = KIND_STRING;
}

void RValue_MulAssign(RValue* lhs, const RValue* rhs) {
  uint32_t word = lhs->kind;
  if ((word == KIND_NUMBER || word == KIND_INT32 || word == KIND_INT64 || word == KIND_BOOL) &&
      rhs->Kind() == KIND_STRING) {
    RValue_StringRepeat(lhs, rhs);
    return;
  }
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: lhs->val *= RhsAsNumber(rhs); return;
    case KIND_INT32:
      if (rhs->Kind() == KIND_INT32) {
        lhs->v32 = Mul32(lhs->v32, rhs->v32);
      } else if (rhs->Kind() == KIND_INT64) {
        MakeInt64(lhs, Mul64(lhs->v32, rhs->v64));
      } else {
        MakeNumber(lhs, static_cast<double>(lhs->v32) * RhsAsNumber(rhs));
      }
      return;
    case KIND_INT64:
      if (rhs->Kind() == KIND_INT32) {
        lhs->v64 = Mul64(lhs->v64, rhs->v32);
      } else if (rhs->Kind() == KIND_INT64) {
        lhs->v64 = Mul64(lhs->v64, rhs->v64);
      } else {
        MakeNumber(lhs, static_cast<double>(lhs->v64) * RhsAsNumber(rhs));
      }
      return;
    default: RValue_ReportBadOperands("*=", lhs, rhs);
  }
}

// --- Division ----------------------------------------------------------------------
// An integer divide by zero is reported; when the report returns, the left
// operand is left as it was.

void RValue_DivAssign(RValue* lhs, const RValue* rhs) {
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      if (rhs->Kind() == KIND_PTR) break;
      lhs->val /= RhsAsNumber(rhs);
      return;
    case KIND_STRING: {
      double parsed = ParsedLeft(lhs);
      double d = RhsAsNumber(rhs);
      MakeNumber(lhs, parsed / d);
      return;
    }
    case KIND_INT32:
      if (rhs->Kind() == KIND_INT32) {
        if (rhs->v32 == 0) return ReportDivideByZero();
        lhs->v32 = Div32(lhs->v32, rhs->v32);
      } else if (rhs->Kind() == KIND_INT64) {
        if (rhs->v64 == 0) return ReportDivideByZero();
        MakeInt64(lhs, Div64(lhs->v32, rhs->v64));
      } else {
        MakeNumber(lhs, static_cast<double>(lhs->v32) / RhsAsNumber(rhs));
      }
      return;
    case KIND_INT64:
      if (rhs->Kind() == KIND_PTR) break;
      if (rhs->Kind() == KIND_INT32 || rhs->Kind() == KIND_INT64) {
        int64_t divisor = rhs->Kind() == KIND_INT32 ? rhs->v32 : rhs->v64;
        if (divisor == 0) return ReportDivideByZero();
        lhs->v64 = Div64(lhs->v64, divisor);
      } else {
        MakeNumber(lhs, static_cast<double>(lhs->v64) / RhsAsNumber(rhs));
      }
      return;
    default: break;
  }
  RValue_ReportBadOperands("/=", lhs, rhs);
}

// --- Remainder ---------------------------------------------------------------------

void RValue_ModAssign(RValue* lhs, const RValue* rhs) {
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: {
      if (rhs->Kind() == KIND_PTR) break;
      double d = RhsAsNumber(rhs);
      CheckFloatModulus(d);
      lhs->val = std::fmod(lhs->val, d);
      return;
    }
    case KIND_STRING: {
      double d = RhsAsNumber(rhs);
      CheckFloatModulus(d);
      double parsed = ParsedLeft(lhs);
      MakeNumber(lhs, std::fmod(parsed, d));
      return;
    }
    case KIND_INT32:
      if (rhs->Kind() == KIND_PTR) break;
      if (rhs->Kind() == KIND_INT32) {
        if (rhs->v32 == 0) return ReportModByZero();
        lhs->v32 = Mod32(lhs->v32, rhs->v32);
      } else if (rhs->Kind() == KIND_INT64) {
        if (rhs->v64 == 0) return ReportModByZero();
        MakeInt64(lhs, Mod64(lhs->v32, rhs->v64));
      } else {
        double d = RhsAsNumber(rhs);
        CheckFloatModulus(d);
        MakeNumber(lhs, std::fmod(static_cast<double>(lhs->v32), d));
      }
      return;
    case KIND_INT64:
      if (rhs->Kind() == KIND_PTR) break;
      if (rhs->Kind() == KIND_INT32 || rhs->Kind() == KIND_INT64) {
        int64_t divisor = rhs->Kind() == KIND_INT32 ? rhs->v32 : rhs->v64;
        if (divisor == 0) return ReportModByZero();
        lhs->v64 = Mod64(lhs->v64, divisor);
      } else {
        double d = RhsAsNumber(rhs);
        CheckFloatModulus(d);
        MakeNumber(lhs, std::fmod(static_cast<double>(lhs->v64), d));
      }
      return;
    default: break;
  }
  RValue_ReportBadOperands("%=", lhs, rhs);
}

// --- Bitwise or ----------------------------------------------------------------------

void RValue_OrAssign(RValue* lhs, const RValue* rhs) {
  switch (lhs->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: lhs->val = static_cast<double>(TruncToInt64(lhs->val) | RValue_ToInt64(rhs)); return;
    case KIND_INT32: lhs->v32 |= RValue_ToInt32(rhs); return;
    case KIND_INT64: lhs->v64 |= RValue_ToInt64(rhs); return;
    default: RValue_ReportBadOperands("|=", lhs, rhs);
  }
}

// --- Increment and decrement ------------------------------------------------------

void RValue_Increment(RValue* v) {
  switch (v->Kind()) {
    case KIND_STRING: MakeNumber(v, ParsedLeft(v) + 1.0); return;
    case KIND_INT32: v->v32 = Add32(v->v32, 1); return;
    case KIND_INT64: v->v64 = Add64(v->v64, 1); return;
    case KIND_BOOL:
      v->val += 1.0;
      v->kind = KIND_NUMBER;
      return;
    case KIND_NUMBER: v->val += 1.0; return;
    default: RValue_ReportBadOperands("++", v, v);
  }
}

void RValue_Decrement(RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val -= 1.0; return;
    case KIND_STRING: MakeNumber(v, ParsedLeft(v) - 1.0); return;
    case KIND_INT32: v->v32 = Sub32(v->v32, 1); return;
    case KIND_INT64: v->v64 = Sub64(v->v64, 1); return;
    default: RValue_ReportBadOperands("--", v, v);
  }
}

void RValue_PostIncrement(RValue* out, RValue* v) {
  TempValue old;
  RValue_InitCopy(&old.value, v);
  RValue_Increment(v);
  old.MoveTo(out, v, nullptr);
}

// --- Constant right operands -------------------------------------------------------
// The addition forms compare the whole kind word.

void RValue_AddAssignInt(RValue* v, int32_t i) {
  switch (v->kind) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val += static_cast<double>(i); return;
    case KIND_STRING: Error_Report("unable to add a number to string"); return;
    case KIND_INT32: v->v32 = Add32(v->v32, i); return;
    case KIND_INT64: v->v64 = Add64(v->v64, i); return;
    default: {
      RValue rhs = NumberValue(static_cast<double>(i));
      RValue_ReportBadOperands("+=", v, &rhs);
    }
  }
}

void RValue_AddAssignReal(RValue* v, double d) {
  switch (v->kind) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val += d; return;
    case KIND_STRING: Error_Report("unable to add a number to string"); return;
    case KIND_INT32: MakeNumber(v, static_cast<double>(v->v32) + d); return;
    case KIND_INT64: MakeNumber(v, static_cast<double>(v->v64) + d); return;
    default: {
      RValue rhs = NumberValue(d);
      RValue_ReportBadOperands("+=", v, &rhs);
    }
  }
}

void RValue_AddAssignInt64(RValue* v, int64_t a) {
  switch (v->kind) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val += static_cast<double>(a); return;
    case KIND_STRING: Error_Report("unable to add a number to string"); return;
    case KIND_INT32:
      v->v32 = Add32(v->v32, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a))));
      return;
    case KIND_INT64: v->v64 = Add64(v->v64, a); return;
    default: {
      RValue rhs = Int64Value(a);
      RValue_ReportBadOperands("+=", v, &rhs);
    }
  }
}

void RValue_OrAssignInt(RValue* v, int32_t i) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val = static_cast<double>(TruncToInt64(v->val) | static_cast<int64_t>(i)); return;
    case KIND_INT32: v->v32 |= i; return;
    case KIND_INT64: v->v64 |= static_cast<int64_t>(i); return;
    default: {
      RValue rhs = NumberValue(static_cast<double>(i));
      RValue_ReportBadOperands("|=", v, &rhs);
    }
  }
}

void RValue_OrAssignInt64(RValue* v, int64_t a) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: v->val = static_cast<double>(TruncToInt64(v->val) | a); return;
    case KIND_INT32: v->v32 |= static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a))); return;
    case KIND_INT64: v->v64 |= a; return;
    default: {
      RValue rhs = Int64Value(a);
      RValue_ReportBadOperands("|=", v, &rhs);
    }
  }
}

// --- Copy and "from" forms ------------------------------------------------------------

void RValue_AddCopy(RValue* out, const RValue* lhs, const RValue* rhs) { CopyForm(out, lhs, rhs, RValue_AddAssign); }
void RValue_SubCopy(RValue* out, const RValue* lhs, const RValue* rhs) { CopyForm(out, lhs, rhs, RValue_SubAssign); }
void RValue_MulCopy(RValue* out, const RValue* lhs, const RValue* rhs) { CopyForm(out, lhs, rhs, RValue_MulAssign); }
void RValue_DivCopy(RValue* out, const RValue* lhs, const RValue* rhs) { CopyForm(out, lhs, rhs, RValue_DivAssign); }
void RValue_ModCopy(RValue* out, const RValue* lhs, const RValue* rhs) { CopyForm(out, lhs, rhs, RValue_ModAssign); }

void RValue_AddIntCopy(RValue* out, const RValue* lhs, int32_t i) {
  CopyForm(out, lhs, nullptr, [i](RValue* v, const RValue*) { RValue_AddAssignInt(v, i); });
}
void RValue_AddRealCopy(RValue* out, const RValue* lhs, double d) {
  CopyForm(out, lhs, nullptr, [d](RValue* v, const RValue*) { RValue_AddAssignReal(v, d); });
}
void RValue_AddFloatCopy(RValue* out, const RValue* lhs, float f) {
  RValue_AddRealCopy(out, lhs, static_cast<double>(f));
}
void RValue_AddInt64Copy(RValue* out, const RValue* lhs, int64_t i) {
  CopyForm(out, lhs, nullptr, [i](RValue* v, const RValue*) { RValue_AddAssignInt64(v, i); });
}

void RValue_SubIntCopy(RValue* out, const RValue* lhs, int32_t i) {
  RValue rhs = NumberValue(static_cast<double>(i));
  CopyForm(out, lhs, &rhs, RValue_SubAssign);
}
void RValue_SubRealCopy(RValue* out, const RValue* lhs, double d) {
  RValue rhs = NumberValue(d);
  CopyForm(out, lhs, &rhs, RValue_SubAssign);
}
void RValue_SubFloatCopy(RValue* out, const RValue* lhs, float f) {
  RValue_SubRealCopy(out, lhs, static_cast<double>(f));
}
void RValue_MulIntCopy(RValue* out, const RValue* lhs, int32_t i) {
  RValue rhs = NumberValue(static_cast<double>(i));
  CopyForm(out, lhs, &rhs, RValue_MulAssign);
}
void RValue_MulRealCopy(RValue* out, const RValue* lhs, double d) {
  RValue rhs = NumberValue(d);
  CopyForm(out, lhs, &rhs, RValue_MulAssign);
}
void RValue_MulInt64Copy(RValue* out, const RValue* lhs, int64_t i) {
  RValue rhs = Int64Value(i);
  CopyForm(out, lhs, &rhs, RValue_MulAssign);
}
void RValue_DivRealCopy(RValue* out, const RValue* lhs, double d) {
  RValue rhs = NumberValue(d);
  CopyForm(out, lhs, &rhs, RValue_DivAssign);
}
void RValue_ModIntCopy(RValue* out, const RValue* lhs, int32_t i) {
  RValue rhs = NumberValue(static_cast<double>(i));
  CopyForm(out, lhs, &rhs, RValue_ModAssign);
}
void RValue_ModTwoPiCopy(RValue* out, const RValue* lhs) {
  RValue rhs = NumberValue(6.283185307179586);
  CopyForm(out, lhs, &rhs, RValue_ModAssign);
}

void RValue_FromIntAdd(RValue* out, int32_t i, const RValue* rhs) {
  FromForm(out, NumberValue(static_cast<double>(i)), rhs, RValue_AddAssign);
}
void RValue_FromRealAdd(RValue* out, double d, const RValue* rhs) {
  FromForm(out, NumberValue(d), rhs, RValue_AddAssign);
}
void RValue_FromIntSub(RValue* out, int32_t i, const RValue* rhs) {
  FromForm(out, NumberValue(static_cast<double>(i)), rhs, RValue_SubAssign);
}
void RValue_FromRealSub(RValue* out, double d, const RValue* rhs) {
  FromForm(out, NumberValue(d), rhs, RValue_SubAssign);
}
void RValue_FromFloatSub(RValue* out, float f, const RValue* rhs) {
  FromForm(out, NumberValue(static_cast<double>(f)), rhs, RValue_SubAssign);
}
void RValue_FromIntMul(RValue* out, int32_t i, const RValue* rhs) {
  FromForm(out, NumberValue(static_cast<double>(i)), rhs, RValue_MulAssign);
}
void RValue_FromRealMul(RValue* out, double d, const RValue* rhs) {
  FromForm(out, NumberValue(d), rhs, RValue_MulAssign);
}
void RValue_FromInt64Mul(RValue* out, int64_t i, const RValue* rhs) {
  FromForm(out, Int64Value(i), rhs, RValue_MulAssign);
}
void RValue_FromRealDiv(RValue* out, double d, const RValue* rhs) {
  FromForm(out, NumberValue(d), rhs, RValue_DivAssign);
}

// --- Comparison --------------------------------------------------------------------------


void Compare_SetEpsilon(double e) { g_zqCompareEpsilon = e == 0.0 ? 1e-11 : e; }

namespace {

inline int Sign64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The tolerance rule for a double difference; NaN never compares equal and
// counts as greater, except that two infinities of one sign are equal.
inline int CompareDoubles(double a, double b, double epsilon) {
  double d = a - b;
  if (std::isnan(d)) d = (std::isinf(a) && std::isinf(b)) ? 0.0 : 2.0 * epsilon;
  if (std::fabs(d) <= epsilon) return 0;
  return d < 0 ? -1 : 1;
}

inline bool IsNumberOrBool(uint32_t k) { return k == KIND_NUMBER || k == KIND_BOOL; }
inline bool IsInt32OrRef(uint32_t k) { return k == KIND_INT32 || k == KIND_REF; }
// The kinds an array or undefined is paired with in the fixed rules.
inline bool IsScalarOrStruct(uint32_t k) {
  return k == KIND_NUMBER || k == KIND_STRUCT || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_REF;
}
inline bool PairsWithUnset(uint32_t k) {
  return k == KIND_NUMBER || k == KIND_ARRAY || k == KIND_STRUCT || k == KIND_INT32 || k == KIND_INT64 ||
         k == KIND_BOOL || k == KIND_REF || k == KIND_UNSET;
}

int CompareNumberString(const RValue* number, const RValue* string, bool numberOnLeft, double epsilon, bool ordering) {
  const char* text = OperandText(string);
  double parsed = 0.0;
  if (!String_ParseNumber(text, &parsed)) {
    if (ordering) Error_Report("unable to convert string \"%s\" to float", text);
    return 1;
  }
  return numberOnLeft ? CompareDoubles(number->val, parsed, epsilon) : CompareDoubles(parsed, number->val, epsilon);
}

// An integer against a string parsed as int64. The comparison is exact: a
// wrapped difference would order the most negative values above small ones.
int CompareIntegerString(int64_t integer, const RValue* string, bool integerOnLeft, bool ordering) {
  const char* text = OperandText(string);
  int64_t parsed = 0;
  if (!String_ParseInt64(text, &parsed)) {
    if (ordering) Error_Report("unable to convert string \"%s\" to int64", text);
    return 1;
  }
  return integerOnLeft ? Sign64(integer, parsed) : Sign64(parsed, integer);
}

int CompareBoolString(const RValue* boolean, const RValue* string, bool boolOnLeft, bool ordering) {
  const char* text = OperandText(string);
  bool parsed = false;
  if (!String_ParseBool(text, &parsed)) {
    if (ordering) Error_Report("unable to convert string \"%s\" to bool", text);
    return 1;
  }
  int64_t fromString = parsed ? 1 : 0;
  int64_t fromBool = TruncToInt32(boolean->val);
  return boolOnLeft ? Sign64(fromBool, fromString) : Sign64(fromString, fromBool);
}

// 0 for the same address; otherwise 1 when the left address is the lower.
inline int CompareAddresses(const void* a, const void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a);
  uintptr_t y = reinterpret_cast<uintptr_t>(b);
  if (x == y) return 0;
  return x < y ? 1 : -1;
}

}  // namespace

int RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, bool ordering) {
  const uint32_t lk = lhs->Kind();
  const uint32_t rk = rhs->Kind();

  if (IsNumberOrBool(lk) && IsNumberOrBool(rk)) return CompareDoubles(lhs->val, rhs->val, epsilon);
  if (lk == KIND_NUMBER && rk == KIND_STRING) return CompareNumberString(lhs, rhs, true, epsilon, ordering);
  if (lk == KIND_STRING && rk == KIND_NUMBER) return CompareNumberString(rhs, lhs, false, epsilon, ordering);

  // Numbers against 32-bit integers compare in single precision.
  if ((lk == KIND_NUMBER && IsInt32OrRef(rk)) || (IsInt32OrRef(lk) && rk == KIND_NUMBER)) {
    float a = lk == KIND_NUMBER ? ToFloat(lhs->val) : static_cast<float>(lhs->v32);
    float b = rk == KIND_NUMBER ? ToFloat(rhs->val) : static_cast<float>(rhs->v32);
    float d = a - b;
    if (std::fabs(static_cast<double>(d)) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
  }
  if (lk == KIND_NUMBER && rk == KIND_INT64) return CompareDoubles(lhs->val, static_cast<double>(rhs->v64), epsilon);
  if (lk == KIND_INT64 && rk == KIND_NUMBER) return CompareDoubles(static_cast<double>(lhs->v64), rhs->val, epsilon);

  // Exact integer comparisons.
  if (lk == KIND_BOOL && IsInt32OrRef(rk)) return Sign64(TruncToInt32(lhs->val), rhs->v32);
  if (IsInt32OrRef(lk) && rk == KIND_BOOL) return Sign64(lhs->v32, TruncToInt32(rhs->val));
  if (lk == KIND_BOOL && rk == KIND_INT64) return Sign64(TruncToInt64(lhs->val), rhs->v64);
  if (lk == KIND_INT64 && rk == KIND_BOOL) return Sign64(lhs->v64, TruncToInt64(rhs->val));
  if (lk == KIND_INT32 && rk == KIND_INT32) return Sign64(lhs->v32, rhs->v32);
  if (lk == KIND_INT32 && rk == KIND_INT64) return Sign64(lhs->v32, rhs->v64);
  if (lk == KIND_INT64 && IsInt32OrRef(rk)) return Sign64(lhs->v64, rhs->v32);
  if (lk == KIND_REF && rk == KIND_INT64) return Sign64(lhs->v32, rhs->v64);
  if ((lk == KIND_INT64 && rk == KIND_INT64) || (lk == KIND_REF && rk == KIND_REF)) return Sign64(lhs->v64, rhs->v64);
  if ((lk == KIND_INT32 && rk == KIND_REF) || (lk == KIND_REF && rk == KIND_INT32)) return 1;

  // Integers against strings.
  if (IsInt32OrRef(lk) && rk == KIND_STRING) return CompareIntegerString(lhs->v32, rhs, true, ordering);
  if (lk == KIND_STRING && IsInt32OrRef(rk)) return CompareIntegerString(rhs->v32, lhs, false, ordering);
  if (lk == KIND_INT64 && rk == KIND_STRING) return CompareIntegerString(lhs->v64, rhs, true, ordering);
  if (lk == KIND_STRING && rk == KIND_INT64) return CompareIntegerString(rhs->v64, lhs, false, ordering);

  if (lk == KIND_BOOL && rk == KIND_STRING) return CompareBoolString(lhs, rhs, true, ordering);
  if (lk == KIND_STRING && rk == KIND_BOOL) return CompareBoolString(rhs, lhs, false, ordering);

  if (lk == KIND_STRING && rk == KIND_STRING) {
    int c = std::strcmp(OperandText(lhs), OperandText(rhs));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // Arrays compare by identity only.
  if (lk == KIND_ARRAY && rk == KIND_ARRAY) return (lhs->arr != nullptr && lhs->arr == rhs->arr) ? 0 : 1;
  if (lk == KIND_ARRAY && rk == KIND_UNDEFINED) return lhs->arr == nullptr ? 0 : 1;
  if (lk == KIND_UNDEFINED && rk == KIND_ARRAY) return rhs->arr == nullptr ? 0 : 1;
  if ((lk == KIND_ARRAY && IsScalarOrStruct(rk)) || (IsScalarOrStruct(lk) && rk == KIND_ARRAY)) {
    if (ordering) Error_Report("Illegal array use");
    return 1;
  }

  if (lk == KIND_UNDEFINED && rk == KIND_UNDEFINED) return 0;
  if ((lk == KIND_UNDEFINED && IsScalarOrStruct(rk)) || (IsScalarOrStruct(lk) && rk == KIND_UNDEFINED)) return -2;

  if ((lk == KIND_PTR && rk == KIND_PTR) || (lk == KIND_STRUCT && rk == KIND_STRUCT)) {
    return CompareAddresses(lhs->ptr, rhs->ptr);
  }

  if ((lk == KIND_UNSET && PairsWithUnset(rk)) || (PairsWithUnset(lk) && rk == KIND_UNSET)) {
    Error_Report("Cannot compare unset variables");
    return 0;
  }

  return lk != KIND_NUMBER ? 1 : -1;
}

// --- Comparison wrappers ---------------------------------------------------------------

namespace {
inline int CompareEq(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_zqCompareEpsilon, false); }
inline int CompareOrd(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_zqCompareEpsilon, true); }
}  // namespace

bool RValue_Equal(const RValue* a, const RValue* b) { return CompareEq(a, b) == 0; }
bool RValue_EqualInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return CompareEq(a, &r) == 0;
}
bool RValue_EqualInt64(const RValue* a, int64_t b) {
  RValue r = Int64Value(b);
  return CompareEq(a, &r) == 0;
}
bool RValue_EqualReal(const RValue* a, double b) {
  RValue r = NumberValue(b);
  return CompareEq(a, &r) == 0;
}
bool RValue_NotEqual(const RValue* a, const RValue* b) { return CompareEq(a, b) != 0; }
bool RValue_NotEqualInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return CompareEq(a, &r) != 0;
}
bool RValue_NotEqualInt64(const RValue* a, int64_t b) {
  RValue r = Int64Value(b);
  return CompareEq(a, &r) != 0;
}

namespace {
inline bool Less(int r) { return r != -2 && r < 0; }
inline bool LessEq(int r) { return r != -2 && r <= 0; }
inline bool Greater(int r) { return r > 0; }
inline bool GreaterEq(int r) { return r != -2 && r >= 0; }
}  // namespace

bool RValue_LessThan(const RValue* a, const RValue* b) { return Less(CompareOrd(a, b)); }
bool RValue_LessThanInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return Less(CompareOrd(a, &r));
}
bool RValue_LessThanInt64(const RValue* a, int64_t b) {
  RValue r = Int64Value(b);
  return Less(CompareOrd(a, &r));
}
bool RValue_LessThanReal(const RValue* a, double b) {
  RValue r = NumberValue(b);
  return Less(CompareOrd(a, &r));
}
bool RValue_LessEqual(const RValue* a, const RValue* b) { return LessEq(CompareOrd(a, b)); }
bool RValue_LessEqualInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return LessEq(CompareOrd(a, &r));
}
bool RValue_LessEqualReal(const RValue* a, double b) {
  RValue r = NumberValue(b);
  return LessEq(CompareOrd(a, &r));
}
bool RValue_GreaterThan(const RValue* a, const RValue* b) { return Greater(CompareOrd(a, b)); }
bool RValue_GreaterThanInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return Greater(CompareOrd(a, &r));
}
bool RValue_GreaterThanInt64(const RValue* a, int64_t b) {
  RValue r = Int64Value(b);
  return Greater(CompareOrd(a, &r));
}
bool RValue_GreaterThanReal(const RValue* a, double b) {
  RValue r = NumberValue(b);
  return Greater(CompareOrd(a, &r));
}
bool RValue_GreaterEqual(const RValue* a, const RValue* b) { return GreaterEq(CompareOrd(a, b)); }
bool RValue_GreaterEqualInt(const RValue* a, int32_t b) {
  RValue r = NumberValue(static_cast<double>(b));
  return GreaterEq(CompareOrd(a, &r));
}
bool RValue_GreaterEqualInt64(const RValue* a, int64_t b) {
  RValue r = Int64Value(b);
  return GreaterEq(CompareOrd(a, &r));
}
