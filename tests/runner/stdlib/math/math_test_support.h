// Shared helpers of the math family tests: a fixture with the family
// registered into an empty built-in table and the generator and clock back at
// their start state, an owning value holder, and calls by name through the
// built-in call routine (so messages name the built-in).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runner/core/random.h"
#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/script_link_fixture.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/math/math_builtins.h"

namespace mathtest {

// A value released when it goes out of scope.
struct Val {
  RValue v;
  Val() { RValue_InitUndefined(&v); v.flags = 0; }
  explicit Val(const RValue& owned) : v(owned) {}  // takes over owned
  ~Val() { RValue_Free(&v); }
  Val(const Val& o) {
    RValue_InitUndefined(&v);
    v.flags = 0;
    RValue_InitCopy(&v, &o.v);
  }
  Val& operator=(const Val&) = delete;

  uint32_t Kind() const { return v.Kind(); }
  double Real() const { return v.val; }
  std::string Text() const { return v.Kind() == KIND_STRING ? std::string(RValue_GetCString(&v)) : "<not a string>"; }
};

inline Val Num(double d) { return Val(zqtest::Number(d)); }
inline Val Str(const char* s) { return Val(zqtest::String(s)); }
inline Val I32(int32_t i) { return Val(zqtest::Int32(i)); }
inline Val I64(int64_t i) { return Val(zqtest::Int64(i)); }
inline Val Bool(bool b) { return Val(zqtest::Bool(b ? 1.0 : 0.0)); }
inline Val Undef() { return Val(zqtest::Undefined()); }
inline Val Unset() { return Val(zqtest::Unset()); }
inline Val Obj(ZQObjectBase* object) {
  RValue v;
  v.v64 = 0;
  v.obj = object;
  v.flags = 0;
  v.kind = KIND_STRUCT;
  return Val(v);
}
inline Val Array(std::initializer_list<double> values) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = KIND_ARRAY;
  v.arr = Array_Create();  // one reference: this value's
  Array_Resize(v.arr, static_cast<int32_t>(values.size()));
  int i = 0;
  for (double d : values) RValue_InitReal(&v.arr->elements[i++], d);
  return Val(v);
}

inline int32_t IndexOf(const char* name) {
  int32_t id = -1;
  Function_FindByName(name, &id);
  return id;
}

// Calls the registered built-in with bitwise images of the arguments (the
// call routine's own convention); the result is owned by the caller.
inline Val CallArgs(const char* name, const std::vector<const Val*>& args) {
  const int32_t index = IndexOf(name);
  EXPECT_GE(index, 0) << name << " is not registered";
  std::vector<RValue*> pointers;
  for (const Val* a : args) pointers.push_back(const_cast<RValue*>(&a->v));
  Val result;
  Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(pointers.size()), index,
                      pointers.empty() ? nullptr : pointers.data());
  return result;
}

template <typename... A>
Val Call(const char* name, const A&... args) {
  return CallArgs(name, std::vector<const Val*>{&args...});
}

// The message of the script error the call raises ("" and a failure when
// none is raised).
template <typename... A>
std::string CallError(const char* name, const A&... args) {
  return zqtest::ExpectScriptError([&] { Call(name, args...); });
}

}  // namespace mathtest

// The math family registered into an empty table, the generator reseeded
// with 0 and unlocked, the real clock in place.
struct MathFamilyFixture : ScriptLinkFixture {
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    Register_MathFunctions();
    ResetRandom();
  }
  void TearDown() override {
    ResetRandom();
    Timing_SetClockSource(nullptr);
    ScriptLinkFixture::TearDown();
  }
  static void ResetRandom() {
    Random_SetSource(nullptr);
    Random_SetSeed(0);
    RandomSeedReadOnly = false;
  }
};
