// The C++ layer that game scripts and object events are written in: this
// header is what a game file includes. docs/scripting.md shows each piece
// with an example, in this order:
//   - ZQ_SCRIPT(name) / ZQ_EVENT(object, Event, subtype): define and register
//     a script or an event, with a frame (zq_frame) that keeps the stack
//     trace and the array owner;
//   - ZQ_VAR(name) / ZQ_FUNC(name): the variable and built-in reference
//     records the runner fills by name at load; ZQ_LINE(n): the line run;
//   - zq::Value: a script value that releases what it holds, with the
//     operators; zq::Obj / zq::Of(x): member access by variable id;
//   - zq::Arg, zq::Return: arguments and the result;
//   - zq::Call, zq::CallScript, zq::CallMethod, zq::MakeMethod: calls;
//   - zq::With, zq::Try, zq::Throw: with and try/catch;
//   - zq::LinkCompiledCode: binding at start-up.
// The machinery under it (values as bits, bit copies, slow paths into the
// runtime) lives in script_api_detail.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runner/script/array.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/profiler.h"
#include "runner/script/rvalue.h"
#include "runner/script/script_api_detail.h"
#include "runner/script/stack_trace.h"
#include "runner/script/variables.h"
#include "runner/script/with.h"

// --- Definitions --------------------------------------------------------------------------------
// ZQ_SCRIPT(name) { ... } defines the script function fkl_Script_name, with
// `self`, `other`, `result`, `argc` and `argv` in scope and its frame kept in
// `zq_frame`. It must end with `return result;` (or zq::Return(...)).
#define ZQ_SCRIPT(NAME)                                                                                  \
  RValue& fkl_Script_##NAME(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv); \
  static ScriptRef zqs_ref_##NAME{"fkl_Script_" #NAME, 0};                                               \
  static ::zq::ScriptRegistrar zqs_reg_##NAME{"fkl_Script_" #NAME, &fkl_Script_##NAME, &zqs_ref_##NAME}; \
  static RValue& zqs_body_##NAME(CInstance*& self, CInstance*& other, RValue& result, int argc, RValue** argv, \
                                 ::zq::ScriptFrame& zq_frame);                                            \
  RValue& fkl_Script_##NAME(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv) { \
    ::zq::ScriptFrame frame("fkl_Script_" #NAME, self);                                                  \
    return zqs_body_##NAME(self, other, result, argc, argv, frame);                                      \
  }                                                                                                      \
  static RValue& zqs_body_##NAME([[maybe_unused]] CInstance*& self, [[maybe_unused]] CInstance*& other,  \
                                 RValue& result, [[maybe_unused]] int argc, [[maybe_unused]] RValue** argv, \
                                 [[maybe_unused]] ::zq::ScriptFrame& zq_frame)

// ZQ_DECLARE_SCRIPT(name); declares fkl_Script_name for callers in other
// files (a subsystem's <subsystem>_scripts.h lists them).
#define ZQ_DECLARE_SCRIPT(NAME) \
  RValue& fkl_Script_##NAME(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv)

// ZQ_GLOBAL_SCRIPT(asset) { ... } defines fkl_GlobalScript_asset, the
// top-level code of a script asset, which the runner runs once at start-up
// with the global object as self. Same scope as ZQ_SCRIPT; ends with
// `return result;`.
#define ZQ_GLOBAL_SCRIPT(ASSET)                                                                               \
  RValue& fkl_GlobalScript_##ASSET(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv); \
  static ScriptRef zqg_ref_##ASSET{"fkl_GlobalScript_" #ASSET, 0};                                             \
  static ::zq::ScriptRegistrar zqg_reg_##ASSET{"fkl_GlobalScript_" #ASSET, &fkl_GlobalScript_##ASSET,          \
                                              &zqg_ref_##ASSET};                                               \
  static RValue& zqg_body_##ASSET(CInstance*& self, CInstance*& other, RValue& result, int argc, RValue** argv, \
                                  ::zq::ScriptFrame& zq_frame);                                                \
  RValue& fkl_GlobalScript_##ASSET(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv) { \
    ::zq::ScriptFrame frame("fkl_GlobalScript_" #ASSET, self);                                                 \
    return zqg_body_##ASSET(self, other, result, argc, argv, frame);                                           \
  }                                                                                                            \
  static RValue& zqg_body_##ASSET([[maybe_unused]] CInstance*& self, [[maybe_unused]] CInstance*& other,       \
                                  RValue& result, [[maybe_unused]] int argc, [[maybe_unused]] RValue** argv,   \
                                  [[maybe_unused]] ::zq::ScriptFrame& zq_frame)

// ZQ_FUNCTION_ASSET(name) { ... } is a script asset declaring one global
// function: it defines the script fkl_Script_name (the body, as ZQ_SCRIPT)
// and the asset's top-level code fkl_GlobalScript_name, which binds
// global.name to it (zq::BindGlobalFunction).
#define ZQ_FUNCTION_ASSET(NAME)                                                          \
  RValue& fkl_Script_##NAME(CInstance* self, CInstance* other, RValue& result, int argc, RValue** argv); \
  static VarRef zqa_var_##NAME{#NAME, -1};                                               \
  static ::zq::VarRefRegistrar zqa_var_reg_##NAME{&zqa_var_##NAME};                      \
  ZQ_GLOBAL_SCRIPT(NAME) {                                                               \
    ::zq::BindGlobalFunction(zqa_var_##NAME, &fkl_Script_##NAME);                        \
    return result;                                                                       \
  }                                                                                      \
  ZQ_SCRIPT(NAME)

// ZQ_EVENT(oPlayer, Step, 0) { ... } defines fkl_Object_oPlayer_Step_0 with
// `self` and `other` in scope.
#define ZQ_EVENT(OBJECT, EVENT, SUBTYPE)                                                                 \
  void fkl_Object_##OBJECT##_##EVENT##_##SUBTYPE(CInstance* self, CInstance* other);                     \
  static ::zq::ScriptRegistrar zqe_reg_##OBJECT##_##EVENT##_##SUBTYPE{                                   \
      "fkl_Object_" #OBJECT "_" #EVENT "_" #SUBTYPE, &fkl_Object_##OBJECT##_##EVENT##_##SUBTYPE, nullptr};   \
  static void zqe_body_##OBJECT##_##EVENT##_##SUBTYPE(CInstance*& self, CInstance*& other,                \
                                                      ::zq::ScriptFrame& zq_frame);                       \
  void fkl_Object_##OBJECT##_##EVENT##_##SUBTYPE(CInstance* self, CInstance* other) {                    \
    ::zq::ScriptFrame frame("fkl_Object_" #OBJECT "_" #EVENT "_" #SUBTYPE, self);                        \
    zqe_body_##OBJECT##_##EVENT##_##SUBTYPE(self, other, frame);                                         \
  }                                                                                                      \
  static void zqe_body_##OBJECT##_##EVENT##_##SUBTYPE([[maybe_unused]] CInstance*& self,                  \
                                                      [[maybe_unused]] CInstance*& other,                 \
                                                      [[maybe_unused]] ::zq::ScriptFrame& zq_frame)

// ZQ_VAR(hp) declares zqv_hp, the reference record of the variable "hp".
#define ZQ_VAR(NAME)                      \
  static VarRef zqv_##NAME{#NAME, -1};    \
  static ::zq::VarRefRegistrar zqv_reg_##NAME { &zqv_##NAME }

// ZQ_FUNC(draw_text) declares zqf_draw_text, the reference record of a
// built-in (or script or extension function) called by name.
#define ZQ_FUNC(NAME)                     \
  static FuncRef zqf_##NAME{#NAME, 0};    \
  static ::zq::FuncRefRegistrar zqf_reg_##NAME { &zqf_##NAME }

// ZQ_LINE(12); records the script line being run, for error reports and
// the debugger's breakpoints and steps.
#define ZQ_LINE(N) zq_frame.Line(N)

namespace zq {

// --- Values --------------------------------------------------------------------------------
// An RValue that owns what it holds: copies add references, destruction
// releases. Same 16-byte layout, so a Value* is an RValue* for the runtime.
class Value : public RValue {
 public:
  Value() { SetBits(KIND_UNDEFINED, 0); }
  Value(double d) { SetReal(d); }                       // NOLINT(google-explicit-constructor)
  Value(int i) { SetReal(static_cast<double>(i)); }     // NOLINT: scripts' integers are numbers
  Value(int64_t i) { SetBits(KIND_INT64, 0); v64 = i; } // NOLINT
  Value(bool b) { SetBits(KIND_BOOL, 0); val = b ? 1.0 : 0.0; }  // NOLINT
  explicit Value(const char* text) { detail::CopyBits(*this, detail::StringBits(text)); }
  Value(const RValue& v) { InitCopy(v); }  // NOLINT
  Value(const Value& v) : RValue() { InitCopy(v); }
  Value(Value&& v) noexcept : RValue() {
    detail::CopyBits(*this, v);
    v.SetBits(KIND_UNDEFINED, 0);
  }
  [[gnu::always_inline]] ~Value() { Release(); }

  Value& operator=(const RValue& v) {
    Assign(v);
    return *this;
  }
  Value& operator=(const Value& v) {
    Assign(v);
    return *this;
  }
  // Written so that a self-move keeps the value without comparing
  // addresses (see Release).
  Value& operator=(Value&& v) noexcept {
    RValue moved;
    detail::CopyBits(moved, v);
    v.SetBits(KIND_UNDEFINED, 0);
    Release();
    detail::CopyBits(*this, moved);
    return *this;
  }
  Value& operator=(double d) {
    Release();
    SetReal(d);
    return *this;
  }
  Value& operator=(bool b) { return *this = Value(b); }
  Value& operator=(int i) { return *this = static_cast<double>(i); }

  static Value Undefined() { return Value(); }
  static Value Int32(int32_t i) {
    Value v;
    v.kind = KIND_INT32;
    v.v32 = i;
    return v;
  }
  // A string that borrows a text living for the whole run (a literal).
  static Value Constant(const char* text) {
    Value v;
    detail::CopyBits(v, detail::ConstantBits(text));
    return v;
  }
  static Value NewStruct() {
    Value v;
    detail::CopyBits(v, detail::NewStructBits());
    return v;
  }
  static Value NewArray() {
    Value v;
    v.kind = KIND_ARRAY;
    v.arr = Array_Create();
    return v;
  }
  // pointer_null: the null pointer value.
  static Value PointerNull() {
    Value v;
    v.kind = KIND_PTR;
    return v;
  }

  bool IsNumber() const { return kind == KIND_NUMBER; }
  bool IsUndefined() const { return Kind() == KIND_UNDEFINED; }
  bool IsStruct() const { return Kind() == KIND_STRUCT && obj != nullptr; }
  bool IsArray() const { return Kind() == KIND_ARRAY && arr != nullptr; }

  double Real() const { return kind == KIND_NUMBER ? val : detail::RealOf(*this); }
  int32_t Int() const {
    // A number in range truncates as the runtime's conversion does; all
    // else (out of range saturates, NaN, other kinds) goes to it.
    if (kind == KIND_NUMBER && val > -2147483649.0 && val < 2147483648.0) return static_cast<int32_t>(val);
    return detail::Int32Of(*this);
  }
  int64_t Int64() const { return detail::Int64Of(*this); }
  bool Truthy() const { return kind == KIND_NUMBER ? val > 0.5 : detail::TruthOf(*this); }
  const char* Text() const { return detail::TextOf(*this); }
  ZQObjectBase* Object() const { return detail::ObjectOf(*this); }

  // Compound assignment and increments, in place as compiled code does them.
  // Numbers are worked out inline; the rest goes to the runtime on a copy of
  // the bits, which come back as the new value (see Release).
  Value& operator+=(const RValue& r) {
    if (kind == KIND_NUMBER && r.kind == KIND_NUMBER) val += r.val;
    else detail::CopyBits(*this, detail::CompoundOf(RValue_AddAssign, *this, r));
    return *this;
  }
  Value& operator-=(const RValue& r) {
    if (kind == KIND_NUMBER && r.kind == KIND_NUMBER) val -= r.val;
    else detail::CopyBits(*this, detail::CompoundOf(RValue_SubAssign, *this, r));
    return *this;
  }
  Value& operator*=(const RValue& r) {
    if (kind == KIND_NUMBER && r.kind == KIND_NUMBER) val *= r.val;
    else detail::CopyBits(*this, detail::CompoundOf(RValue_MulAssign, *this, r));
    return *this;
  }
  Value& operator/=(const RValue& r) {
    if (kind == KIND_NUMBER && r.kind == KIND_NUMBER) val /= r.val;
    else detail::CopyBits(*this, detail::CompoundOf(RValue_DivAssign, *this, r));
    return *this;
  }
  Value& operator%=(const RValue& r) {
    detail::CopyBits(*this, detail::CompoundOf(RValue_ModAssign, *this, r));
    return *this;
  }
  Value& operator|=(const RValue& r) {
    detail::CopyBits(*this, detail::CompoundOf(RValue_OrAssign, *this, r));
    return *this;
  }
  Value& operator+=(double d) {
    if (kind == KIND_NUMBER) val += d;
    else detail::CopyBits(*this, detail::AddRealOf(*this, d));
    return *this;
  }
  Value& operator++() {
    if (kind == KIND_NUMBER) val += 1.0;
    else detail::CopyBits(*this, detail::StepOf(RValue_Increment, *this));
    return *this;
  }
  Value& operator--() {
    if (kind == KIND_NUMBER) val -= 1.0;
    else detail::CopyBits(*this, detail::StepOf(RValue_Decrement, *this));
    return *this;
  }

 private:
  void SetBits(uint32_t k, uint32_t f) {
    v64 = 0;
    flags = f;
    kind = k;
  }
  void SetReal(double d) {
    flags = 0;
    kind = KIND_NUMBER;
    val = d;
  }
  // Kinds that need no reference work (numbers, booleans, undefined, ...) are
  // copied inline: that is all the runtime's copy and assign do for them.
  // The others go to the runtime with copies of the bits, never this value's
  // address: a local whose address never leaves the layer can be kept in
  // registers, which halves the cost of arithmetic on values.
  [[gnu::always_inline]] void Release() {
    if (RValue_NeedsWork(kind)) detail::FreePayloadOf(*this);
  }
  void InitCopy(const RValue& v) {
    if (RValue_NeedsWork(v.kind)) detail::CopyBits(*this, detail::CopyOf(v));
    else detail::CopyBits(*this, v);
  }
  void Assign(const RValue& v) {
    if (!RValue_NeedsWork(v.kind) && !RValue_NeedsWork(kind)) detail::CopyBits(*this, v);
    else detail::CopyBits(*this, detail::Assigned(*this, v));  // on copies: v may be this value
  }
};
static_assert(sizeof(Value) == sizeof(RValue), "a Value is passed to the runtime as an RValue");

// Binary operators: numbers are worked out inline, every other kind pair goes
// through the runtime's operator with its conversions and errors.
namespace detail {
inline Value Apply(CopyOp op, const RValue& a, const RValue& b) {
  Value out;
  detail::CopyBits(out, ApplyToCopies(op, a, b));
  return out;
}
}  // namespace detail

[[gnu::always_inline]] inline Value operator+(const Value& a, const Value& b) {
  return detail::BothNumbers(a, b) ? Value(a.val + b.val) : detail::Apply(RValue_AddCopy, a, b);
}
[[gnu::always_inline]] inline Value operator-(const Value& a, const Value& b) {
  return detail::BothNumbers(a, b) ? Value(a.val - b.val) : detail::Apply(RValue_SubCopy, a, b);
}
[[gnu::always_inline]] inline Value operator*(const Value& a, const Value& b) {
  return detail::BothNumbers(a, b) ? Value(a.val * b.val) : detail::Apply(RValue_MulCopy, a, b);
}
[[gnu::always_inline]] inline Value operator/(const Value& a, const Value& b) {
  return detail::BothNumbers(a, b) ? Value(a.val / b.val) : detail::Apply(RValue_DivCopy, a, b);
}
[[gnu::always_inline]] inline Value operator%(const Value& a, const Value& b) {
  if (detail::BothNumbers(a, b) && b.val != 0.0 && !std::isnan(b.val)) return Value(detail::NumberMod(a.val, b.val));
  return detail::Apply(RValue_ModCopy, a, b);
}
[[gnu::always_inline]] inline Value operator-(const Value& a) { return Value(0.0) - a; }

[[gnu::always_inline]] inline bool operator==(const Value& a, const Value& b) {
  return detail::BothNumbers(a, b) ? detail::CompareNumbers(a.val, b.val) == 0 : detail::CompareCopies(RValue_Equal, a, b);
}
[[gnu::always_inline]] inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }
// The sign of the difference settles most orderings whatever the epsilon: a
// negative difference compares as -1 or 0, one at or above zero as 0 or 1.
// Only the other cases (and NaN) read the epsilon.
[[gnu::always_inline]] inline bool operator<(const Value& a, const Value& b) {
  if (!detail::BothNumbers(a, b)) return detail::CompareCopies(RValue_LessThan, a, b);
  return a.val - b.val >= 0 ? false : detail::CompareNumbers(a.val, b.val) < 0;
}
[[gnu::always_inline]] inline bool operator<=(const Value& a, const Value& b) {
  if (!detail::BothNumbers(a, b)) return detail::CompareCopies(RValue_LessEqual, a, b);
  return a.val - b.val < 0 ? true : detail::CompareNumbers(a.val, b.val) <= 0;
}
[[gnu::always_inline]] inline bool operator>(const Value& a, const Value& b) {
  if (!detail::BothNumbers(a, b)) return detail::CompareCopies(RValue_GreaterThan, a, b);
  return a.val - b.val < 0 ? false : detail::CompareNumbers(a.val, b.val) > 0;
}
[[gnu::always_inline]] inline bool operator>=(const Value& a, const Value& b) {
  if (!detail::BothNumbers(a, b)) return detail::CompareCopies(RValue_GreaterEqual, a, b);
  return a.val - b.val >= 0 ? true : detail::CompareNumbers(a.val, b.val) >= 0;
}

// --- Member access -------------------------------------------------------------------------
class Obj;

// One member of an object, read or written by variable id.
class Member {
 public:
  Member(ZQObjectBase* object, int32_t id) : object_(object), id_(id) {}
  // Through a reference record, whose slot cache the access uses.
  Member(ZQObjectBase* object, const VarRef& ref) : object_(object), id_(ref.id), ref_(&ref) {}

  [[gnu::always_inline]] Value Get() const {
    const RValue* slot = OwnSlot();
    if (slot != nullptr && !RValue_NeedsWork(slot->kind)) {
      Value out;
      detail::CopyBits(out, *slot);
      return out;
    }
    return GetFromRuntime();
  }
  [[gnu::always_inline]] operator Value() const { return Get(); }  // NOLINT(google-explicit-constructor)

  [[gnu::always_inline]] Member& operator=(const RValue& v) {
    RValue* slot = OwnSlot();
    if (slot != nullptr && !RValue_NeedsWork(slot->kind) && !RValue_NeedsWork(v.kind)) detail::CopyBits(*slot, v);
    else detail::SetInRuntime(object_, id_, v);
    return *this;
  }
  Member& operator=(const Member& m) { return *this = static_cast<const RValue&>(m.Get()); }
  Member& operator=(double d) { return *this = static_cast<const RValue&>(Value(d)); }
  // A bool stays a boolean (it would otherwise convert to a number).
  Member& operator=(bool b) { return *this = static_cast<const RValue&>(Value(b)); }
  Member& operator=(int i) { return *this = static_cast<const RValue&>(Value(i)); }
  Member& operator+=(const Value& v) { return *this = static_cast<const RValue&>(Get() + v); }
  Member& operator-=(const Value& v) { return *this = static_cast<const RValue&>(Get() - v); }

  // Element i of an array held by this member.
  Value At(int32_t index) const {
    Value out;
    if (!Variable_GetFromObject(object_, id_, index, &out, false, false)) out = Value();
    return out;
  }
  void SetAt(int32_t index, const RValue& v) { Variable_SetOnObject(object_, id_, index, &v); }

 private:
  // The member's own slot when the runtime's lookup goes straight to it (any
  // member but an instance's built-in variable), as the runtime finds it:
  // the direct slot array, then the member map. Null when it has none yet.
  // A map lookup goes through the reference record's cache: the slot found
  // last is taken again while the object's layout number is the one it was
  // found under (so a removed member, freed members or another object miss
  // and look again).
  // The inline paths above only take a slot whose value and the value
  // stored need no reference work (not a property, array or string); there
  // the runtime's read and write are plain copies. All else goes to it.
  // The slow paths take and give values as bits, never a local's address
  // (see Value::Release). The stored copy is the member's own reference; v
  // keeps its own.
  Value GetFromRuntime() const {
    Value out;
    detail::CopyBits(out, ReadFromRuntime(object_, id_));
    return out;
  }
  [[gnu::noinline]] static ValueBits ReadFromRuntime(ZQObjectBase* object, int32_t id) {
    Value out;
    if (!Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &out, false, false)) out = Value();
    RValue bits;
    detail::CopyBits(bits, out);
    detail::CopyBits(out, Value());  // handed over: out no longer owns it
    return BitsOf(bits);
  }
  [[gnu::always_inline]] RValue* OwnSlot() const {
    if (object_ == nullptr) return nullptr;
    if (id_ < VARIABLE_ID_BUILTIN_LIMIT && object_->objectKind == OBJECT_KIND_INSTANCE) return nullptr;
    if (object_->slots != nullptr && id_ >= 0 && static_cast<uint32_t>(id_) < object_->slotCapacity)
      return object_->slots + id_;
    if (ref_ == nullptr) return object_->FindSlot(id_);
    if (object_->layoutStamp == ref_->cachedLayout) return ref_->cachedSlot;
    return FindAndRemember(object_, ref_);
  }
  [[gnu::noinline]] static RValue* FindAndRemember(ZQObjectBase* object, const VarRef* ref) {
    RValue* slot = object->FindSlot(ref->id);
    if (slot != nullptr) {
      ref->cachedLayout = object->layoutStamp;
      ref->cachedSlot = slot;
    }
    return slot;
  }

  ZQObjectBase* object_;
  int32_t id_;
  const VarRef* ref_ = nullptr;
};

// A struct, an instance or the global object, addressed by variable ids.
class Obj {
 public:
  Obj(ZQObjectBase* object) : object_(object) {}                  // NOLINT
  Obj(CInstance* self) : object_(Self_AsObject(self)) {}           // NOLINT
  Obj(const RValue& value) : object_(value.Kind() == KIND_STRUCT ? value.obj : nullptr) {}  // NOLINT: RValue_AsObject
  static Obj Global() { return Obj(GC_GlobalObject()); }

  Member operator[](const VarRef& ref) const { return Member(object_, ref); }
  ZQObjectBase* Get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  ZQObjectBase* object_;
};

// Obj(x)[v] at the start of a statement would read as a declaration; Of(x)[v]
// never does.
template <typename T>
inline Obj Of(T&& target) {
  return Obj(std::forward<T>(target));
}

// --- Array elements ------------------------------------------------------------------------
// list[index] = v as compiled code writes an element. The common case (an
// array this code may write without a copy, an index inside it or one past
// its end with room left, plain values on both sides) is done inline;
// everything else goes to the runtime: copy-on-write, growth, a value that
// is no array yet, errors, and values that need reference work (those are
// stored with the array as the collector's write target).
inline void SetElement(RValue& list, int32_t index, const RValue& v) {
  RefDynamicArrayOfRValue* array = list.Kind() == KIND_ARRAY ? list.arr : nullptr;
  if (array != nullptr && (array->owner == ArrayOwner_Get() || array->refs == 1) &&
      (array->arrayFlags & ARRAY_FLAG_IMMUTABLE) == 0 && index >= 0 && !RValue_NeedsWork(v.kind)) {
    if (index < array->length) {
      RValue& element = array->elements[index];
      if (!RValue_NeedsWork(element.kind) && element.Kind() != KIND_PTR) {
        detail::CopyBits(element, v);
        return;
      }
    } else if (index == array->length && index < array->reserved) {
      detail::CopyBits(array->elements[index], v);
      array->length = index + 1;
      return;
    }
  }
  detail::SetElementInRuntime(&list, index, v);
}

// list[index] as compiled code reads an element: a copy of it, with the
// runtime's errors for a value that is no array and an index outside it.
inline Value Element(const RValue& list, int32_t index) {
  RValue copy = list;
  Value out = *Array_GetElementForRead(&copy, index);
  return out;
}
// list[@ index] = v: writes into the very array the value refers to, never a
// copy of it, as a write through an accessor does (a generator state the
// caller passed in is advanced in place). A value that is no array is
// refused; growth and the other errors are the runtime's.
inline void SetElementInPlace(const RValue& list, int32_t index, const RValue& v) {
  RValue copy = list;  // shares the array; the runtime must not release it
  if (copy.Kind() != KIND_ARRAY || copy.arr == nullptr) {
    Error_Report("trying to index variable that is not an array");
    return;
  }
  const int64_t savedOwner = ArrayOwner_Save();
  ArrayOwner_Set(copy.arr->owner);  // the array's own owner: no copy-on-write
  struct Restore {
    int64_t owner;
    ~Restore() { ArrayOwner_Restore(owner); }
  } restore{savedOwner};
  detail::SetElementInRuntime(&copy, index, v);
}

// --- Arguments and results -------------------------------------------------------------------
// Argument i of a script call, or undefined past the count.
inline const RValue& Arg(int argc, RValue** args, int i) {
  static const RValue kUndefined{{0}, 0, KIND_UNDEFINED};
  return i < argc ? *args[i] : kUndefined;
}
// Stores v as the script's result and returns the result reference.
inline RValue& Return(RValue& result, const RValue& v) {
  if (!RValue_NeedsWork(v.kind) && !RValue_NeedsWork(result.kind)) detail::CopyBits(result, v);
  else detail::CopyBits(result, detail::AssignedBits(result, v));  // on copies: v may be result
  return result;
}

// --- Calls ---------------------------------------------------------------------------------------
namespace detail {
inline const RValue& AsArg(const RValue& v) { return v; }
inline Value AsArg(const Member& m) { return m.Get(); }
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
inline Value AsArg(T v) {
  return Value(v);
}
inline Value AsArg(const char* text) { return Value(text); }

template <typename... A>
inline Value CallBuiltin(const FuncRef& fn, CInstance* self, CInstance* other, const A&... args) {
  RValue* argv[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))...};
  Value result;
  Builtin_CallByIndex(self, other, result, static_cast<int>(sizeof...(A)), fn.index, argv);
  return result;
}
template <typename... A>
inline Value CallScript(ScriptFunction fn, CInstance* self, CInstance* other, const A&... args) {
  RValue* argv[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))...};
  Value result;
  fn(self, other, result, static_cast<int>(sizeof...(A)), argv);
  return result;
}
template <typename... A>
inline Value CallMethod(const RValue& callee, CInstance* self, CInstance* other, const A&... args) {
  RValue* argv[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))...};
  Value result;
  Method_Call(self, other, result, static_cast<int>(sizeof...(A)), callee, argv);
  return result;
}
}  // namespace detail

// A built-in by its reference record: Call(fn_draw_text, self, other, x, y, text).
// Numbers and texts are made into values; values are passed as they are.
template <typename... A>
inline Value Call(const FuncRef& fn, CInstance* self, CInstance* other, const A&... args) {
  return detail::CallBuiltin(fn, self, other, detail::AsArg(args)...);
}
// Another compiled script, directly: CallScript(fkl_Script_foo, self, other, a, b).
template <typename... A>
inline Value CallScript(ScriptFunction fn, CInstance* self, CInstance* other, const A&... args) {
  return detail::CallScript(fn, self, other, detail::AsArg(args)...);
}
// A method value, or a number naming a built-in or script.
template <typename... A>
inline Value CallMethod(const RValue& callee, CInstance* self, CInstance* other, const A&... args) {
  return detail::CallMethod(callee, self, other, detail::AsArg(args)...);
}
// A method value for a compiled script, bound to a struct or unbound.
inline Value MakeMethod(ScriptFunction fn, ZQObjectBase* boundSelf = nullptr) {
  Value v;
  Method_CreateValue(&v, fn, boundSelf);
  return v;
}
// The binding a function asset's top-level code makes: the global variable
// of the function's name holds a method value of it bound to the global
// object, so calls through the variable reach the compiled function.
inline void BindGlobalFunction(const VarRef& name, ScriptFunction fn) {
  Value method = MakeMethod(fn, GC_GlobalObject());
  Of(GC_GlobalObject())[name] = method;
}

// A global function through the variable its asset's top-level code binds
// (see BindGlobalFunction): for a function of a subsystem that may not be
// linked in, called by name as the variable holds it. A variable that holds
// no function raises the runtime's call error.
template <typename... A>
inline Value CallGlobal(const VarRef& name, CInstance* self, CInstance* other, const A&... args) {
  Value callee = Obj(GC_GlobalObject())[name];
  return CallMethod(callee, self, other, args...);
}
// A built-in variable that is no instance's own (os_type, pointer_null, ...),
// read through its getter.
inline Value BuiltinVariable(const VarRef& name, CInstance* self = nullptr) {
  Value out;
  if (!BuiltinVariable_Get(self, name.id, ARRAY_INDEX_NONE, &out)) out = Value();
  return out;
}

// --- with ----------------------------------------------------------------------------------------
// Runs body once for each instance the target names, with self and other set
// as the with-statement sets them; both are put back afterwards, also when
// the body throws. A body returning bool stops the loop by returning false
// (break).
template <typename Body>
inline void With(CInstance*& self, CInstance*& other, const RValue& target, Body&& body) {
  WithIterator it;
  struct Guard {
    WithIterator* it;
    CInstance*& self;
    CInstance*& other;
    bool active = true;
    ~Guard() {
      if (active) With_End(it, &self, &other);
    }
  } guard{&it, self, other};
  if (With_Begin(&it, &self, &other, &target) <= 0) return;
  do {
    if constexpr (std::is_same_v<std::invoke_result_t<Body>, bool>) {
      if (!body()) break;
    } else {
      body();
    }
  } while (With_Next(&it, &self));
}

// --- try / catch ---------------------------------------------------------------------------------
// Runs body; a script exception raised inside it (an error report or a
// throw) restores the stack trace, the array owner and the write-target
// stack as they were at the try, and hands the thrown value to handler.
template <typename Body, typename Handler>
inline void Try(Body&& body, Handler&& handler) {
  ExceptionTryState state;
  Exception_TryEnter(&state);
  Value caught;
  bool threw = false;
  try {
    body();
    Exception_TryLeave(&state);
  } catch (const ZQFKLException& e) {
    Exception_TryCatch(&state, e, &caught);
    threw = true;
  }
  if (threw) handler(caught);
}
// throw value
[[noreturn]] inline void Throw(const RValue& value) { Exception_Throw(&value); }

// --- The frame every compiled function keeps ---------------------------------------------------
// Pushes the stack-trace frame and makes self the array owner; both are put
// back on every exit, exceptions included.
class ScriptFrame {
 public:
  // The push and pop are StackTrace_Push / StackTrace_Pop written out on the
  // chain's head.
  ScriptFrame(const char* name, const void* self) : savedOwner_(ArrayOwner_Save()) {
    frame_.previous = g_zqStackTop;
    frame_.name = name;
    frame_.line = 0;
    g_zqStackTop = &frame_;
    ArrayOwner_Set(ArrayOwner_Of(self));
    if (__builtin_expect(Profiler_Active(), 0)) {
      Profiler_PushCompiledFunction(name);
      profiled_ = true;
    }
  }
  ~ScriptFrame() {
    if (__builtin_expect(profiled_, 0)) Profiler_Pop();
    ArrayOwner_Restore(savedOwner_);
    g_zqStackTop = frame_.previous;
  }
  ScriptFrame(const ScriptFrame&) = delete;
  ScriptFrame& operator=(const ScriptFrame&) = delete;

  void Line(int line) {
    frame_.line = line;
    if (__builtin_expect(g_zqLineHookArmed, 0)) StackTrace_LineHit(&frame_);
  }

 private:
  StackFrame frame_{};
  int64_t savedOwner_;
  bool profiled_ = false;  // a profiler block was opened for this call
};

// --- Reference records gathered into the link tables -------------------------------------
// Each ZQ_VAR / ZQ_FUNC record adds itself to a list at start-up; the loader
// binds the lists by name. The order of the lists does not matter: ids come
// from names.
struct VarRefRegistrar {
  explicit VarRefRegistrar(VarRef* ref);
};
struct FuncRefRegistrar {
  explicit FuncRefRegistrar(FuncRef* ref);
};
struct ScriptRegistrar {
  ScriptRegistrar(const char* name, ScriptFunction fn, ScriptRef* ref);
  ScriptRegistrar(const char* name, EventFunction fn, ScriptRef* ref);
};

// The gathered tables, null-terminated, for CodeLink_FromScriptTable.
VarRef** LinkedVariables();
FuncRef** LinkedFunctions();
// Builds the script table and a link record over the gathered tables, binds
// it, installs the runtime hooks and makes the global object when there is
// none yet. Returns CODELINK_OK or the failure
// (whose text is CodeLink_LastError()).
CodeLinkStatus LinkCompiledCode(int32_t globalSlotCount, int32_t instanceSlotCount);

}  // namespace zq
