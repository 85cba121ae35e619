// The machinery under script_api.h: values as bits, the bit copies and the
// slow paths that hand values to the runtime. Game code does not use these
// directly; script_api.h includes this header.
//
// Two rules keep the fast paths fast, and everything here serves them:
//   - The slow paths take and give values as copies of their bits, never a
//     local's address: a local whose address never leaves the layer can be
//     kept in registers, which halves the cost of arithmetic on values.
//   - A value is stored as its payload and its flags-and-kind word, each in
//     one store (CopyBits), so that a later read of it is forwarded from the
//     store buffer.
// The layout of CopyBits and ValueBits is measured (bench/runner/script);
// change it only with the benchmark beside you.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/script/variables.h"

namespace zq {

// The bits of a value as the slow paths hand them back: the payload typed as
// a double comes back in a floating-point register, where the number paths
// of the caller keep it, instead of in an integer register it would have to
// be moved from. The payload of other kinds travels bit for bit.
struct ValueBits {
  double val;
  uint32_t flags;
  uint32_t kind;
};
static_assert(sizeof(ValueBits) == sizeof(RValue) && offsetof(ValueBits, flags) == offsetof(RValue, flags) &&
                  offsetof(ValueBits, kind) == offsetof(RValue, kind),
              "ValueBits mirrors RValue's layout");
inline ValueBits BitsOf(const RValue& v) { return ValueBits{v.val, v.flags, v.kind}; }

namespace detail {

// --- Bit copies --------------------------------------------------------------------------
// The bits as the payload and the flags-and-kind word, each in one store,
// never as one 16-byte block and never the tag as two halves: a value
// written in parts and read back in larger pieces (a script's result, read
// whole by its caller) cannot be forwarded from the store buffer, and that
// stall costs more than the call around it.
inline void CopyBits(RValue& dst, const RValue& src) {
  constexpr size_t kTag = offsetof(RValue, flags);  // flags and kind: 8 bytes
  uint64_t tag;
  std::memcpy(&tag, reinterpret_cast<const char*>(&src) + kTag, sizeof tag);
  dst.v64 = src.v64;
  std::memcpy(reinterpret_cast<char*>(&dst) + kTag, &tag, sizeof tag);
}
inline void CopyBits(RValue& dst, const ValueBits& src) {
  constexpr size_t kTag = offsetof(RValue, flags);
  uint64_t tag;
  std::memcpy(&tag, reinterpret_cast<const char*>(&src) + offsetof(ValueBits, flags), sizeof tag);
  dst.val = src.val;
  std::memcpy(reinterpret_cast<char*>(&dst) + kTag, &tag, sizeof tag);
}

// --- Value slow paths ----------------------------------------------------------------------
// v after the runtime's compound operator (v op= r) or step (++v): the
// operator releases what v held when it replaces it. Should it throw, the
// value keeps its old bits, as it would have in place.
using CompoundOp = void (*)(RValue*, const RValue*);
using StepOp = void (*)(RValue*);
[[gnu::noinline]] inline ValueBits CompoundOf(CompoundOp op, RValue v, RValue r) {
  op(&v, &r);
  return BitsOf(v);
}
[[gnu::noinline]] inline ValueBits StepOf(StepOp op, RValue v) {
  op(&v);
  return BitsOf(v);
}
[[gnu::noinline]] inline ValueBits AddRealOf(RValue v, double d) {
  RValue_AddAssignReal(&v, d);
  return BitsOf(v);
}
// Conversions read a copy of the bits: the value's address stays here.
[[gnu::noinline]] inline double RealOf(RValue v) { return RValue_ToReal(&v); }
[[gnu::noinline]] inline int32_t Int32Of(RValue v) { return RValue_ToInt32(&v); }
[[gnu::noinline]] inline int64_t Int64Of(RValue v) { return RValue_ToInt64(&v); }
[[gnu::noinline]] inline bool TruthOf(RValue v) { return RValue_ToBool(&v); }
[[gnu::noinline]] inline const char* TextOf(RValue v) { return RValue_GetCString(&v); }
[[gnu::noinline]] inline ZQObjectBase* ObjectOf(RValue v) { return RValue_AsObject(&v); }
[[gnu::noinline]] inline ValueBits StringBits(const char* text) {
  RValue out;
  RValue_InitString(&out, text);
  out.flags = 0;
  return BitsOf(out);
}
[[gnu::noinline]] inline ValueBits ConstantBits(const char* text) {
  RValue out;
  RValue_InitConstString(&out, text);
  return BitsOf(out);
}
[[gnu::noinline]] inline ValueBits NewStructBits() {
  RValue out;
  RValue_InitNewStruct(&out);
  return BitsOf(out);
}
// Called only on a value about to be overwritten or destroyed.
[[gnu::noinline]] inline void FreePayloadOf(RValue v) { RValue_FreePayload(&v); }
[[gnu::noinline]] inline RValue CopyOf(RValue v) {
  RValue out;
  RValue_InitCopy(&out, &v);
  return out;
}
// dst after dst = v: the new reference is added before the old one goes.
[[gnu::noinline]] inline ValueBits Assigned(RValue dst, RValue v) {
  RValue_Assign(&dst, &v);
  return BitsOf(dst);
}
// The same from references (for Return).
inline ValueBits AssignedBits(const RValue& dst, const RValue& v) { return Assigned(dst, v); }

// --- Member, element and operator slow paths ------------------------------------------------
[[gnu::noinline]] inline void SetInRuntime(ZQObjectBase* object, int32_t id, RValue v) {
  Variable_SetOnObject(object, id, ARRAY_INDEX_NONE, &v);
}
[[gnu::noinline]] inline void SetElementInRuntime(RValue* list, int32_t index, RValue v) {
  RValue* element = Array_WriteElementBegin(list, index);
  RValue_Assign(element, &v);
  GC_PopTargets(1);
}
inline bool BothNumbers(const RValue& a, const RValue& b) { return (a.kind | b.kind) == KIND_NUMBER; }
using CopyOp = void (*)(RValue*, const RValue*, const RValue*);
// The operands go by copy (see Value::Release); an error raised by the
// operator releases what it had put into the result, as a Value would.
[[gnu::noinline]] inline ValueBits ApplyToCopies(CopyOp op, RValue a, RValue b) {
  RValue out;
  out.v64 = 0;
  out.flags = 0;
  out.kind = KIND_UNDEFINED;
  try {
    op(&out, &a, &b);
  } catch (...) {
    if (RValue_NeedsWork(out.kind)) RValue_FreePayload(&out);
    throw;
  }
  return BitsOf(out);
}
using CompareOp = bool (*)(const RValue*, const RValue*);
[[gnu::noinline]] inline bool CompareCopies(CompareOp op, RValue a, RValue b) { return op(&a, &b); }
// The remainder of two numbers as fmod gives it. Integral operands below
// 2^53 take the integer remainder, which is exact and so equal to fmod (sign
// of the dividend, a zero keeps the dividend's sign) at a fraction of its
// cost; everything else goes to fmod.
inline double NumberMod(double l, double r) {
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  if (std::fabs(l) < kExactLimit && std::fabs(r) < kExactLimit) {
    const int64_t li = static_cast<int64_t>(l), ri = static_cast<int64_t>(r);
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri != 0)
      return std::copysign(static_cast<double>(li % ri), l);
  }
  return std::fmod(l, r);
}
// Ordering of two numbers under the comparison epsilon (NaN counts as
// greater, two infinities of one sign are equal).
inline int CompareNumbers(double l, double r) {
  const double eps = Compare_GetEpsilon();
  double d = l - r;
  if (std::isnan(d)) d = (std::isinf(l) && std::isinf(r)) ? 0.0 : 2.0 * eps;
  if (std::fabs(d) <= eps) return 0;
  return d < 0 ? -1 : 1;
}

}  // namespace detail
}  // namespace zq
